// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DragListSelection.h"

#include "SelectionPanGesture.h"

#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

namespace {

// Depth in points of the scroll zone at each edge. A pointer d points into the zone scrolls by d
// per tick; one dragged beyond the visible area gives a d above 10 and so a faster scroll.
constexpr double kEdgeZone = 10.0;
constexpr int kTickMs = 100;

// Index paths order by section, then row.
struct PathKey
{
    int section;
    int row;
    // Lexicographic order: section 0, row 7 comes before section 1, row 0, because rows are
    // compared only within one section.
    bool operator<(const PathKey &o) const
    {
        return section != o.section ? section < o.section : row < o.row;
    }
    bool operator<=(const PathKey &o) const { return !(o < *this); }
};

// Whether a drag's rectangle meets an item's frame; a drag straight across a row spans a
// rectangle of no height, which still meets the items it crosses.
bool dragMeets(const QRectF &frame, const QRectF &drag)
{
    // The frame's far edges belong to its neighbours; the drag's own edges to the drag.
    return frame.left() <= drag.right() && drag.left() < frame.right() && frame.top() <= drag.bottom() &&
           drag.top() < frame.bottom();
}

// The view mode is read anew on each call, so a QListView switched between list and icon mode
// changes from table to grid without being bound again. Null gives false.
bool isGrid(const QAbstractItemView *v)
{
    auto *lv = qobject_cast<const QListView *>(v);
    return lv && lv->viewMode() == QListView::IconMode;
}

} // namespace

DragListSelection::DragListSelection(QObject *parent)
    : QObject(parent)
    , m_tick(new QTimer(this))
{
    // Single shot: updateTableViewScroll starts the next tick itself, and only after a scroll that
    // really moved, so ticking ends on its own at the content's end.
    m_tick->setSingleShot(true);
    m_tick->setInterval(kTickMs);
    connect(m_tick, &QTimer::timeout, this, [this] { updateTableViewScroll(); });
}

DragListSelection::~DragListSelection()
{
    m_tick->stop();
    // Unbinding takes the recogniser off the viewport; its should-begin callback holds a plain
    // pointer to this object and must not be called after it is gone.
    setListView(nullptr);
}

void DragListSelection::setListView(QAbstractItemView *list)
{
    // An item view and a host's items exclude each other: updateTableViewScroll and
    // gestureRecognizerShouldBegin choose their path by which of the two is set.
    m_items = nullptr;
    m_list = list;
    bind(list);
    if (!list)
        return;
    // Pixel scrolling, so offsets and automatic scrolling move by points, not by rows.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void DragListSelection::setGridView(QAbstractScrollArea *grid, DragSelectionItems *items)
{
    m_list = nullptr;
    m_items = grid ? items : nullptr;
    bind(grid);
}

void DragListSelection::bind(QAbstractScrollArea *area)
{
    // The pointer is already null when the router went first with its viewport. A recogniser that
    // still has a router is handed back to it; one without a router is deleted here.
    if (m_pan) {
        if (GestureRouter *r = m_pan->router())
            r->removeGestureRecognizer(m_pan);
        else
            delete m_pan;
        m_pan = nullptr;
    }
    // A tick left over from the old area would otherwise go on selecting and scrolling in the new
    // one.
    m_tick->stop();
    m_area = area;
    if (!area)
        return;
    m_pan = new SelectionPanGesture;
    m_pan->setShouldBegin([this](GestureRecognizer *g) { return gestureRecognizerShouldBegin(g); });
    connect(m_pan, &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *g) { handleDrag(g); });
    GestureRouter::routerForView(area->viewport())->addGestureRecognizer(m_pan);
}

bool DragListSelection::isDragging() const
{
    using State = GestureRecognizer::State;
    return m_pan && (m_pan->state() == State::Began || m_pan->state() == State::Changed);
}

QAbstractItemView *DragListSelection::tableView() const
{
    // The complement of collectionView: a bound list is one or the other, and both are null when
    // no list is bound or the list has been destroyed.
    return m_list && !isGrid(m_list) ? m_list.data() : nullptr;
}

QListView *DragListSelection::collectionView() const
{
    return m_list && isGrid(m_list) ? qobject_cast<QListView *>(m_list.data()) : nullptr;
}

