// SPDX-License-Identifier: AGPL-3.0-or-later
// The desktop search index of tags and notes: what text a note is found by, which notes have
// an item, and passes over a store that changes between them (notes added, edited, deleted,
// trashed, merged, emptied; pages of 200; an index that fails).
#include "../app/ShellFixture.h"

#include <db/QlModelTool.h>
#include <library/LibrarySearchIndex.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace libraryindex;

namespace {

// An index in memory that can be told to fail.
class MemoryIndex final : public HashtagSearchIndex
{
public:
    Result<void> deleteIdentifiers(const QStringList &identifiers) override
    {
        if (failing)
            return Error(QStringLiteral("index unavailable"));
        for (const QString &id : identifiers)
            items.remove(id);
        return {};
    }
    Result<void> indexItems(const QList<HashtagItem> &list) override
    {
        if (failing || ++indexCalls == refusedCall)
            return Error(QStringLiteral("index unavailable"));
        for (const HashtagItem &item : list)
            items.insert(item.identifier, item);
        return {};
    }
    QStringList search(const QString &, int) override { return {}; }
    QSet<QString> ids() const
    {
        const QList<QString> keys = items.keys();
        return QSet<QString>(keys.begin(), keys.end());
    }
    QHash<QString, HashtagItem> items;
    bool failing = false;
    int indexCalls = 0, refusedCall = 0; // refuses the call of that number alone
};

class IndexPassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool && tool->managedObjectContext());
        ctx = tool->managedObjectContext();
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
        t->setTopicid(QStringLiteral("TA"));
        t->setTitle(QStringLiteral("Biology"));
        t->setLocalbookmd5(QString(64, QLatin1Char('a')));
    }
    void TearDown() override { shell.end(); }
    QlBookNote *note(const QString &id, const QString &title, qint64 zindex = 0)
    {
        auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QlBookNote::entityName()));
        n->setNoteid(id);
        n->setTopicid(QStringLiteral("TA"));
        n->setNotetitle(title);
        n->setValueForKey(QStringLiteral("zindex"), zindex);
        n->setNote_date(QDateTime::currentDateTimeUtc());
        return n;
    }
    PassResult pass(const QDateTime &since = {})
    {
        EXPECT_TRUE(ctx->save().ok());
        return IndexPass(*tool, index, shell.dbFolder()).run(since);
    }
    // Saves what this store holds, then sets the key of the same record through a store object
    // of its own and saves there, as another process would: this store sees no notice of it.
    void setInAnotherProcess(store::Record *record, const QString &key, const QVariant &value)
    {
        ASSERT_TRUE(ctx->save().ok());
        Result<std::shared_ptr<store::Store>> other =
            store::Store::open(ctx->store()->path(), ctx->store()->sharedModel(), {store::JournalMode::Wal});
        ASSERT_TRUE(other.ok());
        Result<std::unique_ptr<store::Context>> c = store::Context::create(other.value());
        ASSERT_TRUE(c.ok());
        store::Record *same = c.value()->objectWithId(record->objectId());
        ASSERT_NE(same, nullptr);
        same->setValueForKey(key, value);
        ASSERT_TRUE(c.value()->save().ok());
    }
    // The state as another process reads it from the files (the list with its change log).
    QSet<QString> stateIds() const { return stateIds(shell.dbFolder()); }
    static QSet<QString> stateIds(const QString &folder)
    {
        static int copies = 0;
        const QString state = IndexPass::noteStatePath(folder);
        const QString copy = state + QStringLiteral(".copy%1").arg(++copies);
        QFile::copy(state, copy);
        QFile::copy(state + QStringLiteral(".log"), copy + QStringLiteral(".log"));
        return libraryindex::readIndexState(copy);
    }
    static QSet<QString> noteIds(std::initializer_list<const char *> ids)
    {
        QSet<QString> out;
        for (const char *id : ids)
            out << QStringLiteral("Note:") + QLatin1String(id);
        return out;
    }
    QSet<QString> notesIn(const MemoryIndex &i) const
    {
        QSet<QString> out;
        for (const QString &id : i.ids())
            if (id.startsWith(QLatin1String("Note:")))
                out << id;
        return out;
    }

    ShellFixture shell;
    std::shared_ptr<QlModelTool> tool;
    store::Context *ctx = nullptr;
    MemoryIndex index;
};

} // namespace

