// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Media made for the tests with the ffmpeg program: a test pattern with a tone, tones in
// M4A, MP3 and AAC in CAF (ffmpeg does not write AAC into CAF, so its AAC packets are put into
// a CAF file here, with the magic cookie and packet table a recorder writes).

#include <QByteArray>
#include <QString>

namespace mediatest {

// Whether the ffmpeg program can be run.
bool haveFfmpeg();
// An MPEG-4 video of `seconds` at 30 pictures a second (a moving pattern with a 440 Hz tone),
// of `size` "WxH"; false when ffmpeg fails.
bool makeClip(const QString &path, double seconds, const QString &size = QStringLiteral("320x240"));
// The same as WebM (VP8 and Vorbis), which every web engine plays.
bool makeWebClip(const QString &path, double seconds, const QString &size = QStringLiteral("320x180"));
// A 440 Hz tone: "m4a", "mp3" or "caf".
QByteArray makeTone(const QString &kind, double seconds);
// A tone of `seconds` as an MP3 file at `path`, with the title tag `title` and the picture
// `cover` (a PNG file) attached as its cover art where given; false when ffmpeg fails.
bool makeToneFile(const QString &path, double seconds, const QString &title = {},
                  const QString &cover = {});

} // namespace mediatest
