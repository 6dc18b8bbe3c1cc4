// SPDX-License-Identifier: AGPL-3.0-or-later
// Playback over Qt Multimedia, and the entry of the module it is built into: the program loads
// it the first time something plays (MediaPlayback.cpp). It takes nothing from the program.
#include "MediaPlayback.h"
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
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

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

class QtPlayback final : public MediaPlayback
{
public:
    QtPlayback(bool sound, bool pictures, QObject *parent)
        : m_player(new QMediaPlayer(parent))
    {
        if (sound) {
            m_audio = std::make_unique<QAudioOutput>();
            m_player->setAudioOutput(m_audio.get());
        }
        if (pictures) {
            m_sink = std::make_unique<QVideoSink>();
            m_player->setVideoSink(m_sink.get());
            // In the player's thread: a picture that comes after the player went is dropped.
            QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, m_player,
                             [this](const QVideoFrame &frame) {
                                 tell(m_events.pictureArrived,
                                      frame.isValid() ? frame.toImage() : QImage());
                             });
        }
        QObject::connect(
            m_player, &QMediaPlayer::mediaStatusChanged, m_player,
            [this](QMediaPlayer::MediaStatus s) { tell(m_events.statusChanged, statusOf(s)); });
        QObject::connect(
            m_player, &QMediaPlayer::playbackStateChanged, m_player,
            [this](QMediaPlayer::PlaybackState s) { tell(m_events.stateChanged, stateOf(s)); });
        QObject::connect(m_player, &QMediaPlayer::playbackRateChanged, m_player,
                         [this](qreal rate) { tell(m_events.rateChanged, double(rate)); });
        QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player,
                         [this](QMediaPlayer::Error e, const QString &message) {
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
        m_player->setSource(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
    }
    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    void stop() override { m_player->stop(); }
    qint64 position() const override
    {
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
        m_position.forget();
        m_player->setPosition(ms);
    }
    qint64 duration() const override { return m_player->duration(); }
    double playbackRate() const override { return m_player->playbackRate(); }
    void setPlaybackRate(double rate) override { m_player->setPlaybackRate(rate); }
    void setLoopsForever() override { m_player->setLoops(QMediaPlayer::Infinite); }
    Status status() const override { return statusOf(m_player->mediaStatus()); }
    State state() const override { return stateOf(m_player->playbackState()); }
    Error error() const override { return errorOf(m_player->error()); }

private:
    Events m_events;
    mutable PlayingPosition m_position;
    mutable QElapsedTimer m_clock;
    std::unique_ptr<QAudioOutput> m_audio;
    std::unique_ptr<QVideoSink> m_sink;
    // A child of the caller's object (tests reach it there to stand in for a failing pipeline).
    QPointer<QMediaPlayer> m_player;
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
