// SPDX-License-Identifier: AGPL-3.0-or-later
// Operations that rewrite notebooks inside the database: history archives and their restore,
// cloned notebook files, page remapping after a document edit, sync differences and the
// stroke and coordinate upgrades.
#include "NotebookFixture.h"

#include <db/NotebookFileImport.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <sqlite3.h>

#include <functional>

using namespace dbtest;

namespace {

// One archive key serves both history tests. An archived record's id is derived from the live id
// and this key through QlModelTool::archiveId, so the tests can work out the id of a copy instead
// of searching for it.
const QString kKey = QStringLiteral("2026-12-16-10-00-00");

// Adds lookups by notebook to the shared fixture. Each call runs a new fetch and keeps no list, so
// a test can call it again after an operation that replaces records and get the current ones.
class Rewrites : public NotebookFixture
{
protected:
    QList<QlBookNote *> notesOf(const QString &topicid)
    {
        // The request sets no sort order, so the tests that use this list compare its size, its
        // ids as a set or a single title, never positions.
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicid});
        QList<QlBookNote *> out;
        for (store::Record *r : tool()->fetchRecords(request))
            out << dynamic_cast<QlBookNote *>(r);
        return out;
    }
    // Finds a note when its id is not known beforehand, as in a cloned notebook whose notes all
    // have new ids. The first match wins, so the title must be unique within the notebook; without
    // a match the result is null and the caller has to check it before use.
    QlBookNote *noteByTitle(const QString &topicid, const QString &title)
    {
        for (QlBookNote *n : notesOf(topicid)) {
            if (n->primitiveValue(QStringLiteral("notetitle")).toString() == title)
                return n;
        }
        return nullptr;
    }
};

// Follows one notebook through archive, edit and restore. Ids occur in many places: child links,
// the focus option, group ids and links inside comment text. The archive must map each of them to
// its archived form, and the restore must map them back to the live form.
TEST_F(Rewrites, ArchiveAndRestoreMapEveryIdAndStopAtNotebooksAlreadyHandled)
{
    // A and B refer to each other: n13 (in B) shows n14 (in A), and a note of A shows n12 (in B).
    insertNote(mainContext(), {{"noteid", nid(40)}, {"topicid", topicA}, {"evernoteid", nid(12)}});
    // The id sits in the middle of free text here, so mapping only the fields that hold a bare id
    // would leave this link pointing at the live note.
    note(3)->setNotes(
        {QVariantMap{{"type", "TextNote"}, {"text", "see corvanelle3app://note/" + nid(2)}}});
    QlTopic *a = tool()->getTopicFromId(topicA);
    a->setOptions({{"FocusNoteId", nid(5)}});
    ASSERT_TRUE(mainContext()->save().ok());

    // The returned list starts with the archive of the requested notebook, followed by those
    // reached through references. Since A and B refer to each other, following the references
    // leads back to A; the count of one for B and the total of two show that the walk ends and
    // writes each notebook once.
    const QStringList written = tool()->saveHistoryArchiveKey(topicA, kKey);
    const QString archivedA = QlModelTool::archiveId(topicA, kKey);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.first(), archivedA);
    EXPECT_EQ(written.count(QlModelTool::archiveId(topicB, kKey)), 1);
    EXPECT_EQ(written.size(), 2);

    QlTopic *archive = tool()->getTopicFromId(archivedA);
    ASSERT_NE(archive, nullptr);
    // A valid history date is what tells an archive from a live notebook. The restore has to clear
    // it again, which is checked on the live notebook further down.
    EXPECT_TRUE(archive->historydate().isValid());
    EXPECT_EQ(archive->syncmode().toInt(), 1);
    EXPECT_EQ(archive->mindlinks().split('|').first(), QlModelTool::archiveId(nid(1), kKey));
    EXPECT_EQ(archive->focusNoteId(), QlModelTool::archiveId(nid(5), kKey));
    QlBookNote *archived3 = tool()->getNoteFromId(QlModelTool::archiveId(nid(3), kKey));
    ASSERT_NE(archived3, nullptr);
    EXPECT_TRUE(archived3->notes().first().toMap().value("text").toString().contains(
        QlModelTool::archiveId(nid(2), kKey)));
    // The merged note keeps its relation inside the archive; the note without a document comes too.
    EXPECT_EQ(tool()->getNoteFromId(QlModelTool::archiveId(nid(9), kKey))->groupnoteid(),
              QlModelTool::archiveId(nid(8), kKey));
    EXPECT_NE(tool()->getNoteFromId(QlModelTool::archiveId(nid(15), kKey)), nullptr);

    // Change the live notebook, then restore: live ids back, the change gone.
    note(1)->setNotetitle(QStringLiteral("changed"));
    // The title change needs an existing note put back to its old state, while this deletion needs
    // a missing note created again. A restore that only updated the notes it still found would
    // pass the first check and fail the second.
    mainContext()->deleteObject(note(15));
    ASSERT_TRUE(mainContext()->save().ok());
    const QStringList restored = tool()->loadHistoryArchiveKey(topicA, kKey);
    ASSERT_FALSE(restored.isEmpty());
    EXPECT_EQ(restored.first(), topicA);
    // The notes are looked up by id again after the restore rather than through pointers taken
    // before it, because the restore may have replaced the records behind them.
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("Root"));
    EXPECT_NE(note(15), nullptr);
    EXPECT_EQ(note(9)->groupnoteid(), nid(8));
    QlTopic *live = tool()->getTopicFromId(topicA);
    EXPECT_FALSE(live->historydate().isValid());
    EXPECT_EQ(live->focusNoteId(), nid(5));
    EXPECT_TRUE(tool()->getTopicFromId(archivedA) != nullptr); // an archive can be restored again
    // An unknown key gives an empty list, so a caller can tell that nothing was restored without
    // looking at the notebook.
    EXPECT_TRUE(tool()->loadHistoryArchiveKey(topicA, QStringLiteral("no-such-key")).isEmpty());
}

