// SPDX-License-Identifier: AGPL-3.0-or-later
// The audio control bar: a clip's position and times, play at the clip end, and the audio
// mode's refresh, which must end once its item no longer sounds.
#include "MediaFixtures.h"

#include <TestWait.h>

#include <media/AudioControlView.h>
#include <media/MediaBackend.h>
#include <media/MediaInstall.h>
#include <media/QlAudioPlayer.h>
#include <media/VideoPlayer.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/NoteAudioBar.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using media::AudioControlView;

namespace {

// A player whose position the test sets.
class FakePlayer final : public media::VideoPlayer
{
public:
    QString url() const override { return {}; }
    void setUrlNote(const QString &, QlBookNote *) override {}
    // Both play and pause go through setPlaying, so a bar watching this player hears of the change
    // just as it would from a real one.
    void play() override { setPlaying(true); }
    void pause() override { setPlaying(false); }
    bool playing() const override { return m_playing; }
    void setStarttime(double s) override { starttime = s; }
    void setEndtime(double s) override { endtime = s; }
    double endTime() const override { return endtime; }
    double duration() const override { return 200; }
    double currentTime() const override { return at; }
    double videoOffset() const override { return offset; }
    void setOneTimePlay(bool) override {}
    // Takes document time, while currentTime() answers in media time, so the offset comes off the
    // stored position: with an offset of 95, a seek to 100 leaves the player at 5. The list keeps
    // the time as it was passed in, before the subtraction.
    void seekToTime(double s) override { seeks << s; at = s - offset; }
    // The callback is dropped and never runs, so code that waits for it does not go on with this
    // player.
    void seekToTime(double s, std::function<void()>) override { seekToTime(s); }
    QRectF videoRect() const override { return rect(); }
    QImage imageFromTime(double) override { return {}; }
    void imageFromTime(double, std::function<void(const QImage &)>) override {}

