// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's search commands on an offscreen board: where the notes search and the search in
// documents show per study mode and width, how they close again, and the pane-split steps.
#include "../board/BoardFixture.h"

#include <mindmap/MindMapScrollView.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/ShadowPlate.h>

#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void settle(BoardFixture &f)
{
    f.board->viewWillLayoutSubviews();
    f.board->viewWillLayoutSubviews();
}

QlUIZizidozevuController &organizeBoard(BoardFixture &f, int width, int display = 1)
{
    QlUIZizidozevuController &b = f.make(width, 800);
    b.setStudyMode(2);
    b.setBookSplitMode(display);
    settle(f);
    return b;
}

bool selected(BoardFixture &f, const char *name)
{
    auto *b = qobject_cast<Button *>(f.board->viewNamed(QString::fromLatin1(name)));
    return b && b->isSelected();
}

} // namespace

TEST(SearchCommands, OrganizePanelWidth)
{
    struct Case
    {
        double notebook, bar, board, width;
    } cases[] = {
        {400, 200, 3000, 365},  // between 350 and 450: scaled
        {500, 200, 3000, 400},  // wide notebook pane: capped
        {300, 200, 3000, 280},  // narrow: 20 points inside the pane
        {300, 290, 3000, 290},  // no room inside the pane: the bar's width
        {500, 200, 900, 300},   // a third of the board
        {500, 320, 900, 320},   // never narrower than the bar, whatever the third
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(QlUIZizidozevuController::organizeSearchWidth(c.notebook, c.bar, c.board),
                         c.width)
            << c.notebook << " " << c.bar << " " << c.board;
}

TEST(SearchCommands, OrganizePanelSlidesInUnderTheBarAndOutAgain)
{
    for (bool right : {false, true}) {
        BoardFixture f;
        QlUIZizidozevuController &b = organizeBoard(f, 1400);
        b.setRightMapMode(right);
        settle(f);
        const QRect bar = f.frame("organizeNavigationBar");
        ASSERT_GT(bar.width(), 0);
        QWidget *searchBtn = b.viewNamed(QStringLiteral("searchBtn"));
        ASSERT_TRUE(searchBtn->isEnabled()) << "the notes search is no longer refused";

        qobject_cast<Button *>(searchBtn)->click();
        NoteQuickSearchController *pane = b.quickSearchController(false);
        ASSERT_TRUE(pane);
        QWidget *v = pane->view();
        EXPECT_EQ(v->parentWidget(), b.view());
        EXPECT_TRUE(selected(f, "searchBtn") && selected(f, "searchOrganizeBtn"));
        EXPECT_TRUE(b.outlineOpen());
        EXPECT_TRUE(f.defaults().boolForKey(QStringLiteral("quillon_outlineopen")));
        EXPECT_FALSE(pane->marginMode());
        EXPECT_FALSE(pane->popoverSearch());
        // It comes to rest where its edge on the notebook's outer side meets the bar's.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return right ? v->geometry().right() == bar.right() : v->x() == bar.x(); },
            20000))
            << right;
        const QRect rest = v->geometry();
        EXPECT_EQ(rest.top(), bar.bottom() + 1 + 20);
        EXPECT_EQ(rest.bottom() + 1, 800 - 20);
        EXPECT_GE(rest.width(), bar.width());

        qobject_cast<Button *>(searchBtn)->click();
        EXPECT_FALSE(selected(f, "searchBtn") || selected(f, "searchOrganizeBtn"));
        EXPECT_FALSE(b.outlineOpen());
        EXPECT_FALSE(f.defaults().boolForKey(QStringLiteral("quillon_outlineopen")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !v->isVisible(); }, 20000));
        if (right)
            EXPECT_EQ(v->x(), 1400 + 20);
        else
            EXPECT_EQ(v->x(), -(rest.width() + 20));
        EXPECT_TRUE(pane->tableView()->disableEdit);
        EXPECT_TRUE(b.viewNamed(QStringLiteral("searchOrganizeBtn"))->isEnabled());
    }
}

