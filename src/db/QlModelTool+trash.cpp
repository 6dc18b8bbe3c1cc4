// SPDX-License-Identifier: AGPL-3.0-or-later
// Deleting notes: the central deletion that keeps references, flashcards, merged notes, links,
// the mind map, the notebook's options and media consistent; trash copies ("DELETED_" ids) and
// recovery; deleting whole subtrees.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "ManagedObjectCloner.h"
#include "QlObjectCache.h"
#include "QlUndoManager.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QSet>

#include <utility>

using dbquery::fromTrashId;
using dbquery::kTrashPrefix;
using dbquery::mapIdList;
using dbquery::toTrashId;

// Raises the in-deletion flag for one referring note and restores it afterwards.
class QlModelTool::InDeletingScope
{
public:
    explicit InDeletingScope(bool &flag)
        : m_flag(flag), m_saved(flag)
    {
        // The flag is bound by reference, so raising it here reaches every nested deletion that
        // runs while the scope is alive.
        m_flag = true;
    }
    // Puts back the saved value rather than false: when a scope opens inside another, the flag
    // stays raised until the outermost one ends.
    ~InDeletingScope() { m_flag = m_saved; }

private:
    bool &m_flag;
    bool m_saved;
};

// Deletion with the defaults: hashtags are left alone, the step can be undone, a trash copy is
// made and older trash copies of the same id are dropped first.
void QlModelTool::deleteBookNote(const QString &noteid)
{
    deleteBookNoteClearTopicHashtagsUndoDisableTrashCheckTrashEvernoteMap(noteid, false, true,
                                                                         false, true, nullptr);
}

// Deletes only the record itself, with no trash copy and no clearing of links, groups or notebook
// options. A note that belongs to another context is not touched through its pointer; it goes by
// id through the full deletion instead.
void QlModelTool::deleteTemporaryNote(QlBookNote *note)
{
    store::Context *context = managedObjectContext();
    if (!note || note->isDeleted())
        return;
    if (!context || note->context() != context) {
        deleteBookNote(note->noteid());
        return;
    }
    // The cache is keyed by object id and is touched on the main thread only; the entry goes
    // before the record does.
    if (m_notesCache && isMainThread())
        m_notesCache->remove(note->objectId());
    context->deleteObject(note);
}

void QlModelTool::deleteBookNoteClearTopicHashtags(const QString &noteid, bool clearHashtags)
{
    deleteBookNoteClearTopicHashtagsUndoDisableTrashCheckTrashEvernoteMap(
        noteid, clearHashtags, true, false, true, nullptr);
}

void QlModelTool::deleteBookNoteClearTopicHashtagsUndo(const QString &noteid, bool clearHashtags,
                                                       bool undo)
{
    deleteBookNoteClearTopicHashtagsUndoDisableTrashCheckTrashEvernoteMap(
        noteid, clearHashtags, undo, false, true, nullptr);
}

void QlModelTool::deleteBookNoteClearTopicHashtagsUndoDisableTrash(const QString &noteid,
                                                                   bool clearHashtags, bool undo,
                                                                   bool disableTrash)
{
    deleteBookNoteClearTopicHashtagsUndoDisableTrashCheckTrashEvernoteMap(
        noteid, clearHashtags, undo, disableTrash, true, nullptr);
}

// Used by the subtree walk, which hands in the referring notes it has already collected and has
// cleared old trash copies itself.
void QlModelTool::deleteBookNoteCheckTrashEvernoteMap(const QString &noteid, bool checkTrash,
                                                      const EvernoteMap *map)
{
    deleteBookNoteClearTopicHashtagsUndoDisableTrashCheckTrashEvernoteMap(noteid, false, true,
                                                                         false, checkTrash, map);
}

