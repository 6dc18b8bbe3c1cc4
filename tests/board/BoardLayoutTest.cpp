// SPDX-License-Identifier: AGPL-3.0-or-later
// The layout pass on an offscreen board of fixed size: pane frames, document tool bars, bar
// buttons by width, the organize edit bar and the bars of each mode.
#include "BoardFixture.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/ViewController.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/QlUIPopoverController.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <TestWait.h>

#include <gtest/gtest.h>

namespace {

// One row of the table: `arrange` runs on a freshly made board before the layout is settled, and
// `check` runs after it. Both get the fixture by reference, so a check may change the board
// further and settle it again.
struct LayoutCase
{
    const char *name;
    int width;
    std::function<void(BoardFixture &)> arrange;
    std::function<void(BoardFixture &)> check;
};

// Runs the layout by calling its entry point directly, not by waiting for the event loop, so
// frames can be read as soon as this returns. Call it again after each change whose effect on the
// layout is to be read.
void settle(BoardFixture &f)
{
    // Some rules read frames of the previous pass: two passes settle them.
    f.board->viewWillLayoutSubviews();
    f.board->viewWillLayoutSubviews();
}

// The rectangle is in the coordinates of the notebook view's parent, as `QWidget::geometry` gives
// it. A check that needs board coordinates whatever the nesting has to map the view's origin to
// the root, as the floating buttons test does.
QRect notebookFrame(BoardFixture &f)
{
    return f.board->fSearchViewController()->view()->geometry();
}

// Opacity is kept in a dynamic property, and a view that never had it set counts as fully opaque,
// hence the fallback to 1.0. The name has to be one the board knows, since the result is used
// without a null check.
double alpha(BoardFixture &f, const char *name)
{
    const QVariant a = f.board->viewNamed(QString::fromLatin1(name))->property("alpha");
    return a.isValid() ? a.toDouble() : 1.0;
}

} // namespace

// Carries nothing but the parameter. The instantiated cases run under the prefixed suite name
// `Board/BoardLayout`, so the plain `TEST(BoardLayout, ...)` tests further down form a suite of
// their own and don't clash with this fixture class.
class BoardLayout : public testing::TestWithParam<LayoutCase>
{
};

// Each row gets its own fixture, so modes and flags set on one row's board don't carry over into
// the next. The height is 800 throughout, which is where the 756 in many rows comes from: 800 less
// a top band of 44.
TEST_P(BoardLayout, Frames)
{
    BoardFixture f;
    f.make(GetParam().width, 800);
    GetParam().arrange(f);
    settle(f);
    GetParam().check(f);
}

