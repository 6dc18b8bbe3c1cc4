// SPDX-License-Identifier: AGPL-3.0-or-later
// The display model: page positions per display mode (one, two and three pages, book view,
// right to left, crop), fit zooms, page-to-screen round trips under rotation, going to pages
// in spreads, and the navigation history.

#include "FitzFixtures.h"

#include <engine/fitz/DisplayModel.h>
#include <engine/runtime/QzOs.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes PDFs of small equal pages into a temporary folder, opens them as a DisplayModel and
// compares its pixel results with numbers worked out by hand. pagesPdf or contentPagesPdf makes
// the file, makeModel opens it, and Relayout then sets zoom and rotation; scrolling and page moves
// come after it, because the expected offsets depend on that layout. The host answers the model's
// callbacks with constants and keeps the reported page numbers for the tests to read. It is
// declared before the model in each test, so it outlives the model that holds a pointer to it.
class ModelHost final : public DisplayModelCallback
{
public:
    std::vector<int> pageChanges;
    qz_wchar *GetPassword(const qz_wchar *, uint8_t *, uint8_t *, bool *) override { return nullptr; }
    bool FindUpdateStatus(int, int) override { return true; }
    void Repaint() override {}
    void PageNoChanged(int pageNo) override { pageChanges.push_back(pageNo); }
    bool GetMediaRect(int, double *, double *, double *, double *) override { return false; }
    bool GetCropRect(int, double *, double *, double *, double *) override { return false; }
    long GetLinkPdf(int, int *) override { return 0; }
    void UpdateScrollbars(QlSize<int>) override {}
    void RenderPage(int) override {}
    // Fixed, so the expected pixel values do not depend on the screen of the machine that runs the
    // tests.
    int GetScreenDPI() override { return 96; }
    void CleanUp(DisplayModel *) override {}
};

// Pages of 100 × 200 points; at virtual zoom 75 one point is one pixel (96 / 72 × 0.75).
QString pagesPdf(const QString &dir, int count, const QByteArray &catalogExtra = QByteArray(),
                 const QByteArray &pageExtra = QByteArray())
{
    QList<QByteArray> objects;
    QByteArray kids;
    // Objects 1 and 2 are the catalogue and the page tree, so page i (from 0) is object 3 + i; the
    // order of the appends below must keep to that.
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    for (int i = 0; i < count; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] " + pageExtra + " >>";
    // The name depends on the count alone, so a second call with the same folder and count
    // replaces the first file.
    return fixtures::writePdf(dir, QString("pages%1.pdf").arg(count), objects);
}

// Opens a file and takes ownership of the model. A null result from the factory becomes an empty
// pointer, which the callers test before using it.
std::unique_ptr<DisplayModel> makeModel(const QString &path, ModelHost *host, DisplayMode mode,
                                        QlSize<int> viewport, int startPage = 1)
{
    // A named copy, because the raw pointer passed below must stay valid during the call.
    const std::u16string name = path.toStdU16String();
    return std::unique_ptr<DisplayModel>(
        DisplayModel::CreateFromFileName(host, nullptr, name.c_str(), mode, startPage, viewport));
}

struct Pos
{
    int x, y;
};

// One row of the layout table. Sizes and positions are in pixels, and startPage comes last with a
// default so that most rows can leave it out.
struct LayoutCase
{
    const char *name;
    DisplayMode mode;
    int pages;
    bool r2l;
    QlSize<int> viewport;
    // Needs an entry for every page, since the test indexes it without a bounds check.
    std::vector<Pos> positions;   // per page; x −1: not shown
    QlSize<int> canvas;
    int startPage = 1;
};

class Layout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(Layout, PlacesPagesOnTheCanvas)
{
    const LayoutCase &c = GetParam();
    QTemporaryDir dir;
    const QString p = pagesPdf(dir.path(), c.pages,
                               c.r2l ? "/ViewerPreferences << /Direction /R2L >>" : "");
    ModelHost host;
    auto model = makeModel(p, &host, c.mode, c.viewport, c.startPage);
    ASSERT_TRUE(model);
    // Virtual zoom 75 makes a page exactly 100 × 200 pixels, so the table can use plain point
    // sizes.
    model->Relayout(75, 0);
    EXPECT_FLOAT_EQ(model->zoomReal(), 1.0f);
    for (int i = 0; i < c.pages; ++i) {
        // The model counts pages from 1, the table from 0.
        const PageInfo *info = model->getPageInfo(i + 1);
        ASSERT_TRUE(info);
        // The y of such a row is a filler and is not compared.
        if (c.positions[size_t(i)].x < 0) {
            EXPECT_FALSE(info->shown) << "page " << i + 1;
            continue;
        }
        ASSERT_TRUE(info->shown) << "page " << i + 1;
        EXPECT_EQ(info->currPos.x, c.positions[size_t(i)].x) << "page " << i + 1;
        EXPECT_EQ(info->currPos.y, c.positions[size_t(i)].y) << "page " << i + 1;
        EXPECT_EQ(info->currPos.dx, 100);
        EXPECT_EQ(info->currPos.dy, 200);
    }
    EXPECT_EQ(model->canvasSize().dx, c.canvas.dx);
    EXPECT_EQ(model->canvasSize().dy, c.canvas.dy);
}

