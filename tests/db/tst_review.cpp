// SPDX-License-Identifier: AGPL-3.0-or-later
// Review scheduling: the interval rule over grades and base intervals, review sequences through
// the model tool (early, weak and moved notes), due lists by the local calendar day across
// daylight-saving changes, deck maps and automatic queueing.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <db/QlReviewSchedule.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <ctime>

using namespace dbtest;

namespace {

// Sets TZ for the test and restores the previous value afterwards.
class ScopedTimeZone
{
public:
    // The old value is read in the initialiser list, before the body overwrites it. TZ belongs to
    // the whole process, so the object must live as long as local times are built or compared.
    explicit ScopedTimeZone(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; without it, conversions could go on using the zone
        // loaded earlier.
        tzset();
    }
    // Runs on an early return from a failed ASSERT too, so the zone does not leak into later
    // tests.
    ~ScopedTimeZone()
    {
        // An unset TZ and an empty one mean different things to the C library, so a variable that
        // was absent is removed, not set to an empty value.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// The result is local time of whatever zone is active, so it means Berlin only while a
// ScopedTimeZone for Berlin is alive.
QDateTime berlin(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// --- The interval rule ---

struct RuleCase
{
    const char *name;
    // Base interval in days; fractions are allowed, so 1.0 / 12.0 stands for two hours.
    double ivl;
    double factor;
    // The grade: 0 is hard, 1 is good, and 2 or more counts as easy.
    int ease;
    double interval;
    double newFactor;
};

class IntervalRule : public testing::TestWithParam<RuleCase>
{
};

TEST_P(IntervalRule, GivesIntervalAndFactor)
{
    const RuleCase &c = GetParam();
    const QlReviewSchedule::Step step = QlReviewSchedule::next(c.ivl, c.factor, c.ease);
    EXPECT_DOUBLE_EQ(step.interval, c.interval);
    // Factors come from steps such as 1.3 + 0.15, which binary doubles can't hold exactly, hence
    // the tolerance.
    EXPECT_NEAR(step.factor, c.newFactor, 1e-9);
}

// The base interval picks the band. Below 1 the results are fixed at 1/12, 1 and 2 days; from 1 up
// to 5, hard keeps the interval while good gives 5 and easy 9. From 5, good is interval times
// factor, rounded: 5 * 1.3 = 6.5 gives 7. Factors move by 0.15 and stay within 1.3 and 2.5, so
// easy on 10 with 2.5 keeps 2.5, and 10 * 2.5 * 1.1 = 27.5 gives 28.
INSTANTIATE_TEST_SUITE_P(
    Bands, IntervalRule,
    testing::Values(RuleCase{"shortHard", 0.5, 2.0, 0, 1.0 / 12.0, 1.85},
                    RuleCase{"shortGood", 0.5, 2.0, 1, 1.0, 2.0},
                    RuleCase{"shortEasy", 0.5, 2.0, 2, 2.0, 2.15},
                    RuleCase{"zeroEasyIsAnyGradeAboveOne", 0.0, 1.3, 7, 2.0, 1.45},
                    RuleCase{"midHardKeeps", 3, 1.3, 0, 3, 1.3},
                    RuleCase{"midGood", 3, 1.3, 1, 5, 1.3},
                    RuleCase{"midEasy", 3, 1.3, 2, 9, 1.45},
                    RuleCase{"oneIsMid", 1, 1.3, 1, 5, 1.3},
                    RuleCase{"fiveIsLong", 5, 1.3, 1, 7, 1.3},
                    RuleCase{"longGoodTopFactor", 10, 2.5, 1, 25, 2.5},
                    RuleCase{"longEasyClamped", 10, 2.5, 2, 28, 2.5},
                    RuleCase{"longHardCappedByGrowth", 10, 2.5, 0, 12, 2.35},
                    RuleCase{"longHardBelowGrowth", 11, 1.3, 0, 13, 1.3},
                    RuleCase{"badRecordFactorZero", 0, 0, 1, 1, 1.3},
                    RuleCase{"negativeIntervalUsesLongRule", -2, 2.0, 1, -4, 2.0},
                    RuleCase{"factorAboveRangeClamped", 20, 3.0, 1, 50, 2.5}),
    [](const testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

// --- The local calendar day, across daylight-saving changes ---

struct DayCase
{
    const char *name;
    QDateTime now;
    QDateTime due;
    // True when the due date falls on a later local date than now, however few minutes lie between
    // them.
    bool early;
};

TEST(ReviewCalendar, EarlyReviewsCompareLocalDaysAcrossClockChanges)
{
    // Must come before the table, since berlin() builds its times in the zone active at that
    // moment.
    ScopedTimeZone zone("Europe/Berlin");
    // Dates decide, not elapsed time: 15 hours apart on one date is not early, while two minutes
    // across midnight is. On 29 March the clock jumps from 2:00 to 3:00, so 1:30 and 3:30 are one
    // real hour apart on the same date. A missing due time counts as not early.
    const DayCase cases[] = {
        {"sameDay", berlin(2026, 6, 1, 8, 0), berlin(2026, 6, 1, 23, 0), false},
        {"dayBefore", berlin(2026, 6, 1, 23, 59), berlin(2026, 6, 2, 0, 1), true},
        {"overdue", berlin(2026, 6, 3, 0, 1), berlin(2026, 6, 2, 23, 59), false},
        {"fallBackNight", berlin(2026, 10, 25, 23, 30), berlin(2026, 10, 26, 0, 10), true},
        {"springForwardDay", berlin(2026, 3, 29, 1, 30), berlin(2026, 3, 29, 3, 30), false},
        {"invalidDueNeverEarly", berlin(2026, 6, 1, 8, 0), QDateTime(), false},
    };
    for (const DayCase &c : cases)
        EXPECT_EQ(QlReviewSchedule::isEarly(c.now, c.due), c.early) << c.name;
}

TEST(ReviewCalendar, EndOfDayAndDueTimesFollowLocalClock)
{
    ScopedTimeZone zone("Europe/Berlin");
    // The 23-hour and 25-hour days end at 23:59:59 local time all the same.
    EXPECT_EQ(QlReviewSchedule::endOfLocalDay(berlin(2026, 3, 29, 1, 0)).toUTC(),
              QDateTime(QDate(2026, 3, 29), QTime(21, 59, 59), Qt::UTC));
    // By the evening Berlin is back on UTC+1, so 23:59:59 is 22:59:59 UTC; in March it is already
    // on UTC+2, which gives 21:59:59.
    EXPECT_EQ(QlReviewSchedule::endOfLocalDay(berlin(2026, 10, 25, 1, 0)).toUTC(),
              QDateTime(QDate(2026, 10, 25), QTime(22, 59, 59), Qt::UTC));
    // A one-day interval is 86,400 s: over the short night it lands an hour later on the
    // clock, over the long night an hour earlier.
    EXPECT_EQ(QlReviewSchedule::dueTime(berlin(2026, 3, 28, 23, 30), 1).toLocalTime(),
              berlin(2026, 3, 30, 0, 30));
    // Noon on the 24th is 10:00 UTC; 86,400 s later it is 10:00 UTC again, which winter time shows
    // as 11:00.
    EXPECT_EQ(QlReviewSchedule::dueTime(berlin(2026, 10, 24, 12, 0), 1).toLocalTime(),
              berlin(2026, 10, 25, 11, 0));
    // A twelfth of a day is 7,200 s, so short intervals are not rounded to whole days.
    EXPECT_EQ(QlReviewSchedule::dueTime(berlin(2026, 6, 1, 12, 0), 1.0 / 12.0),
              berlin(2026, 6, 1, 14, 0));
}

// --- Through the model tool ---

class Review : public NotebookFixture
{
protected:
    QList<store::Record *> records(const QString &noteid)
    {
        // Selects on the note id alone, whatever the action, notebook or state, so an empty result
        // shows that no Activity record was left at all.
        store::FetchRequest request(QStringLiteral("Activity"));
        request.setPredicateFormat(QStringLiteral("noteid = %@"), {noteid});
        request.setSortDescriptors({{QStringLiteral("time"), true}});
        return tool()->fetchRecords(request);
    }
    store::Record *pending(int n)
    {
        // False asks for the records not yet visited. Null is returned for several as well as for
        // none, so a non-null result also proves that the pending record is unique.
        QList<store::Record *> list = tool()->getSpacedRepetitionVisited(note(n), false);
        return list.size() == 1 ? list.first() : nullptr;
    }
    static QVariantMap info(store::Record *r)
    {
        // Missing or malformed JSON parses to an empty map, and numbers read from it then come out
        // as 0.
        return QJsonDocument::fromJson(r->valueForKey("info").toString().toUtf8())
            .object()
            .toVariantMap();
    }
    // A record as another device or an earlier day left it.
    store::Record *addRecord(int n, const QString &topicid, const QDateTime &time, bool visited,
                             const QVariantMap &values)
    {
        // The record goes into the main context unsaved; tests of the due lists and deck maps call
        // savedb() before they read.
        store::Record *r = mainContext()->insertNewObject(QStringLiteral("Activity"));
        r->setValueForKey("action", QStringLiteral("SpacedRepetition"));
        r->setValueForKey("noteid", nid(n));
        r->setValueForKey("topicid", topicid);
        r->setValueForKey("time", time);
        // A pending record has no visited value at all, rather than false, and the lookups must
        // still count it as pending.
        if (visited)
            r->setValueForKey("visited", true);
        r->setValueForKey(
            "info",
            QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(values)).toJson()));
        return r;
    }
    // Makes the note's pending record due an hour ago, as if its day had come.
    void makeDue(int n)
    {
        store::Record *p = pending(n);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_NE(p, nullptr);
        p->setValueForKey("time", QDateTime::currentDateTimeUtc().addSecs(-3600));
    }
    double daysUntilDue(int n)
    {
        // The result is negative once the record is overdue, and -1 also when there is no single
        // pending record, so callers compare with 0 or more.
        store::Record *p = pending(n);
        return p ? QDateTime::currentDateTimeUtc().msecsTo(p->valueForKey("time").toDateTime()) /
                       86400000.0
                 : -1;
    }
};

struct SequenceCase
{
    const char *name;
    // Grades in the order given; interval and factor are those of the pending record after the
    // last one.
    std::vector<int> grades;
    double interval;
    double factor;
};

class ReviewSequence : public Review, public testing::WithParamInterface<SequenceCase>
{
};

TEST_P(ReviewSequence, SchedulesEachReviewOnItsDueDay)
{
    const SequenceCase &c = GetParam();
    for (size_t i = 0; i < c.grades.size(); ++i) {
        // The first review has no pending record to move. Later ones must be made due, or they
        // would count as early and take the path that builds on history.
        if (i > 0)
            makeDue(16);
        ASSERT_TRUE(tool()->studyNoteEase(nid(16), c.grades[i])) << i;
    }
    store::Record *p = pending(16);
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(info(p).value("ivl").toDouble(), c.interval);
    EXPECT_NEAR(info(p).value("factor").toDouble(), c.factor, 1e-9);
    // The stored interval and the actual due time are checked separately; 0.001 days, about 86 s,
    // allows for the running time of the test.
    EXPECT_NEAR(daysUntilDue(16), c.interval, 0.001);
    // One history record per review after the first.
    EXPECT_EQ(tool()->getSpacedRepetitionVisited(note(16), true).size(),
              qsizetype(c.grades.size() - 1));
}

// The first review gives 1 day whatever its grade, and each later one starts from the interval
// before it. Good reviews climb 1, 5, 7; easy then gives 7 * 1.45 * 1.1 = 11.165, so 11, and hard
// on that gives 14.3 rounded to 14, less 1, so 13. The easy climb runs 1, 9, 16, 31 while the
// factor rises from 1.3 to 1.75.
INSTANTIATE_TEST_SUITE_P(
    Grades, ReviewSequence,
    testing::Values(SequenceCase{"firstReviewAnyGrade", {2}, 1, 1.3},
                    SequenceCase{"goodTwice", {1, 1}, 5, 1.3},
                    SequenceCase{"goodThrice", {1, 1, 1}, 7, 1.3},
                    SequenceCase{"thenEasy", {1, 1, 1, 2}, 11, 1.45},
                    SequenceCase{"thenHard", {1, 1, 1, 2, 0}, 13, 1.3},
                    SequenceCase{"hardFromStart", {0, 0, 0}, 1, 1.3},
                    SequenceCase{"easyClimb", {1, 2, 2, 2}, 31, 1.75}),
    [](const testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

TEST_F(Review, RefusesArchivedCopiesAndNotesThatDoNotExist)
{
    // The BACKUP$ prefix marks an archived copy, which is refused even with a valid grade.
    EXPECT_FALSE(tool()->studyNoteEase(QStringLiteral("BACKUP$x$2026"), 1));
    // An unknown id must not leave a record without notebook behind.
    EXPECT_FALSE(tool()->studyNoteEase(QStringLiteral("no-such-note"), 1));
    // Weak grades take another path through scheduling, so the refusal is checked for them as
    // well.
    EXPECT_FALSE(tool()->studyNoteEase(QStringLiteral("no-such-note"), -1));
    EXPECT_TRUE(records(QStringLiteral("no-such-note")).isEmpty());
    EXPECT_TRUE(tool()->getNoteTestInfo(QStringLiteral("no-such-note")).isEmpty());
}

TEST_F(Review, EarlyReviewBuildsOnLatestHistory)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The three records differ so that the source of a result shows. Good on the latest history,
    // 10 days with 2.0, gives 20; the older history would give 5 and the pending record 50.
    addRecord(17, topicA, now.addDays(-20), true, {{"ivl", 2}, {"factor", 2.0}, {"ease", 1}});
    addRecord(17, topicA, now.addDays(-10), true, {{"ivl", 10}, {"factor", 2.0}, {"ease", 1}});
    addRecord(17, topicA, now.addDays(3), false, {{"ivl", 20}, {"factor", 2.5}});
    // Predictions use the history too: L 10, F 2.0.
    const QVariantMap predicted = tool()->getNoteTestInfo(nid(17));
    EXPECT_DOUBLE_EQ(predicted.value("0").toDouble(), 12); // min(floor(18.5+.5)-1, 12)
    EXPECT_DOUBLE_EQ(predicted.value("1").toDouble(), 20);
    EXPECT_DOUBLE_EQ(predicted.value("2").toDouble(), 24); // max(22+1, floor(23.65+.5))

    ASSERT_TRUE(tool()->studyNoteEase(nid(17), 1));
    EXPECT_NEAR(daysUntilDue(17), 20, 0.001);
    // Two seeded reviews and the new one, oldest first, so last() is the review just made.
    const QList<store::Record *> history = tool()->getSpacedRepetitionVisited(note(17), true);
    ASSERT_EQ(history.size(), 3);
    // A history record keeps the interval the review started from, 10, while the new one of 20
    // goes to the pending record.
    EXPECT_EQ(info(history.last()).value("ivl").toDouble(), 10);
    EXPECT_EQ(info(history.last()).value("ease").toInt(), 1);

    // An early weak review without comment changes nothing; with a comment it is recorded.
    EXPECT_FALSE(tool()->studyNoteEase(nid(17), -1));
    // Unlike the refused call above, this one also brings the card forward from 20 days to now.
    EXPECT_TRUE(tool()->studyNoteEaseTimeIntervalCommentTextDrawing(nid(17), -1, 4.5,
                                                                    QStringLiteral("why?"), {}));
    EXPECT_NEAR(daysUntilDue(17), 0, 0.001);
}

TEST_F(Review, WeakReviewsMakeCardDueAndReplaceEachOtherWithinTheHour)
{
    ASSERT_TRUE(tool()->studyNoteEase(nid(18), 1));
    // Puts the card on its due day, so that the weak review is not handled as an early one.
    makeDue(18);
    ASSERT_TRUE(tool()->studyNoteEaseTimeIntervalCommentTextDrawing(
        nid(18), -2, 3, QStringLiteral("first"), QByteArray("ink")));
    store::Record *p = pending(18);
    ASSERT_NE(p, nullptr);
    // An interval of 0 puts the card back in the shortest band, where a good grade gives 1 day;
    // the factor is left as it was.
    EXPECT_EQ(info(p).value("ivl").toDouble(), 0);
    EXPECT_NEAR(info(p).value("factor").toDouble(), 1.3, 1e-9);
    QList<store::Record *> history = tool()->getSpacedRepetitionVisited(note(18), true);
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(info(history.first()).value("weakReview").toBool());
    // The grade -2 is stored as its absolute value, and weakReview tells it apart from an easy
    // review.
    EXPECT_EQ(info(history.first()).value("ease").toInt(), 2);
    EXPECT_EQ(history.first()->valueForKey("newtext").toString(), "first");
    EXPECT_EQ(history.first()->valueForKey("newmedia").toMap().value("drawing").toByteArray(),
              QByteArray("ink"));

    // The first weak review left the card due now, so this one is not early and is accepted
    // without a comment. It replaces the earlier history record, and the old text goes with it.
    ASSERT_TRUE(tool()->studyNoteEase(nid(18), -1));
    history = tool()->getSpacedRepetitionVisited(note(18), true);
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(history.first()->valueForKey("newtext").isNull());
    EXPECT_EQ(tool()->getSpacedRepetitionVisited(note(18), false).size(), 1);
}

TEST_F(Review, ExtraPendingRecordsAreDroppedAndMovedNotesStartAgain)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both records are overdue, so the review is not early and one of them must supply the base.
    // Interval 3 gives 5 days; interval 8 with 1.5 would give 12.
    addRecord(6, topicA, now.addDays(-2), false, {{"ivl", 3}, {"factor", 1.5}});
    addRecord(6, topicA, now.addDays(-1), false, {{"ivl", 8}, {"factor", 1.5}});
    ASSERT_TRUE(tool()->studyNoteEase(nid(6), 1));
    EXPECT_NEAR(daysUntilDue(6), 5, 0.001); // from the earliest pending record, ivl 3
    EXPECT_EQ(tool()->getSpacedRepetitionVisited(note(6), false).size(), 1);

    // Records are matched on the note's current notebook, so after the move those from topicA no
    // longer count and there is nothing to predict from.
    note(6)->setTopicid(topicB);
    EXPECT_TRUE(tool()->getSpacedRepetitionVisited(note(6), true).isEmpty());
    EXPECT_TRUE(tool()->getNoteTestInfo(nid(6)).isEmpty());
    // Easy would give more than a day on any earlier record; 1 day shows that this is handled as a
    // first review.
    ASSERT_TRUE(tool()->studyNoteEase(nid(6), 2));
    EXPECT_NEAR(daysUntilDue(6), 1, 0.001);
    EXPECT_EQ(pending(6)->valueForKey("topicid").toString(), topicB);
}

TEST_F(Review, DueListsEndWithTheLocalDay)
{
    // Set before the current date is read, so that today and the times built from it belong to the
    // same zone.
    ScopedTimeZone zone("Europe/Berlin");
    const QDate today = QDate::currentDate();
    const QDateTime lateToday(today, QTime(23, 30), Qt::LocalTime);
    const QDateTime earlyTomorrow(today.addDays(1), QTime(0, 10), Qt::LocalTime);
    const QDateTime nowUtc = QDateTime::currentDateTimeUtc();
    addRecord(16, topicA, lateToday, false, {});
    addRecord(17, topicA, earlyTomorrow, false, {});
    // 23 and 25 hours ago lie on either side of the limit for reminders; both are still due.
    addRecord(18, topicA, nowUtc.addSecs(-23 * 3600), false, {});
    addRecord(6, topicA, nowUtc.addSecs(-25 * 3600), false, {});
    addRecord(12, topicB, nowUtc.addSecs(-60), false, {});
    addRecord(7, topicA, nowUtc.addSecs(-60), true, {});
    ASSERT_TRUE(tool()->savedb());

    const QVariantMap due = tool()->getDueNotes(topicA);
    EXPECT_TRUE(due.contains(nid(16)));
    EXPECT_FALSE(due.contains(nid(17)));
    EXPECT_TRUE(due.contains(nid(18)));
    EXPECT_FALSE(due.contains(nid(7))); // history, not pending
    // n16, n18 and n06: everything pending up to the end of today, however long overdue.
    EXPECT_EQ(due.size(), 3);
    // A null notebook id lifts the notebook filter and adds n12 from topicB.
    EXPECT_EQ(tool()->getDueNotes(QString()).size(), 4);
    // The queue has no end date, so tomorrow's n17 joins the three that are due.
    EXPECT_EQ(tool()->getQueueNotes(topicA).size(), 4);
    EXPECT_EQ(tool()->getQueueNotes(topicA).value(nid(17)).toDateTime(), earlyTomorrow);

    QStringList reminded;
    for (store::Record *r : tool()->getNotificationNotes(topicA))
        reminded << r->valueForKey("noteid").toString();
    // Ascending by time: 23 hours ago, then today's and tomorrow's (when later than now).
    ASSERT_FALSE(reminded.isEmpty());
    EXPECT_EQ(reminded.first(), nid(18));
    // Overdue by 25 hours, it no longer gets a reminder, although the due list still holds it.
    EXPECT_FALSE(reminded.contains(nid(6)));
}

TEST_F(Review, ClearDueAndLookupByDate)
{
    ASSERT_TRUE(tool()->studyNoteEase(nid(16), 1));
    const QDateTime due = tool()->getDueDateOfNote(nid(16));
    ASSERT_TRUE(due.isValid());
    EXPECT_EQ(note(16)->dueDate(), due); // the note asks the tool
    EXPECT_NE(tool()->getSpacedRepetitionByDate(due), nullptr);
    // The lookup needs the exact time; a difference of 5 ms finds nothing.
    EXPECT_EQ(tool()->getSpacedRepetitionByDate(due.addMSecs(5)), nullptr);
    tool()->clearDueOfNote(nid(16));
    EXPECT_FALSE(tool()->getDueDateOfNote(nid(16)).isValid());
}

TEST_F(Review, DeckMapsFollowCardsAndLatestGrades)
{
    // A second card of the deck shows the reference note n13, so it reaches n14.
    insertNote(mainContext(), {{"noteid", "card13"},
                               {"topicid", topicC},
                               {"evernoteid", nid(13)},
                               {"zindex", 0x8000}});
    // This card shows no note, so it has no key in the content map and the size stays at 2.
    insertNote(mainContext(), {{"noteid", "loose"}, {"topicid", topicC}});
    ASSERT_TRUE(tool()->savedb());
    const QHash<QString, QVariantMap> content = tool()->getDeckContentMap(topicC);
    EXPECT_EQ(content.size(), 2);
    EXPECT_EQ(content.value(nid(12)).value("noteid").toString(), nid(11));
    EXPECT_EQ(content.value(nid(14)).value("noteid").toString(), "card13");
    // The map resolves the chain: the card was inserted with n13, but both the key and evernoteid
    // name n14.
    EXPECT_EQ(content.value(nid(14)).value("evernoteid").toString(), nid(14));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The latest record that has a grade decides, so 2 wins over the older 0 and the newest record
    // is passed over. The ease map is keyed by the card's own id, not by the note it shows.
    addRecord(11, topicC, now.addDays(-3), true, {{"ease", 0}});
    addRecord(11, topicC, now.addDays(-1), true, {{"ease", 2}});
    addRecord(11, topicC, now, true, {{"ivl", 1}}); // no grade: skipped
    ASSERT_TRUE(tool()->savedb());
    const QVariantMap eases = tool()->getDeckNotesEaseMap(topicC);
    EXPECT_EQ(eases.value(nid(11)).toInt(), 2);
}

TEST_F(Review, AutomaticQueueingOnlyWhenTheNotebookAsksAndOnce)
{
    // Declared before the observer and captured by reference, so the counter outlives the observer
    // object.
    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("RepetitionDirty"),
                                                     nullptr,
                                                     [&](const Notification &) { ++posted; });
    // Without the AutoRepetition option nothing is queued and no notification is posted.
    EXPECT_FALSE(tool()->checkStudyOfNoteTopicid(nid(17), topicA));
    tool()->getTopicFromId(topicA)->setOptions({{"AutoRepetition", true}});
    ASSERT_TRUE(tool()->savedb());
    EXPECT_TRUE(tool()->checkStudyOfNoteTopicid(nid(17), topicA));
    // Automatic queueing makes the note due at once, whereas a first graded review would put it a
    // day ahead.
    EXPECT_NEAR(daysUntilDue(17), 0, 0.001);
    // The pending record from the call above blocks a second one, so three calls post a single
    // notification.
    EXPECT_FALSE(tool()->checkStudyOfNoteTopicid(nid(17), topicA));
    EXPECT_EQ(posted, 1);
}

} // namespace