// All the other deletions of single notes end here. Everything that points at the note is repaired
// while the record still exists, then the trash copy is made, then the record goes. Hashtags,
// media and the dirty marks of other notebooks follow last, from values read beforehand.
void QlModelTool::deleteBookNoteClearTopicHashtagsUndoDisableTrashCheckTrashEvernoteMap(
    const QString &noteid, bool clearHashtags, bool undo, bool disableTrash, bool checkTrash,
    const EvernoteMap *map)
{
    store::Context *context = managedObjectContext();
    // Only a null id stops here; an empty but non-null one goes on to the lookup.
    if (!context || noteid.isNull())
        return;
    QlBookNote *note = noteDuringDeletion(noteid);
    if (!note)
        return;
    // Work on the note's own fields: a resolved reference would read its target's.
    note->closeReference();
    // Deleting a trash copy makes no further copy and opens no undo group, and because toTrash is
    // then false its media are removed too.
    const bool trashCopy = noteid.startsWith(kTrashPrefix);
    const bool toTrash = !trashCopy && !disableTrash;
    const bool ownGroup = undo && !trashCopy;
    // Kept as a copy because it is still needed after the record has been deleted.
    const QString topicid = note->topicid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Within a subtree deletion, its notebook is marked dirty and cleaned once for all.
    SubtreeDeletion *subtree =
        m_subtreeDeletion && m_subtreeDeletion->topicid == topicid && isMainThread()
            ? &*m_subtreeDeletion
            : nullptr;

    if (!topicid.isEmpty() && !subtree)
        setTopicDirty(topicid);
    QlUndoManager *undoManager = ownGroup ? QlUndoManager::sharedInstanceWith(context) : nullptr;
    if (undoManager)
        undoManager->beginUndoGroup(QStringLiteral("deleteNote"),
                                    {{QStringLiteral("noteid"), noteid},
                                     {QStringLiteral("topicid"), topicid}});

    // Notes of other notebooks changed on the way: their notebooks need an upload too.
    QSet<QString> touchedTopics;
    // Collects notebooks other than the note's own, each once; they are marked dirty together near
    // the end.
    auto touched = [&](QlBookNote *n) {
        const QString t = n->topicid();
        if (!t.isEmpty() && t != topicid)
            touchedTopics.insert(t);
    };

    // In a subtree deletion the id is only noted down, and the tree method cleans the options for
    // all ids in one pass. Otherwise the options are cleaned now.
    if (subtree)
        subtree->deleted.insert(noteid);
    else if (QlTopic *topic = getTopicFromId(topicid))
        cleanTopicOptionsOfNotes(topic, {noteid});

    // The group's head keeps an entry for this note, which would otherwise name a note that no
    // longer exists.
    const QString group = note->groupnoteid();
    if (!group.isEmpty()) {
        if (QlBookNote *head = noteDuringDeletion(group)) {
            if (head->removeNoteLink(noteid))
                touched(head);
        }
    }

    // An id without an entry in the map yields an empty list, so a caller that passes a map must
    // have collected the referring notes of every id it deletes.
    const QList<QlBookNote *> referring =
        map ? map->value(noteid) : getNotesByEvernoteId(noteid);
    const bool shared = note->hasReference();
    for (QlBookNote *r : referring) {
        // The list was made before the loop, and deleting one flashcard can take others with it,
        // so each note is checked again.
        if (r == note || r->noteid().startsWith(kTrashPrefix) || r->isDeleted())
            continue;
        // While the flag is raised, the nested deletion skips the step that clears the mark on the
        // origin note. That origin is the very note being deleted here.
        InDeletingScope scope(m_inDeleting);
        if (r->flashcard()) {
            // Flashcards go along with the note they refer to. They open no undo group of their
            // own and follow the same choice about the trash.
            deleteBookNoteClearTopicHashtagsUndoDisableTrashCheckTrashEvernoteMap(
                r->noteid(), false, false, disableTrash, true, nullptr);
        } else if (shared) {
            // Other referring notes stay in their notebooks but are detached, as the note they
            // show is about to go.
            r->breakReference();
            touched(r);
        }
    }

    const QString origin = note->evernoteid();
    // The note may itself refer to an origin. This one is still in the store at this point, so a
    // count of one means it is the last reference, and the origin loses its mark. With two
    // references left, the count is 2 and the mark stays.
    if (!origin.isEmpty() && !m_inDeleting) {
        QlBookNote *shown = getNoteFromIdSwitchReference(origin, false);
        if (shown && shown->hasReference() &&
            getNotesByEvernoteIdExcludeFlashcard(origin, true).size() == 1) {
            shown->setHasReference(false);
            shown->setNote_date(now);
            touched(shown);
        }
    }

    QList<QlBookNote *> members;
    if (subtree) {
        // The group lists were gathered before the walk began, so each member is checked again for
        // having been deleted or moved to another group or notebook since.
        for (QlBookNote *member : subtree->byGroup.value(noteid)) {
            if (!member->isDeleted() && member->topicid() == topicid &&
                member->groupnoteid() == noteid)
                members << member;
        }
    } else {
        // Outside a subtree deletion the members are fetched afresh, limited to the note's
        // notebook.
        members = getNotesInGroupTopicid(noteid, topicid);
    }
    for (QlBookNote *member : std::as_const(members)) {
        if (member->isDeleted())
            continue;
        // The notes below a merged member go through the full deletion; the member itself only
        // gets a trash copy and is then removed directly.
        const QStringList branch = getAllChildnotesOfNote(member);
        for (QlBookNote *child : getNotesFromIds(branch)) {
            if (child != member)
                deleteBookNoteClearTopicHashtagsUndoDisableTrashCheckTrashEvernoteMap(
                    child->noteid(), clearHashtags, ownGroup, disableTrash, true, nullptr);
        }
        if (toTrash)
            moveNoteToTrash(member);
        // Deleting the branch may already have removed the member, so its state is read again
        // before the record goes.
        if (member->context() == context && !member->isDeleted()) {
            if (m_notesCache && isMainThread())
                m_notesCache->remove(member->objectId());
            context->deleteObject(member);
        }
    }

    // Links are kept on both sides. The other note's link back is removed, and its notebook is
    // marked if it is a different one.
    for (const QVariant &entry : note->linkNotes()) {
        const QString linked = entry.toMap().value(QStringLiteral("noteid")).toString();
        if (linked.isEmpty() || linked == noteid)
            continue;
        if (QlBookNote *other = getNoteFromIdSwitchReference(linked, false)) {
            if (other->removeLink(noteid))
                touched(other);
        }
    }

    // The media list and the hashtag check are read now because the record is gone by the time
    // they are used.
    const QString mediaList = note->media_list();
    removeAllMindLinkersTopicid(noteid, topicid);
    const bool hadHashtag = note->notes_text().contains(QLatin1Char('#'));

    // The copy is cloned from the live record, so it has to be made before the deletion below.
    if (toTrash)
        moveNoteToTrashCheck(note, checkTrash);
    if (note->context() == context) {
        if (m_notesCache && isMainThread())
            m_notesCache->remove(note->objectId());
        context->deleteObject(note);
    }
    // Runs after the record is gone, and only if the note's text held a '#'.
    if (clearHashtags && hadHashtag)
        clearHashtagsOfTopic(topicid);
    // With a trash copy the media must stay, since the copy still names them and recovery needs
    // them. The list is split at dashes, so "a-b-" gives a and b.
    if (!toTrash && !mediaList.isEmpty())
        removeMedias(mediaList.split(QLatin1Char('-'), Qt::SkipEmptyParts));
    for (const QString &t : std::as_const(touchedTopics))
        setTopicDirty(t);
    // Closes the group last, so that one undo also covers the repairs made to other notes.
    if (undoManager)
        undoManager->endUndoGroup();
}

