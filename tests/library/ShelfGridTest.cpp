// SPDX-License-Identifier: AGPL-3.0-or-later
// The shared grid rows of the library panes: as rows are reused for other items and the item
// count changes, every shown cell holds the item it was last filled with, spare cells are
// hidden and reset once, and cells that come back are shown again in their column.
#include <library/ShelfGridView.h>
#include <library/TopicGridLayout.h>
#include <platform/ui/VirtualTableView.h>

#include <QApplication>
#include <QHash>

#include <gtest/gtest.h>

namespace {

class CountingSource final : public ShelfGridSource
{
public:
    int count = 0;
    QHash<QWidget *, int> filled; // the item each cell was last filled with (-1: reset)
    int resets = 0;

protected:
    int itemCount() const override { return count; }
    bool listMode() const override { return false; }
    QWidget *makeCell(QWidget *row) override { return new QWidget(row); }
    void fillCell(QWidget *cell, int item) override { filled[cell] = item; }
    void resetCell(QWidget *cell) override
    {
        filled[cell] = -1;
        ++resets;
    }
};

} // namespace

TEST(ShelfGridTest, ReusedRowsShowTheirItemsAndHideSpareCells)
{
    VirtualTableView view;
    CountingSource source;
    view.resize(1024, 700);
    // The panes reload when their width changes; here the width stays as it is.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.setReusesRows(true);
    view.setSource(&source);
    view.show();
    QCoreApplication::processEvents();
    const topicgrid::Metrics m = topicgrid::metrics(view.viewport()->width(), false);
    ASSERT_GT(m.columns, 2);
    const int page = int(view.viewport()->height() / m.rowHeight) + 1;

    // Each step: the item count (the view reloads when it changes), then the row scrolled to;
    // scrolling alone reuses the rows that left the view.
    const struct
    {
        const char *name;
        int count;
        int topRow;
    } steps[] = {
        {"full rows", m.columns * 40, 0},
        {"a page down", m.columns * 40, page},
        {"last row with one item", m.columns * 40 + 1, 40 - page + 2},
        {"its row reused a page up", m.columns * 40 + 1, 40 - 2 * page},
        {"fewer items than columns", 2, 0},
        {"spare cells come back", m.columns, 0},
        {"back to the top of many", m.columns * 40, 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const int resetsBefore = source.resets;
        QHash<QWidget *, int> before = source.filled;
        if (source.count != step.count) {
            source.count = step.count;
            view.reloadData();
        }
        view.setContentOffset(step.topRow * m.rowHeight);
        QCoreApplication::processEvents();

        QList<int> items;
        for (QWidget *cell : ShelfGridSource::visibleCells(&view)) {
            const int item = ShelfGridSource::itemOfCell(cell);
            items << item;
            EXPECT_EQ(source.filled.value(cell), item) << "shows what it was filled with";
            EXPECT_TRUE(cell->isVisible());
            EXPECT_EQ(cell->geometry().size(), m.item.toSize());
            EXPECT_EQ(cell->x(), qRound(topicgrid::columnX(item % m.columns, view.viewport()->width(), m)));
        }
        ASSERT_FALSE(items.isEmpty());
        for (int i = 1; i < items.size(); ++i)
            EXPECT_EQ(items.at(i), items.at(i - 1) + 1) << "in item order without gaps";
        EXPECT_LT(items.last(), step.count);
        const int firstRow = int(view.contentOffset() / m.rowHeight);
        EXPECT_EQ(items.first(), firstRow * m.columns);

        // Cells of shown rows beyond the items are hidden; each is reset only when it gave up
        // an item.
        int gaveUp = 0;
        for (QWidget *w : view.visibleRowWidgets()) {
            for (QWidget *cell : static_cast<ShelfGridRow *>(w)->cells) {
                if (ShelfGridSource::itemOfCell(cell) >= 0)
                    continue;
                EXPECT_TRUE(cell->isHidden());
                EXPECT_EQ(source.filled.value(cell, -1), -1);
                if (before.value(cell, -1) >= 0)
                    ++gaveUp;
            }
        }
        EXPECT_EQ(source.resets - resetsBefore, gaveUp);
    }
}
