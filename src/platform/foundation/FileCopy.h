// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Result.h"

#include <QString>

// Writes a copy of `source` to `target` by way of a file beside the target renamed over it on
// completion, so an existing target stays whole until the new one is complete, and a failure
// (unreadable source, unwritable folder, short write) leaves it as it was, with the reason.
Result<void> copyFileReplacing(const QString &source, const QString &target);
