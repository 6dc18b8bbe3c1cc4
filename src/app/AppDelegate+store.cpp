// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook database: opening the store (with the swaps), contexts, saving, defragmenting,
// and the note-service sync mode.
#include "AppDelegate.h"

#include "AppLog.h"
#include "AppPrompts.h"
#include <db/AsyncTaskManager.h>
#include "NotebookStoreFiles.h"
#include "QlPanes.h"
#include "QlWindow.h"
#include "ShellDatabase.h"
#include "StoreOpeningAside.h"

#include <db/DBContainer.h>
#include <db/LibraryFolderMove.h>
#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlDataModel.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString AppDelegate::dbPath() const
{
    if (!m_env.dbFolder.isEmpty())
        return m_env.dbFolder;
    return AppFolders::supportFolder();
}

namespace {

// Whether the store can be written where it lies: a data folder or store file the user cannot
// write (or on a read-only file system) is opened for reading only, instead of failing at
// every save.
bool storeWritable(const QString &storePath)
{
    const QFileInfo file(storePath);
    const QFileInfo folder(file.absolutePath());
    if (folder.exists() && !folder.isWritable())
        return false;
    return !file.exists() || file.isWritable();
}

// What an opening of the store needs, read from the defaults beforehand: the opening itself
// touches only the store's files, so it may run on a thread of its own.
struct StoreRequest
{
    QString failed;            // the words that lead an error for the user
    bool checkPages = false;   // after a run that did not end normally
    bool vacuumCopy = false;   // a defragmentation's copy waits to be moved in
    bool vacuumOnOpen = false; // a defragmentation was asked for
};

// The vacuum copy's outcome goes to `vacuumCopied` when one was asked for.
Result<std::shared_ptr<store::Store>> openStoreFiles(NotebookStoreFiles &files,
                                                     const StoreRequest &request,
                                                     const std::function<bool()> &beforeUpgrade,
                                                     NotebookStoreFiles::SwapOutcome *vacuumCopied)
{
    const QString path = files.storePath();
    if (QFileInfo::exists(path) && !storeWritable(path)) {
        store::StoreOptions options;
        options.readOnly = true;
        options.checkPages = request.checkPages;
        Result<std::shared_ptr<store::Store>> opened =
            store::Store::open(path, QlDataModel::managedObjectModel(), options);
        if (!opened)
            return Error(request.failed + QLatin1Char('\n') + opened.error().message);
        qCWarning(lcApp) << "the notebook database" << path
                         << "cannot be written: it is open for reading only";
        return opened;
    }
    // Swaps left by a restore or a defragmentation, before anything opens the file.
    files.recoverInterruptedSwap();
    if (files.applyReplacement() == NotebookStoreFiles::SwapOutcome::Failed)
        qCWarning(lcApp) << "the replacement store could not be moved in; the current store stays";
    if (Result<void> folder = files.ensureFolder(); !folder)
        return folder.error();
    if (request.vacuumCopy) {
        const auto outcome = files.applyVacuumCopy();
        if (vacuumCopied)
            *vacuumCopied = outcome;
        if (outcome == NotebookStoreFiles::SwapOutcome::Failed)
            qCWarning(lcApp)
                << "the compacted copy could not be moved in; it is tried again at the next start";
    }
    QDir().mkpath(path + QStringLiteral(".files"));

    store::StoreOptions options;
    options.journal = store::JournalMode::Wal;
    // Only an upgrade that will run is announced: a file the store refuses gets its error
    // alone. The store says so from the schema its opening reads.
    options.beforeUpgrade = beforeUpgrade;
    options.vacuumOnOpen = request.vacuumOnOpen;
    // Reading every page costs seconds on a large store; it is worth it after a run that did
    // not end normally, when damage is likely.
    options.checkPages = request.checkPages;
    // The planner's statistics are refreshed once the first window is up (the file keeps the
    // last run's until then).
    options.statisticsLater = true;
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(path, QlDataModel::managedObjectModel(), options);
    if (!opened)
        return Error(request.failed + QLatin1Char('\n') + opened.error().message);
    return opened;
}

StoreRequest storeRequest(UserDefaults &defaults, bool lastRunning)
{
    StoreRequest request;
    request.failed =
        AppDelegate::tr("There was an error creating or loading the application's saved data.");
    request.checkPages = lastRunning;
    request.vacuumCopy = defaults.boolForKey(QStringLiteral("quillon_dbvacuum"));
    request.vacuumOnOpen = defaults.boolForKey(QStringLiteral("quillon_requirevacuum"));
    return request;
}

// Shown on the main thread before an upgrade runs.
std::function<void()> upgradeNotice(const std::shared_ptr<AppPrompts> &prompts)
{
    return [prompts] {
        AlertRequest notice;
        notice.message =
            AppDelegate::tr("The database will be upgraded and the startup time may be longer. "
                            "Please do not kill the application.");
        notice.buttons = {AppDelegate::tr("OK")};
        prompts->runAlert(notice);
    };
}

} // namespace

