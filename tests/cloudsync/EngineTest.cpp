// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine on the real server: the first start sets the private database up, fetches, and
// only then uploads; a changed account drops the cache and every token; the scheduler's
// order, conflicts and debounce; set-up failures through the fault proxy; the classification
// of failed batches; the spaced repeats of a failing change fetch; no secret in the log.
#include "SyncTestServer.h"

#include <cloudsync/CloudCache.h>
#include <cloudsync/CloudSyncStartup.h>
#include <app/AppPrompts.h>
#include <app/Reachability.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <cloudsync/iCloudSyncManager.h>
#include <model/QlDataModel.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <MessageCapture.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace cloudsync;
using synctest::FaultProxy;
using synctest::SyncTestServer;
using synctest::waitFor;

namespace {

class FakeOperations final : public SyncOperations
{
public:
    bool available() const override { return true; }
    void syncNotebook(iCloudSyncManager &engine, const QString &topicId, bool, bool,
                      std::function<void(const cloud::CloudError &)> done) override
    {
        if (throwOnUpload.exchange(false))
            throw std::runtime_error("upload broke");
        if (holdUploads) {
            // Answered later, by the test, as a long upload is.
            QMutexLocker lock(&mutex);
            uploads << topicId;
            held.append(std::move(done));
            return;
        }
        {
            QMutexLocker lock(&mutex);
            uploads << topicId;
            suspendAtUpload << engine.suspendCount();
            uploadTimes << clock.elapsed();
        }
        // As a finished upload does: the notebook is cached and clean again.
        QlCloudRecord record;
        record.recordType = QStringLiteral("Topic");
        record.recordName = topicId;
        engine.cache()->setRecord(record, {}, QStringLiteral("h"), {}, {}, topicId);
        engine.cache()->save();
        if (store::Context *db = engine.syncContext()) {
            store::FetchRequest request(QStringLiteral("Topic"));
            request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicId});
            if (auto rows = db->fetch(request); rows && !rows.value().isEmpty()) {
                rows.value().first()->setValueForKey(QStringLiteral("syncdirty"), false);
                db->save();
            }
        }
        done({});
    }
    void fetchPrivateChanges(iCloudSyncManager &engine, int, std::function<void(int)> done) override
    {
        {
            QMutexLocker lock(&mutex);
            fetchTimes << clock.elapsed();
        }
        if (onFetch)
            onFetch(engine);
        done(fetchResult.load());
    }
    void fetchSharedChanges(iCloudSyncManager &, int last, std::function<void(int)> done) override { done(last); }
    void refetchFailedRecords(iCloudSyncManager &, std::function<void(const cloud::CloudError &)> done) override
    {
        done({});
    }
    void syncBookTags(iCloudSyncManager &engine, std::function<void(bool, const cloud::CloudError &)> done) override
    {
        {
            QMutexLocker lock(&mutex);
            statusDuringTags << engine.uploadStatus();
            syncingDuringTags << engine.isSyncing();
        }
        done(false, {});
    }
    QStringList uploadList()
    {
        QMutexLocker lock(&mutex);
        return uploads;
    }
    int fetchCount()
    {
        QMutexLocker lock(&mutex);
        return int(fetchTimes.size());
    }

    QMutex mutex;
    QElapsedTimer clock;
    QStringList uploads;
    QList<quint64> suspendAtUpload;
    QList<qint64> uploadTimes;
    QList<qint64> fetchTimes;
    std::atomic<int> fetchResult{FetchNoData};
    std::function<void(iCloudSyncManager &)> onFetch;   // on the sync thread, as a page is handled
    std::atomic<bool> throwOnUpload{false};
    std::atomic<bool> holdUploads{false};
    QList<std::function<void(const cloud::CloudError &)>> held;
    QStringList statusDuringTags;
    QList<bool> syncingDuringTags;
};

class EngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!synctest::setUpAccount(QStringLiteral("engine"), password, server, user, db, proxy))
            return;
        QlModelTool::registerWithModel(); // records as the model's classes, as in the program
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        defaults->setBoolForKey(true, SyncKeys::UseCloudSync);
        defaults->setStringForKey(proxy->url().toString(), SyncKeys::ServerAddress);
        defaults->setStringForKey(user, SyncKeys::AccountName);
        auto opened = store::Store::open(dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                                         QlDataModel::managedObjectModel());
        ASSERT_TRUE(opened);
        notebooks = opened.value();
        auto context = store::Context::create(notebooks);
        ASSERT_TRUE(context);
        main = std::move(context.value());
        operations = std::make_shared<FakeOperations>();
        operations->clock.start();
        cacheFolder = dir.filePath(QStringLiteral("Private Documents"));
        QDir().mkpath(cacheFolder);
    }
    void TearDown() override
    {
        engine.reset();
    }
    void dirtyNotebook(const QString &id, bool dirty = true)
    {
        store::Record *t = main->insertNewObject(QStringLiteral("Topic"));
        t->setValueForKey(QStringLiteral("topicid"), id);
        t->setValueForKey(QStringLiteral("syncdirty"), dirty);
        t->setValueForKey(QStringLiteral("syncmode"), 0);
        t->setValueForKey(QStringLiteral("localbookmd5"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        store::Record *n = main->insertNewObject(QStringLiteral("BookNote"));
        n->setValueForKey(QStringLiteral("noteid"), id + QStringLiteral("-note"));
        n->setValueForKey(QStringLiteral("topicid"), id);
        ASSERT_TRUE(main->save());
    }
    void start(iCloudSyncManager::Timings timings = {},
               const std::function<void(iCloudSyncManager::Environment &)> &adjust = {})
    {
        iCloudSyncManager::Environment env;
        env.defaults = defaults.get();
        env.notebookStore = notebooks;
        env.cacheFolder = cacheFolder;
        env.password = [this](const QString &) { return std::optional<QString>(password); };
        env.reachable = [] { return true; };
        env.operations = operations;
        env.timings = timings;
        env.requestTimeoutMs = 5000;
        if (adjust)
            adjust(env);
        engine = std::make_unique<iCloudSyncManager>(std::move(env));
    }
    // The launch fetch done and the engine resumed; the resume starts the first pass in the
    // same step of the sync thread, so that step and its uploads are waited for too, and what
    // it handed the main thread (the suspension's notices, the status) is delivered.
    bool launched()
    {
        const bool done = waitFor([&] {
            if (operations->fetchCount() < 1 || engine->suspendCount() != 0)
                return false;
            engine->performBlockAndWait([] {});
            return !engine->inFlight();
        }, 20000);
        QCoreApplication::sendPostedEvents();
        return done;
    }
    // The long polls on a database's change list the proxy has been sent so far.
    int longPolls(const QString &database) const
    {
        return pollsIn(proxy->seen, database);
    }
    // Those the server holds now: it has taken them and waits for a change.
    int heldPolls(const QString &database) const
    {
        return pollsIn(proxy->answering, database);
    }
    static int pollsIn(const QList<QByteArray> &requests, const QString &database)
    {
        const QByteArray poll = '/' + database.toUtf8() + "/_changes?feed=longpoll";
        return int(std::count_if(requests.cbegin(), requests.cend(),
                                 [&](const QByteArray &line) { return line.contains(poll); }));
    }
    bool adminHas(const QString &path)
    {
        return server->admin("GET", db + QLatin1Char('/') + path) == 200;
    }

    QTemporaryDir dir;
    SyncTestServer *server = nullptr;
    std::unique_ptr<FaultProxy> proxy;
    QString user;
    QString db;
    const QString password = QStringLiteral("eng1ne-Secret");
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<store::Store> notebooks;
    std::unique_ptr<store::Context> main;
    std::shared_ptr<FakeOperations> operations;
    QString cacheFolder;
    std::unique_ptr<iCloudSyncManager> engine;
};

TEST_F(EngineTest, FirstStartSetsUpFetchesThenUploads)
{
    QStringList logged;
    {
        MessageCapture log(MessageCapture::Options().withRules(QStringLiteral("cloudsync*=true")));
        dirtyNotebook(QStringLiteral("t1"));
        start();
        ASSERT_TRUE(waitFor([&] { return !operations->uploadList().isEmpty(); }, 20000));
        logged = log.take();
    }

    EXPECT_EQ(operations->uploadList(), QStringList{QStringLiteral("t1")});
    EXPECT_EQ(operations->suspendAtUpload.value(0), 0u); // uploads only once set up and fetched
    EXPECT_EQ(operations->fetchCount(), 1);
    for (const QString &key : {SyncKeys::ZoneCreated, SyncKeys::ZoneSubscriptionCreated,
                               SyncKeys::ShareSubscriptionCreated})
        EXPECT_TRUE(defaults->boolForKey(key)) << key.toStdString();
    EXPECT_EQ(defaults->stringForKey(SyncKeys::CurrentUser), proxy->url().toString() + QLatin1Char('|') + user);
    EXPECT_TRUE(adminHas(QStringLiteral("_design/corvanelle")));
    EXPECT_TRUE(adminHas(QStringLiteral("_local/corvanelle-zone")));
    EXPECT_FALSE(defaults->stringForKey(SyncKeys::ZoneIdentity).isEmpty());
    for (const QString &line : std::as_const(logged)) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("AuthSession"))) << line.toStdString();
    }
}

