// SPDX-License-Identifier: AGPL-3.0-or-later
// How a node places its children, and the rectangles of a node and its subtree. Every walk
// over a subtree uses an explicit stack: a chain of 20,000 nodes lays out like a short one.
#include "MindMapNote.h"

#include "MediaGeometry.h"
#include "MindMapNote_p.h"

#include <QMutex>

#include <cmath>
#include <cstring>
#include <map>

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

// The node's layout (with propagate, its ancestors' after it) through the kept whole-map
// layout order, when that order holds the node. Answers the last node laid out (the root with
// propagate), null when the order does not hold the node.
MindMapNote *layoutUpFlat(NodeGeometry *g, bool propagate);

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
    moveGeometry(*m_geo, frame);
}

void MindMapNote::moveGeometry(NodeGeometry &g, const QRectF &frame)
{
    // A layout that puts a node where it already is changes nothing a drawing reads.
    if (same(frame, g.frame))
        return;
    const QPointF d = frame.topLeft() - g.frame.topLeft();
    const bool sameSize = frame.size() == g.frame.size();
    g.frame = frame;
    // The stored box moves with the node even while it waits to be computed again, so a box
    // computed equal to it means nothing a drawing reads has changed.
    g.allBounds.translate(d);
    if (!sameSize)
        g.boundsDirty = true;
    g.pendingShift += d;
    g.node->markChanged();
}

QPointF MindMapNote::shiftAbove() const
{
    QPointF shift;
    for (const MindMapNote *p = m_parent; p; p = p->m_parent)
        shift += p->m_geo->pendingShift;
    return shift;
}

void MindMapNote::flushShift()
{
    if (m_geo->pendingShift.isNull())
        return;
    const QPointF d = m_geo->pendingShift;
    m_geo->pendingShift = QPointF();
    for (const NodePtr &c : m_children) {
        if (c->m_parent != this)
            continue;
        c->m_geo->frame.translate(d);
        c->m_geo->allBounds.translate(d);
        c->m_geo->pendingShift += d;
    }
}

// A descendant's frame as it will be once every shift between it and this node is handed
// down.
QRectF MindMapNote::settledFrameBelow(const MindMapNote *descendant) const
{
    QPointF shift;
    for (const MindMapNote *p = descendant->m_parent; p && p != this; p = p->m_parent)
        shift += p->m_geo->pendingShift;
    return descendant->m_geo->frame.translated(shift);
}

QRectF MindMapNote::innerFrame() const
{
    QRectF r = frame();
    if (m_expandSwitch && groupMode())
        r.setSize(m_geo->innerFrame.size());
    return r;
}

bool MindMapNote::hasSummaryLinks() const
{
    if (!m_parent || m_parent->hasSummaryLinkList())
        return false;
    for (const NodePtr &l : summaryLinks())
        if (l.get() != m_parent && l->isDescendantOfNote(m_parent) && !l->hasSummaryLinkList())
            return true;
    return false;
}

void MindMapNote::layoutChildren(bool propagate)
{
    MindMapNote *top;
    {
        QuietScope quiet;
        top = layoutUpFlat(m_geo, propagate);
        if (!top) {
            top = this;
            top->layoutOne();
            while (propagate && top->m_parent) {
                top = top->m_parent;
                top->layoutOne();
            }
        }
    }
    if (t_quietDepth == 0)
        top->publishPending();
}

