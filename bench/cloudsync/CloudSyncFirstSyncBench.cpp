// SPDX-License-Identifier: AGPL-3.0-or-later
// The first full sync of a generated notebook of 10,000 notes and 500 media (20 KiB each) on
// the test server (PouchDB Server on loopback), beside the plain requests of the same work in
// the same run:
//   Upload: the engine's upload of the notebook; baseline: `_bulk_docs` of the same documents
//     in the same batches into a fresh database. Target: at most 2x.
//   Fetch: the first fetch on an empty second device; baseline: the same `_changes` pages and
//     `_bulk_get` of their documents (20 a request) with the media attachments read. Target:
//     at most 3x.
// The baselines write into a database set up as the engine's zone (the same validation
// function runs on every document), and each runs once untimed before the timed runs, so
// neither side meets a server not yet warmed up. The main thread sleeps while it waits.
// The resident high-water mark of the sync is printed (bounded by the batch size).
#include "SyncTestServer.h"

#include "BenchApplication.h"
#include "BenchMemory.h"

#include <cloudsync/CloudOperations.h>
#include <cloudsync/CloudRecords.h>
#include <cloudsync/iCloudSyncManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <platform/cloud/CouchClient.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace cloudsync;

namespace {

constexpr int kNotes = 10000;
constexpr int kMedia = 500;
constexpr int kMediaBytes = 20 * 1024;
const QString kPassword = QStringLiteral("bench-Secret1");

// Waits for `until` while the main thread sleeps between events (a 2 ms timer wakes it to look
// again): a waiting loop that spins would take a core from the sync thread and the server it
// measures, and the baseline, which runs on this thread, would not pay for it.
bool settle(const std::function<bool()> &until, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(2);
    while (!until()) {
        if (clock.elapsed() > ms)
            return until();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Device
{
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<store::Store> notebooks;
    std::unique_ptr<store::Context> main;
    std::shared_ptr<CloudOperations> ops;
    std::unique_ptr<iCloudSyncManager> engine;
};

void startDevice(Device &d, const QUrl &server, const QString &user, int waitMs = 60000)
{
    d.defaults = std::make_unique<UserDefaults>(d.dir.filePath(QStringLiteral("d.plist")));
    d.defaults->setBoolForKey(true, SyncKeys::UseCloudSync);
    d.defaults->setStringForKey(server.toString(), SyncKeys::ServerAddress);
    d.defaults->setStringForKey(user, SyncKeys::AccountName);
    d.notebooks = store::Store::open(d.dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                                     QlDataModel::managedObjectModel()).value();
    d.main = std::move(store::Context::create(d.notebooks).value());
    QDir().mkpath(d.dir.filePath(QStringLiteral("Private Documents")));
    d.ops = std::make_shared<CloudOperations>(d.dir.path());
    iCloudSyncManager::Environment env;
    env.defaults = d.defaults.get();
    env.notebookStore = d.notebooks;
    env.cacheFolder = d.dir.filePath(QStringLiteral("Private Documents"));
    env.password = [](const QString &) { return std::optional<QString>(kPassword); };
    env.reachable = [] { return true; };
    env.operations = d.ops;
    env.timings.syncDelayMs = 3600000;
    env.requestTimeoutMs = 120000;
    d.engine = std::make_unique<iCloudSyncManager>(std::move(env));
    settle([&] {
        return !d.engine->needsFetchRecordChangesAfterAppLaunch() && d.engine->suspendCount() == 0;
    }, waitMs);
}

QByteArray mediaBytes(int i)
{
    QByteArray b(kMediaBytes, char('a' + i % 26));
    b.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
    return b;
}

void fill(Device &d)
{
    store::Record *t = d.main->insertNewObject(QStringLiteral("Topic"));
    t->setValueForKey(QStringLiteral("topicid"), QStringLiteral("BIG"));
    t->setValueForKey(QStringLiteral("title"), QStringLiteral("Generated"));
    t->setValueForKey(QStringLiteral("syncmode"), 0);
    t->setValueForKey(QStringLiteral("localbookmd5"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    auto tool = QlModelTool::sharedInstanceWith(d.main.get());
    const QDateTime when = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kNotes; ++i) {
        store::Record *n = d.main->insertNewObject(QStringLiteral("BookNote"));
        n->setValueForKey(QStringLiteral("noteid"), QStringLiteral("N%1").arg(i, 5, 10, QLatin1Char('0')));
        n->setValueForKey(QStringLiteral("topicid"), QStringLiteral("BIG"));
        n->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("Generated note %1 with some words to carry").arg(i));
        n->setValueForKey(QStringLiteral("note_date"), when);
        n->setValueForKey(QStringLiteral("startpage"), i % 300);
        if (i % (kNotes / kMedia) == 0) {
            const QByteArray bytes = mediaBytes(i);
            const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
            tool->setMediaForHash(bytes, md5);
            n->setValueForKey(QStringLiteral("recognize_media"), md5);
        }
    }
    d.main->save();
}

template <typename T>
bool run(Device &d, std::function<void(std::function<void(T)>)> start, T *out)
{
    QMutex mutex;
    std::optional<T> answer;
    d.engine->performBlock([&] { start([&](T v) { QMutexLocker l(&mutex); answer = v; }); });
    return settle([&] { QMutexLocker l(&mutex); if (answer) *out = *answer; return answer.has_value(); },
                             3600000);
}

void FirstSync(benchmark::State &state)
{
    benchApplication("bench_cloudsync_firstsync", false);
    QString why;
    synctest::SyncTestServer *server = synctest::SyncTestServer::shared(&why);
    if (!server) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    QlModelTool::registerWithModel();
    for (auto _ : state) {
        const QString user = synctest::SyncTestServer::uniqueName(QStringLiteral("bench"));
        QString db;
        server->makeAccount(user, kPassword, &db);
        Device a;
        startDevice(a, server->url(), user);
        fill(a);

        // The documents the engine sends, in the same batches, for the baseline.
        QList<QList<QJsonObject>> batches;
        {
            auto tool = QlModelTool::sharedInstanceWith(a.main.get());
            store::FetchRequest request(QStringLiteral("BookNote"));
            QList<QJsonObject> batch;
            auto rows = a.main->fetch(request).value();
            for (store::Record *r : rows) {
                auto *note = static_cast<QlBookNote *>(r);
                QlCloudRecord rec;
                rec.recordType = RecordType::BookNote;
                rec.recordName = note->noteid();
                const QVariantMap fields = CloudRecords::noteFields(*note);
                batch << CloudRecords::toDocument(rec, fields, CloudRecords::packBulk(RecordType::BookNote, fields, {}),
                                                  user, QStringLiteral("BIG"));
                const QString md5 = note->recognize_media();
                if (!md5.isEmpty()) {
                    QlCloudRecord m;
                    m.recordType = RecordType::Media;
                    m.recordName = CloudRecords::mediaRecordName(note->noteid(), md5);
                    QJsonObject doc = CloudRecords::toDocument(m, CloudRecords::mediaFields(QStringLiteral("BIG")), {},
                                                               user, note->noteid());
                    CloudRecords::addAttachment(doc, QStringLiteral("data"), tool->getMediaFromHash(md5));
                    batch << doc;
                }
                if (batch.size() > 100) {
                    batches << batch;
                    batch.clear();
                }
            }
            if (!batch.isEmpty())
                batches << batch;
        }

        cloud::CouchClient asUser;
        asUser.configure({server->url(), user, kPassword, 120000});
        bool loggedIn = false;
        asUser.login([&](const cloud::CloudError &) { loggedIn = true; });
        settle([&] { return loggedIn; }, 60000);
        // The plain requests into a new database of the account, set up as the engine's zone
        // is (the server runs the same validation function on every document written).
        auto plainUpload = [&](const QString &baseDb) {
            server->admin("PUT", baseDb);
            server->admin("PUT", baseDb + QStringLiteral("/_security"),
                          QStringLiteral(R"({"admins":{"names":["%1"],"roles":[]},"members":{"names":["%1"],"roles":[]}})")
                              .arg(user).toUtf8());
            QByteArray design;
            server->admin("GET", db + QStringLiteral("/_design/corvanelle"), {}, &design);
            QJsonObject doc = QJsonDocument::fromJson(design).object();
            doc.remove(QStringLiteral("_rev"));
            server->admin("PUT", baseDb + QStringLiteral("/_design/corvanelle"), QJsonDocument(doc).toJson(QJsonDocument::Compact));
            QElapsedTimer timer;
            timer.start();
            for (const QList<QJsonObject> &batch : std::as_const(batches)) {
                bool answered = false;
                asUser.bulkDocs(baseDb, batch, [&](const QList<cloud::ItemResult> &, const cloud::CloudError &) { answered = true; });
                settle([&] { return answered; }, 600000);
            }
            return double(timer.elapsed());
        };
        // Once untimed first, so that neither timed upload meets a server not yet warmed up.
        plainUpload(db + QStringLiteral("-warm"));
        server->admin("DELETE", db + QStringLiteral("-warm"));

        benchmem::resetPeak();
        QElapsedTimer clock;
        clock.start();
        cloud::CloudError uploadError;
        run<cloud::CloudError>(a, [&](std::function<void(cloud::CloudError)> done) {
            a.ops->syncNotebook(*a.engine, QStringLiteral("BIG"), false, false, [done](const cloud::CloudError &e) { done(e); });
        }, &uploadError);
        const double uploadMs = clock.elapsed();
        const double uploadPeak = benchmem::peakResidentMb();

        // Baseline upload: the same documents, the same batches, into a fresh database.
        const double plainUploadMs = plainUpload(db + QStringLiteral("-plain"));

        // Baseline fetch: the same pages of `_changes`, `_bulk_get` of their documents 20 a
        // request, and the media attachments read.
        int docs = 0;
        auto plainFetch = [&] {
            QElapsedTimer timer;
            timer.start();
            QString since;
            bool more = true;
            docs = 0;
            QDir().mkpath(a.dir.filePath(QStringLiteral("att")));
            while (more) {
                cloud::ChangesPage page;
                bool answered = false;
                asUser.changes(db, since, 200, false, [&](const cloud::ChangesPage &p, const cloud::CloudError &) {
                    page = p;
                    answered = true;
                });
                settle([&] { return answered; }, 600000);
                QStringList ids;
                for (const QJsonValue &v : page.results)
                    if (!v.toObject().value(QLatin1String("id")).toString().startsWith(QLatin1Char('_')))
                        ids << v.toObject().value(QLatin1String("id")).toString();
                for (int i = 0; i < ids.size(); i += 20) {
                    QList<QJsonObject> got;
                    bool read = false;
                    asUser.bulkGet(db, ids.mid(i, 20), [&](const QList<QJsonObject> &d, const QList<cloud::ItemResult> &,
                                                           const cloud::CloudError &) {
                        got = d;
                        read = true;
                    });
                    settle([&] { return read; }, 600000);
                    docs += got.size();
                    for (const QJsonObject &doc : std::as_const(got)) {
                        if (!doc.value(QLatin1String("_attachments")).toObject().contains(QLatin1String("data")))
                            continue;
                        bool fetched = false;
                        asUser.fetchAttachment(db, doc.value(QLatin1String("_id")).toString(), QStringLiteral("data"),
                                               a.dir.filePath(QStringLiteral("att/x")),
                                               [&](const cloud::CloudError &) { fetched = true; });
                        settle([&] { return fetched; }, 600000);
                    }
                }
                since = page.lastSeq;
                more = page.moreComing;
            }
            return double(timer.elapsed());
        };
        // Once untimed first, so that neither timed fetch meets a server not yet warmed up.
        plainFetch();

        // The first fetch on an empty device: its start, set-up checks and launch fetch.
        benchmem::resetPeak();
        Device e;
        clock.restart();
        startDevice(e, server->url(), user, 1800000);
        const double fetchMs = clock.elapsed();
        const double fetchPeak = benchmem::peakResidentMb();

        const double plainFetchMs = plainFetch();

        int arrived = 0;
        {
            e.main->reset();
            store::FetchRequest request(QStringLiteral("BookNote"));
            auto counted = e.main->count(request);
            arrived = counted ? int(counted.value()) : 0;
        }
        state.counters["upload_ms"] = uploadMs;
        state.counters["plain_bulk_docs_ms"] = plainUploadMs;
        state.counters["upload_ratio"] = uploadMs / std::max(1.0, plainUploadMs);
        state.counters["fetch_ms"] = fetchMs;
        state.counters["plain_changes_bulk_get_ms"] = plainFetchMs;
        state.counters["fetch_ratio"] = fetchMs / std::max(1.0, plainFetchMs);
        state.counters["peak_upload_mb"] = uploadPeak;
        state.counters["peak_fetch_mb"] = fetchPeak;
        std::printf("first sync, %d notes and %d media: upload %.0f ms beside plain _bulk_docs %.0f ms (%.2fx, target "
                    "2x)%s; first fetch %.0f ms beside _changes + _bulk_get %.0f ms (%.2fx, target 3x), %d notes "
                    "arrived, %d documents read by the baseline; peak resident %.0f MiB upload, %.0f MiB fetch\n",
                    kNotes, kMedia, uploadMs, plainUploadMs, uploadMs / std::max(1.0, plainUploadMs),
                    uploadError ? " (upload failed)" : "", fetchMs, plainFetchMs, fetchMs / std::max(1.0, plainFetchMs),
                    arrived, docs, uploadPeak, fetchPeak);
    }
}

} // namespace

BENCHMARK(FirstSync)->Unit(benchmark::kMillisecond)->Iterations(1);
