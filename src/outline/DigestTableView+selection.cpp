// SPDX-License-Identifier: AGPL-3.0-or-later
// Commands on the selected notes: the selection queries, recolouring, deleting and hiding
// (cards or trees), and grouping and merging notes.
#include "DigestTableView.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/ui/WidgetAnchor.h>

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <set>

namespace {

void postSelection(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Passes the note's object id instead of its pointer. A null note becomes an invalid QVariant, so
// a list built from this keeps one entry per note.
QVariant selectionNoteValue(QlBookNote *note)
{
    return note ? QVariant::fromValue(note->objectId()) : QVariant();
}

void selectionEvent(const QString &name, const QVariantMap &info)
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(name, info);
}

} // namespace

// ----- Selection queries -----

QList<TableIndex> DigestTableView::sortedIndexPathsForSelectedRows() const
{
    // Two sources feed the result: the table's selected rows and the note ids in m_selNotes. The
    // set drops rows found through both and orders by section, then row: (0,5), (0,2), (0,5) comes
    // out as (0,2), (0,5).
    std::set<std::pair<int, int>> positions;
    for (const TableIndex &i : selectedRows())
        positions.insert({i.section, i.row});
    if (!m_selNotes.isEmpty()) {
        for (const OutlineRow *row : m_infoLst) {
            if (m_selNotes.contains(row->noteid)) {
                const TableIndex i = indexPathOfRow(row);
                if (i.section >= 0)
                    positions.insert({i.section, i.row});
            }
        }
    }
    QList<TableIndex> out;
    for (const auto &[s, r] : positions)
        out << TableIndex{s, r};
    return out;
}

// The multi-row selection counts only in editing mode. Otherwise the cursor row stands alone, or
// the list is empty when there is no cursor row.
QList<TableIndex> DigestTableView::selectionPositions() const
{
    if (isEditing())
        return sortedIndexPathsForSelectedRows();
    const TableIndex sel = selIndexPath();
    if (sel.section < 0)
        return {};
    return {sel};
}

QList<QlBookNote *> DigestTableView::getNoteArrayInSelection() const
{
    QList<QlBookNote *> out;
    for (const TableIndex &i : selectionPositions()) {
        if (const OutlineRow *row = rowFromIndexPath(i); row && row->note)
            out << row->note;
    }
    return out;
}

// Keeps the selected notes that have no selected ancestor, so that work on a tree does not meet a
// note twice, once by itself and once through its ancestor. With A over B over C, and A and C
// selected, C's walk passes B, reaches A and drops C; only A is returned.
QList<QlBookNote *> DigestTableView::getTopNoteArrayInSelection() const
{
    // The ids are gathered in a first pass because a note can be judged only once the whole
    // selection is known.
    QSet<QString> chosen;
    const QList<TableIndex> positions = selectionPositions();
    for (const TableIndex &i : positions) {
        if (const OutlineRow *row = rowFromIndexPath(i); row && !row->noteid.isEmpty())
            chosen.insert(row->noteid);
    }
    QList<QlBookNote *> out;
    for (const TableIndex &i : positions) {
        const OutlineRow *row = rowFromIndexPath(i);
        if (!row || row->noteid.isEmpty() || !row->note)
            continue;
        if (!row->parentNote) {
            out << row->note;
            continue;
        }
        if (row->parentNote->noteid.isEmpty())
            continue;
        bool under = false;
        for (const OutlineRow *p = row->parentNote; p && !under; p = p->parentNote)
            under = chosen.contains(p->noteid);
        if (!under)
            out << row->note;
    }
    return out;
}

