// SPDX-License-Identifier: AGPL-3.0-or-later
// The look of excerpts: pieces, lines, handles, comment marks, cloze masks, masked rectangles
// and word outlines; note colours by fill type; the excerpt layers' strokes and blur covers.

#include <pageview/CoverageBlend_p.h>
#include <pageview/ExcerptDrawing.h>
#include <pageview/ExcerptRanges.h>
#include <model/QlStrokeRecord.h>

#include <QPainter>
#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A 600 x 600 page shown at 600 x 600: one page unit is one view unit and k = 1.
ExcerptPageGeometry page(int pageNo = 1)
{
    ExcerptPageGeometry g;
    g.pageNo = pageNo;
    g.size = QSizeF(600, 600);
    g.mediaRect = QRectF(0, 0, 600, 600);
    g.maskStrokeColor = Qt::blue;
    g.maskCoverColor = Qt::green;
    return g;
}

QVariantMap entry(int pageNo, QRectF rect)
{
    return {{"pageNo", pageNo}, {"rect", rect}};
}

QList<PageShapeLayer> shapes(const SelListDrawing &base, int pageNo = 1)
{
    SelListDrawing d = base;
    d.addShapeLayer = true;
    QList<PageShapeLayer> out;
    drawSelList(nullptr, page(pageNo), d, &out);
    return out;
}

QImage drawn(const SelListDrawing &d, const ExcerptPageGeometry &g = page())
{
    QImage img(600, 600, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    drawSelList(&p, g, d);
    return img;
}

// How far two drawings of the same shape apart: the share of the drawn coverage that differs,
// and the largest difference of one pixel's alpha.
struct Difference
{
    double share = 0;
    int largest = 0;
};

Difference compare(const QImage &a, const QImage &b)
{
    double total = 0, differ = 0;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int aa = qAlpha(a.pixel(x, y)), bb = qAlpha(b.pixel(x, y));
            total += std::max(aa, bb);
            differ += std::abs(aa - bb);
            largest = std::max(largest, std::abs(aa - bb));
        }
    return {total > 0 ? differ / total : 0, largest};
}

