// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <vector>

// A thread with its own event loop that runs posted jobs one at a time, in order (the
// background task manager's thread). It starts in the constructor, which does not wait for it:
// jobs posted before it runs wait for it, in order. The destructor lets the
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
    // A QObject living on the worker (owned by it), usable as a connection or timer context
    // (waits for the thread to run); null once stopped.
    QObject *context() const;

    // Finishes the queued jobs and ends the thread; waits for it. Safe to call twice.
    void stop();

protected:
    void run() override;

private:
    // Hands the job to the running loop, else keeps it for the loop's start; false once
    // stopped. Under m_mutex.
    bool queueLocked(std::function<void()> &job);

    mutable QMutex m_mutex;
    mutable QWaitCondition m_started;
    QObject *m_context = nullptr; // lives in run()'s frame
    std::vector<std::function<void()>> m_early; // posted before the loop ran
    bool m_stopping = false;
    bool m_ended = false;
};
