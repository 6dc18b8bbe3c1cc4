// SPDX-License-Identifier: AGPL-3.0-or-later
// The study switchers on a library of 1,000 documents and 2,000 notebooks (BENCH_LIBRARY_SCALE
// scales it; 0.01 for a Debug check), offscreen:
//   List_switcher   the document switcher's library list (one search, sorted, grouped)
//   List_raw        raw SQLite fetching the same rows and sorting them, goal ≤ 1.5×
//   Board_first     the guidance panel's first batch of notebook rows shown on opening: the
//                   board makes its panel once and keeps it, so an opening is the last one's
//                   closing (clearData) and this one's loadData on the same panel
//   Board_first_new the same on a panel made for it and destroyed after (the board's first
//                   opening only), printed for information
//   Board_first_raw raw SQLite fetching 50 rows, goal ≤ 2×
//   Board_all       every batch of an opening (on the kept panel) published, in main-thread
//                   CPU time (the panel waits 0.1 s between batches on purpose; those pauses
//                   are not work)
//   Board_all_raw   raw SQLite fetching all rows (CPU time too), goal ≤ 1.5×
//                   Waking from each pause costs the thread CPU time of its own, whatever
//                   wakes it: the figure is printed as timed and, beside it, less the CPU
//                   time of an idle event loop waking from as many 0.1 s pauses, timed in
//                   turns with the panel
//   BoardAll_inTurns
//                   the kept panel's opening and the raw read of all rows in turns, one of
//                   each a round (the figure judged): timed one series after the other, the
//                   raw read runs warm, back to back, while every opening follows pauses and
//                   other work, and a burst of machine load falls on one side only; the series
//                   figures are printed beside it
//   Rebind          10,000 notes of a video document rebound to another document
//   Rebind_raw      one SQL update of the same rows
//   Rebind_inTurns  the two in turns, one of each a round (the figure judged, goal ≤ 3×): in
//                   series the raw updates run back to back and a burst of disk load falls on
//                   one side only; the raw side updates a copy of the store file, so that
//                   neither side changes rows under the other's connection. The series figure
//                   is printed beside it
#include "LibraryFixture.h"
#include <BenchStore.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <library/QlUIBookBoardView.h>
#include <library/QlUIBookSwitchController.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

const QString kRebindTopic = QStringLiteral("REBIND");

// Documents are told apart by their first 32 characters, as real identities are, so notebooks
// group by document as they would in a user's library.
QString switcherDocId(int d)
{
    const QString half = QStringLiteral("%1").arg(d, 32, 10, QLatin1Char('0'));
    return half + half;
}

class SwitcherHost final : public BookSwitchHost
{
public:
    bool notesEditable() override { return true; }
    QString readerBookMd5() override { return {}; }
    AsyncTaskManager *countQueue() override { return nullptr; }
    QlUndoManager *undoManager() override { return QlUndoManager::sharedInstance(); }
};

class PanelHost final : public BookBoardHost
{
public:
    QString currTopic() override { return QStringLiteral("T0"); }
    int displayMode() override { return 2; }
    QString readerBookMd5() override { return {}; }
    bool speaking() override { return false; }
};

struct Library
{
    std::unique_ptr<benchlibrary::Library> fixture;
    QString path;
    int documents = 0, notebooks = 0, rebindNotes = 0;

