// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudRecords.h"

#include <platform/cloud/CouchClient.h>
#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/store/Record.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>

namespace cloudsync {

namespace {

const QString kFieldsKey = QStringLiteral("fields");
const QString kTypeKey = QStringLiteral("recordType");
const QString kCreatorKey = QStringLiteral("creator");
const QString kParentKey = QStringLiteral("parent");
const QString kDataName = QStringLiteral("data");
const QString kBigdata = QStringLiteral("bigdata");

// Note fields held as dictionaries or lists travel as the UTF-8 of their JSON-compatible form.
const QStringList kNoteJsonFields = {QStringLiteral("highlight_pic"), QStringLiteral("highlights"),
                                     QStringLiteral("notes")};

// Encodes only dictionaries and lists. A value of another type, or one that cannot be encoded,
// gives an invalid variant rather than passing through unchanged.
QVariant jsonBytes(const QVariant &value)
{
    std::optional<QByteArray> json;
    if (value.typeId() == QMetaType::QVariantMap)
        json = QlJsonCompat::jsonData(value.toMap());
    else if (value.typeId() == QMetaType::QVariantList)
        json = QlJsonCompat::jsonData(value.toList());
    return json ? QVariant(*json) : QVariant();
}

} // namespace

// fromDocument drops a live document whose type is not in this set, so a new record type has to be
// added here before other devices can read it. The set is built on the first call, not while
// globals are being initialised.
bool RecordType::isKnown(const QString &type)
{
    static const QSet<QString> known{Topic, BookNote, Media, SpacedRepetition, BookConfig,
                                     BookTag, TopicBookLink, Addon, QlCloudObject::ShareType};
    return known.contains(type);
}

const QStringList &CloudRecords::bulkFields(const QString &type)
{
    static const QStringList topic{QStringLiteral("booklist"), QStringLiteral("mindlinks"),
                                   QStringLiteral("taglist"), QStringLiteral("hashtags"),
                                   QStringLiteral("optionsJson"), QStringLiteral("thumbnails")};
    static const QStringList note{QStringLiteral("highlight_text"), QStringLiteral("highlight_pic"),
                                  QStringLiteral("highlights"), QStringLiteral("notes"),
                                  QStringLiteral("startpos"), QStringLiteral("endpos"),
                                  QStringLiteral("mindpos"), QStringLiteral("mindlinks"),
                                  QStringLiteral("highlight_style"), QStringLiteral("recognize_text"),
                                  QStringLiteral("recognize_media")};
    static const QStringList none;
    if (type == RecordType::Topic)
        return topic;
    if (type == RecordType::BookNote)
        return note;
    return none;
}

// The mapping holds for notebooks only: "forumowner" gives "optionsJson" for a Topic but stays
// "forumowner" for a BookNote. Two attributes may share one field, which then appears once in the
// set changedFields returns.
QString CloudRecords::fieldForAttribute(const QString &type, const QString &attribute)
{
    if (type == RecordType::Topic) {
        if (attribute == QLatin1String("privateforum"))
            return QStringLiteral("mapStyle");
        if (attribute == QLatin1String("forumowner"))
            return QStringLiteral("optionsJson");
    }
    return attribute;
}

// The text is the document id, so two devices must form it from the same double in the same way or
// one review becomes two documents. 1700000000.25 gives "1700000000.25".
QString CloudRecords::reviewRecordName(double secondsSince1970)
{
    return QString::number(secondsSince1970, 'g', QLocale::FloatingPointShortest);
}

QString CloudRecords::reviewRecordName(const QDateTime &time)
{
    // The cast to double comes before the division, so milliseconds survive: 1700000000250 ms
    // becomes 1700000000.25 s, where an integer division would cut it to 1700000000.
    return reviewRecordName(double(time.toMSecsSinceEpoch()) / 1000.0);
}

QString CloudRecords::mediaRecordName(const QString &noteId, const QString &md5)
{
    return noteId + QLatin1Char('|') + md5;
}

std::optional<std::pair<QString, QString>> CloudRecords::splitMediaRecordName(const QString &name)
{
    // A first of -1 means no separator and 0 means an empty note id; a last on the final character
    // means an empty hash. All three are refused. "n1|ab" gives "n1" and "ab", while "a|b|c" gives
    // "a" and "c" and loses the middle part.
    const qsizetype first = name.indexOf(QLatin1Char('|'));
    const qsizetype last = name.lastIndexOf(QLatin1Char('|'));
    if (first <= 0 || last >= name.size() - 1)
        return std::nullopt;
    return std::make_pair(name.left(first), name.mid(last + 1));
}

// An empty creator counts as the signed-in account, just like the default owner. When currentUser
// is empty as well, the answer is empty, so a caller comparing authors has to check that someone
// is signed in first.
QString CloudRecords::authorOf(const QString &creator, const QString &currentUser)
{
    return creator == kDefaultOwner || creator.isEmpty() ? currentUser : creator;
}

QVariantMap CloudRecords::topicFields(QlTopic &topic)
{
    QVariantMap f;
    // Values that are null or invalid are left out. As a save replaces the whole document, leaving
    // a key out also removes that field from the server's copy.
    auto put = [&f](const char *key, const QVariant &value) {
        if (value.isValid() && !value.isNull())
            f.insert(QString::fromLatin1(key), value);
    };
    put("title", topic.valueForKey(QStringLiteral("title")));
    put("date", topic.valueForKey(QStringLiteral("date")));
    put("localbookmd5", topic.valueForKey(QStringLiteral("localbookmd5")));
    put("evernoteid", topic.valueForKey(QStringLiteral("evernoteid")));
    put("mapStyle", topic.mapStyle());
    // Written without the null test, so a notebook whose flags are 0 still carries the field.
    f.insert(QStringLiteral("flags"), topic.flags());
    put("booklist", topic.valueForKey(QStringLiteral("booklist")));
    put("mindlinks", topic.valueForKey(QStringLiteral("mindlinks")));
    put("taglist", topic.valueForKey(QStringLiteral("taglist")));
    put("hashtags", topic.valueForKey(QStringLiteral("hashtags")));
    // An empty text is turned into an invalid variant so that put leaves the key out instead of
    // sending an empty string.
    put("optionsJson", topic.optionsJson().isEmpty() ? QVariant() : QVariant(topic.optionsJson()));
    QVariantList pngs;
    // Decoded images are turned into PNG bytes because a QImage has no JSON form; covers of
    // another type are passed on as they are. The order of the covers is kept.
    for (const QVariant &cover : topic.thumbnails())
        pngs.append(cover.typeId() == QMetaType::QImage ? QVariant(Archive::imagePng(cover.value<QImage>()))
                                                        : cover);
    if (!pngs.isEmpty())
        f.insert(QStringLiteral("thumbnails"), pngs);
    return f;
}

QVariantMap CloudRecords::noteFields(QlBookNote &note)
{
    QVariantMap f;
    for (const char *key : {"topicid", "bookmd5", "evernoteid", "groupnoteid", "zindex", "mindclose",
                            "highlight_date", "note_date", "startpage", "endpage", "notetitle",
                            "highlight_text", "highlight_pic", "highlights", "notes", "startpos", "endpos",
                            "mindpos", "mindlinks", "highlight_style", "recognize_text", "recognize_media"}) {
        const QVariant value = note.valueForKey(QString::fromLatin1(key));
        if (value.isValid() && !value.isNull())
            f.insert(QString::fromLatin1(key), value);
    }
    return f;
}

QVariantMap CloudRecords::mediaFields(const QString &topicId)
{
    return QVariantMap{{QStringLiteral("topicid"), topicId}};
}

QVariantMap CloudRecords::reviewFields(store::Record &activity)
{
    QVariantMap f;
    // Takes field and attribute separately because they can differ: the field "comment" is read
    // from the attribute "newtext".
    auto put = [&f, &activity](const char *field, const char *attribute) {
        const QVariant value = activity.valueForKey(QString::fromLatin1(attribute));
        if (value.isValid() && !value.isNull())
            f.insert(QString::fromLatin1(field), value);
    };
    put("noteid", "noteid");
    put("topicid", "topicid");
    put("info", "info");
    put("visited", "visited");
    put("time", "time");
    put("comment", "newtext");
    return f;
}

// Each step of the chain yields an empty value when its input is missing, so a review without
// media, or with media but no drawing, ends as an empty byte array.
QByteArray CloudRecords::reviewDrawing(store::Record &activity)
{
    return activity.valueForKey(QStringLiteral("newmedia")).toMap().value(QStringLiteral("drawing")).toByteArray();
}

QVariantMap CloudRecords::bookConfigFields(store::Record &config)
{
    // Both always written: a cleared tag list must reach the other devices.
    return QVariantMap{{QStringLiteral("taglist"), config.valueForKey(QStringLiteral("taglist")).toString()},
                       {QStringLiteral("title"), config.valueForKey(QStringLiteral("title")).toString()}};
}

// Both keys are always present: toString turns a null into an empty string, so a cleared tag name
// or link list reaches the server as empty instead of vanishing from the document.
QVariantMap CloudRecords::bookTagFields(store::Record &tag)
{
    return QVariantMap{{QStringLiteral("taglinks"), tag.valueForKey(QStringLiteral("taglinks")).toString()},
                       {QStringLiteral("tagname"), tag.valueForKey(QStringLiteral("tagname")).toString()}};
}

// Nothing is filtered here, unlike in topicFields: an empty address or an invalid expiry still
// gets its key.
QVariantMap CloudRecords::linkFields(const QString &topicId, const QString &md5, const QString &fileName,
                                     const QString &url, const QDateTime &expiry)
{
    return QVariantMap{{QStringLiteral("md5"), md5},
                       {QStringLiteral("filename"), fileName},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("date"), expiry},
                       {QStringLiteral("topicid"), topicId}};
}

