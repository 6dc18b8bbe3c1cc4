// SPDX-License-Identifier: AGPL-3.0-or-later
// The fetch chain's refreshes and refetch of failed records, the deletion of notebooks in
// batches and the force sync's wait display, with the real upload and fetch on the real server.
#include "CloudDevices.h"

#include <cloudsync/CloudCache.h>
#include <cloudsync/CloudQueries.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <MessageCapture.h>

using namespace clouddevices;

namespace {

// Fixture for tests that play a second device. The helpers talk to the server as its admin and
// never touch the engine under test, so a device learns of what they write only by fetching it.
// The device's own cache and store are therefore still unaware of these documents when a test
// starts its fetch, refetch or delete.
class FetchChainTest : public CloudDevicesTest
{
protected:
    // Writes documents straight into the account's database, as another device's upload does.
    void putDocs(const QString &database, const QJsonArray &docs)
    {
        // The bulk endpoint takes one object with the documents under "docs", not a bare array.
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("docs"), docs}}).toJson(QJsonDocument::Compact);
        // Dividing by 100 accepts any 2xx status: 201 / 100 is 2. The bulk call succeeds as a
        // whole even when a single document is refused, for example for an _id that already
        // exists, so use fresh ids. A failed ASSERT here leaves only this helper and the calling
        // test runs on.
        ASSERT_EQ(server->admin("POST", database + QStringLiteral("/_bulk_docs"), body) / 100, 2);
    }
    // Gives the number of live documents in the database; deleted ones are not part of doc_count,
    // which is what lets a test measure a deletion by the difference. The result is -1 when the
    // reply has no such number, so a failed request can't pass for an empty database.
    int countOf(const QString &database)
    {
        QByteArray body;
        server->admin("GET", database, {}, &body);
        return QJsonDocument::fromJson(body).object().value(QLatin1String("doc_count")).toInt(-1);
    }
    // Runs one fetch of the device to its end and returns the result, or -1 after a minute without
    // one. The answer is held by a shared pointer because the handler may still fire after the
    // wait has given up. The check is an EXPECT since an ASSERT can't be used in a function that
    // returns a value.
    int chain(Device &d)
    {
        auto answer = std::make_shared<Answer<int>>();
        d.engine->fetchRecordChangesWithCompletionHandler([answer](int r) { answer->set(r); });
        EXPECT_TRUE(waitFor([&] { return answer->has(); }, 60000));
        return answer->has() ? answer->get() : -1;
    }
};

