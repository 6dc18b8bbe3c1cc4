// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The rules of handwriting on a card as plain values: which rows take ink, how the handwriting
// layer's finished actions become writes (pen strokes in batches split at pauses over 1 s,
// eraser actions in order), how paint pictures grow under new strokes and what an erase leaves
// of a picture. The card view applies them to its notes.

#include <platform/ui/VirtualTableView.h>

#include <QImage>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace CardHandwriting {

// The pen's width scale on a card of this width.
double lineWidthScale(double cardWidth);

// Whether row `row` of a note takes ink (rows from comment count + 2 on always do).
bool rowTakesInk(int row, const QVariantList &comments, bool showsExcerptPicture, bool textFirst);

// One write: an eraser action applied as met, or a batch of pen strokes by row.
struct Step
{
    QVariantMap eraser;                    // non-empty for an eraser step
    QMap<TableIndex, QVariantList> strokes; // stroke records by row, in drawing order
    bool isEraser() const { return !eraser.isEmpty(); }
};

// The layer's card-form actions as writes, in the order they happen. Actions without a start
// time or of another note than `firstNoteId` are left out.
QList<Step> writeSteps(const QVariantList &actions, const QString &firstNoteId);
// Whether the steps hold any pen stroke.
bool hasStrokes(const QList<Step> &steps);

// The union of the strokes' "rect" (null without any).
QRectF strokesRect(const QVariantList &strokes);

// A paint picture of `size` after strokes reaching `reach` were added: it grows downward when
// the strokes come within 10 of its bottom or beyond; nullopt when it keeps its size.
std::optional<QSizeF> grownSize(const QSizeF &size, const QRectF &reach);

// The size of a new paint comment written below the last comment.
QSizeF newCommentSize(double cardWidth, const QRectF &reach);

// The picture redrawn onto a transparent canvas of `newSize`, the old picture at the top at
// `oldSize`.
QImage extendedPicture(const QImage &old, const QSizeF &oldSize, const QSizeF &newSize);

// What an erase leaves of a picture with `remaining` strokes: dropped (a paint comment without
// image or drawing and no stroke left), or its new size.
struct EraseResult
{
    bool dropped = false;
    QSizeF size;
};
EraseResult afterErase(const QVariantMap &picture, const QVariantList &remaining);

} // namespace CardHandwriting
