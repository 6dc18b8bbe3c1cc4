// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BackupRestoreOperation.h"

#include "AsyncTaskManager.h"
#include "QlModelTool.h"

#include <platform/store/Context.h>

#include <QLoggingCategory>

// Runs a backup or restore of the whole database as a single block on a task manager's worker. The
// factory only fills in the operation; start queues main together with the process-wide tool,
// which is what gets the worker's saves merged while main runs. main picks the copy direction from
// m_restore and sends progress and the result through performBlockOnMain.
Q_DECLARE_LOGGING_CATEGORY(lcDb)

std::shared_ptr<BackupRestoreOperation>
BackupRestoreOperation::initWithNoteDBFileRestoreProgressResult(const QString &noteDBFile,
                                                                bool restore,
                                                                ProgressBlock progress,
                                                                ResultBlock result)
{
    // The constructor is private, so std::make_shared could not reach it. The object must be held
    // by a shared_ptr before start calls shared_from_this.
    std::shared_ptr<BackupRestoreOperation> op(new BackupRestoreOperation);
    op->m_noteDBFile = noteDBFile;
    op->m_restore = restore;
    op->m_progress = std::move(progress);
    op->m_result = std::move(result);
    return op;
}

void BackupRestoreOperation::start(AsyncTaskManager *manager)
{
    if (!manager)
        return;
    // The block holds a strong reference: the operation lives until main returns even if the
    // caller drops its own.
    manager->performBlockDbTool([self = shared_from_this()] { self->main(); },
                                QlModelTool::globalInstance());
}

void BackupRestoreOperation::main()
{
    const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // Records cached by earlier work on this thread would hide what is stored now.
    if (store::Context *context = tool->managedObjectContext(); context && !context->hasChanges())
        context->reset();
    // The queued blocks carry copies of the callbacks, so they can still run on the main thread
    // after the operation is gone.
    const ProgressBlock progress = m_progress;
    auto report = [progress](int percent) {
        if (progress)
            AsyncTaskManager::performBlockOnMain([progress, percent] { progress(percent); });
    };
    const Result<void> result = m_restore
                                    ? tool->restoreFromNoteDBFileProgress(m_noteDBFile, report)
                                    : tool->backupToNoteDBFileProgress(m_noteDBFile, report);
    for (const QString &warning : tool->wholeStoreWarnings())
        qCWarning(lcDb).noquote() << warning;
    const ResultBlock done = m_result;
    AsyncTaskManager::performBlockOnMain([done, result] {
        if (done)
            done(result);
    });
}
