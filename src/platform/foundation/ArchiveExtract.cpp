// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ArchiveExtract.h"

#include "AppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <minizip/unzip.h>

#include <memory>

namespace ArchiveExtract {

namespace {

// Unpacks zip archives into a folder and keeps unpacked EPUB books in a cache. extractArchive
// walks the zip directory entry by entry: a name, file type or disk location it does not accept
// puts that entry on the refused list and the walk goes on, while a broken limit ends the call and
// takes the written files back. unpackEpub builds on it: it answers with a complete cached folder
// when there is one, and otherwise extracts into a staging sibling and renames that into place.
// Calls share nothing in memory, only what is on disk, so the order of the checks and renames
// there matters.
struct UnzCloser
{
    void operator()(void *file) const
    {
        if (file)
            unzClose(file);
    }
};

// The safe relative path of an entry name, or an empty string when it must not be written.
QString safeEntryPath(const QString &rawName)
{
    QString name = rawName;
    // Backslashes are turned first, so that "..\x" is split into parts and caught like "../x".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Refuses absolute names and names with a drive letter, such as "C:/x".
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) ||
        (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return {};
    // "a/./b//c.txt" becomes "a/b/c.txt". Any ".." part refuses the whole name, even "a/../b",
    // which would have stayed inside. A name with no parts left, such as "./", also comes back
    // empty and so counts as refused.
    QStringList kept;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return {};
        if (part != QLatin1String("."))
            kept << part;
    }
    return kept.join(QLatin1Char('/'));
}

// The high byte of an entry's "made by" version names the host system. For Unix the upper 16 bits
// of the external attributes hold the file mode, whose type bits these octal masks pick out.
constexpr unsigned long kHostUnix = 3;
constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kTypeFile = 0100000;
constexpr unsigned long kTypeDir = 0040000;

} // namespace

