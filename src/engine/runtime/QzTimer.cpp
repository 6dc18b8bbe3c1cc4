// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/QzTimer.h>

#include <engine/runtime/QzFormat.h>

#include <atomic>
#include <cstdarg>
#include <pthread.h>

// ---- Timers -------------------------------------------------------------------------------------

namespace {

// Runs periodic callbacks from a fixed slot table on one background thread, and keeps a leveled
// log line and memory counters beside it. Creating a timer fills a slot and starts the thread on
// demand; the thread then scans the table about every 50 ms, copies what is due and calls it
// outside the lock. One mutex covers the slots, and an atomic flag tells the thread whether to go
// on. The log and the counters share no state with the timers and take no lock.
struct TimerSlot
{
    int64_t interval;
    int64_t lastFiring;
    int32_t inUse;
    qz_timer_proc callback;
    void *userData;
};

constexpr int kSlots = 8;
constexpr int kScanMs = 50;

TimerSlot g_timers[kSlots];
QZ_MUTEX g_timerlock = nullptr;
QZ_THREAD g_timethreadhandle = nullptr;
// 1 lets the thread scan, 0 ends its loop at the next check. Atomic because the thread reads it
// without holding the table lock.
std::atomic<char> g_wholetimerflag{0};

void clearSlots()
{
    for (TimerSlot &slot : g_timers)
        slot = TimerSlot{};
}

// Runs on the timer thread. Cancellation is allowed only while sleeping, so the thread is never
// stopped holding the table lock or inside a callback.
void timerThread(void *)
{
    int old;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    if (g_wholetimerflag.load() != 1)
        return;
    do {
        // Due timers are copied under the lock and called after it: a slot cleared meanwhile
        // is never called half-cleared, and callbacks may create or kill timers.
        TimerSlot due[kSlots];
        int dueCount = 0;
        qz_WaitMutex(g_timerlock, -1);
        for (TimerSlot &slot : g_timers) {
            if (!slot.inUse || !slot.callback)
                continue;
            const int64_t tick = qz_GetTickCount();
            // The next interval counts from this scan, not from the moment the timer fell due, so
            // lateness adds up. With an interval of 120 and scans at 50, 100 and 150, a timer set
            // at 0 fires at 150, is next due at 270 and fires in the scan at 300.
            if (tick - slot.lastFiring >= slot.interval) {
                slot.lastFiring = tick;
                due[dueCount++] = slot;
            }
        }
        qz_ReleaseMutex(g_timerlock);
        for (int i = 0; i < dueCount; ++i)
            due[i].callback(due[i].userData);

        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
        qz_Sleep(kScanMs);
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    } while (g_wholetimerflag.load());
}

} // namespace

extern "C" void qz_InitTimerThread(void)
{
    if (!g_timerlock) {
        QZ_MUTEX lock = qz_CreateMutex();
        // An error handle is not stored, so g_timerlock stays null and qz_CreateTimer gives up
        // with null.
        if (qz_IsErrorHandle(lock))
            return;
        g_timerlock = lock;
    }
    qz_WaitMutex(g_timerlock, -1);
    clearSlots();
    qz_ReleaseMutex(g_timerlock);
}

extern "C" QZ_THREAD qz_CreateTimer(int intervalMs, qz_timer_proc callback, void *userData)
{
    if (!g_timerlock)
        qz_InitTimerThread();
    if (!g_timerlock || !callback)
        return nullptr;
    qz_WaitMutex(g_timerlock, -1);
    for (const TimerSlot &slot : g_timers) {
        // The callback alone identifies a timer, whatever its userData, which is what lets
        // qz_KillTimer find the slot without a timer id.
        if (slot.inUse && slot.callback == callback) {
            qz_ReleaseMutex(g_timerlock);
            return nullptr;
        }
    }
    for (TimerSlot &slot : g_timers) {
        if (!slot.inUse) {
            slot.inUse = 1;
            // Counting from now makes the first call come after a full interval instead of in the
            // next scan.
            slot.lastFiring = qz_GetTickCount();
            slot.interval = intervalMs;
            slot.callback = callback;
            slot.userData = userData;
            break;
        }
    }
    // Done under the table lock, so two callers cannot both find the handle null and start a
    // thread. The new thread's first scan waits for the same lock and so sees the filled slot.
    if (!g_timethreadhandle) {
        // Set before the thread exists, because timerThread returns at once when it does not read
        // 1.
        g_wholetimerflag.store(1);
        QZ_THREAD thread = qz_CreateThread(timerThread, nullptr, 4, "lt_timer");
        if (!qz_IsErrorHandle(thread))
            g_timethreadhandle = thread;
        else
            g_wholetimerflag.store(0);
    }
    QZ_THREAD handle = g_timethreadhandle;
    qz_ReleaseMutex(g_timerlock);
    return handle;
}

