// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WorkerThread.h"

#include "Log.h"

#include <QMutexLocker>
#include <QSemaphore>

WorkerThread::WorkerThread(const QString &name, QObject *parent)
    : QThread(parent)
{
    setObjectName(name);
    QMutexLocker lock(&m_mutex);
    start();
    while (!m_context)
        m_started.wait(&m_mutex);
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
        m_started.wakeAll();
    }
    exec();
    QMutexLocker lock(&m_mutex);
    m_context = nullptr;
    // Jobs still queued to the context are discarded with it.
}

QObject *WorkerThread::context() const
{
    QMutexLocker lock(&m_mutex);
    return m_stopping ? nullptr : m_context;
}

void WorkerThread::post(std::function<void()> job)
{
    QMutexLocker lock(&m_mutex);
    if (m_stopping || !m_context) {
        qCWarning(lcFoundation) << "worker" << objectName() << "has stopped; a job was dropped";
        return;
    }
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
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
        QMutexLocker lock(&m_mutex);
        if (m_stopping || !m_context)
            return false;
        QMetaObject::invokeMethod(
            m_context,
            [job = std::move(job), ran, release]() mutable {
                job();
                *ran = true;
            },
            Qt::QueuedConnection);
    }
    release.reset(); // only the queued job holds it now
    done->acquire();
    return *ran;
}

void WorkerThread::stop()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_stopping && m_context) {
            m_stopping = true;
            // Queued behind the jobs already posted, so they all run first.
            QMetaObject::invokeMethod(
                m_context, [this] { quit(); }, Qt::QueuedConnection);
        }
    }
    if (QThread::currentThread() != this)
        wait();
}
