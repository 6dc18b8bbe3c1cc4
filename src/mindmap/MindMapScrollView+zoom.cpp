// SPDX-License-Identifier: AGPL-3.0-or-later
// The zoom engine: requests with ids, staged zoom-out in sketch mode, the selection zoom, the
// modifier-key drag and wheel zoom, the zoom label and the content-visibility check.
#include "MindMapScrollView.h"

#include "MapBoardHost.h"
#include "MindMapBuilder.h"
#include "MindMapCanvas.h"
#include "MindMapTiledLayer.h"

#include <db/AsyncTaskManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/ui/GestureRouter.h>
#include <platform/media/SpeechService.h>
#include <widgets/PopupActionMenu.h>

#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mindmap {

namespace {
// The smallest ratio of new to current zoom taken in one step while the host reports sketch mode;
// a smaller ratio goes through a stage first. Going from 2.0 to 0.04 is a ratio of 0.02, so the
// view first goes to 0.1, and 0.04 / 0.1 = 0.4 then finishes in one step.
constexpr double kStage = 0.05;
// Pause in milliseconds between one stage and the next.
constexpr int kStageMs = 200;
} // namespace

// ---- Requests ----

void MindMapScrollView::zoomScaleOffset(double scale, QPointF offset, std::function<void()> block)
{
    // Taking a new id makes this the current request: an older one still waiting for its next
    // stage finds another id, stops, and never runs its block.
    zoomScaleOffsetRequest(scale, offset, std::move(block), ++m_requestid);
}

// The offset is in canvas units and is multiplied by the scale only when it is set. The method
// calls itself again with the same id until the target is within one stage. The scale divides, so
// it must be above zero.
void MindMapScrollView::zoomScaleOffsetRequest(double s, QPointF offset,
                                               std::function<void()> block, qint64 id)
{
    if (id != m_requestid || lockScroll)
        return;
    hasViewSize(); // a hidden view's scroll area is brought to its size
    const double W = m_inner->width();
    const double H = m_inner->height();
    // When the minimum zoom replaces the scale asked for, the offset moves so that the same canvas
    // point stays in the middle. With a view 800 wide, scale 0.1 and minimum 0.2, 4000 units show
    // instead of 8000, so x moves by 2000. A second pass receives the raised scale and adds
    // nothing.
    const double s1 = std::max(s, m_inner->minimumZoomScale());
    offset += QPointF((W / s - W / s1) / 2, (H / s - H / s1) / 2);
    const double current = m_inner->zoomScale();
    if (s1 / current < kStage && MapBoardHost::installed()->sketchModeInMap(this)) {
        const double stage = kStage * current;
        m_inner->setZoomScale(stage);
        m_inner->setContentOffset(offset * stage);
        QPointer<MindMapScrollView> self(this);
        // The block travels with the delayed call, so it runs after the last stage and not after
        // this one.
        DelayedCall::perform(this, QStringLiteral("zoomStage"), kStageMs,
                             [this, s1, offset, block, id] {
                                 zoomScaleOffsetRequest(s1, offset, block, id);
                             });
        return;
    }
    m_inner->setZoomScale(s1);
    m_inner->setContentOffset(offset * s1, true);
    if (block)
        block();
}

void MindMapScrollView::zoomToRect(const QRectF &rect, bool animated, std::function<void()> block)
{
    zoomToRectRequest(rect, animated, std::move(block), ++m_requestid);
}

