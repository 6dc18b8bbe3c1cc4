// SPDX-License-Identifier: AGPL-3.0-or-later
// Two sharing stacks paired over loopback, each with its own store; each figure beside a
// baseline measured in the same run:
//   Document: a notebook listing one 200 MB document sent from A to B (offer, export, fetch of
//     the notebook and of the document over TLS, import, identity check) beside a bare TLS
//     socket send of the same file into a file with the installation's certificate, as the
//     peers must talk. Target: at most 1.2x. A plain QTcpSocket send is printed beside it to
//     show what encryption itself costs.
//   Notebook: a 10,000-note notebook offered, fetched and imported beside exporting it to a
//     file and importing that file into the other store. Target: at most 1.3x.
#include "BenchNotes.h"
#include "BenchStore.h"

#include "BenchApplication.h"
#include "BenchTiming.h"

#include <db/NotebookFileImport.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>
#include <sharing/SharingIdentity.h>
#include <sharing/SharingSession.h>

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QSslCipher>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

const QString kDocTopic = QStringLiteral("BE000000-0000-4000-8000-0000000000D1");
const QString kBigTopic = QStringLiteral("BE000000-0000-4000-8000-0000000000D2");
constexpr qint64 kDocumentBytes = 200ll * 1024 * 1024;
constexpr int kNotes = 10000;

// Runs the event loop until `done` holds, waiting in the loop for the next event: a wait that
// naps between turns would hold up the sending end, which shares this thread, and would add
// to each figure in proportion to its turns rather than its work.
template<typename Done>
bool runUntil(Done done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

class AcceptAll final : public SharingPrompts
{
public:
    bool acceptOffer(const QString &) override { return true; }
    ImportChoice replaceOrMerge(const QStringList &) override { return ImportChoice::Replace; }
    void showError(const QString &message) override { std::fprintf(stderr, "error: %s\n", qPrintable(message)); }
};

struct Stacks
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> storeA;
    std::shared_ptr<store::Store> storeB;
    std::unique_ptr<store::Context> contextB;
    std::shared_ptr<QlModelTool> toolB;
    std::unique_ptr<SharingSession> a;
    std::unique_ptr<SharingSession> b;
    AcceptAll prompts;
    QString bigDocument;
    double importedMs = 0; // when the last send had its notebook imported
    double documentMs = 0; // when it had its document in place

    static SharingLibrary libraryOf(QlModelTool *tool, const QString &root)
    {
        SharingLibrary lib;
        lib.tool = [tool] { return tool; };
        lib.documentsFolder = root + QStringLiteral("/Documents");
        lib.exportFolder = root + QStringLiteral("/exports");
        lib.coverFolder = root + QStringLiteral("/covers");
        QDir().mkpath(lib.documentsFolder);
        return lib;
    }

    Stacks()
    {
        benchApplication("bench_sharing", false);
        QDir().mkpath(dir.filePath(QStringLiteral("A")));
        storeA = benchdb::openMainStore(dir.filePath(QStringLiteral("A/Corvanelles.sqlite")));
        QDir().mkpath(dir.filePath(QStringLiteral("B")));
        storeB = benchdb::openStore(dir.filePath(QStringLiteral("B/Corvanelles.sqlite")));
        contextB = std::move(store::Context::create(storeB).value());
        toolB = QlModelTool::sharedInstanceWith(contextB.get());
        QlModelTool *toolA = QlModelTool::globalInstance().get();
        store::Context *ctx = toolA->managedObjectContext();

        // The document: 200 MB in A's folder, recorded and listed by a small notebook.
        const SharingLibrary libA = libraryOf(toolA, dir.filePath(QStringLiteral("A")));
        bigDocument = QDir(libA.documentsFolder).filePath(QStringLiteral("big.pdf"));
        {
            QFile f(bigDocument);
            f.open(QIODevice::WriteOnly);
            QByteArray block(1024 * 1024, Qt::Uninitialized);
            for (qsizetype i = 0; i < block.size(); ++i)
                block[i] = char((i * 131) ^ (i >> 9));
            f.write("%PDF-1.4\n");
            for (qint64 written = 0; written + block.size() <= kDocumentBytes; written += block.size())
                f.write(block);
        }
        auto *book = dynamic_cast<QlBook *>(ctx->insertNewObject(QStringLiteral("Book")));
        const QString identity = QlDocIdentity::BookMd5FromPath(bigDocument);
        book->setIdentity(identity);
        book->setFile(QStringLiteral("big.pdf"));
        book->setPath(QString());
        benchnotes::newTopic(ctx, kDocTopic, QStringLiteral("Document notebook"))->setBooklist(identity);
        benchnotes::newNote(ctx, kDocTopic, QStringLiteral("BE000000-0000-4000-8000-0000000000E1"), 1);
        QlTopic *big = benchnotes::newTopic(ctx, kBigTopic, QStringLiteral("Big notebook"));
        benchnotes::fillTreeNotebook(ctx, big, kNotes, benchnotes::storePictures(100));

        a = std::make_unique<SharingSession>();
        a->setLibrary(libA);
        a->setPorts(0, 0);
        a->setGraceMs(0);
        a->setDeviceName(QStringLiteral("A"));
        b = std::make_unique<SharingSession>();
        b->setLibrary(libraryOf(toolB.get(), dir.filePath(QStringLiteral("B"))));
        b->setPorts(0, 0);
        b->setGraceMs(0);
        b->setDeviceName(QStringLiteral("B"));
        b->transfer()->setPrompts(&prompts);
        if (!a->turnOn(QHostAddress(QHostAddress::LocalHost)) || !b->turnOn(QHostAddress(QHostAddress::LocalHost))) {
            std::fprintf(stderr, "sharing could not be turned on\n");
            std::abort();
        }
        b->connectToPeer(a->pairingUrl());
        if (!benchtime::waitUntil([&] { return a->bonjourConnected() && b->bonjourConnected(); }, 30000)) {
            std::fprintf(stderr, "the stacks did not pair\n");
            std::abort();
        }
    }

    ~Stacks()
    {
        b.reset();
        a.reset();
        toolB.reset();
        contextB.reset();
        QlModelTool::setMainStore(nullptr);
    }

    // A sends the notebook; the time until B has imported it (and fetched its documents).
    double send(const QString &topicid)
    {
        bool done = false;
        QString error;
        QElapsedTimer clock;
        auto c = QObject::connect(b->transfer(), &NotebookTransfer::finished, [&](const QString &e) {
            done = true;
            error = e;
        });
        auto imported = QObject::connect(b->transfer(), &NotebookTransfer::notebookImported,
                                         [&] { importedMs = benchtime::ms(clock); });
        auto placed = QObject::connect(b->transfer(), &NotebookTransfer::documentReceived,
                                       [&] { documentMs = benchtime::ms(clock); });
        clock.start();
        a->sendNotebooks({topicid}, QStringLiteral("bench"));
        runUntil([&] { return done; }, 600000);
        const double ms = benchtime::ms(clock);
        QObject::disconnect(c);
        QObject::disconnect(imported);
        QObject::disconnect(placed);
        if (!error.isEmpty())
            std::fprintf(stderr, "transfer error: %s\n", qPrintable(error));
        return ms;
    }

    // Removes B's copy of the document so the next send fetches it again.
    void forgetReceivedDocuments()
    {
        QDir docs(dir.filePath(QStringLiteral("B/Documents")));
        for (const QString &name : docs.entryList(QDir::Files | QDir::Hidden))
            docs.remove(name);
        if (QlBook *copy = toolB->getBookFromMd5(QlDocIdentity::BookMd5FromPath(bigDocument)))
            contextB->deleteObject(copy);
        contextB->save();
    }
};

