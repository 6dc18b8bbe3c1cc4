// SPDX-License-Identifier: AGPL-3.0-or-later
// Zooming scroll view: zoom limits and anchoring, offsets kept inside the content by user
// scrolling, centring of small content, wheel modifiers, paging, deceleration and nesting;
// animated zoom to a rectangle, bouncing past edges and zoom limits, and scroll indicators,
// all driven through a stepped animation clock.
#include <platform/ui/ZoomingScrollView.h>

#include <QApplication>
#include <QDir>
#include <QNativeGestureEvent>
#include <QPointingDevice>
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

TEST(ScrollView, ContentInsetIsAScrollingMargin)
{
    Zooming z;
    z.view.setZoomScale(0.5); // 100x50 inside 200x100
    z.view.setContentInset(QMarginsF(50, 0, 50, 0));
    EXPECT_EQ(z.picture->pos(), QPoint(50, 0));
    EXPECT_EQ(z.view.maximumContentOffset(), QPointF(0, 0));
    EXPECT_EQ(z.view.visibleContentRect(), QRectF(-50, 0, 200, 100));
    // Zoomed in, the margins scroll: the far one is reached, the content stays put when they go.
    z.view.setZoomScale(2); // 400x200
    z.view.setContentOffset(QPointF(120, 10));
    EXPECT_EQ(z.picture->pos(), QPoint(-70, -10));
    EXPECT_EQ(z.view.maximumContentOffset(), QPointF(300, 100));
    z.view.setContentInset(QMarginsF());
    EXPECT_EQ(z.view.contentOffset(), QPointF(70, 10));
    EXPECT_EQ(z.picture->pos(), QPoint(-70, -10));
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

// Pages side by side, 100 wide, with a page view inside each that does not move: the wheel
// turns whole pages, whichever way it rolls.
TEST(ScrollView, WheelTurnsWholePagesOfAPagingView)
{
    ZoomingScrollView outer;
    outer.resize(100, 100);
    outer.setContentSize(QSizeF(500, 100));
    outer.setPagingEnabled(true);
    auto *page = new ZoomingScrollView(&outer);
    page->resize(100, 100);
    page->setContentSize(QSizeF(100, 100));
    outer.show();
    const auto settled = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !outer.isDecelerating(); }));
        return outer.contentOffset();
    };
    struct Step
    {
        const char *what;
        QPoint angle;
        Qt::KeyboardModifiers mods;
        double expectedX;
    } steps[] = {
        {"down: next page", {0, -120}, {}, 100},
        {"up: back", {0, 120}, {}, 0},
        {"up at the first page stays", {0, 120}, {}, 0},
        {"sideways wheel", {-120, 0}, {}, 100},
        {"Shift+wheel", {0, -120}, Qt::ShiftModifier, 200},
        {"half a notch waits", {0, -60}, {}, 200},
        {"the other half turns", {0, -60}, {}, 300},
    };
    for (const Step &st : steps) {
        sendWheel(page, st.angle, st.mods);
        EXPECT_EQ(settled(), QPointF(st.expectedX, 0)) << st.what;
    }
    // Notches during the glide go on from the page it heads for; the last page is the end.
    for (int i = 0; i < 3; ++i)
        sendWheel(page, QPoint(0, -120), {});
    EXPECT_EQ(settled(), QPointF(400, 0));
    // A touchpad's pixels move freely, then settle on the nearest page.
    outer.setContentOffset(QPointF(100, 0));
    QWheelEvent e(QPointF(10, 10), page->mapToGlobal(QPointF(10, 10)), QPoint(-70, 0),
                  QPoint(-70, 0), Qt::NoButton, {}, Qt::ScrollUpdate, false);
    QApplication::sendEvent(page, &e);
    EXPECT_EQ(outer.contentOffset(), QPointF(170, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return outer.contentOffset() == QPointF(200, 0); }));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.endDecelerating == 1; }, 20000));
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


// ---- Animation clock, zoom to a rectangle, bouncing, indicators ----

