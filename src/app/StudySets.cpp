// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StudySets.h"

#include <db/DBContainer.h>
#include <db/QlModelTool.h>
#include <db/QlObjectCache.h>
#include <model/QlDataModel.h>
#include <platform/foundation/ArchiveExtract.h>
#include <platform/foundation/FileNames.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace studysets {

namespace {

// SQLite may keep committed changes in the "-wal" file, so the three files have to move as a set:
// a log left beside another database would not belong to it.
const QStringList &storeFiles()
{
    static const QStringList files{kStoreName, kStoreName + QStringLiteral("-wal"), kStoreName + QStringLiteral("-shm")};
    return files;
}

// Trailing slashes are cut first, so "a/b/" gives "b" and not an empty name; a path of slashes
// alone gives an empty one.
QString lastComponent(const QString &path)
{
    QString p = path;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = int(p.lastIndexOf(QLatin1Char('/')));
    return slash >= 0 ? p.mid(slash + 1) : p;
}

// What a name may not hold: path separators, the colon, line breaks and control characters.
QString cleanedName(const QString &name)
{
    // Offending characters are dropped, not replaced, and the ends are trimmed last: " a:b/c "
    // becomes "abc". A name made only of such characters comes out empty, which create() and
    // rename() refuse.
    QString out;
    for (QChar c : name) {
        if (c == QLatin1Char(':') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph || c.category() == QChar::Other_NotAssigned)
            continue;
        out += c;
    }
    return out.trimmed();
}

// create() relies on this making a store where none exists, so the functions that open an existing
// package check hasStore() first. A store that does not open gives nullptr.
std::shared_ptr<QlModelTool> toolOver(const QString &packagePath)
{
    QlModelTool::registerWithModel();
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(QDir(packagePath).filePath(kStoreName), QlDataModel::managedObjectModel());
    if (!opened)
        return nullptr;
    auto tool = std::make_shared<QlModelTool>();
    tool->setNotesCache(std::make_unique<QlObjectCache>(2048));
    tool->setObjsCache(std::make_unique<QlObjectCache>(256));
    tool->setDbContainer(std::make_shared<DBContainer>(opened.value()));
    return tool;
}

bool reservedTopFolder(const QString &name)
{
    // Compared with exact letter case, and only for folders directly under the documents folder;
    // deeper down the same names are listed.
    static const QStringList reserved{QStringLiteral("CV3NotebookDatabase"), QStringLiteral("ExportedOmniOutlinerFiles"),
                                      QStringLiteral("ExportedWordOutlinerFiles"), QStringLiteral("Inbox")};
    return reserved.contains(name);
}

} // namespace

bool isPackage(const QString &path)
{
    const QString name = lastComponent(path);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // The dot must not come first: ".corvanelleset" has no title and is not a package, while
    // "Bio.CorvanelleSet" is one.
    return dot > 0 && name.mid(dot + 1).compare(kExtension, Qt::CaseInsensitive) == 0;
}

QString title(const QString &path)
{
    const QString name = lastComponent(path);
    // Only the package extension is cut, so a plain folder "Bio.v2" keeps its whole name.
    return isPackage(name) ? name.left(name.lastIndexOf(QLatin1Char('.'))) : name;
}

bool hasStore(const QString &packagePath)
{
    // A folder of that name does not count, and a true answer does not say that the store will
    // open.
    return QFileInfo(QDir(packagePath).filePath(kStoreName)).isFile();
}

bool insidePackage(const QString &relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // One matching component is enough: "Bio.corvanelleset/img/a.png" is inside a package, and so
    // is the package folder itself.
    return std::any_of(parts.begin(), parts.end(), [](const QString &p) { return isPackage(p); });
}

QStringList subFolders(const QString &documents, const QString &current, bool packages)
{
    const QDir dir(current.isEmpty() ? documents : QDir(documents).filePath(current));
    QStringList names;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString name = info.fileName();
        if (name.endsWith(QLatin1String(".corvanellebackupall"), Qt::CaseInsensitive))
            continue;
        if (current.isEmpty() && reservedTopFolder(name))
            continue;
        // Without `packages`, packages are skipped so that they do not show up as ordinary
        // folders.
        if (!packages && isPackage(name))
            continue;
        names << name;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorted before the prefix is added, which is the same for all names: with `current` "Bio",
    // the folder "Cells" is returned as "Bio/Cells".
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    QStringList out;
    for (const QString &n : std::as_const(names))
        out << (current.isEmpty() ? n : current + QLatin1Char('/') + n);
    return out;
}

