// SPDX-License-Identifier: AGPL-3.0-or-later
// The document pane against the reader or the archive doing the same work in the same run,
// offscreen at 1280 x 800 over a private store holding the 311-page corpus manual:
//   GoTo_reader / GoTo_pane     the reader alone opening the manual at page 150, and the pane
//                               going to the manual's notebook with page 150 handed over, each
//                               until page 150's image is painted
//   Resize_one / Drag_three     one view resized by the same steps as a split drag, laid out
//                               and painted per step; a drag over three views (200 moves, then
//                               the release that lays the views out), painted per move
//   Write_raw / Save_status     Archive::writeFile of an interface status holding 1,000
//                               notebooks' view status, and the pane saving its own entry into
//                               that status
#include "../../tests/app/ShellFixture.h"

#include <app/QlWindow.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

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

const QString kMd5 = QString(32, QLatin1Char('8'));
const QString kTopic = QStringLiteral("bench");
constexpr int kMoves = 200;

QApplication &app()
{
    return benchApplication("bench_document_pane", false);
}



bool painted(BookViewController &reader, int page)
{
    PDFPageScrollView *view = reader.isOpen() ? reader.currPageView() : nullptr;
    return view && reader.currPageNo() == page && view->imageView()
           && !view->imageView()->backImage().isNull();
}

bool waitPainted(BookViewController &reader, int page)
{
    return benchtime::waitUntil([&] { return painted(reader, page); });
}

// A launched shell whose store holds the manual and its notebook, and a window with a board
// and its document pane filling 1280 x 800.
struct Pane
{
    Pane()
    {
        shell.launch();
        installDocumentPaneMakers();
        const QString dir = QlModelTool::allPathNameForPathFile(QString());
        QDir().mkpath(dir);
        QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf"),
                    dir + QLatin1Char('/') + kMd5 + QStringLiteral(".pdf"));
        store::Context *main = shell.app->managedObjectContext();
        auto *book = dynamic_cast<QlBook *>(main->insertNewObject(QlBook::entityName()));
        book->setMd5(kMd5);
        book->setFile(kMd5 + QStringLiteral(".pdf"));
        book->setCurrenttopicid(kTopic);
        auto *topic = dynamic_cast<QlTopic *>(main->insertNewObject(QlTopic::entityName()));
        topic->setTopicid(kTopic);
        topic->setTitle(QStringLiteral("Bench"));
        topic->setLocalbookmd5(kMd5);
        main->save();
        window = new QlWindow;
        library = new QWidget;
        window->setCentralWidget(library);
        library->setFixedSize(1280, 800);
        pane = new QlUIDetailViewController;
        board = std::make_unique<QlUIZizidozevuController>(pane);
        board->view()->setParent(library);
        board->view()->setGeometry(library->rect());
        window->show();
        board->setViewHidden(false);
        board->setDisplayMode(2);
        pane->view()->setGeometry(0, 0, 1280, 800);
        pane->viewWillLayoutSubviews();
    }
    ~Pane()
    {
        pane->closeBook();
        board.reset();
        delete pane;
        delete window;
        shell.end();
    }
    QApplication &application = app();
    ShellFixture shell;
    QlWindow *window = nullptr;
    QWidget *library = nullptr;
    QlUIDetailViewController *pane = nullptr;
    std::unique_ptr<QlUIZizidozevuController> board;
};

struct Figures
{
    double gotoReader = 0, gotoPane = 0;
    double resizeOne = 0, dragThree = 0;
    double writeRaw = 0, saveStatus = 0;
};
Figures g;

void BM_GoTo_reader(benchmark::State &state)
{
    app();
    ReaderStore::setShared(std::make_unique<CorpusReaderStore>());
    std::vector<double> times;
    for (auto _ : state) {
        BookViewController reader;
        reader.view()->resize(1280, 800);
        reader.view()->show();
        QCoreApplication::processEvents();
        BookLocation at;
        at.currpage = 150;
        QElapsedTimer t;
        t.start();
        reader.openDocument({kMd5, QStringLiteral("gnuplot.pdf"), true}, kTopic, QString(), at);
        waitPainted(reader, 150);
        times.push_back(ms(t));
        state.SetIterationTime(times.back() / 1e3);
        reader.closeBook();
    }
    ReaderStore::setShared(nullptr); // back to the model tool's
    g.gotoReader = median(times);
}
BENCHMARK(BM_GoTo_reader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_GoTo_pane(benchmark::State &state)
{
    Pane p;
    std::vector<double> times;
    for (auto _ : state) {
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        p.pane->setHandoffBookLocation(kMd5, 150, 0, QString());
        p.pane->goToItem(kMd5, kTopic, QString());
        waitPainted(*p.pane->fBookViewController(), 150);
        times.push_back(ms(t));
        state.SetIterationTime(times.back() / 1e3);
        p.pane->closeBook();
    }
    g.gotoPane = median(times);
    std::printf("\ngo to page 150 painted: pane %.1f ms, reader alone %.1f ms, ratio %.2f "
                "(target <= 1.2)\n",
                g.gotoPane, g.gotoReader, g.gotoPane / std::max(0.001, g.gotoReader));
}
BENCHMARK(BM_GoTo_pane)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// The pointer positions of the drag: the first split of a side-by-side pair of three views of
// 1280 points moved right and back in steps of 2 points, within the drag's limits.
double stepAt(int i)
{
    const int half = kMoves / 2;
    return i < half ? 2.0 * (i + 1) : 2.0 * (kMoves - i - 1);
}

void BM_Resize_one(benchmark::State &state)
{
    Pane p;
    p.pane->goToItem(kMd5, kTopic, QString());
    BookViewController *view = p.pane->fBookViewController();
    waitPainted(*view, view->currPageNo());
    // The view alone, resized by the drag's steps and laid out and painted each time.
    const QRect start(0, 0, 426, 800);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kMoves; ++i) {
            view->view()->setGeometry(start.adjusted(0, 0, int(stepAt(i)), 0));
            view->layoutBookView(false);
            QCoreApplication::processEvents();
        }
        times.push_back(ms(t) / kMoves);
        state.SetIterationTime(times.back() / 1e3);
    }
    g.resizeOne = median(times);
}
BENCHMARK(BM_Resize_one)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

