// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AddonManagerLoader.h"

#include "AddonLog.h"
#include "AddonPackage.h"
#include "AddonScripts.h"
#include "JSExtension.h"
#include "ScriptBridge.h"
#include "ScriptExports.h"

#include "QlUIExtensionsController.h"

#include <app/AddonPackageCheck.h>
#include <model/QlStorePaths.h>
#include <app/AppDelegate.h>
#include <app/AppDocuments.h>
#include <app/AppPrompts.h>
#include <app/QlPanes.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/BoardServices.h>
#include <db/QlModelTool.h>
#include <library/QlUIBookShelfViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QUuid>

#include <algorithm>

namespace addons {

namespace {

// Installs script add-ons from packages and runs them per window. A package is unpacked into a
// staging folder, checked, confirmed and renamed into place, and a "LoadExtension" notification
// then announces it. Loading evaluates main.js until it has yielded a class, keeps that class in
// m_classes by add-on id and builds a separate instance for each window. attach() files the
// instance under its window, and its caller sends sceneWillConnect afterwards. Classes are not
// dropped when instances go, so new files for an add-on whose class is defined wait for the next
// start.
const QString kDisabledKey = QStringLiteral("quillon_disabled_extensions");

QString folderName(const QString &path)
{
    // cleanPath drops a trailing slash, after which fileName() would be empty: "addons/clock/"
    // gives "clock". The result is the add-on's id throughout this loader.
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// Removes a staging folder whatever happens to the install.
struct StagingGuard
{
    QString path;
    ~StagingGuard()
    {
        // An empty path must be skipped, because QDir("") means the current directory and that
        // would be removed. After a successful rename the path no longer exists and there is
        // nothing left to remove.
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

AppPrompts *promptsOf()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->prompts() : nullptr;
}

// Returns the index of the chosen button, or -1 when there are no prompts. As -1 is neither 0 nor
// 1, callers that compare with a button then take no action, and an install that has to ask is not
// done.
int ask(const AlertRequest &request)
{
    AppPrompts *prompts = promptsOf();
    return prompts ? prompts->runAlert(request) : -1;
}

QObject *rootOf(UIKitBridgeAppDelegate *window)
{
    return window ? static_cast<QObject *>(window->rootViewController()) : nullptr;
}


// A value of another type counts as missing. A manifest with the number 2 as its version reads as
// an empty string, which install() refuses for a silent update.
QString stringOf(const QVariantMap &manifest, const char *key)
{
    const QVariant v = manifest.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

ScriptAddonLoader::ScriptAddonLoader()
{
    // Done here because m_classes is still empty: no class from the old folders is defined yet, so
    // they can be exchanged.
    applyPendingReplacements();
}

ScriptAddonLoader::~ScriptAddonLoader()
{
    // The handlers capture this, so a window that outlives the loader must not call them.
    for (const QMetaObject::Connection &c : std::as_const(m_windowEnds))
        QObject::disconnect(c);
    for (const QList<JSExtension *> &list : std::as_const(m_windows))
        qDeleteAll(list);
}

UserDefaults *ScriptAddonLoader::defaults() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

bool ScriptAddonLoader::allowsUnverified() const
{
    UserDefaults *d = defaults();
    // Without defaults the answer is no, so unverified add-ons stay refused.
    return d && d->boolForKey(QStringLiteral("quillon_allowuncertifiedext"));
}

QStringList ScriptAddonLoader::disabledList() const
{
    return disabledAddons(defaults());
}

void ScriptAddonLoader::setDisabled(const QString &addonId, bool disabled)
{
    UserDefaults *d = defaults();
    if (!d)
        return;
    QStringList names = disabledList();
    if (names.contains(addonId) == disabled)
        return; // written only when it changes, and a name is listed once
    if (disabled)
        names << addonId;
    else
        names.removeAll(addonId);
    d->setObjectForKey(names, kDisabledKey);
    // Written out at once, so the list does not depend on a later save; install() may restart the
    // program soon after changing it.
    d->synchronize();
}

void ScriptAddonLoader::applyPendingReplacements()
{
    applyPendingAddonReplacements();
}

bool ScriptAddonLoader::isCertified(const QString &folder) const
{
    return isCertifiedAddon(folder, defaults());
}

QString ScriptAddonLoader::certificationDigest(const QString &folder) const
{
    return addonCertificationDigest(folder, defaults());
}

bool ScriptAddonLoader::mayLoad(const QString &path) const
{
    return mayRunAddon(path, defaults());
}

void ScriptAddonLoader::warnUnverifiedOnce(UIKitBridgeAppDelegate *)
{
    if (m_warned)
        return;
    // Set before the alert is shown, so the next unverified add-on, even one loaded while the
    // alert is open, does not raise another.
    m_warned = true;
    AlertRequest warning;
    warning.title = QCoreApplication::translate("Addons", "Warning");
    warning.message = QCoreApplication::translate(
        "Addons", "Your app is loaded with uncertified plugins that may cause functional "
                  "abnormalities or data loss. It is recommended to change the settings to disable "
                  "these plugins from running.");
    warning.buttons = {QCoreApplication::translate("Addons", "OK"),
                       QCoreApplication::translate("Addons", "Settings")};
    // Button 1 is "Settings". The answer decides nothing about the load, which goes on after
    // either button.
    if (ask(warning) == 1) {
        // The root window's settings command opens the preferences of the application.
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->openPreferences(QStringLiteral("extension"));
    }
}

// Makes an instance in steps that can each end in nullptr: id and disabled list, certification,
// reading main.js, defining the class if needed, instantiating it. The caller must attach() the
// result and then send sceneWillConnect.
JSExtension *ScriptAddonLoader::loadExtensionFromPath(const QString &path)
{
    const QString name = folderName(path);
    if (!AddonLoader::isValidAddonId(name) || disabledList().contains(name))
        return nullptr;
    // Checked on every load, not just at install, so a folder that is no longer certified is
    // refused unless the user allows unverified add-ons.
    if (!isCertified(path)) {
        if (!allowsUnverified())
            return nullptr;
        warnUnverifiedOnce(AppDelegate::sharedInstance()
                               ? AppDelegate::sharedInstance()->activeDelegate()
                               : nullptr);
    }
    QFile mainFile(path + QStringLiteral("/main.js"));
    // The limit is 16 << 20 = 16,777,216 bytes, and a file of exactly that size still loads. A
    // missing file has size 0 and is caught by open().
    if (mainFile.size() > (qint64(16) << 20) || !mainFile.open(QIODevice::ReadOnly))
        return nullptr;
    const QString program = QString::fromUtf8(mainFile.readAll());
    if (program.isEmpty())
        return nullptr;

    // The add-on's own engine: nothing another add-on did there reaches it.
    QJSEngine *engine = VessaScriptingSupport::contextOf(name);
    QJSValue vessa = engine->globalObject().property(QStringLiteral("Vessa"));
    const AddonScope scope{QFileInfo(path).absoluteFilePath(), name, {}, {}};
    // Remembered now because the class is inserted below, and the end of the method must still
    // know whether this call defined it.
    const bool defined = m_classes.contains(name);
    if (!defined) {
        // A "main.js" that sets no factory must not pick up the one of the add-on before it.
        vessa.setProperty(QStringLiteral("newAddon"), QJSValue(QJSValue::NullValue));
        VessaScriptingSupport::evaluate(scope, program, mainFile.fileName());
        QJSValue cls;
        // The factory runs within the add-on's scope, like the program itself, and gets the
        // folder's absolute path as its one argument.
        VessaScriptingSupport::withScope(scope, [&] {
            cls = VessaScriptingSupport::call(vessa.property(QStringLiteral("newAddon")),
                                              QJSValue(QJSValue::NullValue), {scope.path});
        });
        // Returning before the insert leaves the id undefined, so isRunning() stays false and the
        // next attempt evaluates main.js again.
        if (!cls.isObject() || !cls.property(QStringLiteral("__runtimeName")).isString()) {
            qCInfo(lcAddons) << "the add-on defined no class:" << name;
            return nullptr;
        }
        m_classes.insert(name, cls);
    }
    const QJSValue cls = m_classes.value(name);
    // Set for each instance, also when the class came from m_classes, and before instantiate()
    // runs.
    vessa.setProperty(QStringLiteral("module_class"), cls);
    QJSValue instance;
    VessaScriptingSupport::withScope(scope, [&] {
        instance = VessaScriptingSupport::instance()->instantiate(cls);
    });
    // The cast gives nullptr when the script object has no native JSExtension behind it; the
    // callers treat that as a failed load.
    auto *extension = qobject_cast<JSExtension *>(VessaScriptingSupport::nativeOf(instance));
    // The path has to be there before attach(), which sorts a window's instances by it.
    if (extension)
        extension->setPath(scope.path);
    // Sent by the call that defined the class, after its first instance was made. Instances for
    // further windows do not repeat it; switchExtension() sends it itself when it turns a defined
    // class back on.
    if (!defined)
        VessaScriptingSupport::callMember(cls, QStringLiteral("addonDidConnect"), {});
    return extension;
}

void ScriptAddonLoader::attach(UIKitBridgeAppDelegate *window, JSExtension *instance)
{
    QList<JSExtension *> &list = m_windows[window];
    // One handler serves the window however many add-ons attach. unloadExtension() keeps the entry
    // even when the list becomes empty, so a later attach does not connect a second one.
    if (!m_windowEnds.contains(window)) {
        // Closing the window disconnects its add-ons.
        m_windowEnds.insert(window, QObject::connect(window, &QObject::destroyed, [this, window] {
            // Both entries go, since a later window may be allocated at the same address and must
            // start with its own. The window is already being destroyed here, so its pointer
            // serves just as a key.
            m_windowEnds.remove(window);
            // Taken out of the map before the callbacks run, so code called from
            // sceneDidDisconnect no longer finds these instances under the window.
            const QList<JSExtension *> gone = m_windows.take(window);
            for (JSExtension *e : gone) {
                e->sceneDidDisconnect();
                e->deleteLater(); // it may be inside one of its own callbacks
            }
        }));
    }
    list.append(instance);
    // Kept in path order whatever the order of loading; loadExtensions() and
    // sendApplicationCallback() call the add-ons in this order.
    std::sort(list.begin(), list.end(), [](JSExtension *a, JSExtension *b) {
        return QString::localeAwareCompare(a->path(), b->path()) < 0;
    });
    instance->setWindow(window);
}

void ScriptAddonLoader::loadExtensions(UIKitBridgeAppDelegate *window)
{
    if (!window)
        return;
    // Ids already present are skipped, so a repeated call adds new folders without a second
    // instance of the old ones.
    QSet<QString> before;
    for (JSExtension *e : m_windows.value(window))
        before.insert(e->addonId());
    const QDir dir(AddonLoader::addonFolder());
    QList<JSExtension *> added;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Linked folders are passed over, as are folders without a main.js. On Unix the
        // ".staging-" and ".pending-" folders do not reach this test, because entryInfoList leaves
        // out dot names unless QDir::Hidden is given.
        if (before.contains(entry.fileName()) || entry.isSymLink() ||
            !QFileInfo(entry.filePath() + QStringLiteral("/main.js")).isFile())
            continue;
        if (JSExtension *e = loadExtensionFromPath(entry.filePath())) {
            attach(window, e);
            added << e;
        }
    }
    // A second pass, so that every new add-on is attached and in order before the first one is
    // told. value() returns a copy of the list, so a callback that loads or unloads an add-on does
    // not disturb the loop.
    for (JSExtension *e : m_windows.value(window))
        if (added.contains(e))
            e->sceneWillConnect();
}

bool ScriptAddonLoader::loadExtension(UIKitBridgeAppDelegate *window, const QString &path)
{
    if (!window)
        return false;
    const QString name = folderName(path);
    // An add-on that is already there counts as success, and its sceneWillConnect is not sent
    // again.
    for (JSExtension *e : m_windows.value(window))
        if (e->addonId() == name)
            return true;
    // Just the last part of the path is used, joined to the add-on folder: "/tmp/clock" loads
    // "clock" from the add-on folder, not from /tmp.
    JSExtension *e = loadExtensionFromPath(AddonLoader::addonFolder() + QLatin1Char('/') + name);
    if (!e)
        return false;
    attach(window, e);
    e->sceneWillConnect();
    return true;
}

void ScriptAddonLoader::unloadExtension(UIKitBridgeAppDelegate *window, const QString &path)
{
    const QString name = folderName(path);
    QList<JSExtension *> &list = m_windows[window];
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i]->addonId() != name)
            continue;
        // Removed from the list before the callback, so the add-on is no longer listed while it
        // disconnects. The list reference is not used after the callback, which may change the
        // map. The class stays in m_classes, and isRunning() stays true.
        JSExtension *e = list.takeAt(i);
        e->sceneDidDisconnect();
        e->deleteLater(); // it may be inside one of its own callbacks
        return;
    }
}

QStringList ScriptAddonLoader::loadedPaths(UIKitBridgeAppDelegate *window) const
{
    QStringList paths;
    for (JSExtension *e : m_windows.value(window))
        paths << e->path();
    return paths;
}

QList<JSExtension *> ScriptAddonLoader::instancesOf(UIKitBridgeAppDelegate *window) const
{
    return m_windows.value(window);
}

QList<AddonInstance *> ScriptAddonLoader::extensions(UIKitBridgeAppDelegate *window) const
{
    QList<AddonInstance *> out;
    for (JSExtension *e : m_windows.value(window))
        out << e;
    return out;
}

// Calls the class, not the instance, of each add-on loaded in the active window. Classes without a
// member of that name are passed over.
void ScriptAddonLoader::sendApplicationCallback(const QString &name, const QVariant &argument)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UIKitBridgeAppDelegate *window = app ? app->activeDelegate() : nullptr;
    for (JSExtension *e : m_windows.value(window)) {
        const QJSValue cls = m_classes.value(e->addonId());
        if (!VessaScriptingSupport::hasMember(cls, name))
            continue;
        // The argument is made in the engine of the add-on it goes to.
        QJSValueList args;
        // An invalid QVariant means a call with no arguments, not one with an undefined argument.
        if (argument.isValid())
            args << VessaScriptingSupport::contextOf(e->addonId())->toScriptValue(argument);
        VessaScriptingSupport::callMember(cls, name, args);
    }
}

