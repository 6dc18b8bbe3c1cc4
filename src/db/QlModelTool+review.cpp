// SPDX-License-Identifier: AGPL-3.0-or-later
// Review scheduling: pending and history records of the spaced-repetition schedule.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "QlReviewSchedule.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

using dbquery::kActivity;
const QString kRepetition = QStringLiteral("SpacedRepetition");
// Starts with " and" because it is appended to other conditions. The nil test is needed: new
// schedule records are inserted without setting "visited", and they count as pending.
const QString kPending = QStringLiteral(" and (visited = NO or visited = nil)");
const QString kIvl = QStringLiteral("ivl");
const QString kFactor = QStringLiteral("factor");
const QString kEase = QStringLiteral("ease");
const QString kWeak = QStringLiteral("weakReview");
const QString kInfo = QStringLiteral("info");
const QString kTime = QStringLiteral("time");

QVariantMap readInfo(store::Record *record)
{
    // Text that is missing or no JSON object gives an empty map, so readers see absent keys rather
    // than an error.
    const QByteArray text = record->valueForKey(kInfo).toString().toUtf8();
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

void writeInfo(store::Record *record, const QVariantMap &info)
{
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(info)).toJson(QJsonDocument::Compact);
    record->setValueForKey(kInfo, QString::fromUtf8(json));
}

double number(const QVariantMap &info, const QString &key)
{
    // An absent key reads as 0, and infinite or NaN values are turned into 0 as well, so the
    // schedule calculation gets finite input.
    const double v = info.value(key).toDouble();
    return std::isfinite(v) ? v : 0.0;
}

QDateTime timeOf(store::Record *record)
{
    return record->valueForKey(kTime).toDateTime();
}

bool isVisited(store::Record *record)
{
    // An unset value reads as false, which agrees with the nil test in kPending.
    return record->valueForKey(QStringLiteral("visited")).toBool();
}

// Interval and factor a review builds on: the pending record's, or for a review before the
// due day the latest history record's (a new card when there is none).
QlReviewSchedule::Step baseOf(store::Record *pending, const QList<store::Record *> &history,
                              const QDateTime &now, bool *early)
{
    // The pending record holds the step that was planned for its due day. A review before that day
    // has not earned it and goes back to the step of the last review. For example, with 4 in the
    // latest history record and 10 in the pending one, an early review builds on 4, one on time on
    // 10.
    const QVariantMap info = readInfo(pending);
    QlReviewSchedule::Step base{number(info, kIvl), number(info, kFactor)};
    *early = QlReviewSchedule::isEarly(now, timeOf(pending));
    if (*early) {
        if (history.isEmpty()) {
            base = {0.0, QlReviewSchedule::kMinFactor};
        } else {
            // Relies on the history being sorted by time, oldest first, as
            // getSpacedRepetitionVisited returns it.
            const QVariantMap last = readInfo(history.last());
            base = {number(last, kIvl), number(last, kFactor)};
        }
    }
    return base;
}

} // namespace

// Lists the note's schedule records in its present notebook, either the reviewed ones or the
// pending ones. The query goes by note id, and the other conditions are tested on each record.
QList<store::Record *> QlModelTool::getSpacedRepetitionVisited(QlBookNote *note, bool visited)
{
    if (!note || !managedObjectContext())
        return {};
    const QString noteid = note->noteid();
    const QString topicid = note->topicid();
    if (noteid.isNull())
        return {};
    // Records of another notebook belong to the note's earlier life there and do not count.
    store::FetchRequest request =
        dbquery::request(kActivity, QStringLiteral("noteid = %@"), {noteid});
    // Callers depend on this order: the first pending record is the one due earliest, and the last
    // history record is the latest review.
    request.setSortDescriptors({{kTime, true}});
    QList<store::Record *> result;
    for (store::Record *r : fetchRecords(request)) {
        if (r->valueForKey(QStringLiteral("action")).toString() != kRepetition)
            continue;
        if (r->valueForKey(QStringLiteral("topicid")).toString() != topicid)
            continue;
        if (isVisited(r) != visited)
            continue;
        result << r;
    }
    return result;
}

bool QlModelTool::studyNoteEase(const QString &noteid, int ease)
{
    return studyNoteEaseTimeIntervalCommentTextDrawing(noteid, ease, 0, QString(), QByteArray());
}

