// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace mindmap {

class MindMapScrollView;

// What a mini-map window (the floating, draft and note maps, ForumMindMapController) tells the
// map view it embeds. The window registers with its view (MindMapScrollView::
// setMindmapController), or is a widget above it, and outlives it. Main thread only.
class MiniMapController
{
public:
    virtual ~MiniMapController() = default;
    virtual MindMapScrollView *mindmapView() const = 0;
    // The window shows the draft (idea box) map.
    virtual bool draftMode() const = 0;
    // The mini map shows the whole notebook rather than one branch.
    virtual bool showAllTopic() const = 0;
};

} // namespace mindmap
