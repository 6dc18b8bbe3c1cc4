// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapNote.h"

#include "MindMapNote_p.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>

#include <algorithm>

namespace mindmap {

thread_local int t_quietDepth = 0;

namespace {
thread_local quint64 t_changeEpoch = 0;
} // namespace

quint64 MindMapNote::changeEpoch()
{
    return t_changeEpoch;
}

NodePtr MindMapNote::create(std::shared_ptr<QlModelTool> tool, MapEnvironment env)
{
    return std::make_shared<MindMapNote>(std::move(tool), std::move(env));
}

MindMapNote::MindMapNote(std::shared_ptr<QlModelTool> tool, MapEnvironment env)
    : MindMapNote(std::move(tool), std::make_shared<const MapEnvironment>(std::move(env)))
{
}

MindMapNote::MindMapNote(std::shared_ptr<QlModelTool> tool,
                         std::shared_ptr<const MapEnvironment> env)
    : m_geo(takeGeometry(this)),
      m_common(std::make_shared<const NodeCommon>(
          NodeCommon{std::move(tool), std::move(env), std::make_shared<MapIds>()})),
      m_cell(std::make_shared<DrawCell>())
{
    auto content = std::make_shared<NodeContent>();
    content->highlightFontSize0 = highlightFontSize();
    content->pathColor = m_common->env->tintColor;
    content->innerSize = m_geo->innerFrame.size();
    setContent(std::move(content));
    shapeChanged();
    publish();
}

MindMapNote::MindMapNote(std::shared_ptr<const NodeCommon> common, Unpublished given)
    : m_geo(given.geometry ? given.geometry : takeGeometry(this)), m_common(std::move(common)),
      m_cell(std::make_shared<DrawCell>())
{
    m_geo->node = this;
    // One shared empty content until the builder's own arrives: never null.
    static const std::shared_ptr<const NodeContent> placeholder = std::make_shared<NodeContent>();
    m_content = placeholder;
}

// A child leaving its parent becomes a root: its frame takes in the moves still pending above
// it, and so do the moves it keeps for its descendants, so its subtree stays where it is on
// the map.
void MindMapNote::detachFromParent()
{
    const QPointF shift = shiftAbove();
    m_geo->frame.translate(shift);
    m_geo->allBounds.translate(shift);
    m_geo->pendingShift += shift;
    m_parent = nullptr;
    shapeChanged();
    markChanged();
}

const QSet<QString> &MapIds::made() const
{
    if (!m_made) {
        m_set.reserve(qsizetype(m_listed.size()));
        for (const QString &id : m_listed)
            m_set.insert(id);
        m_listed = {};
        m_made = true;
    }
    return m_set;
}

MindMapNote::~MindMapNote()
{
    for (const NodePtr &child : m_children)
        if (child->m_parent == this)
            letGoOf(*child, child.use_count() == 1);
    releaseSubtrees(m_children);
    if (m_rare)
        releaseSubtrees(m_rare->summaryLinks);
    giveGeometry(m_geo);
    shapeChanged();
}

// A child of a node about to die: one held elsewhere becomes a root where it stands. One only
// the dying node holds dies next and needs no place of its own; it keeps the moves still
// pending above it for its descendants, some of which may be held elsewhere, and no parent to
// walk up to (its parent's own parent is already let go of, so the walk is one step).
void MindMapNote::letGoOf(MindMapNote &child, bool diesToo)
{
    if (diesToo) {
        child.m_geo->pendingShift += child.shiftAbove();
        child.m_parent = nullptr;
    } else {
        child.detachFromParent();
    }
}

// Drops the references without recursion: a node about to die hands its own lists to the
// loop first, so a 20,000-deep chain is torn down in constant stack.
void MindMapNote::releaseSubtrees(std::vector<NodePtr> &nodes)
{
    std::vector<NodePtr> pending = std::move(nodes);
    nodes.clear();
    while (!pending.empty()) {
        NodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() != 1)
            continue;
        for (NodePtr &child : node->m_children) {
            if (child->m_parent == node.get())
                letGoOf(*child, child.use_count() == 1);
            pending.push_back(std::move(child));
        }
        node->m_children.clear();
        if (node->m_rare) {
            for (NodePtr &link : node->m_rare->summaryLinks)
                pending.push_back(std::move(link));
            node->m_rare->summaryLinks.clear();
        }
    }
}

