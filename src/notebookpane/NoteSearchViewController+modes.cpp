// SPDX-License-Identifier: AGPL-3.0-or-later
// View modes (outline, map, side by side), the building, reuse and dropping of the two note
// views with the 600 s cache of the last closed one, colours and the theme.
#include "NoteSearchViewController.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <reader/BookViewController.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <widgets/WidgetImages.h>

#include "PaneHelpers.h"

#include <QLabel>

using Autoresize::Flag;

using mindmap::MindMapCanvas;
using mindmap::MindMapScrollView;
using mindmap::MindMapTiledViewCV;

namespace {

const QString kClearCache = QStringLiteral("clearCache");
const QString kRestorePos = QStringLiteral("restorePos");
const QString kPinchCoach = QStringLiteral("delayShowPinchCoach");

void paint(QWidget *view, const QColor &color)
{
    if (!view)
        return;
    QPalette p = view->palette();
    p.setColor(QPalette::Window, color);
    view->setPalette(p);
    view->setAutoFillBackground(color.alpha() > 0);
}

// The application's settings, so tests keep theirs apart.
UserDefaults *defaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
}

} // namespace

bool NoteSearchViewController::isNarrow() const
{
    // Without a board there is no width to go by: the pane counts as wide.
    const double w = boardWidth();
    return w > 0 && w < kNarrowWidth;
}

bool NoteSearchViewController::isMixMode() const
{
    NotebookPaneBoard *b = board();
    if (b->digestTableViewInSearch() && !b->notesSearchZoomMode() && studyMode() == 2)
        return true;
    return m_mixMode && displayMode() == 0 && !isNarrow();
}

bool NoteSearchViewController::mapBesideOutline() const
{
    // The side-by-side arrangement holds with the document beside the pane too, where the
    // hybrid test above answers no: the map shown there would keep the tree as it was.
    return isMixMode() || (m_mixMode && !isNarrow());
}

// ----- Switching -----

void NoteSearchViewController::switchView()
{
    switchViewUseBookFocus(false);
}

void NoteSearchViewController::switchViewUseBookFocus(bool useBookFocus)
{
    // The note in focus comes along into the view that is built: from the pane, else (asked
    // for, with the side notes beside the document) the document's.
    QlBookNote *note = focusNote();
    if (!note && useBookFocus && displayMode() == 1)
        if (auto *reader = qobject_cast<BookViewController *>(readerController()))
            note = reader->focusNote();
    if (!m_mixMode)
        m_segHybrid = m_seg;
    updateViewStatus();
    keepStartNote(note);
}

void NoteSearchViewController::keepStartNote(QlBookNote *note)
{
    if (!note)
        return;
    if (m_table)
        m_startNoteTable = note->noteid();
    if (m_map)
        m_startNoteMap = note->noteid();
}

void NoteSearchViewController::switchViewHybrid()
{
    QlBookNote *note = focusNote();
    if (m_segHybrid == HybridIndex) {
        m_mixMode = true;
        defaults()->setBoolForKey(true, QStringLiteral("NoteViewMixMode"));
    } else {
        m_mixMode = false;
        defaults()->setBoolForKey(false, QStringLiteral("NoteViewMixMode"));
        m_seg = m_segHybrid;
        defaults()->setIntegerForKey(m_seg, QStringLiteral("NoteViewMode"));
    }
    updateViewStatus();
    keepStartNote(note);
}

void NoteSearchViewController::switchMindMap()
{
    dismissPopover();
    m_seg = MindMapIndex;
    defaults()->setIntegerForKey(m_seg, QStringLiteral("NoteViewMode"));
    switchView();
}

void NoteSearchViewController::switchOutline()
{
    dismissPopover();
    m_seg = OutlineIndex;
    defaults()->setIntegerForKey(m_seg, QStringLiteral("NoteViewMode"));
    switchViewUseBookFocus(true);
}

void NoteSearchViewController::showMindMap(const QList<QlBookNote *> &notes)
{
    m_seg = MindMapIndex;
    if (!m_mixMode)
        m_segHybrid = m_seg;
    showNotebook(notes);
}

