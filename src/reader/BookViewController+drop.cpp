// SPDX-License-Identifier: AGPL-3.0-or-later
// Drops and pastes onto notes and pages: the "DragToNote" request every pane posts, the
// objects it carries applied to the target note one by one, and the notes its addresses name
// moved, copied or referenced there. Note addresses act only in this application's own drags
// and pastes; from anywhere else they stay text.
#include "reader/BookViewController.h"
#include "reader/ReaderDrop.h"
#include "reader/ReaderServices.h"
#include "reader/ReaderVideo.h"

#include <app/CheckNotify.h>
#include <app/HostDragDrop.h>
#include <app/QlCoachTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <db/StrokeStorage.h>
#include <ink/InkDrawing.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QBuffer>
#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTimer>

// Carries a posted drop or paste from its request to saved notes. The notification reaches
// dragToNote, which resolves the target and converts the data, then hands the result to
// applyDroppedObjects, or to the page view when no note is named. applyDroppedObjects stores text,
// images, drawings and excerpts as it walks the objects, but merely collects notes named by cut,
// copy or reference addresses; moveCopyReference works through those lists after the loop. Several
// steps replace the target with an excerpt, a moved note or a clone and delete the old one, so
// code after such a step must use the current pointer. The drag methods at the end remember which
// inner view accepted a hover, so that the later exit or drop reaches the same view.
Q_LOGGING_CATEGORY(lcReaderDrop, "reader.drop")

using ReaderDrop::AddressKind;

namespace {

// Names the undo groups opened here. The notification with the same spelling is a separate literal
// in registerDropObservers, so changing one leaves the other as it was.
const QString kDragGroup = QStringLiteral("DragToNote");
const QString kText = QStringLiteral("text");
const QString kType = QStringLiteral("type");
const QString kAuthor = QStringLiteral("author");

std::shared_ptr<QlModelTool> dropTool()
{
    return QlModelTool::globalInstance();
}

QlUndoManager *dropUndo()
{
    return QlUndoManager::sharedInstance();
}

void dropPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Without a defaults store every setting reads as off.
bool dropSetting(const QString &key)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    return d && d->boolForKey(key);
}

// The target of a request: a record, its object id, or a note id.
QlBookNote *noteFromDropValue(const QVariant &value, const QString &noteid)
{
    auto t = dropTool();
    if (!t)
        return nullptr;
    // An object id is decisive: if it finds no record, or a record that is not a note, the answer
    // is null and `noteid` is not tried.
    if (value.metaType() == QMetaType::fromType<store::ObjectId>()) {
        if (store::Context *ctx = t->managedObjectContext())
            return dynamic_cast<QlBookNote *>(ctx->existingObjectWithId(value.value<store::ObjectId>()));
        return nullptr;
    }
    // A null note pointer falls through to the checks below, so a request may still be resolved by
    // its `noteid`.
    if (value.canConvert<QlBookNote *>())
        if (QlBookNote *note = value.value<QlBookNote *>())
            return note;
    // A string is also decisive. `noteid` is reached when the value is absent, of another type, or
    // a null pointer.
    if (value.typeId() == QMetaType::QString)
        return t->getNoteFromId(value.toString());
    return noteid.isEmpty() ? nullptr : t->getNoteFromId(noteid);
}

// The key is left out altogether when there is no author, so readers of a comment must expect it
// to be missing.
void putAuthor(QVariantMap &comment, QlBookNote *note)
{
    const QString author = BookViewController::authorOfEdit(note ? note->author() : QString());
    if (!author.isEmpty())
        comment.insert(kAuthor, author);
}

// A note counts as referenced through its own flag or through the flag of the note its evernoteid
// names. The lookup goes one step and does not follow a chain. Callers use the answer to keep a
// referenced target in place instead of replacing it.
bool hasReferenceOf(QlBookNote *note)
{
    if (note->hasReference())
        return true;
    const QString target = note->evernoteid();
    auto t = dropTool();
    QlBookNote *other = (t && !target.isEmpty()) ? t->getNoteFromId(target) : nullptr;
    return other && other->hasReference();
}

// The type is tested on the entry that transLinkNote answers, not on the stored comment, so a
// comment counts by its translated form.
bool hasLinkComment(QlBookNote *note)
{
    for (const QVariant &v : note->notes()) {
        const QVariantMap entry = note->transLinkNote(v.toMap());
        if (entry.value(kType).toString() == QLatin1String("LinkNote"))
            return true;
    }
    return false;
}

// No title, excerpt, overlays or comments (mind links allowed).
bool isBare(QlBookNote *note)
{
    return note->notetitle().isEmpty() && note->highlight_pic().isEmpty()
        && note->highlight_text().isEmpty() && note->highlights().isEmpty() && note->notes().isEmpty();
}

// Stricter than isBare, and the difference decides what a drop does: an empty note may be replaced
// by the single note dropped on it, while a note that is bare but has mind links stays and can be
// titled "Group".
bool isEmptyNote(QlBookNote *note)
{
    return isBare(note) && note->mindlinks().isEmpty();
}

// A note this young and empty was made for the drop that names it.
constexpr qint64 kMadeForDropSeconds = 5;

// Removes `old` in favour of `keep`: every mind link and reference to it follows to `keep`
// before it goes, however young it is, so no map place or link is left dangling.
void removeInFavour(QlBookNote *old, QlBookNote *keep)
{
    auto t = dropTool();
    if (!t || !old || !keep || old == keep)
        return;
    // The ids and the topic are copied out first and the deletion comes last, so nothing reads
    // `old` once it is gone. Without the `old == keep` test above, a note passed as both would be
    // deleted.
    const QString oldId = old->noteid();
    const QString newId = keep->noteid();
    const QString topic = old->topicid();
    t->replaceAllMindLinkersNewNoteIdTopicid(oldId, newId, topic);
    t->replaceAllReferenceNewNoteId(oldId, newId);
    t->deleteBookNote(oldId);
}

