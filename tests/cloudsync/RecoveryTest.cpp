// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync that recovers by itself: two devices on the real server behind the fault proxy, each
// engine scheduling its own uploads and fetches. Work that fails while the server does not
// answer (gone from its port, cutting connections, holding them) starts again with growing
// pauses, says that it waits and why, and completes once the server answers again: the
// notebook then has as many notes on both devices as on the server, none twice.
#include "CloudDevices.h"

#include <model/QlTopic.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace cloudsync;
using synctest::FaultProxy;
using synctest::waitFor;

namespace {

class RecoveryTest : public clouddevices::CloudDevicesTest
{
protected:
    static void tune(iCloudSyncManager::Environment &env)
    {
        env.timings.syncDelayMs = 300;
        // A held request fails in a few seconds, as a slow one fails at the usual 30.
        env.requestTimeoutMs = 3000;
    }
    // What the program wires: a change the watcher sees runs the fetch chain.
    static void fetchOnChange(clouddevices::Device &d)
    {
        iCloudSyncManager *engine = d.engine.get();
        QObject::connect(engine, &iCloudSyncManager::remoteChange, engine, [engine](const QString &) {
            engine->fetchRecordChangesWithCompletionHandler([](int) {});
        });
    }
    // The notes of a notebook on the server, by id (a duplicate would show as a second id).
    int serverNotes(const QString &topicId)
    {
        QByteArray body;
        const QByteArray selector = QJsonDocument(QJsonObject{
            {QStringLiteral("selector"), QJsonObject{{QStringLiteral("recordType"), QStringLiteral("BookNote")},
                                                     {QStringLiteral("fields.topicid"), topicId}}},
            {QStringLiteral("limit"), 10000}}).toJson(QJsonDocument::Compact);
        if (server->admin("POST", db + QStringLiteral("/_find"), selector, &body) != 200)
            return -1;
        return int(QJsonDocument::fromJson(body).object().value(QLatin1String("docs")).toArray().size());
    }
    // What the window does on saving a notebook: marks it for the next upload unless it already
    // is. Whether it had to mark it.
    bool markForSync(clouddevices::Device &d, const QString &topicId)
    {
        d.main->reset();
        auto *t = static_cast<QlTopic *>(find(d, QStringLiteral("Topic"), QStringLiteral("topicid"), topicId));
        EXPECT_TRUE(t) << topicId.toStdString();
        if (!t || t->syncdirty().toBool())
            return false;
        t->setValueForKey(QStringLiteral("syncdirty"), true);
        EXPECT_TRUE(d.main->save());
        return true;
    }
    int localNotes(clouddevices::Device &d, const QString &topicId) { return int(contents(d, topicId).size()); }
    // An edit saved as the window saves one: the record, then the engine told.
    void edit(clouddevices::Device &d, const QString &topicId, const QString &noteId, const QString &field,
              const QString &value)
    {
        d.main->reset();
        auto *n = static_cast<QlBookNote *>(find(d, QStringLiteral("BookNote"), QStringLiteral("noteid"), noteId));
        ASSERT_TRUE(n) << noteId.toStdString();
        if (field == QLatin1String("comment"))
            n->appendTextComment(value);
        else
            n->setValueForKey(field, value);
        n->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc().addSecs(5));
        ASSERT_TRUE(d.main->save());
        d.engine->topicSetDirty(topicId);
        d.engine->saveNotify();
    }
    QString value(clouddevices::Device &d, const QString &noteId, const QString &field)
    {
        d.main->reset();
        auto *n = static_cast<QlBookNote *>(find(d, QStringLiteral("BookNote"), QStringLiteral("noteid"), noteId));
        if (!n)
            return QStringLiteral("<none>");
        return field == QLatin1String("comment") ? n->getNoteText() : n->valueForKey(field).toString();
    }
    int localRows(clouddevices::Device &d, const QString &topicId)
    {
        d.main->reset();
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicId});
        auto rows = d.main->fetch(request);
        return rows ? int(rows.value().size()) : -1;
    }
};

