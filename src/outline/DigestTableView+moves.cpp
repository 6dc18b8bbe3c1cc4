// SPDX-License-Identifier: AGPL-3.0-or-later
// Pointer input of the outline: which gesture may begin where (one table of rules), clicks,
// double clicks and right clicks, horizontal swipes that indent or outdent a row, and moving a
// row by press-and-drag with a floating snapshot, a placeholder row and automatic scrolling
// near the edges.
#include "DigestTableView.h"

#include "DigestTableViewCell.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/QlCoachTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/GestureRouter.h>

#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace {

void postMoves(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace

// ----- Arbitration -----

bool DigestTableView::gestureMayBegin(OutlineGesture g, const GestureContext &c)
{
    // The answer depends on the gesture and the context alone, so the rules can be followed
    // without the widget's state. gestureContext gathers that state.
    switch (g) {
    case OutlineGesture::Tap:
        if (c.onHeaderButton || c.inFooter || c.onRowControl)
            return false;
        return !c.multiSelection;
    case OutlineGesture::DoubleTap:
        return !c.onHeaderButton;
    case OutlineGesture::MaskPan:
        // The last 10 pixels at the right edge are kept out, as for row moves: in a list 300 wide,
        // 290 may start a pan and 291 may not.
        return c.maskMode && c.x <= c.width - 10;
    case OutlineGesture::DragOut:
        if (c.multiSelection || !c.notesEditable || !c.boardShown || c.studyMode != 2)
            return false;
        // A list without a notebook may drag rows out at this point. One with a notebook may do so
        // only while a draft map is open and the list itself cannot be edited.
        return !c.hasNotebook || (c.draftMapOpen && c.disableEdit);
    case OutlineGesture::Swipe:
        if (c.multiSelection || !c.swipeMode || c.sortType != 0)
            return false;
        // The movement must be mostly sideways: (10, 5) passes and (10, 6) does not. The test for
        // zero is needed because (0, 0) would pass the comparison.
        if (std::abs(c.velocity.y()) > 0.5 * std::abs(c.velocity.x()) || c.velocity.x() == 0)
            return false;
        if (!c.onRow)
            return false;
        return c.notesEditable && !c.disableEdit && !c.focusBookMode && !c.showHidden && !c.maskMode &&
               !c.deckMode;
    case OutlineGesture::Reorder:
    case OutlineGesture::ReorderByMouse:
        if (c.multiSelection || c.sortType != 0)
            return false;
        // Only the mouse form has to prove its direction, and it must be at least as vertical as
        // it is horizontal. Together with the swipe rule this leaves a gap: (10, 5) can swipe,
        // (10, 10) can move a row, and (10, 7) starts neither.
        if (g == OutlineGesture::ReorderByMouse &&
            (std::abs(c.velocity.x()) > std::abs(c.velocity.y()) || c.velocity.y() == 0))
            return false;
        if (c.x > c.width - 10)
            return false;
        return c.notesEditable && !c.disableEdit && !c.focusBookMode && !c.showHidden && !c.maskMode &&
               !c.deckMode;
    case OutlineGesture::Pinch:
        return true;
    }
    return true;
}

DigestTableView::GestureContext DigestTableView::gestureContext(QPointF viewportPoint, QPointF velocity) const
{
    // A snapshot of modes, rights and what lies under the point, taken anew for each question, so
    // a mode change counts from the next gesture on.
    GestureContext c;
    c.x = viewportPoint.x();
    c.width = width();
    c.velocity = velocity;
    c.multiSelection = isEditing();
    c.maskMode = maskMode;
    c.disableEdit = disableEdit;
    c.focusBookMode = focusBookMode();
    c.deckMode = deckMode();
    c.showHidden = showHidden;
    c.sortType = sortType;
    c.swipeMode = swipeMode;
    // Asked without a note, as the question here concerns the list; moveAllowed asks again with
    // the row's own note.
    c.notesEditable = m_host->isNoteEditable(nullptr);
    c.studyMode = m_host->studyMode();
    c.hasNotebook = !currTopic.isEmpty();
    c.draftMapOpen = m_host->hasDraftMindMap();
    c.boardShown = true;
    const TableIndex at = indexAt(viewportPoint.toPoint());
    c.onRow = rowFromIndexPath(at) != nullptr;
    if (QWidget *footer = tableFooterView(); footer && footer->isVisible())
        c.inFooter = footer->geometry().contains(viewportPoint.toPoint());
    // Buttons in rows and headers keep their clicks.
    if (QWidget *w = viewport()->childAt(viewportPoint.toPoint())) {
        // childAt gives the deepest widget, which may be a label inside a button, so the walk goes
        // up until it meets a control or the viewport. The first control found decides.
        for (QWidget *x = w; x && x != viewport(); x = x->parentWidget()) {
            if (x->inherits("QAbstractButton") || x->inherits("Button") || x->inherits("QAbstractSlider")) {
                // A control placed directly on the viewport does not count as part of a row; one
                // with another parent does.
                const bool inRow = qobject_cast<DigestTableViewCell *>(x->parentWidget()) != nullptr ||
                                   x->parentWidget() != viewport();
                if (inRow)
                    c.onRowControl = true;
                break;
            }
        }
    }
    return c;
}

// ----- Swipes -----

double DigestTableView::swipeContentOffset(QPointF translation)
{
    // Scales the horizontal travel by how level the movement is, keeping its sign. (30, 0) gives
    // 30, while (30, 40) has length 50 and gives 30 * 30 / 50 = 18. No movement gives 0 and avoids
    // a division by zero.
    const double d = std::hypot(translation.x(), translation.y());
    return d > 0 ? std::abs(translation.x()) * translation.x() / d : 0;
}

int DigestTableView::swipeStep(double contentOffset)
{
    // Offsets from -20 to 20 change nothing. The slanted (30, 40) above, worth 18, therefore does
    // no step although it went 30 to the side. In endSwipe a positive step calls increaseLevel and
    // a negative one decreaseLevel.
    if (contentOffset > 20)
        return 1;
    if (contentOffset < -20)
        return -1;
    return 0;
}

void DigestTableView::beginSwipe(TableIndex at)
{
    // A restore left over from the previous gesture would otherwise take the bottom margin away in
    // the middle of this swipe.
    DelayedCall::cancel(this, QStringLiteral("delayRestoreInset"));
    m_addingIndexPath = at;
    m_swipeOffset = 0;
    setContentInsets(QMargins(0, 0, 0, 1000));
    // Holds an id only when this gesture itself folded an open branch, which is how finishDragNote
    // knows whether there is anything to open again. A branch that was already folded stays out of
    // it.
    m_dragNote.clear();
    OutlineRow *row = rowFromIndexPath(at);
    if (row && row->note && !row->note->mindlinks().isEmpty() && !row->note->_mindclose()) {
        m_dragNote = row->noteid;
        expandOrCollapseNote(row->note);
    }
}

void DigestTableView::moveSwipe(QPointF translation)
{
    // A negative section means that no swipe is under way.
    if (m_addingIndexPath.section < 0)
        return;
    m_swipeOffset = swipeContentOffset(translation);
    if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(m_addingIndexPath))) {
        cell->setSwipeOffset(m_swipeOffset);
        // Shown only past two thirds of the cell's width: beyond 200 for a cell 300 wide, in
        // either direction.
        cell->setDeleteViewShown(std::abs(m_swipeOffset) > cell->width() * 2.0 / 3.0);
    }
}

