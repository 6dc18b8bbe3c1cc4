// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's document side: which library documents are placed in the cloud drive and
// under which names, the containment tests, the per-document and per-notebook switches, the
// upload of replaced or edited documents, the file-list pass that brings cloud files into the
// local documents folder, and the retrieval of single files.
//
// A document's drive name is its `pathFile` with ":" written "(-c-)" and "|" written "(-v-)".
// Local paths built from drive names are checked to stay inside the documents folder, symbolic
// links resolved. Each name keeps a sync mark (the cloud ETag and the local size and time at
// its last upload or retrieval), so that a local file edited since is never replaced: the
// cloud copy is put beside it under a free conflict name, and uploads never overwrite a newer
// cloud file.
//
// Main thread only; the drive store answers there too.

#include <app/CloudDocuments.h>
#include <platform/drive/iCloud.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class UserDefaults;
class QlBook;
class QlModelTool;
class QlTopic;

namespace cloudsync {

class DriveDocuments final : public QObject, public drive::iCloudDelegate, public CloudDocuments
{
    Q_OBJECT
public:
    static inline const QString FilteredFilesKey = QStringLiteral("quillon_filteredfiles");
    static inline const QString FilteredTopicsKey = QStringLiteral("quillon_filteredtopics");
    static inline const QString PendingShareKey = QStringLiteral("quillon_pendingshare");
    static inline const QString ListFileName = QStringLiteral("quillon_icloudfiles.mdb");
    static inline const QString MarksFileName = QStringLiteral("quillon_drivesyncmarks.mdb");
    static constexpr qint64 kSwitchLimit = 268435456;   // 256 MiB: the notebook switch's cap

    struct Environment
    {
        drive::iCloud *store = nullptr;
        UserDefaults *defaults = nullptr;
        QString documentsFolder;                       // the local documents folder
        QString databaseFolder;                        // holds the list file and the marks
        std::function<QlModelTool *()> tool;           // the main thread's model tool
        std::function<bool()> libraryShowing;          // the window shows its library (hasShelf)
        std::function<void(const QString &key)> alert; // "iCloudSettingUp", "iCloudWarning"
        std::function<void(const QString &name, const QVariantMap &info)> post;
        // The pending-share bookkeeping of a placed document (URL, drive name, identity);
        // empty: nothing is recorded.
        std::function<void(const QUrl &, const QString &, const QString &)> recordShare;
        // The links of a notebook's documents ({"md5", "url", "date", "filename"} each),
        // answered on this thread; empty: none.
        std::function<void(const QString &topicId, std::function<void(const QVariantList &)>)> topicLinks;
        // Downloads one linked document (name, link, identity); empty: not available.
        std::function<void(const QString &, const QUrl &, const QString &)> downloadLink;
        int passDelayMs = 1000;
        int lockSeconds = 300;
        int retrievalTimeoutMs = 120000;               // a read never answered is released
        int breatheMs = 2000;
    };

    explicit DriveDocuments(Environment environment, QObject *parent = nullptr);
    ~DriveDocuments() override;

    static QString iCloudFileName(const QString &name);
    static QString OSFileName(const QString &name);
    static bool isPdf(const QString &path);

    // --- Containment ---
    bool containsFile(const QString &name) const;
    bool containsBook(QlBook *book) const override;
    bool pathFileInCloud(const QString &relativePath) const;
    bool isWritingBook(QlBook *book) const override;
    bool isBooksSynced(QlTopic *topic) const override;
    bool available() const override;

