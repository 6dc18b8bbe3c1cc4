// SPDX-License-Identifier: AGPL-3.0-or-later
// From choosing a document in the library to its first page drawn, offscreen, for the corpus
// manual (gnuplot.pdf):
//   FirstPage_chosen   the library's open request for the document (as its Open button sends
//                      it) until page 1 is painted in the study board's reader
//   FirstPage_engine   the engine alone opening the same file and rendering page 1 at the
//                      size the reader painted it
// Goal: chosen/engine ≤ 2 (measured 9.6: 91 ms against 9.4 ms on a loaded 8-core machine, page 1
// painted 557 × 721; the reader's own opening is most of it, see bench_rootwindow_open).
#include "EngineBenchSupport.h"

#include <app/AppDelegate.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <model/QlDocIdentity.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/UserDefaults.h>
#include <reader/BookViewController.h>
#include <rootwindow/QlUIRootViewController.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchTiming.h"

namespace {

const QString kManual = QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf");

QImage paintedPage(BookViewController *reader)
{
    PDFPageScrollView *page = reader && reader->isOpen() ? reader->currPageView() : nullptr;
    return page && page->imageView() ? page->imageView()->backImage() : QImage();
}

void settleFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A started application with one 1280 × 800 window whose library holds the manual.
struct Library
{
    Library()
    {
        benchApplication("bench_app_first_page", false);
        const QString home = dir.path();
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(name, (home + QLatin1Char('/') + QLatin1String(name)).toUtf8());
        defaults = std::make_unique<UserDefaults>(home + QStringLiteral("/bench.defaults"));
        AppEnvironment env;
        env.defaults = defaults.get();
        env.dbFolder = home + QStringLiteral("/db");
        env.documentPath = home + QStringLiteral("/Documents");
        env.firstWindowDelayMs = 0;
        QDir().mkpath(env.documentPath);
        const QString path = env.documentPath + QStringLiteral("/gnuplot.pdf");
        QFile::copy(kManual, path);
        md5 = QlDocIdentity::BookMd5FromPath(path);
        installStudyBoardMakers();
        installRootWindowMakers();
        delegate = std::make_unique<AppDelegate>(env);
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        benchtime::waitUntil(
            [&] { return delegate->uikitBridgeApp() && delegate->uikitBridgeApp()->window(); });
        UIKitBridgeAppDelegate *scene = delegate->uikitBridgeApp();
        root = scene ? dynamic_cast<QlUIRootViewController *>(scene->rootViewController())
                     : nullptr;
        if (!root)
            return;
        scene->window()->resize(1280, 800);
        scene->window()->show();
        benchtime::waitUntil([&] { return !root->scanRunning(); });
        root->populate(false);
        pane = dynamic_cast<QlUIDetailViewController *>(root->fDetailController());
        settleFor(200);
    }
    ~Library()
    {
        if (delegate)
            delegate->applicationWillTerminate();
    }
    // Back in the library with nothing open.
    void closeAll()
    {
        if (BookViewController *reader = pane ? pane->fBookViewController() : nullptr)
            reader->closeBook();
        if (QlStudyBoard *board = root->fZizidozevuController())
            board->setViewHidden(true);
        settleFor(100);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    QlUIRootViewController *root = nullptr;
    QlUIDetailViewController *pane = nullptr;
    QString md5;
};

QSize g_painted; // the size the reader painted page 1 at, for the engine's render

void FirstPage_chosen(benchmark::State &state)
{
    auto library = std::make_unique<Library>();
    if (!library->pane) {
        state.SkipWithError("no window with a document pane");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        library->closeAll();
        state.ResumeTiming();
        library->root->delayOpenBook(
            {{QStringLiteral("bookmd5"), library->md5}, {QStringLiteral("delaytime"), 0}});
        BookViewController *reader = library->pane->fBookViewController();
        if (!benchtime::waitUntil([&] { return !paintedPage(reader).isNull(); })) {
            state.SkipWithError("page 1 was not painted");
            return;
        }
    }
    g_painted = paintedPage(library->pane->fBookViewController()).size();
    state.SetLabel(QStringLiteral("page 1 painted %1 x %2")
                       .arg(g_painted.width())
                       .arg(g_painted.height())
                       .toStdString());
}

void FirstPage_engine(benchmark::State &state)
{
    const std::string path = kManual.toStdString();
    const std::unique_ptr<PdfEngine> probe = benchengine::openEngine(path);
    if (!probe) {
        state.SkipWithError("the engine cannot open the manual");
        return;
    }
    // The reader's painted width for page 1, else the width a 1280-pixel window gives it.
    const double pageWidth = probe->PageMediabox(1).dx;
    const double zoom = (g_painted.isValid() ? g_painted.width() : 1280) / pageWidth;
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        std::unique_ptr<PdfEngine> engine = benchengine::openEngine(path);
        int w = 0, h = 0;
        if (!engine || !engine->RenderSize(1, zoom, 0, nullptr, &w, &h)) {
            state.SkipWithError("the engine cannot size page 1");
            return;
        }
        pixels.assign(size_t(w) * size_t(h) * 4, 0xff);
        if (!engine->RenderInto(pixels.data(), w, h, w * 4, 1, zoom, 0)) {
            state.SkipWithError("the engine cannot render page 1");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

} // namespace

BENCHMARK(FirstPage_chosen)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(FirstPage_engine)->Unit(benchmark::kMillisecond)->Iterations(7);
