// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VoiceRecorder.h"

#include <QFile>

namespace {

VoiceRecorder::Maker &recorderMaker()
{
    static VoiceRecorder::Maker m;
    return m;
}

} // namespace

std::unique_ptr<VoiceRecorder> VoiceRecorder::create()
{
    return recorderMaker() ? recorderMaker()() : nullptr;
}

void VoiceRecorder::setMaker(Maker m)
{
    recorderMaker() = std::move(m);
}

bool FakeVoiceRecorder::record()
{
    ++recordCalls;
    if (startFails)
        return false;
    m_recording = true;
    m_started = true;
    return true;
}

void FakeVoiceRecorder::stop()
{
    ++stopCalls;
    m_recording = false;
    // Tests m_started, not m_recording, because pause() clears the latter: a recording stopped
    // while paused still gets its file.
    if (m_started && !path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytesOnStop);
    }
    // The file went out of scope above and is closed, so a directly connected slot can read it,
    // still inside stop().
    emit finished();
}