QStringList search(const QString &documents, const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList out;
    const QDir root(documents);
    // The walk also enters packages, so nested ones are found. Results keep the iterator's order;
    // they are not sorted as in subFolders().
    QDirIterator it(documents, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The title is matched rather than the file name, so typing part of the extension does not
        // match every package.
        if (isPackage(path) && title(path).contains(text, Qt::CaseInsensitive))
            out << root.relativeFilePath(path);
    }
    return out;
}

std::shared_ptr<QlModelTool> openPrivate(const QString &packagePath)
{
    return hasStore(packagePath) ? toolOver(packagePath) : nullptr;
}

// The store must not be open while its files are renamed, which is why openForWindow() calls this
// before toolOver(). False means there was no copy in "Temp" or a step failed.
bool swapCompacted(const QString &packagePath)
{
    const QDir pkg(packagePath);
    const QDir temp(pkg.filePath(QStringLiteral("Temp")));
    if (!QFileInfo(temp.filePath(kStoreName)).isFile())
        return false;
    // Aside first: until every copy is in place the live store can come back whole.
    QStringList aside;
    for (const QString &f : storeFiles()) {
        // A missing "-wal" or "-shm" is normal. `aside` lists only what was really parked, so a
        // rollback touches nothing else.
        if (!QFileInfo::exists(pkg.filePath(f)))
            continue;
        const QString parked = pkg.filePath(f + QStringLiteral(".old"));
        // QFile::rename() does not overwrite, so an ".old" file left from an earlier run would
        // block the parking.
        QFile::remove(parked);
        if (!QFile::rename(pkg.filePath(f), parked)) {
            for (const QString &back : std::as_const(aside))
                QFile::rename(pkg.filePath(back + QStringLiteral(".old")), pkg.filePath(back));
            return false;
        }
        aside << f;
    }
    QStringList moved;
    for (const QString &f : storeFiles()) {
        if (!QFileInfo::exists(temp.filePath(f)))
            continue;
        if (!QFile::rename(temp.filePath(f), pkg.filePath(f))) {
            // The order matters: the copies go back to "Temp" first to free the live names,
            // because the parked files cannot be renamed onto names still in use.
            for (const QString &m : std::as_const(moved))
                QFile::rename(pkg.filePath(m), temp.filePath(m));
            for (const QString &back : std::as_const(aside))
                QFile::rename(pkg.filePath(back + QStringLiteral(".old")), pkg.filePath(back));
            return false;
        }
        moved << f;
    }
    // Only now is the old store given up; before this point each failing branch still had it to
    // put back.
    for (const QString &f : std::as_const(aside))
        QFile::remove(pkg.filePath(f + QStringLiteral(".old")));
    return true;
}

std::shared_ptr<QlModelTool> openForWindow(const QString &packagePath, UserDefaults *defaults)
{
    if (!hasStore(packagePath))
        return nullptr;
    QDir().mkpath(packagePath);
    // The key is cleared only after a successful swap, so a failed one is tried again at the next
    // opening.
    if (defaults && defaults->boolForKey(QStringLiteral("quillon_dbvacuum")) && swapCompacted(packagePath))
        defaults->setBoolForKey(false, QStringLiteral("quillon_dbvacuum"));
    QDir().mkpath(QDir(packagePath).filePath(QStringLiteral("Corvanelles.files")));
    return toolOver(packagePath);
}

Result<QString> create(const QString &folder, const QString &name)
{
    QString n = cleanedName(name);
    // An extension typed by the user is cut so that it is not doubled: "Bio.corvanelleset" ends up
    // as "Bio.corvanelleset" again.
    if (isPackage(n))
        n = title(n);
    if (n.isEmpty() || n.startsWith(QLatin1Char('.')))
        return Error(QStringLiteral("The name cannot be used for a project."));
    // The folder made below is new under this free name, so removing it after a failure cannot hit
    // an existing project.
    const QString file = FileNames::freeFileName(folder, n + QLatin1Char('.') + kExtension);
    const QString path = QDir(folder).filePath(file);
    if (!QDir().mkpath(path))
        return Error(QStringLiteral("The project folder could not be made."));
    std::shared_ptr<QlModelTool> tool = toolOver(path);
    // A tool without a context counts as a failure too, and the half-made folder is removed so
    // that no package without a usable store is left behind.
    if (!tool || !tool->managedObjectContext()) {
        QDir(path).removeRecursively();
        return Error(QStringLiteral("The project's store could not be made."));
    }
    tool->savedb();
    return path;
}

