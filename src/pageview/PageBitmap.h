// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>

// A rendered page area: a copy of an RGBA buffer (premultiplied, alpha last, rows of
// width x 4 bytes). The buffer stays the caller's.
class PageBitmap
{
public:
    PageBitmap(const void *pixels, int width, int height);
    explicit PageBitmap(QImage image);
    virtual ~PageBitmap() = default;

    int width() const { return m_width; }
    int height() const { return m_height; }
    const QImage &image() const { return m_image; }

    // Kept for callers that switch theme blending around annotation renders; it has no effect.
    static void disableBlendTheme(signed char) {}

private:
    int m_width = 0;
    int m_height = 0;
    QImage m_image;
};
