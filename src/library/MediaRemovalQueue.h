// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Media that newer sketches, cuts and clips replaced, removed at the next start. One queue for
// the whole process (every window's home adds to it), kept oldest first under
// "quillon_tempsketchmedias"; a hash leaves the stored list only after its removal was saved,
// and the store keeps every medium a note still uses. Main thread, except the removal itself.

#include <QHash>
#include <QStringList>

#include <functional>

class UserDefaults;

class MediaRemovalQueue
{
public:
    static MediaRemovalQueue &shared();

    // Queues hashes (a hash queued again moves to the end) and stores the whole queue.
    void removeMedias(const QStringList &hashes, UserDefaults *defaults);
    // The queue, oldest first.
    QStringList queued() const;
    // The stored list from an earlier run, handed to `remove` (on a worker); when it answers
    // that the removal was saved, those hashes leave the queue and the stored list.
    using Removal = std::function<void(const QStringList &hashes, std::function<void(bool saved)> done)>;
    void delayRemoveMedias(UserDefaults *defaults, const Removal &remove);
    void reset()
    {
        m_queue.clear();
        m_serial = 0;
    }

private:
    void store(UserDefaults *defaults) const;
    // Hash → the order it was last queued in; hashes stored by an earlier run count below 0.
    QHash<QString, qint64> m_queue;
    qint64 m_serial = 0;
};
