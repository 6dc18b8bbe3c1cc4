// SPDX-License-Identifier: AGPL-3.0-or-later
// The sharing server over real HTTP on loopback: the pairing code, every route, escapes out of
// the served folders, uploads and the limits of the request layer.
#include "SharingFixture.h"
#include "SharingTestSupport.h"

#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <sharing/HttpServer.h>
#include <sharing/SharingIdentity.h>
#include <sharing/UploadReader.h>

#include <TestWait.h>
#include <ThreadRefusal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <model/QlStorePaths.h>

#include <memory>
#include <vector>

using namespace sharingtest;

namespace {

QByteArray uploadRequest(quint16 port, const QByteArray &target, const QByteArray &contentType,
                         const QByteArray &body, const QByteArray &extra = {})
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n" + extra + "\r\n" + body;
}

} // namespace

class SharingServer : public SharingFixture
{
};

TEST_F(SharingServer, EveryRouteRefusesRequestsWithoutTheCodeAndChangesNothing)
{
    const QByteArray wrong = QByteArray(32, 'f');
    const QList<QByteArray> targets = {
        "/", "/index.html", "/quillon_home.html", "/booksview.html", "/peer",
        "/books/" + m_pdfName.toUtf8(), "/bookmd5s/" + m_pdfIdentity.toUtf8(),
        "/notebooks/" + dbtest::topicA.toUtf8(), "/topics/x.corvanelles", "/resource/x.png",
        "/Corvanelles.sqlite", "/style.css"};
    for (const QByteArray &target : targets) {
        EXPECT_EQ(get(port(), target).status, 403) << target.constData();
        EXPECT_EQ(get(port(), target + "?t=" + wrong).status, 403) << target.constData();
        EXPECT_EQ(get(port(), target, "Authorization: Bearer " + wrong + "\r\n").status, 403) << target.constData();
        EXPECT_EQ(get(port(), target + "?t=" + token().left(31)).status, 403) << target.constData();
    }
    // No export was made and an upload with a wrong code stores nothing.
    EXPECT_FALSE(QFileInfo::exists(m_session->library().exportFolder));
    const QByteArray body = multipartBody("b0", "new.pdf", "%PDF-1.4 tiny");
    EXPECT_EQ(rawRequest(port(), uploadRequest(port(), "/index.html?t=" + wrong, "multipart/form-data; boundary=b0", body)).status, 403);
    EXPECT_FALSE(QFileInfo::exists(QDir(m_documents).filePath("new.pdf")));
}

TEST_F(SharingServer, PagesAndDownloadsAnswerTheCodeHolder)
{
    const QByteArray t = "?t=" + token();
    const RawResponse list = get(port(), "/" + t);
    ASSERT_EQ(list.status, 200);
    EXPECT_TRUE(list.body.contains("babel.pdf"));
    EXPECT_TRUE(list.body.contains("Notebook:(Alpha"));       // topic A lists the PDF
    EXPECT_TRUE(list.body.contains("t=" + token()));          // our links carry the code
    EXPECT_EQ(list.headers.value("referrer-policy"), "no-referrer");
    EXPECT_FALSE(list.headers.contains("set-cookie"));

    const RawResponse home = get(port(), "/quillon_home.html" + t);
    ASSERT_EQ(home.status, 200);
    EXPECT_TRUE(home.body.contains("&lt;b&gt;Ann&lt;/b&gt;")); // the user name is escaped
    EXPECT_FALSE(home.body.contains("<b>Ann</b>"));
    EXPECT_TRUE(home.body.contains("class=\"cover\""));

    QFile pdf(QDir(m_documents).filePath(m_pdfName));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    for (const QByteArray &target : QList<QByteArray>{"/books/babel.pdf", "/bookmd5s/" + m_pdfIdentity.toUtf8()}) {
        const RawResponse r = get(port(), target, "Authorization: Bearer " + token() + "\r\n");
        ASSERT_EQ(r.status, 200) << target.constData();
        EXPECT_EQ(r.body.size(), bytes.size()) << target.constData();
        EXPECT_TRUE(r.body == bytes) << target.constData();
        EXPECT_EQ(r.headers.value("content-type"), "application/pdf");
        EXPECT_TRUE(r.headers.value("content-disposition").contains("babel.pdf"));
    }

    // A notebook export is a notebook file that imports, made in the session's export folder.
    const RawResponse nb = get(port(), "/notebooks/Alpha_" + dbtest::topicA.toUtf8() + ".corvanelles" + t);
    ASSERT_EQ(nb.status, 200);
    EXPECT_TRUE(nb.body.startsWith("SQLite format 3"));
    EXPECT_TRUE(nb.headers.value("content-disposition").contains("Alpha"));
    EXPECT_TRUE(QFileInfo::exists(QDir(m_session->library().exportFolder).filePath(dbtest::topicA + ".corvanelles")));

    const RawResponse peer = get(port(), "/peer" + t);
    ASSERT_EQ(peer.status, 200);
    EXPECT_TRUE(peer.body.contains("\"peerPort\":" + QByteArray::number(m_session->peerPort())));
}

