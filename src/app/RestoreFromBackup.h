// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Restoring the whole notebook database from a backup the user opened: a ".corvanellebackup"
// file (one store, merged without asking) or a ".corvanellebackupall" folder (the store with
// its companions and the library's documents; the user chooses to replace or to merge).
// Replacing stages the store in "ReplaceDirect" of the database folder, where the next start
// swaps it in; merging stages it in the temporary folder and hands it to the library home
// ("RestoreDB"). A store that cannot be staged is reported, and nothing is merged or
// restarted. Also the file panels scripts use. Main thread only.
namespace RestoreFromBackup {

void restoreFromBackup(const QString &path);

// Copies a store file and, once it is copied, its "-wal", "-shm" and ".files" companions into
// `folder` under their own names, each target removed first. Answers the copy's path; an
// error when the store itself was not copied.
Result<QString> stageStore(const QString &storePath, const QString &folder);

// Starts the program again and ends this one after the user chose Restart (tests record the
// call instead).
void setExitProcess(std::function<void(int)> exitProcess);

// Script panels: one file of the given extensions (the callback receives [path]); nothing
// unless `types` is a list whose first element is a string.
void openFileWithUTIs(const QVariant &types, const std::function<void(const QStringList &)> &block);

} // namespace RestoreFromBackup
