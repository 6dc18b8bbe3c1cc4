// SPDX-License-Identifier: AGPL-3.0-or-later
#include "iCloudSyncManager.h"

#include "CloudCache.h"
#include "CloudQueries.h"
#include "CloudRecords.h"
#include "CloudSyncLog.h"
#include "NotebookSharing.h"

#include <app/AppPrompts.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/cloud/CloudKeyValueStore.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/WorkerThread.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace cloudsync {

// The common answer when the query object is absent; the Unavailable operations reuse it.
cloud::CloudError notAvailableError()
{
    return cloud::CloudError::make(1, QStringLiteral("not_available"), QStringLiteral("not available in this version"));
}

namespace {

// This key and the ones below name delayed calls on the manager. Code that schedules or cancels
// one must use the same constant, or the pending call cannot be found.
const QString kFlowRetry = QStringLiteral("checkCloudKitFlow");
// A saved record pointing at a record the server does not have.
constexpr int kReferenceViolation = 31;
const QString kDelaySync = QStringLiteral("delaySyncStart");
const QString kCheckSync = QStringLiteral("checkSync");
const QString kFetchRetry = QStringLiteral("fetchRetry");
const QString kRecover = QStringLiteral("recover");
// CouchDB keeps _local documents out of the change feed and out of replication, so this one
// neither shows up as a remote change nor travels to a copy of the database. That ties the
// identity to this one database.
const QString kIdentityDoc = QStringLiteral("_local/corvanelle-zone");
// CouchDB runs the validate_doc_update function of a design document on each write to the
// database, which is how the rule below is enforced for all clients.
const QString kValidationDoc = QStringLiteral("_design/corvanelle");

// The server refuses a change of a record's creator, and a record without one.
const QString kValidation = QStringLiteral(
    "function (newDoc, oldDoc, userCtx) {"
    " if (newDoc._deleted) return;"
    " if (!oldDoc && newDoc.creator && newDoc.creator !== userCtx.name && userCtx.roles.indexOf('_admin') < 0)"
    "  throw({forbidden: 'a record is created by its writer'});"
    " if (oldDoc && oldDoc.creator && newDoc.creator !== oldDoc.creator)"
    "  throw({forbidden: 'the creator of a record never changes'});"
    "}");

// Stands in when no operations are supplied. Each method calls its completion straight away with a
// failure, so waiting chains still end and release their queues, and available() lets dispatchPass
// stop before it marks anything as in flight.
class Unavailable final : public SyncOperations
{
public:
    bool available() const override { return false; }
    static cloud::CloudError error() { return notAvailableError(); }
    void syncNotebook(iCloudSyncManager &, const QString &, bool, bool,
                      std::function<void(const cloud::CloudError &)> done) override { done(error()); }
    void fetchPrivateChanges(iCloudSyncManager &, int, std::function<void(int)> done) override { done(FetchFailed); }
    void fetchSharedChanges(iCloudSyncManager &, int, std::function<void(int)> done) override { done(FetchFailed); }
    void refetchFailedRecords(iCloudSyncManager &, std::function<void(const cloud::CloudError &)> done) override
    {
        done(error());
    }
    void syncBookTags(iCloudSyncManager &, std::function<void(bool, const cloud::CloudError &)> done) override
    {
        done(false, error());
    }
};

} // namespace

std::shared_ptr<SyncOperations> SyncOperations::unavailable()
{
    return std::make_shared<Unavailable>();
}

// Loads the saved state and starts the sync thread. The order counts: the operations, the conflict
// list, the user map and both queues must exist before startOnSyncThread is posted, because that
// step runs at once on the other thread and its follow-ups use them.
iCloudSyncManager::iCloudSyncManager(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // The rest of the class calls the operations without a null test and relies on this default.
    if (!m_env.operations)
        m_env.operations = SyncOperations::unavailable();
    m_conflicted = m_env.defaults->arrayForKey(SyncKeys::ConflictedTopics).isEmpty()
        ? QStringList()
        : QVariant(m_env.defaults->arrayForKey(SyncKeys::ConflictedTopics)).toStringList();
    const QVariantMap users = m_env.defaults->dictionaryForKey(SyncKeys::UserInfoMaps);
    // Stored values that are not maps are passed over, so a damaged entry costs one user's name
    // and not the start.
    for (auto it = users.begin(); it != users.end(); ++it)
        if (it.value().typeId() == QMetaType::QVariantMap)
            m_userMap.insert(it.key(), it.value().toMap());
    m_setupQueue = std::make_unique<SerialQueue>(nullptr);
    m_fetchQueue = std::make_unique<SerialQueue>(nullptr);
    m_thread = std::make_unique<WorkerThread>(QStringLiteral("cloudsync"));
    m_thread->post([this] { startOnSyncThread(); });
    // Whether the study board is on screen steers the quality of service of server work.
    m_studyTimer = new QTimer(this);
    connect(m_studyTimer, &QTimer::timeout, this, &iCloudSyncManager::checkQOS);
    m_studyTimer->start(m_env.timings.studyCheckMs);
}

// Shuts down in a fixed order. The stopping flag makes performBlock drop new work, pending calls
// are cancelled, and the queues are drained. Then the client, context and cache are destroyed on
// the sync thread, where they are used, and the thread itself is stopped last.
iCloudSyncManager::~iCloudSyncManager()
{
    m_stopping = true;
    DelayedCall::cancelAll(this);
    m_setupQueue->cancelAll();
    m_fetchQueue->cancelAll();
    // A queue stays suspended while a set-up step or a fetch chain waits for its answer. It may
    // have been suspended more than once, so it is resumed until it runs; otherwise waitForDone
    // below would not return.
    while (m_setupQueue->isSuspended())
        m_setupQueue->resume();
    while (m_fetchQueue->isSuspended())
        m_fetchQueue->resume();
    m_setupQueue->waitForDone();
    m_fetchQueue->waitForDone();
    m_thread->postAndWait([this] {
        if (m_env.keyValues)
            m_env.keyValues->detach();
        // Requests under way are aborted before the client is deleted. The context and the cache
        // go after it, since answers to requests work on both.
        if (m_client)
            m_client->abortAll();
        delete m_client;
        m_client = nullptr;
        m_syncContext.reset();
        m_cache.reset();
    });
    m_thread->stop();
}

// --- Threads ---

bool iCloudSyncManager::onSyncThread() const
{
    return QThread::currentThread() == m_thread.get();
}

// Runs the block at once when already on the sync thread and queues it otherwise. The code after a
// call may therefore run before or after the block, depending on the caller. Once the engine is
// stopping the block is dropped, and with it any completion it would have called.
void iCloudSyncManager::performBlock(std::function<void()> block)
{
    if (m_stopping)
        return;
    if (onSyncThread()) {
        block();
        return;
    }
    performBlockLater(std::move(block));
}

void iCloudSyncManager::performBlockLater(std::function<void()> block)
{
    if (m_stopping)
        return;
    // An exception must not leave the worker's event loop, so it is caught here, logged and told
    // to the user on the main thread. A block that performBlock runs directly has no catch of its
    // own; its exception rises to the queued block around it.
    m_thread->post([this, block = std::move(block)] {
        try {
            block();
        } catch (const std::exception &e) {
            qCCritical(lcCloudSync) << "exception in cloud sync:" << e.what();
            const QString what = QString::fromLocal8Bit(e.what());
            performBlockOnMain([this, what] { delayTrackException(what); });
        }
    });
}

void iCloudSyncManager::performBlockAndWait(std::function<void()> block)
{
    m_thread->postAndWait(std::move(block));
}