// `keep` takes `old`'s place, title, children and comments; `old` goes.
void absorb(QlBookNote *keep, QlBookNote *old)
{
    auto t = dropTool();
    // These are assignments, not merges: the position, title, mind links and comments `keep` had
    // are overwritten. Each caller asks canAutoMergeInto before coming here.
    keep->setValueForKey(QStringLiteral("mindpos"), old->valueForKey(QStringLiteral("mindpos")));
    keep->setNotetitle(old->notetitle());
    keep->setMindlinks(old->mindlinks());
    // What has been handed to `keep` is emptied on `old`, so the two notes do not both hold the
    // same mind links and comments when `old` is deleted below.
    old->setMindlinks(QString());
    keep->setNotes(old->notes());
    keep->updateMediaList();
    old->setNotes({});
    old->updateMediaList();
    // Notes grouped under `old` are found by its id, so they have to be regrouped before
    // removeInFavour deletes it.
    if (t)
        for (QlBookNote *merged : t->getNotesInGroupTopicid(old->noteid(), old->topicid()))
            merged->setGroupnoteid(keep->noteid());
    keep->setHidden(false);
    keep->setNote_date(QDateTime::currentDateTime());
    removeInFavour(old, keep);
}

// The working state of one drop.
struct DropWork
{
    // Notebooks this drop has touched. It starts with the target's; a moved note or a note given a
    // link back adds its own. Its size decides how wide the refresh notifications are.
    QSet<QString> topics;
    // The three lists are filled during the object loop and used after it, when the target has
    // settled. Moves and copies are then reduced to their topmost notes without duplicates;
    // references are passed on as collected.
    QList<QlBookNote *> toMove;
    QList<QlBookNote *> toCopy;
    QList<QlBookNote *> toReference;
};

// Runs once for each kind that was carried out, so a drop with both moves and copies posts these
// notifications twice.
void postAfterKind(BookViewController *reader, QlBookNote *target, const DropWork &work)
{
    QPointer<BookViewController> self(reader);
    // The tabs reload half a second later, by which time the reader may have been closed; the
    // pointer is therefore checked again when the timer fires.
    QTimer::singleShot(500, reader, [self] {
        if (self)
            dropPost(QStringLiteral("RefreshBookTabs"), self, {{QStringLiteral("reload"), true}});
    });
    dropPost(QStringLiteral("ReloadDigestNotes"), reader,
             {{QStringLiteral("note"), target->noteid()}, {QStringLiteral("command"), QStringLiteral("modify")}});
    QVariantMap refresh;
    // With one notebook touched the refresh names it. A note moved from notebook A into B makes
    // two, and the refresh then goes out without a topicid, because naming one would leave the
    // other out.
    if (work.topics.size() < 2)
        refresh.insert(QStringLiteral("topicid"), target->topicid());
    dropPost(QStringLiteral("RefreshAfterDBChange"), reader, refresh);
}

// A dragged note of another notebook is cloned into the target's, with the references to it
// following the clone, and removed from its own notebook. Answers the note to place.
QlBookNote *bringIntoNotebook(QlBookNote *note, const QString &topic,
                              const QlModelTool::SketchTable *sketches)
{
    auto t = dropTool();
    // Inside the same notebook the note itself is the answer and nothing is cloned, so the caller
    // may get back either the very note it passed or a new one.
    if (!t || note->topicid() == topic)
        return note;
    QlModelTool::CloneMap map;
    QStringList ids;
    // A caller placing several notes passes a sketch table it has built once; the single-note
    // cases pass null and take the simpler clone call.
    if (sketches) {
        QlModelTool::InProgressMap inProgress;
        ids = t->cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
            note, topic, map, nullptr, false, inProgress, sketches);
    } else {
        ids = t->cloneNoteToTopicNoteCloneMap(note, topic, map);
    }
    // References are redirected to the clones while the originals still exist; deleting the tree
    // first would leave them pointing at removed notes.
    t->replaceAllReferenceFromCloneMap(map);
    t->deleteBookNoteTree(note->noteid());
    // The first id is taken as the clone of `note` itself. The ids after it are not needed here,
    // since the caller places just the top note.
    const QList<QlBookNote *> clones = t->getNotesFromIds(ids.mid(0, 1));
    return clones.isEmpty() ? nullptr : clones.first();
}

QlModelTool::SketchTable sketchTableOf(const QString &topic)
{
    // Keyed by the id of the note each sketch is grouped under, so the clone call can look up a
    // sketch by its owner. An empty topic gives an empty table.
    QlModelTool::SketchTable table;
    auto t = dropTool();
    if (!t || topic.isEmpty())
        return table;
    for (QlBookNote *sketch : t->mapSketchNotesForTopicId(topic))
        table.insert(sketch->groupnoteid(), sketch);
    return table;
}

// Closes the undo group its caller opened, saves, and then notifies. The order matters: observers
// that reload on the notifications should find the finished change already saved.
void finishKind(BookViewController *reader, QlBookNote *target, const DropWork &work)
{
    dropUndo()->endUndoGroup(false);
    if (auto t = dropTool()) {
        t->setTopicDirty(reader->currTopicId());
        t->savedb();
    }
    postAfterKind(reader, target, work);
}

void saveUnlessSafeMem()
{
    // The desktop keeps memory safe: the per-note save of small devices is left out.
}

