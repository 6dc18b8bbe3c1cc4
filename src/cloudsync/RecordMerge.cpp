// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RecordMerge.h"

#include "CloudCache.h"
#include "CloudSyncLog.h"

#include <db/QlModelTool.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlMedia.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <initializer_list>

namespace cloudsync {

namespace {

// The local note is more than this older than the fetched one: the fetched values win.
constexpr qint64 kTwoDaysSeconds = 172800;
// The topic whose historydate is stamped with the current time whenever mergeTopic merges it,
// where other topics take the value of the fetched copy.
const QString kBookmarksTopic = QStringLiteral("B8A3326A-A857-4C43-9C5D-FF49131DAE4A");

// Reads the checksum map a cache row holds as JSON. Empty or malformed bytes give an empty object,
// not an error, so every lookup in it then counts as missing.
QJsonObject parseCached(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Checksums compare as integers: the cache's JSON holds doubles, the local dictionary integers.
bool sameChecksum(const QVariant &local, const QJsonValue &cached)
{
    // A key the cache lacks reads as 0, so it equals a local checksum only when that is 0 or
    // missing too. Example: 1234 here and 1234.0 in the cache are equal; 1234 here and no cached
    // key are not.
    return qint64(cached.toDouble()) == local.toLongLong();
}

// Builds a record of the entity without putting it into the context, so fetched values can be
// compared before anything is stored. Null when the model has no such entity or its class is not
// T; callers then stop before the cache is touched.
template <typename T>
std::unique_ptr<T> makeDetached(store::Context &db, const QString &entity)
{
    const store::EntityDescription *e = db.store()->model().entity(entity);
    if (!e)
        return nullptr;
    std::unique_ptr<store::Record> made = store::Record::create(*e);
    // The type is tested while `made` still owns the record, so a mismatch frees it; ownership
    // moves on only after the test.
    if (!dynamic_cast<T *>(made.get()))
        return nullptr;
    return std::unique_ptr<T>(static_cast<T *>(made.release()));
}

// Reads a whole file, or gives nullopt for an empty path, a file that cannot be opened or one
// above the limit. The size is tested before reading, so a large file is not loaded first; a file
// of exactly `limit` bytes passes, and an empty file gives empty bytes, not nullopt.
std::optional<QByteArray> readBounded(const QString &path, qint64 limit)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    return file.readAll();
}

// The fetched values a local record takes, field by field: every field when the local record
// has not changed since the last sync, else the fields whose checksum still equals the cached
// one (the local side left them as synced), and without a cached copy only the fields the
// local side holds empty. `never` names fields that never come from the cloud; with
// `checksummedOnly` only fields with a checksum do.
template <typename T>
void takeFetchedFields(T *local, T &remote, const std::optional<CacheEntry> &entry,
                       bool unchanged, bool checksummedOnly, std::initializer_list<QLatin1String> never)
{
    // Taken before the loop writes anything, so every field is judged by the state the record had
    // on entry.
    const QVariantMap localCrc = local->dictionaryOfDataCRC();
    const QJsonObject cached = entry ? parseCached(entry->jsonData) : QJsonObject();
    for (const store::AttributeDescription &attribute : local->entity().attributes()) {
        const QString &key = attribute.name;
        if ((checksummedOnly && !localCrc.contains(key))
            || std::find(never.begin(), never.end(), key) != never.end())
            continue;
        // Example with a cached checksum of 10: a local 10 takes the fetched value, a local 11
        // stays. A field with no checksum on either side compares 0 with 0 and is taken when there
        // is a cache row, so with `checksummedOnly` off only `never` holds it back.
        if (unchanged || (entry && sameChecksum(localCrc.value(key), cached.value(key)))
            || (!entry && localCrc.contains(key) && isEmptyValue(local->valueForKey(key))))
            local->setValueForKey(key, remote.valueForKey(key));
    }
}

// Turns a list of encoded pictures into QImage values. Entries that do not decode are dropped, so
// the result can be shorter than the input and positions may shift.
QVariantList decodeThumbnails(const QVariant &value)
{
    QVariantList images;
    for (const QVariant &entry : value.toList()) {
        QImage image;
        if (image.loadFromData(entry.toByteArray()))
            images.append(image);
    }
    return images;
}

} // namespace

// Members are initialised in the order the class declares them, so m_env must be declared before
// m_tool, which reads m_env.db. The parameter has been moved from by then and must not be used for
// it.
RecordMerge::RecordMerge(Env env)
    : m_env(std::move(env))
    , m_tool(QlModelTool::sharedInstanceWith(m_env.db))
{}

RecordMerge::~RecordMerge() = default;

// Fields whose difference alone does not make a record count as changed here. changedSinceSync
// passes over them, and mergeNoteFields does not report them as conflicts. The lists are static,
// so the returned reference stays valid.
const QStringList &RecordMerge::conflictSkippedFields(const QString &type)
{
    static const QStringList note{QStringLiteral("mindclose"), QStringLiteral("note_date"),
                                  QStringLiteral("media_list"), QStringLiteral("notes_text")};
    static const QStringList topic{QStringLiteral("thumbnails"), QStringLiteral("date"), QStringLiteral("evernoteid"),
                                   QStringLiteral("taglist"), QStringLiteral("flags")};
    static const QStringList none;
    if (type == RecordType::BookNote)
        return note;
    if (type == RecordType::Topic)
        return topic;
    return none;
}

// Tells whether this device changed a record since the cached state, checksum by checksum.
// Example: a note that differs only in mindclose gives false; one that differs in mindclose and
// notes gives true.
bool RecordMerge::changedSinceSync(const QString &type, const QVariantMap &localChecksums, const QByteArray &cachedJson,
                                   bool hasCacheRow)
{
    // Without a cache row there is no synced state to compare with, so the record counts as
    // changed and its local values are not given up on this test.
    if (!hasCacheRow)
        return true;
    const QJsonObject cached = parseCached(cachedJson);
    const QStringList &skip = conflictSkippedFields(type);
    // Runs over the local keys, so a field present only in the cached map goes unnoticed, while a
    // local field the cache lacks counts as changed unless its checksum is 0.
    for (auto it = localChecksums.begin(); it != localChecksums.end(); ++it) {
        if (skip.contains(it.key()))
            continue;
        if (!sameChecksum(it.value(), cached.value(it.key())))
            return true;
    }
    return false;
}

// Read from the defaults at each call and not held here, so a changed filter applies from the next
// record on.
QStringList RecordMerge::excludedTopics() const
{
    return QVariant(m_env.defaults->arrayForKey(FilteredTopicsKey)).toStringList();
}

QString RecordMerge::author(const CloudRecords::Incoming &in) const
{
    return CloudRecords::authorOf(in.creator, m_env.currentUser);
}

// Decides for a whole record whether the local side is kept, and marks the notebook conflicted
// when both sides differ from the synced state. Example with cached hash A: local A gives false;
// local B and fetched B give true without a mark; local B and fetched C go on to the conflict
// tests.
bool RecordMerge::keepLocalCopy(const QString &type, const QVariantMap &localCrc, const QString &localHash,
                                const QString &remoteHash, const std::optional<CacheEntry> &entry,
                                const QString &conflictTopic, bool force)
{
    // Unchanged since the last sync: the fetched copy wins.
    if (entry && localHash == entry->hash)
        return false;
    // Both sides hold the same content, so there is nothing to take and no conflict to mark, even
    // though both moved on from the cached state.
    if (localHash == remoteHash)
        return true;
    // Both sides changed: the notebook is marked conflicted, unless the local copy has not
    // changed since the sync after all; a notebook already conflicted keeps its local values.
    const bool alreadyConflicted = m_env.conflicted && m_env.conflicted().contains(conflictTopic);
    // With `force` the true only leaves before the conflict mark: mergeNote and mergeTopic combine
    // the result with !force, so the fetched values are taken all the same.
    if (force || alreadyConflicted)
        return true;
    // The hashes can differ through skipped fields alone; the field comparison finds that out and
    // lets the fetched copy win. Without a cache row it gives true, so two differing copies end in
    // a conflict mark.
    if (!changedSinceSync(type, localCrc, entry ? entry->jsonData : QByteArray(), entry.has_value()))
        return false;
    addConflicted(conflictTopic);
    return true;
}

// Adds a topic to the conflicted list by reading the list, appending and writing it back through
// the two callbacks. Either may be unset: without the getter the list starts empty, without the
// setter nothing is stored. A topic already listed is not written again.
void RecordMerge::addConflicted(const QString &topicId)
{
    QStringList now = m_env.conflicted ? m_env.conflicted() : QStringList();
    if (now.contains(topicId))
        return;
    now << topicId;
    if (m_env.setConflicted)
        m_env.setConflicted(now);
}

// Saves a copy of a topic's notes before fetched values replace them, at most once a day for each
// topic. It has to be called before the first overwrite, or the copy would hold the new values.
void RecordMerge::checkTopicBackup(const QString &topicId)
{
    // The set is asked before the database, so further notes of a topic already dealt with cost no
    // query. A topic without notes is not entered in the set and is looked at again next time.
    if (topicId.isEmpty() || m_env.state->backedUpTopics.contains(topicId) || !m_tool->hasNotesInTopic(topicId))
        return;
    m_env.state->backedUpTopics.insert(topicId);
    // The key ends in the device's local date, for example 20250131 on 31 January 2025, so a
    // second run on the same day finds the first copy and makes no other.
    const QString key = BackupKeyPrefix + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    if (m_tool->hasTopic(QlModelTool::archiveId(topicId, key)))
        return; // today's copy is made
    const QStringList written = m_tool->saveHistoryArchiveKey(topicId, key);
    qCInfo(lcCloudSync).noquote() << "backup of" << topicId << "before fetched changes:" << written.size() << "notebooks";
}

// Entry point for one fetched record: drops versions already applied, then hands the rest to the
// merge for its type. Returns the local record that was merged or inserted, or null when there is
// none, which is also the normal result for shares, media and links.
store::Record *RecordMerge::mergeRecord(const CloudRecords::Incoming &in, int kind, bool force)
{
    const QString &type = in.record.recordType;
    const QString &name = in.record.recordName;
    const bool isPublic = kind == 2;
    std::optional<CacheEntry> entry = m_env.cache->recordForKey(name, isPublic);
    // A row flagged otherKindOnly counts as no row. The merges that look the row up again repeat
    // this reset; the two must agree, or a record could pass here as new and be treated there as
    // synced.
    if (entry && entry->otherKindOnly)
        entry.reset();
    // A topic that is not on this device goes on to mergeTopic even when its version was applied
    // before, because that merge inserts a missing topic whatever the cache says. Excluded topics
    // do not count as new.
    bool newTopic = false;
    if (type == RecordType::Topic)
        newTopic = !excludedTopics().contains(name) && !m_tool->getTopicFromId(name);
    // The change tag names a version of the record: the same tag in the cache means this version
    // was merged before. A row may lack its record, hence the middle test.
    const bool applied = entry && entry->record && entry->record->changeTag == in.record.changeTag;
    if (applied && !force && !newTopic)
        return nullptr;
    // A share has no counterpart in the database; only its cache row is kept, without topic, hash
    // or checksums.
    if (in.record.isShare || type == QlCloudObject::ShareType) {
        m_env.cache->setRecord(in.record, {}, {}, {}, QDateTime::currentDateTimeUtc(), name, isPublic);
        return nullptr;
    }
    if (type == RecordType::BookNote)
        return mergeNote(in, kind, force);
    if (type == RecordType::Topic)
        return mergeTopic(in, kind, force);
    if (type == RecordType::Media)
        return mergeMedia(in, kind);
    if (type == RecordType::TopicBookLink)
        return mergeLink(in, kind);
    if (type == RecordType::BookConfig)
        return mergeBookConfig(in, kind);
    if (type == RecordType::BookTag)
        return mergeBookTag(in, kind);
    if (type == RecordType::SpacedRepetition)
        return mergeReview(in, kind);
    // A type not handled above leaves no cache row, so its change tag is not noted as applied.
    return nullptr;
}

// Merges a fetched note. The record is built detached first, then one of four ways is taken: field
// by field against the synced state, as a whole by hash and date, left deleted, or inserted. After
// that the topic's last visit, the search index and the cache row follow.
store::Record *RecordMerge::mergeNote(const CloudRecords::Incoming &in, int kind, bool force)
{
    const QVariantMap &fields = in.record.fields;
    const QString name = in.record.recordName;
    const QString topicId = fields.value(QStringLiteral("topicid")).toString();
    // Leaves before the cache write, so this version is not noted as applied and can still be
    // merged once the topic is no longer excluded.
    if (excludedTopics().contains(topicId))
        return nullptr;
    store::Context &db = *m_env.db;
    const bool isPublic = kind == 2;
    std::optional<CacheEntry> entry = m_env.cache->recordForKey(name, isPublic);
    if (entry && entry->otherKindOnly)
        entry.reset();
    QlBookNote *local = m_tool->getNoteFromId(name);

    auto remote = makeDetached<QlBookNote>(db, QlBookNote::entityName());
    if (!remote)
        return nullptr;
    remote->setNoteid(name);
    remote->setValueForKey(QStringLiteral("author"), author(in));
    // Only fields the record carries are set; the others keep the defaults of a new note.
    // media_list and notes_text are not copied from the cloud.
    static const QStringList plain{"topicid", "bookmd5", "notetitle", "highlight_text", "groupnoteid", "evernoteid",
                                   "startpage", "startpos", "endpage", "endpos", "highlight_date", "note_date",
                                   "mindpos", "mindlinks", "mindclose", "highlight_style", "zindex",
                                   "recognize_text", "recognize_media", "highlight_pic", "highlights", "notes"};
    for (const QString &key : plain) {
        if (fields.contains(key))
            remote->setValueForKey(key, fields.value(key));
    }
    bool bigdata = false;
    if (in.hasDataAttachment) {
        // Values from the bulk file replace those set from the plain fields above. `bigdata` turns
        // true only when the file could be read, and cacheJson below gets it along with the
        // checksums.
        if (auto bulk = CloudRecords::readBulkFile(in.attachmentFiles.value(QStringLiteral("data")))) {
            for (const QString &key : CloudRecords::bulkFields(RecordType::BookNote)) {
                if (bulk->contains(key))
                    remote->setValueForKey(key, bulk->value(key));
            }
            bigdata = true;
        }
    }
    // Belongs after the last field is set and before the checksums are taken, so that the hash
    // describes a media list that fits the note's content.
    remote->updateMediaList();
    m_env.state->downloadedTopics.insert(topicId);
    // The fetched state, for the comparison and the cache row: worked out once, before the
    // record is inserted or its values taken (the author is no part of it).
    const QVariantMap crc = remote->dictionaryOfDataCRC();
    const QString remoteHash = remote->hashOfDataCRC();

    store::Record *result = nullptr;
    // A false from mergeNoteFields means it has changed nothing, so the branch below starts from
    // the untouched local note.
    if (local && mergeNoteFields(*local, *remote, crc, remoteHash, entry, force)) {
        result = local;
    } else if (local) {
        // A local note without a cache row is merged like any other (never replaced unseen by
        // another author's copy: what was written here stays).
        const QVariantMap localCrc = local->dictionaryOfDataCRC();
        const QString localHash = local->hashOfDataCRC();
        const bool keepLocal =
            keepLocalCopy(RecordType::BookNote, localCrc, localHash, remoteHash, entry, local->topicid(), force);
        // `force` switches off every rule that keeps local values, so each checksummed field then
        // takes the fetched one.
        const bool keepLocalMode = keepLocal && !force;
        // Both dates are read before the loop, because note_date can itself be among the fields it
        // overwrites.
        const QDateTime localDate = local->note_date();
        const QDateTime remoteDate = remote->note_date();
        // Negative when the local note is older. Example: local 1 May 12:00 and fetched 4 May
        // 12:00 give -259200, which is below -172800, so the fetched values win. If either date is
        // invalid the result is 0 and the local note does not count as out of date.
        const qint64 d = localDate.isValid() && remoteDate.isValid() ? remoteDate.secsTo(localDate) : 0;
        bool keptLocal = false;
        bool backedUp = false;
        for (const store::AttributeDescription &attribute : local->entity().attributes()) {
            const QString &key = attribute.name;
            // A field without a checksum takes no part in the sync and stays as it is on this
            // device.
            if (!localCrc.contains(key))
                continue;
            const QVariant v = remote->valueForKey(key);
            bool take = !keepLocalMode;
            if (keepLocalMode && entry) {
                if (d < -kTwoDaysSeconds) {
                    // The local copy is long out of date: the fetched values win, after a copy.
                    if (!backedUp) {
                        // Runs before the first value of this note is replaced, so the copy holds
                        // the old content; the flag keeps it to one call per note.
                        checkTopicBackup(local->topicid());
                        backedUp = true;
                    }
                    take = true;
                }
            } else if (keepLocalMode && !entry) {
                // Without a synced state the dates decide: an undated local note, or one no newer
                // than the fetched one, takes everything. Example: local 10:05 and fetched 10:00
                // keep the title written here, but an empty title takes the fetched one.
                if (!localDate.isValid() || (remoteDate.isValid() && localDate <= remoteDate))
                    take = true;
                else if (isEmptyValue(local->valueForKey(key)))
                    take = true;
            }
            if (take) {
                local->setValueForKey(key, v);
            } else {
                keptLocal = true;
                m_env.state->fetchDirtyTopics.insert(local->topicid());
            }
        }
        // A note that kept any value is not the fetched version, so it gets back the date it had
        // before the loop.
        if (keptLocal)
            local->setNote_date(localDate);
        result = local;
    } else if (entry && !force) {
        // Deleted on this device: not brought back; the cache row still takes the fetched state.
        result = nullptr;
    } else {
        // `remote` is null after the move; the code below may use only `crc` and `remoteHash`,
        // which were taken from it earlier.
        result = db.insertObject(std::move(remote));
    }

    if (auto *note = dynamic_cast<QlBookNote *>(result)) {
        QlTopic *topic = m_tool->getTopicFromId(note->topicid());
        if (topic) {
            const QDateTime date = note->note_date();
            // The last visit only moves forward: a note dated before it leaves it alone.
            if (date.isValid() && (!topic->lastvisit().isValid() || topic->lastvisit() < date))
                topic->setLastvisit(date);
        }
        if (m_env.state->searchEnabled)
            m_env.state->search.noteChanged(*note, topic ? topic->valueForKey(QStringLiteral("title")).toString() : QString());
    }
    // The row holds the fetched state, not the merged one. Values kept from this device therefore
    // still differ from it and count as changed here at the next merge. It is written on every way
    // that gets this far, including for a note left deleted.
    m_env.cache->setRecord(in.record, topicId, remoteHash, CloudRecords::cacheJson(crc, bigdata),
                           fields.value(QStringLiteral("note_date")).toDateTime(), name, isPublic);
    return result;
}

// The name of a field as the conflict report shows it; a field not listed goes by its own name.
// Start and end fields share a title, so one title can stand for two fields and callers must drop
// repeats.
QString RecordMerge::fieldTitle(const QString &attribute)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("notes"), QStringLiteral("comments")},
        {QStringLiteral("notetitle"), QStringLiteral("title")},
        {QStringLiteral("highlight_text"), QStringLiteral("excerpt text")},
        {QStringLiteral("highlight_pic"), QStringLiteral("excerpt picture")},
        {QStringLiteral("highlights"), QStringLiteral("highlights")},
        {QStringLiteral("highlight_style"), QStringLiteral("highlight style")},
        {QStringLiteral("mindpos"), QStringLiteral("place on the map")},
        {QStringLiteral("mindlinks"), QStringLiteral("children on the map")},
        {QStringLiteral("startpage"), QStringLiteral("page")},
        {QStringLiteral("endpage"), QStringLiteral("page")},
        {QStringLiteral("startpos"), QStringLiteral("place in the document")},
        {QStringLiteral("endpos"), QStringLiteral("place in the document")},
    };
    return names.value(attribute, attribute);
}