template<typename Draw>
QImage onTransparent(double scale, QPointF shift, Draw draw)
{
    QImage img(300, 220, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(shift);
    p.scale(scale, scale);
    draw(p);
    return img;
}

// The filled lines cover what the pen strokes: the same dashes at the same phase, widths and
// corners, at tile scales and off the pixel grid; only antialiasing differs.
TEST(ExcerptDrawing, FilledLinesMatchThePen)
{
    const QColor colour(20, 40, 230, 200);
    struct Case
    {
        double scale;
        QPointF shift;
        QRectF rect;
        double d; // line unit
    };
    const Case cases[] = {
        {1, {0, 0}, QRectF(20, 30, 200, 120), 1},
        {2, {0.3, 0.7}, QRectF(10.25, 12.4, 101.3, 70.9), 1.02},
        {3.7, {-5.5, 2.25}, QRectF(6.1, 8.3, 58.77, 41.2), 0.77},
        {2, {0, 0}, QRectF(20, 20, 3.1, 60), 1.3}, // narrower than a dash
        {4, {1.5, 0}, QRectF(5, 5, 40.5, 30.5), 2.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("scale %1 rect %2,%3 %4x%5")
                         .arg(c.scale)
                         .arg(c.rect.x())
                         .arg(c.rect.y())
                         .arg(c.rect.width())
                         .arg(c.rect.height())
                         .toStdString());
        const QRectF everything(-1e6, -1e6, 2e6, 2e6);
        // The masked rectangle's outline: 1.5d wide, 3d on, 1.5d off.
        const QImage dashedBox = onTransparent(c.scale, c.shift, [&](QPainter &p) {
            QPen pen(colour, 1.5 * c.d, Qt::CustomDashLine, Qt::FlatCap);
            pen.setDashPattern({2.0, 1.0});
            p.setPen(pen);
            p.drawRect(c.rect);
        });
        const Difference box = compare(
            dashedBox, onTransparent(c.scale, c.shift, [&](QPainter &p) {
                fillDashedRectOutline(p, c.rect, 1.5 * c.d, 3 * c.d, 1.5 * c.d, colour,
                                      everything);
            }));
        EXPECT_LT(box.share, 0.04);
        EXPECT_LT(box.largest, 140);
        // The cloze underline: 2d wide, 6d on, 3d off.
        const double y = c.rect.bottom() + 2 * c.d;
        const Difference underline = compare(
            onTransparent(c.scale, c.shift, [&](QPainter &p) {
                QPen pen(colour, 2 * c.d, Qt::CustomDashLine, Qt::FlatCap);
                pen.setDashPattern({3.0, 1.5});
                p.setPen(pen);
                p.drawLine(QPointF(c.rect.left(), y), QPointF(c.rect.right(), y));
            }),
            onTransparent(c.scale, c.shift, [&](QPainter &p) {
                fillDashedHorizontal(p, c.rect.left(), c.rect.right(), y, 2 * c.d, 6 * c.d,
                                     3 * c.d, colour, everything);
            }));
        EXPECT_LT(underline.share, 0.04);
        EXPECT_LT(underline.largest, 140);
        // The area excerpt's box: width d, mitred corners.
        const Difference solid = compare(
            onTransparent(c.scale, c.shift, [&](QPainter &p) {
                p.setPen(QPen(colour, c.d, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                p.drawRect(c.rect);
            }),
            onTransparent(c.scale, c.shift,
                          [&](QPainter &p) { fillRectOutline(p, c.rect, c.d, colour); }));
        EXPECT_LT(solid.share, 0.04);
        EXPECT_LT(solid.largest, 140);
        // A clip box skips dashes without moving the others.
        const QRectF half(c.rect.left() - 10, c.rect.top() - 10, c.rect.width() / 2 + 10,
                          c.rect.height() + 20);
        const Difference clipped = compare(
            onTransparent(c.scale, c.shift, [&](QPainter &p) {
                p.setClipRect(half);
                p.drawImage(QRectF(-c.shift.x() / c.scale, -c.shift.y() / c.scale,
                                   300 / c.scale, 220 / c.scale),
                            dashedBox);
            }),
            onTransparent(c.scale, c.shift, [&](QPainter &p) {
                p.setClipRect(half);
                fillDashedRectOutline(p, c.rect, 1.5 * c.d, 3 * c.d, 1.5 * c.d, colour, half);
            }));
        EXPECT_LT(clipped.share, 0.05);
        // A clip on whole device pixels, as tiles have: the same lines, cut there.
        QTransform t;
        t.translate(c.shift.x(), c.shift.y());
        t.scale(c.scale, c.scale);
        const QRectF pixels = t.inverted().mapRect(QRectF(40, 30, 100, 90));
        const Difference cut = compare(
            onTransparent(c.scale, c.shift, [&](QPainter &p) {
                p.setClipRect(pixels);
                QPen pen(colour, 1.5 * c.d, Qt::CustomDashLine, Qt::FlatCap);
                pen.setDashPattern({2.0, 1.0});
                p.setPen(pen);
                p.drawRect(c.rect);
                p.setPen(QPen(colour, c.d, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                p.drawRect(c.rect.adjusted(1, 1, -1, -1));
            }),
            onTransparent(c.scale, c.shift, [&](QPainter &p) {
                p.setClipRect(pixels);
                fillDashedRectOutline(p, c.rect, 1.5 * c.d, 3 * c.d, 1.5 * c.d, colour, pixels);
                fillRectOutline(p, c.rect.adjusted(1, 1, -1, -1), c.d, colour);
            }));
        EXPECT_LT(cut.share, 0.05);
        EXPECT_LT(cut.largest, 140);
    }
}

// The small shapes' rows blend eight pixels at a time where they can: every pixel must come out
// as the one-pixel form makes it, whatever the coverage (none, negative, not a number, around
// the full-coverage threshold, whole), the colour, the pixel beneath and the row's length.
TEST(ExcerptDrawing, RowBlendEqualsThePixelByPixelForm)
{
    QRandomGenerator rng(29);
    const float special[] = {0.0f, -0.5f, 1.0f, 0.999f, 0.9989f, 0.0019f, 0.002f, 0.5f,
                             std::numeric_limits<float>::quiet_NaN(), 1e-9f};
    auto premultiplied = [&] {
        const QRgb c = qRgba(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256)),
                             int(rng.bounded(256)));
        return quint32(qPremultiply(c));
    };
    for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 64, 67}) {
        for (int round = 0; round < 40; ++round) {
            std::vector<float> cover(static_cast<size_t>(n));
            std::vector<quint32> pixels(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                cover[size_t(i)] = rng.bounded(3) == 0 ? special[rng.bounded(10)]
                                                       : float(rng.generateDouble());
                // Transparent, opaque and in-between pixels beneath.
                pixels[size_t(i)] = round % 3 == 0 ? 0u : premultiplied();
            }
            // Opaque, transparent-ish and see-through colours.
            const quint32 colour = round % 4 == 0 ? 0xff2040e6u : premultiplied();
            std::vector<quint32> plain = pixels, fast = pixels;
            coverageblend::blendRowPlain(plain.data(), cover.data(), n, colour);
            coverageblend::blendRow(fast.data(), cover.data(), n, colour);
            ASSERT_EQ(plain, fast) << "length " << n << " round " << round;
        }
    }
    // Rows under one coverage, blended together, come out as blended row by row.
    for (int n : {1, 3, 8, 9, 20}) {
        QImage block(24, 6, QImage::Format_ARGB32_Premultiplied), rows(24, 6, block.format());
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 24; ++x)
                block.setPixel(x, y, premultiplied());
        rows = block.copy();
        std::vector<float> cover(static_cast<size_t>(n));
        for (float &c : cover)
            c = rng.bounded(3) == 0 ? special[rng.bounded(10)] : float(rng.generateDouble());
        const quint32 colour = premultiplied();
        coverageblend::blendBlock(block.bits() + block.bytesPerLine() + 8, block.bytesPerLine(), 4,
                                  cover.data(), n, colour);
        for (int y = 1; y < 5; ++y)
            coverageblend::blendRowPlain(reinterpret_cast<quint32 *>(rows.scanLine(y)) + 2,
                                         cover.data(), n, colour);
        ASSERT_EQ(block, rows) << "length " << n;
    }
    // Whole coverage is source-over of the colour; none leaves the pixel.
    quint32 px[2] = {0xff0000ffu, 0x80400000u};
    const float whole[2] = {1.0f, 0.0f};
    coverageblend::blendRowPlain(px, whole, 2, 0x80800000u);
    EXPECT_EQ(px[0], 0xff80007fu);
    EXPECT_EQ(px[1], 0x80400000u);
}

