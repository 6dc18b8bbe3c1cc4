// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QStringList>

namespace store {
class Context;
}

// Earlier builds kept the library's documents in the desktop's documents folder (~/Documents).
// This moves them, once, into the application's own documents folder. Only files that a
// document record names are considered, so nothing else in the old folder is touched; a
// record's relative place (`path`, `file`) stays as it is and resolves in the new folder.
//
// What becomes of each recorded file:
//   moved    a plain file with no other name: it and its companions (".texts", ".md5") move;
//   copied   a file that is also used outside the library (it has further hard links): the
//            copy joins the library, the original stays where it is;
//   linked   a file reached through a symlink, or lying in a folder the user linked to the
//            library: it stays where it is and is only read, through a symlink in the new
//            folder;
//   present  the new folder already holds the same bytes: nothing moves;
//   failed   anything that could not be done (a different file already in the new place, an
//            error while copying); the file stays where it is.
// Every record's `bookurl` (the full path of the library copy) is set to its new place in one
// save. When that save fails, every file is put back as it was and the error is answered.
struct LibraryFolderMoveReport
{
    QStringList moved, copied, linked, present, failed; // relative paths
};

class LibraryFolderMove final
{
public:
    LibraryFolderMove() = delete;

    // `linkedFolders`: the folders the user linked to the library (absolute paths).
    static Result<LibraryFolderMoveReport> run(store::Context *context, const QString &from,
                                               const QString &to,
                                               const QStringList &linkedFolders);
};
