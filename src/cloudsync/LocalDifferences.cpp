// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LocalDifferences.h"

#include "CloudCache.h"
#include "CloudRecords.h"
#include "CloudSyncLog.h"

#include <model/QlSyncForms.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace cloudsync {

// Reads a few columns from the notebook database and from the cloud cache, reduces both to ids,
// and sorts the ids into new, changed and deleted by set difference. The functions share no state
// and can be called in any order. The two sources fail differently: a failed read of the notebook
// database ends the call with nullopt, while a failed read of the cache counts as an empty cache.
// An empty local side would make cached records look deleted, whereas an empty cached side only
// makes too much look new.
std::optional<NoteDifferences> LocalDifferences::getLocalDiffernceForSync(store::Context &db, CloudCache &cache,
                                                                          const QString &topicId, bool isPublic)
{
    // Read first to tell a missing notebook from one without notes. Both give no note rows, but
    // for the missing one that would put its cached notes in delSet.
    store::FetchRequest topicRequest(QStringLiteral("Topic"));
    topicRequest.setPredicateFormat(QStringLiteral("topicid = %@"), {topicId});
    topicRequest.setPropertiesToFetch({QStringLiteral("syncmode")});
    auto topic = db.fetchRowValues(topicRequest);
    if (!topic || topic.value().isEmpty()) {
        qCInfo(lcCloudSync).noquote() << "no differences for a notebook that cannot be read:" << topicId;
        return std::nullopt;
    }
    NoteDifferences out;
    // An unset sync mode reads as 0 and so counts as syncing, like the "syncmode = nil" in the
    // notebook query below. Any other mode returns the empty sets, which is a valid answer and not
    // the nullopt of a failure.
    if (topic.value().first().value(0).toLongLong() != 0)
        return out;

    store::FetchRequest notes(QStringLiteral("BookNote"));
    notes.setPredicateFormat(QStringLiteral("topicid = %@"), {topicId});
    notes.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("note_date"), QStringLiteral("mindlinks")});
    auto local = db.fetchRowValues(notes);
    if (!local) {
        qCWarning(lcCloudSync).noquote() << "the notes of a notebook cannot be read; its pass is skipped:"
                                         << local.error().message;
        return std::nullopt;
    }
    // A note without a valid date is in localIds and links but not in dates. It is then never
    // reported for its date, only for its links.
    QSet<QString> localIds;
    QHash<QString, qint64> dates;
    QHash<QString, qint64> links;
    localIds.reserve(local.value().size());
    for (const QVariantList &row : local.value()) {
        const QString id = row.value(0).toString();
        localIds.insert(id);
        const QDateTime date = row.value(1).toDateTime();
        if (date.isValid())
            dates.insert(id, date.toMSecsSinceEpoch());
        // Stored for every row, even when the note has no links, so links.contains(id) later means
        // "this note exists here".
        links.insert(id, qint64(QlSyncForms::valueChecksum(row.value(2))));
    }

    store::FetchRequest cached(CloudCache::EntityName);
    cached.setPredicateFormat(QStringLiteral("parentid = %@"), {topicId});
    cached.setPropertiesToFetch({QStringLiteral("objid"), QStringLiteral("syncdate"), QStringLiteral("ckjson"),
                                 QStringLiteral("type"), QStringLiteral("publicdb")});
    auto rows = cache.context().fetchRowValues(cached);
    QSet<QString> cachedIds;
    if (rows) {
        for (const QVariantList &row : rows.value()) {
            // The predicate matches the parent only, so kind and database are sorted out here. An
            // unset publicdb reads as false and belongs to the private side. Rows skipped here
            // must not reach cachedIds, or they would hide new notes and show up as deleted ones.
            if (row.value(4).toBool() != isPublic || row.value(3).toString() != RecordType::BookNote)
                continue;
            const QString id = row.value(0).toString();
            cachedIds.insert(id);
            const auto date = dates.constFind(id);
            const QDateTime syncDate = row.value(1).toDateTime();
            // Any difference counts, in either direction: a local date one millisecond before the
            // cached one is a change, just like a later one. A cache row without a valid sync date
            // counts as changed too. The early continue saves parsing the JSON of a note already
            // known to have changed.
            if (date != dates.constEnd() && (!syncDate.isValid() || syncDate.toMSecsSinceEpoch() != *date)) {
                out.changeSet.insert(id);
                continue;
            }
            // JSON that cannot be parsed gives an empty object, so it ends up as an undefined
            // value, the same as a record without the key.
            const QJsonValue cachedLinks = QJsonDocument::fromJson(row.value(2).toByteArray()).object()
                                               .value(QLatin1String("mindlinks"));
            const bool hasLocal = links.contains(id);
            if (cachedLinks.isUndefined() && !hasLocal)
                continue;
            // Reached when the dates agree or the note has no usable local date. A cached note
            // that is gone here but has the key in its JSON lands in changeSet as well as in
            // delSet, so the two sets need not be disjoint.
            if (cachedLinks.isUndefined() || !hasLocal || qint64(cachedLinks.toDouble()) != links.value(id))
                out.changeSet.insert(id);
        }
    }
    // A cache that cannot be read leaves the cached side empty: everything looks new and the
    // upload compares it again.
    out.newSet = localIds - cachedIds;
    // With local notes {a, b} and cached notes {b, c}, newSet is {a} and delSet is {c}; b appears
    // only if the loop above put it in changeSet.
    out.delSet = cachedIds - localIds;
    return out;
}

