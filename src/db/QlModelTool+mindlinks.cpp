// SPDX-License-Identifier: AGPL-3.0-or-later
// Keeping the mind-map child lists ("|"-joined note ids in `mindlinks`) of a notebook in step
// when a note goes away or another note takes its place.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QDateTime>

// Builds the stored form of a child list. Empty ids are dropped, and order and repeats are kept:
// {"A", "", "B", "A"} becomes "A|B|A". With no id left the result is a null string, so an emptied
// list is stored as null.
QString QlModelTool::arrayToMindlinks(const QStringList &ids)
{
    QStringList kept;
    kept.reserve(ids.size());
    for (const QString &id : ids) {
        if (!id.isEmpty())
            kept << id;
    }
    return kept.isEmpty() ? QString() : kept.join(QLatin1Char('|'));
}

// Finds the notes that may list `noteid` as a child; a null `topicid` searches across notebooks.
// On the main thread a notebook with an entry in `m_topicParentMap` is answered from that map,
// with one parent at most. Otherwise a query runs, and its result can hold several notes.
QList<QlBookNote *> QlModelTool::getNoteMindLinkersTopicid(const QString &noteid,
                                                           const QString &topicid)
{
    store::Context *context = managedObjectContext();
    if (!context || noteid.isNull())
        return {};
    // An entry for the notebook is taken as complete: a note without a row there has no parent,
    // and no query follows.
    if (isMainThread() && !topicid.isNull()) {
        const auto parents = m_topicParentMap.constFind(topicid);
        if (parents != m_topicParentMap.constEnd()) {
            const auto row = parents->constFind(noteid);
            if (row == parents->constEnd())
                return {};
            // The row carries just the object id, so the parent is loaded through the context. If
            // that yields no note, the answer is an empty list, not a fall back to the query.
            const store::ObjectId id = row->value(dbquery::kObjectID).value<store::ObjectId>();
            if (auto *parent = dynamic_cast<QlBookNote *>(context->existingObjectWithId(id)))
                return {parent};
            return {};
        }
    }
    // A substring match: callers compare the split ids exactly. Trashed notes are never
    // rewritten.
    const store::FetchRequest request =
        topicid.isNull()
            ? dbquery::request(
                  QStringLiteral("BookNote"),
                  QStringLiteral("mindlinks contains %@ and not (noteid beginswith \"DELETED_\")"),
                  {noteid})
            : dbquery::request(QStringLiteral("BookNote"),
                               QStringLiteral("topicid = %@ and mindlinks contains %@ and not "
                                              "(noteid beginswith \"DELETED_\")"),
                               {topicid, noteid});
    QList<QlBookNote *> notes;
    for (store::Record *record : fetchRecords(request)) {
        if (auto *note = dynamic_cast<QlBookNote *>(record))
            notes << note;
    }
    return notes;
}

// The null topicid rules out both prepared link tables used below, so the parents come from a
// query over the notebooks.
void QlModelTool::removeAllMindLinkers(const QString &noteid)
{
    removeAllMindLinkersTopicid(noteid, QString());
}