void setCloseForDraft(QlBookNote *target)
{
    // Writes the value in both cases: a target that is not a draft has any earlier `mindclose`
    // cleared by the empty variant.
    target->setValueForKey(QStringLiteral("mindclose"), target->draft() ? QVariant(true) : QVariant());
}

// Moves, then copies, then references, each as one undo step. Answers the target after them.
QlBookNote *moveCopyReference(BookViewController *reader, QlBookNote *T, DropWork &work)
{
    // Each kind makes the same three-way choice: a lone note replaces an empty target, or absorbs
    // a target it can merge into, or else the notes become children of the target. The first two
    // change T, so the next kind starts from the new note. Each kind also ends in finishKind,
    // which closes the group it began.
    auto t = dropTool();
    if (!t)
        return T;
    // Read once for all three kinds. The topic stays right when T is replaced, because a
    // replacement has been brought or cloned into this same notebook.
    const QString topic = T->topicid();
    const QDateTime now = QDateTime::currentDateTime();
    // T is captured by reference, so the ids are those of the target at the moment a group is
    // opened, not of the one the drop began with.
    auto info = [&](bool withNote) {
        QVariantMap m{{QStringLiteral("topicid"), T->topicid()}};
        if (withNote)
            m.insert(QStringLiteral("noteid"), T->noteid());
        return m;
    };
    // A flashcard or summary target takes no notes of any kind. The test is a function of its
    // argument because it has to be repeated on T after each kind may have replaced it.
    auto refusedKind = [](QlBookNote *target) { return target->flashcard() || target->summary(); };

    // Moves.
    QList<QlBookNote *> M = BookViewController::getTopNoteArrayInNotesExcludeNoteSameTopic(work.toMove, T, false);
    // The list was filtered with T as the excluded note, so T and its ancestors are gone from it
    // and a note cannot be moved beneath itself. If that leaves nothing, no undo group is opened.
    if (!M.isEmpty() && !refusedKind(T)) {
        const bool r = hasReferenceOf(T);
        dropUndo()->beginUndoGroup(kDragGroup, info(true));
        // Non-null for exactly one note, which is what allows replacing or merging. Two notes
        // dropped on an empty target leave it null, so the target is titled "Group" and gets both
        // as children.
        QlBookNote *m = M.size() == 1 ? M.first() : nullptr;
        // A draft or a referenced note keeps its identity even when empty, so it falls through to
        // the branches below.
        if (m && isEmptyNote(T) && !T->draft() && !r) {
            // Remembered before the note is brought over, because a clone from another notebook is
            // a different record; the flag is put back on whichever note is placed.
            const bool kept = m->hasReference();
            m = bringIntoNotebook(m, topic, nullptr);
            if (m) {
                m->removeFromParent();
                // The position has to be read from T before removeInFavour deletes it. The moved
                // note then appears where the empty one stood.
                m->setValueForKey(QStringLiteral("mindpos"), T->valueForKey(QStringLiteral("mindpos")));
                m->setHidden(false);
                m->setHasReference(kept);
                m->setNote_date(now);
                removeInFavour(T, m);
                T = m;
            }
        } else if (m && m->canAutoMergeInto(T)) {
            const bool kept = m->hasReference();
            m = bringIntoNotebook(m, topic, nullptr);
            if (m) {
                m->removeFromParent();
                absorb(m, T);
                m->setHasReference(kept);
                T = m;
            }
        } else {
            if (isBare(T))
                T->setNotetitle(QStringLiteral("Group"));
            // Built before the loop, from the notebook of the first moved note: bringIntoNotebook
            // deletes originals as it goes, so the sketches have to be looked up beforehand.
            const QlModelTool::SketchTable sketches = sketchTableOf(M.first()->topicid());
            for (QlBookNote *each : M) {
                // Taken from the original and restored after addChild, for the same reason as in
                // the single-note case.
                const bool kept = each->hasReference();
                QlBookNote *placed = bringIntoNotebook(each, topic, &sketches);
                // A note whose cloning gave nothing is skipped and the others are still placed.
                if (!placed)
                    continue;
                placed->removeFromParent();
                T->addChild(placed);
                placed->setHasReference(kept);
                placed->setHidden(false);
                setCloseForDraft(T);
                saveUnlessSafeMem();
            }
            T->setNote_date(now);
        }
        finishKind(reader, T, work);
    }

    // Copies (an ancestor of the target may be copied under it).
    M = BookViewController::getTopNoteArrayInNotesExcludeNoteSameTopic(work.toCopy, nullptr, false);
    // T may now be the note moved in above, so its kind is tested again. With no excluded note,
    // the filter has dropped just duplicates and notes lying below another listed one.
    if (!M.isEmpty() && !refusedKind(T)) {
        const bool r = hasReferenceOf(T);
        dropUndo()->beginUndoGroup(kDragGroup, info(false));
        // Clones a source into the target's notebook and answers the top clone, or null when no
        // clone was made. Unlike a move, it leaves the source and the references to it alone.
        auto firstClone = [&](QlBookNote *source, const QlModelTool::SketchTable *sketches) -> QlBookNote * {
            QStringList ids;
            if (sketches) {
                QlModelTool::CloneMap map;
                QlModelTool::InProgressMap inProgress;
                ids = t->cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
                    source, topic, map, nullptr, false, inProgress, sketches);
            } else {
                ids = t->cloneNoteToTopic(source, topic);
            }
            return ids.isEmpty() ? nullptr : t->getNoteFromId(ids.first());
        };
        QlBookNote *m = M.size() == 1 ? M.first() : nullptr;
        // As for a move, but the clone takes the empty target's position and the source stays
        // where it is. If no clone was made, T is left unchanged.
        if (m && isEmptyNote(T) && !T->draft() && !r) {
            if (QlBookNote *c = firstClone(m, nullptr)) {
                c->setValueForKey(QStringLiteral("mindpos"), T->valueForKey(QStringLiteral("mindpos")));
                c->setHidden(false);
                c->setNote_date(now);
                removeInFavour(T, c);
                T = c;
            }
        } else if (m && m->canAutoMergeInto(T)) {
            if (QlBookNote *c = firstClone(m, nullptr)) {
                absorb(c, T);
                T = c;
            }
        } else {
            if (isBare(T))
                T->setNotetitle(QStringLiteral("Group"));
            const QlModelTool::SketchTable sketches = sketchTableOf(M.first()->topicid());
            for (QlBookNote *each : M)
                if (QlBookNote *c = firstClone(each, &sketches))
                    T->addChild(c);
            setCloseForDraft(T);
            T->setNote_date(now);
        }
        finishKind(reader, T, work);
    }

    // Draft guard: a reference must not make a draft map contain itself.
    QSet<QString> drafts;
    // Collects the ids that count as drafts: a referenced note that is one itself, and the notes
    // named by its comments when the translated entry is marked as a draft. Comments are followed
    // one level deep.
    for (QlBookNote *ref : work.toReference) {
        if (ref->draft())
            drafts.insert(ref->noteid());
        for (const QVariant &v : ref->notes()) {
            const QVariantMap entry = ref->transLinkNote(v.toMap());
            if (entry.value(QStringLiteral("draft")).toBool())
                drafts.insert(entry.value(QStringLiteral("noteid")).toString());
        }
    }
    // Climbs from T through its parents, with `seen` ending the walk if the parents form a loop.
    // Example: T lies under P, which lies under draft D, and D is dropped as a reference. The walk
    // goes T, P, D, finds D in the set, and no reference is made. One match stops all references
    // of this drop; moves and copies already finished stay.
    if (!drafts.isEmpty() && !T->noteid().isEmpty()) {
        QSet<QString> seen;
        for (QlBookNote *n = T; n && !seen.contains(n->noteid()); n = n->parentNote()) {
            seen.insert(n->noteid());
            if (drafts.contains(n->noteid())) {
                // An empty target would remain with nothing in it, so it is deleted and null is
                // answered. A caller that goes on to use the result must allow for that.
                if (isEmptyNote(T)) {
                    const QString tTopic = T->topicid();
                    t->deleteBookNote(T->noteid());
                    dropPost(QStringLiteral("RefreshAfterDBChange"), reader,
                             {{QStringLiteral("topicid"), tTopic}});
                    return nullptr;
                }
                return T;
            }
        }
    }

    // References.
    if (!work.toReference.isEmpty() && !refusedKind(T)) {
        const bool r = hasReferenceOf(T);
        dropUndo()->beginUndoGroup(kDragGroup, info(false));
        const QStringList made = t->refNotesToTopic(work.toReference, topic);
        QlBookNote *first = made.isEmpty() ? nullptr : t->getNoteFromId(made.first());
        // The count is that of the notes asked for, and `first` must exist as well, so a failed
        // reference never replaces the target.
        if (first && work.toReference.size() == 1 && isEmptyNote(T) && !r && !T->draft()) {
            first->setValueForKey(QStringLiteral("mindpos"), T->valueForKey(QStringLiteral("mindpos")));
            first->setHidden(false);
            first->setNote_date(now);
            removeInFavour(T, first);
            // The merge question is put to the note being referenced, while it is the newly made
            // reference that takes the target's place.
            T = first;
        } else if (first && work.toReference.size() == 1 && work.toReference.first()->canAutoMergeInto(T)) {
            absorb(first, T);
            T = first;
        } else {
            if (isBare(T))
                T->setNotetitle(QStringLiteral("Group"));
            for (const QString &id : made)
                if (QlBookNote *c = t->getNoteFromId(id))
                    T->addChild(c);
            setCloseForDraft(T);
            T->setNote_date(now);
        }
        finishKind(reader, T, work);
    }
    // Possibly a different note from the one passed in, which may have been deleted on the way.
    return T;
}

} // namespace

