// SPDX-License-Identifier: AGPL-3.0-or-later
// The outline list's state, modes, table source, folding, pinch scale, selection and focus.
// Loading lives in DigestTableView+load.cpp.
#include "DigestTableView.h"

#include "DigestTableViewCell.h"
#include "NoteTitleEditView.h"

#include <widgets/StyledTextEditor.h>
#include "RowMetrics.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>

#include <app/CheckNotify.h>
#include <app/QlCoachTaskManager.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <platform/store/Context.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/PopupActionMenu.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScrollBar>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The list reads as every widget it holds, not only its viewport and scroll bars as a scroll
// area does: the in-place editor stands beside the viewport, over the rows, so that no row is
// drawn over it, and a screen reader must reach it there to speak what is typed.
QAccessibleInterface *listAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("DigestTableView") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Client);
    return nullptr;
}

} // namespace

DigestTableView::DigestTableView(QWidget *parent) : VirtualTableView(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(listAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    m_host = OutlineHost::unavailable();
    m_opMap.reserve(256);
    const double scale = QlAppServices::instance().getMainScreenScale();
    m_imageCache.setMaxCost(qsizetype(float(scale) * float(scale) * 20971520.0f));
    setAccessibleName(tr("Outline"));
    // The empty area below the rows is the pane's colour, which hosts give as the window colour
    // (the theme's window colour when they give none); the text-field white stood out there.
    viewport()->setBackgroundRole(QPalette::Window);
    setReusesRows(true);
    setReusesSectionHeaders(true);
    syncTitle = UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_synctitleandemphasis"));
    searchAcrossFocus =
        UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("nsmwurk_hxzvqbwgcckerupwl"));
    setSource(this);
    observeVideo();
    confirmLeaveFocus = [this] {
        return QMessageBox::question(this, QString(), tr("The note is outside the focused branch. Leave the focus?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("FocusNoteInDigestView"), nullptr, [this](const Notification &n) {
            if (!CheckNotify::checkNotifyObject(this, &n) || !window() || !parentWidget())
                return;
            // Requests are for notebook outlines, except those a notebook's mini map makes
            // for the lists without a notebook only.
            const bool forum = n.object && n.object->inherits("ForumMindMapController") &&
                               n.userInfo.value(QStringLiteral("onlyForum")).toBool();
            if (forum != currTopic.isEmpty())
                return;
            focusNoteInDigestView(n.userInfo);
        });
    // The rows again from the current records (no window check: every list redraws).
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("RedrawMindMap"), nullptr,
                                                     [this](const Notification &) { reloadData(); });
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("UpdateFromFocusChanged"), nullptr,
        [this](const Notification &) { updateFocusNote(); });
    // Under memory pressure the measured heights go; the next load measures the rows again.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"), nullptr,
        [this](const Notification &) { clearCache(); });
    // The inline editor's arrow keys at either end of its text move it to another item.
    for (const bool next : {false, true}) {
        NotificationCenter::defaultCenter()->addObserver(
            this, next ? QStringLiteral("EditNextNoteItem") : QStringLiteral("EditPrevNoteItem"), nullptr,
            [this, next](const Notification &n) {
                if (!m_titleEditingView || n.object != static_cast<QObject *>(m_titleEditingView->textView()) ||
                    n.userInfo.value(QStringLiteral("isHorizontal")).toBool())
                    return;
                editNeighbourItem(next);
            });
    }
    // The document pane recomputed the annotations of some notes.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("RefreshNoteAnnotation"), nullptr, [this](const Notification &n) {
            if (!CheckNotify::checkNotifyObject(this, &n))
                return;
            QSet<QString> ids;
            const QVariant v = n.userInfo.value(QStringLiteral("noteIdSet"));
            for (const QVariant &id : v.toList())
                ids.insert(id.toString());
            for (const QString &id : v.toStringList())
                ids.insert(id);
            refreshNoteAnnotation(ids);
        });
    // A smart zoom of the pointing device over the list switches snippets.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("SmartZoomFromWindow"), nullptr, [this](const Notification &n) {
            if (!CheckNotify::checkNotifyObject(this, &n) || !window())
                return;
            auto *from = qobject_cast<QWidget *>(n.userInfo.value(QStringLiteral("window")).value<QObject *>());
            const QPoint p = n.userInfo.value(QStringLiteral("location")).toPointF().toPoint();
            const QPoint inList = from ? mapFromGlobal(from->mapToGlobal(p)) : p;
            if (rect().contains(inList))
                switchSnippet();
        });
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("DoubleClickZizidozevu"), nullptr, [this](const Notification &n) {
            if (!CheckNotify::checkNotifyObject(this, &n) || !QWidget::isVisible())
                return;
            const QVariant pos = n.userInfo.value(QStringLiteral("pos"));
            auto *board = qobject_cast<QWidget *>(n.object);
            const QPoint p = pos.toPointF().toPoint();
            const QPoint inList = board ? mapFromGlobal(board->mapToGlobal(p)) : p;
            if (rect().contains(inList))
                startEditAtPoint(inList);
        });
    connect(this, &VirtualTableView::didScroll, this, [this] {
        scheduleReleaseOfOffscreenNotes();
        if (!m_imageNotes.isEmpty())
            DelayedCall::perform(this, QStringLiteral("trimImageCache"), 300, [this] { trimImageCache(); });
    });
    connect(this, &VirtualTableView::didSelectRow, this, &DigestTableView::rowSelected);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { scrollWillBegin(); });
    installGestures();
    connect(this, &VirtualTableView::didDeselectRow, this, &DigestTableView::rowDeselected);
}

