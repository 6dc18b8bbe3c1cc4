// SPDX-License-Identifier: AGPL-3.0-or-later
// Cloning notes into a notebook under new ids: whole mind-map subtrees with their merged notes
// and map sketches, links inside the cloned set redirected to the clones, page annotations of
// the cloned pages carried along; and cloning into a card deck as flashcards.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "ManagedObjectCloner.h"

#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlNoteFlags.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QMap>
#include <QSet>

#include <algorithm>
#include <climits>

namespace {

using dbquery::kType;
// Copies notes with what hangs on them, then mends the references among the copies. One recursive
// function makes the clones and records in a CloneMap, for each source id, the ids made for it,
// its own clone first. A second pass uses the finished map to redirect links in text comments and
// to bring along page annotations; it has to come last, because a link may lead to a note cloned
// later. Cards for a deck take the same path with the flashcard flag, which leaves out children
// and merged notes, and are scheduled afterwards.
const QString kText = QStringLiteral("text");
const QString kTextNote = QStringLiteral("TextNote");
const QString kNoteidKey = QStringLiteral("noteid");

// A page range that would take longer to walk than any document has pages is damaged.
constexpr int kMaxPageSpan = 100000;

} // namespace

// The map lives for this call only, so cloning the same notes again makes a second set.
QStringList QlModelTool::cloneNotesToTopic(const QList<QlBookNote *> &notes,
                                           const QString &topicid)
{
    CloneMap map;
    map.reserve(1543);
    return cloneNotesToTopicNoteCloneMap(notes, topicid, map);
}

// Sources already in the caller's map are not cloned again, so several calls that share one map
// also share their clones.
QStringList QlModelTool::cloneNotesToTopicNoteCloneMap(const QList<QlBookNote *> &notes,
                                                       const QString &topicid, CloneMap &map)
{
    QList<QlBookNote *> links;
    const QStringList ids =
        cloneNotesToTopicNoteCloneMapLinkArrayFlashcard(notes, topicid, map, links, false);
    transLinkArrayNoteCloneMapToTopic(links, map, topicid);
    return ids;
}

// Makes the clones but does not redirect links in their text. The clones that need it are gathered
// in "links", and the caller is to pass them to transLinkArrayNoteCloneMapToTopic once all notes
// are cloned.
QStringList QlModelTool::cloneNotesToTopicNoteCloneMapLinkArrayFlashcard(
    const QList<QlBookNote *> &notes, const QString &topicid, CloneMap &map,
    QList<QlBookNote *> &links, bool flashcard)
{
    if (!managedObjectContext() || topicid.isEmpty())
        return {};
    // Sketches of the target notebook by the note they belong to: a cloned note takes its
    // sketch along only when it is cloned within its own notebook.
    SketchTable sketches;
    for (const QVariantMap &row : mapSketchNotesForTopicIdAsIDIncludeRoot(topicid, false)) {
        auto *sketch = dynamic_cast<QlBookNote *>(
            getObjectByID(row.value(dbquery::kObjectID).value<store::ObjectId>()));
        const QString group = row.value(QStringLiteral("groupnoteid")).toString();
        if (sketch && !group.isEmpty())
            sketches.insert(group, sketch);
    }
    QStringList result;
    QSet<QString> seen;
    QList<QlBookNote *> sketchClones;
    // Each clone takes its note out of the map again before it returns, so one map serves every
    // note without being made anew for each.
    InProgressMap inProgress;
    for (QlBookNote *note : notes) {
        if (!note)
            continue;
        // Handing over the table, even an empty one, means no sketch is looked up in the store: a
        // source from another notebook is simply not found in it.
        const QStringList ids = cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
            note, topicid, map, &links, flashcard, inProgress, &sketches);
        for (const QString &id : ids) {
            // Branches can overlap. If P and its child C are both given, the ids of P already
            // include the clone of C, and the list returned for C would repeat it.
            if (!seen.contains(id)) {
                seen.insert(id);
                result << id;
            }
        }
        // A sketch given as a note of its own still names the source's group. The clone of that
        // group may be made later in this loop, so the clones are gathered and set right after it.
        if (note->mapSketch() && !note->groupnoteid().isEmpty() && !ids.isEmpty()) {
            if (QlBookNote *clone = getNoteFromIdSwitchReference(ids.first(), false))
                sketchClones << clone;
        }
    }
    for (QlBookNote *clone : sketchClones) {
        // Empty when the group was not cloned in this run, or when the clone already points to a
        // new id; the group id then stays.
        const QStringList group = map.value(clone->groupnoteid());
        if (!group.isEmpty())
            clone->setGroupnoteid(group.first());
    }
    return result;
}

