// SPDX-License-Identifier: AGPL-3.0-or-later
// The library home on a large library (1,000 documents, 1,000 notebooks, 100,000 notes; a
// smaller one with BENCH_LIBRARY_SCALE=0.01 for a Debug check), offscreen:
//   Home_first        a new home made and shown in a window, as a start shows it: its show-time
//                     set-up runs (it opens the notebooks) and the time ends once the window's
//                     paint of the first notebook cells is over
//   Home_raw          raw SQLite reading the same titles into a QListView shown in such a
//                     window, until its paint is over
//   HomeShown_inTurns the same two in turns, 11 rounds, medians compared (the figure)
//   HomeHidden_first  the earlier pair, printed beside: a home never shown, told to open the
//   HomeHidden_raw    notebooks and grabbed (no show-time set-up), and the list view grabbed
//   Search_word       the content search's first 50 notes for one word
//   Search_alt        the same for "a|b c"
//   Search_fts        a plain FTS5 trigram query of the same words over the same texts
//   Search_inTurns    the two searches of each text in turns, 21 rounds, which one goes first
//                     alternating, medians compared (the figure; the series above beside)
//   Search_scan       the content search for the word while the note text index cannot answer
//                     (behind a save it never followed, rebuilding)
//   IndexPass_turns   a full pass of the desktop search index over every note into a fresh
//                     index, and the same items inserted into a fresh plain FTS5 table in one
//                     transaction, in turns, 5 rounds, which one goes first alternating;
//                     medians compared and printed by the benchmark itself
//   IndexRefresh_turns rounds of 100 edited notes, each timing in turn the pass after them and
//                     inserting their rows into the plain FTS5 table Index_raw filled, which
//                     one goes first after the edits alternating (the
//                     earlier pair, into an empty table, is printed too); medians compared and
//                     printed by the benchmark itself (its name pairs it with no "_raw", as its
//                     whole time holds the edits and both sides); the merge of the index's side
//                     tables, which its thread makes once the writes pause, is timed apart;
//                     the store's save of each round's edits is timed and printed too, and
//                     the time until the note text index has written it, and the longest of
//                     the searches of the index made on another thread during the first refresh
//                     (made a second after the index is opened afresh, as after a start)
// Under callgrind with --instr-atstart=no, the search benchmarks count only the third search
// of each text and the third plain query of each match, one dump each, named by its text; the
// full pass and its plain insert count one dump each per turn, named by the turn; the
// refresh rounds count each refresh and each insert of its rows, one dump each, named by the
// round.
// Printed ratios: first/raw in turns (goal ≤ 2), in series and the earlier hidden pair's,
// word/fts and alt/fts in turns (goal ≤ 2, the search narrowed by the note text index) and in
// series, scan/fts, the
// index's build beside filling the plain FTS5 table, and pass/raw (goal ≤ 2) and refresh/raw
// (goal ≤ 3).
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
#include <library/QlTopicCollectionViewCell.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/QlUITopicSelectController.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QElapsedTimer>
#include <QWindow>
#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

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

// A top-level window on screen (offscreen) that the measured widgets are shown in, as the
// root window holds the home: the window's own making and first exposure stay outside both
// sides' time.
struct ShownWindow
{
    QWidget window;
    ShownWindow()
    {
        window.resize(1024, 768);
        window.show();
        benchtime::waitUntil([this] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        QCoreApplication::processEvents();
    }
};

// Runs the event loop until a widget `isItem` accepts has had a paint event; the window's paint
// pass that painted it is over when this returns. False when none painted within 20 s.
class FirstPaint final : public QObject
{
public:
    explicit FirstPaint(std::function<bool(const QObject *)> isItem) : m_isItem(std::move(isItem))
    {
        qApp->installEventFilter(this);
    }
    ~FirstPaint() override { qApp->removeEventFilter(this); }

