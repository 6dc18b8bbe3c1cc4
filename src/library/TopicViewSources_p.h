// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notebooks pane's two virtual lists: the grid (several cells per row, or one row per
// notebook in the list form) and the chooser's table (one table section per section).

#include <platform/ui/VirtualTableView.h>

#include <QWidget>

class QlTopicCollectionViewCell;
class QlUITopicSelectController;

// One row of the grid: as many cells as the row holds; cells beyond the notebooks are hidden.
class TopicGridRow final : public QWidget
{
public:
    explicit TopicGridRow(QWidget *parent = nullptr) : QWidget(parent) {}
    QList<QlTopicCollectionViewCell *> cells;
};

class TopicGridSource final : public VirtualTableSource
{
public:
    explicit TopicGridSource(QlUITopicSelectController *pane) : m_pane(pane) {}
    int numberOfRows(VirtualTableView *, int) override;
    qreal rowHeight(VirtualTableView *, TableIndex) override;
    QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) override;
    // Forgets the width the metrics were made for.
    void setMetricsWidth(int width) { m_width = width; }

private:
    QlUITopicSelectController *m_pane;
    int m_width = -1;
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
