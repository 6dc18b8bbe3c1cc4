// SPDX-License-Identifier: AGPL-3.0-or-later
// The line drawer and the pen canvas, fed with synthetic sample streams (never real time):
// width rules, snapping, straight-line lists, predicted samples, smoothing, the tail and
// committed split, clamping, draw actions, layer composition, undo, redo and timed replay.
#include "ink/LineDrawer.h"
#include "ink/PaintGLView.h"
#include "ink/VectorRenderer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using ink::LineDrawer;
using ink::LinePoint;

namespace {

// The layers in the drawing tests have this same size, so at scale 1 a touch position is also the
// pixel to look at.
const QRectF kBounds(0, 0, 200, 100);

// A stroke from `from` to `to` in `n` moves, `dt` seconds apart, starting at time t0.
void stroke(LineDrawer &d, QPointF from, QPointF to, int n = 10, double dt = 0.01,
            double force = 0, double t0 = 1)
{
    // The loop sends just the inner samples, as touch-down and release carry the two ends. With n
    // = 5 that makes four moves, and the release comes at t0 + 5 * dt.
    d.ccTouchesBegan(from, t0, force, kBounds);
    for (int i = 1; i < n; ++i)
        d.ccTouchesMoved(from + (to - from) * (double(i) / n), t0 + i * dt, force, kBounds);
    d.ccTouchesEnded(to, t0 + n * dt, force, kBounds);
}

// Draws every frame the canvas would draw until the stroke is committed.
void flush(LineDrawer &d, QPainter *p = nullptr)
{
    // One pass can leave the end of a stroke uncommitted, so a test that reads the layers has to
    // run several. A null painter is enough for this: the layers are still updated, just nothing
    // is shown.
    for (int i = 0; i < 4; ++i)
        d.draw(p);
}

// Paints over white so that alpha can be read from a colour channel: pure blue at alpha 0.5 leaves
// red at about 128. The size comes from the layer in device pixels, and the ratio lets the drawer
// paint in canvas coordinates. This runs a real draw pass, so it also advances the drawer.
QImage composed(LineDrawer &d)
{
    QImage out(d.mainLayer().size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(d.scale());
    out.fill(Qt::white);
    QPainter p(&out);
    d.draw(&p);
    return out;
}

} // namespace

TEST(LineDrawer, WidthRulesInOrder)
{
    struct Case
    {
        const char *name;
        qint64 eraser;
        bool invar;
        qint64 straight;
        bool ball;
        double force;
        double expected;
    };
    // lineWidth 6, eraserWidth 30.
    const Case cases[] = {
        {"eraser first", 1, true, 1, true, 0.5, 30},
        {"fixed width", 0, true, 1, true, 0.5, 6},
        {"straight line", 0, false, 1, false, 0, 3},
        {"ball pen", 0, false, 0, true, 0.5, 3},
        {"pressure", 0, false, 0, false, 0.6, 0.5 * (6.0 / 5 + 0.6 * 6.0 / 3)},
        {"speed at touch-down", 0, false, 0, false, 0, 6},
    };
    for (const Case &c : cases) {
        LineDrawer d;
        d.setRenders(false);
        d.setLineWidth(6);
        d.setEraserWidth(30);
        d.setEraserMode(c.eraser);
        d.setInvarWidth(c.invar);
        d.setStraightLineMode(c.straight);
        d.setBallPen(c.ball);
        d.ccTouchesBegan({10, 10}, 1, c.force, kBounds);
        // The width is read from the action being recorded, so no layer is needed and rendering
        // can stay off.
        EXPECT_NEAR(d.currentDrawAction().value("startPoint").toMap().value("penSize").toDouble(),
                    c.expected, 1e-5)
            << c.name;
    }
    // The speed rule clamps into [1, 40] at touch-down.
    LineDrawer wide;
    wide.setLineWidth(80);
    wide.setRenders(false);
    wide.ccTouchesBegan({10, 10}, 1, 0, kBounds);
    EXPECT_DOUBLE_EQ(wide.currentDrawAction().value("startPoint").toMap().value("penSize").toDouble(), 40);
}

// Runs a second filter beside the drawer and works out each expected width from it, so the test
// pins the order of filtering, scaling and clamping and not just a trend.
TEST(LineDrawer, SpeedWidthFollowsTheFilteredSpeed)
{
    LineDrawer d;
    d.setRenders(false);
    d.setLineWidth(10);
    d.ccTouchesBegan({0, 50}, 2, 0, kBounds);
    LowpassFilter filter(100);
    // The drawer's filter starts from zero speed at touch-down, with time counted from there.
    // Without this first entry the two filters would differ from the first move on.
    filter.addAcceleration({0, 0}, 0);
    QPointF last(0, 50);
    double lastT = 2;
    // Each pair is an x position and the time since the sample before. The third has no time step,
    // which must count as speed 0 and not divide by zero.
    const double steps[][2] = {{20, 0.01}, {60, 0.01}, {90, 0.0}, {150, 0.02}};
    for (const auto &s : steps) {
        const double t = lastT + s[1];
        d.ccTouchesMoved({s[0], 50}, t, 0, kBounds);
        const double speed = t > lastT ? (s[0] - last.x()) / (t - lastT) : 0; // equal times: 0
        filter.addAcceleration({speed, 0}, t - 2);
        const double v = filter.x() * 0.25;
        // The arc tangent turns speed into a share of the line width: v = 0 keeps all 10, v near
        // 335 makes the power about 600 and leaves about half, 5, and very high speeds approach
        // zero until the clamp holds them at 1.
        const double expected = std::clamp(
            10 * (1.5707963268 - std::atan(std::pow(v, 1.1) / 600)) / 1.5707963268, 1.0, 40.0);
        const QVariantList moved = d.currentDrawAction().value("movedPoints").toList();
        EXPECT_NEAR(moved.last().toMap().value("penSize").toDouble(), expected, 1e-4);
        last = {s[0], 50};
        lastT = t;
    }
    // A faster pen draws thinner.
    const QVariantList moved = d.currentDrawAction().value("movedPoints").toList();
    EXPECT_LT(moved.last().toMap().value("penSize").toDouble(), 10);
}

// The force at touch-down settles the mode for the whole stroke. If a later sample without force
// fell back to the speed rule, the width would jump in mid-stroke.
TEST(LineDrawer, PressureModeHoldsToTheEnd)
{
    LineDrawer d;
    d.setRenders(false);
    d.setLineWidth(9);
    d.ccTouchesBegan({10, 10}, 1, 0.8, kBounds);
    d.ccTouchesMoved({20, 10}, 1.01, 0, kBounds); // later samples without force
    EXPECT_TRUE(d.pressureMode());
    const double w = d.currentDrawAction().value("movedPoints").toList().last().toMap().value("penSize").toDouble();
    // A sample without force is weighed as 0.025, which gives 0.5 * (1.8 + 0.075) = 0.9375.
    EXPECT_NEAR(w, 0.5 * (9.0 / 5 + 0.025 * 9.0 / 3), 1e-5);
}

TEST(LineDrawer, StraightLineSnappingAndLists)
{
    struct Case
    {
        QPointF to;
        QPointF expected; // canvas coordinates after snapping
    };
    // This is just under the square root of 24, so the offset (1, justOff) is a hair shorter than
    // 5 and its across part just over a fifth of that length. It tests the near side of the limit
    // without resting on an exact equality.
    const double justOff = 4.898979; // 1 across per 5 along: a hair over 20 %, never snapped
    const Case cases[] = {
        {{51, 80}, {50, 80}},                     // 1/30 off vertical: vertical
        {{80, 51}, {80, 50}},                     // horizontal
        {{51, 50 + justOff}, {51, 50 + justOff}}, // not below 20 %: kept
        {{70, 70}, {70, 70}},                     // diagonal
    };
    for (const Case &c : cases) {
        LineDrawer d;
        d.setRenders(false);
        d.setLineWidth(4);
        d.setStraightLineMode(1);
        d.ccTouchesBegan({50, 50}, 1, 0, kBounds);
        d.ccTouchesMoved({60, 60}, 1.01, 0, kBounds);
        d.ccTouchesMoved(c.to, 1.02, 0, kBounds);
        // A straight line keeps its start and one moving end. The second move must replace the
        // first, here (60, 60), both in the point list and in movedPoints.
        EXPECT_LE(d.points().size(), 2);
        const QVariantList moved = d.currentDrawAction().value("movedPoints").toList();
        ASSERT_EQ(moved.size(), 1);
        const QPointF got = moved.first().toMap().value("touchPoint").toPointF();
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-4) << c.to.x() << "," << c.to.y();
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-4) << c.to.x() << "," << c.to.y();
        d.ccTouchesEnded(c.to, 1.03, 0, kBounds);
        const QVariantMap action = d.drawActionList().last().toMap();
        ASSERT_EQ(action.value("movedPoints").toList().size(), 1);
        // The release sends the raw position again, yet the recorded move and the end must agree,
        // or a replay would shift the line at its last sample.
        EXPECT_EQ(action.value("movedPoints").toList().first().toMap().value("touchPoint"),
                  action.value("endPoint").toMap().value("touchPoint"));
        EXPECT_EQ(action.value("straightMode").toLongLong(), 1);
    }
}