DigestTableView::~DigestTableView()
{
    DelayedCall::cancelAll(this);
    // Renders not started are dropped; the queues wait for the running ones.
    for (const QList<RenderEntry> &entries : std::as_const(m_opMap)) {
        for (const RenderEntry &e : entries)
            e.op->cancel();
    }
    m_queue.reset();
    m_queueHtml.reset();
    // Rows that outlive the list (reused elsewhere, or deleted later) never call into it.
    for (QWidget *w : visibleRowWidgets()) {
        if (auto *cell = qobject_cast<DigestTableViewCell *>(w))
            cell->setTableView(nullptr);
    }
    setSource(nullptr);
    dropRows();
}

std::shared_ptr<QlModelTool> DigestTableView::modelTool() const
{
    return m_tool ? m_tool : QlModelTool::globalInstance();
}

QlTopic *DigestTableView::topicRecord() const
{
    if (currTopic.isEmpty())
        return nullptr;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    return tool ? tool->getTopicFromId(currTopic) : nullptr;
}

// ----- Modes -----

bool DigestTableView::focusBookMode() const
{
    const int mode = m_host->studyMode();
    return mode >= 0 && mode <= 1 && !currTopic.isEmpty();
}

bool DigestTableView::deckMode() const
{
    return m_host->studyMode() == 3 && !currTopic.isEmpty();
}

QStringList DigestTableView::tocNoteIds() const
{
    if (!focusBookMode())
        return {};
    QlTopic *topic = topicRecord();
    if (!topic)
        return {};
    return QlTopic::documentTocNoteIds(topic->options(), m_host->currentBookMd5());
}

// ----- Rows and sections -----

QlBookNote *DigestTableView::noteFromIndexPath(TableIndex index) const
{
    OutlineRow *row = rowFromIndexPath(index);
    return row ? row->note : nullptr;
}

OutlineRow *DigestTableView::rowFromIndexPath(TableIndex index) const
{
    if (index.section < 0 || index.section >= m_sectionLst.size() || index.row < 0)
        return nullptr;
    const int i = m_sectionLst.at(index.section).offset + index.row;
    return i < m_infoLst.size() ? m_infoLst.at(i) : nullptr;
}

int DigestTableView::findSection(int rowIndex) const
{
    for (int s = 0; s < m_sectionLst.size(); ++s) {
        const OutlineSection &section = m_sectionLst.at(s);
        if (rowIndex >= section.offset && rowIndex < section.offset + section.count)
            return s;
    }
    return -1;
}

TableIndex DigestTableView::indexPathOfRow(const OutlineRow *row) const
{
    const int i = m_infoLst.indexOf(const_cast<OutlineRow *>(row));
    const int s = i < 0 ? -1 : findSection(i);
    return s < 0 ? TableIndex{-1, -1} : TableIndex{s, i - m_sectionLst.at(s).offset};
}

int DigestTableView::numberOfSections(VirtualTableView *)
{
    return int(m_sectionLst.size());
}

int DigestTableView::numberOfRows(VirtualTableView *, int section)
{
    return section >= 0 && section < m_sectionLst.size() ? m_sectionLst.at(section).count : 0;
}

qreal DigestTableView::rowHeight(VirtualTableView *, TableIndex index)
{
    const OutlineRow *row = rowFromIndexPath(index);
    return row ? row->currHeight : 0;
}

QWidget *DigestTableView::rowWidget(VirtualTableView *, TableIndex index, QWidget *reused)
{
    // A row that left the view shows the next one, unless something under way still holds it
    // (its title editor, a mask drag, its open menu): then the table drops it for a new one.
    auto *cell = qobject_cast<DigestTableViewCell *>(reused);
    if (cell && (cell->tableView() != this || cell == m_pdfCell || cell == m_draggingCell ||
                 (m_titleEditingView && m_titleEditingView->targetCell() == cell) || !cell->canBeReused()))
        cell = nullptr;
    if (cell) {
        cell->prepareForReuse();
    } else {
        cell = new DigestTableViewCell;
        cell->initCell(this);
    }
    // A row made for a PDF page finds its place before it binds to its note.
    if (m_renderingPdf && index == m_pdfCellIndex)
        m_pdfCell = cell;
    cell->resize(viewport()->width(), cell->height());
    showInRow(cell, index);
    return cell;
}

