// SPDX-License-Identifier: AGPL-3.0-or-later
// The home notes search and the Trash's emptying on a library of 100,000 notes and 20,000 media
// (BENCH_LIBRARY_SCALE=0.01 for a Debug check), offscreen:
//   Search           in turns: the home notes pane's search of one word until its first 50
//                    rows are in the list and those in view have their widgets (the pane is
//                    shown; painting and deleting what the search replaced come after the
//                    time, as in the event loop), and a plain SQLite FTS5 trigram query of
//                    the same word giving the same first 50 rows, newest made first, with their texts, goal: home
//                    <= 2.5x raw (the earlier bare query of 50 rowids is printed too)
//   EmptyAll         "Empty ALL" of 200 trashed notebooks and 20,000 trashed notes (their
//                    notes' rules and the media clean-up included), on a fresh copy each run
//   EmptyAll_raw     raw SQL deleting the same rows in one transaction, goal <= 3x
//   ClearMedia       in turns: the clean-up of unused media after the notes went, and one raw
//                    SQL anti-join deleting the same media, goal <= 2x
#include "LibraryFixture.h"
#include <BenchFolders.h>
#include <BenchStore.h>
#include <BenchTiming.h>
#include <BenchWords.h>
#include <benchmark/benchmark.h>

#include <db/NoteTextIndex.h>
#include <db/QlModelTool.h>
#include <library/QlUIHomeNotesController.h>
#include <library/TrashViewController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int notesCount() { return benchlibrary::scaled(100000, 1000); }
int mediaCount() { return benchlibrary::scaled(20000, 200); }
int trashedNotebooks() { return benchlibrary::scaled(200, 4); }
int trashedNotes() { return benchlibrary::scaled(20000, 200); }

QString mediaHash(int m)
{
    return QStringLiteral("%1").arg(m, 32, 10, QLatin1Char('0'));
}

// The live library: notes with words in their titles and texts, every other medium named.
benchlibrary::Library &library()
{
    static benchlibrary::Library *l = [] {
        benchlibrary::Fill fill;
        fill.documents = benchlibrary::scaled(1000, 20);
        fill.notebooks = benchlibrary::scaled(1000, 20);
        fill.notes = notesCount();
        fill.note = [](QlBookNote *n, int i) {
            n->setValueForKey(QStringLiteral("notes_text"), textOf(i, 12));
            n->setValueForKey(QStringLiteral("highlight_text"), textOf(i + 7, 6));
            // Made and changed newest first in fill order: the search lists the newest made first.
            n->setValueForKey(QStringLiteral("note_date"), QDateTime::fromSecsSinceEpoch(1767225600 - i));
            n->setValueForKey(QStringLiteral("highlight_date"), QDateTime::fromSecsSinceEpoch(1767225600 - i));
        };
        auto *made = new benchlibrary::Library("bench_library_notes", fill);
        // The search narrows through the note text index, which the program builds once in
        // the background: built here before anything is timed.
        if (std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(made->store().get())) {
            index->rebuild();
            index->waitUntilBuilt();
        }
        return made;
    }();
    return *l;
}

const char *const kWord = "theorem";
double g_home = 0, g_searchRaw = 0, g_searchBare = 0, g_empty = 0, g_emptyRaw = 0, g_media = 0, g_mediaRaw = 0;