// The id comes from the caller, not from the manifest. The other values are sent as text, so a
// version given as the number 2 travels as "2".
QVariantMap CloudRecords::addonFields(const QVariantMap &manifest, const QString &addonId)
{
    QVariantMap f{{QStringLiteral("addonid"), addonId}};
    for (const char *key : {"version", "author", "title", "corvanelle_version_min"}) {
        const QVariant value = manifest.value(QString::fromLatin1(key));
        if (value.isValid() && !value.isNull())
            f.insert(QString::fromLatin1(key), value.toString());
    }
    return f;
}

void CloudRecords::addAttachment(QJsonObject &doc, const QString &name, const QByteArray &bytes,
                                 const QString &contentType)
{
    QJsonObject all = doc.value(QStringLiteral("_attachments")).toObject();
    all.insert(name, QJsonObject{{QStringLiteral("content_type"), contentType},
                                 {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}});
    doc.insert(QStringLiteral("_attachments"), all);
}

CloudRecords::Bulk CloudRecords::packBulk(const QString &type, const QVariantMap &fields, const QString &tempFolder)
{
    Bulk bulk;
    QVariantMap packed;
    for (const QString &key : bulkFields(type)) {
        if (fields.contains(key))
            packed.insert(key, fields.value(key));
    }
    // A bulk that cannot be encoded counts as the two bytes "{}" and therefore stays inline.
    bulk.encoding = QlJsonCompat::jsonData(packed).value_or(QByteArray("{}"));
    bulk.md5 = QString::fromLatin1(QCryptographicHash::hash(bulk.encoding, QCryptographicHash::Md5).toHex());
    // The limit itself is still inline: 262144 bytes stay in the document, 262145 become an
    // attachment.
    bulk.asAttachment = bulk.encoding.size() > kInlineBulkLimit;
    if (bulk.asAttachment && !tempFolder.isEmpty()) {
        const QString path = QDir(tempFolder).filePath(bulk.md5 + QStringLiteral(".dat"));
        QSaveFile file(path);
        // QSaveFile writes to a temporary name and renames on commit, so a failed or short write
        // leaves no partial file under the final name, and file stays empty.
        if (file.open(QIODevice::WriteOnly) && file.write(bulk.encoding) == bulk.encoding.size() && file.commit())
            bulk.file = path;
    }
    return bulk;
}

