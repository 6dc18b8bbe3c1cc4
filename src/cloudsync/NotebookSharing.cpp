// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookSharing.h"

#include "CloudCache.h"
#include "CloudQueries.h"
#include "CloudRecords.h"
#include "CloudSyncLog.h"
#include "iCloudSyncManager.h"

#include <db/QlModelTool.h>
#include <model/QlCloudObject.h>
#include <model/QlTopic.h>
#include <platform/cloud/CouchClient.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/WebAddress.h>
#include <platform/store/Context.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <memory>

namespace cloudsync {

namespace {

// Moves a notebook into a share database of its own on the CouchDB server, takes it back out, and
// lets a participant join one. saveShare runs through setUpDatabase and writeShareDocument, and
// for a new share on through moveRecordsIn, uploadAll and finishPendingMoves; one Work object is
// passed along until finish reports the outcome. New copies are uploaded before old ones are
// deleted, and the list of old ones waits in the defaults under PendingMovesKey, so that a move
// cut short can be completed. Cache and sync context are used inside the engine's performBlock.
QString shareCacheKey(const QString &database)
{
    return QStringLiteral("Share@") + database;
}

QString cachedShareDatabase(CloudCache &cache, const QString &topicId)
{
    return NotebookSharing::ownShareDatabase(cache, topicId);
}

} // namespace

// Finds the database this account shares the notebook through, from the share records that
// writeShareDocument caches under the notebook. The first one with a database name wins; an empty
// string means there is none. It reads the cache alone and asks no server.
QString NotebookSharing::ownShareDatabase(CloudCache &cache, const QString &topicId)
{
    for (const QString &key : cache.recordsForParentId(topicId, QlCloudObject::ShareType).value_or(QStringList()))
        if (std::optional<CacheEntry> e = cache.recordForKey(key); e && e->record)
            if (const QString db = e->record->fields.value(QStringLiteral("database")).toString(); !db.isEmpty())
                return db;
    return {};
}

namespace {

// Tests the error code as well as the HTTP status, so a refusal is recognised by either one.
// setUpDatabase uses it to tell a server that does not let this account create shares from other
// failures.
bool refusedForRights(const cloud::CloudError &e)
{
    return e.code == cloud::PermissionFailure || e.code == cloud::NotAuthenticated || e.httpStatus == 401
        || e.httpStatus == 403;
}

// The owner comes first and is the one entry with a role. participants() relies on that role to
// leave the owner out when it reads the list back from the cache.
QJsonArray participantsJson(const QString &owner, const QList<ShareParticipant> &people)
{
    QJsonArray out;
    out.append(QJsonObject{{QStringLiteral("name"), owner}, {QStringLiteral("permission"), NotebookSharing::kReadWrite},
                           {QStringLiteral("role"), QStringLiteral("owner")}});
    for (const ShareParticipant &p : people)
        out.append(QJsonObject{{QStringLiteral("name"), p.name},
                               {QStringLiteral("permission"), p.readOnly ? NotebookSharing::kReadOnly : NotebookSharing::kReadWrite}});
    return out;
}

} // namespace

// The state of one share, stop or join operation. Each callback holds it by shared pointer, so it
// lives until the last step has run, and later steps read what earlier ones filled in.
struct NotebookSharing::Work
{
    QString topicId;
    QString title;
    // The signed-in account. In acceptShareURL this is the person who joins, not the owner of the
    // notebook.
    QString owner;
    // The share database, whichever way the records move; privateDatabase is the other end.
    QString database;
    QString privateDatabase;
    // True when the cache already knew a share. Then members, rights and the share document are
    // written again, but no records move.
    bool existing = false;
    bool shareBooks = false;      // a saved share places the notebook's documents
    QList<ShareParticipant> people;
    // Attached to the share document as PNG; when empty, nothing is attached.
    QByteArray thumbnail;
    Done done;
};

NotebookSharing::NotebookSharing(iCloudSyncManager *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
}

NotebookSharing::~NotebookSharing() = default;

// Hashes "owner|topicId" and keeps 40 hex digits, so a name is always 46 characters long, for
// example "share-" followed by "3fa9…". The same owner and notebook give the same name each time,
// so a second attempt after a failure meets the same database. Letters stay lowercase, as CouchDB
// demands of database names, and databaseFromLink and cachedAsShared depend on the "share-"
// prefix.
QString NotebookSharing::shareDatabaseName(const QString &owner, const QString &topicId)
{
    const QByteArray hash = QCryptographicHash::hash((owner + QLatin1Char('|') + topicId).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("share-") + QString::fromLatin1(hash.toHex().left(40));
}

// Builds the JavaScript that CouchDB runs for each document written to the share database; a throw
// refuses the write.
QString NotebookSharing::validationFunction(const QStringList &readOnly)
{
    // The names go in as a JSON array, such as ["ann","bo"], so a quote or backslash in a name is
    // escaped and cannot end the script's string.
    const QByteArray names = QJsonDocument(QJsonArray::fromStringList(readOnly)).toJson(QJsonDocument::Compact);
    // The order of the tests matters. Read-only members are turned away first, deletions included;
    // then other members may delete. After that a new document must name its writer as creator,
    // and a changed one must keep the creator it had: if ann created it, bo may edit it but must
    // leave "ann" in place.
    return QStringLiteral(
               "function (newDoc, oldDoc, userCtx, secObj) {"
               " var readOnly = %1;"
               " if (readOnly.indexOf(userCtx.name) >= 0) throw({forbidden: 'read-only member'});"
               " if (newDoc._deleted) return;"
               " var creator = oldDoc ? oldDoc.creator : userCtx.name;"
               " if (newDoc.creator !== creator) throw({forbidden: 'the creator must be the writer'});"
               "}")
        .arg(QString::fromUtf8(names));
}

// Takes a share link apart and gives the database name, or nothing with a reason in why, which may
// be null. It makes no request, so a link that does not fit is turned down before any contact with
// a server.
std::optional<QString> NotebookSharing::databaseFromLink(const QUrl &link, const QUrl &server, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<QString> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!link.isValid() || link.host().isEmpty())
        return refuse(QStringLiteral("not a link"));
    if (!WebAddress::isHttpsOrLocalHttp(link))
        return refuse(QStringLiteral("only https links are taken"));
    // Credentials go only to the configured server.
    if (!link.userInfo().isEmpty())
        return refuse(QStringLiteral("the link carries credentials"));
    const auto port = [](const QUrl &u) { return u.port(u.scheme().toLower() == QLatin1String("https") ? 443 : 80); };
    if (link.scheme().toLower() != server.scheme().toLower() || link.host().compare(server.host(), Qt::CaseInsensitive) != 0
        || port(link) != port(server))
        return refuse(QStringLiteral("the link is not on the configured server"));
    QString path = link.path(QUrl::FullyDecoded);
    const QString base = server.path(QUrl::FullyDecoded);
    // A server can live below a path. With the base "/db" the prefix is "/db/", and
    // "/db/share-ab/x" is cut at position 3 to "/share-ab/x", keeping its leading slash. The slash
    // at the end of the prefix keeps "/dbother/…" from matching.
    if (!base.isEmpty() && base != QLatin1String("/")) {
        const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
        if (!path.startsWith(prefix))
            return refuse(QStringLiteral("the link is not on the configured server"));
        path = path.mid(prefix.size() - 1);
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Exactly two parts are allowed, the database and the share document. Empty parts were dropped
    // before, so doubled or trailing slashes do not count.
    if (parts.size() != 2 || parts.at(1) != ShareDocument || !parts.at(0).startsWith(QLatin1String("share-"))
        || !cloud::CouchClient::isValidDatabaseName(parts.at(0)))
        return refuse(QStringLiteral("not a share link"));
    return parts.at(0);
}

// The counterpart of databaseFromLink: it adds the database and the share document to the server's
// path, with one slash between them whether or not the path ends in one. Without an engine or
// client the link is empty.
QUrl NotebookSharing::shareLink(const QString &database) const
{
    if (!m_engine || !m_engine->client())
        return {};
    QUrl url = m_engine->client()->server();
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + database + QLatin1Char('/') + ShareDocument);
    return url;
}

// Lets one sharing run at a time. False means another is under way, even for the same notebook;
// after true, endSharing has to be called or later attempts are refused.
bool NotebookSharing::beginSharing(const QString &topicId)
{
    if (!m_currentTopic.isEmpty())
        return false;
    m_currentTopic = topicId;
    return true;
}

void NotebookSharing::endSharing()
{
    m_currentTopic.clear();
}

// True for both sides of a share: the owner has a cached share record, a participant has the
// notebook's own record from a share database. It reads the cache, so callers run it inside the
// engine's block.
bool NotebookSharing::cachedAsShared(CloudCache &cache, const QString &topicId)
{
    if (!cachedShareDatabase(cache, topicId).isEmpty())
        return true;
    // Received through a share: the notebook's record was last synced from a share database.
    std::optional<CacheEntry> e = cache.recordForKey(topicId);
    return e && e->record && e->record->zoneName.startsWith(QLatin1String("share-"));
}

bool NotebookSharing::isTopicShare(const QString &topicId)
{
    bool shared = false;
    if (!m_engine)
        return false;
    // The local variable may be captured by reference because this call returns after the block
    // has run.
    m_engine->performBlockAndWait([this, topicId, &shared] {
        if (CloudCache *cache = m_engine->cache())
            shared = cachedAsShared(*cache, topicId);
    });
    return shared;
}

// The form that does not wait. It returns with no answer at all if the engine or the callback is
// missing.
void NotebookSharing::isTopicShare(const QString &topicId, std::function<void(bool)> done)
{
    if (!m_engine || !done)
        return;
    // The block holds the engine rather than this object, so the caller gets its answer even if
    // this object is deleted meanwhile.
    iCloudSyncManager *engine = m_engine;
    m_engine->performBlock([engine, topicId, done] {
        CloudCache *cache = engine->cache();
        const bool shared = cache && cachedAsShared(*cache, topicId);
        engine->performBlockOnMain([done, shared] { done(shared); });
    });
}

// Answers from the cached share record, so it shows the state of the last save from this device or
// sync, without asking the server. A notebook that is not shared gives an empty list and an empty
// link.
void NotebookSharing::participants(const QString &topicId,
                                   std::function<void(const QList<ShareParticipant> &, const QUrl &)> done)
{
    QPointer<NotebookSharing> self(this);
    m_engine->performBlock([this, self, topicId, done] {
        QList<ShareParticipant> people;
        QString database;
        CloudCache *cache = m_engine->cache();
        const QString me = m_engine->client() ? m_engine->client()->user() : QString();
        for (const QString &key : cache ? cache->recordsForParentId(topicId, QlCloudObject::ShareType).value_or(QStringList())
                                        : QStringList()) {
            std::optional<CacheEntry> e = cache->recordForKey(key);
            if (!e || !e->record)
                continue;
            database = e->record->fields.value(QStringLiteral("database")).toString();
            for (const QVariant &v : e->record->fields.value(QStringLiteral("participants")).toList()) {
                const QVariantMap m = v.toMap();
                const QString name = m.value(QStringLiteral("name")).toString();
                // Leaves out unnamed entries, the signed-in account and the owner, so the list
                // holds the other people alone.
                if (name.isEmpty() || name == me || m.value(QStringLiteral("role")).toString() == QLatin1String("owner"))
                    continue;
                // Any stored permission other than kReadOnly, a missing one included, comes back
                // as read-write.
                people.append({name, m.value(QStringLiteral("permission")).toInt() == kReadOnly});
            }
        }
        m_engine->performBlockOnMain([self, people, database, done] {
            if (self)
                done(people, database.isEmpty() ? QUrl() : self->shareLink(database));
        });
    });
}

// The common end of the operations. It may be called from inside or outside the engine's block,
// since it moves to the main side itself.
void NotebookSharing::finish(std::shared_ptr<Work> work, Outcome outcome, const QString &message)
{
    if (outcome == Outcome::Failed)
        qCInfo(lcCloudSync).noquote() << "sharing failed:" << message;
    QPointer<NotebookSharing> self(this);
    m_engine->performBlockOnMain([self, work, outcome, message] {
        // Documents are placed only after a saved share, and before the caller hears of it. The
        // callback below does not depend on this object still being there.
        if (self && outcome == Outcome::Saved && work->shareBooks)
            self->shareBooksOfTopic(work->topicId);
        if (work->done)
            work->done(outcome, message);
    });
}

// Checks whether the notebook can be shared; no value means it can. It must run inside the
// engine's block because it resets and reads the sync context.
std::optional<std::pair<NotebookSharing::Outcome, QString>> NotebookSharing::shareProblem(const QString &topicId,
                                                                                        QString *title)
{
    m_engine->syncContext()->reset();
    auto tool = QlModelTool::sharedInstanceWith(m_engine->syncContext());
    QlTopic *topic = tool->getTopicFromId(topicId);
    if (!topic)
        return std::pair{Outcome::Failed, tr("The notebook is not there.")};
    // A notebook received through a share is not shared again.
    if (!topic->forumid().isEmpty())
        return std::pair{Outcome::Refused, QString()};
    if (!tool->hasNotes(topicId))
        return std::pair{Outcome::Failed, tr("Can not share an empty notebook")};
    CloudCache *cache = m_engine->cache();
    // A missing cache ends here as well, which is why saveShare can use the cache without testing
    // it again.
    if (!cache || !cache->recordForKey(topicId))
        return std::pair{Outcome::Failed, tr("Sync the notebook to the cloud first, then share it.")};
    if (title)
        *title = topic->valueForKey(QStringLiteral("title")).toString();
    return std::nullopt;
}

// Reports the missing sign-in once, in one of two ways. If the engine shows its own warning, the
// caller gets an empty text and has nothing to display; otherwise the caller gets the text.
void NotebookSharing::refuseWithoutAccount(const Done &done)
{
    if (m_engine && m_engine->warnsAboutAccount()) {
        // The caller hears first: its wait display goes before the warning, which is modal.
        if (done)
            done(Outcome::Failed, {});
        m_engine->warnAboutAccount();
        return;
    }
    if (done)
        done(Outcome::Failed, tr("Sign in to the sync server first."));
}

// Runs the checks of saveShare without writing anything. Outcome::Saved here means the notebook
// may be shared, and the last argument is then its title.
void NotebookSharing::checkShareable(const QString &topicId,
                                     std::function<void(Outcome, const QString &, const QString &)> done)
{
    if (!m_engine || !m_engine->client() || !m_engine->client()->isConfigured() || !m_engine->isAuthenticated()) {
        // The shared refusal knows no title, so an empty one is added to fit this callback.
        refuseWithoutAccount([done](Outcome outcome, const QString &message) { done(outcome, message, {}); });
        return;
    }
    QPointer<NotebookSharing> self(this);
    m_engine->performBlock([this, self, topicId, done] {
        QString title;
        const auto problem = shareProblem(topicId, &title);
        m_engine->performBlockOnMain([self, problem, title, done] {
            if (self)
                done(problem ? problem->first : Outcome::Saved, problem ? problem->second : QString(), title);
        });
    });
}

// Serves the first sharing as well as a later change of participants; the list given replaces the
// earlier one completely.
void NotebookSharing::saveShare(const QString &topicId, const QList<ShareParticipant> &people, Done done)
{
    auto work = std::make_shared<Work>();
    work->topicId = topicId;
    work->done = std::move(done);
    work->shareBooks = true;
    for (const ShareParticipant &p : people) {
        // Names are trimmed, empty ones dropped, and the first of several equal names wins: " ann
        // " read-only followed by "ann" read-write leaves one read-only ann. The comparison is
        // case-sensitive.
        const QString name = p.name.trimmed();
        if (!name.isEmpty() && !std::any_of(work->people.begin(), work->people.end(),
                                            [&name](const ShareParticipant &q) { return q.name == name; }))
            work->people.append({name, p.readOnly});
    }
    // The thumbnail is fetched here, in the caller's thread, before the work goes to the engine's
    // block.
    if (m_thumbnail)
        work->thumbnail = m_thumbnail(topicId);
    if (!m_engine || !m_engine->client() || !m_engine->client()->isConfigured() || !m_engine->isAuthenticated()) {
        refuseWithoutAccount(work->done);
        return;
    }
    m_engine->performBlock([this, work] {
        if (auto problem = shareProblem(work->topicId, &work->title)) {
            finish(work, problem->first, problem->second);
            return;
        }
        CloudCache *cache = m_engine->cache();
        work->owner = m_engine->client()->user();
        work->privateDatabase = m_engine->privateDatabase();
        // A share already known keeps its database name from the cache; the name is computed only
        // for a new one.
        const QString existing = cachedShareDatabase(*cache, work->topicId);
        work->existing = !existing.isEmpty();
        work->database = work->existing ? existing : shareDatabaseName(work->owner, work->topicId);
        setUpDatabase(work);
    });
}

// Creates the database, sets its members, then installs the validation function, each step
// starting after the one before has succeeded. The access rules are therefore in place before the
// share document and the records arrive. It runs again for an existing share, to apply changed
// members and rights.
void NotebookSharing::setUpDatabase(std::shared_ptr<Work> work)
{
    cloud::CouchClient *client = m_engine->client();
    client->createDatabase(work->database, [this, work, client](const cloud::CloudError &e) {
        // The client's answer is taken back into the engine's block before the next step, as are
        // the answers further down this chain.
        m_engine->performBlock([this, work, client, e] {
            if (e) {
                finish(work, Outcome::Failed, refusedForRights(e) ? tr("Sharing is not available on this server.")
                                                                   : e.description());
                return;
            }
            // The owner is listed as a member too, next to the people invited.
            QStringList members{work->owner};
            QStringList readOnly;
            for (const ShareParticipant &p : std::as_const(work->people)) {
                members << p.name;
                if (p.readOnly)
                    readOnly << p.name;
            }
            // CouchDB replaces the security object as a whole, so a person left out of the new
            // list loses access to the database. Membership covers reading; the read-only rule
            // needs the validation function.
            const QJsonObject security{
                {QStringLiteral("admins"), QJsonObject{{QStringLiteral("names"), QJsonArray{work->owner}},
                                                       {QStringLiteral("roles"), QJsonArray()}}},
                {QStringLiteral("members"), QJsonObject{{QStringLiteral("names"), QJsonArray::fromStringList(members)},
                                                        {QStringLiteral("roles"), QJsonArray()}}}};
            client->putSecurity(work->database, security, [this, work, client, readOnly](const cloud::CloudError &e2) {
                m_engine->performBlock([this, work, client, readOnly, e2] {
                    if (e2) {
                        finish(work, Outcome::Failed, refusedForRights(e2) ? tr("Sharing is not available on this server.")
                                                                            : e2.description());
                        return;
                    }
                    client->getDocument(work->database, ValidationDocument, [this, work, client, readOnly](
                                                                                  const QJsonObject &old, const cloud::CloudError &) {
                        // The read error is ignored on purpose of the flow: on a first share the
                        // document does not exist, old is empty and no revision is sent. If an
                        // existing document could not be read, CouchDB answers the write without a
                        // revision with a conflict, and the operation ends as failed.
                        QJsonObject design{{QStringLiteral("_id"), ValidationDocument},
                                           {QStringLiteral("validate_doc_update"), validationFunction(readOnly)}};
                        if (const QString rev = old.value(QLatin1String("_rev")).toString(); !rev.isEmpty())
                            design.insert(QStringLiteral("_rev"), rev);
                        client->putDocument(work->database, design, [this, work](const QString &, const cloud::CloudError &e3) {
                            m_engine->performBlock([this, work, e3] {
                                if (e3) {
                                    finish(work, Outcome::Failed, e3.description());
                                    return;
                                }
                                writeShareDocument(work);
                            });
                        });
                    });
                });
            });
        });
    });
}

// Writes the document that acceptShareURL reads, then the cached share record, then the note in
// the private database, and moves the records last. The cached record has to come before the
// upload, because finishMoves compares against it.
void NotebookSharing::writeShareDocument(std::shared_ptr<Work> work)
{
    cloud::CouchClient *client = m_engine->client();
    client->getDocument(work->database, ShareDocument, [this, work, client](const QJsonObject &old, const cloud::CloudError &) {
        const QJsonArray people = participantsJson(work->owner, work->people);
        // The document is built anew each time, so nothing of an older version remains. The
        // creator must be the writer, or the validation function refuses it.
        QJsonObject doc{{QStringLiteral("_id"), ShareDocument},
                        {QStringLiteral("recordType"), QlCloudObject::ShareType},
                        {QStringLiteral("creator"), work->owner},
                        {QStringLiteral("fields"), QJsonObject{{QStringLiteral("title"), work->title},
                                                               {QStringLiteral("owner"), work->owner},
                                                               {QStringLiteral("topicid"), work->topicId},
                                                               {QStringLiteral("database"), work->database},
                                                               {QStringLiteral("participants"), people}}}};
        if (const QString rev = old.value(QLatin1String("_rev")).toString(); !rev.isEmpty())
            doc.insert(QStringLiteral("_rev"), rev);
        // A write without attachments leaves none on the document, so an empty thumbnail also
        // removes an earlier picture.
        if (!work->thumbnail.isEmpty())
            CloudRecords::addAttachment(doc, QStringLiteral("thumbnail"), work->thumbnail, QStringLiteral("image/png"));
        client->putDocument(work->database, doc, [this, work, client, people](const QString &rev, const cloud::CloudError &e) {
            m_engine->performBlock([this, work, client, people, rev, e] {
                if (e) {
                    finish(work, Outcome::Failed, e.description());
                    return;
                }
                // This is the record ownShareDatabase and participants() look for. isShare keeps
                // it out of the moves, which handle the notebook's own content.
                QlCloudRecord share;
                share.recordType = QlCloudObject::ShareType;
                share.recordName = shareCacheKey(work->database);
                share.zoneName = work->database;
                share.changeTag = rev;
                share.isShare = true;
                share.fields = {{QStringLiteral("database"), work->database},
                                {QStringLiteral("title"), work->title},
                                {QStringLiteral("owner"), work->owner},
                                {QStringLiteral("participants"), people.toVariantList()}};
                // The notebook is given as the parent, which is how recordsForParentId finds the
                // share by topic id.
                m_engine->cache()->setRecord(share, work->topicId, {}, {}, QDateTime::currentDateTimeUtc(), share.recordName);
                m_engine->cache()->save();
                // The owner's other devices learn where the notebook went.
                const QString id = OwnSharePrefix + work->topicId;
                // One document per notebook, with an id made from the topic id, so sharing again
                // updates it instead of adding another.
                client->getDocument(work->privateDatabase, id, [this, work, client, id](const QJsonObject &old,
                                                                                          const cloud::CloudError &) {
                    QJsonObject own{{QStringLiteral("_id"), id},
                                    {QStringLiteral("recordType"), OwnShareType},
                                    {QStringLiteral("creator"), work->owner},
                                    {QStringLiteral("fields"), QJsonObject{{QStringLiteral("topicid"), work->topicId},
                                                                           {QStringLiteral("database"), work->database}}}};
                    if (const QString rev = old.value(QLatin1String("_rev")).toString(); !rev.isEmpty())
                        own.insert(QStringLiteral("_rev"), rev);
                    client->putDocument(work->privateDatabase, own, [this, work](const QString &, const cloud::CloudError &e2) {
                        m_engine->performBlock([this, work, e2] {
                            if (e2) {
                                finish(work, Outcome::Failed, e2.description());
                                return;
                            }
                            // With an existing share the records are in their database already.
                            if (work->existing)
                                finish(work, Outcome::Saved, tr("Sharing is on"));
                            else
                                moveRecordsIn(work);
                        });
                    });
                });
            });
        });
    });
}

// Notes the private copies, removes them from the cache so that they count as not uploaded, and
// uploads the notebook into its share. Must run inside the engine's block, after the share record
// is cached.
void NotebookSharing::moveRecordsIn(std::shared_ptr<Work> work)
{
    CloudCache &cache = *m_engine->cache();
    QStringList names{work->topicId};
    names << cache.recordsTreeForParentId(work->topicId);
    QVariantList docs;
    for (const QString &name : std::as_const(names)) {
        std::optional<CacheEntry> e = cache.recordForKey(name);
        // Share records describe the share rather than the content, and entries without a record
        // have nothing to move.
        if (!e || !e->record || e->otherKindOnly || e->record->isShare)
            continue;
        // An empty zone name counts as the private database; records from any other database stay
        // where they are.
        if (!e->record->zoneName.isEmpty() && e->record->zoneName != work->privateDatabase)
            continue;
        // The revision is kept beside the name because CouchDB deletes a document only with its
        // current revision, and the cache entry that holds it is removed below.
        docs.append(QVariant(QVariantList{name, e->record->changeTag}));
    }
    // The old copies are deleted only once the new ones are in: remembered before anything goes.
    UserDefaults *defaults = m_engine->defaults();
    QVariantMap moves = defaults->dictionaryForKey(PendingMovesKey);
    moves.insert(work->topicId, QVariantMap{{QStringLiteral("database"), work->privateDatabase},
                                            {QStringLiteral("share"), work->database},
                                            {QStringLiteral("docs"), docs}});
    // Stored and synchronized before the cache loses the entries: if the program ended in between,
    // the list of copies to delete could not be rebuilt from the cache.
    defaults->setObjectForKey(moves, PendingMovesKey);
    defaults->synchronize();
    for (const QVariant &d : std::as_const(docs))
        cache.removeRecordForKey(d.toList().value(0).toString());
    cache.save();
    QPointer<NotebookSharing> self(this);
    uploadAll(work->topicId, [this, self, work](const cloud::CloudError &e) {
        if (!self)
            return;
        if (e) {
            // Both copies stay; the move is finished by a later sync.
            finish(work, Outcome::Failed, tr("The notebook could not be moved into its share yet: %1").arg(e.description()));
            return;
        }
        // Saved is reported even if the deletion request fails. The notebook is in its share by
        // then, and the move stays noted for a later attempt.
        finishPendingMoves([this, self, work] {
            if (self)
                finish(work, Outcome::Saved, tr("Sharing is on"));
        });
    });
}

// Uploads one notebook and passes on the error, if any. The callback comes through
// performBlockOnMain, except when no operations are available: then it runs directly inside the
// engine's block, so it must not rely on either place.
void NotebookSharing::uploadAll(const QString &topicId, std::function<void(const cloud::CloudError &)> done)
{
    // Straight to the upload: a sync first would read the records back from where they were.
    m_engine->performBlock([this, topicId, done] {
        SyncOperations *ops = m_engine->operations();
        if (!ops) {
            done(cloud::CloudError::make(1, QStringLiteral("not_available"), QStringLiteral("uploads are not available")));
            return;
        }
        m_engine->syncContext()->reset();
        ops->syncNotebook(*m_engine, topicId, false, true, [this, done](const cloud::CloudError &e) {
            m_engine->performBlockOnMain([done, e] { done(e); });
        });
    });
}

// The entry for resuming moves left over from earlier; it may also upload copies again, which
// finishMoves does not do on its second pass.
void NotebookSharing::finishPendingMoves(std::function<void()> done)
{
    finishMoves(std::move(done), true);
}

// Prepares a cut-short move for a new upload and rewrites its entry in the defaults. The caller
// passes the entry as read; the updated one is stored, not returned.
void NotebookSharing::forgetPrivateCopies(const QString &topicId, QVariantMap move)
{
    // A later fetch may have brought the private copies back into the cache: the upload would
    // then take them for uploaded. They are forgotten again, their current revisions kept for
    // the deletion.
    CloudCache &cache = *m_engine->cache();
    const QString privateDb = move.value(QStringLiteral("database")).toString();
    QVariantList docs;
    for (const QVariant &d : move.value(QStringLiteral("docs")).toList()) {
        QVariantList pair = d.toList();
        const QString name = pair.value(0).toString();
        // A copy back in the cache may have changed since: the pair ("T1", "1-a") becomes ("T1",
        // "3-c") if the cache now holds that revision. Names not found there keep their old pair,
        // and records already in the share database are left alone.
        if (std::optional<CacheEntry> e = cache.recordForKey(name); e && e->record && !e->record->isShare
                                                                      && e->record->zoneName == privateDb) {
            pair = {name, e->record->changeTag};
            cache.removeRecordForKey(name);
        }
        docs.append(QVariant(pair));
    }
    cache.save();
    move.insert(QStringLiteral("docs"), docs);
    QVariantMap moves = m_engine->defaults()->dictionaryForKey(PendingMovesKey);
    moves.insert(topicId, move);
    m_engine->defaults()->setObjectForKey(moves, PendingMovesKey);
    m_engine->defaults()->synchronize();
}

// Goes through the noted moves: where the notebook has arrived in its share the private copies are
// deleted, and where it has not the upload is repeated first if resumeCopies is set. A move that
// can do neither stays noted.
void NotebookSharing::finishMoves(std::function<void()> done, bool resumeCopies)
{
    QPointer<NotebookSharing> self(this);
    m_engine->performBlock([this, self, done, resumeCopies] {
        UserDefaults *defaults = m_engine->defaults();
        const QVariantMap moves = defaults->dictionaryForKey(PendingMovesKey);
        // The count starts at one for the loop itself, so quick answers cannot end it while moves
        // are still being started. With two moves it rises to three, the last line of the block
        // takes it to two, and the two answers bring it to zero. With none, done is called at
        // once.
        auto left = std::make_shared<int>(1);
        auto one = [this, self, left, done] {
            if (--*left > 0)
                return;
            m_engine->performBlockOnMain([done] {
                if (done)
                    done();
            });
        };
        for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
            const QString topicId = it.key();
            const QVariantMap move = it.value().toMap();
            const QString share = move.value(QStringLiteral("share")).toString();
            // Only once the notebook's record is in its share database. A copy cut short (the
            // program ended during the upload) is made again first, while the old copies stay.
            std::optional<CacheEntry> topic = m_engine->cache()->recordForKey(topicId);
            // The zone name in the cached record shows where the notebook was last synced, so it
            // equals the share only after the upload.
            if (!topic || !topic->record || topic->record->zoneName != share) {
                // The share must still be the one this account has cached; otherwise there is no
                // target for the copies.
                if (!resumeCopies || ownShareDatabase(*m_engine->cache(), topicId) != share)
                    continue;
                forgetPrivateCopies(topicId, move);
                ++*left;
                m_engine->performBlockOnMain([this, self, topicId, one] {
                    if (!self)
                        return;
                    uploadAll(topicId, [this, self, one](const cloud::CloudError &e) {
                        if (!self)
                            return;
                        if (e)
                            one();
                        else
                            finishMoves([this, one] { m_engine->performBlock(one); }, false);
                    });
                });
                continue;
            }
            QList<QJsonObject> deletions;
            for (const QVariant &d : move.value(QStringLiteral("docs")).toList()) {
                const QVariantList pair = d.toList();
                // Without a revision there is nothing CouchDB could delete by.
                if (pair.value(1).toString().isEmpty())
                    continue;
                // A document is deleted in CouchDB by writing it with its current revision and
                // _deleted set, so all of them fit into one bulk request.
                deletions.append({{QStringLiteral("_id"), pair.value(0).toString()},
                                  {QStringLiteral("_rev"), pair.value(1).toString()},
                                  {QStringLiteral("_deleted"), true}});
            }
            ++*left;
            m_engine->client()->bulkDocs(move.value(QStringLiteral("database")).toString(), deletions,
                                         [this, topicId, one](const QList<cloud::ItemResult> &, const cloud::CloudError &e) {
                m_engine->performBlock([this, topicId, one, e] {
                    // Item answers (gone already, changed since) need nothing more; a failed
                    // request is tried again later.
                    if (!e) {
                        // The map is read afresh because other moves may have finished meanwhile.
                        // Writing back the copy from the start would bring their entries back.
                        QVariantMap now = m_engine->defaults()->dictionaryForKey(PendingMovesKey);
                        now.remove(topicId);
                        m_engine->defaults()->setObjectForKey(now, PendingMovesKey);
                        m_engine->defaults()->synchronize();
                    }
                    one();
                });
            });
        }
        // Gives back the loop's own count.
        one();
    });
}

