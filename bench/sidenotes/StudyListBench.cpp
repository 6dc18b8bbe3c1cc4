// SPDX-License-Identifier: AGPL-3.0-or-later
// The side-notes study list of a 10,000-note notebook (500 trees of 20 notes, on 300 pages) in
// tree order, against fetching the same notes from the store:
//   StudyList_raw    fetchRecords of the notebook's visible ungrouped notes
//   StudyList_tree   the column's listing: the same fetch, references resolved, the trees
//                    linked and walked, one entry per note
// Both start from a context that holds no records, as after a save and reset.
#include "../db/BenchStore.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <sidenotes/NoteListing.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kNotes = 10000;
constexpr int kPerTree = 20;

struct Notebook
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;

    Notebook()
    {
        benchdb::ensureApplication();
        store = benchdb::openMainStore(dir.filePath("Corvanelles.sqlite"));
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject("Topic"));
        topic->setTopicid("T");
        topic->setTitle("Bench");
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        QStringList roots;
        for (int r = 0; r < kNotes / kPerTree; ++r) {
            QStringList children;
            QlBookNote *root = nullptr;
            for (int c = 0; c < kPerTree; ++c) {
                const int n = r * kPerTree + c;
                // Ids out of creation order, so no order comes for free from the store.
                const QString id = QStringLiteral("note-%1").arg((n * 7919) % kNotes, 6, 10, QLatin1Char('0'));
                auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
                note->setPrimitiveValue("noteid", id);
                note->setPrimitiveValue("topicid", "T");
                note->setPrimitiveValue("bookmd5", QString(64, QLatin1Char('a')));
                note->setPrimitiveValue("notetitle", QStringLiteral("Note %1").arg(n));
                note->setPrimitiveValue("startpage", 1 + (n * 31) % 300);
                note->setPrimitiveValue("startpos", QStringLiteral("%1,%2").arg(20 + n % 400).arg(700 - n % 650));
                note->setPrimitiveValue("note_date", base.addSecs(n));
                note->setPrimitiveValue("highlight_date", base.addSecs(n));
                if (c == 0) {
                    roots << id;
                    root = note;
                } else {
                    children << id;
                }
            }
            root->setMindlinks(children.join('|'));
            if (r % 20 == 19)
                benchdb::saveAndReset(ctx);
        }
        topic = QlModelTool::globalInstance()->getTopicFromId("T");
        // Half the trees in the notebook's root list; the rest are placed by page order.
        topic->setMindlinks(roots.mid(0, roots.size() / 2).join('|'));
        benchdb::saveAndReset(ctx);
    }
    ~Notebook() { QlModelTool::setMainStore(nullptr); }
};

Notebook &notebook()
{
    static Notebook *n = new Notebook;
    return *n;
}

store::Context *freshContext()
{
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    ctx->reset();
    return ctx;
}

void StudyList_raw(benchmark::State &state)
{
    notebook();
    const auto tool = QlModelTool::globalInstance();
    for (auto _ : state) {
        state.PauseTiming();
        freshContext();
        state.ResumeTiming();
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@ and groupnoteid = nil and zindex >= 0"),
                                   {QStringLiteral("T")});
        const QList<store::Record *> records = tool->fetchRecords(request);
        if (records.size() != kNotes)
            state.SkipWithError("not every note fetched");
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(StudyList_raw)->Unit(benchmark::kMillisecond)->Iterations(10);

void StudyList_tree(benchmark::State &state)
{
    notebook();
    const auto tool = QlModelTool::globalInstance();
    NoteListingContext context;
    context.topicList = {QStringLiteral("T")};
    context.studyMode = 2;
    for (auto _ : state) {
        state.PauseTiming();
        freshContext();
        state.ResumeTiming();
        const NoteListingResult result = NoteListing::list(*tool, context);
        if (result.list.size() != kNotes || result.list.first().level != 0)
            state.SkipWithError("not every note listed in tree order");
        benchmark::DoNotOptimize(result.list.data());
    }
}
BENCHMARK(StudyList_tree)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
