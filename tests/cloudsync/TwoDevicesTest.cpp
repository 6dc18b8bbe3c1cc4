// SPDX-License-Identifier: AGPL-3.0-or-later
// Upload, change fetch, sync buffer and merge with two devices (two stores, two engines, one
// account) on the real server behind the fault proxy. Every edit writes a marker; after each
// run every marker is found on both devices, in a note, or on the conflicted side that kept it.
#include "CloudDevices.h"

#include <app/AppPrompts.h>
#include <cloudsync/CloudCache.h>
#include <cloudsync/CloudOperations.h>
#include <cloudsync/CloudRecords.h>
#include <cloudsync/NoteSearchItems.h>
#include <cloudsync/RecordMerge.h>
#include <cloudsync/SyncBuffer.h>
#include <cloudsync/iCloudSyncManager.h>
#include <db/HashtagIndex.h>
#include <db/QlModelTool.h>
#include <library/LibrarySearchIndex.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace cloudsync;
using synctest::FaultProxy;
using synctest::SyncTestServer;
using synctest::waitFor;

using clouddevices::Answer;
using clouddevices::Device;

namespace {

class TwoDevicesTest : public clouddevices::CloudDevicesTest
{
};

TEST_F(TwoDevicesTest, ANotebookTravelsAndOwnUploadsAreNotReadBack)
{
    start(a);
    start(b);
    topic(a, QStringLiteral("T1"), QStringLiteral("Reading list"));
    for (int i = 0; i < 5; ++i)
        note(a, QStringLiteral("T1"), QStringLiteral("n%1").arg(i), QStringLiteral("marker-a-%1").arg(i));
    // A note over 256 KiB travels with its bulk as an attachment.
    note(a, QStringLiteral("T1"), QStringLiteral("big"), QString(300000, QLatin1Char('x')) + QStringLiteral("marker-big"));
    ASSERT_TRUE(a.main->save());

    ASSERT_FALSE(upload(a, QStringLiteral("T1")));
    a.main->reset();
    EXPECT_FALSE(find(a, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("T1"))
                     ->valueForKey(QStringLiteral("syncdirty")).toBool());

    proxy->seen.clear();
    EXPECT_EQ(fetch(a), FetchNoData) << "own uploads come back as already applied";
    EXPECT_EQ(requests("_bulk_get"), 0);

    EXPECT_EQ(fetch(b), FetchNewData);
    EXPECT_EQ(contents(b, QStringLiteral("T1")), contents(a, QStringLiteral("T1")));
    EXPECT_TRUE(noteText(b, QStringLiteral("big")).endsWith(QLatin1String("marker-big")));
    store::Record *t = find(b, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("T1"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Reading list"));

    // Each changed record is read once: a second fetch finds nothing new.
    proxy->seen.clear();
    EXPECT_EQ(fetch(b), FetchNoData);
    EXPECT_EQ(requests("_bulk_get"), 0);
}

// The windows are told which notebooks a fetch brought, once the save holding them is merged
// into the main context (the library, the cards and the open map read them then); a fetch that
// brings nothing tells nothing.
TEST_F(TwoDevicesTest, AFetchTellsTheWindowsWhichNotebooksArrived)
{
    start(a);
    QList<QStringList> told;
    int mergedWhenTold = -1;
    int merges = 0;
    start(b, [&](iCloudSyncManager::Environment &env) {
        env.mergeIntoMain = [&](const store::SaveNotification &saved) {
            b.main->mergeChangesFromContextDidSave(saved);
            ++merges;
        };
        env.refreshAfterDBChange = [&](const QStringList &topics) {
            told << topics;
            mergedWhenTold = merges;
        };
    });
    topic(a, QStringLiteral("TW"), QStringLiteral("Told"));
    for (int i = 0; i < 3; ++i)
        note(a, QStringLiteral("TW"), QStringLiteral("tw%1").arg(i), QStringLiteral("marker-tw-%1").arg(i));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("TW")));
    told.clear();

    EXPECT_EQ(fetch(b), FetchNewData);
    ASSERT_TRUE(waitFor([&] { return !told.isEmpty(); }, 10000));
    EXPECT_EQ(told.first(), QStringList{QStringLiteral("TW")});
    EXPECT_GE(mergedWhenTold, 1);
    EXPECT_EQ(told.size(), 1);

    told.clear();
    EXPECT_EQ(fetch(b), FetchNoData);
    waitFor([] { return false; }, 300); // the wait is the check: nothing more is told
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(TwoDevicesTest, EditsOnBothSidesKeepEveryMarker)
{
    start(a);
    start(b);
    topic(a, QStringLiteral("T2"), QStringLiteral("Both"));
    note(a, QStringLiteral("T2"), QStringLiteral("shared"), QStringLiteral("base"));
    note(a, QStringLiteral("T2"), QStringLiteral("onlyA"), QStringLiteral("base"));
    note(a, QStringLiteral("T2"), QStringLiteral("onlyB"), QStringLiteral("base"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("T2")));
    ASSERT_EQ(fetch(b), FetchNewData);

    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(5);
    a.main->reset();
    for (const char *id : {"shared", "onlyA"}) {
        store::Record *n = find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), QString::fromLatin1(id));
        n->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("marker-A-%1").arg(QString::fromLatin1(id)));
        n->setValueForKey(QStringLiteral("note_date"), later);
    }
    ASSERT_TRUE(a.main->save());
    b.main->reset();
    for (const char *id : {"shared", "onlyB"}) {
        store::Record *n = find(b, QStringLiteral("BookNote"), QStringLiteral("noteid"), QString::fromLatin1(id));
        n->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("marker-B-%1").arg(QString::fromLatin1(id)));
        n->setValueForKey(QStringLiteral("note_date"), later);
    }
    ASSERT_TRUE(b.main->save());

    ASSERT_FALSE(upload(a, QStringLiteral("T2")));
    EXPECT_EQ(fetch(b), FetchNewData);
    // B changed "shared" too: its value stays, the notebook is conflicted and marked for upload.
    EXPECT_EQ(noteText(b, QStringLiteral("shared")), QStringLiteral("marker-B-shared"));
    EXPECT_TRUE(b.engine->conflictedTopics().contains(QStringLiteral("T2")));
    EXPECT_EQ(noteText(b, QStringLiteral("onlyA")), QStringLiteral("marker-A-onlyA"));
    EXPECT_EQ(noteText(b, QStringLiteral("onlyB")), QStringLiteral("marker-B-onlyB"));
    EXPECT_TRUE(find(b, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("T2"))
                    ->valueForKey(QStringLiteral("syncdirty")).toBool());

    // B's upload carries what B wrote alone; the note changed on both sides stays as each side
    // wrote it until the conflict is resolved: no marker is lost.
    ASSERT_FALSE(upload(b, QStringLiteral("T2")));
    EXPECT_EQ(fetch(a), FetchNewData);
    EXPECT_EQ(noteText(a, QStringLiteral("onlyB")), QStringLiteral("marker-B-onlyB"));
    EXPECT_EQ(noteText(a, QStringLiteral("onlyA")), QStringLiteral("marker-A-onlyA"));
    EXPECT_EQ(noteText(a, QStringLiteral("shared")), QStringLiteral("marker-A-shared"));
    EXPECT_EQ(noteText(b, QStringLiteral("shared")), QStringLiteral("marker-B-shared"));
}

