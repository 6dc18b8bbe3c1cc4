// SPDX-License-Identifier: AGPL-3.0-or-later
// Memory, time, locks, semaphores and threads of the runtime's operating-system adapter.
#include <engine/runtime/QzOs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

TEST(OsMemory, NullAndNegativeSizesAreSafe)
{
    qz_free(nullptr);
    smg_qz_free(nullptr);
    EXPECT_EQ(qz_malloc(-1), nullptr);   // never widened into a huge request
    void *block = qz_malloc(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(qz_memset(block, 0xAB, 16), block);
    block = qz_realloc(block, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(block)[15], 0xAB);
    qz_free(block);
}

TEST(OsMemory, CopyAndMoveReturnTheirTarget)
{
    char buf[8] = "abcdef";
    EXPECT_EQ(qz_memmove(buf + 1, buf, 5), buf + 1);
    EXPECT_STREQ(buf, "aabcde");
    char out[4] = {};
    EXPECT_EQ(qz_memcpy(out, "xyz", 3), out);
    EXPECT_EQ(qz_memcmp(out, "xyz", 3), 0);
    EXPECT_LT(qz_memcmp("a", "b", 1), 0);
    EXPECT_EQ(qz_getmemcost(), 0);
}

TEST(OsTimeDeathTest, FirstTickCountOfAProcessIsZero)
{
    // A fresh process, so this is certainly its first call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(qz_GetTickCount() == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(OsTime, TickCountNeverGoesBackAndAdvances)
{
    const int64_t start = qz_GetTickCount();
    EXPECT_GE(start, 0);
    int64_t last = start;
    while (last == start) {
        const int64_t now = qz_GetTickCount();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_GT(last, start);
}

TEST(OsTime, LocalTimeFieldsAreInRange)
{
    qz_GetLocalTime(nullptr);
    qz_localtime t{};
    qz_GetLocalTime(&t);
    EXPECT_GE(t.year, 2000);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.dayOfWeek, 1);   // Sunday is 1
    EXPECT_LE(t.dayOfWeek, 7);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.second, 60);
    EXPECT_GE(t.microsecond, 0);
    EXPECT_LE(t.microsecond, 999999);
}

TEST(OsSemaphore, PollFailsUntilReleased)
{
    QZ_SEMAPHORE sem = qz_CreateSemaphore(0);
    ASSERT_NE(sem, nullptr);
    EXPECT_NE(qz_WaitSemaphore(sem, 0), 0);
    EXPECT_EQ(qz_ReleaseSemaphore(sem), 0);   // nobody was waiting
    EXPECT_EQ(qz_WaitSemaphore(sem, 0), 0);
    EXPECT_NE(qz_WaitSemaphore(sem, 0), 0);
    qz_CloseSemaphore(sem);
    EXPECT_EQ(qz_CreateSemaphore(-1), nullptr);
}

struct Handshake
{
    QZ_SEMAPHORE started;
    QZ_SEMAPHORE go;
    std::atomic<int> stage{0};
};

void waitForGo(void *p)
{
    auto *h = static_cast<Handshake *>(p);
    h->stage = 1;
    qz_ReleaseSemaphore(h->started);
    qz_WaitSemaphore(h->go, 1);   // any non-zero timeout waits without limit
    h->stage = 2;
}

TEST(OsThread, WaitBlocksUntilReleaseThenThreadJoins)
{
    Handshake h{qz_CreateSemaphore(0), qz_CreateSemaphore(0)};
    QZ_THREAD t = qz_CreateThread(waitForGo, &h, 2, "waiter");
    ASSERT_FALSE(qz_IsErrorHandle(t));
    ASSERT_EQ(qz_WaitSemaphore(h.started, -1), 0);
    EXPECT_EQ(h.stage.load(), 1);
    qz_ReleaseSemaphore(h.go);
    EXPECT_EQ(qz_JoinThread(t), 0);
    EXPECT_EQ(h.stage.load(), 2);
    qz_CloseSemaphore(h.started);
    qz_CloseSemaphore(h.go);
}

void sleepForever(void *p)
{
    qz_ReleaseSemaphore(static_cast<QZ_SEMAPHORE>(p));
    for (;;)
        qz_Sleep(1000);
}

TEST(OsThread, TerminateStopsASleepingThread)
{
    QZ_SEMAPHORE started = qz_CreateSemaphore(0);
    QZ_THREAD t = qz_CreateThread(sleepForever, started, 4, "sleeper");
    ASSERT_FALSE(qz_IsErrorHandle(t));
    qz_WaitSemaphore(started, -1);
    EXPECT_EQ(qz_TerminateThread(t), 0);   // cancels at the sleep and joins
    qz_CloseSemaphore(started);
}

void noop(void *) {}

TEST(OsThread, PriorityClassAboveFourStartsNothing)
{
    QZ_THREAD t = qz_CreateThread(noop, nullptr, 5, "x");
    EXPECT_TRUE(qz_IsErrorHandle(t));
    EXPECT_EQ(reinterpret_cast<intptr_t>(t), QZ_ERR_INVALID_ARG);
}

void recordThreadId(void *p)
{
    *static_cast<QZ_THREAD_ID *>(p) = qz_GetCurrentThread();
}

TEST(OsThread, EveryPriorityClassRunsAndHasItsOwnId)
{
    for (int cls = 0; cls <= 4; ++cls) {
        QZ_THREAD_ID seen = qz_GetCurrentThread();
        QZ_THREAD t = qz_CreateThread(recordThreadId, &seen, cls, nullptr);
        ASSERT_FALSE(qz_IsErrorHandle(t)) << "class " << cls;
        qz_JoinThread(t);
        EXPECT_NE(seen, qz_GetCurrentThread()) << "class " << cls;
    }
    EXPECT_EQ(qz_GetThreadModel(), 1);
}

struct Counter
{
    QZ_CRITICAL_SECTION cs;
    QZ_MUTEX m;
    int a = 0;
    int b = 0;
};

void bump(void *p)
{
    auto *c = static_cast<Counter *>(p);
    for (int i = 0; i < 10000; ++i) {
        qz_EnterCriticalSection(c->cs);
        ++c->a;
        qz_LeaveCriticalSection(c->cs);
        qz_WaitMutex(c->m, -1);
        ++c->b;
        qz_ReleaseMutex(c->m);
    }
}

TEST(OsLocks, SerialiseConcurrentIncrements)
{
    Counter c{qz_InitializeCriticalSection(), qz_CreateMutex()};
    ASSERT_FALSE(qz_IsErrorHandle(c.cs));
    ASSERT_FALSE(qz_IsErrorHandle(c.m));
    QZ_THREAD threads[4];
    for (QZ_THREAD &t : threads)
        t = qz_CreateThread(bump, &c, 2, nullptr);
    for (QZ_THREAD t : threads)
        qz_JoinThread(t);
    EXPECT_EQ(c.a, 40000);
    EXPECT_EQ(c.b, 40000);
    EXPECT_EQ(qz_DeleteCriticalSection(c.cs), 0);
    EXPECT_EQ(qz_CloseMutex(c.m), 0);
}

TEST(OsEvents, AreInert)
{
    EXPECT_EQ(qz_CreateEvent(1, 0), nullptr);
    EXPECT_EQ(qz_SetEvent(nullptr), -1);
    EXPECT_EQ(qz_ResetEvent(nullptr), -1);
    EXPECT_EQ(qz_WaitEvent(nullptr, -1), -1);
    EXPECT_EQ(qz_CloseEvent(nullptr), -1);
}

} // namespace
