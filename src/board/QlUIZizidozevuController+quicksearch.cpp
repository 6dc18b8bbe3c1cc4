// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's side of its two notes search panes: what they ask of the board, the notebook
// pane and its mind map. The board's search commands place and show the panes.
#include "QlUIZizidozevuController.h"

#include "BoardPanes.h"
#include "BoardSettings.h"
#include "QlUIDetailViewController.h"

#include <db/QlModelTool.h>
#include <mindmap/ForumMindMapController.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/UserDefaults.h>
#include <reader/BookViewController.h>
#include <notebookpane/NoteSearchViewController.h>
#include <notebookpane/NotebookPaneServices.h>
#include <search/NoteQuickSearchController.h>
#include <web/HotWordViewController.h>
#include <widgets/FlatSegmentedControl.h>

#include <QPointer>

namespace {

// Both search panes are given the same host object. It caches nothing: each call asks the board
// afresh, so a notebook pane, document pane or map that comes or goes between calls is picked up.
// Where one of them is absent, the getters answer with null, false or an empty string.
class BoardQuickSearchHost final : public QuickSearchHost
{
public:
    // The board is held as a plain pointer and used without a check, so this object must not be
    // called once the board is gone. The board creates it and owns it through m_quickSearchHost.
    explicit BoardQuickSearchHost(QlUIZizidozevuController *board) : m_board(board) {}

