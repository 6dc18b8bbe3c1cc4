// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QAccessibleInterface>
#include <QPointer>
#include <QWidget>

// What a screen reader is told of a part of a widget that is no widget of its own (a drawn
// node, a segment, a painted control): the widget's window, the widget as its parent, and no
// children. A subclass says whether the part is still there, and its text, place, role and state.
class WidgetPartAccessible : public QAccessibleInterface
{
public:
    explicit WidgetPartAccessible(QWidget *owner) : m_owner(owner) {}

    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

protected:
    QPointer<QWidget> m_owner;
};