void AppDelegate::openStoreAside()
{
    if (m_store || m_storeAside)
        return;
    const StoreRequest request = storeRequest(*m_defaults, m_lastRunning);
    // A defragmentation's swap and vacuum write the defaults as they go: those rare starts
    // open the store when it is first needed, as below.
    if (request.vacuumCopy || request.vacuumOnOpen)
        return;
    QlModelTool::registerWithModel();
    auto aside = std::make_unique<StoreOpeningAside>(
        [files = m_files.get(), request](const std::function<bool()> &beforeUpgrade) {
            return openStoreFiles(*files, request, beforeUpgrade, nullptr);
        });
    if (aside->started())
        m_storeAside = std::move(aside);
}

Result<std::shared_ptr<store::Store>> AppDelegate::openStore()
{
    if (m_storeAside) {
        const std::unique_ptr<StoreOpeningAside> aside = std::move(m_storeAside);
        return aside->take(upgradeNotice(m_prompts));
    }
    const StoreRequest request = storeRequest(*m_defaults, m_lastRunning);
    QlModelTool::registerWithModel();
    NotebookStoreFiles::SwapOutcome vacuumCopied = NotebookStoreFiles::SwapOutcome::NothingToDo;
    Result<std::shared_ptr<store::Store>> opened = openStoreFiles(
        *m_files, request, [notice = upgradeNotice(m_prompts)] {
            notice();
            return true;
        }, &vacuumCopied);
    if (vacuumCopied == NotebookStoreFiles::SwapOutcome::Swapped)
        m_defaults->setBoolForKey(false, QStringLiteral("quillon_dbvacuum"));
    if (opened && request.vacuumOnOpen) {
        m_defaults->setBoolForKey(false, QStringLiteral("quillon_requirevacuum"));
        m_defaults->setObjectForKey(now(), QStringLiteral("quillon_lastvacuum"));
    }
    return opened;
}

void AppDelegate::refreshStoreStatistics()
{
    if (m_store)
        m_store->refreshStatistics();
}

std::shared_ptr<store::Store> AppDelegate::persistentStoreCoordinator()
{
    if (m_store)
        return m_store;
    Result<std::shared_ptr<store::Store>> opened = openStore();
    if (!opened) {
        m_storeError = opened.error().message;
        qCWarning(lcApp).noquote()
            << "Failed to initialize the application's saved data:" << m_storeError;
        return nullptr;
    }
    m_storeError.clear();
    m_store = *opened;
    QlModelTool::setMainStore(m_store);
    return m_store;
}

store::Context *AppDelegate::existingMainContext() const
{
    if (!m_store)
        return nullptr;
    DBContainer *container = QlModelTool::mainContainer();
    return container ? container->managedObjectContext() : nullptr;
}

store::Context *AppDelegate::managedObjectContext()
{
    if (!persistentStoreCoordinator())
        return nullptr;
    return existingMainContext();
}