// Feeds two drawers the same real samples and gives predictions to one of them. If predictions
// leave no trace, both filters hold the same value after the next real sample.
TEST(LineDrawer, PredictedSamplesNeverCommittedAndFilterRestored)
{
    LineDrawer d;
    LineDrawer reference;
    for (LineDrawer *x : {&d, &reference}) {
        x->setRenders(false);
        x->setLineWidth(8);
        x->ccTouchesBegan({10, 50}, 1, 0, kBounds);
        for (int i = 1; i <= 4; ++i)
            x->ccTouchesMoved({10.0 + 10 * i, 50}, 1 + 0.01 * i, 0, kBounds);
    }
    const double before = d.filterX();
    // The trailing arguments are an empty estimation index, a pen size of 0 and the predicted
    // flag. The times lie ahead of the last real sample at 1.04.
    d.ccTouchesMoved({70, 50}, 1.05, 0, kBounds, {}, 0, true);
    d.ccTouchesMoved({90, 50}, 1.06, 0, kBounds, {}, 0, true);
    EXPECT_NE(d.filterX(), before);
    EXPECT_EQ(d.currentDrawAction().value("predictedPoints").toList().size(), 2);
    // A draw pass keeps the trailing predicted points in the list.
    const auto split = d.calculateSmoothLinePoints();
    ASSERT_EQ(split.size(), 2);
    ASSERT_GE(d.points().size(), 2);
    EXPECT_TRUE(d.points().last().predict);
    EXPECT_TRUE(d.points()[d.points().size() - 2].predict);
    // The reference goes through the same pass so that both drawers have handed over their
    // committed points before the next sample arrives.
    reference.calculateSmoothLinePoints();
    // The next real sample drops them and puts the filter back.
    d.ccTouchesMoved({60, 50}, 1.05, 0, kBounds);
    reference.ccTouchesMoved({60, 50}, 1.05, 0, kBounds);
    EXPECT_DOUBLE_EQ(d.filterX(), reference.filterX());
    EXPECT_TRUE(d.currentDrawAction().value("predictedPoints").toList().isEmpty());
    for (const LinePoint &p : d.points())
        EXPECT_FALSE(p.predict);
    // Here the stroke ends while a prediction is still pending, the other moment at which
    // predicted points have to be dropped before the action is stored.
    d.ccTouchesMoved({80, 50}, 1.06, 0, kBounds, {}, 0, true);
    d.ccTouchesEnded({70, 50}, 1.07, 0, kBounds);
    EXPECT_TRUE(d.drawActionList().last().toMap().value("predictedPoints").toList().isEmpty());
}

