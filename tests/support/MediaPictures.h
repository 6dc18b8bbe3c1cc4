// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Pictures the tests store as note media and draw composites from: a picture of one colour, a
// mask layer to lie over it, and the hash a picture is stored under. Header only: a test that
// includes it links the model tool's libraries itself.

#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/Archive.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

namespace testpictures {

// A picture of one colour; Qt::transparent gives a clear one.
inline QImage filled(QSize size, const QColor &colour,
                     QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// A mask layer as the PNG reader gives one back: clear, with `covered` in one colour whose alpha
// is not premultiplied.
inline QImage maskLayer(QSize size, const QRect &covered, QRgb colour)
{
    QImage layer = filled(size, Qt::transparent);
    const QRect inside = covered & layer.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            layer.setPixel(x, y, colour);
    return layer;
}

// Stores the picture's PNG as media of the tool's store, unsaved; the hash it is stored under.
inline QString storeMedia(QlModelTool &tool, const QImage &picture)
{
    const QByteArray bytes = Archive::imagePng(picture);
    const QString hash = QlDocIdentity::dataMD5(bytes);
    tool.setMediaForHash(bytes, hash);
    return hash;
}

} // namespace testpictures
