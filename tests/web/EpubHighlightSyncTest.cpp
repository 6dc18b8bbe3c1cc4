// SPDX-License-Identifier: AGPL-3.0-or-later
// Reconciling a chapter's notes with the page's highlight list.
#include <web/EpubHighlightSync.h>

#include "../db/NotebookFixture.h"

#include <model/QlBookNote.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace EpubHighlightSync;

namespace {

// Builds one entry of the page's highlight list under the keys reconcile() reads. The position
// fraction defaults to 0.5, which is why tests that don't pass one expect "0.500000" in the stored
// start.
QJsonObject record(const QString &id, const QString &css, const QString &sn, int so, const QString &en,
                   int eo, const QString &text, double percent = 0.5)
{
    return {{"_id", id}, {"_cssName", css}, {"_startNode", sn}, {"_startOffset", so},
            {"_endNode", en}, {"_endOffset", eo}, {"_text", text}, {"_percent", percent}};
}

// Supplies stored notes and a set of hooks that record what reconcile() asks for. The counters and
// lists are members, so they carry over between several passes in one test, while each test starts
// with a new fixture.
class EpubSyncTest : public dbtest::NotebookFixture
{
protected:
    // Edited means that the note's date is later than its highlight date, here by 60 seconds. With
    // equal dates the text still counts as the excerpt and may be rewritten.
    QlBookNote *note(const QString &id, const QString &start, const QString &end, const QString &text,
                     bool edited = false)
    {
        const QDateTime made = QDateTime::fromSecsSinceEpoch(1700000000);
        return insertNote(mainContext(), {{"noteid", id}, {"startpos", start}, {"endpos", end},
                                          {"highlight_text", text}, {"highlight_date", made},
                                          {"note_date", edited ? made.addSecs(60) : made},
                                          {"highlight_style", "quills-annotation0"}});
    }
    // The callbacks capture the fixture, so the returned hooks must not outlive it. Calling this
    // again gives new callbacks over the same counters.
    Hooks hooks()
    {
        Hooks h;
        h.newNote = [this](const QString &id) {
            ++made;
            const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000500);
            // Both dates are equal, so a note made here counts as unedited.
            return insertNote(mainContext(), {{"noteid", id}, {"highlight_date", now}, {"note_date", now}});
        };
        // Deletion is only logged; the stored note itself is left alone.
        h.deleteNote = [this](QlBookNote *n) { deleted << n->noteid(); };
        h.beginGroup = [this](const QString &name, const QString &id) { groups << name + ":" + id; };
        h.endGroup = [this] { groups << "end"; };
        h.currentCount = [this] { return count; };
        // Keeps the new total so that currentCount returns it next time, and counts a guide
        // whenever the total is a multiple of 16.
        h.counted = [this](int c) {
            count = c;
            if (c % 16 == 0)
                ++guides;
        };
        return h;
    }
    int made = 0, count = 0, guides = 0;
    QStringList deleted, groups;
};

