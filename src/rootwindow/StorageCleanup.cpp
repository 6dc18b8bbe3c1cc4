// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StorageCleanup.h"

#include <model/QlStorePaths.h>
#include <platform/foundation/AppFolders.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace StorageCleanup {

namespace {

// Folders of the documents folder that only the application writes: files handed over by
// the system and the two export folders. The library scan never reads them.
const QStringList &reservedFolders()
{
    static const QStringList names{QStringLiteral("Inbox"),
                                   QStringLiteral("ExportedOmniOutlinerFiles"),
                                   QStringLiteral("ExportedWordOutlinerFiles")};
    return names;
}

// How a path relates to the folders in use: apart from them all, at or below one, or above one. A
// path above one must be entered, not removed whole.
enum class Use { Free, InUse, HoldsInUse };

// Compares cleaned paths as text, without resolving links. With "/c/a/b" in use, "/c/a/b/x" is
// InUse, "/c/a" is HoldsInUse, and "/c/a/bc" is Free because the prefix must end at a slash. InUse
// returns at once, while HoldsInUse is only noted, since a later folder in the list may still
// cover the path itself.
Use useOf(const QString &path, const QStringList &inUse)
{
    const QString clean = QDir::cleanPath(path);
    Use use = Use::Free;
    for (const QString &folder : inUse) {
        const QString f = QDir::cleanPath(folder);
        // An empty folder would turn the prefix below into "/", which every absolute path begins
        // with, and nothing would be removed.
        if (f.isEmpty())
            continue;
        if (clean == f || clean.startsWith(f + QLatin1Char('/')))
            return Use::InUse;
        if (f.startsWith(clean + QLatin1Char('/')))
            use = Use::HoldsInUse;
    }
    return use;
}

// True for HoldsInUse as well, because removing such a folder whole would take the part in use
// with it.
bool spared(const QString &path, const QStringList &inUse)
{
    return useOf(path, inUse) != Use::Free;
}

// Removes an entry of the caches or the temporary folder; its size when it went.
qint64 removeCounted(const QString &path)
{
    // Measured first, as nothing is left to measure after the removal.
    const qint64 size = entrySize(path);
    // exists() follows links and is false for a broken one, so isSymLink() is asked too before the
    // entry counts as gone.
    return AppFolders::removeInside(path) && !QFileInfo(path).exists() && !QFileInfo(path).isSymLink()
               ? size
               : 0;
}

// Removes a file or folder of the documents folder's reserved folders.
qint64 removeReserved(const QString &path)
{
    const QFileInfo info(path);
    const qint64 size = entrySize(path);
    bool ok = false;
    // isDir() is also true for a link to a folder. Such a link goes to QFile::remove, which
    // deletes the link and leaves its target alone.
    if (info.isDir() && !info.isSymLink())
        ok = QDir(path).removeRecursively();
    else
        ok = QFile::remove(path);
    // A folder removed only in part counts 0, though some of its files may be gone.
    return ok ? size : 0;
}

QStringList entriesOf(const QString &folder)
{
    // QDir takes an empty path for the current directory, whose entries the callers would then
    // delete.
    if (folder.isEmpty())
        return {};
    QStringList out;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        out << dir.filePath(name);
    return out;
}

// Removes what a folder of the caches or temporary folder holds, sparing what is in use and
// going into folders that hold something in use.
qint64 sweepInside(const QString &folder, const QStringList &inUse)
{
    qint64 total = 0;
    for (const QString &entry : entriesOf(folder)) {
        switch (useOf(entry, inUse)) {
        case Use::InUse:
            break;
        case Use::HoldsInUse:
            // Links are not entered: what they lead to may lie outside the folder being swept.
            if (QFileInfo(entry).isDir() && !QFileInfo(entry).isSymLink())
                total += sweepInside(entry, inUse);
            break;
        case Use::Free:
            total += removeCounted(entry);
            break;
        }
    }
    return total;
}

} // namespace

const QStringList &leftoverExtensions()
{
    static const QStringList list{QStringLiteral("apkg"), QStringLiteral("mmap"),
                                  QStringLiteral("corvanelles"), QStringLiteral("corvanellepkg"),
                                  QStringLiteral("oo3"), QStringLiteral("corvanellebackup"),
                                  QStringLiteral("corvanellebackupall"), QStringLiteral("docx")};
    return list;
}

qint64 pathSize(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return 0;
    qint64 total = 0;
    // Without FollowSymlinks the iterator does not descend into linked folders, so their contents
    // are not counted and a link cycle cannot trap it.
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo file = it.fileInfo();
        if (!file.isSymLink())
            total += file.size();
    }
    return total;
}

qint64 entrySize(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.exists())
        return 0;
    return info.isDir() ? pathSize(path) : info.size();
}