// Records one review: the pending record is turned into the history entry, and a new pending
// record is inserted for the next due time. A negative ease stands for a weak review, with its
// absolute value as the grade, so -1 is weak with grade 1. False means that no next review was
// scheduled.
bool QlModelTool::studyNoteEaseTimeIntervalCommentTextDrawing(const QString &noteid, int ease,
                                                              double seconds,
                                                              const QString &commentText,
                                                              const QByteArray &drawing)
{
    store::Context *context = managedObjectContext();
    if (!context || noteid.isEmpty() || noteid.startsWith(QStringLiteral("BACKUP$")))
        return false;
    // Earlier changes are saved on their own before this review starts to write.
    savedb();
    QlBookNote *note = getNoteFromIdSwitchReference(noteid, false);
    // A schedule needs the note's notebook: a record without one would never be listed again.
    if (!note || note->topicid().isEmpty())
        return false;
    const bool weak = ease < 0;
    const int grade = std::abs(ease);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    const QList<store::Record *> pendings = getSpacedRepetitionVisited(note, false);
    // Used when the note has no pending record. Then no history entry is written, the grade has no
    // effect, and the first interval is 1, unless the review is weak.
    QlReviewSchedule::Step step{1.0, QlReviewSchedule::kMinFactor};
    if (!pendings.isEmpty()) {
        store::Record *pending = pendings.first();
        const QList<store::Record *> history = getSpacedRepetitionVisited(note, true);
        bool early = false;
        const QlReviewSchedule::Step base = baseOf(pending, history, now, &early);
        // A weak review ahead of time with neither text nor drawing would add nothing, so it
        // leaves before any record is touched.
        if (early && weak && commentText.isEmpty() && drawing.isEmpty())
            return false;

        QList<store::Record *> doomed;
        if (weak) {
            // Weak reviews within the hour replace each other in the history.
            const QDateTime hourAgo = now.addSecs(-3600);
            for (store::Record *h : history) {
                // The bound is inclusive: a weak review exactly 3600 seconds old is still
                // replaced.
                if (timeOf(h) >= hourAgo && readInfo(h).value(kWeak).toBool())
                    doomed << h;
            }
        }
        // Surplus pending records go, so the note is left with the single new one inserted below.
        for (store::Record *p : pendings) {
            if (p != pending)
                doomed << p;
        }
        // Deleting is kept apart from collecting, and it comes after baseOf has read the history,
        // whose last record may be among those deleted.
        for (store::Record *r : doomed)
            context->deleteObject(r);

        // The history entry stores the step this review built on, not the one that follows from
        // it. That is what baseOf returns to if the next review comes early.
        writeInfo(pending, {{kIvl, base.interval},
                            {kFactor, base.factor},
                            {kEase, grade},
                            {QStringLiteral("timeInterval"), seconds},
                            {kWeak, weak}});
        // An empty text or drawing is stored as a null value, which also clears anything the
        // record held before.
        pending->setValueForKey(QStringLiteral("newtext"),
                                commentText.isEmpty() ? QVariant() : QVariant(commentText));
        pending->setValueForKey(QStringLiteral("newmedia"),
                                drawing.isEmpty()
                                    ? QVariant()
                                    : QVariant(QVariantMap{{QStringLiteral("drawing"), drawing}}));
        pending->setValueForKey(QStringLiteral("visited"), true);
        pending->setValueForKey(kTime, now);
        // Calculated from the base before a weak review resets it below.
        step = QlReviewSchedule::next(base.interval, base.factor, grade);
    }
    // A weak review starts the card over with interval 0 and the lowest factor, whatever its grade
    // and earlier interval were.
    if (weak)
        step = {0.0, QlReviewSchedule::kMinFactor};

    store::Record *next = context->insertNewObject(kActivity);
    if (!next)
        return false;
    next->setValueForKey(QStringLiteral("action"), kRepetition);
    next->setValueForKey(QStringLiteral("topicid"), note->topicid());
    next->setValueForKey(QStringLiteral("noteid"), noteid);
    // "visited" is left unset, and that is what makes this the new pending record.
    writeInfo(next, {{kIvl, step.interval}, {kFactor, step.factor}});
    next->setValueForKey(kTime, QlReviewSchedule::dueTime(now, step.interval));
    savedb();
    return true;
}

