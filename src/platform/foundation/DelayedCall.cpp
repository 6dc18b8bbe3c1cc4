// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DelayedCall.h"

#include "Log.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

// Child of the target that owns its pending timers, so they die with the target.
class DelayedCallHolder final : public QObject
{
    Q_OBJECT
public:
    explicit DelayedCallHolder(QObject *target)
        : QObject(target)
    {
        setObjectName(QStringLiteral("DelayedCallHolder"));
    }

    static DelayedCallHolder *of(QObject *target, bool create)
    {
        auto *holder =
            target->findChild<DelayedCallHolder *>(QString(), Qt::FindDirectChildrenOnly);
        if (!holder && create)
            holder = new DelayedCallHolder(target);
        return holder;
    }

    void cancel(const QString &name)
    {
        auto it = m_calls.find(name);
        if (it == m_calls.end())
            return;
        it->timer->stop();
        release(it);
    }

    void cancelAll()
    {
        while (!m_calls.isEmpty()) {
            auto it = m_calls.begin();
            it->timer->stop();
            release(it);
        }
    }

    // Timers are kept for the next request once their call ran or was cancelled: a burst of
    // requests, or a row rebound many times as a list scrolls, restarts a timer instead of
    // making one and leaving the old one to the event loop to delete. The spare ones are no
    // more than the calls that were ever pending at once.
    void schedule(const QString &name, int delayMs, std::function<void()> fn)
    {
        auto it = m_calls.find(name);
        if (it == m_calls.end()) {
            QTimer *timer = m_spare.isEmpty() ? nullptr : m_spare.takeLast();
            if (!timer) {
                timer = new QTimer(this);
                timer->setSingleShot(true);
                connect(timer, &QTimer::timeout, this, [this, timer] { fire(timer); });
            }
            it = m_calls.insert(name, Call{timer, {}});
        }
        it->fn = std::move(fn);
        it->timer->start(qMax(0, delayMs));
    }

    bool pending(const QString &name) const { return m_calls.contains(name); }

private:
    struct Call
    {
        QTimer *timer = nullptr;
        std::function<void()> fn;
    };

    void release(QHash<QString, Call>::iterator it)
    {
        m_spare << it->timer;
        m_calls.erase(it);
    }

    void fire(QTimer *timer)
    {
        for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
            if (it->timer != timer)
                continue;
            // Taken out first: the call may schedule this name again or destroy the target.
            const std::function<void()> fn = std::move(it->fn);
            release(it);
            fn();
            return;
        }
        // Cancelled after the timeout was already on its way: nothing runs.
    }

    QHash<QString, Call> m_calls; // the pending calls
    QList<QTimer *> m_spare;
};

bool onTargetThread(QObject *target)
{
    return target->thread() == QThread::currentThread();
}

} // namespace

void DelayedCall::perform(QObject *target, const QString &name, int delayMs,
                          std::function<void()> fn)
{
    if (!target || !fn)
        return;
    if (!onTargetThread(target)) {
        QMetaObject::invokeMethod(
            target,
            [target, name, delayMs, fn = std::move(fn)]() mutable {
                perform(target, name, delayMs, std::move(fn));
            },
            Qt::QueuedConnection);
        return;
    }
    DelayedCallHolder::of(target, true)->schedule(name, delayMs, std::move(fn));
}

void DelayedCall::cancel(QObject *target, const QString &name)
{
    if (!target)
        return;
    if (!onTargetThread(target)) {
        QMetaObject::invokeMethod(
            target, [target, name] { cancel(target, name); }, Qt::QueuedConnection);
        return;
    }
    if (DelayedCallHolder *holder = DelayedCallHolder::of(target, false))
        holder->cancel(name);
}

void DelayedCall::cancelAll(QObject *target)
{
    if (!target)
        return;
    if (!onTargetThread(target)) {
        QMetaObject::invokeMethod(
            target, [target] { cancelAll(target); }, Qt::QueuedConnection);
        return;
    }
    if (DelayedCallHolder *holder = DelayedCallHolder::of(target, false))
        holder->cancelAll();
}

bool DelayedCall::isPending(QObject *target, const QString &name)
{
    if (!target)
        return false;
    DelayedCallHolder *holder = DelayedCallHolder::of(target, false);
    return holder && holder->pending(name);
}

#include "DelayedCall.moc"