void MindMapScrollView::zoomToRectRequest(const QRectF &rect, bool animated,
                                          std::function<void()> block, qint64 id)
{
    // An empty rectangle ends here without running the block, yet zoomToRect has already taken a
    // new id, so it still cancels an earlier staged request.
    if (id != m_requestid || lockScroll || rect.isEmpty())
        return;
    // A fit against a view with no size would shrink the map to nothing: it waits for one.
    if (!hasViewSize()) {
        // The request keeps its id while it waits, so a newer one made in the meantime turns it
        // into a no-op. There is one slot: a later waiting zoom replaces this one.
        m_zoomWhenSized = [this, rect, animated, block, id] {
            zoomToRectRequest(rect, animated, block, id);
        };
        return;
    }
    // The smaller ratio lets the whole rectangle fit. A 1600 by 600 rectangle in an 800 by 600
    // view gives min(0.5, 1) = 0.5.
    const double t = std::min(width() / rect.width(), height() / rect.height());
    const double current = m_inner->zoomScale();
    if (t / current < kStage && MapBoardHost::installed()->sketchModeInMap(this)) {
        const QRectF V = visibleCanvasRect();
        // The stage rectangle lies this fraction of the way from what is visible to the target.
        // For a ratio of 0.01, f is 0.2: a target 100 times as wide as the view gives a stage 1 +
        // 99 * 0.2 = 20.8 times as wide, and the remaining ratio of about 0.21 needs no further
        // stage.
        const double f = (t / current) / kStage;
        const QRectF stage(V.x() + (rect.x() - V.x()) * f, V.y() + (rect.y() - V.y()) * f,
                           V.width() + (rect.width() - V.width()) * f,
                           V.height() + (rect.height() - V.height()) * f);
        // scrollViewWillBeginDragging reads this flag to leave the popup menu open during a zoom
        // made by the program. It covers the call itself, not an animation that runs on after it
        // returns.
        m_inZoomToRect = true;
        m_inner->zoomToRect(stage, false);
        m_inZoomToRect = false;
        DelayedCall::perform(this, QStringLiteral("zoomStage"), kStageMs,
                             [this, rect, animated, block, id] {
                                 zoomToRectRequest(rect, animated, block, id);
                             });
        return;
    }
    m_inZoomToRect = true;
    m_inner->zoomToRect(rect, animated);
    m_inZoomToRect = false;
    if (block)
        block();
}

void MindMapScrollView::zoomToRectNoScale(const QRectF &rect)
{
    const double z = m_inner->zoomScale();
    // The rectangle's centre, in pixels at the current zoom, goes to the middle of the view, and
    // negative offsets become 0. A centre of (1000, 500) at zoom 0.5 in an 800 by 600 view gives
    // (100, -50), which is set as (100, 0).
    QPointF offset = rect.center() * z - QPointF(m_inner->width() / 2.0, m_inner->height() / 2.0);
    offset.setX(std::max(0.0, offset.x()));
    offset.setY(std::max(0.0, offset.y()));
    m_inner->setContentOffset(offset, true);
}

// ---- Selection zoom ----

void MindMapScrollView::delayZoomSelectionAll()
{
    // Runs from a delayed call under the name that zoomSelectionSetSpace cancels, so a direct
    // selection zoom made first replaces this one.
    DelayedCall::perform(this, QStringLiteral("zoomSelectionSet"), 0,
                         [this] { zoomSelectionSet(nullptr); });
}

void MindMapScrollView::zoomSelectionSet(const QList<QlBookNote *> *notes, bool animated)
{
    // For a single note the margin is only an upper limit, since zoomSelectionSetSpace picks a
    // smaller one that tends to keep the current zoom. Otherwise it is 100 canvas units on each
    // side.
    const double margin = notes && notes->size() == 1 ? 5 * width() : 100;
    zoomSelectionSetSpace(notes, animated, margin);
}

