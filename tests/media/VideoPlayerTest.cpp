// SPDX-License-Identifier: AGPL-3.0-or-later
// The local video player on clips made by ffmpeg: the locked rate, clips of an embedded
// excerpt, clip ends, one-time play, chaining and closing, frames, the bar below it, and a
// pipeline that fails after loading.
#include "MediaFixtures.h"

#include <media/AudioControlView.h>
#include <media/MediaBackend.h>
#include <media/VideoPlayerView.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/UserDefaults.h>

#include <ThreadRefusal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using media::VideoPlayer;
using media::VideoPlayerView;

namespace {

// One 8-second clip and one 16-second clip for the whole program.
QString clipPath(int seconds)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip%1.mp4").arg(seconds));
    if (!QFileInfo::exists(path))
        mediatest::makeClip(path, seconds, QStringLiteral("160x120"));
    return path;
}

struct Posted
{
    QString name;
    QVariantMap info;
};

class VideoPlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!mediatest::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        media::pinMediaBackend();
        VideoPlayer::setLockRate(0);
        host = std::make_unique<QWidget>();
        host->resize(400, 400);
        player = new VideoPlayerView(host.get());
        player->setGeometry(0, 0, 320, 240);
        player->hasNote = [this](const QString &id) { return existing.contains(id); };
        player->playAudioList = [this](const QStringList &l, const QString &) { audioStarted << l; };
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString(), player, [this](const Notification &n) {
                posted.append({n.name, n.userInfo});
            });
        host->show();
    }
    void TearDown() override { VideoPlayer::resetLockRateForTesting(); }

    bool open(int seconds)
    {
        player->setUrl(clipPath(seconds));
        return QTest::qWaitFor([&] { return player->isLoaded() && player->duration() > 0; }, 10000);
    }
    QStringList names() const
    {
        QStringList out;
        for (const Posted &p : posted)
            out << p.name;
        return out;
    }
    bool waitPosted(const QString &name, int ms = 8000)
    {
        return QTest::qWaitFor([&] { return names().contains(name); }, ms);
    }

    std::unique_ptr<QWidget> host;
    VideoPlayerView *player = nullptr;
    QObject observer;
    QList<Posted> posted;
    QStringList existing;
    QStringList audioStarted;
};

TEST(VideoPlayerRate, StoredRateRoundsDownToAStep)
{
    const std::pair<QVariant, double> cases[] = {
        {1.7, 1.5}, {0.3, 1}, {QVariant(), 1}, {2.5, 2}, {1.25, 1.25}, {0.75, 0.75}, {0.6, 0.5}, {-3, 1}};
    for (const auto &[stored, locked] : cases) {
        if (stored.isValid())
            UserDefaults::standardUserDefaults()->setDoubleForKey(stored.toDouble(), "quillon_videorate");
        else
            UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_videorate");
        VideoPlayer::resetLockRateForTesting();
        EXPECT_EQ(VideoPlayer::lockRate(), locked) << stored.toString().toStdString();
    }
    VideoPlayer::setLockRate(0);
    VideoPlayer::resetLockRateForTesting();
    EXPECT_EQ(VideoPlayer::lockRate(), 1) << "normal speed is stored as 0 and read back as 1";
}

TEST_F(VideoPlayerTest, PlaysAtTheLockedRateAndFollowsChanges)
{
    ASSERT_TRUE(open(8));
    VideoPlayer::setLockRate(1.5);
    player->play();
    ASSERT_TRUE(waitPosted("PlayStateChanged"));
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(player->playbackRate(), 1.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() > 0.5; }, 20000))
        << "playing advances without a sound device";
    VideoPlayer::setLockRate(0); // "1x"
    NotificationCenter::defaultCenter()->postNotificationName("LockRateChanged");
    EXPECT_EQ(player->playbackRate(), 1);
    player->pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->playing(); }, 20000));
}