// Archiving again under one key replaces the old archive whole: its notes go for good with
// the media only they used, while media the live notes still use stay. A note named by a
// "LinkNote" comment whose group lies outside the notebook is ungrouped in the copy rather than
// pointing out of it.
TEST_F(Rewrites, ArchivingAgainReplacesTheOldArchiveAndKeepsGroupsInsideIt)
{
    insertNote(mainContext(), {{"noteid", nid(45)}, {"topicid", topicA}});
    // Note 46 belongs to topicA but names note 13, which lies in another notebook, as its group.
    // Note 45 then lists it in a comment, so the archive meets it both as a note of the notebook
    // and as the target of a link.
    insertNote(mainContext(), {{"noteid", nid(46)}, {"topicid", topicA}, {"groupnoteid", nid(13)}});
    note(45)->setNotes({QVariantMap{{"type", "LinkNote"}, {"noteid", nid(46)}}});
    const QString shared = QString(32, QLatin1Char('e'));
    tool()->setMediaForHash(QByteArray("shared"), shared);
    note(46)->setValueForKey("media_list", shared);
    ASSERT_TRUE(mainContext()->save().ok());

    ASSERT_FALSE(tool()->saveHistoryArchiveKey(topicA, kKey).isEmpty());
    const QString archived46 = QlModelTool::archiveId(nid(46), kKey);
    QlBookNote *child = tool()->getNoteFromId(archived46);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->groupnoteid().isNull());
    // Only the copy is ungrouped. The live note must keep its group, as archiving is not allowed
    // to alter the notebook it reads from.
    EXPECT_EQ(note(46)->groupnoteid(), nid(13));

    // A medium only the archive's copy uses.
    const QString own = QString(32, QLatin1Char('f'));
    tool()->setMediaForHash(QByteArray("own"), own);
    // A media list is one string of hashes joined by "-". The archived copy now uses both media
    // while live note 46 lists only the shared one, which gives the next archive one medium to
    // drop and one to keep.
    child->setValueForKey("media_list", shared + "-" + own);
    ASSERT_TRUE(mainContext()->save().ok());

    ASSERT_FALSE(tool()->saveHistoryArchiveKey(topicA, kKey).isEmpty());
    // From here on the variable child belongs to the replaced copy, so the checks fetch by id. The
    // context has no pending changes because archiving has already saved its own work, including
    // the removal of the old copy.
    EXPECT_FALSE(mainContext()->hasChanges());
    EXPECT_FALSE(tool()->hasMedia(own));
    EXPECT_TRUE(tool()->hasMedia(shared));
    // The new copy is made from the live note, so the hash added to the old copy by hand does not
    // carry over.
    EXPECT_EQ(tool()->getNoteFromId(archived46)->media_list(), shared);
    store::FetchRequest copies(QStringLiteral("BookNote"));
    copies.setPredicateFormat(QStringLiteral("noteid = %@"), {archived46});
    // A lookup by id returns a single note and would hide a leftover. Counting shows that the old
    // copy did not stay beside the new one under the same id.
    EXPECT_EQ(tool()->fetchCount(copies), 1);
}

