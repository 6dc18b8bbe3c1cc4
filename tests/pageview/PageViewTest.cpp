// SPDX-License-Identifier: AGPL-3.0-or-later
// The page view in its scroll view: the background image, sharp tiles when zoomed in (no seams,
// each tile at its device pixels), themes, a rotated page, export-render mode, the zoom
// threshold of the tiles and the scroll view's zoom limits, gestures, wheel and transform.
#include "PageViewFakes.h"
#include "TestSupport.h"

#include <UnlaunchedApp.h>
#include <app/AppDelegate.h>
#include <ink/CCMetalView.h>
#include <ink/DrawingHelpers.h>
#include <pageview/CGPdfTiledView.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageProgressHUD.h>
#include <pageview/QlUIScrollImageView.h>
#include <pageview/ShownPaint_p.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlNoteFlags.h>
#include <model/QlStrokeRecord.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/TiledLayer.h>

#include <QAccessible>
#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Screenshots go where PAGEVIEW_SHOTS points, for a person to look at.
void shot(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("PAGEVIEW_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        w.grab().save(QDir(dir).filePath(name + ".png"));
    }
}

QColor pixel(QWidget &w, QPoint p)
{
    return w.grab().toImage().pixelColor(p);
}

bool tilesSettled(PDFPageView *page)
{
    return page && page->sharpTilesSettled();
}

// The images a layer's tiles hold, by cache key: a redraw in place lands as a new image in
// each tile it drew.
QList<qint64> tileImageKeys(const TiledLayer &layer)
{
    QList<qint64> keys;
    for (const TilePtr &t : layer.tiles())
        keys << t->image().cacheKey();
    return keys;
}

// Whether every tile holds another image than it did when `before` was taken.
bool tilesRedrawn(const TiledLayer &layer, const QList<qint64> &before)
{
    const QList<qint64> now = tileImageKeys(layer);
    if (now.size() != before.size())
        return false;
    for (qsizetype i = 0; i < now.size(); ++i)
        if (now[i] == before[i])
            return false;
    return true;
}

struct Reading
{
    QTemporaryDir dir;
    std::unique_ptr<pvtest::EngineView> engine;
    pvtest::FakeReader reader;
    std::unique_ptr<PDFPageScrollView> scroll;

    explicit Reading(int index = 0, QSizeF size = QSizeF(306, 396), QSize viewport = QSize(400, 500),
                     QString path = QString())
    {
        engine = std::make_unique<pvtest::EngineView>(
            path.isEmpty() ? pvtest::writeThreePages(dir.path()) : path);
        reader.handle = engine->handle();
        scroll = std::make_unique<PDFPageScrollView>();
        scroll->setReader(&reader);
        scroll->resize(viewport);
        scroll->setIndex(index);
        scroll->show();
        scroll->displayImagePdfViewHasAnno(size, engine->handle(), false);
    }
    PDFPageView *page() const { return scroll->imageView(); }
    bool waitImage() const
    {
        return pvtest::waitFor([this] { return page() && !page()->backImage().isNull(); });
    }
};

// The study board's answers the page view asks for.
class Board final : public StudyBoardHost
{
public:
    bool cloze = false;
    bool presenting = false;
    QString language;
    bool ocrOnTurnPage() const override { return false; }
    bool presentationDisplay() const override { return presenting; }
    bool emphasisAsClozeOnBook() const override { return cloze; }
    QString languageForBookMd5(const QString &) const override { return language; }
};

} // namespace

TEST(PageView, BackImageThenSharpTilesWithoutSeams)
{
    Reading r;
    ASSERT_TRUE(r.page());
    EXPECT_TRUE(r.page()->loadOp());
    ASSERT_TRUE(r.waitImage());
    EXPECT_FALSE(r.page()->loadOp());
    EXPECT_FALSE(r.page()->imageDark());
    EXPECT_TRUE(r.page()->cgpdfTiledView()->isHidden());
    r.scroll->repaint();
    shot(*r.scroll, "zoom1");
    // The page is centred: (400 - 306) / 2 = 47 left; the box sits near the top left.
    const QPoint origin = r.page()->pos();
    EXPECT_EQ(pixel(*r.scroll, origin + QPoint(40, 30)), QColor(Qt::black));
    EXPECT_EQ(pixel(*r.scroll, origin + QPoint(250, 300)), QColor(Qt::white));

    r.scroll->setZoomScale(4);
    EXPECT_FLOAT_EQ(r.page()->currZoom(), 4.0f);
    EXPECT_FALSE(r.page()->cgpdfTiledView()->isHidden());
    ASSERT_TRUE(pvtest::waitFor([&] { return tilesSettled(r.page()); }));
    for (const TilePtr &t : r.page()->cgpdfTiledView()->layer().tiles())
        EXPECT_EQ(t->image().size(), QSize(512, 512)); // device pixels, not four times more
    // Look at the box's right edge (page x 236 of 612 → view 118 of 306 → 472 at zoom 4) and
    // at white paper across the tile joins (every 512 px).
    r.scroll->setContentOffset(QPointF(300, 100));
    r.page()->layoutTiles();
    ASSERT_TRUE(pvtest::waitFor([&] { return tilesSettled(r.page()); }));
    r.scroll->repaint();
    shot(*r.scroll, "zoom4");
    const QImage img = r.scroll->grab().toImage();
    const int edge = 472 - 300;
    EXPECT_EQ(img.pixelColor(edge - 3, 50), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(edge + 3, 50), QColor(Qt::white));
    for (int y = 0; y < img.height(); ++y)
        for (int x : {512 - 300 - 1, 512 - 300, 512 - 300 + 1})
            if (y > 300) { // below the box: paper
                ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
            }
    for (int x = 0; x < img.width(); ++x)
        for (int y : {512 - 100 - 1, 512 - 100, 512 - 100 + 1})
            if (x > edge + 2) {
                ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
            }
}

// A page that takes another's place in its scroll view, with nothing of it to show yet but its
// first tiles on the way, leaves the screen as it was instead of painting plain paper the tiles
// then paint over; a grab still paints it whole; the tiles' commit pays what was put off.
TEST(PageView, ReplacingPagePutsPaperOffForItsTiles)
{
    Reading r;
    ASSERT_TRUE(r.waitImage());
    // The first page of a scroll view replaced nothing: painted at once.
    EXPECT_TRUE(r.page()->owedPaper().isEmpty());
    r.scroll->setIndex(1);
    r.scroll->displayImagePdfViewHasAnno(QSizeF(306, 396), r.engine->handle(), false);
    PDFPageView *page = r.page();
    r.scroll->setZoomScale(2);
    page->layoutTiles();
    // Neither the image nor the tiles can have arrived: both come through the event loop.
    ASSERT_TRUE(page->backImage().isNull());
    ASSERT_TRUE(page->cgpdfTiledView()->layer().neededFlags() & TiledLayer::PassRunning);
    r.scroll->repaint();
    EXPECT_FALSE(page->owedPaper().isEmpty());
    // A grab paints paper where nothing else is yet.
    const QImage grabbed = page->grab().toImage();
    EXPECT_EQ(grabbed.pixelColor(grabbed.width() - 5, grabbed.height() - 5), QColor(Qt::white));
    ASSERT_TRUE(pvtest::waitFor([&] { return tilesSettled(page) && page->owedPaper().isEmpty(); }));

    // Without tiles coming (zoom 1: the image alone), nothing is put off.
    r.scroll->setIndex(2);
    r.scroll->displayImagePdfViewHasAnno(QSizeF(306, 396), r.engine->handle(), false);
    r.scroll->repaint();
    EXPECT_TRUE(r.page()->owedPaper().isEmpty());
}