TEST_F(VideoPlayerTest, ExcerptClipsUseMediaTimes)
{
    // An excerpt whose first picture lies at 95 s of its source, as embedded in a note.
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString cache = QlStorePaths::mediaCachePath(hash);
    ASSERT_FALSE(cache.isEmpty());
    QDir().mkpath(QFileInfo(cache).path());
    QFile::remove(cache);
    ASSERT_TRUE(QFile::copy(clipPath(16), cache));
    player->openExcerpt(hash, 95, QStringLiteral("../../x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->isLoaded() && player->duration() > 0; }, 10000));
    // The copy lies in the process's private folder, under the cache name and a safe extension.
    const QString clips = QlStorePaths::processTempFolder(QStringLiteral("clips"));
    EXPECT_EQ(player->url(), clips + QStringLiteral("/media_%1.xcache.mp4").arg(hash));
    EXPECT_EQ(player->videoOffset(), 95);

    player->setStarttime(100);
    EXPECT_NEAR(player->currentTime(), 5, 0.05);
    player->setEndtime(110);
    EXPECT_EQ(player->endTime(), 110);
    for (double atOrBelow : {95.0, 90.0}) {
        player->setEndtime(atOrBelow);
        EXPECT_NEAR(player->endTime(), player->duration() + 95, 0.01) << "end cleared";
    }
    player->setEndtime(100.8);
    player->play();
    ASSERT_TRUE(waitPosted("VideoPlayerDidReachEnd"));
    EXPECT_FALSE(player->playing());
    EXPECT_NEAR(player->currentTime(), 5.8, 0.25) << "stops at the clip end, no rewind";
    EXPECT_EQ(names().count("CloseNoteVideo"), 1);
}

TEST_F(VideoPlayerTest, OneTimeClipEndsAndSeeksEndIt)
{
    ASSERT_TRUE(open(8));
    // A stroke drawn on the clip; the end lies between two milliseconds, so the play always
    // stops past it.
    const QVariantMap stroke{{"points", QVariantList{QPointF(10, 10), QPointF(60, 40)}},
                             {"weights", QVariantList{4.0, 4.0}},
                             {"color", "0.8 0.1 0.1 1"},
                             {"size", QSizeF(160, 120)}};
    player->setStrokesInfo({{"timeArray", QVariantList{1.0, 1.6004}},
                            {"notesArray", QVariantList{QVariantMap{{"startTime", 1.0},
                                                                    {"endTime", 1.6004},
                                                                    {"strokes", QVariantList{stroke}},
                                                                    {"noteid", "n1"}}}}});
    player->setStarttime(1);
    player->setEndtime(1.6004);
    player->setOneTimePlay(true);
    EXPECT_TRUE(player->oneTimePlay());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing(); }, 20000));
    // Setting the start while the one-time clip plays does not seek.
    const double before = player->currentTime();
    player->setStarttime(5);
    EXPECT_LT(std::fabs(player->currentTime() - before), 0.5);
    ASSERT_TRUE(waitPosted("VideoPlayerDidReachEnd"));
    EXPECT_FALSE(player->oneTimePlay());
    EXPECT_FALSE(player->playing());
    EXPECT_NEAR(player->currentTime(), 1.6, 0.25);
    EXPECT_NEAR(player->endTime(), player->duration(), 0.01) << "the clip end went with the clip";
    // The last picture keeps the clip's strokes, also when laid out again.
    EXPECT_EQ(player->shownOverlays().strokes.size(), 1);
    player->resize(300, 230);
    EXPECT_EQ(player->shownOverlays().strokes.size(), 1);

    // A seek ends a one-time clip.
    player->setEndtime(7);
    player->setOneTimePlay(true);
    player->seekToTime(3);
    EXPECT_FALSE(player->oneTimePlay());
    EXPECT_NEAR(player->currentTime(), 3, 0.05);
    EXPECT_TRUE(names().contains("VideoPlayerTimeJumped"));
    EXPECT_TRUE(player->shownOverlays().strokes.isEmpty()) << "moved off the clip";
}