    int studyMode() const override { return m_board->studyMode(); }
    QString currentTopic() const override
    {
        NoteSearchViewController *pane = m_board->fSearchViewController();
        return pane ? pane->currTopic() : QString();
    }
    // The notebook pane itself serves as the outline host, so the caller gets null while the board
    // has no such pane.
    OutlineHost *outlineHost() override { return m_board->fSearchViewController(); }
    void setMindMapSearchText(const QString &text, bool zoom) override
    {
        if (mindmap::MindMapScrollView *map = noteMindMap())
            map->setSearchText(text, zoom);
    }
    bool mindMapHasSearchText() const override
    {
        mindmap::MindMapScrollView *map = noteMindMap();
        return map && !map->searchText().isEmpty();
    }
    double outlineHeight() const override { return m_board->outlineHeight(); }
    void setOutlineHeight(double height) override { m_board->setOutlineHeight(height); }
    // The layout pass is called directly and has run by the time this returns. setOutlineHeight()
    // only stores the number, so a new height needs this call, or another layout pass, to show.
    void layoutBoard() override { m_board->viewWillLayoutSubviews(); }
    bool isNotesSearch(const QObject *pane) const override
    {
        // Passing false keeps the question from creating the notes search. The test of pane comes
        // first because a null pane would otherwise equal the null returned while no search
        // exists.
        return pane && pane == m_board->quickSearchController(false);
    }
    bool rightMapMode() const override { return m_board->rightMapMode(); }
    bool canDockSearch() const override { return m_board->canDockSearch(); }
    bool forceFloatSearch() const override { return m_board->forceFloatSearch(); }
    bool focusSearch(const QString &text) override
    {
        m_board->focusOnSearchText(text);
        return true;
    }
    // The panel hangs from the pressed button, no taller than three quarters of the board.
    bool showCardFilter(QObject *sender, const QString &topicid, const QString &text,
                        std::function<void(const QString &)> chosen) override
    {
        QWidget *boardView = m_board->view();
        auto *button = qobject_cast<QWidget *>(sender);
        if (!boardView)
            return false;
        // mapTo() needs the board view to be an ancestor of the button, hence the test before it.
        // A sender that is no widget, or one outside the board, gives a 1 by 1 anchor at the
        // board's centre instead.
        const QRect anchor = button && boardView->isAncestorOf(button)
                                 ? QRect(button->mapTo(boardView, QPoint()), button->size())
                                 : QRect(boardView->rect().center(), QSize(1, 1));
        return NotebookPaneServices::shared()->showCardFilterPanel(boardView, anchor, topicid, text,
                                                                   std::move(chosen));
    }
    QString currentDocument() const override
    {
        BookViewController *reader = activeReader();
        return reader ? reader->currBookMd5Real() : QString();
    }
    bool documentHasContents() const override
    {
        BookViewController *reader = activeReader();
        // An open reader is not enough: it must have a document, known by a non-empty id, and that
        // document must have at least one contents entry.
        return reader && !reader->currBookMd5Real().isEmpty() && !reader->tocAll().isEmpty();
    }
    QlBookNote *importContentsNotes() override
    {
        BookViewController *reader = activeReader();
        return reader && !reader->currBookMd5Real().isEmpty() ? reader->importTOCNotesHideUnused(-1, true)
                                                          : nullptr;
    }
    bool organizeInOutline(QlBookNote *focus) override
    {
        // The answer is true at once, although the work goes on in delayed steps for about another
        // second.
        m_board->organizeInOutline(focus);
        return true;
    }
    bool notebookPaneMultiEditing() const override
    {
        NoteSearchViewController *pane = m_board->fSearchViewController();
        return pane && pane->isEditing();
    }
    BookViewController *activeReader() const
    {
        QlUIDetailViewController *pane = documentPane();
        return pane ? pane->fBookViewController() : nullptr;
    }
    // The search in documents shows the document pane's results list and searches with its
    // field.
    QWidget *documentSummaryView() override
    {
        QlUIDetailViewController *pane = documentPane();
        if (!pane)
            return nullptr;
        return pane->makeSummaryView();
    }
    QString documentSearchText() const override
    {
        QlUIDetailViewController *pane = documentPane();
        return pane ? pane->searchBar()->text() : QString();
    }
    QWidget *documentSearchField() override
    {
        QlUIDetailViewController *pane = documentPane();
        return pane ? pane->searchBar() : nullptr;
    }
    void runDocumentSearch(const QString &text) override
    {
        QlUIDetailViewController *pane = documentPane();
        if (!pane)
            return;
        // The list is put into search mode and refreshed before the text is handed over, so the
        // search starts with the list already in that mode.
        pane->setSummaryInSearchMode(true);
        pane->refreshContentsMode();
        pane->searchBarTextDidChange(text);
    }
    int displayMode() const override { return m_board->displayMode(); }
    QObject *floatingAllNotesMap(QString *topicid, QString *currentNoteId) override
    {
        ForumMindMapController *map = m_board->floatMindMapController();
        QWidget *shown = map ? map->loadedView() : nullptr;
        // The map counts only while it shows all topics and its view is both loaded and visible.
        // On null the two out parameters keep whatever the caller had in them; either may also be
        // passed as null.
        if (!map || !map->showAllTopic() || !shown || !shown->isVisible())
            return nullptr;
        if (topicid)
            *topicid = map->topicId();
        if (currentNoteId)
            *currentNoteId = map->mindmapView() ? map->mindmapView()->currNote() : QString();
        return map;
    }
    QWidget *floatingMapView() override
    {
        ForumMindMapController *map = m_board->floatMindMapController();
        // Unlike floatingAllNotesMap(), this also returns a loaded view that is hidden, so a
        // caller that cares must test visibility itself.
        return map ? map->loadedView() : nullptr;
    }
    bool relistDocumentAnnotations() override
    {
        QlUIDetailViewController *pane = documentPane();
        // Text in the search field means the list is showing search results, which a relisting
        // would replace, so the request is refused and nothing is saved.
        if (!pane || !pane->searchBar()->text().isEmpty())
            return false;
        // The save comes before the list is filled again by an empty search. Without a tool the
        // save is skipped, but the relisting still runs.
        if (std::shared_ptr<QlModelTool> tool = m_board->modelTool())
            tool->savedb();
        pane->searchBarTextDidChange(QString());
        return true;
    }
    bool perform(const QString &command, QObject *sender) override
    {
        NoteSearchViewController *pane = m_board->fSearchViewController();
        if (command == u"undo:") {
            m_board->undo(sender);
            return true;
        }
        if (command == u"redo:") {
            m_board->redo(sender);
            return true;
        }
        if (command == u"refreshFromDB") {
            // The command counts as handled even when there is no map to refresh, so it does not
            // go on to the board.
            if (mindmap::MindMapScrollView *map = noteMindMap())
                map->refreshFromDB();
            return true;
        }
        // The pane is part of the condition: without a notebook pane, "sortMenu:", "openIdea:" and
        // "editMulti:" fall through to the board's own commands at the end, whose answer is then
        // returned.
        if (pane && command == u"sortMenu:") {
            pane->sortMenu(qobject_cast<QWidget *>(sender));
            return true;
        }
        if (pane && command == u"openIdea:") {
            pane->openIdea(sender);
            return true;
        }
        if (pane && command == u"editMulti:") {
            pane->edit();
            return true;
        }
        return m_board->runCommandIfAvailable(command, sender);
    }

private:
    QlUIDetailViewController *documentPane() const
    {
        // The cast gives null when the board's document pane is of another kind, as well as when
        // there is none. Callers here test the result before using it.
        return dynamic_cast<QlUIDetailViewController *>(m_board->documentPane());
    }
    mindmap::MindMapScrollView *noteMindMap() const
    {
        NoteSearchViewController *pane = m_board->fSearchViewController();
        return pane ? pane->noteMindMap() : nullptr;
    }

    QlUIZizidozevuController *m_board;
};

} // namespace

NoteQuickSearchController *QlUIZizidozevuController::quickSearchController(bool create)
{
    // With create false this is a plain lookup that may return null. With create true the
    // controller is built on the first call and the same one is returned afterwards.
    if (!m_quickSearch && create) {
        // Whichever search is opened first makes the host, and the other reuses it. The controller
        // receives only a plain pointer, so the host has to exist before it and stay alive as long
        // as it does.
        if (!m_quickSearchHost)
            m_quickSearchHost = std::make_unique<BoardQuickSearchHost>(this);
        m_quickSearch = std::make_unique<NoteQuickSearchController>(m_quickSearchHost.get());
        setQuickSearchPanel(m_quickSearch->view());
    }
    return m_quickSearch.get();
}