TEST_F(RecoveryTest, FailedWorkHealsWithinThirtySecondsOfTheServersReturn)
{
    if (!server)
        return;
    start(a, tune);
    start(b, tune);
    fetchOnChange(a);
    fetchOnChange(b);
    struct Case
    {
        const char *name;
        std::function<void()> fault;
    };
    const Case cases[] = {
        {"the server gone from its port", [this] { proxy->goAway(); }},
        {"every connection cut", [this] { proxy->setFault(FaultProxy::Fault::Drop); }},
        {"every connection held without an answer", [this] { proxy->setFault(FaultProxy::Fault::Silent); }},
    };
    constexpr int kNotes = 12;
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("R%1").arg(++round);
        c.fault();
        topic(a, id, QStringLiteral("Saved while the server is away %1").arg(round));
        for (int i = 0; i < kNotes; ++i)
            note(a, id, QStringLiteral("%1-n%2").arg(id).arg(i), QStringLiteral("marker-%1-%2").arg(id).arg(i));
        ASSERT_TRUE(a.main->save());
        a.engine->topicSetDirty(id);
        a.engine->saveNotify();

        // The upload fails: the engine says it waits for the server, and why.
        ASSERT_TRUE(waitFor([&] { return a.engine->recoveryDelayMs() > 0; }, 20000));
        // A fetch already under way shows its own words until its request times out.
        EXPECT_TRUE(waitFor([&] { return a.engine->syncStatus().contains(QStringLiteral("sync server")); }, 10000))
            << a.engine->syncStatus().toStdString();
        waitFor([] { return false; }, 4000); // the fault lasts; the engine keeps trying
        EXPECT_EQ(serverNotes(id), 0);

        // The server answers again: nobody presses anything.
        proxy->clearFault();
        ASSERT_TRUE(proxy->comeBack());
        QElapsedTimer back;
        back.start();
        const bool healed = waitFor([&] {
            return serverNotes(id) == kNotes && localNotes(b, id) == kNotes;
        }, 30000);
        EXPECT_TRUE(healed) << "server " << serverNotes(id) << ", B " << localNotes(b, id) << " after "
                            << back.elapsed() << " ms";
        EXPECT_EQ(localRows(a, id), kNotes);
        EXPECT_EQ(localRows(b, id), kNotes);
        EXPECT_EQ(contents(a, id), contents(b, id));
        EXPECT_TRUE(waitFor([&] { return a.engine->recoveryDelayMs() == 0; }, 10000));
        EXPECT_FALSE(a.engine->syncStatus().contains(QStringLiteral("sync server")));
        if (!healed)
            break;
    }
}

