// SPDX-License-Identifier: AGPL-3.0-or-later
// Note semantics that look other notes up: tree edits and neighbours, merging and unmerging,
// link translation and the link-note cache, and titles over merged notes; over the shared
// fixture notebook.
#include "NoteDbFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <platform/store/Context.h>

#include <gtest/gtest.h>

using dbtest::nid;
using dbtest::topicA;
using dbtest::topicB;
using notedbtest::link;
using notedbtest::text;

namespace {

// Tests in this class reuse numbers such as 30 and 31 with different contents, so each one counts
// on the base fixture to start it from the same notes.
class NoteTextDb : public notedbtest::NoteDbFixture
{
protected:
    // Gives one string per comment, in list order. A comment without a "text" value, such as a
    // link entry, yields an empty string instead of being skipped, so the result is as long as the
    // comment list and a comparison also catches an extra entry.
    QStringList commentTexts(QlBookNote *n)
    {
        QStringList out;
        for (const QVariant &v : n->notes())
            out << v.toMap().value(QStringLiteral("text")).toString();
        return out;
    }
};

} // namespace

// --- Tree edits and neighbours ---

struct DetachCase
{
    const char *name;
    std::vector<int> before;
    const char *after; // ids by number, "|"-joined
};
class Detach : public NoteTextDb, public testing::WithParamInterface<DetachCase>
{
};
// The child is asked to leave, and no parent is passed to it: it has to find the note whose list
// names it. For "middle", the parent's list 3|31|16 must become 3|16, with no separator doubled or
// left at an end.
TEST_P(Detach, LeavesTheOtherChildrenJoined)
{
    QStringList ids;
    for (int n : GetParam().before)
        ids << nid(n);
    // The list is plain text made of ids, so it can name note 31 before the next line creates that
    // note.
    QlBookNote *parent = make(30, topicA, {{"mindlinks", ids.join('|')}});
    make(31, topicA, {});
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    // A fixed date far in the past makes any later update visible, however fast the test runs. It
    // has to be set after the parent is made and before the child leaves.
    parent->setNote_date(stamp);
    note(31)->removeFromParent();
    QStringList expected;
    // Splitting "" without SkipEmptyParts would give one empty part, and the "alone" row would
    // then expect the id for number 0 instead of an empty list.
    for (const QString &n : QString::fromLatin1(GetParam().after).split('|', Qt::SkipEmptyParts))
        expected << nid(n.toInt());
    EXPECT_EQ(parent->mindlinks(), expected.join('|'));
    EXPECT_NE(parent->note_date(), stamp);
}
// The last argument turns each row's name into the test name suffix, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Tree, Detach,
                         testing::Values(DetachCase{"middle", {3, 31, 16}, "3|16"},
                                         DetachCase{"alone", {31}, ""},
                                         DetachCase{"last", {3, 31}, "3"},
                                         DetachCase{"first", {31, 16}, "16"}),
                         [](const auto &info) { return std::string(info.param.name); });

// One parent goes through a chain of edits, and each expectation builds on the list the previous
// step left, so the steps can't be reordered on their own.
TEST_F(NoteTextDb, AppendInsertAndMove)
{
    QlBookNote *parent = make(30, topicA, {});
    make(31, topicA, {});
    make(32, topicA, {});
    parent->addChild(note(31));
    EXPECT_EQ(parent->mindlinks(), nid(31)) << "no separator on an empty list";
    parent->addChild(note(32));
    // The list is 31|32 here. Adding 31 again must give 32|31 and not 31|32|31: a child appears
    // once in its parent's list.
    parent->addChild(note(31));
    EXPECT_EQ(parent->mindlinks(), nid(32) + "|" + nid(31)) << "an existing child moves to the end";
    // The first argument is the note to place and the second the sibling it goes in front of, so
    // 32|31 turns back into 31|32.
    parent->insertChildBefore(note(31), note(32));
    EXPECT_EQ(parent->mindlinks(), nid(31) + "|" + nid(32));
    parent->insertChildBefore(note(3), note(16)); // not a child: appended, taken from n01
    EXPECT_EQ(parent->mindlinks(), nid(31) + "|" + nid(32) + "|" + nid(3));
    // n01 listed n02 and n03 before the move. Losing n03 shows that inserting under a new parent
    // also edits the old parent's list.
    EXPECT_EQ(note(1)->mindlinks(), nid(2));
    ASSERT_NE(note(3)->parentNote(), nullptr);
    EXPECT_EQ(note(3)->parentNote()->noteid(), nid(30));
    // A fatal assertion, because the next line indexes the third child and would read past a
    // shorter list.
    ASSERT_EQ(parent->childNotes().size(), 3);
    EXPECT_EQ(parent->childNotes()[2]->noteid(), nid(3));
}