// Removes the ids from the three options that name notes: the info list, the focused note and the
// anchors. The options are written back only if something was removed.
void QlModelTool::cleanTopicOptionsOfNotes(QlTopic *topic, const QSet<QString> &noteids)
{
    if (!topic || noteids.isEmpty())
        return;
    QVariantMap options = topic->options();
    bool changed = false;
    // Each note's first entry goes, as deleting the notes one at a time would take them.
    QVariantList infos = options.value(QStringLiteral("dictNotesInfo")).toList();
    QSet<QString> unseen = noteids;
    // The index moves on only when nothing was removed, as a removal shifts the next entry into
    // its place. With entries A, B, A and the id A, the first A goes, the set of unseen ids is
    // empty and the loop ends with B, A.
    for (int i = 0; i < infos.size() && !unseen.isEmpty();) {
        if (unseen.remove(infos.at(i).toMap().value(QStringLiteral("noteid")).toString())) {
            infos.removeAt(i);
            changed = true;
        } else {
            ++i;
        }
    }
    if (changed) {
        // An emptied list removes its key instead of leaving an empty list behind.
        if (infos.isEmpty())
            options.remove(QStringLiteral("dictNotesInfo"));
        else
            options.insert(QStringLiteral("dictNotesInfo"), infos);
    }
    if (noteids.contains(options.value(QStringLiteral("FocusNoteId")).toString())) {
        options.remove(QStringLiteral("FocusNoteId"));
        changed = true;
    }
    const QString anchors = options.value(QStringLiteral("anchorNoteIds")).toString();
    if (!anchors.isEmpty()) {
        QStringList ids = mindlinksToArray(anchors);
        if (ids.removeIf([&noteids](const QString &id) { return noteids.contains(id); }) > 0) {
            const QString joined = arrayToMindlinks(ids);
            if (joined.isNull())
                options.remove(QStringLiteral("anchorNoteIds"));
            else
                options.insert(QStringLiteral("anchorNoteIds"), joined);
            changed = true;
        }
    }
    if (changed)
        topic->setOptions(options);
}

