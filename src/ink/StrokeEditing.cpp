// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/StrokeEditing.h"

#include "ink/DrawAction.h"
#include "ink/VectorRenderer.h"
#include "model/QlStrokeRecord.h"

namespace StrokeEditing {

namespace {

// Applies one eraser action to a list of comment records. The eraser's samples become a path with
// widths, each stroke record is first compared by rectangle and then by geometry, and the outcome
// is gathered in two lists: untouched records in their old order, and cut pieces that follow them.
bool meets(const QRectF &a, const QRectF &b)
{
    // Edges that merely touch count as meeting, so the flat rectangle of a straight horizontal or
    // vertical stroke is still found.
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

} // namespace

std::optional<QVariantList> erase(const QVariantList &comments, const QVariantMap &eraserAction)
{
    // A missing or unreadable mode reads as 0, which erases nothing.
    const int mode = eraserAction.value(QStringLiteral("eraserMode")).toInt();
    if (mode == 0)
        return std::nullopt;
    QVector<QPointF> path;
    QVector<double> widths;
    for (const DrawAction::Sample &s : DrawAction::samples(eraserAction)) {
        path.append(s.point);
        widths.append(s.width);
    }
    if (path.isEmpty())
        return std::nullopt;
    const VectorRenderer geometry;
    if (path.size() > MaxEraserPoints) {
        path = geometry.simplify(path, 0.2f, false);
        widths.resize(path.size());
    }
    const QRectF eraserRect = QlStrokeRecord::bounds(path, widths);

    QVariantList kept;
    QVariantList appended;
    bool changed = false;
    for (const QVariant &c : comments) {
        const QVariantMap record = c.toMap();
        // Other kinds of comment pass through untouched. A stroke without a stored rectangle
        // cannot be ruled out early and goes on to the full test.
        if (!QlStrokeRecord::isStroke(record) ||
            (QlStrokeRecord::hasRect(record) && !meets(QlStrokeRecord::rect(record), eraserRect))) {
            kept.append(c);
            continue;
        }
        const std::optional<QVector<QPointF>> points = QlStrokeRecord::pointList(record);
        const std::optional<QVector<double>> weights = QlStrokeRecord::weightList(record);
        // A stroke that cannot be read is never hit.
        if (!points || !weights) {
            kept.append(c);
            continue;
        }
        // Whole-stroke mode: a touched record is simply not copied to `kept`.
        if (mode == 1) {
            if (geometry.checkIntersectionBetweenPoints(path, widths, *points, *weights))
                changed = true;
            else
                kept.append(c);
            continue;
        }
        const QString color = record.value(QStringLiteral("color")).toString();
        // In cutting mode the record itself does not go back to `kept`; what remains of it arrives
        // through the callback, as new records with the old colour and their own rectangle.
        const bool hit = geometry.erasePoints(
            *points, *weights, path, widths,
            [&](const QVector<QPointF> &p, const QVector<double> &w, const QRectF &bounds) {
                QVariantMap piece = QlStrokeRecord::make(p, w, color);
                piece.insert(QStringLiteral("rect"), bounds);
                appended.append(piece);
            });
        changed = changed || hit;
    }
    if (!changed)
        return std::nullopt;
    return kept + appended;
}

} // namespace StrokeEditing
