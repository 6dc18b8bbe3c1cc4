// SPDX-License-Identifier: AGPL-3.0-or-later
// The background page image: its size rules, the darkness test, hostile recognition cache files,
// the render operation (theme passes by pixel, crop fractions, the untinted original, rotation,
// cancellation) and the page view's handling of an arriving image.
#include "FitzFixtures.h"
#include "PageViewFakes.h"

#include <engine/facade/PdfObjCAPI.h>
#include <pageview/BookThumbOperation.h>
#include <pageview/PDFPageView.h>
#include <pageview/PDFRenderOperation.h>
#include <pageview/PageBitmap.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

#include <zlib.h>

namespace {

QByteArray gzip(const QByteArray &plain)
{
    z_stream s{};
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&s, uLong(plain.size()))) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    s.avail_in = uInt(plain.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

QString writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

QVariantMap renderNow(long handle, int page, QSize size, QRectF crop, const QString &theme,
                      bool includeOrigin, QVariant param = QVariant())
{
    QVariantMap got;
    auto op = PDFRenderOperation::initWithMediaQueryCV(
        handle, page, size, crop, nullptr, [&](const QVariantMap &d) { got = d; }, param,
        includeOrigin, PageTheme::named(theme));
    op->syncLoad(); // on the main thread: delivered at once
    return got;
}

QColor at(const QImage &img, double fx, double fy)
{
    return img.pixelColor(int(fx * (img.width() - 1)), int(fy * (img.height() - 1)));
}

} // namespace

