// SPDX-License-Identifier: AGPL-3.0-or-later
// Photo browser: counting and clamping the current page, tiling by the 20-point gap, which
// pictures stay loaded around the current page, memory warnings, and a page's zoom scales,
// double taps, failure picture and progress ring.
#include <widgets/NotePhoto.h>
#include <widgets/NotePhotoBrowser.h>
#include <widgets/NotePhotoGridViewController.h>
#include <widgets/NotePhotoZoomingScrollView.h>
#include <widgets/QlWidgetHost.h>

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>

#include <QTest>
#include <TestWait.h>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QImage picture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    return img;
}

// A data source of `count` in-memory pictures that counts how often each item is asked for.
struct Source : NotePhotoBrowserDelegate
{
    // Parent of the pictures, so they are deleted together with the source.
    QObject owner;
    QList<NotePhoto *> items;
    // Requests per item. A second request for the same index shows that the browser had emptied
    // its slot.
    QList<int> asked;
    bool thumbs = false;
    explicit Source(int count)
    {
        // Pictures held in memory: they need no file or network, but still go through the
        // browser's loading and unloading.
        for (int i = 0; i < count; ++i)
            items << NotePhoto::photoWithImage(picture(400, 300), &owner);
        asked = QList<int>(count, 0);
    }
    quint64 numberOfPhotosInPhotoBrowser(NotePhotoBrowser *) override
    {
        return quint64(items.size());
    }
    NotePhoto *photoBrowserPhotoAtIndex(NotePhotoBrowser *, quint64 i) override
    {
        // The counter is indexed directly, so i has to be below the count; the value() call after
        // it would give a null pointer for an index outside.
        ++asked[qsizetype(i)];
        return items.value(qsizetype(i));
    }
    bool providesThumbPhotos() const override { return thumbs; }
    NotePhoto *photoBrowserThumbPhotoAtIndex(NotePhotoBrowser *, quint64 i) override
    {
        return items.value(qsizetype(i)); // the same item, as the callers do
    }
};

