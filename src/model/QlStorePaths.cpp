// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlStorePaths.h"

#include "QlDocIdentity.h"

#include <platform/foundation/AppFolders.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

// Builds the paths of side files, cached media and temporary files, and recognises the main store
// by its file name. The functions that take a record value check its shape before joining it to a
// folder, and return an empty string when it does not fit. Callers must therefore test for an
// empty result before using a path.
bool QlStorePaths::isMainStore(const QString &storePath)
{
    if (storePath.isEmpty())
        return false;
    // The cleaned path's last component, without a file-information object: asked once per
    // medium a deletion touches.
    const QString clean = QDir::cleanPath(storePath);
    // Without a slash lastIndexOf gives -1, so the slice starts at 0 and the whole text is
    // compared.
    return QStringView(clean).sliced(clean.lastIndexOf(QLatin1Char('/')) + 1) == mainStoreFileName();
}

QString QlStorePaths::filesFolder(const QString &storePath)
{
    if (storePath.isEmpty())
        return {};
    // Cleaning drops a trailing slash first, so "/a/b/" gives "/a/b.files" and not "/a/b/.files".
    return QDir::cleanPath(storePath) + QStringLiteral(".files");
}

QString QlStorePaths::storePathOf(store::Context *context)
{
    if (!context || !context->store())
        return {};
    return context->store()->path();
}

QString QlStorePaths::sideFilePath(const QString &storePath, const QString &name)
{
    if (storePath.isEmpty() || !isSafeSideFileName(name))
        return {};
    return filesFolder(storePath) + QLatin1Char('/') + name;
}

bool QlStorePaths::isUuid(const QString &text)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The length test is needed because "$" also matches before a final line break, which would
    // let 37 characters through.
    return text.size() == 36 && uuid.match(text).hasMatch();
}

bool QlStorePaths::isSafeSideFileName(const QString &name)
{
    QString core = name;
    // Only one prefix is taken off; a name with the prefix twice fails the shape tests.
    if (core.startsWith(QLatin1String("DELETED_")))
        core = core.mid(8);
    return QlDocIdentity::isByteHash(core) || QlDocIdentity::isDocIdentity(core) || isUuid(core);
}

QString QlStorePaths::mediaCacheFolder()
{
    return AppFolders::cacheFolder() + QStringLiteral("/MediaCacheFiles");
}

QString QlStorePaths::mediaCachePath(const QString &hash)
{
    return QlDocIdentity::isByteHash(hash) ? mediaCachePath(hash, mediaCacheFolder()) : QString();
}

QString QlStorePaths::mediaCachePath(const QString &hash, const QString &folder)
{
    if (!QlDocIdentity::isByteHash(hash))
        return {};
    return folder + QStringLiteral("/media_") + hash + QStringLiteral(".xcache");
}

QString QlStorePaths::processTempFolder(const QString &kind)
{
    const QString process = AppFolders::processTemporaryFolder();
    if (process.isEmpty())
        return {};
    const QString folder = process + QLatin1Char('/') + kind;
    // mkpath also succeeds when the folder already exists, so repeated calls for one kind return
    // the same path.
    return QDir().mkpath(folder) ? folder : QString();
}