// Previews the next interval for the grades 0, 1 and 2, under the keys "0", "1" and "2", without
// writing anything. It shares baseOf with the real review, so an early card is previewed from its
// last history step too.
QVariantMap QlModelTool::getNoteTestInfo(const QString &noteid)
{
    if (noteid.isNull() || !managedObjectContext())
        return {};
    QlBookNote *note = getNoteFromIdSwitchReference(noteid, false);
    // A note that was not found gives an empty list here, so it ends like a note without a
    // schedule.
    const QList<store::Record *> pendings = getSpacedRepetitionVisited(note, false);
    if (pendings.isEmpty())
        return {};
    bool early = false;
    const QlReviewSchedule::Step base =
        baseOf(pendings.first(), getSpacedRepetitionVisited(note, true),
               QDateTime::currentDateTimeUtc(), &early);
    QVariantMap result;
    for (int grade = 0; grade <= 2; ++grade)
        result.insert(QString::number(grade),
                      QlReviewSchedule::next(base.interval, base.factor, grade).interval);
    return result;
}

// An invalid date means that nothing is pending. The notebook is not part of the query, so a
// pending record left in another notebook is found as well, unlike in getSpacedRepetitionVisited.
QDateTime QlModelTool::getDueDateOfNote(const QString &noteid)
{
    if (noteid.isNull() || !managedObjectContext())
        return {};
    store::FetchRequest request = dbquery::request(
        kActivity, QStringLiteral("noteid = %@ and action = %@") + kPending, {noteid, kRepetition});
    request.setFetchLimit(1);
    const QList<store::Record *> found = fetchRecords(request);
    return found.isEmpty() ? QDateTime() : timeOf(found.first());
}

// Gives a starting record with interval 0 to each listed note that has nothing pending. Ids in
// madeNow are taken to have no schedule yet and are not looked up, so a caller must pass only
// notes of which that is true; otherwise a second pending record would be made.
void QlModelTool::scheduleNewCardsInTopic(const QStringList &noteids, const QString &topicid,
                                          const QSet<QString> &madeNow)
{
    store::Context *context = managedObjectContext();
    if (!context || noteids.isEmpty() || topicid.isEmpty() || topicid.startsWith(QStringLiteral("BACKUP$")))
        return;
    QStringList asked;
    if (madeNow.isEmpty()) {
        asked = noteids;
    } else {
        for (const QString &id : noteids)
            if (!madeNow.contains(id))
                asked << id;
    }
    // The dues are read in slices, so a deck of any size stays within a statement's bounds.
    constexpr int kSlice = 500;
    QSet<QString> due;
    // With 1200 ids this makes three queries, for 0-499, 500-999 and 1000-1199; std::min keeps the
    // last slice inside the list.
    for (int from = 0; from < asked.size(); from += kSlice) {
        store::FetchRequest request = dbquery::request(
            kActivity, QStringLiteral("noteid in %@ and action = %@") + kPending,
            {QVariant(QVariantList(asked.begin() + from, asked.begin() + std::min(from + kSlice, int(asked.size())))),
             kRepetition});
        request.setPropertiesToFetch({QStringLiteral("noteid")});
        for (const QString &id : dbquery::column(fetchRows(request), QStringLiteral("noteid")))
            due.insert(id);
    }
    // Time, info text and due time are worked out once, so all cards of one call share the same
    // values.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString info = QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap({{kIvl, 0.0}, {kFactor, QlReviewSchedule::kMinFactor}}))
            .toJson(QJsonDocument::Compact));
    const QDateTime dueTime = QlReviewSchedule::dueTime(now, 0.0);
    bool made = false;
    for (const QString &noteid : noteids) {
        if (noteid.isEmpty() || due.contains(noteid))
            continue;
        // Marked at once, so an id that occurs twice in the list gets one record.
        due.insert(noteid);
        store::Record *next = context->insertNewObject(kActivity);
        if (!next)
            continue;
        next->setValueForKey(QStringLiteral("action"), kRepetition);
        next->setValueForKey(QStringLiteral("topicid"), topicid);
        next->setValueForKey(QStringLiteral("noteid"), noteid);
        next->setValueForKey(kInfo, info);
        next->setValueForKey(kTime, dueTime);
        made = true;
    }
    // When every note already had its record there is nothing to save.
    if (made)
        savedb();
}

