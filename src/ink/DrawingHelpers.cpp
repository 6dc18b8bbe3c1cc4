// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/DrawingHelpers.h"

#include <QPainter>

#include <cmath>

namespace drawlib {

QPointF ClampToRect(QPointF p, const QRectF &rect)
{
    const QRectF r = rect.normalized();
    return QPointF(Clamp(p.x(), r.left(), r.right()), Clamp(p.y(), r.top(), r.bottom()));
}

QPointF RectGetPointAtPercents(const QRectF &rect, double xFraction, double yFraction)
{
    return QPointF(rect.x() + rect.width() * xFraction, rect.y() + rect.height() * yFraction);
}

QRectF RectCenteredInRect(const QRectF &rect, const QRectF &main)
{
    return RectAroundCenter(RectGetCenter(main), rect.size());
}

QSizeF RectGetScale(const QRectF &source, const QRectF &destination)
{
    return QSizeF(destination.width() / source.width(), destination.height() / source.height());
}

double AspectScaleFit(QSizeF size, const QRectF &destination)
{
    return std::min(destination.width() / size.width(), destination.height() / size.height());
}

double AspectScaleFill(QSizeF size, const QRectF &destination)
{
    return std::max(destination.width() / size.width(), destination.height() / size.height());
}

double TransformGetXScale(const QTransform &t)
{
    return std::sqrt(t.m11() * t.m11() + t.m21() * t.m21());
}

double TransformGetYScale(const QTransform &t)
{
    return std::sqrt(t.m12() * t.m12() + t.m22() * t.m22());
}

double TransformGetRotation(const QTransform &t)
{
    return double(std::atan2(float(t.m12()), float(t.m11())));
}

QVector<QPointF> destinationPoints(const BezierPath &path)
{
    QVector<QPointF> out;
    for (const BezierElement &e : path.elements())
        if (isSet(e.point))
            out.append(e.point);
    return out;
}

bool subpathIsClosed(const BezierPath &path)
{
    return path.count() > 2 && path.elements().last().elementType == BezierElement::Close;
}

bool closeSafely(BezierPath &path)
{
    if (path.count() <= 1 || path.elements().last().elementType == BezierElement::Close)
        return false;
    path.close();
    return true;
}

BezierPath BezierPathWithPoints(const QVector<QPointF> &points)
{
    BezierPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.close();
    return path;
}

BezierPath CroppedPath(const BezierPath &path, double fraction)
{
    if (path.count() == 0)
        return path;
    const int n = int(path.count() * fraction);
    BezierPath out;
    for (int i = 0; i < n && i < path.count(); ++i) {
        const BezierElement &e = path.elements()[i];
        switch (e.elementType) {
        case BezierElement::MoveTo:
            out.moveTo(e.point);
            break;
        case BezierElement::LineTo:
            out.lineTo(e.point);
            break;
        case BezierElement::QuadCurveTo:
            out.quadTo(e.controlPoint1, e.point);
            break;
        case BezierElement::CurveTo:
            out.curveTo(e.controlPoint1, e.controlPoint2, e.point);
            break;
        case BezierElement::Close:
            out.close();
            break;
        default:
            break;
        }
    }
    return out;
}

QPointF adjustPoint(QPointF p, const QRectF &source, const QRectF &destination)
{
    return QPointF((p.x() - source.x()) * (destination.width() / source.width()) + destination.x(),
                   (p.y() - source.y()) * (destination.height() / source.height()) +
                       destination.y());
}

float EaseIn(float t, int power)
{
    return std::pow(t, float(power));
}

float EaseOut(float t, int power)
{
    return 1 - std::pow(1 - t, float(power));
}

float EaseInOut(float t, int power)
{
    const float u = 2 * t;
    if (u < 1)
        return 0.5f * std::pow(u, float(power));
    const float v = std::pow(u - 2, float(power));
    return power % 2 != 0 ? 0.5f * (v + 2) : 0.5f * (2 - v);
}

QMarginsF BuildInsets(const QRectF &a, const QRectF &b)
{
    const QRectF i = a.intersected(b);
    return QMarginsF(i.left() - b.left(), i.top() - b.top(), b.right() - i.right(),
                     b.bottom() - i.bottom());
}

QImage BuildSwatchWithColor(const QColor &color, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QColor opaque = color;
    opaque.setAlpha(255);
    image.fill(opaque);
    return image;
}

QImage BuildThumbnail(const QImage &image, QSize target, bool fit)
{
    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (image.isNull())
        return out;
    const QRectF source(QPointF(0, 0), QSizeF(image.size()));
    const QRectF destination(QPointF(0, 0), QSizeF(target));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fit ? RectByFittingRect(source, destination)
                    : RectByFillingRect(source, destination),
                image);
    return out;
}

QImage ExtractRectFromImage(const QImage &image, const QRect &rect)
{
    if (image.isNull() || !image.rect().contains(rect) || rect.isEmpty())
        return QImage();
    return image.copy(rect);
}

QImage GrayscaleVersionOfImage(const QImage &image)
{
    if (image.isNull())
        return QImage();
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::black);
    QPainter(&flat).drawImage(0, 0, image);
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

QImage InvertImage(const QImage &image)
{
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.fillRect(out.rect(), Qt::white);
    return out;
}

QImage ImageMirroredVertically(const QImage &image)
{
    return image.mirrored(false, true);
}

void FlipContextVertically(QPainter *painter, QSizeF size)
{
    if (painter)
        painter->setTransform(QTransform(1, 0, 0, -1, 0, size.height()), true);
}

void FlipContextHorizontally(QPainter *painter, QSizeF size)
{
    if (painter)
        painter->setTransform(QTransform(-1, 0, 0, 1, size.width(), 0), true);
}

void RotateContext(QPainter *painter, QSizeF size, double radians)
{
    if (!painter)
        return;
    painter->translate(size.width() / 2, size.height() / 2);
    painter->rotate(DegreesFromRadians(radians));
    painter->translate(-size.width() / 2, -size.height() / 2);
}

} // namespace drawlib
