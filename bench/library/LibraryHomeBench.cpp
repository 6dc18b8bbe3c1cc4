// SPDX-License-Identifier: AGPL-3.0-or-later
// The library home on a large library (1,000 documents, 1,000 notebooks, 100,000 notes; a
// smaller one with BENCH_LIBRARY_SCALE=0.01 for a Debug check), offscreen:
//   Home_first        a new home made, shown on the notebooks and painted with its first items
//   Home_raw          raw SQLite reading the same titles into a QListView, painted
//   Search_word       the content search's first 50 notes for one word
//   Search_alt        the same for "a|b c"
//   Search_fts        a plain FTS5 trigram query of the same words over the same texts
//   Search_scan       the content search for the word while the note text index cannot answer
//   Index_pass        a full pass of the desktop search index over every note
//   Index_raw         the same items inserted into a plain FTS5 table in one transaction
//   IndexRefresh_turns rounds of 100 edited notes, each timing in turn the pass after them and
//                     inserting their rows into the plain FTS5 table Index_raw filled (the
//                     earlier pair, into an empty table, is printed too); medians compared and
//                     printed by the benchmark itself (its name pairs it with no "_raw", as its
//                     whole time holds the edits and both sides)
// Printed ratios: first/raw (goal ≤ 2), word/fts and alt/fts (goal ≤ 2, the search narrowed by
// the note text index), scan/fts, the index's build beside filling the plain FTS5 table, and
// pass/raw (goal ≤ 2) and refresh/raw (goal ≤ 3).
#include "../../tests/library/IdleShelfHost.h"
#include "LibraryFixture.h"
#include <BenchApplication.h>
#include <BenchStore.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <db/HashtagIndex.h>
#include <db/NoteTextIndex.h>
#include <library/LibrarySearchIndex.h>
#include <db/QlModelTool.h>
#include <library/LibraryPanes.h>
#include <library/QlUIHomeNotesController.h>
#include <library/QlShelfHost.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/QlUITopicSelectController.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QElapsedTimer>
#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

const char *const kWords[] = {"enzyme", "membrane", "protein", "vector", "matrix", "river",
                              "empire", "verb",   "photon",  "market", "climate", "theorem"};

struct Library
{
    std::unique_ptr<benchlibrary::Library> fixture;
    QString path;
    int notebooks = 0;
    int notes = 0;

    Library()
    {
        benchlibrary::Fill fill;
        fill.documents = benchlibrary::scaled(1000, 10);
        fill.notebooks = notebooks = benchlibrary::scaled(1000, 10);
        fill.notes = notes = benchlibrary::scaled(100000, 100);
        fill.note = [](QlBookNote *note, int n) {
            note->setNotetitle(QStringLiteral("%1 %2 note %3")
                                   .arg(QLatin1String(kWords[n % 12]), QLatin1String(kWords[(n / 12) % 12]))
                                   .arg(n));
        };
        fixture = std::make_unique<benchlibrary::Library>("bench_library", fill);
        path = fixture->path();
        // The content search narrows through the note text index once it is built.
        QElapsedTimer t;
        t.start();
        if (std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(fixture->store().get())) {
            index->rebuild();
            index->waitUntilBuilt();
        }
        indexBuildMs = benchtime::ms(t);
    }
    double indexBuildMs = 0;
};

Library &library()
{
    static Library *l = new Library;
    return *l;
}

double g_passCopy = 0, g_rawCopy = 0; // the log copies after the pass and its baseline, not timed in them
double g_scan = 0, g_pass = 0, g_passRaw = 0, g_refresh = 0, g_refreshRaw = 0;
double g_first = 0, g_raw = 0, g_word = 0, g_alt = 0, g_rare = 0, g_ftsWord = 0, g_ftsAlt = 0, g_ftsRare = 0;

void Home_first(benchmark::State &state)
{
    library();
    IdleShelfHost host;
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QlUIBookShelfViewController home(&host);
        home.view()->resize(1024, 768);
        home.selectIndex(2);
        const QImage painted = home.view()->grab().toImage();
        runs.push_back(benchtime::ms(t));
        benchmark::DoNotOptimize(painted.width());
        if (home.fTopicsController()->rowTexts().isEmpty())
            state.SkipWithError("no notebooks listed");
    }
    g_first = benchtime::median(runs);
    state.counters["ms"] = g_first;
}

