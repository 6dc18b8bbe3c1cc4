// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the reader needs of the notebook store and of the panes above it.
//
// The store side is one narrow interface over the model tool (document path, reading state,
// notebook options, interface status), so the reader's open and close are tested over a small
// fake. The study board and the document pane are higher libraries: they implement the two
// pane interfaces and register lookups at start-up. Until "Study board I" and "Document pane
// I" land, the stand-ins answer for a fresh board (study mode 1, display mode 1, nothing
// locked) and for a pane that lays one reader out over its own view; commands that need
// those panes (closing a reader from its close button) are refused as not available.

#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class SerialQueue;
#include <memory>
#include <optional>

class BookViewController;
class QlBookNote;
class QImage;
class QWidget;

// A document's reading state ("BookConfig").
struct ReadingState
{
    QVariant currpage;
    QVariant currpageoff;
    QVariant currpagepercent;
    double fontScale = 0;
    QString fontName;
};

// Where an excerpt note sits, for opening a document at it.
struct NoteAnchor
{
    bool valid = false;
    QString topicid;
    QVariant startpage;
    int endpage = 0;
    QString startpos;
    QString endpos;
};

// A note of the notebook's custom outline as the contents show it.
struct OutlineNoteInfo
{
    bool exists = false;
    QString title; // the note's first text
    QString topicid;
    QString bookmd5;
    QVariant startpage; // null when the note has none
};

class ReaderStore
{
public:
    virtual ~ReaderStore() = default;
    // The document's file, or empty when the store knows none.
    virtual QString bookPath(const QString &md5) = 0;
    // The document's title as the library shows it: its own, else its file's name.
    virtual QString bookTitle(const QString &md5);
    virtual ReadingState readingState(const QString &md5) = 0;
    virtual void setFontScale(const QString &md5, double scale) = 0;
    virtual void setFontName(const QString &md5, const QString &fontName) = 0;
    // Notebook options, replaced as a whole; setting them marks the notebook dirty.
    virtual QVariantMap topicOptions(const QString &topicid) = 0;
    virtual void setTopicOptions(const QString &topicid, const QVariantMap &options) = 0;
    // The number of documents the notebook lists.
    virtual int bookCountOfTopic(const QString &topicid) = 0;
    virtual QVariantMap uiStatus() = 0;
    virtual void setUiStatusValue(const QString &key, const QVariant &value) = 0;
    // The "cropmaps" of the settings record's interface status: the crops of documents read
    // without a notebook (document identity → rectangle value).
    virtual QVariantMap settingsCropMaps() = 0;
    virtual void setSettingsCropMaps(const QVariantMap &crops) { Q_UNUSED(crops) }
    // Stamps the document's and the notebook's last visit.
    virtual void stampVisit(const QString &md5, const QString &topicid) = 0;
    virtual NoteAnchor noteAnchor(const QString &noteid) = 0;
    // The number of ordinary notes (no outline notes) of a notebook's document from the top
    // of one page to the top of another.
    virtual int notesCountBetween(const QString &topicid, const QString &md5, int startPage,
                                  int endPage) = 0;
    virtual OutlineNoteInfo outlineNote(const QString &noteid) = 0;
    // One named undo step of the window's undo manager around the changes between the calls
    // (groups nest). A store without undo makes the changes all the same.
    virtual void beginUndoGroup(const QString &name, const QVariantMap &info)
    {
        Q_UNUSED(name)
        Q_UNUSED(info)
    }
    virtual void endUndoGroup() {}
    // Deletes the notebook's notes of a document on the given pages, with the map-sketch note
    // of each page last; answers how many were deleted.
    virtual int deleteNotesOfPages(const QString &topicid, const QString &md5, const QList<int> &pages)
    {
        Q_UNUSED(topicid)
        Q_UNUSED(md5)
        Q_UNUSED(pages)
        return 0;
    }
    virtual void save() {}
    // The documents folder edited documents are written into.
    virtual QString documentsFolder();

    // The model tool's implementation unless a test installed another.
    static ReaderStore &shared();
    static void setShared(std::unique_ptr<ReaderStore> store); // nullptr: the model tool's
};

