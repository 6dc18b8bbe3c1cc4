// SPDX-License-Identifier: AGPL-3.0-or-later
// The document pane: the split of its views, the view status per notebook, going to a
// document, notebook switching, the tools, paging and zoom arithmetic and the key commands.
#include "DocumentPaneFixture.h"

#include <functional>
#include <memory>

#include <search/NoteQuickSearchController.h>
#include <search/NotificationController.h>

#include <app/ActivityContinuation.h>
#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIToolBar.h>
#include <board/DocumentSplit.h>
#include <board/MissingDocumentNotice.h>
#include <db/QlModelTool.h>
#include <app/ShellServices.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRouter.h>
#include <platform/ui/ViewAnimation.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageViewHosts.h>
#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderSelection.h>
#include <reader/ReaderVideo.h>
#include <platform/ui/ViewController.h>
#include <widgets/BubbleTooltipView.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kP = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kQ = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kT = QStringLiteral("T1");

QVariantMap location(const QString &md5, int page)
{
    return {{QStringLiteral("md5"), md5}, {QStringLiteral("currpage"), page},
            {QStringLiteral("currpagepercent"), 0.0}};
}

void storeViewStatus(const QString &topic, const QVariant &entry)
{
    QlModelTool::setUiStatusValue(QStringLiteral("BookViewStatus"),
                                  QVariantMap{{topic, entry}});
}

QVariantMap entryOf(const QVariantMap &status, const QString &topic)
{
    return status.value(QStringLiteral("BookViewStatus")).toMap().value(topic).toMap();
}

// Two views side by side in notebook kT: kP in the first, kQ in the second.
void openTwoBooksSideBySide(PaneFixture &f, QList<BookViewController *> *views)
{
    f.addBook(kP)->setCurrenttopicid(kT);
    f.addBook(kQ)->setCurrenttopicid(kT);
    f.addTopic(kT, kP);
    f.pane->setMultiViewCount(2);
    *views = f.pane->bookViewControllers();
    ASSERT_EQ(views->size(), 2);
    ASSERT_TRUE(f.pane->goToItem(kP, kT, QString(), true, views->at(0)));
    ASSERT_TRUE(f.pane->goToItem(kQ, kT, QString(), true, views->at(1)));
}

} // namespace

// ---- Split geometry ----

struct FrameCase
{
    const char *name;
    QRectF bounds;
    double margin;
    bool horizontal;
    int count;
    int index;
    QRectF expected;
};

class SplitFrames : public testing::TestWithParam<FrameCase>
{};