// A null list means the whole map with its handwriting; an empty list takes all the nodes but not
// the map's handwriting. A list whose notes have no node on the canvas sets an empty selection and
// moves nothing.
void MindMapScrollView::zoomSelectionSetSpace(const QList<QlBookNote *> *notes, bool animated,
                                              double margin)
{
    if (lockScroll)
        return;
    DelayedCall::cancel(this, QStringLiteral("zoomSelectionSet"));
    std::vector<MindMapNote *> chosen;
    const bool given = notes && !notes->isEmpty();
    if (given) {
        QHash<QString, NodePtr> byId;
        for (const NodePtr &n : m_canvas->notes())
            byId.insert(n->noteid(), n);
        std::vector<NodePtr> order = m_canvas->notes();
        QHash<const MindMapNote *, bool> present;
        for (const NodePtr &n : order)
            present.insert(n.get(), true);
        for (QlBookNote *note : *notes) {
            if (!note || note->noteid().isEmpty())
                continue;
            const QString group = note->groupnoteid();
            // A note that belongs to a group has the group's node stand for it.
            NodePtr node = byId.value(group.isEmpty() ? note->noteid() : group);
            if (!node)
                continue;
            // The node goes to the end of the canvas's list with its draft children right behind
            // it, and the rest keep their order. With A, B, C, D and D a draft child of B,
            // choosing B gives A, C, B, D. A node in group mode keeps its place but is still
            // selected.
            if (present.contains(node.get()) && !node->groupMode()) {
                std::vector<NodePtr> drafts;
                for (const NodePtr &c : node->childNotes())
                    if (c->note() && c->note()->draft())
                        drafts.push_back(c);
                auto isMoved = [&](const NodePtr &p) {
                    if (p == node)
                        return true;
                    for (const NodePtr &d : drafts)
                        if (d == p)
                            return true;
                    return false;
                };
                order.erase(std::remove_if(order.begin(), order.end(), isMoved), order.end());
                order.push_back(node);
                // The check against the canvas's own nodes keeps a draft that was not in the list
                // from being added to it.
                for (const NodePtr &d : drafts)
                    if (present.contains(d.get()))
                        order.push_back(d);
            }
            chosen.push_back(node.get());
        }
        m_canvas->setNotes(order);
        DelayedCall::perform(this, QStringLiteral("redrawAfterReorder"), 300, [this] {
            if (MindMapTiledViewCV *t = m_canvas->tiledView())
                t->setNeedsDisplay();
        });
    }
    if (!chosen.empty() || given) {
        m_canvas->setSelNodes(chosen);
    } else {
        for (const NodePtr &n : m_canvas->notes())
            chosen.push_back(n.get());
        m_canvas->setSelViewLst({});
    }
    // Hidden nodes add nothing to the rectangle. If it stays null the method returns below, with
    // the selection and the order already changed.
    QRectF U;
    for (MindMapNote *n : chosen)
        if (!n->isHidden())
            U = U.isNull() ? n->frame() : U.united(n->frame());
    // The whole map includes its own handwriting.
    if (!notes)
        if (MindMapTiledViewCV *t = m_canvas->tiledView())
            if (std::shared_ptr<const ink::InkDrawing> ink = t->mapLayer().drawing()) {
                const QRectF b = ink->bounds();
                if (!b.isNull())
                    U = U.isNull() ? b : U.united(b);
            }
    if (U.isNull())
        return;
    const double z = m_inner->zoomScale();
    if (notes && notes->size() == 1) {
        // Half the spare width at the current zoom keeps that zoom, within 300 and the margin. In
        // a view 1000 wide at zoom 1, a note 200 wide gets 400 on each side, so the scale stays 1.
        // At zoom 2 the spare half is 150, raised to 300: the rectangle is 800 wide and the scale
        // falls to 1.25.
        const double d = std::max(300.0, std::min(margin, (width() / z - U.width()) / 2));
        U.adjust(-d, -d, d, d);
        // The height follows the view's proportions, so the width alone decides the scale.
        const double h = width() > 0 ? U.width() * height() / width() : U.height();
        U = QRectF(U.x(), U.center().y() - h / 2, U.width(), h);
        // The shift is a fraction of the rectangle's size, not a distance.
        const QPointF shift = checkOffset();
        U.translate(shift.x() * U.width(), shift.y() * U.height());
    } else {
        U.adjust(-margin, -margin, margin, margin);
        // Fitting the whole map never draws it above its normal size: a map of one or two
        // small notes would otherwise fill the pane with a giant box. The rectangle grows
        // about its centre to what the free part of the view shows at zoom 1. A view with no
        // size yet has no such part: the fit is made again once it has one.
        if (!given) {
            if (!hasViewSize()) {
                // The current id is kept without taking a new one, so any zoom requested before
                // the view has a size cancels this fit.
                const qint64 id = m_requestid;
                m_zoomWhenSized = [this, animated, margin, id] {
                    if (id == m_requestid)
                        zoomSelectionSetSpace(nullptr, animated, margin);
                };
                return;
            }
            const double room = std::max(1.0, height() - coveredTop() - coveredBottom());
            // This is the scale the fit would give; above 1 the rectangle is enlarged by it. In an
            // uncovered 1000 by 800 view, a 400 by 200 map gives min(2.5, 4) = 2.5 and becomes
            // 1000 by 500, drawn at zoom 1.
            const double grow = std::min(width() / U.width(), room / U.height());
            if (grow > 1) {
                const QPointF c = U.center();
                U.setSize(U.size() * grow);
                U.moveCenter(c);
            }
        }
        // The fit lays the map in the part of the view nothing stands over: the room above and
        // below is added to the rectangle at the scale the smaller part gives.
        const double above = coveredTop(), below = coveredBottom();
        const double free = height() - above - below;
        if ((above > 0 || below > 0) && free > 0 && U.height() > 0 && U.width() > 0) {
            // Dividing by the scale turns covered pixels into canvas units. With 100 of 800 pixels
            // covered above and a 1000 by 1400 map in a view 1000 wide, fit is min(1, 0.5) = 0.5,
            // so the top rises by 200. The height of 1600 then fits at the same 0.5.
            const double fit = std::min(width() / U.width(), free / U.height());
            U.setTop(U.top() - above / fit);
            U.setBottom(U.bottom() + below / fit);
        }
    }
    // Tested last, so the selection and the new order take effect even when the view must not
    // move.
    if (disableFocusScroll || MapBoardHost::installed()->notebookPaneTranslucent(this))
        return;
    zoomToRect(U, animated);
}

