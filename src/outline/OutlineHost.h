// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the outline list reads of the panes around it: the study board (study mode, notebook
// focus), the window's reader (open document, its table of contents) and the notebook pane
// (listed notebooks, outline-with-map mode). Those panes sit above the outline, so they
// implement this and hand it to each list they make.
//
// The base class is the stand-in used until they do: it answers "no study board, no reader,
// no notebook pane" (study mode -1, nothing open, nothing listed), so no mode that needs them
// switches on.

#include <platform/media/SpeechService.h>
#include <platform/text/AttributedString.h>

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QlBookNote;
class QWidget;

class OutlineHost
{
public:
    virtual ~OutlineHost() = default;
    // 0 reading, 1 note-taking, 2 organising, 3 exercise; -1 when there is no study board.
    virtual int studyMode() const { return -1; }
    // A note id, "SEARCH:" + filter text, or empty (the whole notebook).
    virtual QString topicFocusNoteId() const { return {}; }
    // The reader's open document (empty when none) and its table of contents: entries with
    // "level", "parent" (index of the parent entry) and, for EPUB positions, "link".
    virtual QString currentBookMd5() const { return {}; }
    virtual QVariantList tocAll() const { return {}; }
    virtual bool isEpubDocument() const { return false; }
    // The notebooks the notebook pane lists together (empty: one notebook) and whether it
    // shows outline and map side by side.
    virtual QStringList topicList() const { return {}; }
    virtual bool isMixMode() const { return false; }
    // Whether the map stands beside the outline on screen, so it must follow the outline's
    // edits: in the hybrid mode, and also while the document shows beside the pane.
    virtual bool mapBesideOutline() const { return isMixMode(); }
    virtual bool hasChildMindMaps() const { return false; }
    // The side-notes column reviewing cards (the deck header then stays away).
    virtual bool sideNotesReviewMode() const { return false; }
    // The notebook pane's flashcard settings; false when there is no pane to show them.
    virtual bool openFlashcardSettings(QWidget * /*anchor*/) { return false; }
    // Whether a study command ("addToReview:" ...) can run; a row's menu shows it greyed and a
    // key for it does nothing when it cannot.
    virtual bool studyCommandAvailable(const QString & /*handler*/) const { return false; }
    // The notebook the notebook pane shows (only that list writes the outline back) and the
    // number of open windows (other windows are told to reload only when there are some).
    virtual QString notebookPaneTopic() const { return {}; }
    virtual int windowCount() const { return 1; }
    // Leaves the notebook's focus (the study board's focus note becomes empty); false when
    // there is no study board to do it.
    virtual bool clearTopicFocusNote() { return false; }
    // The study board forbids focus changes for now.
    virtual bool lockFocusNote() const { return false; }
    // Drops the notebook pane's selection in its outline and maps; the notebook's focus note
    // stays.
    virtual void clearPaneFocus() {}
    // Forgets the notebook pane's pending return to its saved scroll place (a note just shown
    // keeps its place).
    virtual void cancelPaneRestorePos() {}
    // The reader's register of renders under way; a render the list cancels leaves it.
    virtual void removeWaitingKey(const QString & /*key*/) {}
    // A saved scroll, map refresh or the like that the host does on the list's request.
    virtual void refreshMap(int /*flags*/) {}


    // ----- What rows read of the window -----
    // The short name of a notebook member (the study board's user group map), or empty.
    virtual QString userShortName(const QString & /*authorId*/) const { return {}; }
    // A cloud user's name (the sync engine's cache), or empty.
    virtual QString userNameFromID(const QString & /*authorId*/) const { return {}; }
    // The reader renders its document with notes into a PDF: rows show page badges then.
    virtual bool syncmode() const { return false; }
    // The reader lets the note be edited (review, presentation and read-only states say no).
    virtual bool isNoteEditable(QlBookNote * /*note*/) const { return true; }
    // The study board's display mode and whether it is in right-map mode.
    virtual int displayMode() const { return 0; }
    // The window's video document plays a whole video (not a one-time clip): clips of the
    // list do not play then.
    virtual bool documentVideoPlaying() const { return false; }
    // Has the document side play a clip later (the side-notes column's note editor, else the
    // video document); false when neither is there, and the list plays it itself.
    virtual bool handOverVideo(const QString & /*noteid*/) { return false; }
    // Title links of a text: {"attributeString", "rangeList"}, or empty when it has none. The
    // study tools install the marker that finds them (the host's window's dictionary); without
    // it no text has any.
    virtual QVariantMap processHotwords(const AttributedString &text,
                                        const QVariantMap &attributes, bool hashtags);
    using HotWordMarker = std::function<QVariantMap(const OutlineHost &host,
                                                    const AttributedString &text, bool hashtags)>;
    static void setHotWordMarker(HotWordMarker marker);
    // Row pictures are made at once on the main thread (the outline is being rendered to
    // pages or a picture, or exported).
    virtual bool syncLoadImages() const { return false; }
    // A note's medium could not be loaded: the cloud sync engine may fetch it again.
    virtual void checkMedia(const QString & /*noteid*/, const QString & /*hash*/) {}
    // The id of the first note of the open popup note editor, or empty when none is open.
    virtual QString popupEditorNoteId() const { return {}; }

