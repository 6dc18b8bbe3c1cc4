// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The sync tests' server: PouchDB Server (installed under tests/platform/cloud/server by
// scripts/setup), started in memory on a loopback port once per test program, with an admin
// who makes accounts and private databases; and a fault proxy in front of it.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

namespace synctest {

// Runs `until` through the event loop until it answers true or `ms` pass; its last answer.
bool waitFor(const std::function<bool()> &until, int ms = 15000);

class FaultProxy;
class SyncTestServer;

// The set-up most cloud tests start from, for a fixture's SetUp: the shared server, a fresh
// account on it (`stem` and a number; its private database in `db`) and a fault proxy in
// front of it, written into the fixture's own members. Without a server the test is skipped,
// or fails on CI (the CI variable set); a refused account fails it. False in both cases: the
// fixture then stops setting up.
bool setUpAccount(const QString &stem, const QString &password, SyncTestServer *&server, QString &user,
                  QString &db, std::unique_ptr<FaultProxy> &proxy);

class SyncTestServer
{
public:
    // The program's server, started on first use; null (with the reason) when node or the
    // server package is missing. On CI (the CI variable set) a missing server is a failure.
    static SyncTestServer *shared(QString *why);

    ~SyncTestServer();
    QUrl url() const;
    quint16 port() const { return m_port; }

    // Admin calls, blocking. The status, or 0 when no answer came.
    int admin(const QByteArray &verb, const QString &path, const QByteArray &body = {},
              QByteArray *answer = nullptr);
    // An account and its private database ("userdb-<hex>"), open only to it and, as a per-user
    // server makes them, administered by it (so it may write design documents there).
    bool makeAccount(const QString &name, const QString &password, QString *database = nullptr);
    // A fresh database name each call.
    static QString uniqueName(const QString &stem);

private:
    SyncTestServer() = default;
    bool start(QString *why);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_adminAuth;
};

// Sits between the client and the server on its own loopback port and, when told, spoils
// requests: drops the connection, answers a status of its own, delays, or refuses a `since`.
class FaultProxy : public QTcpServer
{
    Q_OBJECT
public:
    enum class Fault { None, Drop, Status, Delay, RefuseSince, Silent };

    explicit FaultProxy(quint16 upstreamPort);
    QUrl url() const;

    // The fault for the next `count` requests whose target or body contains `match` (-1: all).
    void setFault(Fault fault, int value = 0, int count = -1, const QByteArray &match = {});
    void clearFault() { setFault(Fault::None); }

    // Answers requests whose target contains `match` itself, with the status and JSON body (a
    // stand-in for a call the upstream server lacks); an empty body removes the answer.
    void setCannedAnswer(const QByteArray &match, int status, const QByteArray &body);

    // The server gone from the proxy's port (new connections refused, open ones cut), and back
    // on the same port.
    void goAway();
    bool comeBack();

    // Every request seen, as "METHOD target".
    QList<QByteArray> seen;
    // The forwarded requests whose answer the server has begun and not ended, as "METHOD
    // target". A long poll the server holds is one: it starts its answer as it takes the poll
    // and ends it on a change or at the end of its wait.
    QList<QByteArray> answering;
    // Requests whose body contains `watchedText` (counted only while it is set).
    QByteArray watchedText;
    int watchedRequests = 0;
    // Extra headers sent with an injected status (e.g. a redirect's Location).
    QByteArray extraHeaders;

private:
    void serve(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &head, const QByteArray &body);
    void forward(QTcpSocket *socket, QByteArray request);
    void answer(QTcpSocket *socket, int status, const QByteArray &body);

    quint16 m_upstream;
    quint16 m_port = 0;
    Fault m_fault = Fault::None;
    int m_value = 0;
    int m_count = -1;
    QByteArray m_match;
    QList<std::pair<QByteArray, std::pair<int, QByteArray>>> m_canned;
};

// A TLS server on loopback whose certificate no authority signed (openssl makes it); the
// handshake is where a client refuses it.
class UntrustedServer
{
public:
    // False when openssl made no certificate (the test is then skipped).
    bool listen(const QString &folder);
    quint16 port() const { return m_server.serverPort(); }

private:
    QSslServer m_server;
};

} // namespace synctest