// What the reader asks of its window's study board.
class ReaderStudyBoard
{
public:
    virtual ~ReaderStudyBoard() = default;
    virtual int studyMode() const = 0;
    virtual int displayMode() const = 0;
    virtual bool lockRead() const = 0;
    virtual bool notEditable() const = 0;
    virtual bool topicReadOnly() const = 0;
    virtual bool presentationDisplay() const = 0;
    // Note-info trees of the notes the notebook uses as its own outline roots ("noteid",
    // "bookmd5", "startpage", "mindlinks", "zindex", "childrenContents"); none until the board
    // keeps such an outline.
    virtual QVariantList tocNoteList() const { return {}; }
    virtual bool sketchModeInDoc() const = 0;
    // Handwriting is written out as text (a tap on a text box edits it).
    virtual bool sketchWriteMode() const { return false; }
    virtual bool loading() const = 0;
    virtual void willAppear() = 0;
    virtual void layoutMapAndBooks() = 0;

    // Excerpt work. The answers below stand for a board that has none of these yet: new
    // excerpts stay out of the mind map, no recognition runs, no notebook pane shows a note.
    virtual bool addToMapMode() const { return false; }
    // Add-to-map mode off for a batch of excerpts, then back as the settings say.
    virtual void disableAddMap() {}
    virtual void updateAddMapMode() {}
    virtual bool autoOCRMode() const { return false; }
    virtual bool isValidForceOCR(const QString &) const { return false; }
    virtual bool enableWiki() const { return false; }
    // Whether the study command `handler` ("addToReview:" ...) can run; none until the
    // commands above the board are installed.
    virtual bool studyCommandAvailable(const QString &handler) const
    {
        Q_UNUSED(handler)
        return false;
    }
    virtual bool emphasisAsClozeOnBook() const { return false; }
    // The emphasis tool is on: a selection inside an excerpt emphasises its words.
    virtual bool emphasisMode() const { return false; }
    virtual QString topicFocusNoteId() const { return {}; }
    virtual void setTopicFocusNoteId(const QString &) {}
    // The notebook pane's focused note that is on screen, or empty.
    virtual QString visibleFocusNoteId() const { return {}; }
    // Gives a note just made a free place in view on the notebook pane's map; false when no
    // map is on screen (the note keeps its position).
    virtual bool initMindmapPosition(QlBookNote *note)
    {
        Q_UNUSED(note)
        return false;
    }
    // The board's view, over which menus are placed; null: the reader's window.
    virtual QWidget *boardWidget() const { return nullptr; }
    // The notebook pane's frame in the board's view; empty without one.
    virtual QRectF notebookPaneFrame() const { return {}; }
    // Closes the board's popover; false when none was shown.
    virtual bool dismissBoardPopover() { return false; }
    // The draft mind map's current note, or empty.
    virtual QString draftMapNoteId() const { return {}; }
    // A draft mind map is open (it may have no current note).
    virtual bool hasDraftMindMap() const { return false; }
    // The notebook the board's notebook pane shows, or empty.
    virtual QString notebookPaneTopicId() const { return {}; }
    // The notebook pane hides the notebook's highlight-only notes again and redraws.
    virtual void hideNotebookHighlights() {}
    // Opens the mind map; turns the add-to-map mode on.
    virtual void goMindMap() {}
    virtual void forceEnableAddMap() {}
    // The open document's file was replaced by an edited one with a new identity.
    virtual void documentReplaced(const QString &, const QString &) {}
    // The card editor shows the side-notes line.
    virtual bool cardHasNoteLine() const { return false; }
    // Organize mode: moves the split one step so the mind map grows.
    virtual void growMindMap() {}
    // The board's focus note of the map (new map notes go under or after it).
};