void DigestTableView::showInRow(DigestTableViewCell *cell, TableIndex index)
{
    const OutlineRow *row = rowFromIndexPath(index);
    const int offset = index.section >= 0 && index.section < m_sectionLst.size()
                           ? m_sectionLst.at(index.section).offset
                           : 0;
    const AppDelegate *app = AppDelegate::sharedInstance();
    const QString theme = app ? app->currentTheme() : QString();
    cell->setContentColor(deckMode() ? QColor(Qt::transparent)
                                     : QlTheme::color((offset + index.row) % 2
                                                          ? QlTheme::Role::OutlineColor2
                                                          : QlTheme::Role::OutlineColor1,
                                                      theme));
    const int studyMode = m_host->studyMode();
    cell->setCardLook(studyMode == 3);
    cell->setHasChildren(row && row->hasChildren);
    // The mode first: the note's own mark is a read from its record, for every row made.
    cell->setToc(row && (row->toc || (studyMode == 2 && row->note && row->note->toc())));
    cell->setLevel(row ? row->level : 0);
    // The heights measured for the row tell the binding whether it is folded before the table
    // has placed it.
    if (row) {
        cell->setMeasuredHeights(row->maxHeight, row->minHeight);
        if (row->measures)
            cell->setMeasuredParts(row->parts, row->measures);
    }
    cell->setNote(row ? row->note : nullptr);
    if (!m_filter.searchWords.isEmpty())
        cell->searchWords(m_filter.searchWords);
    // The place of a row being moved is drawn empty; the row floats above the list.
    cell->setPlaceholder(m_grabbedObject && index.section == m_addingIndexPath.section &&
                         index.row == m_addingIndexPath.row);
    // A drop target made during a drag shows its frame.
    cell->setDropFrame(index.section == m_draggingIndexPath.section && index.row == m_draggingIndexPath.row);
}

void DigestTableView::setRowSelected(VirtualTableView *, QWidget *row, TableIndex index, bool)
{
    // The index given: a row being placed is not yet among the table's shown rows.
    if (auto *cell = qobject_cast<DigestTableViewCell *>(row))
        cell->updateHitAt(index);
}

TableIndex DigestTableView::indexPathForCell(const QWidget *cell) const
{
    if (cell && cell == m_pdfCell)
        return m_pdfCellIndex;
    // A row being bound is not placed yet, and its binding asks twice: answered without
    // working out which rows are in view.
    if (cell && !placesRowWidget(cell))
        return {-1, -1};
    for (const TableIndex &i : indexesForVisibleRows()) {
        if (widgetForRow(i) == cell)
            return i;
    }
    return {-1, -1};
}

// ----- Folding -----

bool DigestTableView::isVisible(const OutlineRow *row)
{
    for (const OutlineRow *p = row ? row->parentNote : nullptr; p; p = p->parentNote) {
        if (p->note && p->note->_mindclose())
            return false;
    }
    return true;
}

void DigestTableView::forceVisible(OutlineRow *row)
{
    for (OutlineRow *p = row ? row->parentNote : nullptr; p; p = p->parentNote) {
        if (p->note && p->note->_mindclose())
            p->note->_setMindClose(false);
    }
}

void DigestTableView::expandOrCollapseNote(QlBookNote *note)
{
    if (!note || sortType != 0)
        return;
    // A title being typed is kept before its row may fold away under the editor; ending it
    // first also lets an emptied new note go before the rows are counted. The row being
    // written stays when its own children fold (Tab moving it with them): that edit goes on.
    if (!m_titleEditingView || m_titleEditingView->noteId() != note->noteid())
        endTitleEditing();
    // The rows folded in or out may not be read yet.
    finishLoading();
    note->_setMindClose(!note->_mindclose());
    OutlineRow *row = m_noteMap.value(note->noteid());
    const int r = row ? int(m_infoLst.indexOf(row)) : -1;
    const int c0 = int(m_infoLst.size());
    if (m_sectionLst.isEmpty()) {
        loadBookNotes(nullptr);
        return;
    }
    QList<OutlineRow *> shown;
    shown.reserve(m_infoLstBack.size());
    for (OutlineRow *x : std::as_const(m_infoLstBack)) {
        if (isVisible(x))
            shown << x;
    }
    m_infoLst = shown;
    m_sectionLst.first().count = int(m_infoLst.size());
    const int d = int(m_infoLst.size()) - c0;
    if (r < 0 || m_sectionLst.size() != 1) {
        reloadData();
    } else {
        QList<TableIndex> rows;
        for (int k = 1; k <= std::abs(d); ++k)
            rows << TableIndex{0, r + k};
        if (d > 0)
            insertRows(rows);
        else if (d < 0)
            deleteRows(rows);
        reloadRows({TableIndex{0, r}});
    }
    if (m_host->windowCount() > 1)
        DelayedCall::perform(this, QStringLiteral("delayRefreshOthers"), 200,
                             [this] { delayRefreshOthers(); });
    if (m_host->mapBesideOutline()) {
        delayRefreshMap(200);
        return;
    }
    // Folded in the quick-search outline while organising: the map beside it is brought up to
    // date when that pane closes.
    if (m_host->studyMode() == 2)
        dbDirty = true;
}

QList<QlBookNote *> DigestTableView::topNotes() const
{
    QSet<const OutlineRow *> selected;
    for (const TableIndex &i : selectedRows()) {
        if (const OutlineRow *row = rowFromIndexPath(i))
            selected.insert(row);
    }
    QList<QlBookNote *> out;
    for (const OutlineRow *row : m_infoLst) {
        if (!selected.contains(row))
            continue;
        bool under = false;
        for (const OutlineRow *p = row->parentNote; p && !under; p = p->parentNote)
            under = selected.contains(p);
        if (!under && row->note)
            out << row->note;
    }
    return out;
}

