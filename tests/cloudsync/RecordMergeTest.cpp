// SPDX-License-Identifier: AGPL-3.0-or-later
// The merge rules on a local store and cache: the gate, keep-local and conflicts, the two-day
// rule after a safety copy, deletions on this device, and the other record types; the sync
// buffer's threshold and file names.
#include <cloudsync/CloudCache.h>
#include <cloudsync/CloudRecords.h>
#include <cloudsync/RecordMerge.h>
#include <cloudsync/SyncBuffer.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <ChildProcess.h>
#include <TestSupport.h>
#include <ThreadRefusal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

using namespace cloudsync;

namespace {

// Merges hand-built fetched records into a store and cache in a temporary folder, and drives the
// sync buffer with files on disk. A typical merge test builds the state in a fixed order: a local
// note, its cache row through synced(), a local edit, then mergeRecord() with the fetched copy.
// The outcome is read back from the note, the cache, conflicted and state. The order matters
// because synced() records the note as it stands at that moment, and later edits count as changes
// against that row. The buffer tests need no fixture and follow the cycle of saving, taking and
// deleting cleared files.
class RecordMergeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QlModelTool::registerWithModel();
        // The defaults come before the cache and the merge, since both are handed this raw
        // pointer.
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        auto opened = store::Store::open(dir.filePath(QStringLiteral("n.sqlite")), QlDataModel::managedObjectModel());
        ASSERT_TRUE(opened);
        notebooks = opened.value();
        db = std::move(store::Context::create(notebooks).value());
        cache = CloudCache::open(dir.path(), defaults.get()).cache;
        ASSERT_TRUE(cache);
        // The environment borrows raw pointers to the fixture's members, and its two callbacks
        // capture the fixture itself, so the merge must not outlive either.
        RecordMerge::Env env;
        env.db = db.get();
        env.cache = cache.get();
        env.defaults = defaults.get();
        env.currentUser = QStringLiteral("me");
        env.conflicted = [this] { return conflicted; };
        env.setConflicted = [this](const QStringList &t) { conflicted = t; };
        // The merge writes into the fixture's own state object. A test can therefore assign state
        // = {} between cases without rebuilding the merge, as the address stays the same.
        env.state = &state;
        merge = std::make_unique<RecordMerge>(env);
        QlTopic *t = static_cast<QlTopic *>(db->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(QStringLiteral("T"));
        t->setValueForKey(QStringLiteral("title"), QStringLiteral("Notebook"));
        t->setValueForKey(QStringLiteral("syncmode"), 0);
    }

    // Inserts a note into notebook T and saves it, so that edits made afterwards are pending
    // changes on a stored record. The pointer is not owned by the caller; the context db keeps the
    // object.
    QlBookNote *localNote(const QString &id, const QString &text, const QDateTime &date)
    {
        auto *n = static_cast<QlBookNote *>(db->insertNewObject(QStringLiteral("BookNote")));
        n->setNoteid(id);
        n->setTopicid(QStringLiteral("T"));
        n->setHighlight_text(text);
        n->setNote_date(date);
        EXPECT_TRUE(db->save());
        return n;
    }
    // The cache row of a note as last synced.
    void synced(QlBookNote *n, const QString &tag = QStringLiteral("1-a"))
    {
        // The row holds the hash and the JSON of the note's present content, which become the base
        // for telling local changes from fetched ones. Called after an edit, it would record that
        // edit as already synced and the merge would see nothing changed here.
        QlCloudRecord r;
        r.recordType = RecordType::BookNote;
        r.recordName = n->noteid();
        r.zoneName = QStringLiteral("db");
        r.changeTag = tag;
        cache->setRecord(r, n->topicid(), n->hashOfDataCRC(), CloudRecords::cacheJson(n->dictionaryOfDataCRC(), false),
                         n->note_date(), n->noteid());
    }
    // The default tag 2-b differs from the 1-a that synced() stores, so the record passes the
    // change tag gate unless a test makes the two equal. The default creator is the environment's
    // current user. The record carries three fields and no notetitle, so a title written here has
    // no fetched counterpart.
    CloudRecords::Incoming fetchedNote(const QString &id, const QString &text, const QDateTime &date,
                                       const QString &tag = QStringLiteral("2-b"), const QString &creator = QStringLiteral("me"))
    {
        CloudRecords::Incoming in;
        in.record.recordType = RecordType::BookNote;
        in.record.recordName = id;
        in.record.zoneName = QStringLiteral("db");
        in.record.changeTag = tag;
        in.record.fields = {{QStringLiteral("topicid"), QStringLiteral("T")},
                            {QStringLiteral("highlight_text"), text},
                            {QStringLiteral("note_date"), date}};
        in.creator = creator;
        return in;
    }
    // Looks the note up again by id instead of reusing an older pointer, so a test also notices a
    // note that was removed or replaced by the merge.
    QlBookNote *note(const QString &id)
    {
        return QlModelTool::sharedInstanceWith(db.get())->getNoteFromId(id);
    }