void ScriptAddonLoader::switchExtension(UIKitBridgeAppDelegate *window, const QString &path,
                                        bool on)
{
    // The folder the caller read, by its own name: never one a manifest names.
    const QString name = folderName(path);
    if (!AddonLoader::isValidAddonId(name) || !window)
        return;
    const QString folder = AddonLoader::addonFolder() + QLatin1Char('/') + name;
    if (on) {
        for (JSExtension *e : m_windows.value(window))
            if (e->addonId() == name)
                return;
        // Must come before the notification, as loadExtensionFromPath() refuses a name that is
        // still in the disabled list.
        setDisabled(name, false);
        // A class defined earlier gets its connect message here, since loading sends it just when
        // it defines the class. One not yet defined gets it from that load, so neither case sends
        // it twice.
        if (m_classes.contains(name))
            VessaScriptingSupport::callMember(m_classes.value(name),
                                              QStringLiteral("addonDidConnect"), {});
        AppDocuments::post(QStringLiteral("LoadExtension"), rootOf(window),
                           {{QStringLiteral("path"), folder}});
        return;
    }
    JSExtension *found = nullptr;
    for (JSExtension *e : m_windows.value(window))
        if (e->addonId() == name)
            found = e;
    if (!found)
        return;
    const QJSValue cls = m_classes.value(name);
    AppDocuments::post(QStringLiteral("UnloadExtension"), rootOf(window),
                       {{QStringLiteral("path"), folder}});
    // Sent after the unload notification, and to the class, which outlives its instances. It pairs
    // with the addonDidConnect of switching on.
    VessaScriptingSupport::callMember(cls, QStringLiteral("addonWillDisconnect"), {});
    // An add-on switched off edits no more comments.
    ApplicationExport::releaseCommentEditors(name);
    setDisabled(name, true);
}

