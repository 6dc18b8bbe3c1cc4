// SPDX-License-Identifier: AGPL-3.0-or-later
// Video and audio excerpts: time positions, which notes count as video excerpts, and cutting
// and embedding clips of short media files made in the test with the ffmpeg command.
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlVideoExcerpt.h>
#include <platform/store/Context.h>
#include <ThreadRefusal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

#include <unistd.h>

using namespace dbtest;

namespace {

QString pos(double duration, double fraction)
{
    return QStringLiteral("DA3DAVIV|%1|%2").arg(duration).arg(fraction);
}

} // namespace

struct PositionCase
{
    const char *name;
    const char *text;
    bool valid;
    double seconds;
};
class TimePosition : public testing::TestWithParam<PositionCase>
{
};

TEST_P(TimePosition, Parses)
{
    const PositionCase &c = GetParam();
    const auto t = QlVideoExcerpt::timeOfPosition(QString::fromLatin1(c.text));
    ASSERT_EQ(t.has_value(), c.valid);
    if (t) {
        EXPECT_DOUBLE_EQ(*t, c.seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Excerpts, TimePosition,
    testing::Values(PositionCase{"middle", "DA3DAVIV|120|0.5", true, 60},
                    PositionCase{"extraFields", "DA3DAVIV|10|0.25|x", true, 2.5},
                    PositionCase{"twoFields", "DA3DAVIV|10", false, 0},
                    PositionCase{"otherMarker", "DA3DAVIX|10|0.5", false, 0},
                    PositionCase{"markerWithSuffix", "DA3DAVIVX|10|0.5", false, 0},
                    PositionCase{"pagePosition", "12.5,30", false, 0},
                    PositionCase{"notANumber", "DA3DAVIV|ten|0.5", false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ClipFile, NamedByDocumentAndRange)
{
    const QString a = QlVideoExcerpt::clipFilePath("doc", 1, 2, "MP4");
    EXPECT_TRUE(a.endsWith(".mp4"));
    EXPECT_EQ(a, QlVideoExcerpt::clipFilePath("doc", 1, 2, "mov"));
    EXPECT_NE(a, QlVideoExcerpt::clipFilePath("doc", 1, 3, "mp4"));
    EXPECT_TRUE(QlVideoExcerpt::clipFilePath("doc", 1, 2, "M4A").endsWith(".mp3"));
    EXPECT_TRUE(QlVideoExcerpt::clipFilePath("doc", 1, 2, "mp3").endsWith(".mp3"));
}

class VideoNotes : public NotebookFixture
{
};

TEST_F(VideoNotes, WhichNotesHaveVideo)
{
    QlBookNote *video = note(17);
    video->setStartpos(pos(10, 0.2));
    video->setEndpos(pos(10, 0.2));
    EXPECT_FALSE(video->hasVideo()); // an empty range
    video->setEndpos(pos(10, 0.4));
    EXPECT_TRUE(video->hasVideo());

    // A page note with the video note merged into it answers by that note's range.
    QlBookNote *page = note(16);
    page->setNotesAndUpdateMediaList({QVariantMap{{"type", "LinkNote"}, {"noteid", nid(17)}}});
    video->setGroupnoteid(nid(16));
    EXPECT_TRUE(page->hasVideo());
    EXPECT_TRUE(page->hasVideoOrAudio());
    video->setEndpos(pos(10, 0.1));
    EXPECT_FALSE(page->hasVideo());
    EXPECT_FALSE(video->hasVideo());

    page->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "AudioNote"}, {"audio", "11111111111111111111111111111111"}}});
    EXPECT_FALSE(page->hasVideo());
    EXPECT_TRUE(page->hasVideoOrAudio());
}