void NoteSearchViewController::showTableView(const QList<QlBookNote *> &notes)
{
    m_seg = OutlineIndex;
    if (!m_mixMode)
        m_segHybrid = m_seg;
    showNotebook(notes);
}

void NoteSearchViewController::showNotebook(const QList<QlBookNote *> &notes)
{
    QlBookNote *first = notes.isEmpty() ? nullptr : notes.first();
    m_startNoteTable = first ? first->noteid() : QString();
    m_startNoteMap = m_startNoteTable;
    updateViewStatus();
    if (first) {
        DelayedCall::cancel(this, kRestorePos);
        post(QStringLiteral("FocusNoteInDigestView"), {{QStringLiteral("note"), QVariant::fromValue(first)}});
    }
}

void NoteSearchViewController::updateFromStudyMode()
{
    const int mode = studyMode();
    if (mode == 2)
        m_seg = storedMode();
    else if (mode == 3)
        m_seg = OutlineIndex;
    else
        return;
    switchView();
}

// ----- Building, reusing and dropping views -----

void NoteSearchViewController::buildOutline()
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    coach->setTaskViewOutlineCount(coach->taskViewOutlineCount() + 1);
    auto *table = new DigestTableView(m_outlineContainer);
    table->setObjectName(QStringLiteral("noteTableView"));
    table->setGeometry(m_outlineContainer->rect());
    Autoresize::setMask(table, Flag::FlexibleWidth | Flag::FlexibleHeight);
    table->setHost(this);
    table->setModelTool(modelTool());
    table->currBook = m_currBook;
    table->currTopic = m_currTopic;
    // An outline built while a filter is in effect shows only what it lets through.
    table->focusSearchText = m_searchText;
    table->lower();
    table->show();
    m_table = table;
    ++m_outlinesBuilt;
    scheduleFirstLoad(table);
}

void NoteSearchViewController::buildMap()
{
    NotebookPaneBoard *b = board();
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    coach->setTaskViewMindMapCount(coach->taskViewMindMapCount() + 1);
    auto *map = new MindMapScrollView(m_mindmapContainer, b->sketchModeInMap());
    map->setObjectName(QStringLiteral("noteMindMap"));
    map->setGeometry(m_mindmapContainer->rect());
    Autoresize::setMask(map, Flag::FlexibleWidth | Flag::FlexibleHeight);
    map->setDbTool(modelTool());
    map->setCurrBook(m_currBook);
    map->setCurrTopic(m_currTopic);
    // The pane's float button: a node dropped on it leaves its parent (or goes under the
    // contents). Without it the drag offers no such drop.
    if (MindMapCanvas *canvas = map->mindmapView())
        canvas->setFloatBtnView(m_floatBtnView);
    map->lower();
    map->show();
    m_map = map;
    ++m_mapsBuilt;
    scheduleFirstLoad(map);
}

void NoteSearchViewController::scheduleFirstLoad(QWidget *view)
{
    // At the next turn of the run loop, after this pass's layout has sized the view.
    QPointer<QWidget> guard(view);
    DelayedCall::perform(this, QStringLiteral("firstLoad:") + view->objectName(), 0, [this, guard] {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!guard || (app && app->inRunLoop()) || !modelTool())
            return;
        if (auto *table = qobject_cast<DigestTableView *>(guard.data())) {
            table->initTemplate();
            ++m_outlineReloads;
            m_lastOutlineRecord = outlineScrollRecord();
            m_outlineCheckTime = QDateTime::currentMSecsSinceEpoch();
        } else if (auto *map = qobject_cast<MindMapScrollView *>(guard.data())) {
            map->initTemplate();
            // A search in the quick-search pane dims the new map's other notes as well.
            if (DigestTableView *search = board()->digestTableViewInSearch())
                map->setSearchText(search->focusSearchText, false);
            ++m_mapReloads;
            m_lastMapRecord = mapScrollRecord();
            m_mapCheckTime = QDateTime::currentMSecsSinceEpoch();
        }
        DelayedCall::perform(this, kRestorePos, 200, [this] { restorePos(); });
        scheduleRestRelease();
    });
}