// What the reader asks of its window's document pane.
class ReaderDocumentPane
{
public:
    virtual ~ReaderDocumentPane() = default;
    // The frame the pane gives this reader, or a null rectangle to keep the view's own.
    virtual QRectF frameForBookViewController(const BookViewController *reader) const = 0;
    virtual bool noteMode() const = 0;
    virtual int bookViewControllerCount() const = 0;
    virtual bool lockBookRelayout() const = 0;
    virtual bool summaryViewShown() const = 0;
    // The text of the pane's document search field (empty without one).
    virtual QString searchFieldText() const { return {}; }
    // The pane's view, which holds the reader's menus over the notebook pane; null: none.
    virtual QWidget *paneView() const { return nullptr; }
    // False when the pane cannot do it (not available).
    virtual bool closeView(BookViewController *reader) = 0;
    virtual void toggleBar() = 0;
    virtual void saveBookViewStatus() = 0;
    // The pane's modes the gesture rules read, and its whole-word choice for selections.
    virtual bool wholeWord() const { return true; }
    virtual bool applePencilMode() const { return false; }
    virtual void setApplePencilMode(bool) {}
    // The tool in use before the current one comes back (after a single eraser stroke).
    virtual void goToPreviousTool() {}
    // The pane's one-at-a-time queue for link work (footnote texts); nullptr when it has none.
    virtual SerialQueue *linkQueue() const { return nullptr; }
    virtual bool textboxMode() const { return false; }
    virtual bool imageboxMode() const { return false; }
    virtual bool rectcutMode() const { return false; }
    virtual bool pdfEditMode() const { return false; }
    // The side-notes column reviews its notes as cards: the notes stay as the review shows them.
    virtual bool sideNotesReviewing() const { return false; }
    // The side-notes column has a note editor open.
    virtual bool noteEditorOpen() const { return false; }
    // That editor stands over the document as a panel of its own, neither tied to a note line
    // nor showing its note in the book view: the pages under it are not laid out meanwhile,
    // and closing it lays them out again.
    virtual bool sideNoteEditorCoversPages() const { return false; }
    // The keys of the entries the side-notes column holds (note ids, link keys); a pane
    // without the column holds none.
    virtual QStringList sideNoteKeys() const { return {}; }
    // The side-notes column's link popup and note editor views while they show (nullptr when
    // not), and whether that editor floats as a note-line panel or runs modally.
    virtual QWidget *sideLinkPopupView() const { return nullptr; }
    virtual QWidget *sideNoteEditView() const { return nullptr; }
    virtual bool sideNoteEditViewHasNoteLine() const { return false; }
    virtual bool sideNoteEditViewModal() const { return false; }
    // The side notes' open note editor keeps where its review stands.
    virtual void saveSideNoteEditorProgress() {}
    // The pen and brush settings of the pane's tools, loaded before a handwriting layer takes
    // that tool; whether the pane replays a recording's drawing (its action list then follows
    // every commit).
    virtual void loadPenInfo() {}
    virtual void loadBrushInfo() {}
    virtual bool hasActionsPlayer() const { return false; }
    // Closes the pane's popover; false when none was shown.
    virtual bool dismissPanePopover() { return false; }
    // Closes the colour palette when it is open.
    virtual void closePalette() {}
    // Ends the inline edit of a side note; the note that edit is for (empty when none).
    virtual void endSideNoteEdit() {}
    // Starts a new comment beside a note in the side-notes column.
    virtual void startSideNoteComment(const QString &noteid) { Q_UNUSED(noteid) }
    virtual QString sideNoteEditingNoteId() const { return {}; }
    // The first of the notes the side-notes column's note editor edits (empty: no editor, or
    // one without notes): the selection's merge, title and comment go to it.
    virtual QString sideNoteEditorFirstNoteId() const { return {}; }
    virtual void setPdfEditMode(bool) {}
    // Ends drawing with the pen tools.
    virtual void doneDraw() {}
    virtual void showBar(bool) {}
    // Switches to the pen.
    virtual void pencilHighlight() {}
    // The pane's document views, this one among them; a pane that lists none answers empty.
    virtual QList<BookViewController *> documentViews() const { return {}; }
    // Exporting to PDF: the view captured beside each page (the pane's own view with its
    // side-notes column), or null to capture the reader's view alone.
    virtual QWidget *exportCanvas() const { return nullptr; }
    // Gives the pane its export look for a canvas of `size` (bars hidden, one document view,
    // the side-notes column shown when `margin`), persisting nothing, and answers how to put
    // it back. A pane without an export look answers nothing to undo.
    virtual std::function<void()> enterExportLook(const QSizeF &size, bool margin)
    {
        Q_UNUSED(size)
        Q_UNUSED(margin)
        return {};
    }
    // The side-notes column's width while exporting (0: none).
    virtual double exportNotesWidth() const { return 0; }
    // Whether the side-notes column shows notes beside what the reader shows now: 1 it does,
    // 0 it does not, -1 it cannot tell (no column on screen).
    virtual int exportNotesShown() const { return -1; }
    // Whether this reader answers links to notes of a document: with one reader, always.
    virtual bool isBestReaderForMd5(const BookViewController *reader, const QString &md5) const
    {
        Q_UNUSED(reader)
        Q_UNUSED(md5)
        return true;
    }
};

