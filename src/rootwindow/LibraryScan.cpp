// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryScan.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/AppFolders.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/ObjectId.h>

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString kObjectID = QStringLiteral("objectID");
constexpr int kSaveEvery = 100;

QString text(const QVariantMap &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

// A record's identity key: its long identity, else its short one.
QString keyOf(const QVariantMap &row)
{
    const QString full = text(row, "md5long");
    return full.isEmpty() ? text(row, "md5") : full;
}

QString joinLocation(const QString &path, const QString &file)
{
    return path.isEmpty() ? file : path + QLatin1Char('/') + file;
}

// Candidates: every file below the study folder (folders are never documents), relative and
// in sorted order, with dot files and dot folders left out (Linux has no hidden flag; a
// leading dot is how files hide).
QStringList candidatesIn(const QString &root, bool *listed)
{
    const QFileInfo info(root);
    *listed = info.isDir() && info.isReadable() && info.isExecutable();
    QStringList out;
    if (!*listed)
        return out;
    const QDir base(root);
    const qsizetype prefix = base.absolutePath().size() + 1;
    const QFileInfoList top =
        base.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : top) {
        const QString name = entry.fileName();
        if (LibraryScan::isSkippedFolder(name))
            continue;
        if (!entry.isDir()) {
            out << name;
            continue;
        }
        if (entry.isSymLink())
            continue;
        QDirIterator it(entry.absoluteFilePath(),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (it.fileInfo().isDir())
                continue;
            const QString relative = it.filePath().mid(prefix);
            // Anything inside a dot folder is hidden with it.
            if (relative.contains(QLatin1String("/.")))
                continue;
            out << relative;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString suffixOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

qint64 nanosecondsOf(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool insideBackupFolder(const QString &relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (int i = 0; i + 1 < parts.size(); ++i) {
        if (QFileInfo(parts.at(i)).suffix().compare(QLatin1String("corvanellebackupall"),
                                                     Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void removeCacheFile(const QString &tempPath, const QString &relative)
{
    if (tempPath.isEmpty() || relative.isEmpty())
        return;
    // The location comes from a record that other devices may have written: only a file that
    // resolves inside the cache folder is removed.
    const QString folder = tempPath + QStringLiteral("/EPubCacheFiles");
    for (const QString &name : {relative, relative + QStringLiteral(".2")}) {
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
        if (AppFolders::isInside(path, folder))
            QFile::remove(path);
    }
}

} // namespace

bool LibraryScan::isDocumentExtension(const QString &suffix)
{
    static const QSet<QString> kinds{QStringLiteral("epub"), QStringLiteral("pdf"),
                                     QStringLiteral("mp4"),  QStringLiteral("mov"),
                                     QStringLiteral("m4v"),  QStringLiteral("m4a"),
                                     QStringLiteral("mp3")};
    return kinds.contains(suffix.toLower());
}

bool LibraryScan::isSkippedFolder(const QString &firstComponent)
{
    return firstComponent == QLatin1String("CV3NotebookDatabase")
           || firstComponent == QLatin1String("ExportedOmniOutlinerFiles")
           || firstComponent == QLatin1String("ExportedWordOutlinerFiles")
           || firstComponent == QLatin1String("Inbox");
}

QString LibraryScan::sidecarPath(const QString &documentPath)
{
    return documentPath + QStringLiteral(".md5");
}

QString LibraryScan::identityOf(const QString &documentPath, bool *computed)
{
    if (computed)
        *computed = false;
    const QString sidecar = sidecarPath(documentPath);
    // Plain status calls: a rescan reads the dates of every document and its sidecar, and this
    // is most of what an unchanged rescan costs.
    struct stat doc {};
    struct stat side {};
    if (::stat(QFile::encodeName(sidecar).constData(), &side) == 0 && S_ISREG(side.st_mode)
        && side.st_size == 64 && ::stat(QFile::encodeName(documentPath).constData(), &doc) == 0) {
        // A sidecar is trusted while the document is not newer than it. A copy that keeps an
        // older date (cp -p, a restored backup) still changes the file's status time, so the
        // sidecar must also be newer than that, or the old identity would stick to new content.
        // A modification date in the future counts from the file's creation instead.
        const qint64 written = nanosecondsOf(side.st_mtim);
        qint64 dated = nanosecondsOf(doc.st_mtim);
        if (dated > QDateTime::currentMSecsSinceEpoch() * 1000000) {
            const QDateTime born = QFileInfo(documentPath).birthTime();
            if (born.isValid())
                dated = born.toMSecsSinceEpoch() * 1000000;
        }
        if (dated <= written && nanosecondsOf(doc.st_ctim) <= written) {
            QFile in(sidecar);
            if (in.open(QIODevice::ReadOnly)) {
                const QString stored = QString::fromUtf8(in.readAll());
                if (stored.size() == 64)
                    return stored;
            }
        }
    }
    const QString identity = QlDocIdentity::BookMd5FromPath(documentPath);
    if (identity.isEmpty())
        return {};
    if (computed)
        *computed = true;
    // A plain write, not an atomic one: a sidecar cut short (crash, full disk) is shorter than
    // an identity and is never trusted, so it costs only a computation next time, while the
    // temporary file and the flush of an atomic save cost more than computing the identity.
    QFile out(sidecar);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(identity.toUtf8()); // an unwritable sidecar only means computing again
    return identity;
}

LibraryScanResult LibraryScan::run(QlModelTool &tool, const LibraryScanInput &input)
{
    LibraryScanResult result;
    store::Context *context = tool.managedObjectContext();
    if (!context)
        return result;
    const bool onMain = QThread::currentThread() == context->thread()
                        && input.breathe != nullptr;
    if (!onMain && !context->hasChanges())
        context->reset();
    QElapsedTimer breath;
    breath.start();
    auto breathe = [&] {
        if (onMain && breath.elapsed() > 4000) {
            input.breathe();
            breath.restart();
        }
    };

    // 2, 3. Identities of the document files; the first file of an identity in path order
    // keeps it, so the record does not flip between two copies from scan to scan.
    const QStringList candidates = candidatesIn(input.studyPath, &result.listed);
    if (!result.listed)
        return result; // an unlistable folder says nothing about which documents are gone
    QHash<QString, QString> fileMap; // identity -> relative path
    fileMap.reserve(1543);
    QStringList fileOrder;
    QSet<QString> unreadable; // relative paths of documents that exist but cannot be read now
    const QDir base(input.studyPath);
    for (const QString &relative : candidates) {
        breathe();
        const QString name = relative.section(QLatin1Char('/'), -1);
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString suffix = suffixOf(name);
        if (suffix.compare(QLatin1String("md5"), Qt::CaseInsensitive) == 0)
            continue;
        if (!isDocumentExtension(suffix)
            || isSkippedFolder(relative.section(QLatin1Char('/'), 0, 0))
            || insideBackupFolder(relative))
            continue;
        bool computed = false;
        const QString identity = identityOf(base.filePath(relative), &computed);
        if (computed)
            ++result.identitiesComputed;
        if (identity.isEmpty()) {
            unreadable.insert(relative);
            continue;
        }
        if (!fileMap.contains(identity)) {
            fileMap.insert(identity, relative);
            fileOrder << identity;
        }
    }

    // 4. Duplicate records: the first of a key in file-name order stays.
    store::FetchRequest request(QlBook::entityName());
    request.setPropertiesToFetch({kObjectID, QStringLiteral("md5"), QStringLiteral("md5long"),
                                  QStringLiteral("file"), QStringLiteral("path"),
                                  QStringLiteral("bookurl"), QStringLiteral("currenttopicid")});
    QList<QVariantMap> records = tool.fetchRows(request);
    {
        // The locale's order of file names, through sort keys made once per record.
        const QCollator collator;
        QList<std::pair<QCollatorSortKey, qsizetype>> order;
        order.reserve(records.size());
        for (qsizetype i = 0; i < records.size(); ++i)
            order.emplace_back(collator.sortKey(text(records.at(i), "file").toLower()), i);
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
            return a.first.compare(b.first) < 0;
        });
        QList<QVariantMap> sorted;
        sorted.reserve(records.size());
        for (const auto &entry : std::as_const(order))
            sorted << records.at(entry.second);
        records = std::move(sorted);
    }
    QHash<QString, int> recordMap; // identity (short and long) -> index in records
    QSet<QString> keys;
    for (qsizetype i = 0; i < records.size();) {
        const QVariantMap &row = records.at(i);
        const QString key = keyOf(row);
        if (keys.contains(key)) {
            if (store::Record *dup = context->objectWithId(row.value(kObjectID).value<store::ObjectId>()))
                context->deleteObject(dup);
            ++result.recordsDeleted;
            records.removeAt(i);
            continue;
        }
        keys.insert(key);
        ++i;
    }
    auto indexRecords = [&] {
        recordMap.clear();
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QVariantMap &row = records.at(i);
            if (!recordMap.contains(text(row, "md5")))
                recordMap.insert(text(row, "md5"), int(i));
            if (!text(row, "md5long").isEmpty())
                recordMap.insert(text(row, "md5long"), int(i));
        }
    };
    indexRecords();
    tool.savedb();

    // 5. Documents still without a thumbnail.
    {
        store::FetchRequest missing(QlBook::entityName());
        missing.setPredicateFormat(QStringLiteral("thumbnail == nil"));
        missing.setPropertiesToFetch(request.propertiesToFetch());
        for (const QVariantMap &row : tool.fetchRows(missing)) {
            const QString key = keyOf(row);
            if (tool.hasThumbnailForMd5(key))
                continue;
            QVariantMap entry{{QStringLiteral("file"),
                               joinLocation(text(row, "path"), text(row, "file"))},
                              {QStringLiteral("md5"), key},
                              {QStringLiteral("docdir"), input.studyPath}};
            if (!text(row, "bookurl").isEmpty())
                entry.insert(QStringLiteral("bookurl"), text(row, "bookurl"));
            result.info << entry;
        }
    }

    // 6. Files and records.
    QSet<int> found; // indexes of records whose document was met
    auto checkLocation = [&](int index, const QString &relative) {
        QVariantMap &row = records[index];
        found.insert(index);
        const QString stored = joinLocation(text(row, "path"), text(row, "file"));
        const QVariant storedPath = row.value(QStringLiteral("path"));
        // A document where its record says, with its folder stored, needs no record loaded.
        if (stored == relative && storedPath.isValid() && !storedPath.isNull())
            return;
        auto *book = dynamic_cast<QlBook *>(
            context->objectWithId(row.value(kObjectID).value<store::ObjectId>()));
        if (!book)
            return;
        if (stored != relative) {
            const QString file = relative.section(QLatin1Char('/'), -1);
            const QString path = relative.contains(QLatin1Char('/'))
                                     ? relative.section(QLatin1Char('/'), 0, -2)
                                     : QString();
            book->setFile(file);
            book->setPath(path);
            row.insert(QStringLiteral("file"), file);
            row.insert(QStringLiteral("path"), path);
            if (QlBookConfig *config = tool.getConfigOfBook(book))
                config->setTitle(QFileInfo(file).completeBaseName());
        } else {
            book->setPath(QString(""));
            row.insert(QStringLiteral("path"), QString(""));
        }
    };
    for (const QString &identity : std::as_const(fileOrder)) {
        breathe();
        const QString relative = fileMap.value(identity);
        if (auto it = recordMap.constFind(identity); it != recordMap.cend()) {
            checkLocation(*it, relative);
            continue;
        }
        if (identity.size() > 32) {
            const auto shortIt = recordMap.constFind(identity.left(32));
            if (shortIt != recordMap.cend() && text(records.at(*shortIt), "md5long").isEmpty()) {
                QVariantMap &row = records[*shortIt];
                if (auto *book = dynamic_cast<QlBook *>(context->objectWithId(
                        row.value(kObjectID).value<store::ObjectId>())))
                    book->setMd5long(identity);
                row.insert(QStringLiteral("md5long"), identity);
                recordMap.insert(identity, *shortIt);
                checkLocation(*shortIt, relative);
                continue;
            }
        }
        // Every lookup also walks the records not yet saved; saving now and then keeps that
        // walk short, so a first scan of a large folder grows linearly with its documents.
        if (result.recordsCreated > 0 && result.recordsCreated % kSaveEvery == 0)
            tool.savedb();
        auto *book = dynamic_cast<QlBook *>(context->insertNewObject(QlBook::entityName()));
        if (!book)
            continue;
        ++result.recordsCreated;
        const QString file = relative.section(QLatin1Char('/'), -1);
        const QString path =
            relative.contains(QLatin1Char('/')) ? relative.section(QLatin1Char('/'), 0, -2)
                                                : QString(QLatin1String(""));
        book->setAuthor(QString(QLatin1String("")));
        book->setIdentity(identity);
        book->setFile(file);
        book->setPath(path);
        book->setLastvisit(input.now.isValid() ? input.now : QDateTime::currentDateTimeUtc());
        QlBookConfig *config = tool.getConfigOfBook(book);
        book->setCurrenttopicid(tool.getMyTopicOfBook(book));
        if (config && config->taglist().isEmpty() && !input.currentTag.isEmpty()
            && !input.cloudDownloaded.contains(book->md5())) {
            if (QlBookTag *tag = tool.getBookTag(input.currentTag))
                config->setTaglist(tag->tagid());
        }
        tool.forgetDeletedBook(book->md5real());
        QVariantMap row{{kObjectID, QVariant::fromValue(book->objectId())},
                        {QStringLiteral("file"), file},
                        {QStringLiteral("path"), path},
                        {QStringLiteral("md5"), book->md5()},
                        {QStringLiteral("md5long"), book->md5long()},
                        {QStringLiteral("bookurl"), book->bookurl()}};
        records << row;
        const int index = int(records.size() - 1);
        recordMap.insert(book->md5(), index);
        if (!book->md5long().isEmpty())
            recordMap.insert(book->md5long(), index);
        found.insert(index);
        QVariantMap entry{{QStringLiteral("file"), book->pathFile()},
                          {QStringLiteral("md5"), book->md5real()},
                          {QStringLiteral("new"), true},
                          {QStringLiteral("docdir"), input.studyPath}};
        if (!book->bookurl().isEmpty())
            entry.insert(QStringLiteral("bookurl"), book->bookurl());
        result.info << entry;
    }

    // 7. Records whose document is gone. A document that exists but cannot be read right now
    // (locked, still being copied) keeps its record.
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        breathe();
        if (found.contains(int(i)))
            continue;
        const QVariantMap &row = records.at(i);
        const QString location = joinLocation(text(row, "path"), text(row, "file"));
        if (unreadable.contains(location))
            continue;
        removeCacheFile(input.tempPath, location);
        if (store::Record *gone =
                context->objectWithId(row.value(kObjectID).value<store::ObjectId>()))
            context->deleteObject(gone);
        ++result.recordsDeleted;
    }

    // 8.
    tool.savedb();
    return result;
}
