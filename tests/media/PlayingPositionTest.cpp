// SPDX-License-Identifier: AGPL-3.0-or-later
// The position of a playing sound whose output stops reporting for a while: it follows the
// clock from where the report stood, and only while the sound plays unhindered.
#include <platform/media/PlayingPosition.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Ask
{
    qint64 now;      // ms on the steady clock
    qint64 reported; // what the pipeline says
    bool follow = true;
    qint64 expected = 0;
};

struct Case
{
    const char *name;
    std::vector<Ask> asks;
    double rate = 1;
    qint64 duration = 20000;
    int seekBefore = 0; // a seek before the asking this many from the end
    int reloadBefore = 0; // the source loaded again and sought back, likewise
};

} // namespace

TEST(PlayingPosition, FollowsTheClockOnlyWhileAPlayingSoundsReportStandsStill)
{
    const Case cases[] = {
        {"a report that moves is taken as it is",
         {{0, 0, true, 0}, {250, 240, true, 240}, {500, 490, true, 490}}},
        // As the sound server's null output does at a sound's first play: 208 ms, then nothing
        // for two seconds, then where the clock is.
        {"a report standing still is followed from where it stood",
         {{0, 100, true, 100}, {100, 208, true, 208}, {300, 208, true, 208},
          {1100, 208, true, 1208}, {2100, 208, true, 2208}, {2300, 2066, true, 2066}}},
        {"short of the end, which the pipeline tells",
         {{0, 19000, true, 19000}, {400, 19000, true, 19400}, {2000, 19000, true, 19500}}},
        {"no further than the most ahead",
         {{0, 208, true, 208}, {60000, 208, true, 208 + PlayingPosition::MostAheadMs}}},
        {"at twice the speed, twice as far", {{0, 1000, true, 1000}, {1000, 1000, true, 3000}}, 2},
        {"paused: the report stands", {{0, 5000, false, 5000}, {3000, 5000, false, 5000}}},
        {"after a pause the stillness counts anew",
         {{0, 5000, true, 5000}, {3000, 5000, false, 5000}, {3100, 5000, true, 5000},
          {3300, 5000, true, 5000}, {3600, 5000, true, 5500}}},
        {"after a seek while playing the report is taken as it comes",
         {{0, 5000, true, 5000}, {1000, 5000, true, 6000}, {1100, 5000, true, 5000},
          {2500, 5000, true, 5000}},
         1, 20000, 2},
        {"a seek while paused is forgotten by the next play",
         {{0, 5000, false, 5000}, {100, 5000, true, 5000}, {500, 5000, true, 5400}},
         1, 20000, 3},
        {"a duration not known yet leaves no end", {{0, 0, true, 0}, {1000, 0, true, 1000}}, 1, 0},
        {"loaded again after a seek, a report standing still is followed again",
         {{0, 5000, true, 5000}, {100, 7000, true, 7000}, {1500, 7000, true, 7000},
          {1600, 7000, true, 7000}, {2600, 7000, true, 8000}},
         1, 20000, 4, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlayingPosition position;
        for (size_t i = 0; i < c.asks.size(); ++i) {
            const Ask &a = c.asks[i];
            if (c.seekBefore && i + c.seekBefore == c.asks.size())
                position.forget();
            if (c.reloadBefore && i + c.reloadBefore == c.asks.size())
                position.reloaded();
            EXPECT_EQ(position.position(a.reported, a.follow, c.rate, c.duration, a.now), a.expected)
                << "asked at " << a.now << " ms";
        }
    }
}
