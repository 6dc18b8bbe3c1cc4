// SPDX-License-Identifier: AGPL-3.0-or-later
// Note lookups by id on the main thread over a 100,000-note main store, against raw SQLite
// queries on the same file. "Hot" finds the record in the tool's note cache (one id query, no
// record built); "cold" builds the record after the context was reset. Goals: hot/raw at most
// 3.0 (the id query dominates), cold/raw at most 6.0.
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "BenchStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr int kNotes = 100000;

QString noteId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<store::Store> store;
};

// Builds the store once per process; the tool then works on it from the main thread.
Fixture &fixture()
{
    static Fixture *f = [] {
        auto *made = new Fixture;
        made->path = made->dir.filePath(QStringLiteral("Corvanelles.sqlite"));
        made->store = benchdb::openMainStore(made->path);
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        for (int n = 0; n < kNotes; ++n) {
            store::Record *r = ctx->insertNewObject(QStringLiteral("BookNote"));
            r->setPrimitiveValue(QStringLiteral("noteid"), noteId(n));
            r->setPrimitiveValue(QStringLiteral("topicid"), QStringLiteral("T%1").arg(n % 50));
            r->setPrimitiveValue(QStringLiteral("highlight_text"),
                                 QStringLiteral("excerpt %1").arg(n));
            r->setPrimitiveValue(QStringLiteral("startpage"), n % 300);
            if ((n + 1) % 10000 == 0)
                benchdb::saveAndReset(ctx);
        }
        return made;
    }();
    return *f;
}

int pick(std::mt19937 &random)
{
    return std::uniform_int_distribution<int>(0, kNotes - 1)(random);
}

void GetNoteHot_raw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(fixture().path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT _pk FROM BookNote WHERE noteid = ?", -1, &stmt, nullptr);
    const QByteArray id = noteId(4242).toUtf8();
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void GetNoteHot_tool(benchmark::State &state)
{
    auto tool = QlModelTool::globalInstance();
    QlBookNote *first = tool->getNoteFromId(noteId(4242));
    if (!first || first->noteid() != noteId(4242)) {
        state.SkipWithError("lookup failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(tool->getNoteFromId(noteId(4242)));
}

void GetNoteCold_raw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(fixture().path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM BookNote WHERE noteid = ?", -1, &stmt, nullptr);
    std::mt19937 random(11);
    for (auto _ : state) {
        const QByteArray id = noteId(pick(random)).toUtf8();
        sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                benchmark::DoNotOptimize(sqlite3_column_value(stmt, c));
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void GetNoteCold_tool(benchmark::State &state)
{
    fixture();
    auto tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    std::mt19937 random(11);
    int n = 0;
    for (auto _ : state) {
        QlBookNote *note = tool->getNoteFromId(noteId(pick(random)));
        benchmark::DoNotOptimize(note ? note->highlight_text() : QString());
        if (++n % 512 == 0) { // keep the context small, as a long session's memory warnings do
            state.PauseTiming();
            tool->clearCaches();
            ctx->reset();
            state.ResumeTiming();
        }
    }
}

} // namespace

BENCHMARK(GetNoteHot_raw);
BENCHMARK(GetNoteHot_tool);
BENCHMARK(GetNoteCold_raw);
BENCHMARK(GetNoteCold_tool);
