// SPDX-License-Identifier: AGPL-3.0-or-later
// The video timeline over a player told its duration and time: clip position strings, tiling,
// the time scale, zoom and pinch, seeking and the scroll locks, grips, taps, boxes, focus,
// committing a grip edit, clip notes, menus and drops.
#include "TimelineFixtures.h"

#include <app/HostDragDrop.h>
#include <db/QlModelTool.h>
#include <media/VideoRangeGrips.h>
#include <media/VideoRangeSlider.h>
#include <media/VideoTimelineMath.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMutex>
#include <QTest>

#include <atomic>

#include <cmath>

using namespace timelinetest;
using media::VideoRangeSlider;
namespace tl = media::timeline;
using Phase = VideoRangeSlider::PinchPhase;

namespace {

// ---- Clip position strings ----

struct ClipCase
{
    const char *name;
    double duration;
    double fraction;
    const char *text;
};

class ClipStrings : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipStrings, WriteAndReadBack)
{
    const ClipCase &c = GetParam();
    const QString s = tl::clipPositionString(c.duration, c.fraction);
    EXPECT_EQ(s.toStdString(), c.text);
    EXPECT_DOUBLE_EQ(*tl::clipFraction(s), c.fraction);
}

INSTANTIATE_TEST_SUITE_P(Timeline, ClipStrings,
    testing::Values(ClipCase{"quarter", 600, 0.25, "DA3DAVIV|600|0.25"},
                    ClipCase{"threeTenths", 600, 0.3, "DA3DAVIV|600|0.3"},
                    ClipCase{"halfSeconds", 90.5, 0.5, "DA3DAVIV|90.5|0.5"},
                    ClipCase{"oneThird", 600, 1.0 / 3, "DA3DAVIV|600|0.3333333333333333"},
                    ClipCase{"tiny", 600, 0.00005, "DA3DAVIV|600|5e-05"},
                    ClipCase{"whole", 600, 1, "DA3DAVIV|600|1"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Tiling, time scale, bubble ----

TEST(TimelineMath, TileCountsAndTimes)
{
    const tl::Tiling a = tl::tiling(800, 60);
    EXPECT_EQ(a.count, 10);
    EXPECT_DOUBLE_EQ(a.width, 80);
    const tl::Tiling b = tl::tiling(810, 60);
    EXPECT_EQ(b.count, 11);
    EXPECT_NEAR(b.width, 73.636, 0.001);
    // Tile 3 of 11 starts at whole point 220 of the 810-point strip.
    EXPECT_DOUBLE_EQ(tl::tileTime(3, b, 810, 810), 220);
    EXPECT_EQ(tl::tiling(0, 60).count, 0);
}

struct StepCase
{
    const char *name;
    double secondsPer60;
    double step;
};

class TimeScaleStep : public testing::TestWithParam<StepCase> {};

TEST_P(TimeScaleStep, FirstRungAbove)
{
    EXPECT_DOUBLE_EQ(tl::timeScaleStep(GetParam().secondsPer60), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Timeline, TimeScaleStep,
    testing::Values(StepCase{"twoHoursIn1200Points", 360, 600}, StepCase{"zoomedIn", 0.08, 0.1},
                    StepCase{"past7200", 8000, 18000}, StepCase{"exactRung", 60, 120}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TimelineMath, TimeScaleLabelsAndBubbleTimes)
{
    const struct
    {
        double t;
        const char *label;
    } labels[] = {{0, "0s"},   {0.25, "0.25s"}, {90, "1m30s"},       {3600, "1h"},
                  {60, "1m"}, {600, "10m"},    {3725.5, "1h2m5.5s"}, {4200, "1h10m"}};
    for (const auto &c : labels)
        EXPECT_EQ(tl::timeScaleLabel(c.t).toStdString(), c.label) << c.t;
    EXPECT_EQ(tl::timeToStr(65).toStdString(), "1:05");
    EXPECT_EQ(tl::timeToStr(5).toStdString(), "0:05");
    EXPECT_EQ(tl::timeToStr(4200).toStdString(), "1:10:00");
}

TEST(TimelineGrips, BubblePointerAndGripBar)
{
    EXPECT_DOUBLE_EQ(media::VideoRangeTimeBubble::pointerFrame(QRectF(0, 0, 150, 60)).x(), 46);
    // A grip without its handle is one colour; with it a dark bar runs down the middle.
    media::VideoRangeLeftGrip grip;
    grip.resize(10, 60);
    grip.setColor(QColor(200, 0, 0));
    QImage with = grip.grab().toImage();
    grip.setHandler(false);
    QImage without = grip.grab().toImage();
    const int mx = with.width() / 2, my = with.height() / 2;
    EXPECT_LT(qRed(with.pixel(mx, my)), 120);
    EXPECT_GT(qRed(without.pixel(mx, my)), 180);
    // Bars stop 10 points short of the ends.
    EXPECT_GT(qRed(with.pixel(mx, with.height() * 5 / 60)), 180);
}

// ---- The timeline view ----

class TimelineTest : public TimelineFixture
{
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(900, 300);
        player = new FakePlayer(host.get());
        player->m_duration = 600;
        slider = new VideoRangeSlider(QRect(0, 0, 820, 120), player, &fake, host.get());
        slider->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        slider->setGeometry(0, 0, 820, 120);
        host->show();
        slider->getMovieFrame();
    }
    void TearDown() override
    {
        host.reset();
        TimelineFixture::TearDown();
    }
    // The view point of a fraction on the strip, at the strip's middle height.
    QPointF at(double f) const
    {
        const QRectF s = slider->stripRect();
        return QPointF(s.x() + f * s.width() - slider->contentOffset(), s.center().y());
    }
    QPointF atStripX(double x) const
    {
        const QRectF s = slider->stripRect();
        return QPointF(s.x() + x - slider->contentOffset(), s.center().y());
    }

    FakeHost fake;
    std::unique_ptr<QWidget> host;
    FakePlayer *player = nullptr;
    VideoRangeSlider *slider = nullptr;
};

TEST_F(TimelineTest, NewTimelineIsEmptyAtScaleOne)
{
    EXPECT_DOUBLE_EQ(slider->sliderScale(), 1);
    EXPECT_FALSE(slider->selectionShown());
    EXPECT_TRUE(slider->isSelectionEmpty());
    EXPECT_EQ(slider->bubbleAlpha(), 0);
    EXPECT_DOUBLE_EQ(slider->stripWidth(), 800);
    EXPECT_EQ(slider->tileCount(), 10);
    // Wave tiles at once without a frame source.
    EXPECT_TRUE(slider->isWaveTile(0));
    EXPECT_EQ(slider->pendingRequests(), 0);
}

TEST_F(TimelineTest, TilesComeNearTheViewAndNeverFromAnOldTiling)
{
    // Frames wait for the test's word, so requests stay outstanding.
    QMutex gate;
    std::atomic<int> made{0};
    gate.lock();
    slider->setFrameSource([&](double t, QSize size) {
        QMutexLocker hold(&gate);
        ++made;
        QImage img(size, QImage::Format_RGB32);
        img.fill(t < 1e9 ? Qt::red : Qt::blue);
        return img;
    });
    slider->setSliderScale(4);
    slider->getMovieFrame();
    const QList<double> firstTimes(slider->tileTimes().cbegin(), slider->tileTimes().cend());
    const int firstRequests = slider->requestsMade();
    EXPECT_GT(slider->pendingRequests(), 0);
    // A new tiling while those frames are still being made.
    slider->setSliderScale(8);
    slider->getMovieFrame();
    EXPECT_NE(firstTimes.size(), qsizetype(slider->tileTimes().size()));
    gate.unlock();
    slider->waitForTiles();
    EXPECT_EQ(slider->pendingRequests(), 0);
    // Every tile shown belongs to the new tiling's visible part (plus 100 points).
    const double tw = slider->stripWidth() / slider->tileCount();
    for (int i : slider->tileIndexes()) {
        const double x0 = 10 + i * tw;
        EXPECT_GT(x0 + tw, slider->contentOffset() - 100) << i;
        EXPECT_LT(x0, slider->contentOffset() + slider->viewWidth() + 100) << i;
    }
    EXPECT_GT(made.load(), 0);
    Q_UNUSED(firstRequests)
    // Scrolling a little keeps the tiles; far away drops them; coming back asks again.
    const int before = slider->requestsMade();
    slider->tilePages();
    EXPECT_EQ(slider->requestsMade(), before);
    // At most the one tile entering the margin on either side.
    slider->setContentWidthOffset(slider->contentWidth(), slider->contentOffset() + 20);
    slider->setContentWidthOffset(slider->contentWidth(), slider->contentOffset() - 20);
    EXPECT_LE(slider->requestsMade() - before, 2);
    slider->waitForTiles();
    const QList<int> near = slider->tileIndexes();
    slider->setContentWidthOffset(slider->contentWidth(), slider->contentWidth());
    slider->waitForTiles();
    for (int i : near)
        EXPECT_FALSE(slider->hasTile(i)) << i;
    const int away = slider->requestsMade();
    slider->setContentWidthOffset(slider->contentWidth(), 0);
    EXPECT_GT(slider->requestsMade(), away);
    slider->waitForTiles();
    EXPECT_TRUE(slider->hasTile(0));
    EXPECT_FALSE(slider->isWaveTile(0));
}

TEST_F(TimelineTest, ZoomClampsAndKeepsTheMiddle)
{
    slider->setSliderScale(0.5);
    EXPECT_DOUBLE_EQ(slider->sliderScale(), 1);
    slider->setSliderScale(4);
    EXPECT_DOUBLE_EQ(slider->sliderScale(), 4);
    // The middle of the view (content 410) was anchored: 4 × 410 − 410.
    EXPECT_DOUBLE_EQ(slider->contentOffset(), 4 * 410 - 410);
    // Pinching beyond 1,024 stops there; the point under the pinch stays.
    slider->setSliderScale(1);
    slider->handlePinch(Phase::Began, 1, 100);
    EXPECT_TRUE(slider->lockTilePages());
    slider->handlePinch(Phase::Changed, 2, 100);
    EXPECT_DOUBLE_EQ(slider->contentOffset(), 2 * 100 - 100);
    slider->handlePinch(Phase::Changed, 5000, 100);
    EXPECT_DOUBLE_EQ(slider->sliderScale(), 1024);
    // No tiles come or go during a pinch.
    const QList<int> during = slider->tileIndexes();
    slider->scrollViewDidScroll();
    EXPECT_EQ(slider->tileIndexes(), during);
    slider->handlePinch(Phase::Ended, 5000, 100);
    EXPECT_FALSE(slider->lockTilePages());
    EXPECT_GT(slider->tileCount(), 10000);
    // Only the tiles near the view exist.
    EXPECT_LE(slider->tileIndexes().size(), 14);
}

TEST_F(TimelineTest, SeekingScrollsWithinTheEndsUnlessLocked)
{
    slider->setSliderScale(10);
    slider->setCurrentPostion(599);
    EXPECT_DOUBLE_EQ(slider->contentOffset(), slider->contentWidth() - slider->viewWidth());
    EXPECT_DOUBLE_EQ(player->seeks.last(), 599);
    slider->setCurrentPostion(1);
    EXPECT_DOUBLE_EQ(slider->contentOffset(), 0);
    slider->beginAutoLock();
    slider->setCurrentPostion(300);
    EXPECT_DOUBLE_EQ(slider->contentOffset(), 0);
    EXPECT_DOUBLE_EQ(player->seeks.last(), 300);
}

TEST_F(TimelineTest, SeekingMovesThePointerAtOnce)
{
    // Jumping to a note seeks a paused player, which reports no new time by itself: the line
    // stands at the time sought, wherever the view is zoomed and scrolled to.
    struct Case { double scale, seconds; };
    for (const Case c : {Case{1, 300}, Case{1, 0}, Case{10, 450}, Case{10, 12}, Case{4, 600}}) {
        slider->setSliderScale(c.scale);
        player->m_time = 77;
        slider->setCurrentPostion(c.seconds);
        player->m_time = 77; // the player has not caught up yet
        EXPECT_DOUBLE_EQ(slider->pointerX(),
                         slider->stripRect().x() + c.seconds / 600 * slider->stripWidth())
            << "scale " << c.scale << " at " << c.seconds << " s";
    }
}

TEST_F(TimelineTest, PointerFollowsAndLocksExpire)
{
    slider->setSliderScale(10);
    slider->setCurrentPostion(0);
    clock.advance(2000); // the scroll's own lock on pulling the view
    player->m_time = 300;
    // A scroll happened just now: the pointer moves but does not pull the view for 2 s.
    slider->scrollViewDidScroll();
    slider->refreshPointer(true);
    EXPECT_DOUBLE_EQ(slider->contentOffset(), 0);
    EXPECT_DOUBLE_EQ(slider->pointerX(), 10 + 0.5 * slider->stripWidth());
    clock.advance(2001);
    slider->refreshPointer(true);
    EXPECT_NEAR(slider->contentOffset(), slider->pointerX() - slider->viewWidth() / 2, 1);
    // A drag locks all automatic scrolling until 5 s after it ends.
    slider->scrollViewWillBeginDragging();
    slider->scrollViewDidEndDragging();
    clock.advance(2001);
    player->m_time = 10;
    slider->refreshPointer(true);
    EXPECT_GT(slider->contentOffset(), 1000);
    clock.advance(3000);
    slider->refreshPointer(true);
    EXPECT_DOUBLE_EQ(slider->contentOffset(), 0);
}

TEST_F(TimelineTest, TempPointerAddsTheOtherPlayersOffsetAndHides)
{
    FakePlayer excerpt(host.get());
    excerpt.m_duration = 30;
    excerpt.m_offset = 95; // an excerpt's own file starts 95 s into the video
    excerpt.m_time = 5;
    slider->refreshTempPointerFromPlayer(&excerpt);
    EXPECT_DOUBLE_EQ(slider->tempPointerX(), 10 + 100.0 / 600 * slider->stripWidth());
    clock.advance(999);
    EXPECT_GE(slider->tempPointerX(), 0);
    clock.advance(2);
    EXPECT_LT(slider->tempPointerX(), 0);
}

// The pointers stand over the timeline and end at a bar its host lays over its foot (the page
// bar under a video), never above the strip's foot.
struct CoverCase
{
    const char *name;
    int covered;
    int pointersEnd; // in the 120-point view whose strip spans 15..75
};

void PrintTo(const CoverCase &c, std::ostream *os)
{
    *os << c.name;
}

class PointerLength : public TimelineTest, public testing::WithParamInterface<CoverCase>
{
};

TEST_P(PointerLength, EndsAboveTheCoveredFoot)
{
    const CoverCase c = GetParam();
    slider->setCoveredBottom(c.covered);
    slider->backgroundColor = Qt::white;
    slider->pointerColor = Qt::black;
    slider->tempPointerColor = Qt::black;
    player->m_time = 300;
    slider->refreshPointer(false);
    FakePlayer other(host.get());
    other.m_duration = 600;
    other.m_time = 100;
    slider->refreshTempPointerFromPlayer(&other);
    ASSERT_EQ(slider->viewHeight(), 120);
    EXPECT_DOUBLE_EQ(slider->pointerBottom(), c.pointersEnd);
    const QImage shown = slider->viewport()->grab().toImage();
    for (const double x : {slider->pointerX(), slider->tempPointerX()}) {
        SCOPED_TRACE(x);
        const int column = int(x - slider->contentOffset()) + 1;
        // Below the strip only the pointers are drawn: dark down to their end, then the
        // background (their last row is rounded off).
        for (int y = 77; y < 120; ++y) {
            if (y == c.pointersEnd - 1)
                continue;
            const bool dark = qGray(shown.pixel(column, y)) < 128;
            EXPECT_EQ(dark, y < c.pointersEnd) << "at y " << y;
            if (dark != (y < c.pointersEnd))
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Timeline, PointerLength,
    testing::Values(CoverCase{"uncovered", 0, 120}, CoverCase{"pageBar", 40, 80},
                    CoverCase{"coveredToTheStrip", 100, 75}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TimelineTest, GripsTakeTenPointsAndPushEachOther)
{
    slider->setSelection(0.25, 0.5);
    slider->updateFromSelection();
    // The left grip spans 190..200 on the strip (its right edge on the position).
    EXPECT_TRUE(slider->leftShouldBegin(atStripX(182)));
    EXPECT_FALSE(slider->leftShouldBegin(atStripX(178)));
    EXPECT_TRUE(slider->leftShouldBegin(atStripX(209)));
    EXPECT_FALSE(slider->leftShouldBegin(atStripX(211)));
    EXPECT_TRUE(slider->rightShouldBegin(atStripX(415)));
    // Nearer to the right position: never the left grip.
    EXPECT_FALSE(slider->leftShouldBegin(atStripX(320)));
    // Both on one point: left of it the left grip, right of it the right grip.
    slider->setSelection(0.5, 0.5);
    EXPECT_TRUE(slider->leftShouldBegin(atStripX(395)));
    EXPECT_FALSE(slider->rightShouldBegin(atStripX(395)));
    EXPECT_TRUE(slider->rightShouldBegin(atStripX(405)));
    EXPECT_FALSE(slider->leftShouldBegin(atStripX(405)));
    // Dragging the left grip past the right one pushes it; the ends stop at 0 and 1.
    slider->setSelection(0.25, 0.5);
    slider->leftPan(Phase::Began, atStripX(195), atStripX(195));
    slider->leftPan(Phase::Changed, atStripX(195), atStripX(595));
    EXPECT_DOUBLE_EQ(slider->leftFraction(), 0.75);
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.75);
    slider->leftPan(Phase::Changed, atStripX(195), atStripX(-300));
    EXPECT_DOUBLE_EQ(slider->leftFraction(), 0);
    slider->leftPan(Phase::Ended, atStripX(195), atStripX(-300));
    slider->rightPan(Phase::Began, at(0.75), at(0.75));
    slider->rightPan(Phase::Changed, at(0.75), atStripX(2000));
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 1);
    EXPECT_DOUBLE_EQ(player->seeks.last(), 600);
    EXPECT_FALSE(fake.recorded.isEmpty());
}

TEST_F(TimelineTest, DrawingARangeAndDraggingItOut)
{
    slider->selectPan(Phase::Began, atStripX(400), atStripX(400));
    slider->selectPan(Phase::Changed, atStripX(400), atStripX(200));
    slider->selectPan(Phase::Ended, atStripX(400), atStripX(200));
    EXPECT_DOUBLE_EQ(slider->leftFraction(), 0.25);
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.5);
    EXPECT_FALSE(slider->isSelectionEmpty());
    // Starting inside the fresh range drags it out and changes nothing here.
    slider->selectPan(Phase::Began, atStripX(300), atStripX(300));
    EXPECT_TRUE(slider->draggingSelection());
    EXPECT_TRUE(posted().contains(QStringLiteral("StartDraggingPdfSelection")));
    slider->selectPan(Phase::Changed, atStripX(300), atStripX(700));
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.5);
    slider->selectPan(Phase::Ended, atStripX(300), atStripX(700));
    // Never outside 0 … 1.
    slider->selectPan(Phase::Began, atStripX(700), atStripX(700));
    slider->selectPan(Phase::Changed, atStripX(700), atStripX(5000));
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 1);
}

TEST_F(TimelineTest, TapsSeekMakePointsAndEmpty)
{
    slider->tap(atStripX(200));
    EXPECT_DOUBLE_EQ(slider->leftFraction(), 0.25);
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.25);
    EXPECT_DOUBLE_EQ(player->seeks.last(), 150);
    EXPECT_EQ(slider->bubbleAlpha(), 1);
    EXPECT_EQ(slider->bubbleText().toStdString(), "2:30");
    clock.advance(500);
    EXPECT_EQ(slider->bubbleAlpha(), 0);
    // Inside a fresh range only seeks.
    slider->setSelection(0.25, 0.5);
    slider->tap(atStripX(300));
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.5);
    EXPECT_DOUBLE_EQ(player->seeks.last(), 225);
    // Above the strip empties the selection.
    QPointF above = atStripX(300);
    above.setY(slider->stripRect().top() - 5);
    slider->tap(above);
    EXPECT_TRUE(slider->isSelectionEmpty());
    EXPECT_FALSE(slider->selectionShown());
}

