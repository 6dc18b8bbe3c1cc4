// SPDX-License-Identifier: AGPL-3.0-or-later
// Audio button: the circle centred on the longer side, the ring drawn only for progress, and
// the spinner hiding the ring until it stops.
#include <widgets/AudioButton.h>

#include <gtest/gtest.h>

namespace {

struct CircleCase
{
    const char *name;
    QSize size;
    QRectF outer;
};
class AudioCircle : public testing::TestWithParam<CircleCase>
{
};

TEST_P(AudioCircle, CentredOnTheLongerSide)
{
    AudioButton b;
    b.resize(GetParam().size);
    b.computeCircles();
    EXPECT_EQ(b.outerCircleRect(), GetParam().outer);
    EXPECT_EQ(b.innerCircleRect(), GetParam().outer.adjusted(3, 3, -3, -3));
}

INSTANTIATE_TEST_SUITE_P(AudioButton, AudioCircle,
                         testing::Values(CircleCase{"wide", QSize(61, 40), QRectF(10, 0, 40, 40)},
                                         CircleCase{"tall", QSize(40, 61), QRectF(0, 10, 40, 40)},
                                         CircleCase{"square", QSize(40, 40), QRectF(0, 0, 40, 40)}),
                         [](const auto &info) { return std::string(info.param.name); });

// Counts strongly green pixels in the ring band (the play symbol is not green).
int greenPixels(AudioButton &b)
{
    b.setImage(QImage());
    const QImage img = b.grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.green() > 180 && c.red() < 150 && c.alpha() > 200;
        }
    return n;
}

// The play and pause symbols hold the screen's pixels at their 60 points (widgets_ratio_tests
// runs this at a ratio of 2): drawn in pixels as points, a button blew them up again, blurred.
TEST(AudioButton, SymbolsKeepTheScreensPixels)
{
    AudioButton b;
    const qreal dpr = b.devicePixelRatioF();
    for (const QImage &symbol : {AudioButton::playImage(Qt::blue), AudioButton::pauseImage(Qt::blue)}) {
        EXPECT_EQ(symbol.devicePixelRatio(), dpr);
        EXPECT_EQ(symbol.deviceIndependentSize(), QSizeF(60, 60));
    }
}

TEST(AudioButton, RingGrowsWithProgress)
{
    AudioButton b;
    b.resize(60, 60);
    b.setProgress(0);
    const int none = greenPixels(b);
    b.setProgress(0.5);
    const int half = greenPixels(b);
    b.setProgress(1);
    const int full = greenPixels(b);
    EXPECT_LT(none, half); // only the circle outlines without progress
    EXPECT_LT(half, full);
}

TEST(AudioButton, SpinnerHidesTheRingUntilStopped)
{
    AudioButton b;
    b.stopSpin(); // before any start: only the colour is reset
    EXPECT_EQ(b.ringColour(), QColor::fromRgbF(0.1f, 1.0f, 0.1f, 1.0f));
    b.startSpin();
    EXPECT_TRUE(b.isSpinning());
    EXPECT_EQ(b.ringColour().alpha(), 0);
    b.stopSpin();
    EXPECT_FALSE(b.isSpinning());
    EXPECT_EQ(b.ringColour(), QColor::fromRgbF(0.1f, 1.0f, 0.1f, 1.0f));
}

} // namespace
