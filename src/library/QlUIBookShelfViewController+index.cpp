// SPDX-License-Identifier: AGPL-3.0-or-later
// The start-up upkeep and the desktop search index of tags and notes: passes run on the
// start-up task manager with that thread's own context, after the first items are on screen.
#include "QlUIBookShelfViewController.h"

#include "DesktopSearchProvider.h"
#include "LibrarySearchIndex.h"
#include "SearchItemId.h"

#include <app/ActivityContinuation.h>
#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/HashtagIndex.h>
#include <db/QlModelTool.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

// Feeds notebooks and notes to an index and opens what a desktop search returns. scheduleUpkeep
// starts the work: it installs the search provider and sets a delayed index pass, which runs on
// the start-up task manager and writes its date back on the main thread. Search results travel the
// other way: the provider's callbacks pick a live home, raise its window and pass it an activity
// through continueUserActivity. The list of live homes is shared state, so addLiveHome must have
// run for a home before a result can open in it.
Q_LOGGING_CATEGORY(lcShelfIndex, "corvanelle.library.index")

namespace {

const QString kEnabled = QStringLiteral("quillon_enablespotlight");
const QString kNotesDate = QStringLiteral("quillon_notespotlight_date6");

} // namespace

void QlUIBookShelfViewController::scheduleUpkeep()
{
    // Later windows and later appearances leave it alone; the first items are on screen before
    // any of it runs.
    s_upkeepScheduled = true;
    scheduleDataUpgrades();
    installDesktopSearch();
    DelayedCall::cancel(this, QStringLiteral("refreshBookTagSpotLight"));
    // Cancelled first, so one call under this name is pending at most. The function is static and
    // takes nothing from the controller.
    DelayedCall::perform(this, QStringLiteral("refreshBookTagSpotLight"), 1000,
                         [] { refreshBookTagSpotLight(); });
    delayRemoveMedias();
}

void QlUIBookShelfViewController::refreshBookTagSpotLight()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *d = app ? app->defaults() : nullptr;
    AsyncTaskManager *init = app ? app->asyncTaskManagerInit() : nullptr;
    if (!d || !init || !d->boolForKey(kEnabled))
        return;
    // With no stored date this is an invalid QDateTime, which goes to the pass as it is.
    const QDateTime since = d->objectForKey(kNotesDate).toDateTime();
    // Taken before the pass and stored as the next starting date, so a note edited while the pass
    // runs falls after it and is not skipped next time.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const QString folder = app->dbPath();
    init->performBlock([since, started, folder] {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        store::Context *context = tool ? tool->managedObjectContext() : nullptr;
        if (!context)
            return;
        // Unsaved changes on this context must survive, so it is reset only when it has none.
        if (!context->hasChanges())
            context->reset();
        libraryindex::IndexPass pass(*tool, *HashtagSearchIndex::defaultIndex(), folder);
        const libraryindex::PassResult r = pass.run(since);
        qCInfo(lcShelfIndex).noquote()
            << QStringLiteral("Index time: %1 s").arg(started.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
        // A pass that failed leaves the date, so the next one tries the same notes again.
        if (r.ok) {
            // The defaults are written on the main thread, and the delegate is fetched again there
            // because it may be gone by then.
            AsyncTaskManager::performBlockOnMain([started] {
                if (AppDelegate *a = AppDelegate::sharedInstance(); a && a->defaults())
                    a->defaults()->setObjectForKey(started, kNotesDate);
            });
        }
    });
}

// Indexes one notebook at once, without reading or moving the stored date, so the next dated pass
// is unaffected. The notebook is looked up here first; an empty or unknown id queues nothing.
void QlUIBookShelfViewController::refreshSpotLightOfTopic(const QString &topicid)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *d = app ? app->defaults() : nullptr;
    AsyncTaskManager *init = app ? app->asyncTaskManagerInit() : nullptr;
    std::shared_ptr<QlModelTool> main = QlModelTool::globalInstance();
    if (!d || !init || !d->boolForKey(kEnabled) || topicid.isEmpty() || !main
        || !main->managedObjectContext() || !main->getTopicFromId(topicid))
        return;
    const QString folder = app->dbPath();
    init->performBlock([topicid, folder] {
        // Fetched inside the block so that the tool belongs to the thread that uses it; the
        // caller's tool is not carried over.
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        store::Context *context = tool ? tool->managedObjectContext() : nullptr;
        if (!context)
            return;
        if (!context->hasChanges())
            context->reset();
        libraryindex::IndexPass(*tool, *HashtagSearchIndex::defaultIndex(), folder).runNotebooks({topicid});
    });
}

namespace {

// The pointers turn null by themselves when a home is destroyed, so readers must skip null
// entries. New homes go to the end, which keeps the oldest first.
QList<QPointer<QlUIBookShelfViewController>> &liveHomes()
{
    static QList<QPointer<QlUIBookShelfViewController>> homes;
    return homes;
}

// The home a desktop search result opens in: the first window's that is still there.
QlUIBookShelfViewController *desktopHome()
{
    for (const QPointer<QlUIBookShelfViewController> &home : liveHomes()) {
        if (home)
            return home;
    }
    return nullptr;
}

void bringToFront(QlUIBookShelfViewController *home)
{
    if (QWidget *w = home->view() ? home->view()->window() : nullptr) {
        w->raise();
        w->activateWindow();
    }
}

} // namespace

void QlUIBookShelfViewController::addLiveHome(QlUIBookShelfViewController *home)
{
    liveHomes().removeAll(nullptr);
    liveHomes() << home;
}

DesktopSearchProvider *QlUIBookShelfViewController::installDesktopSearch()
{
    // One provider serves the whole process. It is owned by the application object, and a second
    // call returns the same one.
    static QPointer<DesktopSearchProvider> provider;
    if (provider)
        return provider;
    auto open = [](const QString &identifier) {
        if (QlUIBookShelfViewController *home = desktopHome()) {
            bringToFront(home);
            QlUserActivity activity;
            activity.type = SearchItemId::activityType();
            activity.userInfo = {{QStringLiteral("identifier"), identifier}};
            home->continueUserActivity(activity);
        }
    };
    auto search = [](const QString &text) {
        if (QlUIBookShelfViewController *home = desktopHome()) {
            bringToFront(home);
            QlUserActivity activity;
            activity.type = QStringLiteral("Ambrel.Tamsel.HomeSearch");
            // Home indexes 1 to 3 become modes 0 to 2, the pane numbers showHomeSearch switches
            // on. Index 2 gives mode 1, the notebooks; an index of 0 is raised to 1 and gives mode
            // 0.
            activity.userInfo = {{QStringLiteral("keywords"), text},
                                 {QStringLiteral("mode"), std::clamp(home->currentHomeIndex(), 1, 3) - 1}};
            home->continueUserActivity(activity);
        }
    };
    provider = new DesktopSearchProvider(nullptr, open, search, QCoreApplication::instance());
    provider->registerOnSessionBus();
    return provider;
}