// The plain table: every note's texts under the note's number, so the rowid order is the
// newest made first.
sqlite3 *plainSearchTable(const QTemporaryDir &dir)
{
    benchlibrary::Library &l = library();
    sqlite3 *db = nullptr;
    sqlite3_open(QDir(dir.path()).filePath(QStringLiteral("fts.sqlite")).toUtf8().constData(), &db);
    sqlite3_exec(db, "create virtual table t using fts5(body, tokenize='trigram')", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "insert into t(rowid, body) values (?, ?)", -1, &ins, nullptr);
    for (int i = 0; i < l.fill().notes; ++i) {
        const QByteArray body = (QStringLiteral("note %1 ").arg(i) + textOf(i, 12) + QLatin1Char(' ') + textOf(i + 7, 6)).toUtf8();
        sqlite3_bind_int64(ins, 1, i);
        sqlite3_bind_text(ins, 2, body.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    return db;
}

// The pane's search and the plain query in turns, so that a burst of load on the machine falls
// on both alike; the medians of their runs are compared.
void Search(benchmark::State &state)
{
    library();
    auto pane = std::make_unique<QlUIHomeNotesController>();
    pane->tableView()->disableAsyncLoad = true;
    pane->setSearchContextIndex(1);
    pane->view()->resize(468, 800);
    // On screen (offscreen), so the list has its size and the rows in view get their widgets.
    pane->view()->show();
    pane->loadNotes(QString()); // the first load prepares the list
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    sqlite3 *db = plainSearchTable(dir);
    // The same first 50 rows as the pane shows: the newest made first, which is the rowid
    // order here, with the texts the rows show. The bare query of the earlier pair read only
    // the rowids of the first 50 matches.
    const QByteArray word = QByteArray("\"") + kWord + '"';
    auto query = [&](const char *sql, QStringList *ids) {
        QElapsedTimer t;
        t.start();
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
        sqlite3_bind_text(q, 1, word.constData(), -1, SQLITE_TRANSIENT);
        qint64 bytes = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            if (ids)
                *ids << QStringLiteral("N%1").arg(sqlite3_column_int64(q, 0));
            if (sqlite3_column_count(q) > 1)
                bytes += sqlite3_column_bytes(q, 1);
        }
        sqlite3_finalize(q);
        benchmark::DoNotOptimize(bytes);
        return benchtime::ms(t);
    };
    std::vector<double> home, raw, bare;
    QStringList shown, ids;
    qsizetype rowsInView = 1000;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        pane->loadNotes(QString::fromLatin1(kWord));
        shown = pane->noteIds();
        home.push_back(benchtime::ms(t));
        rowsInView = std::min(rowsInView, qsizetype(pane->tableView()->visibleRowWidgets().size()));
        // Painted, and the rows the search replaced deleted, outside the time, as the event
        // loop does after a search.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pane->loadNotes(QStringLiteral("x"));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ids.clear();
        raw.push_back(query("select rowid, body from t where t match ? order by rowid limit 50", &ids));
        bare.push_back(query("select rowid from t where t match ? limit 50", nullptr));
    }
    if (shown.size() < 50 || ids != shown)
        std::fprintf(stderr, "the pane showed %lld rows, not the query's %lld\n", qlonglong(shown.size()),
                     qlonglong(ids.size()));
    if (rowsInView < 10)
        std::fprintf(stderr, "the pane showed only %lld rows in view\n", qlonglong(rowsInView));
    sqlite3_close(db);
    g_home = benchtime::median(home);
    g_searchRaw = benchtime::median(raw);
    g_searchBare = benchtime::median(bare);
    state.counters["home"] = g_home;
    state.counters["raw"] = g_searchRaw;
}

// A Trash store: trashed notebooks with their notes, live notes, media half of them named.
const QString &trashTemplate()
{
    static QTemporaryDir *dir = [] {
        auto *d = new QTemporaryDir;
        benchfolders::removeAtExit(d->path());
        return d;
    }();
    static const QString path = [] {
        library(); // the application and the model
        const QString p = QDir(dir->path()).filePath(QStringLiteral("Trash.sqlite"));
        std::shared_ptr<QlModelTool> tool = benchdb::privateTool(p);
        store::Context *c = tool->managedObjectContext();
        const int books = trashedNotebooks();
        for (int t = 0; t < books; ++t) {
            auto *topic = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
            topic->setTopicid(QStringLiteral("DELETED_T%1").arg(t));
            topic->setTitle(QStringLiteral("Trashed %1").arg(t));
            topic->setLocalbookmd5(QStringLiteral("DELETED_") + benchlibrary::documentId(t));
            topic->setValueForKey(QStringLiteral("historydate"), QDateTime::fromSecsSinceEpoch(1767225600 - t));
            auto *live = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
            live->setTopicid(QStringLiteral("L%1").arg(t));
            live->setTitle(QStringLiteral("Live %1").arg(t));
            live->setLocalbookmd5(benchlibrary::documentId(t));
        }
        benchdb::saveAndReset(c);
        const int media = mediaCount();
        for (int m = 0; m < media; ++m)
            tool->setMediaForHash(QByteArray("bytes of ") + QByteArray::number(m), mediaHash(m));
        benchdb::saveAndReset(c);
        const int trashed = trashedNotes();
        for (int n = 0; n < trashed; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
            note->setNoteid(QStringLiteral("DELETED_N%1").arg(n));
            note->setTopicid(QStringLiteral("DELETED_T%1").arg(n % books));
            note->setNotetitle(textOf(n, 3));
            note->setValueForKey(QStringLiteral("zindex"), 0);
            // The trashed notes name the odd media: they go with them.
            note->setValueForKey(QStringLiteral("media_list"), mediaHash((2 * n + 1) % media) + QLatin1Char('-'));
            if (n % 5000 == 4999)
                benchdb::saveAndReset(c);
        }
        for (int n = 0; n < trashed; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
            note->setNoteid(QStringLiteral("LN%1").arg(n));
            note->setTopicid(QStringLiteral("L%1").arg(n % books));
            note->setNotetitle(textOf(n, 3));
            note->setValueForKey(QStringLiteral("zindex"), 0);
            note->setValueForKey(QStringLiteral("media_list"), mediaHash((2 * n) % media) + QLatin1Char('-'));
            if (n % 5000 == 4999)
                benchdb::saveAndReset(c);
        }
        benchdb::saveAndReset(c);
        QlModelTool::forgetRecentlyStoredMedia();
        return p;
    }();
    return path;
}

