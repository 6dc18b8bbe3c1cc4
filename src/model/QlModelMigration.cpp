// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlModelMigration.h"

#include <platform/store/Model.h>

#include <QCryptographicHash>
#include <QFileInfo>

namespace {

// Treats the URL as a plain path and drops only the last suffix, so "dir/Model.v2.bin" gives
// "Model.v2".
QString baseName(const QString &url)
{
    if (url.isEmpty())
        return {};
    return QFileInfo(url).completeBaseName();
}

// The inner value types keyed archives of this system hold.
Archive::Types innerTypes()
{
    using T = Archive::Type;
    // Null is accepted here as a value nested inside a list or map; as the root it is turned away
    // in unarchivedObjectOfClassesFromData.
    return Archive::Types(T::Null) | T::Bool | T::Integer | T::Double | T::String | T::Data
           | T::Date | T::List | T::Map | T::Point | T::Size | T::Rect | T::Image | T::Color;
}

QSet<QByteArray> mappedHashes(const QList<QlMappingModel> &mappings, bool source)
{
    QSet<QByteArray> out;
    for (const QlMappingModel &m : mappings)
        for (const QlMappingModel::EntityMapping &e : m.entityMappings) {
            // An empty hash marks an entity absent on that side. Keeping it would add a member
            // that no model's hash set has, and the comparison for equality would fail.
            const QByteArray &h = source ? e.sourceEntityVersionHash : e.destinationEntityVersionHash;
            if (!h.isEmpty())
                out.insert(h);
        }
    return out;
}

} // namespace

QByteArray entityVersionHash(const store::EntityDescription &entity)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(entity.name().toUtf8());
    // The digest depends on the order of the names. An entity "Ab" with an attribute "c" of type
    // number 3 is hashed as "Ab\nc:3"; the separators keep it apart from "A" with "bc".
    // Renumbering the attribute types would change the hashes.
    for (const QString &name : entity.attributeNames()) {
        hash.addData(QByteArrayView("\n"));
        hash.addData(name.toUtf8());
        hash.addData(QByteArrayView(":"));
        hash.addData(QByteArray::number(int(entity.attribute(name)->type)));
    }
    return hash.result();
}

// The model must not be null, since the methods dereference it directly.
QlManagedObjectModel::QlManagedObjectModel(std::shared_ptr<const store::Model> model)
    : m_model(std::move(model))
{
}

QString QlManagedObjectModel::zvq_modelName() const { return baseName(m_contentURL); }

QHash<QString, QByteArray> QlManagedObjectModel::entityVersionHashesByName() const
{
    QHash<QString, QByteArray> out;
    for (const QString &name : m_model->entityNames())
        out.insert(name, entityVersionHash(*m_model->entity(name)));
    return out;
}

bool QlManagedObjectModel::zvq_isVersionHashesMatchMappingModelsSourceEntityVersionHashes(
    const QList<QlMappingModel> &mappings) const
{
    const auto hashes = entityVersionHashesByName();
    // Compares whole sets, over all mappings together: one entity more on either side gives false,
    // while order and entity names play no part.
    return QSet<QByteArray>(hashes.cbegin(), hashes.cend()) == mappedHashes(mappings, true);
}

bool QlManagedObjectModel::zvq_isVersionHashesMatchMappingModelsDestinationEntityVersionHashes(
    const QList<QlMappingModel> &mappings) const
{
    const auto hashes = entityVersionHashesByName();
    return QSet<QByteArray>(hashes.cbegin(), hashes.cend()) == mappedHashes(mappings, false);
}

QString QlMappingModel::zvq_mappingName() const { return baseName(m_contentURL); }

QList<QlMappingModel> QlMappingModel::zvq_mappingModelsFromBundlesForSourceModelDestinationModel(
    const QlManagedObjectModel *source, const QlManagedObjectModel *destination)
{
    if (!source || !destination)
        return {};
    const auto from = source->entityVersionHashesByName();
    const auto to = destination->entityVersionHashesByName();
    QStringList names = from.keys() + to.keys();
    // QHash yields its keys in no fixed order, so sorting makes the mapping list the same on every
    // run.
    names.sort();
    names.removeDuplicates();
    QlMappingModel inferred;
    // For a source with A and B and a destination with B and C, A gets an empty destination hash,
    // C an empty source hash, and B both.
    for (const QString &name : names)
        inferred.entityMappings.append({name, from.value(name), to.value(name)});
    return {inferred};
}

QVariant unarchivedObjectOfClassFromData(Archive::Type root, const QByteArray &data)
{
    return unarchivedObjectOfClassesFromData(Archive::Types(root), data);
}

QVariant unarchivedObjectOfClassesFromData(Archive::Types roots, const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    Result<QVariant> value = Archive::decode(data, innerTypes());
    if (!value)
        return {};
    const Archive::Type type = Archive::typeOf(*value);
    // The root type is known only after decoding. A map is refused when only List was asked for,
    // and a null root even when `roots` includes Null.
    if (type == Archive::Type::Null || !roots.testFlag(type))
        return {};
    return *value;
}