void DigestTableView::endSwipe()
{
    // The state is moved into locals and reset first, so a moveSwipe arriving while the rows
    // change below returns at once.
    const TableIndex at = m_addingIndexPath;
    m_addingIndexPath = {-1, -1};
    const double offset = m_swipeOffset;
    m_swipeOffset = 0;
    OutlineRow *row = rowFromIndexPath(at);
    const std::shared_ptr<QlModelTool> tool = modelTool();
    bool created = false;
    // While a search filters the list the swipe only shows a message; the clean-up further down
    // still runs.
    if (!focusSearchText.isEmpty() || !m_innerFocusSearchText.isEmpty()) {
        showHUD(tr("ReadOnlyOnSearch"));
    } else if (const int step = swipeStep(offset); step != 0 && row && row->note && tool) {
        const QString noteid = row->noteid;
        OutlineRow *dragRow = m_dragNote.isEmpty() ? nullptr : m_noteMap.value(m_dragNote);
        // Unfolded outside the step and folded inside it: undo brings the branch back open.
        if (dragRow && dragRow->note)
            dragRow->note->_setMindClose(false);
        tool->beginUndoGroup(QStringLiteral("outlineLevel"),
                             {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), currTopic}});
        if (dragRow && dragRow->note)
            dragRow->note->_setMindClose(true);
        if (step > 0)
            created = increaseLevel(noteid);
        else
            decreaseLevel(noteid);
        countOutlineSwipe();
        if (created) {
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("OutlineSwipeGroup"), {});
        }
        // Called inside the group so that opening the branch belongs to the same undo step. The
        // call after the block serves the paths that never opened a group, and does nothing if
        // this one has already cleared the id.
        finishDragNote();
        tool->endUndoGroup();
    }
    finishDragNote();
    // All visible cells are reset and not just the swiped one, because the step may have put the
    // row at another index.
    for (QWidget *w : visibleRowWidgets()) {
        if (auto *cell = qobject_cast<DigestTableViewCell *>(w)) {
            cell->setSwipeOffset(0);
            cell->setDeleteViewShown(false);
        }
    }
    // When increaseLevel reported true, no restore is scheduled and the bottom margin stays until
    // a later gesture takes it away.
    if (!created)
        DelayedCall::perform(this, QStringLiteral("delayRestoreInset"), 400,
                             [this] { setContentInsets(QMargins()); });
}