// Joins the notes known by id with those of the selected rows, whether or not the table is in
// editing mode. Notes from m_selNotes come first and need no listed row; the row pass then skips
// ids already in that set, so a note is not added by both passes.
QList<QlBookNote *> DigestTableView::selectedNotes() const
{
    QList<QlBookNote *> out;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (tool && !m_selNotes.isEmpty())
        out = tool->getNotesFromIds(QStringList(m_selNotes.begin(), m_selNotes.end()));
    for (const TableIndex &i : sortedIndexPathsForSelectedRows()) {
        const OutlineRow *row = rowFromIndexPath(i);
        if (row && row->note && !m_selNotes.contains(row->noteid))
            out << row->note;
    }
    return out;
}

// ----- Recolouring -----

void DigestTableView::multiColor(QWidget *sender)
{
    const QRectF rect(anchorRectIn(sender, window()));
    QVariantList notes;
    for (QlBookNote *note : selectedNotes())
        notes << selectionNoteValue(note);
    postSelection(QStringLiteral("ChangeNoteColor"), this,
         {{QStringLiteral("rect"), rect}, {QStringLiteral("notes"), notes},
          {QStringLiteral("view"), QVariant::fromValue<QObject *>(window())}});
}

bool DigestTableView::multiCopyTo(QWidget *sender)
{
    const QList<QlBookNote *> tops = getTopNoteArrayInSelection();
    return !tops.isEmpty() && m_host->copyNotesToNotebook(sender, currTopic, tops);
}

bool DigestTableView::multiCopyToFlashcards(QWidget *sender)
{
    const QList<QlBookNote *> tops = getTopNoteArrayInSelection();
    if (tops.isEmpty())
        return false;
    // The host gets two lists: the selected notes that have an id, and the top ones. With parent A
    // and its child C selected, notes holds both and tops only A.
    QList<QlBookNote *> notes;
    for (QlBookNote *n : getNoteArrayInSelection()) {
        if (!n->noteid().isEmpty())
            notes << n;
    }
    return m_host->copyNotesToDeck(sender, currTopic, notes, tops, m_host->studyMode() == 2);
}

// ----- Deleting and hiding -----

