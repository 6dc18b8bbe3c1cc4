// SPDX-License-Identifier: AGPL-3.0-or-later
// Tree edits that keep the notes' child lists in step, and queries on the tree.
#include "MindMapNote.h"

#include "MindMapNote_p.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>

#include <algorithm>

namespace mindmap {

// Children the map did not load (hidden, merged, in drafts, outside the focus or search) keep
// their place in a rewritten child list, after the loaded child they followed; only ids of
// deleted notes, and ids the map loaded and placed elsewhere, leave it.
QStringList mergeUnloadedChildren(const QStringList &stored, const QStringList &kept,
                                  const MapIds &mapIds, QlModelTool *tool)
{
    // Worked case: stored a|x|b|y and kept b, a, where x and y are not loaded, gives after[a] =
    // [x] and after[b] = [y], so the result is b, y, a, x. Each unloaded id travels with the
    // loaded child it followed.
    const QSet<QString> keptSet(kept.begin(), kept.end());
    QHash<QString, QStringList> after; // loaded id ("" for the start) -> unloaded ids after it
    QString anchor;
    bool any = false;
    for (const QString &id : stored) {
        if (keptSet.contains(id)) {
            anchor = id;
            continue;
        }
        // A loaded child that is no longer kept is skipped without becoming the anchor, so
        // unloaded ids behind it attach to the last kept child before it. With no tool, no
        // unloaded id can be confirmed to exist and the result is simply kept.
        if (id.isEmpty() || mapIds.contains(id) || !tool || !tool->hasNote(id))
            continue;
        after[anchor].push_back(id);
        any = true;
    }
    if (!any)
        return kept;
    // Ids stored ahead of the first kept child go first; seen stops an id that was stored twice
    // under different anchors from coming back.
    QStringList out = after.value(QString());
    QSet<QString> seen(out.begin(), out.end());
    for (const QString &id : kept) {
        out.push_back(id);
        for (const QString &u : after.value(id))
            if (!seen.contains(u)) {
                seen.insert(u);
                out.push_back(u);
            }
    }
    return out;
}

// A note's own fold state doesn't hide it, only its children; a folded or hidden ancestor at any
// height does.
bool MindMapNote::isHidden() const
{
    if (m_flags.hidden)
        return true;
    for (const MindMapNote *p = m_parent; p; p = p->m_parent)
        if (!p->m_expandSwitch || p->m_flags.hidden)
            return true;
    return false;
}

// Walks depth first with an explicit stack, this note first and parents before children. With
// visibleOnly a hidden note drops its whole branch, while a folded one is listed without its
// children. Ancestors aren't consulted, so a note under a folded parent still lists itself.
std::vector<MindMapNote *> MindMapNote::getAllNotes(bool visibleOnly)
{
    std::vector<MindMapNote *> out;
    std::vector<MindMapNote *> stack{this};
    // Guards against listing a note twice, and against endless looping should the links ever form
    // a cycle.
    QSet<const MindMapNote *> seen;
    while (!stack.empty()) {
        MindMapNote *n = stack.back();
        stack.pop_back();
        if (seen.contains(n) || (visibleOnly && n->m_flags.hidden))
            continue;
        seen.insert(n);
        out.push_back(n);
        if (visibleOnly && !n->m_expandSwitch)
            continue;
        // Pushed in reverse so that the first child is popped first and the output follows child
        // order.
        for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

// A note counts as its own descendant here; a null node gives false.
bool MindMapNote::isDescendantOfNote(const MindMapNote *node) const
{
    for (const MindMapNote *n = this; n; n = n->m_parent)
        if (n == node)
            return true;
    return false;
}

// The root comes first and this note itself is the last entry.
std::vector<MindMapNote *> MindMapNote::getAllAncestors()
{
    std::vector<MindMapNote *> out;
    for (MindMapNote *n = this; n; n = n->m_parent)
        out.push_back(n);
    std::reverse(out.begin(), out.end());
    return out;
}

MindMapNote *MindMapNote::rootParent()
{
    MindMapNote *n = this;
    while (n->m_parent)
        n = n->m_parent;
    return n;
}

int MindMapNote::level() const
{
    int level = 0;
    for (const MindMapNote *n = m_parent; n; n = n->m_parent)
        ++level;
    return level;
}

// Nearest enclosing group, not counting this note; topLevelGroup makes the same climb but keeps
// the outermost match.
MindMapNote *MindMapNote::parentGroup() const
{
    for (MindMapNote *n = m_parent; n; n = n->m_parent)
        if (n->groupMode())
            return n;
    return nullptr;
}

MindMapNote *MindMapNote::topLevelGroup() const
{
    MindMapNote *found = nullptr;
    for (MindMapNote *n = m_parent; n; n = n->m_parent)
        if (n->groupMode())
            found = n;
    return found;
}

int MindMapNote::indexInParent() const
{
    if (!m_parent)
        return -1;
    const auto &list = m_parent->m_children;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this)
            return int(i);
    return -1;
}

// The test i > 0 covers both the first child and the -1 for a note without a parent.
MindMapNote *MindMapNote::prevSibling() const
{
    const int i = indexInParent();
    return i > 0 ? m_parent->m_children[size_t(i) - 1].get() : nullptr;
}

MindMapNote *MindMapNote::nextSibling() const
{
    const int i = indexInParent();
    // The negative index must be ruled out first, because it can mean that m_parent is null.
    if (i < 0 || size_t(i) + 1 >= m_parent->m_children.size())
        return nullptr;
    return m_parent->m_children[size_t(i) + 1].get();
}

// Includes this note and folded or hidden ones. A link counts in either direction: out of a note,
// or into it through an entry for its id in reverse.
bool MindMapNote::hasLinksInChildren(const QHash<QString, QVariantList> &reverse)
{
    for (MindMapNote *n : getAllNotes(false)) {
        if (n->m_note && !n->m_note->linkNotes().isEmpty())
            return true;
        if (!reverse.value(n->m_noteid).isEmpty())
            return true;
    }
    return false;
}

void MindMapNote::saveMindLinks()
{
    if (!m_note || m_note->draft())
        return;
    // Read before setMindlinks overwrites it, since both the merge and the change test need the
    // old value.
    const QVariant before = m_note->valueForKey(QStringLiteral("mindlinks"));
    const std::vector<NodePtr> &list = m_note->summary() ? summaryLinks() : m_children;
    QStringList ids;
    for (const NodePtr &n : list)
        if (!n->m_noteid.isEmpty())
            ids.push_back(n->m_noteid);
    // Only ordinary child lists keep unloaded ids; a summary note's list is written exactly as its
    // links stand.
    if (!m_note->summary())
        ids = mergeUnloadedChildren(QlModelTool::mindlinksToArray(before.toString()), ids,
                                    *m_common->mapIds, m_common->tool.get());
    const QString value = ids.join(QLatin1Char('|'));
    m_note->setMindlinks(ids.isEmpty() ? QString() : value);
    // An unchanged list returns before the date and the topic's dirty mark are touched.
    if (!before.isNull() && before.toString() == value)
        return;
    m_note->setNote_date(QDateTime::currentDateTimeUtc());
    if (m_common->tool)
        m_common->tool->setTopicDirty(m_note->topicid());
}

std::vector<NodePtr> &MindMapNote::listForEdits()
{
    return (m_note && m_note->summary()) ? rare().summaryLinks : m_children;
}

void MindMapNote::addChild(const NodePtr &child)
{
    insertChildBefore(child, nullptr);
}

// A null or unknown sibling means append. A summary note only links to the child, which keeps its
// real parent; any other note takes the child over, so it is detached from its old place first.
void MindMapNote::insertChildBefore(const NodePtr &child, const MindMapNote *sibling)
{
    if (!child || child.get() == this)
        return;
    const bool summary = m_note && m_note->summary();
    if (summary) {
        // Summaries can't link to other summaries, and a child already linked is not added again.
        if (child->m_note && child->m_note->summary())
            return;
        for (const NodePtr &l : summaryLinks())
            if (l == child)
                return;
    } else if (child->m_parent) {
        // The null target keeps the detached note from being handed to the focus note on its way
        // to the new parent.
        child->removeFromParent(nullptr);
    } else if (child->m_note) {
        child->m_note->removeFromParent();
    }
    // Copied only after the detach, as the child may come from this same list: moving c before a
    // in a, b, c works on a, b and yields c, a, b.
    std::vector<NodePtr> list = listForEdits();
    auto at = std::find_if(list.begin(), list.end(),
                           [sibling](const NodePtr &n) { return sibling && n.get() == sibling; });
    list.insert(at, child);
    if (summary)
        setSummaryLinks(std::move(list));
    else
        setChildNotes(std::move(list));
    // Set here as well because saveMindLinks returns early for drafts and unchanged lists.
    if (m_note)
        m_note->setNote_date(QDateTime::currentDateTimeUtc());
    saveMindLinks();
}

// Removal without a given target passes the note to its topic's focus note, if there is one.
void MindMapNote::removeFromParent()
{
    QlBookNote *focus = nullptr;
    if (m_note && m_common->tool)
        if (QlTopic *topic = m_common->tool->getTopicFromId(m_note->topicid()))
            focus = topic->focusNote();
    removeFromParent(focus);
}

void MindMapNote::removeFromParent(QlBookNote *target)
{
    MindMapNote *parent = m_parent;
    if (!parent)
        return;
    if (m_note)
        m_note->removeTOC();
    // Holds a reference so that this object outlives its removal from the parent's list.
    NodePtr self;
    std::vector<NodePtr> list;
    for (const NodePtr &n : parent->m_children) {
        if (n.get() == this)
            self = n;
        else
            list.push_back(n);
    }
    parent->setChildNotes(std::move(list));
    parent->saveMindLinks();
    if (target && m_note)
        target->addChild(m_note);
    markChanged();
    // While t_quietDepth is above zero the change is only marked, not published.
    if (t_quietDepth == 0)
        publishPending();
}

// Reorders the children as if the dragged note, and those in group, had their top left corner at
// pos. Returns true only when the dragged note's index changes; otherwise nothing is stored.
bool MindMapNote::sortChildrenByFloatViewPos(const QPointF &pos, const MindMapNote *dragged,
                                             const QSet<const MindMapNote *> &group)
{
    const int before = [&] {
        for (size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i].get() == dragged)
                return int(i);
        return -1;
    }();
    if (before < 0)
        return false;
    QPointF p = pos;
    const bool grouped = groupMode();
    // In a group the x snaps to a column's left edge, so that the sort sees the dragged note in
    // that column and y decides. With edges 0, 200 and 400, an x of 250 becomes 200, and -10
    // becomes 0.
    if (grouped) {
        std::vector<double> edges;
        for (const NodePtr &c : m_children) {
            const double x = c->allBounds().x();
            if (std::find(edges.begin(), edges.end(), x) == edges.end())
                edges.push_back(x);
        }
        std::sort(edges.begin(), edges.end());
        double snapped = edges.empty() ? p.x() : edges.front();
        for (auto it = edges.rbegin(); it != edges.rend(); ++it)
            if (p.x() > *it) {
                snapped = *it;
                break;
            }
        p.setX(snapped);
    }
    struct Item
    {
        NodePtr node;
        QRectF box;
    };
    std::vector<Item> items;
    for (const NodePtr &c : m_children) {
        QRectF box = c->allBounds();
        if (c.get() == dragged || group.contains(c.get()))
            box.moveTopLeft(p);
        items.push_back({c, box});
    }
    // Two dragged nodes keep their real boxes against each other.
    auto boxOf = [&](const Item &a, const Item &b) {
        const bool da = a.node.get() == dragged || group.contains(a.node.get());
        const bool db = b.node.get() == dragged || group.contains(b.node.get());
        return (da && db) ? a.node->allBounds() : a.box;
    };
    const int mode = m_layoutMode;
    // Stable, so children with equal positions keep their present order. Groups sort by column and
    // then top edge; other layouts compare box centres along one axis, vertical for modes 0 and 1.
    std::stable_sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        const QRectF ra = boxOf(a, b), rb = boxOf(b, a);
        if (grouped) {
            if (ra.x() != rb.x())
                return ra.x() < rb.x();
            return ra.y() < rb.y();
        }
        if (mode == 0 || mode == 1)
            return ra.center().y() < rb.center().y();
        return ra.center().x() < rb.center().x();
    });
    int after = -1;
    std::vector<NodePtr> sorted;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].node.get() == dragged)
            after = int(i);
        sorted.push_back(items[i].node);
    }
    // With centres at y 10, 50 and 90, dragging the first child to a centre of 60 moves it from
    // index 0 to 1, and the new order is saved.
    if (after == before)
        return false;
    setChildNotes(std::move(sorted));
    saveMindLinks();
    return true;
}

} // namespace mindmap
