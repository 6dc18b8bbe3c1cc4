// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

class QUrl;

// Where the program may send a secret or take a page's origin from: https anywhere, plain http
// only to this computer.
namespace WebAddress {

// "localhost" (in any case) or a loopback address of IPv4 or IPv6.
bool isLoopbackHost(const QString &host);
// A valid address with a host whose scheme is https, or http to a loopback host. Other checks
// (credentials, query, path) are the caller's.
bool isHttpsOrLocalHttp(const QUrl &url);

} // namespace WebAddress