Result<Extraction> extractArchive(const QString &archive, const QString &folder,
                                  const ExtractionLimits &limits)
{
    std::unique_ptr<void, UnzCloser> zip(unzOpen64(QFile::encodeName(archive).constData()));
    if (!zip)
        return Error(QStringLiteral("not a readable zip archive: ") + archive, 1);
    // Has to be read before mkpath() makes the folder: it decides later whether a failed
    // extraction may delete the folder whole or just the files it wrote.
    const bool madeFolder = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder))
        return Error(QStringLiteral("cannot make ") + folder, 2);
    // Taken after mkpath(), because canonicalPath() is empty for a folder that does not exist.
    // With links resolved, it can be compared with the canonical parent of each entry below.
    const QString root = QDir(folder).canonicalPath();
    Extraction done;
    qint64 total = 0;
    // Stops at an entry that expands too far and takes back everything written so far.
    auto tooLarge = [&](const QString &entry, const QString &target, bool byRatio) {
        // The entry being written is not in done.files yet, so it is passed as target. The header
        // checks pass an empty target, as nothing of that entry has been written.
        QFile::remove(target);
        if (madeFolder) {
            QDir(root).removeRecursively();
        } else {
            for (const QString &file : std::as_const(done.files))
                QFile::remove(root + QLatin1Char('/') + file);
        }
        // The entry name comes from the archive and may be very long, so the message takes its
        // first 200 characters. The shift turns bytes into MB: the default 8 << 30 reads as 8192.
        const QString why =
            byRatio ? QStringLiteral("its entry \"%1\" expands to more than %2 times its stored "
                                     "size")
                          .arg(entry.left(200))
                          .arg(limits.ratio)
                    : QStringLiteral("its entries expand to more than %1 MB in all (at \"%2\")")
                          .arg(limits.totalBytes >> 20)
                          .arg(entry.left(200));
        return Error(QStringLiteral("The package %1 was not opened: %2, which only a damaged or "
                                    "hostile archive does.")
                         .arg(QFileInfo(archive).fileName(), why),
                     4);
    };
    // The division is whole: with the default ratio of 200 and 100000 bytes stored, 19999999 bytes
    // give 199 and pass, while 20000000 give 200 and are too many. Up to freeEntryBytes the ratio
    // is not looked at, and qMax keeps an entry with zero stored bytes from dividing by zero.
    auto overRatio = [&](qint64 written, qint64 stored) {
        return written > limits.freeEntryBytes && written / qMax<qint64>(stored, 1) >= limits.ratio;
    };
    // The directory's own count: an archive of millions of tiny entries is refused before
    // anything is written.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK)
        return Error(QStringLiteral("damaged zip directory: ") + archive, 3);
    if (qint64(global.number_entry) > limits.maxEntries) {
        if (madeFolder)
            QDir(root).removeRecursively();
        return Error(QStringLiteral("The package %1 was not opened: it holds %2 entries, more than "
                                    "the %3 a document holds.")
                         .arg(QFileInfo(archive).fileName())
                         .arg(qint64(global.number_entry))
                         .arg(limits.maxEntries),
                     5);
    }
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        char nameBuffer[4096];
        if (unzGetCurrentFileInfo64(zip.get(), &info, nameBuffer, sizeof nameBuffer, nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            return Error(QStringLiteral("damaged zip directory: ") + archive, 3);
        const QString rawName = QString::fromUtf8(nameBuffer);
        // Zip marks a folder by a trailing slash. It is looked for in the raw name because
        // safeEntryPath() drops it.
        const bool isDirEntry = rawName.endsWith(QLatin1Char('/'));
        // A symbolic link with mode 0120777 leaves 0120000 here, neither file nor folder, and is
        // refused below. Mode 0 means that no type was recorded, and such an entry is handled by
        // its name alone.
        const unsigned long mode = (info.external_fa >> 16) & kTypeMask;
        const bool unixEntry = (info.version >> 8) == kHostUnix;
        // Links could point anywhere on the disk; devices and pipes have no place in a package.
        if (unixEntry && mode != 0 && mode != kTypeFile && mode != kTypeDir) {
            done.refused << rawName;
            continue;
        }
        const QString relative = safeEntryPath(rawName);
        // A second check on the finished path. The slash after root matters: without it "/tmp/ab"
        // would pass as being inside "/tmp/a".
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + relative);
        if (relative.isEmpty() || !target.startsWith(root + QLatin1Char('/'))) {
            done.refused << rawName;
            continue;
        }
        if (isDirEntry || (unixEntry && mode == kTypeDir)) {
            QDir().mkpath(target);
            continue;
        }
        const QString parent = QFileInfo(target).path();
        QDir().mkpath(parent);
        // What is already on disk may not lead outside either (a link made by someone else).
        const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
        // A parent that could not be made has an empty canonical path, which matches neither test,
        // so its entry is refused here as well.
        if (canonicalParent != root && !canonicalParent.startsWith(root + QLatin1Char('/'))) {
            done.refused << rawName;
            continue;
        }
        // Opening a link for writing would write to the file it points to, so the link itself is
        // removed and a plain file takes its place.
        if (QFileInfo(target).isSymLink())
            QFile::remove(target);
        // The header's sizes refuse the plain cases before anything is written.
        const qint64 stored = qint64(info.compressed_size);
        // Compares with what is left of the budget; total never exceeds totalBytes, because the
        // read loop below stops before that.
        if (qint64(info.uncompressed_size) > limits.totalBytes - total)
            return tooLarge(rawName, QString(), false);
        if (overRatio(qint64(info.uncompressed_size), stored))
            return tooLarge(rawName, QString(), true);
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
            done.refused << rawName;
            continue;
        }
        QFile out(target);
        bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        char buffer[65536];
        int n = 0;
        qint64 written = 0;
        // n is 0 at the end of the entry and negative on a read error, which is told apart after
        // the loop. The block is counted before it is written, so a header that claims too small a
        // size does not get past the limits.
        while (ok && (n = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) {
            written += n;
            if (total + written > limits.totalBytes || overRatio(written, stored)) {
                unzCloseCurrentFile(zip.get());
                out.close();
                // When the sum is still within totalBytes, the ratio must have been what stopped
                // the loop, and the message says so.
                return tooLarge(rawName, target, total + written <= limits.totalBytes);
            }
            ok = out.write(buffer, n) == n;
        }
        // Entries that fail just below count too, so refused data also uses up the budget.
        total += written;
        // minizip compares the checksum when a fully read entry is closed, so damaged data shows
        // up only in this result.
        const bool crcOk = unzCloseCurrentFile(zip.get()) == UNZ_OK;
        out.close();
        if (!ok || n < 0 || !crcOk) {
            out.remove();
            done.refused << rawName;
            continue;
        }
        // Listed only once written whole and checked; tooLarge() relies on this list to take files
        // back.
        done.files << relative;
    }
    return done;
}


