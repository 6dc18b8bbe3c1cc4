// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotificationCenter.h"

#include "Log.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>

NotificationCenter *NotificationCenter::defaultCenter()
{
    static NotificationCenter *center = [] {
        auto *c = new NotificationCenter; // lives as long as the process
        // Main-thread posts are queued to the centre, so it must live there.
        if (QCoreApplication *app = QCoreApplication::instance())
            c->moveToThread(app->thread());
        return c;
    }();
    return center;
}

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter()
{
    QMutexLocker lock(&m_mutex);
    for (const QMetaObject::Connection &c : std::as_const(m_watch))
        disconnect(c);
    for (Entry &e : m_entries)
        e.live->store(false);
}

void NotificationCenter::addObserver(QObject *observer, const QString &name, QObject *object,
                                     Callback callback)
{
    if (!observer || !callback) {
        qCWarning(lcFoundation) << "notifications: observer or callback missing for" << name;
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_entries.push_back(Entry{observer, name, object, QPointer<QObject>(object),
                              std::make_shared<const Callback>(std::move(callback)),
                              std::make_shared<std::atomic_bool>(true)});
    if (!m_watch.contains(observer)) {
        // Direct: the entries must be gone before the observer's memory is.
        m_watch.insert(observer, connect(
                                     observer, &QObject::destroyed, this,
                                     [this, observer] { observerDestroyed(observer); },
                                     Qt::DirectConnection));
    }
}

void NotificationCenter::removeWhere(const std::function<bool(const Entry &)> &match)
{
    QMutexLocker lock(&m_mutex);
    QSet<QObject *> touched;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (match(*it)) {
            it->live->store(false);
            touched.insert(it->observer);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    for (QObject *observer : std::as_const(touched)) {
        const bool stillObserving =
            std::any_of(m_entries.cbegin(), m_entries.cend(),
                        [observer](const Entry &e) { return e.observer == observer; });
        if (!stillObserving)
            disconnect(m_watch.take(observer));
    }
}

void NotificationCenter::removeObserver(QObject *observer)
{
    removeWhere([observer](const Entry &e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(QObject *observer, const QString &name, QObject *object)
{
    removeWhere([&](const Entry &e) {
        return e.observer == observer && (name.isEmpty() || e.name == name) &&
               (!object || e.object == object);
    });
}

void NotificationCenter::observerDestroyed(QObject *observer)
{
    removeObserver(observer);
}

void NotificationCenter::postNotificationName(const QString &name, QObject *object,
                                              const QVariantMap &userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

void NotificationCenter::postNotification(const Notification &n)
{
    struct Target
    {
        std::shared_ptr<const Callback> callback;
        std::shared_ptr<std::atomic_bool> live;
    };
    std::vector<Target> targets;
    {
        QMutexLocker lock(&m_mutex);
        for (const Entry &e : m_entries) {
            if (!e.name.isEmpty() && e.name != n.name)
                continue;
            if (e.object && (e.object != n.object || e.objectGuard.isNull()))
                continue;
            targets.push_back(Target{e.callback, e.live});
        }
    }
    // Called without the lock: callbacks may post, add and remove freely.
    for (const Target &t : targets) {
        if (t.live->load())
            (*t.callback)(n);
    }
}

void NotificationCenter::postNotificationOnMainThread(const QString &name, QObject *object,
                                                      const QVariantMap &userInfo)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || thread() != app->thread()) {
        qCWarning(lcFoundation) << "notifications: no main thread to post" << name << "on";
        return;
    }
    QPointer<QObject> guard(object);
    QMetaObject::invokeMethod(
        this,
        [this, name, object, guard, userInfo] {
            if (object && guard.isNull())
                return; // the sender died on the way
            postNotificationName(name, object, userInfo);
        },
        Qt::QueuedConnection);
}
