// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's upload and fetch over the sync server.
//
// Upload: a notebook's changed records go in batches, each one POST of `_bulk_docs` carrying
// the cached `_rev` of every record it saves (a record changed on the server since answers
// "conflict" and is fetched again, never overwritten). Deletions go first, in batches of their
// own. Media and bulk data ride as attachments of their document.
//
// Fetch: pages of `_changes` since the stored sequence. A row whose `rev` is the cached one is
// this device's own upload (or already applied) and is skipped; the rest are read with
// `_bulk_get`, 20 at a time. Notebook and note records are parked in the sync buffer and applied
// once the last page has arrived; other records are merged at once. The sequence is stored only
// after the page's merges and buffer files are saved. A document with several leaf revisions
// (edits that met on the server by replication) has its losing revisions merged before the
// winner, then deleted on the server.

#include "RecordMerge.h"
#include "SyncBuffer.h"
#include "iCloudSyncManager.h"

#include <QHash>

#include <deque>
#include <functional>
#include <mutex>
#include <memory>

namespace cloudsync {

class CloudQueries;

// The download of a document a shared notebook links to (its identity `md5`); the answer is
// the file name below the documents folder, or the error. Called on the main thread, never by
// the merge itself; without one nothing is downloaded.
class LinkedDocumentDownloads
{
public:
    virtual ~LinkedDocumentDownloads() = default;
    virtual void downloadBook(const QString &fileName, const QUrl &url, const QString &md5,
                              std::function<void(const QString &name, const cloud::CloudError &)> done) = 0;
};

class CloudOperations final : public SyncOperations
{
public:
    static inline const QString PublicDatabaseKey = QStringLiteral("cloudsync_publicdatabase");
    static inline const QString DefaultPublicDatabase = QStringLiteral("corvanelle-public");
    static inline const QString EnableSpotlightKey = NoteSearchItems::EnabledKey;
    // Bytes of one batch's attachments (30 MiB less one byte); a media item counts 81,920 more.
    static constexpr qint64 kBatchBytes = 31457279;
    static constexpr qint64 kMediaOverhead = 81920;
    static constexpr int kRefetchChunk = 20;

    // `bufferFolder`: the folder that holds "cloudbuffer" (the notebook database's folder).
    explicit CloudOperations(QString bufferFolder, std::shared_ptr<LinkedDocumentDownloads> drive = {});
    ~CloudOperations() override;

    bool available() const override { return true; }
    void syncNotebook(iCloudSyncManager &engine, const QString &topicId, bool isPublic, bool force,
                      std::function<void(const cloud::CloudError &)> done) override;
    void fetchPrivateChanges(iCloudSyncManager &engine, int lastResult, std::function<void(int)> done) override;
    void fetchSharedChanges(iCloudSyncManager &engine, int lastResult, std::function<void(int)> done) override;
    void refetchFailedRecords(iCloudSyncManager &engine, std::function<void(const cloud::CloudError &)> done) override;
    void syncBookTags(iCloudSyncManager &engine, std::function<void(bool more, const cloud::CloudError &)> done) override;

    // Fetches the records by name from the database of the kind, 20 a request, merging each;
    // names handled leave the list. Answers the last error when names remain.
    void refetchRecordIDs(iCloudSyncManager &engine, QStringList names, int kind,
                          std::function<void(const QStringList &left, const cloud::CloudError &)> done);

    // Fetches records of share databases named "<database>:<record name>", merging each;
    // answers the entries still missing.
    void refetchSharedRecords(iCloudSyncManager &engine, QStringList entries,
                              std::function<void(const QStringList &left, const cloud::CloudError &)> done);

    // Saves the sync context and the cache; on success deletes the applied buffer files and
    // marks the notebooks the merge wants uploaded again. False when the save failed (both
    // contexts are then rolled back and the buffer files stay).
    bool saveAndRefresh(iCloudSyncManager &engine);

    // Applies the waiting buffer files (force: all; else only at the threshold).
    void clearSyncBuffer(iCloudSyncManager &engine, bool force);

    // The downloads of linked documents (set once, before the engine starts).
    void setLinkedDocumentDownloads(std::shared_ptr<LinkedDocumentDownloads> drive) { m_drive = std::move(drive); }

