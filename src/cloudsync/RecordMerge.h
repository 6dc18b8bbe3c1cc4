// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Applies one fetched record to the notebook database and records its state in the cloud
// cache. Three states of every object meet here: the local object, the fetched record and the
// cache row of the last synced state. A local change made since the last sync is kept and the
// notebook marked for upload; a change on both sides of the same field opens a conflict the
// user resolves later. Nothing is saved: the caller saves once a page is applied.
//
// Sync thread only, with the engine's notebook context and cache.

#include "CloudCache.h"
#include "CloudRecords.h"
#include "NoteSearchItems.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QlBookNote;
class QlModelTool;
class UserDefaults;

namespace store {
class Context;
class Record;
} // namespace store

namespace cloudsync {

class CloudCache;

// A note both this device and another changed in the same field since the last sync: this
// device's values of those fields were kept.
struct FieldConflict
{
    QString topicId;
    QString noteId;
    QString title;          // as the note shows it
    QStringList fields;     // the note's fields changed on both sides
};

// What the merges of one fetch collect for the steps after them.
struct MergeState
{
    QList<FieldConflict> conflicts;   // found by this fetch, told to the user after the save
    QSet<QString> fetchDirtyTopics;   // notebooks whose local values were kept: upload again
    QSet<QString> downloadedTopics;   // notebooks the merge touched: windows refresh them
    QSet<QString> backedUpTopics;     // notebooks given a safety copy in this run
    NoteSearchItems search;           // notes search changes, applied after the save
    bool searchEnabled = false;       // the user keeps the search index
    QList<CloudRecords::Incoming> links;   // link records for the cloud drive to offer
    bool hasRepetitionDirty = false;
    bool hasBookTagsDirty = false;
};

class RecordMerge
{
public:
    // Excluded notebooks (their local copy was removed by the user).
    static inline const QString FilteredTopicsKey = QStringLiteral("quillon_filteredtopics");
    static inline const QString BackupKeyPrefix = QStringLiteral("CloudBackup");
    // A media item or review drawing larger than this is not kept.
    static constexpr qint64 kMaxMediaBytes = 256ll * 1024 * 1024;

    struct Env
    {
        store::Context *db = nullptr;
        CloudCache *cache = nullptr;
        UserDefaults *defaults = nullptr;
        QString currentUser;     // the signed-in account's name (the records' creator)
        std::function<QStringList()> conflicted;
        std::function<void(const QStringList &)> setConflicted;
        MergeState *state = nullptr;
    };

    explicit RecordMerge(Env env);
    ~RecordMerge();

    // The local object created or updated, or null when nothing was applied.
    store::Record *mergeRecord(const CloudRecords::Incoming &in, int databaseKind, bool force = false);

    // Stores a fetched media record's bytes when the hash has none locally and caches the
    // record, whatever the cache said before (media asked for on demand).
    void applyMedia(const CloudRecords::Incoming &in, int databaseKind) { mergeMedia(in, databaseKind); }

    // The conflict test, the only one: whether any field of the local checksums except the
    // type's skipped ones differs, as an integer, from the cached checksums of the last sync
    // (every field differs without a cache row). The upload's conflict check calls it too.
    static bool changedSinceSync(const QString &type, const QVariantMap &localChecksums, const QByteArray &cachedJson,
                                 bool hasCacheRow);
    static const QStringList &conflictSkippedFields(const QString &type);

    // The fields of a note the user knows by other names.
    static QString fieldTitle(const QString &attribute);
    // A note as the user knows it: its title, else the start of its excerpt.
    static QString shownTitle(QlBookNote &note);
    // One line of a conflict notice: the note and its fields changed on both sides.
    static QString conflictLine(const FieldConflict &conflict);

    // A dated copy of the notebook before fetched values overwrite local edits; once a day.
    void checkTopicBackup(const QString &topicId);

    QStringList excludedTopics() const;

private:
    store::Record *mergeNote(const CloudRecords::Incoming &in, int kind, bool force);
    // Merges a note both sides changed since the last sync field by field; false when the
    // note is not such a case (the whole-record rules then apply).
    bool mergeNoteFields(QlBookNote &local, QlBookNote &remote, const QVariantMap &remoteCrc,
                         const QString &remoteHash, const std::optional<CacheEntry> &entry, bool force);
    store::Record *mergeTopic(const CloudRecords::Incoming &in, int kind, bool force);
    store::Record *mergeMedia(const CloudRecords::Incoming &in, int kind);
    store::Record *mergeLink(const CloudRecords::Incoming &in, int kind);
    store::Record *mergeBookConfig(const CloudRecords::Incoming &in, int kind);
    store::Record *mergeBookTag(const CloudRecords::Incoming &in, int kind);
    store::Record *mergeReview(const CloudRecords::Incoming &in, int kind);
    QString author(const CloudRecords::Incoming &in) const;
    void addConflicted(const QString &topicId);
    // Whether a note's or notebook's local values are kept over the fetched ones (marking the
    // notebook conflicted when both sides changed since the last sync).
    bool keepLocalCopy(const QString &type, const QVariantMap &localCrc, const QString &localHash,
                       const QString &remoteHash, const std::optional<CacheEntry> &entry,
                       const QString &conflictTopic, bool force);

    Env m_env;
    std::shared_ptr<QlModelTool> m_tool;
};

} // namespace cloudsync
