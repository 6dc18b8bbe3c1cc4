// SPDX-License-Identifier: AGPL-3.0-or-later
// Placing documents in the cloud drive: names, containment, the switches and replacement
// uploads, and the lists the user's choices leave.
#include "DriveDocuments.h"

#include "CloudSyncLog.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace cloudsync {

// The list and the marks of the last session are loaded at once. Containment can then be answered
// before the first report, and an edit made since the last sync is still recognised.
DriveDocuments::DriveDocuments(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    m_passTimer = new QTimer(this);
    m_passTimer->setSingleShot(true);
    connect(m_passTimer, &QTimer::timeout, this, [this] { delayiCloudFilesDidChange(); });
    loadList();
    loadMarks();
}

DriveDocuments::~DriveDocuments() = default;

// Turns a local relative path into its drive name: "a:b|c.pdf" becomes "a(-c-)b(-v-)c.pdf". The
// replacements contain neither character, so encoding a name twice changes nothing more.
// m_cloudFiles, m_marks, m_writingFiles and the filtered list are keyed by this form.
QString DriveDocuments::iCloudFileName(const QString &name)
{
    QString out = name;
    out.replace(QLatin1Char(':'), QStringLiteral("(-c-)"));
    out.replace(QLatin1Char('|'), QStringLiteral("(-v-)"));
    return out;
}

// The way back from a drive name to the local relative path. Documents store this form in
// pathFile(), so it is the one to compare with them.
QString DriveDocuments::OSFileName(const QString &name)
{
    QString out = name;
    out.replace(QStringLiteral("(-v-)"), QStringLiteral("|"));
    out.replace(QStringLiteral("(-c-)"), QStringLiteral(":"));
    return out;
}

bool DriveDocuments::isPdf(const QString &path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("pdf");
}

// Methods below use m_env.store without a null check once this has returned true.
bool DriveDocuments::available() const
{
    return m_env.store && m_env.store->quickCloudCheck();
}

void DriveDocuments::post(const QString &name, const QVariantMap &info)
{
    if (m_env.post)
        m_env.post(name, info);
}

// Gives the absolute path for a drive name, or an empty string when the name may not be used.
// Callers have to check for empty before they read, write or delete.
QString DriveDocuments::localPathFor(const QString &name) const
{
    const QString local = OSFileName(name);
    // The decoded name is checked, since that is the one that reaches the file system.
    if (!drive::iCloud::isSafeName(local))
        return {};
    // Empty when the documents folder does not exist, and then each name is refused.
    const QString root = QDir(m_env.documentsFolder).canonicalPath();
    if (root.isEmpty())
        return {};
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + local);
    // The deepest existing part, symbolic links resolved, must lie inside the folder.
    QString probe = path;
    // The file and its folders may not exist yet, and canonicalFilePath() gives nothing for a
    // missing path. For root/Math/x.pdf without a Math folder the probe climbs to the root, and
    // the name is accepted.
    while (!QFileInfo::exists(probe) && probe.size() > root.size())
        probe = QFileInfo(probe).path();
    const QString real = QFileInfo(probe).canonicalFilePath();
    // If Math is a link to a folder elsewhere, its resolved path does not begin with the root and
    // the name is refused. The added slash keeps a neighbour such as "Docs2" from passing as part
    // of "Docs".
    if (real != root && !real.startsWith(root + QLatin1Char('/')))
        return {};
    if (QFileInfo(path).isSymLink()) {
        const QString target = QFileInfo(path).canonicalFilePath();
        if (!target.isEmpty() && !target.startsWith(root + QLatin1Char('/')))
            return {};
    }
    return path;
}

// No value means there is no such file, or that it is a folder. An empty file gives 0, so the two
// can be told apart.
std::optional<qint64> DriveDocuments::localSize(const QString &localPath) const
{
    const QFileInfo info(localPath);
    if (localPath.isEmpty() || !info.isFile())
        return std::nullopt;
    return info.size();
}

// --- Containment ---

bool DriveDocuments::containsFile(const QString &name) const
{
    // Expects the encoded drive name; a local path goes through iCloudFileName() first.
    if (!m_env.store || name.isEmpty())
        return false;
    // Asked first so that a removal wins: m_cloudFiles changes only with a pass and may still list
    // a file already deleted through the store.
    if (m_env.store->removedFiles().contains(name))
        return false;
    // Likewise a file just added through the store counts before a pass has listed it.
    return m_cloudFiles.contains(name) || m_env.store->addedFiles().contains(name);
}

