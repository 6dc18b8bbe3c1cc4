// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlSearchGridView.h"

#include "QlSearchTableViewCell.h"
#include "QlUIView.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

// Turns the data source's sections into a list of rectangles, then keeps live cells only for those
// in view. reloadData() recomputes the rectangles, sizes the canvas to them, pools every cell and
// calls placeVisible(). Scrolling calls placeVisible() alone, against the same rectangles, so a
// change in the source's counts or sizes needs reloadData(). Cells move between m_cells (on show)
// and m_pool (hidden, ready for reuse) and remain children of the canvas.
QlSearchGridView::QlSearchGridView(QWidget *parent)
    : QScrollArea(parent)
    , m_canvas(new QWidget)
{
    setObjectName(QStringLiteral("fSearchTableView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_canvas);
    setWidgetResizable(false);
}

QlUIView *QlSearchGridView::dataSource() const
{
    return m_source;
}

void QlSearchGridView::setDataSource(QlUIView *source)
{
    m_source = source;
    reloadData();
}

void QlSearchGridView::computeLayout()
{
    m_items.clear();
    m_headerRects.clear();
    m_contentHeight = 0;
    // The QPointer makes a destroyed source count as none: the layout stays empty with height 0.
    if (!m_source)
        return;
    const int width = viewport()->width();
    const QSizeF item = m_source->itemSize(width);
    const int inset = m_source->sectionInset();
    const double lineSpacing = m_source->minimumLineSpacing();
    const double itemSpacing = m_source->minimumInteritemSpacing();
    double y = 0;
    for (int s = 0; s < m_source->numberOfSections(); ++s) {
        const double hh = m_source->headerHeight(s);
        if (hh > 0)
            m_headerRects.append({s, QRect(0, int(y), width, int(hh))});
        y += hh + inset;
        const int count = m_source->numberOfItemsInSection(s);
        // As many items per line as fit, spread over the line like a flow layout.
        const double room = width - 2.0 * inset;
        // n items need only n - 1 gaps, hence the one spacing added to room. With width 320, inset
        // 10, items 90 wide and spacing 10, room is 300 and 310 / 100 gives 3 per line; gap
        // becomes (300 - 270) / 2 = 15, and x runs 10, 115, 220. An item wider than the room still
        // gets a line of its own.
        const int perLine = qMax(1, int(std::floor((room + itemSpacing) / (item.width() + itemSpacing))));
        const double gap = perLine > 1 ? (room - perLine * item.width()) / (perLine - 1) : 0;
        for (int r = 0; r < count; ++r) {
            const int col = r % perLine;
            if (r > 0 && col == 0)
                y += item.height() + lineSpacing;
            const double x = inset + col * (item.width() + gap);
            m_items.append({s, r, QRectF(x, y, item.width(), item.height()).toRect()});
        }
        // The loop advances y only between lines, so the last line's height is added here. An
        // empty section adds just its header and insets.
        if (count > 0)
            y += item.height();
        y += inset;
    }
    m_contentHeight = int(std::ceil(y));
}

QRect QlSearchGridView::itemRect(int section, int row) const
{
    for (const Placed &p : m_items)
        if (p.section == section && p.row == row)
            return p.rect;
    return {};
}

void QlSearchGridView::reloadData()
{
    computeLayout();
    m_canvas->resize(viewport()->width(), m_contentHeight);
    // Pooled cells are hidden: a shorter list would leave the longer one's cells on show.
    for (QlSearchTableViewCell *cell : std::as_const(m_cells))
        cell->hide();
    // Emptying m_cells makes placeVisible() fill every visible item again; it skips items that
    // already have a cell.
    m_pool += m_cells;
    m_cells.clear();
    qDeleteAll(m_headers);
    m_headers.clear();
    placeVisible();
}

void QlSearchGridView::placeVisible()
{
    if (!m_source)
        return;
    // In canvas coordinates: the scroll value is the top of the visible strip.
    const QRect visible(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    // Cells that left the visible area go back to the pool.
    QList<QlSearchTableViewCell *> keep;
    for (QlSearchTableViewCell *cell : std::as_const(m_cells)) {
        if (cell->geometry().intersects(visible))
            keep << cell;
        else {
            cell->hide();
            m_pool << cell;
        }
    }
    m_cells = keep;
    // Headers are not pooled. The grid deletes them on each pass, so headerView() must hand over a
    // widget that the grid may own.
    qDeleteAll(m_headers);
    m_headers.clear();
    for (const auto &[section, rect] : std::as_const(m_headerRects)) {
        if (!rect.intersects(visible))
            continue;
        if (QWidget *header = m_source->headerView(section)) {
            header->setParent(m_canvas);
            header->setGeometry(rect);
            // setParent() hides a widget, so it has to be shown again.
            header->show();
            m_headers << header;
        }
    }
    for (const Placed &p : std::as_const(m_items)) {
        if (!p.rect.intersects(visible))
            continue;
        bool shown = false;
        for (QlSearchTableViewCell *cell : std::as_const(m_cells))
            if (cell->property("section").toInt() == p.section &&
                cell->property("row").toInt() == p.row && cell->geometry() == p.rect)
                shown = true;
        if (shown)
            continue;
        QlSearchTableViewCell *cell =
            m_pool.isEmpty() ? new QlSearchTableViewCell(m_canvas) : m_pool.takeFirst();
        cell->setProperty("section", p.section);
        cell->setProperty("row", p.row);
        cell->setGeometry(p.rect);
        cell->show();
        m_cells << cell;
        // Filled last, when the cell already has its final size and its section and row
        // properties.
        m_source->fillCell(cell, p.section, p.row);
    }
}

void QlSearchGridView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The viewport's width decides how many items fit on a line, so the layout is computed anew.
    reloadData();
}

void QlSearchGridView::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    placeVisible();
}