void iCloudSyncManager::performBlockOnMain(std::function<void()> block)
{
    // Direct when already on the manager's own thread, so callers there can rely on the block
    // having run on return. From elsewhere it is queued, and Qt discards it if the manager is
    // destroyed first.
    if (QThread::currentThread() == thread()) {
        block();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

// --- Suspension ---

quint64 iCloudSyncManager::suspendWithCount(quint64 count)
{
    quint64 now = 0;
    bool saturated = false;
    {
        QMutexLocker lock(&m_lock);
        // Written as a subtraction so the test cannot overflow. With 5 left below the maximum and
        // a count of 10, 5 is less than 10 and the counter is set to the maximum instead of
        // wrapping round to a small number.
        if (std::numeric_limits<quint64>::max() - m_suspendCount < count) {
            m_suspendCount = std::numeric_limits<quint64>::max();
            saturated = true;
        } else {
            m_suspendCount += count;
        }
        now = m_suspendCount;
    }
    // Logging and the notification happen with the lock released, so a listener may ask for
    // suspendCount. A count of 0 changes nothing and is not announced; the call then just reads
    // the counter.
    if (saturated) {
        qCWarning(lcCloudSync) << "The suspendCount has reached NSUIntegerMax!";
    } else if (count) {
        qCInfo(lcCloudSync, "=> SUSPENDED : incremented suspendCount == %llu", now);
        NotificationCenter::defaultCenter()->postNotificationOnMainThread(SuspendCountChanged, this);
    }
    return now;
}

// Suspensions are counted, so each suspend needs a resume of its own. Only the call that brings
// the counter to zero starts an upload pass. A resume at zero is logged and returns 0 without a
// notification.
quint64 iCloudSyncManager::resume()
{
    quint64 now = 0;
    {
        QMutexLocker lock(&m_lock);
        if (m_suspendCount == 0) {
            lock.unlock();
            qCInfo(lcCloudSync) << "Attempting to resume with suspendCount already at zero.";
            return 0;
        }
        now = --m_suspendCount;
    }
    NotificationCenter::defaultCenter()->postNotificationOnMainThread(SuspendCountChanged, this);
    if (now > 0) {
        qCInfo(lcCloudSync, "=> SUSPENDED : decremented suspendCount == %llu", now);
    } else {
        qCInfo(lcCloudSync) << "=> RESUMED";
        asyncMaybeDispatchNextOperation(false);
    }
    return now;
}

quint64 iCloudSyncManager::suspendCount() const
{
    QMutexLocker lock(&m_lock);
    return m_suspendCount;
}

// --- Start-up ---

void iCloudSyncManager::startOnSyncThread()
{
    // First work on the sync thread: open the cache, make the store context, make and configure
    // the client, then check the account. The cache comes first because a rebuilt one clears
    // tokens and set-up flags, which the later steps read.
    QString why;
    const QString folder = m_env.cacheFolder.isEmpty() ? CloudCache::applicationLibraryDirectory(&why)
                                                       : m_env.cacheFolder;
    if (!folder.isEmpty()) {
        auto opened = CloudCache::open(folder, m_env.defaults);
        m_cache = std::move(opened.cache);
        why = opened.error;
        if (opened.rebuilt)
            resetForAccountChange(); // a new empty cache: nothing fetched so far is known
    }
    if (!why.isEmpty())
        reportError(cloud::CloudError::make(1, QStringLiteral("cache"), why), QStringLiteral("cloudCache"));
    // useCloudSync is asked from other threads, while m_cache belongs to this one. The atomic flag
    // gives them the answer without touching the pointer.
    m_cacheUsable = bool(m_cache);
    if (m_env.notebookStore) {
        auto context = store::Context::create(m_env.notebookStore);
        if (context) {
            m_syncContext = std::move(context.value());
            // The thread's context object is the receiver, so the handler belongs to the sync
            // thread; it passes the save on to the main thread, where the visible context takes it
            // in.
            QObject::connect(m_syncContext.get(), &store::Context::didSave, m_thread->context(),
                             [this](const store::SaveNotification &saved) { mergeChangesOnMain(saved); });
        }
    }
    m_client = new cloud::CouchClient;
    QObject::connect(m_client, &cloud::CouchClient::certificateRefused, m_client,
                     [this](const QString &host, const QString &why) {
        performBlockOnMain([this, host, why] { warnAboutCertificate(host, why); });
    });
    cloud::ServerConfig config;
    config.server = QUrl(m_env.defaults->stringForKey(SyncKeys::ServerAddress));
    config.user = m_env.defaults->stringForKey(SyncKeys::AccountName);
    config.timeoutMs = m_env.requestTimeoutMs;
    if (m_env.password) {
        // The password is looked up under server and user together, so a change of either asks for
        // a different one. A password that is not found becomes an empty string, and the account
        // check then meets the refusal.
        const QString identity = config.server.toString() + QLatin1Char('|') + config.user;
        config.password = m_env.password(identity).value_or(QString());
    }
    const bool configured = m_client->configure(config);
    if (configured && m_env.keyValues)
        m_env.keyValues->attach(m_client, privateDatabase(), config.user,
                                [this](std::function<void()> block) { performBlock(std::move(block)); },
                                m_env.timings.fetchRetryFirstMs, m_env.timings.fetchRetryMaxMs);
    if (!configured)
        reportError(cloud::CloudError::make(cloud::InvalidArguments, QStringLiteral("server"),
                                            QStringLiteral("No safe sync server is set (https, or http to this computer).")),
                    QStringLiteral("init"));
    setFetchStatus(QStringLiteral("Initializing iCloud..."));
    suspend(); // released by the fetch after launch
    // The follow-up runs whatever the check answered. Offline, the flow still goes on with the
    // steps that are due, and their own errors lead to the retries.
    refreshCurrentUser([this, configured](const cloud::CloudError &e) {
        afterAccountCheck();
        // A refused password once set up: no set-up step is left to warn, so the check does.
        if (configured && e.code == cloud::NotAuthenticated && m_env.defaults->boolForKey(SyncKeys::ZoneCreated))
            warnAboutAccount();
    });
}

// Adds one suspension for each set-up step not yet done; stepDone takes one back for each. On a
// first start the counter goes from 1 to 4, the three steps bring it back to 1, and the fetch
// after launch to 0. A saved operation id adds one more, which fetchLongliveOperation releases.
void iCloudSyncManager::afterAccountCheck()
{
    setFetchStatus({});
    for (const QString &key : {SyncKeys::ZoneCreated, SyncKeys::ZoneSubscriptionCreated,
                               SyncKeys::ShareSubscriptionCreated}) {
        if (!m_env.defaults->boolForKey(key))
            suspend();
    }
    if (m_env.defaults->objectForKey(SyncKeys::ModifyOpId).isValid()) {
        m_needsLongLive = true;
        suspend();
    }
    continueCloudKitFlow();
}

bool iCloudSyncManager::useCloudSync() const
{
    return m_env.defaults->boolForKey(SyncKeys::UseCloudSync) && m_cacheUsable.load();
}

bool iCloudSyncManager::reachable() const
{
    // Without a hook the network counts as reachable, so work is tried and fails by itself instead
    // of waiting for a signal that nobody sends.
    return !m_env.reachable || m_env.reachable();
}









// Builds one line from several states. They are copied under a single lock, so the line describes
// one moment. The first that applies wins: downloads, a manual upload, the fetch text, the upload
// text, then the recovery text. If none applies, a suspended engine is shown as an error.
QString iCloudSyncManager::syncStatus() const
{
    if (currentUser().isEmpty())
        return {};
    QString fetch, upload, manual, recovery;
    qsizetype downloads = 0;
    {
        QMutexLocker lock(&m_lock);
        recovery = m_recoveryStatus;
        downloads = m_downloadingTopics.size();
        manual = m_inFlightTopicManual;
        fetch = m_fetchStatus;
        upload = m_uploadStatus;
    }
    if (downloads > 0)
        return QStringLiteral("Downloading %1 notebook(s)").arg(downloads);
    if (!manual.isEmpty())
        return QStringLiteral("Uploading notebooks");
    if (!fetch.isEmpty())
        return fetch;
    if (!upload.isEmpty())
        return upload;
    if (!recovery.isEmpty())
        return recovery;
    return isSuspended() ? QStringLiteral("Database sync error") : QStringLiteral("Database synced");
}

void iCloudSyncManager::addDownloadingTopic(const QString &topicId)
{
    QMutexLocker lock(&m_lock);
    // A notebook added twice is counted twice in the status line, and removeDownloadingTopic
    // clears both entries in one call.
    m_downloadingTopics.append(topicId);
}

void iCloudSyncManager::removeDownloadingTopic(const QString &topicId)
{
    QMutexLocker lock(&m_lock);
    m_downloadingTopics.removeAll(topicId);
}


QString iCloudSyncManager::userNameFromID(const QString &user) const
{
    QMutexLocker lock(&m_lock);
    // An unknown user gives an empty string, which fetchShareParticipants takes as the sign to
    // look the name up.
    return m_userMap.value(user).value(QStringLiteral("name")).toString();
}

QVariantMap iCloudSyncManager::userInfo(const QString &user) const
{
    QMutexLocker lock(&m_lock);
    return m_userMap.value(user);
}

void iCloudSyncManager::setUserName(const QString &user, const QVariantMap &info)
{
    QMutexLocker lock(&m_lock);
    m_userMap.insert(user, info);
}

QString iCloudSyncManager::currentUser() const
{
    return m_env.defaults->stringForKey(SyncKeys::CurrentUser);
}


// Keeps the list in memory for the passes and in the defaults for the next start, where the
// constructor reads it back. A conflict therefore outlives a restart until it is settled.
void iCloudSyncManager::setConflictedTopics(const QStringList &topics)
{
    {
        QMutexLocker lock(&m_lock);
        m_conflicted = topics;
    }
    m_env.defaults->setObjectForKey(topics, SyncKeys::ConflictedTopics);
    m_env.defaults->synchronize();
}

// A valid time records a failed upload and an invalid one clears it. dispatchPass sorts by these
// times, so a recorded failure moves the notebook behind the others.
void iCloudSyncManager::setLastErrorTopic(const QString &topicId, const QDateTime &when)
{
    QMutexLocker lock(&m_lock);
    if (when.isValid())
        m_lastErrorTopicMap.insert(topicId, when);
    else
        m_lastErrorTopicMap.remove(topicId);
}






// A database name set explicitly wins; otherwise the name is derived from the account name.
QString iCloudSyncManager::privateDatabase() const
{
    const QString chosen = m_env.defaults->stringForKey(SyncKeys::PrivateDatabase);
    if (!chosen.isEmpty())
        return chosen;
    return cloud::CouchClient::privateDatabaseName(m_env.defaults->stringForKey(SyncKeys::AccountName));
}

// --- Dirty tracking ---

void iCloudSyncManager::topicSetDirty(const QString &topicId)
{
    QMutexLocker lock(&m_lock);
    m_dirtyTopics.append(topicId);
    // The upload under way read the notebook before this edit, and its answer would clear the
    // flag that makes the next pass send it.
    if (!topicId.isEmpty() && (topicId == m_inFlightTopic || topicId == m_inFlightTopicManual))
        m_newDirtyTopics.insert(topicId);
}

bool iCloudSyncManager::changedDuringUpload(const QString &topicId) const
{
    QMutexLocker lock(&m_lock);
    return m_newDirtyTopics.contains(topicId);
}

void iCloudSyncManager::bookMetaDirty()
{
    // The counter lets a library pass under way see that something changed after it started. The
    // flag alone could not tell that, since it is already set during the pass.
    ++m_bookMetaChanges;
    m_needsSyncBookTags = true;
    saveNotify();
}

void iCloudSyncManager::saveNotify()
{
    bool dirty = false;
    {
        QMutexLocker lock(&m_lock);
        dirty = !m_dirtyTopics.isEmpty();
    }
    if (!dirty && !m_needsSyncBookTags)
        return;
    // The pass starts after a delay, so the saves of a busy moment lead to one pass. The list of
    // edited notebooks is taken when the delay ends, not when it begins, and so includes edits
    // made in between.
    DelayedCall::perform(this, kDelaySync, m_env.timings.syncDelayMs, [this] {
        QStringList taken;
        {
            QMutexLocker lock(&m_lock);
            taken.swap(m_dirtyTopics);
        }
        performBlock([this, taken] {
            m_dirtyTopicsInner = taken;
            asyncMaybeDispatchNextOperation(true);
        });
    });
}

// --- Scheduling ---

std::optional<TopicDifferences> iCloudSyncManager::getLocalDiffernceTopics()
{
    // Without a context or a cache nothing can be compared. nullopt says so, and dispatchPass
    // stops; an empty result would mean that all is uploaded and would let the library pass go
    // ahead.
    if (!m_syncContext || !m_cache)
        return std::nullopt;
    return LocalDifferences::getLocalDiffernceTopics(*m_syncContext, *m_cache, SyncKeys::BookmarksTopicId);
}

void iCloudSyncManager::asyncMaybeDispatchNextOperation(bool fromSave)
{
    if (!useCloudSync())
        return;
    performBlock([this, fromSave] {
        try {
            dispatchPass(fromSave);
        } catch (const std::exception &e) {
            // A pass that broke off leaves nothing in flight, or no later pass would ever run.
            m_inFlight = false;
            {
                QMutexLocker lock(&m_lock);
                m_inFlightTopic.clear();
            }
            setUploadStatus({});
            qCCritical(lcCloudSync) << "exception in a scheduling pass:" << e.what();
        }
    });
}

// Starts at most one notebook upload. The candidates come fresh from comparing store and cache,
// the first eligible one is sent, and uploadCompleted asks for the next pass. When no notebook is
// eligible, the library metadata gets its turn. It must run on the sync thread, which owns the
// context and cache used here.
void iCloudSyncManager::dispatchPass(bool fromSave)
{
    {
        if (isSuspended())
            return;
        // The wish for another pass is remembered rather than queued. The end of the running
        // upload looks at m_needsSync and starts one pass, however many were asked for.
        if (m_inFlight) {
            m_needsSync = true;
            return;
        }
        if (!m_env.operations->available()) {
            qCInfo(lcCloudSync) << "uploads are not available in this version";
            return;
        }
        m_dirtyTopicsInner.clear();
        // Drops the objects this context holds, so the comparison sees what the main thread has
        // saved since.
        if (m_syncContext)
            m_syncContext->reset();
        const auto diff = getLocalDiffernceTopics();
        if (!diff)
            return;
        QStringList candidates = diff->changeSet + diff->newSet;
        QHash<QString, QDateTime> errors;
        QStringList conflicted;
        QString manual;
        {
            QMutexLocker lock(&m_lock);
            errors = m_lastErrorTopicMap;
            conflicted = m_conflicted;
            manual = m_inFlightTopicManual;
        }
        const QDateTime never = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        // Sorts by the time of the last failure. If A failed at 10:00, C at 09:00 and B not at
        // all, the order is B, C, A, so one failing notebook cannot hold up the rest. The sort is
        // stable, which keeps changed notebooks before new ones when the times are equal.
        std::stable_sort(candidates.begin(), candidates.end(), [&](const QString &a, const QString &b) {
            return errors.value(a, never) < errors.value(b, never);
        });
        while (!candidates.isEmpty()) {
            const QString topic = candidates.takeFirst();
            // A manual sync handles its own notebook, and a conflicted one waits for the user's
            // choice; uploading it here would make that choice for them.
            if (topic == manual || conflicted.contains(topic))
                continue;
            // Set before the operation is called, because its completion may come immediately and
            // clears both marks again.
            m_inFlight = true;
            {
                QMutexLocker lock(&m_lock);
                m_inFlightTopic = topic;
            }
            m_env.operations->syncNotebook(*this, topic, false, false,
                                           [this, candidates, fromSave](const cloud::CloudError &e) {
                performBlock([this, candidates, e, fromSave] { uploadCompleted(candidates, e, fromSave); });
            });
            return;
        }
        checkBookTagsSync();
    }
}

// Ends one upload and decides what follows. The list of remaining notebooks serves only to judge
// whether more work is left; the next pass works out its candidates anew.
void iCloudSyncManager::uploadCompleted(QStringList remaining, const cloud::CloudError &error, bool fromSave)
{
    QStringList changed;
    {
        QMutexLocker lock(&m_lock);
        m_inFlightTopic.clear();
        // A manual upload running beside this pass settles its own notebook when it ends.
        for (auto it = m_newDirtyTopics.begin(); it != m_newDirtyTopics.end();) {
            if (*it == m_inFlightTopicManual) {
                ++it;
                continue;
            }
            changed << *it;
            it = m_newDirtyTopics.erase(it);
        }
    }
    m_inFlight = false;
    for (const QString &topic : std::as_const(changed)) {
        if (!remaining.contains(topic))
            remaining << topic;
    }
    // Done before any new pass is requested, so that pass finds the edited notebooks marked in the
    // store.
    markForNextPass(changed);
    if (!error)
        recovered();
    if (error) {
        bool neverFailed = false;
        {
            QMutexLocker lock(&m_lock);
            for (const QString &topic : remaining)
                neverFailed = neverFailed || !m_lastErrorTopicMap.contains(topic);
        }
        // If some waiting notebook has not failed yet, or the service was unavailable, a full
        // check follows after a delay. If all those waiting have failed before, another round
        // would likely repeat the failures, so the library metadata is tried instead.
        if (neverFailed || error.code == cloud::ServiceUnavailable)
            performBlockOnMain([this] {
                DelayedCall::perform(this, kCheckSync, m_env.timings.checkSyncAfterUploadErrorMs, [this] { checkSync(); });
            });
        else
            checkBookTagsSync();
        return;
    }
    if (remaining.isEmpty() && !m_needsSync) {
        checkBookTagsSync();
        return;
    }
    // Cleared before the new pass is asked for. A request that arrives while that pass runs sets
    // it again and is not lost.
    m_needsSync = false;
    asyncMaybeDispatchNextOperation(fromSave);
}

void iCloudSyncManager::markForNextPass(const QStringList &topicIds)
{
    // An edit told after the last answer cleared the flag still goes up with the next pass.
    if (!m_syncContext || topicIds.isEmpty())
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstanceWith(m_syncContext.get());
    // A flag that is already set is left alone, so the context has changes, and a save takes
    // place, only when something was really missing.
    for (const QString &topic : topicIds)
        if (QlTopic *t = tool->getTopicFromId(topic); t && !t->syncdirty().toBool())
            t->setValueForKey(QStringLiteral("syncdirty"), true);
    if (m_syncContext->hasChanges())
        if (auto saved = m_syncContext->save(); !saved)
            qCWarning(lcCloudSync).noquote() << "sync save failed:" << saved.error().message;
}

// Uploads the library metadata when it is marked as changed. It holds the same in-flight mark as a
// notebook upload, so the two do not overlap on the sync thread; a notebook pass asked for
// meanwhile is run when this one ends.
void iCloudSyncManager::checkBookTagsSync()
{
    if (!m_needsSyncBookTags) {
        m_needsSync = false;
        return;
    }
    m_inFlight = true;
    setUploadStatus(QStringLiteral("Uploading metadata of book library"));
    // A change told while the pass is under way may come after the pass read the library.
    const quint64 seen = m_bookMetaChanges.load();
    m_env.operations->syncBookTags(*this, [this, seen](bool more, const cloud::CloudError &e) {
        performBlock([this, more, e, seen] {
            m_inFlight = false;
            setUploadStatus({});
            // On an error the flag for the library stays set, so a later pass that reaches this
            // point sends the metadata again.
            if (e)
                return;
            // More to send, or a notebook pass requested meanwhile: a whole new pass runs, with
            // notebooks first and the library after them. The library's flag is still set and
            // brings it back here.
            if (more || m_needsSync) {
                m_needsSync = false;
                asyncMaybeDispatchNextOperation(false);
                return;
            }
            m_needsSync = false;
            // Changed meanwhile: the flag stays for the pass that change has asked for.
            if (m_bookMetaChanges.load() != seen)
                return;
            {
                QMutexLocker lock(&m_lock);
                m_lastBookMetaSyncDate = QDateTime::currentDateTimeUtc();
            }
            m_needsSyncBookTags = false;
        });
    });
}

bool iCloudSyncManager::canSyncTopic(const QString &topicId) const
{
    QMutexLocker lock(&m_lock);
    // A manual sync of any notebook blocks this, because there is room for just one. An automatic
    // upload blocks it only when it is for the same notebook.
    return topicId != m_inFlightTopic && m_inFlightTopicManual.isEmpty();
}

// Syncs one notebook at the user's request: a conflict is settled first, then the cloud's version
// is fetched and merged, and at the end the local one is uploaded. Fetching first means the upload
// starts from the server's current state, and a conflict found by the merge stops it.
void iCloudSyncManager::syncTopic(const QString &topicId, std::function<void(const cloud::CloudError &)> done, QObject *view)
{
    if (conflictedTopics().contains(topicId)) {
        // A conflicted notebook is settled by the user first; nothing is uploaded over it.
        performBlockOnMain([this, topicId, done] {
            solveConflictTopic(topicId, [done](ConflictOutcome outcome) {
                // Only a failed settlement is reported as an error. A cancelled or busy one comes
                // back as an empty error, just as a successful one does.
                done(outcome == ConflictOutcome::Failed
                         ? cloud::CloudError::make(cloud::ServerRecordChanged, QStringLiteral("conflict"),
                                                   QStringLiteral("the conflict is not settled"))
                         : cloud::CloudError());
            });
        });
        return;
    }
    CloudQueries *q = queries();
    if (!q) {
        done(Unavailable::error());
        return;
    }
    QPointer<QObject> shownOn(view);
    performBlock([this, q, topicId, done, shownOn] {
        {
            QMutexLocker lock(&m_lock);
            if (m_inFlightTopic == topicId || !m_inFlightTopicManual.isEmpty()) {
                done(cloud::CloudError::make(cloud::ServiceUnavailable, QStringLiteral("busy"),
                                             QStringLiteral("the notebook is being synced")));
                return;
            }
        }
        QString title;
        if (m_syncContext) {
            // What the main thread saved, not what this thread held before.
            m_syncContext->reset();
            store::FetchRequest request(QStringLiteral("Topic"));
            request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicId});
            if (auto rows = m_syncContext->fetch(request); rows && !rows.value().isEmpty())
                title = rows.value().first()->valueForKey(QStringLiteral("title")).toString();
        }
        {
            QMutexLocker lock(&m_lock);
            // From here on the one place for a manual sync is taken. Each path below must reach
            // finish, which frees it; otherwise no manual sync could start again and the passes
            // would go on skipping this notebook.
            m_inFlightTopicManual = topicId;
        }
        performBlockOnMain([this, shownOn, title] {
            QVariantMap info{{QStringLiteral("text"), tr("Force Syncing %1...").arg(title)}};
            if (shownOn)
                info.insert(QStringLiteral("view"), QVariant::fromValue<QObject *>(shownOn.data()));
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("WaitHUD"), this, info);
        });
        auto finish = [this, topicId, done](const cloud::CloudError &e) {
            bool changed = false;
            {
                QMutexLocker lock(&m_lock);
                m_inFlightTopicManual.clear();
                changed = m_newDirtyTopics.remove(topicId);
            }
            // An edit saved while the notebook went up was skipped by the passes meanwhile, and
            // the last answer may have cleared its flag: it goes up with the next pass.
            if (changed) {
                markForNextPass({topicId});
                asyncMaybeDispatchNextOperation(false);
            }
            performBlockOnMain([this] {
                NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
            });
            done(e);
        };
        q->queryTopic(topicId, std::nullopt, false, [this, topicId, finish](const cloud::CloudError &e) {
            performBlock([this, topicId, finish, e] {
                bool uploading = false;
                {
                    QMutexLocker lock(&m_lock);
                    uploading = m_inFlightTopic == topicId;
                }
                // A notebook the server does not have yet is uploaded all the same.
                const bool missing = e.code == cloud::UnknownItem;
                // Three reasons to stop after the fetch: a real error, an automatic pass that took
                // the notebook up meanwhile, or a conflict that the fetch just raised. In the last
                // two e may be empty, and the caller is told of no error.
                if ((e && !missing) || uploading || conflictedTopics().contains(topicId)) {
                    finish(e);
                    return;
                }
                m_env.operations->syncNotebook(*this, topicId, false, true, finish);
            });
        });
    });
}

