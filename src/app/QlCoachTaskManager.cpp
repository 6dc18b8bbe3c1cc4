// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlCoachTaskManager.h"

#include "AppDelegate.h"

#include <platform/foundation/UserDefaults.h>

namespace {
const QString kOutlinePinch = QStringLiteral("quillon_taskOutlinePinchCount");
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