TEST_F(EngineTest, AChangedAccountDropsTheCacheAndEveryToken)
{
    defaults->setStringForKey(QStringLiteral("https://elsewhere.example/|bob"), SyncKeys::CurrentUser);
    for (const QString &key : {SyncKeys::ZoneCreated, SyncKeys::ZoneSubscriptionCreated,
                               SyncKeys::ShareSubscriptionCreated})
        defaults->setBoolForKey(true, key);
    const QStringList tokens{SyncKeys::PrevToken, SyncKeys::PrevSharedToken,
                             SyncKeys::PrevSharedToken + QStringLiteral("_zoneA:alice"), SyncKeys::ChangedShareZones,
                             SyncKeys::FailedFetches, SyncKeys::FailedFetchesShare, SyncKeys::ModifyOpId};
    for (const QString &key : tokens)
        defaults->setStringForKey(QStringLiteral("old"), key);
    {
        auto cache = CloudCache::open(cacheFolder, defaults.get()).cache;
        ASSERT_TRUE(cache);
        QlCloudRecord r;
        r.recordType = QStringLiteral("Topic");
        r.recordName = QStringLiteral("bobs");
        cache->setRecord(r, {}, QStringLiteral("h"), {}, {}, r.recordName);
        ASSERT_TRUE(cache->save());
    }
    start();
    ASSERT_TRUE(waitFor([&] { return operations->fetchCount() > 0 && engine->suspendCount() == 0; }, 20000));
    for (const QString &key : tokens)
        EXPECT_FALSE(defaults->objectForKey(key).isValid()) << key.toStdString();
    EXPECT_EQ(defaults->stringForKey(SyncKeys::CurrentUser), proxy->url().toString() + QLatin1Char('|') + user);
    bool cached = true;
    engine->performBlockAndWait([&] { cached = engine->cache()->recordForKey(QStringLiteral("bobs")).has_value(); });
    EXPECT_FALSE(cached);
    // The set-up ran again for the new account.
    EXPECT_TRUE(defaults->boolForKey(SyncKeys::ZoneCreated));
    EXPECT_TRUE(adminHas(QStringLiteral("_local/corvanelle-zone")));
}

TEST_F(EngineTest, ADamagedCacheRebuiltAtItsThirdStartDropsTheTokensToo)
{
    {
        QFile file(QDir(cacheFolder).filePath(CloudCache::FileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'z'));
    }
    defaults->setIntegerForKey(2, CloudCache::CrashCountKey);
    const QStringList tokens{SyncKeys::PrevToken, SyncKeys::PrevSharedToken + QStringLiteral("_zoneA:alice"),
                             SyncKeys::ChangedShareZones, SyncKeys::FailedFetches, SyncKeys::FailedFetchesShare};
    for (const QString &key : tokens)
        defaults->setStringForKey(QStringLiteral("old"), key);
    start();
    ASSERT_TRUE(waitFor([&] { return operations->fetchCount() > 0 && engine->suspendCount() == 0; }, 20000));
    EXPECT_TRUE(engine->cacheUsable());
    for (const QString &key : tokens)
        EXPECT_FALSE(defaults->objectForKey(key).isValid()) << key.toStdString();
    EXPECT_FALSE(engine->errorList().isEmpty()); // the user is told the cache was set aside
}