// Answers the topmost of the given notes in their original order: no nulls, no repeats, nothing
// below another listed note, and neither `exclude` nor its ancestors. Example: for A, its child B,
// and C, with an excluded note D whose parent is C, B falls out as lying below A and C as an
// ancestor of D, so A alone remains.
QList<QlBookNote *> BookViewController::getTopNoteArrayInNotesExcludeNoteSameTopic(
    const QList<QlBookNote *> &notes, QlBookNote *exclude, bool sameTopic)
{
    auto t = dropTool();
    QSet<QString> ancestors;
    if (exclude && t) {
        QlBookNote *n = exclude;
        // The set begins with `exclude` itself and also ends the climb if the chain loops. A note
        // in a group is followed to its group note, and any other to its parent.
        while (n && !ancestors.contains(n->noteid())) {
            ancestors.insert(n->noteid());
            const QString group = n->groupnoteid();
            n = !group.isEmpty() ? t->getNoteFromId(group) : t->getParentNote(n->noteid());
        }
    }
    // Gathered in full before the second pass, so that a child listed ahead of its parent is still
    // recognised as lying below it.
    QSet<QString> inArray;
    for (QlBookNote *n : notes)
        if (n)
            inArray.insert(n->noteid());
    QList<QlBookNote *> out;
    for (QlBookNote *n : notes) {
        if (!n)
            continue;
        bool below = false;
        // Starting with the note's own id ends the walk when the parents lead back to it.
        QSet<QString> walked{n->noteid()};
        for (QlBookNote *p = n->parentNote(); p && !walked.contains(p->noteid()); p = p->parentNote()) {
            walked.insert(p->noteid());
            if (inArray.contains(p->noteid())) {
                below = true;
                break;
            }
        }
        if (below || ancestors.contains(n->noteid()))
            continue;
        // Applies when both the flag and an excluded note are given. The calls in
        // moveCopyReference pass false, which is how notes of other notebooks get through.
        if (sameTopic && exclude && n->topicid() != exclude->topicid())
            continue;
        if (!out.contains(n))
            out.append(n);
    }
    return out;
}

