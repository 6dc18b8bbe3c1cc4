// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <web/EpubSearchRun.h>

// The parts of the document pane that later libraries build: the side-notes column, the pen
// palette and the whole-document crop screen. Each is reached through a maker set at start-up;
// until a library sets one, the pane uses the plain stand-in below (the column) or opens
// nothing (palette, crop screen). Main thread only.

#include <platform/ui/ViewController.h>

#include <QHash>
#include <QRectF>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class BookViewController;
class QlBookNote;
class QlUIDetailViewController;

// A drawing editor's own stroke history, which undo and redo serve before the window's.
class StrokeHistory
{
public:
    virtual ~StrokeHistory() = default;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
};

// The column of side notes at the pane's right edge. Its view lies under the pages; the part
// that shows (notelinePane) starts `notelinePane()->x()` points inside the view, so that the
// pane can let the round handle straddle the column's edge.
class SideNotesColumn
{
public:
    virtual ~SideNotesColumn();
    // The column's view; the pane puts it into its root view and owns it from then on.
    virtual QWidget *view() const = 0;
    virtual QWidget *notelinePane() const = 0;
    // The on/off state its (hidden) pane switch shows.
    virtual void setSwitchOpen(bool open) = 0;
    // The pane's current reader: the one whose notes the column and its note editor edit,
    // known from the start rather than from the column's first showing.
    virtual void setReader(BookViewController *reader) { Q_UNUSED(reader) }
    // Not 0 while the column shows notes for flashcard review.
    virtual int reviewMode() const { return 0; }
    virtual bool noteEditorOpen() const { return false; }
    // Plays a note's clip inside the open editor's card; false without an editor.
    virtual bool playWithNote(QlBookNote *note)
    {
        Q_UNUSED(note)
        return false;
    }
    // The open editor shows its note in book view / belongs to the column / takes a comment.
    virtual bool noteEditorInBookView() const { return false; }
    // Notes stand beside the part of the document shown.
    virtual bool hasVisibleNotes() const { return false; }
    virtual bool noteEditorHasNoteLine() const { return false; }
    virtual void closeNoteEditor() {}
    virtual bool noteEditorCommenting() const { return false; }
    virtual bool linkPopupOpen() const { return false; }
    // The keys of the entries (notes and links) the column holds.
    virtual QStringList entryKeys() const { return {}; }
    // The link popup's and the open editor's views (nullptr when not open); a modal editor.
    virtual QWidget *linkPopupView() const { return nullptr; }
    virtual QWidget *noteEditView() const { return nullptr; }
    virtual bool noteEditorModal() const { return false; }
    // The open editor's or link popup's own key commands (refused without one).
    virtual bool canProcessKeyDown(const QString &, int, bool *) { return false; }
    virtual void keyDown(const QString &, int) {}
    virtual void closePopover() {}
    // The open note editor's drawing (nullptr when it does not draw), and ending it.
    virtual StrokeHistory *paintController() const { return nullptr; }
    virtual void closeDrawing() {}
    // Ends editing of a side note; the note being edited (empty when none).
    virtual void endFootNoteEditing() {}
    // Starts editing the side note of a note (a new comment beside it).
    virtual void startNoteEditing(const QString &noteid) { Q_UNUSED(noteid) }
    virtual QString editingFootNoteNoteId() const { return {}; }
    // The first note the open editor edits (empty when none).
    virtual QString noteEditorFirstNoteId() const { return {}; }
    virtual void refreshButtons() {}
    virtual void layoutColumn() {}
    // Alpha of the column's top and bottom status strips.
    virtual void setStatusAlpha(double top, double bottom)
    {
        Q_UNUSED(top)
        Q_UNUSED(bottom)
    }
    virtual void updateNotesButtonHidden() {}
    // Lets go of the images the column keeps for the window (the board went to the library).
    virtual void clearImageCache() {}
    // The notebook's search text filters the column's study list.
    virtual void setSearchFilter(const QString &text) { m_searchFilter = text; }
    virtual QString searchFilter() const { return m_searchFilter; }
    // The cards are drawn again (badges and participants after a notebook loaded).
    virtual void redrawNotes() {}
    virtual void setTempReviewNoteIds(const QStringList &ids) { m_tempReview = ids; }
    virtual QStringList tempReviewNoteIds() const { return m_tempReview; }

private:
    QStringList m_tempReview;
    QString m_searchFilter;
};

