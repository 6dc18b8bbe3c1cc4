// SPDX-License-Identifier: AGPL-3.0-or-later
// The video document view over a player told its duration and time: the rate bar, the
// timeline's height, the toolbar, the saved position, scrubbing, clip recording and playing
// notes as clips (merged clips, then the group's audio; notes with audio only).
#include "TimelineFixtures.h"

#include <db/QlModelTool.h>
#include <media/VideoBookView.h>
#include <media/VideoRangeSlider.h>
#include <media/VideoTimelineMath.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <PlayerStandIn.h>
#include <platform/media/NotePlayer.h>
#include <widgets/FlatSegmentedControl.h>

#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace timelinetest;
using media::VideoBookView;

namespace {


RecordingPlayer *g_audio = nullptr;

class VideoBookViewTest : public TimelineFixture
{
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        if (!g_audio) {
            auto audio = std::make_unique<RecordingPlayer>();
            g_audio = audio.get();
            NotePlayer::install(std::move(audio));
        }
        g_audio->lists.clear();
        g_audio->sounding.clear();
        UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_videorate"));
        media::VideoPlayer::resetLockRateForTesting();
        make(800, 600);
    }
    void TearDown() override
    {
        view.reset();
        media::VideoPlayer::resetLockRateForTesting();
        TimelineFixture::TearDown();
    }
    void make(int w, int h, double duration = 600, double time = 0)
    {
        view.reset();
        auto hostPtr = std::make_unique<FakeHost>();
        fake = hostPtr.get();
        player = new FakePlayer;
        player->m_duration = duration;
        player->m_time = time;
        view = std::make_unique<VideoBookView>(std::move(hostPtr), player);
        view->setBookmd5(kMd5);
        view->resize(w, h);
        view->setUrl(QStringLiteral("fake.mp4"));
        view->show();
    }

    std::unique_ptr<VideoBookView> view;
    FakeHost *fake = nullptr;
    FakePlayer *player = nullptr;
};

struct RateCase
{
    const char *name;
    double stored;
    const char *shown;
};

class RateBar : public VideoBookViewTest, public testing::WithParamInterface<RateCase> {};

