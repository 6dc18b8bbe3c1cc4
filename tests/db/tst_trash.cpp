// SPDX-License-Identifier: AGPL-3.0-or-later
// Deleting notes: flashcards and references, merged notes, the notebook's options, media,
// older trash copies, recovery round trips keeping children and groups, subtrees, undo and
// dirty marks; emptying, deleting and recovering notebooks; removing media; deleting tags.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QSet>

using namespace dbtest;

namespace {

// Prefix that turns a live id into the id of its trash copy. Notes, notebooks, group heads and
// documents share it, and a link list carries it on each entry, so "a|b" becomes
// "DELETED_a|DELETED_b". The tests build the ids they expect by prepending it.
const QString kDel = QStringLiteral("DELETED_");

// Short helpers over the fixture's tool, so that the tests read as steps on ids. They work on the
// tool's context, where a deletion shows before it is saved.
class Trash : public NotebookFixture
{
protected:
    // Passes false for the switch argument: the tests use this to look at a reference's own
    // evernoteid and text, so they need the record with exactly this id.
    QlBookNote *raw(const QString &id) { return tool()->getNoteFromIdSwitchReference(id, false); }
    bool has(const QString &id) { return tool()->hasNote(id); }
    // Needs an existing notebook, as the lookup is dereferenced unchecked. Call it before the
    // action under test, so that a mark found afterwards must come from that action.
    void clean(const QString &topicid) { tool()->getTopicFromId(topicid)->setSyncdirty(false); }
    bool dirty(const QString &topicid) { return tool()->getTopicFromId(topicid)->syncdirty().toBool(); }
    // The hash is only a label here, not a digest of the data: "h1" stores the bytes "bytes of
    // h1", which gives each medium different content.
    void media(const QString &hash) { tool()->setMediaForHash(QByteArray("bytes of ") + hash.toUtf8(), hash); }
};

// One deletion mode for the flashcard test.
struct CardCase
{
    const char *name;
    // Handed on as the last argument of the deletion; true means that no trash copies may appear.
    bool disableTrash;
};

class TrashCards : public Trash, public testing::WithParamInterface<CardCase>
{
};

// Note 11 is a card of note 12, so deleting 12 alone must take both. With the trash on, each
// leaves a copy; with it off, neither does.
TEST_P(TrashCards, FlashcardsGoWithTheirNote)
{
    const bool purge = GetParam().disableTrash;
    tool()->deleteBookNoteClearTopicHashtagsUndoDisableTrash(nid(12), false, false, purge);
    EXPECT_FALSE(has(nid(12)));
    EXPECT_FALSE(has(nid(11)));
    EXPECT_EQ(has(kDel + nid(11)), !purge);
    EXPECT_EQ(has(kDel + nid(12)), !purge);
    if (!purge) {
        // The card's copy goes to the trash twin of the card's own notebook, topicC. Its link and
        // its document id get the prefix too, so the copied card points at the copied note and not
        // at an id that no longer exists.
        QlBookNote *copy = raw(kDel + nid(11));
        EXPECT_EQ(copy->topicid(), kDel + topicC);
        EXPECT_EQ(copy->evernoteid(), kDel + nid(12));
        EXPECT_EQ(copy->bookmd5(), kDel + docB());
    }
}

// The case name becomes the end of the test name, as in
// "Modes/TrashCards.FlashcardsGoWithTheirNote/toTrash". GoogleTest accepts only letters, digits
// and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Modes, TrashCards,
                         testing::Values(CardCase{"toTrash", false}, CardCase{"forGood", true}),
                         [](const testing::TestParamInfo<CardCase> &i) { return std::string(i.param.name); });

// Note 13 refers to note 14. When 14 goes, 13 has to stand alone: its link becomes null and it
// takes over the text "fourteen", which would otherwise be lost with 14.
TEST_F(Trash, SharedNoteLeavesIndependentReferencesAndMarksTheirNotebooks)
{
    // Cleared first, so the mark on topicB checked below is the work of the deletion.
    clean(topicB);
    tool()->deleteBookNoteClearTopicHashtagsUndo(nid(14), false, false);
    QlBookNote *ref = raw(nid(13));
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref->primitiveValue("evernoteid").isNull());
    EXPECT_EQ(ref->primitiveValue("highlight_text").toString(), "fourteen");
    EXPECT_TRUE(dirty(topicA));
    EXPECT_TRUE(dirty(topicB));
    EXPECT_EQ(raw(kDel + nid(20))->evernoteid(), nid(14)); // trash copies are left alone
}