    Library()
    {
        benchlibrary::Fill fill;
        fill.documents = documents = benchlibrary::scaled(1000, 10);
        fill.notebooks = notebooks = benchlibrary::scaled(2000, 20);
        fill.book = [](QlBook *book, int d) { book->setIdentity(switcherDocId(d)); };
        fill.notebook = [docs = documents](QlTopic *topic, int t) {
            topic->setLocalbookmd5(switcherDocId(t % docs));
            topic->setLastvisit(QDateTime::fromSecsSinceEpoch(1700000000 + t * 37 % 5000, Qt::UTC));
        };
        fixture = std::make_unique<benchlibrary::Library>("bench_library_switchers", fill);
        path = fixture->path();
        store::Context *c = fixture->context();
        auto *t = dynamic_cast<QlTopic *>(c->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(kRebindTopic);
        t->setTitle(QStringLiteral("Video notes"));
        t->setLocalbookmd5(switcherDocId(0));
        t->setBooklist(switcherDocId(1));
        rebindNotes = benchlibrary::scaled(10000, 100);
        for (int n = 0; n < rebindNotes; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(c->insertNewObject(QStringLiteral("BookNote")));
            note->setValueForKey(QStringLiteral("noteid"), QStringLiteral("rb-%1").arg(n));
            note->setTopicid(kRebindTopic);
            note->setBookmd5(switcherDocId(1));
            note->setStartpos(QStringLiteral("DA3DAVIV|120|%1").arg(double(n) / rebindNotes));
            note->setEndpos(QStringLiteral("DA3DAVIV|120|%1").arg(double(n) / rebindNotes));
            note->setStartpage(1);
        }
        benchdb::saveAndReset(c);
    }
};

Library &library()
{
    static Library *l = new Library;
    return *l;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

template <typename F>
void runMedianCpu(benchmark::State &state, double *out, F &&f)
{
    library();
    f();
    std::vector<double> runs;
    for (auto _ : state) {
        const double start = threadCpuMs();
        f();
        runs.push_back(threadCpuMs() - start);
    }
    *out = benchtime::median(runs);
    state.counters["cpu_ms"] = *out;
}

int g_batches = 0;
double g_allIdle = 0, g_allWork = 0;
double g_list = 0, g_listRaw = 0, g_first = 0, g_firstNew = 0, g_firstRaw = 0, g_all = 0, g_allRaw = 0, g_rebind = 0, g_rebindRaw = 0;

template <typename F>
void runMedian(benchmark::State &state, double *out, F &&f)
{
    library();
    f(); // warm the store's pages
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        f();
        runs.push_back(benchtime::ms(t));
    }
    *out = benchtime::median(runs);
    state.counters["ms"] = *out;
}

void List_switcher(benchmark::State &state)
{
    library(); // the application and the store first
    auto host = std::make_shared<SwitcherHost>();
    QlUIBookSwitchController list(host);
    list.view()->resize(500, 600);
    list.configure(kRebindTopic, false);
    list.edit();
    runMedian(state, &g_list, [&] {
        list.loadTopics(QString());
        // The rows the load replaced go as the event loop would take them, timed with it:
        // left waiting they would pile up from run to run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(list.libraryBooks().size());
    });
}

QList<QPair<QString, qint64>> rawRows(const QString &path, const char *sql)
{
    QList<QPair<QString, qint64>> rows;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.append({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                     sqlite3_column_int64(stmt, 1)});
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

void List_raw(benchmark::State &state)
{
    runMedian(state, &g_listRaw, [] {
        // The same notebooks, sorted by document and grouped by their latest visit.
        auto rows = rawRows(library().path, "SELECT localbookmd5, CAST(lastvisit AS INTEGER) FROM Topic "
                                            "WHERE localbookmd5 IS NOT NULL AND historydate IS NULL ORDER BY localbookmd5");
        QHash<QString, qint64> latest;
        for (const auto &r : rows)
            latest[r.first.left(32)] = std::max(latest.value(r.first.left(32)), r.second);
        std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
            return latest.value(a.first.left(32)) > latest.value(b.first.left(32));
        });
        QStringList grouped;
        for (const auto &r : rows)
            if (grouped.isEmpty() || grouped.last() != r.first)
                grouped << r.first;
        benchmark::DoNotOptimize(grouped.size());
    });
}

void Board_first(benchmark::State &state)
{
    library(); // the application and the store first
    QlUIBookBoardView panel(std::make_shared<PanelHost>());
    runMedian(state, &g_first, [&] {
        panel.clearData();
        panel.loadData(switcherDocId(0));
        // The header rows the opening replaced go as the event loop would take them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(panel.topicInfoList().size());
    });
}

void Board_first_new(benchmark::State &state)
{
    runMedian(state, &g_firstNew, [] {
        QlUIBookBoardView panel(std::make_shared<PanelHost>());
        panel.loadData(switcherDocId(0));
        benchmark::DoNotOptimize(panel.topicInfoList().size());
    });
}

void Board_first_raw(benchmark::State &state)
{
    runMedian(state, &g_firstRaw, [] {
        auto rows = rawRows(library().path, "SELECT title, CAST(lastvisit AS INTEGER) FROM Topic WHERE historydate IS NULL "
                                            "ORDER BY lastvisit DESC LIMIT 50");
        benchmark::DoNotOptimize(rows.size());
    });
}

