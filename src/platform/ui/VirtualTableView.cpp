// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VirtualTableView.h"

#include "ViewAnimation.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kTableAnimationMs = 250;
// In pixels of Manhattan distance from the press. It parts a click from a drag on both sides: more
// than this may start a reorder, and a release no further away than this still counts as a click.
constexpr int kReorderThreshold = 6;
// Stands for "no row" throughout. Its negative section fails isValid(), so it can be passed on
// without a special check.
const TableIndex kNoRow{-1, -1};
} // namespace

VirtualTableView::VirtualTableView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAccessibleName(tr("List"));
}

VirtualTableView::~VirtualTableView()
{
    // Row widgets are the viewport's children and go with it; nothing is handed back.
    m_source = nullptr;
}

void VirtualTableView::setSource(VirtualTableSource *source)
{
    m_source = source;
    reloadData();
}

// In placed mode the source gives each row's top itself, so rows may overlap or lie out of order
// and no section headers are made. The code that searches sorted tops needs a separate path for
// it.
void VirtualTableView::setPlacedMode(bool placed)
{
    if (m_placed == placed)
        return;
    m_placed = placed;
    reloadData();
}

void VirtualTableView::setTableHeaderView(QWidget *view)
{
    adoptFixedView(m_header, view);
}

void VirtualTableView::setTableFooterView(QWidget *view)
{
    adoptFixedView(m_footer, view);
}

void VirtualTableView::replaceTableFooterViewKeepingOld(QWidget *view)
{
    adoptFixedView(m_footer, view, true);
}

void VirtualTableView::discard(QWidget *view)
{
    // Deletion waits for the event loop; until then the old view must not show over the new.
    view->hide();
    view->deleteLater();
}

// `slot` is m_header or m_footer itself, changed in place. Setting the same view again returns
// early, as it would otherwise be discarded while in use. With keepOld the old view is hidden and
// unwatched but not deleted, and stays a child of the viewport. A null view just empties the slot.
void VirtualTableView::adoptFixedView(QPointer<QWidget> &slot, QWidget *view, bool keepOld)
{
    if (slot == view)
        return;
    if (slot && keepOld) {
        slot->removeEventFilter(this);
        slot->hide();
    } else if (slot) {
        discard(slot);
    }
    slot = view;
    if (view) {
        view->setParent(viewport());
        // The view's own height decides where the rows start or the content ends, so eventFilter()
        // lays the table out again when the view is resized.
        view->installEventFilter(this);
        view->show();
    }
    relayout();
}

// The order matters: the tops give the content height, the content height gives the scroll range
// and may pull the offset back, and the rows are placed by both.
void VirtualTableView::relayout(bool animated)
{
    recomputeTops();
    updateScrollBar();
    layoutRows(animated);
}

// ----- Counts, heights and tops -----

int VirtualTableView::numberOfRows(int section) const
{
    return section >= 0 && section < numberOfSections() ? m_sectionRowCount[size_t(section)] : 0;
}

bool VirtualTableView::isValid(TableIndex index) const
{
    return index.section >= 0 && index.section < numberOfSections() && index.row >= 0 &&
           index.row < m_sectionRowCount[size_t(index.section)];
}

// Maps a row to its place in one list running through all sections, by which m_heights and m_tops
// are indexed. With 2, 0 and 3 rows the sections start at 0, 2 and 2, so row 1 of section 2 is
// flat row 3. An invalid index gives -1.
int VirtualTableView::flat(TableIndex index) const
{
    return isValid(index) ? m_sectionStart[size_t(index.section)] + index.row : -1;
}

TableIndex VirtualTableView::indexOfFlat(int g) const
{
    if (g < 0 || g >= totalRows())
        return kNoRow;
    // The last section starting at or before g that has rows.
    auto it = std::upper_bound(m_sectionStart.begin(), m_sectionStart.end(), g);
    // An empty section shares its start with the next one, and upper_bound passes both. With
    // starts 0, 2, 2 and g = 2 it stops at the end, so s is 2, the section that has rows, and the
    // row is 0.
    int s = int(it - m_sectionStart.begin()) - 1;
    while (s > 0 && m_sectionRowCount[size_t(s)] == 0)
        --s;
    return {s, g - m_sectionStart[size_t(s)]};
}

// Asks the source for all counts anew and stores running starts beside them. Negative counts are
// taken as 0. From here on flat() and isValid() speak of the new rows, while m_heights still has
// the old ones until the caller refills it.
void VirtualTableView::rebuildCounts()
{
    const int sections = m_source ? std::max(0, m_source->numberOfSections(this)) : 0;
    m_sectionRowCount.assign(size_t(sections), 0);
    m_sectionStart.assign(size_t(sections), 0);
    int total = 0;
    for (int s = 0; s < sections; ++s) {
        m_sectionStart[size_t(s)] = total;
        m_sectionRowCount[size_t(s)] = std::max(0, m_source->numberOfRows(this, s));
        total += m_sectionRowCount[size_t(s)];
    }
}

// Counts from the section tables and not from m_heights, since it is used to give m_heights its
// new size after rebuildCounts(). Starts 0, 2, 2 with counts 2, 0, 3 give 2 + 3 = 5.
int VirtualTableView::rowsCounted() const
{
    return m_sectionStart.empty() ? 0 : m_sectionStart.back() + m_sectionRowCount.back();
}

// Asks for the height of each row, in view or not, because every top depends on the heights above
// it. For a long list the source's rowHeight() has to be cheap, for instance an estimate that
// settleRowHeights() corrects later.
void VirtualTableView::queryAllHeights()
{
    m_heights.assign(size_t(rowsCounted()), 0);
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int r = 0; r < m_sectionRowCount[size_t(s)]; ++r)
            m_heights[size_t(m_sectionStart[size_t(s)] + r)] =
                std::max<qreal>(0, m_source->rowHeight(this, {s, r}));
    }
}

