// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/DrawingHelpers.h"

#include "ink/CCMetalView.h"

#include <engine/facade/PdfObjCAPI.h>

#include <QLoggingCategory>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <optional>

namespace drawlib {

namespace {

// Does rectangle, transform and easing arithmetic, rebuilds Bézier paths element by element, and
// makes or paints images through QPainter. The functions keep no state between calls and share
// just a logging category that reports missing painters and unusable input. The corner and
// midpoint getters go through one fraction-based getter, and path reversal first splits a path
// into subpaths, then turns each round. Off-screen drawing collects a block's output in a
// transparent image whose device pixel ratio links points to pixels, and blurring builds on that
// image.
Q_LOGGING_CATEGORY(lcPathEdits, "corvanelle.ink.paths")

// An element copy whose end point is `point`: a move becomes a line, the control points swap.
BezierElement reversedElement(const BezierElement &e, QPointF point)
{
    BezierElement out = e;
    out.point = point;
    if (out.elementType == BezierElement::MoveTo)
        out.elementType = BezierElement::LineTo;
    // A cubic run backwards is the same curve with its controls exchanged. A quadratic has just
    // controlPoint1, which serves both directions, so it stays in place.
    if (isSet(out.controlPoint2))
        std::swap(out.controlPoint1, out.controlPoint2);
    return out;
}

double mainScreenScale()
{
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    return screen ? screen->devicePixelRatio() : 1;
}

// Divides the pixel count by the pixel ratio: an image 200 pixels wide at ratio 2 counts as 100
// points. The painter must not be null, so callers test it first.
QSizeF painterDeviceSize(QPainter *painter)
{
    const QPaintDevice *d = painter->device();
    const double r = d ? d->devicePixelRatioF() : 1;
    return d ? QSizeF(d->width() / r, d->height() / r) : QSizeF();
}

} // namespace

QPointF ClampToRect(QPointF p, const QRectF &rect)
{
    const QRectF r = rect.normalized();
    return QPointF(Clamp(p.x(), r.left(), r.right()), Clamp(p.y(), r.top(), r.bottom()));
}

// Takes fractions, not percentages: with x 10 and width 40, 0.25 gives 20. Negative extents are
// measured from the rectangle's own origin, which is why the corner getters normalise theirs
// beforehand.
QPointF RectGetPointAtPercents(const QRectF &rect, double xFraction, double yFraction)
{
    return QPointF(rect.x() + rect.width() * xFraction, rect.y() + rect.height() * yFraction);
}

QRectF RectMakeRect(QPointF origin, QSizeF size)
{
    return QRectF(origin, size);
}

QRectF SizeMakeRect(QSizeF size)
{
    return QRectF(QPointF(0, 0), size);
}

QRectF OriginMakeRect(QPointF origin)
{
    return QRectF(origin, QSizeF(0, 0));
}

QPointF PointAddPoint(QPointF a, QPointF b)
{
    return a + b;
}

QPointF PointSubtractPoint(QPointF a, QPointF b)
{
    return a - b;
}

QSizeF SizeScaleByFactor(QSizeF size, double factor)
{
    return size * factor;
}

QPointF RectGetTopLeft(const QRectF &r)
{
    return RectGetPointAtPercents(r.normalized(), 0, 0);
}

QPointF RectGetTopRight(const QRectF &r)
{
    return RectGetPointAtPercents(r.normalized(), 1, 0);
}

QPointF RectGetBottomLeft(const QRectF &r)
{
    return RectGetPointAtPercents(r.normalized(), 0, 1);
}

QPointF RectGetBottomRight(const QRectF &r)
{
    return RectGetPointAtPercents(r.normalized(), 1, 1);
}

QPointF RectGetMidTop(const QRectF &r)
{
    return RectGetPointAtPercents(r.normalized(), 0.5, 0);
}

QPointF RectGetMidBottom(const QRectF &r)
{
    return RectGetPointAtPercents(r.normalized(), 0.5, 1);
}

QPointF RectGetMidLeft(const QRectF &r)
{
    return RectGetPointAtPercents(r.normalized(), 0, 0.5);
}

QPointF RectGetMidRight(const QRectF &r)
{
    return RectGetPointAtPercents(r.normalized(), 1, 0.5);
}

QRectF RectCenteredInRect(const QRectF &rect, const QRectF &main)
{
    return RectAroundCenter(RectGetCenter(main), rect.size());
}

QSizeF RectGetScale(const QRectF &source, const QRectF &destination)
{
    return QSizeF(destination.width() / source.width(), destination.height() / source.height());
}

// The smaller ratio keeps the whole size inside: 200 x 100 into 100 x 100 compares 0.5 with 1 and
// gives 0.5. Neither side of size may be zero.
double AspectScaleFit(QSizeF size, const QRectF &destination)
{
    return std::min(destination.width() / size.width(), destination.height() / size.height());
}

double AspectScaleFill(QSizeF size, const QRectF &destination)
{
    return std::max(destination.width() / size.width(), destination.height() / size.height());
}

// Length of the two factors that feed the output x (x' = m11 * x + m21 * y + dx), so a pure
// rotation gives 1. The root drops the sign of a mirrored axis.
double TransformGetXScale(const QTransform &t)
{
    return std::sqrt(t.m11() * t.m11() + t.m21() * t.m21());
}

double TransformGetYScale(const QTransform &t)
{
    return std::sqrt(t.m12() * t.m12() + t.m22() * t.m22());
}

// Radians from -pi to pi, at float precision; a quarter turn has m11 0 and m12 1 and gives pi / 2.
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

// A move followed straight by a close does not count as closed. Testing the count first keeps
// last() off an empty list.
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

// Ends in a close unless the list is empty, so a single point gives a move and a close.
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
    // Ten elements at 0.25 give 2. A fraction above 1 makes n exceed the element count, which the
    // second loop condition absorbs; a negative one copies nothing.
    const int n = int(path.count() * fraction);
    BezierPath out;
    for (int i = 0; i < n && i < path.count(); ++i)
        out.append(path.elements()[i]);
    return out;
}

