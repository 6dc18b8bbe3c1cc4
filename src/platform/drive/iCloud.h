// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cloud drive's document store: one per process, a WebDAV client of the collection that
// holds the user's documents ("Documents" below the configured base path of the server).
//
// Names are paths relative to that collection ("folder/file.pdf"), in the drive's form (":"
// written "(-c-)", "|" written "(-v-)"); the store takes and reports names in that form.
//
// The file list is a PROPFIND walk (Depth 1, folder by folder), repeated on an interval and on
// request; a file whose ETag or size changed, or that came or went, makes a new report to the
// delegate. Every listed file counts as current. Transfers stream: uploads are PUT from the
// local file, downloads GET into a save file of the store's private temporary folder that the
// caller moves into place; no file is held in memory whole.
//
// Writes of a file the store knows carry `If-Match` with its last known ETag, writes of a new
// file `If-None-Match: *`; as not every server honours them, the store also compares the ETag
// on the server right before it writes. A changed file answers code 412 and is never
// overwritten.
//
// Safety: the server address must be https, or http to a loopback host; certificates are
// checked by Qt's defaults; redirects are never followed, so the credentials go only to the
// configured origin; names from callers and from the server's listing are relative paths
// without "." or ".." segments, absolute parts or control characters, each segment
// percent-encoded in the URL; the password lives in memory only and nothing logged carries it.
//
// Threads: the store lives on the thread that created it (the main thread); it may be called
// from any thread, and every completion and delegate call runs on its own thread. Every
// operation answers its completion exactly once.

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;
class QTemporaryDir;

namespace drive {

// Error codes of the store.
enum DriveErrorCode : int {
    DriveNoError = 0,
    DriveEmptyName = 1,        // the name was empty
    DriveNotAvailable = 2,     // the drive is not set up, not signed in or switched off
    DriveBadName = 3,          // the name is not a safe relative path
    DriveNetwork = 4,          // no answer, a transport failure or a timeout
    DriveServer = 5,           // the server refused with a status of its own
    DriveLocalFile = 6,        // the local file could not be read or written
    DriveNotSupported = 7,     // the server offers no such call (share links)
    DriveTooLarge = 8,         // an answer above the allowed size
    DriveChanged = 412,        // the cloud file changed since it was last read
    DriveMissing = 404,        // the file does not exist
    DriveExists = 512,         // the target exists
};

struct DriveError
{
    int code = DriveNoError;
    QString domain;            // the human-readable message
    QUrl fileUrl;              // "FileURL" where the code names a file
    int httpStatus = 0;

    bool ok() const { return code == DriveNoError; }
    explicit operator bool() const { return code != DriveNoError; }
    static DriveError make(int code, const QString &message, const QUrl &url = {}, int http = 0);
};

// One file of the listing.
struct DriveEntry
{
    QString name;              // relative path in the drive's form
    QUrl url;                  // its WebDAV URL
    qint64 size = 0;
    QString etag;
    QDateTime modified;
    bool folder = false;
};

// The store's delegate: every call on the store's thread; each has an empty default.
class iCloudDelegate
{
public:
    virtual ~iCloudDelegate();
    virtual void iCloudAvailabilityDidChangeToState(bool available);
    virtual void iCloudDidFinishInitializing();
    virtual void iCloudFileUpdateDidBegin();
    virtual void iCloudFileUpdateDidEnd();
    // The listed files' URLs and names, same order and length.
    virtual void iCloudFilesDidChange(const QList<QUrl> &urls, const QStringList &names);
};

// Where the drive is and who signs in.
struct DriveConfig
{
    QString server;            // address of the WebDAV server
    QString basePath;          // the application's folder on it; "Documents" lies below
    QString user;
    QString password;          // kept in memory only
    int timeoutMs = 30000;     // a transfer silent this long fails
    int pollIntervalMs = 60000;// 0: no polling, only walks on request
    QString tempFolder;        // empty: a private folder of the process
};

class iCloud final : public QObject
{
    Q_OBJECT
public:
    // The settings the application reads at start.
    static inline const QString UseCloudSyncKey = QStringLiteral("quillon_useicloudsync");
    static inline const QString ServerKey = QStringLiteral("drive_server");
    static inline const QString AccountKey = QStringLiteral("drive_account");
    static inline const QString BasePathKey = QStringLiteral("drive_basepath");
    static inline const QString PollSecondsKey = QStringLiteral("drive_pollseconds");
    static constexpr int kMaxListingBytes = 32 * 1024 * 1024;

