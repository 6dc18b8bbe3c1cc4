// SPDX-License-Identifier: AGPL-3.0-or-later
// The tag and folder trees at size (BENCH_LIBRARY_SCALE=0.05 for a quick Debug check), offscreen:
//   Tags_load      2,000 tags eight levels deep loaded as a tree (repairs, ordering, visibility),
//                  in turns with raw SQLite fetching the same rows
//   Tags_collapse  collapsing a tag with 500 descendants in the tag table
//   List_remove    removing 500 rows from a plain QListView (both also timed until painted)
//   Folders_tree   refreshing a folder tree of 5,000 folders and 20,000 documents with counts
//   Folders_walk   a bare QDirIterator walk of the same folder
// Printed ratios: load/fetch (goal <= 2), collapse/remove (goal <= 1.5), tree/walk (goal <= 1.5).
// The sub-millisecond figures are medians of many runs: of a few, noise decided the ratio.
#include <BenchApplication.h>
#include <BenchStore.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <db/QlModelTool.h>
#include <library/BookTagTree.h>
#include <library/FolderTree.h>
#include <library/QlBookTagTableView.h>
#include <model/QlBookTag.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

double scale()
{
    const double s = qEnvironmentVariable("BENCH_LIBRARY_SCALE", QStringLiteral("1")).toDouble();
    return s > 0 ? s : 1;
}

struct Tags
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QString path;
    int count = 0;
    int branch = 0; // descendants of the tag "big"

    Tags()
    {
        benchApplication("bench_library_tags", false);
        benchdb::ensureApplication();
        path = dir.filePath(QStringLiteral("Corvanelles.sqlite"));
        store = benchdb::openMainStore(path);
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        store::Context *c = tool->managedObjectContext();
        const int perLevel = std::max(8, int(250 * scale()));
        count = perLevel * 8;
        // Eight levels; a child of level L hangs under a tag of level L-1, siblings in shuffled
        // name order, every 50th child also listed by a second parent (a repair on load).
        QList<QStringList> links(count);
        auto id = [](int level, int j) { return QStringLiteral("L%1-%2").arg(level).arg(j); };
        for (int level = 1; level < 8; ++level) {
            for (int j = 0; j < perLevel; ++j) {
                const int parent = (j * 7) % perLevel;
                links[(level - 1) * perLevel + parent] << id(level, j);
                if (j % 50 == 0)
                    links[(level - 1) * perLevel + (parent + 1) % perLevel] << id(level, j);
            }
        }
        for (int level = 0; level < 8; ++level) {
            for (int j = 0; j < perLevel; ++j) {
                auto *t = dynamic_cast<QlBookTag *>(c->insertNewObject(QlBookTag::entityName()));
                t->setValueForKey(QStringLiteral("tagid"), id(level, j));
                t->setValueForKey(QStringLiteral("tagname"),
                                  QStringLiteral("$$$CATEGORY1$$$Tag %1").arg((j * 37) % perLevel));
                t->setValueForKey(QStringLiteral("taglinks"),
                                  links[level * perLevel + j].join(QLatin1Char('|')));
            }
        }
        // One root with 500 descendants (fewer at a small scale) for the collapse.
        branch = std::max(20, int(500 * scale()));
        QStringList kids;
        for (int k = 0; k < branch; ++k) {
            auto *t = dynamic_cast<QlBookTag *>(c->insertNewObject(QlBookTag::entityName()));
            t->setValueForKey(QStringLiteral("tagid"), QStringLiteral("K%1").arg(k));
            t->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY3$$$Kid %1").arg(k));
            kids << QStringLiteral("K%1").arg(k);
        }
        auto *big = dynamic_cast<QlBookTag *>(c->insertNewObject(QlBookTag::entityName()));
        big->setValueForKey(QStringLiteral("tagid"), QStringLiteral("big"));
        big->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY3$$$Big"));
        big->setValueForKey(QStringLiteral("taglinks"), kids.join(QLatin1Char('|')));
        benchdb::saveAndReset(c);
    }
};

Tags &tags()
{
    static Tags t;
    return t;
}

// What an event loop does between two user actions, outside the timing: without a running loop
// objects handed to deleteLater() stay in the posted-event queue, and each later post scans
// that queue, so a side that left some would slow down run after run.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double g_load = 0, g_fetch = 0, g_collapse = 0, g_collapsePainted = 0, g_remove = 0, g_tree = 0,
       g_walk = 0;

// Raw SQLite fetching the rows a load of category 1 reads.
size_t fetchRows(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT tagid, tagname, taglinks, tagclose FROM BookTag WHERE "
                       "substr(tagname, 1, 15) = '$$$CATEGORY1$$$' OR substr(tagname, 1, 3) != '$$$'",
                       -1, &stmt, nullptr);
    std::vector<std::array<QString, 3>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::array<QString, 3> row;
        for (int i = 0; i < 3; ++i)
            row[i] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows.size();
}

