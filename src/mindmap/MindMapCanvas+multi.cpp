// SPDX-License-Identifier: AGPL-3.0-or-later
// Operations on the whole selection (delete, hide, expand, copy elsewhere, recolour) and the
// neighbour searches behind the arrow keys.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>

#include <QDateTime>

#include <algorithm>

namespace mindmap {

namespace {

// A collapsed note takes its hidden branch with it.
bool branchCase(QlBookNote *note)
{
    // A summary note is left out even when it is closed, so deleteMultiCard handles it as a single
    // card.
    return note->_mindclose() && !note->summary();
}

} // namespace

// Takes the selected notes one by one inside a single undo group. With autoDeleteTree a collapsed
// note goes with its branch; otherwise the note goes alone and its children move up into its
// parent's links. With hide the same paths set the hidden flag instead of deleting records.
void MindMapCanvas::deleteMultiCard(bool autoDeleteTree, bool hide)
{
    std::vector<MindMapNote *> nodes = getNoteArrayInSelection();
    if (nodes.empty())
        return;
    // Upper levels come first, so a branch is handled before any selected note inside it. The ids
    // that deletion reports are then skipped further down. The stable sort keeps the selection's
    // order within a level.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](MindMapNote *a, MindMapNote *b) { return a->level() < b->level(); });
    int count = 0;
    if (autoDeleteTree) {
        // One selected note can count for many: a collapsed note whose getAllNotes(false) returns
        // 5 entries makes count 5 and brings up the question below, while an open note adds 1.
        for (MindMapNote *n : nodes)
            count += n->note() && branchCase(n->note()) ? int(n->getAllNotes(false).size()) : 1;
    } else {
        count = int(nodes.size());
    }
    // Hiding never asks, and neither does deleting a single plain note.
    if (count >= 2 && !hide) {
        const int answer = askAlert(tr("Delete notes"),
                                    tr("Delete %n note(s)?", nullptr, count),
                                    {tr("Delete"), tr("Cancel")}, 1);
        // Only answer 0 goes on. The link cache and the undo group are not open yet, so this
        // return has nothing to close.
        if (answer != 0)
            return;
    }
    QlBookNote *firstNote = nodes.front()->note();
    if (!firstNote)
        return;
    QlModelTool *tool = nodes.front()->dbTool();
    const QString topicid = firstNote->topicid();
    // Stays open until endCacheMindlinksOfTopic near the end. Do not add a return between the two
    // calls.
    tool->beginCacheMindlinksOfTopic(topicid);
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("deleteMultiNotes"),
                             {{QStringLiteral("topicid"), topicid}});
    QStringList deleted;
    // Keep the selected notes' records reachable by id: a branch deleted first may take a
    // selected descendant with it.
    QStringList ids;
    // A node without a record adds an empty id, which the loop below passes over.
    for (MindMapNote *n : nodes)
        ids << (n->note() ? n->note()->noteid() : QString());
    for (const QString &id : ids) {
        if (id.isEmpty() || deleted.contains(id))
            continue;
        // The record is looked up afresh in each round, because an earlier round may have removed
        // it together with its branch.
        QlBookNote *note = tool->getNoteFromId(id);
        if (!note)
            continue;
        if (autoDeleteTree && branchCase(note)) {
            if (hide) {
                // Only links from outside the branch go; the branch keeps its own structure,
                // so unhiding brings it back whole.
                const QStringList branch = tool->getAllChildnotesOfNote(note);
                // A set, because membership is tested for each linker of each note in the branch.
                const QSet<QString> inBranch(branch.begin(), branch.end());
                QlTopic *topic = tool->getTopicFromId(topicid);
                for (const QString &b : branch) {
                    QlBookNote *member = tool->getNoteFromId(b);
                    if (!member)
                        continue;
                    for (QlBookNote *linker : tool->getNoteMindLinkersTopicid(b, topicid)) {
                        // A link between two notes of the branch stays. If an outside note links
                        // to b and x, its list shrinks to x.
                        if (inBranch.contains(linker->noteid()))
                            continue;
                        QStringList list = QlModelTool::mindlinksToArray(linker->mindlinks());
                        list.removeAll(b);
                        linker->setMindlinks(QlModelTool::arrayToMindlinks(list));
                        linker->setNote_date(QDateTime::currentDateTimeUtc());
                    }
                    if (topic) {
                        // The topic has a link list of its own. It is written back only if b was
                        // in it, so other topics' records are not touched without need.
                        QStringList roots = QlModelTool::mindlinksToArray(topic->mindlinks());
                        if (roots.removeAll(b) > 0)
                            topic->setMindlinks(QlModelTool::arrayToMindlinks(roots));
                    }
                    member->setHidden(true);
                }
            } else {
                QStringList gone;
                tool->deleteBookNoteTreeAuthorNoteidLstEverMap(id, authorForWriting(), &gone,
                                                               nullptr);
                // The reported ids serve twice: selected notes inside this branch are skipped
                // later, and deleteFlashcardsOf receives them at the end.
                deleted << gone;
            }
            continue;
        }
        // The parent is looked up while the note still exists and is still linked, since its links
        // have to be rewritten before the note goes.
        QlBookNote *parent = tool->getParentNoteTopicid(id, topicid);
        const QString own = note->mindlinks();
        // The splice needs a parent to take the children and children to hand over; a summary note
        // keeps its own links.
        if (parent && !own.isEmpty() && !note->summary()) {
            QStringList list = QlModelTool::mindlinksToArray(parent->mindlinks());
            const int at = int(list.indexOf(id));
            if (at >= 0) {
                // The children take the note's place in order. With parent links a, X, b and X's
                // links c, d, at is 1: removing X leaves a, b, then c goes in at 1 and d at 2,
                // giving a, c, d, b.
                list.removeAt(at);
                const QStringList kids = QlModelTool::mindlinksToArray(own);
                for (int i = 0; i < kids.size(); ++i)
                    list.insert(at + i, kids.at(i));
                parent->setMindlinks(list.join(QLatin1Char('|')));
            }
            parent->setNote_date(QDateTime::currentDateTimeUtc());
            // Emptied after the children have moved up, so that the note does not still claim them
            // when it is hidden or deleted.
            note->setMindlinks(QString());
        }
        if (hide) {
            note->setHidden(true);
        } else {
            deleted << id;
            tool->deleteBookNote(id);
        }
    }
    // When hiding, this list is empty, because both places that fill it run only for deletion.
    deleteFlashcardsOf(deleted);
    // Cleared before the refresh, as the selected nodes stand for notes that are now gone or
    // hidden.
    setSelViewLst({});
    tool->clearHashtagsOfTopic(topicid);
    if (undo) {
        // The store's deletion names a step of its own inside; the step keeps this name.
        undo->beginUndoGroup(QStringLiteral("deleteMultiNotes"), {{QStringLiteral("topicid"), topicid}});
        // Two groups are open at this point, the one from the top of the method and the one just
        // begun, so two ends are needed to balance them.
        undo->endUndoGroup(false);
        undo->endUndoGroup();
    }
    tool->endCacheMindlinksOfTopic(topicid);
    scheduleRefreshDB(topicid);
}

