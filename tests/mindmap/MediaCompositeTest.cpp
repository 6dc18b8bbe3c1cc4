// SPDX-License-Identifier: AGPL-3.0-or-later
// Note pictures with what is drawn over them: stroke alphas and shadows, mask mode, highlight
// rectangles at the stored size, resizing rules, the theme tint, paint-note file names,
// queued loads that answer once (or not at all when there is nothing to load) and composites
// sharing what they decode.
#include "MapFixture.h"

#include "../support/MediaPictures.h"

#include <db/QlModelTool.h>
#include <mindmap/MediaComposite.h>
#include <platform/foundation/Archive.h>

#include <QCoreApplication>
#include <QThreadPool>

using namespace mindmap;

namespace maptest {
namespace {

class MediaCompositeTest : public MapFixture
{
protected:
    static QVariantList blackStroke(double alpha)
    {
        QVariantList points, weights;
        for (int i = 0; i <= 10; ++i) {
            points << QPointF(10 + i * 8, 50);
            weights << 10.0;
        }
        return {QVariantMap{{"points", points},
                            {"weights", weights},
                            {"color", QStringLiteral("0 0 0 %1").arg(alpha)}}};
    }
};

TEST_F(MediaCompositeTest, StrokeAlphaShadowAndMaskMode)
{
    const QString base = storePng(100, 100, Qt::white);
    const QSizeF size(100, 100), space(100, 100);
    // 0.25 over a picture becomes 0.5: white under half black is mid grey (a little darker
    // where the shadow falls under it).
    const QImage over = loadImageFromMediaAndStrokesEx2(tool().get(), base, {}, blackStroke(0.25),
                                                        {}, {}, size, space, false);
    ASSERT_EQ(over.size(), QSize(100, 100));
    EXPECT_GT(qGray(over.pixel(50, 50)), 95);
    EXPECT_LT(qGray(over.pixel(50, 50)), 135);
    // The shadow darkens below and to the right of the stroke's end.
    EXPECT_LT(qGray(over.pixel(94, 58)), 250);

    // Without a picture the stroke keeps 0.25 and casts nothing.
    const QImage bare = loadImageFromMediaAndStrokesEx2(tool().get(), {}, {}, blackStroke(0.25),
                                                        {}, {}, size, space, false);
    EXPECT_NEAR(qAlpha(bare.pixel(50, 50)), 64, 6);
    EXPECT_EQ(qAlpha(bare.pixel(94, 58)), 0);

    const QImage masked = loadImageFromMediaAndStrokesEx2(tool().get(), base, {}, blackStroke(0.25),
                                                          {}, {}, size, space, true);
    EXPECT_LT(qGray(masked.pixel(50, 50)), 10);

    // A missing base picture gives no image.
    EXPECT_TRUE(loadImageFromMediaAndStrokesEx2(tool().get(), QString(32, 'a'), {},
                                                blackStroke(1), {}, {}, size, space, false)
                    .isNull());
}

TEST_F(MediaCompositeTest, QueuedLoadsAnswerOnceOrNotAtAll)
{
    const QString base = storePng(60, 30, Qt::white);
    QObject target;
    QList<QVariantMap> answers;
    auto handler = [&](const QVariantMap &r) { answers << r; };

    // Only rectangles: the picture at its stored size with the rectangles drawn over it.
    auto *rects = new MediaQuery(tool(), &target, handler);
    rects->mediaMD5 = base;
    rects->size = QSizeF(10, 10);
    rects->param = 7;
    rects->key = QStringLiteral("k");
    rects->hotWordRanges = {QVariantMap{{"rectList", QVariantList{QRectF(0, 0, 1, 0.5)}}, {"colorIndex", 1}}};
    QThreadPool::globalInstance()->start(rects);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.size(), 1);
    const QImage image = answers[0].value("data").value<QImage>();
    EXPECT_EQ(image.size(), QSize(60, 30));
    EXPECT_NE(image.pixel(30, 15), QColor(Qt::white).rgb()); // the line under the rectangle
    EXPECT_EQ(answers[0].value("param").toInt(), 7);
    EXPECT_EQ(answers[0].value("key").toString(), QStringLiteral("k"));
    EXPECT_EQ(answers[0].value("hash").toString(), base);

    // Nothing to load: no answer.
    MediaQuery empty(tool(), &target, handler);
    empty.setAutoDelete(false);
    empty.syncLoad();
    empty.run();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 1);

    // A missing picture still answers, without data.
    MediaQuery missing(tool(), &target, handler);
    missing.setAutoDelete(false);
    missing.mediaMD5 = QString(32, 'b');
    missing.syncLoad();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_FALSE(answers[1].contains("data"));
}

