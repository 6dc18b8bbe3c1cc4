// SPDX-License-Identifier: AGPL-3.0-or-later
// The cloud record a cloud-cache object keeps: which records keep their field values, that
// shares come back as shares, and that missing or damaged bytes give no record.
#include <model/QlCloudObject.h>
#include <platform/foundation/Archive.h>
#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A cloud cache store of one entity with the two attributes the record form uses.
class CloudObjects : public testing::Test
{
protected:
    // Each test gets its own database file in a fresh temporary folder, so no records carry over
    // between tests. The order is fixed: the model must be complete before the store opens with
    // it, and the context needs the open store. A failed ASSERT here ends the setup, and
    // GoogleTest then skips the test body, so the body can use m_context without checking it.
    void SetUp() override
    {
        auto model = std::make_shared<store::Model>(1);
        store::EntityDescription entity(QStringLiteral("CloudObject"));
        entity.addAttribute(QStringLiteral("ckmeta"), store::AttributeType::Binary)
            .addAttribute(QStringLiteral("type"), store::AttributeType::String);
        model->addEntity(entity);
        auto opened = store::Store::open(m_dir.filePath(QStringLiteral("Cloud.sqlite")), model);
        ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
        m_store = opened.value();
        auto made = store::Context::create(m_store);
        ASSERT_TRUE(made.ok());
        m_context = std::move(made.value());
    }

    // Inserts an unsaved object into the context and sets only its type. The ckmeta attribute
    // stays unset until a test fills it. The tests use the returned pointer without deleting it.
    store::Record *object(const QString &type)
    {
        store::Record *r = m_context->insertNewObject(QStringLiteral("CloudObject"));
        r->setPrimitiveValue(QStringLiteral("type"), type);
        return r;
    }

    static QlCloudRecord sample(const QString &type, bool share)
    {
        QlCloudRecord r;
        r.recordType = type;
        r.recordName = QStringLiteral("rec-1");
        r.zoneName = QStringLiteral("Notebooks");
        r.changeTag = QStringLiteral("7f");
        // The length is given because the data begins with a zero byte: without it the constructor
        // would stop there and yield an empty array. Two control bytes and six letters make 8.
        r.serverMetadata = QByteArray("\x00\x01server", 8);
        r.fields = {{QStringLiteral("title"), QStringLiteral("Biology")},
                    {QStringLiteral("count"), 3}};
        r.isShare = share;
        return r;
    }

    // Members are destroyed in reverse order, so the context and this reference to the store go
    // before the folder is removed.
    QTemporaryDir m_dir;
    std::shared_ptr<store::Store> m_store;
    std::unique_ptr<store::Context> m_context;
};

struct KeepCase
{
    const char *name;
    const char *type;
    bool share;
    bool keepsFields;
};
class CloudRecordKinds : public CloudObjects, public testing::WithParamInterface<KeepCase>
{
};

TEST_P(CloudRecordKinds, KeepsSystemFieldsAndOnlySomeValues)
{
    const KeepCase &c = GetParam();
    const QlCloudRecord record = sample(QString::fromLatin1(c.type), c.share);
    // For a share the object's type comes from ShareType, while the record keeps the type named in
    // the row.
    store::Record *r = object(c.share ? QlCloudObject::ShareType : QString::fromLatin1(c.type));
    QlCloudObject(r).setCkrecord(record);
    ASSERT_TRUE(m_context->save());

    // A second wrapper around the same stored object does the reading, so the record cannot come
    // from state held in the first wrapper.
    const std::optional<QlCloudRecord> kept = QlCloudObject(r).ckrecord();
    ASSERT_TRUE(kept.has_value());
    QlCloudRecord expected = record;
    // System fields are expected back in every case; only the field values may be dropped. The
    // Topic row loses title and count, while the TopicBookLink row gets both back.
    if (!c.keepsFields)
        expected.fields.clear();
    EXPECT_EQ(*kept, expected);
    EXPECT_EQ(kept->isShare, c.share);
}

INSTANTIATE_TEST_SUITE_P(Cache, CloudRecordKinds,
                         testing::Values(KeepCase{"plainRecord", "Topic", false, false},
                                         KeepCase{"bookLink", "TopicBookLink", false, true},
                                         KeepCase{"share", "cloudkit.share", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct UnreadableCase
{
    const char *name;
    QByteArray meta;
};
class UnreadableMeta : public CloudObjects, public testing::WithParamInterface<UnreadableCase>
{
};

TEST_P(UnreadableMeta, GivesNoRecord)
{
    store::Record *r = object(QStringLiteral("Topic"));
    // Only a null array leaves the attribute unset, which is the "missing" row.
    if (!GetParam().meta.isNull())
        r->setPrimitiveValue(QStringLiteral("ckmeta"), GetParam().meta);
    EXPECT_FALSE(QlCloudObject(r).ckrecord().has_value());
}

// The rows fail at successive depths: no bytes, bytes that are no archive, a real archive short of
// its last 3 bytes, an archive holding a list, a map without recordName, and a map whose fields
// entry is a list.
INSTANTIATE_TEST_SUITE_P(
    Cache, UnreadableMeta,
    testing::Values(
        UnreadableCase{"missing", QByteArray()},
        UnreadableCase{"notAnArchive", QByteArray("bplist00garbage")},
        UnreadableCase{"truncated", QlCloudRecord{"Topic", "r", "z", "t", {}, {}, false}
                                        .archived(true)
                                        .chopped(3)},
        UnreadableCase{"notADictionary", Archive::encode(QVariantList{1, 2})},
        UnreadableCase{"noIdentifier",
                       Archive::encode(QVariantMap{{"recordType", "Topic"}, {"zoneName", "z"}})},
        UnreadableCase{"fieldsOfWrongType",
                       Archive::encode(QVariantMap{{"recordType", "Topic"},
                                                   {"recordName", "r"},
                                                   {"fields", QVariantList{1}}})}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
