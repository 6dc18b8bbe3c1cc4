// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The loopback web server of the web tests (loopback_server.py beside this file): serves one
// folder on 127.0.0.1, with a fake article-extraction service at "/parser" (answers the
// folder's "parser.json" to requests carrying the key), "/never" (a page that never finishes)
// and "/cookie" (sets a cookie). Every request is logged; requests() reads the log.
// makeCertificate() writes a self-signed certificate for 127.0.0.1 (openssl) and makes this
// process trust it.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

namespace webtest {

class LoopbackServer
{
public:
    // `certificate`, `privateKey`: PEM files; the server then speaks https.
    explicit LoopbackServer(const QString &key = QString(), const QString &certificate = QString(),
                            const QString &privateKey = QString())
        : m_https(!certificate.isEmpty())
    {
        QStringList args{QStringLiteral(CORVANELLE_SOURCE_DIR "/tests/web/loopback_server.py"),
                         QStringLiteral("--root"), root(), QStringLiteral("--log"), logFile()};
        if (!key.isEmpty())
            args << QStringLiteral("--key") << key;
        if (m_https)
            args << QStringLiteral("--cert") << certificate << QStringLiteral("--keyfile") << privateKey;
        m_process.start(QStringLiteral("python3"), args);
        if (m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~LoopbackServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool isRunning() const { return m_port > 0; }
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(m_https ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(m_port)
                        .arg(path));
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // Writes a file of the served folder.
    void put(const QString &path, const QByteArray &bytes) const
    {
        const QString file = root() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    // The requests so far: {"path", "key", "cookie"}.
    QList<QVariantMap> requests() const
    {
        QList<QVariantMap> out;
        QFile f(logFile());
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    out << QJsonDocument::fromJson(line).object().toVariantMap();
        return out;
    }

private:
    QString logFile() const { return m_dir.filePath(QStringLiteral("requests.log")); }

    bool m_https = false;
    QTemporaryDir m_dir;
    bool m_made = QDir().mkpath(m_dir.filePath(QStringLiteral("root")));
    QProcess m_process;
    int m_port = 0;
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
