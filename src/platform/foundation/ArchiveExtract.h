// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>

// Unpacking zip archives that come from anywhere (notebook packages, EPUB books, page-text
// archives): entries are written only inside the target folder, and an archive may expand
// only so far. Thread-safe: every call works on its own files.
namespace ArchiveExtract {

// What an extraction did: files written (relative paths) and entries refused.
struct Extraction
{
    QStringList files;
    QStringList refused;
};
// How far an archive may expand. A few hundred bytes of deflate data can stand for gigabytes
// of zeros, so what an entry writes is counted as it is written, whatever its header claims.
struct ExtractionLimits
{
    qint64 totalBytes = qint64(8) << 30;       // all entries together
    qint64 freeEntryBytes = qint64(16) << 20;  // an entry may be this large at any ratio
    qint64 ratio = 200;                        // beyond that, bytes written per byte stored
    qint64 maxEntries = 1000000;               // entries in the directory, refused ones included
};
// Extracts a zip archive into `folder` (made when missing). Entries are written only inside
// the folder: names that are absolute or climb out with "..", symbolic links and other
// special files are refused and listed. Fails when the archive cannot be opened, and when it
// expands beyond the limits or holds too many entries: the extraction stops, what it wrote is
// removed again, and the error says which entry went too far.
Result<Extraction> extractArchive(const QString &archive, const QString &folder,
                                  const ExtractionLimits &limits = {});

// --- EPUB books -------------------------------------------------------------------------------

// The name of a book's folder below the EPUB cache: the document identity, "_" and the bare
// file name (a stored path never reaches outside the cache), cut to 250 characters.
QString epubCacheFolderName(const QString &md5real, const QString &path);
// "EPubCacheFiles" in the application's cache folder; empty when it cannot be made.
QString epubCacheRoot();
// The limits a book is unpacked with: books are large, but not gigabytes, and not a million
// files.
ExtractionLimits epubLimits();
// The unpacked folder of the EPUB file `path` with identity `md5real` below `cacheRoot` (the
// EPUB cache when empty), unpacking it when no complete copy is there. A copy is unpacked into
// a sibling folder and renamed into place only once it is complete and holds
// "META-INF/container.xml", so a crash or a failure half-way never leaves a folder that a later
// open takes for the book; a folder holding the marker "~tempUnziping" (left by an unpacking
// that was interrupted) is unpacked again. The error names the file that could not be unpacked.
Result<QString> unpackEpub(const QString &path, const QString &md5real,
                           const QString &cacheRoot = {});

} // namespace ArchiveExtract