namespace {

bool foldable(QlBookNote *note)
{
    return note && !note->noteid().isEmpty() && !note->mindlinks().isEmpty() && !note->summary();
}

} // namespace

void DigestTableView::multiExpandOrCollapse(bool unfold)
{
    const QList<QlBookNote *> tops = topNotes();
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (tops.isEmpty() || !tool)
        return;
    const QString topicid = tops.first()->topicid();
    tool->beginUndoGroup(QStringLiteral("expandOrCollapseRows"), {{QStringLiteral("topicid"), topicid}});
    for (QlBookNote *top : tops) {
        if (top->noteid().isEmpty())
            continue;
        if (foldable(top))
            top->_setMindClose(!unfold);
        for (const QString &id : tool->getAllChildnotesOfNote(top)) {
            QlBookNote *n = tool->getNoteFromId(id);
            if (foldable(n))
                n->_setMindClose(!unfold);
        }
    }
    tool->endUndoGroup();
    delayRefreshDB(0);
}

void DigestTableView::expandOrCollapseAll(bool unfold)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool)
        return;
    finishLoading();
    tool->beginUndoGroup(QStringLiteral("expandOrCollapseRows"), {{QStringLiteral("topicid"), currTopic}});
    for (OutlineRow *row : std::as_const(m_infoLstBack)) {
        if (foldable(row->note) && !row->note->draft())
            row->note->_setMindClose(!unfold);
    }
    tool->endUndoGroup();
    delayRefreshDB(0);
}

void DigestTableView::setFoldScale(double scale)
{
    m_foldScale = std::clamp(scale, 0.5, 1.5);
    for (OutlineRow *row : std::as_const(m_infoLstBack))
        row->currHeight = row->minHeight + (m_foldScale - 0.5) * (row->maxHeight - row->minHeight);
    reloadHeights();
    emit foldScaleChanged(m_foldScale);
}

void DigestTableView::beginPinch(QPoint p)
{
    const TableIndex at = indexAt(p);
    m_pinchedRow = at;
    m_pinchedIndexPath = rowFromIndexPath(at) ? at : TableIndex{0, 0};
    m_pinchInitFoldScale = m_foldScale;
    m_pinchGestureScale = 1.0;
    m_pinching = true;
}

void DigestTableView::updateForPinchScale(double scale)
{
    if (!m_pinching || !rowFromIndexPath(m_pinchedIndexPath))
        return;
    const qreal y0 = rectForRow(m_pinchedIndexPath).top() - contentOffset();
    double raw = m_pinchInitFoldScale * scale;
    m_foldScale = std::clamp(raw, 0.5, 1.5);
    raw = std::min(raw, 1.5);
    OutlineRow *pinched = rowFromIndexPath(m_pinchedRow);
    for (OutlineRow *row : std::as_const(m_infoLst)) {
        qreal h = row->minHeight + (m_foldScale - 0.5) * (row->maxHeight - row->minHeight);
        if (row == pinched && m_foldScale > raw)
            h *= raw / m_foldScale;
        row->currHeight = h;
    }
    reloadHeights();
    setContentOffset(rectForRow(m_pinchedIndexPath).top() - y0);
}

void DigestTableView::endPinch()
{
    m_pinching = false;
    m_pinchedIndexPath = m_pinchedRow = {-1, -1};
    setFoldScale(m_foldScale < 1 ? 0.5 : 1.5);
    if (contentOffset() < 0)
        setContentOffset(0, true);
    if (flashCardsOutline)
        return;
    QVariantMap status = QlModelTool::getUiStatus();
    QVariant stored;
    if (!currTopic.isEmpty()) {
        QVariantMap map = status.value(QStringLiteral("FoldScaleMap")).toMap();
        stored = map.value(currTopic);
        map.insert(currTopic, m_foldScale);
        status.insert(QStringLiteral("FoldScaleMap"), map);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("FoldScaleChanged"),
                                                                  this);
    } else {
        stored = status.value(QStringLiteral("HomeFoldScale2"));
        status.insert(QStringLiteral("HomeFoldScale2"), m_foldScale);
    }
    // Only a pinch that moved a remembered scale counts as learnt: the tours read it.
    if (stored.isValid() && stored.toDouble() != m_foldScale) {
        QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
        const int count = coach->taskOutlinePinchCount() + 1;
        coach->setTaskOutlinePinchCount(count);
        if (count % 16 == 0) {
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("OutlinePinch"), {{QStringLiteral("count"), count}});
        }
    }
    QlModelTool::setUiStatus(status);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("OutlinePinch"), this);
}

bool DigestTableView::event(QEvent *e)
{
    if (loadRestEvent(e))
        return true;
    // Touchpad pinches arrive as native zoom gestures: their values add up to the scale.
    if (e->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(e);
        if (g->gestureType() == Qt::BeginNativeGesture) {
            pinchWillBegin();
            beginPinch(viewport()->mapFromGlobal(g->globalPosition().toPoint()));
            return true;
        }
        if (g->gestureType() == Qt::ZoomNativeGesture && m_pinching) {
            m_pinchGestureScale *= 1.0 + g->value();
            updateForPinchScale(m_pinchGestureScale);
            return true;
        }
        if (g->gestureType() == Qt::EndNativeGesture && m_pinching) {
            endPinch();
            return true;
        }
        // A smart zoom is told to the window's panes with its point; the list under it
        // switches snippets.
        if (g->gestureType() == Qt::SmartZoomNativeGesture && window()) {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("SmartZoomFromWindow"), window(),
                {{QStringLiteral("location"), QPointF(window()->mapFromGlobal(g->globalPosition().toPoint()))},
                 {QStringLiteral("window"), QVariant::fromValue<QObject *>(window())}});
            return true;
        }
    }
    return VirtualTableView::event(e);
}

