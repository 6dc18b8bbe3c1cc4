// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

class QAbstractScrollArea;

// What a screen reader is told of a scroll area that no more particular interface covers: its
// viewport, the containers of its visible scroll bars and its corner widget, as Qt tells it.
// Qt's own answer takes a child's index on trust, and a reader asks for children one call
// after another: a scroll bar hidden between two calls then made it read past its list and
// crash the program. Here an index out of range is no child.
class ScrollAreaAccessible : public QAccessibleWidget
{
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea *area);

    // Puts this interface before Qt's for every plain scroll area. Called once the application
    // exists and before the first window, so interfaces installed later still come first.
    static void install();

    bool isValid() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    QWidgetList parts() const;
};