// Offline edits on both devices, merged field by field: a field changed on one side only takes
// that side's value on both devices; one changed on both sides keeps the fetching device's
// value, conflicts its notebook, and the user is told the note by name with the field.
TEST_F(TwoDevicesTest, OfflineEditsMergeFieldByFieldAndSameFieldEditsAreNamed)
{
    start(a);
    start(b);
    topic(a, QStringLiteral("TF"), QStringLiteral("Fields"));
    topic(a, QStringLiteral("TC"), QStringLiteral("Clash"));
    for (const char *id : {"split", "onlyA", "onlyB"})
        note(a, QStringLiteral("TF"), QString::fromLatin1(id), QStringLiteral("base-%1").arg(QString::fromLatin1(id)));
    note(a, QStringLiteral("TC"), QStringLiteral("clash"), QStringLiteral("base-clash"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("TF")));
    ASSERT_FALSE(upload(a, QStringLiteral("TC")));
    ASSERT_EQ(fetch(b), FetchNewData);

    const struct Edit
    {
        const char *note;
        const char *field;   // notetitle, highlight_text or a comment ("comment")
        const char *a, *b;   // each device's offline value; null: that device left it
        const char *onB;     // after B fetched A's upload
        const char *onA;     // after A fetched B's upload in turn (null: B's upload is held)
    } edits[] = {
        {"split", "highlight_text", "text-A", nullptr, "text-A", "text-A"},
        {"split", "notetitle", nullptr, "title-B", "title-B", "title-B"},
        {"onlyA", "comment", "comment-A", nullptr, "comment-A", "comment-A"},
        {"onlyB", "notetitle", nullptr, "title-B", "title-B", "title-B"},
        {"clash", "notetitle", "title-A", "title-B", "title-B", nullptr},
        {"clash", "highlight_text", nullptr, "text-B", "text-B", nullptr},
    };
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(5);
    auto apply = [&](Device &d, bool onA) {
        d.main->reset();
        for (const Edit &e : edits) {
            const char *value = onA ? e.a : e.b;
            if (!value)
                continue;
            auto *n = static_cast<QlBookNote *>(find(d, QStringLiteral("BookNote"), QStringLiteral("noteid"), QString::fromLatin1(e.note)));
            ASSERT_TRUE(n) << e.note;
            if (QLatin1String(e.field) == QLatin1String("comment"))
                n->appendTextComment(QString::fromLatin1(value));
            else
                n->setValueForKey(QString::fromLatin1(e.field), QString::fromLatin1(value));
            n->setValueForKey(QStringLiteral("note_date"), later);
        }
        ASSERT_TRUE(d.main->save());
    };
    auto value = [&](Device &d, const Edit &e) {
        auto *n = static_cast<QlBookNote *>(find(d, QStringLiteral("BookNote"), QStringLiteral("noteid"), QString::fromLatin1(e.note)));
        if (!n)
            return QStringLiteral("<none>");
        if (QLatin1String(e.field) == QLatin1String("comment"))
            return n->getNoteText();
        return n->valueForKey(QString::fromLatin1(e.field)).toString();
    };
    apply(a, true);
    apply(b, false);

    ASSERT_FALSE(upload(a, QStringLiteral("TF")));
    ASSERT_FALSE(upload(a, QStringLiteral("TC")));
    EXPECT_EQ(fetch(b), FetchNewData);
    b.main->reset();
    for (const Edit &e : edits)
        EXPECT_EQ(value(b, e), QString::fromLatin1(e.onB)) << "on B: " << e.note << " " << e.field;
    EXPECT_FALSE(b.engine->conflictedTopics().contains(QStringLiteral("TF")));
    EXPECT_TRUE(b.engine->conflictedTopics().contains(QStringLiteral("TC")));
    const QString told = QStringLiteral("Notes changed on two devices");
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(b.alerts.cbegin(), b.alerts.cend(), [&](const AlertRequest &r) { return r.title == told; });
    }, 10000));
    const auto notice = std::find_if(b.alerts.cbegin(), b.alerts.cend(), [&](const AlertRequest &r) { return r.title == told; });
    // The clashing note by the title this device kept, with the field both changed; nothing
    // merged cleanly is named.
    EXPECT_TRUE(notice->informative.contains(QStringLiteral("\u201Ctitle-B\u201D: title"))) << notice->informative.toStdString();
    EXPECT_FALSE(notice->informative.contains(QStringLiteral("excerpt text"))) << notice->informative.toStdString();
    EXPECT_FALSE(notice->informative.contains(QStringLiteral("split"))) << notice->informative.toStdString();
    EXPECT_EQ(std::count_if(b.alerts.cbegin(), b.alerts.cend(), [&](const AlertRequest &r) { return r.title == told; }), 1);

    // B's merge of the notebook without a clash goes up and reaches A: both edits of "split".
    ASSERT_FALSE(upload(b, QStringLiteral("TF")));
    EXPECT_EQ(fetch(a), FetchNewData);
    a.main->reset();
    for (const Edit &e : edits)
        if (e.onA) {
            EXPECT_EQ(value(a, e), QString::fromLatin1(e.onA)) << "on A: " << e.note << " " << e.field;
        }
    EXPECT_EQ(contents(a, QStringLiteral("TF")), contents(b, QStringLiteral("TF")));
    EXPECT_TRUE(a.engine->conflictedTopics().isEmpty());
}

