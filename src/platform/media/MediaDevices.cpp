// SPDX-License-Identifier: AGPL-3.0-or-later
// The real speech synthesizer (the system speech service through Qt TextToSpeech) and voice
// recorder (Qt Multimedia), and the entry of the module they are built into: the program loads
// it the first time a synthesizer or a recorder is made (MediaDevicesLoader.cpp).
#include "MediaDevices.h"

#include "SpeechSynthesizer.h"
#include "VoiceRecorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioInput>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTextToSpeech>
#include <QTimer>
#include <QUrl>
#include <QVoice>

#include <algorithm>
#include <cmath>

// Puts Qt's speech and recording services behind the SpeechSynthesizer and VoiceRecorder
// interfaces. Spoken lines go to QTextToSpeech, whose state changes come back as
// didFinishSpeaking. A recording runs along two paths: the media recorder writes the file, while a
// separate audio source feeds the sums that updateMeters turns into decibels. Callers prepare a
// path, record, and then stop, which waits for the file to be completed. Both classes are handed
// out either through makers set in this program or through a table returned by an exported C
// function.
Q_LOGGING_CATEGORY(lcSpeech, "corvanelle.speech")
Q_LOGGING_CATEGORY(lcRecorder, "corvanelle.recorder")

namespace {

QString localeIdOf(const QLocale &locale)
{
    // QLocale::name() is "language_TERRITORY" already.
    return locale.name();
}

// The system speech service. Its voices are listed per locale, so the full list is gathered
// once, on first use.
class QtSpeechSynthesizer final : public SpeechSynthesizer
{
public:
    QtSpeechSynthesizer()
        : m_tts(new QTextToSpeech(this))
    {
        // Read before setVoice can change the service, since clearing the voice goes back to this
        // pair.
        m_defaultLocale = m_tts->locale();
        m_defaultVoice = m_tts->voice();
        connect(m_tts, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
            // A pause is not the end of a line: m_lineRunning stays set, so isSpeaking() remains
            // true while paused.
            if (state == QTextToSpeech::Paused)
                return;
            if (state == QTextToSpeech::Speaking) {
                m_lineRunning = true;
                return;
            }
            // Ready or an error: the line is over either way.
            if (m_lineRunning) {
                // Cleared before the signal, so a slot that starts the next line from it does not
                // have its flag wiped afterwards.
                m_lineRunning = false;
                emit didFinishSpeaking();
            }
        });
        if (m_tts->state() == QTextToSpeech::Error)
            qCInfo(lcSpeech) << "speech service not ready:" << m_tts->errorString();
    }

    QList<SpeechVoice> availableVoices() const override
    {
        if (!m_gathered) {
            m_gathered = true;
            const QLocale current = m_tts->locale();
            for (const QLocale &locale : m_tts->availableLocales()) {
                // The service lists voices only for its current locale, so each locale is selected
                // in turn and the earlier one is put back after the loop.
                m_tts->setLocale(locale);
                for (const QVoice &v : m_tts->availableVoices()) {
                    m_voices << SpeechVoice{v.name(), localeIdOf(v.locale())};
                }
            }
            m_tts->setLocale(current);
        }
        return m_voices;
    }
    QList<SpeechVoice> voicesForLocale(const QString &localeId) const override
    {
        // Once the full list exists the base class can answer from it; until then only the wanted
        // locale is visited, which spares a walk through all of them.
        if (m_gathered)
            return SpeechSynthesizer::voicesForLocale(localeId);
        QList<SpeechVoice> out;
        const QLocale current = m_tts->locale();
        const QLocale wanted(localeId);
        if (!m_tts->availableLocales().contains(wanted))
            return out;
        m_tts->setLocale(wanted);
        // Ids are compared as text, so a voice listed as "en_US" is not returned for the id "en".
        for (const QVoice &v : m_tts->availableVoices())
            if (localeIdOf(v.locale()) == localeId)
                out << SpeechVoice{v.name(), localeId};
        m_tts->setLocale(current);
        return out;
    }
    SpeechVoice defaultVoice() const override
    {
        return SpeechVoice{m_defaultVoice.name(), localeIdOf(m_defaultLocale)};
    }
    void setVoice(const std::optional<SpeechVoice> &voice) override
    {
        m_voice = voice;
        if (!voice) {
            m_tts->setLocale(m_defaultLocale);
            m_tts->setVoice(m_defaultVoice);
            return;
        }
        // The locale goes first, because availableVoices() then lists that locale's voices, among
        // which the name is looked up. The first voice of that name is taken.
        m_tts->setLocale(QLocale(voice->localeId));
        for (const QVoice &v : m_tts->availableVoices()) {
            if (v.name() == voice->name) {
                m_tts->setVoice(v);
                return;
            }
        }
    }
    std::optional<SpeechVoice> voice() const override { return m_voice; }
    double rate() const override { return m_rate; }
    void setRate(double wpm) override
    {
        // The caller's words per minute are kept for rate(); the service is given the value
        // converted by serviceRate().
        m_rate = wpm;
        m_tts->setRate(serviceRate(wpm));
    }
    void startSpeaking(const QString &line) override
    {
        // Set before say(), not left to the Speaking state, so isSpeaking() is true at once and a
        // line that goes to Ready or Error without being spoken still reports its end.
        m_lineRunning = true;
        m_tts->say(line);
    }
    void stopSpeaking() override { m_tts->stop(); }
    void pauseSpeaking() override { m_tts->pause(); }
    void continueSpeaking() override { m_tts->resume(); }
    bool isSpeaking() const override { return m_lineRunning; }
    bool isOutputPaused() const override { return m_tts->state() == QTextToSpeech::Paused; }

private:
    QTextToSpeech *m_tts;
    QLocale m_defaultLocale;
    QVoice m_defaultVoice;
    std::optional<SpeechVoice> m_voice;
    double m_rate = kBaseRate;
    bool m_lineRunning = false;
    mutable bool m_gathered = false;
    mutable QList<SpeechVoice> m_voices;
};

