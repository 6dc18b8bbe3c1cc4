// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's status lines, error list, alerts and user names; conflicts settled by the user
// and media fetched on demand; on the real server.
#include "CloudDevices.h"

#include <cloudsync/CloudQueries.h>
#include <model/QlMedia.h>
#include <platform/foundation/NotificationCenter.h>

#include <QCryptographicHash>
#include <QJsonDocument>

using namespace clouddevices;

namespace {

class SyncStatusTest : public CloudDevicesTest
{
protected:
    using Outcome = iCloudSyncManager::ConflictOutcome;

    // An engine started with a wrong password has had its set-up refused, and the sync thread
    // has done with it.
    static bool refusedAtStart(iCloudSyncManager &engine)
    {
        const std::optional<cloud::CloudError> error = engine.lastOperationError();
        if (!error || error->code != cloud::NotAuthenticated)
            return false;
        engine.performBlockAndWait([] {});
        return !engine.inFlight();
    }

    Outcome solve(Device &d, const QString &topicId)
    {
        auto answer = std::make_shared<Answer<Outcome>>();
        d.engine->solveConflictTopic(topicId, [answer](Outcome o) { answer->set(o); });
        EXPECT_TRUE(waitFor([&] { return answer->has(); }, 60000));
        d.main->reset();
        return answer->has() ? answer->get() : Outcome::Busy;
    }
    // A notebook uploaded by A and fetched by B, then edited on both sides.
    void conflict(const QString &topicId, const QString &field, const QVariant &onA, const QVariant &onB)
    {
        topic(a, topicId, QStringLiteral("Shared title"));
        note(a, topicId, topicId + QStringLiteral("-n"), QStringLiteral("base"));
        note(a, topicId, topicId + QStringLiteral("-other"), QStringLiteral("base"));
        ASSERT_TRUE(a.main->save());
        ASSERT_FALSE(upload(a, topicId));
        ASSERT_EQ(fetch(b), FetchNewData);
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(5);
        for (auto [d, value] : {std::pair<Device *, QVariant>{&a, onA}, {&b, onB}}) {
            d->main->reset();
            store::Record *n = find(*d, QStringLiteral("BookNote"), QStringLiteral("noteid"), topicId + QStringLiteral("-n"));
            n->setValueForKey(field, value);
            n->setValueForKey(QStringLiteral("note_date"), later);
            ASSERT_TRUE(d->main->save());
        }
        ASSERT_FALSE(upload(a, topicId));
        ASSERT_EQ(fetch(b), FetchNewData);
        ASSERT_TRUE(b.engine->conflictedTopics().contains(topicId));
    }
    QString serverText(const QString &noteId)
    {
        QByteArray body;
        server->admin("GET", db + QLatin1Char('/') + noteId, {}, &body);
        return QJsonDocument::fromJson(body).object().value(QLatin1String("fields")).toObject()
            .value(QLatin1String("highlight_text")).toString();
    }
};

TEST_F(SyncStatusTest, StatusLinesFollowTheirOrder)
{
    start(a);
    EXPECT_EQ(a.engine->syncStatus(), QStringLiteral("Database synced"));
    a.engine->setUploadStatus(QStringLiteral("Uploading notebook to iCloud: X"));
    EXPECT_EQ(a.engine->syncStatus(), QStringLiteral("Uploading notebook to iCloud: X"));
    EXPECT_TRUE(a.engine->isSyncing());
    EXPECT_FALSE(a.engine->isDownloading());
    // Two downloads at once outrank the upload.
    a.engine->addDownloadingTopic(QStringLiteral("t1"));
    a.engine->addDownloadingTopic(QStringLiteral("t2"));
    EXPECT_EQ(a.engine->syncStatus(), QStringLiteral("Downloading 2 notebook(s)"));
    EXPECT_TRUE(a.engine->isDownloading());
    a.engine->removeDownloadingTopic(QStringLiteral("t1"));
    a.engine->removeDownloadingTopic(QStringLiteral("t2"));
    a.engine->setUploadStatus({});
    a.engine->suspend();
    EXPECT_EQ(a.engine->syncStatus(), QStringLiteral("Database sync error"));
    a.engine->resume();
    // No drive in these tests: the document line says so rather than "synced".
    EXPECT_EQ(a.engine->docStatus(), QStringLiteral("Documents: not available"));

    // Quality of service: the management window outranks the study board.
    EXPECT_EQ(a.engine->defaultQOS(), 25);
    a.engine->setInManage(true);
    EXPECT_EQ(a.engine->defaultQOS(), 33);
    a.engine->setInManage(false);
}

TEST_F(SyncStatusTest, TheStudyTimerReadsTheBoardAndAWrongPasswordLeavesUsSignedOut)
{
    auto studying = std::make_shared<std::atomic<bool>>(true);
    start(a, [studying](iCloudSyncManager::Environment &env) {
        env.timings.studyCheckMs = 20;
        env.studyVisible = [studying] { return studying->load(); };
    });
    EXPECT_TRUE(waitFor([&] { return a.engine->defaultQOS() == 17; }, 20000));
    *studying = false;
    EXPECT_TRUE(waitFor([&] { return a.engine->defaultQOS() == 25; }, 20000));

    // Another device whose sign-in fails: no status, nothing syncing, one warning only.
    b.defaults = std::make_unique<UserDefaults>(b.dir.filePath(QStringLiteral("defaults.plist")));
    b.defaults->setBoolForKey(true, SyncKeys::UseCloudSync);
    b.defaults->setStringForKey(proxy->url().toString(), SyncKeys::ServerAddress);
    b.defaults->setStringForKey(user, SyncKeys::AccountName);
    auto opened = store::Store::open(b.dir.filePath(QStringLiteral("Corvanelles.sqlite")), QlDataModel::managedObjectModel());
    ASSERT_TRUE(opened);
    iCloudSyncManager::Environment env;
    env.defaults = b.defaults.get();
    env.notebookStore = opened.value();
    env.cacheFolder = b.dir.path();
    env.password = [](const QString &) { return std::optional<QString>(QStringLiteral("wrong")); };
    env.alert = [this](const AlertRequest &r) {
        b.alerts << r;
        return 0;
    };
    b.engine = std::make_unique<iCloudSyncManager>(std::move(env));
    ASSERT_TRUE(waitFor([&] { return refusedAtStart(*b.engine); }, 20000));
    EXPECT_TRUE(b.engine->syncStatus().isEmpty());
    EXPECT_FALSE(b.engine->isSyncing());
    b.engine->checkSync();
    b.engine->checkSync();
    const auto warnings = [&] {
        int count = 0;
        for (const AlertRequest &r : std::as_const(b.alerts))
            count += r.title == QStringLiteral("You're not signed into iCloud.") ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return warnings() > 0; }, 20000));
    waitFor([] { return false; }, 300); // the wait is the check: no second warning
    EXPECT_EQ(warnings(), 1);
    EXPECT_TRUE(b.defaults->boolForKey(SyncKeys::AccountWarned));
}