// The text that stands for a note in the conflict report: its title, else its excerpt, else the
// title the note makes itself. simplified() joins runs of white space, so a title of blanks or
// line breaks counts as empty.
QString RecordMerge::shownTitle(QlBookNote &note)
{
    QString text = note.notetitle().simplified();
    if (text.isEmpty())
        text = note.highlight_text().simplified();
    if (text.isEmpty())
        return note.getNoteTitleDisp();
    constexpr qsizetype kLength = 60;
    // A text of 75 characters becomes its first 59 and an ellipsis, 60 in all; one of exactly 60
    // stays whole.
    return text.size() > kLength ? text.left(kLength - 1) + QChar(0x2026) : text;
}

QString RecordMerge::conflictLine(const FieldConflict &conflict)
{
    return QStringLiteral("\u201C%1\u201D: %2").arg(conflict.title, conflict.fields.join(QStringLiteral(", ")));
}

// Three-way merge of a note changed on both sides, using the cached checksums as the common base.
// Every false is returned before the note is touched, and mergeNote relies on that to fall back to
// its whole-record rules. True means the note is merged, with or without conflicts.
bool RecordMerge::mergeNoteFields(QlBookNote &local, QlBookNote &remote, const QVariantMap &remoteCrc,
                                  const QString &remoteHash, const std::optional<CacheEntry> &entry, bool force)
{
    // Only both sides changed since a sync both know: the other cases keep their rules.
    if (force || !entry)
        return false;
    const QString localHash = local.hashOfDataCRC();
    // Either nothing changed here, or both sides already agree: there is nothing to merge field by
    // field.
    if (localHash == entry->hash || localHash == remoteHash)
        return false;
    const QDateTime localDate = local.note_date();
    const QDateTime remoteDate = remote.note_date();
    if (localDate.isValid() && remoteDate.isValid() && remoteDate.secsTo(localDate) < -kTwoDaysSeconds)
        return false; // the local copy is long out of date: the fetched values win, after a copy

    // Field by field against the last synced state: a field this device left as synced takes
    // the fetched value, one changed here keeps this device's value, and one changed on both
    // sides to different values is a conflict the user is told of (this device's value stays).
    const QVariantMap localCrc = local.dictionaryOfDataCRC();
    // Changed here only where no conflict counts (the map's folding, derived text): the fetched
    // values win whole.
    if (!changedSinceSync(RecordType::BookNote, localCrc, entry->jsonData, true))
        return false;
    const QJsonObject cached = parseCached(entry->jsonData);
    const QStringList &notConflicts = conflictSkippedFields(RecordType::BookNote);
    // What the note's comments and pictures make: derived again below from what was merged.
    static const QStringList derived{QStringLiteral("media_list"), QStringLiteral("notes_text")};
    QStringList conflicting;
    bool keptLocal = false;
    bool took = false;
    for (const store::AttributeDescription &attribute : local.entity().attributes()) {
        const QString &key = attribute.name;
        // Derived fields and the date are left out because they are settled after the loop, from
        // what was merged.
        if (!localCrc.contains(key) || derived.contains(key) || key == QLatin1String("note_date"))
            continue;
        const QVariant l = localCrc.value(key);
        // Example with a cached checksum of 10: local 10 and fetched 20 take the fetched value;
        // local 11 and fetched 10 keep the local one; local 11 and fetched 12 are a conflict; 12
        // on both sides is kept without one.
        if (sameChecksum(l, cached.value(key))) {
            // Setting only values that really differ keeps `took` false when the cloud brought
            // nothing new, and the date chosen below depends on that.
            if (l.toLongLong() != remoteCrc.value(key).toLongLong()) {
                local.setValueForKey(key, remote.valueForKey(key));
                took = true;
            }
            continue;
        }
        keptLocal = true;
        const QVariant r = remoteCrc.value(key);
        // All three must hold: the field counts for conflicts, the fetched side changed it too,
        // and the two results differ. A field such as mindclose is kept but not reported.
        if (!notConflicts.contains(key) && !sameChecksum(r, cached.value(key)) && r.toLongLong() != l.toLongLong())
            conflicting << key;
    }
    // The loop passed over the derived fields, so they are rebuilt here once fetched values have
    // come in; without that the media list could still describe the old content.
    if (took)
        local.updateMediaList();
    const QString topicId = local.topicid();
    if (keptLocal)
        m_env.state->fetchDirtyTopics.insert(topicId); // the merged note goes up again
    // A clean merge that kept values of this device is a version newer than either side (the
    // upload sends notes whose date differs from the synced one); a conflicting note keeps this
    // device's date, as it waits for the user; else the note is the fetched version. One that
    // also took fetched values is newer than this device's copy too: views that keep what they
    // drew for a note whose date stays (the map's nodes) would go on showing it without them.
    if (!conflicting.isEmpty()) {
        local.setNote_date(localDate);
    } else if (keptLocal && remoteDate.isValid()) {
        const bool localNewer = localDate.isValid() && localDate > remoteDate;
        // Example with a fetched date of 10:00:00: a local 9:30:00 becomes 10:00:01, later than
        // both sides. A local 10:05:00 stays when only local values are in the note, and becomes
        // 10:05:01 when fetched ones were taken too.
        local.setNote_date(localNewer ? (took ? localDate.addSecs(1) : localDate) : remoteDate.addSecs(1));
    } else if (remoteDate.isValid()) {
        local.setNote_date(remoteDate);
    }
    if (!conflicting.isEmpty()) {
        QStringList fields;
        // Titles are collected once each: a conflict in startpage and endpage shows as a single
        // page.
        for (const QString &key : std::as_const(conflicting))
            if (const QString name = fieldTitle(key); !fields.contains(name))
                fields << name;
        m_env.state->conflicts.append({topicId, local.noteid(), shownTitle(local), fields});
        qCInfo(lcCloudSync).noquote() << "note" << local.noteid() << "changed here and elsewhere in" << conflicting.join(QStringLiteral(", "));
        addConflicted(topicId);
    }
    return true;
}

