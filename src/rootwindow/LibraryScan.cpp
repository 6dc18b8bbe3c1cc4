// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryScan.h"

#include "BookInfo.h"

#include <db/AttributeSlot.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/ObjectId.h>

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kObjectID = QStringLiteral("objectID");
// New records made after one look-up of what they may take over.
constexpr qsizetype kRecordBatch = 256;
// New records handed to the store's early writing at a time.
constexpr qsizetype kRowsAhead = 32;
const QString kMd5 = QStringLiteral("md5");
const QString kMd5long = QStringLiteral("md5long");
const QString kFile = QStringLiteral("file");
const QString kPath = QStringLiteral("path");
const QString kBookurl = QStringLiteral("bookurl");
const QString kLocalbookmd5 = QStringLiteral("localbookmd5");

QString text(const QVariantMap &row, const QString &key)
{
    return row.value(key).toString();
}

// What the scan reads and keeps of a document record, as plain strings: a first scan keeps
// one for each of thousands of new records.
struct BookRow
{
    store::ObjectId id;
    QString md5;
    QString md5long;
    QString file;
    QString path;
    QString bookurl;
    bool pathStored = false; // "path" is not nil

    static BookRow of(const QVariantMap &row)
    {
        const QVariant path = row.value(kPath);
        return {row.value(kObjectID).value<store::ObjectId>(), text(row, kMd5), text(row, kMd5long),
                text(row, kFile), path.toString(), text(row, kBookurl),
                path.isValid() && !path.isNull()};
    }
    // The record's identity key: its long identity, else its short one.
    const QString &key() const { return md5long.isEmpty() ? md5 : md5long; }
};

QList<BookRow> bookRows(const QList<QVariantMap> &rows)
{
    QList<BookRow> out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows)
        out << BookRow::of(row);
    return out;
}

QString joinLocation(const QString &path, const QString &file)
{
    return path.isEmpty() ? file : path + QLatin1Char('/') + file;
}

// What QFileInfo(name).completeBaseName() gives for a file name (everything before its last
// dot), without making a file information object for each of thousands of new documents.
QString baseNameOf(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const QStringView file = QStringView(name).sliced(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? file : file.first(dot)).toString();
}

QString suffixOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// A name a document may have: of a document kind and not hidden. Sidecars and other files are
// left out while walking, so only documents are sorted and looked at.
bool isDocumentName(const QString &name)
{
    return !name.startsWith(QLatin1Char('.')) && LibraryScan::isDocumentExtension(suffixOf(name));
}

// Candidates: every document file below the study folder (folders are never documents),
// relative and in sorted order, with dot files and dot folders left out (Linux has no hidden
// flag; a leading dot is how files hide). One directory read per folder and the kinds from the
// listing itself: only links are looked at one by one. A link counts as the file it leads to
// (a link to a folder is not followed), a dangling one as a document that cannot be read now;
// pipes, sockets and devices are never documents (reading a pipe would wait for a writer).
// Folders below the study folder that cannot be listed are put in `unlisted`: their documents
// are unknown, not gone. Each candidate comes with whether its folder's listing held an entry
// of its sidecar's name: a document without one has no identity to read back, and looking for
// the sidecar of each of thousands of new documents costs a failed open each.
struct Candidate
{
    QString relative;
    bool sidecarListed = false;
};

std::vector<Candidate> candidatesIn(const QString &root, bool *listed, QStringList *unlisted)
{
    std::vector<Candidate> out;
    const QFileInfo info(root);
    *listed = info.isDir() && info.isReadable() && info.isExecutable();
    if (!*listed)
        return out;
    // Folders still to read: the path to open and the relative prefix of their entries.
    std::vector<std::pair<QByteArray, QString>> folders;
    folders.emplace_back(QFile::encodeName(info.absoluteFilePath()), QString());
    while (!folders.empty()) {
        auto [folder, prefix] = std::move(folders.back());
        folders.pop_back();
        const bool top = prefix.isEmpty();
        DIR *dir = ::opendir(folder.constData());
        if (!dir) {
            if (top) {
                *listed = false;
                return {};
            }
            unlisted->append(prefix.chopped(1));
            continue;
        }
        bool complete = true;
        const size_t firstHere = out.size();
        QSet<QByteArray> sidecars; // this folder's ".md5" entries, without the suffix
        std::vector<QByteArray> namesHere; // the names of its documents, as listed
        for (;;) {
            errno = 0;
            const struct dirent *entry = ::readdir(dir);
            if (!entry) {
                complete = errno == 0;
                break;
            }
            if (entry->d_name[0] == '.')
                continue; // hidden, and "." and ".."
            const QByteArray path = folder + '/' + entry->d_name;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat status {};
                type = ::lstat(path.constData(), &status) != 0 ? DT_UNKNOWN
                       : S_ISDIR(status.st_mode)              ? DT_DIR
                       : S_ISREG(status.st_mode)              ? DT_REG
                       : S_ISLNK(status.st_mode)              ? DT_LNK
                                                              : DT_FIFO;
            }
            const QString name = QFile::decodeName(entry->d_name);
            if (type == DT_DIR) {
                if (!(top && LibraryScan::isSkippedFolder(name)))
                    folders.emplace_back(path, prefix + name + QLatin1Char('/'));
                continue;
            }
            const qsizetype length = qsizetype(std::strlen(entry->d_name));
            if (length > 4 && std::memcmp(entry->d_name + length - 4, ".md5", 4) == 0) {
                sidecars.insert(QByteArray(entry->d_name, length - 4));
                continue; // a sidecar is never a document
            }
            if ((type != DT_REG && type != DT_LNK) || !isDocumentName(name))
                continue;
            if (type == DT_LNK) {
                struct stat target {};
                if (::stat(path.constData(), &target) == 0 && !S_ISREG(target.st_mode))
                    continue;
            }
            out.push_back({prefix + name, false});
            namesHere.emplace_back(entry->d_name, length);
        }
        ::closedir(dir);
        if (!sidecars.isEmpty()) {
            for (size_t i = firstHere; i < out.size(); ++i)
                out[i].sidecarListed = sidecars.contains(namesHere[i - firstHere]);
        }
        if (!complete) {
            // A listing cut short says nothing about the rest of the folder.
            if (top) {
                *listed = false;
                return {};
            }
            unlisted->append(prefix.chopped(1));
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Candidate &a, const Candidate &b) { return a.relative < b.relative; });
    return out;
}

