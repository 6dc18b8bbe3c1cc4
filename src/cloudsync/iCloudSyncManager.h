// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cloud sync engine: one per process. It owns the sync thread (which holds the cloud
// cache's context, the notebook database context of sync and the server client), the set-up
// and fetch queues, the suspension counter that holds uploads back while set-up, fetches or
// recovery are pending, the dirty tracking that turns saves into upload passes, the flow step
// that runs the pending set-up and recovery work in a fixed order, the account check, and the
// error report. Zones are databases of the sync server ("notebooks_zone" is the account's
// private database); records are documents; change tokens are `_changes` sequences; pushes
// come from a long-poll watcher per database.
//
// Upload, fetch and the metadata sync are registered operations (SyncOperations); until they
// are, the scheduler starts nothing and the fetch chain answers "failed", so nothing is
// reported as synced that was not.

#include "CloudCache.h"
#include "LocalDifferences.h"

#include <platform/cloud/CouchClient.h>

namespace cloud {
class CloudKeyValueStore;
}

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWidget;
class SerialQueue;
class UserDefaults;
struct AlertRequest;
class WorkerThread;

namespace store {
class Context;
class Store;
struct SaveNotification;
} // namespace store

namespace cloudsync {

class CloudCache;
class CloudQueries;
class iCloudSyncManager;

// The answer of a call whose work this version does not do.
cloud::CloudError notAvailableError();

// Fetch results of the chain.
enum FetchResult : int { FetchNewData = 0, FetchNoData = 1, FetchFailed = 2 };

// The work later pieces register: upload of a notebook, the fetch steps, the metadata sync.
// Every call is made on the sync thread and answers there.
class SyncOperations
{
public:
    virtual ~SyncOperations() = default;
    virtual bool available() const = 0;
    virtual void syncNotebook(iCloudSyncManager &engine, const QString &topicId, bool isPublic, bool force,
                              std::function<void(const cloud::CloudError &)> done) = 0;
    // One fetch step of the chain given the result so far (private changes, then shared
    // changes, then the changed shared zones); answers the chain's result after it.
    virtual void fetchPrivateChanges(iCloudSyncManager &engine, int lastResult, std::function<void(int)> done) = 0;
    virtual void fetchSharedChanges(iCloudSyncManager &engine, int lastResult, std::function<void(int)> done) = 0;
    virtual void refetchFailedRecords(iCloudSyncManager &engine, std::function<void(const cloud::CloudError &)> done) = 0;
    virtual void syncBookTags(iCloudSyncManager &engine, std::function<void(bool more, const cloud::CloudError &)> done) = 0;
    // The direct queries and the download of one notebook; null while not available.
    virtual CloudQueries *queries(iCloudSyncManager &) { return nullptr; }