// Sends a notebook through a file and back into the same database. Original and clone then live
// side by side, so a shared id would make the two collide, and a link left unmapped would lead
// from the clone into the original.
TEST_F(Rewrites, ClonedNotebookGetsNewIdsAndRemappedLinks)
{
    note(3)->setNotes(
        {QVariantMap{{"type", "TextNote"}, {"text", "see corvanelle3app://note/" + nid(2)}}});
    ASSERT_TRUE(mainContext()->save().ok());
    const QString path = m_dir.filePath(QStringLiteral("clone.corvanelles"));
    ASSERT_TRUE(
        tool()->exportNotebookClonedStorePathNewTitle(topicA, path, QStringLiteral("Copy")));
    QlTopic *clone = NotebookFileImport::importNotebookFromStorePath(tool().get(), path);
    ASSERT_NE(clone, nullptr);
    const QString cloneId = clone->topicid();
    EXPECT_NE(cloneId, topicA);
    EXPECT_EQ(clone->title(), QStringLiteral("Copy"));
    const QList<QlBookNote *> copies = notesOf(cloneId);
    // Equal counts show that no note was lost or doubled on the way; the loop after it shows that
    // none of the copies reuses a live id.
    EXPECT_EQ(copies.size(), notesOf(topicA).size());
    QSet<QString> liveIds;
    for (QlBookNote *n : notesOf(topicA))
        liveIds << n->noteid();
    for (QlBookNote *n : copies)
        EXPECT_FALSE(liveIds.contains(n->noteid()));

    // Ids can't be predicted in the clone, so the notes are found by title, and the expected links
    // are then built from the ids they turn out to have. All four pointers are checked together
    // before the first is used.
    QlBookNote *two = noteByTitle(cloneId, QStringLiteral("Two"));
    QlBookNote *three = noteByTitle(cloneId, QStringLiteral("Three"));
    QlBookNote *container = noteByTitle(cloneId, QStringLiteral("Container"));
    QlBookNote *root = noteByTitle(cloneId, QStringLiteral("Root"));
    ASSERT_TRUE(two && three && container && root);
    EXPECT_EQ(three->notes().first().toMap().value("text").toString(),
              QStringLiteral("see corvanelle3app://note/") + two->noteid());
    EXPECT_EQ(root->mindlinks().split('|').first(), two->noteid());
    // A merge is recorded at both ends: the container lists the merged note in its comments, and
    // the merged note names the container as its group. The checks go from one end to the other
    // and back, so mapping just one of them would fail.
    const QString merged = container->notes().first().toMap().value("noteid").toString();
    ASSERT_NE(tool()->getNoteFromId(merged), nullptr);
    EXPECT_EQ(tool()->getNoteFromId(merged)->groupnoteid(), container->noteid());
    EXPECT_EQ(tool()->getNoteFromId(merged)->topicid(), cloneId);
}

// Needs no database, as the function is static and works on plain values. An id found in the map
// is replaced and everything else passes through unchanged: "a" becomes "A" and "b" becomes "B",
// while the empty string, the unmapped "x" and the unrelated number 7 stay as they are.
TEST(CloneOptions, GroupNotesAndFocusFollowTheMap)
{
    const QHash<QString, QString> map{{"a", "A"}, {"b", "B"}};
    EXPECT_TRUE(QlModelTool::transTopicOptionAfterCloneNoteMap({}, map).isEmpty());
    const QVariantMap options{
        {"FocusNoteId", "a"},
        {"other", 7},
        {"bookGroupNotes",
         QVariantMap{
             {"doc", QVariantMap{{"noteid", "b"}, {"tocNoteIds", QVariantList{"a", "", "x"}}}}}}};
    const QVariantMap out = QlModelTool::transTopicOptionAfterCloneNoteMap(options, map);
    EXPECT_EQ(out.value("FocusNoteId").toString(), QStringLiteral("A"));
    EXPECT_EQ(out.value("other").toInt(), 7);
    // The group entries are keyed by document, not by note, so the key "doc" stays and only the
    // ids inside its entry are mapped.
    const QVariantMap entry = out.value("bookGroupNotes").toMap().value("doc").toMap();
    EXPECT_EQ(entry.value("noteid").toString(), QStringLiteral("B"));
    EXPECT_EQ(entry.value("tocNoteIds").toList(), (QVariantList{"A", "", "x"}));
    // The focus can also hold a search instead of a note id. It isn't in the map, so it must come
    // back whole rather than be cleared.
    const QVariantMap search{{"FocusNoteId", "SEARCH:#x"}};
    EXPECT_EQ(QlModelTool::transTopicOptionAfterCloneNoteMap(search, map), search);
}