// Replaces the animation clock for one test; `now` is in milliseconds.
struct SteppedClock
{
    qint64 now = 1000;
    SteppedClock()
    {
        ZoomingScrollView::setAnimationClock([this] { return now; });
    }
    ~SteppedClock() { ZoomingScrollView::setAnimationClock({}); }
    void at(ZoomingScrollView &view, qint64 ms)
    {
        now = ms;
        view.stepAnimations();
    }
};

struct RectCase
{
    const char *name;
    double startZoom;
    QRectF rect;
    double zoom;
    QPointF offset;
};
class ZoomToRect : public testing::TestWithParam<RectCase>
{
};

TEST_P(ZoomToRect, AnimationEndsExactlyWhereTheInstantZoomLands)
{
    const RectCase &c = GetParam();
    SteppedClock clock;
    Zooming animated;
    Zooming instant;
    for (Zooming *z : {&animated, &instant}) {
        z->view.setZoomScale(c.startZoom);
        z->view.setContentOffset({});
    }
    instant.view.zoomToRect(c.rect, false);
    EXPECT_DOUBLE_EQ(instant.view.zoomScale(), c.zoom);
    EXPECT_EQ(instant.view.contentOffset(), c.offset);

    animated.view.show();
    const int endsBefore = animated.rec.endZoom;
    clock.at(animated.view, 1000);
    animated.view.zoomToRect(c.rect, true);
    EXPECT_TRUE(animated.view.isZoomAnimating());
    EXPECT_DOUBLE_EQ(animated.view.zoomScale(), c.startZoom); // nothing jumps at the start
    clock.at(animated.view, 1100);
    const double mid = animated.view.zoomScale();
    EXPECT_GT(mid, std::min(c.startZoom, c.zoom));
    EXPECT_LT(mid, std::max(c.startZoom, c.zoom));
    EXPECT_EQ(animated.rec.endZoom, endsBefore);
    clock.at(animated.view, 1400);
    EXPECT_FALSE(animated.view.isZoomAnimating());
    EXPECT_DOUBLE_EQ(animated.view.zoomScale(), c.zoom);
    EXPECT_EQ(animated.view.contentOffset(), c.offset);
    EXPECT_EQ(animated.picture->size(), (QSizeF(200, 100) * c.zoom).toSize());
    EXPECT_EQ(animated.rec.endZoom, endsBefore + 1);
}