TEST_F(VideoPlayerTest, ChainsToTheNextNoteOrClosesAfterTheLast)
{
    struct Case
    {
        const char *name;
        QString next;
        bool exists;
        bool noAutoClose;
        QStringList expected; // after "VideoPlayerDidReachEnd"
        bool audio;
    };
    const Case cases[] = {
        {"chained", "n2", true, false, {"PlayNoteVideo"}, false},
        {"deletedNext", "gone", false, false, {"CloseNoteVideo"}, true},
        {"lastInCard", "", false, true, {}, true},
    };
    ASSERT_TRUE(open(8));
    for (const Case &c : cases) {
        posted.clear();
        audioStarted.clear();
        existing = c.exists ? QStringList{c.next} : QStringList{};
        player->nextNoteId = c.next;
        player->nextContainerNoteId = c.exists ? "box" : "";
        player->noAutoClose = c.noAutoClose;
        player->audioLst = {"h1", "h2"};
        player->noteId = "n1";
        player->seekToTime(2);
        player->setEndtime(2.4);
        player->play();
        ASSERT_TRUE(waitPosted("VideoPlayerDidReachEnd")) << c.name;
        QTest::qWait(50);
        QStringList after = names();
        after.removeAll("PlayStateChanged");
        after.removeAll("VideoPlayerTimeJumped");
        ASSERT_FALSE(after.isEmpty());
        EXPECT_EQ(after.mid(1), c.expected) << c.name;
        for (const Posted &p : posted) {
            if (p.name == "PlayNoteVideo") {
                EXPECT_EQ(p.info, (QVariantMap{{"noteid", "n2"}, {"containerid", "box"}}));
            }
            if (p.name == "CloseNoteVideo") {
                EXPECT_EQ(p.info, (QVariantMap{{"delay", 3}}));
            }
        }
        EXPECT_EQ(audioStarted, (c.audio ? QStringList{"h1", "h2"} : QStringList{})) << c.name;
        EXPECT_EQ(player->audioLst.isEmpty(), c.audio) << c.name;
    }
}

TEST_F(VideoPlayerTest, WholeFilePlayRewindsAtTheEnd)
{
    ASSERT_TRUE(open(8));
    player->seekToTime(7.3);
    player->play();
    ASSERT_TRUE(waitPosted("VideoPlayerDidReachEnd"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() < 0.1; }, 20000));
    EXPECT_FALSE(player->playing());
}

TEST_F(VideoPlayerTest, ClipPlayedBeforeTheVideoHasLoadedStartsAtItsStart)
{
    // As a clip note plays its clip: the times set and play asked for at once after opening.
    player->setUrl(clipPath(8));
    player->starttime = 3;
    player->endtime = 3.6;
    player->play();
    double earliest = 1e9;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        earliest = std::min(earliest, player->currentTime());
        return names().contains("VideoPlayerDidReachEnd");
    }, 15000));
    EXPECT_GE(earliest, 2.9) << "played from the start of the video";
}

// What a picture sink that cannot start on a busy machine does to a loaded player: the
// pipeline halts where it is and reports a resource error.
void failPipeline(VideoPlayerView *player)
{
    QMediaPlayer *media = player->findChild<QMediaPlayer *>();
    ASSERT_NE(media, nullptr);
    media->pause();
    emit media->errorOccurred(QMediaPlayer::ResourceError, "Failed to start video surface");
}

TEST_F(VideoPlayerTest, PipelineFailingAfterLoadingGoesOnFromWhereItStopped)
{
    ASSERT_TRUE(open(8));
    player->seekToTime(6);
    player->play();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return player->playing() && player->currentTime() > 6.1; }, 20000));
    failPipeline(player);
    // Still asked to play while it is loaded again: a second tap on a clip stops it then.
    EXPECT_FALSE(player->playing());
    EXPECT_TRUE(player->playingOrStarting());
    const double stopped = player->currentTime();
    posted.clear();
    ASSERT_TRUE(waitPosted("VideoPlayerDidReachEnd", 15000))
        << "at " << player->currentTime() << (player->playing() ? ", playing" : ", not playing");
    const QStringList before = names().mid(0, names().indexOf("VideoPlayerDidReachEnd"));
    EXPECT_FALSE(before.contains("VideoPlayerTimeJumped")) << "went on from " << stopped;

    // The tries are bounded: a pipeline that keeps failing is loaded twice more, then the
    // error stands.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() < 0.1; }, 20000));
    player->play();
    QMediaPlayer *media = player->findChild<QMediaPlayer *>();
    int loads = 0;
    QObject::connect(media, &QMediaPlayer::sourceChanged, player, [&](const QUrl &url) {
        loads += url.isEmpty() ? 0 : 1;
    });
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing(); }, 20000)) << round;
        failPipeline(player);
        ASSERT_TRUE(QTest::qWaitFor([&] { return loads == round + 1; }, 20000)) << round;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing(); }, 20000));
    failPipeline(player);
    QTest::qWait(600);
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(player->playing());
    EXPECT_FALSE(player->playingOrStarting()) << "the error stands: nothing is starting";
}