// The sketches are read from the note's own notebook, not from the target, so they come along
// whatever the target is.
QStringList QlModelTool::cloneNoteToTopic(QlBookNote *note, const QString &topicid)
{
    if (!note || !managedObjectContext())
        return {};
    SketchTable sketches;
    for (const QVariantMap &row :
         mapSketchNotesForTopicIdAsIDIncludeRoot(note->topicid(), false)) {
        auto *sketch = dynamic_cast<QlBookNote *>(
            getObjectByID(row.value(dbquery::kObjectID).value<store::ObjectId>()));
        const QString group = row.value(QStringLiteral("groupnoteid")).toString();
        if (sketch && !group.isEmpty())
            sketches.insert(group, sketch);
    }
    CloneMap map;
    map.reserve(1543);
    QList<QlBookNote *> links;
    InProgressMap inProgress;
    const QStringList ids = cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
        note, topicid, map, &links, false, inProgress, &sketches);
    transLinkArrayNoteCloneMapToTopic(links, map, topicid);
    return ids;
}

QStringList QlModelTool::cloneNoteToTopicNoteCloneMap(QlBookNote *note, const QString &topicid,
                                                      CloneMap &map)
{
    QList<QlBookNote *> links;
    InProgressMap inProgress;
    // With no table given, the sketch of each note is looked up in the store as the recursion
    // reaches it.
    const QStringList ids = cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
        note, topicid, map, &links, false, inProgress, nullptr);
    transLinkArrayNoteCloneMapToTopic(links, map, topicid);
    return ids;
}