void BookViewController::registerDropObservers()
{
    // No sender is named, so a post from any object arrives here; dragToNote decides whether it
    // concerns this reader.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("DragToNote"), nullptr, [this](const Notification &n) { dragToNote(n); });
}

void BookViewController::dragToNote(const Notification &n)
{
    // A reader that fails either check ignores the request. Were several readers to act on one
    // post, its contents would be added more than once.
    if (!CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n)
        || !ReaderHosts::isMainReader(this))
        return;
    const QVariantMap &info = n.userInfo;
    QlBookNote *note = noteFromDropValue(info.value(QStringLiteral("note")),
                                         info.value(QStringLiteral("noteid")).toString());
    auto *page = qobject_cast<PDFPageView *>(info.value(QStringLiteral("destPageView")).value<QObject *>());
    // One destination is enough. Past this point, if there is no usable note, `page` is known to
    // be non-null, which the last line of this method relies on.
    if ((!note || note->noteid().isEmpty()) && !page)
        return;
    auto t = dropTool();
    // Converting happens before any note is touched. The callback stores media under its hash
    // unless that hash is already held, so a repeated picture is not stored again.
    const ReaderDrop::Sources sources = ReaderDrop::sourcesFromInfo(info);
    const ReaderDrop::Converted converted = ReaderDrop::convert(
        sources, [t](const QByteArray &bytes, const QString &hash) {
            if (t && !t->hasMedia(hash))
                t->setMediaForHash(bytes, hash);
        });
    if (!converted.refusedFiles.isEmpty()) {
        // Over the pane the paste or drop came from, when it is one, else over the reader.
        QWidget *over = n.object && n.object->isWidgetType() ? static_cast<QWidget *>(n.object) : view();
        // The widget's area in its window's coordinates: its top-left corner mapped to the window,
        // with its own size. Without a widget the rectangle is empty.
        const QRectF frame = over ? QRectF(QPointF(over->mapTo(over->window(), QPoint(0, 0))), QSizeF(over->size()))
                                  : QRectF();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowHUD"), this,
            {{QStringLiteral("message"), ReaderDrop::refusalSummary(converted.refusedFiles)},
             {QStringLiteral("duration"), 3.0},
             {QStringLiteral("frame"), frame}});
    }
    if (note && !note->noteid().isEmpty()) {
        // An empty object list still goes on when no file was refused, because bound drawings
        // travel in a list of their own and may be all there is. Examples: one image and one
        // refused file are applied; a refused file alone goes to the branch below.
        if (!converted.objects.isEmpty() || converted.refusedFiles.isEmpty()) {
            applyDroppedObjects(note, converted, info, sources.own);
        } else if (t && isEmptyNote(note)
                   && note->highlight_date().secsTo(QDateTime::currentDateTime()) < kMadeForDropSeconds) {
            // A note made just now to take the files (dropped on empty space, pasted without a
            // row) is not left behind empty when none of them gives anything.
            const QString topic = note->topicid();
            t->deleteBookNote(note->noteid());
            dropPost(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), topic}});
        }
        return;
    }
    // Reached without a target note. The page gets the converted objects and the raw drop
    // location, and does its own placing.
    page->dropObjectsAtPos(converted.objects, info.value(QStringLiteral("draggingLocation")).toPointF());
}