TEST(PageImage, BackImageSizeRules)
{
    struct Case
    {
        const char *name;
        QSizeF size;
        double scale;
        QRectF displayCrop;
        bool ocrImage;
        float readerZoom;
        QSizeF render;
        double imageScale;
        QRectF frame;
    };
    const QRectF whole(0, 0, 1, 1);
    const Case cases[] = {
        {"reader zoom 1.5", {400, 500}, 1, whole, false, 1.5f, {600, 750}, 1.5, {0, 0, 400, 500}},
        {"reader zoom 1.6 is not", {400, 500}, 1, whole, false, 1.6f, {400, 500}, 1, {0, 0, 400, 500}},
        {"capped at 1600 wide", {1000, 500}, 2, whole, false, 1, {1600, 800}, 0.8, {0, 0, 1000, 500}},
        {"recognition image", {400, 500}, 2, whole, true, 1, {1600, 2000}, 2, {0, 0, 400, 500}},
        {"left half shown", {400, 500}, 1, {0, 0, 0.5, 1}, true, 1, {1600, 1000}, 4, {0, 0, 800, 500}},
        // 3000 x 4000 is past 9,437,184 pixels: scaled by sqrt(9437184 / 12e6).
        {"pixel cap", {3000, 4000}, 1, whole, true, 1, {2660.430, 3547.240}, 0.886810,
         {0, 0, 3000, 4000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BackImagePlan p =
            PDFPageView::planBackImage(c.size, c.scale, c.displayCrop, whole, c.ocrImage, c.readerZoom);
        EXPECT_NEAR(p.renderSize.width(), c.render.width(), 0.5);
        EXPECT_NEAR(p.renderSize.height(), c.render.height(), 0.5);
        EXPECT_NEAR(p.imageScale, c.imageScale, 1e-4);
        EXPECT_EQ(p.imageFrame, c.frame);
        EXPECT_LE(p.renderSize.width() * p.renderSize.height(), 9437184 + 1);
    }
}

TEST(PageImage, DarknessIsSampled)
{
    QImage black(300, 200, QImage::Format_RGB32);
    black.fill(Qt::black);
    QImage white(300, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    // Dark text on white: far fewer than a fifth of the samples are dark.
    QImage text = white.copy();
    {
        QPainter p(&text);
        for (int y = 10; y < 200; y += 20)
            p.fillRect(0, y, 300, 2, Qt::black);
    }
    // Just under and just over the line: 15 % and 30 % dark rows.
    QImage some = white.copy(), more = white.copy();
    {
        QPainter p(&some);
        p.fillRect(0, 0, 300, 30, Qt::black);
        QPainter q(&more);
        q.fillRect(0, 0, 300, 60, Qt::black);
    }
    for (quint32 seed : {1u, 7u, 12345u}) {
        EXPECT_TRUE(PDFPageView::isImageDark(black, seed));
        EXPECT_FALSE(PDFPageView::isImageDark(white, seed));
        EXPECT_FALSE(PDFPageView::isImageDark(text, seed));
        EXPECT_FALSE(PDFPageView::isImageDark(some, seed));
        EXPECT_TRUE(PDFPageView::isImageDark(more, seed));
    }
    EXPECT_FALSE(PDFPageView::isImageDark(QImage(), 1));
}

TEST(PageImage, RecognitionCacheFiles)
{
    const QString md5(64, QLatin1Char('b'));
    // Only a 32 or 64 digit identity and a positive page name a file, inside the cache folder.
    EXPECT_TRUE(PDFPageView::ocrFileVersion(md5, 3, 1).endsWith("OCRCacheFiles/" + md5 + ".texts/3.1"));
    EXPECT_FALSE(PDFPageView::ocrFileVersion(QString(32, 'C'), 1, 0).isEmpty());
    for (const QString &bad : {QStringLiteral("../../etc"), QString(63, 'a'), QStringLiteral(""),
                               QString(64, 'g'), QString(32, 'a') + "/x"})
        EXPECT_TRUE(PDFPageView::ocrFileVersion(bad, 1, 0).isEmpty()) << bad.toStdString();
    EXPECT_TRUE(PDFPageView::ocrFileVersion(md5, 0, 0).isEmpty());
    EXPECT_TRUE(PDFPageView::ocrFileVersion(md5, -2, 0).isEmpty());

    const QByteArray good =
        R"([[{"char":72,"rect":{"_jsonvalueType":"CGRect","x":10,"y":20,"w":5,"h":8}},{"char":105,"rect":{"_jsonvalueType":"CGRect","x":15,"y":20,"w":3,"h":8}}]])";
    const QString dir = PDFPageView::ocrFileVersion(md5, 1, 0);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool accepted;
    };
    QByteArray bomb(40 * 1024 * 1024, ' ');
    bomb.prepend('[');
    bomb.append(']');
    const Case cases[] = {
        {"gzip json", gzip(good), true},
        {"plain json", good, true},
        {"empty file", "", false},
        {"not json", gzip("hello"), false},
        {"cut gzip", gzip(good).left(20), false},
        {"object not array", gzip(R"({"char":1})"), false},
        {"extra key", gzip(R"([[{"char":72,"rect":{"_jsonvalueType":"CGRect","x":1,"y":2,"w":3,"h":4},"x":1}]])"), false},
        {"char not a number", gzip(R"([[{"char":"H","rect":{"_jsonvalueType":"CGRect","x":1,"y":2,"w":3,"h":4}}]])"), false},
        {"rect not a rect", gzip(R"([[{"char":72,"rect":5}]])"), false},
        {"line not a list", gzip(R"([{"char":72,"rect":{"_jsonvalueType":"CGRect","x":1,"y":2,"w":3,"h":4}}])"), false},
        {"inflates past the cap", gzip(bomb), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, c.bytes);
        const QVariantList lines = PDFPageView::readOcrCache(path);
        EXPECT_EQ(!lines.isEmpty(), c.accepted);
        if (c.accepted) {
            const QVariantMap first = lines[0].toList()[0].toMap();
            EXPECT_EQ(first.value("char").toInt(), 72);
            EXPECT_EQ(first.value("rect").toRectF(), QRectF(10, 20, 5, 8));
        }
    }
    EXPECT_TRUE(PDFPageView::readOcrCache(dir + ".missing").isEmpty());
}

TEST(PageImage, TextReadFromAPagePictureLandsInPageSpace)
{
    // A picture of 1000 x 2000 pixels of a page whose media box starts at (10, 20) and is
    // 500 x 1000 points: pixels run down from the top, page space up from the bottom.
    const QVariantList read{QVariantList{
        QVariantMap{{"char", 72}, {"rect", QRectF(100, 200, 50, 100)}},
        QVariantMap{{"char", 0x1F600}, {"rect", QRectF(160, 200, 50, 100)}}, // not one unit
        QVariantMap{{"char", 105}, {"rect", QRectF(0, 1900, 20, 100)}}},
        QVariantList{}};
    const QVariantList lines =
        PDFPageView::pageTextFromPicture(read, QSize(1000, 2000), QRectF(10, 20, 500, 1000));
    ASSERT_EQ(lines.size(), 1); // the empty line is left out
    const QVariantList chars = lines.at(0).toList();
    ASSERT_EQ(chars.size(), 2);
    EXPECT_EQ(chars.at(0).toMap().value("char").toInt(), 72);
    EXPECT_EQ(chars.at(0).toMap().value("rect").toRectF(), QRectF(60, 870, 25, 50));
    // The bottom row of pixels is the media box's bottom edge.
    EXPECT_EQ(chars.at(1).toMap().value("rect").toRectF(), QRectF(10, 20, 10, 50));
    EXPECT_TRUE(PDFPageView::pageTextFromPicture(read, QSize(), QRectF(0, 0, 1, 1)).isEmpty());
}

TEST(PageImage, TextReadFromATurnedPagePictureLandsInPageSpace)
{
    // The same page shown turned: the picture's top-left corner is another corner of the
    // media box for each rotation (clockwise), and a turned page's picture is as wide as the
    // page is tall. The character is 20 x 10 pixels at the picture's top left, 2 pixels a point.
    const QRectF media(10, 20, 500, 1000);
    const QVariantList read{QVariantList{QVariantMap{{"char", 72}, {"rect", QRectF(0, 0, 20, 10)}}}};
    struct Case
    {
        int angle;
        QSize picture;
        QRectF inPage;
    };
    const Case cases[] = {
        {0, {1000, 2000}, {10, 1015, 10, 5}},  // the top-left corner
        {90, {2000, 1000}, {10, 20, 5, 10}},   // the bottom-left corner
        {180, {1000, 2000}, {500, 20, 10, 5}}, // the bottom-right corner
        {270, {2000, 1000}, {505, 1010, 5, 10}}, // the top-right corner
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        const QVariantList lines = PDFPageView::pageTextFromPicture(read, c.picture, media, c.angle);
        ASSERT_EQ(lines.size(), 1);
        const QRectF r = lines.at(0).toList().at(0).toMap().value("rect").toRectF();
        EXPECT_NEAR(r.x(), c.inPage.x(), 1e-9);
        EXPECT_NEAR(r.y(), c.inPage.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.inPage.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.inPage.height(), 1e-9);
    }
}

TEST(PageRender, ThemePassesCropsAndOrigin)
{
    QTemporaryDir dir;
    pvtest::EngineView view(pvtest::writeThreePages(dir.path()));
    const long h = view.handle();
    const QSize size(306, 396);
    const QRectF whole(0, 0, 1, 1);

    // Default: white page, black box near the top left.
    QVariantMap d = renderNow(h, 1, size, whole, "Default", true, QStringLiteral("p"));
    QImage img = d.value("image").value<QImage>();
    ASSERT_EQ(img.size(), size);
    EXPECT_EQ(d.value("param").toString(), "p");
    EXPECT_FALSE(d.contains("originImage")); // a white page is not tinted
    EXPECT_EQ(at(img, 0.9, 0.9), QColor(Qt::white));
    EXPECT_EQ(at(img, 0.1, 0.1), QColor(Qt::black));
    // The image's darkness is judged on the render's thread: a white page is light.
    EXPECT_EQ(d.value("dark"), QVariant(false));

    struct Case
    {
        const char *theme;
        QColor paper; // white paper after the pass
        QColor ink;   // black ink after the pass
    };
    const QColor sepia(245, 239, 220), gray65(65, 65, 65);
    // Gray inverts (white → black, black → white), multiplies by 210 grey, adds grey 65.
    const Case cases[] = {{"Sepia", sepia, Qt::black},
                          {"Gray", gray65, QColor(255, 255, 255)},
                          {"Green", QColor(233, 251, 199), Qt::black}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.theme);
        d = renderNow(h, 1, size, whole, c.theme, true);
        img = d.value("image").value<QImage>();
        const QColor paper = at(img, 0.9, 0.9), ink = at(img, 0.1, 0.1);
        EXPECT_NEAR(paper.red(), c.paper.red(), 2);
        EXPECT_NEAR(paper.green(), c.paper.green(), 2);
        EXPECT_NEAR(paper.blue(), c.paper.blue(), 2);
        EXPECT_NEAR(ink.red(), c.ink.red(), 2);
        ASSERT_TRUE(d.contains("originImage"));
        EXPECT_EQ(at(d.value("originImage").value<QImage>(), 0.9, 0.9), QColor(Qt::white));
    }
    EXPECT_FALSE(renderNow(h, 1, size, whole, "Gray", false).contains("originImage"));

    // Crop fractions: the left half of page 1 holds the box, stretched to the size.
    img = renderNow(h, 1, QSize(153, 396), QRectF(0, 0, 0.5, 1), "Default", false)
              .value("image").value<QImage>();
    EXPECT_EQ(at(img, 0.2, 0.1), QColor(Qt::black));
    img = renderNow(h, 1, QSize(153, 396), QRectF(0.5, 0, 0.5, 1), "Default", false)
              .value("image").value<QImage>();
    EXPECT_EQ(at(img, 0.2, 0.1), QColor(Qt::white));

    // The rotated page renders turned: the box that sat top left is now top right.
    img = renderNow(h, 2, QSize(396, 306), whole, "Default", false).value("image").value<QImage>();
    EXPECT_EQ(at(img, 0.9, 0.15), QColor(Qt::black));
    EXPECT_EQ(at(img, 0.1, 0.15), QColor(Qt::white));

    // A page the engine does not have is delivered white (and tinted).
    img = renderNow(h, 99, QSize(20, 20), whole, "Default", false).value("image").value<QImage>();
    EXPECT_EQ(at(img, 0.5, 0.5), QColor(Qt::white));
    // A nothing-sized render never delivers.
    EXPECT_TRUE(renderNow(h, 1, QSize(0, 10), whole, "Default", false).isEmpty());
}

// Asked sizes the engine draws a pixel or two larger, exactly or smaller: the delivered image
// is the engine's page pixel for pixel from its top-left, white where the engine drew nothing,
// and it stays whole after the operation is gone.
TEST(PageRender, SizesAroundTheEnginesAreItsPixels)
{
    QTemporaryDir dir;
    // Coloured boxes with fractional edges: a channel out of order or a shifted row shows.
    const QByteArray boxes = fixtures::stream(
        "<< >>", "1 0 0 rg 36.3 656.6 200.2 100.1 re f 0 0.5 1 rg 300.7 120.2 150.4 80.9 re f");
    pvtest::EngineView view(fixtures::writePdf(
        dir.path(), "colour.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>", boxes}));
    const long h = view.handle();
    auto api = PdfObjCAPI::initWithViewHandle(h);
    ASSERT_TRUE(api);
    const QRectF media = api->mediaRectForPage(1);
    struct Case
    {
        const char *name;
        QSize size;
        const char *theme;
    };
    // 612 x 792 scaled by height: 305 wide is drawn 306 (fractional right edge), 308 wide at
    // height 396 is drawn 306, narrower than asked; 306 x 396 is drawn exactly.
    const Case cases[] = {{"drawn wider", {305, 395}, "Default"},
                          {"drawn exactly", {306, 396}, "Default"},
                          {"drawn narrower", {308, 396}, "Default"},
                          {"drawn wider and taller", {611, 791}, "Default"},
                          {"drawn wider, tinted", {305, 395}, "Sepia"},
                          {"drawn narrower, tinted", {308, 396}, "Gray"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double zoom = std::max(c.size.width(), c.size.height())
                            / std::max(media.width(), media.height());
        const QImage engine = api->copySelToBitmapZoom(
            {{QStringLiteral("rect"), media}, {QStringLiteral("pageNo"), 1}}, zoom);
        ASSERT_FALSE(engine.isNull());
        ASSERT_LE(std::abs(engine.width() - c.size.width()), 2);
        // The engine's pixels on white at the asked size, then the theme's pass.
        QImage want(c.size, QImage::Format_RGB32);
        want.fill(Qt::white);
        for (int y = 0; y < std::min(c.size.height(), engine.height()); ++y)
            for (int x = 0; x < std::min(c.size.width(), engine.width()); ++x)
                want.setPixel(x, y, engine.pixel(x, y));
        want = PageTheme::named(c.theme).tinted(want);
        const QImage img =
            renderNow(h, 1, c.size, QRectF(0, 0, 1, 1), c.theme, false).value("image").value<QImage>();
        ASSERT_EQ(img.size(), c.size);
        int differ = 0;
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x)
                differ += (img.pixel(x, y) & 0xffffff) != (want.pixel(x, y) & 0xffffff);
        EXPECT_EQ(differ, 0);
    }
}

