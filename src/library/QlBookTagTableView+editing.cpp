// SPDX-License-Identifier: AGPL-3.0-or-later
// Pointer work on the tag tree: a click chooses the filter; in edit mode a vertical drag moves a
// tag with its subtree (the row travels as a picture, the tree changes at every row the pointer
// passes, the table scrolls near its edges), a sideways drag of more than 20 points indents or
// outdents; titles are typed in an overlay over the row.
#include "QlBookTagTableView.h"

#include "QlBookTagTableCell.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <model/QlBookTag.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/FlatLook.h>
#include <widgets/WidgetImages.h>

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

// Turns recognizer callbacks into changes of the tag tree and of the table's rows. Both drags
// share m_addingRow, the row being dragged (negative when no drag runs), and m_dragTag, an open
// tag that was folded at the start and is unfolded at the end. In a vertical drag the pointer's
// moves and a timer both lead to updateAddingIndexPathForCurrentLocation, which shifts the row in
// m_tree and in the table together; finishVerticalDrag clears the state once the picture has
// glided home. A sideways drag changes the level only on release. The title overlay hands its text
// back through setTagTitle.
constexpr int kSidewaysThreshold = 20;

} // namespace

void QlBookTagTableView::installGestures()
{
    GestureRouter *router = GestureRouter::routerForView(viewport());
    m_tapG = new TapGestureRecognizer;
    m_dTapG = new TapGestureRecognizer;
    m_dTapG->setNumberOfTapsRequired(2);
    // Starts switched off, so renaming by double tap works only once something enables this
    // recognizer.
    m_dTapG->setEnabled(false);
    m_panG = new PanGestureRecognizer;
    m_panG->setMaximumNumberOfTouches(1);
    // The two sideways recognizers share out the pointers by touch type, zero going to m_panGM and
    // the rest to m_panG, so one pointer never drives both. They run the same handler, but
    // gestureShouldBegin ties only m_panG to edit mode.
    m_panG->setShouldReceiveTouch(
        [](GestureRecognizer *, const GesturePointer &p) { return p.touchType != 0; });
    m_panGM = new PanGestureRecognizer;
    m_panGM->setMaximumNumberOfTouches(1);
    m_panGM->setShouldReceiveTouch(
        [](GestureRecognizer *, const GesturePointer &p) { return p.touchType == 0; });
    // A pan in spite of its name: no holding time is set, and what makes it the vertical drag is
    // the direction test in gestureShouldBegin.
    m_longG = new PanGestureRecognizer;
    m_longG->setMaximumNumberOfTouches(1);
    // All five must exist by now, because recognizers() returns the member pointers as they stand
    // at the call.
    for (GestureRecognizer *g : recognizers()) {
        router->addGestureRecognizer(g);
        g->setShouldBegin([this](GestureRecognizer *r) { return gestureShouldBegin(r); });
    }
    connect(m_tapG, &GestureRecognizer::triggered, this, [this] { handleTapGesture(); });
    connect(m_dTapG, &GestureRecognizer::triggered, this, [this] { handleDTapGesture(); });
    connect(m_panG, &GestureRecognizer::triggered, this, [this] { handlePanGesture(m_panG); });
    connect(m_panGM, &GestureRecognizer::triggered, this, [this] { handlePanGesture(m_panGM); });
    connect(m_longG, &GestureRecognizer::triggered, this, [this] { handleLongpressGesture(); });
    m_movingTimer = new QTimer(this);
    // With an interval of zero the timer fires on each pass of the event loop, so the rate from
    // scrollingRateFor is a distance per pass, not per second.
    m_movingTimer->setInterval(0);
    connect(m_movingTimer, &QTimer::timeout, this, [this] { scrollTable(); });
}

QList<GestureRecognizer *> QlBookTagTableView::recognizers() const
{
    return {m_tapG, m_dTapG, m_panG, m_panGM, m_longG};
}