// Merges a fetched notebook in the same order as a note: build it detached, take its checksums,
// merge or insert, write the cache row. Unlike a note, a topic missing here is inserted even when
// a cache row exists.
store::Record *RecordMerge::mergeTopic(const CloudRecords::Incoming &in, int kind, bool force)
{
    const QVariantMap &fields = in.record.fields;
    const QString name = in.record.recordName;
    if (excludedTopics().contains(name))
        return nullptr;
    store::Context &db = *m_env.db;
    const bool isPublic = kind == 2;
    std::optional<CacheEntry> entry = m_env.cache->recordForKey(name, isPublic);
    if (entry && entry->otherKindOnly)
        entry.reset();
    QlTopic *local = m_tool->getTopicFromId(name);

    // Writes the record's fields into a topic and returns whether bulk data was read. Fields the
    // record does not carry are left alone, so an absent field does not clear anything.
    auto fill = [&](QlTopic &t, bool withBulk) -> bool {
        t.setTopicid(name);
        for (const char *key : {"title", "date", "localbookmd5", "evernoteid", "booklist", "mindlinks", "taglist",
                                "hashtags"}) {
            const QString k = QString::fromLatin1(key);
            if (fields.contains(k))
                t.setValueForKey(k, fields.value(k));
        }
        // The record calls it mapStyle, the local attribute is privateforum; the two names must
        // stay paired.
        if (fields.contains(QStringLiteral("mapStyle")))
            t.setValueForKey(QStringLiteral("privateforum"), fields.value(QStringLiteral("mapStyle")));
        if (fields.contains(QStringLiteral("optionsJson")))
            t.setOptionsJson(fields.value(QStringLiteral("optionsJson")).toString());
        if (fields.contains(QStringLiteral("thumbnails")))
            t.setThumbnails(decodeThumbnails(fields.value(QStringLiteral("thumbnails"))));
        bool big = false;
        if (withBulk && in.hasDataAttachment) {
            // Applied after the plain fields, so where both carry a field the bulk value wins.
            if (auto bulk = CloudRecords::readBulkFile(in.attachmentFiles.value(QStringLiteral("data")))) {
                for (const char *key : {"booklist", "mindlinks", "taglist", "hashtags"}) {
                    const QString k = QString::fromLatin1(key);
                    if (bulk->contains(k))
                        t.setValueForKey(k, bulk->value(k));
                }
                if (bulk->contains(QStringLiteral("optionsJson")))
                    t.setOptionsJson(bulk->value(QStringLiteral("optionsJson")).toString());
                if (bulk->contains(QStringLiteral("thumbnails")))
                    t.setThumbnails(decodeThumbnails(bulk->value(QStringLiteral("thumbnails"))));
                big = true;
            }
        }
        if (name == kBookmarksTopic)
            t.setHistorydate(QDateTime::currentDateTimeUtc());
        return big;
    };
    auto remote = makeDetached<QlTopic>(db, QlTopic::entityName());
    if (!remote)
        return nullptr;
    remote->setValueForKey(QStringLiteral("author"), author(in));
    // All fields have to be in place before the checksums are taken below, since the cache row and
    // the comparison both rest on them.
    const bool bigdata = fill(*remote, true);
    // Shared notebooks come with the share databases; a private or public record clears it.
    const QString remoteForum = kind == 1 ? in.record.zoneName + QStringLiteral(":") + in.creator + QStringLiteral(":0")
                                          : QString();
    // For kind 1, a zone Z and a creator C give Z:C:0; other kinds give an empty id.
    remote->setForumid(remoteForum);
    m_env.state->downloadedTopics.insert(name);
    const QVariantMap remoteCrc = remote->dictionaryOfDataCRC();
    const QString remoteHash = remote->hashOfDataCRC();

    store::Record *result = nullptr;
    if (local) {
        // Set before the local checksums are taken and outside the choice below, so the forum id
        // follows the fetched record even when other local values are kept.
        local->setForumid(remoteForum);
        // A record without flags reads as 0 and leaves syncmode as it is.
        if (local->syncmode().toInt() == 1 && fields.value(QStringLiteral("flags")).toInt() != 0)
            local->setSyncmode(QVariant());
        const QVariantMap localCrc = local->dictionaryOfDataCRC();
        const QString localHash = local->hashOfDataCRC();
        const bool keepLocal = keepLocalCopy(RecordType::Topic, localCrc, localHash, remoteHash, entry, name, force);
        const bool keepLocalMode = keepLocal && !force;
        const QJsonObject cached = entry ? parseCached(entry->jsonData) : QJsonObject();
        const QDateTime localDate = local->valueForKey(QStringLiteral("date")).toDateTime();
        const QDateTime remoteDate = remote->valueForKey(QStringLiteral("date")).toDateTime();
        bool appliedRemote = false;
        for (const store::AttributeDescription &attribute : local->entity().attributes()) {
            const QString &key = attribute.name;
            // `fill` does not set flags on the fetched copy, so taking that field would replace
            // the local value with the default of a new topic.
            if (!localCrc.contains(key) || key == QLatin1String("flags"))
                continue;
            const QVariant v = remote->valueForKey(key);
            bool take = true;
            if (keepLocalMode && entry) {
                // Decided for each field: one whose checksum still equals the cached one takes the
                // fetched value, one changed here stays. Example: title 10 with cached 10 is
                // taken, booklist 21 with cached 20 is kept.
                if (!sameChecksum(localCrc.value(key), cached.value(key)))
                    take = false;
            } else if (keepLocalMode && !entry && !(localDate.isValid() && remoteDate.isValid() && localDate < remoteDate)) {
                // Without a cache row, and unless the local topic is clearly older, only fields
                // empty here are filled. If either date is missing the topic does not count as
                // older.
                take = isEmptyValue(local->valueForKey(key));
            }
            if (take) {
                local->setValueForKey(key, v);
                appliedRemote = true;
            } else {
                // Some value here differs from what the cloud holds, so the topic is noted as
                // dirty after the fetch.
                m_env.state->fetchDirtyTopics.insert(name);
            }
        }
        // `fill` sets a historydate only for kBookmarksTopic; other topics get whatever a new
        // record holds.
        if (appliedRemote)
            local->setHistorydate(remote->historydate());
        // Needed apart from the line above, which does not run when every local value was kept.
        if (name == kBookmarksTopic)
            local->setHistorydate(QDateTime::currentDateTimeUtc());
        result = local;
    } else {
        // Read before the insert, because `remote` is null once it has been moved.
        const QString md5 = remote->valueForKey(QStringLiteral("localbookmd5")).toString();
        QlTopic *inserted = static_cast<QlTopic *>(db.insertObject(std::move(remote)));
        if (!md5.isEmpty()) {
            // Looks for other topics of the same book that hold nothing of their own. A topic is
            // passed over if it already has a historydate, has an evernoteid, has notes or lists
            // books; the rest get a historydate of now.
            for (QlTopic *other : m_tool->getTopicsOfBook(md5)) {
                if (other == inserted || other->historydate().isValid()
                    || !other->valueForKey(QStringLiteral("evernoteid")).toString().isEmpty()
                    || m_tool->hasNotes(other->topicid())
                    || !other->valueForKey(QStringLiteral("booklist")).toString().isEmpty())
                    continue;
                other->setHistorydate(QDateTime::currentDateTimeUtc());
            }
        }
        result = inserted;
    }
    if (auto *topic = dynamic_cast<QlTopic *>(result)) {
        const QDateTime date = topic->valueForKey(QStringLiteral("date")).toDateTime();
        // Unlike in mergeNote, the visit is set to the current time, not to the topic's date.
        // Example: last visit 1 May and date 3 May give now; last visit 4 May stays.
        if (!topic->lastvisit().isValid() || (date.isValid() && topic->lastvisit() < date))
            topic->setLastvisit(QDateTime::currentDateTimeUtc());
    }
    // The second argument is the forum id here, where notes pass their topic. As with notes, the
    // checksums are those of the fetched state, so values kept here go on counting as changed.
    m_env.cache->setRecord(in.record, remoteForum, remoteHash, CloudRecords::cacheJson(remoteCrc, bigdata),
                           fields.value(QStringLiteral("date")).toDateTime(), name, isPublic);
    return result;
}

