// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapBoardHost.h"
#include <platform/foundation/ProviderSlot.h>
#include <typeinfo>

#include <app/AppDelegate.h>
#include <editor/NotePasteboard.h>
#include <reader/BookViewController.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

namespace mindmap {

namespace {
std::unique_ptr<MapBoardHost> &slot()
{
    // Built on the first call, so install() also works when it runs during the static
    // initialisation of another source file, whatever the order of those initialisers.
    static std::unique_ptr<MapBoardHost> host;
    return host;
}
} // namespace

// Virtual in the header, so the slot's unique_ptr destroys a registered subclass completely
// through the base pointer.
MapBoardHost::~MapBoardHost() = default;

std::optional<QString> MapBoardHost::boardFocusNoteId(const QWidget *, const QString &)
{
    // nullopt is distinct from an empty id: it says that the board does not own this map's focus,
    // while an empty string would be an answer from the board.
    return std::nullopt;
}

bool MapBoardHost::setBoardFocusNoteId(const QWidget *, const QString &, const QString &)
{
    // The id is not kept anywhere; false tells the caller that the focus is still its own to
    // store.
    return false;
}

QString MapBoardHost::notebookPaneTopic(const QWidget *)
{
    return {};
}

GestureRecognizer *MapBoardHost::outlineGesture(const QWidget *)
{
    return nullptr;
}

bool MapBoardHost::isNotebookPaneMainMap(const QWidget *)
{
    return false;
}

bool MapBoardHost::notebookPaneMixMode(const QWidget *)
{
    return false;
}

QWidget *MapBoardHost::quickSearchOutline(const QWidget *)
{
    return nullptr;
}

QWidget *MapBoardHost::mapTopCover(const QWidget *)
{
    return nullptr;
}

QWidget *MapBoardHost::mapBottomCover(const QWidget *)
{
    return nullptr;
}

bool MapBoardHost::sketchModeInMap(const QWidget *)
{
    return false;
}

MapInkTool MapBoardHost::mapInkTool(const QWidget *)
{
    return {};
}

bool MapBoardHost::dragAndDropMode(const QWidget *)
{
    return false;
}

bool MapBoardHost::hasBlockingPopover(const QWidget *)
{
    return false;
}

bool MapBoardHost::notebookPaneTransparent(const QWidget *)
{
    return false;
}

bool MapBoardHost::notebookPaneTranslucent(const QWidget *)
{
    return false;
}

int MapBoardHost::studyMode(const QWidget *)
{
    return 0;
}

int MapBoardHost::displayMode(const QWidget *)
{
    return 0;
}

bool MapBoardHost::isNarrowMode(const QWidget *)
{
    return false;
}

bool MapBoardHost::isNoteEditable(const QWidget *view, const QString &noteid)
{
    // Without a reader in the window nothing restricts editing the map.
    AppDelegate *app = AppDelegate::sharedInstance();
    // The null check on view must come before view->window() below.
    if (!app || !view)
        return true;
    // The cast gives null both when the window has no controller and when the controller is of
    // another class; either way the note counts as editable. The id goes to the reader unchanged,
    // empty ids included.
    auto *reader = qobject_cast<BookViewController *>(app->bookViewController(view->window()));
    return !reader || reader->isNoteEditable(noteid);
}

bool MapBoardHost::sideNotesEditorOpen(const QWidget *)
{
    return false;
}

int MapBoardHost::draggingCopy(const QWidget *)
{
    // Zero is a drag mode of its own (one-way link), not a sign that no mode is set.
    return 0;
}

bool MapBoardHost::sideNotesReviewing(const QWidget *)
{
    return false;
}

bool MapBoardHost::lockFocusNote(const QWidget *)
{
    return false;
}

// Nothing is remembered, so lockFocusNote() still answers false after a call with true.
void MapBoardHost::setLockFocusNote(const QWidget *, bool) {}

void MapBoardHost::clearNotebookPaneFocus(const QWidget *) {}

void MapBoardHost::cancelNotebookPaneRestorePos(const QWidget *) {}

void MapBoardHost::toggleNotebookPaneEditMode(const QWidget *) {}
void MapBoardHost::restoreNotebookPaneMultiEditButton(const QWidget *) {}

QString MapBoardHost::memberShortName(const QWidget *, const QString &)
{
    return {};
}

QWidget *MapBoardHost::notebookPaneMap(const QWidget *)
{
    return nullptr;
}

void MapBoardHost::widenNotebookSide(const QWidget *) {}

void MapBoardHost::setReviewingNote(const QWidget *, const QString &) {}

bool MapBoardHost::presentationDisplay(const QWidget *)
{
    return false;
}

QWidget *MapBoardHost::notebookPaneIdeaButton(const QWidget *)
{
    return nullptr;
}

void MapBoardHost::resizeBoardRight(const QWidget *) {}

QWidget *MapBoardHost::boardView(const QWidget *view)
{
    // window() returns the widget itself when it is already top-level, so the result is null only
    // for a null view. rootView() answers the same widget, so menus and popovers share one anchor
    // here.
    return view ? view->window() : nullptr;
}

QWidget *MapBoardHost::rootView(const QWidget *view)
{
    return view ? view->window() : nullptr;
}

bool MapBoardHost::pastable(const QWidget *)
{
    // A note link, a text or a picture: another program's private type pastes nothing.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard && NotePasteboard::canPaste(clipboard->mimeData());
}

bool MapBoardHost::enableWiki(const QWidget *)
{
    return true;
}

bool MapBoardHost::studyCommandAvailable(const QWidget *, const QString &)
{
    return false;
}

bool MapBoardHost::notEditable(const QWidget *)
{
    return false;
}

bool MapBoardHost::cardHasNoteLine(const QWidget *)
{
    return false;
}

bool MapBoardHost::sideNotesCommenting(const QWidget *)
{
    return false;
}

bool MapBoardHost::popoverEditorEditing(const QWidget *)
{
    return false;
}

QString MapBoardHost::sideNotesEditorNoteId(const QWidget *)
{
    return {};
}

void MapBoardHost::closeSideNotesEditor(const QWidget *) {}

void MapBoardHost::setSideNotesEditorLockScrollUpdate(const QWidget *, bool) {}

bool MapBoardHost::floatingMapShown(const QWidget *)
{
    return false;
}

void MapBoardHost::dismissBookTips(const QWidget *) {}

bool MapBoardHost::doubleClickFocus(const QWidget *)
{
    return false;
}

QString MapBoardHost::readerDocument(const QWidget *view)
{
    // The window's reader knows its document without a study board.
    AppDelegate *app = AppDelegate::sharedInstance();
    // An empty id stands for no document, so callers cannot tell a missing application or view
    // from a window without a reader.
    if (!app || !view)
        return {};
    auto *reader = qobject_cast<BookViewController *>(app->bookViewController(view->window()));
    return reader ? reader->currentBookMd5() : QString();
}

QlBookNote *MapBoardHost::contentsNodeForNote(const QWidget *view, QlBookNote *note)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    // The note is checked as well, so the reader is never asked about a null one.
    if (!app || !view || !note)
        return nullptr;
    auto *reader = qobject_cast<BookViewController *>(app->bookViewController(view->window()));
    return reader ? reader->currentGroupNoteForNote(true, note) : nullptr;
}

