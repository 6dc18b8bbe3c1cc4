// SPDX-License-Identifier: AGPL-3.0-or-later
// Grouping the selection under a new note, giving it a new parent, merging notes into one and
// summing them up; merging a node's descendants and undoing merges.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>

#include <QDateTime>
#include <QSet>

namespace mindmap {

namespace {

// Moving a root note under another note takes it out of the notebook's own root list too.
void takeFromParent(QlModelTool *tool, QlBookNote *note)
{
    // Only detaches the note; the caller must attach or link it somewhere afterwards, or it is
    // left without a place in the tree.
    note->removeFromParent();
    if (QlTopic *topic = tool->getTopicFromId(note->topicid())) {
        QStringList roots = QlModelTool::mindlinksToArray(topic->mindlinks());
        // The root list is written back only when the id was in it, so moving a note that was no
        // root leaves the topic record alone.
        if (roots.removeAll(note->noteid()) > 0)
            topic->setMindlinks(QlModelTool::arrayToMindlinks(roots));
    }
}

} // namespace

// Puts the selected notes under or into one target note. With merge they are linked into the
// target, with summary the target lists links to them and they stay where they are, and otherwise
// they become its children. The parentmode flag then only decides that the new note is not a group
// box. The changes to the records run inside one undo group, so they are undone together.
void MindMapCanvas::multiGroup(bool merge, bool parentmode, bool summary)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    std::vector<MindMapNote *> list;
    MindMapNote *common = nullptr;
    if (summary) {
        // A summary is placed among the children of the selection's common parent, so without one
        // there is nothing to do. It also overrides the other two modes.
        common = getCommonParentInSelection();
        if (!common)
            return;
        list = getNoteArrayInSelection();
        merge = parentmode = false;
    } else {
        list = getTopNoteArrayInSelection();
    }
    // Nodes without a record, summaries and drafts take no part in grouping. The same test is used
    // again for the extra nodes gathered when merging.
    auto excluded = [](MindMapNote *n) {
        return !n->note() || n->note()->summary() || n->note()->draft();
    };
    // Walks from the end so that an erase does not shift entries still to be tested.
    for (size_t i = list.size(); i-- > 0;)
        if (excluded(list[i]))
            list.erase(list.begin() + qsizetype(i));
    if (list.empty())
        return;
    MindMapNote *first = list.front();
    QlBookNote *firstNote = first->note();
    MindMapNote *p0 = first->parentNote();
    bool hidden = firstNote->hidden();
    bool sameParent = true;
    for (size_t i = 1; i < list.size(); ++i) {
        if (!list[i]->note()->hidden())
            hidden = false;
        if (list[i]->parentNote() != p0) {
            sameParent = false;
            break;
        }
    }
    // Notes from different parents have no shared place for the new note. A null p0 also results
    // when they are all root notes, which is why the first note's own parent is tested again
    // further down.
    if (!sameParent)
        p0 = nullptr;
    std::shared_ptr<QlModelTool> tool = sv->dbTool();
    const QString topicid = firstNote->topicid();
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("groupMultiNotes"),
                             {{QStringLiteral("topicid"), topicid}});
    const QString keptFocus = sv->topicFocusNoteId();
    if (sv->disableFocusMode)
        sv->setTopicFocusNoteId(QString());

    // Counted before merging adds further selected nodes to the list. If a parent and its child
    // are selected and only the parent is a top note, the count stays 1 while the list grows to 2,
    // and the parent itself becomes the target.
    const size_t gatheredCount = list.size();
    NodePtr target;
    if (merge) {
        bool failed = false;
        QSet<MindMapNote *> gathered(list.begin(), list.end());
        // Runs over a copy of the selection, so the loop does not depend on m_sel staying
        // unchanged while notes are detached and moved.
        for (const MapSelEntry &e : std::vector<MapSelEntry>(m_sel)) {
            MindMapNote *n = e.note.get();
            if (excluded(n))
                continue;
            // A node that frames the focus is not added here. The rest of the merge goes on, and
            // the user gets a message about it afterwards.
            if (n->flags().focusGroupMode) {
                failed = true;
                continue;
            }
            if (gathered.contains(n))
                continue;
            // A selected node that is not yet in the list is taken out of its own parent and,
            // where the top notes share a parent, placed beside them. The later loop then treats
            // it like the others.
            takeFromParent(tool.get(), n->note());
            if (p0 && p0->note())
                p0->note()->addChild(n->note());
            list.push_back(n);
            gathered.insert(n);
        }
        if (failed) {
            QPointer<MindMapCanvas> self(this);
            DelayedCall::perform(this, QStringLiteral("focusMergeFail"), 200, [self] {
                if (!self)
                    return;
                QWidget *root = MapBoardHost::installed()->rootView(self);
                QRectF frame;
                // The message frame is given in window coordinates. It stays empty when the host
                // has no root view for this canvas.
                if (root)
                    frame = QRectF(QPointF(root->mapTo(root->window(), QPoint())),
                                   QSizeF(root->size()));
                self->postToCanvas(QStringLiteral("ShowHUD"),
                                   {{QStringLiteral("message"),
                                     tr("The node that frames the focus cannot be merged")},
                                    {QStringLiteral("duration"), 2.0},
                                    {QStringLiteral("frame"), frame}});
            });
        }
        // One top note needs no new record: the other gathered notes are merged into it directly.
        if (gatheredCount == 1)
            target = nodePtr(first);
    }

    NodePtr made;
    if (!target) {
        QString unused;
        const bool textFirst = firstNote->textFirst();
        const QString bookmd5 = firstNote->bookmd5();
        made = makeNewNode(topicid, false, first->frame().topLeft(), 0, nullptr, QString(), &unused,
                           [&](QlBookNote *n) {
                               // The new note belongs to the same document as the first note, and
                               // is given an empty highlight style.
                               n->setBookmd5(bookmd5);
                               n->setHighlight_style(QString());
                               if (hidden)
                                   n->setHidden(true);
                               if (merge) {
                                   n->setTextFirst(textFirst);
                               } else {
                                   // Only a plain grouping makes a group box. A note made with
                                   // parentmode still gets the title "Group" but behaves as an
                                   // ordinary parent.
                                   n->setGroupMode(!parentmode && !summary);
                                   n->setNotetitle(summary ? QStringLiteral("Summary")
                                                           : QStringLiteral("Group"));
                               }
                               tool->savedb();
                           });
        // The undo group opened above has to be closed on this way out too, or later edits would
        // fall into it.
        if (!made) {
            if (undo)
                undo->endUndoGroup();
            return;
        }
        // The record is made before its node, so the node reads the fields set above.
        made->refreshInPlace();
        const QString firstId = firstNote->noteid();
        if (summary) {
            // The summary goes ahead of the first child; a null sibling is passed when there are
            // no children. The common parent cannot be null here, as that case returned at the
            // start.
            common->insertChildBefore(made, common->childNotes().empty()
                                                ? nullptr
                                                : common->childNotes().front().get());
        } else if (p0) {
            // The new note takes the first note's place among its siblings, before the first note
            // is moved out.
            p0->insertChildBefore(made, first);
        } else if (!first->parentNote()) {
            // The first note is a root, so there is no parent to insert under. Links and
            // references that name its id are handed to the new note's id instead.
            tool->replaceAllMindLinkersNewNoteIdTopicid(firstId, made->noteid(), topicid);
            tool->replaceAllReferenceNewNoteId(firstId, made->noteid());
        }
        processNewNote(made->note());
        target = made;
    }

    QlBookNote *t = target->note();
    tool->setTopicDirty(t->topicid());
    // Starts at the last index, where the new node is expected, and sinks to the lowest index of a
    // note moved under it. For nodes A, B, C, D and the new one, grouping B and D gives 1, so the
    // order becomes A, new, B, C, D. Hit tests run from the back, so the members are then found
    // before their group.
    int insertAt = int(m_notes.size()) - 1;
    for (MindMapNote *x : list) {
        QlBookNote *xn = x->note();
        if (merge) {
            // When a single top note is the target it is itself in the list, and must be neither
            // detached nor linked to itself.
            if (xn != t) {
                takeFromParent(tool.get(), xn);
                t->addNoteLink(xn);
            }
        } else if (summary) {
            // A summary keeps a link to each note by id and does not touch the note's place in the
            // tree.
            t->appendTextComment(QStringLiteral("corvanelle3app://note/%1/summary/0").arg(xn->noteid()));
        } else {
            for (size_t i = 0; i < m_notes.size(); ++i)
                if (m_notes[i].get() == x && int(i) < insertAt)
                    insertAt = int(i);
            // Detached first, so that the note is not listed under its old parent and the target
            // at once.
            takeFromParent(tool.get(), xn);
            t->addChild(xn);
        }
    }
    if (!summary && made && insertAt >= 0) {
        // Works on a copy and hands it over through setNotes. The node is moved only if it really
        // is the last one, and the index is clamped because the list has just become one shorter.
        std::vector<NodePtr> nodes = m_notes;
        if (!nodes.empty() && nodes.back() == made) {
            nodes.pop_back();
            nodes.insert(nodes.begin() + std::min<qsizetype>(insertAt, qsizetype(nodes.size())),
                         made);
            setNotes(std::move(nodes));
        }
    }
    setSelViewLst({});
    if (sv->disableFocusMode)
        sv->setTopicFocusNoteId(keptFocus);
    if (undo)
        undo->endUndoGroup();
    tool->savedb();
    const QVariant targetValue = recordValue(t);
    const QString targetId = t->noteid();
    QPointer<MindMapCanvas> self(this);
    // The target is focused 400 ms later, after the refresh posted below has gone out. A record
    // value and an id are captured, not the node, which the refresh may replace.
    DelayedCall::perform(this, QStringLiteral("focusGroupTarget"), 400, [self, targetValue, targetId] {
        if (self)
            self->postToCanvas(QStringLiteral("FocusNoteInDigestView"),
                               {{QStringLiteral("note"), targetValue},
                                {QStringLiteral("noteid"), targetId}});
    });
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr,
        {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
}

