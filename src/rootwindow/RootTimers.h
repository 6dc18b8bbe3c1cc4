// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QObject;

// The root controller's delayed calls, by (owner, name), cancel-then-reschedule: a call of a
// name replaces the pending one. The real ones run on the main event loop (DelayedCall); tests
// install their own clock-driven ones.
class RootTimers
{
public:
    virtual ~RootTimers();
    virtual void perform(QObject *owner, const QString &name, double seconds,
                         std::function<void()> fn) = 0;
    virtual void cancel(QObject *owner, const QString &name) = 0;
    virtual bool isPending(QObject *owner, const QString &name) = 0;

    // The event loop's timers.
    static RootTimers &eventLoop();
};