TEST_F(EngineTest, SchedulerOrderConflictsAndDebounce)
{
    dirtyNotebook(QStringLiteral("failed-before"));
    dirtyNotebook(QStringLiteral("never-failed"));
    dirtyNotebook(QStringLiteral("conflicted"));
    dirtyNotebook(QStringLiteral("clean"), false);
    {
        auto cache = CloudCache::open(cacheFolder, defaults.get()).cache;
        QlCloudRecord r;
        r.recordType = QStringLiteral("Topic");
        r.recordName = QStringLiteral("clean");
        cache->setRecord(r, {}, QStringLiteral("h"), {}, {}, r.recordName);
        ASSERT_TRUE(cache->save());
    }
    defaults->setObjectForKey(QStringList{QStringLiteral("conflicted")}, SyncKeys::ConflictedTopics);
    iCloudSyncManager::Timings timings;
    timings.syncDelayMs = 400;
    start(timings);
    engine->setLastErrorTopic(QStringLiteral("failed-before"), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(waitFor([&] { return operations->uploadList().size() >= 2; }, 20000));
    waitFor([] { return false; }, 300); // the wait is the check: no other upload follows
    EXPECT_EQ(operations->uploadList(), (QStringList{QStringLiteral("never-failed"), QStringLiteral("failed-before")}));

    // Ten saves a little apart after a notebook was marked dirty: one upload, after the last.
    dirtyNotebook(QStringLiteral("edited"));
    engine->topicSetDirty(QStringLiteral("edited"));
    qint64 lastSave = 0;
    for (int i = 0; i < 10; ++i) {
        engine->saveNotify();
        lastSave = operations->clock.elapsed();
        waitFor([] { return false; }, 60);
    }
    ASSERT_TRUE(waitFor([&] { return operations->uploadList().size() >= 3; }, 20000));
    waitFor([] { return false; }, 600); // the wait is the check: no other upload follows
    EXPECT_EQ(operations->uploadList().mid(2), QStringList{QStringLiteral("edited")});
    EXPECT_GE(operations->uploadTimes.value(2) - lastSave, 350);
    // Saves with nothing marked dirty schedule nothing.
    engine->saveNotify();
    waitFor([] { return false; }, 700); // the wait is the check: past the sync delay
    EXPECT_EQ(operations->uploadList().size(), 3);
}

TEST_F(EngineTest, SetUpFailuresThroughTheProxy)
{
    int warnings = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, iCloudSyncManager::SignWarn, nullptr,
                                                     [&](const Notification &) { ++warnings; });
    proxy->setFault(FaultProxy::Fault::Status, 401);
    start();
    ASSERT_TRUE(waitFor([&] { return warnings > 0; }, 20000));
    EXPECT_FALSE(defaults->boolForKey(SyncKeys::ZoneCreated));
    EXPECT_TRUE(engine->isSuspended());
    EXPECT_FALSE(defaults->objectForKey(SyncKeys::CurrentUser).isValid());

    // The server fails; then it answers again and a return to the foreground finishes the set-up.
    proxy->setFault(FaultProxy::Fault::Status, 503);
    const qsizetype asked = proxy->seen.size();
    engine->applicationWillEnterForeground();
    // The set-up's request has met the fault, and the sync thread has done with its answer.
    ASSERT_TRUE(waitFor([&] {
        if (proxy->seen.size() <= asked)
            return false;
        engine->performBlockAndWait([] {});
        return !engine->inFlight();
    }, 20000));
    EXPECT_FALSE(defaults->boolForKey(SyncKeys::ZoneCreated));
    proxy->clearFault();
    engine->applicationWillEnterForeground();
    ASSERT_TRUE(waitFor([&] { return engine->suspendCount() == 0; }, 20000));
    EXPECT_TRUE(defaults->boolForKey(SyncKeys::ZoneCreated));
    EXPECT_EQ(operations->fetchCount(), 1);
}

TEST_F(EngineTest, AMissingPrivateDatabaseIsAClearError)
{
    defaults->setStringForKey(QStringLiteral("userdb-never-made"), SyncKeys::PrivateDatabase);
    start();
    ASSERT_TRUE(waitFor([&] {
        for (const auto &entry : engine->errorList()) {
            if (entry.error.code == cloud::UserDeletedZone)
                return true;
        }
        return false;
    }, 20000));
    EXPECT_TRUE(defaults->boolForKey(SyncKeys::FatalError));
    EXPECT_TRUE(engine->isSuspended());
    EXPECT_EQ(server->admin("GET", QStringLiteral("userdb-never-made")), 404);
}

TEST_F(EngineTest, FailedBatchesShrinkAndGrowBack)
{
    iCloudSyncManager::Timings timings;
    timings.sizeLimitHoldSeconds = 0;
    start(timings);
    auto fail = [&](int code, const QList<cloud::ItemResult> &items = {}) {
        engine->performBlockAndWait([&] {
            engine->handleUploadBatchError(cloud::CloudError::make(code, {}, {}), items,
                                           {QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("gone")}, 0,
                                           QStringLiteral("t1"));
        });
    };
    fail(cloud::LimitExceeded);
    EXPECT_EQ(engine->batchCount(), 50);
    fail(cloud::LimitExceeded);
    EXPECT_EQ(engine->batchCount(), 25);
    for (int i = 0; i < 6; ++i)
        fail(cloud::InvalidArguments);
    EXPECT_EQ(engine->batchCount(), 1); // at 1 a refused batch is no size signal
    fail(cloud::InvalidArguments);
    EXPECT_EQ(engine->batchCount(), 1);

    cloud::ItemResult big;
    big.id = QStringLiteral("b");
    big.code = cloud::LimitExceeded;
    cloud::ItemResult unknown;
    unknown.id = QStringLiteral("gone");
    unknown.code = cloud::UnknownItem;
    cloud::ItemResult fine;
    fine.id = QStringLiteral("a");
    fail(cloud::PartialFailure, {fine, big, unknown});
    EXPECT_EQ(engine->sizeLimitSet(), QSet<QString>{QStringLiteral("b")});
    EXPECT_EQ(engine->missedRecordIDs(), (QStringList{QStringLiteral("b"), QStringLiteral("gone")}));
    EXPECT_TRUE(engine->needsFetchRecordChanges());

    engine->batchSucceeded({QStringLiteral("a")});
    EXPECT_EQ(engine->batchCount(), 1); // a refused record is still waiting
    waitFor([] { return false; }, 20);
    engine->batchSucceeded({QStringLiteral("b")});
    EXPECT_EQ(engine->batchCount(), 100);
}

TEST_F(EngineTest, AFailingChangeFetchRepeatsSpacedOut)
{
    iCloudSyncManager::Timings timings;
    timings.fetchRetryFirstMs = 60;
    timings.fetchRetryMaxMs = 240;
    start(timings);
    ASSERT_TRUE(waitFor([&] { return operations->fetchCount() == 1 && engine->suspendCount() == 0; }, 20000));
    operations->fetchResult = FetchFailed;
    const int before = operations->fetchCount();
    engine->_fetchRecordChanges();
    ASSERT_TRUE(waitFor([&] { return operations->fetchCount() >= before + 5; }, 10000));
    QList<qint64> times;
    {
        QMutexLocker lock(&operations->mutex);
        times = operations->fetchTimes.mid(before);
    }
    const int expected[] = {60, 120, 240, 240};
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(times[i + 1] - times[i], expected[i] * 8 / 10) << i;
    operations->fetchResult = FetchNoData;
    ASSERT_TRUE(waitFor([&] { return !engine->needsFetchRecordChanges(); }, 20000));
}