TEST_P(SplitFrames, FollowTheShareRule)
{
    const FrameCase &c = GetParam();
    DocumentSplit::Input in;
    in.bounds = c.bounds;
    in.margin = c.margin;
    in.horizontal = c.horizontal;
    in.count = c.count;
    EXPECT_EQ(DocumentSplit::frameForView(in, {}, c.index), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    DocumentPane, SplitFrames,
    testing::Values(
        // One view: the bounds, less the column, with no inset (an even number of points).
        FrameCase{"one", {0, 0, 1000, 700}, 0, true, 1, 0, {0, 0, 1000, 700}},
        FrameCase{"oneWithColumn", {0, 0, 1001, 700}, 300, true, 1, 0, {0, 0, 700, 700}},
        // 500.5 points each: 500 wide, the second from ceil(500.5) = 501 made even, inset 5/6.
        FrameCase{"twoOf1001First", {0, 0, 1001, 700}, 0, true, 2, 0, {5, 6, 490, 688}},
        FrameCase{"twoOf1001Second", {0, 0, 1001, 700}, 0, true, 2, 1, {507, 6, 490, 688}},
        FrameCase{"stackedThird", {0, 0, 600, 900}, 0, false, 3, 2, {6, 605, 588, 290}},
        // A view not in the pane stands past the last one, inset the other way round.
        FrameCase{"pastTheLast", {0, 0, 1000, 700}, 0, true, 2, 2, {1006, 5, 488, 690}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DocumentPaneSplit, HandlesSharesAndDragLimits)
{
    // A gutter 1000 points long gets a 200-point handle, one of 300 points a 150-point one.
    const QList<QLineF> tall = DocumentSplit::handles({{0, 0, 495, 1000}, {505, 0, 495, 1000}});
    ASSERT_EQ(tall.size(), 1);
    EXPECT_DOUBLE_EQ(tall.first().length(), 200);
    const QList<QLineF> wide = DocumentSplit::handles({{0, 0, 280, 200}, {0, 210, 280, 200}});
    ASSERT_EQ(wide.size(), 1);
    EXPECT_DOUBLE_EQ(wide.first().length(), 150);
    EXPECT_TRUE(DocumentSplit::handles({{0, 0, 100, 100}}).isEmpty());

    DocumentSplit::Input in;
    in.bounds = {0, 0, 1000, 600};
    in.count = 3;
    // Shares of another length read as equal shares.
    EXPECT_NEAR(DocumentSplit::splitFromIndex(in, {0.5, 0.5}, 1), 1000.0 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(DocumentSplit::splitFromIndex(in, {0.2, 0.3, 0.5}, 2), 500);
    EXPECT_DOUBLE_EQ(DocumentSplit::splitFromIndex(in, {0.2, 0.3, 0.5}, 3), 1000);
    // Split 1 between 0 and 500: it stops min(500 / 3, 100) short of either neighbour.
    DocumentSplit::Drag toLeft = DocumentSplit::drag(in, {0.2, 0.3, 0.5}, 1, -50);
    EXPECT_DOUBLE_EQ(toLeft.position, 100);
    EXPECT_EQ(toLeft.shares, (QList<double>{0.1, 0.4, 0.5}));
    in.count = 2;
    in.bounds = {0, 0, 240, 600};
    // A short pane: a third of the span (80) is the smaller margin.
    EXPECT_DOUBLE_EQ(DocumentSplit::drag(in, {}, 1, 400).position, 160);
}

TEST(DocumentPaneSplit, DirectionCountsAndClosing)
{
    PaneFixture f(800, 600);
    QlUIDetailViewController *pane = f.pane;
    // Automatic split: side by side only when the width is strictly above 4/3 of the height.
    pane->viewWillLayoutSubviews();
    EXPECT_FALSE(pane->horizonalSplit());
    pane->view()->setGeometry(0, 0, 801, 600);
    pane->viewWillLayoutSubviews();
    EXPECT_TRUE(pane->horizonalSplit());

    // One view: no handle, no close button, no border.
    BookViewController *first = pane->fBookViewController();
    EXPECT_TRUE(pane->splitHandles().isEmpty());
    EXPECT_TRUE(pane->closeBtnOf(first)->isHidden());
    EXPECT_EQ(pane->borderWidthOf(first), 0);

    pane->setMultiViewCount(3);
    ASSERT_EQ(pane->bookViewCount(), 3);
    EXPECT_EQ(pane->fBookViewController(), first);
    EXPECT_EQ(pane->splitHandles().size(), 2);
    const QList<BookViewController *> views = pane->bookViewControllers();
    for (BookViewController *v : views)
        EXPECT_FALSE(pane->closeBtnOf(v)->isHidden());
    EXPECT_EQ(pane->borderWidthOf(first), 1);
    EXPECT_EQ(pane->borderWidthOf(views.at(1)), 0.5);
    EXPECT_FALSE(pane->shadowViewOf(views.at(1))->isHidden());

    // Closing the active view makes the first remaining view active before it leaves.
    pane->closeView(first);
    ASSERT_EQ(pane->bookViewCount(), 2);
    EXPECT_EQ(pane->fBookViewController(), views.at(1));
    EXPECT_EQ(pane->bookViewControllers(), (QList<BookViewController *>{views.at(1), views.at(2)}));
    EXPECT_EQ(pane->splitHandles().size(), 1);
    // Asking for one view keeps the active one wherever it stands.
    pane->activateBookViewController(views.at(2));
    pane->setMultiViewCount(1);
    EXPECT_EQ(pane->bookViewControllers(), (QList<BookViewController *>{views.at(2)}));
    EXPECT_FALSE(pane->closeView(views.at(2)));
}

TEST(DocumentPaneSplit, ViewsAndTheirButtonsLieAboveTheShadowStrip)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.pane->setMultiViewCount(2);
    QWidget *root = f.pane->view();
    const QObjectList order = root->children(); // back to front
    const auto at = [&order](const QWidget *w) { return order.indexOf(const_cast<QWidget *>(w)); };
    for (BookViewController *view : f.pane->bookViewControllers()) {
        EXPECT_GT(at(view->view()), at(f.pane->marginShadow()));
        EXPECT_GT(at(f.pane->closeBtnOf(view)), at(view->view()));
        // A press in the middle of a view reaches the view, not the strip.
        const QPoint middle = view->view()->geometry().center();
        QWidget *hit = root->childAt(middle);
        while (hit && hit->parentWidget() != root)
            hit = hit->parentWidget();
        EXPECT_TRUE(hit == view->view() || hit == f.pane->shadowViewOf(view));
    }
}

TEST(DocumentPaneSplit, DragMovesTheShares)
{
    PaneFixture f(1000, 600);
    QlUIDetailViewController *pane = f.pane;
    pane->setMultiViewCount(2);
    ASSERT_TRUE(pane->horizonalSplit());
    // More than 5 points from the split: no drag.
    EXPECT_FALSE(pane->beginSplitDrag({490, 300}));
    ASSERT_TRUE(pane->beginSplitDrag({502, 300}));
    ASSERT_NE(pane->draggingLine(), nullptr);
    pane->moveSplitDrag({902, 300});
    // Clamped to 1000 - 100 = 900 (less the 2-point grab offset).
    EXPECT_EQ(pane->multiviewSettings(), (QList<double>{0.9, 0.1}));
    pane->endSplitDrag();
    EXPECT_EQ(pane->draggingLine(), nullptr);
    EXPECT_NEAR(pane->fBookViewController()->view()->width(), 890, 1);
}

// The toolbar's slider, its label and the history buttons sit along the bottom of the active
// view, not across the whole pane, and stay inside the bar that would cut them.
struct SliderCase
{
    const char *name;
    int width, height, views, active;
};

class SliderFollowsActiveView : public ::testing::TestWithParam<SliderCase>
{};

TEST_P(SliderFollowsActiveView, FramesOfTheActiveView)
{
    const SliderCase c = GetParam();
    PaneFixture f(c.width, c.height);
    QlUIDetailViewController *pane = f.pane;
    pane->setMultiViewCount(c.views);
    ASSERT_EQ(pane->bookViewCount(), c.views);
    pane->activateBookViewController(pane->bookViewControllers().at(c.active));
    pane->viewWillLayoutSubviews();
    const auto check = [pane](const char *when) {
        SCOPED_TRACE(when);
        QWidget *root = pane->view();
        QlUIToolBar *bar = pane->fToolBar();
        const QRect view = pane->fBookViewController()->view()->geometry();
        const auto inRoot = [root](QWidget *w) {
            return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
        };
        const QRect slider = inRoot(bar->fSlider());
        EXPECT_EQ(slider.left(), view.left() + 70);
        EXPECT_EQ(slider.width(), view.width() - 140);
        EXPECT_EQ(slider.bottom(), view.bottom() - 5);
        EXPECT_TRUE(bar->rect().contains(bar->fSlider()->geometry()));
        EXPECT_EQ(inRoot(bar->gobackBtn()).left(), view.left() + 10);
        EXPECT_EQ(inRoot(bar->goforwardBtn()).right(), view.right() - 10);
        EXPECT_NEAR(bar->sliderLabel()->geometry().center().x(), view.center().x(), 1);
    };
    check("after the layout pass");
    // Another view becomes active: the controls go with it.
    const int other = (c.active + 1) % c.views;
    pane->activateBookViewController(pane->bookViewControllers().at(other));
    check("after activating another view");
}

INSTANTIATE_TEST_SUITE_P(
    DocumentPaneBars, SliderFollowsActiveView,
    ::testing::Values(SliderCase{"oneView", 1000, 600, 1, 0},
                      SliderCase{"sideBySideFirst", 1000, 600, 2, 0},
                      SliderCase{"sideBySideSecond", 1000, 600, 2, 1},
                      SliderCase{"stackedTop", 600, 800, 2, 0},
                      SliderCase{"stackedBottom", 600, 800, 2, 1},
                      SliderCase{"threeStackedMiddle", 600, 900, 3, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DocumentPaneBars, SliderFollowsADraggedSplit)
{
    PaneFixture f(1000, 600);
    QlUIDetailViewController *pane = f.pane;
    pane->setMultiViewCount(2);
    ASSERT_TRUE(pane->beginSplitDrag({502, 300}));
    pane->moveSplitDrag({702, 300});
    pane->endSplitDrag();
    const QRect view = pane->fBookViewController()->view()->geometry();
    ASSERT_NEAR(view.width(), 690, 1);
    QSlider *slider = pane->fToolBar()->fSlider();
    EXPECT_EQ(QRect(slider->mapTo(pane->view(), QPoint(0, 0)), slider->size()).width(),
              view.width() - 140);
}

// In note-taking mode the board's pen strip may run along the pane's bottom edge; the slider,
// its page label and the history buttons then go up over it. Whatever the width, every one of
// them is drawn whole (no bar cuts it), inside the pane, and clear of the others and of the
// board's strip buttons.
struct BarRoomCase
{
    const char *name;
    int width, pens, study, views;
};

class BarControlsKeepClear : public ::testing::TestWithParam<BarRoomCase>
{};

TEST_P(BarControlsKeepClear, WholeInsideAndApart)
{
    const BarRoomCase c = GetParam();
    PaneFixture f(c.width, 800, c.pens);
    ASSERT_TRUE(f.openNotebook(kP, kT));
    QlUIDetailViewController *pane = f.pane;
    f.board->setStudyMode(c.study);
    pane->setMultiViewCount(c.views);
    f.board->viewWillLayoutSubviews();
    QApplication::processEvents();
    QlUIToolBar *bar = pane->fToolBar();
    // The page label shows while the slider is dragged.
    bar->sliderLabel()->show();

    QWidget *top = f.board->view();
    // What of w is drawn, in the board's coordinates: its drawing area cut by every ancestor.
    const auto drawn = [top](QWidget *w, QRect area) {
        QRect r(w->mapTo(top, area.topLeft()), area.size());
        for (QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
            r &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
        return r;
    };
    const auto areaOf = [](QWidget *w) {
        auto *b = qobject_cast<Button *>(w);
        const QRect image = b ? b->imageRect().toAlignedRect() : QRect();
        return image.isEmpty() ? w->rect() : image;
    };
    struct Control
    {
        QString name;
        QRect whole, shown;
    };
    QList<Control> ours;
    for (QWidget *w : {static_cast<QWidget *>(bar->fSlider()),
                       static_cast<QWidget *>(bar->sliderLabel()),
                       static_cast<QWidget *>(bar->gobackBtn()),
                       static_cast<QWidget *>(bar->goforwardBtn())}) {
        ASSERT_TRUE(w->isVisibleTo(top)) << w->objectName().toStdString();
        const QRect area = areaOf(w);
        ours.append({w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                               : w->objectName(),
                     QRect(w->mapTo(top, area.topLeft()), area.size()), drawn(w, area)});
    }
    QList<Control> theirs;
    for (const char *strip : {"drawBar", "clipBar"}) {
        QWidget *s = f.board->viewNamed(QString::fromLatin1(strip));
        if (!s || !s->isVisibleTo(top))
            continue;
        for (Button *b : s->findChildren<Button *>()) {
            if (b->isVisibleTo(top) && !drawn(b, areaOf(b)).isEmpty())
                theirs.append({b->objectName(), {}, drawn(b, areaOf(b))});
        }
    }
    const QRect paneRect(pane->view()->mapTo(top, QPoint(0, 0)), pane->view()->size());
    for (int i = 0; i < ours.size(); ++i) {
        const Control &a = ours.at(i);
        SCOPED_TRACE(a.name.toStdString());
        EXPECT_EQ(a.shown, a.whole) << "cut off";
        EXPECT_TRUE(paneRect.contains(a.whole));
        for (int j = i + 1; j < ours.size(); ++j)
            EXPECT_FALSE(a.shown.intersects(ours.at(j).shown)) << ours.at(j).name.toStdString();
        for (const Control &b : theirs)
            EXPECT_FALSE(a.shown.intersects(b.shown)) << b.name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    DocumentPaneBars, BarControlsKeepClear,
    ::testing::Values(BarRoomCase{"readingWide", 1000, 0, 0, 1},
                      BarRoomCase{"readingNarrow", 520, 0, 0, 1},
                      BarRoomCase{"noteTakingWideFewPens", 1200, 1, 1, 1},
                      BarRoomCase{"noteTakingWideManyPens", 1200, 5, 1, 1},
                      BarRoomCase{"noteTakingNarrowOnePen", 640, 1, 1, 1},
                      BarRoomCase{"noteTakingNarrowManyPens", 640, 5, 1, 1},
                      BarRoomCase{"noteTaking500ManyPens", 500, 4, 1, 1},
                      BarRoomCase{"noteTaking700", 700, 3, 1, 1},
                      BarRoomCase{"noteTaking800TwoPens", 800, 2, 1, 1},
                      BarRoomCase{"noteTakingSideBySide", 1280, 4, 1, 2},
                      BarRoomCase{"organizeNarrowManyPens", 640, 5, 2, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- View status ----

TEST(DocumentPaneSplit, TheActiveViewIsTheDocumentTheNotebookPaneServes)
{
    // Two views showing two documents: the notebook pane's notes of "this document" follow the
    // view made active, and the search of the view left behind stops.
    PaneFixture f;
    QList<BookViewController *> views;
    ASSERT_NO_FATAL_FAILURE(openTwoBooksSideBySide(f, &views));
    NoteSearchViewController *notes = f.board->fSearchViewController();
    ASSERT_NE(notes, nullptr);
    for (int active : {1, 0, 1}) {
        SCOPED_TRACE(active);
        f.pane->activateBookViewController(views.at(active));
        EXPECT_EQ(f.pane->fBookViewController(), views.at(active));
        EXPECT_EQ(notes->currBook(), views.at(active)->currBookMd5Real());
    }
    EXPECT_EQ(notes->currBook(), kQ);
}

TEST(DocumentPaneSplit, TheActiveViewSaysWhichNotesMayBeEdited)
{
    // The board's menus ask the pane about each note: the view in front refuses the notes it
    // shows from another notebook.
    PaneFixture f;
    QList<BookViewController *> views;
    ASSERT_NO_FATAL_FAILURE(openTwoBooksSideBySide(f, &views));
    views.at(0)->setTempBookNotes({QStringLiteral("visiting")});
    const BoardDocumentPane &asBoardSees = *f.pane;
    struct Answer
    {
        int active;
        bool own, visiting;
    };
    for (const Answer &a : {Answer{0, true, false}, Answer{1, true, true}}) {
        SCOPED_TRACE(a.active);
        f.pane->activateBookViewController(views.at(a.active));
        EXPECT_TRUE(asBoardSees.noteEditable());
        EXPECT_EQ(asBoardSees.noteEditable(QStringLiteral("own")), a.own);
        EXPECT_EQ(asBoardSees.noteEditable(QStringLiteral("visiting")), a.visiting);
    }
}

TEST(DocumentPaneStatus, RoundTripOfThreeViews)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    f.board->setStudyMode(2);
    ASSERT_TRUE(f.openNotebook(kP, kT));
    pane->setMultiViewCount(3);
    const QList<BookViewController *> views = pane->bookViewControllers();
    views.at(2)->setPageAtIndex(3);
    pane->activateBookViewController(views.at(2));
    pane->setMultiviewSettings({0.2, 0.3, 0.5});
    pane->saveBookViewStatus();
    const QVariantMap entry = entryOf(f.uiStatus(), kT);
    EXPECT_EQ(entry.value(QStringLiteral("bookindex")).toInt(), 2);
    const QVariantList locations = entry.value(QStringLiteral("booklocations")).toList();
    ASSERT_EQ(locations.size(), 3);
    EXPECT_EQ(locations.at(2).toMap().value(QStringLiteral("md5")).toString(), kP);
    EXPECT_EQ(locations.at(2).toMap().value(QStringLiteral("currpage")).toInt(), 4);

    // An unchanged save writes nothing: the file keeps the time it was given.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
    {
        QFile file(f.uiStatusPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    pane->saveBookViewStatus();
    EXPECT_EQ(QFileInfo(f.uiStatusPath()).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    // Leaving the notebook keeps the record; reopening brings three views, the third active.
    pane->closeBook();
    ASSERT_EQ(pane->bookViewCount(), 1);
    pane->loadBookViewStatusFromTopicId(kT);
    ASSERT_EQ(pane->bookViewCount(), 3);
    EXPECT_EQ(pane->bookViewControllers().indexOf(pane->fBookViewController()), 2);
    EXPECT_EQ(pane->multiviewSettings(), (QList<double>{0.2, 0.3, 0.5}));

    // Outside study mode 2 the file is left alone; one view removes the entry in mode 2.
    ASSERT_TRUE(pane->goToItem(kP, kT, QString()));
    f.board->setStudyMode(1);
    pane->setMultiViewCount(1);
    pane->saveBookViewStatus();
    EXPECT_FALSE(entryOf(f.uiStatus(), kT).isEmpty());
    f.board->setStudyMode(2);
    pane->saveBookViewStatus();
    EXPECT_TRUE(entryOf(f.uiStatus(), kT).isEmpty());
}

TEST(DocumentPaneStatus, TheWindowActivityCarriesTheFrontViewsPlace)
{
    // The activity is what a closed window reopens from: without the page it opens at page 1.
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    BookViewController *view = f.pane->fBookViewController();
    ASSERT_TRUE(view);
    view->setPageAtIndex(3);
    f.board->updateUserActivityDic();
    QlUserActivity activity{QlUserActivity::notebookViewType(), QString(), {},
                            {{QStringLiteral("topicid"), kT}, {QStringLiteral("bookmd5"), kP}}};
    f.board->updateUserActivityState(activity);
    EXPECT_EQ(activity.userInfo.value(QStringLiteral("currpage")).toInt(), 4);
    EXPECT_TRUE(activity.userInfo.contains(QStringLiteral("currpagepercent")));
    EXPECT_EQ(activity.userInfo.value(QStringLiteral("bookmd5")).toString(), kP);
    // A page with no words to keep (a PDF's) leaves none of a place read before in the record.
    QlUserActivity earlier{QlUserActivity::notebookViewType(), QString(), {},
                           {{QStringLiteral("topicid"), kT}, {QStringLiteral("bookmd5"), kP},
                            {QStringLiteral("currpagemark"), QStringLiteral("t5|3")}}};
    f.board->updateUserActivityState(earlier);
    EXPECT_EQ(earlier.userInfo.value(QStringLiteral("currpagemark")).toString(), QString());

    // With no document open there is no place to carry.
    f.pane->closeBook();
    f.board->updateUserActivityDic();
    QlUserActivity empty{QlUserActivity::notebookViewType(), QString(), {}, {}};
    f.board->updateUserActivityState(empty);
    EXPECT_FALSE(empty.userInfo.contains(QStringLiteral("currpage")));
}

TEST(DocumentPaneStatus, ClosingTheNotebookEndsRecallModeAndPageEditing)
{
    // Both modes belong to the notebook being read: the next one opens without them.
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    BookViewController *view = f.pane->fBookViewController();
    ASSERT_TRUE(view);
    view->setBlurMode(true);
    f.pane->setPdfEditMode(true);
    f.board->goRoot();
    EXPECT_FALSE(view->blurMode());
    EXPECT_FALSE(f.pane->pdfEditMode());
    ASSERT_TRUE(f.openNotebook(kQ, QStringLiteral("T2")));
    EXPECT_FALSE(f.pane->fBookViewController()->blurMode());
    EXPECT_FALSE(f.pane->pdfEditMode());
}

struct StatusCase
{
    const char *name;
    QVariant entry;
    int views;
    QList<double> shares;
};

class StatusFallbacks : public testing::TestWithParam<StatusCase>
{};

TEST_P(StatusFallbacks, NeverIndexOutOfBounds)
{
    const StatusCase &c = GetParam();
    PaneFixture f;
    storeViewStatus(kT, c.entry);
    f.pane->loadBookViewStatusFromTopicId(kT);
    EXPECT_EQ(f.pane->bookViewCount(), c.views) << c.name;
    // The active view stays first: the index was not used.
    EXPECT_EQ(f.pane->bookViewControllers().first(), f.pane->fBookViewController()) << c.name;
    f.pane->frameForBookViewController(f.pane->fBookViewController());
    EXPECT_EQ(f.pane->multiviewSettings(), c.shares) << c.name;
}

const QVariantList kTwo{location(kP, 2), location(kQ, 3)};

INSTANTIATE_TEST_SUITE_P(
    DocumentPane, StatusFallbacks,
    testing::Values(
        StatusCase{"notAMap", QStringLiteral("garbage"), 1, {1.0}},
        StatusCase{"shortList", QVariantMap{{QStringLiteral("booklocations"), QVariantList{location(kP, 1)}}}, 1, {1.0}},
        StatusCase{"indexTooLarge",
                   QVariantMap{{QStringLiteral("booklocations"), kTwo}, {QStringLiteral("bookindex"), 7}},
                   2, {0.5, 0.5}},
        StatusCase{"indexNotANumber",
                   QVariantMap{{QStringLiteral("booklocations"), kTwo},
                               {QStringLiteral("bookindex"), QStringLiteral("1")}},
                   2, {0.5, 0.5}},
        StatusCase{"fewerShares",
                   QVariantMap{{QStringLiteral("booklocations"), kTwo},
                               {QStringLiteral("multiview_settings"), QVariantList{0.7}}},
                   2, {0.5, 0.5}},
        StatusCase{"sharesNotNumbers",
                   QVariantMap{{QStringLiteral("booklocations"), kTwo},
                               {QStringLiteral("multiview_settings"),
                                QVariantList{QStringLiteral("a"), 0.3}}},
                   2, {0.5, 0.5}},
        StatusCase{"tooManyLocations",
                   QVariantMap{{QStringLiteral("booklocations"),
                                QVariantList{location(kP, 1), location(kP, 1), location(kP, 1),
                                             location(kP, 1)}}},
                   3, {1.0 / 3, 1.0 / 3, 1.0 / 3}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Going to an item ----

struct GoCase
{
    const char *name;
    int views;
    bool switchInView;
    QString request;
    QString firstShows;
    int firstPage;
    QString secondShows;
    int secondPage;
};

class GoingTo : public testing::TestWithParam<GoCase>
{};

TEST_P(GoingTo, PicksDocumentAndLocationPerView)
{
    const GoCase &c = GetParam();
    PaneFixture f;
    f.addBook(kP)->setCurrenttopicid(kT);
    f.addBook(kQ)->setCurrenttopicid(kT);
    f.addTopic(kT, kP);
    // Slot 0 remembers P at page 2, slot 1 Q at page 3.
    storeViewStatus(kT, QVariantMap{{QStringLiteral("booklocations"), kTwo},
                                    {QStringLiteral("bookindex"), 0}});
    f.pane->setMultiViewCount(c.views);
    const QList<BookViewController *> views = f.pane->bookViewControllers();
    EXPECT_TRUE(f.pane->goToItem(c.request, kT, QString(), c.switchInView, views.first()));
    EXPECT_EQ(views.first()->currBookMd5Real(), c.firstShows) << c.name;
    EXPECT_EQ(PaneFixture::pageOf(views.first()), c.firstPage) << c.name;
    if (c.views > 1) {
        EXPECT_EQ(views.at(1)->currBookMd5Real(), c.secondShows) << c.name;
        EXPECT_EQ(PaneFixture::pageOf(views.at(1)), c.secondPage) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DocumentPane, GoingTo,
    testing::Values(
        // One view takes no location from the view status.
        GoCase{"oneView", 1, false, kQ, kQ, 1, {}, 0},
        // Q is remembered in the other slot: the first view keeps P, the second gets Q.
        GoCase{"twoViewsKeepSlots", 2, false, kQ, kP, 2, kQ, 3},
        // Insisting puts Q into the first view, without a location (its slot holds P).
        GoCase{"twoViewsSwitchInView", 2, true, kQ, kQ, 1, kQ, 3},
        GoCase{"ownSlot", 2, false, kP, kP, 2, kQ, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DocumentPaneGoing, HandOverAndMissingRecord)
{
    PaneFixture f;
    f.addBook(kP)->setCurrenttopicid(kT);
    f.addTopic(kT, kP);
    QlUIDetailViewController *pane = f.pane;
    // A location handed over from another device is used once.
    pane->setHandoffBookLocation(kP, 4, 0.0, QString());
    ASSERT_TRUE(pane->goToItem(kP, kT, QString()));
    EXPECT_EQ(PaneFixture::pageOf(pane->fBookViewController()), 4);
    EXPECT_TRUE(pane->handoffBookLocationMap().isEmpty());
    EXPECT_EQ(f.uiStatus().value(QStringLiteral("TopicStatusMap")).toMap().value(kT).toString(), kP);

    // No record: the notebook's title shows, the document buttons are off, and the answer is
    // no, so nobody records it as the last document.
    EXPECT_FALSE(pane->goToItem(kQ, kT, QString()));
    EXPECT_FALSE(pane->fBookViewController()->isOpen());
    EXPECT_EQ(pane->fNavigationBar()->titleBtn()->title(), QStringLiteral("Notebook T1"));
    EXPECT_FALSE(pane->fNavigationBar()->contentsBtn()->isEnabled());
    EXPECT_TRUE(pane->fToolBar()->fSlider()->isHidden());

    // A notebook asked for without a document (a card deck) opens; an unknown one does not.
    EXPECT_TRUE(pane->goToItem(QString(), kT, QString()));
    EXPECT_FALSE(pane->goToItem(QString(), QStringLiteral("NO SUCH NOTEBOOK"), QString()));

    // A new notebook carries a placeholder identity until its first document: it opens, and
    // the reader acts on it (its documents list adds to it).
    const QString placeholder = QStringLiteral("5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e");
    f.addTopic(QStringLiteral("NEW"), placeholder);
    EXPECT_TRUE(pane->goToItem(placeholder, QStringLiteral("NEW"), QString()));
    EXPECT_EQ(pane->fBookViewController()->currTopicId(), QStringLiteral("NEW"));
    EXPECT_FALSE(pane->fBookViewController()->isOpen());
}

TEST(DocumentPaneGoing, ASearchOverTheDocumentsKeepsItsWordsWhileAHitOpens)
{
    PaneFixture f;
    f.addBook(kP)->setCurrenttopicid(kT);
    f.addBook(kQ)->setCurrenttopicid(kT);
    f.addTopic(kT, kP);
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(pane->goToItem(kP, kT, QString()));
    for (const bool searching : {true, false}) {
        SCOPED_TRACE(searching);
        pane->setSummaryInSearchMode(searching);
        pane->searchBar()->setText(QStringLiteral("photosynthesis"));
        ASSERT_TRUE(pane->goToItem(searching ? kQ : kP, kT, QString()));
        EXPECT_EQ(pane->searchBar()->text(), searching ? QStringLiteral("photosynthesis") : QString());
    }
    pane->setSummaryInSearchMode(false);
}

TEST(DocumentPaneGoing, TheBarsTakeADocumentsNewTitleWhileItShows)
{
    PaneFixture f;
    f.addBook(kP)->setCurrenttopicid(kT);
    f.addTopic(kT, kP);
    ASSERT_TRUE(f.pane->goToItem(kP, kT, QString()));
    QLabel *title = f.pane->fNavigationBar()->title();
    auto *boardTitle = qobject_cast<QLabel *>(f.board->titleLabel);
    ASSERT_TRUE(title && boardTitle);
    EXPECT_EQ(title->text(), kP) << "a document opens under its file's name until its own is read";
    // The library reads the document's own title after it opened.
    QlModelTool::globalInstance()->getBookConfigFromMd5(kP)->setTitle(QStringLiteral("Own Title"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshBookTabs"), nullptr, {{QStringLiteral("reload"), true}});
    EXPECT_EQ(title->text(), QStringLiteral("Own Title"));
    EXPECT_EQ(boardTitle->text(), QStringLiteral("Own Title"));
    EXPECT_EQ(f.pane->fNavigationBar()->titleBtn()->title(), QStringLiteral("Notebook T1"));
}

TEST(DocumentPaneGoing, AMissingDocumentIsNamedWithTheWaysToGetIt)
{
    PaneFixture f;
    store::Context *main = f.shell.app->managedObjectContext();
    // Here: a notebook on a document on this computer.
    f.addBook(kP)->setCurrenttopicid(kT);
    f.addTopic(kT, kP);
    // Removed: the record is here, its file is not.
    f.addBook(kQ)->setCurrenttopicid(QStringLiteral("GONE"));
    f.addTopic(QStringLiteral("GONE"), kQ);
    ASSERT_TRUE(QFile::remove(ReaderStore::shared().bookPath(kQ)));
    // Arrived through sync: the notes and the document's node, no record, no file.
    const QString arrived = QStringLiteral("781ff38f011792e3fcb748dc90c830930cf8a2726f6ea756cd2d3dffa9397dcd");
    QlTopic *synced = f.addTopic(QStringLiteral("SYNCED"), arrived);
    auto *node = dynamic_cast<QlBookNote *>(main->insertNewObject(QlBookNote::entityName()));
    node->setNoteid(QStringLiteral("NODE"));
    node->setTopicid(QStringLiteral("SYNCED"));
    node->setBookmd5(arrived);
    node->setNotetitle(QStringLiteral("ltnews20"));
    synced->setOptions({{QStringLiteral("bookGroupNotes"),
                         QVariantMap{{arrived, QVariantMap{{QStringLiteral("noteid"), QStringLiteral("NODE")}}}}}});
    // New: a placeholder identity until its first document, nothing missing.
    f.addTopic(QStringLiteral("NEW"), QStringLiteral("5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e"));
    ASSERT_TRUE(main->save().ok());

    auto *notice = f.pane->view()->findChild<MissingDocumentNotice *>();
    ASSERT_NE(notice, nullptr);
    struct Case
    {
        const char *name;
        QString md5, topic;
        bool drive;
        QString heading; // empty: no notice
        QString says;
    };
    SyncServices::CloudSharing &sharing = SyncServices::cloudSharing();
    const auto kept = sharing.documentDriveSetUp;
    for (const Case &c : {
             Case{"here", kP, kT, false, {}, {}},
             Case{"removed", kQ, QStringLiteral("GONE"), false, QStringLiteral("“%1” is not on this computer").arg(kQ),
                  QStringLiteral("Set up the document drive in Preferences ▸ Sync Server, or import the document")},
             Case{"arrived", arrived, QStringLiteral("SYNCED"), false, QStringLiteral("“ltnews20” is not on this computer"),
                  QStringLiteral("the document drive, which is not set up")},
             Case{"arrived, drive set up", arrived, QStringLiteral("SYNCED"), true,
                  QStringLiteral("“ltnews20” is not on this computer"), QStringLiteral("has not come from the document drive yet")},
             Case{"new", QStringLiteral("5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e"), QStringLiteral("NEW"), false, {}, {}},
             Case{"here again", kP, kT, false, {}, {}}}) {
        SCOPED_TRACE(c.name);
        sharing.documentDriveSetUp = [drive = c.drive] { return drive; };
        f.pane->goToItem(c.md5, c.topic, QString());
        EXPECT_EQ(!notice->isHidden(), !c.heading.isEmpty());
        if (c.heading.isEmpty())
            continue;
        EXPECT_EQ(notice->heading(), c.heading);
        EXPECT_TRUE(notice->explanation().contains(c.says)) << notice->explanation().toStdString();
        // It stands where the document would, over the active view.
        EXPECT_EQ(notice->geometry(), f.pane->fBookViewController()->view()->geometry());
        EXPECT_TRUE(notice->accessibleDescription().contains(c.heading));
    }
    sharing.documentDriveSetUp = kept;

    // The document comes (the drive brings its file, the library takes it in): it opens where
    // the notice stood, without the notebook opened again.
    f.pane->goToItem(arrived, QStringLiteral("SYNCED"), QString());
    ASSERT_FALSE(notice->isHidden());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshHomeWebView"), nullptr);
    EXPECT_FALSE(notice->isHidden()) << "nothing came yet";
    QlBook *came = f.addBook(arrived);
    came->setMd5(arrived.left(32)); // as the library records a long identity
    came->setMd5long(arrived);
    came->setCurrenttopicid(QStringLiteral("SYNCED"));
    ASSERT_TRUE(main->save().ok());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshHomeWebView"), nullptr);
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(f.pane->fBookViewController()->isOpen());
    EXPECT_EQ(f.pane->fBookViewController()->currTopicId(), QStringLiteral("SYNCED"));
}

// ---- Notebook switching ----

TEST(DocumentPaneSwitching, ChangeCurrentTopic)
{
    PaneFixture f;
    f.addBook(kP)->setCurrenttopicid(kT);
    f.addBook(kQ);
    f.addTopic(kT, kP);
    f.addTopic(QStringLiteral("T2"), QStringLiteral("ffffffffffffffffffffffffffffffff"))
        ->setBooklist(QStringLiteral("00000000000000000000000000000000|") + kQ);
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(pane->goToItem(kP, kT, QString()));
    NotificationRecorder opened(QStringLiteral("openBookByInfo"));
    const auto change = [&](const QVariantMap &info) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ChangeCurrentTopic"), pane, info);
    };
    // The pair already shown posts nothing.
    change({{QStringLiteral("topicid"), kT}, {QStringLiteral("bookmd5"), kP}});
    EXPECT_TRUE(opened.infos.isEmpty());
    // "topicid" alone: the saved active document, else the first existing one of the list.
    change({{QStringLiteral("topicid"), QStringLiteral("T2")}, {QStringLiteral("sync"), true}});
    ASSERT_EQ(opened.infos.size(), 1);
    EXPECT_EQ(opened.infos.last().value(QStringLiteral("bookmd5")).toString(), kQ);
    EXPECT_TRUE(opened.infos.last().value(QStringLiteral("sync")).toBool());
    storeViewStatus(QStringLiteral("T2"),
                    QVariantMap{{QStringLiteral("booklocations"), kTwo}, {QStringLiteral("bookindex"), 1}});
    change({{QStringLiteral("topicid"), QStringLiteral("T2")}});
    ASSERT_EQ(opened.infos.size(), 2);
    EXPECT_EQ(opened.infos.last().value(QStringLiteral("bookmd5")).toString(), kQ);
    EXPECT_FALSE(opened.infos.last().contains(QStringLiteral("sync")));
    // A notebook that does not exist is dropped.
    change({{QStringLiteral("topicid"), QStringLiteral("gone")}, {QStringLiteral("bookmd5"), kP}});
    EXPECT_EQ(opened.infos.size(), 2);
}

TEST(DocumentPaneSwitching, NotebookListFeedAndExportRequest)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.addTopic(QStringLiteral("T2"), kP); // a second notebook on the same document
    Button *anchor = f.board->eraserBtn;
    // Without the library of the list nothing opens; the activity feed is built in.
    EXPECT_FALSE(pane->userSwitch(anchor));
    EXPECT_FALSE(pane->hasPopover());
    ASSERT_TRUE(pane->popNotifications(anchor));
    EXPECT_NE(dynamic_cast<NotificationController *>(pane->popover()->contentViewController()),
              nullptr);
    pane->dismissPopover();
    EXPECT_FALSE(pane->hasPopover());

    QString askedFor;
    DocumentPaneMakers::installed().userSwitcher = [&askedFor](const QString &md5, int *referring) {
        askedFor = md5;
        *referring = 1;
        return new ViewController;
    };
    DocumentPaneMakers::installed().activityFeed = [](const QString &) {
        return new ViewController;
    };
    EXPECT_FALSE(pane->notebookSwitcherShown());
    ASSERT_TRUE(pane->userSwitch(anchor));
    EXPECT_EQ(askedFor, kP);
    ASSERT_NE(pane->topicSwitchPopover(), nullptr);
    // The window refuses its commands while the list shows.
    EXPECT_TRUE(pane->notebookSwitcherShown());
    // Two notebooks use the document and one refers to it.
    EXPECT_EQ(pane->topicSwitchPopover()->popoverContentSize(), QSize(400, 554));
    // "nodismiss" keeps the list open; any other switch request closes it.
    const auto change = [pane](const QVariantMap &info) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ChangeCurrentTopic"), pane, info);
    };
    QlUIPopoverController *list = pane->topicSwitchPopover();
    change({{QStringLiteral("topicid"), kT}, {QStringLiteral("nodismiss"), true}});
    EXPECT_EQ(pane->topicSwitchPopover(), list);
    change({{QStringLiteral("topicid"), kT}});
    EXPECT_EQ(pane->topicSwitchPopover(), nullptr);
    EXPECT_FALSE(pane->notebookSwitcherShown());
    // A list that says how tall its rows are is shown at that size, a long one within three
    // quarters of the window.
    for (const int asked : {60, 5000}) {
        DocumentPaneMakers::installed().userSwitcher = [asked](const QString &, int *referring) {
            *referring = 0;
            auto *list = new ViewController;
            list->setPreferredContentSize(QSize(400, asked));
            return list;
        };
        ASSERT_TRUE(pane->userSwitch(anchor));
        EXPECT_EQ(pane->topicSwitchPopover()->popoverContentSize(),
                  QSize(400, std::min(asked, pane->fSkUIView()->height() * 3 / 4)));
        change({{QStringLiteral("topicid"), kT}});
    }
    // The cloud panel shows in the same slot, and the window keeps its commands over it.
    DocumentPaneMakers::installed().cloudPanel = [](QlUIDetailViewController *, const QString &) {
        return new ViewController;
    };
    pane->evernoteSetting(anchor, kT);
    ASSERT_NE(pane->topicSwitchPopover(), nullptr);
    EXPECT_TRUE(pane->topicSwitchPopover()->isPopoverVisible());
    EXPECT_FALSE(pane->notebookSwitcherShown());
    DocumentPaneMakers::installed().cloudPanel = nullptr;
    change({{QStringLiteral("topicid"), kT}});

    ASSERT_TRUE(pane->popNotifications(anchor));
    EXPECT_EQ(pane->popover()->popoverContentSize(), QSize(350, 500));
    pane->dismissPopover();
    EXPECT_FALSE(pane->hasPopover());

    NotificationRecorder exported(QStringLiteral("OpenFileExport"));
    pane->shareTopic(anchor);
    ASSERT_EQ(exported.infos.size(), 1);
    EXPECT_EQ(exported.infos[0].value(QStringLiteral("view")).value<QObject *>(), pane->view());
    EXPECT_EQ(exported.infos[0].value(QStringLiteral("sender")).value<QObject *>(), anchor);
    DocumentPaneMakers::installed().userSwitcher = nullptr;
    DocumentPaneMakers::installed().activityFeed = nullptr;
}

TEST(DocumentPaneSwitching, SideNotesColumnAndOtherWindows)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    // Another writer's key survives the column's write.
    QlModelTool::setUiStatusValue(QStringLiteral("DigestViewScrollPos"), 12);
    ASSERT_EQ(pane->notemode(), 0);
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    nc->postNotificationName(QStringLiteral("SwitchNoteLine"), pane, {});
    EXPECT_EQ(pane->notemode(), 1);
    EXPECT_EQ(f.uiStatus().value(QStringLiteral("notelinemode")).toInt(), 1);
    EXPECT_EQ(f.uiStatus().value(QStringLiteral("DigestViewScrollPos")).toInt(), 12);
    // The column's edge: the pages end where the column starts.
    const double W = pane->sideNotesWidth();
    EXPECT_EQ(pane->fNoteLineController()->notelinePane()->mapTo(pane->view(), QPoint()).x(),
              int(pane->view()->width() - W));
    EXPECT_EQ(pane->fBookViewController()->view()->width(), int(pane->view()->width() - W));
    EXPECT_FALSE(pane->fNoteLineController()->notelinePane()->isHidden());

    // What another window posts changes nothing here.
    QlWindow other;
    auto *otherView = new QWidget;
    other.setCentralWidget(otherView);
    other.show();
    nc->postNotificationName(QStringLiteral("SwitchNoteLine"), otherView, {});
    EXPECT_EQ(pane->notemode(), 1);
    NotificationRecorder opened(QStringLiteral("openBookByInfo"));
    nc->postNotificationName(QStringLiteral("ChangeCurrentTopic"), otherView,
                             {{QStringLiteral("topicid"), kT}, {QStringLiteral("bookmd5"), kP}});
    EXPECT_TRUE(opened.infos.isEmpty());
    nc->postNotificationName(QStringLiteral("ActiveBookViewController"), otherView,
                             {{QStringLiteral("controller"),
                               QVariant::fromValue<QObject *>(pane->fBookViewController())}});
    // A request for a shown column does nothing.
    nc->postNotificationName(QStringLiteral("SwitchNoteLine"), pane, {{QStringLiteral("notemode"), 1}});
    EXPECT_EQ(pane->notemode(), 1);
    NotificationRecorder closed(QStringLiteral("CloseAllFootBadge"));
    NotificationRecorder reopened(QStringLiteral("OpenAllFootBadge"));
    nc->postNotificationName(QStringLiteral("SwitchNoteLine"), pane, {{QStringLiteral("notemode"), 0}});
    EXPECT_EQ(pane->notemode(), 0);
    EXPECT_TRUE(pane->fNoteLineController()->notelinePane()->isHidden());
    // Hidden, the column closes its notes' numbers; shown again, it opens them with it.
    EXPECT_EQ(closed.infos.size(), 1);
    EXPECT_TRUE(reopened.infos.isEmpty());
    nc->postNotificationName(QStringLiteral("SwitchNoteLine"), pane, {{QStringLiteral("notemode"), 1}});
    EXPECT_EQ(pane->notemode(), 1);
    EXPECT_EQ(reopened.infos.size(), 1);
    EXPECT_EQ(closed.infos.size(), 1);
}

// ---- Tools ----

struct PaletteCase
{
    const char *name;
    QRectF anchor;
    qint64 tool;
    QRectF expected;
};

class PalettePlacement : public testing::TestWithParam<PaletteCase>
{};

TEST_P(PalettePlacement, BelowNearTheTopAboveLower)
{
    const PaletteCase &c = GetParam();
    EXPECT_EQ(QlUIDetailViewController::paletteFrame(c.anchor, 1000, c.tool), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    DocumentPane, PalettePlacement,
    testing::Values(
        // A pen (index 2) gets four rows, the eraser three.
        PaletteCase{"penAtTop", {300, 50, 44, 44}, 2 * 65536 + 5, {300, 94, 234, 144}},
        PaletteCase{"eraserLower", {300, 400, 44, 44}, 7, {300, 292, 234, 108}},
        PaletteCase{"rightEdge", {900, 10, 44, 44}, 6, {766, 54, 234, 144}},
        PaletteCase{"leftEdge", {-20, 10, 44, 44}, 7, {0, 54, 234, 108}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DocumentPaneTools, PaletteOpensOnTheSecondTapOnly)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    int made = 0;
    DocumentPaneMakers::installed().palette = [&made](QWidget *board, const QRectF &frame,
                                                      std::function<void()>) {
        ++made;
        auto *w = new QWidget(board);
        w->setGeometry(frame.toRect());
        return w;
    };
    Button *eraser = f.board->eraserBtn;
    ASSERT_NE(eraser, nullptr);
    pane->eraserDraw(eraser);
    EXPECT_GE(pane->highlightMode(), 4);
    EXPECT_FALSE(pane->paletteOpen());
    pane->setCurrTool(7); // the board records the eraser
    pane->eraserDraw(eraser);
    EXPECT_TRUE(pane->paletteOpen());
    EXPECT_EQ(made, 1);
    // A tap while it is open closes it, and the touch-up just after does not reopen it.
    pane->eraserDraw(nullptr);
    EXPECT_FALSE(pane->paletteOpen());
    pane->eraserDraw(eraser);
    EXPECT_FALSE(pane->paletteOpen());
    EXPECT_TRUE(f.defaults().boolForKey(QStringLiteral("quillon_lasterasermode")));
    // Leaving drawing: the views go back to their selection kind.
    pane->doneDraw();
    EXPECT_EQ(pane->highlightMode(), 0);
    // Without a palette library the tool is chosen and nothing opens.
    DocumentPaneMakers::installed().palette = nullptr;
    pane->setCurrTool(7);
    pane->eraserDraw(eraser);
    pane->eraserDraw(eraser);
    EXPECT_FALSE(pane->paletteOpen());
}

TEST(DocumentPaneTools, ATapOnTheBoardOutsideThePaletteClosesIt)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    DocumentPaneMakers::installed().palette = [](QWidget *board, const QRectF &frame,
                                                 std::function<void()>) {
        auto *w = new QWidget(board);
        w->setGeometry(frame.toRect());
        return w;
    };
    Button *eraser = f.board->eraserBtn;
    // The board handed its eraser and palette buttons to the pane's tool bar.
    EXPECT_EQ(pane->fToolBar()->eraserBtn(), eraser);
    EXPECT_EQ(pane->fToolBar()->paletteBtn(), f.board->paletteBtn);
    pane->eraserDraw(eraser);
    pane->setCurrTool(7);
    pane->eraserDraw(eraser);
    ASSERT_TRUE(pane->paletteOpen());
    GestureRouter *router = GestureRouter::routerForView(f.board->rootView());
    qint64 time = 0;
    const auto tap = [router, &time](QPointF p) {
        const GesturePointerSet set{GesturePointer{1, p, p}};
        router->pointersBegan(set, time);
        router->pointersEnded(set, time + 40);
        time += 2000; // never a double tap
    };
    // The palette stands in the board's view, at the frame computed there.
    EXPECT_EQ(pane->paletteView()->parentWidget(), f.board->view());
    tap(QRectF(pane->paletteView()->geometry()).center());
    EXPECT_TRUE(pane->paletteOpen());
    tap(QPointF(5, 790));
    EXPECT_FALSE(pane->paletteOpen());
    // Without a palette a tap has nothing to close.
    tap(QPointF(5, 790));
    EXPECT_FALSE(pane->paletteOpen());
    // Escape closes it as it closes the window's other panels over the pages.
    pane->eraserDraw(eraser);
    ASSERT_TRUE(pane->paletteOpen());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EscapeCommand"),
                                                              f.board->view());
    EXPECT_FALSE(pane->paletteOpen());
    DocumentPaneMakers::installed().palette = nullptr;
}

TEST(DocumentPaneTools, HashtagPickerForOneNoteOfThisWindow)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    QList<QVariantMap> requests;
    QList<QRectF> anchors;
    DocumentPaneMakers::installed().hashtagPicker =
        [&](QWidget *, const QRectF &anchor, const QVariantMap &request, std::function<void()>) {
            requests << request;
            anchors << anchor;
            return true;
        };
    f.defaults().setObjectForKey(
        Archive::encode(QVariantList{QStringLiteral("#Read"), 7, QStringLiteral("#Later")}),
        QStringLiteral("quillon_hashtags"));
    Button *sender = f.board->eraserBtn;
    const auto post = [](QObject *object, const QVariantMap &info) {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EditTagOfNote"),
                                                                  object, info);
    };
    post(pane->view(), {{QStringLiteral("note"), QStringLiteral("N1")},
                        {QStringLiteral("sender"), QVariant::fromValue<QObject *>(sender)}});
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].value(QStringLiteral("note")).toString(), QStringLiteral("N1"));
    // Entries of the saved list that are not text are left out.
    EXPECT_EQ(requests[0].value(QStringLiteral("hashtags")).toStringList(),
              QStringList({"#Read", "#Later"}));
    EXPECT_EQ(anchors[0], QRectF(QPointF(sender->mapTo(f.board->view(), QPoint())),
                                 QSizeF(sender->size())));
    // A note named by its object id, as the outline and the mind map name it, reaches the
    // chooser as the record.
    store::Context *main = f.shell.app->managedObjectContext();
    auto *held = dynamic_cast<QlBookNote *>(main->insertNewObject(QlBookNote::entityName()));
    ASSERT_NE(held, nullptr);
    held->setNoteid(QStringLiteral("HELD"));
    ASSERT_TRUE(main->save().ok());
    post(pane->view(), {{QStringLiteral("note"), QVariant::fromValue(held->objectId())}});
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].value(QStringLiteral("note")).value<QlBookNote *>(), held);
    requests.removeLast();
    // Without a note only the popover closes; another window's request is ignored.
    post(pane->view(), {});
    QlWindow other;
    auto *elsewhere = new QWidget;
    other.setCentralWidget(elsewhere);
    post(elsewhere, {{QStringLiteral("note"), QStringLiteral("N2")}});
    EXPECT_EQ(requests.size(), 1);
    // Without the picker's library nothing opens.
    DocumentPaneMakers::installed().hashtagPicker = nullptr;
    EXPECT_FALSE(pane->editTagOfNote({{QStringLiteral("note"), QStringLiteral("N3")}}));
}

// The side notes handle's grip and a split view's close button are drawn in the screen's pixels
// at their size in points (board_ratio_tests runs this at a ratio of 2): drawn in pixels as
// points, they were blown up again, blurred.
TEST(DocumentPaneBars, TheHandleAndCloseButtonsKeepTheScreensPixels)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    pane->setMultiViewCount(2);
    ASSERT_EQ(pane->bookViewCount(), 2);
    const struct
    {
        const char *what;
        Button *button;
        QSizeF points;
    } cases[] = {
        {"the side notes handle", pane->marginBtn(), {22, 22}},
        {"a split view's close button", pane->closeBtnOf(pane->bookViewControllers().at(1)), {26, 26}},
    };
    for (const auto &c : cases) {
        ASSERT_NE(c.button, nullptr) << c.what;
        const QImage image = c.button->image();
        ASSERT_FALSE(image.isNull()) << c.what;
        EXPECT_EQ(image.devicePixelRatio(), c.button->devicePixelRatioF()) << c.what;
        EXPECT_EQ(image.deviceIndependentSize(), c.points) << c.what;
    }
}

TEST(DocumentPaneBars, SideNotesHandleRuleAndTheBoardBarsFadeAlong)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    struct Case
    {
        int display, study;
        bool mapRight;
        int notes;
        bool handle;
    };
    const Case cases[] = {
        {2, 0, false, 0, true},  {2, 1, false, 0, true}, {2, 2, false, 0, true},
        {2, 2, true, 0, false},  {2, 2, true, 1, true},  {2, 3, false, 0, false},
        {1, 0, false, 0, false}, {0, 1, false, 0, false},
    };
    for (const Case &c : cases) {
        f.board->setStudyMode(c.study);
        f.board->setDisplayMode(c.display);
        f.board->setRightMapMode(c.mapRight);
        pane->switchNoteLine({{QStringLiteral("notemode"), c.notes}});
        pane->showBar(true);
        EXPECT_EQ(!pane->marginBtn()->isHidden(), c.handle)
            << c.display << " " << c.study << " " << c.mapRight << " " << c.notes;
        pane->showBar(false);
        EXPECT_TRUE(pane->marginBtn()->isHidden());
    }
    // The handle straddles the side notes' edge when they are open; closed, it stands whole
    // inside the pane's right edge instead of half past the window's.
    f.board->setStudyMode(0);
    f.board->setDisplayMode(2);
    f.board->setRightMapMode(false);
    pane->switchNoteLine({{QStringLiteral("notemode"), 0}});
    pane->showBar(true);
    QWidget *handle = pane->marginBtn();
    const int right = handle->parentWidget()->width();
    pane->syncNoteLine();
    EXPECT_EQ(handle->geometry().right() + 1, right);
    pane->switchNoteLine({{QStringLiteral("notemode"), 1}});
    pane->syncNoteLine();
    const double edge = right - pane->sideNotesWidth();
    EXPECT_NEAR(handle->geometry().center().x() + 0.5, edge, 1.0);
    pane->switchNoteLine({{QStringLiteral("notemode"), 0}});
    pane->showBar(false);
    // Hidden bars take the board's tool bars with them, shown ones bring them back.
    EXPECT_EQ(f.board->clipBar->property("alpha").toDouble(), 0.0);
    EXPECT_EQ(f.board->drawBar->property("alpha").toDouble(), 0.0);
    pane->showBar(true);
    EXPECT_EQ(f.board->clipBar->property("alpha").toDouble(), 1.0);
    EXPECT_EQ(pane->fNavigationBar()->property("alpha").toDouble(), 1.0);
    // The notebook pane's status strip stands in for the hidden bars, and goes with them.
    NoteSearchViewController *notebook = f.board->fSearchViewController();
    ASSERT_NE(notebook, nullptr);
    pane->showBar(false);
    EXPECT_FALSE(notebook->statusView()->isHidden());
    pane->showBar(true);
    EXPECT_TRUE(notebook->statusView()->isHidden());
}

// The back and forward buttons step through the document's reading history, which a card
// review does not show: in a review they look disabled whatever the history holds (a review of
// one card showed an enabled back arrow under its card), and the counts come back with reading.
TEST(DocumentPaneBars, HistoryButtonsActOnlyOutsideAReview)
{
    PaneFixture f;
    QlUIToolBar *bar = f.pane->fToolBar();
    const auto history = [&](int back, int forward) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("browseHistoryChanged"), f.pane->view(),
            {{QStringLiteral("count_back"), back}, {QStringLiteral("count_forw"), forward}});
    };
    struct Step
    {
        int study;
        int back, forward; // a history change in that mode; −1 none
        bool backOn, forwardOn;
    };
    const Step steps[] = {
        {0, 2, 0, true, false},  {3, -1, -1, false, false}, {3, 1, 1, false, false},
        {2, -1, -1, true, true}, {1, 0, 3, false, true},    {3, -1, -1, false, false},
        {0, -1, -1, false, true},
    };
    for (const Step &s : steps) {
        f.board->setStudyMode(s.study);
        if (s.back >= 0)
            history(s.back, s.forward);
        EXPECT_EQ(bar->gobackBtn()->isEnabled(), s.backOn) << "study mode " << s.study;
        EXPECT_EQ(bar->goforwardBtn()->isEnabled(), s.forwardOn) << "study mode " << s.study;
    }
}

TEST(DocumentPaneTools, PreviousToolDecodesIndexAndKind)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setStudyMode(1);
    // A pen index past the board's pens falls back to the first pen.
    const int pens = int(f.board->penBtnList().size());
    ASSERT_GE(pens, 1);
    pane->setCurrTool(qint64(pens) * 65536 + 5);
    pane->setCurrTool(7);
    EXPECT_EQ(pane->lastTool(), qint64(pens) * 65536 + 5);
    pane->goToPreviousTool();
    EXPECT_EQ(f.board->penIndex(), 0);
    EXPECT_GE(pane->highlightMode(), 4);
    EXPECT_EQ(f.defaults().stringForKey(QStringLiteral("quillon_lastpenmode")), QStringLiteral("pen"));
    EXPECT_FALSE(f.defaults().boolForKey(QStringLiteral("quillon_lasterasermode")));
    // The text box: box flags and the board's box kind follow.
    pane->setCurrTool(8);
    pane->setCurrTool(1);
    pane->goToPreviousTool();
    EXPECT_TRUE(pane->textboxMode());
    EXPECT_FALSE(pane->imageboxMode());
    EXPECT_FALSE(f.board->textImageMode());
}

// Handwriting on the document ends with an excerpt tool, a box tool or the draw bar's Clip
// button, each leaving the pages with the tool it asked for.
TEST(DocumentPaneTools, ExcerptAndBoxToolsEndHandwritingOnTheDocument)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setStudyMode(1);
    const struct
    {
        const char *name;
        std::function<void()> choose;
        int tool; // the pages' tool after it, -1 when a drawing tool
    } cases[] = {{"select", [pane] { pane->panHighlight(nullptr); }, 0},
                 {"text excerpt", [pane] { pane->textHighlight(nullptr); }, 1},
                 {"rectangle excerpt", [pane] { pane->rectHighlight(nullptr); }, 2},
                 {"lasso excerpt", [pane] { pane->scissorHighlight(nullptr); }, 3},
                 {"text box", [pane] { pane->textDraw(nullptr); }, -1},
                 {"rectangle cut", [pane] { pane->rectCut(nullptr); }, -1},
                 {"Clip", [pane] { pane->doneDraw(); }, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pane->rectHighlight(nullptr);
        f.board->editSketch(nullptr, 2);
        ASSERT_TRUE(f.board->sketchModeInDoc());
        ASSERT_EQ(pane->highlightMode(), 0) << "handwriting puts the excerpt tool aside";
        c.choose();
        EXPECT_FALSE(f.board->sketchModeInDoc());
        if (c.tool >= 0)
            EXPECT_EQ(pane->highlightMode(), c.tool);
        else
            EXPECT_GE(pane->highlightMode(), 4);
        pane->doneDraw();
        pane->setTextboxMode(false);
        pane->setRectcutMode(false);
    }
}

TEST(DocumentPaneTools, TheToolBeforeAPenIsTheSelectionToolLeft)
{
    // The board reads the tool back from the views and from the last drawing tool stored: the
    // views entering drawing mode on the way to the pen, while the brush or the eraser is
    // still the one stored, must not pass for the tool before the pen.
    PaneFixture f(1000, 800, 2);
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setStudyMode(1);
    struct Case
    {
        const char *what;
        void (QlUIDetailViewController::*select)(QWidget *);
        int kind;
        const char *lastPen;
        bool lastEraser;
    } cases[] = {
        {"text after the brush", &QlUIDetailViewController::textHighlight, 1, "brush", false},
        {"rectangle after the eraser", &QlUIDetailViewController::rectHighlight, 2, "pen", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (pane->*c.select)(nullptr);
        pane->setCurrTool(c.kind);
        f.defaults().setStringForKey(QString::fromLatin1(c.lastPen), QStringLiteral("quillon_lastpenmode"));
        f.defaults().setBoolForKey(c.lastEraser, QStringLiteral("quillon_lasterasermode"));
        pane->penDraw(f.board->penBtnList().value(1));
        EXPECT_EQ(pane->currTool() & 0xffff, 5);
        EXPECT_EQ(pane->lastTool(), c.kind);
        pane->doneDraw();
    }
}

// On a first start the pane selects text as the stored default says, which is how every
// later start selects.
TEST(DocumentPaneTools, AFirstStartSelectsAsTheStoredDefaultSays)
{
    PaneFixture f;
    ASSERT_TRUE(f.defaults().objectForKey(QStringLiteral("quillon_nonwholeword")).isValid());
    EXPECT_EQ(f.pane->wholeWord(), !f.defaults().boolForKey(QStringLiteral("quillon_nonwholeword")));
}

TEST(DocumentPaneTools, SelectBubbleOnTheApplicationClock)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setStudyMode(1);
    Button *select = f.board->panHighlightBtn;
    ASSERT_NE(select, nullptr);
    // From the text tool: the select tool, no bubble; again: the bubble.
    pane->textHighlight(nullptr);
    pane->panHighlight(select);
    EXPECT_EQ(pane->highlightMode(), 0);
    EXPECT_EQ(pane->bookToolTip(), nullptr);
    pane->panHighlight(nullptr); // a key command never opens it
    EXPECT_EQ(pane->bookToolTip(), nullptr);
    pane->panHighlight(select);
    QPointer<BubbleTooltipView> bubble = pane->bookToolTip();
    ASSERT_NE(bubble, nullptr);
    // Choosing "Select character" is stored.
    pane->textSelectModeChg(0);
    EXPECT_FALSE(pane->wholeWord());
    EXPECT_TRUE(f.defaults().boolForKey(QStringLiteral("quillon_nonwholeword")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bubble || !bubble->parentWidget(); }, 20000));
    // Within 0.6 s of the bubble closing another click opens none.
    pane->panHighlight(select);
    EXPECT_TRUE(!pane->bookToolTip() || pane->bookToolTip() == bubble);
    f.shell.clock = f.shell.clock.addMSecs(700);
    pane->panHighlight(select);
    ASSERT_NE(pane->bookToolTip(), nullptr);
    EXPECT_NE(pane->bookToolTip(), bubble);
}

// The drawing bar's box button: the board's kind of box, and tapped again the chooser.
TEST(DocumentPaneTools, BoxButtonChoosesAndOffersTheKindOfBox)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setStudyMode(1);
    Button *box = f.board->textBtn;
    ASSERT_NE(box, nullptr);
    // The button reaches the pane's command and takes the board's kind.
    f.board->takeTextImageMode(true);
    pane->toolAction(QStringLiteral("textImageDraw:"), box);
    EXPECT_GE(pane->highlightMode(), 4);
    EXPECT_TRUE(pane->imageboxMode());
    EXPECT_EQ(pane->bookToolTip(), nullptr) << "the first tap only chooses the tool";
    // Again, with the box tool on: the chooser, on the board's kind.
    pane->toolAction(QStringLiteral("textImageDraw:"), box);
    QPointer<BubbleTooltipView> chooser = pane->bookToolTip();
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(chooser->tooltipSegment(), nullptr);
    EXPECT_EQ(chooser->tooltipSegment()->selectedSegmentIndex(), 1);
    // Choosing text boxes: the board keeps it, and the tool in use follows.
    pane->textImageModeChg(0);
    EXPECT_FALSE(f.board->textImageMode());
    EXPECT_FALSE(f.defaults().boolForKey(QStringLiteral("quillon_textimagemode")));
    EXPECT_TRUE(pane->textboxMode());
    EXPECT_FALSE(pane->imageboxMode());
}

// Choosing recognition on a long press (or back on a page turn) holds for the pages already on
// screen, not only for the pages made afterwards.
TEST(DocumentPaneTools, TheRecognitionRuleReachesThePagesOnScreen)
{
    PaneFixture f;
    // The page views ask this board for the rule, as they ask their window's board.
    struct BoardOfPages
    {
        explicit BoardOfPages(StudyBoardHost *board) : kept(PageViewHosts::shared().studyBoard)
        {
            PageViewHosts::shared().studyBoard = [board](const QWidget *) { return board; };
        }
        ~BoardOfPages() { PageViewHosts::shared().studyBoard = kept; }
        decltype(PageViewHosts::shared().studyBoard) kept;
    } boardOfPages(f.board.get());
    ASSERT_TRUE(f.openNotebook(kP, kT));
    BookViewController *reader = f.pane->fBookViewController();
    ASSERT_NE(reader, nullptr);
    const auto pagesFollow = [&](bool onTurn) {
        return QTest::qWaitFor(
            [&] {
                const QList<PDFPageScrollView *> pages = reader->visiblePages();
                return !pages.isEmpty() && std::all_of(pages.begin(), pages.end(), [&](auto *p) {
                    return p->imageView() && p->imageView()->ocrOnTurnPage() == onTurn;
                });
            },
            5000);
    };
    ASSERT_TRUE(pagesFollow(true));
    for (const bool longPress : {true, false}) {
        f.defaults().setBoolForKey(longPress, QStringLiteral("quillon_ocronlongpress"));
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ChangeOCRSettings"), nullptr);
        EXPECT_EQ(f.board->ocrOnTurnPage(), !longPress);
        EXPECT_TRUE(pagesFollow(!longPress)) << "long press " << longPress;
    }
}

// ---- Paging and zoom ----

TEST(DocumentPanePaging, ZoomStepsAndVerticalPage)
{
    EXPECT_DOUBLE_EQ(QlUIDetailViewController::zoomedScale(0.8, true), 1.0);
    EXPECT_DOUBLE_EQ(QlUIDetailViewController::zoomedScale(1.0, true), 1.0 / 0.7);
    EXPECT_DOUBLE_EQ(QlUIDetailViewController::zoomedScale(0.5, true), 0.5 / 0.7);
    EXPECT_DOUBLE_EQ(QlUIDetailViewController::zoomedScale(1.2, false), 1.0);
    EXPECT_DOUBLE_EQ(QlUIDetailViewController::zoomedScale(1.0, false), 0.7);

    PaneFixture f(1000, 800);
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT, 8));
    BookViewController *view = pane->fBookViewController();
    if (view->viewmode() != 1)
        view->transLayoutDir();
    ASSERT_EQ(view->viewmode(), 1);
    ASSERT_EQ(view->view()->height(), 800);
    const double before = view->innerScrollView()->contentOffset().y();
    pane->pagedown();
    EXPECT_NEAR(view->innerScrollView()->contentOffset().y() - before, 700, 0.5);
}

// Two pages side by side zoom as one: the zoom keys act on the current page's view and the
// wheel with Ctrl on the page under it, and either way the other page of the spread takes the
// same scale and place; once the zoom settles each page is drawn anew at its scale.
TEST(DocumentPanePaging, BothPagesOfASpreadTakeOneZoomAndAreDrawnAtIt)
{
    PaneFixture f(1400, 900);
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT, 8));
    f.board->setDisplayMode(2);
    BookViewController *view = pane->fBookViewController();
    view->layoutBookView(true);
    ASSERT_TRUE(view->twoPagesShown());
    const auto spread = [&] {
        QList<PDFPageScrollView *> shown;
        const QRectF on = view->pagingScrollView()->visibleContentRect();
        for (PDFPageScrollView *p : view->visiblePages())
            if (view->frameForPageAtIndex((long long)p->index()).intersects(on) && p->imageView())
                shown << p;
        std::sort(shown.begin(), shown.end(),
                  [](PDFPageScrollView *a, PDFPageScrollView *b) { return a->index() < b->index(); });
        return shown;
    };
    ASSERT_EQ(spread().size(), 2);
    const double width = spread().at(0)->imageView()->width();

    const auto wheel = [](PDFPageScrollView *page, int steps) {
        const QPointF at(page->width() / 2.0, page->height() / 2.0);
        QWheelEvent e(at, page->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page, &e);
    };
    struct Case
    {
        const char *name;
        std::function<void()> act;
        bool larger; // than before
    } cases[] = {
        {"Ctrl+=", [&] { f.board->keyDown(QStringLiteral("="), 0); }, true},
        {"the wheel with Ctrl over the right page", [&] { wheel(spread().at(1), 2); }, true},
        {"Ctrl+-", [&] { f.board->keyDown(QStringLiteral("-"), 0); }, false},
        {"the wheel back with Ctrl over the left page", [&] { wheel(spread().at(0), -1); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double before = spread().at(0)->zoomScale();
        c.act();
        const QList<PDFPageScrollView *> pages = spread();
        ASSERT_EQ(pages.size(), 2);
        const double z = pages.at(0)->zoomScale();
        EXPECT_EQ(z > before, c.larger) << before << " -> " << z;
        EXPECT_DOUBLE_EQ(pages.at(1)->zoomScale(), z);
        EXPECT_EQ(pages.at(1)->contentOffset(), pages.at(0)->contentOffset());
        for (PDFPageScrollView *p : pages) {
            EXPECT_NEAR(p->imageView()->width(), width * z, 1.0) << p->index();
            EXPECT_FLOAT_EQ(p->imageView()->currZoom(), float(z)) << p->index();
        }
        EXPECT_FLOAT_EQ(view->pdfZoomScale(), float(z));
        // Settled, each page shows sharp tiles drawn at the zoom over all that shows of it.
        if (z > pages.at(0)->imageView()->imageScale() * 1.2) {
            EXPECT_TRUE(QTest::qWaitFor([&] {
                return std::all_of(pages.begin(), pages.end(), [](PDFPageScrollView *p) {
                    return p->imageView()->sharpTilesSettled();
                });
            }, 10000));
        }
    }
    // Ctrl+- all the way brings both back to the size they had.
    for (int i = 0; i < 8; ++i)
        f.board->keyDown(QStringLiteral("-"), 0);
    for (PDFPageScrollView *p : spread())
        EXPECT_NEAR(p->imageView()->width(), width, 1.0) << p->index();
}

// The page buttons beside the page label turn the active view's pages as Page Down and Page
// Up do, and are off at the ends of the document.
TEST(DocumentPanePaging, ThePageButtonsTurnPagesAndStopAtTheEnds)
{
    PaneFixture f(1000, 800);
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT, 3));
    BookViewController *view = pane->fBookViewController();
    if (view->viewmode() != 0)
        view->transLayoutDir();
    ASSERT_EQ(view->viewmode(), 0);
    QlUIToolBar *bar = pane->fToolBar();
    Button *up = bar->pageupBtn(), *down = bar->pagedownBtn();
    ASSERT_TRUE(up && down);
    EXPECT_EQ(up->accessibleName(), QStringLiteral("Previous page"));
    EXPECT_EQ(down->accessibleName(), QStringLiteral("Next page"));
    QSlider *slider = bar->fSlider();
    ASSERT_EQ(slider->maximum(), 3);
    const struct
    {
        Button *press;
        int value; // the slider after the press
        bool upOn, downOn;
    } presses[] = {
        {down, 2, true, true}, {down, 3, true, false}, {down, 3, true, false},
        {up, 2, true, true},   {up, 1, false, true},   {up, 1, false, true},
    };
    for (const auto &p : presses) {
        p.press->click();
        EXPECT_EQ(slider->value(), p.value);
        EXPECT_EQ(view->currPageIndex(), p.value - 1);
        EXPECT_EQ(up->isEnabled(), p.upOn) << "at " << p.value;
        EXPECT_EQ(down->isEnabled(), p.downOn) << "at " << p.value;
    }
}

