// SPDX-License-Identifier: AGPL-3.0-or-later
// Small services through which the window steers the board: search text for the right notes
// list, the names of the board and notebook views for the view menu's check marks, a
// notebook's sync mode with its warning, the swap of the board's sides that other windows
// follow, and drags routed over the board to the pane under the pointer (files dropped on the
// board open through the shell).
#include "QlUIZizidozevuController.h"
#include <platform/foundation/ProviderSlot.h>
#include "BoardServices.h"
#include "BoardSettings.h"
#include "DocumentPaneParts.h"
#include "NoteLineColumn.h"
#include "QlUIDetailViewController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <cards/NoteCardView.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <editor/NotePopoverEditor.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <reader/BookViewController.h>
#include <reader/ReaderVideo.h>
#include <search/NoteQuickSearchController.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <outline/DigestTableView.h>
#include <notebookpane/NoteSearchViewController.h>
#include <sidenotes/NoteLineRecolour.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

QString QlUIZizidozevuController::zizidozevuMode() const
{
    if (documentPane()->sideNotesReviewing())
        return QStringLiteral("FlashcardsMode");
    switch (m_displayMode) {
    case 2:
        return QStringLiteral("BookMode");
    case 1:
        return QStringLiteral("SideNotesMode");
    case 0:
        return QStringLiteral("FullNotesMode");
    default:
        return {};
    }
}

QString QlUIZizidozevuController::notebookMode() const
{
    if (m_displayMode == 2)
        return {};
    if (m_notebookPane->mixMode() && m_displayMode == 0)
        return QStringLiteral("HybridMode");
    // The pane's chosen view, not whether a map was ever made: the map lives on behind the
    // outline.
    return m_notebookPane->segIndex() == NoteSearchViewController::MindMapIndex
               ? QStringLiteral("MindmapMode")
               : QStringLiteral("OutlineMode");
}

void QlUIZizidozevuController::updateSearch(const QString &text)
{
    // No notebook open: the search belongs to the library's notes, which the root window
    // keeps; the board has nothing to fill.
    if (isViewHidden())
        return;
    if (m_notebookSearchBar)
        m_notebookSearchBar->setText(text);
    m_notebookPane->loadNotes(text);
    m_notebookPane->clearCache();
}

void QlUIZizidozevuController::clearSearch()
{
    if (isViewHidden())
        return;
    if (m_notebookSearchBar)
        m_notebookSearchBar->clear();
    m_notebookPane->loadNotes(QString());
    m_notebookPane->clearCache();
}

void QlUIZizidozevuController::changeSyncMode(int mode, QlTopic *topic)
{
    if (!topic)
        return;
    const int current = topic->syncmode().toInt();
    if (mode == 2 && current != 2) {
        // Evernote sync asks first; only the first answer changes the mode.
        AppDelegate *app = AppDelegate::sharedInstance();
        const int answer = app ? app->prompts()->runAlert(
                                     {QString(), tr("EvernoteSyncWarning"), QString(),
                                      {tr("YesButton"), tr("NoButton")}})
                               : 1;
        if (answer == 0)
            topic->changeSyncMode(2);
        return;
    }
    topic->changeSyncMode(mode);
}

void QlUIZizidozevuController::toggleLeftRight()
{
    dismissPopover();
    if (m_bookSplitMode != 1) {
        const int to = !isNarrowMode() ? 1 : (m_bookSplitMode != 0 ? 0 : 2);
        setBookSplitMode(to);
    }
    if (m_bookSplitMode == 1) {
        m_rotateFocusNoteId.clear();
        BoardDocumentPane *pane = documentPane();
        if (pane->sideNoteEditorOpen())
            m_rotateFocusNoteId = pane->sideNoteEditorNoteId();
        setRightMapMode(!rightMapMode());
        if (!m_rotateFocusNoteId.isEmpty()) {
            const QString noteid = m_rotateFocusNoteId;
            QPointer<QlUIZizidozevuController> self(this);
            AsyncTaskManager::performBlockDelay(
                [self, noteid] {
                    if (!self)
                        return;
                    self->postFromBoard(QStringLiteral("PopupEditNote"),
                                        {{QStringLiteral("noteid"), noteid}});
                    self->m_rotateFocusNoteId.clear();
                },
                0.2);
        }
    }
}

namespace {
// The note editor of the side-notes column of the board's document pane, while it is open.
NoteEditView *columnEditor(QlDocumentPane *detail)
{
    auto *pane = qobject_cast<QlUIDetailViewController *>(detail);
    return pane && pane->noteEditorOpen() ? qobject_cast<NoteEditView *>(pane->sideNoteEditView())
                                          : nullptr;
}
} // namespace

// ---- Drops ----

