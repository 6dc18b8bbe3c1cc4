// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DriveTestServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QDir>
#include <QUuid>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace synctest {

// Runs one `rclone serve webdav` process for the whole test program and hands the same object to
// its callers. The first call to shared() starts it: start() picks a free loopback port, makes a
// random password, launches rclone on a folder inside the temporary directory and polls over HTTP
// until it answers. A failed start is remembered with its reason, so later callers get null at
// once instead of waiting through the timeouts again. The destructor ends the process.
DriveTestServer *DriveTestServer::shared(QString *why)
{
    static std::unique_ptr<DriveTestServer> server;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::unique_ptr<DriveTestServer> s(new DriveTestServer);
        if (s->start(&failure))
            server = std::move(s);
    }
    if (!server && why)
        *why = failure;
    return server.get();
}

DriveTestServer::~DriveTestServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl DriveTestServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

bool DriveTestServer::start(QString *why)
{
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (rclone.isEmpty()) {
        *why = QStringLiteral("rclone is not installed (run scripts/setup)");
        return false;
    }
    {
        // Listening on port 0 lets the system choose a free port. The block closes the probe
        // before rclone has to bind the same number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    m_password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The server dies with the test program and holds none of its open files (a lock the
    // program's caller holds stays the caller's).
    m_process.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Runs in the child between fork and exec, so it keeps to plain system calls. Descriptors
        // 0 to 2 stay open because they are the channels QProcess reads and writes.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
    });
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No user configuration of rclone is read.
    env.insert(QStringLiteral("RCLONE_CONFIG"), m_dir.path() + QStringLiteral("/.rclone.conf"));
    m_process.setProcessEnvironment(env);
    QDir().mkpath(m_dir.path() + QStringLiteral("/served"));
    m_process.start(rclone, {QStringLiteral("serve"), QStringLiteral("webdav"), m_dir.path() + QStringLiteral("/served"),
                             QStringLiteral("--addr"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                             QStringLiteral("--user"), user(), QStringLiteral("--pass"), m_password,
                             // Files the tests change behind the server's back show at once.
                             QStringLiteral("--dir-cache-time"), QStringLiteral("0s")});
    if (!m_process.waitForStarted(10000)) {
        *why = QStringLiteral("rclone did not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QNetworkAccessManager net;
    for (;;) {
        QNetworkReply *reply = net.get(QNetworkRequest(url()));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Bounds one attempt: a request that never finishes would otherwise keep the loop running,
        // and the 20 s limit below would not be looked at.
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->abort();
        reply->deleteLater();
        // The request carries no credentials, so a 401 already proves that the server is up and
        // asks for the account. With no answer the status is 0 and the loop tries again.
        if (status == 401 || status == 200)
            return true;
        if (clock.elapsed() > 20000 || m_process.state() == QProcess::NotRunning) {
            *why = QStringLiteral("rclone did not answer: ") + QString::fromUtf8(m_process.readAll().right(2000));
            return false;
        }
        QThread::msleep(100);
    }
}

} // namespace synctest
