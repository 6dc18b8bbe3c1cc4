// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/ObjectId.h>

#include <QHash>
#include <QString>

#include <list>

namespace store {
class Context;
class Record;
} // namespace store

// A count-limited cache of records by object id, used on the main thread only, so that
// repeated lookups hand out the same record objects without refetching them. Entries are
// borrowed records; one is answered only while its context still holds that very object (not
// reset, merged away or deleted), it is not a fault and its key attribute is set. The least
// recently used entry goes first when the limit is reached.
class QlObjectCache
{
public:
    explicit QlObjectCache(int countLimit)
        : m_limit(countLimit > 0 ? countLimit : 1)
    {}

    int countLimit() const { return m_limit; }
    int count() const { return int(m_entries.size()); }

    store::Record *object(store::Context *context, const store::ObjectId &id,
                          const QString &keyAttribute);
    // The record of `entity` inserted last under `key`, the value of its `keyAttribute`, while
    // object() answers it and it still holds that value; nothing otherwise. A look-up by a
    // unique key (a notebook's topicid) is answered from here without a fetch.
    store::Record *objectByKey(store::Context *context, const QString &entity,
                               const QString &keyAttribute, const QString &key);
    // With `keyAttribute`, the record is filed under its current value of it too.
    void insert(const store::ObjectId &id, store::Record *record,
                const QString &keyAttribute = QString());
    void remove(const store::ObjectId &id);
    void clear();

private:
    using Order = std::list<store::ObjectId>;
    struct Entry
    {
        store::Record *record;
        Order::iterator position;
        QString key; // where m_byKey files it; empty for none
    };
    static QString keyOf(const QString &entity, const QString &keyAttribute, const QString &key);
    void erase(QHash<store::ObjectId, Entry>::iterator it);

    int m_limit;
    Order m_order; // most recently used first
    QHash<store::ObjectId, Entry> m_entries;
    QHash<QString, store::ObjectId> m_byKey;
};
