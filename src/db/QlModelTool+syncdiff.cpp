// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync differences against the note-service snapshots, and legacy lookups.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

using dbquery::recordsOf;

namespace {

using dbquery::kNoteid;
using dbquery::kEvernoteid;
using dbquery::kTopicid;

QString pairKey(const QVariantMap &row)
{
    return row.value(kNoteid).toString() + QChar(0x1f) +
           (row.value(kEvernoteid).isNull() ? QStringLiteral("\x1e")
                                            : row.value(kEvernoteid).toString());
}

} // namespace

QVariantMap QlModelTool::getLocalDiffernceForSyncCardOnly(const QString &topicid, bool cardOnly)
{
    if (!managedObjectContext())
        return {};
    store::FetchRequest notes =
        dbquery::request(QStringLiteral("BookNote"),
                         cardOnly ? QStringLiteral("topicid = %@ and groupnoteid = nil")
                                  : QStringLiteral("topicid = %@"),
                         {topicid});
    notes.setPropertiesToFetch({kNoteid, kEvernoteid});
    const QList<QVariantMap> noteRows = fetchRows(notes);
    const QStringList ids = dbquery::column(noteRows, kNoteid);
    const QString format = QStringLiteral("(topicid = %@ or (topicid = nil and noteid in %@))");
    store::FetchRequest snapshots =
        dbquery::request(QStringLiteral("BookNoteSync"),
                         cardOnly ? format + QStringLiteral(" and groupnoteid = nil") : format,
                         {topicid, dbquery::listValue(ids)});
    snapshots.setPropertiesToFetch({kNoteid, kEvernoteid});
    const QList<QVariantMap> snapshotRows = fetchRows(snapshots);

    auto minus = [](const QList<QVariantMap> &a, const QList<QVariantMap> &b) {
        QSet<QString> other;
        for (const QVariantMap &row : b)
            other << pairKey(row);
        QVariantList out;
        QSet<QString> seen;
        for (const QVariantMap &row : a) {
            const QString k = pairKey(row);
            if (!other.contains(k) && !seen.contains(k)) {
                seen << k;
                QVariantMap entry{{kNoteid, row.value(kNoteid)}};
                if (!row.value(kEvernoteid).isNull())
                    entry.insert(kEvernoteid, row.value(kEvernoteid));
                out << entry;
            }
        }
        return out;
    };
    return {{QStringLiteral("newSet"), minus(noteRows, snapshotRows)},
            {QStringLiteral("delSet"), minus(snapshotRows, noteRows)}};
}

void QlModelTool::updateNoteSyncVersion()
{
    store::Context *context = managedObjectContext();
    if (!context)
        return;
    const QList<store::Record *> orphans = fetchRecords(
        dbquery::request(QStringLiteral("BookNoteSync"), QStringLiteral("topicid = nil")));
    if (orphans.isEmpty())
        return;
    store::FetchRequest notes(QStringLiteral("BookNote"));
    notes.setPropertiesToFetch({kNoteid, kEvernoteid, kTopicid});
    QHash<QString, QVariantMap> byId;
    for (const QVariantMap &row : fetchRows(notes))
        byId.insert(row.value(kNoteid).toString(), row);
    for (store::Record *row : orphans) {
        const QString id = row->primitiveValue(kNoteid).toString();
        if (!byId.contains(id)) {
            context->deleteObject(row);
            continue;
        }
        row->setValueForKey(kEvernoteid, byId.value(id).value(kEvernoteid));
        row->setValueForKey(kTopicid, byId.value(id).value(kTopicid));
    }
}

QlBookNote *QlModelTool::getNewestNoteFrom(const QString &topicid)
{
    store::FetchRequest request =
        dbquery::request(QStringLiteral("BookNote"), QStringLiteral("topicid = %@"), {topicid});
    request.setSortDescriptors({{QStringLiteral("note_date"), false}});
    request.setFetchLimit(1);
    const QList<QlBookNote *> found = recordsOf<QlBookNote>(fetchRecords(request));
    return found.isEmpty() ? nullptr : found.first();
}

static store::FetchRequest topicsOfBooksRequest(const QStringList &md5s, bool forumMode)
{
    store::FetchRequest request = dbquery::request(
        QStringLiteral("Topic"),
        forumMode ? QStringLiteral("localbookmd5 in %@ and (historydate != nil and forumid != nil)")
                  : QStringLiteral("localbookmd5 in %@ and historydate = nil"),
        {dbquery::listValue(md5s)});
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    return request;
}

QList<QVariantMap> QlModelTool::getTopicsOfBooksForumModeAsID(const QStringList &md5s,
                                                              bool forumMode)
{
    store::FetchRequest request = topicsOfBooksRequest(md5s, forumMode);
    request.setPropertiesToFetch({kTopicid});
    return fetchRows(request);
}