QlDropTarget *QlUIZizidozevuController::checkDragging(const QVariantMap &info)
{
    // A file-drop mode takes the drag on the board itself.
    if (info.value(QStringLiteral("dropMode")).toInt() == 1)
        return this;
    const QPointF location = info.value(QStringLiteral("draggingLocation")).toPointF();
    QWidget *host = m_root ? m_root->window() : nullptr;
    auto over = [&](QWidget *w) {
        if (!w || !w->isVisible() || !host)
            return false;
        return QRectF(w->rect()).contains(w->mapFrom(host, location.toPoint()));
    };
    // The floating map takes its own drags.
    if (over(floatMapView()))
        return nullptr;
    const bool overDraft = over(draftMapView());
    // The card open over the panes takes what is dropped on it, not the pane under it.
    if (NoteEditView *card = columnEditor(m_detail); card && card->isVisible() && !overDraft)
        if (QlDropTarget *target = card->checkDragging(info))
            return target;
    if (!overDraft) {
        if (auto *outline = dynamic_cast<QlDropTarget *>(m_quickSearchPanel.data());
            outline && m_quickSearchPanel->isVisible()) {
            if (QlDropTarget *target = outline->checkDragging(info))
                return target;
        }
    }
    if (QWidget *notebookView = m_notebookPane->view(); notebookView && notebookView->isVisible()) {
        if (auto *notebook = dynamic_cast<QlDropTarget *>(m_notebookPane)) {
            if (QlDropTarget *target = notebook->checkDragging(info))
                return target;
        }
    }
    if (overDraft || !m_detail || !m_detail->view() || !m_detail->view()->isVisible())
        return nullptr;
    // The document pane: a pane that takes drops asks its side-notes column itself (after
    // its own document-link zones); otherwise the column is asked here.
    if (auto *pane = dynamic_cast<QlDropTarget *>(m_detail.data()))
        return pane->checkDragging(info);
    if (QlDropTarget *column = documentPane()->sideNotesDropTarget())
        return column->checkDragging(info);
    return nullptr;
}

void QlUIZizidozevuController::exitDragging(const QVariantMap &info)
{
    // The board names itself a target only in file-drop mode; the exit of such a drag goes
    // on to the window's library home, which shows where files would land (when it takes
    // drops at all).
    if (info.value(QStringLiteral("dropMode")).toInt() != 1)
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    QObject *home = app && window() ? app->bookshelfController(window()) : nullptr;
    if (auto *target = dynamic_cast<QlDropTarget *>(home))
        target->exitDragging(info);
}

QStringList QlUIZizidozevuController::droppedLocalFiles(const QVariantMap &info)
{
    // Only local files: anything else dragged in (web addresses, other schemes) is refused.
    QStringList files;
    auto *mime = qobject_cast<QMimeData *>(
        info.value(QStringLiteral("draggingPasteboard")).value<QObject *>());
    QList<QUrl> urls;
    for (const QVariant &item : info.value(QStringLiteral("draggingItems")).toList())
        urls << item.toUrl();
    if (urls.isEmpty() && mime)
        urls = mime->urls();
    for (const QUrl &url : std::as_const(urls)) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

bool QlUIZizidozevuController::performDragOperation(const QVariantMap &info)
{
    if (info.value(QStringLiteral("dropMode")).toInt() != 1)
        return false;
    const QStringList files = droppedLocalFiles(info);
    if (files.isEmpty())
        return false;
    postFromBoard(QStringLiteral("OpenMultipleFiles"),
                  {{QStringLiteral("files"), files}, {QStringLiteral("inStudy"), true}});
    return true;
}

// ---- Popovers ----

void QlUIZizidozevuController::setPopover(QlUIPopoverController *popover)
{
    if (m_popover && m_popover != popover)
        QlUIPopoverController::dismissAndRelease(m_popover, false);
    m_popover = popover;
    if (popover)
        popover->setDelegate(this);
}

void QlUIZizidozevuController::setFloatPopover(QlUIPopoverController *popover, QWidget *content)
{
    if (m_floatPopover && m_floatPopover != popover)
        QlUIPopoverController::dismissAndRelease(m_floatPopover, false);
    m_floatPopover = popover;
    m_floatingPopoverContent = popover ? content : nullptr;
    m_floatingShownAt = QDateTime::currentDateTimeUtc();
    if (popover)
        popover->setDelegate(this);
}

bool QlUIZizidozevuController::popoverControllerShouldDismissPopover(QlUIPopoverController *)
{
    // The press that opened the floating content must not close it again at once.
    QWidget *content = m_floatingPopoverContent;
    return !(content && content->isVisible()
             && m_floatingShownAt.msecsTo(QDateTime::currentDateTimeUtc()) < 500);
}

void QlUIZizidozevuController::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    if (popover == m_popover) {
        m_popover = nullptr;
        // The excerpt settings panel marks its buttons while it is open.
        for (Button *button : {addtomapBtn, epubAddtomapBtn})
            if (button)
                button->setSelected(false);
    }
    if (popover == m_floatPopover) {
        m_floatPopover = nullptr;
        m_floatingPopoverContent = nullptr;
    }
}