    // The study board's state that row menus and taps read.
    virtual bool boardNotEditable() const { return false; }
    virtual bool enableWiki() const { return false; }
    virtual bool cardHasNoteLine() const { return true; }
    // Something on the pasteboard can be pasted onto a note.
    virtual bool pastable() const { return false; }
    // The web browser's mode (2: research).
    virtual int browserMode() const { return 0; }
    virtual bool rightMapMode() const { return false; }
    // The draft mind map is open, and the id of its current note.
    virtual bool hasDraftMindMap() const { return false; }
    virtual QString draftMapCurrentNoteId() const { return {}; }
    // The floating mind map is on screen.
    virtual bool floatingMapOnScreen() const { return false; }
    // The list is the study board's document search list; whether the board shows one at all.
    virtual bool isDocumentSearchList(const QObject * /*list*/) const { return false; }
    virtual bool documentSearchListShown() const { return false; }
    // Notes are being read aloud.
    virtual bool speaking() const { return SpeechService::shared().speaking(); }
    // Moves the study board's pane split one step (a tap on a deck card in display mode 0).
    virtual void resizeSplit() {}
    // The study board's view is hidden (the library shows), and the board's context index
    // (0 documents, 1 notebooks, 2 decks) as the library uses it.
    virtual bool studyBoardHidden() const { return false; }
    virtual void setBoardContextIndex(int /*index*/) {}
    // Takes the study board back to its root (the library), as its root command does.
    virtual void goBoardRoot() {}
    // The study board's view, where the list's menus show; null without a board.
    virtual QWidget *studyBoardView() const { return nullptr; }
    // Closes the study board's popover.
    virtual void dismissPopover() {}
    // Hides the notebook pane's document tips (the list scrolls or is pinched under them).
    virtual void dismissBookTipsFrom(QWidget * /*sender*/) {}
    // Makes the note the notebook's focus note; false without a study board to do it.
    virtual bool setTopicFocusNoteId(const QString & /*noteid*/) { return false; }
    // Gives a note just made a free place on the notebook pane's map (nothing without a map).
    virtual void placeNewNoteOnMap(QlBookNote * /*note*/) {}
    // The side-notes column is commenting or the popup note editor is editing.
    virtual bool editorBusy() const { return false; }
    // The side-notes column has a note edit view open.
    virtual bool sideNotesEditViewOpen() const { return false; }
    // The side-notes column has its note editor open (a new note left empty then stays).
    virtual bool sideNotesEditorOpen() const { return false; }
    // The document pane's notebook chooser copying the notes into the notebook picked, and its
    // deck chooser cloning them into a deck (alert: offer the descendants too); false when
    // there is no document pane to ask.
    virtual bool copyNotesToNotebook(QWidget * /*anchor*/, const QString & /*topicid*/,
                                     const QList<QlBookNote *> & /*notes*/)
    {
        return false;
    }
    virtual bool copyNotesToDeck(QWidget * /*anchor*/, const QString & /*topicid*/,
                                 const QList<QlBookNote *> & /*notes*/,
                                 const QList<QlBookNote *> & /*topNotes*/, bool /*alert*/)
    {
        return false;
    }
    // The author deletions of a shared notebook are recorded with (empty when not shared).
    virtual QString authorForWriting(const QString & /*topicid*/) const { return {}; }
    // Pages the open popup note editor to the note.
    virtual void scrollEditorToNote(const QString & /*noteid*/) {}
    // The list is the outline of the study board's quick search; that search's editing switch
    // (turned on) and its mask mode switch. False when there is no quick search to ask.
    virtual bool isQuickSearchOutline(const QObject * /*list*/) const { return false; }
    // Turns the notebook pane's multi-selection on (its Select switch, with its edit bar); false
    // when there is no pane to ask.
    virtual bool beginPaneMultiSelection() { return false; }
    virtual bool quickSearchEdit() { return false; }
    virtual bool toggleQuickSearchMaskMode() { return false; }

    // The stand-in shared by lists whose host has not registered one.
    static OutlineHost *unavailable();
};

// What the outline asks of its window's root controller, which registers itself at start-up:
// locking key handling while the inline editor moves between items. Without a registration
// nothing is locked.
class OutlineWindowServices
{
public:
    virtual ~OutlineWindowServices() = default;
    // Locks (on) or unlocks the key processing of the window of `view`; an unlock may wait
    // `delay` seconds.
    virtual void setLockKeyprocess(QWidget *view, bool on, double delay) = 0;

    static OutlineWindowServices *instance();
    static void registerInstance(OutlineWindowServices *services);
};