void DigestTableView::cancelSwipe()
{
    // A cancelled swipe changes no level and opens no undo group; it only opens the branch again
    // and slides the cells back.
    finishDragNote();
    m_addingIndexPath = {-1, -1};
    m_swipeOffset = 0;
    for (QWidget *w : visibleRowWidgets()) {
        if (auto *cell = qobject_cast<DigestTableViewCell *>(w))
            cell->setSwipeOffset(0);
    }
    DelayedCall::perform(this, QStringLiteral("delayRestoreInset"), 400, [this] { setContentInsets(QMargins()); });
}

void DigestTableView::finishDragNote()
{
    if (m_dragNote.isEmpty())
        return;
    // The row is looked up by note id, since a reload in between may have replaced the row object.
    OutlineRow *row = m_noteMap.value(m_dragNote);
    // Cleared before the branch is opened, which makes a second call harmless.
    m_dragNote.clear();
    // The same call folds and unfolds, so it must run only while the branch is still folded;
    // otherwise it would close an open one.
    if (row && row->note && row->note->_mindclose() && !row->note->mindlinks().isEmpty())
        expandOrCollapseNote(row->note);
}

// ----- Moving rows -----

int DigestTableView::flatIndex(TableIndex index) const
{
    if (index.section < 0 || index.section >= m_sectionLst.size())
        return -1;
    // A section starting at offset 12 puts its row 3 at 15 in m_infoLst. Only the section is
    // checked here; the caller compares the result with the list.
    return m_sectionLst.at(index.section).offset + index.row;
}

void DigestTableView::needsCreatePlaceholderForRowAtIndexPath(TableIndex index)
{
    m_grabbedObject = rowFromIndexPath(index);
}

void DigestTableView::needsReplacePlaceholderForRowAtIndexPath(TableIndex)
{
    m_grabbedObject = nullptr;
}