// Clones one note and what hangs on it. The result starts with the id of this note's clone,
// followed by the ids made for children and merged notes; callers take the first as the clone
// itself. Sketch clones are recorded in the map but not in the result. An empty result means that
// nothing was made.
QStringList QlModelTool::cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
    QlBookNote *source, const QString &topicid, CloneMap &map, QList<QlBookNote *> *links,
    bool flashcard, InProgressMap &inProgress, const SketchTable *sketches)
{
    store::Context *context = managedObjectContext();
    if (!context || !source || topicid.isEmpty())
        return {};
    const QString cloudUser =
        UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("quillon_icloudcurrentuser"));
    const QString sourceId = source->noteid();
    // A note reached by two paths is cloned once, and the second path gets the ids of the first.
    if (!sourceId.isEmpty() && map.contains(sourceId))
        return map.value(sourceId);
    if (!source->bookmd5().isEmpty())
        addBookToTopic(source->bookmd5(), topicid);

    // A deck holds one card for a source: an existing card is used again under its own id, so
    // adding a note twice does not double it.
    QlBookNote *clone = flashcard ? getDeckNoteOfNoteInTopic(sourceId, topicid) : nullptr;
    const bool reused = clone != nullptr;
    QString newId;
    if (reused) {
        newId = clone->noteid();
    } else {
        // A card takes none of the values its making overwrites.
        clone = dynamic_cast<QlBookNote *>(
            flashcard ? ManagedObjectCloner::cloneInContextToolLeavingOut(
                            source, context, this, QlBookNote::cardOverwrittenKeys())
                      : ManagedObjectCloner::cloneInContextTool(source, context, this));
        if (!clone)
            return {};
        newId = QlAppServices::instance().GetUUID();
        // The new id at once: the recursion below looks notes up by id, and a copy still
        // carrying its source's id would answer for the source.
        clone->setNoteid(newId);
        clone->setTopicid(topicid);
    }
    // Must be set before the recursion starts. If A links to B and B back to A, cloning B finds A
    // here and links to its clone instead of cloning A again without end.
    if (!sourceId.isEmpty())
        inProgress.insert(sourceId, newId);

    QStringList result;
    QStringList children;
    if (!flashcard) {
        QlBookNote *sketch = sketches ? sketches->value(sourceId)
                                      : mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
                                            source->topicid(), sourceId, QString(), 0, false);
        // A sketch that is its own group, or one being cloned further up, would otherwise lead
        // back here.
        if (sketch && sketch != source && !inProgress.contains(sketch->noteid())) {
            const QStringList ids =
                cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
                    sketch, topicid, map, nullptr, false, inProgress, sketches);
            // The sketch's clone was copied with the old group id and is tied to the new note
            // here.
            if (!ids.isEmpty()) {
                if (QlBookNote *sketchClone = getNoteFromIdSwitchReference(ids.first(), false))
                    sketchClone->setGroupnoteid(newId);
            }
        }
        // Stays empty for a card, so cards are made without a branch.
        children = mindlinksToArray(source->mindlinks());
    }

    QStringList childLinks;
    for (const QString &childId : children) {
        // A child that no longer exists is left out, so the clone does not link to a missing note.
        QlBookNote *child = getNoteFromIdSwitchReference(childId, false);
        if (!child)
            continue;
        if (inProgress.contains(childId)) {
            childLinks << inProgress.value(childId); // a cycle closes on the clone being made
            continue;
        }
        const QStringList ids = cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
            child, topicid, map, links, flashcard, inProgress, sketches);
        if (ids.isEmpty())
            continue;
        // Only the direct child is linked, while its whole list is reported. If B returns the
        // clones of B and D, this note's links get the clone of B and the result gets both.
        childLinks << ids.first();
        result += ids;
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!flashcard) {
        if (!source->flashcard())
            clone->setEvernoteid(QString());
        if (source->hasReference())
            clone->setHasReference(false);
        // Written even when there are no children, since the copied value still names the
        // source's. Null rather than an empty string keeps the note out of queries that ask for
        // mindlinks != nil.
        clone->setMindlinks(childLinks.isEmpty() ? QString() : childLinks.join(QLatin1Char('|')));
    } else {
        clone->closeReference();
        // A card used again keeps the other bits of its zindex and has the card bits added; a new
        // one starts with the card bits alone.
        if (reused)
            clone->setZindex(clone->zindex() | qint32(QlNoteFlags::FlashcardMask));
        else
            clone->setZindex(qint32(QlNoteFlags::FlashcardMask));
        // Ties the card to its source. The deck's cards are later found by this value, so it must
        // be the source's id and not the card's own.
        clone->setEvernoteid(sourceId);
    }
    if (!reused) {
        if (flashcard) {
            source->copyToFlashcardNew(clone);
            // Set after the copy above, so that it takes the note_date the card ends up with.
            clone->setHighlight_date(clone->note_date());
        }
    } else {
        // The source's content is not copied into an existing card again; the card just counts as
        // changed now.
        clone->setNote_date(now);
    }
    // Reset on new clones and reused cards alike, so that no value from the source or from the
    // card's earlier state stays. Without a current user the author is stored as null.
    clone->setValueForKey(QStringLiteral("usn"), 0);
    clone->setValueForKey(QStringLiteral("syncapphash"), QVariant());
    clone->setValueForKey(QStringLiteral("synchash"), QVariant());
    clone->setValueForKey(QStringLiteral("author"),
                          cloudUser.isEmpty() ? QVariant() : QVariant(cloudUser));

    if (!reused && !flashcard) {
        // A clone whose source links to no notes has nothing to redirect and is spared the later
        // pass.
        if (links && !source->linkNotes().isEmpty())
            links->append(clone);
        QVariantList comments;
        bool changed = false;
        for (const QVariant &v : clone->notes()) {
            QVariantMap comment = v.toMap();
            const QString memberId = comment.value(kNoteidKey).toString();
            QlBookNote *member =
                memberId.isEmpty() ? nullptr : getNoteFromIdSwitchReference(memberId, false);
            // Plain comments, and those whose note is missing or is the clone itself, are kept
            // unchanged and in their place.
            if (!member || member == clone) {
                comments << comment;
                continue;
            }
            QStringList ids;
            if (inProgress.contains(memberId)) {
                // A note still being cloned further up gives its new id for the reference, but is
                // not added to the result; the call that is cloning it puts it there.
                ids << inProgress.value(memberId);
            } else {
                ids = cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
                    member, topicid, map, links, false, inProgress, sketches);
                result += ids;
            }
            for (const QString &id : ids) {
                QlBookNote *n = getNoteFromIdSwitchReference(id, false);
                // Only a note that belonged to this source is moved to the new group: if M was
                // merged into G, the clone of M now names the clone of G. One with another group
                // id keeps it.
                if (n && n->groupnoteid() == sourceId)
                    n->setGroupnoteid(newId);
            }
            if (!ids.isEmpty()) {
                comment.insert(kNoteidKey, ids.first());
                changed = true;
            }
            comments << comment;
        }
        // The comments are written back only if a reference changed, but the media list is brought
        // up to date either way.
        if (changed)
            clone->setNotes(comments);
        clone->updateMediaList();
    }

    result.prepend(newId);
    if (!sourceId.isEmpty()) {
        // Recorded at the end, because the list is complete only now. From here the map answers
        // for this source, and its entry in inProgress is no longer needed.
        map.insert(sourceId, result);
        inProgress.remove(sourceId);
    }
    return result;
}