void CloudRecords::removeAssetFile(const Bulk &bulk)
{
    // An inline bulk has no file name and is skipped. The result of the removal is ignored, so a
    // second call for the same bulk has no effect.
    if (!bulk.file.isEmpty())
        QFile::remove(bulk.file);
}

QJsonObject CloudRecords::toDocument(const QlCloudRecord &record, const QVariantMap &fields, const Bulk &bulk,
                                     const QString &creator, const QString &parent)
{
    QVariantMap out = fields;
    const QStringList &bulkKeys = bulkFields(record.recordType);
    // Must mirror the decoding in fromDocument. Keys that are absent stay absent, so no field is
    // added that the note did not have.
    if (record.recordType == RecordType::BookNote) {
        for (const QString &key : kNoteJsonFields) {
            if (out.contains(key))
                out.insert(key, jsonBytes(out.value(key)));
        }
    }
    // With an attachment the bulk fields must leave the body, or the document would still carry
    // the large data inline.
    if (bulk.asAttachment) {
        for (const QString &key : bulkKeys)
            out.remove(key);
    }
    // "data" is the name of the attachment, so a field of that name is not sent.
    out.remove(kDataName);
    QJsonObject doc{{QStringLiteral("_id"), record.recordName},
                    {kTypeKey, record.recordType},
                    {kFieldsKey, QJsonObject::fromVariantMap(QlJsonCompat::transDictionaryToJSONCompatible(out))}};
    // CouchDB answers a save of an existing document with a conflict unless it names the current
    // revision. A record without a change tag is sent as a new document.
    if (!record.changeTag.isEmpty())
        doc.insert(QStringLiteral("_rev"), record.changeTag);
    if (!creator.isEmpty())
        doc.insert(kCreatorKey, creator);
    if (!parent.isEmpty())
        doc.insert(kParentKey, parent);
    // CouchDB drops attachments that a save does not mention. A bulk that has shrunk to the limit
    // or below therefore returns to the body, and its old attachment goes with the same save.
    if (bulk.asAttachment) {
        doc.insert(QStringLiteral("_attachments"),
                   QJsonObject{{kDataName, QJsonObject{{QStringLiteral("content_type"), QStringLiteral("application/json")},
                                                       {QStringLiteral("data"), QString::fromLatin1(bulk.encoding.toBase64())}}}});
    }
    return doc;
}

