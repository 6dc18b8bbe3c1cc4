// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <QAbstractItemView>

#include "SelectionPanGesture.h"

class QAbstractScrollArea;
class QListView;
class QTimer;
class GestureRecognizer;

// Drag-to-select for a list. A table (any item view but an icon-mode list) selects the rows
// between the row where the drag began and the row under the pointer; a grid (a QListView in
// icon mode) selects the items under the rectangle the drag spans. While the pointer stays
// within 10 points of an edge of the visible area, a tick every 0.1 s scrolls by the pointer's
// depth in that zone, up to the content's end.
//
// A table takes part while it is in multiple-selection mode (the list's editing mode); a grid
// while `collectionDragEnable` is set. Rows of a tree view are grouped in sections, one per
// top-level item; other models have one section, the root's rows. Points are in the list's
// content coordinates (viewport point plus scroll offset). Panes learn of the changes through
// the select and deselect signals, one per row whose state changed. Main thread only.
// The items of a grid on a scroll area that is no item view (the shared virtual list view,
// several items to a row): the host says where each item stands, in the area's content
// coordinates, and keeps the selection, changing it as a click on the item would.
class DragSelectionItems
{
public:
    virtual ~DragSelectionItems() = default;
    virtual int dragItemCount() const = 0;
    virtual QRectF dragItemFrame(int item) const = 0;
    virtual bool isDragItemSelected(int item) const = 0;
    virtual void setDragItemSelected(int item, bool selected) = 0;
};

class DragListSelection : public QObject
{
    Q_OBJECT
public:
    explicit DragListSelection(QObject *parent = nullptr);
    ~DragListSelection() override;

    QAbstractItemView *listView() const { return m_list; }
    // Detaches from the old list, attaches a new drag recogniser to the new one (may be null).
    void setListView(QAbstractItemView *list);
    // Binds a grid that is no item view: its items are the host's (borrowed; unbind before
    // the host goes). Drag selection works there while `collectionDragEnable` is set.
    void setGridView(QAbstractScrollArea *grid, DragSelectionItems *items);
    QAbstractItemView *tableView() const;
    QListView *collectionView() const;
    // A drag is selecting now (between its start and its end).
    bool isDragging() const;
    SelectionPanGesture *selG() const { return m_pan; }

    bool collectionDragEnable() const { return m_collectionDrag; }
    void setCollectionDragEnable(bool on) { m_collectionDrag = on; }

    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) const;
    void handleDrag(GestureRecognizer *recognizer);
    // One tick of selection and automatic scrolling.
    void updateTableViewScroll();
    bool isTickPending() const;

    QPointF currentPoint() const { return m_current; }
    QPointF startPoint() const { return m_start; }

signals:
    void didSelectRow(const QModelIndex &index);
    void didDeselectRow(const QModelIndex &index);
    void didSelectItem(const QModelIndex &index);
    void didDeselectItem(const QModelIndex &index);

private:
    QPointF offset() const;
    void setOffset(QPointF offset);
    QModelIndex indexAtContentPoint(QPointF p) const;
    QList<QModelIndex> allRows() const;
    QPointF edgeScroll(QPointF *offset, bool horizontal);
    void selectTableRange(const QModelIndex &a, const QModelIndex &b);
    void selectGridRect(const QRectF &rect);
    void selectItemsRect(const QRectF &rect);
    void bind(QAbstractScrollArea *area);

    QPointer<QAbstractItemView> m_list;
    // What scrolls: the item view, or the grid bound with its host's items.
    QPointer<QAbstractScrollArea> m_area;
    DragSelectionItems *m_items = nullptr;
    // Owned by the list's gesture router, which may go first with the list's viewport.
    QPointer<SelectionPanGesture> m_pan;
    bool m_collectionDrag = false;
    QPersistentModelIndex m_startIndex;
    QPointF m_start;
    QPointF m_current;
    QTimer *m_tick = nullptr;
};
