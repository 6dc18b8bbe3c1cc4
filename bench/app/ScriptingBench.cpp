// SPDX-License-Identifier: AGPL-3.0-or-later
// Scripted note creation into one notebook, as a script calling CreateNoteInNotebook in a loop
// does: the rate over the first thousand notes beside the rate over the last thousand of 6,000,
// and one NotebookNotes listing of the full notebook. A create must not cost more as the
// notebook grows: goal last/first at least 0.7 (the rates printed as "first" and "last"), and
// the listing well under a second.
#include <app/scripting/ScriptCommands.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kNotes = 6000;
constexpr int kSpan = 1000;
const QString kTopic = QStringLiteral("BENCH000-0000-4000-8000-00000000000A");

void ScriptedCreates_grown(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::shared_ptr<store::Store> store =
            benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QStringLiteral("Topic")));
        topic->setTopicid(kTopic);
        topic->setTitle(QStringLiteral("Bench"));
        benchdb::saveAndReset(context);
        ScriptCommands commands;
        state.ResumeTiming();

        double firstMs = 0;
        double lastMs = 0;
        QElapsedTimer span;
        span.start();
        for (int n = 1; n <= kNotes; ++n) {
            if (!commands.createNoteInNotebook(kTopic).isValid()) {
                state.SkipWithError("a create answered nothing");
                return;
            }
            if (n == kSpan)
                firstMs = double(span.nsecsElapsed()) / 1e6;
            if (n == kNotes - kSpan)
                span.restart();
        }
        lastMs = double(span.nsecsElapsed()) / 1e6;
        QElapsedTimer listing;
        listing.start();
        const int listed = int(commands.notebookNotes(kTopic).size());
        const double listingMs = double(listing.nsecsElapsed()) / 1e6;
        state.counters["first_per_s"] = kSpan / (firstMs / 1000);
        state.counters["last_per_s"] = kSpan / (lastMs / 1000);
        state.counters["listing_ms"] = listingMs;
        std::printf("scripted creates: first %d at %.0f/s, last %d (to %d notes) at %.0f/s, "
                    "last/first %.2f; NotebookNotes of %d notes in %.0f ms\n",
                    kSpan, kSpan / (firstMs / 1000), kSpan, kNotes, kSpan / (lastMs / 1000),
                    firstMs / lastMs, listed, listingMs);
        state.PauseTiming();
        QlModelTool::setMainStore(nullptr);
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(ScriptedCreates_grown)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