TEST_F(SharingServer, NamesThatLeaveTheirFolderOrTheLiveDatabaseAreNotFound)
{
    // A link out of the documents folder, and a file beside it.
    ASSERT_TRUE(QFile::link(storePath(), QDir(m_documents).filePath("out.pdf")));
    QFile secret(m_folders.filePath("A/secret.pdf"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    const QByteArray t = "?t=" + token();
    const QList<QByteArray> targets = {
        "/Corvanelles.sqlite", "/Corvanelles.sqlite-wal", "/Corvanelles.sqlite-shm",
        "/books/..%2Fsecret.pdf", "/books/../secret.pdf", "/books/%2e%2e", "/books/.",
        "/books/out.pdf", "/books/sub/babel.pdf", "/books/%2Fetc%2Fpasswd", "/books/",
        "/resource/..%2F..%2Fsecret.pdf", "/topics/..%2Fsecret.pdf", "/topics/" + dbtest::topicA.toUtf8(),
        "/notebooks/not-a-notebook", "/notebooks/..%2F" + dbtest::topicA.toUtf8(),
        "/notebooks/FFFFFFFF-0000-4000-8000-00000000000F", "/bookmd5s/" + QByteArray(32, '0'),
        "/bookmd5s/..%2Fsecret.pdf", "/index.php", "/web/../../etc/passwd"};
    for (const QByteArray &target : targets) {
        const RawResponse r = get(port(), target + t);
        EXPECT_EQ(r.status, 404) << target.constData();
        EXPECT_FALSE(r.body.contains("secret")) << target.constData();
        EXPECT_FALSE(r.body.startsWith("SQLite")) << target.constData();
    }
}

TEST_F(SharingServer, UploadsLandAsDocumentsUnderFreeNames)
{
    const QByteArray target = "/index.html?t=" + token();
    const QByteArray pdfBytes = "%PDF-1.4\n% tiny upload\n";
    // No space after ';' in the type: still a boundary.
    RawResponse r = rawRequest(port(), uploadRequest(port(), target, "multipart/form-data;boundary=XyZ",
                                                     multipartBody("XyZ", "Lecture.pdf", pdfBytes)));
    ASSERT_EQ(r.status, 200) << r.body.constData();
    QFile first(QDir(m_documents).filePath("Lecture.pdf"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), pdfBytes);

    // The same name again: a free name, the first file untouched, a stale ".md5" of the new
    // name removed and the old one's kept.
    QFile stale(QDir(m_documents).filePath("Lecture 2.pdf.md5"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QFile kept(QDir(m_documents).filePath("Lecture.pdf.md5"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    r = rawRequest(port(), uploadRequest(port(), target, "multipart/form-data; boundary=\"q q\"",
                                         multipartBody("q q", "../../Lecture.pdf", "second")));
    ASSERT_EQ(r.status, 200);
    QFile second(QDir(m_documents).filePath("Lecture 2.pdf"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("second"));
    EXPECT_FALSE(QFileInfo::exists(stale.fileName()));
    EXPECT_TRUE(QFileInfo::exists(kept.fileName()));
    EXPECT_FALSE(QFileInfo::exists(m_folders.filePath("Lecture.pdf")));

    // Nothing of ours is left under a temporary name.
    for (const QString &name : QDir(m_documents).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith(QLatin1String(".upload-"))) << name.toStdString();
}

TEST_F(SharingServer, AnUploadIsParsedAsItArrives)
{
    // Half the body sent: its file part has been recognised already, and no copy of the body
    // is kept anywhere (the part goes into an unnamed file inside the documents folder).
    const QByteArray content = QByteArray(1024 * 1024, 'p').prepend("%PDF-1.4\n");
    const QByteArray request = uploadRequest(port(), "/index.html?t=" + token(), "multipart/form-data; boundary=s1",
                                             multipartBody("s1", "Streamed.pdf", content));
    const qsizetype half = request.size() / 2;
    QSignalSpy names(m_session->handler(), &SharingRequestHandler::uploadFileName);
    const auto documents = [&] { return QDir(m_documents).entryList(QDir::Files | QDir::Hidden); };
    const QString bodies = QlStorePaths::processTempFolder(QStringLiteral("sharing-uploads"));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(request.left(half));
    ASSERT_TRUE(waitFor([&] { return names.size() == 1; }));
    EXPECT_EQ(names.at(0).at(0).toString(), QStringLiteral("Streamed.pdf"));
    EXPECT_EQ(documents(), QStringList{m_pdfName});
    EXPECT_TRUE(QDir(bodies).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.write(request.mid(half));
    ASSERT_TRUE(waitFor([&] { return answer.contains("X-Stored-Files: 1"); }));
    QFile stored(QDir(m_documents).filePath("Streamed.pdf"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), content);

    // Cut off half-way: nothing stays behind.
    QTcpSocket cut;
    cut.connectToHost(QStringLiteral("127.0.0.1"), port());
    ASSERT_TRUE(cut.waitForConnected(5000));
    cut.write(uploadRequest(port(), "/index.html?t=" + token(), "multipart/form-data; boundary=s1",
                            multipartBody("s1", "Cut.pdf", content)).left(half));
    ASSERT_TRUE(waitFor([&] { return names.size() == 2; }));
    cut.abort();
    // Until the server hears of the abort the part written so far stays under its temporary name.
    WAIT_FOR_EQ(documents(), (QStringList{m_pdfName, QStringLiteral("Streamed.pdf")}), 20000);
}

TEST_F(SharingServer, NotebookExportsAreMadeOnAWorkerOncePerRequestBurst)
{
    // Three requests for one notebook at once: all get the same whole export.
    const QByteArray target = "/notebooks/" + dbtest::topicA.toUtf8() + "?t=" + token();
    QList<QTcpSocket *> sockets;
    QList<QByteArray> answers(3);
    QList<bool> closed(3, false);
    for (int i = 0; i < 3; ++i) {
        auto *s = new QTcpSocket;
        sockets << s;
        QObject::connect(s, &QTcpSocket::readyRead, [s, &answers, i] { answers[i] += s->readAll(); });
        QObject::connect(s, &QTcpSocket::disconnected, [&closed, i] { closed[i] = true; });
        s->connectToHost(QStringLiteral("127.0.0.1"), port());
        ASSERT_TRUE(s->waitForConnected(5000));
        s->write("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    ASSERT_TRUE(waitFor([&] { return closed[0] && closed[1] && closed[2]; }, 30000));
    const QString exported = QDir(m_session->library().exportFolder).filePath(dbtest::topicA + ".corvanelles");
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    ASSERT_GT(whole.size(), 0);
    for (const QByteArray &a : answers) {
        ASSERT_TRUE(a.startsWith("HTTP/1.1 200")) << a.left(80).constData();
        EXPECT_TRUE(a.endsWith(whole));
    }
    EXPECT_FALSE(QFileInfo::exists(exported + ".partial"));
    qDeleteAll(sockets);
}

// With every new thread refused a notebook asked for is still exported and sent whole: an
// export handed to a thread that never came left its request unanswered for good. This program
// runs the test again as a child whose threads are refused.
TEST_F(SharingServer, NotebookExportsAreMadeWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    REFUSE_THREADS_OR_SKIP();
    QTcpSocket socket;
    QByteArray answer;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /notebooks/" + dbtest::topicA.toUtf8() + "?t=" + token() +
                 " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return closed; }, 30000)) << "the request was never answered";
    QFile file(QDir(m_session->library().exportFolder).filePath(dbtest::topicA + ".corvanelles"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    ASSERT_GT(whole.size(), 0);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(80).constData();
    EXPECT_TRUE(answer.endsWith(whole));
}

TEST_F(SharingServer, UploadsAndRequestsOutsideTheLimitsAreRefused)
{
    const QByteArray target = "/index.html?t=" + token();
    const QByteArray mp = "multipart/form-data; boundary=b";
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port()) + "\r\n";
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
    };
    const QList<Case> cases = {
        {"a type outside the library", uploadRequest(port(), target, mp, multipartBody("b", "notes.txt", "hello")), 415},
        {"an executable", uploadRequest(port(), target, mp, multipartBody("b", "run.sh", "#!/bin/sh")), 415},
        {"no multipart type", uploadRequest(port(), target, "text/plain", "hello"), 400},
        {"a foreign origin", uploadRequest(port(), target, mp, multipartBody("b", "x.pdf", "x"), "Origin: http://evil.example\r\n"), 403},
        {"oversize", "POST " + target + " HTTP/1.1\r\n" + host + "Content-Type: " + mp + "\r\nContent-Length: 99999999\r\n\r\n", 413},
        {"chunked", "POST " + target + " HTTP/1.1\r\n" + host + "Content-Type: " + mp + "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 501},
        {"a head over 16 KiB", "GET /?t=" + token() + " HTTP/1.1\r\nX-Fill: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n", 431},
        {"a broken request line", QByteArray("NONSENSE\r\n\r\n"), 400},
        {"a method we do not serve", "DELETE /books/babel.pdf?t=" + token() + " HTTP/1.1\r\n" + host + "\r\n", 405},
        {"a post elsewhere", uploadRequest(port(), "/books/babel.pdf?t=" + token(), mp, multipartBody("b", "x.pdf", "x")), 405},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rawRequest(port(), c.request).status, c.status) << c.name;
    EXPECT_FALSE(QFileInfo::exists(QDir(m_documents).filePath("notes.txt")));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_documents).filePath("run.sh")));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_documents).filePath("x.pdf")));
    EXPECT_TRUE(QFileInfo::exists(QDir(m_documents).filePath("babel.pdf")));
}

TEST_F(SharingServer, ARefusedUploadIsReadToItsEndBeforeTheConnectionCloses)
{
    // Without the code the answer comes at once; closing then, with the body still on its way,
    // would reset the connection under the browser before it reads the answer.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port());
    ASSERT_TRUE(client.waitForConnected(5000));
    const QByteArray body(300000, 'x');
    client.write("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port())
                 + "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body.left(100000));
    QByteArray answer;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        answer += client.readAll();
        return answer.contains("\r\n\r\n");
    }, 5000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << answer.left(40).toStdString();
    QTest::qWait(300);
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState) << "closed with the body still coming";
    client.write(body.mid(100000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000))
        << "still open after the whole body came in";
}

TEST_F(SharingServer, TurningOffClosesTheServerAndVoidsTheCode)
{
    const quint16 was = port();
    const QString oldToken = m_session->token();
    EXPECT_FALSE(m_session->pairingUrl().isEmpty());
    EXPECT_TRUE(m_session->pairingUrl().endsWith("/?t=" + oldToken));
    ASSERT_EQ(get(was, "/notebooks/" + dbtest::topicA.toUtf8() + "?t=" + oldToken.toLatin1()).status, 200);
    const QString exported = QDir(m_session->library().exportFolder).filePath(dbtest::topicA + ".corvanelles");
    ASSERT_TRUE(QFileInfo::exists(exported));
    m_session->turnOff();
    EXPECT_FALSE(m_session->isOn());
    EXPECT_FALSE(QFileInfo::exists(exported)); // exports go with sharing
    EXPECT_TRUE(m_session->token().isEmpty());
    EXPECT_TRUE(m_session->pairingUrl().isEmpty());
    EXPECT_EQ(get(was, "/?t=" + oldToken.toLatin1()).status, 0); // nobody listens
    // On again: a new code; the old one is refused.
    ASSERT_TRUE(m_session->turnOn(QHostAddress(QHostAddress::LocalHost)));
    EXPECT_NE(m_session->token(), oldToken);
    EXPECT_EQ(get(port(), "/?t=" + oldToken.toLatin1()).status, 403);
    EXPECT_EQ(get(port(), "/?t=" + token()).status, 200);
    // An address of no interface of this machine is refused.
    EXPECT_FALSE(m_session->turnOn(QHostAddress(QStringLiteral("203.0.113.9"))));
    EXPECT_FALSE(m_session->isOn());
}

TEST(SharingServerTls, AFileAnswerHoldsOnlyItsWindowWhileTheReaderWaits)
{
    QTemporaryDir dir;
    const SharingIdentity identity = SharingIdentity::loadOrCreate(dir.filePath(QStringLiteral("id")));
    ASSERT_TRUE(identity.isValid());
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 7 + (i >> 11));
    constexpr int kBlocks = 48;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < kBlocks; ++i)
            f.write(block);
    }
    HttpServer server;
    server.setTls(identity.serverConfiguration());
    server.setHandler([&](const HttpRequest &) {
        HttpResponse r;
        r.contentType = "application/octet-stream";
        r.filePath = path;
        return r;
    });
    ASSERT_TRUE(server.listen(QHostAddress(QHostAddress::LocalHost), 0));

    // A reader that takes a little and then waits: the network fills, and the server must not
    // read (and encrypt) the rest of the file into memory meanwhile.
    QSslSocket reader;
    reader.setSslConfiguration(identity.clientConfiguration());
    reader.setReadBufferSize(64 * 1024);
    QObject::connect(&reader, &QSslSocket::encrypted, [&] { reader.write("GET /large HTTP/1.1\r\n\r\n"); });
    reader.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(waitFor([&] { return server.bytesWaitingToSend() > 0; }));
    QTest::qWait(1000); // time the server would take to read more of the file ahead
    WAIT_FOR(server.bytesWaitingToSend() > 0, 20000);
    // The window and one read, twice at most: the socket reports its writes before their
    // encrypted form is counted as waiting.
    EXPECT_LE(server.bytesWaitingToSend(), 2 * (HttpServer::kSendWindow + HttpServer::kFileChunk) + 64 * 1024);

    // Read on: the whole file arrives as it is.
    reader.setReadBufferSize(0);
    QByteArray answer;
    QObject::connect(&reader, &QSslSocket::readyRead, [&] { answer += reader.readAll(); });
    answer += reader.readAll();
    ASSERT_TRUE(waitFor([&] { return reader.state() == QAbstractSocket::UnconnectedState; }, 30000));
    answer += reader.readAll();
    const qsizetype body = answer.indexOf("\r\n\r\n") + 4;
    ASSERT_GT(body, 4);
    ASSERT_EQ(answer.size() - body, qsizetype(kBlocks) * block.size());
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_EQ(QByteArrayView(answer).sliced(body + qsizetype(i) * block.size(), block.size()), block) << i;
}

namespace {

// Idle connections from one loopback address (any of 127/8 reaches a server on 127.0.0.1).
std::vector<std::unique_ptr<QTcpSocket>> openIdle(int count, const char *from, quint16 port)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QString::fromLatin1(from)));
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