TEST_F(FetchChainTest, FetchedReviewsAndTagsAskForARecountAndATagTreeRefreshOnce)
{
    start(a);
    QObject observer;
    // Keeps the name and sender of each post in order of arrival, so that a doubled post shows up
    // as an extra entry.
    QList<std::pair<QString, QObject *>> posted;
    // No sender is named in the registration; the sender is recorded instead and compared with the
    // engine further down.
    for (const QString &name : {QStringLiteral("RecalcDueCount"), QStringLiteral("UpdateTagRootLinks")})
        NotificationCenter::defaultCenter()->addObserver(&observer, name, nullptr, [&posted, name](const Notification &n) {
            posted.append({name, n.object});
        });
    // One review and one tag in the same fetch, so each of the two notifications has exactly one
    // cause.
    putDocs(db, QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("700000000.5")},
                                       {QStringLiteral("recordType"), QStringLiteral("SpacedRepetition")},
                                       {QStringLiteral("fields"), QJsonObject{{QStringLiteral("noteid"), QStringLiteral("n1")},
                                                                               {QStringLiteral("topicid"), QStringLiteral("t1")}}}},
                           QJsonObject{{QStringLiteral("_id"), QStringLiteral("tag-a")},
                                       {QStringLiteral("recordType"), QStringLiteral("BookTag")},
                                       {QStringLiteral("fields"), QJsonObject{{QStringLiteral("tagname"), QStringLiteral("Maths")}}}}});
    EXPECT_EQ(chain(a), FetchNewData);
    // The fetch may answer before the notifications are posted, so they are waited for separately.
    ASSERT_TRUE(waitFor([&] { return posted.size() >= 2; }, 20000));
    waitFor([] { return false; }, 200); // the wait is the check: no third post
    QStringList names;
    for (const auto &[name, object] : posted) {
        names << name;
        EXPECT_EQ(object, a.engine.get()); // belongs to the main window
    }
    // The order of the two posts is not part of the rule, so it is sorted away. Comparing the
    // whole list still fails on a repeated or missing name.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("RecalcDueCount"), QStringLiteral("UpdateTagRootLinks")}));
    // Nothing new: nothing to refresh.
    posted.clear();
    // The first fetch has taken in both documents, so this one finds no changes and must report
    // that as well as stay quiet.
    EXPECT_EQ(chain(a), FetchNoData);
    waitFor([] { return false; }, 200); // the wait is the check
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(FetchChainTest, TheRefetchOfFailedRecordsReadsBothListsAndDropsWhatArrivedSince)
{
    start(a);
    // A share database this account reads, with one record a fetch once failed to read.
    const QString share = QStringLiteral("share-") + SyncTestServer::uniqueName(QStringLiteral("f"));
    // A new database under a unique name, so runs against the same server don't meet each other's
    // records.
    ASSERT_EQ(server->admin("PUT", share) / 100, 2);
    // Makes the test account a member of the share database; without it the account's own requests
    // could not be relied on to read there.
    ASSERT_EQ(server->admin("PUT", share + QStringLiteral("/_security"),
                            QStringLiteral(R"({"members":{"names":["%1"],"roles":[]}})").arg(user).toUtf8()) / 100, 2);
    putDocs(share, QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("tag-shared")},
                                          {QStringLiteral("recordType"), QStringLiteral("BookTag")},
                                          {QStringLiteral("fields"), QJsonObject{{QStringLiteral("tagname"), QStringLiteral("Shared")}}}}});
    // tag-arrived is on the server too, so a needless read of it would succeed and leave a trace
    // in the cache, which the last check looks for.
    putDocs(db, QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("tag-private")},
                                       {QStringLiteral("recordType"), QStringLiteral("BookTag")},
                                       {QStringLiteral("fields"), QJsonObject{{QStringLiteral("tagname"), QStringLiteral("Private")}}}},
                           QJsonObject{{QStringLiteral("_id"), QStringLiteral("tag-arrived")},
                                       {QStringLiteral("recordType"), QStringLiteral("BookTag")},
                                       {QStringLiteral("fields"), QJsonObject{{QStringLiteral("tagname"), QStringLiteral("Server")}}}}});
    // The cache is used from inside the engine's own block, here and below. The record is stored
    // without a change tag, and that empty tag is the marker for "not read from the server".
    a.engine->performBlockAndWait([&] {
        QlCloudRecord arrived;
        arrived.recordType = QStringLiteral("BookTag");
        arrived.recordName = QStringLiteral("tag-arrived");
        a.engine->cache()->setRecord(arrived, {}, QStringLiteral("h"), {}, {}, arrived.recordName);
        a.engine->cache()->save();
    });
    // One name for each case: already in the cache, on the server only, and in neither place.
    a.defaults->setObjectForKey(QStringList{QStringLiteral("tag-arrived"), QStringLiteral("tag-private"),
                                            QStringLiteral("tag-nowhere")},
                                SyncKeys::FailedFetches);
    // Entries of the share list carry their database in front, as "database:record name". The
    // cached name is listed here as well, so the drop is exercised for both lists.
    a.defaults->setObjectForKey(QStringList{share + QStringLiteral(":tag-shared"), share + QStringLiteral(":tag-arrived")},
                                SyncKeys::FailedFetchesShare);
    auto answer = std::make_shared<Answer<cloud::CloudError>>();
    a.engine->performBlock([&] {
        a.ops->refetchFailedRecords(*a.engine, [answer](const cloud::CloudError &e) { answer->set(e); });
    });
    ASSERT_TRUE(waitFor([&] { return answer->has(); }, 30000));
    EXPECT_FALSE(answer->get()) << answer->get().description().toStdString();
    // Read and merged: both tags are here now; a name the server never had is not asked again.
    a.main->reset();
    EXPECT_TRUE(find(a, QStringLiteral("BookTag"), QStringLiteral("tagid"), QStringLiteral("tag-private")));
    EXPECT_TRUE(find(a, QStringLiteral("BookTag"), QStringLiteral("tagid"), QStringLiteral("tag-shared")));
    // An invalid value means the key itself is gone, not that an empty list was left behind. This
    // covers tag-nowhere too: it is dropped although nothing was found for it.
    EXPECT_FALSE(a.defaults->objectForKey(SyncKeys::FailedFetches).isValid());
    EXPECT_FALSE(a.defaults->objectForKey(SyncKeys::FailedFetchesShare).isValid());
    // The one that had arrived since was not read again (a merge would cache the server's revision).
    QString cachedRev = QStringLiteral("<none>");
    a.engine->performBlockAndWait([&] {
        if (auto entry = a.engine->cache()->recordForKey(QStringLiteral("tag-arrived")); entry && entry->record)
            cachedRev = entry->record->changeTag;
    });
    EXPECT_TRUE(cachedRev.isEmpty()) << cachedRev.toStdString();
}

