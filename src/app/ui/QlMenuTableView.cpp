// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlMenuTableView.h"

#include "QlSwitchControl.h"
#include "QlUIMenuCell.h"
#include "QlUIMenuController.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>

// Stacks the controller's section headers, rows and footer gaps on one canvas inside a scroll
// area, and lets the keyboard walk the rows. reloadData builds the whole layout from the
// controller's answers and must run before there are cells to look up or mark; a change of
// viewport width runs it again. The key handler works on the flat cell list across sections, and
// passes marking and choosing back to the controller by section and row.
QlMenuTableView::QlMenuTableView(QlUIMenuController *controller, QWidget *parent)
    : QScrollArea(parent)
    , m_controller(controller)
    , m_canvas(new QWidget)
{
    setObjectName(QStringLiteral("menuTableView"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // reloadData sizes the canvas to the summed heights. A resizable widget would be fitted to the
    // viewport by the scroll area instead.
    setWidgetResizable(false);
    m_canvas->setAutoFillBackground(false);
    setWidget(m_canvas);
}

QlUIMenuCell *QlMenuTableView::cellAt(int section, int row) const
{
    for (QlUIMenuCell *cell : m_cells)
        if (cell->section() == section && cell->row() == row)
            return cell;
    return nullptr;
}

void QlMenuTableView::setSeparatorColor(const QColor &color)
{
    m_separator = color;
    for (QWidget *s : std::as_const(m_separators)) {
        QPalette p = s->palette();
        p.setColor(QPalette::Window, color);
        s->setPalette(p);
    }
}

void QlMenuTableView::reloadData()
{
    qDeleteAll(m_headers);
    m_headers.clear();
    qDeleteAll(m_separators);
    m_separators.clear();
    // Cells go back to the pool to be configured again, while headers and separators are deleted
    // and made anew.
    m_pool += m_cells;
    m_cells.clear();
    if (!m_controller)
        return;
    const int w = viewport()->width();
    // Recorded before the layout, so a resize event that arrives during it reloads only if the
    // width has changed again.
    m_laidOutWidth = w;
    int y = 0;
    for (int s = 0; s < m_controller->numberOfSections(); ++s) {
        const int hh = int(m_controller->heightForHeader(s));
        if (QWidget *header = m_controller->viewForHeaderInSection(s, w)) {
            header->setParent(m_canvas);
            header->setGeometry(0, y, w, hh);
            header->show();
            m_headers << header;
        }
        // The header's height is kept free even when the controller gives no view for it.
        y += hh;
        for (int r = 0; r < m_controller->numberOfRowsInSection(s); ++r) {
            QlUIMenuCell *cell = m_pool.isEmpty() ? new QlUIMenuCell(m_canvas) : m_pool.takeFirst();
            const int h = int(m_controller->heightForRow(s, r));
            m_controller->configureCell(cell, s, r, w);
            cell->move(0, y);
            cell->show();
            m_cells << cell;
            y += h;
            auto *line = new QWidget(m_canvas);
            line->setAutoFillBackground(true);
            // The line covers the last pixel row of its cell and starts 15 in from the left. With
            // a first row 44 high and a width of 200 it lies at y 43 and is 185 wide.
            line->setGeometry(15, y - 1, qMax(0, w - 15), 1);
            line->show();
            m_separators << line;
        }
        y += int(m_controller->heightForFooter(s));
    }
    // After a reload with fewer rows the cells left over still sit on the canvas at their old
    // places, so they must be hidden.
    for (QlUIMenuCell *spare : std::as_const(m_pool))
        spare->hide();
    // The separators were just created and have no colour of their own yet.
    setSeparatorColor(m_separator);
    m_canvas->resize(w, y);
    // A reload (a switch flipped, the width changed) keeps the row the keys were on.
    if (m_keyRow >= int(m_cells.size()))
        m_keyRow = -1;
    if (m_keyRow >= 0 && hasFocus())
        m_cells.at(m_keyRow)->setMarked(true);
}

void QlMenuTableView::markKeyRow(int index)
{
    m_keyRow = index;
    // The controller marks one row and brings it into view, as it does for typed suggestions.
    if (index >= 0 && m_controller)
        m_controller->markRow(m_cells.at(index)->section(), m_cells.at(index)->row());
}

void QlMenuTableView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Arrows and Enter on the keypad carry the keypad modifier, so it must not count as a
    // shortcut. Ctrl, Alt or Meta sends the key to the base class.
    const bool plain = !(event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
    if (!plain || m_cells.isEmpty()) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    auto usable = [this](int i) { return !m_cells.at(i)->rowDisabled(); };
    const int last = int(m_cells.size()) - 1;
    // Disabled rows are passed over; at either end the mark stays.
    auto step = [&](int from, int by) {
        for (int i = from + by; i >= 0 && i <= last; i += by)
            if (usable(i))
                return i;
        return m_keyRow;
    };
    switch (key) {
    case Qt::Key_Down:
        // With no mark yet, Down starts before the first row and so tries row 0; Up starts after
        // the last row and tries that one first.
        markKeyRow(step(m_keyRow < 0 ? -1 : m_keyRow, 1));
        return;
    case Qt::Key_Up:
        markKeyRow(step(m_keyRow < 0 ? last + 1 : m_keyRow, -1));
        return;
    case Qt::Key_Home:
        markKeyRow(step(-1, 1));
        return;
    case Qt::Key_End:
        markKeyRow(step(last + 1, -1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        if (m_keyRow < 0 || !usable(m_keyRow))
            break;
        QlUIMenuCell *cell = m_cells.at(m_keyRow);
        // A row with a switch is flipped through its control and is not reported to the controller
        // as selected here.
        if (QlSwitchControl *sw = cell->switchCtrl()) {
            sw->click();
            return;
        }
        if (m_controller)
            m_controller->didSelectRow(cell->section(), cell->row());
        return;
    }
    default:
        break;
    }
    QScrollArea::keyPressEvent(event);
}

void QlMenuTableView::focusOutEvent(QFocusEvent *event)
{
    QScrollArea::focusOutEvent(event);
    // The mark is the keys' place: it goes with them (the pointer's light stays the cell's).
    if (m_keyRow >= 0 && m_keyRow < m_cells.size())
        m_cells.at(m_keyRow)->setMarked(false);
}

void QlMenuTableView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The layout depends on the viewport's width but not its height, so a change of height alone
    // needs no reload.
    if (viewport()->width() != m_laidOutWidth)
        reloadData();
}
