// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PcmSound.h"

#include <platform/media/MediaPlayback.h>

#include <algorithm>

namespace media {

// Plays a PCM buffer in runs: play starts an output at m_base, and pause folds the time played
// back into m_base. While playing, the position is m_base plus the time counted by the sink, or by
// the clock when there is no sink. A 20 ms timer compares it with the duration and ends the run.
PcmSound::PcmSound(QByteArray pcm, QObject *parent) : QObject(parent), m_pcm(std::move(pcm))
{
    // Drops an incomplete last frame: 1003 bytes become 1000.
    m_pcm.truncate(m_pcm.size() - m_pcm.size() % kBytesPerFrame);
    m_endCheck.setInterval(20);
    connect(&m_endCheck, &QTimer::timeout, this, &PcmSound::checkEnd);
}

PcmSound::~PcmSound()
{
    stopOutput();
}

double PcmSound::duration() const
{
    return double(m_pcm.size() / kBytesPerFrame) / kSampleRate;
}

double PcmSound::position() const
{
    if (!m_playing)
        return m_base;
    double run;
    if (m_sink)
        run = double(m_sink->processedUSecs()) / 1e6;
    else
        run = double(m_clock.nsecsElapsed()) / 1e9;
    return std::min(duration(), m_base + run);
}

void PcmSound::setPosition(double seconds)
{
    const bool was = m_playing;
    if (was)
        pause();
    m_base = std::clamp(seconds, 0.0, duration());
    if (was)
        play();
}

bool PcmSound::play()
{
    if (m_pcm.isEmpty())
        return false;
    if (m_playing)
        return true;
    if (m_base >= duration())
        m_base = 0;
    m_playing = true;
    startOutput();
    m_endCheck.start();
    return true;
}

void PcmSound::pause()
{
    if (!m_playing)
        return;
    // Must come before m_playing is cleared, since position() then returns the old m_base.
    m_base = position();
    m_playing = false;
    m_endCheck.stop();
    stopOutput();
}

void PcmSound::startOutput()
{
    // Cut to a whole frame before scaling to bytes, which keeps the channels aligned: 0.5 s is
    // frame 22050, byte 88200.
    const qint64 from = qint64(m_base * kSampleRate) * kBytesPerFrame;
    m_sink = MediaFramework::startPcm(m_pcm.mid(from), kSampleRate, 2);
    // Without a device, or one that refuses the format or to open: the silent clock keeps time,
    // from when the output was given up on.
    m_clock.start();
}

void PcmSound::stopOutput()
{
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
}

void PcmSound::checkEnd()
{
    if (!m_playing || position() < duration())
        return;
    m_base = duration();
    m_playing = false;
    m_endCheck.stop();
    stopOutput();
    // Emitted last, so a slot may call play() and start again from 0.
    emit finished();
}

} // namespace media