// A 200x100 viewport over a 200x100 picture zooming between 0.5 and 4.
INSTANTIATE_TEST_SUITE_P(
    ScrollView, ZoomToRect,
    testing::Values(RectCase{"inside", 1, QRectF(50, 25, 50, 25), 4, QPointF(200, 100)},
                    RectCase{"atTheOrigin", 1, QRectF(0, 0, 100, 50), 2, QPointF(0, 0)},
                    RectCase{"beyondMaximumZoom", 1, QRectF(150, 75, 10, 10), 4,
                             QPointF(520, 270)},
                    RectCase{"clampedAtTheFarEdge", 1, QRectF(180, 90, 20, 10), 4,
                             QPointF(600, 300)},
                    RectCase{"zoomingOut", 4, QRectF(0, 0, 400, 200), 0.5, QPointF(0, 0)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScrollView, NewerZoomOrScrollReplacesARunningZoomAnimation)
{
    SteppedClock clock;
    Zooming z;
    z.view.show();
    z.view.zoomToRect(QRectF(0, 0, 50, 25), true);
    clock.at(z.view, 1080);
    z.view.zoomToRect(QRectF(100, 50, 100, 50), true); // takes over from where it is
    clock.at(z.view, 2000);
    EXPECT_DOUBLE_EQ(z.view.zoomScale(), 2);
    EXPECT_EQ(z.view.contentOffset(), QPointF(200, 100));
    EXPECT_EQ(z.rec.endZoom, 1); // the replaced animation never reports an end

    z.view.zoomToRect(QRectF(0, 0, 50, 25), true);
    clock.at(z.view, 2080);
    z.view.setContentOffset(QPointF(10, 10)); // code scrolling stops the animation
    const double stopped = z.view.zoomScale();
    clock.at(z.view, 3000);
    EXPECT_FALSE(z.view.isZoomAnimating());
    EXPECT_DOUBLE_EQ(z.view.zoomScale(), stopped);
    EXPECT_EQ(z.view.contentOffset(), QPointF(10, 10));
}

struct BounceCase
{
    const char *name;
    bool bounces;
    bool alwaysHorizontal;
    QPointF wanted;
    // Expected per axis: -1 pulled back past the low edge, 0 as wanted, 1 pulled back past the
    // high edge, 2 clamped onto the range.
    int x, y;
};
class Bounce : public testing::TestWithParam<BounceCase>
{
};

TEST_P(Bounce, PastAnEdgeTheDragGivesWayLessThanAskedAndLessThanAViewport)
{
    const BounceCase &c = GetParam();
    ZoomingScrollView view;
    view.resize(100, 100);
    view.setContentSize(QSizeF(100, 300)); // scrolls vertically from 0 to 200
    view.setBounces(c.bounces);
    view.setAlwaysBounceHorizontal(c.alwaysHorizontal);
    const QPointF shown = view.rubberBandedOffset(c.wanted);
    auto check = [](int mode, double want, double got, double lo, double hi, const char *axis) {
        switch (mode) {
        case 0:
            EXPECT_DOUBLE_EQ(got, want) << axis;
            break;
        case 2:
            EXPECT_DOUBLE_EQ(got, std::clamp(want, lo, hi)) << axis;
            break;
        case -1:
            EXPECT_LT(got, lo) << axis;
            EXPECT_GT(got, want) << axis;
            EXPECT_GT(got, lo - 100) << axis;
            break;
        case 1:
            EXPECT_GT(got, hi) << axis;
            EXPECT_LT(got, want) << axis;
            EXPECT_LT(got, hi + 100) << axis;
            break;
        }
    };
    check(c.x, c.wanted.x(), shown.x(), 0, 0, "x");
    check(c.y, c.wanted.y(), shown.y(), 0, 200, "y");
}

INSTANTIATE_TEST_SUITE_P(
    ScrollView, Bounce,
    testing::Values(BounceCase{"insideTheRange", true, false, QPointF(0, 120), 0, 0},
                    BounceCase{"pastTheTop", true, false, QPointF(0, -50), 0, -1},
                    BounceCase{"pastTheBottom", true, false, QPointF(0, 250), 0, 1},
                    BounceCase{"farPastTheTop", true, false, QPointF(0, -10000), 0, -1},
                    BounceCase{"bouncingOff", false, false, QPointF(0, -50), 0, 2},
                    BounceCase{"sidewaysWhenContentFits", true, false, QPointF(-30, 0), 2, 0},
                    BounceCase{"sidewaysAlwaysBouncing", true, true, QPointF(-30, 0), -1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScrollView, DragPastTheTopSpringsBackOnRelease)
{
    for (const bool bounces : {true, false}) {
        SCOPED_TRACE(bounces ? "bouncing" : "hard edges");
        SteppedClock clock;
        ZoomingScrollView view;
        ScrollRecorder rec;
        view.setDelegate(&rec);
        view.resize(100, 100);
        view.setContentSize(QSizeF(100, 300));
        view.setBounces(bounces);
        view.show();
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 10));
        QTest::mouseMove(&view, QPoint(50, 20));
        QTest::mouseMove(&view, QPoint(50, 50)); // 40 points down at the top
        const double y = view.contentOffset().y();
        if (bounces) {
            EXPECT_LT(y, 0);
            EXPECT_GT(y, -40);
        } else {
            EXPECT_EQ(y, 0);
        }
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(50, 50), 200);
        EXPECT_EQ(view.isDecelerating(), bounces);
        clock.at(view, 2000);
        EXPECT_EQ(view.contentOffset(), QPointF(0, 0));
        EXPECT_FALSE(view.isDecelerating());
        EXPECT_EQ(rec.endDecelerating, bounces ? 1 : 0);
        view.setDelegate(nullptr);
    }
}

QNativeGestureEvent pinch(Qt::NativeGestureType type, double value)
{
    const QPointF at(100, 50);
    return QNativeGestureEvent(type, QPointingDevice::primaryPointingDevice(), 2, at, at, at,
                               value, QPointF());
}

TEST(ScrollView, PinchPastTheLimitOvershootsThenSettlesOnIt)
{
    SteppedClock clock;
    Zooming z;
    z.view.setBouncesZoom(true);
    z.view.show();
    for (auto [type, value] : {std::pair{Qt::BeginNativeGesture, 0.0},
                               std::pair{Qt::ZoomNativeGesture, 3.0},
                               std::pair{Qt::ZoomNativeGesture, 1.0}}) {
        QNativeGestureEvent e = pinch(type, value);
        QApplication::sendEvent(&z.view, &e);
    }
    EXPECT_GT(z.view.zoomScale(), 4); // asked for 8
    EXPECT_LT(z.view.zoomScale(), 8);
    QNativeGestureEvent end = pinch(Qt::EndNativeGesture, 0);
    QApplication::sendEvent(&z.view, &end);
    EXPECT_TRUE(z.view.isZoomBouncing());
    EXPECT_EQ(z.rec.endZoom, 0); // the zoom ends when it has settled
    clock.at(z.view, 2000);
    EXPECT_FALSE(z.view.isZoomBouncing());
    EXPECT_DOUBLE_EQ(z.view.zoomScale(), 4);
    EXPECT_EQ(z.rec.endZoom, 1);
    const QPointF max = z.view.maximumContentOffset();
    EXPECT_GE(z.view.contentOffset().x(), 0);
    EXPECT_LE(z.view.contentOffset().x(), max.x());

    // Without zoom bouncing the pinch stops at the limit.
    z.view.setBouncesZoom(false);
    for (auto [type, value] : {std::pair{Qt::BeginNativeGesture, 0.0},
                               std::pair{Qt::ZoomNativeGesture, -0.9}}) {
        QNativeGestureEvent e = pinch(type, value);
        QApplication::sendEvent(&z.view, &e);
    }
    EXPECT_DOUBLE_EQ(z.view.zoomScale(), 0.5);
}

// A 200x100 viewport over a white 200x1000 page: only the vertical indicator applies.
struct Indicated
{
    ZoomingScrollView view;
    QWidget *page = new QWidget(&view);
    Indicated()
    {
        view.resize(200, 100);
        view.setContentSize(QSizeF(200, 1000));
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, Qt::white);
        page->setPalette(pal);
        page->resize(200, 1000);
        view.setShowsVerticalScrollIndicator(true);
        view.setShowsHorizontalScrollIndicator(true);
        view.show();
    }
    // Whether any pixel of the viewport's right strip is dark (the bar).
    bool barPainted()
    {
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        const QString dir = qEnvironmentVariable("CORVANELLE_SHOTS");
        if (!dir.isEmpty())
            image.save(QDir(dir).filePath(
                QStringLiteral("indicators-%1.png").arg(view.scrollIndicatorOpacity())));
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() - 10; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() < 200)
                    return true;
        return false;
    }
};