struct PageCase
{
    const char *name;
    // Page numbers count from 1 and index from 0, so index names the page index + 1 when removing
    // and the number of pages before the gap when inserting. An expected page of 0 means that the
    // page no longer exists.
    int mode, index, page, expected;
};
class PageMapping : public testing::TestWithParam<PageCase>
{
};
TEST_P(PageMapping, FollowsTheEdit)
{
    const PageCase &c = GetParam();
    EXPECT_EQ(QlModelTool::adjustPageNoAtPageIndexMode(c.page, c.index, c.mode), c.expected);
}
// Mode 0 inserts one page: at index 3, page 3 stays and later ones move up. Mode 1 removes page
// index + 1: at index 4, page 5 gives 0 and page 6 becomes 5. Mode 2 swaps pages index and index +
// 1, mode 3 swaps index + 1 and index + 2. From 0x10000 on, the low part is the number of inserted
// pages: with 3 at index 2, page 3 becomes 6. Page 0 and unknown modes change nothing.
INSTANTIATE_TEST_SUITE_P(
    Remap, PageMapping,
    testing::Values(
        PageCase{"insertBeforeFirst", 0, 0, 1, 2}, PageCase{"insertKeepsEarlier", 0, 3, 3, 3},
        PageCase{"removedPageGone", 1, 4, 5, 0}, PageCase{"removeShiftsLater", 1, 4, 6, 5},
        PageCase{"removeKeepsEarlier", 1, 4, 4, 4}, PageCase{"moveUpLower", 2, 3, 3, 4},
        PageCase{"moveUpUpper", 2, 3, 4, 3}, PageCase{"moveDownLower", 3, 3, 4, 5},
        PageCase{"moveDownUpper", 3, 3, 5, 4}, PageCase{"insertThree", 0x10000 + 3, 2, 3, 6},
        PageCase{"insertThreeEarlier", 0x10000 + 3, 2, 2, 2}, PageCase{"noPageStays", 1, 0, 0, 0},
        PageCase{"unknownMode", 9, 0, 4, 4}),
    [](const auto &info) { return std::string(info.param.name); });

