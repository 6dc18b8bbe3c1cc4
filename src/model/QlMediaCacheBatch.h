// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

// While one lives on a thread, the media cache copies that thread writes (QlMedia::saveCache)
// go to temporary names beside their own; its end makes their file system durable once and
// renames each into place. A batch of pictures then costs one sync instead of one per picture,
// and a cache copy is still never found half-written after a crash. Batches nest.
class QlMediaCacheBatch final
{
public:
    QlMediaCacheBatch();
    ~QlMediaCacheBatch();
    QlMediaCacheBatch(const QlMediaCacheBatch &) = delete;
    QlMediaCacheBatch &operator=(const QlMediaCacheBatch &) = delete;

    // The innermost batch of the calling thread, or nullptr.
    static QlMediaCacheBatch *current();
    // Writes `bytes` under a temporary name for `cache`; false when it could not.
    bool add(const QString &cache, const QByteArray &bytes);
    // Syncs and renames what was written so far (the destructor does it too).
    void commit();
    // Removes temporary copies last changed before `before` from the cache folder: what a
    // crash between writing and renaming left. The first batch of a run sweeps those an hour
    // old, which no live batch can own.
    static void sweepLeftovers(const QDateTime &before);

private:
    QList<std::pair<QString, QString>> m_files; // temporary name, cache path
    QSet<QString> m_caches;
    QlMediaCacheBatch *m_outer = nullptr;
};

// While one lives on a thread, the cache copies of media that thread deletes are not removed
// one by one: its end hands them to a pool thread, which removes them after the deleting work
// is over. A cache copy is only a copy of the record's bytes, so one found a little later
// costs nothing. Batches nest (the outermost removes).
class QlMediaCacheRemovalBatch final
{
public:
    QlMediaCacheRemovalBatch();
    ~QlMediaCacheRemovalBatch();
    QlMediaCacheRemovalBatch(const QlMediaCacheRemovalBatch &) = delete;
    QlMediaCacheRemovalBatch &operator=(const QlMediaCacheRemovalBatch &) = delete;

    static QlMediaCacheRemovalBatch *current();
    void add(const QString &cache) { m_caches << cache; }
    // The cache copy of the medium with this hash (QlStorePaths::mediaCachePath).
    void addHash(const QString &hash);
    // Waits until every removal handed over so far has run (tests).
    static void waitForRemovals();

private:
    QList<QString> m_caches;
    QString m_folder;
    QlMediaCacheRemovalBatch *m_outer = nullptr;
};
