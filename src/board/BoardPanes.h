// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/QlPanes.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QWidget;
class QlDropTarget;
class QlUIZizidozevuController;

// What the study board asks of its document pane (the reader side: document views, side-notes
// column, navigation bar). The document pane implements it beside its pane class; a pane that
// does not is reached through DocumentPaneStandIn's answers: no document, nothing to undo.
class BoardDocumentPane
{
public:
    virtual ~BoardDocumentPane();
    // Height of the pane's own navigation bar (0 without one).
    virtual double navigationHeight() const = 0;
    // The front document view shows a PDF / an EPUB.
    virtual bool hasPdf() const = 0;
    virtual bool isEpub() const = 0;
    // The front view's excerpt tool: 0 hand, 1 text, 2 rectangle, 3 lasso, 4 and up drawing.
    virtual int highlightMode() const = 0;
    // Sets the tool of every document view.
    virtual void setHighlightMode(int mode) = 0;
    // Every view whose highlight mode is above most takes most.
    virtual void capHighlightMode(int most) { if (highlightMode() > most) setHighlightMode(most); }
    // The side-notes column: 0 off.
    virtual int notemode() const = 0;
    // The side-notes column reviews notes.
    virtual bool sideNotesReviewing() const = 0;
    // The list of the document's notebooks (opened from the bar's notebook title) shows.
    virtual bool notebookSwitcherShown() const { return false; }
    // Opens that list at `anchor` (centred in the window without one); false when the front
    // view has no document or the list cannot be made.
    virtual bool showNotebooksOfDocument(QWidget *anchor)
    {
        Q_UNUSED(anchor)
        return false;
    }
    // Export rendering: the pane keeps its frame.
    virtual bool syncmode() const = 0;
    virtual bool lockBookRelayout() const = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual int bookViewCount() const = 0;
    virtual QString currentBookMd5() const = 0;
    // The focus note of the front document view (empty when none).
    virtual QString focusNoteId() const = 0;
    // Ends excerpt editing in every document view.
    virtual void closeHighlightEdit() = 0;
    // Closes the selection and note menus open over the pages.
    virtual void closeMenusOverPages() = 0;
    virtual void showBar(bool show) = 0;
    virtual void layoutDetailView(bool animated) = 0;
    // Closing: stores which documents show, then closes the document.
    virtual void saveBookViewStatus() = 0;
    virtual void closeBook() = 0;
    // Opening another notebook: the search field and the engine cache start empty.
    virtual void resetForNotebook() = 0;
    // Going back to the library: the side-notes column lets go of the images it keeps.
    virtual void clearSideNotesImages() {}
    // A document's title changed (the library read its own title): the bars showing it follow.
    virtual void refreshDocumentTitles() {}
    // Restores the number of views, their shares and the active one remembered for a notebook.
    virtual void loadBookViewStatusFromTopicId(const QString &topicid) { Q_UNUSED(topicid) }
    // The board hands itself over when it is made.
    virtual void attachBoard(QlStudyBoard *board) { Q_UNUSED(board) }
    // The side-notes column's note editor: open, showing its note in the column, and the id
    // of its first note (empty without an editor).
    virtual bool sideNoteEditorOpen() const { return false; }
    virtual bool sideNoteEditorHasNoteLine() const { return false; }
    virtual QString sideNoteEditorNoteId() const { return {}; }
    // The ids of every note of that editor's card (a flashcard's page shows the note it was
    // made from too), and whether it shows its card in the document (the Book card mode).
    virtual QStringList sideNoteEditorNoteIds() const { return {}; }
    virtual bool sideNoteEditorInBookView() const { return false; }
    // The card that editor shows draws its notes again (a note it shows changed elsewhere).
    virtual void refreshSideNoteEditor() {}
    virtual void closeSideNoteEditor() {}
    // The PDF export's options, shown over the board ({"config": {"onlyFocus"}} or empty).
    virtual void exportPdfPre(const QVariantMap &info) { Q_UNUSED(info) }
    // Every document view lets go of its focus note.
    virtual void clearViewsFocus() {}
    // What the front document view shows: nothing, a PDF, an EPUB or a video.
    enum class DocumentKind { None, Pdf, Epub, Video };
    virtual DocumentKind documentKind() const
    {
        return hasPdf() ? DocumentKind::Pdf : isEpub() ? DocumentKind::Epub : DocumentKind::None;
    }
    // The front view shows an EPUB book, which has its contents as a PDF has.
    virtual bool epubOpen() const { return isEpub(); }
    // The front view's video plays.
    virtual bool videoPlaying() const { return false; }
    // The front view takes new notes (not a read-only notebook).
    virtual bool noteEditable() const { return true; }
    // The front view lets this note be edited: what noteEditable() answers, and not for a note
    // the view shows from another notebook.
    virtual bool noteEditable(const QString &noteid) const
    {
        Q_UNUSED(noteid)
        return noteEditable();
    }
    // The pane's box and cut tools (text box, image box, rectangle cut).
    struct BoxModes
    {
        bool textbox = false;
        bool imagebox = false;
        bool rectcut = false;
    };
    virtual BoxModes boxModes() const { return {}; }
    virtual void setBoxModes(const BoxModes &modes) { Q_UNUSED(modes) }
    // Ends editing the file's pages when it is on: handwriting does not mix with it.
    virtual void leavePdfEditMode() {}
    // The tool codes the pane keeps: kind in the low 16 bits, pen or brush index above.
    virtual qint64 currTool() const { return 0; }
    virtual qint64 lastTool() const { return 0; }
    virtual void setToolCodes(qint64 curr, qint64 last)
    {
        Q_UNUSED(curr)
        Q_UNUSED(last)
    }
    // A tool action of the pane ("penDraw:", "brushDraw:", "eraserDraw:", "textDraw:",
    // "imageDraw:", "rectCut:", "panHighlight:", "textHighlight:"); unknown ones do nothing. The
    // sender is the pressed button (the palette opens at it), or nullptr for the program.
    virtual void toolAction(const QString &action, QWidget *sender)
    {
        Q_UNUSED(action)
        Q_UNUSED(sender)
    }
    // The palette menu of the pane's tool bar is shown; taking it down.
    virtual bool paletteMenuShown() const { return false; }
    virtual void dismissPaletteMenu() {}
    // The notebook of the front document view (empty without a document).
    virtual QString frontTopicId() const { return {}; }
    // Starts the front view's video (after the other players were stopped).
    virtual void playVideo() {}
    // While a handle of the board is dragged the document views keep their layout (the pages
    // are not tiled again at every move), the side-notes column lies over the pages while its
    // own width is dragged, and the column's card editor keeps its scroll place; all of it
    // ends when the drag settles.
    virtual void setLockBookRelayout(bool on) { Q_UNUSED(on) }
    virtual void raiseSideNotes(bool front) { Q_UNUSED(front) }
    virtual void setSideNoteEditorLockScrollUpdate(bool on) { Q_UNUSED(on) }
    // While the side-notes column glides to the width it keeps, the pane lays it out at `width`
    // rather than at the stored one; a negative width ends the glide.
    virtual void setSettlingSideNotesWidth(double width) { Q_UNUSED(width) }
    // The front reader draws its side notes again, their notes changed, after that many seconds.
    virtual void refreshSideNotesSoon(double seconds) { Q_UNUSED(seconds) }
    // The side-notes column's handle and area (the margin drag), and its drop target.
    virtual QWidget *sideNotesHandle() const { return nullptr; }
    virtual QWidget *sideNotesArea() const { return nullptr; }
    virtual QlDropTarget *sideNotesDropTarget() const { return nullptr; }
    // The front view's place: {"page", "percent"} (empty without a document).
    virtual QVariantMap currentLocation() const { return {}; }
    // The pane's contents view (contents, pages, bookmarks) is on screen: it then takes the
    // keys the notebook pane would otherwise be offered first.
    virtual bool contentsViewShown() const { return false; }
    // That view shows as the pane's own popover, not inside the board's docked search in
    // documents (which holds the same view while it searches).
    virtual bool contentsPopoverShown() const { return false; }
    // The list that view shows: 0 contents, 1 pages, 2 bookmarks.
    virtual int contentsMode() const { return 0; }
    // The front reader has text selected.
    virtual bool hasTextSelection() const { return false; }
    // The reading side's key commands, offered last (see QlStudyBoard).
    virtual bool canProcessKeyDown(const QString &key, int flags, bool *checked)
    {
        Q_UNUSED(key)
        Q_UNUSED(flags)
        Q_UNUSED(checked)
        return false;
    }
    virtual void keyDown(const QString &key, int flags)
    {
        Q_UNUSED(key)
        Q_UNUSED(flags)
    }

