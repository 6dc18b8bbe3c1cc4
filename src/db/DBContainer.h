// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <memory>

namespace store {
class Context;
class ContextRegistry;
class Store;
} // namespace store

// The contexts of one store: the main context, owned by the thread that first asks for any
// context (the main thread for the main store; merge policy "object wins", with the window's
// undo manager there), and one confined context per further thread (merge policy "store
// wins", no undo), made on its first request. Threads are told apart by their QThread object;
// the context of a finished thread is dropped at the next request from another worker thread.
// A container without a store gives no contexts.
class DBContainer
{
public:
    explicit DBContainer(std::shared_ptr<store::Store> store);
    ~DBContainer();
    DBContainer(const DBContainer &) = delete;
    DBContainer &operator=(const DBContainer &) = delete;

    store::Store *persistentStoreCoordinator() const { return m_store.get(); }
    const std::shared_ptr<store::Store> &sharedStore() const { return m_store; }

    // The main context; nullptr without a store, or when asked on a thread that does not own it.
    store::Context *managedObjectContext();
    // The calling thread's context: the main context on its owner thread.
    store::Context *managedObjectContextAsync();
    // Worker contexts currently kept.
    int workerContextCount() const;

    store::ContextRegistry *registry() const { return m_registry.get(); }

private:
    std::shared_ptr<store::Store> m_store;
    std::unique_ptr<store::ContextRegistry> m_registry;
};