void NoteSearchViewController::dropOutline()
{
    if (DigestTableView *table = m_table) {
        m_table = nullptr;
        table->hide();
        table->deleteLater();
    }
}

void NoteSearchViewController::dropMap()
{
    if (MindMapScrollView *map = m_map) {
        m_map = nullptr;
        map->hide();
        map->deleteLater();
    }
}

void NoteSearchViewController::updateViewStatus()
{
    if (!view()->parentWidget() || m_inUpdateViewStatus || !modelTool())
        return;
    m_inUpdateViewStatus = true;
    DelayedCall::cancel(this, kRestorePos);
    saveScrollPos();
    if (m_edit.sortBtn)
        m_edit.sortBtn->show();
    m_outlineContainer->hide();
    m_mindmapContainer->hide();
    for (QWidget *w : {static_cast<QWidget *>(m_emptyBtn), m_shiftBack, m_selallBack,
                       static_cast<QWidget *>(m_selallBtn)})
        w->hide();

    const bool side = m_mixMode && !isNarrow();
    const bool wantOutline = side || m_seg == OutlineIndex;
    const bool wantMap = side || m_seg == MindMapIndex;
    bool built = false;

    if (!wantOutline)
        dropOutline();
    if (!wantMap)
        dropMap();
    // The cached view comes back when a view of its kind is wanted; otherwise it goes.
    if (QWidget *cached = m_cacheView) {
        auto *cachedTable = qobject_cast<DigestTableView *>(cached);
        auto *cachedMap = qobject_cast<MindMapScrollView *>(cached);
        if (cachedTable && wantOutline && !m_table) {
            m_table = cachedTable;
            m_cacheView = nullptr;
        } else if (cachedMap && wantMap && !m_map) {
            m_map = cachedMap;
            m_cacheView = nullptr;
        }
    }
    if (wantOutline) {
        if (m_table) {
            m_table->show();
            // A kept outline may have been put aside under another filter.
            if (m_table->focusSearchText != m_searchText) {
                m_table->focusSearchText = m_searchText;
                m_table->loadBookNotes();
            } else {
                m_table->reloadData();
            }
        } else {
            buildOutline();
            built = true;
        }
        m_outlineContainer->show();
        // The list's empty area below its rows takes the sidebar colour as well; while the side
        // notes review, the outline takes the flashcards' colour.
        const QColor sidebar =
            AppDelegate::themeColor(board()->sideNotesReviewMode() != 0 ? QlTheme::Role::Flashcard
                                                                        : QlTheme::Role::Sidebar);
        paint(m_outlineContainer, sidebar);
        paint(m_table, sidebar);
        QPalette p = m_table->viewport()->palette();
        p.setColor(QPalette::Base, sidebar);
        p.setColor(QPalette::Window, sidebar);
        m_table->viewport()->setPalette(p);
    }
    if (wantMap) {
        if (!m_map) {
            buildMap();
            built = true;
        }
        m_map->show();
        if (MindMapCanvas *canvas = m_map->mindmapView()) {
            canvas->setShiftMode(false);
            if (canvas->tiledView())
                canvas->tiledView()->update();
        }
        m_mindmapContainer->show();
        const QColor color = mindmapColor();
        paint(m_mindmapContainer, color);
        paint(m_ideaBand, color);
        m_map->setMindmapColor(color);
        // The first showing of the map, with its drag button, brings the drag tip once.
        showDragSetting();
    }
    m_snippetBtn->setSelected(false);
    m_dragBtn->setSelected(board()->dragAndDropMode());
    for (Button *b : {m_edit.deleteBtn, m_edit.copytoBtn, m_edit.linkBtn, m_edit.cutBtn,
                      m_edit.regroupBtn, m_edit.mergeBtn, m_edit.editmoreBtn, m_edit.summaryBtn,
                      m_edit.colorBtn, m_edit.tagBtn, m_edit.questionBtn})
        if (b)
            b->hide();
    refreshEditBar();
    // Whatever was not taken back is let go.
    if (QWidget *cached = m_cacheView) {
        m_cacheView = nullptr;
        cached->hide();
        cached->deleteLater();
    }
    DelayedCall::cancel(this, kClearCache);
    if (!built) {
        loadScrollPos();
        DelayedCall::perform(this, kRestorePos, 200, [this] { restorePos(); });
    }
    viewWillLayoutSubviews();
    // A user who has rarely folded the outline gets the pinch hint again (always while a
    // guide asks for its hints).
    if (m_table && !m_table->deckMode() && !m_table->infoLst().isEmpty()) {
        const QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
        if (coach->taskOutlinePinchCount() < 3 || coach->tempShowCoachMark())
            DelayedCall::perform(this, kPinchCoach, 2000, [this] { delayShowPinchCoach(); });
    }
    const QColor selected = AppDelegate::themeColor(QlTheme::Role::TintForSelected);
    const QColor page = AppDelegate::themeColor(QlTheme::Role::BookPage);
    auto alpha = [](QColor c) {
        c.setAlphaF(0.7f);
        return c;
    };
    paint(m_snippetBack, alpha(isEditing() ? selected : page));
    paint(m_dragBack, alpha(board()->dragAndDropMode() ? selected : page));
    m_inUpdateViewStatus = false;
}