TEST_F(TwoDevicesTest, DeletionsGoFirstInTheirOwnBatchesAndReachTheOtherDevice)
{
    start(a);
    start(b);
    topic(a, QStringLiteral("T3"), QStringLiteral("Many"));
    for (int i = 0; i < 250; ++i)
        note(a, QStringLiteral("T3"), QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("x"));
    note(a, QStringLiteral("T3"), QStringLiteral("keep"), QStringLiteral("keep"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("T3")));
    ASSERT_EQ(fetch(b), FetchNewData);
    ASSERT_EQ(contents(b, QStringLiteral("T3")).size(), 251);

    a.main->reset();
    for (int i = 0; i < 250; ++i)
        a.main->deleteObject(find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"),
                                  QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0'))));
    note(a, QStringLiteral("T3"), QStringLiteral("fresh"), QStringLiteral("marker-fresh"));
    ASSERT_TRUE(a.main->save());
    proxy->seen.clear();
    ASSERT_FALSE(upload(a, QStringLiteral("T3")));
    EXPECT_GE(requests("POST /" + db.toUtf8() + "/_bulk_docs"), 4) << "three deletion batches, then the notes";

    EXPECT_EQ(fetch(b), FetchNewData);
    const QMap<QString, QString> left = contents(b, QStringLiteral("T3"));
    EXPECT_EQ(left.keys(), (QStringList{QStringLiteral("fresh"), QStringLiteral("keep")}));
    EXPECT_EQ(left, contents(a, QStringLiteral("T3")));
}

TEST_F(TwoDevicesTest, TheNotesSearchFindsWhatSyncBroughtAndForgetsWhatItDeleted)
{
    QTemporaryDir indexDir;
    HashtagSearchIndex::setDefaultIndex(std::make_unique<Fts5HashtagIndex>(indexDir.filePath(QStringLiteral("index.sqlite"))));
    HashtagSearchIndex *index = HashtagSearchIndex::defaultIndex();
    struct Restore
    {
        ~Restore() { HashtagSearchIndex::setDefaultIndex(nullptr); }
    } restore;
    start(a);
    start(b);
    // Only B keeps the index at first, so what the index holds is what B's fetch put there.
    b.defaults->setBoolForKey(true, NoteSearchItems::EnabledKey);
    topic(a, QStringLiteral("TS"), QStringLiteral("Searchable"));
    note(a, QStringLiteral("TS"), QStringLiteral("kept"), QStringLiteral("quokkafirst"));
    note(a, QStringLiteral("TS"), QStringLiteral("edited"), QStringLiteral("wombatbefore"));
    note(a, QStringLiteral("TS"), QStringLiteral("gone"), QStringLiteral("numbatgone"));
    note(a, QStringLiteral("TS"), QStringLiteral("merged"), QStringLiteral("bilbymerged"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("TS")));
    EXPECT_TRUE(index->search(QStringLiteral("quokkafirst")).isEmpty()) << "A does not keep the index";
    ASSERT_EQ(fetch(b), FetchNewData);
    for (const auto &[word, id] : {std::pair{"quokkafirst", "kept"}, {"wombatbefore", "edited"},
                                   {"numbatgone", "gone"}, {"bilbymerged", "merged"}})
        EXPECT_EQ(index->search(QString::fromLatin1(word)), QStringList{QStringLiteral("Note:") + QString::fromLatin1(id)})
            << word;
    const QString state = b.dir.filePath(QStringLiteral("quillon_notesspotlight0.mdb"));
    EXPECT_TRUE(libraryindex::readIndexState(state).contains(QStringLiteral("Note:gone")));

    // An edit as the editor makes it: the value and a later note date.
    int edits = 0;
    auto edit = [&](const QString &id, const QString &key, const QString &value) {
        store::Record *n = find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), id);
        n->setValueForKey(key, value);
        n->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc().addSecs(10 * ++edits));
    };
    // A edits one note, merges one into another and deletes one.
    a.main->reset();
    edit(QStringLiteral("edited"), QStringLiteral("highlight_text"), QStringLiteral("wombatafter"));
    edit(QStringLiteral("merged"), QStringLiteral("groupnoteid"), QStringLiteral("kept"));
    a.main->deleteObject(find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("gone")));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("TS")));
    ASSERT_EQ(fetch(b), FetchNewData);
    ASSERT_FALSE(find(b, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("gone")));
    EXPECT_EQ(index->search(QStringLiteral("wombatafter")), QStringList{QStringLiteral("Note:edited")});
    EXPECT_TRUE(index->search(QStringLiteral("wombatbefore")).isEmpty());
    EXPECT_TRUE(index->search(QStringLiteral("numbatgone")).isEmpty()) << "a deleted note is no longer found";
    EXPECT_TRUE(index->search(QStringLiteral("bilbymerged")).isEmpty()) << "a merged note is found through its group";
    EXPECT_EQ(index->search(QStringLiteral("quokkafirst")), QStringList{QStringLiteral("Note:kept")});
    EXPECT_FALSE(libraryindex::readIndexState(state).contains(QStringLiteral("Note:gone")));

    // An upload indexes what it sends and forgets what it deletes.
    a.defaults->setBoolForKey(true, NoteSearchItems::EnabledKey);
    a.main->reset();
    edit(QStringLiteral("edited"), QStringLiteral("highlight_text"), QStringLiteral("dingoupload"));
    a.main->deleteObject(find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("kept")));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("TS")));
    EXPECT_EQ(index->search(QStringLiteral("dingoupload")), QStringList{QStringLiteral("Note:edited")});
    EXPECT_TRUE(index->search(QStringLiteral("quokkafirst")).isEmpty());
}