store::Context *AppDelegate::managedObjectContextAsync()
{
    // The store is the main thread's once open (an opening on a thread of its own hands it
    // over whole); other threads only use it once open.
    DBContainer *container = QlModelTool::mainContainer();
    return container ? container->managedObjectContextAsync() : nullptr;
}

// Earlier builds kept the library in the desktop's documents folder; its documents join the
// application's own folder once.
void AppDelegate::moveEarlierLibrary()
{
    const QString done = QStringLiteral("corvanelle_earlierlibrarymoved");
    store::Context *context = managedObjectContext();
    if (!context || m_defaults->boolForKey(done))
        return;
    const QString from = m_env.earlierDocumentPath.isEmpty() ? AppFolders::earlierDocumentsFolder()
                                                             : m_env.earlierDocumentPath;
    QStringList linked;
    for (const QVariant &folder : QlModelTool::globalInstance()->bookmarkedDirs())
        linked << QString::fromUtf8(folder.toByteArray());
    const Result<LibraryFolderMoveReport> report =
        LibraryFolderMove::run(context, from, documentPath(), linked);
    if (!report) {
        qCWarning(lcApp) << "the earlier library stays for the next start:"
                         << report.error().message;
        return;
    }
    if (!report->failed.isEmpty())
        qCWarning(lcApp) << "documents left in" << from << ":" << report->failed;
    qCInfo(lcApp) << "earlier library:" << report->moved.size() << "moved,"
                  << report->copied.size() << "copied," << report->linked.size() << "linked";
    AppFolders::moveEarlierCaches(AppFolders::earlierCacheFolder());
    // The colour picker's favourites were kept beside the documents; a copy keeps them.
    const QString favourites = QStringLiteral("/juxFavoriteColors.data");
    if (QFileInfo(from + favourites).isFile() && !QFileInfo::exists(documentPath() + favourites))
        QFile::copy(from + favourites, documentPath() + favourites);
    m_defaults->setBoolForKey(true, done);
}

bool AppDelegate::openStoreOrAsk()
{
    while (!managedObjectContext()) {
        // Never run on without a database: every edit would be dropped silently.
        AlertRequest ask;
        ask.title = tr("Failed to initialize the application's saved data");
        ask.message = m_storeError;
        ask.informative =
            tr("You can quit now, or start with a new empty database. The current database "
               "files are then kept in a folder beside it, so nothing is deleted.");
        ask.buttons = {tr("Quit"), tr("Start with a New Database")};
        if (m_prompts->runAlert(ask) == 0)
            return false;
        const QString aside = dbPath() + QStringLiteral("/Unreadable-") +
                              now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QFileInfo folder(dbPath());
        if (folder.exists() && !folder.isDir()) {
            // A plain file stands where the folder belongs: move it aside under a new name.
            const QString moved = dbPath() + QStringLiteral(".unreadable-") +
                                  now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            if (!QDir().rename(dbPath(), moved))
                return false;
            continue;
        }
        if (!QDir().mkpath(aside))
            return false;
        bool movedAny = false;
        for (const QString &name : NotebookStoreFiles::storeFileNames()) {
            const QString live = dbPath() + QLatin1Char('/') + name;
            if (QFileInfo::exists(live)) {
                if (!QDir().rename(live, aside + QLatin1Char('/') + name))
                    return false;
                movedAny = true;
            }
        }
        if (!movedAny)
            return false; // nothing to move aside: a fresh try would fail the same way
    }
    if (m_store && m_store->readOnly()) {
        // Said once, before anything is edited; every save is left out from here on.
        AlertRequest notice;
        notice.message = tr("The notebook database is open for reading only.");
        notice.informative =
            tr("“%1” cannot be written. You can read your notebooks and documents, but changes "
               "are not saved until the program is started with a folder it can write.")
                .arg(QDir::toNativeSeparators(m_files->storePath()));
        notice.buttons = {tr("OK")};
        m_prompts->runAlert(notice);
    }
    return true;
}