// The order of the checks matters: the id is validated before install() builds a path from it, and
// the signature is verified on the unpacked files that will be moved, not on the package. With
// silent set, refusals are logged or just returned, without an alert.
bool ScriptAddonLoader::openAddon(UIKitBridgeAppDelegate *window, const QString &packagePath,
                                  bool silent)
{
    const QString root = AddonLoader::addonFolder();
    if (!QDir().mkpath(root))
        return false;
    // Placed inside the add-on folder so that install() can move it with a plain rename. The guard
    // lives until this method returns, so every refusal below also removes the files.
    StagingGuard staging{root + QStringLiteral("/.staging-") +
                         QUuid::createUuid().toString(QUuid::Id128)};
    const auto extracted = extractPackage(packagePath, staging.path);
    if (!extracted.ok()) {
        qCWarning(lcAddons).noquote() << "package not installed:" << extracted.error().message;
        if (!silent && QFileInfo(packagePath).isFile())
            ask({QString(),
                 QCoreApplication::translate("Addons", "The extension package is damaged or "
                                                       "unsafe and was not installed."),
                 {}, {QCoreApplication::translate("Addons", "OK")}});
        return false;
    }
    const QVariantMap manifest = readManifest(staging.path);
    const QString minimum = stringOf(manifest, "corvanelle_version_min");
    // An equal version passes: with a minimum of "4.2", application 4.1 is refused and 4.2 goes
    // on. A manifest without a minimum is not tested.
    if (!minimum.isEmpty() &&
        AddonLoader::compareVersions(QCoreApplication::applicationVersion(), minimum) < 0) {
        if (!silent)
            ask({QString(),
                 QCoreApplication::translate("Addons",
                                             "This extension does not support the current "
                                             "Corvanelle version. Please upgrade Corvanelle first."),
                 {}, {QCoreApplication::translate("Addons", "OK")}});
        return false;
    }
    const QString id = stringOf(manifest, "addonid");
    if (!AddonLoader::isValidAddonId(id) ||
        !QFileInfo(staging.path + QStringLiteral("/main.js")).isFile()) {
        qCWarning(lcAddons) << "package without a usable identity or main.js:" << id;
        if (!silent) {
            // The identity names the add-on's folder: one that could leave it, or none, is
            // refused with the reason, not in silence.
            const QString why =
                !AddonLoader::isValidAddonId(id)
                    ? QCoreApplication::translate("Addons", "Its identity \"%1\" is not a single name of "
                                                            "letters, digits, \".\", \"_\" and \"-\".")
                          .arg(id.left(100))
                    : QCoreApplication::translate("Addons", "It has no \"main.js\".");
            ask({QString(),
                 QCoreApplication::translate("Addons", "The extension package \"%1\" was not installed.")
                     .arg(QFileInfo(packagePath).fileName()),
                 why, {QCoreApplication::translate("Addons", "OK")}});
        }
        return false;
    }
    const Verification verification = verifyFolder(staging.path, trustedKeys(defaults()));
    // An unverified package goes on when the user allows such add-ons; install() is told and shows
    // it in the prompt.
    if (!verification.verified && !allowsUnverified()) {
        qCInfo(lcAddons).noquote() << "unverified package refused:" << id << verification.reason;
        if (!silent)
            ask({QString(),
                 QCoreApplication::translate("Addons", "Unable to load uncertified extension"),
                 {}, {QCoreApplication::translate("Addons", "OK")}});
        return false;
    }
    return install(window, staging.path, manifest, verification.verified, silent);
}