TEST_F(TwoDevicesTest, TheLosingSidesOfAConflictedDocumentAreMergedThenDeleted)
{
    start(a);
    start(b);
    topic(a, QStringLiteral("TC"), QStringLiteral("Two branches"));
    note(a, QStringLiteral("TC"), QStringLiteral("edited"), QStringLiteral("base"));
    note(a, QStringLiteral("TC"), QStringLiteral("tombstone"), QStringLiteral("base-2"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("TC")));
    ASSERT_EQ(fetch(b), FetchNewData);
    auto serverDoc = [this](const QString &id, const QString &query = {}) {
        QByteArray answer;
        server->admin("GET", db + QLatin1Char('/') + id + query, {}, &answer);
        return QJsonDocument::fromJson(answer).object();
    };
    // Another device's edits reach the server by replication: branches from the synced
    // revisions, one an edit of "edited", one a deletion of "tombstone". Their revision ids sort
    // first, so the server keeps A's revisions as winners.
    const QJsonObject editedBase = serverDoc(QStringLiteral("edited"));
    const QJsonObject tombstoneBase = serverDoc(QStringLiteral("tombstone"));
    auto branch = [&](QJsonObject doc) {
        const QString base = doc.value(QLatin1String("_rev")).toString();
        const QString mark = QStringLiteral("0").repeated(32);
        doc.insert(QStringLiteral("_rev"), QStringLiteral("2-") + mark);
        doc.insert(QStringLiteral("_revisions"),
                   QJsonObject{{QStringLiteral("start"), 2},
                               {QStringLiteral("ids"), QJsonArray{mark, base.section(QLatin1Char('-'), 1)}}});
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("docs"), QJsonArray{doc}},
                                                          {QStringLiteral("new_edits"), false}}).toJson();
        ASSERT_LT(server->admin("POST", db + QStringLiteral("/_bulk_docs"), body), 300);
    };
    a.main->reset();
    store::Record *edited = find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("edited"));
    edited->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("marker-A"));
    edited->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc().addSecs(10));
    store::Record *tombstone = find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("tombstone"));
    tombstone->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("marker-A-2"));
    tombstone->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc().addSecs(10));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("TC")));
    // The test server takes replicated revisions only where no validation stands in the way:
    // it is lifted for the replication and put back.
    QJsonObject validation = serverDoc(QStringLiteral("_design/corvanelle"));
    ASSERT_TRUE(validation.contains(QLatin1String("validate_doc_update")));
    ASSERT_EQ(server->admin("DELETE", db + QStringLiteral("/_design/corvanelle?rev=")
                                          + validation.take(QStringLiteral("_rev")).toString()), 200);
    QJsonObject other = editedBase;
    QJsonObject fields = other.value(QLatin1String("fields")).toObject();
    fields.insert(QStringLiteral("highlight_text"), QStringLiteral("marker-C"));
    other.insert(QStringLiteral("fields"), fields);
    branch(other);
    branch(QJsonObject{{QStringLiteral("_id"), QStringLiteral("tombstone")},
                       {QStringLiteral("_rev"), tombstoneBase.value(QLatin1String("_rev"))},
                       {QStringLiteral("_deleted"), true}});
    ASSERT_LT(server->admin("PUT", db + QStringLiteral("/_design/corvanelle"), QJsonDocument(validation).toJson()), 300);
    ASSERT_TRUE(serverDoc(QStringLiteral("edited"), QStringLiteral("?conflicts=true")).contains(QLatin1String("_conflicts")));

    EXPECT_EQ(fetch(b), FetchNewData);
    // Both sides of "edited" differ from the last synced state: B keeps the losing side as its
    // own and the notebook waits for the user; the winner stays on the server and on A.
    EXPECT_EQ(noteText(b, QStringLiteral("edited")), QStringLiteral("marker-C"));
    EXPECT_TRUE(b.engine->conflictedTopics().contains(QStringLiteral("TC")));
    const QJsonObject after = serverDoc(QStringLiteral("edited"), QStringLiteral("?conflicts=true"));
    EXPECT_FALSE(after.contains(QLatin1String("_conflicts"))) << "the merged branch is deleted";
    EXPECT_EQ(after.value(QLatin1String("fields")).toObject().value(QLatin1String("highlight_text")).toString(),
              QStringLiteral("marker-A"));
    // A deleted branch brings nothing: the note is as the winner has it.
    EXPECT_EQ(noteText(b, QStringLiteral("tombstone")), QStringLiteral("marker-A-2"));
}