void BookViewController::applyDroppedObjects(QlBookNote *T, const ReaderDrop::Converted &dropped,
                                             const QVariantMap &info, bool own)
{
    auto t = dropTool();
    if (!t || !T)
        return;
    // Kept apart from T, which may be replaced or deleted below: the cache must be ended for the
    // topic it was begun for. The method has no return between the two calls, and one added there
    // would have to end the cache too.
    const QString cacheTopic = T->topicid();
    t->beginCacheMindlinksOfTopic(cacheTopic);
    DropWork work;
    work.topics.insert(T->topicid());
    // Not constant, because a link-only address raises it to 2 inside the loop, and it keeps that
    // value for the objects that follow. At 2, a linked note is given a link back to the target.
    int linkType = info.value(QStringLiteral("draggingLinkType")).toInt();
    const bool linkOnly = info.value(QStringLiteral("linkOnly")).toBool();
    QObject *localContext = info.value(QStringLiteral("draggingLocalContext")).value<QObject *>();

    // Map ink goes to the note through the map it was dragged from.
    if (!dropped.boundDrawings.isEmpty() && localContext && ReaderHosts::shared().bindDrawing)
        for (const QByteArray &drawing : dropped.boundDrawings)
            ReaderHosts::shared().bindDrawing(localContext, drawing, T);

    int images = 0;
    for (const QVariant &o : dropped.objects)
        if (o.typeId() == QMetaType::QImage)
            ++images;
    // A lone image goes into the target's own comments even when children are preferred. With the
    // preference set, one image gives a comment, and three images give three child notes.
    const bool imagesAsChildren = info.value(QStringLiteral("preferAddChild")).toBool() && images != 1;
    QlUndoManager *undo = dropUndo();
    // Captures T by reference, so a group opened after an excerpt has replaced the target carries
    // the excerpt's id.
    auto groupInfo = [&T] {
        return QVariantMap{{QStringLiteral("noteid"), T->noteid()}, {QStringLiteral("topicid"), T->topicid()}};
    };

    // Drawings met in the loop, kept to be named in the notification after it.
    QVariantList drawings;
    for (qsizetype index = 0; index < dropped.objects.size(); ++index) {
        const QVariant object = dropped.objects.at(index);
        const bool last = index == dropped.objects.size() - 1;
        const bool isImage = object.typeId() == QMetaType::QImage;
        const bool isRich = object.typeId() == QMetaType::QVariantMap;
        const bool isDrawing = object.metaType() == QMetaType::fromType<ink::InkDrawing>();
        if (isDrawing)
            drawings.append(object);
        // Rich text contributes its plain text; images and drawings give an empty string, so the
        // address and title handling below finds nothing in them.
        const QString string = isRich ? object.toMap().value(kText).toString()
                                      : (isImage || isDrawing ? QString() : object.toString());
        bool groupOpen = false;
        bool handled = false;

        // A selection dragged from a reader of the same notebook becomes an excerpt.
        if (info.value(QStringLiteral("draggingFromSelection")).toBool()) {
            // When the drag's context is not a reader, the selection is taken from this one.
            auto *source = qobject_cast<BookViewController *>(localContext);
            if (!source)
                source = this;
            // A selection from another notebook is not excerpted; it continues below as an
            // ordinary object.
            if (source->currTopicId() == T->topicid()) {
                QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
                coach->setTaskDragToNoteCount(coach->taskDragToNoteCount() + 1);
                undo->beginUndoGroup(kDragGroup, groupInfo());
                groupOpen = true;
                QlTopic *topic = t->getTopicFromId(T->topicid());
                // Making the highlight may change the topic's own mind links, so they are saved
                // here and put back right after it. The excerpt gets its place from the target in
                // the branches below.
                const QString rootLinks = topic ? topic->mindlinks() : QString();
                QlBookNote *X = source->highlightFromSelection();
                if (topic)
                    topic->setMindlinks(rootLinks);
                if (X) {
                    // Decides whether the target must survive. A title and ordinary comments do
                    // not count: a note with a title and one text comment is replaced, and the
                    // excerpt takes over both. An excerpt, overlay, link comment, draft state,
                    // reference or being the map's focus note keeps it.
                    const bool substantial = !T->highlight_pic().isEmpty() || !T->highlight_text().isEmpty()
                        || !T->highlights().isEmpty() || hasLinkComment(T) || T->draft() || hasReferenceOf(T)
                        || T->noteid() == ReaderHosts::board(this)->topicFocusNoteId();
                    if (T->groupMode()) {
                        X->setHidden(false);
                        T->addChild(X);
                    } else if (substantial) {
                        // A target that stays either merges the excerpt into itself or takes it as
                        // a child. The user setting, a summary target or the request's own
                        // preference selects merging.
                        if (dropSetting(QStringLiteral("quillon_alwaysmergedrag")) || T->summary()
                            || info.value(QStringLiteral("preferMerge")).toBool()) {
                            T->addNoteLink(X);
                        } else {
                            X->setHidden(false);
                            T->addChild(X);
                        }
                    } else {
                        // The excerpt steps into the target's place and takes its position, title,
                        // links, summary state, comments and grouped notes. All of it is read
                        // before removeInFavour deletes the target.
                        X->setValueForKey(QStringLiteral("mindpos"), T->valueForKey(QStringLiteral("mindpos")));
                        X->setNotetitle(T->notetitle());
                        X->setMindlinks(T->mindlinks());
                        T->setMindlinks(QString());
                        X->setSummary(T->summary());
                        X->setNotesAndUpdateMediaList(T->notes());
                        T->setNotes({});
                        T->updateMediaList();
                        X->setHidden(T->hidden());
                        for (QlBookNote *merged : t->getNotesInGroupTopicid(T->noteid(), T->topicid()))
                            merged->setGroupnoteid(X->noteid());
                        // However young the empty note is, links to it follow the excerpt.
                        removeInFavour(T, X);
                        // The remaining objects, and the notes collected for later, now go to the
                        // excerpt.
                        T = X;
                    }
                    T->setNote_date(QDateTime::currentDateTime());
                    undo->endUndoGroup(false);
                    groupOpen = false;
                    handled = true;
                }
            }
        }

        // Also reached when a selection gave no excerpt. Its undo group is then still open; the
        // step below reuses it instead of opening a second, and the end of this branch closes it.
        if (!handled) {
            // Note addresses: only in this application's own drags.
            QString S = ReaderDrop::currentScheme(string);
            // A link-only drag must not move or copy anything. The addresses are rewritten to the
            // plain form before the searches below: "//notecut/X" becomes "//note/X", so it is
            // kept as a text comment, and the raised link type gives the other note its link back.
            if (own && linkOnly && !isImage && !isRich) {
                if (S.contains(QLatin1String("//noteref/")) || S.contains(QLatin1String("//notecut/"))
                    || S.contains(QLatin1String("//notecopy/")))
                    linkType = 2;
                S.replace(QStringLiteral("//noteref/"), QStringLiteral("//note/"));
                S.replace(QStringLiteral("//notecut/"), QStringLiteral("//note/"));
                S.replace(QStringLiteral("//notecopy/"), QStringLiteral("//note/"));
            }
            // Requiring `own` here is what keeps an address from elsewhere as text: the three ids
            // stay empty, nothing is collected, and the string takes the title or comment path.
            const bool addresses = own && !isImage && !isRich && !isDrawing;
            const QString cutId = addresses ? ReaderDrop::findNoteAddress(S, AddressKind::Cut) : QString();
            const QString copyId = addresses ? ReaderDrop::findNoteAddress(S, AddressKind::Copy) : QString();
            const QString refId = addresses ? ReaderDrop::findNoteAddress(S, AddressKind::Reference) : QString();
            // Collected notes are handled after the objects, each kind as one step of its own:
            // their object leaves no step.
            const bool collecting = !cutId.isEmpty() || !copyId.isEmpty() || !refId.isEmpty();
            if (!collecting && !groupOpen) {
                undo->beginUndoGroup(kDragGroup, groupInfo());
                groupOpen = true;
            }
            // A working copy. Additions reach the note when the list is written back below; for a
            // collected address it is dropped unchanged.
            QVariantList C = T->notes();
            if (isImage) {
                QImage image = object.value<QImage>();
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                // The key is the digest of the encoded PNG, so equal bytes share one stored entry.
                const QString hash = QlDocIdentity::dataMD5(png);
                if (!t->hasMedia(hash))
                    t->setMediaForHash(png, hash);
                QVariantMap comment{{kType, QStringLiteral("PaintNote")},
                                    {QStringLiteral("paint"), hash},
                                    {QStringLiteral("size"), QSizeF(image.size())}};
                if (imagesAsChildren) {
                    // Each image becomes a note of its own with the picture as its one comment. It
                    // takes the book, notebook and style of the target, and is attached after its
                    // fields are set.
                    auto *child = dynamic_cast<QlBookNote *>(
                        t->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
                    if (child) {
                        putAuthor(comment, child);
                        child->setNoteid(QlAppServices::instance().GetUUID());
                        child->setBookmd5(T->bookmd5());
                        child->setTopicid(T->topicid());
                        child->setHighlight_date(QDateTime::currentDateTime());
                        child->setNote_date(T->highlight_date());
                        child->setHighlight_style(T->highlight_style());
                        child->setNotesAndUpdateMediaList({comment});
                        T->addChild(child);
                    }
                } else {
                    putAuthor(comment, T);
                    C.append(comment);
                }
            } else if (isDrawing) {
                // Stored from its own top-left corner, 1024 units wide, as drawn comments are.
                const ink::InkDrawing drawing = object.value<ink::InkDrawing>();
                const QRectF b = drawing.bounds();
                // Example: bounds at (100, 50) measuring 512 by 256 give a scale of 2 and a stored
                // size of 1024 by 512.
                const double scale = 1024 / b.width();
                // The left factor applies first, so the corner is shifted to the origin before
                // scaling. In the reverse order (100, 50) would become (200, 100) and the unscaled
                // shift would leave it at (100, 50).
                const ink::InkDrawing placed = drawing.transformed(
                    QTransform::fromTranslate(-b.x(), -b.y()) * QTransform::fromScale(scale, scale));
                const QString hash = saveDrawing(placed.toBytes(), QString(), *t);
                QVariantMap comment{{kType, QStringLiteral("PaintNote")},
                                    {QStringLiteral("drawing"), hash},
                                    {QStringLiteral("size"), QSizeF(1024, b.height() * scale)}};
                putAuthor(comment, T);
                C.append(comment);
            } else {
                // Plain text dropped on a blank note becomes its title. A link or rich text
                // anywhere in the drop rules that out for all its objects. With two strings on a
                // blank note, the first becomes the title, and the second a comment because the
                // title is then taken.
                const bool titleFree = T->highlight_pic().isEmpty() && T->highlight_text().isEmpty()
                    && T->highlights().isEmpty() && T->notes().isEmpty() && T->notetitle().isEmpty()
                    && !dropped.linkDropped && !dropped.richTextDropped;
                if (titleFree && !collecting) {
                    T->setNotetitle(QlNoteMarkup::makeTitle(string));
                } else if (isRich) {
                    const QVariantMap d = object.toMap();
                    QVariantMap comment{{kText, d.value(kText)},
                                        {QStringLiteral("html"), d.value(QStringLiteral("html"))},
                                        {kType, QStringLiteral("HtmlNote")}};
                    // A comment carries either the media list or the rtf, with the media list
                    // preferred.
                    if (d.contains(QStringLiteral("medialst")))
                        comment.insert(QStringLiteral("medialst"), d.value(QStringLiteral("medialst")));
                    else
                        comment.insert(QStringLiteral("rtf"), d.value(QStringLiteral("rtf")));
                    putAuthor(comment, T);
                    C.append(comment);
                } else {
                    if (addresses && linkType == 2) {
                        const QString linked = ReaderDrop::findNoteAddress(S, AddressKind::Link);
                        QlBookNote *other = linked.isEmpty() ? nullptr : t->getNoteFromId(linked);
                        // A note linked to itself gets no link back. Otherwise the back link is
                        // stored at once on the other note, inside the undo group open for this
                        // object.
                        if (other && other != T) {
                            QVariantList theirs = other->notes();
                            QVariantMap back{{kText, QStringLiteral("corvanelle3app://note/") + T->noteid()},
                                             {kType, QStringLiteral("TextNote")}};
                            putAuthor(back, other);
                            theirs.append(back);
                            other->setNotesAndUpdateMediaList(theirs);
                            other->setNote_date(QDateTime::currentDateTime());
                            // The other note may belong to another notebook, which then has to be
                            // covered by the refresh too.
                            work.topics.insert(other->topicid());
                        }
                    }
                    // One object goes into one list at most: cut is considered before copy, and
                    // copy before reference. An address whose note cannot be found adds nothing.
                    if (!cutId.isEmpty()) {
                        if (QlBookNote *moved = t->getNoteFromId(cutId)) {
                            work.toMove.append(moved);
                            // The notebook losing the note needs a refresh as well as the one
                            // gaining it.
                            work.topics.insert(moved->topicid());
                        }
                    } else if (!copyId.isEmpty() || !refId.isEmpty()) {
                        QlBookNote *named = t->getNoteFromId(!copyId.isEmpty() ? copyId : refId);
                        if (named)
                            (!copyId.isEmpty() ? work.toCopy : work.toReference).append(named);
                    } else {
                        QVariantMap comment{{kText, S}, {kType, QStringLiteral("TextNote")}};
                        putAuthor(comment, T);
                        C.append(comment);
                    }
                }
            }
            if (!collecting) {
                // The page the drag came from, once per note.
                if (info.value(QStringLiteral("draggingFromWeb")).toBool()
                    && dropSetting(QStringLiteral("quillon_dragsourceurl"))
                    && ReaderHosts::shared().browserPageAddress) {
                    // Compared without regard to case against the text comments, including one
                    // added just above. Three objects dragged from one page therefore leave its
                    // address once.
                    const QString address = ReaderHosts::shared().browserPageAddress(this);
                    bool present = false;
                    for (const QVariant &v : C) {
                        const QVariantMap m = v.toMap();
                        if (m.value(kType).toString() == QLatin1String("TextNote")
                            && m.value(kText).toString().compare(address, Qt::CaseInsensitive) == 0)
                            present = true;
                    }
                    if (!address.isEmpty() && !present)
                        C.append(QVariantMap{{kText, address}, {kType, QStringLiteral("TextNote")}});
                }
                // Written back even when the text became the title and the list is unchanged, so
                // the media list is updated on each path.
                T->setNotesAndUpdateMediaList(C);
                T->setNote_date(QDateTime::currentDateTime());
            }
            if (groupOpen)
                undo->endUndoGroup(false);
        }
        t->setTopicDirty(m_currTopicId);
        // Saved after each object, while the notifications wait for the last one, so observers
        // reload once for the whole loop.
        t->savedb();
        if (last) {
            dropPost(QStringLiteral("ReloadDigestNotes"), this,
                     {{QStringLiteral("note"), T->noteid()}, {QStringLiteral("command"), QStringLiteral("modify")}});
            QVariantMap refresh;
            if (work.topics.size() < 2)
                refresh.insert(QStringLiteral("topicid"), T->topicid());
            dropPost(QStringLiteral("RefreshAfterDBChange"), this, refresh);
        }
    }
    // The map the ink came from takes it off once it is safely in the note.
    if (!drawings.isEmpty() && info.value(QStringLiteral("enableDrawingCut")).toBool())
        dropPost(QStringLiteral("DrawingPasted"), this, {{QStringLiteral("drawingList"), drawings}});
    // Called after the loop because an excerpt may have replaced T until then. The answer is not
    // needed, as nothing below uses the target.
    moveCopyReference(this, T, work);
    t->endCacheMindlinksOfTopic(cacheTopic);
}

// ---- The system drag over the pages ----

QlDropTarget *BookViewController::checkDragging(const QVariantMap &info)
{
    // The view that accepted the previous position is told the drag has left before a new one is
    // sought, so it does not keep its drop feedback. The guard is the widget recorded along with
    // the target; both must be non-null before the target is called.
    if (m_lastDragObj && m_lastDragGuard)
        m_lastDragObj->exitDragging(info);
    m_lastDragObj = nullptr;
    m_lastDragGuard = nullptr;
    QWidget *v = view();
    // Drags of this type are not accepted over the pages, whatever else they carry.
    if (!v || anyItemHasMime(draggingItems(info, false), pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink"))))
        return nullptr;
    const QPointF windowPoint = info.value(QStringLiteral("draggingLocation")).toPointF();
    // The location is in window coordinates and is mapped into each widget before its bounds are
    // tested. Points outside this view are refused before any page is asked.
    const QPoint inView = v->window() ? v->mapFrom(v->window(), windowPoint.toPoint()) : windowPoint.toPoint();
    if (!v->rect().contains(inView))
        return nullptr;
    // With a document open the visible pages are asked in turn and the first to accept wins;
    // otherwise the video's timeline is asked.
    if (m_pdfViewHandle) {
        for (PDFPageScrollView *page : visiblePages()) {
            PDFPageView *pv = page->imageView();
            if (!pv || !pv->isVisible())
                continue;
            const QPoint inPage = pv->mapFrom(v->window(), windowPoint.toPoint());
            if (!pv->rect().contains(inPage))
                continue;
            if (QlDropTarget *answer = pv->checkDragging(info)) {
                m_lastDragObj = answer;
                m_lastDragGuard = pv;
                // Answers this controller, not the inner target, so the later exit and drop calls
                // come here and are passed on to the remembered view.
                return this;
            }
        }
    } else if (ReaderVideoView *video = videoBookView()) {
        if (QlDropTarget *timeline = video->dropTarget())
            if (QlDropTarget *answer = timeline->checkDragging(info)) {
                m_lastDragObj = answer;
                m_lastDragGuard = video;
                return this;
            }
    }
    return nullptr;
}

void BookViewController::exitDragging(const QVariantMap &info)
{
    // Forgetting the target after passing the exit on means a second exit without a new hover does
    // nothing.
    if (m_lastDragObj && m_lastDragGuard)
        m_lastDragObj->exitDragging(info);
    m_lastDragObj = nullptr;
    m_lastDragGuard = nullptr;
}

bool BookViewController::performDragOperation(const QVariantMap &info)
{
    // False when no view had accepted the drag. The target is cleared whatever the outcome, so a
    // drop is delivered once and the next one needs a fresh checkDragging.
    const bool done = m_lastDragObj && m_lastDragGuard && m_lastDragObj->performDragOperation(info);
    m_lastDragObj = nullptr;
    m_lastDragGuard = nullptr;
    return done;
}