bool ScriptAddonLoader::install(UIKitBridgeAppDelegate *window, const QString &staging,
                                const QVariantMap &manifest, bool verified, bool silent)
{
    const QString root = AddonLoader::addonFolder();
    const QString id = stringOf(manifest, "addonid");
    const QString version = stringOf(manifest, "version");
    const QString target = root + QLatin1Char('/') + id;
    // isDir() follows links, so a link to a folder has to be excluded by itself.
    const bool installed = QFileInfo(target).isDir() && !QFileInfo(target).isSymLink();
    // The link test stands apart because exists() is false for a link whose target is gone. What
    // passes is either a real folder or a free name.
    if (QFileInfo(target).isSymLink() || (QFileInfo::exists(target) && !installed)) {
        qCWarning(lcAddons) << "the add-on's folder is not a plain folder:" << target;
        return false;
    }
    if (silent) {
        // Asked for by a caller that asked the user itself: only a newer version of an
        // installed add-on, verified exactly when the installed one is.
        const QString installedVersion = stringOf(readManifest(target), "version");
        const bool installedVerified = installed && isCertified(target);
        QString refusal;
        // The first reason found is the one logged. With 1.2 installed, a package of 1.2 compares
        // as 0 and is refused, while 1.3 passes. A version missing on either side is refused too.
        if (!installed)
            refusal = QStringLiteral("it is not installed");
        else if (version.isEmpty() || installedVersion.isEmpty() ||
                 AddonLoader::compareVersions(version, installedVersion) <= 0)
            refusal = QStringLiteral("its version is not higher than the installed one");
        else if (verified != installedVerified)
            refusal = QStringLiteral("its verification differs from the installed one's");
        if (!refusal.isEmpty()) {
            qCWarning(lcAddons).noquote() << "update of" << id << "refused:" << refusal;
            return false;
        }
    } else {
        // The folder is verified again for its reason, because the caller hands over just the yes
        // or no.
        const AlertRequest prompt = installPrompt(
            manifest, verified, installed ? stringOf(readManifest(target), "version") : QString(),
            installed, verified ? QString() : verifyFolder(staging, trustedKeys(defaults())).reason);
        // Only 0, "Install", goes on; "Cancel" and the -1 of a missing prompt both leave the disk
        // and the disabled list as they were.
        if (ask(prompt) != 0)
            return false;
    }
    // Cleared before "LoadExtension" is posted, or loadExtensionFromPath() would refuse the add-on
    // just installed.
    setDisabled(id, false);
    if (!installed) {
        if (!QDir().rename(staging, target))
            return false;
        qCInfo(lcAddons) << "installed" << id << version;
        AppDocuments::post(QStringLiteral("LoadExtension"), rootOf(window),
                           {{QStringLiteral("path"), target}});
        return true;
    }
    if (isRunning(id)) {
        // Its class runs: the new folder waits beside it and takes its place at the next start.
        const QString pending = root + QStringLiteral("/.pending-") + id;
        // A replacement still waiting from an earlier install gives way to this one; rename() does
        // not move a folder onto an existing one with files in it.
        QDir(pending).removeRecursively();
        if (!QDir().rename(staging, pending))
            return false;
    } else if (!swapAddonFolders(staging, target)) {
        return false;
    }
    qCInfo(lcAddons) << "replaced" << id << "with" << version;
    // A silent update ends with the files in place or pending: no load is announced and no restart
    // is offered.
    if (silent)
        return true;
    // Saved before the steps that follow, one of which can restart the program.
    if (window && window->dbTool())
        window->dbTool()->savedb();
    // With its class defined, a load now would take the old one from m_classes, so that case gets
    // the restart question instead.
    if (!isRunning(id)) {
        AppDocuments::post(QStringLiteral("LoadExtension"), rootOf(window),
                           {{QStringLiteral("path"), target}});
        return true;
    }
    AlertRequest restart;
    restart.message = QCoreApplication::translate(
        "Addons", "Please restart the program for the changes to take effect");
    restart.buttons = {QCoreApplication::translate("Addons", "Restart"),
                       QCoreApplication::translate("Addons", "Not Now")};
    // Either answer counts as installed: after "Not Now" the pending folder stays until a later
    // start moves it.
    if (ask(restart) == 0)
        AddonLoader::restartApplication();
    return true;
}