QlBookNote *QlModelTool::moveNoteToTrash(QlBookNote *note)
{
    return moveNoteToTrashCheck(note, true);
}

// Makes the trash copy and returns it; the original stays, and the caller deletes it. Returns null
// without a context, for an empty id and for a note that is already a trash copy.
QlBookNote *QlModelTool::moveNoteToTrashCheck(QlBookNote *note, bool check)
{
    store::Context *context = managedObjectContext();
    if (!context || !note)
        return nullptr;
    const QString id = note->noteid();
    if (id.isEmpty() || id.startsWith(kTrashPrefix))
        return nullptr;
    if (check) {
        QSet<QlBookNote *> seen;
        // Several old copies can share the id, and each lookup returns one of them. The set ends
        // the loop if the lookup hands back a record that was already deleted here.
        while (QlBookNote *old = getNoteFromIdSwitchReference(kTrashPrefix + id, false)) {
            if (seen.contains(old) || old->context() != context)
                break;
            seen.insert(old);
            if (m_notesCache && isMainThread())
                m_notesCache->remove(old->objectId());
            context->deleteObject(old);
        }
    }
    // The copy keeps the note's own values, not those of a note it shows.
    note->closeReference();
    auto *copy =
        dynamic_cast<QlBookNote *>(ManagedObjectCloner::cloneInContextTool(note, context, this));
    if (!copy)
        return nullptr;
    // With every id prefixed, lookups by live note, notebook, group or origin no longer find the
    // copy. A note A in notebook T becomes DELETED_A in DELETED_T; empty values stay empty.
    for (const char *key : {"noteid", "evernoteid", "topicid", "bookmd5", "groupnoteid"}) {
        const QString name = QString::fromLatin1(key);
        const QString value = copy->primitiveValue(name).toString();
        if (!value.isEmpty())
            copy->setValueForKey(name, toTrashId(value));
    }
    // The child list is renamed the same way, so the trashed branch keeps its shape: A|B becomes
    // DELETED_A|DELETED_B.
    copy->setMindlinks(mapIdList(copy->mindlinks(), toTrashId));
    // From here on the copy's date is the time it was put in the trash.
    copy->setNote_date(QDateTime::currentDateTimeUtc());
    return copy;
}

void QlModelTool::recoverNote(QlBookNote *copy)
{
    QSet<QString> visited;
    recoverNoteVisited(copy, visited);
}

// Turns the trash copy back into the live note by renaming its ids in place; no new record is
// made. The set of visited ids stops the recursion when merged notes name each other.
void QlModelTool::recoverNoteVisited(QlBookNote *copy, QSet<QString> &visited)
{
    store::Context *context = managedObjectContext();
    if (!context || !copy)
        return;
    const QString trashId = copy->noteid();
    if (!trashId.startsWith(kTrashPrefix) || visited.contains(trashId))
        return;
    visited.insert(trashId);
    const QString live = fromTrashId(trashId);
    QlBookNote *twin = getNoteFromIdSwitchReference(live, false);
    // A twin held by another context is left alone, as it cannot be deleted through this one.
    if (twin && (twin == copy || twin->context() != context))
        twin = nullptr;
    copy->closeReference();
    // The id is about to change, so an entry cached for the trash copy must not survive.
    if (m_notesCache && isMainThread())
        m_notesCache->remove(copy->objectId());
    copy->setNoteid(live);
    // A live note of the same id is not thrown away: it takes the copy's place in the Trash.
    // Renamed first, the copy can no longer be taken for an older trash copy of the twin.
    // A hidden twin is the stand-in that emptying a notebook left on the page for the note's
    // highlight: the copy is that note whole, and the stand-in goes. In the Trash it would be
    // offered for recovery, and recovering it would hide the note again.
    if (twin) {
        if (m_notesCache && isMainThread())
            m_notesCache->remove(twin->objectId());
        twin->closeReference();
        // This only makes the copy; the twin itself is deleted below whether hidden or not.
        if (!twin->hidden())
            moveNoteToTrashCheck(twin, false);
        context->deleteObject(twin);
    }
    // Only prefixed values are stripped, so an empty or already live value passes unchanged.
    for (const char *key : {"topicid", "evernoteid", "bookmd5", "groupnoteid"}) {
        const QString name = QString::fromLatin1(key);
        const QString value = copy->primitiveValue(name).toString();
        if (value.startsWith(kTrashPrefix))
            copy->setValueForKey(name, fromTrashId(value));
    }
    copy->setMindlinks(mapIdList(copy->mindlinks(), fromTrashId));
    copy->setNote_date(QDateTime::currentDateTimeUtc());
    // The comment list names merged notes by their live ids, because trashing does not rename them
    // there. The prefix is therefore added to find their copies, which are recovered along with
    // this note.
    for (const QVariant &v : copy->notes()) {
        const QString member = v.toMap().value(QStringLiteral("noteid")).toString();
        if (member.isEmpty())
            continue;
        if (QlBookNote *trashed = getNoteFromIdSwitchReference(kTrashPrefix + member, false))
            recoverNoteVisited(trashed, visited);
    }
    // Read after the renaming, so it is the live notebook that gets marked.
    if (!copy->topicid().isEmpty())
        setTopicDirty(copy->topicid());
}

