// SPDX-License-Identifier: AGPL-3.0-or-later
// A playing pipeline whose position stands still after a seek is loaded again where it stood;
// one that was not sought, or does not play, is left alone, one just loaded again is given
// longer, and one that stays stuck is given up on after a few loads.
#include <platform/media/PlaybackStall.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct StallAsk
{
    enum Kind { Check, SeekPlaying, SeekPaused, Reloaded };
    Kind kind;
    qint64 now = 0;      // ms on the steady clock
    qint64 reported = 0; // the pipeline's position
    bool playing = true;
    bool reload = false; // answered
};

using A = StallAsk;

struct StallCase
{
    const char *name;
    std::vector<StallAsk> asks;
};

} // namespace

TEST(PlaybackStall, LoadsAgainAPipelineStuckAfterASeekWhilePlaying)
{
    constexpr qint64 S = PlaybackStall::StillMs;
    constexpr qint64 L = PlaybackStall::StillAfterLoadMs;
    const StallCase cases[] = {
        {"stuck where the last quick seek landed",
         {{A::SeekPlaying}, {A::Check, 0, 55217}, {A::Check, 250, 55217}, {A::Check, S, 55217},
          {A::Check, S + 250, 55217, true, true}}},
        {"a seek that plays on is left alone",
         {{A::SeekPlaying}, {A::Check, 0, 20000}, {A::Check, 250, 20000},
          {A::Check, S + 250, 21000}, {A::Check, 2 * S + 500, 22000}}},
        // A sound's first play can stand still for seconds by itself.
        {"no seek: a still position is no stall",
         {{A::Check, 0, 208}, {A::Check, 3 * S, 208}}},
        {"a seek while paused is not watched",
         {{A::SeekPaused}, {A::Check, 0, 5000}, {A::Check, 3 * S, 5000}}},
        {"a pause ends the watch; the next play is a play",
         {{A::SeekPlaying}, {A::Check, 0, 5000}, {A::Check, 500, 5000, false},
          {A::Check, 600, 5000}, {A::Check, 3 * S, 5000}}},
        {"not playing, however long it stands",
         {{A::SeekPlaying}, {A::Check, 0, 5000, false}, {A::Check, 3 * S, 5000, false}}},
        // A source loaded again may stand a while by itself before it plays on.
        {"just loaded again: a longer stand, then loaded again, at most so often",
         {{A::SeekPlaying}, {A::Check, 0, 9000}, {A::Check, S + 1, 9000, true, true},
          {A::Reloaded}, {A::Check, 2000, 9000}, {A::Check, 2000 + S + 1, 9000},
          {A::Check, 2000 + L + 1, 9000, true, true},
          {A::Reloaded}, {A::Check, 6000, 9000}, {A::Check, 6000 + L + 1, 9000, true, true},
          {A::Reloaded}, {A::Check, 10000, 9000}, {A::Check, 90000, 9000}}},
        {"playing a second on after the last load gives the tries back, and the short stand",
         {{A::SeekPlaying}, {A::Check, 0, 9000}, {A::Check, S + 1, 9000, true, true},
          {A::Reloaded}, {A::Check, 2000, 9000}, {A::Check, 2000 + L + 1, 9000, true, true},
          {A::Reloaded}, {A::Check, 6000, 9000}, {A::Check, 6000 + L + 1, 9000, true, true},
          {A::Reloaded}, {A::Check, 10000, 9000 + PlaybackStall::MovedMs},
          {A::Check, 10000 + S + 1, 9000 + PlaybackStall::MovedMs, true, true}}},
        {"a new seek after giving up is watched anew",
         {{A::SeekPlaying}, {A::Check, 0, 1}, {A::Check, S + 1, 1, true, true}, {A::Reloaded},
          {A::Check, 2000, 1}, {A::Check, 2000 + L + 1, 1, true, true}, {A::Reloaded},
          {A::Check, 6000, 1}, {A::Check, 6000 + L + 1, 1, true, true}, {A::Reloaded},
          {A::Check, 10000, 1}, {A::Check, 20000, 1}, {A::SeekPlaying},
          {A::Check, 20001, 4000}, {A::Check, 20002 + S, 4000, true, true}}},
    };
    for (const StallCase &c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackStall stall;
        for (const StallAsk &a : c.asks) {
            switch (a.kind) {
            case A::SeekPlaying: stall.sought(true); break;
            case A::SeekPaused: stall.sought(false); break;
            case A::Reloaded: stall.reloaded(); break;
            case A::Check:
                EXPECT_EQ(stall.stuck(a.reported, a.playing, a.now), a.reload)
                    << "asked at " << a.now << " ms at " << a.reported;
                break;
            }
        }
    }
}
