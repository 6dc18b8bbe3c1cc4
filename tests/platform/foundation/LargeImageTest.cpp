// SPDX-License-Identifier: AGPL-3.0-or-later
// Page-sized images on their own mapping behave as ordinary images: writable, shared by copies
// until one is changed, and valid after the original is gone.
#include <platform/foundation/LargeImage.h>

#include <gtest/gtest.h>

TEST(LargeImage, BehavesAsAnOrdinaryImage)
{
    struct Case
    {
        int w, h;
        QImage::Format format;
    };
    const Case cases[] = {{2000, 1500, QImage::Format_RGBA8888_Premultiplied},
                          {64, 64, QImage::Format_ARGB32_Premultiplied},
                          {2000, 1500, QImage::Format_RGB888}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w * 10000 + c.format);
        QImage image = LargeImage::make(c.w, c.h, c.format);
        ASSERT_EQ(image.size(), QSize(c.w, c.h));
        ASSERT_EQ(image.format(), c.format);
        image.fill(Qt::red);
        QImage shared = image;
        EXPECT_EQ(shared.constBits(), image.constBits());
        QImage changed = image;
        changed.setPixelColor(0, 0, Qt::blue);
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red)) << "a change detaches the copy";
        image = QImage();
        EXPECT_EQ(shared.pixelColor(c.w - 1, c.h - 1), QColor(Qt::red));
    }
    EXPECT_TRUE(LargeImage::make(0, 10, QImage::Format_RGB32).isNull());
    EXPECT_TRUE(LargeImage::make(10, -1, QImage::Format_RGB32).isNull());
}