    // Members are destroyed in reverse order of declaration: the merge goes first, then the
    // objects it points to, and the temporary folder last, after the store and cache with files in
    // it. Keep new members in that order.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<store::Store> notebooks;
    std::unique_ptr<store::Context> db;
    std::unique_ptr<CloudCache> cache;
    QStringList conflicted;
    MergeState state;
    std::unique_ptr<RecordMerge> merge;
    // A fixed UTC time keeps the date rules independent of the clock and the time zone of the
    // machine.
    const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
};

TEST_F(RecordMergeTest, NotesFollowTheKeepLocalAndConflictRules)
{
    struct Case
    {
        const char *name;
        bool editLocally;       // the local note changed since the last sync
        bool mindcloseOnly;     // ...only in a field the conflict test leaves out
        qint64 localAgeSeconds; // how much older the local note_date is than the fetched one
        bool expectRemote;
        bool expectConflict;
    };
    // The second and fourth cases make the same edit and differ only in age. With equal dates the
    // local text stays. With the fetched date 3 * 86400 = 259,200 seconds later, past the two-day
    // limit of 172,800, the fetched text wins, yet the notebook is still reported as conflicted.
    const Case cases[] = {
        {"unchanged here: fetched wins", false, false, 0, true, false},
        {"changed on both sides: local kept, conflict", true, false, 0, false, true},
        {"changed only in mindclose: fetched wins", true, true, 0, true, false},
        {"local three days older: fetched wins after a backup", true, false, 3 * 86400, true, true},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        conflicted.clear();
        // Clearing the state here means that the check for a safety copy after the loop sees the
        // last case alone. The three-day case therefore has to stay at the end of the table.
        state = {};
        const QString id = QStringLiteral("n%1").arg(i++);
        const QDateTime fetchedDate = t0.addSecs(c.localAgeSeconds);
        QlBookNote *n = localNote(id, QStringLiteral("base"), t0);
        // Must run before the edit below: the row then holds "base", and "marker-local" counts as
        // changed since the last sync.
        synced(n);
        // The edit is left unsaved and note_date is left at t0, so the merge has to notice it by
        // comparing content with the cache row, not by a newer date.
        if (c.editLocally) {
            if (c.mindcloseOnly)
                n->setValueForKey(QStringLiteral("mindclose"), 1);
            else
                n->setHighlight_text(QStringLiteral("marker-local"));
        }
        merge->mergeRecord(fetchedNote(id, QStringLiteral("marker-remote"), fetchedDate), 0);
        EXPECT_EQ(note(id)->highlight_text(), c.expectRemote ? QStringLiteral("marker-remote") : QStringLiteral("marker-local"));
        EXPECT_EQ(conflicted.contains(QStringLiteral("T")), c.expectConflict);
        // The notebook is marked for another upload exactly when the local text stands, because
        // the server then still holds the other text.
        EXPECT_EQ(state.fetchDirtyTopics.contains(QStringLiteral("T")), !c.expectRemote);
        // The cache takes the fetched state whoever won.
        EXPECT_EQ(cache->recordForKey(id)->record->changeTag, QStringLiteral("2-b"));
    }
    ASSERT_TRUE(db->save());
    // The two-day case made a copy of the notebook before overwriting.
    EXPECT_TRUE(state.backedUpTopics.contains(QStringLiteral("T")));
}