// A summary only refers to its children. Its list grows as usual, but the child is not taken from
// the parent it had, so n03 ends up named in two lists at once.
TEST_F(NoteTextDb, SummaryNotesListWithoutTaking)
{
    QlBookNote *summary = note(5);
    summary->addChild(note(3));
    EXPECT_TRUE(summary->mindlinks().endsWith(nid(3)));
    EXPECT_EQ(note(1)->mindlinks(), nid(2) + "|" + nid(3)) << "the note keeps its old parent";
    // The summary bits in zindex are what make this new note a summary; it is otherwise an
    // ordinary note.
    QlBookNote *other = make(30, topicA, {{"zindex", int(QlNoteFlags::SummaryMask)}});
    // Taken after n03 was added, so the comparison covers just the refused addition.
    const QString before = summary->mindlinks();
    summary->addChild(other);
    EXPECT_EQ(summary->mindlinks(), before) << "no summary under a summary";
}

// Covers the walk up to the nearest draft and the walk down through a branch, on a chain 30 > 31 >
// 32 and on a loop.
TEST_F(NoteTextDb, BranchesAndChildMaps)
{
    // Following parents from n02 leads to n04 and back again, so the walk must notice the loop and
    // end with null instead of running forever.
    EXPECT_EQ(note(2)->parentDraft(), nullptr) << "n02 and n04 link to each other";
    QlBookNote *root = make(30, topicA, {{"mindlinks", nid(31)}});
    // Only the top of the chain is a draft, so note 32 has to pass its direct parent 31 to find
    // it.
    root->setDraft(true);
    make(31, topicA, {{"mindlinks", nid(32)}});
    make(32, topicA, {});
    ASSERT_NE(note(32)->parentDraft(), nullptr);
    EXPECT_EQ(note(32)->parentDraft()->noteid(), nid(30));
    // The branch leaves out the note it starts from and lists a parent ahead of its own children.
    EXPECT_EQ(root->noteidsInBranch(), (QStringList{nid(31), nid(32)}));
    EXPECT_EQ(root->notesInBranch().size(), 2);
    EXPECT_TRUE(note(32)->noteidsInBranch().isEmpty());
}

// Each relation is read from both ends: from the question to its answer and back, and from a shown
// note to the note that shows it.
TEST_F(NoteTextDb, CardAndReferenceNeighbours)
{
    ASSERT_NE(note(11)->answerNote(), nullptr);
    EXPECT_EQ(note(11)->answerNote()->noteid(), nid(12));
    // The answer relation runs one way: n12 is the answer of n11 and has no answer itself.
    EXPECT_EQ(note(12)->answerNote(), nullptr);
    ASSERT_EQ(note(12)->questionNoteList().size(), 1);
    EXPECT_EQ(note(12)->questionNoteList()[0]->noteid(), nid(11));
    const QList<QlBookNote *> showing = note(14)->referencingNoteList();
    ASSERT_EQ(showing.size(), 1);
    EXPECT_EQ(showing[0]->noteid(), nid(13));
    // Being the answer of a card does not count as being referenced.
    EXPECT_TRUE(note(12)->referencingNoteList().isEmpty());
}

// --- Merging ---