QList<QlBookNote *> QlModelTool::getNotesInGroup(const QString &noteid)
{
    return getNotesInGroupTopicid(noteid, QString());
}

// A null notebook id means all notebooks. An empty but non-null one is taken literally and matches
// only notes whose notebook id is empty.
QList<QlBookNote *> QlModelTool::getNotesInGroupTopicid(const QString &noteid,
                                                        const QString &topicid)
{
    if (noteid.isEmpty() || !managedObjectContext())
        return {};
    const store::FetchRequest request =
        topicid.isNull()
            ? dbquery::request(QStringLiteral("BookNote"), QStringLiteral("groupnoteid = %@"),
                               {noteid})
            : dbquery::request(QStringLiteral("BookNote"),
                               QStringLiteral("topicid = %@ and groupnoteid = %@"),
                               {topicid, noteid});
    QList<QlBookNote *> notes;
    for (store::Record *r : fetchRecords(request)) {
        if (auto *n = dynamic_cast<QlBookNote *>(r))
            notes << n;
    }
    return notes;
}

// Returns the deleted ids with each parent before its children. For A with children B and C, where
// B has child D, the list is A, B, D, C.
QStringList QlModelTool::deleteBookNoteTree(const QString &noteid)
{
    QStringList ids;
    deleteBookNoteTreeAuthorNoteidLstEverMap(noteid, QString(), &ids, nullptr);
    return ids;
}

// Answers from the subtree's preloaded notes where it can. An entry that has been deleted or given
// another id since is passed over in favour of a normal lookup.
QlBookNote *QlModelTool::noteDuringDeletion(const QString &noteid)
{
    if (m_subtreeDeletion && isMainThread()) {
        QlBookNote *note = m_subtreeDeletion->notes.value(noteid);
        if (note && !note->isDeleted() && note->noteid() == noteid)
            return note;
    }
    return getNoteFromIdSwitchReference(noteid, false);
}