void iCloudSyncManager::deleteTopics(const QStringList &topicIds, std::function<void(const cloud::CloudError &)> done)
{
    CloudQueries *q = queries();
    if (!q) {
        done(Unavailable::error());
        return;
    }
    performBlock([this, q, topicIds, done] {
        q->queryTopicsRecords(topicIds, std::nullopt, [this, topicIds, done](const QStringList &children,
                                                                             const cloud::CloudError &e) {
            performBlock([this, topicIds, done, children, e] {
                if (e) // the notebooks' own records still go; their notes come along another time
                    qCInfo(lcCloudSync).noquote() << "notes of deleted notebooks not found:" << e.description();
                // Own notebooks (or ones never cached); a received one belongs to its owner.
                QStringList names;
                for (const QString &id : topicIds) {
                    const std::optional<CacheEntry> entry = m_cache ? m_cache->recordForKey(id) : std::nullopt;
                    // A cache entry with a parent is a notebook received from someone else, and
                    // its record is left on the server. A notebook without an entry is treated as
                    // one's own.
                    if (!entry || entry->parentId.isEmpty())
                        names << id;
                }
                names << children;
                // Children first, then the notebooks: a break leaves notebooks, never orphans.
                std::reverse(names.begin(), names.end());
                deleteRecords(names, done);
            });
        });
    });
}

