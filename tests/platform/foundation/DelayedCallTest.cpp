// SPDX-License-Identifier: AGPL-3.0-or-later
// Delayed calls: a burst of requests for one (target, name) runs once, with the last request;
// cancelled calls and calls on destroyed targets never run. Waits are on conditions; a later
// "sentinel" call proves that an earlier one was skipped.
#include <platform/foundation/DelayedCall.h>

#include <QObject>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Schedules a call after everything pending with at most 'delayMs' and waits for it to run.
bool waitPast(int delayMs)
{
    QObject sentinel;
    bool ran = false;
    DelayedCall::perform(&sentinel, QStringLiteral("sentinel"), delayMs, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; });
}

TEST(DelayedCall, ABurstRunsOnceWithTheLastRequest)
{
    QObject target;
    int calls = 0, last = -1;
    for (int i = 0; i < 5; ++i)
        DelayedCall::perform(&target, QStringLiteral("refreshNoteline"), 10, [&, i] {
            ++calls;
            last = i;
        });
    EXPECT_TRUE(DelayedCall::isPending(&target, QStringLiteral("refreshNoteline")));
    // One timer restarted, not one made per request and left to the event loop to delete.
    EXPECT_EQ(target.findChildren<QTimer *>().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }));
    ASSERT_TRUE(waitPast(10));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, 4);
    EXPECT_FALSE(DelayedCall::isPending(&target, QStringLiteral("refreshNoteline")));
    // Names made from identities take the timers of calls that ran or were cancelled.
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("delayRefreshDB:%1").arg(i);
        DelayedCall::perform(&target, name, 1000, [] {});
        DelayedCall::cancel(&target, name);
    }
    EXPECT_EQ(target.findChildren<QTimer *>().size(), 1);
}

TEST(DelayedCall, OtherNamesAndTargetsAreIndependent)
{
    QObject a, b;
    QString log;
    DelayedCall::perform(&a, QStringLiteral("x"), 0, [&] { log += "ax"; });
    DelayedCall::perform(&a, QStringLiteral("y"), 0, [&] { log += "ay"; });
    DelayedCall::perform(&b, QStringLiteral("x"), 0, [&] { log += "bx"; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 6; }));
    EXPECT_TRUE(log.contains("ax") && log.contains("ay") && log.contains("bx"));
}

TEST(DelayedCall, CancelledCallsNeverRun)
{
    QObject target;
    bool one = false, two = false, three = false;
    DelayedCall::perform(&target, QStringLiteral("one"), 0, [&] { one = true; });
    DelayedCall::perform(&target, QStringLiteral("two"), 0, [&] { two = true; });
    DelayedCall::perform(&target, QStringLiteral("three"), 0, [&] { three = true; });
    DelayedCall::cancel(&target, QStringLiteral("one"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return two && three; }));
    EXPECT_FALSE(one);

    two = three = false;
    DelayedCall::perform(&target, QStringLiteral("two"), 0, [&] { two = true; });
    DelayedCall::perform(&target, QStringLiteral("three"), 0, [&] { three = true; });
    DelayedCall::cancelAll(&target);
    ASSERT_TRUE(waitPast(0));
    EXPECT_FALSE(two || three);
}

TEST(DelayedCall, DestroyedTargetIsNeverCalled)
{
    auto target = std::make_unique<QObject>();
    bool ran = false;
    DelayedCall::perform(target.get(), QStringLiteral("save"), 0, [&] { ran = true; });
    target.reset();
    ASSERT_TRUE(waitPast(0));
    EXPECT_FALSE(ran);
}

TEST(DelayedCall, ACallMayRescheduleItsOwnName)
{
    QObject target;
    int runs = 0;
    std::function<void()> step = [&] {
        if (++runs < 3)
            DelayedCall::perform(&target, QStringLiteral("poll"), 0, step);
    };
    DelayedCall::perform(&target, QStringLiteral("poll"), 0, step);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 3; }));
    EXPECT_FALSE(DelayedCall::isPending(&target, QStringLiteral("poll")));
}

TEST(DelayedCall, RequestsFromAnotherThreadRunOnTheTargetsThread)
{
    QObject target;
    QThread *ranOn = nullptr;
    int calls = 0;
    std::unique_ptr<QThread> other(QThread::create([&] {
        for (int i = 0; i < 3; ++i)
            DelayedCall::perform(&target, QStringLiteral("x"), 5, [&] {
                ranOn = QThread::currentThread();
                ++calls;
            });
    }));
    other->start();
    ASSERT_TRUE(other->wait());
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }));
    ASSERT_TRUE(waitPast(5));
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_EQ(calls, 1);
}

} // namespace
