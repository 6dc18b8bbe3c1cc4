// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's public face: quality of service, status lines, the sign-in warning, the download
// prompts of a long fetch, and the names of the users who share notebooks.
#include "iCloudSyncManager.h"

#include "CloudQueries.h"
#include "CloudRecords.h"
#include "CloudSyncLog.h"

#include <app/AppPrompts.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

namespace cloudsync {

namespace {

// endDownload schedules the final message under this key and startDownload cancels it by the same
// key.
const QString kSyncedMessage = QStringLiteral("delayShowSyncedMsg");

void showAlert(const std::function<int(const AlertRequest &)> &alert, const QString &title, const QString &message)
{
    qCInfo(lcCloudSync).noquote() << "alert:" << (title.isEmpty() ? message : title);
    if (alert)
        alert(AlertRequest{title, message, {}, {QStringLiteral("OK")}});
}

} // namespace

// m_inManage outranks m_inStudy: with both set the result is 33. With only m_inStudy it is 17, and
// with neither 25.
int iCloudSyncManager::defaultQOS() const
{
    if (m_inManage)
        return 33;
    return m_inStudy ? 17 : 25;
}

void iCloudSyncManager::setInManage(bool open)
{
    m_inManage = open;
}

// Run by the timer made in the constructor. defaultQOS therefore reads the flag as last sampled
// and does not call the studyVisible hook itself. Without a hook the flag is false.
void iCloudSyncManager::checkQOS()
{
    m_inStudy = m_env.studyVisible && m_env.studyVisible();
}

bool iCloudSyncManager::isDownloading() const
{
    if (!isAuthenticated())
        return false;
    return !downloadingTopics().isEmpty() || !fetchStatus().isEmpty();
}

// Wider than isDownloading: a manual sync or an upload status counts too. Both answer false when
// no account is signed in, whatever the status texts say.
bool iCloudSyncManager::isSyncing() const
{
    if (!isAuthenticated())
        return false;
    return !downloadingTopics().isEmpty() || !inFlightTopicManual().isEmpty() || !fetchStatus().isEmpty()
        || !uploadStatus().isEmpty();
}

// Returns a line at once and asks for fresh counts on the way. If the hook answers later, this
// call still shows the counts of an earlier answer and the next call shows the new ones. With 2
// down and 1 up the line names both; with 0 and 0 it says the documents are synced.
QString iCloudSyncManager::docStatus()
{
    if (!isAuthenticated())
        return {};
    if (!m_env.documentTransfers)
        return QStringLiteral("Documents: not available");
    if (const QString problem = m_env.documentProblem ? m_env.documentProblem() : QString(); !problem.isEmpty())
        return QStringLiteral("Documents: %1").arg(problem);
    // The answer may arrive after the manager has been destroyed, so the callback holds a guarded
    // pointer and not a plain this.
    QPointer<iCloudSyncManager> self(this);
    m_env.documentTransfers([self](qint64 down, qint64 up) {
        if (!self)
            return;
        self->m_downloadBookCount = down;
        self->m_uploadBookCount = up;
    });
    if (m_downloadBookCount + m_uploadBookCount > 0)
        return QStringLiteral("Doc downloading: %1 uploading: %2").arg(int(m_downloadBookCount)).arg(int(m_uploadBookCount));
    return QStringLiteral("Documents synced");
}

// Looks at the user's setting alone. useCloudSync also wants a usable cache, so the sign-in
// warning can still appear when the cache could not be opened.
bool iCloudSyncManager::warnsAboutAccount() const
{
    return m_env.defaults && m_env.defaults->boolForKey(SyncKeys::UseCloudSync);
}

void iCloudSyncManager::warnAboutAccount()
{
    performBlockOnMain([this] {
        if (!warnsAboutAccount())
            return;
        showAlert(m_env.alert, tr("You're not signed into iCloud."),
                  tr("You must be signed into iCloud for syncing to work."));
    });
}

// --- Download prompts ---

QRect iCloudSyncManager::promptStrip(const QSize &size)
{
    // The strip is the lowest 200 units over the full width: a size of 800 by 600 gives the
    // rectangle at 0, 400 with 800 by 200. A height below 200 gives a negative top, for example
    // -50 for 150.
    return QRect(0, size.height() - 200, size.width(), 200);
}

void iCloudSyncManager::showDownloadPrompt(const QString &message)
{
    QVariantMap info{{QStringLiteral("message"), message}, {QStringLiteral("duration"), 2.0}};
    if (m_env.promptFrame)
        if (const QRect frame = m_env.promptFrame(); frame.isValid())
            info.insert(QStringLiteral("frame"), frame);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowHUD"), this, info);
}

// Begins the count for one fetch. The counter is cleared at once on the calling thread, before
// items can be added; the timer and the delayed call are handled on the main thread. A final
// message still pending from the previous fetch is cancelled, because it reads the counter when it
// fires and would announce the new fetch's partial number.
void iCloudSyncManager::startDownload()
{
    m_downloadCount = 0;
    performBlockOnMain([this] {
        m_lastPromptCount = 0;
        DelayedCall::cancel(this, kSyncedMessage);
        if (!m_downloadTimer) {
            m_downloadTimer = new QTimer(this);
            connect(m_downloadTimer, &QTimer::timeout, this, &iCloudSyncManager::downloadWaitingPrompt);
        }
        m_downloadTimer->start(m_env.timings.downloadPromptMs);
    });
}

void iCloudSyncManager::addDownloadCount(qint64 items)
{
    m_downloadCount += items;
}

void iCloudSyncManager::downloadWaitingPrompt()
{
    const qint64 count = m_downloadCount.load();
    // Nothing new since the last prompt, or no network: stay quiet. The timer keeps running and
    // asks again at its next tick.
    if (count == m_lastPromptCount || !reachable())
        return;
    const bool studying = m_env.studyVisible && m_env.studyVisible();
    // While studying, prompts come only after 5000 more items. If the last prompt said 1000, a
    // count of 4000 is passed over and 6000 is shown. m_lastPromptCount moves only when a prompt
    // is shown, so small steps add up.
    if (studying && count - m_lastPromptCount < 5000 && !m_inManage)
        return;
    showDownloadPrompt(tr("Downloading from the cloud: %1 items").arg(count));
    m_lastPromptCount = count;
}

void iCloudSyncManager::endDownload()
{
    performBlockOnMain([this] {
        if (m_downloadTimer)
            m_downloadTimer->stop();
        const qint64 count = m_downloadCount.load();
        const bool studying = m_env.studyVisible && m_env.studyVisible();
        // While studying, a fetch of up to 999 items ends silently and one of 1000 is announced,
        // unless m_inManage is set.
        if (studying && count <= 999 && !m_inManage)
            return;
        // A suspended engine is not finished, so it must not claim to be synced; an empty fetch
        // has nothing to tell.
        if (isSuspended() || count <= 0)
            return;
        DelayedCall::perform(this, kSyncedMessage, m_env.timings.syncedMessageDelayMs, [this] {
            showDownloadPrompt(tr("Database synced: %1 items").arg(m_downloadCount.load()));
        });
    });
}

// --- Users ---

void iCloudSyncManager::fetchUserRecord(const QString &user,
                                        std::function<void(const QVariantMap &, const cloud::CloudError &)> done)
{
    // The flag is shared by every path of this lookup, so done runs once at most. A user known
    // without a name is answered immediately with what is known, while the search goes on to fill
    // the map for later calls; its later answer is swallowed here. The flag is touched on the main
    // thread only.
    auto called = std::make_shared<bool>(false);
    auto answer = [this, done, called](const QVariantMap &info, const cloud::CloudError &e) {
        performBlockOnMain([done, called, info, e] {
            if (std::exchange(*called, true))
                return;
            done(info, e);
        });
    };
    const QVariantMap known = userInfo(user);
    if (!known.isEmpty()) {
        answer(known, {});
        if (!known.value(QStringLiteral("name")).toString().isEmpty())
            return;
    }
    if (user.isEmpty()) {
        answer({}, {});
        return;
    }
    // The profile is read where this account can read it: its own database, then the share
    // databases it accepted. Only a profile the user wrote itself (its creator) counts.
    performBlock([this, user, answer] {
        if (!m_client || !m_client->isConfigured()) {
            answer({}, cloud::CloudError::make(cloud::NotAuthenticated, QStringLiteral("not_available"),
                                              QStringLiteral("cloud sync is not set up")));
            return;
        }
        auto databases = std::make_shared<QStringList>(QStringList{privateDatabase()});
        auto lookIn = std::make_shared<std::function<void()>>();
        *lookIn = [this, user, answer, databases, lookIn] {
            if (databases->isEmpty()) {
                // No profile anywhere: the account name is the name.
                const QVariantMap info{{QStringLiteral("id"), user}, {QStringLiteral("name"), user}};
                // The fallback is stored as well, so the next request for this user finds a name
                // in the map and does not search the databases again.
                performBlockOnMain([this, user, info] { setUserName(user, info); });
                answer(info, {});
                *lookIn = nullptr;
                return;
            }
            // Each round removes the database it asks, so the search ends when the list is empty.
            // An error from one database just moves the search on to the next.
            const QString db = databases->takeFirst();
            m_client->getDocument(db, ProfilePrefix + user, [this, user, answer, lookIn](const QJsonObject &doc,
                                                                                        const cloud::CloudError &e) {
                const QString name = doc.value(QLatin1String("fields")).toObject().value(QLatin1String("name")).toString();
                if (!e && doc.value(QLatin1String("creator")).toString() == user && !name.trimmed().isEmpty()) {
                    const QVariantMap info{{QStringLiteral("id"), user}, {QStringLiteral("name"), name.trimmed().left(200)}};
                    performBlockOnMain([this, user, info] { setUserName(user, info); });
                    answer(info, {});
                    *lookIn = nullptr;
                    return;
                }
                (*lookIn)();
            });
        };
        // Without the query object the accepted shares cannot be listed, and the private database
        // alone is searched. A failed listing below comes to the same, through the empty list.
        CloudQueries *q = queries();
        if (!q) {
            (*lookIn)();
            return;
        }
        q->querySharedZones([databases, lookIn](const std::optional<QList<CloudZone>> &zones, const cloud::CloudError &) {
            for (const CloudZone &z : zones.value_or(QList<CloudZone>()))
                databases->append(z.database);
            (*lookIn)();
        });
    });
}

// Gives nullopt when no share record is cached for the notebook, and a list, possibly empty, when
// there is one. Callers can tell "not shared as far as is known" from "shared, but nobody could be
// named". The cache is read on the sync thread; names are resolved and done is called on the main
// thread.
void iCloudSyncManager::fetchShareParticipants(const QString &topicId,
                                               std::function<void(const std::optional<QList<QVariantMap>> &)> done)
{
    performBlock([this, topicId, done] {
        const std::optional<QStringList> shares =
            m_cache ? m_cache->recordsForParentId(topicId, QlCloudObject::ShareType) : std::nullopt;
        std::optional<CacheEntry> share;
        if (shares && !shares->isEmpty())
            share = m_cache->recordForKey(shares->first());
        if (!share || !share->record) {
            performBlockOnMain([done] { done(std::nullopt); });
            return;
        }
        const QVariantList participants = share->record->fields.value(QStringLiteral("participants")).toList();
        const QString me = m_client ? m_client->user() : QString();
        performBlockOnMain([this, participants, me, done] {
            auto list = std::make_shared<QList<QVariantMap>>();
            // The count starts at 1 for the loop itself. A lookup may answer at once, and without
            // that extra one the list could be handed over before the loop had reached the other
            // participants. With two unknown users it rises to 3, and the third finishOne calls
            // done.
            auto pending = std::make_shared<int>(1);
            auto finishOne = [list, pending, done] {
                if (--*pending == 0)
                    done(*list);
            };
            for (const QVariant &p : participants) {
                const QVariantMap m = p.toMap();
                QString id = m.value(QStringLiteral("name")).toString();
                // The share record may name its owner by a placeholder. It stands for the
                // signed-in account, so it is replaced before the name is looked up.
                if (id == kDefaultOwner)
                    id = me;
                if (id.isEmpty())
                    continue;
                const QString name = userNameFromID(id);
                if (!name.isEmpty()) {
                    QVariantMap info = userInfo(id);
                    info.insert(QStringLiteral("permission"), m.value(QStringLiteral("permission")));
                    list->append(info);
                    continue;
                }
                ++*pending;
                const QVariant permission = m.value(QStringLiteral("permission"));
                fetchUserRecord(id, [list, finishOne, permission](const QVariantMap &info, const cloud::CloudError &e) {
                    // A participant whose lookup fails is left out of the list but still counted
                    // down, or done would never be called.
                    if (!e && !info.isEmpty()) {
                        QVariantMap withPermission = info;
                        withPermission.insert(QStringLiteral("permission"), permission);
                        list->append(withPermission);
                    }
                    finishOne();
                });
            }
            finishOne();
        });
    });
}

// The block runs on the sync thread, not on the caller's, and gets nullopt both without a cache
// and for an unknown name. Work on widgets has to be moved to the main thread by the block.
void iCloudSyncManager::queryCache(const QString &recordName, std::function<void(const std::optional<CacheEntry> &)> block)
{
    performBlock([this, recordName, block] { block(m_cache ? m_cache->recordForKey(recordName) : std::nullopt); });
}

// Drops what the cache knows of the notebook, children before the notebook's own record, and adds
// it once to the stored list of filtered notebooks. The records on the server are not touched.
void iCloudSyncManager::removeLocalCacheOfTopic(const QString &topicId)
{
    performBlock([this, topicId] {
        if (m_cache) {
            m_cache->removeRecordsForParentId(topicId);
            m_cache->removeRecordForKey(topicId);
            if (m_cache->hasChanges())
                m_cache->save();
        }
        QStringList filtered = QVariant(m_env.defaults->arrayForKey(QStringLiteral("quillon_filteredtopics"))).toStringList();
        if (!filtered.contains(topicId)) {
            filtered << topicId;
            m_env.defaults->setObjectForKey(filtered, QStringLiteral("quillon_filteredtopics"));
            m_env.defaults->synchronize();
        }
    });
}

void iCloudSyncManager::saveStatus()
{
    QVariantMap map;
    {
        // The map is copied under the lock and written to the defaults after it is released, so
        // other threads that look up a name do not wait for the write.
        QMutexLocker lock(&m_lock);
        for (auto it = m_userMap.begin(); it != m_userMap.end(); ++it)
            map.insert(it.key(), it.value());
    }
    m_env.defaults->setObjectForKey(map, SyncKeys::UserInfoMaps);
    m_env.defaults->synchronize();
}

} // namespace cloudsync
