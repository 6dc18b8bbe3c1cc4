// SPDX-License-Identifier: AGPL-3.0-or-later
// Deleting and emptying notebooks (with trash copies of the notebook and its notes),
// recovering trashed notebooks, removing media no note lists any more, and deleting tags.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "ManagedObjectCloner.h"
#include "QlObjectCache.h"

#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Model.h>

#include <QSet>

using dbquery::kBookNote;
using dbquery::fromTrashId;
using dbquery::kTrashPrefix;
using dbquery::mapIdList;
using dbquery::toTrashId;

namespace {

using dbquery::kTopic;

using dbquery::splitTags;

// Declared ahead because removeMedias calls it before its definition further down. The unnamed
// namespaces of one source file are the same namespace, so both refer to one function.
QSet<QString> usedMediaOfNotes(QlModelTool *tool, bool picturesOnly);

} // namespace

// Matches the id exactly. The notes of a trashed notebook are reached by passing its trash id, as
// recoverTopic does.
QList<QlBookNote *> QlModelTool::notesWithTopicid(const QString &topicid)
{
    QList<QlBookNote *> notes;
    if (topicid.isNull())
        return notes;
    const QList<store::Record *> records =
        fetchRecords(dbquery::request(kBookNote, QStringLiteral("topicid = %@"), {topicid}));
    for (store::Record *r : records) {
        if (auto *n = dynamic_cast<QlBookNote *>(r))
            notes << n;
    }
    return notes;
}

// The way records are deleted in this code. Null, a record of another context and one already
// deleted are ignored, so callers may pass the same record twice.
void QlModelTool::deleteFromContext(store::Record *record)
{
    store::Context *context = managedObjectContext();
    if (!record || !context || record->context() != context || record->isDeleted())
        return;
    // The caches are cleared before the deletion, so that a later lookup on the main thread is not
    // answered with the deleted record.
    if (m_notesCache && isMainThread())
        m_notesCache->remove(record->objectId());
    if (m_objsCache && isMainThread())
        m_objsCache->remove(record->objectId());
    context->deleteObject(record);
}

// Empties a notebook but keeps its record. There are three outcomes: notes are deleted for good,
// moved to the trash, or kept as highlights outside the map with a copy in the trash.
void QlModelTool::deleteTopicNotesDisableTrashKeepHighlights(const QString &topicid,
                                                             bool disableTrash,
                                                             bool keepHighlights)
{
    if (!managedObjectContext())
        return;
    // Keeping highlights outweighs disableTrash: with both set, trash copies are still made. Only
    // disableTrash alone deletes for good.
    const bool purge = disableTrash && !keepHighlights;
    if (!purge)
        moveTopicToTrash(getTopicFromId(topicid));
    const QList<QlBookNote *> notes = notesWithTopicid(topicid);
    // Trash copies left from an earlier emptying carry the same prefixed noteids as the ones made
    // below. They go first, so that old and new copies do not stand side by side.
    if (!purge) {
        QStringList trashIds;
        for (QlBookNote *n : notes)
            trashIds << kTrashPrefix + n->noteid();
        for (store::Record *old : fetchRecords(dbquery::request(
                 kBookNote, QStringLiteral("noteid in %@"), {dbquery::listValue(trashIds)})))
            deleteFromContext(old);
    }
    QStringList hashes;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QlBookNote *n : notes) {
        // The list was fetched before the loop, so a note may have been deleted since; such a note
        // is passed over.
        if (n->isDeleted())
            continue;
        n->closeReference();
        if (purge) {
            // The hashes are gathered while the note is still there, and the media are dealt with
            // after the loop.
            hashes += n->media_list().split(QLatin1Char('-'), Qt::SkipEmptyParts);
            deleteFromContext(n);
        } else if (keepHighlights) {
            moveNoteToTrashCheck(n, false);
            // A map sketch without a start page has no page to stay on, so it is deleted instead
            // of hidden.
            if (n->mapSketch() && !n->startpage().isValid()) {
                deleteBookNoteClearTopicHashtagsUndoDisableTrash(n->noteid(), false, false,
                                                                 false);
            } else {
                // The excerpt stays on its page, out of the map.
                n->setHidden(true);
                n->setMindlinks(QString());
                n->setNote_date(now);
            }
        } else {
            moveNoteToTrashCheck(n, false);
            deleteFromContext(n);
        }
    }
    // Runs after the notes are deleted, because a medium counts as used while any remaining note
    // names it.
    if (purge)
        removeMedias(hashes);
    setTopicDirty(topicid);
}

