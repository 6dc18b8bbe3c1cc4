// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Reads a WebDAV multistatus answer (PROPFIND) into its responses.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace drive {

namespace DavListing {

struct Item
{
    QString href;          // as the server wrote it (percent-encoded)
    qint64 size = 0;
    QString etag;          // with its quotes, as sent back in If-Match
    QDateTime modified;
    bool collection = false;
};

// The responses whose properties answered 200; nullopt when the text is not a multistatus.
std::optional<QList<Item>> parse(const QByteArray &xml);

} // namespace DavListing

} // namespace drive