// Stores the bytes of a media record under their hash. There is no database record to hand back,
// so the result is null in every case.
store::Record *RecordMerge::mergeMedia(const CloudRecords::Incoming &in, int kind)
{
    const QString topicId = in.record.fields.value(QStringLiteral("topicid")).toString();
    if (!topicId.isEmpty() && excludedTopics().contains(topicId))
        return nullptr;
    // The record name carries the note id and the hash; a name that does not split into them is
    // passed over without a cache row.
    const auto split = CloudRecords::splitMediaRecordName(in.record.recordName);
    if (!split)
        return nullptr;
    const auto &[noteId, hash] = *split;
    // Media already held under this hash are not read from the file again.
    if (!m_tool->getMediaObjectFromHash(hash)) {
        // Any participant can write a media record: its bytes are kept only under their own hash.
        if (auto bytes = readBounded(in.attachmentFiles.value(QStringLiteral("data")), kMaxMediaBytes)) {
            const QString md5 = QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex());
            // toHex() gives lower-case digits, so the hash from the name is lowered for the
            // comparison, while the bytes are stored under the spelling the name uses.
            if (md5 == hash.toLower())
                m_tool->setMediaForHash(*bytes, hash);
            else
                qCWarning(lcCloudSync).noquote() << "media record" << in.record.recordName << "does not match its hash";
        }
    }
    // The note id stands in the topic's place and the media hash in that of the content hash.
    m_env.cache->setRecord(in.record, noteId, hash, {}, {}, in.record.recordName, kind == 2);
    return nullptr;
}

