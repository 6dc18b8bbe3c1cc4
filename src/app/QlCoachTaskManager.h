// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one record of the user's progress through the first-use tasks, shared by every pane:
// the task counters (bumped once per user action, read to decide on first-use hints), the
// show records of named coach marks and tooltips with their growing back-offs, the 30-second
// hint throttles, the temporary show flag, and the slots of the guided tours. Main thread only.
//
// The counters are kept as one archived dictionary under "quillon_coachtaskstatus", read once
// when the manager is made and written whole after every change; the show records under
// "quillon_coachmark_showcount" and "quillon_coachmark_showtime", read afresh on every check.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class UserDefaults;

// The usage-analytics side of the counters: first completions and periodic counts. The build
// has no analytics client, so the default sink drops everything.
class QlCoachUsageSink
{
public:
    virtual ~QlCoachUsageSink();
    virtual void event(const QString &name, const QVariantMap &properties)
    {
        Q_UNUSED(name)
        Q_UNUSED(properties)
    }
    virtual void setUserProperty(const QString &name, const QVariant &value)
    {
        Q_UNUSED(name)
        Q_UNUSED(value)
    }
};

// The guided tours, the tutorial and the video guide as the shell reaches them. The guidance
// library installs the real ones at start-up; until then nothing is available and every start
// is refused.
class QlCoachTours
{
public:
    enum Tour { BookImport, HighlightAndCorvanelle, EditCard, Flashcards, OutlineAndMindmap };
    static constexpr int tourCount = 5;

    virtual ~QlCoachTours();
    virtual bool isAvailable() const { return false; }
    // Starts the tour; false when it cannot run here.
    virtual bool startTour(Tour tour)
    {
        Q_UNUSED(tour)
        return false;
    }
    virtual bool showTutorial(QWidget *window)
    {
        Q_UNUSED(window)
        return false;
    }
    // The list of guide videos beside the guide player, presented over `window`.
    virtual bool showVideoGuide(QWidget *window)
    {
        Q_UNUSED(window)
        return false;
    }
};

// Counters in stored order; the name is the property and the stored key.
#define QL_COACH_TASKS(X)                                                                       \
    X(taskOCRCount, TaskOCRCount)                                                               \
    X(taskAddFileCount, TaskAddFileCount)                                                       \
    X(taskVIDEOHighlightCount, TaskVIDEOHighlightCount)                                         \
    X(taskPDFHighlightCount, TaskPDFHighlightCount)                                             \
    X(taskEPUBHighlightCount, TaskEPUBHighlightCount)                                           \
    X(taskHighlightSketchCount, TaskHighlightSketchCount)                                       \
    X(taskMindMapAddChildCount, TaskMindMapAddChildCount)                                       \
    X(taskMindMapNewGroupCount, TaskMindMapNewGroupCount)                                       \
    X(taskNoteCommentCount, TaskNoteCommentCount)                                               \
    X(taskNoteTitleCount, TaskNoteTitleCount)                                                   \
    X(taskSNSShareCount, TaskSNSShareCount)                                                     \
    X(taskOutlinePinchCount, TaskOutlinePinchCount)                                             \
    X(taskOutlineSwipeCount, TaskOutlineSwipeCount)                                             \
    X(taskOutlineDragCount, TaskOutlineDragCount)                                               \
    X(taskViewOutlineCount, TaskViewOutlineCount)                                               \
    X(taskViewMindMapCount, TaskViewMindMapCount)                                               \
    X(taskViewEvernoteAuthCount, TaskViewEvernoteAuthCount)                                     \
    X(taskWebToEPUBCount, TaskWebToEPUBCount)                                                   \
    X(taskNewHashtagCount, TaskNewHashtagCount)                                                 \
    X(taskMindMapMoveCount, TaskMindMapMoveCount)                                               \
    X(taskMindMapArrangeCount, TaskMindMapArrangeCount)                                         \
    X(taskDisplayModeChangeCount, TaskDisplayModeChangeCount)                                   \
    X(taskDragToNoteCount, TaskDragToNoteCount)                                                 \
    X(taskCorvanelleCount, TaskCorvanelleCount)                                                 \
    X(taskMindMapWriteCount, TaskMindMapWriteCount)                                             \
    X(taskOutlineWriteCount, TaskOutlineWriteCount)

class QlCoachTaskManager
{
public:
    enum Task {
#define QL_COACH_ENUM(get, Set) get##Task,
        QL_COACH_TASKS(QL_COACH_ENUM)
#undef QL_COACH_ENUM
        taskCount
    };

    // The one manager, over the application's defaults (the standard suite without an
    // application delegate); made on first use.
    static QlCoachTaskManager *sharedInstance();