// Merges the descendants of the first selected node into it, whatever else is selected.
void MindMapCanvas::mergeChildren()
{
    if (m_sel.empty() || !m_sel.front().note->note())
        return;
    QlBookNote *p = m_sel.front().note->note();
    QlModelTool *tool = m_sel.front().note->dbTool();
    const QString topicid = p->topicid();
    tool->savedb();
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("mergeChildren"), {{QStringLiteral("topicid"), topicid}});
    const QStringList ids = tool->getAllChildnotesOfNote(p);
    QList<QlBookNote *> collected;
    for (const QString &id : ids) {
        // The id list may contain the note itself, which must not be detached from its own parent
        // or linked into itself.
        if (id == p->noteid())
            continue;
        if (QlBookNote *n = tool->getNoteFromId(id)) {
            takeFromParent(tool, n);
            collected << n;
        }
    }
    // Linking is a second pass, so the whole branch has been taken apart before its notes are
    // added to the target.
    for (QlBookNote *n : collected)
        p->addNoteLink(n);
    if (undo)
        undo->endUndoGroup();
    if (MindMapScrollView *sv = m_parentScrollView)
        sv->restartSelChange();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr,
        {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
}

// Works on the focus node, not on the selection. The topic id is read up front because the undo
// group, the dirty mark and the refresh all use it.
void MindMapCanvas::unmerge()
{
    QlBookNote *q = m_focusNote ? m_focusNote->note() : nullptr;
    if (!q)
        return;
    const QString topicid = q->topicid();
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("unmergeNote"),
                             {{QStringLiteral("noteid"), q->noteid()},
                              {QStringLiteral("topicid"), topicid}});
    q->unmergeAllNoteLinks();
    if (undo)
        undo->endUndoGroup();
    m_focusNote->dbTool()->setTopicDirty(topicid);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr,
        {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
}

