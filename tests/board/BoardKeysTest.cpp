// SPDX-License-Identifier: AGPL-3.0-or-later
// Key commands and drags handed down the board's panes, the board's popovers with Escape, and
// what the map views ask of the board.
#include "BoardFixture.h"
#include "DocumentPaneFixture.h"

#include <app/UIKitBridgeAppDelegate.h>
#include <board/DocumentPaneParts.h>
#include <board/NoteLineColumn.h>
#include <editor/NoteEditViewHost.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>

#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/ViewController.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <TestWait.h>

#include <functional>

namespace {

constexpr int kCommand = 0x100000;
constexpr int kShift = 0x20000;

// A drop target that takes every drag or none, and counts how often it was asked.
class CountingTarget final : public QlDropTarget
{
public:
    explicit CountingTarget(bool takes) : takes(takes) {}
    QlDropTarget *checkDragging(const QVariantMap &) override
    {
        ++asked;
        return takes ? this : nullptr;
    }
    void exitDragging(const QVariantMap &) override {}
    bool performDragOperation(const QVariantMap &) override { return takes; }
    bool takes;
    int asked = 0;
};

double mapZoom(QlUIZizidozevuController &board)
{
    mindmap::MindMapScrollView *map = board.fSearchViewController()->noteMindMap();
    return map ? map->innerScrollView()->zoomScale() : 0;
}

} // namespace

