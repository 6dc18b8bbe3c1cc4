// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WidgetAnchor.h"

#include <QApplication>
#include <QWidget>

// Looks pointers up by address in QApplication's widget list and converts coordinates by way of
// the window two widgets share; anchorRectIn() takes its position from mapInWindow().
bool isLiveWidget(const QObject *object)
{
    if (!object)
        return false;
    const QWidgetList all = QApplication::allWidgets();
    for (const QWidget *w : all)
        if (static_cast<const QObject *>(w) == object)
            return true;
    return false;
}

namespace {
bool sameWindow(const QWidget *a, const QWidget *b)
{
    // The liveness tests come first, so window() is called only on widgets found in the list.
    return isLiveWidget(a) && isLiveWidget(b) && a->window() == b->window();
}
} // namespace

QRect anchorRectIn(const QObject *anchor, const QWidget *view)
{
    if (!isLiveWidget(anchor))
        return {};
    // The cast relies on the check above having found this address among the widgets.
    const auto *widget = static_cast<const QWidget *>(anchor);
    if (!sameWindow(widget, view))
        return {};
    return QRect(mapInWindow(widget, view, QPoint()), widget->size());
}

QPoint mapInWindow(const QWidget *from, const QWidget *to, QPoint point)
{
    if (from == to || !sameWindow(from, to))
        return point;
    const QWidget *window = from->window();
    return to->mapFrom(window, from->mapTo(window, point));
}
