// SPDX-License-Identifier: AGPL-3.0-or-later
// The drawing library: rectangle arithmetic, path measurement (quadratic curves kept as such),
// drawing blocks, labels along a path, and the link-line polyline helpers.
#include "ink/BezierPath.h"
#include "ink/DrawingHelpers.h"
#include "ink/PolylineHelpers.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace drawlib;

namespace {

BezierPath line(QPointF a, QPointF b)
{
    BezierPath p;
    p.moveTo(a);
    p.lineTo(b);
    return p;
}

// A symmetric cubic whose middle, at t = 0.5, is (50, 75): the control points add 3/8 of 100 each
// to y.
BezierPath arch()
{
    BezierPath p;
    p.moveTo({0, 0});
    p.curveTo({0, 100}, {100, 100}, {100, 0});
    return p;
}

// Records where each unit would be drawn: the top-left corner and the turn of the painter.
class FixedLabel final : public PathLabel
{
public:
    explicit FixedLabel(int n)
        : m_n(n)
    {
    }
    int length() const override { return m_n; }
    // Each unit is 10 wide, so a label of n units measures 10n and expected corners can be worked
    // out by hand.
    double width(int, int count) const override { return 10.0 * count; }
    double height(int) const override { return 12; }
    // Draws nothing. The caller places the painter for each unit, so mapping the origin gives the
    // unit's top-left corner.
    void draw(QPainter *painter, int) const override
    {
        corners.append(painter->transform().map(QPointF(0, 0)));
        // Maps a step of one unit along x and takes off the origin, which leaves the reading
        // direction; (1, 0) means upright, left to right.
        const QPointF across = painter->transform().map(QPointF(1, 0)) - corners.last();
        upright.append(across.x() > 0.99 && std::abs(across.y()) < 1e-6);
    }
    // Mutable because draw() is const and still has to record.
    mutable QVector<QPointF> corners;
    mutable QVector<bool> upright;

private:
    int m_n;
};

// Paths written as "M x y L x y Q cx cy x y C c1x c1y c2x c2y x y Z", and back.
BezierPath pathOf(const QString &text)
{
    // Tokens must be separated by spaces and each command must have all its numbers, as nothing is
    // checked. Any token other than M, L, Q or C closes the path.
    BezierPath p;
    const QStringList t = text.split(' ', Qt::SkipEmptyParts);
    // Reads the pair at i without moving on; each branch then advances i by two for every point it
    // took.
    auto at = [&](int i) { return QPointF(t[i].toDouble(), t[i + 1].toDouble()); };
    for (int i = 0; i < t.size();) {
        const QString op = t[i++];
        if (op == "M")
            p.moveTo(at(i)), i += 2;
        else if (op == "L")
            p.lineTo(at(i)), i += 2;
        else if (op == "Q")
            p.quadTo(at(i), at(i + 2)), i += 4;
        else if (op == "C")
            p.curveTo(at(i), at(i + 2), at(i + 4)), i += 6;
        else
            p.close();
    }
    return p;
}

QString textOf(const BezierPath &path)
{
    QStringList out;
    auto pt = [&](QPointF q) { out << QString::number(q.x()) << QString::number(q.y()); };
    for (const BezierElement &e : path.elements()) {
        // The element type is used as an index into the letters, so the enum has to keep the order
        // move, line, quadratic, cubic, close.
        out << QString("MLQCZ").mid(e.elementType, 1);
        if (e.elementType == BezierElement::QuadCurveTo || e.elementType == BezierElement::CurveTo)
            pt(e.controlPoint1);
        if (e.elementType == BezierElement::CurveTo)
            pt(e.controlPoint2);
        // A close has no point of its own, so its letter stands alone.
        if (e.elementType != BezierElement::Close)
            pt(e.point);
    }
    return out.join(' ');
}

} // namespace