TEST_F(TimelineTest, ClipRecordingGrowsForwardOnly)
{
    player->m_time = 60;
    slider->beginClip();
    EXPECT_DOUBLE_EQ(slider->leftFraction(), 0.1);
    player->m_time = 90;
    slider->updateClip();
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.15);
    player->m_time = 70;
    slider->updateClip();
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.15);
}

struct BoxCase
{
    const char *name;
    const char *style;
    double lineWidth;
    bool fill;
    bool stroke;
};

class BoxStyles : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxStyles, LineAndFillByFillType)
{
    const BoxCase &c = GetParam();
    const auto look = VideoRangeSlider::boxLook(QString::fromLatin1(c.style), QStringLiteral("Default"));
    EXPECT_DOUBLE_EQ(look.lineWidth, c.lineWidth);
    EXPECT_EQ(look.fill.alpha() > 0, c.fill);
    EXPECT_EQ(look.stroke.alpha() > 0, c.stroke);
    if (c.fill) {
        EXPECT_NEAR(look.fill.alphaF(), 0.5, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Timeline, BoxStyles,
    testing::Values(BoxCase{"outlineOnly", "quills-annotation23", 2, false, true},
                    BoxCase{"outlineAndFill", "quills-annotation03", 2, true, true},
                    BoxCase{"noFillDigit", "quills-annotation3", 2, true, true},
                    BoxCase{"fillOnly", "quills-annotation13", 0, true, false},
                    BoxCase{"fillThree", "quills-annotation33", 0, true, false},
                    BoxCase{"bareIsClear", "quills-annotation", 2, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TimelineTest, BoxesHitWithToleranceInStartOrderAndFocusSurvivesReloads)
{
    QlBookNote *a = addClip(1, 0.5, 0.6, {{QStringLiteral("highlight_style"), QStringLiteral("quills-annotation13")}});
    QlBookNote *b = addClip(2, 0.55, 0.7);
    QlBookNote *g = addClip(3, 0, 0, {{QStringLiteral("notetitle"), QStringLiteral("Group title")},
                                      {QStringLiteral("startpos"), QStringLiteral("0,0")}});
    QlBookNote *c = addClip(4, 0.1, 0.2, {{QStringLiteral("groupnoteid"), nid(3)},
                                          {QStringLiteral("notetitle"), QStringLiteral("own")}});
    save();
    Q_UNUSED(g)
    slider->setBookNotes({rowOf(b), rowOf(a), rowOf(c)});
    ASSERT_EQ(slider->timelineNotes().size(), 3u);
    EXPECT_EQ(slider->timelineNotes()[0].noteid, nid(4));
    EXPECT_EQ(slider->timelineNotes()[0].title.toStdString(), "Group title");
    // 10 points beside the box still hit it; overlapping boxes hit in start order.
    EXPECT_EQ(slider->noteFromPos(atStripX(391)), a);
    EXPECT_EQ(slider->noteFromPos(atStripX(389)), nullptr);
    EXPECT_EQ(slider->noteFromPos(atStripX(460)), a);
    // Repeated taps on two overlapping notes alternate.
    slider->tap(atStripX(460));
    EXPECT_EQ(slider->focusNote(), a);
    EXPECT_DOUBLE_EQ(slider->leftFraction(), 0.5);
    slider->tap(atStripX(460));
    EXPECT_EQ(slider->focusNote(), b);
    slider->tap(atStripX(460));
    EXPECT_EQ(slider->focusNote(), a);
    // The focus colour is the note's.
    EXPECT_NE(slider->selectionColor().rgb(), QColor(20, 111, 225).rgb());
    // The focus survives a reload while the note is there; it goes with the note.
    slider->setBookNotes({rowOf(a), rowOf(b)});
    EXPECT_EQ(slider->focusNote(), a);
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.6);
    slider->setBookNotes({rowOf(b)});
    EXPECT_EQ(slider->focusNote(), nullptr);
    EXPECT_TRUE(slider->isSelectionEmpty());
    // The delayed focus after a tap plays the clip and focuses the note elsewhere.
    slider->tap(atStripX(560));
    clock.advance(100);
    EXPECT_TRUE(posted().contains(QStringLiteral("FocusNoteInDigestView")));
    EXPECT_TRUE(player->oneTimePlay());
    EXPECT_DOUBLE_EQ(player->starttime, 0.55 * 600);
}

TEST_F(TimelineTest, GripReleaseWritesPositionsPictureAndGroupComment)
{
    QlBookNote *group = addClip(10, 0, 0, {{QStringLiteral("startpos"), QStringLiteral("0,0")}});
    QlBookNote *a = addClip(11, 0.25, 0.5, {{QStringLiteral("groupnoteid"), nid(10)},
                                           {QStringLiteral("highlight_pic"),
                                            QVariantMap{{QStringLiteral("paint"), QStringLiteral("oldpaint")},
                                                        {QStringLiteral("video"), QStringLiteral("oldvideo")}}}});
    group->setNotesAndUpdateMediaList({QVariantMap{{QStringLiteral("noteid"), nid(11)}},
                                       QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                   {QStringLiteral("text"), QStringLiteral("kept")}}});
    save();
    slider->setBookNotes({rowOf(a)});
    slider->setFocusNote(a);
    slider->rightPan(Phase::Began, at(0.5), at(0.5));
    slider->rightPan(Phase::Changed, at(0.5), at(0.75));
    // The box follows the grip at once; the note not yet.
    EXPECT_DOUBLE_EQ(slider->timelineNotes()[0].end, 0.75);
    EXPECT_EQ(a->endpos().toStdString(), "DA3DAVIV|600|0.5");
    slider->rightPan(Phase::Ended, at(0.5), at(0.75));
    EXPECT_EQ(a->startpos().toStdString(), "DA3DAVIV|600|0.25");
    EXPECT_EQ(a->endpos().toStdString(), "DA3DAVIV|600|0.75");
    // The middle frame: (0.25 + 0.75) / 2 × 600.
    EXPECT_DOUBLE_EQ(player->imageTimes.last(), 300);
    const QString paint = a->highlight_pic().value(QStringLiteral("paint")).toString();
    EXPECT_EQ(paint.size(), 32);
    EXPECT_TRUE(tool()->hasMedia(paint));
    EXPECT_TRUE(slider->oldHashes().contains(QStringLiteral("oldpaint")));
    EXPECT_TRUE(slider->oldHashes().contains(QStringLiteral("oldvideo")));
    const QVariantList comments = group->notes();
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments[0].toMap().value(QStringLiteral("q_hpic")).toMap().value(QStringLiteral("paint")).toString(), paint);
    EXPECT_FALSE(comments[1].toMap().contains(QStringLiteral("q_hpic")));
    // Replaced media go to the deferred removal with the next cut, 2 s later.
    QStringList removed;
    media::ClipMediaRemoval::installed().removeMedias = [&](const QStringList &h) { removed = h; };
    clock.advance(2000);
    media::ClipMediaRemoval::installed().removeMedias = {};
    EXPECT_EQ(removed.size(), 2);
    EXPECT_TRUE(slider->oldHashes().isEmpty());
}

TEST_F(TimelineTest, ClipNotesFromRanges)
{
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("default_highlightStyle"));
    slider->setSelection(0.25, 0.3);
    QlBookNote *made = nullptr;
    slider->highlight([&](QlBookNote *n) { made = n; });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->startpos().toStdString(), "DA3DAVIV|600|0.25");
    EXPECT_EQ(made->endpos().toStdString(), "DA3DAVIV|600|0.3");
    EXPECT_DOUBLE_EQ(player->imageTimes.last(), 165);
    EXPECT_EQ(made->highlight_style().toStdString(), "quills-annotation0");
    EXPECT_TRUE(tool()->hasMedia(made->highlight_pic().value(QStringLiteral("paint")).toString()));
    EXPECT_EQ(slider->focusNote(), made);
    EXPECT_EQ(slider->timelineNotes().size(), 1u);
    // Its clip is cut 2 s later; until that cut has ended the note is known to lack its video
    // for that reason only.
    const QString first = made->noteid();
    EXPECT_TRUE(QlVideoExcerpt::isCutPending(first));
    clock.advance(2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QlVideoExcerpt::isCutPending(first); }));
    // A range of no length makes no note: a dead note no reader plays.
    slider->setFocusNote(nullptr);
    slider->setSelection(0.4, 0.4);
    bool called = false;
    slider->highlight([&](QlBookNote *n) { called = true; made = n; });
    EXPECT_TRUE(called);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(slider->timelineNotes().size(), 1u);
    // A player that hands back no picture: the note is made without one.
    player->noPictures = true;
    slider->setSelection(0.5, 0.6);
    slider->highlight([&](QlBookNote *n) { made = n; });
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->highlight_pic().contains(QStringLiteral("paint")));
    // A reader that cannot make notes yet: nothing is made, nothing breaks.
    fake.makesNotes = false;
    slider->setFocusNote(nullptr);
    slider->setSelection(0.7, 0.8);
    slider->highlight([&](QlBookNote *n) { made = n; });
    EXPECT_EQ(made, nullptr);
}

