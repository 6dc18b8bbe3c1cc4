// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlObjectCache.h"

#include <platform/store/Context.h>
#include <platform/store/Record.h>

// Keeps borrowed records reachable by object id and, through a second map, by the value of a key
// attribute, while a list holds the order of use. A lookup by key first resolves to an id, then
// goes through the same check as a lookup by id, which drops an entry that no longer holds and
// moves a good one to the front. The two maps and the list refer to one another, so single entries
// leave through erase(), which keeps them in step.
store::Record *QlObjectCache::object(store::Context *context, const store::ObjectId &id,
                                     const QString &keyAttribute)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return nullptr;
    store::Record *record = it->record;
    // The context's identity map decides whether the borrowed pointer is still alive.
    const bool alive = context && context->objectWithId(id) == record;
    // `record` may dangle, so `alive` has to be tested first: the calls on it run only once the
    // context has confirmed the pointer. A null context also drops the entry.
    if (!alive || record->isDeleted() || record->isFault() ||
        record->primitiveValue(keyAttribute).isNull()) {
        erase(it);
        return nullptr;
    }
    // Splicing relinks the list node without copying it, so the iterator stored in the entry stays
    // valid.
    m_order.splice(m_order.begin(), m_order, it->position);
    return record;
}

store::Record *QlObjectCache::objectByKey(store::Context *context, const QString &entity,
                                          const QString &keyAttribute, const QString &key)
{
    if (key.isEmpty())
        return nullptr;
    const auto filed = m_byKey.constFind(keyOf(entity, keyAttribute, key));
    if (filed == m_byKey.constEnd())
        return nullptr;
    // A copy: object() may drop the entry `filed` points into.
    const store::ObjectId id = *filed;
    store::Record *record = object(context, id, keyAttribute);
    // Its key may have changed since it was filed: then a fetch decides.
    return record && record->primitiveValue(keyAttribute).toString() == key ? record : nullptr;
}

void QlObjectCache::insert(const store::ObjectId &id, store::Record *record,
                           const QString &keyAttribute)
{
    if (!record)
        return;
    // Without this, an id inserted twice would have two nodes in the list and could stay filed
    // under its former key.
    remove(id);
    m_order.push_front(id);
    QString key;
    if (!keyAttribute.isEmpty()) {
        const QString value = record->primitiveValue(keyAttribute).toString();
        if (!value.isEmpty()) {
            key = keyOf(id.entity(), keyAttribute, value);
            m_byKey.insert(key, id);
        }
    }
    m_entries.insert(id, Entry{record, m_order.begin(), std::move(key)});
    // The limit is at least 1 and the new entry is at the front, so it is never the one evicted
    // here.
    while (int(m_entries.size()) > m_limit)
        erase(m_entries.find(m_order.back()));
}

void QlObjectCache::remove(const store::ObjectId &id)
{
    auto it = m_entries.find(id);
    if (it != m_entries.end())
        erase(it);
}

void QlObjectCache::clear()
{
    m_entries.clear();
    m_order.clear();
    m_byKey.clear();
}

QString QlObjectCache::keyOf(const QString &entity, const QString &keyAttribute, const QString &key)
{
    // The NUL separators keep the parts apart: "ab" with "c" and "a" with "bc" give different
    // keys.
    return entity + QChar(0) + keyAttribute + QChar(0) + key;
}

void QlObjectCache::erase(QHash<store::ObjectId, Entry>::iterator it)
{
    // A later record filed under the same key keeps its place.
    if (!it->key.isEmpty()) {
        const auto filed = m_byKey.constFind(it->key);
        if (filed != m_byKey.constEnd() && *filed == it.key())
            m_byKey.erase(filed);
    }
    m_order.erase(it->position);
    m_entries.erase(it);
}
