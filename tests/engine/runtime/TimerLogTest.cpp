// SPDX-License-Identifier: AGPL-3.0-or-later
// Timers on the runtime's timer thread, the leveled log and the memory statistics counters.
#include <engine/runtime/QzTimer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

struct Fired
{
    QZ_SEMAPHORE sem = qz_CreateSemaphore(0);
    std::atomic<int> count{0};
    std::atomic<QZ_THREAD_ID> thread{0};
    ~Fired() { qz_CloseSemaphore(sem); }
};

void onTimer(void *p)
{
    auto *f = static_cast<Fired *>(p);
    f->thread = qz_GetCurrentThread();
    ++f->count;
    qz_ReleaseSemaphore(f->sem);
}

void otherTimer(void *) {}

// The thread is stopped before the members die, so no callback outlives what it points at,
// even when an assertion ends a test early.
struct Timers : testing::Test
{
    Timers() { qz_InitTimerThread(); }
    ~Timers() override { qz_TerminateTimerThread(); }
    Fired fired;
    Fired marker;
};

TEST_F(Timers, FireOnTheTimerThreadUntilKilled)
{
    QZ_THREAD thread = qz_CreateTimer(0, onTimer, &fired);   // interval 0: every scan
    ASSERT_NE(thread, nullptr);
    ASSERT_FALSE(qz_IsErrorHandle(thread));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(qz_WaitSemaphore(fired.sem, 1), 0);
    EXPECT_NE(fired.thread.load(), qz_GetCurrentThread());
    EXPECT_EQ(qz_KillTimer(onTimer), 0);
    // At most one scan may still have taken the slot; after that the count stays put, which
    // the next firing of a second timer shows.
    qz_CreateTimer(0, [](void *p) { onTimer(p); }, &marker);
    ASSERT_EQ(qz_WaitSemaphore(marker.sem, 1), 0);
    ASSERT_EQ(qz_WaitSemaphore(marker.sem, 1), 0);
    const int settled = fired.count.load();
    ASSERT_EQ(qz_WaitSemaphore(marker.sem, 1), 0);
    EXPECT_EQ(fired.count.load(), settled);
}

TEST_F(Timers, DuplicateCallbackIsRefused)
{
    QZ_THREAD first = qz_CreateTimer(100000, onTimer, &fired);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(qz_CreateTimer(5, onTimer, &fired), nullptr);
    EXPECT_EQ(qz_KillTimer(otherTimer), 0);   // unknown: nothing changes
    // The first registration is still there: re-registering stays refused.
    EXPECT_EQ(qz_CreateTimer(5, onTimer, &fired), nullptr);
    qz_KillTimer(onTimer);
    EXPECT_EQ(qz_CreateTimer(5, onTimer, &fired), first);   // same thread serves it
    EXPECT_EQ(qz_WaitSemaphore(fired.sem, 1), 0);
}

template<int N>
void slotTimer(void *)
{
}

TEST_F(Timers, FullTableRegistersNothingButStillAnswersTheThread)
{
    const qz_timer_proc procs[9] = {slotTimer<0>, slotTimer<1>, slotTimer<2>,
                                    slotTimer<3>, slotTimer<4>, slotTimer<5>,
                                    slotTimer<6>, slotTimer<7>, slotTimer<8>};
    QZ_THREAD thread = nullptr;
    for (int i = 0; i < 8; ++i)
        thread = qz_CreateTimer(1000000, procs[i], nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(qz_CreateTimer(1000000, procs[8], nullptr), thread);
    // Had the ninth been registered, a second try would be refused as a duplicate.
    qz_KillTimer(procs[0]);
    EXPECT_EQ(qz_CreateTimer(1000000, procs[8], nullptr), thread);
    EXPECT_EQ(qz_CreateTimer(1000000, procs[8], nullptr), nullptr);
}

// ---- Log ----------------------------------------------------------------------------------------

std::vector<std::string> g_lines;

void collect(const char *line)
{
    g_lines.emplace_back(line);
}

TEST(Log, ThresholdPerModuleAndSink)
{
    g_lines.clear();
    qz_log_setlevel(2, 3);
    qz_log_log(2, 1, "before any sink %d", 1);   // neither enabled nor a sink: nothing
    qz_log_setcallback(collect);
    qz_log_log(2, 3, "page %d of %s", 4, "book");
    qz_log_log(2, 4, "too detailed");
    qz_log_log(3, 0, "module 3 has threshold 0");
    qz_log_log(40, 0, "no such module");
    qz_log_log(2, 0, nullptr);   // resends the last line
    qz_log_setcallback(nullptr);
    qz_log_log(2, 0, "after the sink was removed");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"page 4 of book", "module 3 has threshold 0",
                                                 "module 3 has threshold 0"}));
}

TEST(Log, LongLinesAreCutNotOverrun)
{
    g_lines.clear();
    qz_log_setlevel(1, 9);
    qz_log_setcallback(collect);
    const std::string big(20000, 'x');
    qz_log_log(1, 1, "%s", big.c_str());
    qz_log_setcallback(nullptr);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].size(), 8191u);
}

// ---- Memory statistics and inert entries --------------------------------------------------------

TEST(MemoryStatistics, CurrentAndPeakPerCategoryAndTotal)
{
    const int totalBefore = qz_ms_getcursize(-1);
    qz_ms_add(5, 100);
    qz_ms_add(5, 50);
    qz_ms_remove(5, 120);
    EXPECT_EQ(qz_ms_getcursize(5), 30);
    EXPECT_EQ(qz_ms_getmaxsize(5), 150);
    EXPECT_EQ(qz_ms_getcursize(-1) - totalBefore, 30);
    EXPECT_GE(qz_ms_getmaxsize(-1), 150);
    qz_ms_add(40, 10);
    EXPECT_EQ(qz_ms_getcursize(40), 0);
    EXPECT_EQ(qz_ms_getmaxsize(40), 0);
}

TEST(InertEntries, KeepDataAndFixedValues)
{
    uint8_t data[4] = {1, 2, 3, 4};
    qz_SwapBytes2(data, 2);
    qz_SwapBytes4(data, 1);
    qz_SwapBytesn(data, 1, 4);
    qz_SwapBytesStepn(data, 1, 2, 2);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[3], 4);
    EXPECT_EQ(GetMemLevel(), 2);
    Enable_SaveLog(1);
    qz_setSdDir("/nowhere");
}

} // namespace
