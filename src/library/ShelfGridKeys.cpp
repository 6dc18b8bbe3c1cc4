// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShelfGridKeys.h"

#include "ShelfGridView.h"
#include "TopicGridLayout.h"

#include <platform/ui/VirtualTableView.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

ShelfGridKeys::ShelfGridKeys(VirtualTableView *grid, ShelfGridSource *source, std::function<void(int)> activate)
    : QObject(grid), m_grid(grid), m_source(source), m_activate(std::move(activate))
{
    setObjectName(QStringLiteral("shelfGridKeys"));
    grid->installEventFilter(this);
}

ShelfGridKeys *ShelfGridKeys::of(const VirtualTableView *view)
{
    return view ? view->findChild<ShelfGridKeys *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ShelfGridKeys::watchCell(QWidget *cell)
{
    // Focusable, so a screen reader knows the cell can hold the focus the keys give it; Tab
    // still passes over the cells, the grid being the one stop.
    cell->setFocusPolicy(Qt::ClickFocus);
    cell->installEventFilter(this);
    keepTabOffButtons(cell);
}

void ShelfGridKeys::keepTabOffButtons(QWidget *cell)
{
    // A cell's own buttons (its More button) are no Tab stops either: Tab would otherwise walk
    // every cell's button and never leave the grid. The menu key or Shift+F10 on the cell
    // opens what the More button does; a pointer or a screen reader still presses them.
    for (QWidget *child : cell->findChildren<QWidget *>())
        if (child->focusPolicy() & Qt::TabFocus)
            child->setFocusPolicy(Qt::FocusPolicy(child->focusPolicy() & ~Qt::TabFocus));
}

void ShelfGridKeys::cellFilled(QWidget *cell, int item)
{
    // A fill may have made the cell a further control.
    keepTabOffButtons(cell);
    if (item != m_current && cell->hasFocus())
        m_grid->setFocus(Qt::OtherFocusReason);
}

int ShelfGridKeys::itemCount() const
{
    return m_source->itemCount();
}

int ShelfGridKeys::columns() const
{
    return std::max(1, topicgrid::metrics(m_grid->viewport()->width(), m_source->listMode()).columns);
}

QWidget *ShelfGridKeys::cellOf(int item) const
{
    for (QWidget *cell : ShelfGridSource::visibleCells(m_grid))
        if (ShelfGridSource::itemOfCell(cell) == item)
            return cell;
    return nullptr;
}

bool ShelfGridKeys::focusItem(int item)
{
    if (item < 0 || item >= itemCount())
        return false;
    const int row = item / columns();
    // The first row brings the sort strip above it back too.
    if (row == 0)
        m_grid->setContentOffset(0);
    else
        m_grid->scrollToRow({0, row}, VirtualTableView::ScrollPosition::None);
    QWidget *cell = cellOf(item);
    if (!cell)
        return false;
    m_current = item;
    // A keyboard reason, so the focus ring goes around the cell.
    cell->setFocus(Qt::TabFocusReason);
    return true;
}

bool ShelfGridKeys::cellKey(QWidget *cell, int key, Qt::KeyboardModifiers modifiers)
{
    const int item = ShelfGridSource::itemOfCell(cell);
    const int count = itemCount();
    if (item < 0 || count == 0)
        return false;
    modifiers &= ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier && !(key == Qt::Key_F10 && modifiers == Qt::ShiftModifier))
        return false;
    const int cols = columns();
    const int pageRows = std::max(1, int(m_grid->viewport()->height()
                                         / std::max(1.0, topicgrid::metrics(m_grid->viewport()->width(),
                                                                            m_source->listMode()).rowHeight)));
    int target = -1;
    switch (key) {
    case Qt::Key_Left: target = item - 1; break;
    case Qt::Key_Right: target = item + 1; break;
    case Qt::Key_Up: target = item - cols; break;
    case Qt::Key_Down:
        // The last row may be shorter: down from above its end goes to the last item.
        if (item / cols < (count - 1) / cols)
            target = std::min(item + cols, count - 1);
        break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = count - 1; break;
    case Qt::Key_PageUp: target = std::max(0, item - pageRows * cols); break;
    case Qt::Key_PageDown: target = std::min(count - 1, item + pageRows * cols); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        m_current = item;
        m_activate(item);
        return true;
    case Qt::Key_F10: {
        // Shift+F10 opens the item's menu, as the menu key does.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, cell->rect().center(),
                               cell->mapToGlobal(cell->rect().center()));
        QCoreApplication::sendEvent(cell, &menu);
        return true;
    }
    default:
        return false;
    }
    // Moves past either end stay where they are; the key is still the grid's.
    if (target >= 0 && target < count && target != item)
        focusItem(target);
    return true;
}

bool ShelfGridKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid) {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::BacktabFocusReason && m_leavingBack) {
                // Shift+Tab from a cell: on to what stands before the grid.
                m_leavingBack = false;
                QWidget *before = m_grid->previousInFocusChain();
                while (before && before != m_grid
                       && !((before->focusPolicy() & Qt::TabFocus) && before->isVisible() && before->isEnabled()))
                    before = before->previousInFocusChain();
                if (before && before != m_grid)
                    before->setFocus(Qt::BacktabFocusReason);
            } else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                // Tab into the grid reaches the item last reached, or the first one shown.
                if (!focusItem(m_current)) {
                    const QList<QWidget *> shown = ShelfGridSource::visibleCells(m_grid);
                    if (!shown.isEmpty())
                        focusItem(ShelfGridSource::itemOfCell(shown.first()));
                }
            }
        }
        return false;
    }
    auto *cell = qobject_cast<QWidget *>(watched);
    if (!cell)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        return cellKey(cell, key->key(), key->modifiers());
    }
    case QEvent::FocusIn:
        m_current = ShelfGridSource::itemOfCell(cell);
        break;
    case QEvent::FocusOut:
        // The grid's focus-in follows at once, inside the same key press.
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::BacktabFocusReason) {
            m_leavingBack = true;
            QTimer::singleShot(0, this, [this] { m_leavingBack = false; });
        }
        break;
    default:
        break;
    }
    return false;
}