// Deletes the notebook with its notes and its BookNoteSync rows. Unless disableTrash is set,
// copies go to the trash first, and the media then stay because removeMedias is not called.
void QlModelTool::deleteTopicDisableTrash(const QString &topicid, bool disableTrash)
{
    if (topicid.isNull() || !managedObjectContext())
        return;
    QlTopic *topic = getTopicFromId(topicid);
    if (!topic)
        return;
    // The notification carries the evernoteid, so it is posted while the notebook record still
    // exists.
    if (!topic->valueForKey(QStringLiteral("evernoteid")).toString().isEmpty() &&
        topic->syncmode().toInt() == 2 && !topic->valueForKey(QStringLiteral("islink")).toBool()) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("DeleteTopicFromEvernote"), this,
            {{QStringLiteral("notebookGuid"), topic->valueForKey(QStringLiteral("evernoteid"))}});
    }
    QStringList hashes;
    for (QlBookNote *n : notesWithTopicid(topicid)) {
        n->closeReference();
        hashes += n->media_list().split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (!disableTrash)
            moveNoteToTrash(n);
        deleteFromContext(n);
    }
    // The copy is cloned from the live record, so it has to be made before the deletion below.
    if (!disableTrash)
        moveTopicToTrash(topic);
    deleteFromContext(topic);
    if (disableTrash)
        removeMedias(hashes);
    for (store::Record *row : fetchRecords(dbquery::request(
             QStringLiteral("BookNoteSync"), QStringLiteral("topicid = %@"), {topicid})))
        deleteFromContext(row);
}

// Makes the trash copy and leaves the original as it is; deleting that is up to the caller.
// Returns null without a context, for an empty id, if the clone fails, and for a notebook already
// in the trash, so the prefix is not added twice.
QlTopic *QlModelTool::moveTopicToTrash(QlTopic *topic)
{
    store::Context *context = managedObjectContext();
    if (!context || !topic)
        return nullptr;
    const QString id = topic->topicid();
    if (id.isEmpty() || id.startsWith(kTrashPrefix))
        return nullptr;
    QSet<store::Record *> seen;
    // Removes all earlier trash copies of this notebook, so that the id stays unique. If the
    // lookup returns a record already handled, the loop ends instead of running forever.
    while (QlTopic *old = getTopicFromId(kTrashPrefix + id)) {
        if (seen.contains(old) || old->context() != context)
            break;
        seen.insert(old);
        deleteFromContext(old);
    }
    auto *copy =
        dynamic_cast<QlTopic *>(ManagedObjectCloner::cloneInContextTool(topic, context, nullptr));
    if (!copy)
        return nullptr;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    copy->setTopicid(kTrashPrefix + id);
    copy->setHistorydate(now);
    // The references to documents get the trash form as well; recoverTopic turns them back with
    // fromTrashId.
    if (!copy->localbookmd5().isEmpty())
        copy->setLocalbookmd5(toTrashId(copy->localbookmd5()));
    copy->setBooklist(mapIdList(copy->booklist(), toTrashId));
    copy->setLastvisit(now);
    return copy;
}

// Turns the trash record itself back into the live notebook by changing its ids, without a new
// copy. The notes are recovered even if no notebook record is found under the id.
void QlModelTool::recoverTopic(const QString &topicid)
{
    store::Context *context = managedObjectContext();
    if (!context || topicid.isNull())
        return;
    QlTopic *topic = getTopicFromId(topicid);
    if (topic && topicid.startsWith(kTrashPrefix)) {
        const QString live = fromTrashId(topicid);
        // A live notebook with the same id gives way to the recovered one, since otherwise two
        // records would share a topicid.
        if (QlTopic *twin = getTopicFromId(live); twin && twin != topic)
            deleteFromContext(twin);
        // The record is about to change its topicid, so it leaves the cache first; an entry under
        // the old id would no longer fit.
        if (m_objsCache && isMainThread())
            m_objsCache->remove(topic->objectId());
        topic->setTopicid(live);
        topic->setHistorydate(QDateTime());
        topic->setSyncdirty(true);
        topic->setLocalbookmd5(fromTrashId(topic->localbookmd5()));
        topic->setBooklist(mapIdList(topic->booklist(), fromTrashId));
        topic->setLastvisit(QDateTime::currentDateTimeUtc());
    }
    // The notes are looked up by the id that was passed in, because renaming the notebook does not
    // touch theirs.
    for (QlBookNote *n : notesWithTopicid(topicid))
        recoverNote(n);
}

