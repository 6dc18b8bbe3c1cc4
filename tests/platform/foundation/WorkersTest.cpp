// SPDX-License-Identifier: AGPL-3.0-or-later
// Workers: a worker thread runs jobs in order and finishes them before it stops; a serial
// queue never runs two jobs at once; results come back to the main thread unless their
// receiver died; nested event-loop passes are refused.
#include <platform/foundation/MainThread.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/SharedSteps.h>
#include <platform/foundation/WorkerThread.h>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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
