// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SketchDrawing.h"

#include <ink/SketchHelpers.h>

#include <QPainter>

namespace mindmap {

namespace {

// Renders the part r of the drawing (its own coordinates) at the tile scale and draws it at
// r moved by `offset`; nothing when r is under one pixel.
void drawPart(QPainter *painter, const std::shared_ptr<const ink::InkDrawing> &drawing,
              const QRectF &box, const QPointF &offset, bool dark)
{
    // The box comes in the painter's coordinates; taking the offset away gives the same area in
    // the drawing's own.
    const QRectF local = box.translated(-offset);
    const QRectF r = drawing->bounds().intersected(local);
    if (r.isEmpty())
        return;
    // The scale comes from the whole box, not from r, so parts of any size are rendered at the
    // same density across the box.
    const double scale = kSketchTileResolution / box.width();
    if (r.width() * scale < 1 || r.height() * scale < 1)
        return;
    const std::shared_ptr<const ink::InkDrawing> trimmed = ink::fixDrawing(drawing, r);
    const QImage image = trimmed->imageOfRect(r, scale, dark);
    if (image.isNull())
        return;
    painter->drawImage(r.translated(offset), image);
}

} // namespace

// In drawSketchInContext() a hidden drawing gets this far only for the single selected node, which
// then shows faintly.
double nodeSketchOpacity(bool drawingHidden, bool sketchMode)
{
    if (drawingHidden)
        return sketchMode ? 0.3 : 0.4;
    return sketchMode ? 0.8 : 1.0;
}

// Walks the tree with an explicit stack, parents before children, so a child's ink is later drawn
// over its parent's. Pushing in reverse keeps the order: roots A, B are pushed as B, A, and A's
// whole subtree comes out before B. Each state is loaded once and held, so drawing works on a
// fixed snapshot.
std::vector<SketchNode> collectSketchNodes(const std::vector<std::shared_ptr<const DrawCell>> &roots)
{
    std::vector<SketchNode> out;
    std::vector<SketchNode> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if (*it)
            if (auto state = (*it)->load())
                stack.push_back({*it, std::move(state), QPointF()});
    while (!stack.empty()) {
        SketchNode item = std::move(stack.back());
        stack.pop_back();
        const NodeDrawState &s = *item.state;
        if (s.look->flags.hidden)
            continue; // and its subtree
        const QPointF origin = item.origin + s.frame.topLeft();
        // A collapsed node skips its children but still offers its own drawing.
        if (s.look->expandSwitch) {
            for (auto c = s.children.rbegin(); c != s.children.rend(); ++c)
                if (auto cell = c->lock())
                    if (auto state = cell->load())
                        stack.push_back({cell, std::move(state), origin});
        }
        if (!s.drawing())
            continue;
        // Until here the item held its parent's origin; drawing needs the node's own.
        item.origin = origin;
        out.push_back(std::move(item));
    }
    return out;
}

bool sketchNodesCurrent(const std::vector<SketchNode> &nodes)
{
    for (const SketchNode &n : nodes) {
        const std::shared_ptr<const DrawCell> cell = n.cell.lock();
        // Compares the state pointers, not their contents: a cell that has since got another
        // state, or is gone, makes the list outdated.
        if (!cell || cell->load() != n.state)
            return false;
    }
    return true;
}

void drawSketchInContext(QPainter *painter, const std::shared_ptr<const ink::InkDrawing> &map,
                         bool sketchMode, const std::vector<SketchNode> &nodes,
                         const QSet<QString> &selectedIds, const QRectF &box, bool dark)
{
    if (!painter || box.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (map && map->bounds().intersects(box))
        drawPart(painter, map, box, QPointF(), dark);
    // Only a sole selection reveals a hidden drawing; with two nodes selected both stay hidden.
    const QString selected = selectedIds.size() == 1 ? *selectedIds.cbegin() : QString();
    for (const SketchNode &item : nodes) {
        const NodeDrawState &s = *item.state;
        const bool isSelected =
            !selected.isEmpty() && s.content && s.content->noteid == selected;
        if (s.look->flags.drawingHidden && !isSelected)
            continue;
        painter->save();
        // Multiplies into the opacity already set: 0.5 on the painter and 0.8 here give 0.4. The
        // save and restore around each node keep these factors from building up.
        painter->setOpacity(painter->opacity() *
                            nodeSketchOpacity(s.look->flags.drawingHidden, sketchMode));
        drawPart(painter, s.drawing(), box, item.origin, dark);
        painter->restore();
    }
    painter->restore();
}

void drawSketchInContext(QPainter *painter, const std::shared_ptr<const ink::InkDrawing> &map,
                         bool sketchMode, const std::vector<std::shared_ptr<const DrawCell>> &roots,
                         const QSet<QString> &selectedIds, const QRectF &box, bool dark)
{
    // Checked here as well, to spare the tree walk when there is nothing to draw.
    if (!painter || box.isEmpty())
        return;
    drawSketchInContext(painter, map, sketchMode, collectSketchNodes(roots), selectedIds, box,
                        dark);
}

} // namespace mindmap
