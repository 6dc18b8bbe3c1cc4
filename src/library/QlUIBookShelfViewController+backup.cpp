// SPDX-License-Identifier: AGPL-3.0-or-later
// Backups a user asks for in a library window: the dated backup folder of the whole library,
// the single-file database backup, and merging a backup into the live database after a yes.
#include "QlUIBookShelfViewController.h"

#include "LibraryBackup.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <app/SaveNotice.h>
#include <db/AsyncTaskManager.h>
#include <db/BackupRestoreOperation.h>
#include <db/QlModelTool.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>

// Runs library backups and merges in answer to notifications, each of which first has to belong to
// this window. Every operation saves the live database, then hands the slow work to a task queue
// and returns with a dialog: a save panel for the two backups, a closing message for the merge.
// Finished backups are first written to a working place and reach the user's chosen one through
// savenotice::placeAndTell(). Queued work holds the controller through a QPointer, since the
// window may close before the work ends.
Q_LOGGING_CATEGORY(lcShelfBackup, "corvanelle.library.backup")

namespace {

QString downloads()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// Asks before anything at the chosen place is replaced; true when the place is free or the
// user said yes.
bool mayReplace(AppPrompts *prompts, const QString &path)
{
    // A free path needs no question. An existing one is replaced only on an explicit Replace,
    // which is button 1, so Cancel or a missing prompt service leaves the file alone.
    if (!QFileInfo::exists(path))
        return true;
    AlertRequest ask;
    ask.message = QObject::tr("\"%1\" already exists. Replace it?").arg(QFileInfo(path).fileName());
    ask.buttons = {QObject::tr("Cancel"), QObject::tr("Replace")};
    return prompts && prompts->runAlert(ask) == 1;
}

} // namespace

// A folder of its own below the temporary folder, so that emptying it before a backup touches
// nothing else there. Empty when the application has no temporary path.
QString QlUIBookShelfViewController::backupWorkFolder()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString temp = app ? app->tempPath() : QString();
    return temp.isEmpty() ? QString() : QDir(temp).filePath(QStringLiteral("LibraryBackups"));
}

// Gathers paths and media names here, lets a job build the backup, and continues in
// finishBackupAllData(). The wait display raised here locks the view and is taken down there, so
// each way through the job must end in that call while the controller lives.
void QlUIBookShelfViewController::backupAllData(const Notification &n)
{
    if (!ownWindow(n))
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("WaitHUD"), this,
                                 {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())},
                                  {QStringLiteral("text"), tr("Backing up notes database & all documents")},
                                  {QStringLiteral("lock"), true}});
    // Absent from the notification, this reads as false and the documents are backed up too.
    const bool dbOnly = n.userInfo.value(QStringLiteral("dbOnly")).toBool();
    const QString documents = app->studyPath(nullptr);
    const QString storeFolder = app->dbPath();
    const QString cacheFolder = QDir(app->cachePath()).filePath(QStringLiteral("MediaCacheFiles"));
    const QString work = backupWorkFolder();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // What is stored is what the online backup copies.
    app->saveAction(false);
    // Read before the job starts, so that the job works on a plain list of names and does not
    // touch the model tool or its context from another queue.
    QStringList nullMedia = tool && tool->managedObjectContext() ? tool->getNullMedias() : QStringList();
    QPointer<QlUIBookShelfViewController> self(this);
    // The paths and names are captured by value; the controller is reached only through the
    // guarded pointer.
    auto job = [self, dbOnly, documents, storeFolder, cacheFolder, work, nullMedia] {
        // Media is recovered into the store's own files folder before the backup reads that
        // folder.
        librarybackup::recoverMedia(nullMedia, QDir(storeFolder).filePath(QStringLiteral("Corvanelles.sqlite.files")),
                                    cacheFolder);
        // Only what earlier backups left in their own folder goes; the process's temporary
        // folder holds recordings and exports that may be running.
        librarybackup::emptyWorkFolder(work);
        // Made again after the emptying, so the backup finds its folder whether or not an earlier
        // one left it.
        QDir().mkpath(work);
        const librarybackup::Outcome outcome =
            librarybackup::backupAllDataToPath(work, storeFolder, documents, dbOnly);
        // The outcome is shown in dialogs, which belong on the main thread. The pointer is tested
        // there and not in the job, because the controller can go away between the two.
        AsyncTaskManager::performBlockOnMain([self, outcome] {
            if (self)
                self->finishBackupAllData(outcome);
        });
    };
    // Without the fast queue the job runs right here and the caller waits until the backup is
    // built.
    if (AsyncTaskManager *fast = app->asyncTaskManagerFast())
        fast->performBlock(job);
    else
        job();
}