AlertRequest installPrompt(const QVariantMap &manifest, bool verified,
                           const QString &installedVersion, bool installed, const QString &whyNot)
{
    const QString id = stringOf(manifest, "addonid");
    // The id stands in for a missing title, so the question always names the package by something
    // openAddon() has validated.
    const QString title = stringOf(manifest, "title").isEmpty() ? id : stringOf(manifest, "title");
    AlertRequest prompt;
    prompt.title = QCoreApplication::translate("Addons", "Install Extension");
    prompt.message =
        installed
            ? QCoreApplication::translate("Addons", "Replace the installed extension \"%1\"?").arg(title)
            : QCoreApplication::translate("Addons", "Install the extension \"%1\"?").arg(title);
    QStringList lines;
    lines << QCoreApplication::translate("Addons", "Author: %1").arg(stringOf(manifest, "author"))
          << QCoreApplication::translate("Addons", "Version: %1").arg(stringOf(manifest, "version"));
    if (installed)
        lines << QCoreApplication::translate("Addons", "Installed version: %1").arg(installedVersion);
    // Three cases: verified, not verified without a known reason, and not verified with the reason
    // in brackets. whyNot is ignored when the signature verifies.
    lines << (verified ? QCoreApplication::translate("Addons", "Signature: verified")
              : whyNot.isEmpty()
                  ? QCoreApplication::translate("Addons",
                                                "Signature: not verified. Nobody you trust "
                                                "vouches for this extension.")
                  : QCoreApplication::translate("Addons",
                                                "Signature: not verified (%1). Nobody you trust "
                                                "vouches for this extension.")
                        .arg(whyNot));
    lines << QCoreApplication::translate(
        "Addons", "It can read and change your notebooks, notes and documents, and read and write "
                  "files in its own folders. It cannot reach your other files.");
    prompt.informative = lines.join(QLatin1Char('\n'));
    prompt.buttons = {QCoreApplication::translate("Addons", "Install"),
                      QCoreApplication::translate("Addons", "Cancel")};
    return prompt;
}

void installAddons()
{
    // Creating the loader also moves pending replacements into place, so this has to run before
    // anything loads an add-on.
    AddonLoader::setInstance(std::make_unique<ScriptAddonLoader>());
    installAddonHooks();
}

} // namespace addons