QVector<BezierPath> subpaths(const BezierPath &path)
{
    QVector<BezierPath> out;
    // Holds the subpath being collected; empty before the first move and again after each close,
    // so a line directly after a close is logged and dropped too.
    std::optional<BezierPath> current;
    for (const BezierElement &e : path.elements()) {
        if (e.elementType == BezierElement::MoveTo) {
            if (current)
                out.append(*current);
            current = BezierPath();
        } else if (!current) {
            qCWarning(lcPathEdits, "Error: cannot add element to nil path: %s",
                      qPrintable(e.stringValue()));
            continue;
        }
        current->append(e);
        if (e.elementType == BezierElement::Close) {
            out.append(*current);
            current.reset();
        }
    }
    if (current)
        out.append(*current);
    return out;
}

// Expects a single subpath beginning with a move, as subpaths delivers. Open a, b, c becomes move
// c, line b, line a; closed a, b, c becomes move a, line c, line b, line a, close.
BezierPath reverseSubpath(const BezierPath &subpath)
{
    BezierPath out;
    const QVector<BezierElement> &es = subpath.elements();
    if (es.isEmpty())
        return out;
    const bool closed = es.last().elementType == BezierElement::Close;
    QPointF last = nullPoint();
    for (const BezierElement &e : es)
        if (isSet(e.point))
            last = e.point;
    if (closed) {
        out.moveTo(es.first().point);
        out.lineTo(last);
    } else {
        out.moveTo(last);
    }
    for (qsizetype i = es.size() - 1; i >= 0; --i) {
        if (es[i].elementType == BezierElement::Close)
            continue;
        // Index 0 is the opening move. Reversing element 1 has already reached its point, so just
        // the close is left to add.
        if (i == 0) {
            if (closed)
                out.close();
            break;
        }
        // Element i ran from the end point of element i - 1 to its own, so backwards it must
        // finish at that earlier point.
        out.append(reversedElement(es[i], es[i - 1].point));
    }
    return out;
}

BezierPath reversed(const BezierPath &path)
{
    BezierPath out;
    const QVector<BezierPath> parts = subpaths(path);
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        const BezierPath back = reverseSubpath(parts[i]);
        for (const BezierElement &e : back.elements())
            out.append(e);
    }
    return out;
}

QVector<QPointF> interpolatedPathPoints(const BezierPath &path)
{
    QVector<QPointF> out;
    QPointF previous(0, 0);
    for (const BezierElement &e : path.elements()) {
        switch (e.elementType) {
        case BezierElement::MoveTo:
        case BezierElement::LineTo:
            out.append(e.point);
            previous = e.point;
            break;
        case BezierElement::QuadCurveTo:
        case BezierElement::CurveTo:
            // k stops at 17 and the end point is appended as stored, so the last sample is exact
            // instead of a rounded result at t = 1. Each curve thus adds 18 points.
            for (int k = 1; k <= 17; ++k) {
                const float t = float(k) / 18;
                out.append(
                    e.elementType == BezierElement::QuadCurveTo
                        ? QuadBezierPoint(t, previous, e.controlPoint1, e.point)
                        : CubicBezierPoint(t, previous, e.controlPoint1, e.controlPoint2, e.point));
            }
            out.append(e.point);
            previous = e.point;
            break;
        case BezierElement::Close:
            previous = QPointF(0, 0);
            break;
        default:
            break;
        }
    }
    return out;
}

