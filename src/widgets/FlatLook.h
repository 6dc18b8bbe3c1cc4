// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QPainter;

// The flat-look image and colour kit the widgets' looks are made of. Images are made at the
// primary screen's device pixel ratio unless a scale is given; sizes are in points.
namespace FlatLook {

// A grey of the given lightness (0 black, 1 white).
inline QColor grey(double level, double alpha = 1.0)
{
    return QColor::fromRgbF(level, level, level, alpha);
}
// p·a + (1 − p)·b per component, alpha included.
QColor mix(const QColor &a, const QColor &b, double p);
// The image's shape (its alpha) filled with one colour; size and scale kept.
QImage shape(const QImage &image, const QColor &color);
// A transparent image of `size` with the rounded rectangle `rect` filled.
QImage plate(const QColor &color, const QSizeF &size, const QRectF &rect, double radius,
             double scale = 0);
// The image multiplied by a colour (a theme's tint over a picture), its transparent parts kept
// transparent; unchanged under white.
QImage multiplied(const QImage &image, const QColor &blend);
// The image scaled proportionally by a factor.
QImage scaled(const QImage &image, double factor);
// A solid image with rounded corners: a square of 2·radius + 1 points (at least 1 × 1).
QImage solid(const QColor &color, double radius);
double screenScale();
// Paints on `image` (in points, at its device pixel ratio) through a painter whose engine is
// dropped when it ends: an image painted on directly keeps its painter's engine and buffers
// (some kilobytes) for as long as it lives, and the interface keeps hundreds of small images.
void paintInto(QImage &image, const std::function<void(QPainter &)> &paint);

} // namespace FlatLook

class QFont;

namespace FlatLook {
// The interface font at a size in points (one point is one device-independent pixel).
QFont systemFont(double points, bool bold = false);
} // namespace FlatLook
