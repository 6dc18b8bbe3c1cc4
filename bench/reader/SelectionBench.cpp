// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's selection against the engine's facade doing the same selections in the same
// run, on the corpus manual, offscreen at 1280 x 800:
//   WholePage   pages 1-50: the whole page's text, first glyph to last, selected through the
//               reader (page views updated and painted) and through the facade alone; the
//               median of five rounds
//   LiveDrag    a drag of 60 moves down page 3 (selection and redraw per move) against 60
//               facade selections of the same ranges
// Each prints the reader's figure without painting, and again with the page views' pending
// paints delivered after every selection.
#include <platform/foundation/ThreadPool.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <engine/facade/PdfObjCAPI.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchTiming.h"
#include "CorpusReaderStore.h"

using benchtime::ms;

namespace {

const QString kMd5 = QString(32, QLatin1Char('8'));

QApplication &app()
{
    return benchApplication("bench_reader_selection", false);
}


// The page's first and last glyph as a selection record.
PDF_Selection wholePage(PdfObjCAPI *api, int page)
{
    const QRectF m = api->mediaRectForPage(page);
    return PDF_Selection{page, m.left() + 1, m.top() + m.height() - 1, page, m.right() - 1, m.top() + 1};
}

// Lets the event loop deliver the pending paints of the page views (what changed only).
void settle(BookViewController &)
{
    QCoreApplication::processEvents();
}

// After a page turn: the page turned to is drawn and the renders it started (its neighbours
// drawn ahead) are done, so none of them holds the document while the selection is timed.
bool waitPainted(BookViewController &reader)
{
    const bool painted = benchtime::waitUntil([&] {
        PDFPageScrollView *page = reader.currPageView();
        return page && page->imageView() && !page->imageView()->backImage().isNull();
    });
    if (reader.queue())
        reader.queue()->waitForDone();
    QCoreApplication::processEvents();
    return painted;
}

struct Fixture
{
    Fixture()
    {
        ReaderStore::setShared(std::make_unique<CorpusReaderStore>());
        reader.view()->resize(1280, 800);
        reader.view()->show();
        reader.openDocument({kMd5, QStringLiteral("gnuplot.pdf"), true}, QStringLiteral("t"),
                            QString(), std::nullopt);
        api = PdfObjCAPI::initWithViewHandle(reader.pdfHandle());
    }
    ~Fixture()
    {
        api.reset();
        reader.closeBook();
        ReaderStore::setShared(nullptr);
    }
    // The application exists before the reader is made.
    bool appReady = (app(), true);
    BookViewController reader;
    std::unique_ptr<PdfObjCAPI> api;
};

void BM_WholePage(benchmark::State &state)
{
    Fixture f;
    // The 50 pages are gone through in several rounds, each timing both sides the same way; the
    // median round is reported, so a burst of load from elsewhere on the machine during one
    // round does not decide the figure.
    constexpr int kRounds = 5;
    std::vector<double> readerRounds, rawRounds, selectRounds;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double readerMs = 0, rawMs = 0, selectMs = 0;
            for (int page = 1; page <= 50; ++page) {
                f.reader.pdfGotoPage(page);
                waitPainted(f.reader);
                settle(f.reader);
                const PDF_Selection s = wholePage(f.api.get(), page);
                f.api->selectTextRectTextSelModeWholeWord(s, true, true); // page text loaded
                QElapsedTimer t;
                t.start();
                f.api->selectTextRectTextSelModeWholeWord(s, true, true);
                rawMs += ms(t);
                t.restart();
                f.reader.setPDFSelectionTexSelModeWholeWordExtendWidth(&s, true, true, false);
                selectMs += ms(t);
                settle(f.reader);
                readerMs += ms(t);
            }
            readerRounds.push_back(readerMs / 50);
            rawRounds.push_back(rawMs / 50);
            selectRounds.push_back(selectMs / 50);
        }
        state.SetIterationTime(benchtime::median(readerRounds) * 50 / 1000.0);
    }
    std::vector<double> selectRatios, paintedRatios;
    for (std::size_t i = 0; i < rawRounds.size(); ++i) {
        selectRatios.push_back(selectRounds[i] / std::max(1e-6, rawRounds[i]));
        paintedRatios.push_back(readerRounds[i] / std::max(1e-6, rawRounds[i]));
    }
    std::printf("\nwhole-page selection, pages 1-50, median of %d rounds: reader (selected, page views "
                "given the list) %.3f ms/page, facade %.3f ms/page, ratio %.2f (target <= 1.3); "
                "rounds %.2f-%.2f\n",
                kRounds, benchtime::median(selectRounds), benchtime::median(rawRounds),
                benchtime::median(selectRatios),
                *std::min_element(selectRatios.begin(), selectRatios.end()),
                *std::max_element(selectRatios.begin(), selectRatios.end()));
    std::printf("with the page views painted: %.3f ms/page, ratio %.2f\n",
                benchtime::median(readerRounds), benchtime::median(paintedRatios));
}
BENCHMARK(BM_WholePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LiveDrag(benchmark::State &state)
{
    Fixture f;
    const int page = 3;
    f.reader.pdfGotoPage(page);
    settle(f.reader);
    const QRectF m = f.api->mediaRectForPage(page);
    std::vector<PDF_Selection> moves;
    for (int i = 1; i <= 60; ++i) {
        const double y = m.top() + m.height() - 60 - (m.height() - 120) * i / 60.0;
        moves.push_back(PDF_Selection{page, m.left() + 60, m.top() + m.height() - 60, page, m.left() + 300, y});
    }
    f.api->selectTextRectTextSelModeWholeWord(moves.back(), true, true);
    double readerMs = 0, rawMs = 0, drawnMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (const PDF_Selection &s : moves)
            f.api->selectTextRectTextSelModeWholeWord(s, true, true);
        rawMs += ms(t);
        t.restart();
        for (const PDF_Selection &s : moves) {
            // The selection and the page views given it; painting is measured below.
            f.reader.setPDFSelectionTexSelModeWholeWordExtendWidth(&s, true, true, false);
        }
        readerMs += ms(t);
        t.restart();
        for (const PDF_Selection &s : moves) {
            f.reader.setPDFSelectionTexSelModeWholeWordExtendWidth(&s, true, true, false);
            settle(f.reader);
        }
        drawnMs += ms(t);
        state.SetIterationTime(readerMs / 1000.0);
    }
    std::printf("\nlive drag of 60 moves: reader %.2f ms, facade %.2f ms, ratio %.2f (target <= 2)\n",
                readerMs, rawMs, readerMs / std::max(1e-6, rawMs));
    std::printf("with the page views painted after every move: %.2f ms, ratio %.2f\n",
                drawnMs, drawnMs / std::max(1e-6, rawMs));
}
BENCHMARK(BM_LiveDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
