// SPDX-License-Identifier: AGPL-3.0-or-later
// Stroke geometry: simplification, stroke points and outsets, plane functions, stroke tests and
// cutting, the filters, and what the shape renderer puts on pixels.
#include "ink/ShapeRenderer.h"
#include "ink/StrokeGeometry.h"
#include "ink/SwiftSimplify.h"
#include "ink/VectorRenderer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "StrokeEntries.h"

#include <cmath>

using ink::Point;

namespace {

// The call keeps the commas of a braced list inside parentheses. Bare braces in a test macro would
// be split into several arguments by the preprocessor.
QVector<QPointF> pts(std::initializer_list<QPointF> list)
{
    return QVector<QPointF>(list);
}

// A new QImage has undefined pixels, so the fill is needed before any test may count ink or
// compare two images.
QImage canvas(int w = 120, int h = 60)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}


} // namespace

TEST(Simplify, KeepsShapeWithinTolerance)
{
    struct Case
    {
        const char *name;
        QVector<QPointF> in;
        // Optional, because a missing tolerance and a tolerance of 0 mean different things: the
        // first acts as 1, the second drops only repeats and points exactly on the line.
        std::optional<float> tolerance;
        bool highQuality;
        QVector<QPointF> out;
    };
    // In the radial case (0.5, 3) is about 3.04 from the point before it, inside the tolerance of
    // 4, so it goes. In the high quality case it lies 3 away from the line, above 2, so it stays.
    // The case ending at 10.1 shows that the end point survives although it is only 0.1 from its
    // neighbour, while (10, 0) is dropped as lying on the line.
    const Case cases[] = {
        {"empty", {}, 1, false, {}},
        {"single", pts({{1, 1}}), 1, false, pts({{1, 1}})},
        {"pair", pts({{1, 1}, {1, 1}}), 5, false, pts({{1, 1}, {1, 1}})},
        {"collinear", pts({{0, 0}, {5, 5}, {10, 10}}), 0, false, pts({{0, 0}, {10, 10}})},
        {"tolerance 0 drops repeats and on-line points",
         pts({{0, 0}, {0, 0}, {5, 0}, {10, 0}, {10, 3}}), 0, false,
         pts({{0, 0}, {10, 0}, {10, 3}})},
        {"radial pass drops near points", pts({{0, 0}, {0.5, 3}, {10, 0}}), 4, false,
         pts({{0, 0}, {10, 0}})},
        {"high quality keeps a near point far from the line", pts({{0, 0}, {0.5, 3}, {10, 0}}), 2,
         true, pts({{0, 0}, {0.5, 3}, {10, 0}})},
        {"last point kept inside tolerance", pts({{0, 0}, {10, 0}, {10.1, 0}}), 1, false,
         pts({{0, 0}, {10.1, 0}})},
        {"no tolerance acts as 1", pts({{0, 0}, {5, 0.9}, {10, 0}}), std::nullopt, true,
         pts({{0, 0}, {10, 0}})},
        {"no tolerance acts as 1, above", pts({{0, 0}, {5, 1.1}, {10, 0}}), std::nullopt, true,
         pts({{0, 0}, {5, 1.1}, {10, 0}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SwiftSimplify::simplify(c.in, c.tolerance, c.highQuality), c.out);
    }
    // These distances are squared. A segment without length is measured as a point, 25 + 25 = 50,
    // and a point beyond the end is measured to that end, 10 * 10 + 3 * 3 = 109.
    EXPECT_EQ(SwiftSimplify::getSQSegDist({5, 5}, {0, 0}, {0, 0}), 50.0);
    EXPECT_EQ(SwiftSimplify::getSQSegDist({20, 3}, {0, 0}, {10, 0}), 109.0);
}

TEST(StrokePoints, ArithmeticAndOutsets)
{
    // The third value is the weight, and an outset moves a point by half of it. Weight 2 therefore
    // gives offsets of 1, on opposite sides for the forward and backward versions.
    const Point a(0, 0, 2);
    const Point b(10, 0, 2);
    EXPECT_EQ(ink::ForwardPerpendicularOutset::apply({a, b}),
              (QVector<Point>{Point(0, 1), Point(10, 1)}));
    EXPECT_EQ(ink::BackwardPerpendicularOutset::apply({a, b}),
              (QVector<Point>{Point(0, -1), Point(10, -1)}));
    // A single point has no neighbour to give a direction, so the result is empty.
    EXPECT_TRUE(ink::ForwardPerpendicularOutset::apply({a}).isEmpty());
    // Coincident points have no direction either, but the count is kept: the perpendicular is
    // zero, so the points stay in place instead of becoming NaN.
    EXPECT_EQ(ink::BackwardPerpendicularOutset::apply({a, a}), (QVector<Point>{Point(0, 0), Point(0, 0)}));
    EXPECT_EQ(Point(0, 0).perpendicular(), Point(0, 0));
    // (3, 4) has length 5; turned by a quarter it is (-4, 3), and divided by 5 it is (-0.8, 0.6).
    EXPECT_EQ(Point(3, 4).perpendicular(), Point(-0.8, 0.6));
    EXPECT_EQ(Point(3, 4, 7).unit(), Point(0.6, 0.8, 7));
    // The fourth value takes no part in equality, while the third does, as the next check shows.
    EXPECT_EQ(Point(1, 2, 3, 10), Point(1, 2, 3, 45));
    EXPECT_FALSE(Point(1, 2, 3) == Point(1, 2, 4));
    // Only the coordinates are added. The sum equals a point built without a weight, so neither
    // the 5 nor a total of 10 is carried over.
    EXPECT_EQ((Point(1, 2, 5) + Point(3, 4, 5)), Point(4, 6));
    EXPECT_EQ((Point(1, 2) * 2 - Point(1, 1)) / 2, Point(0.5, 1.5));
    EXPECT_EQ(Point(1, 2).description(), "<1.0, 2.0>");
    EXPECT_EQ(Point(0.1, -2.5).description(), "<0.1, -2.5>");
    // Neighbours arrive as pointers that are null at the two ends, and an empty result is left out
    // of the list. Only the middle point answers here, with 1 + 2 + 3 = 6.
    const QVector<double> middles = ink::slidingWindow<double>(
        {Point(1, 0), Point(2, 0), Point(3, 0)},
        [](const Point *prev, const Point &p, const Point *next) -> std::optional<double> {
            if (!prev || !next)
                return std::nullopt;
            return prev->x + p.x + next->x;
        });
    EXPECT_EQ(middles, QVector<double>{6});
}

TEST(PlaneGeometry, DistancesAndCrossings)
{
    EXPECT_DOUBLE_EQ(point_to_inf_line({0, 5}, {-1, 0}, {1, 0}), 5);
    struct Case
    {
        const char *name;
        double got;
        double want;
    };
    // Beyond an end the distance goes to the end point: (13, 4) is 3 and 4 away from (10, 0), so
    // 5. Vertical, parallel and zero-length segments have their own rows because a slope or a
    // single crossing point does not exist for them. The sloped pair crosses at (5, 0.5).
    const Case cases[] = {
        {"beyond the end", point_to_line_segment({13, 4}, {0, 0}, {10, 0}), 5},
        {"over the middle", point_to_line_segment({5, 3}, {0, 0}, {10, 0}), 3},
        {"vertical segment", point_to_line_segment({2, 5}, {0, 0}, {0, 10}), 2},
        {"zero-length segment", point_to_line_segment({3, 4}, {0, 0}, {0, 0}), 5},
        {"zero-length, level", point_to_line_segment({3, 0}, {0, 0}, {0, 0}), 3},
        {"crossing", segment_to_segment({0, 0}, {10, 10}, {0, 10}, {10, 0}), 0},
        {"parallel 3 apart", segment_to_segment({0, 0}, {10, 0}, {0, 3}, {10, 3}), 3},
        {"collinear overlapping", segment_to_segment({0, 0}, {10, 0}, {5, 0}, {15, 0}), 0},
        {"vertical against sloped", segment_to_segment({5, -5}, {5, 5}, {0, 0}, {10, 1}), 0},
        {"apart, end to end", segment_to_segment({0, 0}, {1, 0}, {4, 4}, {5, 5}), 5},
        {"both vertical", segment_to_segment({0, 0}, {0, 5}, {2, 0}, {2, 5}), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.got, c.want, 1e-9);
    }
    double x = 0;
    double y = 0;
    // Segments that merely share an end point count as crossing.
    EXPECT_TRUE(get_line_intersection(&x, &y, {0, 0}, {10, 0}, {10, 0}, {10, 10}));
    EXPECT_EQ(QPointF(x, y), QPointF(10, 0));
    // A caller that needs only the yes or no may pass null for both coordinates.
    EXPECT_TRUE(get_line_intersection(nullptr, nullptr, {0, 0}, {10, 10}, {0, 10}, {10, 0}));
    EXPECT_FALSE(get_line_intersection(&x, &y, {0, 0}, {1, 0}, {5, 5}, {5, 6}));
}

TEST(VectorRenderer, StrokeTests)
{
    const VectorRenderer r;
    const QVector<double> w4{4, 4};
    // Each stroke reaches half its weight to either side, so two of weight 4 touch up to 2 + 2 = 4
    // apart; 3.9 and 4.1 sit on either side of that limit.
    EXPECT_TRUE(r.checkIntersectionBetweenPoints(pts({{0, 0}, {10, 0}}), w4,
                                                 pts({{0, 3.9}, {10, 3.9}}), w4));
    EXPECT_FALSE(r.checkIntersectionBetweenPoints(pts({{0, 0}, {10, 0}}), w4,
                                                  pts({{0, 4.1}, {10, 4.1}}), w4));
    // A stroke of one point has no segment and meets nothing, even when it lies on the other
    // stroke. The same holds for the rectangle test below, where weight 40 makes no difference.
    EXPECT_FALSE(r.checkIntersectionBetweenPoints(pts({{0, 0}}), {4}, pts({{0, 0}, {1, 0}}), w4));
    // The rectangle's top edge at y = 2 is exactly half the weight away, which still counts as a
    // hit; at 2.5 it is a miss.
    EXPECT_TRUE(r.checkIntersection(pts({{0, 0}, {10, 0}}), w4, QRectF(5, 2, 3, 3)));
    EXPECT_FALSE(r.checkIntersection(pts({{0, 0}, {10, 0}}), w4, QRectF(5, 2.5, 3, 3)));
    EXPECT_FALSE(r.checkIntersection(pts({{5, 5}}), {40}, QRectF(0, 0, 10, 10)));
    EXPECT_EQ(r.simplify(pts({{0, 0}, {5, 5}, {10, 10}}), 1, false), pts({{0, 0}, {10, 10}}));
}

TEST(VectorRenderer, ErasingCutsStrokesIntoPieces)
{
    const VectorRenderer r;
    struct Piece
    {
        QVector<QPointF> points;
        QVector<double> weights;
        QRectF bounds;
    };
    QVector<Piece> pieces;
    // Pieces are appended in the order they are reported, so the list must be cleared before every
    // new call.
    auto collect = [&pieces](const QVector<QPointF> &p, const QVector<double> &w, const QRectF &b) {
        pieces.append({p, w, b});
    };
    const QVector<QPointF> stroke = pts({{0, 0}, {100, 0}});
    const QVector<double> weights{2, 4};

    // A thin eraser across the middle: two pieces, the one before the eraser first.
    EXPECT_TRUE(r.erasePoints(stroke, weights, pts({{50, -10}, {50, 10}}), {1, 1}, collect));
    // The checks below index both pieces, so the test has to stop here if the count is wrong.
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].points.first(), QPointF(0, 0));
    EXPECT_LT(pieces[0].points.last().x(), 50);
    EXPECT_GT(pieces[1].points.first().x(), 50);
    EXPECT_EQ(pieces[1].points.last(), QPointF(100, 0));
    EXPECT_EQ(pieces[1].weights.last(), 4);
    // The reported bounds include the pen: weight 2 at x = 0 reaches back to -1.
    EXPECT_DOUBLE_EQ(pieces[0].bounds.left(), -1);

    // An eraser at least as wide as the segment removes it whole.
    pieces.clear();
    // The first segment is 5 long and the eraser 6 wide, so no part of that segment is left and
    // the remaining piece starts at its far end, (5, 0).
    EXPECT_TRUE(r.erasePoints(pts({{0, 0}, {5, 0}, {100, 0}}), {2, 2, 2}, pts({{0, -5}, {0, 5}}),
                              {6, 6}, collect));
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces[0].points.first(), QPointF(5, 0));

    // Far away, or an eraser of one point: the stroke comes back whole.
    for (const QVector<QPointF> &eraser : {pts({{0, 50}, {100, 50}}), pts({{50, 0}})}) {
        // False means that nothing was cut, yet the callback still receives the whole stroke, so
        // the caller can build its result from the callback alone. The second eraser lies right on
        // the stroke but has only one point, so it does not cut.
        pieces.clear();
        EXPECT_FALSE(r.erasePoints(stroke, weights, eraser,
                                   QVector<double>(eraser.size(), 2), collect));
        ASSERT_EQ(pieces.size(), 1);
        EXPECT_EQ(pieces[0].points, stroke);
        EXPECT_EQ(pieces[0].weights, weights);
    }
    // A one-point stroke: no answer at all.
    pieces.clear();
    // Here false comes without any callback, so a caller that collects pieces ends up with none
    // for a one-point stroke.
    EXPECT_FALSE(r.erasePoints(pts({{0, 0}}), {2}, pts({{0, -1}, {0, 1}}), {2, 2}, collect));
    EXPECT_TRUE(pieces.isEmpty());
    // An eraser of width 0 that still reaches must not loop forever.
    pieces.clear();
    EXPECT_TRUE(r.erasePoints(pts({{0, 0}, {10, 0}}), {2, 2}, pts({{5, -1}, {5, 1}}), {0, 0},
                              collect));
}