// An edit saved while its notebook's upload waits for the server's answer: the window finds
// the notebook already marked for sync and saves only the note, and the answer to the earlier
// upload must not leave the edit behind. Whether the edit lands before the request leaves or
// while the server is slow to answer, the other device gets it with nothing more pressed.
TEST_F(RecoveryTest, AnEditSavedWhileItsNotebookUploadsReachesTheOtherDevice)
{
    if (!server)
        return;
    start(a, tune);
    start(b, tune);
    fetchOnChange(b);
    const QString id = QStringLiteral("SLOW");
    topic(a, id, QStringLiteral("Edited while it uploads"));
    note(a, id, QStringLiteral("slow-1"), QStringLiteral("marker-slow-1"));
    ASSERT_TRUE(a.main->save());
    a.engine->topicSetDirty(id);
    a.engine->saveNotify();
    ASSERT_TRUE(waitFor([&] { return value(b, QStringLiteral("slow-1"), QStringLiteral("highlight_text")) == QLatin1String("marker-slow-1"); }, 30000));
    ASSERT_TRUE(waitFor([&] { return !a.engine->inFlight(); }, 30000));

    struct Case
    {
        const char *name;
        std::function<void(int)> secondEdit;
        std::function<bool(int)> arrived;
    };
    const Case cases[] = {
        {"another field of the note being sent",
         [&](int r) { edit(a, id, QStringLiteral("slow-1"), QStringLiteral("notetitle"), QStringLiteral("second-%1").arg(r)); },
         [&](int r) { return value(b, QStringLiteral("slow-1"), QStringLiteral("notetitle")) == QStringLiteral("second-%1").arg(r); }},
        {"a new note in the notebook",
         [&](int r) {
             a.main->reset();
             note(a, id, QStringLiteral("slow-new-%1").arg(r), QStringLiteral("marker-new-%1").arg(r));
             ASSERT_TRUE(a.main->save());
             a.engine->topicSetDirty(id);
             a.engine->saveNotify();
         },
         [&](int r) { return value(b, QStringLiteral("slow-new-%1").arg(r), QStringLiteral("highlight_text")) == QStringLiteral("marker-new-%1").arg(r); }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const int before = requests("_bulk_docs");
        // Slower than the pass takes to start, well short of the request's time-out.
        proxy->setFault(FaultProxy::Fault::Delay, 1500, 1, "_bulk_docs");
        ASSERT_NO_FATAL_FAILURE(markForSync(a, id));
        edit(a, id, QStringLiteral("slow-1"), QStringLiteral("comment"), QStringLiteral("first-%1").arg(round));
        ASSERT_TRUE(waitFor([&] { return requests("_bulk_docs") > before; }, 20000));
        // The window's save: the notebook still carries the flag from the first edit.
        EXPECT_FALSE(markForSync(a, id)) << "the upload was answered before the second edit";
        c.secondEdit(round);
        EXPECT_TRUE(waitFor([&] { return c.arrived(round); }, 30000));
        EXPECT_TRUE(value(b, QStringLiteral("slow-1"), QStringLiteral("comment")).contains(QStringLiteral("first-%1").arg(round)));
        proxy->clearFault();
        ASSERT_TRUE(waitFor([&] { return !a.engine->inFlight(); }, 30000));
        a.main->reset();
    }
}

// The same for an upload the user asked for (Force Sync on the notebook): the passes the edit
// starts leave that notebook to the upload under way, so unless its end sends the edit, nothing
// does. Whether the edit changes the note being sent or adds one, the other device gets it
// after the upload ends with nothing more pressed.
TEST_F(RecoveryTest, AnEditSavedDuringAForceSyncReachesTheOtherDevice)
{
    if (!server)
        return;
    start(a, tune);
    start(b, tune);
    fetchOnChange(b);
    const QString id = QStringLiteral("FORCED");
    topic(a, id, QStringLiteral("Edited while forced up"));
    note(a, id, QStringLiteral("forced-1"), QStringLiteral("marker-forced-1"));
    ASSERT_TRUE(a.main->save());
    a.engine->topicSetDirty(id);
    a.engine->saveNotify();
    ASSERT_TRUE(waitFor([&] { return value(b, QStringLiteral("forced-1"), QStringLiteral("highlight_text")) == QLatin1String("marker-forced-1"); }, 30000));
    ASSERT_TRUE(waitFor([&] { return !a.engine->inFlight() && a.engine->canSyncTopic(id); }, 30000));

    struct Case
    {
        const char *name;
        std::function<void(int)> edit;
        std::function<bool(int)> arrived;
    };
    const Case cases[] = {
        {"a field of the note being sent",
         [&](int r) { edit(a, id, QStringLiteral("forced-1"), QStringLiteral("notetitle"), QStringLiteral("during-%1").arg(r)); },
         [&](int r) { return value(b, QStringLiteral("forced-1"), QStringLiteral("notetitle")) == QStringLiteral("during-%1").arg(r); }},
        {"a new note in the notebook",
         [&](int r) {
             a.main->reset();
             note(a, id, QStringLiteral("forced-new-%1").arg(r), QStringLiteral("marker-new-%1").arg(r));
             ASSERT_TRUE(a.main->save());
             a.engine->topicSetDirty(id);
             a.engine->saveNotify();
         },
         [&](int r) { return value(b, QStringLiteral("forced-new-%1").arg(r), QStringLiteral("highlight_text")) == QStringLiteral("marker-new-%1").arg(r); }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        markForSync(a, id);
        edit(a, id, QStringLiteral("forced-1"), QStringLiteral("comment"), QStringLiteral("before-%1").arg(round));
        ASSERT_TRUE(waitFor([&] { return value(b, QStringLiteral("forced-1"), QStringLiteral("comment")).contains(QStringLiteral("before-%1").arg(round)); }, 30000));
        ASSERT_TRUE(waitFor([&] { return !a.engine->inFlight() && a.engine->canSyncTopic(id); }, 30000));
        // Force Sync sends the whole notebook; its answer held long enough to edit meanwhile.
        const int before = requests("_bulk_docs");
        proxy->setFault(FaultProxy::Fault::Delay, 1500, 1, "_bulk_docs");
        auto synced = std::make_shared<clouddevices::Answer<cloud::CloudError>>();
        a.engine->syncTopic(id, [synced](const cloud::CloudError &e) { synced->set(e); });
        ASSERT_TRUE(waitFor([&] { return requests("_bulk_docs") > before; }, 20000));
        EXPECT_FALSE(synced->has()) << "the upload was answered before the edit";
        // The window's save: the notebook marked for sync (the answer has not cleared it yet).
        markForSync(a, id);
        c.edit(round);
        ASSERT_TRUE(waitFor([&] { return synced->has(); }, 30000));
        EXPECT_FALSE(synced->get()) << synced->get().description().toStdString();
        proxy->clearFault();
        EXPECT_TRUE(waitFor([&] { return c.arrived(round); }, 30000));
        ASSERT_TRUE(waitFor([&] { return !a.engine->inFlight() && a.engine->canSyncTopic(id); }, 30000));
        a.main->reset();
    }
}

// A document tag renamed while the library's metadata goes up: the pass the rename asks for
// comes after the upload's answer (the window waits a while after the last change), and must
// still find the change to send.
TEST_F(RecoveryTest, ATagRenamedWhileTheLibraryMetadataUploadsReachesTheServer)
{
    if (!server)
        return;
    start(a, [](iCloudSyncManager::Environment &env) {
        tune(env);
        env.timings.syncDelayMs = 2500; // longer than the held answer below
    });
    const QString id = QStringLiteral("TAG-RENAMED");
    auto rename = [&](const QString &name) {
        a.main->reset();
        store::Record *tag = find(a, QStringLiteral("BookTag"), QStringLiteral("tagid"), id);
        if (!tag) {
            tag = a.main->insertNewObject(QStringLiteral("BookTag"));
            tag->setValueForKey(QStringLiteral("tagid"), id);
        }
        tag->setValueForKey(QStringLiteral("tagname"), name);
        ASSERT_TRUE(a.main->save());
        a.engine->bookMetaDirty(); // what the window's "BookMetaDirty" tells the engine
    };
    auto onServer = [&] {
        QByteArray body;
        if (server->admin("GET", db + QLatin1Char('/') + id, {}, &body) != 200)
            return QString();
        return QJsonDocument::fromJson(body).object().value(QStringLiteral("fields")).toObject()
            .value(QStringLiteral("tagname")).toString();
    };
    rename(QStringLiteral("first"));
    ASSERT_TRUE(waitFor([&] { return onServer() == QLatin1String("first"); }, 30000));
    ASSERT_TRUE(waitFor([&] { return !a.engine->inFlight(); }, 30000));

    const int before = requests("_bulk_docs");
    proxy->setFault(FaultProxy::Fault::Delay, 1500, 1, "_bulk_docs");
    rename(QStringLiteral("second"));
    ASSERT_TRUE(waitFor([&] { return requests("_bulk_docs") > before; }, 20000));
    rename(QStringLiteral("third"));
    ASSERT_TRUE(waitFor([&] { return onServer() == QLatin1String("second"); }, 20000));
    proxy->clearFault();
    EXPECT_TRUE(waitFor([&] { return onServer() == QLatin1String("third"); }, 20000)) << onServer().toStdString();
}

// At full size: the server goes away in the middle of a 2,000-note upload and comes back;
// then, with the server away again, both devices edit the notebook (each its own note, and one
// note in a different field on each side). Each time both devices and the server agree within
// 30 s of the server's return, with no note twice and no edit lost, and nobody presses anything.
TEST_F(RecoveryTest, ALargeUploadCutInTheMiddleAndOfflineEditsOnBothDevicesHeal)
{
    if (!server)
        return;
    start(a, tune);
    start(b, tune);
    fetchOnChange(a);
    fetchOnChange(b);
    constexpr int kNotes = 2000;
    const QString id = QStringLiteral("BIG");
    topic(a, id, QStringLiteral("Two thousand notes"));
    for (int i = 0; i < kNotes; ++i)
        note(a, id, QStringLiteral("big-%1").arg(i), QStringLiteral("marker-big-%1").arg(i));
    ASSERT_TRUE(a.main->save());
    a.engine->topicSetDirty(id);
    a.engine->saveNotify();

    // A few batches up, then the server is gone.
    ASSERT_TRUE(waitFor([&] { return requests("_bulk_docs") >= 3; }, 120000));
    proxy->goAway();
    const int before = serverNotes(id);
    EXPECT_LT(before, kNotes) << "the upload ended before the server went away";
    ASSERT_TRUE(waitFor([&] { return a.engine->recoveryDelayMs() > 0; }, 20000));
    waitFor([] { return false; }, 5000);
    ASSERT_TRUE(proxy->comeBack());
    QElapsedTimer back;
    back.start();
    // Within 30 s of the return the upload is resumed; the rest of the notes then travel at the
    // upload's own pace, and B takes them as they come.
    ASSERT_TRUE(waitFor([&] { return serverNotes(id) > before; }, 30000))
        << "nothing more reached the server " << back.elapsed() << " ms after its return";
    const bool complete = waitFor([&] { return serverNotes(id) == kNotes && localNotes(b, id) == kNotes; }, 240000);
    ASSERT_TRUE(complete) << "server " << serverNotes(id) << ", B " << localNotes(b, id);
    EXPECT_EQ(localRows(a, id), kNotes);
    EXPECT_EQ(localRows(b, id), kNotes);
    EXPECT_EQ(contents(a, id), contents(b, id));

    // Both devices offline, each edits: its own note, and the shared one in its own field.
    proxy->goAway();
    const struct Edit
    {
        clouddevices::Device *device;
        const char *note;
        const char *field;
        const char *value;
    } edits[] = {
        {&a, "big-5", "comment", "comment-A-offline"},
        {&b, "big-7", "comment", "comment-B-offline"},
        {&a, "big-9", "notetitle", "title-A-offline"},
        {&b, "big-9", "comment", "comment-B-on-9"},
    };
    for (const Edit &e : edits)
        edit(*e.device, id, QString::fromLatin1(e.note), QString::fromLatin1(e.field), QString::fromLatin1(e.value));
    ASSERT_TRUE(waitFor([&] { return a.engine->recoveryDelayMs() > 0 && b.engine->recoveryDelayMs() > 0; }, 20000));
    ASSERT_TRUE(proxy->comeBack());
    back.restart();
    auto holds = [&](clouddevices::Device &d, const Edit &e) {
        return value(d, QString::fromLatin1(e.note), QString::fromLatin1(e.field)).contains(QString::fromLatin1(e.value));
    };
    const bool merged = waitFor([&] {
        for (const Edit &e : edits)
            if (!holds(a, e) || !holds(b, e))
                return false;
        return true;
    }, 30000);
    for (const Edit &e : edits) {
        EXPECT_TRUE(holds(a, e)) << "A lacks " << e.value;
        EXPECT_TRUE(holds(b, e)) << "B lacks " << e.value;
    }
    EXPECT_TRUE(merged) << back.elapsed() << " ms after the server's return";
    EXPECT_TRUE(a.engine->conflictedTopics().isEmpty());
    EXPECT_TRUE(b.engine->conflictedTopics().isEmpty());
    EXPECT_EQ(serverNotes(id), kNotes);
    EXPECT_EQ(localRows(a, id), kNotes);
    EXPECT_EQ(localRows(b, id), kNotes);
}

} // namespace
