// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ObjectId.h"

#include <QHashFunctions>
#include <QStringList>

#include <atomic>

namespace store {

ObjectId::ObjectId(QString storeId, QString entity, qint64 key)
    : m_storeId(std::move(storeId)), m_entity(std::move(entity)), m_key(key)
{
}

QString ObjectId::toString() const
{
    if (isNull())
        return {};
    const QString key = isTemporary() ? QStringLiteral("t%1").arg(-m_key)
                                      : QStringLiteral("p%1").arg(m_key);
    return m_storeId + QLatin1Char('/') + m_entity + QLatin1Char('/') + key;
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
    if (a.m_storeId != b.m_storeId)
        return a.m_storeId < b.m_storeId;
    if (a.m_entity != b.m_entity)
        return a.m_entity < b.m_entity;
    return a.m_key < b.m_key;
}

size_t qHash(const ObjectId &id, size_t seed) noexcept
{
    // Keys are unique within an entity and rarely shared across entities of one context;
    // equality sorts out the rest, and hashing the entity name would cost more than it saves.
    return ::qHash(id.key(), seed);
}

} // namespace store
