// SPDX-License-Identifier: AGPL-3.0-or-later
// Model version helpers: version hashes against mapping sets, inferred mappings between two
// model versions, and class-checked unarchiving.
#include <model/QlModelMigration.h>

#include <platform/store/Model.h>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Builds a new model on each call, so equal hashes must come from equal content and not from a
// shared object. The two variants differ in the model number and in one BookNote attribute, while
// Topic is the same in both.
std::shared_ptr<store::Model> twoEntities(bool withExtraColumn)
{
    auto model = std::make_shared<store::Model>(withExtraColumn ? 2 : 1);
    store::EntityDescription note(QStringLiteral("BookNote"));
    note.addAttribute(QStringLiteral("noteid"), store::AttributeType::String)
        .addAttribute(QStringLiteral("zindex"), store::AttributeType::Integer32);
    if (withExtraColumn)
        note.addAttribute(QStringLiteral("author"), store::AttributeType::String);
    model->addEntity(note);
    store::EntityDescription topic(QStringLiteral("Topic"));
    topic.addAttribute(QStringLiteral("topicid"), store::AttributeType::String);
    model->addEntity(topic);
    return model;
}

// Topic keeps its hash although the model number goes from 1 to 2. BookNote gets a new one from
// the added attribute alone.
TEST(ModelVersions, HashesFollowTheShapeOnly)
{
    EXPECT_EQ(entityVersionHash(*twoEntities(false)->entity("Topic")),
              entityVersionHash(*twoEntities(true)->entity("Topic")));
    EXPECT_NE(entityVersionHash(*twoEntities(false)->entity("BookNote")),
              entityVersionHash(*twoEntities(true)->entity("BookNote")));
}

TEST(ModelVersions, InMemoryModelHasNoName)
{
    QlManagedObjectModel model(twoEntities(false));
    EXPECT_TRUE(model.zvq_modelName().isEmpty());
    // The name is the file name without folder and ending, and the space before the 3 is kept.
    model.setZvq_contentURL(QStringLiteral("/models/Corvanelle.momd/Corvanelle 3.mom"));
    EXPECT_EQ(model.zvq_modelName(), QStringLiteral("Corvanelle 3"));
}

TEST(ModelVersions, MappingSetsMustCoverEveryHashExactly)
{
    QlManagedObjectModel v1(twoEntities(false));
    QlManagedObjectModel v2(twoEntities(true));
    // The order of the arguments sets the direction: v1 hashes become the source side and v2
    // hashes the destination side. That is why v2 fails as a source below, where its BookNote hash
    // differs.
    const QList<QlMappingModel> step =
        QlMappingModel::zvq_mappingModelsFromBundlesForSourceModelDestinationModel(&v1, &v2);
    ASSERT_EQ(step.size(), 1);
    EXPECT_TRUE(v1.zvq_isVersionHashesMatchMappingModelsSourceEntityVersionHashes(step));
    EXPECT_TRUE(v2.zvq_isVersionHashesMatchMappingModelsDestinationEntityVersionHashes(step));
    EXPECT_FALSE(v2.zvq_isVersionHashesMatchMappingModelsSourceEntityVersionHashes(step));

    // Split over two mapping models, the union still covers the source.
    QlMappingModel first, second;
    // Relies on exactly one mapping for each of the two entities. A third entity in twoEntities()
    // would leave this union incomplete and the match would fail.
    first.entityMappings = {step[0].entityMappings[0]};
    second.entityMappings = {step[0].entityMappings[1]};
    EXPECT_TRUE(v1.zvq_isVersionHashesMatchMappingModelsSourceEntityVersionHashes({first, second}));
    // One hash missing, or one extra, is no match.
    EXPECT_FALSE(v1.zvq_isVersionHashesMatchMappingModelsSourceEntityVersionHashes({first}));
    QlMappingModel extra;
    // No entity has this name or hash. Together with the complete pair it shows that covering the
    // model is not enough, since a surplus hash also prevents a match.
    extra.entityMappings = {{QStringLiteral("Media"), QByteArray(32, 'x'), {}}};
    EXPECT_FALSE(
        v1.zvq_isVersionHashesMatchMappingModelsSourceEntityVersionHashes({first, second, extra}));
    // Without a destination model the answer is an empty list, so callers can test for that alone.
    EXPECT_TRUE(
        QlMappingModel::zvq_mappingModelsFromBundlesForSourceModelDestinationModel(&v1, nullptr)
            .isEmpty());
}

TEST(ModelVersions, UnarchivingChecksTheRootType)
{
    QImage picture(4, 4, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so they are set before encoding.
    picture.fill(Qt::red);
    const QByteArray images = Archive::encode(QVariantList{picture, picture});
    EXPECT_EQ(unarchivedObjectOfClassFromData(Archive::Type::List, images).toList().size(), 2);
    // The same bytes are valid as a list, so it is the requested type alone that causes the
    // refusal.
    EXPECT_FALSE(unarchivedObjectOfClassFromData(Archive::Type::Map, images).isValid());
    // With several types allowed, it is enough that the root matches one of them.
    EXPECT_TRUE(unarchivedObjectOfClassesFromData(
                    Archive::Types(Archive::Type::Map) | Archive::Type::List, images)
                    .isValid());
    // Empty input, foreign bytes and a request for Null all give an invalid value, so a caller
    // cannot tell an archived null from a failed read.
    EXPECT_FALSE(unarchivedObjectOfClassFromData(Archive::Type::List, QByteArray()).isValid());
    EXPECT_FALSE(unarchivedObjectOfClassFromData(Archive::Type::List, "not an archive").isValid());
    EXPECT_FALSE(unarchivedObjectOfClassFromData(Archive::Type::Null, Archive::encode({})).isValid());
}

} // namespace
