// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <thread>

// Qt's global thread pool, on which Qt itself scales, converts and fills large images in pieces
// and waits for them, from every thread that is not one of that pool's: the main thread's
// paints too. A thread the system refuses that pool never runs the piece handed to it and
// never says so (the pool counts it as busy for good), so the paint waits for ever, and so
// does the application's end, which waits for that pool. A pool thread that expired is just
// as lost: the pool starts it again for the next piece. So the pool gets its threads once,
// while they can be had, and keeps them: they never expire, and the pool never grows past
// them, so no later piece waits for a thread start the system may refuse.
namespace QtPoolThreads {

// Starts the global pool's threads, kept() of them, and keeps them for the process's life,
// and returns once they are kept. Called at start-up, once the application object exists (see
// StartAside for the application's own start-up). Again,
// it only starts threads the pool no longer has (its waitForDone lets every thread go). Not
// from a thread of that pool. Where the system refuses a thread even then, the pool is as
// short of it as it would have been at its first large image.
void start();

// start() on a thread of its own, so that the application's start-up does not wait for the
// threads' starts on its way to the first window (a few milliseconds for dozens of threads).
// Made once the application object exists, and let go before it: the handle waits for that
// thread. Image work meanwhile starts the pool's threads as it would without them, which the
// system grants while it grants the aside thread; where it refuses even that thread, the
// threads are started here, as start() does. Tests and benchmarks that refuse threads call
// start() itself, which returns with the threads kept.
class StartAside final
{
public:
    StartAside();
    ~StartAside();
    StartAside(const StartAside &) = delete;
    StartAside &operator=(const StartAside &) = delete;

private:
    std::thread m_thread;
};

// The threads kept: the machine's cores for Qt's own pieces, and as many again for the tile
// draws, which paint on that pool's threads (a fill there is not split) and would otherwise
// leave a main-thread paint's pieces waiting behind them.
int kept();

} // namespace QtPoolThreads
