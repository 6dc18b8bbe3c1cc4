// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <mutex>

// A lock a thread may take again while it holds it; every Lock needs its Unlock. Guards a
// view's reference count and, twice per engine, page and document access (pages lock first).
class SafeLock
{
public:
    SafeLock() = default;
    SafeLock(const SafeLock &) = delete;
    SafeLock &operator=(const SafeLock &) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

private:
    std::recursive_mutex m_mutex;
};

// Holds a SafeLock for one scope.
class SafeLockGuard
{
public:
    explicit SafeLockGuard(SafeLock &lock) : m_lock(lock) { m_lock.Lock(); }
    ~SafeLockGuard() { m_lock.Unlock(); }
    SafeLockGuard(const SafeLockGuard &) = delete;
    SafeLockGuard &operator=(const SafeLockGuard &) = delete;

private:
    SafeLock &m_lock;
};
