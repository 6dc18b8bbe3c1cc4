// SPDX-License-Identifier: AGPL-3.0-or-later
// Focusing the map on a node's subtree and back out, keeping an anchor node in place on
// screen, the centre node, zoom to fit and the smart zoom.
#include "MindMapCanvas.h"

#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>

#include <QPointer>

#include <cmath>
#include <limits>

namespace mindmap {

namespace {

// A null note is accepted because focusParent passes null when the focus has no parent to move to.
// A draft gets its closed flag set, while any other note has its "mindclose" value replaced by an
// invalid QVariant.
void setCloseForFocus(QlBookNote *note)
{
    if (!note)
        return;
    if (note->draft())
        note->_setMindClose(true);
    else
        note->setValueForKey(QStringLiteral("mindclose"), QVariant());
}

} // namespace

// Takes the scroll offset read before a refresh and shifts it by the distance the node has moved
// since, scaled to the view. A node that went from x 100 to x 160 at zoom 0.5 adds 30 to the
// offset, so it stays where the user saw it.
void MindMapCanvas::keepAnchor(const QString &noteid, const QRectF &oldFrame, QPointF offset,
                               double zoom)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    // The node is looked up again by id, since the refresh may have rebuilt the nodes. If it is
    // gone, the old offset is put back unchanged.
    if (MindMapNote *n = nodeForNoteId(noteid))
        offset += (n->frame().topLeft() - oldFrame.topLeft()) * zoom;
    sv->innerScrollView()->setContentOffset(offset);
}

// Moves the focus one step up from the current focus note, to its parent draft or its parent note
// as the flag says. With no parent the focus id becomes empty. The note just left serves as the
// anchor on screen.
void MindMapCanvas::focusParent(bool draft)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    auto tool = sv->dbTool();
    const QString topicid = sv->currTopic();
    QlBookNote *current = sv->topicFocusNote();
    QlBookNote *next = current ? (draft ? current->parentDraft() : current->parentNote()) : nullptr;
    setCloseForFocus(next);
    sv->setTopicFocusNoteId(next ? next->noteid() : QString());
    // Id, frame, offset and zoom are read before the refresh, because keepAnchor needs the old
    // layout to measure the shift against the new one.
    const QString oldId = current ? current->noteid() : QString();
    MindMapNote *anchor = nodeForNoteId(oldId);
    const QRectF oldFrame = anchor ? anchor->frame() : QRectF();
    const QPointF offset = sv->innerScrollView()->contentOffset();
    const double zoom = sv->innerScrollView()->zoomScale();
    // The lock covers the refresh and the notices that follow it. The nested delayed calls below
    // release it about 0.4 seconds later, 0.2 for each.
    sv->lockScroll = true;
    postToCanvas(QStringLiteral("RefreshAfterDBChange"),
                 {{QStringLiteral("topicid"), topicid},
                  {QStringLiteral("norefreshhighlights"), true}});
    sv->refreshFromDBReuse(true);
    keepAnchor(oldId, oldFrame, offset, zoom);
    // The delayed block can outlive both widgets, so they are held as guarded pointers and tested
    // before use.
    QPointer<MindMapCanvas> self(this);
    QPointer<MindMapScrollView> view(sv);
    AsyncTaskManager::performBlockDelay(
        [self, view, oldId, topicid, tool] {
            if (!self)
                return;
            // The record is fetched again by id instead of being captured, as it may have been
            // deleted during the delay. An empty id, meaning there was no focus before, skips the
            // lookup.
            if (QlBookNote *old = oldId.isEmpty() ? nullptr : tool->getNoteFromId(oldId)) {
                self->postToCanvas(QStringLiteral("FocusNoteInDigestView"),
                                   {{QStringLiteral("note"), recordValue(old)}});
                self->postToCanvas(QStringLiteral("ActiveDigestNote"),
                                   {{QStringLiteral("noteid"), oldId},
                                    {QStringLiteral("topicid"), old->topicid()}});
            }
            AsyncTaskManager::performBlockDelay(
                [view] {
                    if (view)
                        view->lockScroll = false;
                },
                0.2);
        },
        0.2);
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("FocusNoteParent"), {});
    postToCanvas(QStringLiteral("SetFocusShortcut"), {});
}

// After the focus moved to a note: the other panes reload, the focus bar and shortcut follow,
// and the outline is asked to show the note once the map has settled; scrolling stays locked
// until then so the kept anchor does not move.
void MindMapCanvas::announceFocusChange(const QString &noteid)
{
    // Callers set lockScroll before coming here. The nested delays release it after 0.5 plus 0.2
    // seconds, so a caller that locks the scroll relies on this call to unlock it.
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    auto tool = sv->dbTool();
    postToCanvas(QStringLiteral("RefreshAfterDBChange"),
                 {{QStringLiteral("topicid"), sv->currTopic()},
                  {QStringLiteral("norefreshhighlights"), true}});
    postToCanvas(QStringLiteral("UpdateFromFocusChanged"), {});
    postToCanvas(QStringLiteral("SetFocusShortcut"), {});
    QPointer<MindMapCanvas> self(this);
    QPointer<MindMapScrollView> view(sv);
    AsyncTaskManager::performBlockDelay(
        [self, view, noteid, tool] {
            if (!self)
                return;
            if (QlBookNote *note = tool->getNoteFromId(noteid))
                self->postToCanvas(QStringLiteral("FocusNoteInDigestView"),
                                   {{QStringLiteral("note"), recordValue(note)}});
            AsyncTaskManager::performBlockDelay(
                [view] {
                    if (view)
                        view->lockScroll = false;
                },
                0.2);
        },
        0.5);
}

