// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The observer of an EPUB chapter view: the document reader, the EPUB document model or the
// EPUB search. Every operation has a default that stands for "not implemented".

#include <QPointF>
#include <QRectF>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class EPubWebView;
class SerialQueue;
class QWidget;
class QlBookNote;

class EPubWebViewDelegate
{
public:
    virtual ~EPubWebViewDelegate() = default;

    virtual void webViewLoadedWithSuccess(EPubWebView *, bool) {}
    // Whether the view is on screen (yes when not answered).
    virtual bool webViewIsVisible(EPubWebView *) { return true; }
    // Whether the view may show its menu at a point (window coordinates); yes when not answered.
    virtual bool checkWebViewIsVisible(EPubWebView *, const QPointF & /*windowPos*/) { return true; }
    virtual void webViewOpenLink(EPubWebView *, const QString & /*path*/, const QString & /*anchor*/) {}
    virtual void webViewTap(EPubWebView *, const QPointF &) {}
    // A page key or the wheel over the page asks for the next (1) or previous (-1) page.
    virtual void webViewTurnPage(EPubWebView *, int /*direction*/) {}
    virtual void webViewRefreshPageCount(EPubWebView *) {}
    // A note for a highlight the page made, with that id and the position, style and text of
    // the record; nullptr when notes cannot be made here (the highlight then waits for a later
    // refresh). The note is made inside the caller's "newNote" undo group.
    virtual QlBookNote *webViewNewBookNote(EPubWebView *, const QString & /*highlightId*/) { return nullptr; }
    virtual void webViewDeleteBookNote(EPubWebView *, QlBookNote *) {}
    virtual bool webViewCanHighlight(EPubWebView *) { return true; }
    // The reader's tool: 0 selects text (a drag selects), 1 and above excerpt it (a drag
    // highlights); in pencil mode only a pen stroke highlights.
    virtual int highlightMode(EPubWebView *) { return 1; }
    virtual bool pencilMode(EPubWebView *) { return false; }

    // What the commands on a selection depend on: the study mode (below 3 the web research is
    // offered), the dictionary's automatic mode (the look-up then shows by itself), the in-app
    // browser covering the window, a margin footnote being edited, the view research popovers
    // are placed in (nullptr: the chapter view's window).
    virtual int studyMode(EPubWebView *) { return 1; }
    virtual bool autoDictionaryMode(EPubWebView *) { return false; }
    // The document pane's view the chapter shows in (nullptr: not in a pane).
    virtual QWidget *documentPaneView(EPubWebView *) { return nullptr; }
    virtual bool browserFullScreen(EPubWebView *) { return false; }
    virtual bool editingFootNote(EPubWebView *) { return false; }
    virtual QWidget *researchView(EPubWebView *) { return nullptr; }
    // The reader's dictionary look-up at a rectangle of the chapter view; false: not available.
    virtual bool presentReference(EPubWebView *, const QString &, const QRectF &) { return false; }

    // What the chapter view asks of the document reader.
    virtual bool isNoteEditableInBookView(EPubWebView *, QlBookNote *) { return true; }
    virtual bool notEditable(EPubWebView *) { return false; } // the study board is read-only
    virtual QString currTopicId(EPubWebView *) { return {}; }
    virtual void dismissReference(EPubWebView *) {}
    virtual void clearToggle(EPubWebView *) {}
    virtual void refreshNoteline(EPubWebView *) {}
    // The document pane's one-at-a-time link queue the footnote texts are parsed on; nullptr:
    // the chapter view parses on a queue of its own.
    virtual SerialQueue *linkQueue(EPubWebView *) { return nullptr; }
    // The side-notes column beside the chapter: whether it is shown, and the keys of the
    // footnote and note views it holds ("<href>|<xpath>" for footnote links). Without a column
    // it is not shown and holds none.
    virtual bool noteColumnShown(EPubWebView *) { return false; }
    virtual QStringList noteColumnKeys(EPubWebView *) { return {}; }
    // The text of the document pane's search field.
    virtual QString searchText(EPubWebView *) { return {}; }
    // Whether the page reports its search hits and layout with its first state (the book
    // search reads them there instead of asking after the load).
    virtual bool reportsSearchHits(EPubWebView *) { return false; }
    // The address a book made by this application was made from; empty for other books.
    virtual QString sourceUrl(EPubWebView *) { return {}; }
    // The note the margin column edits, or nullptr.
    virtual QlBookNote *noteInEdit(EPubWebView *) { return nullptr; }
    virtual QlBookNote *noteFromId(EPubWebView *, const QString &) { return nullptr; }
    virtual QString authorOfEdit(EPubWebView *) { return {}; }
    // Gives the note a title (undo group "changeTitle") and refreshes.
    virtual void setNoteTitle(EPubWebView *, const QString &, QlBookNote *) {}
    // Marks the notebook dirty and saves.
    virtual void setTopicDirty(EPubWebView *, const QString &) {}
    virtual void beginUndoGroup(EPubWebView *, const QString &, const QString & /*noteid*/,
                                const QString & /*topicid*/) {}
    virtual void endUndoGroup(EPubWebView *) {}

    // --- note menus, taps and pictures ---
    // The study board's view the note menus show over; nullptr: no menu opens.
    virtual QWidget *menuHostView(EPubWebView *) { return nullptr; }
    virtual int displayMode(EPubWebView *) { return 0; }
    virtual bool enableWiki(EPubWebView *) { return false; }
    // Whether the study command `handler` ("addToReview:") can run.
    virtual bool studyCommandAvailable(EPubWebView *, const QString & /*handler*/) { return false; }
    // The side-notes column has a note editor open.
    virtual bool noteEditorOpen(EPubWebView *) { return false; }
    virtual bool cardHasNoteLine(EPubWebView *) { return false; }
    // The draft mind map's current note; nullopt when the board has no draft map.
    virtual std::optional<QString> draftMapNoteId(EPubWebView *) { return std::nullopt; }
    // The reader's focused EPUB note (nullptr clears it).
    virtual void setEpubFocusNote(EPubWebView *, QlBookNote *) {}
    // Starts a new child note of `note`; false when not available.
    virtual bool appendSubnoteToNote(EPubWebView *, QlBookNote *) { return false; }
    // Organising mode: the map side of the board's split grows one step.
    virtual void growMindMap(EPubWebView *) {}
    // Reads the note aloud; false when not available.
    virtual bool speakNote(EPubWebView *, QlBookNote *) { return false; }
    // Opens the notebook picker to copy the notes; false when not available.
    virtual bool copyNotesTo(EPubWebView *, const QList<QlBookNote *> &) { return false; }
    // Closes the board's or the document pane's popover; false when none was shown.
    virtual bool dismissPopover(EPubWebView *) { return false; }
    // The chapter that shows a picture of that file name (empty when none), and the picture
    // the reader went to from the picture viewer.
    virtual QString findImage(EPubWebView *, const QString & /*fileName*/) { return {}; }
    virtual void setLastPictureViewed(EPubWebView *, const QString &) {}
    // Tells the user that a command is not available here.
    virtual void showMessage(EPubWebView *, const QString &) {}
};
