// SPDX-License-Identifier: AGPL-3.0-or-later
// Paint images of pages: merging, trimming, clipping and composing, on small pictures in a
// display space equal to page space.
#include <editor/PaintImages.h>

#include <gtest/gtest.h>

namespace {

const PaintImages::PageDisplay kSame{[](const QRectF &r, int) { return r; },
                                     [](const QRectF &r, int) { return r; }};

QImage filled(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(c);
    return image;
}

QVariantMap paint(const QImage &image, QRectF rect, int page = 1)
{
    return {{"uiImage", image}, {"pdf_rect", rect}, {"pdf_page", page}};
}

bool opaque(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) != 0;
}

TEST(PaintImages, TheMergeCanvasIsCapped)
{
    const QSizeF capped = PaintImages::mergeCanvasSize({2000, 1000}, 1);
    EXPECT_NEAR(capped.width(), 1357.6, 0.1);
    EXPECT_NEAR(capped.height(), 678.8, 0.1);
    EXPECT_NEAR(capped.width() * capped.height(), 921600, 1);
    EXPECT_EQ(PaintImages::mergeCanvasSize({400, 300}, 2), QSizeF(800, 600));
}

TEST(PaintImages, InsideTheNewRectangleOnlyTheNewPixelsRemain)
{
    // Old: red over the page square (0, 0, 4, 4); new: fully transparent over its lower-left
    // quarter in display space (y up), which is the picture's bottom-left.
    const auto merged = PaintImages::combineImage(paint(filled(4, 4, Qt::red), {0, 0, 4, 4}),
                                                  paint(filled(2, 2, Qt::transparent), {0, 0, 2, 2}),
                                                  kSame);
    ASSERT_TRUE(merged.has_value());
    const QImage image = merged->value("uiImage").value<QImage>();
    ASSERT_EQ(image.size(), QSize(4, 4));
    EXPECT_EQ(merged->value("pdf_rect").toRectF(), QRectF(0, 0, 4, 4));
    EXPECT_TRUE(opaque(image, 0, 0));
    EXPECT_TRUE(opaque(image, 3, 3));
    EXPECT_FALSE(opaque(image, 0, 3));
    EXPECT_FALSE(opaque(image, 1, 2));

    // A new picture beside the old one widens the rectangle to their union.
    const auto wide = PaintImages::combineImage(paint(filled(4, 4, Qt::red), {0, 0, 4, 4}),
                                                paint(filled(4, 4, Qt::blue), {4, 0, 4, 4}), kSame);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->value("pdf_rect").toRectF(), QRectF(0, 0, 8, 4));
    const QImage both = wide->value("uiImage").value<QImage>();
    EXPECT_EQ(both.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(both.pixelColor(7, 3), QColor(Qt::blue));

    // Nothing visible left: no picture.
    EXPECT_FALSE(PaintImages::combineImage({}, paint(filled(3, 3, Qt::transparent), {0, 0, 3, 3}),
                                           kSame));
}

TEST(PaintImages, TrimmingKeepsTheVisiblePixelsWhereTheyLie)
{
    QImage one = filled(4, 2, Qt::transparent);
    one.setPixelColor(0, 0, Qt::black);
    const auto trimmed = PaintImages::trimImage(paint(one, {10, 20, 40, 20}, 7), kSame);
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ(trimmed->value("uiImage").value<QImage>().size(), QSize(1, 1));
    // The top-left cell of the old rectangle, with y measured upward.
    EXPECT_EQ(trimmed->value("pdf_rect").toRectF(), QRectF(10, 30, 10, 10));
    EXPECT_EQ(trimmed->value("pdf_page").toInt(), 7);

    QImage inner = filled(6, 6, Qt::transparent);
    inner.setPixelColor(2, 1, Qt::black);
    inner.setPixelColor(4, 3, Qt::black);
    const auto box = PaintImages::trimImage(paint(inner, {0, 0, 6, 6}), kSame);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->value("uiImage").value<QImage>().size(), QSize(3, 3));
    EXPECT_EQ(box->value("pdf_rect").toRectF(), QRectF(2, 2, 3, 3));

    EXPECT_FALSE(PaintImages::trimImage(paint(filled(5, 5, Qt::transparent), {0, 0, 5, 5}), kSame));
}

TEST(PaintImages, ClippingClearsOutsideTheRectangle)
{
    const QImage image = filled(10, 10, Qt::red);
    const QRectF bounds(0, 0, 10, 10);
    EXPECT_EQ(PaintImages::clipImage(image, {-5, -5, 20, 20}, bounds).cacheKey(), image.cacheKey());
    const QImage clipped = PaintImages::clipImage(image, {0, 5, 10, 10}, bounds);
    EXPECT_FALSE(opaque(clipped, 5, 2));
    EXPECT_TRUE(opaque(clipped, 5, 7));
}

TEST(PaintImages, TargetsComposeWhereTheirPicturesLie)
{
    // The layer (20 x 10) shows the page part (0, 0, 40, 20); a picture covering the page part
    // (30, 10, 20, 10) lies half outside, in the layer's top-right corner.
    PaintImages::Target t;
    t.pdfPageNo = 1;
    t.pdfPaintRect = {0, 0, 40, 20};
    t.paintNote = paint(filled(20, 10, Qt::blue), {30, 10, 20, 10});
    PaintImages::Target empty;
    empty.pdfPageNo = 2;
    empty.pdfPaintRect = {0, 0, 40, 20};
    const QImage composed = PaintImages::composeTargets({t, empty}, {20, 10}, kSame);
    ASSERT_EQ(composed.size(), QSize(20, 10));
    EXPECT_TRUE(opaque(composed, 19, 0));
    EXPECT_TRUE(opaque(composed, 15, 4));
    EXPECT_FALSE(opaque(composed, 14, 0));
    EXPECT_FALSE(opaque(composed, 19, 5));
    EXPECT_TRUE(PaintImages::composeTargets({empty}, {20, 10}, kSame).isNull());

    // A drawing erased to nothing leaves the page without a picture.
    QList<PaintImages::Target> targets{t};
    targets.first().pageClipRect = {0, 0, 20, 10};
    PaintImages::saveDrawing(targets, filled(20, 10, Qt::transparent), {0, 0, 20, 10}, kSame);
    ASSERT_FALSE(targets.first().paintNote.isEmpty()); // the old picture outside stays
    targets.first().paintNote.clear();
    PaintImages::saveDrawing(targets, filled(20, 10, Qt::transparent), {0, 0, 20, 10}, kSame);
    EXPECT_TRUE(targets.first().paintNote.isEmpty());
}

} // namespace
