// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/SwiftSimplify.h"

namespace SwiftSimplify {

namespace {

// Appends only the points strictly between `first` and `last` that must stay; the caller adds the
// two ends. Recursing left, appending `index`, then recursing right keeps the output in input
// order.
void dpStep(const QVector<QPointF> &points, qsizetype first, qsizetype last, float sqTolerance,
            QVector<QPointF> &out)
{
    // Starting at the tolerance means `index` moves only for a point beyond it, so an unchanged
    // `maxSq` collapses the whole span to its chord.
    float maxSq = sqTolerance;
    qsizetype index = 0;
    for (qsizetype i = first + 1; i < last; ++i) {
        const float sq = float(getSQSegDist(points.at(i), points.at(first), points.at(last)));
        if (sq > maxSq) {
            index = i;
            maxSq = sq;
        }
    }
    if (maxSq > sqTolerance) {
        if (index - first > 1)
            dpStep(points, first, index, sqTolerance, out);
        out.append(points.at(index));
        if (last - index > 1)
            dpStep(points, index, last, sqTolerance, out);
    }
}

} // namespace

// Exact comparison, unlike the `==` of QPointF, which tolerates tiny differences.
bool equalsPoints(QPointF a, QPointF b)
{
    return a.x() == b.x() && a.y() == b.y();
}

double getSqDist(QPointF a, QPointF b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

double getSQSegDist(QPointF p, QPointF a, QPointF b)
{
    double x = a.x();
    double y = a.y();
    double dx = b.x() - x;
    double dy = b.y() - y;
    // When `a` and `b` coincide the division would be 0/0; the result is then the distance to `a`.
    if (dx != 0 || dy != 0) {
        const double t = ((p.x() - x) * dx + (p.y() - y) * dy) / (dx * dx + dy * dy);
        // The nearest point is held to the segment: for p (5,3), a (0,0), b (4,0), t is 1.25, so b
        // is used and the result is 1 + 9 = 10.
        if (t > 1) {
            x = b.x();
            y = b.y();
        } else if (t > 0) {
            x += dx * t;
            y += dy * t;
        }
    }
    dx = p.x() - x;
    dy = p.y() - y;
    return dx * dx + dy * dy;
}

// Distance is measured from the last kept point, not the previous one: with `sqTolerance` 1 and x
// at 0, 0.6, 1.2 and 3, only 0.6 goes (0.36).
QVector<QPointF> simplifyRadialDistance(const QVector<QPointF> &points, float sqTolerance)
{
    if (points.isEmpty())
        return points;
    QPointF reference = points.first();
    QVector<QPointF> out{reference};
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (float(getSqDist(points.at(i), reference)) > sqTolerance) {
            out.append(points.at(i));
            reference = points.at(i);
        }
    }
    // Keeps the line's end even when it lies within tolerance of the last kept point.
    if (!equalsPoints(reference, points.last()))
        out.append(points.last());
    return out;
}

QVector<QPointF> simplifyDouglasPeucker(const QVector<QPointF> &points, float sqTolerance)
{
    if (points.size() < 3)
        return points;
    QVector<QPointF> out{points.first()};
    dpStep(points, 0, points.size() - 1, sqTolerance, out);
    out.append(points.last());
    return out;
}

QVector<QPointF> simplify(const QVector<QPointF> &points, std::optional<float> tolerance,
                          bool highQuality)
{
    if (points.size() <= 2)
        return points;
    const float sq = tolerance ? *tolerance * *tolerance : 1.0f;
    const QVector<QPointF> radial = highQuality ? points : simplifyRadialDistance(points, sq);
    return simplifyDouglasPeucker(radial, sq);
}

} // namespace SwiftSimplify
