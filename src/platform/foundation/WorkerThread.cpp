// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WorkerThread.h"

#include "Log.h"

#include <QMutexLocker>
#include <QSemaphore>

WorkerThread::WorkerThread(const QString &name, QObject *parent)
    : QThread(parent)
{
    setObjectName(name);
    // Not waited for: a start makes several of these on its way to the first window, and under
    // load each thread's first run can keep the caller waiting. Jobs posted meanwhile wait.
    start();
}

WorkerThread::~WorkerThread()
{
    stop();
}

void WorkerThread::run()
{
    QObject context;
    {
        QMutexLocker lock(&m_mutex);
        m_context = &context;
        // What was posted before the thread ran, in its order, ahead of anything later.
        for (std::function<void()> &job : m_early)
            QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
        m_early.clear();
        if (m_stopping)
            QMetaObject::invokeMethod(m_context, [this] { quit(); }, Qt::QueuedConnection);
        m_started.wakeAll();
    }
    exec();
    QMutexLocker lock(&m_mutex);
    m_context = nullptr;
    m_ended = true;
    m_started.wakeAll();
    // Jobs still queued to the context are discarded with it.
}

QObject *WorkerThread::context() const
{
    QMutexLocker lock(&m_mutex);
    while (!m_stopping && !m_context && !m_ended && isRunning())
        m_started.wait(&m_mutex);
    return m_stopping ? nullptr : m_context;
}

bool WorkerThread::queueLocked(std::function<void()> &job)
{
    // A thread the system refused never runs what it would keep.
    if (m_stopping || m_ended || (!m_context && !isRunning()))
        return false;
    if (m_context)
        QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
    else
        m_early.push_back(std::move(job));
    return true;
}

void WorkerThread::post(std::function<void()> job)
{
    QMutexLocker lock(&m_mutex);
    if (!queueLocked(job))
        qCWarning(lcFoundation) << "worker" << objectName() << "has stopped; a job was dropped";
}

bool WorkerThread::postAndWait(std::function<void()> job)
{
    if (QThread::currentThread() == this) {
        job();
        return true;
    }
    // A semaphore rather than a blocking queued connection, so a worker that stops first
    // cannot leave us waiting: the job's destructor releases it either way.
    auto done = std::make_shared<QSemaphore>();
    auto ran = std::make_shared<bool>(false);
    struct Release
    {
        std::shared_ptr<QSemaphore> s;
        ~Release()
        {
            if (s)
                s->release();
        }
    };
    auto release = std::make_shared<Release>();
    release->s = done;
    {
        std::function<void()> run = [job = std::move(job), ran, release]() mutable {
            job();
            *ran = true;
        };
        QMutexLocker lock(&m_mutex);
        if (!queueLocked(run))
            return false;
    }
    release.reset(); // only the queued job holds it now
    done->acquire();
    return *ran;
}

void WorkerThread::stop()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_stopping && !m_ended) {
            m_stopping = true;
            // Queued behind the jobs already posted, so they all run first; a thread that has
            // not run yet queues it itself behind the early ones.
            if (m_context)
                QMetaObject::invokeMethod(
                    m_context, [this] { quit(); }, Qt::QueuedConnection);
        }
    }
    if (QThread::currentThread() != this)
        wait();
}
