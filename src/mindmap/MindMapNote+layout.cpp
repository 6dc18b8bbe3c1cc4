// SPDX-License-Identifier: AGPL-3.0-or-later
// How a node places its children, and the rectangles of a node and its subtree. Every walk
// over a subtree uses an explicit stack: a chain of 20,000 nodes lays out like a short one.
#include "MindMapNote.h"

#include "MediaGeometry.h"
#include "MindMapNote_p.h"

#include <cmath>

namespace mindmap {

namespace {

// Exact: a layout that lands on the same numbers has changed nothing (QRectF's own comparison
// is fuzzy and slower).
bool same(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() &&
           a.height() == b.height();
}

// QRectF::united for boxes of positive size, the same arithmetic without the call.
QRectF unite(const QRectF &a, const QRectF &b)
{
    if (b.isNull())
        return a;
    if (a.isNull())
        return b;
    const double l = std::min(a.x(), b.x()), t = std::min(a.y(), b.y());
    const double r = std::max(a.x() + a.width(), b.x() + b.width());
    const double d = std::max(a.y() + a.height(), b.y() + b.height());
    return {l, t, r - l, d - t};
}

} // namespace

void MindMapNote::setFrame(const QRectF &frame)
{
    setFrameInternal(frame.translated(-shiftAbove()));
    if (t_quietDepth == 0)
        rootParent()->publishPending();
}

// Moving a node moves its whole subtree. The move of the descendants is kept as a pending
// shift and handed down one level at a time (flushShift) when the node's children are next
// read, or when the tree is published: laying out a deep chain bottom up then costs a step per
// node instead of a walk over every subtree below it. Outside layout and building no shift
// is ever pending.
void MindMapNote::setFrameInternal(const QRectF &frame)
{
    // A layout that puts a node where it already is changes nothing a drawing reads.
    if (same(frame, m_frame))
        return;
    const QPointF d = frame.topLeft() - m_frame.topLeft();
    const bool sameSize = frame.size() == m_frame.size();
    m_frame = frame;
    // The stored box moves with the node even while it waits to be computed again, so a box
    // computed equal to it means nothing a drawing reads has changed.
    m_allBounds.translate(d);
    if (!sameSize)
        m_allBoundsDirty = true;
    m_pendingShift += d;
    markChanged();
}

QPointF MindMapNote::shiftAbove() const
{
    QPointF shift;
    for (const MindMapNote *p = m_parent; p; p = p->m_parent)
        shift += p->m_pendingShift;
    return shift;
}

void MindMapNote::flushShift()
{
    if (m_pendingShift.isNull())
        return;
    const QPointF d = m_pendingShift;
    m_pendingShift = QPointF();
    for (const NodePtr &c : m_children) {
        if (c->m_parent != this)
            continue;
        c->m_frame.translate(d);
        c->m_allBounds.translate(d);
        c->m_pendingShift += d;
    }
}

// A descendant's frame as it will be once every shift between it and this node is handed
// down.
QRectF MindMapNote::settledFrameBelow(const MindMapNote *descendant) const
{
    QPointF shift;
    for (const MindMapNote *p = descendant->m_parent; p && p != this; p = p->m_parent)
        shift += p->m_pendingShift;
    return descendant->m_frame.translated(shift);
}

QRectF MindMapNote::innerFrame() const
{
    QRectF r = frame();
    if (m_expandSwitch && groupMode())
        r.setSize(m_innerFrame.size());
    return r;
}

bool MindMapNote::hasSummaryLinks() const
{
    if (!m_parent || !m_parent->m_summaryLinks.empty())
        return false;
    for (const NodePtr &l : m_summaryLinks)
        if (l.get() != m_parent && l->isDescendantOfNote(m_parent) && l->m_summaryLinks.empty())
            return true;
    return false;
}

void MindMapNote::layoutChildren(bool propagate)
{
    {
        QuietScope quiet;
        MindMapNote *n = this;
        n->layoutOne();
        while (propagate && n->m_parent) {
            n = n->m_parent;
            n->layoutOne();
        }
    }
    if (t_quietDepth == 0)
        (propagate ? rootParent() : this)->publishPending();
}

void MindMapNote::placeSubtreeAt(MindMapNote *child, double x, double y)
{
    const QRectF b = child->subtreeBox();
    const QRectF f = child->m_frame;
    child->setFrameInternal(QRectF(x + f.x() - b.x(), y + f.y() - b.y(), f.width(), f.height()));
}

namespace {
// Scratch lists of the layout, kept between calls: laying out a forest allocates nothing per
// node. A layout never runs inside another on the same thread.
struct LayoutScratch
{
    std::vector<MindMapNote *> summaries;
    std::vector<MindMapNote *> drafts;
    std::vector<std::pair<MindMapNote *, QRectF>> members;
    std::vector<std::pair<MindMapNote *, QRectF>> groupMembers;
};
thread_local LayoutScratch t_scratch;
} // namespace

// One node's own layout, without walking up. Only a node whose frame changes is marked for
// publishing; its subtree box is compared when it is next computed (subtreeBox).
void MindMapNote::layoutOne()
{
    flushShift();
    const QRectF before = m_frame;
    const QSizeF inner = m_innerFrame.size();
    m_frame.setSize(inner);
    m_allBoundsDirty = true;
    LayoutScratch &scratch = t_scratch;
    std::vector<MindMapNote *> &summaries = scratch.summaries;
    summaries.clear();

    if (groupMode()) {
        layoutGroup(summaries);
    } else {
        // One pass over the children: summaries, merged drafts boxed under the node, and the
        // members laid out beside it with their subtree boxes.
        std::vector<MindMapNote *> &drafts = scratch.drafts;
        std::vector<std::pair<MindMapNote *, QRectF>> &members = scratch.members;
        drafts.clear();
        members.clear();
        const bool vertical = m_layoutMode == 0 || m_layoutMode == 1;
        double run = 0;
        bool draftBox = false;
        for (const NodePtr &child : m_children) {
            MindMapNote *c = child.get();
            const bool draft = c->isDraftMergedLeaf();
            const bool hasId = !c->m_noteid.isEmpty();
            if (draft) {
                draftBox = true;
                if (hasId)
                    drafts.push_back(c);
            }
            if (!hasId)
                continue;
            if (!c->m_summaryLinks.empty() && c->hasSummaryLinks()) {
                summaries.push_back(c);
                continue;
            }
            if (draft)
                continue;
            const QRectF b = c->subtreeBox();
            members.emplace_back(c, b);
            run += (vertical ? b.height() : b.width()) + 40;
        }
        if (draftBox && m_expandSwitch) {
            double x = m_frame.x() + 50, y = m_frame.y() + inner.height() + 50;
            double widest = 0, sum = 0;
            for (MindMapNote *c : drafts) {
                QRectF f = c->m_frame;
                f.moveTopLeft(QPointF(x, y));
                c->setFrameInternal(f);
                y += f.height() + 50;
                widest = std::max(widest, f.width());
                sum += f.height() + 50;
            }
            m_frame.setWidth(std::max(inner.width(), widest + 100));
            m_frame.setHeight(std::max(inner.height(), inner.height() + 50 + sum));
        }
        if (run > 0)
            run -= 40;
        double X, Y;
        const QRectF F = m_frame;
        if (m_layoutMode == 0) {
            X = F.x() + F.width() + 250;
            Y = F.y() + F.height() / 2 - run / 2;
        } else if (m_layoutMode == 1) {
            X = F.x() + 200;
            Y = F.y() + F.height() + 40;
        } else {
            X = F.x() + F.width() / 2 - run / 2;
            Y = F.y() + F.height() + 250;
        }
        for (const auto &[m, b] : members) {
            const QRectF f = m->m_frame;
            m->setFrameInternal(QRectF(X + f.x() - b.x(), Y + f.y() - b.y(), f.width(), f.height()));
            if (vertical)
                Y += b.height() + 40;
            else
                X += b.width() + 40;
        }
    }
    placeSummaries(summaries);
    m_allBoundsDirty = true;
    if (!same(m_frame, before))
        markChanged();
    // The subtree box now, while the children are at hand: the parent's layout then reads it
    // without walking them again.
    subtreeBox();
}

void MindMapNote::layoutGroup(std::vector<MindMapNote *> &summaries)
{
    if (!m_expandSwitch)
        return;
    const QSizeF inner = m_innerFrame.size();
    std::vector<std::pair<MindMapNote *, QRectF>> &members = t_scratch.groupMembers;
    members.clear();
    double area = 0, tallest = 0;
    for (const NodePtr &c : m_children) {
        if (c->m_noteid.isEmpty())
            continue;
        if (c->hasSummaryLinks()) {
            summaries.push_back(c.get());
            continue;
        }
        const QRectF b = c->subtreeBox();
        members.emplace_back(c.get(), b);
        area += b.width() * b.height();
        tallest = std::max(tallest, b.height());
    }
    const double column = std::sqrt(1.5 * area);
    m_frame.setHeight(std::max({inner.height(), inner.height() + tallest + 100,
                                inner.height() + column + 100}));
    const double top = m_frame.y() + inner.height() + 50;
    double cx = m_frame.x() + 100, cy = top, colWidth = 0;
    double right = 0, bottom = 0;
    for (auto &[m, b] : members) {
        if (cy + b.height() + 50 > m_frame.y() + m_frame.height()) {
            cx += colWidth + 100;
            cy = top;
            colWidth = 0;
        }
        placeSubtreeAt(m, cx, cy);
        cy += b.height() + 50;
        colWidth = std::max(colWidth, b.width());
        right = std::max(right, cx + b.width() + 100 - m_frame.x());
        bottom = std::max(bottom, cy - m_frame.y());
    }
    m_frame.setWidth(std::max(right, inner.width()));
    m_frame.setHeight(std::max(bottom, inner.height()));
}

void MindMapNote::placeSummaries(const std::vector<MindMapNote *> &summaries)
{
    if (summaries.empty())
        return;
    const QRectF U = innerAllBoundsRaw(true);
    if (U.isEmpty())
        return;
    double offset = 200;
    const bool vertical = m_layoutMode == 0 || m_layoutMode == 1;
    for (MindMapNote *S : summaries) {
        QRectF R;
        for (const NodePtr &l : S->m_summaryLinks) {
            if (l->isHidden() || !l->isDescendantOfNote(this) || l.get() == this ||
                !l->m_summaryLinks.empty())
                continue;
            const QRectF lf = settledFrameBelow(l.get());
            R = R.isNull() ? lf : R.united(lf);
        }
        if (R.isEmpty())
            R = U;
        const QRectF sb = S->subtreeBox();
        QRectF f = S->m_frame;
        if (vertical) {
            f.moveTopLeft(QPointF(U.x() + U.width() + offset, R.y() + R.height() / 2 - f.height() / 2));
            offset += sb.width() + 200;
        } else {
            f.moveTopLeft(QPointF(R.x() + R.width() / 2 - f.width() / 2, U.y() + U.height() + offset));
            offset += sb.height() + 200;
        }
        S->setFrameInternal(f);
    }
}

QRectF MindMapNote::computeInnerAllBounds(bool skipSummaries)
{
    flushShift();
    QRectF r = m_frame;
    if (m_layoutMode == 0 || m_layoutMode == 1)
        r.setWidth(r.width() + 50);
    else
        r.setHeight(r.height() + 50);
    if (m_expandSwitch) {
        for (const NodePtr &c : m_children) {
            if (c->m_inAllBounds || (skipSummaries && c->hasSummaryLinks()))
                continue;
            r = unite(r, c->m_allBoundsDirty ? c->subtreeBox() : c->m_allBounds);
        }
    }
    if (m_children.size() > 1 && maxChildLevel() > 0) {
        if (groupMode())
            r.setWidth(r.width() + 100);
        else if (m_layoutMode == 0)
            r.adjust(0, -20, 0, 20);
        else
            r.adjust(-20, 0, 20, 0);
    }
    return r;
}

QRectF MindMapNote::innerAllBounds(bool skipSummaries)
{
    return innerAllBoundsRaw(skipSummaries).translated(shiftAbove());
}

QRectF MindMapNote::innerAllBoundsRaw(bool skipSummaries)
{
    // Children's boxes first (cached), then this node's, computed now.
    if (m_expandSwitch)
        for (const NodePtr &c : m_children)
            if (c->m_allBoundsDirty && !c->m_inAllBounds)
                c->subtreeBox();
    m_inAllBounds = true;
    const QRectF r = computeInnerAllBounds(skipSummaries);
    m_inAllBounds = false;
    return r;
}

QRectF MindMapNote::allBounds()
{
    return subtreeBox().translated(shiftAbove());
}

QRectF MindMapNote::subtreeBox()
{
    if (!m_allBoundsDirty)
        return m_allBounds;
    // The common case in a bottom-up layout: the children's boxes are known already.
    bool childrenKnown = true;
    if (m_expandSwitch)
        for (const NodePtr &c : m_children)
            if (c->m_allBoundsDirty && !c->m_inAllBounds) {
                childrenKnown = false;
                break;
            }
    if (childrenKnown) {
        m_inAllBounds = true;
        const QRectF box = computeInnerAllBounds(false);
        m_inAllBounds = false;
        m_allBoundsDirty = false;
        if (!same(box, m_allBounds)) {
            m_allBounds = box;
            markChanged();
        }
        return m_allBounds;
    }
    // Post-order over the dirty part of the subtree. A node already on the path (a loop in
    // the links) is skipped, as the box of a node being measured further up.
    struct Frame
    {
        MindMapNote *node;
        bool expanded;
    };
    std::vector<Frame> stack{{this, false}};
    while (!stack.empty()) {
        Frame &top = stack.back();
        MindMapNote *n = top.node;
        if (!top.expanded) {
            top.expanded = true;
            n->m_inAllBounds = true;
            if (n->m_expandSwitch)
                for (const NodePtr &c : n->m_children)
                    if (c->m_allBoundsDirty && !c->m_inAllBounds)
                        stack.push_back({c.get(), false});
            continue;
        }
        stack.pop_back();
        if (n->m_allBoundsDirty) {
            const QRectF box = n->computeInnerAllBounds(false);
            n->m_allBoundsDirty = false;
            if (!same(box, n->m_allBounds)) {
                n->m_allBounds = box;
                n->markChanged();
            }
        }
        n->m_inAllBounds = false;
    }
    return m_allBounds;
}

QRectF MindMapNote::allBoundsOneLevel()
{
    flushShift();
    QRectF r = m_frame;
    const QPointF above = shiftAbove();
    if (m_layoutMode == 0 || m_layoutMode == 1)
        r.setWidth(r.width() + 50);
    else
        r.setHeight(r.height() + 50);
    if (m_expandSwitch)
        for (const NodePtr &c : m_children)
            r = r.united(c->m_frame);
    return r.translated(above);
}

// --- Rectangles inside a node ---

namespace {
double pictureHeight(const NodeContent &c, double innerWidth)
{
    const QSizeF size = c.highlightPic.value(QStringLiteral("size")).toSizeF();
    return size.width() > 0 ? (innerWidth - 96) * size.height() / size.width() : 0;
}
} // namespace

QRectF MindMapNote::titleFrame() const
{
    const NodeContent &c = *m_content;
    const QRectF F = frame();
    const double x = F.x(), y = F.y(), W = m_innerFrame.width();
    const bool hasTitle = !c.noteString.isEmpty();
    if (hasTitle)
        return {x + 48, y + 40, W - 96, c.noteTextHeight};
    if (!c.emptyNote)
        return {x + 48, y, W - 96, c.noteTextHeight + 37};
    return {x + 48, y + 20, W - 96, c.noteTextHeight + 37};
}

QRectF MindMapNote::highlightTextFrame() const
{
    const NodeContent &c = *m_content;
    const QRectF F = frame();
    const double x = F.x(), y = F.y(), W = m_innerFrame.width();
    const bool q = m_flags.questionMode;
    if (c.highlightTextHeight == 0 && q)
        return {x + 48, y + c.noteTextHeight + 40, W - 96, pictureHeight(c, W)};
    return {x + 48, y + c.noteTextHeight + 80 - (q ? 40 : 0), W - 96, c.highlightTextHeight};
}

QRectF MindMapNote::highlightPicFrame() const
{
    const NodeContent &c = *m_content;
    const QRectF F = frame();
    const double x = F.x(), y = F.y(), W = m_innerFrame.width();
    return {x + 48, y + c.noteTextHeight + (m_flags.questionMode ? 40 : 80), W - 96,
            pictureHeight(c, W)};
}

QRectF MindMapNote::sketchFrame() const
{
    if (!m_drawing)
        return nullRect();
    const QRectF F = frame();
    if (m_layoutMode == 2)
        return {F.x() + 48, F.y() - 60, 50, 50};
    return {F.x() - 60, F.y(), 50, 50};
}

QRectF MindMapNote::audioFrame() const
{
    if (m_content->hasAudio && !m_flags.nullMode && !m_flags.questionMode && !groupMode())
        return {frame().x() + m_frame.width() - 80, frame().y() + 72, 60, 60};
    return {0, 0, 0, 0};
}

QRectF MindMapNote::resizeBoundForScale(double scale) const
{
    const QRectF F = frame();
    return {F.right() - 12 / scale, F.bottom() - 12 / scale, 20 / scale, 20 / scale};
}

QRectF MindMapNote::badgeFrame() const
{
    const NodeContent &c = *m_content;
    const bool shown = !m_flags.nullMode &&
                       (!c.badgeText.isEmpty() || c.hasLinks || c.hasReferences || c.draft);
    if (!shown)
        return {0, 0, 0, 0};
    double dx = 0, dy = 0;
    if (c.noteString.isEmpty() && !m_flags.questionMode) {
        dx = 14;
        dy = -7;
    } else if (m_flags.questionMode) {
        dx = 10;
        dy = 2;
    }
    const bool group = groupMode();
    const double B = group ? m_innerFrame.width() : m_frame.width();
    const QRectF F = frame();
    return {F.x() + double(float(B - 80 + dx)), F.y() + double(float(7 + dy)) + (group ? 80 : 0),
            60, 60};
}

QRectF MindMapNote::switchBound() const
{
    bool any = false;
    for (const NodePtr &c : m_children)
        if (!(c->content().draftMerge && c->content().draft)) {
            any = true;
            break;
        }
    if (!any)
        return nullRect();
    const double w = m_frame.width(), h = m_frame.height();
    QPointF centre;
    if (groupMode())
        centre = {w - 36, 36};
    else if (m_layoutMode == 0)
        centre = {w + 25, h / 2};
    else if (m_layoutMode == 1)
        centre = {100, h + 25};
    else
        centre = {w / 2, h + 25};
    centre += frame().topLeft();
    return {centre.x() - 25, centre.y() - 25, 50, 50};
}

} // namespace mindmap