TEST_F(EngineTest, AFetchedChangeIsMergedOnlyOnceTheOpenUndoGroupCloses)
{
    // The fetch writes a notebook on the sync thread, as a merged page does.
    operations->onFetch = [](iCloudSyncManager &e) {
        store::Record *t = e.syncContext()->insertNewObject(QStringLiteral("Topic"));
        t->setValueForKey(QStringLiteral("topicid"), QStringLiteral("fetched"));
        ASSERT_TRUE(e.syncContext()->save());
    };
    QElapsedTimer clock;
    clock.start();
    QList<qint64> merges;
    iCloudSyncManager::Timings timings;
    timings.mergeRetryMs = 50;
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    undo->beginUndoGroup(QStringLiteral("Typing"));
    start(timings, [&](iCloudSyncManager::Environment &env) {
        env.canMergeNow = canMergeIntoMainNow;
        env.mergeIntoMain = [&](const store::SaveNotification &) { merges << clock.elapsed(); };
    });
    ASSERT_TRUE(waitFor([&] { return operations->fetchCount() >= 1; }, 20000));
    waitFor([] { return false; }, 500); // the wait is the check
    EXPECT_TRUE(merges.isEmpty()); // still inside the user's edit
    const qint64 closed = clock.elapsed();
    undo->endUndoGroup(false);
    ASSERT_TRUE(waitFor([&] { return !merges.isEmpty(); }, 20000));
    EXPECT_GE(merges.first(), closed);
    EXPECT_EQ(merges.size(), 1);
}

TEST_F(EngineTest, WatchersFollowThePrivateAndEveryShareDatabaseFromEveryStart)
{
    start();
    ASSERT_TRUE(launched());
    engine.reset();
    // A notebook shared with the account since: its database is listed in the private one.
    const QString share = QStringLiteral("share-") + SyncTestServer::uniqueName(QStringLiteral("w"));
    ASSERT_EQ(server->admin("PUT", share) / 100, 2);
    ASSERT_EQ(server->admin("PUT", share + QStringLiteral("/_security"),
                            QStringLiteral(R"({"members":{"names":["%1"],"roles":[]}})").arg(user).toUtf8()) / 100, 2);
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/accepted-w"),
                            QStringLiteral(R"({"recordType":"AcceptedShare","fields":{"database":"%1","topicid":"tw","owner":"other"}})")
                                .arg(share).toUtf8()) / 100, 2);

    const int polledBefore = longPolls(db);
    start(); // set up already: no set-up step starts a watcher this time
    QStringList seen;
    QObject::connect(engine.get(), &iCloudSyncManager::remoteChange, engine.get(), [&](const QString &d) { seen << d; });
    auto watched = [&] {
        QStringList list;
        engine->performBlockAndWait([&] { list = engine->watchedDatabases(); });
        return list;
    };
    ASSERT_TRUE(waitFor([&] { return watched().contains(db) && watched().contains(share); }, 20000)) << watched().join(' ').toStdString();
    // A watcher started this time polls from the change list's end as the server takes the
    // poll: the changes are made once the server holds this start's polls.
    ASSERT_TRUE(waitFor([&] {
        return longPolls(db) > polledBefore && heldPolls(db) > 0 && heldPolls(share) > 0;
    }, 20000));
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/from-elsewhere"), R"({"recordType":"Topic"})") / 100, 2);
    ASSERT_EQ(server->admin("PUT", share + QStringLiteral("/shared-note"), R"({"recordType":"BookNote"})") / 100, 2);
    EXPECT_TRUE(waitFor([&] { return seen.contains(db) && seen.contains(share); }, 10000)) << seen.join(' ').toStdString();
}

// With nothing changing, a server that holds each long poll past its wait has it ended by the
// watcher's own wait, poll after poll: an idle watcher's way of ending a poll, not a failure. It
// is neither logged nor reported, the status stays synced, and the next change still arrives.
TEST_F(EngineTest, AnIdleWatchersPollsEndedByTheirOwnWaitAreNoFailure)
{
    iCloudSyncManager::Timings timings;
    timings.watcherWaitMs = 300;
    start(timings);
    ASSERT_TRUE(launched());
    QStringList seen;
    QObject::connect(engine.get(), &iCloudSyncManager::remoteChange, engine.get(), [&](const QString &d) { seen << d; });
    ASSERT_TRUE(waitFor([&] { return heldPolls(db) > 0; }, 20000));
    {
        MessageCapture log(MessageCapture::Options().withRules(QStringLiteral("cloudsync*=true"))
                               .matching(QStringLiteral("failed|error|timed out|no answer")));
        proxy->setFault(FaultProxy::Fault::Silent, 0, -1, "feed=longpoll");
        const int before = longPolls(db);
        ASSERT_TRUE(waitFor([&] { return longPolls(db) >= before + 3; }, 30000)) << "the watcher keeps polling";
        proxy->clearFault();
        EXPECT_EQ(log.messages(), QStringList());
    }
    EXPECT_TRUE(engine->errorList().isEmpty());
    EXPECT_EQ(engine->syncStatus(), QStringLiteral("Database synced"));
    ASSERT_TRUE(waitFor([&] { return heldPolls(db) > 0; }, 20000));
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/after-the-quiet"), R"({"recordType":"Topic"})") / 100, 2);
    EXPECT_TRUE(waitFor([&] { return seen.contains(db); }, 10000));
}

