// SPDX-License-Identifier: AGPL-3.0-or-later
// Hidden sketch notes (the free-hand drawings of a mind map, of one node or of a page), media
// whose bytes live beside the store, and the lists the scripting interface reads.
//
// The script caches keep object ids, not records: a list filled on one thread is handed to
// another as ids and resolved in that thread's own context.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QMutex>

#include <algorithm>

using dbquery::kBookNote;
using store::FetchRequest;
using store::ObjectId;

// Everything in here is read and written under `lock`. The two flags tell "filled with an empty
// list" apart from "not filled yet", so a store without notebooks is not queried again on each
// call. `notes` needs no flag, because the presence of a notebook id as key says the same.
struct QlModelTool::ScriptCaches
{
    QMutex lock;
    bool hasNotebooks = false;
    bool hasDocuments = false;
    QList<ObjectId> notebooks;
    QList<ObjectId> documents;
    QHash<QString, QList<ObjectId>> notes; // notebook id -> its notes for scripts
};

namespace {


// Guards only the creation of the cache object. Its contents have their own lock, so a thread
// filling one list does not hold up the first use of another tool's caches.
QMutex g_cachesCreation;

// Keeps the order of `ids`. An id that no longer leads to a record, or leads to one of another
// type, is dropped silently, so the result can be shorter than the cached list. A null context
// gives an empty list.
template<class T>
QList<T *> resolve(store::Context *context, const QList<ObjectId> &ids)
{
    QList<T *> out;
    if (!context)
        return out;
    for (const ObjectId &id : ids) {
        if (auto *record = dynamic_cast<T *>(context->existingObjectWithId(id)))
            out << record;
    }
    return out;
}

// Records without a valid visit date go last. The sort is stable, so records with the same date,
// or with none, keep the order in which they were fetched.
template<class T>
void byLastVisitNewestFirst(QList<T *> &records)
{
    std::stable_sort(records.begin(), records.end(), [](T *a, T *b) {
        const QDateTime x = a->valueForKey(QStringLiteral("lastvisit")).toDateTime();
        const QDateTime y = b->valueForKey(QStringLiteral("lastvisit")).toDateTime();
        // Settled before the dates are compared, so an unset date never competes with a real one.
        // When both are unset they count as equal, which keeps the ordering consistent for the
        // sort.
        if (x.isValid() != y.isValid())
            return x.isValid();
        return x > y;
    });
}

template<class T>
QList<ObjectId> idsOf(const QList<T *> &records)
{
    QList<ObjectId> ids;
    for (T *r : records)
        ids << r->objectId();
    return ids;
}

} // namespace

QlModelTool::ScriptCaches &QlModelTool::scriptCaches()
{
    QMutexLocker locker(&g_cachesCreation);
    if (!m_scriptCaches)
        m_scriptCaches = std::make_shared<ScriptCaches>();
    return *m_scriptCaches;
}

// ----- Sketch notes -----

namespace {

// Both zindex tests must hold: -8192 passes, since it is negative and has the 8192 bit, while
// -8193 lacks the bit and 8192 fails on its sign. With the root included, `groupnoteid` is not
// tested, so the sketch of the whole map and those of single nodes both match but page sketches do
// not. Without it, a node id is required.
QString sketchFormat(bool includeRoot)
{
    return includeRoot ? QStringLiteral("topicid = %@ and (zindex & 8192) != 0 and zindex < 0 and "
                                        "startpage = nil")
                       : QStringLiteral("topicid = %@ and (zindex & 8192) != 0 and zindex < 0 and "
                                        "groupnoteid != nil");
}

} // namespace

QList<QlBookNote *> QlModelTool::mapSketchNotesForTopicIdIncludeRoot(const QString &topicid,
                                                                    bool includeRoot)
{
    if (topicid.isNull())
        return {};
    QList<QlBookNote *> notes;
    for (store::Record *r : fetchRecords(dbquery::request(kBookNote, sketchFormat(includeRoot), {topicid}))) {
        if (auto *n = dynamic_cast<QlBookNote *>(r))
            notes << n;
    }
    return notes;
}

// Same selection as the record version, but it returns plain rows holding just the listed
// properties, with the object id for a caller that needs the record later.
QList<QVariantMap> QlModelTool::mapSketchNotesForTopicIdAsIDIncludeRoot(const QString &topicid,
                                                                       bool includeRoot)
{
    if (topicid.isNull())
        return {};
    FetchRequest request = dbquery::request(kBookNote, sketchFormat(includeRoot), {topicid});
    request.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("groupnoteid"),
                                  QStringLiteral("media_list"), QStringLiteral("mindpos"),
                                  QStringLiteral("note_date"), dbquery::kObjectID});
    return fetchRows(request);
}