// Every batch of an opening of the kept panel published; the main thread's CPU time.
double boardAllOnce(QlUIBookBoardView &panel)
{
    const double start = threadCpuMs();
    panel.clearData();
    panel.loadData(switcherDocId(0));
    const int expected = library().notebooks;
    // Woken by the rows the panel adds, not by polling, so the CPU time is the panel's.
    QEventLoop loop;
    QObject::connect(panel.model(), &QAbstractItemModel::rowsInserted, &loop, [&] {
        if (panel.topicInfoList().size() >= expected)
            loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (panel.topicInfoList().size() < expected)
        loop.exec();
    g_batches = panel.publishedBatches();
    benchmark::DoNotOptimize(panel.topicInfoList().size());
    if (panel.topicInfoList().size() < expected)
        std::printf("board: only %lld of %d notebooks published\n", qlonglong(panel.topicInfoList().size()), expected);
    return threadCpuMs() - start;
}

// An event loop doing nothing but waking from `pauses` pauses of 0.1 s, one after the other as
// the panel's batches are; the main thread's CPU time.
double idlePausesOnce(int pauses)
{
    const double start = threadCpuMs();
    QEventLoop loop;
    QTimer pause;
    pause.setSingleShot(true);
    pause.setInterval(100);
    int woken = 0;
    QObject::connect(&pause, &QTimer::timeout, &loop, [&] {
        if (++woken >= pauses)
            loop.quit();
        else
            pause.start();
    });
    pause.start();
    loop.exec();
    return threadCpuMs() - start;
}

void Board_all(benchmark::State &state)
{
    library();
    QlUIBookBoardView panel(std::make_shared<PanelHost>());
    boardAllOnce(panel);
    std::vector<double> runs, idle, work;
    for (auto _ : state) {
        runs.push_back(boardAllOnce(panel));
        // The pauses between batches: the first batch is published at once.
        idle.push_back(idlePausesOnce(std::max(1, g_batches - 1)));
        work.push_back(runs.back() - idle.back());
    }
    g_all = benchtime::median(runs);
    g_allIdle = benchtime::median(idle);
    g_allWork = benchtime::median(work);
    state.counters["cpu_ms"] = g_all;
    state.counters["idle_ms"] = g_allIdle;
}

void boardAllRaw()
{
    auto rows = rawRows(library().path, "SELECT title, CAST(lastvisit AS INTEGER) FROM Topic WHERE historydate IS NULL "
                                        "ORDER BY localbookmd5, lastvisit DESC");
    benchmark::DoNotOptimize(rows.size());
}

void Board_all_raw(benchmark::State &state)
{
    runMedianCpu(state, &g_allRaw, boardAllRaw);
}

double g_allTurns = 0, g_allWorkTurns = 0, g_allRawTurns = 0;

// Each round wakes an idle loop from as many pauses as the last opening had, then opens the
// kept panel and reads the rows raw, each side timed as in its series; which of the two goes
// first alternates from round to round, so neither always follows the other's work.
void BoardAll_inTurns(benchmark::State &state)
{
    library();
    QlUIBookBoardView panel(std::make_shared<PanelHost>());
    boardAllOnce(panel);
    boardAllRaw();
    std::vector<double> runs, work, raws;
    int round = 0;
    for (auto _ : state) {
        const double idle = idlePausesOnce(std::max(1, g_batches - 1));
        for (int side = 0; side < 2; ++side) {
            if ((side + round) % 2 == 0) {
                runs.push_back(boardAllOnce(panel));
                work.push_back(runs.back() - idle);
            } else {
                const double start = threadCpuMs();
                boardAllRaw();
                raws.push_back(threadCpuMs() - start);
            }
        }
        ++round;
    }
    g_allTurns = benchtime::median(runs);
    g_allWorkTurns = benchtime::median(work);
    g_allRawTurns = benchtime::median(raws);
    state.counters["cpu_ms"] = g_allTurns;
    state.counters["work_ms"] = g_allWorkTurns;
    state.counters["raw_ms"] = g_allRawTurns;
}

void Rebind(benchmark::State &state)
{
    library(); // the application and the store first
    auto host = std::make_shared<SwitcherHost>();
    QlUIBookSwitchController list(host);
    list.configure(kRebindTopic, false);
    QString from = switcherDocId(1), to = switcherDocId(2);
    runMedian(state, &g_rebind, [&] {
        list.reconnect(from);
        list.replaceWith(to);
        std::swap(from, to);
    });
}

// One raw SQL update moving a notebook's notes from one document to another.
void rawRebind(const QString &path, const QString &from, const QString &to)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "UPDATE BookNote SET bookmd5 = ?1 WHERE topicid = ?2 AND bookmd5 = ?3", -1, &stmt, nullptr);
    const QByteArray a = to.toUtf8(), b = kRebindTopic.toUtf8(), c = from.toUtf8();
    sqlite3_bind_text(stmt, 1, a.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, b.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, c.constData(), -1, SQLITE_STATIC);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The document that holds the rebound notebook's notes now in a store file.
QString notesDocument(const QString &path)
{
    const auto rows = rawRows(path, "SELECT bookmd5, 0 FROM BookNote WHERE topicid = 'REBIND' LIMIT 1");
    return rows.isEmpty() ? QString() : rows.first().first;
}

// A copy of the library's store file, made once through SQLite's backup.
QString rawCopyPath()
{
    static const QString copy = [] {
        const QString path = library().path + QStringLiteral(".raw-copy");
        sqlite3 *from = nullptr, *to = nullptr;
        sqlite3_open_v2(library().path.toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_open(path.toUtf8().constData(), &to);
        sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
        if (backup) {
            int rc;
            while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(5);
            sqlite3_backup_finish(backup);
        }
        sqlite3_exec(to, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_close(to);
        sqlite3_close(from);
        return path;
    }();
    return copy;
}

void Rebind_raw(benchmark::State &state)
{
    library();
    QString from = notesDocument(library().path);
    QString to = from == switcherDocId(1) ? switcherDocId(2) : switcherDocId(1);
    runMedian(state, &g_rebindRaw, [&] {
        rawRebind(library().path, from, to);
        std::swap(from, to);
    });
}

double g_rebindTurns = 0, g_rebindRawTurns = 0;

// The rebinding and the raw update in turns, one of each a round, which goes first
// alternating: in series the raw updates run back to back while each rebinding follows the
// last, and a burst of disk or machine load falls on one side only. The raw side updates a copy
// of the store file, so that neither side changes rows under the other's connection (the
// store would find its records no longer as last read and its page cache stale).
void Rebind_inTurns(benchmark::State &state)
{
    library();
    auto host = std::make_shared<SwitcherHost>();
    QlUIBookSwitchController list(host);
    list.configure(kRebindTopic, false);
    const QString copy = rawCopyPath();
    QString from = notesDocument(library().path), rawFrom = notesDocument(copy);
    const auto other = [](const QString &doc) { return doc == switcherDocId(1) ? switcherDocId(2) : switcherDocId(1); };
    const auto rebind = [&] {
        list.reconnect(from);
        list.replaceWith(other(from));
        from = other(from);
    };
    const auto raw = [&] {
        rawRebind(copy, rawFrom, other(rawFrom));
        rawFrom = other(rawFrom);
    };
    rebind(); // warm the store's pages
    raw();
    std::vector<double> ours, raws;
    int round = 0;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            QElapsedTimer t;
            t.start();
            if ((side + round) % 2 == 0) {
                rebind();
                ours.push_back(benchtime::ms(t));
            } else {
                raw();
                raws.push_back(benchtime::ms(t));
            }
        }
        ++round;
    }
    g_rebindTurns = benchtime::median(ours);
    g_rebindRawTurns = benchtime::median(raws);
    state.counters["ms"] = g_rebindTurns;
    state.counters["raw_ms"] = g_rebindRawTurns;
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("board: %d notebooks in %d batches\n", library().notebooks, g_batches);
    std::printf("board all: %.2f ms CPU, of which an idle loop waking from as many pauses takes %.2f ms\n", g_all,
                g_allIdle);
    std::printf("library list/raw %.2f (goal <= 1.5); board first batch/raw 50 rows %.2f (goal <= 2; "
                "on a panel made for it %.2f); board all/raw all in turns %.2f, less the pauses' wake-ups %.2f (goal <= 1.5; "
                "in series %.2f and %.2f); rebind/raw update in turns %.2f (goal <= 3; in series %.2f)\n",
                ratio(g_list, g_listRaw), ratio(g_first, g_firstRaw), ratio(g_firstNew, g_firstRaw),
                ratio(g_allTurns, g_allRawTurns), ratio(g_allWorkTurns, g_allRawTurns), ratio(g_all, g_allRaw),
                ratio(g_allWork, g_allRaw), ratio(g_rebindTurns, g_rebindRawTurns), ratio(g_rebind, g_rebindRaw));
}

} // namespace

BENCHMARK(List_switcher)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(List_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Board_first)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Board_first_new)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Board_first_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Board_all)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Board_all_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BoardAll_inTurns)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Rebind)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(Rebind_raw)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(Rebind_inTurns)->Unit(benchmark::kMillisecond)->Iterations(5);
