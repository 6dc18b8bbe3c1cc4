// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SyncTestServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <QPointer>
#include <QThread>

#include <memory>
#include <utility>

#include <signal.h>
#include <sys/prctl.h>

namespace synctest {

// Runs a PouchDB Server process for the sync tests and puts a proxy in front of it that can spoil
// requests. setUpAccount() joins the two: it takes the shared server, has a user with a private
// database made, and points a new FaultProxy at the server's port. In the proxy, serve() gathers
// one whole request and handle() answers it, spoils it or gives it to forward(). The proxy lives
// on the event loop of its thread, so a test has to keep that turning, for which waitFor() is
// meant. UntrustedServer stands apart and offers a TLS port with a self-signed certificate.
bool setUpAccount(const QString &stem, const QString &password, SyncTestServer *&server, QString &user,
                  QString &db, std::unique_ptr<FaultProxy> &proxy)
{
    QString why;
    server = SyncTestServer::shared(&why);
    // The test's outcome is set from inside lambdas: gtest's macros return from where they stand.
    if (!server) {
        if (qEnvironmentVariableIsSet("CI"))
            [&why] { FAIL() << why.toStdString(); }();
        else
            [&why] { GTEST_SKIP() << why.toStdString(); }();
        return false;
    }
    user = SyncTestServer::uniqueName(stem);
    if (!server->makeAccount(user, password, &db)) {
        [&user] { FAIL() << "the test server refused the account " << user.toStdString(); }();
        return false;
    }
    proxy = std::make_unique<FaultProxy>(server->port());
    return true;
}

bool waitFor(const std::function<bool()> &until, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!until()) {
        // The condition is asked once more after the time is up, as the last round of events may
        // have fulfilled it. A condition that stays false makes this a wait that still serves
        // events: with `ms` 30 it returns false once more than 30 ms have passed.
        if (clock.elapsed() > ms)
            return until();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

SyncTestServer *SyncTestServer::shared(QString *why)
{
    static std::unique_ptr<SyncTestServer> server;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed start is not repeated: later calls return null with
        // the stored reason.
        tried = true;
        // The constructor is private, which rules out std::make_unique. If start() fails, `s` goes
        // out of scope here and its destructor kills a process that was already launched.
        std::unique_ptr<SyncTestServer> s(new SyncTestServer);
        if (s->start(&failure))
            server = std::move(s);
    }
    if (!server && why)
        *why = failure;
    return server.get();
}

SyncTestServer::~SyncTestServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl SyncTestServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QString SyncTestServer::uniqueName(const QString &stem)
{
    static int n = 0;
    // The third call in process 4211 with the stem "alice" gives "alice-4211-3" if the earlier two
    // had other stems as well: the counter is shared by all stems.
    return QStringLiteral("%1-%2-%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(++n);
}

bool SyncTestServer::start(QString *why)
{
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // Some distributions install the program as nodejs.
    if (node.isEmpty())
        node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    const QString script = QStringLiteral(CORVANELLE_SOURCE_DIR)
        + QStringLiteral("/tests/platform/cloud/server/node_modules/pouchdb-server/bin/pouchdb-server");
    if (node.isEmpty()) {
        *why = QStringLiteral("node is not installed (run scripts/setup)");
        return false;
    }
    if (!QFile::exists(script)) {
        *why = QStringLiteral("the test server is not installed (run scripts/setup)");
        return false;
    }
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    m_process.setWorkingDirectory(m_dir.path());
    // The server dies with the test program, also when that crashes or is killed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(node, {script, QStringLiteral("--in-memory"), QStringLiteral("--no-color"),
                           QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(m_port)});
    if (!m_process.waitForStarted(10000)) {
        *why = QStringLiteral("the test server did not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // admin() returns 0 while nothing listens on the port, so this goes on until the root address
    // answers 200. m_adminAuth is still empty, so these calls and the PUT below go out without
    // credentials, which the server accepts as long as it has no admin.
    while (admin("GET", QString()) != 200) {
        if (clock.elapsed() > 30000 || m_process.state() == QProcess::NotRunning) {
            *why = QStringLiteral("the test server did not answer: ")
                + QString::fromUtf8(m_process.readAll().right(2000));
            return false;
        }
        QThread::msleep(100);
    }
    const QByteArray password = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The configuration value has to be a JSON string, hence the added quotes. A UUID without
    // braces holds no character that would need escaping.
    if (admin("PUT", QStringLiteral("_config/admins/admin"), '"' + password + '"') != 200) {
        *why = QStringLiteral("the test server refused an admin");
        return false;
    }
    // Set after the PUT, since the account does not exist before it. From here on admin() sends
    // these credentials with each call.
    m_adminAuth = "Basic " + QByteArray("admin:" + password).toBase64();
    return true;
}

int SyncTestServer::admin(const QByteArray &verb, const QString &path, const QByteArray &body,
                          QByteArray *answer)
{
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(url().toString() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!m_adminAuth.isEmpty())
        request.setRawHeader("Authorization", m_adminAuth);
    QNetworkReply *reply = net.sendCustomRequest(request, verb, body);
    // The local loop makes the asynchronous request blocking for the caller, while sockets and
    // timers of this thread go on being served.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an answer the attribute is an invalid QVariant, which toInt() turns into the 0 the
    // callers test for.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer)
        *answer = reply->readAll();
    reply->abort();
    reply->deleteLater();
    return status;
}

bool SyncTestServer::makeAccount(const QString &name, const QString &password, QString *database)
{
    // Name and password are put into the JSON text as they are, so neither may contain a double
    // quote or a backslash.
    const QByteArray user = QStringLiteral(R"({"name":"%1","password":"%2","roles":[],"type":"user"})")
                                .arg(name, password).toUtf8();
    // The division accepts the whole 2xx range: 201 / 100 is 2, while 409 / 100 is 4 and a missing
    // answer stays 0.
    if (admin("PUT", QStringLiteral("_users/org.couchdb.user:") + name, user) / 100 != 2)
        return false;
    // The name is turned into the hex digits of its UTF-8 bytes: "ab" becomes "userdb-6162".
    const QString db = QStringLiteral("userdb-") + QString::fromLatin1(name.toUtf8().toHex());
    if (admin("PUT", db) / 100 != 2)
        return false;
    const QByteArray security = QStringLiteral(R"({"admins":{"names":["%1"],"roles":[]},"members":{"names":["%1"],"roles":[]}})")
                                    .arg(name).toUtf8();
    if (admin("PUT", db + QStringLiteral("/_security"), security) / 100 != 2)
        return false;
    // Reached after all three calls succeeded, so on failure the caller's string keeps its old
    // value.
    if (database)
        *database = db;
    return true;
}

FaultProxy::FaultProxy(quint16 upstreamPort)
    : m_upstream(upstreamPort)
{
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket *socket = nextPendingConnection())
            serve(socket);
    });
}