std::optional<TopicDifferences> LocalDifferences::getLocalDiffernceTopics(store::Context &db, CloudCache &cache,
                                                                         const QString &bookmarksTopicId)
{
    // Which notebooks have notes: one grouped read instead of a count per notebook.
    store::FetchRequest counted(QStringLiteral("BookNote"));
    counted.setPropertiesToFetch({QStringLiteral("topicid")});
    counted.setPropertiesToGroupBy({QStringLiteral("topicid")});
    const auto withNotesRows = db.fetchRowValues(counted);
    store::FetchRequest dirty(QStringLiteral("Topic"));
    // Unlike the query for local notebooks below, this one does not test syncmode, so a dirty
    // notebook is a candidate whatever its mode.
    dirty.setPredicateFormat(QStringLiteral("syncdirty = YES and localbookmd5 != nil and (historydate = nil or topicid = %@)"),
                             {bookmarksTopicId});
    dirty.setPropertiesToFetch({QStringLiteral("topicid")});
    dirty.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    const auto dirtyRows = db.fetchRowValues(dirty);
    store::FetchRequest local(QStringLiteral("Topic"));
    local.setPredicateFormat(QStringLiteral("(syncmode == 0 or syncmode = nil) and localbookmd5 != nil and historydate = nil"));
    local.setPropertiesToFetch({QStringLiteral("topicid")});
    local.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    const auto localRows = db.fetchRowValues(local);
    // The three reads stand or fall together: without the grouped note read, for example,
    // notebooks with notes could be dropped by the filter below as if they were empty.
    if (!withNotesRows || !dirtyRows || !localRows) {
        qCWarning(lcCloudSync) << "the notebooks cannot be read; no pass";
        return std::nullopt;
    }
    QSet<QString> withNotes;
    for (const QVariantList &row : withNotesRows.value())
        withNotes.insert(row.value(0).toString());
    // Filters while keeping the order of the rows, which is why the results are lists and not
    // sets. The cache is asked only for notebooks without notes here. One whose notes were all
    // deleted must stay in, since its cached notes still have to be compared.
    auto kept = [&](const QList<QVariantList> &rows) {
        QStringList ids;
        for (const QVariantList &row : rows) {
            const QString id = row.value(0).toString();
            if (withNotes.contains(id) || cache.hasRecordsForParentId(id, RecordType::BookNote))
                ids << id;
        }
        return ids;
    };
    store::FetchRequest cloudRows(CloudCache::EntityName);
    // Private rows only, so a notebook cached just as a public copy still counts as new.
    cloudRows.setPredicateFormat(QStringLiteral("type = %@ and (publicdb = NO or publicdb = nil)"), {RecordType::Topic});
    cloudRows.setPropertiesToFetch({QStringLiteral("objid")});
    QSet<QString> cloud;
    if (auto rows = cache.context().fetchRowValues(cloudRows)) {
        for (const QVariantList &row : rows.value())
            cloud.insert(row.value(0).toString());
    }
    TopicDifferences out;
    for (const QString &id : kept(localRows.value())) {
        if (!cloud.contains(id))
            out.newSet << id;
    }
    // A notebook that is both dirty and new is listed once, as new. With local notebooks A and B,
    // only B cached, and both dirty, newSet is [A] and changeSet is [B].
    const QSet<QString> fresh(out.newSet.begin(), out.newSet.end());
    for (const QString &id : kept(dirtyRows.value())) {
        if (!fresh.contains(id))
            out.changeSet << id;
    }
    return out;
}

// Compares by record name alone. The name is made from the review's time, so there is no change
// set: a review whose time moved to another name appears as one new name and one deleted name.
std::optional<ReviewDifferences> LocalDifferences::getLocalDiffernceForSpacedRepetition(store::Context &db,
                                                                                       CloudCache &cache)
{
    store::FetchRequest reviews(QStringLiteral("Activity"));
    reviews.setPredicateFormat(QStringLiteral("action = %@"), {RecordType::SpacedRepetition});
    reviews.setPropertiesToFetch({QStringLiteral("time")});
    auto local = db.fetchRowValues(reviews);
    if (!local) {
        qCWarning(lcCloudSync).noquote() << "review records cannot be read; their pass is skipped";
        return std::nullopt;
    }
    QSet<QString> names;
    for (const QVariantList &row : local.value()) {
        const QDateTime time = row.value(0).toDateTime();
        // A review without a valid time has no record name and is left out. Reviews that give the
        // same name become one entry.
        if (time.isValid())
            names.insert(CloudRecords::reviewRecordName(time));
    }
    store::FetchRequest cached(CloudCache::EntityName);
    cached.setPredicateFormat(QStringLiteral("type = %@"), {RecordType::SpacedRepetition});
    cached.setPropertiesToFetch({QStringLiteral("objid")});
    QSet<QString> cachedNames;
    if (auto rows = cache.context().fetchRowValues(cached)) {
        for (const QVariantList &row : rows.value())
            cachedNames.insert(row.value(0).toString());
    }
    ReviewDifferences out;
    out.newSet = names - cachedNames;
    out.delSet = cachedNames - names;
    return out;
}

} // namespace cloudsync