    // The stand-in until the upload and fetch are built: refuses everything as not available.
    static std::shared_ptr<SyncOperations> unavailable();
};

// The user-defaults keys of the engine.
namespace SyncKeys {
inline const QString UseCloudSync = QStringLiteral("quillon_useicloudsync");
inline const QString CurrentUser = QStringLiteral("quillon_icloudcurrentuser");
inline const QString FatalError = QStringLiteral("quillon_fataliclouderror");
inline const QString AccountWarned = QStringLiteral("quillon_accountwarned");
inline const QString ZoneCreated = QStringLiteral("quillon_cloudzonecreated");
inline const QString ZoneSubscriptionCreated = QStringLiteral("quillon_cloudzonesubscriptioncreated");
inline const QString ShareSubscriptionCreated = QStringLiteral("quillon_cloudsharesubscriptioncreated");
inline const QString ModifyOpId = QStringLiteral("quillon_modifyrecordsopid");
inline const QString ModifyOpShare = QStringLiteral("quillon_modifyrecordsshare");
inline const QString ModifyOpCache = QStringLiteral("quillon_modifyrecordsopcache");
inline const QString PrevToken = QStringLiteral("quillon_prevserverchangetoken");
inline const QString PrevSharedToken = QStringLiteral("quillon_prevserversharedchangetoken");
inline const QString ChangedShareZones = QStringLiteral("quillon_changedsharezones");
inline const QString FailedFetches = QStringLiteral("quillon_failedfetches");
inline const QString FailedFetchesShare = QStringLiteral("quillon_failedfetches_share");
// Of the failed names the cache knew at the failure, the change tag it then held: the record
// is still missing while the cache holds that version.
inline const QString FailedFetchTags = QStringLiteral("quillon_failedfetchtags");
inline const QString ConflictedTopics = QStringLiteral("quillon_conflictedtopics");
inline const QString UserInfoMaps = QStringLiteral("quillon_userinfomaps");
// Where the server is and who signs in (the password lives in the keyring only).
inline const QString ServerAddress = QStringLiteral("cloudsync_server");
inline const QString AccountName = QStringLiteral("cloudsync_account");
inline const QString PrivateDatabase = QStringLiteral("cloudsync_database");
// The notebook the bookmarks live in (synced even though it is kept like a history copy).
inline const QString BookmarksTopicId = QStringLiteral("B8A3326A-A857-4C43-9C5D-FF49131DAE4A");
// The identity of the private database last synced; a database made again has a new one.
inline const QString ZoneIdentity = QStringLiteral("cloudsync_zoneidentity");
} // namespace SyncKeys

class iCloudSyncManager : public QObject
{
    Q_OBJECT
public:
    static inline const QString ZoneName = QStringLiteral("notebooks_zone");
    static inline const QString SuspendCountChanged = QStringLiteral("CloudKitSuspendCountChanged");
    static inline const QString SignWarn = QStringLiteral("iCloudSignWarn");

    struct Timings
    {
        int syncDelayMs = 10000;           // uploads wait this long after the last save
        int mergeRetryMs = 200;
        int checkSyncAfterUploadErrorMs = 3000;
        int checkSyncAfterServiceErrorMs = 10000;
        int flowRetryMs = 1000;
        int fetchRetryFirstMs = 2000;      // a failing change fetch backs off, doubling
        int fetchRetryMaxMs = 300000;
        int recoveryFirstMs = 2000;        // work failed on an unanswering server starts again,
        int recoveryMaxMs = 15000;         // doubling up to this, until the server answers (a
                                           // watcher's failed poll alike)
        int watcherWaitMs = 25000;
        int watcherSettleMs = 1000;        // after a change, the watcher's next poll waits this long
        int errorRepeatSeconds = 300;
        int downloadPromptMs = 60000;      // the "still downloading" prompt while a fetch runs
        int syncedMessageDelayMs = 5000;
        int studyCheckMs = 1000;           // how often the study board's visibility is read
        int sizeLimitHoldSeconds = 600;
    };