QList<QlTopic *> QlModelTool::getTopicsOfBooksForumMode(const QStringList &md5s, bool forumMode)
{
    return recordsOf<QlTopic>(fetchRecords(topicsOfBooksRequest(md5s, forumMode)));
}

store::Record *QlModelTool::getUserFromId(const QString &userid)
{
    if (userid.isNull())
        return nullptr;
    const QList<store::Record *> users = fetchRecords(
        dbquery::request(QStringLiteral("User"), QStringLiteral("userid = %@"), {userid}));
    if (users.isEmpty())
        return nullptr;
    for (int i = 1; i < users.size(); ++i)
        managedObjectContext()->deleteObject(users.at(i));
    return users.first();
}

store::Record *QlModelTool::getUserFromEmail(const QString &email)
{
    const QList<store::Record *> users = fetchRecords(dbquery::request(
        QStringLiteral("User"), QStringLiteral("email = %@ and facebookid = nil"), {email}));
    return users.isEmpty() ? nullptr : users.first();
}

QList<store::Record *> QlModelTool::getUsersFromIdArray(const QStringList &ids)
{
    return fetchRecords(dbquery::request(QStringLiteral("User"), QStringLiteral("userid in %@"),
                                         {dbquery::listValue(ids)}));
}

store::Record *QlModelTool::getBookCommentFromId(const QString &commentid)
{
    if (commentid.isNull())
        return nullptr;
    const QList<store::Record *> found = fetchRecords(dbquery::request(
        QStringLiteral("BookComment"), QStringLiteral("commentid = %@"), {commentid}));
    return found.isEmpty() ? nullptr : found.last();
}

QList<store::Record *> QlModelTool::getChildBookCommentsFromId(const QString &commentid)
{
    return fetchRecords(dbquery::request(QStringLiteral("BookComment"),
                                         QStringLiteral("parentcommentid = %@"), {commentid}));
}

QlTopic *QlModelTool::getForumTopicFromMd5(const QString &md5)
{
    const QList<QlTopic *> found = recordsOf<QlTopic>(fetchRecords(dbquery::request(
        QStringLiteral("Topic"), QStringLiteral("localbookmd5 = %@ and forumid != nil"), {md5})));
    return found.isEmpty() ? nullptr : found.last();
}

QList<QlTopic *> QlModelTool::getForumTopicsFromMd5(const QString &md5)
{
    return recordsOf<QlTopic>(fetchRecords(dbquery::request(
        QStringLiteral("Topic"), md5FormatStringMd5(QStringLiteral("localbookmd5"), md5) +
                                     QStringLiteral(" and forumid != nil"))));
}

QlTopic *QlModelTool::getTopicFromForumId(const QString &forumid)
{
    const QList<QlTopic *> found = recordsOf<QlTopic>(fetchRecords(
        dbquery::request(QStringLiteral("Topic"), QStringLiteral("forumid = %@"), {forumid})));
    return found.isEmpty() ? nullptr : found.first();
}

QList<store::Record *> QlModelTool::getBookCommentsContainNote(QlBookNote *note)
{
    if (!note)
        return {};
    return fetchRecords(dbquery::request(
        QStringLiteral("BookComment"), QStringLiteral("notelinks contains %@"), {note->noteid()}));
}

QList<QlBookNote *> QlModelTool::getUnusedNotesOfForumTopic(const QString &topicid)
{
    QSet<QString> used;
    for (store::Record *c : fetchRecords(dbquery::request(
             QStringLiteral("BookComment"), QStringLiteral("topicid = %@"), {topicid}))) {
        for (const QString &id :
             c->primitiveValue(QStringLiteral("notelinks")).toString().split(QLatin1Char('|'))) {
            if (!id.isEmpty())
                used << id;
        }
        const QString mark = c->primitiveValue(QStringLiteral("marknoteid")).toString();
        if (!mark.isEmpty())
            used << mark;
    }
    return recordsOf<QlBookNote>(fetchRecords(dbquery::request(
        QStringLiteral("BookNote"), QStringLiteral("topicid = %@ and not (noteid in %@)"),
        {topicid, dbquery::listValue(QStringList(used.begin(), used.end()))})));
}

QStringList QlModelTool::getTopicListOfBookForum(const QString &md5)
{
    store::FetchRequest request = dbquery::request(
        QStringLiteral("BookComment"), QStringLiteral("bookmd5 = %@ and topicid != nil"), {md5});
    request.setPropertiesToFetch({kTopicid});
    QStringList out;
    for (const QString &id : dbquery::column(fetchRows(request), kTopicid)) {
        if (!out.contains(id))
            out << id;
    }
    return out;
}

bool QlModelTool::hasUpgradedComments()
{
    store::FetchRequest request =
        dbquery::request(QStringLiteral("BookNote"), QStringLiteral("notes_text contains %@"),
                         {QStringLiteral("#corvanelle_picture")});
    request.setFetchLimit(1);
    return !fetchIds(request).isEmpty();
}
