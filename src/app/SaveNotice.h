// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the user is told once a backup or an export has been put where they chose, or could not
// be: the desktop may have no file manager to show a saved file by itself, so the user learns
// where it is, with a way to it, or where and why it failed. Main thread.

#include <QString>

class AppPrompts;

namespace savenotice {

// The kind of file saved, which words the notice.
enum class Saved { Backup, Export };

// Tells the user where `path` was saved, offering to show it in its folder.
void tellSaved(AppPrompts *prompts, const QString &path, Saved what);
// Tells the user why nothing could be saved at `path`, and that their notes are unchanged.
void tellNotSaved(AppPrompts *prompts, const QString &path, const QString &reason, Saved what);

// Puts a copy of the finished `source` at `target` (placeCopy) and tells the user how it went.
// True when it is saved; `reason` takes why not.
bool placeAndTell(AppPrompts *prompts, const QString &source, const QString &target, Saved what,
                  QString *reason = nullptr);

} // namespace savenotice
