// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A client of a replication server speaking the CouchDB HTTP API (Apache CouchDB, PouchDB
// Server). Databases are the sync engine's zones, documents its records, `_rev` the change
// tag, `_changes` sequences the change tokens.
//
// Safety: the server address must be https, or plain http to a loopback host; certificates are
// checked by Qt's defaults; redirects are never followed (credentials go only to the configured
// origin); database names and document ids are checked and percent-encoded before they enter a
// path; answers are bounded in size and JSON depth; attachments are streamed to a file. The
// password and the session cookie live only in memory and nothing logged carries them, nor
// any header.
//
// All calls are asynchronous: the callback runs on the thread the client lives on (it owns its
// network manager there), after the answer or the request timeout.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

Q_DECLARE_LOGGING_CATEGORY(lcCloudClient)

namespace cloud {

// Error codes, as the sync engine classifies them.
enum CloudErrorCode : int {
    NoError = 0,
    PartialFailure = 2,
    NetworkUnavailable = 3,
    NetworkFailure = 4,
    NotAuthenticated = 9,
    PermissionFailure = 10,
    UnknownItem = 11,
    InvalidArguments = 12,
    ServerRecordChanged = 14,
    ChangeTokenExpired = 21,
    LimitExceeded = 27,
    UserDeletedZone = 28,
    ServiceUnavailable = 4097,
};

struct CloudError
{
    int code = NoError;
    int httpStatus = 0;   // 0 when no answer came
    QString error;        // the server's "error" word, or ours
    QString reason;       // the server's "reason", or ours; never holds a secret

    bool ok() const { return code == NoError; }
    explicit operator bool() const { return code != NoError; }
    QString description() const;
    static CloudError make(int code, const QString &error, const QString &reason, int http = 0);
};

// The answer for one document of a batch.
struct ItemResult
{
    QString id;
    QString rev;          // the new change tag on success
    int code = NoError;   // ServerRecordChanged for "conflict", PermissionFailure for
                          // "forbidden", UnknownItem for "not_found", else InvalidArguments
    QString error;
    QString reason;
    bool ok() const { return code == NoError; }
};

struct ChangesPage
{
    QJsonArray results;   // each {"id", "seq", "changes": [{"rev"}], "deleted"?, "doc"?}
    QString lastSeq;      // the token to go on from
    qint64 pending = 0;
    bool moreComing = false; // a full page, or the server says more are pending
    bool unanswered = false; // a long poll ended by our own wait: the server said nothing
};

struct FindPage
{
    QList<QJsonObject> docs;
    QString bookmark;     // empty when the server gave none
};

struct ServerConfig
{
    QUrl server;          // base address, e.g. https://couch.example.org:6984/
    QString user;
    QString password;     // kept in memory only
    int timeoutMs = 30000;
};

class CouchClient final : public QObject
{
    Q_OBJECT
public:
    // Limits of what is read from the server.
    static constexpr qint64 kMaxAnswerBytes = 64ll * 1024 * 1024;
    static constexpr qint64 kMaxAttachmentBytes = 512ll * 1024 * 1024;
    static constexpr int kMaxJsonDepth = 64;

    explicit CouchClient(QObject *parent = nullptr);
    ~CouchClient() override;

    // The address made safe to talk to: https, or http only to a loopback host; a bare host
    // name gets https. An error (InvalidArguments) names what is wrong.
    static std::optional<QUrl> checkedServer(const QString &address, QString *why = nullptr);
    // CouchDB's rule for database names (lower-case letter first; a-z 0-9 _ $ ( ) + - /).
    static bool isValidDatabaseName(const QString &name);
    // Document ids: non-empty, at most 1,024 characters, no control characters, and no leading
    // "_" except "_design/" and "_local/" documents.
    static bool isValidDocumentId(const QString &id);
    // The default private database of an account: "userdb-" and the name's UTF-8 in hex.
    static QString privateDatabaseName(const QString &user);
    // Whether a JSON text nests no deeper than `maxDepth` (strings are skipped correctly).
    static bool jsonDepthWithin(const QByteArray &json, int maxDepth);

    // Refused (with a logged reason) when the address is not safe; then every call answers
    // InvalidArguments.
    bool configure(const ServerConfig &config);
    bool isConfigured() const { return m_base.isValid(); }
    QUrl server() const { return m_base; }
    QString user() const { return m_user; }
    // Identity of the account on this server: address and name.
    QString identity() const;
    bool hasSessionCookie() const { return !m_cookie.isEmpty(); }
    void forgetSession() { m_cookie.clear(); }

    using Done = std::function<void(const CloudError &)>;
    using JsonDone = std::function<void(const QJsonObject &, const CloudError &)>;

    // POST /_session with the name and password; keeps the AuthSession cookie in memory.
    void login(Done done);
    // GET /_session: the signed-in name (empty when the session is anonymous).
    void currentUser(std::function<void(const QString &name, const CloudError &)> done);
    // The same with the session's roles ("_admin" for a server administrator).
    void session(std::function<void(const QString &name, const QStringList &roles, const CloudError &)> done);

