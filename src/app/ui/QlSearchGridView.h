// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>

class QlSearchTableViewCell;
class QlUIView;

// The document search results grid: sections with optional headers, items flowing in rows
// at the size, spacings and insets the data source answers. Only the cells that intersect
// the visible area exist; they are reused as the grid scrolls or reloads, and each fill asks
// the data source again.
class QlSearchGridView final : public QScrollArea
{
    Q_OBJECT
public:
    explicit QlSearchGridView(QWidget *parent = nullptr);

    QlUIView *dataSource() const;
    void setDataSource(QlUIView *source);
    void reloadData();
    // The cells on screen.
    QList<QlSearchTableViewCell *> visibleCells() const { return m_cells; }
    // Where item (section, row) lies in the grid's content, and how tall the content is.
    QRect itemRect(int section, int row) const;
    int contentHeight() const { return m_contentHeight; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Placed
    {
        int section;
        int row;
        QRect rect;
    };
    void computeLayout();
    void placeVisible();

    QPointer<QlUIView> m_source;
    QWidget *m_canvas;
    QList<Placed> m_items;
    QList<QPair<int, QRect>> m_headerRects;
    QList<QlSearchTableViewCell *> m_cells;
    QList<QlSearchTableViewCell *> m_pool;
    QList<QWidget *> m_headers;
    int m_contentHeight = 0;
};
