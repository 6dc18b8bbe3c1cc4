// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReviewSchedule.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <platform/store/Record.h>
#include <widgets/BadgeView.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

namespace reviewschedule {

namespace {

// Decks that ship with the application: quiet unless their options say otherwise.
const QSet<QString> &quietDecks()
{
    static const QSet<QString> ids{QStringLiteral("6B85936C-8141-4C37-ADEF-FA79076B1B5B"),
                                   QStringLiteral("E4420563-333C-4A7A-94F8-23154EA5FDB9")};
    return ids;
}

double intervalOf(const QString &info)
{
    const QJsonDocument doc = QJsonDocument::fromJson(info.toUtf8());
    return doc.isObject() ? doc.object().value(QStringLiteral("ivl")).toDouble(0) : 0;
}

QTime timeOfDay(const ScheduleClock &clock)
{
    if (!clock.timeBase)
        return QTime(8, 0, 0);
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime base = reference.addMSecs(qint64(*clock.timeBase * 1000.0)).toTimeZone(clock.zone);
    const QTime t = base.time();
    return QTime(t.hour(), t.minute(), t.second());
}

} // namespace

ScheduleClock ScheduleClock::system(std::optional<double> timeBase)
{
    return {QDateTime::currentDateTime(), QTimeZone::systemTimeZone(), timeBase};
}

Draft groupByFireDate(const QList<ReviewRecord> &records, const ScheduleClock &clock)
{
    Draft draft;
    const QDateTime now = clock.now.toTimeZone(clock.zone);
    const QDate today = now.date();
    const QTime dayTime = timeOfDay(clock);
    QDateTime previous; // the last grouped record's due time
    QDateTime group;    // the current group's fire date
    for (const ReviewRecord &r : records) {
        if (!r.time.isValid() || r.topicid.isEmpty() || r.noteid.isEmpty())
            continue;
        const QDateTime due = r.time.addSecs(1800).toTimeZone(clock.zone);
        QDateTime fire;
        if (intervalOf(r.info) < 1 && due.date() == today) {
            const bool joins = previous.isValid() && previous.secsTo(r.time) <= 1800;
            // A group whose time has passed takes nobody in: the card would never remind.
            if (joins && group >= now) {
                fire = group;
            } else {
                fire = QDateTime(due.date(), QTime(due.time().hour(), 0, 0), clock.zone);
                group = fire;
            }
            previous = r.time;
        } else {
            fire = QDateTime(due.date(), dayTime, clock.zone);
        }
        if (fire < now)
            continue;
        draft.notes[fire] << r.noteid;
        draft.deckOfNote.insert(r.noteid, r.topicid);
        draft.decks.insert(r.topicid);
    }
    return draft;
}

bool remindersOn(const QString &topicid, const std::optional<QString> &optionsJson)
{
    if (!optionsJson)
        return true;
    const QJsonDocument doc = QJsonDocument::fromJson(optionsJson->toUtf8());
    const QJsonObject options = doc.isObject() ? doc.object() : QJsonObject();
    if (options.contains(QStringLiteral("noReviewNotification")))
        return !options.value(QStringLiteral("noReviewNotification")).toVariant().toBool();
    return !quietDecks().contains(topicid);
}

QVariantMap finish(const Draft &draft, const QSet<QString> &remindingDecks,
                   const QSet<QString> &existingNotes)
{
    QVariantMap schedule;
    for (auto it = draft.notes.cbegin(); it != draft.notes.cend(); ++it) {
        QVariantMap decks;
        bool anyExists = false;
        for (const QString &noteid : it.value()) {
            if (!existingNotes.contains(noteid))
                continue;
            anyExists = true;
            const QString deck = draft.deckOfNote.value(noteid);
            if (!remindingDecks.contains(deck))
                continue;
            QVariantList ids = decks.value(deck).toList();
            ids << noteid;
            decks.insert(deck, ids);
        }
        if (anyExists)
            schedule.insert(it.key().toString(Qt::ISODateWithMs), decks);
    }
    return schedule;
}

QList<ReviewRecord> fetchRecords(QlModelTool &tool)
{
    QList<ReviewRecord> records;
    const QList<store::Record *> found = tool.getNotificationNotes(QString());
    records.reserve(found.size());
    for (store::Record *r : found) {
        records.append({r->valueForKey(QStringLiteral("time")).toDateTime(),
                        r->valueForKey(QStringLiteral("topicid")).toString(),
                        r->valueForKey(QStringLiteral("noteid")).toString(),
                        r->valueForKey(QStringLiteral("info")).toString()});
    }
    return records;
}

QVariantMap build(QlModelTool &tool, const ScheduleClock &clock)
{
    const Draft draft = groupByFireDate(fetchRecords(tool), clock);
    QSet<QString> reminding;
    for (const QString &deck : draft.decks) {
        const QVariant options =
            tool.getTopicInfoFromIdPropertiesToFetch(deck, {QStringLiteral("forumowner")})
                .value(QStringLiteral("forumowner"));
        const bool present = options.isValid() && !options.isNull() && !options.toString().isEmpty();
        if (remindersOn(deck, present ? std::optional<QString>(options.toString()) : std::nullopt))
            reminding.insert(deck);
    }
    QStringList all;
    for (const QStringList &ids : draft.notes)
        all << ids;
    const QStringList existing = tool.getNoteIdsFromIds(all);
    return finish(draft, reminding, QSet<QString>(existing.cbegin(), existing.cend()));
}

QWidget *placeBadge(QWidget *button, int count, double scale, QWidget *previous)
{
    delete previous;
    if (!button || !button->parentWidget() || count <= 0)
        return nullptr;
    AppDelegate *app = AppDelegate::sharedInstance();
    const QColor tint = app ? app->color(QlTheme::Role::Tint)
                            : QlTheme::color(QlTheme::Role::Tint, QStringLiteral("Default"));
    auto *badge = new BadgeView(QString::number(count), Qt::white,
                                QlTheme::blend(tint, Qt::black, 0.85), false, Qt::white, scale,
                                false, button->parentWidget());
    badge->setObjectName(scale > 0.7 ? QStringLiteral("dueBadge") : QStringLiteral("layersBadge"));
    badge->setAccessibleName(QString::number(count));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize size = badge->sizeHint();
    const QRect b = button->geometry();
    badge->setGeometry(b.x() + 26, b.y() + b.height() / 2 - 20, size.width(), size.height());
    badge->setVisible(!button->isHidden());
    badge->raise();
    return badge;
}

} // namespace reviewschedule