// Replacing a document touches more than the notes: notebooks that name it must switch too, and
// the notes of a removed page must go. History notebooks are the exception, since they describe
// the state before the edit.
TEST_F(Rewrites, ReplacingADocumentMovesNotesNotebooksAndPositions)
{
    const QString newDoc = QString(64, QLatin1Char('c'));
    QlBookNote *n16 = note(16);
    n16->setStartpos(QStringLiteral("10,20,2,1,1,1,1,1,5,5"));
    n16->setHighlight_pic(
        {{"selLst", QVariantList{QVariantMap{{"pageNo", 2}, {"rect", QRectF(0, 0, 5, 5)}}}}});
    QlTopic *history =
        dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
    history->setTopicid(QStringLiteral("HISTORY"));
    history->setLocalbookmd5(docA());
    // The history date is the only thing that sets this notebook apart from an ordinary one naming
    // docA, so it alone decides that the notebook keeps the old document.
    history->setHistorydate(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(mainContext()->save().ok());

    // The first page of docA removed; page 1 held n6, n7 and n16.
    tool()->replaceBookWithNewBookAtPageIndexModeOffsetMap(docA(), newDoc, 0, 1,
                                                           {{1, QPointF(1, 2)}});
    EXPECT_FALSE(mainContext()->hasChanges());
    EXPECT_EQ(note(16), nullptr);
    EXPECT_EQ(note(6), nullptr);
    // Index 0 with mode 1 removes page 1, so note 17 moves from page 2 to page 1 and takes the new
    // document's identity in the same step. Changing one without the other would place the note on
    // the wrong page.
    EXPECT_EQ(note(17)->startpage().toInt(), 1);
    EXPECT_EQ(note(17)->bookmd5(), newDoc);
    EXPECT_EQ(note(15)->bookmd5(), QString()); // without a document: untouched
    EXPECT_EQ(note(14)->startpage().toInt(), 2);
    EXPECT_EQ(tool()->getTopicFromId(topicA)->localbookmd5(), newDoc);
    EXPECT_EQ(tool()->getTopicFromId(QStringLiteral("HISTORY"))->localbookmd5(), docA());
    store::FetchRequest trashed(QStringLiteral("BookNote"));
    trashed.setPredicateFormat(QStringLiteral("bookmd5 = %@"), {docA()});
    EXPECT_EQ(tool()->fetchCount(trashed), 1); // the trashed copy keeps the old identity
}

// A removed page takes its notes out of the notebook the way deleting them would: each keeps a
// trash copy, the note that listed them as children lets go, and a flashcard made from one
// goes with it. A note merged into one of them goes too, though its own page stays.
TEST_F(Rewrites, NotesOfARemovedPageGoToTheTrashAndLeaveNothingPointingAtThem)
{
    const QString newDoc = QString(64, QLatin1Char('c'));
    // Note 41 is a flashcard in another notebook that refers to note 16 through evernoteid. Note
    // 42 is on page 3, which stays, but it is merged into note 16. Neither would be found by
    // looking for notes on page 1.
    insertNote(mainContext(), {{"noteid", nid(41)}, {"topicid", topicC}, {"evernoteid", nid(16)},
                               {"zindex", int(QlNoteFlags::FlashcardMask)}});
    insertNote(mainContext(), {{"noteid", nid(42)}, {"topicid", topicA}, {"bookmd5", docA()},
                               {"startpage", 3}, {"groupnoteid", nid(16)}});
    note(16)->setNotes({QVariantMap{{"type", "LinkNote"}, {"noteid", nid(42)}}});
    ASSERT_TRUE(mainContext()->save().ok());

    tool()->replaceBookWithNewBookAtPageIndexModeOffsetMap(docA(), newDoc, 0, 1, {});
    EXPECT_FALSE(mainContext()->hasChanges());
    for (int n : {6, 7, 16, 41, 42}) {
        // Both halves matter for each note: the live id must be gone, and a copy must exist under
        // the id with "DELETED_" in front. A plain deletion would pass the first check only.
        EXPECT_FALSE(tool()->hasNote(nid(n))) << n;
        EXPECT_TRUE(tool()->hasNote("DELETED_" + nid(n))) << n;
    }
    EXPECT_EQ(note(5)->mindlinks(), QString());
    // The trash copy's notebook id gets the same prefix as its own id, so a fetch for the live
    // notebook's notes does not return it.
    EXPECT_EQ(tool()->getNoteFromIdSwitchReference("DELETED_" + nid(16), false)->topicid(),
              "DELETED_" + topicA);
    EXPECT_EQ(note(17)->startpage().toInt(), 1);
}

// Older records name a document by the first 32 characters of its identity, and notes kept
// when the document was taken off a notebook by its identity behind "BREAK_": they follow an
// edit of its pages like every other record of it, and a note of theirs spanning the edit
// point stops the edit.
TEST_F(Rewrites, RecordsNamingTheDocumentByItsShortIdentityFollowTheEdit)
{
    const QString shortA = docA().left(32);
    const QString docC(64, QLatin1Char('c'));
    insertNote(mainContext(), {{"noteid", nid(43)}, {"topicid", topicB}, {"bookmd5", shortA},
                               {"startpage", 3}, {"endpage", 4}});
    insertNote(mainContext(), {{"noteid", nid(44)}, {"topicid", topicB},
                               {"bookmd5", "BREAK_" + docA()}, {"startpage", 2}, {"endpage", 2}});
    QlTopic *old = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
    old->setTopicid(QStringLiteral("OLDER"));
    old->setLocalbookmd5(shortA);
    // One list holds three forms: an unrelated document, the short identity and the "BREAK_" form.
    // The edit must replace the last two, keep the prefix and the order, and leave docB alone.
    old->setBooklist(docB() + "|" + shortA + "|BREAK_" + docA());
    old->setOptions({{"bookGroupNotes", QVariantMap{{shortA, QVariantMap{{"noteid", nid(43)}}}}}});
    ASSERT_TRUE(mainContext()->save().ok());
    // Note 43 is stored under the short identity and covers pages 3 to 4, so it is found at index
    // 2 even though the question names the full identity. Index 4 lies beyond its end.
    EXPECT_TRUE(tool()->hasNotesAcrossPageRightMarginBookmd5(2, docA()));
    EXPECT_FALSE(tool()->hasNotesAcrossPageRightMarginBookmd5(4, docA()));

    tool()->replaceBookWithNewBookAtPageIndexModeOffsetMap(docA(), docC, 0, 0, {});
    QlBookNote *moved = note(43);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->bookmd5(), docC);
    // Mode 0 at index 0 puts a page in front of the first, so each page number grows by one: note
    // 43 goes from 3 to 4 and note 44 from 2 to 3.
    EXPECT_EQ(moved->startpage().toInt(), 4);
    QlTopic *topic = tool()->getTopicFromId(QStringLiteral("OLDER"));
    EXPECT_EQ(topic->localbookmd5(), docC);
    EXPECT_EQ(topic->booklist(), docB() + "|" + docC + "|BREAK_" + docC);
    QlBookNote *kept = note(44);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->bookmd5(), "BREAK_" + docC);
    EXPECT_EQ(kept->startpage().toInt(), 3);
    const QVariantMap groups = topic->options().value("bookGroupNotes").toMap();
    // Comparing the whole key list shows that the short key was replaced. Adding the new key
    // beside the old one would leave two entries for one document.
    EXPECT_EQ(groups.keys(), QStringList{docC});
}

