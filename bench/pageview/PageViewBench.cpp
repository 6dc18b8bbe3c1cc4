// SPDX-License-Identifier: AGPL-3.0-or-later
// Page display against the engine rendering the same pixels directly, on the 311-page corpus
// manual, offscreen at pixel ratio 2:
//   Tile_raw / Tile_layer          one 512-pixel tile at zoom 2: the engine alone, and the tile
//                                  routine (render, drawing into the tile, "Sepia" pass)
//   Background_raw / _operation    background images of every tenth page: the engine alone, and
//                                  the render operation (white page, draw, theme pass, result)
//   Fling                          ten pages a step, a frame each: tiles drawn / tiles shown
//   Scroll_raw / Scroll_views      three recycled page scroll views at zoom 2 stepping page by
//                                  page: main-thread CPU time per step until the visible tiles
//                                  are committed, against drawing those tiles' images
// Afterwards it prints tiles per 16 ms, the slowest step, and the heap and resident peak after
// showing all pages against after 30.
#include "BenchMemory.h"
#include "BenchPageReader.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <pageview/CGPdfTiledView.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PDFRenderOperation.h>
#include <pageview/PageViewHosts.h>
#include <platform/ui/TiledLayer.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

const char *kCorpus = CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf";

QApplication &app()
{
    return benchApplication("bench_pageview", true);
}

struct Engine : BenchEngineView
{
    Engine()
        : BenchEngineView(kCorpus, 4, 1)
    {
    }
};

// Kept to the end of the process: destroying the view after Qt's own teardown has begun
// crashes the exit.
Engine &engine()
{
    static Engine *e = new Engine;
    return *e;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}


// The tile at column 1, row 2 of page 10 at zoom 2 (512 pixels, native zoom 0.25 at ratio 2).
constexpr int kTilePage = 10;