// Deletes each topmost selected note with its whole branch, collapsed or not, and asks nothing
// itself. Selected notes below another selected note need no round of their own, as their
// ancestor's branch includes them.
void MindMapCanvas::deleteMultiTree()
{
    const std::vector<MindMapNote *> tops = getTopNoteArrayInSelection();
    if (tops.empty() || !tops.front()->note())
        return;
    QlModelTool *tool = tops.front()->dbTool();
    const QString topicid = tops.front()->note()->topicid();
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("deleteMultiNotes"),
                             {{QStringLiteral("topicid"), topicid}});
    QStringList deleted;
    for (MindMapNote *n : tops) {
        const QString id = n->noteid();
        // Two selected nodes can carry the same note id, and an earlier branch may have taken this
        // note already. In both cases there is nothing left to delete.
        if (id.isEmpty() || deleted.contains(id) || !tool->getNoteFromId(id))
            continue;
        QStringList gone;
        tool->deleteBookNoteTreeAuthorNoteidLstEverMap(id, authorForWriting(), &gone, nullptr);
        deleted << gone;
    }
    deleteFlashcardsOf(deleted);
    setSelViewLst({});
    tool->clearHashtagsOfTopic(topicid);
    // Same nesting as in deleteMultiCard: the second begin sets the step's name again, and both
    // groups are then closed.
    if (undo) {
        // The store's deletion names a step of its own inside; the step keeps this name.
        undo->beginUndoGroup(QStringLiteral("deleteMultiNotes"), {{QStringLiteral("topicid"), topicid}});
        undo->endUndoGroup(false);
        undo->endUndoGroup();
    }
    scheduleRefreshDB(topicid);
}

