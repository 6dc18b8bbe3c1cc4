// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProcessPrefix = QStringLiteral("process-");

// A folder only the current user can enter: made owner-only, or tightened when it exists and
// is ours. Anything else in its place (a symlink, someone else's folder) makes it unusable.
bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(name.constData(), 0700) == 0;
}

bool isSameOrBelow(const QString &path, const QString &folder)
{
    if (path == folder || folder == QLatin1String("/"))
        return true;
    return path.startsWith(folder + QLatin1Char('/'));
}

// A folder whose content may be deleted: one of the caches and temporary folders, resolved,
// and never one that holds the home folder or the system temporary folder (a folder of ours
// that was made a symlink to one of them).
QStringList deletableRoots()
{
    QStringList roots;
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const QString systemTemp = QFileInfo(QDir::tempPath()).canonicalFilePath();
    for (const QString &folder : {AppFolders::cacheFolder(), AppFolders::temporaryFolder()}) {
        if (folder.isEmpty())
            continue;
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty() || root == QLatin1String("/"))
            continue;
        if ((!home.isEmpty() && isSameOrBelow(home, root)) ||
            (!systemTemp.isEmpty() && isSameOrBelow(systemTemp, root)))
            continue;
        roots << root;
    }
    return roots;
}

// `path` with its folders resolved and its last component kept as it is; empty when the
// folder holding it does not exist. Nothing is folded lexically before resolving: "link/.."
// is the parent of the link's target, not the folder holding the link.
QString resolvedFolderPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    QString full = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    while (full.size() > 1 && full.endsWith(QLatin1Char('/')))
        full.chop(1);
    const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
    const QString name = full.mid(slash + 1);
    // A folder named through "." or "..": resolved whole.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QFileInfo(full).canonicalFilePath();
    const QString parent =
        QFileInfo(slash <= 0 ? QStringLiteral("/") : full.left(slash)).canonicalFilePath();
    if (parent.isEmpty())
        return {};
    return parent == QLatin1String("/") ? parent + name : parent + QLatin1Char('/') + name;
}

bool removeEntry(const QString &resolved)
{
    const QFileInfo info(resolved);
    // A symlink goes alone: its target may be anywhere.
    if (info.isDir() && !info.isSymLink())
        return QDir(resolved).removeRecursively();
    return QFile::remove(resolved);
}

bool processIsGone(const QString &folderName)
{
    // "process-<pid>-XXXXXX"
    const QStringList parts = folderName.mid(kProcessPrefix.size()).split(QLatin1Char('-'));
    bool ok = false;
    const qint64 pid = parts.value(0).toLongLong(&ok);
    if (!ok || pid <= 0 || pid == qint64(::getpid()))
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Folders of earlier processes that ended without tidying up (a crash, a kill).
void removeLeftProcessFolders(const QString &temporary)
{
    const QStringList names = QDir(temporary).entryList(
        {kProcessPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        if (processIsGone(name))
            AppFolders::removeInside(temporary + QLatin1Char('/') + name);
    }
}

} // namespace

QString AppFolders::supportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ambrel.CorvanelleMac");
}

QString AppFolders::documentsFolder()
{
    return supportFolder() + QStringLiteral("/Documents");
}

QString AppFolders::cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Ambrel/Corvanelle");
}

QString AppFolders::temporaryFolder()
{
    // On disk beside the caches rather than in the runtime folder: that one is a small memory
    // file system, cleaned periodically, and a restored backup or an imported notebook is
    // staged here whole.
    const QString folder = cacheFolder() + QStringLiteral("/Temporary");
    return makePrivateFolder(folder) ? folder : QString();
}

QString AppFolders::processTemporaryFolder()
{
    static QMutex mutex;
    static std::unique_ptr<QTemporaryDir> folder;
    const QMutexLocker lock(&mutex);
    if (folder && folder->isValid() && QFileInfo(folder->path()).isDir())
        return folder->path();
    const QString temporary = temporaryFolder();
    if (temporary.isEmpty())
        return {};
    removeLeftProcessFolders(temporary);
    folder = std::make_unique<QTemporaryDir>(
        QStringLiteral("%1/%2%3-XXXXXX").arg(temporary, kProcessPrefix).arg(::getpid()));
    return folder->isValid() ? folder->path() : QString();
}

QString AppFolders::earlierDocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString AppFolders::earlierCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Ambrel.CorvanelleMac");
}

void AppFolders::moveEarlierCaches(const QString &earlierFolder)
{
    const QFileInfo earlier(earlierFolder);
    if (!earlier.isDir() || earlier.isSymLink())
        return;
    const QString target = cacheFolder();
    if (!QDir().mkpath(target))
        return;
    const QDir from(earlierFolder);
    for (const QString &name :
         from.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString to = target + QLatin1Char('/') + name;
        if (!QFileInfo::exists(to) && !QFileInfo(to).isSymLink())
            QFile::rename(from.filePath(name), to);
    }
    QDir().rmdir(earlierFolder); // only when empty
}

bool AppFolders::isInside(const QString &path, const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString resolved = resolvedFolderPath(path);
    if (root.isEmpty() || resolved.isEmpty() || resolved == root)
        return false;
    return isSameOrBelow(resolved, root);
}

Result<void> AppFolders::removeInside(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    const QString resolved = resolvedFolderPath(path);
    const QStringList roots = deletableRoots();
    // Inside one of the folders, and none of the folders themselves (the temporary folder lies
    // inside the caches).
    const bool inside = !resolved.isEmpty() && !roots.contains(resolved) &&
                        std::any_of(roots.begin(), roots.end(), [&](const QString &root) {
                            return isSameOrBelow(resolved, root);
                        });
    if (!inside)
        return Error(QStringLiteral("refused to delete outside the application's caches and "
                                    "temporary folder: ") + path);
    if (!removeEntry(resolved))
        return Error(QStringLiteral("could not delete ") + path);
    return {};
}

Result<void> AppFolders::emptyFolder(const QString &folder)
{
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    const QStringList roots = deletableRoots();
    if (resolved.isEmpty() || !QFileInfo(resolved).isDir() ||
        std::none_of(roots.begin(), roots.end(),
                     [&](const QString &root) { return isSameOrBelow(resolved, root); }))
        return Error(QStringLiteral("refused to empty a folder that is not the application's "
                                    "own: ") + folder);
    // The temporary folder may lie inside the caches, and running processes keep their files
    // in it: emptying the caches leaves it, emptying it leaves the folders of live processes.
    const QString temporary = QFileInfo(temporaryFolder()).canonicalFilePath();
    Result<void> outcome;
    const QStringList names = QDir(resolved).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString entry = resolved + QLatin1Char('/') + name;
        if (entry == temporary)
            continue;
        if (resolved == temporary && name.startsWith(kProcessPrefix) && !processIsGone(name))
            continue;
        if (Result<void> removed = removeInside(entry); !removed)
            outcome = removed;
    }
    return outcome;
}