void BM_Tile_raw(benchmark::State &state)
{
    app();
    auto api = PdfObjCAPI::initWithViewHandle(engine().view);
    const QSizeF size(612, 792);
    const QRectF tile(128, 256, 128, 128); // page-view units: body text
    const QRectF cvt = PDFPageView::viewRectToCvtSizeMediaRectAngle(tile, size,
                                                                   engine().media(kTilePage), 0);
    for (auto _ : state) {
        QImage img = api->copySelToBitmapZoomCancellable(
            {{"rect", cvt}, {"pageNo", kTilePage}}, 512 / cvt.width(), nullptr);
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_Tile_raw)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Tile_layer(benchmark::State &state)
{
    app();
    BenchPageReader reader(engine().view);
    PDFPageView page(kTilePage, kTilePage - 1, engine().view, QSizeF(612, 792),
                     engine().media(kTilePage), &reader, false);
    reader.pool.waitForDone();
    CGPdfTiledView *view = page.cgpdfTiledView();
    view->setTheme(PageTheme::named("Sepia"));
    StandardTileProvider provider;
    provider.tileSizeX = provider.tileSizeY = 512;
    TilePtr tile = provider.provideTileAtPoint(QPointF(130, 260), 0.25, 0.25, false);
    for (auto _ : state) {
        QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
        // As the layer does: a drawer that sets every pixel itself gets the image uncleared.
        if (!view->clearsTile())
            image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(-tile->bounds.x(), -tile->bounds.y());
        p.scale(1 / tile->nativeZoomX, 1 / tile->nativeZoomY);
        view->drawTile(*tile, p);
        p.end();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Tile_layer)->Unit(benchmark::kMillisecond)->MinTime(2);

QSize backSize(int page)
{
    const QRectF m = engine().media(page);
    // A page 612 points wide on a ratio-2 screen, capped at 1600 pixels wide.
    const double w = std::min(1600.0, 612 * 2.0);
    return QSize(int(w), int(w * m.height() / m.width()));
}

void BM_Background_raw(benchmark::State &state)
{
    app();
    auto api = PdfObjCAPI::initWithViewHandle(engine().view);
    const int n = engine().pages();
    for (auto _ : state)
        for (int page = 1; page <= n; page += 10) {
            const QRectF m = api->mediaRectForPageCropRect(page, QRectF(0, 0, 1, 1));
            const QSize s = backSize(page);
            QImage img = api->copySelToBitmapZoomCancellable(
                {{"rect", m}, {"pageNo", page}}, std::max(s.width(), s.height()) / std::max(m.width(), m.height()),
                nullptr);
            benchmark::DoNotOptimize(img);
        }
}
BENCHMARK(BM_Background_raw)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Background_operation(benchmark::State &state)
{
    app();
    const int n = engine().pages();
    for (auto _ : state)
        for (int page = 1; page <= n; page += 10) {
            QVariantMap got;
            auto op = PDFRenderOperation::initWithMediaQueryCV(
                engine().view, page, backSize(page), QRectF(0, 0, 1, 1), nullptr,
                [&](const QVariantMap &d) { got = d; }, QVariant(), false, PageTheme::named("Sepia"));
            op->syncLoad();
            benchmark::DoNotOptimize(got);
        }
}
BENCHMARK(BM_Background_operation)->Unit(benchmark::kMillisecond)->Iterations(2);

bool settled(PDFPageView *page)
{
    return page && page->sharpTilesSettled();
}

struct ScrollFigures
{
    double viewsMs = 0, drawMs = 0, slowestMs = 0;
    long tiles = 0;
    int steps = 0;
    std::size_t heap30 = 0, heapAll = 0;
    double peak30 = 0, peakAll = 0;
};

// Shows pages one after another in three recycled scroll views at zoom 2, each until its
// visible tiles are committed.
ScrollFigures scrollAll(int pages)
{
    app();
    ScrollFigures f;
    BenchPageReader reader(engine().view);
    PageViewHosts::shared().readerForView = [&](const QWidget *) { return &reader; };
    QWidget window;
    window.resize(1280, 800);
    std::vector<std::unique_ptr<PDFPageScrollView>> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(std::make_unique<PDFPageScrollView>(&window));
        views.back()->setGeometry(0, 0, 1280, 800);
    }
    window.show();
    QTimer waker;
    waker.start(10);
    benchmem::resetPeak();
    for (int page = 1; page <= pages; ++page) {
        // The reader keeps its other slots off screen; here they are hidden.
        PDFPageScrollView *v = views[page % 3].get();
        for (auto &other : views)
            other->setVisible(other.get() == v);
        const double cpu0 = threadCpuMs();
        v->setIndex(page - 1);
        v->displayImagePdfViewHasAnno(QSizeF(612, 792), engine().view, false);
        v->setZoomScale(2);
        v->imageView()->layoutTiles();
        const double cpu1 = threadCpuMs();
        QElapsedTimer guard;
        guard.start();
        // Sleeps until the next event (a commit, or the waker's tick), so waiting costs no CPU.
        while (!settled(v->imageView()) && guard.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double cpu2 = threadCpuMs();
        v->repaint();
        if (qEnvironmentVariableIsSet("PAGEVIEW_BENCH_TRACE") && page < 12)
            std::printf("step %d: show %.1f, wait %.1f, paint %.1f ms\n", page, cpu1 - cpu0,
                        cpu2 - cpu1, threadCpuMs() - cpu2);
        // Page views replaced by the recycling are deleted by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double step = threadCpuMs() - cpu0;
        // Baseline: drawing the committed tiles' images into a viewport-sized image.
        QImage target(2560, 1600, QImage::Format_ARGB32_Premultiplied);
        const double d0 = threadCpuMs();
        {
            QPainter p(&target);
            p.scale(4, 4);
            for (const TilePtr &t : v->imageView()->cgpdfTiledView()->layer().tiles())
                p.drawImage(t->frame(), t->image());
        }
        f.drawMs += threadCpuMs() - d0;
        f.tiles += long(v->imageView()->cgpdfTiledView()->layer().tiles().size());
        f.viewsMs += step;
        f.slowestMs = std::max(f.slowestMs, step);
        ++f.steps;
        if (page == 30) {
            f.heap30 = benchmem::heapInUse();
            f.peak30 = benchmem::peakResidentMb();
        }
    }
    reader.pool.waitForDone();
    f.heapAll = benchmem::heapInUse();
    f.peakAll = benchmem::peakResidentMb();
    views.clear();
    PageViewHosts::shared() = PageViewHosts();
    return f;
}

ScrollFigures &figures()
{
    static ScrollFigures f = scrollAll(engine().pages());
    return f;
}

void BM_Scroll_raw(benchmark::State &state)
{
    const ScrollFigures &f = figures();
    for (auto _ : state)
        state.SetIterationTime(f.drawMs / f.steps / 1e3);
}
BENCHMARK(BM_Scroll_raw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Scroll_views(benchmark::State &state)
{
    const ScrollFigures &f = figures();
    for (auto _ : state)
        state.SetIterationTime(f.viewsMs / f.steps / 1e3);
    std::printf("\nscroll: %d pages, %ld tiles, %.1f tiles per 16 ms of main-thread time, "
                "slowest step %.1f ms\n",
                f.steps, f.tiles, f.tiles / (f.viewsMs / 16.0), f.slowestMs);
    std::printf("memory after %d pages vs 30: heap %.2f (%.1f / %.1f MiB), resident peak %.2f "
                "(%.0f / %.0f MiB)\n",
                f.steps, double(f.heapAll) / double(std::max<std::size_t>(1, f.heap30)),
                f.heapAll / 1048576.0, f.heap30 / 1048576.0, f.peakAll / std::max(1.0, f.peak30),
                f.peakAll, f.peak30);
}
BENCHMARK(BM_Scroll_views)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A fling: ten pages a step, one frame (16 ms) per step, in one scroll view at zoom 2. Tiles of
// pages that left the view before they were drawn should not be drawn at all.
void BM_Fling(benchmark::State &state)
{
    app();
    BenchPageReader reader(engine().view);
    PageViewHosts::shared().readerForView = [&](const QWidget *) { return &reader; };
    PDFPageScrollView view;
    view.resize(1280, 800);
    view.show();
    QTimer waker;
    waker.start(4);
    long drawn = 0, shown = 0;
    for (auto _ : state) {
        const long drawn0 = TiledLayer::drawnTileCount();
        const long shown0 = TiledLayer::committedTileCount();
        for (int page = 1; page <= engine().pages(); page += 10) {
            view.setIndex(page - 1);
            view.displayImagePdfViewHasAnno(QSizeF(612, 792), engine().view, false);
            view.setZoomScale(2);
            view.imageView()->layoutTiles();
            QElapsedTimer frame;
            frame.start();
            while (frame.elapsed() < 16)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QElapsedTimer guard;
        guard.start();
        while (!view.imageView()->sharpTilesSettled() && guard.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        drawn += TiledLayer::drawnTileCount() - drawn0;
        shown += TiledLayer::committedTileCount() - shown0;
    }
    reader.pool.waitForDone();
    PageViewHosts::shared() = PageViewHosts();
    std::printf("\nfling: %ld tiles drawn, %ld shown, drawn/shown %.2f\n", drawn, shown,
                shown ? double(drawn) / double(shown) : 0.0);
}
BENCHMARK(BM_Fling)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