TEST_F(TimelineTest, ColourQueueAndFills)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    d->setBoolForKey(false, QStringLiteral("quillon_colorqueue_lock"));
    QlColorQueue::write(d, {4, 0, 1, 2});
    d->removeObjectForKey(QStringLiteral("default_highlightStyle"));
    // A queue position without a note only sets the default colour.
    slider->setSelection(0.1, 0.2);
    slider->highlightType(2);
    QlBookNote *note = slider->focusNote();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->highlight_style().toStdString(), "quills-annotation1");
    EXPECT_EQ(QlColorQueue::read(d), (QList<int>{4, 0, 1, 2}));
    // A raw colour not in the queue goes to its front.
    slider->doCommand(QStringLiteral("EditColorNoteIndex11"));
    EXPECT_EQ(note->highlight_style().toStdString(), "quills-annotationb");
    EXPECT_EQ(QlColorQueue::read(d), (QList<int>{11, 4, 0, 1}));
    EXPECT_TRUE(posted().contains(QStringLiteral("UpdateColorQueueMenu")));
    d->setBoolForKey(true, QStringLiteral("quillon_colorqueue_lock"));
    slider->doCommand(QStringLiteral("EditColorNoteIndex7"));
    EXPECT_EQ(QlColorQueue::read(d), (QList<int>{11, 4, 0, 1}));
    d->setBoolForKey(false, QStringLiteral("quillon_colorqueue_lock"));
    // A fill change of a note with a picture is remembered for pictures only.
    slider->doCommand(QStringLiteral("EditFillNoteIndex2"));
    EXPECT_EQ(note->highlight_style().toStdString(), "quills-annotation27");
    EXPECT_EQ(d->stringForKey(QStringLiteral("default_highlightStyle_pic")).toStdString(), "quills-annotation27");
    EXPECT_EQ(slider->timelineNotes()[0].style.toStdString(), "quills-annotation27");
}

