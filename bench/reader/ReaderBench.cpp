// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader against the engine doing the same work in the same run, on the 311-page corpus
// manual, offscreen at 1280 x 800:
//   Open                       the engine opening the file and rendering page 1 at its fitted
//                              size, and the reader opening it until page 1 is painted, in turns
//   Turn_paged / Turn_continuous
//                              pages 2-51: the engine rendering each page at the size the layout
//                              shows it (fitted into the view, or as wide as the view), and the
//                              reader turning to it until its page image is painted; rounds of
//                              each side in turns (median per page; slowest printed)
//   Memory                     all 311 pages rendered by the engine, and turned in the reader,
//                              each in a fresh process: resident peak growth of each, and the
//                              heap after page 311 against after page 50
#include "BenchMemory.h"

#include <platform/foundation/ThreadPool.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchTiming.h"
#include "CorpusReaderStore.h"

using benchtime::median;
using benchtime::ms;

namespace {

const char *kCorpus = CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf";
const QString kMd5 = QString(32, QLatin1Char('9'));
const QSize kView(1280, 800);

QApplication &app()
{
    return benchApplication("bench_reader", false);
}

CorpusReaderStore *installStore(bool continuous)
{
    auto store = std::make_unique<CorpusReaderStore>(true);
    if (continuous)
        store->status.insert(QStringLiteral("bookviewmode_new"), 1);
    CorpusReaderStore *raw = store.get();
    ReaderStore::setShared(std::move(store));
    return raw;
}



// The current page's image is on screen.
bool painted(BookViewController &reader)
{
    PDFPageScrollView *page = reader.currPageView();
    return page && page->imageView() && !page->imageView()->backImage().isNull();
}

bool waitPainted(BookViewController &reader)
{
    return benchtime::waitUntil([&] { return painted(reader); });
}

// The engine alone: page `pageNo` of a view rendered at the size it is shown at.
void renderRaw(long view, int pageNo, QSizeF slot)
{
    auto api = PdfObjCAPI::initWithViewHandle(view);
    const QRectF m = api->mediaRectForPage(pageNo);
    const double scale = std::min(slot.width() / m.width(), slot.height() / m.height());
    const QImage img = api->copySelToBitmapZoom(
        {{QStringLiteral("rect"), m}, {QStringLiteral("pageNo"), pageNo}}, scale);
    benchmark::DoNotOptimize(img.constBits());
}

long openRaw()
{
    PDFViewNotifyCallback none{};
    const std::u16string wide = QString::fromUtf8(kCorpus).toStdU16String();
    return PDF_CreateView(BookViewController::pdfAPIHandle(),
                          reinterpret_cast<const uint16_t *>(wide.c_str()), &none, 1, 0,
                          kView.width(), kView.height());
}

struct Figures
{
    double peakReader = 0, peakRaw = 0;
    std::size_t heap50 = 0, heap311 = 0;
    std::size_t rawHeap50 = 0, rawHeap311 = 0;
};
Figures g;

// Each side's figure from rounds taken in turns, the engine's round first: a burst of machine
// load falls on one round of either side instead of on a whole series of one. A side's figure
// is its shortest round.
struct InTurns
{
    std::vector<double> raw, reader;