// Ends the wait display first, before any of the early returns, so a failed or cancelled backup
// does not leave the window locked. Then it reports failures and offers to save what was made.
void QlUIBookShelfViewController::finishBackupAllData(const librarybackup::Outcome &outcome)
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this,
                                                              {{QStringLiteral("unlock"), true}});
    m_restoreFileName = outcome.folder;
    AppDelegate *app = AppDelegate::sharedInstance();
    AppPrompts *prompts = app ? app->prompts() : nullptr;
    if (!outcome.ok()) {
        // A backup without its database is no backup; the user learns what is missing.
        qCWarning(lcShelfBackup) << "backup failed:" << outcome.failures;
        if (prompts) {
            AlertRequest alert;
            alert.title = tr("Error");
            alert.message = outcome.databaseOk ? tr("Some files could not be backed up.")
                                               : tr("The notes database could not be backed up.");
            // The reason, if there is one, takes the first line and the failures follow one to a
            // line: the reason "Disk full" with a.pdf and b.pdf gives three lines.
            alert.informative = (outcome.reason.isEmpty() ? QString() : outcome.reason + QLatin1Char('\n'))
                                + outcome.failures.join(QLatin1Char('\n'));
            alert.buttons = {tr("OK")};
            prompts->runAlert(alert);
        }
        // Only a missing database ends it here. When just some files failed, the user has been
        // told and may still save the rest.
        if (!outcome.databaseOk)
            return;
    }
    if (!prompts)
        return;
    SavePanelRequest panel;
    panel.extension = QStringLiteral("corvanellebackupall");
    // Drops only the last suffix, so a folder named "Notes 1.2.corvanellebackupall" is proposed as
    // "Notes 1.2" and the panel's extension is not doubled.
    panel.proposedName = QFileInfo(outcome.folder).completeBaseName();
    panel.folder = downloads();
    panel.asking = view();
    const QString chosen = prompts->runSavePanel(panel);
    if (chosen.isEmpty() || !mayReplace(prompts, chosen))
        return;
    QString error;
    if (!savenotice::placeAndTell(prompts, outcome.folder, chosen, savenotice::Saved::Backup, &error))
        qCWarning(lcShelfBackup).noquote() << "err:" << error;
}

// The notification names the working file the backup is written to; without a name there is
// nothing to do. The user picks the final place only after the operation has succeeded.
void QlUIBookShelfViewController::backupDB(const Notification &n)
{
    if (!ownWindow(n))
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    m_restoreFileName = n.userInfo.value(QStringLiteral("fileName")).toString();
    if (m_restoreFileName.isEmpty())
        return;
    app->saveAction(false);
    // The callback keeps its own copy of the name, because m_restoreFileName may be set by another
    // backup or restore before this one ends.
    const QString file = m_restoreFileName;
    QPointer<QlUIBookShelfViewController> self(this);
    // The second argument chooses the direction: false here writes a backup of the notes database,
    // while restoreDB() passes true to merge one in.
    auto op = BackupRestoreOperation::initWithNoteDBFileRestoreProgressResult(
        file, false, [](int) {},
        [self, file](const Result<void> &result) {
            if (!self)
                return;
            AppDelegate *a = AppDelegate::sharedInstance();
            AppPrompts *prompts = a ? a->prompts() : nullptr;
            if (!prompts)
                return;
            if (!result.ok()) {
                prompts->runAlert({tr("Error"), result.error().message, {}, {tr("OK")}});
                return;
            }
            SavePanelRequest panel;
            panel.extension = QStringLiteral("corvanellebackup");
            panel.proposedName = QStringLiteral("Corvanelle_NoteBoards");
            panel.folder = downloads();
            panel.asking = self->view();
            const QString chosen = prompts->runSavePanel(panel);
            if (chosen.isEmpty() || !mayReplace(prompts, chosen))
                return;
            QString error;
            if (!savenotice::placeAndTell(prompts, file, chosen, savenotice::Saved::Backup, &error))
                qCWarning(lcShelfBackup).noquote() << "err:" << error;
        });
    op->start(app->asyncTaskManager());
}

