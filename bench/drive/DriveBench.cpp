// SPDX-License-Identifier: AGPL-3.0-or-later
// The cloud drive on rclone's WebDAV server on loopback, each figure beside plain
// QNetworkAccessManager requests of the same work in the same run:
//   FileListPass: the walk, its report and the engine's pass over 2,000 files in 50 folders
//     (all of them here and known to the library); baseline: a plain PROPFIND walk of the same
//     tree, Depth 1 folder by folder. Target: at most 1.5x.
//   Transfers: placing and retrieving 200 MB of documents (20 files of 10 MB) beside plain PUT
//     from the files and GET into files. Target: at most 1.2x. The resident high-water mark of
//     each side is printed: bounded by buffers, not by file sizes.
#include "DriveTestServer.h"

#include "BenchApplication.h"
#include "BenchMemory.h"
#include "BenchTiming.h"

#include <cloudsync/DriveDocuments.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDataModel.h>
#include <platform/drive/iCloud.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace cloudsync;

namespace {

// Files go to folders by i % kFolders, so 2,000 files make 40 in each. The baseline walk builds
// the folder names from this count too, so it must match the tree written to disk.
constexpr int kFolders = 50;
constexpr int kFiles = 2000;
constexpr int kTransferFiles = 20;
// The ll suffix makes the arithmetic 64-bit, which also keeps the later product with
// kTransferFiles (209,715,200 bytes) in qint64.
constexpr qint64 kTransferBytes = 10ll * 1024 * 1024;

// Yields null when no server could be had, after printing the reason to stderr. Both benchmarks
// test for null and skip instead of failing.
synctest::DriveTestServer *driveServer()
{
    QString why;
    synctest::DriveTestServer *server = synctest::DriveTestServer::shared(&why);
    if (!server)
        std::fprintf(stderr, "drive bench: %s\n", qPrintable(why));
    return server;
}

// Builds the Basic scheme's value: user and password joined by a colon, as UTF-8, in base64. The
// plain requests set it by hand on each request, while the store gets the same credentials through
// its config.
QByteArray basicAuth(synctest::DriveTestServer *server)
{
    return "Basic " + (server->user() + QLatin1Char(':') + server->password()).toUtf8().toBase64();
}

// base is the folder under the server's address that one benchmark works in. The plain requests
// append the same base to the same address, so both sides reach the same server and tree.
drive::DriveConfig configFor(synctest::DriveTestServer *server, const QString &base, const QString &temp)
{
    drive::DriveConfig c;
    c.server = server->url().toString();
    c.basePath = base;
    c.user = server->user();
    c.password = server->password();
    c.timeoutMs = 120000;
    c.pollIntervalMs = 0;
    c.tempFolder = temp;
    return c;
}

// Plain requests: one at a time, waited for.
QNetworkReply *waitReply(QNetworkReply *reply)
{
    // A reply advances only through this thread's event handling, so the wait has to let events
    // run. After ten minutes the reply is handed back even if unfinished. The caller still owns it
    // and releases it with deleteLater.
    benchtime::waitUntil([reply] { return reply->isFinished(); }, 600000);
    return reply;
}

// Writes one tree twice, straight to disk: under the server's root and in a local documents
// folder, with a Book record for each file. With both sides equal and recorded, the pass should
// have nothing to transfer, so listing and comparing are what gets timed.
void FileListPass(benchmark::State &state)
{
    benchApplication("bench_drive", false);
    synctest::DriveTestServer *server = driveServer();
    if (!server) {
        state.SkipWithError("no drive server");
        return;
    }
    QlModelTool::registerWithModel();
    QTemporaryDir dir;
    // The process id keeps this run's folder apart from that of another run on the same server
    // root.
    const QString base = QStringLiteral("list-%1").arg(QCoreApplication::applicationPid());
    const QString served = server->root() + QLatin1Char('/') + base + QStringLiteral("/Documents/");
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    auto notebooks = store::Store::open(dir.filePath(QStringLiteral("Corvanelles.sqlite")), QlDataModel::managedObjectModel()).value();
    auto main = std::move(store::Context::create(notebooks).value());
    for (int i = 0; i < kFiles; ++i) {
        const QString folder = QStringLiteral("folder%1").arg(i % kFolders);
        const QString file = QStringLiteral("doc%1.pdf").arg(i);
        // Each file's content is its number written 16 times, so no two are alike and sizes stay
        // tiny: 16 bytes for file 7, 64 bytes for file 1999.
        const QByteArray bytes = QByteArray::number(i).repeated(16);
        // Both roots end in a slash because the folder name is appended directly. The QFile
        // closes, and so flushes, at the end of each turn, before anything lists the tree.
        for (const QString &root : {served, documents + QLatin1Char('/')}) {
            QDir().mkpath(root + folder);
            QFile f(root + folder + QLatin1Char('/') + file);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        auto *book = dynamic_cast<QlBook *>(main->insertNewObject(QStringLiteral("Book")));
        // The identity is the file number padded with zeros to 64 characters, unique for each book
        // but not computed from the file's bytes.
        book->setIdentity(QStringLiteral("%1").arg(i, 64, 10, QLatin1Char('0')));
        book->setPath(folder);
        book->setFile(file);
    }
    main->save();
    auto tool = QlModelTool::sharedInstanceWith(main.get());
    UserDefaults defaults(dir.filePath(QStringLiteral("d.plist")));
    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));

