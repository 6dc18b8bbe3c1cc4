// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StudyTimers.h"

#include <platform/foundation/DelayedCall.h>

#include <QElapsedTimer>

#include <cmath>

namespace {

// Supplies the study tools' delayed calls and clock in two forms: one passes the calls to
// DelayedCall and reads a steady clock, the other keeps them in a map and runs them as advance()
// moves its time. StudyTimers::shared() chooses at each call, so newly installed timers serve at
// once, but a call already scheduled stays with the timers that took it.
class LoopTimers final : public StudyTimers
{
public:
    LoopTimers() { m_clock.start(); }
    void perform(QObject *target, const QString &name, double seconds,
                 std::function<void()> fn) override
    {
        // Rounded to whole milliseconds: 0.25 gives 250, 0.0004 gives 0.
        DelayedCall::perform(target, name, int(std::lround(seconds * 1000)), std::move(fn));
    }
    void cancel(QObject *target, const QString &name) override { DelayedCall::cancel(target, name); }
    void cancelAll(QObject *target) override { DelayedCall::cancelAll(target); }
    bool isPending(QObject *target, const QString &name) const override
    {
        return DelayedCall::isPending(target, name);
    }
    double now() const override { return m_clock.nsecsElapsed() / 1e9; }

private:
    QElapsedTimer m_clock;
};

StudyTimers *&installed()
{
    static StudyTimers *timers = nullptr;
    return timers;
}

} // namespace

StudyTimers &StudyTimers::shared()
{
    static LoopTimers loop;
    return installed() ? *installed() : loop;
}

void StudyTimers::install(StudyTimers *timers)
{
    installed() = timers;
}

void ManualTimers::perform(QObject *target, const QString &name, double seconds,
                           std::function<void()> fn)
{
    // Scheduling a pending name again replaces the call and moves it behind others due at the same
    // time.
    m_calls[{target, name}] = Call{m_now + seconds, m_order++, target, std::move(fn)};
}

void ManualTimers::cancel(QObject *target, const QString &name)
{
    m_calls.erase({target, name});
}

void ManualTimers::cancelAll(QObject *target)
{
    for (auto it = m_calls.begin(); it != m_calls.end();)
        it = it->first.first == target ? m_calls.erase(it) : std::next(it);
}

bool ManualTimers::isPending(QObject *target, const QString &name) const
{
    return m_calls.count({target, name}) > 0;
}

double ManualTimers::dueIn(QObject *target, const QString &name) const
{
    const auto it = m_calls.find({target, name});
    return it == m_calls.end() ? -1.0 : it->second.due - m_now;
}

void ManualTimers::advance(double seconds)
{
    const double end = m_now + seconds;
    for (;;) {
        auto next = m_calls.end();
        // The small tolerance keeps a call due after 0.3 s from being missed when three steps of
        // 0.1 s add up slightly short.
        for (auto it = m_calls.begin(); it != m_calls.end(); ++it)
            if (it->second.due <= end + 1e-9
                && (next == m_calls.end() || it->second.due < next->second.due
                    || (it->second.due == next->second.due && it->second.order < next->second.order)))
                next = it;
        if (next == m_calls.end())
            break;
        // Taken out before it runs, because fn may change the map. The search then starts afresh:
        // a call that reschedules itself every second runs three times in advance(3).
        Call call = std::move(next->second);
        m_calls.erase(next);
        m_now = std::max(m_now, call.due);
        if (call.target)
            call.fn();
    }
    m_now = end;
}
