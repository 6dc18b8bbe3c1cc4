// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's page arithmetic at its edges.
#include <reader/BookPageGeometry.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace BookPages;

namespace {

// Builds a page map from page numbers alone: an entry's place in the list is its slot, counted
// from 0, while pages count from 1. The other two members stay empty and zero, so these tests
// depend on order and page number only.
QVector<PageMapEntry> mapOf(std::initializer_list<int> pages)
{
    QVector<PageMapEntry> m;
    for (int p : pages)
        m << PageMapEntry{p, {}, 0};
    return m;
}

} // namespace

TEST(BookPageIndices, PageNumbersAndSlotsThroughTheMap)
{
    // Page 7 repeated at slots 6 and 9.
    const QVector<PageMapEntry> map = mapOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 7});
    // Page 42 shows why the two lookups are checked together: the list comes back empty while the
    // single index falls back to 0, the same answer page 1 gives. A caller that must know whether
    // a page is shown has to ask for the list.
    struct Case
    {
        QVector<PageMapEntry> map;
        int pageNo;
        QList<long long> indices;
        long long index;
    } cases[] = {
        {map, 7, {6, 9}, 6},
        {map, 42, {}, 0},       // a page the map does not show
        {{}, 7, {6}, 6},        // no map: slot = page - 1
        {{}, 1, {0}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(indicesFromPageNo(c.map, c.pageNo), c.indices) << c.pageNo;
        // For a repeated page the single index is the first of its slots, so page 7 gives 6 and
        // not 9.
        EXPECT_EQ(indexFromPageNo(c.map, c.pageNo), c.index) << c.pageNo;
    }
    EXPECT_EQ(pageNoFromIndex(map, 9), 7);
    EXPECT_EQ(pageNoFromIndex(map, 10), 11); // beyond the map: index + 1
    EXPECT_EQ(pageNoFromIndex({}, 4), 5);
}

TEST(BookPageTiling, RangesOfBothLayouts)
{
    // The two numbers after the layout flag are the start and end of the visible stretch, followed
    // by the slot extent. At 1200 to 1800 with 600-point slots the view starts in slot 2, and one
    // neighbour is kept on either side: 1 to 3. With two pages side by side the margin is two
    // slots, 0 to 5. In the last row the slot tops are 0, 800 and 1200, so offset 1000 anchors
    // slot 1, while the middle of the view, 1500, already lies in slot 2.
    struct Case
    {
        const char *name;
        TileInput in;
        long long first, last, anchor, centre;
    } cases[] = {
        {"horizontal, 600 slots at 1200", {true, 1200, 1800, 600, false, false, false, 20, {}}, 1, 3, 2, 2},
        {"two pages at 1200, view 1200", {true, 1200, 2400, 600, false, false, true, 20, {}}, 0, 5, 2, 2},
        {"low memory PDF", {true, 1200, 1800, 600, true, false, false, 20, {}}, 2, 2, 2, 2},
        {"low memory EPUB keeps the slot before", {true, 1200, 1800, 600, true, true, false, 20, {}}, 1, 2, 2, 2},
        {"clamped at the start", {true, 0, 600, 600, false, false, false, 20, {}}, 0, 1, 0, 0},
        {"clamped at the end", {true, 11400, 12000, 600, false, false, false, 20, {}}, 18, 19, 19, 19},
        {"vertical, fixed slots", {false, 1000, 1800, 800, false, false, false, 10, {}}, 0, 2, 1, 1},
        {"vertical, per-slot sizes", {false, 1000, 2000, 800, false, false, false, 3,
                                      {QSizeF(600, 800), QSizeF(600, 400), QSizeF(600, 800)}}, 0, 2, 1, 2},
    };
    for (const Case &c : cases) {
        const TileRange r = tileRange(c.in);
        EXPECT_EQ(r.first, c.first) << c.name;
        EXPECT_EQ(r.last, c.last) << c.name;
        EXPECT_EQ(r.anchor, c.anchor) << c.name;
        EXPECT_EQ(r.centre, c.centre) << c.name;
    }
    // A last slot of -1 marks the empty range, so a loop from 0 up to it makes no pass.
    EXPECT_EQ(tileRange({true, 0, 600, 600, false, false, false, 0, {}}).last, -1); // no pages
}