    struct Environment
    {
        UserDefaults *defaults = nullptr;
        std::shared_ptr<store::Store> notebookStore;   // the sync thread opens its own context
        QString cacheFolder;                           // empty: the data folder's "Private Documents"
        std::function<std::optional<QString>(const QString &identity)> password;
        std::function<bool()> reachable;               // the network is up
        std::function<bool()> canMergeNow;             // no undo group open, no nested run loop
        std::function<void(const store::SaveNotification &)> mergeIntoMain;
        std::shared_ptr<SyncOperations> operations;    // null: not available
        // A modal alert (main thread); null: alerts are only logged.
        std::function<int(const AlertRequest &)> alert;
        // Whether the main window's study board is on screen (main thread); null: never.
        std::function<bool()> studyVisible;
        // Puts the main window's study board in the given context before a notebook opens there
        // (main thread); null: the board keeps its context.
        std::function<void(int contextIndex)> setStudyContextIndex;
        // Where the download prompts show, in the main window (main thread); null: no frame.
        std::function<QRect()> promptFrame;
        // The cloud drive's counts of documents downloading and uploading, answered later on the
        // main thread; null while there is no drive.
        std::function<void(std::function<void(qint64 downloading, qint64 uploading)>)> documentTransfers;
        // Why the cloud drive moves no documents now, in the user's words ("" when nothing
        // stops it; main thread); null: never told.
        std::function<QString()> documentProblem;
        // Back in the foreground: the cloud drive checks its file list again (main thread); null
        // while there is no drive.
        std::function<void()> driveForeground;
        // The application's usage events; null: they go nowhere.
        std::function<void(const QString &name, const QVariantMap &properties)> analytics;
        // Fetched changes were saved: the windows show the notebooks again (main thread, after
        // the changes were merged into the main context); null: nothing is told.
        std::function<void(const QStringList &topicIds)> refreshAfterDBChange;
        // The account's synchronised keys and values (borrowed, outliving the engine); null: none.
        cloud::CloudKeyValueStore *keyValues = nullptr;
        Timings timings;
        int requestTimeoutMs = 30000;
    };

    // Starts the engine (on the main thread): the sync thread, the cache, the account check
    // and the set-up flow.
    explicit iCloudSyncManager(Environment environment, QObject *parent = nullptr);
    ~iCloudSyncManager() override;

    // --- Threads ---
    void performBlock(std::function<void()> block);
    // As performBlock, but always after what the sync thread has queued (never at once, even
    // on the sync thread).
    void performBlockLater(std::function<void()> block);
    void performBlockOnMain(std::function<void()> block);
    bool onSyncThread() const;
    // Runs a block on the sync thread and waits (tests, and the reset at an account change).
    void performBlockAndWait(std::function<void()> block);

    // --- Suspension ---
    quint64 suspend() { return suspendWithCount(1); }
    quint64 suspendWithCount(quint64 count);
    quint64 resume();
    bool isSuspended() const { return suspendCount() != 0; }
    quint64 suspendCount() const;

    // --- Dirty tracking ---
    void topicSetDirty(const QString &topicId);
    // Whether the notebook was edited after the upload under way began (any thread).
    bool changedDuringUpload(const QString &topicId) const;
    void bookMetaDirty();
    void saveNotify();

    // --- Scheduling ---
    // On the sync thread; nullopt when the notebook database cannot be read.
    std::optional<TopicDifferences> getLocalDiffernceTopics();
    void asyncMaybeDispatchNextOperation(bool fromSave);
    bool canSyncTopic(const QString &topicId) const;
    // The manual sync of one notebook: brings it down, then uploads it over the server's copy.
    // A conflicted notebook is not synced: the user settles the conflict instead.
    // "WaitHUD" (over `view`, the main window when null) shows while it runs, "StopWaitHUD" ends it.
    void syncTopic(const QString &topicId, std::function<void(const cloud::CloudError &)> done, QObject *view = nullptr);

    // --- Conflicts and media on demand ---
    // Settles a conflicted notebook: without a real difference (fields left out of the
    // comparison only) it leaves the list silently; otherwise the user keeps the local copy
    // (uploaded over the server's current revisions) or takes the cloud copy (after a history
    // copy of the local one). `done` answers how it ended, on the main thread. The question is
    // asked over `view`'s window (made the active one first) when a view is given.
    enum class ConflictOutcome { Busy, NoDifference, Cancelled, Uploaded, Replaced, Failed };
    void solveConflictTopic(const QString &topicId, std::function<void(ConflictOutcome)> done = {},
                            QWidget *view = nullptr);
    // Fetches one missing media item of a note from the cloud, once per hash and run; posts
    // "RedrawMindMap" {"topicid"} once it is stored.
    void checkMedia(const QString &noteId, const QString &hash);
    // Deletes notebooks from the private database with every note and media record, children
    // first, in batches (200, or 100 once an error was reported); answers once, on the sync thread.
    void deleteTopics(const QStringList &topicIds, std::function<void(const cloud::CloudError &)> done);
    // Deletes the records (private database) in batches; a failed batch drops the rest and
    // holds uploads until the flow step runs. Sync thread.
    void deleteRecords(QStringList names, std::function<void(const cloud::CloudError &)> done);
    CloudQueries *queries() { return m_env.operations ? m_env.operations->queries(*this) : nullptr; }
    // The upload and fetch; null while not available.
    SyncOperations *operations() const { return m_env.operations.get(); }
    // Forgets the cached cloud records of a notebook whose local copy the user deleted, and
    // keeps the automatic sync from fetching it again (its cloud copy stays). Sync thread.
    void removeLocalCacheOfTopic(const QString &topicId);

