// SPDX-License-Identifier: AGPL-3.0-or-later
// The library metadata upload: review records, document settings and document tags in one
// batch per run, from the differences between the notebook database and the cloud cache.
#include "CloudOperations.h"

#include "CloudCache.h"
#include "CloudSyncLog.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QJsonDocument>
#include <QTimeZone>

namespace cloudsync {

namespace {

// One run compares the review records, document settings and document tags with the cloud cache,
// builds one batch of saves and deletions, sends it and writes the answer back into the cache.
// syncBookTags checks that sync can run and waits for the upload lane; sendBookTags does the rest.
// What a record held when it was sent waits in a MetaPending until the server answers, so the
// cache describes what was really uploaded. The three kinds share one size limit, and the caller
// learns through done whether something was left for a further run.
struct MetaPending
{
    // Checksum of the settings or tag at the time of sending; empty for review records, which are
    // not compared by content here.
    QString hash;
    QByteArray json;
    // Filled from the review record's time; settings and tags leave it null.
    QDateTime date;
};

} // namespace

// If sync is off or the engine lacks its cache, context or client, done is called at once with
// more false and an error, so a caller that repeats while more is true stops.
void CloudOperations::syncBookTags(iCloudSyncManager &engine, std::function<void(bool, const cloud::CloudError &)> done)
{
    if (!engine.defaults()->boolForKey(SyncKeys::UseCloudSync) || !engine.cache() || !engine.syncContext()
        || !engine.client()) {
        done(false, cloud::CloudError::make(1, QStringLiteral("not_available"), QStringLiteral("cloud sync is off")));
        return;
    }
    // In the upload lane: its records are the private database's, as a notebook upload's.
    runUpload(engine, [this, &engine, done = std::move(done)](std::function<void()> release, bool waited) {
        // After a wait the context may hold objects read before the previous upload ended; the
        // reset makes the comparison read them anew. With unsaved changes it is left out, since it
        // would drop them.
        if (waited && !engine.syncContext()->hasChanges())
            engine.syncContext()->reset();
        // The lane is released before done, so a caller that starts the next run from done finds
        // it free.
        sendBookTags(engine, [release, done](bool more, const cloud::CloudError &e) {
            release();
            done(more, e);
        });
    });
}

// Must run inside the upload lane and after the checks in syncBookTags, since it uses context,
// cache and client directly. The cache stays untouched until the answer arrives, so whatever was
// not confirmed still differs and is picked up by the next run.
void CloudOperations::sendBookTags(iCloudSyncManager &engine, std::function<void(bool, const cloud::CloudError &)> done)
{
    store::Context &db = *engine.syncContext();
    CloudCache &cache = *engine.cache();
    auto tool = QlModelTool::sharedInstanceWith(&db);
    const QString account = engine.client()->user();
    const int limit = engine.hasLastOperationError() ? 100 : 200;

    QList<QJsonObject> docs;
    QStringList saveList;
    QStringList deleteList;
    QHash<QString, QlCloudRecord> records;
    QHash<QString, MetaPending> pending;
    bool more = false;
    // One entry more than the limit fits: the check comes before each addition.
    auto full = [&] {
        // With a limit of 200, a batch of 200 entries still passes and takes the 201st; the next
        // candidate finds 201 > 200, sets more and is left for a later run.
        if (saveList.size() + deleteList.size() > limit) {
            more = true;
            return true;
        }
        return false;
    };
    // Record and pending values are stored under the record name because the server's answer
    // identifies its items only by that id.
    auto addSave = [&](const QlCloudRecord &record, QJsonObject doc, const MetaPending &p) {
        saveList << record.recordName;
        records.insert(record.recordName, record);
        pending.insert(record.recordName, p);
        docs << doc;
    };
    auto addDelete = [&](const QString &name) {
        const std::optional<CacheEntry> entry = cache.recordForKey(name);
        deleteList << name;
        QJsonObject doc{{QStringLiteral("_id"), name}, {QStringLiteral("_deleted"), true}};
        // CouchDB accepts the deletion of an existing document only with its current revision,
        // which the cache keeps as the change tag.
        if (entry && entry->record && !entry->record->changeTag.isEmpty())
            doc.insert(QStringLiteral("_rev"), entry->record->changeTag);
        docs << doc;
    };
    auto newRecord = [](const QString &type, const QString &name) {
        QlCloudRecord r;
        r.recordType = type;
        r.recordName = name;
        r.zoneName = iCloudSyncManager::ZoneName;
        return r;
    };

    // 1, 2: review records, new and deleted (changed ones are never sent again).
    if (const std::optional<ReviewDifferences> reviews = LocalDifferences::getLocalDiffernceForSpacedRepetition(db, cache)) {
        // Sorted so that a batch cut off by the limit takes the names in a fixed order, whatever
        // order the set has.
        QStringList added(reviews->newSet.cbegin(), reviews->newSet.cend());
        std::sort(added.begin(), added.end());
        for (const QString &name : std::as_const(added)) {
            if (full())
                break;
            // The record name is the review time in seconds: "1700000000.25" becomes 1700000000250
            // ms. Rounding matters because the product of two doubles can fall just below the
            // whole millisecond.
            const QDateTime time = QDateTime::fromMSecsSinceEpoch(qRound64(name.toDouble() * 1000.0), QTimeZone::utc());
            store::Record *activity = tool->getSpacedRepetitionByDate(time);
            if (!activity)
                continue;
            const QlCloudRecord record = newRecord(RecordType::SpacedRepetition, name);
            QJsonObject doc = CloudRecords::toDocument(record, CloudRecords::reviewFields(*activity), {}, account, {});
            const QByteArray drawing = CloudRecords::reviewDrawing(*activity);
            if (!drawing.isEmpty())
                CloudRecords::addAttachment(doc, QStringLiteral("drawing"), drawing);
            // No hash or JSON is kept for a review; its cache entry carries the review time
            // instead.
            addSave(record, doc, {QString(), QByteArray(), activity->valueForKey(QStringLiteral("time")).toDateTime()});
        }
        QStringList removed(reviews->delSet.cbegin(), reviews->delSet.cend());
        std::sort(removed.begin(), removed.end());
        for (const QString &name : std::as_const(removed)) {
            if (full())
                break;
            addDelete(name);
        }
    }

    // 3: document settings.
    QStringList seen;
    for (QlBookConfig *config : tool->getBookConfigs()) {
        QString identity = config->valueForKey(QStringLiteral("md5long")).toString();
        if (identity.isEmpty())
            identity = config->valueForKey(QStringLiteral("md5")).toString();
        if (identity.isEmpty())
            continue;
        // A 32 character identity is the old form. If the book is known and its md5real has
        // another length, the settings take that value over in md5long; otherwise they are not
        // uploaded.
        if (identity.size() == 32) {
            QlBook *book = tool->getBookFromMd5(identity);
            if (!book || book->md5real().size() == 32) {
                qCInfo(lcCloudSync).noquote() << "Old Book:" << config->title();
                // Still here: its cloud record must not be taken for deleted.
                seen << identity;
                continue;
            }
            identity = book->md5real();
            config->setValueForKey(QStringLiteral("md5long"), identity);
        }
        // Two settings can end up with the same identity, for instance after the replacement
        // above. The first one returned stays and later ones are deleted locally, so one cloud
        // record never stands for two.
        if (seen.contains(identity)) {
            db.deleteObject(config);
            continue;
        }
        seen << identity;
        const QString hash = config->hashOfDataCRC();
        const std::optional<CacheEntry> entry = cache.recordForKey(identity);
        // Unchanged since the last confirmed upload. An entry flagged otherKindOnly does not count
        // as one, even with an equal hash.
        if (entry && !entry->otherKindOnly && entry->hash == hash)
            continue;
        if (full())
            break;
        // Starting from the cached record keeps the change tag of the last save; a new record has
        // none.
        QlCloudRecord record = entry && entry->record ? *entry->record : newRecord(RecordType::BookConfig, identity);
        record.recordType = RecordType::BookConfig;
        record.recordName = identity;
        const QJsonObject doc = CloudRecords::toDocument(record, CloudRecords::bookConfigFields(*config), {}, account, {});
        // Hash and JSON are taken now, not when the answer comes: an edit made during the request
        // then differs from the cached hash and goes out next time.
        addSave(record, doc, {hash, QJsonDocument(QJsonObject::fromVariantMap(config->dictionaryOfDataCRC())).toJson(QJsonDocument::Compact), {}});
    }
    // 4: settings gone.
    if (!more) {
        // Needs the complete seen list, hence the check of more: after an early break the settings
        // not reached would look deleted and be removed from the cloud. A query without a result
        // deletes nothing.
        for (const QString &name : cache.recordsNotInKeys(seen, RecordType::BookConfig).value_or(QStringList())) {
            if (full())
                break;
            addDelete(name);
        }
    }

    // 5, 6: document tags.
    QStringList tagIds;
    QList<QlBookTag *> tags = tool->getBookTags();
    for (QlBookTag *tag : tags) {
        const QString id = tag->valueForKey(QStringLiteral("tagid")).toString();
        if (id.isEmpty())
            continue;
        // Collected in a pass of its own, so the list is complete even if the upload loop below
        // stops at the limit.
        tagIds << id;
    }
    if (!more) {
        for (QlBookTag *tag : tags) {
            const QString id = tag->valueForKey(QStringLiteral("tagid")).toString();
            if (id.isEmpty())
                continue;
            const QString hash = tag->hashOfDataCRC();
            const std::optional<CacheEntry> entry = cache.recordForKey(id);
            if (entry && !entry->otherKindOnly && entry->hash == hash)
                continue;
            if (full())
                break;
            QlCloudRecord record = entry && entry->record ? *entry->record : newRecord(RecordType::BookTag, id);
            record.recordType = RecordType::BookTag;
            record.recordName = id;
            const QJsonObject doc = CloudRecords::toDocument(record, CloudRecords::bookTagFields(*tag), {}, account, {});
            addSave(record, doc, {hash, QJsonDocument(QJsonObject::fromVariantMap(tag->dictionaryOfDataCRC())).toJson(QJsonDocument::Compact), {}});
        }
    }
    if (!more) {
        for (const QString &name : cache.recordsNotInKeys(tagIds, RecordType::BookTag).value_or(QStringList())) {
            if (full())
                break;
            addDelete(name);
        }
    }

    // The answer arrives after this method has returned, so the lists are captured by value; the
    // work is then moved into the engine's block.
    auto answered = [this, &engine, done, saveList, deleteList, records, pending, more](
                        const QList<cloud::ItemResult> &items, const cloud::CloudError &requestError) {
        engine.performBlock([this, &engine, done, saveList, deleteList, records, pending, more, items, requestError] {
            UserDefaults *d = engine.defaults();
            d->removeObjectForKey(SyncKeys::ModifyOpId);
            d->removeObjectForKey(SyncKeys::ModifyOpCache);
            d->removeObjectForKey(SyncKeys::ModifyOpShare);
            d->synchronize();
            CloudCache &cache = *engine.cache();
            cloud::CloudError error = requestError;
            QSet<QString> failed;
            if (!error) {
                for (const cloud::ItemResult &item : items) {
                    if (item.ok())
                        continue;
                    if (item.code == cloud::UnknownItem && deleteList.contains(item.id))
                        continue;   // already gone: its entry goes below
                    qCInfo(lcCloudSync).noquote() << "Error recordID:" << item.id << item.error << item.code;
                    failed.insert(item.id);
                }
                if (!failed.isEmpty())
                    error = cloud::CloudError::make(cloud::PartialFailure, QStringLiteral("partial_failure"),
                                                    QStringLiteral("some records were not saved"));
            }
            // A request that failed as a whole leaves the cache as it was; only a partial failure
            // still applies the items that succeeded.
            bool apply = !error;
            if (error) {
                engine.suspend();
                engine.reportError(error, QStringLiteral("syncBookTagsWithCompletionHandler"));
                switch (error.code) {
                case cloud::PartialFailure: {
                    QStringList missed;
                    for (const QString &name : saveList)
                        if (failed.contains(name))
                            missed << name;
                    for (const QString &name : deleteList)
                        if (failed.contains(name))
                            missed << name;
                    // Stored before handlePartialFailure, which receives no names itself; saves
                    // come first, then deletions.
                    engine.setMissedRecordIDs(missed);
                    engine.handlePartialFailure();
                    apply = true;
                    break;
                }
                case cloud::NetworkUnavailable:
                case cloud::NetworkFailure:
                    engine.handleNetworkError();
                    break;
                case cloud::NotAuthenticated:
                    engine.handleNotAuthenticated();
                    break;
                default:
                    engine.setNeedsResume();
                    break;
                }
            }
            if (apply) {
                for (const cloud::ItemResult &item : items) {
                    if (failed.contains(item.id))
                        continue;
                    if (deleteList.contains(item.id)) {
                        cache.removeRecordForKey(item.id);
                        continue;
                    }
                    if (!item.ok() || !pending.contains(item.id))
                        continue;
                    QlCloudRecord saved = records.value(item.id);
                    // The new revision replaces the old one, as the next update of this document
                    // has to name it.
                    saved.changeTag = item.rev;
                    const MetaPending p = pending.value(item.id);
                    cache.setRecord(saved, QString(), p.hash, p.json, p.date, item.id);
                }
            }
            // Runs after errors too, because replaced identities and deleted duplicates are local
            // changes that do not depend on the server's answer.
            saveAndRefresh(engine);
            done(more, error);
        });
    };
    if (docs.isEmpty()) {
        // Nothing to send: the run still saves the setting changes and answers.
        answered({}, {});
        return;
    }
    engine.client()->bulkDocs(databaseFor(engine, 0), docs, answered);
}

} // namespace cloudsync
