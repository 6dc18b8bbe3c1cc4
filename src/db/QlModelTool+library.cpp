// SPDX-License-Identifier: AGPL-3.0-or-later
// The document library: folders and document files below the documents folder, the folder
// the library shows, searches of the folder tree, the document records of the store, and
// deleting a document with its file. Relative paths are relative to the documents folder.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

// Keeps the document library in step with the disk and the store. Folder listings go from a
// relative path through allPathNameForPathFile to the disk and come back as paths relative to the
// documents folder, while document queries go through fetchRecords or fetchRows. The shown folder
// is not held in a member: it is kept in the user defaults and read again on each call, and when
// m_dbContainer is set the folder methods answer nothing and change nothing. Deleting a document
// removes its record and files and then notes its identity in the settings record, where
// forgetDeletedBook can strike it out again.
Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace {

const QString kCurrentDirectory = QStringLiteral("quillon_currentdirectory");

// The match is case-sensitive and on the whole name. The folder lists call it just while the
// current folder is empty, so a folder named Inbox further down is still listed.
bool isReservedTopName(const QString &name)
{
    static const QStringList reserved{
        QStringLiteral("CV3NotebookDatabase"), QStringLiteral("ExportedOmniOutlinerFiles"),
        QStringLiteral("ExportedWordOutlinerFiles"), QStringLiteral("Inbox")};
    return reserved.contains(name);
}

// Gives the text after the last dot in lower case, so "Lecture.PDF" yields "pdf" and a name
// without a dot yields an empty string. The callers can then compare with lower-case literals.
QString lowerSuffix(const QString &name)
{
    return QFileInfo(name).suffix().toLower();
}

bool isSupportedExtension(const QString &extension)
{
    static const QStringList supported{
        QStringLiteral("epub"), QStringLiteral("pdf"), QStringLiteral("mp4"), QStringLiteral("mov"),
        QStringLiteral("m4v"),  QStringLiteral("m4a"), QStringLiteral("mp3")};
    return supported.contains(extension.toLower());
}

// Sorts in place by the rules of the locale and without regard to case. The comparison has to stay
// a strict "less than": with "<= 0" two equal names would each sort before the other, which
// std::sort does not allow.
void sortLocalized(QStringList &paths)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(paths.begin(), paths.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

// Leaves out the slash when the folder is empty, so "a.pdf" stays "a.pdf" and does not turn into
// the absolute path "/a.pdf"; inside "Math" it becomes "Math/a.pdf".
QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

} // namespace

QString QlModelTool::documentsFolder()
{
    return QlAppServices::instance().documentPath();
}

// cleanPath folds "." and ".." and doubled slashes in the text alone. It does not check that the
// result still lies below the documents folder; folderInsideDocuments does that for folders.
QString QlModelTool::allPathNameForPathFile(const QString &pathFile)
{
    return QDir::cleanPath(documentsFolder() + QLatin1Char('/') + pathFile);
}

// Walks the whole tree below the folder and returns folders and files alike, relative to the
// folder asked for. Linked folders are listed but not entered, because the iterator is not told to
// follow links. A path that is no folder gives an empty list.
QStringList QlModelTool::subpathsAtPath(const QString &folder)
{
    const QString root = allPathNameForPathFile(folder);
    if (!QFileInfo(root).isDir())
        return {};
    QStringList paths;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << base.relativeFilePath(it.next());
    return paths;
}

// Lists one level and returns bare names, so callers must put the folder in front again with
// joined(). A folder that does not exist gives an empty list.
QStringList QlModelTool::contentsAtPath(const QString &folder)
{
    return QDir(allPathNameForPathFile(folder))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                   QDir::Name);
}

// Brings a folder value from the defaults or a caller into relative form. With documents at
// "/docs", "/docs/Math/Algebra" becomes "Math/Algebra", while "/docs2/Math" does not start with
// "/docs/" and is refused.
QString QlModelTool::folderInsideDocuments(const QString &folder)
{
    if (folder.isEmpty())
        return QStringLiteral("");
    const QString root = QDir::cleanPath(documentsFolder());
    if (QDir::isAbsolutePath(folder)) {
        // Earlier builds stored the absolute folder of the last document read.
        const QString full = QDir::cleanPath(folder);
        if (root.isEmpty() || !full.startsWith(root + QLatin1Char('/')))
            return QStringLiteral("");
        return full.mid(root.size() + 1);
    }
    // Cleaning comes before the tests, so a climb hidden in the middle is seen: "Math/../../x"
    // becomes "../x" and is refused, while "Math/../Art" becomes "Art" and is kept.
    const QString relative = QDir::cleanPath(folder);
    if (relative == QLatin1String(".") || relative == QLatin1String("..") ||
        relative.startsWith(QLatin1String("../")))
        return QStringLiteral("");
    return relative;
}