// Opened from the keys or the button, the outline over the map takes the keys, so that the
// arrows and Return work its rows rather than the nodes hidden behind it; closed, it gives them
// back to the control that had them, or to the map when that has gone.
TEST(SearchCommands, TheOrganizeOutlineTakesTheKeysAndGivesThemBack)
{
    for (bool holderGoes : {false, true}) {
        SCOPED_TRACE(holderGoes ? "the holder has gone" : "the holder is still there");
        BoardFixture f;
        QlUIZizidozevuController &b = organizeBoard(f, 1400);
        f.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window));
        auto *holder = new QLineEdit(b.fSearchViewController()->view());
        holder->show();
        holder->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(f.window->focusWidget(), holder);

        auto *searchBtn = qobject_cast<Button *>(b.viewNamed(QStringLiteral("searchBtn")));
        searchBtn->click();
        NoteQuickSearchController *pane = b.quickSearchController(false);
        ASSERT_TRUE(pane);
        QWidget *outline = pane->tableView();
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.window->focusWidget() == outline; }, 20000))
            << "the keys stayed with " << f.window->focusWidget();

        if (holderGoes)
            delete holder;
        searchBtn->click();
        QWidget *back = holderGoes ? static_cast<QWidget *>(b.fSearchViewController()->noteMindMap())
                                   : static_cast<QWidget *>(holder);
        ASSERT_TRUE(back);
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.window->focusWidget() == back; }, 20000))
            << "the keys went to " << f.window->focusWidget();
    }
}

// Floating over the board the organize panel casts a soft shadow and has rounded corners;
// docked beside the board the search in documents casts a shadow, square; in the side-notes
// column and in popovers both are flat and square.
TEST(SearchCommands, TheSearchPanesCastShadowsOnlyWhereTheyFloatOverTheBoard)
{
    auto brightness = [](const QImage &image, QPoint p) { return qGray(image.pixel(p)); };
    // Organize: a shadow just outside the panel's free edge, darker than the board further
    // out, and the board showing through its rounded corner.
    for (bool right : {false, true}) {
        BoardFixture f;
        QlUIZizidozevuController &b = organizeBoard(f, 1400);
        b.setRightMapMode(right);
        settle(f);
        b.search(nullptr);
        QWidget *v = b.quickSearchController(false)->view();
        const QRect bar = f.frame("organizeNavigationBar");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return right ? v->geometry().right() == bar.right() : v->x() == bar.x(); },
            20000));
        QTest::qWait(50);
        const QRect rest = v->geometry();
        const QImage shot = b.view()->grab().toImage();
        const int y = rest.center().y();
        const QPoint near = right ? QPoint(rest.left() - 2, y) : QPoint(rest.right() + 2, y);
        const QPoint far = right ? QPoint(rest.left() - 40, y) : QPoint(rest.right() + 40, y);
        EXPECT_LT(brightness(shot, near), brightness(shot, far) - 3) << right;
        EXPECT_EQ(v->mask().contains(QPoint(0, 0)), false) << "a square corner";
        EXPECT_TRUE(v->mask().contains(QPoint(v->width() / 2, v->height() / 2)));
        // Shown in a popover in the exercise mode it is square and casts nothing of its own.
        b.setStudyMode(3);
        b.search(nullptr);
        ASSERT_TRUE(b.popover());
        EXPECT_EQ(b.quickSearchController(false)->cornerRadius(), 0);
        EXPECT_FALSE(ShadowPlate::of(v));
    }
    // The search in documents: a shadow docked, none floating.
    BoardFixture f;
    QlUIZizidozevuController &b = f.make(1200, 800);
    b.setStudyMode(0);
    settle(f);
    b.searchInBooks(nullptr);
    QWidget *docked = b.searchBooksController(false)->view();
    ASSERT_EQ(docked->parentWidget(), f.library);
    ShadowPlate *plate = ShadowPlate::of(docked);
    ASSERT_TRUE(plate);
    EXPECT_TRUE(plate->isVisible());
    EXPECT_EQ(plate->geometry(), docked->geometry());
    EXPECT_TRUE(docked->mask().isEmpty());
    b.searchInBooks(nullptr);
    EXPECT_FALSE(plate->isVisible()) << "the shadow stayed behind the closed search";
    b.setForceFloatSearch(true);
    b.searchInBooks(nullptr);
    ASSERT_TRUE(b.popover());
    EXPECT_FALSE(ShadowPlate::of(docked));
}

TEST(SearchCommands, ClosingTheNotebookTakesDownTheNotesSearchOnTheBoard)
{
    BoardFixture f;
    QlUIZizidozevuController &b = organizeBoard(f, 1400);
    b.search(nullptr);
    NoteQuickSearchController *pane = b.quickSearchController(false);
    ASSERT_TRUE(pane);
    QWidget *v = pane->view();
    ASSERT_EQ(v->parentWidget(), b.view());
    ASSERT_FALSE(v->isHidden());
    b.goRoot();
    EXPECT_TRUE(v->isHidden()) << "the notes of the closed notebook stay on the board";
    EXPECT_FALSE(selected(f, "searchBtn") || selected(f, "searchOrganizeBtn"));
    EXPECT_TRUE(pane->tableView()->disableEdit);
}

