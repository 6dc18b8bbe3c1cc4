// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ThreadPool.h"

#include <QString>

// A thread pool of its own for one kind of background work: on the shared pool that work
// would wait behind the page renders (or hold them up). At most `threads` threads, named
// `name` (as the profiler and debugger show them); they end after 30 s without work, or with
// KeepThreads never, for work that comes in bursts and should not pay a thread's start each
// time. Callers keep one for the life of the program (a function-local static).
class DedicatedPool final : public ThreadPool
{
public:
    enum Option { NoOptions = 0, KeepThreads = 1 };

    DedicatedPool(int threads, const QString &name, Option options = NoOptions)
        : ThreadPool(threads, name.toUtf8().constData(), (options & KeepThreads) ? kKeepThreads : 30000)
    {
    }
};
