// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The grid and list of the library panes on the virtual list view: in the grid several item
// cells share one row of the list, in the list form each item is one row; both take their
// sizes from the shelf metrics. Only rows in view have widgets, and their cells are reused.
// A pane says how many items it has, makes its cells and fills them; the source places them.

#include "TopicGridLayout.h"

#include <platform/ui/VirtualTableView.h>

#include <QList>
#include <QWidget>

// One row of a shelf grid: as many cells as the row holds; cells beyond the items are hidden.
class ShelfGridRow final : public QWidget
{
public:
    explicit ShelfGridRow(QWidget *parent = nullptr) : QWidget(parent) {}
    QList<QWidget *> cells;
    // The item each cell shows, beside `cells` (-1: none).
    QList<int> items;
};

class ShelfGridSource : public VirtualTableSource
{
public:
    int numberOfRows(VirtualTableView *view, int section) override;
    qreal rowHeight(VirtualTableView *view, TableIndex index) override;
    QWidget *rowWidget(VirtualTableView *view, TableIndex index, QWidget *reused) override;
    // Forgets the width the metrics were made for.
    void setMetricsWidth(int width) { m_width = width; }

    // The cells now shown (hidden spare cells left out), in item order.
    static QList<QWidget *> visibleCells(VirtualTableView *view);
    // The same, as the pane's cell class.
    template <class Cell>
    static QList<Cell *> visibleCellsAs(VirtualTableView *view)
    {
        QList<Cell *> cells;
        for (QWidget *w : visibleCells(view))
            cells << static_cast<Cell *>(w);
        return cells;
    }
    // The cell now showing item `item` (by the cell's own item()), or nullptr.
    template <class Cell>
    static Cell *visibleCellOf(VirtualTableView *view, int item)
    {
        for (Cell *cell : visibleCellsAs<Cell>(view))
            if (cell->item() == item)
                return cell;
        return nullptr;
    }
    // Sets the view's header strip and footer, sized to its width: the strip 40 points over the
    // section's top inset, the footer its bottom inset.
    static void fitStrips(VirtualTableView *view, QWidget *headerStrip, bool listMode);
    // The item index a cell shows (-1: none).
    static int itemOfCell(const QWidget *cell);
    // Where item `item` stands in the view's content coordinates, shown or not.
    static QRectF itemFrame(VirtualTableView *view, int item, bool listMode);

protected:
    friend class ShelfGridKeys;
    virtual int itemCount() const = 0;
    virtual bool listMode() const = 0;
    virtual QWidget *makeCell(QWidget *row) = 0;
    virtual void fillCell(QWidget *cell, int item) = 0;
    // A spare cell of a row with fewer items than columns.
    virtual void resetCell(QWidget *cell) = 0;

private:
    int m_width = -1;
};
