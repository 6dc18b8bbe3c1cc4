// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "AttributeType.h"

#include <platform/foundation/Result.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace store {

struct AttributeDescription
{
    QString name;
    AttributeType type = AttributeType::String;
    QVariant defaultValue;   // given to new records; nil when invalid
};

// One entity: a table of the store with one column per attribute. There are no relationships:
// records refer to each other by string ids. Attributes are kept sorted by name, so the index
// of an attribute is stable once the model is complete.
class EntityDescription
{
public:
    explicit EntityDescription(QString name);

    const QString &name() const { return m_name; }

    // Adds (or replaces) an attribute. Names are checked when a store opens the model.
    EntityDescription &addAttribute(const QString &name, AttributeType type,
                                    const QVariant &defaultValue = {});
    // Declares an index over one or more attributes; a key written "-name" is kept in
    // descending order (a list newest first then reads it forwards, ties by record key).
    EntityDescription &addIndex(const QStringList &attributes);
    // The attribute of an index key and whether it is descending.
    static QString indexAttribute(const QString &key) { return key.startsWith(QLatin1Char('-')) ? key.mid(1) : key; }
    static bool indexDescending(const QString &key) { return key.startsWith(QLatin1Char('-')); }

    const QList<AttributeDescription> &attributes() const { return m_attributes; }
    QStringList attributeNames() const;                       // ascending
    int indexOf(const QString &attribute) const;              // -1 when unknown
    const AttributeDescription *attribute(const QString &name) const;
    const QList<QStringList> &indexes() const { return m_indexes; }

    // The store keeps a stamp for each value of `groupAttribute` that changes, to a new random
    // number, whenever a row of that value is inserted, deleted, moved to or from it, or has one
    // of `watched` changed (any attribute when empty). Something derived from a group's rows
    // (a picture of a notebook's notes) is current while its stamp is: the store's own writes,
    // a merge or another process alike move it, and no row need be read to know.
    EntityDescription &setChangeStamp(const QString &groupAttribute, const QStringList &watched = {});
    const QString &changeStampGroup() const { return m_stampGroup; }   // empty: none kept
    const QStringList &changeStampWatched() const { return m_stampWatched; }

private:
    QString m_name;
    QList<AttributeDescription> m_attributes;
    QHash<QString, int> m_positions;
    QList<QStringList> m_indexes;
    QString m_stampGroup;
    QStringList m_stampWatched;
};

// The entities of one kind of store. Several stores may share one model. The version names
// the model's shape: a store file written by a newer version is refused, an older one is
// migrated (missing tables and columns are added) when it is opened.
class Model
{
public:
    explicit Model(int version = 1);

    int version() const { return m_version; }
    void setVersion(int version) { m_version = version; }

    // Adds (or replaces) an entity.
    void addEntity(EntityDescription entity);
    const EntityDescription *entity(const QString &name) const;
    QStringList entityNames() const;   // ascending

    // Names must be plain identifiers (letters, digits, '_', not starting with a digit) and
    // must not clash with the row key column; index keys must be attributes.
    Result<void> validate() const;

private:
    int m_version;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
};

// The primary key column every entity table has besides its attributes.
inline constexpr const char *kPrimaryKeyColumn = "_pk";
// The table of change stamps (entity, value, stamp), beside the entities' tables.
inline constexpr const char *kChangeStampTable = "store_changes";

} // namespace store