std::optional<CloudRecords::Incoming> CloudRecords::fromDocument(const QJsonObject &doc, const QString &zone)
{
    Incoming in;
    in.record.recordName = doc.value(QLatin1String("_id")).toString();
    // CouchDB reserves ids that begin with an underscore, for example its design documents, so
    // these are not records.
    if (!cloud::CouchClient::isValidDocumentId(in.record.recordName) || in.record.recordName.startsWith(QLatin1Char('_')))
        return std::nullopt;
    in.record.changeTag = doc.value(QLatin1String("_rev")).toString();
    in.record.zoneName = zone;
    in.deleted = doc.value(QLatin1String("_deleted")).toBool();
    // Returns before the type check, because a deletion marker usually holds little more than id
    // and revision. Type, fields and creator are empty here, so callers must look at deleted
    // first.
    if (in.deleted)
        return in;
    in.record.recordType = doc.value(kTypeKey).toString();
    if (!RecordType::isKnown(in.record.recordType))
        return std::nullopt;
    in.record.isShare = in.record.recordType == QlCloudObject::ShareType;
    const QJsonValue fields = doc.value(kFieldsKey);
    // A document without "fields" is accepted as a record with none; only a value of another type
    // is refused.
    if (!fields.isUndefined() && !fields.isObject())
        return std::nullopt;
    const QJsonObject object = fields.toObject();
    // 256 fields are accepted, 257 refuse the whole record. The count is taken before any value is
    // decoded.
    if (object.size() > kMaxFetchedFields)
        return std::nullopt;
    in.record.fields = QlJsonCompat::untransDictionaryFromJSONCompatible(object.toVariantMap());
    if (in.record.recordType == RecordType::BookNote) {
        for (const QString &key : kNoteJsonFields) {
            const QVariant value = in.record.fields.value(key);
            if (value.typeId() == QMetaType::QByteArray) {
                if (key == QLatin1String("highlight_pic")) {
                    in.record.fields.insert(key, QlJsonCompat::dictionaryFromJSONData(value.toByteArray())
                                                     .value_or(QVariantMap()));
                } else {
                    const QVariant list = QlJsonCompat::arrayFromJSONData(value.toByteArray());
                    in.record.fields.insert(key, list.typeId() == QMetaType::QVariantList ? list : QVariant());
                }
            }
        }
    }
    in.creator = doc.value(kCreatorKey).toString();
    // The creator rides in the cached system fields: a later save must name the same one.
    in.record.serverMetadata = in.creator.toUtf8();
    in.parent = doc.value(kParentKey).toString();
    const QJsonObject attachments = doc.value(QLatin1String("_attachments")).toObject();
    // Only names and lengths are taken here; a missing length reads as 0. The bytes of "data" are
    // read separately, by readBulkFile for a bulk.
    for (auto it = attachments.begin(); it != attachments.end(); ++it)
        in.attachments.insert(it.key(), qint64(it.value().toObject().value(QLatin1String("length")).toDouble()));
    in.hasDataAttachment = attachments.contains(kDataName);
    return in;
}

