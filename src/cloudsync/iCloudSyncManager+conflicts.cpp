// SPDX-License-Identifier: AGPL-3.0-or-later
// Conflicted notebooks settled by the user, and media fetched when a view finds them missing.
#include "iCloudSyncManager.h"

#include "CloudQueries.h"
#include "CloudRecords.h"
#include "CloudSyncLog.h"
#include "RecordMerge.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlMedia.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QDateTime>
#include <QMutexLocker>
#include <QPointer>
#include <QWidget>

namespace cloudsync {

namespace {

// Whether a notebook or one of its notes differs from the last synced state in a field that
// counts: the merge's own test, so the resolver never clears a conflict the merge raised.
bool realDifference(QlModelTool &tool, CloudCache &cache, const QString &topicId, QStringList *changedHere)
{
    // The notebook's own record is tested first, and a difference there ends the search. In that
    // case changedHere stays empty, so a caller that gets true with no titles knows that no note
    // was looked at. A notebook without a usable cache row is still passed to the merge's test,
    // with empty JSON and false, while a note without one is skipped below.
    if (QlTopic *topic = tool.getTopicFromId(topicId)) {
        const std::optional<CacheEntry> entry = cache.recordForKey(topicId);
        const bool row = entry && !entry->otherKindOnly;
        if (RecordMerge::changedSinceSync(RecordType::Topic, topic->dictionaryOfDataCRC(),
                                          row ? entry->jsonData : QByteArray(), row))
            return true;
    }
    bool differs = false;
    for (QlBookNote *note : tool.getTopicNotes(topicId)) {
        const std::optional<CacheEntry> entry = cache.recordForKey(note->noteid());
        if (!entry || entry->otherKindOnly)
            continue; // never synced: nothing to compare with
        // Equal hashes settle the question cheaply. A differing hash is not yet a conflict: the
        // field comparison below decides, because the hash may have moved through a field that the
        // merge does not count.
        if (entry->hash == note->hashOfDataCRC())
            continue;
        if (RecordMerge::changedSinceSync(RecordType::BookNote, note->dictionaryOfDataCRC(), entry->jsonData, true)) {
            qCInfo(lcCloudSync).noquote() << "conflicting note" << note->noteid();
            differs = true;
            if (changedHere)
                *changedHere << RecordMerge::shownTitle(*note);
        }
    }
    return differs;
}

// Names, one a line, at most a dozen of them.
QString conflictListText(const QStringList &lines)
{
    // With 15 lines the first 12 are shown and the last line reads "and 3 more"; with exactly 12
    // no such line is added.
    constexpr qsizetype kShown = 12;
    QStringList shown = lines.mid(0, kShown);
    if (lines.size() > kShown)
        shown << QStringLiteral("and %1 more").arg(lines.size() - kShown);
    return shown.join(QLatin1Char('\n'));
}

// Takes the first two colon-separated parts of the forum id as the zone. "a:b:c" gives a and b,
// while "a", ":b", an empty id or a null topic gives nullopt, which callers pass on to the queries
// as it is.
std::optional<CloudZone> zoneOfTopic(QlTopic *topic)
{
    const QStringList parts = topic ? topic->forumid().split(QLatin1Char(':')) : QStringList();
    if (parts.size() >= 2 && !parts.at(0).isEmpty())
        return CloudZone{parts.at(0), parts.at(1), {}};
    return std::nullopt;
}

} // namespace

// Gathers conflict lines on the main thread into two lists with different lives. m_conflictLines
// keeps them by notebook until the conflict is settled, so the resolver can name the notes;
// m_conflictsToTell holds just what the next notice has to say and is emptied by it. Both skip a
// line they already hold.
void iCloudSyncManager::tellFieldConflicts(const QHash<QString, QStringList> &linesByTopic)
{
    performBlockOnMain([this, linesByTopic] {
        for (auto it = linesByTopic.cbegin(); it != linesByTopic.cend(); ++it)
            for (const QString &line : it.value()) {
                QStringList &known = m_conflictLines[it.key()];
                if (!known.contains(line))
                    known << line;
                if (!m_conflictsToTell.contains(line))
                    m_conflictsToTell << line;
            }
        // One notice for what a few pages of one fetch bring, after the window shows them.
        DelayedCall::perform(this, QStringLiteral("tellFieldConflicts"), 500, [this] {
            // Taking the list and leaving an empty one behind means that a later delayed call with
            // nothing new returns on the next test instead of showing the same notice twice.
            const QStringList lines = std::exchange(m_conflictsToTell, {});
            if (lines.isEmpty() || !m_env.alert)
                return;
            qCInfo(lcCloudSync).noquote() << "alert: notes changed on two devices:" << lines.size();
            m_env.alert({QStringLiteral("Notes changed on two devices"),
                         QStringLiteral("These notes were changed in the same place on this device and on another "
                                        "since they last synced. This device's version was kept:"),
                         conflictListText(lines)
                             + QStringLiteral("\n\nThe notebook waits for you to settle it: opening it, or Force Sync on it, "
                                              "offers to upload this device's version or to take the cloud's."),
                         {QStringLiteral("OK")}});
        });
    });
}

// Settles one notebook in three stages: a quick busy check on the calling thread, a comparison
// with the last synced state on the sync thread, and the questions on the main thread. Exactly one
// outcome is handed to done on each path, by way of finish, which moves to the main thread first.
// Cancelling leaves the notebook on the conflict list, so it stays out of the upload passes.
void iCloudSyncManager::solveConflictTopic(const QString &topicId, std::function<void(ConflictOutcome)> done,
                                           QWidget *view)
{
    // The comparison runs on another thread, and the view may be destroyed before the question is
    // asked. The guarded pointer turns null then, and the question is shown without raising a
    // window.
    const QPointer<QWidget> asker(view);
    auto finish = [this, done](ConflictOutcome outcome) {
        performBlockOnMain([done, outcome] {
            if (done)
                done(outcome);
        });
    };
    if (isDownloading() || isSyncing() || !isAuthenticated()) {
        finish(ConflictOutcome::Busy);
        return;
    }
    performBlock([this, topicId, finish, asker] {
        if (!m_syncContext || !m_cache) {
            finish(ConflictOutcome::Busy);
            return;
        }
        m_syncContext->reset();
        auto tool = QlModelTool::sharedInstanceWith(m_syncContext.get());
        QStringList changedHere;
        const bool differs = realDifference(*tool, *m_cache, topicId, &changedHere);
        QlTopic *topic = tool->getTopicFromId(topicId);
        // Only the title text travels to the main thread; the topic object belongs to the sync
        // thread's context and must not be used outside it.
        const QString title = topic ? topic->title() : QString();
        performBlockOnMain([this, topicId, differs, title, finish, changedHere, asker] {
            auto leaveList = [this, topicId] {
                QStringList list = conflictedTopics();
                list.removeAll(topicId);
                setConflictedTopics(list);
                m_conflictLines.remove(topicId);
            };
            // With no difference there is nothing to ask. The notebook leaves the list, because
            // dispatchPass skips listed notebooks, and the flow is run so that normal syncing can
            // take it up again.
            if (!differs) {
                leaveList();
                applicationWillEnterForeground();
                finish(ConflictOutcome::NoDifference);
                return;
            }
            // The notebook differs from its synced state but is not listed as conflicted, which is
            // just an ordinary edit waiting for upload. It may also have been settled while the
            // comparison ran. Either way nothing is asked.
            if (!conflictedTopics().contains(topicId)) {
                finish(ConflictOutcome::Cancelled);
                return;
            }
            // The question belongs to the window that opened the notebook.
            if (asker) {
                if (AppDelegate *app = AppDelegate::sharedInstance())
                    if (auto *window = qobject_cast<QlWindow *>(asker->window()))
                        app->activateWindow(window);
            }
            // The answer is the index of the button pressed. Without an alert hook it is 0, the
            // index of Cancel, so neither copy is replaced when nobody could be asked.
            auto ask = [this](const AlertRequest &r) { return m_env.alert ? m_env.alert(r) : 0; };
            // The notes at stake, by name: those changed on both sides, else those changed here.
            const QStringList both = fieldConflictLines(topicId);
            const QString named = !both.isEmpty()
                ? QStringLiteral("Changed on this device and on another:\n") + conflictListText(both)
                      + QStringLiteral("\n\nUpload to Cloud keeps this device's version of these; Replace Local from "
                                       "Cloud takes the cloud's and drops this device's changes not uploaded yet.")
                : !changedHere.isEmpty()
                ? QStringLiteral("Changed on this device since the last sync:\n") + conflictListText(changedHere)
                      + QStringLiteral("\n\nReplace Local from Cloud drops these changes.")
                : QString();
            const int choice = ask({QStringLiteral("Sync conflict"), QStringLiteral("Please select a conflict resolution strategy"),
                                    named, {QStringLiteral("Cancel"), QStringLiteral("Upload to Cloud"),
                                            QStringLiteral("Replace Local from Cloud")}});
            if (choice == 1) {
                if (ask({QStringLiteral("Replace the cloud copy?"),
                         QStringLiteral("This will make the local version replace all other device versions by synchronization"),
                         {}, {QStringLiteral("Cancel"), QStringLiteral("OK")}}) != 1) {
                    finish(ConflictOutcome::Cancelled);
                    return;
                }
                // Here the notebook leaves the conflict list before the upload starts, whereas the
                // other choice takes it off only after the cloud copy has arrived.
                leaveList();
                uploadOverCloud(topicId, [this, finish](const cloud::CloudError &e) {
                    performBlockOnMain([this, finish, e] {
                        applicationWillEnterForeground();
                        finish(e ? ConflictOutcome::Failed : ConflictOutcome::Uploaded);
                    });
                });
                return;
            }
            if (choice == 2) {
                if (ask({QStringLiteral("Replace the local copy?"),
                         QStringLiteral("This will make the cloud version completely replace the local version"),
                         {}, {QStringLiteral("Cancel"), QStringLiteral("OK")}}) != 1) {
                    finish(ConflictOutcome::Cancelled);
                    return;
                }
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("WaitHUD"), this,
                    {{QStringLiteral("view"), QVariant::fromValue<QObject *>(asker.data())},
                     {QStringLiteral("text"), QStringLiteral("Force Syncing %1...").arg(title)}});
                replaceLocalFromCloud(topicId, [this, topicId, finish](const cloud::CloudError &e) {
                    performBlockOnMain([this, topicId, finish, e] {
                        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
                        // A failed download keeps the notebook on the conflict list, so it is not
                        // uploaded by a pass and the user is offered the choice again. The wait
                        // notice is taken down before this test, and so for both results.
                        if (e) {
                            finish(ConflictOutcome::Failed);
                            return;
                        }
                        // The list is read again here, since other notebooks may have joined or
                        // left it while the download ran.
                        QStringList list = conflictedTopics();
                        list.removeAll(topicId);
                        setConflictedTopics(list);
                        m_conflictLines.remove(topicId);
                        applicationWillEnterForeground();
                        finish(ConflictOutcome::Replaced);
                    });
                });
                return;
            }
            finish(ConflictOutcome::Cancelled);
        });
    });
}

