// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QObject;
class QRect;
class QWidget;
class QlUIPopoverController;

namespace cloudsync {

struct CloudListMenuRow
{
    QString title;
    const char *selector;
    bool disabled;
};

// The row menu of a cloud list: each row performs its selector on `owner`; shown in a popover
// from `rect` of `anchor` that replaces the list's previous one.
void showCloudListMenu(QObject *owner, QPointer<QlUIPopoverController> &popover, QWidget *anchor,
                       const QRect &rect, const QList<CloudListMenuRow> &rows, const QString &accessibleName);

} // namespace cloudsync
