// SPDX-License-Identifier: AGPL-3.0-or-later
// The library metadata upload on the real server: review records in batches of at most 201
// entries, duplicate document settings, settings of old documents kept in the cloud, deleted
// tags, and a partial failure that applies what the server took.
#include "SyncTestServer.h"

#include <cloudsync/CloudCache.h>
#include <cloudsync/CloudOperations.h>
#include <cloudsync/CloudRecords.h>
#include <cloudsync/iCloudSyncManager.h>
#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cloudsync;
using synctest::FaultProxy;
using synctest::SyncTestServer;
using synctest::waitFor;

namespace {

// The engine's own operations less its metadata pass: the tests run that pass themselves, so
// a pass the engine schedules after its launch fetch never meets their requests or faults.
class WithoutOwnMetadataPass final : public SyncOperations
{
public:
    // The operations are shared with the fixture, which calls the metadata pass on the same object
    // directly while the engine only reaches it through this wrapper.
    explicit WithoutOwnMetadataPass(std::shared_ptr<CloudOperations> ops)
        : m_ops(std::move(ops))
    {}
    bool available() const override { return m_ops->available(); }
    void syncNotebook(iCloudSyncManager &engine, const QString &topicId, bool isPublic, bool force,
                      std::function<void(const cloud::CloudError &)> done) override
    {
        m_ops->syncNotebook(engine, topicId, isPublic, force, std::move(done));
    }
    void fetchPrivateChanges(iCloudSyncManager &engine, int lastResult, std::function<void(int)> done) override
    {
        m_ops->fetchPrivateChanges(engine, lastResult, std::move(done));
    }
    void fetchSharedChanges(iCloudSyncManager &engine, int lastResult, std::function<void(int)> done) override
    {
        m_ops->fetchSharedChanges(engine, lastResult, std::move(done));
    }
    void refetchFailedRecords(iCloudSyncManager &engine, std::function<void(const cloud::CloudError &)> done) override
    {
        m_ops->refetchFailedRecords(engine, std::move(done));
    }
    void syncBookTags(iCloudSyncManager &, std::function<void(bool, const cloud::CloudError &)> done) override
    {
        // Answers at once with nothing left to do and no error, so the engine's own pass ends
        // without a request. The callback must still be called, as the caller is waiting for it to
        // learn that the pass is over.
        done(false, {});
    }

private:
    std::shared_ptr<CloudOperations> m_ops;
};

// Runs one engine against the server through the proxy, with a notebook store and a cache in a
// temporary folder. A test changes records in the main context, calls run() for one metadata pass
// and then checks three places: the main context, the engine's cache and the documents on the
// server.
class MetadataUploadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // When no account can be set up the engine stays null, which TearDown() copes with.
        if (!synctest::setUpAccount(QStringLiteral("meta"), password, server, user, db, proxy))
            return;
        QlModelTool::registerWithModel();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        defaults->setBoolForKey(true, SyncKeys::UseCloudSync);
        // The engine is given the proxy's address, not the server's, so that its requests can be
        // counted and spoilt on the way.
        defaults->setStringForKey(proxy->url().toString(), SyncKeys::ServerAddress);
        defaults->setStringForKey(user, SyncKeys::AccountName);
        auto opened = store::Store::open(dir.filePath(QStringLiteral("Corvanelles.sqlite")), QlDataModel::managedObjectModel());
        ASSERT_TRUE(opened);
        notebooks = opened.value();
        auto context = store::Context::create(notebooks);
        ASSERT_TRUE(context);
        main = std::move(context.value());
        QDir().mkpath(dir.filePath(QStringLiteral("Private Documents")));
        ops = std::make_shared<CloudOperations>(dir.path());
        iCloudSyncManager::Environment env;
        env.defaults = defaults.get();
        env.notebookStore = notebooks;
        env.cacheFolder = dir.filePath(QStringLiteral("Private Documents"));
        env.password = [this](const QString &) { return std::optional<QString>(password); };
        env.reachable = [] { return true; };
        // The engine gets the wrapper, while run() uses the bare operations kept in ops.
        env.operations = std::make_shared<WithoutOwnMetadataPass>(ops);
        // One hour, far beyond the waits of 30 and 60 seconds used here, so a delayed sync does
        // not fall into a test.
        env.timings.syncDelayMs = 3600000;
        env.requestTimeoutMs = 10000;
        engine = std::make_unique<iCloudSyncManager>(std::move(env));
        // The tests start from an engine at rest: the launch fetch is over, nothing is suspended
        // and no request is under way. Without this wait the launch traffic could mix with the
        // first pass.
        ASSERT_TRUE(waitFor([&] {
            return !engine->needsFetchRecordChangesAfterAppLaunch() && engine->suspendCount() == 0 && !engine->inFlight();
        }, 30000));
    }
    void TearDown() override { engine.reset(); }

    // Runs one metadata pass and waits for its answer: whether more is left to send, and the
    // error. The main context is saved first because the pass reads through the engine's own
    // context, which does not see unsaved changes.
    std::pair<bool, cloud::CloudError> run()
    {
        main->save();
        // The answer may be written on the engine's thread while this one polls for it, so both
        // sides take the lock.
        QMutex mutex;
        std::optional<std::pair<bool, cloud::CloudError>> out;
        engine->performBlock([&] {
            // Drops what the sync context still holds from an earlier pass, so that it reads the
            // records just saved.
            engine->syncContext()->reset();
            ops->syncBookTags(*engine, [&](bool more, const cloud::CloudError &e) {
                QMutexLocker lock(&mutex);
                out = {more, e};
            });
        });
        EXPECT_TRUE(waitFor([&] {
            QMutexLocker lock(&mutex);
            return out.has_value();
        }, 60000));
        // Makes the next fetch show what the pass changed in the store, such as a removed
        // duplicate. Record pointers taken before run() must not be used after it; fetch them
        // again.
        main->reset();
        // If no answer came in time the result is an error, so a caller that checks ok() fails
        // instead of reading an empty value.
        return out.value_or(std::pair<bool, cloud::CloudError>{false, cloud::CloudError::make(99, "timeout", "timeout")});
    }
    // Asks for the rows of a type that are not in an empty list of keys, which is all of them. A
    // failed read counts as 0. The cache is only touched on the engine's queue, hence the block.
    int cached(const QString &type)
    {
        int n = 0;
        engine->performBlockAndWait([&] {
            n = int(engine->cache()->recordsNotInKeys({}, type).value_or(QStringList()).size());
        });
        return n;
    }
    // The path may match anywhere in the request line, so a distinctive part such as "_bulk_docs"
    // is enough.
    int requests(const QByteArray &method, const QByteArray &path)
    {
        return int(std::count_if(proxy->seen.cbegin(), proxy->seen.cend(), [&](const QByteArray &line) {
            return line.startsWith(method + ' ') && line.contains(path);
        }));
    }
    bool hasCached(const QString &key)
    {
        bool found = false;
        engine->performBlockAndWait([&] { found = engine->cache()->recordForKey(key).has_value(); });
        return found;
    }
    // Counts what the server really holds, apart from what the cache believes. Deleted documents
    // are not listed by _all_docs, so a removed record lowers the count; an answer that cannot be
    // parsed counts as 0.
    int serverDocs(const QString &type)
    {
        QByteArray answer;
        server->admin("GET", db + QStringLiteral("/_all_docs?include_docs=true"), {}, &answer);
        const QJsonArray rows = QJsonDocument::fromJson(answer).object().value(QStringLiteral("rows")).toArray();
        return int(std::count_if(rows.cbegin(), rows.cend(), [&type](const QJsonValue &row) {
            return row.toObject().value(QStringLiteral("doc")).toObject().value(QStringLiteral("recordType")).toString() == type;
        }));
    }
    // The length of the identity decides the fields. 64 characters go into md5long, with the first
    // 32 also in md5; exactly 32 go into md5 alone and md5long stays unset, which is how an old
    // document looks.
    store::Record *config(const QString &md5, const QString &title)
    {
        store::Record *c = main->insertNewObject(QStringLiteral("BookConfig"));
        c->setValueForKey(md5.size() == 32 ? QStringLiteral("md5") : QStringLiteral("md5long"), md5);
        if (md5.size() != 32)
            c->setValueForKey(QStringLiteral("md5"), md5.left(32));
        c->setValueForKey(QStringLiteral("title"), title);
        c->setValueForKey(QStringLiteral("taglist"), QStringLiteral("t1"));
        return c;
    }

    // The engine is declared last and so would be destroyed first, before the defaults, store and
    // operations it works with; TearDown() ends it earlier still. The server is not owned here.
    SyncTestServer *server = nullptr;
    std::unique_ptr<FaultProxy> proxy;
    QString user;
    QString db;
    const QString password = QStringLiteral("meta-Secret");
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<store::Store> notebooks;
    std::unique_ptr<store::Context> main;
    std::shared_ptr<CloudOperations> ops;
    std::unique_ptr<iCloudSyncManager> engine;
};

