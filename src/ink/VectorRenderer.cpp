// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/VectorRenderer.h"

#include "ink/ShapeRenderer.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

// Bounding box of stroke points with their widths, used as a cheap test before exact distances.
// While `null` is set the zero edges mean nothing: the first `add` replaces them, so the origin is
// not drawn into the bounds.
struct Box
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool null = true;

    void add(QPointF p, double w)
    {
        const Box b = of(p, w);
        if (null) {
            *this = b;
            return;
        }
        left = std::min(left, b.left);
        top = std::min(top, b.top);
        right = std::max(right, b.right);
        bottom = std::max(bottom, b.bottom);
    }
    // Closed rectangles: boxes that only touch, and zero-width boxes, still meet.
    bool meets(const Box &o) const
    {
        return !null && !o.null && left <= o.right && o.left <= right && top <= o.bottom &&
               o.top <= bottom;
    }
    QRectF rect() const
    {
        if (null) {
            const double inf = std::numeric_limits<double>::infinity();
            return QRectF(inf, inf, 0, 0);
        }
        return QRectF(left, top, right - left, bottom - top);
    }
    // `w` is a full width, so half goes to each side: a point at (10,10) with width 4 covers 8 to
    // 12 on both axes.
    static Box of(QPointF p, double w)
    {
        return Box{p.x() - w / 2, p.y() - w / 2, p.x() + w / 2, p.y() + w / 2, false};
    }
    static Box segment(QPointF a, double wa, QPointF b, double wb)
    {
        Box box = of(a, wa);
        box.add(b, wb);
        return box;
    }
    static Box fromRect(const QRectF &r)
    {
        return Box{r.left(), r.top(), r.right(), r.bottom(), false};
    }
};

// Tests the bounding box of `a` and `b`, edges included, not the line itself. It answers "on the
// segment" only for a point already known to lie on the line through them.
bool within(QPointF c, QPointF a, QPointF b)
{
    return c.x() >= std::min(a.x(), b.x()) && c.x() <= std::max(a.x(), b.x()) &&
           c.y() >= std::min(a.y(), b.y()) && c.y() <= std::max(a.y(), b.y());
}

} // namespace

// Twice the area of the triangle p, a, b divided by the length of a-b, which gives its height. `a`
// and `b` must differ, or the divisor is zero; point_to_line_segment handles that case before
// calling here.
double point_to_inf_line(QPointF p, QPointF a, QPointF b)
{
    return std::abs(p.x() * (b.y() - a.y()) - p.y() * (b.x() - a.x()) + a.y() * b.x() -
                    a.x() * b.y()) /
           std::sqrt((b.x() - a.x()) * (b.x() - a.x()) + (b.y() - a.y()) * (b.y() - a.y()));
}

double point_to_line_segment(QPointF p, QPointF a, QPointF b)
{
    // A zero-length segment has no line through it: the distance is to its one point.
    if (a == b)
        return length(p - a);
    // The line is held as o*x + m*y = l. These starting values describe a vertical one, x = a.x,
    // for which a slope would divide by zero.
    double o = 1;
    double m = 0;
    double l = a.x();
    if (a.x() != b.x()) {
        const double slope = (b.y() - a.y()) / (b.x() - a.x());
        m = 1;
        o = -slope;
        l = b.y() - slope * b.x();
    }
    const double den = m * m + o * o;
    // Foot of the perpendicular from `p`. For a (0,0), b (2,2) and p (2,0): o is -1, m is 1, l is
    // 0 and den is 2, so the foot is (1,1), inside the segment, and the distance is about 1.41.
    const QPointF foot((l * o + m * (m * p.x() - o * p.y())) / den,
                       (l * m + o * (o * p.y() - m * p.x())) / den);
    if (within(foot, a, b))
        return point_to_inf_line(p, a, b);
    // The foot lies beyond an end, so the nearer endpoint is the closest point of the segment.
    return std::min(length(p - a), length(p - b));
}

