// SPDX-License-Identifier: AGPL-3.0-or-later
// The fetch from the paired device against a small TLS server of the test's own that answers in
// the ways a peer (or something posing as one) might.
#include "SharingTestSupport.h"

#include <sharing/PeerFetch.h>
#include <sharing/SharingIdentity.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using sharingtest::waitFor;

namespace {

// Answers each connection with `pieces`, written one event-loop turn apart, then closes
// (unless `hold`).
class ScriptedServer
{
public:
    // Port 0 lets the system pick a free port, which port() reads back. The caller may fill
    // `pieces` after construction, since a connection is only handled once the event loop runs.
    explicit ScriptedServer(const SharingIdentity &identity)
    {
        m_server.setSslConfiguration(identity.serverConfiguration());
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, [this] {
            auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                received += socket->readAll();
                // A request can arrive over several reads, so the bytes add up until the blank
                // line that ends the head. Neither `received` nor `m_answering` is ever reset, so
                // one server answers one request and each further answer needs a server of its
                // own.
                if (received.contains("\r\n\r\n") && !m_answering) {
                    m_answering = true;
                    writePiece(socket, 0);
                }
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    QList<QByteArray> pieces;
    bool hold = false;
    QByteArray received;

private:
    // Writes piece i and schedules the next. With two pieces the calls run with i = 0, 1 and 2,
    // and the last one closes the connection or, with `hold`, leaves it open and silent. An empty
    // list closes at once without sending a byte.
    void writePiece(QSslSocket *socket, int i)
    {
        if (i >= pieces.size()) {
            if (!hold)
                socket->disconnectFromHost();
            return;
        }
        socket->write(pieces.at(i));
        // The socket is the timer's context object, so a step still pending is dropped when the
        // socket is destroyed, not run on a dangling pointer.
        QTimer::singleShot(1, socket, [this, socket, i] { writePiece(socket, i + 1); });
    }

    QSslServer m_server;
    bool m_answering = false;
};

class PeerFetchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_serverIdentity =
            SharingIdentity::loadOrCreate(m_dir.filePath(QStringLiteral("server-id")));
        m_clientIdentity =
            SharingIdentity::loadOrCreate(m_dir.filePath(QStringLiteral("client-id")));
        ASSERT_TRUE(m_serverIdentity.isValid());
        ASSERT_TRUE(m_clientIdentity.isValid());
    }

    // Builds a request that this server should satisfy, so a test changes only the field it is
    // about. The file name must be new for each fetch, because a fetch onto an existing file is
    // expected to fail.
    PeerFetch::Request requestTo(const ScriptedServer &server,
                                 const QString &name = QStringLiteral("got.part"))
    {
        PeerFetch::Request r;
        r.address = QHostAddress(QHostAddress::LocalHost);
        r.port = server.port();
        r.path = "/bookmd5s/abc";
        r.token = "secret-code";
        r.fingerprint = m_serverIdentity.fingerprint();
        r.tls = m_clientIdentity.clientConfiguration();
        r.filePath = m_dir.filePath(name);
        // 1 << 20 is 1048576 bytes: the 307200-byte body of the cases below fits, while 2000000
        // announced bytes or 1100 * 1024 = 1126400 sent ones do not.
        r.maxBytes = 1 << 20;
        return r;
    }

    // Runs one fetch to its end.
    PeerFetch::Result fetch(const PeerFetch::Request &request)
    {
        PeerFetch fetcher;
        // The spy is attached before start() so that not even an early finish is missed.
        QSignalSpy finished(&fetcher, &PeerFetch::finished);
        fetcher.start(request);
        // A function that returns a value cannot use ASSERT_TRUE, so a timeout is recorded here
        // and the next line falls back to a default Result, not an index into an empty spy.
        EXPECT_TRUE(waitFor([&] { return finished.size() == 1; }, 15000));
        return finished.isEmpty() ? PeerFetch::Result{}
                                  : finished.at(0).at(0).value<PeerFetch::Result>();
    }

