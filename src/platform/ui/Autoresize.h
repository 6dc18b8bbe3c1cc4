// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QFlags>
#include <QRectF>
#include <QSizeF>

class QWidget;

// Frames-and-masks layout: a child keeps its frame, and when its parent changes size the
// flexible parts of the mask (margins, width, height) absorb the change.
namespace Autoresize {

enum class Flag : unsigned {
    None = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};
Q_DECLARE_FLAGS(Mask, Flag)

// The frame after the parent went from oldParent to newParent. Along each axis the change is
// shared by the flexible parts in proportion to their present lengths (equally when they are
// all zero); with no flexible part the frame stays.
QRectF resizedFrame(const QRectF &frame, const QSizeF &oldParent, const QSizeF &newParent,
                    Mask mask);

// Gives the widget a mask; from then on each resize of its parent moves and sizes it. The
// parent is watched by a small helper object that it owns.
void setMask(QWidget *widget, Mask mask);
Mask mask(const QWidget *widget);

// Applies now a size change of the parent that Qt has not reported yet (it holds a hidden
// widget's resize back until it shows), so a child frame set next is not moved again when the
// report comes.
void settle(QWidget *parent);

} // namespace Autoresize

Q_DECLARE_OPERATORS_FOR_FLAGS(Autoresize::Mask)
