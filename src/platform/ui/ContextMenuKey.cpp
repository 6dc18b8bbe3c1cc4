// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ContextMenuKey.h"

#include "ApplicationFilter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QWidget>

void ContextMenuKey::install() { installApplicationFilter<ContextMenuKey>(); }

bool ContextMenuKey::eventFilter(QObject *watched, QEvent *event)
{
    if (m_delivering || event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Offered as it comes first: a control (the library's grid) may take the key itself.
    QKeyEvent offered(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
    m_delivering = true;
    QCoreApplication::sendEvent(widget, &offered);
    m_delivering = false;
    if (offered.isAccepted())
        return true;
    // Where the Menu key opens it: at the text cursor of a field, else in the middle.
    QPoint at = widget->rect().center();
    QInputMethodQueryEvent query(Qt::ImCursorRectangle);
    QCoreApplication::sendEvent(widget, &query);
    const QRect cursor = query.value(Qt::ImCursorRectangle).toRect();
    if (widget->testAttribute(Qt::WA_InputMethodEnabled) && cursor.isValid())
        at = cursor.center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at),
                           key->modifiers());
    QCoreApplication::sendEvent(widget, &menu);
    return true;
}
