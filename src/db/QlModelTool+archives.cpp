// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook history archives: copies of a notebook kept in the database under derived ids.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "ManagedObjectCloner.h"
#include "WholeStore_p.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

namespace {

using dbquery::kNoteid;

QList<QlBookNote *> notesOfTopic(QlModelTool *tool, const QString &topicid)
{
    QList<QlBookNote *> notes;
    for (store::Record *r : tool->fetchRecords(dbquery::request(
             QStringLiteral("BookNote"), QStringLiteral("topicid = %@"), {topicid}))) {
        if (auto *note = dynamic_cast<QlBookNote *>(r))
            notes << note;
    }
    return notes;
}

// One notebook; `visited` holds the live ids handled in this call, so notebooks that refer to
// each other are each handled once instead of leading back and forth without end.
QStringList archiveOne(QlModelTool *tool, const QString &liveId, const QString &key, bool restore,
                       QSet<QString> &visited)
{
    if (visited.contains(liveId))
        return {};
    visited.insert(liveId);
    store::Context *context = tool->managedObjectContext();
    // Both directions start from the live id. For live id T1 and key K, archiving reads T1 and
    // writes BACKUP$T1$K; restoring reads BACKUP$T1$K and writes T1.
    const QString archived = QlModelTool::archiveId(liveId, key);
    const QString sourceId = restore ? archived : liveId;
    const QString targetId = restore ? liveId : archived;
    QlTopic *source = tool->getTopicFromId(sourceId);
    const QList<QlBookNote *> notes = source ? notesOfTopic(tool, sourceId) : QList<QlBookNote *>();
    // This must come before the deletion below: a source that is missing or has no notes ends the
    // call while the target notebook is still untouched.
    if (!source || notes.isEmpty())
        return {};
    QStringList result{targetId};

    // The notes replaced go for good, with the media only they still used; the media the
    // source's notes share with them stay.
    if (QlTopic *old = tool->getTopicFromId(targetId)) {
        tool->deleteTopicNotesDisableTrash(targetId, true);
        context->deleteObject(old);
    }
    auto *target = dynamic_cast<QlTopic *>(ManagedObjectCloner::cloneInContext(source, context));
    // The clone carries the source's values, so its id and the fields below are set anew.
    target->setTopicid(targetId);
    target->setSyncmode(restore ? QVariant() : QVariant(1));
    for (const char *k : {"usn", "synchash", "author", "forumid"})
        target->setValueForKey(QString::fromLatin1(k), QVariant());
    // A set historydate marks the archive, and the activity feed across notebooks passes over such
    // topics. Restoring clears it again.
    target->setHistorydate(restore ? QDateTime() : QDateTime::currentDateTimeUtc());

    // Source note id to copy note id. Only notes really copied are entered, and the link fixes
    // below rely on that.
    QHash<QString, QString> map;
    map.reserve(notes.size());
    QList<QlBookNote *> copies;
    QStringList linkedTopics;
    for (QlBookNote *note : notes) {
        const QString id = wholestore::rawString(note, kNoteid);
        if (id.isEmpty())
            continue;
        const QString newId =
            restore ? QlModelTool::liveIdOfArchiveId(id, key) : QlModelTool::archiveId(id, key);
        // Happens only on restore: a note whose id was not made with this key is not copied. With
        // key K, BACKUP$N1$K becomes N1, while BACKUP$N1$K2 gives null.
        if (newId.isNull())
            continue;
        const QString origin = wholestore::rawString(note, QStringLiteral("evernoteid"));
        QString newOrigin;
        if (!origin.isEmpty()) {
            // Looked up by the id on the source's side, so on restore the notebook collected here
            // is an archived one too. An origin that is not found adds no notebook, but its id is
            // still translated below.
            if (QlBookNote *named = tool->getNoteFromIdSwitchReference(origin, false)) {
                const QString t = wholestore::rawString(named, QStringLiteral("topicid"));
                if (!t.isEmpty() && !linkedTopics.contains(t))
                    linkedTopics << t;
            }
            newOrigin = restore ? QlModelTool::liveIdOfArchiveId(origin, key)
                                : QlModelTool::archiveId(origin, key);
            if (newOrigin.isNull())
                continue;
        }
        // The note's own values, not those of a reference it may be showing.
        QlBookNote *shown = note->refNote();
        note->setRefNote(nullptr);
        auto *copy = dynamic_cast<QlBookNote *>(
            ManagedObjectCloner::cloneInContextTool(note, context, tool));
        // The source note shows its reference again, so copying leaves it as it was.
        note->setRefNote(shown);
        copy->setTopicid(targetId);
        copy->setNoteid(newId);
        copy->setEvernoteid(newOrigin);
        for (const char *k : {"usn", "synchash", "syncapphash", "author"})
            copy->setValueForKey(QString::fromLatin1(k), QVariant());
        map.insert(id, newId);
        copies << copy;
    }

    QStringList copyIds;
    for (QlBookNote *copy : std::as_const(copies)) {
        // A second pass, because a note may link to one copied after it; the map is complete only
        // once the first loop has ended.
        copy->setMindlinks(wholestore::mapNoteIds(copy->mindlinks(), map));
        copyIds << copy->noteid();
    }
    wholestore::fixNoteLinks(tool, copyIds, map, true);
    for (QlBookNote *copy : std::as_const(copies)) {
        // Group ids are changed only for hidden map sketches whose group note was copied too;
        // other group ids stay as cloned.
        if (copy->mapSketch() && copy->zindex() < 0 && map.contains(copy->groupnoteid()))
            copy->setGroupnoteid(map.value(copy->groupnoteid()));
    }
    target->setMindlinks(wholestore::mapNoteIds(target->mindlinks(), map));
    if (target->hasOptions())
        target->setOptions(QlModelTool::transTopicOptionAfterCloneNoteMap(target->options(), map));
    // This notebook is saved before the linked ones are followed, so each level of the recursion
    // starts from stored data.
    if (context->hasChanges())
        tool->savedb();

    for (const QString &other : std::as_const(linkedTopics)) {
        // Notes that refer to others in their own notebook lead back to the source, which is done
        // already.
        if (other == sourceId)
            continue;
        if (restore) {
            // The collected id is an archived one here, while archiveOne expects a live id. A
            // notebook not archived under this key gives null and is not followed.
            const QString live = QlModelTool::liveIdOfArchiveId(other, key);
            if (!live.isNull())
                result << archiveOne(tool, live, key, true, visited);
        } else {
            result << archiveOne(tool, other, key, false, visited);
        }
    }
    return result;
}

} // namespace

