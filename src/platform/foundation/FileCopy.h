// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Result.h"

#include <QString>

// Writes a copy of `source` to `target` by way of a file beside the target renamed over it on
// completion, so an existing target stays whole until the new one is complete, and a failure
// (unreadable source, unwritable folder, short write) leaves it as it was, with the reason.
// The copy keeps the file's user attributes (the tags a file manager shows) where the file
// system keeps them.
Result<void> copyFileReplacing(const QString &source, const QString &target);

// Puts a copy of `source` (a file, or a folder with all it holds) at `target`, the place a user
// chose for a backup or an export. The copy is made under a temporary name beside the target
// and renamed into place once complete and on disk; what was at the target survives until then
// and comes back if the swap fails. A failure leaves no partial copy and says why in words for
// the user, lower-case first (the folder missing or a file, the folder not writable, the
// system's reason: no space left on the device). An existing device is written to as it is.
// Links inside a folder are not followed; user attributes come along.
Result<void> placeCopy(const QString &source, const QString &target);

// Gives `target` the user attributes of `source` (a file's or a folder's tags); a file system
// that keeps none is fine.
void copyUserAttributes(const QString &source, const QString &target);