// Makes the server accept this device's version. The current revisions are fetched, the cached
// records of locally changed items are moved onto them, the cache is saved, and only then is the
// notebook uploaded. Uploading with the old revisions would be answered as a conflict again.
void iCloudSyncManager::uploadOverCloud(const QString &topicId, std::function<void(const cloud::CloudError &)> done)
{
    CloudQueries *q = queries();
    if (!q) {
        done(notAvailableError());
        return;
    }
    performBlock([this, q, topicId, done] {
        m_syncContext->reset();
        auto tool = QlModelTool::sharedInstanceWith(m_syncContext.get());
        const std::optional<CloudZone> zone = zoneOfTopic(tool->getTopicFromId(topicId));
        q->queryRevisions(topicId, zone, [this, topicId, done](const QHash<QString, QString> &revs, const cloud::CloudError &e) {
            if (e) {
                done(e);
                return;
            }
            // The records changed here take the server's current revisions, so the upload
            // replaces them; records changed only on the server keep theirs and come down later.
            m_syncContext->reset();
            auto tool = QlModelTool::sharedInstanceWith(m_syncContext.get());
            auto adopt = [this, &revs](const QString &name, const QString &localHash) {
                std::optional<CacheEntry> entry = m_cache->recordForKey(name);
                // A record whose cached hash equals the local one was not changed here, so it
                // keeps its old revision and is not pushed over a newer one on the server. An
                // entry without a stored record has no revision to replace.
                if (!entry || entry->otherKindOnly || !entry->record || entry->hash == localHash)
                    return;
                const QString rev = revs.value(name);
                if (rev.isEmpty() || rev == entry->record->changeTag)
                    return;
                QlCloudRecord record = *entry->record;
                record.changeTag = rev;
                // Only the revision is new; the hash and JSON of the last sync are written back
                // unchanged, so the item still counts as edited. For example, with cached revision
                // 3-a and hash H1, local hash H2 and server revision 5-b, the entry becomes 5-b
                // with H1. H1 and H2 still differ, and the upload is made on top of 5-b.
                m_cache->setRecord(record, entry->parentId, entry->hash, entry->jsonData, entry->date, name);
            };
            if (QlTopic *topic = tool->getTopicFromId(topicId))
                adopt(topicId, topic->hashOfDataCRC());
            for (QlBookNote *note : tool->getTopicNotes(topicId))
                adopt(note->noteid(), note->hashOfDataCRC());
            if (m_cache->hasChanges())
                m_cache->save();
            // Every local note whose fields differ from the cloud's goes up, whatever its date.
            m_env.operations->syncNotebook(*this, topicId, false, true, done);
        });
    });
}

