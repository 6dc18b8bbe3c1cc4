// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Result.h"

#include <QString>

// Puts a copy of `source` (a file, or a folder with all it holds) at `target`, the place a user
// chose for a backup or an export. The copy is made under a temporary name beside the target
// and renamed into place once complete (a single file once on disk); what was at the target
// survives until then and comes back if the swap fails. A failure leaves no partial copy and
// says why in words for the user, lower-case first (the folder missing or a file, the folder
// not writable, the system's reason: no space left on the device). An existing device is written to as it is.
// Links inside a folder are not followed; the user attributes (the tags a file manager shows)
// come along where the file system keeps them.
Result<void> placeCopy(const QString &source, const QString &target);

// Gives `target` the user attributes of `source` (a file's or a folder's tags); a file system
// that keeps none is fine.
void copyUserAttributes(const QString &source, const QString &target);
