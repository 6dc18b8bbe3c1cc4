// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's live selection: the state a press keeps while it makes or edits a range, and
// the arithmetic of selecting that needs no engine (the point square, widening a tall narrow
// area to the page width, stretching a range to whole lines, the handle hit test).
//
// Page coordinates throughout: PDF points of one page, origin at its media box origin, y up,
// before the page's rotation.

#include <engine/facade/SelectionOnPage.h>

#include <QPointF>
#include <QRectF>
#include <QVariantList>

class QlBookNote;

struct SelectState
{
    PDF_Selection sel;
    int selType = 0; // 0 a new range, 1 the start handle, 2 the end handle
    double off_x = 0;
    double off_y = 0;
    QlBookNote *note = nullptr; // not owned
    int backup_spage = 0;
    int backup_epage = 0;
    QPointF backup_spos;
    QPointF backup_epos;
    bool overText = false;
    QRectF startRect;
};

namespace ReaderSelection {

QPointF startPoint(const PDF_Selection &s);
QPointF endPoint(const PDF_Selection &s);
void setStart(PDF_Selection &s, int page, QPointF p);
void setEnd(PDF_Selection &s, int page, QPointF p);

// Half the side of the small square a point selection covers: 1/120 of the page's smaller
// side, at single precision.
float pointSquareHalfSide(const QRectF &media);

// One item of an area selection as the widening sees it.
struct AreaItem
{
    QRectF rect;
    QRectF media;
    int rotation = 0;
};
// A tall narrow area (displayed heights summed above 10, widest displayed width below 0.15 of
// that) becomes full-width strips when widening is allowed.
bool shouldWiden(const QList<AreaItem> &items, bool allowed);
// The strip for one item: the page's width less a margin of at most 20 units.
QRectF widenedRect(const AreaItem &item);

// The x coordinates a range takes when stretched to whole lines, in display orientation:
// start at the left edge and end at the right, or the reverse when the end lies left of the
// start. Points and edges are given displayed.
void stretchToLines(double startLeft, double startRight, double endLeft, double endRight,
                    QPointF &start, QPointF &end);

// Which handle a touch takes: 0 none, 1 start, 2 end (a tie goes to the end).
int pickHandle(double dStart, double dEnd, double radius);

// Rectangles compared at their start corner (x, top) or their end corner (right, y).
bool checkRectSameWithStart(const QRectF &a, const QRectF &b, bool start);

// The corner of `rect` farthest from `point` (its origin when it has no size).
QPointF farthestCorner(QPointF point, const QRectF &rect);

// "%f,%f"
QString posString(QPointF p);
QPointF pointFromPosString(const QString &s);

} // namespace ReaderSelection