    // The flag changes before the notification goes out, because an observer may ask playing()
    // while it handles the post. It posts even when the state stays the same.
    void setPlaying(bool on)
    {
        m_playing = on;
        post(QStringLiteral("PlayStateChanged"));
    }
    // Position in media time; tests write it directly, which posts nothing and is not recorded in
    // seeks.
    double at = 0;
    double offset = 0;
    QList<double> seeks;

private:
    bool m_playing = false;
};

TEST(ControlBar, ClipPositionAndTimes)
{
    struct Case { double at; double slider; const char *elapsed; };
    // The clip runs from 30 to 90, so 45 lies (45 - 30) / 60 = 0.25 along it with 15 seconds gone.
    // Position 20, before the start, is held at 0 for both slider and time. Position 120, past the
    // end, holds the slider at 1 while the elapsed time goes on to 90 seconds.
    const Case cases[] = {{45, 0.25, "00:00:15"}, {20, 0, "00:00:00"}, {90, 1, "00:01:00"},
                          {120, 1, "00:01:30"}, {30, 0, "00:00:00"}};
    FakePlayer player;
    AudioControlView bar;
    bar.startTime = 30;
    bar.endTime = 90;
    bar.setPlayer(&player);
    for (const Case &c : cases) {
        player.at = c.at;
        // Writing the position tells the bar nothing, so the refresh is asked for by hand.
        bar.refreshButton();
        EXPECT_DOUBLE_EQ(bar.sliderValue(), c.slider) << c.at;
        EXPECT_EQ(bar.curTime()->text(), QString::fromLatin1(c.elapsed)) << c.at;
        // The total is the clip's length, 90 - 30 = 60 seconds, and not the player's duration of
        // 200.
        EXPECT_EQ(bar.allTime()->text(), QStringLiteral("00:01:00"));
    }
    // 65 is one minute and 5 seconds; 3725 is 3600 + 2 * 60 + 5.
    EXPECT_EQ(AudioControlView::stringFromInterval(65), QStringLiteral("00:01:05"));
    EXPECT_EQ(AudioControlView::stringFromInterval(3725), QStringLiteral("01:02:05"));
}

// The time labels keep their width beside the slider; the text shrinks to it, down to half the
// bar's size, and a text that fits keeps the bar's size.
TEST(ControlBar, TimeLabelsShrinkToTheirWidth)
{
    struct Case { qreal points; int barWidth; };
    // Whether a text fits depends on the fonts of the machine, so the loop measures it instead of
    // listing an expected size for each case.
    const Case cases[] = {{9, 400}, {16, 400}, {16, 180}, {26, 150}, {60, 400}};
    FakePlayer player;
    for (const Case &c : cases) {
        // A new bar for each case, so a size shrunk in one case cannot carry over into the next.
        AudioControlView bar;
        QFont font = bar.font();
        font.setPointSizeF(c.points);
        bar.setFont(font);
        bar.resize(c.barWidth, 30);
        bar.show(); // lays the bar out
        bar.startTime = 0;
        bar.endTime = 35999; // 09:59:59, the widest text of the clip
        bar.setPlayer(&player);
        // One second before the end gives 09:59:58, so both labels hold eight characters and are
        // put to the same test.
        player.at = 35998;
        bar.refreshButton();
        // Measured with the bar's own font, not the label's, which may have shrunk by now and
        // would then seem to fit.
        const bool fitsWhole = QFontMetricsF(font).horizontalAdvance(
                                   bar.allTime()->text()) <= bar.allTime()->width();
        for (QLabel *label : {bar.curTime(), bar.allTime()}) {
            const qreal shown = label->font().pointSizeF();
            const qreal wide = QFontMetricsF(label->font()).horizontalAdvance(label->text());
            EXPECT_EQ(label->width(), 60) << c.points;
            EXPECT_GE(shown, c.points / 2) << c.points;
            // Three outcomes: a text that fits keeps the full size; a shrunk one above the floor
            // must fit its label; one at the floor of half the size may still be too wide, so its
            // width is not checked.
            if (fitsWhole) {
                EXPECT_DOUBLE_EQ(shown, c.points) << c.points << " fits: not shrunk";
            } else if (shown > c.points / 2) {
                EXPECT_LE(wide, label->width()) << c.points << " " << label->text().toStdString();
            }
        }
        // A smaller font on the bar gives the labels that size again where it fits.
        font.setPointSizeF(8);
        // No refresh follows, so the labels must take the new size from the font change itself,
        // even after an earlier shrink.
        bar.setFont(font);
        EXPECT_DOUBLE_EQ(bar.allTime()->font().pointSizeF(), 8) << c.points;
    }
}

TEST(ControlBar, PlayAtTheClipEndStartsOverInTheMiddleContinues)
{
    FakePlayer player;
    // With this offset the clip from 5 to 15 in media time is 100 to 110 in document time, the
    // time that seekToTime takes.
    player.offset = 95; // an excerpt: the bar works in media times
    player.endtime = 110;
    AudioControlView bar;
    bar.startTime = 5;
    bar.endTime = 15;
    bar.setPlayer(&player);
    // Exactly the clip's end, where play has to go back to the start instead of carrying on.
    player.at = 15;
    bar.playClick();
    EXPECT_EQ(player.seeks, QList<double>{100}) << "back to the clip start, in document time";
    EXPECT_TRUE(player.playing());
    EXPECT_TRUE(bar.timerRunning()) << "0.1 s refresh while the player plays";
    // The bar itself is not called here; it learns of the pause through the player's
    // PlayStateChanged.
    player.pause();
    EXPECT_FALSE(bar.timerRunning());
    player.seeks.clear();
    // Inside the clip, so play goes on from here and must not seek.
    player.at = 8;
    bar.playClick();
    EXPECT_TRUE(player.seeks.isEmpty());
    // The slider seeks within the clip.
    player.seeks.clear();
    // The slider counts to 1000, so 500 is the middle: 5 + 0.5 * 10 = 10 in media time, and 105
    // once the offset of 95 is added.
    bar.playSlider()->setValue(500);
    EXPECT_EQ(player.seeks, QList<double>{105});
    // A player that went away leaves the bar idle.
    auto *gone = new FakePlayer;
    bar.setPlayer(gone);
    delete gone;
    // Neither call may touch the deleted player; the bar must have let go of its pointer by now.
    bar.playClick();
    bar.refreshButton();
    EXPECT_EQ(bar.player(), nullptr);
}

class AudioBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!mediatest::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        media::pinMediaBackend();
        // The two lengths differ so that the total time on a bar tells which item it read.
        store.insert("a", mediatest::makeTone("caf", 2));
        store.insert("b", mediatest::makeTone("caf", 1));
        player = std::make_unique<media::QlAudioPlayer>();
    }
    // The loader reads the store through this fixture, so it must not be called after the fixture
    // is gone. An unknown hash gives empty data.
    NotePlayer::MediaLoader loader()
    {
        return [this](const QString &h) { return store.value(h); };
    }
    std::unique_ptr<AudioControlView> makeBar(const QString &hash)
    {
        auto bar = std::make_unique<AudioControlView>();
        bar->setAudioPlayer(player.get());
        bar->setAudioHash(hash, loader());
        // The flag is read at the time of each call, so a test can change it after the bar is
        // made.
        bar->setSpeaking([this] { return speaking; });
        return bar;
    }
    QHash<QString, QByteArray> store;
    // Declared after the store, so it is destroyed first, while the data its loader reads still
    // exists.
    std::unique_ptr<media::QlAudioPlayer> player;
    bool speaking = false;
};

