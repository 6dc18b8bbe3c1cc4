// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ContextRegistry.h"

#include "StoreLog.h"

#include <QCoreApplication>
#include <QThread>

namespace store {

// Hands each thread its own context over one store, made on first request and kept until its
// thread is found finished or the registry ends. One mutex guards the owner thread, the main
// context and the worker map. The main context is opened with that lock held, a worker's with it
// let go. Save notifications are queued per worker under the same lock, and the worker takes them
// out itself.
ContextRegistry::ContextRegistry(std::shared_ptr<Store> store) : m_store(std::move(store)) {}

ContextRegistry::~ContextRegistry() = default;

Context *ContextRegistry::createMain()
{
    // Called under the lock, on the owner thread.
    if (m_main)
        return m_main.get();
    QThread *current = QThread::currentThread();
    const bool onAppThread = QCoreApplication::instance()
                             && QCoreApplication::instance()->thread() == current;
    Result<std::unique_ptr<Context>> made =
        Context::create(m_store, ContextOptions{MergePolicy::ObjectWins, onAppThread});
    // m_main stays null on failure while the owner thread stays set, so the owner's next request
    // tries to open the store again.
    if (!made) {
        qCWarning(lcStore) << "no main context:" << made.error().message;
        return nullptr;
    }
    m_main = std::move(made.value());
    return m_main.get();
}

Context *ContextRegistry::mainContext()
{
    QMutexLocker locker(&m_lock);
    if (!m_mainThread)
        m_mainThread = QThread::currentThread();
    if (m_main)
        return m_main.get();
    if (m_mainThread != QThread::currentThread()) {
        qCWarning(lcStore) << "the main context is asked for on a thread that does not own it";
        return nullptr;
    }
    return createMain();
}

Context *ContextRegistry::contextForCurrentThread()
{
    QThread *current = QThread::currentThread();
    std::vector<std::unique_ptr<Context>> finished;   // destroyed outside the lock
    {
        QMutexLocker locker(&m_lock);
        if (!m_mainThread)
            m_mainThread = current;
        if (m_mainThread == current)
            return m_main ? m_main.get() : createMain();

        for (auto it = m_workers.begin(); it != m_workers.end();) {
            QThread *thread = it->second.thread.data();
            const bool gone = !thread || thread->isFinished();
            // The caller's own key is left to the look-up below, which compares the thread object
            // as well as the address.
            if (it->first != current && gone) {
                finished.push_back(std::move(it->second.context));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
        auto it = m_workers.find(current);
        if (it != m_workers.end() && it->second.thread == current && it->second.context)
            return it->second.context.get();
        if (it != m_workers.end())   // a new thread object at the address of a deleted one
            m_workers.erase(it);
    }
    // The lock is free while the store is opened. Only the calling thread adds an entry under its
    // own key, so none can appear meanwhile.
    Result<std::unique_ptr<Context>> made = Context::create(m_store, ContextOptions{MergePolicy::StoreWins, false});
    if (!made) {
        qCWarning(lcStore) << "no context for thread:" << made.error().message;
        return nullptr;
    }
    QMutexLocker locker(&m_lock);
    // Registered only once a context exists: a thread whose open failed gets no notifications
    // queued.
    Entry &entry = m_workers[current];
    entry.thread = current;
    entry.context = std::move(made.value());
    return entry.context.get();
}

void ContextRegistry::postChangesToWorkers(const SaveNotification &notification)
{
    QMutexLocker locker(&m_lock);
    // A worker that posts its own save finds it in its own list too.
    for (auto &[thread, entry] : m_workers)
        entry.changes.append(notification);
}

QList<SaveNotification> ContextRegistry::takeChangesForCurrentThread()
{
    QMutexLocker locker(&m_lock);
    auto it = m_workers.find(QThread::currentThread());
    if (it == m_workers.end())
        return {};
    // Leaves an empty list behind, so each notification is handed out once.
    return std::exchange(it->second.changes, {});
}

int ContextRegistry::workerContextCount() const
{
    QMutexLocker locker(&m_lock);
    // Finished threads count until a worker's request sweeps them out.
    return int(m_workers.size());
}

} // namespace store