    // --- Downloads of single notebooks (any thread) ---
    void addDownloadingTopic(const QString &topicId);
    void removeDownloadingTopic(const QString &topicId);   // every occurrence
    QStringList downloadingTopics() const { return lockedRead(m_downloadingTopics); }

    // --- Fetch chain ---
    void fetchRecordChangesWithCompletionHandler(std::function<void(int)> done);

    // --- Account and flow ---
    void refreshCurrentUser(std::function<void(const cloud::CloudError &)> done);
    void continueCloudKitFlow();
    void checkCloudKitFlow();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    // The application's state (main thread): hidden is the background, a lost focus is not;
    // shown again after hidden is the foreground.
    void applicationHiddenChanged(bool hidden);
    void checkSync();

    // --- Zones and subscriptions ---
    void createZone();
    void createZoneSubscription();
    void createShareSubscription();
    QString privateDatabase() const;
    // Whether the private database is still the one set up: a database made again has another
    // identity (its tokens are void: code 21, the token dropped) and a missing one is code 28.
    // Sync thread; answers there.
    void checkZoneIdentity(std::function<void(const cloud::CloudError &)> done);
    // The databases a watcher follows now (sync thread).
    QStringList watchedDatabases() const { return m_watchers.keys(); }

    // --- Errors ---
    // `items`: the per-item answers of a partial failure (the first failed one is kept).
    void reportError(const cloud::CloudError &error, const QString &func, const QList<cloud::ItemResult> &items = {});
    // An exception of the sync machinery: the usage events and an alert (main thread).
    void delayTrackException(const QString &description);
    // Tells the windows, on the main thread, that fetched changes of these notebooks were saved.
    void refreshAfterDBChange(const QStringList &topicIds);
    // Whether work that failed with this error is tried again by itself: the server did not
    // answer, or answered that it cannot serve now.
    static bool isRetryable(const cloud::CloudError &error);
    // Starts the failed work again after a pause that doubles with each failure (the status
    // says the engine waits and why), until the server answers. Safe from any thread.
    void scheduleRecovery(const cloud::CloudError &why);
    // The pause of the next recovery, 0 when nothing failed since the last success.
    int recoveryDelayMs() const { return m_recoveryMs.load(); }
    // Tells the user, once a run for each server, that its certificate was refused. Main thread.
    void warnAboutCertificate(const QString &host, const QString &why);
    // Notes a fetch found changed in the same fields here and on another device (`lines`: one
    // per note, its title and those fields): the user is told at once which they are and that
    // this device's version was kept, and the notebook's conflict prompt names them. Any thread.
    void tellFieldConflicts(const QHash<QString, QStringList> &linesByTopic);
    // The lines of a notebook's notes told so in this run (main thread).
    QStringList fieldConflictLines(const QString &topicId) const { return m_conflictLines.value(topicId); }
    void handleNetworkError();
    void handleNotAuthenticated();
    void handlePartialFailure();
    void reachabilityChanged();
    // A failed upload batch (called by the upload on the sync thread).
    void handleUploadBatchError(const cloud::CloudError &error, const QList<cloud::ItemResult> &items,
                                const QStringList &saveList, const QStringList &deleteList, int databaseKind,
                                const QString &topicId);
    // A batch that went through: the batch size grows back once no refused record is left and
    // the last size limit is long enough ago.
    void batchSucceeded(const QStringList &savedNames);
    void fetchLongliveOperation();
    void _fetchRecordChanges();

