// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ThreadPool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// After a refused start the pool's callers run its work for this long before a thread is
// asked for again: each refused start costs a stack's mapping, and a start refused once is
// likely refused again soon, but a pool that lives as long as the program would otherwise run
// everything on its callers for good once the system was short of threads for a moment.
constexpr std::chrono::seconds kRetryAfterRefusal{1};

} // namespace

ThreadPool::ThreadPool(int maxThreads, const char *name, int expiryMs, int yielding)
    : m_max(std::max(1, maxThreads)), m_name(std::string(name ? name : "").substr(0, 15)), m_expiryMs(expiryMs),
      m_yielding(std::clamp(yielding, 0, 19))
{
}

ThreadPool::~ThreadPool()
{
    waitForDone();
    std::vector<std::thread> threads, ended;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true; // from now on no thread moves itself to the ended ones
        threads.swap(m_threads);
        ended.swap(m_ended);
    }
    m_wake.notify_all();
    for (std::thread &thread : threads)
        thread.join();
    for (std::thread &thread : ended)
        thread.join();
}

ThreadPool &ThreadPool::shared()
{
    // Idle threads end after this long, as the threads of Qt's pools do.
    static ThreadPool pool(QThread::idealThreadCount(), "shared pool", 30000);
    // Its threads end with the application too: a thread that measured or drew text holds
    // Qt's font caches in thread storage, which goes before this pool when made after it (the
    // last made goes first), and a thread ending after it leaves its caches with a warning.
    static const bool waitedForAtExit = [] {
        qAddPostRoutine([] {
            pool.waitForDone();
            pool.endIdleThreads();
        });
        return true;
    }();
    (void)waitedForAtExit;
    return pool;
}

int ThreadPool::maxThreadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_max;
}

void ThreadPool::setMaxThreadCount(int maxThreads)
{
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(m_mutex);
        m_max = std::max(1, maxThreads);
        const std::size_t before = m_threads.size();
        while (int(m_queue.size()) > m_idle + int(m_threads.size() - before) && mayStartThread()) {
            const std::size_t had = m_threads.size();
            startThreadLocked();
            if (m_threads.size() == had)
                break; // refused
        }
        ended.swap(m_ended);
    }
    m_wake.notify_all();
    for (std::thread &thread : ended)
        thread.join();
}

void ThreadPool::startThreadLocked()
{
    try {
        m_threads.emplace_back([this] { work(); });
        m_refused = false;
    } catch (const std::system_error &) {
        m_refused = true;
        m_refusedAt = std::chrono::steady_clock::now();
    }
}

void ThreadPool::retireLocked()
{
    // Handed to whoever starts work next, or to the pool's end, to join.
    const auto self = std::find_if(m_threads.begin(), m_threads.end(),
                                   [](const std::thread &t) { return t.get_id() == std::this_thread::get_id(); });
    m_ended.push_back(std::move(*self));
    m_threads.erase(self);
}

int ThreadPool::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_threads.size());
}

bool ThreadPool::mayStartThread() const
{
    return int(m_threads.size()) + m_callers < m_max &&
           (!m_refused || std::chrono::steady_clock::now() - m_refusedAt >= kRetryAfterRefusal);
}

void ThreadPool::start(std::function<void()> task, int priority)
{
    if (!task)
        return;
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(m_mutex);
        const auto at = std::find_if(m_queue.begin(), m_queue.end(), [priority](const Queued &q) { return q.priority < priority; });
        m_queue.insert(at, {priority, std::move(task)});
        if (int(m_queue.size()) > m_idle && mayStartThread())
            startThreadLocked();
        ended.swap(m_ended);
        if (m_threads.empty()) {
            runQueuedHere(lock);
        } else {
            lock.unlock();
            m_wake.notify_one();
        }
    }
    for (std::thread &thread : ended)
        thread.join();
}

void ThreadPool::waitForDone()
{
    std::unique_lock lock(m_mutex);
    if (m_threads.empty())
        runQueuedHere(lock);
    m_done.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void ThreadPool::clear()
{
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_queue);
        if (m_running == 0)
            m_done.notify_all();
    }
    // The dropped tasks go outside the lock: what they hold may call on the pool as it goes.
}

void ThreadPool::runQueuedHere(std::unique_lock<std::mutex> &lock)
{
    // As many running here (this thread's task started another, or other threads run tasks
    // here) as the pool may run at once: a runner takes the task after its own.
    if (m_callers >= m_max)
        return;
    ++m_callers;
    while (!m_queue.empty()) {
        std::function<void()> task = std::move(m_queue.front().task);
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the count says it is done
        lock.lock();
        --m_running;
    }
    --m_callers;
    if (m_running == 0)
        m_done.notify_all();
}

void ThreadPool::endIdleThreads()
{
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(m_mutex);
        m_endingIdle = true;
        m_wake.notify_all();
        m_done.wait(lock, [this] { return m_idle == 0; });
        m_endingIdle = false;
        ended.swap(m_ended);
    }
    for (std::thread &thread : ended)
        thread.join();
}

void ThreadPool::work()
{
    pthread_setname_np(pthread_self(), m_name.c_str());
    if (m_yielding > 0) {
        // A thread starts at the niceness of the one that started it; on Linux it is each
        // thread's own, and raising it needs no privilege. (A refusal leaves it as it was.)
        const pid_t self = gettid();
        errno = 0;
        const int inherited = getpriority(PRIO_PROCESS, id_t(self));
        if (errno == 0)
            setpriority(PRIO_PROCESS, id_t(self), std::min(19, inherited + m_yielding));
    }
    std::unique_lock lock(m_mutex);
    // A thread above a lowered count goes too: idle, it would take work beside those that
    // stay, and more would run at once than the count.
    const auto surplus = [this] {
        return (int(m_threads.size()) > m_max || (m_endingIdle && m_queue.empty())) && !m_stopping;
    };
    const auto ready = [this, &surplus] { return !m_queue.empty() || m_stopping || surplus(); };
    for (;;) {
        ++m_idle;
        if (m_expiryMs < 0)
            m_wake.wait(lock, ready);
        else
            m_wake.wait_for(lock, std::chrono::milliseconds(m_expiryMs), ready);
        --m_idle;
        if (m_queue.empty() || surplus()) {
            if (!m_stopping)
                retireLocked(); // expired, above the count, or told to end
            if (!m_queue.empty())
                m_wake.notify_one(); // the work this thread was woken for
            if (m_endingIdle)
                m_done.notify_all();
            return;
        }
        std::function<void()> task = std::move(m_queue.front().task);
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        --m_running;
        if (m_queue.empty() && m_running == 0)
            m_done.notify_all();
        // Above a lowered count a thread ends with its task.
        if (int(m_threads.size()) > m_max && !m_stopping) {
            retireLocked();
            if (!m_queue.empty())
                m_wake.notify_one();
            return;
        }
    }
}
