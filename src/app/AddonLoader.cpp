// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AddonLoader.h"
#include <platform/foundation/ProviderSlot.h>
#include <typeinfo>

#include "DocumentHooks.h"

#include "AppDelegate.h"
#include "AppLog.h"
#include "UIKitBridgeAppDelegate.h"

#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

AddonLoader::~AddonLoader() = default;
AddonInstance::~AddonInstance() = default;
QlRootDocumentOpening::~QlRootDocumentOpening() = default;
QlStudyBoardReview::~QlStudyBoardReview() = default;
QlDocumentPaneDocuments::~QlDocumentPaneDocuments() = default;

QlDocumentPaneOpening::~QlDocumentPaneOpening() = default;

namespace {

// Until the add-on subsystem exists no add-on may run and nothing installs.
class NoAddons final : public AddonLoader
{
public:
    void loadExtensions(UIKitBridgeAppDelegate *) override {}
    bool mayLoad(const QString &) const override { return false; }
    bool loadExtension(UIKitBridgeAppDelegate *, const QString &) override { return false; }
    void unloadExtension(UIKitBridgeAppDelegate *, const QString &) override {}
    QStringList loadedPaths(UIKitBridgeAppDelegate *) const override { return {}; }
    void switchExtension(UIKitBridgeAppDelegate *, const QString &, bool) override {}
    bool openAddon(UIKitBridgeAppDelegate *, const QString &path, bool) override
    {
        qCWarning(lcApp) << "add-ons are not available; not installed:" << path;
        return false;
    }
};

std::function<void()> &restartHandler()
{
    static std::function<void()> handler;
    return handler;
}

std::unique_ptr<AddonLoader> &slot()
{
    static std::unique_ptr<AddonLoader> loader = std::make_unique<NoAddons>();
    return loader;
}

} // namespace

QString AddonLoader::addonFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Corvanelle Extensions");
}

QList<AddonInstance *> AddonLoader::extensions(UIKitBridgeAppDelegate *) const
{
    return {};
}

void AddonLoader::sendApplicationCallback(const QString &, const QVariant &) {}

QList<AddonInstance *> AddonLoader::extensionsOf(const QObject *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !window)
        return {};
    auto *scene = qobject_cast<UIKitBridgeAppDelegate *>(const_cast<QObject *>(window));
    if (!scene)
        scene = app->sceneDelegateFromWindow(window);
    return scene ? instance().extensions(scene) : QList<AddonInstance *>();
}

bool AddonLoader::isCertified(const QString &) const
{
    return false;
}

QString AddonLoader::certificationDigest(const QString &) const
{
    return {};
}

bool AddonLoader::isValidAddonId(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9._-]{0,99}\\z"));
    return pattern.match(name).hasMatch() && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

int AddonLoader::compareVersions(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare the runs as numbers of any length: drop leading zeros, then length, then
            // the digits.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void AddonLoader::setRestartHandler(std::function<void()> handler)
{
    restartHandler() = std::move(handler);
}

void AddonLoader::restartApplication()
{
    if (restartHandler()) {
        restartHandler()();
        return;
    }
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        app->defaults()->setBoolForKey(false, QStringLiteral("quillon_apprunning"));
        app->defaults()->synchronize();
    }
    // A normal quit saves and closes every window; the new process starts detached from us.
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    // The new process waits for this one to let go of the notebooks.
    if (!args.contains(QStringLiteral("--restarted")))
        args << QStringLiteral("--restarted");
    QProcess::startDetached(QCoreApplication::applicationFilePath(), args);
    QCoreApplication::quit();
}

AddonLoader &AddonLoader::instance()
{
    return *slot();
}

void AddonLoader::setInstance(std::unique_ptr<AddonLoader> loader)
{
    slot() = loader ? std::move(loader) : std::make_unique<NoAddons>();
}

PROVIDER_SLOT("AddonLoader", [] { const auto &held = *slot(); return typeid(held) == typeid(NoAddons); });