QWidget *MapBoardHost::draftMapView(const QWidget *)
{
    return nullptr;
}

bool MapBoardHost::researchBrowserOpen(const QWidget *)
{
    return false;
}

bool MapBoardHost::startLinking(const QWidget *, const QString &)
{
    return false;
}

bool MapBoardHost::cutOrCopySelection(const QWidget *, int)
{
    // The mode is not looked at; false reports that nothing was cut, copied or referenced.
    return false;
}

bool MapBoardHost::selectTopicForNotes(const QWidget *, const QRectF &, const QStringList &, bool,
                                       const QStringList &, bool)
{
    return false;
}

void MapBoardHost::clearDictNotesInfo(const QWidget *, const QString &) {}

bool MapBoardHost::recordAudio(const QWidget *, const QString &, const QRectF &)
{
    return false;
}

bool MapBoardHost::handOverVideo(const QWidget *, const QString &)
{
    return false;
}

bool MapBoardHost::documentVideoPlaying(const QWidget *)
{
    return false;
}

bool MapBoardHost::openIdeaFromDraft(const QWidget *, QObject *)
{
    return false;
}

MapBoardHost *MapBoardHost::installed()
{
    // Created on demand, so callers get a host even before any registration, and again after
    // install() was given null.
    if (!slot())
        slot() = std::make_unique<MapBoardHost>();
    // The slot keeps ownership. The pointer is good only until the next install(), so fetch it
    // anew rather than storing it.
    return slot().get();
}

PROVIDER_SLOT("mindmap::MapBoardHost", [] {
    if (!slot())
        return true;
    const MapBoardHost &held = *slot();
    // typeid on a reference to a polymorphic class gives the dynamic type, so a subclass compares
    // unequal even though it is held as MapBoardHost.
    return typeid(held) == typeid(MapBoardHost);
});

void MapBoardHost::install(std::unique_ptr<MapBoardHost> host)
{
    // The previous host is destroyed here, which ends the life of pointers that installed()
    // returned earlier.
    slot() = std::move(host);
}

} // namespace mindmap