TEST(PageView, ThemesAndARotatedPageInTiles)
{
    struct Case
    {
        const char *theme;
        int index;
        QSizeF size;
        QColor paper;
    };
    const Case cases[] = {{"Gray", 0, {306, 396}, QColor(65, 65, 65)},
                          {"Sepia", 0, {306, 396}, QColor(245, 239, 220)},
                          {"Default", 1, {396, 306}, QColor(Qt::white)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.theme);
        Reading r(c.index, c.size, QSize(500, 400));
        ASSERT_TRUE(r.waitImage());
        r.page()->setTheme(PageTheme::named(c.theme));
        r.scroll->setZoomScale(2);
        r.scroll->setContentOffset(QPointF(c.index == 1 ? 292 : 0, 0));
        r.page()->layoutTiles();
        ASSERT_TRUE(pvtest::waitFor([&] { return tilesSettled(r.page()); }));
        r.scroll->repaint();
        shot(*r.scroll, QStringLiteral("theme-%1-%2").arg(c.theme).arg(c.index));
        const QImage img = r.scroll->grab().toImage();
        const QColor paper = img.pixelColor(img.width() - 20, img.height() - 20);
        EXPECT_NEAR(paper.red(), c.paper.red(), 2);
        EXPECT_NEAR(paper.blue(), c.paper.blue(), 2);
        // Upright, the box sits at the top left; turned by 90 it sits at the top right
        // (view x 656..756, y 35..236 at zoom 2, seen from offset 292).
        const QPoint box = c.index == 1 ? QPoint(420, 100) : QPoint(100, 100);
        const QColor ink = img.pixelColor(box);
        EXPECT_EQ(ink.lightness() > 128, c.paper.lightness() < 128) << c.theme;
        if (c.index == 1) {
            EXPECT_EQ(img.pixelColor(40, 40), QColor(Qt::white));
        }
    }
}

// A real page of text at zoom 1 and 4, in the themes people read in, for a person to look at.
TEST(PageView, CorpusPageScreenshots)
{
    if (qEnvironmentVariable("PAGEVIEW_SHOTS").isEmpty())
        GTEST_SKIP() << "screenshots only on request";
    for (const char *theme : {"Default", "Sepia", "Gray"}) {
        Reading r(0, QSizeF(612, 792), QSize(1280, 800),
                  testsupport::corpusPath("pdf/gnuplot.pdf"));
        ASSERT_TRUE(r.waitImage());
        r.page()->setTheme(PageTheme::named(theme));
        r.scroll->repaint();
        shot(*r.scroll, QStringLiteral("corpus-%1-zoom1").arg(theme));
        r.scroll->setZoomScale(4);
        r.scroll->setContentOffset(QPointF(300, 200));
        r.page()->layoutTiles();
        ASSERT_TRUE(pvtest::waitFor([&] { return tilesSettled(r.page()); }));
        r.scroll->repaint();
        shot(*r.scroll, QStringLiteral("corpus-%1-zoom4").arg(theme));
    }
}

TEST(PageView, TilesShowOnlyAboveTheImageResolution)
{
    Reading r;
    ASSERT_TRUE(r.page());
    const double limit = r.page()->imageScale() * 1.2;
    r.page()->setCurrZoom(float(limit));
    EXPECT_TRUE(r.page()->cgpdfTiledView()->isHidden());
    r.page()->setCurrZoom(float(limit) + 0.01f);
    EXPECT_FALSE(r.page()->cgpdfTiledView()->isHidden());
    r.page()->setCurrZoom(1);
    EXPECT_TRUE(r.page()->cgpdfTiledView()->layer().tiles().empty());
}

TEST(PageView, LateImagesAndExportMode)
{
    Reading r;
    ASSERT_TRUE(r.waitImage());
    // An image for another view only goes there; one for the back image after the page left
    // its window changes nothing.
    PDFPageView *page = r.page();
    const QImage before = page->backImage();
    page->hide();
    r.scroll->hide();
    QImage black(10, 10, QImage::Format_RGB32);
    black.fill(Qt::black);
    page->setPageImage({{"image", black}, {"param", QStringLiteral("backImageView")}});
    EXPECT_EQ(page->backImage(), before);
    EXPECT_FALSE(page->imageDark());

    pvtest::FakeReader exporting;
    exporting.handle = r.engine->handle();
    exporting.sync = true;
    PDFPageView exported(1, 0, r.engine->handle(), QSizeF(306, 396), QRectF(0, 0, 612, 792),
                         &exporting, false);
    EXPECT_TRUE(exported.isExportRender());
    EXPECT_FALSE(exported.cgpdfTiledView());
    EXPECT_FALSE(exported.loadOp());
    EXPECT_TRUE(exporting.queued.empty());
    ASSERT_TRUE(exported.cgpdfView());
    const QImage img = exported.grab().toImage();
    EXPECT_EQ(img.pixelColor(40, 30), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(250, 300), QColor(Qt::white));
}

// Tile images are reused as they are: a page tile sets every pixel, inside the page, across its
// edge and wholly past it, so nothing of an image's earlier tile shows.
TEST(PageView, TilesSetEveryPixelOfAReusedImage)
{
    Reading r;
    ASSERT_TRUE(r.waitImage());
    CGPdfTiledView *view = r.page()->cgpdfTiledView();
    ASSERT_TRUE(view && view->clearsTile());
    view->setTheme(PageTheme::named("Sepia"));
    StandardTileProvider provider;
    provider.tileSizeX = provider.tileSizeY = 512;
    auto draw = [&](QPointF at, const QColor &before) {
        TilePtr tile = provider.provideTileAtPoint(at, 0.5, 0.5, false);
        QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
        image.fill(before);
        QPainter p(&image);
        p.translate(-tile->bounds.x(), -tile->bounds.y());
        p.scale(1 / tile->nativeZoomX, 1 / tile->nativeZoomY);
        view->drawTile(*tile, p);
        p.end();
        return image;
    };
    // The page view is 306 x 396: the second tile reaches past its right edge.
    for (QPointF at : {QPointF(10, 10), QPointF(300, 10), QPointF(1000, 1000)}) {
        const QImage cleared = draw(at, Qt::transparent);
        EXPECT_TRUE(draw(at, Qt::red) == cleared) << at.x();
    }
}

TEST(PageView, TileGeometry)
{
    Reading r;
    PDFPageView *p = r.page();
    ASSERT_TRUE(p);
    const PDFPageTile t = p->getTileFromRect(QRectF(76.5, 99, 76.5, 99));
    EXPECT_EQ(t.level, 2);
    EXPECT_EQ(t.column, 1);
    EXPECT_EQ(t.row, 1);
    EXPECT_EQ(p->getTileRect(t), QRectF(76.5, 99, 76.5, 99));
}

