// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures fitted to a size in points in the screen's pixels: the pixels they hold and the
// points they are drawn at, whatever ratio the source picture came with. Glyph templates drawn
// ahead on another thread: the picture the window would have drawn.
#include <widgets/WidgetImages.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <thread>

namespace {

QImage picture(QSize pixels, qreal dpr = 1)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    image.setDevicePixelRatio(dpr);
    return image;
}

TEST(FittedImage, HoldsTheScreensPixelsAtItsSizeInPoints)
{
    struct Case
    {
        const char *what;
        QImage source;
        QSize points;
        Qt::AspectRatioMode mode;
        qreal dpr;
        QSize pixels;
        QSizeF shown;
    } cases[] = {
        {"a wide picture inside a square at 2", picture({100, 50}), {40, 40}, Qt::KeepAspectRatio, 2, {80, 40},
         {40, 20}},
        {"at 1.5 the pixels round", picture({100, 50}), {15, 15}, Qt::KeepAspectRatio, 1.5, {23, 11},
         {23 / 1.5, 11 / 1.5}},
        {"covering a square at 2", picture({100, 50}), {40, 40}, Qt::KeepAspectRatioByExpanding, 2, {160, 80},
         {80, 40}},
        {"a small picture is enlarged to the size", picture({10, 10}), {30, 30}, Qt::KeepAspectRatio, 2, {60, 60},
         {30, 30}},
        // A template picture carries a ratio of 2 of its own: its pixels count, not its points.
        {"a picture at 2 on a plain screen", picture({48, 48}, 2), {30, 30}, Qt::KeepAspectRatio, 1, {30, 30},
         {30, 30}},
        {"a picture at 2 on a screen at 2", picture({48, 48}, 2), {30, 30}, Qt::KeepAspectRatio, 2, {60, 60},
         {30, 30}},
        {"no size leaves the picture as it came", picture({48, 48}, 2), {}, Qt::KeepAspectRatio, 1, {48, 48},
         {24, 24}},
    };
    for (const Case &c : cases) {
        const QImage image = WidgetImages::fittedImage(c.source, c.points, c.mode, c.dpr);
        EXPECT_EQ(image.size(), c.pixels) << c.what;
        EXPECT_DOUBLE_EQ(image.deviceIndependentSize().width(), c.shown.width()) << c.what;
        EXPECT_DOUBLE_EQ(image.deviceIndependentSize().height(), c.shown.height()) << c.what;
        const QPixmap pixmap = WidgetImages::fittedPixmap(c.source, c.points, c.mode, c.dpr);
        EXPECT_EQ(pixmap.size(), c.pixels) << c.what;
        EXPECT_EQ(pixmap.devicePixelRatio(), image.devicePixelRatio()) << c.what;
    }
    EXPECT_TRUE(WidgetImages::fittedImage(QImage(), {30, 30}, Qt::KeepAspectRatio, 2).isNull());
    EXPECT_TRUE(WidgetImages::fittedPixmap(QImage(), {30, 30}, Qt::KeepAspectRatio, 2).isNull());
}

// A start draws the home's glyphs on its font thread; the window takes them as drawn there, so
// they must be the pictures it draws itself, the one that needs a fallback font included.
TEST(GlyphTemplate, DrawnAheadOnAThreadIsThePictureDrawnHere)
{
    const QStringList glyphs = {QStringLiteral("\u25a4"), QStringLiteral("\u2315"), QStringLiteral("?")};
    QList<QImage> drawnHere;
    for (const QString &glyph : glyphs)
        drawnHere << WidgetImages::templateImage(glyph, 30, [](QPainter &) { return false; });
    std::thread ahead([&] { WidgetImages::prepareGlyphTemplates(glyphs, 30); });
    ahead.join();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QImage kept = WidgetImages::glyphTemplate(glyphs.at(i), 30);
        EXPECT_FALSE(WidgetImages::whollyTransparent(kept)) << qPrintable(glyphs.at(i));
        EXPECT_EQ(kept, drawnHere.at(i)) << qPrintable(glyphs.at(i));
    }
    // Another size is another picture, not the one kept.
    EXPECT_NE(WidgetImages::glyphTemplate(glyphs.first(), 20), drawnHere.first());
}

} // namespace

namespace {

// A picture drawn in code holds the screen's pixels at its size in points (widgets_ratio_tests
// runs this at a ratio of 2), and what is drawn in points lands where it belongs.
TEST(DrawnImage, IsDrawnInPointsInTheScreensPixels)
{
    const qreal dpr = qGuiApp->primaryScreen()->devicePixelRatio();
    const QImage image = WidgetImages::drawnImage(QSize(30, 20), [](QPainter &p) {
        p.fillRect(QRectF(10, 0, 10, 20), Qt::black);
    });
    EXPECT_EQ(image.size(), QSize(30, 20) * dpr);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(30, 20));
    const int y = int(10 * dpr);
    EXPECT_EQ(qAlpha(image.pixel(int(5 * dpr), y)), 0) << "clear where nothing is drawn";
    EXPECT_EQ(image.pixel(int(15 * dpr), y), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(image.pixel(int(25 * dpr), y)), 0);
}

} // namespace