// Moves the row in both lists: m_infoLst, which the table shows, and m_infoLstBack, which also
// holds folded rows. Only rows, levels, parents and dirty flags change here; the notes wait for
// updateDirty in endReorderMove.
void DigestTableView::needsMoveRowAtIndexPathToIndexPath(TableIndex from, TableIndex to)
{
    const int f = flatIndex(from);
    int t = flatIndex(to);
    if (f < 0 || f >= m_infoLst.size() || t < 0)
        return;
    OutlineRow *g = m_infoLst.at(f);
    OutlineRow *oldParent = g->parentNote;
    const int m = g->level;
    // The parent that loses the row is marked as well as the one that gains it, since the children
    // of both change.
    if (oldParent)
        oldParent->dirty = true;
    // Taken out before the neighbours are read, so t is the final position: moving 2 to 5 makes
    // the row the new number 5. A target past the shortened list is clamped to its end.
    m_infoLst.removeAt(f);
    t = std::min(t, int(m_infoLst.size()));
    // The new level is the deeper of the two neighbours. Between levels 1 and 2 the row becomes 2,
    // and between 2 and 0 also 2, joining the branch above. In an otherwise empty list it is 0.
    int v = 0;
    if (t > 0)
        v = std::max(v, m_infoLst.at(t - 1)->level);
    if (t < m_infoLst.size())
        v = std::max(v, m_infoLst.at(t)->level);
    g->parentNote = nullptr;
    if (v > 0 && t > 0) {
        // The parent is the nearest row above that is one level higher up. With levels 0, 1, 1
        // above and v = 1, the search passes both 1s and stops at the 0. A row at level 0 gets no
        // parent.
        for (int k = t - 1; k >= 0; --k) {
            if (m_infoLst.at(k)->level == v - 1) {
                g->parentNote = m_infoLst.at(k);
                m_infoLst.at(k)->dirty = true;
                break;
            }
        }
    }
    // The sub-tree moves along in the full list, keeping its depth below the row.
    const int b = indexInBackArray(g);
    if (b >= 0) {
        // The sub-tree is the run of following rows deeper than the old level m; the first row at
        // m or above it ends the run.
        int e = b + 1;
        while (e < m_infoLstBack.size() && m_infoLstBack.at(e)->level > m)
            ++e;
        QList<OutlineRow *> block = m_infoLstBack.mid(b, e - b);
        m_infoLstBack.remove(b, e - b);
        // Starts at 1 because the row itself gets its level further down. A row going from level 1
        // to 2 shifts its children by +1, so a child at 2 becomes 3.
        for (int k = 1; k < block.size(); ++k)
            block[k]->level += v - m;
        int at = int(m_infoLstBack.size());
        // The block goes in front of the row that will follow it on screen, or to the end when
        // there is none. This relies on the moved row not being back in m_infoLst yet, and on the
        // search running after the block was removed, so that the index fits.
        if (t < m_infoLst.size()) {
            const int x = indexInBackArray(m_infoLst.at(t));
            if (x >= 0)
                at = x;
        }
        for (int k = 0; k < block.size(); ++k)
            m_infoLstBack.insert(at + k, block.at(k));
    }
    g->level = v;
    // Entering, leaving or changing place within the top level affects the notebook's own order,
    // not just that of a parent.
    if (f != t && (m == 0 || v == 0))
        topicLinksDirty = true;
    m_infoLst.insert(t, g);
}

qreal DigestTableView::autoScrollRate(qreal j, qreal visibleHeight)
{
    // The scrolling zones are the top and bottom sixth. At a height of 600 each is 100: 550 gives
    // 50 / 100 * 15 = 7.5, 50 gives -7.5, and the middle gives 0. Above the top the rate stops at
    // -15, while below the bottom it keeps growing, so 700 gives 30.
    const qreal band = visibleHeight / 6;
    if (band <= 0)
        return 0;
    if (j > visibleHeight - band)
        return (j - (visibleHeight - band)) / band * 15;
    if (j <= band)
        return (band - std::max<qreal>(0, j)) / band * -15;
    return 0;
}

qreal DigestTableView::autoScrolledOffset(qreal offset, qreal rate, qreal contentHeight, qreal bottomInset,
                                          qreal frameHeight)
{
    qreal y = offset + rate;
    if (y < 0)
        return 0;
    // Content that fits the frame has nowhere to scroll, so the offset stays as it is.
    if (contentHeight + bottomInset <= frameHeight)
        return offset;
    // Stops at the end of the content: with 1000 of content, no inset and a frame of 600 the limit
    // is 400, so 395 + 7.5 becomes 400.
    return std::min(y, contentHeight + bottomInset - frameHeight);
}

void DigestTableView::updateAddingIndexPathForLocation(qreal viewportY)
{
    if (m_addingIndexPath.section < 0)
        return;
    // The centre of the carried row in content coordinates: a pointer at 200, a list scrolled by
    // 300 and a grip 5 below the centre give 495.
    const qreal y = viewportY + contentOffset() - m_dragOrderOffset;
    QRectF probe = rectForRow(m_addingIndexPath);
    probe.moveCenter(QPointF(probe.center().x(), y));
    for (const TableIndex &i : indexesForVisibleRows()) {
        if (i == m_addingIndexPath)
            continue;
        const QRectF r = rectForRow(i);
        const QRectF overlap = r.intersected(probe);
        // The carried row must cover the other row's middle and overlap it by at least 10;
        // touching its edge does not move anything yet.
        if (overlap.height() >= 10 && probe.top() <= r.center().y() && probe.bottom() >= r.center().y()) {
            // The lists change before the table is told, so that the rows it asks for already
            // follow the new order.
            needsMoveRowAtIndexPathToIndexPath(m_addingIndexPath, i);
            deleteRows({m_addingIndexPath});
            insertRows({i});
            m_addingIndexPath = i;
            // One move per call: the rectangles of the loop are out of date now, and the next
            // pointer move or timer tick goes on from the new place.
            return;
        }
    }
}