// Collects links to documents for a later offer. One is added only when the book is not on this
// device, someone else made the link and it has not run out; the cache row is written either way.
store::Record *RecordMerge::mergeLink(const CloudRecords::Incoming &in, int kind)
{
    // The merge never downloads: the cloud drive offers the document and asks first.
    const QVariantMap &f = in.record.fields;
    const QString creator = author(in);
    const QDateTime expiry = f.value(QStringLiteral("date")).toDateTime();
    // A link without an expiry (a drive whose shares do not run out) stays good.
    if (!m_tool->getBookFromMd5(f.value(QStringLiteral("md5")).toString()) && creator != m_env.currentUser
        && (!expiry.isValid() || expiry >= QDateTime::currentDateTimeUtc()))
        m_env.state->links.append(in);
    m_env.cache->setRecord(in.record, f.value(QStringLiteral("topicid")).toString(), {}, {}, expiry,
                           in.record.recordName, kind == 2);
    return nullptr;
}

// Merges the settings of a book. The record name is the identity: all of it is md5long, its first
// 32 characters are md5.
store::Record *RecordMerge::mergeBookConfig(const CloudRecords::Incoming &in, int)
{
    const QString name = in.record.recordName;
    // A name of just 32 characters holds no more than the short md5; such a record is neither
    // merged nor cached.
    if (name.size() == 32)
        return nullptr;
    store::Context &db = *m_env.db;
    std::optional<CacheEntry> entry = m_env.cache->recordForKey(name, false);
    if (entry && entry->otherKindOnly)
        entry.reset();
    auto remote = makeDetached<QlBookConfig>(db, QlBookConfig::entityName());
    if (!remote)
        return nullptr;
    remote->setValueForKey(QStringLiteral("md5long"), name);
    remote->setValueForKey(QStringLiteral("md5"), name.left(32));
    remote->setValueForKey(QStringLiteral("title"), in.record.fields.value(QStringLiteral("title")).toString());
    remote->setValueForKey(QStringLiteral("taglist"), in.record.fields.value(QStringLiteral("taglist")).toString());
    // The record's page is not read; the fetched copy is given page 1.
    remote->setValueForKey(QStringLiteral("currpage"), 1);
    const QVariantMap remoteCrc = remote->dictionaryOfDataCRC();
    const QString remoteHash = remote->hashOfDataCRC();
    QlBookConfig *local = m_tool->getBookConfigFromMd5AutoCreate(name, false);
    store::Record *result = nullptr;
    if (local) {
        bool changed = !entry || local->hashOfDataCRC() != entry->hash;
        // A local config still known by a 32-character md5 takes the long name. It is then treated
        // as unchanged, so all its checksummed fields except the identity come from the cloud.
        if (local->md5real().size() == 32) {
            local->setValueForKey(QStringLiteral("md5long"), name);
            changed = false;
        }
        // Only checksummed fields travel; the identity is the record's name.
        takeFetchedFields(local, *remote, entry, !changed, true,
                          {QLatin1String("md5long"), QLatin1String("md5")});
        result = local;
    } else if (!entry) {
        // Inserted only without a cache row. With one, a missing config was synced before and is
        // not brought back; the row below still takes the fetched state.
        result = db.insertObject(std::move(remote));
    }
    m_env.cache->setRecord(in.record, {}, remoteHash,
                           QJsonDocument(QJsonObject::fromVariantMap(remoteCrc)).toJson(QJsonDocument::Compact), {},
                           name, false);
    return result;
}

