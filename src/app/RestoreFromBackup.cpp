// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RestoreFromBackup.h"

#include "AppDelegate.h"
#include "AppDocuments.h"
#include "AppLog.h"
#include "AppPrompts.h"
#include "DocumentImport.h"

#include <db/AsyncTaskManager.h>
#include <model/QlDataModel.h>
#include <platform/store/Store.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QVariant>

namespace RestoreFromBackup {

namespace {

// The alert's button says Restart: the program starts again, and the new copy waits for this
// one to let go of the notebooks before it moves the restored store in. It is given none of
// this start's arguments: a backup the program was started with would be restored again.
void restartProcess(int code)
{
    // The new process is started detached so that it outlives this one. QCoreApplication::exit
    // only asks the event loop to end with this code, so control returns to the caller and the
    // rest of its block still runs.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--restarted")});
    QCoreApplication::exit(code);
}

// The slot is built on first use and handed out by reference, so setExitProcess replaces the very
// function that the restart in restoreFromBackup calls.
std::function<void(int)> &exitSlot()
{
    static std::function<void(int)> slot = restartProcess;
    return slot;
}

// Copies one file, or a folder with its subfolders. QFile::copy refuses to overwrite, so a target
// that already exists counts as a failure; stageStore therefore clears its targets first.
bool copyTree(const QString &from, const QString &to)
{
    if (!QFileInfo(from).isDir())
        return QFile::copy(from, to);
    QDir().mkpath(to);
    bool ok = true;
    // Only regular files are visited: links are skipped, and a subfolder without files is not
    // recreated in the copy.
    QDirIterator it(from, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The path below the source folder is kept: copying "/b/s.files" to "/t/s.files" puts
        // "/b/s.files/a/1.png" at "/t/s.files/a/1.png".
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        // The copy stands on the left of && so that it runs even after an earlier file failed; one
        // bad file changes the answer but does not stop the rest.
        ok = QFile::copy(file, target) && ok;
    }
    return ok;
}

// Needs a living application object, which restoreFromBackup has checked before it calls this.
void tell(const QString &message, const QString &informative)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    AlertRequest alert;
    alert.message = message;
    alert.informative = informative;
    alert.buttons = {QObject::tr("OK")};
    app->prompts()->runAlert(alert);
}

} // namespace

// An empty function puts restartProcess back, so the slot always holds something callable and its
// caller needs no check.
void setExitProcess(std::function<void(int)> exitProcess)
{
    exitSlot() = exitProcess ? std::move(exitProcess) : restartProcess;
}

Result<QString> stageStore(const QString &storePath, const QString &folder)
{
    // An empty folder would turn the target into "/" plus the store's name, a path at the root of
    // the file system, so it is refused before anything is created or deleted.
    if (folder.isEmpty())
        return Error(QStringLiteral("no private temporary folder for ") + storePath, 1);
    QDir().mkpath(folder);
    // In the temporary folder nothing is deleted that does not resolve inside it.
    const bool temporary = AppFolders::isInside(folder + QStringLiteral("/x"),
                                                AppFolders::temporaryFolder());
    // Outside the temporary folder the kind of entry decides how it goes. isDir() follows links,
    // so isSymLink() is asked as well: a link to a folder is removed as a link, and the folder it
    // points to keeps its contents.
    const auto discard = [temporary](const QString &path) {
        if (temporary)
            return bool(AppFolders::removeInside(path));
        return QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()
                   ? QDir(path).removeRecursively()
                   : QFile::remove(path);
    };
    const QString name = QFileInfo(storePath).fileName();
    const QString target = folder + QLatin1Char('/') + name;
    discard(target);
    if (!QFile::copy(storePath, target)) {
        // A copy that broke off may leave part of the store behind; it must not be taken for a
        // whole one later.
        discard(target);
        return Error(QStringLiteral("cannot copy ") + storePath + QStringLiteral(" to ") + folder, 1);
    }
    // Old companions are removed even when the backup has none of its own. SQLite pairs a "-wal"
    // file with a database by name alone, so a log left from an earlier staging would be applied
    // to the new store.
    for (const QString &suffix : {QStringLiteral(".files"), QStringLiteral("-shm"),
                                  QStringLiteral("-wal")}) {
        const QString companion = storePath + suffix;
        const QString companionTarget = target + suffix;
        discard(companionTarget);
        if (QFileInfo::exists(companion))
            copyTree(companion, companionTarget);
    }
    return target;
}

