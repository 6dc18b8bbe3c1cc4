// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The loopback server of the browser and download tests (browser_server.py beside this file),
// over plain HTTP or over TLS with a certificate made by openssl for the test.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

namespace browsertest {

class BrowserServer
{
public:
    explicit BrowserServer(bool tls = false) : m_tls(tls)
    {
        QDir().mkpath(root());
        QStringList args{QStringLiteral(CORVANELLE_SOURCE_DIR "/tests/web/browser_server.py"),
                         QStringLiteral("--root"), root(), QStringLiteral("--log"), logFile()};
        if (tls) {
            const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
            const QString key = m_dir.filePath(QStringLiteral("key.pem"));
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                           QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
            openssl.waitForFinished(30000);
            args << QStringLiteral("--cert") << cert << QStringLiteral("--keyfile") << key;
        }
        m_process.start(QStringLiteral("python3"), args);
        if (m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~BrowserServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    // host: "127.0.0.1" or "localhost" (the same server under a second host name).
    QUrl url(const QString &pathAndQuery, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("%1://%2:%3%4").arg(m_tls ? "https" : "http", host).arg(m_port).arg(pathAndQuery));
    }
    void put(const QString &name, const QByteArray &bytes) const
    {
        QFile f(root() + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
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

    bool m_tls = false;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace browsertest
