// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <QAbstractItemView>

class QListView;
class QTimer;
class GestureRecognizer;
class SelectionPanGesture;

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
class DragListSelection : public QObject
{
    Q_OBJECT
public:
    explicit DragListSelection(QObject *parent = nullptr);
    ~DragListSelection() override;

    QAbstractItemView *listView() const { return m_list; }
    // Detaches from the old list, attaches a new drag recogniser to the new one (may be null).
    void setListView(QAbstractItemView *list);
    QAbstractItemView *tableView() const;
    QListView *collectionView() const;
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

    QPointer<QAbstractItemView> m_list;
    SelectionPanGesture *m_pan = nullptr;
    bool m_collectionDrag = false;
    QPersistentModelIndex m_startIndex;
    QPointF m_start;
    QPointF m_current;
    QTimer *m_tick = nullptr;
};
