// SPDX-License-Identifier: AGPL-3.0-or-later
// Workers: a worker thread runs jobs in order and finishes them before it stops; a serial
// queue never runs two jobs at once, also when the system refuses threads; a thread pool takes
// higher priorities first, never runs more at once than its count, lets idle threads go and
// schedules a yielding pool's threads below the caller's;
// results come back to the main thread unless their receiver died; nested event-loop passes
// are refused.
#include <platform/foundation/MainThread.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/SharedSteps.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/WorkerThread.h>

#include <ChildProcess.h>
#include <TestSupport.h>
#include <ThreadRefusal.h>

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

TEST(WorkerThread, RunsPostedJobsInOrderOnItsThread)
{
    WorkerThread worker(QStringLiteral("background"));
    std::vector<int> order; // only touched on the worker
    QThread *ranOn = nullptr;
    for (int i = 0; i < 50; ++i)
        worker.post([&, i] {
            order.push_back(i);
            ranOn = QThread::currentThread();
        });
    std::vector<int> seen;
    ASSERT_TRUE(worker.postAndWait([&] { seen = order; }));
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_EQ(ranOn, &worker);
}

TEST(WorkerThread, PostAndWaitFromTheWorkerItselfRunsDirectly)
{
    WorkerThread worker;
    bool inner = false;
    ASSERT_TRUE(worker.postAndWait([&] { worker.postAndWait([&] { inner = true; }); }));
    EXPECT_TRUE(inner);
}

TEST(WorkerThread, StoppingFinishesQueuedJobsThenDropsNewOnes)
{
    std::atomic<int> done{0};
    auto worker = std::make_unique<WorkerThread>();
    for (int i = 0; i < 100; ++i)
        worker->post([&] { ++done; });
    worker->stop();
    EXPECT_EQ(done.load(), 100);
    worker->post([&] { ++done; });
    EXPECT_FALSE(worker->postAndWait([&] { ++done; }));
    EXPECT_EQ(worker->context(), nullptr);
    worker.reset();
    EXPECT_EQ(done.load(), 100);
}

// The maker of a worker does not wait for its thread, so one the system refuses a thread keeps
// nobody waiting: its maker returns, a wait answers that nothing ran, its context is none, and
// it ends at once. Run again as a child whose threads are refused.
TEST(WorkerThread, RefusedAThreadItKeepsNobodyWaiting)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    REFUSE_THREADS_OR_SKIP();
    bool ran = false;
    auto worker = std::make_unique<WorkerThread>();
    worker->post([&] { ran = true; });
    EXPECT_FALSE(worker->postAndWait([&] { ran = true; }));
    EXPECT_EQ(worker->context(), nullptr);
    worker.reset();
    EXPECT_FALSE(ran);
}

struct PoolCase
{
    const char *name;
    bool privatePool;
};

class SerialQueueOrder : public testing::TestWithParam<PoolCase>
{
};