    // --- Status (main thread) ---
    // Quality of service of server work: 33 while the management window is open, 17 while the
    // study board is on screen, else 25.
    int defaultQOS() const;
    void setInManage(bool open);
    bool inManage() const { return m_inManage.load(); }
    bool inStudy() const { return m_inStudy.load(); }
    void checkQOS();
    bool isAuthenticated() const { return !currentUser().isEmpty(); }
    bool isDownloading() const;
    bool isSyncing() const;
    // The document status line: the counts of the drive's previous answer (asking it again).
    QString docStatus();
    // The alert of a missing sign-in (only while cloud sync is on).
    void warnAboutAccount();
    // Whether that alert is shown: callers with a message of their own say it only when not.
    bool warnsAboutAccount() const;
    // The download prompts of a fetch chain.
    void startDownload();
    void addDownloadCount(qint64 items);
    void downloadWaitingPrompt();
    void endDownload();
    qint64 downloadCount() const { return m_downloadCount.load(); }
    // The bottom strip, 200 high, of a root view of `size`, in the view's coordinates.
    static QRect promptStrip(const QSize &size);

    // --- Users ---
    // A user's information {"id", "name"}: at once from the map when known, else from the
    // profile the user wrote for itself in a database this account can read (the account name
    // when there is none). Completion once, on the main thread.
    void fetchUserRecord(const QString &user, std::function<void(const QVariantMap &, const cloud::CloudError &)> done);
    // The participants of a shared notebook from its cached share record; nullopt when the
    // notebook or its share is not cached. Completion once, on the main thread.
    void fetchShareParticipants(const QString &topicId, std::function<void(const std::optional<QList<QVariantMap>> &)> done);
    // The cache entry of a record name, on the sync thread (nullopt when none).
    void queryCache(const QString &recordName, std::function<void(const std::optional<CacheEntry> &)> block);
    // Stores the user map.
    void saveStatus();
    static inline const QString ProfilePrefix = QStringLiteral("profile:");

    // --- State (thread-safe reads) ---
    struct ErrorEntry
    {
        QDateTime date;
        cloud::CloudError error;
    };
    QList<ErrorEntry> errorList() const { return lockedRead(m_errorList); }
    QString currentUser() const;
    int batchCount() const { return m_batchCount.load(); }
    QStringList conflictedTopics() const { return lockedRead(m_conflicted); }
    void setConflictedTopics(const QStringList &topics);
    bool inFlight() const { return m_inFlight.load(); }
    bool needsResume() const { return m_needsResume.load(); }
    void setNeedsResume() { m_needsResume = true; }
    // Whether the last operation reported an error (smaller batches while it stands).
    bool hasLastOperationError() const;
    std::optional<cloud::CloudError> lastOperationError() const { return lockedRead(m_lastOperationError); }
    bool needsFetchRecordChanges() const { return m_needsFetchRecordChanges.load(); }
    bool needsRefetchMissedRecordIDs() const { return m_needsRefetchMissed.load(); }
    bool needsFetchRecordChangesAfterAppLaunch() const { return m_needsLaunchFetch.load(); }
    QStringList missedRecordIDs() const { return lockedRead(m_missedRecordIDs); }
    int missedDatabaseKind() const { return lockedRead(m_missedDatabaseKind); }
    void setMissedRecordIDs(const QStringList &names) { lockedWrite(m_missedRecordIDs, names); }
    QSet<QString> sizeLimitSet() const { return lockedRead(m_sizeLimitSet); }
    QString fetchStatus() const { return lockedRead(m_fetchStatus); }
    QString uploadStatus() const { return lockedRead(m_uploadStatus); }
    void setUploadStatus(const QString &text) { lockedWrite(m_uploadStatus, text); }
    QString inFlightTopicManual() const { return lockedRead(m_inFlightTopicManual); }
    // The notebook of a share just accepted: opened once the next fetch chain has ended.
    void setAcceptedTopic(const QString &topicId) { lockedWrite(m_acceptedTopic, topicId); }
    QString acceptedTopic() const { return lockedRead(m_acceptedTopic); }
    // When the document metadata sync last ended with nothing left to send (invalid: not yet).
    QDateTime lastBookMetaSyncDate() const { return lockedRead(m_lastBookMetaSyncDate); }
    // The notebook status line: downloads, the manual sync, fetch, upload, then suspended or synced.
    QString syncStatus() const;
    // A display name known for an account, empty when none is.
    QString userNameFromID(const QString &user) const;
    void setUserName(const QString &user, const QVariantMap &info);
    QVariantMap userInfo(const QString &user) const;
    bool cacheUsable() const { return m_cacheUsable.load(); }
    // The time a notebook's upload last failed (the upload writes and clears it).
    void setLastErrorTopic(const QString &topicId, const QDateTime &when);