// Needs the finished map. "given" may supply the source notes as objects when the caller has them
// at hand; otherwise they are fetched by the map's keys.
void QlModelTool::transLinkArrayNoteCloneMapToTopic(const QList<QlBookNote *> &links,
                                                    const CloneMap &map, const QString &topicid,
                                                    const QList<QlBookNote *> *given)
{
    if (!managedObjectContext())
        return;
    for (QlBookNote *clone : links) {
        QVariantList comments = clone->notes();
        bool changed = false;
        for (QVariant &v : comments) {
            QVariantMap comment = v.toMap();
            if (comment.value(kType).toString() != kTextNote)
                continue;
            QString text = comment.value(kText).toString();
            // The scheme is changed on a working copy. If the linked note was not cloned, the
            // comment is not written back and keeps both its scheme and its id.
            text.replace(QStringLiteral("corvanelleapp://"), QStringLiteral("corvanelle3app://"));
            const QString id = firstNoteLinkId(text);
            const QStringList ids = map.value(id);
            if (id.isEmpty() || ids.isEmpty())
                continue;
            // The first id in the list is the clone of the linked note, the others were made
            // beneath it. A link to A, mapped to the clones of A and B, now leads to the clone of
            // A.
            text.replace(id, ids.first());
            comment.insert(kText, text);
            v = comment;
            changed = true;
        }
        if (changed)
            clone->setNotesAndUpdateMediaList(comments);
    }

    // Annotations of the pages the cloned notes sit on come along, unless the target already
    // has the same one (same comments on the same page).
    const QList<QlBookNote *> sources = given ? *given : getNotesFromIds(map.keys());
    if (sources.isEmpty())
        return;
    QMap<QString, QList<int>> pagesByDoc;
    for (QlBookNote *s : sources) {
        // Without a document or a start page there is no place from which annotations could be
        // carried; hidden notes are passed over too.
        if (s->hidden() || !s->startpage().isValid() || s->bookmd5().isEmpty())
            continue;
        const int first = s->startpage().toInt();
        // A note without an end page covers its start page alone. Pages 3 to 5 give 3, 4 and 5,
        // and a range that runs backwards is skipped.
        const int last = s->endpage().isValid() ? s->endpage().toInt() : first;
        if (last < first || last - first > kMaxPageSpan)
            continue;
        QList<int> &pages = pagesByDoc[s->bookmd5()];
        for (int p = first; p <= last; ++p) {
            if (!pages.contains(p))
                pages << p;
        }
    }
    // The notebook of the first source stands for all of them, so the notes cloned in one run
    // should come from one notebook.
    const QString sourceTopic = sources.first()->topicid();
    for (auto it = pagesByDoc.cbegin(); it != pagesByDoc.cend(); ++it) {
        const QList<QlBookNote *> from =
            getAnnotationNotesInPagesTopicidBookmd5(it.value(), sourceTopic, it.key());
        const QList<QlBookNote *> there =
            getAnnotationNotesInPagesTopicidBookmd5(it.value(), topicid, it.key());
        // Stands for an annotation by its comments and start page alone, so the same one is
        // recognised in both notebooks although ids and dates differ.
        auto digest = [](QlBookNote *n) {
            const std::optional<QByteArray> json = QlJsonCompat::jsonData(
                QVariantMap{{QStringLiteral("notes"), n->notes()},
                            {QStringLiteral("page"), n->startpage()}});
            return json ? QlDocIdentity::dataMD5(*json) : QString();
        };
        QSet<QString> present;
        for (QlBookNote *n : there) {
            if (!n->notes().isEmpty())
                present.insert(digest(n));
        }
        QList<QlBookNote *> carried;
        for (QlBookNote *n : from) {
            // Annotations without comments are neither carried over nor counted as present.
            if (!n->notes().isEmpty() && !present.contains(digest(n)))
                carried << n;
        }
        if (carried.isEmpty())
            continue;
        CloneMap freshMap;
        QList<QlBookNote *> freshLinks;
        // Calls the cloning step alone, without this pass after it. Going through
        // cloneNotesToTopicNoteCloneMap would come back here for the annotations just cloned.
        cloneNotesToTopicNoteCloneMapLinkArrayFlashcard(carried, topicid, freshMap, freshLinks,
                                                        false);
    }
}

