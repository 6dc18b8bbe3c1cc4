// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlCoachTaskManager.h"

#include <platform/foundation/ProviderSlot.h>

#include <typeinfo>

#include "AppDelegate.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/UserDefaults.h>

#include <QVariantMap>

#include <algorithm>

// Counts first-use actions, passes milestones to a usage sink and rations how often hints appear.
// setCount() compares the old counter with the new one, looks up what to send in kReports, then
// writes all counters to the defaults. Coach marks and tooltips share show records kept by name,
// so showCoachMark() has to be called at each showing for the back-off checks to take effect. The
// throttle times, the temporary flag and the tour slots live in memory and start empty with each
// manager.
QlCoachUsageSink::~QlCoachUsageSink() = default;
QlCoachTours::~QlCoachTours() = default;

namespace {

const QString kTaskStatus = QStringLiteral("quillon_coachtaskstatus");
const QString kShowCount = QStringLiteral("quillon_coachmark_showcount");
const QString kShowTime = QStringLiteral("quillon_coachmark_showtime");
const QString kTempReset = QStringLiteral("tempShowCoachMarkReset");
constexpr int kTempSeconds = 5;
constexpr int kThrottleSeconds = 30;

// Expanded from the same list as the Task enum, so a task's value is its index here. The text is
// also the stored key: reordering the list keeps saved counts, while renaming an entry makes it
// start again from zero.
const char *const kTaskNames[] = {
#define QL_COACH_NAME(get, Set) #get,
    QL_COACH_TASKS(QL_COACH_NAME)
#undef QL_COACH_NAME
};

// How each setter reports: the first completion (with the paired task that silences it, if
// any) and the periodic count.
enum class Periodic { None, UserProperty, CountEvent };
struct CoachReport
{
    QlCoachTaskManager::Task task;
    const char *finished;                 // first completion, or nullptr
    int pairedWith;                       // a task that must still be 0, or -1
    bool finishedAsProperty;              // the completion also sets a user property
    Periodic periodic;
    // The periodic message goes out when the new count is a multiple of this: with 16, at 16, 32
    // and 48, and also at 0. It must not be zero in a row with a periodic kind, because setCount()
    // divides by it.
    int step;
    // Read for CountEvent rows; UserProperty rows go out under the task name.
    const char *periodicName;             // nullptr: the task's own name
};

using T = QlCoachTaskManager;
// Two pairs of rows share a completion name and point at each other. If a PDF highlight comes
// first it sends the completion, and a later first EPUB highlight finds the PDF counter above 0
// and stays silent. Tasks without a row are counted and stored but send nothing.
const CoachReport kReports[] = {
    {T::taskAddFileCountTask, "BookImportTaskFinished", -1, true, Periodic::UserProperty, 16, nullptr},
    {T::taskPDFHighlightCountTask, "BookHighlightTaskFinished", T::taskEPUBHighlightCountTask, true,
     Periodic::UserProperty, 16, nullptr},
    {T::taskEPUBHighlightCountTask, "BookHighlightTaskFinished", T::taskPDFHighlightCountTask, true,
     Periodic::UserProperty, 16, nullptr},
    {T::taskMindMapAddChildCountTask, "MindMapOrganizeTaskFinished", -1, true, Periodic::UserProperty,
     16, nullptr},
    {T::taskNoteCommentCountTask, "NoteCommentTaskFinished", -1, true, Periodic::UserProperty, 16,
     nullptr},
    {T::taskNoteTitleCountTask, "NoteTitleTaskFinished", -1, true, Periodic::UserProperty, 16, nullptr},
    {T::taskOutlinePinchCountTask, "OutlinePinchTaskFinished", -1, true, Periodic::UserProperty, 16,
     nullptr},
    {T::taskOutlineSwipeCountTask, "OutlineOrganizeTaskFinished", T::taskOutlineDragCountTask, true,
     Periodic::UserProperty, 16, nullptr},
    {T::taskOutlineDragCountTask, "OutlineOrganizeTaskFinished", T::taskOutlineSwipeCountTask, true,
     Periodic::UserProperty, 16, nullptr},
    {T::taskVIDEOHighlightCountTask, nullptr, -1, false, Periodic::UserProperty, 16, nullptr},
    {T::taskMindMapNewGroupCountTask, nullptr, -1, false, Periodic::UserProperty, 16, nullptr},
    {T::taskNewHashtagCountTask, nullptr, -1, false, Periodic::UserProperty, 16, nullptr},
    {T::taskMindMapMoveCountTask, nullptr, -1, false, Periodic::UserProperty, 16, nullptr},
    {T::taskMindMapArrangeCountTask, nullptr, -1, false, Periodic::UserProperty, 8, nullptr},
    {T::taskWebToEPUBCountTask, nullptr, -1, false, Periodic::UserProperty, 16, nullptr},
    {T::taskOutlineWriteCountTask, nullptr, -1, false, Periodic::CountEvent, 16, "OutlineWriting0x10"},
    {T::taskMindMapWriteCountTask, nullptr, -1, false, Periodic::CountEvent, 16, "MindMapWritingNew0x10"},
};

const CoachReport *coachReportOf(QlCoachTaskManager::Task task)
{
    for (const CoachReport &r : kReports) {
        if (r.task == task)
            return &r;
    }
    return nullptr;
}

// Back-offs by times shown: coach marks wait an hour, a day, then thirty days; tooltips a
// minute, ten minutes, an hour (three and four showings), then a day.
qint64 coachBackoff(int shown, bool tooltip)
{
    // Zero does not get this far, since backedOff() answers first for a name with no showings.
    if (shown < 0)
        return 0;
    if (!tooltip)
        return shown == 1 ? 3600 : shown == 2 ? 86400 : 2592000;
    if (shown == 1)
        return 60;
    if (shown == 2)
        return 600;
    if (shown <= 4)
        return 3600;
    return 86400;
}

} // namespace