// The stored value is checked again on every read, since it may have been written in another form
// than setCurrentFolder writes now.
QString QlModelTool::currentFolder()
{
    if (m_dbContainer)
        return QStringLiteral("");
    return folderInsideDocuments(
        UserDefaults::standardUserDefaults()->stringForKey(kCurrentDirectory));
}

void QlModelTool::setCurrentFolder(const QString &folder)
{
    if (m_dbContainer)
        return;
    // ".." is handled before folderInsideDocuments, which would refuse it. A null folder is passed
    // on as null, because null, unlike an empty string, removes the stored key below.
    const QString target =
        folder == QLatin1String("..") ? parentFolder()
                                      : (folder.isNull() ? folder : folderInsideDocuments(folder));
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    if (target.isNull())
        defaults->removeObjectForKey(kCurrentDirectory);
    else
        defaults->setStringForKey(target, kCurrentDirectory);
    // The value is written before the notification goes out, so an observer that calls
    // currentFolder() already gets the new folder. The notification is posted even when the folder
    // is the same as before.
    defaults->synchronize();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CurrFolderChanged"),
                                                              this);
}

// "Math/Algebra" gives "Math". The result is null when the current folder is empty, and
// setCurrentFolder("..") then clears the stored key.
QString QlModelTool::parentFolder()
{
    if (m_dbContainer)
        return {};
    const QString current = currentFolder();
    if (current.isEmpty())
        return {};
    const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("") : current.left(slash);
}

QStringList QlModelTool::getSubFolders(bool includingSets)
{
    if (m_dbContainer)
        return {};
    const QString current = currentFolder();
    if (!QFileInfo(allPathNameForPathFile(current)).isDir())
        return {};
    QStringList kept;
    for (const QString &name : globalInstance()->contentsAtPath(current)) {
        if (current.isEmpty() && isReservedTopName(name))
            continue;
        // The name tests come before the isDir() test, so the disk is not asked about entries that
        // are left out anyway. Study sets are folders with a suffix of their own, which is why
        // includingSets is decided on the suffix.
        const QString ext = lowerSuffix(name);
        if (ext == QLatin1String("corvanellebackupall"))
            continue;
        if (!includingSets && ext == QLatin1String("corvanelleset"))
            continue;
        const QString relative = joined(current, name);
        if (QFileInfo(allPathNameForPathFile(relative)).isDir())
            kept << relative;
    }
    sortLocalized(kept);
    return kept;
}

QStringList QlModelTool::getSubDocuments()
{
    if (m_dbContainer)
        return {};
    const QString current = currentFolder();
    if (!QFileInfo(allPathNameForPathFile(current)).isDir())
        return {};
    QStringList kept;
    for (const QString &name : globalInstance()->contentsAtPath(current)) {
        if (current.isEmpty() && isReservedTopName(name))
            continue;
        if (isSupportedExtension(lowerSuffix(name)))
            kept << joined(current, name);
    }
    sortLocalized(kept);
    return kept;
}

// Serves both searches: studySets picks between the study set suffix and the supported document
// suffixes. Results keep the order of the directory walk and are not sorted.
QStringList QlModelTool::searchFolderTree(const QString &text, bool studySets)
{
    if (text.isEmpty())
        return {};
    QStringList kept;
    for (const QString &path : globalInstance()->subpathsAtPath(QStringLiteral(""))) {
        if (isReservedTopName(path))
            continue;
        const QString ext = lowerSuffix(path);
        if (studySets ? ext != QLatin1String("corvanelleset") : !isSupportedExtension(ext))
            continue;
        const QFileInfo info(path);
        // Cuts the suffix and its dot, so a search for "pdf" does not hit every PDF.
        // "Math/Algebra.pdf" has 16 characters, and 16 - 3 - 1 leaves the 12 of "Math/Algebra".
        // Folder names stay in the stem, so "math" finds this document too.
        const QString stem =
            info.suffix().isEmpty() ? path : path.left(path.size() - info.suffix().size() - 1);
        if (stem.contains(text, Qt::CaseInsensitive))
            kept << path;
    }
    return kept;
}

QStringList QlModelTool::searchCorvanelleSet(const QString &text)
{
    return searchFolderTree(text, true);
}