TEST(BoardKeys, CommandsGoDownThePanesUntilOneTakesThem)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    f.pane->keys = {QStringLiteral("x"), QStringLiteral("=")};
    // Organize mode with the notebook beside the document shows the notebook's map.
    board.setStudyMode(2);
    board.setDisplayMode(1);
    ASSERT_NE(board.fSearchViewController()->noteMindMap(), nullptr);

    struct Case
    {
        const char *what;
        int display;
        bool contentsShown; // the document's contents view is on screen
        const char *key;
        int flags;
        bool taken;
        bool mapZooms;
        const char *paneCall; // what the document pane performs ("" nothing)
    } cases[] = {
        {"the map beside the document takes its zoom key", 1, false, "=", 0, true, true, ""},
        {"a key the map refuses goes on to the document", 1, false, "x", 0, true, false, "key:x"},
        {"the notebook alone: the document takes nothing", 0, false, "x", 0, false, false, ""},
        {"the notebook alone: its map still zooms", 0, false, "=", 0, true, true, ""},
        {"the document alone: the hidden map takes nothing", 2, false, "=", 0, true, false,
         "key:="},
        {"the contents view on screen passes the map over", 1, true, "=", 0, true, false, "key:="},
        {"the contents view on screen: the notebook alone takes nothing", 0, true, "=", 0, false,
         false, ""},
        {"a key nobody takes", 1, false, "q", 0, false, false, ""},
        {"nothing to undo", 1, false, "z", kCommand, false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        board.setDisplayMode(c.display);
        f.pane->contentsShown = c.contentsShown;
        f.pane->calls.clear();
        const double zoom = mapZoom(board);
        const QString key = QString::fromLatin1(c.key);
        const bool taken = board.canProcessKeyDown(key, c.flags, nullptr);
        EXPECT_EQ(taken, c.taken);
        if (taken)
            board.keyDown(key, c.flags);
        EXPECT_EQ(mapZoom(board) > zoom, c.mapZooms);
        EXPECT_EQ(f.pane->calls.join(','), QString::fromLatin1(c.paneCall));
    }

    f.pane->contentsShown = false;

    // Ctrl+plus and Ctrl+minus zoom the side that has the keyboard: the page clicked last, or
    // the map clicked last.
    {
        board.setDisplayMode(1);
        auto *inDocument = new QLineEdit(f.pane->view());
        auto *inNotebook = new QLineEdit(board.fSearchViewController()->view());
        inDocument->show();
        inNotebook->show();
        const struct
        {
            const char *what;
            QWidget *focus;
            QStringList paneKeys; // what the document takes (it cannot zoom an EPUB)
            const char *key;
            bool mapZooms;
            const char *paneCall;
        } zooms[] = {
            {"the page with the keys zooms in", inDocument, {"=", "-"}, "=", false, "key:="},
            {"the page with the keys zooms out", inDocument, {"=", "-"}, "-", false, "key:-"},
            {"the page with the keys takes the menu's zoom", inDocument, {"MindMapZoomIn"},
             "MindMapZoomIn", false, "key:MindMapZoomIn"},
            {"the map with the keys zooms", inNotebook, {"=", "-"}, "=", true, ""},
            {"a page that cannot zoom leaves the key to the map", inDocument, {}, "=", true, ""},
        };
        for (const auto &c : zooms) {
            SCOPED_TRACE(c.what);
            c.focus->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(f.window->focusWidget(), c.focus);
            f.pane->keys = c.paneKeys;
            f.pane->calls.clear();
            // From the farthest view, so that a step in is seen.
            auto *inner = board.fSearchViewController()->noteMindMap()->innerScrollView();
            inner->setZoomScale(inner->minimumZoomScale());
            const double zoom = mapZoom(board);
            const QString key = QString::fromLatin1(c.key);
            ASSERT_TRUE(board.canProcessKeyDown(key, kCommand, nullptr));
            board.keyDown(key, kCommand);
            EXPECT_EQ(mapZoom(board) > zoom, c.mapZooms);
            EXPECT_EQ(f.pane->calls.join(','), QString::fromLatin1(c.paneCall));
        }
        delete inDocument;
        delete inNotebook;
        f.pane->keys = {QStringLiteral("x"), QStringLiteral("=")};
    }

    // Undo and redo keys follow the document pane.
    board.setDisplayMode(1);
    f.pane->undoable = true;
    f.pane->calls.clear();
    ASSERT_TRUE(board.canProcessKeyDown(QStringLiteral("z"), kCommand, nullptr));
    board.keyDown(QStringLiteral("z"), kCommand);
    EXPECT_EQ(f.pane->calls, QStringList{"undo"});
    EXPECT_FALSE(board.canProcessKeyDown(QStringLiteral("z"), kCommand | kShift, nullptr));

    // The view commands are the board's own, checked by the view shown.
    bool checked = false;
    ASSERT_TRUE(board.canProcessKeyDown(QStringLiteral("BookMode"), 0, &checked));
    EXPECT_FALSE(checked);
    board.keyDown(QStringLiteral("BookMode"), 0);
    EXPECT_EQ(board.displayMode(), 2);
    board.canProcessKeyDown(QStringLiteral("BookMode"), 0, &checked);
    EXPECT_TRUE(checked);
    // The notebook's views are chosen only while the notebook shows.
    EXPECT_FALSE(board.canProcessKeyDown(QStringLiteral("OutlineMode"), 0, nullptr));
    board.keyDown(QStringLiteral("SideNotesMode"), 0);
    ASSERT_TRUE(board.canProcessKeyDown(QStringLiteral("OutlineMode"), 0, &checked));
    EXPECT_FALSE(checked);
    board.keyDown(QStringLiteral("OutlineMode"), 0);
    EXPECT_EQ(board.notebookMode(), QStringLiteral("OutlineMode"));
    EXPECT_EQ(board.fSearchViewController()->noteMindMap(), nullptr);
    // Back and forth: exactly the chosen view is ticked.
    for (const char *chosen : {"MindmapMode", "OutlineMode", "MindmapMode", "OutlineMode"}) {
        SCOPED_TRACE(chosen);
        board.keyDown(QString::fromLatin1(chosen), 0);
        for (const char *command : {"OutlineMode", "MindmapMode"}) {
            ASSERT_TRUE(board.canProcessKeyDown(QString::fromLatin1(command), 0, &checked));
            EXPECT_EQ(checked, qstrcmp(command, chosen) == 0) << command;
        }
        EXPECT_EQ(board.notebookMode(), QString::fromLatin1(chosen));
    }
    // The side-notes editor closes before the display changes under it; the notebook's views
    // close it only over a card under review.
    const struct
    {
        const char *command;
        bool reviewing;
        bool closes;
    } closing[] = {{"SideNotesMode", false, true}, {"OutlineMode", false, false}, {"MindmapMode", true, true},
                   {"HybridMode", false, false},   {"FullNotesMode", false, true}, {"BookMode", true, true}};
    for (const auto &c : closing) {
        SCOPED_TRACE(c.command);
        f.pane->reviewing = c.reviewing;
        f.pane->calls.clear();
        board.keyDown(QString::fromLatin1(c.command), 0);
        EXPECT_EQ(f.pane->calls.value(0) == QLatin1String("closeSideNoteEditor"), c.closes);
        EXPECT_EQ(f.pane->calls.count(QStringLiteral("closeSideNoteEditor")), c.closes ? 1 : 0);
    }
    f.pane->reviewing = false;
    // A popover over the notebook (the notes search's, while reading) closes when a view of
    // the notebook is chosen under it.
    ViewController content;
    for (const char *command : {"OutlineMode", "MindmapMode", "HybridMode"}) {
        SCOPED_TRACE(command);
        QPointer<QlUIPopoverController> popover = new QlUIPopoverController(&content, 1);
        board.setPopover(popover);
        board.keyDown(QString::fromLatin1(command), 0);
        EXPECT_FALSE(board.hasPopover());
        WAIT_FOR(popover.isNull(), 20000);
    }
    // Behind the library the board leaves its view commands alone.
    board.setViewHidden(true);
    EXPECT_FALSE(board.canProcessKeyDown(QStringLiteral("BookMode"), 0, nullptr));
    EXPECT_FALSE(board.canProcessKeyDown(QStringLiteral("MindmapMode"), 0, nullptr));
}

