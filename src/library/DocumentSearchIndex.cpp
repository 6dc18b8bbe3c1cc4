// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocumentSearchIndex.h"

#include "GuardedTable_p.h"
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

const QString kDocIndexPrefix = QStringLiteral("Document:");

// The item's identifier, "Document:<identity>/<title>" with the title "folder/base name"; empty
// for a row that is not indexed. Made in one piece: it runs for every document at every load
// of the pane.
QString docIndexIdentifier(const QString &path, const QString &file, const QString &md5)
{
    if (file.isEmpty() || md5.size() != 64 || !QlDocIdentity::isDocIdentity(md5))
        return {};
    const QStringView base = docIndexBase(file);
    QString identifier;
    identifier.reserve(kDocIndexPrefix.size() + md5.size() + 1 + path.size() + 1 + base.size());
    identifier.append(kDocIndexPrefix).append(md5).append(QLatin1Char('/'));
    if (!path.isEmpty())
        identifier.append(path).append(QLatin1Char('/'));
    identifier.append(base);
    return identifier;
}

QString docIndexIdentifier(const QVariantMap &row)
{
    return docIndexIdentifier(row.value(QStringLiteral("path")).toString(), row.value(QStringLiteral("file")).toString(),
                              row.value(QStringLiteral("md5long")).toString());
}

const QVariant *docIndexField(const QVariantMap &row, const QString &key)
{
    const auto it = row.constFind(key);
    return it == row.constEnd() ? nullptr : &it.value();
}

// Whether a row's value reads as the text kept for it, without copying either.
bool docIndexSame(const QVariant *value, const QString &kept)
{
    // An identifier depends on the texts alone: a missing value reads as an empty one.
    if (!value || !value->isValid())
        return kept.isEmpty();
    if (value->typeId() == QMetaType::QString)
        return *static_cast<const QString *>(value->constData()) == kept;
    return value->toString() == kept;
}

// The rows an update saw last for a state file with their identifiers: a row that reads the
// same at the same place keeps its identifier without it being made again.
struct DocIndexRowMemo
{
    QStringList paths, files, md5s, identifiers;
};

GuardedTable<QString, DocIndexRowMemo> &docIndexMemos()
{
    static GuardedTable<QString, DocIndexRowMemo> memos;
    return memos;
}

} // namespace

HashtagItem item(const QVariantMap &row)
{
    HashtagItem i;
    QString identifier = docIndexIdentifier(row);
    if (identifier.isEmpty())
        return i;
    const QString file = row.value(QStringLiteral("file")).toString();
    // The title follows the identity's slash (an identity is hex: it holds none).
    i.title = QStringView(identifier).sliced(identifier.indexOf(QLatin1Char('/'), kDocIndexPrefix.size()) + 1).toString();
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
    // Every row's identifier; a whole item only for what the index does not hold yet. The
    // memo is changed in place: most rows read as they did, and copying or freeing their
    // texts would cost more than the rest of an update.
    const QString state = statePath(folder);
    const auto memos = docIndexMemos().lock();
    DocIndexRowMemo &memo = (*memos)[state];
    const qsizetype known = std::min(memo.identifiers.size(), rows.size());
    for (QStringList *list : {&memo.paths, &memo.files, &memo.md5s, &memo.identifiers})
        list->resize(rows.size());
    for (qsizetype n = 0; n < rows.size(); ++n) {
        const QVariantMap &row = rows.at(n);
        const QVariant *path = docIndexField(row, QStringLiteral("path"));
        const QVariant *file = docIndexField(row, QStringLiteral("file"));
        const QVariant *md5 = docIndexField(row, QStringLiteral("md5long"));
        if (n < known && docIndexSame(md5, memo.md5s.at(n)) && docIndexSame(file, memo.files.at(n))
            && docIndexSame(path, memo.paths.at(n)))
            continue;
        memo.paths[n] = path ? path->toString() : QString();
        memo.files[n] = file ? file->toString() : QString();
        memo.md5s[n] = md5 ? md5->toString() : QString();
        memo.identifiers[n] = docIndexIdentifier(memo.paths.at(n), memo.files.at(n), memo.md5s.at(n));
    }
    const libraryindex::IndexChanges c = libraryindex::applyIndexChanges(
        index, state, memo.identifiers, [&rows](int n) { return item(rows.at(n)); });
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