// The cut falls on the end, so a long file name loses its tail and extension rather than the
// identity in front.
QString epubCacheFolderName(const QString &md5real, const QString &path)
{
    return QStringLiteral("%1_%2").arg(md5real, QFileInfo(path).fileName()).left(250);
}

QString epubCacheRoot()
{
    const QString caches = AppFolders::cacheFolder();
    if (caches.isEmpty())
        return {};
    const QString root = caches + QStringLiteral("/EPubCacheFiles");
    return QDir().mkpath(root) ? root : QString();
}

ExtractionLimits epubLimits()
{
    ExtractionLimits limits;
    // The cast comes before the shift because 2 << 30 does not fit a 32-bit int. The ratio and the
    // free entry size keep their defaults.
    limits.totalBytes = qint64(2) << 30;
    limits.maxEntries = 50000;
    return limits;
}

Result<QString> unpackEpub(const QString &path, const QString &md5real, const QString &cacheRoot)
{
    const QString fileName = QFileInfo(path).fileName();
    const QString root = cacheRoot.isEmpty() ? epubCacheRoot() : cacheRoot;
    const QString name = epubCacheFolderName(md5real, path);
    // Names with a leading dot are kept for the staging folders, so a book's folder may not have
    // one.
    if (root.isEmpty() || md5real.isEmpty() || fileName.isEmpty() || name.startsWith(QLatin1Char('.')))
        return Error(QStringLiteral("\"%1\" could not be unpacked: no cache folder.").arg(fileName), 1);
    const QString folder = QDir(root).filePath(name);
    const QString container = QStringLiteral("/META-INF/container.xml");
    const QString marker = folder + QStringLiteral("/~tempUnziping");
    // Both tests are needed: the container file alone may come from an unpacking that was
    // interrupted, which the marker gives away.
    if (QFileInfo::exists(folder + container) && !QFileInfo::exists(marker))
        return folder;
    // Siblings an unpacking left when the program ended during it.
    const QFileInfoList leftovers = QDir(root).entryInfoList(
        {QStringLiteral(".~tempUnziping-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    // Only folders untouched for over an hour go, since a younger one may belong to an unpacking
    // still running in another window or process.
    for (const QFileInfo &old : leftovers)
        if (old.lastModified().secsTo(QDateTime::currentDateTime()) > 3600)
            QDir(old.absoluteFilePath()).removeRecursively();
    // A fresh sibling per unpacking: two windows opening the same book never share one.
    const QString staging = QDir(root).filePath(
        QStringLiteral(".~tempUnziping-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
    auto fail = [&](const QString &why) -> Result<QString> {
        QDir(staging).removeRecursively();
        return Error(QStringLiteral("\"%1\" could not be unpacked: %2").arg(fileName, why), 2);
    };
    // The staging folder does not exist yet, so extractArchive() makes it and removes it whole
    // when a limit is broken. fail() removes it for the other errors.
    Result<Extraction> done = extractArchive(path, staging, epubLimits());
    if (!done)
        return fail(done.error().message);
    if (!QFileInfo::exists(staging + container))
        return fail(QStringLiteral("it is not an EPUB book (no META-INF/container.xml)."));
    // What an interrupted unpacking or an older build left under the name goes first.
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        return fail(QStringLiteral("the earlier copy could not be removed."));
    // QDir::rename() does not replace an existing folder, which is why the earlier copy had to go
    // first. Both names lie in the same root, so no data is copied.
    if (!QDir().rename(staging, folder)) {
        // Another open may have put a complete copy in place meanwhile.
        if (QFileInfo::exists(folder + container) && !QFileInfo::exists(marker)) {
            // The other copy has the same identity and file name, so it serves as the result and
            // this one is dropped.
            QDir(staging).removeRecursively();
            return folder;
        }
        return fail(QStringLiteral("its folder could not be put in place."));
    }
    return folder;
}

} // namespace ArchiveExtract
