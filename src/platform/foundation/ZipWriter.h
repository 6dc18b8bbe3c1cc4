// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Result.h"

#include <QString>

#include <memory>

class ThreadPool;
class ZipDeflateAhead;

// Writes zip archives for packages and exports. Files are streamed file to file through a
// small buffer, never read whole into memory. Entries larger than 4 GiB use zip64. The
// archive is built under a temporary name beside the target and renamed onto it only when
// complete, so a failed run leaves whatever was at the target. One writer per thread.
class ZipWriter
{
public:
    // level: deflate level 0-9 (1, the fastest, for packages).
    explicit ZipWriter(const QString &path, int level = 1);
    ~ZipWriter(); // an archive not committed is removed

    // Adds a regular file under `entryName` ("a/b/c.pdf": relative, "/" separated). A name
    // that is absolute, empty, or has an empty, "." or ".." component is refused, as is a
    // source that is not a regular file (a symbolic link is not followed).
    Result<void> addFile(const QString &sourcePath, const QString &entryName);
    // Adds bytes held in memory as a regular file entry (same name rules as addFile), dated
    // when the writer was made, as folder entries are.
    Result<void> addData(const QByteArray &bytes, const QString &entryName);
    // The same, deflated in pieces of a mebibyte at once on `pool`, each piece on its own (the
    // entry a little larger than deflated whole), for a large entry the caller waits on.
    // Stored (level 0) or small, it is added as above.
    // With `ahead`, the pieces deflated there at this level are taken where their bytes still
    // read the same, and deflated again where they do not; none of them reads the bytes it
    // was started on any more once this returns.
    Result<void> addData(const QByteArray &bytes, const QString &entryName, ThreadPool &pool,
                         ZipDeflateAhead *ahead = nullptr);
    // The deflate level of the entries added from now on (0: stored, as a package's first
    // entry may have to be).
    void setLevel(int level);
    // Adds an empty folder entry ("a/b/").
    Result<void> addFolder(const QString &entryName);
    // Closes the archive and renames it onto the target path.
    Result<void> commit();

    // Zips the contents of `folder` (not the folder itself) into `zipPath`: regular files and
    // folders, symbolic links skipped.
    static Result<void> zipFolder(const QString &folder, const QString &zipPath, int level = 1);
    // Whether `name` is a plain relative entry name (see addFile).
    static bool isSafeEntryName(const QString &name);
    // `bytes` as one gzip member, deflated at `level` in pieces of a mebibyte at once on `pool`
    // as addData does; empty when zlib fails.
    static QByteArray gzip(const QByteArray &bytes, int level, ThreadPool &pool);

private:
    struct State;
    std::unique_ptr<State> d;
};

// Pieces of a large entry deflated on a pool before the entry is added, while bytes around them
// are still being written (a database whose last steps change its first page and add pages
// after its rows): ZipWriter::addData(..., pool, this) takes each piece whose bytes have not
// changed since. Its end waits for the pieces started, which read the caller's bytes.
class ZipDeflateAhead
{
public:
    ZipDeflateAhead(ThreadPool &pool, int level);
    ~ZipDeflateAhead();
    ZipDeflateAhead(const ZipDeflateAhead &) = delete;
    ZipDeflateAhead &operator=(const ZipDeflateAhead &) = delete;

    // Starts deflating the bytes [from, to) of `data`, which stay readable until the entry is
    // added or this goes (they may change meanwhile), in pieces of a mebibyte.
    void start(const char *data, qsizetype from, qsizetype to);

private:
    friend class ZipWriter;
    struct Pieces;
    std::unique_ptr<Pieces> d;
};