bool DriveDocuments::containsBook(QlBook *book) const
{
    return book && containsFile(iCloudFileName(book->pathFile()));
}

// Takes a local relative path, not a drive name. True means the drive has the file and both sizes
// are known and equal; an edit that leaves the size as it was is not noticed here.
bool DriveDocuments::pathFileInCloud(const QString &relativePath) const
{
    const QString name = iCloudFileName(relativePath);
    if (!containsFile(name) || !m_env.store)
        return false;
    const std::optional<qint64> cloud = m_env.store->fileSize(name);
    const std::optional<qint64> local = localSize(localPathFor(name));
    return cloud && local && *cloud == *local;
}

// m_writingFiles holds the names being fetched or renamed. The name must also count as in the
// drive, so the first part of the test can hide a running operation on a removed file.
bool DriveDocuments::isWritingBook(QlBook *book) const
{
    if (!book)
        return false;
    const QString name = iCloudFileName(book->pathFile());
    return containsFile(name) && m_writingFiles.contains(name);
}

QList<QlBook *> DriveDocuments::notebookDocuments(QlTopic *topic) const
{
    QList<QlBook *> books;
    QlModelTool *tool = m_env.tool ? m_env.tool() : nullptr;
    if (!topic || !tool)
        return books;
    // The ids are joined with "|"; empty parts are dropped, so "a||b|" gives a and b. An id the
    // library does not know is left out of the result without notice.
    QStringList ids = topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (!topic->localbookmd5().isEmpty())
        ids << topic->localbookmd5();
    for (const QString &id : std::as_const(ids))
        if (QlBook *book = tool->getBookFromMd5(id))
            books << book;
    return books;
}

bool DriveDocuments::isBooksSynced(QlTopic *topic) const
{
    if (!available())
        return false;
    const QList<QlBook *> books = notebookDocuments(topic);
    // A notebook without documents is not called synced, although the loop below would find
    // nothing missing.
    if (books.isEmpty())
        return false;
    for (QlBook *book : books)
        if (!containsBook(book))
            return false;
    return true;
}

// --- Uploads ---

void DriveDocuments::saveFile(const QString &name, const QString &localPath,
                              std::function<void(const drive::DriveEntry &, const drive::DriveError &)> done)
{
    // The version last synced is the one the upload may replace.
    const QString expected = m_marks.value(name).etag;
    m_env.store->saveAndCloseDocumentWithNameFromFile(
        name, localPath,
        [this, name, localPath, done](const drive::DriveEntry &saved, const drive::DriveError &e) {
            // Marked only after success. After a failed upload the old mark stays, so the local
            // change still counts as an edit and a pass will not replace it.
            if (!e)
                markSynced(name, localPath, saved.etag);
            if (done)
                done(saved, e);
        },
        expected);
}

// Uploads a document, preceded by the ".texts" companion if it is a PDF that has one. `book` must
// not be null.
void DriveDocuments::uploadDocument(QlBook *book,
                                    std::function<void(const drive::DriveEntry &, const drive::DriveError &)> done)
{
    // Path and md5 are read now, so the answer, which may come much later, does not have to touch
    // the book.
    const QString pathFile = book->pathFile();
    const QString name = iCloudFileName(pathFile);
    const QString local = localPathFor(name);
    const QString md5 = book->md5real();
    if (local.isEmpty()) {
        done({}, drive::DriveError::make(drive::DriveBadName, QStringLiteral("The document's path is not safe")));
        return;
    }
    if (isPdf(pathFile)) {
        // Sent without a callback: `done` reports on the document alone, and a failed companion
        // upload does not hold it back.
        const QString companion = local + QStringLiteral(".texts");
        if (QFileInfo(companion).isFile())
            saveFile(iCloudFileName(pathFile + QStringLiteral(".texts")), companion, {});
    }
    saveFile(name, local, [this, md5, done](const drive::DriveEntry &saved, const drive::DriveError &e) {
        if (done)
            done(saved, e);
        if (e) {
            qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
            return;
        }
        // Reached only after a successful upload, so no share is recorded for a file that did not
        // arrive.
        checkShareOfURL(saved.url, saved.name, md5);
    });
}

void DriveDocuments::syncBook(QlBook *book)
{
    if (!available() || !book)
        return;
    // A document already in the drive is not uploaded again; only its share is recorded.
    if (containsBook(book)) {
        const QString name = iCloudFileName(book->pathFile());
        checkShareOfURL(m_env.store->urlForName(name), name, book->md5real());
        return;
    }
    uploadDocument(book, {});
}