TEST(BookPageTiling, FramesContentAndJumpOffsets)
{
    const QVector<QSizeF> sizes{QSizeF(600, 800), QSizeF(600, 400), QSizeF(600, 800)};
    // The top of slot 2 is the sum of the heights before it, 800 + 400 = 1200.
    EXPECT_EQ(frameForPageAtIndex(2, false, QSizeF(600, 800), sizes), QRectF(0, 1200, 600, 800));
    EXPECT_EQ(frameForPageAtIndex(3, true, QSizeF(600, 800), {}), QRectF(1800, 0, 600, 800));
    // Slot 5 has no size of its own in a list of three, so the common slot size places it: 5 x 800
    // = 4000.
    EXPECT_EQ(frameForPageAtIndex(5, false, QSizeF(600, 800), sizes), QRectF(0, 4000, 600, 800));
    // Vertical content is scaled by the zoom: 600 x 2 wide and (800 + 400 + 800) x 2 high. The
    // horizontal layout below is given the same zoom of 2 and keeps its unscaled 3 x 600 by 800.
    EXPECT_EQ(contentSize(false, 3, QSizeF(600, 800), sizes, 2.0), QSizeF(1200, 4000));
    EXPECT_EQ(contentSize(true, 3, QSizeF(600, 800), sizes, 2.0), QSizeF(1800, 800));
    // A jump to slot 2 of 2,000 points on a view 1,000 high stops at the last screen.
    EXPECT_EQ(verticalOffsetForIndex(2, QSizeF(600, 800), sizes, 2000, 1000, 1.0), 1000);
    // The top of slot 1, 800, is below the largest offset of 2000 - 1000, so it is used as it is.
    EXPECT_EQ(verticalOffsetForIndex(1, QSizeF(600, 800), sizes, 2000, 1000, 1.0), 800);
}