    double bestRaw() const { return *std::min_element(raw.begin(), raw.end()); }
    double bestReader() const { return *std::min_element(reader.begin(), reader.end()); }
    double ratio() const { return bestReader() / std::max(0.001, bestRaw()); }
    // The rounds' own ratios, each against the engine's round just before it.
    std::pair<double, double> roundRatios() const
    {
        double lo = 1e18, hi = 0;
        for (std::size_t i = 0; i < raw.size() && i < reader.size(); ++i) {
            const double r = reader[i] / std::max(0.001, raw[i]);
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        return {lo, hi};
    }
};

template<typename Raw, typename Reader>
InTurns inTurns(int rounds, Raw &&raw, Reader &&reader)
{
    InTurns t;
    for (int i = 0; i < rounds; ++i) {
        t.raw.push_back(raw());
        t.reader.push_back(reader());
    }
    return t;
}

// The engine opening the file and rendering page 1 at its fitted size.
double openRawOnce()
{
    QElapsedTimer t;
    t.start();
    const long view = openRaw();
    renderRaw(view, 1, QSizeF(kView));
    const double elapsed = ms(t);
    PDF_DestroyView(view);
    return elapsed;
}

// The reader opening the file until page 1 is painted.
double openReaderOnce()
{
    BookViewController reader;
    reader.view()->resize(kView);
    reader.view()->show();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    reader.openDocument({kMd5, QStringLiteral("gnuplot.pdf"), true}, QStringLiteral("t"),
                        QString(), std::nullopt);
    waitPainted(reader);
    const double elapsed = ms(t);
    reader.closeBook();
    // What the close let go of later (the page views and the document they hold) goes before
    // the next open, as the application's event loop lets it go: without an event loop nothing
    // ran the deferred deletes, each open kept the last one's document and opened on a heap
    // several megabytes larger.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return elapsed;
}

void BM_Open(benchmark::State &state)
{
    app();
    installStore(false);
    // Each open is one round; the figure is the median of each side's opens.
    InTurns t;
    for (auto _ : state) {
        t = inTurns(7, openRawOnce, openReaderOnce);
        state.SetIterationTime(median(t.reader) / 1e3);
    }
    const double raw = median(t.raw), reader = median(t.reader);
    std::printf("\nopen to page 1 painted, 7 of each in turns: reader %.1f ms, engine %.1f ms, "
                "ratio %.2f\n",
                reader, raw, reader / std::max(0.001, raw));
    ReaderStore::setShared(nullptr);
}
BENCHMARK(BM_Open)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kFirstTurn = 2, kLastTurn = 51;

// The engine alone on a fresh view, as the reader opens the file afresh for each round: page 1
// drawn first (the reader shows it before its turns), then each page of the turns timed, drawn
// at the size the reader shows it. The median of the pages, in milliseconds.
double turnRawRound(QSizeF slot)
{
    const long view = openRaw();
    renderRaw(view, 1, slot);
    std::vector<double> times;
    for (int page = kFirstTurn; page <= kLastTurn; ++page) {
        QElapsedTimer t;
        t.start();
        renderRaw(view, page, slot);
        times.push_back(ms(t));
    }
    PDF_DestroyView(view);
    return median(times);
}

// The reader opened afresh turning through the same pages, each until its page image is
// painted. The median of the pages; the slowest page goes into `slowest`.
double turnReaderRound(double *slowest)
{
    BookViewController reader;
    reader.view()->resize(kView);
    reader.view()->show();
    reader.openDocument({kMd5, QStringLiteral("gnuplot.pdf"), true}, QStringLiteral("t"),
                        QString(), std::nullopt);
    waitPainted(reader);
    // Past the first second the queue runs at its full width, as it does while reading.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::vector<double> times;
    for (int page = kFirstTurn; page <= kLastTurn; ++page) {
        QElapsedTimer t;
        t.start();
        reader.setPageAtIndex(page - 1);
        waitPainted(reader);
        times.push_back(ms(t));
    }
    reader.closeBook();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    *slowest = std::max(*slowest, *std::max_element(times.begin(), times.end()));
    return median(times);
}

// The paged layout fits each page into the view; the continuous one shows it as wide as the
// view, and the engine draws it at that size for its side.
void turnInTurns(benchmark::State &state, bool continuous)
{
    app();
    installStore(continuous);
    const QSizeF slot = continuous ? QSizeF(kView.width(), 1e6) : QSizeF(kView);
    const int rounds = 3;
    double slowest = 0;
    InTurns t;
    for (auto _ : state) {
        t = inTurns(rounds, [&] { return turnRawRound(slot); },
                    [&] { return turnReaderRound(&slowest); });
        state.SetIterationTime(t.bestReader() / 1e3);
    }
    const auto [lo, hi] = t.roundRatios();
    std::printf("\nturn to painted, pages %d-%d, %s, %d rounds of each in turns: median %.2f ms "
                "(engine %.2f ms), ratio %.2f (rounds %.2f-%.2f), slowest %.1f ms\n",
                kFirstTurn, kLastTurn, continuous ? "continuous" : "paged", rounds,
                t.bestReader(), t.bestRaw(), t.ratio(), lo, hi, slowest);
    ReaderStore::setShared(nullptr);
}

void BM_Turn_paged(benchmark::State &state)
{
    turnInTurns(state, false);
}
BENCHMARK(BM_Turn_paged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Turn_continuous(benchmark::State &state)
{
    turnInTurns(state, true);
}
BENCHMARK(BM_Turn_continuous)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Each side pages through in a process of its own, started fresh for it: run in one process
// after each other (or after the open and turn runs), the later side reuses heap the earlier
// runs left and its resident growth reads small. The benchmark starts itself again once per
// side with the side named in the environment and reads the child's figures from its output.
const char *kSideVariable = "CORVANELLE_BENCH_READER_MEMORY_SIDE";

struct SideFigures
{
    bool ok = false;
    double peak = 0;
    std::size_t heap50 = 0, heapLast = 0;
};

void printSide(const char *side, const SideFigures &f)
{
    std::printf("\nmemory-side %s %.3f %zu %zu\n", side, f.peak, f.heap50, f.heapLast);
    std::fflush(stdout);
}

// Before its figures a side does its work once on another document, so that what any run of
// the program sets up once (the engine's context and fonts, the widgets' style and fonts, the
// reader's threads) counts on neither side.
const char *kWarmUpFile = CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf";

SideFigures pageRaw()
{
    SideFigures f;
    {
        PDFViewNotifyCallback none{};
        const std::u16string wide = QString::fromUtf8(kWarmUpFile).toStdU16String();
        const long view = PDF_CreateView(BookViewController::pdfAPIHandle(),
                                         reinterpret_cast<const uint16_t *>(wide.c_str()), &none, 1,
                                         0, kView.width(), kView.height());
        renderRaw(view, 1, QSizeF(kView));
        renderRaw(view, 2, QSizeF(kView));
        PDF_DestroyView(view);
    }
    benchmem::resetPeak();
    const double base = benchmem::peakResidentMb();
    const long view = openRaw();
    int pages = 0;
    PDF_GetPageCount(view, &pages);
    for (int p = 1; p <= pages; ++p) {
        renderRaw(view, p, QSizeF(kView));
        if (p == 50)
            f.heap50 = benchmem::heapInUse();
        if (p == pages)
            f.heapLast = benchmem::heapInUse();
    }
    f.peak = benchmem::peakResidentMb() - base;
    PDF_DestroyView(view);
    f.ok = pages > 0;
    return f;
}

SideFigures pageReader()
{
    SideFigures f;
    CorpusReaderStore *store = installStore(false);
    store->file = QString::fromUtf8(kWarmUpFile);
    {
        BookViewController reader;
        reader.view()->resize(kView);
        reader.view()->show();
        reader.openDocument({QString(32, QLatin1Char('8')), QStringLiteral("ltnews20.pdf"), true},
                            QStringLiteral("t"), QString(), std::nullopt);
        waitPainted(reader);
        reader.setPageAtIndex(1);
        waitPainted(reader);
        reader.queue()->waitForDone();
        reader.closeBook();
    }
    store->file = QString::fromUtf8(kCorpus);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        // The reader's window is on screen before the figures start: its own backing store
        // is the window's, not paging's.
        BookViewController reader;
        reader.view()->resize(kView);
        reader.view()->show();
        QCoreApplication::processEvents();
        benchmem::resetPeak();
        const double base = benchmem::peakResidentMb();
        reader.openDocument({kMd5, QStringLiteral("gnuplot.pdf"), true}, QStringLiteral("t"),
                            QString(), std::nullopt);
        f.ok = waitPainted(reader);
        const long long count = reader.imageCount();
        for (long long i = 1; i < count && f.ok; ++i) {
            reader.setPageAtIndex(i);
            f.ok = waitPainted(reader);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (i + 1 == 50 || i + 1 == count) {
                reader.queue()->waitForDone();
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                (i + 1 == 50 ? f.heap50 : f.heapLast) = benchmem::heapInUse();
            }
        }
        f.peak = benchmem::peakResidentMb() - base;
        reader.closeBook();
    }
    ReaderStore::setShared(nullptr);
    return f;
}

// One side in a fresh process of this program: only this benchmark runs there.
SideFigures runSide(const char *side)
{
    SideFigures f;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSideVariable), QString::fromLatin1(side));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--benchmark_filter=^BM_Memory")});
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return f;
    const QByteArray prefix = QByteArray("memory-side ") + side + ' ';
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        const QList<QByteArray> v = line.mid(prefix.size()).split(' ');
        if (v.size() != 3)
            return f;
        f.peak = v[0].toDouble();
        f.heap50 = v[1].toULongLong();
        f.heapLast = v[2].toULongLong();
        f.ok = true;
    }
    return f;
}