struct MenuCase
{
    const char *name;
    int study;
    int display;
    int boardWidth;
    bool hidden;
    bool editable;
    const char *items;
};

class NoteMenu : public TimelineTest, public testing::WithParamInterface<MenuCase> {};

TEST_P(NoteMenu, RowsByModeAndWidth)
{
    const MenuCase &c = GetParam();
    QlColorQueue::write(UserDefaults::standardUserDefaults(), {3, 0, 1, 2});
    QlBookNote *note = addClip(20, 0.1, 0.2, {{QStringLiteral("highlight_style"), QStringLiteral("quills-annotation0")}});
    note->setHidden(c.hidden);
    save();
    QWidget board;
    board.resize(c.boardWidth, 400);
    fake.board = &board;
    fake.study = c.study;
    fake.display = c.display;
    fake.editable = c.editable;
    std::unique_ptr<PopupActionMenu> menu(slider->createMenuForNote(note));
    EXPECT_EQ(VideoRangeSlider::menuItemNames(menu.get()).join(QLatin1Char(',')).toStdString(), c.items);
}

INSTANTIATE_TEST_SUITE_P(Timeline, NoteMenu,
    testing::Values(
        MenuCase{"wideNoteTaking", 1, 0, 800, false, true,
                 "NoteHighlight,Graffiti,Color,swatch0,swatch1*,swatch2,swatch3,Hashtag,Go MindMap,Add to Review,DeleteHighlight,LinkNote"},
        MenuCase{"narrowBoard", 1, 0, 500, false, true,
                 "NoteHighlight,Graffiti,Color,Hashtag,Go MindMap,Add to Review,DeleteHighlight,LinkNote"},
        MenuCase{"hiddenFirstNote", 1, 0, 400, true, true,
                 "NoteHighlight,Graffiti,Color,Hashtag,SendToStudy,Add to Review,DeleteHighlight,LinkNote"},
        MenuCase{"organisingOtherDisplay", 2, 1, 400, false, true,
                 "NoteHighlight,Graffiti,Color,Hashtag,Add to Review,DeleteHighlight,LinkNote"},
        MenuCase{"notEditable", 1, 0, 800, false, false, "Go MindMap"}),
    [](const auto &info) { return std::string(info.param.name); });