// Asks, checks the source, saves, and only then merges. Each step can stop the restore before the
// live database takes in anything from the backup.
void QlUIBookShelfViewController::restoreDB(const Notification &n)
{
    if (!ownWindow(n))
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    AppPrompts *prompts = app ? app->prompts() : nullptr;
    if (!prompts)
        return;
    m_restoreFileName = n.userInfo.value(QStringLiteral("fileName")).toString();
    m_restoreFromMigration = n.userInfo.value(QStringLiteral("restoreFromMigration")).toBool();
    // Copied for the callback, since the member is reset as soon as the question is answered,
    // whichever way, and so holds true only while the question is open.
    const bool fromMigration = m_restoreFromMigration;
    AlertRequest ask;
    ask.message = tr("The notes of the backup will be merged into your notes database. Continue?");
    ask.buttons = {tr("Cancel"), tr("OK")};
    const int answer = prompts->runAlert(ask);
    m_restoreFromMigration = false;
    if (answer == 0)
        return;
    // The file comes from outside: a private copy must pass the checks before anything merges.
    const QString problem = librarybackup::checkMergeSource(m_restoreFileName);
    // An empty string means the source passed; otherwise the text is the reason, put into the
    // message shown.
    if (!problem.isEmpty()) {
        prompts->runAlert({tr("Error"), tr("This backup cannot be merged: %1.").arg(problem), {}, {tr("OK")}});
        return;
    }
    // Pending edits are stored before the merge begins, so it works against the current notes.
    app->saveAction(false);
    QPointer<QlUIBookShelfViewController> self(this);
    auto op = BackupRestoreOperation::initWithNoteDBFileRestoreProgressResult(
        m_restoreFileName, true, [](int) {},
        [self, fromMigration](const Result<void> &result) {
            if (!self)
                return;
            AppDelegate *a = AppDelegate::sharedInstance();
            AppPrompts *p = a ? a->prompts() : nullptr;
            if (!result.ok()) {
                if (p)
                    p->runAlert({tr("Error"), result.error().message, {}, {tr("OK")}});
                return;
            }
            std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
            // Only a migration clears the Activity records, and only once the merge has succeeded.
            // The deletions are saved before the shelf is told to reload.
            if (fromMigration && tool && tool->managedObjectContext()) {
                store::FetchRequest activities(QStringLiteral("Activity"));
                for (store::Record *record : tool->fetchRecords(activities))
                    tool->managedObjectContext()->deleteObject(record);
                a->saveAction(false);
            }
            NotificationCenter *center = NotificationCenter::defaultCenter();
            center->postNotificationName(QStringLiteral("PopulateShelf"), self);
            center->postNotificationName(QStringLiteral("RefreshHomeWebView"), self);
            if (p)
                p->runAlert({QString(), tr("The backup was merged into your notes."), {}, {tr("OK")}});
            // The stored value goes before the notification below, so a listener that reads it
            // finds none.
            if (a && a->defaults())
                a->defaults()->removeObjectForKey(QStringLiteral("quillon_notespotlight_date6"));
            center->postNotificationName(QStringLiteral("RefreshBookTagSpotLight"), self);
        });
    op->start(app->asyncTaskManager());
}
