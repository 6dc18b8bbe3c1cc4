// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaRemovalQueue.h"

#include <platform/foundation/UserDefaults.h>

#include <algorithm>

namespace {

// Keeps a map from media hash to queue position and mirrors it, oldest first, as one string joined
// with "|" under this key. removeMedias() adds hashes with rising positive serials, while
// delayRemoveMedias() puts those of an earlier run below zero and hands them to the removal. The
// sign later tells which hashes may leave the queue.
const QString kKey = QStringLiteral("quillon_tempsketchmedias");

} // namespace

MediaRemovalQueue &MediaRemovalQueue::shared()
{
    static MediaRemovalQueue queue;
    return queue;
}

QStringList MediaRemovalQueue::queued() const
{
    QStringList keys = m_queue.keys();
    std::stable_sort(keys.begin(), keys.end(), [this](const QString &a, const QString &b) {
        return m_queue.value(a) < m_queue.value(b);
    });
    return keys;
}

void MediaRemovalQueue::store(UserDefaults *defaults) const
{
    if (!defaults)
        return;
    const QStringList list = queued();
    if (list.isEmpty())
        defaults->removeObjectForKey(kKey);
    else
        defaults->setStringForKey(list.join(QLatin1Char('|')), kKey);
}

void MediaRemovalQueue::removeMedias(const QStringList &hashes, UserDefaults *defaults)
{
    bool changed = false;
    for (const QString &hash : hashes) {
        if (hash.isEmpty())
            continue;
        // Inserting replaces an older position, even a negative one, so a hash queued again during
        // a removal survives its end.
        m_queue.insert(hash, ++m_serial);
        changed = true;
    }
    if (changed)
        store(defaults);
}

void MediaRemovalQueue::delayRemoveMedias(UserDefaults *defaults, const Removal &remove)
{
    if (!defaults)
        return;
    QStringList stored;
    for (const QString &hash : defaults->stringForKey(kKey).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (!stored.contains(hash))
            stored << hash;
    }
    if (stored.isEmpty())
        return;
    // The stored hashes stay queued (and stored) until their removal is saved; hashes queued
    // meanwhile by any window join them.
    for (int i = 0; i < stored.size(); ++i) {
        // Three stored hashes get -3, -2 and -1, ahead of the first serial, 1, and in their stored
        // order.
        if (!m_queue.contains(stored[i]))
            m_queue.insert(stored[i], i - stored.size());
    }
    store(defaults);
    // The callback changes the map without a lock and uses both pointers later, so it belongs on
    // the main thread while both still exist.
    remove(stored, [this, stored, defaults](bool saved) {
        if (!saved)
            return;
        for (const QString &hash : stored) {
            // A hash queued again since the start waits for the next one.
            if (m_queue.value(hash, 0) < 0)
                m_queue.remove(hash);
        }
        store(defaults);
    });
}