// The rows show words, not the keys they are known by: a hidden note's first menu (its send
// row titled) and a visible one's (the mind-map row), shown text read row by row; on a wide
// board the colour swatches are named as the selection menu names them.
TEST_F(TimelineTest, NoteMenuRowsReadAsWords)
{
    QWidget board;
    fake.board = &board;
    fake.editable = true;
    const struct
    {
        bool hidden;
        int boardWidth;
        QStringList shown; // title, or the tooltip of a picture row
    } cases[] = {
        {true, 400, {"Note", "Sketch", "Color", "Hashtag", "Send to Study", "Add to Review", "Delete", "Link"}},
        {false, 400, {"Note", "Sketch", "Color", "Hashtag", "Show in Mind Map", "Add to Review", "Delete", "Link"}},
        {false, 900, {"Note", "Sketch", "Color", "Color 1", "Color 2", "Color 3", "Color 4", "Hashtag",
                      "Show in Mind Map", "Add to Review", "Delete", "Link"}},
    };
    int n = 20;
    for (const auto &c : cases) {
        board.resize(c.boardWidth, 400);
        QlBookNote *note = addClip(n++, 0.1, 0.2);
        note->setHidden(c.hidden);
        save();
        std::unique_ptr<PopupActionMenu> menu(slider->createMenuForNote(note));
        QStringList shown;
        for (const PopupActionMenuItemPtr &item : menu->items())
            shown << (item->title().isEmpty() ? item->tooltip() : item->title());
        EXPECT_EQ(shown, c.shown) << "hidden " << c.hidden;
    }
}