// Solves for `t` along p0-p1 and `s` along p2-p3; the segments cross when both are within 0 to 1,
// ends included. `x` and `y` may each be null, and stay untouched when the result is false.
bool get_line_intersection(double *x, double *y, QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    const QPointF s1 = p1 - p0;
    const QPointF s2 = p3 - p2;
    const double d = s1.x() * s2.y() - s2.x() * s1.y();
    const double t = (s2.x() * (p0.y() - p2.y()) - s2.y() * (p0.x() - p2.x())) / d;
    const double s = (s1.x() * (p0.y() - p2.y()) - s1.y() * (p0.x() - p2.x())) / d;
    // For parallel segments `d` is 0 and the quotients are infinite or NaN. Writing the range
    // check negated rejects NaN too, so collinear overlapping segments also return false.
    if (!(s >= 0 && s <= 1 && t >= 0 && t <= 1))
        return false;
    if (x)
        *x = p0.x() + t * s1.x();
    if (y)
        *y = p0.y() + t * s1.y();
    return true;
}

// Returns 0 for crossing segments. Otherwise the shortest distance between two segments always
// involves an endpoint, so the least of the four endpoint-to-segment distances is the answer; this
// also covers parallel and overlapping segments.
double segment_to_segment(QPointF a1, QPointF a2, QPointF b1, QPointF b2)
{
    // Shifted towards the origin for precision.
    const QPointF shift(std::min({a1.x(), a2.x(), b1.x(), b2.x()}),
                        std::min({a1.y(), a2.y(), b1.y(), b2.y()}));
    a1 -= shift;
    a2 -= shift;
    b1 -= shift;
    b2 -= shift;
    const bool verticalA = a1.x() == a2.x();
    const bool verticalB = b1.x() == b2.x();
    const double dxA = a2.x() - a1.x();
    const double dyA = a2.y() - a1.y();
    const double dxB = b2.x() - b1.x();
    const double dyB = b2.y() - b1.y();
    // Verticals are compared first because their slope would divide by zero. A zero-length segment
    // counts as vertical.
    const bool parallel =
        (verticalA && verticalB) || (!verticalA && !verticalB && dyA / dxA == dyB / dxB);
    if (!parallel) {
        bool found = false;
        QPointF candidate;
        // With one vertical segment, the candidate is the point of the other's line at that x. It
        // may lie outside either segment, which the `within` checks below settle.
        if (verticalA) {
            candidate = QPointF(a1.x(), b1.y() + (a1.x() - b1.x()) * (dyB / dxB));
            found = true;
        } else if (verticalB) {
            candidate = QPointF(b1.x(), a1.y() + (b1.x() - a1.x()) * (dyA / dxA));
            found = true;
        } else {
            const double d = dxA * dyB - dyA * dxB;
            const double u = (dxA * (a1.y() - b1.y()) - dyA * (a1.x() - b1.x())) / d;
            const double t = (dxB * (a1.y() - b1.y()) - dyB * (a1.x() - b1.x())) / d;
            if (u >= 0 && u <= 1 && t >= 0 && t <= 1) {
                candidate = QPointF(a1.x() + t * dxA, a1.y() + t * dyA);
                found = true;
            }
        }
        if (found && within(candidate, a1, a2) && within(candidate, b1, b2))
            return 0;
    }
    return std::min({point_to_line_segment(a1, b1, b2), point_to_line_segment(a2, b1, b2),
                     point_to_line_segment(b1, a1, a2), point_to_line_segment(b2, a1, a2)});
}

// Goes through ShapePoint with the third value set to 0 and copies only x and y back, so no width
// survives the trip.
QVector<QPointF> VectorRenderer::simplify(const QVector<QPointF> &points, float tolerance,
                                          bool highQuality) const
{
    QVector<ink::ShapePoint> shape;
    shape.reserve(points.size());
    for (const QPointF &p : points)
        shape.append(ink::ShapePoint{p.x(), p.y(), 0});
    QVector<QPointF> out;
    for (const ink::ShapePoint &p : ink::ShapeRenderer().simplify(shape, tolerance, highQuality))
        out.append(QPointF(p.x, p.y));
    return out;
}

QVector<QPointF> VectorRenderer::concaveHull(const QVector<QPointF> &points, float concavity) const
{
    QVector<ink::ShapePoint> shape;
    shape.reserve(points.size());
    for (const QPointF &p : points)
        shape.append(ink::ShapePoint{p.x(), p.y(), 0});
    QVector<QPointF> out;
    for (const ink::ShapePoint &p : ink::ShapeRenderer().concaveHull(shape, double(concavity)))
        out.append(QPointF(p.x, p.y));
    return out;
}