// Brings the notebook back into the private database, then removes the note about the share and at
// last the share database. The order protects the content: until the upload has succeeded, the
// share keeps the only server copy.
void NotebookSharing::stopSharing(const QString &topicId, Done done)
{
    auto work = std::make_shared<Work>();
    work->topicId = topicId;
    work->done = std::move(done);
    if (!m_engine || !m_engine->client() || !m_engine->client()->isConfigured()) {
        if (work->done)
            work->done(Outcome::Failed, tr("Sign in to the sync server first."));
        return;
    }
    m_engine->performBlock([this, work] {
        CloudCache &cache = *m_engine->cache();
        work->database = cachedShareDatabase(cache, work->topicId);
        work->privateDatabase = m_engine->privateDatabase();
        // Nothing is shared through this account, so the goal is reached already and the answer is
        // Stopped, not Failed.
        if (work->database.isEmpty()) {
            finish(work, Outcome::Stopped, tr("Sharing stopped"));
            return;
        }
        // Back into the private database: the records are uploaded there anew, then the share
        // database goes (the participants keep their copies).
        QStringList names{work->topicId};
        names << cache.recordsTreeForParentId(work->topicId);
        for (const QString &name : std::as_const(names)) {
            std::optional<CacheEntry> e = cache.recordForKey(name);
            // Only records last synced from the share are forgotten; the upload then takes them as
            // new.
            if (e && e->record && !e->record->isShare && e->record->zoneName == work->database)
                cache.removeRecordForKey(name);
        }
        // From here ownShareDatabase finds no share for the notebook, which has to be so before
        // the upload starts.
        cache.removeRecordForKey(shareCacheKey(work->database));
        cache.save();
        // An unfinished move would still delete the private copies, which are wanted again now, so
        // its entry goes before they are uploaded.
        QVariantMap moves = m_engine->defaults()->dictionaryForKey(PendingMovesKey);
        moves.remove(work->topicId);
        m_engine->defaults()->setObjectForKey(moves, PendingMovesKey);
        m_engine->defaults()->synchronize();
        QPointer<NotebookSharing> self(this);
        uploadAll(work->topicId, [this, self, work](const cloud::CloudError &e) {
            if (!self)
                return;
            // The share database is still there in this case, so no content is lost.
            if (e) {
                finish(work, Outcome::Failed, tr("The notebook could not be moved back yet: %1").arg(e.description()));
                return;
            }
            m_engine->performBlock([this, work] {
                cloud::CouchClient *client = m_engine->client();
                const QString id = OwnSharePrefix + work->topicId;
                client->getDocument(work->privateDatabase, id, [this, work, client, id](const QJsonObject &old,
                                                                                          const cloud::CloudError &) {
                    // The last step, used both when there is a note to delete first and when there
                    // is none.
                    auto dropDatabase = [this, work, client] {
                        client->deleteDatabase(work->database, [this, work](const cloud::CloudError &e2) {
                            m_engine->performBlock([this, work, e2] {
                                // A database that is already gone counts as stopped, so the step
                                // can be repeated.
                                if (e2 && e2.code != cloud::UnknownItem)
                                    finish(work, Outcome::Failed, e2.description());
                                else
                                    finish(work, Outcome::Stopped, tr("Sharing stopped"));
                            });
                        });
                    };
                    const QString rev = old.value(QLatin1String("_rev")).toString();
                    if (rev.isEmpty()) {
                        dropDatabase();
                        return;
                    }
                    // The answer is not looked at: the share database is removed whether or not
                    // the note could be deleted.
                    client->bulkDocs(work->privateDatabase,
                                     {QJsonObject{{QStringLiteral("_id"), id}, {QStringLiteral("_rev"), rev},
                                                  {QStringLiteral("_deleted"), true}}},
                                     [dropDatabase](const QList<cloud::ItemResult> &, const cloud::CloudError &) { dropDatabase(); });
                });
            });
        });
    });
}

