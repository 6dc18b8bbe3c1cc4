// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Where a playing sound is. A sound output can leave a sound's first play after it was loaded
// unreported for seconds (the sound server's null output does, for two to three): the
// pipeline's clock runs on, and the sound output catches up with it by skipping, but the
// position asked for meanwhile stands where the output stopped reporting. While a sound plays
// and its reported position stands still, the position follows the clock from there, until the
// reported one moves again. Defined wholly here: the media module uses it and needs nothing
// from the program.

#include <QtGlobal>

#include <algorithm>

class PlayingPosition
{
public:
    // How long a reported position may stand still while playing before the clock is followed:
    // a playing pipeline's position moves at every asking.
    static constexpr qint64 StillMs = 300;
    // The furthest the clock is followed past the last reported position.
    static constexpr qint64 MostAheadMs = 8000;
    // How far short of the end the clock is followed at most.
    static constexpr qint64 EndMarginMs = 500;

    // `reported`: the pipeline's position (ms); `follow`: it plays, with nothing in the way (a
    // sound of a local file, buffered, without error); `durationMs`: 0 when unknown; `nowMs`: a
    // steady clock.
    qint64 position(qint64 reported, bool follow, double rate, qint64 durationMs, qint64 nowMs)
    {
        if (!follow || rate <= 0) {
            m_seen = false;
            m_sought = false;
            return reported;
        }
        if (m_sought)
            return reported;
        if (!m_seen || reported != m_reported) {
            m_seen = true;
            m_reported = reported;
            m_since = nowMs;
            return reported;
        }
        const qint64 still = nowMs - m_since;
        if (still < StillMs)
            return reported;
        qint64 at = reported + std::min(qint64(double(still) * rate), MostAheadMs);
        // Short of the end: the end is the pipeline's to tell.
        if (durationMs > 0)
            at = std::min(at, durationMs - EndMarginMs);
        return std::max(at, reported);
    }
    // After a seek the reported position is taken as it comes until the sound stops playing:
    // a pipeline that was sought while it played tells its own place.
    void forget()
    {
        m_seen = false;
        m_sought = true;
    }
    // A source loaded again and sought to where it stood plays on as at a first play: its
    // report standing still is followed again.
    void reloaded()
    {
        m_seen = false;
        m_sought = false;
    }

private:
    bool m_seen = false;
    bool m_sought = false;
    qint64 m_reported = 0;
    qint64 m_since = 0;
};