    // The process's store, made on first use on the calling thread (the main thread).
    static iCloud *sharedCloud();

    explicit iCloud(QObject *parent = nullptr);
    ~iCloud() override;

    void setDelegate(iCloudDelegate *delegate) { m_delegate = delegate; }
    iCloudDelegate *delegate() const { return m_delegate; }

    // Reads the master switch, the drive settings and the password (from the keyring, under
    // "drive:<account>@<server>") and sets the store up; nothing at all when the switch is off.
    // `container` names the application's folder when no base path is set.
    void setupiCloudDocumentSyncWithUbiquityContainer(const QString &container);
    // The same with a given configuration (tests, and the call above). False, with the reason
    // logged, when the address is not safe or the account is missing; the store then stays
    // unavailable.
    bool setup(const DriveConfig &config);
    // Stops polling and forgets the account; every operation then answers "not available".
    void shutdown();

    // Set up, signed in (an account with a password, not refused since) and switched on.
    bool quickCloudCheck() const;
    bool checkCloudAvailability();
    bool checkCloudUbiquityContainer() const { return quickCloudCheck(); }
    // The base folder's and the Documents collection's WebDAV URLs.
    QUrl ubiquitousContainerURL() const;
    QUrl ubiquitousDocumentsDirectoryURL() const;
    // The WebDAV URL of a name; empty when the name is not safe.
    QUrl urlForName(const QString &name) const;

    // The file list: a walk now, and its report. Safe from any thread.
    void updateFiles();
    void updateFilesInBlock() { updateFiles(); }
    // Whether a walk runs (tests wait for it).
    bool walking() const;

    // Progress of the running transfers: {"url", "percent" (0..1), "path"} each.
    void queryDownloadUpload(QVariantList &downloads, QVariantList &uploads) const;
    void queryDownloadWithBlock(std::function<void(const QVariantList &downloads, const QVariantList &uploads)> block);

    QSet<QString> addedFiles() const;
    QSet<QString> removedFiles() const;

    // --- File operations ---
    using SaveDone = std::function<void(const DriveEntry &saved, const DriveError &)>;
    using NameDone = std::function<void(const QString &name, const DriveError &)>;
    using Done = std::function<void(const DriveError &)>;
    // Writes the local file under the name, streamed, creating missing folders. An existing
    // cloud file is replaced only when its ETag is `expectedEtag` (empty: the one this store
    // last read or wrote under the name; none known: the file must be new); else code 412.
    void saveAndCloseDocumentWithNameFromFile(const QString &name, const QString &localPath, SaveDone done,
                                              const QString &expectedEtag = {});
    void saveAndCloseDocumentWithNameWithContent(const QString &name, const QByteArray &content, SaveDone done,
                                                 const QString &expectedEtag = {});
    // The ETag of the version this store last read or wrote under the name (empty: none).
    QString lastKnownEtag(const QString &name) const;
    // Reads the cloud file into a new file of the store's private temporary folder; the
    // completion gets that file's path (the caller moves or removes it). `maxBytes` 0: no cap.
    void retrieveCloudDocumentWithName(const QString &name,
                                       std::function<void(const QString &tempPath, const DriveError &)> done,
                                       qint64 maxBytes = 0);
    void deleteDocumentWithName(const QString &name, NameDone done);
    void renameOriginalDocument(const QString &oldName, const QString &newName, Done done);
    // A share link of the file through the server's share call where it offers one; else
    // DriveNotSupported ("not available on this server").
    void shareDocumentWithName(const QString &name,
                               std::function<void(const QUrl &url, const QDateTime &expires, const DriveError &)> done);