    void databaseInfo(const QString &db, JsonDone done);   // 404 answers UnknownItem
    void createDatabase(const QString &db, Done done);     // 412 (exists) counts as success
    void deleteDatabase(const QString &db, Done done);

    void getDocument(const QString &db, const QString &id, JsonDone done);
    // PUT of one document (design, identity and security documents); answers the new _rev.
    void putDocument(const QString &db, const QJsonObject &doc,
                     std::function<void(const QString &rev, const CloudError &)> done);
    // PUT {db}/_security.
    void putSecurity(const QString &db, const QJsonObject &security, Done done);
    // POST {db}/_index (Mango index over the fields).
    void createIndex(const QString &db, const QString &name, const QStringList &fields, Done done);

    // POST {db}/_bulk_docs, not atomic: one answer per document, in order. A document carrying
    // a stale _rev answers ServerRecordChanged; a request error (400 → InvalidArguments, 413 →
    // LimitExceeded, ...) answers no items.
    void bulkDocs(const QString &db, const QList<QJsonObject> &docs,
                  std::function<void(const QList<ItemResult> &, const CloudError &)> done);
    // POST {db}/_bulk_get for the ids: the documents found (with attachment stubs only), and
    // the ids missing or deleted as UnknownItem items.
    void bulkGet(const QString &db, const QStringList &ids,
                 std::function<void(const QList<QJsonObject> &docs, const QList<ItemResult> &missing,
                                    const CloudError &)> done);
    // The same for given revisions of documents (id, rev), such as the losing sides of a
    // conflicted document; a revision that is a deletion answers as missing.
    void bulkGetRevisions(const QString &db, const QList<std::pair<QString, QString>> &revisions,
                          std::function<void(const QList<QJsonObject> &docs, const QList<ItemResult> &missing,
                                             const CloudError &)> done);
    // GET {db}/_changes from `since` (empty: from the start), at most `limit` rows, with the
    // documents when includeDocs. A refused `since` answers ChangeTokenExpired. Each row lists
    // only the winning revision, or with allLeaves every leaf revision (a conflicted document
    // lists more than one, in no set order).
    void changes(const QString &db, const QString &since, int limit, bool includeDocs,
                 std::function<void(const ChangesPage &, const CloudError &)> done);
    void changes(const QString &db, const QString &since, int limit, bool includeDocs, bool allLeaves,
                 std::function<void(const ChangesPage &, const CloudError &)> done);
    // The same as a long poll: answers once something changed after `since`, or after
    // `waitMs` with no rows.
    void longPollChanges(const QString &db, const QString &since, int waitMs,
                         std::function<void(const ChangesPage &, const CloudError &)> done);
    // POST {db}/_find with a Mango selector, a page limit and the bookmark of the page before.
    void find(const QString &db, const QJsonObject &selector, int limit, const QString &bookmark,
              std::function<void(const FindPage &, const CloudError &)> done);
    // The same returning only the named fields of each document (`_id` always comes back).
    void find(const QString &db, const QJsonObject &selector, const QStringList &fields, int limit,
              const QString &bookmark, std::function<void(const FindPage &, const CloudError &)> done);
    // GET an attachment, streamed into `path` (written beside and renamed when complete; a
    // failed or oversized download leaves no file).
    void fetchAttachment(const QString &db, const QString &id, const QString &name,
                         const QString &path, Done done);
    // The same as the document's revision `rev` holds it (empty: the current one).
    void fetchAttachment(const QString &db, const QString &id, const QString &rev, const QString &name,
                         const QString &path, Done done);

    // Cancels every request in flight; their callbacks answer NetworkFailure.
    void abortAll();

    // The path of a document under a database, percent-encoded; empty when either is invalid.
    static QString documentPath(const QString &db, const QString &id);

    // The error word of a request refused because the server's certificate is not trusted.
    static inline const QString CertificateRefused = QStringLiteral("certificate");

signals:
    // A request ended because the server's certificate is not trusted: the server's host and
    // what is wrong with its certificate (after the request's own callback).
    void certificateRefused(const QString &host, const QString &why);

private:
    using Answer = std::function<void(int status, const QByteArray &body, const CloudError &)>;
    void bulkGetEntries(const QString &db, const QList<std::pair<QString, QString>> &entries,
                        std::function<void(const QList<QJsonObject> &, const QList<ItemResult> &,
                                           const CloudError &)> done);
    void send(const QByteArray &verb, const QString &path, const QList<std::pair<QString, QString>> &query,
              const QByteArray &body, bool retryAuth, Answer answer, int timeoutMs = -1);
    QNetworkRequest requestFor(const QString &path, const QList<std::pair<QString, QString>> &query) const;
    void takeCookie(QNetworkReply *reply);
    CloudError statusError(int status, const QByteArray &body) const;

    QNetworkAccessManager *m_net = nullptr;
    QUrl m_base;
    QString m_user;
    QString m_password;
    QByteArray m_cookie;
    int m_timeoutMs = 30000;
};

} // namespace cloud