// One pass covers the four outcomes. "new" is in the list but not among the notes, so it is
// created; "keep" and "edited" are matched by id and updated; "gone" is missing from the list and
// is deleted; "point" is missing too but stays, because its start equals its end.
TEST_F(EpubSyncTest, NewChangedDeletedAndPointNotes)
{
    QList<QlBookNote *> notes{note("keep", "t1|0|0.1", "t1|5", "old text"),
                              note("edited", "t2|0|0.2", "t2|5", "my text", true),
                              note("gone", "t3|0|0.3", "t3|5", "gone text"),
                              note("point", "t4|2", "t4|2", "")};
    const QJsonArray list{
        record("new", "quills-annotation13", "t0", 1, "t0", 4, "Sentence one.\n\nSentence two", 0.05),
        record("keep", "quills-annotation2c", "t1", 2, "t1", 7, "kept new text", 0.1),
        record("edited", "quills-annotation0", "t2", 0, "t2", 6, "page text", 0.2),
    };
    // The list of notes is changed in place: the deleted note leaves it and the created one goes
    // to the end. Four notes minus one plus one is four again.
    const Outcome out = reconcile(notes, list, hooks());
    EXPECT_EQ(out.created, 1);
    EXPECT_EQ(deleted, QStringList{"gone"});
    // The creation is wrapped in one group named after the new note's id, and the group is closed
    // afterwards.
    EXPECT_EQ(groups, (QStringList{"newNote:new", "end"}));
    ASSERT_EQ(notes.size(), 4); // keep, edited, point, new

    QlBookNote *fresh = notes.last();
    EXPECT_EQ(fresh->noteid(), "new");
    EXPECT_EQ(fresh->startpos(), "t0|1|0.050000");
    EXPECT_EQ(fresh->endpos(), "t0|4");
    EXPECT_EQ(fresh->highlight_style(), "quills-annotation13");
    EXPECT_EQ(fresh->zLevel(), 0);
    EXPECT_EQ(fresh->highlight_text(), "Sentence one.\nSentence two"); // one line end per run

    QlBookNote *keep = notes.at(0);
    EXPECT_EQ(keep->highlight_style(), "quills-annotation2c");
    EXPECT_EQ(keep->endpos(), "t1|7");
    // The order is the index in the page's list, not in the notes: "new" is 0, so "keep" moves to
    // 1.
    EXPECT_EQ(keep->zLevel(), 1); // renumbered after the highlight inserted before it
    // A note created earlier in the pass makes the following unedited texts rewritten.
    EXPECT_EQ(keep->highlight_text(), "kept new text");
    EXPECT_EQ(notes.at(1)->highlight_text(), "my text"); // edited since excerpted: kept
    EXPECT_EQ(notes.at(2)->noteid(), "point");           // points are not listed, never deleted
}

// Positions are written "node|offset|percent" with six decimals, halves rounded away from
// zero and zero without a sign; the order word keeps the note's other flags, and a nil word
// is written (the flag queries do not select nil).
TEST_F(EpubSyncTest, PositionsAndOrderAreWrittenAsThePageReportsThem)
{
    // The row with 0.4453125 is an exact tie in binary, so it shows the rounding: 445312.5 goes up
    // to 445313, where rounding to even would give 445312. The double closest to 0.0000005 lies
    // just under the half and becomes zero. The other rows cover negative zero, a carry up to 1,
    // the largest int as offset and a fraction beyond 32 bits.
    const struct
    {
        int offset;
        double percent;
        const char *start;
    } cases[] = {
        {0, 0.05, "t9|0|0.050000"},         {12, 1.0 / 3, "t9|12|0.333333"},
        {7, 0.4453125, "t9|7|0.445313"},    {7, 0.0000005, "t9|7|0.000000"},
        {3, 0.0, "t9|3|0.000000"},          {3, -0.0, "t9|3|0.000000"},
        {-1, 1, "t9|-1|1.000000"},          {2, 0.9999996, "t9|2|1.000000"},
        {5, 2.5e9, "t9|5|2500000000.000000"}, {2147483647, 0.25, "t9|2147483647|0.250000"},
    };
    for (const auto &c : cases) {
        QList<QlBookNote *> notes{note("a", "t1|0|0.1", "t1|5", "x")};
        reconcile(notes, QJsonArray{record("a", "quills-annotation0", "t9", c.offset, "t9", c.offset, "x", c.percent)},
                  hooks());
        EXPECT_EQ(notes.at(0)->startpos(), c.start) << c.start;
        // The end position has no fraction, just node and offset.
        EXPECT_EQ(notes.at(0)->endpos(), QStringLiteral("t9|%1").arg(c.offset)) << c.start;
    }

    QlBookNote *flagged = note("flagged", "t1|0|0.1", "t1|5", "x");
    flagged->setFlagged(true);
    flagged->setZLevel(5);
    QlBookNote *nil = note("nil", "t2|0|0.1", "t2|5", "x");
    // Clears the whole order word, which differs from storing an order of 0.
    nil->setValueForKey("zindex", QVariant());
    QList<QlBookNote *> notes{flagged, nil};
    // The records come in the opposite order to the notes, so the result shows which one is
    // followed: "nil" gets 0 and "flagged" gets 1.
    reconcile(notes,
              QJsonArray{record("nil", "quills-annotation0", "t2", 0, "t2", 5, "x"),
                         record("flagged", "quills-annotation0", "t1", 0, "t1", 5, "x")},
              hooks());
    EXPECT_EQ(flagged->zLevel(), 1);
    EXPECT_TRUE(flagged->flagged());
    EXPECT_EQ(nil->zLevel(), 0);
    // An order of 0 is also the position this note should have, so skipping the write because
    // nothing seems to change would leave the word nil.
    EXPECT_FALSE(nil->primitiveValue("zindex").isNull());
}

