// SPDX-License-Identifier: AGPL-3.0-or-later
// The first-use task counters on a clock of the test's own: reports, stored records, back-offs,
// throttles and the temporary show flag.

#include <app/QlCoachTaskManager.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the coach task manager with a clock that moves only when a test moves it, so waits of up
// to thirty days are checked at once. The fixture hands the manager temporary defaults, that clock
// and a sink that turns each report into a line of text. Tests act on the manager, then compare
// the lines, the archived records or the answers it gives. A second manager made over the same
// defaults shows what was stored and what lived only in memory.
struct RecordedReports : QlCoachUsageSink
{
    void event(const QString &name, const QVariantMap &properties) override
    {
        // Only the "count" property is written out, as in "event OutlineWriting0x10 count=32". An
        // event without properties gets no suffix.
        lines << (properties.isEmpty() ? QStringLiteral("event %1").arg(name)
                                       : QStringLiteral("event %1 count=%2")
                                             .arg(name, properties.value("count").toString()));
    }
    void setUserProperty(const QString &name, const QVariant &value) override
    {
        lines << QStringLiteral("property %1=%2").arg(name, value.toString());
    }
    // Taking also empties the list, so each comparison sees only the reports since the last one,
    // and an empty result proves that a step was silent.
    QStringList take()
    {
        QStringList out = lines;
        lines.clear();
        return out;
    }
    QStringList lines;
};

class CoachTasks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath("coach.defaults"));
        coach = make();
    }
    // Each call makes another manager over the same defaults, clock and sink, which stands for a
    // later start of the program.
    std::unique_ptr<QlCoachTaskManager> make()
    {
        // The lambda reads the fixture's clock at each call, so moving the clock also moves time
        // for managers already made.
        auto m = std::make_unique<QlCoachTaskManager>(defaults.get(), [this] { return clock; });
        m->setUsageSink(reports);
        return m;
    }
    // Fractions count down to the millisecond: 60.5 becomes 60500 ms.
    void advance(double seconds) { clock = clock.addMSecs(qint64(seconds * 1000)); }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // manager goes before the defaults it holds a bare pointer to, and the defaults before the
    // folder with their file.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::shared_ptr<RecordedReports> reports = std::make_shared<RecordedReports>();
    std::unique_ptr<QlCoachTaskManager> coach;
};

TEST_F(CoachTasks, AFreshInstallationCountsNothingAndAllowsEveryHint)
{
    for (int i = 0; i < QlCoachTaskManager::taskCount; ++i)
        EXPECT_EQ(coach->count(QlCoachTaskManager::Task(i)), 0) << i;
    EXPECT_TRUE(coach->canShowCoachMark("anything"));
    EXPECT_TRUE(coach->canShowCoachMarkForTooltip("anything"));
    EXPECT_TRUE(coach->checkPDFHighlightTime());
    EXPECT_FALSE(coach->tempShowCoachMark());
    EXPECT_FALSE(coach->isPlaying());

    // Undecodable data reads as nothing and the next write replaces it.
    defaults->setObjectForKey(QByteArray("not an archive"), "quillon_coachtaskstatus");
    // A new manager is needed here because the counters are read when a manager is made.
    EXPECT_EQ(make()->taskAddFileCount(), 0);
}