// ---- User zooming ----

QString MindMapScrollView::zoomPercentText(double z)
{
    // Values within a tenth of 2, 1, 0.5 and 0.2 read as the round figure: 1.07 shows 100% and
    // 0.47 shows 50%. Others are rounded down, so 0.337 shows 33%.
    auto pick = [z](double a, double b, double c, double d, double scale) {
        if (std::abs(z - 2) < 0.2)
            return a;
        if (std::abs(z - 1) < 0.1)
            return b;
        if (std::abs(z - 0.5) < 0.05)
            return c;
        if (std::abs(z - 0.2) < 0.02)
            return d;
        return scale * z;
    };
    const int p = int(std::floor(pick(200, 100, 50, 20, 100)));
    if (p != 0)
        return QStringLiteral("%1%").arg(p);
    // Below one percent the whole number would be 0, so two decimals are kept: 0.00425 shows
    // 0.42%.
    const double v = std::floor(pick(20000, 10000, 5000, 2000, 10000)) / 100;
    return QStringLiteral("%1%").arg(v);
}

void MindMapScrollView::scrollViewDidZoom(ZoomingScrollView *)
{
    const double z = m_inner->zoomScale();
    // Zooming in can make an estimated node wide enough on the screen to be worth measuring.
    measureSoon();
    m_zoomLabel->setText(zoomPercentText(z));
    // Its name stays "Zoom"; a screen reader reads the percentage shown as its description.
    m_zoomLabel->setAccessibleDescription(m_zoomLabel->text());
    m_zoomLabel->show();
    m_zoomLabel->raise();
    DelayedCall::perform(this, QStringLiteral("hideZoomLabel"), 1000,
                         [this] { m_zoomLabel->hide(); });
    DelayedCall::perform(m_canvas, QStringLiteral("updateZoomOfSelViewLst"), 200,
                         [this] { m_canvas->updateZoomOfSelViewLst(); });
    m_canvas->placePlayer();
    layoutSketchDragView();
    // The tiles are laid out later, and the canvas may be gone by then; the guarded pointer is
    // null in that case.
    QPointer<MindMapCanvas> canvas(m_canvas);
    AsyncTaskManager::performBlockDelay(
        [canvas] {
            if (canvas && canvas->tiledView())
                canvas->tiledView()->layoutTiles(canvas->zoomScale());
        },
        0.01);
    m_canvas->setLastPopupMenu(false);
}

void MindMapScrollView::scrollViewDidScroll(ZoomingScrollView *)
{
    measureSoon();
    if (MindMapTiledViewCV *t = m_canvas->tiledView())
        t->layoutTiles(m_inner->zoomScale());
    m_canvas->setLastPopupMenu(false);
    m_canvas->updateVisibleButtons();
    layoutSketchDragView();
}

void MindMapScrollView::scrollViewWillBeginDragging(ZoomingScrollView *)
{
    if (!m_inZoomToRect)
        if (PopupActionMenu *menu = PopupActionMenu::currentMenu()) {
            // The view's rectangle in window coordinates: a menu whose target lies outside this
            // view stays open.
            const QRectF mine(mapTo(window(), QPoint()), size());
            if (menu->targetWinRect().intersects(mine))
                menu->dismissAnimated(true);
        }
    // Notes read aloud move the map to each one; the user's own scroll wins for a while.
    if (SpeechService::shared().speaking())
        tempDisableFocusScroll();
    m_checkDirtyDate = QDateTime();
}

void MindMapScrollView::handleZoomPanGesture(GestureRecognizer *g)
{
    auto *pan = static_cast<PanGestureRecognizer *>(g);
    switch (g->state()) {
    case GestureRecognizer::State::Began:
        // A start zoom other than 0 also marks a drag in progress, during which
        // scrollWheelGestureChanged refuses the wheel. The end of the gesture sets it back to 0.
        m_startZoom = m_inner->zoomScale();
        break;
    case GestureRecognizer::State::Changed: {
        const QPointF win = pan->pointers().isEmpty() ? pan->startWindowPoint()
                                                      : pan->pointers().first().windowPos;
        const double ty = win.y() - pan->startWindowPoint().y();
        zoomDragTo(ty, m_inner->mapFrom(window(), win.toPoint()));
        break;
    }
    default:
        m_startZoom = 0;
        break;
    }
}