// A note that shows another note takes its order from the word it shows, and writing the order
// keeps the flags that note holds.
TEST_F(EpubSyncTest, TheOrderOfANoteShowingAnotherIsReadAndWrittenThroughIt)
{
    QlBookNote *target = note("target", "t5|0|0.1", "t5|5", "x");
    target->setHasReference(true);
    target->setFlagged(true);
    target->setZLevel(5);
    QlBookNote *shows = note("shows", "t1|0|0.1", "t1|5", "x");
    shows->setEvernoteid("target");
    // The showing note has no order word of its own, so the order and flag read from it below must
    // come from the target.
    shows->setValueForKey("zindex", QVariant());
    shows->setRefNote(target);
    QList<QlBookNote *> notes{shows};
    reconcile(notes, QJsonArray{record("shows", "quills-annotation0", "t1", 0, "t1", 5, "x")}, hooks());
    EXPECT_EQ(shows->zLevel(), 0);
    // The target is not in the list passed to reconcile(), yet its order goes from 5 to 0 because
    // the write passes through the note that shows it. Its flag shares that word and has to
    // survive.
    EXPECT_EQ(target->zLevel(), 0);
    EXPECT_TRUE(target->flagged());
    EXPECT_TRUE(shows->flagged());
}

// A record's fields read as JSON values read them: mistyped numbers as 0, a style that is no
// text as none; keys the refresh does not know, before, between and after its own, change
// nothing.
TEST_F(EpubSyncTest, MistypedFieldsAndForeignKeysReadAsJsonValuesReadThem)
{
    const struct
    {
        const char *what;
        QJsonValue offset, percent, css;
        const char *start, *end, *style;
    } cases[] = {
        {"whole numbers", -2, 1, "quills-annotation3", "t9|-2|1.000000", "t9|-2", "quills-annotation3"},
        {"a whole double", 4.0, 0.25, "quills-annotation3", "t9|4|0.250000", "t9|4", "quills-annotation3"},
        {"a fraction", 5.5, 0.25, "quills-annotation3", "t9|0|0.250000", "t9|0", "quills-annotation3"},
        {"beyond an int", 3e10, 0.25, "quills-annotation3", "t9|0|0.250000", "t9|0", "quills-annotation3"},
        {"text for numbers", "7", "0.5", "quills-annotation3", "t9|0|0.000000", "t9|0", "quills-annotation3"},
        {"a flag for a number", true, QJsonValue(), "quills-annotation3", "t9|0|0.000000", "t9|0", "quills-annotation3"},
        {"a number for the style", 1, 0.5, 12, "t9|1|0.500000", "t9|1", ""},
    };
    for (const auto &c : cases) {
        QList<QlBookNote *> notes{note("a", "t1|0|0.1", "t1|5", "x")};
        // QJsonObject keeps its keys sorted, so the foreign ones fall around the known ones: "_"
        // comes first, "_endNodes" right after "_endNode", "_idx" right after "_id", and "_zzz"
        // and "id" at the end. Matching by prefix or by place would pick up wrong values.
        QJsonObject r{{"_id", "a"}, {"_cssName", c.css}, {"_startNode", "t9"}, {"_startOffset", c.offset},
                      {"_endNode", "t9"}, {"_endOffset", c.offset}, {"_text", "x"}, {"_percent", c.percent},
                      {"_", 1}, {"_endNodes", "t1"}, {"_idx", "b"}, {"_zzz", QJsonArray{1}}, {"id", "c"}};
        const Outcome out = reconcile(notes, QJsonArray{r}, hooks());
        EXPECT_EQ(out.created, 0) << c.what;
        EXPECT_TRUE(out.unplaced.isEmpty()) << c.what;
        EXPECT_EQ(notes.at(0)->startpos(), c.start) << c.what;
        EXPECT_EQ(notes.at(0)->endpos(), c.end) << c.what;
        EXPECT_EQ(notes.at(0)->highlight_style(), c.style) << c.what;
    }
    // The flag that keeps a record's note as it is: only true counts.
    for (const QJsonValue &flag : {QJsonValue(true), QJsonValue(1), QJsonValue("yes")}) {
        QList<QlBookNote *> notes{note("a", "t1|0|0.1", "t1|5", "x")};
        QJsonObject r = record("a", "quills-annotation0", "t9", 3, "t9", 4, "x");
        r.insert("_unplaced", flag);
        reconcile(notes, QJsonArray{r}, hooks());
        // With true the stored start stays as it was. The number 1 and the text "yes" do not count
        // as the flag, so the position is rewritten from the record.
        EXPECT_EQ(notes.at(0)->startpos(), flag.isBool() ? "t1|0|0.1" : "t9|3|0.500000");
    }
}

