// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DBContainer.h"

#include <platform/store/ContextRegistry.h>
#include <platform/store/Store.h>

// Forwards context requests to a registry that exists only when a store was given; without one the
// getters return nullptr and the count is 0.
DBContainer::DBContainer(std::shared_ptr<store::Store> store)
    : m_store(std::move(store))
{
    if (m_store)
        m_registry = std::make_unique<store::ContextRegistry>(m_store);
}

// Defined here because the header only forward-declares ContextRegistry, and unique_ptr needs the
// complete type to delete it.
DBContainer::~DBContainer() = default;

store::Context *DBContainer::managedObjectContext()
{
    return m_registry ? m_registry->mainContext() : nullptr;
}

store::Context *DBContainer::managedObjectContextAsync()
{
    return m_registry ? m_registry->contextForCurrentThread() : nullptr;
}

int DBContainer::workerContextCount() const
{
    return m_registry ? m_registry->workerContextCount() : 0;
}