    // On the sync thread only.
    CloudCache *cache() const { return m_cache.get(); }
    store::Context *syncContext() const { return m_syncContext.get(); }
    cloud::CouchClient *client() const { return m_client; }
    UserDefaults *defaults() const { return m_env.defaults; }
    cloud::CloudKeyValueStore *keyValues() const { return m_env.keyValues; }

signals:
    // A watcher saw a change in a database (the push of a subscription): the fetch chain runs.
    void remoteChange(const QString &database);

private:
    // A field the workers and the main thread share, read or written under the manager's lock.
    template <class T>
    T lockedRead(const T &field) const
    {
        QMutexLocker lock(&m_lock);
        return field;
    }
    template <class T>
    void lockedWrite(T &field, const T &value)
    {
        QMutexLocker lock(&m_lock);
        field = value;
    }
    void uploadOverCloud(const QString &topicId, std::function<void(const cloud::CloudError &)> done);
    void replaceLocalFromCloud(const QString &topicId, std::function<void(const cloud::CloudError &)> done);
    void startOnSyncThread();
    void afterAccountCheck();
    void setupStep(const QString &doneKey, std::function<void()> step);
    void zoneStep();
    void zoneSubscriptionStep();
    void stepDone(const QString &doneKey);
    void startWatcher(const QString &database);
    void watch(const QString &database, const QString &since);
    // A watcher's poll after its pause, unless something woke it meanwhile (`ticket` stale).
    void watchAfterPause(const QString &database, quint64 ticket);
    // The server answered: the watchers pausing after a failed poll poll again now. Any thread.
    void wakeWatchers();
    // The watchers every start needs once set up: the private database and every share
    // database the account accepted or made. Sync thread.
    void startWatchers();
    void watchShareDatabases(const QString &bookmark, std::function<void(const cloud::CloudError &)> done);
    void shareSubscriptionStep();
    void fetchRecordChangesAfterAppLaunch();
    void dispatchPass(bool fromSave);
    void dropReferenceViolations(const QStringList &names, int databaseKind, const QString &topicId);
    void refetchMissedRecordIDs();
    void showDownloadPrompt(const QString &message);
    void openAcceptedTopic();
    void uploadCompleted(QStringList remaining, const cloud::CloudError &error, bool fromSave);
    // Sets the sync flag of notebooks edited during their upload, in the sync thread's context.
    void markForNextPass(const QStringList &topicIds);
    void checkBookTagsSync();
    void resetForAccountChange();
    void mergeChangesOnMain(const store::SaveNotification &saved);
    void setFetchStatus(const QString &text) { lockedWrite(m_fetchStatus, text); }
    void recover();
    void recovered();
    void noteDone(const QString &key, bool value);
    bool useCloudSync() const;
    bool reachable() const;

