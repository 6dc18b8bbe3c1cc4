// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The loopback server of the browser and download tests (browser_server.py beside this file),
// over plain HTTP or over TLS with a certificate made by openssl for the test.

#include "ScriptedServer.h"

#include <QProcess>
#include <QUrl>

namespace browsertest {

class BrowserServer : public webtest::ScriptedServer
{
public:
    explicit BrowserServer(bool tls = false) : m_tls(tls)
    {
        QStringList args;
        if (tls) {
            const QString cert = folder() + QStringLiteral("/cert.pem");
            const QString key = folder() + QStringLiteral("/key.pem");
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                           QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
            openssl.waitForFinished(30000);
            args << QStringLiteral("--cert") << cert << QStringLiteral("--keyfile") << key;
        }
        start("browser_server.py", args);
    }
    // host: "127.0.0.1" or "localhost" (the same server under a second host name).
    QUrl url(const QString &pathAndQuery, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("%1://%2:%3%4").arg(m_tls ? "https" : "http", host).arg(port()).arg(pathAndQuery));
    }

private:
    bool m_tls = false;
};

} // namespace browsertest
