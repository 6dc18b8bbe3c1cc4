// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/PolylineHelpers.h"

#include <QPolygonF>

#include <cmath>

namespace polyline {

// Turns point lists into straight or smoothed paths and measures them: crossings, hits, points
// near the end, bounds, trimmed forms and covered area. The small vector helpers at the top serve
// the later functions. Hit-testing and finding a point near the end share one route:
// G_createPathFromPoints smooths the list with an identity transform, then sampledPoints flattens
// the curves into points to measure. Fitting, trimming and clipping work on the raw points
// instead. Nothing is kept between calls, so they need no particular order.
double ccphLength(QPointF v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

double ccphDistance(QPointF a, QPointF b)
{
    return ccphLength(a - b);
}

// A zero vector comes back as zero, which avoids the NaN of 0 / 0; (3, 4) has length 5 and gives
// (0.6, 0.8).
QPointF ccphNormalize(QPointF v)
{
    const double len = ccphLength(v);
    return len == 0 ? QPointF(0, 0) : v / len;
}

// atan2 covers the whole turn from -π to π, so (0, -1) gives -π/2; ccphForAngle turns the result
// back into a unit vector.
double ccphToAngle(QPointF v)
{
    return std::atan2(v.y(), v.x());
}

QPointF ccphForAngle(double angle)
{
    return QPointF(std::cos(angle), std::sin(angle));
}

// t is not clamped: between 0 and 10, t = 0.25 gives 2.5 and t = 1.5 extrapolates to 15.
QPointF ccphLerp(QPointF a, QPointF b, double t)
{
    return a * (1 - t) + b * t;
}

QPointF ccphRotateByAngle(QPointF v, QPointF pivot, double angle)
{
    const QPointF d = v - pivot;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return pivot + QPointF(d.x() * c - d.y() * s, d.x() * s + d.y() * c);
}

// Solves a + s(b - a) = c + t(d - c) for unbounded lines. For (0,0)-(4,0) and (1,-1)-(1,1), denom
// is 8, ss is 2 and tt is 4, so s = 0.25 and t = 0.5: the crossing is (1, 0).
bool ccphLineIntersect(QPointF a, QPointF b, QPointF c, QPointF d, double *s, double *t)
{
    // Two equal points define no line. This return leaves *s and *t unwritten, so callers
    // initialise them.
    if (a == b || c == d)
        return false;
    const double denom =
        (d.y() - c.y()) * (b.x() - a.x()) - (d.x() - c.x()) * (b.y() - a.y());
    double ss = (d.x() - c.x()) * (a.y() - c.y()) - (d.y() - c.y()) * (a.x() - c.x());
    double tt = (b.x() - a.x()) * (a.y() - c.y()) - (b.y() - a.y()) * (a.x() - c.x());
    bool answer = true;
    if (denom == 0) {
        answer = ss == 0 || tt == 0;
    } else {
        ss /= denom;
        tt /= denom;
    }
    if (s)
        *s = ss;
    if (t)
        *t = tt;
    return answer;
}

bool ccphSegmentIntersect(QPointF a, QPointF b, QPointF c, QPointF d)
{
    double s = 0;
    double t = 0;
    return ccphLineIntersect(a, b, c, d, &s, &t) && s >= 0 && s <= 1 && t >= 0 && t <= 1;
}

// Treats both pairs as endless lines: s is not checked against 0..1, so the point may lie beyond
// either segment.
QPointF ccphIntersectPoint(QPointF a, QPointF b, QPointF c, QPointF d)
{
    double s = 0;
    double t = 0;
    if (ccphLineIntersect(a, b, c, d, &s, &t))
        return a + s * (b - a);
    return QPointF(0, 0);
}

drawlib::BezierPath G_createPathFromPoints(const QVector<QPointF> &p, const QTransform &transform,
                                           bool smooth)
{
    drawlib::BezierPath path;
    const qsizetype n = p.size();
    if (n == 0)
        return path;
    // Half the step between a point's neighbours. At either end the index is clamped, so the
    // tangent is half of the one adjoining segment.
    auto tangent = [&](qsizetype i) {
        return (p[std::min(i + 1, n - 1)] - p[std::max<qsizetype>(i - 1, 0)]) * 0.5;
    };
    path.moveTo(transform.map(p[0]));
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // A third of the tangent converts it to a Bézier handle. For x = 0, 30, 60 the first curve
        // has handles at 5 and 20. Handles are computed first and mapped afterwards, so they
        // follow the same transform as the points.
        if (smooth)
            path.curveTo(transform.map(p[i] + tangent(i) / 3),
                         transform.map(p[i + 1] - tangent(i + 1) / 3), transform.map(p[i + 1]));
        else
            path.lineTo(transform.map(p[i + 1]));
    }
    return path;
}

QVector<QPointF> sampledPoints(const drawlib::BezierPath &path)
{
    QVector<QPointF> out;
    QPointF last(0, 0); // this pass's previous end point
    for (const drawlib::BezierElement &e : path.elements()) {
        switch (e.elementType) {
        case drawlib::BezierElement::MoveTo:
        case drawlib::BezierElement::LineTo:
            out.append(e.point);
            last = e.point;
            break;
        case drawlib::BezierElement::QuadCurveTo:
            out.append(e.controlPoint1);
            out.append(e.point);
            last = e.point;
            break;
        case drawlib::BezierElement::CurveTo: {
            // The step count comes from the straight distance between the ends, not the curve's
            // length: 35 units give n = 3, hence four samples at t = 0, 1/3, 2/3 and 1. Starting
            // at t = 0 repeats the previous end point in the output.
            const int n = int(std::floor(ccphDistance(last, e.point) / 10));
            if (n >= 1) {
                for (int i = 0; i <= n; ++i) {
                    const double t = double(i) / n;
                    const double u = 1 - t;
                    out.append(last * (u * u * u) + e.controlPoint1 * (3 * u * u * t) +
                               e.controlPoint2 * (3 * u * t * t) + e.point * (t * t * t));
                }
            } else {
                // Ends less than 10 apart would give n = 0 and a division by zero in t, so the
                // control points stand in for samples.
                out.append(e.controlPoint1);
                out.append(e.controlPoint2);
                out.append(e.point);
            }
            last = e.point;
            break;
        }
        default:
            break;
        }
    }
    return out;
}

// Compares q with the samples themselves, not with the segments between them; an empty list has no
// samples and gives false.
bool G_testpointInPath(const QVector<QPointF> &points, QPointF q, double r)
{
    for (const QPointF &s : sampledPoints(G_createPathFromPoints(points, QTransform(), true))) {
        if (ccphDistance(s, q) < r)
            return true;
    }
    return false;
}

std::optional<EndPoint> G_distPointFromEnd(const QVector<QPointF> &points, double d)
{
    const QVector<QPointF> s = sampledPoints(G_createPathFromPoints(points, QTransform(), true));
    const qsizetype m = s.size();
    if (m < 2)
        return std::nullopt;
    QPointF a;
    QPointF b;
    double e = 0;
    // Walks back from the end until d falls within a step. With samples at x = 0, 10, 20, 30 and d
    // = 12, the step from 20 to 10 matches with e = 10, giving x = 18 and direction (-1, 0). If no
    // step matches, a and b keep the first pair and the result is extrapolated from it.
    for (qsizetype k = m - 2; k >= 0; --k) {
        a = s[k + 1];
        b = s[k];
        e = ccphDistance(s[m - 1], a);
        const double len = ccphDistance(a, b);
        if (e <= d && d <= e + len)
            break;
    }
    const QPointF dir = ccphNormalize(b - a);
    return EndPoint{a + (d - e) * dir, dir};
}

// Only end - start matters; no translation is applied. With a span of (10, 0) and a target of (0,
// 20), the scale is 2 and the angle π/2, so (10, 0) becomes (0, 20).
QVector<QPointF> G_transformPoints(const QVector<QPointF> &points, QPointF start, QPointF end)
{
    if (points.isEmpty())
        return points;
    const QPointF u = points.last() - points.first();
    const QPointF v = end - start;
    const QPointF uh = ccphNormalize(u);
    const QPointF vh = ccphNormalize(v);
    // Rounding can push the dot product just past 1, where acos returns NaN.
    const double c = std::clamp(uh.x() * vh.x() + uh.y() * vh.y(), -1.0, 1.0);
    const double angle = std::acos(c);
    const double scale = ccphLength(v) / ccphLength(u);
    if (std::abs(angle) < 0.001 && std::abs(scale - 1) < 0.001)
        return points;
    // acos gives no sign, so the cross product picks the direction of the turn.
    const double theta = uh.x() * vh.y() - uh.y() * vh.x() >= 0 ? angle : -angle;
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    QVector<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &p : points)
        out.append(QPointF(scale * (p.x() * cs - p.y() * sn), scale * (p.x() * sn + p.y() * cs)));
    return out;
}