TEST(DocumentPanePaging, TheLayoutCheckAppliesOnlyAStoredLayout)
{
    PaneFixture f(1000, 800);
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT, 8));
    f.board->setStudyMode(2);
    BookViewController *view = pane->fBookViewController();
    ASSERT_EQ(view->viewmode(), 0) << "a fresh reader pages";
    const QString narrow = QStringLiteral("narrowbookviewmode");
    struct Case
    {
        const char *name;
        QVariant stored; // under the key of a study mode above 1
        int views;
        int viewmode;
    } cases[] = {
        {"nothing stored keeps the paged reading (a notebook reopened)", QVariant(), 1, 0},
        {"a stored column is applied", 1, 1, 1},
        {"a stored paging is applied", 0, 1, 0},
        {"several readers with nothing stored scroll", QVariant(), 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pane->setMultiViewCount(1);
        QlModelTool::setUiStatusValue(narrow, c.stored);
        pane->setMultiViewCount(c.views);
        EXPECT_EQ(pane->fBookViewController()->viewmode(), c.viewmode);
    }
}

// ---- Key commands ----

struct CommandCase
{
    const char *name;
    int display;
    int study;
    int views;
    int mode; // highlight mode
    QString key;
    int flags;
    bool taken;
    bool checked;
};

class KeyCommands : public testing::TestWithParam<CommandCase>
{};

