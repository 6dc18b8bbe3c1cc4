// SPDX-License-Identifier: AGPL-3.0-or-later
// Saving the tool's context.
#include "QlModelTool.h"

#include "QlUndoManager.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QTimer>

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

// Posted when a save failed; user info {"message", "code"}. The object is the tool (none when
// the save ran on a worker; the post is moved to the main thread then).
static const QString kSaveFailed = QStringLiteral("DatabaseSaveFailed");

namespace {

// A main-thread save that failed is tried again on its own: an edit kept in memory would
// otherwise wait for the next edit, or the quit, to be saved.
constexpr int kSaveRetryMs = 3000;
// Set on the tool while its saves fail: the window is told at the first failure only, not at
// every autosave or scripted edit that fails the same way.
constexpr char kFailingProperty[] = "corvanelleSaveFailing";
constexpr char kRetryProperty[] = "corvanelleSaveRetry";
// The reason of the main thread's last failed save, for callers that answer with it.
constexpr char kErrorProperty[] = "corvanelleSaveError";

// What a failed save leaves unsaved, for the alert: changed notes, notebooks and other records.
QVariantMap unsavedCounts(store::Context &context)
{
    int notes = 0;
    int notebooks = 0;
    int other = 0;
    for (const QList<store::Record *> &records :
         {context.insertedObjects(), context.updatedObjects(), context.deletedObjects()}) {
        for (store::Record *record : records) {
            const QString &entity = record->entity().name();
            if (entity == QLatin1String("BookNote"))
                ++notes;
            else if (entity == QLatin1String("Topic"))
                ++notebooks;
            else
                ++other;
        }
    }
    return {{QStringLiteral("unsavedNotes"), notes},
            {QStringLiteral("unsavedNotebooks"), notebooks},
            {QStringLiteral("unsavedOther"), other}};
}

} // namespace

bool QlModelTool::savedb()
{
    if (isMainThread() && m_lockSaveCount > 0)
        return false;
    store::Context *context = managedObjectContext();
    if (!context || !context->hasChanges())
        return false;
    // A store opened for reading only is never written; the window said so when it opened. A
    // worker's context drops what its job changed, as after a failed save.
    if (context->store() && context->store()->readOnly()) {
        if (!isMainThread())
            context->rollback();
        return false;
    }
    const Result<void> saved = context->save();
    if (!saved) {
        // Nothing was stored and the last-save time stays as it was. The main thread's edits
        // stay unsaved in memory and are tried again shortly, and at every later save. A
        // worker's context outlives the job that failed: its half-done changes are dropped
        // here, or the next job's save would write them (or fail on them again).
        qCWarning(lcDb).noquote() << QStringLiteral("Unresolved error %1").arg(saved.error().message);
        QVariantMap info{{QStringLiteral("message"), saved.error().message},
                         {QStringLiteral("code"), saved.error().code}};
        if (!isMainThread()) {
            context->rollback();
            // The shell turns this into an alert in the window.
            NotificationCenter::defaultCenter()->postNotificationOnMainThread(kSaveFailed, nullptr, info);
            return false;
        }
        setProperty(kErrorProperty, saved.error().message);
        if (!property(kRetryProperty).toBool()) {
            setProperty(kRetryProperty, true);
            QTimer::singleShot(kSaveRetryMs, this, [this] {
                setProperty(kRetryProperty, false);
                savedb();
            });
        }
        if (!property(kFailingProperty).toBool()) {
            setProperty(kFailingProperty, true);
            info.insert(unsavedCounts(*context));
            NotificationCenter::defaultCenter()->postNotificationName(kSaveFailed, this, info);
        }
        return false;
    }
    if (isMainThread())
        setProperty(kFailingProperty, false);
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