QStringList QlModelTool::searchDocuments(const QString &text)
{
    return searchFolderTree(text, false);
}

QList<QlBook *> QlModelTool::getBooks()
{
    store::FetchRequest request(QStringLiteral("Book"));
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    QList<QlBook *> books;
    for (store::Record *record : fetchRecords(request)) {
        if (auto *book = dynamic_cast<QlBook *>(record))
            books << book;
    }
    return books;
}

QList<QVariantMap> QlModelTool::getBooksAsRows()
{
    store::FetchRequest request(QStringLiteral("Book"));
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    request.setPropertiesToFetch({dbquery::kObjectID, QStringLiteral("md5"),
                                  QStringLiteral("md5long"), QStringLiteral("path"),
                                  QStringLiteral("file")});
    return fetchRows(request);
}

// Counts the fetched ids, so no record has to be turned into a document object.
qint64 QlModelTool::getBooksCount()
{
    return fetchIds(store::FetchRequest(QStringLiteral("Book"))).size();
}

QList<QVariantMap> QlModelTool::getBookFiles()
{
    store::FetchRequest request(QStringLiteral("Book"));
    request.setPropertiesToFetch(
        {QStringLiteral("path"), QStringLiteral("file"), QStringLiteral("md5long")});
    return fetchRows(request);
}

QList<QlBookConfig *> QlModelTool::getBookConfigs()
{
    QList<QlBookConfig *> configs;
    for (store::Record *record : fetchRecords(store::FetchRequest(QStringLiteral("BookConfig")))) {
        if (auto *config = dynamic_cast<QlBookConfig *>(record))
            configs << config;
    }
    return configs;
}

// Asks for the configurations of all documents in one query. The same list is bound to both
// columns, since a configuration may hold the identity as md5long or as md5.
QList<QlBookConfig *> QlModelTool::getBookConfigsByBooks(const QList<QlBook *> &books)
{
    QStringList ids;
    for (QlBook *book : books)
        ids << book->md5real();
    QList<QlBookConfig *> configs;
    for (store::Record *record : fetchRecords(dbquery::request(
             QStringLiteral("BookConfig"), QStringLiteral("md5long in %@ or md5 in %@"),
             {dbquery::listValue(ids), dbquery::listValue(ids)}))) {
        if (auto *config = dynamic_cast<QlBookConfig *>(record))
            configs << config;
    }
    return configs;
}

bool QlModelTool::hasThumbnailForMd5(const QString &md5)
{
    const QString path =
        QlStorePaths::sideFilePath(QlStorePaths::storePathOf(managedObjectContext()), md5);
    if (path.isEmpty())
        return false;
    // An empty file counts as no thumbnail, so existence alone is not enough.
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// Collects the names in one pass over the folder, so a caller with many documents can look each up
// in the set instead of asking the disk each time as hasThumbnailForMd5 does. Without a store path
// the set is empty.
QSet<QString> QlModelTool::sideFileNames()
{
    QSet<QString> names;
    const QString storePath = QlStorePaths::storePathOf(managedObjectContext());
    if (storePath.isEmpty())
        return names;
    // Names only: no file is looked at one by one.
    QDirIterator it(QlStorePaths::filesFolder(storePath),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.insert(it.fileName());
    }
    return names;
}

// The file of a document record, only when it lies inside the documents folder: `path` and
// `file` arrive from notebook files, backups and sync, and a crafted "../" or a symlinked
// folder must not make us delete something elsewhere.
static QString documentFileInside(QlBook *book, const QString &folder)
{
    const QString full = book->absolutePathIn(folder);
    if (full.isEmpty())
        return {};
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The folder is resolved, not the file itself. A document that is a link is therefore judged
    // by where the link lies, and removing it takes the link and not its target.
    const QString parent = QFileInfo(QFileInfo(full).absolutePath()).canonicalFilePath();
    if (root.isEmpty() || parent.isEmpty())
        return full; // nothing there to delete; the lexical check above already holds
    // The added slash keeps a sibling with a longer name out: "/docs2" starts with "/docs" but not
    // with "/docs/".
    if (parent != root && !parent.startsWith(root + QLatin1Char('/')))
        return {};
    return full;
}

void QlModelTool::deleteBookByMd5(const QString &md5)
{
    store::Context *context = managedObjectContext();
    QlBook *book = getBookFromMd5(md5);
    if (!context || !book || book->file().isEmpty())
        return;
    // Everything needed later is read from the record before deleteObject, as the record must not
    // be used once it is deleted.
    const QString folder = documentPathFromContext();
    const QString pathFile = book->pathFile();
    const QString identity = book->md5real();
    const QString file = documentFileInside(book, folder);
    context->deleteObject(book);

    if (file.isEmpty()) {
        qCWarning(lcDb).noquote() << QStringLiteral(
                                         "Delete file error:%1 lies outside the documents folder")
                                         .arg(pathFile);
    } else {
        // The companions carry the full file name plus a suffix, such as "a.pdf.md5", and may well
        // not exist, so their results are ignored. For the document itself a failed removal is
        // reported just when the file is still there; one that was already gone is no error.
        const bool removed = QFile::remove(file);
        QFile::remove(file + QStringLiteral(".md5"));
        QFile::remove(file + QStringLiteral(".texts"));
        if (!removed && QFileInfo::exists(file)) {
            qCWarning(lcDb).noquote() << QStringLiteral("Delete file error:%1").arg(file);
            // The shell words this as an alert with the file name and offers to show the file.
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("FileDeletionFailed"), this,
                {{QStringLiteral("path"), file},
                 {QStringLiteral("name"), QFileInfo(file).fileName()}});
        }
    }

    // The deletion is noted even when the file was refused or could not be removed, because the
    // record is gone in each case.
    store::Record *setting = getSetting();
    if (!setting)
        return;
    // toMap() and toList() give copies, so the changed list has to go back into the map and the
    // map back into the record, or the entry would be lost.
    QVariantMap status = setting->valueForKey(QStringLiteral("uistatus")).toMap();
    QVariantList deleted = status.value(QStringLiteral("delbooks")).toList();
    deleted << QVariantMap{{QStringLiteral("md5"), identity}, {QStringLiteral("file"), pathFile}};
    status.insert(QStringLiteral("delbooks"), deleted);
    setting->setValueForKey(QStringLiteral("uistatus"), status);
}