void MindMapNote::setContent(std::shared_ptr<const NodeContent> content)
{
    const bool draftMerged = content->draftMerge && content->draft;
    if (m_noteGroupMode != content->noteGroupMode || m_draftMerged != draftMerged)
        shapeChanged();
    m_noteGroupMode = content->noteGroupMode;
    m_draftMerged = draftMerged;
    m_content = std::move(content);
}

// --- Snapshots ---

void MindMapNote::markChanged()
{
    ++t_changeEpoch;
    m_publishDirty = true;
    for (MindMapNote *n = this; n && !n->m_subtreePublishDirty; n = n->m_parent)
        n->m_subtreePublishDirty = true;
    // A node whose own mark was already set may have been re-parented since: make sure the
    // path above it knows.
    for (MindMapNote *n = m_parent; n && !n->m_subtreePublishDirty; n = n->m_parent)
        n->m_subtreePublishDirty = true;
}

std::shared_ptr<const NodeLook> NodeLook::shared(const NodeLook &look)
{
    // Nodes are published a tree at a time, most of them alike: the last look shared on the
    // thread is nearly always the one asked for.
    thread_local std::shared_ptr<const NodeLook> last;
    if (!last || !(*last == look))
        last = std::make_shared<const NodeLook>(look);
    return last;
}

const std::shared_ptr<const NodeLook> &NodeLook::defaults()
{
    static const std::shared_ptr<const NodeLook> d = std::make_shared<const NodeLook>();
    return d;
}

void MindMapNote::publish()
{
    auto state = std::make_shared<NodeDrawState>();
    state->content = m_content;
    // Relative to the parent's origin once the parent's pending move is counted in.
    const QPointF origin =
        m_parent ? m_parent->m_geo->frame.topLeft() - m_parent->m_geo->pendingShift : QPointF();
    state->frame = m_geo->frame.translated(-origin);
    QRectF inner = m_geo->frame;
    if (m_expandSwitch && groupMode())
        inner.setSize(m_geo->innerFrame.size());
    state->innerSize = inner.size();
    state->allBounds = (m_geo->boundsDirty ? m_geo->frame : m_geo->allBounds).translated(-origin);
    // A box published before it was known is republished once it is computed, whatever the
    // stale value held.
    if (m_geo->boundsDirty)
        m_geo->allBounds = QRectF();
    NodeLook look;
    look.flags = m_flags;
    look.expandSwitch = m_expandSwitch;
    look.groupMode = groupMode();
    look.hasSummaryLinks = hasSummaryLinks();
    look.layoutMode = m_layoutMode;
    look.maxBoxSize = maxBoxSize();
    look.heightScale = heightScale();
    look.fontScale = fontScale();
    look.cornerRadius = cornerRadius();
    look.baseFontSize = baseFontSize();
    look.backgroundColor = m_backgroundColor;
    look.borderColor = borderColor();
    look.titleColor = titleColor();
    look.drawing = drawingObj();
    state->look = NodeLook::shared(look);
    state->children.reserve(m_children.size());
    for (const NodePtr &child : m_children)
        state->children.push_back(child->m_cell);
    m_cell->store(std::move(state));
    m_publishDirty = false;
}

void MindMapNote::setDrawingObj(std::shared_ptr<const ink::InkDrawing> drawing,
                                const QString &key)
{
    if (drawing || !key.isEmpty() || m_rare) {
        rare().drawing = std::move(drawing);
        m_rare->drawingKey = key;
    }
    markChanged();
    publish();
}

