// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole-store copy: merging every record of one store into another, key by key.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "ManagedObjectCloner.h"
#include "WholeStore_p.h"

#include <model/QlBookTag.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QDateTime>
#include <QElapsedTimer>

using dbquery::kBookNote;

namespace {

const QString kMedia = QStringLiteral("Media");
using dbquery::kActivity;
using dbquery::kNoteDate;

// The attributes a record is matched by. Several activities share one time stamp (a review
// and its feed entry, two notes reviewed in one second), so time alone would replace the
// wrong rows.
QStringList keyAttributes(const QString &entity, const QString &key)
{
    // No key means records cannot be matched: each source record is copied as new, and the
    // destination's records are dropped first unless the entity is media.
    if (key.isEmpty())
        return {};
    if (entity == kActivity && key == QLatin1String("time"))
        return {QStringLiteral("time"), QStringLiteral("noteid"), QStringLiteral("action")};
    return {key};
}

// One text for the key values of a row; null when the first (main) key is nil.
QString compositeKey(const QVariantMap &row, const QStringList &keys)
{
    // For an activity with time 1000 ms, no note id and action 2, the parts are "1000", the 0x1e
    // mark and "2", joined by 0x1f.
    QStringList parts;
    for (int i = 0; i < keys.size(); ++i) {
        const QVariant v = row.value(keys.at(i));
        // Only the first key decides this. A row without it matches nothing and is copied as a new
        // record, while a missing later key still takes part in the match.
        if (i == 0 && (!v.isValid() || v.isNull()))
            return {};
        // Milliseconds since the epoch do not depend on time zone or text format, so the same
        // moment read from either store gives the same key.
        if (v.typeId() == QMetaType::QDateTime)
            parts << QString::number(v.toDateTime().toMSecsSinceEpoch());
        else
            parts << (v.isNull() ? QStringLiteral("\x1e") : v.toString());
    }
    // The separator keeps neighbouring values from running together: "a" and "bc" must not give
    // the same key as "ab" and "c".
    return parts.join(QChar(0x1f));
}

// One source record chosen for copying. It holds the id rather than the record, so a long list
// does not keep whole records in memory.
struct CopyItem
{
    store::ObjectId source;
    QString key; // null: copied as a new record
};

} // namespace

void QlModelTool::copyDataFromProgress(store::Context *source, const ProgressBlock &progress)
{
    static const QList<QPair<QString, QString>> order{
        {QStringLiteral("Book"), QStringLiteral("md5long")},
        {QStringLiteral("BookConfig"), QStringLiteral("md5long")},
        {kBookNote, QStringLiteral("noteid")},
        {QStringLiteral("BookTag"), QStringLiteral("tagid")},
        {kActivity, QStringLiteral("time")},
        {kMedia, QStringLiteral("md5")},
        {QStringLiteral("Topic"), QStringLiteral("topicid")},
    };
    // A portion the store refuses is dropped whole below; what was unsaved before the copy
    // must not go with it, so it is saved first, and nothing is copied when it cannot be.
    if (store::Context *destination = managedObjectContext();
        destination && destination->hasChanges() && !savedb()) {
        m_wholeStoreWarnings = {QStringLiteral(
            "Unsaved changes could not be saved first, so nothing was copied.")};
        return;
    }
    // Each entity's copy begins by clearing `m_wholeStoreWarnings`, so the warnings are gathered
    // here and put back after the last one. That happens before the final `savePortion()`, which
    // may add its own.
    QStringList warnings;
    for (const auto &[entity, key] : order) {
        copyDataFromEntityKeyProgress(source, entity, key, progress);
        warnings << m_wholeStoreWarnings;
    }
    m_wholeStoreWarnings = warnings;

    static const QStringList prefixes{QStringLiteral("$$$CATEGORY1$$$"),
                                      QStringLiteral("$$$CATEGORY2$$$"),
                                      QStringLiteral("$$$CATEGORY3$$$")};
    store::Context *context = managedObjectContext();
    for (QlBookTag *tag : getBookTags()) {
        const QVariant name = tag->primitiveValue(QStringLiteral("tagname"));
        // A tag with no name at all is removed. An empty but present name is kept and receives the
        // prefix.
        if (name.isNull()) {
            context->deleteObject(tag);
            continue;
        }
        const QString text = name.toString();
        bool prefixed = false;
        for (const QString &p : prefixes)
            prefixed = prefixed || text.startsWith(p);
        if (!prefixed)
            tag->setValueForKey(QStringLiteral("tagname"), prefixes.first() + text);
    }
    savePortion();
}

