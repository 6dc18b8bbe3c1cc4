// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MenuBarFocusReturn.h"

#include "ApplicationFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

void MenuBarFocusReturn::install() { installApplicationFilter<MenuBarFocusReturn>(); }

bool MenuBarFocusReturn::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::FocusIn) {
        if (!qobject_cast<QMenuBar *>(widget) && !qobject_cast<QMenu *>(widget) && !widget->isWindow())
            m_last = widget;
        return false;
    }
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape
        || (!qobject_cast<QMenuBar *>(widget) && !qobject_cast<QMenu *>(widget)))
        return false;
    // Once the menu or the bar has answered: the bar left with the keys and no menu of it
    // marked hands them back (the window's own Escape would take the next press).
    QTimer::singleShot(0, this, [this] {
        auto *bar = qobject_cast<QMenuBar *>(QApplication::focusWidget());
        if (!bar || bar->activeAction() || QApplication::activePopupWidget())
            return;
        if (m_last && m_last->isVisible() && m_last->isEnabled() && m_last->window() == bar->window())
            m_last->setFocus(Qt::MenuBarFocusReason);
    });
    return false;
}