// Lookups the higher panes register at start-up; the stand-ins answer until they do.
struct ReaderHosts
{
    std::function<ReaderStudyBoard *(const QObject *reader)> studyBoard;
    // The study boards of the application's other windows. Unset: none.
    std::function<QList<ReaderStudyBoard *>(const QObject *reader)> otherBoards;
    std::function<ReaderDocumentPane *(const QObject *reader)> documentPane;
    // The window's main reader (the one the registry answers for the reader's window).
    std::function<BookViewController *(const QObject *reader)> mainReader;
    // The reference look-up of a word the reader selected; false when it could not show it.
    // Unset until the reference popup exists: the look-up says it is not available.
    std::function<bool(BookViewController *reader, const QString &word)> lookUpWord;
    // The popup note editor's copy and paste of a note; unset: not available. A paste answers
    // why files it named were left out (empty when none was).
    std::function<void(QlBookNote *note)> copyNote;
    std::function<QString(QlBookNote *note)> pasteNote;
    // Opens the voice recorder for a note, anchored at a rectangle of `view`; unset: not
    // available.
    std::function<void(QlBookNote *note, QWidget *view, QObject *target, const QRect &rect)> recordAudio;
    // Text recognition of a picture: answers the recognised text later on the main thread
    // (empty when nothing was recognised). Unset until text recognition exists: extracted
    // text is used as it is and nothing is corrected.
    std::function<void(const QImage &picture, std::function<void(const QString &)> done)> recognizeText;
    // Questions of the reader's flows, answered later on the main thread. askText answers the
    // text entered, or nullopt when cancelled; askYesNo answers true for yes. Unset: dialogs
    // over the reader's window.
    std::function<void(BookViewController *reader, const QString &title, const QString &message,
                       const QString &text, std::function<void(std::optional<QString>)> done)>
        askText;
    std::function<void(BookViewController *reader, const QString &message,
                       std::function<void(bool)> done)>
        askYesNo;
    // A choice among buttons: answers the index of the button chosen (0, the first, also when
    // the question is closed). Unset: a dialog over the reader's window.
    std::function<void(BookViewController *reader, const QString &title, const QString &message,
                       const QStringList &buttons, std::function<void(int)> done)>
        askChoice;

    // Binds map ink (this application's drawing-bind bytes) dropped onto a note to that note
    // through the map view it was dragged from; false when refused. Unset until the mind map
    // registers it: the ink is not bound.
    std::function<bool(QObject *mapView, const QByteArray &drawing, QlBookNote *note)> bindDrawing;
    // The address of the page the window's in-app browser shows (empty: none). Unset: none.
    std::function<QString(const BookViewController *reader)> browserPageAddress;
    // The view of the window's research browser (nullptr: none). Unset: none.
    std::function<QWidget *(const BookViewController *reader)> researchBrowserView;
    // The window's in-app browser fills the window / researches each new selection (its
    // research mode). Unset: no browser, neither.
    std::function<bool(const BookViewController *reader)> browserFullScreen;
    std::function<bool(const BookViewController *reader)> browserResearching;

    static ReaderHosts &shared();
    static ReaderStudyBoard *board(const QObject *reader);
    static ReaderDocumentPane *pane(const QObject *reader);
    static bool isMainReader(const BookViewController *reader);
};
