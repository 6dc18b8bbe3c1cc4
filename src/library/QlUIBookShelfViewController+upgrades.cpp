// SPDX-License-Identifier: AGPL-3.0-or-later
// One-time data upgrades: the coordinates upgrade, the merged-notes repair and the repair of
// reviews taken for seen feed entries at start, the stroke-data conversion and the media
// relocation on request. Each runs on the start-up task manager with that thread's own tool
// and records its completion in the settings, or for the review repair in the store itself.
#include "QlUIBookShelfViewController.h"

#include "LibraryUpgrades.h"
#include "QlShelfHost.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

#include <atomic>
#include <memory>

// Work arrives in two ways: scheduleDataUpgrades queues delayed calls, and the three posts
// observed in registerUpgradeObservers ask for one upgrade directly. Except for fixDataBug, an
// upgrade first polls in steps of 1000 ms until the cloud sync has stopped downloading. It then
// queues a block that takes its tool from workerTool() on the worker thread. Settings, prompts and
// notifications are handled back on the main thread through performBlockOnMain. Blocks that report
// to the controller carry a QPointer to it, because it can be gone before they finish.
Q_LOGGING_CATEGORY(lcShelfUpgrades, "corvanelle.library.upgrades")

namespace {

// These names are stored in the user's settings. Renaming kFixedBug or kCoords would make
// scheduleDataUpgrades find no value and run a finished upgrade again.
const QString kFixedBug = QStringLiteral("quillon_fixedbug326");
const QString kCoords = QStringLiteral("quillon_upgradecoords335");
const QString kMedia = QStringLiteral("quillon_upgrademedia");

// Null without an application delegate, so callers test the result before reading or writing a
// flag.
UserDefaults *upgradeDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

AsyncTaskManager *initManager()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->asyncTaskManagerInit() : nullptr;
}

// The worker's own tool with a fresh context, or nullptr.
std::shared_ptr<QlModelTool> workerTool()
{
    // Must be called inside the block given to the task manager: globalInstance() answers for the
    // calling thread, and a tool fetched on the main thread would be the wrong one to carry over.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    // The reset makes the upgrade read the store's present content instead of objects loaded
    // earlier. It is left out while changes are pending, so that changes waiting for a save are
    // not thrown away.
    if (!context->hasChanges())
        context->reset();
    return tool;
}

// Callers read the result as follows: 0 is the first button, Upgrade Now; a positive value means
// postponed; -1 means there was nothing to ask with. They go on only with 0, so an upgrade does
// not start without an answer.
int askUpgrade()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    AppPrompts *prompts = app ? app->prompts() : nullptr;
    if (!prompts)
        return -1;
    return prompts->runAlert({QObject::tr("Upgrading the database"),
                              QObject::tr("Data stored by an earlier version needs to be upgraded. "
                                          "This may take a while."),
                              {},
                              {QObject::tr("Upgrade Now"), QObject::tr("Next Time")}});
}

// Without a prompts object the message is dropped and the caller goes on; nothing here depends on
// it having been seen.
void say(const QString &message)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (AppPrompts *prompts = app ? app->prompts() : nullptr)
        prompts->runAlert({QString(), message, {}, {QObject::tr("OK")}});
}

} // namespace

// The observers name no sender, so they hear posts from every window and each handler has to test
// ownWindow itself. The settings flags are not looked at here: an upgrade asked for by a post runs
// even if it is already recorded as done.
void QlUIBookShelfViewController::registerUpgradeObservers()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("UpgradeCoordsData"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            upgradeCoordsData();
    });
    center->addObserver(this, QStringLiteral("UpgradeStrokeData"), nullptr, [this](const Notification &n) {
        if (!ownWindow(n))
            return;
        if (libraryupgrades::cloudDownloading())
            say(tr("iCloud is downloading data. After the download is complete, the data will start "
                   "automatically."));
        // Runs even after the message above, since the method itself waits for the download and
        // then starts. A post without "mode" counts as mode 0, because an invalid QVariant
        // converts to 0.
        upgradeSketchDataFromMode(n.userInfo.value(QStringLiteral("mode")).toInt());
    });
    center->addObserver(this, QStringLiteral("UpgradeMediaData"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            upgradeMediaDataFromMode(n.userInfo.value(QStringLiteral("mode")).toInt());
    });
}

// The flags are tested here and not in the upgrade methods. Each key is cancelled before it is
// queued, so scheduling twice within the delay still leaves one pending call per upgrade. The
// prompting coordinates upgrade comes at 2000 ms, after the two silent repairs at 800 ms.
void QlUIBookShelfViewController::scheduleDataUpgrades()
{
    UserDefaults *d = upgradeDefaults();
    if (!d)
        return;
    if (!d->boolForKey(kFixedBug)) {
        DelayedCall::cancel(this, QStringLiteral("fixDataBug"));
        DelayedCall::perform(this, QStringLiteral("fixDataBug"), 800, [this] { fixDataBug(); });
    }
    // Asked of the store, which records it: cheap when done, and a store restored from
    // before it gets it too.
    DelayedCall::cancel(this, QStringLiteral("restoreReviews"));
    DelayedCall::perform(this, QStringLiteral("restoreReviews"), 800, [this] { restoreReviews(); });
    if (!d->boolForKey(kCoords)) {
        DelayedCall::cancel(this, QStringLiteral("upgradeCoordsData"));
        DelayedCall::perform(this, QStringLiteral("upgradeCoordsData"), 2000, [this] { upgradeCoordsData(); });
    }
}

