// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The record format of cloud sync on a CouchDB server: one document per notebook, note, media
// item, review record, document setting, document tag and notebook-book link. The document id
// is the record name; the body holds "recordType", the fields in QlJsonCompat's form under
// "fields", the "creator" and the parent's record name under "parent"; `_rev` is the change
// tag. Bulk fields of notebooks and notes travel inline up to 262,144 bytes of their packed
// JSON, above that as the attachment "data" of the same request.
//
// A CouchDB save replaces the document whole, so a save always carries every field of the
// record; the changed keys only decide whether anything is sent and what counts as changed.

#include <model/QlCloudObject.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QlBookNote;
class QlTopic;

namespace store {
class Record;
}

namespace cloudsync {

namespace RecordType {
inline const QString Topic = QStringLiteral("Topic");
inline const QString BookNote = QStringLiteral("BookNote");
inline const QString Media = QStringLiteral("Media");
inline const QString SpacedRepetition = QStringLiteral("SpacedRepetition");
inline const QString BookConfig = QStringLiteral("BookConfig");
inline const QString BookTag = QStringLiteral("BookTag");
inline const QString TopicBookLink = QStringLiteral("TopicBookLink");
inline const QString Addon = QStringLiteral("Addon");
bool isKnown(const QString &type);
} // namespace RecordType

// The creator the server names for one's own records; read as the signed-in account.
inline const QString kDefaultOwner = QStringLiteral("__defaultOwner__");
inline constexpr qsizetype kInlineBulkLimit = 262144;
// Limits on what a fetched record may carry.
inline constexpr qsizetype kMaxFetchedFields = 256;
inline constexpr qint64 kMaxBulkFileBytes = 256ll * 1024 * 1024;

class CloudRecords final
{
public:
    CloudRecords() = delete;

    // The bulk fields of a record type (empty for types without bulk).
    static const QStringList &bulkFields(const QString &type);
    // The record field a model attribute travels in ("privateforum" → "mapStyle" and
    // "forumowner" → "optionsJson" for notebooks; otherwise the same name).
    static QString fieldForAttribute(const QString &type, const QString &attribute);

    // Record names. A review record is named by its time in seconds since 1970 in the
    // shortest text that reads back to the same double.
    static QString reviewRecordName(double secondsSince1970);
    static QString reviewRecordName(const QDateTime &time);
    static QString mediaRecordName(const QString &noteId, const QString &md5);
    // The note id (before the first "|") and the media hash (after the last "|").
    static std::optional<std::pair<QString, QString>> splitMediaRecordName(const QString &name);
    // A note's author: the creator, or the signed-in account for the default owner.
    static QString authorOf(const QString &creator, const QString &currentUser);

    // Fields of the records of a notebook and a note, bulk fields included.
    static QVariantMap topicFields(QlTopic &topic);
    static QVariantMap noteFields(QlBookNote &note);
    // Fields of the other record types. A media item and a review's drawing travel as the
    // attachments "data" and "drawing" of their document (addAttachment).
    static QVariantMap mediaFields(const QString &topicId);
    static QVariantMap reviewFields(store::Record &activity);
    static QByteArray reviewDrawing(store::Record &activity);   // empty when there is none
    static QVariantMap bookConfigFields(store::Record &config);
    static QVariantMap bookTagFields(store::Record &tag);
    static QVariantMap linkFields(const QString &topicId, const QString &md5, const QString &fileName,
                                  const QString &url, const QDateTime &expiry);
    static QVariantMap addonFields(const QVariantMap &manifest, const QString &addonId);
    // Adds an attachment carried inline (base64) by the same request.
    static void addAttachment(QJsonObject &doc, const QString &name, const QByteArray &bytes,
                              const QString &contentType = QStringLiteral("application/octet-stream"));
    // Bytes of an attachment counted toward a batch's limit (base64 grows them by a third).
    static qint64 attachmentCost(qint64 bytes) { return (bytes + 2) / 3 * 4; }

    // The size rule. `encoding` is the bulk fields packed as JSON (QlJsonCompat, sorted keys).
    struct Bulk
    {
        QByteArray encoding;
        bool asAttachment = false;   // above kInlineBulkLimit
        QString md5;                 // of the encoding, 32 lower-case hex
        QString file;                // "<md5>.dat" written in the temporary folder when attached
    };
    // Packs the record's bulk fields; when they are too large, writes them atomically to
    // "<md5>.dat" in `tempFolder` (an empty file name when that fails).
    static Bulk packBulk(const QString &type, const QVariantMap &fields, const QString &tempFolder);

    // Removes the "<md5>.dat" file of an attached bulk once its save has answered (saved or
    // refused), so the temporary folder does not fill with copies of notebooks.
    static void removeAssetFile(const Bulk &bulk);

    // The document to save: every field, the bulk ones inline or cleared with the "data"
    // attachment carrying them; `_rev` from the record's change tag when it has one.
    static QJsonObject toDocument(const QlCloudRecord &record, const QVariantMap &fields, const Bulk &bulk,
                                  const QString &creator, const QString &parent);

    // A record read from a server document: nullopt when the id or type is not acceptable
    // or the fields are not a dictionary of bounded size.
    struct Incoming
    {
        QlCloudRecord record;        // fields decoded from the JSON-compatible form
        QString creator;
        QString parent;
        bool deleted = false;
        bool hasDataAttachment = false;
        QHash<QString, qint64> attachments;   // name → length, as the server lists them
        // Files the fetch read attachments into, by name (only those a merge needs).
        QHash<QString, QString> attachmentFiles;
    };
    static std::optional<Incoming> fromDocument(const QJsonObject &doc, const QString &zone);
    // The bulk fields from a fetched "data" file (bounded); nullopt when it cannot be read.
    // Bulk fields from it override the inline ones.
    static std::optional<QVariantMap> readBulkFile(const QString &path);

    // The cache's "jsonData": the field checksums plus "bigdata".
    static QByteArray cacheJson(const QVariantMap &checksums, bool bigdata);
    // Keys whose cached and local checksums differ as integers; with a cached "bigdata" every
    // bulk field of the type counts as changed. Keys are record field names.
    static QSet<QString> changedFields(const QString &type, const QByteArray &cachedJson,
                                       const QVariantMap &localChecksums);
};

} // namespace cloudsync
