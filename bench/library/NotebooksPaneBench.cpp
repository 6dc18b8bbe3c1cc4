// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebooks pane on a large library (1,000 notebooks and decks, 100,000 notes; a smaller
// one with BENCH_LIBRARY_SCALE=0.01 for a Debug check), offscreen:
//   Load_recent, Load_name, Load_tag   the pane loaded and painted with its first screen
//   Load_raw                           raw SQLite fetching the same rows (with the visible-note
//                                      test), goal: each load ≤ 2× raw
//   Scroll_grid                        the grid scrolled page by page with warm caches
//   Scroll_listview                    a QListView in icon mode showing the same titles,
//                                      goal: grid ≤ 1.5× list view
//   Scroll_inTurns                     the two scrolled in turns (the figure judged)
//   Counts_worker                      note counts of every notebook on a background task
//                                      manager, in one batch
//   Counts_raw                         one grouped raw count query, goal ≤ 1.5×
//   Counts_inTurns                     the two counted in turns (the figure judged)
#include "../../tests/library/IdleShelfHost.h"
#include "LibraryFixture.h"
#include <BenchApplication.h>
#include <BenchStore.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <library/QlShelfHost.h>
#include <library/QlUITopicSelectController.h>
#include <model/QlBookTag.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/FlatSegmentedControl.h>

#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

const QString kTag = QStringLiteral("00000000-0000-4000-8000-00000000beef");

class TagHost final : public QlShelfHost
{
public:
    QlStudyBoard *shelfStudyBoard() const override { return nullptr; }
    QString shelfCurrentTag() const override { return tag; }
    void shelfSetCurrentTag(const QString &t) override { tag = t; }
    void shelfOpen(const QVariantMap &) override {}
    void shelfShowTags(QWidget *) override {}
    void shelfAddBook(QWidget *) override {}
    void shelfScan() override {}
    void shelfWait(const QString &) override {}
    void shelfStopWait() override {}
    QString tag;
};

QString nbBenchId(int t)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(t, 12, 10, QLatin1Char('0'));
}

struct Library
{
    std::unique_ptr<benchlibrary::Library> fixture;
    QString path;
    int notebooks = 0;
    int notes = 0;

    Library()
    {
        benchlibrary::Fill fill;
        fill.notebooks = notebooks = benchlibrary::scaled(1000, 10);
        fill.notes = notes = benchlibrary::scaled(100000, 100);
        fill.notebookId = nbBenchId;
        fill.notebook = [](QlTopic *topic, int t) {
            topic->setLocalbookmd5(benchlibrary::documentId(t % 200));
            // One in ten a deck; one in three under the tag.
            if (t % 10 == 9)
                topic->setOptionsJson(QStringLiteral("{\"CV3_FlashcardsDeck009\": true}"));
            if (t % 3 == 0)
                topic->setTaglist(kTag);
        };
        fill.note = [](QlBookNote *note, int n) { note->setValueForKey(QStringLiteral("zindex"), n % 7 == 0 ? 16384 : 0); };
        fixture = std::make_unique<benchlibrary::Library>("bench_library_notebooks", fill);
        path = fixture->path();
        store::Context *c = fixture->context();
        auto *tag = dynamic_cast<QlBookTag *>(c->insertNewObject(QlBookTag::entityName()));
        tag->setValueForKey(QStringLiteral("tagid"), kTag);
        tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY2$$$Science"));
        benchdb::saveAndReset(c);
    }
};

Library &library()
{
    static Library *l = new Library;
    return *l;
}

double g_recent = 0, g_name = 0, g_tag = 0, g_raw = 0, g_scroll = 0, g_listview = 0, g_counts = 0, g_countsRaw = 0;
double g_scrollTurns = 0, g_listviewTurns = 0;

double loadOnce(int sort, const QString &tag)
{
    TagHost host;
    host.tag = tag;
    QElapsedTimer t;
    t.start();
    QlUITopicSelectController pane(&host);
    pane.setJobRunners({}, {});
    pane.view()->resize(1024, 768);
    pane.sortSegment()->setSelectedSegmentIndex(sort);
    pane.view()->show();
    const int count = pane.loadTopics(QString());
    const QImage painted = pane.view()->grab().toImage();
    const double ms = benchtime::ms(t);
    benchmark::DoNotOptimize(painted.width());
    if (count == 0)
        std::fprintf(stderr, "no notebooks listed\n");
    return ms;
}