// The trashed note 20 also names note 14, as the test before shows, yet 14 loses its flag once 13
// is gone: trash copies do not count as references.
TEST_F(Trash, LastReferenceClearsTheSharedFlag)
{
    tool()->deleteBookNoteClearTopicHashtagsUndo(nid(13), false, false);
    EXPECT_FALSE(raw(nid(14))->hasReference());
}

TEST_F(Trash, OneOfTwoReferencesKeepsTheSharedFlag)
{
    // A second live reference beside note 13. Deleting 13 leaves this one, so the flag on 14 must
    // be worked out from the references that remain and not simply cleared.
    insertNote(mainContext(), {{"noteid", "ref2"}, {"topicid", topicB}, {"evernoteid", nid(14)}});
    tool()->deleteBookNoteClearTopicHashtagsUndo(nid(13), false, false);
    EXPECT_TRUE(raw(nid(14))->hasReference());
}

// Note 8 heads a group with 9 and 10 merged into it. Both the deletion and the recovery name only
// the head, and the members must follow each time.
TEST_F(Trash, MergedNotesGoToTrashAndComeBackWithTheirHead)
{
    tool()->deleteBookNoteClearTopicHashtagsUndo(nid(8), false, false);
    for (int n : {8, 9, 10}) {
        EXPECT_FALSE(has(nid(n))) << n;
        EXPECT_TRUE(has(kDel + nid(n))) << n;
    }
    // The member's groupnoteid is rewritten to the head's trash id. Recovery can find the members
    // of a trashed head by it.
    EXPECT_EQ(raw(kDel + nid(9))->groupnoteid(), kDel + nid(8));
    tool()->recoverNote(raw(kDel + nid(8)));
    for (int n : {8, 9, 10}) {
        EXPECT_TRUE(has(nid(n))) << n;
        EXPECT_FALSE(has(kDel + nid(n))) << n;
    }
    EXPECT_EQ(raw(nid(9))->groupnoteid(), nid(8));
    EXPECT_EQ(raw(nid(9))->topicid(), topicA);
    // The head is not counted as a member of its own group, so the two are 9 and 10.
    EXPECT_EQ(tool()->getNotesInGroupTopicid(nid(8), topicA).size(), 2);
}

TEST_F(Trash, NotebookOptionsForgetTheNote)
{
    QlTopic *topic = tool()->getTopicFromId(topicA);
    // Each key holds the note in another form: a plain id, a list of maps and a text joined with
    // "|". The last key has nothing to do with the note and must survive.
    topic->setOptions({{"FocusNoteId", nid(16)},
                       {"dictNotesInfo", QVariantList{QVariantMap{{"noteid", nid(16)}}}},
                       {"anchorNoteIds", nid(3) + "|" + nid(16)},
                       {"keep", true}});
    tool()->deleteBookNoteClearTopicHashtagsUndo(nid(16), false, false);
    const QVariantMap options = topic->options();
    EXPECT_FALSE(options.contains("FocusNoteId"));
    // The only entry named the deleted note, so the emptied list goes together with its key. Where
    // other entries remain, the key stays with those.
    EXPECT_FALSE(options.contains("dictNotesInfo"));
    EXPECT_EQ(options.value("anchorNoteIds").toString(), nid(3));
    EXPECT_TRUE(options.value("keep").toBool());
}

