// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CommentTagOperation.h"

#include "AsyncTaskManager.h"
#include "DbQuery_p.h"
#include "QlModelTool.h"

#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QThread>

// Goes through the notes that have a value in "notes", rebuilds the media list of those with paint
// or audio, and calls savedb after the loop. Off the main thread, a direct connection hands each
// save of the context to AsyncTaskManager while run lasts.
CommentTagOperation::CommentTagOperation(QObject *parent) : QObject(parent) {}

int CommentTagOperation::run()
{
    const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool->managedObjectContext();
    if (!context)
        return 0;
    // Destroying this local on return ends the connection; otherwise a second run on the same
    // thread would hand each save over twice.
    QObject guard; // observes the saves for the length of the run
    // On the main thread the context is the main context itself: nothing to hand over.
    if (QThread::currentThread() != qApp->thread())
        QObject::connect(context, &store::Context::didSave, &guard,
                     [tool](const store::SaveNotification &notification) {
                         AsyncTaskManager::mergeChangesToMain(notification, tool);
                     },
                     Qt::DirectConnection);
    // Comes before the fetch, so that the loop works on freshly read records rather than ones
    // cached earlier.
    context->reset();
    int count = 0;
    for (store::Record *record :
         tool->fetchRecords(dbquery::request(QStringLiteral("BookNote"), QStringLiteral("notes != nil")))) {
        auto *note = dynamic_cast<QlBookNote *>(record);
        if (!note || !(note->hasPaint() || note->hasAudio()))
            continue;
        note->updateMediaList();
        ++count;
    }
    // With nothing rebuilt there is no save, but the notification below is still posted.
    if (count > 0)
        tool->savedb();
    NotificationCenter::defaultCenter()->postNotificationOnMainThread(
        QStringLiteral("UpdateHashtags"), this);
    return count;
}