// A long fetch tells how many items arrived, each interval while new ones come, and once
// it is over; less often over the study board, and not while the network is gone.
TEST_F(SyncStatusTest, LongFetchesPromptWhileItemsArriveAndSayWhenTheyAreIn)
{
    auto studying = std::make_shared<std::atomic<bool>>(false);
    auto online = std::make_shared<std::atomic<bool>>(true);
    // An engine that never signs in runs no fetch of its own: the counts are the test's alone.
    a.defaults = std::make_unique<UserDefaults>(a.dir.filePath(QStringLiteral("defaults.plist")));
    a.defaults->setBoolForKey(true, SyncKeys::UseCloudSync);
    a.defaults->setStringForKey(proxy->url().toString(), SyncKeys::ServerAddress);
    a.defaults->setStringForKey(user, SyncKeys::AccountName);
    auto opened = store::Store::open(a.dir.filePath(QStringLiteral("Corvanelles.sqlite")), QlDataModel::managedObjectModel());
    ASSERT_TRUE(opened);
    iCloudSyncManager::Environment env;
    env.defaults = a.defaults.get();
    env.notebookStore = opened.value();
    env.cacheFolder = a.dir.path();
    env.password = [](const QString &) { return std::optional<QString>(QStringLiteral("wrong")); };
    env.alert = [](const AlertRequest &) { return 0; };
    env.timings.downloadPromptMs = 30;
    env.timings.syncedMessageDelayMs = 30;
    env.studyVisible = [studying] { return studying->load(); };
    env.reachable = [online] { return online->load(); };
    a.engine = std::make_unique<iCloudSyncManager>(std::move(env));
    ASSERT_TRUE(waitFor([&] { return refusedAtStart(*a.engine); }, 20000));
    // Its start-up pause (kept while signed out) is not what the test looks at.
    while (a.engine->isSuspended())
        a.engine->resume();
    QStringList shown;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ShowHUD"), a.engine.get(),
                                                     [&shown](const Notification &n) {
                                                         shown << n.userInfo.value(QStringLiteral("message")).toString();
                                                     });
    auto quiet = [&] {
        const int before = int(shown.size());
        waitFor([] { return false; }, 200); // the wait is the check: nothing is shown
        return int(shown.size()) == before;
    };
    const QString downloading = QStringLiteral("Downloading from the cloud: %1 items");
    const QString synced = QStringLiteral("Database synced: %1 items");

    a.engine->startDownload();
    a.engine->addDownloadCount(12);
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_EQ(shown.last(), downloading.arg(12));
    EXPECT_TRUE(quiet()) << "nothing new arrived";
    // Over the study board only every 5,000 items.
    *studying = true;
    a.engine->addDownloadCount(4999);
    EXPECT_TRUE(quiet());
    a.engine->addDownloadCount(1);
    ASSERT_TRUE(waitFor([&] { return shown.last() == downloading.arg(5012); }, 20000));
    *studying = false;
    *online = false;
    a.engine->addDownloadCount(3);
    EXPECT_TRUE(quiet()) << "offline";
    *online = true;
    ASSERT_TRUE(waitFor([&] { return shown.last() == downloading.arg(5015); }, 20000));
    a.engine->endDownload();
    ASSERT_TRUE(waitFor([&] { return shown.last() == synced.arg(5015); }, 20000));
    EXPECT_TRUE(quiet()) << "the interval prompts end with the fetch";

    // Endings that say nothing: a few items over the study board, nothing at all, a suspended
    // engine, and a fetch starting again before the message was due.
    const struct { bool study; int items; bool suspended; bool restart; } silent[] = {
        {true, 999, false, false}, {false, 0, false, false}, {false, 40, true, false}, {false, 40, false, true},
    };
    for (const auto &k : silent) {
        *studying = k.study;
        if (k.suspended)
            a.engine->suspend();
        shown.clear();
        a.engine->startDownload();
        a.engine->addDownloadCount(k.items);
        a.engine->endDownload();
        if (k.restart)
            a.engine->startDownload();
        waitFor([] { return false; }, 200); // the wait is the check: past the 30 ms delay
        for (const QString &m : std::as_const(shown))
            EXPECT_FALSE(m.startsWith(QLatin1String("Database synced"))) << k.items << " " << m.toStdString();
        if (k.restart)
            a.engine->endDownload();
        if (k.suspended)
            a.engine->resume();
    }
    // Over the study board a large fetch is still announced at its end.
    *studying = true;
    shown.clear();
    a.engine->startDownload();
    a.engine->addDownloadCount(1000);
    a.engine->endDownload();
    EXPECT_TRUE(waitFor([&] { return shown.contains(synced.arg(1000)); }, 20000));
}

