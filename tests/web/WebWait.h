// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Waiting for a web page in a test. The web engine's work reaches this thread as events, one
// step after another: a wait that naps between polls (QTest::qWaitFor sleeps 10 ms a turn)
// holds up every step by its nap, and a chapter that loads in a tenth of a second takes
// seconds. This wait sleeps in a real event loop instead, woken by the engine's own events.

#include <QEventLoop>
#include <QTimer>

namespace webtest {

// True once `done` answers true; false when `ms` pass first.
template<typename Done>
bool waitUntil(Done done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

// Lets the page and the program run for `ms`, for checks that nothing more arrives.
inline void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace webtest