// Called from the answer to a document's deletion. If that failed, the companion stays too, so the
// pair is not torn apart.
void DriveDocuments::deleteCompanionAfter(const QString &pathFile, const drive::DriveError &error)
{
    if (!error && isPdf(pathFile))
        m_env.store->deleteDocumentWithName(iCloudFileName(pathFile + QStringLiteral(".texts")), {});
}

// Switches all documents of a notebook on or off in the drive. The blocks are called once per
// handled document and not once for the notebook, and for uploads and deletions only when the
// store answers.
void DriveDocuments::syncAllBookWithBlocks(QlTopic *topic, bool sync, SaveBlock saveBlock, DeleteBlock deleteBlock)
{
    if (!available()) {
        if (m_env.alert)
            m_env.alert(QStringLiteral("iCloudSettingUp"));
        return;
    }
    for (QlBook *book : notebookDocuments(topic)) {
        const QString pathFile = book->pathFile();
        const QString name = iCloudFileName(pathFile);
        const bool there = containsBook(book);
        // Already there: the block is told at once, with an empty URL and no error.
        if (sync && there) {
            checkShareOfURL(m_env.store->urlForName(name), name, book->md5real());
            if (saveBlock)
                saveBlock(name, QUrl(), {});
        } else if (sync) {
            // A file of exactly kSwitchLimit is still uploaded, one byte more is not. The block is
            // not called for a skipped document, so a caller cannot wait for as many calls as
            // there are documents. A missing local file has no size and goes on to the upload.
            const std::optional<qint64> size = localSize(localPathFor(name));
            if (size && *size > kSwitchLimit)
                continue;   // left out of the drive without a message
            uploadDocument(book, [saveBlock](const drive::DriveEntry &saved, const drive::DriveError &e) {
                if (saveBlock)
                    saveBlock(saved.name, saved.url, e);
            });
        } else if (there) {
            // Runs only for documents that are in the drive; switching off one that is not there
            // does nothing and calls no block.
            m_env.store->deleteDocumentWithName(name, [this, pathFile, deleteBlock](const QString &n, const drive::DriveError &e) {
                deleteCompanionAfter(pathFile, e);
                if (deleteBlock)
                    deleteBlock(n, e);
                if (e)
                    qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
            });
        }
    }
}

// `settle` receives the position the switch should end in, not whether the action worked. It is
// not called for a null book or one without a path.
void DriveDocuments::cloudModeSwitchOfBook(QlBook *book, bool on, std::function<void(bool)> settle)
{
    if (!book || book->pathFile().isEmpty())
        return;
    if (!available()) {
        if (on && m_env.alert)
            m_env.alert(QStringLiteral("iCloudWarning"));
        // Puts the switch back where it was, after 200 ms when it was being turned on. With `this`
        // as context the call is dropped if the object is destroyed first.
        QTimer::singleShot(on ? 200 : 0, this, [settle, on] {
            if (settle)
                settle(!on);
        });
        return;
    }
    const QString pathFile = book->pathFile();
    if (on) {
        uploadDocument(book, [settle](const drive::DriveEntry &, const drive::DriveError &e) {
            if (e)
                qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
            // A successful upload leaves the switch on, a failed one turns it back off.
            if (settle)
                settle(!e);
        });
        return;
    }
    m_env.store->deleteDocumentWithName(iCloudFileName(pathFile), [this, pathFile, settle](const QString &, const drive::DriveError &e) {
        deleteCompanionAfter(pathFile, e);
        if (e)
            qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
        // The other way round for a deletion: an error means the file is still in the drive, so
        // the switch goes back on.
        if (settle)
            settle(bool(e));
    });
}

// Sends a changed local file over its copy in the drive. It does not add files: one that is not in
// the drive is left out.
void DriveDocuments::forceUpdateFileInCloud(const QString &relativePath)
{
    const QString name = iCloudFileName(relativePath);
    if (!available() || !containsFile(name))
        return;
    const QString local = localPathFor(name);
    const std::optional<qint64> cloud = m_env.store->fileSize(name);
    const std::optional<qint64> mine = localSize(local);
    // A local file of 5000 bytes against 4800 in the drive is uploaded, 5000 against 5000 is not.
    // An unknown cloud size does not stop the upload, a missing local file does.
    if (!mine || (cloud && *cloud == *mine))
        return;
    if (isPdf(relativePath) && QFileInfo(local + QStringLiteral(".texts")).isFile())
        saveFile(iCloudFileName(relativePath + QStringLiteral(".texts")), local + QStringLiteral(".texts"), {});
    saveFile(name, local, [](const drive::DriveEntry &, const drive::DriveError &e) {
        if (e)
            qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
    });
}