TEST_F(TwoDevicesTest, ARefusedSinceRestartsTheFetchFromTheBeginning)
{
    start(a);
    start(b);
    topic(a, QStringLiteral("T4"), QStringLiteral("Token"));
    note(a, QStringLiteral("T4"), QStringLiteral("t1"), QStringLiteral("marker-t1"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("T4")));
    ASSERT_FALSE(b.defaults->stringForKey(SyncKeys::PrevToken).isEmpty());

    proxy->setFault(FaultProxy::Fault::RefuseSince, 0, 1, "_changes?since");
    EXPECT_EQ(fetch(b), FetchFailed);
    EXPECT_TRUE(b.defaults->stringForKey(SyncKeys::PrevToken).isEmpty());
    proxy->clearFault();
    EXPECT_EQ(fetch(b), FetchNewData);
    EXPECT_EQ(noteText(b, QStringLiteral("t1")), QStringLiteral("marker-t1"));
}

TEST_F(TwoDevicesTest, APageWhoseRecordsCannotBeParkedKeepsItsToken)
{
    start(a);
    start(b);
    const QString before = b.defaults->stringForKey(SyncKeys::PrevToken);
    topic(a, QStringLiteral("T8"), QStringLiteral("Blocked"));
    note(a, QStringLiteral("T8"), QStringLiteral("k1"), QStringLiteral("marker-k1"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("T8")));

    // A file where the buffer folder should be: nothing can be parked.
    QFile blocker(b.dir.filePath(SyncBuffer::FolderName));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(fetch(b), FetchFailed);
    EXPECT_EQ(b.defaults->stringForKey(SyncKeys::PrevToken), before) << "the page comes again";
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    EXPECT_EQ(fetch(b), FetchNewData);
    EXPECT_EQ(noteText(b, QStringLiteral("k1")), QStringLiteral("marker-k1"));
}

// A fetch of two pages parks the first page's records and applies them with the second's; when
// that save fails, the first page's token is already kept, so no fetch brings those records
// again: the next fetch must apply their files once more instead of deleting them with its save.
TEST_F(TwoDevicesTest, RecordsOfAnEarlierPageComeInAfterTheirSaveFailed)
{
    start(a);
    start(b);
    const QString id = QStringLiteral("TS");
    constexpr int kNotes = 230; // more than one page of changes
    topic(a, id, QStringLiteral("Saved at the second try"));
    for (int i = 0; i < kNotes; ++i)
        note(a, id, QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("marker-s%1").arg(i));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, id));

    // The store refuses one of the notes (as a full disk or a locked file would the whole save).
    auto onStore = [&](const char *sql) {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(b.notebooks->path().toUtf8().constData(), &raw), SQLITE_OK);
        sqlite3_busy_timeout(raw, 5000);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(raw);
    };
    onStore("CREATE TRIGGER refuse_one BEFORE INSERT ON BookNote WHEN NEW.noteid = 's229' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(fetch(b), FetchFailed);
    EXPECT_TRUE(contents(b, id).isEmpty()) << "the failed save left nothing";
    onStore("DROP TRIGGER refuse_one");

    EXPECT_EQ(fetch(b), FetchNewData);
    const QMap<QString, QString> got = contents(b, id);
    EXPECT_EQ(got.size(), kNotes);
    EXPECT_TRUE(got == contents(a, id)) << "the same notes with the same contents";
    EXPECT_EQ(noteText(b, QStringLiteral("s000")), QStringLiteral("marker-s0"));
    EXPECT_TRUE(QDir(b.dir.filePath(SyncBuffer::FolderName)).entryList({QStringLiteral("*.rec")}).isEmpty());
}

TEST_F(TwoDevicesTest, APublicCopyAndAThumbnailOnlyChange)
{
    const QString publicDb = SyncTestServer::uniqueName(QStringLiteral("public"));
    ASSERT_EQ(server->admin("PUT", publicDb) / 100, 2);
    // Readable by all; each document writable only by its creator.
    const QByteArray onlyCreator = R"({"validate_doc_update":"function(n,o,u){ if (u.roles.indexOf('_admin') >= 0) return; if ((o && o.creator !== u.name) || n.creator !== u.name) throw({forbidden:'creator only'}); }"})";
    ASSERT_EQ(server->admin("PUT", publicDb + QStringLiteral("/_design/creator"), onlyCreator) / 100, 2);
    start(a);
    a.defaults->setStringForKey(publicDb, CloudOperations::PublicDatabaseKey);
    store::Record *t = topic(a, QStringLiteral("T9"), QStringLiteral("Public"));
    t->setValueForKey(QStringLiteral("forumowner"), QStringLiteral(R"({"publicCloud":true})"));
    note(a, QStringLiteral("T9"), QStringLiteral("pub1"), QStringLiteral("marker-pub1"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("T9")));
    QByteArray body;
    EXPECT_EQ(server->admin("GET", db + QStringLiteral("/T9"), {}, &body), 200);
    EXPECT_EQ(server->admin("GET", publicDb + QStringLiteral("/T9"), {}, &body), 200);
    EXPECT_EQ(server->admin("GET", publicDb + QStringLiteral("/pub1"), {}, &body), 200);
    EXPECT_FALSE(QJsonDocument::fromJson(body).object().contains(QStringLiteral("parent")))
        << "public copies carry no parent";

    // Only a new thumbnail: the notebook record is not sent, the new note is.
    QByteArray before;
    server->admin("GET", db + QStringLiteral("/T9"), {}, &before);
    a.main->reset();
    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::red);
    static_cast<QlTopic *>(find(a, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("T9")))
        ->setThumbnails({cover});
    note(a, QStringLiteral("T9"), QStringLiteral("pub2"), QStringLiteral("marker-pub2"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("T9")));
    QByteArray after;
    server->admin("GET", db + QStringLiteral("/T9"), {}, &after);
    EXPECT_EQ(QJsonDocument::fromJson(after).object().value(QStringLiteral("_rev")),
              QJsonDocument::fromJson(before).object().value(QStringLiteral("_rev")));
    EXPECT_EQ(server->admin("GET", db + QStringLiteral("/pub2")), 200);
}