// Merges a book tag with the same steps as a book config, but fields without a checksum may be
// taken as well.
store::Record *RecordMerge::mergeBookTag(const CloudRecords::Incoming &in, int)
{
    const QString name = in.record.recordName;
    store::Context &db = *m_env.db;
    std::optional<CacheEntry> entry = m_env.cache->recordForKey(name, false);
    if (entry && entry->otherKindOnly)
        entry.reset();
    auto remote = makeDetached<QlBookTag>(db, QlBookTag::entityName());
    if (!remote)
        return nullptr;
    remote->setValueForKey(QStringLiteral("tagid"), name);
    remote->setValueForKey(QStringLiteral("tagname"), in.record.fields.value(QStringLiteral("tagname")));
    remote->setValueForKey(QStringLiteral("taglinks"), in.record.fields.value(QStringLiteral("taglinks")));
    const QVariantMap remoteCrc = remote->dictionaryOfDataCRC();
    const QString remoteHash = remote->hashOfDataCRC();
    QlBookTag *local = m_tool->getBookTag(name);
    store::Record *result = nullptr;
    if (local) {
        const bool unchanged = entry && local->hashOfDataCRC() == entry->hash;
        // The fetched copy was given only tagid, tagname and taglinks, so any other field taken
        // from it would be a default. The fields named here therefore stay as they are on this
        // device, even when the tag is unchanged since the sync.
        takeFetchedFields(local, *remote, entry, unchanged, false,
                          {QLatin1String("tagid"), QLatin1String("usn"), QLatin1String("synchash"),
                           QLatin1String("tagclose")});
        result = local;
    } else if (!entry) {
        result = db.insertObject(std::move(remote));
    }
    m_env.cache->setRecord(in.record, {}, remoteHash,
                           QJsonDocument(QJsonObject::fromVariantMap(remoteCrc)).toJson(QJsonDocument::Compact), {},
                           name, false);
    // Set whenever a tag record gets this far, also when no local tag came out of it.
    m_env.state->hasBookTagsDirty = true;
    return result;
}