void QlModelTool::forgetDeletedBook(const QString &identity)
{
    store::Record *setting = getSetting();
    if (!setting)
        return;
    QVariantMap status = setting->valueForKey(QStringLiteral("uistatus")).toMap();
    QVariantList deleted = status.value(QStringLiteral("delbooks")).toList();
    const qsizetype before = deleted.size();
    // Runs from the end so that removeAt does not shift entries still to be looked at. All entries
    // with this identity go, because deleteBookByMd5 appends without looking for an earlier one.
    for (qsizetype i = deleted.size() - 1; i >= 0; --i) {
        if (deleted.at(i).toMap().value(QStringLiteral("md5")).toString().compare(
                identity, Qt::CaseInsensitive) == 0)
            deleted.removeAt(i);
    }
    // With nothing removed the record is left untouched, so no needless change is put into the
    // store.
    if (deleted.size() == before)
        return;
    status.insert(QStringLiteral("delbooks"), deleted);
    setting->setValueForKey(QStringLiteral("uistatus"), status);
}

// Reads the defaults on first use and then answers from m_bookmarkedDirs. While that map is empty
// each call reads again; a value of another type or one that does not decode leaves it empty.
QVariantMap QlModelTool::bookmarkedDirs()
{
    if (m_bookmarkedDirs.isEmpty()) {
        const QVariant stored =
            UserDefaults::standardUserDefaults()->objectForKey(QStringLiteral("quillon_bookmarkedfolders"));
        if (stored.typeId() == QMetaType::QByteArray) {
            const Result<QVariant> decoded = Archive::decodeAs(stored.toByteArray(), Archive::Type::Map);
            if (decoded)
                m_bookmarkedDirs = decoded->toMap();
        }
    }
    return m_bookmarkedDirs;
}

void QlModelTool::addDocLinkName(const QString &folder, const QString &name)
{
    // Only a folder we can read now is worth remembering.
    const QFileInfo info(folder);
    if (name.isEmpty() || !info.isDir() || !info.isReadable())
        return;
    const QByteArray bookmark = info.absoluteFilePath().toUtf8();
    if (bookmark.isEmpty())
        return;
    // Starts from the stored entries, loading them if needed, because the whole map is written
    // back and a bare new one would drop the earlier names. A name already in use gets the new
    // folder.
    QVariantMap dirs = bookmarkedDirs();
    dirs.insert(name, bookmark);
    m_bookmarkedDirs = dirs;
    UserDefaults::standardUserDefaults()->setObjectForKey(
        Archive::encode(dirs), QStringLiteral("quillon_bookmarkedfolders"));
}