TEST(VectorRenderer, WeightedDrawingPicksPlainOrVariableWidth)
{
    const VectorRenderer r;
    // The spread is the largest difference between weights that is still drawn at one mean width.
    // Weights 1 to 3 differ by 2: a spread of 2 allows the plain line, and 1.9 forces variable
    // width.
    auto draw = [&](const QVector<double> &weights, double spread) {
        QImage image = canvas();
        QPainter p(&image);
        r.renderWeightedCatmullRom(pts({{10, 30}, {60, 30}, {110, 30}}), weights, &p, Qt::black,
                                   true, true, spread);
        return image;
    };
    // All 2: a plain polyline of width 2 with round caps reaching one unit past the ends.
    const QImage plain = draw({2, 2, 2}, 0);
    // A line of width 2 around y = 30 covers rows 29 and 30, and its cap at x = 10 reaches back to
    // column 9.
    EXPECT_GT(inktest::inked(plain, QRect(60, 29, 1, 2)), 0);
    EXPECT_EQ(inktest::inked(plain, QRect(60, 26, 1, 3)), 0);
    EXPECT_GT(inktest::inked(plain, QRect(9, 30, 1, 1)), 0);
    // Weights 1 and 3 with spread 2: still plain, mean width 2 (drawn the same as all 2).
    EXPECT_EQ(draw({1, 2, 3}, 2), plain);
    // Spread 1.9: variable width.
    EXPECT_NE(draw({1, 2, 3}, 1.9), plain);
    // The weights grow from 2 to 10, so the column near the end must hold clearly more ink than
    // the one near the start.
    const QImage varied = draw({2, 6, 10}, 0);
    EXPECT_GT(inktest::inked(varied, QRect(105, 20, 1, 20)), inktest::inked(varied, QRect(15, 20, 1, 20)) + 4);
    // Unequal lengths or a NaN weight draw nothing.
    EXPECT_EQ(inktest::inked(draw({2, 2}, 0), QRect(0, 0, 120, 60)), 0);
    EXPECT_EQ(inktest::inked(draw({2, std::nan(""), 2}, 0), QRect(0, 0, 120, 60)), 0);
}