// Reading and note-taking show the document alone, reading under a bar across the whole board;
// a view that shows the notebook takes the board to organising, where the notebook has its own
// bar.
// A view of the notebook chosen from the View menu or its keys gets the keys: left in the view
// it hid, they went on to the notebook bar's More button, where Return made a new note.
TEST(BoardKeys, TheNotebookViewChosenTakesTheKeys)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1200, 800);
    board.setStudyMode(2);
    board.keyDown(QStringLiteral("FullNotesMode"), 0);
    QWidget *top = board.view()->window();
    top->show();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    NoteSearchViewController *pane = board.fSearchViewController();
    const auto keysIn = [](QWidget *view) {
        QWidget *keys = QApplication::focusWidget();
        return view && keys && (keys == view || view->isAncestorOf(keys));
    };
    const auto mapView = [pane]() -> QWidget * {
        return pane->noteMindMap() ? static_cast<QWidget *>(pane->noteMindMap()->mindmapView()) : nullptr;
    };
    const auto outline = [pane]() -> QWidget * { return pane->noteTableView(); };
    const struct
    {
        const char *command;
        std::function<QWidget *()> view;
    } steps[] = {{"MindmapMode", mapView}, {"OutlineMode", outline}, {"MindmapMode", mapView}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.command);
        board.keyDown(QString::fromLatin1(step.command), 0);
        WAIT_FOR(step.view() && step.view()->isVisible(), 10000);
        WAIT_FOR(keysIn(step.view()), 3000) << (QApplication::focusWidget()
                                                     ? QApplication::focusWidget()->metaObject()->className()
                                                     : "nothing");
    }
}

TEST(BoardKeys, AViewWithTheNotebookLeavesReadingAndNoteTakingForOrganising)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const struct
    {
        int studyMode;
        const char *command;
        int wantStudyMode;
        int wantDisplayMode;
    } cases[] = {
        {0, "SideNotesMode", 2, 1}, {0, "FullNotesMode", 2, 0}, {0, "BookMode", 0, 2},
        {1, "SideNotesMode", 2, 1}, {1, "FullNotesMode", 2, 0}, {1, "BookMode", 1, 2},
        {2, "FullNotesMode", 2, 0}, {3, "SideNotesMode", 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        SCOPED_TRACE(c.studyMode);
        board.setStudyMode(c.studyMode);
        board.setDisplayMode(2);
        board.keyDown(QString::fromLatin1(c.command), 0);
        EXPECT_EQ(board.studyMode(), c.wantStudyMode);
        EXPECT_EQ(board.displayMode(), c.wantDisplayMode);
        if (c.wantDisplayMode != 2) {
            // Nothing of the board's bars lies over the notebook pane.
            QWidget *root = board.view();
            auto inRoot = [root](QWidget *w) { return QRect(w->mapTo(root, QPoint()), w->size()); };
            QWidget *bar = board.viewNamed(QStringLiteral("studyNavigationBar"));
            ASSERT_NE(bar, nullptr);
            EXPECT_TRUE(bar->isHidden()
                        || !inRoot(bar).intersects(inRoot(board.fSearchViewController()->view())));
        }
    }
}