// The distance counts from the start of the drag, so the zoom is derived from the start zoom and
// does not build up between events. Dragging up by 70 gives 1.01^70, about double; dragging down
// by 70 about halves it.
void MindMapScrollView::zoomDragTo(double ty, QPointF pointer)
{
    const QPointF O = m_inner->contentOffset();
    const double z0 = m_inner->zoomScale();
    const QPointF L = pointer + O;
    const double z1 = std::clamp(m_startZoom * std::pow(1.01, -ty), m_inner->minimumZoomScale(),
                                 m_inner->maximumZoomScale());
    m_inner->setZoomScale(z1);
    // Keeps the canvas point under the pointer in place. With offset 100, pointer 50 and zoom
    // going from 1 to 2, the point at 150 moves to 300, and an offset of 250 leaves it at 50.
    m_inner->setContentOffset(L / z0 * z1 - (L - O));
    m_inner->flashScrollIndicators();
}

bool MindMapScrollView::scrollWheelGestureChanged(QPointF delta, QPointF pos,
                                                  Qt::KeyboardModifiers modifiers)
{
    const bool modifier = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // False leaves the event to the caller. With a modifier held and no drag in progress the
    // answer is true, even for a step with no vertical movement.
    if (!modifier || m_startZoom != 0)
        return false;
    // Wheel steps arrive with y up: rolling forward zooms in.
    const double dy = -delta.y();
    if (dy == 0)
        return true;
    const QPointF O = m_inner->contentOffset();
    const double z0 = m_inner->zoomScale();
    double z1 = z0 / std::pow(1.005, dy);
    // Only the limit in the direction of travel applies, so a zoom already beyond the other limit
    // is not pulled back to it by this step.
    z1 = dy > 0 ? std::max(z1, m_inner->minimumZoomScale())
                : std::min(z1, m_inner->maximumZoomScale());
    m_inner->setZoomScale(z1);
    // The zoom is read back, so the offset matches the scale the view really took.
    m_inner->setContentOffset(pos / z0 * m_inner->zoomScale() - (pos - O));
    m_inner->flashScrollIndicators();
    return true;
}

// ---- Content visibility and the scroll lock ----

void MindMapScrollView::checkContentVisible()
{
    DelayedCall::perform(this, QStringLiteral("delayCheckContentVisible"), 500,
                         [this] { delayCheckContentVisible(); });
}

// Goes back to the whole map when too little of it is in view. Visible parts of nodes and
// handwriting are joined into one rectangle, and at least one part must be large enough by itself.
void MindMapScrollView::delayCheckContentVisible()
{
    if (m_canvas->notes().empty())
        return;
    const QRectF V = visibleCanvasRect();
    const double z = m_inner->zoomScale();
    QRectF U;
    bool enough = false;
    for (const NodePtr &n : m_canvas->notes()) {
        if (n->isHidden())
            continue;
        if (std::shared_ptr<const ink::InkDrawing> d = n->drawingObj();
            d && !n->flags().drawingHidden) {
            for (const ink::InkStroke &s : d->strokes()) {
                // A node's strokes are placed relative to its frame's corner, so they are moved
                // there before the comparison.
                const QRectF part = s.renderBounds().translated(n->frame().topLeft()).intersected(V);
                if (!part.isEmpty()) {
                    U = U.isNull() ? part : U.united(part);
                    // Handwriting is judged by its area on the screen, hence the squared zoom: a
                    // 30 by 10 part at zoom 0.5 covers 75 square pixels and does not pass.
                    if (part.width() * part.height() * z * z > 100)
                        enough = true;
                }
            }
        }
        const QRectF part = n->frame().intersected(V);
        if (!part.isEmpty()) {
            U = U.isNull() ? part : U.united(part);
            // A node is judged in canvas units, so the zoom plays no part: it must show more than
            // a 100 by 100 area.
            if (part.width() * part.height() > 10000)
                enough = true;
        }
    }
    if (MindMapTiledViewCV *t = m_canvas->tiledView())
        if (std::shared_ptr<const ink::InkDrawing> ink = t->mapLayer().drawing())
            for (const ink::InkStroke &s : ink->strokes()) {
                const QRectF part = s.renderBounds().intersected(V);
                if (!part.isEmpty()) {
                    U = U.isNull() ? part : U.united(part);
                    if (part.width() * part.height() * z * z > 100)
                        enough = true;
                }
            }
    const double area = V.width() * V.height();
    // Even a part that passed can be too small for a wide view. With 6000 by 6000 units visible,
    // the joined rectangle must cover at least 12000.
    if (U.isNull() || (area > 0 && U.width() * U.height() / area < 1.0 / 3000) || !enough)
        zoomSelectionSet(nullptr);
}