// A note whose title changed here and whose excerpt changed elsewhere merges cleanly; the views
// that keep what they drew for a note while its date stays (the map's nodes) must see that the
// note changed, so a merge that took a fetched value dates the note after both sides.
TEST_F(RecordMergeTest, AFieldByFieldMergeThatTookAFetchedValueMovesTheNoteOn)
{
    struct Case
    {
        const char *name;
        qint64 localEditSeconds;   // when the title was changed here, after the last sync
        qint64 fetchedEditSeconds; // the fetched copy's date
        const char *fetchedText;   // its excerpt: "base" is what both sides last synced
        bool moves;                // the merged note's date is after both sides
    };
    // In the first case the local date is 10:01:00 and the fetched one 10:00:30; the second swaps
    // them. Both must end later than 10:01:00. In the third the fetched excerpt equals the synced
    // "base", so nothing is taken over and the date stays at 10:01:00.
    const Case cases[] = {
        {"edited here after the fetched edit", 60, 30, "text-there", true},
        {"edited here before the fetched edit", 30, 60, "text-there", true},
        {"the fetched copy brings only a date: nothing taken", 60, 30, "base", false},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        conflicted.clear();
        state = {};
        const QString id = QStringLiteral("f%1").arg(i++);
        QlBookNote *n = localNote(id, QStringLiteral("base"), t0);
        synced(n);
        const QDateTime localDate = t0.addSecs(c.localEditSeconds);
        const QDateTime fetchedDate = t0.addSecs(c.fetchedEditSeconds);
        // The title is changed after synced() and is absent from the fetched record, while the
        // excerpt is untouched here. No field has been changed on both sides, which is why no
        // conflict is expected below.
        n->setNotetitle(QStringLiteral("title-here"));
        n->setNote_date(localDate);
        merge->mergeRecord(fetchedNote(id, QString::fromLatin1(c.fetchedText), fetchedDate), 0);
        QlBookNote *merged = note(id);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->notetitle(), QStringLiteral("title-here"));
        EXPECT_EQ(merged->highlight_text(), QString::fromLatin1(c.fetchedText));
        EXPECT_FALSE(conflicted.contains(QStringLiteral("T")));
        EXPECT_TRUE(state.fetchDirtyTopics.contains(QStringLiteral("T"))) << "the merged note goes up again";
        if (c.moves) {
            // Strictly greater is needed. In the second case, adopting the fetched 10:01:00 would
            // beat the local date but only equal the fetched one, and a view that compares dates
            // could take the merged note for one it has already drawn.
            EXPECT_GT(merged->note_date(), std::max(localDate, fetchedDate));
        } else {
            EXPECT_EQ(merged->note_date(), localDate) << "a note left as it was keeps its date";
        }
    }
}