void QlUIZizidozevuController::dismissPopover()
{
    if (m_floatingPopoverContent && !popoverControllerShouldDismissPopover(nullptr))
        return;
    // The slots are emptied first: the closing popovers are let go, not reported back.
    QlUIPopoverController *popover = m_popover;
    QlUIPopoverController *floating = m_floatPopover;
    m_popover = nullptr;
    m_floatPopover = nullptr;
    m_floatingPopoverContent = nullptr;
    QlUIPopoverController::dismissAndRelease(popover, true);
    QlUIPopoverController::dismissAndRelease(floating, true);
}

void QlUIZizidozevuController::dismissFloatPopover()
{
    if (m_floatingPopoverContent) {
        dismissPopover();
        return;
    }
    QlUIPopoverController *floating = m_floatPopover;
    m_floatPopover = nullptr;
    QlUIPopoverController::dismissAndRelease(floating, true);
}

QWidget *QlUIZizidozevuController::bookToolTip() const
{
    return m_notebookPane->bookToolTip();
}

void QlUIZizidozevuController::dismissBookTips()
{
    m_notebookPane->dismissBookTips();
}

void QlUIZizidozevuController::escapeCommand()
{
    // One Escape closes one thing: a popover or the guidance before the notes search beside the
    // map, so the search stays while the user backs out of what lies over it.
    const bool coveredByPopover = popover() != nullptr;
    const bool guidanceShown = backView && !backView->isHidden();
    dismissBookTips();
    dismissPopover();
    if (guidanceShown)
        dismissGuidance();
    if (coveredByPopover || guidanceShown)
        return;
    mindmap::MindMapScrollView *map = m_notebookPane->noteMindMap();
    QWidget *mapView = map && map->isVisible() ? map->mindmapView() : nullptr;
    QWidget *outline = m_notebookPane->noteTableView();
    // The linked note's window floats over the panes: Escape closes it as its Close does, and
    // the keys it may have held go back to the notebook's pane.
    if (m_floatMap && m_floatMap->isVisible()) {
        QWidget *focus = QApplication::focusWidget();
        const bool keysInside = focus && m_floatMap->isAncestorOf(focus);
        closeFloatMindMap();
        if (QWidget *target = mapView ? mapView : outline; keysInside && target && target->isVisible())
            target->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!organizeSearchShown()) {
        // The search in documents docked beside the pages closes as its Done does, and the
        // keys go back to the pages.
        if (!searchBooksDocked())
            return;
        closeSearchBooks();
        if (QWidget *pages = m_detail ? m_detail->view() : nullptr; pages && pages->isVisible())
            pages->setFocus(Qt::OtherFocusReason);
        return;
    }
    closeOrganizeSearch(true);
    // The keys go back to the pane the search was opened over.
    if (QWidget *target = mapView ? mapView : outline; target && target->isVisible())
        target->setFocus(Qt::OtherFocusReason);
}

// ---- What the notebook pane asks of the board ----

void QlUIZizidozevuController::refreshDocumentUndoButtons()
{
    refreshUndoButtons();
}

bool QlUIZizidozevuController::refreshHotwordsDictionary(const QString &topicid)
{
    // Only a change in a notebook the titles come from changes the dictionary; a hidden board
    // or one without dictionary notebooks keeps the one it has.
    if (isViewHidden() || m_dictionaryTopics.isEmpty())
        return false;
    const bool source = std::any_of(m_dictionaryTopics.cbegin(), m_dictionaryTopics.cend(),
                                    [&topicid](const QVariant &entry) {
                                        return entry.toMap().value(QStringLiteral("topicid"))
                                               == topicid;
                                    });
    if (!topicid.isEmpty() && !source)
        return false;
    rebuildHotwordsDictionary(topicid);
    return true;
}

void QlUIZizidozevuController::refreshHotWordsOfDocuments()
{
    if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data())) {
        for (BookViewController *reader : pane->bookViewControllers())
            reader->refreshHotWords();
    }
}

void QlUIZizidozevuController::setSideNotesSearchFilter(const QString &text)
{
    if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data())) {
        if (SideNotesColumn *column = pane->fNoteLineController())
            column->setSearchFilter(text);
    }
}

bool QlUIZizidozevuController::documentVideoPlaying() const
{
    auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data());
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    ReaderVideoView *video = reader ? reader->videoBookView() : nullptr;
    return video && video->playsWholeVideo();
}