// Deletes the names batch by batch and calls itself with the rest after each success. An empty
// list ends the run with success. The first failure ends it too; the batches already deleted stay
// deleted and their cache entries are gone.
void iCloudSyncManager::deleteRecords(QStringList names, std::function<void(const cloud::CloudError &)> done)
{
    if (names.isEmpty()) {
        done({});
        return;
    }
    m_inFlight = true;
    // Batches are smaller after a recorded error. With 450 names and no error the batches are 200,
    // 200 and 50; after an error they are four of 100 and one of 50.
    const int size = hasLastOperationError() ? 100 : 200;
    const QStringList batch = names.mid(0, size);
    const QStringList rest = names.mid(batch.size());
    qCInfo(lcCloudSync).noquote() << QStringLiteral("deleteRecords: %1 records, %2 left").arg(batch.size()).arg(rest.size());
    const QString db = privateDatabase();
    auto failed = [this, done](const cloud::CloudError &e) {
        m_inFlight = false;
        reportError(e, QStringLiteral("deleteRecords"));
        // exchange returns the old value, so the engine is suspended only if no resume was owed
        // yet. The flow gives back one suspension for this flag.
        if (!m_needsResume.exchange(true))
            suspend();
        done(e); // the rest of the list is dropped
    };
    auto deleted = [this, batch, rest, done] {
        m_inFlight = false;
        // The cache forgets the records only after the server has confirmed the batch. Removing
        // them earlier would lose the known revisions if the deletion failed.
        if (m_cache) {
            for (const QString &n : batch)
                m_cache->removeRecordForKey(n);
            if (m_cache->hasChanges())
                m_cache->save();
        }
        deleteRecords(rest, done);
    };
    m_client->bulkGet(db, batch, [this, db, failed, deleted](const QList<QJsonObject> &docs, const QList<cloud::ItemResult> &,
                                                             const cloud::CloudError &e) {
        performBlock([this, db, failed, deleted, docs, e] {
            if (e) {
                failed(e);
                return;
            }
            // Deleted over the revision read: a record changed meanwhile is not deleted unseen.
            QList<QJsonObject> tombstones;
            for (const QJsonObject &doc : docs)
                tombstones.append({{QStringLiteral("_id"), doc.value(QLatin1String("_id"))},
                                   {QStringLiteral("_rev"), doc.value(QLatin1String("_rev"))},
                                   {QStringLiteral("_deleted"), true}});
            // None of the names exists on the server any more, which is the wanted result, so the
            // batch counts as deleted.
            if (tombstones.isEmpty()) {
                deleted();
                return;
            }
            m_client->bulkDocs(db, tombstones, [this, failed, deleted](const QList<cloud::ItemResult> &items,
                                                                       const cloud::CloudError &e2) {
                performBlock([failed, deleted, items, e2] {
                    cloud::CloudError error = e2;
                    // The first item that failed stands for the whole batch. An unknown item is no
                    // failure here, because a record that is already gone needs no deleting.
                    for (const cloud::ItemResult &item : items)
                        if (!item.ok() && item.code != cloud::UnknownItem && !error)
                            error = cloud::CloudError::make(item.code, item.error, item.reason);
                    if (error)
                        failed(error);
                    else
                        deleted();
                });
            });
        });
    });
}

// --- Fetch chain ---

void iCloudSyncManager::fetchRecordChangesWithCompletionHandler(std::function<void(int)> done)
{
    // Runs the whole chain: identity check, private changes, shared changes, records that failed
    // before, then finish. Each step starts from the answer of the one before. finish must be
    // reached once on each path, since it resumes the queue suspended at the start; without it no
    // later fetch would run.
    setFetchStatus(QStringLiteral("Fetching changes from iCloud..."));
    m_fetchQueue->async([this, done] {
        // One fetch chain at a time: the queue waits until this chain has ended.
        m_fetchQueue->suspend();
        startDownload();
        performBlock([this, done] {
            auto finish = [this, done](int result) {
                setFetchStatus({});
                endDownload();
                // A share accepted or made since shows up in the private database.
                if (m_watchersStarted)
                    watchShareDatabases({}, [](const cloud::CloudError &) {});
                openAcceptedTopic();
                // The queue is released before done is called, so done can ask for another fetch
                // and have it accepted.
                m_fetchQueue->resume();
                done(result);
            };
            // The private result is handed to the shared step, whose own result becomes the result
            // of the chain. An error while refetching failed records turns it into FetchFailed,
            // whatever it was.
            auto shared = [this, finish](int r1) {
                performBlock([this, finish, r1] {
                    m_env.operations->fetchSharedChanges(*this, r1, [this, finish](int r3) {
                        performBlock([this, finish, r3] {
                            m_env.operations->refetchFailedRecords(*this, [finish, r3](const cloud::CloudError &e) {
                                finish(e ? int(FetchFailed) : r3);
                            });
                        });
                    });
                });
            };
            // Changes are read only from the database set up: a database made again or gone
            // fails this step (the later ones still run).
            checkZoneIdentity([this, shared](const cloud::CloudError &e) {
                if (e) {
                    reportError(e, QStringLiteral("fetchRecordChanges"));
                    shared(FetchFailed);
                    return;
                }
                m_env.operations->fetchPrivateChanges(*this, FetchNoData, shared);
            });
        });
    });
}

// Opens a notebook that was accepted from a share, once it has arrived. The store is read on the
// sync thread and plain values are carried to the main thread, which clears the wish and posts the
// change. With nothing accepted it returns at once.
void iCloudSyncManager::openAcceptedTopic()
{
    const QString topicId = acceptedTopic();
    if (topicId.isEmpty())
        return;
    QString md5;
    int contextIndex = 0;
    if (m_syncContext) {
        m_syncContext->reset();
        auto tool = QlModelTool::sharedInstanceWith(m_syncContext.get());
        if (QlTopic *topic = tool->getTopicFromId(topicId))
            md5 = topic->valueForKey(QStringLiteral("localbookmd5")).toString();
        // The board shows the notebook in its own context: a deck's cards, a notebook's map.
        contextIndex = tool->contextIndexFromTopicId(topicId);
    }
    performBlockOnMain([this, topicId, md5, contextIndex] {
        {
            QMutexLocker lock(&m_lock);
            if (m_acceptedTopic != topicId)
                return; // opened or replaced meanwhile
            m_acceptedTopic.clear();
        }
        // The context is chosen before the notification, so listeners that switch to the notebook
        // find the right one already set.
        if (m_env.setStudyContextIndex)
            m_env.setStudyContextIndex(contextIndex);
        QVariantMap info{{QStringLiteral("topicid"), topicId}};
        if (!md5.isEmpty())
            info.insert(QStringLiteral("bookmd5"), md5);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ChangeCurrentTopic"), this, info);
    });
}

// Compares the identity kept in the database with the one remembered here, to notice a private
// database that was deleted and made again. If the identity document is missing but the database
// exists, a new identity is written and treated like one that was read.
void iCloudSyncManager::checkZoneIdentity(std::function<void(const cloud::CloudError &)> done)
{
    if (!m_client || !m_client->isConfigured()) {
        done({}); // nothing to compare; the private fetch answers for itself
        return;
    }
    const QString db = privateDatabase();
    auto missing = [db] {
        return cloud::CloudError::make(cloud::UserDeletedZone, QStringLiteral("no_database"),
                                       QStringLiteral("The private database %1 is missing on the server.").arg(db), 404);
    };
    auto changed = [this](const QString &identity) {
        UserDefaults *d = m_env.defaults;
        const bool hadToken = !d->stringForKey(SyncKeys::PrevToken).isEmpty();
        const QString known = d->stringForKey(SyncKeys::ZoneIdentity);
        // The new identity is stored whatever the outcome, so a change is reported once. With A
        // remembered, B on the server and a token saved, this call drops the token and returns
        // ChangeTokenExpired; the next compares B with B and returns no error.
        d->setStringForKey(identity, SyncKeys::ZoneIdentity);
        if (m_watchersStarted)
            startWatcher(privateDatabase()); // the old database's watcher ended with it
        // Three harmless cases: no identity known yet, the same identity, or no token that could
        // have become void.
        if (known.isEmpty() || known == identity || !hadToken) {
            d->synchronize();
            return cloud::CloudError();
        }
        // Its sequence numbers say nothing about the new database: fetched again from the start.
        d->removeObjectForKey(SyncKeys::PrevToken);
        d->synchronize();
        return cloud::CloudError::make(cloud::ChangeTokenExpired, QStringLiteral("zone_changed"),
                                       QStringLiteral("the private database was made again"));
    };
    m_client->getDocument(db, kIdentityDoc, [this, db, done, missing, changed](const QJsonObject &doc,
                                                                              const cloud::CloudError &e) {
        performBlock([this, db, done, missing, changed, doc, e] {
            if (!e) {
                done(changed(doc.value(QLatin1String("identity")).toString()));
                return;
            }
            // Any error other than "not found" says nothing about the database, so it is passed on
            // and no new identity is written over one that could not be read.
            if (e.code != cloud::UnknownItem) {
                done(e);
                return;
            }
            // Not found: the database is gone, or it was made again without its identity.
            m_client->databaseInfo(db, [this, db, done, missing, changed](const QJsonObject &, const cloud::CloudError &info) {
                performBlock([this, db, done, missing, changed, info] {
                    if (info) {
                        // Only a database that is itself not found becomes the "missing" error,
                        // which reportError treats as fatal. Other errors are passed on as they
                        // are.
                        done(info.code == cloud::UnknownItem ? missing() : info);
                        return;
                    }
                    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    const QJsonObject fresh{{QStringLiteral("_id"), kIdentityDoc},
                                            {QStringLiteral("zone"), ZoneName},
                                            {QStringLiteral("identity"), made}};
                    m_client->putDocument(db, fresh, [this, done, changed, made](const QString &, const cloud::CloudError &put) {
                        performBlock([done, changed, made, put] { done(put ? put : changed(made)); });
                    });
                });
            });
        });
    });
}

// --- Account ---

