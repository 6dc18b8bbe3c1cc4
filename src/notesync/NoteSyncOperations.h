// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The two-way sync's work as queue operations over the facade: the sync check, the binding of
// changed notebooks, one notebook's pass and the import of chosen notes. Each runs in its
// thread's own store context (reset first), merges every save into the main context before it
// tells the manager anything, and closes any linked notebook it opened.

class QObject;

namespace notesync {

// Registers "check", "binding", "sync" and "import" with the manager (start-up and tests).
void registerSyncOperations();
void unregisterSyncOperations();

} // namespace notesync
