// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ink/InkDrawing.h"

#include <QPointF>
#include <QRectF>
#include <QVector>

#include <memory>

// Helpers shared by the painters of handwriting: thinning long pen strokes and trimming sketches
// to the tile they are drawn into. Pure functions; any thread may call them.
namespace ink {

struct WeightedPoints
{
    QVector<QPointF> points;
    QVector<double> weights; // one pen pressure per point
};

// The stroke thinned by the vector renderer's simplification (tolerance in stroke units), each
// kept point with its own weight; a point the simplification made takes the weight of the kept
// point before it (the last input weight when it comes first). Uniform weights are kept as the
// first N. A stroke the simplification does not shorten comes back unchanged.
WeightedPoints simplifyPointsAndWeights(const QVector<QPointF> &points,
                                        const QVector<double> &weights, double tolerance);

// Strokes wider or higher than this are never drawn into tiles.
inline constexpr double kMaxSketchStrokeExtent = 20000;

// The drawing trimmed to the strokes that meet `rect` and are not oversized: the very same
// pointer when nothing is dropped (callers may cache by identity), a new drawing otherwise.
std::shared_ptr<const InkDrawing> fixDrawing(const std::shared_ptr<const InkDrawing> &drawing,
                                             const QRectF &rect);

} // namespace ink