// The blocks capture nothing, so this repair needs neither the controller nor a QPointer. Without
// a task manager it returns with the flag unset, and the next scheduling tries again.
void QlUIBookShelfViewController::fixDataBug()
{
    AsyncTaskManager *init = initManager();
    if (!init)
        return;
    init->performBlock([] {
        if (std::shared_ptr<QlModelTool> tool = workerTool())
            libraryupgrades::fixMergedGroups(*tool);
        AsyncTaskManager::performBlockOnMain([] {
            if (UserDefaults *d = upgradeDefaults())
                d->setBoolForKey(true, kFixedBug);
        });
    });
}

void QlUIBookShelfViewController::restoreReviews()
{
    // Review records the cloud sync is still bringing in would miss it.
    if (libraryupgrades::cloudDownloading()) {
        // Queues itself again under the same key until the download ends. The cancel keeps a
        // second request from building a parallel chain of retries.
        DelayedCall::cancel(this, QStringLiteral("restoreReviews"));
        DelayedCall::perform(this, QStringLiteral("restoreReviews"), 1000, [this] { restoreReviews(); });
        return;
    }
    AsyncTaskManager *init = initManager();
    if (!init)
        return;
    QPointer<QlUIBookShelfViewController> self(this);
    init->performBlock([self] {
        std::shared_ptr<QlModelTool> tool = workerTool();
        // The count of restored reviews decides what follows: -1 stands for no tool and 0 for
        // nothing to restore, and neither disturbs the views. Only a count of 1 or more posts the
        // refresh.
        const int restored = tool ? libraryupgrades::restoreReviewsMarkedSeenOnce(*tool) : -1;
        if (restored <= 0)
            return;
        // The due counts and review lists read the store again.
        AsyncTaskManager::performBlockOnMain([self] {
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RepetitionDirty"),
                                                                      self.data(), {});
        });
    });
}

void QlUIBookShelfViewController::upgradeCoordsData()
{
    if (libraryupgrades::cloudDownloading()) {
        DelayedCall::cancel(this, QStringLiteral("upgradeCoordsData"));
        DelayedCall::perform(this, QStringLiteral("upgradeCoordsData"), 1000, [this] { upgradeCoordsData(); });
        return;
    }
    const int answer = askUpgrade();
    UserDefaults *d = upgradeDefaults();
    // Covers both the postponed answer and -1, where no question could be put. With -1 the stored
    // flag is left alone.
    if (answer != 0) {
        // Postponed: offered again at the next start.
        if (answer > 0 && d)
            d->setBoolForKey(false, kCoords);
        return;
    }
    AsyncTaskManager *init = initManager();
    if (!init)
        return;
    // Shared by the delayed message and the final block, as either can run first. If the upgrade
    // ends before the delay is over, the flag is already false and the notice that it has started
    // is not shown after the one that it is finished.
    auto running = std::make_shared<std::atomic_bool>(true);
    AsyncTaskManager::performBlockDelay(
        [running] {
            if (*running)
                say(tr("The database upgrade has started; the application stays usable meanwhile."));
        },
        2.0);
    QPointer<QlUIBookShelfViewController> self(this);
    init->performBlock([self, running] {
        std::shared_ptr<QlModelTool> tool = workerTool();
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        if (tool) {
            // The callback comes with the id of a topic while the worker is still busy, so an open
            // notebook can be refreshed before the whole upgrade ends. It moves to the main thread
            // before it touches the controller, the host or the board.
            tool->upgradeCoordsDataTopicBlock({}, [self](const QString &topicid) {
                AsyncTaskManager::performBlockOnMain([self, topicid] {
                    // Asks for the board only if one exists, so the upgrade does not create it. A
                    // hidden board gets no refresh.
                    QlStudyBoard *board = self && self->m_host ? self->m_host->shelfStudyBoardIfMade() : nullptr;
                    if (board && !board->isViewHidden())
                        NotificationCenter::defaultCenter()->postNotificationName(
                            QStringLiteral("RefreshAfterDBChange"), self.data(),
                            {{QStringLiteral("topicid"), topicid}});
                });
            });
        }
        // Dividing by 1000.0 keeps the fraction: 1500 ms is logged as 1.5.
        const double seconds = (QDateTime::currentMSecsSinceEpoch() - started) / 1000.0;
        qCInfo(lcShelfUpgrades).noquote() << QStringLiteral("Upgrade time: %1").arg(seconds);
        // Only this bool travels to the main thread; the tool stays with the worker whose thread
        // it belongs to.
        const bool done = tool != nullptr;
        // Clears running even when there was no tool, so the delayed notice stays silent. The flag
        // and the closing message come after the test, hence without a tool the upgrade is offered
        // again.
        AsyncTaskManager::performBlockOnMain([running, done] {
            *running = false;
            if (!done)
                return;
            if (UserDefaults *d = upgradeDefaults())
                d->setBoolForKey(true, kCoords);
            say(tr("The database upgrade is finished."));
        });
    });
}