TEST(BookPageTiling, RenderWorkersBoundedByPageImages)
{
    // The count stays between 2 and 4 and falls as the page image grows. At four bytes a pixel,
    // 500 x 600 is 1,200,000 bytes. A default QSizeF is -1 by -1, whose product is positive, so
    // the sign of the area alone cannot tell that there is no page yet.
    struct Case
    {
        QSizeF pixels;
        int workers;
    };
    const Case cases[] = {
        {QSizeF(400, 300), 4},    // small pages: the full width
        {QSizeF(500, 600), 3},    // 1.1 MiB each
        {QSizeF(618, 800), 2},    // a page of a two-page spread at 1280 x 800
        {QSizeF(1280, 1707), 2},  // a continuous page as wide as the view: never below a spread
        {QSizeF(5000, 5000), 2},
        {QSizeF(), 4},            // no page yet
        {QSizeF(-10, 800), 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(renderWorkers(c.pixels), c.workers) << c.pixels.width() << "x" << c.pixels.height();
}

TEST(BookPageLayout, PagesFittedIntoSlots)
{
    // The smaller of the two scales wins, so the page keeps its shape: 600 x 800 in a 1000 square
    // is scaled by 1000 / 800 = 1.25 to 750 x 1000. A quarter turn swaps the sides before fitting.
    // A side of zero stays zero, and the other side alone sets the scale.
    struct Case
    {
        QRectF media;
        int rotation;
        QSizeF slot;
        QSizeF size;
    } cases[] = {
        {QRectF(0, 0, 600, 800), 0, QSizeF(1000, 1000), QSizeF(750, 1000)},
        {QRectF(0, 0, 600, 800), 90, QSizeF(1000, 1000), QSizeF(1000, 750)},
        {QRectF(0, 0, 600, 800), 270, QSizeF(1000, 1000), QSizeF(1000, 750)},
        {QRectF(0, 0, 600, 800), 0, QSizeF(300, 1000), QSizeF(300, 400)},
        {QRectF(0, 0, 0, 800), 0, QSizeF(300, 1000), QSizeF(0, 1000)},
        {QRectF(0, 0, 600, 0), 0, QSizeF(300, 1000), QSizeF(300, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(screenSize(c.media, c.rotation, c.slot), c.size) << c.rotation;
}

TEST(BookPageLayout, EstimatedSlotsTakeTheirMeasuredSizes)
{
    // The expected growth is how far the top of the anchor slot moves, which is what a scroll
    // offset must follow to keep the view still. Two slots above it shrinking from 130 to 77 give
    // 2 x -53 = -106. In "both sides" only slot 1 counts, 150 - 130 = 20, as slot 3 lies below the
    // anchor. No value means no size changed, whereas 0 means sizes changed without moving the
    // anchor. Measurements for slots -1 and 4 are ignored.
    struct Case
    {
        const char *name;
        QList<QPair<long long, QSizeF>> measured;
        long long anchor;
        std::optional<double> grown;
        QList<double> heights;
    };
    const QSizeF tall(100, 130), wide(100, 77);
    const QList<Case> cases = {
        {"nothing measured", {}, 2, std::nullopt, {130, 130, 130, 130}},
        {"measured as estimated", {{0, tall}, {3, tall}}, 2, std::nullopt, {130, 130, 130, 130}},
        {"above the view", {{0, wide}, {1, wide}}, 2, -106, {77, 77, 130, 130}},
        {"the view's own slot keeps its top", {{2, wide}}, 2, 0, {130, 130, 77, 130}},
        {"below the view", {{3, QSizeF(100, 200)}}, 2, 0, {130, 130, 130, 200}},
        {"both sides", {{1, QSizeF(100, 150)}, {3, wide}}, 2, 20, {130, 150, 130, 77}},
        {"past the slots", {{-1, wide}, {4, wide}}, 2, std::nullopt, {130, 130, 130, 130}},
    };
    for (const Case &c : cases) {
        // The sizes are corrected in place through the pointer, so each case needs fresh
        // estimates.
        QVector<QSizeF> sizes(4, tall);
        EXPECT_EQ(BookPages::correctSizes(&sizes, c.measured, c.anchor), c.grown) << c.name;
        QList<double> heights;
        for (const QSizeF &s : sizes)
            heights << s.height();
        EXPECT_EQ(heights, c.heights) << c.name;
    }
}

TEST(BookPageLayout, PageShapeAndTwoPages)
{
    // 600 x 800, 600 x 800, 800 x 600: the middle of (0.75, 1.333, 1.333).
    QList<double> ratios{pageRatio(QRectF(0, 0, 600, 800), 0), pageRatio(QRectF(0, 0, 600, 800), 0),
                         pageRatio(QRectF(0, 0, 800, 600), 0)};
    EXPECT_NEAR(medianRatio(ratios), 4.0 / 3.0, 1e-9);
    // The ratio is height over width, so an empty page would be 0 / 0; it gets a fixed 2.0, which
    // keeps NaN out of the median's ordering.
    EXPECT_EQ(pageRatio(QRectF(0, 0, 0, 0), 0), 2.0);                  // not a number
    EXPECT_NEAR(medianRatio({1.0, 1.5}), 1.5, 1e-9);                    // upper median
    EXPECT_NEAR(medianRatio({}), 4.0 / 3.0, 1e-9);
    EXPECT_NEAR(pageRatio(QRectF(0, 0, 600, 800), 90), 0.75, 1e-9);

    // The accepted input from which each refused case departs in one field, so a refusal can be
    // put down to that field. At 900 high and a ratio of 1.41 a page is about 638 wide and two
    // need about 1277: 1400 holds them, 1100 does not.
    const TwoPageInput wide{true, true, QSizeF(1400, 900), false, 1.41, 1};
    EXPECT_TRUE(canTwoPageMode(wide));
    struct Case
    {
        const char *name;
        TwoPageInput in;
    } refused[] = {
        {"landscape pages", {true, true, QSizeF(1400, 900), false, 0.7, 1}},
        {"vertical layout", {true, false, QSizeF(1400, 900), false, 1.41, 1}},
        {"not tall enough", {true, true, QSizeF(1400, 600), false, 1.41, 1}},
        {"not wide enough", {true, true, QSizeF(1100, 900), false, 1.41, 1}},
        {"side notes shown", {true, true, QSizeF(1400, 900), true, 1.41, 1}},
        {"two readers", {true, true, QSizeF(1400, 900), false, 1.41, 2}},
        {"nothing open", {false, true, QSizeF(1400, 900), false, 1.41, 1}},
    };
    for (const Case &c : refused)
        EXPECT_FALSE(canTwoPageMode(c.in)) << c.name;
}

TEST(BookPageLayout, PositionKeptAcrossARelayout)
{
    // 2.4 slots into a horizontal document, then slots of a new width.
    const KeptPosition k = positionBefore(2.4 * 600, 600);
    EXPECT_EQ(k.index, 2);
    EXPECT_NEAR(k.fraction, 0.4, 1e-6);
    EXPECT_NEAR(positionAfter(k, 900), 2.4 * 900, 1e-3);
    // Scrolled before the start, the index stays at 0 and the fraction goes negative, -60 / 600 =
    // -0.1, rather than becoming slot -1 with 0.9.
    const KeptPosition negative = positionBefore(-60, 600);
    EXPECT_EQ(negative.index, 0);
    EXPECT_NEAR(negative.fraction, -0.1, 1e-9);
    // A slot width of 0 must not be divided by, and a fraction that is not a number must not reach
    // the scroll offset; both end at the start of the document.
    const KeptPosition flat = positionBefore(300, 0);
    EXPECT_EQ(flat.index, 0);
    EXPECT_EQ(flat.fraction, 0);
    EXPECT_EQ(positionAfter(KeptPosition{0, std::nan("")}, 600), 0);
}

TEST(BookPageCrop, CropInEveryForm)
{
    // The left and right margins differ, 0.1 and 0.4, so mirroring shows in x: 1 - 0.1 - 0.5 = 0.4
    // at 180 degrees. The top and bottom margins are both 0.2, so a vertical flip leaves y as it
    // was.
    const QRectF crop(0.1, 0.2, 0.5, 0.6);
    struct Case
    {
        int rotation;
        // With this set the crop's vertical extent is opened to the full page, 0 to 1. After a
        // quarter turn that full extent lies along x.
        bool onlyHorizon;
        QRectF expected;
    } cases[] = {
        {0, false, QRectF(0.1, 0.2, 0.5, 0.6)},
        {90, false, QRectF(0.2, 0.1, 0.6, 0.5)},
        {180, false, QRectF(0.4, 0.2, 0.5, 0.6)},
        {270, false, QRectF(0.2, 0.4, 0.6, 0.5)},
        {0, true, QRectF(0.1, 0, 0.5, 1)},
        {90, true, QRectF(0, 0.1, 1, 0.5)},
    };
    for (const Case &c : cases) {
        const QRectF r = cropInCvt(crop, c.rotation, c.onlyHorizon);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-9) << c.rotation;
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-9) << c.rotation;
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9) << c.rotation;
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9) << c.rotation;
    }
    const QRectF v = cropInView(crop);
    EXPECT_NEAR(v.y(), 0.2, 1e-9);
    // Applying the conversion twice returns the crop, so the same call serves both directions.
    EXPECT_EQ(cropInView(cropInView(crop)), crop);
    // A slot's visible part as fractions of its uncropped page.
    const QRectF fromIndex = cropFromIndex(QRectF(61.2, 158.4, 306, 475.2), QRectF(0, 0, 612, 792), 0, false);
    EXPECT_NEAR(fromIndex.x(), 0.1, 1e-9);
    EXPECT_NEAR(fromIndex.width(), 0.5, 1e-9);
    // An empty page rectangle has no size to divide by, and the result is still the finite unit
    // rectangle.
    EXPECT_EQ(cropFromIndex(QRectF(0, 0, 1, 1), QRectF(), 0, true), QRectF(0, 0, 1, 1));
}

TEST(BookPageLabels, LabelsAndContentsFocus)
{
    // The second number is bracketed only when it differs from the first and is within the third,
    // the page count. So 15 of 240 shows, while 300 of 240 is dropped. The total shown is the
    // fourth number.
    EXPECT_EQ(pageLabel(12, 12, 240, 240), QStringLiteral("12 / 240"));
    EXPECT_EQ(pageLabel(12, 15, 240, 240), QStringLiteral("(15) 12 / 240"));
    EXPECT_EQ(pageLabel(4, 7, 10, 12), QStringLiteral("(7) 4 / 12"));
    EXPECT_EQ(pageLabel(12, 300, 240, 241), QStringLiteral("12 / 241")); // an inserted blank page

    // A screen reader hears the page the label puts first.
    const struct {
        int value, pageNo, count;
        const char *name;
    } names[] = {
        {12, 12, 240, "Page 12"},
        {7, 5, 313, "Page 5 (position 7)"}, // the lower piece of a page split about space
        {12, 300, 240, "Page 12"},          // an inserted blank page or a borrowed one
        {3, 0, 10, "Page 3"},               // a slot the map does not resolve
    };
    for (const auto &n : names)
        EXPECT_EQ(pageName(n.value, n.pageNo, n.count), QString::fromLatin1(n.name)) << n.name;

    // Rows: the root (no page), then entries on pages 5, 5 and 9.
    const QList<int> pages{0, 5, 5, 9};
    // The row sought is the last one whose page is not beyond the current page. As the last
    // argument -1 means no row is chosen yet; as a result it means there is no row to move to.
    EXPECT_EQ(tocFocusRow(pages, 7, -1), 2);  // the second page-5 entry
    EXPECT_EQ(tocFocusRow(pages, 5, 1), -1);  // the user's choice on that page stays
    EXPECT_EQ(tocFocusRow(pages, 3, -1), 0);  // before the first entry: the root
    EXPECT_EQ(tocFocusRow(pages, 20, -1), 3); // past the last: the last
    EXPECT_EQ(tocFocusRow({}, 3, -1), -1);
}

TEST(BookPageZoom, ZoomSteps)
{
    // Opening zoom from the saved value.
    struct Saved
    {
        double saved;
        float zoom;
        // Tells whether 1 should be written back: it is for a saved 0, but not for 1.04, which is
        // only snapped to 1 for display.
        bool storeOne;
    } saved[] = {{1.04, 1.0f, false}, {1.06, 1.06f, false}, {0, 1.0f, true}, {3, 3.0f, false}};
    for (const Saved &c : saved) {
        // Reset for each case, so a flag set by an earlier one cannot carry over.
        bool store = false;
        EXPECT_FLOAT_EQ(openingZoom(c.saved, &store), c.zoom) << c.saved;
        EXPECT_EQ(store, c.storeOne) << c.saved;
    }
    // 100 points of upward drag: x 1.01^100.
    EXPECT_NEAR(zoomForPan(1.0, -100, 0.5, 20), 2.7048, 1e-3);
    // Unbounded, 1.01^1000 would be in the thousands; the result is held to the maximum, and the
    // opposite drag to the minimum.
    EXPECT_EQ(zoomForPan(1.0, -1000, 0.5, 20), 20);
    EXPECT_EQ(zoomForPan(1.0, 1000, 0.5, 20), 0.5);
    // A wheel step of +10 zooms out by 1.005^10, never below the minimum.
    EXPECT_NEAR(zoomForWheel(1.0, 10, 0.5, 20), 1.0 / std::pow(1.005, 10), 1e-9);
    // 0.51 / 1.005^10 is about 0.485, below the minimum, and 19.9 x 1.005^10 is about 20.9, above
    // the maximum, so both stop exactly on the limit.
    EXPECT_EQ(zoomForWheel(0.51, 10, 0.5, 20), 0.5);
    EXPECT_EQ(zoomForWheel(19.9, -10, 0.5, 20), 20);
    EXPECT_EQ(zoomForWheel(2.0, 0, 0.5, 20), 2.0);
    // The point under the pointer stays: content point 300 at zoom 1, offset 100, to zoom 2.
    EXPECT_EQ(offsetKeepingPoint(QPointF(300, 300), QPointF(100, 100), 1, 2), QPointF(400, 400));
    // The font command's steps.
    EXPECT_EQ(nextPdfZoom(1.0), 1.5);
    EXPECT_EQ(nextPdfZoom(1.5), 2.0);
    EXPECT_EQ(nextPdfZoom(2.0), 1.0);
    // A zoom that is not one of the steps goes back to 1.0 and not on to the next larger step.
    EXPECT_EQ(nextPdfZoom(1.3), 1.0);
    // The largest size wraps round to 100. A size between steps, such as 117, goes to 116 and not
    // up to 126.
    EXPECT_EQ(nextEpubFontSize(180), 100);
    EXPECT_EQ(nextEpubFontSize(116), 126);
    EXPECT_EQ(nextEpubFontSize(117), 116);
    // The fraction is the number before the semicolon; a value holding only a font name gives 0.
    EXPECT_EQ(horizontalFraction(QStringLiteral("0.25;Helvetica")), 0.25);
    EXPECT_EQ(horizontalFraction(QStringLiteral("Helvetica")), 0);
}
