// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ink/BezierPath.h"

#include <QByteArray>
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
// Rectangle construction, point sums and differences, corners and edge midpoints (of the
// normalised rectangle: top is the smaller y) and size scaling.
QRectF RectMakeRect(QPointF origin, QSizeF size);
QRectF SizeMakeRect(QSizeF size);
QRectF OriginMakeRect(QPointF origin);
QPointF PointAddPoint(QPointF a, QPointF b);
QPointF PointSubtractPoint(QPointF a, QPointF b);
QSizeF SizeScaleByFactor(QSizeF size, double factor);
QPointF RectGetTopLeft(const QRectF &r);
QPointF RectGetTopRight(const QRectF &r);
QPointF RectGetBottomLeft(const QRectF &r);
QPointF RectGetBottomRight(const QRectF &r);
QPointF RectGetMidTop(const QRectF &r);
QPointF RectGetMidBottom(const QRectF &r);
QPointF RectGetMidLeft(const QRectF &r);
QPointF RectGetMidRight(const QRectF &r);

// Path utilities.
// One path per subpath: a move starts one, a close ends one; elements before any move are
// logged and dropped.
QVector<BezierPath> subpaths(const BezierPath &path);
// One subpath traced backwards from its last point; a closed one starts at its first point,
// draws a line to its last and stays closed.
BezierPath reverseSubpath(const BezierPath &subpath);
// The subpaths in reverse order, each traced backwards.
BezierPath reversed(const BezierPath &path);
// The end points of moves and lines; each curve as 17 inner points (t = k/18) and its end. A
// close makes the next curve start from (0, 0).
QVector<QPointF> interpolatedPathPoints(const BezierPath &path);
BezierPath InterpolatedPath(const BezierPath &path);
// The path and a rectangle filled even-odd: everything in the rectangle outside the path.
// inverse uses a rectangle beyond any page, boundedInverse the path's control-point bounds.
QPainterPath inverseInRect(const BezierPath &path, const QRectF &rect);
QPainterPath inverse(const BezierPath &path);
QPainterPath boundedInverse(const BezierPath &path);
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
// Block runners over a painter; without a painter one log line and nothing drawn. A layer
// block draws into its own transparent layer, composited over the painter once it ends.
void PushLayerDraw(QPainter *painter, const std::function<void(QPainter *)> &block);
// An image of `size` points at the screen's scale, transparent, with the block drawn into it.
QImage ImageWithBlock(const std::function<void(QPainter *, QRectF)> &block, QSizeF size);
QImage DrawIntoImage(QSizeF size, const std::function<void(QPainter *)> &block);
// Draws the block blurred (radius in points) at the painter's origin.
void DrawAndBlur(QPainter *painter, const std::function<void(QPainter *)> &block, int radius);
// A Gaussian blur keeping the image's extent; a null image gives a log line and no image.
QImage GaussianBlurImage(const QImage &image, int radius);
// Pixels as bytes red, green, blue, alpha (premultiplied), rows of width x 4 bytes, and back;
// too few bytes give a log line and no image.
QByteArray BytesFromRGBImage(const QImage &image);
QImage ImageFromRGBBytes(const QByteArray &bytes, QSize size);
// The rectangle (in points) of the image as a new image at scale 1.
QImage ExtractSubimageFromRect(const QImage &image, const QRectF &rect);
// Flips over the painter's whole device height or width; moves by a vector.
void FlipImageContextVertically(QPainter *painter);
void FlipImageContextHorizontally(QPainter *painter);
void MoveContextByVector(QPainter *painter, QPointF vector);
// Draws page pageNo of the engine view `pdfView` fitted into rect (aspect kept, centred) inside
// a one-point frame; nothing without a painter or a page.
void DrawPDFPageInRect(QPainter *painter, long pdfView, int pageNo, const QRectF &rect);
void FlipContextVertically(QPainter *painter, QSizeF size);
void FlipContextHorizontally(QPainter *painter, QSizeF size);
void RotateContext(QPainter *painter, QSizeF size, double radians);

} // namespace drawlib
