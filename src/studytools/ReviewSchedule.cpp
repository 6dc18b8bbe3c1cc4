// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReviewSchedule.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <widgets/BadgeView.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QWidget>

#include <charconv>
#include <cmath>

namespace reviewschedule {

namespace {

// Decks that ship with the application: quiet unless their options say otherwise.
const QSet<QString> &quietDecks()
{
    static const QSet<QString> ids{QStringLiteral("6B85936C-8141-4C37-ADEF-FA79076B1B5B"),
                                   QStringLiteral("E4420563-333C-4A7A-94F8-23154EA5FDB9")};
    return ids;
}

// The common form {"ivl": <number>, ...} is read directly; anything else goes through the JSON
// reader (which also decides what is not JSON at all).
std::optional<double> quickInterval(const QString &info)
{
    const qsizetype key = info.indexOf(QLatin1String("\"ivl\""));
    if (key < 0 || info.indexOf(QLatin1String("\"ivl\""), key + 5) >= 0)
        return std::nullopt;
    // Only a flat object: no nesting that could hold another "ivl".
    if (!info.trimmed().startsWith(QLatin1Char('{')) || info.count(QLatin1Char('{')) != 1)
        return std::nullopt;
    qsizetype i = key + 5;
    while (i < info.size() && info.at(i).isSpace())
        ++i;
    if (i >= info.size() || info.at(i) != QLatin1Char(':'))
        return std::nullopt;
    ++i;
    while (i < info.size() && info.at(i).isSpace())
        ++i;
    qsizetype end = i;
    while (end < info.size()
           && (info.at(end).isDigit() || info.at(end) == QLatin1Char('.')
               || info.at(end) == QLatin1Char('-') || info.at(end) == QLatin1Char('+')
               || info.at(end) == QLatin1Char('e') || info.at(end) == QLatin1Char('E')))
        ++end;
    // The number's characters are ASCII: read in the C locale without Qt's locale-aware
    // parser, which cost more than the rest of the grouping. A leading '+' is accepted as the
    // JSON reader's fallback would not be, as before.
    char digits[64];
    const qsizetype length = end - i;
    if (length <= 0 || length >= qsizetype(sizeof digits))
        return std::nullopt;
    for (qsizetype k = 0; k < length; ++k)
        digits[k] = char(info.at(i + k).unicode());
    const char *first = digits + (digits[0] == '+' ? 1 : 0);
    if (first != digits && (*first == '-' || *first == '+'))
        return std::nullopt;
    double v = 0;
    const auto [stop, error] = std::from_chars(first, digits + length, v);
    if (error != std::errc() || stop != digits + length || !std::isfinite(v))
        return std::nullopt;
    while (end < info.size() && info.at(end).isSpace())
        ++end;
    if (end >= info.size() || (info.at(end) != QLatin1Char(',') && info.at(end) != QLatin1Char('}')))
        return std::nullopt;
    return v;
}

double intervalOf(const QString &info)
{
    if (const std::optional<double> quick = quickInterval(info))
        return *quick;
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

namespace {

// Local calendar times of many instants: the zone's offset is looked up once per UTC hour
// (zones change their offset on hour boundaries), and each fire date is made once. Instants are
// whole seconds since the epoch, so comparing them costs no zone arithmetic.
class LocalCalendar
{
public:
    explicit LocalCalendar(const QTimeZone &zone)
        : m_zone(zone)
    {
    }
    // The local date and time of an instant.
    std::pair<QDate, QTime> local(qint64 utc)
    {
        const qint64 hour = floorDiv(utc, 3600);
        auto it = m_offsets.constFind(hour);
        if (it == m_offsets.cend())
            it = m_offsets.insert(hour, m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(hour * 3600, Qt::UTC)));
        const qint64 secs = utc + it.value();
        const qint64 days = floorDiv(secs, 86400);
        return {QDate(1970, 1, 1).addDays(days), QTime(0, 0).addSecs(int(secs - days * 86400))};
    }
    // The instant of a local date and time.
    qint64 at(QDate date, QTime time)
    {
        const std::pair<qint64, int> key{date.toJulianDay(), time.msecsSinceStartOfDay()};
        auto it = m_made.constFind(key);
        if (it == m_made.cend())
            it = m_made.insert(key, QDateTime(date, time, m_zone).toSecsSinceEpoch());
        return it.value();
    }

private:
    static qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b) < 0 ? 1 : 0); }
    QTimeZone m_zone;
    QHash<qint64, int> m_offsets;
    QHash<std::pair<qint64, int>, qint64> m_made;
};

} // namespace

