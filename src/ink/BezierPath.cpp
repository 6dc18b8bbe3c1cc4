// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/BezierPath.h"

#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QPainter>

#include <cmath>
#include <numbers>

// Does the geometry for pen paths: point and rectangle arithmetic, Bezier evaluation, path length,
// the point at a fraction of that length, and text set along a path. A path is a flat list of
// elements that store no starting point, so code that measures the list carries the current point
// and the subpath's start along. ElementDistanceFromPoint measures one element from those two,
// pathLength sums the results, and pointAtPercent walks the list again to find the element that
// holds a fraction. The list should begin with a MoveTo, because the walk starts from the null
// point.
Q_LOGGING_CATEGORY(lcDrawLib, "corvanelle.ink.draw")

namespace drawlib {

namespace {

QString pointText(QPointF p)
{
    return QStringLiteral("{%1, %2}").arg(p.x()).arg(p.y());
}

} // namespace

// Just the pair of two positive infinities counts as unset; a point with one infinite coordinate,
// a negative infinity or a NaN still counts as set.
bool isSet(QPointF p)
{
    return !(std::isinf(p.x()) && p.x() > 0 && std::isinf(p.y()) && p.y() > 0);
}

double PointDistanceFromPoint(QPointF a, QPointF b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return std::sqrt(dx * dx + dy * dy);
}

double DegreesFromRadians(double radians)
{
    return radians * 180 / std::numbers::pi;
}

double RadiansFromDegrees(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

// The upper bound is applied last, so it wins when low lies above high: Clamp(5, 10, 3) gives 3.
double Clamp(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

QPointF RectGetCenter(const QRectF &rect)
{
    return rect.normalized().center();
}

// The corners may come in any order, since normalized() turns negative sizes positive: (10, 10)
// and (0, 4) give x 0, y 4, width 10 and height 6.
QRectF PointsMakeRect(QPointF a, QPointF b)
{
    return QRectF(a, b).normalized();
}

QRectF RectAroundCenter(QPointF center, QSizeF size)
{
    return QRectF(center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(),
                  size.height());
}

namespace {

// The source's position is ignored; its size is scaled evenly and centred on the destination. A
// 200 by 100 source in a 100 by 100 destination has ratios 0.5 and 1, so fitting takes the smaller
// and gives 100 by 50, while filling takes the larger and gives 200 by 100, overhanging at both
// sides. The source needs a width and height other than zero.
QRectF scaledAround(const QRectF &source, const QRectF &destination, bool fill)
{
    const double sx = destination.width() / source.width();
    const double sy = destination.height() / source.height();
    const double scale = fill ? std::max(sx, sy) : std::min(sx, sy);
    return RectAroundCenter(RectGetCenter(destination), source.size() * scale);
}

} // namespace

QRectF RectByFittingRect(const QRectF &source, const QRectF &destination)
{
    return scaledAround(source, destination, false);
}

QRectF RectByFillingRect(const QRectF &source, const QRectF &destination)
{
    return scaledAround(source, destination, true);
}

// The fraction is of the whole side and is split between the two edges: 0.1 on a width of 200
// moves each edge by 10 and leaves 180.
QRectF RectInsetByPercent(const QRectF &rect, double fraction)
{
    const double dx = rect.width() * fraction / 2;
    const double dy = rect.height() * fraction / 2;
    return rect.adjusted(dx, dy, -dx, -dy);
}

float QuadBezier(float t, float start, float c1, float end)
{
    const float u = 1 - t;
    return u * u * start + 2 * u * t * c1 + t * t * end;
}

float CubicBezier(float t, float start, float c1, float c2, float end)
{
    const float u = 1 - t;
    return u * u * u * start + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * end;
}

QPointF QuadBezierPoint(float t, QPointF start, QPointF c1, QPointF end)
{
    return QPointF(QuadBezier(t, float(start.x()), float(c1.x()), float(end.x())),
                   QuadBezier(t, float(start.y()), float(c1.y()), float(end.y())));
}

QPointF CubicBezierPoint(float t, QPointF start, QPointF c1, QPointF c2, QPointF end)
{
    return QPointF(CubicBezier(t, float(start.x()), float(c1.x()), float(c2.x()), float(end.x())),
                   CubicBezier(t, float(start.y()), float(c1.y()), float(c2.y()), float(end.y())));
}

namespace {

template <typename Curve>
float sixChords(const Curve &curve)
{
    // Seven samples at even steps of t are joined by straight chords. A chord is no longer than
    // its arc, so a bent curve measures slightly short.
    float sum = 0;
    QPointF previous = curve(0.0f);
    for (int k = 1; k <= 6; ++k) {
        const QPointF next = curve(float(k) / 6.0f);
        sum = float(sum + PointDistanceFromPoint(previous, next));
        previous = next;
    }
    return sum;
}

} // namespace

float QuadBezierLength(QPointF start, QPointF c1, QPointF end)
{
    return sixChords([&](float t) { return QuadBezierPoint(t, start, c1, end); });
}

float CubicBezierLength(QPointF start, QPointF c1, QPointF c2, QPointF end)
{
    return sixChords([&](float t) { return CubicBezierPoint(t, start, c1, c2, end); });
}

QString BezierElement::stringValue() const
{
    switch (elementType) {
    case MoveTo:
        return QStringLiteral("Move to point %1").arg(pointText(point));
    case LineTo:
        return QStringLiteral("Add line to point %1").arg(pointText(point));
    case QuadCurveTo:
        return QStringLiteral("Add quad curve to point %1 with control point %2")
            .arg(pointText(point), pointText(controlPoint1));
    case CurveTo:
        return QStringLiteral("Add curve to point %1 with control points %2 and %3")
            .arg(pointText(point), pointText(controlPoint1), pointText(controlPoint2));
    case Close:
        return QStringLiteral("Close Path");
    default:
        return {};
    }
}

// A MoveTo or an unknown type adds no length, and a Close is measured as the straight line back to
// the subpath's start.
double ElementDistanceFromPoint(const BezierElement &e, QPointF current, QPointF start)
{
    switch (e.elementType) {
    case BezierElement::LineTo:
        return PointDistanceFromPoint(current, e.point);
    case BezierElement::Close:
        return PointDistanceFromPoint(current, start);
    case BezierElement::QuadCurveTo:
        return double(QuadBezierLength(current, e.controlPoint1, e.point));
    case BezierElement::CurveTo:
        return double(CubicBezierLength(current, e.controlPoint1, e.controlPoint2, e.point));
    default:
        return 0;
    }
}

// For lines the slope is the whole vector from start to end, for curves a short difference, so its
// length means nothing and callers may use its direction alone.
QPointF InterpolatePointFromElement(const BezierElement &e, QPointF *slope, QPointF current,
                                    QPointF start, float t)
{
    auto write = [slope](QPointF s) {
        if (slope)
            *slope = s;
    };
    switch (e.elementType) {
    case BezierElement::MoveTo: {
        const double inf = std::numeric_limits<double>::infinity();
        // A jump has no direction of travel, so the slope gets the null point's infinities rather
        // than zero.
        write(QPointF(inf, inf));
        return current;
    }
    case BezierElement::LineTo:
        write(e.point - current);
        return current + (e.point - current) * double(t);
    case BezierElement::Close:
        write(start - current);
        return current + (start - current) * double(t);
    case BezierElement::QuadCurveTo: {
        const QPointF at = QuadBezierPoint(t, current, e.controlPoint1, e.point);
        // The direction is taken from the chord between 0.9t and t, just behind the point. At t =
        // 0 both samples coincide and the slope is zero.
        write(at - QuadBezierPoint(0.9f * t, current, e.controlPoint1, e.point));
        return at;
    }
    case BezierElement::CurveTo: {
        const QPointF at = CubicBezierPoint(t, current, e.controlPoint1, e.controlPoint2, e.point);
        write(at - CubicBezierPoint(0.9f * t, current, e.controlPoint1, e.controlPoint2, e.point));
        return at;
    }
    default:
        return nullPoint();
    }
}

void BezierPath::moveTo(QPointF p)
{
    BezierElement e;
    e.elementType = BezierElement::MoveTo;
    e.point = p;
    m_elements.append(e);
}

void BezierPath::lineTo(QPointF p)
{
    BezierElement e;
    e.elementType = BezierElement::LineTo;
    e.point = p;
    m_elements.append(e);
}

void BezierPath::quadTo(QPointF control, QPointF p)
{
    BezierElement e;
    e.elementType = BezierElement::QuadCurveTo;
    e.controlPoint1 = control;
    e.point = p;
    m_elements.append(e);
}

void BezierPath::curveTo(QPointF c1, QPointF c2, QPointF p)
{
    BezierElement e;
    e.elementType = BezierElement::CurveTo;
    e.controlPoint1 = c1;
    e.controlPoint2 = c2;
    e.point = p;
    m_elements.append(e);
}

void BezierPath::close()
{
    // A Close keeps its points at the null point, so code that walks the list must not take a
    // position from it.
    BezierElement e;
    e.elementType = BezierElement::Close;
    m_elements.append(e);
}

void BezierPath::append(const BezierElement &element)
{
    if (element.elementType >= BezierElement::MoveTo && element.elementType <= BezierElement::Close)
        m_elements.append(element);
}

QPainterPath BezierPath::toPainterPath() const
{
    QPainterPath path;
    for (const BezierElement &e : m_elements) {
        switch (e.elementType) {
        case BezierElement::MoveTo:
            path.moveTo(e.point);
            break;
        case BezierElement::LineTo:
            path.lineTo(e.point);
            break;
        case BezierElement::QuadCurveTo:
            path.quadTo(e.controlPoint1, e.point);
            break;
        case BezierElement::CurveTo:
            path.cubicTo(e.controlPoint1, e.controlPoint2, e.point);
            break;
        case BezierElement::Close:
            path.closeSubpath();
            break;
        default:
            break;
        }
    }
    return path;
}

double BezierPath::pathLength() const
{
    // The sum is rounded to single precision after each element, although the result is returned
    // as a double. A list that starts with a LineTo measures as infinite, because the distance is
    // taken from the null point.
    float total = 0;
    QPointF current = nullPoint();
    QPointF start = nullPoint();
    for (const BezierElement &e : m_elements) {
        total = float(total + ElementDistanceFromPoint(e, current, start));
        if (e.elementType == BezierElement::MoveTo)
            start = e.point;
        if (e.elementType == BezierElement::Close)
            start = nullPoint();
        else
            current = e.point;
    }
    return total;
}

QPointF BezierPath::pointAtPercent(double fraction, QPointF *slope) const
{
    // Fraction 0 is answered from the first element without a walk, and the slope is left as the
    // caller set it.
    if (fraction == 0)
        return m_elements.isEmpty() ? nullPoint() : m_elements.first().point;
    const float length = float(pathLength());
    float travelled = 0;
    QPointF current = nullPoint();
    QPointF start = nullPoint();
    for (const BezierElement &e : m_elements) {
        const float d = float(ElementDistanceFromPoint(e, current, start));
        const float reached = (travelled + d) / length;
        // A fraction that equals an element's end stays in that element at t = 1 instead of
        // opening the next. The leading MoveTo has length 0 and is passed over by a positive
        // fraction.
        if (fraction > double(reached)) {
            travelled += d;
            if (e.elementType == BezierElement::MoveTo)
                start = e.point;
            current = e.elementType == BezierElement::Close ? nullPoint() : e.point;
            continue;
        }
        const float share = travelled / length;
        // Rescales the fraction to the element's own range. On (0,0), (100,0), (100,100) with
        // fraction 0.75, the second line starts at share 0.5, so t = 0.25 * 200 / 100 = 0.5 and
        // the point is (100, 50). On a curve t is the curve parameter, so the point lies only near
        // the exact length.
        const float t = float((fraction - double(share)) * double(length) / double(d));
        return InterpolatePointFromElement(e, slope, current, start, t);
    }
    return nullPoint();
}

void PushDraw(QPainter *painter, const std::function<void()> &block)
{
    // An empty block is dropped before the painter is looked at, so it logs nothing.
    if (!block)
        return;
    if (!painter) {
        qCWarning(lcDrawLib, "No context to draw into");
        return;
    }
    painter->save();
    block();
    painter->restore();
}

FontLabel::FontLabel(QString text, QFont font, QColor color)
    : m_text(std::move(text))
    , m_font(std::move(font))
    , m_color(std::move(color))
{
}

double FontLabel::width(int from, int count) const
{
    return QFontMetricsF(m_font).horizontalAdvance(m_text.mid(from, count));
}

// The height is the font's line height, the same for every index.
double FontLabel::height(int) const
{
    return QFontMetricsF(m_font).height();
}

void FontLabel::draw(QPainter *painter, int at) const
{
    painter->setFont(m_font);
    painter->setPen(m_color);
    // drawText places the baseline, so it is moved down by the ascent to bring the top of the line
    // to y = 0.
    painter->drawText(QPointF(0, QFontMetricsF(m_font).ascent()), m_text.mid(at, 1));
}

void drawLabelAlongPath(QPainter *painter, const BezierPath &path, const PathLabel *label)
{
    if (!label)
        return;
    if (!painter) {
        qCWarning(lcDrawLib, "No context to draw into");
        return;
    }
    if (path.count() < 2)
        return;
    const double length = path.pathLength();
    const double total = label->width(0, label->length());
    QPointF middle(0, 0);
    path.pointAtPercent(0.5, &middle);
    // If no slope is written, middle stays (0, 0) and the label reads forwards.
    const bool reversed = middle.x() < 0;
    if (label->length() == 0)
        return;
    const float lf = float(length);
    // Centres the label: a 40 wide label on a path of length 100 starts at 30. A label longer than
    // the path starts below zero, and if its first unit's centre is there too, nothing is drawn.
    float position = float((double(lf) - total) * 0.5);
    for (int i = 0; i < label->length(); ++i) {
        const double w = label->width(i, 1);
        const float mid = float(double(position) + w / 2);
        const float p = mid / lf;
        // Walking back from the far end turns a unit centred at 0.35 into path fraction 0.65.
        const double q = reversed ? 1.0 - double(p) : double(p);
        QPointF slope(0, 0);
        const QPointF at = path.pointAtPercent(q, &slope);
        if (q >= 1 || q <= 0)
            return;
        if (reversed)
            slope = -slope;
        // The arctangent covers half a turn, so a slope with negative x needs another 180 degrees:
        // (-1, 1) gives -45, then 135.
        float angle = float(std::atan(slope.y() / slope.x()));
        if (slope.x() < 0)
            angle = float(double(angle) + std::numbers::pi);
        position = float(double(mid) + w / 2);
        // Forwards the unit stands with its bottom on the path, reversed it hangs with its top on
        // it; both are the same side as seen along the path's own direction.
        const double dy = reversed ? 0 : -label->height(i);
        PushDraw(painter, [&] {
            // The order matters: move to the point, turn about it, then step back half a width
            // along the turned axis so the unit is centred on the point.
            painter->translate(at);
            painter->rotate(DegreesFromRadians(double(angle)));
            painter->translate(-w * 0.5, dy);
            label->draw(painter, i);
        });
    }
}

} // namespace drawlib