// Order matters here: the history copy must be saved before the query is sent, because the answer
// to the query replaces the local notebook. If the copy cannot be saved, done gets an error and
// the cloud is not asked at all.
void iCloudSyncManager::replaceLocalFromCloud(const QString &topicId, std::function<void(const cloud::CloudError &)> done)
{
    CloudQueries *q = queries();
    if (!q) {
        done(notAvailableError());
        return;
    }
    performBlock([this, q, topicId, done] {
        m_syncContext->reset();
        auto tool = QlModelTool::sharedInstanceWith(m_syncContext.get());
        // The local copy is kept as a history copy before the cloud copy replaces it.
        const QString key = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
        tool->backupNotebookKeyRestore(topicId, key, false);
        if (m_syncContext->hasChanges()) {
            if (auto saved = m_syncContext->save(); !saved) {
                // The unsaved copy is thrown away, or it would stay in the shared sync context and
                // go into the store with some later, unrelated save.
                m_syncContext->rollback();
                done(cloud::CloudError::make(1, QStringLiteral("backup"), QStringLiteral("the history copy was not saved")));
                return;
            }
        }
        const std::optional<CloudZone> zone = zoneOfTopic(tool->getTopicFromId(topicId));
        q->queryTopic(topicId, zone, true, done);
    });
}

