// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlCoachTaskManager.h"

#include "AppDelegate.h"

#include <platform/foundation/UserDefaults.h>

#include <QDateTime>
#include <QVariantMap>

namespace {
const QString kOutlinePinch = QStringLiteral("quillon_taskOutlinePinchCount");
const QString kOutlineSwipe = QStringLiteral("quillon_taskOutlineSwipeCount");
const QString kOutlineDrag = QStringLiteral("quillon_taskOutlineDragCount");
const QString kNoteTitle = QStringLiteral("quillon_taskNoteTitleCount");
const QString kNoteComment = QStringLiteral("quillon_taskNoteCommentCount");
const QString kOutlineWrite = QStringLiteral("quillon_taskOutlineWriteCount");
const QString kEpubHighlight = QStringLiteral("quillon_taskEPUBHighlightCount");
const QString kWebToEpub = QStringLiteral("quillon_taskWebToEPUBCount");
const QString kMapNewGroup = QStringLiteral("quillon_taskMindMapNewGroupCount");
const QString kMapArrange = QStringLiteral("quillon_taskMindMapArrangeCount");
const QString kShowCount = QStringLiteral("quillon_coachmark_showcount");
const QString kShowTime = QStringLiteral("quillon_coachmark_showtime");
} // namespace

QlCoachTaskManager *QlCoachTaskManager::sharedInstance()
{
    static QlCoachTaskManager manager;
    return &manager;
}

UserDefaults *QlCoachTaskManager::defaults() const
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
}

int QlCoachTaskManager::taskOutlinePinchCount() const
{
    return int(defaults()->integerForKey(kOutlinePinch));
}

void QlCoachTaskManager::setTaskOutlinePinchCount(int count)
{
    defaults()->setIntegerForKey(count, kOutlinePinch);
}

int QlCoachTaskManager::taskOutlineSwipeCount() const
{
    return int(defaults()->integerForKey(kOutlineSwipe));
}

void QlCoachTaskManager::setTaskOutlineSwipeCount(int count)
{
    defaults()->setIntegerForKey(count, kOutlineSwipe);
}

int QlCoachTaskManager::taskOutlineDragCount() const
{
    return int(defaults()->integerForKey(kOutlineDrag));
}

void QlCoachTaskManager::setTaskOutlineDragCount(int count)
{
    defaults()->setIntegerForKey(count, kOutlineDrag);
}

int QlCoachTaskManager::taskNoteTitleCount() const
{
    return int(defaults()->integerForKey(kNoteTitle));
}

void QlCoachTaskManager::setTaskNoteTitleCount(int count)
{
    defaults()->setIntegerForKey(count, kNoteTitle);
}

int QlCoachTaskManager::taskNoteCommentCount() const
{
    return int(defaults()->integerForKey(kNoteComment));
}

void QlCoachTaskManager::setTaskNoteCommentCount(int count)
{
    defaults()->setIntegerForKey(count, kNoteComment);
}

int QlCoachTaskManager::taskOutlineWriteCount() const
{
    return int(defaults()->integerForKey(kOutlineWrite));
}

void QlCoachTaskManager::setTaskOutlineWriteCount(int count)
{
    defaults()->setIntegerForKey(count, kOutlineWrite);
}

int QlCoachTaskManager::taskEPUBHighlightCount() const
{
    return int(defaults()->integerForKey(kEpubHighlight));
}

void QlCoachTaskManager::setTaskEPUBHighlightCount(int count)
{
    defaults()->setIntegerForKey(count, kEpubHighlight);
}

int QlCoachTaskManager::taskWebToEPUBCount() const
{
    return int(defaults()->integerForKey(kWebToEpub));
}

void QlCoachTaskManager::setTaskWebToEPUBCount(int count)
{
    defaults()->setIntegerForKey(count, kWebToEpub);
}

int QlCoachTaskManager::taskMindMapNewGroupCount() const
{
    return int(defaults()->integerForKey(kMapNewGroup));
}

void QlCoachTaskManager::setTaskMindMapNewGroupCount(int count)
{
    defaults()->setIntegerForKey(count, kMapNewGroup);
}

int QlCoachTaskManager::taskMindMapArrangeCount() const
{
    return int(defaults()->integerForKey(kMapArrange));
}

void QlCoachTaskManager::setTaskMindMapArrangeCount(int count)
{
    defaults()->setIntegerForKey(count, kMapArrange);
}

void QlCoachTaskManager::showCoachMark(const QString &key)
{
    QVariantMap counts = defaults()->dictionaryForKey(kShowCount);
    counts.insert(key, counts.value(key).toInt() + 1);
    defaults()->setObjectForKey(counts, kShowCount);
    QVariantMap times = defaults()->dictionaryForKey(kShowTime);
    times.insert(key, QDateTime::currentDateTime());
    defaults()->setObjectForKey(times, kShowTime);
}

int QlCoachTaskManager::showCount(const QString &key) const
{
    return defaults()->dictionaryForKey(kShowCount).value(key).toInt();
}
