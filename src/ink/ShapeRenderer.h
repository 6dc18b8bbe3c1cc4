// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ink/StrokeGeometry.h"

#include <QColor>
#include <QPainterPath>
#include <QVector>

class QPainter;

namespace ink {

// A point exchanged with the shape renderer; weight is the full stroke width at the point.
struct ShapePoint
{
    double x = 0;
    double y = 0;
    double weight = 0;
};

// The drawing target inside the shape renderer: a painter and the colour it fills and strokes
// with (opaque dark grey until set).
struct UIRenderer
{
    QPainter *context = nullptr;
    QColor currentColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);

    // One capsule per drawn segment, each filled on its own (overlaps are filled twice): two
    // centripetal Catmull-Rom side curves and half-circle ends.
    void weightedCatmullRom(const QVector<Point> &points, bool initial, bool final) const;
    // The Catmull-Rom curves of the segment range added to `path`.
    static void catmullRom(QPainterPath &path, const QVector<Point> &points, bool initial,
                           bool final);
    // The capsules weightedCatmullRom fills, in order.
    static QVector<QPainterPath> weightedSegments(const QVector<Point> &points, bool initial,
                                                  bool final);
};

// Draws ink strokes through a painter and offers simplification and the concave hull on point
// lists. No state: the page tiles call it from their threads at the same time.
class ShapeRenderer
{
public:
    void weightedCatmullRom(QPainter *context, const QVector<ShapePoint> &points,
                            const QColor &color, bool initial, bool final) const;
    // Strokes the Catmull-Rom path with one width and round caps; below three points the path
    // is built but not stroked.
    void fixedCatmullRom(QPainter *context, const QVector<ShapePoint> &points, const QColor &color,
                         double weight, bool initial, bool final) const;
    QVector<ShapePoint> simplify(const QVector<ShapePoint> &points, float tolerance,
                                 bool highQuality) const;
    // The concave hull in outline order. A larger concavity gives a smoother outline; very
    // large values give the convex hull. Below three distinct points the points themselves.
    QVector<ShapePoint> concaveHull(const QVector<ShapePoint> &points, double concavity) const;
};

} // namespace ink
