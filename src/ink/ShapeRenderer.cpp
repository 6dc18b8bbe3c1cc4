// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/ShapeRenderer.h"

#include "ink/SwiftSimplify.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <list>
#include <numbers>

namespace ink {

namespace {

// Turns weighted ink points into painter paths, and thins or outlines plain point lists. For
// variable-width strokes, ShapeRenderer converts its points, and UIRenderer builds two offset side
// lines, joins them per segment into closed capsules and fills each. Fixed-width strokes take the
// centre curve straight to the painter's pen. Both routes share the control point helpers and the
// same rule for which segments are drawn. The concave hull stands apart: it wraps the points in a
// convex ring and then pulls ring edges inwards one point at a time.
constexpr double kTiny = 0.0001;

double dist(const Point &a, const Point &b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// First control point, leaving P[i] towards P[i+1].
Point controlA(const QVector<Point> &p, qsizetype i)
{
    // The first and last points lack a neighbour on one side, so the handle collapses onto the
    // point and the curve leaves it without a tangent of its own.
    if (i <= 0 || i >= p.size() - 1)
        return p[i];
    const double d1 = dist(p[i], p[i - 1]);
    const double d2 = dist(p[i + 1], p[i]);
    // A neighbour closer than kTiny would bring the divisor below near zero. Written as a negated
    // test, it also catches NaN distances.
    if (!(d1 > kTiny && d2 > kTiny))
        return p[i];
    const double s1 = std::sqrt(d1);
    const double s2 = std::sqrt(d2);
    // The factors of the three points add up to the divisor, so the result moves along with the
    // points. With equal spacing it reduces to p[i] + (p[i+1] - p[i-1]) / 6: for x = 0, 1, 2 the
    // handle of the middle point lies at 1.33, a third of the way to the next.
    return (p[i + 1] * d1 - p[i - 1] * d2 + p[i] * (2 * d1 + 3 * s1 * s2 + d2)) /
           (3 * s1 * (s1 + s2));
}

// Second control point, arriving at P[i] from P[i-1].
Point controlB(const QVector<Point> &p, qsizetype i)
{
    if (i <= 0 || i >= p.size() - 1)
        return p[i];
    const double dp = dist(p[i], p[i - 1]);
    const double dn = dist(p[i], p[i + 1]);
    if (!(dn > kTiny && dp > kTiny))
        return p[i];
    const double sn = std::sqrt(dn);
    const double sp = std::sqrt(dp);
    // The mirror image of controlA: the distances swap roles, so both handles of an inner point
    // lie on one line through it and neighbouring segments join smoothly.
    return (p[i - 1] * dn - p[i + 1] * dp + p[i] * (2 * dn + 3 * sn * sp + dp)) /
           (3 * sn * (sn + sp));
}

QPointF q(const Point &p)
{
    return QPointF(p.x, p.y);
}

// Half circle from `from` to `to` about their midpoint, angles decreasing in user space.
void halfCircle(QPainterPath &path, const Point &from, const Point &to)
{
    const double cx = (from.x + to.x) / 2;
    const double cy = (from.y + to.y) / 2;
    const double r = dist(from, to) / 2;
    // A stroke of zero width has both side points in one place. A line keeps the path connected
    // where an arc would have no radius.
    if (!(r > 0)) {
        path.lineTo(q(to));
        return;
    }
    const double a1 = std::atan2(from.y - cy, from.x - cx);
    const double a2 = std::atan2(to.y - cy, to.x - cx);
    // For opposite points the difference is half a turn either way, and adding a full turn makes
    // it positive. From (0, 1) to (0, -1) the angles are 90 and -90 degrees, so the sweep is 180
    // and the arc passes through (1, 0). That side lies beyond the segment's end, as
    // weightedSegments needs.
    double sweep = std::fmod(a1 - a2, 2 * std::numbers::pi);
    if (sweep < 0)
        sweep += 2 * std::numbers::pi;
    // QPainterPath angles run the other way round (y grows downwards in its convention).
    path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -a1 * 180 / std::numbers::pi,
               sweep * 180 / std::numbers::pi);
}

struct Range
{
    qsizetype start;
    qsizetype last;
};

// Segment i runs from point i to i + 1, so n points have segments 0 to n - 2. Without `initial`
// the first is left out, without `final` the last: five points give 0 to 3 with both and 1 to 2
// with neither. For short input `last` may fall below `start`, which means nothing to draw.
Range segmentRange(qsizetype n, bool initial, bool final)
{
    return {initial ? 0 : 1, final ? n - 2 : n - 3};
}

QVector<Point> toPoints(const QVector<ShapePoint> &points)
{
    QVector<Point> out;
    out.reserve(points.size());
    for (const ShapePoint &p : points)
        out.append(Point(p.x, p.y, p.weight, 90));
    return out;
}

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the way from
// o to a in a y-up frame, zero when all three are in line.
double cross(const ShapePoint &o, const ShapePoint &a, const ShapePoint &b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double sqDist(const ShapePoint &a, const ShapePoint &b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

double sqSegDist(const ShapePoint &p, const ShapePoint &a, const ShapePoint &b)
{
    return SwiftSimplify::getSQSegDist(QPointF(p.x, p.y), QPointF(a.x, a.y), QPointF(b.x, b.y));
}

// True only when each segment's ends lie strictly on opposite sides of the other. Segments sharing
// an end point do not count, because a new hull edge always meets its neighbours there; touching
// or collinear segments do not count either.
bool properlyCross(const ShapePoint &p1, const ShapePoint &q1, const ShapePoint &p2,
                   const ShapePoint &q2)
{
    auto same = [](const ShapePoint &a, const ShapePoint &b) { return a.x == b.x && a.y == b.y; };
    if (same(p1, p2) || same(p1, q2) || same(q1, p2) || same(q1, q2))
        return false;
    const double d1 = cross(p1, q1, p2);
    const double d2 = cross(p1, q1, q2);
    const double d3 = cross(p2, q2, p1);
    const double d4 = cross(p2, q2, q1);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 &&
           d4 != 0;
}

} // namespace

QVector<QPainterPath> UIRenderer::weightedSegments(const QVector<Point> &points, bool initial,
                                                   bool final)
{
    QVector<QPainterPath> out;
    const qsizetype n = points.size();
    if (n < 2)
        return out;
    // The side lines are made from all points, even those outside the drawn range, so the handles
    // at the range's ends still see their real neighbours.
    const QVector<Point> f = ForwardPerpendicularOutset::apply(points);
    const QVector<Point> r = BackwardPerpendicularOutset::apply(points);
    const Range range = segmentRange(n, initial, final);
    for (qsizetype i = range.start; i <= range.last; ++i) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(q(f[i]));
        path.cubicTo(q(controlA(f, i)), q(controlB(f, i + 1)), q(f[i + 1]));
        halfCircle(path, f[i + 1], r[i + 1]);
        // The way back runs along the other side from i + 1 to i, so the two handles come in
        // reverse order.
        path.cubicTo(q(controlB(r, i + 1)), q(controlA(r, i)), q(r[i]));
        halfCircle(path, r[i], f[i]);
        path.closeSubpath();
        out.append(path);
    }
    return out;
}

void UIRenderer::weightedCatmullRom(const QVector<Point> &points, bool initial, bool final) const
{
    if (!context)
        return;
    for (const QPainterPath &segment : weightedSegments(points, initial, final))
        context->fillPath(segment, currentColor);
}

void UIRenderer::catmullRom(QPainterPath &path, const QVector<Point> &points, bool initial,
                            bool final)
{
    const qsizetype n = points.size();
    if (n < 2)
        return;
    const Range range = segmentRange(n, initial, final);
    // Leaving before moveTo keeps an empty range from adding a lone start point to the caller's
    // path.
    if (range.last < range.start)
        return;
    path.moveTo(q(points[range.start]));
    for (qsizetype i = range.start; i <= range.last; ++i)
        path.cubicTo(q(controlA(points, i)), q(controlB(points, i + 1)), q(points[i + 1]));
}

void ShapeRenderer::weightedCatmullRom(QPainter *context, const QVector<ShapePoint> &points,
                                       const QColor &color, bool initial, bool final) const
{
    UIRenderer renderer;
    renderer.context = context;
    renderer.currentColor = color;
    renderer.weightedCatmullRom(toPoints(points), initial, final);
}

void ShapeRenderer::fixedCatmullRom(QPainter *context, const QVector<ShapePoint> &points,
                                    const QColor &color, double weight, bool initial,
                                    bool final) const
{
    if (!context || points.size() < 3)
        return;
    QPainterPath path;
    // The points' own weights play no part here; the pen's width alone sets the thickness.
    UIRenderer::catmullRom(path, toPoints(points), initial, final);
    QPen pen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    context->strokePath(path, pen);
}

QVector<ShapePoint> ShapeRenderer::simplify(const QVector<ShapePoint> &points, float tolerance,
                                            bool highQuality) const
{
    QVector<QPointF> plain;
    plain.reserve(points.size());
    for (const ShapePoint &p : points)
        plain.append(QPointF(p.x, p.y));
    QVector<ShapePoint> out;
    // Only positions pass through the simplification, so the returned points carry weight 0 and a
    // caller that needs widths must assign them again.
    for (const QPointF &p : SwiftSimplify::simplify(plain, tolerance, highQuality))
        out.append(ShapePoint{p.x(), p.y(), 0});
    return out;
}

QVector<ShapePoint> ShapeRenderer::concaveHull(const QVector<ShapePoint> &input,
                                               double concavity) const
{
    QVector<ShapePoint> pts;
    // Non-finite coordinates must go before the sort, since NaN breaks the strict ordering
    // std::sort relies on.
    for (const ShapePoint &p : input) {
        if (std::isfinite(p.x) && std::isfinite(p.y))
            pts.append(ShapePoint{p.x, p.y, 0});
    }
    std::sort(pts.begin(), pts.end(), [](const ShapePoint &a, const ShapePoint &b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    // Duplicates are adjacent only because of the sort above; erasing them keeps zero-length edges
    // out of the hull.
    pts.erase(std::unique(pts.begin(), pts.end(),
                          [](const ShapePoint &a, const ShapePoint &b) {
                              return a.x == b.x && a.y == b.y;
                          }),
              pts.end());
    if (pts.size() < 3)
        return pts;
    // Convex hull first (monotone chain, counter-clockwise in a y-up frame).
    QVector<int> hull;
    // The first pass walks the sorted points forwards for one side of the hull, the second
    // backwards for the other. `base` stops the second pass from popping points the first one
    // settled.
    for (int pass = 0; pass < 2; ++pass) {
        const qsizetype base = hull.size();
        for (qsizetype k = 0; k < pts.size(); ++k) {
            const int i = int(pass == 0 ? k : pts.size() - 1 - k);
            // Points that turn right or lie in line are dropped. For (0,0), (0,1), (1,0) the cross
            // product is -1, so (0,1) leaves this side and returns in the second pass.
            while (hull.size() >= base + 2 &&
                   cross(pts[hull[hull.size() - 2]], pts[hull.last()], pts[i]) <= 0)
                hull.removeLast();
            hull.append(i);
        }
        // The last point of each pass is the first point of the other, so it would otherwise
        // appear twice.
        hull.removeLast();
    }
    // All points lie in one line. In sorted order the first and last are its two ends.
    if (hull.size() < 3)
        return {pts.first(), pts.last()};
    // Then dig edges inwards towards the nearest inner point while the edge is long compared
    // with the way round through that point and no edges would cross.
    std::list<int> ring(hull.begin(), hull.end());
    QVector<bool> used(pts.size(), false);
    for (int i : hull)
        used[i] = true;
    // The lower bound keeps the division for maxSq away from zero when concavity is zero or
    // negative.
    const double sqConcavity = std::max(concavity, 1e-9) * std::max(concavity, 1e-9);
    using It = std::list<int>::iterator;
    auto next = [&ring](It it) { return ++it == ring.end() ? ring.begin() : it; };
    auto prev = [&ring](It it) { return it == ring.begin() ? std::prev(ring.end()) : --it; };
    // Each entry stands for the edge from that ring position to the next. Keeping iterators works
    // because inserting into a std::list leaves existing ones valid.
    QVector<It> queue;
    for (It it = ring.begin(); it != ring.end(); ++it)
        queue.append(it);
    while (!queue.isEmpty()) {
        const It ia = queue.takeFirst();
        const It ib = next(ia);
        const ShapePoint &a = pts[*ia];
        const ShapePoint &b = pts[*ib];
        // Compared with squared distances. An edge of length 10 with concavity 2 gives 100 / 4 =
        // 25, so a point must lie within 5 of one end to be dug towards; a larger concavity lets
        // fewer points in.
        const double maxSq = sqDist(a, b) / sqConcavity;
        const ShapePoint &before = pts[*prev(ia)];
        const ShapePoint &after = pts[*next(ib)];
        int best = -1;
        double bestDist = 0;
        for (int i = 0; i < pts.size(); ++i) {
            if (used[i])
                continue;
            const ShapePoint &p = pts[i];
            const double d = sqSegDist(p, a, b);
            if (best >= 0 && d >= bestDist)
                continue;
            if (std::min(sqDist(p, a), sqDist(p, b)) > maxSq)
                continue;
            // A point nearer to a neighbouring edge is left for that edge.
            if (sqSegDist(p, before, a) < d || sqSegDist(p, b, after) < d)
                continue;
            bool crosses = false;
            // Both replacement edges are tested against the whole ring, so the outline does not
            // cross itself after the insertion.
            for (It e = ring.begin(); e != ring.end() && !crosses; ++e) {
                const ShapePoint &u = pts[*e];
                const ShapePoint &v = pts[*next(e)];
                crosses = properlyCross(a, p, u, v) || properlyCross(p, b, u, v);
            }
            if (crosses)
                continue;
            best = i;
            bestDist = d;
        }
        // The edge stays as it is and is not queued again. As each success uses up a point, the
        // loop ends.
        if (best < 0)
            continue;
        used[best] = true;
        // For the edge that closes the ring, the new point goes to the end of the list, which
        // keeps the outline's first point in place.
        const It inserted = ring.insert(ib == ring.begin() ? ring.end() : ib, best);
        // The old edge is now two: `ia` starts the first half and the inserted point the second,
        // and both may be dug further.
        queue.append(ia);
        queue.append(inserted);
    }
    QVector<ShapePoint> out;
    for (int i : ring)
        out.append(pts[i]);
    return out;
}

} // namespace ink