QUrl FaultProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()));
}

void FaultProxy::goAway()
{
    // The port has to be saved before close(), after which serverPort() is 0; comeBack() listens
    // on the saved number.
    m_port = serverPort();
    close();
    // close() stops the listening but leaves accepted connections open. Those sockets are children
    // of the server and their upstream sockets children of them, so the recursive search finds
    // both. Deletion goes through deleteLater(), which keeps the pointers in this list valid while
    // the loop runs.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

bool FaultProxy::comeBack()
{
    return isListening() || listen(QHostAddress::LocalHost, m_port);
}

void FaultProxy::setFault(Fault fault, int value, int count, const QByteArray &match)
{
    m_fault = fault;
    // An HTTP status for Status and milliseconds for Delay; the other faults do not read it.
    m_value = value;
    m_count = count;
    m_match = match;
}

void FaultProxy::setCannedAnswer(const QByteArray &match, int status, const QByteArray &body)
{
    // An older answer for the same `match` goes first, so a new one replaces it. When two
    // different matches fit one target, handle() takes the one earlier in the list.
    m_canned.removeIf([&match](const auto &entry) { return entry.first == match; });
    if (!body.isEmpty())
        m_canned.append({match, {status, body}});
}

void FaultProxy::serve(QTcpSocket *socket)
{
    // Shared with the handler below, which outlives this call and may run several times before a
    // request is complete.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        // A connection serves one request. Later bytes are read and dropped, so they cannot start
        // a second one while the first is being answered.
        if (socket->property("taken").toBool()) {
            socket->readAll();
            return;
        }
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer->left(end);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With a head of 100 bytes and a Content-Length of
        // 20 the request is complete at 124 bytes; before that the handler waits for more. Without
        // the header the body counts as empty.
        if (buffer->size() < end + 4 + length)
            return;
        socket->setProperty("taken", true);
        handle(socket, head, buffer->mid(end + 4, length));
    });
}

