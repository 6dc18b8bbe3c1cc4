// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReaderMenuPlacement.h"

namespace ReaderMenuPlacement {

Placement placeInBoard(QPointF Q, bool atStart, bool nearEdges, const QRectF &bb)
{
    Placement p;
    p.anchor = Q;
    p.target = QRectF(Q.x() - 5, Q.y() - 5, 10, 10);
    p.arrow = atStart ? Above : Below;
    if (nearEdges) {
        if (Q.y() > bb.y() + bb.height() - 50)
            p.arrow = Above;
        // Tested second: on a board too low for both bands the menu opens downwards.
        if (bb.y() + 50 > Q.y())
            p.arrow = Below;
    }
    return p;
}

Host host(const QRectF &target, const QRectF &notebookPaneFrame, bool boardHidden,
          bool summaryShown)
{
    if (summaryShown)
        return Host::DocumentPane;
    if (!boardHidden && !notebookPaneFrame.isEmpty() && notebookPaneFrame.contains(target))
        return Host::DocumentPane;
    return Host::Board;
}

} // namespace ReaderMenuPlacement
