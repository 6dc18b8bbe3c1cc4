// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cloud drive tests' server: `rclone serve webdav` over a temporary folder on a loopback
// port, once per test program, with an account of its own. Tests put it behind the sync tests'
// FaultProxy and give each test its own base folder.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace synctest {

class DriveTestServer
{
public:
    // The program's server, started on first use; null (with the reason) when rclone is
    // missing. On CI (the CI variable set) a missing server is a failure.
    static DriveTestServer *shared(QString *why);

    ~DriveTestServer();
    QUrl url() const;
    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("drive"); }
    QString password() const { return m_password; }
    // The folder the server serves: what a test finds there is what the server holds.
    QString root() const { return m_dir.path() + QStringLiteral("/served"); }

private:
    DriveTestServer() = default;
    bool start(QString *why);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_password;
};

} // namespace synctest
