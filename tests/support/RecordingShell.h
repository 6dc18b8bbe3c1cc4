// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// An application delegate over private defaults and folders whose usage events are kept
// instead of sent, for tests of guidance counters and analytics.

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <platform/foundation/UserDefaults.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// Usage events as the shell would send them, kept instead of sent.
class RecordedAnalytics : public AnalyticsClient
{
public:
    void event(const QString &name, const QVariantMap &properties) override
    {
        names << name;
        last = properties;
    }
    QStringList names;
    QVariantMap last;
};

struct RecordingShell
{
    RecordingShell()
    {
        AppEnvironment env;
        env.defaults = &defaults;
        env.dbFolder = dir.path();
        env.createFirstWindow = false;
        env.analytics = analytics;
        app = std::make_unique<AppDelegate>(env);
    }
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("test.defaults")};
    std::shared_ptr<RecordedAnalytics> analytics = std::make_shared<RecordedAnalytics>();
    std::unique_ptr<AppDelegate> app;
};