TEST(BoardDrops, ADragTheNotebookRefusesGoesOnToTheSideNotesAndThenTheDocument)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    board.setStudyMode(2);
    board.setDisplayMode(1);
    CountingTarget column(true);
    f.pane->column = &column;
    // Over the notebook pane's map with nothing the map takes (no note link).
    QWidget *map = board.fSearchViewController()->noteMindMap();
    ASSERT_NE(map, nullptr);
    const QPointF over = map->mapTo(map->window(), map->rect().center());
    const QVariantMap drag{{QStringLiteral("draggingLocation"), over}};
    EXPECT_EQ(board.checkDragging(drag), static_cast<QlDropTarget *>(&column));
    EXPECT_EQ(column.asked, 1);

    // The notebook alone: the document pane is not asked.
    board.setDisplayMode(0);
    EXPECT_EQ(board.checkDragging(drag), nullptr);
    EXPECT_EQ(column.asked, 1);

    // A column that refuses leaves the drag to the document pane itself, which takes none.
    board.setDisplayMode(2);
    column.takes = false;
    EXPECT_EQ(board.checkDragging(drag), nullptr);
    EXPECT_EQ(column.asked, 2);
}

TEST(BoardPopovers, EscapeClosesThemButNotAFloatingOneJustShown)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    ViewController content;
    QPointer<QlUIPopoverController> popover = new QlUIPopoverController(&content, 1);
    board.setPopover(popover);
    EXPECT_TRUE(board.hasPopover());
    // A popover replaced by another one is let go.
    QPointer<QlUIPopoverController> second = new QlUIPopoverController(&content, 1);
    board.setPopover(second);
    WAIT_FOR(popover.isNull(), 20000);

    // Escape from another window changes nothing; from its own it closes the popover.
    QObject elsewhere;
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EscapeCommand"),
                                                              &elsewhere);
    EXPECT_TRUE(board.hasPopover());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EscapeCommand"),
                                                              &board);
    EXPECT_FALSE(board.hasPopover());
    WAIT_FOR(second.isNull(), 20000);

    // A floating popover whose content just appeared survives a dismissal for half a second.
    QWidget floating;
    floating.show();
    QPointer<QlUIPopoverController> other = new QlUIPopoverController(&content, 1);
    QPointer<QlUIPopoverController> floatPopover = new QlUIPopoverController(&content, 1);
    board.setPopover(other);
    board.setFloatPopover(floatPopover, &floating);
    board.dismissPopover();
    EXPECT_TRUE(board.hasPopover());
    EXPECT_EQ(board.floatPopover(), floatPopover.data());
    QTest::qWait(550);
    board.dismissPopover();
    EXPECT_FALSE(board.hasPopover());
    EXPECT_EQ(board.floatPopover(), nullptr);
    EXPECT_EQ(board.floatingPopoverContent(), nullptr);

    // Without floating content, only the floating popover closes on a press elsewhere.
    QPointer<QlUIPopoverController> kept = new QlUIPopoverController(&content, 1);
    QPointer<QlUIPopoverController> floatOnly = new QlUIPopoverController(&content, 1);
    board.setPopover(kept);
    board.setFloatPopover(floatOnly, nullptr);
    board.dismissFloatPopover();
    EXPECT_EQ(board.popover(), kept.data());
    EXPECT_EQ(board.floatPopover(), nullptr);
    board.dismissPopover();
}

