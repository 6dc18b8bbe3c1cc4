// SPDX-License-Identifier: AGPL-3.0-or-later
// The real synthesizer and recorder, where the machine has a speech service and an audio
// input; skipped with the reason elsewhere.
#include <platform/media/MediaDevices.h>
#include <platform/media/SpeechSynthesizer.h>
#include <platform/media/VoiceRecorder.h>

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

class MediaDevices : public ::testing::Test
{
protected:
    void SetUp() override { installLinkedMediaDevices(); }
    void TearDown() override
    {
        SpeechSynthesizer::setMaker({});
        VoiceRecorder::setMaker({});
    }
};

TEST_F(MediaDevices, TheSpeechServiceSpeaksALineToItsEnd)
{
    // The speech service speaks into the sound output; without one a line never ends.
    if (QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "no audio output on this machine";
    std::unique_ptr<SpeechSynthesizer> synth = SpeechSynthesizer::create();
    ASSERT_TRUE(synth);
    if (synth->voicesForLocale(synth->defaultVoice().localeId).isEmpty())
        GTEST_SKIP() << "no speech service voices on this machine";
    QSignalSpy finished(synth.get(), &SpeechSynthesizer::didFinishSpeaking);
    synth->startSpeaking(QStringLiteral("One short line."));
    // An engine that cannot reach a sound output ends the line with an error, which ends it too.
    EXPECT_TRUE(finished.wait(15000));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(synth->isSpeaking());
}

TEST_F(MediaDevices, ARecordingOfOneSecondIsMonoAacAt22050Hz)
{
    std::unique_ptr<VoiceRecorder> recorder = VoiceRecorder::create();
    ASSERT_TRUE(recorder);
    if (!recorder->canRecord())
        GTEST_SKIP() << "no audio input on this machine";
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.") + VoiceRecorder::fileSuffix());
    ASSERT_TRUE(recorder->prepareToRecord(path));
    ASSERT_TRUE(recorder->record()) << qPrintable(recorder->errorString());
    QTest::qWait(1000);
    recorder->stop();
    QProcess probe;
    probe.start(ffprobe, {"-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=codec_name,channels,sample_rate", "-of", "default=nw=1", path});
    ASSERT_TRUE(probe.waitForFinished(10000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(out.contains("codec_name=aac")) << qPrintable(out);
    EXPECT_TRUE(out.contains("channels=1")) << qPrintable(out);
    EXPECT_TRUE(out.contains("sample_rate=22050")) << qPrintable(out);
}

} // namespace