// While the server does not serve the watcher's polls, the watcher asks again after pauses that
// double up to the most, as failed work does, not every couple of seconds for as long as the
// server stays away; once other work finds the server answering, the watcher polls again at
// once instead of sleeping out its pause, and the next change arrives.
TEST_F(EngineTest, AFailingWatcherBacksOffAndResumesOnceTheServerAnswers)
{
    iCloudSyncManager::Timings timings;
    timings.recoveryFirstMs = 200;
    timings.recoveryMaxMs = 3200;
    start(timings);
    ASSERT_TRUE(launched());
    QStringList seen;
    QObject::connect(engine.get(), &iCloudSyncManager::remoteChange, engine.get(), [&](const QString &d) { seen << d; });
    ASSERT_TRUE(waitFor([&] { return heldPolls(db) > 0; }, 20000));

    proxy->setFault(FaultProxy::Fault::Status, 503, -1, "feed=longpoll");
    // A change ends the poll the server holds; every poll after it is refused.
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/ends-the-held-poll"), R"({"recordType":"Topic"})") / 100, 2);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> at; // when each refused poll reached the server
    const int before = longPolls(db);
    const int kPolls = 7;
    ASSERT_TRUE(waitFor([&] {
        while (longPolls(db) > before + at.size())
            at << clock.elapsed();
        return at.size() >= kPolls;
    }, 40000)) << at.size() << " polls";
    // Pauses of 200, 400, 800, 1600 and 3200 ms, then 3200 again: a timer ends at most a few
    // percent early, so each gap is nearly its pause at least; the first comes soon and the
    // last stops doubling.
    const int pauses[] = {200, 400, 800, 1600, 3200, 3200};
    for (int i = 0; i + 1 < kPolls; ++i)
        EXPECT_GE(at[i + 1] - at[i], pauses[i] * 9 / 10) << "pause " << i;
    EXPECT_LT(at[1] - at[0], 1600) << "the first pause is the shortest";
    EXPECT_LT(at[6] - at[5], 6400) << "the pause stops growing at the most";

    // The server serves again; a fetch that succeeds wakes the watcher in its 3.2 s pause.
    proxy->clearFault();
    const qint64 failedAt = at.last();
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() - failedAt >= 300; }, 2000));
    const int pausing = longPolls(db);
    clock.restart();
    engine->_fetchRecordChanges();
    ASSERT_TRUE(waitFor([&] { return heldPolls(db) > 0 && longPolls(db) > pausing; }, 10000));
    EXPECT_LT(clock.elapsed(), 2000) << "the watcher slept out its pause";
    seen.clear();
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/after-the-outage"), R"({"recordType":"Topic"})") / 100, 2);
    EXPECT_TRUE(waitFor([&] { return seen.contains(db); }, 10000));
}

// Changes that come in a burst (another device's upload batches, or this one's own) are told at
// once and then, after the watcher's pause, all the rest together; none is missed.
TEST_F(EngineTest, ABurstOfChangesIsToldOnceMoreAfterThePause)
{
    iCloudSyncManager::Timings timings;
    timings.watcherSettleMs = 2000;
    start(timings);
    ASSERT_TRUE(launched());
    QStringList seen;
    QObject::connect(engine.get(), &iCloudSyncManager::remoteChange, engine.get(), [&](const QString &d) { seen << d; });
    ASSERT_TRUE(waitFor([&] {
        QStringList list;
        engine->performBlockAndWait([&] { list = engine->watchedDatabases(); });
        return list.contains(db);
    }, 20000));
    // The first change comes while the server holds the watcher's poll.
    ASSERT_TRUE(waitFor([&] { return heldPolls(db) > 0; }, 20000));
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/burst-0"), R"({"recordType":"Topic"})") / 100, 2);
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 10000));
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/burst-%1").arg(i), R"({"recordType":"Topic"})") / 100, 2);
        waitFor([] { return false; }, 100);
    }
    EXPECT_EQ(seen.size(), 1) << "the rest of the burst waits for the pause";
    ASSERT_TRUE(waitFor([&] { return seen.size() >= 2; }, 10000)) << "and is then told";
    waitFor([] { return false; }, 500); // the wait is the check: no third notice
    EXPECT_EQ(seen.size(), 2) << "once, for the four changes together";
}

TEST_F(EngineTest, APrivateDatabaseMadeAgainOrGoneIsToldApart)
{
    iCloudSyncManager::Timings timings;
    timings.fetchRetryFirstMs = 200;
    timings.fetchRetryMaxMs = 200;
    start(timings);
    ASSERT_TRUE(launched());
    auto reported = [&](int code) {
        for (const auto &entry : engine->errorList())
            if (entry.error.code == code)
                return true;
        return false;
    };
    const QString identity = defaults->stringForKey(SyncKeys::ZoneIdentity);
    ASSERT_FALSE(identity.isEmpty());
    defaults->setStringForKey(QStringLiteral("12-old"), SyncKeys::PrevToken);

    // Made again (an administrator's restore, here under the name the settings now give): the
    // old sequence must not be trusted.
    const QString again = db + QStringLiteral("-again");
    ASSERT_EQ(server->admin("PUT", again) / 100, 2);
    ASSERT_EQ(server->admin("PUT", again + QStringLiteral("/_security"),
                            QStringLiteral(R"({"members":{"names":["%1"],"roles":[]}})").arg(user).toUtf8()) / 100, 2);
    ASSERT_EQ(server->admin("PUT", again + QStringLiteral("/_local/corvanelle-zone"), R"({"identity":"restored"})") / 100, 2);
    defaults->setStringForKey(again, SyncKeys::PrivateDatabase);
    const int before = operations->fetchCount();
    engine->_fetchRecordChanges();
    ASSERT_TRUE(waitFor([&] { return reported(cloud::ChangeTokenExpired); }, 10000));
    EXPECT_FALSE(defaults->objectForKey(SyncKeys::PrevToken).isValid());
    EXPECT_EQ(defaults->stringForKey(SyncKeys::ZoneIdentity), QStringLiteral("restored"));
    // The repeat reads the new database from its start.
    ASSERT_TRUE(waitFor([&] { return operations->fetchCount() > before; }, 10000));
    EXPECT_FALSE(reported(cloud::UserDeletedZone));

    // Gone (the server keeps no such database): the deleted zone, which marks the account for a
    // reset at the next start.
    defaults->setStringForKey(db + QStringLiteral("-gone"), SyncKeys::PrivateDatabase);
    engine->_fetchRecordChanges();
    ASSERT_TRUE(waitFor([&] { return reported(cloud::UserDeletedZone); }, 10000)) << [&] {
        std::string all;
        for (const auto &entry : engine->errorList())
            all += entry.error.description().toStdString() + "\n";
        return all;
    }();
    EXPECT_TRUE(defaults->boolForKey(SyncKeys::FatalError));
    EXPECT_FALSE(reported(cloud::UnknownItem));
}

