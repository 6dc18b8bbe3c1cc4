// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the map views ask of the study board and the document reader of their window. The
// study board lives above the map in the library order, so it registers its implementation at
// start-up; until it does, the stand-in answers as a window without a study board would: no
// board focus, no outline gesture, no sketch or drag-and-drop mode, no popover. Note
// editability asks the window's document reader when there is one. Main thread only.

#include "MapInkTool.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class GestureRecognizer;
class QlBookNote;
class QWidget;

namespace mindmap {

class MapBoardHost
{
public:
    virtual ~MapBoardHost();

    // The board's focus note id when the map at `view` follows the board's focus (it shows the
    // notebook of the board's notebook pane and is not a floating mini map); nullopt otherwise.
    virtual std::optional<QString> boardFocusNoteId(const QWidget *view, const QString &topicid);
    // Writes the board's focus; false when the board does not own the focus of this map.
    virtual bool setBoardFocusNoteId(const QWidget *view, const QString &topicid,
                                     const QString &noteid);
    // The notebook shown by the window's notebook pane (empty: none).
    virtual QString notebookPaneTopic(const QWidget *view);
    // The notebook pane's outline pan gesture, which the map's scrolling waits for.
    virtual GestureRecognizer *outlineGesture(const QWidget *view);
    // The board draws on the map (map sketch mode).
    virtual bool sketchModeInMap(const QWidget *view);
    // The tool a stroke drawn by hand on the map takes (the stand-in: a black 3-point pen).
    virtual MapInkTool mapInkTool(const QWidget *view);
    // Drag-and-drop mode (and not in a draft map).
    virtual bool dragAndDropMode(const QWidget *view);
    // A popover of the board is open that should swallow map clicks.
    virtual bool hasBlockingPopover(const QWidget *view);
    // The notebook pane that holds the map is faded out (alpha 0), or not fully opaque.
    virtual bool notebookPaneTransparent(const QWidget *view);
    virtual bool notebookPaneTranslucent(const QWidget *view);
    // The board's study mode (2: notebook beside documents), display mode, narrow layout.
    virtual int studyMode(const QWidget *view);
    virtual int displayMode(const QWidget *view);
    virtual bool isNarrowMode(const QWidget *view);
    // Whether `view` is the main map of the window's notebook pane.
    virtual bool isNotebookPaneMainMap(const QWidget *view);
    // Whether the window's notebook pane shows its map and its outline side by side.
    virtual bool notebookPaneMixMode(const QWidget *view);
    // The board's quick-search outline list while it is shown over the notebook pane; null
    // when there is none (the stand-in never has one).
    virtual QWidget *quickSearchOutline(const QWidget *view);
    // What the notebook pane lays over the map's top edge (its bar and the title button of the
    // map's spaces), lowest of them; null when nothing does. A view of the whole map keeps below it.
    virtual QWidget *mapTopCover(const QWidget *view);
    // What the notebook pane may show over the map's bottom edge (the label of where new
    // excerpts go, which fades in and out in its place); null when nothing does. A view of the
    // whole map keeps above it while it is shown.
    virtual QWidget *mapBottomCover(const QWidget *view);
    // Whether notes may be edited in the window's reader (empty id: editing in general).
    virtual bool isNoteEditable(const QWidget *view, const QString &noteid);
    // The side-notes column shows its note editor while the board shows side notes: an
    // emptied title then keeps its node.
    virtual bool sideNotesEditorOpen(const QWidget *view);
    // The board's node drag mode: 0 one-way link, 1 two-way link, 2 clone, 3 move, 4 reference.
    virtual int draggingCopy(const QWidget *view);
    // The side-notes column reviews notes (editing commands pause).
    virtual bool sideNotesReviewing(const QWidget *view);
    // The board keeps its focus note while a drop is handed over.
    virtual bool lockFocusNote(const QWidget *view);
    virtual void setLockFocusNote(const QWidget *view, bool on);
    // The notebook pane drops its focus note and selection (a focus asked for while the board
    // keeps its own), and forgets a scroll position it was about to restore (a note framed
    // meanwhile keeps its place).
    virtual void clearNotebookPaneFocus(const QWidget *view);
    virtual void cancelNotebookPaneRestorePos(const QWidget *view);
    // Puts the notebook pane into its edit mode (the maps' multi-selection), or out of it.
    virtual void toggleNotebookPaneEditMode(const QWidget *view);
    // Shows the notebook pane's multi-edit button as the pane's edit mode stands (a mini map
    // over it may have changed it meanwhile).
    virtual void restoreNotebookPaneMultiEditButton(const QWidget *view);
    // The notebook pane's own map (nullptr: none).
    virtual QWidget *notebookPaneMap(const QWidget *view);
    // Moves the split so the notebook side grows, towards the document wherever the map sits.
    virtual void widenNotebookSide(const QWidget *view);
    // The note card reviewing goes on from.
    virtual void setReviewingNote(const QWidget *view, const QString &noteid);
    // The board shows a presentation: no progress displays over it.
    virtual bool presentationDisplay(const QWidget *view);
    // The notebook pane's idea-box button, under which its focus messages show; null without one.
    virtual QWidget *notebookPaneIdeaButton(const QWidget *view);
    // Moves the board's split one step to the right, as a node dragged from a map shown beside
    // the document to another application begins.
    virtual void resizeBoardRight(const QWidget *view);

