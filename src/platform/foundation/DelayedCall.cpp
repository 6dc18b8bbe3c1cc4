// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DelayedCall.h"

#include "Log.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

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
        if (QTimer *timer = m_timers.take(name)) {
            timer->stop();
            timer->deleteLater();
        }
    }

    void cancelAll()
    {
        const QList<QString> names = m_timers.keys();
        for (const QString &name : names)
            cancel(name);
    }

    void schedule(const QString &name, int delayMs, std::function<void()> fn)
    {
        cancel(name);
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, name, timer, fn = std::move(fn)] {
            if (m_timers.value(name) != timer)
                return; // replaced or cancelled after the timeout was already queued
            m_timers.remove(name);
            timer->deleteLater();
            fn(); // may schedule this name again
        });
        m_timers.insert(name, timer);
        timer->start(qMax(0, delayMs));
    }

    bool pending(const QString &name) const { return m_timers.contains(name); }

private:
    QHash<QString, QTimer *> m_timers;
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