TEST_F(NoteTextDb, MergingANoteWithAPageAndComments)
{
    QlBookNote *container = make(30, topicA, {{"notetitle", "Box"}});
    // The excerpt, page and document are what make this note merge as a "LinkNote" entry. A note
    // with just a title is dissolved instead, as a later test shows.
    QlBookNote *merged = make(31, topicA,
                              {{"highlight_text", "excerpt"},
                               {"startpage", 2},
                               {"bookmd5", dbtest::docA()},
                               {"notes", QVariantList{text("c1"), text("c2")}}});
    EXPECT_TRUE(container->canAddNoteLink(merged));
    container->addNoteLink(merged);
    const QVariantList list = container->notes();
    // One entry for the merged note itself, followed by its two comments c1 and c2 in their old
    // order.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toMap().value("type").toString(), QStringLiteral("LinkNote"));
    EXPECT_EQ(list[0].toMap().value("q_htext").toString(), QStringLiteral("excerpt"));
    // A comment that moved over carries the id of the note it came from, which lets unmerging tell
    // it from the container's own comments.
    EXPECT_EQ(list[1].toMap().value("noteid").toString(), nid(31));
    EXPECT_EQ(list[2].toMap().value("text").toString(), QStringLiteral("c2"));
    EXPECT_EQ(note(31)->groupnoteid(), nid(30));
    // The comments are moved and not copied, so they exist only in the container while the note is
    // merged.
    EXPECT_TRUE(note(31)->notes().isEmpty());
    EXPECT_FALSE(container->canAddNoteLink(note(31))) << "already merged";

    // Merged again: its old entry goes, the new one is added.
    note(31)->setGroupnoteid(QString());
    container->addNoteLink(note(31));
    int entries = 0;
    for (const QVariant &v : container->notes())
        entries += v.toMap().value("type").toString() == QLatin1String("LinkNote");
    EXPECT_EQ(entries, 1);

    // The result tells whether an entry was there to remove: true the first time, which also
    // clears the note's group id, and false once it is gone.
    EXPECT_TRUE(container->removeNoteLink(nid(31)));
    EXPECT_TRUE(note(31)->groupnoteid().isEmpty());
    EXPECT_FALSE(container->removeNoteLink(nid(31)));
}

// Setting the comments deletes the notes whose link entries they no longer hold, unless told
// not to; entries kept, or a list without links, delete nothing.
TEST_F(NoteTextDb, SettingCommentsDeletesTheNotesOfDroppedLinksOnly)
{
    struct Case
    {
        const char *name;
        // Whether the new list also holds the entries the container had before the call.
        bool keepLink;
        bool clear;
        bool deleted;
    };
    // The last two rows each differ from the first in one way: one switches clearing off, the
    // other keeps the entry. Deletion therefore needs both a dropped entry and clearing switched
    // on.
    const Case cases[] = {{"link dropped", false, true, true},
                          {"link dropped, not cleared", false, false, false},
                          {"link kept", true, true, false}};
    // Rows share one notebook, and each uses two ids: 40 and 41, then 42 and 43, then 44 and 45.
    // That is why the counter moves by two.
    int n = 40;
    for (const Case &c : cases) {
        QlBookNote *container = make(n, topicA, {{"notetitle", "Box"}});
        QlBookNote *linked = make(n + 1, topicA, {{"highlight_text", "excerpt"}, {"startpage", 2}, {"bookmd5", dbtest::docA()}});
        container->addNoteLink(linked);
        QVariantList list{text("own")};
        // Streaming one list into another joins their entries; it does not nest the old list as a
        // single value.
        if (c.keepLink)
            list << container->notes();
        container->setNotesAndUpdateMediaList(list, c.clear);
        EXPECT_EQ(linked->isDeleted(), c.deleted) << c.name;
        n += 2;
    }
}

TEST_F(NoteTextDb, MergingAFreeNoteDissolvesItAndADraftKeepsItsComments)
{
    QlBookNote *container = make(30, topicA, {});
    make(31, topicA, {{"notetitle", "Typed title"}});
    container->addNoteLink(note(31));
    ASSERT_EQ(container->notes().size(), 1);
    // The whole map is compared, so an additional key would fail the test too. The title becomes a
    // text comment marked with "istitle", and "noteid" still names the dissolved note.
    EXPECT_EQ(container->notes()[0].toMap(),
              (QVariantMap{{"text", "Typed title"},
                           {"type", "TextNote"},
                           {"noteid", nid(31)},
                           {"istitle", true}}));
    // After dissolving, the id no longer leads to a note; the comment in the container is all that
    // is left of it.
    EXPECT_EQ(tool()->getNoteFromIdSwitchReference(nid(31), false), nullptr);

    QlBookNote *draft = make(32, topicA,
                             {{"notetitle", "Map"}, {"notes", QVariantList{text("inside")}},
                              {"mindlinks", nid(3)}});
    draft->setDraft(true);
    container->addNoteLink(draft);
    // The container already holds the title comment from note 31, so the draft's entry is the last
    // one and not the first.
    const QVariantMap entry = container->notes().last().toMap();
    EXPECT_TRUE(entry.value("draft").toBool());
    // Unlike the merged excerpt note, a draft keeps its own comments and children; only its group
    // id ties it to the container.
    EXPECT_EQ(note(32)->notes().size(), 1);
    EXPECT_EQ(note(32)->mindlinks(), nid(3));
    EXPECT_EQ(note(32)->groupnoteid(), nid(30));
}