std::optional<QVariantMap> CloudRecords::readBulkFile(const QString &path)
{
    QFile file(path);
    // The size is tested before reading, so a file above 256 MiB is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBulkFileBytes)
        return std::nullopt;
    const QByteArray data = file.readAll();
    // The nesting depth is measured on the raw bytes, before the decoder has to descend into them.
    if (!cloud::CouchClient::jsonDepthWithin(data, cloud::CouchClient::kMaxJsonDepth))
        return std::nullopt;
    return QlJsonCompat::dictionaryFromJSONData(data);
}

QByteArray CloudRecords::cacheJson(const QVariantMap &checksums, bool bigdata)
{
    QJsonObject object = QJsonObject::fromVariantMap(checksums);
    // Inserted after the checksums, so the flag wins over a checksum that happened to have the
    // same name.
    object.insert(kBigdata, bigdata);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Compares over the keys of both sides, with a missing checksum read as 0. Cached title 5 and date
// 7 against local title 5 and zindex 3 gives date (7 to 0) and zindex (0 to 3), but not title. An
// empty or unreadable cache makes each field with a checksum other than 0 count as changed.
QSet<QString> CloudRecords::changedFields(const QString &type, const QByteArray &cachedJson,
                                          const QVariantMap &localChecksums)
{
    const QJsonObject cached = QJsonDocument::fromJson(cachedJson).object();
    QSet<QString> changed;
    QSet<QString> keys(localChecksums.keyBegin(), localChecksums.keyEnd());
    for (auto it = cached.begin(); it != cached.end(); ++it) {
        // The flag shares the object with the checksums but is not a field, so it must stay out of
        // the comparison.
        if (it.key() != kBigdata)
            keys.insert(it.key());
    }
    for (const QString &key : keys) {
        const qint64 was = qint64(cached.value(key).toDouble());
        const qint64 now = localChecksums.value(key).toLongLong();
        if (was != now)
            changed.insert(fieldForAttribute(type, key));
    }
    // Independent of the checksums: a record last cached as large reports all its bulk fields,
    // even when none of them differs.
    if (cached.value(kBigdata).toBool()) {
        for (const QString &key : bulkFields(type))
            changed.insert(key);
    }
    return changed;
}

} // namespace cloudsync
