// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageBitmap.h"

// Holds a rendered page area as an image of its own; a null buffer or non-positive size leaves a
// null image measuring 0 x 0.
PageBitmap::PageBitmap(const void *pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    m_width = width;
    m_height = height;
    // A QImage built over outside memory only refers to it, so copy() is what lets the caller free
    // the buffer.
    m_image = QImage(static_cast<const uchar *>(pixels), width, height, width * 4,
                     QImage::Format_RGBA8888_Premultiplied)
                  .copy();
}

PageBitmap::PageBitmap(QImage image)
    : m_width(image.width()), m_height(image.height()), m_image(std::move(image))
{
}
