// SPDX-License-Identifier: AGPL-3.0-or-later
// Which presses the popup note editor takes and which reach the views below it, when its own
// recognisers may start, and what a tap does: close a board popover, end typing, cancel a
// floating editor from outside it, or hand a review tap beside the pages to the card.
#include "NoteEditView.h"

#include "NoteEditViewHost.h"

#include <cards/NoteCardView.h>
#include <platform/ui/Button.h>
#include <platform/ui/CornerMask.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/SelectionPanGesture.h>

#include <QAbstractButton>
#include <QMouseEvent>

#include <cmath>

namespace {

// Buttons, switches and segmented controls keep their presses for themselves.
bool isPressControl(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || (w && w->inherits("FlatSegmentedControl"));
}

} // namespace

// ----- The paging strip -----

// Pages turn only for a horizontal drag: a vertical one belongs to the card's own scrolling.
class PagingStripView final : public ZoomingScrollView
{
public:
    using ZoomingScrollView::ZoomingScrollView;
    // Whether a move by `delta` may start paging.
    static bool pagesFor(QPointF delta)
    {
        return delta.x() != 0 && std::abs(delta.y()) <= std::abs(delta.x());
    }

protected:
    bool shouldBeginDragScroll() const override { return m_horizontal; }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_press = event->globalPosition();
        m_decided = false;
        m_horizontal = false;
        ZoomingScrollView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // The direction is decided once, at the first move that counts.
        const QPointF delta = event->globalPosition() - m_press;
        if (!m_decided && std::hypot(delta.x(), delta.y()) >= 4) {
            m_decided = true;
            m_horizontal = pagesFor(delta);
        }
        ZoomingScrollView::mouseMoveEvent(event);
    }

private:
    QPointF m_press;
    bool m_decided = false;
    bool m_horizontal = false;
};

ZoomingScrollView *NoteEditView::makePagingStrip(QWidget *parent)
{
    return new PagingStripView(parent);
}

bool NoteEditView::pagesPanMayBegin(QPointF velocity)
{
    return PagingStripView::pagesFor(velocity);
}

// ----- Hit testing -----

QRectF NoteEditView::editFrameInEditor() const
{
    QWidget *parent = m_editFrameView->parentWidget();
    return QRectF(parent == this ? m_editFrameView->pos() : parent->mapTo(this, m_editFrameView->pos()),
                  m_editFrameView->size());
}

void NoteEditView::updateHitMask()
{
    if (!m_editFrameView)
        return;
    // A floating editor that does not dim the window leaves everything beside its panel to the
    // document and the notes column below; the mask keeps those presses from reaching it. It
    // takes the panel's rounded corners: square, it would show the panel's shadow there.
    if (m_noteLineMode && !m_modalMode) {
        const QRegion before = mask().isEmpty() ? QRegion(rect()) : mask();
        setMask(roundedRegion(editFrameInEditor(), m_panelRadius));
        // What was drawn where the editor no longer reaches (the dimmed window, the zoomed
        // panel's corners and shadow) must go from the views below.
        repaintViewsBeneath(before - mask());
    } else {
        clearMask();
    }
}

namespace {

// Asks `view` and every shown view inside it, but `except` and its own, to paint `region` (in
// `view`'s coordinates) again. Views beside the region are passed over with all they hold.
void repaintTree(QWidget *view, const QRegion &region, const QWidget *except)
{
    view->update(region);
    for (QObject *child : view->children()) {
        auto *inner = qobject_cast<QWidget *>(child);
        if (!inner || inner == except || inner->isHidden() || inner->isWindow())
            continue;
        const QRegion own = region.translated(-inner->pos()) & inner->rect();
        if (!own.isEmpty())
            repaintTree(inner, own, except);
    }
}

} // namespace

void NoteEditView::repaintViewsBeneath(const QRegion &region)
{
    // Qt repaints what a mask stops covering through the parent alone, and leaves out the
    // parent's opaque views there (the window's bars): they would keep the pixels drawn over
    // them. Each view under the region paints again.
    if (QWidget *parent = parentWidget(); parent && !region.isEmpty() && isVisible())
        repaintTree(parent, region.translated(pos()), this);
}

bool NoteEditView::takesPressAt(QPointF point) const
{
    if (m_noteLineMode && !m_modalMode && !editFrameInEditor().contains(point))
        return false;
    return rect().contains(point.toPoint());
}

// ----- Recognisers -----

void NoteEditView::setupGestures()
{
    GestureRouter *router = GestureRouter::routerForView(this);

    m_tapG = new TapGestureRecognizer(this);
    m_tapG->setShouldBegin([this](GestureRecognizer *g) { return tapMayBegin(g->locationInView(this)); });
    m_tapG->setShouldReceiveTouch([this](GestureRecognizer *, const GesturePointer &p) {
        return !isPressControl(childAt(p.pos.toPoint()));
    });
    connect(m_tapG, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleTap(g->locationInView(this));
    });
    router->addGestureRecognizer(m_tapG);

    m_tapGForReview = new TapGestureRecognizer(this);
    m_tapGForReview->setShouldBegin(
        [this](GestureRecognizer *g) { return reviewTapMayBegin(g->locationInView(this)); });
    connect(m_tapGForReview, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleReviewTap(g->locationInView(this));
    });
    router->addGestureRecognizer(m_tapGForReview);
}

bool NoteEditView::tapMayBegin(QPointF point) const
{
    if (m_services->hasPopover())
        return true;
    if (editFrameInEditor().contains(point))
        return false;
    // A side note's frame held by the editor is that note's to tap.
    for (QWidget *w = childAt(point.toPoint()); w && w != this; w = w->parentWidget())
        if (w->objectName() == QLatin1String("noteFrameView"))
            return false;
    return m_noteLineMode;
}

bool NoteEditView::reviewTapMayBegin(QPointF point) const
{
    if (column()->reviewMode() == 0)
        return false;
    const QPointF inFrame = point - editFrameInEditor().topLeft();
    if (m_pagesView->geometry().contains(inFrame.toPoint()))
        return false;
    for (QObject *child : m_editFrameView->children()) {
        auto *b = qobject_cast<QAbstractButton *>(child);
        if (b && b->isVisible() && b->geometry().contains(inFrame.toPoint()))
            return false;
    }
    return true;
}

void NoteEditView::handleTap(QPointF point)
{
    if (m_services->hasPopover() && !m_services->floatingPopoverContent()) {
        m_services->dismissPopover();
        return;
    }
    if (!m_noteLineMode || m_paintActive)
        return;
    endNoteEditMode(true);
    // Presses outside the panel reach a floating editor only while it dims the window.
    if (!editFrameInEditor().contains(point))
        post(QStringLiteral("CancelEditNote"));
}

void NoteEditView::handleReviewTap(QPointF point)
{
    if (m_noteEditor)
        m_noteEditor->tapCard(m_noteEditor->mapFrom(this, point.toPoint()));
}