    // From the last listing and the store's own writes since.
    std::optional<qint64> fileSize(const QString &name) const;
    QDateTime fileModifiedDate(const QString &name) const;
    QDateTime fileCreatedDate(const QString &name) const;
    bool doesFileExistInCloud(const QString &name) const;
    bool isFolderInCloud(const QString &name) const;
    // The entries directly in the Documents collection.
    QList<QUrl> listCloudFiles() const;
    QList<DriveEntry> listing() const;

    // What is wrong with the server's certificate when the last request refused it ("" while
    // none was refused since the set-up).
    QString refusedCertificate() const;

    // The names in the drive's form: relative, no "."/"..", no empty or absolute parts, no
    // control characters.
    static bool isSafeName(const QString &name);

signals:
    // A request was refused because the server's certificate is not trusted: the server's
    // host and what is wrong with its certificate. Once per set-up and server.
    void certificateRefused(const QString &host, const QString &why);

public:
    // The name's path, each segment percent-encoded.
    static QString encodedPath(const QString &name);

private:
    struct Transfer;
    struct Walk;
    QNetworkRequest requestFor(const QUrl &url) const;
    QNetworkReply *send(const QByteArray &verb, const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers,
                        const QByteArray &body = {});
    void propfind(const QUrl &url, int depth, std::function<void(int status, const QList<DriveEntry> &, const DriveError &)> done);
    void ensureFolders(const QString &name, std::function<void(const DriveError &)> done);
    void mkcolChain(QStringList folders, std::function<void(const DriveError &)> done);
    void startWalk();
    void walkNext(std::shared_ptr<Walk> walk);
    void walkDone(std::shared_ptr<Walk> walk, const DriveError &error);
    void putFile(const QString &name, const QString &localPath, std::shared_ptr<QByteArray> content,
                 const QString &expectedEtag, SaveDone done);
    void putNow(const QString &name, const QString &localPath, std::shared_ptr<QByteArray> content,
                const QString &knownEtag, bool knownNew, SaveDone done, quint64 ticket);
    DriveError replyError(QNetworkReply *reply, const QString &name, const QUrl &url) const;
    void refusedCredentials();
    QString nameForHref(const QString &href) const;
    // Name sets: each change gets a ticket; a failure undoes the change only while no later
    // operation changed that name.
    quint64 markAdded(const QString &name);
    quint64 markRemoved(const QString &name);
    void undoMark(const QString &name, quint64 ticket, bool wasAdded, bool wasRemoved);
    void onOwnThread(std::function<void()> work);
    void remember(const DriveEntry &entry);
    void forget(const QString &name);
    void setKnown(const QString &name, const QString &etag);
    int beginTransfer(const QString &name, bool upload);
    void progressTransfer(int id, qint64 done, qint64 total);
    void endTransfer(int id);
    QString tempFolder() const;

    iCloudDelegate *m_delegate = nullptr;
    QNetworkAccessManager *m_net = nullptr;
    QTimer *m_poll = nullptr;
    std::unique_ptr<QTemporaryDir> m_temp;
    DriveConfig m_config;
    QUrl m_base;               // the base folder, ending in "/"
    QUrl m_documents;          // the Documents collection, ending in "/"
    QByteArray m_auth;
    bool m_setUp = false;
    bool m_refused = false;
    bool m_documentsMade = false;
    bool m_initialised = false;
    std::shared_ptr<Walk> m_walk;
    bool m_walkAgain = false;
    bool m_walkReport = false;
    QString m_certificateWhy;  // the refused certificate's fault, since the set-up

    mutable QMutex m_lock;     // guards the fields below
    QSet<QString> m_added;
    QSet<QString> m_removed;
    QHash<QString, quint64> m_ticket;
    quint64 m_nextTicket = 0;
    QHash<QString, DriveEntry> m_entries;  // name → entry (files and folders), as last listed
    QHash<QString, QString> m_known;       // name → ETag of the version last read or written
    struct Progress { QString name; bool upload = false; double percent = 0; };
    QHash<int, Progress> m_transfers;
    int m_nextTransfer = 0;
};

// The receiver relative to `parent`, comparing path components exactly: the receiver itself
// when it has fewer components or differs within the parent's, the empty string when equal.
QString subtractPath(const QString &receiver, const QString &parent);

} // namespace drive