// The counterpart to "keep" in the first test: the note is unedited and the page sends another
// text, but no note was created in this pass, so the stored text stays.
TEST_F(EpubSyncTest, KnownNotesKeepTheirTextWhenNothingWasCreated)
{
    QList<QlBookNote *> notes{note("a", "t1|0|0.1", "t1|5", "stored")};
    reconcile(notes, QJsonArray{record("a", "quills-annotation0", "t1", 0, "t1", 5, "different")}, hooks());
    EXPECT_EQ(notes.at(0)->highlight_text(), "stored");
}

// The count starts at 14, so the first pass reaches 15 and shows nothing. In the second pass "n15"
// is already in the notes and is not counted again; only "n16" is, which brings the total to 16
// and gives one guide.
TEST_F(EpubSyncTest, EverySixteenthNewNoteShowsTheGuideOnce)
{
    count = 14;
    QList<QlBookNote *> notes;
    reconcile(notes, QJsonArray{record("n15", "quills-annotation0", "t1", 0, "t1", 1, "x")}, hooks());
    EXPECT_EQ(guides, 0);
    reconcile(notes, QJsonArray{record("n15", "quills-annotation0", "t1", 0, "t1", 1, "x"),
                                record("n16", "quills-annotation0", "t2", 0, "t2", 1, "y")},
              hooks());
    EXPECT_EQ(count, 16);
    EXPECT_EQ(guides, 1);
}

// checkedList() decides whether a list may go to reconcile(). This matters because reconcile()
// deletes range notes that the list lacks, so an outdated or partial list would cost the user
// notes.
TEST_F(EpubSyncTest, OnlyFullListsOfTheCurrentSequenceAreReconciled)
{
    const QJsonArray one{record("a", "quills-annotation0", "t1", 0, "t1", 5, "x")};
    // An empty array is a valid answer and means the chapter has no highlights, while a missing or
    // unreadable list says nothing and must not be taken for an empty one. A single record without
    // an id makes the whole list unusable.
    const struct
    {
        const char *what;
        QJsonValue list, seq, complete;
        bool usable;
    } cases[] = {
        {"full list", one, 3, true, true},
        {"empty list: no highlights", QJsonArray(), 3, true, true},
        {"older sequence", one, 2, true, false},
        {"not complete", one, 3, false, false},
        {"unreadable", QJsonValue("garbage"), 3, true, false},
        {"missing", QJsonValue(), 3, true, false},
        {"record without id", QJsonArray{QJsonObject{{"_cssName", "x"}}}, 3, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checkedList(c.list, c.seq, c.complete, 3).usable, c.usable) << c.what;
}

// The record names a note whose node the page could not find. Being listed protects it from
// deletion, and the flag keeps the record's fraction of 0.5 and its empty text from replacing what
// is stored. The id is handed back in the outcome's unplaced list.
TEST_F(EpubSyncTest, PositionsThePageCannotPlaceAreKeptAndFlagged)
{
    QList<QlBookNote *> notes{note("foreign", "/4/2[x]|3|0.1", "/4/2[x]|9", "from elsewhere")};
    QJsonObject unplaced = record("foreign", "quills-annotation0", "/4/2[x]", 3, "/4/2[x]", 9, "");
    unplaced.insert("_unplaced", true);
    const Outcome out = reconcile(notes, QJsonArray{unplaced}, hooks());
    EXPECT_EQ(out.unplaced, QStringList{"foreign"});
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_EQ(notes.at(0)->startpos(), "/4/2[x]|3|0.1"); // untouched
    EXPECT_EQ(notes.at(0)->highlight_text(), "from elsewhere");
}

} // namespace