// Each width is a mean over seven raw widths weighted 1, 2, 4, 16, 4, 2, 1, which add up to 30.
// The sums use the raw values, not widths already smoothed, so adding a sample does not smooth the
// older ones twice.
TEST(LineDrawer, WidthSmoothingUsesTheCentreAtTheEnds)
{
    LineDrawer d;
    d.setRenders(false);
    d.setLineWidth(10);
    // Pen sizes given by the caller become the raw widths (size - 0.5).
    d.ccTouchesBegan({0, 50}, 1, 0, kBounds, 2.5); // two points, raw 2, 2
    d.ccTouchesMoved({10, 50}, 1.01, 0, kBounds, {}, 8.5); // raw 8
    d.ccTouchesMoved({20, 50}, 1.02, 0, kBounds, {}, 14.5); // raw 14
    const QVector<LinePoint> &pts = d.points();
    ASSERT_EQ(pts.size(), 4);
    const double raw[] = {2, 2, 8, 14};
    // A neighbour beyond either end of the list counts as the centre's own raw width. For i = 0
    // the three on the left are all 2, and the sum is 14 + 32 + 8 + 16 + 14 = 84, so the width is
    // 2.8.
    auto w = [&](int a, int k) { return k >= 0 && k < 4 ? raw[k] : raw[a]; };
    for (int i = 0; i < 4; ++i) {
        const double expected = (w(i, i - 3) + 2 * w(i, i - 2) + 4 * w(i, i - 1) + 16 * w(i, i) +
                                 4 * w(i, i + 1) + 2 * w(i, i + 2) + w(i, i + 3)) /
                                30;
        EXPECT_NEAR(pts[i].width, expected, 1e-9) << i;
    }
}

// A pass returns two lists: index 0 is the tail, which may still change with the next sample, and
// index 1 is the part that is now final.
TEST(LineDrawer, TailAndCommittedSplit)
{
    LineDrawer d;
    d.setRenders(false);
    d.setLineWidth(4);
    d.ccTouchesBegan({0, 50}, 1, 0, kBounds);
    for (int i = 1; i <= 4; ++i)
        d.ccTouchesMoved({20.0 * i, 50}, 1 + 0.01 * i, 0, kBounds);
    // Touch-down puts in two points and each of the four moves adds one. These six points make
    // five segments.
    ASSERT_EQ(d.points().size(), 6);
    auto split = d.calculateSmoothLinePoints();
    ASSERT_EQ(split.size(), 2);
    // keep 3: three segments committed, two in the tail; the boundary point stays.
    EXPECT_EQ(d.points().size(), 3);
    ASSERT_FALSE(split[1].isEmpty());
    ASSERT_FALSE(split[0].isEmpty());
    // Both parts hold the boundary point. Without it there would be a gap between the committed
    // ink and the tail drawn after it.
    EXPECT_EQ(split[1].last().pos, split[0].first().pos);
    // Finishing commits everything but the last point; the tail is then empty.
    d.ccTouchesEnded({100, 50}, 1.05, 0, kBounds);
    split = d.calculateSmoothLinePoints();
    EXPECT_TRUE(split[0].isEmpty());
    EXPECT_FALSE(split[1].isEmpty());
    EXPECT_EQ(d.points().size(), 1);
    // A list of one point gives nothing.
    EXPECT_TRUE(d.calculateSmoothLinePoints().isEmpty());
}

