// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportOperation.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/SaveNotice.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <mindmap/MediaComposite.h>
#include <model/QlDocIdentity.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/FileCopy.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ProcessMemory.h>
#include <platform/foundation/SharedSteps.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/ZipWriter.h>
#include <platform/store/Context.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

Q_LOGGING_CATEGORY(lcExport, "corvanelle.export")

namespace {

QMutex &makersLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, ExportOperations::Maker> &makers()
{
    static QHash<QString, ExportOperations::Maker> table;
    return table;
}

void postOnMain(const QString &name, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, nullptr, info);
}

// Lists what the open folder `dir` (closed here) holds, following no links: its files, and its
// folders each after what it holds. False when a folder cannot be read.
bool listFolder(int dir, const std::string &path, std::vector<std::string> &files, std::vector<std::string> &folders)
{
    DIR *listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return false;
    }
    const int at = ::dirfd(listing);
    bool read = true;
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            folder = ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        std::string inner = path + '/' + name;
        if (folder) {
            const int innerDir = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            read = innerDir >= 0 && listFolder(innerDir, inner, files, folders) && read;
            folders.push_back(std::move(inner));
        } else {
            files.push_back(std::move(inner));
        }
    }
    ::closedir(listing);
    return read;
}

} // namespace

// The work folder holds a file or more for each exported note, and a folder for some: they are
// removed by a few threads at once. Unlinking a file changes its folder under the folder's lock,
// then frees the file's inode and blocks after letting it go: a few threads on one folder's files
// overlap that second half (1,800 files of one folder went in 28 ms on one thread and 15 ms on
// three or four), more only wait for the lock, so a large folder's files are split into a few
// shares. Folders are removed differently: the costly part of removing one is freeing its own
// block (on a disk that is told of freed blocks, a wait for the device), which the file system
// does when the folder's last user lets it go. Each is held open while it is removed and let go
// after, outside its parent's lock, so several threads wait for the device side by side instead
// of one folder after another. A folder holding no folder (a package) goes with its files, by
// the thread that removed the last of them, while other threads still remove the files of other
// folders; the folders holding folders go last, deepest first.
bool ExportOperation::removeFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    std::vector<std::string> files, folders;
    const int dir = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return errno == ENOENT; // not there, or not a folder of its own (a link is not followed)
    bool removed = listFolder(dir, native.toStdString(), files, folders);
    if (removed) {
        std::atomic<bool> left{false};
        // Held open, the folder is freed at the close below, outside its parent's lock.
        const auto removeEmptyFolder = [&left](const std::string &folder) {
            const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (::rmdir(folder.c_str()) != 0)
                left = true;
            if (held >= 0)
                ::close(held);
        };
        // One pool for the whole removal, its threads started as the work needs them.
        ThreadPool helpers(7, "folder removal");
        const auto parentOf = [](const std::string &p) { return std::string_view(p).substr(0, p.rfind('/')); };
        std::stable_sort(files.begin(), files.end(),
                         [&parentOf](const std::string &a, const std::string &b) { return parentOf(a) < parentOf(b); });
        // What each folder holds, by its path (the removed folder itself has no `folder`).
        struct Held
        {
            const std::string *folder = nullptr;
            bool folders = false;          // it holds a folder: removed after the first round
            size_t from = 0, to = 0;       // its files in `files`
            std::atomic<size_t> shares{0}; // of its files not yet removed
        };
        std::unordered_map<std::string_view, Held> held;
        for (const std::string &folder : folders) {
            held[std::string_view(folder)].folder = &folder;
            held[parentOf(folder)].folders = true;
        }
        for (size_t i = 0; i < files.size();) {
            const std::string_view parent = parentOf(files[i]);
            Held &h = held[parent];
            h.from = i;
            while (i < files.size() && parentOf(files[i]) == parent)
                ++i;
            h.to = i;
        }
        // The first round: the files in shares, and with the last share of a folder holding no
        // folder the folder itself.
        struct Task
        {
            Held *owner = nullptr;
            size_t from = 0, to = 0;
        };
        constexpr size_t kFilesPerShare = 256, kSharesPerFolder = 4, kFilesPerThread = 64, kFoldersPerThread = 16;
        std::vector<Task> tasks;
        size_t emptied = 0; // folders removed in the first round
        for (auto &[name, h] : held) {
            const size_t count = h.to - h.from;
            const size_t shares = std::clamp(count / kFilesPerShare, size_t(1), kSharesPerFolder);
            if (count == 0 && (h.folders || !h.folder))
                continue;
            h.shares = shares;
            for (size_t s = 0; s < shares; ++s)
                tasks.push_back({&h, h.from + count * s / shares, h.from + count * (s + 1) / shares});
            if (h.folder && !h.folders)
                ++emptied;
        }
        // The largest first, so none is begun last when the others are done.
        std::stable_sort(tasks.begin(), tasks.end(),
                         [](const Task &a, const Task &b) { return a.to - a.from > b.to - b.from; });
        const size_t threads = std::min({tasks.size(), files.size() / kFilesPerThread + emptied / kFoldersPerThread + 1,
                                         size_t(std::clamp(QThread::idealThreadCount(), 1, 8))});
        const auto share = [&files, &tasks, &left, &removeEmptyFolder](int taken) {
            const Task &task = tasks[size_t(taken)];
            for (size_t i = task.from; i < task.to; ++i)
                if (::unlink(files[i].c_str()) != 0)
                    left = true;
            Held &owner = *task.owner;
            if (--owner.shares == 0 && owner.folder && !owner.folders)
                removeEmptyFolder(*owner.folder);
        };
        SharedSteps::run(helpers, int(tasks.size()), int(threads) - 1, share);
        // Then the folders that held folders, one depth at a time, deepest first.
        const auto depth = [](const std::string &folder) { return std::count(folder.begin(), folder.end(), '/'); };
        std::vector<const std::string *> holding;
        for (const auto &[name, h] : held)
            if (h.folder && h.folders)
                holding.push_back(h.folder);
        std::sort(holding.begin(), holding.end(),
                  [&depth](const std::string *a, const std::string *b) { return depth(*a) > depth(*b); });
        for (auto from = holding.begin(); from != holding.end();) {
            const auto to = std::find_if(from, holding.end(), [&](const std::string *f) { return depth(*f) != depth(**from); });
            const auto remove = [from, &removeEmptyFolder](int i) { removeEmptyFolder(*from[i]); };
            const int count = int(to - from);
            SharedSteps::run(helpers, count, std::min(count / int(kFoldersPerThread), 7), remove);
            from = to;
        }
        removed = !left && ::rmdir(native.constData()) == 0;
    }
    return removed || QDir(path).removeRecursively(); // what is left, as far as Qt can
}