// Joins the samples of the whole path into one polygon: breaks between subpaths become lines and
// an open path comes back closed.
BezierPath InterpolatedPath(const BezierPath &path)
{
    return BezierPathWithPoints(interpolatedPathPoints(path));
}

// Under the odd-even rule a spot inside both path and rectangle is enclosed twice and stays empty.
// The path should lie within rect, because a part sticking out is enclosed once and gets filled.
QPainterPath inverseInRect(const BezierPath &path, const QRectF &rect)
{
    QPainterPath out = path.toPainterPath();
    out.addRect(rect);
    out.setFillRule(Qt::OddEvenFill);
    return out;
}

QPainterPath inverse(const BezierPath &path)
{
    // Far beyond any page or screen while staying exact in the painter's arithmetic.
    const double far = 1 << 24;
    return inverseInRect(path, QRectF(-far, -far, 2 * far, 2 * far));
}

QPainterPath boundedInverse(const BezierPath &path)
{
    // The bounds take the quadratic control points as they are, not their cubic form.
    QPointF low(INFINITY, INFINITY), high(-INFINITY, -INFINITY);
    for (const BezierElement &e : path.elements())
        for (QPointF q : {e.point, e.controlPoint1, e.controlPoint2})
            if (isSet(q)) {
                low = QPointF(std::min(low.x(), q.x()), std::min(low.y(), q.y()));
                high = QPointF(std::max(high.x(), q.x()), std::max(high.y(), q.y()));
            }
    // With no set point, low keeps its positive infinity and high its negative one, so the test
    // fails and an empty rectangle is used.
    return inverseInRect(path, low.x() <= high.x() ? QRectF(low, high) : QRectF());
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
    // u - 2 lies between -1 and 0 here, so an odd power leaves v negative or zero and an even one
    // positive or zero, hence two formulas. For t = 0.75, power 3 gives v = -0.125 and 0.9375;
    // power 2 gives v = 0.25 and 0.875.
    const float v = std::pow(u - 2, float(power));
    return power % 2 != 0 ? 0.5f * (v + 2) : 0.5f * (2 - v);
}

// With b spanning 0 to 100 and a 20 to 70, the left margin is 20 and the right 30. The two must
// overlap, as intersected returns a null rectangle at the origin when they don't.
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

// Demands a rectangle wholly within the image, since QImage::copy would pad the outside with blank
// pixels.
QImage ExtractRectFromImage(const QImage &image, const QRect &rect)
{
    if (image.isNull() || !image.rect().contains(rect) || rect.isEmpty())
        return QImage();
    return image.copy(rect);
}

// Painting onto black folds alpha into the grey: opaque white stays 255, white at half alpha drops
// to about 128, and a transparent pixel becomes 0. Mask code can then read coverage from grey
// alone.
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
    // Difference against opaque white gives 255 minus each channel, so 200 becomes 55. Pixels that
    // were transparent come out opaque white.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.fillRect(out.rect(), Qt::white);
    return out;
}

QImage ImageMirroredVertically(const QImage &image)
{
    return image.mirrored(false, true);
}

// Maps y to height - y, so 10 in a height of 100 lands at 90. The matrix is combined with the
// painter's transform, not put in its place.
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
    // Calls made later act on points first: the centre moves to the origin, is turned, and moves
    // back, so it stays fixed.
    painter->translate(size.width() / 2, size.height() / 2);
    painter->rotate(DegreesFromRadians(radians));
    painter->translate(-size.width() / 2, -size.height() / 2);
}