QlCoachTaskManager *QlCoachTaskManager::sharedInstance()
{
    // Lives until the process ends, past the application object's teardown.
    static QlCoachTaskManager *manager = new QlCoachTaskManager();
    return manager;
}

QlCoachTaskManager::QlCoachTaskManager(UserDefaults *defaults, std::function<QDateTime()> clock)
    : m_defaults(defaults)
    , m_clock(std::move(clock))
    , m_sink(std::make_shared<QlCoachUsageSink>())
    , m_tours(std::make_shared<QlCoachTours>())
{
    // Counters are read once, from whatever defaults() resolves to at this moment. Without given
    // defaults that depends on whether the application delegate already exists, while each later
    // write resolves it again.
    load();
}

QlCoachTaskManager::~QlCoachTaskManager()
{
    // The delayed flag reset captures this manager, so it must not fire after destruction.
    DelayedCall::cancelAll(&m_timers);
}

void QlCoachTaskManager::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void QlCoachTaskManager::setUsageSink(std::shared_ptr<QlCoachUsageSink> sink)
{
    // m_sink is never left null, so the other methods call through it without a check.
    m_sink = sink ? std::move(sink) : std::make_shared<QlCoachUsageSink>();
}

bool QlCoachTaskManager::hasUsageSink() const
{
    const QlCoachUsageSink &sink = *m_sink;
    // Compares the dynamic type: a subclass counts as a real sink, while an instance of the base
    // class itself does not, even if passed in explicitly.
    return typeid(sink) != typeid(QlCoachUsageSink);
}

// The condition holds while the dropping sink is in place; evaluating it creates the shared
// manager if there is none yet.
PROVIDER_SLOT("QlCoachTaskManager::setUsageSink",
              [] { return !QlCoachTaskManager::sharedInstance()->hasUsageSink(); });

void QlCoachTaskManager::setTours(std::shared_ptr<QlCoachTours> tours)
{
    m_tours = tours ? std::move(tours) : std::make_shared<QlCoachTours>();
}

QDateTime QlCoachTaskManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

UserDefaults *QlCoachTaskManager::defaults() const
{
    if (m_defaults)
        return m_defaults;
    const AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
}

QString QlCoachTaskManager::taskName(Task task)
{
    return task >= 0 && task < taskCount ? QString::fromLatin1(kTaskNames[task]) : QString();
}

// Absent or undecodable data gives an empty map, so callers carry on as if nothing had been
// recorded, and the next write replaces the old data.
QVariantMap QlCoachTaskManager::readRecord(const QString &key) const
{
    const QByteArray data = defaults()->dataForKey(key);
    if (data.isEmpty())
        return {};
    const Result<QVariant> decoded = Archive::decodeAs(data, Archive::Type::Map);
    return decoded ? decoded->toMap() : QVariantMap();
}

void QlCoachTaskManager::load()
{
    const QVariantMap status = readRecord(kTaskStatus);
    for (int i = 0; i < taskCount; ++i) {
        const QVariant v = status.value(taskName(Task(i)));
        // A task with no stored entry yields an invalid variant, which cannot convert and so
        // counts as 0.
        m_counts[i] = v.canConvert<int>() ? v.toInt() : 0;
    }
}

void QlCoachTaskManager::sync()
{
    QVariantMap status;
    for (int i = 0; i < taskCount; ++i)
        status.insert(taskName(Task(i)), qlonglong(m_counts[i]));
    defaults()->setObjectForKey(Archive::encode(status), kTaskStatus);
}

void QlCoachTaskManager::setCount(Task task, int count)
{
    if (task < 0 || task >= taskCount)
        return;
    const int old = m_counts[task];
    const CoachReport *report = coachReportOf(task);
    // The completion needs a step from 0 to non-zero, so this test must run before the new count
    // is stored. A counter set back to 0 can complete again.
    if (report && report->finished && old == 0 && count != 0
        && (report->pairedWith < 0 || m_counts[report->pairedWith] == 0)) {
        const QString name = QString::fromLatin1(report->finished);
        m_sink->event(name, {});
        if (report->finishedAsProperty)
            m_sink->setUserProperty(name, true);
    }
    m_counts[task] = count;
    // Only the value being set is tested: going from 15 to 16 sends 16, going from 15 to 17 sends
    // nothing, and setting 16 twice sends it twice.
    if (report && report->periodic != Periodic::None && count % report->step == 0) {
        if (report->periodic == Periodic::UserProperty)
            m_sink->setUserProperty(taskName(task), count);
        else
            m_sink->event(QString::fromLatin1(report->periodicName), {{QStringLiteral("count"), count}});
    }
    sync();
}

