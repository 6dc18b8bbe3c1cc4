// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The map's nodes as accessible objects: the canvas paints its nodes itself, so without this a
// screen reader (or anything driving the map through the accessibility bus) sees one empty
// picture. Each shown node becomes a child of the canvas with the node's text as its name, its
// box on screen as its extents and a press action that selects it and opens its menu.

namespace mindmap {

// Installs the accessibility factory for map canvases (once per process; later calls do
// nothing).
void installMapAccessibility();

} // namespace mindmap
