// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMutex>
#include <atomic>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

class ThreadPool;

// A job added with SerialQueue::asyncCancellable: cancelling it before it starts means it
// never runs; a running job may poll isCancelled() to stop early. Thread-safe.
class SerialJob final
{
public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }

private:
    friend class SerialQueue;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
};

// Runs jobs one at a time, in the order they were added, on pool threads (a pool the queues
// share by default, or a private one). When the system refuses the pool a thread, the jobs run
// on a thread that adds them (or resumes the queue), still one at a time and in order. Jobs must not capture anything that dies before the queue: the destructor waits for
// every job added so far.
class SerialQueue final
{
public:
    // pool null: a private pool of one thread, owned by the queue.
    explicit SerialQueue(ThreadPool *pool);
    SerialQueue(); // the pool the queues share, of as many threads as the machine has cores
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> job);
    // As async, with a handle to cancel the job; the job receives the same handle. A job that
    // was cancelled before its turn is skipped (and counts as finished).
    std::shared_ptr<SerialJob> asyncCancellable(std::function<void(const SerialJob &)> job);
    // Drops the jobs that have not started (a running one finishes).
    void cancelAll();
    // Blocks until every job added before and during the wait has run (while suspended: until
    // the running job has ended). Must not be called from one of this queue's own jobs.
    void waitForDone();

    // Holds back the jobs not yet started until as many resume() calls as suspend() calls; the
    // running job finishes. A job may suspend its own queue so that the next one waits for
    // something the job started (its completion resumes the queue). Jobs still held back
    // when the queue ends are dropped.
    void suspend();
    void resume();
    bool isSuspended() const;

    // For the application's end, before the store closes: every queue drops the jobs it has
    // not started, waits for the one it runs, and until startAll() drops the jobs it is given
    // (queues made meanwhile too). Main thread; not from a queue's own job.
    static void stopAll();
    // Takes jobs again after stopAll() (the end of the delegate in a test process).
    static void startAll();

private:
    void drain();
    void stop();

    std::unique_ptr<ThreadPool> m_ownPool;
    ThreadPool *m_pool;
    mutable QMutex m_mutex;
    QWaitCondition m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    bool m_stopped = false;
    int m_suspended = 0;
    bool m_heldByStop = false; // guarded by the registry's lock
};
