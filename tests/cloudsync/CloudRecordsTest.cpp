// SPDX-License-Identifier: AGPL-3.0-or-later
// The record format: bulk fields inline up to 262,144 bytes and attached above, read back
// through the real server; changed fields from the cached checksums; record names.
#include "SyncTestServer.h"

#include <cloudsync/CloudRecords.h>
#include <model/QlJsonCompat.h>
#include <platform/cloud/CouchClient.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cloudsync;

namespace {

// A notebook whose packed bulk JSON is exactly `size` bytes.
QVariantMap notebookWithBulk(qsizetype size)
{
    // The empty wrapper {"booklist":""} is 15 bytes, so a size of 262,144 needs a value of 262,129
    // letters. The letter b takes one byte in UTF-8 and needs no JSON escape, which keeps the sum
    // exact. The title is not a bulk field and doesn't count towards the size.
    const qsizetype overhead = QByteArray(R"({"booklist":""})").size();
    return {{QStringLiteral("title"), QStringLiteral("Reading")},
            {QStringLiteral("booklist"), QString(size - overhead, QLatin1Char('b'))}};
}

TEST(CloudRecords, BulkTravelsInlineUpToItsLimitAndAttachedAbove)
{
    QTemporaryDir temp;
    // The limit is inclusive: exactly 262,144 bytes still travel inline and no file is written,
    // while one byte more, packed below, becomes an attachment.
    const auto inlineBulk = CloudRecords::packBulk(RecordType::Topic, notebookWithBulk(kInlineBulkLimit), temp.path());
    EXPECT_EQ(inlineBulk.encoding.size(), kInlineBulkLimit);
    EXPECT_FALSE(inlineBulk.asAttachment);
    EXPECT_TRUE(inlineBulk.file.isEmpty());
    const auto attached = CloudRecords::packBulk(RecordType::Topic, notebookWithBulk(kInlineBulkLimit + 1), temp.path());
    EXPECT_EQ(attached.encoding.size(), kInlineBulkLimit + 1);
    EXPECT_TRUE(attached.asAttachment);
    // The file is named after the checksum of its content, so the name follows from the data
    // alone.
    EXPECT_EQ(QFileInfo(attached.file).fileName(), attached.md5 + QStringLiteral(".dat"));
    // The file is as long as the encoding, with nothing added around it.
    EXPECT_EQ(QFileInfo(attached.file).size(), kInlineBulkLimit + 1);

    QlCloudRecord record;
    record.recordType = RecordType::Topic;
    record.recordName = QStringLiteral("t1");
    const QJsonObject small = CloudRecords::toDocument(record, notebookWithBulk(kInlineBulkLimit), inlineBulk,
                                                       QStringLiteral("alice"), {});
    EXPECT_TRUE(small.value(QLatin1String("fields")).toObject().contains(QLatin1String("booklist")));
    EXPECT_FALSE(small.contains(QLatin1String("_attachments")));
    // The record has no change tag yet, so the document names no revision, which CouchDB takes as
    // the creation of a new document.
    EXPECT_FALSE(small.contains(QLatin1String("_rev")));
    const QJsonObject big = CloudRecords::toDocument(record, notebookWithBulk(kInlineBulkLimit + 1), attached,
                                                     QStringLiteral("alice"), {});
    const QJsonObject fields = big.value(QLatin1String("fields")).toObject();
    // Once attached, the bulk field must be gone from the inline fields, or the large value would
    // travel twice. Small fields such as the title stay inline.
    EXPECT_FALSE(fields.contains(QLatin1String("booklist")));
    EXPECT_EQ(fields.value(QLatin1String("title")).toString(), QStringLiteral("Reading"));
    // The attachment is called "data"; the round trip below fetches it by that same name, so the
    // two must change together.
    EXPECT_TRUE(big.value(QLatin1String("_attachments")).toObject().contains(QLatin1String("data")));
    // packBulk leaves the file on disk for its caller, who has to remove it once the document no
    // longer needs it.
    CloudRecords::removeAssetFile(attached);
    EXPECT_FALSE(QFile::exists(attached.file));

    // A notebook without covers sends no "thumbnails" and packs none.
    EXPECT_FALSE(inlineBulk.encoding.contains("thumbnails"));
}

TEST(CloudRecords, ANoteRoundTripsThroughTheServer)
{
    QString why;
    auto *server = synctest::SyncTestServer::shared(&why);
    if (!server) {
        // Without a server the test is skipped on a developer's machine but fails where CI is set,
        // so that a broken setup there can't pass for a success.
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << why.toStdString();
        GTEST_SKIP() << why.toStdString();
    }
    // The server is shared between tests, so each run takes a fresh account name and with it a
    // database of its own.
    const QString user = synctest::SyncTestServer::uniqueName(QStringLiteral("records"));
    QString db;
    ASSERT_TRUE(server->makeAccount(user, QStringLiteral("pw"), &db));
    cloud::CouchClient client;
    cloud::ServerConfig config;
    config.server = server->url();
    config.user = user;
    config.password = QStringLiteral("pw");
    ASSERT_TRUE(client.configure(config));

    // The time ends in half a second, so a format that kept whole seconds only would fail the
    // comparison further down.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000500, Qt::UTC);
    // One value of each sort: text, a time, a number, a dictionary and a list. The long text alone
    // is as large as the limit, so with its key, its quotes and the other bulk fields the packed
    // JSON is certain to go over it and be attached.
    QVariantMap fields{{QStringLiteral("topicid"), QStringLiteral("t1")},
                       {QStringLiteral("note_date"), when},
                       {QStringLiteral("zindex"), 16384},
                       {QStringLiteral("highlight_pic"), QVariantMap{{QStringLiteral("paint"), QStringLiteral("abc")}}},
                       {QStringLiteral("notes"), QVariantList{QVariantMap{{QStringLiteral("text"), QStringLiteral("hi")}}}},
                       {QStringLiteral("highlight_text"), QString(kInlineBulkLimit, QLatin1Char('h'))}};
    QTemporaryDir temp;
    const auto bulk = CloudRecords::packBulk(RecordType::BookNote, fields, temp.path());
    ASSERT_TRUE(bulk.asAttachment);
    QlCloudRecord record;
    record.recordType = RecordType::BookNote;
    record.recordName = QStringLiteral("n1");
    bool saved = false;
    // The callbacks here write to local variables by reference, so each request is waited for
    // before the next step uses its result.
    client.bulkDocs(db, {CloudRecords::toDocument(record, fields, bulk, user, QStringLiteral("t1"))},
                    [&](const QList<cloud::ItemResult> &items, const cloud::CloudError &e) {
        EXPECT_TRUE(e.ok()) << e.description().toStdString();
        EXPECT_TRUE(items.value(0).ok());
        saved = true;
    });
    ASSERT_TRUE(synctest::waitFor([&] { return saved; }));

    QList<QJsonObject> docs;
    bool got = false;
    client.bulkGet(db, {QStringLiteral("n1")}, [&](const QList<QJsonObject> &d, const QList<cloud::ItemResult> &,
                                                   const cloud::CloudError &) {
        docs = d;
        got = true;
    });
    ASSERT_TRUE(synctest::waitFor([&] { return got; }));
    ASSERT_EQ(docs.size(), 1);
    const auto incoming = CloudRecords::fromDocument(docs[0], db);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->record.recordType, RecordType::BookNote);
    // CouchDB numbers revisions from 1, so this prefix shows that the tag was taken from the first
    // stored revision.
    EXPECT_TRUE(incoming->record.changeTag.startsWith(QLatin1String("1-")));
    EXPECT_EQ(incoming->parent, QStringLiteral("t1"));
    EXPECT_EQ(CloudRecords::authorOf(incoming->creator, QStringLiteral("me")), user);
    // Reading the document only reports that bulk data is attached. The long text is therefore
    // missing from the fields until the attachment has been fetched and unpacked, as happens
    // below.
    EXPECT_TRUE(incoming->hasDataAttachment);
    EXPECT_EQ(incoming->record.fields.value(QStringLiteral("note_date")).toDateTime(), when);
    EXPECT_EQ(incoming->record.fields.value(QStringLiteral("zindex")).toInt(), 16384);
    EXPECT_FALSE(incoming->record.fields.contains(QStringLiteral("highlight_text")));