TEST(PageScrollView, ZoomLimitsDragAndWheel)
{
    Reading r;
    // Page by page: up to 20; continuous: a single page does not zoom.
    EXPECT_EQ(r.scroll->maximumZoomScale(), 20);
    r.reader.mode = 1;
    r.scroll->setMaxMinZoomScalesForCurrentBounds();
    EXPECT_EQ(r.scroll->maximumZoomScale(), 1);
    r.scroll->zoomPanBegan();
    r.scroll->zoomPanChanged(QPointF(100, 100), -100);
    EXPECT_EQ(r.scroll->zoomScale(), 1);
    r.scroll->zoomPanEnded();

    r.reader.mode = 0;
    r.scroll->setMaxMinZoomScalesForCurrentBounds();
    r.scroll->zoomPanBegan();
    EXPECT_EQ(r.scroll->startZoom(), 1);
    r.scroll->zoomPanChanged(QPointF(0, 0), -100);
    EXPECT_NEAR(r.scroll->zoomScale(), std::pow(1.01, 100), 1e-9);
    r.scroll->zoomPanChanged(QPointF(0, 0), -1000);
    EXPECT_EQ(r.scroll->zoomScale(), 20);
    r.scroll->zoomPanChanged(QPointF(0, 0), 1000);
    EXPECT_EQ(r.scroll->zoomScale(), 1);
    r.scroll->zoomPanEnded();
    EXPECT_EQ(r.scroll->startZoom(), 0);

    // A drag with Ctrl held zooms and does not scroll; a plain drag scrolls.
    r.scroll->setZoomScale(3);
    r.scroll->setContentOffset(QPointF(100, 100));
    QTest::mousePress(r.scroll.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(200, 300));
    QTest::mouseMove(r.scroll.get(), QPoint(200, 250));
    QTest::mouseMove(r.scroll.get(), QPoint(200, 200));
    QTest::mouseRelease(r.scroll.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(200, 200));
    EXPECT_NEAR(r.scroll->zoomScale(), 3 * std::pow(1.01, 100), 1e-6);
    const double zoomed = r.scroll->zoomScale();
    const QPointF before = r.scroll->contentOffset();
    QTest::mousePress(r.scroll.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    QTest::mouseMove(r.scroll.get(), QPoint(200, 280));
    QTest::mouseMove(r.scroll.get(), QPoint(200, 240));
    QTest::mouseRelease(r.scroll.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 240));
    r.scroll->stopScrolling();
    EXPECT_EQ(r.scroll->zoomScale(), zoomed);
    EXPECT_GT(r.scroll->contentOffset().y(), before.y());

    // The modifier wheel zooms about the pointer; a zero step changes nothing at all.
    auto wheel = [&](int dy, Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(100, 100), r.scroll->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, dy), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(r.scroll.get(), &e);
    };
    const QPointF o = r.scroll->contentOffset();
    wheel(0, Qt::ControlModifier);
    EXPECT_EQ(r.scroll->zoomScale(), zoomed);
    EXPECT_EQ(r.scroll->contentOffset(), o);
    wheel(120, Qt::AltModifier); // rolled forward: zoom in by 1.005^15
    EXPECT_NEAR(r.scroll->zoomScale(), zoomed * std::pow(1.005, 15), 1e-6);
    wheel(-120, Qt::ControlModifier); // and back
    EXPECT_NEAR(r.scroll->zoomScale(), zoomed, 1e-6);
}