TEST_F(EngineTest, HiddenAndShownAgainWithAFetchFailedOfflineThatRestartsWhenTheNetworkReturns)
{
    std::atomic<bool> up{true};
    int driveChecks = 0;
    Reachability notifier;
    start({}, [&](iCloudSyncManager::Environment &env) {
        env.reachable = [&] { return up.load(); };
        env.driveForeground = [&] { ++driveChecks; };
    });
    ASSERT_TRUE(launched());
    followReachability(*engine, notifier);
    const int before = operations->fetchCount();

    up = false;
    notifier.reachabilityChanged(false);
    operations->fetchResult = FetchFailed;
    engine->applicationHiddenChanged(true);
    engine->applicationHiddenChanged(true); // still hidden: no second suspension
    EXPECT_EQ(engine->suspendCount(), 1u);
    EXPECT_TRUE(engine->needsFetchRecordChanges());
    EXPECT_EQ(driveChecks, 0);
    engine->applicationHiddenChanged(false);
    EXPECT_EQ(driveChecks, 1);
    ASSERT_TRUE(waitFor([&] { return operations->fetchCount() == before + 1; }, 10000));
    waitFor([] { return false; }, 600); // the wait is the check
    EXPECT_EQ(operations->fetchCount(), before + 1); // offline: not repeated
    EXPECT_EQ(engine->suspendCount(), 1u);

    operations->fetchResult = FetchNoData;
    up = true;
    notifier.reachabilityChanged(true);
    ASSERT_TRUE(waitFor([&] { return !engine->needsFetchRecordChanges() && engine->suspendCount() == 0; }, 10000));
    EXPECT_EQ(operations->fetchCount(), before + 2);
}

TEST_F(EngineTest, ARefusedOrMissingPasswordShowsTheAccountWarning)
{
    const QString title = QStringLiteral("You're not signed into iCloud.");
    struct Case
    {
        const char *name;
        std::optional<QString> password;
    };
    for (const Case &c : {Case{"wrong", QStringLiteral("not-the-password")}, Case{"none", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // Set up at an earlier start: no set-up step is left to notice the refusal.
        for (const QString &key : {SyncKeys::ZoneCreated, SyncKeys::ZoneSubscriptionCreated,
                                   SyncKeys::ShareSubscriptionCreated})
            defaults->setBoolForKey(true, key);
        defaults->setStringForKey(proxy->url().toString() + QLatin1Char('|') + user, SyncKeys::CurrentUser);
        QStringList alerts;
        start({}, [&](iCloudSyncManager::Environment &env) {
            env.password = [c](const QString &) { return c.password; };
            env.alert = [&](const AlertRequest &r) {
                alerts << r.title;
                return 0;
            };
        });
        ASSERT_TRUE(waitFor([&] { return alerts.contains(title); }, 20000));
        EXPECT_TRUE(engine->isSuspended());
        EXPECT_FALSE(defaults->objectForKey(SyncKeys::CurrentUser).isValid());
        EXPECT_EQ(operations->uploadList().size(), 0);

        // A batch refused later (a password changed meanwhile) warns as well and waits.
        engine->performBlockAndWait([&] {
            engine->handleUploadBatchError(cloud::CloudError::make(cloud::NotAuthenticated, {}, {}, 401), {},
                                           {QStringLiteral("a")}, {}, 0, QStringLiteral("t1"));
        });
        ASSERT_TRUE(waitFor([&] { return alerts.count(title) == 2; }, 20000));
        EXPECT_TRUE(engine->needsResume());

        // Sync switched off: nothing is shown.
        defaults->setBoolForKey(false, SyncKeys::UseCloudSync);
        engine->warnAboutAccount();
        waitFor([] { return false; }, 100); // the wait is the check: no alert comes
        EXPECT_EQ(alerts.count(title), 2);
        defaults->setBoolForKey(true, SyncKeys::UseCloudSync);
        engine.reset();
    }
}

TEST_F(EngineTest, ARefusedCertificateIsToldOnceWithTheServersName)
{
    QTemporaryDir certs;
    synctest::UntrustedServer tls;
    if (!tls.listen(certs.path()))
        GTEST_SKIP() << "openssl made no certificate";
    defaults->setStringForKey(QStringLiteral("https://127.0.0.1:%1/").arg(tls.port()), SyncKeys::ServerAddress);
    const QString title = QStringLiteral("The sync server's certificate was refused");
    QList<AlertRequest> alerts;
    start({}, [&](iCloudSyncManager::Environment &env) {
        env.alert = [&](const AlertRequest &r) {
            alerts << r;
            return 0;
        };
    });
    const auto refusals = [&] {
        return std::count_if(alerts.cbegin(), alerts.cend(), [&](const AlertRequest &r) { return r.title == title; });
    };
    ASSERT_TRUE(waitFor([&] { return refusals() > 0; }, 20000));
    const auto told = std::find_if(alerts.cbegin(), alerts.cend(), [&](const AlertRequest &r) { return r.title == title; });
    EXPECT_TRUE(told->message.contains(QStringLiteral("127.0.0.1"))) << told->message.toStdString();
    EXPECT_FALSE(told->informative.isEmpty());
    // Every later request is refused alike: told once.
    engine->continueCloudKitFlow();
    engine->checkSync();
    waitFor([] { return false; }, 1500); // the wait is the check: no second notice
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(operations->uploadList().size(), 0);
}

TEST_F(EngineTest, TheSetUpSignInNoticeWarnsOncePerInstallation)
{
    QStringList alerts;
    start({}, [&](iCloudSyncManager::Environment &env) {
        env.alert = [&](const AlertRequest &r) {
            alerts << r.title;
            return 0;
        };
    });
    observeSignWarning(*engine, defaults.get());
    QObject other;
    NotificationCenter::defaultCenter()->postNotificationName(iCloudSyncManager::SignWarn, &other);
    EXPECT_TRUE(alerts.isEmpty()); // another engine's notice
    NotificationCenter::defaultCenter()->postNotificationName(iCloudSyncManager::SignWarn, engine.get());
    NotificationCenter::defaultCenter()->postNotificationName(iCloudSyncManager::SignWarn, engine.get());
    ASSERT_TRUE(waitFor([&] { return !alerts.isEmpty(); }, 20000));
    waitFor([] { return false; }, 100); // the wait is the check: no second alert
    EXPECT_EQ(alerts, QStringList{QStringLiteral("You're not signed into iCloud.")});
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("quillon_icloud_authenticate_prompt")));
}