// Never overwrites: a hash whose target exists is skipped, so a second run copies only what is
// still missing. A failure on one hash moves on to the next.
int repairMedia(const QStringList &hashes, const QString &storePath)
{
    int copied = 0;
    for (const QString &hash : hashes) {
        // Both paths refuse names that are not media hashes.
        const QString cached = QlStorePaths::mediaCachePath(hash);
        const QString target = QlStorePaths::sideFilePath(storePath, hash);
        if (cached.isEmpty() || target.isEmpty() || QFileInfo::exists(target)
            || !QFileInfo(cached).isFile())
            continue;
        QFile in(cached);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        // Read whole, so the bytes checked are the very bytes written. toHex() gives lower-case
        // digits, so a hash spelled in upper case does not match.
        const QByteArray bytes = in.readAll();
        // A copy whose bytes are not what the name says would give notes foreign content.
        if (QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
            != hash)
            continue;
        QDir().mkpath(QFileInfo(target).path());
        // QSaveFile puts the file under its final name only at commit(). After a short write
        // commit() is not reached, and no partial file appears that later runs would take for
        // present.
        QSaveFile out(target);
        if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
            ++copied;
    }
    return copied;
}

qint64 clearTempStorage(const Folders &folders, bool caches)
{
    qint64 total = 0;
    const QString temporary = QDir::cleanPath(folders.temporary);
    if (caches && !folders.caches.isEmpty()) {
        for (const QString &entry : entriesOf(folders.caches)) {
            const QString name = QFileInfo(entry).fileName();
            // The temporary folder has its own rules below.
            if (name == QLatin1String("OCRCacheFiles") || QDir::cleanPath(entry) == temporary)
                continue;
            // A folder holding something in use is swept entry by entry. That leaves InUse as the
            // only case spared() still holds back in the next branch.
            if (useOf(entry, folders.inUse) == Use::HoldsInUse)
                total += sweepInside(entry, folders.inUse);
            else if (!spared(entry, folders.inUse))
                total += removeCounted(entry);
        }
    }
    if (!temporary.isEmpty()) {
        for (const QString &entry : entriesOf(temporary)) {
            const QString name = QFileInfo(entry).fileName();
            // A process folder belongs to a running window of some process (clips, exports
            // under way); the unpacked pages of open books are in use too.
            if (name.startsWith(QLatin1String("process-")))
                continue;
            switch (useOf(entry, folders.inUse)) {
            case Use::InUse:
                break;
            case Use::HoldsInUse:
                total += sweepInside(entry, folders.inUse);
                break;
            case Use::Free:
                total += removeCounted(entry);
                break;
            }
        }
    }
    if (!folders.documents.isEmpty()) {
        const QDir documents(folders.documents);
        for (const QString &reserved : reservedFolders()) {
            // Inbox entries go whatever their extension, in a loop of their own below.
            if (reserved == QLatin1String("Inbox"))
                continue;
            const QString folder = documents.filePath(reserved);
            if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
                continue;
            QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            // Collected first, so that nothing is deleted under the running iterator.
            QStringList doomed;
            while (it.hasNext()) {
                const QString path = it.next();
                if (leftoverExtensions().contains(it.fileInfo().suffix().toLower())
                    && !spared(path, folders.inUse))
                    doomed << path;
            }
            // Deepest first, so a folder named like a package goes after what it holds.
            std::sort(doomed.begin(), doomed.end(), std::greater<>());
            // Each size is taken just before its removal, so no byte counts twice: if x.oo3 holds
            // a 10-byte docx and a 5-byte png, the docx adds 10 and the folder then adds 5.
            for (const QString &path : std::as_const(doomed))
                if (QFileInfo::exists(path))
                    total += removeReserved(path);
        }
        for (const QString &entry : inboxEntries(folders.documents))
            if (!spared(entry, folders.inUse))
                total += removeReserved(entry);
    }
    for (const QString &entry : entriesOf(folders.migration)) {
        // isDir() follows links, so links to folders stay along with real folders.
        const QFileInfo info(entry);
        if (!info.isDir() && QFile::remove(entry))
            total += info.isSymLink() ? 0 : info.size();
    }
    return total;
}

qint64 clearOCRBuffer(const QString &cachesFolder)
{
    // An empty folder would make the path below "/OCRCacheFiles", at the root of the file system.
    if (cachesFolder.isEmpty())
        return 0;
    qint64 total = 0;
    // Only the entries go; the OCRCacheFiles folder itself stays.
    for (const QString &entry : entriesOf(cachesFolder + QStringLiteral("/OCRCacheFiles")))
        total += removeCounted(entry);
    return total;
}

// Expects a non-empty folder, as clearTempStorage ensures. entriesOf lists hidden entries too,
// hence the test for the leading dot.
QStringList inboxEntries(const QString &documentsFolder)
{
    QStringList out;
    for (const QString &entry : entriesOf(documentsFolder + QStringLiteral("/Inbox")))
        if (!QFileInfo(entry).fileName().startsWith(QLatin1Char('.')))
            out << entry;
    return out;
}

// 1,572,864 bytes give 1, and anything below 1,048,576 gives 0.
qint64 freedMiB(qint64 bytes)
{
    return bytes / 1048576;
}

} // namespace StorageCleanup