void NoteSearchViewController::delayShowPinchCoach()
{
    QlStudyBoard *b = studyBoard();
    if (!b || b->isViewHidden() || b->displayMode() == 2)
        return;
    QRect frame;
    if (m_table && m_table->window())
        frame = QRect(m_table->mapTo(m_table->window(), QPoint(0, 0)), m_table->size());
    const bool unfolded = m_table && m_table->foldScale() > 1.0;
    post(QStringLiteral("ShowHUD"),
         {{QStringLiteral("message"), tr("Pinch the outline to fold or unfold its notes")},
          {QStringLiteral("frame"), frame},
          {QStringLiteral("image"),
           WidgetImages::named(unfolded ? QStringLiteral("pinch") : QStringLiteral("pinchout"))},
          {QStringLiteral("duration"), 2.5},
          {QStringLiteral("prompt_timeout0"), 20},
          {QStringLiteral("prompt_timeout1"), 3600},
          {QStringLiteral("prompt_name"),
           unfolded ? QStringLiteral("OutlinePinchPrompt0") : QStringLiteral("OutlinePinchPrompt1")}});
}

void NoteSearchViewController::cancelRestorePos()
{
    DelayedCall::cancel(this, kRestorePos);
}

void NoteSearchViewController::restorePos()
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    // A view made anew goes back to its remembered place unless a note is to be shown.
    if (m_startNoteTable.isEmpty() && m_startNoteMap.isEmpty())
        loadScrollPos();
    if (m_table && !m_startNoteTable.isEmpty()) {
        if (QlBookNote *note = tool ? tool->getNoteFromId(m_startNoteTable) : nullptr)
            post(QStringLiteral("FocusNoteInDigestView"), {{QStringLiteral("note"), QVariant::fromValue(note)}});
        m_startNoteTable.clear();
    }
    if (m_map && !m_startNoteMap.isEmpty()) {
        if (QlBookNote *note = tool ? tool->getNoteFromId(m_startNoteMap) : nullptr)
            updateMindMapPos({note});
        m_startNoteMap.clear();
    }
}

void NoteSearchViewController::closeMap()
{
    saveScrollPos();
    const bool both = m_table && m_map;
    if (!both && (m_table || m_map)) {
        QWidget *keep = m_table ? static_cast<QWidget *>(m_table.data()) : static_cast<QWidget *>(m_map.data());
        if (QWidget *old = m_cacheView; old && old != keep) {
            old->hide();
            old->deleteLater();
        }
        // It stays in its container, hidden, until it is wanted again or the cache runs out.
        m_cacheView = keep;
        keep->hide();
        m_table = nullptr;
        m_map = nullptr;
        DelayedCall::perform(this, kClearCache, kCacheMs, [this] { clearCache(); });
    }
    dropOutline();
    dropMap();
    m_startNoteMap.clear();
    m_startNoteTable.clear();
}