// Embedding over a document file made with the ffmpeg command.
class ClipEmbedding : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    }

    // Makes a three-second document, files it in the library and points note 16 at its range.
    QString makeDocument(const QString &fileName, const QStringList &ffmpegArgs)
    {
        const QString folder = QlAppServices::instance().documentPath();
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(fileName);
        QProcess p;
        p.start(m_ffmpeg, QStringList{"-v", "error", "-y"} + ffmpegArgs + QStringList{path});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            ADD_FAILURE() << p.readAllStandardError().toStdString();
            return {};
        }
        // One identity per document: clip files are named by identity and range, and kept.
        const QString identity = QString::fromLatin1(
            QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha256).toHex());
        auto *book = dynamic_cast<QlBook *>(mainContext()->insertNewObject("Book"));
        book->setIdentity(identity);
        book->setFile(fileName);
        book->setPath(QString());
        QlBookNote *n = note(16);
        n->setBookmd5(identity);
        n->setStartpos(pos(3, 0.2));
        n->setEndpos(pos(3, 0.6));
        mainContext()->save();
        return path;
    }

    struct Outcome
    {
        bool called = false;
        bool success = false;
        QString error;
        int calls = 0;
    };
    Outcome embed(QlBookNote *n, bool undo = false)
    {
        auto outcome = std::make_shared<Outcome>();
        n->embedVideoWithUndoEnableBlock(undo, [outcome](bool ok, const QString &error) {
            outcome->called = true;
            outcome->success = ok;
            outcome->error = error;
            ++outcome->calls;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->called; }, 60000));
        return *outcome;
    }

    QString m_ffmpeg;
};

struct ClipCase
{
    const char *name;
    const char *fileName;
    QStringList ffmpegArgs;
    const char *ext;
    QSize picture; // of the clip; empty for a sound-only clip
};
class ClipKinds : public ClipEmbedding, public testing::WithParamInterface<ClipCase>
{
};

TEST_P(ClipKinds, CutsTheRangeAndEmbedsItOnce)
{
    if (m_ffmpeg.isEmpty())
        GTEST_SKIP() << "the ffmpeg command is not installed; no test media can be made";
    const ClipCase &c = GetParam();
    const QString path = makeDocument(QString::fromLatin1(c.fileName), c.ffmpegArgs);
    ASSERT_FALSE(path.isEmpty());

    QlBookNote *n = note(16);
    const Outcome first = embed(n, true);
    EXPECT_TRUE(first.success) << first.error.toStdString();
    EXPECT_EQ(first.calls, 1);
    n = note(16);
    const QVariantMap picture = n->highlight_pic();
    const QString hash = picture.value("video").toString();
    EXPECT_EQ(hash.size(), 32);
    EXPECT_DOUBLE_EQ(picture.value("video_offset").toDouble(), 0.6);
    EXPECT_EQ(picture.value("video_ext").toString(), QString::fromLatin1(c.ext));
    EXPECT_TRUE(tool()->hasMedia(hash));

    // The clip holds the range: 1.2 s of the 3 s document.
    const QString clip = QlVideoExcerpt::clipFilePath(
        n->bookmd5(), *QlVideoExcerpt::timeOfPosition(n->startpos()),
        *QlVideoExcerpt::timeOfPosition(n->endpos()), QFileInfo(path).suffix());
    const auto seconds = QlVideoExcerpt::mediaDurationSeconds(clip);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 1.2, 0.35);
    EXPECT_EQ(QlVideoExcerpt::pictureSize(clip).value_or(QSize()), c.picture);

    // A second embed of the same range uses the clip file and changes nothing.
    const QDateTime stamp = n->note_date();
    const Outcome second = embed(n, true);
    EXPECT_TRUE(second.success);
    EXPECT_EQ(note(16)->note_date(), stamp);
}

