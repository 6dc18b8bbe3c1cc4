// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ThreadPool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <pthread.h>

ThreadPool::ThreadPool(int maxThreads, const char *name) : m_max(std::max(1, maxThreads)), m_name(name) {}

ThreadPool::~ThreadPool()
{
    waitForDone();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

int ThreadPool::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_threads.size());
}

void ThreadPool::start(std::function<void()> task, int priority)
{
    std::unique_lock lock(m_mutex);
    const auto at = std::find_if(m_queue.begin(), m_queue.end(), [priority](const Queued &q) { return q.priority < priority; });
    m_queue.insert(at, {priority, std::move(task)});
    if (int(m_queue.size()) > m_idle && int(m_threads.size()) < m_max && !m_refused) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            // Not tried again by this pool: a refused start costs a stack's mapping each time.
            m_refused = true;
        }
    }
    if (m_threads.empty()) {
        runQueuedHere(lock);
        return;
    }
    lock.unlock();
    m_wake.notify_one();
}

void ThreadPool::waitForDone()
{
    std::unique_lock lock(m_mutex);
    if (m_threads.empty())
        runQueuedHere(lock);
    m_done.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void ThreadPool::runQueuedHere(std::unique_lock<std::mutex> &lock)
{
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
    if (m_running == 0)
        m_done.notify_all();
}

void ThreadPool::work()
{
    pthread_setname_np(pthread_self(), m_name);
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        --m_idle;
        if (m_queue.empty())
            return;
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
    }
}
