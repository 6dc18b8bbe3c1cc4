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

// Gives `target` the user attributes of `source` (a file's or a folder's tags); a file system
// that keeps none is fine.
void copyUserAttributes(const QString &source, const QString &target);