// The shapes' set-up works out only the end pixels of a span and its rectangles inline: each must
// give what the pixel-by-pixel share and Qt's own rectangle operations give, on and off the
// pixel grid, for empty, reversed, unordered and far-off spans and rectangles.
TEST(ExcerptDrawing, SpanSharesAndRectanglesEqualTheirReferences)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Span
    {
        double a, b;
    };
    const Span spans[] = {{3, 9},         {3.25, 8.75}, {3.5, 3.75}, {4, 4},     {5.5, 5.5},
                          {9, 3},         {-20, 40},    {-2.5, 1.5}, {11.2, 30}, {0, 1},
                          {6.999, 7.001}, {nan, 5},     {2, nan},    {-1e300, 1e300}};
    for (const Span &span : spans)
        for (const int from : {-3, 0, 2, 5}) {
            for (const int count : {1, 4, 9, 16}) {
                std::vector<float> fast(size_t(count), -1.0f);
                coverageblend::spanCovers(span.a, span.b, from, count, fast.data());
                for (int i = 0; i < count; ++i) {
                    const float expected = coverageblend::spanCover(span.a, span.b, from + i);
                    if (std::isnan(expected)) {
                        EXPECT_TRUE(std::isnan(fast[size_t(i)]));
                    } else {
                        ASSERT_EQ(fast[size_t(i)], expected)
                            << span.a << ".." << span.b << " pixel " << from + i;
                    }
                }
            }
        }
    QRandomGenerator rng(37);
    auto coordinate = [&] {
        // Whole pixels, halves and arbitrary fractions, on both sides of zero.
        const double v = rng.bounded(80.0) - 20;
        switch (rng.bounded(3)) {
        case 0:
            return std::round(v);
        case 1:
            return std::round(v * 2) / 2;
        default:
            return v;
        }
    };
    for (int round = 0; round < 2000; ++round) {
        const QRectF a(coordinate(), coordinate(), coordinate() / 2, coordinate() / 2);
        const QRectF b(coordinate(), coordinate(), coordinate() / 2, coordinate() / 2);
        ASSERT_EQ(coverageblend::normalizedRect(a), a.normalized());
        ASSERT_EQ(coverageblend::overlaps(a, b), a.intersects(b)) << round;
        const QRectF na = a.normalized(), nb = b.normalized();
        ASSERT_EQ(coverageblend::alignedRect(na), na.toAlignedRect());
        const QRect meet = coverageblend::intersected(na.toAlignedRect(), nb.toAlignedRect());
        const QRect qtMeet = na.toAlignedRect() & nb.toAlignedRect();
        ASSERT_EQ(meet.isEmpty(), qtMeet.isEmpty()) << round;
        if (!qtMeet.isEmpty()) {
            ASSERT_EQ(meet, qtMeet);
        }
    }
}

// A dash turning a corner gets its bevel's share from sample points: counted as the painter's
// own point test counts them, also for corners on the samples' grid and edges through samples.
TEST(ExcerptDrawing, BevelSamplesMatchThePolygonTest)
{
    QRandomGenerator rng(31);
    auto coordinate = [&] {
        // Half the corners on eighths of a pixel, where samples and edges meet.
        const double v = rng.bounded(40.0);
        return rng.bounded(2) ? std::round(v * 8) / 8 : v;
    };
    for (int round = 0; round < 300; ++round) {
        const QPointF corner(coordinate(), coordinate());
        const double half = 0.25 + rng.bounded(4.0);
        // A bevel: the corner, then its two sides' outer points, closed.
        const QPointF dirs[4] = {{0, -half}, {half, 0}, {0, half}, {-half, 0}};
        const int side = int(rng.bounded(4));
        QPolygonF bevel({corner, corner + dirs[side], corner + dirs[(side + 1) % 4], corner});
        if (round % 5 == 0)
            bevel = QPolygonF({corner, corner + QPointF(half, half / 3), corner + QPointF(-half, half)});
        const QRect box = bevel.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
        for (int py = box.top(); py <= box.bottom(); ++py)
            for (int px = box.left(); px <= box.right(); ++px) {
                int expected = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        expected += bevel.containsPoint(
                            QPointF(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4), Qt::OddEvenFill);
                ASSERT_EQ(coverageblend::samplesInside(bevel, px, py), expected)
                    << "round " << round << " pixel " << px << "," << py;
            }
    }
}

