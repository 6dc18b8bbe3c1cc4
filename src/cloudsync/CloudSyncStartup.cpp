// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudSyncStartup.h"

#include "CloudOperations.h"
#include "iCloudSyncManager.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <memory>

namespace cloudsync {

namespace {

std::unique_ptr<iCloudSyncManager> g_engine;

} // namespace

void startCloudSync(AppDelegate &app)
{
    if (g_engine)
        return;
    std::shared_ptr<store::Store> store = app.persistentStoreCoordinator();
    if (!store)
        return;
    iCloudSyncManager::Environment env;
    env.defaults = UserDefaults::standardUserDefaults();
    env.notebookStore = store;
    // The password lives in the keyring only; without one it is asked, never stored in a file.
    // No server set: the keyring is not asked (nothing would use the answer).
    env.password = [](const QString &identity) -> std::optional<QString> {
        if (UserDefaults::standardUserDefaults()->stringForKey(SyncKeys::ServerAddress).isEmpty())
            return std::nullopt;
        return SecretStore::shared().read(QStringLiteral("cloudsync:") + identity);
    };
    env.reachable = [] {
        AppDelegate *a = AppDelegate::sharedInstance();
        return !a || a->internetReachable();
    };
    env.canMergeNow = [] {
        AppDelegate *a = AppDelegate::sharedInstance();
        return !a || !a->inRunLoop();
    };
    env.mergeIntoMain = [](const store::SaveNotification &saved) {
        if (auto tool = QlModelTool::globalInstance())
            tool->mergeChangesFromContextDidSave(saved);
    };
    env.operations = std::make_shared<CloudOperations>(app.dbPath());
    g_engine = std::make_unique<iCloudSyncManager>(std::move(env));
    iCloudSyncManager *engine = g_engine.get();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(engine, QStringLiteral("TopicSetDirty"), nullptr, [engine](const Notification &n) {
        engine->topicSetDirty(n.userInfo.value(QStringLiteral("topicid")).toString());
    });
    center->addObserver(engine, QStringLiteral("BookMetaDirty"), nullptr, [engine](const Notification &) {
        engine->bookMetaDirty();
    });
    center->addObserver(engine, QStringLiteral("CloudSaveNotify"), nullptr, [engine](const Notification &) {
        engine->saveNotify();
    });
    if (auto tool = QlModelTool::globalInstance(); tool && tool->managedObjectContext())
        QObject::connect(tool->managedObjectContext(), &store::Context::didSave, engine,
                         [engine](const store::SaveNotification &) { engine->saveNotify(); });
    // A change seen by a database's watcher runs the fetch chain.
    QObject::connect(engine, &iCloudSyncManager::remoteChange, engine, [engine](const QString &) {
        engine->fetchRecordChangesWithCompletionHandler([](int) {});
    });
}

iCloudSyncManager *cloudSyncEngine()
{
    return g_engine.get();
}

void stopCloudSync()
{
    if (g_engine)
        NotificationCenter::defaultCenter()->removeObserver(g_engine.get());
    g_engine.reset();
}

} // namespace cloudsync
