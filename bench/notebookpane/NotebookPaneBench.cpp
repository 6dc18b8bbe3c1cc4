// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook pane on a 20,000-note notebook (1,000 roots with 19 children each), offscreen,
// outline and map side by side in a 1,400 x 900 window:
//   Burst_raw / Burst_100   one reload of the outline and the map for one note, against 100
//                           "RefreshAfterDBChange" posts about 100 different notes within
//                           50 ms. The burst must cost exactly one outline and one map reload
//                           (checked; a run that reloads more fails). Timed: the posting and
//                           the reload itself up to the outline's rows being loaded; the
//                           pane's 0.1 s wait before it reloads is slept, not counted.
//   Switch_raw / Switch_cached   the pane leaving the screen with the map shown and coming
//                           back: building and loading the map view anew, against taking the
//                           cached map back.
// The last benchmark prints each ratio with its target.
#include "../db/BenchStore.h"

#include <app/QlPanes.h>
#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <BenchApplication.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kRoots = 1000;
constexpr int kChildren = 19;
const QString kTopic = QStringLiteral("T");

QApplication &app()
{
    return benchApplication("bench_notebookpane", false);
}

QString nid(int n)
{
    return QStringLiteral("note-%1").arg(n, 6, 10, QLatin1Char('0'));
}

class Board final : public QlStudyBoard, public NotebookPaneBoard
{
public:
    Board()
    {
        auto *v = new QWidget;
        setView(v);
    }
    bool isViewHidden() const override { return false; }
    QString currTopic() const override { return kTopic; }
    int studyMode() const override { return 2; }
};

struct Pane
{
    // The application comes before any widget.
    bool ready = (app(), benchdb::ensureApplication(), true);
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QlWindow window;
    Board board;
    NoteSearchViewController *pane = nullptr;

