// SPDX-License-Identifier: AGPL-3.0-or-later
// Flip animation: frames only for the two flip types, the page ring after completed and
// abandoned flips, input scaling and limits, refusing a second start, timed repeats.
#include <widgets/AnimationDelegate.h>
#include <widgets/FlipView.h>

#include <QTest>

#include <gtest/gtest.h>

namespace {

QImage page(QColor c)
{
    QImage img(100, 80, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A vertical flip view with `n` pages; page i is told apart by its colour's red value.
struct Pages
{
    // Declared first among the view's users: the drivers in the tests below keep a pointer to it,
    // so a Pages object has to be created before the AnimationDelegate that drives it.
    FlipView view;
    explicit Pages(int n, int type = 0)
        : view(type, QRectF(0, 0, 100, 80))
    {
        // Page i gets red 10 * i, which ring() divides by 10 again. Page 25 has red 250 and the
        // next step, 260, is outside QColor's range, so n must not go above 26.
        for (int i = 0; i < n; ++i)
            view.printText(QString(), page(QColor(10 * i, 0, 0)), QColor(), QColor());
    }
    // Stack from bottom to top as page numbers.
    QList<int> ring() const
    {
        // Reads one pixel of the front picture of each frame, so the result follows the pictures
        // and not any index the view keeps. The last number is the page on top: {2, 0, 1} means
        // page 1 is showing.
        QList<int> out;
        for (AnimationFrame *f : view.imageStackArray())
            out << qRed(f->first()->front.pixel(1, 1)) / 10;
        return out;
    }
};

TEST(FlipView, OnlyFlipTypesAddFramesAndReorder)
{
    // Type 2 is not a flip type. The fixture adds no pages here because n is 0, so the refused
    // printText below is the sole attempt to add a frame.
    Pages other(0, 2);
    EXPECT_FALSE(other.view.printText(QString(), page(Qt::red), QColor(), QColor()));
    EXPECT_TRUE(other.view.imageStackArray().isEmpty());

    // With a single page the top and the bottom are the same frame, so a completed forward flip
    // has nothing to move.
    Pages one(1);
    one.view.rearrangeLayers(1, 3);
    EXPECT_EQ(one.ring(), (QList<int>{0}));

    Pages two(2);
    const auto order = two.view.layerOrder();
    two.view.rearrangeLayers(2, 1); // start of a backward flip moves nothing with two pages
    EXPECT_EQ(two.view.layerOrder(), order);
    // The same direction with 3 as second argument, the end of the flip, does move: {0, 1} becomes
    // {1, 0}.
    two.view.rearrangeLayers(2, 3);
    EXPECT_EQ(two.ring(), (QList<int>{1, 0}));

    Pages three(3);
    three.view.rearrangeLayers(1, 3); // forward: the current page goes to the bottom
    EXPECT_EQ(three.ring(), (QList<int>{2, 0, 1}));
    // Starts from the {2, 0, 1} left by the forward flip above, not from a fresh stack. Taking
    // page 2 from the bottom to the top restores {0, 1, 2}, so the two directions undo each other.
    three.view.rearrangeLayers(2, 3); // backward: the bottom page comes to the top
    EXPECT_EQ(three.ring(), (QList<int>{0, 1, 2}));
}

TEST(FlipView, ReplacingTheImageOfNoFrameOnlyKeepsTheImage)
{
    Pages p(1);
    // A null frame is accepted: the new picture becomes the template image and no frame has to
    // exist for it.
    p.view.replaceFrame(nullptr, page(Qt::green));
    EXPECT_EQ(p.view.templateImage().pixelColor(0, 0), QColor(Qt::green));
    p.view.replaceFrame(p.view.currentFrame(), page(Qt::blue));
    EXPECT_EQ(p.view.currentFrame()->backLayer1().pixelColor(0, 0), QColor(Qt::blue));
    // The page is 80 high and this back layer covers half of it, hence 40.
    EXPECT_EQ(p.view.currentFrame()->backLayer2().height(), 40);
}

struct StepCase
{
    // The value is a progress from 0 to 10 without a sign; the sign of the input survives as the
    // direction, 1 forward and 2 backward. So -15 gives value 10 with direction 2.
    const char *name;
    int sequence;
    float input;
    float value;
    int direction;
};
class FlipStep : public testing::TestWithParam<StepCase>
{
};

TEST_P(FlipStep, InputIsScaledAndLimited)
{
    Pages p(3);
    AnimationDelegate driver(GetParam().sequence, 1);
    driver.setTransformView(&p.view);
    // Set before the value goes in, as in FlipEnd, where it is cleared again before the flip is
    // let go.
    driver.lockReset = true;
    driver.setTransformValue(GetParam().input, false);
    EXPECT_FLOAT_EQ(driver.value(), GetParam().value);
    EXPECT_EQ(driver.currentDirection(), GetParam().direction);
    EXPECT_EQ(driver.animationState(), 1);
}

// With sequence 2 and the default sensitivity, 100 becomes 4, a factor of 0.04; 300 would become
// 12 and is cut to 10. With sequence 1 the input 5 stays 5.
INSTANTIATE_TEST_SUITE_P(FlipDriver, FlipStep,
                         testing::Values(StepCase{"backwardLimited", 0, -15, 10, 2},
                                         StepCase{"scaledOver", 2, 300, 10, 1},
                                         StepCase{"scaled", 2, 100, 4, 1},
                                         StepCase{"forwardHalf", 1, 5, 5, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FlipDriver, OnePageChangesNothingButTheDuration)
{
    Pages p(1);
    AnimationDelegate driver(1, 1);
    driver.setTransformView(&p.view);
    driver.nextDuration = 0.3f;
    // Three pages would turn this input into progress 5, as in the forwardHalf case. With one page
    // there is nothing to flip to, so value and state stay 0 while the pending duration is still
    // taken over.
    driver.setTransformValue(5, false);
    EXPECT_FLOAT_EQ(driver.currentDuration(), 0.3f);
    EXPECT_EQ(driver.value(), 0);
    EXPECT_EQ(driver.animationState(), 0);
}

struct EndCase
{
    const char *name;
    // Progress at release. The middle is 5 of 10 and the comparison is strict: 5 falls back to the
    // starting ring {0, 1, 2}, 5.1 goes on to {2, 0, 1}.
    float reached;
    QList<int> ring; // after the flip settles
    int told;        // 0: not told
};
class FlipEnd : public testing::TestWithParam<EndCase>
{
};

TEST_P(FlipEnd, FinishingCompletesPastTheMiddleOnly)
{
    Pages p(3);
    AnimationDelegate driver(2, 1);
    driver.setTransformView(&p.view);
    // Cancels the scaling of sequence 2, so that 5.1 put in is 5.1 reached. At the default factor
    // it would end far below the middle and both cases would be abandoned.
    driver.sensitivity = 1000; // input in progress units
    driver.nextDuration = 0.01f;
    // Stays 0 unless the callback runs, which tells an abandoned flip from a completed one; a
    // completed forward flip reports direction 1.
    int told = 0;
    driver.animationDidFinish = [&](int d) { told = d; };
    driver.lockReset = true;
    driver.setTransformValue(GetParam().reached, false);
    driver.lockReset = false;
    driver.endStateWithSpeed(0);
    // The flip settles over time after the release, so the ring may be read only once the state is
    // back to 0. The 20 seconds are an upper limit; the wait ends as soon as the condition holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.animationState() == 0; }, 20000));
    EXPECT_EQ(p.ring(), GetParam().ring);
    EXPECT_EQ(told, GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(FlipDriver, FlipEnd,
                         testing::Values(EndCase{"atMiddleAbandons", 5, {0, 1, 2}, 0},
                                         EndCase{"pastMiddleCompletes", 5.1f, {2, 0, 1}, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FlipDriver, TimedFlipRefusesASecondStartAndRepeats)
{
    Pages p(3);
    AnimationDelegate driver(0, 1);
    driver.setTransformView(&p.view);
    driver.nextDuration = 0.02f;
    driver.repeatDelay = 0.01f;
    int completed = 0;
    driver.animationDidFinish = [&](int) { ++completed; };
    EXPECT_TRUE(driver.startAnimation(0));
    // The first flip is still running, since no events were processed in between, so the second
    // start is refused instead of restarting or queueing.
    EXPECT_FALSE(driver.startAnimation(0));
    // One start leads to two completions, which shows that the driver repeats by itself after
    // repeatDelay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed >= 2; }, 20000));
    // Without this the driver would go on starting flips. Waiting for state 0 afterwards lets the
    // last one end while the counter captured by reference still exists.
    driver.repeat = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.animationState() == 0; }, 20000));
}

} // namespace