    // The library's own time for an iteration spans the baseline and the pass together. The
    // counters set below hold the separate figures.
    for (auto _ : state) {
        // Baseline: the plain walk, the faster of two (the first also warms the server).
        QNetworkAccessManager net;
        double plainMs = 0;
        int listed = 0;
        for (int round = 0; round < 2; ++round) {
        QElapsedTimer plainClock;
        plainClock.start();
        // The empty name stands for the Documents folder itself. Once it is answered, the 50
        // subfolders are queued by their known names, not read from the reply, so one round sends
        // 51 requests.
        QStringList folders{QString()};
        listed = 0;
        while (!folders.isEmpty()) {
            const QString folder = folders.takeFirst();
            QNetworkRequest request(QUrl(server->url().toString() + base + QStringLiteral("/Documents/") + folder));
            request.setRawHeader("Authorization", basicAuth(server));
            request.setRawHeader("Depth", "1");
            QNetworkReply *reply = waitReply(net.sendCustomRequest(request, "PROPFIND"));
            const QByteArray body = reply->readAll();
            reply->deleteLater();
            // A Depth 1 answer lists the folder itself beside its entries, hence the minus one.
            // The root gives 50 and each folder 40, so a full round counts 50 + 50 * 40 = 2,050.
            // The count relies on the server writing the D: prefix exactly so.
            listed += int(body.count("<D:response>")) - 1;
            if (folder.isEmpty())
                for (int f = 0; f < kFolders; ++f)
                    folders << QStringLiteral("folder%1/").arg(f);
        }
        plainMs = round == 0 ? benchtime::ms(plainClock) : std::min(plainMs, benchtime::ms(plainClock));
        }

        // The store's walk, its report and the pass.
        drive::iCloud store;
        DriveDocuments::Environment env;
        env.store = &store;
        env.defaults = &defaults;
        env.documentsFolder = documents;
        env.databaseFolder = dir.path();
        env.tool = [&tool] { return tool.get(); };
        env.passDelayMs = 0;
        DriveDocuments docs(env);
        // The delegate and the passFinished connection are in place before setup starts the walk,
        // so neither the report nor the end of the pass can be missed.
        store.setDelegate(&docs);
        bool passed = false;
        QObject::connect(&docs, &DriveDocuments::passFinished, &docs, [&passed] { passed = true; });
        QElapsedTimer clock;
        // Started before setup, so the figure covers the walk, its report and the pass as a whole.
        clock.start();
        store.setup(configFor(server, base, dir.filePath(QStringLiteral("tmp"))));
        benchtime::waitUntil([&] { return passed; }, 600000);
        const double passMs = benchtime::ms(clock);
        // Files being written or queued would mean the pass took some documents for absent or
        // changed. The printed line is then marked, since its time no longer stands for listing
        // alone.
        const bool fetchedNothing = docs.writingFiles().isEmpty() && docs.queueFiles().isEmpty();
        state.counters["pass_ms"] = passMs;
        state.counters["plain_propfind_walk_ms"] = plainMs;
        // The floor of 1 ms keeps the division sound if the baseline time is close to zero.
        state.counters["ratio"] = passMs / std::max(1.0, plainMs);
        std::printf("file-list pass over %d files in %d folders: %.0f ms beside a plain PROPFIND walk %.0f ms "
                    "(%d entries) = %.2fx (target at most 1.5x)%s\n",
                    int(docs.cloudFiles().size()), kFolders, passMs, plainMs, listed, passMs / std::max(1.0, plainMs),
                    fetchedNothing ? "" : " [retrievals started]");
    }
    QDir(server->root() + QLatin1Char('/') + base).removeRecursively();
}

