// SPDX-License-Identifier: AGPL-3.0-or-later
// The application's end stops its background work before it closes the store: a job running
// as the delegate ends finishes against an open store, and jobs still waiting never run.
#include "ShellFixture.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/ui/ViewController.h>

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The queues a pane that outlives the delegate would hold: one on the shared pool, one with a
// thread of its own.
struct QueueCase
{
    const char *name;
    bool ownThread;
};

class QuitOrder : public testing::TestWithParam<QueueCase>
{
};

TEST_P(QuitOrder, BackgroundJobsEndBeforeTheStoreCloses)
{
    SerialQueue queue(GetParam().ownThread ? nullptr : &ThreadPool::shared());
    auto f = std::make_unique<ShellFixture>();
    ASSERT_TRUE(f->launch());
    ASSERT_NE(QlModelTool::mainContainer(), nullptr);
    std::atomic<bool> started{false}, storeOpenAtEnd{false}, waitingRan{false};
    queue.async([&] {
        started = true;
        // Long enough for the delegate to reach its store while this runs.
        std::this_thread::sleep_for(300ms);
        storeOpenAtEnd = QlModelTool::mainContainer() != nullptr;
    });
    queue.async([&] { waitingRan = true; });
    while (!started)
        std::this_thread::yield();

    f->end();
    EXPECT_TRUE(storeOpenAtEnd);
    EXPECT_EQ(QlModelTool::mainContainer(), nullptr);
    queue.waitForDone();
    EXPECT_FALSE(waitingRan);

    // The process goes on (as a test does): the queue takes work again.
    std::atomic<bool> later{false};
    queue.async([&] { later = true; });
    queue.waitForDone();
    EXPECT_TRUE(later);
}

// A panel shared for the application's life is a child of the application object; it goes
// with the delegate, while QApplication can still take its widgets down. Plain children stay.
TEST(QuitOrderPanels, SharedPanelsGoWithTheDelegate)
{
    auto f = std::make_unique<ShellFixture>();
    ASSERT_TRUE(f->launch());
    QPointer<ViewController> panel = new ViewController(QCoreApplication::instance());
    ASSERT_NE(panel->view(), nullptr);
    QPointer<QObject> plain = new QObject(QCoreApplication::instance());

    f->end();
    EXPECT_TRUE(panel.isNull());
    EXPECT_FALSE(plain.isNull());
    delete plain.data();
}

INSTANTIATE_TEST_SUITE_P(Quit, QuitOrder,
                         testing::Values(QueueCase{"sharedPool", false}, QueueCase{"ownThread", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