// A shown 400x300 browser: pages 400 wide, the strip 420 (a 20-point gap).
struct Shown
{
    // Must stay above the browser, which receives its address. Members are destroyed in reverse
    // order, so the browser goes first and never holds a dead source.
    Source source;
    NotePhotoBrowser browser{&source};
    explicit Shown(int count)
        : source(count)
    {
        // Size and visibility come before reloadData, so that the pages are laid out for the real
        // width. The tiling numbers further down depend on the 400.
        browser.view()->resize(400, 300);
        browser.view()->show();
        browser.reloadData();
    }
    QList<quint64> visibleIndexes() const
    {
        QList<quint64> out;
        for (auto *p : browser.visiblePages())
            out << p->index();
        // Sorted so that the comparisons do not depend on the order in which the browser keeps its
        // visible pages.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Gives the event loop a turn, so that load notices and timers that are already due arrive
    // before the checks.
    void settle()
    {
        QTest::qWait(1);
        QCoreApplication::processEvents();
    }
};

struct IndexCase
{
    const char *name;
    int count;
    quint64 requested;
    // At most the last index: 7 of 5 items becomes 4. With no items there is no last index and the
    // result is 0, not a wrapped unsigned number.
    quint64 expected;
};
class CurrentIndex : public testing::TestWithParam<IndexCase>
{
};

TEST_P(CurrentIndex, IsClampedToTheItems)
{
    Shown s(GetParam().count);
    s.browser.setCurrentPhotoIndex(GetParam().requested);
    EXPECT_EQ(s.browser.currentIndex(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(PhotoBrowser, CurrentIndex,
                         testing::Values(IndexCase{"pastTheEnd", 5, 7, 4},
                                         IndexCase{"inside", 5, 2, 2}, IndexCase{"empty", 0, 3, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PhotoBrowser, EmptyListHasNoContentAndControlsStay)
{
    Shown s(0);
    EXPECT_EQ(s.browser.numberOfPhotos(), 0u);
    EXPECT_TRUE(s.browser.pagingScrollView()->contentSize().isEmpty());
    // Asks for hidden controls, but with no pictures the request is ignored.
    s.browser.setControlsHidden(true, false, false);
    EXPECT_FALSE(s.browser.areControlsHidden());
}

TEST(PhotoBrowser, ShownAloneItsBarOffersDone)
{
    // The root of its navigation: the bar shows the browser's Done button once it is on screen.
    Source source(3);
    auto *browser = new NotePhotoBrowser(&source);
    NavigationController nav(browser);
    nav.view()->resize(600, 400);
    nav.view()->show();
    // The bar gets its buttons once the view is on screen, so the event loop has to run before
    // they are looked up.
    QTest::qWait(50);
    QStringList titles;
    for (QToolButton *b : nav.navigationBar()->findChildren<QToolButton *>())
        if (b->isVisible())
            titles << b->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Done"))) << titles.join(QLatin1Char(',')).toStdString();
}

// In a window of its own the viewer has the keyboard: the arrow and page keys page through the
// pictures, and stop at either end.
TEST(PhotoBrowser, ArrowAndPageKeysPageThroughThePictures)
{
    Shown s(3);
    s.browser.view()->activateWindow();
    // Key focus depends on the window being active, and activation arrives through the event loop.
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.browser.view()));
    // The presses build on one another from page 0: 1, 2, then 2 again because Down finds no
    // fourth page, then 1, 0, and 0 again at the start. Changing one entry shifts what the
    // following ones expect.
    const struct
    {
        Qt::Key key;
        quint64 index;
    } presses[] = {{Qt::Key_Right, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_Down, 2},
                   {Qt::Key_Left, 1},  {Qt::Key_PageUp, 0},   {Qt::Key_Up, 0}};
    for (const auto &press : presses) {
        QTest::keyClick(s.browser.view(), press.key);
        // The strip slides to the page: wait for it to settle there.
        testwait::waitUntil([&] { return s.browser.currentIndex() == press.index; }, 2000);
        // At either end the index already matches and the wait above returns at once. This pause
        // gives a wrong move beyond the end time to show itself.
        QTest::qWait(400);
        EXPECT_EQ(s.browser.currentIndex(), press.index)
            << QKeySequence(press.key).toString().toStdString();
    }
}

struct TileCase
{
    const char *name;
    // In points, from the rest position of page 3 at 3 * 420 = 1260. Up to 20 either way only the
    // gap has come into view; at 21 the neighbour's first column is reached, so page 4 or page 2
    // is added.
    double shift; // content offset change from page 3
    QList<quint64> pages;
};
class Tiling : public testing::TestWithParam<TileCase>
{
};

TEST_P(Tiling, NeighbourAppearsOnlyPastTheGap)
{
    Shown s(8);
    s.browser.setCurrentPhotoIndex(3);
    ZoomingScrollView *strip = s.browser.pagingScrollView();
    // Sets the offset directly, without animation, so tiling has been done by the time the pages
    // are read.
    strip->setContentOffset(QPointF(3 * strip->width() + GetParam().shift, 0));
    EXPECT_EQ(s.visibleIndexes(), GetParam().pages);
    // Pages scrolled away are kept for reuse, but the pool stays small however far the strip has
    // moved.
    EXPECT_LE(s.browser.recycledPageCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(PhotoBrowser, Tiling,
                         testing::Values(TileCase{"rest", 0, {3}}, TileCase{"right20", 20, {3}},
                                         TileCase{"right21", 21, {3, 4}},
                                         TileCase{"left20", -20, {3}},
                                         TileCase{"left21", -21, {2, 3}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PhotoBrowser, OnlyTheCurrentPictureAndItsNeighboursStayLoaded)
{
    Shown s(8);
    s.browser.setCurrentPhotoIndex(3);
    // Lets the pictures around page 3 load first, so that there is something to release after the
    // move.
    s.settle();
    s.browser.showNextPhotoAnimated(false);
    s.settle();
    ASSERT_EQ(s.browser.currentIndex(), 4u);
    // After the step to page 4 the pictures 3, 4 and 5 may stay; everything up to 2 lies further
    // than one page away and is released.
    for (int i : {0, 1, 2})
        EXPECT_TRUE(s.source.items[i]->underlyingImage().isNull()) << i;
    EXPECT_FALSE(s.source.items[4]->underlyingImage().isNull());
    // The neighbour is loaded ahead in the background, so it may appear a little later than the
    // current picture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.source.items[5]->underlyingImage().isNull(); }));
    // Slots were emptied: the far items are asked for again when needed.
    const int before = s.source.asked[1];
    s.browser.photoAtIndex(1);
    // Exactly one more request shows that slot 1 was emptied and not just its picture released.
    EXPECT_EQ(s.source.asked[1], before + 1);
}

TEST(PhotoBrowser, EndOfALoadNoPageShowsChangesNothingAndEdgesDoNotMove)
{
    Shown s(3);
    s.settle();
    // Belongs to no page of this browser. The notice goes through the shared centre, so the
    // browser also receives ends of loads that are not its own and has to pass over them.
    NotePhoto stranger;
    NotificationCenter::defaultCenter()->postNotificationName(kNotePhotoLoadingDidEndNotification,
                                                              &stranger);
    EXPECT_EQ(s.visibleIndexes(), (QList<quint64>{0}));
    // At the first page there is no previous one; the index stays 0 and does not wrap around. The
    // same holds for the next page at index 2.
    s.browser.showPreviousPhotoAnimated(false);
    EXPECT_EQ(s.browser.currentIndex(), 0u);
    s.browser.setCurrentPhotoIndex(2);
    s.browser.showNextPhotoAnimated(false);
    EXPECT_EQ(s.browser.currentIndex(), 2u);
    // The title counts from 1, so index 2 reads as 3.
    EXPECT_EQ(s.browser.title(), QStringLiteral("3 of 3"));
}

TEST(PhotoBrowser, MemoryWarningKeepsThePictureOnScreen)
{
    Shown s(4);
    // The critical arrangement: releasing all thumbnails would also release the picture on screen,
    // because both are the same object.
    s.source.thumbs = true; // the same items serve as thumbnails
    s.browser.setCurrentPhotoIndex(1);
    s.settle();
    // Fills the thumbnail slots, so that the warning has thumbnails to give up.
    for (quint64 i = 0; i < 4; ++i)
        s.browser.thumbPhotoAtIndex(i);
    ASSERT_FALSE(s.source.items[1]->underlyingImage().isNull());
    s.browser.didReceiveMemoryWarning();
    EXPECT_FALSE(s.source.items[1]->underlyingImage().isNull());
    EXPECT_TRUE(s.source.items[0]->underlyingImage().isNull());
    EXPECT_TRUE(s.source.items[2]->underlyingImage().isNull());
    // Pages kept for reuse are given up as well; they are made again when needed.
    EXPECT_EQ(s.browser.recycledPageCount(), 0);
}

TEST(PhotoBrowserGrid, NeedsThumbnailsAndChoosingACellReturnsToThatPage)
{
    Shown plain(4); // no thumbnails: no grid
    // Without thumbnails from the delegate the call has no effect, and the controller stays null.
    plain.browser.showGrid(false);
    EXPECT_EQ(plain.browser.gridController(), nullptr);

    Source source(40);
    source.thumbs = true;
    NotePhotoBrowser browser(&source);
    browser.view()->resize(300, 400);
    browser.view()->show();
    // Near the end of 40 items, so that its cell is out of sight unless the grid scrolls to it.
    browser.setCurrentPhotoIndex(35);
    browser.showGrid(false);
    NotePhotoGridViewController *grid = browser.gridController();
    ASSERT_NE(grid, nullptr);
    // These fields are read by the layout, and the grid was already laid out by showGrid. Both
    // calls below are needed: the layout for the new cell sizes, then the offset that depends on
    // them.
    grid->columns = 3;
    grid->margin = 0;
    grid->gutter = 1;
    grid->performLayout();
    grid->adjustOffsetsAsRequired();
    // The current item's cell is brought into view, and only visible cells exist.
    const QRectF visible = grid->collectionView()->visibleContentRect();
    EXPECT_TRUE(visible.contains(QRectF(grid->frameForCellAtIndex(35))));
    // Cells exist for the visible part alone, so code that looks for a cell by index has to expect
    // that it is missing.
    EXPECT_LT(grid->visibleCells().size(), 40);
    // 298 / 3 is 99.33 and the side is cut to whole points.
    EXPECT_EQ(grid->cellSide(), 99); // (300 - 2 gutters) / 3
    EXPECT_EQ(browser.title(), QStringLiteral("40 photos"));

    // A drag over the cells scrolls and chooses nothing; a click on a cell chooses it.
    NotePhotoGridCell *cell = nullptr;
    // With three columns, items 33 to 35 share a row, so cell 34 is visible whenever cell 35 is.
    for (NotePhotoGridCell *c : grid->visibleCells())
        if (c->index() == 34)
            cell = c;
    ASSERT_NE(cell, nullptr);
    // Named by its place counted from 1, so index 34 is picture 35.
    EXPECT_EQ(cell->accessibleName(), QStringLiteral("Picture 35"));
    const QPoint middle = cell->rect().center();
    QTest::mousePress(cell, Qt::LeftButton, {}, middle);
    // Moves 40 points up with the button held, far enough to count as a drag; the release must
    // then not be taken as a click.
    QTest::mouseMove(cell, middle - QPoint(0, 40));
    QTest::mouseRelease(cell, Qt::LeftButton, {}, middle - QPoint(0, 40));
    // Time for a choice that might be reported late, so that a wrong one is caught here and not
    // mixed up with the click below.
    QTest::qWait(20);
    ASSERT_NE(browser.gridController(), nullptr) << "a drag chose a cell";
    QTest::mouseClick(cell, Qt::LeftButton, {}, middle);
    // Choosing closes the grid through the event loop. The cell may be gone by then, so it is not
    // used after this point.
    testwait::waitUntil([&] { return browser.gridController() == nullptr; }, 2000);
    EXPECT_EQ(browser.currentIndex(), 34u);
    EXPECT_EQ(browser.gridController(), nullptr);
    EXPECT_EQ(browser.title(), QStringLiteral("35 of 40"));
}

// ---- one page ----

struct PageFixture
{
    // An empty browser, there because a page needs one. The page below is filled by hand and takes
    // no part in the browser's tiling.
    NotePhotoBrowser browser{QList<NotePhoto *>{}};
    NotePhotoZoomingScrollView page{&browser};
    NotePhoto *photo = nullptr;
    explicit PageFixture(QImage img, QSize pageSize = QSize(1000, 700))
    {
        page.resize(pageSize);
        // A null image stands for an item without any source, as the failure test needs it.
        photo = img.isNull() ? new NotePhoto(&browser) : NotePhoto::photoWithImage(img, &browser);
        // Loaded before setPhoto, so that the page finds the picture at once and its zoom scales
        // are final when the constructor ends.
        photo->loadUnderlyingImageAndNotify();
        page.setPhoto(photo);
    }
};

struct ZoomCase
{
    const char *name;
    int w, h;
    // The scale at which the whole picture fits, never above 1. For a page of 1000x700 and a
    // picture of 2000x3000 it is the smaller of 1000 / 2000 and 700 / 3000, so 0.2333. A 200x100
    // picture could grow fivefold but stays at 1.
    double minimum;
    // Differs from the minimum when the shapes are close: 1000x750 fits at 700 / 750 = 0.9333 but
    // starts at 1, where it fills the width and a little of the height is cut off. The tall
    // picture is too different in shape and starts fitted.
    double initial;
};
class PageZoom : public testing::TestWithParam<ZoomCase>
{
};

TEST_P(PageZoom, FitsOrFillsByShape)
{
    PageFixture f(picture(GetParam().w, GetParam().h));
    // The upper limit depends on the kind of device and not on the picture, so the test has to ask
    // the host.
    const double maximum = QlWidgetHost::shared()->isTabletIdiom() ? 4 : 3;
    EXPECT_NEAR(f.page.minimumZoomScale(), GetParam().minimum, 1e-3);
    EXPECT_NEAR(f.page.zoomScale(), GetParam().initial, 1e-3);
    EXPECT_DOUBLE_EQ(f.page.maximumZoomScale(), maximum);
}

INSTANTIATE_TEST_SUITE_P(PhotoPage, PageZoom,
                         testing::Values(ZoomCase{"smallKeepsItsSize", 200, 100, 1, 1},
                                         ZoomCase{"sameShapeFills", 2000, 1400, 0.5, 0.5},
                                         ZoomCase{"tallStartsFitted", 2000, 3000, 0.2333, 0.2333},
                                         ZoomCase{"closeShapeFills", 1000, 750, 0.9333, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PhotoPage, SmallPictureIsCentred)
{
    PageFixture f(picture(200, 100));
    // Half of the space left over on each side: (1000 - 200) / 2 = 400 and (700 - 100) / 2 = 300.
    EXPECT_EQ(f.page.photoImageView()->geometry(), QRect(400, 300, 200, 100));
}

TEST(PhotoPage, DoubleTapZoomsInHalfwayThenBackToTheMinimum)
{
    PageFixture f(picture(1000, 750));
    // With a maximum of 3 this is (3 + 0.9333) / 2, about 1.967. This picture starts at 1, above
    // its minimum, and that start still counts as not zoomed in.
    const double mid = (f.page.maximumZoomScale() + f.page.minimumZoomScale()) / 2;
    f.page.handleDoubleTap(QPointF(500, 375));
    EXPECT_NEAR(f.page.zoomScale(), mid, 1e-6);
    f.page.handleDoubleTap(QPointF(500, 375));
    // The second tap returns to the fitted scale 0.9333, not to the scale of 1 at which the page
    // opened.
    EXPECT_NEAR(f.page.zoomScale(), f.page.minimumZoomScale(), 1e-6);
}

TEST(PhotoPage, FailureShowsTheErrorPictureUnlessEmpty)
{
    PageFixture failing(QImage(), QSize(300, 200));
    // Turns an item without source into one whose picture should exist, so that its absence counts
    // as a failure.
    failing.photo->setEmptyImage(false);
    failing.page.displayImageFailure();
    ASSERT_NE(failing.page.loadingError(), nullptr);
    EXPECT_EQ(failing.page.loadingError()->geometry().center(), QRect(0, 0, 300, 200).center());

    PageFixture blank(QImage(), QSize(300, 200)); // an item without source says emptyImage
    blank.page.displayImageFailure();
    EXPECT_EQ(blank.page.loadingError(), nullptr);
}

TEST(PhotoPage, ProgressIsLimitedToZeroToOne)
{
    NotePhotoBrowser browser{QList<NotePhoto *>{}};
    NotePhotoZoomingScrollView page(&browser);
    auto *photo =
        NotePhoto::photoWithURL(QUrl(QStringLiteral("http://127.0.0.1:1/x.png")), {}, &browser);
    page.setPhoto(photo);
    // Setting the photo starts a load. It is stopped here so that its own progress or failure
    // cannot interfere with the values posted below.
    photo->cancelAnyLoading();
    for (auto [sent, shown] : {std::pair{1.3, 1.0}, std::pair{-0.2, 0.0}, std::pair{0.4, 0.4}}) {
        // The photo is both the sender and an entry in the notice, which lets a page tell its own
        // progress from that of others.
        NotificationCenter::defaultCenter()->postNotificationName(
            kNotePhotoProgressNotification, photo,
            {{QStringLiteral("progress"), sent},
             {QStringLiteral("photo"), QVariant::fromValue<QObject *>(photo)}});
        // Lets an update that was queued by the notice reach the ring before it is read.
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(page.loadingIndicator()->progress(), shown);
    }
}

TEST(PhotoPage, CaptionWithoutTextShowsASpace)
{
    // Declared before the caption view, which is built on its address, and so outlives it.
    NotePhoto photo;
    NotePhotoCaptionView caption(&photo);
    EXPECT_EQ(caption.label()->text(), QStringLiteral(" "));
}

} // namespace
