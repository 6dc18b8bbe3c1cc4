// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing operations on a 5,000-note notebook (50 roots of 99 children each): deleting the
// whole tree to the trash, and cloning it into another notebook, each beside a raw SQLite
// baseline that moves the same rows (one DELETE, one INSERT ... SELECT) in one transaction.
// Reported per run: time, and the growth of resident memory per note ("heap_bytes_per_note").
// Goals: each tool/raw at most 10.
//
// Lookups of a saved note by id on the main thread, with nothing unsaved ("saved", the
// baseline) and with 8,000 unsaved new notes in the context ("pending"): goal pending/saved at
// most 2, whatever is pending.
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "BenchStore.h"

#include <BenchMemory.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Times whole-tree deletion, notebook cloning and lookups by id against a generated notebook. Each
// delete or clone iteration builds a fresh Notebook with the timer paused, since the operation
// changes the data, then times the work and tears the notebook down paused again. The raw variants
// detach the tool's main store and run SQL on the file by its path; the tool variants use the
// global QlModelTool, which Notebook's constructor has pointed at the new store. The lookups share
// one Notebook for the whole run.
constexpr int kRoots = 50;
constexpr int kChildren = 99;
// The extra one counts the root itself: 50 * (99 + 1) = 5,000 notes, with ids numbered 0 to 4,999.
constexpr int kNotes = kRoots * (kChildren + 1);
const QString kSource = QStringLiteral("SOURCE-TOPIC");
const QString kTarget = QStringLiteral("TARGET-TOPIC");

// Pads n with zeros to 12 decimal digits, so 97 ends in 000000000097 and the ids keep one length
// whatever the number.
QString noteId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// A fresh main store holding the source notebook and an empty target.
struct Notebook
{
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first and this reference is gone before the folder is
    // removed.
    std::shared_ptr<store::Store> store;

    Notebook()
    {
        store = benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        QStringList roots;
        int n = 0;
        // Root r takes number r * 100 and its children the 99 that follow: root 2 is note 200, its
        // children 201 to 299.
        for (int r = 0; r < kRoots; ++r) {
            const QString rootId = noteId(n++);
            roots << rootId;
            QStringList children;
            for (int c = 0; c < kChildren; ++c) {
                const QString id = noteId(n++);
                children << id;
                store::Record *note = ctx->insertNewObject(QStringLiteral("BookNote"));
                note->setPrimitiveValue(QStringLiteral("noteid"), id);
                note->setPrimitiveValue(QStringLiteral("topicid"), kSource);
                // n has already moved past this note's id, so note 1 carries "excerpt 2" and start
                // page 2.
                note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                        QStringLiteral("excerpt %1").arg(n));
                note->setPrimitiveValue(QStringLiteral("startpage"), n % 300);
            }
            store::Record *root = ctx->insertNewObject(QStringLiteral("BookNote"));
            root->setPrimitiveValue(QStringLiteral("noteid"), rootId);
            root->setPrimitiveValue(QStringLiteral("topicid"), kSource);
            root->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("root %1").arg(r));
            // The tree is held by this list of child ids joined with a bar; the child rows set
            // above name no parent.
            root->setPrimitiveValue(QStringLiteral("mindlinks"), children.join(QLatin1Char('|')));
        }
        for (const QString &id : {kSource, kTarget}) {
            auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
            topic->setTopicid(id);
            // Only the source lists root notes. The tool benchmarks read this list back to find
            // what to delete or clone, and the target starts without any.
            if (id == kSource)
                topic->setMindlinks(roots.join(QLatin1Char('|')));
        }
        benchdb::saveAndReset(ctx);
    }
    // The body runs before the members are destroyed, so the tool gives up the store before the
    // folder goes. After a raw benchmark the tool is already detached and this repeats the call.
    ~Notebook() { QlModelTool::setMainStore(nullptr); }

    QString path() const { return dir.filePath(QStringLiteral("Corvanelles.sqlite")); }
};

// Uses a connection of its own, opened and closed inside the timed part, so the baseline's time
// covers both as well as the transaction.
void rawExec(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void report(benchmark::State &state, std::size_t heapBefore)
{
    const std::size_t now = benchmem::heapInUse();
    // The sizes are unsigned, so a heap that shrank is reported as 0 instead of wrapping to a huge
    // number. Growth of 10,000,000 bytes gives 2,000 per note. The counter is assigned, not added
    // to, so the last iteration's figure is the one that stays.
    state.counters["heap_bytes_per_note"] = double(now > heapBefore ? now - heapBefore : 0) / kNotes;
    state.counters["notes"] = kNotes;
}

void DeleteTree_raw(benchmark::State &state)
{
    std::size_t before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Notebook>();
        const QString path = book->path();
        // Takes the store from the tool before the raw statement runs. The book keeps its own
        // reference, so the store object lives on until book.reset().
        QlModelTool::setMainStore(nullptr);
        before = benchmem::heapInUse();
        state.ResumeTiming();
        rawExec(path, "DELETE FROM BookNote WHERE topicid = 'SOURCE-TOPIC'");
        state.PauseTiming();
        report(state, before);
        book.reset();
        state.ResumeTiming();
    }
}

