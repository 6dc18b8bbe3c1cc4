// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Every notification posted while it lives, in order.

#include <platform/foundation/NotificationCenter.h>

#include <QList>
#include <QObject>
#include <QStringList>

struct PostedNotifications
{
    QList<Notification> list;
    QObject observer;
    PostedNotifications()
    {
        NotificationCenter::defaultCenter()->addObserver(&observer, QString(), nullptr,
                                                         [this](const Notification &n) { list << n; });
    }
    QStringList names() const
    {
        QStringList out;
        for (const Notification &n : list)
            out << n.name;
        return out;
    }
    // The notes "ActiveDigestNote" named, in order.
    QStringList activeNotes() const
    {
        QStringList out;
        for (const Notification &n : list)
            if (n.name == QLatin1String("ActiveDigestNote"))
                out << n.userInfo.value("noteid").toString();
        return out;
    }
};

// How many notifications of one name were posted.
inline int countPosted(const PostedNotifications &posted, const char *name)
{
    return int(posted.names().count(QString::fromLatin1(name)));
}
