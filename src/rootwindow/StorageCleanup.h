// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Freeing the disk space the application's own caches and left-over files take. Plain
// functions for a worker thread; they touch no records and delete only inside the
// application's caches, its temporary folder and the documents folder's reserved folders
// (never the user's own documents). Errors are skipped: an entry that cannot be read counts
// 0 bytes, one that cannot be removed stays.
namespace StorageCleanup {

struct Folders
{
    QString caches;     // the application's caches folder
    QString temporary;  // the application's temporary folder (may lie inside the caches)
    QString documents;  // the library's documents folder
    QString mediaStore; // the store file whose side-file folder holds the notes' media
    QString migration;  // the folder files of the earlier version are handed over in
    // Folders in use right now (an open EPUB's unpacked pages, a running export): spared
    // with everything below them.
    QStringList inUse;
};

// The extensions of export leftovers, in lower case.
const QStringList &leftoverExtensions();

// The bytes of every file below `path`; 0 for a file or a missing path.
qint64 pathSize(const QString &path);
// The bytes of an entry as the freed total counts it: a file's size, a folder's contents.
qint64 entrySize(const QString &path);

// Media repair: for each media hash whose file is missing from the store's side files, the
// cached copy is put in its place, when its bytes hash to the name. The number copied.
int repairMedia(const QStringList &hashes, const QString &storePath);

// The full sweep ("ClearTemp"): the caches (when `caches` is set; the text-recognition cache
// and the temporary folder are spared), the temporary folder (process folders and folders in
// use spared), export leftovers in the documents folder's reserved folders, "Inbox" entries
// not beginning with ".", and files (not folders) of the migration folder. The freed bytes.
qint64 clearTempStorage(const Folders &folders, bool caches);
// Empties the text-recognition cache; the freed bytes.
qint64 clearOCRBuffer(const QString &cachesFolder);
// The entries of "Inbox" to remove: those not beginning with ".".
QStringList inboxEntries(const QString &documentsFolder);

// Whole mebibytes, truncated.
qint64 freedMiB(qint64 bytes);

} // namespace StorageCleanup
