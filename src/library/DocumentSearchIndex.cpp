// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocumentSearchIndex.h"

#include "LibrarySearchIndex.h"
#include "QlUITopicSwitchController.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace docindex {

namespace {

QString docIndexTr(const char *text)
{
    return QCoreApplication::translate("DocumentSearchIndex", text);
}

} // namespace

HashtagItem item(const QVariantMap &row)
{
    HashtagItem i;
    const QString file = row.value(QStringLiteral("file")).toString();
    const QString md5 = row.value(QStringLiteral("md5long")).toString();
    if (file.isEmpty() || md5.size() != 64 || !QlDocIdentity::isDocIdentity(md5))
        return i;
    const QString path = row.value(QStringLiteral("path")).toString();
    const QString base = QFileInfo(file).completeBaseName();
    i.title = path.isEmpty() ? base : path + QLatin1Char('/') + base;
    i.identifier = QStringLiteral("Document:%1/%2").arg(md5, i.title);
    i.domain = QStringLiteral("Ambrel.Tamsel.Document");
    i.keywords = {docIndexTr("Book"), QStringLiteral("Document"), QFileInfo(file).suffix()};
    i.contentDescription = docIndexTr("Book");
    return i;
}

QString statePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("quillon_docspotlight1.mdb"));
}

UpdateResult update(const QList<QVariantMap> &rows, HashtagSearchIndex &index, const QString &folder)
{
    QList<HashtagItem> current;
    current.reserve(rows.size());
    for (const QVariantMap &row : rows)
        current << item(row);
    const libraryindex::IndexChanges c = libraryindex::applyIndexChanges(index, statePath(folder), current);
    UpdateResult r;
    r.wrote = c.wrote;
    r.indexed = c.indexed;
    r.removed = c.removed;
    r.ok = c.ok;
    return r;
}

} // namespace docindex

void QlUITopicSwitchController::updateSpotLight()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *defaults = app ? app->defaults() : nullptr;
    if (!app || !defaults || !defaults->boolForKey(QStringLiteral("quillon_enablespotlight")))
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    HashtagSearchIndex *index = HashtagSearchIndex::defaultIndex();
    if (!tool || !index || !app->asyncTaskManager())
        return;
    const QString folder = app->dbPath();
    app->asyncTaskManager()->performBlockDbTool(
        [tool, folder, index] { docindex::update(tool->getBookFiles(), *index, folder); }, tool);
}