void BM_Drag_three(benchmark::State &state)
{
    Pane p;
    p.shell.defaults->setIntegerForKey(2, QStringLiteral("quillon_splitmode"));
    p.pane->horizonalSplitCommand();
    p.pane->goToItem(kMd5, kTopic, QString());
    p.pane->setMultiViewCount(3);
    for (BookViewController *v : p.pane->bookViewControllers())
        waitPainted(*v, v->currPageNo());
    std::vector<double> times;
    for (auto _ : state) {
        const double split = p.pane->splitFromIndex(1);
        QElapsedTimer t;
        t.start();
        p.pane->beginSplitDrag(QPointF(split, 400));
        for (int i = 0; i < kMoves; ++i) {
            p.pane->moveSplitDrag(QPointF(split + stepAt(i), 400));
            QCoreApplication::processEvents();
        }
        p.pane->endSplitDrag();
        QCoreApplication::processEvents();
        times.push_back(ms(t) / kMoves);
        state.SetIterationTime(times.back() / 1e3);
    }
    g.dragThree = median(times);
    std::printf("\nsplit drag per move: three views %.1f us, one view resized %.1f us, "
                "ratio %.2f (target <= 2)\n",
                g.dragThree * 1e3, g.resizeOne * 1e3, g.dragThree / std::max(1e-6, g.resizeOne));
}
BENCHMARK(BM_Drag_three)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// 1,000 notebooks, each shown in two views, as the pane stores them.
QVariantMap thousandNotebooks()
{
    QVariantMap status;
    for (int i = 0; i < 1000; ++i) {
        QVariantList locations;
        for (int v = 0; v < 2; ++v)
            locations << QVariantMap{{QStringLiteral("md5"), QString(32, QLatin1Char('a' + v))},
                                     {QStringLiteral("currpage"), 10 + i % 300},
                                     {QStringLiteral("currpageoff"), 0},
                                     {QStringLiteral("currpagepercent"), 0.25}};
        status.insert(QStringLiteral("topic-%1").arg(i, 4, 10, QLatin1Char('0')),
                      QVariantMap{{QStringLiteral("multiview_settings"), QVariantList{0.5, 0.5}},
                                  {QStringLiteral("booklocations"), locations},
                                  {QStringLiteral("bookindex"), 1}});
    }
    return status;
}

void BM_Write_raw(benchmark::State &state)
{
    Pane p;
    QVariantMap ui = QlModelTool::getUiStatus();
    ui.insert(QStringLiteral("BookViewStatus"), thousandNotebooks());
    const QString path = p.shell.dbFolder() + QStringLiteral("/raw.mdb");
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const Result<void> written = Archive::writeFile(path, ui);
        benchmark::DoNotOptimize(written.ok());
        times.push_back(ms(t));
        state.SetIterationTime(times.back() / 1e3);
    }
    g.writeRaw = median(times);
}
BENCHMARK(BM_Write_raw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Save_status(benchmark::State &state)
{
    Pane p;
    p.board->setStudyMode(2);
    p.pane->goToItem(kMd5, kTopic, QString());
    p.pane->setMultiViewCount(2);
    QlModelTool::setUiStatusValue(QStringLiteral("BookViewStatus"), thousandNotebooks());
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        // A different share each time, so every save writes.
        const double a = 0.3 + 0.01 * (step++ % 20);
        p.pane->setMultiviewSettings({a, 1 - a});
        QElapsedTimer t;
        t.start();
        p.pane->saveBookViewStatus();
        times.push_back(ms(t));
        state.SetIterationTime(times.back() / 1e3);
    }
    g.saveStatus = median(times);
    std::printf("\nview status save with 1,000 notebooks: %.2f ms, archive write alone %.2f ms, "
                "ratio %.2f (target <= 1.2)\n",
                g.saveStatus, g.writeRaw, g.saveStatus / std::max(0.001, g.writeRaw));
}
BENCHMARK(BM_Save_status)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

