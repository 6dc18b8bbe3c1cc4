// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The playback back end of the media framework (Qt Multimedia), chosen once per process before
// the first player.
//
// Debian's Qt 6.4 carries two: GStreamer and FFmpeg. We pin GStreamer: on a machine without a
// sound device (CI, a remote session) the FFmpeg back end of 6.4 stops advancing audio-only
// media and crashes as soon as an audio output is attached, while GStreamer keeps playing
// silently and keeps reporting positions. GStreamer cannot open AAC in CAF (voice comments
// from other devices); those are decoded with FFmpeg and played as PCM (PcmSound). A
// QT_MEDIA_BACKEND set by the user is left alone.

#include <functional>

namespace media {

// Sets QT_MEDIA_BACKEND to "gstreamer" unless it is set. Call before the first playback.
void pinMediaBackend();

// Whether a sound output is there to play to. Without one (no sound server, no device) the
// players go on silently; the first time in a run the user is told, once, that nothing can be
// heard. The test is only a hook for tests.
bool checkSoundOutput();
void setSoundOutputTest(std::function<bool()> test);

} // namespace media
