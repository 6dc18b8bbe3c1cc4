// SPDX-License-Identifier: AGPL-3.0-or-later
// Finding what a note sync pass uploads in a notebook of 10,000 notes of which 100 changed
// since the last exchange, beside raw SQLite reading the same columns in the same run.
//   Pass: the local differences (notes without a last-exchanged copy, copies without a note),
//     the digests of every note's content and application data against those exchanged, and
//     the point (the highest exchanged update number). The 100 notes are edited again before
//     each pass; the digests of the others are remembered from the pass before. Also shown:
//     the first pass in a process (the digests kept in the caches by an earlier run read
//     back), and a first pass with nothing kept (every digest worked out).
//   Raw: the same columns read with sqlite3 (the notes' identifiers, numbers, digests and
//     content, the copies' identifier pairs), the two sets formed and an MD5 taken of each
//     note's content bytes.
// Target: pass/raw at most 2.
#include "BenchStore.h"
#include <db/NoteSyncState.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <notesync/enml/NoteSyncChanges.h>
#include <platform/store/Context.h>

#include "BenchApplication.h"
#include "BenchNotes.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kNotes = 10000;
constexpr int kChanged = 100;
const QString kTopic = QStringLiteral("BENCH-TOPIC");

struct Fixture
{
    QTemporaryDir dir;
    QString dbPath;
};

Fixture &fixture()
{
    static Fixture *f = [] {
        auto *made = new Fixture;
        // The kept digests go to a cache folder of the benchmark's own.
        qputenv("XDG_CACHE_HOME", made->dir.filePath(QStringLiteral("cache")).toUtf8());
        benchApplication("bench_notesync_changes", false);
        made->dbPath = made->dir.filePath(QStringLiteral("Corvanelles.sqlite"));
        QlModelTool::registerWithModel();
        benchdb::openMainStore(made->dbPath);
        auto tool = QlModelTool::globalInstance();
        store::Context *ctx = tool->managedObjectContext();
        benchnotes::newTopic(ctx, kTopic, QStringLiteral("Bench"));
        for (int n = 0; n < kNotes; ++n) {
            const QString id = QStringLiteral("N%1").arg(n, 6, 10, QLatin1Char('0'));
            QlBookNote *note = benchnotes::newNote(ctx, kTopic, id, n);
            note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                    QStringLiteral("Excerpt text of note %1, a sentence long.").arg(n));
            note->setPrimitiveValue(QStringLiteral("startpage"), n % 300);
            note->setPrimitiveValue(QStringLiteral("startpos"), QStringLiteral("%1,%2").arg(n % 500).arg(n % 700));
            note->setNotesAndUpdateMediaList(
                {QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                             {QStringLiteral("text"), QStringLiteral("A comment on note %1").arg(n)}}});
            const QString guid = QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QLatin1Char('0'));
            note->setPrimitiveValue(QStringLiteral("evernoteid"), guid);
            note->setPrimitiveValue(QStringLiteral("usn"), qlonglong(100 + n));
            note->setPrimitiveValue(QStringLiteral("synchash"), note->contentHash());
            note->setPrimitiveValue(QStringLiteral("syncapphash"), note->appHash());
            if (n % (kNotes / kChanged) == 0)
                note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Changed %1").arg(n));
            store::Record *copy = ctx->insertNewObject(QStringLiteral("BookNoteSync"));
            copy->setPrimitiveValue(QStringLiteral("noteid"), id);
            copy->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
            copy->setPrimitiveValue(QStringLiteral("evernoteid"), guid);
        }
        if (!ctx->save().ok())
            std::abort();
        ctx->reset();
        return made;
    }();
    return *f;
}