TEST_P(KeyCommands, NameTimesStateGivesTakenAndChecked)
{
    const CommandCase &c = GetParam();
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setStudyMode(c.study);
    f.board->setDisplayMode(c.display);
    pane->setMultiViewCount(c.views);
    pane->setHighlightMode(c.mode);
    bool checked = false;
    EXPECT_EQ(f.board->canProcessKeyDown(c.key, c.flags, &checked), c.taken) << c.name;
    EXPECT_EQ(checked, c.checked) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    DocumentPane, KeyCommands,
    testing::Values(
        CommandCase{"displayZeroRefusesTools", 0, 1, 1, 0, QStringLiteral("SelectTool"), 0, false, false},
        CommandCase{"selectToolChecked", 2, 1, 1, 0, QStringLiteral("SelectTool"), 0, true, true},
        CommandCase{"textToolUnchecked", 1, 1, 1, 0, QStringLiteral("TextHighlightTool"), 0, true, false},
        CommandCase{"scribbleWhileDrawing", 2, 1, 1, 5, QStringLiteral("ScribbleHighlightTool"), 0, true, true},
        CommandCase{"oneViewOutsideOrganize", 2, 1, 2, 0, QStringLiteral("OneBookView"), 0, false, false},
        CommandCase{"oneViewInOrganize", 2, 2, 2, 0, QStringLiteral("OneBookView"), 0, true, false},
        CommandCase{"twoViewsInOrganize", 2, 2, 2, 0, QStringLiteral("TwoBookView"), 0, true, true},
        CommandCase{"embedNotesOnPdf", 2, 1, 1, 0, QStringLiteral("BookMarginEmbedNotes"), 0, false, false},
        CommandCase{"marginNumbers", 2, 2, 1, 0, QStringLiteral("BookMarginNumbers"), 0, true, true},
        CommandCase{"marginSwitchOrganize", 2, 2, 1, 0, QStringLiteral("BookMarginSwitch"), 0, false, false},
        CommandCase{"copyWithCommand", 2, 1, 1, 0, QStringLiteral("EditCopy"), 0x100000, false, false},
        CommandCase{"zoomOnPdf", 2, 1, 1, 0, QStringLiteral("="), 0, true, false},
        CommandCase{"arrowWithCommand", 2, 1, 1, 0, QStringLiteral("UIKeyInputDownArrow"), 0x100000, true, false},
        CommandCase{"arrowWithShift", 2, 1, 1, 0, QStringLiteral("UIKeyInputDownArrow"), 0x20000, false, false},
        CommandCase{"backDisabled", 2, 1, 1, 0, QStringLiteral("GoBack"), 0, false, false},
        CommandCase{"unknown", 2, 1, 1, 0, QStringLiteral("NoSuchCommand"), 0, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Go to Notebook closes the notebook and opens it again beside its document on a later pass
// of the event loop; a number of documents side by side chosen before that pass comes back
// with the notebook (it is stored as the notebook closes).
TEST(DocumentPaneKeys, AViewCountChosenWhileTheNotebookReopensHolds)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    // The window opens a notebook asked for as its root does.
    QObject root;
    NotificationCenter::defaultCenter()->addObserver(
        &root, QStringLiteral("openBookByInfo"), nullptr, [&](const Notification &n) {
            const QString topic = n.userInfo.value(QStringLiteral("topicid")).toString();
            const QString md5 = n.userInfo.value(QStringLiteral("bookmd5")).toString();
            f.board->loadTopic(topic, md5);
            pane->goToItem(md5, topic, QString());
        });
    const auto guard = qScopeGuard([&] { NotificationCenter::defaultCenter()->removeObserver(&root); });
    struct Case
    {
        const char *name;
        QString choice;
        int views;
    } cases[] = {
        {"nothing chosen", QString(), 1},
        {"two documents", QStringLiteral("TwoBookView"), 2},
        {"three documents", QStringLiteral("ThreeBookView"), 3},
        {"back to one", QStringLiteral("OneBookView"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.board->setStudyMode(2);
        f.board->goMindMap();
        if (!c.choice.isEmpty()) {
            ASSERT_TRUE(f.board->canProcessKeyDown(c.choice, 0, nullptr));
            f.board->keyDown(c.choice, 0);
            ASSERT_EQ(pane->bookViewCount(), c.views);
        }
        QTest::qWait(100);
        EXPECT_EQ(PaneFixture::pageOf(pane->fBookViewController()), 1) << "the notebook is back";
        EXPECT_EQ(pane->bookViewCount(), c.views);
        for (BookViewController *view : pane->bookViewControllers())
            EXPECT_EQ(PaneFixture::pageOf(view), 1) << "each view shows the document";
    }
}

TEST(DocumentPaneKeys, PerformingToolAndViewCommands)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setStudyMode(2);
    // "SelectTool" while drawing leaves drawing first.
    pane->setHighlightMode(5);
    f.board->keyDown(QStringLiteral("SelectTool"), 0);
    EXPECT_EQ(pane->highlightMode(), 0);
    f.board->keyDown(QStringLiteral("ThreeBookView"), 0);
    EXPECT_EQ(pane->bookViewCount(), 3);
    f.board->keyDown(QStringLiteral("SelectChar"), 0);
    EXPECT_FALSE(pane->wholeWord());
    // "BookPageFlip" in page flip does nothing.
    const int layout = pane->fBookViewController()->pageLayout();
    f.board->keyDown(layout == 1 ? QStringLiteral("BookPageFlip") : QStringLiteral("BookPageScroll"), 0);
    EXPECT_EQ(pane->fBookViewController()->pageLayout(), layout);
}

// The notes search beside the pages is ticked while it shows with the side-notes column:
// neither the column alone nor the search alone is a tick. The command itself brings both.
TEST(DocumentPaneKeys, TheNotesSearchBesideThePagesIsTickedWhileItShows)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.window->show();
    f.board->setStudyMode(1);
    f.board->setDisplayMode(2);
    const QString command = QStringLiteral("BookCorvanelles");
    const auto ticked = [&] {
        bool checked = false;
        EXPECT_TRUE(f.board->canProcessKeyDown(command, 0, &checked));
        return checked;
    };
    NoteQuickSearchController *search = f.board->quickSearchController(true);
    const struct
    {
        const char *what;
        int column;
        bool search;
        bool ticked;
    } cases[] = {
        {"neither", 0, false, false},
        {"the column alone", 1, false, false},
        {"the search alone", 0, true, false},
        {"the search with the column", 1, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pane->switchNoteLine({{QStringLiteral("notemode"), c.column}});
        search->view()->setVisible(c.search);
        ASSERT_EQ(bool(f.board->digestTableViewInSearch()), c.search);
        EXPECT_EQ(ticked(), c.ticked);
    }
    search->view()->hide();
    pane->switchNoteLine({{QStringLiteral("notemode"), 0}});
    ASSERT_FALSE(ticked());
    f.board->keyDown(command, 0);
    EXPECT_NE(pane->notemode(), 0);
    ASSERT_TRUE(f.board->digestTableViewInSearch());
    EXPECT_TRUE(ticked());
    f.board->dismissPopover();
    search->view()->hide();
}

TEST(DocumentPaneKeys, CopyTakesTheReadersSelectionBeforeItsFocusedNote)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setDisplayMode(2);
    BookViewController *reader = f.pane->fBookViewController();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Nothing selected and no focused note: the key is not the pane's.
    EXPECT_FALSE(f.board->canProcessKeyDown(QStringLiteral("EditCopy"), 0, nullptr));
    // An area over page 1's filled box: Edit > Copy and Command-C put its picture on the
    // clipboard (they had left the clipboard as it was).
    PDF_Selection area;
    ReaderSelection::setStart(area, 1, QPointF(60, 620));
    ReaderSelection::setEnd(area, 1, QPointF(210, 680));
    reader->setPDFSelectionTexSelMode(&area, false);
    ASSERT_TRUE(reader->pdfSelectionLst() && !reader->pdfSelectionLst()->isEmpty());
    ASSERT_TRUE(f.board->canProcessKeyDown(QStringLiteral("EditCopy"), 0, nullptr));
    f.board->keyDown(QStringLiteral("EditCopy"), 0);
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    // The box is black: the picture is dark where the box lies.
    EXPECT_LT(qGray(copied.pixel(copied.width() / 2, copied.height() / 2)), 64);
    // With Command held the pane takes no copy.
    EXPECT_FALSE(f.pane->canProcessKeyDown(QStringLiteral("EditCopy"), 0x100000, nullptr));
}

// The keys and menu items of the note commands (Control-Backspace, a colour, a fill) reach the
// reader's focused note through the pane; they were refused, so they never did anything.
TEST(DocumentPaneKeys, NoteCommandsActOnTheReadersFocusedNote)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setDisplayMode(2);
    BookViewController *reader = f.pane->fBookViewController();
    store::Context *main = f.shell.app->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(main->insertNewObject(QlBookNote::entityName()));
    ASSERT_NE(note, nullptr);
    note->setNoteid(QStringLiteral("KEYED"));
    note->setTopicid(kT);
    note->setBookmd5(kP);
    note->setStartpage(1);
    note->setEndpage(1);
    note->setHighlight_style(QStringLiteral("quills-annotation13"));
    ASSERT_TRUE(main->save().ok());
    const QString colour12 = QStringLiteral("EditColorNoteIndex12");
    const QString fill2 = QStringLiteral("EditFillNoteIndex2");

    // Without a focused note nothing is taken.
    for (const QString &key : {colour12, fill2, QStringLiteral("EditDeleteNote")})
        EXPECT_FALSE(f.board->canProcessKeyDown(key, 0, nullptr)) << key.toStdString();

    reader->setPdfFocusNote(note);
    struct Case
    {
        QString key;
        bool checked; // the focused note's own colour or fill
    } marks[] = {
        {QStringLiteral("EditColorNoteIndex3"), true},
        {colour12, false},
        {QStringLiteral("EditFillNoteIndex1"), true},
        {fill2, false},
    };
    for (const Case &c : marks) {
        bool checked = !c.checked;
        ASSERT_TRUE(f.board->canProcessKeyDown(c.key, 0, &checked)) << c.key.toStdString();
        EXPECT_EQ(checked, c.checked) << c.key.toStdString();
    }
    f.board->keyDown(colour12, 0);
    EXPECT_EQ(note->highStyleColorType(), 12);
    f.board->keyDown(fill2, 0);
    EXPECT_EQ(note->highStyleFillType(), 2);
    EXPECT_EQ(note->highStyleColorType(), 12);

    ASSERT_TRUE(f.board->canProcessKeyDown(QStringLiteral("EditDeleteNote"), 0, nullptr));
    f.board->keyDown(QStringLiteral("EditDeleteNote"), 0);
    EXPECT_EQ(QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("KEYED")), nullptr);
}

