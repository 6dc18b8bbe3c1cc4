// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's own PNG writer: what any PNG reader decodes from it is the picture, pixel for
// pixel, whatever the format, size and number of bands it was written in.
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

TEST(ReaderPngTest, DecodesToThePicture)
{
    struct Case
    {
        QSize size;
        QImage::Format format;
    };
    const QList<Case> cases{
        {{1, 1}, QImage::Format_ARGB32_Premultiplied},
        {{7, 3}, QImage::Format_RGB32},
        // Several bands, the last one shorter.
        {{333, 517}, QImage::Format_ARGB32_Premultiplied},
        {{1120, 612}, QImage::Format_ARGB32},
        {{101, 300}, QImage::Format_RGB32},
        {{64, 260}, QImage::Format_RGB888},
        {{50, 200}, QImage::Format_Grayscale8},
    };
    for (const Case &c : cases) {
        const QImage picture = sample(c.size, c.format);
        const QByteArray png = ReaderPng::encode(picture);
        ASSERT_FALSE(png.isEmpty()) << c.size.width() << "x" << c.size.height();
        QBuffer buffer;
        buffer.setData(png);
        QImageReader reader(&buffer, "png");
        const QImage back = reader.read();
        ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString() << " " << c.size.width();
        EXPECT_EQ(back.hasAlphaChannel(), picture.hasAlphaChannel()) << c.size.width();
        const QImage::Format common = QImage::Format_ARGB32;
        const QImage a = picture.convertToFormat(common), b = back.convertToFormat(common);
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
}

} // namespace