// Works in content coordinates, where 0 is the top of the scrolled content. With a top inset of
// 10, a header of 40, a section header of 20 and two rows of 30, the rows start at 70 and 100 and
// the content ends at 130 plus the footer and the bottom inset. m_heights must already match the
// section counts.
void VirtualTableView::recomputeTops()
{
    const int sections = numberOfSections();
    m_headerHeights.assign(size_t(sections), 0);
    m_headerTops.assign(size_t(sections), 0);
    m_tops.assign(m_heights.size(), 0);
    const qreal headerH = m_header ? m_header->height() : 0;
    const qreal footerH = m_footer ? m_footer->height() : 0;
    qreal y = m_insets.top() + headerH;
    if (m_placed) {
        qreal bottom = y;
        for (int s = 0; s < sections; ++s) {
            for (int r = 0; r < m_sectionRowCount[size_t(s)]; ++r) {
                const size_t g = size_t(m_sectionStart[size_t(s)] + r);
                // Taken as it is, with neither inset nor header added. As rows may come in any
                // order, the content height follows the lowest row bottom, not the last row.
                m_tops[g] = m_source->placedRowTop(this, {s, r});
                bottom = std::max(bottom, m_tops[g] + m_heights[g]);
            }
        }
        m_contentHeight = bottom + footerH + m_insets.bottom();
        return;
    }
    for (int s = 0; s < sections; ++s) {
        m_headerTops[size_t(s)] = y;
        m_headerHeights[size_t(s)] = m_source ? std::max<qreal>(0, m_source->sectionHeaderHeight(this, s)) : 0;
        y += m_headerHeights[size_t(s)];
        for (int r = 0; r < m_sectionRowCount[size_t(s)]; ++r) {
            const size_t g = size_t(m_sectionStart[size_t(s)] + r);
            m_tops[g] = y;
            y += m_heights[g];
        }
    }
    m_contentHeight = y + footerH + m_insets.bottom();
}

QRectF VirtualTableView::rectForRow(TableIndex index) const
{
    const int g = flat(index);
    if (g < 0)
        return {};
    const qreal width = viewport()->width() - m_insets.left() - m_insets.right();
    return {qreal(m_insets.left()), m_tops[size_t(g)], width, m_heights[size_t(g)]};
}

QRectF VirtualTableView::rectForHeader(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const qreal width = viewport()->width() - m_insets.left() - m_insets.right();
    return {qreal(m_insets.left()), m_headerTops[size_t(section)], width,
            m_headerHeights[size_t(section)]};
}

TableIndex VirtualTableView::indexAtContentY(qreal y) const
{
    if (m_heights.empty())
        return kNoRow;
    if (m_placed) {
        // Later rows lie over earlier ones; the topmost hit wins.
        for (int g = totalRows() - 1; g >= 0; --g) {
            if (y >= m_tops[size_t(g)] && y < m_tops[size_t(g)] + m_heights[size_t(g)])
                return indexOfFlat(g);
        }
        return kNoRow;
    }
    // Needs ascending tops, which stacked rows have. With tops 70 and 100 and heights of 30, y =
    // 85 finds the first row. At y = 130 the candidate is the second row, which ends there, so the
    // check below answers kNoRow. The same check catches the gap a section header leaves between
    // rows.
    auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    if (it == m_tops.begin())
        return kNoRow;
    int g = int(it - m_tops.begin()) - 1;
    // Zero-height rows share a top with the next row: take the last row starting there.
    if (y >= m_tops[size_t(g)] + m_heights[size_t(g)])
        return kNoRow;
    return indexOfFlat(g);
}

// Takes a point in viewport coordinates. The side insets belong to no row, so a click there
// selects nothing.
TableIndex VirtualTableView::indexAt(QPoint p) const
{
    if (p.x() < m_insets.left() || p.x() >= viewport()->width() - m_insets.right())
        return kNoRow;
    return indexAtContentY(p.y() + m_offset);
}

QList<TableIndex> VirtualTableView::indexesForVisibleRows() const
{
    QList<TableIndex> out;
    const qreal top = m_offset;
    const qreal bottom = m_offset + viewport()->height();
    if (m_placed) {
        for (int g = 0; g < totalRows(); ++g) {
            const qreal t = m_tops[size_t(g)];
            if (t < bottom && t + m_heights[size_t(g)] > top && m_heights[size_t(g)] > 0)
                out << indexOfFlat(g);
        }
        return out;
    }
    // Starts at the last row whose top is at or above the view's top, as that row may reach into
    // view, and stops at the first one starting below the view. The cost therefore follows the
    // rows in view, not the length of the list.
    auto it = std::upper_bound(m_tops.begin(), m_tops.end(), top);
    int g = it == m_tops.begin() ? 0 : int(it - m_tops.begin()) - 1;
    for (; g < totalRows() && m_tops[size_t(g)] < bottom; ++g) {
        if (m_heights[size_t(g)] > 0 && m_tops[size_t(g)] + m_heights[size_t(g)] > top)
            out << indexOfFlat(g);
    }
    return out;
}

QWidget *VirtualTableView::widgetForRow(TableIndex index) const
{
    return m_rows.value(index);
}

QList<QWidget *> VirtualTableView::visibleRowWidgets() const
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &w : m_rows) {
        if (w)
            out << w;
    }
    return out;
}

bool VirtualTableView::placesRowWidget(const QWidget *widget) const
{
    if (!widget)
        return false;
    for (const QPointer<QWidget> &w : m_rows) {
        if (w == widget)
            return true;
    }
    return false;
}

// ----- Scrolling -----

qreal VirtualTableView::maximumContentOffset() const
{
    return std::max<qreal>(0, m_contentHeight - viewport()->height());
}

