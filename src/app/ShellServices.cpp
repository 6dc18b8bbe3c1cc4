// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShellServices.h"

#include "AppDelegate.h"

// Connects the model library to the application: most answers come from the application delegate,
// and while there is none the base class answers instead. GetUUID() goes to the base class in
// either case.
AnalyticsClient::~AnalyticsClient() = default;
SyncServices::~SyncServices() = default;

SyncServices::CloudSharing &SyncServices::cloudSharing()
{
    // One table for the whole process, returned by reference: functions installed in it are seen
    // by every SyncServices object. Its members start empty and must be tested before a call.
    static CloudSharing sharing;
    return sharing;
}

SyncServices::CloudForceSync &SyncServices::cloudForceSync()
{
    static CloudForceSync force;
    return force;
}

QString ShellAppServices::GetUUID()
{
    return QlAppServices::GetUUID();
}

QString ShellAppServices::documentPath()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->documentPath() : QlAppServices::documentPath();
}

QString ShellAppServices::dbPath()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->dbPath() : QlAppServices::dbPath();
}

void ShellAppServices::refreshTopic(const QString &topicid)
{
    // Without a delegate the request is dropped, with no fallback to the base class.
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->refreshTopic(topicid);
}

QString ShellAppServices::currentTheme()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->currentTheme() : QlAppServices::currentTheme();
}

bool ShellAppServices::inRunLoop()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->inRunLoop() : QlAppServices::inRunLoop();
}

void ShellAppServices::setInRunLoop(bool on)
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->setInRunLoop(on);
    else
        QlAppServices::setInRunLoop(on);
}