TEST(SearchCommands, OrganizePanelHeightLimitAndOutlineEditing)
{
    // Remembered outline editing opens the panel editing, only beside or without the document.
    for (int display : {1, 2}) {
        BoardFixture f;
        f.make(1400, 800);
        f.defaults().setBoolForKey(true, QStringLiteral("quillon_outline_edit"));
        QlUIZizidozevuController &b = *f.board;
        b.setStudyMode(2);
        b.setBookSplitMode(display);
        settle(f);
        b.setOutlineHeight(300);
        b.search(nullptr);
        NoteQuickSearchController *pane = b.quickSearchController(false);
        QWidget *v = pane->view();
        EXPECT_TRUE(QTest::qWaitFor([&] { return v->height() == 300 && v->x() >= 0; }, 20000))
            << display;
        QTest::qWait(50);
        EXPECT_EQ(!pane->tableView()->disableEdit, display == 1) << display;
    }
}

TEST(SearchCommands, ExerciseModeShowsTheNotesSearchInAPopoverAndClosesTheOrganizePanel)
{
    BoardFixture f;
    QlUIZizidozevuController &b = organizeBoard(f, 1400);
    b.search(nullptr);
    ASSERT_TRUE(b.outlineOpen());
    b.setStudyMode(3);
    b.search(nullptr);
    NoteQuickSearchController *pane = b.quickSearchController(false);
    ASSERT_TRUE(b.popover());
    EXPECT_EQ(b.popover()->contentViewController(), pane);
    EXPECT_FALSE(selected(f, "searchOrganizeBtn"));
    // Closed on the way, not by the user: the organize panel opens again next time.
    EXPECT_TRUE(b.outlineOpen());
    EXPECT_EQ(pane->segControl()->selectedSegmentIndex(), 0);
    EXPECT_FALSE(pane->popoverSearch());
    EXPECT_FALSE(pane->marginMode());
}

TEST(SearchCommands, CanDockTheSearchInDocuments)
{
    struct Case
    {
        int mode;
        int width;
        bool docks;
    } cases[] = {
        {3, 1200, true}, {3, 900, false}, {2, 1000, true}, {2, 999, false},
        {0, 800, true},  {1, 744, true},  {0, 743, false},
    };
    for (const Case &c : cases) {
        BoardFixture f;
        QlUIZizidozevuController &b = f.make(c.width, 800);
        b.setStudyMode(c.mode);
        EXPECT_EQ(b.canDockSearch(), c.docks) << c.mode << " " << c.width;
    }
}

TEST(SearchCommands, SearchInDocumentsDocksOrFloatsAndTogglesClosed)
{
    BoardFixture f;
    QlUIZizidozevuController &b = f.make(1200, 800);
    b.setStudyMode(0);
    settle(f);
    b.searchInBooks(nullptr);
    NoteQuickSearchController *pane = b.searchBooksController(false);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->popoverSearch());
    EXPECT_TRUE(pane->selectTextOnAppear());
    EXPECT_EQ(pane->segControl()->selectedSegmentIndex(), 1) << "opens on the documents";
    EXPECT_EQ(pane->view()->parentWidget(), f.library);
    EXPECT_TRUE(pane->view()->isVisible());
    EXPECT_TRUE(selected(f, "searchBookBtn") && selected(f, "searchBookNotetakeBtn"));
    EXPECT_FALSE(b.popover());

    // Docked: the same command closes it.
    b.searchInBooks(nullptr);
    EXPECT_FALSE(pane->view()->isVisible());
    EXPECT_FALSE(selected(f, "searchBookBtn") || selected(f, "searchBookNotetakeBtn"));

    // Forced to float: a popover, opened again (not closed) by the next call.
    b.setForceFloatSearch(true);
    EXPECT_TRUE(f.defaults().boolForKey(QStringLiteral("quillon_searchbookfloat")));
    for (int i = 0; i < 2; ++i) {
        b.searchInBooks(nullptr);
        ASSERT_TRUE(b.popover()) << i;
        EXPECT_EQ(b.popover()->contentViewController(), pane);
        EXPECT_NE(pane->view()->parentWidget(), f.library);
    }
}

TEST(SearchCommands, SplitButtonSwitchesTheSearchInDocumentsBetweenDockedAndFloating)
{
    BoardFixture f;
    QlUIZizidozevuController &b = f.make(1200, 800);
    b.setStudyMode(0);
    settle(f);
    b.searchInBooks(nullptr);
    NoteQuickSearchController *pane = b.searchBooksController(false);
    auto *split = qobject_cast<Button *>(pane->control(QStringLiteral("splitButton")));
    ASSERT_TRUE(split);
    split->click();
    EXPECT_TRUE(b.forceFloatSearch());
    EXPECT_FALSE(split->isSelected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.popover() != nullptr; }, 20000))
        << "shown again, floating";
    EXPECT_EQ(b.popover()->contentViewController(), pane);
}

