// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardRectCut.h"

#include "CardHandwriting.h"

#include <ink/VectorRenderer.h>
#include <model/QlStrokeRecord.h>

#include <algorithm>

namespace CardRectCut {

// Holds the geometry and list edits for cutting strokes out of a picture with a rectangle. A drag
// gives the rectangle, selectStrokes() picks the strokes it touches, and hit tests and resized()
// handle the frame around them. movedStrokes() then maps the strokes to the new frame, and
// replaced() or without() puts the result back into the full list. The last two functions fit the
// picture's height to the strokes. Nothing is kept between calls.
QRectF dragRect(QPointF start, QPointF current, const QRectF &clamp)
{
    // std::clamp needs its upper bound at or above the lower one; std::max ensures this even for a
    // rectangle of negative size.
    const QPointF c(std::clamp(current.x(), clamp.left(), std::max(clamp.left(), clamp.right())),
                    std::clamp(current.y(), clamp.top(), std::max(clamp.top(), clamp.bottom())));
    return QRectF(QPointF(std::min(start.x(), c.x()), std::min(start.y(), c.y())),
                  QSizeF(std::abs(c.x() - start.x()), std::abs(c.y() - start.y())));
}

QVariantList selectStrokes(const QVariantList &strokes, const QRectF &cut, double imageWidth,
                           const QSizeF &size)
{
    QVariantList out;
    if (size.width() <= 0 || size.height() <= 0 || imageWidth <= 0)
        return out;
    // Converts the cut from shown to stroke coordinates: a picture 600 wide shown at 300 doubles a
    // cut at (10, 20) to (20, 40).
    const double s = size.width() / imageWidth;
    const QRectF search(cut.x() * s, cut.y() * s, cut.width() * s, cut.height() * s);
    const VectorRenderer geometry;
    for (const QVariant &v : strokes) {
        const QVariantMap r = v.toMap();
        const auto points = QlStrokeRecord::pointList(r);
        const auto weights = QlStrokeRecord::weightList(r);
        if (points && weights && geometry.checkIntersection(*points, *weights, search))
            out.append(v);
    }
    return out;
}

Drag dragAt(QPointF p, const QRectF &rect)
{
    // The resize corner is tested first because it overlaps the frame: it reaches 18 inside and 12
    // outside.
    if (QRectF(rect.right() - 18, rect.bottom() - 18, 30, 30).contains(p))
        return Drag::Resize;
    return rect.contains(p) ? Drag::Move : Drag::None;
}

QPointF resizeOffset(QPointF p, const QRectF &rect)
{
    return p - QPointF(rect.right() - 3, rect.bottom() - 3);
}

std::optional<QRectF> resized(const QRectF &rect, QPointF corner)
{
    // The minimum of 40 x 12 applies to the dragged corner, before the proportions are restored.
    if (corner.x() - rect.x() < 40 || corner.y() - rect.y() < 12 || rect.height() <= 0)
        return std::nullopt;
    QSizeF size(corner.x() - rect.x(), corner.y() - rect.y());
    const double k = rect.width() / rect.height();
    // The shorter side is extended, so the frame always reaches the corner. A 100 x 50 frame
    // dragged to 120 x 80 becomes 160 x 80.
    if (size.width() < size.height() * k)
        size.setWidth(size.height() * k);
    else if (size.width() > size.height() * k)
        size.setHeight(size.width() / k);
    return QRectF(rect.topLeft(), size);
}

QRectF handleRect(const QSizeF &frame)
{
    return QRectF(frame.width() - 22, frame.height() - 22, 28, 28);
}

QRectF deleteButtonRect(const QSizeF &frame)
{
    return QRectF(frame.width() - 30, -30, 30, 30);
}

bool tapDeletes(QPointF p, const QSizeF &frame)
{
    return deleteButtonRect(frame).adjusted(-5, -5, 5, 5).contains(p);
}

QVariantList movedStrokes(const QVariantList &strokes, const QRectF &from, const QRectF &to)
{
    QVariantList out;
    // A stroke that cannot be moved stays as it was, so the list keeps its length and order, which
    // replaced() relies on to pair entries.
    for (const QVariant &v : strokes)
        out.append(QlStrokeRecord::moved(v.toMap(), from, to).value_or(v.toMap()));
    return out;
}

QVariantList replaced(const QVariantList &all, const QVariantList &cut, const QVariantList &moved)
{
    QVariantList out = all;
    for (qsizetype i = 0; i < cut.size() && i < moved.size(); ++i) {
        // Strokes are found again by value, so `cut` must hold the records unchanged. One no
        // longer in the list is skipped.
        const qsizetype at = out.indexOf(cut.at(i));
        if (at >= 0)
            out[at] = moved.at(i);
    }
    return out;
}

QVariantList without(const QVariantList &all, const QVariantList &cut)
{
    QVariantList out = all;
    for (const QVariant &c : cut) {
        const qsizetype at = out.indexOf(c);
        // Removes one entry per cut stroke, so an identical stroke outside the cut list stays.
        if (at >= 0)
            out.removeAt(at);
    }
    return out;
}

std::optional<QSizeF> shrunkAfterDelete(const QSizeF &size, const QVariantList &rest)
{
    const QRectF u = CardHandwriting::strokesRect(rest);
    // Shrinks only when more than 80 would be free below the ink: at height 300, ink ending at 150
    // gives 160, while ink ending at 230 changes nothing. With no strokes left the size is kept.
    if (u.isNull() || !(size.height() - 80 > u.bottom()))
        return std::nullopt;
    return QSizeF(size.width(), u.bottom() + 10);
}

std::optional<QSizeF> grownAfterMove(const QSizeF &size, const QVariantList &all)
{
    const QRectF u = CardHandwriting::strokesRect(all);
    // Ink ending exactly at the bottom edge still fits; ending at 320 in a height of 300, it gives
    // 330.
    if (u.isNull() || u.bottom() <= size.height())
        return std::nullopt;
    return QSizeF(size.width(), u.bottom() + 10);
}

} // namespace CardRectCut
