// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReaderChapterObserver.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlPanes.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderServices.h>
#include <web/EPubWebView.h>

// Answers a chapter view's questions and carries out its requests by passing them to the reader,
// to the pane and board that ReaderHosts finds for that reader, or to the shared database and undo
// objects. It keeps no state besides the reader pointer, which is tested before use; without a
// reader, questions get a neutral answer such as false, null or an empty string, and requests do
// nothing. Changes to notes are followed by a save or a notification, so that the side-notes
// column and other views can catch up.
ReaderChapterObserver::ReaderChapterObserver(BookViewController *reader) : m_reader(reader) {}

bool ReaderChapterObserver::isNoteEditableInBookView(EPubWebView *, QlBookNote *note)
{
    // A null note is passed on as an empty id instead of being dereferenced, which leaves the
    // answer to the reader.
    return m_reader && m_reader->isNoteEditableInBookView(note ? note->noteid() : QString());
}

int ReaderChapterObserver::highlightMode(EPubWebView *)
{
    return m_reader ? m_reader->highlightMode() : 0;
}

bool ReaderChapterObserver::pencilMode(EPubWebView *)
{
    ReaderDocumentPane *pane = m_reader ? ReaderHosts::pane(m_reader) : nullptr;
    return pane && pane->applePencilMode();
}

QString ReaderChapterObserver::currTopicId(EPubWebView *)
{
    return m_reader ? m_reader->currTopicId() : QString();
}

void ReaderChapterObserver::dismissReference(EPubWebView *)
{
    if (m_reader)
        m_reader->dismissReference();
}

void ReaderChapterObserver::refreshNoteline(EPubWebView *)
{
    // After the page's highlights changed: the column follows once the burst is over.
    if (!m_reader)
        return;
    // The delayed call may run after the reader is gone, so the lambda holds a guarded pointer and
    // tests it again after the 200 ms.
    QPointer<BookViewController> reader = m_reader;
    DelayedCall::perform(m_reader, QStringLiteral("refreshNoteline"), 200, [reader] {
        if (reader)
            reader->refreshNoteline();
    });
}

SerialQueue *ReaderChapterObserver::linkQueue(EPubWebView *)
{
    return m_reader ? ReaderHosts::pane(m_reader)->linkQueue() : nullptr;
}

bool ReaderChapterObserver::noteColumnShown(EPubWebView *)
{
    return m_reader && ReaderHosts::pane(m_reader)->noteMode();
}

QStringList ReaderChapterObserver::noteColumnKeys(EPubWebView *)
{
    return m_reader ? ReaderHosts::pane(m_reader)->sideNoteKeys() : QStringList();
}

// Reads from the shared database tool and not from the reader, so it works without one. It returns
// null when there is no tool.
QlBookNote *ReaderChapterObserver::noteFromId(EPubWebView *, const QString &noteid)
{
    const auto tool = QlModelTool::globalInstance();
    return tool ? tool->getNoteFromId(noteid) : nullptr;
}

QlBookNote *ReaderChapterObserver::noteInEdit(EPubWebView *)
{
    // The note the side-notes editor edits, else the side note typed into in place.
    if (!m_reader)
        return nullptr;
    if (QlBookNote *note = m_reader->sideEditorNote())
        return note;
    return m_reader->inlineEditedNote();
}

QString ReaderChapterObserver::authorOfEdit(EPubWebView *)
{
    return BookViewController::authorOfEdit(QString());
}

void ReaderChapterObserver::setNoteTitle(EPubWebView *, const QString &text, QlBookNote *note)
{
    if (m_reader)
        m_reader->setNoteTitleNote(text, note);
}

void ReaderChapterObserver::setTopicDirty(EPubWebView *, const QString &topicid)
{
    if (const auto tool = QlModelTool::globalInstance()) {
        // The topic is marked before the save, the same order webViewDeleteBookNote uses.
        tool->setTopicDirty(topicid);
        tool->savedb();
    }
}

// Opens a group on the shared undo manager, which does not depend on the reader. Each call needs a
// matching endUndoGroup, or later changes would fall into the same group.
void ReaderChapterObserver::beginUndoGroup(EPubWebView *, const QString &name, const QString &noteid,
                                           const QString &topicid)
{
    QVariantMap info{{QStringLiteral("topicid"), topicid}};
    // The key is left out for an empty id, so whoever reads the info can tell a group tied to a
    // note from one tied only to a topic.
    if (!noteid.isEmpty())
        info.insert(QStringLiteral("noteid"), noteid);
    QlUndoManager::sharedInstance()->beginUndoGroup(name, info);
}

void ReaderChapterObserver::endUndoGroup(EPubWebView *)
{
    QlUndoManager::sharedInstance()->endUndoGroup();
}

