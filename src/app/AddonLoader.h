// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class UIKitBridgeAppDelegate;

// The add-on loader as the shell's windows see it. Add-ons live in folders of
// addonFolder(), each with a "main.js"; the loader decides which of them may run (an add-on
// the user disabled, or one whose certification does not match while uncertified add-ons are
// not allowed, never loads). Until the add-on subsystem installs its loader, a stand-in that
// loads nothing is used. Main thread only.
class AddonLoader
{
public:
    virtual ~AddonLoader();

    // Loads into the window every installed add-on that may run.
    virtual void loadExtensions(UIKitBridgeAppDelegate *window) = 0;
    // Whether the add-on folder may run: it is installed, not disabled and passes its checks.
    virtual bool mayLoad(const QString &path) const = 0;
    // Loads the add-on folder into the window when it may run and one of the same folder name
    // is not loaded there yet; answers whether it is loaded afterwards.
    virtual bool loadExtension(UIKitBridgeAppDelegate *window, const QString &path) = 0;
    virtual void unloadExtension(UIKitBridgeAppDelegate *window, const QString &path) = 0;
    // The folders of the add-ons loaded in the window (its "jsExtensions").
    virtual QStringList loadedPaths(UIKitBridgeAppDelegate *window) const = 0;
    // "SwitchExtension" {"on", "path"} and "OpenAddon" {"url"} of the window.
    virtual void switchExtension(UIKitBridgeAppDelegate *window, const QString &path, bool on) = 0;
    virtual void openAddon(UIKitBridgeAppDelegate *window, const QString &packagePath) = 0;

    // "Corvanelle Extensions" in the per-user data folder.
    static QString addonFolder();

    static AddonLoader &instance();
    static void setInstance(std::unique_ptr<AddonLoader> loader); // nullptr: the stand-in
};
