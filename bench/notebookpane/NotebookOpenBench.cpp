// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening a notebook to its first screen: the notebook pane (outline and map side by side,
// 1,400 x 900, offscreen) opened on a store file that holds one notebook, until its outline and
// its map have loaded and the window is painted, at 1,000, 10,000 and 100,000 notes (trees of
// 1,000, each note with a title, an excerpt and a comment, every tenth with a small picture).
// Each store file is opened afresh, as a start that shows the notebook does.
//   Open/N        the pane opened on the notebook to its first screen painted
//   OpenMeasured/N the same with every map node's text laid out before the map is laid out
//                 (as a map below the estimate threshold opens): what the estimates spare
//   OpenOutline/N the pane opened on the notebook to its outline alone, until it has loaded
//                 and the window is painted; fails if a map was built behind it
//   OpenPlain/N   the same done the plainest way: the notebook's rows read with sqlite3 (id,
//                 title, excerpt, links) into strings, then a window of the same size with a
//                 QListView of title and excerpt (rows of uniform size) beside a QGraphicsView
//                 of one box per note, the whole fitted, shown and painted
// The last prints each size's ratio and the largest size's time per the smallest's.
#include "../db/BenchStore.h"
#include "PaneWindow.h"

#include <db/QlModelTool.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <BenchNotes.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

const QString kTopic = QStringLiteral("OPEN0000-0000-4000-8000-000000000001");
constexpr int kWidth = 1400;
constexpr int kHeight = 900;

QApplication &app()
{
    return benchApplication("bench_notebookpane_open", false);
}

// One store file per size, made once and closed; every run opens it afresh.
struct StoreFile
{
    QTemporaryDir dir;
    QString path;
    explicit StoreFile(int notes)
    {
        app();
        benchdb::ensureApplication();
        path = dir.filePath(QStringLiteral("Corvanelles.sqlite"));
        std::shared_ptr<store::Store> store = benchdb::openMainStore(path);
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        QlTopic *topic = benchnotes::newTopic(ctx, kTopic, QStringLiteral("Open"));
        benchnotes::fillTreeNotebook(ctx, topic, notes, benchnotes::storePictures(100));
        benchdb::saveAndReset(ctx);
        QlModelTool::setMainStore(nullptr);
    }
};

StoreFile &storeFile(int notes)
{
    static std::map<int, std::unique_ptr<StoreFile>> files;
    std::unique_ptr<StoreFile> &f = files[notes];
    if (!f)
        f = std::make_unique<StoreFile>(notes);
    return *f;
}

// Each size's median open and plain open (ms).
struct Figure
{
    double open = 0;
    double measured = 0;
    double outline = 0;
    double plain = 0;
};
std::map<int, Figure> g_figures;

void paintInto(QWidget *w, QImage &image)
{
    QPainter p(&image);
    w->render(&p);
}

// Times `open` (which opens a pane on the store, paints it into the image and answers whether
// it did) from the store's opening on, each turn on a freshly opened store; the median in ms.
template <typename Open>
double timeOpens(benchmark::State &state, Open open)
{
    StoreFile &f = storeFile(int(state.range(0)));
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        std::shared_ptr<store::Store> store = benchdb::openMainStore(f.path);
        if (!open(image, t, times))
            return 0;
        QlModelTool::setMainStore(nullptr);
        store.reset();
        QCoreApplication::processEvents();
    }
    return benchtime::median(times);
}

void recordTurn(benchmark::State &state, const QElapsedTimer &t, std::vector<double> &times)
{
    const double ms = benchtime::ms(t);
    state.SetIterationTime(ms / 1000);
    times.push_back(ms);
}

void openPane(benchmark::State &state, bool measureFirst)
{
    const double median = timeOpens(state, [&](QImage &image, const QElapsedTimer &t,
                                               std::vector<double> &times) {
        benchpane::PaneWindow window(kTopic);
        NoteSearchViewController *pane = window.pane();
        // The map loads on the first turn of the event loop: set before it.
        if (measureFirst && pane->noteMindMap())
            pane->noteMindMap()->setEstimateFrom(0);
        else if (measureFirst)
            state.SkipWithError("the map was not made with the pane");
        if (!benchtime::waitUntil([pane] { return pane->outlineReloads() > 0 && pane->mapReloads() > 0; },
                                  120000)) {
            state.SkipWithError("the notebook did not open");
            return false;
        }
        paintInto(window.boardView(), image);
        recordTurn(state, t, times);
        if (pane->noteTableView()->infoLstBack().isEmpty())
            state.SkipWithError("the outline shows no rows");
        return true;
    });
    const int notes = int(state.range(0));
    (measureFirst ? g_figures[notes].measured : g_figures[notes].open) = median;
}

