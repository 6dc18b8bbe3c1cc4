// SPDX-License-Identifier: AGPL-3.0-or-later
// Peeking at a flashcard's masks: the order parts are revealed in, groups of rectangles, taps
// that toggle, switched-off kinds, and the card's question side.
#include "CardFixture.h"

#include <cards/CardPeeking.h>

#include <gtest/gtest.h>

namespace {

using namespace CardPeeking;

Row text(QList<std::pair<int, int>> spans)
{
    Row r;
    r.kind = Row::Kind::Text;
    r.spans = spans;
    return r;
}

Row image(QList<QRectF> rects, QStringList groups)
{
    Row r;
    r.kind = Row::Kind::Image;
    r.rects = rects;
    r.groups = groups;
    return r;
}

// Row 0 title, row 1 an excerpt with two spans, row 2 a picture with three rectangles (the last
// two grouped "g"), row 3 another picture with one "g" rectangle, row 4 nothing masked.
QList<Row> card()
{
    return {Row(),
            text({{0, 4}, {10, 15}}),
            image({{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0.25, 0, 0.5, 1}}, {"", "g", "g"}),
            image({{0, 0, 1, 1}}, {"g"}),
            Row()};
}

TEST(Peeking, PartsAreRevealedInRowOrderAndGroupsTogether)
{
    const QList<Row> rows = card();
    Revealed shown;
    QList<QList<int>> steps;
    while (peepNext(rows, shown, true, true, false))
        steps << shown.value(1) + QList<int>{-1} + shown.value(2) + QList<int>{-1} + shown.value(3);
    const QList<QList<int>> expected{
        {0, -1, -1},          // first span of the excerpt
        {0, 1, -1, -1},       // second span
        {0, 1, -1, 0, -1},    // the ungrouped rectangle
        {0, 1, -1, 0, 1, 2, -1, 0}, // the next one brings its whole group, on both pictures
    };
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(peepNext(rows, shown, true, true, true));
}

TEST(Peeking, SwitchedOffKindsArePassedOverByNextButStillTapped)
{
    const QList<Row> rows = card();
    Revealed shown;
    ASSERT_TRUE(peepNext(rows, shown, false, true, false));
    EXPECT_EQ(shown.value(2), QList<int>{0}); // the text spans were passed over
    Revealed none;
    EXPECT_FALSE(peepNext({rows.at(0), rows.at(1)}, none, false, true, true));
    EXPECT_TRUE(tapText(rows, none, 1, 12));
    EXPECT_EQ(none.value(1), QList<int>{1});
}

TEST(Peeking, TapsToggle)
{
    const QList<Row> rows = card();
    struct Case
    {
        const char *name;
        std::function<bool(Revealed &)> tap;
        QList<int> afterOnce, afterTwice;
        int row;
    } cases[] = {
        {"ungrouped rectangle", [&](Revealed &s) { return tapImage(rows, s, 2, {0.1, 0.1}); }, {0}, {}, 2},
        // Overlapping rectangles: the last in the list is toggled; its group stays revealed.
        {"grouped rectangle", [&](Revealed &s) { return tapImage(rows, s, 2, {0.6, 0.2}); }, {2, 1}, {1, 2}, 2},
        {"text span", [&](Revealed &s) { return tapText(rows, s, 1, 2); }, {0}, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Revealed s;
        ASSERT_TRUE(c.tap(s));
        EXPECT_EQ(s.value(c.row), c.afterOnce);
        ASSERT_TRUE(c.tap(s));
        EXPECT_EQ(s.value(c.row), c.afterTwice);
    }
    Revealed s;
    EXPECT_FALSE(tapImage(rows, s, 2, {0.1, 0.9})); // outside every rectangle
    EXPECT_FALSE(tapText(rows, s, 1, 6));          // between spans
    EXPECT_FALSE(tapText(rows, s, 1, -1));
    EXPECT_FALSE(peepGroup(rows, s, QString()));
}

class CardPeek : public cardtest::CardFixture
{
};

TEST_F(CardPeek, OnlyTheQuestionSideOfAFlashcardPeeksAndAReloadMasksAgain)
{
    QlBookNote *n = add("n", {{"highlight_text", "a **first** and a **second** word"}});
    n->setFlashcard(true);
    save();
    show({n});
    host.mode = 3; // exercise mode: the popup editor reviews this card
    host.editorCard = card.get();
    host.qa = false;
    EXPECT_FALSE(card->peepNext(true));
    host.qa = true;
    host.answer = false;
    card->refresh();
    ASSERT_TRUE(card->peepNext(true));
    EXPECT_TRUE(card->peepNext(false));
    // With CARD_SHOT_DIR set to a folder, the card with its first span peeked is left there.
    if (const QString screens = qEnvironmentVariable("CARD_SHOT_DIR"); !screens.isEmpty()) {
        QCoreApplication::processEvents();
        card->grab().save(screens + "/peeked-flashcard.png");
    }
    EXPECT_TRUE(card->peepNext(false));
    EXPECT_EQ(card->peepIndexList(1), (QList<int>{0, 1}));
    EXPECT_FALSE(card->peepNext(true));
    card->refresh();
    EXPECT_TRUE(card->peepIndexList(1).isEmpty());
    host.answer = true;
    card->refresh();
    EXPECT_FALSE(card->peepNext(false));
}

} // namespace
