// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/OcrTextCache.h"

#include <app/PackageOpener.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/ZipWriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QRegularExpression>
#include <QTemporaryDir>

namespace OcrTextCache {

namespace {

// Unpacks the page-text archive beside a PDF into the cache, and packs such a folder back into an
// archive. refresh takes the folder from folderFor, leaves alone a copy that isComplete accepts,
// and otherwise extracts into a staging folder, filters it and renames it into place. pack uses
// the same name test, so both directions agree on what a page text is.
const QString kMarker = QStringLiteral("~tempUnziping");

// One to nine digits, a dot, then 0 or 1: "12.0" passes, "12.2" and "1234567890.0" do not.
bool isPageTextName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,9}\\.[01]$"));
    return form.match(name).hasMatch();
}

} // namespace

QString folderFor(const QString &md5)
{
    static const QRegularExpression identity(QStringLiteral("^([0-9a-fA-F]{32}|[0-9a-fA-F]{64})$"));
    if (!identity.match(md5).hasMatch())
        return QString();
    return QDir(AppFolders::cacheFolder())
        .filePath(QStringLiteral("OCRCacheFiles/%1.texts").arg(md5));
}

bool isComplete(const QString &folder)
{
    const QDir dir(folder);
    // Only "1.0" is looked for, not a page count, so refresh unpacks a folder without it again on
    // every call.
    return QFileInfo(dir.filePath(QStringLiteral("1.0"))).isFile()
           && !QFileInfo::exists(dir.filePath(kMarker));
}

Result<bool> refresh(const QString &pdfPath, const QString &md5)
{
    const QString archive = pdfPath + QStringLiteral(".texts");
    if (!QFileInfo(archive).isFile())
        return true;
    const QString folder = folderFor(md5);
    if (folder.isEmpty())
        return Error(QStringLiteral("not a document identity"));
    if (isComplete(folder))
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent))
        return Error(QStringLiteral("cannot make the text cache folder"));
    // Staged in the target's own parent folder, so the final rename stays within one file system.
    QTemporaryDir staging(parent + QStringLiteral("/.unpack-XXXXXX"));
    if (!staging.isValid())
        return Error(QStringLiteral("cannot make a staging folder"));

    PackageOpener::ExtractionLimits limits;
    // 1 GiB for the whole archive; the 8 MiB below is used again as the largest page text kept.
    limits.totalBytes = qint64(1) << 30;
    limits.freeEntryBytes = qint64(8) << 20;
    limits.ratio = 100;
    const auto extracted = PackageOpener::extractArchive(archive, staging.path(), limits);
    if (!extracted)
        return Error(extracted.error().message);

    // Keep page texts only; anything else an archive carries is dropped before it is seen.
    const QDir dir(staging.path());
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // isFile follows links, so links are ruled out separately.
        if (entry.isFile() && !entry.isSymLink() && isPageTextName(entry.fileName())
            && entry.size() <= limits.freeEntryBytes)
            continue;
        // A link to a folder is removed as a link; removing recursively through it would empty the
        // folder it points to.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    // The rename cannot replace a folder that still holds files, so an incomplete copy goes first.
    if (QFileInfo::exists(folder)) {
        if (const auto removed = AppFolders::removeInside(folder); !removed)
            return Error(removed.error().message);
    }
    if (!QDir().rename(staging.path(), folder))
        return Error(QStringLiteral("cannot move the page texts into place"));
    staging.setAutoRemove(false);
    // False, not an error, when the archive unpacked but held no "1.0".
    return isComplete(folder);
}

bool pack(const QString &folder, const QString &archivePath)
{
    // Stored, not deflated: the entries are gzip data already.
    ZipWriter zip(archivePath, 0);
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (isPageTextName(name) && !zip.addFile(QDir(folder).filePath(name), name))
            return false;
    }
    return zip.commit().ok();
}

} // namespace OcrTextCache
