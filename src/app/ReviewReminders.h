// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class AppDelegate;

// Desktop notifications as review reminders need them: show one now, hear when the user
// clicks it. Main thread only.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier();
    // Shows a notification; answers its id, 0 when no notification service answered.
    virtual quint32 notify(const QString &title, const QString &body) = 0;
    // Called with the id of a notification the user clicked.
    std::function<void(quint32)> activated;

    // org.freedesktop.Notifications on the session bus.
    static std::unique_ptr<DesktopNotifier> sessionBus();
};

// The freedesktop notification service over QtDBus.
class FreedesktopNotifier final : public QObject, public DesktopNotifier
{
    Q_OBJECT
public:
    FreedesktopNotifier();
    quint32 notify(const QString &title, const QString &body) override;

private slots:
    void onActionInvoked(quint32 id, const QString &action);

private:
    bool m_listening = false;
};

// Review reminders: one desktop notification per card deck and delivery time telling how many
// cards are due; a click opens the deck and starts reviewing them. The desktop keeps no
// schedule of its own, so reminders wait in this object while the application runs and are
// shown when their time comes.
//
// Each reminder's note list is kept twice, as gzip-compressed JSON named by its MD5: in the
// archive under "quillon_notificationdata" (replaced by each rescheduling) and in a file
// "<hash>.act" in the caches folder, which serves reminders of an earlier rescheduling and is
// removed once a click has used it. Main thread only.
class ReviewReminders final : public QObject
{
    Q_OBJECT
public:
    ReviewReminders(AppDelegate *app, std::unique_ptr<DesktopNotifier> notifier,
                    QObject *parent = nullptr);
    ~ReviewReminders() override;

    struct Reminder
    {
        QDateTime at;
        QString title;
        QVariantMap userInfo; // "type" "repetition2", "topicid", "hash", "notescount"
    };

    // "UpdateUserNotifications" {"notifyMap": delivery date (ISO 8601 text) → (deck id →
    // note ids)}: replaces every pending review reminder.
    void updateUserNotifications(const QVariantMap &notifyMap);
    // Reminders waiting for their time, earliest first.
    QList<Reminder> pending() const;
    // A click on a shown notification with this user info.
    void activate(const QVariantMap &userInfo);
    // The note list of a reminder: the archive's entry, else its file (then removed).
    QStringList noteListForReminder(const QString &hash);

    // Whether an activity type is the application's own.
    static bool willContinueUserActivityWithType(const QString &type);
    // A remote change arrived: the reminders are recomputed 10 s after the last one.
    void didReceiveRemoteNotification();

private:
    void showDue();
    void armTimer();

    AppDelegate *m_app;
    std::unique_ptr<DesktopNotifier> m_notifier;
    QList<Reminder> m_pending;
    QHash<quint32, QVariantMap> m_shown;
    QTimer m_timer;
};