TEST_F(MediaCompositeTest, ResizeTintAndPaintNoteNames)
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    EXPECT_EQ(resizeImage(image, 0, 0).size(), QSize(40, 20));
    EXPECT_EQ(resizeImage(image, 40.7, 20.2).size(), QSize(40, 20));
    EXPECT_EQ(resizeImage(image, 10.9, 5.5).size(), QSize(10, 5));
    EXPECT_TRUE(resizeImage(image, 0, 5).isNull());

    QImage half(2, 1, QImage::Format_ARGB32_Premultiplied);
    half.setPixel(0, 0, qRgba(255, 255, 255, 255));
    half.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const QImage tinted = blendedImage(half, QColor(255, 0, 0), true);
    EXPECT_EQ(QColor(tinted.pixel(0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(qAlpha(tinted.pixel(1, 0)), 0);
    EXPECT_EQ(blendedImage(half, QColor(255, 0, 0), false), half);
    EXPECT_EQ(blendedImage(half, Qt::white, true), half);

    const QString hash(32, 'c');
    const QVariantMap paint{{"paint", hash},
                            {"pdf_rect", QRectF(10.7, 20.2, 100.9, 50)},
                            {"pdf_page", 3}};
    const QString doc = QStringLiteral("0123456789abcdef") + QString(48, 'd');
    EXPECT_TRUE(paintNoteImageFileName(paint, doc)
                    .endsWith(QStringLiteral("/01234567") + hash + QStringLiteral("_10_20_100_50_3.12.png")));
    EXPECT_TRUE(paintNoteImageFileName(paint, QStringLiteral("../../x")).isEmpty());
    QVariantMap upper = paint;
    upper["paint"] = hash.toUpper();
    EXPECT_TRUE(paintNoteImageFileName(upper, doc).isEmpty());
    // No such document: no picture.
    EXPECT_TRUE(loadImageFromPaintNote(tool().get(), paint, doc).isNull());
}

// Composites drawn in turn with one DecodedMedia (a picture's forms with and without its mask
// layer) draw what each draws alone, at every size, and decode each picture once.
TEST_F(MediaCompositeTest, CompositesSharingDecodedMediaDrawAsAlone)
{
    QImage picture(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            picture.setPixel(x, y, qRgb(x, y, (x * y) % 256));
    const QImage mask = testpictures::maskLayer({160, 120}, {20, 30, 120, 30}, 0xff202020);
    const QString base(32, 'a'), layer(32, 'b');
    const QHash<QString, QByteArray> media{{base, Archive::imagePng(picture)},
                                           {layer, Archive::imagePng(mask)}};
    // Sizes that round alike and apart, as the decoder rounds them.
    const QSizeF sizes[] = {{0, 0}, {160, 120}, {80, 60}, {80.4999, 60}, {80.5001, 60}, {0, 60}};
    DecodedMedia decoded;
    for (const QSizeF &size : sizes)
        for (const auto &[overlay, maskMode] : {std::pair(layer, true), std::pair(QString(), false)}) {
            SCOPED_TRACE(QStringLiteral("%1 x %2, overlay %3").arg(size.width()).arg(size.height()).arg(!overlay.isEmpty()).toStdString());
            const QImage alone = compositeFromMedia(media, base, overlay, {}, {}, {}, size, size, maskMode);
            const QImage shared = compositeFromMedia(media, base, overlay, {}, {}, {}, size, size, maskMode, {}, &decoded);
            EXPECT_EQ(shared, alone);
        }
    // Once decoded, a picture is not read from the bytes again.
    const QImage first = compositeFromMedia(media, base, {}, {}, {}, {}, {80, 60}, {80, 60}, false, {}, &decoded);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(compositeFromMedia({}, base, {}, {}, {}, {}, {80, 60}, {80, 60}, false, {}, &decoded), first);
    EXPECT_TRUE(compositeFromMedia({}, base, {}, {}, {}, {}, {80, 60}, {80, 60}, false).isNull());
}

// A mask layer as the PNG reader gives it (alpha not premultiplied) lies over the picture as
// source-over would lay it, whatever its alpha: a clear pixel keeps the picture however bright
// its colour, an opaque one replaces it, a half one mixes them; over an opaque picture the
// composite stays opaque.
TEST_F(MediaCompositeTest, MaskLayerWithPlainAlphaBlendsOverThePicture)
{
    struct Case
    {
        const char *name;
        QRgb picture; // opaque
        QRgb layer;   // alpha not premultiplied
        QRgb expected;
    };
    const Case cases[] = {
        {"clear, bright colour", qRgb(10, 200, 30), qRgba(255, 255, 255, 0), qRgb(10, 200, 30)},
        {"opaque", qRgb(10, 200, 30), qRgba(32, 32, 32, 255), qRgb(32, 32, 32)},
        {"half", qRgb(0, 200, 100), qRgba(255, 0, 0, 128), qRgb(128, 100, 50)},
        {"faint", qRgb(200, 200, 200), qRgba(0, 0, 0, 26), qRgb(180, 180, 180)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for the engine to split its rows among threads when it would.
        const QImage picture = testpictures::filled({160, 120}, c.picture, QImage::Format_RGB32);
        const QImage layer = testpictures::maskLayer({160, 120}, {20, 10, 120, 100}, c.layer);
        const QString base(32, 'a'), mask(32, 'b');
        const QHash<QString, QByteArray> media{{base, Archive::imagePng(picture)},
                                               {mask, Archive::imagePng(layer)}};
        DecodedMedia decoded;
        for (DecodedMedia *shared : {static_cast<DecodedMedia *>(nullptr), &decoded}) {
            const QImage made =
                compositeFromMedia(media, base, mask, {}, {}, {}, {160, 120}, {160, 120}, true, {}, shared);
            ASSERT_EQ(made.size(), QSize(160, 120));
            const QRgb inside = made.pixel(80, 60), outside = made.pixel(5, 5);
            EXPECT_EQ(qAlpha(inside), 255);
            EXPECT_NEAR(qRed(inside), qRed(c.expected), 1);
            EXPECT_NEAR(qGreen(inside), qGreen(c.expected), 1);
            EXPECT_NEAR(qBlue(inside), qBlue(c.expected), 1);
            EXPECT_EQ(outside, c.picture);
        }
    }
}

} // namespace
} // namespace maptest