// Any mode other than 0 is passed on as true. The retry captures the mode, and as it replaces the
// pending call, the latest request's mode is the one that runs.
void QlUIBookShelfViewController::upgradeSketchDataFromMode(int mode)
{
    if (libraryupgrades::cloudDownloading()) {
        DelayedCall::cancel(this, QStringLiteral("upgradeSketchData"));
        DelayedCall::perform(this, QStringLiteral("upgradeSketchData"), 1000,
                             [this, mode] { upgradeSketchDataFromMode(mode); });
        return;
    }
    AsyncTaskManager *init = initManager();
    if (!init)
        return;
    QPointer<QlUIBookShelfViewController> self(this);
    // Shown only after the task manager has been found. The progress display locks, and the block
    // queued below is what takes it down again.
    showUpgradeProgress(0);
    init->performBlock([self, mode] {
        if (std::shared_ptr<QlModelTool> tool = workerTool()) {
            tool->upgradeStrokeDataDowngradeOrUpgradeProgress({}, mode != 0, [self](int percent) {
                AsyncTaskManager::performBlockOnMain([self, percent] {
                    if (self)
                        self->showUpgradeProgress(percent);
                });
            });
            tool->savedb();
        }
        // Outside the test for the tool, so the locked progress display is also removed when no
        // conversion could run.
        AsyncTaskManager::performBlockOnMain([self] {
            if (self)
                self->hideUpgradeProgress();
        });
    });
}

// Here mode 0 is the one passed on as true, the reverse of the stroke conversion above. The
// question is put after the download has ended, so the retries do not ask again and again.
void QlUIBookShelfViewController::upgradeMediaDataFromMode(int mode)
{
    if (libraryupgrades::cloudDownloading()) {
        DelayedCall::cancel(this, QStringLiteral("upgradeMediaData"));
        DelayedCall::perform(this, QStringLiteral("upgradeMediaData"), 1000,
                             [this, mode] { upgradeMediaDataFromMode(mode); });
        return;
    }
    const int answer = askUpgrade();
    if (answer != 0) {
        if (answer > 0)
            if (UserDefaults *d = upgradeDefaults())
                d->setBoolForKey(false, kMedia);
        return;
    }
    AsyncTaskManager *init = initManager();
    if (!init)
        return;
    QPointer<QlUIBookShelfViewController> self(this);
    showUpgradeProgress(0);
    init->performBlock([self, mode] {
        if (std::shared_ptr<QlModelTool> tool = workerTool()) {
            libraryupgrades::relocateMedia(*tool, mode == 0, [self](int percent) {
                AsyncTaskManager::performBlockOnMain([self, percent] {
                    if (self)
                        self->showUpgradeProgress(percent);
                });
            });
        }
        AsyncTaskManager::performBlockOnMain([self] {
            if (!self)
                return;
            self->hideUpgradeProgress();
            if (UserDefaults *d = upgradeDefaults()) {
                d->setBoolForKey(true, kMedia);
                d->setBoolForKey(true, QStringLiteral("quillon_requirevacuum"));
                // Written out before the prompt, so that both flags are kept if the user chooses
                // to restart and the application leaves.
                d->synchronize();
            }
            AppDelegate *app = AppDelegate::sharedInstance();
            AppPrompts *prompts = app ? app->prompts() : nullptr;
            if (!prompts)
                return;
            const int restart = prompts->runAlert(
                {QString(),
                 tr("The database upgrade is complete. It is recommended to restart the application. "
                    "The application will perform database defragmentation to optimize overall "
                    "performance."),
                 {},
                 {tr("Restart"), tr("Not Now")}});
            if (restart == 0) {
                if (UserDefaults *d = upgradeDefaults()) {
                    // This flag is stored before exit(0), which tells the event loop to end; after
                    // that there is no further step here that could save it.
                    d->setBoolForKey(false, QStringLiteral("quillon_apprunning"));
                    d->synchronize();
                }
                QCoreApplication::exit(0);
            }
        });
    });
}

// Each call posts the whole display again with its new text; a percent of 40 gives "40%", since
// arg() replaces %1 and leaves the last percent sign. It posts notifications and reads view(), so
// worker callbacks reach it through the main thread.
void QlUIBookShelfViewController::showUpgradeProgress(int percent)
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), this,
        {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())},
         {QStringLiteral("text"), tr("Upgrading the database… %1%").arg(percent)},
         {QStringLiteral("lock"), true}});
}

// The "unlock" here answers the "lock" sent with every progress post, so each path that shows
// progress has to end in this call.
void QlUIBookShelfViewController::hideUpgradeProgress()
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this,
                                                              {{QStringLiteral("unlock"), true}});
}
