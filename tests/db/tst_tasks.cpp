// SPDX-License-Identifier: AGPL-3.0-or-later
// Background task managers: ordering of posted blocks, the ways back to the main thread, and
// merging a worker's saves into the main context before the worker's result reaches it.
#include "NotebookFixture.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace dbtest;

namespace {

// Runs the main event loop until `done` holds (or a generous limit passes).
bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 20000);
}

} // namespace

TEST(AsyncTaskManagerMain, PerformBlockOnMainRunsAtOnceOnTheMainThread)
{
    bool ran = false;
    AsyncTaskManager::performBlockOnMain([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(AsyncTaskManagerMain, NegativeDelayRunsAtOnceZeroDelayRunsLater)
{
    bool now = false;
    bool later = false;
    AsyncTaskManager::performBlockDelay([&] { now = true; }, -1);
    AsyncTaskManager::performBlockDelay([&] { later = true; }, 0);
    EXPECT_TRUE(now);
    EXPECT_FALSE(later);
    EXPECT_TRUE(waitFor([&] { return later; }));
}

TEST(AsyncTaskManagerMain, BlocksFromAWorkerReachTheMainThreadInOrder)
{
    AsyncTaskManager manager;
    QList<int> order;
    QThread *seen = nullptr;
    manager.performBlock([&] {
        for (int i = 0; i < 50; ++i)
            AsyncTaskManager::performBlockOnMain([&order, &seen, i] {
                seen = QThread::currentThread();
                order.append(i);
            });
    });
    ASSERT_TRUE(waitFor([&] { return order.size() == 50; }));
    EXPECT_EQ(seen, QCoreApplication::instance()->thread());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order.at(i), i);
}

TEST(AsyncTaskManagerMain, BlocksPostedFromTwoThreadsRunOneAtATimeOnTheWorker)
{
    AsyncTaskManager manager;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> ran{0};
    std::atomic<int> elsewhere{0};
    QThread *worker = manager.queueThread();
    auto block = [&] {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        if (QThread::currentThread() != worker)
            ++elsewhere;
        QThread::yieldCurrentThread();
        inside.fetch_sub(1);
        ++ran;
    };
    std::unique_ptr<QThread> poster(QThread::create([&] {
        for (int i = 0; i < 200; ++i)
            manager.performBlock(block);
    }));
    poster->start();
    for (int i = 0; i < 200; ++i)
        manager.performBlock(block);
    poster->wait();
    ASSERT_TRUE(waitFor([&] { return ran.load() == 400; }));
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(AsyncTaskManagerMain, SyncRunsOnTheCallingThread)
{
    AsyncTaskManager manager;
    QThread *where = nullptr;
    manager.performBlock([&] { where = QThread::currentThread(); }, true);
    EXPECT_EQ(where, QThread::currentThread());
}

class AsyncTaskMerging : public NotebookFixture
{
};

// The worker saves twice; the main context, whose record of the note is already loaded, sees
// the second value by the time the worker's result block runs there.
TEST_F(AsyncTaskMerging, WorkerSavesAreMergedInOrderBeforeTheResult)
{
    QlBookNote *onMain = note(3);
    ASSERT_NE(onMain, nullptr);
    ASSERT_EQ(onMain->notetitle(), QStringLiteral("Three"));

    AsyncTaskManager manager;
    std::shared_ptr<QlModelTool> dbTool = tool();
    QString seenOnMain;
    bool done = false;
    bool workerContextDiffers = false;
    store::Context *mainCtx = mainContext();
    manager.performBlockDbTool(
        [&, dbTool] {
            workerContextDiffers = dbTool->managedObjectContext() != mainCtx;
            QlBookNote *n = dbTool->getNoteFromId(nid(3));
            n->setNotetitle(QStringLiteral("first"));
            dbTool->savedb();
            n->setNotetitle(QStringLiteral("second"));
            dbTool->savedb();
            AsyncTaskManager::performBlockOnMain([&] {
                seenOnMain = onMain->notetitle();
                done = true;
            });
        },
        dbTool);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(workerContextDiffers);
    EXPECT_EQ(seenOnMain, QStringLiteral("second"));
}

TEST_F(AsyncTaskMerging, WithoutAToolNothingIsMerged)
{
    QlBookNote *onMain = note(3);
    ASSERT_NE(onMain, nullptr);
    AsyncTaskManager manager;
    std::shared_ptr<QlModelTool> dbTool = tool();
    QString seenOnMain;
    bool done = false;
    manager.performBlockDbTool(
        [&, dbTool] {
            QlBookNote *n = dbTool->getNoteFromId(nid(3));
            n->setNotetitle(QStringLiteral("changed"));
            dbTool->savedb();
            AsyncTaskManager::performBlockOnMain([&] {
                seenOnMain = onMain->notetitle();
                done = true;
            });
        },
        nullptr);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(seenOnMain, QStringLiteral("Three"));
}

// A note deleted and saved on a worker must not be handed out again from the main thread's
// note cache once the save is merged.
TEST_F(AsyncTaskMerging, DeletedOnAWorkerLeavesTheMainCache)
{
    ASSERT_NE(note(16), nullptr); // now cached on the main thread
    AsyncTaskManager manager;
    std::shared_ptr<QlModelTool> dbTool = tool();
    bool done = false;
    manager.performBlockDbTool(
        [&, dbTool] {
            store::Context *ctx = dbTool->managedObjectContext();
            ctx->deleteObject(dbTool->getNoteFromId(nid(16)));
            dbTool->savedb();
            AsyncTaskManager::performBlockOnMain([&] { done = true; });
        },
        dbTool);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(note(16), nullptr);
}