TEST(ScrollView, IndicatorsAppearWhileMovingAndFadeAfter)
{
    SteppedClock clock;
    Indicated v;
    EXPECT_EQ(v.view.scrollIndicatorOpacity(), 0);
    EXPECT_FALSE(v.barPainted());
    sendWheel(&v.view, QPoint(0, -120), Qt::NoModifier);
    EXPECT_EQ(v.view.scrollIndicatorOpacity(), 1);
    EXPECT_FALSE(v.view.verticalScrollIndicatorRect().isEmpty());
    EXPECT_TRUE(v.view.horizontalScrollIndicatorRect().isEmpty()); // the width fits
    EXPECT_TRUE(v.barPainted());
    const std::pair<qint64, double> fade[] = {{1400, 1}, {1650, 0.5}, {1900, 0}, {5000, 0}};
    for (auto [ms, opacity] : fade) {
        clock.at(v.view, ms);
        EXPECT_DOUBLE_EQ(v.view.scrollIndicatorOpacity(), opacity) << ms;
    }
    EXPECT_FALSE(v.barPainted());

    // A drag holds them for as long as it lasts; the fade starts at the release.
    QTest::mousePress(&v.view, Qt::LeftButton, {}, QPoint(50, 80));
    QTest::mouseMove(&v.view, QPoint(50, 70));
    QTest::mouseMove(&v.view, QPoint(50, 40));
    clock.at(v.view, 9000);
    EXPECT_EQ(v.view.scrollIndicatorOpacity(), 1);
    QTest::mouseRelease(&v.view, Qt::LeftButton, {}, QPoint(50, 40), 300);
    v.view.stopScrolling();
    clock.at(v.view, 9400);
    EXPECT_EQ(v.view.scrollIndicatorOpacity(), 1);
    clock.at(v.view, 9900);
    EXPECT_EQ(v.view.scrollIndicatorOpacity(), 0);

    // Code scrolling does not show them; a flash does.
    v.view.setContentOffset(QPointF(0, 300));
    EXPECT_EQ(v.view.scrollIndicatorOpacity(), 0);
    v.view.flashScrollIndicators();
    EXPECT_EQ(v.view.scrollIndicatorOpacity(), 1);
}