// Adds what gestureMayBegin does not look at: the row's own note, a running search and summary
// notes. It is asked again on every pointer move.
bool DigestTableView::moveAllowed(const OutlineRow *row) const
{
    return row && row->note && m_host->isNoteEditable(row->note) && !disableEdit && !maskMode &&
           !focusBookMode() && !deckMode() && focusSearchText.isEmpty() && m_innerFocusSearchText.isEmpty() &&
           sortType == 0 && !row->note->summary();
}

void DigestTableView::beginReorder(QPointF viewportPoint)
{
    // Moving a row carries its sub-tree in the full list, so that list has to be loaded first. The
    // row is looked up only afterwards.
    if (m_infoLstBack.isEmpty())
        loadBookNotes(nullptr);
    TableIndex at = indexAt(viewportPoint.toPoint());
    OutlineRow *row = rowFromIndexPath(at);
    if (!row)
        return;
    // The row's menu and the document tips would point at where the row was.
    pinchWillBegin();
    DelayedCall::cancel(this, QStringLiteral("delayRestoreInset"));
    setContentInsets(QMargins());
    const QRect frame = frameForRow(at);
    // How far below the row's centre it was gripped: a row at 100 with height 40, pressed at 130,
    // gives 10. Subtracting this later keeps the row from jumping under the pointer.
    m_dragOrderOffset = viewportPoint.y() - frame.top() - frame.height() / 2.0;
    m_dragNote.clear();
    if (row->note && !row->note->mindlinks().isEmpty() && !row->note->_mindclose()) {
        m_dragNote = row->noteid;
        expandOrCollapseNote(row->note);
        // Folding reloads the list and may shift the row, so the index is looked up again.
        at = indexPathOfRow(row);
    }
    // The floating picture of the row, drawn without its background.
    QWidget *root = window();
    if (!m_dragImage) {
        QImage snapshot;
        if (QWidget *cell = widgetForRow(at)) {
            // The image is sized in device pixels and then told its ratio, so that render draws at
            // the logical size and stays sharp on dense screens.
            snapshot = QImage(cell->size() * cell->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            snapshot.setDevicePixelRatio(cell->devicePixelRatioF());
            snapshot.fill(Qt::transparent);
            cell->render(&snapshot, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        auto *image = new QLabel(root);
        image->setObjectName(QStringLiteral("outlineDragImage"));
        // The picture lies over the list and must not catch the mouse events meant for it.
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        image->setPixmap(QPixmap::fromImage(snapshot));
        auto *shadow = new QGraphicsDropShadowEffect(image);
        shadow->setOffset(0, 0);
        shadow->setBlurRadius(10);
        shadow->setColor(QColor(128, 128, 128, 128));
        image->setGraphicsEffect(shadow);
        // Five per cent larger than the row; the label stretches its pixmap to fit.
        image->resize(frame.size() * 1.05);
        image->setScaledContents(true);
        m_dragImage = image;
    }
    m_dragImage->show();
    m_dragImage->raise();
    placeDragImage(viewportPoint.y());
    if (m_titleEditingView)
        m_titleEditingView->endEditing();
    needsCreatePlaceholderForRowAtIndexPath(at);
    m_addingIndexPath = at;
    reloadRows({at});
    // Set after the reload, so that the mark lands on the cell now standing at that index.
    if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(at)))
        cell->setPlaceholder(true);
    // The timer starts only for a row that may move. Otherwise the picture stays in place, a
    // message explains why, and endReorderMove still cleans up when the gesture ends.
    if (moveAllowed(row)) {
        m_movingTimer.start();
    } else {
        const bool searching = !focusSearchText.isEmpty() || !m_innerFocusSearchText.isEmpty();
        showHUD(searching ? tr("ReadOnlyOnSearch") : tr("NoteMoveWarning"));
    }
}

void DigestTableView::placeDragImage(qreal viewportY)
{
    if (!m_dragImage)
        return;
    // The picture is a child of the window, so the point is converted from the viewport. It is
    // centred across the list and follows the pointer only vertically.
    const QPoint centre = viewport()->mapTo(window(), QPoint(viewport()->width() / 2, int(viewportY - m_dragOrderOffset)));
    m_dragImage->move(centre - QPoint(m_dragImage->width() / 2, m_dragImage->height() / 2));
}

void DigestTableView::moveReorder(QPointF viewportPoint)
{
    if (m_addingIndexPath.section < 0)
        return;
    m_reorderPointerY = viewportPoint.y();
    if (!moveAllowed(rowFromIndexPath(m_addingIndexPath)))
        return;
    placeDragImage(viewportPoint.y());
    const qreal j = viewportPoint.y() - m_dragOrderOffset;
    updateAddingIndexPathForLocation(viewportPoint.y());
    // Derived from the carried row's centre and not from the pointer, to agree with the position
    // used for finding its target.
    m_scrollingRate = autoScrollRate(j, viewport()->height());
}

void DigestTableView::scrollTableTick()
{
    // Pointer events stop when the mouse rests in a scrolling zone, so each tick repeats their
    // work with the last known position: scroll, replace the picture, and find the row now beneath
    // it.
    const qreal y = autoScrolledOffset(contentOffset(), m_scrollingRate, contentHeight(), contentInsets().bottom(),
                                       viewport()->height());
    setContentOffset(y);
    if (m_reorderPointerY >= 0)
        placeDragImage(m_reorderPointerY);
    updateAddingIndexPathForLocation(m_reorderPointerY);
}

// Reached by a finished and by a cancelled gesture alike, so rows moved up to that moment keep
// their new places.
void DigestTableView::endReorderMove()
{
    if (m_addingIndexPath.section < 0)
        return;
    // Stopped first, so that no tick moves the row again during the clean-up.
    m_movingTimer.stop();
    m_scrollingRate = 0;
    DelayedCall::perform(this, QStringLiteral("delayRestoreInset"), 400, [this] { setContentInsets(QMargins()); });
    if (m_dragImage) {
        m_dragImage->deleteLater();
        m_dragImage = nullptr;
    }
    const TableIndex at = m_addingIndexPath;
    needsReplacePlaceholderForRowAtIndexPath(at);
    if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(at)))
        cell->setPlaceholder(false);
    reloadData();
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const int count = coach->taskOutlineDragCount() + 1;
    coach->setTaskOutlineDragCount(count);
    // Only every sixteenth move is reported, at counts of 16, 32 and so on.
    if (count % 16 == 0) {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(QStringLiteral("OutlineDrag"), {{QStringLiteral("count"), count}});
    }
    if (const std::shared_ptr<QlModelTool> tool = modelTool()) {
        // The branch was folded to be carried: unfolded outside the step and folded inside it,
        // undo brings it back open, as the user left it, and not folded.
        OutlineRow *dragRow = m_dragNote.isEmpty() ? nullptr : m_noteMap.value(m_dragNote);
        if (dragRow && dragRow->note)
            dragRow->note->_setMindClose(false);
        tool->beginUndoGroup(QStringLiteral("moveNoteInOutline"), {{QStringLiteral("topicid"), currTopic}});
        if (dragRow && dragRow->note)
            dragRow->note->_setMindClose(true);
        // The rows flagged while dragging are worked off here in one go, so a drag across many
        // rows is still a single undo step.
        updateDirty();
        finishDragNote();
        tool->endUndoGroup();
    }
    m_addingIndexPath = {-1, -1};
    // Without a model tool finishDragNote was not called above, and the id must not carry over
    // into the next gesture.
    m_dragNote.clear();
    // A negative value stands for no pointer, which scrollTableTick tests before placing the
    // picture.
    m_reorderPointerY = -1;
}

