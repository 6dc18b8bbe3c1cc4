// SPDX-License-Identifier: AGPL-3.0-or-later
// Scripted note creation into one notebook, as a script calling CreateNoteInNotebook in a loop
// does, up to 10,000 notes: the time of the first thousand beside the time of the last
// thousand, and one NotebookNotes listing of the full notebook. Beside it, as the baseline, the
// same notes made the plainest way: one record inserted through the store and saved per note.
// A create must not cost more as the notebook grows: goal the last thousand within 1.3x the
// first (printed as "last/first" for both), and the listing well under a second.
#include <app/scripting/ScriptCommands.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>
#include <QTemporaryDir>

#include "BenchStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kNotes = 10000;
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
                    lastMs / firstMs, listed, listingMs);
        state.PauseTiming();
        QlModelTool::setMainStore(nullptr);
        store.reset();
        state.ResumeTiming();
    }
}
// The same notes as the scripting interface makes them (id, notebook, dates, title, style),
// each inserted and saved on its own.
void ScriptedCreates_plain(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::shared_ptr<store::Store> store =
            benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
        store::Record *topic = context->insertNewObject(QStringLiteral("Topic"));
        topic->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
        topic->setPrimitiveValue(QStringLiteral("title"), QStringLiteral("Bench"));
        benchdb::saveAndReset(context);
        state.ResumeTiming();

        double firstMs = 0;
        QElapsedTimer span;
        span.start();
        for (int n = 1; n <= kNotes; ++n) {
            store::Record *r = context->insertNewObject(QStringLiteral("BookNote"));
            const QDateTime now = QDateTime::currentDateTimeUtc();
            r->setPrimitiveValue(QStringLiteral("noteid"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            r->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
            r->setPrimitiveValue(QStringLiteral("highlight_date"), now);
            r->setPrimitiveValue(QStringLiteral("note_date"), now);
            r->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Untitled"));
            r->setPrimitiveValue(QStringLiteral("highlight_style"), QStringLiteral("0"));
            if (!context->save()) {
                state.SkipWithError("a save failed");
                return;
            }
            if (n == kSpan)
                firstMs = double(span.nsecsElapsed()) / 1e6;
            if (n == kNotes - kSpan)
                span.restart();
        }
        const double lastMs = double(span.nsecsElapsed()) / 1e6;
        state.counters["first_per_s"] = kSpan / (firstMs / 1000);
        state.counters["last_per_s"] = kSpan / (lastMs / 1000);
        std::printf("plain creates: first %d at %.0f/s, last %d (to %d notes) at %.0f/s, "
                    "last/first %.2f\n",
                    kSpan, kSpan / (firstMs / 1000), kSpan, kNotes, kSpan / (lastMs / 1000),
                    lastMs / firstMs);
        state.PauseTiming();
        QlModelTool::setMainStore(nullptr);
        store.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(ScriptedCreates_grown)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ScriptedCreates_plain)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