// Merges a review entry, which is found by its time and not by an id. No checksums are compared:
// an entry that exists here takes the fetched values.
store::Record *RecordMerge::mergeReview(const CloudRecords::Incoming &in, int)
{
    const QString name = in.record.recordName;
    bool ok = false;
    // The record name is the time in seconds since 1970; a name that is not a number is passed
    // over without a cache row.
    const double seconds = name.toDouble(&ok);
    if (!ok)
        return nullptr;
    store::Context &db = *m_env.db;
    std::optional<CacheEntry> entry = m_env.cache->recordForKey(name, false);
    if (entry && entry->otherKindOnly)
        entry.reset();
    // The cast cuts toward zero, so half a unit is added away from zero to round. Example: 1.2346
    // gives 1234.6, then 1235.1, then 1235 ms; -1.2346 gives -1235 ms. Without it the time could
    // miss the local entry by a millisecond.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)), Qt::UTC);
    const QVariantMap &f = in.record.fields;
    QVariantMap media;
    if (auto drawing = readBounded(in.attachmentFiles.value(QStringLiteral("drawing")), kMaxMediaBytes))
        media.insert(QStringLiteral("drawing"), *drawing);
    // Sets every field whether or not the record carries it, so one missing from the record is
    // cleared here. The cloud's comment goes to newtext, and without a readable drawing newmedia
    // is emptied.
    auto apply = [&](store::Record &r) {
        r.setValueForKey(QStringLiteral("info"), f.value(QStringLiteral("info")));
        r.setValueForKey(QStringLiteral("noteid"), f.value(QStringLiteral("noteid")));
        r.setValueForKey(QStringLiteral("topicid"), f.value(QStringLiteral("topicid")));
        r.setValueForKey(QStringLiteral("visited"), f.value(QStringLiteral("visited")));
        r.setValueForKey(QStringLiteral("newtext"), f.value(QStringLiteral("comment")));
        r.setValueForKey(QStringLiteral("newmedia"), media.isEmpty() ? QVariant() : QVariant(media));
    };
    store::Record *result = nullptr;
    if (store::Record *local = m_tool->getSpacedRepetitionByDate(when)) {
        apply(*local);
        result = local;
    } else if (!entry) {
        // A new entry is made only without a cache row, so one deleted here does not come back.
        // insertNewObject puts it into the context at once, so its fields are set afterwards.
        if (store::Record *made = db.insertNewObject(QStringLiteral("Activity"))) {
            // The record's own time is preferred; the time from the name stands in when that field
            // is missing or not a date.
            made->setValueForKey(QStringLiteral("time"), f.value(QStringLiteral("time")).toDateTime().isValid()
                                                             ? f.value(QStringLiteral("time"))
                                                             : QVariant(when));
            made->setValueForKey(QStringLiteral("action"), QStringLiteral("SpacedRepetition"));
            apply(*made);
            result = made;
        }
    }
    // Stored without hash or checksums: for a review the row only tells that this version was seen
    // and the entry was once known here.
    m_env.cache->setRecord(in.record, {}, {}, {}, when, name, false);
    m_env.state->hasRepetitionDirty = true;
    return result;
}

} // namespace cloudsync
