// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteServiceQueue.h"
#include "NoteSyncLog.h"

#include <db/QlModelTool.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/WorkerThread.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QMetaObject>

NoteServiceOperation::NoteServiceOperation(QString name) : m_name(std::move(name)) {}
NoteServiceOperation::~NoteServiceOperation() = default;

void NoteServiceOperation::performOnMainAndWait(const std::function<void()> &fn)
{
    if (onMainThread() || !QCoreApplication::instance()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void NoteServiceOperation::performOnMain(std::function<void()> fn)
{
    runOnMainThread(nullptr, std::move(fn));
}

void NoteServiceOperation::mergeChangesToMain(const store::SaveNotification &saved)
{
    performOnMain([saved] {
        if (auto tool = QlModelTool::globalInstance())
            tool->mergeChangesFromContextDidSave(saved);
    });
}

NoteServiceQueue::NoteServiceQueue(QObject *parent)
    : QObject(parent), m_worker(std::make_unique<WorkerThread>(QStringLiteral("note service")))
{
}

NoteServiceQueue::~NoteServiceQueue()
{
    cancelAllOperations();
    m_worker->stop();
}

void NoteServiceQueue::addOperation(std::shared_ptr<NoteServiceOperation> operation)
{
    if (!operation)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_pending.append(std::move(operation));
    }
    m_worker->post([this] { pump(); });
}

void NoteServiceQueue::cancelAllOperations()
{
    QMutexLocker lock(&m_mutex);
    for (const auto &op : std::as_const(m_pending))
        op->cancel();
    if (m_running)
        m_running->cancel();
}

void NoteServiceQueue::cancelOperationsNamed(const QStringList &names)
{
    QMutexLocker lock(&m_mutex);
    for (const auto &op : std::as_const(m_pending))
        if (names.contains(op->name()))
            op->cancel();
    if (m_running && names.contains(m_running->name()))
        m_running->cancel();
}

int NoteServiceQueue::operationCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_pending.size()) + (m_running ? 1 : 0);
}

QStringList NoteServiceQueue::operationNames() const
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    if (m_running)
        names << m_running->name();
    for (const auto &op : m_pending)
        names << op->name();
    return names;
}

void NoteServiceQueue::pump()
{
    // On the worker. A request waits in a local event loop, which may deliver the next pump:
    // that one returns at once and this loop picks the operation up afterwards.
    if (m_inPump)
        return;
    m_inPump = true;
    for (;;) {
        std::shared_ptr<NoteServiceOperation> op;
        {
            QMutexLocker lock(&m_mutex);
            if (m_pending.isEmpty())
                break;
            op = m_pending.takeFirst();
            m_running = op;
        }
        if (!op->isCancelled())
            op->main();
        else
            op->dropped();
        // The thread lives on after its operation: what the operation read (a notebook sent
        // whole, a sync pass's notes) would stay in its context until the next one reset it.
        // Never the main thread's context, whose records the window holds.
        if (QlModelTool *tool = QlModelTool::globalInstance().get(); tool && !onMainThread())
            if (store::Context *context = tool->managedObjectContext(); context && !context->hasChanges())
                context->reset();
        bool empty;
        {
            QMutexLocker lock(&m_mutex);
            m_running.reset();
            empty = m_pending.isEmpty();
        }
        op.reset();
        if (empty)
            QMetaObject::invokeMethod(this, [this] {
                if (operationCount() == 0)
                    emit emptied();
            }, Qt::QueuedConnection);
    }
    m_inPump = false;
}
