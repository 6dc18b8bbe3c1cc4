// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QListView>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

namespace {

// Answers Qt's requests for an accessible interface on plain scroll areas, returning null for
// other objects so that Qt goes on looking. The children are worked out from the live widget by
// parts() at each call, and count, lookup, index and hit test share that list. Nothing is cached,
// so an index holds only until a bar or the corner widget is shown or hidden.
QAccessibleInterface *scrollAreaAccessible(const QString &, QObject *object)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(object);
    // Text edits, lists, trees, tables, headers and workspaces have interfaces of their own in
    // Qt; they are left to them. Other item views get the plain scroll area's.
    if (!area || qobject_cast<QTextEdit *>(object) || qobject_cast<QPlainTextEdit *>(object) ||
        qobject_cast<QListView *>(object) || qobject_cast<QTreeView *>(object) ||
        qobject_cast<QTableView *>(object) || qobject_cast<QHeaderView *>(object) ||
        qobject_cast<QMdiArea *>(object))
        return nullptr;
    return new ScrollAreaAccessible(area);
}

} // namespace

ScrollAreaAccessible::ScrollAreaAccessible(QAbstractScrollArea *area)
    : QAccessibleWidget(area, QAccessible::Client)
{
}

void ScrollAreaAccessible::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(scrollAreaAccessible);
}

bool ScrollAreaAccessible::isValid() const
{
    // The cast fails once destruction has reached the QWidget base, even though the object pointer
    // is still set.
    return QAccessibleWidget::isValid() && qobject_cast<QAbstractScrollArea *>(object());
}

QWidgetList ScrollAreaAccessible::parts() const
{
    QWidgetList list;
    auto *area = qobject_cast<QAbstractScrollArea *>(object());
    if (!area)
        return list;
    if (QWidget *viewport = area->viewport())
        list.append(viewport);
    // A bar is told of through its container, which also holds the widgets set beside it.
    for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        // Hidden bars take no index: with only the vertical bar shown its container is 1, and when
        // the horizontal one appears that becomes 1 and the vertical 2.
        if (bar && bar->isVisible() && bar->parentWidget())
            list.append(bar->parentWidget());
    }
    QWidget *corner = area->cornerWidget();
    if (corner && corner->isVisible())
        list.append(corner);
    return list;
}

int ScrollAreaAccessible::childCount() const
{
    return int(parts().size());
}

QAccessibleInterface *ScrollAreaAccessible::child(int index) const
{
    // One list serves both the range check and the lookup, so they cannot disagree.
    const QWidgetList list = parts();
    if (index < 0 || index >= list.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(list.at(index));
}

int ScrollAreaAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child || !child->object())
        return -1;
    // A non-widget casts to null, which is never in the list, so it gives -1 as well.
    return int(parts().indexOf(qobject_cast<QWidget *>(child->object())));
}

QAccessibleInterface *ScrollAreaAccessible::childAt(int x, int y) const
{
    auto *area = qobject_cast<QAbstractScrollArea *>(object());
    if (!area || !area->isVisible())
        return nullptr;
    for (QWidget *part : parts()) {
        // Screen coordinates: a part at x 100, 50 wide, takes 100 to 149.
        if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(part);
    }
    return nullptr;
}
