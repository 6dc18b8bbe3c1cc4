// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The platform speech synthesizer as the speech player uses it: voices with locale ids
// ("en_US"), a default voice, a rate in words per minute, and one line spoken at a time with
// a report when it ends. The real one (MediaDevices.h, linked only by the study tools) speaks through the system's speech service; the fake
// speaks nothing and ends a line when the test says so. Pause and stop act at once: the
// speech service offers no word boundary. Main thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct SpeechVoice
{
    QString name;
    QString localeId; // language and region joined by "_", as "pt_BR"
    bool operator==(const SpeechVoice &) const = default;
};

class SpeechSynthesizer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The rate the default voice speaks at, in words per minute.
    static constexpr double kBaseRate = 180.0;
    // Words per minute to the speech service's −1…1 scale around the base rate: the slowest
    // offset (−50) and the fastest (+150) stay inside it.
    static double serviceRate(double wordsPerMinute);

    virtual QList<SpeechVoice> availableVoices() const = 0;
    // The voices of one locale, in the order availableVoices() gives them (cheaper where the
    // service lists voices per locale).
    virtual QList<SpeechVoice> voicesForLocale(const QString &localeId) const
    {
        QList<SpeechVoice> out;
        for (const SpeechVoice &v : availableVoices())
            if (v.localeId == localeId)
                out << v;
        return out;
    }
    virtual SpeechVoice defaultVoice() const = 0;
    // No voice: the default voice.
    virtual void setVoice(const std::optional<SpeechVoice> &voice) = 0;
    virtual std::optional<SpeechVoice> voice() const = 0;
    virtual double rate() const = 0;
    virtual void setRate(double wordsPerMinute) = 0;

    virtual void startSpeaking(const QString &line) = 0;
    virtual void stopSpeaking() = 0;
    virtual void pauseSpeaking() = 0;
    virtual void continueSpeaking() = 0;
    virtual bool isSpeaking() const = 0;
    virtual bool isOutputPaused() const = 0;

    // A new synthesizer of the installed kind; null until the study tools install the real
    // one (tests install fakes).
    static std::unique_ptr<SpeechSynthesizer> create();
    using Maker = std::function<std::unique_ptr<SpeechSynthesizer>()>;
    static void setMaker(Maker maker);

signals:
    // The line ended: spoken to its end, stopped, or failed (an error ends it too).
    void didFinishSpeaking();
};

// Speaks nothing: records what it was asked and ends a line on finishLine().
class FakeSpeechSynthesizer final : public SpeechSynthesizer
{
    Q_OBJECT
public:
    using SpeechSynthesizer::SpeechSynthesizer;

    QList<SpeechVoice> voices;
    SpeechVoice defaultVoiceValue;
    double defaultRate = kBaseRate;
    QStringList spoken; // every line started, in order
    int stops = 0;

    QList<SpeechVoice> availableVoices() const override { return voices; }
    SpeechVoice defaultVoice() const override { return defaultVoiceValue; }
    void setVoice(const std::optional<SpeechVoice> &v) override { m_voice = v; }
    std::optional<SpeechVoice> voice() const override { return m_voice; }
    double rate() const override { return m_rate < 0 ? defaultRate : m_rate; }
    void setRate(double wpm) override { m_rate = wpm; }
    void startSpeaking(const QString &line) override
    {
        spoken << line;
        m_speaking = true;
        m_paused = false;
    }
    void stopSpeaking() override
    {
        ++stops;
        m_speaking = false;
        m_paused = false;
    }
    void pauseSpeaking() override { m_paused = m_speaking; }
    void continueSpeaking() override { m_paused = false; }
    bool isSpeaking() const override { return m_speaking; }
    bool isOutputPaused() const override { return m_paused; }
    // The line being spoken ends.
    void finishLine()
    {
        m_speaking = false;
        emit didFinishSpeaking();
    }

private:
    std::optional<SpeechVoice> m_voice;
    double m_rate = -1;
    bool m_speaking = false;
    bool m_paused = false;
};
