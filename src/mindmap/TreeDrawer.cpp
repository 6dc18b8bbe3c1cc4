// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TreeDrawer.h"

#include "MapEventPass.h"
#include "MindMapNote.h"
#include "NodeShapes.h"

#include <platform/ui/TiledLayer.h>

#include <QCoreApplication>
#include <QPainter>
#include <QThread>

#include <cmath>
#include <vector>

namespace mindmap {

namespace {

bool meets(const QRectF &r, const QRectF &clip, double grow)
{
    if (clip.isEmpty())
        return true;
    return r.adjusted(-grow, -grow, grow, grow).intersects(clip);
}

bool isDraftMerged(const NodeDrawState &s)
{
    return s.content && s.content->draftMerge && s.content->draft;
}

// One node on the walk: its state, the origin its frame is counted from, and where the walk
// stands among its children.
struct Step
{
    std::shared_ptr<const NodeDrawState> state;
    QPointF parentOrigin;
    bool hasParent = false;
    bool entered = false;
    std::vector<std::shared_ptr<const NodeDrawState>> children;
    ChildShapes shapes;
    bool shapesBuilt = false;
    std::size_t next = 0;
};

} // namespace

void drawTree(const std::shared_ptr<const NodeDrawState> &root, const DrawParams &params)
{
    drawTree(root, params, nullptr);
}

void drawTree(const std::shared_ptr<const NodeDrawState> &root, const DrawParams &p,
              TreeDrawStats *stats)
{
    if (!root || !p.painter || !p.palette)
        return;
    QPainter &g = *p.painter;
    QColor nullColor = p.palette->text;
    nullColor.setAlphaF(0.5f);
    const QRectF clip = p.clip;
    // Depth first without recursion: a chain thousands of nodes deep draws in constant stack.
    std::vector<Step> stack;
    Step first;
    first.state = root;
    stack.push_back(std::move(first));
    while (!stack.empty()) {
        Step &top = stack.back();
        const NodeDrawState &n = *top.state;
        const QRectF frame = n.frame.translated(top.parentOrigin);
        const QPointF origin = frame.topLeft();
        const QPointF layerOrigin(std::floor(origin.x() / 2) * 2, std::floor(origin.y() / 2) * 2);
        if (!top.entered) {
            if (p.tile && p.tile->drawCancelled())
                return;
            // Every state the walk reads it holds: a node changed or gone during a pass
            // cannot be freed under it, and the map redraws what changed afterwards, as it
            // does for tiles drawn while the map thread edits.
            if (p.eventPass)
                p.eventPass->check();
            top.entered = true;
            if (meets(frame, clip, 70)) {
                drawNode(n, origin, top.hasParent, p);
                if (stats)
                    ++stats->nodesDrawn;
            }
            top.children.reserve(n.children.size());
            for (const auto &weak : n.children) {
                std::shared_ptr<const DrawCell> cell = weak.lock();
                top.children.push_back(cell ? cell->load() : nullptr);
            }
            // Connectors and the switch reach from the node to its children: built only when
            // that one-level box meets the clip box.
            QRectF oneLevel = frame;
            if (n.look->layoutMode == 0 || n.look->layoutMode == 1)
                oneLevel.setWidth(oneLevel.width() + 54);
            else
                oneLevel.setHeight(oneLevel.height() + 54);
            if (n.look->expandSwitch)
                for (const auto &c : top.children)
                    if (c)
                        oneLevel |= c->frame.translated(origin);
            if (meets(oneLevel, clip, 12)) {
                std::vector<const NodeDrawState *> raw;
                raw.reserve(top.children.size());
                for (const auto &c : top.children)
                    raw.push_back(c.get());
                top.shapes = childShapes(n, raw, nullColor);
                top.shapesBuilt = true;
                if (stats)
                    ++stats->connectorSetsBuilt;
                bool anyShown = false;
                for (const auto &c : top.children)
                    if (c && !isDraftMerged(*c)) {
                        anyShown = true;
                        break;
                    }
                const bool storedChildren = n.content->noteValues.hasMindlinks;
                const bool showSwitch = anyShown || (storedChildren && !n.content->noteSummary &&
                                                     n.look->flags.readOnly);
                if (showSwitch) {
                    g.save();
                    g.setRenderHint(QPainter::Antialiasing);
                    g.translate(layerOrigin);
                    for (const ShapeRecord &part : top.shapes.switchParts)
                        paintShape(g, part);
                    g.restore();
                }
            }
            if (!n.look->expandSwitch)
                top.next = top.children.size();
        }
        if (top.next >= top.children.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t i = top.next++;
        const std::shared_ptr<const NodeDrawState> child = top.children[i];
        if (!child || child->look->flags.hidden)
            continue;
        if (top.shapesBuilt && !n.look->groupMode && i < top.shapes.connectors.size()) {
            const ShapeRecord &connector = top.shapes.connectors[i];
            const bool skip = isDraftMerged(*child) && child->children.empty();
            // A connector wholly outside the clip box leaves no pixel there: stroking it would
            // only cost time (the pen reaches at most a line width past the path with its
            // miter joins, plus a pixel of antialiasing).
            const double reach = 2 * connector.lineWidth + 2;
            const bool seen = clip.isEmpty() ||
                              connector.path.controlPointRect()
                                  .translated(layerOrigin)
                                  .adjusted(-reach, -reach, reach, reach)
                                  .intersects(clip);
            if (connector.hasPath && !skip && seen) {
                g.save();
                g.setRenderHint(QPainter::Antialiasing);
                g.translate(layerOrigin);
                paintShape(g, connector);
                g.restore();
            }
        }
        const QRectF childBounds = child->allBounds.translated(origin);
        if (meets(childBounds, clip, 70) || child->content->noteSummary)
        {
            Step next;
            next.state = child;
            next.parentOrigin = origin;
            next.hasParent = true;
            stack.push_back(std::move(next));
        }
    }
}

void drawTreeStill(QPainter *painter, const std::shared_ptr<const DrawCell> &root,
                   const QRectF &clip, const MapEnvironment &env, QlModelToolApi *tool,
                   NodeImageCache *cache)
{
    if (!painter || !root)
        return;
    const MapPalette palette = MapPalette::fromEnvironment(env);
    DrawParams p;
    p.painter = painter;
    p.cache = cache;
    p.clip = clip;
    p.sync = QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread();
    p.palette = &palette;
    p.env = &env;
    p.tool = tool;
    p.renderDeadline = std::make_shared<std::chrono::steady_clock::time_point>();
    MapEventPass pass(MapEventPass::defaultInterval());
    p.eventPass = &pass;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    drawTree(root->load(), p);
    painter->restore();
}

} // namespace mindmap