// Both values are filled in by one arg call, so a percent sign inside liveId is not taken for a
// placeholder.
QString QlModelTool::archiveId(const QString &liveId, const QString &key)
{
    return QStringLiteral("BACKUP$%1$%2").arg(liveId, key);
}

// The reverse of archiveId, for the same key only; anything else gives a null string. The id must
// split into exactly three parts, so neither the live id nor the key may contain a dollar sign: a
// live id a$b would give four parts.
QString QlModelTool::liveIdOfArchiveId(const QString &archiveId, const QString &key)
{
    const QStringList parts = archiveId.split(QLatin1Char('$'));
    if (parts.size() != 3 || parts.at(0) != QLatin1String("BACKUP") || parts.at(2) != key)
        return {};
    return parts.at(1);
}

// Takes the live id for restoring as well as for archiving. Returns the ids of the notebooks
// written, this one first and then those its notes refer to, directly or through others; empty
// when nothing was copied.
QStringList QlModelTool::backupNotebookKeyRestore(const QString &topicid, const QString &key,
                                                  bool restore)
{
    if (!managedObjectContext() || topicid.isEmpty())
        return {};
    QSet<QString> visited;
    return archiveOne(this, topicid, key, restore, visited);
}

// Moves the note ids inside a notebook's options over to the copies. Ids missing from the map are
// kept, as are all other options.
QVariantMap QlModelTool::transTopicOptionAfterCloneNoteMap(const QVariantMap &options,
                                                           const QHash<QString, QString> &noteMap)
{
    if (options.isEmpty())
        return options;
    QVariantMap result = options;
    QVariantMap groups = options.value(QStringLiteral("bookGroupNotes")).toMap();
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        QVariantMap entry = it.value().toMap();
        const QString noteid = entry.value(kNoteid).toString();
        if (noteMap.contains(noteid))
            entry.insert(kNoteid, noteMap.value(noteid));
        QVariantList toc = entry.value(QStringLiteral("tocNoteIds")).toList();
        if (!toc.isEmpty()) {
            for (QVariant &id : toc) {
                if (noteMap.contains(id.toString()))
                    id = noteMap.value(id.toString());
            }
            entry.insert(QStringLiteral("tocNoteIds"), toc);
        }
        // The entry and its list are copies taken out of the variants, so each has to be put back
        // for the change to count.
        it.value() = entry;
    }
    const QString focus = options.value(QStringLiteral("FocusNoteId")).toString();
    if (!focus.isEmpty() && noteMap.contains(focus))
        result.insert(QStringLiteral("FocusNoteId"), noteMap.value(focus));
    // Written back only where the key existed, so options without groups do not gain an empty map.
    if (options.contains(QStringLiteral("bookGroupNotes")))
        result.insert(QStringLiteral("bookGroupNotes"), groups);
    return result;
}
