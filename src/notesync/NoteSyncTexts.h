// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

// The note-service texts the user sees, by key ("LoginFailed", "OverwriteWarning" …); an
// unknown key reads as itself.
QString noteSyncText(const char *key);
