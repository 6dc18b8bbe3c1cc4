// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudOperations.h"

#include "CloudQueries.h"
#include "NotebookSharing.h"

#include "CloudCache.h"
#include "CloudSyncLog.h"
#include "LocalDifferences.h"

#include <db/QlModelTool.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlMedia.h>
#include <model/QlStorePaths.h>
#include <model/QlSyncForms.h>
#include <model/QlTopic.h>
#include <platform/cloud/CloudKeyValueStore.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

namespace cloudsync {

namespace {

// Upper limit on the change rows asked for in one request. A longer backlog comes in several
// pages, which fetchPage walks one after the other while the answer says more is coming.
constexpr int kChangesPage = 200;

// Beyond the user's setting, this checks that the cache, the sync context and the client exist.
// The code reached through syncNotebook, fetchPrivateChanges and refetchFailedRecords dereferences
// those three without further checks, so a new entry point needs this test as well.
bool syncOn(iCloudSyncManager &engine)
{
    return engine.defaults()->boolForKey(SyncKeys::UseCloudSync) && engine.cache() && engine.syncContext()
        && engine.client();
}

// The folder is created on each call if it is not there, so callers can write into it straight
// away. Both the packed bulk data of an upload and the attachments downloaded by readAttachments
// are put here.
QString attachmentFolder()
{
    const QString folder = QlStorePaths::processTempFolder(QStringLiteral("cloudsync"));
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// One notebook's upload chain; one batch at a time.
struct CloudOperations::Upload
{
    QString topicId;
    bool isPublic = false;
    bool force = false;
    // 0 for an ordinary upload, 2 for the public one. A shared notebook keeps 0 although db then
    // names its share database, so the kind alone does not tell where the records go.
    int kind = 0;
    QString db;
    std::function<void(const cloud::CloudError &)> done;

    // The batch being built or answered.
    QList<QJsonObject> docs;
    // Names of the records this batch writes, kept in step with docs, records and pending by
    // addSave. deleteList is its counterpart for the tombstones, and batchAnswered uses it to tell
    // the two sorts of answer apart.
    QStringList saveList;
    QStringList deleteList;
    QHash<QString, QlCloudRecord> records;          // record name → record sent (for the cache)
    struct Pending
    {
        QString parentId;
        QString hash;
        QByteArray json;
        QDateTime date;
        QString type;
    };
    // What the cache row of each sent record will hold, keyed by record name. It waits here until
    // the server has accepted the record, because a row written earlier would make an unsent
    // change look synchronised.
    QHash<QString, Pending> pending;
    // The packed bulk data of this batch, remembered so that batchAnswered can remove the
    // temporary files once the request has been answered.
    QList<CloudRecords::Bulk> bulks;
    QStringList fetchMedia;                          // media records to read by name
    // Other notebooks that notes of this batch link to. They are marked syncdirty after the batch
    // was accepted, at least in part.
    QSet<QString> referredTopics;
    // Estimated cost of the attachments only; the plain fields of the documents are not counted.
    // Compared with kBatchBytes before another note is taken in.
    qint64 bytes = 0;
    bool more = false;
    // The differences are worked out once per chain; notes sent or found unchanged in an
    // earlier batch are not looked at again.
    std::optional<NoteDifferences> diff;
    // Unlike the lists above, this set lives through the whole chain and is emptied only when the
    // chain turns to the public database.
    QSet<QString> handled;
    // The changed and new notes in the order looked at (made once), and the first of them not
    // looked at yet: those before it were sent, found unchanged or can never be sent.
    std::optional<QStringList> ids;
    // Index into ids where the next batch goes on. It is valid only because ids is fixed once per
    // chain; building the list again from the sets could give another order.
    qsizetype cursor = 0;
};

CloudOperations::CloudOperations(QString bufferFolder, std::shared_ptr<LinkedDocumentDownloads> drive)
    : m_buffer(std::move(bufferFolder))
    , m_drive(std::move(drive))
{}

CloudOperations::~CloudOperations() = default;

// Created on first use and kept from then on. The engine given to the first call is the one
// CloudQueries is built with; the argument of later calls has no effect.
CloudQueries *CloudOperations::queries(iCloudSyncManager &engine)
{
    std::call_once(m_queriesOnce, [this, &engine] { m_queries = std::make_unique<CloudQueries>(engine, *this); });
    return m_queries.get();
}

// Only kind 2 leads to the public database, by the stored choice or the default name. Any other
// kind, 1 included, gives the private database, so code that deals with a share database has to
// find its name by another way, as syncNotebook and refetchSharedRecords do.
QString CloudOperations::databaseFor(iCloudSyncManager &engine, int kind)
{
    if (kind == 2) {
        const QString chosen = engine.defaults()->stringForKey(PublicDatabaseKey);
        return chosen.isEmpty() ? DefaultPublicDatabase : chosen;
    }
    return engine.privateDatabase();
}

// Each call builds a fresh merger over the engine's context and cache, with m_state as the shared
// place for its results: dirty notebooks, conflicts, links, search changes. Those take effect in
// saveAndRefresh, so a merge must be followed by it. The callbacks hold the engine by reference,
// so the merger must not outlive it. The call also renews m_state.searchEnabled, which
// clearSyncBuffer reads afterwards.
RecordMerge CloudOperations::merger(iCloudSyncManager &engine)
{
    RecordMerge::Env env;
    env.db = engine.syncContext();
    env.cache = engine.cache();
    env.defaults = engine.defaults();
    env.currentUser = engine.client()->user();
    env.conflicted = [&engine] { return engine.conflictedTopics(); };
    env.setConflicted = [&engine](const QStringList &t) { engine.setConflictedTopics(t); };
    env.state = &m_state;
    m_state.searchEnabled = engine.defaults()->boolForKey(NoteSearchItems::EnabledKey);
    return RecordMerge(env);
}

// --- Upload ---

void CloudOperations::syncNotebook(iCloudSyncManager &engine, const QString &topicId, bool isPublic, bool force,
                                   std::function<void(const cloud::CloudError &)> done)
{
    // With synchronisation off, done is called at once and the upload lane is not touched.
    // Otherwise the work is queued through runUpload, and done is called when the whole chain of
    // batches has ended.
    if (!syncOn(engine)) {
        done(notAvailableError());
        return;
    }
    runUpload(engine, [this, &engine, topicId, isPublic, force, done = std::move(done)](std::function<void()> release,
                                                                                        bool waited) {
        auto up = std::make_shared<Upload>();
        up->topicId = topicId;
        up->isPublic = isPublic;
        up->force = force;
        up->kind = isPublic ? 2 : 0;
        // The default target follows from the kind; for a private upload, shareDatabaseFor may
        // then replace it. The kind stays 0 in that case.
        up->db = databaseFor(engine, up->kind);
        // A shared notebook's records live in its share database.
        if (!isPublic)
            if (std::optional<QString> share = shareDatabaseFor(engine, topicId))
                up->db = *share;
        // The lane is given back before done runs. If nothing else is waiting, an upload that done
        // asks for can therefore start at once instead of queueing behind the one that has just
        // ended.
        up->done = [release, done](const cloud::CloudError &e) {
            release();
            done(e);
        };
        // What the main thread saved while this upload waited its turn.
        if (waited && !engine.syncContext()->hasChanges())
            engine.syncContext()->reset();
        uploadBatch(engine, up);
    });
}

// Runs one upload at a time. A job gets a release function, to be called when its last answer has
// been dealt with, and a flag telling whether it had to wait. The running flag and the queue have
// no lock here, so calls must not overlap on different threads.
void CloudOperations::runUpload(iCloudSyncManager &engine, std::function<void(std::function<void()>, bool)> job)
{
    const bool waits = m_uploadRunning;
    auto start = [this, &engine, waits, job = std::move(job)] {
        // Shared by the copies of release, so that only the first call moves the queue on. If done
        // throws after the job has already released, the catch block below calls release again;
        // without this flag that would start a second upload beside the one just begun.
        auto released = std::make_shared<bool>(false);
        auto release = [this, &engine, released] {
            if (!std::exchange(*released, true))
                nextUpload(engine);
        };
        try {
            job(release, waits);
        } catch (...) {
            release(); // a broken upload must not hold the lane for good
            throw;
        }
    };
    if (waits) {
        m_waitingUploads.push_back(std::move(start));
        return;
    }
    m_uploadRunning = true;
    start();
}

void CloudOperations::nextUpload(iCloudSyncManager &engine)
{
    if (m_waitingUploads.empty()) {
        m_uploadRunning = false;
        return;
    }
    // The lane stays taken for the next one, so an upload asked for meanwhile queues behind it.
    std::function<void()> next = std::move(m_waitingUploads.front());
    m_waitingUploads.pop_front();
    // Started through the engine instead of being called here, since this function runs inside the
    // release of the upload that is ending.
    engine.performBlockLater(std::move(next));
}

// Builds one batch and hands it to sendBatch; batchAnswered calls back here while up->more is set.
// Deleted notes go in batches of their own, then come the notebook record and its changed and new
// notes with their media. The lists of the previous batch are emptied first, while diff, handled,
// ids and cursor carry the progress of the chain from one batch to the next.
void CloudOperations::uploadBatch(iCloudSyncManager &engine, std::shared_ptr<Upload> up)
{
    store::Context &db = *engine.syncContext();
    CloudCache &cache = *engine.cache();
    auto tool = QlModelTool::sharedInstanceWith(&db);
    const QString account = engine.client()->user();
    up->docs.clear();
    up->saveList.clear();
    up->deleteList.clear();
    up->records.clear();
    up->pending.clear();
    up->bulks.clear();
    up->fetchMedia.clear();
    up->referredTopics.clear();
    up->bytes = 0;
    up->more = false;

    QlTopic *topic = tool->getTopicFromId(up->topicId);
    // A notebook that no longer exists on this device ends the chain without an error. This is
    // checked for each batch, as it may have been deleted while the last one was under way.
    if (!topic) {
        up->done({});
        return;
    }
    // The mark is stored before anything is sent and cleared only in batchAnswered after success.
    // If the process stops in between, the notebook is still known to need an upload.
    if (!topic->valueForKey(QStringLiteral("syncdirty")).toBool()) {
        topic->setValueForKey(QStringLiteral("syncdirty"), true);
        db.save();
    }
    const int batch = engine.batchCount();
    const bool indexNotes = engine.defaults()->boolForKey(NoteSearchItems::EnabledKey);
    qCInfo(lcCloudSync).noquote() << "Start uploading:" << topic->valueForKey(QStringLiteral("title")).toString()
                                  << "flags:" << topic->flags();
    std::optional<CacheEntry> entry = cache.recordForKey(up->topicId, up->isPublic);
    // A row marked otherKindOnly does not count as a row for this upload, so the notebook is
    // handled as one not uploaded here yet.
    if (entry && entry->otherKindOnly)
        entry.reset();
    const bool shared = !topic->forumid().isEmpty() && !up->isPublic;
    if (!entry && shared) {
        // A shared notebook without a cache row is never deleted with its edits: its document
        // is read again from its database; without one the notebook stays here, local only.
        const QString shareDb = topic->forumid().section(QLatin1Char(':'), 0, 0);
        // The database is the part of forumid before the first colon: "share-x:abc" gives
        // "share-x". Whatever the answer, this upload ends with it and sends nothing. After a good
        // read the document has been merged with kind 1, and the edits go up with a later
        // syncNotebook.
        engine.client()->getDocument(shareDb, up->topicId, [this, &engine, up, shareDb](const QJsonObject &doc,
                                                                                         const cloud::CloudError &e) {
            engine.performBlock([this, &engine, up, doc, e, shareDb] {
                auto tool = QlModelTool::sharedInstanceWith(engine.syncContext());
                // Looked up again because the answer arrives later, in another block, when the
                // notebook may have gone from the context.
                QlTopic *t = tool->getTopicFromId(up->topicId);
                if (!e) {
                    if (auto in = CloudRecords::fromDocument(doc, shareDb)) {
                        merger(engine).mergeRecord(*in, 1, false);
                        saveAndRefresh(engine);
                    }
                    up->done({});
                    return;
                }
                // Only a definite "not there" turns the notebook into a local one: syncmode 1, no
                // longer dirty, and the reason reported to the engine while done gets no error.
                // Another error, such as a lost connection, goes to done and leaves the notebook
                // dirty, so the upload can be tried again.
                if (e.code == cloud::UnknownItem && t) {
                    t->setSyncmode(1);
                    t->setValueForKey(QStringLiteral("syncdirty"), false);
                    engine.syncContext()->save();
                    engine.reportError(cloud::CloudError::make(cloud::UnknownItem, QStringLiteral("share_gone"),
                                                               QStringLiteral("the shared notebook is no longer in the cloud; "
                                                                              "it is kept on this device only")),
                                       QStringLiteral("syncNotebook"));
                    up->done({});
                    return;
                }
                up->done(e);
            });
        });
        return;
    }
    QlCloudRecord topicRecord;
    // The cached record carries the change tag of the version last seen, which the server needs to
    // accept an update. A notebook without one starts as a new record without a tag.
    if (entry && entry->record) {
        topicRecord = *entry->record;
    } else {
        topicRecord.recordType = RecordType::Topic;
        topicRecord.recordName = up->topicId;
        topicRecord.zoneName = up->db;
    }

    // Deleted notes first, in batches of their own.
    if (!up->diff)
        up->diff = LocalDifferences::getLocalDiffernceForSync(db, cache, up->topicId, up->isPublic);
    const std::optional<NoteDifferences> &diff = up->diff;
    // No value means the notes could not be read, which is not the same as having no differences.
    // Going on would end in a success that clears syncdirty with the changes still unsent.
    if (!diff) {
        up->done(cloud::CloudError::make(cloud::InvalidArguments, QStringLiteral("local_read"),
                                         QStringLiteral("the notebook's notes could not be read")));
        return;
    }
    // The account that created a record is held in the serverMetadata of its cached record. When
    // that is empty or there is no record, the fallback counts as the creator.
    auto creatorOf = [](const CacheEntry &e, const QString &fallback) {
        const QString c = e.record ? QString::fromUtf8(e.record->serverMetadata) : QString();
        return c.isEmpty() ? fallback : c;
    };
    for (const QString &noteId : diff->delSet) {
        if (up->handled.contains(noteId))
            continue;
        // The test comes before the note is added, so the limit can be passed slightly. With a
        // batch of 50, a note is still begun at a total of 50, and its media records are added
        // with it; the next note then stops the loop and sets more.
        if (up->saveList.size() + up->deleteList.size() > batch) {
            up->more = true;
            break;
        }
        std::optional<CacheEntry> noteEntry = cache.recordForKey(noteId, up->isPublic);
        // Without a cache row of this kind there is no known copy on the server, so there is
        // nothing to delete.
        if (!noteEntry || noteEntry->otherKindOnly)
            continue;
        if (shared && creatorOf(*noteEntry, account) != account)
            continue; // only one's own notes leave a shared notebook
        // The media records belonging to the note are deleted along with it; otherwise they would
        // stay on the server with no note naming them. Each tombstone needs the change tag last
        // seen as its _rev, so media without a cached record are left out.
        for (const QString &media : cache.recordsForParentId(noteId, RecordType::Media, up->isPublic).value_or(QStringList())) {
            if (auto m = cache.recordForKey(media, up->isPublic); m && m->record) {
                up->deleteList << media;
                up->docs << QJsonObject{{QStringLiteral("_id"), media}, {QStringLiteral("_rev"), m->record->changeTag},
                                        {QStringLiteral("_deleted"), true}};
            }
        }
        up->deleteList << noteId;
        up->handled.insert(noteId);
        // Only noted in m_state here. The index itself is changed in saveAndRefresh, after the
        // store was saved.
        if (indexNotes)
            m_state.search.noteDeleted(noteId);
        if (noteEntry->record)
            up->docs << QJsonObject{{QStringLiteral("_id"), noteId}, {QStringLiteral("_rev"), noteEntry->record->changeTag},
                                    {QStringLiteral("_deleted"), true}};
    }
    // Adds a record to the four collections that must agree with each other. A second record of
    // the same name is ignored, so one request does not hold two versions of one document.
    auto addSave = [&](const QlCloudRecord &record, const QJsonObject &doc, const Upload::Pending &p) {
        if (up->records.contains(record.recordName))
            return;
        up->saveList << record.recordName;
        up->records.insert(record.recordName, record);
        up->pending.insert(record.recordName, p);
        up->docs << doc;
    };
    const QString tempFolder = attachmentFolder();

    // An empty deleteList means this batch is free for the notebook and its notes. A batch with
    // note deletions skips this part and sets more at the end, so that another batch follows.
    // Media that a note no longer uses are the exception: their tombstones travel with the changed
    // note below.
    if (up->deleteList.isEmpty()) {
        // The notebook record.
        const QString topicHash = topic->hashOfDataCRC();
        const bool syncMode0 = topic->syncmode().toInt() == 0;
        // The notebook record goes up when its checksum differs from the cached one. If it has no
        // cache row, it also needs syncmode 0: a notebook in another mode is not created on the
        // server from here.
        if ((!entry || topicHash != entry->hash) && (entry || syncMode0)) {
            const QVariantMap crc = topic->dictionaryOfDataCRC();
            // Without a cache row there is nothing to compare with. "title" then stands in as a
            // changed field, so the test for thumbnails below cannot hold back a first upload.
            const QSet<QString> changed = entry ? CloudRecords::changedFields(RecordType::Topic, entry->jsonData, crc)
                                                : QSet<QString>{QStringLiteral("title")};
            // When the thumbnails are the one thing that changed, the notebook record is not sent.
            // A change of thumbnails together with another field is sent.
            if (!(changed.size() == 1 && changed.contains(QStringLiteral("thumbnails")))) {
                const QVariantMap fields = CloudRecords::topicFields(*topic);
                CloudRecords::Bulk bulk = CloudRecords::packBulk(RecordType::Topic, fields, tempFolder);
                up->bulks << bulk;
                if (bulk.asAttachment)
                    up->bytes += CloudRecords::attachmentCost(bulk.encoding.size());
                const QJsonObject doc = CloudRecords::toDocument(topicRecord, fields, bulk,
                                                                 entry ? creatorOf(*entry, account) : account, {});
                addSave(topicRecord, doc,
                        {topic->forumid(), topicHash, CloudRecords::cacheJson(crc, bulk.asAttachment),
                         topic->valueForKey(QStringLiteral("date")).toDateTime(), RecordType::Topic});
            }
        }

        // Changed and new notes.
        QList<QlBookNote *> forced;
        // A forced run looks at all notes of the notebook instead of the computed differences. The
        // list is fetched again for each batch and gone through from the start; it moves forward
        // because notes already accepted now match the checksum in their cache row.
        if (up->force) {
            store::FetchRequest request(QlBookNote::entityName());
            request.setPredicateFormat(QStringLiteral("topicid = %@"), {up->topicId});
            if (auto rows = db.fetch(request))
                for (store::Record *r : rows.value())
                    if (auto *n = dynamic_cast<QlBookNote *>(r))
                        forced << n;
        } else if (!up->ids) {
            // Changed notes come before new ones. The order within a set is not defined, so the
            // list is made once and the cursor can rely on it.
            QStringList ids(diff->changeSet.begin(), diff->changeSet.end());
            ids += QStringList(diff->newSet.begin(), diff->newSet.end());
            up->ids = std::move(ids);
            up->cursor = 0;
        }
        static const QStringList kNoIds;
        const QStringList &ids = up->ids ? *up->ids : kNoIds;
        const qsizetype count = up->force ? forced.size() : ids.size();
        // Notes, their cache rows and the names of their cached media are read a chunk at a
        // time, only as far as the batch goes.
        QHash<QString, QlBookNote *> chunkNotes;
        QHash<QString, CacheEntry> chunkEntries;
        QHash<QString, QStringList> chunkMedia;
        qsizetype chunkEnd = 0;
        auto readChunk = [&](qsizetype from) {
            // Two more than the limit covers a full batch with one read. With a batch of 50 and
            // one record per note, the limit test lets 51 notes in and stops at the 52nd, which
            // has to be loaded as well to reach that test.
            const qsizetype size = batch + 2;
            chunkEnd = std::min(count, from + size);
            QStringList noteIds;
            for (qsizetype k = from; k < chunkEnd; ++k) {
                if (up->force)
                    noteIds << forced.at(k)->noteid();
                else if (!up->handled.contains(ids.at(k)))
                    noteIds << ids.at(k);
            }
            chunkNotes.clear();
            // A forced run already holds its notes and needs only the cache rows and media names.
            // Otherwise the notes are fetched by id; if several share an id, the first one
            // returned is used.
            if (!up->force && !noteIds.isEmpty()) {
                store::FetchRequest request(QlBookNote::entityName());
                request.setPredicateFormat(QStringLiteral("noteid in %@"), {noteIds});
                if (auto rows = db.fetch(request))
                    for (store::Record *r : rows.value())
                        if (auto *n = dynamic_cast<QlBookNote *>(r); n && !chunkNotes.contains(n->noteid()))
                            chunkNotes.insert(n->noteid(), n);
            }
            chunkEntries = cache.recordsForKeys(noteIds, up->isPublic);
            chunkMedia = cache.recordsForParentIds(noteIds, RecordType::Media, up->isPublic);
        };
        qsizetype i = up->force ? 0 : up->cursor;
        for (; i < count; ++i) {
            if (!up->force && up->handled.contains(ids.at(i)))
                continue;
            // chunkEnd starts at 0, so the first note looked at triggers a read, wherever the
            // cursor stands. With the cursor at 60 and a batch of 50 this reads positions 60 to
            // 111, and the next read happens at 112.
            if (i >= chunkEnd)
                readChunk(i);
            QlBookNote *note = up->force ? forced.at(i) : chunkNotes.value(ids.at(i));
            // The id is in the differences but no note was found for it. This happens only in an
            // unforced run, since the forced list holds notes that were found, so ids can be
            // indexed here.
            if (!note) {
                up->handled.insert(ids.at(i));
                continue;
            }
            const QString noteId = note->noteid();
            if (noteId.isEmpty())
                continue;
            // For a note that is no flashcard, evernoteid names another note. If that one lies in
            // a different notebook, its notebook is remembered so that it is uploaded too.
            if (!note->flashcard() && !note->evernoteid().isEmpty()) {
                if (QlBookNote *target = tool->getNoteFromId(note->evernoteid()); target && target->topicid() != up->topicId)
                    up->referredTopics.insert(target->topicid());
            }
            std::optional<CacheEntry> noteEntry;
            if (auto known = chunkEntries.constFind(noteId); known != chunkEntries.cend() && !known->otherKindOnly)
                noteEntry = *known;
            // The checksums once: the hash is their digest.
            const QVariantMap crc = note->dictionaryOfDataCRC();
            const QString hash = QlSyncForms::digestText(QlSyncForms::valueText(crc));
            // The content equals what was last synchronised. Marking it as handled keeps later
            // batches from calculating its checksums again.
            if (noteEntry && noteEntry->hash == hash) {
                up->handled.insert(noteId);
                continue;
            }
            if (m_refused.value(noteId) == hash) {
                up->handled.insert(noteId);
                continue; // refused by the server as it stands: not again until it changes
            }
            // Tested after unchanged and refused notes were passed over, so more is set only when
            // a note that may need sending is left. Leaving the loop here keeps i on this note,
            // and the next batch begins with it. As the test looks at what is already collected,
            // one note with large media can carry the batch beyond kBatchBytes.
            if (up->saveList.size() + up->deleteList.size() > batch || up->bytes > kBatchBytes) {
                up->more = true;
                break;
            }
            QlCloudRecord record;
            if (noteEntry && noteEntry->record) {
                // The checksum differs, yet no field counts as changed against the cached data. A
                // forced run does not upload such a note.
                if (up->force && CloudRecords::changedFields(RecordType::BookNote, noteEntry->jsonData, crc).isEmpty())
                    continue;
                record = *noteEntry->record;
            } else {
                record.recordType = RecordType::BookNote;
                record.recordName = noteId;
                record.zoneName = up->db;
            }
            const QVariantMap fields = CloudRecords::noteFields(*note);
            CloudRecords::Bulk bulk = CloudRecords::packBulk(RecordType::BookNote, fields, tempFolder);
            up->bulks << bulk;
            if (bulk.asAttachment)
                up->bytes += CloudRecords::attachmentCost(bulk.encoding.size());
            // The creator is kept from the cached record, so editing someone else's note in a
            // shared notebook does not make it one's own. In the public database the document
            // names no parent; elsewhere the parent is the notebook.
            const QJsonObject doc = CloudRecords::toDocument(record, fields, bulk,
                                                             noteEntry ? creatorOf(*noteEntry, account) : account,
                                                             up->isPublic ? QString() : up->topicId);
            // The checksum is the one taken from the content being sent. Should the note be edited
            // before the answer comes, the cached checksum will not match it and it is found as
            // changed again.
            addSave(record, doc,
                    {note->topicid(), hash, CloudRecords::cacheJson(crc, bulk.asAttachment), note->note_date(),
                     RecordType::BookNote});
            // Marked when put into the batch, not when accepted. That is enough because an error
            // ends the chain, and a new chain starts with an empty set.
            up->handled.insert(noteId);
            if (indexNotes)
                m_state.search.noteChanged(*note, topic->valueForKey(QStringLiteral("title")).toString());

            // Media of the note.
            QSet<QString> cachedHashes;
            // For media the cached hash is the md5 of the content, so this leads from an md5 back
            // to the record name when a medium has to be deleted.
            QHash<QString, QString> cachedNames;
            for (const QString &m : chunkMedia.value(noteId)) {
                if (auto me = cache.recordForKey(m, up->isPublic); me && !me->otherKindOnly) {
                    cachedHashes.insert(me->hash);
                    cachedNames.insert(me->hash, m);
                }
            }
            const QSet<QString> media = note->mediaSet();
            for (const QString &md5 : media) {
                // An empty md5 names nothing, and a medium with a cache row under this note has
                // been uploaded before. Media are identified by their content, so changed content
                // appears as another md5 and another record.
                if (md5.isEmpty() || cachedHashes.contains(md5))
                    continue;
                const QString name = CloudRecords::mediaRecordName(noteId, md5);
                if (cache.recordForKey(name, up->isPublic))
                    continue;
                QlMedia *local = tool->getMediaObjectFromHash(md5);
                const QByteArray bytes = local ? local->data() : QByteArray();
                // There are three cases. Content on this device is uploaded as the attachment
                // "data". No local object at all puts the name on the list to be read from the
                // server before sending. A local object without content leads to neither.
                if (!bytes.isEmpty()) {
                    QlCloudRecord m;
                    m.recordType = RecordType::Media;
                    m.recordName = name;
                    m.zoneName = up->db;
                    QJsonObject mdoc = CloudRecords::toDocument(m, CloudRecords::mediaFields(up->topicId), {}, account,
                                                                up->isPublic ? QString() : noteId);
                    CloudRecords::addAttachment(mdoc, QStringLiteral("data"), bytes);
                    up->bytes += CloudRecords::attachmentCost(bytes.size()) + kMediaOverhead;
                    // For a medium the parent is the note and the hash is the md5. It has no
                    // checksums or date of its own to cache.
                    addSave(m, mdoc, {noteId, md5, {}, {}, RecordType::Media});
                } else if (!local && !up->fetchMedia.contains(name)) {
                    up->fetchMedia << name;
                }
            }
            // Media known from the last upload that the note does not name any more are deleted on
            // the server. In a shared notebook this is done only for one's own notes, like the
            // deletion of notes above.
            for (const QString &md5 : std::as_const(cachedHashes)) {
                if (media.contains(md5))
                    continue;
                if (shared && noteEntry && creatorOf(*noteEntry, account) != account)
                    continue;
                const QString name = cachedNames.value(md5);
                if (auto me = cache.recordForKey(name, up->isPublic); me && me->record) {
                    up->deleteList << name;
                    up->docs << QJsonObject{{QStringLiteral("_id"), name}, {QStringLiteral("_rev"), me->record->changeTag},
                                            {QStringLiteral("_deleted"), true}};
                }
            }
        }
        // After a break this is the first note not sent; after a full pass it equals the number of
        // ids, and a further batch finds no notes left.
        if (!up->force)
            up->cursor = i;
    } else if (!up->more) {
        // Deletions done, the notes come next.
        up->more = true;
    }

    if (up->fetchMedia.isEmpty()) {
        sendBatch(engine, up);
        return;
    }
    // Media a note names but this device lacks: read by record name, kept under their hash.
    const QStringList names = up->fetchMedia;
    // The batch waits for this read, but not for its success: the lists given to the callback are
    // ignored and the batch is sent either way. Media that could not be read do not hold up the
    // notes.
    refetchRecordIDs(engine, names, up->kind, [this, &engine, up](const QStringList &, const cloud::CloudError &) {
        saveAndRefresh(engine);
        sendBatch(engine, up);
    });
}

// The answer is passed on through performBlock, so that batchAnswered works on the sync context in
// the engine's block and not in the client's callback. A batch without documents takes the same
// way, since the success path there is what clears syncdirty.
void CloudOperations::sendBatch(iCloudSyncManager &engine, std::shared_ptr<Upload> up)
{
    const QList<QJsonObject> docs = up->docs;
    engine.client()->bulkDocs(up->db, docs, [this, &engine, up](const QList<cloud::ItemResult> &items,
                                                                 const cloud::CloudError &e) {
        engine.performBlock([this, &engine, up, items, e] { batchAnswered(engine, up, items, e); });
    });
}

// Takes in the server's answer: sorts the failures, tells the engine, updates the cache for the
// records that were accepted, saves, and then continues the chain, turns to the public database or
// ends it. The cache is written only here, which is why a record that failed is still found as
// changed next time.
void CloudOperations::batchAnswered(iCloudSyncManager &engine, std::shared_ptr<Upload> up,
                                    const QList<cloud::ItemResult> &items, const cloud::CloudError &requestError)
{
    // Removed whatever the answer was. A batch built later packs its own files and does not come
    // back to these.
    for (const CloudRecords::Bulk &bulk : std::as_const(up->bulks))
        CloudRecords::removeAssetFile(bulk);
    UserDefaults *d = engine.defaults();
    // A long-lived operation's marks go once answered; without marks nothing is written, so a
    // batch does not cost a settings write.
    const QStringList marks{SyncKeys::ModifyOpId, SyncKeys::ModifyOpCache, SyncKeys::ModifyOpShare};
    if (std::any_of(marks.cbegin(), marks.cend(), [d](const QString &key) { return d->objectForKey(key).isValid(); })) {
        for (const QString &key : marks)
            d->removeObjectForKey(key);
        d->synchronize();
    }
    store::Context &db = *engine.syncContext();
    CloudCache &cache = *engine.cache();
    auto tool = QlModelTool::sharedInstanceWith(&db);

    cloud::CloudError error = requestError;
    QSet<QString> failed;
    QList<cloud::ItemResult> retryable;
    if (!requestError) {
        // Failures fall into three groups. A deletion of something unknown to the server counts as
        // done. A refusal for lack of permission is reported and remembered with the checksum
        // sent, so the note is offered again only after it changes. The others can be retried and
        // turn the batch into a partial failure. When the request itself failed there are no
        // single answers to sort.
        for (const cloud::ItemResult &item : items) {
            if (item.ok())
                continue;
            if (item.code == cloud::UnknownItem && up->deleteList.contains(item.id)) {
                cache.removeRecordForKey(item.id, up->isPublic); // already gone: done
                continue;
            }
            failed.insert(item.id);
            if (item.code == cloud::PermissionFailure) {
                // Refused for this account: failed without a retry loop.
                m_refused.insert(item.id, up->pending.value(item.id).hash);
                engine.reportError(cloud::CloudError::make(cloud::PermissionFailure, item.error, item.reason),
                                   QStringLiteral("modifyRecords"));
                continue;
            }
            retryable << item;
        }
        if (!retryable.isEmpty())
            error = cloud::CloudError::make(cloud::PartialFailure, QStringLiteral("partial_failure"),
                                            QStringLiteral("some records were not saved"));
    }
    qCInfo(lcCloudSync).noquote() << QStringLiteral("SaveRecords:%1 DeleteRecords:%2").arg(up->saveList.size()).arg(up->deleteList.size());
    if (error)
        engine.handleUploadBatchError(error, retryable, up->saveList, up->deleteList, up->kind, up->topicId);
    else
        engine.batchSucceeded(up->saveList);

    QlTopic *topic = tool->getTopicFromId(up->topicId);
    // After a partial failure the accepted records are still entered in the cache, otherwise they
    // would be sent again with an outdated change tag. After a failure of the whole request the
    // cache rows of this batch stay as they were.
    if (!error || error.code == cloud::PartialFailure) {
        // The mark goes away only if no batch is outstanding and the notebook was not edited while
        // this one was under way. After a partial failure it is not touched and stays set.
        if (!error && topic) {
            engine.setLastErrorTopic(up->topicId, {});
            topic->setValueForKey(QStringLiteral("syncdirty"), up->more || engine.changedDuringUpload(up->topicId));
        }
        // The targets of links in other notebooks need an upload of their own for those links to
        // lead somewhere in the cloud.
        for (const QString &other : std::as_const(up->referredTopics))
            if (QlTopic *t = tool->getTopicFromId(other))
                t->setValueForKey(QStringLiteral("syncdirty"), true);
        cache.prefetchRows(up->saveList, up->isPublic);
        for (const cloud::ItemResult &item : items) {
            if (!item.ok() || failed.contains(item.id))
                continue;
            if (up->deleteList.contains(item.id)) {
                cache.removeRecordForKey(item.id, up->isPublic);
                continue;
            }
            if (!up->pending.contains(item.id))
                continue;
            const Upload::Pending p = up->pending.value(item.id);
            // Starts from the record as sent and takes over the new revision, which the next
            // update or deletion has to name. A creator already known is kept; a record without
            // one was created by this account.
            QlCloudRecord saved = up->records.value(item.id);
            saved.changeTag = item.rev;
            saved.serverMetadata = saved.serverMetadata.isEmpty() ? engine.client()->user().toUtf8() : saved.serverMetadata;
            cache.setRecord(saved, p.parentId, p.hash, p.json, p.date, item.id, up->isPublic);
            const QString author = CloudRecords::authorOf(QString::fromUtf8(saved.serverMetadata), engine.client()->user());
            // The author is written only when it differs. Setting the same value each time would
            // give the context changes to save and set off a refresh for nothing.
            if (p.type == RecordType::BookNote) {
                if (QlBookNote *note = tool->getNoteFromId(item.id); note && note->author() != author)
                    note->setValueForKey(QStringLiteral("author"), author);
            } else if (p.type == RecordType::Topic && topic
                       && topic->valueForKey(QStringLiteral("author")).toString() != author) {
                topic->setValueForKey(QStringLiteral("author"), author);
            }
        }
        cache.prefetchRows({}, up->isPublic); // nothing read ahead outlives the batch
    }
    saveAndRefresh(engine);

    // The next batch is built only after one without error. Otherwise the chain stops, and the
    // notebook stays marked for a later upload.
    if (up->more && !error) {
        uploadBatch(engine, up);
        return;
    }
    // A notebook of one's own with the option publicCloud is uploaded a second time, to the public
    // database, once the private upload is complete. Setting isPublic and kind makes this
    // condition false at the end of the second round, so it happens once per chain.
    if (!error && !up->isPublic && topic && up->kind == 0) {
        const QVariantMap options = QJsonDocument::fromJson(topic->optionsJson().toUtf8()).object().toVariantMap();
        if (options.value(QStringLiteral("publicCloud")).toBool() && topic->forumid().isEmpty()) {
            up->isPublic = true;
            up->kind = 2;
            // The public copy has its own cache rows, so differences, handled notes and the cursor
            // from the private round say nothing about it. All of them start afresh; uploadBatch
            // also marks the notebook dirty again until this round is done.
            up->diff.reset();
            up->handled.clear();
            up->ids.reset();
            up->cursor = 0;
            up->db = databaseFor(engine, 2);
            uploadBatch(engine, up);
            return;
        }
    }
    up->done(error);
}

// --- Save ---

bool CloudOperations::saveAndRefresh(iCloudSyncManager &engine)
{
    // Makes lasting what merges and uploads have changed, in a fixed order: the notebooks first,
    // then conflicts and search, the cache after them, and last the parked files. If it stops part
    // way, the cache is behind the notebooks and not ahead, so a record is applied again rather
    // than taken for applied. False means that the caller must not advance its fetch token.
    store::Context &db = *engine.syncContext();
    auto tool = QlModelTool::sharedInstanceWith(&db);
    // Set before the save so that the marks are stored together with the records that caused them.
    for (const QString &topicId : std::as_const(m_state.fetchDirtyTopics))
        if (QlTopic *t = tool->getTopicFromId(topicId))
            t->setValueForKey(QStringLiteral("syncdirty"), true);
    m_state.fetchDirtyTopics.clear();
    if (db.hasChanges()) {
        // A failed save undoes both stores. If the cache kept its new change tags, the next fetch
        // would skip records whose content was just rolled back.
        if (auto saved = db.save(); !saved) {
            qCWarning(lcCloudSync).noquote() << "sync save failed:" << saved.error().message;
            db.rollback();
            engine.cache()->context().rollback();
            // The parked records applied by this save may come from pages whose token is kept:
            // no fetch brings them again, so their files are applied again by the next apply.
            m_buffer.reapplyClearedFiles();
            m_state.search.clear();   // nothing of it was saved; the records come again
            m_state.conflicts.clear();
            return false;
        }
        // The library, the cards and the open notebook show what arrived.
        engine.refreshAfterDBChange(QStringList(m_state.downloadedTopics.cbegin(), m_state.downloadedTopics.cend()));
        m_state.downloadedTopics.clear();
    }
    if (!m_state.conflicts.isEmpty()) {
        QHash<QString, QStringList> lines;
        // Taken out of m_state before being told, so a conflict is reported once. The lines are
        // grouped by notebook for a single message to the engine.
        for (const FieldConflict &c : std::exchange(m_state.conflicts, {}))
            lines[c.topicId] << RecordMerge::conflictLine(c);
        engine.tellFieldConflicts(lines);
    }
    if (!m_state.search.isEmpty()) {
        if (HashtagSearchIndex *index = HashtagSearchIndex::defaultIndex();
            !index || !m_state.search.apply(*index, m_buffer.folder()))
            qCInfo(lcCloudSync).noquote() << "the notes search index did not take every change";
    }
    // The notebooks are already stored when this fails. Returning false leaves the parked files
    // and the fetch token in place, so the records come again and their cache rows can be written
    // then.
    if (engine.cache()->hasChanges())
        if (auto saved = engine.cache()->save(); !saved) {
            engine.cache()->context().rollback();
            return false;
        }
    // Only now, with both stores saved, are the parked files no longer needed to repeat the work.
    m_buffer.deleteClearedFiles();
    offerLinks(engine);
    return true;
}

// Linked documents are not stored in the cloud records themselves; a link gives a file name, a URL
// and an md5. The list is emptied before the links are passed on, so each is offered once and a
// later save starts with a new list.
void CloudOperations::offerLinks(iCloudSyncManager &engine)
{
    const QList<CloudRecords::Incoming> links = std::exchange(m_state.links, {});
    if (links.isEmpty())
        return;
    for (const CloudRecords::Incoming &link : links) {
        const QString file = link.record.fields.value(QStringLiteral("filename")).toString();
        const QUrl url(link.record.fields.value(QStringLiteral("url")).toString());
        const QString md5 = link.record.fields.value(QStringLiteral("md5")).toString();
        // The block runs later on the main thread, so it takes copies of the values and a share in
        // m_drive rather than referring to this object. Without a download service the link is
        // logged and passed over.
        engine.performBlockOnMain([drive = m_drive, file, url, md5] {
            if (!drive) {
                qCInfo(lcCloudSync).noquote() << "linked document" << file << "not downloaded: no downloads in this process";
                return;
            }
            drive->downloadBook(file, url, md5, [](const QString &, const cloud::CloudError &) {});
        });
    }
}

// --- Buffer ---


void CloudOperations::park(iCloudSyncManager &engine, const QString &topicId, SyncBuffer::Item item,
                           QList<SyncBuffer::Item> &pending)
{
    // Gathers items as long as they belong to the same notebook. With items for A, A, B the third
    // call first writes what is pending to the buffer, applies what is due, and then begins B. A
    // failed write is only remembered here; fetchPage sees the flag and keeps its token, so the
    // page is fetched again.
    if (!m_bufferTopicId.isEmpty() && m_bufferTopicId != topicId) {
        if (!m_buffer.saveToSyncBuffer(pending))
            m_bufferWriteFailed = true;
        clearSyncBuffer(engine, false);
    }
    m_bufferTopicId = topicId;
    pending.append(std::move(item));
}

// Applies parked items in the order the buffer returns them; force comes from the last page of a
// fetch. The list is gone through twice: first to count the changes of each notebook, so that a
// backup can be made before a large change, then to merge or delete. Nothing is saved here, which
// is left to saveAndRefresh.
void CloudOperations::clearSyncBuffer(iCloudSyncManager &engine, bool force)
{
    const QList<SyncBuffer::Item> items = m_buffer.take(force);
    if (items.isEmpty())
        return;
    store::Context &db = *engine.syncContext();
    CloudCache &cache = *engine.cache();
    auto tool = QlModelTool::sharedInstanceWith(&db);
    RecordMerge merge = merger(engine);
    QHash<QString, int> counts;
    for (const SyncBuffer::Item &item : items) {
        QString topic;
        // A deletion carries only a record name, so its notebook has to be found through the local
        // note or notebook. This must happen before the second pass, which removes them.
        if (item.in.deleted) {
            if (QlBookNote *n = tool->getNoteFromId(item.in.record.recordName))
                topic = n->topicid();
            else if (tool->hasTopic(item.in.record.recordName))
                topic = item.in.record.recordName;
        } else {
            topic = item.in.record.recordType == RecordType::Topic
                ? item.in.record.recordName
                : item.in.record.fields.value(QStringLiteral("topicid")).toString();
        }
        if (!topic.isEmpty())
            ++counts[topic];
    }
    // Backups are considered before the first item is applied, since afterwards the state worth
    // keeping would be partly overwritten. Smaller changes go without one.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() >= SyncBuffer::kBackupThreshold)
            merge.checkTopicBackup(it.key());
    const QString own = engine.client()->user();
    for (const SyncBuffer::Item &item : items) {
        if (!item.in.deleted) {
            // Items without an owner or owned by this account are merged as private ones, kind 0;
            // those of somebody else as shared ones, kind 1.
            merge.mergeRecord(item.in, item.owner.isEmpty() || item.owner == own ? 0 : 1, false);
            continue;
        }
        const QString name = item.in.record.recordName;
        // The cached record tells what sort of thing was deleted. Without it the deletion is
        // passed over, which also covers an item applied a second time, since the first time
        // removed the row.
        std::optional<CacheEntry> entry = cache.recordForKey(name);
        if (!entry || !entry->record || entry->otherKindOnly)
            continue;
        if (entry->record->recordType == RecordType::BookNote) {
            if (QlBookNote *note = tool->getNoteFromId(name)) {
                const QVariantMap info = tool->getTopicInfoFromIdPropertiesToFetch(note->topicid(), {QStringLiteral("syncmode")});
                // Only in a notebook with syncmode 0 does the local note go. In another mode the
                // note stays on this device, but its cache row is removed in either case because
                // the server's copy no longer exists.
                if (info.value(QStringLiteral("syncmode")).toInt() == 0) {
                    db.deleteObject(note);
                    if (m_state.searchEnabled)
                        m_state.search.noteDeleted(name);
                }
            }
            cache.removeRecordForKey(name);
        } else if (entry->record->recordType == RecordType::Topic) {
            if (QlTopic *t = tool->getTopicFromId(name))
                db.deleteObject(t);
            cache.removeRecordForKey(name);
        }
    }
}

// --- Fetch ---

void CloudOperations::handleDeletion(iCloudSyncManager &engine, const QString &name, QList<SyncBuffer::Item> &pending)
{
    // The server reports a deletion by name alone, so the type comes from the cache, and a name
    // without a row of this kind is ignored. Deleted notes and notebooks are parked like changed
    // ones, which keeps them in order with the other changes of the notebook. The remaining types
    // belong to no notebook and are dealt with at once.
    CloudCache &cache = *engine.cache();
    std::optional<CacheEntry> entry = cache.recordForKey(name);
    if (!entry || entry->otherKindOnly || !entry->record)
        return;
    auto tool = QlModelTool::sharedInstanceWith(engine.syncContext());
    const QString type = entry->record->isShare ? QlCloudObject::ShareType : entry->record->recordType;
    SyncBuffer::Item item;
    item.in.record.recordName = name;
    item.in.record.recordType = type;
    item.in.record.zoneName = engine.privateDatabase();
    item.in.deleted = true;
    item.zone = engine.privateDatabase();
    if (type == RecordType::BookNote) {
        // A note already gone from this device gives no notebook to park it under; only its cache
        // row is left to remove.
        if (QlBookNote *note = tool->getNoteFromId(name))
            park(engine, note->topicid(), item, pending);
        else
            cache.removeRecordForKey(name);
    } else if (type == RecordType::Topic) {
        park(engine, name, item, pending);
    } else if (type == RecordType::SpacedRepetition) {
        // These records are named by their time in seconds. "1600000000.25" becomes 1600000000250
        // milliseconds; adding 0.5 before the cut to an integer rounds, so that a product slightly
        // too small from floating point still hits the stored time. A name that is not a number
        // only loses its cache row.
        bool ok = false;
        const double seconds = name.toDouble(&ok);
        if (ok)
            if (store::Record *r = tool->getSpacedRepetitionByDate(
                    QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0 + 0.5), Qt::UTC)))
                engine.syncContext()->deleteObject(r);
        cache.removeRecordForKey(name);
        m_state.hasRepetitionDirty = true;
    } else if (type == RecordType::BookConfig) {
        // While the book is still on this device its configuration is kept, together with the
        // cache row. The lookup passes false so that a missing configuration is not created just
        // to be deleted.
        if (!tool->getBookFromMd5(name)) {
            if (store::Record *config = tool->getBookConfigFromMd5AutoCreate(name, false))
                engine.syncContext()->deleteObject(config);
            cache.removeRecordForKey(name);
        }
    } else if (type == RecordType::BookTag) {
        if (store::Record *tag = tool->getBookTag(name))
            engine.syncContext()->deleteObject(tag);
        cache.removeRecordForKey(name);
        m_state.hasBookTagsDirty = true;
    } else {
        cache.removeRecordForKey(name); // shares, media, links
    }
}

// Fetches page after page from the stored token. The callback gets its result before the refreshes
// are posted, and these come once for the whole fetch, also after one that failed part way, since
// earlier pages may already be saved.
void CloudOperations::fetchPrivateChanges(iCloudSyncManager &engine, int lastResult, std::function<void(int)> done)
{
    if (!syncOn(engine)) {
        done(FetchFailed);
        return;
    }
    fetchPage(engine, lastResult, [this, &engine, done](int result) {
        done(result);
        postFetchRefreshes(engine);
    });
}

// The flags may have been set on any of the pages. Taking and clearing them in one step gives one
// notification per fetch, posted on the main thread.
void CloudOperations::postFetchRefreshes(iCloudSyncManager &engine)
{
    // Due counts and the tag tree are worked out again once, after the records came in.
    if (std::exchange(m_state.hasRepetitionDirty, false))
        engine.performBlockOnMain([&engine] {
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RecalcDueCount"), &engine);
        });
    if (std::exchange(m_state.hasBookTagsDirty, false))
        engine.performBlockOnMain([&engine] {
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateTagRootLinks"), &engine);
        });
}

// Handles one page: sorts its rows, reads the changed documents, parks or merges them, saves, and
// then moves the token and goes on to the next page. As the token moves page by page, a failure
// costs only the current page; the next fetch resumes behind the last one saved.
void CloudOperations::fetchPage(iCloudSyncManager &engine, int lastResult, std::function<void(int)> done)
{
    const QString db = engine.privateDatabase();
    const QString since = engine.defaults()->stringForKey(SyncKeys::PrevToken);
    engine.client()->changes(db, since, kChangesPage, false, true, [this, &engine, db, lastResult, done](
                                                                 const cloud::ChangesPage &page, const cloud::CloudError &e) {
        engine.performBlock([this, &engine, db, lastResult, done, page, e] {
            if (e) {
                // The private database itself gone after set-up is the deleted zone, not a missing record.
                engine.reportError(e.httpStatus == 404
                                       ? cloud::CloudError::make(cloud::UserDeletedZone, QStringLiteral("no_database"),
                                                                 QStringLiteral("The private database %1 is missing on the server.").arg(db), 404)
                                       : e,
                                   QStringLiteral("fetchRecordChanges"));
                // The server does not accept this token any more. It is dropped so that the next
                // fetch starts from the beginning; the present one still ends as failed.
                if (e.code == cloud::ChangeTokenExpired) {
                    engine.defaults()->removeObjectForKey(SyncKeys::PrevToken);
                    engine.defaults()->synchronize();
                }
                done(FetchFailed);
                return;
            }
            engine.syncContext()->reset();
            m_bufferWriteFailed = false;
            auto pending = std::make_shared<QList<SyncBuffer::Item>>();
            QStringList wanted;
            // Documents with more than one leaf revision: the winner is read as usual, the others
            // are merged first and then deleted, so no version is dropped unseen.
            auto leaves = std::make_shared<QHash<QString, QStringList>>();
            int changes = 0;
            for (const QJsonValue &v : page.results) {
                const QJsonObject row = v.toObject();
                const QString id = row.value(QLatin1String("id")).toString();
                // Names with a leading underscore are reserved by the database for its own
                // documents. They and invalid ids are skipped and do not count as changes.
                if (id.startsWith(QLatin1Char('_')) || !cloud::CouchClient::isValidDocumentId(id))
                    continue;
                if (id == cloud::CloudKeyValueStore::DocumentId) {
                    // The synchronised keys and values, not a record: the store reads them.
                    if (cloud::CloudKeyValueStore *keys = engine.keyValues())
                        keys->documentChanged(row.value(QLatin1String("changes")).toArray().first().toObject()
                                                  .value(QLatin1String("rev")).toString());
                    continue;
                }
                if (id.startsWith(NotebookSharing::OwnSharePrefix) || id.startsWith(NotebookSharing::AcceptedSharePrefix)) {
                    // Where shared notebooks live; read by the shared fetch.
                    if (id.startsWith(NotebookSharing::OwnSharePrefix))
                        noteMovedTopic(engine, id.mid(NotebookSharing::OwnSharePrefix.size()),
                                       !row.value(QLatin1String("deleted")).toBool());
                    continue;
                }
                QStringList revs;
                for (const QJsonValue &c : row.value(QLatin1String("changes")).toArray())
                    revs << c.toObject().value(QLatin1String("rev")).toString();
                // A row can read as deleted when only a side branch was deleted: with more than
                // one leaf, the document itself tells.
                if (row.value(QLatin1String("deleted")).toBool() && revs.size() <= 1) {
                    ++changes;
                    // The old private copies of a notebook moved into its share database.
                    if (movedToShare(engine, id))
                        continue;
                    handleDeletion(engine, id, *pending);
                    continue;
                }
                // With several leaf revisions the document is read even if the cache already has
                // the winner, because the other versions may not have been seen. With a single
                // one, the same change tag as in the cache means there is nothing new.
                if (revs.size() > 1) {
                    leaves->insert(id, revs);
                } else {
                    std::optional<CacheEntry> entry = engine.cache()->recordForKey(id);
                    if (entry && !entry->otherKindOnly && entry->record && entry->record->changeTag == revs.value(0))
                        continue; // an own upload, or already applied
                }
                ++changes;
                // An id is asked for once, though it may occur in more than one row of the page.
                if (!wanted.contains(id))
                    wanted << id;
            }
            engine.addDownloadCount(changes);
            auto losers = std::make_shared<QList<std::pair<QString, QString>>>();
            // Ends the page, whether or not documents had to be read. Items of the last notebook
            // are still pending and go to the buffer; on the last page the buffer is emptied by
            // force, since no further notebook will push them out. Only then are the stores saved
            // and the token moved.
            auto finish = [this, &engine, db, lastResult, done, page, pending, changes, losers](const QStringList &failed) {
                if (!m_buffer.saveToSyncBuffer(*pending))
                    m_bufferWriteFailed = true;
                if (!page.moreComing)
                    clearSyncBuffer(engine, true);
                // The token advances only once what the page brought is saved.
                const bool saved = saveAndRefresh(engine);
                // The token will pass these records and no later page brings them by itself. They
                // are therefore listed in the settings, from where refetchFailedRecords asks for
                // them again. The list is added to, since earlier failures may still be waiting.
                if (!failed.isEmpty()) {
                    QStringList list = QVariant(engine.defaults()->arrayForKey(SyncKeys::FailedFetches)).toStringList();
                    QVariantMap tags = engine.defaults()->dictionaryForKey(SyncKeys::FailedFetchTags);
                    for (const QString &f : failed) {
                        if (!list.contains(f))
                            list << f;
                        // A record known here stays missing while the cache holds this version.
                        const std::optional<CacheEntry> known = engine.cache()->recordForKey(f);
                        if (known && !known->otherKindOnly && known->record)
                            tags.insert(f, known->record->changeTag);
                    }
                    engine.defaults()->setObjectForKey(list, SyncKeys::FailedFetches);
                    if (!tags.isEmpty())
                        engine.defaults()->setObjectForKey(tags, SyncKeys::FailedFetchTags);
                }
                if (!saved || std::exchange(m_bufferWriteFailed, false)) {
                    // Not stored: the page is fetched again rather than lost.
                    engine.defaults()->synchronize();
                    done(FetchFailed);
                    return;
                }
                engine.defaults()->setStringForKey(page.lastSeq, SyncKeys::PrevToken);
                engine.defaults()->synchronize();
                // The result builds up over the pages. A first page with 3 changes gives
                // FetchNewData, and a second with 0 keeps it; FetchNoData comes out only if no
                // page had a change. A FetchFailed passed in from outside is not turned into a
                // success.
                int result = lastResult;
                if (result != FetchFailed)
                    result = (changes == 0 && result != FetchNewData) ? FetchNoData : FetchNewData;
                auto next = [this, &engine, result, done, more = page.moreComing] {
                    if (more) {
                        fetchPage(engine, result, done);
                        return;
                    }
                    done(result);
                };
                // The losing revisions are deleted on the server only after their merged content
                // and the token were stored here. Earlier, a failed save could lose a version for
                // good.
                deleteLosingRevisions(engine, db, *losers, next);
            };
            if (wanted.isEmpty()) {
                finish({});
                return;
            }
            readDocuments(engine, db, wanted, 0, [this, &engine, db, pending, finish, leaves, losers](
                                                     const QList<CloudRecords::Incoming> &docs, const QStringList &failed,
                                                     const QStringList &gone, const cloud::CloudError &) {
                // For a document with several leaves the row alone did not decide whether it was
                // deleted. If the read finds it missing, it is, and the deletion is handled now.
                for (const QString &id : gone)
                    if (leaves->contains(id))
                        handleDeletion(engine, id, *pending);
                // Pairs each document with its leaf revisions other than the one just read. With
                // leaves 4-b and 4-c and 4-c read as the winner, 4-b is listed.
                QList<std::pair<QString, QString>> others;
                for (const CloudRecords::Incoming &in : docs)
                    for (const QString &rev : leaves->value(in.record.recordName))
                        if (rev != in.record.changeTag)
                            others.append({in.record.recordName, rev});
                mergeLosingRevisions(engine, db, others, [this, &engine, pending, finish, docs, failed, losers](
                                                             const QList<std::pair<QString, QString>> &merged) {
                *losers << merged;
                RecordMerge merge = merger(engine);
                for (const CloudRecords::Incoming &in : docs) {
                    // Notes and notebooks are parked so that the changes of one notebook are
                    // applied together and can be counted for a backup. Other types are merged at
                    // once.
                    if (in.record.recordType == RecordType::Topic || in.record.recordType == RecordType::BookNote) {
                        SyncBuffer::Item item{in, engine.privateDatabase(), {}, {}, {}};
                        const QString topic = in.record.recordType == RecordType::Topic
                            ? in.record.recordName : in.record.fields.value(QStringLiteral("topicid")).toString();
                        park(engine, topic, item, *pending);
                    } else {
                        merge.mergeRecord(in, 0, false);
                    }
                }
                finish(failed);
                });
            });
        });
    });
}

// Brings versions that lost on the server into the local data before their winners are merged. The
// callback receives the revisions that were merged, and only those are deleted later; one that
// could not be read or understood is not in the list.
void CloudOperations::mergeLosingRevisions(iCloudSyncManager &engine, const QString &db,
                                           const QList<std::pair<QString, QString>> &revisions,
                                           std::function<void(const QList<std::pair<QString, QString>> &)> done)
{
    if (revisions.isEmpty()) {
        done({});
        return;
    }
    engine.client()->bulkGetRevisions(db, revisions, [this, &engine, db, done](
                                                         const QList<QJsonObject> &found, const QList<cloud::ItemResult> &,
                                                         const cloud::CloudError &e) {
        engine.performBlock([this, &engine, db, done, found, e] {
            if (e) {
                // Unread: they stay on the server and come back with the document's next change.
                qCInfo(lcCloudSync).noquote() << "conflicting revisions not read:" << e.description();
                done({});
                return;
            }
            auto docs = std::make_shared<QList<CloudRecords::Incoming>>();
            for (const QJsonObject &doc : found)
                if (auto in = CloudRecords::fromDocument(doc, db))
                    docs->append(*in);
            readAttachments(engine, db, docs, 0, [this, &engine, docs, done] {
                // A losing revision comes in as if it were written here: the cache keeps the last
                // synced state, so the winner's merge then sees both sides and, when they differ,
                // keeps this one and marks the notebook conflicted for the user to settle.
                CloudCache &cache = *engine.cache();
                RecordMerge merge = merger(engine);
                QList<std::pair<QString, QString>> merged;
                for (const CloudRecords::Incoming &in : std::as_const(*docs)) {
                    const QString name = in.record.recordName;
                    merged.append({name, in.record.changeTag});
                    // The row is remembered because merging may rewrite it. Suppose the cache
                    // holds 3-a, 4-b lost and 4-c won: after 4-b was merged the row goes back to
                    // 3-a, so 4-b looks like a local edit when 4-c arrives. With the row left at
                    // 4-b, that version would count as synchronised and be overwritten.
                    std::optional<CacheEntry> before = cache.recordForKey(name);
                    if (before && before->otherKindOnly)
                        before.reset();
                    merge.mergeRecord(in, 0, false);
                    if (before && before->record)
                        cache.setRecord(*before->record, before->parentId, before->hash, before->jsonData, before->date, name);
                    else
                        cache.removeRecordForKey(name);
                }
                // Deletions read as missing: nothing to merge, nothing left to delete. A revision
                // not understood stays on the server.
                done(merged);
            });
        });
    });
}

// Each tombstone names a losing revision, so it ends that branch and leaves the winner alone.
// Failures are only logged and done is called regardless: the content is already merged and
// stored, and the fetch should not stop for the tidying up.
void CloudOperations::deleteLosingRevisions(iCloudSyncManager &engine, const QString &db,
                                            const QList<std::pair<QString, QString>> &revisions, std::function<void()> done)
{
    QList<QJsonObject> tombstones;
    for (const auto &[id, rev] : revisions)
        tombstones << QJsonObject{{QStringLiteral("_id"), id}, {QStringLiteral("_rev"), rev}, {QStringLiteral("_deleted"), true}};
    if (tombstones.isEmpty()) {
        done();
        return;
    }
    engine.client()->bulkDocs(db, tombstones, [&engine, done](const QList<cloud::ItemResult> &items, const cloud::CloudError &e) {
        engine.performBlock([done, items, e] {
            if (e)
                qCInfo(lcCloudSync).noquote() << "merged conflicting revisions not deleted:" << e.description();
            for (const cloud::ItemResult &item : items)
                if (!item.ok() && item.code != cloud::UnknownItem)
                    qCInfo(lcCloudSync).noquote() << "merged conflicting revision not deleted:" << item.id << item.error;
            done();
        });
    });
}

// Reads documents chunk by chunk, one request after the other, and calls done once. An id ends up
// in all when it can be merged, in failed when it has to be read again, or in gone when the server
// does not have it. A document that fromDocument does not accept is in none of the three.
void CloudOperations::readDocuments(iCloudSyncManager &engine, const QString &db, QStringList ids, int kind,
                                    std::function<void(const QList<CloudRecords::Incoming> &, const QStringList &,
                                                       const QStringList &, const cloud::CloudError &)> done)
{
    auto all = std::make_shared<QList<CloudRecords::Incoming>>();
    auto failed = std::make_shared<QStringList>();
    auto gone = std::make_shared<QStringList>();
    auto lastError = std::make_shared<cloud::CloudError>();
    auto rest = std::make_shared<QStringList>(std::move(ids));
    // The function holds a pointer to itself so that the callbacks can start the next chunk. That
    // is a cycle of ownership, and clearing it after the last chunk lets the lists and the
    // callbacks go. done is called before that, as clearing destroys the values captured here.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, &engine, db, kind, all, failed, gone, lastError, rest, step, done] {
        if (rest->isEmpty()) {
            done(*all, *failed, *gone, *lastError);
            *step = nullptr;
            return;
        }
        const QStringList chunk = rest->mid(0, kRefetchChunk);
        rest->remove(0, chunk.size());
        engine.client()->bulkGet(db, chunk, [this, &engine, db, kind, all, failed, gone, lastError, step, chunk](
                                                const QList<QJsonObject> &docs, const QList<cloud::ItemResult> &missing,
                                                const cloud::CloudError &e) {
            engine.performBlock([this, &engine, db, kind, all, failed, gone, lastError, step, chunk, docs, missing, e] {
                // One failed request does not end the reading; the next chunk is still tried. The
                // callback therefore has to look at failed as well as at the error, which is the
                // last one that occurred.
                if (e) {
                    // A failed read: the ids go to the failed list, the rest of the page applies.
                    *failed << chunk;
                    *lastError = e;
                    (*step)();
                    return;
                }
                for (const cloud::ItemResult &m : missing)
                    *gone << m.id;
                auto batch = std::make_shared<QList<CloudRecords::Incoming>>();
                for (const QJsonObject &doc : docs) {
                    if (auto in = CloudRecords::fromDocument(doc, db))
                        batch->append(*in);
                    else
                        qCWarning(lcCloudSync).noquote() << "record not accepted:" << doc.value(QLatin1String("_id")).toString();
                }
                Q_UNUSED(kind);
                readAttachments(engine, db, batch, 0, [all, failed, batch, step] {
                    // A notebook or note whose bulk fields could not be read is read again later:
                    // merged without them it would empty the fields on this device.
                    for (const CloudRecords::Incoming &in : std::as_const(*batch)) {
                        // Media and other types are passed on even without their file. For
                        // notebooks and notes, an empty path for "data" marks a bulk read that
                        // failed.
                        const bool bulk = in.record.recordType == RecordType::Topic
                            || in.record.recordType == RecordType::BookNote;
                        if (bulk && in.hasDataAttachment
                            && in.attachmentFiles.value(QStringLiteral("data")).isEmpty())
                            *failed << in.record.recordName;
                        else
                            *all << in;
                    }
                    (*step)();
                });
            });
        });
    };
    (*step)();
}

