// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlMenuTableView.h"

#include "QlUIMenuCell.h"
#include "QlUIMenuController.h"

#include <QResizeEvent>
#include <QScrollBar>

QlMenuTableView::QlMenuTableView(QlUIMenuController *controller, QWidget *parent)
    : QScrollArea(parent)
    , m_controller(controller)
    , m_canvas(new QWidget)
{
    setObjectName(QStringLiteral("menuTableView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    m_pool += m_cells;
    m_cells.clear();
    if (!m_controller)
        return;
    const int w = viewport()->width();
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
            line->setGeometry(15, y - 1, qMax(0, w - 15), 1);
            line->show();
            m_separators << line;
        }
        y += int(m_controller->heightForFooter(s));
    }
    for (QlUIMenuCell *spare : std::as_const(m_pool))
        spare->hide();
    setSeparatorColor(m_separator);
    m_canvas->resize(w, y);
}

void QlMenuTableView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (viewport()->width() != m_laidOutWidth)
        reloadData();
}