    Environment m_env;
    std::unique_ptr<WorkerThread> m_thread;
    std::unique_ptr<SerialQueue> m_setupQueue;
    std::unique_ptr<SerialQueue> m_fetchQueue;
    // Sync thread only:
    std::unique_ptr<CloudCache> m_cache;
    std::unique_ptr<store::Context> m_syncContext;
    cloud::CouchClient *m_client = nullptr;
    QStringList m_dirtyTopicsInner;
    QHash<QString, QString> m_watchers;        // database → token
    // A watcher whose poll failed pauses, its pause doubling as failed work's does while the
    // server stays away; its next poll then starts from `since`.
    struct WatcherPause
    {
        int ms = 0;
        quint64 ticket = 0;                     // 0: not waiting
        QString since;
    };
    QHash<QString, WatcherPause> m_watcherPauses;
    quint64 m_watcherTickets = 0;

    mutable QMutex m_lock;                      // guards the fields below
    quint64 m_suspendCount = 0;
    QStringList m_dirtyTopics;
    QHash<QString, QDateTime> m_lastErrorTopicMap;
    QHash<int, QDateTime> m_errorDateMap;
    QList<ErrorEntry> m_errorList;
    QStringList m_conflicted;
    QStringList m_missedRecordIDs;
    int m_missedDatabaseKind = 0;
    QSet<QString> m_sizeLimitSet;
    QDateTime m_lastReachLimitDate;
    QString m_fetchStatus;
    QString m_uploadStatus;
    QStringList m_downloadingTopics;
    QHash<QString, QVariantMap> m_userMap;
    QSet<QString> m_mediasInChecking;           // sync thread
    QString m_inFlightTopic;
    QString m_inFlightTopicManual;
    QSet<QString> m_newDirtyTopics;             // edited while their upload (either kind) was under way
    QDateTime m_lastBookMetaSyncDate;
    QString m_acceptedTopic;
    std::optional<cloud::CloudError> m_lastOperationError;

    std::atomic<int> m_batchCount{100};
    std::atomic<bool> m_inFlight{false};
    std::atomic<bool> m_needsSync{false};
    std::atomic<bool> m_needsSyncBookTags{false};
    std::atomic<quint64> m_bookMetaChanges{0};   // document settings and tags changes told
    std::atomic<bool> m_needsResume{false};
    std::atomic<bool> m_needsFetchRecordChanges{false};
    std::atomic<bool> m_needsRefetchMissed{false};
    std::atomic<bool> m_needsLongLive{false};
    std::atomic<bool> m_needsLaunchFetch{true};
    std::atomic<bool> m_cacheUsable{false};
    std::atomic<int> m_fetchRetryMs{0};
    std::atomic<int> m_recoveryMs{0};
    QString m_recoveryStatus;                // under m_lock
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_watchersStarted{false};
    std::atomic<int> m_watchersPausing{0};      // how many of m_watcherPauses wait
    std::atomic<bool> m_launchFetchRunning{false};
    bool m_hidden = false;                   // main thread
    QSet<QString> m_certificateWarned;       // main thread: servers whose refusal was told
    QHash<QString, QStringList> m_conflictLines; // main thread: notes changed on both sides, by notebook
    QStringList m_conflictsToTell;           // main thread: lines not told yet
    std::atomic<bool> m_inManage{false};
    std::atomic<bool> m_inStudy{false};
    std::atomic<qint64> m_downloadCount{0};
    qint64 m_lastPromptCount = 0;            // main thread
    qint64 m_downloadBookCount = 0;           // main thread
    qint64 m_uploadBookCount = 0;
    QTimer *m_downloadTimer = nullptr;       // main thread
    QTimer *m_studyTimer = nullptr;
};

} // namespace cloudsync