// Fetches one attachment at a time and calls itself again at the same index, until no needed one
// is left in that document, then moves on. The documents are changed in place: attachmentFiles
// receives the path of each file read.
void CloudOperations::readAttachments(iCloudSyncManager &engine, const QString &db,
                                      std::shared_ptr<QList<CloudRecords::Incoming>> docs, int index,
                                      std::function<void()> done)
{
    // Attachments are read only where a merge needs them: bulk data, a review's drawing, and
    // media this device does not have yet.
    auto tool = QlModelTool::sharedInstanceWith(engine.syncContext());
    for (; index < docs->size(); ++index) {
        CloudRecords::Incoming &in = (*docs)[index];
        QStringList needed;
        for (auto it = in.attachments.begin(); it != in.attachments.end(); ++it) {
            // A name that was tried is present here even if its read failed, then with an empty
            // path. That is what ends the repetition; without the entry a broken attachment would
            // be asked for again without end.
            if (in.attachmentFiles.contains(it.key()))
                continue;
            if (in.record.recordType == RecordType::Media) {
                // The record name holds the md5 of the medium as its second part. It is skipped if
                // the name cannot be split, if the content is already on this device, or if it is
                // larger than the merge accepts.
                const auto split = CloudRecords::splitMediaRecordName(in.record.recordName);
                if (!split || tool->getMediaObjectFromHash(split->second) || it.value() > RecordMerge::kMaxMediaBytes)
                    continue;
            }
            if (it.key() == QLatin1String("data") || it.key() == QLatin1String("drawing"))
                needed << it.key();
        }
        if (needed.isEmpty())
            continue;
        const QString name = needed.first();
        // A random file name keeps downloads apart, since documents share attachment names such as
        // "data".
        const QString path = QDir(attachmentFolder()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".att"));
        // As the revision read holds it: a losing revision's file is not the winner's.
        engine.client()->fetchAttachment(db, in.record.recordName, in.record.changeTag, name, path,
                                         [this, &engine, db, docs, index, name, path, done](const cloud::CloudError &e) {
            engine.performBlock([this, &engine, db, docs, index, name, path, done, e] {
                CloudRecords::Incoming &in = (*docs)[index];
                // A failed read leaves the file out; the merge then keeps what it has.
                in.attachmentFiles.insert(name, e ? QString() : path);
                readAttachments(engine, db, docs, index, done);
            });
        });
        return;
    }
    done();
}

