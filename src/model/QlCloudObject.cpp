// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlCloudObject.h"
#include "QlModelKeys_p.h"

#include <platform/foundation/Archive.h>
#include <platform/store/Record.h>

namespace {

const QString kMeta = QStringLiteral("ckmeta");
using modelkeys::kType;

const QString kRecordType = QStringLiteral("recordType");
const QString kRecordName = QStringLiteral("recordName");
const QString kZone = QStringLiteral("zoneName");
const QString kChangeTag = QStringLiteral("changeTag");
const QString kServerMetadata = QStringLiteral("serverMetadata");
const QString kFields = QStringLiteral("fields");

// A string entry, or nothing when the entry is there with another type.
std::optional<QString> stringEntry(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    // A missing key reads as an empty string and is no error. Only a value of another type gives
    // nullopt, which makes fromArchive() reject the whole record.
    if (!v.isValid())
        return QString();
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

} // namespace

QByteArray QlCloudRecord::archived(bool whole) const
{
    // isShare is not written to the map. Whoever reads the bytes back has to pass it to
    // fromArchive().
    QVariantMap map{{kRecordType, recordType},
                    {kRecordName, recordName},
                    {kZone, zoneName},
                    {kChangeTag, changeTag},
                    {kServerMetadata, serverMetadata}};
    // Without this key fromArchive() yields an empty field map, so a "Topic" record that had
    // fields does not compare equal to itself after a round trip.
    if (whole)
        map.insert(kFields, fields);
    return Archive::encode(map);
}

std::optional<QlCloudRecord> QlCloudRecord::fromArchive(const QByteArray &bytes, bool share)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const Result<QVariant> decoded = Archive::decodeAs(bytes, Archive::Type::Map);
    if (!decoded)
        return std::nullopt;
    const QVariantMap map = decoded.value().toMap();
    const auto type = stringEntry(map, kRecordType);
    const auto name = stringEntry(map, kRecordName);
    const auto zone = stringEntry(map, kZone);
    const auto tag = stringEntry(map, kChangeTag);
    // A record without an identifier cannot be matched to the server's: unreadable.
    if (!type || !name || name->isEmpty() || !zone || !tag)
        return std::nullopt;
    const QVariant metadata = map.value(kServerMetadata);
    const QVariant fields = map.value(kFields);
    // Both entries may be absent, and then become an empty byte array and an empty map below. One
    // that is present with the wrong type makes the archive unreadable.
    if ((metadata.isValid() && metadata.typeId() != QMetaType::QByteArray) ||
        (fields.isValid() && fields.typeId() != QMetaType::QVariantMap))
        return std::nullopt;
    QlCloudRecord record;
    record.recordType = *type;
    record.recordName = *name;
    record.zoneName = *zone;
    record.changeTag = *tag;
    record.serverMetadata = metadata.toByteArray();
    record.fields = fields.toMap();
    record.isShare = share;
    return record;
}

QByteArray QlCloudObject::archiveFor(const QlCloudRecord &record)
{
    // The test uses the record's own flag, whereas ckrecord() derives the flag from the object's
    // type attribute. setCkrecord() writes only "ckmeta", so the type has to be "Share" already,
    // or be set separately, for a share to read back as one.
    return record.archived(record.isShare || record.recordType == LinkType);
}

std::optional<QlCloudRecord> QlCloudObject::ckrecord() const
{
    // A view over a null record is allowed: it reads as nothing kept, and setCkrecord() on it does
    // nothing.
    if (!m_record)
        return std::nullopt;
    return QlCloudRecord::fromArchive(m_record->primitiveValue(kMeta).toByteArray(),
                                      m_record->primitiveValue(kType).toString() == ShareType);
}

void QlCloudObject::setCkrecord(const QlCloudRecord &record)
{
    if (m_record)
        m_record->setPrimitiveValue(kMeta, archiveFor(record));
}