TEST_F(MetadataUploadTest, ReviewRecordsTravelInBatchesOfAtMost201)
{
    const qint64 start = 1700000000000ll;
    // The times lie one second apart, so no two records share a time and all 250 count separately.
    for (int i = 0; i < 250; ++i) {
        store::Record *a = main->insertNewObject(QStringLiteral("Activity"));
        a->setValueForKey(QStringLiteral("action"), RecordType::SpacedRepetition);
        a->setValueForKey(QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(start + i * 1000, Qt::UTC));
        a->setValueForKey(QStringLiteral("noteid"), QStringLiteral("N%1").arg(i));
    }
    const auto first = run();
    ASSERT_TRUE(first.second.ok()) << first.second.description().toStdString();
    // The first pass takes 201 of the 250 and reports that more is left; the second sends the
    // remaining 49 and reports the end. A caller has to repeat the pass for as long as this flag
    // is true.
    EXPECT_TRUE(first.first);
    EXPECT_EQ(cached(RecordType::SpacedRepetition), 201);
    const auto second = run();
    ASSERT_TRUE(second.second.ok());
    EXPECT_FALSE(second.first);
    EXPECT_EQ(cached(RecordType::SpacedRepetition), 250);
    EXPECT_EQ(serverDocs(RecordType::SpacedRepetition), 250);
    // Nothing changed: an empty run, no more.
    const auto third = run();
    EXPECT_TRUE(third.second.ok());
    EXPECT_FALSE(third.first);
}