// A real pipeline error, not a stand-in: Qt's player keeps its error through a new source and
// the pause that loads it, and clears it only when asked to play, so a player loaded again
// after an error plays only because it is asked to. The file is unreadable when first opened
// and a playable clip by the time it is loaded again.
TEST_F(VideoPlayerTest, PlaysAfterARealPipelineErrorOnceLoadedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("video.mp4"), later = dir.filePath("clip.mp4");
    ASSERT_TRUE(QFile::copy(clipPath(8), later));
    {
        QFile junk(path);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, '\x5a'));
    }
    player->setUrl(path);
    QMediaPlayer *media = player->findChild<QMediaPlayer *>();
    ASSERT_NE(media, nullptr);
    int errors = 0;
    bool startingAtError = false;
    QObject::connect(media, &QMediaPlayer::errorOccurred, player, [&](QMediaPlayer::Error error) {
        // After the view's own answer, which loads the file again a moment later.
        if (error == QMediaPlayer::ResourceError && errors++ == 0) {
            startingAtError = player->playingOrStarting() && !player->playing();
            QFile::remove(path);
            QFile::rename(later, path);
        }
    });
    player->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors > 0; }, 20000))
        << "the unreadable file was not refused";
    EXPECT_TRUE(startingAtError) << "a play asked for while the file is loaded again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing() && player->currentTime() > 0.5; }, 10000))
        << "error " << media->error() << " at " << player->currentTime();
    EXPECT_EQ(media->error(), QMediaPlayer::NoError);
}

TEST_F(VideoPlayerTest, PicturesAndFrames)
{
    ASSERT_TRUE(open(8));
    player->resize(320, 300);
    EXPECT_EQ(player->videoRect(), QRectF(0, 0, 320, 300)) << "the whole player until a picture came";
    player->seekToTime(2);
    // The 4:3 picture sits in the middle of the taller player.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->videoRect() == QRectF(0, 30, 320, 240); },
                                5000));
    QImage sync = player->imageFromTime(2);
    EXPECT_EQ(sync.size(), QSize(160, 120));
    QImage later;
    player->imageFromTime(4, [&](const QImage &image) { later = image; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !later.isNull(); }, 20000));
    EXPECT_EQ(later.size(), QSize(160, 120));
    EXPECT_NE(later, sync) << "the pattern moves";
}

// With every new thread refused a frame asked for still comes back; one asked for by a view
// that goes before it comes is dropped. A decode handed to a thread that never came never
// answered. This program runs the test again as a child whose threads are refused.
TEST_F(VideoPlayerTest, FramesComeBackWhenThreadsAreRefusedAndNotAfterTheViewWent)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    ASSERT_TRUE(open(8));
    REFUSE_THREADS_OR_SKIP();
    QImage later;
    player->imageFromTime(4, [&](const QImage &image) { later = image; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !later.isNull(); }, 10000));
    EXPECT_EQ(later.size(), QSize(160, 120));

    bool answered = false;
    player->imageFromTime(2, [&](const QImage &) { answered = true; });
    delete player;
    player = nullptr;
    ThreadPool::shared().waitForDone();
    QTest::qWait(50);
    EXPECT_FALSE(answered) << "a frame came back to a view that had gone";
}