TEST_F(Trash, MediaStayWithTrashCopiesAndGoWithTheLastNoteListingThem)
{
    for (const char *h : {"h1", "h2", "h3"})
        media(h);
    // Hashes are joined with "-" in media_list. Here h1 belongs to note 16 alone, h2 to 16 and 17,
    // and h3 to 18 alone.
    raw(nid(16))->setPrimitiveValue("media_list", "h1-h2");
    raw(nid(17))->setPrimitiveValue("media_list", "h2");
    raw(nid(18))->setPrimitiveValue("media_list", "h3");
    ASSERT_TRUE(tool()->savedb());

    tool()->deleteBookNoteClearTopicHashtagsUndo(nid(16), false, false);
    EXPECT_TRUE(tool()->hasMedia("h1")); // the trash copy still lists it
    // Deleting the trash copy for good releases what only it used, before any save.
    tool()->deleteBookNoteClearTopicHashtagsUndo(kDel + nid(16), false, false);
    EXPECT_FALSE(has(kDel + nid(16)));
    EXPECT_FALSE(tool()->hasMedia("h1"));
    // Note 17 still lists h2, so of the two media of the purged copy only h1 may go.
    EXPECT_TRUE(tool()->hasMedia("h2"));

    // Without a trash copy nothing lists h3 any more, so it is released in the same call that
    // deletes the note.
    tool()->deleteBookNoteClearTopicHashtagsUndoDisableTrash(nid(18), false, false, true);
    EXPECT_FALSE(tool()->hasMedia("h3"));
}

// A list given to removeMedias and what should be gone afterwards.
struct MediaCase
{
    const char *name;
    QStringList hashes;
    // The stored media that must disappear. Whatever else the test stored must still be there, so
    // leaving a hash out of this list is a check too.
    QStringList removed;
};

class RemoveMedias : public Trash, public testing::WithParamInterface<MediaCase>
{
};

// Stores six media, three of them in use, each by a different field of a note. After the call all
// six are compared with the expected list, so a medium removed by mistake fails as surely as one
// left behind.
TEST_P(RemoveMedias, RemovesUnlistedMediaAndSkipsEmptyHashes)
{
    for (const char *h : {"m1", "m2", "m3", "used", "pic", "ocr"})
        media(h);
    raw(nid(17))->setPrimitiveValue("media_list", "used");
    // A note also keeps the medium of its excerpt picture and of its recognised text.
    raw(nid(18))->setHighlight_pic({{"paint", "pic"}, {"size", 3}});
    raw(nid(19))->setRecognize_media("ocr");
    ASSERT_TRUE(tool()->savedb());
    tool()->removeMedias(GetParam().hashes);
    for (const char *h : {"m1", "m2", "m3", "used", "pic", "ocr"})
        EXPECT_EQ(tool()->hasMedia(h), !GetParam().removed.contains(h)) << h;
}

// An empty hash must be skipped without ending the work: with "m1", "", "m3" both m1 and m3 go.
// Lists of one hash have cases of their own beside the longer ones, and "unknown" was never
// stored.
INSTANTIATE_TEST_SUITE_P(
    Lists, RemoveMedias,
    testing::Values(MediaCase{"single", {"m1"}, {"m1"}},
                    MediaCase{"singleUsed", {"used"}, {}},
                    MediaCase{"emptyInTheMiddle", {"m1", "", "m3"}, {"m1", "m3"}},
                    MediaCase{"emptyFirst", {"", "m2"}, {"m2"}},
                    MediaCase{"usedAmongOthers", {"m1", "used", "m2", "unknown"}, {"m1", "m2"}},
                    MediaCase{"singlePicture", {"pic"}, {}},
                    MediaCase{"singleRecognized", {"ocr"}, {}},
                    MediaCase{"pictureAndRecognizedAmongOthers", {"pic", "m1", "ocr"}, {"m1"}}),
    [](const testing::TestParamInfo<MediaCase> &i) { return std::string(i.param.name); });

TEST_F(Trash, AnOlderTrashCopyIsReplaced)
{
    // The old copy has a title but no highlight text, which is how the check below tells it from
    // the new copy.
    insertNote(mainContext(), {{"noteid", kDel + nid(16)}, {"topicid", kDel + topicA},
                               {"notetitle", "old copy"}});
    tool()->deleteBookNoteClearTopicHashtagsUndo(nid(16), false, false);
    // Fetches by id and counts the rows, because a lookup that returns one note could not show
    // that two copies share the id.
    store::FetchRequest copies("BookNote");
    copies.setPredicateFormat("noteid = %@", {kDel + nid(16)});
    const QList<store::Record *> found = tool()->fetchRecords(copies);
    ASSERT_EQ(found.size(), 1);
    // The text "p1" comes from the deleted note, so the surviving row is the new copy.
    EXPECT_EQ(found.first()->valueForKey("highlight_text").toString(), "p1");
}

