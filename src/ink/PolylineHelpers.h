// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ink/BezierPath.h"

#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <QVector>

#include <optional>

// Hand-drawn link lines of the mind map: polylines that start at the origin, fitted between two
// nodes, smoothed into Catmull-Rom paths, hit-tested and given arrowheads. Pure functions; the
// curve sampler keeps its previous point per call, so tile threads may call them at once.
namespace polyline {

double ccphLength(QPointF v);
double ccphDistance(QPointF a, QPointF b);
QPointF ccphNormalize(QPointF v);
double ccphToAngle(QPointF v);
QPointF ccphForAngle(double angle);
QPointF ccphLerp(QPointF a, QPointF b, double t);
QPointF ccphRotateByAngle(QPointF v, QPointF pivot, double angle);
bool ccphLineIntersect(QPointF a, QPointF b, QPointF c, QPointF d, double *s, double *t);
bool ccphSegmentIntersect(QPointF a, QPointF b, QPointF c, QPointF d);
QPointF ccphIntersectPoint(QPointF a, QPointF b, QPointF c, QPointF d);

// A path through the points: Catmull-Rom curves when smooth, straight lines otherwise; the
// transform applies to every point added, control points included.
drawlib::BezierPath G_createPathFromPoints(const QVector<QPointF> &points,
                                           const QTransform &transform, bool smooth);
// The points a hit test and the arrowheads work on: curves subdivided every 10 units.
QVector<QPointF> sampledPoints(const drawlib::BezierPath &path);
// Whether q lies closer than r (strictly) to the smoothed line.
bool G_testpointInPath(const QVector<QPointF> &points, QPointF q, double r);

struct EndPoint
{
    QPointF pos;
    QPointF dir; // unit vector pointing back along the line
};
// The point at straight distance d back from the end of the smoothed line.
std::optional<EndPoint> G_distPointFromEnd(const QVector<QPointF> &points, double d);
// The polyline rotated and scaled about the origin so that it spans end - start; the very same
// list when that changes nothing.
QVector<QPointF> G_transformPoints(const QVector<QPointF> &points, QPointF start, QPointF end);
// The bounding box grown by 5 on every side; the null rectangle for no points.
QRectF G_rectFromPoints(const QVector<QPointF> &points);
// The area of the part of a polygon (closed implicitly) inside a rectangle; 0 for fewer than
// three points or when its bounding box misses the rectangle.
double LPPolygonClipCG(const QVector<QPointF> &polygon, const QRectF &rect);
QVector<QPointF> G_trimPolyline(const QVector<QPointF> &points, double startTrim, double endTrim);

} // namespace polyline
