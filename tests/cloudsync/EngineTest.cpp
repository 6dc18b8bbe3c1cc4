// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine on the real server: the first start sets the private database up, fetches, and
// only then uploads; a changed account drops the cache and every token; the scheduler's
// order, conflicts and debounce; set-up failures through the fault proxy; the classification
// of failed batches; the spaced repeats of a failing change fetch; no secret in the log.
#include "SyncTestServer.h"

#include <cloudsync/CloudCache.h>
#include <cloudsync/iCloudSyncManager.h>
#include <model/QlDataModel.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    void fetchPrivateChanges(iCloudSyncManager &, int, std::function<void(int)> done) override
    {
        {
            QMutexLocker lock(&mutex);
            fetchTimes << clock.elapsed();
        }
        done(fetchResult.load());
    }
    void fetchSharedChanges(iCloudSyncManager &, int last, std::function<void(int)> done) override { done(last); }
    void refetchFailedRecords(iCloudSyncManager &, std::function<void(const cloud::CloudError &)> done) override
    {
        done({});
    }
    void syncBookTags(iCloudSyncManager &, std::function<void(bool, const cloud::CloudError &)> done) override
    {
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
};

QStringList g_engineLog;
void keepEngineMessage(QtMsgType, const QMessageLogContext &, const QString &text) { g_engineLog << text; }

class EngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        server = SyncTestServer::shared(&why);
        if (!server) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        user = SyncTestServer::uniqueName(QStringLiteral("engine"));
        ASSERT_TRUE(server->makeAccount(user, password, &db));
        proxy = std::make_unique<FaultProxy>(server->port());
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
        qInstallMessageHandler(nullptr);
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
    void start(iCloudSyncManager::Timings timings = {})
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
        engine = std::make_unique<iCloudSyncManager>(std::move(env));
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
    QLoggingCategory::setFilterRules(QStringLiteral("cloudsync*=true"));
    g_engineLog.clear();
    qInstallMessageHandler(keepEngineMessage);
    dirtyNotebook(QStringLiteral("t1"));
    start();
    ASSERT_TRUE(waitFor([&] { return !operations->uploadList().isEmpty(); }, 20000));
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules(QString());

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
    for (const QString &line : std::as_const(g_engineLog)) {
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
    waitFor([] { return false; }, 300);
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
    ASSERT_TRUE(waitFor([&] { return operations->uploadList().size() >= 3; }, 5000));
    waitFor([] { return false; }, 600);
    EXPECT_EQ(operations->uploadList().mid(2), QStringList{QStringLiteral("edited")});
    EXPECT_GE(operations->uploadTimes.value(2) - lastSave, 350);
    // Saves with nothing marked dirty schedule nothing.
    engine->saveNotify();
    waitFor([] { return false; }, 700);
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
    engine->applicationWillEnterForeground();
    waitFor([] { return false; }, 500);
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
    ASSERT_TRUE(waitFor([&] { return !engine->needsFetchRecordChanges(); }, 5000));
}

} // namespace