// Converts a linear amplitude, 1.0 being full scale, to decibels: 1.0 gives 0, 0.5 about -6 and
// 0.1 gives -20. Zero has no logarithm, so it gets the floor of -160, below which no result falls.
double toDecibels(double amplitude)
{
    return amplitude > 0.0 ? std::max(-160.0, 20.0 * std::log10(amplitude)) : -160.0;
}

// Records the default input with the media recorder; a second reader of the same input gives
// the levels, since the recorder itself reports none.
class QtVoiceRecorder final : public VoiceRecorder
{
public:
    QtVoiceRecorder()
    {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioSampleRate(22050);
        m_recorder.setAudioChannelCount(1);
        m_recorder.setQuality(QMediaRecorder::VeryLowQuality);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
        connect(&m_recorder, &QMediaRecorder::errorOccurred, this,
                [this](QMediaRecorder::Error, const QString &text) {
                    m_error = text;
                    qCWarning(lcRecorder) << "recording failed:" << text;
                });
        connect(&m_recorder, &QMediaRecorder::recorderStateChanged, this,
                [this](QMediaRecorder::RecorderState state) {
                    // Only a stop asked for through stop() is reported here; clearing the flag
                    // first keeps finished() to one emission and tells stop() it need not wait.
                    if (state == QMediaRecorder::StoppedState && m_stopping) {
                        m_stopping = false;
                        emit finished();
                    }
                });
    }
    ~QtVoiceRecorder() override
    {
        // Ends the level reader and the recorder without stop()'s wait for the file; m_stopping is
        // not set here.
        stopLevels();
        if (m_recorder.recorderState() != QMediaRecorder::StoppedState)
            m_recorder.stop();
    }

    bool prepareToRecord(const QString &path) override
    {
        if (QMediaDevices::defaultAudioInput().isNull()) {
            m_error = QStringLiteral("no audio input");
            return false;
        }
        // Remembered because the backend may write elsewhere; keepAtAskedPath() compares the two
        // after the stop.
        m_path = path;
        m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
        return true;
    }
    bool record() override
    {
        if (!canRecord()) {
            m_error = QStringLiteral("no audio input");
            return false;
        }
        // Cleared so that the check after record() sees only an error raised by this start.
        m_error.clear();
        m_recorder.record();
        if (!m_error.isEmpty() || m_recorder.error() != QMediaRecorder::NoError)
            return false;
        // Reached only when the recorder took the start, so a refused one leaves neither a level
        // reader nor a running clock.
        startLevels();
        m_clock.start();
        return true;
    }
    void pause() override
    {
        m_recorder.pause();
        // Moves the running stretch into m_before. The clock is then made invalid, so a second
        // pause or a following stop() does not count it twice.
        if (m_clock.isValid())
            m_before += m_clock.elapsed() / 1000.0;
        m_clock.invalidate();
        stopLevels();
    }
    void stop() override
    {
        if (m_clock.isValid())
            m_before += m_clock.elapsed() / 1000.0;
        m_clock.invalidate();
        stopLevels();
        // Nothing to drain, but finished() is still emitted for whoever waits on it.
        if (m_recorder.recorderState() == QMediaRecorder::StoppedState) {
            emit finished();
            return;
        }
        // The file is complete only once the encoder has drained; callers read it right
        // after stop(), so wait for that here (a few hundred milliseconds at most).
        QEventLoop wait;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        connect(this, &VoiceRecorder::finished, &wait, &QEventLoop::quit);
        // Set before the recorder is stopped, as the state change may arrive within that call. In
        // that case the handler has already cleared the flag and the wait below is skipped.
        m_stopping = true;
        m_recorder.stop();
        if (m_stopping) {
            limit.start(3000);
            // Other events are handled during this wait, so slots of this program can run before
            // stop() returns.
            wait.exec();
        }
        // Still set means the time limit of 3000 ms ended the wait, so finished() is emitted here
        // instead of by the handler.
        if (m_stopping) {
            m_stopping = false;
            qCWarning(lcRecorder) << "the recording did not finish in time";
            emit finished();
        }
        keepAtAskedPath();
    }
    bool isRecording() const override
    {
        return m_recorder.recorderState() == QMediaRecorder::RecordingState;
    }
    double duration() const override
    {
        // Seconds recorded without the pauses: a stretch of 2000 ms, a pause, then 1500 ms into
        // the next gives 2.0 + 1.5 = 3.5.
        return m_before + (m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0.0);
    }
    QString errorString() const override { return m_error; }
    bool canRecord() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    void updateMeters() override
    {
        // Average power is the root mean square of the samples since the last call, and peak the
        // largest of them. Samples all at 16384 or -16384 are 0.5 in amplitude, so both come to
        // about -6 dB. With no samples the average is the floor, which also avoids dividing by
        // zero.
        m_average = m_samples ? toDecibels(std::sqrt(m_sumSquares / m_samples)) : -160.0;
        m_peak = toDecibels(m_maxAmplitude);
        // Starts a new measuring window; the two results stay readable until the next call.
        m_samples = 0;
        m_sumSquares = 0;
        m_maxAmplitude = 0;
    }
    // The channel number is ignored, as the levels are read in mono.
    double averagePower(int) const override { return m_average; }
    double peakPower(int) const override { return m_peak; }

private:
    // The media backend may add its container's suffix to the file name it was given (a
    // ".m4a" becomes ".m4a.mp4"); callers read the path they asked for.
    void keepAtAskedPath()
    {
        const QString actual = m_recorder.actualLocation().toLocalFile();
        if (m_path.isEmpty() || actual.isEmpty() || actual == m_path || !QFile::exists(actual))
            return;
        // QFile::rename() does not overwrite, so a file already at the asked path has to go first.
        QFile::remove(m_path);
        if (!QFile::rename(actual, m_path))
            qCWarning(lcRecorder) << "the recording could not be moved to" << m_path;
    }

