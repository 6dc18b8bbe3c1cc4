// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Makes the document readers' handwriting layers: the note editor's layer over the reader's
// visible pages, placing strokes on the page under them in page coordinates.
void installReaderInkLayers();
