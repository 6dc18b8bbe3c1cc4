// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudQueries.h"

#include "CloudOperations.h"
#include "CloudRecords.h"
#include "CloudSyncLog.h"
#include "NotebookSharing.h"
#include "RecordMerge.h"
#include "iCloudSyncManager.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QJsonArray>

#include <memory>

namespace cloudsync {

namespace {

// The type sits at the top level of a document, while the record's own values are nested one level
// down, which is why the other selector keys are written "fields.topicid" or "fields.flags".
const QString kQueryTypeKey = QStringLiteral("recordType");

// The answer given in place of a request when the client is absent or not configured; queryTopic
// also uses it when there is no sync context.
cloud::CloudError queriesOff()
{
    return cloud::CloudError::make(cloud::NotAuthenticated, QStringLiteral("not_available"),
                                   QStringLiteral("cloud sync is not set up"));
}

// Matches records of one type in several notebooks with a single query: for the ids A and B it
// asks for that type with a topicid in [A, B]. Without ids the list is empty and nothing matches.
QJsonObject topicSelector(const QStringList &topicIds, const QString &type)
{
    QJsonObject in{{QStringLiteral("$in"), QJsonArray::fromStringList(topicIds)}};
    return QJsonObject{{kQueryTypeKey, type}, {QStringLiteral("fields.topicid"), in}};
}

} // namespace

// Both arguments are kept as references and are used again by callbacks that run long after a
// query was started, so they have to outlive this object and its open requests.
CloudQueries::CloudQueries(iCloudSyncManager &engine, CloudOperations &operations)
    : m_engine(engine)
    , m_ops(operations)
{}

// No zone, or a zone without a database name, means the account's private database.
QString CloudQueries::databaseOf(const std::optional<CloudZone> &zone) const
{
    if (!zone || zone->database.isEmpty())
        return m_engine.privateDatabase();
    return zone->database;
}

QStringList CloudQueries::downloadingTopics() const
{
    return m_engine.downloadingTopics();
}

// Reads a query page by page and answers once with the rows of all pages. After a failure the rows
// read so far come along with the error, so callers must check the error before they treat the
// list as complete. The function in `step` captures its own shared pointer; each ending sets it to
// null to break that cycle, or the closure would never be freed.
void CloudQueries::findAll(const QString &db, const QJsonObject &selector, const QStringList &fields,
                           std::function<void(const QList<QJsonObject> &, const cloud::CloudError &)> done)
{
    auto all = std::make_shared<QList<QJsonObject>>();
    auto step = std::make_shared<std::function<void(const QString &)>>();
    *step = [this, db, selector, fields, all, step, done](const QString &bookmark) {
        m_engine.client()->find(db, selector, fields, kFindPage, bookmark,
                                [this, all, step, done](const cloud::FindPage &page, const cloud::CloudError &e) {
            // The client's answer is handed back to the engine's block before shared state is
            // touched. `page` and `e` are copied because the references end with the callback.
            m_engine.performBlock([all, step, done, page, e] {
                if (e) {
                    qCInfo(lcCloudSync).noquote() << "An error occured in find:" << e.description();
                    done(*all, e);
                    *step = nullptr;
                    return;
                }
                *all << page.docs;
                // A page that is not full is the last one. With a page size of 100, 250 matches
                // arrive as 100, 100 and 50, and the 50 ends the loop. With exactly 200, a third
                // request is made if the second page carries a bookmark.
                if (page.docs.size() < kFindPage || page.bookmark.isEmpty()) {
                    done(*all, {});
                    *step = nullptr;
                    return;
                }
                (*step)(page.bookmark);
            });
        });
    };
    // The client is looked at inside the block, like the rest of the engine's state, and not on
    // the caller's side.
    m_engine.performBlock([this, step, done] {
        if (!m_engine.client() || !m_engine.client()->isConfigured()) {
            done({}, queriesOff());
            *step = nullptr;
            return;
        }
        (*step)(QString());
    });
}

// --- Shared zones ---

void CloudQueries::querySharedZones(
    std::function<void(const std::optional<QList<CloudZone>> &, const cloud::CloudError &)> done)
{
    // Shares accepted from other accounts are known only through these documents in the private
    // database; each names the share database, its owner and its title.
    const QJsonObject selector{{kQueryTypeKey, AcceptedShareType},
                               {QStringLiteral("fields.topicid"), QJsonObject{{QStringLiteral("$gt"), QString()}}}};
    findAll(m_engine.privateDatabase(), selector,
            {QStringLiteral("fields")}, [this, done](const QList<QJsonObject> &docs, const cloud::CloudError &e) {
        auto zones = std::make_shared<QList<CloudZone>>();
        for (const QJsonObject &doc : docs) {
            const QJsonObject f = doc.value(QLatin1String("fields")).toObject();
            CloudZone z{f.value(QLatin1String("database")).toString(), f.value(QLatin1String("owner")).toString(),
                        f.value(QLatin1String("title")).toString()};
            // Only share databases of other accounts, by names the server could hold.
            if (z.owner.isEmpty() || !cloud::CouchClient::isValidDatabaseName(z.database) || zones->contains(z))
                continue;
            zones->append(z);
        }
        // With an error the zones found so far are passed on without the check below, so the
        // caller can get both a list and an error. An empty result is always nullopt, never an
        // empty list.
        if (e || zones->isEmpty()) {
            done(zones->isEmpty() ? std::nullopt : std::optional<QList<CloudZone>>(*zones), e);
            return;
        }
        // A share database that answers 404 or 403 was stopped or deleted: not passed on.
        auto alive = std::make_shared<QList<CloudZone>>();
        // The position is shared by the callbacks and moves on only after an answer, so the
        // databases are asked one at a time and keep their order.
        auto index = std::make_shared<int>(0);
        auto step = std::make_shared<std::function<void()>>();
        *step = [this, zones, alive, index, step, done] {
            // `done` has to be called before `step` is cleared: clearing it destroys the closure
            // that is running, together with its captured `done`. Nothing captured may be used
            // after that.
            if (*index >= zones->size()) {
                done(alive->isEmpty() ? std::nullopt : std::optional<QList<CloudZone>>(*alive), {});
                *step = nullptr;
                return;
            }
            const CloudZone z = zones->at(*index);
            m_engine.client()->databaseInfo(z.database, [this, z, alive, index, step](const QJsonObject &,
                                                                                      const cloud::CloudError &e) {
                m_engine.performBlock([z, alive, index, step, e] {
                    // Only an answer that says the database is absent or closed to us drops the
                    // zone. A 404 removes it, while a 500 or a lost connection keeps it, so a
                    // passing fault does not make a shared notebook vanish from the list.
                    const bool gone = e && (e.httpStatus == 404 || e.httpStatus == 403 || e.code == cloud::UnknownItem
                                            || e.code == cloud::PermissionFailure);
                    if (!gone)
                        alive->append(z);
                    ++*index;
                    (*step)();
                });
            });
        };
        (*step)();
    });
}

// --- Notebooks of one kind ---

void CloudQueries::queryTopics(const std::optional<CloudZone> &zone, qint64 flags,
                               std::function<void(const QList<CloudTopicSummary> &, const QString &,
                                                  const cloud::CloudError &)> done)
{
    // The flags are compared as a whole number, not bit by bit: asking for 2 does not find a
    // notebook whose flags are 3. JSON numbers are doubles, hence the conversion here and back
    // again in `summaries`.
    const QJsonObject selector{{kQueryTypeKey, RecordType::Topic}, {QStringLiteral("fields.flags"), double(flags)}};
    const QStringList fields{QStringLiteral("fields.title"), QStringLiteral("fields.flags")};
    auto summaries = [](const QList<QJsonObject> &docs, const std::optional<CloudZone> &in, QList<CloudTopicSummary> &out) {
        for (const QJsonObject &doc : docs) {
            const QJsonObject f = doc.value(QLatin1String("fields")).toObject();
            out.append({doc.value(QLatin1String("_id")).toString(), f.value(QLatin1String("title")).toString(),
                        qint64(f.value(QLatin1String("flags")).toDouble()), in});
        }
    };
    findAll(databaseOf(zone), selector, fields,
            [this, zone, done, selector, fields, summaries](const QList<QJsonObject> &docs, const cloud::CloudError &e) {
        auto out = std::make_shared<QList<CloudTopicSummary>>();
        // These rows carry no zone even when one was asked for, since the caller already knows it.
        // Only rows from our own share databases, added further down, name theirs.
        summaries(docs, std::nullopt, *out);
        QString owner;
        // The owner's name is looked up only for another account's zone that has rows; when no
        // name is known, the raw owner id is shown instead.
        if (!e && !out->isEmpty() && zone && !zone->isOwn()) {
            const QString known = m_engine.userNameFromID(zone->owner);
            owner = known.isEmpty() ? zone->owner : known;
        }
        // A query of one zone ends here. Only the private list goes on to the share databases.
        if (e || zone) {
            done(*out, owner, e);
            return;
        }
        // Sharing moved our own shared notebooks out of the private database; an "OwnShare"
        // document there names each one's share database, where its notebook record is.
        const QJsonObject own{{kQueryTypeKey, NotebookSharing::OwnShareType},
                              {QStringLiteral("fields.topicid"), QJsonObject{{QStringLiteral("$gt"), QString()}}}};
        // An error of this look-up is ignored: whatever share documents were read are used, and
        // the private rows already in `out` are still answered.
        findAll(m_engine.privateDatabase(), own, {QStringLiteral("fields")},
                [this, done, out, selector, fields, summaries](const QList<QJsonObject> &shares, const cloud::CloudError &) {
            auto zones = std::make_shared<QList<CloudZone>>();
            for (const QJsonObject &doc : shares) {
                // Owner and title stay empty because the share is our own.
                const CloudZone z{doc.value(QLatin1String("fields")).toObject().value(QLatin1String("database")).toString(), {}, {}};
                if (z.database.startsWith(QLatin1String("share-")) && cloud::CouchClient::isValidDatabaseName(z.database)
                    && !zones->contains(z))
                    zones->append(z);
            }
            // One share database after another; one that does not answer is left out, as a
            // stopped share is: the private list itself was read.
            auto index = std::make_shared<qsizetype>(0);
            auto step = std::make_shared<std::function<void()>>();
            *step = [this, done, out, selector, fields, summaries, zones, index, step] {
                if (*index >= zones->size()) {
                    done(*out, QString(), {});
                    *step = nullptr;
                    return;
                }
                // The position moves on before the request, so a share database that fails is
                // passed over and not asked again.
                const CloudZone z = zones->at((*index)++);
                // findAll may answer with part of the rows and an error; those rows are dropped,
                // so a share database is listed whole or not at all.
                findAll(z.database, selector, fields, [out, z, summaries, step](const QList<QJsonObject> &docs,
                                                                               const cloud::CloudError &e) {
                    if (!e)
                        summaries(docs, z, *out);
                    (*step)();
                });
            };
            (*step)();
        });
    });
}

// --- Record names of notebooks ---

void CloudQueries::queryTopicsRecords(const QStringList &topicIds, const std::optional<CloudZone> &zone,
                                      std::function<void(const QStringList &, const cloud::CloudError &)> done)
{
    const QString db = databaseOf(zone);
    const QStringList idsOnly{QStringLiteral("_id")};
    // Notes are queried first and media second, so the names come in that order. An error in
    // either query answers an empty list, never half of the names. The notebook's own record is
    // not among them.
    findAll(db, topicSelector(topicIds, RecordType::BookNote), idsOnly,
            [this, db, topicIds, idsOnly, done](const QList<QJsonObject> &notes, const cloud::CloudError &e) {
        if (e) {
            done({}, e);
            return;
        }
        auto names = std::make_shared<QStringList>();
        for (const QJsonObject &doc : notes)
            names->append(doc.value(QLatin1String("_id")).toString());
        findAll(db, topicSelector(topicIds, RecordType::Media), idsOnly,
                [names, done](const QList<QJsonObject> &media, const cloud::CloudError &e2) {
            if (e2) {
                done({}, e2);
                return;
            }
            for (const QJsonObject &doc : media)
                names->append(doc.value(QLatin1String("_id")).toString());
            done(*names, {});
        });
    });
}

// Maps record names to their current `_rev`. Two queries are needed: the notebook's own document
// is found by its `_id`, its children by the topicid they carry. The second names no record type,
// so it takes in every document with that topicid.
void CloudQueries::queryRevisions(const QString &topicId, const std::optional<CloudZone> &zone,
                                  std::function<void(const QHash<QString, QString> &, const cloud::CloudError &)> done)
{
    const QString db = databaseOf(zone);
    const QStringList revOnly{QStringLiteral("_id"), QStringLiteral("_rev")};
    findAll(db, QJsonObject{{QStringLiteral("_id"), topicId}}, revOnly,
            [this, db, topicId, revOnly, done](const QList<QJsonObject> &own, const cloud::CloudError &e) {
        if (e) {
            done({}, e);
            return;
        }
        auto revs = std::make_shared<QHash<QString, QString>>();
        for (const QJsonObject &doc : own)
            revs->insert(doc.value(QLatin1String("_id")).toString(), doc.value(QLatin1String("_rev")).toString());
        // This runs even when the notebook's own document was not found; the map then holds the
        // children alone.
        findAll(db, QJsonObject{{QStringLiteral("fields.topicid"), topicId}}, revOnly,
                [revs, done](const QList<QJsonObject> &children, const cloud::CloudError &e2) {
            for (const QJsonObject &doc : children)
                revs->insert(doc.value(QLatin1String("_id")).toString(), doc.value(QLatin1String("_rev")).toString());
            // A partial map would look like records missing on the server, so an error empties it.
            done(e2 ? QHash<QString, QString>() : *revs, e2);
        });
    });
}

// --- Download of one notebook ---

void CloudQueries::endDownload(const QString &topicId)
{
    // Each way out of queryTopic and topicPage has to pass here before `done`, or the notebook
    // would stay listed as downloading.
    m_engine.removeDownloadingTopic(topicId);
}

// Downloads one notebook in three stages: its own record here, its notes in topicPage, and the
// media they lack in queryMedias. `done` is called once, at the end of the last stage or at the
// first failure of the first two.
void CloudQueries::queryTopic(const QString &topicId, const std::optional<CloudZone> &zone, bool force,
                              std::function<void(const cloud::CloudError &)> done)
{
    const QString db = databaseOf(zone);
    // Kind 1 stands for a share database of another account; the private database and our own
    // shares are kind 0.
    const int kind = (zone && !zone->isOwn()) ? 1 : 0;
    // Marked before the block is queued, so the notebook already counts as downloading when this
    // call returns.
    m_engine.addDownloadingTopic(topicId);
    m_engine.performBlock([this, topicId, db, kind, force, done] {
        if (!m_engine.client() || !m_engine.client()->isConfigured() || !m_engine.syncContext()) {
            endDownload(topicId);
            done(queriesOff());
            return;
        }
        m_ops.readDocuments(m_engine, db, {topicId}, kind, [this, topicId, db, kind, force, done](
                                const QList<CloudRecords::Incoming> &docs, const QStringList &, const QStringList &gone,
                                const cloud::CloudError &e) {
            // A read can succeed and still bring no document. The server then either reports it as
            // deleted, listed in `gone`, or does not know it; both become UnknownItem and differ
            // only in the reason text.
            if (e || docs.isEmpty()) {
                endDownload(topicId);
                done(e ? e : cloud::CloudError::make(cloud::UnknownItem, QStringLiteral("not_found"),
                                                     gone.isEmpty() ? QStringLiteral("missing") : QStringLiteral("deleted")));
                return;
            }
            // The download keeps the notebook from now on, even if a later page fails.
            UserDefaults *d = m_engine.defaults();
            QStringList filtered = QVariant(d->arrayForKey(RecordMerge::FilteredTopicsKey)).toStringList();
            // The defaults are written only if the notebook was really in the list.
            if (filtered.removeAll(topicId) > 0) {
                d->setObjectForKey(filtered, RecordMerge::FilteredTopicsKey);
                d->synchronize();
            }
            m_engine.syncContext()->reset();
            RecordMerge merge = m_ops.merger(m_engine);
            // The notebook goes in before its notes, and is saved together with the first page of
            // them.
            merge.mergeRecord(docs.first(), kind, force);
            topicPage(topicId, db, kind, force, QString(), std::make_shared<QStringList>(), done);
        });
    });
}

// Handles one page and calls itself with the next bookmark. findAll is not used because each page
// is merged and saved before the next is requested: pages already merged survive a later failure,
// and the notebook is never held in memory as a whole. `media` is one list carried through all
// pages.
void CloudQueries::topicPage(const QString &topicId, const QString &db, int kind, bool force, const QString &bookmark,
                             std::shared_ptr<QStringList> media, std::function<void(const cloud::CloudError &)> done)
{
    const QJsonObject selector{{kQueryTypeKey, RecordType::BookNote}, {QStringLiteral("fields.topicid"), topicId}};
    m_engine.client()->find(db, selector, QStringList(), kFindPage, bookmark,
                            [this, topicId, db, kind, force, media, done](const cloud::FindPage &page,
                                                                           const cloud::CloudError &e) {
        m_engine.performBlock([this, topicId, db, kind, force, media, done, page, e] {
            if (e) {
                qCInfo(lcCloudSync).noquote() << "An error occured in queryTopic:" << e.description();
                endDownload(topicId);
                done(e);
                return;
            }
            // Shared because readAttachments completes these records in place before the merge
            // reads them. Documents that fromDocument cannot turn into a record are left out.
            auto records = std::make_shared<QList<CloudRecords::Incoming>>();
            for (const QJsonObject &doc : page.docs)
                if (auto in = CloudRecords::fromDocument(doc, db))
                    records->append(*in);
            m_ops.readAttachments(m_engine, db, records, 0, [this, topicId, db, kind, force, media, done, page, records] {
                RecordMerge merge = m_ops.merger(m_engine);
                for (const CloudRecords::Incoming &in : std::as_const(*records))
                    merge.mergeRecord(in, kind, force);
                // Saved first, so the look-up of missing media sees the notes as merged.
                m_ops.saveAndRefresh(m_engine);
                for (const CloudRecords::Incoming &in : std::as_const(*records))
                    for (const QString &m : mediasForNoteId(in.record.recordName))
                        if (!media->contains(m))
                            media->append(m);
                // The raw rows are counted, not `records`: a full page with one unreadable row has
                // fewer records, and counting those would end the download too early.
                const bool last = page.docs.size() < kFindPage || page.bookmark.isEmpty();
                if (!last) {
                    topicPage(topicId, db, kind, force, page.bookmark, media, done);
                    return;
                }
                if (media->isEmpty()) {
                    endDownload(topicId);
                    done({});
                    return;
                }
                // Media are fetched after the last page only. queryMedias reports no error, so the
                // notebook counts as downloaded even if some media did not arrive.
                queryMedias(*media, db, [this, topicId, done] {
                    endDownload(topicId);
                    done({});
                });
            });
        });
    });
}

// --- Media ---

QStringList CloudQueries::mediasForNoteId(const QString &noteId)
{
    QStringList out;
    if (!m_engine.syncContext())
        return out;
    auto tool = QlModelTool::sharedInstanceWith(m_engine.syncContext());
    // A note that is not in the store after the merge simply contributes no media.
    QlBookNote *note = tool->getNoteFromId(noteId);
    if (!note)
        return out;
    for (const QString &hash : note->mediaSet()) {
        // Media already stored locally are not downloaded again.
        if (hash.isEmpty() || tool->hasMedia(hash))
            continue;
        // The name is built from note and hash together, so the duplicate checks here and in
        // topicPage compare record names and not hashes.
        const QString name = CloudRecords::mediaRecordName(noteId, hash);
        if (!out.contains(name))
            out.append(name);
    }
    return out;
}

// Fetches in batches, calling itself with what is left: with a batch size of 10, 25 names go as
// 10, 10 and 5. The list shrinks each time, whatever the answer, so a name that fails is not tried
// again here and the calls come to an end.
void CloudQueries::queryMedias(const QStringList &names, const QString &database, std::function<void()> done)
{
    m_engine.performBlock([this, names, database, done] {
        if (names.isEmpty() || !m_engine.client()) {
            done();
            return;
        }
        const QStringList batch = names.mid(0, kMediaBatch);
        const QStringList rest = names.mid(batch.size());
        const int kind = database == m_engine.privateDatabase() ? 0 : 1;
        m_ops.readDocuments(m_engine, database, batch, kind, [this, rest, database, kind, done](
                                const QList<CloudRecords::Incoming> &docs, const QStringList &, const QStringList &,
                                const cloud::CloudError &e) {
            // An error is only logged. The documents that did arrive are still merged and the
            // remaining batches still run.
            if (e)
                qCInfo(lcCloudSync).noquote() << "media fetch:" << e.description();
            RecordMerge merge = m_ops.merger(m_engine);
            for (const CloudRecords::Incoming &in : docs)
                if (in.record.recordType == RecordType::Media)
                    merge.applyMedia(in, kind);
            // Saved after each batch, so media already received do not depend on the later ones.
            m_ops.saveAndRefresh(m_engine);
            if (rest.isEmpty())
                done();
            else
                queryMedias(rest, database, done);
        });
    });
}

} // namespace cloudsync