// Replaces a drive document by one under another name in a fixed order: hold the old names back,
// lock the new one, upload it, delete the old document, then its companion. Each step starts from
// the success of the one before, so a failure leaves the old copy in the drive.
void DriveDocuments::updateExistBookWithNewBook(const QString &oldPath, const QString &newPath)
{
    const QString oldName = iCloudFileName(oldPath);
    if (!available() || !containsFile(oldName))
        return;
    const QString newName = iCloudFileName(newPath);
    const QString local = localPathFor(newName);
    if (local.isEmpty())
        return;
    // The old copy leaves the drive only once the new one is there: a failed upload must not
    // take the document from the other devices. Until it has left, a pass here would bring
    // it back as a document of its own when the edit removed its local file, so it is kept
    // from the pass as a copy this device does not want; it is let go once deleted.
    const QString oldLocal = localPathFor(oldName);
    // A name the user had already filtered does not count as held back here; otherwise the release
    // below would undo the user's choice.
    const bool heldBack = !oldLocal.isEmpty() && !QFileInfo::exists(oldLocal) && !filteredFiles().contains(oldName);
    const QString oldCompanion = iCloudFileName(oldPath + QStringLiteral(".texts"));
    const bool companionHeldBack = heldBack && isPdf(oldPath) && containsFile(oldCompanion)
        && !QFileInfo::exists(oldLocal + QStringLiteral(".texts")) && !filteredFiles().contains(oldCompanion);
    if (heldBack)
        removeLocalCacheOfBookName(oldName);
    if (companionHeldBack)
        removeLocalCacheOfBookName(oldCompanion);
    // Set before the upload starts, so a pass running meanwhile does not fetch an older drive copy
    // of the new name over the local file.
    m_lockFiles.insert(newName, QDateTime::currentDateTimeUtc());
    const QString companion = local + QStringLiteral(".texts");
    // size() is 0 for a missing file, so this covers both a missing companion and an empty one.
    if (QFileInfo(companion).size() > 0)
        saveFile(iCloudFileName(newPath + QStringLiteral(".texts")), companion, {});
    // The answers come later and may outlive this object, so each one checks the pointer before
    // using it.
    QPointer<DriveDocuments> self(this);
    // Gone already counts as gone; any other failure leaves the copy held back.
    const auto release = [self](const QString &name, const drive::DriveError &e) {
        if (!self || (e && e.code != drive::DriveMissing))
            return;
        // Read again at this point, because the list may have changed while the upload and
        // deletion ran.
        QStringList filtered = self->filteredFiles();
        if (filtered.removeAll(name))
            self->setFilteredFiles(filtered);
    };
    saveFile(newName, local, [self, oldName, oldPath, oldCompanion, heldBack, companionHeldBack,
                              release](const drive::DriveEntry &, const drive::DriveError &e) {
        if (!self)
            return;
        // Nothing is deleted or released now: the old document stays in the drive for the other
        // devices, and this one still keeps it out of its passes.
        if (e) {
            qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
            return;
        }
        self->m_env.store->deleteDocumentWithName(oldName, [self, oldName, oldPath, oldCompanion, heldBack,
                                                            companionHeldBack, release](const QString &, const drive::DriveError &e) {
            if (!self)
                return;
            if (e)
                qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
            // Comes before the error check below, because "already missing" arrives as an error
            // and release() must still see it.
            if (heldBack)
                release(oldName, e);
            if (e || !isPdf(oldPath))
                return;
            self->m_env.store->deleteDocumentWithName(oldCompanion, [release, oldCompanion, companionHeldBack](
                                                                         const QString &, const drive::DriveError &e) {
                if (companionHeldBack)
                    release(oldCompanion, e);
            });
        });
    });
}

void DriveDocuments::checkShareOfURL(const QUrl &url, const QString &name, const QString &md5)
{
    // The file must be listed (or written by this store) before a share is recorded.
    if (!m_env.store || !containsFile(name) || !m_env.recordShare)
        return;
    m_env.recordShare(url, name, md5);
}

// Drive names that the pass skips. They are kept in the user defaults, so the choice lasts across
// launches.
QStringList DriveDocuments::filteredFiles() const
{
    return QVariant(m_env.defaults->arrayForKey(FilteredFilesKey)).toStringList();
}