Result<QString> rename(const QString &packagePath, const QString &newName)
{
    QString n = cleanedName(newName);
    if (n.isEmpty() || n.startsWith(QLatin1Char('.')))
        return Error(QStringLiteral("The name cannot be used for a project."));
    // The old suffix is reused as it was written: "Old.CORVANELLESET" renamed to "New" becomes
    // "New.CORVANELLESET".
    if (!isPackage(n))
        n += QLatin1Char('.') + QFileInfo(lastComponent(packagePath)).suffix();
    const QFileInfo old(packagePath);
    const QString target = old.dir().filePath(n);
    // An unchanged name succeeds here; the check below would otherwise find the project itself and
    // report the name as taken.
    if (target == old.absoluteFilePath())
        return target;
    if (QFileInfo::exists(target))
        return Error(QStringLiteral("A project of that name exists."));
    if (!QDir().rename(old.absoluteFilePath(), target))
        return Error(QStringLiteral("The project could not be renamed."));
    return target;
}

Result<QString> fromNotebookPackage(const QString &archive, const QString &folder,
                                    const std::function<bool(const QString &name)> &replace)
{
    // Unpacking happens in a temporary folder that is deleted when this function returns, so a
    // broken archive leaves nothing in `folder`.
    QTemporaryDir work;
    if (!work.isValid())
        return Error(QStringLiteral("No room for unpacking."));
    // Only the last suffix is replaced: "Bio.v2.corvanellepkg" becomes "Bio.v2.corvanelleset".
    const QString name = QFileInfo(archive).completeBaseName() + QLatin1Char('.') + kExtension;
    const QString unpacked = QDir(work.path()).filePath(name);
    QDir().mkpath(unpacked);
    Result<ArchiveExtract::Extraction> extracted = ArchiveExtract::extractArchive(archive, unpacked);
    if (!extracted)
        return extracted.error();
    // Each notebook file becomes the store of its folder.
    QDirIterator it(unpacked, {QStringLiteral("*.corvanelles")}, QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString store = QFileInfo(file).dir().filePath(kStoreName);
        // An existing store file has to go first, since QFile::rename() refuses a taken name.
        QFile::remove(store);
        QFile::rename(file, store);
    }
    QString target = QDir(folder).filePath(name);
    if (QFileInfo::exists(target)) {
        // An empty `replace` counts as no, and the copy then takes a free name further down.
        if (replace && replace(name)) {
            const QString parked = target + QStringLiteral(".replaced");
            QDir(parked).removeRecursively();
            // The existing project is parked instead of deleted, so it can return to its name if
            // the new one does not get there; it is removed only after that rename succeeds.
            if (!QDir().rename(target, parked))
                return Error(QStringLiteral("The existing project could not be replaced."));
            if (!QDir().rename(unpacked, target)) {
                QDir().rename(parked, target);
                return Error(QStringLiteral("The project could not be copied."));
            }
            QDir(parked).removeRecursively();
            return target;
        }
        target = QDir(folder).filePath(FileNames::freeFileName(folder, name));
    }
    if (!QDir().rename(unpacked, target)) {
        // Another file system: copy the tree.
        QDir().mkpath(target);
        QDirIterator files(unpacked, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString from = files.next();
            // The path relative to the unpacked folder is kept, so "img/a.png" lands in "img"
            // under the target.
            const QString to = QDir(target).filePath(QDir(unpacked).relativeFilePath(from));
            QDir().mkpath(QFileInfo(to).absolutePath());
            if (!QFile::copy(from, to)) {
                // A partial copy is removed whole; the target name was free before, so nothing
                // older is lost.
                QDir(target).removeRecursively();
                return Error(QStringLiteral("The project could not be copied."));
            }
        }
    }
    return target;
}

} // namespace studysets