namespace {

// The pixels a PNG says it has, from its header chunk (its checksum right); empty for bytes that
// are not a PNG. A picture passed through needs no more: a reader made for each of thousands of
// pictures cost more than reading its file.
QSize pngPixels(const QByteArray &png)
{
    constexpr qsizetype kHeaderEnd = 33; // signature, length, "IHDR", 13 bytes, checksum
    if (png.size() < kHeaderEnd || !png.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR")))
        return {};
    const auto *bytes = reinterpret_cast<const uchar *>(png.constData());
    const auto word = [bytes](int at) {
        return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    if (word(29) != quint32(crc32_z(0, bytes + 12, 17)))
        return {};
    const quint32 width = word(16), height = word(20);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return {};
    return QSize(int(width), int(height));
}

// Work on the queue's thread sees what the main thread saved just before.
void resetExportContext(QlModelTool &tool)
{
    if (store::Context *context = tool.managedObjectContext(); context && !context->hasChanges())
        context->reset();
}

// The queue's thread keeps its context after the job: every note the export read stayed in
// memory until that thread next ran a job that reset it. Changes a failed save left stay, and
// the main thread's records, which the window holds, are not touched.
void releaseExportRecords(QlModelTool &tool)
{
    if (!onMainThread())
        resetExportContext(tool);
}

} // namespace

ExportOperation::ExportOperation(QString topicid, QVariantMap config)
    : m_topicid(std::move(topicid)), m_config(std::move(config))
{}

ExportOperation::~ExportOperation() = default;

void ExportOperation::started()
{
    // The root window closes any waiting display and shows a new one over the main window.
    AppDelegate *app = AppDelegate::sharedInstance();
    postOnMain(QStringLiteral("StopWaitHUD"));
    postOnMain(QStringLiteral("WaitHUD"),
               {{QStringLiteral("view"),
                 QVariant::fromValue<QObject *>(app ? app->window() : nullptr)}});
}

AppPrompts *ExportOperation::prompts() const
{
    if (m_prompts)
        return m_prompts.get();
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->prompts() : nullptr;
}

void ExportOperation::run()
{
    m_activeTool = m_tool ? m_tool : QlModelTool::globalInstance();
    m_recentMedia.clear();
    m_lastPictureAsked.clear();
    m_lastPicture = {};
    auto self = shared_from_this();
    auto fail = [self](const QString &reason) {
        qCWarning(lcExport) << "export failed:" << reason;
        AsyncTaskManager::performBlockOnMain([self, reason] {
            self->finish({Status::Failed, QString(), reason});
        });
    };
    if (!m_activeTool || !m_activeTool->managedObjectContext()) {
        fail(QObject::tr("The notebooks cannot be read."));
        return;
    }
    QlModelTool &worker = *m_activeTool;
    store::Context *context = worker.managedObjectContext();
    resetExportContext(worker);
    QlTopic *topic = worker.getTopicFromId(m_topicid);
    if (!topic) {
        fail(QObject::tr("The notebook no longer exists."));
        return;
    }
    // A private folder of this process, not the shared temporary folder: it holds the user's
    // notes and media.
    const QString base = QlStorePaths::processTempFolder(QStringLiteral("export"));
    if (base.isEmpty()) {
        fail(QObject::tr("No temporary folder could be made."));
        return;
    }
    m_workFolder = base + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkdir(m_workFolder)) {
        const QString folder = m_workFolder;
        m_workFolder.clear();
        fail(QObject::tr("The work folder %1 could not be made.").arg(folder));
        return;
    }
    Result<QString> written = writeFormat(*topic, m_workFolder);
    if (!written) {
        context->rollback();
        releaseExportRecords(worker);
        fail(written.error().message);
        return;
    }
    // Links repaired while ordering the notes reach the main context through the merge.
    if (context->hasChanges()) {
        QMetaObject::Connection merge;
        if (!worker.innerContext())
            merge = QObject::connect(context, &store::Context::didSave, context,
                                     [tool = m_activeTool](const store::SaveNotification &n) {
                                         AsyncTaskManager::mergeChangesToMain(n, tool);
                                     },
                                     Qt::DirectConnection);
        if (!worker.savedb())
            qCWarning(lcExport) << "the repaired child links of" << m_topicid << "were not saved";
        QObject::disconnect(merge);
    }
    releaseExportRecords(worker);
    // The export's pictures, rows and archive buffers were freed on the threads that made
    // them; their pages go back to the system instead of staying with those threads' heaps.
    ProcessMemory::returnFreedPagesSoon();
    const QString path = written.value();
    AsyncTaskManager::performBlockOnMain([self, path] { self->handOver(path); });
}

QString ExportOperation::proposedName(const QString &resultPath) const
{
    return QFileInfo(resultPath).completeBaseName();
}

void ExportOperation::handOver(const QString &resultPath)
{
    postOnMain(QStringLiteral("StopWaitHUD"));
    AppPrompts *ask = prompts();
    if (!ask) {
        finish({Status::Failed, QString(), QObject::tr("No save panel can be shown.")});
        return;
    }
    const QString target = ask->runSavePanel(
        {proposedName(resultPath), fileType(),
         QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)});
    if (target.isEmpty()) {
        finish({Status::Cancelled, QString(), QObject::tr("The save panel was cancelled.")});
        return;
    }
    QString why;
    if (!savenotice::placeAndTell(ask, resultPath, target, savenotice::Saved::Export, &why)) {
        // The notice has told the user where and why; nothing more is shown.
        qCWarning(lcExport) << "export not saved:" << why;
        finish({Status::Failed, QString(), why}, false);
        return;
    }
    finish({Status::Saved, target, QString()});
}

