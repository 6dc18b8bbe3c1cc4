// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePhotoBrowserImages.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Paints small icons with QPainter on demand, each on its own fixed-size canvas that starts out
// fully transparent. The caller picks a drawing by exact, case-sensitive name, and a name that
// matches no branch falls through to the null image at the end.
QImage canvas(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the unpainted parts would show
    // garbage.
    img.fill(Qt::transparent);
    return img;
}

} // namespace

// An empty size, with a side of zero or less, gives a null image instead of a canvas.
QImage NotePhotoImages::clearImageWithSize(QSize size)
{
    return size.isEmpty() ? QImage() : canvas(size);
}

QImage NotePhotoImages::imageForResourcePath(const QString &name, const QString &type)
{
    if (type != QLatin1String("png"))
        return {};
    const QColor ink(255, 255, 255, 220);
    if (name == u"ImageError") {
        QImage img = canvas(QSize(64, 64));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(160, 160, 160), 3));
        p.drawRoundedRect(QRectF(6, 10, 52, 44), 6, 6);
        p.drawLine(QPointF(20, 22), QPointF(44, 42));
        p.drawLine(QPointF(44, 22), QPointF(20, 42));
        return img;
    }
    if (name == u"UIBarButtonItemArrowLeft" || name == u"UIBarButtonItemArrowRight") {
        QImage img = canvas(QSize(22, 22));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const bool left = name.endsWith(u"Left");
        // The right arrow mirrors the left one across the 22 wide canvas: 22 - 6 = 16 for the tip
        // and 22 - 15 = 7 for the ends.
        const double tip = left ? 6 : 16, back = left ? 15 : 7;
        p.drawPolyline(QPolygonF({QPointF(back, 3), QPointF(tip, 11), QPointF(back, 19)}));
        return img;
    }
    if (name == u"UIBarButtonItemGrid") {
        QImage img = canvas(QSize(22, 22));
        QPainter p(&img);
        // Squares of 5 at a step of 7 start at 2, 9 and 16, which leaves gaps of 2 between them.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.fillRect(QRectF(2 + c * 7, 2 + r * 7, 5, 5), ink);
        return img;
    }
    if (name == u"PlayButtonOverlayLarge" || name == u"PlayButtonOverlayLargeTap") {
        QImage img = canvas(QSize(60, 60));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0, 0, 0, name.endsWith(u"Tap") ? 160 : 100));
        p.setPen(QPen(ink, 2));
        p.drawEllipse(QRectF(2, 2, 56, 56));
        p.setBrush(ink);
        // Without this the 2 wide outline pen would also run round the triangle and make it
        // larger.
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(24, 18), QPointF(42, 30), QPointF(24, 42)}));
        return img;
    }
    if (name == u"ImageSelectedOff" || name == u"ImageSelectedOn") {
        QImage img = canvas(QSize(30, 30));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = name.endsWith(u"On");
        p.setBrush(on ? QColor(0, 122, 255) : QColor(0, 0, 0, 60));
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(QRectF(2, 2, 26, 26));
        // The tick is drawn with the white pen still set from the ring; a polyline is not filled
        // by the brush.
        if (on)
            p.drawPolyline(QPolygonF({QPointF(9, 15), QPointF(13, 19), QPointF(21, 10)}));
        return img;
    }
    return {};
}