// Opens or closes each topmost selected note and everything below it, in one undo step.
// Descendants change even if they were not selected themselves.
void MindMapCanvas::multiExpandOrCollapse(bool expand)
{
    const std::vector<MindMapNote *> tops = getTopNoteArrayInSelection();
    if (tops.empty() || !tops.front()->note())
        return;
    QlModelTool *tool = tops.front()->dbTool();
    const QString topicid = tops.front()->note()->topicid();
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("expandOrCollapseRows"),
                             {{QStringLiteral("topicid"), topicid}});
    auto apply = [&](QlBookNote *note) {
        // Leaves have nothing to open or close, and summary notes keep their state.
        if (!note || note->mindlinks().isEmpty() || note->summary())
            return;
        // Opening clears the stored value with an invalid QVariant instead of writing false;
        // closing goes through the setter.
        if (expand)
            note->setValueForKey(QStringLiteral("mindclose"), QVariant());
        else
            note->_setMindClose(true);
    };
    for (MindMapNote *n : tops) {
        apply(n->note());
        // The ids are resolved through the store rather than through map nodes, and apply()
        // ignores an id that has no record.
        if (n->note())
            for (const QString &id : tool->getAllChildnotesOfNote(n->note()))
                apply(tool->getNoteFromId(id));
    }
    if (undo)
        undo->endUndoGroup();
    scheduleRefreshDB(topicid);
    if (MindMapScrollView *sv = m_parentScrollView) {
        // The view may be destroyed before the delayed call runs. The guarded pointer is null by
        // then and the check is skipped.
        QPointer<MindMapScrollView> guard(sv);
        DelayedCall::perform(this, QStringLiteral("checkContentVisible"), 200, [guard] {
            if (guard)
                guard->checkContentVisible();
        });
    }
}

// Hands the topmost selected notes to the host, which takes over from there. The sender serves
// only to give the host a rectangle, in the coordinates of the sender's window.
void MindMapCanvas::multiCopyTo(QWidget *sender)
{
    const std::vector<MindMapNote *> tops = getTopNoteArrayInSelection();
    QStringList ids;
    for (MindMapNote *n : tops)
        if (!n->noteid().isEmpty())
            ids << n->noteid();
    if (ids.isEmpty())
        return;
    QRectF rect;
    // Without a sender the rectangle stays null.
    if (sender)
        rect = QRectF(QPointF(sender->mapTo(sender->window(), QPoint())), QSizeF(sender->size()));
    // The same ids go in twice here. multiCopyToFlashcards uses the two places for different
    // lists: all selected notes first, the topmost ones second.
    MapBoardHost::installed()->selectTopicForNotes(m_parentScrollView, rect, ids, false, ids,
                                                   false);
}

// Passes two id lists to the host. With a note and its child both selected, the first list holds
// both and the second only the parent.
void MindMapCanvas::multiCopyToFlashcards(QWidget *sender)
{
    if (m_sel.empty())
        return;
    QStringList tops;
    for (MindMapNote *n : getTopNoteArrayInSelection())
        if (!n->noteid().isEmpty())
            tops << n->noteid();
    // Focus-group nodes are left out of the topmost list, so it can be empty although the
    // selection is not.
    if (tops.isEmpty())
        return;
    QStringList all;
    for (const MapSelEntry &e : m_sel)
        if (!e.note->noteid().isEmpty())
            all << e.note->noteid();
    QRectF rect;
    if (sender)
        rect = QRectF(QPointF(sender->mapTo(sender->window(), QPoint())), QSizeF(sender->size()));
    MapBoardHost *host = MapBoardHost::installed();
    host->selectTopicForNotes(m_parentScrollView, rect, all, true, tops,
                              host->studyMode(m_parentScrollView) == 2);
}

