// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SketchHelpers.h"

#include "VectorRenderer.h"

#include <QHash>

namespace ink {

namespace {

// Prepares handwriting for drawing in two independent ways. Long strokes are thinned and their
// weights matched up again by coordinates, and drawings are cut down to the strokes that matter
// for a rectangle. Both hand back their input when there is nothing to gain, so callers pay for
// new data only when something changed.
bool oversized(const QRectF &r)
{
    return r.width() > kMaxSketchStrokeExtent || r.height() > kMaxSketchStrokeExtent;
}

} // namespace

WeightedPoints simplifyPointsAndWeights(const QVector<QPointF> &points,
                                        const QVector<double> &weights, double tolerance)
{
    const QVector<QPointF> simple = VectorRenderer().simplify(points, float(tolerance), false);
    const qsizetype n = simple.size();
    // A stroke that does not get shorter, or that the simplification emptied, stays as it is.
    if (n >= points.size() || n == 0 || weights.isEmpty())
        return {points, weights};
    // At least 1, because n is smaller than the point count here. Only every stride-th weight is
    // compared: 100 points thinned to 30 give a stride of 3 and look at weights 0, 3, 6 and so on.
    const qsizetype stride = points.size() / n;
    bool uniform = true;
    for (qsizetype i = 0; i < weights.size(); i += stride) {
        if (weights.at(i) != weights.first()) {
            uniform = false;
            break;
        }
    }
    if (uniform)
        return {simple, weights.mid(0, std::min(n, weights.size()))};
    // Keyed by the coordinates; a later equal point overwrites an earlier one.
    QHash<std::pair<double, double>, qsizetype> index;
    index.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i)
        index.insert({points.at(i).x(), points.at(i).y()}, i);
    QVector<double> out;
    out.reserve(n);
    double running = weights.last();
    for (const QPointF &p : simple) {
        const auto it = index.constFind({p.x(), p.y()});
        // There may be fewer weights than points; a point beyond them takes the running weight
        // too.
        if (it != index.cend() && it.value() < weights.size())
            running = weights.at(it.value());
        out.append(running);
    }
    return {simple, out};
}

std::shared_ptr<const InkDrawing> fixDrawing(const std::shared_ptr<const InkDrawing> &drawing,
                                             const QRectF &rect)
{
    if (!drawing)
        return drawing;
    const QRectF bounds = drawing->bounds();
    // The cheap way out: when the whole drawing fits, no stroke needs checking.
    if (!oversized(bounds) && rect.contains(bounds))
        return drawing;
    QVector<InkStroke> kept;
    for (const InkStroke &s : drawing->strokes()) {
        // Each stroke is judged by its own bounds, so one oversized stroke does not take the
        // others with it.
        const QRectF b = s.renderBounds();
        if (b.intersects(rect) && !oversized(b))
            kept.append(s);
    }
    if (kept.size() == drawing->strokes().size())
        return drawing;
    return std::make_shared<const InkDrawing>(std::move(kept));
}

} // namespace ink
