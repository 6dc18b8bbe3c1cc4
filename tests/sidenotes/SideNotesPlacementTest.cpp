// SPDX-License-Identifier: AGPL-3.0-or-later
// Placement of the side notes as tables: item records in, tops, heights and numbers out.
#include <sidenotes/SideNotesPlacement.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace SideNotesPlacement;
// The store's Result template shares the name in a unity build.
using PlaceResult = SideNotesPlacement::Result;

namespace {

Item note(double anchor, double height, qint64 date = 0)
{
    Item it;
    it.anchor = anchor;
    it.height = height;
    it.dateMs = date;
    return it;
}
Item focus(double anchor, double height)
{
    Item it = note(anchor, height);
    it.focus = true;
    return it;
}
Item link(double anchor, double height)
{
    Item it = note(anchor, height);
    it.link = true;
    return it;
}
Column column(double height, double visibleTop = 0, double visibleBottom = -1)
{
    Column c;
    c.frameHeight = c.boundsHeight = height;
    c.visibleTop = visibleTop;
    c.visibleBottom = visibleBottom < 0 ? height : visibleBottom;
    return c;
}

struct Expected
{
    int item;
    double top;
    double height;
    int number;
};

struct Case
{
    const char *name;
    std::vector<Item> items;
    Column column;
    std::vector<Expected> placed;
};

} // namespace

TEST(SideNotesPlacement, Tables)
{
    const std::vector<Case> cases = {
        // Each card sits 10 points above its anchor when there is room.
        {"free room", {note(100, 40), note(300, 40)}, column(1000),
         {{0, 90, 40, 1}, {1, 290, 40, 2}}},
        // Ordered by anchor, whatever order the reader listed them in.
        {"anchor order", {note(300, 40), note(100, 40)}, column(1000),
         {{1, 90, 40, 1}, {0, 290, 40, 2}}},
        // Same anchor: the earlier highlight comes first, the later one is pushed below.
        {"same anchor by date", {note(200, 50, 2000), note(200, 30, 1000)}, column(1000),
         {{1, 190, 30, 1}, {0, 220, 50, 2}}},
        // Overlap pushes the next card down to the end of the one above.
        {"push down", {note(100, 80), note(120, 40), note(130, 40)}, column(1000),
         {{0, 90, 80, 1}, {1, 170, 40, 2}, {2, 210, 40, 3}}},
        // Cards that run past the foot (height - 50) are pushed up.
        {"push up", {note(500, 100), note(520, 100)}, column(700),
         {{0, 450, 100, 1}, {1, 550, 100, 2}}},
        // A column too short for its foot pushes the first card past its top.
        {"push up past the top", {note(5, 40), note(10, 40)}, column(40, 0, 100),
         {{0, -10, 0, 1}, {1, -10, 0, 2}}},
        // One focus card alone in a 200-point column: available 100, S = 8 x 170, factor
        // 800/1360.
        {"focus bonus", {focus(50, 150)}, column(200),
         {{0, 40, 150 * 800.0 / 1360, 1}}},
        // Weights 8, 4 and 1: available 200, S = 1*100 + 4*100 + 8*(100+20) = 1460.
        {"squeeze weights", {link(0, 100), note(0, 100), focus(0, 100)}, column(300),
         {{0, -1, 100 * 200.0 / 1460, 1},
          {1, -1, 100 * 800.0 / 1460, 2},
          {2, -1, 100 * 1.0, 3}}},
        // No card grows: a factor above 1 is held at 1.
        {"never grows", {note(0, 60), note(0, 60), link(0, 10)}, column(220),
         {{0, -1, 60 * std::min(1.0, 4 * 120.0 / 490), 1},
          {1, -1, 60 * std::min(1.0, 4 * 120.0 / 490), 2},
          {2, -1, 10 * std::min(1.0, 120.0 / 490), 3}}},
        // Hidden entries and anchors outside the visible area take no part.
        {"hidden and outside",
         {note(100, 40), [] { Item h = note(150, 40); h.hidden = true; return h; }(),
          note(-5, 40), note(1200, 40)},
         column(1000, 0, 1000), {{0, 90, 40, 1}}},
        // Visible edges count as inside.
        {"edges inside", {note(0, 20), note(500, 20)}, column(1000, 0, 500),
         {{0, 0, 20, 1}, {1, 490, 20, 2}}},
    };
    for (const Case &c : cases) {
        const PlaceResult r = place(c.items, c.column);
        ASSERT_EQ(r.placed.size(), c.placed.size()) << c.name;
        for (size_t k = 0; k < c.placed.size(); ++k) {
            const Expected &e = c.placed[k];
            const Placed &p = r.placed[k];
            EXPECT_EQ(p.item, e.item) << c.name << " #" << k;
            EXPECT_NEAR(p.height, e.height, 1e-9) << c.name << " #" << k;
            if (e.top != -1) {
                EXPECT_NEAR(p.top, e.top, 1e-9) << c.name << " #" << k;
            }
            EXPECT_EQ(p.number, e.number) << c.name << " #" << k;
            EXPECT_EQ(p.yoff, std::floor(p.top - c.items[size_t(p.item)].anchor)) << c.name;
        }
        // Whatever the squeeze, no card starts above the end of the one before it.
        for (size_t k = 1; k < r.placed.size(); ++k)
            EXPECT_GE(r.placed[k].top + 1e-9, r.placed[k - 1].top + r.placed[k - 1].height)
                << c.name;
    }
}

