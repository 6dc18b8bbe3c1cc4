// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SyncBuffer.h"

#include "CloudSyncLog.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/ThreadPool.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <vector>

namespace cloudsync {

namespace {

const QString kRecExt = QStringLiteral(".rec");
const QString kAttExt = QStringLiteral(".att");

QString encodePart(const QString &part)
{
    return QString::fromLatin1(part.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A path made from server data stays inside the buffer folder.
bool inside(const QString &folder, const QString &path)
{
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(root);
}

// The parking order: the time in microseconds, kept rising within a run (file times are too
// coarse for items parked in the same millisecond).
qint64 nextOrder()
{
    static qint64 last = 0;
    last = std::max(last + 1, QDateTime::currentMSecsSinceEpoch() * 1000);
    return last;
}

// Runs `work` on every element, several at once on the pool, and returns when all are done.
// The foundation's pool, not Qt's: when the system refuses threads the work runs here instead
// of waiting for ever for a thread that never came.
template<typename List, typename Work>
void forEachAtOnce(ThreadPool &pool, List &list, const Work &work)
{
    for (auto &element : list)
        pool.start([&element, &work] { work(element); });
    pool.waitForDone();
}

} // namespace

SyncBuffer::SyncBuffer(QString folder)
    : m_folder(std::move(folder))
    , m_writers(std::make_unique<ThreadPool>(kWriters, "sync buffer", 30000))
{
}

SyncBuffer::~SyncBuffer() = default;

QString SyncBuffer::bufferPath() const
{
    return QDir(m_folder).filePath(FolderName);
}

QString SyncBuffer::fileName(const QString &zone, const QString &owner, const QString &recordName)
{
    if (recordName.isEmpty())
        return {};
    const QString name = encodePart(zone) + QLatin1Char('.') + encodePart(owner) + QLatin1Char('.')
        + encodePart(recordName) + kRecExt;
    // base64url has neither "/" nor ".": the name is one file in the folder. Names above the
    // file system's limit are refused.
    if (name.toUtf8().size() > 255)
        return {};
    return name;
}

bool SyncBuffer::saveToSyncBuffer(QList<Item> &pending)
{
    struct Job
    {
        QString name;
        QString path;
        QVariantMap map;
        bool written = false;
    };
    std::vector<Job> jobs;
    jobs.reserve(pending.size());
    QHash<QString, size_t> jobOfName;
    const QString dir = bufferPath();
    for (Item &item : pending) {
        const QString name = fileName(item.zone, item.owner, item.in.record.recordName);
        const QString path = QDir(dir).filePath(name);
        if (name.isEmpty() || !inside(dir, path)) {
            qCWarning(lcCloudSync).noquote() << "record name not fit for the sync buffer:" << item.in.record.recordName;
            continue; // never fit: refetching would not help
        }
        if (!QDir().mkpath(dir)) {
            qCWarning(lcCloudSync) << "sync buffer folder cannot be made";
            pending.clear();
            return false;
        }
        const QString stem = name.chopped(kRecExt.size());
        QVariantMap attachments;
        for (auto it = item.in.attachmentFiles.begin(); it != item.in.attachmentFiles.end(); ++it) {
            const QString beside = QDir(dir).filePath(stem + QLatin1Char('.') + encodePart(it.key()) + kAttExt);
            QFile::remove(beside);
            if (QFile::rename(it.value(), beside) || QFile::copy(it.value(), beside))
                attachments.insert(it.key(), QFileInfo(beside).fileName());
        }
        QVariantMap map{{QStringLiteral("record"), item.in.record.archived(true)},
                        {QStringLiteral("creator"), item.in.creator},
                        {QStringLiteral("parent"), item.in.parent},
                        {QStringLiteral("deleted"), item.in.deleted},
                        {QStringLiteral("data"), item.in.hasDataAttachment},
                        {QStringLiteral("zone"), item.zone},
                        {QStringLiteral("owner"), item.owner},
                        {QStringLiteral("attachments"), attachments},
                        {QStringLiteral("order"), nextOrder()}};
        // A file parked again replaces the earlier one and its place in the order.
        QFile::remove(path);
        m_cleared.remove(name);
        if (auto known = jobOfName.constFind(name); known != jobOfName.cend()) {
            jobs[*known].map = std::move(map);
            continue;
        }
        jobOfName.insert(name, jobs.size());
        jobs.push_back({name, path, std::move(map)});
    }
    pending.clear();
    // Each file is written whole and synced to disk before it takes its name; several are
    // written at once, since the disk then commits their syncs together.
    forEachAtOnce(*m_writers, jobs, [](Job &job) { job.written = bool(Archive::writeFile(job.path, job.map)); });
    bool allWritten = true;
    for (const Job &job : jobs) {
        if (!job.written) {
            qCWarning(lcCloudSync).noquote() << "sync buffer file not written:" << job.name;
            allWritten = false;
        }
    }
    return allWritten;
}

int SyncBuffer::waitingCount() const
{
    const QStringList names = QDir(bufferPath()).entryList({QStringLiteral("*.rec")}, QDir::Files);
    int n = 0;
    for (const QString &name : names)
        n += m_cleared.contains(name) ? 0 : 1;
    return n;
}

QList<SyncBuffer::Item> SyncBuffer::take(bool force)
{
    const QDir dir(bufferPath());
    QStringList names;
    for (const QString &name : dir.entryList({QStringLiteral("*.rec")}, QDir::Files)) {
        if (!m_cleared.contains(name))
            names << name;
    }
    if (!force && names.size() < kApplyThreshold)
        return {};
    struct Entry
    {
        QString file;
        QDateTime date;
        qint64 order = 0;
        QVariantMap map;
        std::optional<QlCloudRecord> record;
    };
    QList<Entry> entries;
    for (const QString &name : std::as_const(names)) {
        const QStringList parts = name.chopped(kRecExt.size()).split(QLatin1Char('.'));
        if (parts.size() < 3)
            continue; // never applied, never deleted
        // From now on the file counts as applied, whatever follows.
        m_cleared.insert(name);
        entries.append(Entry{name, {}, 0, {}, std::nullopt});
    }
    // Files are read and decoded several at once; the order comes from what they hold.
    const QString folder = dir.path();
    forEachAtOnce(*m_writers, entries, [&folder](Entry &entry) {
        const QString path = QDir(folder).filePath(entry.file);
        entry.date = QFileInfo(path).lastModified();
        if (!entry.date.isValid())
            entry.date = QDateTime::currentDateTime();
        auto read = Archive::readFile(path);
        if (!read || read.value().typeId() != QMetaType::QVariantMap)
            return; // counted as applied, skipped
        entry.map = read.value().toMap();
        entry.order = entry.map.value(QStringLiteral("order")).toLongLong();
        if (entry.order == 0)
            entry.order = entry.date.toMSecsSinceEpoch() * 1000;
        entry.record = QlCloudRecord::fromArchive(entry.map.value(QStringLiteral("record")).toByteArray(), false);
    });
    entries.removeIf([](const Entry &e) { return e.map.isEmpty(); });
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.order < b.order; });
    QList<Item> items;
    for (const Entry &entry : std::as_const(entries)) {
        const QVariantMap &map = entry.map;
        if (!entry.record)
            continue;
        Item item;
        item.in.record = *entry.record;
        item.in.creator = map.value(QStringLiteral("creator")).toString();
        item.in.parent = map.value(QStringLiteral("parent")).toString();
        item.in.deleted = map.value(QStringLiteral("deleted")).toBool();
        item.in.hasDataAttachment = map.value(QStringLiteral("data")).toBool();
        item.zone = map.value(QStringLiteral("zone")).toString();
        item.owner = map.value(QStringLiteral("owner")).toString();
        item.file = entry.file;
        item.parked = entry.date;
        const QVariantMap attachments = map.value(QStringLiteral("attachments")).toMap();
        for (auto it = attachments.begin(); it != attachments.end(); ++it) {
            const QString beside = dir.filePath(it.value().toString());
            if (inside(dir.path(), beside))
                item.in.attachmentFiles.insert(it.key(), beside);
        }
        items.append(item);
    }
    return items;
}

void SyncBuffer::deleteClearedFiles()
{
    if (m_cleared.isEmpty())
        return;
    QDir dir(bufferPath());
    // One listing for all: an attachment "<stem>.<name>.att" goes with its record "<stem>.rec".
    QSet<QString> stems;
    stems.reserve(m_cleared.size());
    for (const QString &name : std::as_const(m_cleared))
        stems.insert(name.chopped(kRecExt.size()));
    for (const QString &att : dir.entryList({QStringLiteral("*") + kAttExt}, QDir::Files)) {
        const QString rest = att.chopped(kAttExt.size());
        const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && stems.contains(rest.left(dot)))
            dir.remove(att);
    }
    const QStringList names(m_cleared.cbegin(), m_cleared.cend());
    forEachAtOnce(*m_writers, names, [&dir](const QString &name) { dir.remove(name); });
    m_cleared.clear();
}

} // namespace cloudsync
