// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "BenchMemory.h"
#include "BenchTurns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace benchtime {

inline double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs the event loop until `done` answers true; false after `timeoutMs`. Between passes it
// naps briefly so the render threads the benches wait for get the cores.
template<typename Done>
bool waitUntil(Done done, qint64 timeoutMs = 20000)
{
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            QThread::usleep(200);
    }
    return true;
}

// The shortest of `runs` timed calls of `f`, in milliseconds.
template<typename F>
double bestMs(int runs, F &&f)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, ms(t));
    }
    return best;
}

// The shortest time of each of two calls timed in turns, `runs` times each, in milliseconds:
// a burst of machine load falls on both sides alike instead of on one series.
template<typename A, typename B>
std::pair<double, double> bestInTurns(int runs, A &&a, B &&b)
{
    double bestA = 1e18, bestB = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        a();
        bestA = std::min(bestA, ms(t));
        t.start();
        b();
        bestB = std::min(bestB, ms(t));
    }
    return {bestA, bestB};
}

// An export and its baseline, both writing files whose time swings with the disk's and the
// machine's load, timed in turns once each per iteration of `state` and their medians compared:
// a swing falls on both sides alike instead of on one series. Each side's peak resident size is
// its own (reset before each). `raw()` is timed whole; `prepare()` is not, and returns what is
// timed of the export. The medians and peaks go to the counters and one line is printed:
// "<what>, in turns: export E ms, <baseline> R ms, export/raw E/R (goal <= <goal>; pairs ...)".
template<typename Raw, typename Prepare>
void exportAndRawInTurns(benchmark::State &state, const char *what, const char *baseline,
                         const char *goal, Raw &&raw, Prepare &&prepare)
{
    Turns turns;
    double rawPeak = 0, exportPeak = 0;
    for (auto _ : state) {
        benchmem::resetPeak();
        QElapsedTimer t;
        t.start();
        raw();
        const double rawMs = ms(t);
        rawPeak = std::max(rawPeak, benchmem::peakResidentMb());
        benchmem::resetPeak();
        auto exported = prepare();
        t.restart();
        exported();
        turns.add(ms(t), rawMs);
        exportPeak = std::max(exportPeak, benchmem::peakResidentMb());
    }
    const double r = turns.rawMedian(), e = turns.operationMedian();
    state.counters["raw_ms"] = r;
    state.counters["export_ms"] = e;
    state.counters["rawPeakMB"] = rawPeak;
    state.counters["peakMB"] = exportPeak;
    std::printf("%s, in turns: export %.1f ms, %s %.1f ms, export/raw %.2f (goal <= %s; pairs "
                "%.2f-%.2f over %zu turns)\n",
                what, e, baseline, r, e / r, goal, turns.lowPair(), turns.highPair(), turns.turns());
}

} // namespace benchtime
