// SPDX-License-Identifier: AGPL-3.0-or-later
// The sketch value type: bounds, transforms, its bytes (deterministic, damaged and foreign
// bytes refused), images of a rectangle, and the helpers that thin strokes and trim sketches.
#include "ink/InkDrawing.h"
#include "ink/SketchHelpers.h"
#include "ink/VectorRenderer.h"

#include <QPainter>

#include <gtest/gtest.h>

#include "StrokeEntries.h"

using ink::InkDrawing;
using ink::InkPoint;
using ink::InkStroke;

namespace {

// Gives eleven evenly spaced points including both ends, 0.01 apart in time. The creation date is
// a fixed UTC moment instead of the current time, so equal arguments build equal strokes and the
// byte comparisons can hold.
InkStroke strokeLine(QPointF a, QPointF b, double width, QColor color = Qt::black, qint64 ms = 1000)
{
    InkStroke s;
    s.color = color;
    s.creationDate = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    for (int i = 0; i <= 10; ++i) {
        InkPoint p;
        p.location = a + (b - a) * (i / 10.0);
        p.size = {width, width};
        p.timeOffset = i * 0.01;
        s.points.append(p);
    }
    return s;
}


} // namespace

TEST(InkDrawing, BoundsGrowByHalfTheNibAndFollowTransforms)
{
    InkDrawing d({strokeLine({10, 10}, {110, 10}, 4)});
    // The nib is 4 wide, so the line grows by 2 on each side: x from 8 to 112 and y from 8 to 12.
    EXPECT_EQ(d.bounds(), QRectF(8, 8, 104, 4));
    const InkDrawing moved = d.transformed(QTransform::fromTranslate(100, 50));
    EXPECT_EQ(moved.bounds(), QRectF(108, 58, 104, 4));
    // Scaling scales the nib too.
    EXPECT_EQ(d.transformed(QTransform::fromScale(2, 2)).bounds(), QRectF(16, 16, 208, 8));
    // A mask cuts the bounds.
    InkStroke masked = strokeLine({0, 0}, {100, 0}, 10);
    // Without the mask the bounds would run from -5 to 105. The mask cuts the far half and also
    // the nib's overhang to the left of 0.
    masked.mask.addRect(0, -5, 50, 10);
    EXPECT_EQ(InkDrawing({masked}).bounds(), QRectF(0, -5, 50, 10));
    EXPECT_TRUE(InkDrawing().bounds().isNull());

    InkDrawing both = d;
    both.append(moved);
    ASSERT_EQ(both.strokes().size(), 2);
    // The union runs from (8, 8) to the far corner of the moved stroke, (212, 62), hence 204 by
    // 54.
    EXPECT_EQ(both.bounds(), QRectF(8, 8, 204, 54));
}

TEST(InkDrawing, BytesAreDeterministicAndRoundTrip)
{
    // The two strokes cover different branches of the format: a has a translucent colour, a
    // sheared and shifted transform and a mask with line, curve and close, while b has no mask and
    // no valid date.
    InkStroke a = strokeLine({0, 0}, {50, 20}, 3, QColor(200, 10, 30, 128), 5000);
    a.ink = ink::InkType::Marker;
    a.transform = QTransform(1, 0.5, -0.5, 1, 7, 9);
    a.mask.moveTo(0, 0);
    a.mask.lineTo(40, 0);
    a.mask.cubicTo(40, 10, 20, 20, 0, 20);
    a.mask.closeSubpath();
    InkStroke b = strokeLine({5, 5}, {6, 6}, 1);
    b.ink = ink::InkType::Pencil;
    b.creationDate = QDateTime(); // no date
    const InkDrawing d({a, b});

    const QByteArray bytes = d.toBytes();
    // The second drawing is built separately, so equal bytes must come from equal content and not
    // from one object being encoded twice.
    EXPECT_EQ(bytes, InkDrawing({a, b}).toBytes());
    const auto back = InkDrawing::fromBytes(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == d);
    EXPECT_EQ(back->toBytes(), bytes);
    // Stroke order is part of the content, so encoding must not sort the strokes.
    EXPECT_NE(InkDrawing({b, a}).toBytes(), bytes);
    // An empty drawing still encodes to something the decoder accepts, unlike the empty byte array
    // that the next test expects to be refused.
    EXPECT_TRUE(InkDrawing::fromBytes(InkDrawing().toBytes()).has_value());
}