TEST(DrawingLibrary, RectangleArithmetic)
{
    EXPECT_EQ(PointDistanceFromPoint({0, 0}, {3, 4}), 5);
    EXPECT_EQ(PointDistanceFromPoint({7, 7}, {7, 7}), 0);
    // A negative width is halved with its sign: 10 - 4 / 2 = 8, and 10 + 6 / 2 = 13.
    EXPECT_EQ(RectGetCenter(QRectF(10, 10, -4, 6)), QPointF(8, 13));
    // Fitting takes the smaller scale, 100 / 200 = 0.5, giving 100 x 50, centred at y = (100 - 50)
    // / 2 = 25. Filling, below, takes the larger scale, 1, and overhangs by 50 on both sides.
    EXPECT_EQ(RectByFittingRect(QRectF(0, 0, 200, 100), QRectF(0, 0, 100, 100)),
              QRectF(0, 25, 100, 50));
    EXPECT_EQ(RectByFillingRect(QRectF(0, 0, 200, 100), QRectF(0, 0, 100, 100)),
              QRectF(-50, 0, 200, 100));
    // The corners may come in any order; the smaller coordinates become the origin.
    EXPECT_EQ(PointsMakeRect({5, 5}, {1, 2}), QRectF(1, 2, 4, 3));
    // Half of each dimension goes, split over two sides: 100 / 4 = 25 and 50 / 4 = 12.5.
    EXPECT_EQ(RectInsetByPercent(QRectF(0, 0, 100, 50), 0.5), QRectF(25, 12.5, 50, 25));
    EXPECT_DOUBLE_EQ(DegreesFromRadians(RadiansFromDegrees(30)), 30);
    EXPECT_EQ(Clamp(5, 0, 3), 3);
}

TEST(DrawingLibrary, PathLengthsAndFractions)
{
    BezierPath quad;
    quad.moveTo({0, 0});
    quad.quadTo({50, 100}, {100, 0});
    BezierPath square = line({0, 0}, {100, 0});
    square.lineTo({100, 100});
    square.close();
    struct Case
    {
        const char *name;
        BezierPath path;
        double length;
    };
    // Curves are measured along chords, so the arch gives 197.81 where its true length is 200. For
    // the closed path the two sides of 100 are followed by the way back to the start, 141.42.
    const Case lengths[] = {
        {"line", line({0, 0}, {100, 0}), 100},
        {"cubic, six chords", arch(), 197.81},
        {"quadratic kept quadratic", quad, 147.07},
        {"closed, the close counted", square, 341.42},
        {"empty", BezierPath(), 0},
    };
    for (const Case &c : lengths) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.path.pathLength(), c.length, 0.01);
    }
    // A quadratic element keeps its control point; the close keeps no point at all.
    EXPECT_EQ(quad.elements().at(1).controlPoint1, QPointF(50, 100));
    EXPECT_FALSE(isSet(quad.elements().at(1).controlPoint2));
    EXPECT_FALSE(isSet(square.elements().last().point));

    const double inf = std::numeric_limits<double>::infinity();
    struct At
    {
        const char *name;
        BezierPath path;
        double fraction;
        QPointF point;
        QPointF slope; // (7, 7) stands for "left as it was"
    };
    // Inside the close: 0.9 of 341.42 is 307.28, which is 107.28 along the closing diagonal of
    // 141.42, so about 75.86 back from (100, 100). The slope is the whole segment, not a unit
    // vector. Infinity in the slope column means that it must come back unset.
    const At points[] = {
        {"quarter", line({0, 0}, {100, 0}), 0.25, {25, 0}, {100, 0}},
        {"end", line({0, 0}, {100, 0}), 1, {100, 0}, {100, 0}},
        {"beyond", line({0, 0}, {100, 0}), 1.5, nullPoint(), {7, 7}},
        {"zero", line({0, 0}, {100, 0}), 0, {0, 0}, {7, 7}},
        {"negative", line({0, 0}, {100, 0}), -0.5, nullPoint(), {inf, inf}},
        {"inside the close", square, 0.9, {24.14, 24.14}, {-100, -100}},
        {"zero length", line({3, 3}, {3, 3}), 0.5, nullPoint(), {inf, inf}},
    };
    for (const At &c : points) {
        SCOPED_TRACE(c.name);
        // Starts from a value no case produces, so a slope that was left alone can be told from
        // one that was written.
        QPointF slope(7, 7);
        const QPointF at = c.path.pointAtPercent(c.fraction, &slope);
        if (isSet(c.point)) {
            EXPECT_NEAR(at.x(), c.point.x(), 0.01);
            EXPECT_NEAR(at.y(), c.point.y(), 0.01);
        } else {
            EXPECT_FALSE(isSet(at));
        }
        if (std::isinf(c.slope.x()))
            EXPECT_FALSE(isSet(slope));
        else
            EXPECT_NEAR(QLineF(slope, c.slope).length(), 0, 0.01);
    }
    // The slope on a curve is a short chord: from (42.525, 74.25) at t = 0.45 to (50, 75) at t =
    // 0.5, which is (7.475, 0.75).
    QPointF slope;
    const QPointF middle = arch().pointAtPercent(0.5, &slope);
    EXPECT_NEAR(middle.x(), 50, 0.01);
    EXPECT_NEAR(middle.y(), 75, 0.01);
    EXPECT_NEAR(slope.x(), 7.475, 0.01);
    EXPECT_NEAR(slope.y(), 0.75, 0.01);
}