void Home_raw(benchmark::State &state)
{
    Library &l = library();
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(l.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT title FROM Topic WHERE localbookmd5 IS NOT NULL ORDER BY lastvisit DESC",
                           -1, &stmt, nullptr);
        QStandardItemModel model;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            model.appendRow(new QStandardItem(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)))));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        QListView view;
        view.setModel(&model);
        view.resize(960, 758);
        const QImage painted = view.grab().toImage();
        runs.push_back(benchtime::ms(t));
        benchmark::DoNotOptimize(painted.width());
    }
    g_raw = benchtime::median(runs);
    state.counters["ms"] = g_raw;
}

double contentSearch(const QString &text)
{
    QlUIHomeNotesController list;
    list.setSearchContextIndex(1);
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        list.searchTextDidChange(text);
        list.search();
        runs.push_back(benchtime::ms(t));
    }
    return benchtime::median(runs);
}

void Search_word(benchmark::State &state)
{
    library();
    for (auto _ : state)
        g_word = contentSearch(QStringLiteral("membrane"));
    state.counters["ms"] = g_word;
}

// A rare word ("4242" is in a few note numbers): what the index narrows to a handful of notes.
void Search_rare(benchmark::State &state)
{
    library();
    for (auto _ : state)
        g_rare = contentSearch(QStringLiteral("membrane 4242"));
    state.counters["ms"] = g_rare;
}

void Search_alt(benchmark::State &state)
{
    library();
    for (auto _ : state)
        g_alt = contentSearch(QStringLiteral("enzyme|river photon"));
    state.counters["ms"] = g_alt;
}

