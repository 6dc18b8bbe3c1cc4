// SPDX-License-Identifier: AGPL-3.0-or-later
// The fetch of shared notebooks: the share databases this account accepted (their notebooks
// merge as shared ones) and those it shares itself (merged as its own, for its other devices),
// each from its own sequence. A share database that answers 404 or 403 was stopped: an
// accepted notebook stays here as a local notebook and the acceptance goes.
#include "CloudOperations.h"

#include "CloudCache.h"
#include "CloudQueries.h"
#include "CloudSyncLog.h"
#include "NotebookSharing.h"

#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/cloud/CouchClient.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QJsonArray>

#include <algorithm>
#include <memory>

namespace cloudsync {

namespace {

// Reads the share databases named in the private database and applies their changes to the local
// database and the record cache. fetchSharedChanges finds the share documents and visits their
// databases one after another, handing the fetch result from each to the next. fetchShareZone
// takes one page at a time: it merges, applies deletions, saves, and only then stores the
// database's sequence under this key, so a page that failed is read again. shareStopped undoes an
// acceptance. shareDatabaseFor and movedToShare answer from local data alone whether a notebook or
// record belongs to a share.
const QString kShareTokens = QStringLiteral("cloudsync_sharetokens");
// Notebooks our other devices moved into share databases.
const QString kMovedTopics = QStringLiteral("cloudsync_sharedtopics");
// Rows per page: 450 waiting changes arrive as 200, 200 and 50, and each page is saved before the
// next is requested.
constexpr int kSharedChangesPage = 200;

// One share database together with the private document that names it; id and revision of that
// document are carried along because shareStopped needs both to delete it.
struct ShareZone
{
    QString database;
    int kind = 1;             // 1 accepted from another account, 0 our own share
    QString topicId;
    QString docId;            // the private document naming it
    QString docRev;
};

// Sort key for merging a page: the share document, then notebooks, then notes, then the rest, so
// that a notebook is in place before the notes under it.
int typeOrder(const CloudRecords::Incoming &in)
{
    if (in.record.isShare)
        return 0;
    if (in.record.recordType == RecordType::Topic)
        return 1;
    if (in.record.recordType == RecordType::BookNote)
        return 2;
    return 3;
}

} // namespace

// A notebook's forumid decides first; the cache is asked for a share of our own only when the
// notebook is missing here or its forumid is empty.
std::optional<QString> CloudOperations::shareDatabaseFor(iCloudSyncManager &engine, const QString &topicId)
{
    auto tool = QlModelTool::sharedInstanceWith(engine.syncContext());
    if (QlTopic *topic = tool->getTopicFromId(topicId); topic && !topic->forumid().isEmpty()) {
        // The database is the part before the first colon: "share-ab12:T1" gives "share-ab12".
        const QString db = topic->forumid().section(QLatin1Char(':'), 0, 0);
        if (cloud::CouchClient::isValidDatabaseName(db))
            return db;
        // A forumid without a valid database name ends the search; it does not fall through to our
        // own shares.
        return std::nullopt;
    }
    if (CloudCache *cache = engine.cache()) {
        const QString own = NotebookSharing::ownShareDatabase(*cache, topicId);
        if (!own.isEmpty())
            return own;
    }
    return std::nullopt;
}

// Keeps the stored list free of duplicates and empty ids, and writes the defaults only when the
// state changes: noting a notebook twice as moved does nothing the second time.
void CloudOperations::noteMovedTopic(iCloudSyncManager &engine, const QString &topicId, bool isMoved)
{
    QStringList moved = QVariant(engine.defaults()->arrayForKey(kMovedTopics)).toStringList();
    if (topicId.isEmpty() || moved.contains(topicId) == isMoved)
        return;
    if (isMoved)
        moved << topicId;
    else
        moved.removeAll(topicId);
    engine.defaults()->setObjectForKey(moved, kMovedTopics);
    engine.defaults()->synchronize();
}

// Needs the engine's cache. A name without a cached record answers false, as nothing is known
// about where it lives.
bool CloudOperations::movedToShare(iCloudSyncManager &engine, const QString &name)
{
    std::optional<CacheEntry> entry = engine.cache()->recordForKey(name);
    if (!entry || !entry->record)
        return false;
    // This device already holds the record from a share database.
    const QString zone = entry->record->zoneName;
    if (!zone.isEmpty() && zone != engine.privateDatabase() && zone.startsWith(QLatin1String("share-")))
        return true;
    // Another device moved its notebook: found by walking up to the notebook.
    const QStringList moved = QVariant(engine.defaults()->arrayForKey(kMovedTopics)).toStringList();
    if (moved.isEmpty())
        return false;
    // A notebook starts with its own id, any other record with its parent. For a note below
    // another note of notebook T, the first lookup leads from the parent note to T; if T is in the
    // list the loop ends and the answer is true.
    QString topic = entry->record->recordType == RecordType::Topic ? name : entry->parentId;
    // At most three steps up, which also ends the walk if parent ids form a circle. A missing
    // entry gives an empty id, which is never in the list because noteMovedTopic refuses it.
    for (int depth = 0; depth < 3 && !topic.isEmpty() && !moved.contains(topic); ++depth) {
        std::optional<CacheEntry> up = engine.cache()->recordForKey(topic);
        topic = up ? up->parentId : QString();
    }
    return moved.contains(topic);
}

void CloudOperations::fetchSharedChanges(iCloudSyncManager &engine, int lastResult, std::function<void(int)> chained)
{
    // Each way out goes through here, so the refreshes also follow a failed fetch or one that
    // could not start. The caller's continuation runs first.
    auto done = [this, &engine, chained](int result) {
        chained(result);
        postFetchRefreshes(engine);
    };
    if (!engine.defaults()->boolForKey(SyncKeys::UseCloudSync) || !engine.cache() || !engine.syncContext() || !engine.client()) {
        done(lastResult);
        return;
    }
    const QJsonObject selector{{QStringLiteral("recordType"),
                                QJsonObject{{QStringLiteral("$in"), QJsonArray{CloudQueries::AcceptedShareType,
                                                                               NotebookSharing::OwnShareType}}}}};
    const QString privateDb = engine.privateDatabase();
    engine.client()->find(privateDb, selector, {QStringLiteral("_rev"), QStringLiteral("recordType"), QStringLiteral("fields")},
                          kSharedChangesPage, {}, [this, &engine, lastResult, done](const cloud::FindPage &page,
                                                                                   const cloud::CloudError &e) {
        engine.performBlock([this, &engine, lastResult, done, page, e] {
            if (e) {
                // Without the list of shares no share database is read, and the whole fetch counts
                // as failed.
                engine.reportError(e, QStringLiteral("fetchSharedChanges"));
                done(FetchFailed);
                return;
            }
            auto zones = std::make_shared<QList<ShareZone>>();
            for (const QJsonObject &doc : page.docs) {
                const QJsonObject f = doc.value(QLatin1String("fields")).toObject();
                ShareZone z;
                z.database = f.value(QLatin1String("database")).toString();
                // Decides how the records are merged and whether a vanished database ends an
                // acceptance.
                z.kind = doc.value(QLatin1String("recordType")).toString() == NotebookSharing::OwnShareType ? 0 : 1;
                z.topicId = f.value(QLatin1String("topicid")).toString();
                z.docId = doc.value(QLatin1String("_id")).toString();
                z.docRev = doc.value(QLatin1String("_rev")).toString();
                // Documents that name a database without the share prefix are skipped, so no other
                // kind of database is merged as a share.
                if (!z.database.startsWith(QLatin1String("share-")) || !cloud::CouchClient::isValidDatabaseName(z.database))
                    continue;
                // Two documents can name the same database. It is read once, with the kind and
                // document of the first.
                if (std::any_of(zones->begin(), zones->end(), [&z](const ShareZone &o) { return o.database == z.database; }))
                    continue;
                zones->append(z);
            }
            auto index = std::make_shared<int>(0);
            // The function holds a pointer to itself, which keeps it alive between the callbacks.
            // It is emptied at the end to break that circle, and only after done, which is one of
            // its captures.
            auto next = std::make_shared<std::function<void(int)>>();
            *next = [this, &engine, zones, index, next, done](int result) {
                if (*index >= zones->size()) {
                    done(result);
                    *next = nullptr;
                    return;
                }
                // The index moves on before the request starts, so the callback continues with the
                // following database.
                const ShareZone zone = zones->at((*index)++);
                fetchShareZone(engine, zone.database, zone.kind, zone.topicId, zone.docId, zone.docRev, result, *next);
            };
            (*next)(lastResult);
        });
    });
}

// Reads one page and calls itself for the next. The result comes in from the databases before this
// one and goes out through next, so an earlier failure is not lost.
void CloudOperations::fetchShareZone(iCloudSyncManager &engine, const QString &db, int kind, const QString &topicId,
                                     const QString &docId, const QString &docRev, int result, std::function<void(int)> next)
{
    // Read from the defaults on each call: a following page depends on the sequence stored just
    // before.
    const QString since = engine.defaults()->dictionaryForKey(kShareTokens).value(db).toString();
    engine.client()->changes(db, since, kSharedChangesPage, false, [=, this, &engine](const cloud::ChangesPage &page,
                                                                                  const cloud::CloudError &e) {
        engine.performBlock([=, this, &engine] {
            if (e) {
                // A database that is missing or closed to us is no failure of the fetch: the
                // incoming result is passed on unchanged. Only an accepted share is cleaned up;
                // one of our own is just passed over.
                const bool gone = e.httpStatus == 404 || e.httpStatus == 403 || e.code == cloud::UnknownItem
                    || e.code == cloud::PermissionFailure;
                if (gone) {
                    if (kind == 1)
                        shareStopped(engine, db, topicId, docId, docRev);
                    next(result);
                    return;
                }
                engine.reportError(e, QStringLiteral("fetchSharedChanges"));
                // The stored sequence can no longer be used. It is dropped so that the next fetch
                // starts without one; this fetch still reports a failure.
                if (e.code == cloud::ChangeTokenExpired) {
                    QVariantMap tokens = engine.defaults()->dictionaryForKey(kShareTokens);
                    tokens.remove(db);
                    engine.defaults()->setObjectForKey(tokens, kShareTokens);
                    engine.defaults()->synchronize();
                }
                next(FetchFailed);
                return;
            }
            // Drops objects loaded earlier, so the merge compares with the stored state.
            engine.syncContext()->reset();
            QStringList wanted;
            QStringList deleted;
            for (const QJsonValue &v : page.results) {
                const QJsonObject row = v.toObject();
                const QString id = row.value(QLatin1String("id")).toString();
                // Ids with a leading underscore are CouchDB's own, such as design documents, and
                // hold no records.
                if (id.startsWith(QLatin1Char('_')) || !cloud::CouchClient::isValidDocumentId(id))
                    continue;
                if (row.value(QLatin1String("deleted")).toBool()) {
                    deleted << id;
                    continue;
                }
                const QString rev = row.value(QLatin1String("changes")).toArray().first().toObject()
                                        .value(QLatin1String("rev")).toString();
                // The share document has the same id in each share database, so it is cached under
                // the database's name; otherwise two shares would overwrite each other's entry.
                std::optional<CacheEntry> entry = engine.cache()->recordForKey(id == NotebookSharing::ShareDocument
                                                                                   ? QStringLiteral("Share@") + db : id);
                if (entry && !entry->otherKindOnly && entry->record && entry->record->changeTag == rev)
                    continue; // an own upload, or already applied
                wanted << id;
            }
            // Rows already applied are not counted: of 200 rows with 190 known revisions, 7 to
            // read and 3 deleted, this gives 10.
            const int changes = int(wanted.size() + deleted.size());
            qCInfo(lcCloudSync).noquote() << QStringLiteral("shared changes: %1 to read, %2 deleted (%3)")
                                                 .arg(wanted.size()).arg(deleted.size()).arg(kind == 0 ? "ours" : "accepted");
            engine.addDownloadCount(changes);
            readDocuments(engine, db, wanted, 1, [=, this, &engine](const QList<CloudRecords::Incoming> &read,
                                                                   const QStringList &failed, const QStringList &,
                                                                   const cloud::CloudError &) {
                QList<CloudRecords::Incoming> docs = read;
                // A stable sort keeps the order in which records of the same kind were read.
                std::stable_sort(docs.begin(), docs.end(), [](const CloudRecords::Incoming &a, const CloudRecords::Incoming &b) {
                    return typeOrder(a) < typeOrder(b);
                });
                RecordMerge merge = merger(engine);
                for (CloudRecords::Incoming in : docs) {
                    if (in.record.isShare) {
                        // Cached under its database beside the notebook: the participants' list.
                        in.record.recordName = QStringLiteral("Share@") + db;
                        const QString parent = in.record.fields.value(QStringLiteral("topicid")).toString();
                        engine.cache()->setRecord(in.record, parent, {}, {}, QDateTime::currentDateTimeUtc(), in.record.recordName);
                        continue;
                    }
                    merge.mergeRecord(in, kind, false);
                }
                QList<SyncBuffer::Item> pending;
                // Deletions follow the merges. What handleDeletion puts into pending is written to
                // the buffer first and worked off from there.
                for (const QString &id : deleted)
                    handleDeletion(engine, id, pending);
                if (!pending.isEmpty()) {
                    if (!m_buffer.saveToSyncBuffer(pending))
                        m_bufferWriteFailed = true;
                    clearSyncBuffer(engine, true);
                }
                const bool saved = saveAndRefresh(engine);
                // The flag is cleared as it is read, so a failed buffer write does not count
                // against later pages too.
                if (!saved || std::exchange(m_bufferWriteFailed, false) || !failed.isEmpty()) {
                    // Not stored: fetched again next time rather than lost.
                    next(FetchFailed);
                    return;
                }
                // Only now, after the save, may the sequence move on. Stored earlier, it would
                // skip these changes for good if the save failed.
                QVariantMap tokens = engine.defaults()->dictionaryForKey(kShareTokens);
                tokens.insert(db, page.lastSeq);
                engine.defaults()->setObjectForKey(tokens, kShareTokens);
                engine.defaults()->synchronize();
                int now = result;
                // A failure stays a failure. Otherwise 0 changes after FetchNoData stay
                // FetchNoData, 0 changes after FetchNewData stay FetchNewData, and 3 changes give
                // FetchNewData in either case.
                if (now != FetchFailed)
                    now = (changes == 0 && now != FetchNewData) ? FetchNoData : FetchNewData;
                if (page.moreComing) {
                    // Relies on the sequence stored above; without it the same page would be read
                    // again.
                    fetchShareZone(engine, db, kind, topicId, docId, docRev, now, next);
                    return;
                }
                next(now);
            });
        });
    });
}

// Turns an accepted notebook into a local one and forgets the share. If the final deletion of the
// acceptance fails, the next fetch finds the document again and, while the database stays closed,
// returns here.
void CloudOperations::shareStopped(iCloudSyncManager &engine, const QString &db, const QString &topicId,
                                   const QString &docId, const QString &docRev)
{
    // The owner stopped sharing (or the database went): the notebook stays here as ours,
    // local only, so nothing is uploaded where it was never ours.
    auto tool = QlModelTool::sharedInstanceWith(engine.syncContext());
    // The colon belongs to the comparison: without it "share-a" would also match a notebook in
    // "share-ab". A notebook that has since been tied to another database is left alone.
    if (QlTopic *topic = tool->getTopicFromId(topicId); topic && topic->forumid().startsWith(db + QLatin1Char(':'))) {
        topic->setForumid(QString());
        topic->setSyncmode(1);
        topic->setValueForKey(QStringLiteral("syncdirty"), false);
    }
    CloudCache &cache = *engine.cache();
    // The cached records carry the share database as their zone, so movedToShare would go on
    // answering true for them if they stayed. The names are collected through the notebook's id
    // before its own entry goes.
    for (const QString &name : cache.recordsTreeForParentId(topicId))
        cache.removeRecordForKey(name);
    cache.removeRecordForKey(topicId);
    cache.removeRecordForKey(QStringLiteral("Share@") + db);
    saveAndRefresh(engine);
    QVariantMap tokens = engine.defaults()->dictionaryForKey(kShareTokens);
    // If the same database is accepted again later, it must be read from the start, as its cache
    // entries are gone.
    tokens.remove(db);
    engine.defaults()->setObjectForKey(tokens, kShareTokens);
    engine.defaults()->synchronize();
    qCInfo(lcCloudSync) << "a shared notebook's sharing stopped; it is kept on this device";
    // The acceptance goes, so the other devices stop asking too.
    if (!docRev.isEmpty())
        engine.client()->bulkDocs(engine.privateDatabase(),
                                  {QJsonObject{{QStringLiteral("_id"), docId}, {QStringLiteral("_rev"), docRev},
                                               {QStringLiteral("_deleted"), true}}},
                                  [](const QList<cloud::ItemResult> &, const cloud::CloudError &) {});
}

} // namespace cloudsync
