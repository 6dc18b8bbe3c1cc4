// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/foundation/ProcessMemory.h"

#include "ThreadPool.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

enum TrimState { Idle, Queued, Running, RunAgain };
std::atomic<int> g_trimState{Idle};

void trimLoop()
{
    g_trimState.store(Running);
    for (;;) {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        int state = Running;
        if (g_trimState.compare_exchange_strong(state, Idle))
            return;
        // A request arrived during the trim: once more for what was freed before it.
        g_trimState.store(Running);
    }
}

} // namespace

void ProcessMemory::limitHeaps()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void ProcessMemory::returnFreedPagesSoon()
{
#if defined(__GLIBC__)
    int state = Idle;
    if (g_trimState.compare_exchange_strong(state, Queued)) {
        ThreadPool::shared().start(trimLoop);
        return;
    }
    // A queued trim covers this request; a running one goes round once more.
    state = Running;
    g_trimState.compare_exchange_strong(state, RunAgain);
#endif
}