// A sound-only document shows the cover art its file carries, else the sound picture with its
// title: the file's title tag, else its name. A video has pictures of its own, and a file that
// is no media gets nothing.
TEST(SoundDocumentPicture, CoverElseTheSoundPictureWithItsTitle)
{
    if (!mediatest::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const auto at = [&](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    QImage red(120, 80, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(at("cover.png")));
    ASSERT_TRUE(mediatest::makeToneFile(at("covered.mp3"), 1, QStringLiteral("Covered"), at("cover.png")));
    ASSERT_TRUE(mediatest::makeToneFile(at("tagged.mp3"), 1, QStringLiteral("Lecture one")));
    ASSERT_TRUE(mediatest::makeToneFile(at("Lecture one.mp3"), 1));
    ASSERT_TRUE(mediatest::makeToneFile(at("Other talk.mp3"), 1));
    QFile notMedia(at("notes.mp3"));
    ASSERT_TRUE(notMedia.open(QIODevice::WriteOnly));
    notMedia.write("%PDF-1.4 not a sound");
    notMedia.close();

    const QImage cover = VideoPlayer::soundDocumentPicture(at("covered.mp3"));
    EXPECT_EQ(cover.size(), red.size());
    EXPECT_EQ(cover.pixelColor(60, 40), QColor(Qt::red));

    const QImage tagged = VideoPlayer::soundDocumentPicture(at("tagged.mp3"));
    const QImage named = VideoPlayer::soundDocumentPicture(at("Lecture one.mp3"));
    const QImage other = VideoPlayer::soundDocumentPicture(at("Other talk.mp3"));
    ASSERT_EQ(tagged.size(), QSize(640, 360));
    // The sound picture's own colours, not a black box.
    EXPECT_EQ(tagged.pixelColor(0, 0), QColor(0x26, 0x2b, 0x33));
    EXPECT_EQ(tagged, named) << "the title tag and the file's name give the same picture";
    EXPECT_NE(named, other) << "the title shows in the picture";

    EXPECT_TRUE(VideoPlayer::soundDocumentPicture(clipPath(8)).isNull());
    EXPECT_TRUE(VideoPlayer::soundDocumentPicture(at("notes.mp3")).isNull());
    EXPECT_TRUE(VideoPlayer::soundDocumentPicture(at("missing.mp3")).isNull());
}

// The player of a sound-only document shows its sound picture where a video's pictures would
// be, not black: from the moment it opens, before the file is read, and the file's cover in its
// place once read.
TEST_F(VideoPlayerTest, ASoundShowsItsPictureAtOnceAndItsCoverOnceRead)
{
    if (!mediatest::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    QImage red(160, 90, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString coverFile = dir.filePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(red.save(coverFile));
    const QString plain = dir.filePath(QStringLiteral("tone.mp3"));
    const QString covered = dir.filePath(QStringLiteral("covered.mp3"));
    ASSERT_TRUE(mediatest::makeToneFile(plain, 2, QStringLiteral("Tone")));
    ASSERT_TRUE(mediatest::makeToneFile(covered, 2, QStringLiteral("Covered"), coverFile));
    const QColor background = VideoPlayer::soundPicture(QString()).pixelColor(0, 0);
    for (const QString &path : {plain, covered}) {
        SCOPED_TRACE(path.toStdString());
        player->setUrl(path);
        // Grabbed before the event loop runs: nothing read on the pool can have come back.
        const QImage first = player->grab().toImage();
        EXPECT_EQ(first.pixelColor(160, 10), background)
            << "the player first shows " << first.pixelColor(160, 10).name().toStdString();
    }
    // The cover read from the last file replaces the sound picture.
    QImage shown;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        shown = player->grab().toImage();
        return shown.pixelColor(160, 120) == QColor(Qt::red);
    }, 5000)) << "the middle of the player shows " << shown.pixelColor(160, 120).name().toStdString();
    // A video has its own pictures: no sound picture stands over them.
    ASSERT_TRUE(open(8));
    const QImage video = player->grab().toImage();
    EXPECT_NE(video.pixelColor(160, 10), background);
}

TEST_F(VideoPlayerTest, BarBelowThePlayerTakesClicks)
{
    ASSERT_TRUE(open(8));
    player->starttime = 1;
    player->endtime = 3;
    player->createAudioController();
    media::AudioControlView *bar = player->audioController();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(player->audioControllerRect(), QRectF(0, 240, 320, 30));
    EXPECT_EQ(bar->geometry().top(), 240);
    EXPECT_TRUE(bar->isVisible());
    // A click below the player, where the play button is, reaches the bar.
    const QPoint below(20, 255);
    QWidget *hit = host->childAt(below);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == bar->playButton() || bar->isAncestorOf(hit));
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(host.get(), below));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->pauseButton()->isVisible(); }, 20000));
    player->move(10, 20);
    EXPECT_EQ(bar->geometry().topLeft(), QPoint(10, 260));
    player->pause();
}

TEST_F(VideoPlayerTest, LeavingItsWindowPausesThePlayer)
{
    ASSERT_TRUE(open(8));
    player->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing(); }, 20000));
    std::unique_ptr<VideoPlayerView> owned(player);
    player->setParent(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player->playing(); }, 20000));
    const double at = player->currentTime();
    QTest::qWait(300);
    EXPECT_NEAR(player->currentTime(), at, 0.05) << "it stays paused";
    player = nullptr;
}

} // namespace