TEST(ScrollView, IndicatorFollowsTheOffsetAndShortensPastAnEdge)
{
    Indicated v;
    // Track: 100 − 2 × 2 inset = 96 high; the bar is 96 × 100/1000, at least 24.
    const std::tuple<double, double, double> cases[] = {
        {0, 2, 24}, {900, 74, 24}, {450, 38, 24}, {-10, 2, 14}, {910, 84, 14}, {-500, 2, 5}};
    for (auto [offset, top, length] : cases) {
        v.view.setContentOffset(QPointF(0, offset));
        const QRectF r = v.view.verticalScrollIndicatorRect();
        EXPECT_DOUBLE_EQ(r.top(), top) << offset;
        EXPECT_DOUBLE_EQ(r.height(), length) << offset;
        EXPECT_DOUBLE_EQ(r.right(), 198) << offset;
    }
    // Both axes scrolling: each bar stops short of the other's corner.
    v.view.setContentSize(QSizeF(800, 1000));
    v.view.setContentOffset(QPointF(600, 900));
    EXPECT_DOUBLE_EQ(v.view.verticalScrollIndicatorRect().bottom(), 100 - 2 - 5 - 2);
    EXPECT_DOUBLE_EQ(v.view.horizontalScrollIndicatorRect().right(), 200 - 2 - 5 - 2);
    v.view.setShowsVerticalScrollIndicator(false);
    EXPECT_TRUE(v.view.verticalScrollIndicatorRect().isEmpty());
}

TEST(ScrollView, ChildPlacedByCodeKeepsItsPlaceAndScrollsWithTheContent)
{
    ZoomingScrollView view;
    view.resize(100, 100);
    view.setContentSize(QSizeF(1000, 100));
    view.setContentOffset(QPointF(600, 0)); // a later page of a paged layout
    view.show();
    // Made and placed after the view moved (a badge over the page), then moved again.
    auto *badge = new QWidget(&view);
    badge->setGeometry(-22, 0, 22, 22);
    badge->show();
    badge->move(30, 40);
    QApplication::processEvents(); // the view lays out its new child
    EXPECT_EQ(badge->pos(), QPoint(30, 40));
    view.setContentOffset(QPointF(610, 0));
    EXPECT_EQ(badge->pos(), QPoint(20, 40));
    // A child placed by its content position still follows that.
    auto *page = new QWidget(&view);
    ZoomingScrollView::setContentPosition(page, QPointF(700, 0));
    QApplication::processEvents();
    EXPECT_EQ(page->pos(), QPoint(90, 0));
}

} // namespace