TEST_F(Trash, RecoveryReplacesALiveTwin)
{
    tool()->deleteBookNoteClearTopicHashtagsUndo(nid(17), false, false);
    // A second note made under the same id while the first lies in the trash. It has no highlight
    // text, so "p2" below proves that the recovered note won.
    insertNote(mainContext(), {{"noteid", nid(17)}, {"topicid", topicA}, {"notetitle", "twin"}});
    tool()->recoverNote(raw(kDel + nid(17)));
    store::FetchRequest live("BookNote");
    live.setPredicateFormat("noteid = %@", {nid(17)});
    const QList<store::Record *> found = tool()->fetchRecords(live);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->valueForKey("highlight_text").toString(), "p2");
}

// The returned list runs depth first, parent before child: 1, then 2 with its child 4, then 3.
// Deleting the summary note 5 lists and removes only itself, although notes hang below it.
TEST_F(Trash, SubtreesDeleteParentFirstAndRecoverWithTheirChildren)
{
    EXPECT_EQ(tool()->deleteBookNoteTree(nid(5)), QStringList{nid(5)}); // summary: itself only
    EXPECT_TRUE(has(nid(6)));

    const QStringList order = tool()->deleteBookNoteTree(nid(1));
    EXPECT_EQ(order, (QStringList{nid(1), nid(2), nid(4), nid(3)}));
    for (int n : {1, 2, 3, 4})
        EXPECT_FALSE(has(nid(n))) << n;
    // The copy of note 1 keeps both links with prefixed ids. Removing its children afterwards must
    // not strip them, or recovery could not rebuild the branch.
    EXPECT_EQ(raw(kDel + nid(1))->mindlinks(), kDel + nid(2) + "|" + kDel + nid(3));
    // Note 1 is recovered while 2, 3 and 4 are still in the trash, so its links must return to
    // live ids without those notes being there yet.
    for (int n : {1, 2, 3, 4})
        tool()->recoverNote(raw(kDel + nid(n)));
    EXPECT_EQ(raw(nid(1))->mindlinks(), nid(2) + "|" + nid(3));
    EXPECT_EQ(raw(nid(2))->mindlinks(), nid(4));
    ASSERT_TRUE(tool()->savedb()); // the walk reads saved rows
    EXPECT_EQ(tool()->getAllChildnotesOfNote(raw(nid(1))),
              (QStringList{nid(1), nid(2), nid(4), nid(3)}));
}

TEST_F(Trash, UndoGroupSavesAndUndoes)
{
    QlUndoManager *undo = QlUndoManager::sharedInstanceWith(mainContext());
    // The manager is shared, so steps left by earlier work are dropped before canUndo is asked.
    undo->clearAll();
    tool()->deleteBookNoteClearTopicHashtagsUndo(nid(16), false, false);
    EXPECT_TRUE(mainContext()->hasChanges()); // no group, no save
    // Saves the first deletion, so that the clean context seen after the next one is due to the
    // group alone.
    tool()->savedb();
    tool()->deleteBookNote(nid(17));
    EXPECT_FALSE(mainContext()->hasChanges()); // the group's close saved
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "deleteNote");
    undo->undo();
    EXPECT_TRUE(has(nid(17)));
    EXPECT_FALSE(has(kDel + nid(17)));
    // Note 16 was deleted outside a group and left no step, so the undo does not bring it back.
    EXPECT_FALSE(has(nid(16)));
    undo->clearAll();
}

