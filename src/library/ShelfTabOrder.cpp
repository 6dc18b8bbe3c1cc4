// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShelfTabOrder.h"

#include <widgets/VisualTabOrder.h>

#include <QAbstractScrollArea>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace shelf {

QList<QWidget *> tabOrder(QWidget *home, const QList<QWidget *> &column)
{
    QList<QWidget *> stops = visualtab::order(home);
    QList<QWidget *> side;
    for (QWidget *w : std::as_const(stops))
        if (column.contains(w))
            side << w;
    stops.removeIf([&column](QWidget *w) { return column.contains(w); });
    std::stable_sort(side.begin(), side.end(), [home](QWidget *a, QWidget *b) {
        return a->mapTo(home, QPoint(0, 0)).y() < b->mapTo(home, QPoint(0, 0)).y();
    });
    // A grid's header lies inside its frame, so the rows put the grid first: it moves to just
    // after the last of its own controls.
    QSet<QWidget *> moved;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        QWidget *grid = stops.at(i);
        if (!qobject_cast<QAbstractScrollArea *>(grid) || moved.contains(grid))
            continue;
        qsizetype last = i;
        for (qsizetype j = i + 1; j < stops.size(); ++j)
            if (grid->isAncestorOf(stops.at(j)))
                last = j;
        if (last == i)
            continue;
        moved.insert(grid);
        stops.move(i, last);
        --i; // the stop now at i is not yet looked at
    }
    return side + stops;
}

} // namespace shelf