// Reads the named records again and merges what comes. Names the server no longer has lose their
// cache row and count as settled. The callback gets the names still open, and an error only if
// there are such names. An empty list is answered at once without a request.
void CloudOperations::refetchRecordIDs(iCloudSyncManager &engine, QStringList names, int kind,
                                       std::function<void(const QStringList &, const cloud::CloudError &)> done)
{
    if (names.isEmpty()) {
        done({}, {});
        return;
    }
    const QString db = databaseFor(engine, kind);
    readDocuments(engine, db, names, kind, [this, &engine, kind, names, done](const QList<CloudRecords::Incoming> &docs,
                                                                               const QStringList &failed,
                                                                               const QStringList &gone,
                                                                               const cloud::CloudError &e) {
        RecordMerge merge = merger(engine);
        QStringList left = names;
        for (const QString &g : gone) {
            engine.cache()->removeRecordForKey(g, kind == 2);
            left.removeAll(g);
        }
        for (const CloudRecords::Incoming &in : docs) {
            merge.mergeRecord(in, kind, false);
            left.removeAll(in.record.recordName);
        }
        saveAndRefresh(engine);
        Q_UNUSED(failed);
        done(left, left.isEmpty() ? cloud::CloudError() : e);
    });
}

// Works through three lists in turn: the engine's missed records, the private ones whose read
// failed, and those from share databases. Each list is stored again with what is still open before
// the next request starts, so an interruption does not lose the progress made.
void CloudOperations::refetchFailedRecords(iCloudSyncManager &engine, std::function<void(const cloud::CloudError &)> done)
{
    if (!syncOn(engine)) {
        done(notAvailableError());
        return;
    }
    // Records that have arrived since (a later page, a merge) are no longer missing. One the
    // cache knew when its read failed is missing while the cache still holds that version.
    CloudCache &cache = *engine.cache();
    UserDefaults *d = engine.defaults();
    const QVariantMap tags = d->dictionaryForKey(SyncKeys::FailedFetchTags);
    // Shared entries carry their database in front, so "share-a:n1" is looked up in the cache as
    // "n1". For a private one the tag decides: recorded as 3-a with the cache still at 3-a it is
    // waiting, but with the cache at 4-b a newer version has arrived and it is dropped. Duplicates
    // and empty names are dropped as well.
    auto stillMissing = [&cache, &tags](const QStringList &names, bool shared) {
        QStringList left;
        for (const QString &entry : names) {
            const QString name = shared ? entry.section(QLatin1Char(':'), 1) : entry;
            if (name.isEmpty() || left.contains(entry))
                continue;
            const std::optional<CacheEntry> cached = cache.recordForKey(name);
            const bool waiting = !cached
                || (!shared && tags.contains(name) && cached->record
                    && cached->record->changeTag == tags.value(name).toString());
            if (waiting)
                left << entry;
        }
        return left;
    };
    const QStringList failed = stillMissing(QVariant(d->arrayForKey(SyncKeys::FailedFetches)).toStringList(), false);
    // Shared ones as "<share database>:<record name>": a name alone does not say where it lives.
    const QStringList failedShare = stillMissing(QVariant(d->arrayForKey(SyncKeys::FailedFetchesShare)).toStringList(), true);
    // An empty list removes the key instead of storing an empty value.
    auto store = [d](const QString &key, const QStringList &list) {
        if (list.isEmpty())
            d->removeObjectForKey(key);
        else
            d->setObjectForKey(list, key);
    };
    const QStringList names = engine.missedRecordIDs();
    const int kind = engine.missedDatabaseKind();
    refetchRecordIDs(engine, names, kind, [this, &engine, failed, failedShare, store, done](const QStringList &left,
                                                                                          const cloud::CloudError &e) {
        engine.setMissedRecordIDs(left);
        refetchRecordIDs(engine, failed, 0, [this, &engine, failedShare, store, done, e](const QStringList &left0,
                                                                                       const cloud::CloudError &e0) {
            store(SyncKeys::FailedFetches, left0);
            QVariantMap tagsLeft = engine.defaults()->dictionaryForKey(SyncKeys::FailedFetchTags);
            // Tags are kept only for names that are still open. The iterator is taken from erase,
            // since removing an entry invalidates the current one.
            for (auto it = tagsLeft.begin(); it != tagsLeft.end();)
                it = left0.contains(it.key()) ? std::next(it) : tagsLeft.erase(it);
            if (tagsLeft.isEmpty())
                engine.defaults()->removeObjectForKey(SyncKeys::FailedFetchTags);
            else
                engine.defaults()->setObjectForKey(tagsLeft, SyncKeys::FailedFetchTags);
            engine.defaults()->synchronize();
            refetchSharedRecords(engine, failedShare, [&engine, store, done, e, e0](const QStringList &left1,
                                                                                  const cloud::CloudError &e1) {
                store(SyncKeys::FailedFetchesShare, left1);
                engine.defaults()->synchronize();
                // Only one error can be reported. That of the shared records comes first, then the
                // private ones, then the missed ones.
                done(e1 ? e1 : (e0 ? e0 : e));
            });
        });
    });
}