    // The board's view, in which the map's popup menus show (the window without a board).
    virtual QWidget *boardView(const QWidget *view);
    // The root controller's view, where colour and hashtag popovers are anchored.
    virtual QWidget *rootView(const QWidget *view);
    // Something on the clipboard can be pasted into a note.
    virtual bool pastable(const QWidget *view);
    // Research on the web is switched on; the board is in its non-editable state.
    virtual bool enableWiki(const QWidget *view);
    // Whether the study command `handler` ("addToReview:" ...) can run: the commands above the
    // board may not be installed, and the stand-in has none.
    virtual bool studyCommandAvailable(const QWidget *view, const QString &handler);
    virtual bool notEditable(const QWidget *view);
    // Opened notes show the note line of the card.
    virtual bool cardHasNoteLine(const QWidget *view);
    // The side-notes column's editor is adding a comment; the popover editor is editing.
    virtual bool sideNotesCommenting(const QWidget *view);
    virtual bool popoverEditorEditing(const QWidget *view);
    // The first note the side-notes column's editor shows (empty: no editor).
    virtual QString sideNotesEditorNoteId(const QWidget *view);
    // Closes the side-notes column's note editor (nothing without one).
    virtual void closeSideNotesEditor(const QWidget *view);
    // Holds the side-notes column's editor at its scroll position while the panes refresh.
    virtual void setSideNotesEditorLockScrollUpdate(const QWidget *view, bool on);
    // The board's floating mini map is on screen.
    virtual bool floatingMapShown(const QWidget *view);
    // Hides the notebook pane's document tips.
    virtual void dismissBookTips(const QWidget *view);
    // A double click on a node in map sketch mode focuses the map on it (the board's setting).
    virtual bool doubleClickFocus(const QWidget *view);
    // The document open in the window's reader (empty: none).
    virtual QString readerDocument(const QWidget *view);
    // The node of the reader's contents that should hold a note of its open document, or
    // none (another document, or no contents).
    virtual QlBookNote *contentsNodeForNote(const QWidget *view, QlBookNote *note);
    // The draft or child map floating over the board, while it shows; none otherwise.
    virtual QWidget *draftMapView(const QWidget *view);
    // The reader's notes may be recognised by text recognition; the in-app browser shows
    // research (browser mode 2).
    virtual bool researchBrowserOpen(const QWidget *view);
    // The notebook pane's actions on notes: link mode, cut/copy/reference of the selection
    // (mode 1 cut, 0 copy, 2 reference), the notebook picker for copies (deck: flashcards),
    // dropping a note from the dictionary list. False: not available in this window.
    virtual bool startLinking(const QWidget *view, const QString &noteid);
    virtual bool cutOrCopySelection(const QWidget *view, int mode);
    virtual bool selectTopicForNotes(const QWidget *view, const QRectF &rect,
                                     const QStringList &noteids, bool flashcards,
                                     const QStringList &topNoteids, bool alert);
    virtual void clearDictNotesInfo(const QWidget *view, const QString &noteid);
    // Records an audio comment for the note (index -1: a new comment); false: not available.
    virtual bool recordAudio(const QWidget *view, const QString &noteid, const QRectF &rect);

    // The document side takes a clip instead of the map (its note editor or video document);
    // false: nothing there plays it.
    virtual bool handOverVideo(const QWidget *view, const QString &noteid);
    // The window's video document plays a whole video (not a one-time clip).
    virtual bool documentVideoPlaying(const QWidget *view);
    // The notebook pane lists its child maps as asked from the draft map; false: no pane.
    virtual bool openIdeaFromDraft(const QWidget *view, QObject *sender);
    // The short name the study board's user group gives a notebook member (view null: the
    // main window's board); empty when it knows none.
    virtual QString memberShortName(const QWidget *view, const QString &authorId);

    static MapBoardHost *installed();
    static void install(std::unique_ptr<MapBoardHost> host);
};

} // namespace mindmap