void iCloudSyncManager::refreshCurrentUser(std::function<void(const cloud::CloudError &)> done)
{
    performBlock([this, done] {
        auto answered = [this, done](const QString &name, const cloud::CloudError &e) {
            performBlock([this, done, name, e] {
                const bool fatal = m_env.defaults->boolForKey(SyncKeys::FatalError);
                // A failed check leaves the stored user in place unless the server refused the
                // sign-in. Starting offline is therefore not taken for signing out. With the fatal
                // mark set this exit is skipped, and the reset below takes place even without an
                // answer.
                if (e && !fatal) {
                    if (e.code == cloud::NotAuthenticated)
                        m_env.defaults->removeObjectForKey(SyncKeys::CurrentUser);
                    done(e);
                    return;
                }
                // The account's identity: the server's address and the name signed in.
                const QString identity = name.isEmpty() || !m_client ? QString() : m_client->identity();
                const QString stored = m_env.defaults->stringForKey(SyncKeys::CurrentUser);
                // A reset needs two known identities that differ, or the fatal mark. A first
                // sign-in has nothing stored and an empty answer has nothing new, so neither of
                // them drops the cache.
                const bool reset = fatal || (!identity.isEmpty() && !stored.isEmpty() && identity != stored);
                if (identity.isEmpty())
                    m_env.defaults->removeObjectForKey(SyncKeys::CurrentUser);
                else
                    m_env.defaults->setStringForKey(identity, SyncKeys::CurrentUser);
                if (reset)
                    resetForAccountChange();
                m_env.defaults->synchronize();
                done(e);
            });
        };
        // Without a configured client the check answers by itself with NotAuthenticated, and goes
        // through the same handling as a refusal by the server.
        if (!m_client || !m_client->isConfigured()) {
            answered({}, cloud::CloudError::make(cloud::NotAuthenticated, QStringLiteral("no_account"),
                                                 QStringLiteral("no sync account is set")));
            return;
        }
        m_client->currentUser([answered](const QString &name, const cloud::CloudError &e) {
            // Answered, but as nobody: no password, or one the server no longer takes.
            if (!e && name.isEmpty())
                answered({}, cloud::CloudError::make(cloud::NotAuthenticated, QStringLiteral("unauthorized"),
                                                     QStringLiteral("not signed in to the sync server"), 401));
            else
                answered(name, e);
        });
    });
}

// Forgets what was learned about the server: marks, tokens, failed fetches, the identity and the
// cached records. Notebooks in the local store are not touched. It is used for a changed account,
// after a fatal error and for a rebuilt cache, because in all three the old tokens no longer match
// the records known.
void iCloudSyncManager::resetForAccountChange()
{
    UserDefaults *d = m_env.defaults;
    for (const QString &key : {SyncKeys::FatalError, SyncKeys::AccountWarned, SyncKeys::ModifyOpId,
                               SyncKeys::ModifyOpShare, SyncKeys::ModifyOpCache, SyncKeys::PrevToken,
                               SyncKeys::ChangedShareZones, SyncKeys::FailedFetches, SyncKeys::FailedFetchesShare,
                               SyncKeys::FailedFetchTags, SyncKeys::ZoneIdentity})
        d->removeObjectForKey(key);
    // The shared tokens too, or notebooks shared with the account would never be fetched again.
    for (const QString &key : d->dictionaryRepresentation().keys()) {
        if (key.startsWith(SyncKeys::PrevSharedToken))
            d->removeObjectForKey(key);
    }
    for (const QString &key : {SyncKeys::ZoneCreated, SyncKeys::ZoneSubscriptionCreated,
                               SyncKeys::ShareSubscriptionCreated})
        d->setBoolForKey(false, key);
    d->synchronize();
    if (m_cache) {
        // Without cached records no notebook has a synced state to compare with, so revisions and
        // hashes from the old account cannot steer uploads to the new one.
        m_cache->removeAllRecords();
        if (m_cache->hasChanges())
            m_cache->save();
    }
    qCInfo(lcCloudSync) << "account changed: the cloud cache and the tokens were dropped";
}

// --- Flow ---

void iCloudSyncManager::continueCloudKitFlow()
{
    if (!useCloudSync() || m_stopping)
        return;
    // One call takes one step: the first condition that holds decides, and the step calls back
    // here when it ends. The order is the rule: set-up, watchers, a saved operation, the launch
    // fetch, missed records, the change fetch, and at the end the resume that lets uploads go on.
    // Uploads thus wait until the fetches owed have succeeded.
    UserDefaults *d = m_env.defaults;
    if (!d->boolForKey(SyncKeys::ZoneCreated))
        createZone();
    else if (!d->boolForKey(SyncKeys::ZoneSubscriptionCreated))
        createZoneSubscription();
    else if (!d->boolForKey(SyncKeys::ShareSubscriptionCreated))
        createShareSubscription();
    else if (!m_watchersStarted.exchange(true))
        // Set up (now or at an earlier start): the watchers run from every start on.
        performBlock([this] {
            startWatchers();
            // The synchronised keys are read once the private database is there.
            if (m_env.keyValues)
                m_env.keyValues->refresh();
            continueCloudKitFlow();
        });
    else if (m_needsLongLive)
        fetchLongliveOperation();
    else if (m_needsLaunchFetch)
        fetchRecordChangesAfterAppLaunch();
    else if (m_needsRefetchMissed)
        refetchMissedRecordIDs();
    else if (m_needsFetchRecordChanges)
        _fetchRecordChanges();
    else if (m_needsResume.exchange(false))
        resume();
}

void iCloudSyncManager::checkCloudKitFlow()
{
    // The in-flight mark is read on the sync thread and acted on in the main thread. While an
    // upload runs, the flow is tried again after a pause instead of starting a fetch beside it.
    performBlock([this] {
        const bool busy = m_inFlight;
        performBlockOnMain([this, busy] {
            if (busy)
                DelayedCall::perform(this, kFlowRetry, m_env.timings.flowRetryMs, [this] { checkCloudKitFlow(); });
            else
                continueCloudKitFlow();
        });
    });
}

void iCloudSyncManager::fetchRecordChangesAfterAppLaunch()
{
    // One at a time: a flow run while it is on its way does not queue a second.
    if (!m_needsLaunchFetch || m_launchFetchRunning.exchange(true))
        return;
    // Whether an error was already recorded is noted before the fetch. Only an error that is new
    // since then brings the extra check below.
    bool hadError = false;
    {
        QMutexLocker lock(&m_lock);
        hadError = m_lastOperationError.has_value();
    }
    fetchRecordChangesWithCompletionHandler([this, hadError](int result) {
        performBlock([this, hadError, result] {
            m_launchFetchRunning = false;
            if (result == FetchFailed) {
                bool hasError = false;
                {
                    QMutexLocker lock(&m_lock);
                    hasError = m_lastOperationError.has_value();
                }
                if (!hadError && hasError)
                    performBlockOnMain([this] {
                        DelayedCall::perform(this, kCheckSync, m_env.timings.checkSyncAfterServiceErrorMs,
                                             [this] { checkSync(); });
                    });
                // A server that did not answer is tried again until it does.
                const std::optional<cloud::CloudError> last = lastOperationError();
                if (last && isRetryable(*last))
                    scheduleRecovery(*last);
                return; // the start-up suspension stays
            }
            recovered();
            // exchange lets one completion release the start-up suspension. The library metadata
            // is marked here too, so the first pass after launch sends it.
            if (m_needsLaunchFetch.exchange(false)) {
                m_needsSyncBookTags = true;
                resume();
                if (m_needsFetchRecordChanges)
                    continueCloudKitFlow();
            }
        });
    });
}

// Prepares the next return to the front: one suspension, a resume owed and a change fetch owed.
// While set-up, the launch fetch or a saved operation is pending it only saves the status, since
// those hold suspensions of their own and end in a fetch or a further flow step. checkSync and
// recover call it on purpose to start such a round.
void iCloudSyncManager::applicationDidEnterBackground()
{
    saveStatus();
    UserDefaults *d = m_env.defaults;
    if (!d->boolForKey(SyncKeys::ZoneCreated) || !d->boolForKey(SyncKeys::ZoneSubscriptionCreated)
        || !d->boolForKey(SyncKeys::ShareSubscriptionCreated) || m_needsLaunchFetch || m_needsLongLive)
        return;
    // A second call before the flow has resumed finds the flag set and adds no suspension, so the
    // one resume in the flow is enough.
    if (!m_needsResume.exchange(true))
        suspend();
    m_needsFetchRecordChanges = true;
}

void iCloudSyncManager::applicationWillEnterForeground()
{
    checkCloudKitFlow();
    if (m_env.driveForeground)
        m_env.driveForeground();
}

void iCloudSyncManager::applicationHiddenChanged(bool hidden)
{
    // Repeated reports of the same state are ignored; only a real change suspends the engine or
    // runs the flow.
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    if (hidden)
        applicationDidEnterBackground();
    else
        applicationWillEnterForeground();
}

// Starts a full round of fetch and upload, unless one is running. The pair of calls at the end
// acts as a trip to the background and back: the first owes a fetch and a resume, the second runs
// the flow that settles both.
void iCloudSyncManager::checkSync()
{
    if (currentUser().isEmpty()) {
        // Warned once, until the engine clears the mark for another account.
        if (!m_env.defaults->boolForKey(SyncKeys::AccountWarned)) {
            warnAboutAccount();
            m_env.defaults->setBoolForKey(true, SyncKeys::AccountWarned);
            m_env.defaults->synchronize();
        }
        return;
    }
    if (m_inFlight || isSyncing())
        return;
    applicationDidEnterBackground();
    applicationWillEnterForeground();
}

// --- Zones and subscriptions ---

void iCloudSyncManager::setupStep(const QString &doneKey, std::function<void()> step)
{
    // Runs set-up steps one after another. The queue is suspended until the step's answer arrives,
    // so a step must resume it on success, through stepDone, and on failure as well; otherwise the
    // following steps would wait for ever.
    m_setupQueue->async([this, doneKey, step] {
        m_setupQueue->suspend(); // the step's answer resumes the queue
        // The flow may have queued the same step twice. The second finds it done and only frees
        // the queue. Going through stepDone again would release a suspension that belongs to
        // something else.
        if (m_env.defaults->boolForKey(doneKey)) {
            m_setupQueue->resume();
            return;
        }
        setFetchStatus(QStringLiteral("Initializing iCloud..."));
        performBlock(step);
    });
}

void iCloudSyncManager::stepDone(const QString &doneKey)
{
    setFetchStatus({});
    // The mark is saved before the flow goes on, since the flow picks its next step by these
    // marks. The resume gives back the suspension that afterAccountCheck took for this step.
    m_env.defaults->setBoolForKey(true, doneKey);
    m_env.defaults->synchronize();
    resume();
    m_setupQueue->resume();
    continueCloudKitFlow();
}

void iCloudSyncManager::createZone()
{
    setupStep(SyncKeys::ZoneCreated, [this] { zoneStep(); });
}

