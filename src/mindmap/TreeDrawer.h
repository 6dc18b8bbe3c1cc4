// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Drawing a node tree: each node that meets the clip box, its fold switch, the connectors to
// its children and each child's subtree, skipping what cannot touch the clip box. The walk
// reads the published draw states only (any thread); connector and switch shapes are built
// per drawing from those values and never stored in the nodes.

#include "NodePainter.h"

#include <memory>

namespace mindmap {

class DrawCell;
struct NodeDrawState;

// Draws the tree of a root's state (its frame in map coordinates). An empty clip box in the
// parameters draws the whole tree.
void drawTree(const std::shared_ptr<const NodeDrawState> &root, const DrawParams &params);

// What drawTree did, for tests: nodes drawn and connector sets built.
struct TreeDrawStats
{
    int nodesDrawn = 0;
    int connectorSetsBuilt = 0;
};
void drawTree(const std::shared_ptr<const NodeDrawState> &root, const DrawParams &params,
              TreeDrawStats *stats);

// A tree drawn whole, without tiles (thumbnails, images of a map), in the environment's
// colours with the calling thread's model tool. On the main thread the drawing is complete at
// once (sync mode); elsewhere it may wait for rich comments, 15 seconds at most in all.
void drawTreeStill(QPainter *painter, const std::shared_ptr<const DrawCell> &root,
                   const QRectF &clip, const MapEnvironment &env, QlModelToolApi *tool,
                   NodeImageCache *cache);

} // namespace mindmap