qint64 nanosecondsOf(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool insideBackupFolder(QStringView relative)
{
    // Every folder on the way, the file's own name left out. Folder names never start with a
    // dot here (candidatesIn leaves dot folders out), so a suffix is what follows the last one.
    const QLatin1StringView kSuffix("corvanellebackupall");
    for (qsizetype start = 0, slash; (slash = relative.indexOf(u'/', start)) >= 0; start = slash + 1) {
        const QStringView folder = relative.sliced(start, slash - start);
        const qsizetype dot = folder.lastIndexOf(u'.');
        if (dot >= 0 && folder.sliced(dot + 1).compare(kSuffix, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The documents below a study folder, relative and with their full paths, in sorted order.
struct Listing
{
    bool listed = false;
    QStringList unlisted; // folders below the study folder that could not be listed
    QStringList documents;
    QStringList paths;
    std::vector<bool> sidecarListed; // by document: see Candidate
};

Listing listingOf(const QString &studyPath)
{
    Listing out;
    const std::vector<Candidate> candidates = candidatesIn(studyPath, &out.listed, &out.unlisted);
    if (!out.listed)
        return out;
    out.documents.reserve(qsizetype(candidates.size()));
    out.paths.reserve(qsizetype(candidates.size()));
    out.sidecarListed.reserve(candidates.size());
    const QDir base(studyPath);
    for (const Candidate &candidate : candidates) {
        // The listing holds only documents, none hidden nor in a skipped folder: what is left to
        // leave out is a backup's contents.
        if (insideBackupFolder(candidate.relative))
            continue;
        out.documents << candidate.relative;
        out.paths << base.filePath(candidate.relative);
        out.sidecarListed.push_back(candidate.sidecarListed);
    }
    return out;
}

void removeCacheFile(const QString &tempPath, const QString &relative, const QString &identity)
{
    // The unpacked EPUB of the document in the book cache.
    BookInfo::removeEpubUnpacked(identity);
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

// What tells a document's content apart without reading it: where it is, its size and its
// dates. A sidecar is written only while the stamp taken before the identity was read still
// holds, so a file changed meanwhile (still being copied, replaced) never gets a sidecar it
// would then be trusted by.
struct FileStamp
{
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0;
    qint64 changed = 0;

    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size, nanosecondsOf(info.st_mtim),
            nanosecondsOf(info.st_ctim)};
}

// The identity in a document's sidecar when it is trustworthy, else null. Plain system calls
// on one descriptor: a rescan reads the dates of every document and its sidecar and the
// sidecar itself, and this is most of what an unchanged rescan costs.
QString storedIdentity(const QByteArray &document, const QByteArray &sidecar)
{
    // Only a file is read: opening a pipe of that name would wait for a writer forever (and
    // one put there between the look and the open is opened without waiting).
    struct stat listed {};
    if (::stat(sidecar.constData(), &listed) != 0 || !S_ISREG(listed.st_mode))
        return {};
    const int fd = ::open(sidecar.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QString stored;
    struct stat doc {};
    struct stat side {};
    if (::fstat(fd, &side) == 0 && S_ISREG(side.st_mode) && side.st_size == 64
        && ::stat(document.constData(), &doc) == 0) {
        // A sidecar is trusted while the document is not newer than it. A copy that keeps
        // an older date (cp -p, a restored backup) still changes the file's status time,
        // so the sidecar must also be newer than that, or the old identity would stick to
        // new content. A modification date in the future counts from the file's creation.
        const qint64 written = nanosecondsOf(side.st_mtim);
        qint64 dated = nanosecondsOf(doc.st_mtim);
        if (dated > QDateTime::currentMSecsSinceEpoch() * 1000000) {
            const QDateTime born = QFileInfo(QFile::decodeName(document)).birthTime();
            if (born.isValid())
                dated = born.toMSecsSinceEpoch() * 1000000;
        }
        if (dated <= written && nanosecondsOf(doc.st_ctim) <= written) {
            char bytes[64];
            ssize_t got = 0;
            while (got < ssize_t(sizeof bytes)) {
                const ssize_t n = ::read(fd, bytes + got, sizeof bytes - size_t(got));
                if (n > 0)
                    got += n;
                else if (n == 0 || errno != EINTR)
                    break;
            }
            stored = QString::fromUtf8(bytes, got);
        }
    }
    ::close(fd);
    return stored.size() == 64 ? stored : QString();
}

// A plain write, not an atomic one: a sidecar cut short (crash, full disk) is shorter than an
// identity and is never trusted, so it costs only a computation next time, while the
// temporary file and the flush of an atomic save cost more than computing the identity. An
// unwritable sidecar only means computing again.
void writeSidecar(const QByteArray &document, const QByteArray &sidecar, const QString &identity,
                  const FileStamp &before)
{
    if (!before.valid || stampOf(document) != before)
        return;
    // Whatever else has the sidecar's name is left alone: opening a pipe would wait for a reader.
    if (struct stat there {}; ::stat(sidecar.constData(), &there) == 0 && !S_ISREG(there.st_mode))
        return;
    const int fd = ::open(sidecar.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return;
    const QByteArray bytes = identity.toUtf8();
    qsizetype put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + put, size_t(bytes.size() - put));
        if (n > 0)
            put += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(fd);
}

// The identities of many document files, worked out by a few helper threads beside the
// calling one. It is system calls and hashing of files only, nothing of the store: paths go in,
// identity strings come out, and the caller reads and writes the records meanwhile, taking
// each identity in path order as soon as it is there. The sidecars of computed identities are
// written by one helper at a time while the helpers are well ahead of the caller, and by every
// thread once every identity is known, while the caller makes and saves the records. A folder's
// sidecars are written by one thread: threads making files in one folder wait for each other
// on the folder's lock, spinning.
class IdentityWork
{
public:
    // `sidecarListed` by path: whether its sidecar may be there to read (see Candidate).
    IdentityWork(const QStringList &paths, const std::vector<bool> &sidecarListed)
        : m_items(size_t(paths.size()))
    {
        auto folderOf = [](const QString &path) {
            return QStringView(path).left(std::max<qsizetype>(path.lastIndexOf(u'/'), 0));
        };
        for (size_t i = 0; i < m_items.size(); ++i) {
            m_items[i].path = paths.at(qsizetype(i));
            m_items[i].sidecarListed = sidecarListed[i];
            // Paths in sorted order: the documents of a folder come one after the other.
            if (i == 0 || folderOf(m_items[i].path) != folderOf(m_items[i - 1].path))
                m_folderStart.push_back(i);
        }
        m_folderStart.push_back(m_items.size());
        const int helpers = paths.size() < kHelpersFrom
                                ? 0
                                : std::clamp(QThread::idealThreadCount() - 1, 0, kMostHelpers);
        for (int i = 0; i < helpers; ++i) {
            try {
                m_threads.emplace_back([this] {
                    // Identities while the caller may soon wait for one; while well ahead of
                    // it, one helper at a time writes the sidecars of a folder whose identities
                    // are all known, so that the writes are not all left until the last
                    // identity is in, and the others keep the identities coming.
                    for (;;) {
                        if (isAhead() && !m_writing.exchange(true)) {
                            const bool wrote = takeReadyFolder();
                            m_writing.store(false);
                            if (wrote)
                                continue;
                        }
                        if (!takeIdentity())
                            break;
                    }
                    while (takeWrite()) {
                    }
                });
            } catch (const std::system_error &) {
                break; // the calling thread does the rest
            }
        }
    }
    ~IdentityWork() { finish({}); }
    IdentityWork(const IdentityWork &) = delete;
    IdentityWork &operator=(const IdentityWork &) = delete;

    // Waits until the identity of paths[i] is there, working on the files nobody has taken
    // meanwhile (breathing between its own files). Then identity(i) and computed(i) may be
    // read.
    void await(qsizetype i, const std::function<void()> &breathe)
    {
        m_awaited.store(size_t(i), std::memory_order_relaxed);
        const Item &item = m_items[size_t(i)];
        while (!item.done.load()) {
            if (takeIdentity()) {
                if (breathe)
                    breathe();
                continue;
            }
            // Every file is taken: this one is in a helper's hands.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_waiting.store(true);
            while (!item.done.load())
                m_wake.wait(lock);
            m_waiting.store(false);
        }
    }
    // After await(i): the identity of paths[i] (null when it could not be read), and whether
    // the file itself was read for it.
    const QString &identity(qsizetype i) const { return m_items[size_t(i)].identity; }
    bool computed(qsizetype i) const { return m_items[size_t(i)].computed; }

    // Works with the helpers until every identity is known and every sidecar written.
    void finish(const std::function<void()> &breathe)
    {
        while (takeIdentity()) {
            if (breathe)
                breathe();
        }
        while (takeWrite()) {
            if (breathe)
                breathe();
        }
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    static constexpr int kHelpersFrom = 64;
    static constexpr int kMostHelpers = 3;
    // How far the identities taken run ahead of the one the caller waits for before the
    // helpers turn to writing sidecars.
    static constexpr size_t kLead = 256;

    struct Item
    {
        QString path;
        QString identity;
        bool sidecarListed = false;
        bool computed = false;
        FileStamp before; // the document before its identity was computed
        std::atomic<bool> done{false};
    };

    bool takeIdentity()
    {
        const size_t i = m_next.fetch_add(1);
        if (i >= m_items.size())
            return false;
        Item &item = m_items[i];
        const QByteArray document = QFile::encodeName(item.path);
        if (item.sidecarListed)
            item.identity = storedIdentity(document, QFile::encodeName(LibraryScan::sidecarPath(item.path)));
        if (item.identity.isEmpty()) {
            item.before = stampOf(document);
            item.identity = QlDocIdentity::BookMd5FromPath(item.path);
            item.computed = !item.identity.isEmpty();
        }
        item.done.store(true);
        // The waiter sets its flag before it looks at the file's flag, so one of the two sees
        // the other's store.
        if (m_waiting.load()) {
            { std::lock_guard<std::mutex> lock(m_mutex); }
            m_wake.notify_all();
        }
        return true;
    }

    bool isAhead() const
    {
        return m_next.load(std::memory_order_relaxed)
               >= m_awaited.load(std::memory_order_relaxed) + kLead;
    }

    void writeFolder(size_t folder)
    {
        for (size_t i = m_folderStart[folder]; i < m_folderStart[folder + 1]; ++i) {
            Item &item = m_items[i];
            // Taken is not done: the one that took it may still be reading it.
            while (!item.done.load())
                std::this_thread::yield();
            if (item.computed)
                writeSidecar(QFile::encodeName(item.path),
                             QFile::encodeName(LibraryScan::sidecarPath(item.path)),
                             item.identity, item.before);
        }
    }

    // The sidecars of the next folder when every identity in it is known already; false,
    // taking nothing, when one is not known yet or every folder is taken.
    bool takeReadyFolder()
    {
        for (;;) {
            size_t folder = m_nextFolder.load();
            if (folder + 1 >= m_folderStart.size())
                return false;
            for (size_t i = m_folderStart[folder]; i < m_folderStart[folder + 1]; ++i) {
                if (!m_items[i].done.load())
                    return false;
            }
            if (m_nextFolder.compare_exchange_strong(folder, folder + 1)) {
                writeFolder(folder);
                return true;
            }
        }
    }

    // Only once every identity has been taken (the writes follow them on every thread).
    bool takeWrite()
    {
        const size_t folder = m_nextFolder.fetch_add(1);
        if (folder + 1 >= m_folderStart.size())
            return false;
        writeFolder(folder);
        return true;
    }

    std::vector<Item> m_items;
    std::atomic<size_t> m_next{0};
    std::vector<size_t> m_folderStart; // index of each folder's first item, then the item count
    std::atomic<size_t> m_nextFolder{0};
    std::atomic<bool> m_writing{false}; // a helper writes sidecars before the last identity
    std::atomic<size_t> m_awaited{0}; // the identity the caller waits for, or last waited for
    std::atomic<bool> m_waiting{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::thread> m_threads;
};

// What a new document record needs besides itself (its reading state, its own notebook, the
// library tag, leaving "delbooks"), with the lookups made once for the whole scan instead of
// per document: a first scan of a large folder then costs a few fetches, not a few per file.
class NewRecords
{
public:
    NewRecords(QlModelTool &tool, const LibraryScanInput &input)
        : m_tool(tool), m_context(*tool.managedObjectContext()), m_input(input)
    {
    }

    void add(QlBook *book)
    {
        prepare();
        const QString md5 = book->md5real();
        QlBookConfig *config = configOf(book);
        m_currenttopicid.setText(book, topicOf(book, config));
        if (config && config->taglist().isEmpty() && !m_tagId.isEmpty()
            && !m_input.cloudDownloaded.contains(book->md5()))
            config->setTaglist(m_tagId);
        if (!m_deleted.isEmpty() && m_deleted.contains(md5.toLower()))
            m_tool.forgetDeletedBook(md5);
    }

    // Reads, with one fetch per kind, the reading states and notebooks that new records of
    // these identities may take over: each would otherwise be read from the store on its own
    // the moment it is looked at.
    void prefetch(const QStringList &identities)
    {
        prepare();
        QVariantList shortKeys;
        QVariantList longKeys;
        QVariantList topicKeys;
        for (const QString &md5 : identities) {
            if (md5.size() == 64) {
                const QString head = QlDocIdentity::shortIdentity(md5);
                if (m_configsLong.contains(md5) || m_configsShort.contains(head)) {
                    longKeys << md5;
                    shortKeys << head;
                }
                if (m_topics.contains(md5) || m_topics.contains(head))
                    topicKeys << md5 << head;
            } else if (m_configsShort.contains(md5)) {
                shortKeys << md5;
            }
        }
        if (!shortKeys.isEmpty() || !longKeys.isEmpty()) {
            store::FetchRequest configs(QlBookConfig::entityName());
            configs.setPredicateFormat(QStringLiteral("md5 in %@ or md5long in %@"),
                                       {QVariant(shortKeys), QVariant(longKeys)});
            m_tool.fetchRecords(configs);
        }
        if (!topicKeys.isEmpty()) {
            store::FetchRequest topics(QlTopic::entityName());
            topics.setPredicateFormat(QStringLiteral("localbookmd5 in %@"), {QVariant(topicKeys)});
            m_tool.fetchRecords(topics);
        }
    }

    // One "TopicSetDirty" for all the notebooks made, once they are made.
    void finish()
    {
        if (m_lastTopic)
            m_tool.setTopicDirty(m_lastTopic);
    }

    // The reading state, as getConfigOfBook finds or makes it. The scan makes every reading
    // state through here, so what was fetched once stays true.
    QlBookConfig *configOf(QlBook *book)
    {
        prepare();
        const QString md5 = book->md5real();
        QHash<QString, Ids> &byKey = md5.size() == 64 ? m_configsLong : m_configsShort;
        const Ids found = byKey.value(md5);
        if (found.size() > 1)
            return m_tool.getConfigOfBook(book); // it also deletes the duplicates
        if (found.size() == 1) {
            auto *existing = dynamic_cast<QlBookConfig *>(m_context.objectWithId(found.first()));
            if (!existing || existing->isDeleted())
                return m_tool.getConfigOfBook(book);
            if (existing->md5long().isEmpty() && !book->md5long().isEmpty()) {
                existing->setValueForKey(kMd5long, book->md5long());
                m_configsLong[book->md5long()] << existing->objectId();
            }
            return existing;
        }
        QlBookConfig *config = m_tool.newConfigOfBook(book, m_cloudFiles);
        if (config) {
            m_configsShort[book->md5()] << config->objectId();
            if (!book->md5long().isEmpty())
                m_configsLong[book->md5long()] << config->objectId();
        }
        return config;
    }

private:
    using Ids = QList<store::ObjectId>;

    void prepare()
    {
        if (m_prepared)
            return;
        m_prepared = true;
        // Fetched in key order, the order of the tool's own lookups. The store's rows are all
        // there is: nothing of these two kinds is unsaved before the scan's first new record
        // or first reading state.
        store::FetchRequest configs(QlBookConfig::entityName());
        configs.setPropertiesToFetch({kObjectID, kMd5, kMd5long});
        for (const QVariantMap &row : m_tool.fetchRows(configs)) {
            const store::ObjectId id = row.value(kObjectID).value<store::ObjectId>();
            m_configsShort[text(row, kMd5)] << id;
            if (const QString full = text(row, kMd5long); !full.isEmpty())
                m_configsLong[full] << id;
        }
        store::FetchRequest topics = QlModelTool::ownTopicsRequest();
        topics.setPropertiesToFetch({kObjectID, kLocalbookmd5});
        for (const QVariantMap &row : m_tool.fetchRows(topics)) {
            m_topics[text(row, kLocalbookmd5)] << int(m_topicIds.size());
            m_topicIds << row.value(kObjectID).value<store::ObjectId>();
        }
        m_cloudFiles = QlModelTool::cloudFileList();
        m_titlePrefix = m_tool.getDefaultTopicTitle(nullptr);
        if (!m_input.currentTag.isEmpty())
            if (QlBookTag *tag = m_tool.getBookTag(m_input.currentTag))
                m_tagId = tag->tagid();
        if (store::Record *setting = m_tool.getSetting()) {
            const QVariantList deleted = setting->valueForKey(QStringLiteral("uistatus"))
                                             .toMap()
                                             .value(QStringLiteral("delbooks"))
                                             .toList();
            for (const QVariant &entry : deleted)
                m_deleted.insert(entry.toMap().value(kMd5).toString().toLower());
        }
    }

    // The document's own notebook, as getMyTopicOfBook finds or makes it.
    QString topicOf(QlBook *book, QlBookConfig *config)
    {
        const QString md5 = book->md5real();
        // The tool's lookup matches a notebook's document by equality with the identity or its
        // short form; any other identity is left to it.
        if (md5.size() != 64)
            return m_tool.getMyTopicOfBook(book);
        QList<int> order = m_topics.value(md5) + m_topics.value(QlDocIdentity::shortIdentity(md5));
        if (!order.isEmpty()) {
            std::sort(order.begin(), order.end());
            QList<QlTopic *> candidates;
            for (int index : std::as_const(order))
                candidates << dynamic_cast<QlTopic *>(m_context.objectWithId(m_topicIds.at(index)));
            if (QlTopic *own = m_tool.ownTopicAmong(book, candidates))
                return own->topicid();
        }
        // The title the tool gives a new notebook: the reading state's, which takes the file
        // name when it has none.
        QString title;
        if (config) {
            title = config->title();
            if (title.isEmpty()) {
                title = baseNameOf(book->file());
                m_configTitle.set(config, QVariant(title));
            }
        } else {
            title = baseNameOf(book->file());
        }
        QlTopic *topic = m_tool.newTopicOfBook(md5, coverOf(book), m_titlePrefix + title);
        if (!topic)
            return {};
        // What setSyncdirty(true) writes: dirty for both sync services.
        m_syncdirty.set(topic, m_true);
        m_evernotedirty.set(topic, m_true);
        m_lastTopic = topic;
        return topic->topicid();
    }

    // A new record's cover: its side file, which the listing of the side files tells apart
    // without looking for each one.
    QImage coverOf(QlBook *book)
    {
        if (!m_sideFilesListed) {
            m_sideFilesListed = true;
            m_sideFiles = m_tool.sideFileNames();
        }
        return m_sideFiles.contains(book->md5real()) ? book->thumbnail() : QImage();
    }

    QlModelTool &m_tool;
    store::Context &m_context;
    const LibraryScanInput &m_input;
    bool m_prepared = false;
    QHash<QString, Ids> m_configsShort;
    QHash<QString, Ids> m_configsLong;
    QHash<QString, QList<int>> m_topics; // "localbookmd5" -> indexes in m_topicIds
    Ids m_topicIds;                      // candidate notebooks in fetched order
    QSet<QString> m_deleted;             // "delbooks" identities, lower case
    QVariantMap m_cloudFiles;
    QString m_titlePrefix;
    QString m_tagId;
    QlTopic *m_lastTopic = nullptr;
    AttributeSlot m_currenttopicid{QStringLiteral("currenttopicid")};
    AttributeSlot m_configTitle{QStringLiteral("title")};
    AttributeSlot m_syncdirty{QStringLiteral("syncdirty")};
    AttributeSlot m_evernotedirty{QStringLiteral("evernotedirty")};
    const QVariant m_true{true};
    bool m_sideFilesListed = false;
    QSet<QString> m_sideFiles;
};

} // namespace

bool LibraryScan::isDocumentExtension(const QString &suffix)
{
    static const QSet<QString> kinds{QStringLiteral("epub"), QStringLiteral("pdf"),
                                     QStringLiteral("mp4"),  QStringLiteral("mov"),
                                     QStringLiteral("m4v"),  QStringLiteral("m4a"),
                                     QStringLiteral("mp3"),  QStringLiteral("cvvlink")};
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
    const QByteArray document = QFile::encodeName(documentPath);
    const QByteArray sidecar = QFile::encodeName(sidecarPath(documentPath));
    if (QString stored = storedIdentity(document, sidecar); !stored.isEmpty())
        return stored;
    const FileStamp before = stampOf(document);
    const QString identity = QlDocIdentity::BookMd5FromPath(documentPath);
    if (identity.isEmpty())
        return {};
    if (computed)
        *computed = true;
    writeSidecar(document, sidecar, identity, before);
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
    // The document files, listed on a thread of their own while the context lets go of
    // the records of earlier work: each takes milliseconds before anything else can start.
    Listing listing;
    if (!onMain && !context->hasChanges()) {
        // Joined on every way out, a throw of the reset included; what the listing throws is
        // thrown here.
        std::exception_ptr failure;
        std::jthread lister;
        try {
            lister = std::jthread([&listing, &failure, &input] {
                try {
                    listing = listingOf(input.studyPath);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error &) {
        }
        context->reset();
        if (lister.joinable()) {
            lister.join();
            if (failure)
                std::rethrow_exception(failure);
        } else {
            listing = listingOf(input.studyPath);
        }
    } else {
        listing = listingOf(input.studyPath);
    }
    QElapsedTimer breath;
    breath.start();
    auto breathe = [&] {
        if (onMain && breath.elapsed() > 4000) {
            input.breathe();
            breath.restart();
        }
    };

    // The documents' identities are worked out beside this thread while it reads the records
    // (steps 4 and 5).
    result.listed = listing.listed;
    if (!result.listed)
        return result; // an unlistable folder says nothing about which documents are gone
    const QStringList &unlisted = listing.unlisted;
    const QStringList &documents = listing.documents;
    IdentityWork identities(listing.paths, listing.sidecarListed);

    // Duplicate records: the first of a key in file-name order stays.
    store::FetchRequest request(QlBook::entityName());
    request.setPropertiesToFetch({kObjectID, kMd5, kMd5long,
                                  kFile, kPath,
                                  kBookurl, QStringLiteral("currenttopicid")});
    QList<BookRow> records = bookRows(tool.fetchRows(request));
    {
        // The locale's order of file names, through sort keys made once per record.
        const QCollator collator;
        QList<std::pair<QCollatorSortKey, qsizetype>> order;
        order.reserve(records.size());
        for (qsizetype i = 0; i < records.size(); ++i)
            order.emplace_back(collator.sortKey(records.at(i).file.toLower()), i);
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
            return a.first.compare(b.first) < 0;
        });
        QList<BookRow> sorted;
        sorted.reserve(records.size());
        for (const auto &entry : std::as_const(order))
            sorted << records.at(entry.second);
        records = std::move(sorted);
    }
    QHash<QString, int> recordMap; // identity (short and long) -> index in records
    QSet<QString> keys;
    for (qsizetype i = 0; i < records.size();) {
        const BookRow &row = records.at(i);
        const QString key = row.key();
        if (keys.contains(key)) {
            if (store::Record *dup = context->objectWithId(row.id))
                context->deleteObject(dup);
            ++result.recordsDeleted;
            records.removeAt(i);
            continue;
        }
        keys.insert(key);
        ++i;
    }
    // A record under both its identities; the first record of a short identity keeps it.
    auto fileRecord = [&](const BookRow &row, int index) {
        if (!recordMap.contains(row.md5))
            recordMap.insert(row.md5, index);
        if (!row.md5long.isEmpty())
            recordMap.insert(row.md5long, index);
    };
    for (qsizetype i = 0; i < records.size(); ++i)
        fileRecord(records.at(i), int(i));
    tool.savedb();

    // Documents still without a thumbnail.
    {
        store::FetchRequest missing(QlBook::entityName());
        missing.setPredicateFormat(QStringLiteral("thumbnail == nil"));
        // The rows are those of step 4 (nothing but the duplicates has changed since): only
        // their keys are read again. A record that came meanwhile from elsewhere has no row
        // here, and then the rows are read again.
        QList<BookRow> rows;
        {
            QHash<store::ObjectId, qsizetype> byId;
            byId.reserve(records.size());
            for (qsizetype i = 0; i < records.size(); ++i)
                byId.insert(records.at(i).id, i);
            for (const store::ObjectId &id : tool.fetchIds(missing)) {
                const auto it = byId.constFind(id);
                if (it == byId.cend()) {
                    missing.setPropertiesToFetch(request.propertiesToFetch());
                    rows = bookRows(tool.fetchRows(missing));
                    break;
                }
                rows << records.at(*it);
            }
        }
        const QSet<QString> sideFiles = rows.isEmpty() ? QSet<QString>() : tool.sideFileNames();
        for (const BookRow &row : std::as_const(rows)) {
            const QString key = row.key();
            if (sideFiles.contains(key) && tool.hasThumbnailForMd5(key))
                continue;
            QVariantMap entry{{kFile, joinLocation(row.path, row.file)},
                              {kMd5, key},
                              {QStringLiteral("docdir"), input.studyPath}};
            if (!row.bookurl.isEmpty())
                entry.insert(kBookurl, row.bookurl);
            result.info << entry;
        }
    }

    // Files and records.
    NewRecords newRecords(tool, input);
    std::vector<bool> found(size_t(records.size())); // by record: its document was met
    recordMap.reserve(records.size() + documents.size());
    auto checkLocation = [&](int index, const QString &relative) {
        BookRow &row = records[index];
        found[size_t(index)] = true;
        const QString stored = joinLocation(row.path, row.file);
        // A document where its record says, with its folder stored, needs no record loaded.
        if (stored == relative && row.pathStored)
            return;
        auto *book = dynamic_cast<QlBook *>(context->objectWithId(row.id));
        if (!book)
            return;
        if (stored != relative) {
            const QString file = relative.section(QLatin1Char('/'), -1);
            const QString path = relative.contains(QLatin1Char('/'))
                                     ? relative.section(QLatin1Char('/'), 0, -2)
                                     : QString();
            book->setFile(file);
            book->setPath(path);
            row.file = file;
            row.path = path;
            row.pathStored = true;
            if (QlBookConfig *config = newRecords.configOf(book))
                config->setTitle(baseNameOf(file));
        } else {
            book->setPath(QString(""));
            row.path = QString("");
            row.pathStored = true;
        }
    };
    // New records come by the thousand: their attributes are written by index, and the values
    // all of them share are made once.
    AttributeSlot authorSlot(QStringLiteral("author"));
    AttributeSlot md5Slot(QStringLiteral("md5"));
    AttributeSlot md5longSlot(QStringLiteral("md5long"));
    AttributeSlot fileSlot(QStringLiteral("file"));
    AttributeSlot pathSlot(QStringLiteral("path"));
    AttributeSlot lastvisitSlot(QStringLiteral("lastvisit"));
    const QVariant noAuthor(QString(QLatin1String("")));
    const QVariant scanTime = input.now.isValid() ? QVariant(input.now) : QVariant();
    auto createRecord = [&](const QString &identity, const QString &relative) {
        auto *book = dynamic_cast<QlBook *>(context->insertNewObject(QlBook::entityName()));
        if (!book)
            return;
        ++result.recordsCreated;
        // Locations are relative paths of single slashes (see candidatesIn).
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString file = relative.mid(slash + 1);
        const QString path = slash < 0 ? QString(QLatin1String("")) : relative.left(slash);
        // As setIdentity writes them: the short identity, and the full one when longer.
        const QString md5 = QlDocIdentity::shortIdentity(identity);
        const QString md5long = identity.size() > 32 ? identity : QString();
        authorSlot.set(book, noAuthor);
        md5Slot.setText(book, md5);
        md5longSlot.setText(book, md5long);
        fileSlot.setText(book, file);
        pathSlot.setText(book, path);
        lastvisitSlot.set(book, scanTime.isValid() ? scanTime
                                                   : QVariant(QDateTime::currentDateTimeUtc()));
        newRecords.add(book);
        BookRow row{book->objectId(), md5, md5long, file, path, book->bookurl(), true};
        fileRecord(row, int(records.size()));
        found.push_back(true);
        // The record's location is the document's relative path.
        QVariantMap entry{{kFile, relative},
                          {kMd5, row.key()},
                          {QStringLiteral("new"), true},
                          {QStringLiteral("docdir"), input.studyPath}};
        if (!row.bookurl.isEmpty())
            entry.insert(kBookurl, row.bookurl);
        result.info << entry;
        records << std::move(row);
    };
    // The identities, taken in path order as they come in: the first file of an identity
    // keeps it, so the record does not flip between two copies from scan to scan. Files whose
    // record exists are settled at once; new ones are gathered and made in batches, each after
    // one look-up of what their records may take over.
    QSet<QString> met;        // identities met so far
    QSet<QString> unreadable; // relative paths of documents that exist but cannot be read now
    QList<std::pair<QString, QString>> pending; // new identities with their relative paths
    auto createPending = [&] {
        if (pending.isEmpty())
            return;
        QStringList batch;
        batch.reserve(pending.size());
        for (const auto &entry : std::as_const(pending))
            batch << entry.first;
        newRecords.prefetch(batch);
        // Their rows are written while the next ones are made, a few at a time so that little
        // is left for the save.
        qsizetype made = 0;
        for (const auto &[identity, relative] : std::as_const(pending)) {
            createRecord(identity, relative);
            if (++made % kRowsAhead == 0)
                context->writeInsertsAhead();
        }
        pending.clear();
        context->writeInsertsAhead();
    };
    for (qsizetype i = 0; i < documents.size(); ++i) {
        identities.await(i, breathe);
        breathe();
        const QString &relative = documents.at(i);
        if (identities.computed(i))
            ++result.identitiesComputed;
        const QString identity = identities.identity(i);
        if (identity.isEmpty()) {
            unreadable.insert(relative);
            continue;
        }
        if (met.contains(identity))
            continue;
        met.insert(identity);
        if (auto it = recordMap.constFind(identity); it != recordMap.cend()) {
            checkLocation(*it, relative);
            continue;
        }
        if (identity.size() > 32) {
            const auto shortIt = recordMap.constFind(identity.left(32));
            if (shortIt != recordMap.cend() && records.at(*shortIt).md5long.isEmpty()) {
                BookRow &row = records[*shortIt];
                if (auto *book = dynamic_cast<QlBook *>(context->objectWithId(row.id)))
                    book->setMd5long(identity);
                row.md5long = identity;
                recordMap.insert(identity, *shortIt);
                checkLocation(*shortIt, relative);
                continue;
            }
        }
        pending.emplaceBack(identity, relative);
        if (pending.size() >= kRecordBatch)
            createPending();
    }
    createPending();

    // Records whose document is gone. A document that exists but cannot be read right now
    // (locked, still being copied) keeps its record.
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        breathe();
        if (found[size_t(i)])
            continue;
        const BookRow &row = records.at(i);
        const QString location = joinLocation(row.path, row.file);
        if (unreadable.contains(location))
            continue;
        if (std::any_of(unlisted.cbegin(), unlisted.cend(), [&](const QString &folder) {
                return location.startsWith(folder + QLatin1Char('/'));
            }))
            continue;
        removeCacheFile(input.tempPath, location, row.key());
        if (store::Record *gone = context->objectWithId(row.id))
            context->deleteObject(gone);
        ++result.recordsDeleted;
    }

    newRecords.finish();

    // One save, one transaction, for everything the scan changed, while the sidecars are
    // written.
    tool.savedb();
    identities.finish(breathe);
    return result;
}
