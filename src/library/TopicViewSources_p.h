// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notebooks pane's two virtual lists: the grid (several cells per row, or one row per
// notebook in the list form) and the chooser's table (one table section per section).

#include "ShelfGridView.h"

#include <platform/ui/VirtualTableView.h>
#include <widgets/DragListSelection.h>

#include <QWidget>

class QlTopicCollectionViewCell;
class QlUITopicSelectController;

// The grid: the shelf grid over the pane's notebooks (none in chooser mode), whose items a
// drag selects while the pane is editing.
class TopicGridSource final : public ShelfGridSource, public DragSelectionItems
{
public:
    explicit TopicGridSource(QlUITopicSelectController *pane) : m_pane(pane) {}

    int dragItemCount() const override { return itemCount(); }
    QRectF dragItemFrame(int item) const override;
    bool isDragItemSelected(int item) const override;
    void setDragItemSelected(int item, bool selected) override;

protected:
    int itemCount() const override;
    bool listMode() const override;
    QWidget *makeCell(QWidget *row) override;
    void fillCell(QWidget *cell, int item) override;
    void resetCell(QWidget *cell) override;

private:
    QlUITopicSelectController *m_pane;
};

class TopicTableSource final : public VirtualTableSource
{
public:
    explicit TopicTableSource(QlUITopicSelectController *pane) : m_pane(pane) {}
    int numberOfSections(VirtualTableView *) override;
    int numberOfRows(VirtualTableView *, int section) override;
    qreal rowHeight(VirtualTableView *, TableIndex index) override;
    QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) override;
    void setRowSelected(VirtualTableView *, QWidget *row, TableIndex, bool selected) override;

private:
    QlUITopicSelectController *m_pane;
};
