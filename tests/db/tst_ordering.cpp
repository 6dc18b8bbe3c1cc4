// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading order of notes (the pairwise rule and the sort order built on it), note lists of a
// notebook, sorting child lists, placing new notes in the mind map and the notes a notebook's
// focus or filter text selects.
#include "OrderingFixture.h"

#include <db/QlModelTool.h>
#include <db/QlNoteTreeSort.h>
#include <db/QlPageOrder_p.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QSet>

using namespace dbtest;

namespace {

// Checks reading order from the bottom up: the sign two notes compare to, then the sort predicate
// used for whole lists, then the note lists and root lists that sorting produces. Notes come from
// the fixture's add() with a map of values, and what a map leaves out is up to the fixture. The
// pairwise and predicate tests work on unsaved notes, while tests that add notes and then list or
// sort a notebook call save() first. Child and root lists are compared as bar-separated ids, so
// one string checks both membership and order.
class Ordering : public OrderingFixture
{};

// Reduces a comparison result to -1, 0 or 1, so that a table row fixes the direction and not the
// size of the result.
int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// ----- The pairwise reading-order rule -----

struct PairCase
{
    const char *name;
    // The values become notes "L" and "R". The ids matter, because some rows are decided by id
    // alone.
    QVariantMap left;
    QVariantMap right;
    // -1 puts the left note first and 1 the right one. The swapped call must give the negated
    // value.
    int expected; // sign
};

class ComparePairs : public Ordering, public testing::WithParamInterface<PairCase>
{
};

TEST_P(ComparePairs, GivesTheReadingOrderSign)
{
    const PairCase &c = GetParam();
    QlBookNote *l = add("L", c.left);
    QlBookNote *r = add("R", c.right);
    // Needed by the row noPageTakesItsMergedExcerptsPlace: L has no page of its own but names this
    // note in its notes list, so it counts as page 9 and follows R on page 8. It has to exist
    // before the comparison.
    add("anchor", {{"startpage", 9}, {"startpos", "1,1"}});
    EXPECT_EQ(sign(tool()->comparePageOrder(l, r)), c.expected);
    // The swapped call catches a rule that favours its first argument, which one direction alone
    // would not show.
    EXPECT_EQ(sign(tool()->comparePageOrder(r, l)), -c.expected);
}

const QDateTime kLater = kBase.addSecs(60);

// Most rows set one criterion against a weaker one. L in docB on page 1 still follows R on page 5,
// so the document decides before the page. Heights 300.4 and 300 differ by less than one unit, so
// the later date puts L second. In reflowed text, fraction 0.30 follows 0.25 although p[2]
// precedes p[9], and p[10] follows p[9] because steps compare as numbers, not as text. With one
// position missing, R comes first by its greater id although its date is later.
INSTANTIATE_TEST_SUITE_P(
    Rule, ComparePairs,
    testing::Values(
        PairCase{"otherDocument", {{"bookmd5", docB()}, {"startpage", 1}}, {{"startpage", 5}}, 1},
        PairCase{"shortIdentityMatchesLongOne",
                 {{"bookmd5", docA().left(32)}, {"startpage", 2}},
                 {{"startpage", 3}},
                 -1},
        PairCase{"earlierPage", {{"startpage", 2}}, {{"startpage", 3}}, -1},
        PairCase{"pageZeroGreaterIdFirst",
                 {{"startpos", "1,900"}},
                 {{"startpos", "1,1"}},
                 1}, // "R" > "L": R comes first whatever the positions
        PairCase{"higherOnThePageFirst",
                 {{"startpage", 4}, {"startpos", "10,700"}},
                 {{"startpage", 4}, {"startpos", "10,300"}},
                 -1},
        PairCase{"underOneUnitFallsToDates",
                 {{"startpage", 4}, {"startpos", "10,300.4"}, {"highlight_date", kLater}},
                 {{"startpage", 4}, {"startpos", "10,300"}},
                 1},
        PairCase{"sameLineLeftFirst",
                 {{"startpage", 4}, {"startpos", "50,300"}},
                 {{"startpage", 4}, {"startpos", "10,300"}},
                 1},
        PairCase{"missingPositionTiesByIdThenNotDate",
                 {{"startpage", 4}, {"startpos", "10,300"}},
                 {{"startpage", 4}, {"highlight_date", kLater}},
                 1},
        PairCase{"reflowedByFraction",
                 {{"startpage", 1}, {"startpos", "body/p[2]|0|0.30"}},
                 {{"startpage", 1}, {"startpos", "body/p[9]|0|0.25"}},
                 1},
        PairCase{"reflowedByStepIndex",
                 {{"startpage", 1}, {"startpos", "body/div/p[10]|4"}},
                 {{"startpage", 1}, {"startpos", "body/div/p[9]|4"}},
                 1},
        PairCase{"reflowedByStepOffset",
                 {{"startpage", 1}, {"startpos", "body/div/p[3]|2"}},
                 {{"startpage", 1}, {"startpos", "body/div/p[3]|7"}},
                 -1},
        PairCase{"noPageTakesItsMergedExcerptsPlace",
                 {{"notes", QVariantList{QVariantMap{{"type", "LinkNote"}, {"noteid", "anchor"}}}}},
                 {{"startpage", 8}, {"startpos", "1,1"}},
                 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Tries the predicate on each pair and triple of nine notes. The heights show the difficulty: 300
// and 300.4 are under one unit apart, as are 300.4 and 301.1, but 300 and 301.1 are not. A sort
// given a predicate that is not a strict weak order has undefined behaviour.
TEST_F(Ordering, SortOrderIsStrictWeakOverMixedPositions)
{
    // Positions of every kind on one page, some under one unit apart: the pairwise rule is not
    // transitive here, the sort order must be.
    const QStringList positions{"10,300",        "10,300.4",        "10,300.8",  "",
                                "5,301.1",       "body/p[2]|0|0.3", "body/p[1]|4", "x,y",
                                "body/p[2]|0|0.3"};
    QList<QlBookNote *> notes;
    for (int i = 0; i < positions.size(); ++i) {
        // Dates repeat after three notes, so equal and different dates mix. m5 and m8 share both
        // date and position.
        QVariantMap v{{"startpage", 4}, {"highlight_date", kBase.addSecs(i % 3)}};
        // For the empty entry, m3, startpos is left out altogether instead of being stored as an
        // empty string.
        if (!positions.at(i).isEmpty())
            v.insert("startpos", positions.at(i));
        notes << add(QStringLiteral("m%1").arg(i), v);
    }
    auto less = [this](QlBookNote *a, QlBookNote *b) { return tool()->lessInReadingOrder(a, b); };
    for (QlBookNote *a : notes) {
        EXPECT_FALSE(less(a, a));
        for (QlBookNote *b : notes) {
            if (a != b) {
                // Exactly one direction must hold for two different notes. Ties are not accepted,
                // not even between m5 and m8, so the sorted result does not depend on the input
                // order.
                EXPECT_NE(less(a, b), less(b, a)) << a->noteid().toStdString() << " "
                                                  << b->noteid().toStdString();
            }
            for (QlBookNote *c : notes) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
            }
        }
    }
    // Where the pairwise rule is decisive and consistent, the sort agrees with it.
    EXPECT_TRUE(less(notes.at(4), notes.at(0))); // y 301.1 above y 300
}

// Positions are read with the C-style number rule; the converted value is exactly what the
// general conversion gives, for plain ASCII numbers and for everything else.
TEST(PositionNumbers, ReadAsTheGeneralConversionReadsThem)
{
    struct Case
    {
        const char16_t *text;
        double expected;
    };
    const QString longDigits = QString(70, u'9') + QStringLiteral(".5");
    // Reading stops at the first character that cannot continue the number: "2e" gives 2 because
    // no exponent digits follow, "  4,5" skips the blanks and gives 4, and "5e-3|7" ends at the
    // bar. Text without a number gives 0, and so does "1e400", which is too large for a double.
    const Case cases[] = {
        {u"12.5", 12.5},          {u"+3", 3},           {u"-0.25", -0.25},
        {u".5", 0.5},             {u"7.", 7},           {u"1e3", 1000},
        {u"2e", 2},               {u"  4,5", 4},        {u"x", 0},
        {u"0.1", 0.1},            {u"0.30000000000000004", 0.30000000000000004},
        {u"1e400", 0},            {u"-", 0},            {u"5e-3|7", 0.005},
    };
    // The comparison is exact on purpose, since a value off by its last bit could already change
    // an order.
    for (const Case &c : cases)
        EXPECT_EQ(pageorder::leadingDouble(QStringView(c.text)), c.expected)
            << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(pageorder::leadingDouble(longDigits), longDigits.toDouble());
    // Digits of another script count as digits; their value is the general conversion's.
    const QString arabic = QStringLiteral("\u0663\u0664");
    bool ok = false;
    const double general = arabic.toDouble(&ok);
    EXPECT_EQ(pageorder::leadingDouble(arabic), ok ? general : 0.0);
}

// ----- Note lists -----

TEST_F(Ordering, DocumentListsMatchTheShortFormOnlyForLongIdentities)
{
    topic();
    add("long", {{"startpage", 1}});
    add("short", {{"bookmd5", docA().left(32)}, {"startpage", 1}});
    save();
    // The full identity also finds the note stored under its first 32 characters. The reverse
    // below does not hold: asking with the short form leaves "long" out.
    EXPECT_EQ(idSet(tool()->getTopicNotesInBooksOnlyHighlight("T", {docA()}, false)),
              (QSet<QString>{"long", "short"}));
    EXPECT_EQ(idSet(tool()->getTopicNotesInBooksOnlyHighlight("T", {docA().left(32)}, false)),
              (QSet<QString>{"short"}));
    EXPECT_EQ(tool()->getTopicNotesInBooksOnlyHighlightAsID("T", {docA()}, false).size(), 2);
}

TEST_F(Ordering, ExcerptsOfOneDocumentComeInReadingOrder)
{
    topic();
    const qint32 hidden = qint32(QlNoteFlags::HiddenMask);
    // The excerpts are added back to front, so the order they were made in cannot pass for reading
    // order.
    add("p2", {{"startpage", 2}, {"startpos", "1,500"}, {"note_date", kBase.addSecs(5)}});
    add("p1low", {{"startpage", 1}, {"startpos", "1,100"}, {"note_date", kBase.addSecs(4)}});
    add("p1high", {{"startpage", 1}, {"startpos", "1,600"}, {"note_date", kBase.addSecs(3)}});
    add("hiddenExcerpt", {{"startpage", 1}, {"startpos", "1,50"}, {"zindex", hidden}});
    // Hidden and annotation flags together keep a note out of the list, while the hidden flag
    // alone, as on hiddenExcerpt, does not.
    add("annotation",
        {{"startpage", 1}, {"zindex", qint32(hidden | QlNoteFlags::AnnotationMask)}});
    save();
    // Heights count upwards, so on page 1 the order is 600, 100, 50, and page 2 follows.
    EXPECT_EQ(ids(tool()->getTopicNotesInBooksOnlyHighlight("T", {docA()}, true)),
              (QStringList{"p1high", "p1low", "hiddenExcerpt", "p2"}));
}

TEST_F(Ordering, WebDocumentNotesOnOnePageOrderByFraction)
{
    topic();
    add("late", {{"startpage", 1}, {"startpos", "body/p[9]|0|0.8"}, {"note_date", kBase.addSecs(1)}});
    add("early", {{"startpage", 1}, {"startpos", "body/p[1]|0|0.1"}});
    save();
    EXPECT_EQ(ids(tool()->getTopicNotesInBooksOnlyHighlight("T", {docA()}, true)),
              (QStringList{"early", "late"}));
}

// ----- Sorting child lists -----

TEST_F(Ordering, SortingANotebookRebuildsRootsAndKeepsSummaryMembers)
{
    // The root list starts empty, so the sort has to find the roots among the saved notes.
    QlTopic *t = topic("T", QStringLiteral(""));
    add("p3", {{"startpage", 3}, {"startpos", "1,1"}});
    // "gone" names no note and must disappear from the list when it is sorted.
    add("p1", {{"startpage", 1}, {"startpos", "1,1"}, {"mindlinks", "c5|c2|gone"}});
    add("c5", {{"startpage", 5}, {"startpos", "1,1"}});
    add("c2", {{"startpage", 2}, {"startpos", "1,1"}});
    // A summary's list keeps its order: m9 stays before m1 although their pages are 9 and 1. Both
    // members also stay out of the root list.
    add("sum", {{"startpage", 2}, {"startpos", "1,900"}, {"mindlinks", "m9|m1"},
                {"zindex", qint32(QlNoteFlags::SummaryMask)}});
    add("m9", {{"startpage", 9}, {"startpos", "1,1"}});
    add("m1", {{"startpage", 1}, {"startpos", "1,1"}});
    add("docB", {{"bookmd5", docB()}, {"startpage", 1}, {"startpos", "1,1"}});
    save();
    tool()->sortTopicNotesByPage("T");
    // Pages 1, 2 and 3 of the first document come first. docB follows although it starts on page
    // 1, because the document outranks the page.
    EXPECT_EQ(t->mindlinks(), QStringLiteral("p1|sum|p3|docB"));
    EXPECT_EQ(tool()->getNoteFromId("p1")->mindlinks(), QStringLiteral("c2|c5"));
    EXPECT_EQ(tool()->getNoteFromId("sum")->mindlinks(), QStringLiteral("m9|m1"));

    // Equal creation dates: a fixed order by id.
    tool()->getNoteFromId("p3")->setHighlight_date(kBase.addSecs(-5));
    tool()->sortTopicNotesByDate("T");
    // p3 leads because it is now five seconds older. The other three tie on date and follow in
    // rising id order.
    EXPECT_EQ(t->mindlinks(), QStringLiteral("p3|docB|p1|sum"));
}

TEST_F(Ordering, SortingFollowsLoopsOnce)
{
    // n02 -> n04 -> n02 in the shared notebook: sorting must end.
    tool()->sortNotesByPage(nid(1));
    tool()->sortTopicNotesByPage(topicA);
    EXPECT_EQ(note(2)->mindlinks(), nid(4));
    EXPECT_TRUE(QlModelTool::mindlinksToArray(tool()->getTopicFromId(topicA)->mindlinks())
                    .contains(nid(15)));
}

TEST_F(Ordering, MissingNotesAndBranchesAreLeftAlone)
{
    QlTopic *t = topic("T", "x|y");
    add("lonely", {{"mindlinks", "ghost"}});
    save();
    tool()->sortNotesByPage("nobody");
    tool()->sortNotesByPage("lonely");
    // The unknown id "ghost" is removed, which leaves an empty list.
    EXPECT_EQ(tool()->getNoteFromId("lonely")->mindlinks(), QStringLiteral(""));
    tool()->sortTopicNotesByPage("T");
    // x and y name no notes and are dropped, while the unlisted note "lonely" becomes a root.
    EXPECT_EQ(t->mindlinks(), QStringLiteral("lonely"));
}

} // namespace
