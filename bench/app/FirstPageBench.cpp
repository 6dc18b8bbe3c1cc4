// SPDX-License-Identifier: AGPL-3.0-or-later
// From choosing a document in the library to its first page drawn, offscreen:
//   FirstPage_chosen   the library's open request for the corpus manual (gnuplot.pdf, as its
//                      Open button sends it) until page 1 is painted in the study board's reader
//   FirstPage_engine   the engine alone opening the same file and rendering page 1 at the
//                      size the reader painted it
// Goal: chosen/engine ≤ 2 (measured 9.6: 91 ms against 9.4 ms on a loaded 8-core machine, page 1
// painted 557 × 721; the reader's own opening is most of it, see bench_rootwindow_open).
//
// A long book, 1,611 pages written by the benchmark from copies of the manual's pages (every
// 40th turned landscape):
//   FirstPage_longChosen  as FirstPage_chosen; its counter heap_MiB is what the process holds
//                         more at page 1 than before the request (heap and mapped blocks), at
//                         most (the first open, which also builds the study board), and
//                         heap_later_MiB the median of the opens after the first
//   FirstPage_longMupdf   MuPDF alone in this process: opening the file, loading page 1 and
//                         rendering it at the painted size; heap_MiB likewise
//   FirstPage_longMutool  `mutool draw` of page 1 at that width as a whole process
// Goals: longChosen ≤ 3 × longMutool, heap_MiB less the file ≤ 1.5 × longMupdf's (the engine
// holds a file of up to 10 MiB whole, the book's 6.8 MB among them; MuPDF alone reads it from
// disk), and no slower with the book's length than the manual (its pages' boxes are read as
// they come near the view, not before page 1).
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
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BenchTiming.h"
#include "LongPdf.h"

#include <malloc.h>

extern "C" {
#include <mupdf/fitz.h>
}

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

// A started application with one 1280 × 800 window whose library holds one document.
struct Library
{
    explicit Library(const QString &source)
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
        const QString path = env.documentPath + QLatin1Char('/') + QFileInfo(source).fileName();
        QFile::copy(source, path);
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
        // The reader lets its page views go by deleteLater(), which a running event loop carries
        // out; this one only processes events, so the closed document would stay held.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    QlUIRootViewController *root = nullptr;
    QlUIDetailViewController *pane = nullptr;
    QString md5;
};

QSize g_painted;     // the size the reader painted the manual's page 1 at
QSize g_longPainted; // and the long book's

// What the process holds: the heap in use and the blocks malloc maps on their own (page images).
double heldMb()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The long book, written once per run into a folder of its own.
const QString &longBook()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString to = dir.path() + QStringLiteral("/long-book.pdf");
        return benchpdf::writeLongPdf(kManual.toStdString(), to.toStdString(), 1611) ? to
                                                                                      : QString();
    }();
    return path;
}

void openUntilPainted(benchmark::State &state, const QString &source, QSize *painted)
{
    if (source.isEmpty()) {
        state.SkipWithError("the document could not be written");
        return;
    }
    auto library = std::make_unique<Library>(source);
    if (!library->pane) {
        state.SkipWithError("no window with a document pane");
        return;
    }
    std::vector<double> held; // per open, the first first
    for (auto _ : state) {
        state.PauseTiming();
        library->closeAll();
        const double before = heldMb();
        state.ResumeTiming();
        library->root->delayOpenBook(
            {{QStringLiteral("bookmd5"), library->md5}, {QStringLiteral("delaytime"), 0}});
        BookViewController *reader = library->pane->fBookViewController();
        if (!benchtime::waitUntil([&] { return !paintedPage(reader).isNull(); })) {
            state.SkipWithError("page 1 was not painted");
            return;
        }
        state.PauseTiming();
        held.push_back(heldMb() - before);
        state.ResumeTiming();
    }
    *painted = paintedPage(library->pane->fBookViewController()).size();
    state.counters["heap_MiB"] = held.empty() ? 0 : *std::max_element(held.begin(), held.end());
    // The first open also builds the study board's interface; the opens after it hold what the
    // document itself costs.
    if (held.size() > 1) {
        std::vector<double> later(held.begin() + 1, held.end());
        std::nth_element(later.begin(), later.begin() + later.size() / 2, later.end());
        state.counters["heap_later_MiB"] = later[later.size() / 2];
    }
    state.SetLabel(QStringLiteral("page 1 painted %1 x %2")
                       .arg(painted->width())
                       .arg(painted->height())
                       .toStdString());
}

void FirstPage_chosen(benchmark::State &state)
{
    openUntilPainted(state, kManual, &g_painted);
}

void FirstPage_longChosen(benchmark::State &state)
{
    openUntilPainted(state, longBook(), &g_longPainted);
}

// C values only in this frame.
int mupdfFirstPage(fz_context *ctx, const char *path, int width, unsigned *sink,
                   double *heldAtPage) noexcept
{
    fz_document *doc = nullptr;
    fz_page *page = nullptr;
    fz_pixmap *pix = nullptr;
    fz_device *dev = nullptr;
    int ok = 0;
    fz_var(doc);
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path);
        page = fz_load_page(ctx, doc, 0);
        const fz_rect bounds = fz_bound_page(ctx, page);
        const float zoom = float(width) / (bounds.x1 - bounds.x0);
        const fz_matrix ctm = fz_scale(zoom, zoom);
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx),
                                      fz_round_rect(fz_transform_rect(bounds, ctm)), nullptr, 1);
        fz_clear_pixmap_with_value(ctx, pix, 0xff);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
        *sink += fz_pixmap_samples(ctx, pix)[0];
        *heldAtPage = heldMb();
        ok = 1;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

void FirstPage_longMupdf(benchmark::State &state)
{
    const QString path = longBook();
    if (path.isEmpty()) {
        state.SkipWithError("the document could not be written");
        return;
    }
    const int width = g_longPainted.isValid() ? g_longPainted.width() : 1280;
    unsigned sink = 0;
    double held = 0;
    for (auto _ : state) {
        fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        const double before = heldMb();
        // Held with page 1 drawn: the document, its page and the pixmap.
        double atPage = before;
        if (!mupdfFirstPage(ctx, path.toUtf8().constData(), width, &sink, &atPage)) {
            fz_drop_context(ctx);
            state.SkipWithError("MuPDF cannot render page 1");
            return;
        }
        held = std::max(held, atPage - before);
        fz_drop_context(ctx);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["heap_MiB"] = held;
}

void FirstPage_longMutool(benchmark::State &state)
{
    const QString path = longBook();
    QTemporaryDir out;
    if (path.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("mutool")).isEmpty()) {
        state.SkipWithError("no document or no mutool");
        return;
    }
    const QString width = QString::number(g_longPainted.isValid() ? g_longPainted.width() : 1280);
    for (auto _ : state) {
        const int code = QProcess::execute(
            QStringLiteral("mutool"),
            {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-w"), width,
             QStringLiteral("-o"), out.filePath(QStringLiteral("page.png")), path,
             QStringLiteral("1")});
        if (code != 0) {
            state.SkipWithError("mutool draw failed");
            return;
        }
    }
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
BENCHMARK(FirstPage_longChosen)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(FirstPage_longMupdf)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(FirstPage_longMutool)->Unit(benchmark::kMillisecond)->Iterations(7);
