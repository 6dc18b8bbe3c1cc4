// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShelfGridView.h"

namespace {
const char *const kItemProperty = "itemIndex";
}

int ShelfGridSource::numberOfRows(VirtualTableView *view, int)
{
    return topicgrid::rowCount(itemCount(), topicgrid::metrics(view->viewport()->width(), listMode()));
}

qreal ShelfGridSource::rowHeight(VirtualTableView *view, TableIndex)
{
    return topicgrid::metrics(view->viewport()->width(), listMode()).rowHeight;
}

QRectF ShelfGridSource::itemFrame(VirtualTableView *view, int item, bool list)
{
    const int width = view->viewport()->width();
    const topicgrid::Metrics m = topicgrid::metrics(width, list);
    if (item < 0 || m.columns < 1)
        return {};
    const QRectF row = view->rectForRow({0, item / m.columns});
    if (row.isNull())
        return {};
    const double x = list ? (width - m.item.width()) / 2 : topicgrid::columnX(item % m.columns, width, m);
    // Cells stand at their x inside the row widget, which stands at the row's rectangle.
    return {QPointF(row.left() + x, row.top()), m.item};
}

QWidget *ShelfGridSource::rowWidget(VirtualTableView *view, TableIndex index, QWidget *reused)
{
    const int width = view->viewport()->width();
    const bool list = listMode();
    const topicgrid::Metrics m = topicgrid::metrics(width, list);
    auto *row = static_cast<ShelfGridRow *>(reused);
    if (!row)
        row = new ShelfGridRow;
    while (row->cells.size() < m.columns)
        row->cells << makeCell(row);
    const int count = itemCount();
    for (int c = 0; c < row->cells.size(); ++c) {
        QWidget *cell = row->cells.at(c);
        const int item = index.row * m.columns + c;
        if (c >= m.columns || item >= count) {
            cell->setProperty(kItemProperty, -1);
            resetCell(cell);
            cell->hide();
            continue;
        }
        const double x = list ? (width - m.item.width()) / 2 : topicgrid::columnX(c, width, m);
        cell->setGeometry(QRectF(QPointF(x, 0), m.item).toRect());
        cell->setProperty(kItemProperty, item);
        fillCell(cell, item);
        cell->show();
    }
    row->resize(width, int(m.rowHeight));
    return row;
}

QList<QWidget *> ShelfGridSource::visibleCells(VirtualTableView *view)
{
    QList<QWidget *> cells;
    for (QWidget *w : view->visibleRowWidgets())
        for (QWidget *cell : static_cast<ShelfGridRow *>(w)->cells)
            if (!cell->isHidden() && itemOfCell(cell) >= 0)
                cells << cell;
    std::stable_sort(cells.begin(), cells.end(),
                     [](QWidget *a, QWidget *b) { return itemOfCell(a) < itemOfCell(b); });
    return cells;
}

int ShelfGridSource::itemOfCell(const QWidget *cell)
{
    const QVariant v = cell->property(kItemProperty);
    return v.isValid() ? v.toInt() : -1;
}