void DriveDocuments::setFilteredFiles(const QStringList &names)
{
    m_env.defaults->setObjectForKey(names, FilteredFilesKey);
    m_env.defaults->synchronize();
}

void DriveDocuments::removeLocalCacheOfBook(QlBook *book)
{
    if (book)
        removeLocalCacheOfBookName(iCloudFileName(book->pathFile()));
}

// Only enters the name in the filtered list, which keeps a pass from fetching it again; the local
// file is not touched here. A retrieval with `force` takes the name out again.
void DriveDocuments::removeLocalCacheOfBookName(const QString &name)
{
    if (name.isEmpty())
        return;
    QStringList filtered = filteredFiles();
    if (filtered.contains(name))
        return;
    filtered << name;
    setFilteredFiles(filtered);
}

// Compares the file with the mark of its last sync and does not ask the drive. A local file that
// has no mark counts as different, a missing one does not.
bool DriveDocuments::localDiffersFromCloud(const QString &name) const
{
    const QString local = localPathFor(name);
    return !local.isEmpty() && QFileInfo(local).isFile() && editedSinceMark(name, local);
}

// Uploads the local file even when the sizes are equal, unlike forceUpdateFileInCloud(). `done` is
// called without a check and must hold a function.
void DriveDocuments::uploadLocalCopy(const QString &name, std::function<void(const drive::DriveError &)> done)
{
    const QString local = localPathFor(name);
    if (!available() || local.isEmpty() || !QFileInfo(local).isFile()) {
        done(drive::DriveError::make(drive::DriveNotAvailable, QStringLiteral("The document cannot be uploaded now")));
        return;
    }
    const QString localName = OSFileName(name);
    if (isPdf(localName) && QFileInfo(local + QStringLiteral(".texts")).isFile())
        saveFile(iCloudFileName(localName + QStringLiteral(".texts")), local + QStringLiteral(".texts"), {});
    saveFile(name, local, [done](const drive::DriveEntry &, const drive::DriveError &e) { done(e); });
}

// True means the rename was asked for, not that it worked; the result comes later and is only
// logged. Works for a single file and for a folder.
bool DriveDocuments::renameInCloud(const QString &fromPath, const QString &toPath)
{
    const QString from = iCloudFileName(fromPath);
    const QString to = iCloudFileName(toPath);
    if (!available() || from == to || (!containsFile(from) && !m_env.store->isFolderInCloud(from)))
        return false;
    // Keeps passes from fetching or renaming the old name while the store is still at work on it.
    m_writingFiles.insert(from);
    m_env.store->renameOriginalDocument(from, to, [this, from, to](const drive::DriveError &e) {
        m_writingFiles.remove(from);
        if (e) {
            qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
            return;
        }
        // The sync marks follow the files.
        QHash<QString, Mark> moved;
        // Renaming folder "A" to "B" turns the mark "A/x.pdf" into "B/x.pdf". The added slash
        // leaves "AB.pdf" alone. The new entries are gathered apart because inserting into the
        // hash inside the loop could invalidate the iterator.
        for (auto it = m_marks.begin(); it != m_marks.end();) {
            if (it.key() == from || it.key().startsWith(from + QLatin1Char('/'))) {
                moved.insert(to + it.key().mid(from.size()), it.value());
                it = m_marks.erase(it);
            } else {
                ++it;
            }
        }
        m_marks.insert(moved);
        // Without the moved marks the files would have none under their new names, and each would
        // count as a local edit.
        saveMarks();
    });
    return true;
}

// Fetches the documents linked to a notebook that this library lacks. Does nothing unless the
// environment offers both the link query and the download.
void DriveDocuments::checkDownload(const QString &topicId)
{
    if (topicId.isEmpty() || !m_env.topicLinks || !m_env.downloadLink)
        return;
    QPointer<DriveDocuments> self(this);
    m_env.topicLinks(topicId, [self](const QVariantList &links) {
        if (!self)
            return;
        QlModelTool *tool = self->m_env.tool ? self->m_env.tool() : nullptr;
        // Taken once, so all links are measured against the same moment. A link without a valid
        // date does not expire.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QVariant &v : links) {
            const QVariantMap link = v.toMap();
            const QString md5 = link.value(QStringLiteral("md5")).toString();
            const QDateTime expiry = link.value(QStringLiteral("date")).toDateTime();
            // Published by this account, here already (even without its file), or expired:
            // nothing to fetch.
            if (md5.isEmpty() || link.value(QStringLiteral("mine")).toBool()
                || (tool && tool->getBookFromMd5(md5)) || (expiry.isValid() && expiry < now))
                continue;
            self->m_env.downloadLink(link.value(QStringLiteral("filename")).toString(),
                                     QUrl(link.value(QStringLiteral("url")).toString()), md5);
        }
    });
}

