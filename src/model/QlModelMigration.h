// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Helpers beside the record classes for model versions and class-checked unarchiving.
//
// Our store's models are built in code and migrate themselves additively when a store opens,
// so there are no compiled model or mapping files to search: a model or mapping carries the
// location it was loaded from only when someone sets it. Entity version hashes are digests of
// an entity's name and its attributes' names and types, so two equal entity descriptions have
// equal hashes on every installation.

#include <platform/foundation/Archive.h>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

namespace store {
class EntityDescription;
class Model;
}

// The version hash of one entity description: SHA-256 of its name and sorted attributes.
QByteArray entityVersionHash(const store::EntityDescription &entity);

// A model and the file it came from, when one is known.
class QlManagedObjectModel
{
public:
    explicit QlManagedObjectModel(std::shared_ptr<const store::Model> model);

    const store::Model &model() const { return *m_model; }
    QString zvq_contentURL() const { return m_contentURL; }   // empty when unknown
    void setZvq_contentURL(const QString &url) { m_contentURL = url; }
    // Last path component of the content URL without its extension; empty when unknown.
    QString zvq_modelName() const;
    // Entity name → version hash.
    QHash<QString, QByteArray> entityVersionHashesByName() const;

    bool zvq_isVersionHashesMatchMappingModelsSourceEntityVersionHashes(
        const QList<class QlMappingModel> &mappings) const;
    bool zvq_isVersionHashesMatchMappingModelsDestinationEntityVersionHashes(
        const QList<class QlMappingModel> &mappings) const;

private:
    std::shared_ptr<const store::Model> m_model;
    QString m_contentURL;
};

// How the entities of one model version map to those of the next.
class QlMappingModel
{
public:
    struct EntityMapping
    {
        QString name;
        QByteArray sourceEntityVersionHash;        // empty when the entity is new
        QByteArray destinationEntityVersionHash;   // empty when the entity goes away
    };

    QList<EntityMapping> entityMappings;

    QString zvq_contentURL() const { return m_contentURL; }
    void setZvq_contentURL(const QString &url) { m_contentURL = url; }
    QString zvq_mappingName() const;

    // The mapping for a step from source to destination. There are no stored mapping files,
    // so this is always the inferred mapping: one entity mapping per entity name of either
    // model. Empty when either model is missing.
    static QList<QlMappingModel> zvq_mappingModelsFromBundlesForSourceModelDestinationModel(
        const QlManagedObjectModel *source, const QlManagedObjectModel *destination);

private:
    QString m_contentURL;
};

// Class-checked unarchiving: the root must be of the given type (or one of the given types),
// and inside it only the value types the system's archives hold are accepted. Failure gives
// an invalid QVariant, which callers treat as the absence of the stored value.
QVariant unarchivedObjectOfClassFromData(Archive::Type root, const QByteArray &data);
QVariant unarchivedObjectOfClassesFromData(Archive::Types roots, const QByteArray &data);
