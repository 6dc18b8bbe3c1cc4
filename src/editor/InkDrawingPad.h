// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The note editor's drawing pad: the ink library's pad behind the editor's pad interface, and
// the reader's current page for page painting. Installed at start-up.

namespace InkDrawingPad {

// Makes the editor's pads drawing pads of the ink library and lets page painting find the
// window's document page. Main thread, once.
void install();

} // namespace InkDrawingPad
