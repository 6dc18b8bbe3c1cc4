// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>

class QAction;
class QKeyEvent;
class QMenu;

// A letter typed in an open menu goes to the items that begin with it, as on the Linux
// desktops: most items carry no underlined letter of their own, and Qt's menus answer only
// the underlined ones. One item with that letter runs (or opens, for a submenu); several are
// chosen in turn by each press, Return running the chosen one. An item's own underlined
// letter keeps its meaning. Main thread only.
class MenuTypeAhead final : public QObject
{
    Q_OBJECT
public:
    // Watches every menu of the application (installed once, by the composition).
    static void install();

    // What a press of `event` does in `menu`: true when it was taken.
    static bool handle(QMenu *menu, const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