// The dashes of one side of a masked rectangle's outline are filled together: every pixel must
// come out as filling them one by one leaves it, off the pixel grid, clipped or not; dashes that
// would share a pixel are refused and nothing is drawn.
TEST(ExcerptDrawing, DashRunsEqualDashByDash)
{
    QRandomGenerator rng(37);
    for (int round = 0; round < 200; ++round) {
        const bool horizontal = round % 2 == 0;
        QImage base(64, 64, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                base.setPixel(x, y, qPremultiply(qRgba(int(rng.bounded(256)), int(rng.bounded(256)),
                                                       int(rng.bounded(256)), int(rng.bounded(256)))));
        const QRect clip = round % 3 == 0 ? QRect(5, 7, 40, 30) : base.rect();
        // Dashes along one line, 1 to 7 pixels long, with gaps of at least a pixel (or, every
        // fifth round, of less).
        std::vector<QRectF> dashes;
        const double across = 2 + rng.generateDouble() * 20, width = 0.5 + rng.generateDouble() * 4;
        double at = rng.generateDouble() * 4 - 2;
        while (at < 60) {
            const double length = 1 + rng.generateDouble() * 6;
            dashes.push_back(horizontal ? QRectF(at, across, length, width)
                                        : QRectF(across, at, width, length));
            at += length + (round % 5 == 4 ? rng.generateDouble() : 1 + rng.generateDouble() * 3);
        }
        const quint32 colour = qPremultiply(qRgba(20, 200, 90, int(40 + rng.bounded(216))));
        QImage one = base.copy(), together = base.copy();
        bool shared = false;
        for (size_t i = 1; i < dashes.size(); ++i) {
            const QRectF &p = dashes[i - 1], &d = dashes[i];
            shared |= horizontal ? std::ceil(p.right()) > std::floor(d.left())
                                 : std::ceil(p.bottom()) > std::floor(d.top());
        }
        for (const QRectF &d : dashes)
            coverageblend::fillRect({one.bits(), one.bytesPerLine(), clip}, d, colour);
        std::vector<QRectF> run = dashes;
        const bool filled = coverageblend::fillDashes({together.bits(), together.bytesPerLine(), clip},
                                                      run, horizontal, colour);
        EXPECT_EQ(filled, !shared) << "round " << round;
        if (filled)
            ASSERT_EQ(together, one) << "round " << round;
        else
            ASSERT_EQ(together, base) << "round " << round;
    }
}

TEST(ExcerptDrawing, PiecesAndLinesByType)
{
    SelListDrawing d;
    d.selList = {entry(1, {100, 400, 200, 20})};
    d.penColor = Qt::red;
    d.fillColor = QColor(255, 255, 0, 128);

    d.type = 0;
    QList<PageShapeLayer> layers = shapes(d);
    ASSERT_EQ(layers.size(), 1); // the fill, no line
    d.fillColor = Qt::transparent;
    EXPECT_TRUE(shapes(d).isEmpty());

    d.fillColor = QColor(255, 255, 0, 128);
    d.type = 1;
    layers = shapes(d);
    ASSERT_EQ(layers.size(), 2);
    EXPECT_DOUBLE_EQ(layers.at(1).lineWidth, 1);
    d.type = 2;
    EXPECT_DOUBLE_EQ(shapes(d).at(1).lineWidth, 2);

    // Text mode underlines the piece; area mode boxes it. Page y 400..420 is view y 180..200.
    d.texSelMode = true;
    EXPECT_EQ(shapes(d).at(1).path.boundingRect(), QRectF(100, 200, 200, 0));
    d.texSelMode = false;
    EXPECT_EQ(shapes(d).at(1).path.boundingRect(), QRectF(100, 180, 200, 20));

    // Painted: the fill inside, the pen's box on the edge.
    d.type = 1;
    const QImage img = drawn(d);
    EXPECT_EQ(img.pixelColor(200, 190), QColor(255, 255, 127));
    EXPECT_EQ(img.pixelColor(200, 180).red(), 255);
    EXPECT_LT(img.pixelColor(200, 180).green(), 200);
}

TEST(ExcerptDrawing, HandlesOnTheFirstAndLastPagesOnly)
{
    SelListDrawing d;
    d.selList = {entry(1, {100, 400, 200, 20}), entry(2, {50, 300, 200, 20}),
                 entry(3, {60, 200, 100, 20})};
    d.drawStartEnd = true;
    d.startEndOnly = true;
    d.texSelMode = true;
    // Page 1: the start handle (bar and knob); page 2: none; page 3: the end handle.
    const QList<PageShapeLayer> first = shapes(d, 1);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first.at(1).path.boundingRect().center(), QPointF(100, 170)); // V.y - 10k
    EXPECT_TRUE(shapes(d, 2).isEmpty());
    const QList<PageShapeLayer> last = shapes(d, 3);
    ASSERT_EQ(last.size(), 2);
    EXPECT_EQ(last.at(1).path.boundingRect().center(), QPointF(160, 410)); // B + 10k

    // Read-only: no knobs, wider bars with an inward tick along the edge.
    d.readOnly = true;
    const QList<PageShapeLayer> ro = shapes(d, 1);
    ASSERT_EQ(ro.size(), 1);
    EXPECT_DOUBLE_EQ(ro.at(0).lineWidth, 3);
    EXPECT_EQ(ro.at(0).path.boundingRect(), QRectF(100, 180, 20, 20));

    // Start and end only: no pieces, even with a fill.
    d.fillColor = Qt::yellow;
    d.type = 2;
    EXPECT_EQ(shapes(d, 2).size(), 0);
}