bool QlBookTagTableView::gestureShouldBegin(GestureRecognizer *g)
{
    // While tags are being chosen, taps are left to the table's own multiple selection.
    if (m_tagsSelecting && (g == m_tapG || g == m_dTapG))
        return false;
    if (!m_editMode && (g == m_panG || g == m_longG))
        return false;
    const QPointF at = g->locationInView();
    const TableIndex index = indexAtViewport(at);
    // A tap on a visible menu or level button in edit mode must not also choose the row as the
    // filter. The point and the button's rectangle are both brought into the cell's coordinates
    // before they are compared.
    if (m_editMode && g == m_tapG && index.section == 1) {
        if (QlBookTagTableCell *cell = cellForTagRow(index.row)) {
            const QPoint local = cell->mapFrom(viewport(), at.toPoint());
            for (QWidget *button : {static_cast<QWidget *>(cell->menuBtn()),
                                    static_cast<QWidget *>(cell->levelBtn())}) {
                if (button->isVisible()
                    && QRect(button->mapTo(cell, QPoint(0, 0)), button->size()).contains(local))
                    return false;
            }
        }
    }
    if (g == m_panG || g == m_panGM) {
        auto *pan = static_cast<PanGestureRecognizer *>(g);
        const QPointF t = pan->translation();
        const QPointF v = pan->velocity();
        const TableIndex start = indexAtViewport(pan->startPoint());
        // Sideways has to win clearly: a shift of (13, 10) passes because 13 > 12, while (12, 10)
        // does not. The speed must not be more vertical than horizontal either, and the drag must
        // have started on a tag row.
        return std::abs(t.x()) > 1.2 * std::abs(t.y()) && start.section == 1
               && std::abs(v.y()) <= std::abs(v.x());
    }
    if (g == m_longG) {
        const QPointF t = m_longG->translation();
        const QPointF v = m_longG->velocity();
        const QPointF start = m_longG->startPoint();
        // The speed decides the direction as long as it has a vertical part; otherwise the
        // distance covered does. At zero speed a shift of (3, 8) counts as vertical, while (0, 0)
        // does not, since no direction is known yet.
        const bool vertical = v.y() != 0 ? std::abs(v.x()) <= std::abs(v.y())
                                         : std::abs(t.x()) <= std::abs(t.y()) && t.y() != 0;
        // Drags that start in the rightmost 10 points are refused: in a viewport 300 wide, x = 290
        // still works and 291 does not.
        return vertical && start.x() <= viewport()->width() - 10
               && indexAtViewport(start).section == 1;
    }
    return true;
}

void QlBookTagTableView::handleTapGesture()
{
    if (m_tapG->state() != GestureRecognizer::State::Ended)
        return;
    const TableIndex index = indexAtViewport(m_tapG->locationInView());
    // Section 1 holds the tags and section 0 the two fixed rows. The check against the list's size
    // keeps at() within bounds should the table and the tree differ for a moment.
    if (index.section == 1 && !m_tagsSelecting && index.row < m_tree.infoLst().size()) {
        BookTagEntry *e = m_tree.infoLst().at(index.row);
        post(QStringLiteral("SwitchTag"), {{QStringLiteral("tag"), e->tagid}});
        emit tagChosen(e->tagid);
    } else if (index.section == 0 && index.row == 0) {
        viewAllBooks();
    } else if (index.section == 0 && index.row == 1) {
        post(QStringLiteral("SwitchTag"), {{QStringLiteral("uncategorized"), true}});
        emit tagChosen(QStringLiteral("Uncategorized"));
    }
}

void QlBookTagTableView::handleDTapGesture()
{
    if (m_dTapG->state() != GestureRecognizer::State::Ended)
        return;
    const TableIndex index = indexAtViewport(m_dTapG->locationInView());
    if (index.section == 1 && index.row < m_tree.infoLst().size())
        renameLine(m_tree.infoLst().at(index.row)->tagid);
}

double QlBookTagTableView::scrollingRateFor(double y, double height)
{
    // The top and bottom sixths of the height are the scrolling zones. With a height of 600 each
    // is 100 deep: y = 550 gives 0.5, y = 30 gives -0.7 and y = 300 gives 0. Above the top edge
    // the rate stops at -1, while below the bottom edge it goes on growing, so y = 700 gives 2. A
    // height of zero returns early and avoids a division by zero.
    const double t = height / 6;
    if (t <= 0)
        return 0;
    if (y > height - t)
        return (y - (height - t)) / t;
    if (y <= t)
        return -(t - std::max(0.0, y)) / t;
    return 0;
}

// ----- Vertical drag -----