TEST_F(NoteTextDb, UnmergeRecreatesANoteThatOnlyItsCommentsRemember)
{
    // Note 33 is never made. Its id appears only on the first comment, while "own" has no id and
    // so belongs to the container.
    QlBookNote *container = make(30, topicA,
                                 {{"bookmd5", dbtest::docA()},
                                  {"notes", QVariantList{QVariantMap{{"type", "TextNote"},
                                                                     {"text", "left over"},
                                                                     {"noteid", nid(33)}},
                                                         text("own")}}});
    container->unmergeAllNoteLinks();
    EXPECT_EQ(commentTexts(container), QStringList{"own"});
    QlBookNote *back = tool()->getNoteFromIdSwitchReference(nid(33), false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->highlight_style(), QStringLiteral("quills-annotation1c"));
    EXPECT_EQ(commentTexts(back), QStringList{"left over"});
    // The recreated note becomes a child of the container it was taken out of.
    EXPECT_EQ(container->mindlinks(), nid(33));
    // Back in its own note the comment needs no origin, and a leftover id would mark it as merged
    // from elsewhere.
    EXPECT_FALSE(back->notes()[0].toMap().contains("noteid"));

    // The fixture's container gives its merged notes back as its children.
    note(8)->unmergeAllNoteLinks();
    EXPECT_TRUE(note(8)->notes().isEmpty());
    EXPECT_TRUE(note(9)->groupnoteid().isEmpty());
    // The children come out in the order their entries had in the container.
    EXPECT_EQ(note(8)->mindlinks(), nid(9) + "|" + nid(10));
}

TEST_F(NoteTextDb, RefreshKeepsTheCachedExcerptOfAMissingNote)
{
    QlBookNote *container = note(8);
    QVariantList list = container->notes();
    // No note 40 exists. The fixture's container has two entries, for n09 and n10, so this one
    // lands at index 2.
    list << QVariantMap{{"type", "LinkNote"}, {"noteid", nid(40)}, {"q_htext", "kept"}};
    container->setNotes(list);
    note(9)->setHighlight_text(QStringLiteral("nine changed"));
    container->refreshNotelinks();
    // The entry of n09, which does exist, takes over the note's current excerpt; an entry whose
    // note can't be found must keep the text it has.
    EXPECT_EQ(container->notes()[0].toMap().value("q_htext").toString(),
              QStringLiteral("nine changed"));
    EXPECT_EQ(container->notes()[2].toMap().value("q_htext").toString(), QStringLiteral("kept"));
}

TEST_F(NoteTextDb, AutomaticMergeRules)
{
    QlBookNote *excerpt = make(30, topicA, {{"highlight_text", "x"}});
    QlBookNote *empty = make(31, topicA, {});
    // The receiver is the note to be merged and the argument is the container, so swapping the two
    // asks a different question.
    EXPECT_TRUE(excerpt->canAutoMergeInto(empty));
    EXPECT_FALSE(empty->canAutoMergeInto(excerpt)) << "the container has an excerpt";
    EXPECT_FALSE(note(14)->canAutoMergeInto(empty)) << "a reference target";
    // This is the pair accepted above. Group mode on the container alone turns the answer to
    // false.
    empty->setGroupMode(true);
    EXPECT_FALSE(excerpt->canAutoMergeInto(empty));
}

// --- Link translation and the cache ---

TEST_F(NoteTextDb, LinkCommentsTranslateWithKindAndNotebook)
{
    // The first comment ends in "/summary/0" and the second has no suffix. That decides whether
    // the translated entry is flagged "summary" or "link".
    QlBookNote *n = make(30, topicA,
                         {{"notes", QVariantList{text(link(16) + "/summary/0"),
                                                 text(QStringLiteral("corvanelleapp://note/") +
                                                      nid(12))}}});
    const QVariantMap summary = n->transLinkNoteTextFirstTool(n->notes()[0].toMap(), false,
                                                              tool().get());
    EXPECT_EQ(summary.value("type").toString(), QStringLiteral("LinkNote"));
    EXPECT_TRUE(summary.value("summary").toBool());
    EXPECT_EQ(summary.value("q_htext").toString(), QStringLiteral("p1"));
    EXPECT_EQ(summary.value("out").toInt(), 0);
    const QVariantMap other = n->transLinkNoteTextFirstTool(n->notes()[1].toMap(), false,
                                                            tool().get());
    EXPECT_TRUE(other.value("link").toBool());
    EXPECT_EQ(other.value("out").toInt(), 1);

    // Writing the link again keeps it a summary link.
    n->addLinkToNotePathSummary(note(16), {}, false);
    // The rewritten link moves to the end of the list and replaces its old entry, so there are
    // still two comments.
    EXPECT_EQ(commentTexts(n),
              (QStringList{QStringLiteral("corvanelleapp://note/") + nid(12),
                           link(16) + "/summary/0"}));
}

