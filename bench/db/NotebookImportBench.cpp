// SPDX-License-Identifier: AGPL-3.0-or-later
// A notebook file of 200,000 notes imported as the window imports it (the import job on a
// worker), while the main thread's event loop runs a 5 ms timer: the longest gap between two of
// its ticks is the longest the window would have stood still. Goal: at most 100 ms. The whole
// import's time is printed beside it.
#include <db/AsyncTaskManager.h>
#include <db/NotebookImportJob.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchStore.h"
#include "BenchTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

// Measures how long the main thread's event loop goes without a timer tick while a large notebook
// is imported. The source file is built once, and the iteration imports it into a new, empty main
// store. The job is given a worker and answers through its finished signal, whose handler keeps
// the outcome and raises the flag the wait looks at. Figures are published only once the outcome
// names the expected topic.
constexpr int kNotes = 200000;
const QString kTopic = QStringLiteral("1A2B3C4D-0000-4000-8000-00000000000A");

// The notebook file, made once per process.
const QString &notebookFile()
{
    // Static and declared before path, whose initialiser uses it, so the folder stays until the
    // process exits and later calls get the same file.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("Large.corvanelles"));
        std::shared_ptr<store::Store> store = benchdb::openStore(file);
        auto context = store::Context::create(store);
        if (!context) {
            std::fprintf(stderr, "no context: %s\n", qPrintable(context.error().message));
            std::abort();
        }
        store::Record *topic = (*context)->insertNewObject(QStringLiteral("Topic"));
        topic->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
        topic->setPrimitiveValue(QStringLiteral("title"), QStringLiteral("Large"));
        for (int n = 0; n < kNotes; ++n) {
            store::Record *r = (*context)->insertNewObject(QStringLiteral("BookNote"));
            r->setPrimitiveValue(QStringLiteral("noteid"),
                                 QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
            r->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
            r->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1").arg(n));
            r->setPrimitiveValue(QStringLiteral("highlight_text"),
                                 QStringLiteral("excerpt number %1 of the large notebook").arg(n));
            // Saves after notes 19,999, 39,999 and so on, ten times in all. The reset is harmless
            // to later rows because they name the topic by its id and the topic record is not
            // touched again.
            if ((n + 1) % 20000 == 0)
                benchdb::saveAndReset(context->get());
        }
        // With 200,000 notes the last batch has just been saved; this call covers the remainder if
        // kNotes stops being a multiple of 20,000.
        benchdb::saveAndReset(context->get());
        return file;
    }();
    return path;
}

void NotebookImport_job(benchmark::State &state)
{
    // Called ahead of the loop so that building the file is not timed.
    const QString file = notebookFile();
    std::unique_ptr<AsyncTaskManager> worker = AsyncTaskManager::initUtility();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::shared_ptr<store::Store> main =
            benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        state.ResumeTiming();

        QElapsedTimer whole;
        whole.start();
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longestNs = 0;
        QTimer tick;
        // Each tick measures the time since the one before and keeps the largest: gaps of 5, 5 and
        // 80 ms leave 80. The first gap counts from sinceTick.start().
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        tick.start(5);
        NotebookImportJob job(file, worker.get());
        bool done = false;
        NotebookImportJob::Outcome outcome;
        QObject::connect(&job, &NotebookImportJob::finished, [&](const NotebookImportJob::Outcome &o) {
            // The outcome is stored before the flag is raised, so the code after the wait finds it
            // filled.
            outcome = o;
            done = true;
        });
        job.start();
        if (!benchtime::waitUntil([&] { return done; }, 3600 * 1000)) {
            state.SkipWithError("the import did not end");
            return;
        }
        // The merge of the worker's save reaches the main context in the same loop.
        QCoreApplication::processEvents();
        const double wholeMs = double(whole.nsecsElapsed()) / 1e6;
        if (outcome.mainTopicId != kTopic) {
            state.SkipWithError(qPrintable(QStringLiteral("not imported: ") + outcome.refusal));
            return;
        }
        state.counters["longest_stall_ms"] = double(longestNs) / 1e6;
        std::printf("notebook import of %d notes: %.0f ms in all; the window's longest stall "
                    "%.1f ms (goal at most 100)\n",
                    kNotes, wholeMs, double(longestNs) / 1e6);
        state.PauseTiming();
        // The tool and then this function let go of the store before dir, declared earlier in the
        // iteration, removes the folder at the end of the scope.
        QlModelTool::setMainStore(nullptr);
        main.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(NotebookImport_job)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