TEST(ShapeRenderer, CapsulesAndSegmentRange)
{
    const ink::ShapeRenderer shape;
    auto draw = [&](const QVector<ink::ShapePoint> &points, bool initial, bool final) {
        QImage image = canvas();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        shape.weightedCatmullRom(&p, points, Qt::black, initial, final);
        return image;
    };
    // Two points: one capsule with straight sides and round ends of radius 5.
    const QImage capsule = draw({{20, 30, 10}, {80, 30, 10}}, true, true);
    // The capsule spans y from 25 to 35, so all eight sampled rows lie inside it, whereas rows 20
    // to 23 lie above it.
    EXPECT_GT(inktest::inked(capsule, QRect(50, 26, 1, 8)), 7);
    EXPECT_EQ(inktest::inked(capsule, QRect(50, 20, 1, 4)), 0);
    EXPECT_GT(inktest::inked(capsule, QRect(16, 30, 1, 1)), 0); // the round end behind the start
    // The corner (15, 25) is about 7 from the centre of the round end at (20, 30), outside its
    // radius of 5.
    EXPECT_EQ(inktest::inked(capsule, QRect(20 - 5, 25, 1, 1)), 0); // rounded, not square
    // Coincident points draw nothing visible.
    EXPECT_EQ(inktest::inked(draw({{50, 30, 10}, {50, 30, 10}, {50, 30, 10}}, true, true),
                    QRect(0, 0, 120, 60)),
              0);
    // With initial off the first segment stays empty; with final off the last.
    const QVector<ink::ShapePoint> three{{10, 30, 6}, {60, 30, 6}, {110, 30, 6}};
    // Three points make two segments that meet at x = 60. The sampled columns 20 to 39 and 80 to
    // 99 keep clear of the round ends there, so each region shows one segment alone.
    const QImage noFirst = draw(three, false, true);
    EXPECT_EQ(inktest::inked(noFirst, QRect(20, 25, 20, 10)), 0);
    EXPECT_GT(inktest::inked(noFirst, QRect(80, 25, 20, 10)), 0);
    const QImage noLast = draw(three, true, false);
    EXPECT_GT(inktest::inked(noLast, QRect(20, 25, 20, 10)), 0);
    EXPECT_EQ(inktest::inked(noLast, QRect(80, 25, 20, 10)), 0);
    EXPECT_EQ(inktest::inked(draw(three, false, false), QRect(0, 0, 120, 60)), 0);

    // The painter's transform, pen and brush are left as they were.
    QImage image = canvas();
    QPainter p(&image);
    p.translate(3, 4);
    p.setBrush(Qt::red);
    shape.weightedCatmullRom(&p, three, Qt::black, true, true);
    EXPECT_EQ(p.transform(), QTransform::fromTranslate(3, 4));
    EXPECT_EQ(p.brush().color(), QColor(Qt::red));
}