// Chooses between two ways of drawing by how much the width varies. Weights 3 and 3.2 with
// `maxDeltaWeight` 0.5 differ by 0.2, so one polyline of width 3.1 is drawn; a larger spread goes
// to the variable-width curve. `initial` and `final` matter only to the latter. Empty input or
// lists of unequal length draw nothing.
void VectorRenderer::renderWeightedCatmullRom(const QVector<QPointF> &points,
                                              const QVector<double> &weights, QPainter *context,
                                              const QColor &color, bool initial, bool final,
                                              double maxDeltaWeight) const
{
    if (!context || points.size() != weights.size() || points.isEmpty())
        return;
    double most = 0;
    double least = 10000;
    double sum = 0;
    QVector<ink::ShapePoint> shape;
    shape.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double w = weights.at(i);
        // Comparisons with NaN are false, so it could slip past the minimum and maximum and still
        // spoil the sum. Returning here leaves the painter untouched.
        if (std::isnan(w))
            return;
        most = std::max(most, w);
        least = std::min(least, w);
        sum += w;
        shape.append(ink::ShapePoint{points.at(i).x(), points.at(i).y(), w});
    }
    if (most - least > maxDeltaWeight) {
        ink::ShapeRenderer().weightedCatmullRom(context, shape, color, initial, final);
        return;
    }
    QPainterPath path(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    // The mean width stands for all points, with round caps and joins to close the corners between
    // straight pieces.
    context->strokePath(path, QPen(color, sum / double(points.size()), Qt::SolidLine,
                                   Qt::RoundCap, Qt::RoundJoin));
}

// Compares bounding boxes only, so a slanted segment counts as soon as its box, widened by the
// weights, touches `rect`. A stroke of fewer than two usable points has no segment and never
// intersects.
bool VectorRenderer::checkIntersection(const QVector<QPointF> &points,
                                       const QVector<double> &weights, const QRectF &rect) const
{
    const qsizetype n = std::min(points.size(), weights.size());
    const Box target = Box::fromRect(rect);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (Box::segment(points[i], weights[i], points[i + 1], weights[i + 1]).meets(target))
            return true;
    }
    return false;
}

// Tests every pair of segments, boxes first and exact distance only for those that meet. Extra
// points or weights in the longer list are ignored.
bool VectorRenderer::checkIntersectionBetweenPoints(const QVector<QPointF> &points1,
                                                    const QVector<double> &weights1,
                                                    const QVector<QPointF> &points2,
                                                    const QVector<double> &weights2) const
{
    const qsizetype n1 = std::min(points1.size(), weights1.size());
    const qsizetype n2 = std::min(points2.size(), weights2.size());
    for (qsizetype i = 0; i + 1 < n1; ++i) {
        const Box box1 = Box::segment(points1[i], weights1[i], points1[i + 1], weights1[i + 1]);
        const double m1 = std::min(weights1[i], weights1[i + 1]);
        for (qsizetype j = 0; j + 1 < n2; ++j) {
            const Box box2 =
                Box::segment(points2[j], weights2[j], points2[j + 1], weights2[j + 1]);
            if (!box1.meets(box2))
                continue;
            const double m2 = std::min(weights2[j], weights2[j + 1]);
            // Weights are full widths, so the distance is doubled rather than both weights halved.
            // Widths 4 and 2 meet at distance 3, since 6 >= 6: touching counts here. Each segment
            // takes the smaller of its two end widths.
            if (m1 + m2 >=
                2 * segment_to_segment(points1[i], points1[i + 1], points2[j], points2[j + 1]))
                return true;
        }
    }
    return false;
}

