// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// Threads that work is spread over. Not a QThreadPool: a pool whose thread the system refuses
// never runs the task, and whoever waits for it (a result, the pool's own end) waits for ever.
// Here a task that no thread of the pool can take is run by the thread that starts or waits for
// it, so work always gets done, on fewer threads when no more are to be had. Never more tasks
// run at once than the pool has threads, counting those run by callers: a pool of one stays
// one task at a time, in order, also then. Threads are started as work waits for them, up to
// the count, and end with the pool (or, with an expiry, after that long without work).
class ThreadPool
{
public:
    static constexpr int kKeepThreads = -1;

    // `name` (cut to 15 bytes) is what a profiler or debugger shows for its threads.
    // `expiryMs`: how long a thread waits for work before it ends; kKeepThreads: till the pool ends.
    // `yielding`: how much lower than the thread starting them its threads are scheduled (a
    // nice increment, 0 to 19): work that fills every core and must not take the turns of a
    // thread whose own work is the longer path. Tasks a caller runs keep the caller's.
    explicit ThreadPool(int maxThreads, const char *name = "pool", int expiryMs = kKeepThreads, int yielding = 0);
    ~ThreadPool(); // finishes what was started
    // The pool for work that needs none of its own (the serial queues by default, the tile
    // draws, a mind map's measuring): as many threads as the machine has cores to begin with,
    // idle ones ending after 30 s. What is still queued ends before the application does.
    static ThreadPool &shared();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int maxThreadCount() const;
    // A new count: more threads start for work waiting; above a lower count, threads end as
    // their tasks do (those running go on).
    void setMaxThreadCount(int maxThreads);
    // Tasks of a higher priority are taken first; of one priority, in the order started. When
    // the pool has no thread and none can be started, runs the task (and any waiting) at once,
    // unless as many tasks as the pool has threads run already: then one of those runners
    // takes it after its own.
    void start(std::function<void()> task, int priority = 0);
    // The same for work whose result is waited for: the future of what `work` answers.
    template<typename F>
    std::future<std::invoke_result_t<F>> startForResult(F work, int priority = 0)
    {
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(work));
        std::future<std::invoke_result_t<F>> result = task->get_future();
        start([task] { (*task)(); }, priority);
        return result;
    }
    // Until every task started has ended. Not from one of the pool's own tasks.
    void waitForDone();
    // Drops the tasks that have not begun (they never run); those running go on.
    void clear();
    // The threads the pool runs on now.
    int threadCount() const;
    // Ends the threads without work and returns once they have ended, their thread-local
    // data gone with them; those at work go on, and later work starts threads again.
    void endIdleThreads();

private:
    struct Queued
    {
        int priority;
        std::function<void()> task;
    };
    void work();
    bool mayStartThread() const;
    void runQueuedHere(std::unique_lock<std::mutex> &lock);
    void startThreadLocked();
    void retireLocked();

    int m_max;
    const std::string m_name;
    const int m_expiryMs;
    const int m_yielding;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Queued> m_queue;
    std::vector<std::thread> m_threads, m_ended; // ended: expired, not joined yet
    int m_idle = 0, m_running = 0, m_callers = 0; // callers: threads running tasks of the pool here
    bool m_stopping = false;
    bool m_endingIdle = false; // idle threads end instead of waiting for work
    std::chrono::steady_clock::time_point m_refusedAt{}; // when a start was last refused
    bool m_refused = false;
};
