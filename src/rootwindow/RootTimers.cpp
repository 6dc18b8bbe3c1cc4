// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RootTimers.h"

#include <platform/foundation/DelayedCall.h>

#include <cmath>

// Delayed calls keyed by owner and name, handed on to DelayedCall through one object shared by the
// whole process.
RootTimers::~RootTimers() = default;

namespace {

class EventLoopTimers final : public RootTimers
{
public:
    void perform(QObject *owner, const QString &name, double seconds,
                 std::function<void()> fn) override
    {
        // Zero, negative, infinite and NaN delays all become 0 ms; others are rounded to the
        // nearest millisecond, so 0.25 gives 250.
        const int ms = std::isfinite(seconds) && seconds > 0 ? int(std::lround(seconds * 1000)) : 0;
        DelayedCall::perform(owner, name, ms, std::move(fn));
    }
    void cancel(QObject *owner, const QString &name) override { DelayedCall::cancel(owner, name); }
    bool isPending(QObject *owner, const QString &name) override
    {
        return DelayedCall::isPending(owner, name);
    }
};

} // namespace

RootTimers &RootTimers::eventLoop()
{
    static EventLoopTimers timers;
    return timers;
}