// Works in stages: documents are copied, the user picks replace or merge, the store is staged, a
// replacement is test-opened, and a block on the main thread then merges or restarts. Each failure
// before that block reports itself and returns, so the block runs only with a staged store.
void restoreFromBackup(const QString &path)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    const QFileInfo info(path);
    QString store = path;
    if (info.isDir()) {
        // Documents come back first; files already in the library stay as they are.
        const QString documents = app->documentPath();
        QDirIterator it(path, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!DocumentImport::isExtSupported(QFileInfo(file).suffix()))
                continue;
            // Subfolders of the backup are kept: "sub/a.pdf" in the backup lands at "sub/a.pdf"
            // below the document folder.
            const QString target = documents + QLatin1Char('/') + QDir(path).relativeFilePath(file);
            if (QFileInfo::exists(target))
                continue;
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(file, target);
        }
        store = path + QStringLiteral("/Corvanelles.sqlite");
    }
    int choice = 1; // a single backup file merges without asking
    // suffix() is the text after the last dot, so "notes.old.corvanellebackup" merges without a
    // question, while a folder ending in ".corvanellebackupall" does not match and is asked about.
    if (info.suffix().toLower() != QLatin1String("corvanellebackup")) {
        AlertRequest ask;
        ask.message = QObject::tr(
            "Please select whether to replace or merge the local database. The replacement will "
            "completely delete the local database and replace it with a backup, which can "
            "complete the recovery very quickly.");
        ask.buttons = {QObject::tr("Replace"), QObject::tr("Merge"), QObject::tr("Cancel")};
        choice = app->prompts()->runAlert(ask);
    }
    // The answer is the index of the button: 0 replaces, 1 merges. Any other value, such as 2 for
    // Cancel, ends here, before a store is staged.
    if (choice != 0 && choice != 1)
        return;
    const QString replaceFolder = app->dbPath() + QStringLiteral("/ReplaceDirect");
    QDir().mkpath(replaceFolder);
    Result<QString> staged = stageStore(store, choice == 0 ? replaceFolder : app->tempPath());
    if (!staged) {
        // Merging or restarting without the store would report a restore that never happens.
        qCWarning(lcApp) << "backup store not staged:" << staged.error().message;
        // The next start acts on what lies in this folder, so after a failed replacement no store
        // may remain there under the expected name.
        if (choice == 0)
            QFile::remove(replaceFolder + QLatin1Char('/') + QFileInfo(store).fileName());
        tell(QObject::tr("The backup could not be restored."),
             QObject::tr("Its notebook database \"%1\" could not be copied. Nothing was changed.")
                 .arg(QFileInfo(store).fileName()));
        return;
    }
    const QString copy = *staged;
    if (choice == 0) {
        // The staged store takes the live one's place for good at the next start: one this
        // program cannot open would leave the user with no notebooks at all.
        const QString shm = copy + QStringLiteral("-shm");
        const bool hadShm = QFileInfo::exists(shm);
        // The staged copy is opened rather than the backup itself, so whatever opening does to the
        // files beside a store does not touch the user's backup. Merging skips this check.
        const Result<void> usable =
            store::Store::checkOpenable(copy, *QlDataModel::managedObjectModel());
        // Reading a store with a log may leave its shared-memory file: only what was staged goes.
        if (!hadShm)
            QFile::remove(shm);
        if (!usable) {
            qCWarning(lcApp) << "backup store refused:" << usable.error().message;
            // The store and its companions leave together; otherwise the next start could still
            // find a part of the refused store.
            for (const QString &suffix : {QString(), QStringLiteral("-wal"),
                                          QStringLiteral("-shm"), QStringLiteral(".files")}) {
                const QFileInfo staged(copy + suffix);
                if (staged.isDir() && !staged.isSymLink())
                    QDir(staged.filePath()).removeRecursively();
                else
                    QFile::remove(staged.filePath());
            }
            tell(QObject::tr("The backup could not be restored."),
                 QObject::tr("Its notebook database \"%1\" is damaged, or was written by a newer "
                             "version of Corvanelle. Your notebooks were not changed.")
                     .arg(QFileInfo(store).fileName()));
            return;
        }
    }
    // The path and the choice are captured by value, and the application object is fetched again,
    // because the block must not lean on this function's locals or on an object that may have gone
    // by the time it runs.
    AsyncTaskManager::performBlockOnMain([choice, copy] {
        AppDelegate *a = AppDelegate::sharedInstance();
        if (!a)
            return;
        if (choice == 1) {
            // Merging happens in the running program: the staged path is handed over with the
            // notification, and no restart follows.
            AppDocuments::post(QStringLiteral("RestoreDB"), a->rootViewController(nullptr),
                               {{QStringLiteral("fileName"), copy}});
            return;
        }
        AlertRequest restart;
        restart.message = QObject::tr("Please restart the program for the changes to take effect");
        restart.buttons = {QObject::tr("Restart")};
        a->prompts()->runAlert(restart);
        a->defaults()->removeObjectForKey(QStringLiteral("quillon_notespotlight_date6"));
        // A restart the application asks for is not a crash.
        a->defaults()->setBoolForKey(false, QStringLiteral("quillon_apprunning"));
        // The settings are written out before the exit function runs, because that function starts
        // the new process, which may read them while this one is still ending.
        a->defaults()->synchronize();
        exitSlot()(0);
    });
}

// Despite the name, the entries are used as file extensions. The panel's answer is awaited here,
// and the callback runs before this method returns; a cancelled panel calls nothing.
void openFileWithUTIs(const QVariant &types, const std::function<void(const QStringList &)> &block)
{
    if (types.typeId() != QMetaType::QVariantList && types.typeId() != QMetaType::QStringList)
        return;
    const QVariantList list = types.toList();
    // Only the first entry has to be a string; later ones are converted to text as they are.
    if (list.isEmpty() || list.first().typeId() != QMetaType::QString)
        return;
    QStringList patterns;
    // {"pdf", "epub"} becomes "*.pdf" and "*.epub", and the panel's filter then reads "Files
    // (*.pdf *.epub)".
    for (const QVariant &type : list)
        patterns << QStringLiteral("*.") + type.toString();
    const QStringList chosen = runFilePanel(nullptr, [&patterns](QFileDialog &dialog) {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QObject::tr("Files") + QStringLiteral(" (") +
                             patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    });
    if (!chosen.isEmpty() && block)
        block({chosen.constFirst()});
}

} // namespace RestoreFromBackup