TEST(SearchCommands, PaneSplitSteps)
{
    // -1: nothing happens.
    struct Case
    {
        bool right;
        int width;
        int from, left, right_;
    } cases[] = {
        {false, 1200, 0, 1, -1}, {false, 1200, 1, 2, 0}, {false, 1200, 2, -1, 1},
        {true, 1200, 0, -1, 1},  {true, 1200, 1, 0, 2},  {true, 1200, 2, 1, -1},
        {false, 600, 0, 2, -1},  {false, 600, 2, -1, 0},
    };
    for (const Case &c : cases) {
        for (bool leftCommand : {true, false}) {
            BoardFixture f;
            QlUIZizidozevuController &b = organizeBoard(f, c.width, c.from);
            b.setRightMapMode(c.right);
            b.setBookSplitMode(c.from);
            ASSERT_EQ(b.displayMode(), c.from);
            const int expected = leftCommand ? c.left : c.right_;
            if (leftCommand)
                b.resizeLeft();
            else
                b.resizeRight();
            EXPECT_EQ(b.displayMode(), expected < 0 ? c.from : expected)
                << c.right << " " << c.width << " " << c.from << " " << leftCommand;
        }
    }
}

// The split's two arrows are named for the side they widen, on whichever side the notebook
// sits: pressed from side by side, each shows that side alone.
TEST(SearchCommands, SplitArrowsAreNamedForTheSideTheyWiden)
{
    for (bool right : {false, true}) {
        for (const auto &[name, shows] :
             {std::pair{"Widen the document", 2}, std::pair{"Widen the notebook", 0}}) {
            SCOPED_TRACE(std::string(name) + (right ? ", notebook on the right" : ", notebook on the left"));
            BoardFixture f;
            QlUIZizidozevuController &b = organizeBoard(f, 1200, 1);
            b.setRightMapMode(right);
            settle(f);
            Button *pressed = nullptr;
            for (const char *arrow : {"resizeLeftBtn", "resizeRightBtn"}) {
                auto *button = qobject_cast<Button *>(b.viewNamed(QString::fromLatin1(arrow)));
                ASSERT_TRUE(button);
                if (button->accessibleName() == QLatin1String(name))
                    pressed = button;
            }
            ASSERT_TRUE(pressed);
            pressed->click();
            EXPECT_EQ(b.displayMode(), shows);
        }
    }
}

TEST(SearchCommands, ToggleNotebookReturnsAndWritesOnce)
{
    BoardFixture f;
    QlUIZizidozevuController &b = organizeBoard(f, 1200, 0);
    b.toggleNotebook();
    EXPECT_EQ(b.displayMode(), 2);
    EXPECT_EQ(f.defaults().integerForKey(QStringLiteral("quillon_backnotebookmode")), 0);
    f.defaults().setIntegerForKey(7, QStringLiteral("quillon_backnotebookmode"));
    b.toggleNotebook();
    EXPECT_EQ(b.displayMode(), 0);
    EXPECT_EQ(f.defaults().integerForKey(QStringLiteral("quillon_backnotebookmode")), 7);

    // backToMap only leaves the document shown alone.
    b.backToMap();
    EXPECT_EQ(b.displayMode(), 0);
    b.setBookSplitMode(2);
    b.backToMap();
    EXPECT_EQ(b.displayMode(), 1);
}

TEST(SearchCommands, FocusNarrowsTheNotebookToTheSearchAndClosesTheNotesSearch)
{
    // From the organize panel, and from the popover of the reading mode (no side-notes column
    // here): the popover is not opened again by the closing toggle.
    for (int mode : {2, 0}) {
        BoardFixture f;
        QlUIZizidozevuController &b = organizeBoard(f, 1400);
        b.setStudyMode(mode);
        settle(f);
        b.search(nullptr);
        NoteQuickSearchController *pane = b.quickSearchController(false);
        pane->changeText(QStringLiteral("cell"));
        pane->focus();
        EXPECT_EQ(b.topicFocusNoteId(), QStringLiteral("SEARCH:cell")) << mode;
        EXPECT_EQ(b.studyMode(), 2) << mode;
        EXPECT_FALSE(selected(f, "searchBtn") || selected(f, "searchOrganizeBtn")) << mode;
        EXPECT_FALSE(b.popover()) << mode;
    }
}