TEST_F(NoteTextDb, CacheHoldsValueCopiesAndAToolWithoutLinksEmptiesIt)
{
    QlBookNote *n = make(30, topicA, {{"notes", QVariantList{text(link(16))}}});
    // Caching must come before the excerpt is changed: the cached value is "p1", and the check
    // below depends on the change staying unseen.
    n->cacheLinkNotes(tool().get());
    ASSERT_TRUE(n->hasLinkNoteCache());
    note(16)->setHighlight_text(QStringLiteral("changed later"));
    // The cache answers with the values it copied, without the store.
    EXPECT_EQ(n->transLinkNoteTextFirstTool(n->notes()[0].toMap(), false, nullptr)
                  .value("q_htext")
                  .toString(),
              QStringLiteral("p1"));
    n->cacheLinkNotes(tool().get());
    EXPECT_EQ(n->transLinkNoteTextFirstTool(n->notes()[0].toMap(), false, nullptr)
                  .value("q_htext")
                  .toString(),
              QStringLiteral("changed later"))
        << "caching again reads the notes afresh";

    QlModelToolApi *none = nullptr;
    n->cacheLinkNotes(none);
    // The comment comes back untranslated even though a working tool is passed. An emptied cache
    // still decides the answer, so it differs from a note that has never cached its links.
    EXPECT_EQ(n->transLinkNoteTextFirstTool(n->notes()[0].toMap(), false, tool().get()),
              n->notes()[0].toMap());
}

// --- Titles over merged notes ---

TEST_F(NoteTextDb, SyncTitleOfAMergedNoteUpdatesItsContainer)
{
    note(9)->setHighlight_text(QStringLiteral("**nine**"));
    note(10)->setHighlight_text(QStringLiteral("a **ten** b"));
    // Called on the merged note, yet the title goes to its container n08. The emphasised parts of
    // each merged excerpt are joined: "**nine**" gives "nine", "a **ten** b" gives "ten", together
    // "nine;ten".
    note(9)->syncTitle();
    EXPECT_EQ(note(8)->notetitle(), QStringLiteral("nine;ten"));
    EXPECT_TRUE(note(9)->notetitle().isEmpty());

    note(9)->_setHighlightText(QStringLiteral("new nine"));
    EXPECT_EQ(note(9)->highlight_text(), QStringLiteral("new nine"));
    // The container's entry follows the new excerpt at once, without the refreshNotelinks call
    // that an earlier test makes after setHighlight_text.
    EXPECT_EQ(note(8)->notes()[0].toMap().value("q_htext").toString(), QStringLiteral("new nine"));
}

// Two notes that show each other: reading either one's comments merges through the other once
// and comes back, and the merge leaves no trace (once one stops showing the other, the other
// shows its comments).
TEST_F(NoteTextDb, NotesShowingEachOtherMergeTheirCommentsOnce)
{
    QlBookNote *a = make(31, topicA, {{"notes", QVariantList{text(QStringLiteral("of a"))}}});
    QlBookNote *b = make(32, topicA, {{"notes", QVariantList{text(QStringLiteral("of b"))}}});
    a->setRefNote(b);
    b->setRefNote(a);
    // Reading a goes to b, and b in turn shows a, whose own list ends the chain. A note reached a
    // second time must give its own comments, or the two would call each other without end.
    EXPECT_EQ(commentTexts(a), QStringList{QStringLiteral("of a")})
        << "b's merge reads a's own list";
    EXPECT_EQ(commentTexts(b), QStringList{QStringLiteral("of b")});
    b->closeReference();
    // With b's reference closed the chain stops at b, so the very same read of a now gives b's
    // comments.
    EXPECT_EQ(commentTexts(a), QStringList{QStringLiteral("of b")});
    a->closeReference();
    EXPECT_EQ(commentTexts(a), QStringList{QStringLiteral("of a")});
}