    // The board-facing side of a window's document pane: the pane itself when it implements
    // this interface, else the shared stand-in.
    static BoardDocumentPane *of(QlDocumentPane *pane);
};

// The answers of a document pane that shows nothing: no document, nothing to undo.
class NoDocumentAnswers : public BoardDocumentPane
{
public:
    double navigationHeight() const override { return 0; }
    bool hasPdf() const override { return false; }
    bool isEpub() const override { return false; }
    int highlightMode() const override { return 0; }
    void setHighlightMode(int) override {}
    int notemode() const override { return 0; }
    bool sideNotesReviewing() const override { return false; }
    bool syncmode() const override { return false; }
    bool lockBookRelayout() const override { return false; }
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    void undo() override {}
    void redo() override {}
    int bookViewCount() const override { return 0; }
    QString currentBookMd5() const override { return {}; }
    QString focusNoteId() const override { return {}; }
    void closeHighlightEdit() override {}
    void closeMenusOverPages() override {}
    void showBar(bool) override {}
    void layoutDetailView(bool) override {}
    void saveBookViewStatus() override {}
    void closeBook() override {}
    void resetForNotebook() override {}
};

// The study commands that live above the board (drawing tools, research, export, review ...).
// Each board has its own commands object, made on its first use by the maker their library
// installs at start-up; until one is installed every command is refused and its button is
// disabled.
class BoardStudyCommands
{
public:
    virtual ~BoardStudyCommands();
    virtual bool canPerform(const QString &command) const = 0;
    // Whether the command is carried out here at all, whatever the board's state now (a button
    // made before the state its command needs is enabled and refuses quietly until then).
    virtual bool carriesOut(const QString &command) const { return canPerform(command); }
    // The command a button sends ("exportNotebook:", "search:" ...) with the button as sender.
    virtual void perform(const QString &command, QObject *sender) = 0;
    // A notification's handler ("openReference:" ...) with the notification's user info.
    virtual void performWithInfo(const QString &handler, const QVariantMap &info)
    {
        Q_UNUSED(info)
        perform(handler, nullptr);
    }

    using Maker = std::function<std::unique_ptr<BoardStudyCommands>(QlUIZizidozevuController &)>;
    // An empty maker restores the refusing stand-in. A board made earlier takes the new maker's
    // commands at its next use.
    static void setMaker(Maker maker);
    // Counts the makers installed, so a board knows when its commands are out of date.
    static int makerSerial();
    // The commands for `board` from the installed maker, or nullptr without one.
    static std::unique_ptr<BoardStudyCommands> make(QlUIZizidozevuController &board);
    // The commands of a board, or the refusing stand-in for no board.
    static BoardStudyCommands &of(QlUIZizidozevuController *board);
    // Refuses every command.
    static BoardStudyCommands &refusing();
};