bool DigestTableView::askDelete(int count)
{
    const QString message = deckMode() ? tr("DeleteCardTreeWarning %n", nullptr, count)
                                       : tr("DeleteNoteTreeWarning %n", nullptr, count);
    // A confirmDelete hook, when set, answers in place of the dialog, and no message box opens.
    if (confirmDelete)
        return confirmDelete(message);
    // Escape and closing the dialog keep the notes; the destructive button is never the
    // default.
    QMessageBox box(QMessageBox::Warning, tr("DeleteNoteWarningTitle"), message, QMessageBox::NoButton, this);
    QPushButton *remove = box.addButton(tr("OKButton"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(tr("CancelButton"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}

// Finishes what deleteMultiCard and deleteMultiTree begin. The caller must have checked the model
// tool and opened an undo group, which is closed here, so the cards associated with the deleted
// notes go in the same undo step as the notes.
void DigestTableView::deleteCardsOf(const QStringList &deleted, const QString &topicid)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    for (const QVariantMap &card : tool->getCardsAssociatedWithNotes(deleted)) {
        const QString id = card.value(QStringLiteral("noteid")).toString();
        if (!id.isEmpty())
            tool->deleteBookNoteClearTopicHashtags(id, false);
    }
    tool->clearHashtagsOfTopic(topicid);
    tool->endUndoGroup();
    // The refresh is queued after the group is closed. The lambda keeps its own copy of topicid,
    // since the caller's local string may not outlive the call.
    DelayedCall::perform(this, QStringLiteral("delayRefreshDBTopic"), 0, [topicid] {
        postSelection(QStringLiteral("RefreshAfterDBChange"), nullptr, {{QStringLiteral("topicid"), topicid}});
    });
}

// Deletes or hides the selected notes. A note that isTree rejects goes alone, after its children
// are lifted to its parent; one it accepts takes its sub-tree along. Both cases share one undo
// group, opened here and closed in deleteCardsOf.
void DigestTableView::deleteMultiCard(bool autoDeleteTree, bool hide)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    QList<QlBookNote *> notes;
    for (QlBookNote *n : getNoteArrayInSelection()) {
        if (!n->noteid().isEmpty())
            notes << n;
    }
    if (notes.isEmpty() || !tool)
        return;
    // A draft counts as a tree in any case, a closed note only with autoDeleteTree, and a summary
    // not at all.
    auto isTree = [autoDeleteTree](QlBookNote *n) {
        return !n->summary() && (n->draft() || (autoDeleteTree && n->_mindclose()));
    };
    // The count decides whether to ask. A single card and a tree that lists 4 ids make 1 + 4 = 5,
    // so the user is asked; one lone card makes 1 and goes without a question. Hiding is not asked
    // about.
    int count = 0;
    for (QlBookNote *n : std::as_const(notes))
        count += isTree(n) ? int(tool->getAllChildnotesOfNote(n).size()) : 1;
    // Ids are kept instead of pointers because deleting one tree can take later notes of the
    // selection with it; the loop below looks each one up again.
    QStringList ids;
    for (QlBookNote *n : std::as_const(notes))
        ids << n->noteid();
    if (!hide && count >= 2 && !askDelete(count))
        return;
    const QString topicid = tool->getNoteFromId(ids.first()) ? tool->getNoteFromId(ids.first())->topicid() : currTopic;
    tool->beginUndoGroup(QStringLiteral("deleteMultiNotes"), {{QStringLiteral("topicid"), topicid}});
    QStringList deleted;
    for (const QString &id : std::as_const(ids)) {
        QlBookNote *n = tool->getNoteFromId(id);
        if (!n)
            continue; // went with an earlier tree
        if (!isTree(n)) {
            // The children are moved out first, so they are not left under a note that is then
            // deleted or hidden.
            liftChildrenIntoParent(*tool, n, n->topicid());
            if (hide) {
                n->setHidden(true);
            } else {
                deleted << id;
                tool->deleteBookNote(id);
            }
        } else if (hide) {
            for (const QString &sub : tool->getAllChildnotesOfNote(n)) {
                QlBookNote *x = tool->getNoteFromId(sub);
                if (!x)
                    continue;
                tool->removeAllMindLinkersTopicid(sub, x->topicid());
                x->setHidden(true);
            }
        } else {
            tool->deleteBookNoteTreeAuthorNoteidLstEverMap(id, m_host->authorForWriting(topicid), &deleted, nullptr);
        }
    }
    // After hiding, deleted is empty, yet the call is still needed: it ends the undo group and
    // queues the refresh.
    deleteCardsOf(deleted, topicid);
}

void DigestTableView::deleteMultiTree()
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    // Working from the top notes is enough, as a selected note further down goes with the tree
    // above it.
    const QList<QlBookNote *> tops = getTopNoteArrayInSelection();
    if (tops.isEmpty() || !tool)
        return;
    const QString topicid = tops.first()->topicid();
    QStringList ids;
    for (QlBookNote *n : tops) {
        if (!n->noteid().isEmpty())
            ids << n->noteid();
    }
    tool->beginUndoGroup(QStringLiteral("deleteMultiNotes"), {{QStringLiteral("topicid"), topicid}});
    QStringList deleted;
    for (const QString &id : std::as_const(ids)) {
        if (tool->getNoteFromId(id))
            tool->deleteBookNoteTreeAuthorNoteidLstEverMap(id, m_host->authorForWriting(topicid), &deleted, nullptr);
    }
    deleteCardsOf(deleted, topicid);
}

// ----- Grouping and merging -----

void DigestTableView::processNewNote(QlBookNote *note)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool ? tool->getTopicFromId(currTopic) : nullptr;
    if (!note || !topic)
        return;
    // The deck is named in the topic's reviewTopic option. Without one, or when that deck is not
    // found, the note is not copied.
    const QString deck = topic->options().value(QStringLiteral("reviewTopic")).toString();
    if (deck.isEmpty() || !tool->hasTopic(deck))
        return;
    const QString noteid = note->noteid();
    // The note id is part of the call's name, so pending copies of different notes have different
    // names. The lambda looks note and deck up again, as either may be deleted during the delay.
    DelayedCall::perform(this, QStringLiteral("syncFlashcards") + noteid, 500, [this, noteid, deck] {
        const std::shared_ptr<QlModelTool> t = modelTool();
        QlBookNote *n = t ? t->getNoteFromId(noteid) : nullptr;
        if (!n || !t->hasTopic(deck))
            return;
        t->beginUndoGroup(QStringLiteral("syncFlashcards"), {{QStringLiteral("topicid"), currTopic}});
        t->cloneNotesToFlashcardsToTopic({n}, deck);
        t->setTopicDirty(deck);
        t->endUndoGroup();
    });
}