    bool wait()
    {
        QElapsedTimer guard;
        guard.start();
        while (!m_painted && guard.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return m_painted;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted && m_isItem(watched))
            m_painted = true;
        return false;
    }

private:
    std::function<bool(const QObject *)> m_isItem;
    bool m_painted = false;
};

// What is left after a side's run (deleted widgets, a repaint of the window) is done outside
// the time.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// One start: a new home shown in the window until its first notebook cells are painted (ms).
// False in `ok` when none painted or the home opened something else.
double shownHomeOnce(QlShelfHost &host, ShownWindow &shown, bool *ok)
{
    double ms = 0;
    {
        FirstPaint painted([](const QObject *o) { return qobject_cast<const QlTopicCollectionViewCell *>(o); });
        QElapsedTimer t;
        t.start();
        QlUIBookShelfViewController home(&host);
        // As the root window holds it; shown, the home opens the pane it keeps (the notebooks
        // in a library without settings) and refreshes its looks.
        home.view()->setParent(&shown.window);
        home.view()->setGeometry(shown.window.rect());
        home.view()->show();
        *ok = painted.wait();
        ms = benchtime::ms(t);
        *ok = *ok && home.currentHomeIndex() == shelf::Notebooks && !home.fTopicsController()->rowTexts().isEmpty();
    }
    settle();
    return ms;
}

// The titles the baseline lists, read by raw SQLite into a model.
void readTitles(const Library &l, QStandardItemModel &model)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(l.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT title FROM Topic WHERE localbookmd5 IS NOT NULL ORDER BY lastvisit DESC", -1,
                       &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        model.appendRow(
            new QStandardItem(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)))));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The baseline once: the titles read raw into a list view shown in the window, until painted.
double shownListOnce(const Library &l, ShownWindow &shown, bool *ok)
{
    double ms = 0;
    {
        QListView *list = nullptr;
        FirstPaint painted([&list](const QObject *o) { return list && o == list->viewport(); });
        QElapsedTimer t;
        t.start();
        QStandardItemModel model;
        readTitles(l, model);
        QListView view(&shown.window);
        list = &view;
        view.setModel(&model);
        view.setGeometry(0, 0, 960, 758);
        view.show();
        *ok = painted.wait();
        ms = benchtime::ms(t);
    }
    settle();
    return ms;
}

double g_firstSeries = 0, g_rawSeries = 0;

void Home_first(benchmark::State &state)
{
    library();
    IdleShelfHost host;
    ShownWindow shown;
    std::vector<double> runs;
    for (auto _ : state) {
        bool ok = false;
        runs.push_back(shownHomeOnce(host, shown, &ok));
        if (!ok)
            state.SkipWithError("no notebook cells painted");
    }
    g_firstSeries = benchtime::median(runs);
    state.counters["ms"] = g_firstSeries;
}

void Home_raw(benchmark::State &state)
{
    Library &l = library();
    ShownWindow shown;
    std::vector<double> runs;
    for (auto _ : state) {
        bool ok = false;
        runs.push_back(shownListOnce(l, shown, &ok));
        if (!ok)
            state.SkipWithError("the list did not paint");
    }
    g_rawSeries = benchtime::median(runs);
    state.counters["ms"] = g_rawSeries;
}

// The same two starts in turns, which one goes first alternating from round to round, so that
// a burst of load on the machine falls on both alike; the medians of the rounds are the
// figure (the series above are printed beside).
void HomeShown_inTurns(benchmark::State &state)
{
    Library &l = library();
    IdleShelfHost host;
    ShownWindow shown;
    std::vector<double> homes, raws;
    int round = 0;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            bool ok = false;
            if ((side + round) % 2 == 0)
                homes.push_back(shownHomeOnce(host, shown, &ok));
            else
                raws.push_back(shownListOnce(l, shown, &ok));
            if (!ok)
                state.SkipWithError("a side did not paint");
        }
        ++round;
    }
    g_first = benchtime::median(homes);
    g_raw = benchtime::median(raws);
    state.counters["home_ms"] = g_first;
    state.counters["raw_ms"] = g_raw;
}