TEST_F(SyncStatusTest, ErrorsAreListedOncePerCodeAndWindowAndCode28AsksForARestart)
{
    start(a, [](iCloudSyncManager::Environment &env) { env.timings.errorRepeatSeconds = 2; });
    const int before = int(a.engine->errorList().size());
    const auto report = [&](int code) {
        a.engine->reportError(cloud::CloudError::make(code, QStringLiteral("e"), QStringLiteral("reason")),
                              QStringLiteral("test"));
        waitFor([] { return false; }, 50);
    };
    report(cloud::LimitExceeded);
    report(cloud::LimitExceeded);
    report(cloud::NotAuthenticated);   // signing out is not listed
    EXPECT_EQ(a.engine->errorList().size(), before + 1);
    report(cloud::ServiceUnavailable); // a server away is listed too, and tried again
    report(cloud::ServiceUnavailable);
    ASSERT_EQ(a.engine->errorList().size(), before + 2);
    EXPECT_EQ(a.engine->errorList().last().error.code, cloud::ServiceUnavailable);
    // A partial failure is listed as its first failed item.
    cloud::ItemResult fine, refused;
    refused.code = cloud::PermissionFailure;
    refused.error = QStringLiteral("forbidden");
    a.engine->reportError(cloud::CloudError::make(cloud::PartialFailure, QStringLiteral("partial"), {}), QStringLiteral("test"),
                          {fine, refused});
    waitFor([] { return false; }, 50);
    ASSERT_EQ(a.engine->errorList().size(), before + 3);
    EXPECT_EQ(a.engine->errorList().last().error.code, cloud::PermissionFailure);
    waitFor([] { return false; }, 2100); // past the two-second window
    report(cloud::LimitExceeded);
    EXPECT_EQ(a.engine->errorList().size(), before + 4);

    a.alerts.clear();
    report(cloud::UserDeletedZone);
    EXPECT_TRUE(a.defaults->boolForKey(SyncKeys::FatalError));
    ASSERT_EQ(a.alerts.size(), 1);
    EXPECT_TRUE(a.alerts.first().message.contains(QLatin1String("serious error")));
    // Listed texts carry no credentials.
    for (const auto &entry : a.engine->errorList())
        EXPECT_FALSE(entry.error.description().contains(password));
}