int stillConnected(const std::vector<std::unique_ptr<QTcpSocket>> &sockets)
{
    int n = 0;
    for (const auto &s : sockets)
        n += s->state() == QAbstractSocket::ConnectedState;
    return n;
}

} // namespace

TEST(SharingServerBounds, AFloodIsBoundedPerAddressAndInAllAndIdleOrSlowClientsAreCut)
{
    HttpServer server;
    server.setConnectionLimits(12, 8);
    server.setTimeouts(800, 800, 800);
    server.setHandler([](const HttpRequest &) { return HttpResponse::text(200, QStringLiteral("ok")); });
    ASSERT_TRUE(server.listen(QHostAddress(QHostAddress::LocalHost), 0));

    // 100 idle connections from one address: the server keeps 8 of them and cuts the rest.
    auto flood = openIdle(100, "127.0.0.1", server.port());
    ASSERT_TRUE(waitFor([&] { return server.connectionsCut() >= 92; }, 20000)) << server.connectionsCut();
    EXPECT_LE(server.openConnections(), 8);

    // Another address is still served meanwhile.
    {
        QTcpSocket other;
        other.bind(QHostAddress(QStringLiteral("127.0.0.2")));
        QByteArray answer;
        QObject::connect(&other, &QTcpSocket::readyRead, [&] { answer += other.readAll(); });
        QObject::connect(&other, &QTcpSocket::connected, [&] { other.write("GET / HTTP/1.1\r\n\r\n"); });
        other.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
        ASSERT_TRUE(waitFor([&] { return answer.endsWith("ok"); }));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200"));
    }

    // A third address fills what is left of the bound in all, no more.
    const int cutBefore = server.connectionsCut();
    auto more = openIdle(20, "127.0.0.3", server.port());
    ASSERT_TRUE(waitFor([&] { return server.connectionsCut() - cutBefore + server.openConnections() >= 20 + 8; }, 20000));
    EXPECT_LE(server.openConnections(), 12);

    // Idle ones do not stay: every connection of the flood is closed by the server.
    ASSERT_TRUE(waitFor([&] { return stillConnected(flood) == 0 && stillConnected(more) == 0; }, 20000))
        << stillConnected(flood) << " " << stillConnected(more);
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 0; }));

    // A client that trickles its head, a byte at a time, is cut before it ends it.
    QTcpSocket slow;
    slow.bind(QHostAddress(QStringLiteral("127.0.0.4")));
    slow.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    ASSERT_TRUE(waitFor([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
    const QByteArray head = "GET / HTTP/1.1\r\nX-Slow: " + QByteArray(400, 'a') + "\r\n\r\n";
    int sent = 0;
    while (sent < head.size() && slow.state() == QAbstractSocket::ConnectedState) {
        slow.write(head.mid(sent, 1));
        ++sent;
        waitFor([] { return false; }, 20);
    }
    EXPECT_LT(sent, head.size()) << "the slow head was taken whole";
    EXPECT_NE(slow.state(), QAbstractSocket::ConnectedState);
}

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

QStringList uploadLeftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".upload-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST_F(SharingServer, AFormOfThousandsOfPartsHoldsOneFileOpenAndLeavesNothingBehind)
{
    constexpr int kParts = 3000;
    QByteArray body;
    for (int i = 0; i < kParts; ++i)
        body += "--b\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"part" + QByteArray::number(i) +
                ".pdf\"\r\nContent-Type: application/pdf\r\n\r\n%PDF-" + QByteArray::number(i) + "\r\n";
    const QByteArray closing = "--b--\r\n";
    const QByteArray head = "POST /index.html?t=" + token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                            QByteArray::number(body.size() + closing.size()) + "\r\n\r\n";
    const int before = openDescriptors();

    QTcpSocket client;
    QByteArray answer;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { answer += client.readAll(); });
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), port());
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    // Every part but the end of the form: all parts have been taken, none handed over yet.
    QSignalSpy progress(m_session.get(), &SharingSession::uploadProgress);
    client.write(head + body);
    ASSERT_TRUE(waitFor([&] { return !progress.isEmpty() && progress.last().at(0).toLongLong() == body.size(); }, 30000));
    const int during = openDescriptors();
    EXPECT_LT(during - before, 20) << before << " -> " << during;

    client.write(closing);
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 30000));
    answer += client.readAll();
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(120).constData();
    EXPECT_TRUE(answer.contains("X-Stored-Files: " + QByteArray::number(kParts)));
    EXPECT_TRUE(uploadLeftovers(m_documents).isEmpty());
    EXPECT_LT(openDescriptors() - before, 20);

    // Cut short by the end of the program, an upload leaves its temporary file; sharing on
    // again removes it, and nothing else.
    QFile stale(QDir(m_documents).filePath(QStringLiteral(".upload-AbC123")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    m_session->turnOff();
    ASSERT_TRUE(m_session->turnOn(QHostAddress(QHostAddress::LocalHost)));
    EXPECT_TRUE(uploadLeftovers(m_documents).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(m_documents).filePath(QStringLiteral("part0.pdf"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(m_documents).filePath(m_pdfName)));
}

// A form of more parts than an upload takes is refused as a whole with its reason, and the files
// of the parts taken before the refusal go: the folder is as it was. The window hears that the
// upload ended, as it does for one cut off half-way.
TEST_F(SharingServer, AFormOfMorePartsThanTheCapIsRefusedAndKeepsNothing)
{
    QSignalSpy finished(m_session.get(), &SharingSession::uploadFinished);
    QByteArray body;
    for (int i = 0; i <= UploadReader::kMaxParts; ++i)
        body += "--b\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"over" +
                QByteArray::number(i) + ".pdf\"\r\n\r\n%PDF-" + QByteArray::number(i) + "\r\n";
    body += "--b--\r\n";
    const QStringList before = QDir(m_documents).entryList(QDir::Files | QDir::Hidden);
    const RawResponse r = rawRequest(
        port(), uploadRequest(port(), "/index.html?t=" + token(), "multipart/form-data; boundary=b", body));
    EXPECT_EQ(r.status, 413) << r.body.constData();
    EXPECT_TRUE(r.body.contains(QByteArray::number(UploadReader::kMaxParts))) << r.body.constData();
    WAIT_FOR_EQ(QDir(m_documents).entryList(QDir::Files | QDir::Hidden), before, 20000);
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished.at(0).at(0).toStringList().isEmpty());

    QTcpSocket cut;
    cut.connectToHost(QStringLiteral("127.0.0.1"), port());
    ASSERT_TRUE(cut.waitForConnected(5000));
    const QByteArray whole = uploadRequest(port(), "/index.html?t=" + token(), "multipart/form-data; boundary=c",
                                           multipartBody("c", "Cut.pdf", QByteArray(256 * 1024, 'c')));
    cut.write(whole.left(whole.size() / 2));
    ASSERT_TRUE(cut.waitForBytesWritten(5000));
    QTest::qWait(200);
    cut.abort();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }, 20000));
    EXPECT_TRUE(finished.at(1).at(0).toStringList().isEmpty());
}