// The limit spans x 20 to 120 and y 20 to 70, and each coordinate is clamped on its own, edges
// included: (5, 90) becomes (20, 70) and (190, 5) becomes (120, 20). A null rectangle means no
// limit, not a limit of zero size.
TEST(LineDrawer, LimitBoundsClampSamples)
{
    for (const QRectF &limit : {QRectF(20, 20, 100, 50), QRectF()}) {
        LineDrawer d;
        d.setRenders(false);
        d.setLineWidth(3);
        d.setLimitBounds(limit);
        stroke(d, {5, 90}, {190, 5}, 4);
        const QVariantMap action = d.drawActionList().last().toMap();
        const QPointF s = action.value("startPoint").toMap().value("touchPoint").toPointF();
        const QPointF e = action.value("endPoint").toMap().value("touchPoint").toPointF();
        if (limit.isNull()) {
            EXPECT_EQ(s, QPointF(5, 90));
            EXPECT_EQ(e, QPointF(190, 5));
        } else {
            EXPECT_EQ(s, QPointF(20, 70));
            EXPECT_EQ(e, QPointF(120, 20));
        }
    }
}

TEST(LineDrawer, DrawActionsInCaptureForm)
{
    LineDrawer d;
    d.setRenders(false);
    d.setLineWidth(5);
    d.setEraserWidth(20);
    d.setBrushColor(QColor(255, 0, 0));
    // The adjustment is added to each recorded time, so the touch-down at 1 is stored as 101.
    d.setTimestampAdjust(100);
    stroke(d, {10, 10}, {90, 60}, 5);
    ASSERT_EQ(d.drawActionList().size(), 1);
    EXPECT_EQ(d.drawActionIndex(), 1);
    EXPECT_TRUE(d.currentDrawAction().isEmpty());
    const QVariantMap a = d.drawActionList().first().toMap();
    for (const char *key : {"startPoint", "movedPoints", "predictedPoints", "endPoint", "lineWidth",
                            "eraserWidth", "eraserMode", "invarWidth", "straightMode", "ballPen",
                            "brushColor"})
        EXPECT_TRUE(a.contains(key)) << key;
    // Optional values are left out of the map until they are set, so a reader has to test for the
    // key. The same holds below for the estimation index, which appears once a sample brings one.
    EXPECT_FALSE(a.contains("backColor"));
    EXPECT_EQ(a.value("movedPoints").toList().size(), 4);
    const QVariantMap start = a.value("startPoint").toMap();
    EXPECT_EQ(start.value("touchPoint").toPointF(), QPointF(10, 10));
    EXPECT_DOUBLE_EQ(start.value("timestamp").toDouble(), 101);
    EXPECT_EQ(start.value("bounds").toRectF(), kBounds);
    EXPECT_FALSE(a.value("movedPoints").toList().first().toMap().contains("estimationUpdateIndex"));

    // A stroke left open is committed at the next touch-down when it had moves, else replaced.
    d.setBackColor(Qt::white);
    d.ccTouchesBegan({10, 10}, 2, 0, kBounds);
    d.ccTouchesBegan({20, 10}, 3, 0, kBounds);
    EXPECT_EQ(d.drawActionList().size(), 1);
    d.ccTouchesMoved({30, 10}, 3.01, 0, kBounds, QVariant(7));
    d.ccTouchesBegan({40, 10}, 4, 0, kBounds);
    ASSERT_EQ(d.drawActionList().size(), 2);
    const QVariantMap open = d.drawActionList().last().toMap();
    // The stroke had no release, so its last move is copied in as the end point. Without one,
    // sanitizedActionList would drop the action on replay.
    EXPECT_EQ(open.value("endPoint"), open.value("movedPoints").toList().last());
    EXPECT_TRUE(open.contains("backColor"));
    EXPECT_EQ(open.value("movedPoints").toList().last().toMap().value("estimationUpdateIndex"), 7);
}

