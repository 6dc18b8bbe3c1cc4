// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SerialQueue.h"

#include "ThreadPool.h"

#include <QMutexLocker>

namespace {

// Idle threads end after this long, as the threads of Qt's pools do.
constexpr int kExpiryMs = 30000;

} // namespace

SerialQueue::SerialQueue(ThreadPool *pool)
    : m_pool(pool)
{
    if (!m_pool) {
        m_ownPool = std::make_unique<ThreadPool>(1, "serial queue", kExpiryMs);
        m_pool = m_ownPool.get();
    }
}

SerialQueue::SerialQueue()
    : SerialQueue(&ThreadPool::shared())
{}

SerialQueue::~SerialQueue()
{
    waitForDone();
}

void SerialQueue::async(std::function<void()> job)
{
    if (!job)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_running || m_suspended > 0)
            return; // the running drain, or the last resume, picks it up
        m_running = true;
    }
    // Without the lock: with no thread to be had the pool runs the drain here.
    m_pool->start([this] { drain(); });
}

std::shared_ptr<SerialJob> SerialQueue::asyncCancellable(std::function<void(const SerialJob &)> job)
{
    auto handle = std::make_shared<SerialJob>();
    if (!job) {
        handle->m_finished = true;
        return handle;
    }
    async([handle, job = std::move(job)] {
        if (!handle->isCancelled())
            job(*handle);
        handle->m_finished = true;
    });
    return handle;
}

void SerialQueue::drain()
{
    for (;;) {
        std::function<void()> job;
        {
            QMutexLocker lock(&m_mutex);
            if (m_jobs.empty() || m_suspended > 0) {
                m_running = false;
                m_idle.wakeAll();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(); // without the lock: a job may add further jobs
    }
}

void SerialQueue::cancelAll()
{
    QMutexLocker lock(&m_mutex);
    m_jobs.clear();
}

void SerialQueue::waitForDone()
{
    QMutexLocker lock(&m_mutex);
    while (m_running)
        m_idle.wait(&m_mutex);
}

void SerialQueue::suspend()
{
    QMutexLocker lock(&m_mutex);
    ++m_suspended;
}

void SerialQueue::resume()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_suspended == 0)
            return;
        if (--m_suspended > 0 || m_running || m_jobs.empty())
            return;
        m_running = true;
    }
    m_pool->start([this] { drain(); });
}

bool SerialQueue::isSuspended() const
{
    QMutexLocker lock(&m_mutex);
    return m_suspended > 0;
}