void DigestTableView::loadFoldScale()
{
    loadFoldScale(flashCardsOutline ? QVariantMap() : QlModelTool::getUiStatus());
}

void DigestTableView::loadFoldScale(const QVariantMap &status)
{
    // A reload during a pinch keeps the scale the pinch has reached (unfolding rows bring the
    // scroll bar, whose width reloads the list mid-gesture); the pinch's end stores it.
    if (m_pinching)
        return;
    if (flashCardsOutline) {
        m_foldScale = 0.5;
        return;
    }
    double stored = 0;
    if (!currTopic.isEmpty()) {
        stored = status.value(QStringLiteral("FoldScaleMap")).toMap().value(currTopic).toDouble();
        if (stored == 0)
            stored = deckMode() ? 1.5 : 0.5;
    } else {
        stored = status.value(QStringLiteral("HomeFoldScale2")).toDouble();
    }
    m_foldScale = stored < 1 ? 0.5 : 1.5;
    if (!currTopic.isEmpty())
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("FoldScaleChanged"),
                                                                  this);
}

void DigestTableView::wheelEvent(QWheelEvent *event)
{
    // Ctrl+wheel is the pinch of a mouse: notches scale, a short quiet period lifts the fingers.
    if (event->modifiers() & Qt::ControlModifier) {
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0) {
            if (!m_pinching) {
                pinchWillBegin();
                beginPinch(event->position().toPoint());
            }
            m_pinchGestureScale *= std::pow(1.15, notches);
            updateForPinchScale(m_pinchGestureScale);
            DelayedCall::perform(this, QStringLiteral("endPinch"), 300, [this] { endPinch(); });
        }
        event->accept();
        return;
    }
    if (event->angleDelta().y() != 0 || event->pixelDelta().y() != 0)
        scrollWillBegin();
    VirtualTableView::wheelEvent(event);
}

void DigestTableView::checkPopupMenuClear()
{
    PopupActionMenu *menu = PopupActionMenu::currentMenu();
    // Window rectangles compare only within one window.
    if (!menu || !menu->view() || !window() || menu->view()->window() != window())
        return;
    const QRectF bounds(QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size()));
    if (menu->targetWinRect().intersects(bounds))
        menu->dismissAnimated(true);
}

void DigestTableView::scrollWillBegin()
{
    checkPopupMenuClear();
    // The next dirty check runs at once.
    m_checkDirtyDate = QDateTime();
    if (m_host->speaking())
        tempDisableFocusScroll();
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(true);
    m_host->dismissBookTipsFrom(this);
}

void DigestTableView::pinchWillBegin()
{
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(true);
    m_host->dismissBookTipsFrom(this);
}

void DigestTableView::tempDisableFocusScroll()
{
    disableFocusScroll = true;
    DelayedCall::perform(this, QStringLiteral("cancelDisableFocusScroll"), 15000,
                         [this] { cancelDisableFocusScroll(); });
}

void DigestTableView::cancelDisableFocusScroll()
{
    DelayedCall::cancel(this, QStringLiteral("cancelDisableFocusScroll"));
    disableFocusScroll = false;
}

// ----- Selection and focus -----

void DigestTableView::setSelIndexPathReloadShift(TableIndex index, bool reload, bool shift)
{
    const TableIndex old = m_selIndexPath;
    m_selIndexPath = rowFromIndexPath(index) ? index : TableIndex{-1, -1};
    // The anchor of Shift ranges: every move without Shift sets it; with Shift it stays.
    if (!shift || !rowFromIndexPath(m_shiftStartIndexPath))
        m_shiftStartIndexPath = m_selIndexPath;
    if (m_selIndexPath.section >= 0)
        selectRow(m_selIndexPath);
    else
        clearSelection();
    if (reload) {
        QList<TableIndex> rows;
        if (rowFromIndexPath(old))
            rows << old;
        if (m_selIndexPath.section >= 0)
            rows << m_selIndexPath;
        reloadRows(rows);
    }
}

QlBookNote *DigestTableView::getFocusNote() const
{
    return noteFromIndexPath(m_selIndexPath);
}

bool DigestTableView::focusNote(QlBookNote *note)
{
    if (!note)
        return false;
    focusNoteInDigestView({{QStringLiteral("noteid"), note->noteid()}});
    return getFocusNote() == note || (note && m_noteMap.contains(note->noteid()) &&
                                      selIndexPath().section >= 0);
}

