// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BackgroundTaskManager.h"

#include <db/QlModelTool.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/WorkerThread.h>
#include <platform/store/Context.h>

#include <QCoreApplication>

// Runs posted blocks on one worker thread and passes that thread's database saves on to the main
// context. Each block is preceded by watchSaves(), which subscribes to the worker's context once.
BackgroundTaskManager::BackgroundTaskManager(const QString &name)
    : m_thread(std::make_unique<WorkerThread>(name))
{}

BackgroundTaskManager::~BackgroundTaskManager()
{
    m_thread->stop();
}

void BackgroundTaskManager::performBlock(std::function<void()> block)
{
    m_thread->post([this, block = std::move(block)] {
        watchSaves();
        block();
    });
}

void BackgroundTaskManager::watchSaves()
{
    // Read and written on the worker thread only, so it needs no lock. It is set after a context
    // was found; until then each block tries again.
    if (m_watching)
        return;
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    if (!context)
        return;
    m_watching = true;
    // The direct connection runs the handler on the saving thread; the notification is captured by
    // value because the merge happens later.
    QObject::connect(
        context, &store::Context::didSave, context,
        [](const store::SaveNotification &n) {
            runOnMainThread(nullptr, [n] {
                if (store::Context *main = QlModelTool::globalInstance()->managedObjectContext())
                    main->mergeChangesFromContextDidSave(n);
            });
        },
        Qt::DirectConnection);
}

void BackgroundTaskManager::performBlockOnMain(std::function<void()> block)
{
    runOnMainThread(nullptr, std::move(block));
}
