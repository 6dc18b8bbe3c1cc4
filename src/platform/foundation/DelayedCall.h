// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QObject;

// Delayed calls keyed by (target, name) with cancel-then-reschedule semantics: scheduling a
// name again replaces the pending call, so a burst of requests runs once, after the last one's
// delay. Calls run on the target's thread (which needs an event loop); a call whose target
// has been destroyed never runs. Calling from another thread queues the request to the
// target's thread.
class DelayedCall final
{
public:
    DelayedCall() = delete;

    static void perform(QObject *target, const QString &name, int delayMs,
                        std::function<void()> fn);
    static void cancel(QObject *target, const QString &name);
    static void cancelAll(QObject *target);
    // Only meaningful on the target's thread.
    static bool isPending(QObject *target, const QString &name);
};
