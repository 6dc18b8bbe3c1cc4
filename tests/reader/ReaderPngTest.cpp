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
        const QImage back = decoded(png);
        ASSERT_FALSE(back.isNull()) << c.size.width();
        const QImage::Format common = QImage::Format_ARGB32;
        const QImage a = picture.convertToFormat(common), b = back.convertToFormat(common);
        bool translucent = false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                translucent = translucent || qAlpha(a.pixel(x, y)) != 255;
        // Alpha is written exactly when some pixel needs it, whatever the format.
        EXPECT_EQ(back.hasAlphaChannel(), translucent) << c.size.width() << " format " << int(c.format);
        ASSERT_EQ(a.size(), b.size());
        int wrong = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
                // Fully transparent pixels have no colour to keep.
                if (pa != pb && !(qAlpha(pa) == 0 && qAlpha(pb) == 0))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.size.width() << "x" << c.size.height() << " format " << int(c.format);
    }
}

TEST(ReaderPngTest, NullPictureHasNoForm)
{
    EXPECT_TRUE(ReaderPng::encode(QImage()).isEmpty());
    ReaderPng::Encoding steps = ReaderPng::begin(QImage(), 2);
    EXPECT_TRUE(ReaderPng::finish(steps).isEmpty());
}

} // namespace