TEST(DocumentPaneKeys, PageNoteCommandsAddANoteAndLeaveTheBookmarkAlone)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setDisplayMode(2);
    BookViewController *reader = f.pane->fBookViewController();
    const auto pageNotes = [] {
        return QlModelTool::globalInstance()->getTopicNotesInBooks(kT, {kP}).size();
    };
    ASSERT_FALSE(reader->isCurrentPageBookmarking());
    struct Case
    {
        const char *key;
        bool bookmarked;
    } cases[] = {
        {"EditMargin", false},      // no focused note: a new page note takes the comment
        {"EditNewBookmark", false}, // unticked on a page without a bookmark
        {"EditNewBookmark", true},  // ticked on a bookmarked page, which stays bookmarked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.bookmarked ? " bookmarked" : ""));
        if (reader->isCurrentPageBookmarking() != c.bookmarked)
            f.pane->bookmark0();
        ASSERT_EQ(reader->isCurrentPageBookmarking(), c.bookmarked);
        const qsizetype notes = pageNotes();
        bool checked = !c.bookmarked;
        ASSERT_TRUE(f.board->canProcessKeyDown(QString::fromLatin1(c.key), 0, &checked));
        if (QLatin1String(c.key) == QLatin1String("EditNewBookmark")) {
            EXPECT_EQ(checked, c.bookmarked);
        }
        f.board->keyDown(QString::fromLatin1(c.key), 0);
        EXPECT_EQ(pageNotes(), notes + 1);
        EXPECT_EQ(reader->isCurrentPageBookmarking(), c.bookmarked);
    }
    EXPECT_FALSE(f.pane->canProcessKeyDown(QStringLiteral("EditNewBookmark"), 0x100000, nullptr));

    // The bookmark toggle, on and off again, counts one new bookmark.
    f.pane->bookmark0();
    ASSERT_FALSE(reader->isCurrentPageBookmarking());
    f.shell.usage->names.clear();
    f.pane->bookmark0();
    f.pane->bookmark0();
    EXPECT_FALSE(reader->isCurrentPageBookmarking());
    EXPECT_EQ(f.shell.usage->names.count(QStringLiteral("NewBookmark")), 1);

    // Without a document view the bookmark button is off and the command is refused.
    f.pane->fNavigationBar()->markBtn()->setEnabled(false);
    EXPECT_FALSE(f.board->canProcessKeyDown(QStringLiteral("EditNewBookmark"), 0, nullptr));
}