QlBookNote *ReaderChapterObserver::webViewNewBookNote(EPubWebView *view, const QString &highlightId)
{
    if (!m_reader || !view)
        return nullptr;
    // The new note goes on the page number the view carries, so the view must have been given its
    // page before a highlight is turned into a note.
    return m_reader->webViewNewBookNote(view, int(view->pageNo()), highlightId);
}

void ReaderChapterObserver::setLastPictureViewed(EPubWebView *, const QString &path)
{
    if (m_reader)
        m_reader->setLastEpubPictureViewed(path);
}

bool ReaderChapterObserver::checkWebViewIsVisible(EPubWebView *view, const QPointF &windowPos)
{
    return m_reader && m_reader->checkWebViewIsVisiblePos(view, windowPos);
}

bool ReaderChapterObserver::webViewIsVisible(EPubWebView *view)
{
    // An export draws every chapter; otherwise only the current chapter is on screen.
    if (!m_reader || !view)
        return false;
    // The view's index is widened to a signed type, so that the comparison with the reader's page
    // index is not made on unsigned values.
    return m_reader->syncmode() || (long long)view->index() == m_reader->currPageIndex();
}

void ReaderChapterObserver::setEpubFocusNote(EPubWebView *view, QlBookNote *note)
{
    if (!m_reader)
        return;
    // The id is taken before the change and compared afterwards, so setting the note that already
    // has the focus does not refresh the column. Comparing what the reader reports, not the
    // argument, also covers a focus the reader did not accept.
    const QString before = m_reader->focusNoteId();
    m_reader->setEpubFocusNote(note);
    // The side notes show a bare excerpt only while it is the focus, and the page's refresh
    // after a new highlight ran before the focus came: the column asks again.
    if (m_reader->focusNoteId() != before)
        refreshNoteline(view);
}

bool ReaderChapterObserver::autoDictionaryMode(EPubWebView *)
{
    return m_reader && m_reader->autoDictionaryMode();
}

QWidget *ReaderChapterObserver::documentPaneView(EPubWebView *)
{
    QWidget *readerView = m_reader ? m_reader->view() : nullptr;
    // Prefers the parent of the reader's view, falls back to the view itself when it has no
    // parent, and gives null without a reader or view.
    return readerView && readerView->parentWidget() ? readerView->parentWidget() : readerView;
}

QString ReaderChapterObserver::searchText(EPubWebView *)
{
    const ReaderDocumentPane *pane = m_reader ? ReaderHosts::pane(m_reader) : nullptr;
    const QString text = pane ? pane->searchFieldText() : QString();
    // Text that starts with ### is reported as no search, so "###abc" gives an empty string while
    // "abc" is returned unchanged.
    return text.startsWith(QLatin1String("###")) ? QString() : text;
}

bool ReaderChapterObserver::presentReference(EPubWebView *view, const QString &text, const QRectF &rect)
{
    QWidget *scroll = m_reader ? static_cast<QWidget *>(m_reader->pagingScrollView()) : nullptr;
    if (!scroll || !view)
        return false;
    // From the chapter view to the reader's content points, through the screen: the chapter
    // need not sit directly in the reader's scroll view.
    const QPointF origin = QPointF(scroll->mapFromGlobal(view->mapToGlobal(QPoint(0, 0))));
    // Only the position is converted, the size is passed on as it is. With the chapter's corner at
    // (5, 100) in the scroll view, a rectangle at (20, 30) lies at (25, 130) there, and
    // contentPoint turns that into the reader's content position.
    return m_reader->presentReferenceAtRect(
        text, QRectF(m_reader->contentPoint(rect.topLeft() + origin), rect.size()));
}

QString ReaderChapterObserver::findImage(EPubWebView *, const QString &fileName)
{
    return m_reader ? m_reader->epubFindImage(fileName) : QString();
}

void ReaderChapterObserver::webViewDeleteBookNote(EPubWebView *view, QlBookNote *note)
{
    const auto tool = QlModelTool::globalInstance();
    if (!tool || !note || !m_reader)
        return;
    // Worked out before the deletion, while the note's own topic can still be read. The reader's
    // current topic wins; the note's is used only when the reader has none.
    const QString topic = m_reader->currTopicId().isEmpty() ? note->topicid() : m_reader->currTopicId();
    // The reader's own deletion: one undo step that takes the note's cards with it.
    m_reader->delNote(note);
    tool->setTopicDirty(topic);
    tool->savedb();
    // The note itself, as every other deletion hands it: the notebook views and the other
    // readers read its notebook and identity from it. The reader's own answer refreshes the
    // side notes.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ReloadDigestNotes"), m_reader.data(),
        {{QStringLiteral("note"), QVariant::fromValue(note)}, {QStringLiteral("command"), QStringLiteral("delete")}});
    // Sent after the save and in the name of the chapter view, while the notification above names
    // the reader as its sender. Observers that filter by sender depend on this difference.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), static_cast<QObject *>(view),
        {{QStringLiteral("topicid"), topic}});
}