TEST(LibrarySearchIndexTest, ItemsAndTheTextANoteIsFoundBy)
{
    const QString text = noteSearchText(QStringLiteral("Title\u00a0one"), QStringLiteral("excerpt"),
                                        QStringLiteral("#exam word corvanelle3app://note/AB-12$x"));
    EXPECT_EQ(text, QStringLiteral("Title one\nexcerpt\nword "));
    struct Comment
    {
        const char *comment;
        const char *text;
    };
    // A comment's hashtags go first, then its note links (the older scheme's too).
    const Comment comments[] = {
        {"#only ", ""},
        {"plain words", "plain words"},
        {"a\u00a0b", "a b"},
        {"see corvanelleapp://note/X-1 here", "see  here"},
        {"a # b", "a # b"},
        {"corvanelle3app://no#cut te/AB9 tail", " tail"},
        {"corvanelle3app://note/ kept", "corvanelle3app://note/ kept"},
    };
    for (const Comment &c : comments)
        EXPECT_EQ(noteSearchText({}, {}, QString::fromUtf8(c.comment)), QString::fromUtf8(c.text)) << c.comment;

    struct Case
    {
        const char *name;
        QString text;
        qint64 zindex;
        QString group;
        bool qualifies;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("word"), 0, {}, true},
        {"blank", QStringLiteral(" \n "), 0, {}, false},
        {"map sketch", QStringLiteral("word"), 1 << 13, {}, false},
        {"annotation", QStringLiteral("word"), 1 << 29, {}, false},
        {"flashcard", QStringLiteral("word"), 1 << 15, {}, true},
        {"merged", QStringLiteral("word"), 0, QStringLiteral("N1"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(noteQualifies(c.text, c.zindex, c.group), c.qualifies) << c.name;

    const HashtagItem tag = tagItem(QStringLiteral("T1"), QStringLiteral("$$$CATEGORY2$$$Physics"));
    EXPECT_EQ(tag.identifier, QStringLiteral("BookTag:T1/$$$CATEGORY2$$$Physics"));
    EXPECT_EQ(tag.title, QStringLiteral("Physics"));
    EXPECT_EQ(tag.contentDescription, QStringLiteral("Tag Notebook"));
    EXPECT_EQ(noteItem(QStringLiteral("N"), QStringLiteral("t"), 1 << 15, QStringLiteral("Bio")).contentDescription,
              QStringLiteral("Card from: Bio"));
}

TEST_F(IndexPassTest, EachPassFollowsTheEditsOfTheStore)
{
    auto *tag = dynamic_cast<QlBookTag *>(ctx->insertNewObject(QlBookTag::entityName()));
    tag->setValueForKey(QStringLiteral("tagid"), QStringLiteral("G1"));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY1$$$Papers"));
    note(QStringLiteral("N1"), QStringLiteral("enzyme"));
    QlBookNote *n2 = note(QStringLiteral("N2"), QStringLiteral("membrane"));
    QlBookNote *n3 = note(QStringLiteral("N3"), QStringLiteral("protein"));
    QlBookNote *n4 = note(QStringLiteral("N4"), QStringLiteral("vector"));
    QlBookNote *n5 = note(QStringLiteral("N5"), QStringLiteral("matrix"));
    note(QStringLiteral("N6"), QStringLiteral("sketch"), 1 << 13);
    note(QStringLiteral("N7"), QStringLiteral("card"), 1 << 15);
    PassResult r = pass();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(notesIn(index), noteIds({"N1", "N2", "N3", "N4", "N5", "N7"}));
    EXPECT_EQ(index.items.value(QStringLiteral("Note:N1")).contentDescription, QStringLiteral("Note from: Biology"));
    EXPECT_EQ(index.items.value(QStringLiteral("Note:N7")).contentDescription, QStringLiteral("Card from: Biology"));
    EXPECT_TRUE(index.ids().contains(QStringLiteral("BookTag:G1/$$$CATEGORY1$$$Papers")));
    EXPECT_EQ(stateIds(), notesIn(index));

    // Edit, delete, trash, merge and empty notes, and retitle the tag.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-1);
    n2->setNotetitle(QStringLiteral("cell membrane"));
    n2->setNote_date(QDateTime::currentDateTimeUtc().addSecs(5));
    ctx->deleteObject(n3);
    n4->setNoteid(QStringLiteral("DELETED_N4"));
    n5->setValueForKey(QStringLiteral("groupnoteid"), QStringLiteral("N1"));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY1$$$Articles"));
    r = pass(since);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(notesIn(index), noteIds({"N1", "N2", "N7"}));
    EXPECT_EQ(index.items.value(QStringLiteral("Note:N2")).title, QStringLiteral("cell membrane\n"));
    EXPECT_FALSE(index.ids().contains(QStringLiteral("BookTag:G1/$$$CATEGORY1$$$Papers")));
    EXPECT_TRUE(index.ids().contains(QStringLiteral("BookTag:G1/$$$CATEGORY1$$$Articles")));
    EXPECT_EQ(stateIds(), notesIn(index));

    // A note whose text goes empty loses its item.
    n2->setNotetitle(QString());
    n2->setNote_date(QDateTime::currentDateTimeUtc().addSecs(10));
    r = pass(since);
    EXPECT_EQ(notesIn(index), noteIds({"N1", "N7"}));
}

TEST_F(IndexPassTest, PagesCoverEveryNoteOnceAndAFailedIndexIsNotRecorded)
{
    for (int i = 0; i < 401; ++i)
        note(QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("word %1").arg(i));
    index.failing = true;
    PassResult r = pass();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(stateIds().isEmpty()) << "nothing indexed, nothing recorded";
    index.failing = false;
    r = pass();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.notesIndexed, 401);
    EXPECT_EQ(r.pages, 3);
    EXPECT_EQ(notesIn(index).size(), 401);
    EXPECT_EQ(stateIds().size(), 401);

    // Refreshes of as many edited notes as one page holds (read with their date), of one more
    // and of two pages (the first page read with their date, the others page by page; the
    // dates shared by many, so the page read first ends among notes of its last date), the
    // edits spread over the notes, one of them emptied.
    QList<QlBookNote *> notes;
    for (int i = 0; i < 401; ++i)
        notes << tool->getNoteFromId(QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')));
    int round = 0;
    for (const int edited : {IndexPass::kPage, IndexPass::kPage + 1, 2 * IndexPass::kPage}) {
        SCOPED_TRACE(edited);
        const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(60 * ++round);
        QSet<QString> expected = notesIn(index);
        for (int i = 0; i < edited; ++i) {
            QlBookNote *n = notes.at((i * 2 + round) % notes.size());
            const QString title = i == 7 ? QString() : QStringLiteral("edited %1 %2").arg(round).arg(i);
            n->setNotetitle(title);
            n->setNote_date(since.addSecs(1 + i % 5));
            if (title.isEmpty())
                expected.remove(QStringLiteral("Note:") + n->noteid());
            else
                expected.insert(QStringLiteral("Note:") + n->noteid()); // emptied in an earlier round
        }
        r = pass(since);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.notesIndexed, edited - 1);
        EXPECT_EQ(notesIn(index), expected);
        for (int i = 0; i < edited; ++i) {
            if (i == 7)
                continue;
            const QString id = QStringLiteral("Note:") + notes.at((i * 2 + round) % notes.size())->noteid();
            ASSERT_EQ(index.items.value(id).title, QStringLiteral("edited %1 %2\n").arg(round).arg(i)) << i;
        }
        EXPECT_EQ(stateIds(), notesIn(index));
    }
}

// A full pass hands the index its items in batches, written beside the reading of the next
// pages; the first state file is made ready while the last one is written. A refused batch (the
// first, one in the middle, the last) is not recorded, the batches around it are, and the next
// pass indexes what it missed.
TEST_F(IndexPassTest, ABatchTheIndexRefusesIsNotRecordedWhileTheOnesAroundItAre)
{
    const int notes = 2 * IndexPass::kIndexBatch + 1;
    const auto id = [](int i) { return QStringLiteral("Note:B%1").arg(i, 5, 10, QLatin1Char('0')); };
    for (int i = 0; i < notes; ++i)
        note(QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("word %1").arg(i));
    ASSERT_TRUE(ctx->save().ok());
    struct Case
    {
        int refused;      // the call of indexItems refused (0: none)
        int firstMissing; // the first note that call held
        int missing;      // how many it held
    };
    for (const Case c : {Case{0, notes, 0}, Case{1, 0, IndexPass::kIndexBatch},
                         Case{2, IndexPass::kIndexBatch, IndexPass::kIndexBatch}, Case{3, notes - 1, 1}}) {
        SCOPED_TRACE(c.refused);
        MemoryIndex fresh;
        fresh.refusedCall = c.refused;
        QTemporaryDir folder;
        PassResult r = IndexPass(*tool, fresh, folder.path()).run({});
        EXPECT_EQ(r.ok, c.missing == 0);
        EXPECT_EQ(fresh.indexCalls, 3);
        EXPECT_EQ(r.notesIndexed, notes - c.missing);
        EXPECT_EQ(notesIn(fresh).size(), notes - c.missing);
        const QSet<QString> state = stateIds(folder.path());
        EXPECT_EQ(state, notesIn(fresh)) << "the state lists exactly what the index took";
        // The notes on either side of each batch's ends.
        for (const int i : {0, IndexPass::kIndexBatch - 1, IndexPass::kIndexBatch, 2 * IndexPass::kIndexBatch - 1,
                            notes - 1})
            EXPECT_EQ(state.contains(id(i)), i < c.firstMissing || i >= c.firstMissing + c.missing) << i;
        r = IndexPass(*tool, fresh, folder.path()).run({});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(notesIn(fresh).size(), notes);
        EXPECT_EQ(stateIds(folder.path()).size(), notes);
    }
}

TEST_F(IndexPassTest, AnImportedNotebookIsIndexedWholeAndOthersAreLeftAlone)
{
    note(QStringLiteral("A1"), QStringLiteral("older"));
    ASSERT_TRUE(pass().ok);
    auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
    t->setTopicid(QStringLiteral("TB"));
    t->setTitle(QStringLiteral("Imported"));
    t->setLocalbookmd5(QString(64, QLatin1Char('b')));
    for (const char *id : {"B1", "B2"}) {
        QlBookNote *n = note(QLatin1String(id), QStringLiteral("imported text"));
        n->setTopicid(QStringLiteral("TB"));
        // Dated before any later pass: only a whole pass over the notebook finds them.
        n->setNote_date(QDateTime::currentDateTimeUtc().addDays(-30));
    }
    ASSERT_TRUE(ctx->save().ok());
    const PassResult r = IndexPass(*tool, index, shell.dbFolder()).runNotebooks({QStringLiteral("TB")});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(notesIn(index), noteIds({"A1", "B1", "B2"}));
    EXPECT_EQ(r.notesRemoved, 0);
    EXPECT_EQ(index.items.value(QStringLiteral("Note:B1")).contentDescription, QStringLiteral("Note from: Imported"));
    EXPECT_EQ(stateIds(), notesIn(index));
}

// A refresh follows the saves made since the last pass: notes merged, emptied or moved away
// without a new date lose their items though only the saved notes are looked at again; what
// only a read of every note can tell apart (a deletion, a trashed copy, an archived notebook,
// a save of another process) makes the refresh read every note.
TEST_F(IndexPassTest, ARefreshFindsWhatTheSavesSinceTheLastPassTookAway)
{
    auto *plain = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
    plain->setTopicid(QStringLiteral("TN"));
    plain->setTitle(QStringLiteral("No document"));
    note(QStringLiteral("K"), QStringLiteral("bystander"));
    struct Case
    {
        const char *name;
        std::function<void(QlBookNote *, QlTopic *)> change;
        bool stays;
        bool readsAll;
    };
    const Case cases[] = {
        {"retitled", [](QlBookNote *n, QlTopic *) { n->setNotetitle(QStringLiteral("other words")); }, true, false},
        {"merged", [](QlBookNote *n, QlTopic *) { n->setValueForKey(QStringLiteral("groupnoteid"), QStringLiteral("K")); },
         false, false},
        {"emptied", [](QlBookNote *n, QlTopic *) { n->setNotetitle(QString()); }, false, false},
        {"moved to a notebook without a document", [](QlBookNote *n, QlTopic *) { n->setTopicid(QStringLiteral("TN")); },
         false, false},
        {"deleted", [this](QlBookNote *n, QlTopic *) { ctx->deleteObject(n); }, false, true},
        {"made a trashed copy", [](QlBookNote *n, QlTopic *) { n->setNoteid(QStringLiteral("DELETED_") + n->noteid()); },
         false, true},
        {"its notebook archived", [](QlBookNote *, QlTopic *t) { t->setHistorydate(QDateTime::currentDateTimeUtc()); },
         false, true},
        {"merged by another process",
         [this](QlBookNote *n, QlTopic *) { setInAnotherProcess(n, QStringLiteral("groupnoteid"), QStringLiteral("K")); },
         false, true},
        // The next save this process sees does not follow the one it missed.
        {"merged by another process, then a save here",
         [this](QlBookNote *n, QlTopic *t) {
             setInAnotherProcess(n, QStringLiteral("groupnoteid"), QStringLiteral("K"));
             t->setTitle(QStringLiteral("Case, renamed"));
         },
         false, true},
    };
    int i = 0;
    // Each change alone, and with the note dated after the pass too, so the refresh reads it as
    // a changed note as well as a written one.
    for (const bool dated : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(dated ? "dated" : "not dated");
        const QString topicid = QStringLiteral("T%1").arg(++i);
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
        t->setTopicid(topicid);
        t->setTitle(QStringLiteral("Case"));
        t->setLocalbookmd5(QString(64, QLatin1Char('c')));
        QlBookNote *n = note(QStringLiteral("C%1").arg(i), QStringLiteral("case text"));
        n->setTopicid(topicid);
        const QString item = QStringLiteral("Note:") + n->noteid();
        ASSERT_TRUE(pass().ok);
        ASSERT_TRUE(notesIn(index).contains(item));
        // Undated, only following the saves finds the change.
        const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(1);
        if (dated)
            n->setNote_date(since.addSecs(5));
        c.change(n, t);
        const PassResult r = pass(since);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(notesIn(index).contains(item), c.stays);
        EXPECT_TRUE(notesIn(index).contains(QStringLiteral("Note:K")));
        EXPECT_EQ(r.readAllNotes, c.readsAll);
        EXPECT_EQ(stateIds(), notesIn(index));
        // The next refresh starts from what this one saw.
        EXPECT_FALSE(pass(since).readAllNotes);
    }
}

// A refresh after saves that wrote no tag leaves the tags as the last pass read them; every
// way a tag can change since then makes it read them again: a save that writes one, a save of
// another process (which this one does not see), the tag state file changed by another.
TEST_F(IndexPassTest, ARefreshReadsTheTagsAgainWhenTheyMayHaveChanged)
{
    auto *tag = dynamic_cast<QlBookTag *>(ctx->insertNewObject(QlBookTag::entityName()));
    tag->setValueForKey(QStringLiteral("tagid"), QStringLiteral("G1"));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("first"));
    QlBookNote *n = note(QStringLiteral("N1"), QStringLiteral("enzyme"));
    ASSERT_TRUE(pass().ok);
    const QString statePath = IndexPass::tagStatePath(shell.dbFolder());
    auto tags = [this] {
        QSet<QString> out;
        for (const QString &id : index.ids())
            if (id.startsWith(QLatin1String("BookTag:")))
                out << id;
        return out;
    };
    auto tagItem = [](const char *name) { return QStringLiteral("BookTag:G1/") + QLatin1String(name); };
    EXPECT_EQ(tags(), QSet<QString>{tagItem("first")});
    struct Case
    {
        const char *name;
        std::function<void()> change;
        const char *expected; // the tag's name afterwards
    };
    const Case cases[] = {
        {"only a note saved", [&] { n->setNotetitle(QStringLiteral("enzyme kinetics")); }, "first"},
        {"renamed", [&] { tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("second")); }, "second"},
        {"renamed by another process",
         [&] {
             setInAnotherProcess(tag, QStringLiteral("tagname"), QStringLiteral("third"));
             ctx->refreshObject(tag, false);
         },
         "third"},
        {"renamed by another process, then a note saved here",
         [&] {
             setInAnotherProcess(tag, QStringLiteral("tagname"), QStringLiteral("fourth"));
             ctx->refreshObject(tag, false);
             n->setNotetitle(QStringLiteral("enzyme rates"));
         },
         "fourth"},
        {"its state file emptied by another",
         [&] {
             // As a reset of the index leaves it: nothing indexed, nothing recorded.
             index.items.remove(tagItem("fourth"));
             ASSERT_TRUE(libraryindex::writeIndexState(statePath, {}));
         },
         "fourth"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime since = QDateTime::currentDateTimeUtc();
        c.change();
        ASSERT_TRUE(pass(since).ok);
        EXPECT_EQ(tags(), QSet<QString>{tagItem(c.expected)});
        EXPECT_EQ(libraryindex::readIndexState(statePath), tags());
    }
}