// Saves what has been changed since the last portion. A rollback also undoes the deletions of that
// portion, so destination records that were to be replaced come back. It would equally discard
// unrelated unsaved work, which is why the whole copy saves that beforehand.
void QlModelTool::savePortion()
{
    store::Context *destination = managedObjectContext();
    // Dropped whole when refused: every later portion's save would carry it and fail too.
    if (!savedb() && destination && destination->hasChanges()) {
        destination->rollback();
        if (!m_wholeStoreWarnings.contains(wholestore::kRefusedPortion))
            m_wholeStoreWarnings << wholestore::kRefusedPortion;
    }
}

// Reads the keys of both stores, picks the source records to bring over, then replaces them
// portion by portion, each with its own save. A refused portion costs only its own records.
void QlModelTool::copyDataFromEntityKeyProgress(store::Context *source, const QString &entity,
                                                const QString &key, const ProgressBlock &progress)
{
    // Cleared before the checks below, so a call that does nothing leaves no warnings from an
    // earlier one.
    m_wholeStoreWarnings.clear();
    store::Context *destination = managedObjectContext();
    // Copying a store onto itself would delete the very records it is about to read.
    if (!source || !destination || source == destination)
        return;
    const bool small =
        entity == QLatin1String("Book") || entity == QLatin1String("Topic") || entity == kMedia;
    // The number of records per save. 250 notes are stored as 100, 100 and 50; books, topics and
    // media go in portions of 30.
    const int pageSize = small ? 30 : 100;
    const bool isNote = entity == kBookNote;
    const bool isMedia = entity == kMedia;
    const QStringList keys = keyAttributes(entity, key);

    // Key rows of both sides (keys, and dates for notes), never whole records.
    QStringList properties = keys;
    if (isNote)
        properties << kNoteDate;
    store::FetchRequest destinationRows(entity);
    destinationRows.setPropertiesToFetch(QStringList{dbquery::kObjectID} + properties);
    // A list per key, because the destination may hold several records with the same key and all
    // of them give way to the replacement.
    QHash<QString, QList<store::ObjectId>> destinationByKey;
    QHash<QString, QDateTime> destinationDates;
    QList<store::ObjectId> destinationAll;
    if (Result<QList<QVariantMap>> rows = destination->fetchRows(destinationRows)) {
        for (const QVariantMap &row : *rows) {
            const store::ObjectId id = row.value(dbquery::kObjectID).value<store::ObjectId>();
            destinationAll << id;
            const QString k = compositeKey(row, keys);
            if (k.isNull())
                continue;
            destinationByKey[k] << id;
            // When several notes share a key, the date of the last row read is the one compared.
            if (isNote)
                destinationDates.insert(k, row.value(kNoteDate).toDateTime());
        }
    }

    store::FetchRequest sourceRows(entity);
    sourceRows.setPropertiesToFetch(QStringList{dbquery::kObjectID} + properties);
    QList<CopyItem> items;
    if (Result<QList<QVariantMap>> rows = source->fetchRows(sourceRows)) {
        for (const QVariantMap &row : *rows) {
            const store::ObjectId id = row.value(dbquery::kObjectID).value<store::ObjectId>();
            const QString k = compositeKey(row, keys);
            if (!k.isNull() && destinationByKey.contains(k)) {
                // Media are matched by content hash, so one already present is kept and not copied
                // again.
                if (isMedia)
                    continue;
                if (isNote) {
                    // A note is replaced only by a strictly newer one; equal dates keep the
                    // destination's. A dated source note wins over an undated one, and when the
                    // source has no date the destination's note stays.
                    const QDateTime mine = destinationDates.value(k);
                    const QDateTime theirs = row.value(kNoteDate).toDateTime();
                    if (!(mine.isValid() ? (theirs.isValid() && mine < theirs) : theirs.isValid()))
                        continue;
                }
            }
            items << CopyItem{id, k};
        }
    }

    // Without a key every destination record goes; with the copies in the same transaction.
    QList<store::ObjectId> dropAll =
        keys.isEmpty() && !isMedia ? destinationAll : QList<store::ObjectId>{};
    // Without a key everything goes in a single portion, so that the removal of the old records
    // and the arrival of the new ones succeed or fail together. The minimum of 1 keeps the step
    // from being zero when there are no items.
    const int chunk = keys.isEmpty() ? qMax<int>(items.size(), 1) : pageSize;
    const qint64 total = items.size();
    qint64 copied = 0;
    int reported = 0;
    QElapsedTimer clock;
    clock.start();
    QSet<QString> replacedKeys;
    // The second condition gives one pass even when the source has no records, so that the
    // destination's are still removed.
    for (int start = 0; start < items.size() || !dropAll.isEmpty(); start += chunk) {
        for (const store::ObjectId &id : std::as_const(dropAll)) {
            if (store::Record *old = destination->existingObjectWithId(id))
                destination->deleteObject(old);
        }
        dropAll.clear();
        QList<store::Record *> copies;
        const int end = qMin<int>(start + chunk, items.size());
        for (int i = start; i < end; ++i) {
            const CopyItem &item = items.at(i);
            // The destination's records of this key leave in the transaction that brings in
            // their replacement.
            if (!item.key.isNull() && !replacedKeys.contains(item.key)) {
                // The ids to remove were collected before copying began. Two source records with
                // the same key are therefore both copied, and the second does not remove the first
                // one's copy.
                replacedKeys.insert(item.key);
                for (const store::ObjectId &id : destinationByKey.value(item.key)) {
                    if (store::Record *old = destination->existingObjectWithId(id);
                        old && !old->isDeleted())
                        destination->deleteObject(old);
                }
            }
            store::Record *record = source->existingObjectWithId(item.source);
            if (!record)
                continue;
            bool refused = false;
            if (isMedia) {
                const QString hash = record->primitiveValue(QStringLiteral("md5")).toString();
                const QByteArray bytes = record->valueForKey(QStringLiteral("data")).toByteArray();
                // Media whose bytes do not match their hash are left out with a warning, since
                // later copies rely on the hash alone to recognise them. They still count towards
                // progress.
                if (!wholestore::bytesMatchHash(bytes, hash)) {
                    m_wholeStoreWarnings
                        << QStringLiteral("media %1: its content does not have this hash; left out")
                               .arg(hash.left(64));
                    refused = true;
                }
            }
            if (!refused) {
                if (store::Record *copy = ManagedObjectCloner::cloneInContext(record, destination))
                    copies << copy;
            }
            // Releases the source record once it has been copied, so memory does not grow with the
            // size of the store. One with unsaved changes is left as it is.
            if (!record->hasChanges())
                source->refreshObject(record, false);
            ++copied;
            if (progress && total > 0) {
                // Reported only when the whole percentage rises: of 250 items, the second gives 0
                // and is silent, the third gives 1. The count starts again for each entity.
                const int percent = int(copied * 100 / total);
                if (percent > reported) {
                    reported = percent;
                    progress(percent);
                }
            }
        }
        wholestore::responsivePass(this, clock, 0);
        savePortion();
        // Copies leave memory once stored; the identity map keeps only their ids.
        for (store::Record *copy : std::as_const(copies)) {
            if (!copy->hasChanges())
                destination->refreshObject(copy, false);
        }
        if (items.isEmpty())
            break;
    }
}
