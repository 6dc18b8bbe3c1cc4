// SPDX-License-Identifier: AGPL-3.0-or-later
// Covers of 200 PDF documents (copies of the corpus PDFs) read through the information
// thread, beside the engine alone rendering each first page 464 wide. The ratio is what the
// thread, the file handling and the hand-over cost on top of the rendering any cover needs.
#include <engine/fitz/PdfEngine.h>
#include <rootwindow/BookInfo.h>
#include <rootwindow/QlUIRootViewController.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

// Times two ways of producing the same covers from one shared set of copied PDFs. Both benchmarks
// fetch that set before their timing loop, so making the copies is not measured. One hands the
// entries to a BookInfoThread and counts its signals; the other opens and renders the same paths
// in a plain loop on the calling thread.
constexpr int kCopies = 200;

struct Copies
{
    Copies()
    {
        benchApplication("bench_rootwindow_covers", false);
        const QStringList sources{QStringLiteral("babel.pdf"), QStringLiteral("gnuplot.pdf"),
                                  QStringLiteral("ltnews20.pdf")};
        for (int i = 0; i < kCopies; ++i) {
            // The three sources take turns: copy0 is babel, copy1 gnuplot, copy2 ltnews20, copy3
            // babel again, giving 67, 67 and 66 copies.
            const QString from = QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/") + sources.at(i % 3);
            const QString to = dir.filePath(QStringLiteral("copy%1.pdf").arg(i));
            QFile::copy(from, to);
            paths << to;
            entries << QVariantMap{{QStringLiteral("file"), QStringLiteral("copy%1.pdf").arg(i)},
                                   {QStringLiteral("docdir"), dir.path()},
                                   {QStringLiteral("md5"), QString(64, QLatin1Char('a'))}};
        }
    }
    QTemporaryDir dir;
    QStringList paths;
    QVariantList entries;
};

Copies &copies()
{
    // Built on the first call and kept until exit, when the QTemporaryDir removes the files.
    static Copies c;
    return c;
}

void Covers_thread(benchmark::State &state)
{
    Copies &c = copies();
    for (auto _ : state) {
        std::atomic<int> covers{0};
        BookInfoThread thread(c.entries);
        // Direct, because this thread blocks in wait() and runs no event loop, so a queued call
        // would not arrive before the count is checked. The lambda runs in the emitting thread,
        // hence the atomic.
        QObject::connect(&thread, &BookInfoThread::infoRead, &thread,
                         [&](const QVariantMap &) { ++covers; }, Qt::DirectConnection);
        thread.start(QThread::LowPriority);
        thread.wait();
        if (covers != kCopies)
            state.SkipWithError("a cover was not read");
    }
}

void Covers_engine(benchmark::State &state)
{
    Copies &c = copies();
    for (auto _ : state) {
        int covers = 0;
        for (const QString &path : std::as_const(c.paths)) {
            std::unique_ptr<PdfEngine> engine(PdfEngine::CreateFromFileName(
                reinterpret_cast<const qz_wchar *>(path.utf16()), nullptr));
            if (!engine)
                continue;
            const QlRect<double> box = engine->PageMediabox(1);
            // Scales the page to the cover width: a page 612 wide gets 464 / 612, about 0.76.
            const double zoom = BookInfo::kCoverWidth / box.dx;
            int w = 0, h = 0;
            if (!engine->RenderSize(1, zoom, 0, nullptr, &w, &h))
                continue;
            QImage page(w, h, QImage::Format_RGB32);
            // Renders straight into the image's own buffer, so the engine needs its row stride
            // too.
            if (engine->RenderInto(page.bits(), w, h, int(page.bytesPerLine()), 1, zoom, 0,
                                   nullptr, Target_View, nullptr, true))
                ++covers;
        }
        benchmark::DoNotOptimize(covers);
    }
}

} // namespace

// Three passes of 200 files make 600 covers a side.
BENCHMARK(Covers_thread)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Covers_engine)->Unit(benchmark::kMillisecond)->Iterations(3);