// A few changes go into the log beside the list, which stays as it was; a reader of the files
// (another process: a path this one never read) gets the list with the log applied; a grown
// log is folded into the list.
TEST(LibrarySearchIndexTest, StateChangesAreLoggedBesideTheListAndFoldedIntoIt)
{
    QTemporaryDir dir;
    int copies = 0;
    auto fromDisk = [&](const QString &path) {
        const QString copy = dir.filePath(QStringLiteral("copy%1.mdb").arg(++copies));
        QFile::copy(path, copy);
        QFile::copy(path + QStringLiteral(".log"), copy + QStringLiteral(".log"));
        return libraryindex::readIndexState(copy);
    };
    const QString path = dir.filePath(QStringLiteral("state.mdb"));
    const QString odd = QStringLiteral("Document:x/line\nbreak \\ and \\n");
    ASSERT_TRUE(libraryindex::writeIndexState(path, {QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_TRUE(libraryindex::logIndexStateChanges(path, {QStringLiteral("c"), odd}, {QStringLiteral("a")},
                                                   {QStringLiteral("b"), QStringLiteral("c"), odd}));
    EXPECT_EQ(Archive::readFile(path).value().toList(), (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    const QSet<QString> state{QStringLiteral("b"), QStringLiteral("c"), odd};
    EXPECT_EQ(libraryindex::readIndexState(path), state);
    EXPECT_EQ(fromDisk(path), state);
    // A line cut short by a stop is not taken while it is the last one; the changes logged
    // after it are all taken.
    {
        QFile log(path + QStringLiteral(".log"));
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write("-b");
    }
    EXPECT_EQ(fromDisk(path), state);
    ASSERT_TRUE(libraryindex::logIndexStateChanges(path, {QStringLiteral("d")}, {QStringLiteral("c")},
                                                   {QStringLiteral("b"), QStringLiteral("d"), odd}));
    EXPECT_EQ(fromDisk(path) - QSet<QString>{QStringLiteral("b")}, (QSet<QString>{QStringLiteral("d"), odd}));
    // Without its list a log stands for nothing.
    QFile::remove(path);
    EXPECT_TRUE(libraryindex::readIndexState(path).isEmpty());
    EXPECT_TRUE(fromDisk(path).isEmpty());
    // Changes past half the list's size (and a small floor) are folded into the list, sorted.
    QSet<QString> many;
    for (int i = 0; i < 200; ++i)
        many.insert(QStringLiteral("Document:%1/a long enough title to fill the list").arg(i, 4, 10, QLatin1Char('0')));
    ASSERT_TRUE(libraryindex::writeIndexState(path, many));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".log")));
    bool folded = false;
    for (int round = 0; round < 5000 && !folded; ++round) {
        const QString id = QStringLiteral("Document:new%1").arg(round, 4, 10, QLatin1Char('0'));
        many.insert(id);
        ASSERT_TRUE(libraryindex::logIndexStateChanges(path, {id}, {}, many));
        folded = !QFileInfo::exists(path + QStringLiteral(".log"));
    }
    EXPECT_TRUE(folded);
    QStringList sorted(many.begin(), many.end());
    sorted.sort();
    EXPECT_EQ(Archive::readFile(path).value().toList(), QVariantList(sorted.begin(), sorted.end()));
    EXPECT_EQ(fromDisk(path), many);
}

// Without a list yet, the changes are written as the whole list, sorted, whatever order or
// shape the changes came in; taken as they are only when they already are that list.
TEST(LibrarySearchIndexTest, AFirstListIsTheSortedStateHoweverItsChangesCame)
{
    const QString a = QStringLiteral("Note:a"), b = QStringLiteral("Note:b"), c = QStringLiteral("Note:c"),
                  d = QStringLiteral("Note:d");
    struct Case
    {
        const char *what;
        QStringList added, removed;
    };
    const Case cases[] = {
        {"added in order", {a, b, c}, {}},
        {"added out of order", {c, a, b}, {}},
        {"one added twice", {a, a, c}, {}},
        {"one added that the state lacks", {a, b, d}, {}},
        {"one removed too", {a, b, c}, {d}},
    };
    const QSet<QString> state{a, b, c};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.mdb"));
        ASSERT_TRUE(libraryindex::logIndexStateChanges(path, k.added, k.removed, state));
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".log")));
        EXPECT_EQ(Archive::readFile(path).value().toList(), (QVariantList{a, b, c}));
        EXPECT_EQ(libraryindex::readIndexState(path), state);
    }
}

// A state file is read again whenever something else replaced or rewrote it since this process
// last saw it; one it wrote itself reads back as written.
TEST(LibrarySearchIndexTest, AStateFileChangedBehindTheProcessIsReadAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.mdb"));
    EXPECT_TRUE(libraryindex::readIndexState(path).isEmpty()) << "missing: empty";
    ASSERT_TRUE(libraryindex::writeIndexState(path, {QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(libraryindex::readIndexState(path), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".new")));
    // Written sorted, in the archive form any reader takes.
    EXPECT_EQ(Archive::readFile(path).value().toList(), (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    // Replaced by another writer with a list of the same size.
    ASSERT_TRUE(Archive::writeFile(path, QVariantList{QStringLiteral("c"), QStringLiteral("d")}).ok());
    EXPECT_EQ(libraryindex::readIndexState(path), (QSet<QString>{QStringLiteral("c"), QStringLiteral("d")}));
    // Rewritten in place, then removed.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Archive::encode(QVariantList{QStringLiteral("e")}));
    }
    EXPECT_EQ(libraryindex::readIndexState(path), QSet<QString>{QStringLiteral("e")});
    QFile::remove(path);
    EXPECT_TRUE(libraryindex::readIndexState(path).isEmpty());
}