// A subtree goes in one saved step: its parent outside the subtree is unlinked, and a single
// undo brings back every note of it with the link (a step per note would need as many undos as
// there are notes, beyond the undo depth for a large subtree).
TEST_F(Trash, SubtreeDeletionIsOneSavedUndoableStep)
{
    QlUndoManager *undo = QlUndoManager::sharedInstanceWith(mainContext());
    undo->clearAll();
    EXPECT_EQ(tool()->deleteBookNoteTree(nid(2)), (QStringList{nid(2), nid(4)}));
    EXPECT_FALSE(mainContext()->hasChanges());
    // Note 1 linked "2|3"; only the entry of the deleted child is taken out.
    EXPECT_EQ(raw(nid(1))->mindlinks(), nid(3));
    for (int n : {2, 4}) {
        EXPECT_FALSE(has(nid(n))) << n;
        EXPECT_TRUE(has(kDel + nid(n))) << n;
    }

    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "deleteNote");
    undo->undo();
    for (int n : {2, 4}) {
        EXPECT_TRUE(has(nid(n))) << n;
        EXPECT_FALSE(has(kDel + nid(n))) << n;
    }
    // The link to 2 returns to its old place before 3, so the order of the children survives the
    // round trip.
    EXPECT_EQ(raw(nid(1))->mindlinks(), nid(2) + "|" + nid(3));
    EXPECT_EQ(raw(nid(2))->mindlinks(), nid(4));
    undo->clearAll();
}

// What each deleted note of a subtree leaves behind goes with it, though the subtree reads its
// notebook once: a second parent outside the subtree, a note merged into one of its notes, the
// notebook's note infos, focus and anchors naming them. One undo brings all of it back.
TEST_F(Trash, SubtreeDeletionCleansWhatEachOfItsNotesLeaves)
{
    QlUndoManager *undo = QlUndoManager::sharedInstanceWith(mainContext());
    undo->clearAll();
    const QVariantMap options{
        {"FocusNoteId", nid(4)},
        {"dictNotesInfo", QVariantList{QVariantMap{{"noteid", nid(2)}}, QVariantMap{{"noteid", nid(15)}},
                                       QVariantMap{{"noteid", nid(4)}}}},
        {"anchorNoteIds", nid(4) + "|" + nid(15)}};
    tool()->getTopicFromId(topicA)->setOptions(options);
    // Gives note 4 a second parent. Note 2 is deleted along with it, but 15 stays and must lose
    // the link.
    raw(nid(15))->setMindlinks(nid(4));
    insertNote(mainContext(), {{"noteid", "member"}, {"topicid", topicA}, {"groupnoteid", nid(4)}});
    ASSERT_TRUE(tool()->savedb()); // the walk reads saved rows

    EXPECT_EQ(tool()->deleteBookNoteTree(nid(2)), (QStringList{nid(2), nid(4)}));
    EXPECT_FALSE(mainContext()->hasChanges());
    // Comparing with QString() accepts a null or an empty text alike, since Qt treats the two as
    // equal.
    EXPECT_EQ(raw(nid(15))->mindlinks(), QString());
    EXPECT_EQ(raw(nid(1))->mindlinks(), nid(3));
    EXPECT_FALSE(has("member"));
    EXPECT_TRUE(has(kDel + "member"));
    const QVariantMap cleaned = tool()->getTopicFromId(topicA)->options();
    EXPECT_FALSE(cleaned.contains("FocusNoteId"));
    // The entries of 2 and 4 are filtered out around that of 15, which shows that the cleaning is
    // done for each deleted note and not just for the top one.
    EXPECT_EQ(cleaned.value("dictNotesInfo").toList(), (QVariantList{QVariantMap{{"noteid", nid(15)}}}));
    EXPECT_EQ(cleaned.value("anchorNoteIds").toString(), nid(15));

    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_TRUE(has(nid(2)) && has(nid(4)) && has("member"));
    EXPECT_EQ(raw(nid(15))->mindlinks(), nid(4));
    EXPECT_EQ(raw(nid(1))->mindlinks(), nid(2) + "|" + nid(3));
    EXPECT_EQ(tool()->getTopicFromId(topicA)->options(), options);
    undo->clearAll();
}

// Tries both the single and the subtree deletion. No notebook may be reported dirty, and the
// context must hold no pending change that a later save would write.
TEST_F(Trash, UnknownIdChangesNothing)
{
    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "TopicSetDirty", nullptr,
                                                     [&](const Notification &) { ++posted; });
    tool()->deleteBookNote("no-such-note");
    tool()->deleteBookNoteTree("no-such-note");
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(mainContext()->hasChanges());
}

