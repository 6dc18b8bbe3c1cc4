// SPDX-License-Identifier: AGPL-3.0-or-later
// Scripted note creation into a notebook that is open in a window, as a script calling
// CreateNoteInNotebook in a loop meets it: the notebook pane (outline and map side by side,
// 1,400 x 900, offscreen) shows the notebook, and the event loop runs what is due between two
// calls, as it does between two requests on the bus. 10,000 notes are made into an empty
// notebook; the time of the first thousand is printed beside the time of the last thousand.
// Beside it, as the baseline in the same run, the same creates with no window open.
// Goal: the last thousand within 1.3x the first with the notebook open, as without. The
// window's reload after outside changes waits for a second without them, so it follows the
// burst and is not part of a create's time.
#include "../db/BenchStore.h"

#include "PaneWindow.h"

#include <app/scripting/ScriptCommands.h>
#include <db/QlModelTool.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <BenchNotes.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kNotes = 10000;
constexpr int kSpan = 1000;
const QString kTopic = QStringLiteral("GROW0000-0000-4000-8000-000000000001");

QApplication &app()
{
    return benchApplication("bench_notebookpane_scripting", false);
}

struct Span
{
    double firstMs = 0;
    double lastMs = 0;
};

// Makes the notes one by one, running `between` after each; false when a create answered
// nothing.
bool createAll(ScriptCommands &commands, Span &span, const std::function<void()> &between)
{
    QElapsedTimer t;
    t.start();
    for (int n = 1; n <= kNotes; ++n) {
        if (!commands.createNoteInNotebook(kTopic).isValid())
            return false;
        between();
        if (n == kSpan)
            span.firstMs = benchtime::ms(t);
        if (n == kNotes - kSpan)
            t.restart();
    }
    span.lastMs = benchtime::ms(t);
    return true;
}

void report(benchmark::State &state, const char *what, const Span &s)
{
    state.counters["first_per_s"] = kSpan / (s.firstMs / 1000);
    state.counters["last_per_s"] = kSpan / (s.lastMs / 1000);
    state.counters["last_over_first"] = s.lastMs / s.firstMs;
    std::printf("%s: first %d at %.0f/s, last %d (to %d notes) at %.0f/s, last/first %.2f\n", what,
                kSpan, kSpan / (s.firstMs / 1000), kSpan, kNotes, kSpan / (s.lastMs / 1000),
                s.lastMs / s.firstMs);
}

std::shared_ptr<store::Store> freshNotebook(const QTemporaryDir &dir)
{
    app();
    benchdb::ensureApplication();
    std::shared_ptr<store::Store> store =
        benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    benchnotes::newTopic(ctx, kTopic, QStringLiteral("Growing"));
    benchdb::saveAndReset(ctx);
    return store;
}

Span g_bare;

// One run of the creates into a fresh notebook, with the notebook open in the pane or with no
// window; the event loop runs after each create either way.
void runCreates(benchmark::State &state, bool shown)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        std::shared_ptr<store::Store> store = freshNotebook(dir);
        {
            std::unique_ptr<benchpane::PaneWindow> window;
            if (shown) {
                window = std::make_unique<benchpane::PaneWindow>(kTopic);
                if (!window->waitOpen(false)) {
                    state.SkipWithError("the notebook did not open");
                    return;
                }
            }
            ScriptCommands commands;
            Span s;
            if (!createAll(commands, s, [] { QCoreApplication::processEvents(); })) {
                state.SkipWithError("a create answered nothing");
                return;
            }
            report(state, shown ? "creates, notebook open" : "creates, no window", s);
            if (!shown)
                g_bare = s;
            else if (g_bare.lastMs > 0)
                std::printf("open/no window: first thousand %.2f, last thousand %.2f\n",
                            s.firstMs / g_bare.firstMs, s.lastMs / g_bare.lastMs);
        }
        QlModelTool::setMainStore(nullptr);
    }
}

void ScriptedCreates_raw(benchmark::State &state)
{
    runCreates(state, false);
}
BENCHMARK(ScriptedCreates_raw)->Unit(benchmark::kMillisecond)->Iterations(1);

void ScriptedCreates_shown(benchmark::State &state)
{
    runCreates(state, true);
}
BENCHMARK(ScriptedCreates_shown)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