// Needs a clicked or selected node with a record behind it. The focus id and the closed state are
// stored before the refresh, so that the rebuilt map already reflects them.
void MindMapCanvas::focusCurrentNote()
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv || !m_focusNote || !m_focusNote->note())
        return;
    QlBookNote *n = m_focusNote->note();
    // Copied because the node and its frame may be replaced by the refresh, after which the id is
    // what finds the anchor again.
    const QString id = n->noteid();
    sv->setTopicFocusNoteId(id);
    setCloseForFocus(n);
    const QRectF oldFrame = m_focusNote->frame();
    const QPointF offset = sv->innerScrollView()->contentOffset();
    const double zoom = sv->innerScrollView()->zoomScale();
    sv->lockScroll = true;
    sv->refreshFromDBReuse(true);
    keepAnchor(id, oldFrame, offset, zoom);
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("FocusNote"), {});
    announceFocusChange(id);
}

// Refreshes the map and keeps a node in place that exists both before and after. Returns false
// when no such anchor is found, and by then the refresh has already been done; no notices go out
// and the scroll is not locked in that case.
bool MindMapCanvas::checkFocusChange(const QString &noteid)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return false;
    const QString F = sv->topicFocusNoteId();
    MindMapNote *fBefore = nodeForNoteId(F);
    MindMapNote *kBefore = nodeForNoteId(noteid);
    const QRectF fFrame = fBefore ? fBefore->frame() : QRectF();
    const QRectF kFrame = kBefore ? kBefore->frame() : QRectF();
    const QPointF offset = sv->innerScrollView()->contentOffset();
    const double zoom = sv->innerScrollView()->zoomScale();
    sv->refreshFromDBReuse(true);
    if (m_notes.empty())
        return false;
    QString anchor;
    QRectF anchorFrame;
    // An anchor needs a frame from the old layout and a node in the new one. The given note is
    // preferred, and the earlier focus note stands in when the given one has just appeared or
    // vanished.
    if (kBefore && nodeForNoteId(noteid)) {
        anchor = noteid;
        anchorFrame = kFrame;
    } else if (fBefore && nodeForNoteId(F)) {
        anchor = F;
        anchorFrame = fFrame;
    } else {
        return false;
    }
    keepAnchor(anchor, anchorFrame, offset, zoom);
    sv->lockScroll = true;
    announceFocusChange(anchor);
    return true;
}

void MindMapCanvas::zoomToFit()
{
    if (m_parentScrollView)
        m_parentScrollView->zoomSelectionSet(nullptr);
}

// The first selected node wins. Without a selection it is the node whose centre is nearest the
// middle of the visible area, or null when the map is empty.
MindMapNote *MindMapCanvas::centerNote() const
{
    if (!m_sel.empty())
        return m_sel.front().note.get();
    if (!m_parentScrollView || m_notes.empty())
        return nullptr;
    const QPointF c = m_parentScrollView->visibleCanvasRect().center();
    MindMapNote *best = nullptr;
    double bestD = std::numeric_limits<double>::max();
    for (const NodePtr &n : m_notes) {
        const QPointF nc = n->innerFrame().center();
        // The distance is the sum of both axes, not a straight line. A centre 30 across and 40
        // down counts 70 and loses to one 60 across, though the straight distance is 50. On a tie
        // the earlier node stays.
        const double d = std::abs(nc.x() - c.x()) + std::abs(nc.y() - c.y());
        if (d < bestD) {
            bestD = d;
            best = n.get();
        }
    }
    return best;
}

void MindMapCanvas::smartZoomAt(const QPointF &c)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    auto *inner = sv->innerScrollView();
    const double z0 = inner->zoomScale();
    // The place of the canvas point within the viewport. With c at x 100, zoom 0.5 and offset 20
    // it is 30; at the new zoom 1 the offset becomes 70, and 100 minus 70 is 30 again.
    const QPointF p = c * z0 - inner->contentOffset();
    // Anything below full size goes to full size, and full size or larger goes down to 0.2, so
    // repeated calls switch between the two.
    const double z1 = z0 < 1 ? 1.0 : 0.2;
    // The zoom is set first because the offset is worked out for the new scale and must be the
    // last value written.
    inner->setZoomScale(z1);
    inner->setContentOffset(c * z1 - p);
}

} // namespace mindmap
