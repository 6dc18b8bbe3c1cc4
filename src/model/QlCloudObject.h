// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cloud record a cloud-cache object keeps, and its archived form.
//
// Linux has no CloudKit, so a cloud record is a small value of our own carrying what the sync
// engine needs of a server record. A cloud-cache object keeps it archived (Archive codec) in
// its "ckmeta" data: shares and notebook-book links whole, every other record with its system
// fields only (the field values live in the local records and are sent afresh anyway).
//
// The cloud cache store has no entity of its own yet, so QlCloudObject is a plain view over
// any store record with a "ckmeta" data attribute and a "type" string attribute.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace store {
class Record;
}

struct QlCloudRecord
{
    QString recordType;        // e.g. "Topic", "TopicBookLink"; "Share" for a share
    QString recordName;        // the record's identifier, unique in its zone
    QString zoneName;          // the zone that holds it
    QString changeTag;         // the server's version of the record
    QByteArray serverMetadata; // opaque system fields the server hands back
    QVariantMap fields;        // field values
    bool isShare = false;

    bool operator==(const QlCloudRecord &) const = default;

    // The record as archived: whole, or without its field values.
    QByteArray archived(bool whole) const;
    // A record from archived bytes; nullopt when they are missing or unreadable.
    static std::optional<QlCloudRecord> fromArchive(const QByteArray &bytes, bool share);
};

class QlCloudObject
{
public:
    static inline const QString ShareType = QStringLiteral("Share");
    static inline const QString LinkType = QStringLiteral("TopicBookLink");

    explicit QlCloudObject(store::Record *record)
        : m_record(record)
    {}

    // The kept record: a share when the object's type is "Share"; nullopt when nothing is kept
    // or the kept bytes cannot be read.
    std::optional<QlCloudRecord> ckrecord() const;
    // Keeps the record: a share or a notebook-book link whole, any other with system fields
    // only.
    void setCkrecord(const QlCloudRecord &record);

    // The bytes setCkrecord() keeps for a record.
    static QByteArray archiveFor(const QlCloudRecord &record);

private:
    store::Record *m_record;
};