void MindMapNote::placeSubtreeAt(MindMapNote *child, double x, double y)
{
    const QRectF b = child->subtreeBox();
    const QRectF f = child->m_geo->frame;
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
    const QRectF before = m_geo->frame;
    const QSizeF inner = m_geo->innerFrame.size();
    m_geo->frame.setSize(inner);
    m_geo->boundsDirty = true;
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
            if (c->hasSummaryLinkList() && c->hasSummaryLinks()) {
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
            double x = m_geo->frame.x() + 50, y = m_geo->frame.y() + inner.height() + 50;
            double widest = 0, sum = 0;
            for (MindMapNote *c : drafts) {
                QRectF f = c->m_geo->frame;
                f.moveTopLeft(QPointF(x, y));
                c->setFrameInternal(f);
                y += f.height() + 50;
                widest = std::max(widest, f.width());
                sum += f.height() + 50;
            }
            m_geo->frame.setWidth(std::max(inner.width(), widest + 100));
            m_geo->frame.setHeight(std::max(inner.height(), inner.height() + 50 + sum));
        }
        if (run > 0)
            run -= 40;
        double X, Y;
        const QRectF F = m_geo->frame;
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
            const QRectF f = m->m_geo->frame;
            m->setFrameInternal(QRectF(X + f.x() - b.x(), Y + f.y() - b.y(), f.width(), f.height()));
            if (vertical)
                Y += b.height() + 40;
            else
                X += b.width() + 40;
        }
    }
    placeSummaries(summaries);
    m_geo->boundsDirty = true;
    if (!same(m_geo->frame, before))
        markChanged();
    // The subtree box now, while the children are at hand: the parent's layout then reads it
    // without walking them again.
    subtreeBox();
}