void FaultProxy::handle(QTcpSocket *socket, const QByteArray &head, const QByteArray &body)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray target = first.value(1);
    // Recorded before any fault is chosen, so a request that is dropped or left unanswered shows
    // up here too. Tests rely on this to learn that a request has reached the proxy.
    seen.append(first.value(0) + ' ' + target);
    if (!watchedText.isEmpty() && body.contains(watchedText))
        ++watchedRequests;
    // Rebuild the request with "Connection: close", so each answer ends with its connection.
    // A long poll is asked for unpacked: the server's compression would hold back the start
    // of the answer it sends as it takes the poll.
    const bool longPoll = target.contains("feed=longpoll");
    QByteArray request = lines.value(0).trimmed() + "\r\n";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const QByteArray lower = line.toLower();
        if (line.isEmpty() || lower.startsWith("connection:")
            || (longPoll && lower.startsWith("accept-encoding:")))
            continue;
        request += line + "\r\n";
    }
    request += "Connection: close\r\n\r\n" + body;

    // Canned answers come before the faults: a request they take suffers no fault and uses up none
    // of m_count.
    for (const auto &[match, canned] : std::as_const(m_canned)) {
        if (target.contains(match)) {
            answer(socket, canned.first, canned.second);
            return;
        }
    }

    // A copy is lowered to None when a condition does not fit this request, so m_fault stays in
    // force for later ones.
    Fault fault = m_fault;
    if (fault != Fault::None && (!m_match.isEmpty() && !target.contains(m_match) && !body.contains(m_match)))
        fault = Fault::None;
    if (fault == Fault::RefuseSince && !(target.contains("_changes") && target.contains("since=")))
        fault = Fault::None;
    if (fault != Fault::None && m_count == 0)
        fault = Fault::None;
    // Counted down after the filters, so requests that do not match cost nothing: with a count of
    // 1 and the match "late.pdf", a request for another name leaves it at 1. The -1 for "all" is
    // not counted.
    if (fault != Fault::None && m_count > 0)
        --m_count;

    switch (fault) {
    case Fault::None:
        forward(socket, request);
        break;
    case Fault::Drop:
        socket->abort();
        break;
    // Nothing is written and the socket stays open, so the client has to run into its own timeout.
    case Fault::Silent:
        break;
    case Fault::Status:
        answer(socket, m_value, R"({"error":"injected","reason":"a fault of the test proxy"})");
        break;
    case Fault::RefuseSince:
        answer(socket, 400, R"({"error":"bad_request","reason":"Malformed sequence supplied in 'since' parameter."})");
        break;
    case Fault::Delay: {
        // The client may hang up during the delay, and its socket is then deleted; the guard turns
        // null and nothing is forwarded.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(m_value, this, [this, guard, request] {
            if (guard)
                forward(guard, request);
        });
        break;
    }
    }
}

void FaultProxy::answer(QTcpSocket *socket, int status, const QByteArray &body)
{
    // `extraHeaders` is inserted as it is, so each header in it has to end with "\r\n".
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Injected\r\n"
        "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
    socket->write(out);
    socket->disconnectFromHost();
}

void FaultProxy::forward(QTcpSocket *socket, QByteArray request)
{
    // A child of the client's socket, so the deletion of that socket takes this one along.
    auto *upstream = new QTcpSocket(socket);
    QPointer<QTcpSocket> client(socket);
    // Listed in `answering` from the answer's first bytes until either side's connection ends.
    const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray line = first.value(0) + ' ' + first.value(1);
    auto begun = std::make_shared<bool>(false);
    auto ended = [this, line, begun] {
        // Three signals can report the end. The exchange lets the first of them remove the line
        // once; a second removal could take away an equal line that belongs to another request
        // still being answered.
        if (std::exchange(*begun, false))
            answering.removeOne(line);
    };
    // In the proxy's context: a proxy going away takes its sockets with it.
    connect(upstream, &QObject::destroyed, this, ended);
    connect(upstream, &QTcpSocket::disconnected, this, ended);
    connect(socket, &QTcpSocket::disconnected, this, ended);
    // Connected before the handler that copies the data, so the line is listed before the client
    // is given the first bytes.
    connect(upstream, &QTcpSocket::readyRead, this, [this, client, line, begun] {
        if (!*begun && client && client->state() == QAbstractSocket::ConnectedState) {
            *begun = true;
            answering.append(line);
        }
    });
    connect(upstream, &QTcpSocket::connected, upstream, [upstream, request] { upstream->write(request); });
    connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, client] {
        if (client)
            client->write(upstream->readAll());
    });
    connect(upstream, &QTcpSocket::disconnected, upstream, [upstream, client] {
        if (client) {
            // Passes on what was still unread when the server closed; disconnectFromHost() then
            // closes after the pending bytes are written.
            client->write(upstream->readAll());
            client->disconnectFromHost();
        }
    });
    connect(upstream, &QTcpSocket::errorOccurred, upstream, [client](QAbstractSocket::SocketError e) {
        // The server closing its side is the normal end of an answer here, because each request
        // asks for "Connection: close". Other errors cut the client off.
        if (client && e != QAbstractSocket::RemoteHostClosedError)
            client->abort();
    });
    upstream->connectToHost(QHostAddress::LocalHost, m_upstream);
}

bool UntrustedServer::listen(const QString &folder)
{
    const QString cert = folder + QStringLiteral("/cert.pem"), key = folder + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // waitForFinished() is also false when openssl could not be started, so a machine without it
    // ends here too.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return false;
    QFile keyFile(key);
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return false;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(certs.first());
    conf.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    m_server.setSslConfiguration(conf);
    return m_server.listen(QHostAddress::LocalHost, 0);
}

} // namespace synctest