TEST(ExcerptDrawing, CommentMarkBesideTheLastPieceOnItsPage)
{
    SelListDrawing d;
    d.selList = {entry(1, {100, 400, 200, 20}), entry(2, {100, 400, 200, 20})};
    d.commentsIcon = commentIconTinted(Qt::red);
    // The mark's square: page (301, 395, 10, 10) is view (301, 195, 10, 10).
    EXPECT_EQ(drawn(d, page(1)).pixelColor(306, 200), QColor(Qt::white));
    const QImage second = drawn(d, page(2));
    EXPECT_EQ(second.pixelColor(306, 200).red(), 255);
    EXPECT_LT(second.pixelColor(306, 200).green(), 100);
}

AttributedString twoLines()
{
    // "ab cd" with "ab" on one line and "cd" on the next.
    AttributedString s;
    auto put = [&](const QString &c, QRectF r) {
        s.append(c, {{"char_rect", r}, {"char_page", 1}});
    };
    put("a", {100, 400, 10, 20});
    put("b", {110, 400, 10, 20});
    put(" ", {});
    put("c", {100, 300, 10, 20});
    put("d", {110, 300, 10, 20});
    return s;
}

TEST(ExcerptDrawing, ClozeMasksCoverUntappedRangesAndUnderlineEveryLine)
{
    SelListDrawing d;
    d.attributedText = twoLines();
    d.hasAttributedText = true;
    d.maskRangeList = variantFromRangeList({{0, 5}});
    d.fillColor = Qt::transparent;
    d.emphasisAsClozeOnBook = true;
    ExcerptPageGeometry g = page();
    QImage img = drawn(d, g);
    // Both lines covered (view y 180..200 and 280..300) and underlined 2d below.
    EXPECT_EQ(img.pixelColor(110, 190), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(110, 290), QColor(Qt::green));
    auto underlined = [](const QImage &im, int y) {
        for (int x = 100; x < 120; ++x)
            if (im.pixelColor(x, y) == QColor(Qt::blue))
                return true;
        return false;
    };
    EXPECT_TRUE(underlined(img, 202));
    EXPECT_TRUE(underlined(img, 302));
    // The tapped range shows only its underline.
    g.tapObject = QVariant::fromValue(TextRange{0, 5});
    img = drawn(d, g);
    EXPECT_EQ(img.pixelColor(110, 190), QColor(Qt::white));
    EXPECT_TRUE(underlined(img, 202));
}

TEST(ExcerptDrawing, WordOutlinesOnlyWithTextCoordinates)
{
    SelListDrawing d;
    d.attributedText = twoLines();
    d.hasAttributedText = true;
    d.maskColor = Qt::red;
    auto outlined = [](const QImage &im) {
        for (int y = 175; y < 205; ++y)
            if (im.pixelColor(100, y) != QColor(Qt::white))
                return true;
        return false;
    };
    EXPECT_FALSE(outlined(drawn(d)));
    d.requireTextCoords = true;
    EXPECT_TRUE(outlined(drawn(d)));
    d.hasAttributedText = false;
    EXPECT_FALSE(outlined(drawn(d)));
}

TEST(ExcerptDrawing, MaskedRectanglesAreCutToTheFirstPieceOfTheirPage)
{
    SelListDrawing d;
    d.selList = {entry(1, {100, 300, 100, 100})};
    d.maskRectList = {QVariantMap{{"pageNo", 1}, {"rect", QRectF(150, 350, 200, 200)}},
                      QVariantMap{{"pageNo", 2}, {"rect", QRectF(0, 0, 600, 600)}}};
    d.maskColor = Qt::red;
    const QImage img = drawn(d);
    // Cut to (150, 350, 50, 50): view (150, 200, 50, 50), red at half alpha inside.
    EXPECT_EQ(img.pixelColor(175, 225), QColor(255, 127, 127));
    EXPECT_EQ(img.pixelColor(260, 150), QColor(Qt::white)); // outside the piece
    EXPECT_EQ(img.pixelColor(50, 50), QColor(Qt::white));   // the other page's mask

    d.emphasisAsClozeOnBook = true;
    d.fillColor = Qt::transparent;
    EXPECT_EQ(drawn(d).pixelColor(175, 225), QColor(Qt::green));
}