void MindMapNote::publishPending()
{
    if (!m_subtreePublishDirty && !m_publishDirty)
        return;
    // Subtree boxes first, so the snapshots carry clean ones.
    subtreeBox();
    std::vector<MindMapNote *> stack{this};
    while (!stack.empty()) {
        MindMapNote *n = stack.back();
        stack.pop_back();
        const bool below = n->m_subtreePublishDirty;
        n->m_subtreePublishDirty = false;
        if (n->m_publishDirty) {
            if (n->m_geo->boundsDirty)
                n->subtreeBox();
            n->publish();
        }
        if (below)
            for (const NodePtr &child : n->m_children)
                if (child->m_subtreePublishDirty || child->m_publishDirty)
                    stack.push_back(child.get());
    }
}

void MindMapNote::setFlags(const NodeFlags &flags)
{
    if (flags.alwaysNoGroup != m_flags.alwaysNoGroup)
        shapeChanged();
    m_flags = flags;
    markChanged();
    publish();
}

// --- Child and summary lists ---

void MindMapNote::setChildNotes(std::vector<NodePtr> children, bool layout)
{
    flushShift();
    for (const NodePtr &child : m_children)
        if (child->m_parent == this)
            child->detachFromParent();
    // A node never becomes its own descendant: the parent chain stays a chain.
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [this](const NodePtr &c) {
                                      return !c || ((!c->m_children.empty() || c.get() == this) &&
                                                    isDescendantOfNote(c.get()));
                                  }),
                   children.end());
    std::vector<NodePtr> old = std::move(m_children);
    m_children = std::move(children);
    shapeChanged();
    for (const NodePtr &child : m_children) {
        // A child placed under a new parent keeps its place on the map: its frame is counted
        // from the new parent's origin from now on.
        if (child->m_parent)
            child->detachFromParent();
        const QPointF above = shiftAbove();
        child->m_geo->frame.translate(-above);
        child->m_geo->allBounds.translate(-above);
        child->m_geo->pendingShift -= above;
        child->m_parent = this;
        // A child listing its ids where this node does listed its own id when it got it: a
        // large map's load listed every id twice.
        if (!child->m_noteid.isEmpty() && child->m_common->mapIds != m_common->mapIds)
            m_common->mapIds->insert(child->m_noteid);
        child->markChanged();
    }
    markChanged();
    if (layout)
        layoutChildren();
    markLevelsDirty();
    releaseSubtrees(old);
}

void MindMapNote::setSummaryLinks(std::vector<NodePtr> links, bool layout)
{
    std::vector<NodePtr> old = m_rare ? std::move(m_rare->summaryLinks) : std::vector<NodePtr>();
    if (m_rare || !links.empty())
        rare().summaryLinks = std::move(links);
    shapeChanged();
    markChanged();
    if (layout && m_parent)
        m_parent->layoutChildren();
    else if (layout && t_quietDepth == 0)
        publishPending();
    releaseSubtrees(old);
}

void MindMapNote::markLevelsDirty()
{
    m_maxLevelDirty = true;
    for (MindMapNote *n = m_parent; n && !n->m_maxLevelDirty; n = n->m_parent)
        n->m_maxLevelDirty = true;
}

void MindMapNote::setExpandSwitch(bool on)
{
    if (m_expandSwitch == on)
        return;
    m_expandSwitch = on;
    shapeChanged();
    markLevelsDirty();
    markChanged();
    m_geo->boundsDirty = true;
    if (!m_children.empty())
        layoutChildren();
    else if (t_quietDepth == 0)
        rootParent()->publishPending();
}

