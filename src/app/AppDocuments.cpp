// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppDocuments.h"
#include <platform/foundation/ProviderSlot.h>

#include "AppDelegate.h"
#include "AppLog.h"
#include "AppPrompts.h"
#include "CloudDocuments.h"
#include "DocumentImport.h"
#include "ReviewReminders.h"
#include "SceneDocument.h"
#include "UIKitBridgeAppDelegate.h"
#include "WindowStartup.h"

#include <db/NotebookFileImport.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>

namespace AppDocuments {

namespace {

// Connects launch-time handlers to the application delegate and gives the program replaceable
// entry points for continuing activities and importing notebooks. install() hooks up scene starts,
// two notifications and the replace-or-merge question, and restores the scenes last. The two
// replaceable hooks live in function-local statics, where an empty std::function means "not set".
// Without a hook, continueUserActivity() logs and answers false, while
// importNotebookFromStorePath() runs the database's own import.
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

// Asks whether notebooks that exist already are replaced or merged into.
class PromptingImportAsker final : public NotebookImportAsker
{
public:
    ImportChoice askReplaceMergeOrCancel(const QStringList &existingTitles) override
    {
        // Without an application or its prompts nobody can answer, so the import is cancelled
        // rather than replacing or merging unasked.
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!app || !app->prompts())
            return ImportChoice::Cancel;
        AlertRequest ask;
        ask.title = QObject::tr("Notebook exists");
        // The message holds the outer quotes and the join supplies the inner ones: titles A and B
        // read "A", "B".
        ask.message = QObject::tr("The notebook \"%1\" exists already. Replace it with the "
                                  "imported one, or merge the two?")
                          .arg(existingTitles.join(QStringLiteral("\", \"")));
        // The order is tied to the switch below: index 0 is Replace, 1 is Merge. Cancel stays last
        // because the desktop alert answers with the last index (here 2) when no listed button was
        // clicked.
        ask.buttons = {QObject::tr("Replace"), QObject::tr("Merge"), QObject::tr("Cancel")};
        switch (app->prompts()->runAlert(ask)) {
        case 0:
            return ImportChoice::Replace;
        case 1:
            return ImportChoice::Merge;
        default:
            return ImportChoice::Cancel;
        }
    }
};

} // namespace

void install(AppDelegate *app)
{
    // The named child made further down doubles as the marker of a finished installation; without
    // this check a second call would connect and observe everything twice.
    if (app->findChild<ReviewReminders *>(QStringLiteral("reviewReminders")))
        return; // installed already
    // Connected before restoreScenes() at the end, so a scene that starts during the restore is
    // not missed. With `app` as context, the connection ends when the delegate is destroyed.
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
    // An asker set before installation is kept, so another way of answering can be put in place
    // first.
    if (!NotebookImportAsker::instance())
        NotebookImportAsker::setInstance(std::make_unique<PromptingImportAsker>());
    SceneDocument::restoreScenes();
}

void setActivityHandler(ActivityHandler handler)
{
    activityHandler() = std::move(handler);
}

PROVIDER_SLOT("AppDocuments::setActivityHandler", [] { return !activityHandler(); });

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

bool hasNotebookImporter()
{
    return bool(notebookImporter());
}

QStringList importNotebookFromStorePath(const QString &storePath, QString *refusal)
{
    // Cleared before either path: a set importer receives only the path and cannot write the
    // refusal, so a caller's old text would otherwise survive.
    if (refusal)
        refusal->clear();
    if (notebookImporter())
        return notebookImporter()(storePath);
    QStringList imported;
    // The callback collects identities into a local list by reference, one call per topic; the
    // list is returned once the import call is over.
    NotebookFileImport::importNotebookFromStorePathMergeTopicBlock(
        QlModelTool::globalInstance().get(), storePath, false,
        [&imported](QlTopic *topic) {
            if (topic)
                imported << topic->topicid();
        },
        refusal);
    return imported;
}

void forceUpdateFileInCloud(const QString &relativePath)
{
    CloudDocuments::instance().forceUpdateFileInCloud(relativePath);
}

void post(const QString &name, QObject *object, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace AppDocuments
