// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A pipeline stuck where a seek landed. Several quick seeks while a sound plays can leave the
// media framework's pipeline (GStreamer under Qt Multimedia) standing for good at the place the
// last one landed, its state still saying it plays; seeking again or pausing and playing do not
// bring it back, loading the source again does. So after a seek while playing the reported
// position is watched: standing still for longer than StillMs, the pipeline is taken for stuck
// and is to be loaded again at that place. Before any seek nothing is watched: a sound's first
// play may stand still for seconds by itself (PlayingPosition). Defined wholly here: the media
// module uses it and needs nothing from the program.

#include <QtGlobal>

class PlaybackStall
{
public:
    // How long a playing pipeline's position may stand still after a seek: it moves at every
    // asking once the seek is done, which takes a few tens of milliseconds.
    static constexpr qint64 StillMs = 1000;
    // A source just loaded again may stand still longer by itself before it plays on, as a
    // sound's first play may.
    static constexpr qint64 StillAfterLoadMs = 3000;
    // Loads in a row that have not got it moving again before it is left as it is.
    static constexpr int MostTries = 3;
    // How far past the place it was loaded again at it must play for the tries to come back.
    static constexpr qint64 MovedMs = 1000;

    // A seek was sent; `playing`: while the pipeline plays. A new seek is a new chance.
    void sought(bool playing)
    {
        m_watching = playing;
        m_seen = false;
        m_tries = 0;
        m_still = StillMs;
    }
    // The source was loaded again and plays on from where it stood: watched as after a seek,
    // with the tries it has used.
    void reloaded()
    {
        m_watching = true;
        m_seen = false;
        m_still = StillAfterLoadMs;
    }
    // Asked now and then. `reported`: the pipeline's own position (ms); `playing`: it plays,
    // with nothing in the way (buffered, without error); `nowMs`: a steady clock. Answers
    // whether to load the source again now, at `reported`.
    bool stuck(qint64 reported, bool playing, qint64 nowMs)
    {
        if (!playing) {
            // A pause or a stop ends the watch; the next play is a play, not a seek.
            m_watching = false;
            m_seen = false;
            return false;
        }
        if (!m_watching)
            return false;
        if (m_tries > 0 && reported - m_triedAt >= MovedMs) {
            // Playing on after a load: a later stand is a stall as after a seek.
            m_tries = 0;
            m_still = StillMs;
        }
        if (!m_seen || reported != m_reported) {
            m_seen = true;
            m_reported = reported;
            m_since = nowMs;
            return false;
        }
        if (nowMs - m_since <= m_still || m_tries >= MostTries)
            return false;
        ++m_tries;
        m_triedAt = reported;
        m_seen = false;
        return true;
    }

private:
    bool m_watching = false;
    bool m_seen = false;
    int m_tries = 0;
    qint64 m_reported = 0;
    qint64 m_since = 0;
    qint64 m_triedAt = 0;
    qint64 m_still = StillMs;
};