TEST(BoardMapHost, ADropHoldsTheFocusLockWithoutChangingTheStoredOne)
{
    struct Case
    {
        const char *what;
        bool stored;
        int study;
    } cases[] = {
        {"stored lock in organize mode", true, 2},
        {"stored lock outside organize mode", true, 1},
        {"no stored lock", false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BoardFixture f;
        f.defaults().setBoolForKey(c.stored, QStringLiteral("quillon_lockfocusnote"));
        QlUIZizidozevuController &board = f.make();
        board.setStudyMode(c.study);
        const bool before = board.lockFocusNote();
        EXPECT_EQ(before, c.stored && c.study == 2);
        // What a map does around a drop it hands over: lock, then put back what it read.
        board.holdFocusNote(true);
        EXPECT_TRUE(board.lockFocusNote());
        board.holdFocusNote(before);
        EXPECT_EQ(board.lockFocusNote(), before);
        // The stored lock is as it was when organize mode comes back.
        board.setStudyMode(2);
        EXPECT_EQ(board.lockFocusNote(), c.stored);
    }
}

TEST(BoardNotebookHooks, TitleSourcesRebuildAndTheDocumentsUndoButtonsFollow)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const QString own = QStringLiteral("HOOK-OWN");
    QlTopic *topic = f.addTopic(own, QStringLiteral("Own"), false);
    topic->setOptions({{QStringLiteral("enableTextLinks"), true}});
    board.fSearchViewController()->setCurrTopic(own);
    board.refreshTextLinks(own);
    ASSERT_EQ(board.dictionaryTopics().size(), 1);
    // Only a change in a notebook the titles come from (or in no named one) rebuilds the
    // dictionary; a hidden board keeps its own.
    EXPECT_FALSE(board.refreshHotwordsDictionary(QStringLiteral("HOOK-OTHER")));
    EXPECT_TRUE(board.refreshHotwordsDictionary(QString()));
    EXPECT_TRUE(board.refreshHotwordsDictionary(own));
    board.setViewHidden(true);
    EXPECT_FALSE(board.refreshHotwordsDictionary(own));
    board.setViewHidden(false);

    // A change while the document alone shows: its undo button follows the document pane.
    board.setStudyMode(2);
    board.setDisplayMode(2);
    f.pane->undoable = false;
    board.refreshDocumentUndoButtons();
    EXPECT_FALSE(board.viewNamed(QStringLiteral("undoBtn2"))->isEnabled());
    f.pane->undoable = true;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr, {{QStringLiteral("topicid"), own}});
    EXPECT_TRUE(board.viewNamed(QStringLiteral("undoBtn2"))->isEnabled());
}

TEST(BoardNotebookHooks, TheNotebooksSearchTextFiltersTheSideNotes)
{
    PaneFixture f;
    QlUIZizidozevuController &board = *f.board;
    board.fSearchViewController()->loadNotes(QStringLiteral("cell"));
    EXPECT_EQ(f.pane->fNoteLineController()->searchFilter(), QStringLiteral("cell"));
    board.fSearchViewController()->loadNotes(QString());
    EXPECT_TRUE(f.pane->fNoteLineController()->searchFilter().isEmpty());
    EXPECT_EQ(board.sideNotesReviewMode(), f.pane->reviewMode());
}

namespace {

// The real side-notes column, as the application installs it, for one test.
struct RealColumn
{
    decltype(DocumentPaneMakers::installed().sideNotes) before = DocumentPaneMakers::installed().sideNotes;
    RealColumn()
    {
        DocumentPaneMakers::installed().sideNotes = [](QlUIDetailViewController *pane) {
            return new NoteLineColumn(pane);
        };
    }
    ~RealColumn() { DocumentPaneMakers::installed().sideNotes = before; }
};

// A launched window whose note editors reach their board through the real side-notes column.
struct EditorHostWindow
{
    RealColumn real;
    ShellFixture shell;
    struct Restore
    {
        ~Restore() { NoteEditViewHost::setProvider(nullptr); }
    } restore;
    UIKitBridgeAppDelegate *scene = nullptr;
    QlUIZizidozevuController *board = nullptr;
    NoteEditViewHost *host = nullptr;

    void launch()
    {
        ASSERT_TRUE(shell.launch(true));
        QTest::qWait(50); // the first window comes on the next turn
        NoteLineViewController::installEditorHosts();
        scene = shell.app->uikitBridgeApp();
        ASSERT_NE(scene, nullptr);
        board = dynamic_cast<QlUIZizidozevuController *>(shell.app->zizidozevuController(scene->window()));
        ASSERT_NE(board, nullptr);
        host = NoteEditViewHost::forWindow(scene->window());
        ASSERT_NE(host, NoteEditViewHost::unavailable());
    }
};

} // namespace

