// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A loopback server of the web tests run as a Python script beside this file: it serves the
// folder root() on 127.0.0.1, logs every request as one JSON line, and prints its port first.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

namespace webtest {

class ScriptedServer
{
public:
    ScriptedServer() { QDir().mkpath(root()); }
    ~ScriptedServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    // Starts `script` (a file name in this folder) with the served folder, the log and `args`.
    void start(const char *script, const QStringList &args)
    {
        m_process.start(QStringLiteral("python3"),
                        QStringList{QStringLiteral(CORVANELLE_SOURCE_DIR "/tests/web/") + QLatin1String(script),
                                    QStringLiteral("--root"), root(), QStringLiteral("--log"), logFile()}
                            + args);
        if (m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    // A folder of the test's own beside the served one (certificates).
    QString folder() const { return m_dir.path(); }
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    // Writes a file of the served folder (its folders made as needed).
    void put(const QString &path, const QByteArray &bytes) const
    {
        const QString file = root() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    // The requests so far, one map a logged line.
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

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace webtest
