// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Decides which of a stream of messages reach the log, so that a damaged document cannot
// flood it: within each time window, the first few of each text and no more than a budget in
// all pass; the rest are held back and counted, and the count is handed out with the first
// message of a later window.
//
// Threads: any; calls are serialised inside.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class MessageLimiter
{
public:
    struct Limits
    {
        int perText = 5;              // of one text, per window
        int perWindow = 50;           // of all texts, per window
        std::int64_t windowMs = 10000;
        std::size_t maxTexts = 4096;  // distinct texts remembered per window
    };

    MessageLimiter();
    explicit MessageLimiter(Limits limits);

    // Whether `message`, arriving at nowMs (any steady clock), is logged. *heldBack becomes the
    // number of messages held back since the last count was handed out, when it is handed out
    // now (the caller reports it first); otherwise 0.
    bool admit(const std::string &message, std::int64_t nowMs, std::int64_t *heldBack);

private:
    Limits m_limits;
    std::mutex m_mutex;
    bool m_started = false;
    std::int64_t m_windowStart = 0;
    int m_inWindow = 0;
    std::int64_t m_heldBack = 0;
    std::unordered_map<std::string, int> m_seen;
};
