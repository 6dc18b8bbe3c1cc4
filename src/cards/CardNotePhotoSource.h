// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Installs the photo browser's note source: notes and stroke lists read through the notebook
// database with the model tool of the calling thread, pictures composed as card rows compose
// theirs. Call once at start-up on the main thread.
void installCardNotePhotoSource();