void DriveDocuments::updateFiles()
{
    if (m_env.store)
        m_env.store->updateFilesInBlock();
}

// --- Kept state ---

void DriveDocuments::loadList()
{
    // A list that is missing or cannot be decoded leaves the set empty until the first pass fills
    // it.
    QFile file(QDir(m_env.databaseFolder).filePath(ListFileName));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const Result<QVariant> names = Archive::decode(file.readAll());
    if (!names)
        return;
    for (const QString &name : names->toStringList())
        m_cloudFiles.insert(name);
}

void DriveDocuments::saveList(const QStringList &names)
{
    if (m_env.databaseFolder.isEmpty())
        return;
    // QSaveFile puts the new content in place only at commit(), so an interrupted write leaves the
    // previous list whole.
    QSaveFile file(QDir(m_env.databaseFolder).filePath(ListFileName));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(Archive::encode(QVariant(names)));
        file.commit();
    }
}

// Reads what saveMarks() wrote, with the same three keys; a key renamed in one has to be renamed
// in the other. Without a readable file there are no marks, and existing local files then count as
// edited.
void DriveDocuments::loadMarks()
{
    QFile file(QDir(m_env.databaseFolder).filePath(MarksFileName));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const Result<QVariant> marks = Archive::decode(file.readAll());
    if (!marks)
        return;
    const QVariantMap map = marks->toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariantMap m = it->toMap();
        m_marks.insert(it.key(), Mark{m.value(QStringLiteral("etag")).toString(),
                                      m.value(QStringLiteral("size")).toLongLong(),
                                      m.value(QStringLiteral("modified")).toDateTime()});
    }
}

void DriveDocuments::saveMarks()
{
    if (m_env.databaseFolder.isEmpty())
        return;
    // The whole set is written each time, under the drive names as keys.
    QVariantMap map;
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it)
        map.insert(it.key(), QVariantMap{{QStringLiteral("etag"), it->etag},
                                         {QStringLiteral("size"), it->size},
                                         {QStringLiteral("modified"), it->modified}});
    QSaveFile file(QDir(m_env.databaseFolder).filePath(MarksFileName));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(Archive::encode(QVariant(map)));
        file.commit();
    }
}

// Records the cloud version together with the local file's size and time. Call it only when the
// two hold the same content, since later passes rely on the mark to tell an edit from a synced
// file.
void DriveDocuments::markSynced(const QString &name, const QString &localPath, const QString &etag)
{
    const QFileInfo info(localPath);
    // A missing file is recorded with size -1, which no real file has, so one that appears later
    // counts as edited.
    m_marks.insert(name, Mark{etag, info.exists() ? info.size() : -1, info.lastModified().toUTC()});
    saveMarks();
}

// Tells whether replacing the local file could lose something the drive does not have. A missing
// file has nothing to lose and gives false.
bool DriveDocuments::editedSinceMark(const QString &name, const QString &localPath) const
{
    const QFileInfo info(localPath);
    if (!info.exists())
        return false;
    const auto it = m_marks.constFind(name);
    // A local file never synced under this name is the user's own: it counts as edited.
    if (it == m_marks.cend())
        return true;
    // Either difference is enough. A file synced at 1000 bytes and now 1020 is edited, and so is
    // one of the same size saved again later. Both times are in UTC, so a change of time zone
    // makes no difference.
    return info.size() != it->size || info.lastModified().toUTC() != it->modified;
}

// For "x.pdf" it tries "x (cloud copy).pdf", then "x (cloud copy 2).pdf" and so on up to 999. If
// all are taken the result is empty, which finishRetrieval() reports as a file that cannot be
// written.
QString DriveDocuments::freeConflictPath(const QString &localPath) const
{
    const QFileInfo info(localPath);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = info.path() + QLatin1Char('/') + stem
            + (n == 1 ? QStringLiteral(" (cloud copy)") : QStringLiteral(" (cloud copy %1)").arg(n)) + suffix;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

// True while a pass is waiting on the timer or was asked for during the running one. The running
// pass itself does not count.
bool DriveDocuments::passDue() const
{
    return m_passAgain || m_passTimer->isActive();
}

} // namespace cloudsync
