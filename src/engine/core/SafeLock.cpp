// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SafeLock.h"

// Forwards to a recursive mutex; TryLock returns false instead of waiting.
void SafeLock::Lock()
{
    m_mutex.lock();
}

void SafeLock::Unlock()
{
    m_mutex.unlock();
}

bool SafeLock::TryLock()
{
    return m_mutex.try_lock();
}