    // Gives a marker for a file that cannot be opened, so that a removed file and an empty one
    // compare differently; the cases below expect both.
    QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
    SharingIdentity m_serverIdentity;
    SharingIdentity m_clientIdentity;
};

} // namespace

TEST_F(PeerFetchTest, AnswersAreTakenOrRefusedAsTheyArrive)
{
    const QByteArray body(300 * 1024, 'x');
    const QByteArray okHead =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nContent-Disposition: attachment; filename*=UTF-8''a%20b.pdf\r\n\r\n";
    struct Case
    {
        const char *name;
        QList<QByteArray> pieces;
        int status;
        // True when Result::error must be set. It is separate from `status`: a 404 is a complete
        // answer without an error, while a body cut short has status 200 and an error. Status 0
        // goes with answers whose head was missing or not accepted.
        bool failed;
        QByteArray kept; // the file afterwards; "<missing>" when removed
    };
    // The first case splits the status line after 7 bytes and the body at 1 and 70001, so neither
    // head nor body may be expected in one read. In the two cases over the limit, one is refused
    // by its announced length and the other, having none, by the bytes that arrive.
    const Case cases[] = {
        {"head and body in many pieces",
         {okHead.left(7), okHead.mid(7), body.left(1), body.mid(1, 70000), body.mid(70001)},
         200,
         false,
         body},
        {"bytes past the length are not kept", {okHead + body + "trailing"}, 200, false, body},
        {"no length: the body runs to the close",
         {"HTTP/1.1 200 OK\r\n\r\n", "abc", "def"},
         200,
         false,
         "abcdef"},
        {"an empty body", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, 200, false, ""},
        {"cut short before the length", {okHead + body.left(1000)}, 200, true, "<missing>"},
        {"closed before any answer", {}, 0, true, "<missing>"},
        {"not HTTP", {"SSH-2.0-x\r\n\r\n"}, 0, true, "<missing>"},
        {"two different lengths",
         {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"},
         0,
         true,
         "<missing>"},
        {"a chunked answer",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
         0,
         true,
         "<missing>"},
        {"a head with no end",
         {"HTTP/1.1 200 OK\r\n" + QByteArray(20 * 1024, 'h')},
         0,
         true,
         "<missing>"},
        {"announced larger than allowed",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n", "y"},
         200,
         true,
         "<missing>"},
        {"larger than allowed",
         {"HTTP/1.1 200 OK\r\n\r\n", QByteArray(1100 * 1024, 'y')},
         200,
         true,
         "<missing>"},
        {"an error page is not stored",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found"},
         404,
         false,
         ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        ScriptedServer server(m_serverIdentity);
        server.pieces = c.pieces;
        // A file name per case keeps one case's leftover from failing or satisfying the next.
        const PeerFetch::Request request =
            requestTo(server, QStringLiteral("case-%1.part").arg(n++));
        const PeerFetch::Result result = fetch(request);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(!result.error.isEmpty(), c.failed) << c.name << " " << result.error.toStdString();
        EXPECT_EQ(contents(request.filePath), c.kept) << c.name;
        if (!c.failed && c.status == 200) {
            EXPECT_EQ(result.bodyBytes, c.kept.size()) << c.name;
        }
        // The request names the path and carries the code.
        EXPECT_TRUE(server.received.startsWith("GET /bookmd5s/abc HTTP/1.1\r\n")) << c.name;
        // The leading line break anchors the match to the start of a header line, and the trailing
        // one rules out a longer code.
        EXPECT_TRUE(server.received.contains("\r\nAuthorization: Bearer secret-code\r\n"))
            << c.name;
    }
    // The header value is expected exactly as sent, with %20 still encoded; decoding the file name
    // is left to the caller of the fetch.
    ScriptedServer named(m_serverIdentity);
    named.pieces = {okHead + body};
    EXPECT_EQ(fetch(requestTo(named, QStringLiteral("named.part"))).contentDisposition,
              QByteArray("attachment; filename*=UTF-8''a%20b.pdf"));
}

TEST_F(PeerFetchTest, AnotherCertificateGetsNoRequestAndAnExistingFileIsNeverWritten)
{
    ScriptedServer server(m_serverIdentity);
    server.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};

    // Only the expected fingerprint differs from a request that would work, so the refusal can
    // come from nothing else. Status 0 shows that no answer was read.
    PeerFetch::Request pinned = requestTo(server);
    pinned.fingerprint = QString(64, QLatin1Char('0'));
    const PeerFetch::Result refused = fetch(pinned);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(server.received.isEmpty()); // the code never left
    EXPECT_FALSE(QFile::exists(pinned.filePath));

    const QString taken = m_dir.filePath(QStringLiteral("taken.part"));
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's");
    }
    // The server can be used again because the refused fetch sent it no request, so its one answer
    // is still unspent.
    const PeerFetch::Result clash = fetch(requestTo(server, QStringLiteral("taken.part")));
    EXPECT_FALSE(clash.error.isEmpty());
    EXPECT_EQ(contents(taken), QByteArray("someone else's"));
}