Stacks &stacks()
{
    // Left alive to the end (its sessions must not outlive the application), so its folder of
    // two 200 MB documents is removed at exit instead of by the folder's own destructor.
    static Stacks *s = [] {
        auto *made = new Stacks;
        static const QString folder = made->dir.path();
        std::atexit([] { QDir(folder).removeRecursively(); });
        return made;
    }();
    return *s;
}

// Writes a file's data out and closes it, after its figure is taken: the next timed send then
// starts with no dirty page cache of this one (the kernel would otherwise throttle whichever
// send comes later).
void settle(QFile &file)
{
    file.flush();
    ::fdatasync(file.handle());
    file.close();
}

// The plain send: one socket writes the file with a bounded buffer, the other writes what it
// reads into a file. Reads and buffer as the sharing server sends a file (256 KiB reads, at
// most 1 MiB waiting), so only the transport differs.
double plainSocketSend(const QString &source, const QString &target)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    QFile out(target);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTcpSocket sender;
    QTcpSocket *receiver = nullptr;
    qint64 received = 0;
    const qint64 total = in.size();
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        receiver = server.nextPendingConnection();
        QObject::connect(receiver, &QTcpSocket::readyRead, [&] {
            const QByteArray got = receiver->readAll();
            received += got.size();
            out.write(got);
        });
    });
    const auto pump = [&] {
        while (sender.bytesToWrite() < 1024 * 1024) {
            const QByteArray chunk = in.read(256 * 1024);
            if (chunk.isEmpty())
                return;
            sender.write(chunk);
        }
    };
    QObject::connect(&sender, &QTcpSocket::connected, pump);
    QObject::connect(&sender, &QTcpSocket::bytesWritten, pump);
    sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
    runUntil([&] { return received >= total; }, 600000);
    const double ms = benchtime::ms(clock);
    settle(out);
    return ms;
}

