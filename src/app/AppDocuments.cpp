// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppDocuments.h"

#include "AppDelegate.h"
#include "AppLog.h"
#include "DocumentImport.h"
#include "ReviewReminders.h"
#include "SceneDocument.h"
#include "UIKitBridgeAppDelegate.h"
#include "WindowStartup.h"

#include <platform/foundation/NotificationCenter.h>

namespace AppDocuments {

namespace {

ActivityHandler &activityHandler()
{
    static ActivityHandler handler;
    return handler;
}

NotebookImporter &notebookImporter()
{
    static NotebookImporter importer;
    return importer;
}

CloudFileUpload &cloudUpload()
{
    static CloudFileUpload upload;
    return upload;
}

} // namespace

void install(AppDelegate *app)
{
    if (app->findChild<ReviewReminders *>(QStringLiteral("reviewReminders")))
        return; // installed already
    QObject::connect(app, &AppDelegate::sceneStarted, app, [](UIKitBridgeAppDelegate *window) {
        WindowStartup::of(window)->windowDidLaunch();
    });
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(app, QStringLiteral("OpenMultipleFiles"), nullptr,
                        [](const Notification &n) {
                            DocumentImport::openFiles(
                                n.userInfo.value(QStringLiteral("files")).toStringList());
                        });
    auto *reminders = new ReviewReminders(app, DesktopNotifier::sessionBus(), app);
    reminders->setObjectName(QStringLiteral("reviewReminders"));
    center->addObserver(reminders, QStringLiteral("UpdateUserNotifications"), nullptr,
                        [reminders](const Notification &n) {
                            reminders->updateUserNotifications(
                                n.userInfo.value(QStringLiteral("notifyMap")).toMap());
                        });
    SceneDocument::restoreScenes();
}

void setActivityHandler(ActivityHandler handler)
{
    activityHandler() = std::move(handler);
}

bool continueUserActivity(UIKitBridgeAppDelegate *window, const QVariantMap &activity)
{
    if (activityHandler())
        return activityHandler()(window, activity);
    qCInfo(lcApp) << "no activity continuation yet for"
                  << activity.value(QStringLiteral("type")).toString();
    return false;
}

void setNotebookImporter(NotebookImporter importer)
{
    notebookImporter() = std::move(importer);
}

QStringList importNotebookFromStorePath(const QString &storePath)
{
    if (!notebookImporter()) {
        qCInfo(lcApp) << "notebook files cannot be imported yet:" << storePath;
        return {};
    }
    return notebookImporter()(storePath);
}

void setCloudFileUpload(CloudFileUpload upload)
{
    cloudUpload() = std::move(upload);
}

void forceUpdateFileInCloud(const QString &relativePath)
{
    if (cloudUpload())
        cloudUpload()(relativePath);
}

void post(const QString &name, QObject *object, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace AppDocuments