// Sets up the private database in a chain: find or create it, make the index, install the
// validation function, read or write the identity. The lambdas are written last step first because
// each captures the one that follows it, so read them from the bottom up. A run that broke off can
// be repeated, as each step first accepts what is already there.
void iCloudSyncManager::zoneStep()
{
    const QString db = privateDatabase();
    // The step's mark stays unset and its suspension stays in place, so uploads remain stopped and
    // the next run of the flow tries the step again.
    auto fail = [this](const cloud::CloudError &e) {
        setFetchStatus({});
        qCWarning(lcCloudSync).noquote() << "Error creating zone:" << e.description();
        reportError(e, QStringLiteral("createZone"));
        if (e.code == cloud::NotAuthenticated)
            NotificationCenter::defaultCenter()->postNotificationOnMainThread(SignWarn, this);
        m_setupQueue->resume();
    };
    // The identity document is made with the database; a database made again gets a new one,
    // and a new identity means every token of the old one is void.
    auto identity = [this, db, fail] {
        m_client->getDocument(db, kIdentityDoc, [this, db, fail](const QJsonObject &doc, const cloud::CloudError &e) {
            performBlock([this, db, fail, doc, e] {
                if (e && e.code != cloud::UnknownItem) {
                    fail(e);
                    return;
                }
                if (!e) {
                    const QString identity = doc.value(QLatin1String("identity")).toString();
                    const QString known = m_env.defaults->stringForKey(SyncKeys::ZoneIdentity);
                    if (!known.isEmpty() && known != identity) {
                        // The database was made again: its tokens say nothing about it.
                        m_env.defaults->removeObjectForKey(SyncKeys::PrevToken);
                        reportError(cloud::CloudError::make(cloud::ChangeTokenExpired, QStringLiteral("zone_changed"),
                                                            QStringLiteral("the private database was made again")),
                                    QStringLiteral("createZone"));
                    }
                    m_env.defaults->setStringForKey(identity, SyncKeys::ZoneIdentity);
                    qCInfo(lcCloudSync).noquote() << "Successfully created zones:" << db;
                    stepDone(SyncKeys::ZoneCreated);
                    return;
                }
                const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
                const QJsonObject fresh{{QStringLiteral("_id"), kIdentityDoc},
                                        {QStringLiteral("zone"), ZoneName},
                                        {QStringLiteral("identity"), made}};
                m_client->putDocument(db, fresh, [this, db, fail, made](const QString &, const cloud::CloudError &put) {
                    performBlock([this, db, fail, put, made] {
                        if (put) {
                            fail(put);
                            return;
                        }
                        // An identity remembered from before means an earlier database existed.
                        // The token belongs to that one and goes before the new identity is
                        // stored.
                        if (!m_env.defaults->stringForKey(SyncKeys::ZoneIdentity).isEmpty())
                            m_env.defaults->removeObjectForKey(SyncKeys::PrevToken);
                        m_env.defaults->setStringForKey(made, SyncKeys::ZoneIdentity);
                        qCInfo(lcCloudSync).noquote() << "Successfully created zones:" << db;
                        stepDone(SyncKeys::ZoneCreated);
                    });
                });
            });
        });
    };
    auto validation = [this, db, fail, identity] {
        m_client->getDocument(db, kValidationDoc, [this, db, fail, identity](const QJsonObject &doc, const cloud::CloudError &e) {
            performBlock([this, db, fail, identity, doc, e] {
                // An up-to-date function is left alone. Writing it anyway would give the design
                // document a new revision at each set-up.
                if (!e && doc.value(QLatin1String("validate_doc_update")).toString() == kValidation) {
                    identity();
                    return;
                }
                if (e && e.code != cloud::UnknownItem) {
                    fail(e);
                    return;
                }
                QJsonObject design{{QStringLiteral("_id"), kValidationDoc},
                                   {QStringLiteral("validate_doc_update"), kValidation}};
                // CouchDB refuses to replace a document unless the revision being replaced is
                // given. For a document that does not exist yet there is none to send.
                if (!e)
                    design.insert(QStringLiteral("_rev"), doc.value(QLatin1String("_rev")));
                m_client->putDocument(db, design, [this, fail, identity](const QString &, const cloud::CloudError &put) {
                    performBlock([fail, identity, put] {
                        if (put)
                            fail(put);
                        else
                            identity();
                    });
                });
            });
        });
    };
    auto indexes = [this, db, fail, validation] {
        m_client->createIndex(db, QStringLiteral("by-type-topic"), {QStringLiteral("recordType"), QStringLiteral("fields.topicid")},
                              [this, fail, validation](const cloud::CloudError &e) {
            performBlock([fail, validation, e] {
                if (e)
                    fail(e);
                else
                    validation();
            });
        });
    };
    m_client->databaseInfo(db, [this, db, fail, indexes](const QJsonObject &, const cloud::CloudError &e) {
        performBlock([this, db, fail, indexes, e] {
            if (!e) {
                indexes();
                return;
            }
            if (e.code != cloud::UnknownItem) {
                fail(e);
                return;
            }
            // Only an administrator may make databases; anyone else is told plainly.
            m_client->session([this, db, fail, indexes](const QString &, const QStringList &roles,
                                                        const cloud::CloudError &) {
                performBlock([this, db, fail, indexes, roles] {
                    // Without the _admin role creating the database is not attempted.
                    // UserDeletedZone makes reportError set the fatal mark and tell the user, and
                    // at the next account check that mark leads to a reset.
                    if (!roles.contains(QStringLiteral("_admin"))) {
                        fail(cloud::CloudError::make(cloud::UserDeletedZone, QStringLiteral("no_database"),
                                                     QStringLiteral("The private database %1 is missing on the server "
                                                                    "and this account may not create it.").arg(db),
                                                     404));
                        return;
                    }
                    m_client->createDatabase(db, [this, db, fail, indexes](const cloud::CloudError &made) {
                        performBlock([db, fail, indexes, made] {
                            if (made)
                                fail(cloud::CloudError::make(cloud::UserDeletedZone, QStringLiteral("no_database"),
                                                             QStringLiteral("The private database %1 is missing on the server "
                                                                            "and this account may not create it.").arg(db),
                                                             made.httpStatus));
                            else
                                indexes();
                        });
                    });
                });
            });
        });
    });
}

void iCloudSyncManager::createZoneSubscription()
{
    setupStep(SyncKeys::ZoneSubscriptionCreated, [this] { zoneSubscriptionStep(); });
}

void iCloudSyncManager::zoneSubscriptionStep()
{
    const QString db = privateDatabase();
    // The subscription is a watcher on the database's change list, started from its end.
    m_client->changes(db, QStringLiteral("now"), 1, false, [this, db](const cloud::ChangesPage &page, const cloud::CloudError &e) {
        performBlock([this, db, page, e] {
            if (e) {
                setFetchStatus({});
                reportError(e, QStringLiteral("createZoneSubscription"));
                qCWarning(lcCloudSync).noquote() << "Error creating subscription:" << e.description();
                m_setupQueue->resume();
                return;
            }
            qCInfo(lcCloudSync).noquote() << "Successfully created subscription:" << db;
            // The database is entered as followed before its first poll, so startWatcher later
            // finds it there and does not open a second one.
            m_watchers.insert(db, page.lastSeq);
            watch(db, page.lastSeq);
            stepDone(SyncKeys::ZoneSubscriptionCreated);
        });
    });
}

void iCloudSyncManager::createShareSubscription()
{
    setupStep(SyncKeys::ShareSubscriptionCreated, [this] { shareSubscriptionStep(); });
}

void iCloudSyncManager::shareSubscriptionStep()
{
    // The shared side's subscription: a watcher on each share database listed in the private one.
    watchShareDatabases({}, [this](const cloud::CloudError &e) {
        if (e) {
            setFetchStatus({});
            reportError(e, QStringLiteral("createShareSubscription"));
            qCWarning(lcCloudSync).noquote() << "Error creating subscription:" << e.description();
            m_setupQueue->resume();
            return;
        }
        qCInfo(lcCloudSync).noquote() << "Successfully created subscription: shared databases";
        stepDone(SyncKeys::ShareSubscriptionCreated);
    });
}

void iCloudSyncManager::startWatcher(const QString &database)
{
    // Guards against two polls on one database, which would report its changes twice. A new
    // watcher starts at "now": earlier changes are the business of the fetch.
    if (m_watchers.contains(database))
        return; // already followed
    m_watchers.insert(database, QStringLiteral("now"));
    watch(database, m_watchers.value(database));
}

void iCloudSyncManager::startWatchers()
{
    if (m_stopping || !m_client || !m_client->isConfigured())
        return;
    // The private database is followed first and does not depend on the list of shares. If that
    // list cannot be read, the failure is logged and the private watcher runs on.
    startWatcher(privateDatabase());
    watchShareDatabases({}, [](const cloud::CloudError &e) {
        if (e)
            qCInfo(lcCloudSync).noquote() << "share databases not watched:" << e.description();
    });
}

void iCloudSyncManager::watchShareDatabases(const QString &bookmark, std::function<void(const cloud::CloudError &)> done)
{
    if (m_stopping || !m_client) {
        done(notAvailableError());
        return;
    }
    // Pages of 200 are read until one is not full: 450 records take three requests with 200, 200
    // and 50. Exactly 400 take a third, empty one.
    constexpr int kPage = 200;
    const QJsonObject selector{{QStringLiteral("recordType"),
                                QJsonObject{{QStringLiteral("$in"), QJsonArray{CloudQueries::AcceptedShareType,
                                                                               NotebookSharing::OwnShareType}}}}};
    m_client->find(privateDatabase(), selector, {QStringLiteral("fields")}, kPage, bookmark,
                   [this, bookmark, done](const cloud::FindPage &page, const cloud::CloudError &e) {
        performBlock([this, bookmark, done, page, e] {
            if (e) {
                done(e);
                return;
            }
            for (const QJsonObject &doc : page.docs) {
                // The name comes out of a record's content, so it is checked for the prefix and
                // for a valid form before it is used to address a database.
                const QString db = doc.value(QLatin1String("fields")).toObject().value(QLatin1String("database")).toString();
                if (db.startsWith(QLatin1String("share-")) && cloud::CouchClient::isValidDatabaseName(db))
                    startWatcher(db);
            }
            // A bookmark that did not move would bring the same page again, so it ends the
            // reading, as a page that is not full does.
            if (page.docs.size() == kPage && !page.bookmark.isEmpty() && page.bookmark != bookmark) {
                watchShareDatabases(page.bookmark, done);
                return;
            }
            done({});
        });
    });
}

