// SPDX-License-Identifier: AGPL-3.0-or-later
// Excerpt pictures of 200 notes on the corpus gnuplot manual rendered again, against the
// engine cutting the same rectangles alone, in the same run:
//   Engine    one loader and engine object, each note's rectangle cut to an image
//   Refresh   the document pane's refresh: snapshot, background rendering with media stored,
//             pictures applied on the main thread, until the refresh is back
#include "../../tests/app/ShellFixture.h"

#include <app/QlWindow.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageView.h>
#include <platform/store/Context.h>
#include <reader/BookPdfDocumentLoader.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "BenchTiming.h"

using benchtime::median;
using benchtime::ms;

namespace {

// The same string names the copied PDF, keys the book record, fills each note's bookmd5 and is
// what the loader is asked for, so the store and the measured calls agree through this one
// constant.
const QString kMd5 = QString(32, QLatin1Char('9'));
const QString kTopic = QStringLiteral("0B000000-0000-4000-8000-000000000001");
constexpr int kNotes = 200;

QApplication &app()
{
    return benchApplication("bench_board_excerpt_refresh", false);
}

// Page and height repeat together after 280 notes, since 40 and 7 share no factor, so the 200
// notes all get different rectangles. Note 45, for example, lands on page 1 + 45 % 40 = 6 at y =
// 100 + 3 * 80 = 340. Page numbers start at 1.
QVariantList entriesOf(int n)
{
    // Rectangles spread over the first 40 pages, a paragraph high.
    return {QVariantMap{{QStringLiteral("pageNo"), 1 + n % 40},
                        {QStringLiteral("rect"), QRectF(60, 100 + (n % 7) * 80, 420, 90)}}};
}

struct Store
{
    Store()
    {
        shell.launch();
        installDocumentPaneMakers();
        const QString dir = QlModelTool::allPathNameForPathFile(QString());
        QDir().mkpath(dir);
        // QFile::copy does not replace an existing file, so a PDF already at the target path is
        // the one that gets measured.
        QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf"),
                    dir + QLatin1Char('/') + kMd5 + QStringLiteral(".pdf"));
        store::Context *main = shell.app->managedObjectContext();
        auto *book = dynamic_cast<QlBook *>(main->insertNewObject(QlBook::entityName()));
        book->setMd5(kMd5);
        book->setFile(kMd5 + QStringLiteral(".pdf"));
        auto *topic = dynamic_cast<QlTopic *>(main->insertNewObject(QlTopic::entityName()));
        topic->setTopicid(kTopic);
        topic->setTitle(QStringLiteral("Bench"));
        topic->setLocalbookmd5(kMd5);
        for (int n = 0; n < kNotes; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
            const QString id = QStringLiteral("N%1").arg(n);
            note->setPrimitiveValue(QStringLiteral("noteid"), id);
            note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
            note->setPrimitiveValue(QStringLiteral("bookmd5"), kMd5);
            // Each note starts with a picture entry, so the refresh works on notes that already
            // carry one.
            note->setHighlight_pic({{QStringLiteral("paint"), QStringLiteral("old")}});
            // The note stores the very rectangles BM_Engine passes to the cutter for the same n,
            // which is what makes the two times comparable.
            note->setUserData(QVariantMap{{QStringLiteral("selLst"), entriesOf(n)}});
            ids << id;
        }
        main->save();
        window = new QlWindow;
        pane = new QlUIDetailViewController;
        board = std::make_unique<QlUIZizidozevuController>(pane);
        board->view()->setParent(window);
        window->show();
    }
    // The board was built on the pane and its view sits inside the window, so the board goes
    // first, then the pane and the window, and the shell ends once no widget is left.
    ~Store()
    {
        board.reset();
        delete pane;
        delete window;
        shell.end();
    }
    // Members are initialised in declaration order, so this line brings up the QApplication before
    // the shell and before the constructor body creates widgets. Keep it first.
    QApplication &application = app();
    ShellFixture shell;
    QStringList ids;
    QlWindow *window = nullptr;
    QlUIDetailViewController *pane = nullptr;
    std::unique_ptr<QlUIZizidozevuController> board;
};

// Written by BM_Engine and read by BM_Refresh. It stays 0 when the engine benchmark is filtered
// out, and the ratio is then reported as 0 instead of dividing by it.
double g_engine = 0;

void BM_Engine(benchmark::State &state)
{
    Store s;
    auto tool = QlModelTool::globalInstance();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // The document and engine object are made inside the timed part, so opening the PDF counts
        // towards the engine's figure in every iteration.
        auto doc = BookPdfDocumentLoader::docForBookMd5(kMd5, kTopic);
        std::unique_ptr<PdfObjCAPI> api =
            PdfObjCAPI::initWithViewHandleContainer(doc->pdfHandle(), doc);
        int made = 0;
        for (int n = 0; n < kNotes; ++n) {
            QVariantList newLst;
            const QVariantMap r = PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
                entriesOf(n), {}, &newLst, api.get(), kMd5, kTopic, tool.get());
            // The bool adds 0 or 1, so made reaches kNotes when each call returned an image; a run
            // with missing pictures would look faster than it is.
            made += r.contains(QStringLiteral("image"));
        }
        times.push_back(ms(t));
        if (made != kNotes)
            state.SkipWithError("not every picture was made");
    }
    g_engine = median(times);
    state.counters["ms"] = g_engine;
    std::printf("Engine: %.0f ms for %d pictures\n", g_engine, kNotes);
}

void BM_Refresh(benchmark::State &state)
{
    Store s;
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // All 200 ids go in one call, so the time is that of a single bulk refresh.
        s.pane->updateAnnotationOfNotes({{QStringLiteral("updateNoteIds"), s.ids}});
        // The call above hands work to the background, so the clock runs on until the pane reports
        // no pending refresh.
        if (!benchtime::waitUntil([&] { return s.pane->annotationRefreshesPending() == 0; }))
            state.SkipWithError("refresh did not come back");
        times.push_back(ms(t));
    }
    const double refresh = median(times);
    state.counters["ms"] = refresh;
    state.counters["ratio"] = g_engine > 0 ? refresh / g_engine : 0;
    std::printf("Refresh: %.0f ms for %d notes (%.2fx the engine alone)\n", refresh, kNotes,
                g_engine > 0 ? refresh / g_engine : 0);
}

} // namespace

// Benchmarks run in the order they are registered, so the engine must come first for the refresh
// to find g_engine filled. With three iterations the median is the middle time, which one slow run
// cannot move.
BENCHMARK(BM_Engine)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh)->Iterations(3)->Unit(benchmark::kMillisecond);