TEST_F(RecordMergeTest, TheGateDeletionsHereAndNotesWithoutCacheRows)
{
    QlBookNote *n = localNote(QStringLiteral("same"), QStringLiteral("base"), t0);
    // The row gets the same tag, 2-b, that fetchedNote() uses by default, so the first merge stops
    // at the gate although the text differs. The second passes true as the last argument, which
    // lets the same record through.
    synced(n, QStringLiteral("2-b"));
    EXPECT_EQ(merge->mergeRecord(fetchedNote(QStringLiteral("same"), QStringLiteral("x"), t0), 0), nullptr)
        << "an applied change tag is skipped";
    EXPECT_NE(merge->mergeRecord(fetchedNote(QStringLiteral("same"), QStringLiteral("x"), t0), 0, true), nullptr);

    // Deleted on this device: the cache row stays, the note is not brought back unless forced.
    QlCloudRecord gone;
    gone.recordType = RecordType::BookNote;
    gone.recordName = QStringLiteral("gone");
    gone.zoneName = QStringLiteral("db");
    // The fetched copy comes with 2-b, so the tag gate does not stop it. The null result comes
    // from the deletion rule: a cache row whose note no longer exists here.
    gone.changeTag = QStringLiteral("1-a");
    cache->setRecord(gone, QStringLiteral("T"), QStringLiteral("h"), {}, t0, gone.recordName);
    EXPECT_EQ(merge->mergeRecord(fetchedNote(QStringLiteral("gone"), QStringLiteral("x"), t0), 0), nullptr);
    EXPECT_EQ(note(QStringLiteral("gone")), nullptr);

    // A local note without a cache row, fetched from another author, keeps what was written here.
    QlBookNote *mine = localNote(QStringLiteral("mine"), QStringLiteral("marker-mine"), t0.addSecs(60));
    merge->mergeRecord(fetchedNote(QStringLiteral("mine"), QStringLiteral("theirs"), t0, QStringLiteral("1-z"),
                                   QStringLiteral("someone")), 0);
    // Compares the object itself and not just its text: a merge that deleted the note and inserted
    // a new one with the same id would break pointers held elsewhere.
    EXPECT_EQ(note(QStringLiteral("mine")), mine) << "not deleted and replaced";
    EXPECT_EQ(mine->highlight_text(), QStringLiteral("marker-mine"));

    // An excluded notebook changes nothing, not even the cache.
    defaults->setObjectForKey(QStringList{QStringLiteral("X")}, RecordMerge::FilteredTopicsKey);
    CloudRecords::Incoming other = fetchedNote(QStringLiteral("ex"), QStringLiteral("x"), t0);
    // Inserting under an existing key replaces the value, so the record moves from notebook T to
    // the excluded X.
    other.record.fields.insert(QStringLiteral("topicid"), QStringLiteral("X"));
    EXPECT_EQ(merge->mergeRecord(other, 0), nullptr);
    EXPECT_FALSE(cache->recordForKey(QStringLiteral("ex")).has_value());
}

TEST_F(RecordMergeTest, ALocalOnlyNotebookWithFetchedNotesSyncsAgain)
{
    // SetUp inserts the notebook without saving it, and nothing has saved since, so this lookup
    // has to find pending objects too. The merge must then return this same object, with syncmode
    // back at 0, instead of creating a second notebook.
    QlTopic *t = QlModelTool::sharedInstanceWith(db.get())->getTopicFromId(QStringLiteral("T"));
    t->setSyncmode(1);
    CloudRecords::Incoming in;
    in.record.recordType = RecordType::Topic;
    in.record.recordName = QStringLiteral("T");
    in.record.zoneName = QStringLiteral("db");
    in.record.changeTag = QStringLiteral("1-a");
    in.record.fields = {{QStringLiteral("title"), QStringLiteral("Notebook")}, {QStringLiteral("flags"), 2}};
    EXPECT_EQ(merge->mergeRecord(in, 0), t);
    EXPECT_EQ(t->syncmode().toInt(), 0);
}