// Translucent ink is kept at full strength in its own layer and gets its alpha when the layers are
// composed. Blending each segment directly would apply the alpha twice where the stroke crosses
// itself, taking red from 128 down to about 64.
TEST(LineDrawer, TranslucentStrokeCrossingItselfStaysUniform)
{
    LineDrawer d;
    d.resize({200, 100});
    d.setLineWidth(10);
    d.setInvarWidth(true);
    d.setBrushColor(QColor::fromRgbF(0, 0, 1, 0.5));
    // A loop crossing itself at (100, 50) in canvas coordinates.
    d.ccTouchesBegan({60, 50}, 1, 0, kBounds);
    // The path runs right through (100, 50), turns back above it and comes down through the same
    // spot. The pixel at (75, 50) is covered by a single pass and serves as the comparison.
    const QPointF path[] = {{100, 50}, {140, 50}, {140, 20}, {120, 20}, {100, 40},
                            {100, 80}, {100, 90}};
    double t = 1;
    for (QPointF p : path)
        d.ccTouchesMoved(p, t += 0.01, 0, kBounds);
    d.ccTouchesEnded({100, 95}, t + 0.01, 0, kBounds);
    flush(d);
    EXPECT_TRUE(d.translucentInUse());
    const QImage img = composed(d);
    const QColor crossing = img.pixelColor(100, 50);
    const QColor single = img.pixelColor(75, 50);
    EXPECT_NEAR(crossing.blue(), single.blue(), 2);
    EXPECT_NEAR(crossing.red(), single.red(), 2);
    EXPECT_NEAR(single.red(), 128, 3); // half-blue over white
    // The picture given out holds the translucent strokes as shown (they are never lost).
    EXPECT_NEAR(qAlpha(d.uiImage().pixel(75, 50)), 128, 1);
    EXPECT_EQ(qAlpha(d.mainLayer().pixel(75, 50)), 0);

    // A new alpha recomposes every translucent stroke at once.
    d.setBrushColor(QColor::fromRgbF(0, 0, 1, 0.25));
    const QImage lighter = composed(d);
    // Alpha 0.25 over white leaves red at 0.75 * 255, about 191, at the crossing as well as beside
    // it.
    EXPECT_NEAR(lighter.pixelColor(75, 50).red(), 191, 3);
    EXPECT_NEAR(lighter.pixelColor(100, 50).red(), 191, 3);
    // An opaque pen afterwards leaves them at the alpha they were last drawn at.
    d.setBrushColor(Qt::black);
    // The expected value is 128 and not 191: the pen at 0.25 was set but drew no stroke, so the
    // strokes go back to the 0.5 they were made with.
    EXPECT_NEAR(composed(d).pixelColor(75, 50).red(), 128, 3);
    EXPECT_NEAR(qAlpha(d.uiImage().pixel(75, 50)), 128, 1);
}

TEST(LineDrawer, EraserClearsTheMainLayerOnly)
{
    LineDrawer d;
    d.resize({200, 100});
    d.setLineWidth(12);
    d.setInvarWidth(true);
    d.setBrushColor(Qt::black);
    stroke(d, {20, 30}, {180, 30});
    flush(d);
    d.setBrushColor(QColor::fromRgbF(1, 0, 0, 0.5));
    stroke(d, {20, 70}, {180, 70}, 10, 0.01, 0, 2);
    flush(d);
    ASSERT_EQ(qAlpha(d.mainLayer().pixel(100, 30)), 255);
    // The pen has alpha 0.5, yet the layer holds 255, because the alpha is applied later, on
    // composing.
    ASSERT_EQ(qAlpha(d.translucentLayer().pixel(100, 70)), 255);
    d.setEraserMode(1);
    d.setEraserWidth(40);
    d.setBrushColor(Qt::black);
    // The eraser runs down x = 100 with width 40 and so reaches from x = 80 to x = 120. The black
    // line must be gone at 100 and whole at 40, while the translucent line it also crosses stays
    // as it was.
    stroke(d, {100, 0}, {100, 99}, 10, 0.01, 0, 3);
    flush(d);
    EXPECT_EQ(qAlpha(d.mainLayer().pixel(100, 30)), 0);
    EXPECT_EQ(qAlpha(d.mainLayer().pixel(40, 30)), 255);
    EXPECT_EQ(qAlpha(d.translucentLayer().pixel(100, 70)), 255);
}

TEST(LineDrawer, PictureRoundTripAndImageLoading)
{
    LineDrawer d;
    d.setScale(2);
    d.resize({120, 80});
    d.setLineWidth(6);
    d.setBrushColor(QColor(10, 120, 30));
    stroke(d, {10, 10}, {110, 70});
    flush(d);
    const QImage picture = d.uiImage();
    // Pictures are measured in device pixels: a 120 by 80 canvas at scale 2 gives 240 by 160. A
    // picture has to be loaded at the same scale to come back unchanged.
    EXPECT_EQ(picture.size(), QSize(240, 160));
    LineDrawer other;
    other.setScale(2);
    other.resize({120, 80});
    other.setUiImage(picture);
    // A loaded picture is both what is shown and the base that undo goes back to, so the action
    // list has to start out empty.
    EXPECT_EQ(other.uiImage(), picture);
    EXPECT_EQ(other.baseImage(), picture);
    EXPECT_TRUE(other.drawActionList().isEmpty());

    // A larger image is cut at the right and bottom; a smaller one leaves the rest clear.
    QImage big(300, 300, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::red);
    other.setUiImage(big);
    // This is the last pixel of the 240 by 160 canvas, so the larger image has filled it right
    // into the corner.
    EXPECT_EQ(other.uiImage().pixelColor(239, 159), QColor(Qt::red));
    QImage small(10, 10, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::red);
    other.setUiImage(small);
    EXPECT_EQ(qAlpha(other.uiImage().pixel(5, 5)), 255);
    // This pixel was red from the image before, so being clear now shows that loading replaces the
    // old picture and does not paint over it.
    EXPECT_EQ(qAlpha(other.uiImage().pixel(30, 30)), 0);
}

