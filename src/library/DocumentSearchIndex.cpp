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

namespace {

// The base name and extension of a file name, as the file's last component.
QStringView docIndexBase(QStringView file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    file = file.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? file.left(dot) : file;
}

QStringView docIndexSuffix(QStringView file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    file = file.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? file.mid(dot + 1) : QStringView();
}

// The item's title ("folder/base name") and identifier; both empty for a row that is not
// indexed.
std::pair<QString, QString> docIndexKey(const QVariantMap &row)
{
    const QString file = row.value(QStringLiteral("file")).toString();
    const QString md5 = row.value(QStringLiteral("md5long")).toString();
    if (file.isEmpty() || md5.size() != 64 || !QlDocIdentity::isDocIdentity(md5))
        return {};
    const QString path = row.value(QStringLiteral("path")).toString();
    const QStringView base = docIndexBase(file);
    const QString title = path.isEmpty() ? base.toString() : path + QLatin1Char('/') + base.toString();
    return {title, QStringLiteral("Document:") + md5 + QLatin1Char('/') + title};
}

} // namespace

HashtagItem item(const QVariantMap &row)
{
    HashtagItem i;
    auto [title, identifier] = docIndexKey(row);
    if (identifier.isEmpty())
        return i;
    const QString file = row.value(QStringLiteral("file")).toString();
    i.title = std::move(title);
    i.identifier = std::move(identifier);
    i.domain = QStringLiteral("Ambrel.Tamsel.Document");
    i.keywords = {docIndexTr("Book"), QStringLiteral("Document"), docIndexSuffix(file).toString()};
    i.contentDescription = docIndexTr("Book");
    return i;
}

QString statePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("quillon_docspotlight1.mdb"));
}

UpdateResult update(const QList<QVariantMap> &rows, HashtagSearchIndex &index, const QString &folder)
{
    // Every row's identifier; a whole item only for what the index does not hold yet.
    QStringList identifiers;
    identifiers.reserve(rows.size());
    for (const QVariantMap &row : rows)
        identifiers << docIndexKey(row).second;
    const libraryindex::IndexChanges c = libraryindex::applyIndexChanges(
        index, statePath(folder), identifiers, [&rows](int n) { return item(rows.at(n)); });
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