namespace {

// A root that offers every command to its window's board, as the root window does.
class ForwardingRoot final : public QlRootController
{
public:
    using QlRootController::QlRootController;
    bool canProcessKeyDown(const QString &key, int flags, bool *checked) override
    {
        return board && board->canProcessKeyDown(key, flags, checked);
    }
    void keyDown(const QString &key, int flags) override
    {
        if (board)
            board->keyDown(key, flags);
    }
    QPointer<QlStudyBoard> board;
};

// A side-notes column whose open note editor deletes its note on "EditDeleteNote".
class DeletingColumn final : public SideNotesColumn
{
public:
    explicit DeletingColumn(QStringList *deleted)
        : m_deleted(deleted)
    {
        m_view = new QWidget;
        m_pane = new QWidget(m_view);
    }
    QWidget *view() const override { return m_view; }
    QWidget *notelinePane() const override { return m_pane; }
    void setSwitchOpen(bool) override {}
    bool noteEditorOpen() const override { return true; }
    bool canProcessKeyDown(const QString &key, int, bool *) override
    {
        return key == QLatin1String("EditDeleteNote");
    }
    void keyDown(const QString &key, int) override { *m_deleted << key; }

private:
    QStringList *m_deleted;
    QWidget *m_view;
    QWidget *m_pane;
};

// A root window whose library shows one of its panes (1 documents, 2 notebooks, 3 decks) and
// holds a title field, as the library's rename does.
class LibraryRoot final : public QlRootController
{
public:
    explicit LibraryRoot(QObject *owner)
        : QlRootController(owner)
    {
        title = new QLineEdit(shelf.view());
    }
    bool canProcessKeyDown(const QString &, int, bool *) override { return false; }
    void keyDown(const QString &, int) override {}
    QObject *shelfController() const override { return const_cast<ViewController *>(&shelf); }
    int homeIndex() const override { return index; }
    void goBook() override
    {
        ++turnedToDocuments;
        index = 1;
    }
    ViewController shelf;
    QLineEdit *title = nullptr;
    int index = 1;
    int turnedToDocuments = 0;
};

struct RecordingSelect final : NotebookSelectPane
{
    QlUIViewController *controller() override { return &view; }
    void configure(const NotebookSelectRequest &) override {}
    int loadTopics() override { return 1; }
    QlUIViewController view;
};

// A launched window whose root is a LibraryRoot, with the real board and document pane.
struct LibraryWindow
{
    LibraryWindow()
    {
        installStudyBoardMakers();
        QlPaneFactory::makers().root = [](UIKitBridgeAppDelegate *owner) -> QlRootController * {
            return new LibraryRoot(owner);
        };
        EXPECT_TRUE(shell.launch(true));
        QTest::qWait(50);
        scene = shell.app->uikitBridgeApp();
        if (!scene)
            return;
        root = dynamic_cast<LibraryRoot *>(shell.app->rootViewController(scene->window()));
        pane = dynamic_cast<QlUIDetailViewController *>(
            shell.app->readerViewController(scene->window()));
        board = dynamic_cast<QlUIZizidozevuController *>(
            shell.app->zizidozevuController(scene->window()));
    }
    ~LibraryWindow()
    {
        shell.end();
        forgetStudyBoardMakers();
    }
    ShellFixture shell;
    UIKitBridgeAppDelegate *scene = nullptr;
    LibraryRoot *root = nullptr;
    QlUIDetailViewController *pane = nullptr;
    QlUIZizidozevuController *board = nullptr;
};

} // namespace