TEST(LineDrawer, ResizeKeepsDrawingAndTinyChangesKeepLayers)
{
    LineDrawer d;
    d.resize({100, 100});
    d.setLineWidth(8);
    d.setBrushColor(Qt::black);
    stroke(d, {10, 50}, {90, 50});
    flush(d);
    const QImage before = d.uiImage();
    // A change this small must not rebuild the layers, since a rebuild would throw away the undo
    // history for nothing.
    d.resize({100.005, 100.005});
    EXPECT_EQ(d.uiImage(), before);
    d.resize({150, 120});
    EXPECT_EQ(d.uiImage().size(), QSize(150, 120));
    // The old picture keeps its place at the top left and is not stretched to the new size.
    EXPECT_EQ(d.uiImage().pixelColor(50, 50), before.pixelColor(50, 50));
    EXPECT_TRUE(d.drawActionList().isEmpty()); // the history starts again from this picture
}

// The pictures are compared pixel for pixel, so drawing the recorded actions again over the base
// has to give exactly what the live strokes gave.
TEST(LineDrawer, UndoAndRedo)
{
    LineDrawer d;
    d.resize({200, 100});
    QImage base(200, 100, QImage::Format_ARGB32_Premultiplied);
    base.fill(Qt::transparent);
    {
        QPainter p(&base);
        p.fillRect(0, 0, 10, 10, Qt::green);
    }
    d.setUiImage(base);
    // The reference is read back from the drawer, so the later comparisons are between two
    // pictures in the drawer's own form.
    const QImage baseShown = d.uiImage();
    d.setBrushColor(Qt::black);
    d.setLineWidth(6);
    stroke(d, {20, 50}, {180, 50}, 10, 0.01);
    flush(d);
    const QImage one = d.uiImage();
    // The second stroke uses another width and colour, so a rebuild that took the current pen in
    // place of each action's stored settings would fail here.
    d.setLineWidth(2);
    d.setBrushColor(Qt::blue);
    stroke(d, {100, 5}, {100, 95}, 10, 0.01, 0, 2);
    flush(d);
    const QImage two = d.uiImage();

    struct Step
    {
        const char *op;
        qint64 index;
        const QImage *picture;
        bool canUndo;
        bool canRedo;
    };
    // The index counts the actions now applied, from 0 for the bare base to 2. Undo at 0 and redo
    // at 2 must change nothing, and each end switches off just its own direction.
    const Step steps[] = {
        {"undo", 1, &one, true, true},   {"undo", 0, &baseShown, false, true},
        {"undo", 0, &baseShown, false, true}, // nothing left: no change
        {"redo", 1, &one, true, true},   {"redo", 2, &two, true, false},
        {"redo", 2, &two, true, false},
    };
    for (const Step &s : steps) {
        if (QByteArray(s.op) == "undo")
            d.undo();
        else
            d.redo();
        EXPECT_EQ(d.drawActionIndex(), s.index) << s.op;
        EXPECT_EQ(d.canUndo(), s.canUndo) << s.op << s.index;
        EXPECT_EQ(d.canRedo(), s.canRedo) << s.op << s.index;
        EXPECT_EQ(d.uiImage(), *s.picture) << s.op << s.index;
    }
    // The pen settings in force are kept through a rebuild.
    EXPECT_EQ(d.brushColor(), QColor(Qt::blue));
    EXPECT_EQ(d.lineWidth(), 2);
    // A new stroke after an undo drops the redo tail.
    d.undo();
    stroke(d, {20, 90}, {180, 90}, 10, 0.01, 0, 3);
    // The undo went back to one action and the new stroke took the place of the second. The size
    // is 2 again, but the blue line can no longer be redone.
    EXPECT_EQ(d.drawActionList().size(), 2);
    EXPECT_FALSE(d.canRedo());
}

