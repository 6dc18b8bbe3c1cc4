// SPDX-License-Identifier: AGPL-3.0-or-later
// The page query and the background task round trip, each beside raw SQLite doing the same
// work in the same run.
//   PageQuery: the notes of one page of a document with 20,000 notes (40 per page), asked on
//     the main thread as the reader does while drawing; the visible pages' records are in the
//     note cache. The raw side bounds its walk of the page index by the document's widest note,
//     as the store does. Goal: under 1 ms per call; db/raw at most 1.5. Measured (Release, loaded
//     machine, bench/db/README.md): the store 36-37 us at pages 10 and 250, raw SQLite 30-43 us
//     (db/raw 0.9-1.2), where the store walked 16 pages more than its widest note (0.28-0.52 ms).
//   PageAfterSave: the page query on a document of 100,000 notes right after a save that
//     changed one note, beside the same query asked again with no save between ("warm").
//     Goal: afterSave/warm at most 2 (the page-span bound follows the save, no rescan).
//   TaskRoundTrip: a block on a task manager's worker changes one note and saves; the save is
//     merged into the main context and the result block runs on the main thread. The raw side
//     is the same one-row update as a transaction on the calling thread. Latency reported.
// The store of this file is separate from the lookup benchmark's main store: a tool over its
// own container works on it.
#include <db/AsyncTaskManager.h>
#include <db/DBContainer.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include "BenchStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kPageNotes = 20000;
constexpr int kPages = 500;
const QString kDoc = QString(64, QLatin1Char('a'));
const QString kTopic = QStringLiteral("TOPIC-PAGES");

struct PageFixture
{
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<QlModelTool> tool;
};

// A store of `notes` notes made by `fill`, with a tool of its own over it; saved in batches.
std::unique_ptr<PageFixture> makePageFixture(const QString &file, int notes,
                                             const std::function<void(store::Record *, int)> &fill)
{
    auto made = std::make_unique<PageFixture>();
    made->path = made->dir.filePath(file);
    made->tool = benchdb::privateTool(made->path);
    made->tool->installWindowCaches();
    store::Context *ctx = made->tool->managedObjectContext();
    for (int n = 0; n < notes; ++n) {
        fill(ctx->insertNewObject(QStringLiteral("BookNote")), n);
        if ((n + 1) % 20000 == 0 || n + 1 == notes)
            benchdb::saveAndReset(ctx);
    }
    return made;
}

PageFixture &pageFixture()
{
    // Destroyed at exit, which removes the temporary folder.
    static const std::unique_ptr<PageFixture> f =
        makePageFixture(QStringLiteral("Pages.sqlite"), kPageNotes, [](store::Record *r, int n) {
            r->setPrimitiveValue(QStringLiteral("noteid"),
                                 QStringLiteral("P%1").arg(n, 6, 10, QLatin1Char('0')));
            // Of the 40 notes of a page, 4 belong to another notebook and 1 is a flashcard copy.
            const int onPage = n / kPages;
            r->setPrimitiveValue(QStringLiteral("topicid"),
                                 onPage % 10 == 9 ? QStringLiteral("OTHER") : kTopic);
            r->setPrimitiveValue(QStringLiteral("bookmd5"), kDoc);
            r->setPrimitiveValue(QStringLiteral("startpage"), n % kPages);
            r->setPrimitiveValue(QStringLiteral("endpage"), n % kPages);
            r->setPrimitiveValue(QStringLiteral("zindex"), onPage == 7 ? 0x8000 : 0);
            r->setPrimitiveValue(QStringLiteral("highlight_text"),
                                 QStringLiteral("excerpt %1").arg(n));
        });
    return *f;
}

// Three visible pages from the benchmark's first page on, as while scrolling. The cost grows
// with the page number: the store walks the (bookmd5, startpage) index up to the page and
// tests each note's last page, so the first pages are cheap and the middle is the hard case.
int visiblePage(const benchmark::State &state, int i)
{
    return int(state.range(0)) + i % 3;
}

