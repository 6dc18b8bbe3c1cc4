// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class AppDelegate;

namespace notesync {

// Makes the application's note-service manager once the main store is open, registers the
// operations this library builds, and replaces the shell's stand-in for signing in.
void startNoteSync(AppDelegate &app);
void stopNoteSync();

} // namespace notesync
