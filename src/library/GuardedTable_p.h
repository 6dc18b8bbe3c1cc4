// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A table kept for the whole process and shared by the threads that use it (the index's
// per-file caches, memos and save journals): it is reached only through its lock, held as long
// as the handle `lock()` returns lives, so no thread sees another's change half made.

#include <QHash>
#include <QMutex>

template <typename Key, typename Value>
class GuardedTable
{
public:
    // The table, locked until this is gone.
    class Locked
    {
    public:
        explicit Locked(GuardedTable &table)
            : m_locker(&table.m_lock)
            , m_table(table.m_table)
        {}
        Locked(const Locked &) = delete;
        Locked &operator=(const Locked &) = delete;
        QHash<Key, Value> &operator*() const { return m_table; }
        QHash<Key, Value> *operator->() const { return &m_table; }

    private:
        QMutexLocker<QMutex> m_locker;
        QHash<Key, Value> &m_table;
    };

    Locked lock() { return Locked(*this); }

private:
    QMutex m_lock;
    QHash<Key, Value> m_table;
};
