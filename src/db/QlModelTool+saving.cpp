// SPDX-License-Identifier: AGPL-3.0-or-later
// Saving the tool's context.
#include "QlModelTool.h"

#include "QlUndoManager.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

// Posted when a save failed; user info {"message", "code"}. The object is the tool (none when
// the save ran on a worker; the post is moved to the main thread then).
static const QString kSaveFailed = QStringLiteral("DatabaseSaveFailed");

bool QlModelTool::savedb()
{
    if (isMainThread() && m_lockSaveCount > 0)
        return false;
    store::Context *context = managedObjectContext();
    if (!context || !context->hasChanges())
        return false;
    const Result<void> saved = context->save();
    if (!saved) {
        // Nothing was stored and the last-save time stays as it was. The main thread's edits
        // stay unsaved in memory, for the next save to try again once the cause is gone. A
        // worker's context outlives the job that failed: its half-done changes are dropped
        // here, or the next job's save would write them (or fail on them again).
        qCWarning(lcDb).noquote() << QStringLiteral("Unresolved error %1").arg(saved.error().message);
        if (!isMainThread())
            context->rollback();
        // The shell turns this into an alert in the window.
        const QVariantMap info{{QStringLiteral("message"), saved.error().message},
                               {QStringLiteral("code"), saved.error().code}};
        if (isMainThread())
            NotificationCenter::defaultCenter()->postNotificationName(kSaveFailed, this, info);
        else
            NotificationCenter::defaultCenter()->postNotificationOnMainThread(kSaveFailed, nullptr, info);
        return false;
    }
    m_lastSaveDate = QDateTime::currentDateTimeUtc();
    return true;
}

// The lock holds back the main thread's saves during a multi-step edit; it is read and
// written on the main thread only, so a worker's call leaves it alone.
void QlModelTool::lockSave()
{
    if (isMainThread())
        ++m_lockSaveCount;
}

void QlModelTool::unlockSave()
{
    if (isMainThread() && m_lockSaveCount > 0)
        --m_lockSaveCount;
}

void QlModelTool::beginUndoGroup(const QString &actionName, const QVariantMap &info)
{
    QlUndoManager::sharedInstanceWith(managedObjectContext())->beginUndoGroup(actionName, info);
}

void QlModelTool::endUndoGroup()
{
    QlUndoManager::sharedInstanceWith(managedObjectContext())->endUndoGroup();
}