void VirtualTableView::updateScrollBar()
{
    // setRange() may move the bar's value and so call scrollContentsBy(), which would replace the
    // fractional offset with the bar's whole number. The flag makes it return at once.
    m_settingScrollBar = true;
    QScrollBar *bar = verticalScrollBar();
    // Rounded up so that the last fraction of a pixel can be reached: content of 450.4 in a view
    // of 400 gives a range up to 51.
    bar->setRange(0, int(std::ceil(maximumContentOffset())));
    bar->setPageStep(std::max(1, viewport()->height()));
    m_settingScrollBar = false;
    // Shrunken content pulls the offset back, which lays the rows out and emits didScroll(). The
    // tops must therefore be current before this method is called.
    if (m_offset > maximumContentOffset())
        setContentOffset(maximumContentOffset());
}

void VirtualTableView::setContentInsets(const QMargins &insets)
{
    m_insets = insets;
    relayout();
}

void VirtualTableView::setContentOffset(qreal y, bool animated)
{
    y = std::clamp<qreal>(y, 0, maximumContentOffset());
    // Moves of half a pixel or less are made at once even when an animation is asked for. The
    // animation calls this method back without animating, so each step is clamped against the
    // content height of that moment.
    if (animated && std::abs(y - m_offset) > 0.5) {
        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(m_offset);
        animation->setEndValue(y);
        animation->setDuration(kTableAnimationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &v) { setContentOffset(v.toReal(), false); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    if (y == m_offset)
        return;
    m_offset = y;
    m_settingScrollBar = true;
    verticalScrollBar()->setValue(int(std::lround(y)));
    m_settingScrollBar = false;
    layoutRows();
    // Sent after the layout, which may itself have shifted the offset while settling heights, so
    // listeners get the final value.
    emit didScroll(m_offset);
}

void VirtualTableView::scrollToRow(TableIndex index, ScrollPosition position, bool animated)
{
    if (!isValid(index))
        return;
    const qreal h = viewport()->height();
    // The rows around the target are settled first, so that it lands where it is asked to.
    if (!m_settling) {
        // Keeps settleNearView() from starting if the source causes a layout while it is
        // measuring.
        m_settling = true;
        bool settled = false;
        for (int pass = 0; pass < 8; ++pass) {
            // Read again in each pass, because measured heights above the row move it and so bring
            // other rows within a screen of it. The loop ends when a pass changes no height, or
            // after eight.
            const QRectF near = rectForRow(index);
            if (!settleRowsIn(near.top() - h, near.bottom() + h))
                break;
            settled = true;
        }
        m_settling = false;
        if (settled) {
            updateScrollBar();
            layoutRows();
        }
    }
    const QRectF r = rectForRow(index);
    qreal y = m_offset;
    // For a view of 400 and a row from 1000 to 1050, Top gives 1000, Middle 1025 - 200 = 825 and
    // Bottom 1050 - 400 = 650. None moves just far enough to show the row, and not at all when it
    // is in view. setContentOffset() clamps the result.
    switch (position) {
    case ScrollPosition::Top: y = r.top(); break;
    case ScrollPosition::Middle: y = r.center().y() - h / 2; break;
    case ScrollPosition::Bottom: y = r.bottom() - h; break;
    case ScrollPosition::None:
        if (r.top() < m_offset)
            y = r.top();
        else if (r.bottom() > m_offset + h)
            y = r.bottom() - h;
        break;
    }
    setContentOffset(y, animated);
}

// The way in for scrolling by the bar, the wheel or the keyboard. The base class is not called:
// layoutRows() places the widgets by the new offset.
void VirtualTableView::scrollContentsBy(int, int)
{
    if (m_settingScrollBar)
        return;
    const qreal y = verticalScrollBar()->value();
    // The bar holds whole numbers. If it merely shows the rounded offset, say 100 for 100.4,
    // nothing was scrolled and the fraction is kept.
    if (y == std::lround(m_offset))
        return;
    m_offset = y;
    layoutRows();
    emit didScroll(m_offset);
}

void VirtualTableView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
    // Qt shows or hides an as-needed bar for a new range only once the event loop comes round
    // again: a list whose pane took its size just before its first paint drew a bar in that
    // frame that the next took away. After a resize the bar is laid out now. (Not after every
    // range change: a list reloading in steps would then lay its rows out again at each.)
    QScrollBar *bar = verticalScrollBar();
    const bool wanted = bar->maximum() > bar->minimum();
    // The policy stays the same: the call is made because it has the scroll area lay out its bars
    // at once. That can change the viewport's width, so the rows are laid out after it.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && bar->isVisibleTo(this) != wanted)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layoutRows();
}

void VirtualTableView::wheelEvent(QWheelEvent *event)
{
    // Ctrl+wheel is a pinch for the host's gesture handling, not a scroll.
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// ----- Row widgets -----

QRect VirtualTableView::viewportRectFor(const QRectF &r) const
{
    // Turns content coordinates into viewport ones. toAlignedRect() rounds outwards, 10.4 to 40.2
    // becoming 10 to 41, so neighbouring rows with fractional heights leave no gap between them.
    return QRectF(r.left(), r.top() - m_offset, r.width(), r.height()).toAlignedRect();
}

void VirtualTableView::recycle(QWidget *widget)
{
    if (!widget)
        return;
    // A slide still running would go on moving the widget in the pool, or after it has been given
    // to another row.
    ViewAnimation::stopAll(widget);
    if (m_reuse) {
        // Hidden once the update has returned (or when the list paints first): a row taken
        // again at once is never hidden and shown, and a fold that drops every row in view
        // returns without hiding each row and its parts.
        // Not hidden rather than visible: a row that leaves while the table itself is hidden
        // is not visible, yet shows again with the table unless it is hidden.
        m_pool << widget;
        if (!m_hidePosted && !widget->isHidden()) {
            // One posted call serves all widgets pooled until it runs, rows and headers alike.
            m_hidePosted = true;
            QMetaObject::invokeMethod(this, &VirtualTableView::hidePooled, Qt::QueuedConnection);
        }
    } else {
        widget->hide();
        widget->deleteLater();
    }
}

void VirtualTableView::recycleHeader(QWidget *header)
{
    if (!header)
        return;
    if (!m_reuseHeaders)
        return discard(header);
    // As rows: hidden once the update has returned, unless taken again before.
    m_headerPool << header;
    if (!m_hidePosted && !header->isHidden()) {
        m_hidePosted = true;
        QMetaObject::invokeMethod(this, &VirtualTableView::hidePooled, Qt::QueuedConnection);
    }
}

// Called when section numbers or contents may have changed. The headers are keyed by section
// number, so all of them go and layoutRows() asks for the visible ones again.
void VirtualTableView::dropSectionHeaders()
{
    for (const auto &[section, w] : m_sectionHeaders)
        recycleHeader(w);
    m_sectionHeaders.clear();
}

void VirtualTableView::hidePooled()
{
    // Cleared first, so that a later recycle posts a new call. Widgets taken again have left the
    // pools by now and stay visible. If a paint has already run this, the posted call finds
    // nothing more to hide.
    m_hidePosted = false;
    for (const QList<QPointer<QWidget>> *pool : {&m_pool, &m_headerPool}) {
        for (const QPointer<QWidget> &w : *pool) {
            if (w && !w->isHidden())
                w->hide();
        }
    }
}

namespace {

// A pooled widget for a row or header to be placed at `target`: one already standing there
// first. A new list of rows of the same heights (one search after another) then leaves most
// widgets where they stand; moving one that still shows copies its old pixels on screen, only
// for the binding to paint it anew.
QWidget *takePooled(bool reuse, QList<QPointer<QWidget>> &pool, const QRect &target)
{
    if (!reuse)
        return nullptr;
    // First pass: an exact match of geometry, newest first. Failing that, the loop below takes the
    // newest live widget and drops pointers to deleted ones on its way. The widget returned may
    // still be visible.
    for (qsizetype i = pool.size() - 1; i >= 0; --i) {
        QWidget *w = pool.at(i);
        if (w && w->geometry() == target) {
            pool.removeAt(i);
            return w;
        }
    }
    QWidget *reused = nullptr;
    while (!pool.isEmpty() && !reused)
        reused = pool.takeLast();
    return reused;
}

} // namespace

QWidget *VirtualTableView::takeWidget(TableIndex index)
{
    QWidget *reused = takePooled(m_reuse, m_pool, viewportRectFor(rectForRow(index)));
    // The source may bind `reused`, return another widget or return null. A reused widget that
    // does not come back has already left the pool, so it is discarded here or nobody would hide
    // it.
    QWidget *w = m_source->rowWidget(this, index, reused);
    if (reused && w != reused)
        discard(reused); // pooled rows may still show until the posted hiding
    if (!w)
        return nullptr;
    if (w->parentWidget() != viewport())
        w->setParent(viewport());
    w->removeEventFilter(this);
    w->installEventFilter(this);
    // Set for unselected rows too, since a reused widget may still show the selection of the row
    // it stood for before.
    m_source->setRowSelected(this, w, index, m_selected.contains(index));
    return w;
}

// Sets the width and keeps each view's own height. A changed width sends a Resize, which
// eventFilter() answers with relayout(). That second round finds the width unchanged, so it ends
// there unless the view alters its height.
void VirtualTableView::placeFixedViews()
{
    const int width = viewport()->width() - m_insets.left() - m_insets.right();
    if (m_header)
        m_header->setGeometry(m_insets.left(), int(std::lround(m_insets.top() - m_offset)), width,
                              m_header->height());
    if (m_footer) {
        const qreal top = m_contentHeight - m_insets.bottom() - m_footer->height();
        m_footer->setGeometry(m_insets.left(), int(std::lround(top - m_offset)), width,
                              m_footer->height());
    }
}

// Has the source measure the rows touching the given stretch of content and reads their heights
// again. True means that a height really changed and the tops are new, so callers repeat until it
// returns false. Placed rows are left out, as their tops do not follow from the heights.
bool VirtualTableView::settleRowsIn(qreal top, qreal bottom)
{
    if (m_placed || !m_source || m_heights.empty())
        return false;
    auto it = std::upper_bound(m_tops.begin(), m_tops.end(), top);
    const int first = it == m_tops.begin() ? 0 : int(it - m_tops.begin()) - 1;
    int last = first;
    while (last + 1 < totalRows() && m_tops[size_t(last + 1)] < bottom)
        ++last;
    if (!m_source->settleRowHeights(this, indexOfFlat(first), indexOfFlat(last)))
        return false;
    bool changed = false;
    for (int g = first; g <= last; ++g) {
        const qreal h = std::max<qreal>(0, m_source->rowHeight(this, indexOfFlat(g)));
        changed = changed || h != m_heights[size_t(g)];
        m_heights[size_t(g)] = h;
    }
    if (changed)
        recomputeTops();
    return changed;
}

void VirtualTableView::settleNearView()
{
    if (m_settling || m_placed || !m_source || m_heights.empty())
        return;
    m_settling = true;
    const qreal screen = std::max(1, viewport()->height());
    bool moved = false;
    // Rows measured smaller than their estimates bring further rows near: a few passes.
    for (int pass = 0; pass < 8; ++pass) {
        auto it = std::upper_bound(m_tops.begin(), m_tops.end(), m_offset);
        // The row at the top of the view is held still while heights above it change. With rows
        // estimated at 50 and an offset of 1010, the anchor is row 20 at 1000, with 10 of it
        // scrolled past. If the eight rows above it measure 30, its top becomes 840 and the offset
        // 850, so the same pixels stay at the top.
        const size_t anchor = it == m_tops.begin() ? 0 : size_t(it - m_tops.begin()) - 1;
        const qreal within = m_offset - m_tops[anchor];
        // Covers the view and one screen on either side, so that rows are usually measured before
        // they scroll in.
        if (!settleRowsIn(m_offset - screen, m_offset + 2 * screen))
            break;
        const qreal y = std::clamp<qreal>(m_tops[anchor] + within, 0, maximumContentOffset());
        moved = moved || y != m_offset;
        // Stored already clamped, so that updateScrollBar() has no reason to correct it through
        // setContentOffset(), which would lay out rows in the middle of settling.
        m_offset = y;
        updateScrollBar();
    }
    if (moved) {
        m_settingScrollBar = true;
        verticalScrollBar()->setValue(int(std::lround(m_offset)));
        m_settingScrollBar = false;
    }
    m_settling = false;
}

void VirtualTableView::layoutRows(bool animated)
{
    // Comes first because it can change both tops and offset, from which everything below is
    // placed.
    settleNearView();
    placeFixedViews();
    if (!m_source) {
        for (const QPointer<QWidget> &w : std::as_const(m_rows))
            recycle(w);
        m_rows.clear();
        return;
    }
    const QList<TableIndex> visible = indexesForVisibleRows();
    // Hashes are walked for changes only when they hold something: a writable walk of an empty
    // one makes it a table of its own, which each later walk steps through bucket by bucket
    // (about 1,300 instructions a walk, four walks a reload of a list with no row in view).
    QSet<TableIndex> wanted;
    if (!visible.isEmpty() && !m_rows.isEmpty())
        wanted = QSet<TableIndex>(visible.begin(), visible.end());
    // Rows that left the view go to the pool before new ones are asked for, so their widgets can
    // be used again in this same pass.
    for (auto it = m_rows.isEmpty() ? m_rows.end() : m_rows.begin(); it != m_rows.end();) {
        if (!it.value() || !wanted.contains(it.key())) {
            // The row being dragged keeps its widget even when its own place is out of view,
            // because it follows the pointer.
            if (m_reordering && it.key() == m_pressed) {
                ++it;
                continue;
            }
            recycle(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (const TableIndex &index : visible) {
        const QRect target = viewportRectFor(rectForRow(index));
        QPointer<QWidget> &slot = m_rows[index];
        if (!slot) {
            slot = takeWidget(index);
            // The lookup above has already made an empty entry. It is removed when the source
            // gives no widget, and the row is asked for again at the next layout.
            if (!slot) {
                m_rows.remove(index);
                continue;
            }
            // Placed before it is shown, and without a slide: a row coming into view has no
            // earlier position to slide from.
            slot->setGeometry(target);
            slot->show();
        } else if (m_reordering && index == m_pressed) {
            continue;
        } else if (slot->geometry() != target) {
            if (animated) {
                // A slide still under way gives way to the new one, which starts where the
                // row now stands.
                ViewAnimation::stopAll(slot);
                ViewAnimation::animateGeometry(slot, target, kTableAnimationMs);
            }
            else {
                // Without this a running slide would overwrite the new geometry at its next step.
                ViewAnimation::stopAll(slot);
                slot->setGeometry(target);
            }
        }
    }
    // Section headers: made when they come into view, dropped when they leave it.
    std::vector<int> wantedHeaders; // ascending
    const qreal top = m_offset;
    const qreal bottom = m_offset + viewport()->height();
    if (!m_placed) {
        for (int s = 0; s < numberOfSections(); ++s) {
            const qreal t = m_headerTops[size_t(s)];
            const qreal h = m_headerHeights[size_t(s)];
            if (h > 0 && t < bottom && t + h > top)
                wantedHeaders.push_back(s);
        }
    }
    for (auto it = m_sectionHeaders.begin(); it != m_sectionHeaders.end();) {
        // The binary search relies on the sections having been collected in ascending order. As
        // with rows, headers are dropped before new ones are made so that they can be reused.
        if (!it->second || !std::binary_search(wantedHeaders.begin(), wantedHeaders.end(), it->first)) {
            recycleHeader(it->second);
            it = m_sectionHeaders.erase(it);
        } else {
            ++it;
        }
    }
    for (int s : wantedHeaders) {
        QPointer<QWidget> &slot = m_sectionHeaders[s];
        if (!slot) {
            QWidget *reused = takePooled(m_reuseHeaders, m_headerPool, viewportRectFor(rectForHeader(s)));
            slot = m_source->sectionHeaderWidgetReusing(this, s, reused);
            if (reused && slot != reused)
                discard(reused);
            if (!slot) {
                m_sectionHeaders.erase(s);
                continue;
            }
            if (slot->parentWidget() != viewport())
                slot->setParent(viewport());
            slot->show();
        }
        // Set at each layout, without animation even when the rows slide. The height comes from
        // the source's sectionHeaderHeight(), not from the widget.
        slot->setGeometry(viewportRectFor(rectForHeader(s)));
    }
}

// ----- Updates -----

void VirtualTableView::reloadData()
{
    for (const QPointer<QWidget> &w : std::as_const(m_rows))
        recycle(w);
    m_rows.clear();
    dropSectionHeaders();
    m_reordering = false;
    // Lets endReorder() notice that the source reloaded while it was taking a move.
    ++m_reloads;
    rebuildCounts();
    if (m_source)
        queryAllHeights();
    else
        m_heights.clear();
    for (auto it = m_selected.isEmpty() ? m_selected.end() : m_selected.begin(); it != m_selected.end();) {
        if (isValid(*it))
            ++it;
        else
            it = m_selected.erase(it);
    }
    // Runs when counts, heights and selection are new but the tops and the content height are
    // still those of before. Code in it must not rely on row positions.
    willLayOutReload();
    relayout();
}

void VirtualTableView::reloadDataAfterEmpty()
{
    // The empty table is as high as its insets, header and footer; a reload of no rows clamps
    // the offset to it and drops every selected row, none being valid.
    const qreal emptyHeight = m_insets.top() + (m_header ? m_header->height() : 0) +
                              (m_footer ? m_footer->height() : 0) + m_insets.bottom();
    // With a header of 600, no footer or insets and a view of 400, the empty table could scroll to
    // 200, so an offset of 1000 becomes 200. With a header of 100 it becomes 0.
    const qreal top = std::min(m_offset, std::max<qreal>(0, emptyHeight - viewport()->height()));
    m_selected.clear();
    const bool moved = top != m_offset;
    if (moved) {
        // Set directly and not through setContentOffset(), which would lay out the old rows at the
        // new place just before the reload drops them.
        m_offset = top;
        m_settingScrollBar = true;
        verticalScrollBar()->setValue(int(std::lround(top)));
        m_settingScrollBar = false;
    }
    reloadData();
    if (moved)
        emit didScroll(m_offset);
}

// Keeps widgets and selection and does not ask for the counts, so the source must still have the
// same number of rows in each section.
void VirtualTableView::reloadHeights(bool animated)
{
    if (!m_source)
        return;
    queryAllHeights();
    relayout(animated);
}

void VirtualTableView::reloadRows(const QList<TableIndex> &rows)
{
    if (!m_source)
        return;
    for (const TableIndex &index : rows) {
        const int g = flat(index);
        if (g < 0)
            continue;
        m_heights[size_t(g)] = std::max<qreal>(0, m_source->rowHeight(this, index));
        // Taking the widget out makes the next layout ask the source to bind the row anew, often
        // with this same widget. A row listed twice does no harm, as the second take finds
        // nothing.
        if (QPointer<QWidget> w = m_rows.take(index))
            recycle(w);
    }
    relayout();
}

// The source must hold the new rows before insertRows() and its kin are called. They work out the
// counts their change should give and compare them here. On any difference they fall back to
// reloadData(), since shifting rows by a wrong picture would mix them up.
bool VirtualTableView::countsAgree(const std::vector<int> &expected)
{
    const int sections = m_source ? m_source->numberOfSections(this) : 0;
    if (sections != int(expected.size()))
        return false;
    for (int s = 0; s < sections; ++s) {
        if (m_source->numberOfRows(this, s) != expected[size_t(s)])
            return false;
    }
    return true;
}

// `map` turns an old index into its new one, or kNoRow for a row that is gone. Widgets, heights
// and selection move along with their rows, so surviving rows are not bound again. `heights` may
// bring the finished new list, which is used if its size fits the new counts and saves a map call
// per row.
void VirtualTableView::remapShown(const std::function<TableIndex(TableIndex)> &map,
                                  std::vector<qreal> *heights)
{
    // Old heights follow their rows; rows the map does not reach are new and asked for.
    std::vector<qreal> oldHeights = m_heights;
    std::vector<int> oldStart = m_sectionStart;
    std::vector<int> oldCount = m_sectionRowCount;
    // The old starts and counts are copied above because from this line on flat() and isValid()
    // answer for the new rows.
    rebuildCounts();
    if (heights && heights->size() == size_t(rowsCounted())) {
        m_heights = std::move(*heights);
    } else {
        // -1 marks a row no old one mapped to. Stored heights are at least 0, so the mark cannot
        // be confused with a real one.
        m_heights.assign(size_t(rowsCounted()), -1);
        for (size_t s = 0; s < oldCount.size(); ++s) {
            for (int r = 0; r < oldCount[s]; ++r) {
                const int g = flat(map({int(s), r}));
                if (g >= 0)
                    m_heights[size_t(g)] = oldHeights[size_t(oldStart[s] + r)];
            }
        }
    }
    for (int g = 0; g < totalRows(); ++g) {
        if (m_heights[size_t(g)] < 0)
            m_heights[size_t(g)] = std::max<qreal>(0, m_source->rowHeight(this, indexOfFlat(g)));
    }
    QHash<TableIndex, QPointer<QWidget>> rows;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const TableIndex to = map(it.key());
        if (isValid(to) && it.value())
            rows.insert(to, it.value());
        else
            recycle(it.value());
    }
    m_rows = rows;
    QSet<TableIndex> selected;
    for (const TableIndex &index : std::as_const(m_selected)) {
        const TableIndex to = map(index);
        if (isValid(to))
            selected.insert(to);
    }
    m_selected = selected;
    dropSectionHeaders();
}

// The indexes are those the new rows have after the insertion, with all of them in place.
void VirtualTableView::insertRows(const QList<TableIndex> &rows, bool animated)
{
    if (!m_source)
        return;
    std::vector<int> expected = m_sectionRowCount;
    QHash<int, QList<int>> bySection;
    for (const TableIndex &i : rows) {
        if (i.section < 0 || i.section >= int(expected.size()))
            return reloadData();
        ++expected[size_t(i.section)];
        bySection[i.section] << i.row;
    }
    if (!countsAgree(expected))
        return reloadData();
    for (QList<int> &list : bySection)
        std::sort(list.begin(), list.end());
    remapShown([&](TableIndex i) {
        int r = i.row;
        // Each insertion at or above the row pushes it down, and the next is compared with the row
        // already moved. Inserting 1 and 3 into rows A, B, C sends B from 1 to 2 and C from 2 by
        // way of 3 to 4, leaving 1 and 3 free.
        for (int ins : bySection.value(i.section)) {
            if (ins > r)
                break; // sorted: no later insertion lies above the row
            ++r;
        }
        return TableIndex{i.section, r};
    });
    relayout(animated);
}

// The indexes are those from before the deletion, and duplicates are dropped. An index that was
// not a row leads to a full reload.
void VirtualTableView::deleteRows(const QList<TableIndex> &rows, bool animated)
{
    if (!m_source)
        return;
    // Sorted once, so each row finds how many rows above it went by one search (a large fold
    // deletes hundreds of rows).
    std::vector<TableIndex> gone(rows.cbegin(), rows.cend());
    if (!std::is_sorted(gone.begin(), gone.end()))
        std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    // A fold deletes one run of rows of a section: checked and cut as a range.
    const TableIndex first = gone.empty() ? kNoRow : gone.front();
    const TableIndex last = gone.empty() ? kNoRow : gone.back();
    // Sorted and without duplicates, rows of one section are consecutive exactly when the span
    // equals the count: 3, 4, 5 gives 5 - 3 + 1 = 3. Row 8 then moves to 5.
    if (!gone.empty() && first.section == last.section &&
        size_t(last.row - first.row + 1) == gone.size()) {
        if (!isValid(first) || !isValid(last))
            return reloadData();
        std::vector<int> expected = m_sectionRowCount;
        expected[size_t(first.section)] -= int(gone.size());
        if (!countsAgree(expected))
            return reloadData();
        // Both places must be worked out before remapShown() rebuilds the counts that flat()
        // reads.
        const auto from = m_heights.cbegin() + flat(first);
        const auto to = m_heights.cbegin() + flat(last) + 1;
        std::vector<qreal> heights;
        heights.reserve(m_heights.size() - gone.size());
        heights.insert(heights.end(), m_heights.cbegin(), from);
        heights.insert(heights.end(), to, m_heights.cend());
        const int count = int(gone.size());
        remapShown([&](TableIndex i) {
            if (i.section != first.section || i.row < first.row)
                return i;
            if (i.row <= last.row)
                return kNoRow;
            return TableIndex{i.section, i.row - count};
        }, &heights);
        relayout(animated);
        return;
    }
    std::vector<int> expected = m_sectionRowCount;
    for (const TableIndex &i : gone) {
        if (!isValid(i))
            return reloadData();
        --expected[size_t(i.section)];
    }
    if (!countsAgree(expected))
        return reloadData();
    // The heights that stay, in order: the deleted rows' flat places are sorted too.
    std::vector<qreal> heights;
    heights.reserve(m_heights.size() - std::min(m_heights.size(), gone.size()));
    size_t next = 0;
    for (size_t g = 0; g < m_heights.size(); ++g) {
        // Both sequences ascend, so one pass with a single cursor finds the deleted places.
        if (next < gone.size() && flat(gone[next]) == int(g))
            ++next;
        else
            heights.push_back(m_heights[g]);
    }
    remapShown([&](TableIndex i) {
        // `first` is the section's first deleted row, and the distance from it to `at` is the
        // number deleted above i. With rows 1 and 4 gone, row 2 becomes 1, row 5 becomes 3 and row
        // 4 maps to kNoRow.
        const auto first = std::lower_bound(gone.cbegin(), gone.cend(), TableIndex{i.section, 0});
        const auto at = std::lower_bound(first, gone.cend(), i);
        if (at != gone.cend() && *at == i)
            return kNoRow;
        return TableIndex{i.section, i.row - int(at - first)};
    }, &heights);
    relayout(animated);
}

// `from` is counted before the move and `to` after it, so `to` is the place the row ends up in.
void VirtualTableView::moveRow(TableIndex from, TableIndex to, bool animated)
{
    if (!m_source)
        return;
    std::vector<int> expected = m_sectionRowCount;
    if (!isValid(from) || to.section < 0 || to.section >= int(expected.size()))
        return reloadData();
    --expected[size_t(from.section)];
    ++expected[size_t(to.section)];
    if (!countsAgree(expected) || to.row < 0 || to.row >= expected[size_t(to.section)])
        return reloadData();
    remapShown([&](TableIndex i) {
        if (i == from)
            return to;
        // The gap closes first, then the row's new place opens. Moving 0 to 2 in A, B, C, D sends
        // B to 0, C to 1 and D to 2 and back to 3, which gives B, C, A, D.
        TableIndex j = i;
        if (j.section == from.section && j.row > from.row)
            --j.row;
        if (j.section == to.section && j.row >= to.row)
            ++j.row;
        return j;
    });
    relayout(animated);
}

void VirtualTableView::insertSections(const QList<int> &sections, bool animated)
{
    if (!m_source)
        return;
    QList<int> sorted = sections;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<int> expected = m_sectionRowCount;
    // Numbers are those after the insertion, so going upwards each one fits into the list built so
    // far, and a number equal to its size appends. Inserting 0 and 2 into two sections moves them
    // to 1 and 3.
    for (int s : sorted) {
        if (s < 0 || s > int(expected.size()))
            return reloadData();
        expected.insert(expected.begin() + s, m_source->numberOfRows(this, s));
    }
    if (!countsAgree(expected))
        return reloadData();
    remapShown([&](TableIndex i) {
        int s = i.section;
        for (int ins : sorted) {
            if (ins <= s)
                ++s;
        }
        return TableIndex{s, i.row};
    });
    relayout(animated);
}

void VirtualTableView::deleteSections(const QList<int> &sections, bool animated)
{
    if (!m_source)
        return;
    QSet<int> gone(sections.begin(), sections.end());
    std::vector<int> expected;
    for (int s = 0; s < numberOfSections(); ++s) {
        if (!gone.contains(s))
            expected.push_back(m_sectionRowCount[size_t(s)]);
    }
    for (int s : gone) {
        if (s < 0 || s >= numberOfSections())
            return reloadData();
    }
    if (!countsAgree(expected))
        return reloadData();
    remapShown([&](TableIndex i) {
        if (gone.contains(i.section))
            return kNoRow;
        int s = i.section;
        // Compares with the old number, not with the shrinking s, so the unordered set gives the
        // same result in any order. Deleting 0 and 2 of four sections moves 1 to 0 and 3 to 1.
        for (int d : gone) {
            if (d < i.section)
                --s;
        }
        return TableIndex{s, i.row};
    });
    relayout(animated);
}

// ----- Selection, editing and reordering -----

void VirtualTableView::setEditing(bool editing)
{
    const bool changed = m_editing != editing;
    m_editing = editing;
    m_reordering = false;
    if (changed && m_source)
        m_source->editingChanged(this);
}

// Changes the set and, if the row has a widget, has the source show it. Rows out of view get their
// state in takeWidget(). No signal is sent: pressOnRow() does that, so selecting from code stays
// silent.
void VirtualTableView::applySelection(TableIndex index, bool selected)
{
    if (selected)
        m_selected.insert(index);
    else
        m_selected.remove(index);
    if (QWidget *w = m_rows.value(index); w && m_source)
        m_source->setRowSelected(this, w, index, selected);
}

void VirtualTableView::selectRow(TableIndex index, ScrollPosition position, bool animated)
{
    if (!isValid(index))
        return;
    if (!m_multi) {
        // A copy, since applySelection() removes from m_selected while the loop runs.
        const QSet<TableIndex> previous = m_selected;
        for (const TableIndex &i : previous) {
            if (!(i == index))
                applySelection(i, false);
        }
    }
    applySelection(index, true);
    if (position != ScrollPosition::None)
        scrollToRow(index, position, animated);
}

void VirtualTableView::deselectRow(TableIndex index)
{
    if (m_selected.contains(index))
        applySelection(index, false);
}

void VirtualTableView::clearSelection()
{
    const QSet<TableIndex> previous = m_selected;
    for (const TableIndex &i : previous)
        applySelection(i, false);
}

QList<TableIndex> VirtualTableView::selectedRows() const
{
    QList<TableIndex> out(m_selected.begin(), m_selected.end());
    // The set has no order of its own. Sorting makes the result repeatable and makes selectedRow()
    // the topmost one.
    std::sort(out.begin(), out.end());
    return out;
}

TableIndex VirtualTableView::selectedRow() const
{
    const QList<TableIndex> rows = selectedRows();
    return rows.isEmpty() ? kNoRow : rows.first();
}

void VirtualTableView::pressOnRow(TableIndex index, Qt::KeyboardModifiers)
{
    if (!m_allowsSelection || !isValid(index))
        return;
    // In multiple selection a press toggles the row. In single selection a press on the selected
    // row selects it again and sends didSelectRow() once more.
    if (m_multi && m_selected.contains(index)) {
        applySelection(index, false);
        emit didDeselectRow(index);
        return;
    }
    selectRow(index);
    emit didSelectRow(index);
}

void VirtualTableView::endReorder(QPoint p)
{
    const TableIndex from = m_pressed;
    m_reordering = false;
    // Cleared before any layout, so that layoutRows() treats the dragged row as any other and
    // slides it from where it was dropped.
    m_pressed = kNoRow;
    // A drop beyond either end is pulled into the content. If that lands below the last row, in a
    // footer for example, the last row is taken. The row hit is the place the dragged one ends up
    // in, as moveRow() counts it.
    TableIndex to = indexAtContentY(std::clamp<qreal>(p.y() + m_offset, 0, m_contentHeight - 1));
    if (!isValid(to))
        to = indexOfFlat(totalRows() - 1);
    if (!isValid(from) || !isValid(to) || to == from || !m_source) {
        layoutRows(true);
        return;
    }
    const quint64 reloads = m_reloads;
    m_source->moveRow(this, from, to);
    // A source that reloaded while taking the move already shows the new order: moving the
    // shown rows again would move the dropped row a second time.
    if (m_reloads == reloads)
        moveRow(from, to, true);
    emit rowMoved(from, to);
}

bool VirtualTableView::viewportEvent(QEvent *event)
{
    // A paint before the posted hiding (a grab right after an update) never shows rows that
    // left the list: the rows are painted after the viewport.
    if (event->type() == QEvent::Paint && m_hidePosted)
        hidePooled();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // Mouse events on the viewport itself take the same path as those on row widgets, so
        // pressing, dragging and clicking work alike beside a widget and on it.
        if (eventFilter(viewport(), event))
            return true;
        // Taking a press on a row keeps the moves and the release with the list.
        if (event->type() == QEvent::MouseButtonPress && isValid(m_pressed)) {
            event->accept();
            return true;
        }
        return QAbstractScrollArea::viewportEvent(event);
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

bool VirtualTableView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_header || watched == m_footer) && event->type() == QEvent::Resize) {
        relayout();
        return false;
    }
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return QAbstractScrollArea::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != viewport() && widget->parentWidget() != viewport()))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Positions arrive relative to the widget, which itself moves during a drag. Mapped to the
    // viewport they can be compared with the press point.
    const QPoint p = widget->mapTo(viewport(), mouse->position().toPoint());
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        m_pressed = indexAt(p);
        m_pressPoint = p;
        // Not consumed, so that buttons and other parts of the row still get the press. The row is
        // selected on release.
        return false;
    }
    if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton) && isValid(m_pressed)) {
        // Dragging needs editing mode, the source's consent and a distance above the threshold: 3
        // across and 4 down is 7 and starts it, 3 and 3 does not. The source is asked only while
        // editing and before the drag has begun.
        if (!m_reordering && m_editing && m_source && m_source->canMoveRow(this, m_pressed) &&
            (p - m_pressPoint).manhattanLength() > kReorderThreshold)
            m_reordering = true;
        if (m_reordering) {
            if (QWidget *w = m_rows.value(m_pressed)) {
                const QRect r = viewportRectFor(rectForRow(m_pressed));
                w->raise();
                // Measured from the row's proper place plus the pointer's whole vertical travel,
                // so rounding does not build up. The row does not move sideways.
                w->move(r.left(), r.top() + p.y() - m_pressPoint.y());
            }
            return true;
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        if (m_reordering) {
            endReorder(p);
            return true;
        }
        const TableIndex pressed = m_pressed;
        // Cleared before pressOnRow(), whose signals may lead to a reload or another update of the
        // table.
        m_pressed = kNoRow;
        if (isValid(pressed) && indexAt(p) == pressed &&
            (p - m_pressPoint).manhattanLength() <= kReorderThreshold)
            pressOnRow(pressed, mouse->modifiers());
    }
    return false;
}