TEST_F(PeerFetchTest, AStalledOrCancelledFetchEndsAndLeavesNoFile)
{
    ScriptedServer server(m_serverIdentity);
    server.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "partial"};
    server.hold = true;

    PeerFetch::Request stalled = requestTo(server, QStringLiteral("stalled.part"));
    // The server holds the connection open after 7 of the 100 announced bytes, so only this idle
    // limit can end the fetch, well within the 15 seconds that fetch() waits.
    stalled.idleTimeoutMs = 300;
    const PeerFetch::Result timedOut = fetch(stalled);
    EXPECT_FALSE(timedOut.error.isEmpty());
    EXPECT_FALSE(QFile::exists(stalled.filePath));

    ScriptedServer slow(m_serverIdentity);
    slow.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "partial"};
    slow.hold = true;
    const PeerFetch::Request cancelled = requestTo(slow, QStringLiteral("cancelled.part"));
    {
        PeerFetch fetcher;
        QSignalSpy finished(&fetcher, &PeerFetch::finished);
        fetcher.start(cancelled);
        // Waiting for the bytes on disk makes sure that cancel() hits a fetch whose file already
        // exists; cancelled earlier, there might be nothing to remove.
        ASSERT_TRUE(waitFor([&] { return contents(cancelled.filePath) == "partial"; }));
        fetcher.cancel();
        EXPECT_FALSE(fetcher.isRunning());
        // isRunning() must be false as soon as cancel() returns, but the file may go a little
        // later, hence the wait.
        ASSERT_TRUE(waitFor([&] { return !QFile::exists(cancelled.filePath); }));
        // Gives a late finished signal time to show up: a cancelled fetch must not report one.
        QTest::qWait(100);
        EXPECT_TRUE(finished.isEmpty());

        // The same fetcher goes on with the next fetch.
        ScriptedServer next(m_serverIdentity);
        next.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext"};
        const PeerFetch::Request again = requestTo(next, QStringLiteral("again.part"));
        fetcher.start(again);
        // The count is 1, not 2, because the cancelled fetch added nothing to the same spy.
        ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
        EXPECT_TRUE(finished.at(0).at(0).value<PeerFetch::Result>().error.isEmpty());
        EXPECT_EQ(contents(again.filePath), QByteArray("next"));
    }

    // Destroyed mid-fetch: its file is gone by the time the destructor returns.
    ScriptedServer held(m_serverIdentity);
    held.pieces = slow.pieces;
    held.hold = true;
    const PeerFetch::Request dropped = requestTo(held, QStringLiteral("dropped.part"));
    {
        PeerFetch fetcher;
        fetcher.start(dropped);
        ASSERT_TRUE(waitFor([&] { return contents(dropped.filePath) == "partial"; }));
    }
    // Checked without a wait, unlike after cancel(): no event loop turn may be needed once the
    // fetcher is destroyed.
    EXPECT_FALSE(QFile::exists(dropped.filePath));
}
