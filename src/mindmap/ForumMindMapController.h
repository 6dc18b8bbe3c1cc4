// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace mindmap {

class MindMapScrollView;

// What the mini-map window controller (the floating, draft and note maps) tells the map view it
// embeds. The controller registers with its view (MindMapScrollView::setMindmapController), or
// is a widget above it, and outlives it. Main thread only.
class ForumMindMapController
{
public:
    virtual ~ForumMindMapController() = default;
    virtual MindMapScrollView *mindmapView() const = 0;
    // The window shows the draft (idea box) map.
    virtual bool draftMode() const = 0;
    // The mini map shows the whole notebook rather than one branch.
    virtual bool showAllTopic() const = 0;
};

} // namespace mindmap