TEST_F(FetchChainTest, DeletingNotebooksGoesInBatchesChildrenFirstAndKeepsOnWithoutTheirNotes)
{
    start(a);
    // 450 notes and their notebook, as another device left them.
    QJsonArray docs{QJsonObject{{QStringLiteral("_id"), QStringLiteral("D1")}, {QStringLiteral("recordType"), QStringLiteral("Topic")},
                                {QStringLiteral("fields"), QJsonObject{{QStringLiteral("topicid"), QStringLiteral("D1")}}}}};
    // Ids run from D1-n000 to D1-n449. With the notebook itself that makes 451 documents.
    for (int i = 0; i < 450; ++i)
        docs.append(QJsonObject{{QStringLiteral("_id"), QStringLiteral("D1-n%1").arg(i, 3, 10, QLatin1Char('0'))},
                                {QStringLiteral("recordType"), QStringLiteral("BookNote")},
                                {QStringLiteral("fields"), QJsonObject{{QStringLiteral("topicid"), QStringLiteral("D1")}}}});
    putDocs(db, docs);
    // Counted after the upload, as a baseline: the database may hold other documents, and these
    // must survive the deletion.
    const int before = countOf(db);
    // Also stops the test here if the upload failed, since the helper's own ASSERT can't.
    ASSERT_GE(before, 451);

    auto deleted = std::make_shared<Answer<cloud::CloudError>>();
    QStringList logged;
    {
        // The batch sizes are visible only in the log, so the sync categories are switched on for
        // the length of this block.
        MessageCapture log(MessageCapture::Options().withRules(QStringLiteral("cloudsync*=true")));
        a.engine->deleteTopics({QStringLiteral("D1")}, [deleted](const cloud::CloudError &e) { deleted->set(e); });
        ASSERT_TRUE(waitFor([&] { return deleted->has(); }, 60000));
        logged = log.take();
    }
    EXPECT_FALSE(deleted->get()) << deleted->get().description().toStdString();
    EXPECT_EQ(countOf(db), before - 451);
    EXPECT_FALSE(a.engine->inFlight());
    QStringList batches;
    // Takes the word after "deleteRecords: ", which is the size of the batch: from "deleteRecords:
    // 51 ..." the first section leaves "51 ..." and the second leaves "51".
    for (const QString &line : std::as_const(logged))
        if (line.contains(QLatin1String("deleteRecords:")))
            batches << line.section(QLatin1String("deleteRecords: "), 1).section(QLatin1Char(' '), 0, 0);
    // 451 records fill two batches of 200 and leave 51, so the notebook goes along with notes and
    // gets no batch of its own.
    EXPECT_EQ(batches, (QStringList{QStringLiteral("200"), QStringLiteral("200"), QStringLiteral("51")}));

    // Once an error was reported in the run, batches of 100; a failed query of the notes still
    // deletes the notebook's own record.
    docs = QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("D2")}, {QStringLiteral("recordType"), QStringLiteral("Topic")},
                                  {QStringLiteral("fields"), QJsonObject{{QStringLiteral("topicid"), QStringLiteral("D2")}}}}};
    for (int i = 0; i < 150; ++i)
        docs.append(QJsonObject{{QStringLiteral("_id"), QStringLiteral("D2-n%1").arg(i, 3, 10, QLatin1Char('0'))},
                                {QStringLiteral("recordType"), QStringLiteral("BookNote")},
                                {QStringLiteral("fields"), QJsonObject{{QStringLiteral("topicid"), QStringLiteral("D2")}}}});
    putDocs(db, docs);
    // No request fails in this part. The reported error alone is what halves the batch size, so
    // 150 notes and their notebook go as 100 and 51.
    a.engine->reportError(cloud::CloudError::make(cloud::ServiceUnavailable, {}, {}), QStringLiteral("earlier"));
    auto second = std::make_shared<Answer<cloud::CloudError>>();
    {
        MessageCapture log(MessageCapture::Options().withRules(QStringLiteral("cloudsync*=true")));
        a.engine->deleteTopics({QStringLiteral("D2")}, [second](const cloud::CloudError &e) { second->set(e); });
        ASSERT_TRUE(waitFor([&] { return second->has(); }, 60000));
        logged = log.take();
    }
    batches.clear();
    for (const QString &line : std::as_const(logged))
        if (line.contains(QLatin1String("deleteRecords:")))
            batches << line.section(QLatin1String("deleteRecords: "), 1).section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(batches, (QStringList{QStringLiteral("100"), QStringLiteral("51")}));

    putDocs(db, QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("D3")}, {QStringLiteral("recordType"), QStringLiteral("Topic")},
                                       {QStringLiteral("fields"), QJsonObject{{QStringLiteral("topicid"), QStringLiteral("D3")}}}},
                           QJsonObject{{QStringLiteral("_id"), QStringLiteral("D3-n0")}, {QStringLiteral("recordType"), QStringLiteral("BookNote")},
                                       {QStringLiteral("fields"), QJsonObject{{QStringLiteral("topicid"), QStringLiteral("D3")}}}}});
    // The notes of a notebook are looked up through _find, so the fault hits that query while the
    // delete request still gets through.
    proxy->setFault(FaultProxy::Fault::Status, 503, 1, QByteArrayLiteral("_find"));
    auto third = std::make_shared<Answer<cloud::CloudError>>();
    a.engine->deleteTopics({QStringLiteral("D3")}, [third](const cloud::CloudError &e) { third->set(e); });
    ASSERT_TRUE(waitFor([&] { return third->has(); }, 60000));
    proxy->clearFault();
    // The failed query is not passed on as an error of the deletion. The notebook is gone (404),
    // while its note, which was never listed for deletion, stays on the server (200).
    EXPECT_FALSE(third->get()) << third->get().description().toStdString();
    EXPECT_EQ(server->admin("GET", db + QStringLiteral("/D3")), 404);
    EXPECT_EQ(server->admin("GET", db + QStringLiteral("/D3-n0")), 200);
}

