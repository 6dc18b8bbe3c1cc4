// SPDX-License-Identifier: AGPL-3.0-or-later
// View animations: a widget's move begun while another runs.
#include <platform/ui/ViewAnimation.h>

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct MoveCase
{
    const char *name;
    int firstMs;  // the move already running, towards `away`
    int secondMs; // the move begun right after, towards `back`
};

class ViewAnimationMoves : public testing::TestWithParam<MoveCase>
{
};

// A panel slid out and at once back in (a search opened and closed in quick succession) ends
// where the last move put it, and only that move's end runs: the first one's end would put
// the panel away again. A move made at once left the running one going, which then put the
// panel where it was going.
TEST_P(ViewAnimationMoves, ALaterMoveReplacesTheRunningOne)
{
    const MoveCase &c = GetParam();
    QWidget parent;
    parent.resize(400, 400);
    auto *panel = new QWidget(&parent);
    const QRect rest(0, 0, 400, 300), away = rest.translated(0, 300), back = rest;
    panel->setGeometry(rest);
    parent.show();
    bool firstDone = false, secondDone = false;
    ViewAnimation::animateGeometry(panel, away, c.firstMs, [&] { firstDone = true; });
    QTest::qWait(30);
    ASSERT_FALSE(firstDone);
    ViewAnimation::animateGeometry(panel, back, c.secondMs, [&] { secondDone = true; });
    // Past the end of both moves.
    QTest::qWait(c.firstMs + 200);
    QTRY_VERIFY_WITH_TIMEOUT(secondDone, 3000);
    QTest::qWait(50);
    EXPECT_EQ(panel->geometry(), back);
    EXPECT_FALSE(firstDone) << "the replaced move's end ran";
}

INSTANTIATE_TEST_SUITE_P(
    Moves, ViewAnimationMoves,
    testing::Values(MoveCase{"firstLonger", 600, 100}, MoveCase{"sameLength", 300, 300},
                    MoveCase{"secondAtOnce", 400, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Replacing a move leaves the widget's fading alone.
TEST(ViewAnimation, AMoveLeavesARunningFadeGoing)
{
    QWidget parent;
    parent.resize(400, 400);
    auto *panel = new QWidget(&parent);
    panel->setGeometry(0, 0, 100, 100);
    parent.show();
    bool faded = false;
    ViewAnimation::animateAlpha(panel, 0.2, 200, [&] { faded = true; });
    ViewAnimation::animateGeometry(panel, QRect(50, 0, 100, 100), 100);
    ViewAnimation::animateGeometry(panel, QRect(0, 50, 100, 100), 100);
    QTRY_VERIFY_WITH_TIMEOUT(faded, 3000);
    EXPECT_NEAR(ViewAnimation::alpha(panel), 0.2, 1e-6);
    QTRY_COMPARE_WITH_TIMEOUT(panel->geometry(), QRect(0, 50, 100, 100), 3000);
}

} // namespace
