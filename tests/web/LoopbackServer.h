// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The loopback web server of the web tests (loopback_server.py beside this file): serves one
// folder on 127.0.0.1, with a fake article-extraction service at "/parser" (answers the
// folder's "parser.json" to requests carrying the key), "/never" (a page that never finishes)
// and "/cookie" (sets a cookie). Every request is logged; requests() reads the log.
// makeCertificate() writes a self-signed certificate for 127.0.0.1 (openssl) and makes this
// process trust it.

#include "ScriptedServer.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QUrl>

namespace webtest {

class LoopbackServer : public ScriptedServer
{
public:
    // `certificate`, `privateKey`: PEM files; the server then speaks https.
    explicit LoopbackServer(const QString &key = QString(), const QString &certificate = QString(),
                            const QString &privateKey = QString())
        : m_https(!certificate.isEmpty())
    {
        QStringList args;
        if (!key.isEmpty())
            args << QStringLiteral("--key") << key;
        if (m_https)
            args << QStringLiteral("--cert") << certificate << QStringLiteral("--keyfile") << privateKey;
        start("loopback_server.py", args);
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(m_https ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(port())
                        .arg(path));
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

private:
    bool m_https = false;
};

// Writes "cert.pem" and "key.pem" into `folder` and adds the certificate to the default TLS
// configuration; false when openssl fails.
inline bool makeCertificate(const QString &folder)
{
    const QString cert = folder + QStringLiteral("/cert.pem"), key = folder + QStringLiteral("/key.pem");
    const int rc = QProcess::execute(QStringLiteral("openssl"),
                                     {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                      QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                                      key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                                      QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                      QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (rc != 0)
        return false;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(cert);
    QSslConfiguration::setDefaultConfiguration(conf);
    return true;
}

} // namespace webtest
