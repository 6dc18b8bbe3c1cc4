// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VideoTimelineHost.h"
#include <platform/foundation/ProviderSlot.h>

#include <platform/foundation/DelayedCall.h>

namespace media {

namespace {

// Provides the timeline's shared clock, which passes delayed calls on to DelayedCall unless
// setShared has put another in its place, and the single ClipMediaRemoval whose function is filled
// in from outside.
class RunLoopClock final : public TimelineClock
{
public:
    void perform(QObject *target, const QString &name, int delayMs,
                 std::function<void()> fn) override
    {
        DelayedCall::perform(target, name, delayMs, std::move(fn));
    }
    void cancel(QObject *target, const QString &name) override
    {
        DelayedCall::cancel(target, name);
    }
    bool isPending(QObject *target, const QString &name) override
    {
        return DelayedCall::isPending(target, name);
    }
    void cancelAll(QObject *target) override { DelayedCall::cancelAll(target); }
};

TimelineClock *g_clock = nullptr;

} // namespace

TimelineClock &TimelineClock::shared()
{
    // Built on the first call even when a replacement is set; being static, it keeps the returned
    // reference valid.
    static RunLoopClock runLoop;
    return g_clock ? *g_clock : runLoop;
}

void TimelineClock::setShared(TimelineClock *clock)
{
    g_clock = clock;
}

ClipMediaRemoval &ClipMediaRemoval::installed()
{
    static ClipMediaRemoval removal;
    return removal;
}

// The slot's check answers true while removeMedias is empty.
PROVIDER_SLOT("media::ClipMediaRemoval.removeMedias", [] { return !ClipMediaRemoval::installed().removeMedias; });

} // namespace media
