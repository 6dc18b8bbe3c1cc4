// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The geometry of a rectangle cut on a card picture as plain values: the rectangle dragged out
// (its moving corner kept on the row's picture), the strokes it selects, where a pan on the
// frame starts (move, resize or nothing), the resized frame keeping its proportions, the
// frame's delete button, and what a delete leaves of an image comment's height.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>

#include <optional>

namespace CardRectCut {

// The rectangle between the drag's start and its current point, the current point clamped
// into `clamp` (the start is where the finger went down, even outside).
QRectF dragRect(QPointF start, QPointF current, const QRectF &clamp);

// The strokes (in list order) that cross the cut; `cut` is in the row image's coordinates,
// `imageWidth` that image's width and `size` the picture's stored size (the strokes' space).
QVariantList selectStrokes(const QVariantList &strokes, const QRectF &cut, double imageWidth,
                           const QSizeF &size);

enum class Drag { None, Move, Resize };
// What a pan starting at `p` does to the frame `rect`: the handle's 30-point square at the
// bottom-right corner resizes, the rest of the frame moves.
Drag dragAt(QPointF p, const QRectF &rect);
// The offset a resize keeps between the touch and the handle's centre.
QPointF resizeOffset(QPointF p, const QRectF &rect);
// The frame resized with its corner at `corner`, keeping the proportions of `rect`; nullopt
// below 40 wide or 12 high (the frame keeps its last size).
std::optional<QRectF> resized(const QRectF &rect, QPointF corner);

// The frame's parts: the resize handle and the delete button above the top-right corner.
QRectF handleRect(const QSizeF &frame);
QRectF deleteButtonRect(const QSizeF &frame);
// A tap (frame coordinates) that deletes: on the delete button or up to 5 points around it.
bool tapDeletes(QPointF p, const QSizeF &frame);

// The cut's strokes moved from `from` to `to` (both in the picture's space).
QVariantList movedStrokes(const QVariantList &strokes, const QRectF &from, const QRectF &to);
// `all` with each of `cut` replaced by its counterpart in `moved` (matched by equality).
QVariantList replaced(const QVariantList &all, const QVariantList &cut, const QVariantList &moved);
// `all` without the first entry equal to each of `cut`.
QVariantList without(const QVariantList &all, const QVariantList &cut);

// An image comment without background after a delete: it shrinks to the remaining strokes'
// bottom + 10 only when its height exceeds that bottom by more than 80.
std::optional<QSizeF> shrunkAfterDelete(const QSizeF &size, const QVariantList &rest);
// An image comment after a move: grows to the strokes' bottom + 10 when they reach below it.
std::optional<QSizeF> grownAfterMove(const QSizeF &size, const QVariantList &all);

} // namespace CardRectCut