void Open(benchmark::State &state)
{
    openPane(state, false);
}

void OpenMeasured(benchmark::State &state)
{
    openPane(state, true);
}

void OpenOutline(benchmark::State &state)
{
    g_figures[int(state.range(0))].outline = timeOpens(state, [&](QImage &image, const QElapsedTimer &t,
                                                                  std::vector<double> &times) {
        benchpane::PaneWindow window(kTopic, benchpane::PaneWindow::Views::OutlineOnly);
        if (!window.waitOpen(false)) {
            state.SkipWithError("the outline did not load");
            return false;
        }
        paintInto(window.boardView(), image);
        recordTurn(state, t, times);
        if (window.pane()->mapsBuilt() != 0)
            state.SkipWithError("a map was built behind the outline");
        return true;
    });
}

void OpenPlain(benchmark::State &state)
{
    const int notes = int(state.range(0));
    StoreFile &f = storeFile(notes);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(f.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            state.SkipWithError("the store did not open");
            return;
        }
        struct Row
        {
            QString id, title, excerpt, links;
        };
        std::vector<Row> rows;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT noteid, notetitle, highlight_text, mindlinks FROM BookNote WHERE topicid = ?1",
                           -1, &st, nullptr);
        const QByteArray topic = kTopic.toUtf8();
        sqlite3_bind_text(st, 1, topic.constData(), -1, SQLITE_STATIC);
        auto text = [st](int c) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                     sqlite3_column_bytes(st, c));
        };
        while (st && sqlite3_step(st) == SQLITE_ROW)
            rows.push_back({text(0), text(1), text(2), text(3)});
        sqlite3_finalize(st);
        sqlite3_close(db);

        QWidget window;
        window.resize(kWidth, kHeight);
        auto *layout = new QHBoxLayout(&window);
        QStandardItemModel model;
        for (const Row &r : rows)
            model.appendRow(new QStandardItem(r.title + QLatin1Char('\n') + r.excerpt));
        auto *list = new QListView;
        list->setUniformItemSizes(true);
        list->setWordWrap(true);
        list->setModel(&model);
        QGraphicsScene scene;
        for (int i = 0; i < int(rows.size()); ++i)
            scene.addRect(QRectF((i % 1000) * 12.0, (i / 1000) * 40.0, 10, 30));
        auto *map = new QGraphicsView(&scene);
        layout->addWidget(list);
        layout->addWidget(map);
        window.show();
        map->fitInView(scene.sceneRect(), Qt::KeepAspectRatio);
        QCoreApplication::processEvents();
        paintInto(&window, image);
        const double ms = benchtime::ms(t);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
        if (int(rows.size()) != notes)
            state.SkipWithError("not every row read");
    }
    Figure &fig = g_figures[notes];
    fig.plain = benchtime::median(times);
    state.counters["open_per_plain"] = fig.plain > 0 ? fig.open / fig.plain : 0;
    if (g_figures.size() == 3 && g_figures.rbegin()->second.plain > 0) {
        for (const auto &[n, v] : g_figures)
            std::printf("open %d notes to the first screen: %.1f ms beside plain %.1f ms (%.2fx); "
                        "every node measured first %.1f ms (%.2fx); to the outline alone %.1f ms (%.2fx)\n",
                        n, v.open, v.plain, v.plain > 0 ? v.open / v.plain : 0.0, v.measured,
                        v.plain > 0 ? v.measured / v.plain : 0.0, v.outline,
                        v.plain > 0 ? v.outline / v.plain : 0.0);
        const Figure &small = g_figures.begin()->second;
        const Figure &large = g_figures.rbegin()->second;
        std::printf("largest per smallest: open %.2f, plain %.2f\n", small.open > 0 ? large.open / small.open : 0.0,
                    small.plain > 0 ? large.plain / small.plain : 0.0);
    }
}

} // namespace

BENCHMARK(Open)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(OpenMeasured)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(OpenOutline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(OpenPlain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
