// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Model.h"


#include <algorithm>

namespace store {

// Builds the description of a store's tables and checks it before use. Entities and their
// attributes are added by name, replacing an earlier one of the same name, and both are kept
// sorted, with a name-to-position hash beside each entity's attributes. Nothing is rejected for
// its name while adding; validate() reads the finished model and returns the first error it meets,
// so it belongs after the last change.
EntityDescription::EntityDescription(QString name) : m_name(std::move(name)) {}

EntityDescription &EntityDescription::addAttribute(const QString &name, AttributeType type,
                                                   const QVariant &defaultValue)
{
    AttributeDescription attribute{name, type, defaultValue};
    auto it = std::lower_bound(m_attributes.begin(), m_attributes.end(), name,
                               [](const AttributeDescription &a, const QString &n) { return a.name < n; });
    if (it != m_attributes.end() && it->name == name)
        *it = attribute;
    else
        m_attributes.insert(it, attribute);
    // An insertion shifts the attributes after it, so the positions are rebuilt: adding "b" to
    // "a", "c" moves "c" from 1 to 2.
    m_positions.clear();
    for (int i = 0; i < m_attributes.size(); ++i)
        m_positions.insert(m_attributes[i].name, i);
    return *this;
}

EntityDescription &EntityDescription::addIndex(const QStringList &attributes)
{
    // Lists are compared as written, so "a" and "-a" count as two indexes, as do the same keys in
    // another order; an exact repeat is ignored.
    if (!attributes.isEmpty() && !m_indexes.contains(attributes))
        m_indexes.append(attributes);
    return *this;
}

EntityDescription &EntityDescription::setChangeStamp(const QString &groupAttribute,
                                                    const QStringList &watched)
{
    m_stampGroup = groupAttribute;
    m_stampWatched = watched;
    return *this;
}

QStringList EntityDescription::attributeNames() const
{
    QStringList names;
    names.reserve(m_attributes.size());
    for (const AttributeDescription &a : m_attributes)
        names.append(a.name);
    return names;
}

int EntityDescription::indexOf(const QString &attribute) const
{
    return m_positions.value(attribute, -1);
}

// The pointer goes into m_attributes, so a later addAttribute() on this entity may leave it
// dangling. Null when the name is unknown.
const AttributeDescription *EntityDescription::attribute(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : &m_attributes[i];
}

Model::Model(int version) : m_version(version) {}

void Model::addEntity(EntityDescription entity)
{
    // A replaced entity is assigned into the existing object, so pointers handed out by entity()
    // stay valid and see the new description; the sort below moves the owning pointers, not the
    // entities.
    for (auto &existing : m_entities) {
        if (existing->name() == entity.name()) {
            *existing = std::move(entity);
            return;
        }
    }
    m_entities.push_back(std::make_unique<EntityDescription>(std::move(entity)));
    std::sort(m_entities.begin(), m_entities.end(),
              [](const auto &a, const auto &b) { return a->name() < b->name(); });
}

const EntityDescription *Model::entity(const QString &name) const
{
    for (const auto &e : m_entities) {
        if (e->name() == name)
            return e.get();
    }
    return nullptr;
}

QStringList Model::entityNames() const
{
    QStringList names;
    for (const auto &e : m_entities)
        names.append(e->name());
    return names;
}

namespace {

// A letter or underscore, then letters, digits and underscores, in ASCII: names that go into
// SQL unquoted. Read by hand: a store opens on a thread at a start, where a pattern would be
// compiled first.
bool isIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        // A digit is accepted from the second character on: "a1" passes, "1a" does not.
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

} // namespace

Result<void> Model::validate() const
{
    const QString pk = QString::fromLatin1(kPrimaryKeyColumn);
    if (m_version < 1)
        return Error(QStringLiteral("model version must be at least 1"));
    for (const auto &e : m_entities) {
        // SQLite keeps table names beginning with sqlite_ for itself, and an entity named like the
        // change-stamp table would collide with it.
        if (!isIdentifier(e->name()) || e->name().startsWith(QLatin1String("sqlite_"))
            || e->name() == QLatin1String("store_metadata")
            || e->name() == QLatin1String(kChangeStampTable))
            return Error(QStringLiteral("invalid entity name \"%1\"").arg(e->name()));
        for (const AttributeDescription &a : e->attributes()) {
            // Compared without case because SQLite column names ignore it: "_PK" would clash with
            // "_pk". "objectID" is taken by row results, where it gives the row's id.
            if (!isIdentifier(a.name) || a.name.compare(pk, Qt::CaseInsensitive) == 0
                || a.name.compare(QLatin1String("objectID"), Qt::CaseInsensitive) == 0)
                return Error(QStringLiteral("invalid attribute name \"%1\" in entity %2")
                                 .arg(a.name, e->name()));
        }
        for (const QStringList &index : e->indexes()) {
            for (const QString &key : index) {
                // The leading "-" of a descending key is stripped before the lookup; the message
                // keeps the key as written.
                if (e->indexOf(EntityDescription::indexAttribute(key)) < 0)
                    return Error(QStringLiteral("index of entity %1 names unknown attribute \"%2\"")
                                     .arg(e->name(), key));
            }
        }
        if (!e->changeStampGroup().isEmpty()) {
            QStringList named = e->changeStampWatched();
            named << e->changeStampGroup();
            for (const QString &a : named)
                if (e->indexOf(a) < 0)
                    return Error(QStringLiteral("change stamp of entity %1 names unknown attribute \"%2\"")
                                     .arg(e->name(), a));
        }
    }
    return {};
}

} // namespace store
