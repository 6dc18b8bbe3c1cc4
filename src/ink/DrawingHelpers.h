// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ink/BezierPath.h"

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QTransform>

class QPainter;

// The rest of the drawing library: rectangle and transform arithmetic, path utilities and image
// helpers. Small pure functions; images are ARGB32 premultiplied.
namespace drawlib {

QPointF ClampToRect(QPointF p, const QRectF &rect);
QPointF RectGetPointAtPercents(const QRectF &rect, double xFraction, double yFraction);
QRectF RectCenteredInRect(const QRectF &rect, const QRectF &main);
QSizeF RectGetScale(const QRectF &source, const QRectF &destination);
double AspectScaleFit(QSizeF size, const QRectF &destination);
double AspectScaleFill(QSizeF size, const QRectF &destination);
double TransformGetXScale(const QTransform &t);
double TransformGetYScale(const QTransform &t);
double TransformGetRotation(const QTransform &t);

// Path utilities.
QVector<QPointF> destinationPoints(const BezierPath &path);
bool subpathIsClosed(const BezierPath &path);
// Closes the path when it has more than one element and is open; whether it did.
bool closeSafely(BezierPath &path);
BezierPath BezierPathWithPoints(const QVector<QPointF> &points);
// The first count × fraction elements (truncated).
BezierPath CroppedPath(const BezierPath &path, double fraction);
QPointF adjustPoint(QPointF p, const QRectF &source, const QRectF &destination);
float EaseIn(float t, int power);
float EaseOut(float t, int power);
float EaseInOut(float t, int power);

// Image helpers.
// Insets of the intersection of a and b inside b (top, left, bottom, right as margins).
QMarginsF BuildInsets(const QRectF &a, const QRectF &b);
QImage BuildSwatchWithColor(const QColor &color, int side);
QImage BuildThumbnail(const QImage &image, QSize target, bool fit);
// The part of the image inside the pixel rectangle; null when the image cannot supply it.
QImage ExtractRectFromImage(const QImage &image, const QRect &rect);
QImage GrayscaleVersionOfImage(const QImage &image);
QImage InvertImage(const QImage &image);
QImage ImageMirroredVertically(const QImage &image);
void FlipContextVertically(QPainter *painter, QSizeF size);
void FlipContextHorizontally(QPainter *painter, QSizeF size);
void RotateContext(QPainter *painter, QSizeF size, double radians);

} // namespace drawlib