// Recognisers other than the own one are not held back. The selection mode and the drag flag are
// read when a drag wants to begin, so changing them does not stop a drag under way.
bool DragListSelection::gestureRecognizerShouldBegin(GestureRecognizer *recognizer) const
{
    if (recognizer != m_pan)
        return true;
    if (QAbstractItemView *t = tableView())
        return t->selectionMode() == QAbstractItemView::MultiSelection;
    if (collectionView() || (m_area && m_items))
        return m_collectionDrag;
    return false;
}

// Viewport point plus this offset is a content point: y 50 in a viewport scrolled by 200 is
// content y 250. The area must be bound.
QPointF DragListSelection::offset() const
{
    return {double(m_area->horizontalScrollBar()->value()),
            double(m_area->verticalScrollBar()->value())};
}

// The scroll bars round and clamp the value, so the offset reached can differ from the one asked
// for; callers read offset() again.
void DragListSelection::setOffset(QPointF o)
{
    m_area->horizontalScrollBar()->setValue(qRound(o.x()));
    m_area->verticalScrollBar()->setValue(qRound(o.y()));
}

QModelIndex DragListSelection::indexAtContentPoint(QPointF p) const
{
    // indexAt wants viewport coordinates, so the offset is taken off again. A content point
    // scrolled out of view may therefore find no row.
    return m_list->indexAt((p - offset()).toPoint());
}

QList<QModelIndex> DragListSelection::allRows() const
{
    QList<QModelIndex> rows;
    QAbstractItemModel *model = m_list->model();
    if (!model)
        return rows;
    const QModelIndex root = m_list->rootIndex();
    if (qobject_cast<QTreeView *>(m_list.data())) {
        for (int s = 0; s < model->rowCount(root); ++s) {
            const QModelIndex section = model->index(s, 0, root);
            for (int r = 0; r < model->rowCount(section); ++r)
                rows.append(model->index(r, 0, section));
        }
        return rows;
    }
    for (int r = 0; r < model->rowCount(root); ++r)
        rows.append(model->index(r, 0, root));
    return rows;
}

void DragListSelection::handleDrag(GestureRecognizer *recognizer)
{
    if (!m_area)
        return;
    using State = GestureRecognizer::State;
    QWidget *viewport = m_area->viewport();
    switch (recognizer->state()) {
    case State::Began: {
        auto *sel = qobject_cast<SelectionPanGesture *>(recognizer);
        // A SelectionPanGesture gives the point where its pan started; with another recogniser the
        // drag counts from its present location.
        const QPointF inViewport =
            sel ? sel->panStartInView(viewport) : recognizer->locationInView(viewport);
        m_start = m_current = inViewport + offset();
        // Kept as a persistent index, so the row where the drag began stays right if rows are
        // inserted or removed meanwhile. It is invalid for a drag begun over no row, and a table's
        // selection then stays as it is.
        m_startIndex = m_list ? indexAtContentPoint(m_start) : QModelIndex();
        break;
    }
    case State::Changed: {
        // Stopped before the row test below, so automatic scrolling of a table also rests while
        // the pointer moves over no row.
        m_tick->stop();
        const QPointF p = recognizer->locationInView(viewport) + offset();
        if (tableView() && !indexAtContentPoint(p).isValid())
            return; // over no row: nothing changes
        m_current = p;
        updateTableViewScroll();
        break;
    }
    // Any other state ends the automatic scrolling; the selection made so far stays.
    default:
        m_tick->stop();
        break;
    }
}

bool DragListSelection::isTickPending() const
{
    return m_tick->isActive();
}

QPointF DragListSelection::edgeScroll(QPointF *o, bool horizontal)
{
    const QSizeF size = m_area->viewport()->size();
    // The visible area in content coordinates, like m_current. With offset 100 and height 300 it
    // spans 100 to 400: a pointer at 105 gives a move of -5, one at 396 gives +6, and one at 250
    // gives none.
    const QRectF b(*o, size);
    QPointF move;
    if (b.top() + kEdgeZone > m_current.y())
        move.setY(-(b.top() + kEdgeZone - m_current.y()));
    else if (m_current.y() > b.top() + b.height() - kEdgeZone)
        move.setY(m_current.y() - b.top() - b.height() + kEdgeZone);
    if (horizontal) {
        if (b.left() + kEdgeZone > m_current.x())
            move.setX(-(b.left() + kEdgeZone - m_current.x()));
        else if (m_current.x() > b.left() + b.width() - kEdgeZone)
            move.setX(m_current.x() - b.left() - b.width() + kEdgeZone);
    }
    return move;
}

