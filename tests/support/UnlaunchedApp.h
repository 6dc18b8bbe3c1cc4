// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// An application delegate that was never launched, over defaults and folders of its own, for
// tests of the settings and services the delegate answers without a window.

#include <app/AppDelegate.h>
#include <platform/foundation/UserDefaults.h>

#include <QTemporaryDir>

#include <memory>

struct UnlaunchedApp
{
    UnlaunchedApp()
    {
        AppEnvironment env;
        env.defaults = &defaults;
        env.groupDefaults = &group;
        env.dbFolder = home.filePath("db");
        env.documentPath = home.filePath("docs");
        env.createFirstWindow = false;
        app = std::make_unique<AppDelegate>(env);
    }
    QTemporaryDir home;
    UserDefaults defaults{home.filePath("defaults")};
    UserDefaults group{home.filePath("group.defaults")};
    std::unique_ptr<AppDelegate> app;
};