// Cuts the stroke where the eraser reaches it and passes each surviving run, in stroke order, to
// `piece` with its weights and bounds. The result tells whether any segment was reached. With no
// hit the stroke comes out as one piece; with fewer than two usable points `piece` is not called
// at all.
bool VectorRenderer::erasePoints(const QVector<QPointF> &points, const QVector<double> &weights,
                                 const QVector<QPointF> &eraser,
                                 const QVector<double> &eraserWeights,
                                 const PieceHandler &piece) const
{
    const qsizetype n = std::min(points.size(), weights.size());
    if (n < 2)
        return false;
    const qsizetype ne = std::min(eraser.size(), eraserWeights.size());
    QVector<QPointF> keptPoints;
    QVector<double> keptWeights;
    Box bounds;
    // Ends the current run. An empty run is not reported, so several erased parts in a row produce
    // no empty pieces, and the reset lets the next kept part start a new one.
    auto flushPiece = [&] {
        if (!keptPoints.isEmpty() && piece)
            piece(keptPoints, keptWeights, bounds.rect());
        keptPoints.clear();
        keptWeights.clear();
        bounds = Box();
    };
    auto keep = [&](QPointF p, double w) {
        keptPoints.append(p);
        keptWeights.append(w);
        bounds.add(p, w);
    };
    // Whether the eraser segment j reaches the stroke part P0-P1.
    auto reaches = [&](qsizetype j, QPointF p0, double w0, QPointF p1, double w1) {
        const Box eraserBox =
            Box::segment(eraser[j], eraserWeights[j], eraser[j + 1], eraserWeights[j + 1]);
        if (!Box::segment(p0, w0, p1, w1).meets(eraserBox))
            return false;
        // Strict, unlike checkIntersectionBetweenPoints: widths 4 and 2 at distance 3 only touch,
        // and nothing is erased.
        return std::min(w0, w1) + std::min(eraserWeights[j], eraserWeights[j + 1]) >
               2 * segment_to_segment(eraser[j], eraser[j + 1], p0, p1);
    };
    bool hitAny = false;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF a = points[i];
        const QPointF b = points[i + 1];
        const double wa = weights[i];
        const double wb = weights[i + 1];
        qsizetype hit = -1;
        for (qsizetype j = 0; j + 1 < ne && hit < 0; ++j) {
            if (reaches(j, a, wa, b, wb))
                hit = j;
        }
        if (hit < 0) {
            // The start point is added only when a run begins; otherwise the previous part already
            // ended there and it would be doubled.
            if (keptPoints.isEmpty())
                keep(a, wa);
            keep(b, wb);
            continue;
        }
        hitAny = true;
        const double len = length(b - a);
        // The eraser's width where it first reached this segment sets how finely the segment is
        // cut.
        const double step = eraserWeights[hit];
        // A segment no longer than the eraser is wide is dropped whole. The second test also
        // catches a zero, negative or NaN step, with which the loop below would not advance
        // properly.
        if (step >= len || !(step > 0)) {
            flushPiece();
            continue;
        }
        // Walks the segment in half-steps: length 5 and step 4 give the parts 0-2, 2-4 and 4-5,
        // the last cut short by the `min`. Widths are interpolated along with the positions, so a
        // cut end keeps the taper of the stroke.
        for (double v = 0; v < len; v += step / 2) {
            const double t0 = v / len;
            const double t1 = std::min(v + step / 2, len) / len;
            const QPointF p0 = a + t0 * (b - a);
            const QPointF p1 = a + t1 * (b - a);
            const double w0 = wa + t0 * (wb - wa);
            const double w1 = wa + t1 * (wb - wa);
            bool erased = false;
            // Eraser segments before `hit` did not reach the whole segment and are not tried
            // again; later ones are, since several may cover different parts.
            for (qsizetype j = hit; j + 1 < ne && !erased; ++j)
                erased = reaches(j, p0, w0, p1, w1);
            if (erased) {
                flushPiece();
                continue;
            }
            if (keptPoints.isEmpty())
                keep(p0, w0);
            keep(p1, w1);
        }
    }
    flushPiece();
    return hitAny;
}

AccelerometerFilter::AccelerometerFilter(double cutoffFrequency)
    : m_rc(1.0 / cutoffFrequency)
{
}

// The base class does no filtering: the latest sample becomes the output. Subclasses blend it in
// using `alpha`.
void AccelerometerFilter::addAcceleration(QPointF sample, double timestamp)
{
    m_x = sample.x();
    m_y = sample.y();
    m_lastTimestamp = timestamp;
}

QString AccelerometerFilter::name() const
{
    return QStringLiteral("You should not see this");
}

// Changes only the time constant; the current output and timestamp carry on, so the next sample
// continues from them.
void AccelerometerFilter::setCutoffFrequency(double frequency)
{
    m_rc = 1.0 / frequency;
}