void DigestTableView::focusNoteInDigestView(const QVariantMap &request, bool second)
{
    if (lockFocusDigest)
        return;
    // While the board holds its focus, a request only drops the pane's selection: the
    // notebook's focused branch stays as it is.
    if (m_host->lockFocusNote()) {
        m_host->clearPaneFocus();
        return;
    }
    if (auto *view = qvariant_cast<QObject *>(request.value(QStringLiteral("view")))) {
        const QWidget *inside = qobject_cast<QWidget *>(view);
        if (!inside || !inside->isAncestorOf(this))
            return;
    }
    const std::shared_ptr<QlModelTool> tool = modelTool();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context)
        return;
    // The note comes as its record, its object id or its note id, as the panes send it.
    QlBookNote *note = nullptr;
    const QVariant object = request.value(QStringLiteral("note"));
    if (object.typeId() == qMetaTypeId<store::ObjectId>())
        note = dynamic_cast<QlBookNote *>(context->existingObjectWithId(object.value<store::ObjectId>()));
    else if (auto *record = object.value<QlBookNote *>())
        note = record;
    else if (object.typeId() == QMetaType::QString && !object.toString().isEmpty())
        note = tool->getNoteFromId(object.toString());
    if (!note && request.contains(QStringLiteral("noteid")))
        note = tool->getNoteFromId(request.value(QStringLiteral("noteid")).toString());
    if (note && !note->groupnoteid().isEmpty())
        if (QlBookNote *group = tool->getNoteFromId(note->groupnoteid()))
            note = group;
    auto select = [this](OutlineRow *row) {
        const TableIndex index = indexPathOfRow(row);
        if (index.section < 0)
            return;
        m_selIndexPath = m_shiftStartIndexPath = index;
        m_selectType = 1;
        selectRow(index, disableFocusScroll ? ScrollPosition::None : ScrollPosition::Middle);
        m_checkDirtyDate = QDateTime();
        m_host->cancelPaneRestorePos();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("MindMapSelChanged"), this, {{QStringLiteral("syncIndex"), 0}});
    };
    if (note) {
        const QString id = note->noteid();
        OutlineRow *target = nullptr;
        for (OutlineRow *row : std::as_const(m_infoLst)) {
            if (row->noteid == id) {
                target = row;
                break;
            }
        }
        if (!target) {
            // Inside a child map: its head's row stands for the note.
            QlModelTool::NoteLinksMap links;
            bool linksRead = false;
            for (OutlineRow *row : std::as_const(m_infoLst)) {
                if (!row->note || !row->note->draft())
                    continue;
                if (!linksRead) {
                    links = tool->getNoteLinksMapOfTopicId(currTopic);
                    linksRead = true;
                }
                if (tool->getAllChildnotesOfNoteNoteLinksMap(row->note, &links).contains(id)) {
                    target = row;
                    break;
                }
            }
        }
        if (target) {
            select(target);
        } else if (!second) {
            if (m_infoLstBack.isEmpty())
                loadBookNotes(nullptr);
            if (OutlineRow *hidden = m_noteMap.value(id)) {
                // Under folded ancestors: unfold them in the notes, then look again once.
                forceVisible(hidden);
                loadBookNotes(nullptr);
                focusNoteInDigestView(request, true);
                return;
            }
            const QString focus = m_host->topicFocusNoteId();
            if (request.value(QStringLiteral("quitFocusIfNeeded")).toBool() && !focus.isEmpty() &&
                focus != id && note->zindex() >= 0) {
                bool leave = true;
                if (request.value(QStringLiteral("alert")).toBool() && m_host->studyMode() == 2)
                    leave = !m_host->isMixMode() && confirmLeaveFocus && confirmLeaveFocus();
                if (leave && m_host->clearTopicFocusNote()) {
                    loadBookNotes(nullptr);
                    delayRefreshDB(1500);
                    NotificationCenter::defaultCenter()->postNotificationName(
                        QStringLiteral("UpdateFromFocusChanged"), this);
                    focusNoteInDigestView(request, false);
                    return;
                }
            }
        }
    }
    DelayedCall::perform(this, QStringLiteral("updateSelStatus"), 500, [this] { updateSelStatus(); });
}

void DigestTableView::updateFocusNote()
{
    // The focus bar's title; its buttons and ancestors come with the focus bar itself.
    if (m_innerFocusNote) {
        const QString title = m_innerFocusNote->notetitle().trimmed();
        m_focusTitle = !title.isEmpty() ? title : m_innerFocusNote->highlight_text().left(80);
    } else if (!m_innerFocusSearchText.isEmpty()) {
        m_focusTitle = m_innerFocusSearchText;
    } else {
        m_focusTitle.clear();
    }
}

// ----- Write-back and refresh -----

void DigestTableView::delayRefreshDB(int ms)
{
    DelayedCall::perform(this, QStringLiteral("refreshDB"), ms, [this] {
        if (const std::shared_ptr<QlModelTool> tool = modelTool())
            tool->savedb();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), this,
            {{QStringLiteral("onlyOthers"), true}, {QStringLiteral("norefreshhighlights"), true}});
    });
}

void DigestTableView::delayRefreshMap(int ms)
{
    DelayedCall::perform(this, QStringLiteral("refreshMap"), ms, [this] {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshMap"), this, {{QStringLiteral("flags"), 1}});
        m_host->refreshMap(1);
    });
}

void DigestTableView::delayRefreshOthers()
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), this,
        {{QStringLiteral("topicid"), currTopic}, {QStringLiteral("onlyOthers"), true}});
}