// Zoomed in and scrolled to the page's far corner, stepping back out by the modifier wheel or
// the modifier drag keeps the page inside the view: once back at the page's own size it stands
// where it started, with none of it off the view and nothing blank beside it.
TEST(PageScrollView, ZoomingBackOutFromAFarCornerKeepsThePageInView)
{
    struct Case
    {
        const char *name;
        bool wheel;
    };
    for (const Case &c : {Case{"wheel", true}, Case{"drag", false}}) {
        SCOPED_TRACE(c.name);
        Reading r(0, QSizeF(400, 500), QSize(400, 500));
        r.scroll->setZoomScale(3);
        r.scroll->setContentOffset(r.scroll->maximumContentOffset());
        const QPoint at(300, 400);
        if (c.wheel) {
            for (int i = 0; i < 40 && r.scroll->zoomScale() > 1; ++i) {
                QWheelEvent e(at, r.scroll->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(r.scroll.get(), &e);
                const QPointF o = r.scroll->contentOffset(), max = r.scroll->maximumContentOffset();
                ASSERT_TRUE(o.x() >= 0 && o.y() >= 0 && o.x() <= max.x() + 1e-9
                            && o.y() <= max.y() + 1e-9)
                    << "zoom " << r.scroll->zoomScale() << " offset " << o.x() << "," << o.y()
                    << " beyond " << max.x() << "," << max.y();
            }
        } else {
            r.scroll->zoomPanBegan();
            r.scroll->zoomPanChanged(at, 60);
            r.scroll->zoomPanChanged(at, 500);
            r.scroll->zoomPanEnded();
        }
        ASSERT_EQ(r.scroll->zoomScale(), 1);
        EXPECT_EQ(r.scroll->contentOffset(), QPointF(0, 0));
        EXPECT_EQ(r.page()->geometry(), QRect(0, 0, 400, 500));
    }
}

TEST(PageScrollView, TransformForPage)
{
    struct Case
    {
        int index;
        QSizeF size;
        std::vector<std::pair<QPointF, QPointF>> points;
    };
    const Case cases[] = {
        {1, {396, 306}, {{{0, 0}, {0, 0}}, {{612, 0}, {0, 306}}, {{0, 792}, {396, 0}}}},
        {0, {306, 396}, {{{0, 0}, {0, 396}}, {{612, 792}, {306, 0}}}},
        {2, {150, 200}, {{{100, 50}, {0, 200}}, {{400, 450}, {150, 0}}}},
    };
    for (const Case &c : cases) {
        Reading r(c.index, c.size);
        const QTransform t = r.scroll->transformForPage(false);
        for (const auto &[page, view] : c.points) {
            EXPECT_NEAR(t.map(page).x(), view.x(), 1e-9) << c.index;
            EXPECT_NEAR(t.map(page).y(), view.y(), 1e-9) << c.index;
        }
        // Centred: shifted by half the free space.
        const QTransform centred = r.scroll->transformForPage(true);
        const QPointF shift((400 - c.size.width()) / 2, (500 - c.size.height()) / 2);
        EXPECT_NEAR((centred.map(QPointF(0, 0)) - t.map(QPointF(0, 0)) - shift).manhattanLength(),
                    0, 1e-9);
    }
}

TEST(PageScrollView, PenTouchesAndTheCurrentReader)
{
    class Tool final : public DrawingToolHost
    {
    public:
        QString mode = "penMode";
        bool autoDeselect = false;
        QStringList calls;
        QString drawMode() const override { return mode; }
        bool autoDeselectEraser() const override { return autoDeselect; }
        QVariantList drawActionList() const override { return {}; }
        void touchesBegan(const QPointF &, QWidget *) override { calls << "began"; }
        void touchesMoved(const QPointF &, QWidget *) override { calls << "moved"; }
        void touchesEnded(const QPointF &, QWidget *) override { calls << "ended"; }
        void touchesCancelled() override { calls << "cancelled"; }
        void drawTempAction() override { calls << "temp"; }
        void cacheDrawActionList() override { calls << "cache"; }
        void clearTempAction() override { calls << "clear"; }
        void setLimitBounds(const QRectF &) override { calls << "limit"; }
    };
    class DrawingReader final : public PageViewReader
    {
    public:
        pvtest::FakeReader *base;
        Tool *tool;
        bool closed = false;
        long pdfHandle() const override { return base->pdfHandle(); }
        long pdfHandleRender() const override { return base->pdfHandle(); }
        bool useCVPdfEngine() const override { return true; }
        bool syncmode() const override { return false; }
        QString currentBookMd5() const override { return base->md5; }
        QString currBookMd5Real() const override { return base->md5; }
        long long currPageIndex() const override { return 0; }
        int pageNoFromIndex(long long i) const override { return int(i + 1); }
        QRectF mediaRectFromIndex(long long i) const override { return base->mediaRectFromIndex(i); }
        QRectF pdfCropRectFromIndex(long long, bool) const override { return QRectF(0, 0, 1, 1); }
        float pdfZoomScale() const override { return 1; }
        double pagingZoomScale() const override { return 1; }
        int pageLayout() const override { return 1; }
        int viewmode() const override { return 0; }
        bool alwaysOCRPro() const override { return false; }
        bool neverOCRPro() const override { return true; }
        bool blurMode() const override { return false; }
        int highlightMode() const override { return 4; }
        bool canDrawAnnotations() const override { return true; }
        bool requireDisplayTextCoords() const override { return false; }
        bool testPageBusy() override { return false; }
        void enqueue(std::shared_ptr<PDFRenderOperation> op) override { base->enqueue(op); }
        DrawingToolHost *highlightViewController() const override { return tool; }
        void penHighlight(const QPointF &) override {}
        void cancelDelayCloseHighlightEdit() override {}
        void triggleDelayCloseHighlightEdit() override {}
        void closeHighlightEdit(bool commit) override { closed = commit; }
        void refreshFilter() override {}
        QWidget *view() const override { return nullptr; }
    };
    class Pane final : public DocumentPaneHost
    {
    public:
        int previous = 0;
        void goToPreviousTool() override { ++previous; }
    };

    Reading r;
    Tool tool;
    DrawingReader drawing;
    drawing.base = &r.reader;
    drawing.tool = &tool;
    Pane pane;
    r.scroll->setReader(&drawing);
    PageViewHosts::shared().currentReader = [&](const QWidget *) -> PageViewReader * {
        return &r.reader; // another reader is current
    };
    PageViewHosts::shared().documentPane = [&](const QWidget *) -> DocumentPaneHost * {
        return &pane;
    };
    int activations = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "ActiveBookViewController", nullptr,
        [&](const Notification &n) { activations += n.object == r.scroll.get(); });

    QTest::mousePress(r.scroll.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(r.scroll.get(), QPoint(110, 110));
    QTest::mouseRelease(r.scroll.get(), Qt::LeftButton, Qt::NoModifier, QPoint(110, 110));
    EXPECT_EQ(tool.calls, QStringList({"began", "moved", "temp", "ended", "limit", "cache"}));
    EXPECT_EQ(activations, 1);

    // Ending an eraser stroke commits at once and, with auto-deselect, returns to the last tool.
    tool.calls.clear();
    tool.mode = "eraserMode";
    tool.autoDeselect = true;
    QTest::mouseClick(r.scroll.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(tool.calls.contains("clear"));
    EXPECT_FALSE(tool.calls.contains("cache"));
    EXPECT_TRUE(drawing.closed);
    EXPECT_EQ(pane.previous, 1);

    PageViewHosts::shared() = PageViewHosts();
}

TEST(PageScrollView, RelayoutAndNoReader)
{
    Reading r;
    r.scroll->setZoomScale(3);
    const QPointF centre = r.scroll->pointToCenterAfterRotation();
    EXPECT_GT(r.scroll->scaleToRestoreAfterRotation(), 0);
    r.scroll->restoreCenterPointScale(QPointF(10, 10), 3); // near the corner: clamped
    EXPECT_EQ(r.scroll->zoomScale(), 1);
    EXPECT_EQ(r.scroll->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(r.scroll->scaleToRestoreAfterRotation(), 0);
    Q_UNUSED(centre)

    // Without an open PDF, or with a zero height, the slot stays empty.
    r.reader.handle = 0;
    r.scroll->displayImagePdfViewHasAnno(QSizeF(306, 396), 0, false);
    EXPECT_FALSE(r.scroll->imageView());
    r.reader.handle = r.engine->handle();
    r.scroll->displayImagePdfViewHasAnno(QSizeF(306, 0), r.engine->handle(), false);
    EXPECT_FALSE(r.scroll->imageView());
    EXPECT_FALSE(r.scroll->accessibleName().isEmpty());
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(r.scroll.get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Graphic);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Page 1"));
}

TEST(ImageScrollView, SizeImageAndBlend)
{
    QlUIScrollImageView v;
    v.resize(300, 200);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&v);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Graphic);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    v.setSize(QSizeF(200, 100));
    EXPECT_EQ(v.size(), QSizeF(200, 100));
    EXPECT_EQ(v.imageView()->geometry().size(), QSize(200, 100));
    EXPECT_EQ(v.blendView()->geometry().size(), QSize(200, 100));
    EXPECT_TRUE(v.blendView()->testAttribute(Qt::WA_TransparentForMouseEvents));

    v.setImage(QImage());
    EXPECT_TRUE(v.image().isNull());
    EXPECT_EQ(v.blendColor(), QColor(Qt::white)); // the default theme blends with white

    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(QColor(200, 100, 50));
    v.setImage(img);
    v.show();
    const QImage shown = v.grab().toImage();
    EXPECT_EQ(shown.pixelColor(v.imageView()->geometry().center()), QColor(200, 100, 50));
}

// The excerpt layers draw through their delegate in page-view coordinates, only once a
// render-info record exists; the first layer multiplies over the page unless the theme is dark.
TEST(ExcerptLayers, DrawThroughTheDelegateAndMultiply)
{
    class Marks final : public PDFSelViewDelegate
    {
    public:
        std::atomic<int> draws{0};
        std::atomic<int> infos{0};
        QRectF firstClip;
        QMutex mutex;
        bool drawsSelLayerWithRenderInfo() const override { return true; }
        void drawSelLayerLayerIndexInContextRenderInfo(const QRectF &clip, qint64 index,
                                                       QPainter &p, const QVariantMap &info) override
        {
            {
                QMutexLocker lock(&mutex);
                if (firstClip.isNull())
                    firstClip = clip;
            }
            ++draws;
            p.fillRect(info.value("rect").toRectF(), QColor(255, 255, 0));
            Q_UNUSED(index)
        }
        std::optional<QVariantMap> calcRenderInfo() override
        {
            ++infos;
            // Across the box's lower edge: half over black, half over paper.
            return QVariantMap{{"rect", QRectF(20, 40, 100, 40)}};
        }
    };
    struct Case
    {
        const char *theme;
        bool multiplies;
    };
    for (const Case &c : {Case{"Default", true}, Case{"Gray", false}}) {
        SCOPED_TRACE(c.theme);
        Reading r;
        ASSERT_TRUE(r.waitImage());
        PDFPageView *page = r.page();
        page->setTheme(PageTheme::named(c.theme));
        EXPECT_EQ(page->selViewMultiplies(), c.multiplies);
        Marks marks;
        PDFSelTiledView *sel = page->selView();
        ASSERT_TRUE(sel);
        sel->setDelegate(&marks);
        sel->setHidden(false);
        // No record yet: tiles are laid out but stay empty.
        ASSERT_TRUE(pvtest::waitFor([&] { return sel->layer().neededFlags() == 0 && !sel->layer().tiles().empty(); }));
        EXPECT_EQ(marks.draws.load(), 0);

        sel->setNeedsDisplayFast();
        EXPECT_EQ(marks.infos.load(), 1);
        pvtest::waitFor([] { return false; }, 50); // the wait is the check
        EXPECT_EQ(marks.draws.load(), 0); // a new record alone redraws nothing

        const QList<qint64> before = tileImageKeys(sel->layer());
        sel->setNeedsDisplay();
        ASSERT_TRUE(pvtest::waitFor([&] { return tilesRedrawn(sel->layer(), before); }));
        EXPECT_GT(marks.draws.load(), 0);
        r.scroll->repaint();
        const QImage img = r.scroll->grab().toImage();
        const QPoint origin = page->pos();
        // Over paper the mark is yellow; over the black box it multiplies to black, unless the
        // dark theme composites it normally.
        EXPECT_EQ(img.pixelColor(origin + QPoint(100, 70)), QColor(255, 255, 0));
        EXPECT_EQ(img.pixelColor(origin + QPoint(100, 45)),
                  c.multiplies ? QColor(Qt::black) : QColor(255, 255, 0));
        // The delegate's clip is in page-view coordinates, reaching past the page's edges.
        QMutexLocker lock(&marks.mutex);
        EXPECT_LE(marks.firstClip.left(), 0);
        sel->setDelegate(nullptr);
    }
}

TEST(ExcerptLayers, FloatingLayerAndTakeDown)
{
    Reading r;
    PDFPageView *page = r.page();
    EXPECT_EQ(excerptLayerFrame(QSizeF(306, 396)), QRectF(-500, -100, 1306, 596));
    ASSERT_TRUE(page->selViewAnnotation());
    EXPECT_EQ(page->selViewAnnotation()->layerIndex(), 1);
    page->startFloatAnnotation();
    ASSERT_TRUE(page->selViewAnnotationFloat());
    EXPECT_EQ(page->selViewAnnotationFloat()->layerIndex(), 2);
    EXPECT_FALSE(page->selViewAnnotationFloat()->isHidden());
    page->stopFloatAnnotation();
    EXPECT_FALSE(page->selViewAnnotationFloat());
    page->removeFromSuperview();
    EXPECT_FALSE(page->selView()->delegate());
    EXPECT_FALSE(page->loadOp());
}

// A dark page image turns the excerpt layer's multiply off and tells the reader; the blur mode
// makes a blurred copy off the main thread; a rebuilt page view can carry the old image over.
TEST(PageView, DarkPagesBlurAndCarriedImages)
{
    Reading r;
    ASSERT_TRUE(r.waitImage());
    PDFPageView *page = r.page();
    EXPECT_TRUE(page->selViewMultiplies());
    QImage black(200, 260, QImage::Format_RGB32);
    black.fill(Qt::black);
    r.reader.blur = true;
    page->setPageImage({{"image", black}, {"param", QStringLiteral("backImageView")}});
    EXPECT_TRUE(page->imageDark());
    EXPECT_FALSE(page->selViewMultiplies());
    EXPECT_EQ(r.reader.filterRefreshes, 1);
    ASSERT_TRUE(pvtest::waitFor([&] { return !page->blurImage().isNull(); }));
    EXPECT_EQ(page->blurImage().size(), black.size());

    // An image for another view leaves the page image alone.
    QImage white(10, 10, QImage::Format_RGB32);
    white.fill(Qt::white);
    page->setPageImage({{"image", white}, {"param", QStringLiteral("elsewhere")}});
    EXPECT_EQ(page->backImage().size(), black.size());
    // The operation's own judgement of its image is taken as it is.
    page->setPageImage(
        {{"image", black}, {"param", QStringLiteral("backImageView")}, {"dark", false}});
    EXPECT_FALSE(page->imageDark());

    r.scroll->setCacheImage(true);
    QPointer<PDFPageView> old(page);
    r.scroll->displayImagePdfViewHasAnno(QSizeF(306, 396), r.engine->handle(), false);
    ASSERT_NE(r.page(), page);
    EXPECT_EQ(r.page()->cachedImage().size(), black.size()); // shown until its own arrives
    // The page taken down holds none of its page-sized images while it waits to be deleted.
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->backImage().isNull());
    EXPECT_TRUE(old->blurImage().isNull());
    EXPECT_TRUE(old->cachedImage().isNull());
}

