// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Makes the document readers' handwriting layers: the note editor's layer over the reader's
// visible pages, placing strokes on the page under them in page coordinates.
void installReaderInkLayers();

class BookViewController;
class PenToolController;

// The pen settings of a reader's handwriting layer, which the palette edits; nullptr while the
// reader has no layer.
PenToolController *readerPenTools(BookViewController *reader);