TEST(InkDrawing, RefusesForeignDamagedAndOversizedBytes)
{
    const QByteArray good = InkDrawing({strokeLine({0, 0}, {10, 10}, 2)}).toBytes();
    QByteArray hugeCount = good;
    // The stroke count sits after the magic and version.
    hugeCount[6] = char(0xff);
    // Read low byte first, bytes 6 to 9 now make 2147483647, while the data holds a single stroke.
    // The decoder has to refuse such a count instead of relying on it.
    hugeCount[7] = char(0xff);
    hugeCount[8] = char(0xff);
    hugeCount[9] = char(0x7f);
    QByteArray badInk = good;
    // Byte 10 directly follows the four count bytes and is the ink kind of the first stroke.
    badInk[10] = char(9);
    // Apart from the empty and foreign entries, each case spoils one thing in bytes that would
    // otherwise decode. The trailing case means that a decoder must use up its input exactly, not
    // just find a valid start.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"foreign", QByteArray("bplist00\xd4\x01\x02\x03\x04", 13)},
        {"truncated", good.left(good.size() - 3)},
        {"trailing", good + QByteArray(1, 'x')},
        {"huge count", hugeCount},
        {"unknown ink", badInk},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(InkDrawing::fromBytes(c.bytes).has_value()) << c.name;
}

TEST(InkDrawing, ImageOfRectShowsOnlyThatRectAtTheScale)
{
    const InkDrawing d({strokeLine({10, 10}, {90, 10}, 4), strokeLine({10, 80}, {90, 80}, 4)});
    const QImage image = d.imageOfRect(QRectF(0, 0, 100, 50), 2);
    ASSERT_EQ(image.size(), QSize(200, 100));
    // At scale 2 the line covers rows 16 to 24, so this region holds 160 by 8, or 1280 pixels.
    // Asking for 1000 leaves room for soft edges.
    EXPECT_GT(inktest::inked(image, QRect(20, 16, 160, 8)), 1000); // the first line, at twice the size
    EXPECT_EQ(inktest::inked(image, QRect(0, 30, 200, 70)), 0);   // the second line is outside
    // Pixel (100, 20) is the drawing's point (50, 10), the middle of the first line.
    EXPECT_EQ(qAlpha(image.pixel(100, 20)), 255);
    // Dark appearance turns black ink light.
    const QImage dark = d.imageOfRect(QRectF(0, 0, 100, 50), 2, true);
    EXPECT_GT(qGray(dark.pixel(100, 20)), 200);
    EXPECT_TRUE(d.imageOfRect(QRectF(0, 0, 0, 50), 2).isNull());
    // A million units each way would need 10^12 pixels; the answer is a null image, the same as
    // for a rectangle without area.
    EXPECT_TRUE(d.imageOfRect(QRectF(0, 0, 1e6, 1e6), 1).isNull());
}

TEST(InkDrawing, NewestStrokeIsTheLatestCreated)
{
    // The latest date sits in the middle, so taking simply the first or the last stroke would
    // fail. The end points differ to show which stroke came back.
    const InkDrawing d({strokeLine({0, 0}, {1, 1}, 1, Qt::black, 3000), strokeLine({0, 0}, {2, 2}, 1, Qt::black, 9000),
                        strokeLine({0, 0}, {3, 3}, 1, Qt::black, 4000)});
    ASSERT_NE(d.newestStroke(), nullptr);
    EXPECT_EQ(d.newestStroke()->points.last().location, QPointF(2, 2));
    EXPECT_EQ(InkDrawing().newestStroke(), nullptr);
}