void BM_Memory(benchmark::State &state)
{
    app();
    const QByteArray side = qgetenv(kSideVariable);
    if (!side.isEmpty()) {
        // The child: one side, its figures on the output for the parent.
        for (auto _ : state) {
            const SideFigures f = side == "raw" ? pageRaw() : pageReader();
            if (f.ok)
                printSide(side.constData(), f);
            state.SetIterationTime(0.001);
        }
        return;
    }
    SideFigures raw, reader;
    for (auto _ : state) {
        raw = runSide("raw");
        reader = runSide("reader");
        state.SetIterationTime(0.001);
    }
    if (!raw.ok || !reader.ok) {
        state.SkipWithError("a side's process failed");
        return;
    }
    g.peakRaw = raw.peak;
    g.peakReader = reader.peak;
    g.rawHeap50 = raw.heap50;
    g.rawHeap311 = raw.heapLast;
    g.heap50 = reader.heap50;
    g.heap311 = reader.heapLast;
    std::printf("\npaging all pages, each side in a fresh process: resident peak growth reader "
                "%.1f MiB, engine %.1f MiB, ratio %.2f; heap after the last page vs page 50: %.3f "
                "(%.1f / %.1f MiB)\n",
                g.peakReader, g.peakRaw, g.peakReader / std::max(0.1, g.peakRaw),
                double(g.heap311) / double(std::max<std::size_t>(1, g.heap50)),
                g.heap311 / 1048576.0, g.heap50 / 1048576.0);
    std::printf("the engine alone: heap after the last page vs page 50: %.3f (%.1f / %.1f MiB)\n",
                double(g.rawHeap311) / double(std::max<std::size_t>(1, g.rawHeap50)),
                g.rawHeap311 / 1048576.0, g.rawHeap50 / 1048576.0);
}
BENCHMARK(BM_Memory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