// With every new thread refused, a sound's clip is still cut and embedded, and the completion
// told, where a cut handed to a thread that never came was never told. This program runs the test
// again as a child whose threads are refused.
TEST_F(ClipEmbedding, CutsAndEmbedsWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    if (m_ffmpeg.isEmpty())
        GTEST_SKIP() << "the ffmpeg command is not installed; no test media can be made";
    // A sound: the picture encoder asks for threads of its own.
    const QString path = makeDocument(QStringLiteral("talk.m4a"), {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac"});
    ASSERT_FALSE(path.isEmpty());
    REFUSE_THREADS_OR_SKIP();
    const Outcome o = embed(note(16));
    EXPECT_TRUE(o.success) << o.error.toStdString();
    EXPECT_EQ(o.calls, 1);
    EXPECT_TRUE(tool()->hasMedia(note(16)->highlight_pic().value("video").toString()));
}

INSTANTIATE_TEST_SUITE_P(
    Excerpts, ClipKinds,
    testing::Values(
        ClipCase{"video",
                 "clip.mp4",
                 {"-f", "lavfi", "-i", "testsrc=duration=3:size=160x120:rate=10", "-f", "lavfi",
                  "-i", "sine=duration=3", "-c:v", "mpeg4", "-g", "5", "-c:a", "aac", "-shortest"},
                 "mp4",
                 QSize(160, 120)},
        // Large pictures are scaled down into 640×480, keeping their shape.
        ClipCase{"largeVideo",
                 "big.mkv",
                 {"-f", "lavfi", "-i", "testsrc=duration=3:size=1280x960:rate=10", "-c:v",
                  "mpeg4", "-g", "30"},
                 "mp4",
                 QSize(640, 480)},
        ClipCase{"wideVideo",
                 "wide.mp4",
                 {"-f", "lavfi", "-i", "testsrc=duration=3:size=1920x1080:rate=10", "-f",
                  "lavfi", "-i", "sine=duration=3", "-c:v", "mpeg4", "-bf", "2", "-c:a", "aac",
                  "-shortest"},
                 "mp4",
                 QSize(640, 360)},
        ClipCase{
            "m4aSound", "talk.m4a", {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac"}, "mp3", QSize()},
        ClipCase{"mp3Sound",
                 "song.mp3",
                 {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "libmp3lame"},
                 "mp3",
                 QSize()}),
    [](const auto &info) { return std::string(info.param.name); });

struct NothingCase
{
    const char *name;
    const char *fileName; // nullptr: no document at all
    const char *start;
};
class NothingToCut : public ClipEmbedding, public testing::WithParamInterface<NothingCase>
{
};

TEST_P(NothingToCut, CompletesWithoutError)
{
    const NothingCase &c = GetParam();
    QlBookNote *n = note(15); // a note without document
    if (c.fileName) {
        const QString folder = QlAppServices::instance().documentPath();
        QDir().mkpath(folder);
        QFile f(QDir(folder).filePath(QString::fromLatin1(c.fileName)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("https://example.org/watch");
        f.close();
        auto *book = dynamic_cast<QlBook *>(mainContext()->insertNewObject("Book"));
        book->setIdentity(QString(64, QLatin1Char('d')));
        book->setFile(QString::fromLatin1(c.fileName));
        n->setBookmd5(QString(64, QLatin1Char('d')));
    }
    n->setStartpos(QString::fromLatin1(c.start));
    n->setEndpos(pos(3, 0.9));
    const Outcome o = embed(n);
    EXPECT_FALSE(o.success);
    EXPECT_TRUE(o.error.isEmpty());
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(n->highlight_pic().contains("video"));
}

INSTANTIATE_TEST_SUITE_P(Excerpts, NothingToCut,
                         testing::Values(NothingCase{"pageNote", "clip.cvvlink", "1,2"},
                                         NothingCase{"onlineVideoLink", "clip.cvvlink",
                                                     "DA3DAVIV|3|0.1"},
                                         NothingCase{"noDocument", nullptr, "DA3DAVIV|3|0.1"},
                                         NothingCase{"notMedia", "notes.mp4", "DA3DAVIV|3|0.1"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Interleaved 16-bit stereo of a 440 Hz tone, `frames` frames long.
QByteArray tonePcm(int frames)
{
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int f = 0; f < frames; ++f)
        s[2 * f] = s[2 * f + 1] = qint16(8000 * std::sin(f * 2 * M_PI * 440 / 44100));
    return pcm;
}

TEST_F(ClipEmbedding, Mp3IsConstantRateWithoutTheFirstFrames)
{
    const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
    if (ffprobe.isEmpty())
        GTEST_SKIP() << "the ffprobe command is not installed; nothing can read the MP3 back";
    // Two seconds and three stray bytes: the stray bytes and the first 1024 frames are left out.
    QByteArray pcm = tonePcm(2 * 44100);
    pcm.append("abc", 3);
    const QByteArray mp3 = QlVideoExcerpt::PCMtoMp3(pcm);
    ASSERT_FALSE(mp3.isEmpty());
    QDir().mkpath(QlAppServices::instance().documentPath());
    const QString file = QDir(QlAppServices::instance().documentPath()).filePath("tone.mp3");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(mp3);
    out.close();

    QProcess probe;
    probe.start(ffprobe, {"-v", "error", "-select_streams", "a:0", "-count_packets",
                          "-show_entries", "stream=codec_name,sample_rate,channels,bit_rate",
                          "-of", "default=noprint_wrappers=1", file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString info = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(info.contains("codec_name=mp3")) << info.toStdString();
    EXPECT_TRUE(info.contains("sample_rate=44100")) << info.toStdString();
    EXPECT_TRUE(info.contains("channels=2")) << info.toStdString();
    EXPECT_TRUE(info.contains("bit_rate=128000")) << info.toStdString();

    // Decoded again it holds the two seconds, within the coder's delay and padding.
    const QByteArray back = QlVideoExcerpt::convertAACToLPCM(file);
    EXPECT_NEAR(double(back.size()) / 4, 2 * 44100 - 1024, 3000);
    // The first 4096 bytes never reach the encoder: another head gives the same stream.
    QByteArray otherHead = pcm;
    otherHead.replace(0, 4096, QByteArray(4096, '\x7f'));
    EXPECT_EQ(QlVideoExcerpt::PCMtoMp3(otherHead), mp3);

    // Up to 4096 bytes only the end of the stream is written, as for no PCM at all.
    const QByteArray flushOnly = QlVideoExcerpt::PCMtoMp3(QByteArray());
    EXPECT_EQ(QlVideoExcerpt::PCMtoMp3(tonePcm(1024)), flushOnly);
    EXPECT_LT(flushOnly.size(), 2000);
}

TEST_F(ClipEmbedding, SoundConvertsToPcmAndMp3)
{
    if (m_ffmpeg.isEmpty())
        GTEST_SKIP() << "the ffmpeg command is not installed; no test media can be made";
    const QString path = makeDocument(
        "tone.m4a", {"-f", "lavfi", "-i", "sine=duration=3:sample_rate=22050", "-c:a", "aac"});
    ASSERT_FALSE(path.isEmpty());
    const QByteArray pcm = QlVideoExcerpt::convertAACToLPCM(path, 1.0, 2.0);
    // One second of 16-bit stereo at 44.1 kHz, whatever the source's rate.
    EXPECT_NEAR(double(pcm.size()), 44100.0 * 4, 44100.0 * 4 * 0.05);
    const QByteArray mp3 = QlVideoExcerpt::PCMtoMp3(pcm);
    ASSERT_GT(mp3.size(), 1000);
    EXPECT_EQ(uchar(mp3.at(0)), 0xFF); // an MPEG audio frame header
    EXPECT_EQ(uchar(mp3.at(1)) & 0xE0, 0xE0);
    EXPECT_TRUE(QlVideoExcerpt::convertAACToLPCM(path + ".missing").isNull());
}