// Each call takes the entries of one database and then calls itself with the others. From
// "share-a:1", "share-b:2", "share-a:3" the first round reads 1 and 3, the second 2. The first
// entry is always among those taken, so the list gets shorter and the calls come to an end.
void CloudOperations::refetchSharedRecords(iCloudSyncManager &engine, QStringList entries,
                                           std::function<void(const QStringList &, const cloud::CloudError &)> done)
{
    if (entries.isEmpty()) {
        done({}, {});
        return;
    }
    // One database at a time; the entries of the others wait their turn.
    const QString db = entries.first().section(QLatin1Char(':'), 0, 0);
    QStringList names, others;
    for (const QString &entry : std::as_const(entries)) {
        if (entry.section(QLatin1Char(':'), 0, 0) == db)
            names << entry.section(QLatin1Char(':'), 1);
        else
            others << entry;
    }
    // The database name comes from the stored settings and is checked before a request is made
    // with it. Entries that fail the check are dropped and do not return in the list of open
    // names.
    if (!db.startsWith(QLatin1String("share-")) || !cloud::CouchClient::isValidDatabaseName(db)) {
        refetchSharedRecords(engine, others, done); // not a share database: nothing to ask
        return;
    }
    readDocuments(engine, db, names, 1, [this, &engine, db, names, others, done](const QList<CloudRecords::Incoming> &docs,
                                                                                  const QStringList &, const QStringList &gone,
                                                                                  const cloud::CloudError &e) {
        RecordMerge merge = merger(engine);
        QStringList left = names;
        // What the server does not have is settled: it is neither merged nor asked for again.
        for (const QString &g : gone)
            left.removeAll(g);
        for (const CloudRecords::Incoming &in : docs) {
            merge.mergeRecord(in, 1, false);
            left.removeAll(in.record.recordName);
        }
        saveAndRefresh(engine);
        // The names still open get their database in front again, because the list is stored in
        // that form and a bare name would not tell where to ask. An error from a later database
        // takes precedence over the one from this.
        refetchSharedRecords(engine, others, [db, left, e, done](const QStringList &rest, const cloud::CloudError &e2) {
            QStringList all = rest;
            for (const QString &name : left)
                all << db + QLatin1Char(':') + name;
            done(all, e2 ? e2 : (left.isEmpty() ? cloud::CloudError() : e));
        });
    });
}

} // namespace cloudsync