TEST_F(MetadataUploadTest, SettingsAreSentOnceAndOldDocumentsKeepTheirCloudRecord)
{
    const QString identity = QStringLiteral("a").repeated(64);
    // Two settings with one identity would claim the same cloud record, so the pass has to drop
    // one of them before sending.
    config(identity, QStringLiteral("Paper"));
    config(identity, QStringLiteral("Paper, a second setting"));
    // A setting of an old document that has only the short identity, with its cloud record.
    const QString oldIdentity = QStringLiteral("b").repeated(32);
    config(oldIdentity, QStringLiteral("Old"));
    engine->performBlockAndWait([&] {
        QlCloudRecord r;
        r.recordType = RecordType::BookConfig;
        r.recordName = oldIdentity;
        // Only the cache knows this record; nothing is put on the server. The server count of 1
        // below therefore covers the long identity alone and also shows that the old setting was
        // not sent.
        engine->cache()->setRecord(r, {}, QStringLiteral("h"), {}, {}, oldIdentity);
        engine->cache()->save();
    });
    // A tag, uploaded, then deleted locally.
    store::Record *tag = main->insertNewObject(QStringLiteral("BookTag"));
    tag->setValueForKey(QStringLiteral("tagid"), QStringLiteral("TAG1"));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("Reading"));

    const auto first = run();
    ASSERT_TRUE(first.second.ok()) << first.second.description().toStdString();
    store::FetchRequest settings(QStringLiteral("BookConfig"));
    settings.setPredicateFormat(QStringLiteral("md5long = %@"), {identity});
    const auto kept = main->fetch(settings);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.value().size(), 1);   // the duplicate is gone
    EXPECT_EQ(serverDocs(RecordType::BookConfig), 1);
    EXPECT_TRUE(hasCached(identity));
    EXPECT_TRUE(hasCached(oldIdentity));                 // not taken for deleted
    EXPECT_TRUE(hasCached(QStringLiteral("TAG1")));

    store::FetchRequest tags(QStringLiteral("BookTag"));
    const auto found = main->fetch(tags);
    ASSERT_TRUE(found);
    // The deletion reaches the pass through the save at the start of run(). The tag then has a
    // cache row but no record, which is what makes the pass delete it on the server.
    for (store::Record *t : found.value())
        main->deleteObject(t);
    const auto second = run();
    ASSERT_TRUE(second.second.ok());
    EXPECT_FALSE(hasCached(QStringLiteral("TAG1")));
    EXPECT_EQ(serverDocs(RecordType::BookTag), 0);
    // The old setting has to survive each pass, not just the first, though it is never sent.
    EXPECT_TRUE(hasCached(oldIdentity));
}

TEST_F(MetadataUploadTest, AFailedRequestLeavesTheCacheAndAPartOfABatchStillCounts)
{
    store::Record *tag = main->insertNewObject(QStringLiteral("BookTag"));
    tag->setValueForKey(QStringLiteral("tagid"), QStringLiteral("TAGX"));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("x"));
    // Only the batch that carries the tag is spoilt.
    proxy->setFault(FaultProxy::Fault::Status, 503, 1, "TAGX");
    const auto failed = run();
    // One batch only: the pass reports the failure and does not send the batch again by itself.
    // The fault is good for one request and is used up now.
    ASSERT_EQ(requests("POST", "_bulk_docs"), 1);
    EXPECT_FALSE(failed.second.ok());
    // A row may be written only for what the server took. With a row left behind, the tag would
    // look uploaded and the next pass would skip it.
    EXPECT_FALSE(hasCached(QStringLiteral("TAGX")));
    // Lifts a suspension the failed pass may have left, so that the next one need not wait. The
    // tag is still without a cache row and is found as new again.
    engine->resume();
    const auto again = run();
    EXPECT_TRUE(again.second.ok()) << again.second.description().toStdString();
    EXPECT_TRUE(hasCached(QStringLiteral("TAGX")));
}

} // namespace