// Copies a new note into the review topic named in the current topic's options. It does nothing
// when that option is empty or names a topic that does not exist.
void MindMapCanvas::processNewNote(QlBookNote *note)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv || !note)
        return;
    std::shared_ptr<QlModelTool> tool = sv->dbTool();
    QlTopic *topic = tool ? tool->getTopicFromId(sv->currTopic()) : nullptr;
    if (!topic)
        return;
    const QString deck = topic->options().value(QStringLiteral("reviewTopic")).toString();
    if (deck.isEmpty() || !tool->hasTopic(deck))
        return;
    const QString noteid = note->noteid();
    const QString topicid = sv->currTopic();
    QPointer<MindMapCanvas> self(this);
    // The note id is part of the call's name, so two notes made within half a second each have a
    // call of their own.
    DelayedCall::perform(this, QStringLiteral("processNewNote") + noteid, 500,
                         [self, tool, noteid, topicid, deck] {
                             if (!self)
                                 return;
                             // Fetched again by id, as the note may have been removed during the
                             // delay.
                             QlBookNote *n = tool->getNoteFromId(noteid);
                             if (!n)
                                 return;
                             QlUndoManager *undo = self->undoManager();
                             if (undo)
                                 undo->beginUndoGroup(QStringLiteral("syncFlashcards"),
                                                      {{QStringLiteral("topicid"), topicid}});
                             tool->cloneNotesToFlashcardsToTopic({n}, deck);
                             // The copy lands in the review topic, so that topic is marked, while
                             // the undo group is filed under the topic the user is looking at.
                             tool->setTopicDirty(deck);
                             if (undo)
                                 undo->endUndoGroup();
                         });
}