TEST_F(TimelineTest, SelectionActionsNeedARangeAndEditing)
{
    // A point (a click on the strip) can be copied as its frame but makes no clip, so it
    // offers none of the items that would make one.
    struct Case { double left, right; bool editable; const char *action; bool allowed; };
    const Case cases[] = {
        {1, 0, true, "copy:", false},
        {1, 0, true, "highlightType1:", false},
        {0.1, 0.2, true, "copy:", true},
        {0.1, 0.2, true, "highlightType1:", true},
        {0.1, 0.2, true, "textHighlight:", true},
        {0.1, 0.2, false, "copy:", true},
        {0.1, 0.2, false, "sketchHighlight:", false},
        {0.1, 0.2, true, "goWiki:", false},
        {0.4, 0.4, true, "copy:", true},
        {0.4, 0.4, true, "highlightType1:", false},
        {0.4, 0.4, true, "highlightType4:", false},
        {0.4, 0.4, true, "textHighlight:", false},
        {0.4, 0.4, true, "sketchHighlight:", false},
    };
    for (const Case &c : cases) {
        fake.editable = c.editable;
        slider->setSelection(c.left, c.right);
        EXPECT_EQ(slider->canPerformAction(QString::fromLatin1(c.action)), c.allowed)
            << c.action << " on " << c.left << "-" << c.right << " editable " << c.editable;
    }
}