// Recall mode covers the excerpts with the page's blurred copy, which is made after the page
// image arrives: the excerpt layer draws again once the copy is there.
TEST(PageView, TheBlurredCopyIsDrawnOnceItIsMade)
{
    class BlurSeen final : public PDFSelViewDelegate
    {
    public:
        explicit BlurSeen(PDFPageView *page) : m_page(page) {}
        std::atomic<int> draws{0};
        std::atomic<int> drawsWithBlur{0};
        bool drawsSelLayerWithRenderInfo() const override { return true; }
        void drawSelLayerLayerIndexInContextRenderInfo(const QRectF &, qint64, QPainter &,
                                                       const QVariantMap &) override
        {
            ++draws;
            if (!m_page->blurImage().isNull()) // thread-safe: the copy is kept under a lock
                ++drawsWithBlur;
        }
        std::optional<QVariantMap> calcRenderInfo() override { return QVariantMap{}; }

    private:
        PDFPageView *m_page;
    };
    Reading r;
    ASSERT_TRUE(r.waitImage());
    PDFPageView *page = r.page();
    BlurSeen seen(page);
    PDFSelTiledView *sel = page->selView();
    ASSERT_TRUE(sel);
    sel->setDelegate(&seen);
    sel->setHidden(false);
    sel->setNeedsDisplay();
    ASSERT_TRUE(pvtest::waitFor([&] { return seen.draws.load() > 0 && sel->layer().neededFlags() == 0; }));
    EXPECT_EQ(seen.drawsWithBlur.load(), 0);

    r.reader.blur = true;
    QImage paper(200, 260, QImage::Format_RGB32);
    paper.fill(Qt::white);
    page->setPageImage({{"image", paper}, {"param", QStringLiteral("backImageView")}});
    ASSERT_TRUE(pvtest::waitFor([&] { return !page->blurImage().isNull(); }));
    EXPECT_TRUE(pvtest::waitFor([&] { return seen.drawsWithBlur.load() > 0; }))
        << "the excerpt layer was not drawn again with the blurred copy";
    sel->setDelegate(nullptr);

    // The layer multiplies in recall mode too, so that the excerpts' tints darken what a
    // scratch reveals: the covers are laid beneath it, over the page.
    for (const bool blur : {true, false}) {
        r.reader.blur = blur;
        r.scroll->displayImagePdfViewHasAnno(QSizeF(306, 396), r.engine->handle(), false);
        ASSERT_TRUE(r.page());
        EXPECT_TRUE(r.page()->selViewMultiplies()) << "recall mode " << blur;
        EXPECT_EQ(r.page()->calcRenderInfo()->value("blurBeneath").toBool(), blur)
            << "recall mode " << blur;
    }
}

// The stroke-view setting decides who draws the page's ink: with it on, a stroke view covering
// the page (named after the document and page, passing pointer events through) and no tiled
// ink layer; with it off, the tiled ink layer and no stroke view. The view leaves with the page.
TEST(PageView, StrokeViewFollowsTheSetting)
{
    UnlaunchedApp shell;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "setting on" : "setting off");
        shell.app->rawSetMetalSupported(on);
        Reading r;
        PDFPageView *page = r.page();
        ASSERT_TRUE(page);
        EXPECT_EQ(PDFPageView::strokeViewEnabled(), on);
        EXPECT_EQ(page->metalViewAnnotation() != nullptr, on);
        EXPECT_EQ(page->selViewAnnotation() == nullptr, on);
        EXPECT_TRUE(page->selView());
        if (CCMetalView *ink = page->metalViewAnnotation()) {
            EXPECT_EQ(ink->parentWidget(), page);
            EXPECT_EQ(ink->geometry(), page->rect());
            EXPECT_EQ(ink->pageID(), r.reader.md5 + "_" + QString::number(page->pageNo()));
            EXPECT_TRUE(ink->testAttribute(Qt::WA_TransparentForMouseEvents));
            EXPECT_TRUE(ink->adjustColorOnDark());
            EXPECT_FALSE(ink->paintMode());
            EXPECT_EQ(ink->mediaRect(), page->cvtPageRect());
            page->removeFromSuperview();
            EXPECT_FALSE(page->metalViewAnnotation());
        }
    }
}

// The stroke view's drawable stays within the pixel budget and the side limit, keeping the
// page's proportions; pages within both keep their size.
TEST(PageView, StrokeViewSizeLimits)
{
    struct Case
    {
        QSizeF page;
        double scale;
        QSizeF want;
    };
    const Case cases[] = {
        {{612, 792}, 2, {612, 792}},         // within both
        {{3072, 3072}, 1, {3072, 3072}},     // exactly the budget
        {{4000, 3000}, 1, {3547.2, 2660.4}}, // over the budget: scaled by sqrt
        {{2000, 2000}, 2, {1536, 1536}},     // the budget counts device pixels
        {{20000, 100}, 1, {8192, 40.96}},    // too wide
        {{100, 20000}, 1, {40.96, 8192}},    // too tall
        {{9000, 100}, 2, {4096, 45.511}},    // the side limit in device pixels
    };
    for (const Case &c : cases) {
        const QSizeF got = PDFPageView::strokeViewSize(c.page, c.scale);
        SCOPED_TRACE(QString("%1x%2 @%3")
                         .arg(c.page.width())
                         .arg(c.page.height())
                         .arg(c.scale)
                         .toStdString());
        EXPECT_NEAR(got.width(), c.want.width(), 0.05);
        EXPECT_NEAR(got.height(), c.want.height(), 0.05);
        EXPECT_LE(got.width() * got.height() * c.scale * c.scale, 9437184 * 1.0001);
        EXPECT_LE(std::max(got.width(), got.height()) * c.scale, 8192.01);
    }
}