double g_hiddenFirst = 0, g_hiddenRaw = 0;

void HomeHidden_first(benchmark::State &state)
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
    g_hiddenFirst = benchtime::median(runs);
    state.counters["ms"] = g_hiddenFirst;
}

void HomeHidden_raw(benchmark::State &state)
{
    Library &l = library();
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QStandardItemModel model;
        readTitles(l, model);
        QListView view;
        view.setModel(&model);
        view.resize(960, 758);
        const QImage painted = view.grab().toImage();
        runs.push_back(benchtime::ms(t));
        benchmark::DoNotOptimize(painted.width());
    }
    g_hiddenRaw = benchtime::median(runs);
    state.counters["ms"] = g_hiddenRaw;
}

// The median of three searches of `text` in a new notes list; `before` runs before each,
// outside its time.
double contentSearch(const QString &text, const std::function<void()> &before = {})
{
    QlUIHomeNotesController list;
    list.setSearchContextIndex(1);
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        if (before)
            before();
        QElapsedTimer t;
        t.start();
        if (i == 2)
            CALLGRIND_START_INSTRUMENTATION;
        list.searchTextDidChange(text);
        list.search();
        if (i == 2) {
            CALLGRIND_STOP_INSTRUMENTATION;
            CALLGRIND_DUMP_STATS_AT(qPrintable(text));
        }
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

// The same texts in a plain FTS5 trigram table, kept as the note text index keeps its own: in
// a file, merged into one segment once filled (the fill's time holds the merge, as the index's
// build does). Made once, for the series and the turns below.
struct PlainTexts
{
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    double fillMs = 0;

    explicit PlainTexts(const Library &l)
    {
        sqlite3_open(dir.filePath(QStringLiteral("plain.sqlite")).toUtf8().constData(), &db);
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
        sqlite3_exec(db, "INSERT INTO t(t) VALUES ('optimize')", nullptr, nullptr, nullptr);
        fillMs = benchtime::ms(fill);
    }

    // The first 50 matches of `match`, the statement prepared each time as a search makes its own.
    int query(const char *match) const
    {
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ? LIMIT 50", -1, &q, nullptr);
        sqlite3_bind_text(q, 1, match, -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(q) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(q);
        return rows;
    }
};

PlainTexts &plainTexts()
{
    static PlainTexts *p = new PlainTexts(library());
    return *p;
}

// The texts searched and the plain FTS5 matches of the same words.
struct SearchCase
{
    const char *text;
    const char *match;
};
const SearchCase kSearchCases[] = {
    {"membrane", "\"membrane\""},
    {"enzyme|river photon", "(\"enzyme\" OR \"river\") AND \"photon\""},
    {"membrane 4242", "\"membrane\" AND \"4242\""},
};

// The plain queries in series: the median of three of each.
void Search_fts(benchmark::State &state)
{
    const PlainTexts &plain = plainTexts();
    auto query = [&plain](const char *match) {
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            if (i == 2)
                CALLGRIND_START_INSTRUMENTATION;
            const int rows = plain.query(match);
            if (i == 2) {
                CALLGRIND_STOP_INSTRUMENTATION;
                CALLGRIND_DUMP_STATS_AT(match);
            }
            benchmark::DoNotOptimize(rows);
            runs.push_back(benchtime::ms(t));
        }
        return benchtime::median(runs);
    };
    for (auto _ : state) {
        g_ftsWord = query(kSearchCases[0].match);
        g_ftsAlt = query(kSearchCases[1].match);
        g_ftsRare = query(kSearchCases[2].match);
    }
    state.counters["word_ms"] = g_ftsWord;
    state.counters["alt_ms"] = g_ftsAlt;
}

// The figure: each text's content search in a new notes list and the plain query of the same
// words, in turns, 21 rounds, which one goes first alternating, medians compared. Either side
// takes a fraction of a millisecond, so a series of three, seconds away from the other side's,
// moved with the machine's state between them (word/fts 2.0 to 6.2 in six runs of the program
// on an idle machine); in turns, a swing falls on both sides alike.
void Search_inTurns(benchmark::State &state)
{
    const Library &l = library();
    const PlainTexts &plain = plainTexts();
    benchtime::Turns turns[3];
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) {
            QlUIHomeNotesController list;
            list.setSearchContextIndex(1);
            const QString text = QString::fromUtf8(kSearchCases[c].text);
            for (int round = 0; round < 21; ++round) {
                double ours = 0, raw = 0;
                for (int side = 0; side < 2; ++side) {
                    QElapsedTimer t;
                    t.start();
                    if ((side + round) % 2 == 0) {
                        list.searchTextDidChange(text);
                        list.search();
                        ours = benchtime::ms(t);
                    } else {
                        benchmark::DoNotOptimize(plain.query(kSearchCases[c].match));
                        raw = benchtime::ms(t);
                    }
                }
                turns[c].add(ours, raw);
            }
        }
    }
    auto ratio = [](const benchtime::Turns &t) { return t.rawMedian() > 0 ? t.operationMedian() / t.rawMedian() : 0; };
    state.counters["word_ms"] = turns[0].operationMedian();
    state.counters["fts_word_ms"] = turns[0].rawMedian();
    state.counters["alt_ms"] = turns[1].operationMedian();
    state.counters["fts_alt_ms"] = turns[1].rawMedian();
    std::printf("search in turns: word %.3f beside %.3f ms (pairs %.2f-%.2f), alt %.3f beside %.3f ms (pairs "
                "%.2f-%.2f), rare %.3f beside %.3f ms\n",
                turns[0].operationMedian(), turns[0].rawMedian(), turns[0].lowPair(), turns[0].highPair(),
                turns[1].operationMedian(), turns[1].rawMedian(), turns[1].lowPair(), turns[1].highPair(),
                turns[2].operationMedian(), turns[2].rawMedian());
    std::printf("ratio first/raw %.2f (goal <= 2; shown, in turns, %.2f beside %.2f ms; in series %.2f); never"
                " shown and grabbed %.2f (%.2f beside %.2f ms); search word/fts %.1f, alt/fts %.1f (goal <= 2;"
                " in series %.1f, %.1f); rare word/fts %.1f; scan word/fts %.1f; index build %.0f ms beside a"
                " plain FTS5 fill %.0f ms\n",
                g_raw > 0 ? g_first / g_raw : 0, g_first, g_raw, g_rawSeries > 0 ? g_firstSeries / g_rawSeries : 0,
                g_hiddenRaw > 0 ? g_hiddenFirst / g_hiddenRaw : 0, g_hiddenFirst, g_hiddenRaw, ratio(turns[0]),
                ratio(turns[1]), g_ftsWord > 0 ? g_word / g_ftsWord : 0, g_ftsAlt > 0 ? g_alt / g_ftsAlt : 0,
                ratio(turns[2]), g_ftsWord > 0 ? g_scan / g_ftsWord : 0, l.indexBuildMs, plain.fillMs);
}