TEST_F(SyncStatusTest, UserNamesComeFromProfilesTheUsersWroteThemselves)
{
    start(a);
    // A's own profile, and one that claims to be for "mallory" but was written by A.
    QByteArray answer;
    const QString profile = QStringLiteral(R"({"_id":"profile:%1","recordType":"Profile","creator":"%1","fields":{"name":"Ada L."}})").arg(user);
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/profile:") + user, profile.toUtf8(), &answer) / 100, 2) << answer.constData();
    const QString forged = QStringLiteral(R"({"_id":"profile:mallory","recordType":"Profile","creator":"%1","fields":{"name":"Trusted Admin"}})").arg(user);
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/profile:mallory"), forged.toUtf8(), &answer) / 100, 2);

    const auto look = [&](const QString &u) {
        auto got = std::make_shared<Answer<QVariantMap>>();
        a.engine->fetchUserRecord(u, [got](const QVariantMap &info, const cloud::CloudError &) { got->set(info); });
        EXPECT_TRUE(waitFor([&] { return got->has(); }, 20000));
        return got->has() ? got->get() : QVariantMap();
    };
    EXPECT_TRUE(a.engine->userNameFromID(user).isEmpty());
    EXPECT_EQ(look(user).value(QStringLiteral("name")).toString(), QStringLiteral("Ada L."));
    EXPECT_EQ(a.engine->userNameFromID(user), QStringLiteral("Ada L."));
    EXPECT_EQ(look(QStringLiteral("mallory")).value(QStringLiteral("name")).toString(), QStringLiteral("mallory"));

    // Known names answer from the map and survive a restart through the defaults.
    a.engine->saveStatus();
    a.engine.reset();
    start(a);
    EXPECT_EQ(a.engine->userNameFromID(user), QStringLiteral("Ada L."));
}

TEST_F(SyncStatusTest, LeftOutFieldsOnlyLeaveTheListWithoutAnAlert)
{
    start(a);
    start(b);
    // In step, then B changes only a field left out of the comparison while the notebook is
    // on the conflicted list.
    topic(a, QStringLiteral("C0"), QStringLiteral("Quiet"));
    note(a, QStringLiteral("C0"), QStringLiteral("C0-n"), QStringLiteral("base"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("C0")));
    ASSERT_EQ(fetch(b), FetchNewData);
    b.main->reset();
    find(b, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("C0-n"))
        ->setValueForKey(QStringLiteral("mindclose"), true);
    ASSERT_TRUE(b.main->save());
    b.engine->setConflictedTopics({QStringLiteral("C0")});
    b.alerts.clear();
    EXPECT_EQ(solve(b, QStringLiteral("C0")), Outcome::NoDifference);
    EXPECT_TRUE(b.alerts.isEmpty());
    EXPECT_FALSE(b.engine->conflictedTopics().contains(QStringLiteral("C0")));
    EXPECT_FALSE(QVariant(b.defaults->arrayForKey(SyncKeys::ConflictedTopics)).toStringList().contains(QStringLiteral("C0")));
}

