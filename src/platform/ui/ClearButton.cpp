// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClearButton.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QToolButton>

void enableClearButton(QLineEdit *field)
{
    if (!field)
        return;
    field->setClearButtonEnabled(true);
    const QString name = QCoreApplication::translate("ClearButton", "Clear");
    // The field draws its clear button as a tool button child holding Qt's clear action.
    for (QToolButton *button : field->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
        QAction *action = button->defaultAction();
        if (action && action->objectName() == QLatin1String("_q_qlineeditclearaction")) {
            button->setAccessibleName(name);
            action->setToolTip(name);
        }
    }
}