QString freshCopy(const QTemporaryDir &dir, const char *name)
{
    const QString to = QDir(dir.path()).filePath(QString::fromLatin1(name));
    QFile::remove(to);
    QFile::copy(trashTemplate(), to);
    return to;
}

int rawCount(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
}

void EmptyAll(benchmark::State &state)
{
    trashTemplate();
    QTemporaryDir dir;
    std::vector<double> runs;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<QlModelTool> tool = benchdb::privateTool(freshCopy(dir, "run.sqlite"));
        QlModelTool::forgetRecentlyStoredMedia();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const QPair<int, int> counts = TrashViewController::emptyAllWork(*tool, false);
        runs.push_back(benchtime::ms(t));
        if (counts.first != trashedNotebooks() || counts.second != trashedNotes())
            std::fprintf(stderr, "emptied %d notebooks and %d notes\n", counts.first, counts.second);
    }
    g_empty = benchtime::median(runs);
    state.counters["ms"] = g_empty;
}

const char *const kRawTrashDelete = "delete from BookNote where noteid like 'DELETED_%';"
                                    "delete from Topic where topicid like 'DELETED_%';";
const char *const kRawAntiJoin =
    "with recursive split(h, rest) as (select '', media_list || '-' from BookNote where media_list is not null "
    "union all select substr(rest, 1, instr(rest, '-') - 1), substr(rest, instr(rest, '-') + 1) from split "
    "where rest <> '') delete from Media where md5 not in (select h from split where h <> '');";

void EmptyAll_raw(benchmark::State &state)
{
    trashTemplate();
    QTemporaryDir dir;
    std::vector<double> runs;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3 *db = nullptr;
        sqlite3_open(freshCopy(dir, "raw.sqlite").toUtf8().constData(), &db);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_exec(db, kRawTrashDelete, nullptr, nullptr, nullptr);
        sqlite3_exec(db, kRawAntiJoin, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        runs.push_back(benchtime::ms(t));
        if (rawCount(db, "select count(*) from Media") != mediaCount() / 2)
            std::fprintf(stderr, "raw left %d media\n", rawCount(db, "select count(*) from Media"));
        sqlite3_close(db);
    }
    g_emptyRaw = benchtime::median(runs);
    state.counters["ms"] = g_emptyRaw;
}

// The clean-up alone, after the trashed notes were deleted by raw SQL, and the raw anti-join
// deleting the same media, in turns on fresh copies: a burst of load on the machine falls on
// both sides alike, and the medians of their turns are compared.
void ClearMedia(benchmark::State &state)
{
    trashTemplate();
    QTemporaryDir dir;
    std::vector<double> runs, raw;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshCopy(dir, "media.sqlite");
        {
            sqlite3 *db = nullptr;
            sqlite3_open(path.toUtf8().constData(), &db);
            sqlite3_exec(db, kRawTrashDelete, nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        {
            std::shared_ptr<QlModelTool> tool = benchdb::privateTool(path);
            QlModelTool::forgetRecentlyStoredMedia();
            QElapsedTimer t;
            t.start();
            tool->clearUnusedMedias();
            runs.push_back(benchtime::ms(t));
        }
        sqlite3 *db = nullptr;
        sqlite3_open(freshCopy(dir, "mediaraw.sqlite").toUtf8().constData(), &db);
        sqlite3_exec(db, kRawTrashDelete, nullptr, nullptr, nullptr);
        QElapsedTimer t;
        t.start();
        sqlite3_exec(db, kRawAntiJoin, nullptr, nullptr, nullptr);
        raw.push_back(benchtime::ms(t));
        if (rawCount(db, "select count(*) from Media") != mediaCount() / 2)
            std::fprintf(stderr, "raw left %d media\n", rawCount(db, "select count(*) from Media"));
        sqlite3_close(db);
        state.ResumeTiming();
    }
    g_media = benchtime::median(runs);
    g_mediaRaw = benchtime::median(raw);
    state.counters["ms"] = g_media;
    state.counters["raw"] = g_mediaRaw;
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("home notes search %.2f ms, FTS5 trigram %.3f ms: %.2f (goal <= 2.5); "
                "beside the bare query of the earlier pair %.3f ms: %.2f\n"
                "empty all %.1f ms, raw deletes %.1f ms: %.2f (goal <= 3)\n"
                "unused media %.1f ms, raw anti-join %.1f ms: %.2f (goal <= 2)\n",
                g_home, g_searchRaw, ratio(g_home, g_searchRaw), g_searchBare, ratio(g_home, g_searchBare), g_empty, g_emptyRaw, ratio(g_empty, g_emptyRaw),
                g_media, g_mediaRaw, ratio(g_media, g_mediaRaw));
}

} // namespace

BENCHMARK(Search)->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(EmptyAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EmptyAll_raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ClearMedia)->Unit(benchmark::kMillisecond)->Iterations(7);