int MindMapNote::maxChildLevel()
{
    if (!m_maxLevelDirty)
        return m_maxLevel;
    // Post-order without recursion; a node met again further down (a loop) counts as a leaf.
    struct Frame
    {
        MindMapNote *node;
        bool expanded;
    };
    thread_local std::vector<Frame> stack;
    stack.assign(1, {this, false});
    while (!stack.empty()) {
        Frame &top = stack.back();
        MindMapNote *n = top.node;
        if (!top.expanded) {
            top.expanded = true;
            n->m_onLevelPath = true;
            if (n->m_expandSwitch)
                for (const NodePtr &c : n->m_children)
                    if (c->m_maxLevelDirty && !c->m_onLevelPath)
                        stack.push_back({c.get(), false});
            continue;
        }
        int level = 0;
        if (n->m_expandSwitch && !n->m_children.empty()) {
            int deepest = 0;
            for (const NodePtr &c : n->m_children)
                if (!c->m_onLevelPath || c.get() == n)
                    deepest = std::max(deepest, c->m_maxLevelDirty ? 0 : c->m_maxLevel);
            level = 1 + deepest;
        }
        n->m_maxLevel = level;
        n->m_maxLevelDirty = false;
        n->m_onLevelPath = false;
        stack.pop_back();
    }
    return m_maxLevel;
}

std::vector<MindMapNote *> MindMapNote::allChildren() const
{
    std::vector<MindMapNote *> out;
    std::vector<const MindMapNote *> stack{this};
    QSet<const MindMapNote *> seen{this};
    while (!stack.empty()) {
        const MindMapNote *n = stack.back();
        stack.pop_back();
        for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it)
            if (!seen.contains(it->get())) {
                seen.insert(it->get());
                stack.push_back(it->get());
            }
        if (n != this)
            out.push_back(const_cast<MindMapNote *>(n));
    }
    return out;
}

void MindMapNote::refreshInPlace()
{
    const bool group = groupMode();
    if (group)
        m_geo->frame.setSize(m_geo->innerFrame.size());
    refresh();
    if (groupMode())
        layoutChildren();
}

// --- Style ---

void MindMapNote::setBackgroundColor(const QColor &c)
{
    m_backgroundColor = c;
    markChanged();
}

void MindMapNote::setBorderColor(const QColor &c)
{
    rare().borderColor = c;
    markChanged();
}

void MindMapNote::setLayoutMode(int mode)
{
    m_layoutMode = mode;
    shapeChanged();
    markChanged();
}


double MindMapNote::fontScale() const
{
    const bool group = groupMode();
    if (const double h = heightScale(); h > 0 && !group)
        return std::clamp(h, 0.5, 3.0);
    return group ? 1.2 : 1.0;
}

double MindMapNote::cornerRadius() const
{
    return m_content->draft ? 5 : 30;
}

QColor MindMapNote::titleColor() const
{
    const QColor bg = m_backgroundColor.toRgb();
    const bool clear = bg.alpha() == 0;
    const bool white = bg.redF() == 1 && bg.greenF() == 1 && bg.blueF() == 1 && bg.alphaF() == 1;
    if (clear || white)
        return m_common->env->highlightBlendColor;
    if (m_flags.questionMode || groupMode())
        return blendColors(bg, m_common->env->highlightBlendColor, 0.5);
    return bg;
}

// --- Positions ---

void MindMapNote::saveNotePosWithSize(const QSizeF &mapSize, const QPointF &mapOffset)
{
    if (m_flags.focusGroupMode || !m_note)
        return;
    const QVariant before = m_note->valueForKey(QStringLiteral("mindpos"));
    m_note->setMindposByPointMindmapSizeMindmapOffset(frame().topLeft(), mapSize, mapOffset);
    const QVariant after = m_note->valueForKey(QStringLiteral("mindpos"));
    if (before.isNull() || before.toString() != after.toString()) {
        m_note->setNote_date(QDateTime::currentDateTimeUtc());
        if (m_common->tool)
            m_common->tool->setTopicDirty(m_note->topicid());
    }
}

void MindMapNote::loadNotePosWithSize(const QSizeF &mapSize, const QPointF &mapOffset)
{
    if (m_parent || !m_note)
        return;
    const QVariant point = m_note->pointValueFromMindposWithSizeMindmapOffset(mapSize, mapOffset);
    if (!point.isValid())
        return;
    QRectF f = frame();
    f.moveTopLeft(point.toPointF());
    setFrame(f);
    refresh();
}

} // namespace mindmap