void QlCoachTaskManager::showCoachMark(const QString &name)
{
    QVariantMap counts = readRecord(kShowCount);
    QVariantMap times = readRecord(kShowTime);
    times.insert(name, now());
    counts.insert(name, qlonglong(counts.value(name).toLongLong() + 1));
    defaults()->setObjectForKey(Archive::encode(counts), kShowCount);
    defaults()->setObjectForKey(Archive::encode(times), kShowTime);
}

int QlCoachTaskManager::showCount(const QString &name) const
{
    return readRecord(kShowCount).value(name).toInt();
}

bool QlCoachTaskManager::backedOff(const QString &name, bool tooltip) const
{
    const QVariantMap counts = readRecord(kShowCount);
    const QVariantMap times = readRecord(kShowTime);
    const qlonglong n = counts.value(name).toLongLong();
    const QDateTime t = times.value(name).toDateTime();
    // Both records are needed; a name without a valid time or with a zero count may be shown.
    if (!t.isValid() || n == 0)
        return false;
    const qint64 elapsedMs = t.msecsTo(now());
    // The clamp makes the stored 64-bit count fit an int without changing the wait, which stays
    // the same above four showings. The product is 64-bit because thirty days is 2,592,000,000 ms,
    // too large for a 32-bit int.
    const qint64 backoffMs = coachBackoff(int(std::clamp<qlonglong>(n, -1, 1000)), tooltip) * 1000;
    // A tooltip shown three times, last 50 minutes ago, has 3,000,000 ms elapsed against 3,600,000
    // and is held back. Exactly at the limit it is still held back, as it is when the clock has
    // been set to before the last showing.
    return !(elapsedMs > backoffMs);
}

bool QlCoachTaskManager::canShowCoachMark(const QString &name) const
{
    return !backedOff(name, false);
}

bool QlCoachTaskManager::canShowCoachMarkForTooltip(const QString &name) const
{
    return !backedOff(name, true);
}

// Asking uses up the permission, since a true answer stores the current time. A refusal leaves the
// time alone, so calls at 0, 20 and 31 seconds give true, false, true. The field is the index into
// m_times that the matching accessors use.
bool QlCoachTaskManager::throttle(int field)
{
    const QDateTime at = now();
    const QDateTime &last = m_times[field];
    if (last.isValid() && last.msecsTo(at) < kThrottleSeconds * 1000)
        return false;
    m_times[field] = at;
    return true;
}

bool QlCoachTaskManager::checkPDFHighlightTime()
{
    return throttle(0);
}

bool QlCoachTaskManager::checkEPUBHighlightTime()
{
    return throttle(1);
}

bool QlCoachTaskManager::checkMindMapAddChildTime()
{
    return throttle(2);
}

bool QlCoachTaskManager::checkOutlineSwipeTime()
{
    return throttle(3);
}

bool QlCoachTaskManager::tempShowCoachMark() const
{
    // The clock decides as well as the timer, so a flag whose five seconds have run out reads
    // false even before the timer fires.
    return m_temp && (!m_tempUntil.isValid() || now() < m_tempUntil);
}

void QlCoachTaskManager::setTempShowCoachMark(bool flag)
{
    m_temp = flag;
    // The old deadline may stay, because tempShowCoachMark() tests m_temp first.
    if (!flag)
        return;
    m_tempUntil = now().addSecs(kTempSeconds);
    DelayedCall::perform(&m_timers, kTempReset, kTempSeconds * 1000, [this] { m_temp = false; });
}

bool QlCoachTaskManager::isPlaying() const
{
    // A QPointer turns null when its widget is destroyed, so a deleted overlay frees its slot
    // without a call here.
    for (const QPointer<QWidget> &slot : m_slots) {
        if (slot)
            return true;
    }
    return false;
}

void QlCoachTaskManager::setTourSlot(QlCoachTours::Tour tour, QWidget *overlay)
{
    // Filling a slot leaves m_staging as it is; setStaging() is what changes it.
    if (tour >= 0 && tour < QlCoachTours::tourCount)
        m_slots[tour] = overlay;
}

void QlCoachTaskManager::clearTourSlots()
{
    // Only the references are dropped; the overlay widgets are not closed or deleted.
    for (QPointer<QWidget> &slot : m_slots)
        slot = nullptr;
}

bool QlCoachTaskManager::startTour(QlCoachTours::Tour tour)
{
    // Staging is checked as well as playing, because a tour being prepared has no overlay in a
    // slot yet and isPlaying() alone would let a second one start.
    if (m_staging || isPlaying() || !m_tours->isAvailable())
        return false;
    return m_tours->startTour(tour);
}