void NoteSearchViewController::clearCache()
{
    ++m_clearCacheCount;
    m_draftThumbCache.clear();
    if (QWidget *cached = m_cacheView) {
        m_cacheView = nullptr;
        cached->hide();
        cached->deleteLater();
    }
}

void NoteSearchViewController::refreshAfterResize()
{
    if (m_map)
        m_map->checkContentVisible();
}

void NoteSearchViewController::refreshEditBar()
{
    DigestTableView *search = board()->digestTableViewInSearch();
    const bool outline = (search && !search->disableEdit) || m_table;
    const bool organizingEditing = studyMode() == 2 && isEditing();
    auto setShown = [](Button *b, bool shown) {
        if (b)
            b->setVisible(shown);
    };
    setShown(m_edit.indentBtn, outline && organizingEditing);
    setShown(m_edit.outdentBtn, outline && organizingEditing);
    setShown(m_edit.summaryBtn, !outline && organizingEditing);
    setShown(m_edit.linkBtn, !outline && organizingEditing);
    auto hidden = [](Button *b) { return !b || b->isHidden(); };
    board()->setEditCaptionsHidden(hidden(m_edit.indentBtn), hidden(m_edit.outdentBtn),
                                   hidden(m_edit.summaryBtn), hidden(m_edit.linkBtn));
}

QColor NoteSearchViewController::mindmapColor() const
{
    NotebookPaneBoard *b = board();
    if (b->draftMode() || !b->dragAndDropMode())
        return AppDelegate::themeColor(QlTheme::Role::MindMap);
    // A drop target tint: nine tenths background, one tenth text.
    const QColor bg = AppDelegate::themeColor(QlTheme::Role::Background);
    const QColor text = AppDelegate::themeColor(QlTheme::Role::Text);
    return QlTheme::blend(bg, text, 0.9);
}

void NoteSearchViewController::refreshMindMapColor()
{
    const QColor color = mindmapColor();
    paint(m_statusView, color);
    paint(m_mindmapContainer, color);
    paint(m_ideaBand, color);
    if (m_map)
        m_map->setMindmapColor(color);
}

void NoteSearchViewController::refreshTheme()
{
    clearCache();
    paint(m_focusContainerBorder, AppDelegate::themeColor(QlTheme::Role::BookHeader));
    paint(m_ideaBandLine, AppDelegate::themeColor(QlTheme::Role::BookHeader));
    paint(m_statusView, mindmapColor());
    paint(m_searchBarBackView, AppDelegate::themeColor(QlTheme::Role::Zizidozevu));
    nbpane::setFieldColor(m_searchBar, AppDelegate::themeColor(QlTheme::Role::Notebook));
    updateViewStatus();
    updateUIStatus();
    if (m_table) {
        m_table->clearCache();
        reloadOutlineNow(nullptr);
    }
    // A map keeps the settings it was made with (colours, fonts, upper-case titles): it takes
    // the new ones before it reloads, or it would redraw as it was until it is made again.
    if (m_map) {
        m_map->setEnvironment(mindmap::MapEnvironment::fromApplication());
        reloadMapNow();
    }
    if (MindMapScrollView *draft = board()->draftMindMap(); draft && draft != m_map) {
        draft->setEnvironment(mindmap::MapEnvironment::fromApplication());
        draft->refreshFromDB();
    }
}

void NoteSearchViewController::viewDidAppear()
{
    m_visibleMap = true;
    updateViewStatus();
}

void NoteSearchViewController::viewDidDisappear()
{
    // The fade is cancelled with the pane; the button goes with it, or it would stay shown for
    // good when the pane comes back.
    DelayedCall::cancel(this, QStringLiteral("hideInsert"));
    ViewAnimation::stopAll(m_insertBtn);
    ViewAnimation::setAlpha(m_insertBtn, 0);
    m_visibleMap = false;
    if (studyMode() <= 2)
        closeMap();
    // The margin notes beside the document take in what was changed in the notebook.
    DelayedCall::perform(this, QStringLiteral("refreshMarginNotes"), 500,
                         [this] { board()->refreshSideNotesSoon(); });
}

void NoteSearchViewController::didReceiveMemoryWarning()
{
    clearCache();
}