// --- Media on demand ---

void iCloudSyncManager::checkMedia(const QString &noteId, const QString &hash)
{
    if (!isAuthenticated() || noteId.isEmpty() || hash.isEmpty())
        return;
    performBlock([this, noteId, hash] {
        CloudQueries *q = queries();
        // Several views may miss the same picture at once. The first request puts the hash in this
        // set and the others return here as long as it is there.
        if (!q || !m_syncContext || m_mediasInChecking.contains(hash))
            return;
        m_syncContext->reset();
        auto tool = QlModelTool::sharedInstanceWith(m_syncContext.get());
        bool present = false;
        // Several rows can share one hash, and one with bytes is enough to need no fetch. Rows
        // without bytes are deleted even when another has them, and the deletion is saved before
        // the server is asked.
        for (QlMedia *media : tool->getMediaObjectsFromHash(hash)) {
            if (!media->data().isEmpty())
                present = true;
            else
                m_syncContext->deleteObject(media);
        }
        if (m_syncContext->hasChanges() && !m_syncContext->save())
            m_syncContext->rollback();
        if (present)
            return;
        // The note leads to its notebook and the notebook to the database that holds the media
        // record. If either is gone from the store there is nowhere to ask, and the hash is not
        // marked as being checked.
        QlBookNote *note = tool->getNoteFromId(noteId);
        QlTopic *topic = note ? tool->getTopicFromId(note->topicid()) : nullptr;
        if (!topic)
            return;
        const QString topicId = topic->topicid();
        m_mediasInChecking.insert(hash);
        const QString db = q->databaseOf(zoneOfTopic(topic));
        q->queryMedias({CloudRecords::mediaRecordName(noteId, hash)}, db, [this, hash, topicId] {
            m_syncContext->reset();
            auto tool = QlModelTool::sharedInstanceWith(m_syncContext.get());
            // The store decides whether the fetch worked, not an error value: a redraw is posted
            // only when the media is really there. The context was reset just before so that this
            // test reads saved data.
            if (!tool->hasMedia(hash))
                return;
            NotificationCenter::defaultCenter()->postNotificationOnMainThread(
                QStringLiteral("RedrawMindMap"), this, {{QStringLiteral("topicid"), topicId}});
        });
    });
}

} // namespace cloudsync
