// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FlatLook.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace FlatLook {

// The result is clamped because fromRgbF takes only components from 0 to 1; a p outside that range
// extrapolates up to the limit. With p 0.9, a component of 0.5 mixed with 0 gives 0.45.
QColor mix(const QColor &a, const QColor &b, double p)
{
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    auto m = [p](double u, double v) { return std::clamp(p * u + (1 - p) * v, 0.0, 1.0); };
    return QColor::fromRgbF(m(x.redF(), y.redF()), m(x.greenF(), y.greenF()),
                            m(x.blueF(), y.blueF()), m(x.alphaF(), y.alphaF()));
}

double screenScale()
{
    // Without a primary screen one point counts as one pixel.
    if (auto *screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 1.0;
}

void paintInto(QImage &image, const std::function<void(QPainter &)> &paint)
{
    if (image.isNull())
        return;
    // A second image over the same pixels carries the engine and goes with it.
    QImage canvas(image.bits(), image.width(), image.height(), image.bytesPerLine(),
                  image.format());
    // The ratio does not come with the raw pixels; without it the callers' coordinates in points
    // would be taken as pixels.
    canvas.setDevicePixelRatio(image.devicePixelRatio());
    // Declared after the canvas, so the painter ends before the canvas goes. The call to bits()
    // above has already detached the image, so other copies sharing its pixels stay unpainted.
    QPainter p(&canvas);
    paint(p);
}

QImage shape(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return {};
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    paintInto(out, [&](QPainter &p) {
        // SourceIn keeps the colour only as far as the pixel was opaque: a half-transparent pixel
        // becomes half-transparent in the new colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(out.size()) / out.devicePixelRatio()), color);
    });
    return out;
}

QImage plate(const QColor &color, const QSizeF &size, const QRectF &rect, double radius,
             double scale)
{
    if (scale <= 0)
        scale = screenScale();
    // Rounded up so that a fractional size is not cut off: 10.5 points at scale 1.5 are 15.75
    // pixels and become 16.
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    if (pixels.isEmpty())
        return {};
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels until it is filled.
    out.fill(Qt::transparent);
    paintInto(out, [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        p.fillPath(path, color);
    });
    return out;
}

QImage multiplied(const QImage &image, const QColor &blend)
{
    // White leaves every pixel as it is. rgb() ignores alpha, so a translucent white also returns
    // the image unchanged.
    if (image.isNull() || blend.rgb() == QColor(Qt::white).rgb())
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    paintInto(out, [&](QPainter &p) {
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(out.rect(), blend);
        // Multiply also fills where the image was transparent: keep the image's alpha.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // Only the alpha of the drawn image counts here. The source still has its old pixels,
        // since painting on the copy detached it.
        p.drawImage(0, 0, image);
    });
    return out;
}

QImage scaled(const QImage &image, double factor)
{
    if (image.isNull() || factor == 1.0)
        return image;
    // The pixel count changes and the ratio stays, so the size in points scales too. At least one
    // pixel remains: 3 pixels at factor 0.1 round to 0 and become 1.
    const QSize target(qMax(1, int(std::lround(image.width() * factor))),
                       qMax(1, int(std::lround(image.height() * factor))));
    QImage out = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

QImage solid(const QColor &color, double radius)
{
    // Radius 4 gives a side of 9 points, with one point between the rounded corners.
    const double side = std::max(1.0, 2 * radius + 1);
    return plate(color, QSizeF(side, side), QRectF(0, 0, side, side), radius);
}

} // namespace FlatLook

#include <QApplication>
#include <QFont>

namespace FlatLook {

QFont systemFont(double points, bool bold)
{
    QFont font = QApplication::font();
    if (points == std::round(points)) {
        // setPixelSize takes whole numbers above zero, hence the lower limit of 1.
        font.setPixelSize(qMax(1, int(points)));
    } else {
        // Fractional sizes (13.5, 16.2) go through the point size so nothing is rounded away.
        const QScreen *screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        // A point here is a pixel, while the font's own point is 1/72 inch: 13.5 at 96 dpi becomes
        // 10.125.
        font.setPointSizeF(points * 72.0 / dpi);
    }
    font.setBold(bold);
    return font;
}

} // namespace FlatLook