void MindMapCanvas::moveNotesToContentsFramework(const QList<QlBookNote *> &notes)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (notes.isEmpty() || !sv)
        return;
    const QString topicid = sv->currTopic();
    // Only ids go into the delayed block, since the records may change or disappear before it
    // runs.
    QStringList ids;
    for (QlBookNote *n : notes)
        if (n)
            ids << n->noteid();
    if (ids.isEmpty())
        return;
    // The contents nodes come from the reader: a note of another document first opens that one.
    const QString md5 = notes.first()->bookmd5();
    // No wait is needed when the reader already shows the note's document. Otherwise the change of
    // document gets 500 ms before contents nodes are asked for.
    int wait = 0;
    if (!QlDocIdentity::isEqualToMd5(md5, MapBoardHost::installed()->readerDocument(this))) {
        postToCanvas(QStringLiteral("ChangeCurrentTopic"),
                     {{QStringLiteral("topicid"), topicid}, {QStringLiteral("bookmd5"), md5}});
        wait = 500;
    }
    QPointer<MindMapCanvas> self(this);
    DelayedCall::perform(this, QStringLiteral("moveNotesToContentsFramework"), wait,
                         [self, ids, topicid] {
        MindMapScrollView *view = self ? self->m_parentScrollView.data() : nullptr;
        std::shared_ptr<QlModelTool> tool = view ? view->dbTool() : nullptr;
        if (!tool)
            return;
        QlUndoManager *undo = self->undoManager();
        if (undo)
            undo->beginUndoGroup(QStringLiteral("moveNotesToContentsFramework"),
                                 {{QStringLiteral("topicid"), topicid}});
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QString &id : ids) {
            QlBookNote *x = tool->getNoteFromId(id);
            QlBookNote *holder =
                x ? MapBoardHost::installed()->contentsNodeForNote(self, x) : nullptr;
            // Skips notes that are gone or have no contents node, and a note that is its own
            // contents node, which would become its own child.
            if (!holder || holder == x)
                continue;
            x->removeFromParent();
            holder->addChild(x);
            holder->setNote_date(now);
        }
        if (undo)
            undo->endUndoGroup();
        tool->setTopicDirty(topicid);
        // A delay of zero lets this block finish, undo group and dirty mark included, before the
        // map refreshes.
        DelayedCall::perform(self, QStringLiteral("delayRefreshDBTopic"), 0,
                             [self, topicid] {
                                 if (self)
                                     self->delayRefreshDBTopic(topicid);
                             });
        // The first note of the request is the one shown afterwards, looked up again when the time
        // comes. The 200 ms leave room for the refresh scheduled just above.
        const QString first = ids.first();
        DelayedCall::perform(self, QStringLiteral("focusMovedToContents"), 200,
                             [self, tool, first] {
            QlBookNote *note = self ? tool->getNoteFromId(first) : nullptr;
            if (note)
                self->postToCanvas(QStringLiteral("FocusNoteInDigestView"),
                                   {{QStringLiteral("note"), recordValue(note)},
                                    {QStringLiteral("noteid"), first},
                                    {QStringLiteral("quitFocusIfNeeded"), true}});
        });
    });
}

} // namespace mindmap
