// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudListMenu.h"

#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <widgets/QlUIPopoverController.h>

#include <QRect>
#include <QVariantMap>

namespace cloudsync {

// Builds a menu from the given rows and presents it in a popover at `rect` of `anchor`, or does
// nothing without an anchor. The caller keeps the popover pointer between calls, so each new menu
// can close the one before it. Height follows the row count: three rows give 300 × 180.
void showCloudListMenu(QObject *owner, QPointer<QlUIPopoverController> &popover, QWidget *anchor,
                       const QRect &rect, const QList<CloudListMenuRow> &rows, const QString &accessibleName)
{
    if (!anchor)
        return;
    constexpr int kRowHeight = 60;
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(kRowHeight);
    const QVariant object = QlMenuCommands::object(owner);
    QVariantList table;
    for (const CloudListMenuRow &r : rows)
        table << QVariantMap{{QStringLiteral("title"), r.title},
                             {QStringLiteral("object"), object},
                             {QStringLiteral("selector"), QlMenuCommands::boxedSelector(QString::fromLatin1(r.selector))},
                             {QStringLiteral("disabled"), r.disabled}};
    menu->setCommandTable(table);
    menu->view()->setAccessibleName(accessibleName);
    const QSize size(300, kRowHeight * int(rows.size()));
    menu->setPreferredContentSize(size);
    // This comes before the assignment below, which overwrites the handle to the old popover.
    QlUIPopoverController::dismissAndRelease(popover, false);
    popover = QlUIPopoverController::initWithContentViewController(menu, owner);
    // As a child of the popover, the menu is deleted together with it.
    menu->setParent(popover);
    popover->setPopoverPreferContentSize(size);
    popover->setPopoverContentSize(size);
    popover->presentPopoverFromRect(rect, anchor, PopoverArrow::Any, true);
}

} // namespace cloudsync
