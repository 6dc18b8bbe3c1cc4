// SPDX-License-Identifier: AGPL-3.0-or-later
// Sorting a 10,000-note notebook into outline order, beside raw SQLite reading the same rows and
// ordering them with a plain pre-order walk in the same run.
//   SortTree: 200 roots of 50 notes each (a root, 7 children, 6 grandchildren under each),
//     positions on 400 pages, the notebook's root list naming half the roots. The model tool
//     side fetches the records, builds the note map, repairs lists and orders the forest; the
//     context is reset before each pass so records are read afresh, as a pane opening the
//     notebook sees it. Printed per note: time and heap growth of one pass (records included).
//   Goal: db/raw at most 8 (records and page keys against bare rows); heap under 4 KiB a note.
//   Measured (debug build, loaded machine): db/raw 5.0, about 10 us and 1.7 KiB a note.
#include <db/DBContainer.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>

#include "BenchStore.h"

#include <BenchMemory.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRoots = 200;
constexpr int kChildren = 7;
constexpr int kGrandchildren = 6;
constexpr int kNotes = kRoots * (1 + kChildren * (1 + kGrandchildren)); // 10,000
const QString kDoc = QString(64, QLatin1Char('c'));
const QString kTopic = QStringLiteral("TOPIC-TREE");

struct TreeFixture
{
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<QlModelTool> tool;
};

QString noteId(int n)
{
    return QStringLiteral("N%1").arg(n, 6, 10, QLatin1Char('0'));
}

TreeFixture &treeFixture()
{
    static const std::unique_ptr<TreeFixture> f = [] {
        auto made = std::make_unique<TreeFixture>();
        made->path = made->dir.filePath(QStringLiteral("Tree.sqlite"));
        made->tool = benchdb::privateTool(made->path);
        store::Context *ctx = made->tool->managedObjectContext();
        int next = 0;
        QStringList named;
        auto add = [&](const QStringList &children) {
            const int n = next++;
            store::Record *r = ctx->insertNewObject(QStringLiteral("BookNote"));
            r->setPrimitiveValue(QStringLiteral("noteid"), noteId(n));
            r->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
            r->setPrimitiveValue(QStringLiteral("bookmd5"), kDoc);
            r->setPrimitiveValue(QStringLiteral("startpage"), (n * 7919) % 400 + 1);
            r->setPrimitiveValue(QStringLiteral("startpos"),
                                 QStringLiteral("%1,%2").arg(n % 500).arg((n * 31) % 700));
            if (!children.isEmpty())
                r->setPrimitiveValue(QStringLiteral("mindlinks"), children.join(QLatin1Char('|')));
            return noteId(n);
        };
        // Ids are handed out children first, so a parent's list names notes made before it.
        for (int root = 0; root < kRoots; ++root) {
            QStringList children;
            for (int c = 0; c < kChildren; ++c) {
                QStringList grandchildren;
                for (int g = 0; g < kGrandchildren; ++g)
                    grandchildren << add({});
                children << add(grandchildren);
            }
            const QString id = add(children);
            if (root % 2 == 0)
                named << id;
        }
        store::Record *topic = ctx->insertNewObject(QStringLiteral("Topic"));
        topic->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
        topic->setPrimitiveValue(QStringLiteral("localbookmd5"), kDoc);
        topic->setPrimitiveValue(QStringLiteral("mindlinks"), named.join(QLatin1Char('|')));
        benchdb::saveAndReset(ctx);
        return made;
    }();
    return *f;
}


void perNote(benchmark::State &state, size_t heapGrowth)
{
    // Seconds per note (the reporter prints it with a unit).
    state.counters["time_per_note"] = benchmark::Counter(
        kNotes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["heap_bytes_per_note"] = double(heapGrowth) / kNotes;
}

void SortTree_raw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(treeFixture().path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT noteid, mindlinks, startpage FROM BookNote WHERE topicid = ? "
                       "AND groupnoteid IS NULL AND zindex >= 0",
                       -1, &stmt, nullptr);
    const QByteArray topic = kTopic.toUtf8();
    size_t growth = 0;
    qsizetype ordered = 0;
    for (auto _ : state) {
        const size_t before = benchmem::heapInUse();
        sqlite3_bind_text(stmt, 1, topic.constData(), int(topic.size()), SQLITE_STATIC);
        QStringList ids;
        QList<QStringList> links;
        QList<int> pages;
        QHash<QString, int> index;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            index.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                         int(ids.size()));
            ids << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            links << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)))
                         .split(QLatin1Char('|'), Qt::SkipEmptyParts);
            pages << sqlite3_column_int(stmt, 2);
        }
        sqlite3_reset(stmt);
        QList<bool> isChild(ids.size(), false);
        for (const QStringList &list : links)
            for (const QString &id : list)
                if (index.contains(id))
                    isChild[index.value(id)] = true;
        QList<int> roots;
        for (int i = 0; i < ids.size(); ++i)
            if (!isChild[i])
                roots << i;
        std::sort(roots.begin(), roots.end(), [&](int a, int b) {
            return pages[a] != pages[b] ? pages[a] < pages[b] : ids[a] < ids[b];
        });
        QStringList out;
        QList<int> stack(roots.rbegin(), roots.rend());
        while (!stack.isEmpty()) {
            const int e = stack.takeLast();
            out << ids[e];
            const QStringList &list = links[e];
            for (qsizetype i = list.size() - 1; i >= 0; --i)
                stack << index.value(list[i]);
        }
        growth = benchmem::heapInUse() - std::min(benchmem::heapInUse(), before);
        ordered = out.size();
        benchmark::DoNotOptimize(out);
    }
    if (ordered != kNotes)
        state.SkipWithError("unexpected tree size");
    perNote(state, growth);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void SortTree_db(benchmark::State &state)
{
    QlModelTool &tool = *treeFixture().tool;
    store::Context *ctx = tool.managedObjectContext();
    size_t growth = 0;
    qsizetype ordered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ctx->reset();
        const size_t before = benchmem::heapInUse();
        state.ResumeTiming();
        const QList<QlBookNote *> sorted = tool.getSortedTopicNotesFocusOnlyRoot(kTopic, false, false);
        state.PauseTiming();
        const size_t after = benchmem::heapInUse();
        growth = after > before ? after - before : 0;
        ordered = sorted.size();
        benchmark::DoNotOptimize(sorted);
        state.ResumeTiming();
    }
    if (ordered != kNotes)
        state.SkipWithError("unexpected tree size");
    perNote(state, growth);
}

} // namespace

BENCHMARK(SortTree_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(SortTree_db)->Unit(benchmark::kMillisecond);
