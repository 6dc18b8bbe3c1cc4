// SPDX-License-Identifier: AGPL-3.0-or-later
// Media records: storing bytes under their hash, reading them back, listing and cleaning up.
#include "QlModelTool.h"

#include <model/QlDocIdentity.h>
#include <model/QlMedia.h>
#include <model/QlStorePaths.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>
#include <platform/foundation/SharedSteps.h>
#include <platform/foundation/ThreadPool.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QFile>

#include <algorithm>
#include <vector>

using store::CompareOp;
using store::FetchRequest;
using store::Predicate;

namespace {

// Matches on the md5 field alone and sets no limit, so it can return several records with the same
// hash. Callers that need just one add a fetch limit of 1 themselves.
FetchRequest mediaRequest(const QString &hash)
{
    FetchRequest request(QlMedia::entityName());
    request.setPredicate(Predicate::compare(QStringLiteral("md5"), CompareOp::Equal, hash));
    return request;
}

// Hashes this process stored media under, with when; shared by every thread's tool.
struct RecentMedia
{
    // Guards the other three fields. The functions below hold it for their whole read or change.
    QMutex lock;
    // Started by the first store. Times in storedAt are milliseconds on this clock, so a change to
    // the system's date does not age the entries.
    QElapsedTimer clock;
    QHash<QString, qint64> storedAt;
    // Table size above which the next store scans for expired entries; it is recomputed after each
    // scan.
    qsizetype pruneAt = 4096;
};

constexpr qint64 kRecentMediaMs = 10 * 60 * 1000;

RecentMedia &recentMedia()
{
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static RecentMedia recent;
    return recent;
}

void rememberStoredMedia(const QString &hash)
{
    RecentMedia &r = recentMedia();
    QMutexLocker locker(&r.lock);
    if (!r.clock.isValid())
        r.clock.start();
    const qint64 now = r.clock.elapsed();
    // Entries past the window are dropped now and then, so the table stays small. The next
    // scan waits until the table has doubled again: a long import whose media are all recent
    // would otherwise scan the whole table on every store.
    if (r.storedAt.size() > r.pruneAt) {
        // Uses the same limit as mediaStoredRecently, so only entries that it would already answer
        // false for are dropped.
        r.storedAt.removeIf([now](const auto &it) { return now - it.value() > kRecentMediaMs; });
        // If 3000 entries survive a scan, the next one waits until the table exceeds 6000; if 1000
        // survive, the floor of 4096 applies.
        r.pruneAt = qMax<qsizetype>(4096, 2 * r.storedAt.size());
    }
    // Storing a hash again overwrites its time, which restarts its window.
    r.storedAt.insert(hash, now);
}

} // namespace

bool QlModelTool::mediaStoredRecently(const QString &hash)
{
    RecentMedia &r = recentMedia();
    QMutexLocker locker(&r.lock);
    const auto it = r.storedAt.constFind(hash);
    // The end check must come first: it protects the iterator, and it also keeps the clock from
    // being read before any store has started it. An entry exactly 600000 ms old still counts as
    // recent.
    return it != r.storedAt.constEnd() && r.clock.elapsed() - it.value() <= kRecentMediaMs;
}

// Empties the table for all threads, since it is shared. The clock keeps running, so times noted
// afterwards stay comparable with each other.
void QlModelTool::forgetRecentlyStoredMedia()
{
    RecentMedia &r = recentMedia();
    QMutexLocker locker(&r.lock);
    r.storedAt.clear();
}

void QlModelTool::setMediaForHash(const QByteArray &bytes, const QString &hash, CacheCopy copy)
{
    store::Context *context = managedObjectContext();
    if (!context || hash.isEmpty())
        return;
    // All records with this hash go, not just the first, so duplicates collapse into the one
    // inserted next. This has to run before the insert, or the look-up could find the new record
    // too.
    for (QlMedia *old : getMediaObjectsFromHash(hash))
        context->deleteObject(old);
    auto *media = dynamic_cast<QlMedia *>(context->insertNewObject(QlMedia::entityName()));
    if (!media)
        return;
    media->setMd5(hash);
    media->setData(bytes);
    if (copy == CacheCopy::InBackground)
        media->saveCacheInBackground(bytes);
    else
        media->saveCache();
    // Reached only once the record exists and is filled, so the early returns above never mark a
    // hash as recent.
    rememberStoredMedia(hash);
}