// Changes no colour itself: it gathers the selected records and posts ChangeNoteColor with them,
// the sender's rectangle and the root view.
void MindMapCanvas::multiColor(QWidget *sender)
{
    QVariantList notes;
    QStringList ids;
    // Nodes without a record are skipped in both lists, so notes and noteids stay the same length
    // and in the same order.
    for (const MapSelEntry &e : m_sel)
        if (e.note->note()) {
            notes << recordValue(e.note->note());
            ids << e.note->noteid();
        }
    QWidget *root = MapBoardHost::installed()->rootView(this);
    QRectF rect;
    // Goes through global coordinates, so it also works when the sender sits in another window
    // than the root view.
    if (sender && root)
        rect = QRectF(QPointF(root->mapFromGlobal(sender->mapToGlobal(QPoint()))),
                      QSizeF(sender->size()));
    postToCanvas(QStringLiteral("ChangeNoteColor"),
                 {{QStringLiteral("rect"), rect},
                  {QStringLiteral("notes"), notes},
                  {QStringLiteral("noteids"), ids},
                  {QStringLiteral("view"), QVariant::fromValue<QObject *>(root)}});
}

// ---- Neighbours ----

struct MapNeighbourCache
{
    // The value of MindMapNote::changeEpoch() when the lists were filled; neighborOf refills them
    // once it differs. Entry k of each list belongs to m_notes[k].
    quint64 epoch = 0;
    std::vector<QPointF> centres; // of the inner frames, in the canvas's order
    std::vector<char> skip;       // hidden or dimmed
    std::vector<char> skipLeft;   // group boxes with children, which the left arrow passes
};

namespace {

// Beyond the reference on the direction's axis, and the weighted distance to it.
bool beyond(const QPointF &from, const QPointF &to, int dir, double *distance)
{
    // Directions are 0 left, 1 right, 2 up and 3 down, with y growing downwards. The offset across
    // the direction weighs four times in the squared distance: a target 100 ahead and 10 aside
    // scores 10000 + 400 = 10400 and beats one 90 ahead and 30 aside, at 8100 + 3600 = 11700.
    const bool horizontal = dir < 2;
    const double along = horizontal ? to.x() - from.x() : to.y() - from.y();
    const double across = horizontal ? to.y() - from.y() : to.x() - from.x();
    const bool ahead = (dir == 0 || dir == 2) ? along < 0 : along > 0;
    // A target level with the reference is not ahead. The distance is then left unset, so callers
    // must test the result first.
    if (!ahead)
        return false;
    *distance = along * along + 4 * across * across;
    return true;
}

// Finds the nearest child of the same parent in the given direction, passing over hidden and
// dimmed ones. On equal distances the earlier child wins, as the comparison is strict.
MindMapNote *siblingSearch(MindMapNote *node, int dir)
{
    MindMapNote *parent = node->parentNote();
    if (!parent)
        return nullptr;
    // Top-left corners are compared rather than centres, so siblings aligned at an edge count as
    // level whatever their sizes.
    const QPointF from = node->innerFrame().topLeft();
    MindMapNote *best = nullptr;
    double bestDistance = 1e20;
    for (const NodePtr &c : parent->childNotes()) {
        if (c.get() == node || c->isHidden() || c->flags().deactive)
            continue;
        double d = 0;
        if (beyond(from, c->innerFrame().topLeft(), dir, &d) && d < bestDistance) {
            bestDistance = d;
            best = c.get();
        }
    }
    return best;
}

// Turns a dimmed node into null, so that callers treat it like a missing one and go on to their
// next choice.
MindMapNote *active(MindMapNote *n)
{
    return n && !n->flags().deactive ? n : nullptr;
}

// Looks at the front child alone: if that one is dimmed the result is null, not the second child.
MindMapNote *firstChild(MindMapNote *n)
{
    return n->childNotes().empty() ? nullptr : active(n->childNotes().front().get());
}

} // namespace