// ---- Nodes measured as the view comes near ----

namespace {
// A node narrower than this on the screen shows no legible text: its estimated height serves.
constexpr double kLegibleWidth = 24;
} // namespace

void MindMapScrollView::measureSoon()
{
    DelayedCall::perform(this, QStringLiteral("measureNearView"), 30,
                         [this] { measureNearView(); });
}

size_t MindMapScrollView::measureNearView()
{
    // A glide in progress aims at where its target is now: the nodes are measured where it
    // ends.
    if (m_inner->isZoomAnimating()) {
        // Asks again after the same delay, until the animation has ended.
        measureSoon();
        return 0;
    }
    const double z = m_inner->zoomScale();
    const QRectF V = visibleCanvasRect();
    if (z <= 0 || V.isEmpty())
        return 0;
    // Half a view around it, so a short scroll finds its nodes measured.
    const QRectF near = V.adjusted(-V.width() / 2, -V.height() / 2, V.width() / 2, V.height() / 2);
    std::vector<MindMapNote *> due;
    for (const NodePtr &n : m_canvas->notes()) {
        if (!n->content().estimated || n->isHidden())
            continue;
        const QRectF f = n->frame();
        // A node 200 wide at zoom 0.1 takes 20 pixels, below the limit, and stays estimated until
        // a closer zoom.
        if (f.width() * z >= kLegibleWidth && f.intersects(near))
            due.push_back(n.get());
    }
    return measureKeepingTheView(due);
}

// Unlike measureNearView, this takes hidden and distant nodes too, whatever the zoom.
size_t MindMapScrollView::measureEveryNode()
{
    std::vector<MindMapNote *> due;
    for (const NodePtr &n : m_canvas->notes())
        if (n->content().estimated)
            due.push_back(n.get());
    return measureKeepingTheView(due);
}

// Measuring changes sizes and the layout then moves nodes, so the due node nearest the middle of
// the view serves as an anchor and the scroll offset follows it.
size_t MindMapScrollView::measureKeepingTheView(const std::vector<MindMapNote *> &due)
{
    if (due.empty())
        return 0;
    const double z = m_inner->zoomScale();
    const QPointF centre = visibleCanvasRect().center();
    MindMapNote *anchor = nullptr;
    double closest = std::numeric_limits<double>::infinity();
    for (MindMapNote *n : due) {
        const QPointF d = n->frame().center() - centre;
        if (const double k = d.x() * d.x() + d.y() * d.y(); k < closest) {
            closest = k;
            anchor = n;
        }
    }
    // Must be read before measuring, because the layout below can move the anchor.
    const QPointF before = anchor->frame().topLeft();
    const size_t measured = measureEstimatedNodes(due);
    relayoutTrees(m_canvas->notes());
    // A tree measured taller than its estimate can reach the tree below.
    if (measured > 0)
        m_canvas->keepTreesClear();
    // Read after the last step that moves trees, so the whole shift is made up for. An anchor
    // pushed down 40 units at zoom 0.5 adds 20 to the offset and stays where it was on the screen.
    const QPointF moved = anchor->frame().topLeft() - before;
    if (!moved.isNull() && z > 0)
        m_inner->setContentOffset(m_inner->contentOffset() + moved * z);
    updateMindMapBounds();
    m_canvas->refreshSelViews();
    if (MindMapTiledViewCV *t = m_canvas->tiledView())
        t->setNeedsDisplay();
    return measured;
}

void MindMapScrollView::tempDisableFocusScroll()
{
    // While this is set, zoomSelectionSetSpace still selects notes but does not move the map; it
    // is cleared after 15 seconds.
    disableFocusScroll = true;
    DelayedCall::perform(this, QStringLiteral("cancelDisableFocusScroll"), 15000,
                         [this] { disableFocusScroll = false; });
}

} // namespace mindmap
