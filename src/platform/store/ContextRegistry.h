// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Context.h"

#include <QList>
#include <QMutex>
#include <QPointer>

#include <memory>
#include <unordered_map>

class QThread;

namespace store {

class Store;

// The contexts of one store, one per thread. The first thread to ask gets the main context
// (object wins; with an undo manager when that thread is the application's main thread); every
// other thread gets a confined context of its own (store wins, no undo), created on its first
// request. Threads are told apart by their QThread object, never by OS thread ids, which the
// system reuses. Entries of finished threads are dropped at the next request from another
// worker thread. Thread-safe; each context must still be used only by its own thread.
class ContextRegistry
{
public:
    explicit ContextRegistry(std::shared_ptr<Store> store);
    // Destroys every context: end it only after the worker threads that use it have stopped.
    ~ContextRegistry();
    ContextRegistry(const ContextRegistry &) = delete;
    ContextRegistry &operator=(const ContextRegistry &) = delete;

    Store *store() const { return m_store.get(); }

    // The main context; the calling thread becomes its owner on the first call of either.
    // nullptr when the store file cannot be opened.
    Context *mainContext();
    // The calling thread's context: the main context on the owner thread.
    Context *contextForCurrentThread();

    // Keeps a save notification for every registered worker thread, which collects its own
    // with takeChangesForCurrentThread() and merges them when convenient.
    void postChangesToWorkers(const SaveNotification &notification);
    QList<SaveNotification> takeChangesForCurrentThread();

    int workerContextCount() const;

private:
    struct Entry
    {
        QPointer<QThread> thread;
        std::unique_ptr<Context> context;
        QList<SaveNotification> changes;
    };
    Context *createMain();

    std::shared_ptr<Store> m_store;
    mutable QMutex m_lock;
    QThread *m_mainThread = nullptr;
    std::unique_ptr<Context> m_main;
    std::unordered_map<QThread *, Entry> m_workers;
};

} // namespace store
