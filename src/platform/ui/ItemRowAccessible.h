// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "WidgetPartAccessible.h"

#include <QAbstractItemView>
#include <QPointer>

// What a screen reader is told of one row of an item view whose rows it cannot reach by
// itself (their cells hold widgets of their own, or the view is a tree of sections): the row's
// place on screen, its state from the view's selection and the model's flags, and the view as
// its parent. A subclass says which index it stands for, and its text and children.
class ItemRowAccessible : public WidgetPartAccessible
{
public:
    explicit ItemRowAccessible(QAbstractItemView *view) : WidgetPartAccessible(view), m_view(view) {}

    // The index this row stands for now; invalid once the row is gone.
    virtual QModelIndex modelIndex() const = 0;
    // The widget the view holds in the row's cell, if any.
    QWidget *rowWidget() const;

    bool isValid() const override { return modelIndex().isValid(); }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override;

protected:
    QPointer<QAbstractItemView> m_view;
};