TEST(SketchHelpers, SimplifyKeepsWeightsOfKeptPoints)
{
    // A straight run with a bend: the simplification keeps the ends and the corner.
    QVector<QPointF> points;
    // Every point gets its own weight, so a weight paired with the wrong point shows up in the
    // comparison below. The corner (50, 0) is point 50, with weight 1.5.
    QVector<double> weights;
    for (int i = 0; i <= 100; ++i) {
        points.append(i <= 50 ? QPointF(i, 0) : QPointF(50, i - 50));
        weights.append(1 + i * 0.01);
    }
    const QVector<QPointF> simple = VectorRenderer().simplify(points, 0.5f, false);
    ASSERT_LT(simple.size(), points.size());
    const ink::WeightedPoints out = ink::simplifyPointsAndWeights(points, weights, 0.5);
    EXPECT_EQ(out.points, simple);
    ASSERT_EQ(out.weights.size(), out.points.size());
    for (qsizetype k = 0; k < out.points.size(); ++k) {
        // No location occurs twice in this input, so the lookup finds the one original index of a
        // kept point.
        const qsizetype i = points.lastIndexOf(out.points.at(k));
        ASSERT_GE(i, 0);
        EXPECT_DOUBLE_EQ(out.weights.at(k), weights.at(i));
    }

    // Uniform weights: the first N.
    const QVector<double> flat(points.size(), 3.0);
    const ink::WeightedPoints uniform = ink::simplifyPointsAndWeights(points, flat, 0.5);
    EXPECT_EQ(uniform.weights, QVector<double>(simple.size(), 3.0));

    // A stroke that does not get shorter comes back as it is.
    const QVector<QPointF> three{{0, 0}, {10, 10}, {20, 0}};
    // The middle point is 10 away from the line between the ends, far above the tolerance of 0.01,
    // so nothing can be dropped.
    const ink::WeightedPoints same = ink::simplifyPointsAndWeights(three, {1, 2, 3}, 0.01);
    EXPECT_EQ(same.points, three);
    EXPECT_EQ(same.weights, QVector<double>({1, 2, 3}));
}

TEST(SketchHelpers, FixDrawingKeepsIdentityUnlessStrokesAreDropped)
{
    auto d = std::make_shared<const InkDrawing>(
        QVector<InkStroke>{strokeLine({0, 0}, {100, 0}, 2), strokeLine({500, 500}, {600, 500}, 2)});
    // Comparing shared pointers compares addresses, so this asks for the same object and not
    // merely an equal drawing. Callers can then detect a change by comparing pointers.
    EXPECT_EQ(ink::fixDrawing(d, QRectF(-10, -10, 1000, 1000)), d);
    const auto trimmed = ink::fixDrawing(d, QRectF(-10, -10, 200, 200));
    ASSERT_NE(trimmed, d);
    ASSERT_EQ(trimmed->strokes().size(), 1);
    EXPECT_EQ(trimmed->strokes().first().points.first().location, QPointF(0, 0));
    // Strokes meeting the rectangle all kept: still the same object.
    EXPECT_EQ(ink::fixDrawing(d, QRectF(50, -5, 600, 600)), d);

    // An oversized stroke is dropped even when the rectangle holds everything.
    auto big = std::make_shared<const InkDrawing>(
        QVector<InkStroke>{strokeLine({0, 0}, {30000, 0}, 2), strokeLine({0, 10}, {10, 10}, 2)});
    // The rectangle reaches a million units in each direction, so the 30000 long stroke can only
    // be dropped for its own size.
    const auto fixed = ink::fixDrawing(big, QRectF(-1e6, -1e6, 2e6, 2e6));
    ASSERT_EQ(fixed->strokes().size(), 1);
    EXPECT_EQ(ink::fixDrawing(nullptr, QRectF(0, 0, 1, 1)), nullptr);
}