void MindMapNote::layoutGroup(std::vector<MindMapNote *> &summaries)
{
    if (!m_expandSwitch)
        return;
    const QSizeF inner = m_geo->innerFrame.size();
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
    m_geo->frame.setHeight(std::max({inner.height(), inner.height() + tallest + 100,
                                inner.height() + column + 100}));
    const double top = m_geo->frame.y() + inner.height() + 50;
    double cx = m_geo->frame.x() + 100, cy = top, colWidth = 0;
    double right = 0, bottom = 0;
    for (auto &[m, b] : members) {
        if (cy + b.height() + 50 > m_geo->frame.y() + m_geo->frame.height()) {
            cx += colWidth + 100;
            cy = top;
            colWidth = 0;
        }
        placeSubtreeAt(m, cx, cy);
        cy += b.height() + 50;
        colWidth = std::max(colWidth, b.width());
        right = std::max(right, cx + b.width() + 100 - m_geo->frame.x());
        bottom = std::max(bottom, cy - m_geo->frame.y());
    }
    m_geo->frame.setWidth(std::max(right, inner.width()));
    m_geo->frame.setHeight(std::max(bottom, inner.height()));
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
        for (const NodePtr &l : S->summaryLinks()) {
            if (l->isHidden() || !l->isDescendantOfNote(this) || l.get() == this ||
                l->hasSummaryLinkList())
                continue;
            const QRectF lf = settledFrameBelow(l.get());
            R = R.isNull() ? lf : R.united(lf);
        }
        if (R.isEmpty())
            R = U;
        const QRectF sb = S->subtreeBox();
        QRectF f = S->m_geo->frame;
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
    QRectF r = m_geo->frame;
    if (m_layoutMode == 0 || m_layoutMode == 1)
        r.setWidth(r.width() + 50);
    else
        r.setHeight(r.height() + 50);
    if (m_expandSwitch) {
        for (const NodePtr &c : m_children) {
            if (c->m_geo->inAllBounds || (skipSummaries && c->hasSummaryLinks()))
                continue;
            r = unite(r, c->m_geo->boundsDirty ? c->subtreeBox() : c->m_geo->allBounds);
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
            if (c->m_geo->boundsDirty && !c->m_geo->inAllBounds)
                c->subtreeBox();
    m_geo->inAllBounds = true;
    const QRectF r = computeInnerAllBounds(skipSummaries);
    m_geo->inAllBounds = false;
    return r;
}

QRectF MindMapNote::allBounds()
{
    return subtreeBox().translated(shiftAbove());
}

QRectF MindMapNote::subtreeBox()
{
    if (!m_geo->boundsDirty)
        return m_geo->allBounds;
    // The common case in a bottom-up layout: the children's boxes are known already.
    bool childrenKnown = true;
    if (m_expandSwitch)
        for (const NodePtr &c : m_children)
            if (c->m_geo->boundsDirty && !c->m_geo->inAllBounds) {
                childrenKnown = false;
                break;
            }
    if (childrenKnown) {
        m_geo->inAllBounds = true;
        const QRectF box = computeInnerAllBounds(false);
        m_geo->inAllBounds = false;
        m_geo->boundsDirty = false;
        if (!same(box, m_geo->allBounds)) {
            m_geo->allBounds = box;
            markChanged();
        }
        return m_geo->allBounds;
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
            n->m_geo->inAllBounds = true;
            if (n->m_expandSwitch)
                for (const NodePtr &c : n->m_children)
                    if (c->m_geo->boundsDirty && !c->m_geo->inAllBounds)
                        stack.push_back({c.get(), false});
            continue;
        }
        stack.pop_back();
        if (n->m_geo->boundsDirty) {
            const QRectF box = n->computeInnerAllBounds(false);
            n->m_geo->boundsDirty = false;
            if (!same(box, n->m_geo->allBounds)) {
                n->m_geo->allBounds = box;
                n->markChanged();
            }
        }
        n->m_geo->inAllBounds = false;
    }
    return m_geo->allBounds;
}

QRectF MindMapNote::allBoundsOneLevel()
{
    flushShift();
    QRectF r = m_geo->frame;
    const QPointF above = shiftAbove();
    if (m_layoutMode == 0 || m_layoutMode == 1)
        r.setWidth(r.width() + 50);
    else
        r.setHeight(r.height() + 50);
    if (m_expandSwitch)
        for (const NodePtr &c : m_children)
            r = r.united(c->m_geo->frame);
    return r.translated(above);
}

// --- The geometry store and the whole-map layout ---

namespace {

// Single records are handed out from chunks in address order and reused once given back. A
// load takes the records of all its nodes as one run instead: side by side in the order it
// makes them, so its layouts walk one block; the run is freed whole once its last record is
// given back, whichever node (held by whoever) that is.
class GeometryStore
{
public:
    NodeGeometry *take()
    {
        QMutexLocker lock(&m_mutex);
        if (m_free.empty()) {
            constexpr std::size_t kChunk = 512;
            auto chunk = std::make_unique<NodeGeometry[]>(kChunk);
            for (std::size_t i = kChunk; i-- > 0;)
                m_free.push_back(&chunk[i]);
            m_chunks.push_back(std::move(chunk));
        }
        NodeGeometry *g = m_free.back();
        m_free.pop_back();
        return g;
    }
    NodeGeometry *takeRun(std::size_t count)
    {
        auto records = std::make_unique<NodeGeometry[]>(count);
        NodeGeometry *first = records.get();
        QMutexLocker lock(&m_mutex);
        m_runs.emplace(first, Run{std::move(records), count, count});
        return first;
    }
    void give(NodeGeometry *g)
    {
        std::unique_ptr<NodeGeometry[]> freed;
        QMutexLocker lock(&m_mutex);
        // The run holding the record, if any: the last one starting at or before it.
        auto it = m_runs.upper_bound(g);
        if (it != m_runs.begin()) {
            --it;
            Run &run = it->second;
            if (std::less<>()(g, it->first + run.size)) {
                if (--run.live == 0) {
                    freed = std::move(run.records);
                    m_runs.erase(it);
                }
                lock.unlock(); // the block is freed outside the lock
                return;
            }
        }
        m_free.push_back(g);
    }
    std::size_t runsHeld()
    {
        QMutexLocker lock(&m_mutex);
        return m_runs.size();
    }

private:
    struct Run
    {
        std::unique_ptr<NodeGeometry[]> records;
        std::size_t size;
        std::size_t live; // records not yet given back
    };
    QMutex m_mutex;
    std::vector<std::unique_ptr<NodeGeometry[]>> m_chunks;
    std::vector<NodeGeometry *> m_free;
    std::map<const NodeGeometry *, Run, std::less<>> m_runs; // by first record
};

GeometryStore &geometryStore()
{
    // Never destroyed: nodes held by objects that outlive static destruction still give back.
    static auto *store = new GeometryStore;
    return *store;
}

} // namespace

thread_local quint64 t_shapeEpoch = 0;

NodeGeometry *takeGeometry(MindMapNote *node)
{
    NodeGeometry *g = geometryStore().take();
    *g = NodeGeometry();
    g->node = node;
    return g;
}

NodeGeometry *takeGeometryRun(std::size_t count)
{
    return geometryStore().takeRun(count);
}

std::size_t geometryRunsHeld()
{
    return geometryStore().runsHeld();
}

void giveGeometry(NodeGeometry *geometry)
{
    geometry->node = nullptr;
    geometryStore().give(geometry);
}

// Lays whole forests out from the geometry store alone. The walk order, each node's children
// as geometry records and what kind of layout each node needs are kept between calls while the
// trees and the nodes' modes stay the same (t_shapeEpoch) and the same nodes are listed; a
// relayout then reads no node object. A node with an ordinary box and ordinary children is laid
// out here with the arithmetic of layoutOne; any other (group boxes, drafts, summaries, a child
// shared with another parent) by layoutOne itself.
class FlatLayout
{
public:
    struct Entry
    {
        NodeGeometry *g;
        quint32 kidsBegin;
        quint32 kidsEnd;
        int layoutMode;
        bool plain;
        bool expandSwitch;
        bool spread; // more than one child and a level below them: the box grows
        qint32 parent; // index of the parent's entry; -1 for a root
    };

    void run(const std::vector<NodePtr> &nodes)
    {
        if (!matches(nodes))
            build(nodes);
        {
            QuietScope quiet;
            for (const Entry &e : m_order) {
                if (e.plain)
                    layoutPlain(e);
                else
                    e.g->node->layoutOne();
            }
        }
        if (t_quietDepth != 0)
            return;
        // Nothing marked on this thread since these trees were last published in full: every
        // node of them still is, and the walk over the roots would find nothing to publish.
        if (m_publishedEpoch == MindMapNote::changeEpoch())
            return;
        bool clean = true;
        for (MindMapNote *root : m_roots)
            root->publishPending();
        for (MindMapNote *root : m_roots)
            clean = clean && !root->m_subtreePublishDirty && !root->m_publishDirty;
        m_publishedEpoch = clean ? MindMapNote::changeEpoch() : ~quint64(0);
    }

    // One node and, with propagate, each ancestor after it, as layoutChildren does.
    MindMapNote *layoutUp(NodeGeometry *g, bool propagate)
    {
        if (m_epoch != t_shapeEpoch)
            return nullptr;
        quint32 i = g->flatIndex;
        if (i >= m_order.size() || m_order[i].g != g)
            return nullptr;
        for (;;) {
            const Entry &e = m_order[i];
            if (e.plain)
                layoutPlain(e);
            else
                e.g->node->layoutOne();
            if (!propagate || e.parent < 0)
                return e.g->node;
            i = quint32(e.parent);
        }
    }

private:
    bool matches(const std::vector<NodePtr> &nodes) const
    {
        if (m_epoch != t_shapeEpoch || m_listed.size() != nodes.size())
            return false;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (m_listed[i] != nodes[i].get())
                return false;
        return true;
    }

    static bool plainChildOf(const MindMapNote *c, const MindMapNote *parent)
    {
        return c->m_parent == parent && !c->m_noteid.isEmpty() && !c->isDraftMergedLeaf() &&
               !c->hasSummaryLinkList();
    }

    void build(const std::vector<NodePtr> &nodes)
    {
        m_listed.clear();
        m_roots.clear();
        m_order.clear();
        m_kids.clear();
        // Every node after its children: a depth-first walk from each listed root, run
        // backwards.
        std::vector<MindMapNote *> pre, stack;
        for (const NodePtr &n : nodes) {
            m_listed.push_back(n.get());
            if (n->m_parent)
                continue;
            m_roots.push_back(n.get());
            stack.assign(1, n.get());
            while (!stack.empty()) {
                MindMapNote *m = stack.back();
                stack.pop_back();
                pre.push_back(m);
                for (const NodePtr &c : m->m_children)
                    if (c->m_parent == m)
                        stack.push_back(c.get());
            }
        }
        m_publishedEpoch = ~quint64(0);
        m_order.reserve(pre.size());
        for (auto it = pre.rbegin(); it != pre.rend(); ++it) {
            MindMapNote *m = *it;
            m->m_geo->flatIndex = quint32(m_order.size());
            Entry e{m->m_geo, quint32(m_kids.size()), 0, m->m_layoutMode, !m->groupMode(),
                    m->m_expandSwitch, false, -1};
            for (const NodePtr &c : m->m_children) {
                if (!plainChildOf(c.get(), m))
                    e.plain = false;
                m_kids.push_back(c->m_geo);
            }
            e.kidsEnd = quint32(m_kids.size());
            e.spread = m->m_children.size() > 1 && m->maxChildLevel() > 0;
            m_order.push_back(e);
        }
        // Parents come after their children.
        for (Entry &e : m_order)
            if (const MindMapNote *p = e.g->node->m_parent)
                e.parent = qint32(p->m_geo->flatIndex);
        m_epoch = t_shapeEpoch;
    }

    // layoutOne and subtreeBox for a node whose children are all ordinary members.
    void layoutPlain(const Entry &e) const
    {
        NodeGeometry &g = *e.g;
        NodeGeometry *const *kids = m_kids.data() + e.kidsBegin;
        const std::size_t count = e.kidsEnd - e.kidsBegin;
        if (count == 0) {
            layoutLeaf(e);
            return;
        }
        flushShift(g, kids, count);
        const QRectF before = g.frame;
        g.frame.setSize(g.innerFrame.size());
        g.boundsDirty = true;
        const bool vertical = e.layoutMode == 0 || e.layoutMode == 1;
        double run = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const QRectF b = box(*kids[i]);
            run += (vertical ? b.height() : b.width()) + 40;
        }
        if (run > 0)
            run -= 40;
        double X, Y;
        const QRectF F = g.frame;
        if (e.layoutMode == 0) {
            X = F.x() + F.width() + 250;
            Y = F.y() + F.height() / 2 - run / 2;
        } else if (e.layoutMode == 1) {
            X = F.x() + 200;
            Y = F.y() + F.height() + 40;
        } else {
            X = F.x() + F.width() / 2 - run / 2;
            Y = F.y() + F.height() + 250;
        }
        for (std::size_t i = 0; i < count; ++i) {
            NodeGeometry &c = *kids[i];
            const QRectF b = c.allBounds;
            const QRectF f = c.frame;
            const QRectF moved(X + f.x() - b.x(), Y + f.y() - b.y(), f.width(), f.height());
            if (!same(moved, f))
                MindMapNote::moveGeometry(c, moved);
            if (vertical)
                Y += b.height() + 40;
            else
                X += b.width() + 40;
        }
        if (!same(g.frame, before))
            g.node->markChanged();

        // The subtree box, as computeInnerAllBounds: the children's boxes are all known.
        bool known = true;
        if (e.expandSwitch)
            for (std::size_t i = 0; i < count; ++i)
                known = known && !kids[i]->boundsDirty;
        if (!known) {
            g.node->subtreeBox();
            return;
        }
        flushShift(g, kids, count);
        QRectF r = g.frame;
        if (vertical)
            r.setWidth(r.width() + 50);
        else
            r.setHeight(r.height() + 50);
        if (e.expandSwitch)
            for (std::size_t i = 0; i < count; ++i)
                r = unite(r, kids[i]->allBounds);
        if (e.spread) {
            if (e.layoutMode == 0)
                r.adjust(0, -20, 0, 20);
            else
                r.adjust(-20, 0, 20, 0);
        }
        g.boundsDirty = false;
        if (!same(r, g.allBounds)) {
            g.allBounds = r;
            g.node->markChanged();
        }
    }

    // layoutPlain for a node without children (most of a map): its box and subtree box.
    static void layoutLeaf(const Entry &e)
    {
        NodeGeometry &g = *e.g;
        g.pendingShift = QPointF();
        const QRectF before = g.frame;
        g.frame.setSize(g.innerFrame.size());
        if (!same(g.frame, before))
            g.node->markChanged();
        QRectF r = g.frame;
        if (e.layoutMode == 0 || e.layoutMode == 1)
            r.setWidth(r.width() + 50);
        else
            r.setHeight(r.height() + 50);
        g.boundsDirty = false;
        if (!same(r, g.allBounds)) {
            g.allBounds = r;
            g.node->markChanged();
        }
    }

    static QRectF box(NodeGeometry &c) { return c.boundsDirty ? c.node->subtreeBox() : c.allBounds; }

    static void flushShift(NodeGeometry &g, NodeGeometry *const *kids, std::size_t count)
    {
        if (g.pendingShift.isNull())
            return;
        const QPointF d = g.pendingShift;
        g.pendingShift = QPointF();
        for (std::size_t i = 0; i < count; ++i) {
            kids[i]->frame.translate(d);
            kids[i]->allBounds.translate(d);
            kids[i]->pendingShift += d;
        }
    }

    quint64 m_epoch = ~quint64(0);
    // The change count when every listed tree was last published in full.
    quint64 m_publishedEpoch = ~quint64(0);
    std::vector<MindMapNote *> m_listed;
    std::vector<MindMapNote *> m_roots;
    std::vector<Entry> m_order;
    std::vector<NodeGeometry *> m_kids;
};