void DigestTableView::updateDirty()
{
    if (currTopic.isEmpty() || currTopic != m_host->notebookPaneTopic())
        return;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool)
        return;
    QList<int> dirty;
    for (int i = 0; i < m_infoLstBack.size(); ++i) {
        if (m_infoLstBack.at(i)->dirty)
            dirty << i;
    }
    // Filtered rows are a part of the tree, a first screen's rows are its top alone, and draft
    // branches are folded away: child lists built from them would drop every child not shown.
    // Reload instead of writing.
    const bool filtered = !m_filter.words.isEmpty() || m_filter.qa || m_filter.onlyFlag ||
                          m_filter.onlyDue || m_filter.onlyQueue || m_filter.hidden ||
                          showHidden || !focusSearchText.trimmed().isEmpty() ||
                          !m_innerFocusSearchText.isEmpty() || m_firstScreenOnly;
    const bool draft = std::any_of(dirty.begin(), dirty.end(), [&](int i) {
        return m_infoLstBack.at(i)->note && m_infoLstBack.at(i)->note->draft();
    });
    if ((!dirty.isEmpty() || topicLinksDirty) && (filtered || draft)) {
        DelayedCall::perform(this, QStringLiteral("reloadAfterRefusedWrite"), 200,
                             [this] { loadBookNotes(nullptr); });
        return;
    }
    for (int b : std::as_const(dirty)) {
        OutlineRow *row = m_infoLstBack.at(b);
        QStringList children;
        for (int i = b + 1; i < m_infoLstBack.size(); ++i) {
            const OutlineRow *x = m_infoLstBack.at(i);
            if (x->level <= row->level)
                break;
            if (x->level == row->level + 1)
                children << x->noteid;
        }
        const QString links = children.join(QLatin1Char('|'));
        row->hasChildren = !children.isEmpty();
        row->dirty = false;
        if (row->note && links != row->note->mindlinks()) {
            row->note->setMindlinks(links);
            row->note->setNote_date(QDateTime::currentDateTimeUtc());
            tool->setTopicDirty(row->note->topicid());
        }
    }
    if (topicLinksDirty) {
        QStringList roots;
        for (const OutlineRow *x : std::as_const(m_infoLst)) {
            if (x->level == 0 && !x->noteid.isEmpty())
                roots << x->noteid;
        }
        if (QlTopic *topic = topicRecord()) {
            topic->setFocusMindlinksFocusNoteDefaultFocusNoteId(roots.join(QLatin1Char('|')), nullptr,
                                                                m_host->topicFocusNoteId());
            tool->setTopicDirty(currTopic);
        }
        topicLinksDirty = false;
    } else if (dirty.isEmpty()) {
        return;
    }
    if (m_host->windowCount() > 1)
        DelayedCall::perform(this, QStringLiteral("delayRefreshOthers"), 200,
                             [this] { delayRefreshOthers(); });
    if (m_host->mapBesideOutline()) {
        delayRefreshMap(200);
        return;
    }
    if (m_host->studyMode() == 2)
        dbDirty = true;
}

void DigestTableView::checkTopicDirty()
{
    if (!focusSearchText.trimmed().isEmpty() || !m_innerFocusSearchText.isEmpty() || showHidden ||
        currTopic.isEmpty() || m_filter.hasConditions())
        return;
    QlTopic *topic = topicRecord();
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!topic || !tool || currTopic != m_host->notebookPaneTopic())
        return;
    const QString focusId = m_host->topicFocusNoteId();
    const QStringList stored =
        QlModelTool::mindlinksToArray(topic->focusMindlinksDefaultFocusNoteId(nullptr, focusId));
    QStringList shownRoots;
    for (const OutlineRow *x : std::as_const(m_infoLst)) {
        if (x->level == 0 && !x->noteid.isEmpty())
            shownRoots << x->noteid;
    }
    if (shownRoots.size() == stored.size() || stored.isEmpty() || disableFocusMode || disableEdit ||
        flashCardsOutline || focusBookMode() || deckMode())
        return;
    // A top-level row is a root only when no note links to it: a child whose parent was not
    // loaded (hidden, a draft branch) stays where it is. Roots that have no row (hidden
    // notes, drafts) keep their place in the list.
    const QSet<QString> storedSet(stored.begin(), stored.end());
    QStringList added;
    for (const QString &id : std::as_const(shownRoots)) {
        if (storedSet.contains(id))
            continue;
        QlBookNote *note = m_noteMap.value(id)->note;
        if (note && note->parentNote())
            continue;
        added << id;
    }
    if (added.isEmpty())
        return;
    // Each new root goes before the first stored root displayed after it; the stored list
    // keeps its own order.
    QStringList result = stored;
    for (const QString &id : std::as_const(added)) {
        const qsizetype at = shownRoots.indexOf(id);
        qsizetype insertAt = result.size();
        for (qsizetype k = at + 1; k < shownRoots.size(); ++k) {
            const qsizetype place = result.indexOf(shownRoots.at(k));
            if (place >= 0 && storedSet.contains(shownRoots.at(k))) {
                insertAt = place;
                break;
            }
        }
        result.insert(insertAt, id);
    }
    topic->setFocusMindlinksFocusNoteDefaultFocusNoteId(result.join(QLatin1Char('|')), nullptr, focusId);
    tool->setTopicDirty(currTopic);
}