// ----- Dragging a row out -----

void DigestTableView::dragRowOut(QPointF viewportPoint)
{
    const TableIndex at = indexAt(viewportPoint.toPoint());
    auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(at));
    if (!cell || !cell->note() || !window())
        return;
    // The window's drag source carries it as a reference to the note.
    const QImage snapshot = cell->grab().toImage();
    // In window coordinates, like the dragging position below, so that the receiver can relate the
    // two.
    const QRectF rect(QPointF(cell->mapTo(window(), QPoint(0, 0))), QSizeF(cell->size()));
    postMoves(QStringLiteral("StartDraggingMindMapNote"), this,
              {{QStringLiteral("draggingPosition"), QPointF(viewport()->mapTo(window(), viewportPoint.toPoint()))},
               {QStringLiteral("images"), QVariantList{snapshot}},
               {QStringLiteral("rects"), QVariantList{rect}},
               {QStringLiteral("notes"), QVariantList{cell->note()->noteid()}},
               {QStringLiteral("refmode"), true}});
}

// ----- Clicks -----

void DigestTableView::handleTap(QPointF viewportPoint)
{
    const TableIndex at = indexAt(viewportPoint.toPoint());
    auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(at));
    const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    // Shift-click starts multi-selection in the pane as a whole, so its edit bar and map follow;
    // a list with no pane above it switches alone.
    if (!isEditing() && shift && !m_host->beginPaneMultiSelection())
        setEditing(true);
    // Read again and not remembered from above: a Shift-click may just have started the selection,
    // and then this same click must already choose its row.
    if (isEditing()) {
        setSelIndexPathReloadShift(at, true, shift);
        syncMultiSelection();
        // Every change of the chosen rows is told, as a row's selection is, so the commands
        // over the list (a deck's Copy to Card Deck, the edit bar) follow a plain click too.
        if (!showHidden)
            postMoves(QStringLiteral("MindMapSelChanged"), this, {{QStringLiteral("syncIndex"), 0}});
        return;
    }
    setSelIndexPathReloadShift(at, false, false);
    // Held for a moment after the click and released by the delayed call; a double click releases
    // it early and cancels that call.
    lockFocusDigest = true;
    DelayedCall::perform(this, QStringLiteral("delayUnlockFocusDigest"), 1000, [this] { lockFocusDigest = false; });
    if (cell)
        cell->tapCellMenuRightClick(cell->mapFrom(viewport(), viewportPoint.toPoint()), !showHidden, false);
    if (!currTopic.isEmpty())
        postMoves(QStringLiteral("ResetFirstResponderNS"), this);
    if (rowFromIndexPath(at))
        selectRow(at);
    if (!showHidden)
        postMoves(QStringLiteral("MindMapSelChanged"), this,
                  {{QStringLiteral("syncIndex"), 0}, {QStringLiteral("quitFocusIfNeeded"), disableEdit}});
}

