// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AsyncTaskManager.h"

#include "QlModelTool.h"

#include <platform/foundation/MainThread.h>
#include <platform/foundation/WorkerThread.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace {

QThread::Priority priorityOf(AsyncTaskManager::Quality quality)
{
    switch (quality) {
    case AsyncTaskManager::Quality::Background:
        return QThread::LowPriority;
    case AsyncTaskManager::Quality::Utility:
        return QThread::NormalPriority;
    case AsyncTaskManager::Quality::UserInitiated:
        return QThread::HighPriority;
    case AsyncTaskManager::Quality::UserInteractive:
        return QThread::HighestPriority;
    }
    return QThread::NormalPriority;
}

// Blocks come from every subsystem; one that throws must not take the event loop with it.
void runGuarded(const std::function<void()> &block)
{
    try {
        block();
    } catch (const std::exception &e) {
        qCWarning(lcDb) << "background block failed:" << e.what();
    } catch (...) {
        qCWarning(lcDb) << "background block failed";
    }
}

} // namespace

AsyncTaskManager::AsyncTaskManager(Quality quality, QObject *parent)
    : QObject(parent)
    , m_quality(quality)
    , m_thread(std::make_unique<WorkerThread>(QStringLiteral("AsyncTaskManager")))
{
    m_thread->setPriority(priorityOf(quality));
}

AsyncTaskManager::~AsyncTaskManager()
{
    m_thread->stop();
}

std::unique_ptr<AsyncTaskManager> AsyncTaskManager::initUtility()
{
    return std::make_unique<AsyncTaskManager>(Quality::Utility);
}

std::unique_ptr<AsyncTaskManager> AsyncTaskManager::initFast()
{
    return std::make_unique<AsyncTaskManager>(Quality::UserInitiated);
}

std::unique_ptr<AsyncTaskManager> AsyncTaskManager::initMetal()
{
    return std::make_unique<AsyncTaskManager>(Quality::UserInteractive);
}

QThread *AsyncTaskManager::queueThread() const
{
    return m_thread.get();
}

void AsyncTaskManager::performBlock(std::function<void()> block, bool sync)
{
    if (!block)
        return;
    if (sync) {
        block();
        return;
    }
    m_thread->post([block = std::move(block)] { runGuarded(block); });
}

void AsyncTaskManager::performBlockDbTool(std::function<void()> block,
                                          std::shared_ptr<QlModelTool> tool, bool sync)
{
    if (!block)
        return;
    if (sync || !tool) {
        performBlock(std::move(block), sync);
        return;
    }
    m_thread->post(
        [this, block = std::move(block), tool = std::move(tool)] { runWithMerging(block, tool); });
}

void AsyncTaskManager::runWithMerging(const std::function<void()> &block,
                                      const std::shared_ptr<QlModelTool> &tool)
{
    // A tool bound to one context saves that very context on every thread: nothing to merge.
    store::Context *context = tool->innerContext() ? nullptr : tool->managedObjectContext();
    QMetaObject::Connection observer;
    if (context) {
        // Direct: the notification is taken on the worker at the moment of the save and queued
        // to the main thread, so merges keep save order and precede anything the block queues
        // for the main thread afterwards.
        observer = QObject::connect(
            context, &store::Context::didSave, context,
            [tool](const store::SaveNotification &notification) {
                mergeChangesToMain(notification, tool);
            },
            Qt::DirectConnection);
    }
    runGuarded(block);
    if (observer)
        QObject::disconnect(observer);
}

void AsyncTaskManager::performBlockOnMain(std::function<void()> block)
{
    if (!block)
        return;
    if (onMainThread()) {
        block();
        return;
    }
    runOnMainThread(nullptr, [block = std::move(block)] { runGuarded(block); });
}

void AsyncTaskManager::performBlockDelay(std::function<void()> block, double seconds)
{
    if (!block)
        return;
    performBlockOnMain([block = std::move(block), seconds] {
        if (seconds < 0) {
            runGuarded(block);
            return;
        }
        QTimer::singleShot(std::chrono::milliseconds(qRound64(seconds * 1000.0)),
                           QCoreApplication::instance(), [block] { runGuarded(block); });
    });
}

void AsyncTaskManager::mergeChangesToMain(const store::SaveNotification &notification,
                                          std::shared_ptr<QlModelTool> tool)
{
    if (!tool || notification.isEmpty())
        return;
    performBlockOnMain([notification, tool = std::move(tool)] {
        store::Context *main = tool->managedObjectContext();
        // Only a save of the same store can be merged (the tool may have been pointed at
        // another store meanwhile).
        if (!main || main->store()->identifier() != notification.storeId)
            return;
        tool->mergeChangesFromContextDidSave(notification);
    });
}