// ----- Width changes -----

void DigestTableView::resizeEvent(QResizeEvent *event)
{
    VirtualTableView::resizeEvent(event);
    widthChanged();
}

void DigestTableView::setLockRelayout(bool on)
{
    lockRelayout = on;
    if (!on)
        widthChanged();
}

void DigestTableView::widthChanged()
{
    if (m_lastWidthOnLoadBookNotes == 0 || lockRelayout ||
        m_lastWidthOnLoadBookNotes == viewport()->width())
        return;
    // Heights depend on the width: one reload after the resizing settles (where the list was,
    // as every reload of the same list).
    DelayedCall::perform(this, QStringLiteral("relayout"), 500, [this] { loadBookNotes(nullptr); });
}

bool DigestTableView::checkDrityThenClear()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_checkDirtyDate.isValid() && m_checkDirtyDate.msecsTo(now) <= 10000)
        return false;
    m_checkDirtyDate = now;
    return true;
}

void DigestTableView::cacheImage(const QString &key, const QImage &image, const QString &noteid)
{
    if (key.isEmpty() || image.isNull())
        return;
    const qsizetype bytes = qsizetype(image.width()) * image.height() * 4;
    if (m_imageCache.insert(key, new QImage(image), std::max(bytes, m_imageCache.maxCost() / 100)))
        m_imageNotes.insert(key, noteid);
    DelayedCall::perform(this, QStringLiteral("trimImageCache"), 300, [this] { trimImageCache(); });
}

void DigestTableView::trimImageCache()
{
    // The notes of the rows from a screen above the view to a screen below it.
    const qreal screen = viewport()->height();
    const qreal top = std::max<qreal>(0, contentOffset() - screen);
    const qreal bottom = contentOffset() + 2 * screen;
    QSet<QString> near;
    TableIndex index = indexAtContentY(top);
    if (!isValid(index))
        index = {0, 0};
    while (index.section < numberOfSections()) {
        if (index.row >= numberOfRows(index.section)) {
            index = {index.section + 1, 0};
            continue;
        }
        const QRectF rect = rectForRow(index);
        if (rect.top() > bottom)
            break;
        if (rect.bottom() >= top) {
            if (const OutlineRow *row = rowFromIndexPath(index))
                near.insert(row->noteid);
        }
        index = {index.section, index.row + 1};
    }
    for (auto it = m_imageNotes.begin(); it != m_imageNotes.end();) {
        if (!m_imageCache.contains(it.key())) {
            it = m_imageNotes.erase(it);
        } else if (!near.contains(it.value())) {
            m_imageCache.remove(it.key());
            it = m_imageNotes.erase(it);
        } else {
            ++it;
        }
    }
}

void DigestTableView::clearCache()
{
    m_heightCache.clear();
    m_heightHeader.reset();
}

// ----- Row renders -----

std::shared_ptr<SerialJob> DigestTableView::addOperation(std::function<void(const SerialJob &)> job,
                                                         const QString &noteid, bool html,
                                                         const QString &key)
{
    if (noteid.isEmpty() || !job)
        return nullptr;
    std::unique_ptr<SerialQueue> &queue = html ? m_queueHtml : m_queue;
    if (!queue)
        queue = std::make_unique<SerialQueue>(nullptr); // one render at a time
    std::shared_ptr<SerialJob> op = queue->asyncCancellable(std::move(job));
    m_opMap[noteid] << RenderEntry{op, html, key};
    DelayedCall::perform(this, QStringLiteral("checkOp"), 200, [this] { checkOp(); });
    return op;
}

namespace {
// The renders under way in one window, kept as a child of the window.
class WindowRenders : public QObject
{
public:
    using QObject::QObject;
    QHash<QString, std::shared_ptr<SerialJob>> map;
};
} // namespace

QHash<QString, std::shared_ptr<SerialJob>> &DigestTableView::waitingMap()
{
    QWidget *w = window();
    static const QString name = QStringLiteral("outlineWindowRenders");
    // Only this function makes children of that name.
    auto *renders = static_cast<WindowRenders *>(w->findChild<QObject *>(name, Qt::FindDirectChildrenOnly));
    if (!renders) {
        renders = new WindowRenders(w);
        renders->setObjectName(name);
    }
    return renders->map;
}

void DigestTableView::checkOp()
{
    if (m_opMap.isEmpty())
        return;
    QSet<QString> visible;
    for (const TableIndex &i : indexesForVisibleRows()) {
        if (const OutlineRow *row = rowFromIndexPath(i))
            visible.insert(row->noteid);
    }
    for (const QString &noteid : m_opMap.keys()) {
        QList<RenderEntry> entries = m_opMap.value(noteid);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const RenderEntry &e) {
                                         return e.op->isCancelled() || e.op->isFinished();
                                     }),
                      entries.end());
        if (entries.isEmpty()) {
            m_opMap.remove(noteid);
        } else if (visible.contains(noteid)) {
            m_opMap.insert(noteid, entries);
        } else {
            for (const RenderEntry &e : std::as_const(entries)) {
                e.op->cancel();
                if (waitingMap().value(e.key) == e.op)
                    waitingMap().remove(e.key);
                m_host->removeWaitingKey(e.key);
            }
            m_opMap.remove(noteid);
        }
    }
}