QStringList QlModelTool::cloneNotesToFlashcardsToTopic(const QList<QlBookNote *> &notes,
                                                       const QString &topicid)
{
    // The map of clones does not keep the order of the notes given, so it is remembered here. A
    // note given twice counts at its last place.
    QHash<QString, int> position;
    for (int i = 0; i < notes.size(); ++i) {
        if (notes.at(i))
            position.insert(notes.at(i)->noteid(), i);
    }
    CloneMap map;
    map.reserve(1543);
    QList<QlBookNote *> links;
    // The tables are built on the main thread, and only if no outer call has already done so; the
    // call that builds them also drops them.
    const bool ownLinkers = isMainThread() && !m_deckLinkers && !topicid.isEmpty()
        && managedObjectContext();
    if (ownLinkers) {
        // Collects, for the deck, which notes link to each child and which card came from each
        // source, so that the work on each note need not search the deck anew.
        DeckLinkers deck{topicid, {}, {}, false};
        for (store::Record *r : fetchRecords(dbquery::request(
                 QStringLiteral("BookNote"),
                 QStringLiteral("topicid = %@ and mindlinks != nil and not (noteid beginswith %@)"),
                 {topicid, dbquery::kTrashPrefix}))) {
            auto *n = dynamic_cast<QlBookNote *>(r);
            if (!n)
                continue;
            const QString links = n->mindlinks();
            for (QStringView child : QStringView(links).tokenize(u'|', Qt::SkipEmptyParts)) {
                // A child named twice in one list links it once.
                QList<store::ObjectId> &parents = deck.byChild[child.toString()];
                // Comparing with the last parent is enough, because the children of one note are
                // handled in one go: with "B|C|B" under P, P is still the last parent of B when B
                // comes up again.
                if (parents.isEmpty() || parents.constLast() != r->objectId())
                    parents << r->objectId();
            }
        }
        // The cards are read from the store, so what is pending is saved first (the
        // scheduling of the cards saved within the copy's undo group as well).
        savedb();
        // If the save left changes pending, rows read from the store could miss a card. The table
        // then stays empty and is marked as not read.
        deck.cardsRead = !managedObjectContext()->hasChanges();
        store::FetchRequest cards = dbquery::request(
            QStringLiteral("BookNote"),
            QStringLiteral("topicid = %@ and evernoteid != nil and not (noteid beginswith %@)"),
            {topicid, dbquery::kTrashPrefix});
        cards.setPropertiesToFetch({QStringLiteral("evernoteid"), dbquery::kObjectID});
        for (const QVariantMap &row : deck.cardsRead ? fetchRows(cards) : QList<QVariantMap>()) {
            const QString source = row.value(QStringLiteral("evernoteid")).toString();
            // If several cards came from one source, the first row read stands for it.
            if (!source.isEmpty() && !deck.cardBySource.contains(source))
                deck.cardBySource.insert(source, row.value(dbquery::kObjectID).value<store::ObjectId>());
        }
        m_deckLinkers = std::move(deck);
    }
    const QStringList ids =
        cloneNotesToTopicNoteCloneMapLinkArrayFlashcard(notes, topicid, map, links, true);
    // With the deck's cards read, a note none of them came from got a card made just now.
    QHash<QString, store::ObjectId> earlierCards;
    bool earlierKnown = false;
    if (ownLinkers) {
        earlierKnown = m_deckLinkers->cardsRead;
        // Taken out before the reset, since it is still needed below to tell new cards from
        // earlier ones.
        earlierCards = std::move(m_deckLinkers->cardBySource);
        m_deckLinkers.reset();
    }
    // Cards copy no children, so the notes cloned are the given notes that made a card.
    QList<QlBookNote *> cloned;
    cloned.reserve(notes.size());
    QSet<QString> named;
    for (QlBookNote *note : notes) {
        if (note && map.contains(note->noteid()) && !named.contains(note->noteid())) {
            named.insert(note->noteid());
            cloned << note;
        }
    }
    // The notes given stand in for the map's keys only if they cover it completely; otherwise the
    // next call fetches the sources itself.
    const bool allGiven = cloned.size() == map.size();
    transLinkArrayNoteCloneMapToTopic(links, map, topicid, allGiven ? &cloned : nullptr);
    // New cards are scheduled in the order of the notes given.
    QList<std::pair<int, QString>> order;
    order.reserve(map.size());
    // Pairs sort by place and then by id. A source that is not among the notes given gets the
    // largest place and so comes last.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        order.append({position.value(it.key(), INT_MAX), it.key()});
    std::sort(order.begin(), order.end());
    QStringList cards;
    cards.reserve(order.size());
    QSet<QString> madeNow;
    for (const auto &entry : std::as_const(order)) {
        const QString card = map.value(entry.second).value(0);
        if (card.isEmpty())
            continue;
        cards << card;
        // Filled only if the earlier cards are known. If the deck had a card from A and the call
        // is given A and B, just the card of B counts as made now; with an unread deck the set
        // stays empty.
        if (earlierKnown && !earlierCards.contains(entry.second))
            madeNow.insert(card);
    }
    scheduleNewCardsInTopic(cards, topicid, madeNow);
    // Nothing is announced if no note was cloned.
    if (!map.isEmpty())
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RepetitionDirty"), this, {});
    return ids;
}