TEST_F(AudioBarTest, BarOfASoundingItemFollowsItAndStopsWithIt)
{
    // The item starts before the bar exists, so the bar cannot rely on a notification of the start
    // and has to ask the player.
    ASSERT_TRUE(player->playStopAudio("a", "n", loader()));
    auto bar = makeBar("a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->timerRunning(); }, 20000))
        << "made while its item sounds: refreshes at once";
    // The bar is never shown, and a child of an unshown widget is not visible in any case;
    // isHidden() tells whether the button itself was hidden.
    EXPECT_TRUE(bar->playButton()->isHidden());
    EXPECT_FALSE(bar->pauseButton()->isHidden());
    EXPECT_EQ(bar->allTime()->text(), "00:00:02");
    // Stopping posts nothing; the bar's next refresh sees the item silent and stops.
    player->stopPlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->timerRunning(); }, 20000));
    EXPECT_FALSE(bar->playButton()->isHidden());
}

TEST_F(AudioBarTest, ControlsActOnlyOnTheirOwnItem)
{
    auto bar = makeBar("b");
    // Read from the media while not loaded.
    WAIT_FOR_EQ(bar->allTime()->text(), QStringLiteral("00:00:01"), 20000);
    ASSERT_TRUE(player->playStopAudio("a", "n", loader()));
    // On the sounding item of 2 seconds, 900 of 1000 would be 1.8 seconds. The limit of 1.0 lies
    // below that and leaves room for what has played so far.
    bar->playSlider()->setValue(900);
    EXPECT_LT(player->currentTime(), 1.0) << "the slider of another item moves nothing";
    speaking = true;
    bar->playClick();
    EXPECT_EQ(player->currentAudio(), "a") << "no play while the reader speaks";
    speaking = false;
    // The same click as before, now with the reader silent, moves the player from "a" to "b".
    bar->playClick();
    EXPECT_EQ(player->currentPlay(), "b");
    EXPECT_TRUE(bar->timerRunning());
    speaking = true;
    // Pause is refused while the reader speaks, just as play is.
    bar->pauseClick();
    EXPECT_EQ(player->currentPlay(), "b");
    speaking = false;
    bar->pauseClick();
    EXPECT_TRUE(player->currentPlay().isEmpty());
    EXPECT_FALSE(bar->timerRunning());
    // A paused item has no current play but still takes seeks: 500 of 1000 on the one-second tone
    // is 0.5.
    bar->playSlider()->setValue(500);
    EXPECT_NEAR(player->currentTime(), 0.5, 0.08);
}

// The bar a row or card asks for is this bar, for the item asked, on the shared player.
TEST_F(AudioBarTest, TheBarOfAnAudioCommentPlaysOnTheSharedPlayer)
{
    // Comes before create(), which hands back a plain QWidget; the cast below checks that it is
    // the media library's bar.
    media::installMediaPlayers();
    // Made without a parent, so the pointer here has to own it.
    std::unique_ptr<QWidget> made(NoteAudioBar::create("b", loader(), nullptr));
    auto *bar = qobject_cast<AudioControlView *>(made.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->audioHash(), "b");
    WAIT_FOR_EQ(bar->allTime()->text(), QStringLiteral("00:00:01"), 20000);
    bar->playClick();
    media::QlAudioPlayer *shared = media::QlAudioPlayer::sharedInstance();
    EXPECT_EQ(shared->currentPlay(), "b");
    EXPECT_FALSE(bar->pauseButton()->isHidden());
    // The shared player is not the fixture's own and does not end with this test, so it is stopped
    // by hand.
    shared->stopPlay();
}

} // namespace
