// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SerialQueue.h"

#include "ThreadPool.h"

#include <QMutexLocker>

#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Idle threads end after this long, as the threads of Qt's pools do.
constexpr int kExpiryMs = 30000;

// Every queue alive, so that the application's end can stop them all: a queue owned by
// something that outlives the store (or is never deleted) would otherwise go on running jobs
// against a closed store, down to the shared pool's end after main.
struct Registry
{
    std::mutex mutex;
    std::condition_variable released;
    std::set<SerialQueue *> queues;
    bool stopping = false; // between stopAll() and startAll(): queues made start stopped
};

Registry &registry()
{
    static Registry *r = new Registry; // never destroyed: queues may end after static teardown
    return *r;
}

} // namespace

SerialQueue::SerialQueue(ThreadPool *pool)
    : m_pool(pool)
{
    if (!m_pool) {
        m_ownPool = std::make_unique<ThreadPool>(1, "serial queue", kExpiryMs);
        m_pool = m_ownPool.get();
    }
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.queues.insert(this);
    m_stopped = r.stopping;
}

SerialQueue::SerialQueue()
    : SerialQueue(&ThreadPool::shared())
{}

SerialQueue::~SerialQueue()
{
    {
        // A stop that is waiting on this queue finishes with it before it goes.
        Registry &r = registry();
        std::unique_lock lock(r.mutex);
        r.released.wait(lock, [this] { return !m_heldByStop; });
        r.queues.erase(this);
    }
    waitForDone();
}

void SerialQueue::stopAll()
{
    Registry &r = registry();
    std::vector<SerialQueue *> held;
    {
        std::lock_guard lock(r.mutex);
        r.stopping = true;
        for (SerialQueue *q : r.queues) {
            q->m_heldByStop = true;
            held.push_back(q);
        }
    }
    // Without the registry's lock: a running job may make or end queues of its own.
    for (SerialQueue *q : held)
        q->stop();
    for (SerialQueue *q : held)
        q->waitForDone();
    {
        std::lock_guard lock(r.mutex);
        for (SerialQueue *q : held)
            q->m_heldByStop = false;
    }
    r.released.notify_all();
}

void SerialQueue::startAll()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.stopping = false;
    for (SerialQueue *q : r.queues) {
        QMutexLocker queueLock(&q->m_mutex);
        q->m_stopped = false;
    }
}

void SerialQueue::stop()
{
    QMutexLocker lock(&m_mutex);
    m_stopped = true;
    m_jobs.clear();
}

void SerialQueue::async(std::function<void()> job)
{
    if (!job)
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopped)
            return; // the application is ending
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
