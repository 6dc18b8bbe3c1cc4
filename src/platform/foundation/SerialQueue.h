// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

class QThreadPool;

// Runs jobs one at a time, in the order they were added, on pool threads (the global pool by
// default, or a private one). Jobs must not capture anything that dies before the queue: the
// destructor waits for every job added so far.
class SerialQueue final
{
public:
    // pool null: a private pool of one thread, owned by the queue.
    explicit SerialQueue(QThreadPool *pool);
    SerialQueue(); // the global pool
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> job);
    // Blocks until every job added before and during the wait has run. Must not be called
    // from one of this queue's own jobs.
    void waitForDone();

private:
    void drain();

    std::unique_ptr<QThreadPool> m_ownPool;
    QThreadPool *m_pool;
    QMutex m_mutex;
    QWaitCondition m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
};