TEST_F(TwoDevicesTest, FiftyParkedItemsBackUpTheNotebookFirst)
{
    start(a);
    start(b);
    topic(a, QStringLiteral("TB"), QStringLiteral("Backed up"));
    for (int i = 0; i < 60; ++i)
        note(a, QStringLiteral("TB"), QStringLiteral("b%1").arg(i), QStringLiteral("base"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("TB")));
    ASSERT_EQ(fetch(b), FetchNewData);
    const QString archive = QlModelTool::archiveId(
        QStringLiteral("TB"), RecordMerge::BackupKeyPrefix + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    auto edit = [&](int count, const QString &marker) {
        a.main->reset();
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(10);
        for (int i = 0; i < count; ++i) {
            store::Record *n = find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("b%1").arg(i));
            n->setValueForKey(QStringLiteral("highlight_text"), marker + QString::number(i));
            n->setValueForKey(QStringLiteral("note_date"), later);
        }
        ASSERT_TRUE(a.main->save());
        ASSERT_FALSE(upload(a, QStringLiteral("TB")));
    };
    edit(49, QStringLiteral("marker-49-"));
    ASSERT_EQ(fetch(b), FetchNewData);
    EXPECT_FALSE(find(b, QStringLiteral("Topic"), QStringLiteral("topicid"), archive)) << "49 items: no copy";
    EXPECT_EQ(noteText(b, QStringLiteral("b48")), QStringLiteral("marker-49-48"));
    edit(50, QStringLiteral("marker-50-"));
    ASSERT_EQ(fetch(b), FetchNewData);
    EXPECT_TRUE(find(b, QStringLiteral("Topic"), QStringLiteral("topicid"), archive)) << "50 items: a copy first";
    EXPECT_EQ(noteText(b, QStringLiteral("b49")), QStringLiteral("marker-50-49"));
}

TEST_F(TwoDevicesTest, ARunWithFaultsEndsWithTheSameNotesAndEveryMarker)
{
    start(a);
    start(b);
    topic(a, QStringLiteral("TF"), QStringLiteral("Faults"));
    for (int i = 0; i < 30; ++i)
        note(a, QStringLiteral("TF"), QStringLiteral("f%1").arg(i), QStringLiteral("marker-a-%1").arg(i));
    ASSERT_TRUE(a.main->save());

    // A dropped connection and a slow answer: whatever the first try did, the next one leaves
    // the notebook on the server without a conflict.
    proxy->setFault(FaultProxy::Fault::Drop, 0, 1, "_bulk_docs");
    upload(a, QStringLiteral("TF"));
    proxy->setFault(FaultProxy::Fault::Delay, 300, 2, "_bulk_docs");
    EXPECT_FALSE(upload(a, QStringLiteral("TF")));
    proxy->clearFault();

    // A server error while the documents are read: those ids wait in the failed-fetch list,
    // the rest of the page applies and the token moves on; the refetch brings them.
    proxy->setFault(FaultProxy::Fault::Status, 503, 1, "_bulk_get");
    EXPECT_EQ(fetch(b), FetchNewData);
    const QStringList failed = QVariant(b.defaults->arrayForKey(SyncKeys::FailedFetches)).toStringList();
    EXPECT_EQ(failed.size(), 20);
    proxy->clearFault();
    auto refetched = std::make_shared<Answer<cloud::CloudError>>();
    b.engine->performBlock([&] {
        b.ops->refetchFailedRecords(*b.engine, [refetched](const cloud::CloudError &e) { refetched->set(e); });
    });
    ASSERT_TRUE(waitFor([&] { return refetched->has(); }, 30000));
    EXPECT_FALSE(refetched->get());
    EXPECT_TRUE(QVariant(b.defaults->arrayForKey(SyncKeys::FailedFetches)).toStringList().isEmpty());

    // One note edited on both sides, the rest on one side each.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(5);
    a.main->reset();
    b.main->reset();
    for (int i = 0; i < 10; ++i) {
        store::Record *n = find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("f%1").arg(i));
        n->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("marker-A2-%1").arg(i));
        n->setValueForKey(QStringLiteral("note_date"), later);
    }
    for (int i = 9; i < 20; ++i) {
        store::Record *n = find(b, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("f%1").arg(i));
        n->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("marker-B2-%1").arg(i));
        n->setValueForKey(QStringLiteral("note_date"), later.addSecs(1));
    }
    ASSERT_TRUE(a.main->save());
    ASSERT_TRUE(b.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("TF")));
    // B's upload meets A's change of f9: that item fails as changed on the server, the rest go.
    const cloud::CloudError partial = upload(b, QStringLiteral("TF"));
    EXPECT_EQ(partial.code, cloud::PartialFailure);
    EXPECT_TRUE(b.engine->missedRecordIDs().contains(QStringLiteral("f9")));
    EXPECT_EQ(fetch(b), FetchNewData);
    EXPECT_EQ(fetch(a), FetchNewData);

    // Every marker is in a note on both devices, except f9's on the side that holds it in
    // its conflicted notebook.
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const QString id = QStringLiteral("f%1").arg(i);
        const QString expected = i < 9 ? QStringLiteral("marker-A2-%1").arg(i)
            : i < 20 ? QStringLiteral("marker-B2-%1").arg(i) : QStringLiteral("marker-a-%1").arg(i);
        if (i == 9) {
            EXPECT_EQ(noteText(a, id), QStringLiteral("marker-A2-9"));
            EXPECT_EQ(noteText(b, id), QStringLiteral("marker-B2-9"));
            EXPECT_TRUE(b.engine->conflictedTopics().contains(QStringLiteral("TF")));
            continue;
        }
        EXPECT_EQ(noteText(a, id), expected);
        EXPECT_EQ(noteText(b, id), expected);
    }
}