void load(benchmark::State &state, int sort, const QString &tag, double *out)
{
    library();
    loadOnce(sort, tag); // warm the store's pages as the raw fetch finds them
    std::vector<double> runs;
    for (auto _ : state)
        runs.push_back(loadOnce(sort, tag));
    *out = benchtime::median(runs);
    state.counters["ms"] = *out;
}

void Load_recent(benchmark::State &state) { load(state, 0, QString(), &g_recent); }
void Load_name(benchmark::State &state) { load(state, 1, QString(), &g_name); }
void Load_tag(benchmark::State &state) { load(state, 0, kTag, &g_tag); }

// The same rows straight from SQLite: notebooks with a document, not archived, not decks,
// with a visible note, newest first, shown and painted in a plain list.
void Load_raw(benchmark::State &state)
{
    Library &l = library();
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(l.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT title, topicid, localbookmd5, lastvisit, date, forumowner FROM Topic t "
                           "WHERE localbookmd5 IS NOT NULL AND historydate IS NULL "
                           "AND (forumowner IS NULL OR forumowner NOT LIKE '%CV3_FlashcardsDeck009%') "
                           "AND EXISTS (SELECT 1 FROM BookNote n WHERE n.topicid = t.topicid "
                           "AND n.zindex >= 0 AND (n.zindex & 16384) = 0) ORDER BY lastvisit DESC",
                           -1, &stmt, nullptr);
        QStandardItemModel model;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            model.appendRow(new QStandardItem(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)))));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        QListView view;
        view.setViewMode(QListView::IconMode);
        view.setModel(&model);
        view.resize(1024, 768);
        view.show();
        const QImage painted = view.grab().toImage();
        runs.push_back(benchtime::ms(t));
        benchmark::DoNotOptimize(painted.width());
    }
    g_raw = benchtime::median(runs);
    state.counters["ms"] = g_raw;
}

// The grid: every page once per pass, with the caches warm from a first pass.
struct GridScroll
{
    IdleShelfHost host;
    QlUITopicSelectController pane{&host};
    VirtualTableView *grid = nullptr;

    GridScroll()
    {
        library();
        pane.setJobRunners({}, {});
        pane.view()->resize(1024, 768);
        pane.view()->show();
        pane.loadTopics(QString());
        grid = pane.collectionView();
        pass();
        benchtime::waitUntil([] { return false; }, 300); // the counts of the first pass arrive
    }
    double pass()
    {
        QElapsedTimer t;
        t.start();
        const qreal page = grid->viewport()->height();
        for (qreal y = 0; y <= grid->maximumContentOffset(); y += page) {
            grid->setContentOffset(y);
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(grid->viewport()->grab().width());
        }
        return benchtime::ms(t);
    }
};

// A QListView in icon mode over the same titles, scrolled the same way.
struct ListScroll
{
    QStandardItemModel model;
    QListView view;

    ListScroll()
    {
        Library &l = library();
        for (int t = 0; t < l.notebooks; ++t)
            if (t % 10 != 9)
                model.appendRow(new QStandardItem(QStringLiteral("Notebook %1").arg(t)));
        view.setViewMode(QListView::IconMode);
        view.setGridSize(QSize(180, 220));
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(1024, 724);
        view.show();
        pass();
    }
    double pass()
    {
        QElapsedTimer t;
        t.start();
        QScrollBar *bar = view.verticalScrollBar();
        for (int y = 0; y <= bar->maximum(); y += view.viewport()->height()) {
            bar->setValue(y);
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(view.viewport()->grab().width());
        }
        return benchtime::ms(t);
    }
};

void Scroll_grid(benchmark::State &state)
{
    GridScroll grid;
    std::vector<double> runs;
    for (auto _ : state)
        runs.push_back(grid.pass());
    g_scroll = benchtime::median(runs);
    state.counters["ms"] = g_scroll;
}

void Scroll_listview(benchmark::State &state)
{
    ListScroll list;
    std::vector<double> runs;
    for (auto _ : state)
        runs.push_back(list.pass());
    g_listview = benchtime::median(runs);
    state.counters["ms"] = g_listview;
}