extern "C" int qz_KillTimer(qz_timer_proc callback)
{
    if (!g_timerlock)
        return 0;
    qz_WaitMutex(g_timerlock, -1);
    for (TimerSlot &slot : g_timers) {
        if (slot.inUse && slot.callback == callback) {
            slot = TimerSlot{};
            break;
        }
    }
    qz_ReleaseMutex(g_timerlock);
    return 0;
}

extern "C" void qz_TerminateTimerThread(void)
{
    // The order matters: the flag ends the loop, the thread is then waited for, and the mutex is
    // closed last because a scan still under way uses it.
    g_wholetimerflag.store(0);
    if (g_timethreadhandle) {
        qz_TerminateThread(g_timethreadhandle);
        g_timethreadhandle = nullptr;
    }
    if (g_timerlock) {
        qz_CloseMutex(g_timerlock);
        g_timerlock = nullptr;
    }
}

// ---- Log ----------------------------------------------------------------------------------------

namespace {

unsigned char g_thresholds[32];
int g_logEnabled = 0;
qz_log_sink g_logSink = nullptr;
// Kept between calls, which is how a null format can resend the last line. The sink receives this
// buffer itself, so a sink that needs the text later must copy it.
char g_line[8192];

} // namespace

extern "C" void qz_log_setlevel(int module, int level)
{
    if (module < 0 || module > 31)
        return;
    // One byte holds the threshold, so values outside 0 to 255 wrap: 256 is stored as 0 and -1 as
    // 255.
    g_thresholds[module] = static_cast<unsigned char>(level);
}

extern "C" void qz_log_enable(void)
{
    g_logEnabled = 1;
}

extern "C" void qz_log_setcallback(qz_log_sink sink)
{
    g_logSink = sink;
}

extern "C" void qz_log_log(int module, int level, const char *format, ...)
{
    if (!g_logEnabled && !g_logSink)
        return;
    if (module < 0 || module > 31 || level > g_thresholds[module])
        return;
    if (format) {
        va_list args;
        va_start(args, format);
        const int n = qz_vsnprintf(g_line, sizeof g_line - 1, format, args);
        va_end(args);
        // Ends the line whatever the formatter did about a terminator: a result of 100 puts it at
        // index 100, while a failure or a result of 9000 puts it at 8191, the last byte.
        g_line[n >= 0 && n < static_cast<int>(sizeof g_line) - 1 ? n : sizeof g_line - 1] = '\0';
    }
    if (g_logSink)
        g_logSink(g_line);
}

// ---- Memory statistics --------------------------------------------------------------------------

namespace {

int32_t g_peakTotal;
int32_t g_curTotal;
int32_t g_peak[32];
int32_t g_cur[32];

// Adds as unsigned, where overflow wraps instead of being undefined as it is for signed integers:
// 2147483647 plus 1 gives -2147483648.
int32_t wrapAdd(int32_t a, int bytes)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(bytes));
}

} // namespace

extern "C" void qz_ms_add(int category, int bytes)
{
    if (category < 0 || category > 31)
        return;
    g_cur[category] = wrapAdd(g_cur[category], bytes);
    g_curTotal = wrapAdd(g_curTotal, bytes);
    if (g_cur[category] > g_peak[category])
        g_peak[category] = g_cur[category];
    // The total has a peak of its own because categories peak at different times: 100 bytes added
    // and removed in one, then 80 added in another, leave peaks of 100 and 80 but a total peak of
    // 100.
    if (g_curTotal > g_peakTotal)
        g_peakTotal = g_curTotal;
}

extern "C" void qz_ms_remove(int category, int bytes)
{
    if (category < 0 || category > 31)
        return;
    // The peaks are left alone, so qz_ms_getmaxsize still reports the highest use after memory is
    // given back.
    g_cur[category] = wrapAdd(g_cur[category], -bytes);
    g_curTotal = wrapAdd(g_curTotal, -bytes);
}

extern "C" int qz_ms_getmaxsize(int category)
{
    if (category == -1)
        return g_peakTotal;
    return category >= 0 && category <= 31 ? g_peak[category] : 0;
}

extern "C" int qz_ms_getcursize(int category)
{
    if (category == -1)
        return g_curTotal;
    return category >= 0 && category <= 31 ? g_cur[category] : 0;
}

// ---- Inert configuration ------------------------------------------------------------------------

namespace {
int g_saveLog = 0;
}

// These entries leave the data untouched, so a caller must not count on a changed byte order.
extern "C" void qz_SwapBytes2(void *, int) {}
extern "C" void qz_SwapBytes4(void *, int) {}
extern "C" void qz_SwapBytesn(void *, int, int) {}
extern "C" void qz_SwapBytesStepn(void *, int, int, int) {}

extern "C" void Enable_SaveLog(int flag)
{
    g_saveLog = flag;
}

extern "C" int GetMemLevel(void)
{
    return 2;
}

extern "C" void qz_setSdDir(const char *) {}