TEST(ShapeRenderer, ControlPointsAndHull)
{
    // Points closer than 0.0001 get no curvature: the path through them is straight lines.
    QPainterPath path;
    // The loop below also visits the curve control points, so a control point bent off the line
    // would be noticed, not only a misplaced end point.
    ink::UIRenderer::catmullRom(path, {Point(0, 0, 1), Point(0.00005, 0, 1), Point(10, 0, 1)},
                                true, true);
    for (int i = 0; i < path.elementCount(); ++i)
        EXPECT_EQ(path.elementAt(i).y, 0.0);
    // Fixed width below three points builds nothing on the canvas.
    QImage image = canvas();
    QPainter p(&image);
    ink::ShapeRenderer().fixedCatmullRom(&p, {{10, 10, 0}, {50, 10, 0}}, Qt::black, 4, true, true);
    // The same canvas is used for the three-point call, so this check has to come before it.
    EXPECT_EQ(inktest::inked(image, QRect(0, 0, 120, 60)), 0);
    ink::ShapeRenderer().fixedCatmullRom(&p, {{10, 10, 0}, {50, 10, 0}, {90, 10, 0}}, Qt::black,
                                         4, true, true);
    EXPECT_GT(inktest::inked(image, QRect(0, 0, 120, 60)), 0);
    p.end();

    // A "C" shape: a large concavity gives the convex hull, a small one follows the notch.
    QVector<ink::ShapePoint> c;
    // The points form three sides of a square that is open on the right, and (8, 5) lies inside
    // near the opening. With concavity 2000 only the four corners remain; with 1 the outline turns
    // inward as far as (8, 5).
    for (int x = 0; x <= 10; ++x) {
        c.append({double(x), 0, 0});
        c.append({double(x), 10, 0});
    }
    for (int y = 1; y < 10; ++y)
        c.append({0, double(y), 0});
    c.append({8, 5, 0});
    const ink::ShapeRenderer shape;
    EXPECT_EQ(shape.concaveHull(c, 2000).size(), 4);
    const QVector<ink::ShapePoint> notched = shape.concaveHull(c, 1);
    EXPECT_TRUE(std::any_of(notched.begin(), notched.end(),
                            [](const ink::ShapePoint &p) { return p.x == 8 && p.y == 5; }));
    // Equal points collapse into one, so the result may be shorter than the three points a polygon
    // needs.
    EXPECT_EQ(shape.concaveHull({{1, 1, 0}, {1, 1, 0}}, 2).size(), 1);
    EXPECT_EQ(VectorRenderer().concaveHull(pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}}), 2000)
                  .size(),
              4);
}