// Deletes the media of the given hashes that no note uses any more. Callers delete their notes
// first, or those notes would still count as users.
void QlModelTool::removeMedias(const QStringList &hashes)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return;
    int sinceSave = 0;
    auto drop = [&](const QString &hash) {
        const store::ObjectId id = getMediaObjectIdFromHash(hash);
        if (id.isNull())
            return;
        deleteFromContext(context->existingObjectWithId(id));
        // Saves after each 51 media so that a long run does not pile up in the context. With 120
        // media it saves after 51 and 102, and the last 18 are left for a later save.
        if (++sinceSave == 51) {
            savedb();
            sinceSave = 0;
        }
    };
    // An empty hash (a list with "--" in it) is skipped: the hashes after it still count.
    if (hashes.size() < 2) {
        for (const QString &hash : hashes) {
            if (hash.isEmpty())
                continue;
            store::FetchRequest users = dbquery::request(
                kBookNote, QStringLiteral("(media_list contains %@) or recognize_media = %@"),
                {hash, hash});
            users.setFetchLimit(1);
            if (!fetchIds(users).isEmpty())
                continue;
            // An excerpt picture names its medium inside the transformable value.
            if (!usedMediaOfNotes(this, true).contains(hash))
                drop(hash);
        }
        return;
    }
    const QSet<QString> used = usedMediaHashes();
    for (const QString &hash : hashes) {
        if (!hash.isEmpty() && !used.contains(hash))
            drop(hash);
    }
}

QSet<QString> QlModelTool::usedMediaHashes()
{
    return usedMediaOfNotes(this, false);
}

namespace {

// With picturesOnly set, only notes with an excerpt picture are read and only the picture's hash
// is collected, since removeMedias has already queried the other two fields.
QSet<QString> usedMediaOfNotes(QlModelTool *tool, bool picturesOnly)
{
    // Pages of saved rows, then this context's unsaved notes laid over them: a note deleted
    // a moment ago (a trash copy deleted for good) no longer keeps its media. A note keeps the
    // media of its media list, of its excerpt picture and of its recognised text.
    store::Context *context = tool->managedObjectContext();
    QList<store::Record *> pending;
    QSet<store::ObjectId> skip;
    // The saved rows of deleted and changed notes are out of date, so their ids are skipped in the
    // scan. Changed and new notes are read from memory afterwards.
    for (store::Record *r : context->deletedObjects())
        skip.insert(r->objectId());
    for (store::Record *r : context->updatedObjects() + context->insertedObjects()) {
        if (r->entity().name() == kBookNote) {
            skip.insert(r->objectId());
            pending << r;
        }
    }
    const QString kMediaList = QStringLiteral("media_list");
    const QString kRecognized = QStringLiteral("recognize_media");
    const QString kPicture = QStringLiteral("highlight_pic");
    QSet<QString> used;
    auto add = [&used](const QString &list) {
        // Empty parts are dropped: "h1--h2" gives h1 and h2.
        for (const QString &h : list.split(QLatin1Char('-'), Qt::SkipEmptyParts))
            used.insert(h);
    };
    auto addNote = [&](const QVariant &mediaList, const QVariant &recognized, const QVariant &picture) {
        if (!picturesOnly) {
            add(mediaList.toString());
            if (const QString r = recognized.toString(); !r.isEmpty())
                used.insert(r);
        }
        if (const QString paint = picture.toMap().value(QStringLiteral("paint")).toString(); !paint.isEmpty())
            used.insert(paint);
    };
    const int page = 500000;
    for (int offset = 0;; ) {
        store::FetchRequest request = picturesOnly
                                          ? dbquery::request(kBookNote, QStringLiteral("highlight_pic != nil"), {})
                                          : store::FetchRequest(kBookNote);
        request.setPropertiesToFetch({dbquery::kObjectID, kMediaList, kRecognized, kPicture});
        request.setFetchOffset(offset);
        request.setFetchLimit(page);
        const QList<QVariantMap> rows = tool->fetchRows(request);
        if (rows.isEmpty())
            break;
        for (const QVariantMap &row : rows) {
            if (!skip.contains(row.value(dbquery::kObjectID).value<store::ObjectId>()))
                addNote(row.value(kMediaList), row.value(kRecognized), row.value(kPicture));
        }
        // Moves on by the number of rows received and stops at the first empty page, so a partly
        // filled page is followed by one more fetch.
        offset += int(rows.size());
    }
    for (store::Record *r : pending) {
        if (!r->isDeleted())
            addNote(r->primitiveValue(kMediaList), r->primitiveValue(kRecognized),
                    r->primitiveValue(kPicture));
    }
    return used;
}

} // namespace

