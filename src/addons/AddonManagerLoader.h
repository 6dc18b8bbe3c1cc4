// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/AddonLoader.h>
#include <app/AppPrompts.h>

#include <QHash>
#include <QJSValue>
#include <QList>
#include <QPointer>

class UIKitBridgeAppDelegate;
class UserDefaults;

namespace addons {

class JSExtension;

// The loader the application installs: add-on classes defined once per process, one instance
// per add-on and window, installs that always ask (or, for callers that asked themselves, only
// update), signatures checked before anything loads. Main thread only.
class ScriptAddonLoader final : public AddonLoader
{
public:
    ScriptAddonLoader();
    ~ScriptAddonLoader() override;

    void loadExtensions(UIKitBridgeAppDelegate *window) override;
    bool mayLoad(const QString &path) const override;
    bool loadExtension(UIKitBridgeAppDelegate *window, const QString &path) override;
    void unloadExtension(UIKitBridgeAppDelegate *window, const QString &path) override;
    QStringList loadedPaths(UIKitBridgeAppDelegate *window) const override;
    void switchExtension(UIKitBridgeAppDelegate *window, const QString &path, bool on) override;
    bool openAddon(UIKitBridgeAppDelegate *window, const QString &packagePath,
                   bool silent) override;
    bool isCertified(const QString &folder) const override;
    QString certificationDigest(const QString &folder) const override;
    QList<AddonInstance *> extensions(UIKitBridgeAppDelegate *window) const override;
    void sendApplicationCallback(const QString &name, const QVariant &argument) override;

    QList<JSExtension *> instancesOf(UIKitBridgeAppDelegate *window) const;
    // A new instance of the add-on in `path`, not yet attached to a window; nullptr when the
    // add-on is disabled, refused, empty or fails.
    JSExtension *loadExtensionFromPath(const QString &path);
    // Whether the add-on's class is defined in this process.
    bool isRunning(const QString &addonId) const { return m_classes.contains(addonId); }
    // Moves replacements staged while their add-on ran into place (at start-up).
    static void applyPendingReplacements();

private:
    UserDefaults *defaults() const;
    bool allowsUnverified() const;
    QStringList disabledList() const;
    void setDisabled(const QString &addonId, bool disabled);
    void attach(UIKitBridgeAppDelegate *window, JSExtension *instance);
    void warnUnverifiedOnce(UIKitBridgeAppDelegate *window);
    bool install(UIKitBridgeAppDelegate *window, const QString &staging, const QVariantMap &manifest,
                 bool verified, bool silent);

    QHash<QString, QJSValue> m_classes;
    QHash<UIKitBridgeAppDelegate *, QList<JSExtension *>> m_windows;
    QHash<UIKitBridgeAppDelegate *, QMetaObject::Connection> m_windowEnds;
    bool m_warned = false;
};

// What the user is asked before a package installs: its title, author and version, whether its
// signature verifies (and why not, when known), and what it may reach. Buttons: "Install" (0),
// "Cancel" (1).
AlertRequest installPrompt(const QVariantMap &manifest, bool verified,
                           const QString &installedVersion, bool installed, const QString &whyNot = {});

// Installs the loader and the add-on hooks of the panes; main() calls it at start-up.
void installAddons();

} // namespace addons
