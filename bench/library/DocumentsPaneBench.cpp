// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents pane on a library of 1,000 documents in 50 folders with 1,000 notebooks (a
// smaller one with BENCH_LIBRARY_SCALE=0.01 for a Debug check), offscreen:
//   Load                     in turns: a new pane's first load under "Recent" and "Name"
//                            (notebook search, identities, sort keys, sort and grouping into
//                            items, the grid's reload included; the making of the pane's widgets
//                            before it is printed apart) and raw SQLite fetching the same
//                            notebook and document rows and std::sort by the same keys, goal:
//                            each load <= 2x raw
//   Index                    in turns: the desktop search index brought up to date after 10
//                            documents were renamed (an unchanged update runs first and must
//                            write nothing), and the same deletes and inserts in a plain FTS5
//                            table, goal <= 2x
#include "../../tests/library/IdleShelfHost.h"
#include "LibraryFixture.h"
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <db/HashtagIndex.h>
#include <db/QlModelTool.h>
#include <library/DocumentSearchIndex.h>
#include <library/QlUITopicSwitchController.h>
#include <model/QlBook.h>
#include <widgets/FlatSegmentedControl.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

benchlibrary::Library &library()
{
    static benchlibrary::Library *l = [] {
        benchlibrary::Fill fill;
        fill.documents = benchlibrary::scaled(1000, 20);
        fill.folders = 50;
        fill.notebooks = benchlibrary::scaled(1000, 20);
        const QDateTime base(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        fill.book = [base](QlBook *b, int d) {
            // Half the documents carry both identity forms; most have been read.
            if (d % 2 == 0) {
                b->setValueForKey(QStringLiteral("md5long"), benchlibrary::documentId(d));
                b->setValueForKey(QStringLiteral("md5"), benchlibrary::documentId(d).left(32));
            }
            if (d % 4 != 3)
                b->setLastvisit(base.addSecs(-d * 37));
        };
        fill.notebook = [](QlTopic *, int) {};
        return new benchlibrary::Library("bench_library_documents", fill);
    }();
    return *l;
}

double g_recent = 0, g_name = 0, g_raw = 0, g_index = 0, g_indexRaw = 0, g_made = 0;
bool g_unchangedWrote = true;

// The load of a pane made just before; the pane's making (its widgets, the same for any
// library) is timed apart and printed beside the load.
double loadOnce(int sort, double *made = nullptr)
{
    IdleShelfHost host; // no tag: every document of the library
    QElapsedTimer t;
    t.start();
    QlUITopicSwitchController pane(&host);
    pane.setCountRunner([](std::function<void()>) {});
    pane.view()->resize(1024, 768);
    pane.sortSegment()->setSelectedSegmentIndex(sort);
    if (made)
        *made = benchtime::ms(t);
    t.restart();
    pane.loadTopics(QString());
    const double ms = benchtime::ms(t);
    if (pane.books().isEmpty())
        std::fprintf(stderr, "no documents listed\n");
    benchmark::DoNotOptimize(pane.books().size());
    return ms;
}

QString rawText(sqlite3_stmt *s, int column)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    return p ? QString::fromUtf8(p) : QString();
}

// The same rows from SQLite, sorted by document key then identity then visit, grouped.
double rawLoadOnce()
{
    benchlibrary::Library &l = library();
    {
        QElapsedTimer t;
        t.start();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(l.path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        struct Row
        {
            QString topic, book;
            double visit;
            double key;
        };
        std::vector<Row> rows;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT topicid, localbookmd5, lastvisit FROM Topic WHERE localbookmd5 IS NOT NULL "
                           "AND (forumowner IS NULL OR forumowner NOT LIKE '%CV3_FlashcardsDeck009%') "
                           "ORDER BY lastvisit DESC",
                           -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            rows.push_back({rawText(s, 0), rawText(s, 1), sqlite3_column_double(s, 2), 0});
        sqlite3_finalize(s);
        QHash<QString, double> keys;
        sqlite3_prepare_v2(db, "SELECT md5, md5long, file, lastvisit FROM Book", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            keys.insert(rawText(s, 0), sqlite3_column_double(s, 3));
            if (sqlite3_column_type(s, 1) != SQLITE_NULL)
                keys.insert(rawText(s, 1), sqlite3_column_double(s, 3));
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        for (Row &r : rows)
            r.key = keys.value(r.book);
        std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            if (a.key != b.key)
                return a.key > b.key;
            if (a.book != b.book)
                return a.book < b.book;
            return a.visit > b.visit;
        });
        int items = 0;
        for (size_t i = 0; i < rows.size(); ++i)
            items += i == 0 || rows[i].book != rows[i - 1].book;
        const double ms = benchtime::ms(t);
        benchmark::DoNotOptimize(items);
        return ms;
    }
}