TEST_F(TwoDevicesTest, UploadFaultsHalveTheBatchOrFailOnlyTheRefusedItem)
{
    start(a);
    topic(a, QStringLiteral("T5"), QStringLiteral("Faults"));
    note(a, QStringLiteral("T5"), QStringLiteral("ok1"), QStringLiteral("fine"));
    note(a, QStringLiteral("T5"), QStringLiteral("bad"), QStringLiteral("refuse-me"));
    ASSERT_TRUE(a.main->save());

    proxy->setFault(FaultProxy::Fault::Status, 413, 1, "_bulk_docs");
    const cloud::CloudError tooLarge = upload(a, QStringLiteral("T5"));
    EXPECT_EQ(tooLarge.code, cloud::LimitExceeded);
    EXPECT_EQ(a.engine->batchCount(), 50);
    proxy->clearFault();

    // The server refuses one document: the rest are saved, the refused one is not retried.
    const QByteArray validation = R"({"validate_doc_update":"function(n){ if (n.fields && n.fields.highlight_text === 'refuse-me') throw({forbidden:'no'}); }"})";
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/_design/refuse"), validation) / 100, 2);
    upload(a, QStringLiteral("T5"));
    bool okCached = false;
    bool badCached = true;
    a.engine->performBlockAndWait([&] {
        okCached = a.engine->cache()->recordForKey(QStringLiteral("ok1")).has_value();
        badCached = a.engine->cache()->recordForKey(QStringLiteral("bad")).has_value();
    });
    EXPECT_TRUE(okCached);
    EXPECT_FALSE(badCached);
    EXPECT_FALSE(a.engine->missedRecordIDs().contains(QStringLiteral("bad")));
    // The engine's own passes may upload too; what counts is that the refused note is not
    // sent again and that an upload with nothing left to send clears the mark.
    proxy->watchedText = "refuse-me";
    proxy->watchedRequests = 0;
    EXPECT_FALSE(upload(a, QStringLiteral("T5")));
    EXPECT_EQ(proxy->watchedRequests, 0) << "the refused note is not sent again";
    proxy->watchedText.clear();
    // An upload marks its notebook while it runs: the mark ends cleared once the engine's
    // own passes are over too.
    EXPECT_TRUE(waitFor([&] {
        a.main->reset();
        return !find(a, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("T5"))
                    ->valueForKey(QStringLiteral("syncdirty")).toBool();
    }, 10000));
}

// Uploads asked for while one is on its way wait their turn, in the order asked: a plain
// upload, the metadata upload, a forced upload, the engine's own pass and another plain upload
// of one notebook, all asked at once. Each starts from what the one before it was answered, so
// none meets the records just written as conflicts and every note is written once.
TEST_F(TwoDevicesTest, UploadsAskedForTogetherRunOneAtATime)
{
    start(a);
    topic(a, QStringLiteral("U1"), QStringLiteral("Together"));
    for (int i = 0; i < 3; ++i)
        note(a, QStringLiteral("U1"), QStringLiteral("U1-%1").arg(i), QStringLiteral("marker-u-%1").arg(i));
    ASSERT_TRUE(a.main->save());

    // The first batch carrying the notes is held back, so the rest are asked for meanwhile.
    proxy->setFault(FaultProxy::Fault::Delay, 1500, 1, "marker-u-0");
    QMutex lock;
    QStringList order;
    QList<cloud::CloudError> errors;
    auto answer = [&](const QString &what) {
        return [&, what](const cloud::CloudError &e) {
            QMutexLocker locked(&lock);
            order << what;
            errors << e;
        };
    };
    a.engine->performBlock([&] {
        a.engine->syncContext()->reset();
        a.ops->syncNotebook(*a.engine, QStringLiteral("U1"), false, false, answer(QStringLiteral("first")));
        a.ops->syncBookTags(*a.engine, [done = answer(QStringLiteral("metadata"))](bool, const cloud::CloudError &e) {
            done(e);
        });
        a.ops->syncNotebook(*a.engine, QStringLiteral("U1"), false, true, answer(QStringLiteral("forced")));
        a.engine->asyncMaybeDispatchNextOperation(false);
        a.ops->syncNotebook(*a.engine, QStringLiteral("U1"), false, false, answer(QStringLiteral("last")));
    });
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locked(&lock);
        return order.size() == 4 && !a.engine->inFlight();
    }, 60000));
    proxy->clearFault();
    EXPECT_EQ(order.join(QLatin1Char(' ')).toStdString(), "first metadata forced last");
    for (int i = 0; i < errors.size(); ++i)
        EXPECT_FALSE(errors.at(i)) << order.value(i).toStdString() << ": " << errors.at(i).description().toStdString();
    EXPECT_TRUE(a.engine->missedRecordIDs().isEmpty());
    for (const QString &id : {QStringLiteral("U1"), QStringLiteral("U1-0"), QStringLiteral("U1-1"), QStringLiteral("U1-2")}) {
        QByteArray doc;
        ASSERT_EQ(server->admin("GET", db + QLatin1Char('/') + id, {}, &doc), 200) << id.toStdString();
        EXPECT_TRUE(QJsonDocument::fromJson(doc).object().value(QLatin1String("_rev")).toString().startsWith(QLatin1String("1-")))
            << id.toStdString() << " written more than once: " << doc.constData();
    }
    a.main->reset();
    EXPECT_FALSE(find(a, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("U1"))
                     ->valueForKey(QStringLiteral("syncdirty")).toBool());
}