// Looks up one sketch by the most specific place given: a page of a document, else a node, else
// the whole map. A page counts in the lookup only together with a document hash, so page 3 with an
// empty `bookmd5` is searched by node or map instead. Nullptr means no context, a null topic id, a
// failed insert, or nothing found while `create` is false.
QlBookNote *QlModelTool::mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
    const QString &topicid, const QString &groupnoteid, const QString &bookmd5, int page, bool create)
{
    store::Context *context = managedObjectContext();
    if (!context || topicid.isNull())
        return nullptr;
    QString format;
    QVariantList args{topicid};
    if (page != 0 && !bookmd5.isEmpty()) {
        format = QStringLiteral("topicid = %@ and groupnoteid = nil and zindex < 0 and (zindex & "
                                "8192) != 0 and startpage = %@ and bookmd5 = %@");
        // The order must follow the placeholders in the format: topic id first, then page, then
        // document hash.
        args << page << bookmd5;
    } else if (!groupnoteid.isEmpty()) {
        format = QStringLiteral("topicid = %@ and groupnoteid = %@ and zindex < 0 and (zindex & "
                                "8192) != 0 and startpage = nil");
        args << groupnoteid;
    } else {
        format = QStringLiteral("topicid = %@ and groupnoteid = nil and zindex < 0 and (zindex & "
                                "8192) != 0 and startpage = nil");
    }
    QList<QlBookNote *> rows;
    for (store::Record *r : fetchRecords(dbquery::request(kBookNote, format, args))) {
        if (auto *n = dynamic_cast<QlBookNote *>(r))
            rows << n;
    }
    // A place should hold one sketch. When several are found, the first takes over the drawings of
    // the others and they are deleted; with three rows, the contents of rows 1 and 2 are appended
    // to those of row 0. Each row's notes are read before it is deleted.
    if (!rows.isEmpty()) {
        QlBookNote *kept = rows.first();
        if (rows.size() > 1) {
            QVariantList merged = kept->notes();
            for (qsizetype i = 1; i < rows.size(); ++i) {
                merged << rows.at(i)->notes();
                context->deleteObject(rows.at(i));
            }
            kept->setNotesAndUpdateMediaList(merged);
            kept->setNote_date(QDateTime::currentDateTimeUtc());
            // Mark before saving, so the merge is uploaded even if nothing saves later.
            setTopicDirty(topicid);
            savedb();
        }
        return kept;
    }
    if (!create)
        return nullptr;
    // From here on the note is new and is returned unsaved. Unlike the merge above, this path
    // neither marks the topic dirty nor saves, so both are left to the caller.
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
    if (!note)
        return nullptr;
    // Without a document hash from the caller, the notebook's own one is used. It stays empty when
    // the topic is not found.
    QString md5 = bookmd5;
    if (md5.isEmpty()) {
        if (QlTopic *topic = getTopicFromId(topicid))
            md5 = topic->localbookmd5();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    note->setBookmd5(md5);
    note->setNoteid(QlAppServices::instance().GetUUID());
    note->setTopicid(topicid);
    if (!groupnoteid.isEmpty())
        note->setGroupnoteid(groupnoteid);
    // Page 0 means "no page". The fields are then left unset, because the node and map lookups ask
    // for a nil `startpage` and would not match a stored 0.
    if (page != 0) {
        note->setStartpage(page);
        note->setEndpage(page);
    }
    note->setHighlight_date(now);
    note->setNote_date(now);
    note->setHidden(true);
    note->setMapSketch(true);
    // A node's sketch starts at the node's own position, or at a fixed one when the node has none.
    // If the node itself cannot be found, no position is set.
    if (!groupnoteid.isEmpty()) {
        if (QlBookNote *node = getNoteFromIdSwitchReference(groupnoteid, false)) {
            const QString pos = node->valueForKey(QStringLiteral("mindpos")).toString();
            note->setValueForKey(QStringLiteral("mindpos"),
                                 pos.isEmpty() ? QStringLiteral("10000,10000") : pos);
        }
    }
    return note;
}

// Only the hash is fetched, as the caller needs to know which media have no bytes in the store.
// Rows without a hash are left out, since nothing could be looked up by them.
QStringList QlModelTool::getNullMedias()
{
    FetchRequest request = dbquery::request(QStringLiteral("Media"), QStringLiteral("data == nil"));
    request.setPropertiesToFetch({QStringLiteral("md5")});
    QStringList hashes;
    for (const QVariantMap &row : fetchRows(request)) {
        const QString md5 = row.value(QStringLiteral("md5")).toString();
        if (!md5.isEmpty())
            hashes << md5;
    }
    return hashes;
}

// ----- Script lists -----

QList<QlTopic *> QlModelTool::allNotebooks()
{
    // Works from rows so that notebooks without notes are skipped before their records are loaded.
    // The list for scripts below does not apply this filter.
    QList<QlTopic *> topics;
    store::Context *context = managedObjectContext();
    for (const QVariantMap &row : getTopicsAsRows()) {
        if (!hasNotes(row.value(QStringLiteral("topicid")).toString()))
            continue;
        const ObjectId id = row.value(dbquery::kObjectID).value<ObjectId>();
        if (auto *topic = context ? dynamic_cast<QlTopic *>(context->existingObjectWithId(id)) : nullptr)
            topics << topic;
    }
    byLastVisitNewestFirst(topics);
    return topics;
}

QList<QlBook *> QlModelTool::allDocuments()
{
    QList<QlBook *> books = getBooks();
    byLastVisitNewestFirst(books);
    return books;
}

// The lock is held to check the cache and again to store the result, but not during the query. Two
// threads may therefore both miss and both query; the later one's ids stay. A miss returns the
// records just fetched, a hit resolves the ids in the calling thread's context.
QList<QlTopic *> QlModelTool::notebooksForAppScript()
{
    ScriptCaches &caches = scriptCaches();
    {
        QMutexLocker locker(&caches.lock);
        if (caches.hasNotebooks)
            return resolve<QlTopic>(managedObjectContext(), caches.notebooks);
    }
    QList<QlTopic *> topics;
    store::Context *context = managedObjectContext();
    for (const QVariantMap &row : getTopicsAsRows()) {
        const ObjectId id = row.value(dbquery::kObjectID).value<ObjectId>();
        if (auto *topic = context ? dynamic_cast<QlTopic *>(context->existingObjectWithId(id)) : nullptr)
            topics << topic;
    }
    byLastVisitNewestFirst(topics);
    QMutexLocker locker(&caches.lock);
    caches.notebooks = idsOf(topics);
    caches.hasNotebooks = true;
    return topics;
}

QList<QlBook *> QlModelTool::documentsForAppleScript()
{
    ScriptCaches &caches = scriptCaches();
    {
        QMutexLocker locker(&caches.lock);
        if (caches.hasDocuments)
            return resolve<QlBook>(managedObjectContext(), caches.documents);
    }
    const QList<QlBook *> books = allDocuments();
    QMutexLocker locker(&caches.lock);
    caches.documents = idsOf(books);
    caches.hasDocuments = true;
    return books;
}

QList<QlBookNote *> QlModelTool::notesForAppScript(const QString &topicid)
{
    ScriptCaches &caches = scriptCaches();
    {
        QMutexLocker locker(&caches.lock);
        // The iterator points into the shared hash, so it is used up before the lock is released.
        // A notebook cached with no notes is still a hit.
        const auto it = caches.notes.constFind(topicid);
        if (it != caches.notes.constEnd())
            return resolve<QlBookNote>(managedObjectContext(), *it);
    }
    QList<QlBookNote *> notes = getTopicNotesForAppleScript(topicid);
    for (QlBookNote *note : notes)
        note->switchReference();
    QMutexLocker locker(&caches.lock);
    caches.notes.insert(topicid, idsOf(notes));
    return notes;
}

// Does nothing when called off the main thread, so the old lists then stay in use.
void QlModelTool::clearAppleScriptCache()
{
    if (!isMainThread())
        return;
    ScriptCaches &caches = scriptCaches();
    QMutexLocker locker(&caches.lock);
    // The flags must fall together with the lists; a flag left set would make an emptied list pass
    // for a valid answer.
    caches.hasNotebooks = caches.hasDocuments = false;
    caches.notebooks.clear();
    caches.documents.clear();
    caches.notes.clear();
}

QVariantMap QlModelTool::transDictionaryToJSCompatible(const QVariantMap &dictionary)
{
    return QlJsonCompat::transDictionaryToJSONCompatible(dictionary);
}

QVariantList QlModelTool::transArrayToJSCompatible(const QVariantList &array)
{
    return QlJsonCompat::transArrayToJSONCompatibleString(array);
}
