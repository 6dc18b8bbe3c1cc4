// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Time ranges of video and audio excerpts, and cutting them out of a document file.
//
// A position of such an excerpt is "DA3DAVIV|<duration>|<fraction>": the document's duration
// in seconds and the place as a fraction of it. Clips are cut with the FFmpeg libraries: a
// document with pictures gives an MPEG-4 clip of the range whose pictures are re-encoded at
// most 640×480 (smaller ones keep their size) and whose sound is copied; a sound-only clip is decoded to 16-bit stereo PCM at 44.1 kHz and encoded as MP3 with LAME.
//
// Plain functions; the cutting ones block and belong on a worker thread. FFmpeg and LAME
// stay inside the .cpp.

#include <platform/foundation/Result.h>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace QlVideoExcerpt {

inline constexpr char PositionMarker[] = "DA3DAVIV";

// Seconds of a position; nullopt unless it has at least three "|" fields, the first being
// exactly the marker, and numeric duration and fraction.
std::optional<double> timeOfPosition(const QString &position);
// Whether the text begins with the marker.
bool isTimePosition(const QString &position);

// The temporary clip file for a document and range: the MD5 of "<identity>_<start>_<end>",
// with "mp3" for an "mp3" or "m4a" document and "mp4" otherwise, in this process's private
// temporary folder. Empty when there is no temporary folder.
QString clipFilePath(const QString &identity, double start, double end,
                     const QString &documentExtension);
// Whether a document file (by extension) gives a sound-only clip.
bool isSoundOnlyExtension(const QString &extension);

// A clip just recorded or resized is cut into its own media a moment later: until then it lacks
// its video by design, not because it was made before clips kept theirs. Main thread only.
void setCutPending(const QString &noteid, bool pending);
bool isCutPending(const QString &noteid);

// Error codes of cutClip().
enum CutError : int {
    CannotOpen = 1, // no media in the file
    NoStreams,      // nothing to cut (no picture or sound stream)
    CannotWrite,    // output could not be made or written
    CannotEncode,   // decoding or MP3 encoding failed
};

// Cuts [start, end) seconds out of `source` into `output`, replacing it: an MPEG-4 file when
// the source has a picture stream, else MP3 bytes. Nothing is left at `output` on failure.
Result<void> cutClip(const QString &source, double start, double end, const QString &output);
// Whether the media file has a picture stream (cover art excluded).
bool hasPictureStream(const QString &path);
// The size of a media file's pictures; nullopt when it has none or cannot be read.
std::optional<QSize> pictureSize(const QString &path);
// The picture shown at `seconds` of a media file (counted from the start of its timeline, the
// last picture when the file is shorter), turned as the file asks players to turn it; a null
// image when the file has no pictures or cannot be decoded. Blocks: a worker thread's call.
QImage frameAtTime(const QString &path, double seconds);
// The duration of a media file in seconds; nullopt when it cannot be read.
std::optional<double> mediaDurationSeconds(const QString &path);
// What a media file says of itself, read in one opening: whether it reads as media (it gives
// a duration), whether it has a picture stream (cover art excluded), the picture it carries as
// its cover (an MP3's or M4A's tagged art; null when it has none, it does not decode, or the
// file has pictures of its own) and the title its tags give, trimmed. Blocks.
struct MediaFacts
{
    bool readable = false;
    bool pictures = false;
    QImage cover;
    QString title;
};
MediaFacts mediaFacts(const QString &path);

// Decodes the sound of [start, end) seconds of a media file to interleaved 16-bit stereo PCM
// at 44.1 kHz; a null QByteArray on failure. A negative end means to the end of the file.
QByteArray convertAACToLPCM(const QString &path, double start = 0, double end = -1);
// Encodes interleaved 16-bit stereo 44.1 kHz PCM as MP3; a null QByteArray on failure.
QByteArray PCMtoMp3(const QByteArray &pcm);

} // namespace QlVideoExcerpt