    Pane()
    {
        store = benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        topic->setTopicid(kTopic);
        topic->setTitle(QStringLiteral("Bench"));
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        for (int r = 0; r < kRoots; ++r) {
            const int rootNumber = r * (kChildren + 1);
            QStringList children;
            for (int c = 0; c <= kChildren; ++c) {
                const int n = rootNumber + c;
                auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
                note->setPrimitiveValue(QStringLiteral("noteid"), nid(n));
                note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
                note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1").arg(n));
                note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                        QStringLiteral("Excerpt of note %1 on page %2").arg(n).arg(1 + n / 30));
                note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(n));
                note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(n));
                if (c == 0)
                    note->setPrimitiveValue(QStringLiteral("mindpos"), QStringLiteral("%1,0").arg(r * 400));
                else
                    children << nid(n);
            }
            if (QlBookNote *root = QlModelTool::globalInstance()->getNoteFromId(nid(rootNumber)))
                root->setPrimitiveValue(QStringLiteral("mindlinks"), children.join(QLatin1Char('|')));
            if (r % 100 == 99)
                benchdb::saveAndReset(ctx);
        }
        benchdb::saveAndReset(ctx);
        window.setCentralWidget(board.view());
        board.view()->setFixedSize(1400, 900);
        pane = new NoteSearchViewController(&board);
        pane->setContainerController(&board);
        pane->setCurrTopic(kTopic);
        pane->setMixMode(true);
        pane->setSegHybridIndex(NoteSearchViewController::HybridIndex);
        pane->view()->setParent(board.view());
        pane->view()->setGeometry(0, 0, 1400, 900);
        window.show();
        pane->view()->show();
        settle();
    }

    // Until the views have loaded and every pending reload has run.
    void settle()
    {
        benchtime::waitUntil([this] { return pane->noteTableView() && pane->noteMindMap() && pane->mapReloads() > 0; });
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

Pane &pane()
{
    static Pane p;
    return p;
}

double g_burstRaw = 0, g_burst = 0, g_switchRaw = 0, g_switch = 0;

bool waitLoaded(DigestTableView *outline, bool *flag)
{
    return benchtime::waitUntil([flag] { return *flag; }) && outline;
}

void Burst_raw(benchmark::State &state)
{
    Pane &p = pane();
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        DigestTableView *outline = p.pane->noteTableView();
        mindmap::MindMapScrollView *map = p.pane->noteMindMap();
        bool loaded = false;
        QMetaObject::Connection c = QObject::connect(outline, &DigestTableView::loaded, [&] { loaded = true; });
        QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(nid(++n * 97 % 20000));
        QElapsedTimer t;
        t.start();
        outline->loadBookNotes(note);
        map->refreshFromDB();
        waitLoaded(outline, &loaded);
        const double ms = benchtime::ms(t);
        QObject::disconnect(c);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    g_burstRaw = benchtime::median(times);
}
BENCHMARK(Burst_raw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void Burst_100(benchmark::State &state)
{
    Pane &p = pane();
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        DigestTableView *outline = p.pane->noteTableView();
        bool loaded = false;
        QMetaObject::Connection c = QObject::connect(outline, &DigestTableView::loaded, [&] { loaded = true; });
        const int outlines = p.pane->outlineReloads();
        const int maps = p.pane->mapReloads();
        ++round;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i)
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("RefreshAfterDBChange"), nullptr,
                {{QStringLiteral("topicid"), kTopic}, {QStringLiteral("note"), nid((round * 100 + i) * 13 % 20000)}});
        const double posting = benchtime::ms(t);
        if (posting > 50)
            state.SkipWithError("the posts took longer than 50 ms");
        // The pane's own wait before it reloads is not work.
        QThread::msleep(NoteSearchViewController::kReloadMs + 5);
        QElapsedTimer r;
        r.start();
        waitLoaded(outline, &loaded);
        benchtime::waitUntil([&] { return p.pane->mapReloads() > maps; });
        const double ms = posting + benchtime::ms(r);
        QObject::disconnect(c);
        // Anything more the burst would cost shows here.
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (p.pane->outlineReloads() - outlines != 1 || p.pane->mapReloads() - maps != 1)
            state.SkipWithError("the burst did not cost exactly one outline and one map reload");
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    g_burst = benchtime::median(times);
}
BENCHMARK(Burst_100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void Switch_raw(benchmark::State &state)
{
    Pane &p = pane();
    std::vector<double> times;
    for (auto _ : state) {
        QWidget *container = p.pane->mindmapContainer();
        QElapsedTimer t;
        t.start();
        auto *map = new mindmap::MindMapScrollView(container, false);
        map->setGeometry(container->rect());
        map->setDbTool(QlModelTool::globalInstance());
        map->setCurrTopic(kTopic);
        map->show();
        map->initTemplate();
        QCoreApplication::processEvents();
        const double ms = benchtime::ms(t);
        delete map;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    g_switchRaw = benchtime::median(times);
}
BENCHMARK(Switch_raw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void Switch_cached(benchmark::State &state)
{
    Pane &p = pane();
    // The map alone, so closing the pane keeps it.
    p.pane->setMixMode(false);
    p.pane->setSegIndex(NoteSearchViewController::MindMapIndex);
    p.pane->setSegHybridIndex(NoteSearchViewController::MindMapIndex);
    p.pane->updateViewStatus();
    p.settle();
    std::vector<double> times;
    const int built = p.pane->mapsBuilt();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        p.pane->closeMap();
        p.pane->updateViewStatus();
        QCoreApplication::processEvents();
        const double ms = benchtime::ms(t);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    if (p.pane->mapsBuilt() != built)
        state.SkipWithError("the map was built anew instead of taken from the cache");
    g_switch = benchtime::median(times);
}
BENCHMARK(Switch_cached)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void Ratios(benchmark::State &state)
{
    for (auto _ : state) {
    }
    const auto ratio = [](double x, double raw) { return raw > 0 ? x / raw : 0; };
    std::printf("burst of 100 posts %.2f ms against one reload %.2f ms: ratio %.2f (target <= 1.2)\n",
                g_burst, g_burstRaw, ratio(g_burst, g_burstRaw));
    std::printf("cached map back %.2f ms against a new map %.2f ms: ratio %.3f (target <= 0.1)\n", g_switch,
                g_switchRaw, ratio(g_switch, g_switchRaw));
}
BENCHMARK(Ratios)->Iterations(1);

} // namespace