// The caller moves the replay clock by passing elapsed seconds. Each step feeds the samples from
// the old time up to but not including the new one, so a sample on the border belongs to the next
// step and is not fed twice.
TEST(LineDrawer, ReplayWindowsAgainstTheClock)
{
    LineDrawer recorder;
    recorder.setRenders(false);
    recorder.setLineWidth(4);
    recorder.setBrushColor(Qt::black);
    stroke(recorder, {10, 50}, {190, 50}, 10, 0.1, 0, 0); // samples at 0.0 … 1.0
    stroke(recorder, {10, 80}, {190, 80}, 10, 0.1, 0, 2); // 2.0 … 3.0
    const QVariantList list = recorder.drawActionList();

    LineDrawer d;
    d.resize({200, 100});
    d.setLineWidth(1);
    // This mode, the width of 1 and the red brush all differ from the recording. The replay has to
    // use the recorded settings, and stopping it has to bring these back.
    d.setEraserMode(2); // a partial eraser before the replay
    d.setBrushColor(Qt::red);
    d.playDrawActionList(list, 0.5);
    EXPECT_TRUE(d.replaying());
    EXPECT_TRUE(d.inUndoOrReplay());
    // Everything before 0.5 is drawn at once; the sample at 0.5 waits for the next window.
    const int drawnBefore = int(d.points().size());
    EXPECT_GT(drawnBefore, 0);
    EXPECT_FALSE(d.runDrawActionListElapsed(0.0)); // empty window [0.5, 0.5)
    EXPECT_DOUBLE_EQ(d.lastTimeStamp(), 0.5);
    EXPECT_FALSE(d.runDrawActionListElapsed(2.0)); // [0.5, 2.5): first ends, second begins
    // A replay step feeds samples in and the drawing follows in the draw passes, so the layers are
    // flushed before their pixels are read.
    flush(d);
    EXPECT_GT(qAlpha(d.mainLayer().pixel(100, 50)), 0);
    // The last sample fed is the one at 2.4, where the second stroke has come to x = 82, so
    // nothing can be at 150 yet.
    EXPECT_EQ(qAlpha(d.mainLayer().pixel(150, 80)), 0); // second stroke not finished yet
    EXPECT_FALSE(d.runDrawActionListElapsed(1.0)); // [2.5, 3.5): second ends
    // The return value reports that no samples were left at the start of the step. It therefore
    // comes one step after the one that fed the last sample.
    EXPECT_TRUE(d.runDrawActionListElapsed(1.0));  // everything lies before 3.5: finished
    EXPECT_DOUBLE_EQ(d.lastTimeStamp(), 3.5);      // the clock did not move
    flush(d);
    EXPECT_GT(qAlpha(d.mainLayer().pixel(150, 80)), 0);
    // Hand-drawn strokes are shown but not recorded while replaying.
    const qsizetype n = d.drawActionList().size();
    stroke(d, {10, 10}, {50, 10});
    EXPECT_EQ(d.drawActionList().size(), n);
    d.stopPlayDrawActionList();
    // The replayed actions are not left behind as history, so nothing from the replay can be
    // undone by hand.
    EXPECT_FALSE(d.canUndo());
    EXPECT_FALSE(d.canRedo());
    EXPECT_EQ(d.eraserMode(), 2);
    EXPECT_EQ(d.lineWidth(), 1);
    EXPECT_EQ(d.brushColor(), QColor(Qt::red));
    EXPECT_FALSE(d.inUndoOrReplay());

    // An empty list finishes at its first step.
    d.playDrawActionList({}, 0);
    EXPECT_TRUE(d.runDrawActionListElapsed(0.05));
}

// Each bad action breaks one rule and the rest of it is valid, so a failure points to a single
// check. Bad entries are dropped one by one, while good ones keep their order and content.
TEST(LineDrawer, ReplayListsFromStorageAreCheckedFirst)
{
    LineDrawer recorder;
    recorder.setRenders(false);
    recorder.setLineWidth(4);
    recorder.setBrushColor(Qt::black);
    stroke(recorder, {10, 50}, {190, 50}, 4);
    const QVariantMap good = recorder.drawActionList().first().toMap();

    QVariantMap noEnd = good;
    noEnd.remove("endPoint");
    QVariantMap nanPoint = good;
    QVariantList moved = nanPoint.value("movedPoints").toList();
    QVariantMap e = moved.first().toMap();
    e.insert("touchPoint", QPointF(std::nan(""), 3));
    // Reading a value from a variant map gives a copy, so the changed sample has to be put back
    // into the list and the list back into the action, or the test would pass in a valid stroke.
    moved[0] = e;
    nanPoint.insert("movedPoints", moved);
    QVariantMap infWidth = good;
    infWidth.insert("lineWidth", std::numeric_limits<double>::infinity());
    QVariantMap noBounds = good;
    QVariantMap s = noBounds.value("startPoint").toMap();
    s.remove("bounds");
    noBounds.insert("startPoint", s);
    QVariantMap huge = good;
    QVariantList many;
    const QVariant sample = good.value("movedPoints").toList().first();
    // The loop includes its upper bound and so makes one sample more than the limit allows.
    for (int i = 0; i <= LineDrawer::MaxSamplesPerAction; ++i)
        many.append(sample);
    huge.insert("movedPoints", many);
    QVariantMap stringColour = good; // the placed form's colour string reads back
    stringColour.insert("brushColor", QStringLiteral("0 0 1 1"));

    const QVariantList cleaned = LineDrawer::sanitizedActionList(
        {good, noEnd, nanPoint, infWidth, noBounds, huge, QVariant(5), stringColour});
    // The plain number 5 is not even a map and must be skipped like the damaged actions, which
    // leaves two of the eight entries.
    ASSERT_EQ(cleaned.size(), 2);
    EXPECT_EQ(cleaned[0].toMap(), good);
    EXPECT_EQ(cleaned[1].toMap(), stringColour);
}

