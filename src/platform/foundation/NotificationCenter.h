// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QThread;

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// A posted notification: a name, the object that sent it (may be null) and a user info map.
struct Notification
{
    QString name;
    QObject *object = nullptr; // borrowed; valid while the notification is being delivered
    QVariantMap userInfo;
};

// Process-wide notification centre.
//
// Observers register a callback for a name (empty: every name) and a sender (null: any
// sender). postNotificationName() calls every matching callback synchronously on the posting
// thread, in the order the observers were added. Posting is safe from any thread: the registry
// is locked only to take a snapshot, never while a callback runs, so callbacks may add or
// remove observers and post again. An observer removed (or destroyed) before its turn in a
// running post is not called; one added during a post is called from the next post on.
// An observer that is destroyed is removed automatically. Destroying an observer on one thread
// while another thread is inside its callback is, as for any QObject, the caller's race.
class NotificationCenter final : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(const Notification &)>;

    static NotificationCenter *defaultCenter();

    NotificationCenter();
    ~NotificationCenter() override;

    void addObserver(QObject *observer, const QString &name, QObject *object, Callback callback);
    // Removes every registration of the observer.
    void removeObserver(QObject *observer);
    // Removes the observer's registrations for this name (empty: any) and sender (null: any).
    void removeObserver(QObject *observer, const QString &name, QObject *object = nullptr);

    void postNotificationName(const QString &name, QObject *object = nullptr,
                              const QVariantMap &userInfo = {});
    void postNotification(const Notification &notification);

    // Queues the post to the main thread and returns at once (for loader threads). When the
    // sender was given and has died before the main thread gets to it, nothing is posted.
    void postNotificationOnMainThread(const QString &name, QObject *object = nullptr,
                                      const QVariantMap &userInfo = {});

    // Observers made on first use: the first post on the owner's thread whose name `wanted`
    // accepts calls `build` before it is delivered, once. What build registers takes the
    // builder's place in the order of registration and hears that post, as it would had it been
    // made when the builder was added. `wanted` runs under the registry's lock: it must not call
    // the centre. A post from another thread never builds. Gone with its owner.
    void addBuilder(QObject *owner, std::function<bool(const QString &name)> wanted,
                    std::function<void()> build);
    // The owner's builder will not run (its observers were made some other way).
    void removeBuilder(QObject *owner);

private:
    struct Entry
    {
        QObject *observer;
        QString name;
        QObject *object;               // sender filter, null for any
        QPointer<QObject> objectGuard; // tells a dead sender from a new one at its address
        std::shared_ptr<const Callback> callback;
        std::shared_ptr<std::atomic_bool> live; // false once removed
        struct Builder
        {
            std::function<bool(const QString &)> wanted;
            std::function<void()> build;
            QThread *thread;
        };
        std::shared_ptr<Builder> builder; // a builder's place holder, never called
    };

    void observerDestroyed(QObject *observer);
    void watch(QObject *observer); // under the lock
    void removeWhere(const std::function<bool(const Entry &)> &match);

    QMutex m_mutex;
    std::vector<Entry> m_entries;                      // in order of registration
    const Entry::Builder *m_building = nullptr;        // the builder running now, if any
    QHash<QObject *, QMetaObject::Connection> m_watch; // destroyed() of each observer
};