// Puts the top selected notes under a new group note or, with merge, joins them into one note.
// Returns the target: the new note, or the first candidate when a merge has just one. Returns null
// when there is no context, no candidate or the insert fails.
QlBookNote *DigestTableView::multiGroup(bool merge)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    QList<QlBookNote *> candidates;
    for (QlBookNote *n : getTopNoteArrayInSelection()) {
        if (!n->summary() && !n->draft())
            candidates << n;
    }
    if (candidates.isEmpty())
        return nullptr;
    QlBookNote *first = candidates.first();
    QlBookNote *parent = first->parentNote();
    // Stays true only if the first candidate has a parent and the others have the same one by id.
    // Parents P, P, P keep it true; P, P, Q make it false.
    bool shareParent = parent != nullptr;
    bool allHidden = true;
    for (QlBookNote *c : std::as_const(candidates)) {
        allHidden = allHidden && c->hidden();
        if (c == first)
            continue;
        QlBookNote *p = c->parentNote();
        if (!p || !parent || p->noteid() != parent->noteid())
            shareParent = false;
    }
    const QString topicid = first->topicid();
    tool->beginUndoGroup(QStringLiteral("groupMultiNotes"), {{QStringLiteral("topicid"), topicid}});
    // Merging also takes in selected notes that lie below a candidate, which the top list leaves
    // out. The contains test keeps a note already listed from being added twice.
    QList<QlBookNote *> sources = candidates;
    if (merge) {
        for (QlBookNote *n : selectedNotes()) {
            if (!n->summary() && !n->draft() && !sources.contains(n))
                sources << n;
        }
    }
    QlBookNote *target = nullptr;
    if (merge && candidates.size() == 1) {
        target = first;
    } else {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        target = dynamic_cast<QlBookNote *>(context->insertNewObject(QStringLiteral("BookNote")));
        if (!target) {
            // The group opened above must be closed on this way out too, or later changes would
            // fall into it.
            tool->endUndoGroup();
            return nullptr;
        }
        target->setNoteid(QlAppServices::instance().GetUUID());
        target->setBookmd5(first->bookmd5());
        target->setTopicid(currTopic);
        target->setHighlight_date(now);
        target->setNote_date(now);
        // The new note starts hidden only when every candidate is hidden; one visible candidate
        // makes it visible.
        target->setHidden(allHidden);
        if (merge) {
            target->setTextFirst(first->textFirst());
        } else {
            target->setNotetitle(tr("Group"));
            target->setGroupMode(true);
        }
        tool->savedb();
        // The new note is listed once: before F under the shared parent, in F's place when F
        // is top-level, else at the study board's focus.
        if (shareParent && parent) {
            parent->insertChildBefore(target, first);
        } else if (!parent) {
            tool->replaceAllMindLinkersNewNoteIdTopicid(first->noteid(), target->noteid(), first->topicid());
            tool->replaceAllReferenceNewNoteId(first->noteid(), target->noteid());
        } else {
            const QString focusId = m_host->topicFocusNoteId();
            QlBookNote *focus = focusId.isEmpty() || focusId.startsWith(QLatin1String("SEARCH:"))
                                    ? nullptr
                                    : tool->getNoteFromId(focusId);
            tool->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(currTopic, target, nullptr, focus);
        }
        processNewNote(target);
    }
    tool->setTopicDirty(target->topicid());
    for (QlBookNote *source : std::as_const(sources)) {
        // After a merge into the first candidate, target is itself among the sources and must not
        // be linked to itself.
        if (source->noteid().isEmpty() || source == target)
            continue;
        if (!merge) {
            target->addChild(source);
        } else if (target->canAddNoteLink(source)) {
            // A source the merge would refuse stays where it is.
            source->removeFromParent();
            target->addNoteLink(source);
        }
    }
    tool->endUndoGroup();
    tool->savedb();
    loadBookNotes(target);
    delaySelChange();
    selectionEvent(merge ? QStringLiteral("OutlineMerge") : QStringLiteral("OutlineGroup"),
                   {{QStringLiteral("count"), int(sources.size())}});
    postSelection(QStringLiteral("RefreshAfterDBChange"), this,
         {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
    return target;
}

// Looks at the next listed row only: a deeper level means it lies below the cursor row. Levels 1
// then 2 give true, 1 then 1 false, and the last row gives false.
bool DigestTableView::canMergeChildren() const
{
    const OutlineRow *row = rowFromIndexPath(selIndexPath());
    if (!row)
        return false;
    const qsizetype at = m_infoLst.indexOf(row);
    return at >= 0 && at + 1 < m_infoLst.size() && m_infoLst.at(at + 1)->level > row->level;
}

void DigestTableView::mergeChildren()
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    const OutlineRow *row = rowFromIndexPath(selIndexPath());
    if (!tool || !row || !row->note)
        return;
    tool->savedb();
    QlBookNote *t = row->note;
    const QString topicid = t->topicid();
    tool->beginUndoGroup(QStringLiteral("mergeChildren"), {{QStringLiteral("topicid"), topicid}});
    // The ids of the sub-tree are read before anything is detached, since detaching changes the
    // tree the list comes from.
    const QStringList ids = tool->getAllChildnotesOfNote(t);
    QList<QlBookNote *> collected;
    for (const QString &id : ids) {
        if (id == t->noteid())
            continue;
        QlBookNote *n = tool->getNoteFromId(id);
        if (!n)
            continue;
        if (!t->canAddNoteLink(n))
            continue; // stays where it is
        n->removeFromParent();
        collected << n;
    }
    // Linking waits until the detaching loop is over, so canAddNoteLink is asked while t still has
    // its old links.
    for (QlBookNote *n : std::as_const(collected)) {
        if (!n->noteid().isEmpty())
            t->addNoteLink(n);
    }
    if (t->qaPartCount() > 1)
        tool->checkStudyOfNoteTopicid(t->noteid(), topicid);
    tool->endUndoGroup();
    loadBookNotes(t);
    delaySelChange();
    selectionEvent(QStringLiteral("OutlineMergeChildren"), {{QStringLiteral("count"), int(ids.size())}});
    postSelection(QStringLiteral("RefreshAfterDBChange"), this,
         {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
}

void DigestTableView::unmerge()
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    const OutlineRow *row = rowFromIndexPath(selIndexPath());
    if (!tool || !row || !row->note)
        return;
    tool->savedb();
    QlBookNote *t = row->note;
    const QString topicid = t->topicid();
    tool->beginUndoGroup(QStringLiteral("unmergeNote"),
                         {{QStringLiteral("noteid"), t->noteid()}, {QStringLiteral("topicid"), topicid}});
    t->unmergeAllNoteLinks();
    tool->endUndoGroup();
    tool->setTopicDirty(topicid);
    // The table is not reloaded here, unlike in mergeChildren; this notification is what announces
    // the change.
    postSelection(QStringLiteral("RefreshAfterDBChange"), nullptr,
         {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
}