TEST(BoardNotebookHooks, RecolouringNotesByIndexGoesThroughTheSideNotesColumn)
{
    RealColumn real;
    PaneFixture f;
    ASSERT_TRUE(f.board->sideNotesColumn());
    store::Context *main = f.shell.app->managedObjectContext();
    QList<QlBookNote *> notes;
    for (const char *id : {"R1", "R2"}) {
        auto *n = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
        n->setPrimitiveValue(QStringLiteral("noteid"), QString::fromLatin1(id));
        n->setPrimitiveValue(QStringLiteral("topicid"), QStringLiteral("T"));
        n->setValueForKey(QStringLiteral("highlight_style"), QlHighlightStyle::getHighlightStyleFromColorTypeFillType(1, 2));
        notes << n;
    }
    ASSERT_TRUE(main->save().ok());
    NotificationRecorder refresh(QStringLiteral("RefreshAfterDBChange"));
    ASSERT_TRUE(f.board->setColorTypeOfNotes(5, notes));
    for (QlBookNote *n : notes) {
        EXPECT_EQ(QlHighlightStyle::highStyleColorTypeForStyle(n->highlight_style()), 5);
        EXPECT_EQ(QlHighlightStyle::highStyleFillTypeForStyle(n->highlight_style()), 2); // the fill stays
    }
    EXPECT_FALSE(refresh.infos.isEmpty());
}

// The note editor asks its window's column whether notes may be edited (its title, comment
// row and toolbar follow the answer): the column knows the pane's reader from the start, not
// only once it has been shown.
TEST(BoardNotebookHooks, TheNoteEditorMayEditBeforeTheSideNotesEverShowed)
{
    RealColumn real;
    PaneFixture f;
    NoteLineViewController::installEditorHosts();
    struct Restore
    {
        ~Restore() { NoteEditViewHost::setProvider(nullptr); }
    } restore;
    ASSERT_TRUE(f.openNotebook(QStringLiteral("e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1"),
                               QStringLiteral("0E000000-0000-4000-8000-000000000007")));
    ASSERT_EQ(f.pane->notemode(), 0); // the column was never opened
    NoteLineViewController *column = f.board->sideNotesColumn();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->reader(), f.pane->currentBookViewController());
    NoteEditViewHost *host = NoteEditViewHost::forWindow(f.window);
    ASSERT_NE(host, NoteEditViewHost::unavailable());
    EXPECT_TRUE(host->isNoteEditable(nullptr));
    EXPECT_FALSE(host->readerMd5Real().isEmpty());
}

// The note editor reaches its window's board through the column, before the side notes ever
// showed: a deck's card knows it is in a deck, and ending a review empties the notebook pane's
// search, which then lists every note.
TEST(BoardNotebookHooks, TheNoteEditorSeesTheDeckAndEndsTheReviewsSearch)
{
    installStudyBoardMakers();
    {
        EditorHostWindow w;
        ASSERT_NO_FATAL_FAILURE(w.launch());
        ShellFixture &shell = w.shell;
        QlUIZizidozevuController *board = w.board;
        NoteEditViewHost *host = w.host;
        ASSERT_NE(board->sideNotesColumn(), nullptr);
        for (const int context : {2, 0}) {
            board->setContextIndex(context);
            EXPECT_EQ(host->contextIndex(), context);
        }

        NoteSearchViewController *notebook = board->fSearchViewController();
        QLineEdit *search = notebook->searchBar();
        ASSERT_NE(search, nullptr);
        search->setText(QStringLiteral("reviewed words"));
        notebook->loadNotes(search->text());
        host->notebookPaneEndReview();
        EXPECT_TRUE(search->text().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return notebook->searchText().isEmpty(); }, 3000))
            << "the notes are still narrowed to " << notebook->searchText().toStdString();
        shell.end();
    }
    forgetStudyBoardMakers();
}

