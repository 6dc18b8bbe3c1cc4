// SPDX-License-Identifier: AGPL-3.0-or-later
// Photo browser chrome: which toolbar buttons show, the page counter and arrows, when the
// controls hide, Done and the grid, the action button of a failed picture, selection buttons,
// the dismissing swipe and paging after a resize.
#include <widgets/NotePhoto.h>
#include <widgets/NotePhotoBrowser.h>
#include <widgets/NotePhotoGridViewController.h>
#include <widgets/NotePhotoZoomingScrollView.h>
#include <widgets/QlWidgetHost.h>

#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// As large as the 400x300 view in which most of these tests show the browser.
QImage picture()
{
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::darkMagenta);
    return img;
}

// Serves the photos to the browser and records what it reports back: finished presentations,
// action presses and selection changes. The photos are children of owner and are deleted with it,
// so an Items must outlive the browser that shows them.
struct Items : NotePhotoBrowserDelegate
{
    QObject owner;
    QList<NotePhoto *> items;
    bool thumbs = true;
    int finished = 0;
    QList<quint64> actions;
    QList<QPair<quint64, bool>> selections;
    explicit Items(int count)
    {
        for (int i = 0; i < count; ++i)
            items << NotePhoto::photoWithImage(picture(), &owner);
    }
    quint64 numberOfPhotosInPhotoBrowser(NotePhotoBrowser *) override
    {
        return quint64(items.size());
    }
    NotePhoto *photoBrowserPhotoAtIndex(NotePhotoBrowser *, quint64 i) override
    {
        // value() gives null for an index past the end, where operator[] would assert.
        return items.value(qsizetype(i));
    }
    bool providesThumbPhotos() const override { return thumbs; }
    NotePhoto *photoBrowserThumbPhotoAtIndex(NotePhotoBrowser *, quint64 i) override
    {
        return items.value(qsizetype(i));
    }
    void photoBrowserDidFinishModalPresentation(NotePhotoBrowser *) override { ++finished; }
    void photoBrowserActionButtonPressedForPhotoAtIndex(NotePhotoBrowser *, quint64 i) override
    {
        actions << i;
    }
    void photoBrowserPhotoAtIndexSelectedChanged(NotePhotoBrowser *, quint64 i, bool on) override
    {
        selections << qMakePair(i, on);
    }
};

// The toolbar cases fill this by position, so {false, true, true} means no grid, arrows, action
// button. Changing the order of the first three fields would silently change those cases.
struct Options
{
    bool grid = true;
    bool arrows = true;
    bool action = false;
    bool startOnGrid = false;
    bool selection = false;
};

// A browser with the callers' options, shown at 400x300.
struct Browser
{
    // Declared before the browser, which takes its address. Members are destroyed in reverse
    // order, so the delegate also outlives the browser.
    Items items;
    NotePhotoBrowser browser{&items};
    Browser(int count, Options o = {}, bool thumbs = true)
        : items(count)
    {
        items.thumbs = thumbs;
        // The options are set before the view is shown, because the toolbar is checked as it
        // stands after the first appearance.
        browser.enableGrid = o.grid;
        browser.displayNavArrows = o.arrows;
        browser.displayActionButton = o.action;
        browser.startOnGrid = o.startOnGrid;
        browser.displaySelectionButtons = o.selection;
        // Off here so that drags in the tests only page; the swipe test builds its own browser
        // with it on.
        browser.enableSwipeToDismiss = false;
        browser.view()->resize(400, 300);
        browser.view()->show();
        QCoreApplication::processEvents();
    }
    // Accepts null, so a button that was never made counts as not shown. isVisibleTo asks about
    // the state inside the browser's view and does not depend on the view itself being on screen.
    bool shows(QWidget *w) { return w && w->isVisibleTo(browser.view()); }
};

struct ToolbarCase
{
    const char *name;
    int count;
    Options options;
    bool thumbs;
    bool toolbar, grid, arrows, actionInToolbar;
    int rightBarItems; // Done
};
class Toolbar : public testing::TestWithParam<ToolbarCase>
{
};

// The previous and next buttons share one expected value, since they appear together or not at
// all.
TEST_P(Toolbar, HoldsOnlyTheButtonsThatApply)
{
    const ToolbarCase &c = GetParam();
    Browser b(c.count, c.options, c.thumbs);
    EXPECT_EQ(b.shows(b.browser.toolbar()), c.toolbar);
    EXPECT_EQ(b.shows(b.browser.gridButton()), c.grid);
    EXPECT_EQ(b.shows(b.browser.previousButton()), c.arrows);
    EXPECT_EQ(b.shows(b.browser.nextButton()), c.arrows);
    EXPECT_EQ(b.shows(b.browser.actionButton()), c.actionInToolbar);
    EXPECT_EQ(b.browser.navigationItem().rightBarItems.size(), c.rightBarItems);
    ASSERT_NE(b.browser.doneAction(), nullptr); // no controller below it
}