// The in-place pass over the engine's RGBA bytes gives the same pixels as the copying one, and
// only inside its area.
TEST(PageRender, InPlaceThemePassMatchesTheCopy)
{
    QImage rgba(64, 32, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x)
            // Over the whole image every channel takes every byte value.
            rgba.setPixelColor(x, y, QColor((x * 4 + y) % 256, (y * 8 + x) % 256, (x + 64 * y) % 256));
    for (const char *name : {"Default", "Sepia", "Gray", "Green"}) {
        SCOPED_TRACE(name);
        const PageTheme theme = PageTheme::named(name);
        const QImage copy = theme.tinted(rgba);
        // Odd widths: whole groups of eight and of four pixels, and a remainder; and all of it.
        for (const QRect &area : {QRect(8, 4, 43, 20), QRect(9, 4, 47, 20), rgba.rect()}) {
            QImage inPlace = rgba.copy();
            theme.tintRgbaInPlace(inPlace, area);
            inPlace.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
            int differ = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    differ += inPlace.pixel(x, y) != copy.pixel(x, y);
            EXPECT_EQ(differ, 0);
            // Outside the area the engine's bytes are untouched.
            const QPoint outside(2, 2);
            const bool hasOutside = !area.contains(outside);
            if (hasOutside) {
                EXPECT_EQ(memcmp(inPlace.constScanLine(outside.y()),
                                 rgba.constScanLine(outside.y()), 4 * 8),
                          0);
            }
            // Pixels the engine drew as ARGB words get only the tint, to the same result.
            QImage argb = rgba.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            theme.tintArgbInPlace(argb, area);
            differ = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    differ += argb.pixel(x, y) != copy.pixel(x, y);
            EXPECT_EQ(differ, 0);
            if (hasOutside) {
                EXPECT_EQ(argb.pixel(outside), rgba.pixel(outside));
            }
        }
    }
}

