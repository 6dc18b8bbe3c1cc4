// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class QWidget;

namespace notesync {

// The note service where the panes ask for it: the chooser of notes to import (the settings
// table in notes mode, in a popover over the asking view) and the import of the picked notes,
// for the notebook pane and the note editor.
void installNoteServiceHooks();
void removeNoteServiceHooks();

// The chooser over `view`; false without a manager or a view.
bool presentNoteChooser(QWidget *view);

} // namespace notesync