// One item drops the arrows but keeps the grid button, and without thumbs that button goes too,
// which leaves no toolbar. The action button alone is enough to bring the toolbar back. It sits in
// the toolbar even in "actionBesideDone", so the bar holds a single item on the right in each
// case.
INSTANTIATE_TEST_SUITE_P(
    PhotoBrowserControls, Toolbar,
    testing::Values(ToolbarCase{"callersTwelve", 12, {}, true, true, true, true, false, 1},
                    ToolbarCase{"oneItemKeepsGrid", 1, {}, true, true, true, false, false, 1},
                    ToolbarCase{"noThumbsNoArrowsNothing", 1, {}, false, false, false, false,
                                false, 1},
                    ToolbarCase{"actionJoinsArrows", 3, {false, true, true}, false, true, false,
                                true, true, 1},
                    ToolbarCase{"actionBesideDone", 1, {false, false, true}, false, true,
                                false, false, true, 1}),
    [](const auto &info) { return std::string(info.param.name); });

struct PagerTitleCase
{
    const char *name;
    int count;
    // Counted from 0, while the title counts from 1: index 2 of 12 reads "3 of 12".
    quint64 index;
    const char *title;
    bool previous, next;
};
class Title : public testing::TestWithParam<PagerTitleCase>
{
};

TEST_P(Title, CountsPagesAndArrowsStopAtTheEnds)
{
    const PagerTitleCase &c = GetParam();
    Browser b(c.count);
    b.browser.setCurrentPhotoIndex(c.index);
    EXPECT_EQ(b.browser.title(), QString::fromUtf8(c.title));
    EXPECT_EQ(b.browser.previousButton()->isEnabled(), c.previous);
    EXPECT_EQ(b.browser.nextButton()->isEnabled(), c.next);
}

// At index 0 the previous arrow is disabled and at index 11 of 12 the next one. A single photo has
// an empty title and both arrows disabled.
INSTANTIATE_TEST_SUITE_P(PhotoBrowserControls, Title,
                         testing::Values(PagerTitleCase{"third", 12, 2, "3 of 12", true, true},
                                         PagerTitleCase{"first", 12, 0, "1 of 12", false, true},
                                         PagerTitleCase{"last", 12, 11, "12 of 12", true, false},
                                         PagerTitleCase{"single", 1, 0, "", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PhotoBrowserControls, HideAfterTheDelayWithoutInteraction)
{
    Browser b(3);
    // A zero delay lets the hiding run as soon as the wait below turns the event loop. It has to
    // be set before the controls are shown again, or the longer default could apply.
    b.browser.delayToHideElements = 0;
    b.browser.setControlsHidden(false, false, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.browser.areControlsHidden(); }));
    // The fade ends with the toolbar out of sight, 20 points below its place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b.shows(b.browser.toolbar()); }));
    EXPECT_EQ(b.browser.toolbar()->y(), b.browser.frameForToolbar().y() + 20);
    // Checked without turning the event loop, so the controls must be back by the time the call
    // returns and not after a fade. That also leaves no chance for the zero delay to hide them
    // again first.
    b.browser.toggleControls();
    EXPECT_FALSE(b.browser.areControlsHidden());
    EXPECT_TRUE(b.shows(b.browser.toolbar()));
}

// Delivers the event straight to the widget, and its effect is complete on return. A release
// carries no held buttons, as Qt reports the state after the event; press and move carry the left
// one.
void mouse(QWidget *w, QEvent::Type type, QPointF at)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

TEST(PhotoBrowserControls, DraggingTheStripHidesThem)
{
    Browser b(3);
    ASSERT_FALSE(b.browser.areControlsHidden());
    ZoomingScrollView *strip = b.browser.pagingScrollView();
    mouse(strip, QEvent::MouseButtonPress, {300, 150});
    mouse(strip, QEvent::MouseMove, {260, 150});
    mouse(strip, QEvent::MouseMove, {200, 150});
    // Checked before the release, so it is the drag itself that hides the controls and not the
    // settling on a page.
    EXPECT_TRUE(b.browser.areControlsHidden());
    mouse(strip, QEvent::MouseButtonRelease, {200, 150});
}

// Each case has one reason to keep the controls: no photos, the setting, or the grid being shown.
struct StayCase
{
    const char *name;
    int count;
    bool always;
    bool grid;
};
class ControlsStay : public testing::TestWithParam<StayCase>
{
};