TEST(SideNotesPlacement, SqueezedColumnFitsAboveTheFoot)
{
    // Ten notes of 100 points in a 500-point column: all squeezed to 40, one under another.
    std::vector<Item> items;
    for (int i = 0; i < 10; ++i)
        items.push_back(note(10 * i, 100));
    const PlaceResult r = place(items, column(500));
    ASSERT_EQ(r.placed.size(), 10u);
    for (const Placed &p : r.placed)
        EXPECT_NEAR(p.height, 40, 1e-9);
    EXPECT_NEAR(r.placed.back().top + r.placed.back().height, 400, 1e-9);
    EXPECT_LE(r.placed.back().top + r.placed.back().height, 500 - kBottomReserve);
}

TEST(SideNotesPlacement, VideoTiesByPosition)
{
    Item a = note(100, 20, 1000);
    a.startpos = QStringLiteral("DA3DAVIV|1|9");
    Item b = note(100, 20, 2000);
    b.startpos = QStringLiteral("DA3DAVIV|1|3");
    const PlaceResult byDate = place({a, b}, column(1000), false);
    EXPECT_EQ(byDate.placed[0].item, 0);
    const PlaceResult byPos = place({a, b}, column(1000), true);
    EXPECT_EQ(byPos.placed[0].item, 1);
}

TEST(SideNotesPlacement, ColumnShorterThanTheReserveGivesNoNegativeHeights)
{
    // A 60-point column has 60 - 100 < 0 points to give: every height stays at 0, never below.
    for (double h : {0.0, 30.0, 60.0, 99.0, 100.0}) {
        const PlaceResult r = place({note(5, 40), focus(10, 30), link(15, 20)}, column(h, 0, 100));
        ASSERT_EQ(r.placed.size(), 3u) << h;
        for (const Placed &p : r.placed)
            EXPECT_EQ(p.height, 0.0) << h;
    }
}

namespace {
// Numbers count the cards in range from 1, in vertical order; a card is in range while it
// hangs no more than 500 points above and no more than the column height + 100 below its
// anchor.
void expectNumbering(const std::vector<Item> &items, const Column &c, const PlaceResult &r)
{
    int expected = 0;
    for (const Placed &p : r.placed) {
        const double d = p.top - items[size_t(p.item)].anchor;
        const bool in = d >= -kRangeAbove && d <= c.boundsHeight + kRangeBelow;
        EXPECT_EQ(p.inRange, in);
        EXPECT_EQ(p.number, in ? ++expected : 0);
    }
}
} // namespace

TEST(SideNotesPlacement, NumbersCountOnlyCardsInRange)
{
    std::vector<Item> items = {note(0, 50), note(0, 50), note(0, 50), note(0, 50)};
    Column c = column(2000, 0, 2000);
    c.boundsHeight = 60; // range below the anchor: 160 points
    // Tops 0, 50, 100, 150: all in range.
    const PlaceResult r = place(items, c);
    ASSERT_EQ(r.placed.size(), 4u);
    EXPECT_EQ(r.placed[3].number, 4);
    expectNumbering(items, c, r);
    items.push_back(note(0, 50)); // top 200: 40 points past the range
    const PlaceResult r2 = place(items, c);
    EXPECT_EQ(r2.placed[4].number, 0);
    EXPECT_FALSE(r2.placed[4].inRange);
    expectNumbering(items, c, r2);

    // Tall cards at the foot push the earlier ones up more than 500 points above their
    // anchors: those lose their numbers and the first in range is number 1.
    const std::vector<Item> far = {note(990, 10), note(995, 600), note(999, 600)};
    Column c3 = column(10000, 0, 10000);
    c3.frameHeight = 1200;
    const PlaceResult r4 = place(far, c3);
    ASSERT_EQ(r4.placed.size(), 3u);
    EXPECT_LT(r4.placed[0].top - 990, -kRangeAbove);
    EXPECT_EQ(r4.placed[0].number, 0);
    EXPECT_EQ(r4.placed[2].number, 1);
    expectNumbering(far, c3, r4);
}

TEST(SideNotesPlacement, FocusCardIsBroughtToTheFront)
{
    const PlaceResult r = place({focus(100, 20), note(50, 20), focus(200, 20), note(300, 20)},
                           column(1000));
    ASSERT_EQ(r.frontFocus, 2); // the last focus card in vertical order (anchor 200)
    EXPECT_EQ(r.placed[size_t(r.frontFocus)].item, 2);
    EXPECT_EQ(place({note(1, 1)}, column(1000)).frontFocus, -1);
}

TEST(SideNotesPlacement, WhichNotesShow)
{
    struct Row
    {
        bool focus, forum, title;
        int comments, links;
        bool hideLinks, shown;
    };
    const Row rows[] = {
        {false, false, false, 0, 0, false, false}, // a bare excerpt
        {false, false, true, 0, 0, false, true},   // titled
        {false, false, false, 1, 0, true, true},   // commented
        {false, false, false, 0, 2, false, true},  // links shown
        {false, false, false, 0, 2, true, false},  // link-only note, links hidden
        {true, false, false, 0, 2, true, true},    // ... unless it is the focus note
        {false, true, false, 0, 0, true, true},    // forum mode shows everything
    };
    for (const Row &r : rows)
        EXPECT_EQ(noteShown(r.focus, r.forum, r.title, r.comments, r.links, r.hideLinks), r.shown)
            << r.focus << r.forum << r.title << r.comments << r.links << r.hideLinks;
}