TEST_F(TimelineTest, AClickOnTheStripOffersOnlyACopy)
{
    QWidget board;
    board.resize(900, 400);
    fake.board = &board;
    slider->tap(atStripX(300));
    ASSERT_NE(slider->currentMenu(), nullptr);
    EXPECT_EQ(VideoRangeSlider::menuItemNames(slider->currentMenu()).join(QLatin1Char(',')).toStdString(),
              "copy:");
}

TEST_F(TimelineTest, SelectionMenuOffersEditsAndPlaysTheRangeOnce)
{
    QWidget board;
    board.resize(900, 400);
    fake.board = &board;
    slider->selectPan(Phase::Began, atStripX(200), atStripX(200));
    slider->selectPan(Phase::Changed, atStripX(200), atStripX(400));
    slider->selectPan(Phase::Ended, atStripX(200), atStripX(400));
    ASSERT_NE(slider->currentMenu(), nullptr);
    EXPECT_EQ(VideoRangeSlider::menuItemNames(slider->currentMenu()).join(QLatin1Char(',')).toStdString(),
              "copy:,highlightType1:,highlightType2:,highlightType3:,highlightType4:,textHighlight:,"
              "sketchHighlight:");
    EXPECT_TRUE(player->oneTimePlay());
    EXPECT_DOUBLE_EQ(player->starttime, 150);
    EXPECT_DOUBLE_EQ(player->endtime, 300);
    EXPECT_FALSE(slider->lastContextMenuRect().isEmpty());
    // Where notes may not be edited only copying is offered.
    fake.editable = false;
    player->setOneTimePlay(false);
    slider->refreshContextualMenu();
    EXPECT_EQ(VideoRangeSlider::menuItemNames(slider->currentMenu()).join(QLatin1Char(',')).toStdString(), "copy:");
    // A focus note's menu opens without playing.
    fake.editable = true;
    player->setOneTimePlay(false);
    QlBookNote *n = addClip(60, 0.1, 0.2);
    save();
    slider->setBookNotes({rowOf(n)});
    slider->setFocusNote(n);
    slider->refreshContextualMenu();
    EXPECT_FALSE(player->oneTimePlay());
    EXPECT_TRUE(posted().contains(QStringLiteral("PopupMenuOnNote")));
    EXPECT_EQ(VideoRangeSlider::menuItemNames(slider->currentMenu()).first().toStdString(), "NoteHighlight");
}

// A right click on the timeline, as the window delivers it.
static void rightClick(VideoRangeSlider *slider, QPointF viewPoint)
{
    QContextMenuEvent e(QContextMenuEvent::Mouse, viewPoint.toPoint(),
                        slider->viewport()->mapToGlobal(viewPoint.toPoint()));
    QApplication::sendEvent(slider->viewport(), &e);
}

TEST_F(TimelineTest, RightClickOpensTheMenuOfWhatLiesUnderThePointer)
{
    QWidget board;
    board.resize(900, 400);
    fake.board = &board;
    QlBookNote *a = addClip(70, 0.5, 0.6);
    QlBookNote *b = addClip(71, 0.55, 0.7);
    save();
    slider->setBookNotes({rowOf(a), rowOf(b)});
    auto menuNames = [&] {
        return slider->currentMenu()
                   ? VideoRangeSlider::menuItemNames(slider->currentMenu()).join(QLatin1Char(','))
                         .toStdString()
                   : std::string();
    };

    // On a box: that note's menu, without the tap's play and focus elsewhere.
    rightClick(slider, atStripX(460));
    EXPECT_EQ(slider->focusNote(), a);
    ASSERT_NE(slider->currentMenu(), nullptr);
    EXPECT_EQ(VideoRangeSlider::menuItemNames(slider->currentMenu()).first().toStdString(),
              "NoteHighlight");
    EXPECT_TRUE(slider->currentMenu()->isVisible());
    clock.advance(200);
    EXPECT_FALSE(player->oneTimePlay());
    EXPECT_FALSE(posted().contains(QStringLiteral("FocusNoteInDigestView")));
    // Again where it overlaps the next box: the focused note keeps the menu.
    rightClick(slider, atStripX(460));
    EXPECT_EQ(slider->focusNote(), a);

    // Inside a fresh range: the range stays and offers its edits.
    slider->setFocusNote(nullptr);
    slider->setSelection(0.1, 0.3);
    rightClick(slider, at(0.2));
    EXPECT_DOUBLE_EQ(slider->leftFraction(), 0.1);
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.3);
    EXPECT_EQ(menuNames().substr(0, 5), "copy:");
    EXPECT_TRUE(player->oneTimePlay());

    // Above the strip nothing changes and no menu opens.
    PopupActionMenu *before = slider->currentMenu();
    QPointF above = at(0.2);
    above.setY(slider->stripRect().top() - 5);
    rightClick(slider, above);
    EXPECT_EQ(slider->currentMenu(), before);
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.3);

    // Without a range elsewhere on the strip it acts as a tap there.
    rightClick(slider, at(0.9));
    EXPECT_DOUBLE_EQ(slider->leftFraction(), 0.9);
    EXPECT_DOUBLE_EQ(slider->rightFraction(), 0.9);
    EXPECT_DOUBLE_EQ(player->seeks.last(), 540);
}