TEST_P(ControlsStay, NoHidingIsScheduledAndHidingIsRefused)
{
    const StayCase &c = GetParam();
    Browser b(c.count);
    b.browser.alwaysShowControls = c.always;
    if (c.grid)
        b.browser.showGrid(false);
    b.browser.hideControlsAfterDelay();
    // Also catches a hiding left over from the first appearance: after the call nothing may be
    // pending, whether newly scheduled or old.
    EXPECT_FALSE(b.browser.isControlHidingPending());
    // Asks directly, past the timer, so the refusal has to sit in this method as well and not just
    // in the scheduling.
    b.browser.setControlsHidden(true, false, false);
    EXPECT_FALSE(b.browser.areControlsHidden());
}

INSTANTIATE_TEST_SUITE_P(PhotoBrowserControls, ControlsStay,
                         testing::Values(StayCase{"noItems", 0, false, false},
                                         StayCase{"alwaysShown", 3, true, false},
                                         StayCase{"gridShown", 3, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PhotoBrowserControls, LeavingTheGridRestartsTheDelay)
{
    Browser b(3);
    b.browser.showGrid(false);
    ASSERT_NE(b.browser.gridController(), nullptr);
    EXPECT_EQ(b.browser.title(), QStringLiteral("3 photos"));
    b.browser.hideGrid();
    // Read at once, with no event loop turn since hideGrid(), so the delay cannot have run out
    // yet.
    EXPECT_TRUE(b.browser.isControlHidingPending());
}

struct DoneCase
{
    const char *name;
    bool startOnGrid;
    // The view on screen when Done is pressed, which may differ from the one the browser opened
    // with.
    bool gridShown;
    bool gridAfter;
    int finished;
};
class Done : public testing::TestWithParam<DoneCase>
{
};

TEST_P(Done, ReturnsToTheStartingViewBeforeFinishing)
{
    const DoneCase &c = GetParam();
    Options o;
    o.startOnGrid = c.startOnGrid;
    Browser b(5, o);
    // Puts the browser in the wanted view whatever it opened with, so that all four pairs of
    // starting view and current view can be reached.
    if (c.gridShown)
        b.browser.showGrid(false);
    else
        b.browser.hideGrid();
    QCoreApplication::processEvents();
    b.browser.doneButtonPressed();
    // The grid counts as shown while its controller exists.
    EXPECT_EQ(b.browser.gridController() != nullptr, c.gridAfter);
    EXPECT_EQ(b.items.finished, c.finished);
}

// Done finishes when the current view is the one the browser started with. Otherwise it goes back
// there first: started on the grid and now on the strip, it shows the grid again and the count
// stays at 0.
INSTANTIATE_TEST_SUITE_P(PhotoBrowserControls, Done,
                         testing::Values(DoneCase{"startGridOnStrip", true, false, true, 0},
                                         DoneCase{"startGridOnGrid", true, true, true, 1},
                                         DoneCase{"startStripOnGrid", false, true, false, 0},
                                         DoneCase{"startStripOnStrip", false, false, false, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PhotoBrowserControls, ActionButtonOfAFailedPictureIsDisabledAndEmpty)
{
    Items failing(0);
    // The first photo has no source, so its load ends without a picture; the second holds one. The
    // list is filled by hand because the Items constructor gives each photo a picture.
    failing.items << new NotePhoto(&failing.owner) << NotePhoto::photoWithImage(picture(),
                                                                                &failing.owner);
    NotePhotoBrowser browser(&failing);
    browser.displayActionButton = true;
    browser.view()->resize(400, 300);
    browser.view()->show();
    QCoreApplication::processEvents();
    failing.items[0]->loadUnderlyingImageAndNotify();
    QCoreApplication::processEvents();
    ASSERT_NE(browser.actionButton(), nullptr);
    EXPECT_FALSE(browser.actionButton()->isEnabled());
    EXPECT_TRUE(browser.actionButton()->icon().isNull());
    // Calls the handler directly, which a disabled button would not do, so the handler must check
    // for the picture too.
    browser.actionButtonPressed();
    EXPECT_TRUE(failing.actions.isEmpty());

    browser.setCurrentPhotoIndex(1);
    EXPECT_TRUE(browser.actionButton()->isEnabled());
    browser.actionButtonPressed();
    // The list holds just index 1, which shows that the earlier press on the failed photo was not
    // reported late either.
    EXPECT_EQ(failing.actions, (QList<quint64>{1}));
    EXPECT_FALSE(browser.isControlHidingPending()); // shown permanently
}

TEST(PhotoBrowserControls, SelectionButtonReportsItsPage)
{
    Options o;
    o.selection = true;
    Browser b(4, o);
    b.browser.setCurrentPhotoIndex(2);
    NotePhotoZoomingScrollView *page = nullptr;
    // Looks the page up by its index, since the position in the list of visible pages says nothing
    // about which photo it shows.
    for (auto *p : b.browser.visiblePages())
        if (p->index() == 2)
            page = p;
    ASSERT_NE(page, nullptr);
    // Gives null when the widget is no button, and the check below then stops the test before it
    // is used.
    auto *button = qobject_cast<QAbstractButton *>(page->selectedButton());
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isChecked());
    // Top right of the page, 20 points in.
    const QRect frame = b.browser.frameForSelectedButton(button, 2);
    // QRect::right() is one less than the true edge, hence the +1 on both sides. The comparison is
    // then between real edges, 20 apart.
    EXPECT_EQ(frame.right() + 1, b.browser.frameForPageAtIndex(2).right() + 1 - 20);
    EXPECT_EQ(frame.top(), 20);
    button->click();
    EXPECT_TRUE(button->isChecked());
    ASSERT_EQ(b.items.selections.size(), 1);
    EXPECT_EQ(b.items.selections[0], qMakePair(quint64(2), true));
}

TEST(PhotoBrowserControls, PushedBrowserTintsTheBarAndGivesItBackWhenPopped)
{
    auto *below = new ViewController;
    below->setTitle(QStringLiteral("Cards"));
    NavigationController nav(below); // owns its root
    nav.view()->resize(400, 300);
    nav.view()->show();
    NavigationBar *bar = nav.navigationBar();
    // These two colours are the state to be given back. They are set before the push so that the
    // browser finds them when it takes over the bar.
    bar->setBarTintColor(Qt::darkGreen);
    bar->setTintColor(Qt::yellow);
    QCoreApplication::processEvents();

    Items items(3);
    auto *browser = new NotePhotoBrowser(&items);
    nav.pushViewController(browser, false);
    QCoreApplication::processEvents();
    // While the browser is on top the bar has the book header colour, so the green found after the
    // pop has really been put back and was not simply left alone.
    EXPECT_EQ(bar->barTintColor(), QlWidgetHost::shared()->defaultBookHeaderColor());
    EXPECT_EQ(browser->doneAction(), nullptr); // a back button leads out instead
    // The back button names the controller below; its own setting comes back afterwards.
    EXPECT_EQ(below->navigationItem().backButtonTitle, QStringLiteral("Cards"));
    EXPECT_EQ(nav.popViewController(false), browser);
    QCoreApplication::processEvents();
    EXPECT_TRUE(below->navigationItem().backButtonTitle.isEmpty());
    EXPECT_EQ(bar->barTintColor(), QColor(Qt::darkGreen));
    EXPECT_EQ(bar->tintColor(), QColor(Qt::yellow));
}

struct SwipeCase
{
    const char *name;
    QPointF translation;
    bool dismisses;
};
class DismissSwipe : public testing::TestWithParam<SwipeCase>
{
};

// The decision depends on the translation alone and is a static method, so no browser or mouse
// events are needed.
TEST_P(DismissSwipe, NeedsDistanceAndAMostlyVerticalPath)
{
    EXPECT_EQ(NotePhotoBrowser::isDismissSwipe(GetParam().translation), GetParam().dismisses);
}

// A distance of 80 up or down is enough and 79 is not. The sideways part may be at most half the
// vertical one: 40 against 80 passes, 41 against 80 fails although the distance is met.
INSTANTIATE_TEST_SUITE_P(
    PhotoBrowserControls, DismissSwipe,
    testing::Values(SwipeCase{"down80", {0, 80}, true}, SwipeCase{"up80", {0, -80}, true},
                    SwipeCase{"down79", {0, 79}, false},
                    SwipeCase{"diagonalSteep", {40, 80}, true},
                    SwipeCase{"diagonalFlat", {41, 80}, false},
                    SwipeCase{"sideways", {200, 10}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// From (200, 50) to (210, 170) the path is 10 across and 120 down, well past the 80 needed and
// nearly straight. The presentation must end exactly once, and the strip must not have paged.
TEST(PhotoBrowserControls, VerticalSwipeOnTheStripEndsThePresentation)
{
    Items items(3);
    NotePhotoBrowser browser(&items);
    browser.enableSwipeToDismiss = true;
    browser.view()->resize(400, 300);
    browser.view()->show();
    QCoreApplication::processEvents();
    ZoomingScrollView *strip = browser.pagingScrollView();
    mouse(strip, QEvent::MouseButtonPress, {200, 50});
    mouse(strip, QEvent::MouseMove, {205, 100});
    mouse(strip, QEvent::MouseMove, {210, 170});
    mouse(strip, QEvent::MouseButtonRelease, {210, 170});
    EXPECT_EQ(items.finished, 1);
    EXPECT_EQ(browser.currentIndex(), 0u);
}

TEST(PhotoBrowserControls, ResizeKeepsTheCurrentPage)
{
    Browser b(6);
    b.browser.setCurrentPhotoIndex(4);
    b.browser.view()->resize(640, 480);
    QCoreApplication::processEvents();
    ZoomingScrollView *strip = b.browser.pagingScrollView();
    EXPECT_EQ(b.browser.currentIndex(), 4u);
    EXPECT_EQ(strip->width(), 660); // 20-point gap
    // Page 4 has to be placed anew for the new width, at 2640. The offset for the old width, 4 *
    // 420 = 1680, would now lie between pages 2 and 3.
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 4 * 660.0);
    bool pageShown = false;
    for (auto *p : b.browser.visiblePages())
        pageShown = pageShown || (p->index() == 4 && p->width() == 640);
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(b.browser.toolbar()->geometry(), QRect(0, 480 - 44, 640, 44));
}

TEST(PhotoBrowserControls, ReappearingReturnsToThePageShownBefore)
{
    Browser b(6);
    b.browser.setCurrentPhotoIndex(4);
    b.browser.view()->hide();
    // A layout while hidden lands the strip elsewhere.
    ZoomingScrollView *strip = b.browser.pagingScrollView();
    // One strip width is the place of page 1, so a browser that read its index back from the strip
    // would come up on the wrong page.
    strip->setContentOffset(QPointF(strip->width(), 0));
    b.browser.view()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(b.browser.currentIndex(), 4u);
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 4.0 * strip->width());
}

TEST(PhotoBrowserControls, FirstAppearanceKeepsTheIndexSetBefore)
{
    Items items(6);
    NotePhotoBrowser browser(&items);
    // Set before the view is first asked for, so the index has to survive the first layout, when
    // the strip gets its size. The helper struct shows its view at once and could not test this.
    browser.setCurrentPhotoIndex(3);
    browser.view()->resize(400, 300);
    browser.view()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(browser.currentIndex(), 3u);
}

TEST(PhotoBrowserControls, CompleteMessageHidesItself)
{
    Browser b(2);
    b.browser.showProgressHUDWithMessage(QStringLiteral("Saving"));
    ASSERT_NE(b.browser.progressHUD(), nullptr);
    EXPECT_TRUE(b.browser.progressHUD()->isVisible());
    // Even a short message gets a box at least 120 wide.
    EXPECT_GE(b.browser.progressHUD()->width(), 120);
    b.browser.showProgressHUDCompleteMessage(QStringLiteral("Saved"));
    EXPECT_EQ(b.browser.progressHUD()->text(), QStringLiteral("Saved"));
    // Nothing in the test asks for the hiding. The long limit leaves room for a slow machine and
    // does not slow a passing run, as the wait ends once the message is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b.browser.progressHUD()->isVisible(); }, 20000));
}

TEST(PhotoBrowserControls, ProgressShowsABusyIndicatorForAtLeastASecond)
{
    Browser b(2);
    b.browser.showProgressHUDWithMessage(QStringLiteral("Saving"));
    // This pointer is used to the end of the test, across hides and new messages, so it relies on
    // the browser keeping the same label.
    QLabel *hud = b.browser.progressHUD();
    ASSERT_NE(hud, nullptr);
    EXPECT_NE(hud->findChild<QProgressBar *>(), nullptr);
    QElapsedTimer clock;
    clock.start();
    b.browser.hideProgressHUD(true);
    EXPECT_TRUE(hud->isVisible()); // a quick hide waits for the second to pass
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hud->isVisible(); }, 20000));
    // The clock starts a little after the message appeared, so slightly less than a full second
    // may be measured; 900 allows for that.
    EXPECT_GE(clock.elapsed(), 900);

    // Shown again before a pending hide runs: the new showing is not cut short.
    b.browser.showProgressHUDWithMessage(QStringLiteral("Again"));
    b.browser.hideProgressHUD(true);
    b.browser.showProgressHUDWithMessage(QStringLiteral("Still"));
    // Longer than the one second a message stays at least, so the earlier pending hide would have
    // run by now if the new message had not cancelled it.
    QTest::qWait(1200);
    EXPECT_TRUE(hud->isVisible());
}

} // namespace