    // A manager over the given defaults (tests); nullptr: the application's defaults, looked up
    // at every write.
    explicit QlCoachTaskManager(UserDefaults *defaults = nullptr,
                                std::function<QDateTime()> clock = {});
    ~QlCoachTaskManager();
    QlCoachTaskManager(const QlCoachTaskManager &) = delete;
    QlCoachTaskManager &operator=(const QlCoachTaskManager &) = delete;

    void setClock(std::function<QDateTime()> clock);
    void setUsageSink(std::shared_ptr<QlCoachUsageSink> sink); // nullptr: the dropping sink
    bool hasUsageSink() const;
    void setTours(std::shared_ptr<QlCoachTours> tours);        // nullptr: none available
    QlCoachTours &tours() const { return *m_tours; }

#define QL_COACH_ACCESSORS(get, Set)                                                            \
    int get() const { return m_counts[get##Task]; }                                            \
    void set##Set(int count) { setCount(get##Task, count); }
    QL_COACH_TASKS(QL_COACH_ACCESSORS)
#undef QL_COACH_ACCESSORS

    int count(Task task) const { return m_counts[task]; }
    void setCount(Task task, int count);
    static QString taskName(Task task);

    // Writes all counters.
    void sync();

    // Show records: whether a mark of that name may be shown again under the long back-off
    // (coach marks) or the short one (tooltips); recording one more showing now.
    bool canShowCoachMark(const QString &name) const;
    bool canShowCoachMarkForTooltip(const QString &name) const;
    void showCoachMark(const QString &name);
    int showCount(const QString &name) const;

    // True at most once per 30 seconds each.
    bool checkPDFHighlightTime();
    bool checkEPUBHighlightTime();
    bool checkMindMapAddChildTime();
    bool checkOutlineSwipeTime();
    QDateTime taskPDFHighlightTime() const { return m_times[0]; }
    void setTaskPDFHighlightTime(const QDateTime &t) { m_times[0] = t; }
    QDateTime taskEPUBHighlightTime() const { return m_times[1]; }
    void setTaskEPUBHighlightTime(const QDateTime &t) { m_times[1] = t; }
    QDateTime taskMindMapAddChildTime() const { return m_times[2]; }
    void setTaskMindMapAddChildTime(const QDateTime &t) { m_times[2] = t; }
    QDateTime taskOutlineSwipeTime() const { return m_times[3]; }
    void setTaskOutlineSwipeTime(const QDateTime &t) { m_times[3] = t; }

    // Shows hints whatever their counters say; falls back to false 5 seconds after it was
    // last set true.
    bool tempShowCoachMark() const;
    void setTempShowCoachMark(bool flag);

    // Tours. A slot holds the overlay of its tour while it is on screen; `isPlaying` while any
    // does. A tour is staging from its start until its overlay fills the slot; starts are
    // ignored while any tour stages or plays, so one overlay at most is on screen.
    bool isPlaying() const;
    bool isStaging() const { return m_staging; }
    void setStaging(bool staging) { m_staging = staging; }
    QWidget *tourSlot(QlCoachTours::Tour tour) const { return m_slots[tour].data(); }
    void setTourSlot(QlCoachTours::Tour tour, QWidget *overlay);
    void clearTourSlots();
    // False when ignored or unavailable.
    bool startTour(QlCoachTours::Tour tour);
    void showCoachMarkImportBookAndOpen() { startTour(QlCoachTours::BookImport); }
    void showCoachMarkHighlightAndCorvanelle() { startTour(QlCoachTours::HighlightAndCorvanelle); }
    void showCoachMarkEditCard() { startTour(QlCoachTours::EditCard); }
    void showCoachMarkFlashcards() { startTour(QlCoachTours::Flashcards); }
    void showCoachMarkOutlineAndMindmap() { startTour(QlCoachTours::OutlineAndMindmap); }
    void reportTourEvent(const QString &name) { m_sink->event(name, {}); }

    QDateTime now() const;

private:
    UserDefaults *defaults() const;
    void load();
    QVariantMap readRecord(const QString &key) const;
    bool backedOff(const QString &name, bool tooltip) const;
    bool throttle(int field);

    UserDefaults *m_defaults = nullptr;
    std::function<QDateTime()> m_clock;
    std::shared_ptr<QlCoachUsageSink> m_sink;
    std::shared_ptr<QlCoachTours> m_tours;
    std::array<int, taskCount> m_counts{};
    std::array<QDateTime, 4> m_times;
    bool m_temp = false;
    QDateTime m_tempUntil;
    bool m_staging = false;
    std::array<QPointer<QWidget>, QlCoachTours::tourCount> m_slots;
    QObject m_timers; // target of the delayed flag reset
};
