// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebAddress.h"

#include <QHostAddress>
#include <QUrl>

namespace WebAddress {

// Accepts https URLs with a host, and plain http only when the host is this computer, known by
// name or by literal address.
bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // No name lookup happens: other host names give a null address, hence false.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isHttpsOrLocalHttp(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

} // namespace WebAddress