// --- Notebooks ---

TEST_F(Trash, EmptyingWithKeptHighlightsHidesNotesInPlace)
{
    // A hidden map sketch grouped under note 1. Unlike an ordinary note it is not kept in place
    // when the notebook is emptied. The flags pass through a signed 32-bit value, so a mask with
    // its top bit set would be stored as a negative number.
    insertNote(mainContext(), {{"noteid", "sketch"}, {"topicid", topicA},
                               {"zindex", qint64(qint32(QlNoteFlags::HiddenMask | QlNoteFlags::MapSketchMask))},
                               {"groupnoteid", nid(1)}});
    tool()->deleteTopicNotesKeepHighlights(topicA, true);
    QlBookNote *kept = raw(nid(1));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->hidden());
    // The note left in place loses its links, while its trash copy below has them all. The copy is
    // therefore the one from which the map can be rebuilt.
    EXPECT_TRUE(kept->primitiveValue("mindlinks").isNull());
    EXPECT_TRUE(has(kDel + nid(1)));
    EXPECT_EQ(raw(kDel + nid(1))->mindlinks(), kDel + nid(2) + "|" + kDel + nid(3));
    EXPECT_FALSE(has("sketch"));
    EXPECT_NE(tool()->getTopicFromId(kDel + topicA), nullptr);
}

// Recovering a notebook emptied with its highlights kept puts each note back whole in place of
// its hidden stand-in, and leaves none of them in the Trash to be recovered over it again.
TEST_F(Trash, RecoveringANotebookEmptiedWithKeptHighlightsLeavesNothingInTheTrash)
{
    tool()->deleteTopicNotesKeepHighlights(topicA, true);
    ASSERT_TRUE(raw(nid(1))->hidden());
    tool()->recoverTopic(kDel + topicA);
    store::FetchRequest trashed("BookNote");
    trashed.setPredicateFormat("topicid = %@", {kDel + topicA});
    EXPECT_EQ(tool()->fetchCount(trashed), 0);
    EXPECT_FALSE(raw(nid(1))->hidden());
    EXPECT_EQ(raw(nid(1))->mindlinks(), nid(2) + "|" + nid(3));
    EXPECT_TRUE(raw(nid(19))->hidden()); // hidden before, hidden after
    store::FetchRequest live("BookNote");
    live.setPredicateFormat("noteid = %@", {nid(1)});
    EXPECT_EQ(tool()->fetchCount(live), 1);
}

// Note 16 with p1 is in another notebook, note 12 with p2 in the purged one, so only p2 may go.
// The notebook's record stays, emptied, and gets no trash twin.
TEST_F(Trash, PurgingANotebookLeavesNoCopiesAndReleasesMedia)
{
    media("p1");
    media("p2");
    raw(nid(16))->setPrimitiveValue("media_list", "p1");
    raw(nid(12))->setPrimitiveValue("media_list", "p2");
    ASSERT_TRUE(tool()->savedb());
    tool()->deleteTopicNotesDisableTrash(topicB, true);
    EXPECT_FALSE(has(nid(12)));
    EXPECT_FALSE(has(kDel + nid(12)));
    EXPECT_FALSE(tool()->hasMedia("p2"));
    EXPECT_TRUE(tool()->hasMedia("p1"));
    EXPECT_NE(tool()->getTopicFromId(topicB), nullptr);
    EXPECT_EQ(tool()->getTopicFromId(kDel + topicB), nullptr);
}