TEST_F(RecordMergeTest, MediaIsKeptOnlyUnderItsOwnHash)
{
    const QByteArray bytes("picture bytes");
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QString file = dir.filePath(QStringLiteral("att"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing writes out the buffered bytes; the merge opens the file by its path and would
    // otherwise find it short or empty.
    f.close();
    // Both records point to the same file and differ only in the hash within their name. The
    // refused merge must therefore leave the file in place, or the second one would have nothing
    // to read.
    auto media = [&](const QString &hash) {
        CloudRecords::Incoming in;
        in.record.recordType = RecordType::Media;
        in.record.recordName = CloudRecords::mediaRecordName(QStringLiteral("n"), hash);
        in.record.zoneName = QStringLiteral("db");
        in.record.changeTag = QStringLiteral("1-a");
        in.attachmentFiles.insert(QStringLiteral("data"), file);
        return in;
    };
    auto tool = QlModelTool::sharedInstanceWith(db.get());
    merge->mergeRecord(media(QStringLiteral("0123456789abcdef0123456789abcdef")), 0);
    EXPECT_EQ(tool->getMediaObjectFromHash(QStringLiteral("0123456789abcdef0123456789abcdef")), nullptr)
        << "bytes that are not the named hash are not kept";
    merge->mergeRecord(media(md5), 0);
    ASSERT_NE(tool->getMediaObjectFromHash(md5), nullptr);
    // The cache row of a kept attachment carries the MD5 of its bytes as its hash.
    EXPECT_EQ(cache->recordForKey(CloudRecords::mediaRecordName(QStringLiteral("n"), md5))->hash, md5);
}

TEST_F(RecordMergeTest, SettingsTagsReviewsAndLinks)
{
    auto record = [](const QString &type, const QString &name, const QVariantMap &fields) {
        CloudRecords::Incoming in;
        in.record.recordType = type;
        in.record.recordName = name;
        in.record.zoneName = QStringLiteral("db");
        in.record.changeTag = QStringLiteral("1-a");
        in.record.fields = fields;
        return in;
    };
    const QString identity = QString(64, QLatin1Char('a'));   // a long document identity
    EXPECT_EQ(merge->mergeRecord(record(RecordType::BookConfig, QString(32, QLatin1Char('b')), {}), 0), nullptr)
        << "a 32-character setting name is ignored";
    store::Record *config = merge->mergeRecord(
        record(RecordType::BookConfig, identity, {{QStringLiteral("title"), QStringLiteral("T1")},
                                                  {QStringLiteral("taglist"), QStringLiteral("a")}}), 0);
    ASSERT_NE(config, nullptr);
    // Stores the merged setting first, so the taglist edit that follows is a change on top of what
    // was synced.
    ASSERT_TRUE(db->save());
    // Changed here in taglist, elsewhere in title: each side's change survives.
    config->setValueForKey(QStringLiteral("taglist"), QStringLiteral("marker-local-tags"));
    CloudRecords::Incoming second = record(RecordType::BookConfig, identity,
                                           {{QStringLiteral("title"), QStringLiteral("marker-remote-title")},
                                            {QStringLiteral("taglist"), QStringLiteral("a")}});
    // The first merge left 1-a in the cache; with the same tag the second record would be skipped
    // at the gate. For taglist the base is "a", here "marker-local-tags" and fetched "a", so the
    // local value stays. For title the base and the local value are both "T1", so the fetched
    // title is taken.
    second.record.changeTag = QStringLiteral("2-b");
    EXPECT_EQ(merge->mergeRecord(second, 0), config);
    EXPECT_EQ(config->valueForKey(QStringLiteral("taglist")).toString(), QStringLiteral("marker-local-tags"));
    EXPECT_EQ(config->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("marker-remote-title"));

    store::Record *tag = merge->mergeRecord(record(RecordType::BookTag, QStringLiteral("tag1"),
                                                   {{QStringLiteral("tagname"), QStringLiteral("Physics")}}), 0);
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(state.hasBookTagsDirty);

    // A review record deleted here (cache row, no local record) is not re-created.
    const QString reviewName = CloudRecords::reviewRecordName(t0);
    QlCloudRecord cached;
    cached.recordType = RecordType::SpacedRepetition;
    cached.recordName = reviewName;
    // No change tag is set on this row, so it does not match the fetched 1-a and the tag gate
    // cannot be the reason for the null result.
    cached.zoneName = QStringLiteral("db");
    cache->setRecord(cached, {}, {}, {}, t0, reviewName);
    EXPECT_EQ(merge->mergeRecord(record(RecordType::SpacedRepetition, reviewName, {{QStringLiteral("time"), t0}}), 0),
              nullptr);
    // The name is derived from the review's time. One second later must already give another name;
    // otherwise the merge would find the row of the deleted review and return null here as well.
    const QString fresh = CloudRecords::reviewRecordName(t0.addSecs(1));
    EXPECT_NE(merge->mergeRecord(record(RecordType::SpacedRepetition, fresh, {{QStringLiteral("time"), t0.addSecs(1)},
                                                                              {QStringLiteral("info"), QStringLiteral("4")}}), 0),
              nullptr);

    // Links: offered to the cloud drive only when another user made them and they have not run
    // out; one without an expiry does not run out.
    auto link = [&](const QString &name, const QString &creator, std::optional<int> days) {
        QVariantMap fields{{QStringLiteral("md5"), QStringLiteral("doc")}, {QStringLiteral("topicid"), QStringLiteral("T")}};
        // Expiry is set relative to the current time, not to t0, since a fixed date would run out
        // one day. With nullopt the date field is left out entirely, which is different from a
        // date in the past.
        if (days)
            fields.insert(QStringLiteral("date"), QDateTime::currentDateTimeUtc().addDays(*days));
        CloudRecords::Incoming in = record(RecordType::TopicBookLink, name, fields);
        in.creator = creator;
        return in;
    };
    merge->mergeRecord(link(QStringLiteral("T|own"), QStringLiteral("me"), 1), 0);
    merge->mergeRecord(link(QStringLiteral("T|old"), QStringLiteral("ann"), -1), 0);
    merge->mergeRecord(link(QStringLiteral("T|new"), QStringLiteral("ann"), 1), 0);
    merge->mergeRecord(link(QStringLiteral("T|undated"), QStringLiteral("ann"), std::nullopt), 0);
    // Of the four links, "own" was made by the current user and "old" ran out yesterday, so two
    // remain, in the order they were merged. The size is asserted first because at() must not be
    // called beyond the end of the list.
    ASSERT_EQ(state.links.size(), 2);
    EXPECT_EQ(state.links.at(0).record.recordName, QStringLiteral("T|new"));
    EXPECT_EQ(state.links.at(1).record.recordName, QStringLiteral("T|undated"));
    EXPECT_TRUE(db->save());
}

// Checks that records wait until 1,024 are parked, unless take() is called with true, and that
// files taken earlier are cleared without touching those parked later.
TEST(SyncBufferTest, ThresholdNamesAndReparking)
{
    QTemporaryDir dir;
    SyncBuffer buffer(dir.path());
    auto item = [](const QString &name) {
        SyncBuffer::Item it;
        it.in.record.recordType = RecordType::BookNote;
        it.in.record.recordName = name;
        it.in.record.zoneName = QStringLiteral("db");
        it.zone = QStringLiteral("db");
        return it;
    };
    // Server names never leave the folder.
    QList<SyncBuffer::Item> odd{item(QStringLiteral("../../escape")), item(QStringLiteral("a/b.c"))};
    // These two files stay in the folder and count towards the threshold below.
    buffer.saveToSyncBuffer(odd);
    const QDir folder(dir.filePath(SyncBuffer::FolderName));
    EXPECT_EQ(folder.entryList({QStringLiteral("*.rec")}).size(), 2);
    // Used unchanged, the first name would climb two levels from the buffer folder and end up
    // beside the temporary folder, which is the path tested here.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("../escape.rec"))));
    QList<SyncBuffer::Item> items;
    // 1,021 records plus the two odd names make 1,023, one short of the threshold.
    for (int i = 0; i < 1021; ++i)
        items << item(QStringLiteral("n%1").arg(i));
    buffer.saveToSyncBuffer(items);
    EXPECT_TRUE(buffer.take(false).isEmpty()) << "1,023 waiting files wait";
    // Records parked with their attachment files beside them.
    auto withFile = [&](const QString &name) {
        SyncBuffer::Item it = item(name);
        const QString file = dir.filePath(name + QStringLiteral(".download"));
        // The file is written outside the buffer folder, as a finished download would be. It is
        // closed when the lambda returns, so its content is on disk before the buffer picks it up.
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bulk");
        it.in.attachmentFiles.insert(QStringLiteral("data"), file);
        return it;
    };
    QList<SyncBuffer::Item> one{withFile(QStringLiteral("last"))};
    buffer.saveToSyncBuffer(one);
    // The record "last" brings the count to 2 + 1,021 + 1 = 1,024, so the buffer hands out its
    // records without being forced. By name "last" would sort before "n0"; finding it at the end
    // shows that parking order decides.
    const QList<SyncBuffer::Item> taken = buffer.take(false);
    EXPECT_EQ(taken.size(), 1024);
    EXPECT_EQ(taken.last().in.record.recordName, QStringLiteral("last")) << "applied in parking order";
    EXPECT_TRUE(buffer.take(true).isEmpty()) << "applied files are not applied again before the save";
    // Parked after the take: it waits, with its file, for the next apply.
    QList<SyncBuffer::Item> later{withFile(QStringLiteral("later"))};
    buffer.saveToSyncBuffer(later);
    // One attachment belongs to "last", which has been taken but not yet cleared, and one to
    // "later". Taking a record does not remove its files; deleteClearedFiles() does.
    EXPECT_EQ(folder.entryList({QStringLiteral("*.att")}).size(), 2);
    buffer.deleteClearedFiles();
    EXPECT_EQ(folder.entryList({QStringLiteral("*.rec")}).size(), 1);
    const QStringList files = folder.entryList({QStringLiteral("*.att")});
    ASSERT_EQ(files.size(), 1);
    // Removing four characters strips the .rec ending, so the attachment must begin with the same
    // stem as its record. This ties the remaining file to "later" and not to "last".
    EXPECT_TRUE(files.first().startsWith(SyncBuffer::fileName(QStringLiteral("db"), {}, QStringLiteral("later")).chopped(4)));
    // A single waiting record is far below the threshold, so it must be asked for with true. Its
    // attachment path must still lead to an existing file after the others were deleted.
    const QList<SyncBuffer::Item> rest = buffer.take(true);
    ASSERT_EQ(rest.size(), 1);
    EXPECT_TRUE(QFile::exists(rest.first().in.attachmentFiles.value(QStringLiteral("data"))));
}

// The files of one write go out together: a record parked twice in it still leaves one file,
// the later copy, in the later place of the order.
TEST(SyncBufferTest, ARecordParkedTwiceInOneWriteKeepsTheLaterCopyAndPlace)
{
    QTemporaryDir dir;
    SyncBuffer buffer(dir.path());
    auto item = [](const QString &name, const QString &text) {
        SyncBuffer::Item it;
        it.in.record.recordType = RecordType::BookNote;
        it.in.record.recordName = name;
        it.in.record.zoneName = QStringLiteral("db");
        it.in.record.fields.insert(QStringLiteral("highlight_text"), text);
        it.zone = QStringLiteral("db");
        return it;
    };
    QList<SyncBuffer::Item> items{item(QStringLiteral("twice"), QStringLiteral("first")), item(QStringLiteral("other"), {}),
                                  item(QStringLiteral("twice"), QStringLiteral("second"))};
    EXPECT_TRUE(buffer.saveToSyncBuffer(items));
    // A successful save empties the caller's list, so the items cannot be parked a second time by
    // accident; do not read them from it afterwards.
    EXPECT_TRUE(items.isEmpty());
    const QList<SyncBuffer::Item> taken = buffer.take(true);
    // Parked were "twice", "other" and "twice" again. The earlier copy gives up its place, so
    // "other" comes first and the copy with the text "second" follows.
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken.at(0).in.record.recordName, QStringLiteral("other"));
    EXPECT_EQ(taken.at(1).in.record.recordName, QStringLiteral("twice"));
    EXPECT_EQ(taken.at(1).in.record.fields.value(QStringLiteral("highlight_text")).toString(), QStringLiteral("second"));
}

// The buffer writes, reads and removes its files several at once; with every new thread
// refused it still does all of it, in the parking order, on the sync thread. Run again as a
// child program whose threads are refused.
TEST(SyncBufferTest, WritesReadsAndRemovesItsFilesWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    QTemporaryDir dir;
    SyncBuffer buffer(dir.path());
    // The folder and the buffer are set up while threads can still start. From here on a new
    // thread is refused, so the saving, taking and deleting below have to be done by the calling
    // thread.
    REFUSE_THREADS_OR_SKIP();
    QList<SyncBuffer::Item> items;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        SyncBuffer::Item it;
        it.in.record.recordType = RecordType::BookNote;
        it.in.record.recordName = QStringLiteral("n%1").arg(i);
        it.in.record.zoneName = QStringLiteral("db");
        it.zone = QStringLiteral("db");
        items << it;
        names << it.in.record.recordName;
    }
    ASSERT_TRUE(buffer.saveToSyncBuffer(items));
    QStringList taken;
    for (const SyncBuffer::Item &it : buffer.take(true))
        taken << it.in.record.recordName;
    // Forty names are enough to tell parking order from name order: sorted as text, "n10" would
    // come before "n2".
    EXPECT_EQ(taken, names);
    // Removal is checked too, since files left behind because no thread could start would be found
    // in the folder by the next line.
    buffer.deleteClearedFiles();
    EXPECT_TRUE(QDir(dir.filePath(SyncBuffer::FolderName)).entryList({QStringLiteral("*.rec")}).isEmpty());
}

} // namespace