NoteQuickSearchController *QlUIZizidozevuController::searchBooksController(bool create)
{
    if (!m_searchBooks && create) {
        if (!m_quickSearchHost)
            m_quickSearchHost = std::make_unique<BoardQuickSearchHost>(this);
        // This is a second controller of the same class, told apart by its two settings. Its view
        // is not passed to setQuickSearchPanel(), which is reserved for the notes search.
        m_searchBooks = std::make_unique<NoteQuickSearchController>(m_quickSearchHost.get());
        m_searchBooks->setPopoverSearch(true);
        m_searchBooks->setSelectTextOnAppear(true);
    }
    return m_searchBooks.get();
}

void QlUIZizidozevuController::setOutlineHeight(double height) { m_outlineHeight = height; }

bool QlUIZizidozevuController::runCommandIfAvailable(const QString &command, QObject *sender)
{
    // Search commands skip the canPerform() test and always report true. For the others, false
    // means that nothing was run.
    if (isSearchCommand(command)) {
        runCommand(command, sender);
        return true;
    }
    if (!studyCommands().canPerform(command))
        return false;
    runCommand(command, sender);
    return true;
}

void QlUIZizidozevuController::organizeInOutline(QlBookNote *focus)
{
    dismissPopover();
    // Only the id is carried into the delayed steps, not the note pointer, since the note may be
    // gone by then. A null focus gives an empty id, which later skips the focus step.
    const QString noteid = focus ? focus->noteid() : QString();
    // Topic and document are read before goRoot() changes what the board shows, so that the
    // notification below names what was open when the command arrived.
    const QString topic = currTopic();
    QlUIDetailViewController *pane = dynamic_cast<QlUIDetailViewController *>(documentPane());
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    const QString document = reader ? reader->currBookMd5Real() : QString();
    setOutlineOpen(true);
    boardsettings::defaults()->setBoolForKey(true, QStringLiteral("quillon_outline_edit"));
    goRoot(QVariant(1));
    setContextIndex(1);
    postFromBoard(QStringLiteral("ChangeCurrentTopic"), {{QStringLiteral("topicid"), topic},
                                                         {QStringLiteral("bookmd5"), document},
                                                         {QStringLiteral("sync"), true}});
    // The document alone gives way to the notebook once it is open again.
    DelayedCall::perform(this, QStringLiteral("outlineSplit"), 1000, [this, noteid] {
        // Only mode 2 is changed: to 0 on a narrow board and to 1 on a wide one. A board already
        // in mode 0 or 1 keeps its split.
        if (bookSplitMode() == 2)
            setBookSplitMode(isNarrowMode() ? 0 : 1);
        if (noteid.isEmpty())
            return;
        // The focus request follows the split change by 100 ms, about 1100 ms after the command.
        // The note is looked up by id only then, and if none is found nothing is posted.
        DelayedCall::perform(this, QStringLiteral("outlineFocus"), 100, [this, noteid] {
            if (QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(noteid))
                postFromBoard(QStringLiteral("FocusNoteInDigestView"),
                              {{QStringLiteral("note"), QVariant::fromValue(note)}});
        });
    });
}

// Topic, dictionary ids and tool are a snapshot taken at the call and do not follow later changes
// of the board. The two callbacks reach the live board through a guarded pointer and do nothing
// once it is destroyed. A null board yields a default context with neither callback set.
HotWordContext hotWordContextOfBoard(QlUIZizidozevuController *board)
{
    HotWordContext c;
    if (!board)
        return c;
    c.topicid = board->currTopic();
    for (const QVariant &entry : board->dictionaryTopics())
        c.dictionaryTopicIds << entry.toMap().value(QStringLiteral("topicid")).toString();
    c.tool = board->modelTool();
    QPointer<QlUIZizidozevuController> guarded = board;
    c.dismissPopover = [guarded] {
        if (guarded)
            guarded->dismissFloatPopover();
    };
    // A title word is searched among the notes, in the search pane's research mode.
    c.searchNotes = [guarded](const QString &search) {
        if (!guarded)
            return;
        // searchInBooks() is called only when the search is not already showing, so a second word
        // reuses the open pane.
        if (!guarded->searchBooksShown())
            guarded->searchInBooks(nullptr);
        NoteQuickSearchController *pane = guarded->searchBooksController(true);
        if (!pane)
            return;
        pane->view();
        // The mode is switched before the text is set, so the word is searched in research mode.
        // From index 0, for example, the control moves to 1, switchMode() runs and changeText()
        // follows; at index 1 already, only changeText() runs.
        if (FlatSegmentedControl *research = pane->researchSegControl();
            research && research->selectedSegmentIndex() != 1) {
            research->setSelectedSegmentIndex(1);
            pane->switchMode(research);
        }
        pane->changeText(search);
    };
    return c;
}
