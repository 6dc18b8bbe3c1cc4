// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ObjectId.h"

#include <QHash>
#include <QHashFunctions>
#include <QMutex>
#include <QPair>
#include <QStringList>

#include <array>
#include <atomic>

namespace store {

struct ObjectId::Origin
{
    QString storeId;
    QString entity;
};

namespace {

const QString &emptyName()
{
    static const QString empty;
    return empty;
}

// The one origin of a store and entity. Origins are made once and kept for the process: ids
// are plain values read on any thread, and a process opens a bounded number of stores.
const ObjectId::Origin *internOrigin(const QString &storeId, const QString &entity)
{
    if (storeId.isEmpty() && entity.isEmpty())
        return nullptr;
    // Most ids a thread makes in a row share one of a few origins (a scan makes a document's
    // record, reading state and notebook in turn): no lock for those.
    thread_local std::array<const ObjectId::Origin *, 4> recent{};
    thread_local size_t replace = 0;
    for (const ObjectId::Origin *origin : recent) {
        if (origin && origin->entity == entity && origin->storeId == storeId)
            return origin;
    }
    static QMutex lock;
    static QHash<QPair<QString, QString>, const ObjectId::Origin *> origins;
    QMutexLocker locker(&lock);
    const ObjectId::Origin *&slot = origins[qMakePair(storeId, entity)];
    if (!slot)
        slot = new ObjectId::Origin{storeId, entity};
    recent[replace] = slot;
    replace = (replace + 1) % recent.size();
    return slot;
}

} // namespace

ObjectId::ObjectId(const QString &storeId, const QString &entity, qint64 key)
    : m_origin(internOrigin(storeId, entity)), m_key(key)
{
}

const QString &ObjectId::storeId() const
{
    return m_origin ? m_origin->storeId : emptyName();
}

const QString &ObjectId::entity() const
{
    return m_origin ? m_origin->entity : emptyName();
}

QString ObjectId::toString() const
{
    if (isNull())
        return {};
    const QString key = isTemporary() ? QStringLiteral("t%1").arg(-m_key)
                                      : QStringLiteral("p%1").arg(m_key);
    return storeId() + QLatin1Char('/') + entity() + QLatin1Char('/') + key;
}

ObjectId ObjectId::fromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].size() < 2)
        return {};
    const QChar kind = parts[2].at(0);
    if (kind != QLatin1Char('p') && kind != QLatin1Char('t'))
        return {};
    bool ok = false;
    const qint64 n = parts[2].mid(1).toLongLong(&ok);
    if (!ok || n <= 0)
        return {};
    return ObjectId(parts[0], parts[1], kind == QLatin1Char('p') ? n : -n);
}

ObjectId ObjectId::makeTemporary(const QString &storeId, const QString &entity)
{
    static std::atomic<qint64> next{0};
    return ObjectId(storeId, entity, -(++next));
}

bool operator<(const ObjectId &a, const ObjectId &b)
{
    if (a.m_origin != b.m_origin) {
        if (a.storeId() != b.storeId())
            return a.storeId() < b.storeId();
        return a.entity() < b.entity();
    }
    return a.m_key < b.m_key;
}

size_t qHash(const ObjectId &id, size_t seed) noexcept
{
    // Keys are unique within an entity and rarely shared across entities of one context;
    // equality sorts out the rest, and hashing the entity name would cost more than it saves.
    return ::qHash(id.key(), seed);
}

} // namespace store
