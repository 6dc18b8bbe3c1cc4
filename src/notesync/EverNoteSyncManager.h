// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class AppPrompts;
class NoteServiceOperation;
class NoteServiceQueue;
class QWidget;

// The one process-wide object through which the program talks to the note service: sign-in
// and sign-out, the signed-in user's details, the check timer, the operation queue every
// piece of note-service work runs on, the results of those operations, local deletions, and
// the pause the service's rate limit asks for. Main thread only.
//
// The operations of the two-way sync (sync check, binding, note sync, note import) are made by
// registered factories (registerSyncOperations); without one the manager starts nothing for it
// and says so in the log ("not available").
class EverNoteSyncManager final : public QObject
{
    Q_OBJECT
public:
    // What the manager asks of the application; tests give their own.
    struct Environment
    {
        std::function<bool()> autoSync = [] { return true; };
        std::function<int()> syncMode = [] { return 0; };
        // Seconds since the user last touched the window.
        std::function<double()> idleSeconds = [] { return 1e9; };
        std::shared_ptr<AppPrompts> prompts;
        std::function<void(const QString &, const QVariantMap &)> analytics;
        std::function<void()> countSignIn;
        std::function<QWidget *()> window = [] { return nullptr; };
        // Seconds scale of every timer (tests run the 0.2 s and 10 s steps faster).
        double timeScale = 1.0;
    };

    using OperationFactory = std::function<std::shared_ptr<NoteServiceOperation>(
        const QVariantMap &args, EverNoteSyncManager *manager)>;
    // "check" (args: "lastsyncusn", "lastlinksyninfo", "requestUserInfo"), "binding"
    // ("notebooks", "linknotebooks"), "sync" ("topicid"), "import" ("topicid", "notelist",
    // "rootnote"), "export" ("topicid", "config", "window"). An empty factory unregisters.
    static void registerOperation(const QString &kind, OperationFactory factory);
    static bool hasOperation(const QString &kind);

    explicit EverNoteSyncManager(Environment env, QObject *parent = nullptr);
    ~EverNoteSyncManager() override;
    // The application's manager (null before start-up has made it).
    static EverNoteSyncManager *sharedInstance();
    static void setSharedInstance(EverNoteSyncManager *manager);

    // --- Session ---
    static QString consumerKey();
    bool isAuthenticated() const;
    bool isSyncing() const;
    QVariantMap userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap &info);
    float syncInterval() const { return m_syncInterval; }
    void setSyncInterval(float seconds);

    // --- Sign-in and sign-out ---
    void authenticate();
    void authenticateWithBlock(std::function<void(bool)> done);
    void logout();

    // --- The sync pass ---
    void scheduleSync(double seconds);
    void preCheckSync();
    void checkSync();
    void checkSyncResult(const QVariantMap &result);
    void bindingNotebooksLinknotebooks(const QStringList &notebooks, const QStringList &linked);
    void syncEvernote();
    void waitSyncTimer();
    void beginSyncTopic(const QString &topicid);
    void syncUsn(const QVariantMap &result);
    void topicSetDirty(const QString &topicid);
    void rateLimitReached(double seconds);
    void resumeSync();

    // --- Import, export and delete ---
    // `requester` (optional) is named in the "EvernoteImportFinished" that ends the import.
    void importNoteListToTopicWithRootNote(const QStringList &guids, const QString &topicid,
                                          const QString &rootNoteId, QObject *requester = nullptr);
    // The export dialogue: the overwrite question, the attach questions, then the queue.
    void exportNotebook(const QVariantMap &request);
    void alertViewClickedButtonAtIndex(int index);
    void delayExportNotebook(const QVariantMap &request);
    void deleteTopicFromEvernote(const QString &notebookGuid);
    void deleteNotebook(const QString &topicid);

    // --- Maintenance (support work; no menu reaches these) ---
    // Where exportAll writes: the application's documents path.
    static QString applicationDocumentsDirectory();
    // Writes every notebook record, history copies included, as "<topicid>.corvanelles"
    // (unlinked from any sync) into the documents path; returns how many files were written.
    int exportAll();
    // Readies the notebooks for moving the account to the China service: notebooks never
    // synchronised, linked or already on that service go to the Trash; the others lose their
    // service binding and are marked dirty; then the session signs out.
    void transToChina();
    // One current notebook per document for the signed-in account: empty notebooks go, a
    // document without a notebook gets one, and a document whose current notebook belongs to
    // someone else switches to the account's own (taking over the notes no account holds).
    void refreshBookCurrentTopic();

    // Adds an operation to the queue, or holds it until a sign-in when signed out (starting
    // one).
    void queueOrWait(std::shared_ptr<NoteServiceOperation> operation);
    NoteServiceQueue &queue() const { return *m_queue; }
    const Environment &environment() const { return m_env; }
    // Renders the mind map of a notebook to PDF for the export (empty: none); the mind-map
    // library installs it.
    static void setMindMapPdfRenderer(
        std::function<QByteArray(const QString &topicid, bool onlyFocus, QWidget *window)> r);

    // --- For tests and the status panel ---
    bool currentSyncCanceled() const { return m_currentSyncCanceled; }
    int currentSyncUsn() const { return m_currentSyncUsn; }
    QString topicSyncing() const { return m_topicSyncing; }
    bool topicSyncingDirty() const { return m_topicSyncingDirty; }
    int waitingOperationCount() const { return int(m_tempExportArray.size()); }
    bool hasHeldExport() const { return !m_tempExportParams.isEmpty(); }
    // Milliseconds until the check timer fires; -1 when none is armed.
    int nextCheckIn() const;
    bool passTimerActive() const { return m_waitSyncTimer.isActive(); }
    bool resumePending() const { return m_resumeTimer.isActive(); }
    // Titles of the notes the service refused in the running round of passes.
    QStringList failedNotes() const { return m_failedNotes; }

signals:
    // A round of passes has ended (the queue drained after syncEvernote).
    void roundFinished();

private:
    // Cancels the queued and running steps of the sync round (check, binding, passes).
    void cancelRound();
    void restoreSignedInUser();
    void fetchUser(bool afterSignIn);
    void applyUser(const QVariantMap &info);
    void armCheckTimer(double seconds);
    void post(const QString &name, const QVariantMap &info = {});
    std::shared_ptr<NoteServiceOperation> make(const QString &kind, const QVariantMap &args);
    int ms(double seconds) const;
    void finishLogout();

    Environment m_env;
    QTimer m_waitSyncTimer;      // the running pass's 1-second watch
    QTimer m_waitNextCheckTimer; // one shot: preCheckSync
    QTimer m_resumeTimer;        // one shot: resumeSync after a rate limit
    QTimer m_logoutTimer;        // polls the queue empty before signing out
    QTimer m_scheduleRetry;      // scheduleSync while the queue drains
    int m_downloadCount = 0;
    int m_recognizeCount = 0;
    std::unique_ptr<NoteServiceQueue> m_queue;
    QString m_topicSyncing;
    bool m_topicSyncingDirty = false;
    bool m_currentSyncCanceled = false;
    int m_currentSyncUsn = 0;
    QList<std::shared_ptr<NoteServiceOperation>> m_tempExportArray;
    QVariantMap m_tempExportParams;
    float m_syncInterval = 300;
    QVariantMap m_userInfo;
    double m_scheduleSeconds = 0;
    bool m_signingIn = false;
    QStringList m_failedNotes;
    // Set while maintenance deletes notebooks locally: their service notebooks stay untouched.
    bool m_localHousekeeping = false;
};
