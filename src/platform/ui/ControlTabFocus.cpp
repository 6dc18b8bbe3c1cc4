// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ControlTabFocus.h"

#include "ApplicationFilter.h"
#include "ViewController.h" // before the popover header, which needs it whole
#include "PopoverWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

void ControlTabFocus::install() { installApplicationFilter<ControlTabFocus>(); }

bool ControlTabFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (m_delivering || event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) || !(mods & Qt::ControlModifier)
        || (mods & ~(Qt::ControlModifier | Qt::ShiftModifier)))
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Only the control with the keys: the press comes to it and then to its parents.
    if (widget != QApplication::focusWidget())
        return false;
    // Offered as it comes first: a control (a strip of tabs) may take the key itself.
    QKeyEvent offered(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
    offered.ignore();
    m_delivering = true;
    QCoreApplication::sendEvent(widget, &offered);
    m_delivering = false;
    if (offered.isAccepted() && QApplication::focusWidget() == widget)
        return true;
    if (QApplication::focusWidget() != widget)
        return true; // the control moved the keys itself
    const bool back = key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
    moveFocusWithin(widget->window(), !back);
    return true;
}