// Collects the parents of `noteid` from one of three sources (the links gathered for a subtree
// deletion, those gathered for a deck, or a fresh lookup), then rewrites their lists. The prepared
// tables serve just the main thread, their own notebook, and the time while `m_topicParentMap` has
// no entry for it.
void QlModelTool::removeAllMindLinkersTopicid(const QString &noteid, const QString &topicid)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QlBookNote *> linkers;
    store::Context *context = managedObjectContext();
    if (context && isMainThread() && !topicid.isNull() && m_subtreeDeletion
        && m_subtreeDeletion->topicid == topicid && !m_topicParentMap.contains(topicid)) {
        // The notes that linked it when the subtree deletion began; a deletion adds no links.
        for (const store::ObjectId &id : m_subtreeDeletion->byChild.value(noteid)) {
            // The table was filled earlier, so the parent is checked again: it may be gone by now,
            // sit in another notebook or be in the trash.
            auto *parent = dynamic_cast<QlBookNote *>(context->existingObjectWithId(id));
            if (parent && parent->topicid() == topicid && !parent->noteid().startsWith(dbquery::kTrashPrefix))
                linkers << parent;
        }
    } else if (context && isMainThread() && !topicid.isNull() && m_deckLinkers
               && m_deckLinkers->topicid == topicid && !m_topicParentMap.contains(topicid)) {
        for (const store::ObjectId &id : m_deckLinkers->byChild.value(noteid)) {
            auto *parent = dynamic_cast<QlBookNote *>(context->existingObjectWithId(id));
            if (parent && !parent->isDeleted() && parent->topicid() == topicid
                && !parent->noteid().startsWith(dbquery::kTrashPrefix))
                linkers << parent;
        }
    } else {
        linkers = getNoteMindLinkersTopicid(noteid, topicid);
    }
    for (QlBookNote *parent : std::as_const(linkers)) {
        const QString stored = parent->mindlinks();
        QStringList ids = mindlinksToArray(stored);
        // Takes out each copy of the id by exact match: "A|B|A" without A is "B". A parent found
        // only by substring, such as "N12|N3" for the id "N1", loses nothing here.
        ids.removeAll(noteid);
        const QString joined = arrayToMindlinks(ids);
        // Writing just on a real change keeps `note_date` still for untouched parents. Qt treats
        // null and "" as equal, so that difference alone causes no write.
        if (joined != stored) {
            parent->setMindlinks(joined);
            parent->setNote_date(now);
        }
    }
}

void QlModelTool::replaceAllMindLinkersNewNoteId(const QString &oldId, const QString &newId)
{
    replaceAllMindLinkersNewNoteIdTopicid(oldId, newId, QString());
}

namespace {

// Removes every `newId`, then puts it where `oldId` stood (if it stood anywhere).
QString replaced(const QStringList &original, const QString &oldId, const QString &newId)
{
    // Removing `newId` first keeps it from appearing twice: in {"A", "B", "C"}, replacing B by C
    // gives {"A", "B"} and then "A|C". In the opposite order the id just placed would be removed
    // too. Only the first `oldId` is replaced.
    QStringList ids = original;
    ids.removeAll(newId);
    const qsizetype at = ids.indexOf(oldId);
    if (at >= 0)
        ids[at] = newId;
    return QlModelTool::arrayToMindlinks(ids);
}

} // namespace

// Swaps the id in the two places that hold child lists: the `mindlinks` of parent notes, and the
// `mindlinks` of the notebook itself. A null id on either side leaves everything as it is.
void QlModelTool::replaceAllMindLinkersNewNoteIdTopicid(const QString &oldId, const QString &newId,
                                                        const QString &topicid)
{
    if (oldId.isNull() || newId.isNull())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QlBookNote *parent : getNoteMindLinkersTopicid(oldId, topicid)) {
        const QString stored = parent->mindlinks();
        const QString joined = replaced(mindlinksToArray(stored), oldId, newId);
        if (joined != stored) {
            parent->setMindlinks(joined);
            parent->setNote_date(now);
        }
    }
    // The notebook is the one the new note belongs to, not the `topicid` passed in. If the new
    // note or its notebook isn't found, the work ends here with the parent notes already updated.
    QlBookNote *note = getNoteFromIdSwitchReference(newId, false);
    QlTopic *topic = note ? getTopicFromId(note->topicid()) : nullptr;
    if (!topic)
        return;
    // The notebook's own list follows the same replacement rule, but gets no date stamp here,
    // unlike the parent notes.
    const QString stored = topic->mindlinks();
    const QString joined = replaced(mindlinksToArray(stored), oldId, newId);
    if (joined != stored)
        topic->setMindlinks(joined);
}
