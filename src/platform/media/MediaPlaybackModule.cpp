// SPDX-License-Identifier: AGPL-3.0-or-later
// Playback over Qt Multimedia, and the entry of the module it is built into: the program loads
// it the first time something plays (MediaPlayback.cpp). It takes nothing from the program.
#include "MediaPlayback.h"
#include "PlaybackStall.h"
#include "PlayingPosition.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <optional>
#include <utility>

namespace {

MediaPlayback::Status statusOf(QMediaPlayer::MediaStatus s)
{
    switch (s) {
    case QMediaPlayer::NoMedia:
        return MediaPlayback::Status::NoMedia;
    case QMediaPlayer::LoadingMedia:
        return MediaPlayback::Status::Loading;
    case QMediaPlayer::LoadedMedia:
        return MediaPlayback::Status::Loaded;
    case QMediaPlayer::StalledMedia:
        return MediaPlayback::Status::Stalled;
    case QMediaPlayer::BufferingMedia:
        return MediaPlayback::Status::Buffering;
    case QMediaPlayer::BufferedMedia:
        return MediaPlayback::Status::Buffered;
    case QMediaPlayer::EndOfMedia:
        return MediaPlayback::Status::EndOfMedia;
    case QMediaPlayer::InvalidMedia:
        break;
    }
    return MediaPlayback::Status::Invalid;
}

MediaPlayback::State stateOf(QMediaPlayer::PlaybackState s)
{
    switch (s) {
    case QMediaPlayer::PlayingState:
        return MediaPlayback::State::Playing;
    case QMediaPlayer::PausedState:
        return MediaPlayback::State::Paused;
    case QMediaPlayer::StoppedState:
        break;
    }
    return MediaPlayback::State::Stopped;
}

MediaPlayback::Error errorOf(QMediaPlayer::Error e)
{
    switch (e) {
    case QMediaPlayer::NoError:
        return MediaPlayback::Error::None;
    case QMediaPlayer::ResourceError:
        return MediaPlayback::Error::Resource;
    case QMediaPlayer::FormatError:
        return MediaPlayback::Error::Format;
    case QMediaPlayer::NetworkError:
        return MediaPlayback::Error::Network;
    case QMediaPlayer::AccessDeniedError:
        return MediaPlayback::Error::AccessDenied;
    }
    return MediaPlayback::Error::Resource;
}

// A callback is copied before it runs: it may replace itself or let the playback go.
template<class Callback, class... Args>
void tell(const Callback &callback, Args &&...args)
{
    if (Callback f = callback)
        f(std::forward<Args>(args)...);
}

// How often a playing pipeline is asked whether it is stuck after a seek.
constexpr int kStallCheckMs = 250;

class QtPlayback final : public MediaPlayback
{
public:
    QtPlayback(bool sound, bool pictures, QObject *parent)
        : m_player(new QMediaPlayer(parent)), m_stallCheck(new QTimer(m_player))
    {
        m_stallCheck->setInterval(kStallCheckMs);
        QObject::connect(m_stallCheck, &QTimer::timeout, m_player, [this] { checkStall(); });
        if (sound) {
            m_audio = std::make_unique<QAudioOutput>();
            m_player->setAudioOutput(m_audio.get());
        }
        if (pictures) {
            m_sink = std::make_unique<QVideoSink>();
            m_player->setVideoSink(m_sink.get());
            // In the player's thread: a picture that comes after the player went is dropped.
            // The pictures of a source being loaded again start at its beginning: the last
            // one stays until it is back where it stood.
            QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, m_player,
                             [this](const QVideoFrame &frame) {
                                 if (!m_reload)
                                     tell(m_events.pictureArrived,
                                          frame.isValid() ? frame.toImage() : QImage());
                             });
        }
        // While a stuck source is loaded again the caller hears nothing of it (below).
        QObject::connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player,
                         [this](QMediaPlayer::MediaStatus s) {
                             if (m_reload)
                                 reloadStatus(s);
                             else
                                 tell(m_events.statusChanged, statusOf(s));
                         });
        QObject::connect(m_player, &QMediaPlayer::playbackStateChanged, m_player,
                         [this](QMediaPlayer::PlaybackState s) {
                             if (m_reload)
                                 return;
                             watchState();
                             tell(m_events.stateChanged, stateOf(s));
                         });
        QObject::connect(m_player, &QMediaPlayer::playbackRateChanged, m_player,
                         [this](qreal rate) {
                             if (!m_reload)
                                 tell(m_events.rateChanged, double(rate));
                         });
        QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player,
                         [this](QMediaPlayer::Error e, const QString &message) {
                             // Letting the old source go clears its error, which is no news.
                             if (m_reload && e == QMediaPlayer::NoError)
                                 return;
                             endReload();
                             tell(m_events.errorOccurred, errorOf(e), message);
                         });
    }

    ~QtPlayback() override
    {
        // The player lets go of its outputs before either goes: a sink destroyed under a running
        // pipeline has the pipeline relinked while its threads still stream into it.
        if (m_player) {
            m_player->stop();
            if (m_sink)
                m_player->setVideoSink(nullptr);
            delete m_player.data();
        }
    }

    Events &events() override { return m_events; }
    void setSource(const QString &path) override
    {
        endReload();
        m_source = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
        m_player->setSource(m_source);
    }
    void play() override
    {
        if (m_reload) {
            held(true);
            return;
        }
        m_player->play();
    }
    void pause() override
    {
        if (m_reload) {
            held(false);
            return;
        }
        m_player->pause();
    }
    void stop() override
    {
        endReload();
        m_player->stop();
    }
    qint64 position() const override
    {
        if (m_reload)
            return m_reload->at;
        const qint64 reported = m_player->position();
        // Only a sound: a video's pictures keep its position moving.
        const bool follow = m_player->playbackState() == QMediaPlayer::PlayingState
                            && m_player->mediaStatus() == QMediaPlayer::BufferedMedia
                            && m_player->error() == QMediaPlayer::NoError && !m_player->hasVideo();
        if (!m_clock.isValid())
            m_clock.start();
        return m_position.position(reported, follow, m_player->playbackRate(),
                                   m_player->duration(), m_clock.elapsed());
    }
    void setPosition(qint64 ms) override
    {
        if (m_reload) {
            // Where the source goes once it is loaded again.
            m_reload->at = ms;
            return;
        }
        m_position.forget();
        m_stall.sought(m_player->playbackState() == QMediaPlayer::PlayingState);
        m_player->setPosition(ms);
    }
    qint64 duration() const override { return m_reload ? m_reload->duration : m_player->duration(); }
    double playbackRate() const override
    {
        return m_reload ? m_reload->rate : m_player->playbackRate();
    }
    void setPlaybackRate(double rate) override
    {
        if (m_reload)
            m_reload->rate = rate;
        else
            m_player->setPlaybackRate(rate);
    }
    void setLoopsForever() override { m_player->setLoops(QMediaPlayer::Infinite); }
    Status status() const override
    {
        return m_reload ? Status::Buffered : statusOf(m_player->mediaStatus());
    }
    State state() const override
    {
        if (m_reload)
            return m_reload->plays ? State::Playing : State::Paused;
        return stateOf(m_player->playbackState());
    }
    Error error() const override { return errorOf(m_player->error()); }

