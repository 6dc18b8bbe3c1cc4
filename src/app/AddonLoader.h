// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QObject;
class UIKitBridgeAppDelegate;

// One add-on loaded into one window, as the window's panes call it. Every call is on the main
// thread; a failing add-on answers nothing (null, an empty list).
class AddonInstance
{
public:
    virtual ~AddonInstance();
    // The add-on's folder.
    virtual QString path() const = 0;

    virtual void sceneWillResignActive() = 0;
    virtual void sceneDidBecomeActive() = 0;
    // The window's study board has loaded the notebook (its notes and panes are set up).
    virtual void notebookWillOpen(const QString &topicid) = 0;
    // The study board starts leaving the notebook for the library.
    virtual void notebookWillClose(const QString &topicid) = 0;
    // A document view of the window opened or closes the document of that identity.
    virtual void documentDidOpen(const QString &md5) = 0;
    virtual void documentWillClose(const QString &md5) = 0;
    // The end of a layout pass of the study board, notebook pane, document pane or view.
    virtual void controllerWillLayoutSubviews(QObject *controller) = 0;
    // Key records {"input": text, "flags": number or numeric text}.
    virtual QVariantList additionalShortcutKeys() = 0;
    // {"disabled", "checked"} for a key and its modifier flags (Shift 0x20000, Meta 0x40000,
    // Alt 0x80000, Ctrl 0x100000), or null.
    virtual QVariant queryShortcutKeyWithKeyFlags(const QString &input, qint64 flags) = 0;
    virtual void processShortcutKeyWithKeyFlags(const QString &input, qint64 flags) = 0;
};

// The add-on loader as the shell's windows see it. Add-ons live in folders of
// addonFolder(), each with a "main.js"; the loader decides which of them may run (an add-on
// the user disabled, or one whose signature does not verify while unverified add-ons are not
// allowed, never loads). Until the add-on subsystem installs its loader, a stand-in that loads
// nothing and installs nothing ("not available") is used. Main thread only.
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
    // "SwitchExtension" {"on", "path"} and "OpenAddon" {"url", "silent"} of the window.
    virtual void switchExtension(UIKitBridgeAppDelegate *window, const QString &path, bool on) = 0;
    // Installs the package at packagePath. Without silent the user is always asked first (title,
    // author, version, whether its signature verifies, what it may reach). silent is for a
    // caller that has asked the user itself (the add-on updates): it installs only an update —
    // an add-on of the same identity is installed, the package's version is higher, and the
    // package is verified exactly when the installed one is — and refuses (and logs) anything
    // else. Answers whether the package was installed.
    virtual bool openAddon(UIKitBridgeAppDelegate *window, const QString &packagePath,
                           bool silent) = 0;

    // Whether the installed add-on folder is certified: its "cvaddon.sig" is a signature that
    // verifies against one of the trusted keys of the settings. The stand-in answers false.
    virtual bool isCertified(const QString &folder) const;
    // The digest over the folder's script files in "cert_key" form; it names the scripts and
    // certifies nothing. The stand-in answers an empty text.
    virtual QString certificationDigest(const QString &folder) const;

    // The add-ons loaded in the window, in the order of their folder names. The stand-in: none.
    virtual QList<AddonInstance *> extensions(UIKitBridgeAppDelegate *window) const;
    // The application-wide class callbacks, sent once per add-on of the active window:
    // "applicationDidEnterBackground", "applicationWillEnterForeground" and
    // "applicationDidReceiveLocalNotification" (argument: the notification's user info).
    virtual void sendApplicationCallback(const QString &name, const QVariant &argument = {});

    // The add-ons of the window of `window` (a window, widget or scene delegate) in order.
    static QList<AddonInstance *> extensionsOf(const QObject *window);

    // "Corvanelle Extensions" in the per-user data folder.
    static QString addonFolder();
    // Whether name can be an add-on identity: one path segment of letters, digits, ".", "_" and
    // "-", starting with a letter or digit, at most 100 characters.
    static bool isValidAddonId(const QString &name);
    // Numeric string comparison of versions: runs of digits compare as numbers ("1.10" > "1.9").
    // Negative, zero or positive.
    static int compareVersions(const QString &a, const QString &b);
    // Ends the application normally (the crash marker written false) and starts it again.
    static void restartApplication();
    // Tests replace what restartApplication does; nullptr restores it.
    static void setRestartHandler(std::function<void()> handler);

    static AddonLoader &instance();
    static void setInstance(std::unique_ptr<AddonLoader> loader); // nullptr: the stand-in
};