// The load and the fetch take turns within one loop: measured one after the other, a burst of
// load on the machine during one side's runs decided the ratio (3.2 and 3.8 against 1.2-1.6).
void Tags_load(benchmark::State &state)
{
    Tags &l = tags();
    BookTagTree tree;
    tree.setTool(QlModelTool::globalInstance().get());
    tree.load(1); // both sides warm: the records in the context, the pages in the cache
    benchmark::DoNotOptimize(fetchRows(l.path));
    std::vector<double> runs, fetches;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        tree.load(1);
        runs.push_back(benchtime::ms(t));
        if (tree.infoLstBack().size() != l.count)
            state.SkipWithError("not every tag loaded");
        t.restart();
        benchmark::DoNotOptimize(fetchRows(l.path));
        fetches.push_back(benchtime::ms(t));
    }
    g_load = benchtime::median(runs);
    g_fetch = benchtime::median(fetches);
    state.counters["ms"] = g_load;
    state.counters["fetch_ms"] = g_fetch;
    std::printf("tags %d: load/fetch %.2f (goal <= 2)\n", l.count, g_fetch > 0 ? g_load / g_fetch : 0);
}

void Tags_collapse(benchmark::State &state)
{
    tags();
    QlBookTagTableView table;
    table.setHomeIndexProvider([] { return 3; });
    table.resize(400, 800);
    table.show();
    table.loadTags();
    QlBookTag *big = QlModelTool::globalInstance()->getBookTag(QStringLiteral("big"));
    settle();
    std::vector<double> runs, painted;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        table.expandOrCollapseTag(big); // collapse: the rows below go
        runs.push_back(benchtime::ms(t));
        // Until the list has caught up on screen (a plain list lays out and paints later).
        QCoreApplication::processEvents();
        painted.push_back(benchtime::ms(t));
        if (table.infoLst().size() != 1)
            state.SkipWithError("rows left after collapsing");
        table.expandOrCollapseTag(big);
        settle();
    }
    g_collapse = benchtime::median(runs);
    g_collapsePainted = benchtime::median(painted);
    state.counters["ms"] = g_collapse;
    state.counters["painted_ms"] = g_collapsePainted;
}

void List_remove(benchmark::State &state)
{
    const int n = tags().branch;
    QStandardItemModel model;
    QListView view;
    view.setModel(&model);
    view.resize(400, 800);
    view.show();
    std::vector<double> runs, painted;
    for (auto _ : state) {
        model.clear();
        for (int i = 0; i <= n; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("Kid %1").arg(i)));
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        model.removeRows(1, n);
        runs.push_back(benchtime::ms(t));
        QCoreApplication::processEvents();
        painted.push_back(benchtime::ms(t));
        settle();
    }
    g_remove = benchtime::median(runs);
    const double removePainted = benchtime::median(painted);
    state.counters["ms"] = g_remove;
    state.counters["painted_ms"] = removePainted;
    std::printf("collapse %d: collapse/remove %.2f (goal <= 1.5); until painted %.2f\n", n,
                g_remove > 0 ? g_collapse / g_remove : 0,
                removePainted > 0 ? g_collapsePainted / removePainted : 0);
}

struct Folders
{
    QTemporaryDir dir;
    int folders = 0;
    int documents = 0;
    Folders()
    {
        folders = std::max(50, int(5000 * scale()));
        // Four documents per folder, 50 folders per parent, so three levels at full size.
        QStringList paths{QString()};
        for (int i = 0; i < folders; ++i) {
            const QString parent = paths.at(i / 50);
            const QString path = parent.isEmpty() ? QStringLiteral("F%1").arg(i)
                                                  : parent + QStringLiteral("/F%1").arg(i);
            QDir().mkpath(dir.path() + QLatin1Char('/') + path);
            paths << path;
            for (int d = 0; d < 4; ++d) {
                QFile f(dir.path() + QLatin1Char('/') + path + QStringLiteral("/doc%1.pdf").arg(d));
                f.open(QIODevice::WriteOnly);
                ++documents;
            }
        }
    }
};

Folders &folders()
{
    static Folders f;
    return f;
}

void Folders_tree(benchmark::State &state)
{
    Folders &f = folders();
    std::vector<double> runs;
    FolderTree tree;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        tree.refresh(f.dir.path(), QStringLiteral("Root"), nullptr);
        runs.push_back(benchtime::ms(t));
        if (int(tree.tocAll().size()) != f.folders + 1 || tree.tocAll().front()->allDocuments != f.documents)
            state.SkipWithError("folders or documents missing");
    }
    g_tree = benchtime::median(runs);
    state.counters["ms"] = g_tree;
}

void Folders_walk(benchmark::State &state)
{
    Folders &f = folders();
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        int dirs = 0, files = 0;
        QDirIterator it(f.dir.path(), QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (it.fileInfo().isDir())
                ++dirs;
            else
                ++files;
        }
        runs.push_back(benchtime::ms(t));
        benchmark::DoNotOptimize(dirs + files);
    }
    g_walk = benchtime::median(runs);
    state.counters["ms"] = g_walk;
    std::printf("folders %d, documents %d: tree/walk %.2f (goal <= 1.5)\n", f.folders, f.documents,
                g_walk > 0 ? g_tree / g_walk : 0);
}

} // namespace

BENCHMARK(Tags_load)->Unit(benchmark::kMillisecond)->Iterations(51);
BENCHMARK(Tags_collapse)->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(List_remove)->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(Folders_tree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Folders_walk)->Unit(benchmark::kMillisecond)->Iterations(3);
