// SPDX-License-Identifier: AGPL-3.0-or-later
// Zooming scroll view: zoom limits and anchoring, offsets kept inside the content by user
// scrolling, centring of small content, wheel modifiers, paging, deceleration and nesting.
#include <platform/ui/ZoomingScrollView.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

struct ScrollRecorder : ZoomingScrollViewDelegate
{
    QWidget *zoom = nullptr;
    int didZoom = 0;
    int endZoom = 0;
    int endDecelerating = 0;
    int beginDragging = 0;
    QWidget *viewForZoomingInScrollView(ZoomingScrollView *) override { return zoom; }
    void scrollViewDidZoom(ZoomingScrollView *) override { ++didZoom; }
    void scrollViewDidEndZoomingAtScale(ZoomingScrollView *, QWidget *, double) override
    {
        ++endZoom;
    }
    void scrollViewDidEndDecelerating(ZoomingScrollView *) override { ++endDecelerating; }
    void scrollViewWillBeginDragging(ZoomingScrollView *) override { ++beginDragging; }
};

// A 200x100 viewport zooming a 200x100 picture between 0.5 and 4.
struct Zooming
{
    ZoomingScrollView view;
    QWidget *picture = new QWidget(&view);
    ScrollRecorder rec;
    Zooming()
    {
        view.resize(200, 100);
        picture->resize(200, 100);
        rec.zoom = picture;
        view.setDelegate(&rec);
        view.setMinimumZoomScale(0.5);
        view.setMaximumZoomScale(4);
        view.setZoomViewBaseSize(QSizeF(200, 100));
    }
    ~Zooming() { view.setDelegate(nullptr); }
};

