// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StrokeStorage.h"

#include "AsyncTaskManager.h"
#include "QlModelTool.h"

#include <model/QlJsonCompat.h>
#include <model/QlMedia.h>
#include <model/QlStorePaths.h>

#include <QCache>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

namespace {

// Stores strokes and drawings under the MD5 of their bytes and reads long stroke lists back
// through three layers: lists in memory, files in the media cache, then the media store.
// transStrokes tries them in that order and fills the faster ones on the way back; the save
// functions hash the text, hand it to the model tool and put the list in memory. Threads share one
// cache object, whose mutex is held for a lookup or change but not while files or media are read.
struct StrokesCache
{
    QMutex mutex;
    QCache<QString, QVariantList> cache{kStrokesCacheCost};
};

StrokesCache &strokesCache()
{
    static StrokesCache c;
    return c;
}

// Copies the list while the lock is held: QCache owns the stored object, and another thread's
// insert may evict and delete it once the lock is released.
std::optional<QVariantList> cached(const QString &hash)
{
    StrokesCache &c = strokesCache();
    QMutexLocker lock(&c.mutex);
    if (const QVariantList *list = c.cache.object(hash))
        return *list;
    return std::nullopt;
}

// `cost` is the size of the JSON text in bytes, not of the parsed list. The floor of 1 makes the
// entry of an empty medium count against the limit too.
void putCached(const QString &hash, const QVariantList &list, qint64 cost)
{
    StrokesCache &c = strokesCache();
    QMutexLocker lock(&c.mutex);
    // A list larger than the whole cache is simply not kept.
    c.cache.insert(hash, new QVariantList(list), qMax<qint64>(1, cost));
}

void dropCached(const QString &hash)
{
    StrokesCache &c = strokesCache();
    QMutexLocker lock(&c.mutex);
    c.cache.remove(hash);
}

// Empty bytes mean no path, no file or an empty file alike; callers then turn to the media store.
QByteArray readCacheFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    // The folder is made even for a read, because a miss is followed by writeCacheFile on the same
    // path and QSaveFile does not create folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeCacheFile(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return;
    // QSaveFile replaces the target only on commit, so another reader finds the whole file or
    // none; after a short write nothing is committed.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

QVariantList parseList(const QByteArray &bytes)
{
    const QVariant parsed = QlJsonCompat::arrayFromJSONData(bytes);
    return parsed.typeId() == QMetaType::QVariantList ? parsed.toList() : QVariantList{};
}

// Exact only below the limit, since counting stops at the stroke that reaches it: strokes of 20,
// 15 and 500 points give 35.
int pointCount(const QVariantList &strokes)
{
    qint64 total = 0;
    for (const QVariant &s : strokes) {
        const QVariant points = s.toMap().value(QStringLiteral("points"));
        if (points.typeId() == QMetaType::QVariantList)
            total += points.toList().size();
        else if (points.typeId() == QMetaType::QVariantMap) // a packed marker still counts
            total += QlJsonCompat::untransObjectFromJSONCompatible(points).toList().size();
        if (total >= kInlineStrokePointLimit)
            break;
    }
    return int(total);
}

// Strips spaces and tabs only, so that saveDeltaStrokes finds the brackets at the very ends of the
// text.
QByteArray trimmedJson(const QByteArray &bytes)
{
    qsizetype from = 0;
    qsizetype to = bytes.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (from < to && blank(bytes.at(from)))
        ++from;
    while (to > from && blank(bytes.at(to - 1)))
        --to;
    return bytes.mid(from, to - from);
}

} // namespace

QString strokesDataMD5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QVariantList transStrokes(const QVariant &stored, QlModelTool &tool)
{
    if (stored.typeId() == QMetaType::QVariantList)
        return QlJsonCompat::untransArrayFromJSONCompatible(stored.toList());
    if (stored.typeId() != QMetaType::QString)
        return {};
    const QString hash = stored.toString();
    if (hash.isEmpty())
        return {};
    if (std::optional<QVariantList> hit = cached(hash))
        return *hit;

    const QString path = QlStorePaths::mediaCachePath(hash);
    const QByteArray fileBytes = readCacheFile(path);
    if (!fileBytes.isEmpty()) {
        const QVariantList list = parseList(fileBytes);
        putCached(hash, list, fileBytes.size());
        return list;
    }
    QlMedia *media = tool.getMediaObjectFromHash(hash);
    if (!media)
        return {};
    const QByteArray bytes = media->data();
    // Empty data is not written, as readCacheFile could not tell such a file from a missing one.
    // The empty list is still cached in memory below.
    if (!bytes.isEmpty())
        writeCacheFile(path, bytes);
    const QVariantList list = parseList(bytes);
    putCached(hash, list, bytes.size());
    return list;
}