void QlBookTagTableView::handleLongpressGesture()
{
    using S = GestureRecognizer::State;
    const S state = m_longG->state();
    if (state == S::Began) {
        const QPointF start = m_longG->startPoint();
        const TableIndex index = indexAtViewport(start);
        if (index.section != 1 || index.row >= m_tree.infoLst().size())
            return;
        // A restore left over from the previous drag would take the inset away in the middle of
        // this one.
        DelayedCall::cancel(this, QStringLiteral("delayRestoreInset"));
        // The extra 1000 points at the bottom count in scrollTable's limit, so the table can
        // scroll on past its last row during the drag.
        setContentInsets(QMargins(0, 0, 0, 1000));
        m_dragTag = nullptr;
        BookTagEntry *entry = m_tree.infoLst().at(index.row);
        // An open subtree is folded first so that the tag travels as a single row. Only rows below
        // it disappear, so index.row stays valid. m_dragTag is set only in this case, and a tag
        // that was closed before stays closed afterwards.
        if (!BookTagTree::isClosed(entry->tag) && BookTagTree::hasChildren(entry->tag)) {
            expandOrCollapseTag(entry->tag);
            m_dragTag = entry->tag;
        }
        // The picture has to be taken before m_grabbed is set and the row reloaded, since from
        // then on the cell is blank.
        QPixmap picture;
        if (QlBookTagTableCell *cell = cellForTagRow(index.row))
            picture = cell->grab();
        if (!m_picture) {
            m_picture = new QLabel(viewport());
            m_picture->setObjectName(QStringLiteral("dragPicture"));
            // The label lies under the pointer for the whole drag and must not catch its events.
            m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *shadow = new QGraphicsDropShadowEffect(m_picture);
            shadow->setOffset(0, 0);
            shadow->setBlurRadius(10);
            shadow->setColor(QColor::fromRgbF(0.5, 0.5, 0.5, 0.5));
            m_picture->setGraphicsEffect(shadow);
        }
        const QRect frame = frameForRow(index);
        // The picture is five percent larger than the row: 300 by 40 becomes 315 by 42.
        const QSize zoomed = frame.size() * 1.05;
        // The row's grab holds the screen's pixels: scaled to points it shrank to half on a dense screen.
        m_picture->setPixmap(WidgetImages::fittedPixmap(picture.toImage(), zoomed, Qt::IgnoreAspectRatio,
                                                        m_picture->devicePixelRatioF()));
        m_picture->resize(zoomed);
        m_pointer = m_longG->locationInView();
        // Only the vertical position follows the pointer; the picture stays centred across the
        // viewport.
        m_picture->move(viewport()->width() / 2 - zoomed.width() / 2,
                        int(m_pointer.y()) - zoomed.height() / 2);
        m_picture->show();
        m_picture->raise();
        // Both are set before the reload below, because rowWidget leaves the cell without a tag
        // when its entry is m_grabbed.
        m_grabbed = entry;
        m_addingRow = index.row;
        // The row pressed becomes the empty place the tag travels in, and the window stops
        // giving the pointer's moves and release to a row it no longer shows: the table takes
        // the pointer for the drag's length.
        viewport()->grabMouse();
        reloadRows({index});
        m_movingTimer->start();
        return;
    }
    // A drag whose start was turned down above never set these, so its later states are ignored
    // here.
    if (m_addingRow < 0 || !m_grabbed)
        return;
    if (state == S::Changed) {
        m_pointer = m_longG->locationInView();
        if (m_picture)
            m_picture->move(viewport()->width() / 2 - m_picture->width() / 2,
                            int(m_pointer.y()) - m_picture->height() / 2);
        // The move acts on the row under the pointer at once; the rate is only stored, and the
        // timer applies it even while the pointer rests near an edge.
        updateAddingIndexPathForCurrentLocation();
        m_scrollingRate = scrollingRateFor(m_pointer.y(), viewport()->height());
        return;
    }
    // A cancelled drag ends like a finished one. The moves are already in the tree, so the tag
    // stays at the last place it passed.
    if (state == S::Ended || state == S::Cancelled || state == S::Failed)
        endVerticalDrag();
}

void QlBookTagTableView::updateAddingIndexPathForCurrentLocation()
{
    if (m_addingRow < 0)
        return;
    const TableIndex target = indexAtViewport(m_pointer);
    // The fixed rows of section 0 are no target, and staying over the same row changes nothing.
    if (target.section != 1 || target.row == m_addingRow || target.row < 0)
        return;
    const int from = m_addingRow;
    // The tree comes first because rowWidget fills the inserted row from it. The target counts as
    // the position after removal: in A B C D, moving row 1 to row 3 deletes B and inserts it at 3,
    // giving A C D B.
    m_tree.moveRow(from, target.row);
    deleteRows({{1, from}});
    insertRows({{1, target.row}});
    m_addingRow = target.row;
}