namespace {

// Work folders are removed on a thread of their own, not on the main thread: a folder of a few
// thousand entries held the window for tens of milliseconds. One folder at a time, in the order
// handed over; the thread ends once none is left. With no thread to be had the caller removes
// the folder itself. At exit the removals are finished.
ThreadPool &workFolderRemovals()
{
    (void)lcExport(); // made first, so it outlives the last warning
    static ThreadPool removals(1, "work folders", 0);
    return removals;
}

} // namespace

void ExportOperation::removeFolderLater(const QString &path)
{
    workFolderRemovals().start([path] {
        if (!removeFolder(path))
            qCWarning(lcExport) << "the work folder" << path << "could not be removed";
    });
}

void ExportOperation::waitForWorkFolderRemovals()
{
    workFolderRemovals().waitForDone();
}

void ExportOperation::finish(Outcome outcome, bool tell)
{
    if (!m_workFolder.isEmpty()) {
        removeFolderLater(m_workFolder);
        m_workFolder.clear();
    }
    if (outcome.status == Status::Failed) {
        postOnMain(QStringLiteral("StopWaitHUD"));
        // The user learns which step failed; nothing is offered.
        if (AppPrompts *ask = tell ? prompts() : nullptr)
            ask->runAlert({QString(), QObject::tr("Nothing was exported."), outcome.reason,
                           {QObject::tr("OK")}});
    }
    m_outcome = outcome;
    m_activeTool.reset();
    m_lastPictureAsked.clear();
    m_lastPicture = {};
    if (m_finished)
        m_finished(m_outcome);
}