void PageQuery_raw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(pageFixture().path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray doc = kDoc.toUtf8();
    const QByteArray topic = kTopic.toUtf8();
    // The document's widest note in pages, read once as the store keeps its page-span bound:
    // a note on the page starts at most that many pages before it, so the walk of the
    // (bookmd5, startpage) index is bounded on both sides, not from the document's first page.
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT MAX(endpage - startpage) FROM BookNote WHERE bookmd5 = ?", -1, &stmt,
                       nullptr);
    sqlite3_bind_text(stmt, 1, doc.constData(), int(doc.size()), SQLITE_STATIC);
    const int span = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(
        db,
        "SELECT _pk, topicid, noteid FROM BookNote WHERE bookmd5 = ? AND topicid = ? "
        "AND startpage BETWEEN ? AND ? AND endpage >= ? AND (zindex & 40960) = 0",
        -1, &stmt, nullptr);
    int i = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        const int page = visiblePage(state, i++);
        sqlite3_bind_text(stmt, 1, doc.constData(), int(doc.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, topic.constData(), int(topic.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 3, page - span);
        sqlite3_bind_int(stmt, 4, page);
        sqlite3_bind_int(stmt, 5, page);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 2));
            ++rows;
        }
        sqlite3_reset(stmt);
    }
    if (rows != qint64(i) * 35)
        state.SkipWithError("unexpected page result");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void PageQuery_db(benchmark::State &state)
{
    QlModelTool &tool = *pageFixture().tool;
    const int expected =
        int(tool.getBookNotesTopicidPageNo(kDoc, kTopic, visiblePage(state, 0)).size());
    if (expected != 35) {
        state.SkipWithError("unexpected page result");
        return;
    }
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tool.getBookNotesTopicidPageNo(kDoc, kTopic, visiblePage(state, i++)));
}

constexpr int kLargeNotes = 100000;
constexpr int kLargePages = 2500;
const QString kLargeDoc = QString(64, QLatin1Char('b'));

PageFixture &largeFixture()
{
    static const std::unique_ptr<PageFixture> f = makePageFixture(
        QStringLiteral("LargePages.sqlite"), kLargeNotes, [](store::Record *r, int n) {
            r->setPrimitiveValue(QStringLiteral("noteid"),
                                 QStringLiteral("L%1").arg(n, 6, 10, QLatin1Char('0')));
            r->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
            r->setPrimitiveValue(QStringLiteral("bookmd5"), kLargeDoc);
            r->setPrimitiveValue(QStringLiteral("startpage"), n % kLargePages);
            // A few notes span several pages, one of them many.
            r->setPrimitiveValue(QStringLiteral("endpage"),
                                 n % kLargePages + (n == 777 ? 40 : n % 101 == 0 ? 3 : 0));
            r->setPrimitiveValue(QStringLiteral("zindex"), 0);
        });
    return *f;
}

void pageAfterSave(benchmark::State &state, bool save)
{
    QlModelTool &tool = *largeFixture().tool;
    store::Context *ctx = tool.managedObjectContext();
    QlBookNote *edited = tool.getNoteFromIdSwitchReference(QStringLiteral("L001234"), false);
    const int page = 1234 % kLargePages;
    if (!edited || tool.getBookNotesTopicidPageNo(kLargeDoc, kTopic, page).size() < 40) {
        state.SkipWithError("unexpected page result");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        if (save) {
            state.PauseTiming();
            edited->setNotetitle(QString::number(i++));
            if (!ctx->save()) {
                state.SkipWithError("save failed");
                break;
            }
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(tool.getBookNotesTopicidPageNo(kLargeDoc, kTopic, page));
    }
}

void PageAfterSave_warm(benchmark::State &state)
{
    pageAfterSave(state, false);
}

void PageAfterSave_afterSave(benchmark::State &state)
{
    pageAfterSave(state, true);
}

void TaskRoundTrip_raw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(pageFixture().path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "UPDATE BookNote SET notetitle = ? WHERE noteid = 'P000042'", -1, &stmt,
                       nullptr);
    int i = 0;
    for (auto _ : state) {
        const QByteArray title = QByteArray::number(i++);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_text(stmt, 1, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void TaskRoundTrip_db(benchmark::State &state)
{
    std::shared_ptr<QlModelTool> tool = pageFixture().tool;
    AsyncTaskManager manager;
    QlBookNote *onMain = tool->getNoteFromIdSwitchReference(QStringLiteral("P000043"), false);
    if (!onMain) {
        state.SkipWithError("note missing");
        return;
    }
    int i = 0;
    QString seen;
    for (auto _ : state) {
        const QString title = QString::number(i++);
        QEventLoop loop;
        manager.performBlockDbTool(
            [tool, title, &loop, &seen, onMain] {
                if (QlBookNote *note =
                        tool->getNoteFromIdSwitchReference(QStringLiteral("P000043"), false)) {
                    note->setNotetitle(title);
                    tool->savedb();
                }
                AsyncTaskManager::performBlockOnMain([&loop, &seen, onMain] {
                    seen = onMain->notetitle(); // the merge came first
                    loop.quit();
                });
            },
            tool);
        loop.exec();
    }
    if (seen != QString::number(i - 1))
        state.SkipWithError("worker save not merged before the result");
}

} // namespace

BENCHMARK(PageQuery_raw)->Arg(10)->Arg(250);
BENCHMARK(PageQuery_db)->Arg(10)->Arg(250);
BENCHMARK(PageAfterSave_warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(PageAfterSave_afterSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(TaskRoundTrip_raw);
BENCHMARK(TaskRoundTrip_db);