// Removes the note's pending records in whatever notebook they are; reviewed ones stay. The
// deletion is not saved here, so it lasts only once a later save writes it.
void QlModelTool::clearDueOfNote(const QString &noteid)
{
    store::Context *context = managedObjectContext();
    if (noteid.isNull() || !context)
        return;
    const store::FetchRequest request = dbquery::request(
        kActivity, QStringLiteral("noteid = %@ and action = %@") + kPending, {noteid, kRepetition});
    for (store::Record *r : fetchRecords(request))
        context->deleteObject(r);
}

namespace {

// Builds the shared query for pending records; an empty notebook id means all notebooks. The
// arguments have to stand in the order of their placeholders, so the notebook is put in front in
// both text and list, and the time is added at the end of both.
store::FetchRequest queueRequest(const QString &topicid, const QString &timeTest,
                                 const QVariant &time)
{
    QString format = QStringLiteral("action = %@") + kPending;
    QVariantList args{kRepetition};
    if (!topicid.isEmpty()) {
        format.prepend(QStringLiteral("topicid = %@ and "));
        args.prepend(topicid);
    }
    // The test text has to begin with " and ", since it is joined on without a separator.
    if (!timeTest.isEmpty()) {
        format += timeTest;
        args << time;
    }
    store::FetchRequest request = dbquery::request(kActivity, format, args);
    request.setSortDescriptors({{kTime, true}});
    return request;
}

} // namespace

QVariantMap QlModelTool::getQueueNotes(const QString &topicid)
{
    if (!managedObjectContext())
        return {};
    store::FetchRequest request = queueRequest(topicid, {}, {});
    request.setPropertiesToFetch({QStringLiteral("noteid"), kTime});
    QVariantMap result;
    // Rows come in ascending time, and insert() overwrites, so a note with several pending records
    // is shown with the latest one. The map itself is ordered by note id.
    for (const QVariantMap &row : fetchRows(request))
        result.insert(row.value(QStringLiteral("noteid")).toString(), row.value(kTime));
    return result;
}

QVariantMap QlModelTool::getDueNotes(const QString &topicid)
{
    if (!managedObjectContext())
        return {};
    // The limit is the end of the local day, so a card due later today already counts. Overdue
    // cards are included, as there is no lower bound.
    const QDateTime end = QlReviewSchedule::endOfLocalDay(QDateTime::currentDateTime());
    store::FetchRequest request = queueRequest(topicid, QStringLiteral(" and time <= %@"), end);
    request.setPropertiesToFetch({QStringLiteral("noteid"), kTime});
    QVariantMap result;
    for (const QVariantMap &row : fetchRows(request))
        result.insert(row.value(QStringLiteral("noteid")).toString(), row.value(kTime));
    return result;
}

QList<store::Record *> QlModelTool::getNotificationNotes(const QString &topicid)
{
    if (!managedObjectContext())
        return {};
    // Takes pending records from the last 86400 seconds on, and those still to come as well. Older
    // overdue ones are left out.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-86400);
    return fetchRecords(queueRequest(topicid, QStringLiteral(" and time > %@"), since));
}

// Selects the same records as getNotificationNotes, but hands the chosen columns row by row to the
// callback instead of building a list. False means that there was no context or that the read
// failed.
bool QlModelTool::readNotificationRows(const QString &topicid, const QStringList &properties,
                                       const std::function<void(const store::RowCursor &)> &row)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return false;
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-86400);
    store::FetchRequest request = queueRequest(topicid, QStringLiteral(" and time > %@"), since);
    request.setPropertiesToFetch(properties);
    return bool(context->readRows(request, row));
}

store::Record *QlModelTool::getSpacedRepetitionByDate(const QDateTime &date)
{
    if (!date.isValid() || !managedObjectContext())
        return nullptr;
    // 0.00001 s either side: the stored times have millisecond steps, so the same millisecond.
    store::FetchRequest request =
        dbquery::request(kActivity, QStringLiteral("action = %@ and time >= %@ and time <= %@"),
                         {kRepetition, date, date});
    request.setFetchLimit(1);
    const QList<store::Record *> found = fetchRecords(request);
    return found.isEmpty() ? nullptr : found.first();
}

