// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// A file's identity, length and modification time to the nanosecond, as one stat gives them.
// Kept beside what was read from a file, it tells whether the file still stands as it was read:
// a file written again has another time or length, one saved through a rename another inode.
struct FileStamp
{
    bool exists = false;
    qint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = -1;
    bool operator==(const FileStamp &) const = default;
};

// The stamp of the file at path; a path that cannot be stat'ed has the stamp of no file.
FileStamp fileStampOf(const QString &path);