TEST_F(TimelineTest, DeletingAFocusNoteKeepsTheOthers)
{
    QlBookNote *a = addClip(30, 0.1, 0.2);
    QlBookNote *b = addClip(31, 0.3, 0.4);
    save();
    slider->setBookNotes({rowOf(a), rowOf(b)});
    slider->setFocusNote(a);
    slider->doCommand(QStringLiteral("EditDeleteNote"));
    ASSERT_EQ(slider->timelineNotes().size(), 1u);
    EXPECT_EQ(slider->timelineNotes()[0].noteid, nid(31));
    EXPECT_EQ(slider->focusNote(), nullptr);
    EXPECT_TRUE(posted().contains(QStringLiteral("RefreshAfterDBChange")));
    EXPECT_EQ(fake.notelineDelays.last(), 0.2);
    // Unknown commands are not ours.
    EXPECT_FALSE(slider->doCommand(QStringLiteral("EditCloneNote")));
}

TEST_F(TimelineTest, DropBandLinksAndForeignDrags)
{
    // A 1,000-point strip.
    slider->setGeometry(0, 0, 1020, 120);
    slider->setContentWidthOffset(1020, 0);
    QlBookNote *a = addClip(40, 0.5, 0.6);
    QlBookNote *own = addClip(41, 0.1, 0.2, {{QStringLiteral("groupnoteid"), nid(40)}});
    addClip(42, 0.7, 0.8);
    save();
    slider->setBookNotes({rowOf(a)});
    auto infoAt = [&](double stripX, QMimeData *data) {
        const QPointF p = slider->viewport()->mapTo(slider->window(), atStripX(stripX).toPoint());
        return QVariantMap{{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(data)},
                           {QStringLiteral("draggingLocation"), p}};
    };
    const QString linkMime = pasteboardMime(QStringLiteral("com.ambrex.quillon.highlightLink"));
    auto linkTo = [&](const QString &link) {
        return new QlPasteboardItems({QVariantMap{{linkMime, link.toUtf8()}}});
    };
    std::unique_ptr<QMimeData> other(linkTo(QStringLiteral("corvanelle3app://note/") + nid(42)));
    for (double x : {491.0, 609.0})
        EXPECT_EQ(slider->checkDragging(infoAt(x, other.get())), static_cast<QlDropTarget *>(slider)) << x;
    EXPECT_TRUE(slider->hasDropOutline());
    for (double x : {489.0, 611.0})
        EXPECT_EQ(slider->checkDragging(infoAt(x, other.get())), nullptr) << x;
    EXPECT_FALSE(slider->hasDropOutline());
    // A note of the same group, a cut link, or our types from another program are refused.
    std::unique_ptr<QMimeData> same(linkTo(QStringLiteral("corvanelle3app://note/") + nid(41)));
    EXPECT_EQ(slider->checkDragging(infoAt(550, same.get())), nullptr);
    std::unique_ptr<QMimeData> cut(linkTo(QStringLiteral("corvanelle3app://notecut/") + nid(42)));
    EXPECT_EQ(slider->checkDragging(infoAt(550, cut.get())), nullptr);
    QMimeData foreign;
    foreign.setData(linkMime, (QStringLiteral("corvanelle3app://note/") + nid(42)).toUtf8());
    EXPECT_EQ(slider->checkDragging(infoAt(550, &foreign)), nullptr);
    QMimeData text;
    text.setText(QStringLiteral("plain words"));
    EXPECT_EQ(slider->checkDragging(infoAt(550, &text)), static_cast<QlDropTarget *>(slider));
    // A drop posts "DragToNote" for the group note when the clip was merged.
    slider->setBookNotes({rowOf(own)});
    EXPECT_TRUE(slider->performDragOperation(infoAt(150, other.get())));
    const QVariantMap drop = lastInfo(QStringLiteral("DragToNote"));
    EXPECT_EQ(drop.value(QStringLiteral("noteid")).toString(), nid(40));
    EXPECT_TRUE(drop.value(QStringLiteral("preferMerge")).toBool());
    Q_UNUSED(own)
}

TEST_F(TimelineTest, TimeScaleAndNoteLine)
{
    // A 2-hour video 1,200 points wide.
    player->m_duration = 7200;
    slider->setGeometry(0, 0, 1220, 120);
    slider->setContentWidthOffset(1220, 0);
    slider->getMovieFrame();
    QStringList labels;
    for (const auto &t : slider->timeScaleTicks())
        labels << t.label;
    EXPECT_EQ(labels.first().toStdString(), "0s");
    EXPECT_TRUE(labels.contains(QStringLiteral("10m")));
    EXPECT_TRUE(labels.contains(QStringLiteral("1h10m")));
    EXPECT_TRUE(labels.contains(QStringLiteral("2h")));
    // With no clip the note line is still posted, empty.
    slider->updateNoteline({});
    EXPECT_TRUE(lastInfo(QStringLiteral("UpdateNoteline")).value(QStringLiteral("noteline")).toList().isEmpty());
    // A clip starting left of the band and ending inside it is anchored at its right end.
    slider->setSliderScale(4);
    slider->setContentWidthOffset(slider->contentWidth(), 2000);
    QlBookNote *n = addClip(50, 0.4, 0.45, {}, 7200);
    save();
    slider->setBookNotes({rowOf(n)});
    slider->updateNoteline({});
    const QVariantList line = lastInfo(QStringLiteral("UpdateNoteline")).value(QStringLiteral("noteline")).toList();
    ASSERT_EQ(line.size(), 1);
    const double right = 10 + 0.45 * slider->stripWidth() - 2000;
    EXPECT_NEAR(line[0].toMap().value(QStringLiteral("xoff")).toDouble(), right - host->width(), 1);
}

} // namespace