// The content search while the note text index cannot answer: the store file holds a save
// the index never followed (as another process's save leaves it), so the index rebuilds and
// the search scans meanwhile. Before each search the file's save stamp moves again, as such a
// save moves it, so that a rebuild ending between two searches is behind once more (outside
// the time). An unsaved change in the context does not make a scan: the load saves it first,
// and the index follows that save.
void Search_scan(benchmark::State &state)
{
    Library &l = library();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *c = tool->managedObjectContext();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(l.path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    const QByteArray bump = QByteArray("update store_metadata set value = value + 1 where key = '")
                            + store::Store::saveStampKey() + "'";
    bool saved = true;
    const auto foreignSave = [&] {
        saved = saved && sqlite3_exec(db, bump.constData(), nullptr, nullptr, nullptr) == SQLITE_OK
                && sqlite3_changes(db) == 1;
    };
    for (auto _ : state)
        g_scan = contentSearch(QStringLiteral("membrane"), foreignSave);
    sqlite3_close(db);
    if (!saved)
        state.SkipWithError("the store file's save stamp did not move");
    // Current again for the benchmarks after this one.
    const notefilter::Filter filter = notefilter::parse(QStringLiteral("membrane"), false);
    if (std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(c->store())) {
        for (int tries = 0; tries < 5 && !index->narrowing(*c, filter); ++tries)
            index->waitUntilBuilt();
    }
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
// index's own journal, sync, log-copy and connection-lock settings: with SQLite's defaults every commit of the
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
        // Without SQLite's own lock of the connection, as the index opens its own: both are
        // used by one thread at a time.
        sqlite3_open_v2(dir.filePath(QStringLiteral("plain.sqlite")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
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

// The folder of the last full pass, whose index the refreshes write into. Let go at exit, so
// its folder (the index of every note, ~50 MB) is removed with it.
std::unique_ptr<IndexFolder> &indexFolderSlot()
{
    static std::unique_ptr<IndexFolder> f;
    return f;
}

IndexFolder &indexFolder()
{
    if (!indexFolderSlot())
        indexFolderSlot() = std::make_unique<IndexFolder>();
    return *indexFolderSlot();
}

// A full pass into a fresh index folder (ms); the log copy after it is timed apart, and the
// index is let go once it is done, so that its thread's work after a pass (the read of its rows
// once the writes pause) does not fall on the next side's time. False in `ok` when the pass did
// not index every note.
double passOnce(int turn, double &copyMs, bool &ok)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    indexFolderSlot().reset(); // the last turn's folder, removed outside the time
    IndexFolder &f = indexFolder();
    f.index->holdLogCopies();
    QElapsedTimer t;
    t.start();
    CALLGRIND_START_INSTRUMENTATION;
    const libraryindex::PassResult r = libraryindex::IndexPass(*tool, *f.index, f.dir.path()).run(QDateTime());
    CALLGRIND_STOP_INSTRUMENTATION;
    const double ms = benchtime::ms(t);
    CALLGRIND_DUMP_STATS_AT(qPrintable(QStringLiteral("pass %1").arg(turn)));
    // The copy of the log the index makes once the pass is over, before anything else is timed.
    t.restart();
    f.index->checkpointNow();
    copyMs = benchtime::ms(t);
    f.index.reset();
    ok = r.ok && r.notesIndexed == library().notes;
    if (!ok)
        std::printf("pass: ok %d, %d of %d notes indexed in %d pages\n", int(r.ok), r.notesIndexed, library().notes,
                    r.pages);
    return ms;
}

// The same items inserted into a fresh plain table (ms), its log copy timed apart.
double rawOnce(int turn, const QList<HashtagItem> &items, double &copyMs)
{
    plainLibraryTable().reset();
    plainLibraryTable() = std::make_unique<PlainFts>();
    CALLGRIND_START_INSTRUMENTATION;
    const double ms = insertInto(plainLibraryTable()->db, items);
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT(qPrintable(QStringLiteral("pass raw %1").arg(turn)));
    QElapsedTimer t;
    t.start();
    sqlite3_wal_checkpoint_v2(plainLibraryTable()->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    copyMs = benchtime::ms(t);
    return ms;
}

// The full pass and its baseline in turns, which one goes first alternating: each timed once
// in series followed the machine's swing between them (the same code gave 1.13 to 2.94 in six
// runs at load 21-23). Medians of the turns compared; the last turn's index and plain table are
// the ones the refreshes write into.
constexpr int kPassTurns = 5;

void IndexPass_turns(benchmark::State &state)
{
    const QList<HashtagItem> items = indexItemsOfLibrary(library());
    benchtime::Turns turns;
    std::vector<double> passCopies, rawCopies;
    for (auto _ : state) {
        for (int turn = 0; turn < kPassTurns; ++turn) {
            double passMs = 0, rawMs = 0, passCopy = 0, rawCopy = 0;
            bool ok = true;
            if (turn % 2 == 0) {
                passMs = passOnce(turn, passCopy, ok);
                rawMs = rawOnce(turn, items, rawCopy);
            } else {
                rawMs = rawOnce(turn, items, rawCopy);
                passMs = passOnce(turn, passCopy, ok);
            }
            if (!ok) {
                state.SkipWithError("the pass did not index every note");
                return;
            }
            turns.add(passMs, rawMs);
            passCopies.push_back(passCopy);
            rawCopies.push_back(rawCopy);
        }
    }
    g_pass = turns.operationMedian();
    g_passRaw = turns.rawMedian();
    g_passCopy = benchtime::median(passCopies);
    g_rawCopy = benchtime::median(rawCopies);
    state.counters["pass_ms"] = g_pass;
    state.counters["raw_ms"] = g_passRaw;
    std::printf("index pass, in turns: pass %.1f ms, plain FTS5 insert %.1f ms, pass/raw %.2f (goal <= 2; pairs "
                "%.2f-%.2f over %zu turns)\n",
                g_pass, g_passRaw, g_passRaw > 0 ? g_pass / g_passRaw : 0, turns.lowPair(), turns.highPair(),
                turns.turns());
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
    std::vector<double> runs, raw, intoEmpty, saves, written;
    double longestSearch = 0;
    int searches = 0;
    const std::shared_ptr<NoteTextIndex> noteText = NoteTextIndex::forStore(c->store());
    // The rounds begin as after a start of the program: the index is made afresh over its file,
    // and the first refresh comes a second later, as the home schedules it.
    f.index.reset();
    f.index = std::make_unique<Fts5HashtagIndex>(f.dir.filePath(QStringLiteral("index.sqlite")));
    f.index->holdLogCopies();
    QThread::msleep(1000);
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
            QElapsedTimer saving;
            saving.start();
            benchdb::saveAndReset(c);
            saves.push_back(benchtime::ms(saving));
            // Until the note text index has written the save too, so that its write does not
            // share the machine with the timed refresh.
            if (noteText)
                noteText->waitUntilBuilt();
            written.push_back(benchtime::ms(saving));
            // Which side goes first after the edits alternates: the one that comes second finds
            // the code both run (SQLite's full-text writes) warm.
            const bool rawFirst = round % 2 == 1;
            auto plainInsert = [&] {
                CALLGRIND_START_INSTRUMENTATION;
                raw.push_back(insertInto(plainLibraryTable()->db, items));
                CALLGRIND_STOP_INSTRUMENTATION;
                CALLGRIND_DUMP_STATS_AT(qPrintable(QStringLiteral("insert %1").arg(round)));
            };
            if (rawFirst)
                plainInsert();
            // Searches of the index meanwhile, through the first refresh (the one that reads the
            // index's copy of its main rows): the longest shows what they waited for.
            std::atomic<bool> refreshing{round == 0};
            std::thread searcher;
            if (round == 0) {
                searcher = std::thread([&] {
                    while (refreshing.load()) {
                        QElapsedTimer s;
                        s.start();
                        (void)f.index->search(QStringLiteral("edited"), 50);
                        longestSearch = std::max(longestSearch, benchtime::ms(s));
                        ++searches;
                    }
                });
            }
            CALLGRIND_START_INSTRUMENTATION;
            QElapsedTimer t;
            t.start();
            const libraryindex::PassResult r = libraryindex::IndexPass(*tool, *f.index, f.dir.path()).run(since);
            runs.push_back(benchtime::ms(t));
            CALLGRIND_STOP_INSTRUMENTATION;
            refreshing = false;
            if (searcher.joinable())
                searcher.join();
            CALLGRIND_DUMP_STATS_AT(qPrintable(QStringLiteral("refresh %1").arg(round)));
            if (!r.ok || r.notesIndexed != 100) {
                std::printf("refresh: ok %d, %d notes indexed\n", int(r.ok), r.notesIndexed);
                state.SkipWithError("the refresh did not index the 100 edited notes");
                break;
            }
            if (!rawFirst)
                plainInsert();
            PlainFts empty;
            intoEmpty.push_back(insertInto(empty.db, items));
        }
    }
    // The index writes a refresh's changes of items it holds beside its main tables and merges
    // them into those once the writes pause, as it copies its log: held here with the copies,
    // made and timed apart, as the copies are.
    QElapsedTimer merge;
    merge.start();
    const bool merged = f.index->mergeSideTables().ok();
    const double mergeMs = benchtime::ms(merge);
    f.index->checkpointNow();
    g_refresh = benchtime::median(runs);
    g_refreshRaw = benchtime::median(raw);
    const double empty = benchtime::median(intoEmpty);
    state.counters["refresh"] = g_refresh;
    state.counters["raw"] = g_refreshRaw;
    std::printf("ratio index pass/raw %.2f (goal <= 2), refresh/raw %.2f (goal <= 3)\n",
                g_passRaw > 0 ? g_pass / g_passRaw : 0, g_refreshRaw > 0 ? g_refresh / g_refreshRaw : 0);
    std::printf("log copied into the file after the pass %.0f ms, after its baseline %.0f ms (medians, neither timed)\n",
                g_passCopy, g_rawCopy);
    std::printf("side tables of the %d refreshes merged into the main tables %.2f ms%s (not timed)\n", kRefreshRounds,
                mergeMs, merged ? "" : " (failed)");
    // Before, the baseline inserted the 100 rows into a new, empty table, whose commit has no
    // index of 100,000 items to write into: printed for comparison.
    std::printf("refresh %.2f ms, inserting into the full table %.2f ms; beside inserting into an empty table "
                "%.2f ms: %.2f (the earlier pair); medians of %d rounds in turns\n",
                g_refresh, g_refreshRaw, empty, empty > 0 ? g_refresh / empty : 0, kRefreshRounds);
    // The first refresh of a process reads what the index keeps of its main rows: not in the
    // medians, printed here.
    std::printf("slowest round: refresh %.2f ms, inserting %.2f ms\n",
                runs.empty() ? 0 : *std::max_element(runs.begin(), runs.end()),
                raw.empty() ? 0 : *std::max_element(raw.begin(), raw.end()));
    std::printf("first refresh %.2f ms; searches of the index during it: %d, the longest %.2f ms\n",
                runs.empty() ? 0 : runs.front(), searches, longestSearch);
    // The store's save of each round's edits with the note text index following it.
    std::printf("store save of 100 edited notes, the note text index following: median %.2f ms (slowest %.2f); "
                "until the index has written it %.2f ms (slowest %.2f)\n",
                benchtime::median(saves), saves.empty() ? 0 : *std::max_element(saves.begin(), saves.end()),
                benchtime::median(written), written.empty() ? 0 : *std::max_element(written.begin(), written.end()));
    // Each order apart: the side that goes second finds the full-text code both run warm.
    std::vector<double> runsFirst, rawSecond, runsSecond, rawFirst;
    for (size_t i = 0; i < runs.size() && i < raw.size(); ++i) {
        (i % 2 == 1 ? runsSecond : runsFirst).push_back(runs[i]);
        (i % 2 == 1 ? rawFirst : rawSecond).push_back(raw[i]);
    }
    std::printf("refresh first: %.2f beside %.2f ms; inserting first: %.2f beside %.2f ms\n",
                benchtime::median(runsFirst), benchtime::median(rawSecond), benchtime::median(runsSecond),
                benchtime::median(rawFirst));
}

} // namespace

BENCHMARK(Home_first)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Home_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(HomeShown_inTurns)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(HomeHidden_first)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(HomeHidden_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Search_word)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Search_alt)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Search_rare)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Search_scan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Search_fts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Search_inTurns)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(IndexPass_turns)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(IndexRefresh_turns)->Unit(benchmark::kMillisecond)->Iterations(1);
