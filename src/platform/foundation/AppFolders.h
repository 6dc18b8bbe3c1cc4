// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Result.h"

#include <QString>

// The application's own folders. Every part of the program asks here for the folder of its
// documents, caches and temporary files, so that nothing the program writes, scans or cleans
// up lands among the user's own files or another program's:
//
//   support folder    $XDG_DATA_HOME/Ambrel.CorvanelleMac          (the notebook database)
//   documents         <support folder>/Documents                   (the library)
//   caches            $XDG_CACHE_HOME/Ambrel/Corvanelle
//   temporary files   <caches>/Temporary, owner-only (0700)
//   this process      a folder of its own inside the temporary folder, removed at a normal end
//
// The folders follow the environment at each call (tests point HOME and XDG_* elsewhere).
// Deleting inside the caches or the temporary folder goes through removeInside(), which
// refuses any path that does not resolve, symlinks followed, into one of those two folders.
class AppFolders final
{
public:
    AppFolders() = delete;

    static QString supportFolder();
    static QString documentsFolder();
    static QString cacheFolder();
    // Made on first use with owner-only permissions; empty when no folder can be made that only
    // this user can reach (a symlink or someone else's folder in its place).
    static QString temporaryFolder();
    // A folder of this process only inside temporaryFolder(); empty when none can be made.
    static QString processTemporaryFolder();

    // The desktop's documents folder (~/Documents), where earlier builds kept the library's
    // copies. Only the one-time move of those copies reads it.
    static QString earlierDocumentsFolder();
    // The cache folder of earlier builds ($XDG_CACHE_HOME/Ambrel.CorvanelleMac).
    static QString earlierCacheFolder();
    // Moves what an earlier cache folder holds into cacheFolder() (an entry of a name already
    // there stays behind) and removes the earlier folder when that left it empty. A symlink in
    // place of the earlier folder is left alone.
    static void moveEarlierCaches(const QString &earlierFolder);

    // Whether `path`, with every symlink of its folders resolved, lies strictly below `folder`
    // (resolved as well). The last component itself is not followed: a symlink inside the
    // folder is a file of the folder, whatever it points at.
    static bool isInside(const QString &path, const QString &folder);

    // Deletes a file, symlink or folder (with its content) inside the caches or the temporary
    // folder. Refuses, deleting nothing, when the path does not resolve inside one of them,
    // names one of them itself, or when a folder resolves onto the home folder, the system
    // temporary folder or the root. A path that does not exist is no failure.
    static Result<void> removeInside(const QString &path);
    // Deletes everything inside `folder`, which must be the caches folder, the temporary
    // folder or a folder inside them; the folder itself stays. Same refusals as removeInside().
    static Result<void> emptyFolder(const QString &folder);
};
