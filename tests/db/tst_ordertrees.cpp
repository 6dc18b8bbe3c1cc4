// SPDX-License-Identifier: AGPL-3.0-or-later
// The note tree at work: new notes joining the focused child list, moving a note after another,
// roots and context indexes, the focus filter's words and deck rules, and notes in outline order
// with their child lists repaired.
#include "OrderingFixture.h"

#include <db/QlModelTool.h>
#include <db/QlNoteTreeSort.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QSet>

using namespace dbtest;

namespace {

// Checks how root lists and child lists change as notes are placed, moved, ordered and filtered.
// Tests write the lists as bar-separated ids on the notebook or on a note, usually save, call the
// tool and then read the same lists back. Moves runs a table of moves over one small notebook, and
// Filters runs a table of filter texts over the notebook that Focus builds before each test. Where
// just the selection matters, results are compared as sets; where order or repeats matter, as
// lists.
class Tree : public OrderingFixture
{
protected:
    // Looks a note up with reference switching off. The deck test sets a date on k2 this way, and
    // k2 names another note in its evernoteid.
    QlBookNote *get(const QString &id) { return tool()->getNoteFromIdSwitchReference(id, false); }
};

// ----- New notes and moves -----

TEST_F(Tree, FirstExcerptRebuildsAnEmptyRootListInReadingOrder)
{
    QlTopic *t = topic();
    add("p5", {{"startpage", 5}, {"startpos", "1,1"}});
    add("p2", {{"startpage", 2}, {"startpos", "1,1"}, {"mindlinks", "kid"}});
    // Has the earliest page but is a child of p2, so it must not show up among the roots.
    add("kid", {{"startpage", 1}, {"startpos", "1,1"}});
    add("onB", {{"bookmd5", docB()}, {"startpage", 1}, {"startpos", "1,1"}});
    add("hidden", {{"startpage", 1}, {"zindex", qint32(QlNoteFlags::HiddenMask)}});
    // Already in the notebook when the roots are rebuilt, and also passed in as the new note. It
    // could therefore be found twice, but has to be listed once.
    QlBookNote *fresh = add("new", {{"startpage", 3}, {"startpos", "1,1"}});
    save();
    // With no focus note and no default one, the new note goes to the notebook's root list.
    tool()->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote("T", fresh, nullptr, nullptr);
    // The new note is named once, at its reading place, and the outline reads that order.
    EXPECT_EQ(t->mindlinks(), QStringLiteral("p2|new|p5|onB"));
    // The last argument asks for roots alone, so "kid" is missing here although p2 lists it.
    EXPECT_EQ(ids(tool()->getSortedTopicNotesFocusOnlyRoot("T", false, true)),
              (QStringList{"p2", "new", "p5", "onB"}));
    // The only note of a new notebook is its only root, named once.
    QlTopic *u = topic("U");
    QlBookNote *only = add("only", {{"topicid", "U"}, {"startpage", 1}, {"startpos", "1,1"}});
    save();
    tool()->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote("U", only, nullptr, nullptr);
    EXPECT_EQ(u->mindlinks(), QStringLiteral("only"));
}

// Lists written before a rebuilt list named its new note once hold that note twice, at its
// reading place and at the end: read, the first place counts, as in the map.
TEST_F(Tree, ARootNamedTwiceKeepsItsFirstPlace)
{
    topic("T", "p2|new|p5|new");
    add("p5", {{"startpage", 5}});
    add("p2", {{"startpage", 2}});
    add("new", {{"startpage", 3}});
    save();
    // The order is read from the stored list, and the second "new" after p5 is skipped.
    EXPECT_EQ(ids(tool()->getSortedTopicNotesFocusOnlyRoot("T", false, false)),
              (QStringList{"p2", "new", "p5"}));
}

// Roots kept for hidden notes serve hidden notes only: a visible note reads them afresh and
// drops what was kept, and so does the owner's forget.
TEST_F(Tree, RootsKeptForHiddenNotesGoWithAVisibleNoteOrAForget)
{
    QlTopic *t = topic();
    const auto hidden = [&](const char *id) {
        return add(id, {{"startpage", 1}, {"zindex", qint32(QlNoteFlags::HiddenMask)}});
    };
    QlBookNote *first = hidden("anno1");
    save();
    // Lives until the end of the test, so the placements below all run while roots may be kept.
    QlModelTool::RootsMemo memo(tool().get());
    tool()->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote("T", first, nullptr, nullptr);
    // A hidden note does not become a root, and there is no visible note yet to list.
    EXPECT_EQ(t->mindlinks(), QString());
    QlBookNote *shown = add("shown", {{"startpage", 2}, {"startpos", "1,1"}});
    // Were the roots kept for anno1 used here, "shown" would be missing from them.
    tool()->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote("T", shown, nullptr, nullptr);
    EXPECT_EQ(QlModelTool::mindlinksToArray(t->mindlinks()), QStringList{"shown"});
    // The list emptied behind the memo's back (as a merge from elsewhere could): rebuilt.
    t->setMindlinks(QString());
    // Placing a hidden note still refills an empty root list with the visible roots, without
    // adding the hidden note itself.
    tool()->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote("T", hidden("anno2"), nullptr, nullptr);
    EXPECT_EQ(t->mindlinks(), QStringLiteral("shown"));
    // Kept again now; a root made without passing through the list is seen after a forget.
    t->setMindlinks(QString());
    // Added without a placement call, so nothing tells the memo about this new root until forget()
    // is called.
    add("other", {{"startpage", 3}, {"startpos", "1,1"}});
    memo.forget();
    tool()->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote("T", hidden("anno3"), nullptr, nullptr);
    EXPECT_EQ(t->mindlinks(), QStringLiteral("shown|other"));
}

TEST_F(Tree, FocusedNoteTakesTheNewNoteAndListsAreCleaned)
{
    QlTopic *t = topic("T", "root");
    // Three of the four entries must go: "gone" has no note, "merged" is grouped into root itself,
    // and "foreign" belongs to notebook U.
    add("root", {{"mindlinks", "gone|merged|foreign|kept"}});
    add("merged", {{"groupnoteid", "root"}});
    add("foreign", {{"topicid", "U"}});
    add("kept");
    QlBookNote *fresh = add("new");
    QlBookNote *annotation = add("anno", {{"zindex", qint32(QlNoteFlags::HiddenMask)}});
    save();
    QlBookNote *focus = get("root");
    tool()->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote("T", fresh, focus, nullptr);
    // The list is cleaned and the new note goes last. The root list below stays as it was, because
    // the note joined its focus instead.
    EXPECT_EQ(focus->mindlinks(), QStringLiteral("kept|new"));
    EXPECT_EQ(t->mindlinks(), QStringLiteral("root"));
    focus->setMindlinks("gone|kept|new");
    tool()->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote("T", annotation, focus, nullptr);
    // A hidden note still causes the clean-up, so "gone" disappears, but it is not added to the
    // list itself.
    EXPECT_EQ(focus->mindlinks(), QStringLiteral("kept|new"));
}

TEST_F(Tree, SummaryFocusTakesNothing)
{
    topic();
    // Without the summary flag this note would take "new" into its list, as the focused note in
    // the test above does.
    QlBookNote *summary = add("sum", {{"mindlinks", "a"}, {"zindex", qint32(QlNoteFlags::SummaryMask)}});
    add("a");
    QlBookNote *fresh = add("new");
    save();
    tool()->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote("T", fresh, summary, nullptr);
    EXPECT_EQ(summary->mindlinks(), QStringLiteral("a"));
}

struct MoveCase
{
    const char *name;
    // Id of the note behind which N is to be placed.
    const char *after;
    // Gives G the group mode flag, which decides whether a move after this root puts N into G's
    // list.
    bool groupMode;
    const char *parentLinks; // P's list afterwards
    const char *groupLinks;  // the group note's list afterwards
};

class Moves : public Tree, public testing::WithParamInterface<MoveCase>
{
};

TEST_P(Moves, PlaceTheNoteAfterAnother)
{
    const MoveCase &c = GetParam();
    topic("T", "P|G");
    // N starts as the last child of P, so a move that does nothing is easy to tell from one that
    // detaches it or puts it elsewhere.
    add("P", {{"mindlinks", "A|B|N"}});
    add("A");
    add("B");
    add("N", {{"mindlinks", "child"}});
    add("child");
    // No note "x" is made, and the entry still survives each move: a move leaves the other entries
    // of G alone.
    add("G", {{"mindlinks", "x"}, {"zindex", c.groupMode ? qint32(QlNoteFlags::GroupModeMask) : 0}});
    save();
    tool()->insertNewNoteAfterNote(get("N"), get(c.after));
    EXPECT_EQ(get("P")->mindlinks(), QString::fromLatin1(c.parentLinks));
    EXPECT_EQ(get("G")->mindlinks(), QString::fromLatin1(c.groupLinks));
}

// After sibling A, N moves from the end to the place between A and B. After root G without group
// mode, it leaves P and joins neither list. With group mode, G takes it at the end. The note
// "child" lies under N, so placing N after it would hang the branch below itself, and both lists
// stay unchanged.
INSTANTIATE_TEST_SUITE_P(
    Insert, Moves,
    testing::Values(MoveCase{"afterSibling", "A", false, "A|N|B", "x"},
                    MoveCase{"rootOutsideGroupOnlyDetaches", "G", false, "A|B", "x"},
                    MoveCase{"groupRootTakesItLast", "G", true, "A|B", "x|N"},
                    MoveCase{"intoOwnBranchIsRefused", "child", false, "A|B|N", "x"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Tree, RootsLevelsAndContexts)
{
    topic();
    add("r", {{"mindlinks", "c"}});
    add("c");
    add("sum", {{"mindlinks", "member"}, {"zindex", qint32(QlNoteFlags::SummaryMask)}});
    add("member");
    add("merged", {{"groupnoteid", "r"}});
    add("card", {{"zindex", qint32(QlNoteFlags::FlashcardMask)}});
    add("hid", {{"zindex", qint32(QlNoteFlags::HiddenMask)}});
    save();
    const QStringList roots = tool()->getTopicRootNotes("T");
    // "c" is missing because r lists it, "merged" because it is grouped into r, and "hid" because
    // it is hidden. A summary does not own what it lists, so "member" counts as a root beside
    // "sum".
    EXPECT_EQ(QSet<QString>(roots.begin(), roots.end()),
              (QSet<QString>{"r", "sum", "member", "card"}));
    EXPECT_EQ(tool()->contextIndexFromNoteId("card"), 2);
    EXPECT_EQ(tool()->contextIndexFromNoteId("hid"), 0);
    // An unknown id gives 1, the same value as notebook T, and not the 0 that a hidden note or a
    // notebook without notes gives.
    EXPECT_EQ(tool()->contextIndexFromNoteId("nobody"), 1);
    EXPECT_EQ(tool()->contextIndexFromTopicId("T"), 1);
    EXPECT_EQ(tool()->contextIndexFromTopicId(topicC), 2);
    topic("Empty");
    EXPECT_EQ(tool()->contextIndexFromTopicId("Empty"), 0);
}

// ----- Focus filter -----

class Focus : public Tree
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the calls below already use what the fixture
        // provides.
        Tree::SetUp();
        topic();
        add("a", {{"notetitle", "Alpha apple"}, {"startpage", 1}, {"mindlinks", "a1"},
                  {"zindex", qint32(QlNoteFlags::FlaggedMask)}});
        add("a1", {{"notetitle", "Child"}});
        // Spans pages 3 to 4, while c lies on page 4 alone. The page rules in the table depend on
        // this difference.
        add("b", {{"highlight_text", "Banana"}, {"bookmd5", docB()}, {"startpage", 3},
                  {"endpage", 4}});
        // Carries the short identity of docB, an accented word and a style ending in a capital B,
        // so one note serves the document, accent and colour rows.
        add("c", {{"notes_text", "chérry"}, {"bookmd5", docB().left(32)}, {"startpage", 4},
                  {"endpage", 4}, {"highlight_style", "quills-annotation1B"}});
        add("h", {{"notetitle", "apple hidden"}, {"zindex", qint32(QlNoteFlags::HiddenMask)}});
        // Contains "apple" but is merged into a. No filter in these tests may return it.
        add("g", {{"notetitle", "apple merged"}, {"groupnoteid", "a"}});
        save();
    }
};

struct FilterCase
{
    const char *name;
    // Read as UTF-8. Doubled backslashes in the table are single ones in the filter text.
    const char *text;
    QStringList expected;
};

class Filters : public Focus, public testing::WithParamInterface<FilterCase>
{
};

TEST_F(Focus, DocumentHashMatchesTheIdentityEnd)
{
    // Finds b alone: c stores just the first 32 characters of the identity, so it ends
    // differently.
    EXPECT_EQ(idSet(tool()->getFocusNotesFromTopicFocusText("T", false, "###DOCHASH" + docB().right(4))),
              (QSet<QString>{"b"}));
    // Any case; the short identity of "c" ends in its first half.
    EXPECT_EQ(idSet(tool()->getFocusNotesFromTopicFocusText("T", false, "###DOCHASHBBBBBB|apple")),
              (QSet<QString>{"a", "c"}));
}

TEST_P(Filters, SelectTheNotesTheWordsName)
{
    const FilterCase &c = GetParam();
    const QList<QlBookNote *> notes =
        tool()->getFocusNotesFromTopicFocusText("T", false, QString::fromUtf8(c.text));
    EXPECT_EQ(idSet(notes), QSet<QString>(c.expected.begin(), c.expected.end()));
}

// Words separated by blanks must all match, and a bar separates alternatives. ###BOOK1:4 gives c
// but not b, which reaches page 4 but starts on page 3; the reversed range 4-3 acts like that
// single page, and 0-9 like no range at all. A colour is one letter in any case, so "b" finds the
// style ending in 1B, while "1B" is searched as plain text and finds nothing. Quotes, %@ and %
// must reach the search as text and not change the query.
INSTANTIATE_TEST_SUITE_P(
    Words, Filters,
    testing::Values(
        FilterCase{"empty", "", {"a", "a1", "b", "c"}},
        FilterCase{"onlyBlanks", " \\ \n\\ ", {"a", "a1", "b", "c"}},
        FilterCase{"title", "apple", {"a"}},
        FilterCase{"excerptIgnoringCase", "BANANA", {"b"}},
        FilterCase{"commentIgnoringAccents", "cherry", {"c"}},
        FilterCase{"alternatives", "apple|banana", {"a", "b"}},
        FilterCase{"bothWords", "apple banana", {}},
        FilterCase{"onlyTitle", "#OnlyTitle# banana", {}},
        FilterCase{"onlyTitleHit", "alpha #OnlyTitle#", {"a"}},
        FilterCase{"bookRange", "###BOOK1:3-5", {"b", "c"}},
        FilterCase{"bookOnePage", "###BOOK1:4", {"c"}},
        FilterCase{"bookWhole", "###BOOK1", {"b", "c"}},
        FilterCase{"bookUnknown", "###BOOK7", {}},
        FilterCase{"colour", "###COLORb", {"c"}},
        FilterCase{"flagged", "#OnlyFlag#", {"a"}},
        FilterCase{"quotesAreText", "x\" or topicid != nil or noteid = \"", {}},
        FilterCase{"placeholderIsText", "%@", {}},
        FilterCase{"percentIsText", "100%", {}},
        FilterCase{"backslashSeparatesWords", "alpha\\apple", {"a"}},
        FilterCase{"bookZeroStartIsNoRange", "###BOOK1:0-9", {"b", "c"}},
        FilterCase{"bookReversedRangeIsOnePage", "###BOOK1:4-3", {"c"}},
        FilterCase{"colourTooLongIsText", "###COLOR1B", {}},
        FilterCase{"docHashAloneIsText", "###DOCHASH", {}},
        FilterCase{"mapHashAnyCase", "###MAPHASHt", {"a", "a1", "b", "c"}},
        FilterCase{"otherMapHash", "###MAPHASHx|###MAPHASHy", {}},
        FilterCase{"qaOnlyAsWholeWord", "x#QA#", {}},
        FilterCase{"hiddenInsteadOfVisible", "#HIDDEN#", {"h"}},
        FilterCase{"hiddenWithWords", "#HIDDEN# banana|apple", {"h"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Focus, FocusNoteGivesItsBranchAndATextOverridesIt)
{
    QlTopic *t = tool()->getTopicFromId("T");
    t->setFocusNoteId("a");
    EXPECT_EQ(idSet(tool()->getFocusNotesFromTopicFocus("T", true)), (QSet<QString>{"a", "a1"}));
    // "banana" finds b, which lies outside the branch of a, so the text replaces the focus and
    // does not narrow it.
    EXPECT_EQ(idSet(tool()->getFocusNotesFromTopicFocusText("T", true, "banana")),
              (QSet<QString>{"b"}));
    // After the prefix SEARCH: the stored focus is a filter text and not a note id.
    t->setFocusNoteId("SEARCH:#OnlyFlag#");
    EXPECT_EQ(idSet(tool()->getFocusNotesFromTopicFocus("T", true)), (QSet<QString>{"a"}));
    t->setFocusNoteId("deleted-note");
    // A focus on a note that does not exist selects the four visible notes, as if no focus were
    // set.
    EXPECT_EQ(tool()->getFocusNotesFromTopicFocus("T", true).size(), 4);
}

TEST_F(Focus, DeckCardsAreFoundThroughTheirNotesOnce)
{
    auto *deck = topic("D");
    deck->setOptions({{"CV3_FlashcardsDeck009", true}});
    const qint32 card = qint32(QlNoteFlags::FlashcardMask);
    // Matches "banana" twice, by its own title and through note b. The result is compared as a
    // list, so a repeated card would fail.
    add("k1", {{"topicid", "D"}, {"evernoteid", "b"}, {"notetitle", "banana card"}, {"zindex", card}});
    // Has no title of its own here, so "apple" can find it only through note a.
    add("k2", {{"topicid", "D"}, {"evernoteid", "a"}, {"zindex", card}});
    // Matches "banana" but lacks the flashcard flag, so the deck must leave it out.
    add("plain", {{"topicid", "D"}, {"notetitle", "banana plain"}});
    save();
    EXPECT_EQ(ids(tool()->getFocusNotesFromTopicFocusText("D", false, "banana")),
              (QStringList{"k1"}));
    EXPECT_EQ(idSet(tool()->getFocusNotesFromTopicFocusText("D", false, "apple")),
              (QSet<QString>{"k2"}));
    // Without a filter text the deck gives its cards (never plain notes), oldest first.
    get("k2")->setHighlight_date(kBase.addSecs(-10));
    // k2 was added second but is now dated ten seconds before kBase, so it comes first.
    EXPECT_EQ(ids(tool()->getFocusNotesFromTopicFocus("D", false)), (QStringList{"k2", "k1"}));
}

// ----- Sorted trees -----

TEST_F(Tree, OutlineOrderFollowsRootListThenFirstPages)
{
    topic("T", "A|B");
    add("A", {{"mindlinks", "C|D"}, {"startpage", 9}});
    add("B", {{"startpage", 1}});
    add("C");
    add("D", {{"mindlinks", "E"}});
    add("E");
    add("F", {{"startpage", 5}});
    add("G", {{"startpage", 2}});
    save();
    // F and G are not in the root list: they come first, ordered by pages 2 and 5. The listed
    // roots keep their order, A on page 9 before B on page 1, and each is followed by its whole
    // branch.
    EXPECT_EQ(ids(tool()->getSortedTopicNotesFocusOnlyRoot("T", false, false)),
              (QStringList{"G", "F", "A", "C", "D", "E", "B"}));
    EXPECT_EQ(ids(tool()->getSortedTopicNotesFocusOnlyRoot("T", false, true)),
              (QStringList{"G", "F", "A", "B"}));
}

TEST_F(Tree, ChildListsAreRepairedWhileOrdering)
{
    topic();
    // Tests three repairs at once: the self reference and the second B are dropped, while
    // "outside", which is not among the notes being ordered, stays.
    QlBookNote *a = add("A", {{"mindlinks", "B|A|B|outside"}});
    // A is already the parent of B, so this entry would close a loop and is removed.
    QlBookNote *b = add("B", {{"mindlinks", "A|C"}});
    QlBookNote *c = add("C");
    // C already hangs under B. A note keeps one parent, so D loses it.
    QlBookNote *d = add("D", {{"mindlinks", "C"}});
    // A summary may list notes that have another place in the tree, so its list stays whole and X
    // still stands as its own tree.
    QlBookNote *s = add("S", {{"mindlinks", "C|X"}, {"zindex", qint32(QlNoteFlags::SummaryMask)}});
    QlBookNote *x = add("X");
    const QList<QlBookNote *> sorted = tool()->getSortedNotes({a, b, c, d, s, x});
    EXPECT_EQ(a->mindlinks(), QStringLiteral("B|outside"));
    EXPECT_EQ(b->mindlinks(), QStringLiteral("C"));
    EXPECT_EQ(d->mindlinks(), QStringLiteral(""));
    EXPECT_EQ(s->mindlinks(), QStringLiteral("C|X"));
    // No pages: trees order by their first note, which for page-less notes is the highest id.
    EXPECT_EQ(ids(sorted), (QStringList{"X", "S", "D", "A", "B", "C"}));

    QlModelTool::NoteTree map;
    // A hand-made chain of A, B and C. The level comes from this map alone, so C gives 2 and A
    // gives 0 without asking the store.
    map.entries = {{a, -1, -1, 0, -1, "A"}, {b, 0, 0, 1, -1, "B"}, {c, 1, 1, 2, -1, "C"}};
    // Each id must map to its position in entries, because the lookup starts from the id.
    map.index = {{"A", 0}, {"B", 1}, {"C", 2}};
    EXPECT_EQ(QlModelTool::getNoteLevelNoteMap("C", map), 2);
    EXPECT_EQ(QlModelTool::getNoteLevelNoteMap("A", map), 0);
}

TEST_F(Tree, EmptyInputsGiveEmptyOrders)
{
    topic("Empty");
    // An empty input must return an empty list instead of reaching for a first note.
    EXPECT_TRUE(tool()->getSortedNotes({}).isEmpty());
    EXPECT_TRUE(tool()->getSortedTopicNotesFocusOnlyRoot("Empty", false, false).isEmpty());
}

} // namespace
