// SPDX-License-Identifier: AGPL-3.0-or-later
// Review reminders and the board's count badges: the reminder schedule built on a worker and
// handed to the shell, review changes gathered into one upload request, and the number of
// due cards of the open deck on the play button.
#include "ReviewReminderHooks.h"
#include "ReviewSchedule.h"
#include "StudyCommands.h"
#include "StudyTimers.h"

#include <app/AppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>

#include <QCoreApplication>
#include <QPointer>

namespace remindercmd {

using B = QlUIZizidozevuController;
using Call = const StudyCommandCall &;

// Kept per StudyCommands and reached through state<BadgeState>(), so each board has its own count
// and badges.
struct BadgeState
{
    // The result of the last recalcDueCount. A redraw uses it without asking the store again.
    int dueCount = 0;
    // Weak pointers: a badge widget destroyed elsewhere reads as null here and doesn't dangle.
    QPointer<QWidget> dueBadge;
    QPointer<QWidget> layersBadge;
};

// Returned by reference so that setClockSource can replace it. While it is empty, refreshSchedule
// uses the system clock.
reviewreminders::ClockSource &clockSource()
{
    static reviewreminders::ClockSource source;
    return source;
}

// Replaced through setRunner. While it is empty, the schedule block goes to the application's
// AsyncTaskManager.
reviewreminders::Runner &runner()
{
    static reviewreminders::Runner run;
    return run;
}

// The schedule covers every deck of the store, whichever window asked: it needs no board, so
// that a window's board is not made for it.
void refreshSchedule(QObject *sender)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!app || !tool)
        return;
    // Stays empty when nothing usable is stored, and is passed on as such to the clock.
    std::optional<double> timeBase;
    const QVariant base = app->defaults()->objectForKey(QStringLiteral("quillon_reviewnotification_timebase"));
    if (base.isValid() && !base.isNull()) {
        bool ok = false;
        // A number is taken as it is. Failing that, a date becomes seconds since the start of 2001
        // in UTC, so midnight UTC on 2 January 2001 gives 86400.
        const double seconds = base.toDouble(&ok);
        if (ok)
            timeBase = seconds;
        else if (base.canConvert<QDateTime>() && base.toDateTime().isValid())
            timeBase = double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)
                                  .msecsTo(base.toDateTime()))
                       / 1000.0;
    }
    // Read here and captured by value, so the block never calls the clock hook itself and the
    // schedule keeps the time of the request.
    const reviewschedule::ScheduleClock clock =
        clockSource() ? clockSource()(timeBase) : reviewschedule::ScheduleClock::system(timeBase);
    // Cards studied a moment ago are read by the worker from the store.
    tool->savedb();
    // The sender serves only as the object of the final post. If it is destroyed while the
    // schedule is built, the post goes out with a null object.
    QPointer<QObject> asker(sender);
    auto block = [asker, clock] {
        std::shared_ptr<QlModelTool> worker = QlModelTool::sharedInstance();
        if (!worker)
            return;
        // Records the worker's context already holds could predate the save above, so they are
        // dropped before the schedule is built.
        if (store::Context *context = worker->managedObjectContext())
            context->reset();
        QVariantMap schedule = reviewschedule::build(*worker, clock);
        // The finished map is plain data, so it can be moved to the main thread, where the
        // observers of the post are called.
        AsyncTaskManager::performBlockOnMain([asker, schedule = std::move(schedule)] {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("UpdateUserNotifications"), asker.data(),
                {{QStringLiteral("notifyMap"), schedule}});
        });
    };
    // An installed runner takes precedence. With neither a runner nor a task manager the block is
    // dropped and nothing is posted.
    if (runner())
        runner()(std::move(block), tool);
    else if (AsyncTaskManager *manager = app->asyncTaskManager())
        manager->performBlockDbTool(std::move(block), tool);
}

// Runs through one named timer on the board, which is how a burst of review changes ends in a
// single "BookMetaDirty" post.
void repetitionDirty(StudyCommands &c)
{
    B &b = c.board();
    QPointer<B> board(&b);
    StudyTimers::shared().perform(&b, QStringLiteral("delaySyncRepetition"), 10, [board] {
        if (board)
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BookMetaDirty"),
                                                                      board.data());
    });
}