TEST(DrawingLibrary, PushDrawRestoresInReverseOrder)
{
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QTransform outerSeen;
    QTransform afterInner;
    PushDraw(&p, [&] {
        p.translate(10, 0);
        outerSeen = p.transform();
        PushDraw(&p, [&] {
            p.rotate(90);
            p.translate(5, 5);
        });
        // Taken after the inner block ended but inside the outer one: the rotation must be gone
        // while the translation by 10 still holds.
        afterInner = p.transform();
    });
    EXPECT_EQ(afterInner, outerSeen);
    EXPECT_TRUE(p.transform().isIdentity());
    bool ran = false;
    // Without a painter the block is not run at all.
    PushDraw(nullptr, [&] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(DrawingLibrary, LabelsAlongPaths)
{
    // The picture can be tiny because the label records transforms, not pixels.
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    struct Case
    {
        const char *name;
        BezierPath path;
        int units;
        QVector<QPointF> corners;
    };
    BezierPath moveOnly;
    moveOnly.moveTo({0, 0});
    // Two units take 20 of the 200, so centring starts them at 90; the height of 12 puts their
    // tops at -12. In the slightly long case 40 over 35 starts at -2.5, and the centres 2.5 to
    // 32.5 are still on the path. With 40 over 20 the excess is 20, more than one unit of 10.
    const Case cases[] = {
        // Stands on the line, reading left to right.
        {"rightwards", line({0, 0}, {200, 0}), 2, {{90, -12}, {100, -12}}},
        // Read backwards: hangs below the line, still reading left to right.
        {"leftwards", line({200, 0}, {0, 0}), 2, {{90, 0}, {100, 0}}},
        // Longer than its path by a first-character width: nothing at all.
        {"far too long", line({0, 0}, {20, 0}), 4, {}},
        // Overflowing by less than that: every centre still lies on the path.
        {"a little long", line({0, 0}, {35, 0}), 4,
         {{-2.5, -12}, {7.5, -12}, {17.5, -12}, {27.5, -12}}},
        {"move only", moveOnly, 2, {}},
        {"empty label", line({0, 0}, {200, 0}), 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FixedLabel label(c.units);
        drawLabelAlongPath(&p, c.path, &label);
        // Both lists must have one length before the loop indexes them together.
        ASSERT_EQ(label.corners.size(), c.corners.size());
        for (int i = 0; i < c.corners.size(); ++i) {
            EXPECT_NEAR(label.corners[i].x(), c.corners[i].x(), 1e-4);
            EXPECT_NEAR(label.corners[i].y(), c.corners[i].y(), 1e-4);
            EXPECT_TRUE(label.upright[i]);
        }
        // The painter has to come back unchanged, also from the cases that draw nothing.
        EXPECT_TRUE(p.transform().isIdentity());
    }
}

TEST(Polylines, LinkLineHelpers)
{
    using namespace polyline;
    // One point: a path that only moves; no end point.
    EXPECT_EQ(G_createPathFromPoints({{1, 1}}, QTransform(), true).count(), 1);
    EXPECT_FALSE(G_distPointFromEnd({{1, 1}}, 5).has_value());
    // A short cubic gives its control points and end, not samples of the curve.
    const BezierPath shortPath = G_createPathFromPoints({{0, 0}, {5, 0}}, QTransform(), true);
    // Four points: the start, two control points and the end.
    EXPECT_EQ(sampledPoints(shortPath).size(), 4);
    const BezierPath longPath = G_createPathFromPoints({{0, 0}, {35, 0}}, QTransform(), true);
    EXPECT_EQ(sampledPoints(longPath).size(), 1 + 4);
    // Transforms apply to the control points too; not smooth gives lines.
    const BezierPath moved =
        G_createPathFromPoints({{0, 0}, {10, 0}}, QTransform::fromTranslate(100, 0), true);
    // The first control point lies a sixth of the span past the start, 10 / 6, and the translation
    // adds 100.
    EXPECT_EQ(moved.elements().at(1).controlPoint1.x(), 100 + 10.0 / 6);
    EXPECT_EQ(G_createPathFromPoints({{0, 0}, {10, 0}, {10, 10}}, QTransform(), false)
                  .elements()
                  .at(2)
                  .elementType,
              BezierElement::LineTo);

    // Hit test: strictly closer than r.
    EXPECT_TRUE(G_testpointInPath({{0, 0}, {100, 0}}, {50, 3}, 4));
    // (0, 4) is exactly 4 away from the line, so a radius of 4 misses it.
    EXPECT_FALSE(G_testpointInPath({{0, 0}, {100, 0}}, {0, 4}, 4));

    // Walks 15 back from the end, 100 - 15 = 85; the direction points from the end towards the
    // start.
    const EndPoint tip = *G_distPointFromEnd({{0, 0}, {100, 0}}, 15);
    EXPECT_NEAR(tip.pos.x(), 85, 1e-9);
    EXPECT_EQ(tip.dir, QPointF(-1, 0));
    // Beyond every segment: the first segment's values. A sampled curve repeats its start, so
    // that segment has no direction and the answer is its point.
    const EndPoint far = *G_distPointFromEnd({{0, 0}, {100, 0}}, 500);
    EXPECT_EQ(far.dir, QPointF(0, 0));
    EXPECT_EQ(far.pos, QPointF(0, 0));

    const QVector<QPointF> link{{0, 0}, {5, 5}, {10, 0}};
    const QVector<QPointF> same = G_transformPoints(link, {50, 50}, {60, 50});
    // The new ends are as far apart and in the same direction as the old ones, so the input is
    // returned as it is, without moving it to (50, 50). Equal data pointers show that the vector
    // still shares its storage.
    EXPECT_EQ(same.constData(), link.constData());
    // The span turns from (10, 0) to (0, 20), a scale of 2 and a quarter turn: (5, 5) becomes (10,
    // 10) and then (-10, 10).
    const QVector<QPointF> turned = G_transformPoints(link, {0, 0}, {0, 20});
    EXPECT_NEAR(turned.last().x(), 0, 1e-9);
    EXPECT_NEAR(turned.last().y(), 20, 1e-9);
    EXPECT_NEAR(turned[1].x(), -10, 1e-9);

    // The rectangle leaves a margin of 5 around the points, so a single point gives 10 x 10. With
    // no points its x is infinite, so callers have to check for that.
    EXPECT_EQ(G_rectFromPoints({{3, 4}}), QRectF(-2, -1, 10, 10));
    EXPECT_TRUE(std::isinf(G_rectFromPoints({}).x()));
    // Inner points closer than 2 to either end are dropped, here (1, 0) and (9, 0), while the end
    // points stay.
    EXPECT_EQ(G_trimPolyline({{0, 0}, {1, 0}, {5, 0}, {9, 0}, {10, 0}}, 2, 2),
              (QVector<QPointF>{{0, 0}, {5, 0}, {10, 0}}));
    // A trim distance longer than the whole line leaves all points in place.
    EXPECT_EQ(G_trimPolyline({{0, 0}, {1, 0}, {2, 0}}, 5, 0).size(), 3);

    EXPECT_EQ(ccphDistance({0, 0}, {3, 4}), 5);
    // A zero vector has no direction and gives zero instead of a division by zero.
    EXPECT_EQ(ccphNormalize({0, 0}), QPointF(0, 0));
    EXPECT_TRUE(ccphSegmentIntersect({0, 0}, {10, 10}, {0, 10}, {10, 0}));
    EXPECT_EQ(ccphIntersectPoint({0, 0}, {10, 10}, {0, 10}, {10, 0}), QPointF(5, 5));
    EXPECT_FALSE(ccphSegmentIntersect({0, 0}, {1, 1}, {5, 0}, {6, 1}));
}

TEST(DrawingLibrary, HelpersNothingCallsYet)
{
    // Each coordinate is clamped by itself: -5 rises to 0 and 50 drops to 20.
    EXPECT_EQ(ClampToRect({-5, 50}, QRectF(0, 0, 10, 20)), QPointF(0, 20));
    EXPECT_EQ(RectGetPointAtPercents(QRectF(10, 10, 100, 50), 0.5, 0.2), QPointF(60, 20));
    EXPECT_EQ(RectCenteredInRect(QRectF(0, 0, 10, 10), QRectF(0, 0, 100, 50)),
              QRectF(45, 20, 10, 10));
    // The scale is the second size over the first, per axis: 30 / 10 and 10 / 20.
    EXPECT_EQ(RectGetScale(QRectF(0, 0, 10, 20), QRectF(0, 0, 30, 10)), QSizeF(3, 0.5));
    EXPECT_EQ(AspectScaleFit(QSizeF(200, 100), QRectF(0, 0, 100, 100)), 0.5);
    EXPECT_EQ(AspectScaleFill(QSizeF(200, 100), QRectF(0, 0, 100, 100)), 1);
    const QTransform turned = QTransform().rotate(90).scale(2, 2);
    EXPECT_NEAR(TransformGetXScale(turned), 2, 1e-9);
    EXPECT_NEAR(TransformGetRotation(turned), M_PI / 2, 1e-6);
    // Easing out mirrors easing in, 1 - 0.5^2 = 0.75. The combined form runs one half-size curve
    // per half: 0.5 * 0.5^2 = 0.125 at 0.25, and 1 - 0.5 * 0.5^3 = 0.9375 at 0.75. These values
    // are exact in binary, so plain equality works.
    EXPECT_EQ(EaseIn(0.5f, 2), 0.25f);
    EXPECT_EQ(EaseOut(0.5f, 2), 0.75f);
    EXPECT_EQ(EaseInOut(0.25f, 2), 0.125f);
    EXPECT_EQ(EaseInOut(0.75f, 3), 0.9375f);
    EXPECT_EQ(EaseInOut(0.75f, 2), 0.875f);
    // The point keeps its relative place: halfway across the first rectangle becomes halfway
    // across the second, 100 + 10 and 100 + 20.
    EXPECT_EQ(adjustPoint({5, 5}, QRectF(0, 0, 10, 10), QRectF(100, 100, 20, 40)),
              QPointF(110, 120));

    BezierPath open = BezierPathWithPoints({{0, 0}, {10, 0}, {10, 10}});
    // Despite the variable's name, a path built from points counts as closed. Its destination
    // points are the three corners, with no extra one for the way back.
    EXPECT_TRUE(subpathIsClosed(open));
    EXPECT_EQ(destinationPoints(open), (QVector<QPointF>{{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_EQ(BezierPathWithPoints({}).count(), 0);
    BezierPath cropped = CroppedPath(open, 0.5);
    EXPECT_EQ(cropped.count(), 2);
    // The return value says whether a close was added: the cropped path is open, so the first call
    // closes it and the second has nothing to do.
    EXPECT_TRUE(closeSafely(cropped));
    EXPECT_FALSE(closeSafely(cropped));

    // The first rectangle reaches 10 and 20 past the right and bottom edges of the second; those
    // sides give 0, not a negative margin.
    EXPECT_EQ(BuildInsets(QRectF(10, 20, 100, 100), QRectF(0, 0, 100, 100)),
              QMarginsF(10, 20, 0, 0));
    const QImage swatch = BuildSwatchWithColor(QColor(255, 0, 0, 40), 8);
    EXPECT_EQ(swatch.size(), QSize(8, 8));
    // The colour went in with alpha 40 and the swatch comes out opaque.
    EXPECT_EQ(swatch.pixelColor(4, 4), QColor(255, 0, 0));
    QImage wide(200, 100, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::blue);
    // Fitted, the 200 x 100 picture becomes a band of 100 x 50 from y = 25 to 75, so y = 10 stays
    // transparent. Filled, it covers that pixel too.
    const QImage fitted = BuildThumbnail(wide, QSize(100, 100), true);
    EXPECT_EQ(fitted.pixelColor(50, 10).alpha(), 0);
    EXPECT_EQ(fitted.pixelColor(50, 50), QColor(Qt::blue));
    EXPECT_EQ(BuildThumbnail(wide, QSize(100, 100), false).pixelColor(50, 10), QColor(Qt::blue));
    // The rectangle ends at x = 210 in a picture 200 wide; the result is null, not a clipped
    // piece.
    EXPECT_TRUE(ExtractRectFromImage(wide, QRect(190, 0, 20, 10)).isNull());
    EXPECT_EQ(ExtractRectFromImage(wide, QRect(10, 10, 20, 10)).size(), QSize(20, 10));
    EXPECT_EQ(GrayscaleVersionOfImage(wide).format(), QImage::Format_Grayscale8);
    EXPECT_EQ(InvertImage(wide).pixelColor(0, 0), QColor(255, 255, 0));
    // One black corner in a white square makes the direction of the flip visible.
    QImage half(2, 2, QImage::Format_ARGB32_Premultiplied);
    half.fill(Qt::white);
    half.setPixelColor(0, 0, Qt::black);
    EXPECT_EQ(ImageMirroredVertically(half).pixelColor(0, 1), QColor(Qt::black));

    QImage canvas(100, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    FlipContextVertically(&p, QSizeF(100, 50));
    EXPECT_EQ(p.transform().map(QPointF(10, 0)), QPointF(10, 50));
    // Back to the identity, so each expected point follows from one helper alone.
    p.resetTransform();
    FlipContextHorizontally(&p, QSizeF(100, 50));
    EXPECT_EQ(p.transform().map(QPointF(10, 0)), QPointF(90, 0));
    p.resetTransform();
    // Half a turn about the centre (50, 25) takes the origin to the opposite corner.
    RotateContext(&p, QSizeF(100, 50), M_PI);
    const QPointF spun = p.transform().map(QPointF(0, 0));
    EXPECT_NEAR(spun.x(), 100, 1e-9);
    EXPECT_NEAR(spun.y(), 50, 1e-9);
}

// Corners and edge midpoints come from the normalised rectangle, so a rectangle given with a
// negative size names the same points as its normal form.
TEST(DrawingLibrary, RectangleCornersEdgesAndConstruction)
{
    using Getter = QPointF (*)(const QRectF &);
    struct Case
    {
        const char *name;
        Getter get;
        QPointF want;
    };
    const Case cases[] = {
        {"top left", RectGetTopLeft, {10, 20}},
        {"top right", RectGetTopRight, {50, 20}},
        {"bottom left", RectGetBottomLeft, {10, 80}},
        {"bottom right", RectGetBottomRight, {50, 80}},
        {"mid top", RectGetMidTop, {30, 20}},
        {"mid bottom", RectGetMidBottom, {30, 80}},
        {"mid left", RectGetMidLeft, {10, 50}},
        {"mid right", RectGetMidRight, {50, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.get(QRectF(10, 20, 40, 60)), c.want);
        // The same area given from its bottom right corner: 50 - 40 = 10 and 80 - 60 = 20.
        EXPECT_EQ(c.get(QRectF(50, 80, -40, -60)), c.want);
    }
    EXPECT_EQ(RectMakeRect({1, 2}, {3, 4}), QRectF(1, 2, 3, 4));
    EXPECT_EQ(SizeMakeRect({3, 4}), QRectF(0, 0, 3, 4));
    const QRectF dot = OriginMakeRect({5, 6});
    EXPECT_EQ(dot.topLeft(), QPointF(5, 6));
    EXPECT_TRUE(dot.size().isNull());
    EXPECT_EQ(PointAddPoint({1, 2}, {10, -20}), QPointF(11, -18));
    // The second point is taken from the first: 1 - 10 = -9 and 2 + 20 = 22.
    EXPECT_EQ(PointSubtractPoint({1, 2}, {10, -20}), QPointF(-9, 22));
    EXPECT_EQ(SizeScaleByFactor({3, -4}, 2.5), QSizeF(7.5, -10));
}

// Splitting into subpaths and tracing backwards: a closed subpath keeps its start and stays
// closed, curves swap their control points, an element before any move is dropped.
TEST(DrawingLibrary, SubpathsAndReversal)
{
    struct Case
    {
        const char *path;
        QStringList parts;
        const char *reversed;
    };
    // Each case lists the path, its subpaths and the path traced backwards. Reversal also turns
    // the order of the subpaths round, so the one starting at (5, 5) comes last in the input and
    // first in the result. A closed subpath gets an explicit line back to its start before the
    // close.
    const Case cases[] = {
        {"M 0 0 L 10 0 C 12 2 14 4 10 10",
         {"M 0 0 L 10 0 C 12 2 14 4 10 10"},
         "M 10 10 C 14 4 12 2 10 0 L 0 0"},
        {"M 0 0 L 10 0 Q 15 5 10 10", {"M 0 0 L 10 0 Q 15 5 10 10"}, "M 10 10 Q 15 5 10 0 L 0 0"},
        {"M 0 0 L 10 0 L 10 10 Z", {"M 0 0 L 10 0 L 10 10 Z"}, "M 0 0 L 10 10 L 10 0 L 0 0 Z"},
        {"M 0 0 L 1 0 Z M 5 5 L 6 5",
         {"M 0 0 L 1 0 Z", "M 5 5 L 6 5"},
         "M 6 5 L 5 5 M 0 0 L 1 0 L 0 0 Z"},
        {"L 1 1 M 0 0 L 2 2", {"M 0 0 L 2 2"}, "M 2 2 L 0 0"},
        {"", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const BezierPath path = pathOf(c.path);
        QStringList parts;
        for (const BezierPath &part : subpaths(path))
            parts << textOf(part);
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(textOf(reversed(path)), c.reversed);
    }
}

// Curves become 17 inner points and their end, measured from the previous end point, or from
// (0, 0) right after a close; inverse paths fill the rectangle outside the path.
TEST(DrawingLibrary, InterpolatedPointsAndInversePaths)
{
    // The curve is cut into 18 equal steps of t, so with the start there are 19 points and index 9
    // is t = 0.5.
    const QVector<QPointF> quad = interpolatedPathPoints(pathOf("M 0 0 Q 9 18 18 0"));
    ASSERT_EQ(quad.size(), 19);
    EXPECT_EQ(quad.first(), QPointF(0, 0));
    EXPECT_EQ(quad[9], QPointF(9, 9));
    EXPECT_EQ(quad.last(), QPointF(18, 0));
    const QVector<QPointF> afterClose =
        interpolatedPathPoints(pathOf("M 10 10 L 20 10 Z C 0 12 12 12 12 0"));
    // The move and the line give one point each, the close none and the curve 18, so index 10 is
    // the middle of the curve.
    ASSERT_EQ(afterClose.size(), 20);
    EXPECT_EQ(afterClose[10], QPointF(6, 9)); // t = 0.5 from (0, 0), not from (20, 10)
    EXPECT_EQ(InterpolatedPath(pathOf("M 0 0 L 5 0")).count(), 3); // move, line, close

    const BezierPath square = pathOf("M 10 10 L 20 10 L 20 20 L 10 20 Z");
    struct Case
    {
        const char *name;
        QPainterPath path;
        QPointF inside, outside;
    };
    // Each first point must be covered and each second one not. In the bounded case the curve
    // peaks at y = 20 while its control point is at 40; (20, 30) is covered, so the bounds reach
    // beyond the curve itself.
    const Case cases[] = {
        {"in rect", inverseInRect(square, QRectF(0, 0, 30, 30)), {5, 5}, {40, 40}},
        {"unbounded", inverse(square), {-1e6, 1e6}, {15, 15}},
        {"bounded", boundedInverse(pathOf("M 0 0 Q 20 40 40 0 Z")), {20, 30}, {20, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.path.contains(c.inside));
        EXPECT_FALSE(c.path.contains(c.outside));
    }
    EXPECT_EQ(boundedInverse(square).boundingRect(), QRectF(10, 10, 10, 10));
}

// Image helpers: bytes round-trip in red-green-blue-alpha order, a sub-image taken at its
// origin, blurs keep the extent and spread, and layer and flip runners leave the painter as it
// was while drawing where the caller's transform says.
TEST(DrawingLibrary, ImageBlocksBytesAndBlur)
{
    QImage two(2, 1, QImage::Format_ARGB32_Premultiplied);
    two.setPixelColor(0, 0, QColor(255, 0, 0));
    two.setPixelColor(1, 0, QColor(0, 0, 255, 0));
    const QByteArray bytes = BytesFromRGBImage(two);
    // The second pixel was set to blue with alpha 0. Premultiplied storage keeps no colour at zero
    // alpha, so its four bytes are all zero.
    EXPECT_EQ(bytes, QByteArray::fromHex("ff0000ff00000000"));
    const QImage back = ImageFromRGBBytes(bytes, QSize(2, 1));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.pixelColor(0, 0), QColor(255, 0, 0));
    // The byte count must be width * height * 4. The size (-2, -1) also multiplies to 8 bytes, so
    // it is refused only if the signs are checked.
    struct Bad
    {
        QByteArray bytes;
        QSize size;
    };
    for (const Bad &bad :
         {Bad{bytes.left(7), {2, 1}}, Bad{bytes, {2, 2}}, Bad{bytes, {0, 0}}, Bad{bytes, {-2, -1}}})
        EXPECT_TRUE(ImageFromRGBBytes(bad.bytes, bad.size).isNull());
    EXPECT_TRUE(BytesFromRGBImage(QImage()).isEmpty());

    QImage board(40, 20, QImage::Format_ARGB32_Premultiplied);
    board.fill(Qt::white);
    // The temporary painter ends with this statement, so the picture is complete before it is
    // read.
    QPainter(&board).fillRect(QRect(10, 5, 5, 5), Qt::black);
    // The black square starts at the cut's own origin and is 5 wide, so (0, 0) is black and (7, 7)
    // is white.
    const QImage cut = ExtractSubimageFromRect(board, QRectF(10, 5, 10, 10));
    EXPECT_EQ(cut.size(), QSize(10, 10));
    EXPECT_EQ(cut.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(cut.pixelColor(7, 7), QColor(Qt::white));

    const QImage dot = DrawIntoImage(
        QSizeF(30, 30), [](QPainter *p) { p->fillRect(QRectF(13, 13, 4, 4), Qt::black); });
    ASSERT_EQ(dot.size(), QSize(30, 30));
    EXPECT_EQ(dot.pixelColor(2, 2).alpha(), 0);
    QRectF given;
    ImageWithBlock([&](QPainter *, QRectF r) { given = r; }, QSizeF(12, 7));
    EXPECT_EQ(given, QRectF(0, 0, 12, 7));
    const QImage soft = GaussianBlurImage(dot, 4);
    EXPECT_EQ(soft.size(), dot.size());
    // (11, 15) lies two pixels left of the square, which starts at 13, so any alpha there comes
    // from the blur; the middle loses some in exchange.
    EXPECT_GT(soft.pixelColor(11, 15).alpha(), 0);
    EXPECT_LT(soft.pixelColor(15, 15).alpha(), 255);
    EXPECT_TRUE(GaussianBlurImage(QImage(), 4).isNull());

    QImage canvas(30, 30, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    // A translation is set first, so the checks can tell whether the helpers keep it and work on
    // top of it.
    p.translate(5, 0);
    const QTransform before = p.transform();
    PushLayerDraw(&p, [](QPainter *q) {
        q->setOpacity(1);
        q->fillRect(QRectF(0, 0, 4, 4), Qt::red);
    });
    DrawAndBlur(
        &p, [](QPainter *q) { q->fillRect(QRectF(13, 13, 4, 4), Qt::black); }, 3);
    EXPECT_EQ(p.transform(), before);
    FlipImageContextVertically(&p);
    // The flip works inside the translation: x stays 5 and y goes to the height, 30. The
    // horizontal flip gives 5 + 30 = 35.
    EXPECT_EQ(p.transform().map(QPointF(0, 0)), QPointF(5, 30));
    p.setTransform(before);
    FlipImageContextHorizontally(&p);
    EXPECT_EQ(p.transform().map(QPointF(0, 0)), QPointF(35, 0));
    p.setTransform(before);
    MoveContextByVector(&p, {2, 3});
    EXPECT_EQ(p.transform().map(QPointF(0, 0)), QPointF(7, 3));
    // Painting has to be finished before the pixels are read.
    p.end();
    EXPECT_EQ(canvas.pixelColor(6, 1), QColor(Qt::red)); // the layer drew under the translation
    EXPECT_EQ(canvas.pixelColor(1, 1).alpha(), 0);
    EXPECT_GT(canvas.pixelColor(13, 15).alpha(), 0); // the blurred square spread out
    EXPECT_LT(canvas.pixelColor(15, 15).alpha(), 255);
    // The block must not run without a painter; if it does, it reports the failure itself.
    PushLayerDraw(nullptr, [](QPainter *) { ADD_FAILURE() << "drawn without a painter"; });
    DrawAndBlur(
        nullptr, [](QPainter *) { ADD_FAILURE() << "drawn without a painter"; }, 3);
}
