// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The keys of a library shelf grid: the arrow keys move the keyboard focus from item to item
// (up and down by a row of the grid), Home and End go to the first and last item, Page Up and
// Page Down by a screenful, and Return, Enter or Space open the item (or select it while the
// pane selects), as a click does. The focus is the item's own cell, so the ring and a screen
// reader follow it; Tab into the grid lands on the item last reached. Main thread only.

#include <QObject>

#include <functional>

class ShelfGridSource;
class VirtualTableView;
class QWidget;

class ShelfGridKeys final : public QObject
{
    Q_OBJECT
public:
    // Installed on the grid, which owns it; `activate` is the pane's click on an item.
    ShelfGridKeys(VirtualTableView *grid, ShelfGridSource *source, std::function<void(int)> activate);

    // The keys of the grid `view`, or null.
    static ShelfGridKeys *of(const VirtualTableView *view);

    // A cell the grid just made takes its keys here.
    void watchCell(QWidget *cell);
    // A cell filled anew with `item`: one holding the focus for another item gives it back to
    // the grid, so the focus never names an item the cell no longer shows.
    void cellFilled(QWidget *cell, int item);

    // The item the keys last reached (-1: none yet).
    int currentItem() const { return m_current; }
    // Gives the focus to item `item`'s cell, scrolling it into view.
    bool focusItem(int item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool cellKey(QWidget *cell, int key, Qt::KeyboardModifiers modifiers);
    static void keepTabOffButtons(QWidget *cell);
    int itemCount() const;
    int columns() const;
    QWidget *cellOf(int item) const;

    VirtualTableView *m_grid;
    ShelfGridSource *m_source;
    std::function<void(int)> m_activate;
    int m_current = -1;
    // Shift+Tab left a cell for the grid itself: the focus goes on back past the grid.
    bool m_leavingBack = false;
};
