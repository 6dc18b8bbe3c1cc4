// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>

// Where the reader's popup menus stand: the selection menu and the menu of an excerpt note.
// Both are aimed at a point beside the selection (its start or its end) and open away from it;
// near the top or the bottom of the study board they open towards the board's inside, and over
// the notebook pane they are kept in the document pane. Plain geometry, no widgets.
namespace ReaderMenuPlacement {

// Arrow directions of the popup menu: 1 opens it below the target, 2 above.
constexpr quint64 Below = 1;
constexpr quint64 Above = 2;

struct Placement
{
    QPointF anchor; // the aimed point, in the board's coordinates
    QRectF target;  // the 10 by 10 square around it the menu points at
    quint64 arrow = Below;
};

// The placement for an anchor already moved off the selection and in the board's coordinates.
Placement placeInBoard(QPointF anchorInBoard, bool atStart, bool nearEdges,
                       const QRectF &boardBounds);

// contextPoint: the selection's start (atStart) or end, in the reader's coordinates; toBoard
// maps a reader point into the board. nearEdges: whether the board's top and bottom 50 points
// turn the menu (the selection menu always; the note menu only when a pointer position is
// known). The point moves 20 points off the selection: up from its start, down from its end.
template<typename ToBoard>
Placement place(QPointF contextPoint, bool atStart, bool nearEdges, const QRectF &boardBounds,
                ToBoard toBoard)
{
    contextPoint.ry() += atStart ? -20 : 20;
    return placeInBoard(toBoard(contextPoint), atStart, nearEdges, boardBounds);
}

enum class Host { Board, DocumentPane };

// The view the menu is shown in. The document pane's when its summary shows, or when the
// target lies inside the notebook pane's frame (board coordinates) while the board is shown;
// else the board's.
Host host(const QRectF &target, const QRectF &notebookPaneFrame, bool boardHidden,
          bool summaryShown);

} // namespace ReaderMenuPlacement