// Shows that a move this short is written all or nothing. A single refused note has to keep every
// other note on the old document in the store, while the context still holds the complete move for
// a later save.
TEST_F(Rewrites, AFailedMoveLeavesEveryNoteOnTheOldDocument)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    // A trigger is part of the database itself, so it also applies to the connection the tool
    // uses. It aborts the update of note 18 alone, which makes the save fail partway through the
    // notes.
    const QByteArray trigger =
        QStringLiteral("create trigger refuse before update on BookNote when new.noteid = '%1' "
                       "begin select raise(abort, 'refused'); end;")
            .arg(nid(18))
            .toUtf8();
    ASSERT_EQ(sqlite3_exec(db, trigger.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const QString docC(64, QLatin1Char('c'));
    tool()->replaceBookWithNewBookAtPageIndexModeOffsetMap(docA(), docC, 0, 0, {});
    // In the store, no note moved; the move waits whole in memory for the next save.
    auto storedOn = [this](const QString &md5) {
        sqlite3 *raw = nullptr;
        sqlite3_open(storePath().toUtf8().constData(), &raw);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(raw, "SELECT count(*) FROM BookNote WHERE bookmd5 = ?1", -1, &st, nullptr);
        const QByteArray key = md5.toUtf8();
        sqlite3_bind_text(st, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return n;
    };
    const int onA = storedOn(docA());
    EXPECT_GT(onA, 0);
    EXPECT_EQ(storedOn(docC), 0);
    // The context answers differently from the store here: note 17 is already on the new document
    // and has moved from page 2 to 3, although nothing was written.
    EXPECT_EQ(note(17)->bookmd5(), docC);
    EXPECT_EQ(note(17)->startpage().toInt(), 3);
    store::FetchRequest moved(QStringLiteral("BookNote"));
    moved.setPredicateFormat(QStringLiteral("bookmd5 = %@"), {docC});
    const int movedInMemory = int(tool()->fetchCount(moved));
    // Without this check, the comparison after the final save would also hold if no note had moved
    // at all, with zero on both sides.
    EXPECT_GT(movedInMemory, 0);
    // Once the store takes it, the whole move is written in one save.
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "drop trigger refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(tool()->savedb());
    EXPECT_EQ(storedOn(docC), movedInMemory);
}

TEST_F(Rewrites, StartPositionGroupsAreRenumberedOnceEach)
{
    QlBookNote *n = note(17);
    n->setStartpage(3);
    n->setEndpage(4);
    // After the first two numbers come groups of a page, a count and that many pairs: "3,1,7,8" is
    // page 3 with one pair, "4,2,9,10,11,12" page 4 with two. Pages 3 and 4 become 4 and 5, and
    // the last group, which names page 3 a second time, is dropped. Changing every number that
    // equals a page would corrupt counts and coordinates.
    n->setStartpos(QStringLiteral("1.5,2,3,1,7,8,4,2,9,10,11,12,3,1,0,0"));
    tool()->adjustNotePageAtPageIndexMode(n, 0, 0);
    EXPECT_EQ(n->startpage().toInt(), 4);
    EXPECT_EQ(n->endpage().toInt(), 5);
    EXPECT_EQ(n->startpos(), QStringLiteral("1.5,2,4,1,7,8,5,2,9,10,11,12"));
}

// A note without a start page (an excerpt made before pages were recorded) still has its
// rectangles moved with their own pages; only what goes by the start page stays.
TEST_F(Rewrites, RectanglesOfANoteWithoutAStartPageFollowTheirPages)
{
    QlBookNote *n = note(17);
    n->setStartpage(QVariant());
    n->setEndpage(QVariant());
    n->setStartpos(QStringLiteral("1,1,2,1,5,5"));
    n->setHighlight_pic({{"selLst", QVariantList{QVariantMap{{"pageNo", 2}, {"rect", QRectF(0, 0, 5, 5)}},
                                                 QVariantMap{{"pageNo", 3}, {"rect", QRectF(0, 0, 5, 5)}}}}});
    // Each rectangle is stored next to a page number of its own, under a different key per kind:
    // pageNo, pdf_page or page. The offset is looked up by that number, so (3, 4) for page 2 moves
    // the rectangle at (1, 1) to (4, 5) and the one at (4, 4) to (7, 8), while the one on page 3
    // stays.
    n->setHighlights({QVariantMap{{"pdf_page", 2}, {"pdf_rect", QRectF(1, 1, 2, 2)}},
                      QVariantMap{{"highlight_text", "words"},
                                  {"textSelLst", QVariantList{QVariantMap{
                                                     {"pageNo", 2}, {"rect", QRectF(0, 0, 1, 1)}}}},
                                  {"textCoords", QVariantList{QVariantMap{
                                                     {"page", 2}, {"rect", QRectF(4, 4, 1, 1)}}}}}});
    tool()->offsetNotePositionOffsetMap(n, {{2, QPointF(3, 4)}});
    EXPECT_EQ(n->startpos(), QStringLiteral("1,1,2,1,5,5"));
    const QVariantList sel = n->highlight_pic().value("selLst").toList();
    EXPECT_EQ(sel.at(0).toMap().value("rect").toRectF(), QRectF(3, 4, 5, 5));
    EXPECT_EQ(sel.at(1).toMap().value("rect").toRectF(), QRectF(0, 0, 5, 5));
    const QVariantList hs = n->highlights();
    EXPECT_EQ(hs.at(0).toMap().value("pdf_rect").toRectF(), QRectF(4, 5, 2, 2));
    const QVariantMap text = hs.at(1).toMap();
    EXPECT_EQ(text.value("textSelLst").toList().at(0).toMap().value("rect").toRectF(),
              QRectF(3, 4, 1, 1));
    EXPECT_EQ(text.value("textCoords").toList().at(0).toMap().value("rect").toRectF(),
              QRectF(7, 8, 1, 1));
}

// A long move saves as it goes: when the last note cannot be written, the 301 before it that
// were saved on the way stay on the new document.
TEST_F(Rewrites, ALongMoveKeepsWhatItSavedOnTheWay)
{
    const QString docC(64, QLatin1Char('c'));
    for (int k = 0; k < 320; ++k)
        insertNote(mainContext(), {{"noteid", QStringLiteral("MANY-%1").arg(k, 3, 10, QLatin1Char('0'))},
                                   {"topicid", topicA}, {"bookmd5", docA()}, {"startpage", 2}});
    ASSERT_TRUE(mainContext()->save().ok());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "create trigger refuse before update on BookNote when new.noteid = "
                           "'MANY-319' begin select raise(abort, 'refused'); end;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The statement is only prepared here and first stepped after the move. SQLite starts reading
    // at the first step, so the open statement does not block the tool's saves, and the count
    // covers whatever was committed by then.
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM BookNote WHERE bookmd5 = ?1", -1, &st,
                                 nullptr),
              SQLITE_OK);
    tool()->replaceBookWithNewBookAtPageIndexModeOffsetMap(docA(), docC, 0, 0, {});
    const QByteArray key = docC.toUtf8();
    sqlite3_bind_text(st, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_GE(sqlite3_column_int(st, 0), 301);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// A sync snapshot records how a note looked at the last sync. The difference is taken in both
// directions: a note that doesn't match its snapshot is new, and a snapshot that doesn't match its
// note is deleted.
TEST_F(Rewrites, SyncDifferencesListNewAndDeletedNotes)
{
    auto snapshot = [&](const QString &noteid, const QString &evernoteid) {
        store::Record *s = mainContext()->insertNewObject(QStringLiteral("BookNoteSync"));
        s->setValueForKey(QStringLiteral("noteid"), noteid);
        s->setValueForKey(QStringLiteral("topicid"), topicB);
        if (!evernoteid.isEmpty())
            s->setValueForKey(QStringLiteral("evernoteid"), evernoteid);
    };
    snapshot(nid(12), {});      // agrees with its note
    // A changed note therefore appears in both lists, its old state deleted and its present one
    // new. Note 50 has a snapshot but no note, so it is in the deleted list only.
    snapshot(nid(13), nid(99)); // its note's evernoteid changed since
    snapshot(nid(50), {});      // its note is gone
    ASSERT_TRUE(mainContext()->save().ok());
    const QVariantMap diff = tool()->getLocalDiffernceForSyncCardOnly(topicB, false);
    auto ids = [](const QVariant &v) {
        QStringList out;
        for (const QVariant &e : v.toList())
            out << e.toMap().value("noteid").toString();
        // The lists are sorted before comparing because their order is no part of what is
        // expected.
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(ids(diff.value("newSet")), QStringList{nid(13)});
    EXPECT_EQ(ids(diff.value("delSet")), (QStringList{nid(13), nid(50)}));
}

TEST_F(Rewrites, StrokeUpgradeRunsOnceAndCoordinatesMoveFromEightOn)
{
    QlBookNote *drawing = note(15);
    drawing->setAnnotation(true);
    drawing->setNotes({QVariantMap{{"type", "SketchNote"},
                                   {"subType", "Stroke"},
                                   {"points", QVariantList{QPointF(1, 1), QPointF(2, 2),
                                                           QPointF(3, 3), QPointF(4, 4),
                                                           QPointF(5, 5), QPointF(6, 6),
                                                           QPointF(7, 7), QPointF(8, 8)}},
                                   {"weights", QVariantList{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}}}});
    auto coords = [](int n) {
        QVariantList list;
        for (int i = 0; i < n; ++i)
            list << QVariantMap{{"page", 1}, {"rect", QString::number(i)}};
        return list;
    };
    // Seven coordinates stay inside the note and eight move out, so these two notes sit on either
    // side of the limit.
    note(16)->setHighlights({QVariantMap{{"highlight_text", "p1"}, {"textCoords", coords(7)}}});
    note(17)->setHighlights({QVariantMap{{"highlight_text", "p2"}, {"textCoords", coords(8)}}});
    tool()->getTopicFromId(topicA)->setSyncdirty(false);
    ASSERT_TRUE(mainContext()->save().ok());

    QList<int> progress;
    tool()->upgradeStrokeDataDowngradeOrUpgradeProgress({topicA}, false,
                                                        [&](int p) { progress << p; });
    const QVariantMap stroke = note(15)->notes().first().toMap();
    // The plain point list must be gone and the packed one must unpack to the same eight entries;
    // keeping both would store the stroke twice.
    EXPECT_FALSE(stroke.contains("points"));
    EXPECT_EQ(
        QlJsonCompat::unzippedArray(stroke.value("points_zipped").toByteArray()).toList().size(),
        8);
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(tool()->getTopicFromId(topicA)->syncdirty().toBool());

    // The flag is cleared and saved so that the second run starts from a clean notebook. If it
    // found the strokes already converted and still marked the notebook, each later run would
    // cause another sync.
    tool()->getTopicFromId(topicA)->setSyncdirty(false);
    ASSERT_TRUE(mainContext()->save().ok());
    tool()->upgradeStrokeDataDowngradeOrUpgradeProgress({topicA}, false, {});
    EXPECT_FALSE(tool()->getTopicFromId(topicA)->syncdirty().toBool());

    QStringList finished;
    tool()->upgradeCoordsDataTopicBlock({}, [&](const QString &t) { finished << t; });
    EXPECT_TRUE(note(16)->highlights().first().toMap().contains("textCoords"));
    EXPECT_FALSE(note(16)->hasHighlightHash());
    const QVariantMap moved = note(17)->highlights().first().toMap();
    EXPECT_FALSE(moved.contains("textCoords"));
    EXPECT_TRUE(note(17)->hasHighlightHash());
    // The note keeps only a hash in place of the list. Loading by that hash must return all eight
    // entries in their order, since the numbered rectangles make a swap or a loss show up.
    EXPECT_EQ(tool()->loadCoordsFromHash(moved.value("coords_hash").toString()), coords(8));
    EXPECT_EQ(finished, QStringList{topicA});
    EXPECT_TRUE(tool()->loadCoordsFromHash(QString(32, QLatin1Char('0'))).isEmpty());
}

// A drawing's comment list is written back whole, its text boxes with it: an upgrade that
// rewrites many such lists saves on the way once what it rewrote passes its portion, where
// counting only the changed stroke blocks kept every list unsaved until the end.
struct UpgradeRun
{
    const char *name;
    // Takes the tool as an argument, so the same test body can run either upgrade on equal data.
    std::function<void(QlModelTool &)> run;
};

// googletest finds this overload by the type's namespace and uses it to show the parameter in its
// output; otherwise it would print the raw bytes of the struct.
void PrintTo(const UpgradeRun &run, std::ostream *out)
{
    *out << run.name;
}

// Rewrites already brings in the test base class, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class UpgradePortions : public Rewrites, public testing::WithParamInterface<UpgradeRun>
{
};

TEST_P(UpgradePortions, SaveOnTheWayOnceTheRewrittenListsGrowLarge)
{
    // 24 drawings with 120,000 characters each make about 2.9 million characters of text, against
    // strokes of two points each. Only a measure that counts the whole rewritten list grows fast
    // enough to call for a save on the way.
    const QString box(120000, QLatin1Char('x'));
    for (int k = 0; k < 24; ++k) {
        QlBookNote *drawing = insertNote(
            mainContext(), {{"noteid", QStringLiteral("DRAW-%1").arg(k)}, {"topicid", topicA}});
        drawing->setAnnotation(true);
        drawing->setNotes({QVariantMap{{"type", "SketchNote"}, {"subType", "TextBox"}, {"rtf", box}},
                           QVariantMap{{"type", "SketchNote"},
                                       {"subType", "Stroke"},
                                       {"points", QVariantList{QPointF(1, 1), QPointF(2, 2)}},
                                       {"weights", QVariantList{1.0, 2.0}}}});
    }
    ASSERT_TRUE(mainContext()->save().ok());
    int saves = 0;
    const QMetaObject::Connection counting =
        QObject::connect(mainContext(), &store::Context::didSave, [&saves] { ++saves; });
    GetParam().run(*tool());
    // The slot writes to a local variable, so it is disconnected before the test ends; a later
    // save would otherwise write to a variable that no longer exists.
    QObject::disconnect(counting);
    // One save at the end would give a count of one, so two or more means that at least one
    // happened on the way. The check after it shows that the last portion was written too.
    EXPECT_GE(saves, 2);
    EXPECT_FALSE(mainContext()->hasChanges());
}

INSTANTIATE_TEST_SUITE_P(
    Upgrades, UpgradePortions,
    testing::Values(UpgradeRun{"strokes", [](QlModelTool &t) {
                                   t.upgradeStrokeDataDowngradeOrUpgradeProgress({}, false, {});
                               }},
                    UpgradeRun{"coordinates",
                               [](QlModelTool &t) { t.upgradeCoordsDataTopicBlock({}, {}); }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
