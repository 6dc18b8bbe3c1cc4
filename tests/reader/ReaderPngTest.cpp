// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's own PNG writer: what any PNG reader decodes from it is the picture, pixel for
// pixel, whatever the format, size, number of bands and of helping threads it was written
// with; a picture whose pixels are all opaque is written without alpha.
#include <reader/ReaderPng.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A picture with every kind of pixel the writer meets: opaque colours, a gradient, half
// transparency and full transparency (where the premultiplied colour is lost on purpose).
QImage sample(QSize size, QImage::Format format)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width() / 2 + 1, size.height()), QColor(200, 30, 90));
    for (int y = 0; y < size.height(); ++y)
        p.fillRect(QRect(size.width() / 2, y, size.width() / 4 + 1, 1), QColor(y % 256, 255 - y % 256, 40, 128));
    p.end();
    return image;
}

// A picture of one opaque colour with a grey band and a black line, as a cut-out of a page.
QImage opaqueSample(QSize size, QImage::Format format)
{
    QImage image(size, format);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(0, size.height() / 3, size.width(), size.height() / 5 + 1), QColor(120, 120, 120));
    p.fillRect(QRect(size.width() / 4, 0, 1, size.height()), Qt::black);
    p.end();
    return image;
}

QImage decoded(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// What any PNG reader decodes from png is the picture, pixel for pixel (fully transparent
// pixels have no colour to keep), with alpha exactly when some pixel needs it.
void expectDecodesTo(const QByteArray &png, const QImage &picture, const QString &label)
{
    const QImage back = decoded(png);
    ASSERT_FALSE(back.isNull()) << qPrintable(label);
    const QImage::Format common = QImage::Format_ARGB32;
    const QImage a = picture.convertToFormat(common), b = back.convertToFormat(common);
    bool translucent = false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            translucent = translucent || qAlpha(a.pixel(x, y)) != 255;
    EXPECT_EQ(back.hasAlphaChannel(), translucent) << qPrintable(label);
    ASSERT_EQ(a.size(), b.size()) << qPrintable(label);
    int wrong = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            if (pa != pb && !(qAlpha(pa) == 0 && qAlpha(pb) == 0))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0) << qPrintable(label);
}

TEST(ReaderPngTest, DecodesToThePicture)
{
    struct Case
    {
        QSize size;
        QImage::Format format;
        bool opaque; // drawn without transparency
        int helpers; // pool threads offered the bands in the two-step form
    };
    const QList<Case> cases{
        {{1, 1}, QImage::Format_ARGB32_Premultiplied, false, 0},
        {{7, 3}, QImage::Format_RGB32, false, 2},
        // Several bands, the last one shorter.
        {{333, 517}, QImage::Format_ARGB32_Premultiplied, false, 3},
        {{1120, 612}, QImage::Format_ARGB32, false, 0},
        {{101, 300}, QImage::Format_RGB32, false, 4},
        {{64, 260}, QImage::Format_RGB888, false, 1},
        {{50, 200}, QImage::Format_Grayscale8, false, 3},
        {{1120, 612}, QImage::Format_ARGB32_Premultiplied, true, 3},
        {{90, 333}, QImage::Format_ARGB32, true, 0},
        {{70, 130}, QImage::Format_RGBA8888, true, 2},
        {{70, 130}, QImage::Format_RGBA8888, false, 2},
    };
    for (const Case &c : cases) {
        const QImage picture = c.opaque ? opaqueSample(c.size, c.format) : sample(c.size, c.format);
        const QByteArray png = ReaderPng::encode(picture);
        ASSERT_FALSE(png.isEmpty()) << c.size.width() << "x" << c.size.height();
        ReaderPng::Encoding steps = ReaderPng::begin(picture, c.helpers);
        EXPECT_EQ(ReaderPng::finish(steps), png) << c.size.width() << " helpers " << c.helpers;
        expectDecodesTo(png, picture, QStringLiteral("%1x%2 format %3").arg(c.size.width()).arg(c.size.height()).arg(int(c.format)));
    }
}

TEST(ReaderPngTest, PiecesJoinIntoTheirStackedPicture)
{
    struct Piece
    {
        QSize size;
        bool opaque;
        bool last;
    };
    struct Case
    {
        const char *name;
        QList<Piece> pieces;
        int helpers;
        bool joins;
    };
    const QList<Case> cases{
        {"two opaque pages", {{{1120, 306}, true, false}, {{1120, 306}, true, true}}, 2, true},
        {"three translucent, one a single row", {{{333, 100}, false, false}, {{333, 517}, false, false}, {{333, 1}, false, true}}, 1, true},
        {"one piece", {{{90, 333}, true, true}}, 0, true},
        {"opaque above translucent", {{{200, 130}, true, false}, {{200, 130}, false, true}}, 2, false},
        {"widths differ", {{{200, 130}, true, false}, {{201, 130}, true, true}}, 2, false},
        {"no piece marked last", {{{200, 130}, true, false}, {{200, 130}, true, false}}, 2, false},
        {"a piece above the last marked last", {{{200, 130}, true, true}, {{200, 130}, true, true}}, 2, false},
        {"a piece not drawn", {{{200, 130}, true, false}, {{0, 0}, true, true}}, 2, false},
    };
    for (const Case &c : cases) {
        QList<QImage> images;
        int width = 0, height = 0;
        for (const Piece &piece : c.pieces) {
            const QImage::Format format = QImage::Format_ARGB32_Premultiplied;
            images << (piece.size.isEmpty() ? QImage()
                       : piece.opaque       ? opaqueSample(piece.size, format)
                                            : sample(piece.size, format));
            width = std::max(width, piece.size.width());
            height += piece.size.height();
        }
        std::vector<ReaderPng::Encoding> steps;
        for (int i = 0; i < images.size(); ++i)
            steps.push_back(ReaderPng::beginPiece(images.at(i), c.helpers, c.pieces.at(i).last));
        const QByteArray png = ReaderPng::finishPieces(steps);
        EXPECT_TRUE(steps.empty()) << c.name;
        if (!c.joins) {
            EXPECT_TRUE(png.isEmpty()) << c.name;
            continue;
        }
        ASSERT_FALSE(png.isEmpty()) << c.name;
        QImage stacked(width, height, QImage::Format_ARGB32_Premultiplied);
        stacked.fill(Qt::transparent);
        QPainter p(&stacked);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        int y = 0;
        for (const QImage &image : std::as_const(images)) {
            p.drawImage(0, y, image);
            y += image.height();
        }
        p.end();
        expectDecodesTo(png, stacked, QString::fromLatin1(c.name));
        if (images.size() == 1) {
            EXPECT_EQ(png, ReaderPng::encode(images.first())) << c.name;
        }
    }
}

TEST(ReaderPngTest, NullPictureHasNoForm)
{
    EXPECT_TRUE(ReaderPng::encode(QImage()).isEmpty());
    ReaderPng::Encoding steps = ReaderPng::begin(QImage(), 2);
    EXPECT_TRUE(ReaderPng::finish(steps).isEmpty());
}

} // namespace
