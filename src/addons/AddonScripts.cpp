// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AddonScripts.h"

#include "AddonLog.h"
#include "AddonPackage.h"
#include "QlUIExtensionsController.h"

#include <app/AddonPackageCheck.h>
#include <app/AppDelegate.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/BoardServices.h>
#include <library/QlUIBookShelfViewController.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/Modules.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QUuid>
#include <QWindow>

// Puts a light loader in place at start-up and brings in the script engine only when an add-on
// calls for it. DeferredAddonLoader answers questions about permission and signatures itself and
// passes the rest to the engine's loader once that exists. mayRunAddon is the gate, built on the
// disabled list and on isCertifiedAddon, which rests on verifyFolder. Staged replacements are
// swapped in while the loader is constructed, before it can start an engine. The hooks reach
// add-ons through AddonLoader::instance(), so they follow whichever loader is installed.
Q_LOGGING_CATEGORY(lcAddons, "addons")

namespace addons {

namespace {

const QString kDisabledKey = QStringLiteral("quillon_disabled_extensions");

// cleanPath drops a trailing slash first: fileName() of "/x/notes/" would be empty, not "notes".
QString folderName(const QString &path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

UserDefaults *appDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

// Removes a staging folder whatever happens to the check.
struct StagingGuard
{
    QString path;
    ~StagingGuard()
    {
        // An empty path must not reach QDir, where it stands for the current folder.
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

// The installed loader until an add-on needs the script engine: it answers what needs no
// engine itself and hands the rest to the engine's loader, made on that first need.
class DeferredAddonLoader final : public AddonLoader
{
public:
    // Applies the staged replacements here since no engine exists yet, so none of this loader's
    // add-ons is running from the folders being renamed.
    explicit DeferredAddonLoader(ScriptLoaderMaker make)
        : m_make(std::move(make))
    {
        applyPendingAddonReplacements();
    }

    void loadExtensions(UIKitBridgeAppDelegate *window) override
    {
        // The folder is scanned only while there is no engine; an engine already made gets the
        // call even if no add-on may run.
        if (AddonLoader *loader = m_loader ? m_loader.get() : anyMayRun() ? engine() : nullptr)
            loader->loadExtensions(window);
    }
    bool mayLoad(const QString &path) const override { return mayRunAddon(path, appDefaults()); }
    bool loadExtension(UIKitBridgeAppDelegate *window, const QString &path) override
    {
        // Before the engine exists, an add-on that may not run is turned away so that it does not
        // cause the module to load. Afterwards the engine's loader decides.
        if (!m_loader && !mayLoad(path))
            return false;
        AddonLoader *loader = engine();
        return loader && loader->loadExtension(window, path);
    }
    void unloadExtension(UIKitBridgeAppDelegate *window, const QString &path) override
    {
        if (m_loader)
            m_loader->unloadExtension(window, path);
    }
    QStringList loadedPaths(UIKitBridgeAppDelegate *window) const override
    {
        return m_loader ? m_loader->loadedPaths(window) : QStringList();
    }
    void switchExtension(UIKitBridgeAppDelegate *window, const QString &path, bool on) override
    {
        // Unlike loadExtension, this asks for the engine without testing mayLoad, which fails for
        // a disabled add-on, the very kind that may be switched on here.
        if (AddonLoader *loader = engine())
            loader->switchExtension(window, path, on);
    }
    bool openAddon(UIKitBridgeAppDelegate *window, const QString &packagePath,
                   bool silent) override
    {
        AddonLoader *loader = engine();
        return loader && loader->openAddon(window, packagePath, silent);
    }
    bool isCertified(const QString &folder) const override
    {
        return isCertifiedAddon(folder, appDefaults());
    }
    QString certificationDigest(const QString &folder) const override
    {
        return addonCertificationDigest(folder, appDefaults());
    }
    QList<AddonInstance *> extensions(UIKitBridgeAppDelegate *window) const override
    {
        return m_loader ? m_loader->extensions(window) : QList<AddonInstance *>();
    }
    void sendApplicationCallback(const QString &name, const QVariant &argument) override
    {
        if (m_loader)
            m_loader->sendApplicationCallback(name, argument);
    }

private:
    static bool anyMayRun()
    {
        const QDir dir(AddonLoader::addonFolder());
        UserDefaults *defaults = appDefaults();
        for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (mayRunAddon(entry.filePath(), defaults))
                return true;
        return false;
    }
    // Makes the engine's loader at most once. m_tried is set before the attempt, so a failure is
    // logged a single time and later calls get null at once.
    AddonLoader *engine()
    {
        if (!m_loader && !m_tried) {
            m_tried = true;
            m_loader = m_make ? m_make() : nullptr;
            if (!m_loader)
                qCWarning(lcAddons) << "the add-ons' script engine is not available: no add-on runs";
        }
        return m_loader.get();
    }

    ScriptLoaderMaker m_make;
    std::unique_ptr<AddonLoader> m_loader;
    bool m_tried = false;
};

} // namespace

void installDeferredAddons(ScriptLoaderMaker make)
{
    // The loader is set before the hooks, which call AddonLoader::instance() when they fire. A
    // second call replaces the loader and leaves the hooks alone.
    AddonLoader::setInstance(std::make_unique<DeferredAddonLoader>(std::move(make)));
    installAddonHooks();
}

std::unique_ptr<AddonLoader> loadAddonScriptsModule()
{
    QElapsedTimer timer;
    timer.start();
    // Every symbol it takes from the program is bound as it loads: a module built for another
    // program is refused here rather than failing at its first call.
    const auto *table = loadModuleTable<AddonScriptsTable>(QStringLiteral("corvanelle_addon_scripts"),
                                                           "corvanelle_addon_scripts", true);
    if (!table || !table->makeLoader)
        return nullptr;
    std::unique_ptr<AddonLoader> loader(table->makeLoader());
    qCInfo(lcAddons) << "add-on scripts loaded in" << timer.elapsed() << "ms";
    return loader;
}

// Tests run from cheap to dear, so that the signature, which means hashing the whole folder, is
// checked last and only if unverified add-ons are not allowed. With null defaults the answer is
// always false: unverified add-ons are refused and there are no trusted keys.
bool mayRunAddon(const QString &path, UserDefaults *defaults)
{
    const QString name = folderName(path);
    const QFileInfo info(path);
    if (!AddonLoader::isValidAddonId(name) || info.isSymLink() || !info.isDir() ||
        !QFileInfo(path + QStringLiteral("/main.js")).isFile())
        return false;
    if (disabledAddons(defaults).contains(name))
        return false;
    const bool unverifiedAllowed =
        defaults && defaults->boolForKey(QStringLiteral("quillon_allowuncertifiedext"));
    return unverifiedAllowed || isCertifiedAddon(path, defaults);
}

bool isCertifiedAddon(const QString &folder, UserDefaults *defaults)
{
    const QVariant id = readManifest(folder).value(QStringLiteral("addonid"));
    // A signed add-on sits in the folder of its own identity.
    if (id.typeId() != QMetaType::QString || id.toString() != folderName(folder))
        return false;
    return verifyFolder(folder, trustedKeys(defaults)).verified;
}

QString addonCertificationDigest(const QString &folder, UserDefaults *defaults)
{
    return encyptedKeyForExtension(folder, digestRounds(defaults));
}

QStringList disabledAddons(UserDefaults *defaults)
{
    QStringList names;
    if (defaults)
        for (const QVariant &v : defaults->arrayForKey(kDisabledKey))
            names << v.toString();
    return names;
}

bool swapAddonFolders(const QString &replacement, const QString &target)
{
    // The old folder moves to a sibling, so the rename stays within one parent folder, and the
    // random suffix avoids a leftover of an earlier swap. For "notes" the name is ".old-notes-"
    // and 32 hexadecimal digits, with a prefix that the start-up sweep looks for.
    const QString aside = QFileInfo(target).path() + QStringLiteral("/.old-") +
                          folderName(target) + QLatin1Char('-') +
                          QUuid::createUuid().toString(QUuid::Id128);
    const bool hadOld = QFileInfo::exists(target);
    if (hadOld && !QDir().rename(target, aside))
        return false;
    if (!QDir().rename(replacement, target)) {
        // Moves the old add-on back, so that a failed swap does not leave the target's place
        // empty.
        if (hadOld)
            QDir().rename(aside, target);
        return false;
    }
    if (hadOld)
        QDir(aside).removeRecursively();
    return true;
}

void applyPendingAddonReplacements()
{
    const QString root = AddonLoader::addonFolder();
    const QDir dir(root);
    // Runs before the sweep below: if a swap stopped between its two renames, the replacement
    // still waits under its ".pending-" name and takes the empty place before the old copy is
    // deleted.
    for (const QFileInfo &entry :
         dir.entryInfoList({QStringLiteral(".pending-*")}, QDir::Dirs | QDir::Hidden)) {
        // ".pending-" has 9 characters, so ".pending-notes" gives "notes".
        const QString id = entry.fileName().mid(9);
        if (!AddonLoader::isValidAddonId(id) || entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
            continue;
        }
        if (!swapAddonFolders(entry.filePath(), root + QLatin1Char('/') + id))
            qCWarning(lcAddons) << "the staged replacement could not be moved into place:" << id;
    }
    // Folders left aside by a swap that was cut short, and extraction folders of installs
    // that were cut short.
    for (const QFileInfo &entry : dir.entryInfoList(
             {QStringLiteral(".old-*"), QStringLiteral(".staging-*")}, QDir::Dirs | QDir::Hidden)) {
        // Removes the link itself and leaves the folder it points to alone.
        if (entry.isSymLink())
            QFile::remove(entry.filePath());
        else
            QDir(entry.filePath()).removeRecursively();
    }
}

void installAddonHooks()
{
    static bool hooked = false;
    if (hooked)
        return; // the panes' hooks stay; only the loader is new
    hooked = true;
    // Updates offered from the cloud are checked as installs are: unpacked into a private
    // staging folder (removed whatever happens), then the folder's signature.
    AddonPackageCheck::install([](const QString &package, const QStringList &keys) {
        StagingGuard staging{QlStorePaths::processTempFolder(QStringLiteral("addoncheck")) + QStringLiteral("/") +
                             QUuid::createUuid().toString(QUuid::Id128)};
        // The guard was made before the extraction, so both returns below remove whatever was
        // unpacked.
        if (!extractPackage(package, staging.path))
            return AddonPackageCheck::Signature::NotVerified;
        return verifyFolder(staging.path, keys).verified ? AddonPackageCheck::Signature::Verified
                                                         : AddonPackageCheck::Signature::NotVerified;
    });
    BoardAddons::setProvider([](QlWindow *window) {
        QList<BoardAddon *> out;
        AppDelegate *app = AppDelegate::sharedInstance();
        UIKitBridgeAppDelegate *scene = app ? app->sceneDelegateFromWindow(window) : nullptr;
        if (scene)
            for (AddonInstance *addon : AddonLoader::instance().extensions(scene))
                if (auto *boardAddon = dynamic_cast<BoardAddon *>(addon))
                    out << boardAddon;
        return out;
    });
    QlUIBookShelfViewController::setExtensionsScreen([](QlUIBookShelfViewController *home) {
        AppDelegate *app = AppDelegate::sharedInstance();
        QlUIExtensionsController::present(app ? app->sceneDelegateFromWindow(home->view()) : nullptr,
                                          home->view());
    });
    // The key window's add-ons hear that it became active, the previous one's that it resigned.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow *) {
        // A QPointer, because the window may be destroyed between two focus changes; it then reads
        // as null and is sent nothing.
        static QPointer<UIKitBridgeAppDelegate> last;
        AppDelegate *app = AppDelegate::sharedInstance();
        // No active window, as when the user turns to another program, makes now null: the last
        // window's add-ons resign and none becomes active.
        QWidget *active = QApplication::activeWindow();
        UIKitBridgeAppDelegate *now = app && active ? app->sceneDelegateFromWindow(active) : nullptr;
        if (now == last)
            return;
        if (last)
            for (AddonInstance *addon : AddonLoader::instance().extensions(last))
                addon->sceneWillResignActive();
        // Stored before the callbacks below, so a focus change they set off is compared with the
        // new window.
        last = now;
        if (now)
            for (AddonInstance *addon : AddonLoader::instance().extensions(now))
                addon->sceneDidBecomeActive();
    });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                     [](Qt::ApplicationState stateNow) {
                         // Starts as true, so a first report that the program is active sends
                         // nothing.
                         static bool active = true;
                         const bool nowActive = stateNow == Qt::ApplicationActive;
                         // Every state but active counts as background: going from active to
                         // inactive sends one callback, from inactive on to hidden none.
                         if (nowActive == active)
                             return;
                         active = nowActive;
                         AddonLoader::instance().sendApplicationCallback(
                             nowActive ? QStringLiteral("applicationWillEnterForeground")
                                       : QStringLiteral("applicationDidEnterBackground"));
                     });
}

} // namespace addons
