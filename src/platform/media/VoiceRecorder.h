// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The voice recorder the note recorder records comments with, as an interface: the real one
// (MediaDevices.h, linked only by the study tools) records the default audio input to an MPEG-4 file (AAC, 22,050 Hz, mono, lowest quality)
// and meters the same input; the fake records nothing and reports the levels and start
// results it is given, so every level above can test without a sound card. Main thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Average and peak power per channel in decibels (0 full scale, −160 silence), as of the last
// updateMeters().
class MeterSource
{
public:
    virtual ~MeterSource() = default;
    virtual void updateMeters() = 0;
    virtual double averagePower(int channel) const = 0;
    virtual double peakPower(int channel) const = 0;
};

class VoiceRecorder : public QObject, public MeterSource
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The container and codec the recorder writes: MPEG-4 audio with AAC, always compressed.
    static QString fileSuffix() { return QStringLiteral("m4a"); }

    // Records into this file from the next record(); false when no input can record.
    virtual bool prepareToRecord(const QString &path) = 0;
    // Starts or resumes; false when recording could not begin.
    virtual bool record() = 0;
    virtual void pause() = 0;
    // Ends the file; finished() is emitted once it is complete on disk.
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // Seconds recorded, pauses left out.
    virtual double duration() const = 0;
    virtual QString errorString() const = 0;

    // Whether an audio input is there to record from.
    virtual bool canRecord() const = 0;

    // A new recorder of the installed kind; null until the study tools install the real one
    // (tests install fakes).
    static std::unique_ptr<VoiceRecorder> create();
    using Maker = std::function<std::unique_ptr<VoiceRecorder>()>;
    static void setMaker(Maker maker);

signals:
    void finished();
};

// Records nothing; answers what the test sets.
class FakeVoiceRecorder final : public VoiceRecorder
{
    Q_OBJECT
public:
    using VoiceRecorder::VoiceRecorder;

    bool startFails = false;        // record() answers false
    double average = -160.0;        // what averagePower() reports for every channel
    double peak = -160.0;
    QByteArray bytesOnStop = "fake-audio"; // written to the file by stop() after a start
    QString path;
    int recordCalls = 0;
    int pauseCalls = 0;
    int stopCalls = 0;
    int meterUpdates = 0;

    bool canRecord() const override { return !startFails; }
    bool prepareToRecord(const QString &file) override
    {
        path = file;
        return true;
    }
    bool record() override;
    void pause() override
    {
        ++pauseCalls;
        m_recording = false;
    }
    void stop() override;
    bool isRecording() const override { return m_recording; }
    double duration() const override { return 0.0; }
    QString errorString() const override { return startFails ? QStringLiteral("no input") : QString(); }
    void updateMeters() override { ++meterUpdates; }
    double averagePower(int) const override { return average; }
    double peakPower(int) const override { return peak; }

private:
    bool m_recording = false;
    bool m_started = false;
};
