// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The delayed steps and the clock of the study tools (speech pacing, recording time, the
// filter's shortcut). Named delayed calls are cancelled and rescheduled by name per target,
// as DelayedCall does; tests install ManualTimers and move time by hand. Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <utility>

class StudyTimers
{
public:
    virtual ~StudyTimers() = default;
    virtual void perform(QObject *target, const QString &name, double seconds,
                         std::function<void()> fn) = 0;
    virtual void cancel(QObject *target, const QString &name) = 0;
    virtual void cancelAll(QObject *target) = 0;
    virtual bool isPending(QObject *target, const QString &name) const = 0;
    // Seconds on a steady clock.
    virtual double now() const = 0;

    // The installed timers: the event loop's unless a test installed others.
    static StudyTimers &shared();
    // nullptr: the event loop's again. The timers are borrowed.
    static void install(StudyTimers *timers);
};

// Time that moves only when told.
class ManualTimers final : public StudyTimers
{
public:
    void perform(QObject *target, const QString &name, double seconds,
                 std::function<void()> fn) override;
    void cancel(QObject *target, const QString &name) override;
    void cancelAll(QObject *target) override;
    bool isPending(QObject *target, const QString &name) const override;
    double now() const override { return m_now; }

    // Moves the clock by `seconds`, running every call that falls due, in time order.
    void advance(double seconds);
    // When the named call is due, relative to now; negative when none is pending.
    double dueIn(QObject *target, const QString &name) const;

private:
    struct Call
    {
        double due;
        long order;
        QPointer<QObject> target;
        std::function<void()> fn;
    };
    std::map<std::pair<QObject *, QString>, Call> m_calls;
    double m_now = 1000.0;
    long m_order = 0;
};
