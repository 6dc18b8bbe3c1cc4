// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole-database backup into one file and restore from it.
#include "QlModelTool.h"

#include "WholeStore_p.h"

#include <platform/foundation/AppFolders.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

Result<void> QlModelTool::backupToNoteDBFileProgress(const QString &path,
                                                     const ProgressBlock &progress)
{
    store::Context *live = managedObjectContext();
    if (!live)
        return Error(QStringLiteral("The notebook database is not open."));
    // A fresh backup is built under a working name and renamed when complete, so the path
    // never holds half a backup; an existing backup is merged into in place, portion by portion.
    const bool fresh = !QFileInfo::exists(path);
    const QString working = fresh ? path + QStringLiteral(".partial") : path;
    if (fresh)
        wholestore::removeWorkingFile(working);
    {
        Result<wholestore::FileStore> file = wholestore::openFileStore(working);
        if (!file)
            return file.error();
        const std::shared_ptr<QlModelTool> fileTool = sharedInstanceWith(file->context.get());
        fileTool->copyDataFromProgress(live, progress);
        m_wholeStoreWarnings = fileTool->wholeStoreWarnings();
    }
    // A backup missing what its file refused (a full disk) is no backup: a new one is not put
    // in place; an existing one keeps the portions it took, and the call says it failed.
    if (m_wholeStoreWarnings.contains(wholestore::kRefusedPortion)) {
        if (fresh)
            wholestore::removeWorkingFile(working);
        return Error(QStringLiteral("The backup could not be written whole to %1.").arg(path));
    }
    if (fresh) {
        if (!QFile::rename(working, path)) {
            wholestore::removeWorkingFile(working);
            return Error(QStringLiteral("Could not write the backup to %1.").arg(path));
        }
    }
    return {};
}

Result<void> QlModelTool::restoreFromNoteDBFileProgress(const QString &path,
                                                        const ProgressBlock &progress)
{
    store::Context *live = managedObjectContext();
    if (!live)
        return Error(QStringLiteral("The notebook database is not open."));
    if (!QFileInfo(path).isFile())
        return Error(QStringLiteral("There is no backup file at %1.").arg(path));
    // Opening migrates an older file in place: work on a private copy, never on the user's file.
    const QString temporary = AppFolders::processTemporaryFolder();
    if (temporary.isEmpty())
        return Error(QStringLiteral("There is no private temporary folder to restore %1 in.")
                         .arg(QFileInfo(path).fileName()));
    QTemporaryDir scratch(temporary + QStringLiteral("/restore-XXXXXX"));
    const QString copy = scratch.filePath(QStringLiteral("restore.corvanellebackup"));
    if (!scratch.isValid() || !QFile::copy(path, copy))
        return Error(QStringLiteral("Could not read the backup file %1.").arg(path));
    Result<wholestore::FileStore> file = wholestore::openFileStore(copy);
    if (!file)
        return Error(QStringLiteral("%1 is not a readable backup: %2")
                         .arg(QFileInfo(path).fileName(), file.error().message));
    if (live->hasChanges() && !savedb())
        return Error(QStringLiteral("Unsaved changes could not be saved, so nothing was restored."));
    copyDataFromProgress(file->context.get(), progress);
    return {};
}