TEST_F(Trash, NotebookTrashRoundTrip)
{
    // A sync row for the notebook, which must be gone once the notebook is deleted.
    mainContext()->insertNewObject("BookNoteSync")->setPrimitiveValue("topicid", topicB);
    tool()->moveTopicToTrash(tool()->getTopicFromId(topicB));
    // deleteTopic makes a trash copy by itself, as the next test relies on. Coming after
    // moveTopicToTrash it must not add a second one, hence the count of 1 below.
    tool()->deleteTopic(topicB);
    EXPECT_EQ(tool()->getTopicFromId(topicB), nullptr);
    QlTopic *copy = tool()->getTopicFromId(kDel + topicB);
    ASSERT_NE(copy, nullptr);
    // A trashed notebook carries a valid historydate, and recovery clears it again.
    EXPECT_TRUE(copy->historydate().isValid());
    EXPECT_EQ(copy->localbookmd5(), kDel + docB());
    EXPECT_EQ(tool()->fetchCount(store::FetchRequest("BookNoteSync")), 0);
    store::FetchRequest copies("Topic");
    copies.setPredicateFormat("topicid = %@", {kDel + topicB});
    EXPECT_EQ(tool()->fetchCount(copies), 1);
    EXPECT_TRUE(has(kDel + nid(12)));

    // A live twin made meanwhile is replaced by the recovered notebook.
    auto *twin = dynamic_cast<QlTopic *>(mainContext()->insertNewObject("Topic"));
    twin->setTopicid(topicB);
    tool()->recoverTopic(kDel + topicB);
    QlTopic *back = tool()->getTopicFromId(topicB);
    ASSERT_NE(back, nullptr);
    // Only the pointers are compared; the replaced twin is not read again.
    EXPECT_NE(back, twin);
    EXPECT_FALSE(back->historydate().isValid());
    EXPECT_EQ(back->localbookmd5(), docB());
    EXPECT_TRUE(back->syncdirty().toBool());
    EXPECT_TRUE(has(nid(12)));
    EXPECT_EQ(raw(nid(12))->topicid(), topicB);
}

// The notes here are already copies. Emptying must delete them and not trash them once more, which
// would give ids with the prefix doubled.
TEST_F(Trash, EmptyingATrashedNotebookDeletesItsCopiesForGood)
{
    tool()->deleteTopic(topicB);
    ASSERT_TRUE(has(kDel + nid(12)));
    tool()->deleteTopicNotesDisableTrash(kDel + topicB, true);
    EXPECT_FALSE(has(kDel + nid(12)));
    EXPECT_FALSE(has(kDel + kDel + nid(12)));
    EXPECT_NE(tool()->getTopicFromId(kDel + topicB), nullptr);
}

// --- Tags ---

TEST_F(Trash, TagDeletionKeepsOrRemovesChildrenAndListsDeletedIds)
{
    // Uses the id as the name too, and leaves taglinks unset for a tag without children.
    auto tag = [&](const QString &id, const QString &links) {
        store::Record *t = mainContext()->insertNewObject("BookTag");
        t->setPrimitiveValue("tagid", id);
        t->setPrimitiveValue("tagname", id);
        if (!links.isEmpty())
            t->setPrimitiveValue("taglinks", links);
    };
    tag("P", "C1|C2");
    tag("C1", {});
    tag("C2", {});
    // "C10" begins with "C1", so removing C1 by matching text instead of whole ids would damage
    // this list.
    tag("other", "C10|C1");
    tag("C10", {});
    tool()->getTopicFromId(topicA)->setTaglist("P|C1");
    ASSERT_TRUE(tool()->savedb());

    // The two linkers are P and other.
    EXPECT_EQ(tool()->getTagLinkers("C1").size(), 2);
    tool()->deleteBookTag("C1");
    EXPECT_EQ(tool()->getBookTag("other")->taglinks(), "C10");
    EXPECT_EQ(tool()->getBookTag("P")->taglinks(), "C2");
    EXPECT_EQ(tool()->getTopicFromId(topicA)->taglist(), "P");

    tool()->deleteBookTagTree("P");
    EXPECT_EQ(tool()->getBookTag("C2"), nullptr);
    EXPECT_EQ(tool()->getBookTag("P"), nullptr);
    EXPECT_NE(tool()->getBookTag("C10"), nullptr);
    const QVariantList deleted =
        tool()->getSetting()->valueForKey("uistatus").toMap().value("deltags").toList();
    // The ids pile up over both calls: C1 from the first, then C2 and P from the tree. Here the
    // child comes before its parent, the reverse of the order for notes.
    EXPECT_EQ(deleted, (QVariantList{"C1", "C2", "P"}));
}

} // namespace
