// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WidgetImages.h"

#include "FlatLook.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace WidgetImages {

namespace {

QImage canvas(QSizeF size)
{
    const double scale = FlatLook::screenScale();
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QImage closeButton(bool highlighted)
{
    QImage image = canvas(QSizeF(16, 16));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(highlighted ? QColor(90, 90, 90) : QColor(150, 150, 150));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    return image;
}

// A 50-point style sample: a word-sized bar drawn filled, outlined, or both. Drawn black so
// that looks can recolour its shape.
QImage styleSample(bool fill, bool border)
{
    QImage image = canvas(QSizeF(50, 24));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(6, 5, 38, 14);
    if (fill)
        p.fillRect(box, QColor(0, 0, 0, border ? 110 : 200));
    if (border) {
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
    }
    return image;
}

} // namespace

QImage named(const QString &name)
{
    static QHash<QString, QImage> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    QImage image;
    if (name == u"StripTabViewCloseButton")
        image = closeButton(false);
    else if (name == u"StripTabViewCloseButtonHighlighted")
        image = closeButton(true);
    else if (name == u"fillborder50")
        image = styleSample(true, true);
    else if (name == u"fill50")
        image = styleSample(true, false);
    else if (name == u"border50")
        image = styleSample(false, true);
    if (!image.isNull())
        cache.insert(name, image);
    return image;
}

QImage templateImage(const QString &glyph, int glyphPixelSize,
                     const std::function<bool(QPainter &)> &drawShape)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!drawShape(p)) {
        if (glyph.isEmpty())
            return {};
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(glyphPixelSize);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter, glyph);
    }
    p.end();
    image.setDevicePixelRatio(2);
    return image;
}

} // namespace WidgetImages