    // --- Placing documents ---
    using SaveBlock = std::function<void(const QString &name, const QUrl &url, const drive::DriveError &)>;
    using DeleteBlock = std::function<void(const QString &name, const drive::DriveError &)>;
    void syncBook(QlBook *book) override;
    void syncAllBook(QlTopic *topic, bool sync) override { syncAllBookWithBlocks(topic, sync, {}, {}); }
    void syncAllBookWithBlocks(QlTopic *topic, bool sync, SaveBlock saveBlock, DeleteBlock deleteBlock);
    // Moves one document into (on) or out of the drive; `settle` gets the state the switch
    // shows afterwards (its request, or back where it was after a failure).
    void cloudModeSwitchOfBook(QlBook *book, bool on, std::function<void(bool on)> settle) override;
    void forceUpdateFileInCloud(const QString &relativePath) override;
    void updateExistBookWithNewBook(const QString &oldPath, const QString &newPath) override;
    void checkShareOfURL(const QUrl &url, const QString &name, const QString &md5);
    void removeLocalCacheOfBook(QlBook *book) override;
    void removeLocalCacheOfBookName(const QString &name);
    // Whether the local copy of a drive name was edited since its last upload or retrieval (a
    // local file never synced under the name counts as edited); false without a local file.
    bool localDiffersFromCloud(const QString &name) const;
    // Uploads the local copy under its drive name (with a PDF's companion) over the version last
    // synced; the completion gets the store's answer.
    void uploadLocalCopy(const QString &name, std::function<void(const drive::DriveError &)> done);
    bool renameInCloud(const QString &fromPath, const QString &toPath) override;
    void checkDownload(const QString &topicId) override;
    void updateFiles() override;
    // Back in the foreground: the next file-list pass checks the list again even while the
    // library is hidden.
    void clearDataChecked() { m_dataChecked = false; }

    // --- File list and retrieval ---
    void iCloudFilesDidChange(const QList<QUrl> &urls, const QStringList &names) override;
    void iCloudDidFinishInitializing() override;
    void delayiCloudFilesDidChange();
    void retrieveFromiCloud(const QString &name, bool force, std::function<void(const drive::DriveError &)> completion);

    // State (tests and the status lines).
    QSet<QString> cloudFiles() const { return m_cloudFiles; }
    QSet<QString> writingFiles() const { return m_writingFiles; }
    QStringList queueFiles() const { return m_queueFiles; }
    QStringList iCloudFilesFound() const { return m_found; }
    QSet<QString> iCloudDownloadedMd5s() const { return m_downloadedMd5s; }
    bool fileChanging() const { return m_fileChanging; }
    // A pass is due: its timer runs, or a report came during the running pass.
    bool passDue() const;
    QHash<QString, QDateTime> lockFiles() const { return m_lockFiles; }
    void setLockTime(const QString &name, const QDateTime &when) { m_lockFiles.insert(name, when); }
    QStringList filteredFiles() const;
    // The local file of a drive name inside the documents folder; empty when it would lead
    // outside it.
    QString localPathFor(const QString &name) const;

signals:
    // A pass ended ("iCloudFilesDidChange" is posted too).
    void passFinished();

private:
    struct Mark
    {
        QString etag;
        qint64 size = -1;
        QDateTime modified;
    };
    struct Chain;
    void uploadDocument(QlBook *book, std::function<void(const drive::DriveEntry &, const drive::DriveError &)> done);
    void saveFile(const QString &name, const QString &localPath,
                  std::function<void(const drive::DriveEntry &, const drive::DriveError &)> done);
    void deleteCompanionAfter(const QString &pathFile, const drive::DriveError &error);
    QList<QlBook *> notebookDocuments(QlTopic *topic) const;
    bool supportedName(const QString &name) const;
    std::optional<qint64> localSize(const QString &localPath) const;
    void scheduleRetrieval(const QString &name, int &scheduled, std::shared_ptr<Chain> chain);
    void drain(std::shared_ptr<Chain> chain);
    bool locked(const QString &name) const;
    void finishRetrieval(const QString &name, const QString &tempPath, bool force,
                         std::function<void(const drive::DriveError &)> completion);
    void setFilteredFiles(const QStringList &names);
    void loadList();
    void saveList(const QStringList &names);
    void loadMarks();
    void saveMarks();
    void markSynced(const QString &name, const QString &localPath, const QString &etag);
    bool editedSinceMark(const QString &name, const QString &localPath) const;
    QString freeConflictPath(const QString &localPath) const;
    void post(const QString &name, const QVariantMap &info = {});

    Environment m_env;
    QTimer *m_passTimer = nullptr;
    QStringList m_found;
    bool m_hasReport = false;
    QSet<QString> m_cloudFiles;
    QSet<QString> m_writingFiles;
    QStringList m_queueFiles;
    QHash<QString, QDateTime> m_lockFiles;
    QSet<QString> m_downloadedMd5s;
    QHash<QString, Mark> m_marks;
    bool m_fileChanging = false;
    bool m_passAgain = false;
    bool m_dataChecked = false;
};

} // namespace cloudsync