void DeleteTree_tool(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Notebook>();
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        // The root ids are read before the heap reading and the timer, so that finding them counts
        // towards neither figure.
        const QStringList roots = QlModelTool::mindlinksToArray(
            tool->getTopicFromId(kSource)->mindlinks());
        const std::size_t before = benchmem::heapInUse();
        state.ResumeTiming();
        for (const QString &root : roots)
            tool->deleteBookNoteTreeAuthorNoteidLstEverMap(root, QString(), nullptr, nullptr);
        // One save follows all 50 deletions and is timed, as the baseline's COMMIT is.
        tool->savedb();
        state.PauseTiming();
        report(state, before);
        book.reset();
        state.ResumeTiming();
    }
}

void CloneNotebook_raw(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Notebook>();
        const QString path = book->path();
        QlModelTool::setMainStore(nullptr);
        const std::size_t before = benchmem::heapInUse();
        state.ResumeTiming();
        // The prefix C keeps the new ids apart from the source rows' ids. The mindlinks are copied
        // unchanged and still name the source's notes, so this measures moving the rows, not
        // rewriting the links between them.
        rawExec(path, "INSERT INTO BookNote (noteid, topicid, highlight_text, startpage, "
                      "notetitle, mindlinks) SELECT 'C' || noteid, 'TARGET-TOPIC', "
                      "highlight_text, startpage, notetitle, mindlinks FROM BookNote "
                      "WHERE topicid = 'SOURCE-TOPIC'");
        state.PauseTiming();
        report(state, before);
        book.reset();
        state.ResumeTiming();
    }
}

void CloneNotebook_tool(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Notebook>();
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        const QList<QlBookNote *> roots = tool->getNotesFromIds(
            QlModelTool::mindlinksToArray(tool->getTopicFromId(kSource)->mindlinks()));
        const std::size_t before = benchmem::heapInUse();
        state.ResumeTiming();
        const QStringList ids = tool->cloneNotesToTopic(roots, kTarget);
        tool->savedb();
        state.PauseTiming();
        // Only the 50 roots are passed in, so getting 5,000 ids back shows that the children were
        // cloned too. Without this check a partial clone would pass for a fast one.
        if (ids.size() != kNotes)
            state.SkipWithError("clone incomplete");
        report(state, before);
        book.reset();
        state.ResumeTiming();
    }
}

constexpr int kPending = 8000;

void lookups(benchmark::State &state, int pending)
{
    Notebook book;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    for (int n = 0; n < pending; ++n) {
        store::Record *note = ctx->insertNewObject(QStringLiteral("BookNote"));
        // Numbering starts after the saved notes, so with 8,000 pending the new ids run from 5,000
        // to 12,999 and none matches an id looked up below.
        note->setPrimitiveValue(QStringLiteral("noteid"), noteId(kNotes + n));
        note->setPrimitiveValue(QStringLiteral("topicid"), kTarget);
        note->setPrimitiveValue(QStringLiteral("highlight_text"), QStringLiteral("unsaved %1").arg(n));
    }
    int n = 0;
    for (auto _ : state) {
        // 97 shares no factor with 5,000, so the steps 0, 97, 194 and so on reach every saved note
        // before one repeats; step 52 wraps to 5,044 - 5,000 = 44.
        QlBookNote *note = tool->getNoteFromId(noteId((n++ * 97) % kNotes));
        if (!note) {
            state.SkipWithError("lookup failed");
            break;
        }
        benchmark::DoNotOptimize(note);
    }
    state.counters["pending"] = pending;
    // Drops the unsaved notes before the Notebook is destroyed; they were never meant to reach the
    // file. The break above leads here as well.
    ctx->rollback();
}

void NoteLookup_saved(benchmark::State &state)
{
    lookups(state, 0);
}

void NoteLookup_pending(benchmark::State &state)
{
    lookups(state, kPending);
}

} // namespace

BENCHMARK(NoteLookup_saved)->Unit(benchmark::kMicrosecond);
BENCHMARK(NoteLookup_pending)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeleteTree_raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DeleteTree_tool)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CloneNotebook_raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CloneNotebook_tool)->Unit(benchmark::kMillisecond)->Iterations(3);