// The outermost call has no map: it prepares the shared state, clears old trash copies and opens
// the undo group. The recursive calls receive the map and only delete their note and walk on to
// its children.
void QlModelTool::deleteBookNoteTreeAuthorNoteidLstEverMap(const QString &noteid,
                                                           const QString &author,
                                                           QStringList *deleted,
                                                           const EvernoteMap *map)
{
    store::Context *context = managedObjectContext();
    if (!context || noteid.isNull())
        return;
    QlBookNote *note = noteDuringDeletion(noteid);
    // A missing note also ends a walk that comes back to a note it already deleted.
    if (!note)
        return;
    EvernoteMap ownMap;
    // The whole subtree goes as one step: one save, and one undo brings all of it back.
    std::optional<QlUndoManager *> group;
    bool ownSubtree = false;
    const QString topicid = note->topicid();
    // Off the main thread no group is opened and no shared state is set up; the walk then works by
    // plain lookups.
    if (!map && isMainThread()) {
        group = QlUndoManager::sharedInstanceWith(context);
        (*group)->beginUndoGroup(QStringLiteral("deleteNote"),
                                 {{QStringLiteral("noteid"), noteid},
                                  {QStringLiteral("topicid"), topicid}});
        // A subtree deletion that is already running keeps its state, and only the call that
        // created the state tears it down.
        ownSubtree = !m_subtreeDeletion && !topicid.isEmpty();
    }
    if (!map) {
        const QStringList branch = getAllChildnotesOfNote(note);
        if (ownSubtree) {
            SubtreeDeletion subtree{topicid, {}, {}, {}, {}};
            for (QlBookNote *n : getNotesFromIds(branch))
                subtree.notes.insert(n->noteid(), n);
            // Only notes with a child list can link a deleted note. Every such note of the
            // notebook is looked at once per subtree, so its list is read in place, not copied.
            // A caller holding the notebook's parents in its cache answers from there instead.
            if (!m_topicParentMap.contains(topicid)) {
                // The set holds views into the strings of branch and noteid, so both must stay
                // alive and unchanged while it is in use.
                QSet<QStringView> inBranch(branch.begin(), branch.end());
                inBranch.insert(noteid);
                for (store::Record *r : fetchRecords(dbquery::request(
                         QStringLiteral("BookNote"),
                         QStringLiteral("topicid = %@ and mindlinks != nil and not (noteid beginswith %@)"),
                         {topicid, kTrashPrefix}))) {
                    auto *n = dynamic_cast<QlBookNote *>(r);
                    if (!n)
                        continue;
                    // The string has to be a named local, since the tokens below are views into
                    // it.
                    const QString links = n->mindlinks();
                    for (QStringView child : QStringView(links).tokenize(u'|', Qt::SkipEmptyParts)) {
                        const auto hit = inBranch.constFind(child);
                        if (hit == inBranch.cend())
                            continue;
                        // A child named twice in one list links it once.
                        QList<store::ObjectId> &parents = subtree.byChild[hit->toString()];
                        // Records are handled one after another, so a repeat within one list is
                        // always the last entry added. With the list A|B|A, this note becomes a
                        // parent of A once.
                        if (parents.isEmpty() || parents.constLast() != r->objectId())
                            parents << r->objectId();
                    }
                }
            }
            // By the group index; members of other notebooks are not this deletion's.
            for (store::Record *r : fetchRecords(dbquery::request(
                     QStringLiteral("BookNote"), QStringLiteral("groupnoteid in %@"),
                     {dbquery::listValue(branch)}))) {
                auto *n = dynamic_cast<QlBookNote *>(r);
                if (n && n->topicid() == topicid)
                    subtree.byGroup[n->groupnoteid()] << n;
            }
            // From here on, deletions in this notebook find the shared state and leave dirty marks
            // and options to this call.
            m_subtreeDeletion = std::move(subtree);
            setTopicDirty(topicid);
        }
        // One fetch collects the referring notes for the whole branch, in place of one query per
        // deleted note.
        for (QlBookNote *r : getNotesByEvernoteIds(branch))
            ownMap[r->evernoteid()] << r;
        // Old trash copies of the whole branch go in one query before the walk. That is why each
        // deletion below can skip its own check.
        QStringList trashIds;
        for (const QString &id : branch)
            trashIds << kTrashPrefix + id;
        const QList<store::Record *> old = fetchRecords(dbquery::request(
            QStringLiteral("BookNote"), QStringLiteral("noteid in %@"),
            {dbquery::listValue(trashIds)}));
        for (store::Record *r : old) {
            if (r->context() != context)
                continue;
            if (m_notesCache && isMainThread())
                m_notesCache->remove(r->objectId());
            context->deleteObject(r);
        }
        map = &ownMap;
    }
    // Read before the deletion, because the record cannot be asked for its children afterwards.
    // The children of a summary note are not walked and stay.
    const QStringList children =
        note->summary() ? QStringList() : mindlinksToArray(note->mindlinks());
    deleteBookNoteCheckTrashEvernoteMap(noteid, false, map);
    if (deleted)
        deleted->append(noteid);
    for (const QString &child : children) {
        if (!child.isEmpty())
            deleteBookNoteTreeAuthorNoteidLstEverMap(child, author, deleted, map);
    }
    if (ownSubtree) {
        // The state is emptied before the options are cleaned, so it no longer affects anything
        // that follows.
        const QSet<QString> gone = std::exchange(m_subtreeDeletion, std::nullopt)->deleted;
        cleanTopicOptionsOfNotes(getTopicFromId(topicid), gone);
    }
    // Ends after the options were cleaned, so that change belongs to the same undo step.
    if (group)
        (*group)->endUndoGroup();
}