void QlBookTagTableView::scrollTable()
{
    if (m_addingRow < 0)
        return;
    // The new offset is kept between zero and the content's height less the viewport's. With 800
    // of rows, the inset of 1000 and a viewport of 600 the limit is 1200. If the viewport is
    // taller than the content that limit would be negative, so the offset is left alone.
    double y = contentOffset() + m_scrollingRate;
    const double content = contentHeight() + contentInsets().bottom();
    const double h = viewport()->height();
    if (y < 0)
        y = 0;
    else if (h > content)
        y = contentOffset();
    else
        y = std::min(y, content - h);
    if (y != contentOffset())
        setContentOffset(y);
    if (m_pointer.y() >= 0 && m_picture)
        m_picture->move(viewport()->width() / 2 - m_picture->width() / 2,
                        int(m_pointer.y()) - m_picture->height() / 2);
    // Scrolling brings other rows under a resting pointer, so the target is worked out here too
    // and not only when the pointer moves.
    updateAddingIndexPathForCurrentLocation();
}

void QlBookTagTableView::endVerticalDrag()
{
    if (QWidget::mouseGrabber() == viewport())
        viewport()->releaseMouse();
    m_movingTimer->stop();
    m_scrollingRate = 0;
    QPointer<QlBookTagTableView> self(this);
    // The 400 ms outlast the 250 ms glide below, so the content does not lose its extra room while
    // the picture is still on its way. A new drag cancels this call by its name.
    DelayedCall::perform(this, QStringLiteral("delayRestoreInset"), 400,
                         [self] { if (self) self->delayRestoreInset(); });
    if (!m_picture) {
        finishVerticalDrag();
        return;
    }
    const QRect target = frameForRow({1, m_addingRow});
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(250);
    animation->setStartValue(m_picture->geometry());
    animation->setEndValue(target);
    QPointer<QLabel> picture = m_picture;
    connect(animation, &QVariantAnimation::valueChanged, this, [picture](const QVariant &v) {
        if (picture)
            picture->setGeometry(v.toRect());
    });
    // m_grabbed and m_addingRow stay set until the glide is over, which keeps the row blank until
    // the picture covers it.
    connect(animation, &QVariantAnimation::finished, this, [this] { finishVerticalDrag(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QlBookTagTableView::finishVerticalDrag()
{
    delete m_picture.data();
    // The row is copied before the state is cleared, and the state is cleared before the reload;
    // otherwise rowWidget would still draw the dropped tag as a blank.
    const int row = m_addingRow;
    m_grabbed = nullptr;
    m_addingRow = -1;
    if (row >= 0)
        reloadRows({{1, row}});
    reloadVisibleRowsExcept(row);
    // expandOrCollapseTag toggles, so without the test for closed a tag that had been opened
    // meanwhile would be folded again.
    if (m_dragTag && BookTagTree::isClosed(m_dragTag))
        expandOrCollapseTag(m_dragTag);
    m_dragTag = nullptr;
}

// Passing -1 matches no row and so reloads everything visible.
void QlBookTagTableView::reloadVisibleRowsExcept(int row)
{
    QList<TableIndex> rows;
    for (const TableIndex &index : indexesForVisibleRows()) {
        if (!(index.section == 1 && index.row == row))
            rows << index;
    }
    reloadRows(rows);
}

void QlBookTagTableView::delayRestoreInset()
{
    setContentInsets(QMargins());
}

// ----- Sideways drag -----

void QlBookTagTableView::handlePanGesture(PanGestureRecognizer *pan)
{
    using S = GestureRecognizer::State;
    const S state = pan->state();
    if (state == S::Began || state == S::Changed) {
        DelayedCall::cancel(this, QStringLiteral("delayRestoreInset"));
        // The row is taken once, from where the drag began, and kept even if the pointer drifts
        // over its neighbours.
        if (m_addingRow < 0) {
            const TableIndex index = indexAtViewport(pan->startPoint());
            if (index.section != 1)
                return;
            m_addingRow = index.row;
        }
        setContentInsets(QMargins(0, 0, 0, 1000));
        if (state == S::Began) {
            m_dragTag = nullptr;
            BookTagEntry *e = m_addingRow < m_tree.infoLst().size()
                                  ? m_tree.infoLst().at(m_addingRow)
                                  : nullptr;
            if (e && !BookTagTree::isClosed(e->tag) && BookTagTree::hasChildren(e->tag)) {
                m_dragTag = e->tag;
                expandOrCollapseTag(e->tag);
            }
        }
        if (QlBookTagTableCell *cell = cellForTagRow(m_addingRow)) {
            const int dx = int(pan->translation().x());
            QWidget *inner = cell->contentViewInner();
            inner->move(dx, 0);
            // With content 300 wide the delete view appears once the shift exceeds 200 points, to
            // either side.
            cell->deleteView()->setVisible(std::abs(dx) > inner->width() * 2 / 3);
        }
        return;
    }
    QPointer<QlBookTagTableView> self(this);
    auto restoreLater = [this, self] {
        DelayedCall::perform(this, QStringLiteral("delayRestoreInset"), 400,
                             [self] { if (self) self->delayRestoreInset(); });
    };
    if (state == S::Ended) {
        int row = m_addingRow;
        m_addingRow = -1;
        QlBookTagTableCell *cell = cellForTagRow(row);
        // The distance is read from where the content was moved to. A row without a cell gives 0
        // and so keeps its level.
        const int dx = cell ? cell->contentViewInner()->x() : 0;
        // The id is noted now because a change of level may shift or rebuild rows; below, the row
        // is looked up again by id.
        const QString tagid = row >= 0 && row < m_tree.infoLst().size()
                                  ? m_tree.infoLst().at(row)->tagid
                                  : QString();
        bool grouped = false;
        // The threshold itself does nothing: 20 leaves the level alone, 21 indents and -21
        // outdents.
        if (!tagid.isEmpty() && dx < -kSidewaysThreshold) {
            decreaseLevel(tagid);
        } else if (!tagid.isEmpty() && dx > kSidewaysThreshold) {
            grouped = increaseLevel(tagid);
            if (grouped)
                ++row;
        }
        row = m_tree.visibleRow(tagid);
        cell = cellForTagRow(row);
        if (cell)
            cell->deleteView()->hide();
        if (m_dragTag && BookTagTree::isClosed(m_dragTag))
            expandOrCollapseTag(m_dragTag);
        // Looked up once more, since unfolding the subtree may have given the row another widget.
        if (cell = cellForTagRow(m_tree.visibleRow(tagid)); cell) {
            QWidget *inner = cell->contentViewInner();
            auto *slide = new QVariantAnimation(this);
            slide->setDuration(150);
            slide->setStartValue(inner->x());
            slide->setEndValue(0);
            QPointer<QWidget> guarded = inner;
            connect(slide, &QVariantAnimation::valueChanged, this, [guarded](const QVariant &v) {
                if (guarded)
                    guarded->move(v.toInt(), 0);
            });
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        }
        m_dragTag = nullptr;
        // When indenting made a new group, its title editor is about to open and needs the bottom
        // inset; the editor removes it when it finishes.
        if (!grouped)
            restoreLater();
        return;
    }
    if (state == S::Cancelled || state == S::Failed) {
        // The content jumps back without a slide and the level stays as it was.
        if (QlBookTagTableCell *cell = cellForTagRow(m_addingRow))
            cell->contentViewInner()->move(0, 0);
        if (m_dragTag && BookTagTree::isClosed(m_dragTag))
            expandOrCollapseTag(m_dragTag);
        m_dragTag = nullptr;
        m_addingRow = -1;
        restoreLater();
    }
}

// ----- Title editor -----

void QlBookTagTableView::beginEditTag(QlBookTag *tag)
{
    if (!tag || !window())
        return;
    // A tag with no visible row, such as one inside a folded parent, cannot be edited in place.
    const int row = m_tree.visibleRow(tag->tagid());
    if (row < 0)
        return;
    // A first estimate from the row's frame, used if no cell turns up: a row of 300 by 40 gives a
    // box of 260 by 30. With a cell, the title label's own rectangle replaces it.
    QRect box = frameForRow({1, row}).adjusted(20, 5, -20, -5);
    if (box.height() < 30)
        box.setHeight(30);
    QlBookTagTableCell *cell = cellForTagRow(row);
    if (!cell) {
        // A row out of view may have no widget, so it is scrolled in before the second try.
        scrollToRow({1, row}, ScrollPosition::Top);
        cell = cellForTagRow(row);
    }
    if (cell) {
        QLabel *title = cell->titleLabel();
        box = QRect(title->mapTo(viewport(), QPoint(0, 0)), title->size());
    }
    // One editor at a time: an earlier overlay goes before the next is made.
    delete m_editor.data();
    QWidget *top = window();
    m_editor = new TagTitleEditView(this, tag, QRect(viewport()->mapTo(top, box.topLeft()),
                                                     box.size()), top);
    setContentInsets(QMargins(0, 0, 0, 1000));
    // Keeps the box on screen when the row lies low in the window.
    const QRect inWindow(viewport()->mapTo(top, box.topLeft()), box.size());
    // In a window 600 high the last line is 599; a box from 580 with height 30 ends at 609, so the
    // table scrolls by 10. The overlay belongs to the window and does not scroll along, hence the
    // box is moved to the title's new place.
    const int overhang = inWindow.bottom() - top->rect().bottom();
    if (overhang > 0) {
        setContentOffset(contentOffset() + overhang);
        if (QlBookTagTableCell *c = cellForTagRow(row))
            m_editor->box()->move(c->titleLabel()->mapTo(top, QPoint(0, 0)));
    }
}

TagTitleEditView::TagTitleEditView(QlBookTagTableView *editor, QlBookTag *tag, const QRect &box,
                                   QWidget *window)
    : QWidget(window)
    , m_editor(editor)
    , m_tag(tag)
{
    setObjectName(QStringLiteral("tagTitleEditor"));
    // The overlay covers the whole window, so a click anywhere outside the box lands on it and
    // ends the editing.
    setGeometry(window->rect());
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(0.8, 0.8, 0.8, 0.2));
    setPalette(p);
    m_box = new QWidget(this);
    m_box->setGeometry(box);
    m_box->setAutoFillBackground(true);
    QPalette bp = m_box->palette();
    bp.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::BookPage));
    m_box->setPalette(bp);
    m_field = new QLineEdit(m_box);
    m_field->setGeometry(m_box->rect());
    m_field->setFrame(false);
    m_field->setAccessibleName(tr("Tag title"));
    QPalette fp = m_field->palette();
    fp.setColor(QPalette::Text, AppDelegate::themeColor(QlTheme::Role::Text));
    fp.setColor(QPalette::Base, AppDelegate::themeColor(QlTheme::Role::BookPage));
    m_field->setPalette(fp);
    QFont f = FlatLook::systemFont(14);
    m_field->setFont(f);
    if (tag && !tag->tagname().isEmpty())
        m_field->setText(tag->cleanTagName());
    connect(m_field, &QLineEdit::returnPressed, this, [this] { finish(); });
    connect(m_field, &QLineEdit::editingFinished, this, [this] {
        // Focus leaving the field ends editing too, but not while the overlay is being set up.
        if (!m_field->hasFocus() && isVisible())
            finish();
    });
    show();
    raise();
    // The field takes the keys at once, the old name chosen: what is typed right away
    // replaces it and no key falls on the list beneath.
    m_field->selectAll();
    m_field->setFocus(Qt::OtherFocusReason);
}

void TagTitleEditView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_box->geometry().contains(event->position().toPoint()))
        finish();
}

void TagTitleEditView::finish()
{
    if (m_done)
        return;
    // Set before the focus moves: setFocus below makes the field emit editingFinished while the
    // overlay is still visible, which calls finish() again. The flag stops that second call from
    // setting the title twice.
    m_done = true;
    // Ended from the keyboard, the keys go back to the list of tags, not on to whatever
    // follows in the window, where a space would press a button.
    if (m_field->hasFocus() && m_editor && m_editor->isVisible())
        m_editor->setFocus(Qt::OtherFocusReason);
    // Hidden before the title is set, because a name conflict brings up an alert that the overlay
    // would otherwise cover.
    hide();
    if (QlBookTagTableView *table = m_editor) {
        table->setTagTitle(m_field->text(), m_tag);
        table->setContentInsets(QMargins());
    }
    // finish() can run inside a signal of the field, a child of this widget, so deleting at once
    // would destroy the sender in mid-signal.
    deleteLater();
}