TEST(ExcerptDrawing, NoteColoursByFillType)
{
    const QColor P(200, 100, 0);
    const QVariantMap text{{"texSelMode", true}};
    const QVariantMap area{{"texSelMode", false}};
    auto look = [&](const QString &style, const QVariantMap &data, bool gray = false,
                    QVariantMap info = {}, bool highlights = false) {
        return noteLook(
            {{"pencolor", P}, {"style", style}, {"userData", data}, {"highlights", highlights}},
            info, gray);
    };
    // The fill type is the digit before the style's last character.
    const ExcerptLook fill = look("quills-annotation5x1c", area);
    EXPECT_NEAR(fill.fillColor.alphaF(), 0.7, 0.01);
    EXPECT_EQ(fill.penColor.alpha(), 0);
    const ExcerptLook lined = look("quills-annotation5x0c", area);
    EXPECT_EQ(lined.penColor, blendColors(P, Qt::black, 0.7));
    EXPECT_EQ(look("", text).penColor, blendColors(P, Qt::black, 0.7));
    EXPECT_EQ(look("", text).fillColor.rgb(), P.rgb());
    EXPECT_EQ(look("", area).fillColor.alpha(), 0);
    EXPECT_EQ(look("", area).penColor, P);
    EXPECT_EQ(look("quills-annotation5x3c", text).fillColor.alpha(), 0);
    EXPECT_NEAR(look("quills-annotation5x1c", area, true).fillColor.alphaF(), 0.3, 0.01);
    EXPECT_NEAR(look("quills-annotation5x1c", area, false, {{"emphasisAsClozeOnBook", true}})
                    .fillColor.alphaF(),
                0.3, 0.01);
    QVariantMap withText = area;
    withText.insert("attributedText", QVariant::fromValue(AttributedString(QStringLiteral("x"))));
    EXPECT_NEAR(look("quills-annotation5x1c", withText, false, {{"requireDisplayTextCoords", true}})
                    .fillColor.alphaF(),
                0.35, 0.01);
    EXPECT_EQ(look("quills-annotation1c", area, false, {}, true).fillColor.alpha(), 0);
    EXPECT_EQ(fill.maskColor, blendColors(P, Qt::black, 0.9));
}

// The annotated export leaves out exactly the mark the note's annotation object draws: a
// text excerpt's fill (its highlight) or, unfilled, its underline; a picture's frame. What no
// annotation draws (a filled excerpt's underline, a picture's fill) stays on the page.
TEST(ExcerptDrawing, AnnotatedExportLeavesTheAnnotationsMarkOut)
{
    const QColor P(200, 100, 0);
    const QVariantMap exporting{{"marksAsAnnotations", true}};
    struct Case
    {
        const char *style;
        bool text;
        bool filled; // what excerptFilled says, which picks highlight or underline
        bool fillKept;
        bool penKept;
    } cases[] = {
        {"quills-annotation5x1c", true, true, false, false},
        {"quills-annotation5x0c", true, true, false, true},
        {"quills-annotation5x2c", true, false, false, false},
        {"", true, true, false, true},
        {"quills-annotation5x0c", false, true, true, false},
        {"quills-annotation5x2c", false, false, false, false},
    };
    for (const Case &c : cases) {
        const QVariantMap entry{{"pencolor", P},
                                {"style", QString::fromLatin1(c.style)},
                                {"userData", QVariantMap{{"texSelMode", c.text}}}};
        const ExcerptLook screen = noteLook(entry, {}, false);
        const ExcerptLook printed = noteLook(entry, exporting, false);
        const std::string at = std::string(c.style) + (c.text ? " text" : " picture");
        EXPECT_EQ(excerptFilled(QString::fromLatin1(c.style), c.text, false), c.filled) << at;
        EXPECT_EQ(printed.fillColor.alpha() != 0, c.fillKept) << at;
        EXPECT_EQ(printed.penColor.alpha() != 0, c.penKept) << at;
        if (c.fillKept) {
            EXPECT_EQ(printed.fillColor, screen.fillColor) << at;
        }
        if (c.penKept) {
            EXPECT_EQ(printed.penColor, screen.penColor) << at;
        }
    }
}

QVariantMap record(int angle = 0)
{
    return {{"mediaRect", QRectF(0, 0, 600, 600)},
            {"bounds", QRectF(0, 0, 600, 600)},
            {"angle", angle}};
}