TEST_F(EngineTest, TheMetadataSyncShowsItsStatusAndABrokenPassLeavesNothingInFlight)
{
    iCloudSyncManager::Timings timings;
    timings.syncDelayMs = 100;
    start(timings);
    // The launch fetch asks for the metadata sync once set up.
    ASSERT_TRUE(waitFor([&] { return engine->lastBookMetaSyncDate().isValid(); }, 20000));
    {
        QMutexLocker lock(&operations->mutex);
        EXPECT_EQ(operations->statusDuringTags, QStringList{QStringLiteral("Uploading metadata of book library")});
        EXPECT_EQ(operations->syncingDuringTags, QList<bool>{true});
    }
    EXPECT_TRUE(engine->uploadStatus().isEmpty());
    EXPECT_FALSE(engine->isSyncing());

    // An upload that throws ends its pass; the next pass runs.
    dirtyNotebook(QStringLiteral("t-throws"));
    operations->throwOnUpload = true;
    engine->asyncMaybeDispatchNextOperation(false);
    ASSERT_TRUE(waitFor([&] { return !operations->throwOnUpload.load(); }, 20000));
    bool inFlight = true;
    engine->performBlockAndWait([&] { inFlight = engine->inFlight(); });
    EXPECT_FALSE(inFlight);
    EXPECT_TRUE(engine->canSyncTopic(QStringLiteral("t-throws")));
    engine->asyncMaybeDispatchNextOperation(false);
    ASSERT_TRUE(waitFor(
        [&] { return operations->uploadList().contains(QStringLiteral("t-throws")); }, 20000));
}

TEST_F(EngineTest, APartialFailureKeepsItsFirstItemErrorAndAReferenceViolationResendsTheNotebook)
{
    QList<std::pair<QString, QVariantMap>> events;
    QStringList alerts;
    start({}, [&](iCloudSyncManager::Environment &env) {
        env.analytics = [&](const QString &name, const QVariantMap &p) { events.append({name, p}); };
        env.alert = [&](const AlertRequest &r) {
            alerts << r.title;
            return 0;
        };
    });
    ASSERT_TRUE(launched());
    // A note record on the server whose notebook record is gone, and the notebook's cache.
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/t9-orphan"), R"({"recordType":"BookNote"})") / 100, 2);
    engine->performBlockAndWait([&] {
        QlCloudRecord t, n;
        t.recordType = QStringLiteral("Topic");
        t.recordName = QStringLiteral("t9");
        n.recordType = QStringLiteral("BookNote");
        n.recordName = QStringLiteral("t9-kept");
        engine->cache()->setRecord(t, {}, QStringLiteral("h"), {}, {}, t.recordName);
        engine->cache()->setRecord(n, QStringLiteral("t9"), QStringLiteral("h"), {}, {}, n.recordName);
        engine->cache()->save();
    });
    engine->setUploadStatus(QStringLiteral("Uploading notebooks"));
    cloud::ItemResult fine, orphan;
    fine.id = QStringLiteral("t9-kept");
    orphan.id = QStringLiteral("t9-orphan");
    orphan.code = 31;
    orphan.error = QStringLiteral("reference_violation");
    engine->performBlockAndWait([&] {
        engine->handleUploadBatchError(cloud::CloudError::make(cloud::PartialFailure, {}, {}), {fine, orphan},
                                       {QStringLiteral("t9-kept"), QStringLiteral("t9-orphan")}, {}, 0, QStringLiteral("t9"));
    });
    EXPECT_TRUE(engine->uploadStatus().isEmpty());
    ASSERT_TRUE(engine->lastOperationError().has_value());
    EXPECT_EQ(engine->lastOperationError()->code, 31);
    bool cachedTopic = true, cachedNote = true;
    engine->performBlockAndWait([&] {
        cachedTopic = engine->cache()->recordForKey(QStringLiteral("t9")).has_value();
        cachedNote = engine->cache()->recordForKey(QStringLiteral("t9-kept")).has_value();
    });
    EXPECT_FALSE(cachedTopic);
    EXPECT_FALSE(cachedNote);
    EXPECT_TRUE(waitFor([&] { return server->admin("GET", db + QStringLiteral("/t9-orphan")) == 404; }, 10000));
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }, 20000));
    EXPECT_EQ(events.first().first, QStringLiteral("iCloudSyncError"));
    EXPECT_EQ(events.first().second.value(QStringLiteral("func")).toString(), QStringLiteral("modifyRecords"));

    // An exception inside sync work: two usage events and the alert; the sync thread goes on.
    events.clear();
    engine->performBlock([] { throw std::runtime_error("broken record"); });
    ASSERT_TRUE(waitFor([&] { return !alerts.isEmpty(); }, 20000));
    EXPECT_EQ(alerts.first(), QStringLiteral("Exception in iCloud syncing, please send screenshots to developers"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].first, QStringLiteral("iCloudSyncException"));
    EXPECT_EQ(events[0].second.value(QStringLiteral("exception")).toString(), QStringLiteral("broken record"));
    EXPECT_TRUE(events[1].second.contains(QStringLiteral("stack")));
    bool ran = false;
    engine->performBlockAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(EngineTest, TheSuspensionCounterLogsEachStepAndRunsTheSchedulerAtZero)
{
    start();
    ASSERT_TRUE(launched());
    dirtyNotebook(QStringLiteral("t-after"));
    QStringList logged;
    bool uploaded = false;
    {
        MessageCapture log(MessageCapture::Options().withRules(QStringLiteral("cloudsync*=true")));
        for (int i = 0; i < 3; ++i)
            engine->suspend();
        EXPECT_EQ(engine->resume(), 2u);
        EXPECT_EQ(engine->resume(), 1u);
        waitFor([] { return false; }, 200); // the wait is the check: nothing resumes
        EXPECT_TRUE(engine->isSuspended());
        EXPECT_TRUE(operations->uploadList().isEmpty());
        EXPECT_EQ(engine->resume(), 0u);
        uploaded = waitFor([&] { return operations->uploadList().contains(QStringLiteral("t-after")); }, 5000);
        // At zero: logged, and nothing changes.
        EXPECT_EQ(engine->resume(), 0u);
        EXPECT_EQ(engine->suspendCount(), 0u);
        logged = log.take();
    }
    EXPECT_TRUE(uploaded);
    QStringList steps;
    for (const QString &line : std::as_const(logged))
        if (line.startsWith(QLatin1String("=>")) || line.startsWith(QLatin1String("Attempting")))
            steps << line;
    EXPECT_EQ(steps, (QStringList{QStringLiteral("=> SUSPENDED : incremented suspendCount == 1"),
                                  QStringLiteral("=> SUSPENDED : incremented suspendCount == 2"),
                                  QStringLiteral("=> SUSPENDED : incremented suspendCount == 3"),
                                  QStringLiteral("=> SUSPENDED : decremented suspendCount == 2"),
                                  QStringLiteral("=> SUSPENDED : decremented suspendCount == 1"),
                                  QStringLiteral("=> RESUMED"),
                                  QStringLiteral("Attempting to resume with suspendCount already at zero.")}));
}