TEST(PaintGLView, TapsPredictionsAndDirtyFlags)
{
    PaintGLView canvas;
    canvas.resize(200, 100);
    canvas.show();
    canvas.setLineWidth(3);
    canvas.setBrushColor(Qt::black);

    // A tap leaves no stroke and no draw action.
    GesturePointer mouse;
    mouse.pos = {20, 20};
    mouse.pressure = 1.0; // the mouse presses with 1.0 but reports no force
    canvas.touchesBegan({mouse}, 1.0);
    canvas.touchesEnded({mouse}, 1.1);
    EXPECT_TRUE(canvas.drawActionList().isEmpty());

    // A finger and a stylus: the stylus draws and only it reports force.
    GesturePointer pen;
    pen.pos = {50, 50};
    pen.pressure = 0.7;
    pen.stylus = true;
    pen.touchType = 2;
    // The mouse comes first in the list and the pen must still be chosen, with its own 0.7 as the
    // force.
    canvas.touchesBegan({mouse, pen}, 2.0);
    EXPECT_TRUE(canvas.applePencilMode());
    EXPECT_DOUBLE_EQ(canvas.currentDrawAction().value("startPoint").toMap().value("force").toDouble(), 0.7);
    pen.pos = {60, 55};
    canvas.touchesMoved({pen}, 2.01);
    canvas.touchesEnded({pen}, 2.02);
    EXPECT_EQ(canvas.drawActionList().size(), 1);
    EXPECT_TRUE(canvas.dirty());

    // The eraser takes no predicted samples.
    canvas.setEraserMode(1);
    canvas.setEraserWidth(10);
    canvas.ccTouchesBeganTimestampForce({10, 10}, 3, 0);
    const QVariantMap real{{"pos", QPointF(20, 10)}, {"force", 0.0}, {"timestamp", 3.01}};
    const QVariantMap ahead{{"pos", QPointF(30, 10)}, {"force", 0.0}, {"timestamp", 3.02}};
    canvas.ccTouchesMovedPredictedPosArr({real}, {ahead});
    // The mode is looked at on each move, not just at touch-down: the same call records a
    // prediction below, once the eraser is off, within the same stroke.
    EXPECT_TRUE(canvas.currentDrawAction().value("predictedPoints").toList().isEmpty());
    canvas.setEraserMode(0);
    canvas.ccTouchesMovedPredictedPosArr({real}, {ahead});
    EXPECT_EQ(canvas.currentDrawAction().value("predictedPoints").toList().size(), 1);
    canvas.ccTouchesEnded({real});
    EXPECT_EQ(canvas.drawActionList().size(), 2);

    // Undoing to nothing clears the dirty flag; redoing sets it.
    canvas.undo();
    // One of the two strokes is still applied after the first undo, so the flag stays set until
    // the index reaches 0.
    EXPECT_TRUE(canvas.dirty());
    canvas.undo();
    EXPECT_FALSE(canvas.dirty());
    canvas.redo();
    EXPECT_TRUE(canvas.dirty());

    // The eraser keeps its scaled width until it is set again.
    canvas.setLineWidthScale(2);
    // The pen width follows the new scale at once, 3 * 2 = 6, while the eraser stays at 10 until
    // the next setEraserWidth(10) makes it 20.
    EXPECT_EQ(canvas.drawer().lineWidth(), 6);
    EXPECT_EQ(canvas.drawer().eraserWidth(), 10);
    canvas.setEraserWidth(10);
    EXPECT_EQ(canvas.drawer().eraserWidth(), 20);

    // A cancelled stroke leaves nothing and clears the flag.
    canvas.ccTouchesBeganTimestampForce({10, 10}, 4, 0);
    canvas.ccTouchesCancelled();
    EXPECT_FALSE(canvas.dirty());
    EXPECT_TRUE(canvas.currentDrawAction().isEmpty());
}

// With false as the second argument the canvas records strokes but keeps no picture and runs no
// draw loop. A caller therefore has to draw from the action list, as uiImage stays null.
TEST(PaintGLView, CapturesOnlyWhenAnotherViewDraws)
{
    PaintGLView canvas(nullptr, false);
    canvas.resize(100, 100);
    canvas.ccTouchesBeganTimestampForce({10, 10}, 1, 0);
    canvas.ccTouchesMoved({QVariantMap{{"pos", QPointF(40, 40)}, {"force", 0.0}, {"timestamp", 1.1}}});
    canvas.ccTouchesEnded({QVariantMap{{"pos", QPointF(50, 50)}, {"force", 0.0}, {"timestamp", 1.2}}});
    EXPECT_EQ(canvas.drawActionList().size(), 1);
    EXPECT_TRUE(canvas.uiImage().isNull());
    EXPECT_FALSE(canvas.loopRunning());
}

TEST(LineDrawer, GrayThemeOnAPageDrawsAtFullBrightness)
{
    for (const bool onBook : {true, false}) {
        LineDrawer d;
        d.resize({200, 100});
        d.setGrayTheme(true);
        d.setOnBook(onBook);
        d.setInvarWidth(true);
        d.setLineWidth(10);
        d.setBrushColor(QColor::fromRgbF(0.3f, 0, 0, 1));
        stroke(d, {20, 50}, {180, 50});
        flush(d);
        const QColor drawn = d.mainLayer().pixelColor(100, 50);
        // Off the page, red 0.3 stays as it is, 0.3 * 255 or about 77. On the page it is raised to
        // 255 while green stays 0, so the ink gets brighter and does not turn white.
        EXPECT_EQ(drawn.red(), onBook ? 255 : 77) << onBook;
        EXPECT_EQ(drawn.green(), 0);
    }
}