// The same texts in a plain FTS5 trigram table; the first 50 matches of the same words.
void Search_fts(benchmark::State &state)
{
    Library &l = library();
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(body, tokenize='trigram')", nullptr, nullptr, nullptr);
    QElapsedTimer fill;
    fill.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES (?)", -1, &ins, nullptr);
    for (int n = 0; n < l.notes; ++n) {
        const QByteArray body = QStringLiteral("%1 %2 note %3")
                                    .arg(QLatin1String(kWords[n % 12]), QLatin1String(kWords[(n / 12) % 12]))
                                    .arg(n)
                                    .toUtf8();
        sqlite3_bind_text(ins, 1, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double fillMs = benchtime::ms(fill);
    auto query = [db](const char *match) {
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            sqlite3_stmt *q = nullptr;
            sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ? LIMIT 50", -1, &q, nullptr);
            sqlite3_bind_text(q, 1, match, -1, SQLITE_STATIC);
            int rows = 0;
            while (sqlite3_step(q) == SQLITE_ROW)
                ++rows;
            sqlite3_finalize(q);
            benchmark::DoNotOptimize(rows);
            runs.push_back(benchtime::ms(t));
        }
        return benchtime::median(runs);
    };
    for (auto _ : state) {
        g_ftsWord = query("\"membrane\"");
        g_ftsAlt = query("(\"enzyme\" OR \"river\") AND \"photon\"");
        g_ftsRare = query("\"membrane\" AND \"4242\"");
    }
    sqlite3_close(db);
    state.counters["word_ms"] = g_ftsWord;
    state.counters["alt_ms"] = g_ftsAlt;
    std::printf("ratio first/raw %.2f (goal <= 2); search word/fts %.1f, alt/fts %.1f (goal <= 2);"
                " rare word/fts %.1f; scan word/fts %.1f; index build %.0f ms beside a plain FTS5 fill %.0f ms\n",
                g_raw > 0 ? g_first / g_raw : 0, g_ftsWord > 0 ? g_word / g_ftsWord : 0,
                g_ftsAlt > 0 ? g_alt / g_ftsAlt : 0, g_ftsRare > 0 ? g_rare / g_ftsRare : 0,
                g_ftsWord > 0 ? g_scan / g_ftsWord : 0, l.indexBuildMs, fillMs);
}


// The content search while the note text index cannot vouch for what the context reads (it
// holds an unsaved change): the scan the index spares.
void Search_scan(benchmark::State &state)
{
    library();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *c = tool->managedObjectContext();
    auto *pending = c->insertNewObject(QlTopic::entityName());
    for (auto _ : state)
        g_scan = contentSearch(QStringLiteral("membrane"));
    c->deleteObject(pending);
    c->rollback();
    state.counters["ms"] = g_scan;
}

// The desktop index's items of every note, made once (not timed) for the plain baseline.
QList<HashtagItem> indexItemsOfLibrary(const Library &l)
{
    QList<HashtagItem> items;
    for (int n = 0; n < l.notes; ++n) {
        const QString title = QStringLiteral("%1 %2 note %3")
                                  .arg(QLatin1String(kWords[n % 12]), QLatin1String(kWords[(n / 12) % 12]))
                                  .arg(n);
        items << libraryindex::noteItem(QStringLiteral("N%1").arg(n), libraryindex::noteSearchText(title, {}, {}), 0,
                                        QStringLiteral("Notebook %1").arg(n % l.notebooks));
    }
    return items;
}

// A plain FTS5 table of the desktop index's columns in a file of its own, kept with the
// index's own journal, sync and log-copy settings: with SQLite's defaults every commit of the
// baseline waits for the disk, which the index never does, and the ratio followed the disk's
// load; and the index copies its log into the file after its commits, not in them, so the
// baseline's commits do not either (its copy is made and timed apart). The index's own thread
// would copy a large log while a pass still writes, which the baseline's one transaction
// cannot: its copies are held while it is timed, and made and timed apart too.
struct PlainFts
{
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    PlainFts()
    {
        sqlite3_open(dir.filePath(QStringLiteral("plain.sqlite")).toUtf8().constData(), &db);
        sqlite3_exec(db, "pragma journal_mode = wal; pragma synchronous = normal; pragma wal_autocheckpoint = 0",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "create virtual table t using fts5(identifier unindexed, domain unindexed, title, keywords,"
                     " description)",
                     nullptr, nullptr, nullptr);
    }
    ~PlainFts() { sqlite3_close(db); }
};

// The time to insert the items into the table in one transaction.
double insertInto(sqlite3 *db, const QList<HashtagItem> &items)
{
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "insert into t values (?, ?, ?, ?, ?)", -1, &ins, nullptr);
    for (const HashtagItem &item : items) {
        const QByteArray values[] = {item.identifier.toUtf8(), item.domain.toUtf8(), item.title.toUtf8(),
                                     item.keywords.join(QLatin1Char(' ')).toUtf8(),
                                     item.contentDescription.toUtf8()};
        for (int i = 0; i < 5; ++i)
            sqlite3_bind_text(ins, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    return benchtime::ms(t);
}

// The table the full pass's baseline fills: the refresh's baseline inserts into it, as the
// refresh writes into the index the pass filled.
std::unique_ptr<PlainFts> &plainLibraryTable()
{
    static std::unique_ptr<PlainFts> table;
    return table;
}

struct IndexFolder
{
    QTemporaryDir dir;
    std::unique_ptr<Fts5HashtagIndex> index{new Fts5HashtagIndex(dir.filePath(QStringLiteral("index.sqlite")))};
};

// Let go at exit, so its folder (the index of every note, ~50 MB) is removed with it.
IndexFolder &indexFolder()
{
    static IndexFolder f;
    return f;
}

void Index_pass(benchmark::State &state)
{
    library();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    IndexFolder &f = indexFolder();
    for (auto _ : state) {
        f.index->holdLogCopies();
        QElapsedTimer t;
        t.start();
        const libraryindex::PassResult r = libraryindex::IndexPass(*tool, *f.index, f.dir.path()).run(QDateTime());
        g_pass = benchtime::ms(t);
        // The copy of the log the index makes once the pass is over, before anything else is timed.
        t.restart();
        f.index->checkpointNow();
        g_passCopy = benchtime::ms(t);
        if (!r.ok || r.notesIndexed != library().notes) {
            std::printf("pass: ok %d, %d of %d notes indexed in %d pages\n", int(r.ok), r.notesIndexed,
                        library().notes, r.pages);
            state.SkipWithError("the pass did not index every note");
        }
    }
    state.counters["ms"] = g_pass;
}

void Index_raw(benchmark::State &state)
{
    const QList<HashtagItem> items = indexItemsOfLibrary(library());
    for (auto _ : state) {
        plainLibraryTable() = std::make_unique<PlainFts>();
        g_passRaw = insertInto(plainLibraryTable()->db, items);
        QElapsedTimer t;
        t.start();
        sqlite3_wal_checkpoint_v2(plainLibraryTable()->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        g_rawCopy = benchtime::ms(t);
    }
    state.counters["ms"] = g_passRaw;
}

// Rounds of 100 edits, each followed by a refresh (and on the plain side by inserting their 100
// rows): the full-text tables merge their segments now and then as they are written, so a single
// write lands on a merge or not by chance; the medians of the rounds are compared.
constexpr int kRefreshRounds = 7;

QString editedNoteId(const Library &l, int round, int i)
{
    return QStringLiteral("N%1").arg(i * (l.notes / 100) + round);
}

void IndexRefresh_turns(benchmark::State &state)
{
    Library &l = library();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *c = tool->managedObjectContext();
    IndexFolder &f = indexFolder();
    if (!plainLibraryTable()) {
        plainLibraryTable() = std::make_unique<PlainFts>();
        insertInto(plainLibraryTable()->db, indexItemsOfLibrary(l));
        sqlite3_wal_checkpoint_v2(plainLibraryTable()->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    const QDateTime start = QDateTime::currentDateTimeUtc();
    std::vector<double> runs, raw, intoEmpty;
    f.index->holdLogCopies();
    for (auto _ : state) {
        for (int round = 0; round < kRefreshRounds; ++round) {
            // 100 notes edited after the last pass.
            const QDateTime since = start.addSecs(60 * round);
            QList<HashtagItem> items; // their items, as the refresh writes them
            for (int i = 0; i < 100; ++i) {
                const QString id = editedNoteId(l, round, i);
                QlBookNote *note = tool->getNoteFromId(id);
                note->setNotetitle(QStringLiteral("edited %1").arg(i));
                note->setNote_date(since.addSecs(5));
                items << libraryindex::noteItem(id, libraryindex::noteSearchText(QStringLiteral("edited %1").arg(i), {}, {}),
                                                0, QStringLiteral("Notebook %1").arg(id.mid(1).toInt() % l.notebooks));
            }
            benchdb::saveAndReset(c);
            QElapsedTimer t;
            t.start();
            const libraryindex::PassResult r = libraryindex::IndexPass(*tool, *f.index, f.dir.path()).run(since);
            runs.push_back(benchtime::ms(t));
            if (!r.ok || r.notesIndexed != 100) {
                std::printf("refresh: ok %d, %d notes indexed\n", int(r.ok), r.notesIndexed);
                state.SkipWithError("the refresh did not index the 100 edited notes");
                break;
            }
            raw.push_back(insertInto(plainLibraryTable()->db, items));
            PlainFts empty;
            intoEmpty.push_back(insertInto(empty.db, items));
        }
    }
    f.index->checkpointNow();
    g_refresh = benchtime::median(runs);
    g_refreshRaw = benchtime::median(raw);
    const double empty = benchtime::median(intoEmpty);
    state.counters["refresh"] = g_refresh;
    state.counters["raw"] = g_refreshRaw;
    std::printf("ratio index pass/raw %.2f (goal <= 2), refresh/raw %.2f (goal <= 3)\n",
                g_passRaw > 0 ? g_pass / g_passRaw : 0, g_refreshRaw > 0 ? g_refresh / g_refreshRaw : 0);
    std::printf("log copied into the file after the pass %.0f ms, after its baseline %.0f ms (neither timed)\n",
                g_passCopy, g_rawCopy);
    // Before, the baseline inserted the 100 rows into a new, empty table, whose commit has no
    // index of 100,000 items to write into: printed for comparison.
    std::printf("refresh %.2f ms, inserting into the full table %.2f ms; beside inserting into an empty table "
                "%.2f ms: %.2f (the earlier pair); medians of %d rounds in turns\n",
                g_refresh, g_refreshRaw, empty, empty > 0 ? g_refresh / empty : 0, kRefreshRounds);
}

} // namespace

BENCHMARK(Home_first)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Home_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Search_word)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Search_alt)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Search_rare)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Search_scan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Search_fts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Index_pass)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Index_raw)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(IndexRefresh_turns)->Unit(benchmark::kMillisecond)->Iterations(1);