// Maps each note id to the grade of its latest review. Rows come oldest first and later ones
// overwrite: grades 2, then 0, leave 0. A weak review appears with its positive grade, as that is
// what was stored.
QVariantMap QlModelTool::getDeckNotesEaseMap(const QString &topicid)
{
    if (topicid.isNull() || !managedObjectContext())
        return {};
    store::FetchRequest request = dbquery::request(
        kActivity, QStringLiteral("topicid = %@ and action = %@ and visited = YES"),
        {topicid, kRepetition});
    request.setSortDescriptors({{kTime, true}});
    request.setPropertiesToFetch({QStringLiteral("noteid"), kInfo});
    QVariantMap result;
    for (const QVariantMap &row : fetchRows(request)) {
        const QVariantMap info =
            QJsonDocument::fromJson(row.value(kInfo).toString().toUtf8()).object().toVariantMap();
        // An entry without a grade is passed over, so it cannot replace an earlier grade with 0.
        if (!info.contains(kEase))
            continue;
        result.insert(row.value(QStringLiteral("noteid")).toString(), info.value(kEase).toInt());
    }
    return result;
}

// Maps the id of each shown note to the row of the card that shows it in this notebook. If card C
// shows reference R, and R shows N, the key is N and the row's evernoteid is changed to N.
QHash<QString, QVariantMap> QlModelTool::getDeckContentMap(const QString &topicid)
{
    if (topicid.isNull() || !managedObjectContext())
        return {};
    const QString kEver = QStringLiteral("evernoteid");
    store::FetchRequest request =
        dbquery::request(QStringLiteral("BookNote"), QStringLiteral("topicid = %@"), {topicid});
    request.setPropertiesToFetch({dbquery::kObjectID, kEver, QStringLiteral("noteid")});
    const QList<QVariantMap> rows = fetchRows(request);
    QStringList targets = dbquery::column(rows, kEver);
    // Several cards can show the same note, and one lookup per target is enough.
    targets.removeDuplicates();
    // A card showing a reference note reaches the note that reference shows (one step).
    QHash<QString, QString> further;
    for (const QVariantMap &t : getNotesInfoFromIds(targets)) {
        const QString own = t.value(kEver).toString();
        if (!own.isEmpty())
            further.insert(t.value(QStringLiteral("noteid")).toString(), own);
    }
    QHash<QString, QVariantMap> result;
    // The row is taken by value, because its target may be rewritten below.
    for (QVariantMap row : rows) {
        QString target = row.value(kEver).toString();
        // Notes that show no other note have no key to be stored under.
        if (target.isEmpty())
            continue;
        if (further.contains(target)) {
            target = further.value(target);
            row.insert(kEver, target);
        }
        // When two cards reach the same note, the later row replaces the earlier one.
        result.insert(target, row);
    }
    return result;
}

// Starts the schedule of a note whose notebook has automatic repetition switched on, and tells
// whether it did. The switch is read from the JSON text in "forumowner"; a missing notebook or
// unreadable text counts as off.
bool QlModelTool::checkStudyOfNoteTopicid(const QString &noteid, const QString &topicid)
{
    const QVariantMap info =
        getTopicInfoFromIdPropertiesToFetch(topicid, {QStringLiteral("forumowner")});
    const QVariantMap options = QJsonDocument::fromJson(
        info.value(QStringLiteral("forumowner")).toString().toUtf8()).object().toVariantMap();
    if (!options.value(QStringLiteral("AutoRepetition")).toBool())
        return false;
    // A note with a pending date is left alone, so repeated calls do not reset its progress.
    if (getDueDateOfNote(noteid).isValid())
        return false;
    // Passing -1 makes it a weak review, so the card is scheduled with interval 0 rather than the
    // 1 of an ordinary first review.
    if (!studyNoteEase(noteid, -1))
        return false;
    // Posted after the record has been saved, so an observer that reads the schedule will find it.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RepetitionDirty"),
                                                              this, {});
    return true;
}