// The card editor's window answers from the board: the note line and its switch by study and
// display mode, the board's popover, its context, the review's notebooks, stopping clips, and
// going back to the library once a review from the library is closed.
TEST(BoardNotebookHooks, TheNoteEditorsWindowAnswersFromTheBoard)
{
    installStudyBoardMakers();
    {
        EditorHostWindow w;
        ASSERT_NO_FATAL_FAILURE(w.launch());
        ShellFixture &shell = w.shell;
        UIKitBridgeAppDelegate *scene = w.scene;
        QlUIZizidozevuController *board = w.board;
        NoteEditViewHost *host = w.host;

        UserDefaults *defaults = shell.app->defaults();
        const bool noLineBefore = defaults->boolForKey(QStringLiteral("quillon_nonotelineinsplit"));
        struct Case
        {
            int study, display;
            bool noLineInSplit, hasLine, canToggle;
        };
        const Case cases[] = {
            {0, 0, false, true, false}, {1, 1, false, true, true}, {1, 1, true, false, true},
            {2, 2, true, true, false},  {3, 1, false, false, false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "study " << c.study << ", display " << c.display
                                            << (c.noLineInSplit ? ", no line in split" : ""));
            defaults->setBoolForKey(c.noLineInSplit, QStringLiteral("quillon_nonotelineinsplit"));
            board->setStudyMode(c.study);
            board->setDisplayMode(c.display);
            EXPECT_EQ(host->cardHasNoteLine(), c.hasLine);
            EXPECT_EQ(host->canToggleCardHasNoteLine(), c.canToggle);
        }
        defaults->setBoolForKey(noLineBefore, QStringLiteral("quillon_nonotelineinsplit"));
        board->setStudyMode(0);
        board->setDisplayMode(0);

        ViewController content;
        QPointer<QlUIPopoverController> popover = new QlUIPopoverController(&content, 1);
        board->setPopover(popover);
        EXPECT_TRUE(host->hasPopover());
        EXPECT_FALSE(host->floatingPopoverContent());
        host->dismissPopover();
        EXPECT_FALSE(board->hasPopover());
        EXPECT_FALSE(host->hasPopover());

        host->setContextIndex(2);
        EXPECT_EQ(board->contextIndex(), 2);
        const QStringList decks{QStringLiteral("DECK-A"), QStringLiteral("DECK-B")};
        board->fSearchViewController()->setTopicList(decks);
        EXPECT_EQ(host->notebookPaneTopicList(), decks);
        board->fSearchViewController()->setTopicList({});

        NotificationRecorder stop(QStringLiteral("StopPlayVideo"));
        host->stopPlayVideoOrAudio();
        EXPECT_EQ(stop.infos.size(), 1);
        EXPECT_FALSE(host->rootViewBounds().isEmpty());

        // The card shown in its document folds over the document pane: with no document in
        // the pane it is refused; a pane hidden under the review shows for the card alone,
        // and one already on screen stays when the card unfolds.
        EXPECT_FALSE(host->bookViewAvailable(nullptr)) << "offered with no document in the pane";
        // A deck's card is shown through the note it was made from: offered when that note's
        // document is in the library, refused for a card of no document or of a document
        // that is gone, as the open document would stand under it.
        {
            store::Context *main = shell.app->managedObjectContext();
            auto *book = dynamic_cast<QlBook *>(main->insertNewObject(QlBook::entityName()));
            book->setMd5(QStringLiteral("B00KB00KB00KB00KB00KB00KB00KB00K"));
            book->setMd5long(QStringLiteral("B00KB00KB00KB00KB00KB00KB00KB00K"
                                            "B00KB00KB00KB00KB00KB00KB00KB00K"));
            auto note = [&](const char *id, const char *md5, const char *source, bool card) {
                auto *n = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
                n->setPrimitiveValue(QStringLiteral("noteid"), QString::fromLatin1(id));
                n->setPrimitiveValue(QStringLiteral("topicid"), QStringLiteral("DECK-A"));
                n->setBookmd5(QString::fromLatin1(md5));
                n->setEvernoteid(QString::fromLatin1(source));
                n->setFlashcard(card);
                return n;
            };
            QlBookNote *excerpt = note("EXCERPT", "B00KB00KB00KB00KB00KB00KB00KB00KB00KB00KB00KB00KB00KB00KB00KB00K", "", false);
            const struct
            {
                const char *what;
                QlBookNote *card;
                bool offered;
            } cases[] = {
                {"the excerpt itself", excerpt, true},
                {"a card made from it", note("CARD", "", "EXCERPT", true), true},
                {"a card of no document", note("IDEA", "", "", true), false},
                {"a card whose document is gone", note("GONE", "0123456789ABCDEF0123456789ABCDEF", "", true), false},
            };
            ASSERT_TRUE(main->save().ok());
            for (const auto &c : cases)
                EXPECT_EQ(host->bookViewAvailable(c.card), c.offered) << c.what;
        }
        QWidget *paneView = scene->readerController() ? scene->readerController()->view() : nullptr;
        ASSERT_TRUE(paneView && board->view() && board->view()->isAncestorOf(paneView));
        EXPECT_EQ(host->documentPaneOriginY(), paneView->mapTo(board->view(), QPoint(0, 0)).y());
        const bool paneWasHidden = paneView->isHidden();
        paneView->hide();
        host->showDocumentView(true);
        EXPECT_FALSE(paneView->isHidden());
        host->showDocumentView(false);
        EXPECT_TRUE(paneView->isHidden());
        paneView->show();
        host->showDocumentView(true);
        host->showDocumentView(false);
        EXPECT_FALSE(paneView->isHidden()) << "a pane the card did not show was hidden";
        paneView->setHidden(paneWasHidden);

        // A review started from the deck list: closing the editor leads back there.
        ASSERT_EQ(board->contextIndex(), 2);
        board->setViewHidden(false);
        ASSERT_FALSE(board->isViewHidden());
        EXPECT_TRUE(host->goRoot(false));
        EXPECT_TRUE(QTest::qWaitFor([&] { return board->isViewHidden(); }, 3000));
        EXPECT_EQ(board->contextIndex(), 0);
        shell.end();
    }
    forgetStudyBoardMakers();
}