// Joins a share as a participant: checks the link, reads the share document, stores an acceptance
// in the private database and fetches. tries is the total number of attempts, so 3 allows two
// repeats after failures of the network or service.
void NotebookSharing::acceptShareURL(const QUrl &link, Done done, int tries)
{
    auto work = std::make_shared<Work>();
    work->done = std::move(done);
    if (!m_engine || !m_engine->client() || !m_engine->client()->isConfigured() || !m_engine->isAuthenticated()) {
        refuseWithoutAccount(work->done);
        return;
    }
    QString why;
    // The link is checked against the configured server before any request is made with the
    // account.
    const std::optional<QString> database = databaseFromLink(link, m_engine->client()->server(), &why);
    if (!database) {
        // The link itself is not logged: it names someone's share.
        qCInfo(lcCloudSync).noquote() << "share link refused:" << why;
        if (work->done)
            work->done(Outcome::Failed, tr("This is not a share link of your sync server."));
        return;
    }
    work->database = *database;
    QPointer<NotebookSharing> self(this);
    m_engine->performBlock([this, self, work, link, tries] {
        cloud::CouchClient *client = m_engine->client();
        work->owner = client->user();
        work->privateDatabase = m_engine->privateDatabase();
        client->getDocument(work->database, ShareDocument, [this, self, work, client, link, tries](
                                                              const QJsonObject &doc, const cloud::CloudError &e) {
            m_engine->performBlock([this, self, work, client, link, tries, doc, e] {
                if (e) {
                    // Other errors, such as a refusal, would not change with a repeat and go on to
                    // the message below.
                    if ((e.code == cloud::ServiceUnavailable || e.code == cloud::NetworkFailure) && tries > 1) {
                        // A repeat starts from the beginning, checks included, with the same
                        // callback and one try fewer.
                        m_engine->performBlockOnMain([self, work, link, tries] {
                            if (self)
                                self->acceptShareURL(link, work->done, tries - 1);
                        });
                        return;
                    }
                    m_engine->reportError(e, QStringLiteral("acceptShareURL"));
                    // A share database answers 401 to an account that is not one of its members.
                    finish(work, Outcome::Failed,
                           e.httpStatus == 401 || e.httpStatus == 403 || e.httpStatus == 404 || e.code == cloud::UnknownItem
                               ? tr("You are not invited to this notebook, or its sharing has stopped.")
                               : e.description());
                    return;
                }
                const QJsonObject fields = doc.value(QLatin1String("fields")).toObject();
                const QString owner = fields.value(QLatin1String("owner")).toString();
                work->topicId = fields.value(QLatin1String("topicid")).toString();
                work->title = fields.value(QLatin1String("title")).toString();
                // Owners reach the notebook through their private database and need no acceptance.
                if (owner == work->owner) {
                    finish(work, Outcome::Failed, tr("This is your own notebook."));
                    return;
                }
                // The entry with this account's name decides: if ann joins and her entry says
                // kReadOnly, that value is stored. The share database applies its own validation
                // function regardless of what is noted here.
                int permission = kReadWrite;
                for (const QJsonValue &p : fields.value(QLatin1String("participants")).toArray())
                    if (p.toObject().value(QLatin1String("name")).toString() == work->owner)
                        permission = p.toObject().value(QLatin1String("permission")).toInt(kReadWrite);
                // The id is made from the share database, so joining the same share twice updates
                // one document.
                const QString id = AcceptedSharePrefix + work->database;
                client->getDocument(work->privateDatabase, id, [this, work, client, id, owner, permission](
                                                                   const QJsonObject &old, const cloud::CloudError &) {
                    QJsonObject accepted{{QStringLiteral("_id"), id},
                                         {QStringLiteral("recordType"), CloudQueries::AcceptedShareType},
                                         {QStringLiteral("creator"), work->owner},
                                         {QStringLiteral("fields"), QJsonObject{{QStringLiteral("topicid"), work->topicId},
                                                                                {QStringLiteral("database"), work->database},
                                                                                {QStringLiteral("owner"), owner},
                                                                                {QStringLiteral("title"), work->title},
                                                                                {QStringLiteral("permission"), permission}}}};
                    // As with the other documents, the revision is added only if there is an older
                    // version to replace.
                    if (const QString rev = old.value(QLatin1String("_rev")).toString(); !rev.isEmpty())
                        accepted.insert(QStringLiteral("_rev"), rev);
                    client->putDocument(work->privateDatabase, accepted, [this, work](const QString &, const cloud::CloudError &e2) {
                        if (e2) {
                            // This runs outside the engine's block, which is fine because finish
                            // touches neither cache nor context.
                            finish(work, Outcome::Failed, e2.description());
                            return;
                        }
                        // The notebook arrives with the next fetch, which then opens it.
                        m_engine->performBlockOnMain([this, work] {
                            // The acceptance is stored by now, so the result of the fetch is not
                            // needed for the answer: the caller hears Saved in either case, and a
                            // later fetch can still bring the notebook.
                            m_engine->fetchRecordChangesWithCompletionHandler([this, work](int) {
                                m_engine->performBlockOnMain([work] {
                                    // The switch to the notebook is announced only if it has
                                    // really arrived, as the fetch may have failed or not included
                                    // it yet.
                                    if (auto tool = QlModelTool::globalInstance(); tool && tool->hasTopic(work->topicId))
                                        NotificationCenter::defaultCenter()->postNotificationName(
                                            QStringLiteral("ChangeCurrentTopic"), nullptr, {{QStringLiteral("topicid"), work->topicId}});
                                    if (work->done)
                                        work->done(Outcome::Saved, tr("You joined the shared notebook."));
                                });
                            });
                        });
                    });
                });
            });
        });
    });
}

} // namespace cloudsync