// Follows one database with a chain of long polls: each answer starts the next, directly or after
// a pause, so one poll at a time is open per database. The chain ends when the database is gone or
// refused, or when the engine stops.
void iCloudSyncManager::watch(const QString &database, const QString &since)
{
    if (m_stopping || !m_client)
        return;
    m_client->longPollChanges(database, since, m_env.timings.watcherWaitMs,
                              [this, database, since](const cloud::ChangesPage &page, const cloud::CloudError &e) {
        if (m_stopping)
            return;
        if (e && (e.httpStatus == 404 || e.httpStatus == 403)) {
            // Gone or no longer ours (a stopped share, a deleted database): nothing to follow.
            qCInfo(lcCloudSync).noquote() << "watcher stopped:" << database << e.description();
            m_watchers.remove(database);
            // A ticket other than 0 means that this database is counted in m_watchersPausing. The
            // two must change together, or wakeWatchers would misjudge whether anyone is waiting.
            if (m_watcherPauses.take(database).ticket != 0)
                --m_watchersPausing;
            return;
        }
        if (e) {
            // Back off as failed work does, so a server that is away is not asked every few
            // seconds for as long as it stays away; the flow step's fetch brings what was
            // missed meanwhile.
            WatcherPause &pause = m_watcherPauses[database];
            // The pause doubles with each failure up to the limit. With a first pause of 2000 ms
            // and a limit of 5000 ms the waits are 2000, 4000, 5000 and 5000 again.
            pause.ms = pause.ms == 0 ? m_env.timings.recoveryFirstMs
                                     : std::min(pause.ms * 2, m_env.timings.recoveryMaxMs);
            if (pause.ticket == 0)
                ++m_watchersPausing;
            // A fresh ticket for each pause makes timers of earlier pauses void: watchAfterPause
            // compares the numbers and ignores an old one.
            pause.ticket = ++m_watcherTickets;
            pause.since = since;
            QTimer::singleShot(pause.ms, m_thread->context(),
                               [this, database, ticket = pause.ticket] { watchAfterPause(database, ticket); });
            return;
        }
        // A page marked unanswered is no proof that the server is back, so the pause entry and its
        // length are kept for the next failure.
        if (!page.unanswered && m_watcherPauses.contains(database)) {
            if (m_watcherPauses.take(database).ticket != 0)
                --m_watchersPausing;
            wakeWatchers(); // the server answers again: the other watchers need not wait either
        }
        m_watchers.insert(database, page.lastSeq);
        // No changes in this poll: the next follows at once from the new position, and nothing is
        // reported.
        if (page.results.isEmpty()) {
            watch(database, page.lastSeq);
            return;
        }
        performBlockOnMain([this, database] { emit remoteChange(database); });
        // A burst of changes (an upload's batches, own ones too) is told once: the next poll
        // waits a moment and then answers everything since at once.
        QTimer::singleShot(m_env.timings.watcherSettleMs, m_thread->context(),
                           [this, database, since = page.lastSeq] { watch(database, since); });
    });
}

void iCloudSyncManager::watchAfterPause(const QString &database, quint64 ticket)
{
    auto it = m_watcherPauses.find(database);
    if (it == m_watcherPauses.end() || it->ticket != ticket)
        return; // woken already
    // Ticket 0 means that a poll is on its way again. The entry itself stays with its length, so
    // another failure continues the doubling instead of starting from the shortest pause.
    it->ticket = 0;
    --m_watchersPausing;
    // Copied first, because the poll's answer may change or remove the entry this value lives in.
    const QString since = it->since;
    watch(database, since);
}

void iCloudSyncManager::wakeWatchers()
{
    // This is called after each successful upload, so the usual case, with nobody waiting, is
    // settled by reading one atomic counter.
    if (m_watchersPausing.load() == 0)
        return;
    performBlock([this] {
        // The waiting ones are collected before any is woken, because waking one can change the
        // map being walked through.
        QList<std::pair<QString, quint64>> waiting;
        for (auto it = m_watcherPauses.cbegin(); it != m_watcherPauses.cend(); ++it)
            if (it->ticket != 0)
                waiting.append({it.key(), it->ticket});
        for (const auto &[database, ticket] : std::as_const(waiting))
            watchAfterPause(database, ticket);
    });
}

// --- Errors ---

void iCloudSyncManager::reportError(const cloud::CloudError &error, const QString &func,
                                    const QList<cloud::ItemResult> &items)
{
    // A partial failure says little by itself: its first failed item tells what went wrong, and
    // that is what is listed and acted on.
    cloud::CloudError told = error;
    // For example, a partial failure whose second item was too large is recorded as that item's
    // error. If no failed item is passed in, the partial failure itself is kept.
    if (error.code == cloud::PartialFailure)
        for (const cloud::ItemResult &item : items)
            if (!item.ok()) {
                told = cloud::CloudError::make(item.code, item.error, item.reason);
                break;
            }
    {
        QMutexLocker lock(&m_lock);
        // Kept even when the list below leaves the error out as a repeat, so later decisions, such
        // as the batch size in deleteRecords, see the latest one.
        m_lastOperationError = told;
    }
    qCInfo(lcCloudSync).noquote() << func << error.description();
    if (isRetryable(error))
        scheduleRecovery(error);
    performBlockOnMain([this, error = told, func] {
        // A server away is tried again soon, and listed like any other error: the report tells
        // the user why the sync waited.
        if (error.code == cloud::ServiceUnavailable)
            DelayedCall::perform(this, kCheckSync, m_env.timings.checkSyncAfterServiceErrorMs, [this] { checkSync(); });
        if (error.code == cloud::NotAuthenticated)
            return;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            QMutexLocker lock(&m_lock);
            const QDateTime last = m_errorDateMap.value(error.code);
            // One entry per error code within the repeat time. With 60 seconds, a second error of
            // the same code after 30 seconds is left out and one after 60 is listed. The time
            // moves only when an entry is made, so a steady stream is still listed once in each
            // period.
            if (last.isValid() && last.secsTo(now) < m_env.timings.errorRepeatSeconds)
                return;
            m_errorDateMap.insert(error.code, now);
            m_errorList.append({now, error});
        }
        if (m_env.analytics)
            m_env.analytics(QStringLiteral("iCloudSyncError"),
                            QVariantMap{{QStringLiteral("code"), error.code}, {QStringLiteral("error"), error.error},
                                        {QStringLiteral("reason"), error.reason}, {QStringLiteral("func"), func}});
        if (error.code == cloud::UserDeletedZone) {
            // Stored in the defaults because it takes effect later: refreshCurrentUser sees it at
            // the next check and resets the sync state.
            m_env.defaults->setBoolForKey(true, SyncKeys::FatalError);
            m_env.defaults->synchronize();
            qCInfo(lcCloudSync) << "alert: serious sync error";
            if (m_env.alert)
                m_env.alert(AlertRequest{{}, QStringLiteral("iCloud synchronization has encountered a serious error, "
                                                            "please try to restart to resume synchronization"),
                                         {}, {QStringLiteral("OK")}});
        }
    });
}

void iCloudSyncManager::refreshAfterDBChange(const QStringList &topicIds)
{
    if (!m_env.refreshAfterDBChange)
        return;
    // Queued behind the merge of the same save, which the save's own signal queued first.
    performBlockOnMain([this, topicIds] {
        if (m_env.refreshAfterDBChange)
            m_env.refreshAfterDBChange(topicIds);
    });
}

bool iCloudSyncManager::isRetryable(const cloud::CloudError &error)
{
    if (error.error == cloud::CouchClient::CertificateRefused)
        return false; // the same answer each time, until someone changes the certificate
    // Covers failures that may pass by themselves. Any HTTP status from 500 up counts, whatever
    // code the error was given.
    return error.code == cloud::NetworkUnavailable || error.code == cloud::NetworkFailure
        || error.code == cloud::ServiceUnavailable || error.httpStatus >= 500;
}

void iCloudSyncManager::scheduleRecovery(const cloud::CloudError &why)
{
    if (m_stopping || !useCloudSync())
        return;
    const int first = m_env.timings.recoveryFirstMs, most = m_env.timings.recoveryMaxMs;
    int wait = 0;
    // Errors can be reported from more than one thread. If another thread changed the wait in
    // between, the exchange fails, was is filled with the new value and the next wait is worked
    // out from that, so no step of the doubling is lost.
    for (int was = m_recoveryMs.load();;) {
        wait = was == 0 ? first : std::min(was * 2, most);
        if (m_recoveryMs.compare_exchange_weak(was, wait))
            break;
    }
    const QString reason = why.reason.isEmpty() ? why.description() : why.reason;
    {
        QMutexLocker lock(&m_lock);
        // The seconds are rounded up: 1500 ms gives (1500 + 999) / 1000 = 2, and a wait below one
        // second is shown as 1 and not as 0.
        m_recoveryStatus = tr("Waiting for the sync server (%1): trying again in %2 s").arg(reason).arg((wait + 999) / 1000);
    }
    qCInfo(lcCloudSync).noquote() << "the sync server did not answer:" << reason << "- trying again in" << wait << "ms";
    performBlockOnMain([this, wait] { DelayedCall::perform(this, kRecover, wait, [this] { recover(); }); });
}

void iCloudSyncManager::recover()
{
    performBlock([this] {
        // Checked again because time has passed since the recovery was scheduled, and sync may
        // have been turned off or the engine stopped.
        if (m_stopping || !useCloudSync())
            return;
        if (m_inFlight) {
            // An upload still ends; the recovery follows it.
            performBlockOnMain([this] {
                DelayedCall::perform(this, kRecover, m_env.timings.flowRetryMs, [this] { recover(); });
            });
            return;
        }
        {
            QMutexLocker lock(&m_lock);
            m_recoveryStatus = tr("Trying the sync server again");
        }
        // As a return to the foreground does: the change fetch first (it resumes from the last
        // token), then the uploads left over.
        auto restart = [this] {
            performBlockOnMain([this] {
                applicationDidEnterBackground();
                applicationWillEnterForeground();
            });
        };
        // With a known user the round of fetch and upload can start directly. Otherwise the
        // account check is repeated first, and a failure that may pass schedules the next, longer
        // wait.
        if (!currentUser().isEmpty()) {
            restart();
            return;
        }
        // The account check itself met no server at the start.
        refreshCurrentUser([this, restart](const cloud::CloudError &e) {
            if (e) {
                if (isRetryable(e))
                    scheduleRecovery(e);
                return;
            }
            restart();
        });
    });
}

void iCloudSyncManager::recovered()
{
    // Paused watchers are woken after any success, even if no recovery was scheduled, since their
    // pauses are counted separately.
    wakeWatchers();
    // Sets the wait back to zero, so the next failure starts with the shortest one. Of several
    // successes only the one that finds a wait clears the status and cancels the pending retry.
    if (m_recoveryMs.exchange(0) == 0)
        return;
    {
        QMutexLocker lock(&m_lock);
        m_recoveryStatus.clear();
    }
    qCInfo(lcCloudSync) << "the sync server answers again";
    performBlockOnMain([this] { DelayedCall::cancel(this, kRecover); });
}

void iCloudSyncManager::warnAboutCertificate(const QString &host, const QString &why)
{
    // Once a run for each server: every request after the first is refused alike.
    if (m_certificateWarned.contains(host))
        return;
    m_certificateWarned.insert(host);
    qCInfo(lcCloudSync).noquote() << "alert: the certificate of" << host << "was refused";
    if (m_env.alert)
        m_env.alert(AlertRequest{tr("The sync server's certificate was refused"),
                                 tr("%1 presented a certificate this computer does not trust, so notebooks "
                                    "are not synced with it.").arg(host),
                                 tr("%1. Ask the server's administrator for a certificate from a known "
                                    "authority, or add the server's authority to this computer's trusted "
                                    "certificates, then start the program again.").arg(why),
                                 {QStringLiteral("OK")}});
}

