// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MessageLimiter.h"

// Counts messages per text and in total within a time window, under one mutex, and refuses those
// over a limit. The number refused outlives the window and goes out with the next admitted
// message, even one in the same window.
MessageLimiter::MessageLimiter() : MessageLimiter(Limits{}) {}

MessageLimiter::MessageLimiter(Limits limits) : m_limits(limits) {}

bool MessageLimiter::admit(const std::string &message, std::int64_t nowMs,
                           std::int64_t *heldBack)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *heldBack = 0;
    // A clock reading before the window's start also opens a new one.
    if (!m_started || nowMs - m_windowStart >= m_limits.windowMs || nowMs < m_windowStart) {
        m_started = true;
        m_windowStart = nowMs;
        m_inWindow = 0;
        m_seen.clear();
    }
    // Past the remembered texts every further one counts as a repeat: held back.
    int *count = nullptr;
    if (m_seen.size() < m_limits.maxTexts || m_seen.count(message))
        count = &m_seen[message];
    if (!count || *count >= m_limits.perText || m_inWindow >= m_limits.perWindow) {
        if (count)
            ++*count;
        ++m_heldBack;
        return false;
    }
    ++*count;
    ++m_inWindow;
    *heldBack = m_heldBack;
    m_heldBack = 0;
    return true;
}