QString QlUIZizidozevuController::sideNotesEditorNoteId() const
{
    NoteEditView *editor = columnEditor(m_detail.data());
    const NoteCardView *card = editor ? editor->noteEditor() : nullptr;
    const QList<QlBookNote *> notes = card ? card->notes() : QList<QlBookNote *>();
    return notes.isEmpty() || !notes.front() ? QString() : notes.front()->noteid();
}

bool QlUIZizidozevuController::sideNotesEditorBusy() const
{
    NoteEditView *editor = columnEditor(m_detail.data());
    return (editor && editor->isCommenting()) || NotePopoverEditor::sharedInstance()->editing();
}

bool QlUIZizidozevuController::sideNotesEditorBookViewMode() const
{
    NoteEditView *editor = columnEditor(m_detail.data());
    return editor && editor->bookViewMode();
}

void QlUIZizidozevuController::scrollSideNotesEditorTo(const QString &noteid)
{
    if (NoteEditView *editor = columnEditor(m_detail.data()))
        editor->scrollToNote(noteid);
}

bool QlUIZizidozevuController::pageSideNotesEditorTo(const QString &noteid)
{
    NoteEditView *editor = columnEditor(m_detail.data());
    return editor && !editor->hasNoteLine() && editor->scrollToNote(noteid);
}

bool QlUIZizidozevuController::notesSearchEdit()
{
    NoteQuickSearchController *search = quickSearchController(false);
    if (!search)
        return false;
    search->edit(nullptr);
    return true;
}

bool QlUIZizidozevuController::toggleNotesSearchMaskMode()
{
    NoteQuickSearchController *search = quickSearchController(false);
    if (!search)
        return false;
    search->toggleMaskMode();
    return true;
}

bool QlUIZizidozevuController::handOverVideo(const QString &noteid)
{
    auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data());
    if (!pane)
        return false;
    const bool editorOpen = pane->noteEditorOpen();
    BookViewController *reader = pane->fBookViewController();
    if (!editorOpen && !(reader && reader->videoBookView()))
        return false;
    // The editor's card or the video document takes the clip once the list's tap is over;
    // both may be gone by then.
    QPointer<QlUIDetailViewController> guard = pane;
    QTimer::singleShot(editorOpen ? 500 : 200, this, [guard, noteid] {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        QlBookNote *note = guard && tool ? tool->getNoteFromId(noteid) : nullptr;
        if (!note)
            return;
        if (guard->noteEditorOpen()) {
            if (SideNotesColumn *column = guard->fNoteLineController())
                column->playWithNote(note);
            return;
        }
        BookViewController *front = guard->fBookViewController();
        if (ReaderVideoView *video = front ? front->videoBookView() : nullptr)
            video->playWithNote(note);
    });
    return true;
}

NoteLineViewController *QlUIZizidozevuController::sideNotesColumn() const
{
    if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data()))
        if (auto *column = dynamic_cast<NoteLineColumn *>(pane->fNoteLineController()))
            return column->controller();
    return nullptr;
}

bool QlUIZizidozevuController::setColorTypeOfNotes(int colorType, const QList<QlBookNote *> &notes)
{
    // The side-notes column restyles in its own undo group and posts the refresh.
    NoteLineViewController *column = sideNotesColumn();
    if (!column || !column->recolour())
        return false;
    column->recolour()->setColorTypeOfNoteLst(colorType, notes);
    return true;
}

int QlUIZizidozevuController::sideNotesReviewMode() const
{
    if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data()))
        return pane->reviewMode();
    return documentPane()->sideNotesReviewing() ? 1 : 0;
}

void QlUIZizidozevuController::refreshSideNotesSoon()
{
    // Once per burst: the cards are drawn again shortly after the last request.
    DelayedCall::perform(this, QStringLiteral("refreshSideNotes"), 200, [this] {
        if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data())) {
            if (SideNotesColumn *column = pane->fNoteLineController())
                column->redrawNotes();
        }
    });
}

bool QlUIZizidozevuController::speech(const QVariant &sender)
{
    NoteSearchViewController *pane = fSearchViewController();
    if (!pane)
        return false;
    pane->speech(sender);
    return true;
}

void QlUIZizidozevuController::releaseRecorder()
{
    BoardRecorder::release(this);
}

namespace {

BoardRecorder::Release &recorderRelease()
{
    static BoardRecorder::Release release;
    return release;
}

} // namespace

void BoardRecorder::setRelease(Release release)
{
    recorderRelease() = std::move(release);
}

PROVIDER_SLOT("BoardRecorder::setRelease", [] { return !recorderRelease(); });

void BoardRecorder::release(QObject *board)
{
    if (recorderRelease())
        recorderRelease()(board);
}
