// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AddonSandbox.h"

#include "AddonLog.h"
#include "ScriptBridge.h"

#include <app/AddonLoader.h>
#include <platform/foundation/AppFolders.h>

#include <QDir>
#include <QFileInfo>

namespace addons::AddonSandbox {

namespace {

// Decides which paths a running add-on may touch and hands back their resolved form. allowed()
// takes the add-on from the script bridge's current scope, resolves the request and compares it
// with each permitted place, whose own path is resolved as well, since a link on either side would
// spoil a comparison of texts. canonicalFolder makes the folder first because canonicalFilePath()
// is empty for a path that does not exist.
QString canonicalFolder(const QString &path)
{
    if (path.isEmpty())
        return {};
    QDir().mkpath(path);
    return QFileInfo(path).canonicalFilePath();
}

bool within(const QString &resolved, const QString &root)
{
    // The added slash keeps "/data/ab" out of "/data/a". An empty root, as an unresolvable folder
    // gives, contains nothing; without that test its "/" would match every absolute path.
    return !root.isEmpty() && (resolved == root || resolved.startsWith(root + QLatin1Char('/')));
}

// The path with every link resolved; for a path that does not exist yet, its folder resolved
// and its last name kept (which may not itself be "." or "..").
QString resolve(const QString &path)
{
    const QFileInfo info(path);
    // isSymLink() catches a link whose target is missing: it resolves to nothing and is refused,
    // not treated as a new file.
    if (info.exists() || info.isSymLink())
        return info.canonicalFilePath();
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

} // namespace

QString dataFolder(const QString &addonId)
{
    if (!AddonLoader::isValidAddonId(addonId))
        return {};
    return canonicalFolder(AppFolders::supportFolder() + QStringLiteral("/Addon Data/") + addonId);
}

QString tempFolder(const QString &addonId)
{
    const QString process = AppFolders::processTemporaryFolder();
    if (!AddonLoader::isValidAddonId(addonId) || process.isEmpty())
        return {};
    return canonicalFolder(process + QStringLiteral("/Addons/") + addonId);
}

QString allowed(const QString &path, Access access)
{
    const AddonScope scope = VessaScriptingSupport::currentScope();
    if (scope.addonId.isEmpty() || path.isEmpty())
        return {};
    const QString data = dataFolder(scope.addonId);
    const QString absolute = QDir::isAbsolutePath(path) ? path : data + QLatin1Char('/') + path;
    const QString resolved = resolve(absolute);
    if (resolved.isEmpty())
        return {};
    // The picked file matches only itself, and like the granted folder it is open to both reading
    // and writing.
    if (!scope.picked.isEmpty() && resolved == resolve(scope.picked))
        return resolved;
    if (!scope.granted.isEmpty() && within(resolved, QFileInfo(scope.granted).canonicalFilePath()))
        return resolved;
    if (within(resolved, data) || within(resolved, tempFolder(scope.addonId)))
        return resolved;
    // Writing here is refused; a changed file would no longer match the add-on's signature.
    if (access == Access::Read && within(resolved, QFileInfo(scope.path).canonicalFilePath()))
        return resolved;
    qCInfo(lcAddons).noquote() << "add-on" << scope.addonId << "may not"
                               << (access == Access::Read ? "read" : "write") << path;
    return {};
}

} // namespace addons::AddonSandbox