// Follows the tree first, by the parent's group mode and the node's layout mode, and searches by
// position when that yields nothing. In modes 0 and 1 left and right move between parent and child
// and up and down between siblings; mode 2 swaps the axes. A null node starts from the middle of
// the view.
MindMapNote *MindMapCanvas::neighborOf(MindMapNote *node, int dir) const
{
    if (node) {
        MindMapNote *parent = node->parentNote();
        const bool parentGroup = parent && parent->groupMode();
        const int mode = node->layoutMode();
        MindMapNote *found = nullptr;
        bool geometric = false;
        switch (dir) {
        case 0: // left
            if (parentGroup) {
                found = active(siblingSearch(node, dir));
                geometric = !found;
            } else if ((mode == 0 || mode == 1) && parent) {
                found = active(parent);
            } else if (mode == 2) {
                found = active(node->prevSibling());
            }
            break;
        case 1: // right
            // A group is entered through its first child whatever its layout mode. Failing that,
            // the arrow moves on to a sibling.
            if (node->groupMode() || mode == 0 || mode == 1)
                found = firstChild(node);
            if (!found && parentGroup) {
                found = active(siblingSearch(node, dir));
                geometric = !found;
            } else if (!found && mode == 2) {
                found = active(node->nextSibling());
            }
            break;
        case 2: // up
            if (parentGroup) {
                found = active(siblingSearch(node, dir));
                // Up is the one direction that leaves a group for its parent when no sibling lies
                // ahead; the others go on to the search by position.
                if (!found)
                    found = active(parent);
            } else if (mode == 0 || mode == 1) {
                found = active(node->prevSibling());
            } else if (mode == 2 && parent) {
                found = active(parent);
            }
            break;
        default: // down
            if (node->groupMode() || mode == 2)
                found = firstChild(node);
            if (!found && parentGroup) {
                found = active(siblingSearch(node, dir));
                geometric = !found;
            } else if (!found && (mode == 0 || mode == 1)) {
                found = active(node->nextSibling());
            }
            break;
        }
        Q_UNUSED(geometric)
        if (found)
            return found;
    }
    // Geometric search over the whole map.
    QPointF from;
    // Returned when nothing lies ahead, so an arrow at the edge of the map stays on its node.
    MindMapNote *fallback = node;
    if (node) {
        from = node->innerFrame().center();
    } else {
        if (m_notes.empty())
            return nullptr;
        // With nothing selected, the first note is the answer if the search from the view's centre
        // finds none.
        fallback = m_notes.front().get();
        if (m_parentScrollView)
            from = m_parentScrollView->visibleCanvasRect().center();
    }
    const quint64 epoch = MindMapNote::changeEpoch();
    // The lists are indexed like m_notes, so the epoch has to move whenever the notes, their
    // frames or the flags read here change. Otherwise the loop below would work on stale entries.
    if (!m_neighbourCache || m_neighbourCache->epoch != epoch) {
        auto cache = std::make_shared<MapNeighbourCache>();
        cache->epoch = epoch;
        cache->centres.reserve(m_notes.size());
        for (const NodePtr &c : m_notes) {
            cache->centres.push_back(c->innerFrame().center());
            cache->skip.push_back(c->isHidden() || c->flags().deactive);
            cache->skipLeft.push_back(c->groupMode() && !c->childNotes().empty());
        }
        m_neighbourCache = std::move(cache);
    }
    const MapNeighbourCache &cache = *m_neighbourCache;
    MindMapNote *best = nullptr;
    double bestDistance = 1e20;
    for (size_t k = 0; k < m_notes.size(); ++k) {
        if (cache.skip[k] || (dir == 0 && cache.skipLeft[k]) || m_notes[k].get() == node)
            continue;
        double d = 0;
        // Centres are compared here, unlike in siblingSearch, since the candidates come from the
        // whole map.
        if (beyond(from, cache.centres[k], dir, &d) && d < bestDistance) {
            bestDistance = d;
            best = m_notes[k].get();
        }
    }
    return best ? best : fallback;
}

} // namespace mindmap