    void startLevels()
    {
        // A recording resumed through record() comes here again, so any earlier source is ended
        // before a new one is made.
        stopLevels();
        QAudioFormat format;
        format.setSampleRate(22050);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_levels = std::make_unique<QAudioSource>(QMediaDevices::defaultAudioInput(), format);
        m_levelDevice = m_levels->start();
        // Without a device the recording goes on, and the meters stay at the floor.
        if (!m_levelDevice)
            return;
        connect(m_levelDevice, &QIODevice::readyRead, this, [this] {
            const QByteArray data = m_levelDevice->readAll();
            const auto *samples = reinterpret_cast<const qint16 *>(data.constData());
            const qsizetype count = data.size() / qsizetype(sizeof(qint16));
            for (qsizetype i = 0; i < count; ++i) {
                // Scales 16-bit samples to -1.0 up to just under 1.0: -32768 becomes -1.0 and
                // 16384 becomes 0.5.
                const double v = samples[i] / 32768.0;
                m_sumSquares += v * v;
                m_maxAmplitude = std::max(m_maxAmplitude, std::abs(v));
            }
            m_samples += count;
        });
    }
    void stopLevels()
    {
        if (m_levels)
            m_levels->stop();
        m_levels.reset();
        // The device belongs to the source just destroyed, so the pointer must not outlive it.
        m_levelDevice = nullptr;
    }

    QString m_path; // where the caller reads the recording
    QMediaCaptureSession m_session;
    QAudioInput m_input;
    QMediaRecorder m_recorder;
    std::unique_ptr<QAudioSource> m_levels;
    // Owned by m_levels; null while no levels are read.
    QIODevice *m_levelDevice = nullptr;
    // Valid only while a stretch is being recorded; duration() and pause() depend on that.
    QElapsedTimer m_clock;
    // Seconds of the stretches already ended by a pause or stop.
    double m_before = 0.0;
    double m_sumSquares = 0.0;
    double m_maxAmplitude = 0.0;
    qsizetype m_samples = 0;
    double m_average = -160.0;
    double m_peak = -160.0;
    // True from a stop() request until finished() is about to be emitted.
    bool m_stopping = false;
    QString m_error;
};

} // namespace

// For a program that has these classes linked in: the makers are set directly, with no need of the
// table below.
void installLinkedMediaDevices()
{
    SpeechSynthesizer::setMaker([] { return std::make_unique<QtSpeechSynthesizer>(); });
    VoiceRecorder::setMaker([] { return std::make_unique<QtVoiceRecorder>(); });
}

namespace {

// The object is not kept here; whoever calls through the table owns it.
SpeechSynthesizer *makeSynthesizer()
{
    return new QtSpeechSynthesizer;
}

VoiceRecorder *makeRecorder()
{
    return new QtVoiceRecorder;
}

// Holds the version beside the function pointers, so a loader can compare it before calling them.
// It has static storage, so its address stays good while the module is loaded.
const MediaDevicesTable table{MediaDevicesTable::Version, &makeSynthesizer, &makeRecorder};

} // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up by that name at run time. The
// result is untyped and has to be read as a MediaDevicesTable.
extern "C" Q_DECL_EXPORT const void *corvanelle_media_devices()
{
    return &table;
}