double msOf(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double g_pass = 0;
double g_raw = 0;

// Edits the title of the 100 changed notes again (saved), so each pass meets 100 notes changed
// since the one before, as a pass every few minutes does.
void editChangedNotes(QlModelTool &tool, int round)
{
    store::Context *ctx = tool.managedObjectContext();
    for (int n = 0; n < kNotes; n += kNotes / kChanged)
        if (QlBookNote *note = tool.getNoteFromIdSwitchReference(QStringLiteral("N%1").arg(n, 6, 10, QLatin1Char('0')), false))
            note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Changed %1, round %2").arg(n).arg(round));
    if (!ctx->save().ok())
        std::abort();
    ctx->reset();
}

double g_first = 0;
double g_cold = 0;

enum class Start { Remembered, InAProcess, NothingKept };

void runPass(benchmark::State &state, Start start, double *out)
{
    Fixture &f = fixture();
    (void)f;
    auto tool = QlModelTool::globalInstance();
    std::vector<double> times;
    int round = 0;
    // One pass before timing: what the later passes remember.
    NoteSyncChanges::find(tool.get(), kTopic);
    for (auto _ : state) {
        state.PauseTiming();
        editChangedNotes(*tool, ++round);
        if (start == Start::InAProcess)
            NoteSyncState::forgetDigestsInMemory();
        else if (start == Start::NothingKept)
            NoteSyncState::forgetDigests();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const NoteSyncChanges changes = NoteSyncChanges::find(tool.get(), kTopic);
        times.push_back(msOf(t));
        if (changes.changed.size() != kChanged || changes.point != 100 + kNotes - 1)
            state.SkipWithError("the changed notes were not found");
        benchmark::DoNotOptimize(changes);
    }
    *out = median(times);
    state.counters["ms"] = *out;
}

void BM_Pass(benchmark::State &state) { runPass(state, Start::Remembered, &g_pass); }
void BM_FirstPass(benchmark::State &state) { runPass(state, Start::InAProcess, &g_first); }
void BM_FirstPassNothingKept(benchmark::State &state) { runPass(state, Start::NothingKept, &g_cold); }

void rows(sqlite3 *db, const char *sql, const QByteArray &bind, const std::function<void(sqlite3_stmt *)> &row)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, bind.constData(), int(bind.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        row(stmt);
    sqlite3_finalize(stmt);
}

QString text(sqlite3_stmt *s, int c)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
}

void BM_Raw(benchmark::State &state)
{
    Fixture &f = fixture();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(f.dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<double> times;
    const QByteArray topic = kTopic.toUtf8();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QSet<QString> pairs;
        qint64 point = 0;
        int changed = 0;
        rows(db,
             "SELECT noteid, evernoteid, usn, synchash, syncapphash, notetitle, notes, mindlinks, "
             "highlight_text, highlight_pic, highlights, bookmd5, startpage, startpos, endpage, endpos, "
             "highlight_style, mindpos, highlight_date, note_date FROM BookNote "
             "WHERE topicid = ? AND groupnoteid IS NULL ORDER BY usn DESC",
             topic, [&](sqlite3_stmt *s) {
                 pairs.insert(text(s, 0) + QLatin1Char('|') + text(s, 1));
                 point = std::max(point, qint64(sqlite3_column_int64(s, 2)));
                 QCryptographicHash md5(QCryptographicHash::Md5);
                 for (int c = 5; c < 20; ++c)
                     md5.addData(QByteArrayView(static_cast<const char *>(sqlite3_column_blob(s, c)),
                                                sqlite3_column_bytes(s, c)));
                 if (QString::fromLatin1(md5.result().toHex()) != text(s, 3))
                     ++changed;
             });
        QSet<QString> copies;
        rows(db, "SELECT noteid, evernoteid FROM BookNoteSync WHERE topicid = ? AND groupnoteid IS NULL", topic,
             [&](sqlite3_stmt *s) { copies.insert(text(s, 0) + QLatin1Char('|') + text(s, 1)); });
        const QSet<QString> fresh = pairs - copies;
        const QSet<QString> gone = copies - pairs;
        times.push_back(msOf(t));
        benchmark::DoNotOptimize(fresh);
        benchmark::DoNotOptimize(gone);
        benchmark::DoNotOptimize(changed);
    }
    sqlite3_close(db);
    g_raw = median(times);
    state.counters["ms"] = g_raw;
}

void BM_Report(benchmark::State &state)
{
    for (auto _ : state) {
    }
    std::printf("\nChanged notes of a pass (%d notes, %d changed since the pass before): pass %.2f ms, "
                "raw SQLite %.2f ms, ratio %.2f (target at most 2)\n"
                "The first pass in a process (digests kept by an earlier run): %.2f ms, ratio %.2f "
                "(target at most 2)\n"
                "A first pass with no digests kept: %.2f ms, ratio %.2f\n",
                kNotes, kChanged, g_pass, g_raw, g_raw > 0 ? g_pass / g_raw : 0.0, g_first,
                g_raw > 0 ? g_first / g_raw : 0.0, g_cold, g_raw > 0 ? g_cold / g_raw : 0.0);
}

BENCHMARK(BM_Raw)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Pass)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_FirstPassNothingKept)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_Report)->Iterations(1);

} // namespace