TEST(Filters, LowAndHighPass)
{
    // The expected values fit a factor of dt / (dt + 1/10): no time has passed at the first
    // sample, so it has no effect, and a step of 0.1 gives 0.5.
    LowpassFilter low(10);
    low.addAcceleration({1, 0}, 0);
    EXPECT_EQ(low.x(), 0);
    low.addAcceleration({1, 0}, 0.1);
    EXPECT_DOUBLE_EQ(low.x(), 0.5);
    EXPECT_EQ(low.name(), "Lowpass Filter");
    // The saved status must carry both the value and the timestamp, because the next sample's
    // weight depends on the time since the last one.
    const QVariantMap saved = low.filterStatus();
    low.addAcceleration({5, 5}, 0.2);
    low.setFilterStatus(saved);
    EXPECT_DOUBLE_EQ(low.x(), 0.5);
    EXPECT_DOUBLE_EQ(low.lastTimestamp(), 0.1);
    low.setAdaptive(true);
    EXPECT_EQ(low.name(), "Adaptive Lowpass Filter");

    HighpassFilter high(10);
    high.addAcceleration({1, 0}, 0);
    high.addAcceleration({3, 0}, 0.1); // lastX is still 0: x = 0.5 * (0 + 3 - 0)
    EXPECT_DOUBLE_EQ(high.x(), 1.5);
    high.addAcceleration({3, 0}, 0.2);
    // The input stayed at 3, so only the old output is left to decay: 0.5 * (1.5 + 3 - 3) = 0.75.
    EXPECT_DOUBLE_EQ(high.x(), 0.75);
    EXPECT_EQ(high.name(), "Highpass Filter");
    EXPECT_EQ(AccelerometerFilter(1).name(), "You should not see this");
    // The optional second and third arguments set the output before any sample arrives.
    LowpassFilter started(10, 2, 3);
    EXPECT_EQ(QPointF(started.x(), started.y()), QPointF(2, 3));
}