// Both sides in turns, a pass of each per round: timed one series after the other, a burst of
// machine load falls on one side only. The grid's note counts of its pass come in before the
// list view's pass starts, outside both times.
void Scroll_inTurns(benchmark::State &state)
{
    GridScroll grid;
    ListScroll list;
    std::vector<double> grids, lists;
    for (auto _ : state) {
        grids.push_back(grid.pass());
        benchtime::waitUntil([] { return false; }, 100);
        lists.push_back(list.pass());
    }
    g_scrollTurns = benchtime::median(grids);
    g_listviewTurns = benchtime::median(lists);
    state.counters["grid_ms"] = g_scrollTurns;
    state.counters["list_ms"] = g_listviewTurns;
}

// One count of every notebook's notes on a background task manager, handed back to the main
// thread, as the pane asks for it.
double countOnWorker(AsyncTaskManager &worker, const QStringList &ids, benchmark::State &state)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QElapsedTimer t;
    t.start();
    bool done = false;
    qint64 total = 0;
    worker.performBlockDbTool(
        [&] {
            const QHash<QString, qint64> counts = QlUITopicSelectController::getNoteCounts(ids, *tool);
            qint64 sum = 0;
            for (qint64 c : counts)
                sum += c;
            AsyncTaskManager::performBlockOnMain([&, sum] {
                total = sum;
                done = true;
            });
        },
        tool);
    benchtime::waitUntil([&] { return done; });
    const double ms = benchtime::ms(t);
    benchmark::DoNotOptimize(total);
    if (total == 0)
        state.SkipWithError("nothing counted");
    return ms;
}

// The same counts as one grouped raw query on a connection of its own.
double countRaw(const QString &path)
{
    QElapsedTimer t;
    t.start();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT topicid, COUNT(noteid) FROM BookNote WHERE groupnoteid IS NULL "
                       "AND zindex >= 0 AND (zindex & 16384) = 0 GROUP BY topicid",
                       -1, &stmt, nullptr);
    qint64 sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        sum += sqlite3_column_int64(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    const double ms = benchtime::ms(t);
    benchmark::DoNotOptimize(sum);
    return ms;
}

QStringList notebookIds(const Library &l)
{
    QStringList ids;
    for (int t = 0; t < l.notebooks; ++t)
        ids << QStringLiteral("00000000-0000-4000-8000-%1").arg(t, 12, 10, QLatin1Char('0'));
    return ids;
}

void Counts_worker(benchmark::State &state)
{
    Library &l = library();
    const QStringList ids = notebookIds(l);
    AsyncTaskManager worker;
    std::vector<double> runs;
    for (auto _ : state)
        runs.push_back(countOnWorker(worker, ids, state));
    g_counts = benchtime::median(runs);
    state.counters["ms"] = g_counts;
}

void Counts_raw(benchmark::State &state)
{
    Library &l = library();
    std::vector<double> runs;
    for (auto _ : state)
        runs.push_back(countRaw(l.path));
    g_countsRaw = benchtime::median(runs);
    state.counters["ms"] = g_countsRaw;
}

// Both count sides in turns, one of each a round, for the reason the scroll is timed in turns;
// the judged figure is theirs, the series figure is printed beside it.
void Counts_inTurns(benchmark::State &state)
{
    Library &l = library();
    const QStringList ids = notebookIds(l);
    AsyncTaskManager worker;
    std::vector<double> workers, raws;
    for (auto _ : state) {
        workers.push_back(countOnWorker(worker, ids, state));
        raws.push_back(countRaw(l.path));
    }
    const double w = benchtime::median(workers), r = benchtime::median(raws);
    state.counters["worker_ms"] = w;
    state.counters["raw_ms"] = r;
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("load recent/raw %.2f, name/raw %.2f, tag/raw %.2f (goal <= 2); grid scroll/list view %.2f "
                "in turns (goal <= 1.5; in series %.2f); counts worker/raw %.2f in turns (goal <= 1.5; in "
                "series %.2f)\n",
                ratio(g_recent, g_raw), ratio(g_name, g_raw), ratio(g_tag, g_raw),
                ratio(g_scrollTurns, g_listviewTurns), ratio(g_scroll, g_listview), ratio(w, r),
                ratio(g_counts, g_countsRaw));
}

} // namespace

BENCHMARK(Load_recent)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Load_name)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Load_tag)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Load_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Scroll_grid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Scroll_listview)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Scroll_inTurns)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Counts_worker)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Counts_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Counts_inTurns)->Unit(benchmark::kMillisecond)->Iterations(9);
