// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WidgetPartAccessible.h"

#include <QWindow>

// Both answers go through the guarded owner pointer, so they turn null once the owning widget is
// destroyed.
QWindow *WidgetPartAccessible::window() const
{
    return m_owner && m_owner->window() ? m_owner->window()->windowHandle() : nullptr;
}

QAccessibleInterface *WidgetPartAccessible::parent() const
{
    return m_owner ? QAccessible::queryAccessibleInterface(m_owner.data()) : nullptr;
}