// Sends the same 20 files through plain requests and then through the store, one file at a time on
// both sides, so neither gains from parallel transfers.
void Transfers(benchmark::State &state)
{
    benchApplication("bench_drive", false);
    synctest::DriveTestServer *server = driveServer();
    if (!server) {
        state.SkipWithError("no drive server");
        return;
    }
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < kTransferFiles; ++i) {
        const QString path = dir.filePath(QStringLiteral("doc%1.pdf").arg(i));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // Each file is filled with its own letter, a to t, so the contents differ. Ten blocks of 1
        // MiB make up one file.
        QByteArray block(1024 * 1024, char('a' + i));
        for (qint64 written = 0; written < kTransferBytes; written += block.size())
            f.write(block);
        files << path;
    }
    QDir().mkpath(dir.filePath(QStringLiteral("got")));
    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
    const QString base = QStringLiteral("transfer-%1").arg(QCoreApplication::applicationPid());
    for (auto _ : state) {
        // Baseline: plain PUT from each file, then GET into a file.
        QNetworkAccessManager net;
        const QString plainRoot = server->url().toString() + base + QStringLiteral("-plain/");
        {
            // WebDAV refuses a PUT into a collection that does not exist, so the folder is made
            // first, outside the timed part. The braces matter: with parentheses this line would
            // declare a function.
            QNetworkRequest mk{QUrl(plainRoot)};
            mk.setRawHeader("Authorization", basicAuth(server));
            waitReply(net.sendCustomRequest(mk, "MKCOL"))->deleteLater();
        }
        // One reset covers the plain PUTs and GETs together; the mark is read before the store is
        // created.
        benchmem::resetPeak();
        QElapsedTimer plainClock;
        plainClock.start();
        for (const QString &path : std::as_const(files)) {
            // The upload reads from this file while it runs, so the file must stay open until
            // waitReply returns.
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            QNetworkRequest put(QUrl(plainRoot + QFileInfo(path).fileName()));
            put.setRawHeader("Authorization", basicAuth(server));
            put.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
            waitReply(net.put(put, &file))->deleteLater();
        }
        const double plainPutMs = benchtime::ms(plainClock);
        plainClock.restart();
        for (const QString &path : std::as_const(files)) {
            QNetworkRequest get(QUrl(plainRoot + QFileInfo(path).fileName()));
            get.setRawHeader("Authorization", basicAuth(server));
            QFile out(dir.filePath(QStringLiteral("got/plain-") + QFileInfo(path).fileName()));
            out.open(QIODevice::WriteOnly);
            QNetworkReply *reply = net.get(get);
            // Writing out each portion as it arrives keeps the reply from holding a whole 10 MB
            // body, which would raise the baseline's memory peak.
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &out] { out.write(reply->readAll()); });
            waitReply(reply);
            // Picks up whatever was still buffered when the reply finished.
            out.write(reply->readAll());
            reply->deleteLater();
            out.close();
            // Deletion falls inside the timed span, as it does in the store's retrieval below.
            QFile::remove(out.fileName());
        }
        const double plainGetMs = benchtime::ms(plainClock);
        const double plainPeak = benchmem::peakResidentMb();

        drive::iCloud store;
        store.setup(configFor(server, base, dir.filePath(QStringLiteral("tmp"))));
        // Setup starts a walk of its own. Waiting for it here keeps that work out of the transfer
        // times.
        benchtime::waitUntil([&] { return !store.walking(); }, 60000);
        benchmem::resetPeak();
        QElapsedTimer clock;
        clock.start();
        int failures = 0;
        for (const QString &path : std::as_const(files)) {
            // The callback writes to this local by reference, so the wait below must see it set
            // before the turn ends. A failed transfer also sets it, and is counted instead of
            // stopping the run.
            bool done = false;
            store.saveAndCloseDocumentWithNameFromFile(QFileInfo(path).fileName(), path,
                                                       [&](const drive::DriveEntry &, const drive::DriveError &e) {
                                                           failures += e ? 1 : 0;
                                                           done = true;
                                                       });
            benchtime::waitUntil([&] { return done; }, 600000);
        }
        const double putMs = benchtime::ms(clock);
        clock.restart();
        for (const QString &path : std::as_const(files)) {
            bool done = false;
            store.retrieveCloudDocumentWithName(QFileInfo(path).fileName(), [&](const QString &temp, const drive::DriveError &e) {
                failures += e ? 1 : 0;
                QFile::remove(temp);
                done = true;
            });
            benchtime::waitUntil([&] { return done; }, 600000);
        }
        const double getMs = benchtime::ms(clock);
        const double peak = benchmem::peakResidentMb();
        // Compares the sums of both directions, so a slow placing can be offset by a fast
        // retrieval: 600 + 500 ms beside 500 + 500 ms gives 1.10.
        const double ratio = (putMs + getMs) / std::max(1.0, plainPutMs + plainGetMs);
        state.counters["place_ms"] = putMs;
        state.counters["retrieve_ms"] = getMs;
        state.counters["plain_put_ms"] = plainPutMs;
        state.counters["plain_get_ms"] = plainGetMs;
        state.counters["ratio"] = ratio;
        state.counters["peak_mb"] = peak;
        std::printf("placing and retrieving %d MB in %d files: place %.0f ms + retrieve %.0f ms beside plain PUT %.0f ms "
                    "+ GET %.0f ms = %.2fx (target at most 1.2x); peak resident %.0f MB beside %.0f MB for the plain "
                    "requests%s\n",
                    int(kTransferFiles * kTransferBytes / (1024 * 1024)), kTransferFiles, putMs, getMs, plainPutMs,
                    plainGetMs, ratio, peak, plainPeak, failures ? " [failures]" : "");
    }
    // The server's root outlives the temporary folder used here, so both trees, the store's and
    // the plain one, are removed from it by hand.
    QDir(server->root() + QLatin1Char('/') + base).removeRecursively();
    QDir(server->root() + QLatin1Char('/') + base + QStringLiteral("-plain")).removeRecursively();
}

} // namespace

// A single iteration is fixed because each one already runs baseline and store side by side, and
// the served trees are cleared only after the loop. A second iteration of Transfers would
// overwrite existing files instead of creating them.
BENCHMARK(FileListPass)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Transfers)->Unit(benchmark::kMillisecond)->Iterations(1);
