// SPDX-License-Identifier: AGPL-3.0-or-later
// Bubble tooltip: where the bubble and its arrow go, taps, and hiding.
#include <widgets/BubbleTooltipView.h>
#include <widgets/FlatSegmentedControl.h>

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct PlacementCase
{
    const char *name;
    int direction;
    int hostWidth;
    QPointF point;
    double expectedX;
    double expectedY; // NaN: not checked
    QPointF expectedArrow;
};

class TooltipPlacement : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(TooltipPlacement, BubbleEndsAtTheHostsRightEdgeAndTheArrowStaysOnIt)
{
    const PlacementCase &c = GetParam();
    QWidget host;
    host.resize(c.hostWidth, 600);
    host.show();
    auto *tip = new BubbleTooltipView(c.point, &host, QStringLiteral("Hint"), c.direction, 240);
    tip->show();
    const QRectF frame = tip->targetFrame();
    EXPECT_DOUBLE_EQ(frame.x(), c.expectedX);
    if (!std::isnan(c.expectedY)) {
        EXPECT_DOUBLE_EQ(frame.y(), c.expectedY);
    }
    EXPECT_DOUBLE_EQ(frame.width(), 240);
    EXPECT_EQ(tip->arrowPoint(), c.expectedArrow);
    EXPECT_LE(frame.right(), c.hostWidth);
    EXPECT_LE(tip->arrowPoint().x(), frame.right());
}

const double kAny = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Tooltips, TooltipPlacement,
    testing::Values(
        // Thirty points left of the arrow when it fits.
        PlacementCase{"belowFits", 0, 1000, QPointF(100, 200), 70, 200, QPointF(100, 200)},
        // Would end at 590: moved to end on the host's right edge.
        PlacementCase{"belowNearRightEdge", 0, 400, QPointF(350, 200), 160, 200, QPointF(350, 200)},
        PlacementCase{"belowArrowClamped", 0, 400, QPointF(390, 200), 160, 200, QPointF(378, 200)},
        // Near the left edge the bubble still starts 30 points left of its arrow and reaches
        // past the host rather than leave its target.
        PlacementCase{"belowNearLeftEdge", 0, 400, QPointF(10, 200), -20, 200, QPointF(10, 200)},
        PlacementCase{"aboveNearLeftEdge", 2, 400, QPointF(10, 300), -20, kAny, QPointF(10, 300)},
        // Left of its point the bubble stops 21 points short; the tip sits on its right edge.
        PlacementCase{"leftOfThePoint", 1, 1000, QPointF(500, 300), 239, 276, QPointF(479, 300)},
        PlacementCase{"rightOfThePoint", 3, 1000, QPointF(500, 300), 500, 276, QPointF(500, 300)},
        PlacementCase{"aboveThePoint", 2, 1000, QPointF(500, 300), 470, kAny, QPointF(500, 300)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BubbleTooltip, AboveWithASegmentIsFiftyTallerAndEndsOnThePoint)
{
    QWidget host;
    host.resize(1000, 600);
    host.show();
    auto *plain = new BubbleTooltipView(QPointF(500, 300), &host, QStringLiteral("Pick"), 2, 240);
    plain->show();
    auto *choice = new BubbleTooltipView(QPointF(500, 300), &host, QStringLiteral("Pick"), 2, 240);
    choice->tooltipSegment()->show();
    choice->show();
    EXPECT_DOUBLE_EQ(choice->targetFrame().height(), plain->targetFrame().height() + 50);
    EXPECT_DOUBLE_EQ(choice->targetFrame().bottom(), 300);
    EXPECT_DOUBLE_EQ(plain->targetFrame().bottom(), 300);
}

// A choice whose titles are wider than the bubble asked for widens the bubble, so no title is
// cut; narrow titles leave the width alone.
// A bubble beside a button at the foot of the window rises to end above the window's bottom,
// keeping its arrow on its side; only a point too near the bottom leaves it reaching past.
TEST(BubbleTooltip, BesideItsPointItRisesFromTheHostsBottom)
{
    QWidget host;
    host.resize(1000, 600);
    host.show();
    struct Case
    {
        int direction;
        double y;
        double bottom;
    };
    for (const Case c : {Case{3, 560, 595}, Case{1, 560, 595}, Case{3, 590, 614}}) {
        SCOPED_TRACE(c.y);
        auto *tip = new BubbleTooltipView(QPointF(500, c.y), &host,
                                          QStringLiteral("Migrate your notebooks and documents from "
                                                         "the version you used before"),
                                          c.direction, 240);
        tip->show();
        const QRectF frame = tip->targetFrame();
        EXPECT_DOUBLE_EQ(frame.bottom(), c.bottom);
        EXPECT_GT(frame.height(), 80) << "the text takes several lines";
        EXPECT_GE(c.y, frame.top() + 24);
        EXPECT_LE(c.y, frame.bottom() - 24);
        delete tip;
    }
}

TEST(BubbleTooltip, SegmentTitlesAreNeverClipped)
{
    QWidget host;
    host.resize(1000, 600);
    host.show();
    auto *tip = new BubbleTooltipView(QPointF(500, 100), &host, QStringLiteral("Drag to select"),
                                      0, 160);
    FlatSegmentedControl *choice = tip->tooltipSegment();
    choice->setTitle(QStringLiteral("Select word"), 0);
    choice->setTitle(QStringLiteral("Select character"), 1);
    choice->show();
    tip->show();
    ASSERT_TRUE(QTest::qWaitFor([tip] { return tip->geometry() == tip->targetFrame().toRect(); }));
    for (const QFont &font : {choice->selectedFont(), choice->deselectedFont()}) {
        const QFontMetrics metrics(font);
        for (int i = 0; i < 2; ++i) {
            EXPECT_GE(choice->segmentRect(i).width(),
                      metrics.horizontalAdvance(choice->titleForSegment(i)) + 8)
                << choice->titleForSegment(i).toStdString();
        }
    }
    EXPECT_LE(choice->geometry().right(), tip->width());
    const QString shots = qEnvironmentVariable("CORVANELLE_SHOTS");
    if (!shots.isEmpty())
        tip->grab().save(shots + QStringLiteral("/tooltip-segment.png"));

    auto *narrow = new BubbleTooltipView(QPointF(500, 400), &host, QStringLiteral("Pick"), 0, 240);
    narrow->tooltipSegment()->show();
    narrow->show();
    EXPECT_DOUBLE_EQ(narrow->targetFrame().width(), 240);
}

TEST(BubbleTooltip, TargetViewGivesTheMiddleOfTheFacingEdge)
{
    QWidget host;
    host.resize(800, 600);
    auto *target = new QWidget(&host);
    target->setGeometry(100, 50, 80, 20);
    BubbleTooltipView tip(target, &host, QStringLiteral("Hint"), 0, 200);
    EXPECT_EQ(tip.arrowPoint(), QPointF(140, 70));
    EXPECT_EQ(tip.pointForTargetView(target, 1), QPointF(100, 60));
    EXPECT_EQ(tip.pointForTargetView(target, 2), QPointF(140, 50));
    EXPECT_EQ(tip.pointForTargetView(target, 3), QPointF(180, 60));
}

TEST(BubbleTooltip, ControlsKeepTheirTapsTheTextDismisses)
{
    QWidget host;
    host.resize(800, 600);
    host.show();
    auto *tip = new BubbleTooltipView(QPointF(300, 100), &host, QStringLiteral("Choose"), 0, 260);
    tip->tooltipSegment()->show();
    tip->show();
    ASSERT_TRUE(QTest::qWaitFor([tip] { return tip->geometry() == tip->targetFrame().toRect(); }));
    const QRect segment = tip->tooltipSegment()->geometry();
    EXPECT_FALSE(tip->tapShouldBegin(segment.center()));
    EXPECT_TRUE(tip->tapShouldBegin(tip->tooltipTextLabel()->geometry().center()));

    int changes = 0;
    QObject::connect(tip->tooltipSegment(), &FlatSegmentedControl::valueChanged,
                     [&changes](int) { ++changes; });
    QTest::mouseClick(tip->tooltipSegment(), Qt::LeftButton, {},
                      tip->tooltipSegment()->segmentRect(1).center().toPoint());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tip->parentWidget(), &host);
}