// A title being typed in the library lets the keys go when a document opens, so the field's
// edit ends (and is kept) rather than taking the keys meant for the pages.
TEST(DocumentPaneOpening, OpeningADocumentEndsEditingInTheLibrary)
{
    LibraryWindow w;
    ASSERT_TRUE(w.root && w.pane && w.board);
    // The board sits behind the library in the window, as the root window puts it.
    QWidget *window = w.scene->window();
    ASSERT_NE(window, nullptr);
    w.board->view()->setParent(window);
    w.root->shelf.view()->setParent(window);
    w.root->shelf.view()->show();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QSignalSpy ended(w.root->title, &QLineEdit::editingFinished);
    w.root->title->setFocus();
    w.root->title->setText(QStringLiteral("Renamed"));
    ASSERT_EQ(QApplication::focusWidget(), w.root->title);

    w.pane->goToItem(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("T"), QString());
    EXPECT_NE(QApplication::focusWidget(), w.root->title);
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(w.root->title->text(), QStringLiteral("Renamed"));
}

// The notebook picker asked for from the library's notebooks or decks turns the library to its
// documents behind it; from the documents, or over an open notebook, the library stays.
TEST(DocumentPaneOpening, APickerFromTheLibrarysNotebooksTurnsItToDocuments)
{
    LibraryWindow w;
    ASSERT_TRUE(w.root && w.pane && w.board);
    RecordingSelect select;
    DocumentPaneMakers::installed().notebookSelect = [&select](QlUIDetailViewController *) {
        return &select;
    };
    struct Case
    {
        const char *what;
        int homeIndex;
        bool boardShown;
        int turned;
    };
    const Case cases[] = {
        {"documents", 1, false, 0},
        {"notebooks", 2, false, 1},
        {"decks", 3, false, 1},
        {"notebooks behind an open notebook", 2, true, 0},
    };
    for (const Case &c : cases) {
        w.root->index = c.homeIndex;
        w.root->turnedToDocuments = 0;
        w.board->setViewHidden(!c.boardShown);
        QlUIDetailViewController::PickerRequest r;
        r.importURL = QStringLiteral("books://x");
        w.pane->selectTopic(r);
        EXPECT_EQ(w.root->turnedToDocuments, c.turned) << c.what;
    }
    DocumentPaneMakers::installed().notebookSelect = nullptr;
}

TEST(DocumentPaneKeys, AnOutsideLinkDeletesNothingWithoutTheUsersYes)
{
    installStudyBoardMakers();
    QlPaneFactory::makers().root = [](UIKitBridgeAppDelegate *owner) -> QlRootController * {
        return new ForwardingRoot(owner);
    };
    QStringList deleted;
    DocumentPaneMakers::installed().sideNotes = [&deleted](QlUIDetailViewController *) {
        return new DeletingColumn(&deleted);
    };
    {
        ShellFixture shell;
        ASSERT_TRUE(shell.launch(true));
        QTest::qWait(50);
        UIKitBridgeAppDelegate *scene = shell.app->uikitBridgeApp();
        ASSERT_NE(scene, nullptr);
        auto *root = dynamic_cast<ForwardingRoot *>(shell.app->rootViewController(scene->window()));
        ASSERT_NE(root, nullptr);
        root->board = shell.app->zizidozevuController(scene->window());
        ASSERT_NE(root->board, nullptr);
        // A notebook is open: behind the library the board takes no command.
        auto *board = dynamic_cast<QlUIZizidozevuController *>(root->board.data());
        ASSERT_NE(board, nullptr);
        board->setViewHidden(false);
        const QUrl link(QStringLiteral("corvanelle3app://command/EditDeleteNote"));

        shell.prompts->answers = {1}; // Cancel
        scene->appCallFromUrl(link, true);
        EXPECT_EQ(shell.prompts->asked.size(), 1);
        EXPECT_TRUE(deleted.isEmpty());

        shell.prompts->answers = {0}; // Run
        scene->appCallFromUrl(link, true);
        EXPECT_EQ(deleted, QStringList{"EditDeleteNote"});

        // From inside the application the command runs without asking.
        scene->appCallFromUrl(link, false);
        EXPECT_EQ(shell.prompts->asked.size(), 2);
        EXPECT_EQ(deleted.size(), 2);
        shell.end();
    }
    DocumentPaneMakers::installed().sideNotes = nullptr;
    forgetStudyBoardMakers();
}