TEST(PageRender, CancelledOperationsDeliverNothing)
{
    QTemporaryDir dir;
    pvtest::EngineView view(pvtest::writeThreePages(dir.path()));
    ThreadPool pool(QThread::idealThreadCount(), "test renders");
    int delivered = 0;
    QObject target;
    std::vector<std::shared_ptr<PDFRenderOperation>> ops;
    for (int i = 0; i < 8; ++i)
        ops.push_back(PDFRenderOperation::initWithMediaQueryCV(
            view.handle(), 1, QSize(600, 800), QRectF(0, 0, 1, 1), &target,
            [&](const QVariantMap &) { ++delivered; }, QVariant(), false, PageTheme()));
    // Cancelled before, while and after rendering: none delivers, even once queued to main.
    ops[0]->cancel();
    for (auto &op : ops)
        PDFRenderOperation::start(&pool, op);
    for (auto &op : ops)
        op->cancel();
    pool.waitForDone();
    pvtest::waitFor([] { return false; }, 100); // the wait is the check: nothing queued delivers
    EXPECT_EQ(delivered, 0);

    // An uncancelled one delivers once, on the main thread.
    auto ok = PDFRenderOperation::initWithMediaQueryCV(
        view.handle(), 1, QSize(60, 80), QRectF(0, 0, 1, 1), &target,
        [&](const QVariantMap &d) {
            EXPECT_EQ(QThread::currentThread(), target.thread());
            EXPECT_FALSE(d.value("image").value<QImage>().isNull());
            ++delivered;
        },
        QVariant(), false, PageTheme());
    PDFRenderOperation::start(&pool, ok);
    EXPECT_TRUE(pvtest::waitFor([&] { return delivered == 1; }));
}

