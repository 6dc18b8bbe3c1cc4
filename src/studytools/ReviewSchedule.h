// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The schedule of review reminders: when the user is reminded of which due cards of which
// card decks. Built from the pending review records on a worker, handed to the shell as
// "UpdateUserNotifications" {"notifyMap": ISO 8601 date → deck id → note ids}.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>

#include <functional>
#include <optional>

class QlModelTool;
class QWidget;

namespace reviewschedule {

// One pending review as the database holds it.
struct ReviewRecord
{
    QDateTime time; // due
    QString topicid;
    QString noteid;
    QString info; // JSON; "ivl" is the interval in days
};

// The clock and calendar the schedule is computed in.
struct ScheduleClock
{
    QDateTime now;
    QTimeZone zone;
    // Day-scale reminders fire at this time of day: the hour, minute and second of
    // "quillon_reviewnotification_timebase" (seconds since 2001-01-01 UTC) in `zone`;
    // 08:00:00 without it.
    std::optional<double> timeBase;

    // The system's clock and zone.
    static ScheduleClock system(std::optional<double> timeBase);
};

// Fire dates with their notes in record order, before the per-deck switches and the check
// that the notes still exist.
struct Draft
{
    // Fire date (seconds since the epoch) → notes.
    QMap<qint64, QStringList> notes;
    QTimeZone zone;
    QHash<QString, QString> deckOfNote;
    QSet<QString> decks;
};

// Reminders within the day are grouped: a card due within 30 minutes of the previous such card
// joins its group's fire date (the first card's due time rounded to the nearest full hour).
// Longer intervals fire on their due day at the time base. Fire dates in the past are dropped;
// a card that would join a group whose fire date has passed starts a group of its own instead.
Draft groupByFireDate(const QList<ReviewRecord> &records, const ScheduleClock &clock);

// Whether a deck reminds, from its options text ("forumowner"; nullopt: the record has none).
bool remindersOn(const QString &topicid, const std::optional<QString> &optionsJson);

// The finished schedule: fire dates as ISO 8601 text in the clock's zone; only notes that
// still exist and decks that remind. A date whose notes are all gone is dropped.
QVariantMap finish(const Draft &draft, const QSet<QString> &remindingDecks,
                   const QSet<QString> &existingNotes);

// Everything on the calling thread with its model tool: fetch, group, switches, existence.
QVariantMap build(QlModelTool &tool, const ScheduleClock &clock);

// The records the schedule starts from (pending, due later than a day ago, oldest first).
QList<ReviewRecord> fetchRecords(QlModelTool &tool);

// The decks' badges: the due count drawn on a button's superview (0: none). Answers the badge
// or nullptr. `scale` 0.8 for the due badge, 0.6 for the layers badge.
QWidget *placeBadge(QWidget *button, int count, double scale, QWidget *previous);

} // namespace reviewschedule