QStringList QlModelTool::getLinkingNotesOfNoteSameTopic(QlBookNote *note, bool sameTopic)
{
    if (!note || !managedObjectContext())
        return {};
    // A stored link may carry either scheme, because the old one is replaced only where a clone's
    // link is redirected; both are searched for.
    const QString oldLink = QStringLiteral("corvanelleapp://note/%1").arg(note->noteid());
    const QString newLink = QStringLiteral("corvanelle3app://note/%1").arg(note->noteid());
    store::FetchRequest request =
        sameTopic ? dbquery::request(QStringLiteral("BookNote"),
                                     QStringLiteral("topicid = %@ and (notes_text contains %@ or "
                                                    "notes_text contains %@)"),
                                     {note->topicid(), oldLink, newLink})
                  : dbquery::request(QStringLiteral("BookNote"),
                                     QStringLiteral("(notes_text contains %@ or notes_text "
                                                    "contains %@)"),
                                     {oldLink, newLink});
    request.setPropertiesToFetch({kNoteidKey});
    return dbquery::column(fetchRows(request), kNoteidKey);
}

// The other direction of getLinkingNotesOfNoteSameTopic, read from the note's own comments without
// a query. Each text comment gives at most one id, in comment order; repeated ids stay, and
// whether the linked notes still exist is not checked.
QStringList QlModelTool::getLinkedNotesOfNote(QlBookNote *note)
{
    QStringList ids;
    if (!note)
        return ids;
    for (const QVariant &v : note->notes()) {
        const QVariantMap comment = v.toMap();
        if (comment.value(kType).toString() != kTextNote)
            continue;
        const QString id = firstNoteLinkId(comment.value(kText).toString());
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}