// The bars fade out and in over a quarter second, the pane's and the board's together; what
// asks whether they are shown knows at once. A fade turned back half-way leaves the bars shown.
TEST(DocumentPaneBars, BarsFadeAndTheirStateIsKnownAtOnce)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    f.board->setStudyMode(0);
    QWidget *toolBar = pane->fToolBar();
    QWidget *clip = f.board->studyNavigationBar;
    ASSERT_NE(clip, nullptr);
    ASSERT_FALSE(clip->isHidden());
    pane->showBar(true);
    QTRY_COMPARE_WITH_TIMEOUT(ViewAnimation::alpha(toolBar), 1.0, 2000);

    pane->showBar(false);
    EXPECT_EQ(pane->fNavigationBar()->property("alpha").toDouble(), 0.0);
    EXPECT_EQ(clip->property("alpha").toDouble(), 0.0);
    EXPECT_GT(ViewAnimation::alpha(toolBar), 0.5) << "the bars vanished at once";
    EXPECT_GT(ViewAnimation::alpha(clip), 0.5) << "the board's bars vanished at once";
    EXPECT_FALSE(toolBar->isHidden()) << "the slider went before its fade";
    // A toggle reads the new state, not the fading look: it shows the bars again.
    pane->toggleBar();
    EXPECT_EQ(pane->fNavigationBar()->property("alpha").toDouble(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(ViewAnimation::alpha(toolBar), 1.0, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(ViewAnimation::alpha(clip), 1.0, 2000);
    QTest::qWait(50);
    EXPECT_FALSE(toolBar->isHidden()) << "the fade turned back still hid the tool bar";

    pane->showBar(false);
    QTRY_VERIFY_WITH_TIMEOUT(toolBar->isHidden(), 2000);
    EXPECT_EQ(ViewAnimation::alpha(clip), 0.0);
    pane->showBar(true);
    EXPECT_FALSE(toolBar->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(ViewAnimation::alpha(clip), 1.0, 2000);
}

namespace {

// A side-notes column whose review and note editor the test sets.
class StatusColumn final : public SideNotesColumn
{
public:
    StatusColumn()
        : m_view(new QWidget)
        , m_pane(new QWidget(m_view))
    {}
    QWidget *view() const override { return m_view; }
    QWidget *notelinePane() const override { return m_pane; }
    void setSwitchOpen(bool) override {}
    int reviewMode() const override { return reviewing ? 1 : 0; }
    bool noteEditorOpen() const override { return editing; }
    bool reviewing = false;
    bool editing = false;

private:
    QWidget *m_view;
    QWidget *m_pane;
};

// A root that records the colours given to its four status strips.
class StripsRoot final : public QlRootController
{
public:
    using QlRootController::QlRootController;
    bool canProcessKeyDown(const QString &, int, bool *) override { return false; }
    void keyDown(const QString &, int) override {}
    void setStatusViewColors(const QColor &t, const QColor &b, const QColor &l,
                             const QColor &r) override
    {
        strips = {t, b, l, r};
    }
    QList<QColor> strips;
};

} // namespace

TEST(DocumentPaneBars, StatusStripsTakeTheColoursOfTheModeAndBars)
{
    installStudyBoardMakers();
    QlPaneFactory::makers().root = [](UIKitBridgeAppDelegate *owner) -> QlRootController * {
        return new StripsRoot(owner);
    };
    StatusColumn *column = nullptr;
    DocumentPaneMakers::installed().sideNotes = [&column](QlUIDetailViewController *) {
        column = new StatusColumn;
        return column;
    };
    {
        ShellFixture shell;
        ASSERT_TRUE(shell.launch(true));
        QTest::qWait(50);
        UIKitBridgeAppDelegate *scene = shell.app->uikitBridgeApp();
        ASSERT_NE(scene, nullptr);
        auto *root = dynamic_cast<StripsRoot *>(shell.app->rootViewController(scene->window()));
        auto *pane = dynamic_cast<QlUIDetailViewController *>(
            shell.app->readerViewController(scene->window()));
        auto *board = dynamic_cast<QlUIZizidozevuController *>(
            shell.app->zizidozevuController(scene->window()));
        ASSERT_TRUE(root && pane && board && column);
        // The board sits in the window, as the root window puts it.
        board->view()->setParent(scene->window());
        board->setViewHidden(false);
        using R = QlTheme::Role;
        const auto c = [&shell](R role) { return shell.app->color(role); };
        const QColor black(Qt::black);
        struct Case
        {
            const char *what;
            int study;
            bool barsShown, editing, reviewing;
            QList<QColor> strips; // top, bottom, left, right
        };
        const Case cases[] = {
            {"organising, bars hidden", 2, false, false, false,
             {c(R::MindMap), c(R::MindMap), c(R::MindMap), c(R::MindMap)}},
            {"reading, bars hidden", 0, false, false, false,
             {c(R::BookPage), c(R::BookPage), c(R::BookPage), c(R::BookPage)}},
            {"reading, bars hidden, a note open beside", 0, false, true, false,
             {c(R::DarkBookHeader), c(R::BookPage), black, black}},
            {"reading", 0, true, false, false, {c(R::DarkBookHeader), c(R::BookPage), black, black}},
            {"taking notes", 1, true, false, false, {c(R::BookHeader), c(R::BookHeader), black, black}},
            {"exercise", 3, true, false, false, {c(R::BookHeader), c(R::BookHeader), black, black}},
            {"exercise, reviewing", 3, true, false, true,
             {c(R::DarkBookHeader), c(R::Flashcard), black, black}},
        };
        // A document opened from the library shows its bars before any fade: they count as
        // shown, and the board coming on screen repaints the strips and the window for them.
        board->setViewHidden(true);
        board->setStudyMode(0);
        ASSERT_FALSE(pane->fNavigationBar()->property("alpha").isValid()) << "never faded yet";
        root->strips.clear();
        board->setViewHidden(false);
        EXPECT_EQ(root->strips, (QList<QColor>{c(R::DarkBookHeader), c(R::BookPage), black, black}));
        EXPECT_EQ(shell.app->mainWindowBackground().name().toStdString(),
                  c(R::DarkBookHeader).name().toStdString());
        for (const Case &k : cases) {
            board->setStudyMode(k.study);
            column->editing = k.editing;
            column->reviewing = k.reviewing;
            root->strips.clear();
            pane->showBar(k.barsShown);
            pane->refreshStatusView();
            EXPECT_EQ(root->strips, k.strips) << k.what;
            // The window's own colour, under its menu bar, is the top strip's below it.
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("RefreshStatusView"), root);
            EXPECT_EQ(shell.app->mainWindowBackground().name().toStdString(),
                      k.strips.value(0).name().toStdString())
                << k.what;
        }
        shell.end();
    }
    DocumentPaneMakers::installed().sideNotes = nullptr;
    forgetStudyBoardMakers();
}

// Ending drawing turns the tool bar's comment button off for half a second, so the press that
// ended it does not start a comment; with the palette open, ending only closes the palette.
TEST(DocumentPaneTools, EndingDrawingPausesTheCommentButton)
{
    PaneFixture f;
    QlUIDetailViewController *pane = f.pane;
    ASSERT_TRUE(f.openNotebook(kP, kT));
    f.board->setStudyMode(1);
    DocumentPaneMakers::installed().palette = [](QWidget *board, const QRectF &frame,
                                                 std::function<void()>) {
        auto *w = new QWidget(board);
        w->setGeometry(frame.toRect());
        return w;
    };
    auto *comment = new Button(pane->fToolBar());
    pane->fToolBar()->setCommentBtn(comment);
    Button *eraser = f.board->eraserBtn;
    ASSERT_NE(eraser, nullptr);
    pane->eraserDraw(eraser);
    pane->setCurrTool(7);
    pane->eraserDraw(eraser);
    ASSERT_TRUE(pane->paletteOpen());
    pane->doneDraw();
    EXPECT_FALSE(pane->paletteOpen());
    EXPECT_TRUE(comment->isEnabled()) << "closing the palette paused the comment button";
    EXPECT_GE(pane->highlightMode(), 4) << "closing the palette ended drawing";
    pane->doneDraw();
    EXPECT_LT(pane->highlightMode(), 4);
    EXPECT_FALSE(comment->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(comment->isEnabled(), 2000);
    DocumentPaneMakers::installed().palette = nullptr;
}

namespace {

// A video view that plays when asked, goes where it is sent and shows nothing; as every player
// it falls silent when another is to play.
class QuietVideoView final : public ReaderVideoView
{
public:
    explicit QuietVideoView(QWidget *parent)
        : ReaderVideoView(parent)
    {
        NotificationCenter::defaultCenter()->addObserver(
            this, QStringLiteral("StopPlayVideo"), nullptr,
            [this](const Notification &) { playing = false; });
    }
    ~QuietVideoView() override { NotificationCenter::defaultCenter()->removeObserver(this); }
    void setBookmd5(const QString &) override {}
    void setTopicid(const QString &) override {}
    void setUrl(const QString &) override {}
    void setBookNotes(const QList<QVariantMap> &) override {}
    QList<QVariantMap> bookNotes() const override { return {}; }
    void loadSliderPos() override {}
    void saveSliderPos() override {}
    double duration() const override { return 60; }
    void whenLoaded(std::function<void()> fn) override { fn(); }
    void seekToTime(double seconds) override { at = seconds; }
    double currentTime() const override { return at; }
    void loadPosFromNote(QlBookNote *) override {}
    void refreshPointer(bool) override {}
    QlBookNote *highlightFromSelection() override { return nullptr; }
    bool isSelectionEmpty() const override { return true; }
    QlBookNote *focusNote() const override { return nullptr; }
    void setFocusNote(QlBookNote *) override {}
    QlBookNote *visibleFocusNote() const override { return nullptr; }
    void clearFocus() override {}
    bool doCommand(const QString &) override { return false; }
    void updateNoteline(const QVariantMap &) override {}
    void stopPlayVideo() override { playing = false; }
    QlDropTarget *dropTarget() override { return nullptr; }
    bool isPlaying() const override { return playing; }
    void playVideo() override { playing = true; }
    void pauseVideo() override { playing = false; }
    bool playing = false;
    double at = 0;
};

// A video document of the notebook "TV" opened in the pane, in a view of its own kind.
QPointer<QuietVideoView> openQuietVideo(PaneFixture &f)
{
    auto made = std::make_shared<QPointer<QuietVideoView>>();
    ReaderVideoMakers::installed().makeView = [made](BookViewController *, bool, QWidget *parent) {
        *made = new QuietVideoView(parent);
        return made->data();
    };
    const QString md5 = QString(32, QLatin1Char('e'));
    const QString dir = QlModelTool::allPathNameForPathFile(QString());
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/talk.mp4"));
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write("not really a video");
    file.close();
    store::Context *main = f.shell.app->managedObjectContext();
    auto *book = dynamic_cast<QlBook *>(main->insertNewObject(QlBook::entityName()));
    if (!book)
        return nullptr;
    book->setMd5(md5);
    book->setFile(QStringLiteral("talk.mp4"));
    book->setCurrenttopicid(QStringLiteral("TV"));
    if (!main->save().ok())
        return nullptr;
    f.addTopic(QStringLiteral("TV"), md5);
    f.board->setStudyMode(1);
    if (!f.pane->goToItem(md5, QStringLiteral("TV"), QString()))
        return nullptr;
    return *made;
}

} // namespace

// A video in the document pane is a video to the board: its bar offers play and pause and no
// note-taking, which it leaves for reading, and its contents button is off; the page bar shows
// neither the page slider nor the arrows to go back and forth. A PDF brings them back.
TEST(DocumentPaneKinds, AVideoOffersPlayingAndNoNoteTaking)
{
    PaneFixture f;
    QlUIToolBar *bar = f.pane->fToolBar();
    ASSERT_TRUE(bar && bar->fSlider() && bar->gobackBtn() && bar->goforwardBtn());
    const auto pageControlsHidden = [bar] {
        return bar->fSlider()->isHidden() && bar->gobackBtn()->isHidden()
               && bar->goforwardBtn()->isHidden();
    };
    ASSERT_TRUE(f.openNotebook(kP, kT));
    EXPECT_FALSE(bar->fSlider()->isHidden()) << "a PDF's slider";
    QPointer<QuietVideoView> made = openQuietVideo(f);
    ASSERT_TRUE(made);
    EXPECT_TRUE(pageControlsHidden()) << "left by the PDF before";
    f.pane->fBookViewController()->showSliderLabel(); // as the pointer over the bar asks
    EXPECT_TRUE(pageControlsHidden());
    QlUIZizidozevuController *board = f.board.get();
    EXPECT_EQ(f.pane->documentKind(), BoardDocumentPane::DocumentKind::Video);
    board->refreshClipAndAnnotate();
    QTRY_COMPARE_WITH_TIMEOUT(board->studyMode(), 0, 2000);
    EXPECT_TRUE(board->notetakeBtn->isHidden());
    EXPECT_FALSE(board->videoPlayBtn->isHidden());
    EXPECT_FALSE(board->contentsBtn->isEnabled());
    board->toggleVideoPlay();
    EXPECT_TRUE(made->playing);
    EXPECT_TRUE(f.pane->videoPlaying());

    ASSERT_TRUE(f.openNotebook(kP, kT));
    EXPECT_EQ(f.pane->documentKind(), BoardDocumentPane::DocumentKind::Pdf);
    EXPECT_FALSE(bar->fSlider()->isHidden()) << "the PDF's slider again";
    board->refreshClipAndAnnotate();
    EXPECT_FALSE(board->notetakeBtn->isHidden());
    EXPECT_TRUE(board->videoPlayBtn->isHidden());
    ReaderVideoMakers::installed().makeView = {};
}

// Over a video the keys are a player's: Space plays and pauses it, Left and Right go five
// seconds back and on and stop at either end, Home and End go to the start and the end, also
// while it plays. Shift+Space is not the video's, nor Space while a
// button has the keys, which presses it.
TEST(DocumentPaneKinds, SpaceAndTheArrowsPlayAndWindAVideo)
{
    PaneFixture f;
    QPointer<QuietVideoView> made = openQuietVideo(f);
    ASSERT_TRUE(made);
    const auto guard = qScopeGuard([] { ReaderVideoMakers::installed().makeView = {}; });
    const QString space = QStringLiteral(" ");
    const QString left = QStringLiteral("UIKeyInputLeftArrow");
    const QString right = QStringLiteral("UIKeyInputRightArrow");
    const QString home = QStringLiteral("UIKeyInputHome");
    const QString end = QStringLiteral("UIKeyInputEnd");
    const int shift = 0x20000;
    struct Case
    {
        const char *name;
        QString key;
        int flags;
        double from;
        bool taken;
        bool playing; // afterwards
        double at;    // afterwards, in seconds
    } cases[] = {
        {"space plays", space, 0, 10, true, true, 10},
        {"space again pauses", space, 0, 10, true, false, 10},
        {"right goes on", right, 0, 10, true, false, 15},
        {"left goes back", left, 0, 10, true, false, 5},
        {"left stops at the start", left, 0, 3, true, false, 0},
        {"right stops at the end", right, 0, 58, true, false, 60},
        {"shift and space", space, shift, 10, false, false, 10},
        {"end goes to the end", end, 0, 10, true, false, 60},
        {"home goes to the start", home, 0, 42, true, false, 0},
        {"space plays from the start", space, 0, 0, true, true, 0},
        {"end while playing", end, 0, 20, true, true, 60},
        {"home while playing", home, 0, 60, true, true, 0},
        {"shift and home", home, shift, 30, false, true, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        made->at = c.from;
        const bool taken = f.pane->canProcessKeyDown(c.key, c.flags, nullptr);
        EXPECT_EQ(taken, c.taken);
        if (taken)
            f.pane->keyDown(c.key, c.flags);
        EXPECT_EQ(made->playing, c.playing);
        EXPECT_DOUBLE_EQ(made->at, c.at);
    }

    f.window->show();
    QPushButton button(f.window);
    button.show();
    QApplication::setActiveWindow(f.window);
    button.setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), &button, 2000);
    EXPECT_FALSE(f.pane->canProcessKeyDown(space, 0, nullptr)) << "the focused button keeps Space";
}