// The rows show what the mode numbers mean: study mode 1 is taking notes, 2 organizing, 3
// exercise; display mode 0 is the notebook alone, 1 both side by side, 2 the document alone. Each
// `name` becomes part of a test name, so it must be unique here and hold letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Board, BoardLayout,
    testing::Values(
        LayoutCase{"sideBySideNotetakeNoPdf", 1000,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(1);
                       // The panel width is the notebook's share when both sides show. Of 1000
                       // points the notebook takes 320 and the document the other 680.
                       f.board->setBoardPanelWidth(320);
                       f.board->setDisplayMode(1);
                   },
                   [](BoardFixture &f) {
                       // The document pane starts below the 44-point band, while the notebook
                       // beside it runs the full height from 0.
                       EXPECT_EQ(f.pane->view()->geometry(), QRect(320, 44, 680, 756));
                       EXPECT_EQ(notebookFrame(f), QRect(0, 0, 320, 800));
                       // The hidden resize bar still follows the seam.
                       EXPECT_TRUE(f.hidden("resizeBar"));
                       // The bar starts 10 points to the left of the seam at 320, so at 310.
                       EXPECT_EQ(f.frame("resizeBar").x(), 320 - 10);
                   }},
        LayoutCase{"notebookAloneNarrowLeft", 600,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(2);
                       f.board->setDisplayMode(0);
                   },
                   [](BoardFixture &f) {
                       // With the notebook alone the document pane isn't shrunk to nothing: it
                       // keeps the board's width and is parked just past the right edge, at x =
                       // 600 on a board 600 wide.
                       EXPECT_EQ(f.pane->view()->geometry(), QRect(600, 44, 600, 756));
                       EXPECT_EQ(notebookFrame(f), QRect(0, 0, 600, 800));
                   }},
        LayoutCase{"notebookAloneNarrowRight", 600,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(2);
                       f.board->setRightMapMode(true);
                       f.board->setDisplayMode(0);
                   },
                   [](BoardFixture &f) {
                       // With the notebook on the right the document is parked on the opposite
                       // side, one full board width to the left of 0.
                       EXPECT_EQ(f.pane->view()->geometry(), QRect(-600, 44, 600, 756));
                   }},
        LayoutCase{"documentAloneNotetakeToolbarOff", 1200,
                   [](BoardFixture &f) {
                       // Without the locked tool bar the pane has no band to leave free and fills
                       // the board from 0. The next row leaves the setting as the fixture has it
                       // and gets the 44 points back.
                       f.board->setLockToolBar(false);
                       f.board->setStudyMode(1);
                   },
                   [](BoardFixture &f) {
                       EXPECT_EQ(f.pane->view()->geometry(), QRect(0, 0, 1200, 800));
                   }},
        LayoutCase{"documentAloneNotetakeToolbarOn", 1200,
                   [](BoardFixture &f) { f.board->setStudyMode(1); },
                   [](BoardFixture &f) {
                       EXPECT_EQ(f.pane->view()->geometry(), QRect(0, 44, 1200, 756));
                   }},
        LayoutCase{"documentAloneExerciseTakesNoTabBand", 1200,
                   [](BoardFixture &f) {
                       f.pane->pdf = true;
                       f.board->setStudyMode(3);
                       f.board->setDisplayMode(2);
                   },
                   [](BoardFixture &f) {
                       // The document alone in exercise mode starts at 44. The same display mode
                       // in organizing starts at 74, because there the 30-point tab band is added
                       // under the bar.
                       EXPECT_EQ(f.pane->view()->geometry(), QRect(0, 44, 1200, 756));
                       EXPECT_TRUE(f.hidden("booksTabBar"));
                   }},
        LayoutCase{"organizeDocumentTabBand", 1200,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(2);
                       f.board->setDisplayMode(2);
                   },
                   [](BoardFixture &f) {
                       const QRect pane = f.pane->view()->geometry();
                       // 44 points of navigation bar plus 30 of book tabs.
                       EXPECT_EQ(pane.y(), 74);
                       // Taking the tab band off the pane's top gives the bar's height: 74 - 30 =
                       // 44. Tying it to the pane catches a bar and a pane that drift apart.
                       EXPECT_EQ(f.frame("notetakeNavigationBar").height(), pane.y() - 30);
                       // The tabs stop 100 points short of the right edge. The add button takes
                       // the last 60 of those, from 1140 to 1200, and the 40 between stay free of
                       // both.
                       EXPECT_EQ(f.frame("booksTabBar"), QRect(0, 44, 1100, 30));
                       EXPECT_EQ(f.frame("booksTabBarAddButton"), QRect(1140, 44, 60, 30));
                       EXPECT_FALSE(f.hidden("booksTabBar"));
                       EXPECT_FALSE(f.hidden("closeBtn"));
                   }},
        LayoutCase{"bothToolBarsInNotetake", 1200,
                   [](BoardFixture &f) {
                       f.pane->pdf = true;
                       f.board->setStudyMode(1);
                   },
                   [](BoardFixture &f) {
                       // At 1200 points both bars are laid out in one row, with a separator, and
                       // the segmented control stays hidden. The 800-point row below is the
                       // counterpart, where the control shows instead.
                       EXPECT_TRUE(f.board->showBothClipDrawBar());
                       EXPECT_EQ(f.frame("clipBar").x(), 195);
                       EXPECT_EQ(f.frame("drawBar").x(), 425);
                       EXPECT_FALSE(f.hidden("clipBar"));
                       EXPECT_FALSE(f.hidden("drawBar"));
                       EXPECT_FALSE(f.hidden("separateLineView"));
                       EXPECT_TRUE(f.hidden("annoSegControl"));
                   }},
        LayoutCase{"oneToolBarSingleRow", 800,
                   [](BoardFixture &f) {
                       f.pane->pdf = true;
                       f.board->setStudyMode(1);
                   },
                   [](BoardFixture &f) {
                       EXPECT_FALSE(f.board->showBothClipDrawBar());
                       // The control ends at 190 + 148 = 338, and the clip bar follows 2 points
                       // later at 340.
                       EXPECT_EQ(f.frame("annoSegControl"), QRect(190, 5, 148, 30));
                       EXPECT_EQ(f.frame("clipBar").x(), 340);
                       // The hand tool shows the clip bar; the draw bar waits for a pen.
                       EXPECT_FALSE(f.hidden("clipBar"));
                       EXPECT_TRUE(f.hidden("drawBar"));
                       // The tool changes after the first checks, so the layout has to run again
                       // before the draw bar can follow it.
                       f.pane->tool = 4;
                       settle(f);
                       EXPECT_FALSE(f.hidden("drawBar"));
                   }},
        LayoutCase{"oneToolBarStacked", 700,
                   [](BoardFixture &f) {
                       f.pane->pdf = true;
                       f.board->setStudyMode(1);
                   },
                   [](BoardFixture &f) {
                       const QRect pane = f.pane->view()->geometry();
                       // `QRect::bottom()` is the last row inside the rectangle, not the edge
                       // below it, hence the + 1. For a pane whose foot is at 800, `bottom()` is
                       // 799 and the 40-point bar starts at 760. The bar spans the board's 700
                       // points.
                       EXPECT_EQ(f.frame("clipBar"),
                                 QRect(pane.x(), pane.bottom() + 1 - 40, 700, 40));
                   }},
        LayoutCase{"noPdfNoToolBars", 1200,
                   [](BoardFixture &f) { f.board->setStudyMode(1); },
                   [](BoardFixture &f) {
                       EXPECT_TRUE(f.hidden("clipBar"));
                       EXPECT_TRUE(f.hidden("drawBar"));
                       EXPECT_TRUE(f.hidden("annoSegControl"));
                   }},
        LayoutCase{"notebookAloneHidesBothToolBars", 1200,
                   [](BoardFixture &f) {
                       f.pane->pdf = true;
                       f.board->setStudyMode(2);
                       f.board->setDisplayMode(0);
                   },
                   [](BoardFixture &f) {
                       // The flag tells which arrangement the width allows, not whether the bars
                       // are on screen. It stays true here although both bars are hidden along
                       // with the document.
                       EXPECT_TRUE(f.board->showBothClipDrawBar());
                       EXPECT_TRUE(f.hidden("clipBar"));
                       EXPECT_TRUE(f.hidden("drawBar"));
                   }},
        LayoutCase{"organizeBarAtSideWidth350", 1200,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(2);
                       f.board->setBoardPanelWidth(350);
                       f.board->setDisplayMode(1);
                   },
                   [](BoardFixture &f) {
                       // The bar is inset 10 points on each side of the notebook: 350 - 20 = 330.
                       // This is the narrowest panel in these rows that gets the full bar with
                       // undo in it.
                       EXPECT_EQ(f.frame("organizeNavigationBar"), QRect(10, 10, 330, 40));
                       EXPECT_EQ(f.frame("undoBtn").x(), 47);
                       EXPECT_EQ(f.frame("searchOrganizeBtn").x(), 141);
                       EXPECT_EQ(f.frame("sortBtn").x(), 282);
                       EXPECT_FALSE(f.hidden("undoBtn"));
                   }},
        LayoutCase{"organizeBarBelowSideWidth350", 1200,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(2);
                       f.board->setBoardPanelWidth(340);
                       f.board->setDisplayMode(1);
                   },
                   [](BoardFixture &f) {
                       // Ten points less of panel doesn't give a bar of 320: the bar drops to its
                       // compact width of 230, loses undo, and the search button moves from 141 to
                       // 46.
                       EXPECT_EQ(f.frame("organizeNavigationBar").width(), 230);
                       EXPECT_EQ(f.frame("searchOrganizeBtn").x(), 46);
                       EXPECT_TRUE(f.hidden("undoBtn"));
                   }},
        LayoutCase{"organizeBarOnTheRight", 1200,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(2);
                       f.board->setRightMapMode(true);
                       f.board->setBoardPanelWidth(400);
                       f.board->setDisplayMode(1);
                   },
                   [](BoardFixture &f) {
                       // The bar keeps to the board's outer edge, so on the right it is placed
                       // from there: 1200 - 330 - 10 = 860. A panel of 400 leaves room to spare,
                       // but the bar doesn't grow past 330.
                       EXPECT_EQ(f.frame("organizeNavigationBar"), QRect(1200 - 330 - 10, 10, 330, 40));
                       EXPECT_EQ(notebookFrame(f), QRect(800, 0, 400, 800));
                   }},
        LayoutCase{"barGapAt640", 640, [](BoardFixture &) {},
                   [](BoardFixture &f) {
                       // The two rows pin the step on both sides: the distance from undo to redo
                       // is 50 at 640 points and 44 at 639. Nothing is arranged, so the fixture's
                       // starting modes apply.
                       EXPECT_EQ(f.frame("redoBtn").x() - f.frame("undoBtn").x(), 50);
                   }},
        LayoutCase{"noBarGapBelow640", 639, [](BoardFixture &) {},
                   [](BoardFixture &f) {
                       EXPECT_EQ(f.frame("redoBtn").x() - f.frame("undoBtn").x(), 44);
                   }},
        LayoutCase{"titleAt500", 500, [](BoardFixture &) {},
                   [](BoardFixture &f) {
                       EXPECT_FALSE(f.hidden("titleLabel"));
                       // The 80-point title is centred on the board: (500 - 80) / 2 = 210.
                       EXPECT_EQ(f.frame("titleLabel"), QRect(210, 0, 80, 40));
                       EXPECT_TRUE(f.hidden("docModeReviewBtn"));
                   }},
        LayoutCase{"titleHiddenBelow500", 499, [](BoardFixture &) {},
                   [](BoardFixture &f) {
                       EXPECT_TRUE(f.hidden("titleLabel"));
                       // One point narrower the title is hidden, yet it still gets a frame, now at
                       // 90 and no longer centred.
                       EXPECT_EQ(f.frame("titleLabel").x(), 90);
                   }},
        LayoutCase{"exerciseAt400KeepsUndo", 400,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(3);
                       f.board->setDisplayMode(1);
                   },
                   [](BoardFixture &f) {
                       EXPECT_FALSE(f.hidden("undoBtn"));
                       // Together with the 399-point row this pins the threshold: when undo goes,
                       // these two buttons move 100 points to the left, from 150 and 200 to 50 and
                       // 100, and keep their distance of 50.
                       EXPECT_EQ(f.frame("flashcardsBtn").x(), 150);
                       EXPECT_EQ(f.frame("browseBtn").x(), 200);
                   }},
        LayoutCase{"exerciseBelow400HidesUndo", 399,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(3);
                       f.board->setDisplayMode(1);
                   },
                   [](BoardFixture &f) {
                       EXPECT_TRUE(f.hidden("undoBtn"));
                       EXPECT_EQ(f.frame("flashcardsBtn").x(), 50);
                       EXPECT_EQ(f.frame("browseBtn").x(), 100);
                   }},
        LayoutCase{"addToMapTakesTheLassoPlace", 1200,
                   [](BoardFixture &f) { f.board->viewNamed("lassoHighlightBtn")->hide(); },
                   [](BoardFixture &f) { EXPECT_EQ(f.frame("addtomapBtn").x(), 88); }},
        LayoutCase{"drawBarForOnePenAndBrush", 1200, [](BoardFixture &) {},
                   [](BoardFixture &f) {
                       // The width depends on the number of stored pens, and this is the size for
                       // the fixture's starting set. The backing is 10 points narrower than the
                       // bar.
                       EXPECT_EQ(f.frame("drawBar").width(), 220);
                       EXPECT_EQ(f.frame("drawBarBack").width(), 210);
                       EXPECT_EQ(f.frame("eraserBtn").x(), 88);
                   }},
        LayoutCase{"editBarOrganize600", 600, [](BoardFixture &f) { f.board->setStudyMode(2); },
                   [](BoardFixture &f) {
                       // Edit commands that don't fit are faded to alpha 0 here, so the checks
                       // read opacity and not the hidden flag. Streaming `b` names the button that
                       // failed.
                       for (const char *b : {"tagBtn", "linkBtn", "summaryBtn", "regroupBtn",
                                             "mergeBtn", "deleteBtn"})
                           EXPECT_EQ(alpha(f, b), 1) << b;
                       // Commands stand 44 points apart, so the More button comes directly after
                       // Delete: 362 + 44 = 406.
                       EXPECT_EQ(f.frame("deleteBtn").x(), 362);
                       EXPECT_EQ(f.frame("editmoreBtn").x(), 406);
                       // The bar is centred, with 48 points free on each side: 48 + 504 + 48 =
                       // 600. Its top is at 670 on a board 800 high.
                       EXPECT_EQ(f.frame("organizeEditBar"), QRect(48, 800 - 40 - 90, 504, 58));
                       // Every command stands inside the bar, along its top.
                       const QRect bar(QPoint(), f.frame("organizeEditBar").size());
                       // The buttons' frames are relative to the bar they sit in, so they are
                       // compared with a rectangle of the bar's size placed at 0, 0 and not with
                       // the bar's frame on the board.
                       for (const char *b : {"cutBtn", "copytoBtn", "colorBtn", "tagBtn",
                                             "linkBtn", "summaryBtn", "regroupBtn", "mergeBtn",
                                             "deleteBtn", "editmoreBtn", "indentBtn",
                                             "outdentBtn", "closeeditBtn"})
                           EXPECT_TRUE(bar.contains(f.frame(b))) << b << " at " << f.frame(b).y();
                   }},
        LayoutCase{"editBarOrganize500", 500, [](BoardFixture &f) { f.board->setStudyMode(2); },
                   [](BoardFixture &f) {
                       // Delete is the first command to go as the board narrows, while Regroup
                       // still fits. The 400 and 290 rows follow the same order further.
                       EXPECT_EQ(alpha(f, "deleteBtn"), 0);
                       EXPECT_EQ(alpha(f, "regroupBtn"), 1);
                   }},
        LayoutCase{"editBarOrganize400", 400, [](BoardFixture &f) { f.board->setStudyMode(2); },
                   [](BoardFixture &f) {
                       // Regroup and Tag have now followed Delete. Link, Summary and Merge remain.
                       for (const char *b : {"deleteBtn", "regroupBtn", "tagBtn"})
                           EXPECT_EQ(alpha(f, b), 0) << b;
                       for (const char *b : {"linkBtn", "summaryBtn", "mergeBtn"})
                           EXPECT_EQ(alpha(f, b), 1) << b;
                   }},
        LayoutCase{"editBarOrganize290", 290, [](BoardFixture &f) { f.board->setStudyMode(2); },
                   [](BoardFixture &f) {
                       for (const char *b : {"deleteBtn", "regroupBtn", "tagBtn", "linkBtn",
                                             "summaryBtn", "mergeBtn"})
                           EXPECT_EQ(alpha(f, b), 0) << b;
                       // With these six commands gone the More button closes the gap they left:
                       // six places of 44 points are 264, and 406 - 264 = 142.
                       EXPECT_EQ(f.frame("editmoreBtn").x(), 142);
                       // Centred as in the wider rows: 25 + 240 + 25 = 290. Height and distance
                       // from the foot don't change with the width.
                       EXPECT_EQ(f.frame("organizeEditBar"), QRect(25, 670, 240, 58));
                   }},
        LayoutCase{"editBarExercise", 1200, [](BoardFixture &f) { f.board->setStudyMode(3); },
                   [](BoardFixture &f) {
                       // Exercise mode has its own short set, packed from 10 in steps of 44: 10,
                       // 54, 98, 142, with the close button in the next place at 186.
                       EXPECT_EQ(f.frame("copytoBtn").x(), 10);
                       EXPECT_EQ(f.frame("tagBtn").x(), 54);
                       EXPECT_EQ(f.frame("questionBtn").x(), 98);
                       EXPECT_EQ(f.frame("deleteBtn").x(), 142);
                       // The close button sits 6 points down, unlike the commands, whose tops are
                       // checked to be at 0 below.
                       EXPECT_EQ(f.frame("closeeditBtn").topLeft(), QPoint(186, 6));
                       for (const char *b : {"copytoBtn", "tagBtn", "questionBtn", "deleteBtn"})
                           EXPECT_EQ(f.frame(b).y(), 0) << b;
                       // Merge isn't offered in this mode whatever the width; 1200 points would
                       // leave plenty of room for it.
                       EXPECT_EQ(alpha(f, "mergeBtn"), 0);
                   }},
        LayoutCase{"barsOrganizeNotebookAlone", 1200,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(2);
                       f.board->setDisplayMode(0);
                   },
                   [](BoardFixture &f) {
                       EXPECT_FALSE(f.hidden("organizeNavigationBar"));
                       EXPECT_TRUE(f.hidden("notetakeNavigationBar"));
                       EXPECT_TRUE(f.hidden("studyNavigationBar"));
                   }},
        LayoutCase{"barsOrganizeDocumentAlone", 1200,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(2);
                       f.board->setDisplayMode(2);
                   },
                   [](BoardFixture &f) {
                       EXPECT_TRUE(f.hidden("organizeNavigationBar"));
                       EXPECT_FALSE(f.hidden("notetakeNavigationBar"));
                   }},
        LayoutCase{"barsOrganizeSideBySide", 1200,
                   [](BoardFixture &f) {
                       f.board->setStudyMode(2);
                       f.board->setDisplayMode(1);
                   },
                   [](BoardFixture &f) {
                       EXPECT_FALSE(f.hidden("organizeNavigationBar"));
                       EXPECT_FALSE(f.hidden("notetakeNavigationBar"));
                       EXPECT_FALSE(f.hidden("resizeBtn"));
                   }},
        LayoutCase{"barsExerciseReviewing", 1200,
                   [](BoardFixture &f) {
                       // Set before the study mode, so that the change of mode already finds the
                       // pane reviewing.
                       f.pane->reviewing = true;
                       f.board->setStudyMode(3);
                   },
                   [](BoardFixture &f) {
                       EXPECT_FALSE(f.hidden("exerciseNavigationBar"));
                       EXPECT_FALSE(f.hidden("flashcardsNavigationBar"));
                       // Leaving the review changes just the flag on the pane. The focus refresh
                       // is enough to take the flashcards bar away, with no layout pass between
                       // the call and the check.
                       f.pane->reviewing = false;
                       f.board->refreshDisplayModeFocus();
                       EXPECT_TRUE(f.hidden("flashcardsNavigationBar"));
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

// A board that starts out narrow asks for the side notes to be closed by posting `SwitchNoteLine`
// with a `notemode` entry. The request depends on a change of width, so a second pass at the same
// width must stay silent.
TEST(BoardLayout, NarrowFirstPassAsksTheSideNotesToClose)
{
    BoardFixture f;
    int asked = 0;
    QObject observer;
    // Registered before the board is made, because the request comes during `make` and would be
    // missed afterwards.
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("SwitchNoteLine"), nullptr, [&asked](const Notification &n) {
            // Posts of the same name without a `notemode` entry are not counted.
            if (n.userInfo.value(QStringLiteral("notemode")).isValid())
                ++asked;
        });
    f.make(600, 800);
    // At least one and not exactly one: how many passes `make` causes is of no interest here.
    EXPECT_GE(asked, 1);
    asked = 0;
    f.board->viewWillLayoutSubviews();
    EXPECT_EQ(asked, 0); // same width: nothing new
    // The callback holds a reference to the local `asked`, and the fixture, declared first, is
    // destroyed last. Without the removal, a post during the board's teardown could reach a
    // counter that is already gone.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

// The rows add up to one rule: the handle shows when the document is alone, outside review, with
// the reading bars not faded out. With the notebook on the right while organizing, the notes
// column must be on as well.
TEST(BoardLayout, TheSideNotesHandleShowsWithTheDocumentAlone)
{
    // `notemode` is 0 with the notes column off and 1 with it on, as the two rows for the notebook
    // on the right show. `barsAlpha` is the opacity given to the reading bars.
    struct Case
    {
        const char *name;
        int study, display;
        bool rightMap;
        int notemode;
        double barsAlpha;
        bool shown;
    } cases[] = {
        {"reading, document alone", 0, 2, false, 0, 1, true},
        {"organizing, document alone", 2, 2, false, 0, 1, true},
        {"organizing, notebook on the right, column off", 2, 2, true, 0, 1, false},
        {"organizing, notebook on the right, column on", 2, 2, true, 1, 1, true},
        {"document beside the notebook", 2, 1, false, 0, 1, false},
        {"notebook alone", 1, 0, false, 0, 1, false},
        {"review", 3, 2, false, 0, 1, false},
        {"reading bars hidden", 0, 2, false, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardFixture f;
        QWidget handle;
        f.make(1200, 800);
        // The pane only borrows this widget: it lives on the stack of this loop and belongs to the
        // test.
        f.pane->handle = &handle;
        f.pane->notes = c.notemode;
        f.board->setStudyMode(c.study);
        f.board->setRightMapMode(c.rightMap);
        f.board->setDisplayMode(c.display);
        f.board->setReadingBarsAlpha(c.barsAlpha);
        // Starts the handle in the opposite of the expected state: hidden when it should show,
        // showing when it should not. A refresh that did nothing would therefore fail in every
        // row.
        handle.setHidden(c.shown);
        f.board->refreshDisplayModeFocus();
        // `isHidden` reads the widget's own flag, so the result doesn't depend on whether its
        // ancestors are on screen, as `isVisible` would.
        EXPECT_EQ(!handle.isHidden(), c.shown);
        // `handle` is declared after the fixture and so destroyed before it. The pointer is
        // cleared first, so that the board's teardown doesn't find a dead widget.
        f.pane->handle = nullptr;
    }
}

// `extraPens` counts the pens beyond the first one, which the test always stores. `narrow` is the
// expected answer at exactly this width.
struct NarrowCase
{
    const char *name;
    int width;
    bool pdf;
    int extraPens;
    bool narrow;
};

class BoardNarrowBook : public testing::TestWithParam<NarrowCase>
{
};

// Pins the width from which the document has room for its tools. It grows with the number of pens,
// and without a PDF the question doesn't arise.
TEST_P(BoardNarrowBook, DocumentTooNarrowForItsTools)
{
    const NarrowCase &c = GetParam();
    BoardFixture f;
    QVariantList pens{QVariantMap{{"width", 1}}};
    // With `extraPens` at 0 the loop adds nothing and the list keeps its single pen.
    for (int i = 0; i < c.extraPens; ++i)
        pens << QVariantMap{{"width", 2}};
    // The pens are stored before the board is made, so that it finds this list from its first
    // layout on.
    f.defaults().setObjectForKey(Archive::encode(pens), "quillon_peninfolist");
    f.make(c.width, 800);
    // The flag is set on a finished board, so a fresh layout has to run before the answer takes it
    // into account.
    f.pane->pdf = c.pdf;
    settle(f);
    EXPECT_EQ(f.board->narrowBookDisplay(), c.narrow);
}

// With one pen the limit lies between 733 and 734. Each further pen needs 44 points more: 734 + 3
// * 44 = 866, so 865 is still too narrow. A board of 500 without a PDF is not reported as narrow.
INSTANTIATE_TEST_SUITE_P(Board, BoardNarrowBook,
                         testing::Values(NarrowCase{"just733", 733, true, 0, true},
                                         NarrowCase{"at734", 734, true, 0, false},
                                         NarrowCase{"noPdf", 500, false, 0, false},
                                         NarrowCase{"morePens865", 865, true, 3, true},
                                         NarrowCase{"morePens866", 866, true, 3, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The edit bar's captions: which show under their buttons for the study mode and the board's
// width, and what the copy button's says.
struct CaptionCase
{
    const char *name;
    int width;
    int studyMode;
    // Names have to end in `Label`: the test swaps that ending for `Btn` to find the button a
    // caption belongs to.
    std::vector<const char *> seen;
    // Captions that must not be visible, whether hidden or faded out. A caption whose state isn't
    // pinned, such as one for Link, can be left out of both lists.
    std::vector<const char *> unseen;
    const char *copyText;
};

class BoardEditCaptions : public testing::TestWithParam<CaptionCase>
{
};

// Checks three things for a mode and width: the expected captions show exactly under their
// buttons, the others don't show, and the copy caption has the right wording.
TEST_P(BoardEditCaptions, ShowUnderTheirButtons)
{
    const CaptionCase &c = GetParam();
    BoardFixture f;
    f.make(c.width, 800);
    f.board->setStudyMode(c.studyMode);
    settle(f);
    // A caption can disappear in two ways, by being hidden or by alpha 0, so both have to be ruled
    // out before it counts as seen.
    auto seen = [&](const char *name) { return !f.hidden(name) && alpha(f, name) > 0; };
    for (const char *label : c.seen) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(seen(label));
        // For example, `tagLabel` gives `tagBtn`, whose frame the caption is then measured
        // against.
        const QString button = QString::fromLatin1(label).replace(QStringLiteral("Label"),
                                                                  QStringLiteral("Btn"));
        // A caption has its button's size and horizontal place, 26 points lower: under a button at
        // y = 0 it starts at y = 26.
        QRect under = f.frame(button.toLatin1().constData()).translated(0, 26);
        // The copy caption is 5 points wider on each side than its button, 10 in all. That holds
        // in the rows where it says just "Copy" as well as for "Copy to Deck".
        if (button == QLatin1String("copytoBtn"))
            under.adjust(-5, 0, 5, 0);
        EXPECT_EQ(f.frame(label), under);
    }
    for (const char *label : c.unseen)
        EXPECT_FALSE(seen(label)) << label;
    EXPECT_EQ(qobject_cast<QLabel *>(f.board->viewNamed("copytoLabel"))->text(),
              QString::fromLatin1(c.copyText));
}

// At 400 points the captions of Delete, Regroup and Tag go together with their buttons, matching
// the `editBarOrganize400` row above. The copy caption says "Copy" when organizing and "Copy to
// Deck" in the other two modes.
INSTANTIATE_TEST_SUITE_P(
    Board, BoardEditCaptions,
    testing::Values(
        CaptionCase{"organize600", 600, 2,
                    {"cutLabel", "copytoLabel", "colorLabel", "tagLabel", "regroupLabel",
                     "mergeLabel", "deleteLabel", "editmoreLabel"},
                    {"questionLabel"}, "Copy"},
        CaptionCase{"organize400", 400, 2,
                    {"cutLabel", "copytoLabel", "colorLabel", "mergeLabel", "editmoreLabel"},
                    {"deleteLabel", "regroupLabel", "tagLabel", "questionLabel"}, "Copy"},
        CaptionCase{"notetake", 1200, 1,
                    {"copytoLabel", "colorLabel", "tagLabel", "mergeLabel", "deleteLabel"},
                    {"cutLabel", "regroupLabel", "editmoreLabel", "questionLabel"},
                    "Copy to Deck"},
        CaptionCase{"exercise", 1200, 3,
                    {"copytoLabel", "tagLabel", "questionLabel", "deleteLabel"},
                    {"colorLabel", "mergeLabel", "cutLabel", "regroupLabel", "editmoreLabel"},
                    "Copy to Deck"}),
    [](const testing::TestParamInfo<CaptionCase> &info) { return std::string(info.param.name); });

// Follows one field through its life: whether the layout shows it, whether the command brings it
// up with the focus, and whether typed and programmatic searches keep the field and the notebook
// pane in step.
TEST(BoardLayout, TheNotebookSearchFieldIsThePanesAndShowsWhereThereIsRoom)
{
    // The two flags differ in one row: with the notebook alone at 600 points the field stays away
    // until asked for. With the document alone even the command doesn't bring it up, as there is
    // no notebook to search on screen.
    struct Case
    {
        int width;
        int display;
        bool right;
        bool shown;     // by the layout alone
        bool onRequest; // after the notebook-search command
    } cases[] = {
        {1200, 0, false, true, true}, {1200, 1, false, true, true}, {1200, 1, true, true, true},
        {1200, 2, false, false, false}, {600, 0, false, false, true},
    };
    for (const Case &c : cases) {
        BoardFixture f;
        f.make(c.width, 800);
        f.board->setStudyMode(2);
        f.board->setRightMapMode(c.right);
        f.board->setDisplayMode(c.display);
        settle(f);
        QLineEdit *field = f.board->notebookSearchBar();
        ASSERT_TRUE(field);
        // The board and the notebook pane must share one widget. Two fields would let the typed
        // text and the filter drift apart.
        EXPECT_EQ(f.board->fSearchViewController()->searchBar(), field);
        EXPECT_EQ(field->isVisible(), c.shown) << c.width << " " << c.display << " " << c.right;
        if (c.shown) {
            // Beside the organize bar, on the notebook's side of the board.
            const QRect notebook = notebookFrame(f);
            // Organize bar and field share the space at the top of the notebook, so besides lying
            // inside the notebook the field must not overlap the bar.
            EXPECT_FALSE(field->geometry().intersects(f.frame("organizeNavigationBar")));
            EXPECT_TRUE(notebook.contains(field->geometry())) << c.display << " " << c.right;
        }
        // The command comes from the menu with no modifier flags; with flags it is not the
        // board's. Focus goes to the field of the active window.
        f.window->activateWindow();
        // `hasFocus` is true only for a widget in the active window, so the focus check below
        // would fail without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window));
        EXPECT_FALSE(f.board->canProcessKeyDown(QStringLiteral("NotebookSearch"), 0x100000,
                                                nullptr));
        // The board accepts the command in every row, including the document alone, where it then
        // shows nothing. Whether the field appears is decided by `keyDown` and checked after it.
        ASSERT_TRUE(f.board->canProcessKeyDown(QStringLiteral("NotebookSearch"), 0, nullptr));
        f.board->keyDown(QStringLiteral("NotebookSearch"), 0);
        EXPECT_EQ(field->isVisible(), c.onRequest) << c.width << " " << c.display;
        // The rest types into the field, which needs it visible and focused.
        if (!c.onRequest)
            continue;
        EXPECT_TRUE(field->hasFocus()) << c.width << " " << c.display;
        // Typed text reaches the pane's filter, once, after the pause.
        NoteSearchViewController *pane = f.board->fSearchViewController();
        // The starting count is taken here because earlier steps may already have applied the
        // filter. What matters is that three keystrokes add one application and not three.
        const int before = pane->filterApplications();
        QTest::keyClicks(field, QStringLiteral("abc"));
        // Waited for, not timed: under load the pause's timer fires late.
        WAIT_FOR_EQ(pane->filterApplications(), before + 1, 10000);
        EXPECT_EQ(pane->searchText(), QStringLiteral("abc"));
        // The board's own search requests show in the field.
        f.board->updateSearch(QStringLiteral("#tag"));
        // A search set by the board reaches both field and pane at once, so unlike the typed text
        // it is checked without waiting.
        EXPECT_EQ(field->text(), QStringLiteral("#tag"));
        EXPECT_EQ(pane->searchText(), QStringLiteral("#tag"));
        f.board->clearSearch();
        EXPECT_TRUE(field->text().isEmpty());
    }
}

// Coming back from the document alone, the one pass the mode change makes gives the organize
// bar the notebook side's width: the pane it measured was still the whole board wide.
TEST(BoardLayout, TheOrganizeBarComesBackWholeFromTheDocumentAlone)
{
    // `bar` is the frame expected after the return. The widths follow the panel as in the table at
    // the top: 350 and 400 give the full 330, 340 gives the compact 230. With the notebook alone
    // the whole board is available, so the bar is full there too.
    struct Case
    {
        int display;
        int panel;
        bool right;
        QRect bar;
    } cases[] = {
        {1, 350, false, QRect(10, 10, 330, 40)},
        {1, 340, false, QRect(10, 10, 230, 40)},
        {1, 400, true, QRect(1200 - 330 - 10, 10, 330, 40)},
        {0, 350, false, QRect(10, 10, 330, 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "display " << c.display << ", panel " << c.panel
                                        << (c.right ? ", right" : ""));
        BoardFixture f;
        f.make(1200, 800);
        f.board->setStudyMode(2);
        f.board->setRightMapMode(c.right);
        f.board->setBoardPanelWidth(c.panel);
        f.board->setDisplayMode(c.display);
        settle(f);
        // No settling from here to the checks, on purpose: a second pass would measure the
        // corrected pane and hide a bar that came back with the wrong width.
        f.board->setDisplayMode(2);
        f.board->setDisplayMode(c.display);
        EXPECT_EQ(f.frame("organizeNavigationBar"), c.bar);
        EXPECT_FALSE(f.hidden("organizeNavigationBar"));
        // Its buttons lie inside it, where a click reaches them.
        for (const char *button : {"organizeDoneBtn", "searchOrganizeBtn", "cardBtn",
                                   "exportOrganizeBtn"})
            EXPECT_LE(f.frame(button).right(), c.bar.width()) << button;
        // Undo belongs to the full bar alone, so among these rows it is hidden just for the
        // 340-point panel.
        EXPECT_EQ(f.hidden("undoBtn"), c.bar.width() < 330);
    }
}

// The document's search and contents buttons come back on its bar when a change of view
// brings the one-bar arrangement back: the notebook alone, and a narrow document, hide them.
TEST(BoardLayout, TheDocumentSearchAndContentsButtonsComeBackWithRoom)
{
    // Each detour is a way to lose the buttons: the first through the mode at an unchanged width
    // of 800, the second through a board only 330 wide.
    const struct
    {
        const char *what;
        int study, display, width;
    } detours[] = {
        {"organizing with the notebook alone", 2, 0, 800},
        {"taking notes beside a narrow document", 1, 2, 330},
    };
    for (const auto &d : detours) {
        SCOPED_TRACE(d.what);
        BoardFixture f;
        f.make(800, 800);
        f.pane->pdf = true;
        f.board->setStudyMode(1);
        settle(f);
        // Conditions for the test to mean anything: it has to start in the one-bar arrangement
        // with both buttons showing, otherwise their return would prove nothing.
        ASSERT_FALSE(f.board->showBothClipDrawBar());
        ASSERT_FALSE(f.hidden("searchBookNotetakeBtn"));
        ASSERT_FALSE(f.hidden("contentsNotetakeBtn"));
        f.board->setStudyMode(d.study);
        f.board->setDisplayMode(d.display);
        f.board->view()->resize(d.width, 800);
        // The layout must settle in the detour too. Without these passes the buttons might never
        // be hidden, and the way back would have nothing to restore.
        settle(f);
        f.board->view()->resize(800, 800);
        f.board->setStudyMode(1);
        f.board->setDisplayMode(2);
        settle(f);
        EXPECT_FALSE(f.hidden("searchBookNotetakeBtn"));
        EXPECT_FALSE(f.hidden("contentsNotetakeBtn"));
    }
}

// The map's floating buttons (multi-edit, drag, hidden notes) sit inside the notebook side in
// organizing mode, on whichever side the notebook stands, and nothing of the board lies over
// them: a press at each one's centre reaches it.
TEST(BoardLayout, TheMapsFloatingButtonsStayOnTheNotebookSideUncovered)
{
    // The rows try both sides with a panel above and below the 350 points at which the organize
    // bar turns compact, and then the notebook alone.
    struct Case
    {
        int display;
        int panel;
        bool right;
    } cases[] = {{1, 400, false}, {1, 400, true}, {1, 340, false},
                 {1, 340, true},  {0, 400, false}, {0, 400, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "display " << c.display << ", panel " << c.panel
                                        << (c.right ? ", notebook on the right" : ", notebook on the left"));
        BoardFixture f;
        f.make(1200, 800);
        f.board->setStudyMode(2);
        f.board->setRightMapMode(c.right);
        f.board->setBoardPanelWidth(c.panel);
        f.board->setDisplayMode(c.display);
        settle(f);
        QWidget *root = f.board->view();
        QWidget *notebook = f.board->fSearchViewController()->view();
        // Mapped to the root because the buttons are nested inside the notebook view: both
        // rectangles have to be in the same coordinates before one can be said to contain the
        // other.
        const QRect side(notebook->mapTo(root, QPoint(0, 0)), notebook->size());
        for (const char *name : {"snippetBtn", "dragBtn", "arrangeBtn"}) {
            SCOPED_TRACE(name);
            QWidget *button = notebook->findChild<QWidget *>(QString::fromLatin1(name));
            ASSERT_TRUE(button);
            // Asks whether the button would show if the root did, so a hidden view anywhere
            // between the two is noticed.
            ASSERT_TRUE(button->isVisibleTo(root));
            const QRect r(button->mapTo(root, QPoint(0, 0)), button->size());
            EXPECT_TRUE(side.contains(r)) << "button " << r.x() << "," << r.y() << " " << r.width()
                                          << "x" << r.height() << " outside the notebook side "
                                          << side.x() << "," << side.y() << " " << side.width()
                                          << "x" << side.height();
            // `childAt` gives the deepest visible child at the point. That may be a part of the
            // button itself, so a descendant of the button counts as a hit as well. With nothing
            // there it gives null, which fails the check.
            QWidget *hit = root->childAt(r.center());
            EXPECT_TRUE(hit == button || button->isAncestorOf(hit))
                << "covered by " << (hit ? qPrintable(hit->objectName()) : "nothing");
        }
    }
}

// The notes outline beside the map in organize mode keeps to its place under the organize bar
// as the board changes size, and zoomed it covers the notebook pane, on either side.
TEST(BoardLayout, TheOrganizeOutlineFollowsTheBoardAndZoomsOverTheNotebook)
{
    // A fresh board for each side, so the zoom and the shorter height of the first round don't
    // affect the second.
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "notebook on the right" : "notebook on the left");
        BoardFixture f;
        f.make(1200, 800);
        f.board->setStudyMode(2);
        f.board->setRightMapMode(right);
        f.board->setBoardPanelWidth(700);
        f.board->setDisplayMode(1);
        settle(f);
        const QLineEdit *field =
            f.board->view()->findChild<QLineEdit *>(QStringLiteral("notebookSearchBar"));
        ASSERT_TRUE(field && !field->isHidden());
        // Starts the outline sliding in, so its place is waited for below instead of being read at
        // once.
        f.board->search(nullptr);
        NoteQuickSearchController *search = f.board->quickSearchController(false);
        ASSERT_TRUE(search);
        QWidget *panel = search->view();
        // 400 wide under the 330-point bar, its outer edge on the bar's, 20 points from the foot.
        const int x = right ? 1200 - 10 - 400 : 10;
        // The organize bar ends at 10 + 40 = 50, and the outline starts 20 points below that, at
        // 70. Its height is what remains above the 20-point foot: 800 - 70 - 20 = 710.
        WAIT_FOR_EQ(panel->geometry(), QRect(x, 70, 400, 710), 3000);

        f.resize(1200, 700);
        settle(f);
        // Only the height follows the board: 700 - 70 - 20 = 610. Place and width stay as they
        // were.
        EXPECT_EQ(panel->geometry(), QRect(x, 70, 400, 610)) << "after the board got shorter";

        // The file's `alpha` helper looks views up by name, while this one comes from its
        // controller. The fallback for a missing property is the same.
        const auto notebookAlpha = [&f] {
            const QVariant a = f.board->fSearchViewController()->view()->property("alpha");
            return a.isValid() ? a.toDouble() : 1.0;
        };
        search->edit(nullptr);
        search->toggleZoomMode();
        ASSERT_TRUE(search->zoomMode());
        const QRect notebook = notebookFrame(f);
        // Zoomed, the outline leaves 10 points of the notebook free on the side of the seam. On
        // the left it covers 0 to 690 of 700. On the right, where the notebook starts at 500, it
        // covers 510 to 1200.
        EXPECT_EQ(panel->geometry(),
                  QRect(notebook.x() + (right ? 10 : 0), notebook.y(), notebook.width() - 10,
                        notebook.height()));
        EXPECT_EQ(notebookAlpha(), 0) << "the zoomed outline covers the notebook";
        EXPECT_TRUE(field->isHidden()) << "the outline brings its own search field";

        // Leaving the zoom must undo each of its effects: the geometry for the present height, the
        // notebook's opacity and the board's search field.
        search->toggleZoomMode();
        EXPECT_EQ(panel->geometry(), QRect(x, 70, 400, 610));
        EXPECT_EQ(notebookAlpha(), 1);
        EXPECT_FALSE(field->isHidden());
    }
}

// After a card under review led to its note, the bars' home and Done buttons give way to
// their review twins until the review is left.
TEST(BoardLayout, AReviewedNoteTradesTheHomeButtonsForTheirReviewTwins)
{
    // One board goes through the three study modes and in and out of review in each, so a button
    // left in the wrong state by one step shows up in the next.
    BoardFixture f;
    f.make(1200, 800);
    for (const int study : {0, 1, 2}) {
        SCOPED_TRACE(study);
        f.board->setStudyMode(study);
        for (const bool reviewing : {true, false}) {
            SCOPED_TRACE(reviewing ? "reviewing" : "not reviewing");
            if (reviewing)
                f.board->setReviewingNote(QStringLiteral("REVIEWED"));
            else
                f.board->clearReviewingNote();
            settle(f);
            // The home and organize pairs swap in each of the three modes: one of the two is
            // hidden exactly when the other shows.
            EXPECT_EQ(f.hidden("rootBtn"), reviewing);
            EXPECT_EQ(f.hidden("rootReviewBtn"), !reviewing);
            EXPECT_EQ(f.hidden("organizeDoneBtn"), reviewing);
            EXPECT_EQ(f.hidden("organizeReviewBtn"), !reviewing);
            // The note-taking pair belongs to the document's bar. While organizing, study mode 2,
            // both of its buttons are hidden whether or not a review is on; in modes 0 and 1 they
            // swap like the others.
            EXPECT_EQ(f.hidden("notetakeDoneBtn"), study == 2 || reviewing);
            EXPECT_EQ(f.hidden("notetakeReviewBtn"), !(study != 2 && reviewing));
            // A screen reader names the way back: to the deck while reviewing.
            for (const char *name : {"rootBtn", "rootReviewBtn", "organizeDoneBtn",
                                     "organizeReviewBtn", "notetakeDoneBtn", "notetakeReviewBtn"}) {
                SCOPED_TRACE(name);
                // Buttons that are hidden at the moment are skipped, so the name is checked on
                // those a user can reach.
                if (!f.hidden(name)) {
                    EXPECT_EQ(f.board->viewNamed(QString::fromLatin1(name))->accessibleName(),
                              reviewing ? QStringLiteral("Deck") : QStringLiteral("Library"));
                }
            }
        }
    }
}

// Organising, the notes outline floats beside the map; a view of the notebook with its own
// outline closes it, as it would lie over that outline's rows.
TEST(BoardLayout, AViewWithTheNotebooksOwnOutlineClosesTheNotesSearchOverIt)
{
    BoardFixture f;
    f.make(1200, 800);
    f.board->setStudyMode(2);
    f.board->setDisplayMode(1);
    settle(f);
    // The rows run on one board in this order. Returning to the mind map before each view with its
    // own outline gives the notes outline a map to float beside again.
    const struct
    {
        const char *view;
        bool closes;
    } cases[] = {{"MindmapMode", false}, {"OutlineMode", true}, {"MindmapMode", false}, {"HybridMode", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.view);
        // Calling `search` while the outline is shown would close it, so it is opened only when
        // the previous row left it closed.
        if (!f.board->organizeSearchShown())
            f.board->search(nullptr);
        WAIT_FOR(f.board->organizeSearchShown(), 3000);
        f.board->keyDown(QString::fromLatin1(c.view), 0);
        if (c.closes) {
            // The outline slides out, so its closing is polled for. It counts as gone once the
            // pane has been taken out of its parent or hidden.
            QWidget *panel = f.board->quickSearchController(false)->view();
            WAIT_FOR(!panel->parentWidget() || panel->isHidden(), 3000);
        } else {
            // That nothing closes can't be waited for as a condition. The pause gives a mistaken
            // close time to show before the check.
            QTest::qWait(400);
            EXPECT_TRUE(f.board->organizeSearchShown()) << "the outline beside the map stays";
        }
    }
}

// Escape closes the notes search beside the map, but a popover over it goes first, and an
// Escape from another window leaves it.
TEST(BoardLayout, EscapeClosesTheNotesSearchBesideTheMapAfterWhatLiesOverIt)
{
    // The rows share one board, and the one that closes the search comes last, so the two before
    // it can also show that the search survives.
    BoardFixture f;
    f.make(1200, 800);
    f.board->setStudyMode(2);
    f.board->setDisplayMode(1);
    settle(f);
    ViewController content;
    // A bare object that serves as the sender of the command, in the place of another window.
    QObject elsewhere;
    const struct
    {
        const char *name;
        bool popover;
        bool ownWindow;
        bool closes;
    } cases[] = {{"a popover over it", true, true, false},
                 {"from another window", false, false, false},
                 {"nothing over it", false, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!f.board->organizeSearchShown())
            f.board->search(nullptr);
        WAIT_FOR(f.board->organizeSearchShown(), 3000);
        QPointer<QlUIPopoverController> popover;
        if (c.popover) {
            popover = new QlUIPopoverController(&content, 1);
            f.board->setPopover(popover);
        }
        // The sender tells whose Escape it is: the board answers when it is named itself and has
        // to ignore the one sent for `elsewhere`.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("EscapeCommand"), c.ownWindow ? static_cast<QObject *>(f.board.get()) : &elsewhere);
        // Checked without waiting: the one command must already have taken the popover, while the
        // search below it stays open.
        if (c.popover) {
            EXPECT_FALSE(f.board->hasPopover()) << "the popover closes first";
        }
        if (c.closes) {
            QWidget *panel = f.board->quickSearchController(false)->view();
            WAIT_FOR(!panel->parentWidget() || panel->isHidden(), 3000);
            EXPECT_FALSE(f.board->organizeSearchShown());
        } else {
            // The pause is there so that a slide started by mistake would have ended before the
            // search is looked at.
            QTest::qWait(400);
            EXPECT_TRUE(f.board->organizeSearchShown());
        }
    }
}

// The study mode changed while the notes search beside the map still slides in or out takes it
// down where it is: the slide, left running, went on moving the pane, into the popover that
// shows it next, and a closing slide stopped left the outline button disabled.
TEST(BoardLayout, AStudyModeChangeMidSlideStopsTheNotesSearchWhereItIs)
{
    // Both directions are tried because they leave different things behind: a slide in can go on
    // moving the pane, and a slide out has the outline button disabled until it ends.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "sliding out" : "sliding in");
        BoardFixture f;
        f.make(1200, 800);
        f.board->setStudyMode(2);
        f.board->setDisplayMode(1);
        settle(f);
        f.board->search(nullptr);
        NoteQuickSearchController *search = f.board->quickSearchController(false);
        ASSERT_TRUE(search);
        QWidget *panel = search->view();
        if (closing) {
            // At rest: it slid in from beyond the board's left edge.
            WAIT_FOR(f.board->organizeSearchShown() && panel->geometry().x() >= 0, 3000);
            // An extra margin after the pane has come inside the board, so that the next call
            // starts a slide out from rest and doesn't interrupt the slide in.
            QTest::qWait(100);
            // The same call opens and closes: with the outline shown, it starts the slide out.
            f.board->search(nullptr);
            ASSERT_TRUE(f.board->organizeSearchClosing());
        }
        // A short moment, so that the mode change falls in the middle of the slide.
        QTest::qWait(30);
        f.board->setStudyMode(3);
        // Read straight after the mode change, with no wait: the pane must go at once and not
        // finish its slide.
        EXPECT_TRUE(panel->isHidden());
        // Outside organizing the same command shows the pane in a popover, which takes over the
        // widget that was sliding a moment ago.
        f.board->search(nullptr);
        ASSERT_TRUE(f.board->hasPopover());
        const QRect placed = panel->geometry();
        // Long enough for a slide that was left running to move the pane away from where the
        // popover put it.
        QTest::qWait(500);
        EXPECT_EQ(panel->geometry(), placed) << "the slide moved the pane in the popover";
        auto *outline = qobject_cast<QAbstractButton *>(f.board->viewNamed("searchOrganizeBtn"));
        ASSERT_TRUE(outline);
        // The button must be usable again although the slide that would have enabled it at its end
        // was stopped.
        EXPECT_TRUE(outline->isEnabled());
    }
}

// The notes search beside the map, taken at once into a popover while it still slides in (the
// study mode changed under a popover, then Search Notes), stays where the popover puts it: the
// slide went on moving it inside the popover to where it was going beside the map.
TEST(BoardLayout, TheNotesSearchTakenIntoAPopoverMidSlideStaysPut)
{
    BoardFixture f;
    f.make(1200, 800);
    f.board->setStudyMode(2);
    f.board->setDisplayMode(1);
    settle(f);
    ViewController content;
    f.board->search(nullptr);
    QTest::qWait(30);
    ASSERT_TRUE(f.board->organizeSearchShown());
    // An unrelated popover is open when the study mode changes, which is what sets this test apart
    // from the one before.
    f.board->setPopover(new QlUIPopoverController(&content, 1));
    f.board->setStudyMode(1);
    QWidget *panel = f.board->quickSearchController(false)->view();
    // After the mode change the pane may already be in a popover or not. `search` is called only
    // if there is no popover or the pane still hangs on the board's root, since calling it on an
    // open one could close it.
    if (!f.board->hasPopover() || panel->parentWidget() == f.board->rootView())
        f.board->search(nullptr);
    // The comparison below makes sense only once the popover holds the pane; a pane still on the
    // root would be measured beside the map.
    ASSERT_NE(panel->parentWidget(), f.board->rootView());
    const QRect placed = panel->geometry();
    QTest::qWait(500);
    EXPECT_EQ(panel->geometry(), placed);
}