TEST_F(FetchChainTest, AForceSyncShowsItsWaitDisplayWithTheTitleUntilItEnds)
{
    start(a);
    topic(a, QStringLiteral("F1"), QStringLiteral("Physics"));
    note(a, QStringLiteral("F1"), QStringLiteral("F1-n0"), QStringLiteral("marker"));
    ASSERT_TRUE(a.main->save());
    QObject observer;
    QStringList shown;
    int stopped = 0;
    // Both observers name the engine as sender, so posts from elsewhere are not counted.
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("WaitHUD"), a.engine.get(),
                                                     [&](const Notification &n) {
        shown << n.userInfo.value(QStringLiteral("text")).toString();
    });
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("StopWaitHUD"), a.engine.get(),
                                                     [&](const Notification &) { ++stopped; });
    EXPECT_TRUE(a.engine->canSyncTopic(QStringLiteral("F1")));
    auto synced = std::make_shared<Answer<cloud::CloudError>>();
    a.engine->syncTopic(QStringLiteral("F1"), [synced](const cloud::CloudError &e) { synced->set(e); });
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_TRUE(shown.first().contains(QLatin1String("Physics"))) << shown.first().toStdString();
    // The answer and the closing of the display may come in either order, so both are awaited. The
    // count must be exactly 1: the display closes once for each sync.
    ASSERT_TRUE(waitFor([&] { return synced->has() && stopped == 1; }, 60000));
    EXPECT_FALSE(synced->get()) << synced->get().description().toStdString();
    EXPECT_EQ(server->admin("GET", db + QStringLiteral("/F1-n0")), 200);
    // The notebook can be synced again once the run has ended, which the second sync below depends
    // on.
    EXPECT_TRUE(a.engine->canSyncTopic(QStringLiteral("F1")));

    // A failed query ends it with the display closed and nothing uploaded.
    proxy->setFault(FaultProxy::Fault::Status, 503, -1, QByteArrayLiteral("_find"));
    auto failed = std::make_shared<Answer<cloud::CloudError>>();
    a.engine->syncTopic(QStringLiteral("F1"), [failed](const cloud::CloudError &e) { failed->set(e); });
    // The counters run on from the first sync, so 2 means that this run closed its display once.
    ASSERT_TRUE(waitFor([&] { return failed->has() && stopped == 2; }, 60000));
    proxy->clearFault();
    EXPECT_TRUE(failed->get());
    // One text for each of the two runs, so the failing run opened its display as well before
    // closing it.
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(FetchChainTest, AFetchAnnouncesTheItemsItBroughtInThePromptStrip)
{
    // The strip spans the full width and ends at the bottom edge: 400 + 200 is the height of 600.
    EXPECT_EQ(iCloudSyncManager::promptStrip(QSize(800, 600)), QRect(0, 400, 800, 200));
    // The short delay keeps the wait for the message brief. The frame given here differs from the
    // strip computed above, so the last check can tell that the announcement uses the supplied
    // one.
    start(a, [](iCloudSyncManager::Environment &env) {
        env.timings.syncedMessageDelayMs = 30;
        env.studyVisible = [] { return false; };
        env.promptFrame = [] { return QRect(10, 420, 800, 200); };
    });
    QList<QVariantMap> shown;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ShowHUD"), a.engine.get(),
                                                     [&shown](const Notification &n) { shown << n.userInfo; });
    QJsonArray docs;
    for (int i = 0; i < 3; ++i)
        docs.append(QJsonObject{{QStringLiteral("_id"), QStringLiteral("tag-%1").arg(i)},
                                {QStringLiteral("recordType"), QStringLiteral("BookTag")},
                                {QStringLiteral("fields"), QJsonObject{{QStringLiteral("tagname"), QStringLiteral("T%1").arg(i)}}}});
    putDocs(db, docs);
    EXPECT_EQ(chain(a), FetchNewData);
    // Three new tags were uploaded by the other side, and the same number must appear in the
    // message.
    EXPECT_EQ(a.engine->downloadCount(), 3);
    // The message is posted after a delay of its own, so the end of the fetch doesn't mean it is
    // already there.
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_EQ(shown.last().value(QStringLiteral("message")).toString(), QStringLiteral("Database synced: 3 items"));
    EXPECT_EQ(shown.last().value(QStringLiteral("frame")).toRect(), QRect(10, 420, 800, 200));
}

} // namespace