// A PDF search over one document, run on the pane's search queue. It streams its results as
// "AppendSearchResult" and calls its progress and finish handlers on the main thread; a
// cancelled search finishes with stopped = true.
class PdfSearchOperation
{
public:
    virtual ~PdfSearchOperation() = default;
    virtual void main(const class SerialJob &job) = 0;
    virtual void cancel() = 0;
};

// What the notebook picker hands the library's notebooks pane before it shows.
struct NotebookSelectRequest
{
    QString topicid;      // offered first; empty when none
    QString localbookmd5; // that notebook's own document
    QStringList noteids;  // the notes to clone or add to a deck
    QString importURL;
    bool exerciseMode = false;
    bool binding = false;
    bool dictionary = false;
};

// The library's notebooks pane in its selection configuration, shown in the window's clone
// container; what it does with the chosen notebook is its own.
class NotebookSelectPane
{
public:
    virtual ~NotebookSelectPane() = default;
    virtual class QlUIViewController *controller() = 0;
    virtual void configure(const NotebookSelectRequest &request) = 0;
    // Loads the notebook list; answers how many notebooks it holds.
    virtual int loadTopics() = 0;
};

// The documents of a notebook (the switchers' library): switching between them, managing
// them, reconnecting a lost one.
class DocumentSwitchList : public ViewController
{
public:
    using ViewController::ViewController;
    // The notebook shown, with no manage button, editing allowed and no search text; switch
    // mode when neither managing nor reconnecting.
    virtual void configure(const QString &topicid, bool switchMode) = 0;
    virtual int documentCount() const = 0;
    virtual void edit() = 0;
    // Starts reconnecting the document `md5`.
    virtual void reconnect(const QString &md5) = 0;
    // Inside the split-view menu: the notebook's documents to switch the active view to, with
    // no editing; choosing one goes back to the menu.
    virtual void configureInMenu(const QString &topicid) { configure(topicid, true); }
};

// The notebooks that hold notes on given documents, offered for importing those notes.
class ImportableNotesList : public ViewController
{
public:
    using ViewController::ViewController;
    // Loads the notebooks that hold (`*notebooks`) or refer to (`*referring`) the documents.
    virtual void load(const QStringList &bookList, int *notebooks, int *referring) = 0;
    virtual void importNotesFromBoards() = 0;
    // `changed` hears whether a notebook is selected each time that changes.
    virtual void setSelectionChanged(std::function<void(bool selected)> changed) = 0;
};