// What the reader asks of the board: each ask reaches the board's own state.
TEST(BoardReaderAsks, TheBoardAnswersTheReader)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1600, 800);
    ReaderStudyBoard &asked = board;
    const QString topic = QStringLiteral("ASK-TOPIC");
    board.fSearchViewController()->setCurrTopic(topic);
    f.addNote("IDEAS", topic, {{QStringLiteral("notetitle"), QStringLiteral("Ideas")}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());

    // A tap on the page closes the board's popover and goes no further; without one it goes on.
    EXPECT_FALSE(asked.dismissBoardPopover());
    ViewController content;
    QPointer<QlUIPopoverController> popover = new QlUIPopoverController(&content, 1);
    board.setPopover(popover);
    EXPECT_TRUE(asked.dismissBoardPopover());
    EXPECT_FALSE(board.hasPopover());

    // The mind-map button of the note menu, beside the document: the split moves so that the
    // notebook's side grows, whichever side it is on.
    for (const bool mapOnRight : {false, true}) {
        SCOPED_TRACE(mapOnRight ? "map on the right" : "map on the left");
        board.setStudyMode(2);
        board.setRightMapMode(mapOnRight);
        board.setBookSplitMode(1);
        ASSERT_EQ(board.displayMode(), 1);
        asked.growMindMap();
        EXPECT_EQ(board.bookSplitMode(), 0);
        EXPECT_EQ(board.displayMode(), 0);
    }
    board.setRightMapMode(false);

    // New excerpts go into the idea box while the draft map shows it.
    EXPECT_TRUE(asked.draftMapNoteId().isEmpty());
    board.openDraftMindMap({{QStringLiteral("note"), QStringLiteral("IDEAS")},
                            {QStringLiteral("nofocus"), true}});
    ASSERT_TRUE(board.draftMindMap());
    EXPECT_EQ(asked.draftMapNoteId(), QStringLiteral("IDEAS"));
    board.closeDraftMindMap({{QStringLiteral("nodelete"), true}});
    EXPECT_TRUE(asked.draftMapNoteId().isEmpty());

    // A document sent to the map while reading turns the add-to-map mode on.
    board.setStudyMode(0);
    ASSERT_FALSE(board.addToMapMode());
    asked.forceEnableAddMap();
    EXPECT_TRUE(board.addToMapMode());
}