QVariantMap AccelerometerFilter::filterStatus() const
{
    return {{QStringLiteral("RC"), m_rc},
            {QStringLiteral("x"), m_x},
            {QStringLiteral("y"), m_y},
            {QStringLiteral("lastTimestamp"), m_lastTimestamp},
            {QStringLiteral("adaptive"), m_adaptive}};
}

// Reads the keys written by filterStatus, so the names must stay the same in both. A missing key
// keeps the current value, which allows a partial map.
void AccelerometerFilter::setFilterStatus(const QVariantMap &status)
{
    m_rc = status.value(QStringLiteral("RC"), m_rc).toDouble();
    m_x = status.value(QStringLiteral("x"), m_x).toDouble();
    m_y = status.value(QStringLiteral("y"), m_y).toDouble();
    m_lastTimestamp = status.value(QStringLiteral("lastTimestamp"), m_lastTimestamp).toDouble();
    m_adaptive = status.value(QStringLiteral("adaptive"), m_adaptive).toBool();
}

// Share of a full step for the time since the last sample: with m_rc 0.2 and 0.05 elapsed it is
// 0.05 / 0.25 = 0.2. Must be read before m_lastTimestamp is moved on, or the elapsed time is 0.
double AccelerometerFilter::alpha(double timestamp) const
{
    const double dt = timestamp - m_lastTimestamp;
    return dt / (m_rc + dt);
}

// Compares lengths, not directions, so a turn at constant strength gives 0. A difference up to
// 0.02 gives 0, 0.03 gives 0.5, and 0.04 or more gives 1.
double AccelerometerFilter::adaptiveDelta(QPointF sample) const
{
    const double d = std::abs(std::hypot(m_x, m_y) - std::hypot(sample.x(), sample.y()));
    return std::clamp(d / 0.02 - 1.0, 0.0, 1.0);
}

LowpassFilter::LowpassFilter(double cutoffFrequency, double x, double y)
    : AccelerometerFilter(cutoffFrequency)
{
    // These members belong to the base class, so they cannot be set in the initialiser list. They
    // are the values the first blend starts from.
    m_x = x;
    m_y = y;
}

void LowpassFilter::addAcceleration(QPointF sample, double timestamp)
{
    // A negative timestamp means no earlier sample to measure from: the sample's values are
    // skipped and only its time is recorded.
    if (m_lastTimestamp >= 0) {
        double a = alpha(timestamp);
        if (m_adaptive) {
            const double d = adaptiveDelta(sample);
            // Small changes are smoothed harder: with `a` 0.3, a delta of 0 uses 0.1 and a delta
            // of 1 the full 0.3.
            a = d * a + (1 - d) * a / 3;
        }
        m_x = m_x * (1 - a) + sample.x() * a;
        m_y = m_y * (1 - a) + sample.y() * a;
    }
    m_lastTimestamp = timestamp;
}

QString LowpassFilter::name() const
{
    return m_adaptive ? QStringLiteral("Adaptive Lowpass Filter") : QStringLiteral("Lowpass Filter");
}

HighpassFilter::HighpassFilter(double cutoffFrequency)
    : AccelerometerFilter(cutoffFrequency)
{
}

void HighpassFilter::addAcceleration(QPointF sample, double timestamp)
{
    if (m_lastTimestamp >= 0) {
        double a = alpha(timestamp);
        if (m_adaptive) {
            const double d = adaptiveDelta(sample);
            // The reverse of the low-pass weighting: a delta of 0 keeps `a` whole and a delta of 1
            // cuts it to a third.
            a = (1 - d) * a + d * a / 3;
        }
        // Works on the change since the previous sample, so m_lastX and m_lastY may be replaced
        // only after both outputs are computed. Under a steady input the change is 0 and the
        // output shrinks by `a` each time.
        m_x = a * (m_x + sample.x() - m_lastX);
        m_y = a * (m_y + sample.y() - m_lastY);
        m_lastX = sample.x();
        m_lastY = sample.y();
    }
    m_lastTimestamp = timestamp;
}

QString HighpassFilter::name() const
{
    return m_adaptive ? QStringLiteral("Adaptive Highpass Filter")
                      : QStringLiteral("Highpass Filter");
}
