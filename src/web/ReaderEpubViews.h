// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's EPUB book model and chapter page view, made of the book model and the chapter
// view of this library.

// Registers the makers with the reader.
void installReaderEpub();
