// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QThreadPool>

// A thread pool of its own for one kind of background work: on the shared pool that work
// would wait behind the page renders (or hold them up). At most `threads` threads, named
// `name` (as the profiler and debugger show them); with KeepThreads they never expire, for
// work that comes in bursts and should not pay a thread's start each time. Callers keep one
// for the life of the program (a function-local static).
class DedicatedPool final : public QThreadPool
{
public:
    enum Option { NoOptions = 0, KeepThreads = 1 };

    DedicatedPool(int threads, const QString &name, Option options = NoOptions)
    {
        setMaxThreadCount(threads);
        setObjectName(name);
        if (options & KeepThreads)
            setExpiryTimeout(-1);
    }
};
