// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Playback through the system's media framework (Qt Multimedia), which is a module of its own
// loaded the first time something plays: a start maps none of its libraries (the framework, the
// sound server's client, the codecs). Every player of the program goes through here: the local
// and clip video players, the note audio player, decoded sound, the tutorial's movies.
//
// The interfaces are plain C++ with callbacks, defined wholly in this header, so the module needs
// nothing from the program and any program (the tests too) loads the same one. Main thread only.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// One source played: its sound to the default output and, when asked, its pictures handed over
// as images.
class MediaPlayback
{
public:
    enum class Status {
        NoMedia,
        Loading,
        Loaded,
        Stalled,
        Buffering,
        Buffered,
        EndOfMedia,
        Invalid
    };
    enum class State { Stopped, Playing, Paused };
    enum class Error { None, Resource, Format, Network, AccessDenied };

    // What the framework tells; each may be empty. They may be changed at any time, also from
    // within one of them (which may also let the playback go).
    struct Events
    {
        std::function<void(Status)> statusChanged;
        std::function<void(State)> stateChanged;
        std::function<void(double)> rateChanged;
        std::function<void(Error, const QString &message)> errorOccurred;
        // Each new picture, when pictures were asked for.
        std::function<void(const QImage &)> pictureArrived;
    };

    virtual ~MediaPlayback() = default;

    virtual Events &events() = 0;
    // A local file; an empty path lets the current one go.
    virtual void setSource(const QString &path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Milliseconds.
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 duration() const = 0;
    virtual double playbackRate() const = 0;
    virtual void setPlaybackRate(double rate) = 0;
    // Plays again from the start at the end, without end.
    virtual void setLoopsForever() = 0;
    virtual Status status() const = 0;
    virtual State state() const = 0;
    virtual Error error() const = 0;
};

// Sound already decoded, pushed to the default output as it plays.
class PcmOutput
{
public:
    virtual ~PcmOutput() = default;
    // Microseconds of sound the output has played.
    virtual qint64 processedUSecs() const = 0;
    virtual void stop() = 0;
};

// The module's table: what the loader asks it for.
struct MediaPlaybackTable
{
    static constexpr int Version = 1;
    int version;
    // `sound`: to the default output; `pictures`: handed over as images. The framework's own
    // objects are children of `parent` (may be null) and go with the playback.
    MediaPlayback *(*makePlayback)(bool sound, bool pictures, QObject *parent);
    // Interleaved 16-bit samples; null without an output, or when it refuses the format or
    // fails to open.
    PcmOutput *(*startPcm)(const QByteArray &samples, int sampleRate, int channels);
    bool (*hasSoundOutput)();
};

namespace MediaFramework {

// Each loads the module on its first call. Without it: no playback (null), no output.
std::unique_ptr<MediaPlayback> makePlayback(bool sound, bool pictures, QObject *parent = nullptr);
std::unique_ptr<PcmOutput> startPcm(const QByteArray &samples, int sampleRate, int channels);
bool hasSoundOutput();

} // namespace MediaFramework
