// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QlModelTool;
class WorkerThread;
namespace store {
struct SaveNotification;
}

// A background task manager: one worker thread with its own event loop that runs posted
// blocks one at a time, in the order they were posted from any thread. It is also the usual
// way back to the main thread (performBlockOnMain, performBlockDelay).
//
// A block posted with a model tool runs with that tool's context of the worker thread; every
// save of that context while the block runs is handed to the main thread, in save order, and
// merged there into the tool's main-thread context (the main context). Anything the block then
// queues for the main thread (its result) runs after those merges, because merges and main-
// thread blocks travel through the same queue.
//
// Records never cross: blocks capture ids and look records up again in the worker's context.
// The destructor lets the blocks already posted finish, then ends the thread.
class AsyncTaskManager final : public QObject
{
    Q_OBJECT
public:
    // Scheduling classes of the worker thread, from lowest to highest.
    enum class Quality { Background = 9, Utility = 17, UserInitiated = 25, UserInteractive = 33 };

    explicit AsyncTaskManager(Quality quality = Quality::Background, QObject *parent = nullptr);
    ~AsyncTaskManager() override;

    static std::unique_ptr<AsyncTaskManager> initUtility();
    static std::unique_ptr<AsyncTaskManager> initFast();
    static std::unique_ptr<AsyncTaskManager> initMetal();

    Quality quality() const { return m_quality; }
    // The worker thread (owned by the manager).
    QThread *queueThread() const;

    // sync true: runs the block at once on the calling thread. Otherwise queues it on the
    // worker and returns without waiting.
    void performBlock(std::function<void()> block, bool sync = false);
    // As performBlock; with a tool (not bound to one fixed context) the worker context's saves
    // made while the block runs are merged into the main context. sync true runs at once on
    // the calling thread, with no merging.
    void performBlockDbTool(std::function<void()> block, std::shared_ptr<QlModelTool> tool,
                            bool sync = false);

    // On the main thread runs the block at once; elsewhere queues it for the main thread and
    // returns. Blocks queued from one thread run in the order queued.
    static void performBlockOnMain(std::function<void()> block);
    // Goes to the main thread; there a negative delay runs the block at once, otherwise it runs
    // after that many seconds from the main event loop.
    static void performBlockDelay(std::function<void()> block, double seconds);
    // Merges a worker's save into the tool's main-thread context, on the main thread.
    static void mergeChangesToMain(const store::SaveNotification &notification,
                                   std::shared_ptr<QlModelTool> tool);

private:
    void runWithMerging(const std::function<void()> &block,
                        const std::shared_ptr<QlModelTool> &tool);

    Quality m_quality;
    std::unique_ptr<WorkerThread> m_thread;
};
