// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>

// A thread with its own event loop that runs posted jobs one at a time, in order (the
// background task manager's thread). It starts in the constructor. The destructor lets the
// jobs already posted finish, then stops the loop and waits for the thread. Jobs posted after
// stop() are dropped with a warning. QObjects a job creates live on this thread; timers and
// queued connections work there.
class WorkerThread final : public QThread
{
    Q_OBJECT
public:
    explicit WorkerThread(const QString &name = QStringLiteral("worker"),
                          QObject *parent = nullptr);
    ~WorkerThread() override;

    // Queues a job; returns at once.
    void post(std::function<void()> job);
    // Runs a job on the worker and waits for it; runs it directly when called on the worker.
    // False when the worker has stopped and the job did not run.
    bool postAndWait(std::function<void()> job);
    // A QObject living on the worker (owned by it), usable as a connection or timer context;
    // null once stopped.
    QObject *context() const;

    // Finishes the queued jobs and ends the thread; waits for it. Safe to call twice.
    void stop();

protected:
    void run() override;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_started;
    QObject *m_context = nullptr; // lives in run()'s frame
    bool m_stopping = false;
};