// With cloze emphasis on, the arrived page image reaches the stroke view as its blurred
// backdrop covering the page's media rectangle; with it off, neither the arrival nor a
// "RefreshGaussian" request hands it over.
TEST(PageView, StrokeViewGetsTheBlurredPageForCloze)
{
    UnlaunchedApp shell;
    shell.app->rawSetMetalSupported(true);
    Board board;
    PageViewHosts::shared().studyBoard = [&](const QWidget *) { return &board; };
    for (const bool cloze : {true, false}) {
        SCOPED_TRACE(cloze ? "cloze on" : "cloze off");
        board.cloze = cloze;
        Reading r;
        ASSERT_TRUE(r.waitImage());
        CCMetalView *ink = r.page()->metalViewAnnotation();
        ASSERT_TRUE(ink);
        if (cloze) {
            EXPECT_TRUE(pvtest::waitFor([&] { return !ink->gaussianRect().isNull(); }, 20000));
            EXPECT_EQ(ink->gaussianRect(), r.page()->cvtPageRect());
        } else {
            NotificationCenter::defaultCenter()->postNotificationName("RefreshGaussian", nullptr);
            QTest::qWait(600);
            EXPECT_TRUE(ink->gaussianRect().isNull());
        }
    }
    PageViewHosts::shared() = PageViewHosts();
}

// The stroke view shows the pen tool's finished actions of this page of this document only,
// in list order, and is in paint mode from highlight mode 4 on.
TEST(PageView, StrokeViewActionsAndPaintMode)
{
    class Tool final : public DrawingToolHost
    {
    public:
        QVariantList actions;
        QString drawMode() const override { return "penMode"; }
        bool autoDeselectEraser() const override { return false; }
        QVariantList drawActionList() const override { return actions; }
        void touchesBegan(const QPointF &, QWidget *) override {}
        void touchesMoved(const QPointF &, QWidget *) override {}
        void touchesEnded(const QPointF &, QWidget *) override {}
        void touchesCancelled() override {}
        void drawTempAction() override {}
        void cacheDrawActionList() override {}
        void clearTempAction() override {}
        void setLimitBounds(const QRectF &) override {}
    };
    UnlaunchedApp shell;
    shell.app->rawSetMetalSupported(true);
    const QString md5(64, QLatin1Char('a'));
    auto action = [](QString book, QVariant page, int id) {
        return QVariantMap{{"bookmd5", book}, {"pageNo", page}, {"id", id}};
    };
    Tool tool;
    tool.actions = {action(md5, 1, 1),   action(md5, 2, 2), action(QString(64, 'b'), 1, 3),
                    action(md5, "1", 4), QVariant(),        action(md5, 1, 5)};
    struct Case
    {
        int highlight;
        bool paint;
    };
    for (const Case c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{5, true}}) {
        SCOPED_TRACE(c.highlight);
        QTemporaryDir dir;
        auto engine = std::make_unique<pvtest::EngineView>(pvtest::writeThreePages(dir.path()));
        pvtest::FakeReader reader;
        reader.handle = engine->handle();
        reader.highlight = c.highlight;
        reader.tool = &tool;
        PDFPageView page(1, 0, engine->handle(), QSizeF(306, 396), QRectF(0, 0, 612, 792), &reader,
                         true);
        CCMetalView *ink = page.metalViewAnnotation();
        ASSERT_TRUE(ink);
        EXPECT_EQ(ink->paintMode(), c.paint);
        auto ids = [&] {
            QList<int> out;
            for (const QVariant &a : ink->actions())
                out << a.toMap().value("id").toInt();
            return out;
        };
        EXPECT_EQ(ids(), (QList<int>{1, 4, 5}));
        // A stroke drawn since, and another tool: the next layout of the page hands them on.
        const QVariantList before = tool.actions;
        tool.actions.append(action(md5, 1, 6));
        reader.highlight = c.highlight >= 4 ? 0 : 4;
        page.layoutTiles();
        EXPECT_EQ(ink->paintMode(), !c.paint);
        EXPECT_EQ(ids(), (QList<int>{1, 4, 5, 6}));
        tool.actions = before;
    }
}

// With the stroke view on, it is the only layer that draws the page's ink: it gets the page's
// notes (again after they changed) and the tapped stroke, and draws their strokes when the
// page's layers are refreshed.
TEST(PageView, StrokeViewDrawsTheInkOfThePageNotes)
{
    UnlaunchedApp shell;
    shell.app->rawSetMetalSupported(true);
    QTemporaryDir dir;
    QlModelTool::registerWithModel();
    auto opened = store::Store::open(dir.filePath("notes.sqlite"), QlDataModel::managedObjectModel(),
                                     {store::JournalMode::Delete});
    ASSERT_TRUE(opened.ok());
    auto context = store::Context::create(opened.value());
    ASSERT_TRUE(context.ok());
    auto *annot = dynamic_cast<QlBookNote *>(context.value()->insertNewObject("BookNote"));
    annot->setNoteid(QStringLiteral("page-ink"));
    annot->setZindex(QlNoteFlags::setHidden(QlNoteFlags::setAnnotation(0, true), true));
    for (const char *key : {"startpage", "endpage"})
        annot->setPrimitiveValue(key, 1);
    for (const char *key : {"startpos", "endpos"})
        annot->setPrimitiveValue(key, "0,0");
    const auto stroke = [](double y) {
        return QlStrokeRecord::make({{100, y}, {500, y}}, {12, 12},
                                    QlStrokeRecord::colorString(Qt::black));
    };
    const QVariantMap first = stroke(200);
    annot->setNotes({first});
    // An excerpt of the page holding a stroke of its own: not page ink.
    auto *excerpt = dynamic_cast<QlBookNote *>(context.value()->insertNewObject("BookNote"));
    excerpt->setNoteid(QStringLiteral("excerpt"));
    for (const char *key : {"startpage", "endpage"})
        excerpt->setPrimitiveValue(key, 1);
    excerpt->setPrimitiveValue("startpos", "1,10");
    excerpt->setPrimitiveValue("endpos", "1,40");
    excerpt->setNotes({first});

    Reading r;
    PDFPageView *page = r.page();
    ASSERT_TRUE(page);
    CCMetalView *ink = page->metalViewAnnotation();
    ASSERT_TRUE(ink);
    EXPECT_FALSE(page->selViewAnnotation());
    page->setBookNotes({excerpt, annot});
    ASSERT_EQ(ink->bookNotes().size(), 1);
    EXPECT_EQ(ink->bookNotes().first().noteid, QStringLiteral("page-ink"));
    EXPECT_EQ(ink->bookNotes().first().comments, QVariantList{first});

    page->setTapObject(first);
    EXPECT_EQ(ink->tapObject(), first);
    page->setTapObject(QVariant());
    EXPECT_TRUE(ink->tapObject().isEmpty());

    const auto inked = [ink] {
        const QImage frame = ink->presentedFrame();
        int n = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                n += qAlpha(frame.pixel(x, y)) > 128;
        return n;
    };
    page->refreshUserLayer();
    ASSERT_TRUE(pvtest::waitFor([&] { return inked() > 0; }, 10000)) << "no stroke drawn";
    const int one = inked();

    // A stroke added to the note shows at the next refresh, without the notes set again.
    annot->setNotes({first, stroke(600)});
    page->refreshUserLayer();
    EXPECT_TRUE(pvtest::waitFor([&] { return inked() > one * 3 / 2; }, 10000))
        << "the added stroke was not drawn: " << one << " then " << inked();
    r.scroll.reset();
}

