// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QVector>

#include <optional>

// Polyline simplification: a radial-distance pass (skipped in high quality) followed by
// Ramer-Douglas-Peucker. Kept points are unchanged copies of input points, in input order.
// Squared distances are computed in double precision and rounded to float before each
// comparison with the squared tolerance. Pure functions.
namespace SwiftSimplify {

// No tolerance behaves like a tolerance of 1.
QVector<QPointF> simplify(const QVector<QPointF> &points, std::optional<float> tolerance,
                          bool highQuality);

QVector<QPointF> simplifyRadialDistance(const QVector<QPointF> &points, float sqTolerance);
QVector<QPointF> simplifyDouglasPeucker(const QVector<QPointF> &points, float sqTolerance);
double getSqDist(QPointF a, QPointF b);
double getSQSegDist(QPointF p, QPointF a, QPointF b);
bool equalsPoints(QPointF a, QPointF b);

} // namespace SwiftSimplify
