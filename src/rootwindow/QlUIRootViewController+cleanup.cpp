// SPDX-License-Identifier: AGPL-3.0-or-later
// Freeing the disk space of the application's caches and left-over files, off the main
// thread, with the freed total shown afterwards.
#include "QlUIRootViewController.h"

#include "BookInfo.h"
#include "StorageCleanup.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/NotificationCenter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Frees disk space in background jobs and reports the total on the main thread. Both clearing
// methods post a wait notice, gather their paths up front, queue a job on the fast task manager
// and return; the job hands the freed byte count to showFreedSpace(), which ends the wait. Paths
// are copied into the jobs, and the controller is held by a QPointer because it may be gone when a
// job ends. Clearing the inbox is separate: it runs from a timer and reports nothing. Without an
// application object, the folders returned here stay empty.
StorageCleanup::Folders QlUIRootViewController::cleanupFolders() const
{
    StorageCleanup::Folders folders;
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return folders;
    folders.caches = app->cachePath();
    folders.temporary = app->tempPath();
    folders.documents = app->studyPath(window());
    folders.mediaStore = QDir(app->dbPath()).filePath(QlStorePaths::mainStoreFileName());
    folders.migration = app->appGroupContainer() + QStringLiteral("/Migration");
    // The book open in the window reads its unpacked pages.
    if (QlDocumentPane *pane = fDetailController(); pane && pane->currentDocumentIsEpub()) {
        const QString unpacked =
            BookInfo::epubUnpackFolder(pane->currentDocumentMd5(), pane->currentDocumentPath());
        if (!unpacked.isEmpty())
            folders.inUse << unpacked;
    }
    return folders;
}

// Returns before the wait notice when the application or the model tool is absent, so no wait is
// left without its end.
void QlUIRootViewController::clearTempStorage(bool caches)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!app || !tool)
        return;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("WaitHUD"), this,
                                 {{QStringLiteral("lock"), true}});
    // Pending changes are saved before the job is queued, ahead of its search for missing media.
    tool->savedb();
    const StorageCleanup::Folders folders = cleanupFolders();
    QPointer<QlUIRootViewController> self = this;
    app->asyncTaskManagerFast()->performBlockDbTool(
        [self, folders, caches] {
            // The tool is asked for again inside the job; without a context the list stays empty
            // and the clearing still runs.
            std::shared_ptr<QlModelTool> worker = QlModelTool::globalInstance();
            QStringList missing;
            if (worker && worker->managedObjectContext())
                missing = worker->getNullMedias();
            // Repair goes before clearing, while the files that clearing removes are still there.
            StorageCleanup::repairMedia(missing, folders.mediaStore);
            const qint64 freed = StorageCleanup::clearTempStorage(folders, caches);
            // The pointer is tested on the main thread, right before use, since the notices and
            // the alert belong there.
            AsyncTaskManager::performBlockOnMain([self, freed] {
                if (self)
                    self->showFreedSpace(freed);
            });
        },
        tool);
}

// Follows the same course as clearTempStorage(), but needs the cache path alone, so it neither
// saves nor gathers the other folders.
void QlUIRootViewController::clearOCRBuffer()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!app || !tool)
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), this, {{QStringLiteral("lock"), true}});
    const QString caches = app->cachePath();
    QPointer<QlUIRootViewController> self = this;
    app->asyncTaskManagerFast()->performBlockDbTool(
        [self, caches] {
            const qint64 freed = StorageCleanup::clearOCRBuffer(caches);
            AsyncTaskManager::performBlockOnMain([self, freed] {
                if (self)
                    self->showFreedSpace(freed);
            });
        },
        tool);
}

void QlUIRootViewController::showFreedSpace(qint64 bytes)
{
    // The wait ends first, so it is lifted even when no alert can be shown and before the finished
    // callback runs.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("StopWaitHUD"), this, {{QStringLiteral("unlock"), true}});
    if (m_cleanupFinished)
        m_cleanupFinished(bytes);
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !app->prompts())
        return;
    AlertRequest alert;
    alert.message = tr("FreeSpaceNotify %1").arg(StorageCleanup::freedMiB(bytes));
    alert.buttons = {tr("OKButton")};
    app->prompts()->runAlert(alert);
}

void QlUIRootViewController::clearInbox()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    // What is there now goes later, once its import has surely read it; what arrives meanwhile
    // waits for the next time.
    const QStringList entries = StorageCleanup::inboxEntries(app->studyPath(window()));
    // After 300 seconds just the listed paths are removed; the block captures the list and not the
    // controller.
    m_timers->perform(this, QStringLiteral("clearInbox"), 300.0, [entries] {
        for (const QString &entry : entries) {
            const QFileInfo info(entry);
            // isDir() is also true for a link to a folder. Such a link is removed as a file, which
            // leaves the folder it points to untouched.
            if (info.isDir() && !info.isSymLink())
                QDir(entry).removeRecursively();
            else
                QFile::remove(entry);
        }
    });
}