// A page drawn into a rectangle keeps its aspect, sits centred in a frame and shows its
// content where the page has it; nothing is drawn without a page.
TEST(PageView, PageDrawnIntoARectangle)
{
    QTemporaryDir dir;
    pvtest::EngineView engine(pvtest::writeThreePages(dir.path()));
    QImage canvas(400, 400, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    drawlib::DrawPDFPageInRect(&p, engine.handle(), 1, QRectF(0, 0, 400, 396));
    drawlib::DrawPDFPageInRect(&p, engine.handle(), 99, QRectF(0, 0, 400, 400));
    drawlib::DrawPDFPageInRect(&p, 0, 1, QRectF(0, 0, 400, 400));
    drawlib::DrawPDFPageInRect(nullptr, engine.handle(), 1, QRectF(0, 0, 400, 400));
    p.end();
    // 612 x 792 into 400 x 396: scale 0.5, 306 wide, centred at x 47.
    struct Case
    {
        QPoint at;
        QColor want;
    };
    const Case cases[] = {
        {{47 + 60, 40}, Qt::black},   // the page's box, top left
        {{47 + 200, 300}, Qt::white}, // blank page
        {{20, 200}, Qt::transparent}, // beside the fitted page
        {{380, 200}, Qt::transparent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1,%2").arg(c.at.x()).arg(c.at.y()).toStdString());
        const QColor got = canvas.pixelColor(c.at);
        EXPECT_EQ(got.alpha(), c.want.alpha());
        if (c.want.alpha()) {
            EXPECT_NEAR(got.lightness(), c.want.lightness(), 30);
        }
    }
}

namespace {

// Draws one solid rectangle of the record in a colour on every layer it is asked for.
class SolidMarks final : public PDFSelViewDelegate
{
public:
    std::atomic<int> draws{0};
    bool drawsSelLayerWithRenderInfo() const override { return true; }
    void drawSelLayerLayerIndexInContextRenderInfo(const QRectF &, qint64, QPainter &p,
                                                   const QVariantMap &info) override
    {
        ++draws;
        for (const QVariant &r : info.value("rects").toList())
            p.fillRect(r.toRectF(), QColor(255, 255, 0));
    }
    QVariantList rects;
    std::optional<QVariantMap> calcRenderInfo() override { return QVariantMap{{"rects", rects}}; }
};

class SolidItem final : public PageOverlayItem
{
public:
    SolidItem(QRectF frame, QColor colour) : m_colour(colour) { setFrame(frame); }
    void paint(QPainter &p) const override { p.fillRect(frame(), m_colour); }

private:
    QColor m_colour;
};

bool yellowish(QColor c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() < 40;
}

} // namespace

// Excerpt marks may reach 500 points past the page's sides and 100 past its top and bottom:
// the layer spans that frame, lays tiles out over its visible part, and the page scroll view
// paints the margin (clipped to itself). Overlay items sit beneath the multiplied layer.
TEST(ExcerptLayers, MarksReachPastThePageAndOverlaysSitBeneath)
{
    Reading r(0, QSizeF(306, 396), QSize(1000, 640));
    ASSERT_TRUE(r.waitImage());
    PDFPageView *page = r.page();
    SolidMarks marks;
    // Left of the page, above it, and one across the box's lower edge inside the page.
    marks.rects = {QRectF(-60, 20, 40, 40), QRectF(100, -60, 40, 40), QRectF(150, 200, 60, 20)};
    PDFSelTiledView *sel = page->selView();
    sel->setDelegate(&marks);
    sel->setHidden(false);
    ASSERT_TRUE(pvtest::waitFor([&] { return sel->layer().neededFlags() == 0; }));
    EXPECT_EQ(sel->layer().bounds().size(), QSizeF(1306, 596));
    // Tiles cover the margin left of the page, not only the page.
    bool leftMargin = false;
    for (const TilePtr &t : sel->layer().tiles())
        leftMargin = leftMargin || t->frame().left() < 500;
    EXPECT_TRUE(leftMargin);

    auto *blue = page->hotWordsView().addItem(
        std::make_unique<SolidItem>(QRectF(140, 205, 40, 10), QColor(0, 0, 255)));
    page->highlightsView().addItem(
        std::make_unique<SolidItem>(QRectF(30, 300, 20, 20), QColor(0, 160, 0)));
    const QList<qint64> before = tileImageKeys(sel->layer());
    sel->setNeedsDisplay();
    ASSERT_TRUE(pvtest::waitFor([&] { return tilesRedrawn(sel->layer(), before); }));
    EXPECT_GT(marks.draws.load(), 0);
    r.scroll->repaint();
    QImage img = r.scroll->grab().toImage();
    const QPoint o = page->pos();
    shot(*r.scroll, "excerpt-overhang");
    EXPECT_TRUE(yellowish(img.pixelColor(o + QPoint(-40, 40)))) << "left margin";
    EXPECT_TRUE(yellowish(img.pixelColor(o + QPoint(120, -40)))) << "top margin";
    EXPECT_FALSE(yellowish(img.pixelColor(o + QPoint(-80, 40)))) << "outside the mark";
    // Blue item under the yellow mark multiplies to black; beside it stays blue.
    EXPECT_EQ(img.pixelColor(o + QPoint(160, 210)), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(o + QPoint(145, 210)), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(o + QPoint(40, 310)), QColor(0, 160, 0));

    blue->setHidden(true);
    page->hotWordsView().itemsChanged();
    r.scroll->repaint();
    img = r.scroll->grab().toImage();
    EXPECT_GT(img.pixelColor(o + QPoint(145, 210)).blue(), 240);
    EXPECT_GT(img.pixelColor(o + QPoint(145, 210)).red(), 240);
    EXPECT_TRUE(page->hotWordsView().removeItem(blue));
    EXPECT_FALSE(page->hotWordsView().removeItem(blue));
    sel->setDelegate(nullptr);
}

// "Remove Page" is enabled exactly on a page after the first without content and drawing;
// hidden annotation and contents notes count only with comments or image boxes.
TEST(PageView, RemovePageButtonFollowsContentAndDrawing)
{
    QTemporaryDir dir;
    QlModelTool::registerWithModel();
    auto opened = store::Store::open(dir.filePath("notes.sqlite"), QlDataModel::managedObjectModel(),
                                     {store::JournalMode::Delete});
    ASSERT_TRUE(opened.ok());
    auto context = store::Context::create(opened.value());
    ASSERT_TRUE(context.ok());
    int made = 0;
    auto note = [&](int zindex, const QVariantMap &values) {
        auto *n = dynamic_cast<QlBookNote *>(context.value()->insertNewObject("BookNote"));
        // A note without an id counts as deleted and leaves the page's list.
        n->setNoteid(QStringLiteral("note-%1").arg(++made));
        n->setZindex(zindex);
        for (auto it = values.begin(); it != values.end(); ++it)
            n->setPrimitiveValue(it.key(), it.value());
        return n;
    };
    const int annot = QlNoteFlags::setAnnotation(0, true);
    const int toc = QlNoteFlags::setToc(0, true);
    QlBookNote *excerpt = note(0, {});
    QlBookNote *bareAnnot = note(annot, {});
    QlBookNote *bareToc = note(toc, {});
    QlBookNote *annotWithBox = note(annot, {});
    annotWithBox->setHighlights(QVariantList{QVariantMap{{"rect", QRectF(1, 1, 5, 5)}}});
    QlBookNote *annotWithComment = note(annot, {});
    annotWithComment->setNotes(QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "x"}}});

    struct Case
    {
        const char *name;
        int index;
        QList<QlBookNote *> notes;
        QVariant drawing;
        bool enabled;
    };
    const Case cases[] = {
        {"empty later page", 1, {}, {}, true},
        {"first page", 0, {}, {}, false},
        {"hidden notes only", 2, {bareAnnot, bareToc}, {}, true},
        {"an excerpt", 1, {bareAnnot, excerpt}, {}, false},
        {"an image box", 1, {annotWithBox}, {}, false},
        {"a comment", 1, {annotWithComment}, {}, false},
        {"a drawing", 1, {}, QByteArray("ink"), false},
        {"an empty drawing is none", 1, {}, QByteArray(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reading r(c.index);
        PDFPageView *page = r.page();
        auto *remove = new QPushButton("Remove Page", page);
        remove->setProperty("tag", PDFPageView::kRemovePageTag);
        auto *other = new QPushButton("Other", page);
        other->setEnabled(false);
        page->setBookNotes(c.notes);
        page->setDrawingObj(c.drawing);
        EXPECT_EQ(remove->isEnabled(), c.enabled);
        EXPECT_FALSE(other->isEnabled()) << "only the tagged button changes";
        EXPECT_EQ(page->drawingObj().isValid(), !c.enabled && c.drawing.isValid());
        // The drawing shows the first excerpt layer and reaches it.
        EXPECT_FALSE(page->selView()->isHidden());
        EXPECT_EQ(page->selView()->drawing(), page->drawingObj());
    }
}

// The page's zooming scroll view: the reader's own in the continuous layout, else the page
// scroll view around the page; none without either.
TEST(PageView, WorkScrollView)
{
    Reading r;
    PDFPageView *page = r.page();
    ZoomingScrollView readerScroll;
    EXPECT_EQ(page->superScrollView(), r.scroll.get());
    EXPECT_EQ(page->workScrollView(), r.scroll.get());
    r.reader.layout = 0;
    EXPECT_EQ(page->workScrollView(), nullptr); // the fake reader has no scroll view of its own
    r.reader.inner = &readerScroll;
    EXPECT_EQ(page->workScrollView(), &readerScroll);
    r.reader.layout = 1;
    page->setParent(nullptr);
    EXPECT_EQ(page->workScrollView(), nullptr);
    delete page;
}

// The recognition progress display covers the page's lower 260 points at the page's zoom, is
// replaced by a new one, hides and lets go when asked, and never shows during a presentation.
TEST(PageView, RecognitionProgressDisplay)
{
    Board board;
    board.language = "de";
    PageViewHosts::shared().studyBoard = [&](const QWidget *) { return &board; };
    {
        Reading r;
        PDFPageView *page = r.page();
        page->showHUD(true);
        QPointer<PageProgressHUD> first = page->HUD();
        ASSERT_TRUE(first);
        first->setProgress(0.4);
        ASSERT_TRUE(r.waitImage());
        shot(*r.scroll, "recognition-progress");
        EXPECT_EQ(first->geometry(), QRect(0, 396 - 260, 306, 260));
        EXPECT_TRUE(first->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(first->labelText().contains("German")) << first->labelText().toStdString();
        r.scroll->setZoomScale(2);
        EXPECT_EQ(first->geometry(), QRect(0, (396 - 260) * 2, 612, 520));

        page->showHUD(true);
        QPointer<PageProgressHUD> second = page->HUD();
        ASSERT_TRUE(second);
        EXPECT_NE(first.data(), second.data());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(first);

        page->showHUD(false);
        EXPECT_FALSE(page->HUD());
        board.presenting = true;
        page->showHUD(true);
        EXPECT_FALSE(page->HUD());
        board.presenting = false;
        page->showHUD(true);
        QPointer<PageProgressHUD> third = page->HUD();
        page->removeFromSuperview();
        EXPECT_FALSE(page->HUD());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(third);
        delete page;
    }
    PageViewHosts::shared() = PageViewHosts();
}

namespace {

// A widget painting every pixel of its rectangle, as the page and its scroll view do; with
// tracked set, it serves the show's late update as they do.
class CountingView : public QWidget
{
public:
    explicit CountingView(QWidget *parent, bool tracked) : QWidget(parent), m_tracked(tracked)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    int paints = 0;
    QRegion painted;

protected:
    bool event(QEvent *e) override
    {
        return (m_tracked && m_shown.serveLateUpdate(this, e)) || QWidget::event(e);
    }
    void showEvent(QShowEvent *e) override
    {
        QWidget::showEvent(e);
        m_shown.shown(rect());
    }
    void paintEvent(QPaintEvent *e) override
    {
        m_shown.painted(e->region());
        ++paints;
        painted += e->region();
        QPainter(this).fillRect(e->rect(), Qt::white);
    }

private:
    bool m_tracked;
    ShownPaint m_shown;
};

} // namespace

// A view shown and painted before the event loop turns (an expose, a repaint of the window)
// is painted whole; the show's late update that follows would paint it all again, and is
// served without a paint. Updates asked later are all served.
TEST(PageScrollView, ShownViewIsPaintedOnce)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first view shown in the window only sets the window's store up.
    for (int round = 0; round < 3; ++round) {
        const bool tracked = round == 2;
        SCOPED_TRACE(round);
        auto *view = new CountingView(&window, tracked);
        view->setGeometry(10, 10, 200, 150);
        view->show();
        // Painted before the event loop turns (an expose, a repaint of the window).
        window.repaint();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (round == 0) {
            delete view;
            continue;
        }
        EXPECT_EQ(view->painted, QRegion(view->rect()));
        EXPECT_EQ(view->paints, tracked ? 1 : 2);
        const int before = view->paints;
        view->update(QRect(0, 0, 20, 20));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(view->paints, before + 1);
        delete view;
    }
}

namespace {

// The regions one widget was painted in, event by event.
class PaintLog final : public QObject
{
public:
    explicit PaintLog(QWidget *widget) { widget->installEventFilter(this); }
    QList<QRegion> paints;
    QRegion all() const
    {
        QRegion r;
        for (const QRegion &p : paints)
            r += p;
        return r;
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            paints << static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};

} // namespace

// A change of an excerpt layer repaints the page where it lies on the page, once, and the
// scroll view around it where it reaches past the page. The page is opaque: a repaint of the
// scroll view alone leaves it out, and a mark that arrives after the page was drawn (its tiles
// committed late, as after a change of view) would not show until something else repaints it.
TEST(ExcerptLayers, ChangedLayerRepaintsThePageAndItsMargin)
{
    Reading r(0, QSizeF(306, 396), QSize(1000, 640));
    ASSERT_TRUE(r.waitImage());
    PDFPageView *page = r.page();
    QWidget *around = page->parentWidget();
    ASSERT_NE(around, nullptr);
    ASSERT_TRUE(page->testAttribute(Qt::WA_OpaquePaintEvent));
    // Everything shown is painted and the layers are idle before the change.
    ASSERT_TRUE(pvtest::waitFor([&] {
        return page->selView()->layer().neededFlags() == 0;
    }));
    QTest::qWait(300);
    PaintLog pagePaints(page);
    PaintLog aroundPaints(around);

    // From the left margin into the page.
    const QRectF changed(-60, 20, 200, 40);
    page->updateLayerRect(changed);
    QTest::qWait(200);

    const double z = page->width() / page->pageSize().width();
    const QRect zoomed = QRectF(changed.x() * z, changed.y() * z, changed.width() * z,
                                changed.height() * z).toAlignedRect();
    const QRegion onPage = QRegion(zoomed) & page->rect();
    const QRegion margin = (QRegion(zoomed) - page->rect()).translated(page->pos());
    ASSERT_FALSE(onPage.isEmpty());
    ASSERT_FALSE(margin.isEmpty());
    EXPECT_EQ(pagePaints.paints.size(), 1) << "the page is painted once for the change";
    EXPECT_TRUE((onPage - pagePaints.all()).isEmpty()) << "the page's part is repainted";
    EXPECT_TRUE((margin - aroundPaints.all()).isEmpty()) << "the margin is repainted";
}
