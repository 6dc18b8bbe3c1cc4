// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads that work is spread over. Not a QThreadPool: a pool whose thread the system refuses
// never runs the task, and whoever waits for it (a result, the pool's own end) waits for ever.
// Here a task that no thread of the pool can take is run by the thread that starts or waits for
// it, so work always gets done, on fewer threads when no more are to be had. Threads are started as work waits for them, up to the count, and end with the pool.
class ThreadPool
{
public:
    // `name` (at most 15 bytes) is what a profiler or debugger shows for its threads.
    explicit ThreadPool(int maxThreads, const char *name = "pool");
    ~ThreadPool(); // finishes what was started
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int maxThreadCount() const { return m_max; }
    // Tasks of a higher priority are taken first; of one priority, in the order started. When
    // the pool has no thread and none can be started, runs the task (and any waiting) at once.
    void start(std::function<void()> task, int priority = 0);
    // Until every task started has ended.
    void waitForDone();
    // The threads the pool runs on now.
    int threadCount() const;

private:
    struct Queued
    {
        int priority;
        std::function<void()> task;
    };
    void work();
    void runQueuedHere(std::unique_lock<std::mutex> &lock);

    const int m_max;
    const char *const m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Queued> m_queue;
    std::vector<std::thread> m_threads;
    int m_idle = 0, m_running = 0;
    bool m_refused = false, m_stopping = false;
};