void iCloudSyncManager::delayTrackException(const QString &description)
{
    if (m_env.analytics) {
        m_env.analytics(QStringLiteral("iCloudSyncException"), QVariantMap{{QStringLiteral("exception"), description}});
        m_env.analytics(QStringLiteral("iCloudSyncException"),
                        QVariantMap{{QStringLiteral("exception"), description}, {QStringLiteral("stack"), description}});
    }
    qCInfo(lcCloudSync).noquote() << "alert: exception in cloud sync:" << description;
    if (m_env.alert)
        m_env.alert(AlertRequest{tr("Exception in iCloud syncing, please send screenshots to developers"), description,
                                 {}, {QStringLiteral("OK")}});
}


bool iCloudSyncManager::hasLastOperationError() const
{
    QMutexLocker lock(&m_lock);
    return m_lastOperationError.has_value();
}

// The upload stopped with a suspension in place. With the network there it is released at once;
// otherwise the flag stays set and the flow releases it after reachabilityChanged.
void iCloudSyncManager::handleNetworkError()
{
    m_needsResume = true;
    if (reachable() && m_needsResume.exchange(false))
        resume();
}

// Uploads stay suspended after the warning. The flag only notes that a resume is owed; a later run
// of the flow gives it.
void iCloudSyncManager::handleNotAuthenticated()
{
    m_needsResume = true;
    warnAboutAccount();
}

// Owes three things, which the flow settles in its own order: the missed records first, then the
// change fetch, then the resume. The next upload thus starts from fresh revisions.
void iCloudSyncManager::handlePartialFailure()
{
    m_needsResume = true;
    m_needsFetchRecordChanges = true;
    m_needsRefetchMissed = true;
    continueCloudKitFlow();
}

void iCloudSyncManager::reachabilityChanged()
{
    if (reachable())
        continueCloudKitFlow();
}

// Sorts out a failed upload batch. The engine is suspended first, the error recorded and the
// notebook's failure time noted; then the kind of error decides which work is owed before uploads
// go on. Each branch sets m_needsResume, so the flow can end the suspension. Size errors also
// shrink the next batches.
void iCloudSyncManager::handleUploadBatchError(const cloud::CloudError &error, const QList<cloud::ItemResult> &items,
                                               const QStringList &saveList, const QStringList &deleteList,
                                               int databaseKind, const QString &topicId)
{
    qCInfo(lcCloudSync).noquote() << "UploadError:" << error.description();
    setUploadStatus({});
    suspend();
    reportError(error, QStringLiteral("modifyRecords"), items);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!topicId.isEmpty())
        setLastErrorTopic(topicId, now);
    // Invalid arguments hint at an oversized request only while a batch may hold more than one
    // record; at one record, splitting further cannot help.
    bool sizeSignal = (error.code == cloud::InvalidArguments && m_batchCount > 1) || error.code == cloud::LimitExceeded;
    if (error.code == cloud::PartialFailure) {
        QSet<QString> failed;
        QStringList referenceViolations;
        for (const cloud::ItemResult &item : items) {
            if (item.ok())
                continue;
            qCInfo(lcCloudSync).noquote() << "Error recordID:" << item.id << item.error << item.code;
            if (item.code == cloud::LimitExceeded) {
                QMutexLocker lock(&m_lock);
                m_sizeLimitSet.insert(item.id);
                sizeSignal = true;
            }
            if (item.code == kReferenceViolation)
                referenceViolations << item.id;
            bool done = false;
            if (item.code == cloud::UnknownItem && m_cache) {
                // The server does not know the record, so the cached entry with its revision is
                // wrong and goes. If the record was being deleted, the goal is reached and it is
                // not counted as failed.
                const bool removed = m_cache->removeRecordForKey(item.id, databaseKind == 2);
                if (removed && deleteList.contains(item.id)) {
                    qCInfo(lcCloudSync) << "Deleted unknown items";
                    done = true;
                }
            }
            if (!done)
                failed.insert(item.id);
        }
        {
            QMutexLocker lock(&m_lock);
            m_missedRecordIDs.clear();
            m_missedDatabaseKind = databaseKind;
            // Walking through the sent lists keeps the order of the upload, saved records before
            // deleted ones, which the set of failed names does not have.
            for (const QString &name : saveList + deleteList) {
                if (failed.contains(name))
                    m_missedRecordIDs << name;
            }
        }
        if (sizeSignal) {
            QMutexLocker lock(&m_lock);
            m_lastReachLimitDate = now;
        }
        if (!referenceViolations.isEmpty())
            dropReferenceViolations(referenceViolations, databaseKind, topicId);
        handlePartialFailure();
    } else if (error.code == cloud::NetworkUnavailable || error.code == cloud::NetworkFailure) {
        handleNetworkError();
    } else if (error.code == cloud::NotAuthenticated) {
        handleNotAuthenticated();
    } else {
        m_needsResume = true;
        if (sizeSignal) {
            m_needsFetchRecordChanges = true;
            m_needsRefetchMissed = true;
            refetchMissedRecordIDs();
        }
    }
    if (sizeSignal) {
        {
            QMutexLocker lock(&m_lock);
            m_lastReachLimitDate = now;
        }
        // Halves the batch size with a floor of one: from 100 it goes to 50, 25, 12, 6, 3 and 1.
        // batchSucceeded sets it back.
        m_batchCount = std::max(1, m_batchCount.load() / 2);
    }
}

void iCloudSyncManager::dropReferenceViolations(const QStringList &names, int databaseKind, const QString &topicId)
{
    // The notebook goes up whole as new next time; the records that point nowhere go.
    if (m_cache && !topicId.isEmpty()) {
        m_cache->removeRecordsForParentId(topicId, databaseKind == 2);
        m_cache->removeRecordForKey(topicId, databaseKind == 2);
        if (m_cache->hasChanges())
            m_cache->save();
    }
    if (!m_client)
        return;
    const QString db = databaseKind == 2 ? QString() : privateDatabase();
    if (db.isEmpty())
        return; // the public database's records are deleted by their own upload
    // Each record is deleted over the revision just read, as in deleteRecords. Nothing waits for
    // the result: an error ends the attempt, and the upload's own handling goes on meanwhile.
    m_client->bulkGet(db, names, [this, db](const QList<QJsonObject> &docs, const QList<cloud::ItemResult> &,
                                            const cloud::CloudError &e) {
        if (e || m_stopping)
            return;
        QList<QJsonObject> tombstones;
        for (const QJsonObject &doc : docs)
            tombstones.append({{QStringLiteral("_id"), doc.value(QLatin1String("_id"))},
                               {QStringLiteral("_rev"), doc.value(QLatin1String("_rev"))},
                               {QStringLiteral("_deleted"), true}});
        if (!tombstones.isEmpty())
            m_client->bulkDocs(db, tombstones, [](const QList<cloud::ItemResult> &, const cloud::CloudError &) {});
    });
}

void iCloudSyncManager::refetchMissedRecordIDs()
{
    performBlock([this] {
        m_env.operations->refetchFailedRecords(*this, [this](const cloud::CloudError &e) {
            // On an error the flag stays set, so the next run of the flow comes back to this step
            // before it fetches changes or resumes uploads.
            if (!e) {
                m_needsRefetchMissed = false;
                continueCloudKitFlow();
            }
        });
    });
}

// Returns to batches of 100 under two conditions: each record once found too large has since been
// saved, and the hold time since the last size error is over. Growing back earlier would soon run
// into the same limit.
void iCloudSyncManager::batchSucceeded(const QStringList &savedNames)
{
    QMutexLocker lock(&m_lock);
    for (const QString &name : savedNames)
        m_sizeLimitSet.remove(name);
    if (!m_sizeLimitSet.isEmpty())
        return;
    // The cast to qint64 comes before the multiplication, so a long hold time cannot overflow an
    // int when turned into milliseconds.
    if (m_lastReachLimitDate.isValid()
        && m_lastReachLimitDate.msecsTo(QDateTime::currentDateTimeUtc()) <= qint64(m_env.timings.sizeLimitHoldSeconds) * 1000)
        return;
    m_batchCount = 100;
}

void iCloudSyncManager::fetchLongliveOperation()
{
    m_setupQueue->async([this] {
        m_setupQueue->suspend();
        UserDefaults *d = m_env.defaults;
        // The stored id tells whether there is still something to clear. A second run queued
        // meanwhile finds it gone and only frees the queue, so the suspension from
        // afterAccountCheck is released once.
        if (d->objectForKey(SyncKeys::ModifyOpId).isValid()) {
            d->removeObjectForKey(SyncKeys::ModifyOpId);
            d->removeObjectForKey(SyncKeys::ModifyOpCache);
            d->removeObjectForKey(SyncKeys::ModifyOpShare);
            d->synchronize();
            m_needsLongLive = false;
            m_setupQueue->resume();
            resume();
            continueCloudKitFlow();
            return;
        }
        m_needsLongLive = false;
        m_setupQueue->resume();
    });
}

void iCloudSyncManager::_fetchRecordChanges()
{
    fetchRecordChangesWithCompletionHandler([this](int result) {
        // A fetch without new data is a success too; only FetchFailed leads to a retry. On success
        // the wait is cleared and the flow goes on, usually to the resume that was owed.
        if (result != FetchFailed) {
            m_fetchRetryMs = 0;
            recovered();
            m_needsFetchRecordChanges = false;
            continueCloudKitFlow();
            return;
        }
        if (!reachable())
            return; // the next reachability change runs the flow again
        // Repeat, spaced: 2 s doubling up to 5 min, so a failing server is not hammered.
        const int wait = m_fetchRetryMs.load() == 0 ? m_env.timings.fetchRetryFirstMs
                                                    : std::min(m_fetchRetryMs.load() * 2, m_env.timings.fetchRetryMaxMs);
        // Remembered for the next failure, which doubles it. The delayed call below repeats the
        // fetch directly and does not go through the flow.
        m_fetchRetryMs = wait;
        performBlockOnMain([this, wait] {
            DelayedCall::perform(this, kFetchRetry, wait, [this] { _fetchRecordChanges(); });
        });
    });
}

// --- Merging ---

void iCloudSyncManager::mergeChangesOnMain(const store::SaveNotification &saved)
{
    // Takes a save of the sync context into the main one. The notification is copied into the
    // closure, so it can be offered again later if an edit is going on; without a canMergeNow hook
    // it is merged straight away.
    performBlockOnMain([this, saved] {
        if (m_env.canMergeNow && !m_env.canMergeNow()) {
            // Never inside an edit: try again shortly.
            QTimer::singleShot(m_env.timings.mergeRetryMs, this, [this, saved] { mergeChangesOnMain(saved); });
            return;
        }
        if (m_env.mergeIntoMain)
            m_env.mergeIntoMain(saved);
    });
}

} // namespace cloudsync