struct DocumentPaneMakers
{
    using SearchProgress = std::function<void(double fraction)>;
    using SearchFinish = std::function<void(bool stopped)>;
    // The PDF search of `query` in document `md5` of notebook `topicid`; nullptr when the
    // document cannot be searched. Unset: searching PDFs is not available, and each document
    // finishes at once unstopped.
    std::function<std::shared_ptr<PdfSearchOperation>(
        const QString &query, const QString &topicid, const QString &md5, SearchProgress progress,
        SearchFinish finish, QWidget *container)>
        pdfSearch;
    // The EPUB search over the unpacked folder of document `md5`. Unset: not available, as
    // above.
    std::function<std::shared_ptr<EpubSearchRun>(const QString &query, const QString &folder,
                                                  const QString &md5, SearchProgress progress,
                                                  SearchFinish finish, QWidget *container)>
        epubSearch;
    // The side-notes column of a pane (nullptr or unset: the plain column).
    std::function<SideNotesColumn *(QlUIDetailViewController *pane)> sideNotes;
    // The pen and highlighter palette at `frame` in the board's view `boardView` (its parent);
    // `close` is what its close button calls. nullptr: no palette.
    std::function<QWidget *(QWidget *boardView, const QRectF &frame, std::function<void()> close)>
        palette;
    // Presents the whole-document crop screen over the window of `anyView`; false when it
    // cannot.
    std::function<bool(QWidget *anyView)> cropScreen;
    // Presents the cloud window over the window of `anyView`; false when it cannot.
    std::function<bool(QWidget *anyView)> cloudScreen;
    // The notebook cloud panel of the pane's window, set to notebook `topicId`, for the pane's
    // popover. nullptr or unset: not available.
    std::function<ViewController *(QlUIDetailViewController *pane, const QString &topicId)> cloudPanel;
    // Presents the hashtag picker for one note ("note" of `request`) with the saved hashtags
    // ("hashtags", a string list) from `anchor` in the board's view `boardView`; `done`
    // closes it. false when it cannot; nothing opens without a maker.
    std::function<bool(QWidget *boardView, const QRectF &anchor, const QVariantMap &request,
                       std::function<void()> done)>
        hashtagPicker;
    // The list of notebooks that use the document `bookmd5`; it sets `*referring` to the number
    // of notebooks that refer to the document. nullptr or unset: the list cannot show.
    std::function<ViewController *(const QString &bookmd5, int *referring)> userSwitcher;
    // The same notebooks as the board's layers list shows them: not managing, titled for
    // choosing a board; `*listed` gets the number of its rows (notebooks and referring ones).
    // nullptr or unset: the list is not available.
    std::function<ViewController *(const QString &bookmd5, int *listed)> layerSwitcher;
    // The activity feed of a notebook. nullptr or unset: the feed cannot show.
    std::function<ViewController *(const QString &topicid)> activityFeed;

    // The export menu of a notebook (the exporters' library). nullptr or unset: the pane's own
    // short menu, whose exporter rows say they are not available.
    std::function<ViewController *(QlUIDetailViewController *pane, int exportMode)> exportMenu;
    // Exporters by kind ("MindManager", "OmniOutliner", "Word", "DEVONthink", "Evernote",
    // "Anki"), run on the pane's queue with the request {"topic", "config", and for
    // MindManager "exportLinks"}. A kind without an exporter is not available.
    QHash<QString, std::function<void(const QVariantMap &request)>> exporters;
    // The document rendered with its notes to PDF (renderMode 0 all notes, 4 the focused
    // branch) by the reader; unset: not available.
    std::function<bool(class BookViewController *reader, int renderMode)> renderNotedBookToPdf;

    // The shared reading-style panel (the study switchers' library); `fontCount` gets the
    // number of fonts it lists. nullptr or unset: the panel is not available.
    std::function<ViewController *(int *fontCount)> bookStyle;

    // The notebooks pane of the window in selection configuration. Unset or nullptr: the
    // notebook picker is not available.
    std::function<NotebookSelectPane *(QlUIDetailViewController *pane)> notebookSelect;

    // The documents-of-notebook list, and the notebooks offering notes for new documents.
    // Unset or nullptr: they are not available and nothing opens.
    std::function<DocumentSwitchList *()> bookSwitch;
    std::function<ImportableNotesList *()> importableNotes;

    // The window's input-suggestion list and hashtag popover, made once per document pane
    // (its child). Unset or nullptr: the pane offers none.
    std::function<ViewController *(QObject *owner)> suggestionController;
    std::function<ViewController *(QObject *owner)> hashtagController;

    static DocumentPaneMakers &installed();
};

// The column until the side-notes library lands: an empty column that says so, with the real
// widths, handle and on/off geometry.
class PlainSideNotesColumn final : public SideNotesColumn
{
public:
    PlainSideNotesColumn();
    ~PlainSideNotesColumn() override;
    QWidget *view() const override { return m_view; }
    QWidget *notelinePane() const override { return m_pane; }
    void setSwitchOpen(bool open) override { m_open = open; }
    bool switchOpen() const { return m_open; }

private:
    QWidget *m_view = nullptr;
    QWidget *m_pane = nullptr;
    bool m_open = false;
};