void DigestTableView::handleDoubleTap(QPointF viewportPoint)
{
    const TableIndex at = indexAt(viewportPoint.toPoint());
    if (isEditing() && m_host->isDocumentSearchList(this))
        return;
    setSelIndexPathReloadShift(at, false, false);
    if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(at)))
        cell->doubleClick(cell->mapFrom(viewport(), viewportPoint.toPoint()));
    lockFocusDigest = false;
    DelayedCall::cancel(this, QStringLiteral("delayUnlockFocusDigest"));
}

void DigestTableView::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint p = viewport()->mapFrom(this, event->pos());
    // The menu key opens the chosen row's menu: its press comes at the middle of the list,
    // most often below the last row, where it opened nothing.
    if (event->reason() == QContextMenuEvent::Keyboard && selIndexPath().row >= 0) {
        const QRect row = frameForRow(selIndexPath());
        // At most 120 from the left edge: a row 400 wide gets 120, one 200 wide gets its middle,
        // 100.
        p = QPoint(row.left() + qMin(row.width() / 2, 120), row.center().y());
    }
    const TableIndex at = indexAt(p);
    if (!rowFromIndexPath(at))
        return;
    setSelIndexPathReloadShift(at, false, false);
    if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(at)))
        cell->tapCellMenuRightClick(cell->mapFrom(viewport(), p), !showHidden, true);
    selectRow(at);
    if (!showHidden)
        postMoves(QStringLiteral("MindMapSelChanged"), this, {{QStringLiteral("syncIndex"), 0}});
    event->accept();
}