QByteArray QlModelTool::getMediaFromHash(const QString &hash)
{
    const QString cache = QlStorePaths::mediaCachePath(hash);
    if (!cache.isEmpty()) {
        QFile file(cache);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // An empty cache file counts as no copy, and the store is asked instead.
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    QlMedia *media = getMediaObjectFromHash(hash);
    return media ? media->data() : QByteArray();
}

QImage QlModelTool::getImageFromHash(const QString &hash)
{
    // Without a context the result is a null image, even if a cache copy of the file exists.
    if (!managedObjectContext())
        return {};
    return QImage::fromData(getMediaFromHash(hash));
}

QImage QlModelTool::getThumbnailImageFromHash(const QString &hash)
{
    QlMedia *media = getMediaObjectFromHash(hash);
    if (!media)
        return {};
    const QByteArray thumb = media->thumbnail();
    // getThumbnail makes no thumbnail for small or non-PNG media, so an empty one is normal here
    // and the full picture is decoded in its place.
    return QImage::fromData(thumb.isEmpty() ? media->data() : thumb);
}

QlMedia *QlModelTool::getMediaObjectFromHash(const QString &hash)
{
    if (hash.isNull())
        return nullptr;
    FetchRequest request = mediaRequest(hash);
    request.setFetchLimit(1);
    const QList<store::Record *> found = fetchRecords(request);
    return found.isEmpty() ? nullptr : dynamic_cast<QlMedia *>(found.first());
}

store::ObjectId QlModelTool::getMediaObjectIdFromHash(const QString &hash)
{
    if (hash.isNull())
        return {};
    FetchRequest request = mediaRequest(hash);
    request.setFetchLimit(1);
    const QList<store::ObjectId> ids = fetchIds(request);
    return ids.isEmpty() ? store::ObjectId() : ids.first();
}

QList<QlMedia *> QlModelTool::getMediaObjectsFromHash(const QString &hash)
{
    if (hash.isNull())
        return {};
    QList<QlMedia *> media;
    for (store::Record *r : fetchRecords(mediaRequest(hash))) {
        if (auto *m = dynamic_cast<QlMedia *>(r))
            media << m;
    }
    return media;
}

// Returns rows with object id and md5 only, without loading the bytes. A hash with no record has
// no row and no sort order is set, so match rows by their md5 and not by position.
QList<QVariantMap> QlModelTool::getMediaObjectsFromHashList(const QStringList &hashes)
{
    if (hashes.isEmpty())
        return {};
    FetchRequest request(QlMedia::entityName());
    request.setPredicate(
        Predicate::in(QStringLiteral("md5"), QVariantList(hashes.begin(), hashes.end())));
    request.setPropertiesToFetch({QStringLiteral("objectID"), QStringLiteral("md5")});
    return fetchRows(request);
}

// The result has one key for each distinct non-null hash; a key whose media is found nowhere keeps
// an empty value. Cache copies are tried first, and one fetch then covers all the hashes left
// over.
QHash<QString, QByteArray> QlModelTool::getMediaFromHashList(const QStringList &hashes)
{
    QHash<QString, QByteArray> out;
    // The cache copies first, as for one hash. Their folder is resolved once for the request
    // (for each hash, it asked the system's settings for the cache location again), and they
    // are read by a few threads at once: one after the other, the 250 or so copies that an
    // export's next pictures read held its thread for several milliseconds a request.
    const QString folder = QlStorePaths::mediaCacheFolder();
    std::vector<QString> distinct;
    std::vector<QString> caches;
    distinct.reserve(size_t(hashes.size()));
    caches.reserve(size_t(hashes.size()));
    for (const QString &hash : hashes) {
        if (hash.isNull() || out.contains(hash))
            continue;
        // The empty entry does two jobs: it makes a repeated hash skip the loop body, and it is
        // the answer if nothing is found.
        out.insert(hash, QByteArray());
        distinct.push_back(hash);
        caches.push_back(QlStorePaths::mediaCachePath(hash, folder));
    }
    // Sized before the threads start, so it never reallocates under them. Each step writes only
    // its own slots, which is why no lock is needed; the shared hash is filled afterwards on the
    // calling thread.
    std::vector<QByteArray> cached(distinct.size());
    constexpr int kCopiesPerStep = 16;
    const int count = int(distinct.size());
    // Rounds up so a partial last step is not lost: 250 copies give 16 steps, the last covering
    // indexes 240 to 249.
    const int steps = (count + kCopiesPerStep - 1) / kCopiesPerStep;
    SharedSteps::run(ThreadPool::shared(), steps, std::min(steps - 1, 3), [&caches, &cached, count](int step) {
        for (int i = step * kCopiesPerStep; i < std::min(count, (step + 1) * kCopiesPerStep); ++i) {
            if (caches[size_t(i)].isEmpty())
                continue;
            QFile file(caches[size_t(i)]);
            if (file.open(QIODevice::ReadOnly))
                cached[size_t(i)] = file.readAll();
        }
    });
    QVariantList asked;
    for (size_t i = 0; i < distinct.size(); ++i) {
        if (!cached[i].isEmpty())
            out[distinct[i]] = std::move(cached[i]);
        else
            asked << distinct[i];
    }
    if (asked.isEmpty())
        return out;
    FetchRequest request(QlMedia::entityName());
    request.setPredicate(Predicate::in(QStringLiteral("md5"), asked));
    QSet<QString> taken; // the first record of a hash, as a look-up of one takes
    for (store::Record *record : fetchRecords(request))
        if (auto *media = dynamic_cast<QlMedia *>(record)) {
            const QString md5 = media->md5();
            // Several records may share a hash, and the first one wins even if its data is empty.
            // The second test keeps keys that were not asked for out of the result.
            if (!taken.contains(md5) && out.contains(md5)) {
                taken.insert(md5);
                out[md5] = media->data();
            }
        }
    return out;
}

bool QlModelTool::hasMedia(const QString &hash)
{
    if (hash.isNull())
        return false;
    FetchRequest request = mediaRequest(hash);
    request.setFetchLimit(1);
    return !fetchIds(request).isEmpty();
}

QList<store::ObjectId> QlModelTool::allMedias()
{
    return fetchIds(FetchRequest(QlMedia::entityName()));
}

// Deletes media records that have neither data in the store nor an existing side file. Reading
// rows first means that only lost records are fetched as objects.
void QlModelTool::fixMedias()
{
    store::Context *context = managedObjectContext();
    if (!context)
        return;
    FetchRequest request(QlMedia::entityName());
    request.setPredicate(Predicate::isNil(QStringLiteral("data")));
    request.setPropertiesToFetch({QStringLiteral("objectID"), QStringLiteral("md5")});
    const QString storePath = QlStorePaths::storePathOf(context);
    for (const QVariantMap &row : fetchRows(request)) {
        // A hash of the wrong shape names no file: such a record is lost as well.
        const QString file =
            QlStorePaths::sideFilePath(storePath, row.value(QStringLiteral("md5")).toString());
        // Nil data alone does not mean a loss, because the bytes may live in the side file; such a
        // record is kept.
        if (!file.isEmpty() && QFile::exists(file))
            continue;
        if (store::Record *lost = context->existingObjectWithId(
                row.value(QStringLiteral("objectID")).value<store::ObjectId>()))
            context->deleteObject(lost);
    }
    savedb();
}

// Returns a reduced PNG, or empty bytes when none is worth making: for input under 102400 bytes,
// other formats, undecodable data, or pictures of at most 150000 pixels.
QByteArray QlModelTool::getThumbnail(const QByteArray &bytes)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 102400 || !bytes.startsWith(pngSignature))
        return {};
    const QImage image = QImage::fromData(bytes, "PNG");
    if (image.isNull())
        return {};
    const float q = float(image.width()) * float(image.height()) / 150000.0f;
    if (!(q > 1.0f))
        return {};
    // Both sides are divided by f, which is at least 2. A 500x400 picture gives q of about 1.33,
    // so f is 2 and the result 250x200; 1000x600 gives q = 4 and 250x150.
    const float f = std::max(2.0f, q);
    // Ignoring the aspect ratio is harmless here, as both sides were divided by the same factor
    // and differ only by rounding down.
    const QImage reduced = image.scaled(int(image.width() / f), int(image.height() / f),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    reduced.save(&buffer, "PNG");
    return out;
}