void PushLayerDraw(QPainter *painter, const std::function<void(QPainter *)> &block)
{
    if (!block)
        return;
    if (!painter) {
        qCWarning(lcPathEdits, "No context to draw into");
        return;
    }
    const QPaintDevice *d = painter->device();
    QImage layer(d->width(), d->height(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(d->devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        // Copying the transform lets the block use the outer coordinates, but the outer clip,
        // opacity and composition mode are not taken over. The scope ends painting before the
        // layer is read.
        QPainter inner(&layer);
        inner.setRenderHints(painter->renderHints());
        inner.setTransform(painter->transform());
        block(&inner);
    }
    painter->save();
    // The layer already holds transformed output, so the transform is cleared to avoid applying it
    // twice. Outer clip, opacity and composition mode stay in force and act once on the finished
    // layer.
    painter->resetTransform();
    painter->drawImage(QPointF(0, 0), layer);
    painter->restore();
}

QImage ImageWithBlock(const std::function<void(QPainter *, QRectF)> &block, QSizeF size)
{
    const double scale = mainScreenScale();
    const QSize pixels = (size * scale).toSize();
    // A size that rounds to no pixels gives a null image, and the block is not run.
    if (pixels.isEmpty())
        return QImage();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (block) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        block(&p, QRectF(QPointF(0, 0), size));
    }
    return image;
}

QImage DrawIntoImage(QSizeF size, const std::function<void(QPainter *)> &block)
{
    // Wrapped in the lambda below, an empty block would look callable and throw when invoked, so
    // it is passed on as empty.
    if (!block)
        return ImageWithBlock({}, size);
    return ImageWithBlock([&](QPainter *p, QRectF) { block(p); }, size);
}

void DrawAndBlur(QPainter *painter, const std::function<void(QPainter *)> &block, int radius)
{
    if (!painter) {
        qCWarning(lcPathEdits, "No context to draw into");
        return;
    }
    if (!block)
        return;
    // The block draws without the painter's transform, which takes effect when the blurred image
    // is painted. The radius is turned into pixels to match: 3 points at ratio 2 blur by 6.
    const QImage drawn = DrawIntoImage(painterDeviceSize(painter), block);
    const QImage blurred =
        GaussianBlurImage(drawn, int(std::lround(radius * drawn.devicePixelRatio())));
    if (!blurred.isNull())
        painter->drawImage(QPointF(0, 0), blurred);
}

QImage GaussianBlurImage(const QImage &image, int radius)
{
    if (image.isNull()) {
        qCWarning(lcPathEdits, "Mask cannot be nil");
        return QImage();
    }
    QImage out = CCMetalView::gaussianBlur(image, radius);
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

QByteArray BytesFromRGBImage(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QByteArray out;
    const qsizetype row = qsizetype(rgba.width()) * 4;
    out.reserve(row * rgba.height());
    for (int y = 0; y < rgba.height(); ++y)
        out.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), row);
    return out;
}

QImage ImageFromRGBBytes(const QByteArray &bytes, QSize size)
{
    // Multiplying in 64 bits keeps large sizes from overflowing, and negative sides count as 0. A
    // size of 10 x 5 needs 200 bytes; surplus bytes are ignored.
    const qint64 expected = qint64(qMax(0, size.width())) * qMax(0, size.height()) * 4;
    if (size.isEmpty() || bytes.size() < expected) {
        qCWarning(lcPathEdits,
                  "Error: Not enough RGB data provided. Got %lld bytes. Expected %lld bytes",
                  qint64(bytes.size()), expected);
        return QImage();
    }
    QImage out(size, QImage::Format_RGBA8888_Premultiplied);
    const qsizetype row = qsizetype(size.width()) * 4;
    for (int y = 0; y < size.height(); ++y)
        memcpy(out.scanLine(y), bytes.constData() + y * row, size_t(row));
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Unlike ExtractRectFromImage, this accepts a rectangle that hangs over the image's edge; the
// overhang stays transparent.
QImage ExtractSubimageFromRect(const QImage &image, const QRectF &rect)
{
    const QSize size = rect.size().toSize();
    if (image.isNull() || size.isEmpty())
        return QImage();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(-rect.topLeft(), image);
    return out;
}

void FlipImageContextVertically(QPainter *painter)
{
    if (!painter) {
        qCWarning(lcPathEdits, "Error: No context to flip");
        return;
    }
    FlipContextVertically(painter, painterDeviceSize(painter));
}

void FlipImageContextHorizontally(QPainter *painter)
{
    if (!painter) {
        qCWarning(lcPathEdits, "Error: No context to flip");
        return;
    }
    FlipContextHorizontally(painter, painterDeviceSize(painter));
}

void MoveContextByVector(QPainter *painter, QPointF vector)
{
    if (painter)
        painter->translate(vector);
}

void DrawPDFPageInRect(QPainter *painter, long pdfView, int pageNo, const QRectF &rect)
{
    if (!painter) {
        qCWarning(lcPathEdits, "Error: No context to draw to");
        return;
    }
    const auto api = PdfObjCAPI::initWithViewHandle(pdfView);
    // Without an engine object the box stays empty and the function returns, so api is set
    // wherever it is used below.
    const QRectF box = api ? api->mediaRectForPage(pageNo) : QRectF();
    if (box.isEmpty() || rect.isEmpty())
        return;
    const QRectF page(QPointF(0, 0), box.size());
    // A 600 x 800 page in a 300 x 300 rectangle compares 0.5 with 0.375 and takes 0.375; a density
    // of 2 then renders at 0.75.
    const double scale = AspectScaleFit(page.size(), rect);
    const QRectF fitted = RectByFittingRect(page, rect);
    // Rendered at the painter's device density so the page stays sharp on dense screens.
    const double density = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    const QImage image = api->copySelToBitmapZoom(
        {{QStringLiteral("rect"), box}, {QStringLiteral("pageNo"), pageNo}}, scale * density);
    PushDraw(painter, [&] {
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(fitted);
        if (!image.isNull())
            painter->drawImage(fitted, image);
    });
}

} // namespace drawlib
