// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShelfGridView.h"

#include "ShelfGridKeys.h"

// Lays a flat list of items out as table rows of several cells. The row count, row height and cell
// places all come from topicgrid::metrics() for the viewport's width and the list mode, so they
// agree with each other. rowWidget() fills the cells and records in the row's items list which
// item each one shows, -1 for none; visibleCells() and itemOfCell() read that record back.
int ShelfGridSource::numberOfRows(VirtualTableView *view, int)
{
    return topicgrid::rowCount(itemCount(), topicgrid::metrics(view->viewport()->width(), listMode()));
}

qreal ShelfGridSource::rowHeight(VirtualTableView *view, TableIndex)
{
    return topicgrid::metrics(view->viewport()->width(), listMode()).rowHeight;
}

// Computed from the row's rectangle rather than from a cell widget. With 3 columns, item 7 stands
// in row 2, column 1. A negative item or a null row rectangle gives an empty frame.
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
    ShelfGridKeys *keys = ShelfGridKeys::of(view);
    // Cells are added but not removed: when fewer columns fit, the spare ones stay in the row and
    // the loop below hides them.
    while (row->cells.size() < m.columns) {
        row->cells << makeCell(row);
        row->items << -1;
        if (keys)
            keys->watchCell(row->cells.last());
    }
    const int count = itemCount();
    // A reused row mostly keeps its cells' places: only what changed is set.
    for (int c = 0; c < row->cells.size(); ++c) {
        QWidget *cell = row->cells.at(c);
        // With 3 columns and 8 items, row 2 holds items 6 and 7; its third cell would be item 8,
        // so it is cleared and hidden.
        const int item = index.row * m.columns + c;
        if (c >= m.columns || item >= count) {
            // Only a cell that showed an item is reset, so one already empty is not reset again on
            // each reuse.
            if (row->items.at(c) >= 0) {
                row->items[c] = -1;
                resetCell(cell);
            }
            cell->hide();
            continue;
        }
        const double x = list ? (width - m.item.width()) / 2 : topicgrid::columnX(c, width, m);
        const QRect frame = QRectF(QPointF(x, 0), m.item).toRect();
        if (cell->geometry() != frame)
            cell->setGeometry(frame);
        // Recorded before the fill, so itemOfCell() already names the new item when fillCell() or
        // the keys act on the cell.
        row->items[c] = item;
        fillCell(cell, item);
        if (keys)
            keys->cellFilled(cell, item);
        cell->show();
    }
    if (row->size() != QSize(width, int(m.rowHeight)))
        row->resize(width, int(m.rowHeight));
    return row;
}

void ShelfGridSource::fitStrips(VirtualTableView *view, QWidget *headerStrip, bool listMode)
{
    const int width = view->viewport()->width();
    const topicgrid::Metrics m = topicgrid::metrics(width, listMode);
    headerStrip->resize(width, 40 + int(m.insets.top()));
    view->setTableHeaderView(headerStrip);
    QWidget *footer = view->tableFooterView();
    // The footer is an empty widget that makes the bottom inset; it is created once and then only
    // resized.
    if (!footer)
        footer = new QWidget;
    footer->resize(width, int(m.insets.bottom()));
    view->setTableFooterView(footer);
}

QList<QWidget *> ShelfGridSource::visibleCells(VirtualTableView *view)
{
    QList<std::pair<int, QWidget *>> shown;
    for (QWidget *w : view->visibleRowWidgets()) {
        const auto *row = static_cast<ShelfGridRow *>(w);
        for (int c = 0; c < row->cells.size(); ++c)
            if (row->items.at(c) >= 0 && !row->cells.at(c)->isHidden())
                shown.emplace_back(row->items.at(c), row->cells.at(c));
    }
    // Sorted by item, so the result does not depend on the order of the row widgets; ShelfGridKeys
    // takes the first entry as the first item shown.
    std::sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QWidget *> cells;
    cells.reserve(shown.size());
    for (const auto &s : std::as_const(shown))
        cells << s.second;
    return cells;
}

int ShelfGridSource::itemOfCell(const QWidget *cell)
{
    // The caller may pass null or a widget whose parent is no shelf row; the checked cast turns
    // both into -1.
    const auto *row = cell ? dynamic_cast<const ShelfGridRow *>(cell->parentWidget()) : nullptr;
    if (!row)
        return -1;
    const qsizetype c = row->cells.indexOf(const_cast<QWidget *>(cell));
    return c < 0 ? -1 : row->items.at(c);
}