void DigestTableView::installGestures()
{
    GestureRouter *router = GestureRouter::routerForView(viewport());
    auto *tap = new TapGestureRecognizer;
    tap->setObjectName(QStringLiteral("tapG"));
    auto *dtap = new TapGestureRecognizer;
    dtap->setObjectName(QStringLiteral("dtapG"));
    dtap->setNumberOfTapsRequired(2);
    // A single click is handled only once a second one is ruled out, so a double click does not
    // run handleTap first.
    tap->requireGestureRecognizerToFail(dtap);
    auto *swipe = new PanGestureRecognizer;
    swipe->setObjectName(QStringLiteral("panG"));
    auto *reorder = new PanGestureRecognizer;
    reorder->setObjectName(QStringLiteral("longGM"));
    // Makes the permission check for one gesture. A pan is judged by where it was pressed, since
    // the pointer has already moved when it is recognised. Its translation stands in for the
    // velocity, which suffices because the rules compare only the two directions and test for
    // zero.
    auto begins = [this](OutlineGesture g) {
        return [this, g](GestureRecognizer *r) {
            QPointF velocity;
            QPointF at = r->locationInView(viewport());
            if (auto *pan = qobject_cast<PanGestureRecognizer *>(r)) {
                velocity = pan->translation();
                at = pan->startPoint();
            }
            return gestureMayBegin(g, gestureContext(at, velocity));
        };
    };
    tap->setShouldBegin(begins(OutlineGesture::Tap));
    dtap->setShouldBegin(begins(OutlineGesture::DoubleTap));
    swipe->setShouldBegin(begins(OutlineGesture::Swipe));
    reorder->setShouldBegin(begins(OutlineGesture::ReorderByMouse));
    connect(tap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleTap(g->locationInView(viewport()));
    });
    connect(dtap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleDoubleTap(g->locationInView(viewport()));
    });
    connect(swipe, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        auto *pan = static_cast<PanGestureRecognizer *>(g);
        switch (g->state()) {
        case GestureRecognizer::State::Began:
            beginSwipe(indexAt(pan->startPoint().toPoint()));
            // Applies the distance covered before the pan was recognised, so the row does not lag
            // behind.
            moveSwipe(pan->translation());
            break;
        case GestureRecognizer::State::Changed:
            moveSwipe(pan->translation());
            break;
        case GestureRecognizer::State::Ended:
            endSwipe();
            break;
        default:
            cancelSwipe();
        }
    });
    connect(reorder, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        auto *pan = static_cast<PanGestureRecognizer *>(g);
        switch (g->state()) {
        case GestureRecognizer::State::Began:
            beginReorder(pan->startPoint());
            // The row is picked up where the button went down and then brought to where the
            // pointer is now.
            moveReorder(g->locationInView(viewport()));
            break;
        case GestureRecognizer::State::Changed:
            moveReorder(g->locationInView(viewport()));
            break;
        default:
            endReorderMove();
        }
    });
    auto *dragOut = new PanGestureRecognizer;
    dragOut->setObjectName(QStringLiteral("panGDrag"));
    dragOut->setShouldBegin(begins(OutlineGesture::DragOut));
    connect(dragOut, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        // Only the start matters here; the notification hands the drag on, and later states are
        // ignored.
        if (g->state() == GestureRecognizer::State::Began)
            dragRowOut(static_cast<PanGestureRecognizer *>(g)->startPoint());
    });
    router->addGestureRecognizer(dragOut);
    auto *maskPanG = new PanGestureRecognizer;
    maskPanG->setObjectName(QStringLiteral("maskPanG"));
    maskPanG->setShouldBegin(begins(OutlineGesture::MaskPan));
    connect(maskPanG, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        auto *pan = static_cast<PanGestureRecognizer *>(g);
        // The mask is taken at the pressed point, as the pointer may have left a small one before
        // the pan was recognised; later states use the current position.
        maskPan(g->state(), g->state() == GestureRecognizer::State::Began ? pan->startPoint()
                                                                           : g->locationInView(viewport()));
    });
    router->addGestureRecognizer(maskPanG);
    router->addGestureRecognizer(dtap);
    router->addGestureRecognizer(tap);
    router->addGestureRecognizer(swipe);
    router->addGestureRecognizer(reorder);
    // The run loop's "every pass" timer, at the screen's pace.
    m_movingTimer.setInterval(16);
    connect(&m_movingTimer, &QTimer::timeout, this, &DigestTableView::scrollTableTick);
}
