// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <memory>

class WorkerThread;

// A background task manager: one worker thread with its own event loop that runs posted blocks
// in order. A block that works through the process-wide model tool gets the worker's own
// context; every save of that context is handed to the main thread and merged into the main
// context there, without waiting. Stands in for the database library's task managers until
// they exist.
class BackgroundTaskManager
{
public:
    explicit BackgroundTaskManager(const QString &name);
    ~BackgroundTaskManager(); // finishes the posted blocks, then ends the thread

    void performBlock(std::function<void()> block);
    // Runs `block` on the main thread, after the events already queued there.
    static void performBlockOnMain(std::function<void()> block);

private:
    void watchSaves();
    std::unique_ptr<WorkerThread> m_thread;
    bool m_watching = false;
};