private:
    // The stall watch asks only while the pipeline plays.
    void watchState()
    {
        if (m_player->playbackState() == QMediaPlayer::PlayingState) {
            if (!m_stallCheck->isActive())
                m_stallCheck->start();
        } else {
            m_stallCheck->stop();
            m_stall.stuck(0, false, 0);
        }
    }
    void checkStall()
    {
        if (m_reload)
            return;
        if (!m_clock.isValid())
            m_clock.start();
        const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState
                             && m_player->mediaStatus() == QMediaPlayer::BufferedMedia
                             && m_player->error() == QMediaPlayer::NoError;
        const qint64 at = m_player->position();
        if (m_stall.stuck(at, playing, m_clock.elapsed()))
            reload(at);
    }
    // Loads the stuck source again and plays on from `at`. Until it is back there the caller
    // sees the playback as it was: playing (or paused, when it asks for that meanwhile) at the
    // same place, with the same length and rate.
    void reload(qint64 at)
    {
        if (m_source.isEmpty())
            return;
        m_reload = Reload{at, m_player->duration(), m_player->playbackRate()};
        m_stallCheck->stop();
        m_player->setSource(QUrl());
        m_player->setSource(m_source);
    }
    void reloadStatus(QMediaPlayer::MediaStatus s)
    {
        if (s == QMediaPlayer::InvalidMedia) {
            endReload();
            tell(m_events.statusChanged, statusOf(s));
            return;
        }
        // Letting the old source go reports it loaded once more: only the new one's load counts.
        if (s == QMediaPlayer::LoadingMedia)
            m_reload->loading = true;
        if (s != QMediaPlayer::LoadedMedia || !std::exchange(m_reload->loading, false))
            return;
        // A pipeline that has only just loaded ignores a seek: it goes there at the next turn.
        QTimer::singleShot(0, m_player, [this] {
            if (!m_reload)
                return;
            if (m_player->playbackRate() != m_reload->rate)
                m_player->setPlaybackRate(m_reload->rate);
            m_player->setPosition(m_reload->at);
            m_position.reloaded();
            if (m_reload->plays)
                m_player->play();
            else
                m_player->pause();
            m_stall.reloaded();
            endReload();
        });
    }
    // Play or pause asked for while the source is loaded again.
    void held(bool plays)
    {
        if (plays == m_reload->plays)
            return;
        m_reload->plays = plays;
        tell(m_events.stateChanged, plays ? State::Playing : State::Paused);
    }
    // Ends a reload, done or not; the caller hears of a state other than the one it was shown.
    void endReload()
    {
        if (!m_reload)
            return;
        const State shown = m_reload->plays ? State::Playing : State::Paused;
        m_reload.reset();
        watchState();
        if (state() != shown)
            tell(m_events.stateChanged, state());
    }

    Events m_events;
    mutable PlayingPosition m_position;
    mutable QElapsedTimer m_clock;
    PlaybackStall m_stall;
    QUrl m_source;
    // While a stuck source is loaded again: what the caller is shown meanwhile.
    struct Reload
    {
        qint64 at;       // where it plays on from (a seek meanwhile moves it)
        qint64 duration; // the length it had
        double rate;     // its rate, or the one asked for meanwhile
        bool plays = true;    // playing, or paused when asked for meanwhile
        bool loading = false; // the new source's load has begun
    };
    std::optional<Reload> m_reload;
    std::unique_ptr<QAudioOutput> m_audio;
    std::unique_ptr<QVideoSink> m_sink;
    // A child of the caller's object (tests reach it there to stand in for a failing pipeline).
    QPointer<QMediaPlayer> m_player;
    QTimer *m_stallCheck; // a child of the player
};

class QtPcmOutput final : public PcmOutput
{
public:
    QtPcmOutput(const QByteArray &samples, const QAudioDevice &device, const QAudioFormat &format)
    {
        m_buffer.setData(samples);
        m_buffer.open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(device, format);
        m_sink->start(&m_buffer);
    }
    ~QtPcmOutput() override { stop(); }

    bool failed() const { return m_sink->error() != QAudio::NoError; }
    qint64 processedUSecs() const override { return m_sink->processedUSecs(); }
    void stop() override { m_sink->stop(); }

private:
    QBuffer m_buffer;
    std::unique_ptr<QAudioSink> m_sink; // goes before the buffer it reads
};

MediaPlayback *makePlayback(bool sound, bool pictures, QObject *parent)
{
    return new QtPlayback(sound, pictures, parent);
}

PcmOutput *startPcm(const QByteArray &samples, int sampleRate, int channels)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return nullptr;
    auto output = std::make_unique<QtPcmOutput>(samples, device, format);
    return output->failed() ? nullptr : output.release();
}

bool hasSoundOutput()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

const MediaPlaybackTable table{MediaPlaybackTable::Version, &makePlayback, &startPcm,
                               &hasSoundOutput};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_media_playback()
{
    return &table;
}