void refreshDueCount(StudyCommands &c)
{
    // placeBadge takes the present badge and returns the one to keep, so its result must be
    // written back or the next call would start from a stale badge.
    BadgeState &s = c.state<BadgeState>();
    s.dueBadge = reviewschedule::placeBadge(c.board().flashcardsBtn, s.dueCount, 0.8, s.dueBadge);
}

void refreshLayersBadge(StudyCommands &c)
{
    B &b = c.board();
    BadgeState &s = c.state<BadgeState>();
    s.layersBadge = reviewschedule::placeBadge(
        b.layersBtn, reviewreminders::layersBadgeCount(b.layers(), b.currTopic()), 0.6, s.layersBadge);
}

// Counts first, then redraws, because refreshDueCount shows whatever is stored. Without a tool or
// an open deck the count becomes 0.
void recalcDueCount(StudyCommands &c)
{
    B &b = c.board();
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    const QString deck = b.currTopic();
    c.state<BadgeState>().dueCount = tool && !deck.isEmpty() ? int(tool->getDueNotes(deck).size()) : 0;
    refreshDueCount(c);
}

} // namespace remindercmd

namespace reviewreminders {

// Affects refreshes that start afterwards; an empty function brings back the system clock.
void setClockSource(ClockSource source)
{
    remindercmd::clockSource() = std::move(source);
}

// The runner receives the block and the tool that was just saved. An empty function brings back
// the task manager.
void setRunner(Runner run)
{
    remindercmd::runner() = std::move(run);
}

// Can be called repeatedly: the observer is a named direct child of the application, and finding
// it means the work is done. Without an application object nothing is installed.
void installRefresh()
{
    QCoreApplication *app = QCoreApplication::instance();
    const QString name = QStringLiteral("reviewScheduleRefresh");
    if (!app || app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return; // installed already
    auto *observer = new QObject(app);
    // The name is what the test above searches for; without it a second call would add a second
    // observer and each request would build the schedule twice.
    observer->setObjectName(name);
    NotificationCenter::defaultCenter()->addObserver(
        observer, QStringLiteral("UpdateRepetitionNotifications"), nullptr,
        [](const Notification &n) { remindercmd::refreshSchedule(n.object); });
}

// Reads the stored count without a new query. A board whose command object is of another class
// gives 0.
int dueCount(QlUIZizidozevuController &board)
{
    auto *commands = dynamic_cast<StudyCommands *>(&board.studyCommands());
    return commands ? commands->state<remindercmd::BadgeState>().dueCount : 0;
}

QWidget *dueBadge(QlUIZizidozevuController &board)
{
    auto *commands = dynamic_cast<StudyCommands *>(&board.studyCommands());
    return commands ? commands->state<remindercmd::BadgeState>().dueBadge.data() : nullptr;
}

// Counts the entries other than the open topic: layers A, B, C with B open give 2. A repeated id
// counts each time, and with no open topic the result is 0.
int layersBadgeCount(const QStringList &layers, const QString &openTopic)
{
    if (openTopic.isEmpty())
        return 0;
    int n = 0;
    for (const QString &id : layers)
        n += id != openTopic ? 1 : 0;
    return n;
}

} // namespace reviewreminders

void addReminderCommands(StudyCommandTable &table)
{
    using namespace remindercmd;
    table.add(QStringLiteral("repetitionDirty:"), [](StudyCommands &c, Call) { repetitionDirty(c); });
    // This entry queries the store; refreshDueCount below only redraws the stored number.
    table.add(QStringLiteral("recalcDueCount"), [](StudyCommands &c, Call) { recalcDueCount(c); });
    // The theme changed: the badge takes the new tint.
    table.add(QStringLiteral("refreshDueCount"), [](StudyCommands &c, Call) { refreshDueCount(c); });
    table.add(QStringLiteral("refreshLayersBadge"), [](StudyCommands &c, Call) { refreshLayersBadge(c); });
}