// The three loads in turns, so that a burst of load on the machine falls on every side alike;
// the medians of their runs are compared.
void Load(benchmark::State &state)
{
    library();
    loadOnce(0);
    loadOnce(1);
    rawLoadOnce();
    std::vector<double> recent, name, raw, made;
    for (auto _ : state) {
        double m = 0;
        raw.push_back(rawLoadOnce());
        recent.push_back(loadOnce(0, &m));
        made.push_back(m);
        name.push_back(loadOnce(1, &m));
        made.push_back(m);
    }
    g_recent = benchtime::median(recent);
    g_name = benchtime::median(name);
    g_raw = benchtime::median(raw);
    g_made = benchtime::median(made);
    state.counters["recent"] = g_recent;
    state.counters["name"] = g_name;
    state.counters["raw"] = g_raw;
}

QList<QVariantMap> bookRows(int generation)
{
    QList<QVariantMap> rows;
    const int documents = library().fill().documents;
    for (int d = 0; d < documents; ++d) {
        QString file = QStringLiteral("Document %1.pdf").arg(d);
        if (d < 10 && generation % 2 == 1)
            file = QStringLiteral("Renamed %1.pdf").arg(d);
        rows << QVariantMap{{QStringLiteral("path"), QStringLiteral("Folder %1").arg(d % 50)},
                            {QStringLiteral("file"), file},
                            {QStringLiteral("md5long"), benchlibrary::documentId(d)}};
    }
    return rows;
}

// The index's update after renames and the same deletes and inserts in a plain FTS5 table, in
// turns, so that a burst of load on the machine falls on both alike.
void Index(benchmark::State &state)
{
    QTemporaryDir indexDir;
    Fts5HashtagIndex index(indexDir.filePath(QStringLiteral("index.sqlite")));
    int generation = 0;
    docindex::update(bookRows(generation), index, indexDir.path());
    // An unchanged update asks nothing and writes nothing.
    g_unchangedWrote = docindex::update(bookRows(generation), index, indexDir.path()).wrote;

    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("plain.sqlite")).toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "pragma journal_mode = wal; pragma synchronous = normal;"
                 "create virtual table items using fts5(identifier unindexed, domain unindexed, title, "
                 "keywords, description); create table keys(identifier text primary key, item integer);",
                 nullptr, nullptr, nullptr);
    auto insert = [db](const QString &id, const QString &title) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "insert into items values (?, 'Ambrel.Tamsel.Document', ?, 'Book Document pdf', 'Book')",
                           -1, &s, nullptr);
        const QByteArray i = id.toUtf8(), t = title.toUtf8();
        sqlite3_bind_text(s, 1, i.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, t.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "insert or replace into keys values (?, ?)", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, i.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, sqlite3_last_insert_rowid(db));
        sqlite3_step(s);
        sqlite3_finalize(s);
    };
    auto remove = [db](const QString &id) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "delete from items where rowid = (select item from keys where identifier = ?)", -1,
                           &s, nullptr);
        const QByteArray i = id.toUtf8();
        sqlite3_bind_text(s, 1, i.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "delete from keys where identifier = ?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, i.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_finalize(s);
    };
    auto id = [](int d, bool renamed) {
        return QStringLiteral("Document:%1/Folder %2/%3 %4")
            .arg(benchlibrary::documentId(d))
            .arg(d % 50)
            .arg(renamed ? QStringLiteral("Renamed") : QStringLiteral("Document"))
            .arg(d);
    };
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    for (int d = 0; d < library().fill().documents; ++d)
        insert(id(d, false), QStringLiteral("Document %1").arg(d));
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    std::vector<double> runs, raw;
    for (auto _ : state) {
        ++generation;
        const QList<QVariantMap> rows = bookRows(generation);
        QElapsedTimer t;
        t.start();
        const docindex::UpdateResult r = docindex::update(rows, index, indexDir.path());
        runs.push_back(benchtime::ms(t));
        if (r.indexed.size() != 10 || r.removed.size() != 10)
            state.SkipWithError("not 10 renames");
        const bool renamed = generation % 2 == 1;
        t.restart();
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        for (int d = 0; d < 10; ++d)
            remove(id(d, !renamed));
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        for (int d = 0; d < 10; ++d)
            insert(id(d, renamed), QStringLiteral("Document %1").arg(d));
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        raw.push_back(benchtime::ms(t));
    }
    sqlite3_close(db);
    g_index = benchtime::median(runs);
    g_indexRaw = benchtime::median(raw);
    state.counters["update"] = g_index;
    state.counters["raw"] = g_indexRaw;
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("load recent %.2f ms, name %.2f ms, raw %.2f ms: recent/raw %.2f, name/raw %.2f (goal <= 2); "
                "making the pane before its load %.2f ms\n"
                "index after 10 renames %.3f ms, plain FTS5 %.3f ms: %.2f (goal <= 2); unchanged update wrote: %s\n",
                g_recent, g_name, g_raw, ratio(g_recent, g_raw), ratio(g_name, g_raw), g_made, g_index, g_indexRaw,
                ratio(g_index, g_indexRaw), g_unchangedWrote ? "yes (fault)" : "nothing");
}

} // namespace

BENCHMARK(Load)->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(Index)->Unit(benchmark::kMillisecond)->Iterations(21);