QList<QlBookTag *> QlModelTool::getTagLinkers(const QString &tagid)
{
    QList<QlBookTag *> tags;
    if (tagid.isNull() || !managedObjectContext())
        return tags;
    for (store::Record *r : fetchRecords(dbquery::request(
             QStringLiteral("BookTag"), QStringLiteral("taglinks contains %@"), {tagid}))) {
        if (auto *t = dynamic_cast<QlBookTag *>(r))
            tags << t;
    }
    return tags;
}

// Takes the tag out of the taglinks of each tag that points to it: without b, "a|b|c" becomes
// "a|c", and a list that held only b becomes null.
void QlModelTool::removeAllTagLinkers(const QString &tagid)
{
    for (QlBookTag *tag : getTagLinkers(tagid)) {
        QStringList parts = tag->taglinks().split(QLatin1Char('|'));
        const int at = int(parts.indexOf(tagid));
        if (at < 0)
            continue; // only a substring of another id
        parts.removeAt(at);
        parts.removeAll(QString());
        tag->setValueForKey(QStringLiteral("taglinks"),
                            parts.isEmpty() ? QVariant() : QVariant(parts.join(QLatin1Char('|'))));
    }
}

// Removes the tag from documents and notebooks, then from other tags, and deletes its record last.
// The save in removeTagFromBooks comes before the later steps, which do not call savedb
// themselves.
void QlModelTool::deleteBookTag(const QString &tagid)
{
    if (tagid.isNull() || !managedObjectContext())
        return;
    QList<store::Record *> carriers;
    for (QlBookConfig *c : getBookConfigsByTag(tagid))
        carriers << c;
    for (QlTopic *t : getTopicsByTag(tagid))
        carriers << t;
    removeTagFromBooks(tagid, carriers);
    removeAllTagLinkers(tagid);
    if (QlBookTag *tag = getBookTag(tagid)) {
        // Notes the id under "deltags" in the settings before the record goes. The map read from
        // the record is a copy, so it has to be written back as a whole to take effect.
        if (store::Record *setting = getSetting()) {
            QVariantMap status = setting->valueForKey(QStringLiteral("uistatus")).toMap();
            QVariantList deleted = status.value(QStringLiteral("deltags")).toList();
            deleted << tagid;
            status.insert(QStringLiteral("deltags"), deleted);
            setting->setValueForKey(QStringLiteral("uistatus"), status);
        }
        deleteFromContext(tag);
    }
}

// Deletes a tag with all its sub-tags, starting with an empty visited set for the recursion.
void QlModelTool::deleteBookTagTree(const QString &tagid)
{
    QSet<QString> visited;
    deleteBookTagTreeVisited(tagid, visited);
}

void QlModelTool::deleteBookTagTreeVisited(const QString &tagid, QSet<QString> &visited)
{
    // A tag reached twice (a cycle in the links) is deleted once.
    if (tagid.isNull() || visited.contains(tagid))
        return;
    // Marked before the children are visited, so a child that links back here finds the id and
    // stops. If A links B and C, and B links A, the tags are deleted in the order B, C, A.
    visited.insert(tagid);
    if (QlBookTag *tag = getBookTag(tagid)) {
        // The child ids are split into a list of their own before the loop starts. This matters
        // because deleting a child also edits the taglinks of this tag.
        for (const QString &child : splitTags(tag->taglinks()))
            deleteBookTagTreeVisited(child, visited);
    }
    // The tag itself comes last, since its links are needed to find the children. It is called
    // even when no tag record exists, which still clears the id from items and links.
    deleteBookTag(tagid);
}
