// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The window around a popup note editor, as the editor sees it: the study board (its mode,
// bounds and display), the document pane (whether notes may be edited), the root view's safe
// area and the side-notes column. The panes that provide these sit above the editor; the
// window's implementation is found through a provider that the application installs.
//
// The base class is the stand-in while no provider is installed: no study board (every
// rectangle empty, study mode 0), no column (EditorNotesColumn::unavailable()), notes editable,
// the process-wide model tool. Main thread only.

#include <platform/media/SpeechService.h>

#include <QMarginsF>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>

class QlBookNote;
class QlModelTool;
class QObject;
class QWidget;
class EditorNotesColumn;

class NoteEditViewHost
{
public:
    virtual ~NoteEditViewHost() = default;

    virtual EditorNotesColumn *sideNotesColumn();

    // ----- Study board -----
    // 0 reading, 1 note-taking, 2 organising, 3 exercise.
    virtual int studyMode() const { return 0; }
    // 0 notebook, 1 side notes, 2 document.
    virtual int displayMode() const { return 0; }
    virtual bool presentationDisplay() const { return false; }
    // The bounds of the study board's view: the space a floating editor is centred in.
    virtual QRectF studyBoardBounds() const { return {}; }
    // The study board's view, where the cards' menus show; null without a board.
    virtual QWidget *studyBoardView() const { return nullptr; }
    virtual bool canToggleCardHasNoteLine() const { return false; }
    virtual bool cardHasNoteLine() const { return true; }
    // The board lays out its tool picker after the editor's panel moved.
    virtual void layoutCanvasToolPicker() {}
    // Stops a video or audio that plays beside the cards.
    virtual void stopPlayVideoOrAudio() {}
    // Plays the note's media beside the cards; the base plays its audio through the shared
    // note player (false when nothing plays).
    virtual bool playVideoOrAudio(QlBookNote *note);
    // Whether the cards are being read aloud.
    virtual bool speaking() const { return SpeechService::shared().speaking(); }
    // Ends the running flashcard review; false when no study board can (the editor then
    // ends the review itself by closing).
    virtual bool stopCards() { return false; }
    // The note a review was looking at when the user went to its document or map.
    virtual void setReviewingNote(QlBookNote *note) { Q_UNUSED(note) }
    // The board's context (0: the notebook and document opened next; 2: a flashcard deck).
    virtual int contextIndex() const { return 0; }
    virtual void setContextIndex(int index) { Q_UNUSED(index) }
    // The notebook pane reads the notes aloud; false when it cannot.
    virtual bool speech(QObject *sender)
    {
        Q_UNUSED(sender)
        return false;
    }
    // Stops reading aloud.
    virtual void stopSpeech() { SpeechService::shared().stopSpeech(); }
    // After a review: the notebook pane forgets the review's notebooks and search text and
    // reloads its notes a second later.
    virtual void notebookPaneEndReview() {}
    // Sends the study board back to the library; reopening keeps the board, its review and
    // undo steps for a notebook or document opened at once. False when no board can.
    virtual bool goRoot(bool reopening)
    {
        Q_UNUSED(reopening)
        return false;
    }
    // The board mirrors a changed editor arrangement to an external display.
    virtual void syncToExternal() {}
    // The board lays out its panes again (the editor's dimming changed).
    virtual void layoutBoardSubviews() {}
    // The board's own popover (a floating one is content that stays).
    virtual bool hasPopover() const { return false; }
    virtual bool floatingPopoverContent() const { return false; }
    virtual void dismissPopover() {}
    // The board refuses edits (a read-only notebook, a shared deck); drops are refused then.
    virtual bool notEditable() const { return false; }
    // The window's root controller presents a sheet.
    virtual bool rootPresentsController() const { return false; }
    // The bounds of the window's root view (its width decides whether a zoomed editor stays).
    virtual QRectF rootViewBounds() const { return {}; }
    // The notebook pane's current notebook and its list of notebooks (empty: none).
    virtual QString notebookPaneCurrTopic() const { return {}; }
    virtual QStringList notebookPaneTopicList() const { return {}; }

    // ----- Book card mode -----
    // Whether the document pane can show the card's note in its document below a folded
    // editor (a deck's card: its source note's document, which the pane opens for it); without
    // it the Book card mode is refused with a message.
    virtual bool bookViewAvailable(QlBookNote *card) const
    {
        Q_UNUSED(card)
        return false;
    }
    virtual void showDocumentView(bool show) { Q_UNUSED(show) }
    // What of the review's card lies over the document pane: the card unfolded over it, its
    // answer buttons while it is folded (empty: nothing). The pane's reader keeps its page
    // controls under them hidden.
    virtual void setDocumentPagesCovers(const QList<QWidget *> &covers) { Q_UNUSED(covers) }
    // Opens the card's note's document in the pane when another one (or none) is open there,
    // so the card's place can be shown below the folded editor.
    virtual void openCardDocument(QlBookNote *card) { Q_UNUSED(card) }
    // The review bar names the card's own notebook (a deck's card, the deck), also after the
    // document of an earlier card was opened below it, which names the notebook it is shown
    // with.
    virtual void showCardTitle(QlBookNote *card) { Q_UNUSED(card) }
    // The document pane view's top in the editor's parent.
    virtual double documentPaneOriginY() const { return 0; }

    // ----- Document pane and root window -----
    virtual double documentPaneWidth() const { return 0; }
    virtual QMarginsF safeAreaInsets() const { return {}; }
    // The reader's answer whether notes may be edited now (not in review, not presenting,
    // not locked, notebook writable); a null note asks in general.
    virtual bool isNoteEditable(QlBookNote *note) const
    {
        Q_UNUSED(note)
        return true;
    }
    // The column refreshes its rows after the editor moved to another note.
    virtual void refreshNotelineAsync(double delaySeconds) { Q_UNUSED(delaySeconds) }
    // The reader's current document identity when it has a real one, else empty; and the
    // notebook pane's current document, else empty (where idea boxes are filed).
    virtual QString readerMd5Real() const { return {}; }
    virtual QString notebookPaneCurrBook() const { return {}; }
    // A phone-sized screen: never on the desktop, kept for the layout rules that ask.
    virtual bool phoneIdiom() const { return false; }
    // Whether the application draws with the accelerated renderer (the drawing bar's undo and
    // redo need it); the base asks the application.
    virtual bool metalSupported() const;

    virtual std::shared_ptr<QlModelTool> modelTool() const;

    // The services of a window (nullptr: the active window); the stand-in when no provider
    // is installed or it answers none.
    static NoteEditViewHost *forWindow(const QObject *window);
    using Provider = std::function<NoteEditViewHost *(const QObject *window)>;
    static void setProvider(Provider provider);
    static NoteEditViewHost *unavailable();

    // The study board of `window` plays a note's media as it does for every pane: the note's
    // clip in the pane that shows it at the clip's time, else the audio of its comments. The
    // board's playback sits above the editor: the application installs it. False when no
    // board took the note (none installed, or the window has no board).
    using BoardMedia = std::function<bool(const QObject *window, QlBookNote *note)>;
    static void setBoardMedia(BoardMedia media);
    static bool playOnBoard(const QObject *window, QlBookNote *note);
};