QRectF G_rectFromPoints(const QVector<QPointF> &points)
{
    if (points.isEmpty()) {
        // Zero width and height make isNull() true in Qt, whatever the position.
        const double inf = std::numeric_limits<double>::infinity();
        return QRectF(inf, inf, 0, 0);
    }
    double left = points.first().x();
    double right = left;
    double top = points.first().y();
    double bottom = top;
    for (const QPointF &p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // The margin of 5 counts twice in the size: (0, 0) and (20, 10) give a 30 by 20 box at (-5,
    // -5).
    return QRectF(left - 5, top - 5, right - left + 10, bottom - top + 10);
}

// Drops inner points near the ends but keeps both end points. For x = 0, 3, 8, 46, 50 and trims of
// 5, the result is 0, 8, 50.
QVector<QPointF> G_trimPolyline(const QVector<QPointF> &points, double a, double b)
{
    if (points.size() < 3)
        return points;
    const double span = ccphDistance(points.first(), points.last());
    // A trim above half the end-to-end distance cancels trimming at both ends.
    if (a > span / 2 || b > span / 2)
        return points;
    QVector<QPointF> out = points;
    for (qsizetype i = 1; i + 1 < out.size(); ++i) {
        if (ccphDistance(out[i], out.first()) > a) {
            out.remove(1, i - 1);
            break;
        }
    }
    if (out.size() >= 3) {
        for (qsizetype i = out.size() - 2; i >= 1; --i) {
            if (ccphDistance(out[i], out.last()) > b) {
                out.remove(i + 1, out.size() - 2 - i);
                break;
            }
        }
    }
    return out;
}

double LPPolygonClipCG(const QVector<QPointF> &polygon, const QRectF &rect)
{
    if (polygon.size() < 3)
        return 0;
    if (!QPolygonF(polygon).boundingRect().intersects(rect))
        return 0;
    // Sutherland-Hodgman against each edge of the (convex) rectangle; the shoelace area of the
    // result is the covered area even for a concave polygon.
    QVector<QPointF> poly = polygon;
    // Replaces poly with its part on one side of a line, so each pass works on the previous
    // result. The crossing is computed only when a and b lie on different sides, which keeps the
    // divisors in atX and atY from being zero.
    auto clip = [&poly](auto inside, auto cross) {
        QVector<QPointF> out;
        out.reserve(poly.size() + 4);
        for (int i = 0; i < poly.size(); ++i) {
            const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia)
                out.append(a);
            if (ia != ib)
                out.append(cross(a, b));
        }
        poly = out;
    };
    auto atX = [](QPointF a, QPointF b, double x) {
        return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()));
    };
    auto atY = [](QPointF a, QPointF b, double y) {
        return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y);
    };
    const double l = rect.left(), r = rect.right(), t = rect.top(), bt = rect.bottom();
    clip([l](QPointF p) { return p.x() >= l; }, [&](QPointF a, QPointF b) { return atX(a, b, l); });
    if (poly.size() >= 3)
        clip([r](QPointF p) { return p.x() <= r; }, [&](QPointF a, QPointF b) { return atX(a, b, r); });
    if (poly.size() >= 3)
        clip([t](QPointF p) { return p.y() >= t; }, [&](QPointF a, QPointF b) { return atY(a, b, t); });
    if (poly.size() >= 3)
        clip([bt](QPointF p) { return p.y() <= bt; }, [&](QPointF a, QPointF b) { return atY(a, b, bt); });
    if (poly.size() < 3)
        return 0;
    double twice = 0;
    for (int i = 0; i < poly.size(); ++i) {
        const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    // The sign of the sum depends on winding, so abs makes either order work. A 10 by 10 square at
    // the origin clipped to x, y ≥ 5 sums to 50, an area of 25.
    return std::abs(twice) / 2;
}

} // namespace polyline