TEST_F(EngineTest, GoingToTheBackgroundBeforeTheLaunchFetchAddsNoSuspension)
{
    operations->fetchResult = FetchFailed; // the launch fetch stays due
    start();
    // The launch fetch has failed and the sync thread has done with it.
    ASSERT_TRUE(waitFor([&] {
        if (operations->fetchCount() < 1)
            return false;
        engine->performBlockAndWait([] {});
        return !engine->inFlight();
    }, 20000));
    const quint64 before = engine->suspendCount();
    EXPECT_GE(before, 1u);
    engine->applicationHiddenChanged(true);
    EXPECT_EQ(engine->suspendCount(), before);
    EXPECT_FALSE(engine->needsResume());
    EXPECT_FALSE(engine->needsFetchRecordChanges());
}

TEST_F(EngineTest, ANetworkErrorResumesAtOnceWhenReachableElseWhenTheNetworkReturns)
{
    std::atomic<bool> up{true};
    Reachability notifier;
    start({}, [&](iCloudSyncManager::Environment &env) { env.reachable = [&] { return up.load(); }; });
    ASSERT_TRUE(launched());
    followReachability(*engine, notifier);
    auto fail = [&](int code) {
        engine->performBlockAndWait([&] {
            engine->handleUploadBatchError(cloud::CloudError::make(code, {}, {}), {}, {QStringLiteral("a")}, {}, 0,
                                           QStringLiteral("t1"));
        });
    };
    for (int code : {int(cloud::NetworkUnavailable), int(cloud::NetworkFailure)}) {
        SCOPED_TRACE(code);
        fail(code);
        EXPECT_EQ(engine->suspendCount(), 0u);
        EXPECT_FALSE(engine->needsResume());
    }
    up = false;
    notifier.reachabilityChanged(false);
    fail(cloud::NetworkFailure);
    waitFor([] { return false; }, 300); // the wait is the check: nothing resumes offline
    EXPECT_EQ(engine->suspendCount(), 1u);
    EXPECT_TRUE(engine->needsResume());
    up = true;
    notifier.reachabilityChanged(true);
    ASSERT_TRUE(waitFor([&] { return engine->suspendCount() == 0; }, 20000));
    EXPECT_FALSE(engine->needsResume());
}

TEST_F(EngineTest, BackInTheForegroundDuringAnUploadTheFlowIsTriedEachSecondUntilItEnds)
{
    iCloudSyncManager::Timings timings;
    timings.flowRetryMs = 150;
    start(timings);
    ASSERT_TRUE(launched());
    operations->holdUploads = true;
    dirtyNotebook(QStringLiteral("t-long"));
    engine->asyncMaybeDispatchNextOperation(false);
    ASSERT_TRUE(waitFor([&] { return engine->inFlight(); }, 20000));
    engine->applicationHiddenChanged(true);
    EXPECT_TRUE(engine->needsFetchRecordChanges());
    const int before = operations->fetchCount();
    engine->applicationHiddenChanged(false);
    waitFor([] { return false; }, 700); // several tries, none runs the flow
    EXPECT_EQ(operations->fetchCount(), before);
    EXPECT_EQ(engine->suspendCount(), 1u);
    std::function<void(const cloud::CloudError &)> finish;
    {
        QMutexLocker lock(&operations->mutex);
        ASSERT_EQ(operations->held.size(), 1);
        finish = operations->held.takeFirst();
    }
    operations->holdUploads = false;
    engine->performBlock([finish] { finish({}); });
    // The next try after the upload runs the flow: the due fetch, then the resume.
    ASSERT_TRUE(waitFor(
        [&] { return operations->fetchCount() > before && engine->suspendCount() == 0; }, 20000));
    EXPECT_FALSE(engine->needsFetchRecordChanges());
}

// The study board takes the accepted notebook's context (deck: 2, with a map: 1, else 0)
// before the notebook opens there, once, after the next fetch.
TEST_F(EngineTest, AnAcceptedNotebookOpensInItsContextOnceTheNextFetchHasEnded)
{
    QStringList steps; // "context N" and "open <topicid> <bookmd5>", in the order they came
    start({}, [&](iCloudSyncManager::Environment &env) {
        env.setStudyContextIndex = [&steps](int index) { steps << QStringLiteral("context %1").arg(index); };
    });
    ASSERT_TRUE(launched());
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ChangeCurrentTopic"), engine.get(),
                                                     [&](const Notification &n) {
        steps << QStringLiteral("open %1 %2").arg(n.userInfo.value(QStringLiteral("topicid")).toString(),
                                                  n.userInfo.value(QStringLiteral("bookmd5")).toString());
    });
    const struct { const char *id; int zindex; bool deck; int context; } cases[] = {
        {"t-notes", -1, false, 0}, // its only note is off the map
        {"t-map", 0, false, 1},
        {"t-deck", 0, true, 2},
    };
    for (const auto &k : cases) {
        const QString id = QString::fromLatin1(k.id);
        dirtyNotebook(id);
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@"), {id});
        const auto notes = main->fetch(request);
        ASSERT_TRUE(notes);
        for (store::Record *n : notes.value())
            n->setValueForKey(QStringLiteral("zindex"), k.zindex);
        if (k.deck) { // the options' JSON text lives in "forumowner"
            store::FetchRequest topics(QStringLiteral("Topic"));
            topics.setPredicateFormat(QStringLiteral("topicid = %@"), {id});
            main->fetch(topics).value().first()->setValueForKey(QStringLiteral("forumowner"),
                                                                 QStringLiteral(R"({"CV3_FlashcardsDeck009":true})"));
        }
        ASSERT_TRUE(main->save());
        steps.clear();
        engine->setAcceptedTopic(id);
        bool fetched = false;
        engine->fetchRecordChangesWithCompletionHandler([&](int) { fetched = true; });
        ASSERT_TRUE(waitFor([&] { return fetched && steps.size() == 2; }, 10000)) << k.id;
        EXPECT_EQ(steps.join(QStringLiteral(", ")).toStdString(),
                  QStringLiteral("context %1, open %2 0123456789abcdef0123456789abcdef").arg(k.context).arg(id).toStdString());
        EXPECT_TRUE(engine->acceptedTopic().isEmpty());
    }
    // Opened once: the next fetch opens nothing.
    steps.clear();
    bool fetched = false;
    engine->fetchRecordChangesWithCompletionHandler([&](int) { fetched = true; });
    ASSERT_TRUE(waitFor([&] { return fetched; }, 10000));
    waitFor([] { return false; }, 100); // the wait is the check
    EXPECT_TRUE(steps.isEmpty()) << steps.join(QStringLiteral(", ")).toStdString();
}

} // namespace
