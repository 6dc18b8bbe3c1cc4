// SPDX-License-Identifier: AGPL-3.0-or-later
// Where the selection menu and the note menu stand beside a selection: off its start or end,
// turned inwards by the board's top and bottom bands, and kept in the document pane over the
// notebook pane.
#include <reader/ReaderMenuPlacement.h>

#include <gtest/gtest.h>

namespace {

using namespace ReaderMenuPlacement;

TEST(ReaderMenuPlacementTest, OpensAwayFromTheSelectionAndInsideTheBoard)
{
    // A board 800 points high; the reader lies 60 points down it.
    const QRectF board(0, 0, 1000, 800);
    const auto toBoard = [](QPointF p) { return p + QPointF(0, 60); };
    struct Case
    {
        const char *what;
        QPointF point; // the selection's start or end in the reader
        bool atStart, nearEdges;
        QPointF anchor;
        quint64 arrow;
    };
    const QList<Case> cases{
        {"start in the middle: above it", {300, 300}, true, true, {300, 340}, Above},
        {"end in the middle: below it", {300, 300}, false, true, {300, 380}, Below},
        {"end 40 above the bottom: above", {300, 680}, false, true, {300, 760}, Above},
        {"the bottom band begins after 750", {300, 670}, false, true, {300, 750}, Below},
        {"start 40 below the top: below", {300, 0}, true, true, {300, 40}, Below},
        {"the top band ends at 50", {300, 10}, true, true, {300, 50}, Above},
        {"no pointer: no bands for the note menu", {300, 680}, false, false, {300, 760}, Below},
        {"no pointer near the top", {300, 0}, true, false, {300, 40}, Above},
    };
    for (const Case &c : cases) {
        const Placement p = place(c.point, c.atStart, c.nearEdges, board, toBoard);
        EXPECT_EQ(p.anchor, c.anchor) << c.what;
        EXPECT_EQ(p.target, QRectF(c.anchor - QPointF(5, 5), QSizeF(10, 10))) << c.what;
        EXPECT_EQ(p.arrow, c.arrow) << c.what;
    }
    // On a board too low for both bands the top one wins: the menu opens downwards.
    EXPECT_EQ(placeInBoard({10, 40}, true, true, QRectF(0, 0, 100, 80)).arrow, Below);
}

TEST(ReaderMenuPlacementTest, HostView)
{
    const QRectF notebook(600, 0, 400, 800);
    struct Case
    {
        const char *what;
        QRectF target;
        QRectF notebook;
        bool boardHidden, summary;
        Host host;
    };
    const QList<Case> cases{
        {"over the reader", {300, 300, 10, 10}, notebook, false, false, Host::Board},
        {"over the notebook pane", {700, 300, 10, 10}, notebook, false, false,
         Host::DocumentPane},
        {"across the pane's edge", {596, 300, 10, 10}, notebook, false, false, Host::Board},
        {"over the notebook pane of a hidden board", {700, 300, 10, 10}, notebook, true, false,
         Host::Board},
        {"no notebook pane", {700, 300, 10, 10}, QRectF(), false, false, Host::Board},
        {"the summary shows", {300, 300, 10, 10}, notebook, false, true, Host::DocumentPane},
        {"the summary shows on a hidden board", {300, 300, 10, 10}, notebook, true, true,
         Host::DocumentPane},
    };
    for (const Case &c : cases)
        EXPECT_EQ(host(c.target, c.notebook, c.boardHidden, c.summary), c.host) << c.what;
}

} // namespace