    CloudQueries *queries(iCloudSyncManager &engine) override;

    // Reads documents by name, 20 a request, with the attachments a merge needs.
    void readDocuments(iCloudSyncManager &engine, const QString &db, QStringList ids, int kind,
                       std::function<void(const QList<CloudRecords::Incoming> &, const QStringList &failed,
                                          const QStringList &gone, const cloud::CloudError &)> done);
    void readAttachments(iCloudSyncManager &engine, const QString &db, std::shared_ptr<QList<CloudRecords::Incoming>> docs,
                         int index, std::function<void()> done);
    RecordMerge merger(iCloudSyncManager &engine);

    SyncBuffer &buffer() { return m_buffer; }
    // The share database a notebook's records live in (received: its zone; ours: the cached
    // share); nullopt for a notebook in the private database. On the sync thread.
    static std::optional<QString> shareDatabaseFor(iCloudSyncManager &engine, const QString &topicId);
    MergeState &mergeState() { return m_state; }
    static QString databaseFor(iCloudSyncManager &engine, int kind);

private:
    struct Upload;
    struct Page;
    // Uploads run one at a time, in the order asked for: two of one notebook at once would
    // both send the revisions cached before either answered, and the later would meet its own
    // records as conflicts. `job` gets the release to call once its upload has ended, and
    // whether it waited for another.
    void runUpload(iCloudSyncManager &engine, std::function<void(std::function<void()> release, bool waited)> job);
    void nextUpload(iCloudSyncManager &engine);
    void sendBookTags(iCloudSyncManager &engine, std::function<void(bool more, const cloud::CloudError &)> done);
    void uploadBatch(iCloudSyncManager &engine, std::shared_ptr<Upload> up);
    void sendBatch(iCloudSyncManager &engine, std::shared_ptr<Upload> up);
    void batchAnswered(iCloudSyncManager &engine, std::shared_ptr<Upload> up, const QList<cloud::ItemResult> &items,
                       const cloud::CloudError &error);
    void fetchPage(iCloudSyncManager &engine, int result, std::function<void(int)> done);
    void handleDeletion(iCloudSyncManager &engine, const QString &name, QList<SyncBuffer::Item> &pending);
    void fetchShareZone(iCloudSyncManager &engine, const QString &db, int kind, const QString &topicId,
                        const QString &docId, const QString &docRev, int result, std::function<void(int)> next);
    void shareStopped(iCloudSyncManager &engine, const QString &db, const QString &topicId, const QString &docId,
                      const QString &docRev);
    // Whether a deleted private record belongs to a notebook that moved into a share database.
    bool movedToShare(iCloudSyncManager &engine, const QString &name);
    void noteMovedTopic(iCloudSyncManager &engine, const QString &topicId, bool moved);
    // The losing revisions (id, rev) of conflicted documents, merged before their winners;
    // answers those that may now be deleted on the server.
    void mergeLosingRevisions(iCloudSyncManager &engine, const QString &db,
                              const QList<std::pair<QString, QString>> &revisions,
                              std::function<void(const QList<std::pair<QString, QString>> &)> done);
    void deleteLosingRevisions(iCloudSyncManager &engine, const QString &db,
                               const QList<std::pair<QString, QString>> &revisions, std::function<void()> done);
    void park(iCloudSyncManager &engine, const QString &topicId, SyncBuffer::Item item, QList<SyncBuffer::Item> &pending);
    void offerLinks(iCloudSyncManager &engine);
    // Posts "RecalcDueCount" and "UpdateTagRootLinks" for what the last fetch step changed.
    void postFetchRefreshes(iCloudSyncManager &engine);

    SyncBuffer m_buffer;
    MergeState m_state;
    QString m_bufferTopicId;
    bool m_bufferWriteFailed = false;   // in the page being handled
    // Record names the server refused to take from this account, with the content hash refused:
    // not sent again until they change.
    QHash<QString, QString> m_refused;
    std::shared_ptr<LinkedDocumentDownloads> m_drive;
    std::unique_ptr<CloudQueries> m_queries;
    std::once_flag m_queriesOnce;
    // The upload lane (sync thread only).
    bool m_uploadRunning = false;
    std::deque<std::function<void()>> m_waitingUploads;
};

} // namespace cloudsync
