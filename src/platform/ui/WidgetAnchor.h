// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QRect>

class QObject;
class QWidget;

// Anchors of popovers and popup menus come from command senders: buttons, menu actions, views
// of another window or views already gone. QWidget::mapTo walks off the top of the tree (and
// crashes) for a widget that is not inside the target, so anchors are mapped here instead.

// Whether `object` is a widget that still exists. Only compares addresses, so a pointer to a
// deleted object is safe to ask about.
bool isLiveWidget(const QObject *object);

// `anchor`'s bounds in `view`'s coordinates when both are live widgets of one window; a null
// rectangle otherwise (no anchor, a menu action, another window's widget, a deleted one).
QRect anchorRectIn(const QObject *anchor, const QWidget *view);

// `point` of `from` in `to`'s coordinates, through their common window; unchanged when the two
// are not live widgets of one window.
QPoint mapInWindow(const QWidget *from, const QWidget *to, QPoint point);