TEST(BubbleTooltip, HidingWithoutAnimationCallsTheBlockAtOnce)
{
    QWidget host;
    host.resize(800, 600);
    int hidden = 0;
    auto *tip = new BubbleTooltipView(QPointF(300, 100), &host, QStringLiteral("Hint"), 0, 200,
                                      {}, [&hidden] { ++hidden; });
    tip->show();
    tip->hideAnimated(false);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(tip->parentWidget(), nullptr);
    delete tip;
}

TEST(BubbleTooltip, TapOnTheBubbleHidesItAfterTheAnimation)
{
    QWidget host;
    host.resize(800, 600);
    host.show();
    bool hidden = false;
    auto *tip = new BubbleTooltipView(QPointF(300, 100), &host, QStringLiteral("Hint"), 0, 200,
                                      {}, [&hidden] { hidden = true; });
    tip->show();
    ASSERT_TRUE(QTest::qWaitFor([tip] { return tip->geometry() == tip->targetFrame().toRect(); }));
    QTest::mouseClick(tip, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(QTest::qWaitFor([&hidden] { return hidden; }, 20000));
}

// A bubble asked to hide again while it fades (a press outside, then its own timeout) still
// leaves the screen, whichever step of the fade the second ask meets.
TEST(BubbleTooltip, AskedToHideAgainWhileFadingItStillLeaves)
{
    for (int delayMs : {0, 50, 150, 400}) {
        SCOPED_TRACE(delayMs);
        QWidget host;
        host.resize(800, 600);
        host.show();
        bool hidden = false;
        auto *tip = new BubbleTooltipView(QPointF(300, 100), &host, QStringLiteral("Hint"), 0,
                                          200, {}, [&hidden] { hidden = true; });
        tip->show();
        ASSERT_TRUE(QTest::qWaitFor([tip] { return tip->geometry() == tip->targetFrame().toRect(); }));
        tip->hideAnimated(true);
        if (delayMs)
            QTest::qWait(delayMs);
        tip->hideAnimated(true);
        EXPECT_TRUE(QTest::qWaitFor([&hidden] { return hidden; }, 5000));
        EXPECT_EQ(tip->parentWidget(), nullptr);
        delete tip;
    }
}

} // namespace
