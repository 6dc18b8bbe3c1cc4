// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Sharing notebooks with other accounts of the sync server.
//
// A shared notebook lives in a database of its own ("share-" and a hash of the owner and the
// notebook). Its `_security` names the owner as admin and every participant as member; a
// validation design document refuses writes by read-only members and documents whose creator
// is not the writer (or, for a change, not the document's first creator). The document "Share"
// holds the title, the thumbnail (attachment "thumbnail"), the participants with their
// permissions and the owner. The server enforces all of it; the client's read-only mark only
// spares requests that would be refused.
//
// Sharing moves the notebook's records out of the private database: they are uploaded into the
// share database first, and only then are the old private copies deleted (a crash leaves two
// copies, never none; the pending deletions are kept in the defaults and finished later). An
// "OwnShare" document in the private database tells the owner's other devices where the
// notebook went. Stopping moves the records back and deletes the share database; participants
// then find it gone (404 or 403) and keep their copies as local notebooks.
//
// A participant accepts a share link (the https address of the share document on the
// configured server; plain http only to a loopback host) and keeps an "AcceptedShare" document
// in its private database, so its other devices follow. Links are never logged.
//
// Creating a database needs server rights: an account without them is told that sharing is
// not available on this server. Calls are made on the main thread; answers come there.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QTimer;
struct AlertRequest;

namespace cloud {
struct CloudError;
}

namespace cloudsync {

class CloudCache;
class iCloudSyncManager;

struct ShareParticipant
{
    QString name;          // the account name
    bool readOnly = false;
    bool operator==(const ShareParticipant &) const = default;
};

class NotebookSharing final : public QObject
{
    Q_OBJECT
public:
    static inline const QString OwnShareType = QStringLiteral("OwnShare");
    static inline const QString OwnSharePrefix = QStringLiteral("ownshare|");
    static inline const QString AcceptedSharePrefix = QStringLiteral("acceptedshare|");
    static inline const QString ShareDocument = QStringLiteral("Share");
    static inline const QString ValidationDocument = QStringLiteral("_design/share");
    // {topicId: {"database": private db, "docs": [[id, rev], ...]}}: old copies still to delete.
    static inline const QString PendingMovesKey = QStringLiteral("cloudsync_pendingsharemoves");
    static constexpr int kReadOnly = 1;
    static constexpr int kReadWrite = 2;

    enum class Outcome { Saved, Stopped, Failed, Refused };
    using Done = std::function<void(Outcome, const QString &message)>;

    explicit NotebookSharing(iCloudSyncManager *engine, QObject *parent = nullptr);
    ~NotebookSharing() override;

    // The share database of an owner's notebook.
    static QString shareDatabaseName(const QString &owner, const QString &topicId);
    // The validation function refusing the read-only members and forged creators.
    static QString validationFunction(const QStringList &readOnly);
    // The database a typed link names, when it is the https (or loopback http) address of a
    // share document on `server`'s origin; nullopt (with the reason) otherwise.
    static std::optional<QString> databaseFromLink(const QUrl &link, const QUrl &server, QString *why = nullptr);
    QUrl shareLink(const QString &database) const;
    // The share database of our own notebook from the cache; empty when it is not shared.
    static QString ownShareDatabase(CloudCache &cache, const QString &topicId);

    // The PNG the share shows: the notebook's cover at left, its map at right (480 × 320).
    using Thumbnail = std::function<QByteArray(const QString &topicId)>;
    void setThumbnail(Thumbnail thumbnail) { m_thumbnail = std::move(thumbnail); }

    // Whether the notebook is shared: by us (its share is cached) or with us (its record came
    // from a share database).
    bool isTopicShare(const QString &topicId);
    // The same asked on the sync thread, answered on the main thread.
    void isTopicShare(const QString &topicId, std::function<void(bool)> done);
    static bool cachedAsShared(CloudCache &cache, const QString &topicId);
    // The current participants of our share of the notebook (empty when not shared).
    void participants(const QString &topicId, std::function<void(const QList<ShareParticipant> &, const QUrl &link)> done);

    // Whether the notebook can be shared now: Saved with its title, Refused (received through a
    // share: nothing is said), or Failed with the reason.
    void checkShareable(const QString &topicId, std::function<void(Outcome, const QString &message, const QString &title)> done);
    // Shares the notebook with the participants (a new share, or the same one changed).
    void saveShare(const QString &topicId, const QList<ShareParticipant> &people, Done done);
    void stopSharing(const QString &topicId, Done done);
    // Accepts a typed share link; seven tries while the server is unreachable.
    void acceptShareURL(const QUrl &link, Done done, int tries = 7);
    // Deletes the old private copies of moved notebooks whose upload has finished.
    void finishPendingMoves(std::function<void()> done = {});

    // The cloud drive's side of the shared notebooks' documents; unset parts: not available.
    struct DocumentLinks
    {
        std::function<std::optional<bool>(const QString &docName)> uploaded;   // nullopt: cannot tell
        std::function<void(const QString &docName, std::function<void(const QUrl &, const QDateTime &, bool ok)>)> publish;
        std::function<void(const QString &topicId)> placeAll;                   // the notebook's documents into the drive
        int firstCheckMs = 3000;
        int againMs = 1000;
        int retryMs = 10000;
    };
    void setDocumentLinks(DocumentLinks links);
    // The pending document shares: checked 3 s later (an earlier check waiting is replaced),
    // then every second while any wait for their upload.
    void startCheckPendingShare();
    void delayCheckPendingShare();
    // Places a shared notebook's documents in the drive, which records their pending shares.
    void shareBooksOfTopic(const QString &topicId);

    // The notebook being shared while the dialog is open: a second sharing is refused.
    bool sharingInProgress() const { return !m_currentTopic.isEmpty(); }
    QString currentSharingTopicId() const { return m_currentTopic; }
    bool beginSharing(const QString &topicId);
    void endSharing();

private:
    struct Work;
    // Without a signed-in account: one message, the engine's account warning where it shows
    // one, else ours.
    void refuseWithoutAccount(const Done &done);
    // On the sync thread: why the notebook cannot be shared (nullopt: it can).
    std::optional<std::pair<Outcome, QString>> shareProblem(const QString &topicId, QString *title);
    void setUpDatabase(std::shared_ptr<Work> work);
    void writeShareDocument(std::shared_ptr<Work> work);
    void moveRecordsIn(std::shared_ptr<Work> work);
    void finish(std::shared_ptr<Work> work, Outcome outcome, const QString &message);
    // Uploads every record of the notebook where it now lives; answers on the main thread.
    void uploadAll(const QString &topicId, std::function<void(const cloud::CloudError &)> done);
    // Deletes the old copies of moves whose copy is complete; `resumeCopies`: first makes the
    // copies a crash cut short.
    void finishMoves(std::function<void()> done, bool resumeCopies);
    void forgetPrivateCopies(const QString &topicId, QVariantMap move);

    void writeDocumentLink(const QString &topicId, const QString &docName, const QString &database, const QUrl &url,
                           const QDateTime &expiry);

    iCloudSyncManager *m_engine = nullptr;
    Thumbnail m_thumbnail;
    DocumentLinks m_links;
    QTimer *m_pendingTimer = nullptr;
    QString m_currentTopic;
};

} // namespace cloudsync