std::optional<QVariantList> readStrokes(const QVariant &stored, QlModelTool &tool)
{
    // An empty hash is no missing medium: it skips this check and reads as an empty list. For
    // other hashes the media store is asked only when memory and file both miss, and a medium
    // without data counts as missing.
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty()) {
        const QString hash = stored.toString();
        if (!cached(hash) && readCacheFile(QlStorePaths::mediaCachePath(hash)).isEmpty()) {
            QlMedia *media = tool.getMediaObjectFromHash(hash);
            if (!media || media->data().isEmpty())
                return std::nullopt;
        }
    }
    return transStrokes(stored, tool);
}

QVariant saveStrokes(const QVariantList &strokes, QlModelTool &tool)
{
    // 31 points come back inline as the list itself; 32 go to the media store and come back as a
    // hash.
    if (pointCount(strokes) < kInlineStrokePointLimit)
        return strokes;
    const std::optional<QByteArray> json = QlJsonCompat::jsonData(strokes);
    if (!json)
        return {};
    const QString hash = strokesDataMD5(*json);
    tool.setMediaForHash(*json, hash);
    putCached(hash, strokes, json->size());
    return hash;
}

std::optional<QVariant> saveDeltaStrokes(const QVariantList &all, const QString &oldHash,
                                         const QVariantList &added, QlModelTool &tool)
{
    QByteArray oldText = readCacheFile(QlStorePaths::mediaCachePath(oldHash));
    if (oldText.isEmpty()) {
        QlMedia *media = oldHash.isEmpty() ? nullptr : tool.getMediaObjectFromHash(oldHash);
        if (!media)
            return std::nullopt; // the old strokes are not here: writing only the new would lose them
        oldText = media->data();
    }
    oldText = trimmedJson(oldText);
    // Two characters or fewer hold no stroke, and joining would leave a comma right after the
    // opening bracket. Here `all` is saved afresh and may come back inline rather than as a hash.
    if (oldText.size() <= 2) {
        const QVariant value = saveStrokes(all, tool);
        return value.isValid() ? std::optional<QVariant>(value) : std::nullopt;
    }
    const std::optional<QByteArray> addedJson = QlJsonCompat::jsonData(added);
    if (!addedJson)
        return std::nullopt;
    const QByteArray addedText = trimmedJson(*addedJson);
    if (addedText.size() <= 2 || !oldText.startsWith('[') || !oldText.endsWith(']'))
        return std::nullopt;
    // Drops the inner brackets and puts a comma between: "[a,b]" and "[c]" give "[a,b,c]".
    const QByteArray joined = '[' + oldText.mid(1, oldText.size() - 2) + ',' +
                              addedText.mid(1, addedText.size() - 2) + ']';
    // Frees the memory of the superseded list; the old medium itself stays in the store.
    dropCached(oldHash);
    const QString hash = strokesDataMD5(joined);
    tool.setMediaForHash(joined, hash);
    // `all` must equal the old strokes followed by `added`, or readers would get one list from
    // memory and another from the medium.
    putCached(hash, all, joined.size());
    return QVariant(hash);
}

QString saveDrawing(const QByteArray &drawing, const QString &oldHash, QlModelTool &tool)
{
    if (drawing.isEmpty())
        return {};
    const QString hash = strokesDataMD5(drawing);
    if (hash == oldHash)
        return hash;
    tool.setMediaForHash(drawing, hash);
    if (!oldHash.isEmpty() && tool.getMediaObjectFromHash(oldHash)) {
        // Old drawings go through removeMedias, which keeps a medium other notes still list.
        AsyncTaskManager::performBlockDelay(
            [oldHash] {
                // The tool is looked up when the block runs; the caller's `tool` is a reference
                // that need not be valid by then.
                if (auto main = QlModelTool::globalInstance())
                    main->removeMedias({oldHash});
            },
            0.2);
    }
    return hash;
}

// Files and media stay, so the next read of a long list only has to parse it again.
void removeStrokesCache()
{
    StrokesCache &c = strokesCache();
    QMutexLocker lock(&c.mutex);
    c.cache.clear();
}

// Unlike cached(), asking here does not make the entry count as recently used.
bool strokesCacheContains(const QString &hash)
{
    StrokesCache &c = strokesCache();
    QMutexLocker lock(&c.mutex);
    return c.cache.contains(hash);
}