Draft groupByFireDate(const QList<ReviewRecord> &records, const ScheduleClock &clock)
{
    Draft draft;
    draft.zone = clock.zone;
    LocalCalendar calendar(clock.zone);
    const qint64 now = clock.now.toSecsSinceEpoch();
    const QDate today = calendar.local(now).first;
    const QTime dayTime = timeOfDay(clock);
    std::optional<qint64> previous; // the last grouped record's due time
    qint64 group = 0;               // the current group's fire date
    for (const ReviewRecord &r : records) {
        if (!r.time.isValid() || r.topicid.isEmpty() || r.noteid.isEmpty())
            continue;
        const qint64 time = r.time.toSecsSinceEpoch();
        const auto [dueDate, dueTime] = calendar.local(time + 1800);
        qint64 fire = 0;
        // The interval is read only for cards due today.
        if (dueDate == today && intervalOf(r.info) < 1) {
            const bool joins = previous && time - *previous <= 1800;
            // A group whose time has passed takes nobody in: the card would never remind.
            if (joins && group >= now) {
                fire = group;
            } else {
                fire = calendar.at(dueDate, QTime(dueTime.hour(), 0, 0));
                group = fire;
            }
            previous = time;
        } else {
            fire = calendar.at(dueDate, dayTime);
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
        // Gathered per deck first: appending to a list held in a variant map copies it.
        QHash<QString, QVariantList> perDeck;
        bool anyExists = false;
        for (const QString &noteid : it.value()) {
            if (!existingNotes.contains(noteid))
                continue;
            anyExists = true;
            const QString deck = draft.deckOfNote.value(noteid);
            if (!remindingDecks.contains(deck))
                continue;
            perDeck[deck].append(noteid);
        }
        if (!anyExists)
            continue;
        QVariantMap decks;
        for (auto d = perDeck.begin(); d != perDeck.end(); ++d)
            decks.insert(d.key(), std::move(d.value()));
        schedule.insert(QDateTime::fromSecsSinceEpoch(it.key(), draft.zone).toString(Qt::ISODateWithMs),
                        decks);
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

namespace {

// The records as fetchRecords gives them. Without unsaved changes only the four columns are
// read, as rows, rather than every record whole: a schedule covers every pending card.
QList<ReviewRecord> readRecords(QlModelTool &tool)
{
    store::Context *context = tool.managedObjectContext();
    if (!context || context->hasChanges())
        return fetchRecords(tool);
    static const QString kTime = QStringLiteral("time");
    static const QString kTopicid = QStringLiteral("topicid");
    static const QString kNoteid = QStringLiteral("noteid");
    static const QString kInfo = QStringLiteral("info");
    QList<ReviewRecord> records;
    const bool read = tool.readNotificationRows(
        QString(), {kTime, kTopicid, kNoteid, kInfo}, [&records](const store::RowCursor &row) {
            records.append({row.isNil(0) ? QDateTime()
                                         : QDateTime::fromMSecsSinceEpoch(row.dateMs(0), Qt::UTC),
                            row.text(1), row.text(2), row.text(3)});
        });
    return read ? records : QList<ReviewRecord>();
}

} // namespace

QVariantMap build(QlModelTool &tool, const ScheduleClock &clock)
{
    const Draft draft = groupByFireDate(readRecords(tool), clock);
    // One query for every deck's options; a deck without a record keeps reminding.
    QSet<QString> reminding = draft.decks;
    const QStringList decks(draft.decks.cbegin(), draft.decks.cend());
    for (const QVariantMap &row :
         tool.getTopicsInfoInIdList({QStringLiteral("topicid"), QStringLiteral("forumowner")}, decks)) {
        const QString deck = row.value(QStringLiteral("topicid")).toString();
        const QVariant options = row.value(QStringLiteral("forumowner"));
        const bool present = options.isValid() && !options.isNull() && !options.toString().isEmpty();
        if (!remindersOn(deck, present ? std::optional<QString>(options.toString()) : std::nullopt))
            reminding.remove(deck);
    }
    QStringList all;
    for (const QStringList &ids : draft.notes)
        all << ids;
    // A card's note is normally in the card's deck.
    return finish(draft, reminding, tool.getNoteIdsFromIdsInTopics(all, decks));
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