void sendWheel(QWidget *w, QPoint angle, Qt::KeyboardModifiers mods, QPointF pos = {10, 10})
{
    QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

struct ZoomCase
{
    const char *name;
    double requested;
    double expected;
};
class ZoomLimits : public testing::TestWithParam<ZoomCase>
{
};

TEST_P(ZoomLimits, ScaleIsClampedAndContentFollows)
{
    Zooming z;
    z.view.setZoomScale(GetParam().requested);
    EXPECT_DOUBLE_EQ(z.view.zoomScale(), GetParam().expected);
    EXPECT_EQ(z.view.contentSize(), QSizeF(200, 100) * GetParam().expected);
    EXPECT_EQ(QSizeF(z.picture->size()), QSizeF(200, 100) * GetParam().expected);
    // The offset stays where user scrolling could reach.
    const QPointF max = z.view.maximumContentOffset();
    EXPECT_GE(z.view.contentOffset().x(), 0);
    EXPECT_LE(z.view.contentOffset().x(), max.x());
    EXPECT_LE(z.view.contentOffset().y(), max.y());
}

INSTANTIATE_TEST_SUITE_P(ScrollView, ZoomLimits,
                         testing::Values(ZoomCase{"inside", 2, 2}, ZoomCase{"aboveMaximum", 10, 4},
                                         ZoomCase{"belowMinimum", 0.1, 0.5},
                                         ZoomCase{"exactMaximum", 4, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ScrollView, ZoomAroundPointKeepsThatContentPointUnderIt)
{
    Zooming z;
    z.view.zoomAroundPoint(2, QPointF(50, 25));         // content point (50, 25) at zoom 1
    EXPECT_EQ(z.view.contentOffset(), QPointF(50, 25)); // (50,25)*2 - (50,25)
    z.view.zoomAroundPoint(4, QPointF(50, 25));
    EXPECT_EQ(z.view.contentOffset(), QPointF(150, 75));
    EXPECT_EQ(z.rec.endZoom, 2);
}

TEST(ScrollView, SmallContentIsCentredAndZoomViewFollowsOffset)
{
    Zooming z;
    z.view.setCentersSmallContent(true);
    z.view.setZoomScale(0.5); // 100x50 inside 200x100
    EXPECT_EQ(z.picture->pos(), QPoint(50, 25));
    z.view.setCentersSmallContent(false);
    EXPECT_EQ(z.picture->pos(), QPoint(0, 0));
    z.view.setZoomScale(2);
    z.view.setContentOffset(QPointF(30, 40));
    EXPECT_EQ(z.picture->pos(), QPoint(-30, -40));
}

TEST(ScrollView, CtrlWheelZoomsPlainWheelScrollsWithinContent)
{
    Zooming z;
    sendWheel(&z.view, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_GT(z.view.zoomScale(), 1.0);
    z.view.setZoomScale(2); // content 400x200, offsets up to (200, 100)
    z.view.setContentOffset(QPointF(0, 0));
    sendWheel(&z.view, QPoint(0, -120), Qt::NoModifier); // down by 60
    EXPECT_EQ(z.view.contentOffset(), QPointF(0, 60));
    for (int i = 0; i < 5; ++i)
        sendWheel(&z.view, QPoint(0, -120), Qt::NoModifier);
    EXPECT_EQ(z.view.contentOffset(), QPointF(0, 100));     // stops at the content's end
    sendWheel(&z.view, QPoint(0, -120), Qt::ShiftModifier); // Shift: sideways
    EXPECT_EQ(z.view.contentOffset(), QPointF(60, 100));
}

TEST(ScrollView, NestedViewHandsWheelToOuterAtItsEdge)
{
    ZoomingScrollView outer;
    outer.resize(100, 100);
    outer.setContentSize(QSizeF(100, 400));
    auto *inner = new ZoomingScrollView(&outer);
    inner->resize(100, 100);
    inner->setContentSize(QSizeF(100, 150));
    sendWheel(inner, QPoint(0, -120), Qt::NoModifier);
    EXPECT_EQ(inner->contentOffset(), QPointF(0, 50));
    EXPECT_EQ(outer.contentOffset(), QPointF(0, 0));
    sendWheel(inner, QPoint(0, -120), Qt::NoModifier); // inner at its end: outer moves
    EXPECT_EQ(inner->contentOffset(), QPointF(0, 50));
    EXPECT_EQ(outer.contentOffset(), QPointF(0, 60));
}

TEST(ScrollView, SideDragInInnerViewThatCannotMoveSidewaysPagesOuter)
{
    ZoomingScrollView outer;
    outer.resize(100, 100);
    outer.setContentSize(QSizeF(300, 100));
    outer.setPagingEnabled(true);
    ScrollRecorder rec;
    outer.setDelegate(&rec);
    auto *inner = new ZoomingScrollView(&outer);
    inner->resize(100, 100);
    inner->setContentSize(QSizeF(100, 300));
    outer.show();
    QTest::mousePress(inner, Qt::LeftButton, {}, QPoint(80, 50));
    QTest::mouseMove(inner, QPoint(60, 50), 10);
    QTest::mouseMove(inner, QPoint(20, 50), 10);
    QTest::mouseRelease(inner, Qt::LeftButton, {}, QPoint(20, 50), 10);
    EXPECT_EQ(rec.beginDragging, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !outer.isDecelerating(); }));
    EXPECT_EQ(outer.contentOffset(), QPointF(100, 0)); // the next page
    EXPECT_EQ(inner->contentOffset(), QPointF(0, 0));
    outer.setDelegate(nullptr);
}

struct PageCase
{
    const char *name;
    double startX;
    double velocityX;
    double expectedX;
};
class Paging : public testing::TestWithParam<PageCase>
{
};

TEST_P(Paging, SettlesOnAPageBoundary)
{
    ZoomingScrollView view;
    view.resize(100, 100);
    view.setContentSize(QSizeF(400, 100));
    view.setPagingEnabled(true);
    view.show();
    view.setContentOffset(QPointF(GetParam().startX, 0));
    view.decelerateWithVelocity(QPointF(GetParam().velocityX, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isDecelerating(); }));
    EXPECT_EQ(view.contentOffset(), QPointF(GetParam().expectedX, 0));
}

INSTANTIATE_TEST_SUITE_P(ScrollView, Paging,
                         testing::Values(PageCase{"slowNearerNext", 160, 0, 200},
                                         PageCase{"slowNearerThis", 130, 0, 100},
                                         PageCase{"flingForward", 110, 500, 200},
                                         PageCase{"flingBack", 190, -500, 100},
                                         PageCase{"flingPastLastPage", 290, 900, 300},
                                         PageCase{"flingBeforeFirstPage", 10, -900, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ScrollView, DecelerationSlowsDownInsideTheContentAndReportsItsEnd)
{
    ZoomingScrollView view;
    ScrollRecorder rec;
    view.setDelegate(&rec);
    view.resize(100, 100);
    view.setContentSize(QSizeF(100, 1000));
    view.show();
    view.decelerateWithVelocity(QPointF(0, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.endDecelerating == 1; }, 5000));
    EXPECT_GT(view.contentOffset().y(), 0);
    EXPECT_LE(view.contentOffset().y(), 900);
    view.setDelegate(nullptr);
}

TEST(ScrollView, CodeMayPlaceOffsetOutsideUserRange)
{
    ZoomingScrollView view;
    view.resize(100, 100);
    view.setContentSize(QSizeF(100, 200));
    view.setContentOffset(QPointF(0, -40)); // as pull-to-refresh style insets need
    EXPECT_EQ(view.contentOffset(), QPointF(0, -40));
    EXPECT_EQ(view.visibleContentRect(), QRectF(0, -40, 100, 100));
}

} // namespace