    const QString file = temp.filePath(QStringLiteral("fetched.dat"));
    bool fetched = false;
    client.fetchAttachment(db, QStringLiteral("n1"), QStringLiteral("data"), file, [&](const cloud::CloudError &e) {
        EXPECT_TRUE(e.ok());
        fetched = true;
    });
    ASSERT_TRUE(synctest::waitFor([&] { return fetched; }));
    // The attachment holds all the bulk fields together, so the dictionary and the list come back
    // from this file too, with their nesting intact.
    const auto unpacked = CloudRecords::readBulkFile(file);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->value(QStringLiteral("highlight_text")).toString().size(), kInlineBulkLimit);
    EXPECT_EQ(unpacked->value(QStringLiteral("highlight_pic")).toMap().value(QStringLiteral("paint")).toString(),
              QStringLiteral("abc"));
    EXPECT_EQ(unpacked->value(QStringLiteral("notes")).toList().size(), 1);

    // Inline, the dictionary and list fields travel as JSON bytes and read back as they were.
    fields.insert(QStringLiteral("highlight_text"), QStringLiteral("short"));
    const auto small = CloudRecords::packBulk(RecordType::BookNote, fields, temp.path());
    // The server is left out here: the document is read straight back, which tests the two
    // conversions against each other.
    const QJsonObject doc = CloudRecords::toDocument(record, fields, small, user, QStringLiteral("t1"));
    const auto back = CloudRecords::fromDocument(doc, db);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->record.fields.value(QStringLiteral("highlight_pic")).toMap().value(QStringLiteral("paint")).toString(),
              QStringLiteral("abc"));
    EXPECT_EQ(back->record.fields.value(QStringLiteral("notes")).toList().size(), 1);
}