void DragListSelection::updateTableViewScroll()
{
    // This runs from the timer and from handleDrag alike; stopping first leaves at most one tick
    // pending.
    m_tick->stop();
    if (!m_area)
        return;
    const QPointF p = m_current;
    QPointF o = offset();
    // Only grids scroll sideways; a table's horizontal offset is left alone.
    const QPointF move = edgeScroll(&o, collectionView() != nullptr || m_items);
    const bool due = !move.isNull();

    if (tableView()) {
        // A table is selected before the scroll, while p and the list's offset still belong
        // together; rows brought in by the scroll follow on the next tick.
        QModelIndex under = indexAtContentPoint(p);
        const QList<QModelIndex> rows = allRows();
        if (!under.isValid() && !rows.isEmpty()) {
            // Carried past the rows by scrolling: the nearest end row stands in.
            under = p.y() < m_start.y() ? rows.first() : rows.last();
        }
        if (m_startIndex.isValid() && under.isValid())
            selectTableRange(m_startIndex, under);
    }

    if (due) {
        // User scrolling never leaves the content: the scroll bars hold the offset inside it,
        // and the stored point moves only as far as the list really moved.
        setOffset(o + move);
        // Near the end the bars cut the move: at offset 95 with a maximum of 100, a move of 8
        // yields 5. Adding that to m_current keeps it under a resting pointer, and a move of zero
        // leaves the tick unarmed.
        const QPointF moved = offset() - o;
        m_current += moved;
        if (!moved.isNull())
            m_tick->start();
    }

    // Grids are selected after the scroll, so the rectangle already reaches the moved point. It is
    // normalized because dragMeets needs left and top to be the smaller edges, also for drags up
    // or to the left.
    if (collectionView())
        selectGridRect(QRectF(m_start, m_current).normalized());
    else if (m_items)
        selectItemsRect(QRectF(m_start, m_current).normalized());
}

void DragListSelection::selectItemsRect(const QRectF &rect)
{
    // The host is told only of items whose state differs. An item with an empty frame counts as
    // outside and is deselected.
    for (int item = 0; item < m_items->dragItemCount(); ++item) {
        const QRectF frame = m_items->dragItemFrame(item);
        const bool inside = !frame.isEmpty() && dragMeets(frame, rect);
        if (inside != m_items->isDragItemSelected(item))
            m_items->setDragItemSelected(item, inside);
    }
}

// The range replaces the selection: rows outside it are deselected, even those chosen before the
// drag, so dragging back shrinks it again.
void DragListSelection::selectTableRange(const QModelIndex &a, const QModelIndex &b)
{
    auto keyOf = [this](const QModelIndex &i) {
        const bool tree = qobject_cast<QTreeView *>(m_list.data()) != nullptr;
        return PathKey{tree ? i.parent().row() : 0, i.row()};
    };
    PathKey lo = keyOf(a), hi = keyOf(b);
    // A drag upwards swaps the ends. From section 1, row 2 to section 0, row 4, the range runs
    // from (0,4) to (1,2): (0,9) is inside, (1,3) is not.
    if (hi < lo)
        std::swap(lo, hi);
    QItemSelectionModel *sm = m_list->selectionModel();
    for (const QModelIndex &row : allRows()) {
        const PathKey k = keyOf(row);
        const bool inside = lo <= k && k <= hi;
        const bool was = sm->isSelected(row);
        if (inside && !was) {
            // The selection model changes before the signal goes out, so a receiver already finds
            // the row in its new state.
            sm->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            emit didSelectRow(row);
        } else if (!inside && was) {
            sm->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            emit didDeselectRow(row);
        }
    }
}

void DragListSelection::selectGridRect(const QRectF &rect)
{
    QItemSelectionModel *sm = m_list->selectionModel();
    const QPointF o = offset();
    for (const QModelIndex &item : allRows()) {
        // visualRect is in viewport coordinates; the offset, read after any scroll of this tick,
        // brings the frame into the coordinates of the drag.
        const QRectF frame = QRectF(m_list->visualRect(item)).translated(o);
        const bool inside = !frame.isEmpty() && dragMeets(frame, rect);
        const bool was = sm->isSelected(item);
        if (inside && !was) {
            sm->select(item, QItemSelectionModel::Select);
            emit didSelectItem(item);
        } else if (!inside && was) {
            sm->select(item, QItemSelectionModel::Deselect);
            emit didDeselectItem(item);
        }
    }
}
