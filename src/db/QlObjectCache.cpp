// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlObjectCache.h"

#include <platform/store/Context.h>
#include <platform/store/Record.h>

store::Record *QlObjectCache::object(store::Context *context, const store::ObjectId &id,
                                     const QString &keyAttribute)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return nullptr;
    store::Record *record = it->record;
    // The context's identity map decides whether the borrowed pointer is still alive.
    const bool alive = context && context->objectWithId(id) == record;
    if (!alive || record->isDeleted() || record->isFault() ||
        record->primitiveValue(keyAttribute).isNull()) {
        m_order.erase(it->position);
        m_entries.erase(it);
        return nullptr;
    }
    m_order.splice(m_order.begin(), m_order, it->position);
    return record;
}

void QlObjectCache::insert(const store::ObjectId &id, store::Record *record)
{
    if (!record)
        return;
    remove(id);
    m_order.push_front(id);
    m_entries.insert(id, Entry{record, m_order.begin()});
    while (int(m_entries.size()) > m_limit) {
        m_entries.remove(m_order.back());
        m_order.pop_back();
    }
}

void QlObjectCache::remove(const store::ObjectId &id)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    m_order.erase(it->position);
    m_entries.erase(it);
}

void QlObjectCache::clear()
{
    m_entries.clear();
    m_order.clear();
}