QWidget *ReaderChapterObserver::menuHostView(EPubWebView *)
{
    return m_reader ? m_reader->boardView() : nullptr;
}

int ReaderChapterObserver::studyMode(EPubWebView *)
{
    // The fallback without a reader is 1 here, but 0 in displayMode.
    return m_reader ? ReaderHosts::board(m_reader)->studyMode() : 1;
}

int ReaderChapterObserver::displayMode(EPubWebView *)
{
    return m_reader ? ReaderHosts::board(m_reader)->displayMode() : 0;
}

bool ReaderChapterObserver::enableWiki(EPubWebView *)
{
    return m_reader && ReaderHosts::board(m_reader)->enableWiki();
}

bool ReaderChapterObserver::studyCommandAvailable(EPubWebView *, const QString &handler)
{
    return m_reader && ReaderHosts::board(m_reader)->studyCommandAvailable(handler);
}

bool ReaderChapterObserver::noteEditorOpen(EPubWebView *)
{
    return m_reader && ReaderHosts::pane(m_reader)->noteEditorOpen();
}

bool ReaderChapterObserver::cardHasNoteLine(EPubWebView *)
{
    return m_reader && ReaderHosts::board(m_reader)->cardHasNoteLine();
}

std::optional<QString> ReaderChapterObserver::draftMapNoteId(EPubWebView *)
{
    // The board tells only the draft map's current note: without one it counts as no map.
    const QString id = m_reader ? ReaderHosts::board(m_reader)->draftMapNoteId() : QString();
    // An empty id becomes nullopt, so callers can test the optional alone and never receive an
    // empty id inside it.
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

bool ReaderChapterObserver::appendSubnoteToNote(EPubWebView *, QlBookNote *note)
{
    if (!m_reader || !note)
        return false;
    // The reader gets the note's id, not the pointer. The true returned below means that the
    // request was handed over, not that a subnote was made.
    m_reader->appendSubnoteToNote(note->noteid());
    return true;
}

bool ReaderChapterObserver::speakNote(EPubWebView *view, QlBookNote *note)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    // The reader's own window, not the active one: with two windows open the other may hold
    // another notebook.
    const QObject *window = m_reader ? CheckNotify::windowOfObject(m_reader) : nullptr;
    // The view's window is only a fallback, for when there is no reader or it has no window yet.
    // If neither gives a window, no board is looked up and the result is false.
    if (!window && view)
        window = CheckNotify::windowOfView(view);
    QlStudyBoard *board = app && window ? app->zizidozevuController(window) : nullptr;
    return note && board && board->speech(QVariant::fromValue(note));
}

bool ReaderChapterObserver::notEditable(EPubWebView *)
{
    return m_reader && ReaderHosts::board(m_reader)->notEditable();
}

bool ReaderChapterObserver::browserFullScreen(EPubWebView *)
{
    const auto &fullScreen = ReaderHosts::shared().browserFullScreen;
    // The hook is a callable that may be unset; it is tested before the call, and an unset one
    // counts as not full screen.
    return m_reader && fullScreen && fullScreen(m_reader);
}

bool ReaderChapterObserver::editingFootNote(EPubWebView *)
{
    // True while the pane names a side note being edited; an empty id means that none is.
    return m_reader && !ReaderHosts::pane(m_reader)->sideNoteEditingNoteId().isEmpty();
}

bool ReaderChapterObserver::copyNotesTo(EPubWebView *, const QList<QlBookNote *> &notes)
{
    QList<QlBookNote *> offered = notes;
    // Works on a copy, so the caller's list keeps its null entries. A list of nothing but nulls
    // ends up empty and is refused like an empty one.
    offered.removeAll(nullptr);
    if (!m_reader || offered.isEmpty())
        return false;
    // The document pane of the reader's window answers with its notebook picker.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SelectTopicToCopyNotes"), m_reader.data(),
        {{QStringLiteral("topicid"), m_reader->currTopicId()},
         {QStringLiteral("notes"), QVariant::fromValue(offered)}});
    // True says that the request was posted. The notes are not copied at this point, so callers
    // must not count on the copies being there.
    return true;
}

void ReaderChapterObserver::growMindMap(EPubWebView *)
{
    if (m_reader)
        ReaderHosts::board(m_reader)->growMindMap();
}

bool ReaderChapterObserver::dismissPopover(EPubWebView *)
{
    if (!m_reader)
        return false;
    // The board is asked first, and the pane only if the board had nothing to dismiss. One call
    // therefore does not go on to the pane's popover once the board's has been closed.
    return ReaderHosts::board(m_reader)->dismissBoardPopover() || ReaderHosts::pane(m_reader)->dismissPanePopover();
}

void ReaderChapterObserver::showMessage(EPubWebView *, const QString &message)
{
    if (m_reader)
        m_reader->showHud(message, 2.0);
}