QImage layer(qint64 index, const QVariantMap &info, const PageTheme &theme = PageTheme(),
             const QImage &blur = QImage(), QVariant tap = {})
{
    QImage img(600, 600, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    ExcerptPageGeometry g = page();
    g.tapObject = tap;
    drawExcerptLayer(p, index, info, g, theme, blur);
    return img;
}

TEST(ExcerptLayers, StrokesByLayerAngleAndTheme)
{
    const QVariantMap ink = QlStrokeRecord::make({{100, 300}, {300, 300}}, {10, 10},
                                                 QlStrokeRecord::colorString(Qt::black));
    QVariantMap info = record();
    info.insert("strokes", QVariantList{ink});
    const QImage one = layer(1, info);
    EXPECT_EQ(one.pixelColor(200, 300), QColor(Qt::black));
    EXPECT_EQ(layer(2, info).pixelColor(200, 300), QColor(Qt::white));
    EXPECT_EQ(layer(3, info).pixelColor(200, 300), QColor(Qt::white));
    info.insert("strokesFloat", QVariantList{ink});
    EXPECT_EQ(layer(3, info).pixelColor(200, 300), QColor(Qt::black));
    // 360 degrees draws as 0.
    QVariantMap turned = info;
    turned.insert("angle", 360);
    EXPECT_EQ(layer(1, turned), one);
    // Under "Gray" black ink is drawn white.
    QImage dark(600, 600, QImage::Format_ARGB32_Premultiplied);
    dark.fill(Qt::black);
    {
        QPainter p(&dark);
        drawExcerptLayer(p, 1, info, page(), PageTheme::named("Gray"), QImage());
    }
    EXPECT_EQ(dark.pixelColor(200, 300), QColor(Qt::white));

    // With cloze emphasis, translucent ink is opaque until it is the tapped stroke.
    const QVariantMap marker = QlStrokeRecord::make(
        {{100, 100}, {300, 100}}, {10, 10}, QlStrokeRecord::colorString(QColor(255, 0, 0, 64)));
    QVariantMap cloze = record();
    cloze.insert("strokes", QVariantList{marker});
    cloze.insert("emphasisAsClozeOnBook", true);
    EXPECT_EQ(layer(1, cloze).pixelColor(200, 500), QColor(Qt::red));
    EXPECT_NE(layer(1, cloze, PageTheme(), QImage(), marker).pixelColor(200, 500), QColor(Qt::red));
}

// A record's notes are prepared once for all its tiles: a new record with a changed note, the
// same record on a page of another size or under another theme, draws what it now holds.
TEST(ExcerptLayers, NotesDrawWhatTheirRecordNowHolds)
{
    auto note = [](QColor colour, QRectF r) {
        return QVariantMap{{"userData", QVariantMap{{"selLst", QVariantList{entry(1, r)}},
                                                    {"texSelMode", true}}},
                           {"style", QString()},
                           {"pencolor", colour}};
    };
    QVariantMap info = record();
    info.insert("notesInfo", QVariantList{note(Qt::red, {100, 100, 200, 50})});
    const QImage red = layer(0, info);
    EXPECT_GT(red.pixelColor(200, 475).red(), red.pixelColor(200, 475).blue());

    // The list changed in place in a copy: a new list, drawn with its new colour.
    QVariantList notes = info.value("notesInfo").toList();
    notes[0] = note(Qt::blue, {100, 100, 200, 50});
    QVariantMap blueInfo = info;
    blueInfo.insert("notesInfo", notes);
    const QImage blue = layer(0, blueInfo);
    EXPECT_GT(blue.pixelColor(200, 475).blue(), blue.pixelColor(200, 475).red());
    // The first record still draws as it did.
    EXPECT_EQ(layer(0, info), red);

    // A page shown at half the size puts the note at half the place (page coordinates run
    // upwards: the note lies at view y 450..500, then 225..250).
    QImage half(600, 600, QImage::Format_ARGB32_Premultiplied);
    half.fill(Qt::white);
    {
        QPainter p(&half);
        ExcerptPageGeometry g = page();
        g.size = QSizeF(300, 300);
        drawExcerptLayer(p, 0, info, g, PageTheme(), QImage());
    }
    EXPECT_EQ(half.pixelColor(200, 475), QColor(Qt::white));
    EXPECT_NE(half.pixelColor(100, 237), QColor(Qt::white));

    // Under "Gray" the fill is fainter (0.3 instead of 0.7 of the colour).
    const QImage gray = layer(0, info, PageTheme::named("Gray"));
    EXPECT_GT(gray.pixelColor(200, 475).green(), red.pixelColor(200, 475).green());
}

// The layer finds each note's shapes once for all tiles of a record: every tile, whatever is
// tapped in it, is what drawing each note alone into it makes, pixel for pixel.
TEST(ExcerptLayers, TilesOfARecordDrawEachNoteAsAlone)
{
    auto note = [](const QVariantMap &data, QColor colour, const QVariantList &masks = {},
                   bool comments = false) {
        return QVariantMap{{"userData", data},
                           {"style", QString()},
                           {"pencolor", colour},
                           {"maskRects", masks},
                           {"hasComments", comments}};
    };
    QVariantMap text{{"selLst", QVariantList{entry(1, {100, 300, 20, 120})}},
                     {"texSelMode", true},
                     {"attributedText", QVariant::fromValue(twoLines())},
                     {"maskRangeList", variantFromRangeList({{0, 2}, {3, 2}})}};
    const QVariantMap area{{"selLst", QVariantList{entry(1, {290.3, 150.7, 160.4, 240.1})}},
                           {"texSelMode", false}};
    // Pieces on two pages, one with its own outline points; only this page's are drawn.
    const QVariantMap outlined{
        {"selLst",
         QVariantList{entry(2, {0, 0, 50, 50}),
                      QVariantMap{{"pageNo", 1},
                                  {"rect", QRectF(40, 40, 200, 60)},
                                  {"path", QVariantList{QPointF(40, 40), QPointF(240, 40),
                                                        QPointF(240, 100), QPointF(40, 80)}}},
                      entry(1, {60, 480, 480, 30})}},
        {"texSelMode", false}};
    const QVariantMap maskBox{{"pageNo", 1}, {"rect", QRectF(300.2, 200.9, 100.5, 120.3)}};
    QVariantMap info = record();
    info.insert("notesInfo",
                QVariantList{note(text, QColor(255, 200, 0)),
                             note(area, QColor(30, 160, 90), {maskBox}, true),
                             note(outlined, QColor(200, 40, 200), {}, true)});
    for (const bool cloze : {false, true}) {
        QVariantMap shown = info;
        shown.insert("emphasisAsClozeOnBook", cloze);
        shown.insert("requireDisplayTextCoords", cloze);
        // Nothing tapped, a mask range, a masked rectangle: the same record each time.
        for (const QVariant &tap :
             {QVariant(), QVariant::fromValue(TextRange{0, 2}), QVariant(maskBox)}) {
            for (int tile = 0; tile < 4; ++tile) {
                SCOPED_TRACE(QStringLiteral("cloze %1 tile %2 tap %3")
                                 .arg(cloze)
                                 .arg(tile)
                                 .arg(tap.typeName())
                                 .toStdString());
                ExcerptPageGeometry g = page();
                g.tapObject = tap;
                // Tiles of 300 x 300 page points at zoom 2 with a whole-pixel clip.
                auto drawTile = [&](auto draw) {
                    QImage img(600, 600, QImage::Format_ARGB32_Premultiplied);
                    img.fill(Qt::white);
                    QPainter p(&img);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.translate(-600.0 * (tile % 2), -600.0 * (tile / 2));
                    p.scale(2, 2);
                    p.setClipRect(QRectF(300 * (tile % 2), 300 * (tile / 2), 300, 300));
                    draw(p);
                    return img;
                };
                const QImage together = drawTile(
                    [&](QPainter &p) { drawExcerptLayer(p, 0, shown, g, PageTheme(), QImage()); });
                const QImage alone = drawTile([&](QPainter &p) {
                    for (const QVariant &v : shown.value("notesInfo").toList()) {
                        const QVariantMap e = v.toMap();
                        const ExcerptLook look = noteLook(e, shown, false);
                        SelListDrawing d = coverDrawing(e.value("userData").toMap(),
                                                        e.value("maskRects").toList(), cloze,
                                                        look.fillColor);
                        d.penColor = look.penColor;
                        d.maskColor = look.maskColor;
                        d.type = 1;
                        d.emphasisAsClozeOnBook = cloze;
                        if (e.value("hasComments").toBool()) {
                            QColor tint = look.maskColor;
                            tint.setAlphaF(0.5f);
                            d.commentsIcon = commentIconTinted(tint);
                        }
                        drawSelList(&p, g, d);
                    }
                });
                ASSERT_EQ(together, alone);
                // Every tile shows some note.
                QImage blank(600, 600, QImage::Format_ARGB32_Premultiplied);
                blank.fill(Qt::white);
                EXPECT_NE(together, blank);
            }
        }
    }
}

TEST(ExcerptLayers, BlurCoversTheExcerptAreasOnly)
{
    QVariantMap info = record();
    info.insert("renderBlur", true);
    const QVariantMap data{{"selLst", QVariantList{entry(1, {100, 400, 200, 100})}},
                           {"texSelMode", false}};
    info.insert("notesInfo", QVariantList{QVariantMap{{"userData", data},
                                                      {"pencolor", QColor(Qt::transparent)}}});
    QImage blur(600, 600, QImage::Format_ARGB32_Premultiplied);
    blur.fill(Qt::magenta);
    const QImage img = layer(0, info, PageTheme(), blur);
    EXPECT_EQ(img.pixelColor(200, 150), QColor(Qt::magenta));
    EXPECT_EQ(img.pixelColor(200, 300), QColor(Qt::white));
    // Without a blur image the page colour covers.
    PageTheme sepia = PageTheme::named("Sepia");
    EXPECT_EQ(layer(0, info, sepia).pixelColor(200, 150), sepia.pageColor);
    // Search hits are yellow at half alpha.
    QVariantMap hits = record();
    hits.insert("searchRectInfo", QVariantList{QRectF(10, 10, 50, 20)});
    EXPECT_EQ(layer(0, hits).pixelColor(20, 20), QColor(255, 255, 127));
}

} // namespace
