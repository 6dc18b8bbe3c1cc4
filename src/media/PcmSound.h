// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Decoded sound (interleaved 16-bit stereo PCM at 44.1 kHz) played through the default audio
// output. Without an output device, or when the device refuses the format, it plays silently
// on the wall clock, so positions advance and the end arrives as they would with sound.
// Main thread only.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class PcmOutput;

namespace media {

class PcmSound : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kBytesPerFrame = 4;

    explicit PcmSound(QByteArray pcm, QObject *parent = nullptr);
    ~PcmSound() override;

    double duration() const;
    // Seconds from the start; stays at the duration after the end.
    double position() const;
    void setPosition(double seconds);
    bool playing() const { return m_playing; }
    // Starts or resumes; false for empty sound.
    bool play();
    void pause();
    // Whether the sound goes to a device (false: the silent clock).
    bool audible() const { return m_sink != nullptr; }

signals:
    // The end was reached while playing.
    void finished();

private:
    void startOutput();
    void stopOutput();
    void checkEnd();

    QByteArray m_pcm;
    double m_base = 0;          // position where the current run started
    QElapsedTimer m_clock;      // the silent clock of the current run
    std::unique_ptr<PcmOutput> m_sink;
    QTimer m_endCheck;
    bool m_playing = false;
};

} // namespace media