TEST_P(SerialQueueOrder, RunsOneJobAtATimeInOrder)
{
    auto queue = GetParam().privatePool ? std::make_unique<SerialQueue>(nullptr)
                                        : std::make_unique<SerialQueue>();
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    QMutex mutex;
    std::vector<int> order;
    auto job = [&](int i) {
        return [&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            {
                QMutexLocker lock(&mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        };
    };
    for (int i = 0; i < 300; ++i)
        queue->async(job(i));
    // A job may add jobs; they run after those already queued.
    queue->async([&] { queue->async(job(1000)); });
    queue->waitForDone();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 301u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(order.back(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Pools, SerialQueueOrder,
                         testing::Values(PoolCase{"globalPool", false},
                                         PoolCase{"privatePool", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SerialQueue, DestructorWaitsForItsJobs)
{
    std::atomic<int> done{0};
    {
        SerialQueue queue;
        for (int i = 0; i < 20; ++i)
            queue.async([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 20);
}

TEST(SerialQueue, AJobSuspendsItsQueueUntilItsWorkAnswers)
{
    SerialQueue queue(nullptr);
    std::atomic<int> second{0};
    std::atomic<bool> firstRan{false};
    queue.async([&] {
        queue.suspend(); // resumed when the work this job started answers
        firstRan = true;
    });
    queue.async([&] { ++second; });
    queue.waitForDone();
    EXPECT_TRUE(firstRan.load());
    EXPECT_EQ(second.load(), 0);
    EXPECT_TRUE(queue.isSuspended());
    queue.suspend();
    queue.resume();
    queue.waitForDone();
    EXPECT_EQ(second.load(), 0); // still held: one suspension is left
    queue.resume();
    queue.waitForDone();
    EXPECT_EQ(second.load(), 1);
    EXPECT_FALSE(queue.isSuspended());
    queue.resume(); // one resume too many changes nothing
    queue.async([&] { ++second; });
    queue.waitForDone();
    EXPECT_EQ(second.load(), 2);
}

// One at a time and in the order each thread added its jobs, every job run: an executor that
// adds jobs from this thread and from `producers` at once (each job now and then sleeps, so
// that some are added while another runs), and a job that adds one, which comes after.
void expectSerialAndComplete(const std::function<void(std::function<void()>)> &add,
                             const std::function<void()> &wait, std::vector<WorkerThread *> producers)
{
    constexpr int kJobs = 150;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    QMutex mutex;
    std::vector<std::vector<int>> order(producers.size() + 1);
    const auto job = [&](size_t from, int i) {
        return [&, from, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                QMutexLocker lock(&mutex);
                order[from].push_back(i);
            }
            running.fetch_sub(1);
        };
    };
    const auto addAll = [&](size_t from) {
        for (int i = 0; i < kJobs; ++i)
            add(job(from, i));
    };
    for (size_t p = 0; p < producers.size(); ++p)
        producers[p]->post([&addAll, p] { addAll(p + 1); });
    addAll(0);
    for (WorkerThread *producer : producers)
        ASSERT_TRUE(producer->postAndWait([] {}));
    add([&] { add(job(0, kJobs)); });
    wait();
    EXPECT_FALSE(overlapped) << "two jobs ran at once";
    for (size_t from = 0; from < order.size(); ++from) {
        const std::vector<int> &seen = order[from];
        ASSERT_EQ(seen.size(), size_t(from == 0 ? kJobs + 1 : kJobs)) << "jobs of adder " << from;
        for (int i = 0; i < int(seen.size()); ++i)
            ASSERT_EQ(seen[size_t(i)], i) << "adder " << from;
    }
}

struct Executor
{
    const char *name;
    std::function<void(std::vector<WorkerThread *>)> check;
};

const Executor kSerialExecutors[] = {
    {"private queue",
     [](std::vector<WorkerThread *> producers) {
         SerialQueue queue(nullptr);
         expectSerialAndComplete([&](std::function<void()> job) { queue.async(std::move(job)); },
                                 [&] { queue.waitForDone(); }, std::move(producers));
     }},
    {"shared queue",
     [](std::vector<WorkerThread *> producers) {
         SerialQueue queue;
         expectSerialAndComplete([&](std::function<void()> job) { queue.async(std::move(job)); },
                                 [&] { queue.waitForDone(); }, std::move(producers));
     }},
    {"pool of one",
     [](std::vector<WorkerThread *> producers) {
         ThreadPool pool(1, "test");
         expectSerialAndComplete([&](std::function<void()> job) { pool.start(std::move(job)); },
                                 [&] { pool.waitForDone(); }, std::move(producers));
     }},
};

TEST(SerialExecutors, RunOneJobAtATimeInOrderWithJobsAddedFromSeveralThreads)
{
    WorkerThread first, second;
    for (const Executor &executor : kSerialExecutors) {
        SCOPED_TRACE(executor.name);
        executor.check({&first, &second});
    }
}

// With every new thread refused, a serial queue (of its own pool or the shared one) and a
// pool of one still run every job, one at a time and in order, on the threads that add them
// or wait for them; a suspended queue's jobs run when it is resumed; nothing waits for ever.
// This program runs the test again as a child whose threads are refused (a process started
// afresh, not a fork of this one, whose other threads may hold a lock at the fork).
TEST(SerialExecutors, RunEveryJobInOrderWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    // Threads that add jobs besides this one, started while threads may still start.
    WorkerThread first, second;
    ASSERT_TRUE(first.postAndWait([] {}));
    ASSERT_TRUE(second.postAndWait([] {}));
    REFUSE_THREADS_OR_SKIP();
    for (const Executor &executor : kSerialExecutors) {
        SCOPED_TRACE(executor.name);
        executor.check({&first, &second});
    }

    SerialQueue queue(nullptr);
    std::vector<int> ran;
    queue.suspend();
    for (int i = 0; i < 3; ++i)
        queue.async([&ran, i] { ran.push_back(i); });
    EXPECT_TRUE(ran.empty()) << "a suspended queue ran a job";
    queue.resume();
    queue.waitForDone();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

// Tasks of a higher priority are taken first, of one priority in the order started, and a
// cleared pool drops those not begun; never more run at once than the pool's count; threads
// without work end after the expiry, and work started later gets a thread again.
TEST(ThreadPool, TakesPrioritiesFirstRunsNoMoreThanItsCountAndLetsIdleThreadsGo)
{
    {
        ThreadPool pool(1, "test");
        std::atomic<bool> release{false};
        std::vector<int> order; // one thread: no lock needed
        pool.start([&] {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        for (const auto &[priority, id] : {std::pair{0, 1}, {5, 2}, {0, 3}, {5, 4}, {-1, 5}})
            pool.start([&order, id = id] { order.push_back(id); }, priority);
        release = true;
        pool.waitForDone();
        EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3, 5}));
        // Cleared, the tasks not begun never run; the one running ends as it would.
        release = false;
        std::atomic<bool> began{false}, ended{false};
        pool.start([&] {
            began = true;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
        });
        auto held = std::make_shared<int>(0);
        for (int i = 0; i < 3; ++i)
            pool.start([&order, held] { order.push_back(0); });
        while (!began.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pool.clear();
        EXPECT_EQ(held.use_count(), 1) << "a dropped task's captures stayed";
        release = true;
        pool.waitForDone();
        EXPECT_TRUE(ended.load());
        EXPECT_EQ(order.size(), 5u);
    }
    ThreadPool pool(2, "test", 20);
    std::atomic<bool> release{false};
    std::atomic<int> running{0}, most{0}, done{0};
    for (int i = 0; i < 6; ++i)
        pool.start([&] {
            const int now = running.fetch_add(1) + 1;
            for (int seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);)
                ;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            running.fetch_sub(1);
            ++done;
        });
    EXPECT_EQ(pool.threadCount(), 2);
    for (int waited = 0; running.load() < 2 && waited < 5000; waited += 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    release = true;
    pool.waitForDone();
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(most.load(), 2);
    for (int waited = 0; pool.threadCount() > 0 && waited < 5000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pool.threadCount(), 0) << "idle threads stayed";
    std::thread::id ranOn;
    pool.start([&] { ranOn = std::this_thread::get_id(); });
    pool.waitForDone();
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, std::this_thread::get_id()) << "no thread again for later work";
}

// Ended, the idle threads are gone with their thread-local data by the time the call returns
// (an application's end relies on it), one at work goes on and ends later, and work started
// afterwards gets a thread again.
namespace {

// Counts, as it goes with its thread, the threads that were marked.
struct ThreadMark
{
    std::atomic<int> *gone = nullptr;
    ~ThreadMark()
    {
        if (gone)
            gone->fetch_add(1);
    }
};
// At namespace scope: a function's own thread_local, reached from a lambda on another thread,
// is never destroyed there (GCC skips setting it up).
thread_local ThreadMark t_mark;

} // namespace

TEST(ThreadPool, EndingIdleThreadsJoinsThemAndLaterWorkStartsOthers)
{
    std::atomic<int> gone{0}, began{0};
    std::atomic<bool> release{false};
    ThreadPool pool(3, "test");
    const auto mark = [&gone] { t_mark.gone = &gone; };
    for (int i = 0; i < 3; ++i)
        pool.start([&] {
            mark();
            ++began;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    for (int waited = 0; began.load() < 3 && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(began.load(), 3);
    pool.endIdleThreads();
    EXPECT_EQ(pool.threadCount(), 3) << "threads at work were ended";
    release = true;
    pool.waitForDone();
    pool.endIdleThreads();
    EXPECT_EQ(pool.threadCount(), 0);
    EXPECT_EQ(gone.load(), 3) << "a thread's thread-local data outlived the call";
    std::thread::id ranOn;
    pool.start([&] {
        mark();
        ranOn = std::this_thread::get_id();
    });
    pool.waitForDone();
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, std::this_thread::get_id()) << "no thread for later work";
    pool.endIdleThreads();
    EXPECT_EQ(gone.load(), 4);
}

// A raised count starts threads for the work waiting at once; below a lowered one, threads end
// (those at work as their tasks do, idle ones at once), and later work runs no more at once
// than the new count: an idle thread left above it used to take work beside the others.
TEST(ThreadPool, ARaisedCountStartsThreadsForWaitingWorkAndALoweredOneLetsThemGo)
{
    const auto waitUntil = [](const std::function<bool()> &done) {
        for (int waited = 0; !done() && waited < 5000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    struct Case
    {
        const char *name;
        bool lowerWhileAtWork; // else once the threads are idle
    };
    for (const Case &c : {Case{"lowered while at work", true}, Case{"lowered while idle", false}}) {
        SCOPED_TRACE(c.name);
        ThreadPool pool(1, "test");
        std::atomic<bool> release{false};
        std::atomic<int> running{0}, most{0};
        const auto held = [&] {
            const int now = running.fetch_add(1) + 1;
            for (int seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);)
                ;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            running.fetch_sub(1);
        };
        for (int i = 0; i < 3; ++i)
            pool.start(held);
        ASSERT_TRUE(waitUntil([&] { return running.load() == 1; }));
        pool.setMaxThreadCount(3);
        EXPECT_EQ(pool.maxThreadCount(), 3);
        EXPECT_TRUE(waitUntil([&] { return running.load() == 3; })) << running.load() << " running";
        if (c.lowerWhileAtWork)
            pool.setMaxThreadCount(1);
        release = true;
        pool.waitForDone();
        if (!c.lowerWhileAtWork) {
            EXPECT_EQ(pool.threadCount(), 3);
            pool.setMaxThreadCount(1);
        }
        EXPECT_TRUE(waitUntil([&] { return pool.threadCount() == 1; }))
            << pool.threadCount() << " threads";
        release = false;
        most = 0;
        for (int i = 0; i < 3; ++i)
            pool.start(held);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(running.load(), 1);
        release = true;
        pool.waitForDone();
        EXPECT_EQ(most.load(), 1);
    }
}

// A yielding pool's threads are scheduled that much below the thread that started them, capped
// at the lowest niceness; the starting thread, and the threads of a pool that does not yield,
// keep theirs. Niceness is each thread's own: set for the whole process, the caller (the
// process's first thread here) would be lowered with them.
TEST(ThreadPool, AYieldingPoolsThreadsRunBelowTheCallerAndLeaveItAsItWas)
{
    const auto niceness = [] {
        errno = 0;
        const int value = getpriority(PRIO_PROCESS, id_t(gettid()));
        return errno == 0 ? std::optional<int>(value) : std::nullopt;
    };
    const std::optional<int> caller = niceness();
    ASSERT_TRUE(caller);
    struct Case
    {
        int yielding;
        int expectedBelowCaller; // before the cap at 19
    };
    for (const Case &c : {Case{0, 0}, Case{5, 5}, Case{-3, 0}, Case{40, 19}}) {
        SCOPED_TRACE(c.yielding);
        ThreadPool pool(3, "test", ThreadPool::kKeepThreads, c.yielding);
        std::mutex lock;
        std::vector<std::optional<int>> seen;
        std::atomic<int> arrived{0};
        // Three at once, so each runs on a thread of its own.
        for (int i = 0; i < 3; ++i)
            pool.start([&] {
                {
                    std::lock_guard hold(lock);
                    seen.push_back(niceness());
                }
                ++arrived;
                for (int waited = 0; arrived.load() < 3 && waited < 5000; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        pool.waitForDone();
        EXPECT_EQ(pool.threadCount(), 3);
        const int expected = std::min(19, *caller + c.expectedBelowCaller);
        ASSERT_EQ(seen.size(), 3u);
        for (const std::optional<int> &n : seen)
            EXPECT_EQ(n, std::optional<int>(expected));
        EXPECT_EQ(niceness(), caller) << "the caller's niceness changed";
    }
}

TEST(MainThread, ResultsComeBackToTheMainThreadUnlessTheReceiverDied)
{
    QObject view;
    auto closedView = std::make_unique<QObject>();
    QThread *ranOn = nullptr;
    bool toClosed = false, sentinel = false;
    WorkerThread worker;
    ASSERT_TRUE(worker.postAndWait([&] {
        runOnMainThread(closedView.get(), [&] { toClosed = true; });
        runOnMainThread(&view, [&] { ranOn = QThread::currentThread(); });
        runOnMainThread(nullptr, [&] { sentinel = true; });
    }));
    closedView.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel; })); // queued last: the others are done
    EXPECT_FALSE(toClosed);
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(MainThread, NestedEventPassesAreRefused)
{
    bool nestedRefused = false, ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            ran = true;
            nestedRefused = !processEventsOnce();
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(processEventsOnce());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(nestedRefused);
    EXPECT_TRUE(processEventsOnce()); // the guard is released afterwards
}

} // namespace

TEST(SerialQueueCancel, CancelledJobsThatHaveNotStartedNeverRun)
{
    SerialQueue queue(nullptr);
    QMutex gate;
    gate.lock(); // holds the first job until the others are queued and two cancelled
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    auto first = queue.asyncCancellable([&](const SerialJob &) {
        started = true;
        QMutexLocker wait(&gate);
        ++ran;
    });
    auto second = queue.asyncCancellable([&](const SerialJob &) { ran += 10; });
    auto third = queue.asyncCancellable([&](const SerialJob &) { ran += 100; });
    auto fourth = queue.asyncCancellable([&](const SerialJob &job) {
        if (!job.isCancelled())
            ran += 1000;
    });
    while (!started)
        QThread::yieldCurrentThread();
    second->cancel();
    fourth->cancel();
    first->cancel(); // already running: it finishes
    gate.unlock();
    queue.waitForDone();
    EXPECT_EQ(ran, 101);
    for (const auto &job : {first, second, third, fourth})
        EXPECT_TRUE(job->isFinished());
}

// Shared steps: every step runs once, whoever reaches it; the caller never waits for a helper
// that has not started, and dropping lets the steps under way end while the rest never run.
namespace {

TEST(SharedSteps, EveryStepRunsOnceAndTheCallerNeverWaitsForAHelperNotStarted)
{
    constexpr int kSteps = 200;
    {
        SharedSteps steps(kSteps);
        std::vector<std::atomic<int>> runs(kSteps);
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        for (int h = 0; h < 3; ++h)
            pool.start([&] { steps.take([&](int i) { runs[size_t(i)].fetch_add(1); }); });
        steps.finish([&](int i) { runs[size_t(i)].fetch_add(1); });
        for (int i = 0; i < kSteps; ++i)
            EXPECT_EQ(runs[size_t(i)].load(), 1) << "step " << i;
        pool.waitForDone();
    }
    {
        // The only helper sits behind other work: the caller takes every step itself.
        SharedSteps steps(kSteps);
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        std::atomic<bool> release{false};
        pool.start([&] {
            while (!release.load())
                QThread::msleep(1);
        });
        std::atomic<int> byHelper{0}, byCaller{0};
        pool.start([&] { steps.take([&](int) { byHelper.fetch_add(1); }); });
        steps.finish([&](int) { byCaller.fetch_add(1); });
        EXPECT_EQ(byCaller.load(), kSteps);
        release = true;
        pool.waitForDone();
        EXPECT_EQ(byHelper.load(), 0);
    }
}

// Spread over a pool: every step runs once, on the pool's threads beside the caller, or on the
// caller alone when the pool's one thread is busy: the call then returns without waiting for it.
TEST(SharedSteps, RunSpreadsTheStepsAndNeverWaitsForABusyPool)
{
    constexpr int kSteps = 200;
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "the pool's one thread busy" : "the pool's threads free");
        ThreadPool pool(busy ? 1 : 3, "test");
        std::atomic<bool> release{false};
        if (busy)
            pool.start([&] {
                while (!release.load())
                    QThread::msleep(1);
            });
        std::vector<std::atomic<int>> runs(kSteps);
        std::atomic<int> byCaller{0};
        const std::thread::id caller = std::this_thread::get_id();
        SharedSteps::run(pool, kSteps, 3, [&](int i) {
            runs[size_t(i)].fetch_add(1);
            if (std::this_thread::get_id() == caller)
                byCaller.fetch_add(1);
        });
        for (int i = 0; i < kSteps; ++i)
            EXPECT_EQ(runs[size_t(i)].load(), 1) << "step " << i;
        if (busy) {
            EXPECT_EQ(byCaller.load(), kSteps);
        }
        release = true;
        pool.waitForDone();
    }
}

TEST(SharedSteps, DroppingWaitsForTheStepUnderWayAndRunsNoOther)
{
    SharedSteps steps(10);
    std::atomic<bool> started{false}, release{false}, ended{false};
    std::atomic<int> ran{0};
    QThreadPool pool;
    pool.start([&] {
        steps.take([&](int) {
            ran.fetch_add(1);
            started = true;
            while (!release.load())
                QThread::msleep(1);
            ended = true;
        });
    });
    while (!started.load())
        QThread::msleep(1);
    std::thread letGo([&] {
        QThread::msleep(50);
        release = true;
    });
    steps.drop();
    steps.wait();
    EXPECT_TRUE(ended.load()) << "wait returned while a step was still running";
    letGo.join();
    pool.waitForDone();
    EXPECT_EQ(ran.load(), 1);
}

} // namespace
