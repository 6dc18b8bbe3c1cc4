// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

namespace benchtime {

inline double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

} // namespace benchtime