bool AppDelegate::saveAction(bool tellOnFailure)
{
    store::Context *main = existingMainContext();
    if (!main)
        return false;
    main->processPendingChanges();
    if (!main->hasChanges())
        return true;
    if (main->store() && main->store()->readOnly())
        return false; // the window said so at the start

    // A failed save keeps the changes in memory, so the user can go on and save again.
    const Result<void> saved = main->save();
    if (saved)
        return true;
    if (!tellOnFailure)
        return false;
    AlertRequest error;
    error.message = tr("Your changes could not be saved.");
    error.informative = saved.error().message;
    error.buttons = {tr("OK")};
    m_prompts->runAlert(error);
    return false;
}

void AppDelegate::defragment()
{
    AlertRequest ask;
    ask.message =
        tr("Database Defragmentation will take a long time, please confirm whether to continue");
    ask.buttons = {tr("Yes"), tr("No")};
    if (m_prompts->runAlert(ask) != 0 || !m_store)
        return;
    // Pending edits go into the copy too.
    if (store::Context *main = existingMainContext(); main && main->hasChanges())
        QlModelTool::globalInstance()->savedb();
    QObject *root = rootViewController(nullptr);
    post(
        QStringLiteral("WaitHUD"), root,
        {{QStringLiteral("view"), QVariant::fromValue<QObject *>(static_cast<QObject *>(window()))},
         {QStringLiteral("text"), tr("Defragmenting the database…")},
         {QStringLiteral("lock"), true}});
    std::shared_ptr<store::Store> live = m_store;
    QPointer<AppDelegate> self = this;
    const QString folder = dbPath();
    asyncTaskManager()->performBlock([self, live, folder] {
        // The copy is written by SQLite from the saved content, never by copying open files.
        const Result<void> copied = NotebookStoreFiles(folder).makeVacuumCopy(*live);
        AsyncTaskManager::performBlockOnMain([self, copied] {
            if (!self)
                return;
            self->post(QStringLiteral("StopWaitHUD"), self->rootViewController(nullptr),
                       {{QStringLiteral("unlock"), true}});
            if (!copied) {
                // Nothing waits for the next start: the program goes on with the store as it
                // was, and says so.
                qCWarning(lcApp) << "defragmentation failed:" << copied.error().message;
                AlertRequest failed;
                failed.message = tr("The database could not be defragmented.");
                failed.informative = copied.error().message;
                failed.buttons = {tr("OK")};
                self->m_prompts->runAlert(failed);
                return;
            }
            self->m_defaults->setBoolForKey(true, QStringLiteral("quillon_dbvacuum"));
            // The compact copy takes the store's place when the program starts; it closes now,
            // and says so before it does.
            AlertRequest restart;
            restart.message = tr("The database is defragmented. Corvanelle closes now; start it "
                                 "again to go on with the defragmented database.");
            restart.buttons = {tr("Close Corvanelle")};
            self->m_prompts->runAlert(restart);
            // A restart the application asks for is not a crash.
            self->m_defaults->setBoolForKey(false, QStringLiteral("quillon_apprunning"));
            self->m_defaults->synchronize();
            if (self->m_env.exitProcess)
                self->m_env.exitProcess(0);
            else
                QCoreApplication::exit(0);
        });
    });
}

void AppDelegate::setSyncMode(int mode)
{
    if (mode != m_syncMode) {
        if (store::Context *main = managedObjectContext()) {
            ShellDatabase::resetSyncBookkeeping(main);
            QlModelTool::globalInstance()->savedb();
        }
        m_defaults->setIntegerForKey(mode, QStringLiteral("quillon_syncmode"));
        m_defaults->synchronize();
    }
    m_syncMode = mode;
}

void AppDelegate::setAutoSync(bool on)
{
    m_autoSync = on;
    m_defaults->setBoolForKey(!on, QStringLiteral("quillon_noautosync"));
    m_defaults->synchronize();
}