TEST_F(CoachTasks, SettersReportFirstCompletionsAndPeriodicCounts)
{
    struct Step
    {
        const char *what;
        std::function<void(QlCoachTaskManager &)> act;
        QStringList reported;
    };
    // The steps share one manager, so their order is part of the test. A first completion is the
    // change from 0 to 1, and the EPUB and PDF highlights share one, as do the outline drag and
    // swipe: whichever comes second is silent. Periodic reports look at the new value alone, so
    // the jump from 2 to 16 files reports 16.
    const Step steps[] = {
        {"first added file", [](auto &c) { c.setTaskAddFileCount(1); },
         {"event BookImportTaskFinished", "property BookImportTaskFinished=true"}},
        {"second added file", [](auto &c) { c.setTaskAddFileCount(2); }, {}},
        {"sixteenth added file", [](auto &c) { c.setTaskAddFileCount(16); },
         {"property taskAddFileCount=16"}},
        {"an EPUB highlight first", [](auto &c) { c.setTaskEPUBHighlightCount(1); },
         {"event BookHighlightTaskFinished", "property BookHighlightTaskFinished=true"}},
        {"then the first PDF highlight is silent", [](auto &c) { c.setTaskPDFHighlightCount(1); }, {}},
        {"an outline drag first", [](auto &c) { c.setTaskOutlineDragCount(1); },
         {"event OutlineOrganizeTaskFinished", "property OutlineOrganizeTaskFinished=true"}},
        {"then the first swipe is silent", [](auto &c) { c.setTaskOutlineSwipeCount(1); }, {}},
        {"arranging reports every eighth", [](auto &c) { c.setTaskMindMapArrangeCount(8); },
         {"property taskMindMapArrangeCount=8"}},
        {"moving every sixteenth only", [](auto &c) { c.setTaskMindMapMoveCount(8); }, {}},
        {"outline writing reports an event", [](auto &c) { c.setTaskOutlineWriteCount(32); },
         {"event OutlineWriting0x10 count=32"}},
        {"map writing too", [](auto &c) { c.setTaskMindMapWriteCount(16); },
         {"event MindMapWritingNew0x10 count=16"}},
        {"a counter without reports", [](auto &c) { c.setTaskCorvanelleCount(16); }, {}},
        {"a first comment", [](auto &c) { c.setTaskNoteCommentCount(1); },
         {"event NoteCommentTaskFinished", "property NoteCommentTaskFinished=true"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act(*coach);
        EXPECT_EQ(reports->take(), s.reported);
    }

    // 0 to 0 is no first completion but 0 is a multiple of the step.
    QTemporaryDir other;
    UserDefaults otherDefaults(other.filePath("d"));
    // Built by hand because make() would use the shared defaults, where this counter already
    // stands at 16.
    auto fresh = std::make_unique<QlCoachTaskManager>(&otherDefaults, [this] { return clock; });
    fresh->setUsageSink(reports);
    fresh->setTaskAddFileCount(0);
    EXPECT_EQ(reports->take(), QStringList{"property taskAddFileCount=0"});
}

TEST_F(CoachTasks, CountersAreOneArchivedRecordReadWhenMade)
{
    coach->setTaskAddFileCount(3);
    coach->setTaskOutlinePinchCount(2);
    coach->setTaskMindMapWriteCount(7);
    const Result<QVariant> stored =
        Archive::decode(defaults->dataForKey("quillon_coachtaskstatus"));
    ASSERT_TRUE(stored.ok());
    const QVariantMap record = stored->toMap();
    // The record holds every counter, not just the changed ones: taskOCRCount was never set and is
    // still stored as 0.
    EXPECT_EQ(record.size(), QlCoachTaskManager::taskCount);
    EXPECT_EQ(record.value("taskAddFileCount"), QVariant(qlonglong(3)));
    EXPECT_EQ(record.value("taskOCRCount"), QVariant(qlonglong(0)));

    auto again = make();
    EXPECT_EQ(again->taskAddFileCount(), 3);
    EXPECT_EQ(again->taskOutlinePinchCount(), 2);
    EXPECT_EQ(again->taskMindMapWriteCount(), 7);
    // Read only when made: a later change by someone else is not seen.
    again->setTaskAddFileCount(9);
    EXPECT_EQ(coach->taskAddFileCount(), 3);
}

TEST_F(CoachTasks, ShowRecordsBackOffStrictlyLongerWithEveryShowing)
{
    struct Case
    {
        int shown;
        double after;
        bool mark, tooltip;
    };
    // The waits that the rows pin down, each to be exceeded and not merely reached: a mark needs
    // 3600 s after one showing, 86400 s after two and 2592000 s after three. A tooltip needs 60 s
    // after one, 600 s after two, 3600 s after four and 86400 s after five. So one showing and
    // 3600 s allows the tooltip but not the mark, which has to wait for 3601 s.
    const Case cases[] = {
        {1, 59, false, false},     {1, 60, false, false},    {1, 60.5, false, true},
        {1, 3600, false, true},    {1, 3601, true, true},    {2, 600, false, false},
        {2, 601, false, true},     {2, 86400, false, true},  {2, 86401, true, true},
        {3, 3601, false, true},    {4, 3600, false, false},  {4, 3601, false, true},
        {5, 3601, false, false},   {5, 86400, false, false}, {5, 86401, false, true},
        {3, 2592000, false, true}, {3, 2592001, true, true},
    };
    int i = 0;
    for (const Case &c : cases) {
        // A name of its own for each row keeps showings from adding up across rows.
        const QString name = QStringLiteral("mark%1").arg(i++);
        SCOPED_TRACE(QStringLiteral("%1 showings, %2 s").arg(c.shown).arg(c.after).toStdString());
        // All showings fall on the same moment, so the wait is measured from there and only their
        // number differs.
        for (int k = 0; k < c.shown; ++k)
            coach->showCoachMark(name);
        EXPECT_EQ(coach->showCount(name), c.shown);
        const QDateTime shownAt = clock;
        advance(c.after);
        EXPECT_EQ(coach->canShowCoachMark(name), c.mark);
        EXPECT_EQ(coach->canShowCoachMarkForTooltip(name), c.tooltip);
        clock = shownAt;
    }

    // The records are archived dictionaries, read afresh by a manager made later.
    coach->showCoachMark("showCorvanelleCoachMark");
    const Result<QVariant> times = Archive::decode(defaults->dataForKey("quillon_coachmark_showtime"));
    ASSERT_TRUE(times.ok());
    EXPECT_EQ(times->toMap().value("showCorvanelleCoachMark").toDateTime(), clock);
    auto later = make();
    EXPECT_EQ(later->showCount("showCorvanelleCoachMark"), 1);
    // The clock has not moved since the showing, so a new manager that refuses must have read the
    // stored time.
    EXPECT_FALSE(later->canShowCoachMarkForTooltip("showCorvanelleCoachMark"));
    // A negative count waits for nothing.
    defaults->setObjectForKey(Archive::encode(QVariantMap{{"odd", -2}}), "quillon_coachmark_showcount");
    defaults->setObjectForKey(Archive::encode(QVariantMap{{"odd", clock}}), "quillon_coachmark_showtime");
    // Half a second is far below the shortest regular wait of 60 s, so the answer can't come from
    // a wait that has run out.
    advance(0.5);
    EXPECT_TRUE(later->canShowCoachMark("odd"));
}

TEST_F(CoachTasks, ThrottlesAnswerOncePerThirtySecondsWithoutMovingTheirMoment)
{
    using Check = bool (QlCoachTaskManager::*)();
    const Check checks[] = {&QlCoachTaskManager::checkPDFHighlightTime,
                            &QlCoachTaskManager::checkEPUBHighlightTime,
                            &QlCoachTaskManager::checkMindMapAddChildTime,
                            &QlCoachTaskManager::checkOutlineSwipeTime};
    // The refusal at 20 s must not restart the period. If it did, the check at 31 s would come
    // only 11 s later and be refused too.
    for (Check check : checks) {
        const QDateTime start = clock;
        EXPECT_TRUE((coach.get()->*check)());
        advance(20);
        EXPECT_FALSE((coach.get()->*check)());
        advance(11); // 31 s after the first
        EXPECT_TRUE((coach.get()->*check)());
        // The next check begins 69 s after this one last answered yes, well past the thirty
        // seconds.
        clock = start.addSecs(100);
    }
    EXPECT_TRUE(coach->taskOutlineSwipeTime().isValid());
    // The moments are not stored.
    EXPECT_TRUE(make()->checkOutlineSwipeTime());
}

TEST_F(CoachTasks, TheTemporaryFlagHoldsFiveSecondsAfterItWasLastSet)
{
    coach->setTempShowCoachMark(true);
    advance(3);
    coach->setTempShowCoachMark(true);
    // Setting the flag again at 3 s moves its end from 5 s to 8 s: it still holds at 7.9 s and is
    // gone at 8.1 s.
    advance(4.9); // 7.9 s after the first setting
    EXPECT_TRUE(coach->tempShowCoachMark());
    advance(0.2);
    EXPECT_FALSE(coach->tempShowCoachMark());
    coach->setTempShowCoachMark(true);
    // Clearing works at once, without waiting for the five seconds to pass.
    coach->setTempShowCoachMark(false);
    EXPECT_FALSE(coach->tempShowCoachMark());
}

// Accepts every tour and notes it, so once it is installed a refusal can only come from the
// manager.
struct CountingTours : QlCoachTours
{
    bool isAvailable() const override { return true; }
    bool startTour(Tour tour) override
    {
        started << tour;
        return true;
    }
    QList<Tour> started;
};

TEST_F(CoachTasks, ToursStartOnlyWhenNoneStagesOrPlays)
{
    EXPECT_FALSE(coach->startTour(QlCoachTours::EditCard)); // nothing installed: not available
    auto tours = std::make_shared<CountingTours>();
    coach->setTours(tours);
    EXPECT_TRUE(coach->startTour(QlCoachTours::EditCard));
    coach->setStaging(true);
    EXPECT_FALSE(coach->startTour(QlCoachTours::Flashcards));
    // Staging is switched off again so that the next refusal is due to the occupied slot alone.
    coach->setStaging(false);
    auto overlay = std::make_unique<QWidget>();
    coach->setTourSlot(QlCoachTours::EditCard, overlay.get());
    EXPECT_TRUE(coach->isPlaying());
    EXPECT_FALSE(coach->startTour(QlCoachTours::Flashcards));
    // A torn-down overlay leaves no stale slot.
    overlay.reset();
    // Nobody cleared the slot: destroying the widget is enough to end the playing state, and the
    // next tour may start.
    EXPECT_FALSE(coach->isPlaying());
    EXPECT_TRUE(coach->startTour(QlCoachTours::Flashcards));
    // Of the five attempts only two reached the tours. The refused ones were stopped before the
    // call.
    EXPECT_EQ(tours->started, (QList<QlCoachTours::Tour>{QlCoachTours::EditCard, QlCoachTours::Flashcards}));
}

} // namespace