TEST_F(SyncStatusTest, UploadToCloudOverwritesTheServersCurrentRevisions)
{
    start(a);
    start(b);
    conflict(QStringLiteral("C1"), QStringLiteral("highlight_text"), QStringLiteral("marker-A"), QStringLiteral("marker-B"));
    // Cancel keeps the conflict and asks again next time.
    b.answers = {0};
    EXPECT_EQ(solve(b, QStringLiteral("C1")), Outcome::Cancelled);
    ASSERT_FALSE(b.alerts.isEmpty());
    EXPECT_EQ(b.alerts.last().buttons.size(), 3);
    EXPECT_TRUE(b.engine->conflictedTopics().contains(QStringLiteral("C1")));

    // A writes again meanwhile: the server's revision moves on past what B last fetched.
    a.main->reset();
    store::Record *n = find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("C1-n"));
    n->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("marker-A2"));
    n->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc().addSecs(30));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("C1")));
    ASSERT_EQ(serverText(QStringLiteral("C1-n")), QStringLiteral("marker-A2"));

    b.answers = {1, 1};
    EXPECT_EQ(solve(b, QStringLiteral("C1")), Outcome::Uploaded);
    EXPECT_FALSE(b.engine->conflictedTopics().contains(QStringLiteral("C1")));
    EXPECT_EQ(serverText(QStringLiteral("C1-n")), QStringLiteral("marker-B"));
    ASSERT_EQ(fetch(a), FetchNewData);
    EXPECT_EQ(noteText(a, QStringLiteral("C1-n")), QStringLiteral("marker-B"));
}

TEST_F(SyncStatusTest, ReplaceLocalFromCloudKeepsAHistoryCopyFirst)
{
    start(a);
    start(b);
    conflict(QStringLiteral("C2"), QStringLiteral("highlight_text"), QStringLiteral("marker-A"), QStringLiteral("marker-B"));
    b.answers = {2, 1};
    EXPECT_EQ(solve(b, QStringLiteral("C2")), Outcome::Replaced);
    EXPECT_FALSE(b.engine->conflictedTopics().contains(QStringLiteral("C2")));
    EXPECT_EQ(noteText(b, QStringLiteral("C2-n")), QStringLiteral("marker-A"));
    // B's own text lives on in the history copy.
    b.main->reset();
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(QStringLiteral("highlight_text = %@"), {QStringLiteral("marker-B")});
    auto rows = b.main->fetch(request);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows.value().size(), 1);
    EXPECT_NE(rows.value().first()->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("C2"));
}

TEST_F(SyncStatusTest, MissingMediaIsFetchedOncePerRun)
{
    start(a);
    start(b);
    const QByteArray bytes("picture bytes");
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    topic(a, QStringLiteral("M1"), QStringLiteral("Pictures"));
    note(a, QStringLiteral("M1"), QStringLiteral("M1-n"), QStringLiteral("x"))->setValueForKey(QStringLiteral("recognize_media"), md5);
    QlModelTool::sharedInstanceWith(a.main.get())->setMediaForHash(bytes, md5);
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("M1")));
    ASSERT_EQ(fetch(b), FetchNewData);
    // B lost the bytes: an empty media record stands in their place.
    b.main->reset();
    auto tool = QlModelTool::sharedInstanceWith(b.main.get());
    for (QlMedia *m : tool->getMediaObjectsFromHash(md5))
        b.main->deleteObject(m);
    auto *empty = static_cast<QlMedia *>(b.main->insertNewObject(QlMedia::entityName()));
    empty->setMd5(md5);
    ASSERT_TRUE(b.main->save());

    QStringList redrawn;
    NotificationCenter::defaultCenter()->addObserver(b.engine.get(), QStringLiteral("RedrawMindMap"), nullptr,
                                                     [&redrawn](const Notification &n) {
        redrawn << n.userInfo.value(QStringLiteral("topicid")).toString();
    });
    proxy->seen.clear();
    b.engine->checkMedia(QStringLiteral("M1-n"), md5);
    ASSERT_TRUE(waitFor([&] { return !redrawn.isEmpty(); }, 20000));
    EXPECT_EQ(redrawn, QStringList{QStringLiteral("M1")});
    b.main->reset();
    QlMedia *got = tool->getMediaObjectFromHash(md5);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data(), bytes);
    EXPECT_EQ(tool->getMediaObjectsFromHash(md5).size(), 1);
    EXPECT_EQ(requests("_bulk_get"), 1);

    // Gone again: not fetched a second time in this run.
    b.main->deleteObject(got);
    ASSERT_TRUE(b.main->save());
    b.engine->checkMedia(QStringLiteral("M1-n"), md5);
    waitFor([] { return false; }, 1000); // the wait is the check: no second request
    EXPECT_EQ(requests("_bulk_get"), 1);
    NotificationCenter::defaultCenter()->removeObserver(b.engine.get());
}

} // namespace
