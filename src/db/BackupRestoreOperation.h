// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>

#include <functional>
#include <memory>

class AsyncTaskManager;

// A backup of the whole notebook database into one file, or a restore from one, run on a
// background task manager with the worker's own context of the process-wide model tool. Every
// save of the worker is merged into the main context as it happens, so windows see restored
// records portion by portion. Progress (whole percentages) and the final result reach the
// main thread in order: the result comes after every merge of the copy.
//
// Callers save the main context first: the copy reads what is stored. Queue operations on one
// manager so that a backup and a restore never overlap.
class BackupRestoreOperation final : public std::enable_shared_from_this<BackupRestoreOperation>
{
public:
    using ProgressBlock = std::function<void(int)>;
    using ResultBlock = std::function<void(const Result<void> &)>;

    static std::shared_ptr<BackupRestoreOperation>
    initWithNoteDBFileRestoreProgressResult(const QString &noteDBFile, bool restore,
                                            ProgressBlock progress, ResultBlock result);

    const QString &noteDBFile() const { return m_noteDBFile; }
    bool restore() const { return m_restore; }

    // Queues the work on the manager and returns at once.
    void start(AsyncTaskManager *manager);
    // The work itself, on the calling thread (the manager's worker when started).
    void main();

private:
    BackupRestoreOperation() = default;

    QString m_noteDBFile;
    bool m_restore = false;
    ProgressBlock m_progress;
    ResultBlock m_result;
};