TEST_F(TwoDevicesTest, RefetchReadsTwentyAtATime)
{
    start(a);
    topic(a, QStringLiteral("T6"), QStringLiteral("Refetch"));
    QStringList names;
    for (int i = 0; i < 45; ++i) {
        names << QStringLiteral("r%1").arg(i);
        note(a, QStringLiteral("T6"), names.last(), QStringLiteral("x"));
    }
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("T6")));
    start(b);
    proxy->seen.clear();
    auto answer = std::make_shared<Answer<QStringList>>();
    b.engine->performBlock([&] {
        b.ops->refetchRecordIDs(*b.engine, names, 0, [answer](const QStringList &left, const cloud::CloudError &) {
            answer->set(left);
        });
    });
    ASSERT_TRUE(waitFor([&] { return answer->has(); }, 30000));
    EXPECT_TRUE(answer->get().isEmpty());
    EXPECT_EQ(requests("_bulk_get"), 3);
}

TEST_F(TwoDevicesTest, ParkedRecordsSurviveARestartAndApplyInParkingOrder)
{
    start(a);
    topic(a, QStringLiteral("T7"), QStringLiteral("Parked"));
    note(a, QStringLiteral("T7"), QStringLiteral("p1"), QStringLiteral("marker-p1"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("T7")));

    // B reads the records but quits before applying them.
    start(b);
    b.engine.reset();
    b.defaults->removeObjectForKey(SyncKeys::PrevToken);
    b.defaults->synchronize();
    {
        Device &d = b;
        d.ops = std::make_shared<CloudOperations>(d.folder());
    }
    SyncBuffer buffer(b.folder());
    QList<SyncBuffer::Item> items;
    for (int round = 0; round < 2; ++round) {
        SyncBuffer::Item item;
        item.in.record.recordType = RecordType::BookNote;
        item.in.record.recordName = QStringLiteral("p2");
        item.in.record.zoneName = db;
        item.in.record.changeTag = QStringLiteral("1-x");
        item.in.record.fields = {{QStringLiteral("topicid"), QStringLiteral("T7")},
                                 {QStringLiteral("highlight_text"), QStringLiteral("marker-p2-%1").arg(round)}};
        item.zone = db;
        items << item;
        buffer.saveToSyncBuffer(items);
    }
    EXPECT_EQ(QDir(b.dir.filePath(SyncBuffer::FolderName)).entryList({QStringLiteral("*.rec")}).size(), 1);

    start(b);
    // The restart's fetch applied the parked file with the page it brought.
    EXPECT_EQ(noteText(b, QStringLiteral("p2")), QStringLiteral("marker-p2-1"));
    EXPECT_EQ(noteText(b, QStringLiteral("p1")), QStringLiteral("marker-p1"));
    EXPECT_TRUE(QDir(b.dir.filePath(SyncBuffer::FolderName)).entryList({QStringLiteral("*.rec")}).isEmpty());
}

TEST_F(TwoDevicesTest, ANoteWhoseBulkDataCannotBeReadIsReadAgainNotEmptied)
{
    start(a);
    start(b);
    const QString id = QStringLiteral("TB");
    const QString longText = QStringLiteral("marker-big ") + QString(300000, QLatin1Char('b'));
    topic(a, id, QStringLiteral("Bulk data"));
    note(a, id, QStringLiteral("big"), longText);
    note(a, id, QStringLiteral("small"), QStringLiteral("marker-small"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, id));

    // The note's fields travel in its attachment; the server fails every read of it.
    proxy->setFault(FaultProxy::Fault::Status, 500, -1, QByteArrayLiteral("/big/data"));
    fetch(b);
    EXPECT_EQ(noteText(b, QStringLiteral("small")), QStringLiteral("marker-small"));
    EXPECT_EQ(noteText(b, QStringLiteral("big")), QStringLiteral("<none>")) << "not taken without its text";
    EXPECT_TRUE(QVariant(b.defaults->arrayForKey(SyncKeys::FailedFetches)).toStringList().contains(QStringLiteral("big")));

    proxy->clearFault();
    auto answer = std::make_shared<Answer<cloud::CloudError>>();
    b.engine->performBlock([&] {
        b.ops->refetchFailedRecords(*b.engine, [answer](const cloud::CloudError &e) { answer->set(e); });
    });
    ASSERT_TRUE(waitFor([&] { return answer->has(); }, 30000));
    EXPECT_FALSE(answer->get()) << answer->get().description().toStdString();
    b.main->reset();
    EXPECT_EQ(noteText(b, QStringLiteral("big")), longText);
    EXPECT_TRUE(contents(b, id) == contents(a, id));

    // A later edit of the note, which this device now knows, is read again the same way: the
    // version it has is no sign that the edit arrived.
    const QString editedText = QStringLiteral("marker-edited ") + QString(300000, QLatin1Char('e'));
    store::Record *big = find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("big"));
    big->setValueForKey(QStringLiteral("highlight_text"), editedText);
    big->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc().addSecs(60));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, id));
    proxy->setFault(FaultProxy::Fault::Status, 500, -1, QByteArrayLiteral("/big/data"));
    fetch(b);
    b.main->reset();
    EXPECT_EQ(noteText(b, QStringLiteral("big")), longText) << "kept as it was, not emptied";
    proxy->clearFault();
    auto again = std::make_shared<Answer<cloud::CloudError>>();
    b.engine->performBlock([&] {
        b.ops->refetchFailedRecords(*b.engine, [again](const cloud::CloudError &e) { again->set(e); });
    });
    ASSERT_TRUE(waitFor([&] { return again->has(); }, 30000));
    EXPECT_FALSE(again->get()) << again->get().description().toStdString();
    b.main->reset();
    EXPECT_EQ(noteText(b, QStringLiteral("big")), editedText);
    EXPECT_TRUE(QVariant(b.defaults->arrayForKey(SyncKeys::FailedFetches)).toStringList().isEmpty());
}

} // namespace