// Free space is split evenly: a 100 wide column in a 300 wide viewport starts at (300 − 100) / 2 =
// 100. With two columns and three pages, 200 × 400 in 300 × 500 leaves 50 on each side, so the
// rows start at y 50 and 250. A lone last page keeps its left column in continuous facing mode,
// but is centred in plain facing mode: x 50 in a width of 200. Book view puts page 1 alone in the
// right column when continuous and in the centre otherwise. One page in continuous facing mode
// still gets a canvas two columns wide.
INSTANTIATE_TEST_SUITE_P(
    Modes, Layout,
    testing::Values(
        LayoutCase{"continuousOne", DM_CONTINUOUS, 1, false, {100, 100}, {{0, 0}}, {100, 200}},
        LayoutCase{"continuousThreeCentred", DM_CONTINUOUS, 3, false, {300, 500},
                   {{100, 0}, {100, 200}, {100, 400}}, {300, 600}},
        LayoutCase{"continuousFacingThree", DM_CONTINUOUS_FACING, 3, false, {300, 500},
                   {{50, 50}, {150, 50}, {50, 250}}, {300, 500}},
        LayoutCase{"continuousBookViewThree", DM_CONTINUOUS_BOOK_VIEW, 3, false, {200, 300},
                   {{100, 0}, {0, 200}, {100, 200}}, {200, 400}},
        LayoutCase{"facingRightToLeft", DM_CONTINUOUS_FACING, 2, true, {200, 200},
                   {{100, 0}, {0, 0}}, {200, 200}},
        LayoutCase{"facingOnePageTwoColumns", DM_CONTINUOUS_FACING, 1, false, {150, 200},
                   {{0, 0}}, {200, 200}},
        LayoutCase{"singlePageShowsOnlyStart", DM_SINGLE_PAGE, 3, false, {100, 200},
                   {{-1, 0}, {0, 0}, {-1, 0}}, {100, 200}, 2},
        LayoutCase{"facingSpreadOfStart", DM_FACING, 3, false, {200, 200},
                   {{-1, 0}, {-1, 0}, {50, 0}}, {200, 200}, 3},
        LayoutCase{"bookViewCoverCentred", DM_BOOK_VIEW, 3, false, {300, 200},
                   {{100, 0}, {-1, 0}, {-1, 0}}, {300, 200}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DisplayModel, FitZoomsAndCrop)
{
    QTemporaryDir dir;
    ModelHost host;
    auto model = makeModel(pagesPdf(dir.path(), 2), &host, DM_CONTINUOUS, {300, 500});
    ASSERT_TRUE(model);
    model->Relayout(ZOOM_FIT_PAGE, 0);
    EXPECT_FLOAT_EQ(model->zoomReal(), 2.5f);      // height limits: 500 / 200
    // Width alone counts here: 300 / 100, although a page is then 600 high and overflows the
    // viewport.
    model->Relayout(ZOOM_FIT_WIDTH, 0);
    EXPECT_FLOAT_EQ(model->zoomReal(), 3.0f);
    // The smaller ratio wins: 300 / 200 = 1.5 against 500 / 100 = 5.
    model->Relayout(ZOOM_FIT_PAGE, 90);             // turned: 200 wide, 100 high
    EXPECT_FLOAT_EQ(model->zoomReal(), 1.5f);
    // The crop is in fractions of the page, so this keeps half the width: 50 of 100 pixels at zoom
    // 1. The Relayout after it brings the new size into the page positions.
    model->SetCropRect(QlRect<double>{0, 0, 0.5, 1});
    model->Relayout(75, 0);
    EXPECT_EQ(model->getPageInfo(1)->currPos.dx, 50);
    EXPECT_EQ(model->getPageInfo(1)->currPos.dy, 200);
}

// The parameter is the view rotation in degrees, which comes on top of the 90 that the pages
// themselves carry.
class ScreenRoundTrip : public testing::TestWithParam<int>
{
};

TEST_P(ScreenRoundTrip, PagePointsComeBack)
{
    QTemporaryDir dir;
    ModelHost host;
    auto model = makeModel(pagesPdf(dir.path(), 3, QByteArray(), "/Rotate 90"), &host,
                           DM_CONTINUOUS, {400, 300});
    ASSERT_TRUE(model);
    // Virtual zoom 150 is two pixels to a point, so rounding to whole pixels costs about half a
    // point, within the tolerance of 1.
    model->Relayout(150, GetParam());
    // Scrolls to a place inside page 2, so that the conversions have to take the scroll offset
    // into account as well.
    model->goToPage(2, 30, false, -1);
    // A point inside the page, one close to a corner and one exactly on a corner.
    for (const QlPoint<double> pt : {QlPoint<double>{30, 40}, QlPoint<double>{99, 1},
                                     QlPoint<double>{0, 200}}) {
        const QlPoint<int> screen = model->CvtToScreen(2, pt);
        const QlPoint<double> back = model->CvtFromScreen(screen, 2);
        EXPECT_NEAR(back.x, pt.x, 1.0) << GetParam();
        EXPECT_NEAR(back.y, pt.y, 1.0) << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, ScreenRoundTrip, testing::Values(0, 90, 180, 270));

TEST(DisplayModel, GoingToAPageInASpreadReportsItsFirstPage)
{
    QTemporaryDir dir;
    ModelHost host;
    auto model = makeModel(pagesPdf(dir.path(), 5), &host, DM_FACING, {200, 200});
    ASSERT_TRUE(model);
    model->Relayout(75, 0);
    // The spreads are 1-2, 3-4 and 5, so asking for page 4 shows 3 and 4 and reports 3.
    model->goToPage(4, 0, false, -1);
    // Calling back() on an empty vector is undefined, so this has to stop the test.
    ASSERT_FALSE(host.pageChanges.empty());
    EXPECT_EQ(host.pageChanges.back(), 3);
    EXPECT_TRUE(model->pageShown(3));
    EXPECT_TRUE(model->pageShown(4));
    EXPECT_FALSE(model->pageShown(5));
    model->goToPage(9, 0, false, -1);   // outside the document: ignored
    EXPECT_EQ(host.pageChanges.back(), 3);
}

TEST(DisplayModel, PointsFindTheirPages)
{
    QTemporaryDir dir;
    ModelHost host;
    // The pages start at y 0, 200 and 400; the viewport of 300 shows page 1 whole and half of page
    // 2.
    auto model = makeModel(pagesPdf(dir.path(), 3), &host, DM_CONTINUOUS, {100, 300});
    ASSERT_TRUE(model);
    model->Relayout(75, 0);
    model->goToPage(1, 0, false, -1);
    EXPECT_EQ(model->GetPageNoByPoint({100, 50}), 1);   // the right edge belongs to the page
    EXPECT_EQ(model->GetPageNoByPoint({101, 50}), -1);
    EXPECT_EQ(model->GetPageNoByPoint({50, 250}), 2);
    // The point lies 40 pixels right of the page, where GetPageNoByPoint finds nothing; this call
    // gives the nearby page instead.
    EXPECT_EQ(model->GetPageNextToPoint({140, 250}), 2);
    // Page 0 does not exist, so the model has to find the page from the point itself.
    const QlPoint<double> onPage = model->CvtFromScreen(QlPoint<int>{50, 250}, 0);
    EXPECT_NEAR(onPage.y, 150, 1.0);   // 50 pixels below page 2's top, y upward
    EXPECT_EQ(model->currentPageNo(), 1);
    // The canvas is 600 high, so the view can move down by 300 at most; it then shows half of page
    // 2 and the whole of page 3.
    model->scrollYBy(400, false);
    EXPECT_EQ(model->currentPageNo(), 3);
}

TEST(DisplayModel, HistoryKeepsFiftyAndMergesRepeats)
{
    QTemporaryDir dir;
    ModelHost host;
    auto model = makeModel(pagesPdf(dir.path(), 60), &host, DM_CONTINUOUS, {100, 200});
    ASSERT_TRUE(model);
    model->Relayout(75, 0);
    model->goToPage(1, 0, false, -1);
    model->addNavPoint(false);
    model->addNavPoint(false);   // same place: one entry
    EXPECT_TRUE(model->canNavigate(-1));
    EXPECT_FALSE(model->canNavigate(-2));
    // These 54 moves leave from pages 1 to 54, more than the history holds, so the oldest entries
    // drop out.
    for (int page = 2; page <= 55; ++page)
        model->goToPage(page, 0, true, -1);   // records where it leaves from
    EXPECT_FALSE(model->canNavigate(-50));
    EXPECT_TRUE(model->canNavigate(-49));
    // The newest entry is the page left last, 54, and the place just left stays reachable
    // forwards.
    model->navigate(-1);
    EXPECT_EQ(model->currentPageNo(), 54);
    EXPECT_TRUE(model->canNavigate(1));
}

TEST(DisplayModel, ZoomAndRotationHelpers)
{
    // Plain zooms run from 8 to 6400.1 with both ends included. The values −1, −2 and −3 lie below
    // that range and are accepted all the same.
    EXPECT_FALSE(ValidZoomVirtual(7.99f));
    EXPECT_TRUE(ValidZoomVirtual(8));
    EXPECT_TRUE(ValidZoomVirtual(6400.1f));
    EXPECT_FALSE(ValidZoomVirtual(6400.2f));
    for (float z : {-1.0f, -2.0f, -3.0f, 100.0f})
        EXPECT_TRUE(ValidZoomVirtual(z));
    // Changed in place through the pointer: −90 + 360 = 270.
    int r = -90;
    normalizeRotation(&r);
    EXPECT_EQ(r, 270);
    EXPECT_FALSE(validRotation(45));
}

TEST(DisplayModel, UnopenableFileGivesNoModel)
{
    QTemporaryDir dir;
    ModelHost host;
    // Nothing was written under this name, so the open fails and the result must be an empty
    // pointer, not an exception.
    EXPECT_FALSE(makeModel(dir.filePath("missing.pdf"), &host, DM_CONTINUOUS, {100, 100}));
}

} // namespace

namespace {

TEST(DisplayModelMoves, SinglePageScrollsIntoTheNeighbours)
{
    QTemporaryDir dir;
    ModelHost host;
    // The viewport is half a page high, so offsets within a page run from 0 to 200 − 100 = 100.
    auto model = makeModel(pagesPdf(dir.path(), 4), &host, DM_SINGLE_PAGE, {100, 100});
    ASSERT_TRUE(model);
    model->Relayout(75, 0);
    model->goToPage(3, 0, false, -1);
    model->scrollYBy(-10, true);   // at the top of page 3: the bottom of page 2
    EXPECT_EQ(model->startPage(), 2);
    EXPECT_EQ(model->areaOffset().y, 100);
    model->scrollYBy(10, true);    // at the end of page 2: on to page 3's top
    EXPECT_EQ(model->startPage(), 3);
    EXPECT_EQ(model->areaOffset().y, 0);
    model->goToPage(1, 5000, false, -1);   // beyond the canvas: clamped
    EXPECT_EQ(model->areaOffset().y, 100);
}

TEST(DisplayModelMoves, NextPageFirstBringsUpAPageScrolledOntoPartWay)
{
    QTemporaryDir dir;
    ModelHost host;
    auto model = makeModel(pagesPdf(dir.path(), 4), &host, DM_CONTINUOUS, {100, 150});
    ASSERT_TRUE(model);
    model->Relayout(75, 0);
    // Offset 150 with a height of 150 shows canvas rows 150 to 300: 50 of page 1 and 100 of page
    // 2, which makes page 2 the current one.
    model->goToPage(1, 150, false, -1);   // page 1's last quarter, page 2's first half
    ASSERT_EQ(model->currentPageNo(), 2);
    ASSERT_TRUE(model->goToNextPage(0));
    EXPECT_EQ(model->areaOffset().y, 200);   // page 2 from its top, not page 3
    ASSERT_TRUE(model->goToNextPage(0));
    EXPECT_EQ(model->areaOffset().y, 400);   // page 1 out of sight: on to page 3
    model->goToPage(4, 0, false, -1);
    EXPECT_FALSE(model->goToNextPage(0));
}

TEST(DisplayModelMoves, FirstAndLastSpreads)
{
    QTemporaryDir dir;
    ModelHost host;
    auto model = makeModel(pagesPdf(dir.path(), 5), &host, DM_CONTINUOUS_FACING, {200, 200});
    ASSERT_TRUE(model);
    model->Relayout(75, 0);
    model->goToPage(1, 0, false, -1);
    // False because the first spread is already in view; goToLastPage answers the same way on its
    // second call.
    EXPECT_FALSE(model->goToFirstPage());
    EXPECT_TRUE(model->goToLastPage());
    EXPECT_EQ(host.pageChanges.back(), 5);
    EXPECT_TRUE(model->lastBookPageVisible());
    EXPECT_FALSE(model->goToLastPage());
    // The goToPage above passed false for its history argument, so this point can only come from
    // goToLastPage.
    EXPECT_TRUE(model->canNavigate(-1));   // going to the last spread left a history point
}

TEST(DisplayModelMoves, StateRecordsPageZoomAndRotation)
{
    QTemporaryDir dir;
    ModelHost host;
    const QString path = pagesPdf(dir.path(), 5);
    auto model = makeModel(path, &host, DM_CONTINUOUS, {100, 200});
    ASSERT_TRUE(model);
    model->Relayout(75, 90);
    // Turned by 90, a page is 100 high, so the view covers rows 110 to 310. Page 3 is visible
    // whole and page 2 only for 90 rows, yet the state must name page 2, which lies at the top of
    // the view.
    model->goToPage(2, 10, false, -1);   // a little into page 2, off the shared edge
    DisplayState state;
    ASSERT_TRUE(model->displayStateFromModel(&state));
    EXPECT_EQ(QString::fromUtf16(state.filePath), path);
    EXPECT_EQ(state.pageNo, 2);
    EXPECT_EQ(state.rotation, 90);
    EXPECT_FLOAT_EQ(state.zoomVirtual, 75);
    EXPECT_EQ(state.displayMode, DM_CONTINUOUS);
    EXPECT_EQ(state.decryptionKey, nullptr);
    // The path in the state belongs to the caller, who has to free it with qz_free.
    qz_free(state.filePath);
}

} // namespace

namespace {

// Pages of 100 × 200 points whose drawn content is the rectangle x 20..80, y 40..160 (from the
// top): margins of 20 points left and right and 40 above and below.
QString contentPagesPdf(const QString &dir, int count)
{
    QList<QByteArray> objects;
    QByteArray kids;
    // The pages share one content stream, which follows the last page: with 4 pages it is object
    // 7.
    const QByteArray content = QByteArray::number(3 + count);
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    for (int i = 0; i < count; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Contents " + content
                       + " 0 R >>";
    // PDF measures y from the bottom edge, but the rectangle has equal margins above and below, so
    // its rows are 40..160 from either end.
    objects << fixtures::stream("<< >>", "0 0 0 rg 20 40 60 120 re f");
    return fixtures::writePdf(dir, QString("content%1.pdf").arg(count), objects);
}

// Rounds halves upwards, also below zero: 2.5 gives 3 and −2.5 gives −2. The results are compared
// with the model's whole-pixel offsets for equality.
int rounded(double v) { return int(std::floor(v + 0.5)); }

} // namespace

TEST(DisplayModelFitContent, SpreadWidthLeavesOutOnlyTheOuterMargins)
{
    QTemporaryDir dir;
    ModelHost host;
    auto model = makeModel(contentPagesPdf(dir.path(), 4), &host, DM_FACING, {320, 480});
    ASSERT_TRUE(model);
    model->Relayout(ZOOM_FIT_CONTENT, 0);
    // Two pages of 100 less 20 outside on each end: 160 wide; content 120 high.
    EXPECT_FLOAT_EQ(model->zoomReal(), 2.0f);
}

TEST(DisplayModelFitContent, PagesOpenAtTheirContentCornerAndGoBackBySpread)
{
    QTemporaryDir dir;
    ModelHost host;
    auto model = makeModel(contentPagesPdf(dir.path(), 4), &host, DM_CONTINUOUS, {100, 200});
    ASSERT_TRUE(model);
    model->Relayout(ZOOM_FIT_CONTENT, 0);
    // The content is 60 × 120, so both directions give about 1.67: 100 / 60 and 200 / 120.
    ASSERT_GT(model->zoomReal(), 1.6f);

    model->goToPage(3, 0, false, -1);
    const QlRect<double> box = model->getContentBox(3);
    // An empty content box would turn the offset checks below into plain page-corner checks.
    ASSERT_GT(box.dy, 0);
    EXPECT_GT(rounded(box.y), 0);
    // The box is in pixels at the current zoom, relative to the page: a top margin of 40 points is
    // about 67 pixels here.
    EXPECT_EQ(model->areaOffset().y, model->getPageInfo(3)->currPos.y + rounded(box.y));
    EXPECT_EQ(model->areaOffset().x, model->getPageInfo(3)->currPos.x + rounded(box.x));
    EXPECT_EQ(model->currentPageNo(), 3);

    // Already at the content top: "previous" is the previous page, again at its content top.
    ASSERT_TRUE(model->goToPrevPage(0));
    EXPECT_EQ(model->currentPageNo(), 2);
    EXPECT_EQ(model->areaOffset().y,
              model->getPageInfo(2)->currPos.y + rounded(model->getContentBox(2).y));
}
