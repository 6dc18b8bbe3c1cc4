// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace mindmap {

// Makes the notebook's mind map (and its drafts' maps) the first pages of the reader's
// annotated PDF export: each is built in a throw-away map view and drawn onto one page.
void installNotebookPdfPages();

} // namespace mindmap
