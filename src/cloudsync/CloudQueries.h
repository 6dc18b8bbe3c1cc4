// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Direct looks at what the sync server holds now, beside the automatic sync and without its
// change tokens: the shared zones accepted by this account, the notebooks of one kind in a zone,
// the record names of some notebooks (for their deletion), the download of one whole notebook
// with its missing media, and media fetched 20 records a request.
//
// A zone is a database: the account's private database, or the share database of a notebook
// another account shares. Every request is made on the sync thread (the client's thread); every
// completion runs there too, so callers hop to the main thread themselves.

#include <platform/cloud/CouchClient.h>

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cloudsync {

class CloudOperations;
class iCloudSyncManager;

// A zone: a database and the account that owns it (empty: this account's private database).
struct CloudZone
{
    QString database;
    QString owner;
    QString title;      // of a share, as accepted
    bool isOwn() const { return owner.isEmpty(); }
    bool operator==(const CloudZone &) const = default;
};

// A notebook as the notebooks list shows it: only its name, title and kind.
struct CloudTopicSummary
{
    QString topicId;
    QString title;
    qint64 flags = 0;
    // Where the records are when not in the zone asked: an own notebook that is shared lives in
    // its share database (an own zone naming that database).
    std::optional<CloudZone> zone;
};

class CloudQueries final
{
public:
    // The accepted shares of an account are documents of this type in its private database, so
    // its other devices follow them: {"database", "owner", "title", "topicid"} under "fields" (the
    // notebook's id, which also puts them in the database's type-and-notebook index).
    static inline const QString AcceptedShareType = QStringLiteral("AcceptedShare");
    static constexpr int kMediaBatch = 20;
    static constexpr int kFindPage = 200;

    CloudQueries(iCloudSyncManager &engine, CloudOperations &operations);

    // The zones others share with this account that still exist (a share database answering
    // 404 or 403 is a deleted zone and left out). Nullopt when none was found.
    void querySharedZones(std::function<void(const std::optional<QList<CloudZone>> &, const cloud::CloudError &)> done);

    // The notebooks of the kind in the zone (nullopt: the private database, and the account's
    // own notebooks it shares, whose records moved to their share databases), with their title
    // and kind only. The owner's display name for another account's zone when something was found.
    void queryTopics(const std::optional<CloudZone> &zone, qint64 flags,
                     std::function<void(const QList<CloudTopicSummary> &, const QString &ownerName,
                                        const cloud::CloudError &)> done);

    // The record names of every note of the notebooks, then of every media record; ids only.
    // An error in either query answers nothing but the error.
    void queryTopicsRecords(const QStringList &topicIds, const std::optional<CloudZone> &zone,
                            std::function<void(const QStringList &, const cloud::CloudError &)> done);

    // Downloads one notebook: its record (force: over local changes), its notes page by page,
    // each page merged and saved before the next, then the media the notes miss.
    void queryTopic(const QString &topicId, const std::optional<CloudZone> &zone, bool force,
                    std::function<void(const cloud::CloudError &)> done);

    // The server's current revisions of a notebook's record and of every record under it.
    void queryRevisions(const QString &topicId, const std::optional<CloudZone> &zone,
                        std::function<void(const QHash<QString, QString> &, const cloud::CloudError &)> done);

    // On the sync thread: the media record names a note still needs (its media without local
    // bytes), each once; empty for an unknown note.
    QStringList mediasForNoteId(const QString &noteId);

    // Reads the media records 20 a request, storing and saving each batch before the next. A
    // failed batch does not stop the walk; the completion is called once, with nothing.
    void queryMedias(const QStringList &names, const QString &database, std::function<void()> done);

    // Notebooks being downloaded (a notebook downloaded twice at once is listed twice).
    QStringList downloadingTopics() const;

    // The database of a zone: the private database for nullopt or an own zone.
    QString databaseOf(const std::optional<CloudZone> &zone) const;

    // Every document of a Mango selector, page by page (only the fields named, `_id` always).
    void findAll(const QString &db, const QJsonObject &selector, const QStringList &fields,
                 std::function<void(const QList<QJsonObject> &, const cloud::CloudError &)> done);

private:
    void topicPage(const QString &topicId, const QString &db, int kind, bool force, const QString &bookmark,
                   std::shared_ptr<QStringList> media, std::function<void(const cloud::CloudError &)> done);
    void endDownload(const QString &topicId);

    iCloudSyncManager &m_engine;
    CloudOperations &m_ops;
};

} // namespace cloudsync
