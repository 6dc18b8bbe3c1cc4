// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotificationCenter.h"

#include "Log.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

#include <algorithm>

// Delivers named notifications to registered callbacks, on the thread that posts. Observers and
// builders share one ordered list under a mutex; a post first runs the builders that want its
// name, then copies the matching callbacks and calls them with the mutex released. Each entry has
// a live flag shared with those copies, so a removal also reaches a post under way. Posts meant
// for the main thread go through the centre's own event queue, which is why the centre is moved
// there; made before the application exists, it stays on the thread that made it.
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
    // A post still working through its targets shares these flags and skips the callbacks left.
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
    Entry entry{observer, name, object, QPointer<QObject>(object),
                std::make_shared<const Callback>(std::move(callback)),
                std::make_shared<std::atomic_bool>(true), {}};
    // What a builder registers goes where the builder stands.
    auto at = m_entries.end();
    // With the list [A, builder, C], a build that registers X and then Y gives [A, X, Y, builder,
    // C], so they are called in the builder's turn. If the builder's entry has gone meanwhile, the
    // search ends at the list's end and the entry is appended.
    if (m_building && m_building->thread == QThread::currentThread())
        at = std::find_if(m_entries.begin(), m_entries.end(),
                          [this](const Entry &e) { return e.builder.get() == m_building; });
    m_entries.insert(at, std::move(entry));
    watch(observer);
}

// The caller holds m_mutex. An observer has one connection however many entries it owns.
void NotificationCenter::watch(QObject *observer)
{
    if (!m_watch.contains(observer)) {
        // Direct: the entries must be gone before the observer's memory is.
        m_watch.insert(observer, connect(
                                     observer, &QObject::destroyed, this,
                                     [this, observer] { observerDestroyed(observer); },
                                     Qt::DirectConnection));
    }
}

// The build function runs at most once, on the first wanted post made from the thread the owner
// lives on now; posts from other threads pass it by.
void NotificationCenter::addBuilder(QObject *owner, std::function<bool(const QString &)> wanted,
                                    std::function<void()> build)
{
    if (!owner || !wanted || !build)
        return;
    QMutexLocker lock(&m_mutex);
    auto builder = std::make_shared<Entry::Builder>(
        Entry::Builder{std::move(wanted), std::move(build), owner->thread()});
    // The empty name and callback are only fillers: a post handles builder entries before it looks
    // at either.
    m_entries.push_back(Entry{owner, QString(), nullptr, QPointer<QObject>(),
                              std::make_shared<const Callback>([](const Notification &) {}),
                              std::make_shared<std::atomic_bool>(true), std::move(builder)});
    watch(owner);
}

void NotificationCenter::removeBuilder(QObject *owner)
{
    // The one building now keeps its place until it is done.
    removeWhere([this, owner](const Entry &e) {
        return e.observer == owner && e.builder && e.builder.get() != m_building;
    });
}

// Clearing the flag as well as erasing matters, because a post may already have copied the
// callback. The watch on an observer is dropped only with its last entry, since the remaining ones
// still rely on it.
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
    // An empty name or a null object matches whatever the entry has; a given object leaves entries
    // registered for any sender in place.
    removeWhere([&](const Entry &e) {
        return e.observer == observer && (name.isEmpty() || e.name == name) &&
               (!object || e.object == object);
    });
}

// The observer is already being destroyed here, so its pointer serves only as a key to compare.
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
        // Shared ownership keeps the callback alive even if its entry is erased while it runs.
        std::shared_ptr<const Callback> callback;
        std::shared_ptr<std::atomic_bool> live;
    };
    std::vector<Target> targets;
    QThread *const here = QThread::currentThread();
    // Each round runs one builder and then scans afresh, as the build may have changed the list;
    // the targets used are those of the last scan, which found no builder to run.
    for (;;) {
        std::shared_ptr<Entry::Builder> builder;
        {
            QMutexLocker lock(&m_mutex);
            targets.clear();
            for (const Entry &e : m_entries) {
                if (e.builder) {
                    // While a build is under way no other starts, so a post made from inside it
                    // reaches only the observers registered so far.
                    if (!m_building && e.builder->thread == here && e.live->load() &&
                        e.builder->wanted(n.name)) {
                        builder = e.builder;
                        e.live->store(false);
                        m_building = builder.get();
                        break;
                    }
                    continue;
                }
                if (!e.name.isEmpty() && e.name != n.name)
                    continue;
                // The guard keeps a new object that happens to reuse a dead sender's address from
                // matching.
                if (e.object && (e.object != n.object || e.objectGuard.isNull()))
                    continue;
                targets.push_back(Target{e.callback, e.live});
            }
        }
        if (!builder)
            break;
        // Built without the lock (building registers observers and may post); then the post
        // is delivered to what it made, the builder's place taken.
        builder->build();
        QMutexLocker lock(&m_mutex);
        m_building = nullptr;
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const Entry &e) { return e.builder == builder; }),
                        m_entries.end());
    }
    // Called without the lock: callbacks may post, add and remove freely.
    for (const Target &t : targets) {
        // Checked just before each call, so an observer removed by an earlier callback is skipped;
        // one added by a callback waits for the next post.
        if (t.live->load())
            (*t.callback)(n);
    }
}

void NotificationCenter::postNotificationOnMainThread(const QString &name, QObject *object,
                                                      const QVariantMap &userInfo)
{
    QCoreApplication *app = QCoreApplication::instance();
    // The call is queued to the centre itself, so it reaches the main thread only if the centre
    // lives there.
    if (!app || thread() != app->thread()) {
        qCWarning(lcFoundation) << "notifications: no main thread to post" << name << "on";
        return;
    }
    QPointer<QObject> guard(object);
    QMetaObject::invokeMethod(
        this,
        [this, name, object, guard, userInfo] {
            // A post without a sender also has a null guard, and must still go out.
            if (object && guard.isNull())
                return; // the sender died on the way
            postNotificationName(name, object, userInfo);
        },
        Qt::QueuedConnection);
}