TEST(PageRender, PageBitmapKeepsItsCopy)
{
    auto *buffer = new quint8[8]{255, 0, 0, 255, 0, 0, 255, 255};
    PageBitmap b(buffer, 2, 1);
    delete[] buffer;
    EXPECT_EQ(b.width(), 2);
    EXPECT_EQ(b.height(), 1);
    EXPECT_EQ(b.image().pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(b.image().pixelColor(1, 0), QColor(0, 0, 255));
}

TEST(CoverThumbnail, PicksAndFits)
{
    auto img = [](int w, int h, QColor c) {
        QImage i(w, h, QImage::Format_ARGB32);
        i.fill(c);
        return i;
    };
    const QImage local = img(10, 10, Qt::red), stored = img(10, 10, Qt::green),
                 listed = img(10, 10, Qt::blue);
    auto thumbs = [&](const QString &md5) { return md5 == "b" ? listed : QImage(); };
    // The local document's thumbnail wins over stored covers and the list.
    auto c = BookThumbOperation::candidates(local, {stored}, {"a", "b"}, thumbs);
    ASSERT_FALSE(c.isEmpty());
    EXPECT_EQ(c.first().pixelColor(0, 0), QColor(Qt::red));
    // Without it, a stored cover; without both, the first listed document that has one.
    EXPECT_EQ(BookThumbOperation::candidates({}, {stored}, {"b"}, thumbs).first().pixelColor(0, 0),
              QColor(Qt::green));
    c = BookThumbOperation::candidates({}, {}, {"a", "b"}, thumbs);
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c.first().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(BookThumbOperation::candidates(local, {}, QStringList(9, "b"), thumbs).size(), 5);

    struct Case
    {
        QSize cover, thumb;
        QRect drawn;
    };
    const Case cases[] = {{{60, 60}, {200, 100}, {0, 15, 60, 30}},
                          {{60, 60}, {100, 200}, {15, 0, 30, 60}},
                          {{240, 320}, {300, 400}, {0, 0, 240, 320}},
                          {{240, 320}, {100, 100}, {-40, 0, 320, 320}}};
    for (const Case &k : cases) {
        const QImage out = BookThumbOperation::compose({img(k.thumb.width(), k.thumb.height(), Qt::red)},
                                                       k.cover);
        ASSERT_EQ(out.size(), k.cover);
        const QRect inside = k.drawn & QRect(QPoint(0, 0), k.cover);
        // Opaque inside the fitted rectangle, transparent outside it.
        EXPECT_EQ(out.pixelColor(inside.center()).alpha(), 255);
        if (inside.top() > 0) {
            EXPECT_EQ(out.pixelColor(inside.center().x(), inside.top() - 2).alpha(), 0);
        }
        if (inside.left() > 0) {
            EXPECT_EQ(out.pixelColor(inside.left() - 2, inside.center().y()).alpha(), 0);
        }
    }
    const QImage none = BookThumbOperation::compose({}, QSizeF(60, 60));
    EXPECT_EQ(none.size(), QSize(60, 60));
    EXPECT_EQ(none.pixelColor(30, 30).alpha(), 0);
}
