// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class WorkerThread;
namespace store {
struct SaveNotification;
}

// One piece of note-service work (sync check, binding, note sync, import, export). It runs on
// the queue's thread, reads and writes records only through that thread's own store context
// (QlModelTool::globalInstance() there), and reports to the main thread. Cancelling only sets
// a flag: a queued operation is then skipped, a running one looks at isCancelled() between
// steps.
class NoteServiceOperation
{
public:
    explicit NoteServiceOperation(QString name);
    virtual ~NoteServiceOperation();
    NoteServiceOperation(const NoteServiceOperation &) = delete;
    NoteServiceOperation &operator=(const NoteServiceOperation &) = delete;

    const QString &name() const { return m_name; }
    bool isCancelled() const { return m_cancelled.load(); }
    void cancel() { m_cancelled.store(true); }

    // The work, on the queue's thread.
    virtual void main() = 0;
    // On the queue's thread, in main()'s place, for an operation cancelled before it ran: one
    // someone waits on tells them it did not happen.
    virtual void dropped() {}

protected:
    // "On the main thread, waiting": runs fn on the main thread and returns when it has run.
    // The main thread never waits on the queue, so this cannot deadlock. Runs fn directly on
    // the main thread (tests that call main() there).
    static void performOnMainAndWait(const std::function<void()> &fn);
    // Runs fn on the main thread later; returns at once.
    static void performOnMain(std::function<void()> fn);
    // Merges a save of this thread's context into the main context, on the main thread.
    static void mergeChangesToMain(const store::SaveNotification &saved);

private:
    QString m_name;
    std::atomic<bool> m_cancelled{false};
};

// The note service's operation queue: one thread, one operation at a time, in the order added;
// cancel-all and a count. Lives on the main thread; its calls are made there.
class NoteServiceQueue final : public QObject
{
    Q_OBJECT
public:
    explicit NoteServiceQueue(QObject *parent = nullptr);
    ~NoteServiceQueue() override;

    void addOperation(std::shared_ptr<NoteServiceOperation> operation);
    // Cancels the queued operations (dropped unrun) and the running one (asked to stop).
    void cancelAllOperations();
    // The same for the operations of these names only; the others keep their place.
    void cancelOperationsNamed(const QStringList &names);
    // Queued and running operations.
    int operationCount() const;
    // The names of the queued and running operations, oldest first (for tests and logs).
    QStringList operationNames() const;

signals:
    // The last operation finished (or was dropped); on the main thread.
    void emptied();

private:
    void pump();

    std::unique_ptr<WorkerThread> m_worker;
    mutable QMutex m_mutex;
    QList<std::shared_ptr<NoteServiceOperation>> m_pending;
    std::shared_ptr<NoteServiceOperation> m_running;
    bool m_inPump = false; // on the worker: a request's event loop must not start another one
};