TEST_P(RateBar, StoredRateSelectsASegment)
{
    UserDefaults::standardUserDefaults()->setDoubleForKey(GetParam().stored, QStringLiteral("quillon_videorate"));
    media::VideoPlayer::resetLockRateForTesting();
    make(800, 600);
    FlatSegmentedControl *bar = view->speedSegControl();
    ASSERT_GE(bar->selectedSegmentIndex(), 0);
    EXPECT_EQ(bar->titleForSegment(bar->selectedSegmentIndex()).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(VideoBookView, RateBar,
    testing::Values(RateCase{"roundsDown", 1.3, "1.25"}, RateCase{"zero", 0, "1x"},
                    RateCase{"one", 1, "1x"}, RateCase{"belowHalf", 0.3, "1x"},
                    RateCase{"double", 2, "2x"}, RateCase{"half", 0.5, "0.5"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VideoBookViewTest, OneXStoresNoLockedRate)
{
    view->speedChanged(4);
    EXPECT_DOUBLE_EQ(media::VideoPlayer::lockRate(), 1.5);
    EXPECT_TRUE(posted().contains(QStringLiteral("LockRateChanged")));
    view->speedChanged(2);
    EXPECT_DOUBLE_EQ(media::VideoPlayer::lockRate(), 0);
    view->speedChanged(9);
    EXPECT_DOUBLE_EQ(media::VideoPlayer::lockRate(), 0);
}

TEST_F(VideoBookViewTest, TimelineHeightAndToolbar)
{
    // A tall view gives the timeline a third of what the toolbar leaves, at most 180; a short
    // one never so little that the page bar laid over the timeline's foot (40) or the
    // timeline's own scroll bar just above it reaches the strip.
    const struct
    {
        int h;
        double atLeast, atMost;
    } heights[] = {{200, 100, 200}, {300, 100, 300}, {330, 100, 330}, {390, 120, 390},
                   {450, 140, 180}, {700, 180, 180}, {900, 180, 180}};
    for (const auto &c : heights) {
        view->resize(800, c.h);
        media::VideoRangeSlider *slider = view->slider();
        const double s = view->sliderHeight();
        EXPECT_GE(s, c.atLeast) << c.h;
        EXPECT_LE(s, c.atMost) << c.h;
        EXPECT_EQ(slider->height(), int(s)) << c.h;
        EXPECT_EQ(view->toolbarFrame().top(), int(c.h - s - 30)) << c.h;
        EXPECT_EQ(slider->geometry().bottom(), c.h - 1) << c.h;
        // The strip's foot, in the timeline, above its scroll bar and the page bar.
        const QRect bar = slider->scrollBar()->geometry();
        EXPECT_LE(slider->stripRect().bottom(), bar.top()) << c.h;
        EXPECT_LE(bar.bottom() + 1, slider->height() - 40) << c.h;
    }
    view->resize(450, 600);
    EXPECT_FALSE(view->zoomSliderShown());
    view->resize(600, 600);
    EXPECT_TRUE(view->zoomSliderShown());
    EXPECT_DOUBLE_EQ(view->toolbarControlsWidth(), 240);
}

// Once the video's length is known the play-position line stands where the player is, before
// anything plays or seeks.
TEST_F(VideoBookViewTest, ThePlayPositionShowsOnceTheLengthIsKnown)
{
    for (const double time : {0.0, 150.0}) {
        make(800, 600, 600, time);
        media::VideoRangeSlider *slider = view->slider();
        EXPECT_DOUBLE_EQ(slider->pointerX(), 10 + time / 600 * slider->stripWidth()) << time;
    }
}

// The place a video is opened at (where it was left, or a note's time) is sought after its
// length is known: the play-position line goes there, paused as it is, and the timeline keeps
// the part it was scrolled to.
TEST_F(VideoBookViewTest, ThePlayPositionFollowsASeekWhilePaused)
{
    media::VideoRangeSlider *slider = view->slider();
    const double offset = slider->contentOffset();
    for (const double to : {150.0, 420.0, 0.0}) {
        view->seekToTime(to);
        EXPECT_DOUBLE_EQ(slider->pointerX(), 10 + to / 600 * slider->stripWidth()) << to;
        EXPECT_DOUBLE_EQ(slider->contentOffset(), offset) << to;
    }
}

// A narrower pane leaves the timeline's content its width, which is a larger zoom: the zoom
// control shows it, the timeline's own bar scrolls to the rest above the pane's page bar, and
// the zoom control's least brings the whole back into view.
TEST_F(VideoBookViewTest, ANarrowerPaneScrollsTheTimelineAndTheZoomControlFitsItAgain)
{
    media::VideoRangeSlider *timeline = view->slider();
    QScrollBar *bar = timeline->scrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible()) << "nothing to scroll to at the first width";
    view->resize(400, 600);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(timeline->contentWidth(), 800);
    EXPECT_NEAR(timeline->sliderScale(), 2, 0.01);
    EXPECT_EQ(view->zoomSlider()->value(), 100) << "the zoom control at twice";
    ASSERT_TRUE(bar->isVisible());
    const QRect inTimeline(bar->mapTo(timeline, QPoint()), bar->size());
    EXPECT_TRUE(timeline->rect().contains(inTimeline));
    EXPECT_LE(inTimeline.bottom(), timeline->height() - 40) << "under the pane's page bar";
    EXPECT_GE(inTimeline.top(), timeline->stripRect().bottom()) << "over the strip";
    bar->setValue(bar->maximum());
    EXPECT_DOUBLE_EQ(timeline->contentOffset(), 400) << "the content's end in view";

    // The zoom control's handle dragged to its least.
    QSlider *zoom = view->zoomSlider();
    zoom->setSliderDown(true);
    zoom->setSliderPosition(0);
    zoom->setSliderDown(false);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(timeline->contentWidth(), timeline->viewport()->width());
    EXPECT_DOUBLE_EQ(timeline->contentOffset(), 0);
    EXPECT_FALSE(bar->isVisible());

    view->resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(timeline->contentWidth(), 800) << "a wider pane widens the content";
    EXPECT_EQ(view->zoomSlider()->value(), 0);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(VideoBookViewTest, SavedPositionOrThirtySecondsAWidth)
{
    make(800, 600, 20);
    view->loadSliderPos();
    EXPECT_DOUBLE_EQ(view->slider()->sliderScale(), 1);
    make(800, 600, 600);
    view->loadSliderPos();
    EXPECT_DOUBLE_EQ(view->slider()->sliderScale(), 20);
    EXPECT_EQ(view->zoomSlider()->value(), int(std::lround(std::log2(20.0) * 100)));
    // Saved and restored per document.
    view->slider()->setSliderScale(8);
    view->slider()->setContentWidthOffset(view->slider()->contentWidth(), 1600);
    view->saveSliderPos();
    make(800, 600, 600);
    view->loadSliderPos();
    EXPECT_DOUBLE_EQ(view->slider()->sliderScale(), 8);
    EXPECT_NEAR(view->slider()->contentOffset(), 1600, 1);
}

TEST_F(VideoBookViewTest, ScrubbingFiftyPointsASecond)
{
    player->m_time = 100;
    view->scrubBegan();
    view->scrubChanged(-100);
    EXPECT_DOUBLE_EQ(player->seeks.last(), 98);
    view->scrubEnded();
    EXPECT_FALSE(player->playing());
    player->m_time = 100;
    player->play();
    view->scrubBegan();
    EXPECT_FALSE(player->playing());
    view->scrubChanged(50);
    EXPECT_DOUBLE_EQ(player->seeks.last(), 101);
    view->scrubEnded();
    EXPECT_TRUE(player->playing());
}

TEST_F(VideoBookViewTest, ClipRecordingRestoresPlayAndIgnoresAnEarlyJump)
{
    // Started while paused: plays, and pauses again at the end.
    player->m_time = 60;
    view->clipVideo();
    EXPECT_TRUE(view->clipRecording());
    EXPECT_TRUE(player->playing());
    EXPECT_TRUE(view->clipButton()->isChecked());
    // A jump within the first half second (starting playback) is ignored.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VideoPlayerTimeJumped"), player);
    EXPECT_TRUE(view->clipRecording());
    player->m_time = 90;
    view->clipVideo();
    EXPECT_FALSE(view->clipRecording());
    EXPECT_FALSE(player->playing());
    EXPECT_DOUBLE_EQ(view->slider()->rightFraction(), 0.15);
    // Started while playing: it plays on; a later jump ends the recording.
    player->play();
    view->clipVideo();
    QTest::qWait(520);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("VideoPlayerTimeJumped"), player);
    EXPECT_FALSE(view->clipRecording());
    EXPECT_TRUE(player->playing());
}

TEST_F(VideoBookViewTest, ClipButtonStartsAndEndsByClickOrScreenReaderToggle)
{
    player->m_time = 60;
    struct Way {
        const char *name;
        std::function<void(QAbstractButton *)> press;
    };
    const Way ways[] = {
        {"click", [](QAbstractButton *b) { b->click(); }},
        {"screen reader toggle", [](QAbstractButton *b) { b->toggle(); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        way.press(view->clipButton());
        EXPECT_TRUE(view->clipRecording());
        EXPECT_TRUE(view->clipButton()->isChecked());
        EXPECT_TRUE(player->playing());
        player->m_time += 10;
        way.press(view->clipButton());
        EXPECT_FALSE(view->clipRecording());
        EXPECT_FALSE(view->clipButton()->isChecked());
        EXPECT_FALSE(player->playing());
    }
}

TEST_F(VideoBookViewTest, MergedClipsPlayInTurnThenTheGroupsAudio)
{
    QlBookNote *group = addClip(1, 0.1, 0.2);
    QlBookNote *b = addClip(2, 0.3, 0.4, {{QStringLiteral("groupnoteid"), nid(1)}});
    QlBookNote *c = addClip(3, 0.5, 0.6, {{QStringLiteral("groupnoteid"), nid(1)}});
    group->setNotesAndUpdateMediaList(
        {QVariantMap{{QStringLiteral("noteid"), nid(2)}}, QVariantMap{{QStringLiteral("noteid"), nid(3)}},
         QVariantMap{{QStringLiteral("type"), QStringLiteral("AudioNote")},
                     {QStringLiteral("audio"), QStringLiteral("aaaa")}}});
    save();
    view->playWithNote(group);
    EXPECT_DOUBLE_EQ(player->starttime, 60);
    EXPECT_DOUBLE_EQ(player->endtime, 120);
    EXPECT_EQ(player->nextNoteId, nid(2));
    EXPECT_TRUE(player->audioLst.isEmpty());
    EXPECT_TRUE(player->oneTimePlay());
    EXPECT_TRUE(posted().contains(QStringLiteral("StopPlayVideo")));
    // The player's chaining comes back through "PlayNoteVideo".
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("PlayNoteVideo"), player, {{QStringLiteral("noteid"), nid(2)}});
    EXPECT_EQ(player->noteId, nid(2));
    EXPECT_EQ(player->nextNoteId, nid(3));
    view->playWithNote(c);
    EXPECT_TRUE(player->nextNoteId.isEmpty());
    EXPECT_EQ(player->audioLst, QStringList{QStringLiteral("aaaa")});
    Q_UNUSED(b)
    // A card's player plays its own notes.
    QWidget card;
    player->noteId.clear();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("PlayNoteVideo"), &card, {{QStringLiteral("noteid"), nid(2)}});
    EXPECT_TRUE(player->noteId.isEmpty());
    // A note of another document plays nothing.
    QlBookNote *elsewhere = addClip(4, 0.1, 0.2, {{QStringLiteral("bookmd5"), QStringLiteral("ffffffffffffffffffffffffffffffff")}});
    player->noteId.clear();
    view->playWithNote(elsewhere);
    EXPECT_TRUE(player->noteId.isEmpty());
}

TEST_F(VideoBookViewTest, AudioOnlyNotesToggleTheirSound)
{
    const QVariantList audioA{QVariantMap{{QStringLiteral("type"), QStringLiteral("AudioNote")},
                                          {QStringLiteral("audio"), QStringLiteral("a1")}}};
    const QVariantList audioB{QVariantMap{{QStringLiteral("type"), QStringLiteral("AudioNote")},
                                          {QStringLiteral("audio"), QStringLiteral("b1")}}};
    QlBookNote *a = addClip(5, 0, 0, {{QStringLiteral("startpos"), QStringLiteral("0,0")}});
    QlBookNote *b = addClip(6, 0, 0, {{QStringLiteral("startpos"), QStringLiteral("0,0")}});
    a->setNotesAndUpdateMediaList(audioA);
    b->setNotesAndUpdateMediaList(audioB);
    save();
    view->playWithNote(a);
    EXPECT_EQ(g_audio->currentPlay().toStdString(), "a1");
    view->playWithNote(a);
    EXPECT_TRUE(g_audio->currentPlay().isEmpty());
    view->playWithNote(a);
    view->playWithNote(b);
    EXPECT_EQ(g_audio->currentPlay().toStdString(), "b1");
}

TEST_F(VideoBookViewTest, ForwardsFocusCommandsAndNotes)
{
    QlBookNote *n = addClip(7, 0.25, 0.5);
    save();
    QVariantMap row{{QStringLiteral("objectID"), QVariant::fromValue(n->objectId())},
                    {QStringLiteral("noteid"), nid(7)},
                    {QStringLiteral("startpos"), n->startpos()},
                    {QStringLiteral("endpos"), n->endpos()}};
    view->setBookNotes({row});
    EXPECT_EQ(view->bookNotes().size(), 1);
    view->loadPosFromNote(n);
    EXPECT_EQ(view->focusNote(), n);
    EXPECT_DOUBLE_EQ(player->seeks.last(), 150);
    EXPECT_TRUE(view->isSelectionEmpty());
    // A focused clip is no selection: it carries no frame.
    EXPECT_TRUE(view->selectionFrameImage().isNull());
    view->clearFocus();
    EXPECT_EQ(view->focusNote(), nullptr);
    // A chosen span carries the frame where it starts, for a drag or a copy.
    view->slider()->setSelection(0.5, 0.75);
    EXPECT_EQ(view->selectionFrameImage(), FakePlayer::frame(300));
    // A new timeline keeps the notes.
    view->setUrl(QStringLiteral("fake.mp4"));
    EXPECT_EQ(view->bookNotes().size(), 1);
}

} // namespace
