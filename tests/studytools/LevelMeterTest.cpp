// SPDX-License-Identifier: AGPL-3.0-or-later
#include <studytools/LevelMeter.h>
#include <studytools/MeterTable.h>

#include <platform/media/VoiceRecorder.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the meter from its decibel table up to the strip that polls a recorder. MeterTable turns
// decibels into a level from 0 to 1; LevelMeter turns a level and a peak into a list of paint
// operations, which the tests read in place of pixels; AQLevelMeter holds the sub-meter and feeds
// it at refresh(). Clock and recorder are replaced, so the fall-off is exact and needs no waiting.
TEST(MeterTable, MapsDecibelsThroughItsTable)
{
    const MeterTable table(-80.0f, 400, 2.0f);
    struct Case
    {
        float db;
        float value;
        float tolerance;
    };
    // Above 0 dB the level is held at 1, below the minimum at 0. In between the lookup takes a
    // table entry and does not interpolate: -6 dB is 29.9 steps of 80/399 dB, cut to entry 29 at
    // -5.81 dB, so 0.716 is expected where the exact formula would give 0.708.
    const QList<Case> cases = {
        {0.0f, 1.0f, 0}, {3.0f, 1.0f, 0}, {-0.1f, 1.0f, 0}, {-80.1f, 0.0f, 0},
        {-1.0f, 0.955f, 0.001f}, {-3.0f, 0.851f, 0.001f}, {-6.0f, 0.716f, 0.001f},
        {-10.0f, 0.568f, 0.001f}, {-20.0f, 0.319f, 0.001f}, {-40.0f, 0.100f, 0.001f},
        {-60.0f, 0.030f, 0.001f}, {-80.0f, 0.0f, 0.0005f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(table.levelForDecibels(c.db), c.value, c.tolerance) << c.db << " dB";
    // Entry i by the formula, checked away from both ends.
    const double a = std::pow(10.0, -80.0 / 20);
    const double res = -80.0 / 399;
    for (int i : {1, 57, 200, 398}) {
        const double expected = std::sqrt((std::pow(10.0, i * res / 20) - a) / (1 - a));
        EXPECT_NEAR(table.levels().at(size_t(i)), expected, 1e-6) << i;
    }
}

// The ends are compared exactly. A root magnifies any rounding left at the bottom, as the square
// root of 1e-8 is already 1e-4, so the last entry has to be a true 0.
TEST(MeterTable, EndsAreFullScaleAndSilenceForAnyMinimum)
{
    for (const float minimum : {-80.0f, -60.0f, -37.3f, -120.0f, -1.0f}) {
        for (const float root : {1.0f, 2.0f, 3.5f}) {
            const MeterTable table(minimum, 400, root);
            EXPECT_EQ(table.levels().front(), 1.0f) << minimum << " root " << root;
            EXPECT_EQ(table.levels().back(), 0.0f) << minimum << " root " << root;
            EXPECT_EQ(table.levelForDecibels(minimum), 0.0f) << minimum << " root " << root;
        }
    }
    // Root 1: the rescaled amplitude itself.
    EXPECT_NEAR(MeterTable(-80.0f, 400, 1.0f).levelForDecibels(-6.0f), 0.5119f, 0.0005f);
}

// With a minimum of 0 dB the amplitude at the bottom is 1, and the rescaling would divide by 1 - 1
// = 0. The table stays empty, and a lookup has to answer 0 without reading an entry.
TEST(MeterTable, ANonNegativeMinimumBuildsNoTable)
{
    const MeterTable table(0.0f, 400, 2.0f);
    EXPECT_TRUE(table.levels().empty());
    EXPECT_EQ(table.levelForDecibels(-3.0f), 0.0f);
}

// Keeps the drawing order; passing the background colour as `except` leaves just the coloured
// bands.
QList<MeterPaintOp> fillsOf(const QList<MeterPaintOp> &ops, const QColor &except)
{
    QList<MeterPaintOp> out;
    for (const MeterPaintOp &op : ops)
        if (op.kind == MeterPaintOp::Fill && op.color != except)
            out << op;
    return out;
}

// A band is cut where the level ends: at 0.5 the yellow one, which could reach 0.8, stops there
// and red is absent. Rects count from the bar's empty end, so on a height of 100 that band has top
// 25 and bottom 50.
TEST(LevelMeter, ABarIsFilledInBandsUpToTheLevel)
{
    LevelMeter meter;
    const QColor green = QColor::fromRgbF(0, 1, 0), yellow = QColor::fromRgbF(1, 1, 0),
                 red = QColor::fromRgbF(1, 0, 0);
    struct Case
    {
        double level;
        QList<std::pair<double, double>> bands; // bottom and top of each coloured band
        QList<QColor> colors;
    };
    const QList<Case> cases = {
        {0.5, {{0, 0.25}, {0.25, 0.5}}, {green, yellow}},
        {1.0, {{0, 0.25}, {0.25, 0.8}, {0.8, 1.0}}, {green, yellow, red}},
    };
    for (const Case &c : cases) {
        meter.setLevel(c.level);
        const QList<MeterPaintOp> ops = meter.paintOps(40, 100);
        EXPECT_EQ(ops.first().rect, QRectF(0, 0, 40, 100)) << "background first";
        EXPECT_EQ(ops.last().kind, MeterPaintOp::Stroke);
        EXPECT_EQ(ops.last().rect, QRectF(0.5, 0.5, 39, 99));
        const QList<MeterPaintOp> bands = fillsOf(ops, meter.bgColor());
        // The loop below indexes both lists, so a differing count has to end the test here.
        ASSERT_EQ(bands.size(), c.bands.size()) << c.level;
        for (int i = 0; i < bands.size(); ++i) {
            EXPECT_NEAR(bands[i].rect.top(), c.bands[i].first * 100, 1e-9);
            EXPECT_NEAR(bands[i].rect.bottom(), c.bands[i].second * 100, 1e-9);
            EXPECT_EQ(bands[i].color, c.colors[i]);
        }
    }
}

// The fill a light gets over its background, or an invalid colour for none.
QList<QColor> lightColors(const LevelMeter &meter, double w, double h)
{
    QList<QColor> lights;
    const QList<MeterPaintOp> ops = meter.paintOps(w, h);
    // Each light: background fill, optional colour fill, stroke.
    for (int i = 0; i < ops.size(); ++i) {
        if (ops[i].kind != MeterPaintOp::Stroke)
            continue;
        // A lit light has two fills of the same rect right before its stroke, an unlit one at most
        // its background. The check i >= 2 keeps the look back inside the list.
        const bool lit = i >= 2 && ops[i - 1].kind == MeterPaintOp::Fill && ops[i - 2].kind == MeterPaintOp::Fill
                         && ops[i - 1].rect == ops[i - 2].rect && ops[i - 1].color != meter.bgColor();
        lights << (lit ? ops[i - 1].color : QColor());
    }
    return lights;
}

TEST(LevelMeter, LightsLightInTurnWithAPartialOneAndAPeak)
{
    LevelMeter meter;
    meter.setNumLights(30);
    // 0.05 of 30 lights is 1.5: light 0 is full, light 1 gets half alpha and the rest stay dark.
    // The looser tolerance allows for QColor keeping alpha as a 16-bit integer.
    meter.setLevel(0.05);
    QList<QColor> lights = lightColors(meter, 40, 300);
    ASSERT_EQ(lights.size(), 30);
    EXPECT_DOUBLE_EQ(lights[0].alphaF(), 1.0);
    EXPECT_NEAR(lights[1].alphaF(), 0.5, 1e-4);
    for (int i = 2; i < 30; ++i)
        EXPECT_FALSE(lights[i].isValid()) << i;

    meter.setVariableLightIntensity(false);
    lights = lightColors(meter, 40, 300);
    EXPECT_DOUBLE_EQ(lights[1].alphaF(), 1.0);

    // The peak light is full whatever the level; the bands split 7 / 16 / 7.
    meter.setLevel(0);
    meter.setPeakLevel(1.0);
    lights = lightColors(meter, 40, 300);
    EXPECT_EQ(lights[29], QColor::fromRgbF(1, 0, 0));
    for (int i = 0; i < 29; ++i)
        EXPECT_FALSE(lights[i].isValid()) << i;
    // The peak is still 1.0 here. Light 7 ends at 8/30, past the 0.25 where green stops, and is
    // yellow; light 23 ends at 24/30 = 0.8 and is already red.
    meter.setLevel(1.0);
    lights = lightColors(meter, 40, 300);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(lights[i], i < 7 ? QColor::fromRgbF(0, 1, 0) : i < 23 ? QColor::fromRgbF(1, 1, 0)
                                                                        : QColor::fromRgbF(1, 0, 0))
            << i;
}

TEST(LevelMeter, ARecorderStripHoldsOneSubMeterOfThirtyTenPointLights)
{
    AQLevelMeter strip;
    strip.resize(300, 40);
    strip.layoutSubLevelMeters();
    ASSERT_EQ(strip.subLevelMeters().size(), 1);
    LevelMeter *meter = strip.subLevelMeters().first();
    EXPECT_FALSE(meter->isVertical());
    EXPECT_EQ(meter->numLights(), 30);
    // The strip is wider than high, so the meter draws with swapped axes, 40 across and 300 along;
    // 300 / 10 gives the 30 lights.
    EXPECT_EQ(meter->drawingSize(), QSizeF(40, 300));
    // The strip's colours reach its sub-meter; without them an unlit light draws nothing.
    EXPECT_TRUE(meter->paintOps(40, 300).isEmpty());
    strip.setMeterBackgroundColor(Qt::black);
    const QList<MeterPaintOp> ops = meter->paintOps(40, 300);
    // Each light 10 long, inset by 1.
    EXPECT_EQ(ops.first().rect, QRectF(1, 1, 38, 8));
}

TEST(LevelMeter, PollsItsSourceAndFallsBackWhenItGoes)
{
    AQLevelMeter strip;
    strip.resize(300, 40);
    strip.layoutSubLevelMeters();
    double now = 100.0;
    strip.setClock([&] { return now; });
    FakeVoiceRecorder source;
    source.average = -6.0;
    source.peak = 0.0;
    strip.setAudioSource(&source);
    EXPECT_TRUE(strip.isRefreshing());
    strip.refresh();
    LevelMeter *meter = strip.subLevelMeters().first();
    EXPECT_NEAR(meter->level(), 0.716, 0.001);
    EXPECT_DOUBLE_EQ(meter->peakLevel(), 1.0);
    EXPECT_EQ(source.meterUpdates, 1);

    // Set by hand so that the fall starts from 1 and not from 0.716: one second later it is 1 -
    // 0.8 = 0.2.
    meter->setLevel(1.0);
    strip.setAudioSource(nullptr);
    EXPECT_TRUE(strip.isRefreshing()) << "the timer runs on for the fall-off";
    // The level falls at 0.8 a second (0 at 1.25 s), the peak at 0.7 (0 at about 1.43 s).
    now += 1.0;
    strip.refresh();
    EXPECT_NEAR(meter->level(), 0.2, 1e-9);
    EXPECT_NEAR(meter->peakLevel(), 0.3, 1e-9);
    now += 0.25;
    strip.refresh();
    EXPECT_NEAR(meter->level(), 0.0, 1e-9);
    EXPECT_GT(meter->peakLevel(), 0.0);
    EXPECT_TRUE(strip.isRefreshing());
    // After 1.43 s in all the peak would be 1 - 1.001, just below zero. It is held at exactly 0,
    // and refreshing stops now that both values have run out.
    now += 0.18;
    strip.refresh();
    EXPECT_EQ(meter->peakLevel(), 0.0);
    EXPECT_FALSE(strip.isRefreshing());
}

} // namespace
