// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of 200 rich comments, 300 x 120 points:
//   Draw_bare / Draw_operation      each comment's page (as the renderer builds it) loaded bare
//                                   into a plain web view and grabbed, against the render
//                                   operation through the window's renderer with an empty cache
//   Cache_png / Cache_operation     reading and decoding the 200 PNG files, against the
//                                   operation answering from its cache
// The ratios are printed after the runs, beside their targets (1.3 and 1.2).
// Needs an X server:  xvfb-run -a bench/web/bench_web_render
#include <editor/RichRenderMap.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/RichNoteRenderer.h>
#include "WebBenchApplication.h"
#include <platform/web/WebBase.h>
#include <web/HtmlRenderOperation.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

// Both the number of operations per run and the number of PNG files that Cache_png expects to find
// in the cache folder.
constexpr int kComments = 200;
const QSizeF kSize(300, 120);

// The lowest time in milliseconds under each benchmark's name. It outlives the single runs, so
// Summary can compare them at the end.
std::map<std::string, double> &best()
{
    static std::map<std::string, double> b;
    return b;
}

// A repetition replaces the stored time only when it is faster: 220, then 205, then 210 ms leaves
// 205. One slow round therefore doesn't spoil a ratio.
void record(const char *name, double ms)
{
    auto it = best().find(name);
    if (it == best().end() || ms < it->second)
        best()[name] = ms;
}

struct Setup
{
    QTemporaryDir home;
    QObject window;
    RichRenderMap *map = nullptr;
    QList<QVariantMap> comments;
};

// Built on the first call and kept for the whole process. The cache variable is set before the
// application starts, so a lookup through XDG_CACHE_HOME from then on leads into the temporary
// folder.
Setup &setup()
{
    static Setup *s = [] {
        auto *st = new Setup;
        qputenv("XDG_CACHE_HOME", st->home.filePath(QStringLiteral("cache")).toUtf8());
        startWebBenchApplication("bench_web_render");
        installRichViewRenderer();
        st->map = new RichRenderMap(nullptr);
        // Passes each RenderRichView request on to the map, as a window would. The captured
        // pointer stays valid because the Setup is never deleted.
        NotificationCenter::defaultCenter()->addObserver(
            &st->window, QStringLiteral("RenderRichView"), nullptr,
            [st](const Notification &n) { st->map->renderRichView(n.userInfo); });
        // The index goes into both places marked %1, so comment 7 reads "Comment 7" and "two 7"
        // and no two pages are alike.
        for (int i = 0; i < kComments; ++i)
            st->comments << QVariantMap{
                {QStringLiteral("html"), QStringLiteral("<h3>Comment %1</h3><p>Some <b>rich</b> text with a "
                                                        "<span style='color:#c03'>colour</span> and a list:</p>"
                                                        "<ul><li>one</li><li>two %1</li></ul>")
                                             .arg(i)},
                {QStringLiteral("text"), QStringLiteral("Comment %1").arg(i)},
                {QStringLiteral("htmlSize"), kSize}};
        return st;
    }();
    return *s;
}

void clearCache()
{
    QDir(HtmlRenderOperation::cacheFolder()).removeRecursively();
}

// Runs the operations one after another, each finished or timed out before the next starts, so the
// time taken is a sum and not that of a parallel batch.
void runOperations()
{
    for (const QVariantMap &c : setup().comments) {
        // Declared before the operation, which holds a reference to it, so it is destroyed after
        // the operation. It is set even when the result has no image: a failed drawing is reported
        // without waiting out the limit.
        bool done = false;
        HtmlRenderOperation op(c, kSize, nullptr, [&](const QVariantMap &r) {
            done = true;
            if (!r.contains(QStringLiteral("image")))
                std::fprintf(stderr, "no picture\n");
        }, 0);
        op.syncLoad();
        // Returns at once if the callback already ran inside syncLoad.
        benchtime::waitUntil([&] { return done; }, 30000);
    }
}

void Draw_bare(benchmark::State &state)
{
    // Comes first because it starts the application, which must exist before a widget is made.
    Setup &s = setup();
    QTemporaryDir folder;
    const QString base = WebBase::serveFolder(folder.path());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (const QVariantMap &c : s.comments) {
            // A new view for each comment, so its creation and destruction count in the bare time
            // too.
            QWebEngineView view;
            view.setPage(new QWebEnginePage(WebBase::profile(), &view));
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.resize(RichRenderMap::webViewSize(kSize));
            view.show();
            bool loaded = false;
            // Connected before setHtml so that the signal can't be missed. Its success flag is
            // ignored: a failed load also ends the wait.
            QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&] { loaded = true; });
            view.setHtml(RichRenderMap::pageForRequest(c, Qt::black), QUrl(base));
            benchtime::waitUntil([&] { return loaded; });
            // The view has the size the map asks for; only the 300 x 120 corner at its top left is
            // grabbed.
            const QImage picture = view.grab(QRect(QPoint(), kSize.toSize())).toImage();
            benchmark::DoNotOptimize(picture.constBits());
        }
        record("Draw_bare", benchtime::ms(t));
    }
    WebBase::stopServing(base);
}

void Draw_operation(benchmark::State &state)
{
    for (auto _ : state) {
        // Emptying the cache stays out of both clocks: the library's is paused, and the local
        // timer starts afterwards.
        state.PauseTiming();
        clearCache();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        runOperations();
        record("Draw_operation", benchtime::ms(t));
    }
}

void Cache_png(benchmark::State &state)
{
    // Outside the timed loop: it fills the cache when no earlier benchmark has.
    runOperations(); // the files exist
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QDirIterator it(HtmlRenderOperation::cacheFolder(), {QStringLiteral("*.png")}, QDir::Files);
        int n = 0;
        while (it.hasNext()) {
            QImageReader reader(it.next(), "png");
            const QImage image = reader.read();
            benchmark::DoNotOptimize(image.constBits());
            ++n;
        }
        // A wrong count is only reported; the time is still recorded, so check stderr before
        // trusting the ratio.
        if (n != kComments)
            std::fprintf(stderr, "%d cache files\n", n);
        record("Cache_png", benchtime::ms(t));
    }
}

// The cache is not cleared here. Run by itself, the first repetition has to draw, but record keeps
// the lowest of the five.
void Cache_operation(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        runOperations();
        record("Cache_operation", benchtime::ms(t));
    }
}

void Summary(benchmark::State &state)
{
    // The library expects the loop to be run, though there is nothing to time.
    for (auto _ : state) {
    }
    // A benchmark that was filtered out reads as 0; the lower bound keeps the division defined.
    // 260 ms against 200 ms gives 1.30x.
    const auto ratio = [](const char *a, const char *b) { return best()[a] / std::max(1e-9, best()[b]); };
    std::printf("\n%d rich comments at 300 x 120:\n", kComments);
    std::printf("  drawn:  operation %.1f ms, bare load and grab %.1f ms: %.2fx (target <= 1.3x)\n",
                best()["Draw_operation"], best()["Draw_bare"], ratio("Draw_operation", "Draw_bare"));
    std::printf("  cached: operation %.1f ms, reading and decoding the PNGs %.1f ms: %.2fx (target <= 1.2x)\n",
                best()["Cache_operation"], best()["Cache_png"], ratio("Cache_operation", "Cache_png"));
}

} // namespace

// Benchmarks run in the order registered here by default, so Summary must stay last. One iteration
// is a full pass over the comments, and the repetitions give record its samples.
BENCHMARK(Draw_bare)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(Draw_operation)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(Cache_png)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(Cache_operation)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(Summary)->Iterations(1);