QString ExportOperation::safeStem(const QString &name, int maxBytes)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\')
            || c == QLatin1Char(':') || c == QChar(0x2028) || c == QChar(0x2029))
            continue;
        out.append(c);
    }
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char(' ')))
        out.remove(0, 1);
    // A name is cut only where the file system needs it (its names hold 255 bytes, and the
    // extension and a staging suffix come on top), and a trailing time stamp stays whole: the
    // title before it gives way.
    static const QRegularExpression trailingStamp(QStringLiteral("\\([0-9-]+\\)$"));
    const QRegularExpressionMatch stamp = trailingStamp.match(out);
    const QString kept = stamp.hasMatch() ? stamp.captured() : QString();
    qsizetype budget = maxBytes - kept.toUtf8().size();
    qsizetype end = 0;
    const qsizetype titleEnd = out.size() - kept.size();
    while (end < titleEnd) {
        const bool pair = out.at(end).isHighSurrogate() && end + 1 < titleEnd
                          && out.at(end + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(out.at(end), out.at(end + 1))
                                : char32_t(out.at(end).unicode());
        const int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes > budget)
            break;
        budget -= bytes;
        end += pair ? 2 : 1;
    }
    if (end < titleEnd)
        out = out.left(end).trimmed() + kept;
    return out.isEmpty() ? QStringLiteral("Notebook") : out;
}

Result<void> ExportOperation::writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return Error(QObject::tr("%1 could not be written: %2").arg(QFileInfo(path).fileName(), out.errorString()));
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return Error(QObject::tr("%1 could not be written: %2").arg(QFileInfo(path).fileName(), out.errorString()));
    }
    if (!out.commit())
        return Error(QObject::tr("%1 could not be written: %2").arg(QFileInfo(path).fileName(), out.errorString()));
    return {};
}

Result<void> ExportOperation::writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Error(QObject::tr("%1 could not be written: %2").arg(QFileInfo(path).fileName(), out.errorString()));
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        const QString why = out.errorString();
        out.close();
        out.remove();
        return Error(QObject::tr("%1 could not be written: %2").arg(QFileInfo(path).fileName(), why));
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        out.remove();
        return Error(QObject::tr("%1 could not be written: %2").arg(QFileInfo(path).fileName(), out.errorString()));
    }
    return {};
}

Result<void> ExportOperation::writeFileWhole(const QString &path, const QByteArray &bytes)
{
    static std::atomic<quint64> parts{0};
    const QString part = QStringLiteral("%1.%2.part").arg(path).arg(parts.fetch_add(1, std::memory_order_relaxed));
    if (Result<void> written = writeFile(part, bytes); !written)
        return written; // and no part is left
    // rename() replaces what is there in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) !=
        0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return Error(QObject::tr("%1 could not be written: %2").arg(QFileInfo(path).fileName(), why));
    }
    return {};
}

Result<void> ExportOperation::makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return Error(QObject::tr("The folder %1 could not be made.").arg(QFileInfo(path).fileName()));
    return {};
}

