// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ItemRowAccessible.h"

#include <QItemSelectionModel>
#include <QWidget>
#include <QWindow>

QWidget *ItemRowAccessible::rowWidget() const
{
    const QModelIndex index = modelIndex();
    // The QPointer goes null when the view is destroyed, so a row outliving its view yields null
    // here.
    return index.isValid() && m_view ? m_view->indexWidget(index) : nullptr;
}

QRect ItemRowAccessible::rect() const
{
    const QModelIndex index = modelIndex();
    if (!index.isValid() || !m_view)
        return {};
    const QRect r = m_view->visualRect(index);
    // visualRect() is in viewport coordinates, so the viewport does the mapping; the view's own
    // origin would be off by its frame and any header.
    return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
}

QAccessible::State ItemRowAccessible::state() const
{
    QAccessible::State s;
    const QModelIndex index = modelIndex();
    if (!index.isValid() || !m_view) {
        s.invalid = true;
        return s;
    }
    if (index.flags() & Qt::ItemIsSelectable) {
        s.selectable = true;
        s.focusable = true;
        s.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(index);
        // The current index outlasts the view's keyboard focus, so both are needed.
        s.focused = m_view->hasFocus() && m_view->currentIndex() == index;
    }
    const QVariant check = index.data(Qt::CheckStateRole);
    s.checkable = check.isValid();
    // A missing check state converts to 0, unchecked; a partial one (1) isn't reported as checked
    // either.
    s.checked = check.toInt() == Qt::Checked;
    const QRect r = m_view->visualRect(index);
    // An empty rectangle intersects nothing, so a zero-height row is offscreen as well as
    // invisible.
    s.offscreen = !m_view->isVisible() || !m_view->viewport()->rect().intersects(r);
    s.invisible = r.height() == 0;
    return s;
}
