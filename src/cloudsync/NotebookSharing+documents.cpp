// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents of shared notebooks: once a document of such a notebook is in the cloud drive,
// it is published as a link and announced to the share by a "TopicBookLink" record, from which
// the participants' devices download it. The pending entries live in the defaults (a keyed
// archive under "quillon_pendingshare") across launches.
#include "NotebookSharing.h"

#include "CloudCache.h"
#include "CloudOperations.h"
#include "CloudRecords.h"
#include "CloudSyncLog.h"
#include "DriveDocuments.h"
#include "iCloudSyncManager.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/cloud/CouchClient.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QPointer>
#include <QTimer>

namespace cloudsync {

namespace {

// Turns documents that have reached the cloud drive into link records for a notebook's
// participants. startCheckPendingShare arms delayCheckPendingShare, which asks the uploaded hook
// about each pending entry, publishes the documents that are up and passes each link to
// writeDocumentLink. That method saves the record on the server first and in the cache after it;
// if the save fails, it goes back to shareBooksOfTopic after a wait. Cache and sync context are
// used inside the engine's performBlock, while placeAll and publish are called through
// performBlockOnMain, so the object may be gone between two steps and is held by a QPointer.
QVariantMap readPendingShares(UserDefaults *defaults)
{
    if (const Result<QVariant> stored = Archive::decode(defaults->dataForKey(DriveDocuments::PendingShareKey)))
        return stored->toMap();
    return {};
}

} // namespace

void NotebookSharing::setDocumentLinks(DocumentLinks links)
{
    m_links = std::move(links);
}

// Creates the single-shot timer once, on the first call. Starting a running QTimer begins its wait
// again, so several calls in quick succession lead to one check.
void NotebookSharing::startCheckPendingShare()
{
    if (!m_pendingTimer) {
        m_pendingTimer = new QTimer(this);
        m_pendingTimer->setSingleShot(true);
        connect(m_pendingTimer, &QTimer::timeout, this, &NotebookSharing::delayCheckPendingShare);
    }
    m_pendingTimer->start(m_links.firstCheckMs);
}

void NotebookSharing::shareBooksOfTopic(const QString &topicId)
{
    if (!m_links.placeAll)
        return; // the cloud drive is not available
    QPointer<NotebookSharing> self(this);
    m_engine->performBlock([this, self, topicId] {
        // The notebook's own record is cached under the bare topic id. Without a cache, or without
        // that record, the notebook counts as not in the cloud and placeAll is not called.
        const bool cached = m_engine->cache() && m_engine->cache()->recordForKey(topicId).has_value();
        m_engine->performBlockOnMain([self, topicId, cached] {
            if (self && cached)
                self->m_links.placeAll(topicId);
        });
    });
}

// Makes one round over the pending entries and arms the next round itself while entries are left.
// The links are written later by the blocks started here, so the method returns before they are
// done.
void NotebookSharing::delayCheckPendingShare()
{
    if (!m_engine)
        return;
    UserDefaults *defaults = m_engine->defaults();
    QVariantMap pending = readPendingShares(defaults);
    // The loop runs over a copy of the keys because entries are removed from the map on the way.
    const QStringList keys = pending.keys();
    for (const QString &key : keys) {
        // A key starts with the topic id, followed by a bar: "T1|x" gives the parts "T1" and "x",
        // and the first one is the notebook.
        const QStringList parts = key.split(QLatin1Char('|'));
        if (parts.size() < 2)
            continue;
        const QVariantMap entry = pending.value(key).toMap();
        const QString docName = entry.value(QStringLiteral("docName")).toString();
        // The answer has three states: no value drops the entry, false keeps it for the next
        // round, true publishes it. A null hook gives no value either.
        const std::optional<bool> uploaded = m_links.uploaded ? m_links.uploaded(docName) : std::nullopt;
        if (!uploaded) {
            pending.remove(key); // its state cannot be read: no link
            continue;
        }
        if (!*uploaded)
            continue; // asked again a second later
        // The entry goes before publishing starts, so the next round does not publish the same
        // document a second time.
        pending.remove(key);
        const QString topicId = parts.first();
        QPointer<NotebookSharing> self(this);
        // The notebook must be here and in the cloud; the link goes where its records live.
        m_engine->performBlock([this, self, topicId, docName] {
            auto tool = QlModelTool::sharedInstanceWith(m_engine->syncContext());
            QlTopic *topic = tool->getTopicFromId(topicId);
            std::optional<CacheEntry> root = m_engine->cache() ? m_engine->cache()->recordForKey(topicId) : std::nullopt;
            if (!topic || !root || !root->record)
                return;
            const QString database = CloudOperations::shareDatabaseFor(*m_engine, topicId).value_or(m_engine->privateDatabase());
            m_engine->performBlockOnMain([this, self, topicId, docName, database] {
                if (!self || !m_links.publish)
                    return;
                m_links.publish(docName, [this, self, topicId, docName, database](const QUrl &url, const QDateTime &expiry,
                                                                                  bool ok) {
                    // The record is written only after a successful publish, so no participant
                    // gets a record without a link.
                    if (self && ok)
                        writeDocumentLink(topicId, docName, database, url, expiry);
                });
            });
        });
    }
    defaults->setObjectForKey(Archive::encode(pending), DriveDocuments::PendingShareKey);
    defaults->synchronize();
    // With nothing pending the rounds end, until startCheckPendingShare is called again.
    if (!pending.isEmpty())
        QTimer::singleShot(m_links.againMs, this, &NotebookSharing::delayCheckPendingShare);
}

void NotebookSharing::writeDocumentLink(const QString &topicId, const QString &docName, const QString &database,
                                        const QUrl &url, const QDateTime &expiry)
{
    const QString fileName = DriveDocuments::OSFileName(docName);
    QPointer<NotebookSharing> self(this);
    m_engine->performBlock([this, self, topicId, fileName, database, url, expiry] {
        auto tool = QlModelTool::sharedInstanceWith(m_engine->syncContext());
        // The path is split at its last slash: "a/b/c.pdf" gives the name "c.pdf" and the folder
        // "a/b", while "c.pdf" alone gives an empty folder.
        QlBook *book = tool->getBookByFilePath(fileName.section(QLatin1Char('/'), -1), fileName.section(QLatin1Char('/'), 0, -2));
        if (!book)
            return;
        const QString md5 = book->md5real();
        // Notebook and content hash form the name, so the same document in the same notebook leads
        // to the same record and a renewed link updates it.
        const QString name = topicId + QLatin1Char('|') + md5;
        CloudCache &cache = *m_engine->cache();
        QlCloudRecord record;
        if (std::optional<CacheEntry> e = cache.recordForKey(name); e && e->record)
            record = *e->record;
        record.recordType = RecordType::TopicBookLink;
        record.recordName = name;
        record.zoneName = database;
        const QVariantMap fields = CloudRecords::linkFields(topicId, md5, fileName, url.toString(), expiry);
        record.fields = fields;
        // serverMetadata holds the creator's name. It must be kept on an update, because the share
        // database's validation function refuses a document whose creator changes.
        const QString creator = record.serverMetadata.isEmpty() ? m_engine->client()->user() : QString::fromUtf8(record.serverMetadata);
        const QJsonObject doc = CloudRecords::toDocument(record, fields, {}, creator, topicId);
        m_engine->client()->bulkDocs(database, {doc}, [this, self, record, topicId, expiry](
                                                            const QList<cloud::ItemResult> &items, const cloud::CloudError &e) {
            m_engine->performBlock([this, self, record, topicId, expiry, items, e] {
                // The request can succeed while its single item is refused, so both answers count.
                const bool saved = !e && !items.isEmpty() && items.first().ok();
                if (!saved) {
                    // The notebook's documents pass through the check again a while later.
                    m_engine->performBlockOnMain([self, topicId] {
                        // The pending entry is already gone by now, so the retry starts from the
                        // whole notebook, not from this document. The pointer is tested again
                        // after the wait.
                        if (self)
                            QTimer::singleShot(self->m_links.retryMs, self, [self, topicId] {
                                if (self)
                                    self->shareBooksOfTopic(topicId);
                            });
                    });
                    return;
                }
                QlCloudRecord cached = record;
                // CouchDB takes an update only with the current revision, so the next write of
                // this link needs the one just returned.
                cached.changeTag = items.first().rev;
                if (cached.serverMetadata.isEmpty())
                    cached.serverMetadata = m_engine->client()->user().toUtf8();
                m_engine->cache()->setRecord(cached, topicId, {}, {}, expiry, cached.recordName);
                m_engine->cache()->save();
            });
        });
    });
}

} // namespace cloudsync
