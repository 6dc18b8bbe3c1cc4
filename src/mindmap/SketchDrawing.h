// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "MindMapNote.h"

#include <ink/InkDrawing.h>

#include <QRectF>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

namespace mindmap {

// Handwriting is rendered at this many pixels across the width of the box being drawn.
inline constexpr double kSketchTileResolution = 1024;

// The map's own handwriting (map coordinates) and the handwriting bound to the visible nodes
// of these trees, drawn into the box B of a tile through the painter, which maps map
// coordinates to the tile. Only the part inside B is rendered, at 1024 pixels across B, and
// parts under one pixel are skipped. A node whose handwriting is hidden shows it only when it
// is the one selected node (selectedIds names the selected notes). Reads published snapshots
// only: any thread may call it.
void drawSketchInContext(QPainter *painter, const std::shared_ptr<const ink::InkDrawing> &map,
                         bool sketchMode, const std::vector<std::shared_ptr<const DrawCell>> &roots,
                         const QSet<QString> &selectedIds, const QRectF &box, bool dark);

// The nodes carrying handwriting on the shown part of these trees (hidden nodes and the
// children of collapsed ones left out), in drawing order with their map origins. Walking a
// large map for every tile is costly: a caller may keep the list while no snapshot has been
// published since it was taken (DrawCell::publications()) and the roots are the same.
struct SketchNode
{
    std::weak_ptr<const DrawCell> cell;
    std::shared_ptr<const NodeDrawState> state;
    QPointF origin;
};
std::vector<SketchNode> collectSketchNodes(const std::vector<std::shared_ptr<const DrawCell>> &roots);
// Whether every listed node still shows the snapshot the list was taken from.
bool sketchNodesCurrent(const std::vector<SketchNode> &nodes);
// As above, from a collected list.
void drawSketchInContext(QPainter *painter, const std::shared_ptr<const ink::InkDrawing> &map,
                         bool sketchMode, const std::vector<SketchNode> &nodes,
                         const QSet<QString> &selectedIds, const QRectF &box, bool dark);

// The opacity node handwriting is drawn with: hidden handwriting of the selected node 0.3 in
// sketch mode and 0.4 otherwise; other nodes 0.8 in sketch mode and 1 otherwise.
double nodeSketchOpacity(bool drawingHidden, bool sketchMode);

} // namespace mindmap