namespace {
thread_local FlatLayout t_flatLayout;
} // namespace

void relayoutTrees(const std::vector<NodePtr> &nodes)
{
    t_flatLayout.run(nodes);
}

MindMapNote *layoutUpFlat(NodeGeometry *g, bool propagate)
{
    return t_flatLayout.layoutUp(g, propagate);
}

// --- Rectangles inside a node ---

namespace {
double pictureHeight(const NodeContent &c, double innerWidth)
{
    const QSizeF size = c.highlightPic().value(QStringLiteral("size")).toSizeF();
    return size.width() > 0 ? (innerWidth - 96) * size.height() / size.width() : 0;
}
} // namespace

QRectF MindMapNote::titleFrame() const
{
    const NodeContent &c = *m_content;
    const QRectF F = frame();
    const double x = F.x(), y = F.y(), W = m_geo->innerFrame.width();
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
    const double x = F.x(), y = F.y(), W = m_geo->innerFrame.width();
    const bool q = m_flags.questionMode;
    if (c.highlightTextHeight == 0 && q)
        return {x + 48, y + c.noteTextHeight + 40, W - 96, pictureHeight(c, W)};
    return {x + 48, y + c.noteTextHeight + 80 - (q ? 40 : 0), W - 96, c.highlightTextHeight};
}

QRectF MindMapNote::highlightPicFrame() const
{
    const NodeContent &c = *m_content;
    const QRectF F = frame();
    const double x = F.x(), y = F.y(), W = m_geo->innerFrame.width();
    return {x + 48, y + c.noteTextHeight + (m_flags.questionMode ? 40 : 80), W - 96,
            pictureHeight(c, W)};
}

QRectF MindMapNote::sketchFrame() const
{
    if (!hasDrawing())
        return nullRect();
    const QRectF F = frame();
    if (m_layoutMode == 2)
        return {F.x() + 48, F.y() - 60, 50, 50};
    return {F.x() - 60, F.y(), 50, 50};
}

QRectF MindMapNote::audioFrame() const
{
    if (m_content->hasAudio && !m_flags.nullMode && !m_flags.questionMode && !groupMode())
        return {frame().x() + m_geo->frame.width() - 80, frame().y() + 72, 60, 60};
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
    const double B = group ? m_geo->innerFrame.width() : m_geo->frame.width();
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
    const double w = m_geo->frame.width(), h = m_geo->frame.height();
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