TEST(CloudRecords, ChangedFieldsFromTheCachedChecksums)
{
    // One checksum for each field as last synced. The numbers are arbitrary; only whether they are
    // equal to the local ones matters.
    const QVariantMap cachedSums{{QStringLiteral("title"), 11}, {QStringLiteral("privateforum"), 5},
                                 {QStringLiteral("booklist"), 7}, {QStringLiteral("flags"), 2}};
    // The flag belongs to the cached side, since it is written into the cache JSON, while the
    // local map holds the checksums of now.
    struct Case { const char *name; QVariantMap local; bool bigdata; QSet<QString> changed; };
    // Equal sums give an empty set. A sum that moved from 5 to 6 under "privateforum" is reported
    // under the field name "mapStyle", so the cache key and the record field differ there. A key
    // the cache lacks, "hashtags", counts as changed. With the bulk flag set, all bulk fields of
    // the type are reported although every sum is equal.
    const Case cases[] = {
        {"nothing", cachedSums, false, {}},
        {"map style", QVariantMap{{QStringLiteral("title"), 11}, {QStringLiteral("privateforum"), 6},
                                  {QStringLiteral("booklist"), 7}, {QStringLiteral("flags"), 2}},
         false, {QStringLiteral("mapStyle")}},
        {"a new key", QVariantMap{{QStringLiteral("title"), 11}, {QStringLiteral("privateforum"), 5},
                                  {QStringLiteral("booklist"), 7}, {QStringLiteral("flags"), 2},
                                  {QStringLiteral("hashtags"), 9}},
         false, {QStringLiteral("hashtags")}},
        {"bigdata", cachedSums, true,
         QSet<QString>(CloudRecords::bulkFields(RecordType::Topic).begin(),
                       CloudRecords::bulkFields(RecordType::Topic).end())},
    };
    for (const Case &c : cases) {
        // The cached state goes through its stored JSON form, so the comparison also covers how
        // the sums and the flag are written and read.
        const QByteArray json = CloudRecords::cacheJson(cachedSums, c.bigdata);
        EXPECT_EQ(CloudRecords::changedFields(RecordType::Topic, json, c.local), c.changed) << c.name;
    }
}

TEST(CloudRecords, NamesAndRefusedDocuments)
{
    // The shortest text that reads back to the same time, the same on every device.
    EXPECT_EQ(CloudRecords::reviewRecordName(1700000000.0), QStringLiteral("1.7e+09"));
    // With a fraction the plain form is the shorter one: 1700000000.25 against 1.70000000025e+09.
    EXPECT_EQ(CloudRecords::reviewRecordName(1700000000.25), QStringLiteral("1700000000.25"));
    // A date is turned into seconds first, so 1700000000123 milliseconds become 1700000000.123.
    // Devices must agree on this text, because the same review under two names would be two
    // records.
    EXPECT_EQ(CloudRecords::reviewRecordName(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)),
              QStringLiteral("1700000000.123"));
    // A media name is split into the part before the bar and the checksum at the end; the "1" in
    // the middle lands in neither half.
    const auto split = CloudRecords::splitMediaRecordName(QStringLiteral("n|1|0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->first, QStringLiteral("n"));
    EXPECT_EQ(split->second, QStringLiteral("0123456789abcdef0123456789abcdef"));
    // A name without a bar yields no value, so callers have to check the result before using it.
    EXPECT_FALSE(CloudRecords::splitMediaRecordName(QStringLiteral("nobar")));
    // The default owner is a placeholder for the signed-in user and becomes the name passed in;
    // any other owner is returned unchanged.
    EXPECT_EQ(CloudRecords::authorOf(kDefaultOwner, QStringLiteral("me")), QStringLiteral("me"));
    EXPECT_EQ(CloudRecords::authorOf(QStringLiteral("bob"), QStringLiteral("me")), QStringLiteral("bob"));

    // Three documents that must not become records: a design document, which CouchDB keeps in the
    // same database, a record type outside the known ones, and fields given as an array where an
    // object is needed.
    const QJsonObject refused[] = {
        {{QStringLiteral("_id"), QStringLiteral("_design/x")}, {QStringLiteral("recordType"), QStringLiteral("Topic")}},
        {{QStringLiteral("_id"), QStringLiteral("a")}, {QStringLiteral("recordType"), QStringLiteral("Script")}},
        {{QStringLiteral("_id"), QStringLiteral("a")}, {QStringLiteral("recordType"), QStringLiteral("Topic")},
         {QStringLiteral("fields"), QJsonArray{1, 2}}},
    };
    for (const QJsonObject &doc : refused)
        EXPECT_FALSE(CloudRecords::fromDocument(doc, QStringLiteral("db")));
    // A deleted document is accepted although it has neither a type nor fields, as a CouchDB
    // deletion may carry nothing but its id and the mark. Refusing it would lose the news that the
    // record is gone.
    const auto gone = CloudRecords::fromDocument({{QStringLiteral("_id"), QStringLiteral("a")},
                                                  {QStringLiteral("_deleted"), true}}, QStringLiteral("db"));
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->deleted);
}

} // namespace