// The same send over TLS with the installation's certificate, as the peers talk: the floor
// that encryption on both ends sets. `suite` gets the cipher suite the handshake chose.
double tlsSocketSend(const QString &source, const QString &target, QString *suite)
{
    const SharingIdentity identity = SharingIdentity::installation();
    QSslServer server;
    server.setSslConfiguration(identity.serverConfiguration());
    server.listen(QHostAddress::LocalHost, 0);
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    QFile out(target);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QSslSocket sender;
    sender.setSslConfiguration(identity.clientConfiguration());
    QSslSocket *receiver = nullptr;
    qint64 received = 0;
    const qint64 total = in.size();
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [&] {
        receiver = qobject_cast<QSslSocket *>(server.nextPendingConnection());
        QObject::connect(receiver, &QSslSocket::readyRead, [&] {
            const QByteArray got = receiver->readAll();
            received += got.size();
            out.write(got);
        });
    });
    // As the sharing server sends: the window counts encrypted bytes not yet on the network.
    const auto pump = [&] {
        while (sender.bytesToWrite() + sender.encryptedBytesToWrite() < 1024 * 1024) {
            const QByteArray chunk = in.read(256 * 1024);
            if (chunk.isEmpty())
                return;
            sender.write(chunk);
        }
    };
    QObject::connect(&sender, &QSslSocket::encrypted, pump);
    QObject::connect(&sender, &QSslSocket::bytesWritten, pump);
    QObject::connect(&sender, &QSslSocket::encryptedBytesWritten, pump);
    sender.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
    runUntil([&] { return received >= total; }, 600000);
    const double ms = benchtime::ms(clock);
    *suite = sender.sessionCipher().name() + QLatin1Char(' ') + sender.sessionCipher().protocolString();
    settle(out);
    return ms;
}

void Document(benchmark::State &state)
{
    Stacks &s = stacks();
    const QString plainTarget = s.dir.filePath(QStringLiteral("plain.bin"));
    for (auto _ : state) {
        const double plainMs = std::min(plainSocketSend(s.bigDocument, plainTarget),
                                        plainSocketSend(s.bigDocument, plainTarget));
        QString suite;
        const double tlsMs = std::min(tlsSocketSend(s.bigDocument, plainTarget, &suite),
                                      tlsSocketSend(s.bigDocument, plainTarget, &suite));
        QFile::remove(plainTarget);
        s.forgetReceivedDocuments();
        const double sendMs = s.send(kDocTopic);
        {
            QFile received(s.dir.filePath(QStringLiteral("B/Documents/big.pdf")));
            if (received.open(QIODevice::ReadWrite))
                settle(received);
        }
        const bool arrived = QFileInfo(s.dir.filePath(QStringLiteral("B/Documents/big.pdf"))).size() ==
                             QFileInfo(s.bigDocument).size();
        state.counters["send_ms"] = sendMs;
        state.counters["plain_socket_ms"] = plainMs;
        state.counters["ratio"] = sendMs / std::max(1.0, tlsMs);
        state.counters["tls_socket_ms"] = tlsMs;
        state.counters["document_ms"] = s.documentMs;
        std::printf("200 MB document with its notebook A to B: %.0f ms (notebook imported after %.0f ms, document in "
                    "place after %.0f ms) beside a "
                    "bare TLS socket send %.0f ms = %.2fx (target at most 1.2x; %s)%s; a plain QTcpSocket send "
                    "takes %.0f ms (%.2fx of it)\n",
                    sendMs, s.importedMs, s.documentMs, tlsMs, sendMs / std::max(1.0, tlsMs), qPrintable(suite),
                    arrived ? "" : " [document missing on B]", plainMs, sendMs / std::max(1.0, plainMs));
    }
}

void Notebook(benchmark::State &state)
{
    Stacks &s = stacks();
    QlModelTool *toolA = QlModelTool::globalInstance().get();
    const QString exported = s.dir.filePath(QStringLiteral("baseline.corvanelles"));
    // Both ways run once untimed: B then holds a copy that each timed round replaces, and
    // neither pays for first use (caches, the first connection) in its figure.
    if (!s.toolB->getTopicFromId(kBigTopic)) {
        toolA->exportNotebookStorePath(kBigTopic, exported);
        NotebookFileImport::importNotebookFromStorePath(s.toolB.get(), exported, false);
        QFile::remove(exported);
        s.send(kBigTopic);
    }
    for (auto _ : state) {
        // Baseline: export on A, import on B (replacing B's copy, as the transfer does).
        QElapsedTimer clock;
        clock.start();
        toolA->exportNotebookStorePath(kBigTopic, exported);
        NotebookFileImport::importNotebookFromStorePath(s.toolB.get(), exported, false);
        const double plainMs = benchtime::ms(clock);
        QFile::remove(exported);
        const double sendMs = s.send(kBigTopic);
        const int notes = int(s.toolB->getTopicNotes(kBigTopic).size());
        state.counters["send_ms"] = sendMs;
        state.counters["export_import_ms"] = plainMs;
        state.counters["ratio"] = sendMs / std::max(1.0, plainMs);
        std::printf("10,000-note notebook offered, fetched, imported: %.0f ms beside export plus import %.0f ms = "
                    "%.2fx (target at most 1.3x; %d notes on B)\n",
                    sendMs, plainMs, sendMs / std::max(1.0, plainMs), notes);
    }
}

} // namespace

BENCHMARK(Document)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Notebook)->Unit(benchmark::kMillisecond)->Iterations(3);