Result<QString> ExportOperation::resourceText(const QString &name)
{
    QFile file(QStringLiteral(":/export/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return Error(QObject::tr("The resource %1 is missing.").arg(name));
    return QString::fromUtf8(file.readAll());
}

QImage ExportOperation::renderPictureImage(const QVariantMap &picture, const QString &maskLayer, bool maskMode)
{
    return pictureWork(picture, maskLayer, maskMode)(nullptr);
}

ExportOperation::PictureWork ExportOperation::pictureWork(const QVariantMap &picture, const QString &maskLayer,
                                                          bool maskMode)
{
    if (picture.isEmpty() || !m_activeTool)
        return [](mindmap::DecodedMedia *) { return QImage(); };
    const QString paint = picture.value(QStringLiteral("paint")).toString();
    QVariantList strokes = transStrokes(picture.value(QStringLiteral("strokes")), *m_activeTool);
    const QString drawing = picture.value(QStringLiteral("drawing")).toString();
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    if (paint.isEmpty() && strokes.isEmpty() && drawing.isEmpty())
        return [](mindmap::DecodedMedia *) { return QImage(); };
    // The media the composite reads, by hash: base picture, mask layer and ink drawing.
    // Media are named by their content, so bytes fetched for the last pictures serve again (the
    // forms of one picture follow each other).
    QHash<QString, QByteArray> media;
    for (const QString &hash : {paint, maskLayer, drawing}) {
        if (hash.isEmpty() || media.contains(hash))
            continue;
        auto recent = m_recentMedia.constFind(hash);
        if (recent == m_recentMedia.constEnd()) {
            if (m_recentMedia.size() >= 8)
                m_recentMedia.clear();
            const auto ahead = m_aheadMedia.constFind(hash);
            recent = m_recentMedia.insert(hash, ahead != m_aheadMedia.constEnd() ? ahead.value()
                                                                                 : m_activeTool->getMediaFromHash(hash));
        }
        if (!recent.value().isEmpty())
            media.insert(hash, recent.value());
    }
    return [media = std::move(media), paint, maskLayer, strokes = std::move(strokes), drawing, size,
            maskMode](mindmap::DecodedMedia *decoded) {
        return mindmap::compositeFromMedia(media, paint, maskLayer, strokes, drawing, {}, size, size, maskMode, {},
                                           decoded);
    };
}

void ExportOperation::fetchMediaAhead(const QStringList &hashes)
{
    QHash<QString, QByteArray> kept;
    QStringList wanted;
    QSet<QString> asked; // the hashes in `wanted`, looked up rather than walked for each hash
    for (const QString &hash : hashes) {
        if (hash.isEmpty() || kept.contains(hash) || asked.contains(hash))
            continue;
        // Bytes held already are kept too: the few recent ones are let go well before a batch's
        // last picture reads them.
        if (const auto it = m_aheadMedia.constFind(hash); it != m_aheadMedia.constEnd()) {
            kept.insert(hash, it.value());
        } else if (const auto recent = m_recentMedia.constFind(hash); recent != m_recentMedia.constEnd()) {
            kept.insert(hash, recent.value());
        } else {
            wanted << hash;
            asked.insert(hash);
        }
    }
    if (m_activeTool && !wanted.isEmpty())
        kept.insert(m_activeTool->getMediaFromHashList(wanted));
    m_aheadMedia = std::move(kept);
}

ExportOperation::Picture ExportOperation::renderPicture(const QVariantMap &picture)
{
    if (picture.isEmpty() || picture != m_lastPictureAsked) {
        m_lastPicture = makePicture(picture);
        m_lastPictureAsked = picture;
    }
    return m_lastPicture;
}

ExportOperation::Picture ExportOperation::makePicture(const QVariantMap &picture)
{
    Picture out;
    // A stored PNG with nothing drawn over it, wanted at its own size, is the picture already:
    // its bytes go as they are, neither decoded nor encoded again.
    const QString paint = picture.value(QStringLiteral("paint")).toString();
    if (m_activeTool && !paint.isEmpty() && picture.value(QStringLiteral("drawing")).toString().isEmpty() &&
        transStrokes(picture.value(QStringLiteral("strokes")), *m_activeTool).isEmpty()) {
        const QByteArray media = m_activeTool->getMediaFromHash(paint);
        if (const QSize pixels = pngPixels(media); !pixels.isEmpty()) {
            const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
            const QSize wanted(int(size.width() + 0.5), int(size.height() + 0.5));
            // Within the sides the composite would draw (larger ones give no picture there either).
            constexpr int kLargestSide = 16384;
            if (pixels.width() <= kLargestSide && pixels.height() <= kLargestSide &&
                (wanted == QSize(0, 0) || wanted == pixels)) {
                out.png = media;
                out.name = QlDocIdentity::dataMD5(out.png).toLower();
                out.size = pixels;
                return out;
            }
        }
    }
    const QImage image = renderPictureImage(picture);
    if (image.isNull())
        return out;
    QBuffer buffer(&out.png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        out.png.clear();
        return out;
    }
    out.name = QlDocIdentity::dataMD5(out.png).toLower();
    out.size = image.size();
    return out;
}

ExportOperation::Spool::Spool(QString path) : m_path(std::move(path)) {}

ExportOperation::Spool::~Spool()
{
    if (m_file) {
        m_file->close();
        QFile::remove(m_path);
    }
}

Result<void> ExportOperation::Spool::add(const QString &entryName, const QByteArray &bytes)
{
    if (!m_file) {
        m_file = std::make_unique<QFile>(m_path);
        if (!m_file->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            const QString why = m_file->errorString();
            m_file.reset();
            return Error(QObject::tr("%1 could not be written: %2").arg(entryName, why));
        }
    }
    // Entries follow one another: the file is asked for neither its size nor a new place unless
    // a read moved it, so small entries gather in the file's buffer instead of a system call or
    // two each.
    const qint64 offset = m_end;
    if ((m_file->pos() != offset && !m_file->seek(offset)) || m_file->write(bytes) != bytes.size())
        return Error(QObject::tr("%1 could not be written: %2").arg(entryName, m_file->errorString()));
    m_end = offset + bytes.size();
    m_items.insert(entryName, {offset, bytes.size()});
    return {};
}

Result<QByteArray> ExportOperation::Spool::read(const QString &entryName)
{
    if (const auto kept = m_kept.constFind(entryName); kept != m_kept.constEnd())
        return kept.value();
    const auto it = m_items.constFind(entryName);
    if (it == m_items.constEnd() || !m_file)
        return Error(QObject::tr("%1 is missing").arg(entryName));
    QByteArray bytes(it->size, Qt::Uninitialized);
    if (!m_file->flush() || !m_file->seek(it->offset) || m_file->read(bytes.data(), it->size) != it->size)
        return Error(QObject::tr("%1 could not be read: %2").arg(entryName, m_file->errorString()));
    return bytes;
}

Result<void> ExportOperation::zipPackage(const QString &folder, const QString &zipPath,
                                         const QStringList &firstEntries, Spool *spool)
{
    ZipWriter zip(zipPath, 6);
    QStringList entries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            entries << root.relativeFilePath(it.filePath());
    }
    if (spool)
        entries += spool->entries();
    // Archive order is fixed: named entries first, the rest sorted.
    std::sort(entries.begin(), entries.end());
    for (auto first = firstEntries.crbegin(); first != firstEntries.crend(); ++first) {
        if (entries.removeOne(*first))
            entries.prepend(*first);
    }
    for (const QString &entry : std::as_const(entries)) {
        // Pictures are compressed already: stored as they are. Text parts take zlib's fastest
        // level: the markup of a large notebook runs to megabytes, and the default level spends
        // about as long on them as writing them did, for packages a few percent smaller.
        zip.setLevel(entry.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? 0 : 1);
        if (spool && spool->contains(entry)) {
            Result<QByteArray> bytes = spool->read(entry);
            if (!bytes)
                return Error(QObject::tr("The archive could not take %1: %2").arg(entry, bytes.error().message));
            // The document's markup (megabytes for a large notebook) is deflated in pieces on
            // several threads; a picture or a small part is added as it is.
            if (auto added = zip.addData(bytes.value(), entry, deflating()); !added)
                return Error(QObject::tr("The archive could not take %1: %2").arg(entry, added.error().message));
            continue;
        }
        if (auto added = zip.addFile(root.filePath(entry), entry); !added)
            return Error(QObject::tr("The archive could not take %1: %2").arg(entry, added.error().message));
    }
    if (auto done = zip.commit(); !done)
        return Error(QObject::tr("The archive could not be written: %1").arg(done.error().message));
    return {};
}

ThreadPool &ExportOperation::deflating()
{
    // Kept between exports: starting the threads for each export was part of its wait.
    static ThreadPool pool(std::clamp(QThread::idealThreadCount(), 1, 8), "export deflate", 30000);
    return pool;
}

namespace ExportOperations {

void add(const QString &kind, Maker maker)
{
    QMutexLocker locker(&makersLock());
    makers().insert(kind, std::move(maker));
}

std::shared_ptr<ExportOperation> make(const QString &kind, const QVariantMap &request)
{
    Maker maker;
    {
        QMutexLocker locker(&makersLock());
        maker = makers().value(kind);
    }
    return maker ? maker(request) : nullptr;
}

bool has(const QString &kind)
{
    QMutexLocker locker(&makersLock());
    return makers().contains(kind);
}

} // namespace ExportOperations
