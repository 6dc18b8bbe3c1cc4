// SPDX-License-Identifier: AGPL-3.0-or-later
// Dragging on the canvas: moving nodes with their floating picture, resizing them from their
// handle, rubber bands, dragging out to other panes, and what each drop changes.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapNoteFloatView.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"
#include "NodeShapes.h"

#include <ink/InkDrawing.h>

#include <app/QlCoachTaskManager.h>
#include <app/HostDragDrop.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlDocIdentity.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/PopupActionMenu.h>

#include <QDateTime>
#include <QLabel>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace mindmap {

namespace {

// The static table is built once, but the translation runs on each call, so a language change
// shows at the next lookup. QT_TRANSLATE_NOOP only marks the literals for extraction; its context
// must stay the one passed to translate() below.
QString tooltipText(const QString &key)
{
    static const QHash<QString, const char *> texts{
        {QStringLiteral("FloatMindNote"), QT_TRANSLATE_NOOP("MindMapCanvas", "Float out")},
        {QStringLiteral("TOCMindNote"), QT_TRANSLATE_NOOP("MindMapCanvas", "Add to contents")},
        {QStringLiteral("MergeChildMindNote"), QT_TRANSLATE_NOOP("MindMapCanvas", "Merge")},
        {QStringLiteral("LinkSummary"), QT_TRANSLATE_NOOP("MindMapCanvas", "Add to summary")},
        {QStringLiteral("IntoDraftMindNote"),
         QT_TRANSLATE_NOOP("MindMapCanvas", "Into the idea box")},
        {QStringLiteral("AddChildMindNote"), QT_TRANSLATE_NOOP("MindMapCanvas", "Add as child")},
        {QStringLiteral("DraggingRect"), QT_TRANSLATE_NOOP("MindMapCanvas", "Select")},
    };
    return QCoreApplication::translate("MindMapCanvas", texts.value(key, ""));
}

// An empty result stands for "no place stored yet", and a null note gives the same. Callers that
// go on to store a place therefore test the note itself first.
QString mindpos(QlBookNote *note)
{
    return note ? note->valueForKey(QStringLiteral("mindpos")).toString() : QString();
}

// False for a missing node and for a node without a note, so callers can pass either without
// checking.
bool isSummary(const MindMapNote *n)
{
    return n && n->note() && n->note()->summary();
}

// Slides the floating picture to where its node now lies; the animation dies with the view.
void animateFloat(MindMapNoteFloatView *view, const QPointF &to, int ms)
{
    // The float view may be absent, for example after it was destroyed along with its host.
    if (!view)
        return;
    auto *anim = new QVariantAnimation(view);
    anim->setStartValue(view->canvasFrame().topLeft());
    anim->setEndValue(to);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    // The view is both the parent of the animation and the context of the connection, so the raw
    // pointer in the lambda is not used after the view is gone.
    QObject::connect(anim, &QVariantAnimation::valueChanged, view,
                     [view](const QVariant &v) { view->moveToCanvas(v.toPointF()); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// ---- Accessors ----

MindMapCanvas::DragKind MindMapCanvas::dragKind() const
{
    // dragBegan clears the three flags together and then sets just one of them, so the order of
    // these tests does not matter.
    if (m_drag->draggingNote)
        return DragKind::Node;
    if (m_drag->draggingSize)
        return DragKind::Size;
    if (m_drag->rubberBand)
        return DragKind::RubberBand;
    return DragKind::None;
}

bool MindMapCanvas::inGesture() const
{
    return m_drag->inGesture;
}

MindMapNoteFloatView *MindMapCanvas::floatView() const
{
    return m_drag->floatView;
}

QWidget *MindMapCanvas::tooltipView() const
{
    return m_drag->tooltip;
}

QString MindMapCanvas::tooltipKey() const
{
    // A hidden label keeps its last key so that placeTooltip can skip restyling it. That stale key
    // must not be reported as the current action, hence the visibility test.
    return m_drag->tooltip && m_drag->tooltip->isVisible() ? m_drag->tooltipKey : QString();
}

// The button belongs to the caller. dragBegan sets its text and shows it, the area around it acts
// as a drop zone, and dragEnded hides it.
void MindMapCanvas::setFloatBtnView(QWidget *view)
{
    m_drag->floatBtn = view;
}

void MindMapCanvas::setDeleteBtnView(QWidget *view)
{
    m_drag->deleteBtn = view;
}

QWidget *MindMapCanvas::floatBtnView() const
{
    return m_drag->floatBtn;
}

QPainterPath MindMapCanvas::floatPath() const
{
    // The path is kept while it is not shown, because dragChanged needs its old bounds to repaint
    // the area it leaves.
    return m_drag->floatPathShown ? m_drag->floatPath : QPainterPath();
}

// Widths are held between 300 and 5000. Above 2000 they drop to the hundred below: 2345 gives
// 2300, while 1987 stays as it is. The live resize and the drop both go through here, so what is
// stored matches what was shown.
double MindMapCanvas::resizeWidth(double width)
{
    double w = std::clamp(width, 300.0, 5000.0);
    if (w > 2000)
        w = std::floor(w / 100) * 100;
    return w;
}

// Scales near 1 snap to exactly 1, which makes the natural height easy to hit: 0.8 and 1.25 both
// give 1, while 1.4 and 0.6 are kept.
double MindMapCanvas::resizeScale(double scale)
{
    return std::abs(scale - 1) < 0.3 ? 1.0 : scale;
}

// ---- Helpers ----

void MindMapCanvas::setNodeHidden(MindMapNote *n, bool hidden)
{
    // Returning early saves a setFlags call when nothing would change; hiding and showing are
    // requested for whole groups at a time.
    if (n->flags().hidden == hidden)
        return;
    NodeFlags f = n->flags();
    f.hidden = hidden;
    n->setFlags(f);
}

QPointF MindMapCanvas::tooltipPoint(const QPointF &canvasPoint) const
{
    // Tooltip space: the map view's coordinates.
    QWidget *space = m_parentScrollView ? static_cast<QWidget *>(m_parentScrollView.data())
                                        : parentWidget();
    return canvasRectToWidget(QRectF(canvasPoint, QSizeF()), space).topLeft();
}

// Creates the label on first use and then reuses it for every drag. The point is in the
// coordinates that tooltipPoint returns.
void MindMapCanvas::placeTooltip(const QPointF &t, const QString &key, const QColor &color)
{
    QWidget *space = m_parentScrollView ? static_cast<QWidget *>(m_parentScrollView.data())
                                        : parentWidget();
    if (!m_drag->tooltip) {
        auto *label = new QLabel(space);
        label->setAlignment(Qt::AlignCenter);
        // The label sits close to the pointer and must not take the mouse events of the drag.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAccessibleName(tr("Drop action"));
        label->hide();
        m_drag->tooltip = label;
    }
    QLabel *tip = m_drag->tooltip;
    // Style sheets are costly to apply: only a change of text or colour touches the label.
    if (m_drag->tooltipKey != key || tip->property("tipColor").value<QColor>() != color) {
        m_drag->tooltipKey = key;
        tip->setText(tooltipText(key));
        tip->setProperty("tipColor", color);
        tip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; "
                                          "border-radius: 6px; padding: 2px; }")
                               .arg(color.name()));
    }
    QPointF p = t;
    // The label goes above the pointer, or below it near the top edge. With the pointer at y 100
    // the box spans 30 to 60; at y 20 there is no room above, so it also spans 30 to 60, now under
    // the pointer.
    p.ry() += p.y() < 40 ? 40 : -40;
    tip->setGeometry(QRectF(p.x() - 50, p.y() - 30, 100, 30).toRect());
    tip->show();
    tip->raise();
}

// Scrolls by 10 per axis and call while the pointer is within 10 of an edge or beyond it. In a
// corner both axes move. The point is in the scroll view's coordinates, not the canvas's.
void MindMapCanvas::edgeScroll(const QPointF &t)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    const double W = sv->width();
    const double H = sv->height();
    QPointF o = sv->innerScrollView()->contentOffset();
    const QPointF before = o;
    if (t.y() < 10)
        o.ry() -= 10;
    if (t.x() < 10)
        o.rx() -= 10;
    if (t.x() > W - 10)
        o.rx() += 10;
    if (t.y() > H - 10)
        o.ry() += 10;
    // The offset is written only when it changed, so a pointer in the middle of the view causes no
    // scroll work.
    if (o != before)
        sv->innerScrollView()->setContentOffset(o);
}

MindMapNote *MindMapCanvas::hoverTarget(const QPointF &p, bool forDrop) const
{
    // Finds the node a drop at p would act on, or null. The scan runs from the end of m_notes,
    // where the nodes drawn last lie, so the topmost match wins. With forDrop false it serves the
    // tooltip, and then a parent in group mode is no target, so that dragChanged previews sorting
    // instead.
    MindMapNote *n = m_drag->node.get();
    if (!n)
        return nullptr;
    const QRectF visible = m_parentScrollView ? m_parentScrollView->visibleCanvasRect() : QRectF();
    // Frames from the kept copy first: most nodes are left by one comparison.
    const std::vector<QRectF> &frames = hitCache().frames;
    for (size_t i = m_notes.size(); i-- > 0;) {
        // The kept frames are matched to m_notes by index. An index past their end falls back to
        // the node's own frame.
        const QRectF &f = i < frames.size() ? frames[i] : m_notes[i]->frame();
        // A node that covers the whole visible area is passed over; otherwise every point on
        // screen would count as a drop on it. Without a scroll view the visible rectangle is empty
        // and this test is off.
        if (!f.contains(p) || (!visible.isEmpty() && f.contains(visible)))
            continue;
        MindMapNote *c = m_notes[i].get();
        // dragBegan hides the dragged node and its group members, so the drag does not find what
        // it is carrying.
        if (c->isHidden())
            continue;
        // On the border of the node's own group, outside the inner frame, the search ends with no
        // target instead of going on to whatever lies beneath.
        if (c == n->parentGroup() && !c->innerFrame().contains(p))
            return nullptr;
        if (!forDrop && c == n->parentNote() && c->groupMode())
            return nullptr;
        if (!isSummary(c))
            return c;
        // A summary takes the node only if the node lies in the subtree of the summary's parent.
        // Any other summary is skipped, and the search goes on below it.
        if (c->parentNote() && n->isDescendantOfNote(c->parentNote()))
            return c;
    }
    return nullptr;
}

bool MindMapCanvas::checkMergable(MindMapNote *target) const
{
    // A merge means dropping a node on its own parent, with each group member a child of that same
    // parent and none of them carrying summary links. A true result therefore guarantees that the
    // dragged node has a parent and that the target is it; dropNode relies on this when it reads
    // the parent's children.
    MindMapNote *n = m_drag->node.get();
    if (!n || !target || n->hasSummaryLinks() || target != n->parentNote() ||
        target->flags().focusGroupMode || (target->note() && target->note()->draft()))
        return false;
    for (const NodePtr &m : m_drag->groupnotes)
        if (m->parentNote() != target || m->hasSummaryLinks())
            return false;
    return true;
}

void MindMapCanvas::saveAllUnRanged()
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    // Only free nodes are stored here, since the place of a child follows from its tree. Nodes
    // that already have a place keep it.
    for (const NodePtr &n : m_notes)
        if (!n->parentNote() && n->note() && mindpos(n->note()).isEmpty())
            n->saveNotePosWithSize(sv->mindmapSize(), sv->mindmapOffset());
}

// ---- The recogniser handler ----

void MindMapCanvas::handlePan(GestureRecognizer *g)
{
    // Routes one gesture either to ink or to dragging. The choice is made once at the start, and a
    // non-empty m_inkPoints remembers it: inkBegan puts in the first point and inkMoved empties
    // the list at the end.
    switch (g->state()) {
    case GestureRecognizer::State::Began:
        if (inkBegan(gestureCanvasPoint(g, true))) {
            inkMoved(toCanvas(g->locationInView(this)), false);
            break;
        }
        dragBegan(gestureCanvasPoint(g, true));
        // The current location is applied right after the start point, so the movement made before
        // the recogniser began is not lost until the next event.
        dragChanged(toCanvas(g->locationInView(this)));
        break;
    case GestureRecognizer::State::Changed:
        if (!m_inkPoints.isEmpty())
            inkMoved(toCanvas(g->locationInView(this)), false);
        else
            dragChanged(toCanvas(g->locationInView(this)));
        break;
    // Each state other than Began and Changed finishes the stroke or the drag at the current
    // location.
    default:
        if (!m_inkPoints.isEmpty())
            inkMoved(toCanvas(g->locationInView(this)), true);
        else
            dragEnded(toCanvas(g->locationInView(this)));
        break;
    }
}

// Returning true claims the gesture for ink. It leaves m_inkPoints untouched when it returns
// false, so handlePan goes on to start a normal drag.
bool MindMapCanvas::inkBegan(const QPointF &p)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv || sv->readOnly || !MapBoardHost::installed()->sketchModeInMap(this))
        return false;
    // A drag from a node still moves the node; ink starts on empty space.
    for (const NodePtr &n : m_notes)
        if (!n->isHidden() && n->innerFrame().contains(p))
            return false;
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(true);
    // The tool is read once here, so a change of tool during the stroke does not affect it.
    m_inkPoints = {p};
    m_inkTool = MapBoardHost::installed()->mapInkTool(this);
    return true;
}

void MindMapCanvas::inkMoved(const QPointF &p, bool ended)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv || m_inkPoints.isEmpty())
        return;
    // Repeated positions are dropped, which also keeps the end event from adding a second copy of
    // the last point.
    if (p != m_inkPoints.constLast())
        m_inkPoints.append(p);
    // The stroke is built again from all points each time; the view is handed a complete stroke
    // both while drawing and at the end.
    const ink::InkStroke stroke = m_inkTool.stroke(m_inkPoints, zoomScale());
    if (ended) {
        // Cleared before the stroke is handed over, so that code run by addMapStroke finds no
        // stroke in progress.
        m_inkPoints.clear();
        sv->addMapStroke(stroke);
    } else {
        sv->showMapStrokeDrawn(stroke);
    }
}

void MindMapCanvas::dragBegan(const QPointF &S)
{
    MapDrag &d = *m_drag;
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(true);
    d.inGesture = true;
    // State left by the previous drag is cleared here, not in cleanupDrag, which leaves the node
    // and the group members in place.
    d.draggingNote = d.draggingSize = d.rubberBand = false;
    d.currentDragging = nullptr;
    d.node.reset();
    d.groupnotes.clear();
    d.floatPathShown = false;
    MindMapScrollView *sv = m_parentScrollView;
    MapBoardHost *host = MapBoardHost::installed();

    // The node under the start: its inner frame, or the resize handle of a selected node.
    NodePtr hit;
    bool resizeHit = false;
    const double handleScale = scaleForResize();
    // Back to front, so the topmost node under the point is taken. Nodes that are hidden or not
    // editable are passed over, and the search continues beneath them.
    for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it) {
        MindMapNote *n = it->get();
        if (!host->isNoteEditable(this, n->noteid()) || n->isHidden())
            continue;
        bool draftChild = false;
        for (const NodePtr &c : n->childNotes())
            draftChild = draftChild || (c->note() && c->note()->draft());
        // The handle counts only for a selected node that is not in group mode and has no draft
        // child; a draft node must also have no parent. Where handle and inner frame overlap, the
        // resize wins.
        const bool resize = n->resizeBoundForScale(handleScale).contains(S) && isSelected(n) &&
                            !n->groupMode() &&
                            (!(n->note() && n->note()->draft()) || !n->parentNote()) &&
                            !draftChild;
        if (n->innerFrame().contains(S) || resize) {
            hit = *it;
            resizeHit = resize;
            break;
        }
    }
    // A group that may not be dragged acts as empty space, so a band can be drawn inside it.
    if (hit && hit->groupMode() && hit->dragDisable())
        hit.reset();
    if (!hit) {
        // A new band replaces the selection the last one asked to edit; its switch would come
        // while this band is still being drawn.
        DelayedCall::cancel(this, QStringLiteral("delayExpandBoard"));
        // The band needs no node, picture or hidden flags. Returning with d.node null is what
        // tells the later steps that nothing is being carried.
        d.rubberBand = true;
        d.draggingPoint = S;
        placeTooltip(tooltipPoint(S), QStringLiteral("DraggingRect"), Qt::gray);
        m_dropFocusView->hide();
        return;
    }
    MindMapNote *N = hit.get();
    d.node = hit;
    const bool editable = host->isNoteEditable(this, N->noteid()) && sv && !sv->focusSearchMode() &&
                          !sv->readOnly;

    // Float button text: out of the parent, or into the contents.
    d.floatBtnWasVisible = false;
    if (editable && !resizeHit) {
        if (d.deleteBtn)
            d.deleteBtn->show();
        QString key;
        // A child offers to float out unless its root is in focus group mode. Otherwise a node
        // outside any top-level group offers to join the contents, provided no current note is set
        // and no focus note is in effect. If neither holds, the button stays as it was.
        if (N->parentNote() && !N->rootParent()->flags().focusGroupMode)
            key = QStringLiteral("FloatMindNote");
        else if (!N->topLevelGroup() && sv->currNote().isEmpty() &&
                 (sv->disableFocusMode || !sv->topicFocusNote()))
            key = QStringLiteral("TOCMindNote");
        if (!key.isEmpty() && d.floatBtn) {
            if (auto *label = qobject_cast<QLabel *>(d.floatBtn.data()))
                label->setText(tooltipText(key));
            d.floatBtn->setProperty("key", key);
            d.floatBtn->show();
            // Remembered because dragEnded hides the button before dropNode has to know whether it
            // was on offer.
            d.floatBtnWasVisible = true;
        }
    }

    // Group members: the other selected editable nodes, when the node itself is selected.
    const bool selfSelected = isSelected(N);
    // The selection must be read before setSelViewLst clears it further down. Selected nodes
    // inside N's own subtree travel with N, so they go to the floating picture and not into the
    // group.
    std::vector<MindMapNote *> selectedDescendants;
    for (const MapSelEntry &e : m_sel) {
        if (e.note->isDescendantOfNote(N)) {
            selectedDescendants.push_back(e.note.get());
            // The number of members found so far is N's place among them. With A, N, B selected,
            // groupnotes holds A and B and the index is 1, from which dropNode rebuilds the order
            // A, N, B.
            if (e.note.get() == N)
                d.indexInGroup = int(d.groupnotes.size());
        } else if (selfSelected && host->isNoteEditable(this, e.note->noteid())) {
            d.groupnotes.push_back(e.note);
        }
    }
    // An unselected node is dragged alone, whatever else is selected.
    if (!selfSelected)
        d.indexInGroup = 0;
    for (MapSelContainer &c : m_containers)
        c.hidden = true;
    m_overlay->update();
    // A node drag drops the selection, and finishNodeDrop restores it. A resize keeps it, because
    // dropResize applies the new size to each selected node. The flag is raised just for the
    // duration of the clearing.
    if (!resizeHit) {
        if (sv)
            sv->disableUpdateDragSelNotes = true;
        setSelViewLst({});
        if (sv)
            sv->disableUpdateDragSelNotes = false;
    }

    // Over an open draft map the picture must show above it: the board's view hosts it then.
    QWidget *floatHost = sv ? static_cast<QWidget *>(sv) : parentWidget();
    if (sv && host->draftMapView(this) && host->draftMapView(this) != sv)
        if (QWidget *board = host->boardView(this))
            floatHost = board;
    d.floatView = new MindMapNoteFloatView(this, hit, d.groupnotes, d.indexInGroup,
                                           selectedDescendants, floatHost);

    // The dragged subtree is drawn last and hit first.
    const std::vector<MindMapNote *> subtree = N->getAllNotes(false);
    QSet<const MindMapNote *> inSubtree(subtree.begin(), subtree.end());
    std::stable_partition(m_notes.begin(), m_notes.end(),
                          [&](const NodePtr &p) { return !inSubtree.contains(p.get()); });
    m_hitCache.reset();

    const QRectF bounds = N->allBounds();
    setNodeHidden(N, true);
    for (const NodePtr &m : d.groupnotes)
        setNodeHidden(m.get(), true);
    // Group members may lie anywhere on the map: all of it is drawn again without them.
    if (m_tiledView) {
        if (!d.groupnotes.empty())
            m_tiledView->setNeedsDisplay();
        else
            m_tiledView->setNeedsDisplayInRect(bounds);
    }

    // Measured from the corner of allBounds, not of the node's frame, since that corner is what
    // the floating picture is placed by.
    d.panStartOffset = S - bounds.topLeft();
    // Adding the pointer to this gives the start size plus the distance moved. With width 400 and
    // a start at x 900 it holds -500, so a pointer at x 950 gives 450.
    d.panStartResize = QPointF(N->frame().width() - S.x(), N->frame().height() - S.y());
    d.panStartFontScale = N->fontScale();
    // At least 1, because the resize divides by it.
    d.panStartHeight = std::max(1.0, N->frame().height());
    if (MindMapNote *parent = N->parentNote())
        if (!parent->groupMode() && !(N->note() && N->note()->draft())) {
            // The branch from the parent now belongs to the drag. Its area is repainted so that
            // the tiles lose the line drawn to the hidden node.
            d.floatPath = pathToNoteFrame(parent->layoutMode(), parent->frame(), N->frame());
            if (m_tiledView)
                m_tiledView->setNeedsDisplayInRect(d.floatPath.boundingRect());
        }
    d.draggingNote = !resizeHit;
    d.draggingSize = resizeHit;
}

void MindMapCanvas::dragChanged(const QPointF &P)
{
    // Runs on each pointer move and changes no stored data. The order matters at the end:
    // dragOutHover comes last because it hides the tooltip set here once the pointer is over
    // another pane.
    MapDrag &d = *m_drag;
    if (!d.inGesture)
        return;
    MindMapScrollView *sv = m_parentScrollView;
    const QPointF T = tooltipPoint(P);
    const QColor mask = sv ? sv->environment().maskStrokeColor : QColor(0, 0, 255);
    if (d.rubberBand) {
        placeTooltip(T, QStringLiteral("DraggingRect"), Qt::gray);
        m_dropFocusView->hide();
        const QRectF r = QRectF(d.draggingPoint, P).normalized();
        setSelectionRect(r);
        // With no node selected the band may take map handwriting instead of nodes.
        if (!(m_sel.empty() && sv && sv->createSketchDragViewFromRect(r, {}, false, false)))
            selectNotesByRect(r);
        edgeScroll(T);
        return;
    }
    MindMapNote *N = d.node.get();
    if (!N)
        return;
    if (d.draggingSize) {
        const double w = resizeWidth(P.x() + d.panStartResize.x());
        // The new height is the start height plus the movement, turned into a scale relative to
        // the start. A node 200 high at scale 1, pulled down by 100, gives 300 * 1 / 200 = 1.5. A
        // pointer far above gives 0, not a negative scale.
        const double scale = resizeScale(std::max(0.0, P.y() + d.panStartResize.y()) *
                                         d.panStartFontScale / d.panStartHeight);
        const QRectF f = N->frame();
        // The frame takes only the new width; the height is expressed through the scale. The other
        // selected nodes change at the drop, in dropResize.
        N->setFrame(QRectF(f.topLeft(), QSizeF(w, f.height())));
        N->setHeightScale(scale);
        if (d.floatView)
            d.floatView->setMainSize(QSizeF(w, f.height()), QString::asprintf("%.2lf", w),
                                     QString::asprintf("%.2lf", scale));
        return;
    }
    if (!d.draggingNote)
        return;
    MapBoardHost *host = MapBoardHost::installed();
    // With a draft map open the pointer heads for it: the map under it keeps still.
    if (!host->draftMapView(this))
        edgeScroll(T);
    const bool editable = host->isNoteEditable(this, N->noteid()) && sv && !sv->focusSearchMode() &&
                          !sv->readOnly;
    // Set when the drop would move or sort the node without changing what it belongs to. The
    // tooltip then gives way to a preview of the branch.
    bool preview = false;
    if (isSummary(N)) {
        preview = true;
    } else {
        // Stays empty when no button is visible, and an empty rectangle contains no point. The
        // margin of 20 makes the button easier to hit.
        QRectF floatZone;
        if (d.floatBtn && d.floatBtn->isVisible() && sv)
            floatZone = QRectF(QPointF(sv->mapFromGlobal(d.floatBtn->mapToGlobal(QPoint(0, 0)))),
                               QSizeF(d.floatBtn->size()))
                            .adjusted(-20, -20, 20, 20);
        if (floatZone.contains(T)) {
            placeTooltip(T, N->parentNote() ? QStringLiteral("FloatMindNote")
                                             : QStringLiteral("TOCMindNote"),
                         mask);
            m_dropFocusView->hide();
        } else if (MindMapNote *D = hoverTarget(P, false)) {
            QlBookNote *dn = D->note();
            QlBookNote *nn = N->note();
            // These cases follow the branches of dropNode, so the text announces what the drop
            // will do. Change the two together. Merging is tested first, because the parent could
            // also match one of the later cases.
            QString key = QStringLiteral("AddChildMindNote");
            if ((nn && dn && nn->canAutoMergeInto(dn) && D == N->parentNote() &&
                 d.groupnotes.empty()) ||
                checkMergable(D) ||
                (D == N->parentNote() && nn && nn->draft() && !nn->draftMerge()))
                key = QStringLiteral("MergeChildMindNote");
            else if (dn && dn->summary())
                key = QStringLiteral("LinkSummary");
            else if (dn && dn->draft())
                key = QStringLiteral("IntoDraftMindNote");
            placeTooltip(T, key, QColor(Qt::red));
            m_dropFocusView->setGeometry(canvasRectToWidget(D->frame(), this).toAlignedRect());
            m_dropFocusView->show();
            m_dropFocusView->raise();
        } else if (MindMapNote *top = N->topLevelGroup();
                   top && !top->flags().focusGroupMode && !top->frame().contains(P)) {
            placeTooltip(T, QStringLiteral("FloatMindNote"), mask);
            m_dropFocusView->hide();
        } else {
            preview = true;
        }
    }
    if (preview) {
        if (d.tooltip)
            d.tooltip->hide();
        m_dropFocusView->hide();
        if (MindMapNote *parent = N->parentNote()) {
            const QRectF f = N->frame();
            // N's own frame stays put during the drag, so the place it would take is worked out.
            // With bounds at (100,100), the frame at (100,140) and a grab at (110,150), the offset
            // is (10,50); a pointer at (310,250) puts the bounds at (300,200) and the frame at
            // (300,240).
            const QRectF moved(P - d.panStartOffset + (f.topLeft() - N->allBounds().topLeft()),
                               f.size());
            const QRectF old = d.floatPath.boundingRect();
            d.floatPath = pathToNoteFrame(parent->layoutMode(), parent->frame(), moved);
            d.floatPathShown = true;
            // Old and new path are repainted together, or the previous line would stay on the
            // overlay. The margin of 10 covers the width of the stroke.
            m_overlay->update(canvasRectToWidget(old.united(d.floatPath.boundingRect())
                                                     .adjusted(-10, -10, 10, 10),
                                                 this)
                                  .toAlignedRect());
        }
    } else {
        if (d.tooltip && !editable)
            d.tooltip->hide();
        if (d.floatPathShown) {
            d.floatPathShown = false;
            m_overlay->update(canvasRectToWidget(d.floatPath.boundingRect().adjusted(-10, -10, 10,
                                                                                     10),
                                                 this)
                                  .toAlignedRect());
        }
    }
    // The picture follows in each case, over a target as well as during the preview.
    if (d.floatView)
        d.floatView->moveToCanvas(P - d.panStartOffset);
    dragOutHover(P, T);
}

bool MindMapCanvas::overOtherDraftMap(const QPointF &t) const
{
    // True only for a draft map that is a separate view. One that is this map, contains it or lies
    // inside it does not count, since the pointer is then still on the same surface.
    MindMapScrollView *sv = m_parentScrollView;
    QWidget *draft = MapBoardHost::installed()->draftMapView(this);
    if (!sv || !draft || draft == sv || sv->isAncestorOf(draft) || draft->isAncestorOf(sv))
        return false;
    return draft->rect().contains(draft->mapFromGlobal(sv->mapToGlobal(t.toPoint())));
}

QVariantList MindMapCanvas::dragItems(int mode, bool wholeSubtrees) const
{
    // Collects the dragged node first and then the group members. The set of ids keeps a note from
    // being listed twice when a member also lies in the subtree of another; nodes without a note
    // or an id are left out.
    QVariantList items;
    QSet<QString> done;
    auto add = [&](MindMapNote *n) {
        if (!n->note() || n->noteid().isEmpty() || done.contains(n->noteid()))
            return;
        done.insert(n->noteid());
        items << n->note()->pasteboardItemForMode(mode);
    };
    auto addTree = [&](MindMapNote *n) {
        add(n);
        if (wholeSubtrees)
            for (MindMapNote *c : n->getAllNotes(false))
                add(c);
    };
    if (m_drag->node)
        addTree(m_drag->node.get());
    for (const NodePtr &m : m_drag->groupnotes)
        addTree(m.get());
    return items;
}

void MindMapCanvas::dragOutHover(const QPointF &p, const QPointF &t)
{
    // While the pointer is over this map there is nothing to offer. Elsewhere the last target is
    // left and the one under the pointer is looked up on every move.
    MindMapScrollView *sv = m_parentScrollView;
    // A draft map floating over this one takes the drag as any other pane would.
    if (!sv || (sv->rect().contains(t.toPoint()) && !overOtherDraftMap(t)))
        return;
    QWidget *win = window();
    QlUIKitView *kit = win ? win->findChild<QlUIKitView *>() : nullptr;
    if (m_drag->tooltip)
        m_drag->tooltip->hide();
    // Drop targets are asked in window coordinates, so the point is taken from the scroll view to
    // the window.
    const QPointF inWindow = win ? QPointF(sv->mapTo(win, t.toPoint())) : t;
    const QVariantMap info{
        {QStringLiteral("draggingLocation"), inWindow},
        {QStringLiteral("draggingItems"),
         QVariantMap{{QStringLiteral("items"), dragItems(MapBoardHost::installed()->draggingCopy(this),
                                                         true)}}},
        {QStringLiteral("draggingFromSelection"), false},
        {QStringLiteral("draggingFromWeb"), false}};
    Q_UNUSED(p)
    if (m_drag->currentDragging)
        m_drag->currentDragging->exitDragging(info);
    // With no handler in the window, or none that accepts the point, the target becomes null and a
    // drop there changes nothing.
    QlDropTarget *root = kit ? kit->dragHandler() : nullptr;
    m_drag->currentDragging = root ? root->checkDragging(info) : nullptr;
}

// ---- Drops ----

void MindMapCanvas::dragEnded(const QPointF &P)
{
    MapDrag &d = *m_drag;
    if (!d.inGesture)
        return;
    // Cleared first, so a second end event, or a move that arrives during the drop, returns at
    // once.
    d.inGesture = false;
    MindMapScrollView *sv = m_parentScrollView;
    MapBoardHost *host = MapBoardHost::installed();
    if (d.rubberBand) {
        // This needs the selection the band has made, so it comes before the rest of the band is
        // cleared away.
        if (m_sel.empty() && sv && !sv->readOnly && host->isNoteEditable(this, QString()))
            sv->createSketchDragViewFromRect(QRectF(d.draggingPoint, P).normalized(), {}, false);
        setSelectionRect(QRectF());
        if (d.tooltip)
            d.tooltip->hide();
        m_dropFocusView->hide();
        d.rubberBand = false;
        // A band that took several nodes switches the notebook pane to editing them. The last
        // band decides: a switch an earlier band asked for goes, whatever this one took.
        DelayedCall::cancel(this, QStringLiteral("delayExpandBoard"));
        if (m_sel.size() >= 2 && !m_shiftMode)
            DelayedCall::perform(this, QStringLiteral("delayExpandBoard"), 200, [this] { delayExpandBoard(); });
        refreshSelViews();
        return;
    }
    if (d.tooltip)
        d.tooltip->hide();
    m_dropFocusView->hide();
    if (d.deleteBtn)
        d.deleteBtn->hide();
    if (d.floatBtn)
        d.floatBtn->hide();
    MindMapNote *N = d.node.get();
    if (!N) {
        cleanupDrag();
        return;
    }
    const QPointF T = tooltipPoint(P);
    const bool editable = host->isNoteEditable(this, N->noteid()) && sv && !sv->focusSearchMode() &&
                          !sv->readOnly;
    // Over a floating draft map the point lies within this view's rectangle but belongs to the
    // other pane, so it does not count as inside.
    const bool inside = (!sv || sv->rect().contains(T.toPoint())) && !overOtherDraftMap(T);
    // The order of the branches matters. An allowed move is taken first. A resize counts wherever
    // the pointer ends. What remains inside is a move that is not permitted, and what remains
    // outside goes to the target found by dragOutHover.
    if (editable && d.draggingNote && !isSummary(N) && inside) {
        dropNode(P, T);
    } else if (d.draggingSize) {
        dropResize(P);
    } else if (inside) {
        if (m_tiledView)
            m_tiledView->setNeedsDisplay();
        refreshPlayer();
        QWidget *space = sv ? static_cast<QWidget *>(sv) : this;
        QWidget *win = window();
        postToCanvas(QStringLiteral("ShowHUD"),
                     {{QStringLiteral("message"), tr("ReadOnlyWarning")},
                      {QStringLiteral("duration"), 2.0},
                      {QStringLiteral("frame"),
                       QRectF(QPointF(space->mapTo(win, QPoint(0, 0))), QSizeF(space->size()))}});
    } else if (d.currentDragging) {
        dropOutside(P);
    }
    // Runs after each kind of drop, also when nothing was changed, because it is what makes the
    // hidden nodes visible again.
    cleanupDrag();
    refreshSelViews();
}

void MindMapCanvas::dropOutside(const QPointF &P)
{
    MindMapScrollView *sv = m_parentScrollView;
    const int mode = MapBoardHost::installed()->draggingCopy(this);
    // Modes from 2 upwards take whole subtrees, lower ones just the dragged nodes. While hovering,
    // whole subtrees are always offered.
    const QVariantList items = dragItems(mode, mode >= 2);
    if (items.isEmpty() || !m_drag->currentDragging)
        return;
    QWidget *win = window();
    const QPointF t = tooltipPoint(P);
    const QPointF inWindow = win && sv ? QPointF(sv->mapTo(win, t.toPoint())) : t;
    m_drag->currentDragging->performDragOperation(
        {{QStringLiteral("draggingLocation"), inWindow},
         {QStringLiteral("draggingItems"), QVariantMap{{QStringLiteral("items"), items}}},
         {QStringLiteral("draggingFromSelection"), false},
         {QStringLiteral("draggingFromWeb"), false},
         {QStringLiteral("draggingLinkType"), mode == 1 ? 2 : 0},
         {QStringLiteral("enableDrawingCut"), true}});
}

void MindMapCanvas::dropResize(const QPointF &P)
{
    MapDrag &d = *m_drag;
    MindMapNote *N = d.node.get();
    if (m_tiledView)
        m_tiledView->setNeedsDisplay();
    refreshPlayer();
    // Worked out again from the final point with the same formulas as in dragChanged, since the
    // last move event need not have been at this place.
    const double w = resizeWidth(P.x() + d.panStartResize.x());
    const double scale = resizeScale(std::max(0.0, P.y() + d.panStartResize.y()) *
                                     d.panStartFontScale / d.panStartHeight);
    const QString topicid = N->note() ? N->note()->topicid() : QString();
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("expandOrCollapseRows"),
                             {{QStringLiteral("topicid"), topicid}});
    MapBoardHost *host = MapBoardHost::installed();
    // Each selected editable note gets the same width and scale, not only the one whose handle was
    // pulled. All of it sits in one undo group, so a single undo brings every size back.
    for (const MapSelEntry &e : m_sel) {
        QlBookNote *note = e.note->note();
        if (!note || !host->isNoteEditable(this, e.note->noteid()))
            continue;
        // The stored size is a pair of width and height scale, not width and height. A group with
        // children gets no size of its own, though its date is still updated.
        if (!(e.note->groupMode() && !e.note->childNotes().empty()))
            note->setMindsizeBySize(QSizeF(w, scale));
        note->setNote_date(QDateTime::currentDateTime());
    }
    N->dbTool()->setTopicDirty(topicid);
    N->dbTool()->savedb();
    if (undo)
        undo->endUndoGroup();
    // Queued instead of called here, which lets dragEnded finish its cleanup. The topic id is
    // copied because the node may not outlive the refresh.
    DelayedCall::perform(this, QStringLiteral("delayRefreshDBTopic"), 0,
                         [this, topicid] { delayRefreshDBTopic(topicid); });
}

void MindMapCanvas::dropNode(const QPointF &P, const QPointF &T)
{
    MapDrag &d = *m_drag;
    MindMapScrollView *sv = m_parentScrollView;
    // A second reference keeps the node alive through the model changes below, whatever happens to
    // m_notes.
    NodePtr keep = d.node;
    MindMapNote *N = keep.get();
    // Where the node stood: a merge takes it out of the map, and its picture flies back here.
    const QRectF B0 = N->allBounds();
    QlModelTool *tool = N->dbTool();
    QlUndoManager *undo = undoManager();
    QlUndoGroup group;
    // Opens no group when the node has no note, as there would be no ids to name the step by.
    auto begin = [&](const QString &name, MindMapNote *about) {
        if (about->note())
            group.open(undo, name,
                       {{QStringLiteral("noteid"), about->noteid()},
                        {QStringLiteral("topicid"), about->note()->topicid()}});
    };
    auto end = [&] { group.close(); };
    // The note that nodes are floated out to: the current note if it can be found, otherwise the
    // focus note unless focus mode is off, otherwise null.
    auto focusNote = [&]() -> QlBookNote * {
        if (sv && !sv->currNote().isEmpty())
            if (QlBookNote *f = tool->getNoteFromId(sv->currNote()))
                return f;
        return sv && !sv->disableFocusMode ? sv->topicFocusNote() : nullptr;
    };

    QRectF floatZone;
    if (d.floatBtn && sv)
        floatZone = QRectF(QPointF(sv->mapFromGlobal(d.floatBtn->mapToGlobal(QPoint(0, 0)))), QSizeF(d.floatBtn->size()))
                        .adjusted(-20, -20, 20, 20);
    // The button is already hidden by now, so its remembered state is tested. A node inside a
    // top-level group does not use the button even if the point hits it.
    if (floatZone.contains(T) && !N->topLevelGroup() && d.floatBtnWasVisible) {
        if (!N->parentNote()) {
            // The free node and the group members of its document go under the contents; the
            // node is also stored where it was dropped.
            QList<QlBookNote *> list;
            if (QlBookNote *x = N->note()) {
                list << x;
                for (const NodePtr &m : d.groupnotes)
                    if (QlBookNote *mn = m->note(); mn && !mn->summary() &&
                        QlDocIdentity::isEqualToMd5(mn->bookmd5(), x->bookmd5()))
                        list << mn;
            }
            moveNotesToContentsFramework(list);
            // This passes false because no undo group is open here, so moveOrSort opens one of its
            // own.
            moveOrSort(P, false);
            return;
        }
        begin(QStringLiteral("mindmapFloat"), N);
        QlBookNote *F = focusNote();
        N->removeFromParent(F);
        for (const NodePtr &m : d.groupnotes)
            if (!isSummary(m.get()))
                m->removeFromParent(F);
        if (m_tiledView)
            m_tiledView->setNeedsDisplay();
        refreshDBIfNeeded();
        // This passes true because the group opened above is still open: detaching and moving
        // become one undo step.
        moveOrSort(P, true);
        end();
        return;
    }

    MindMapNote *D = hoverTarget(P, true);
    if (!D) {
        // Leaving the top-level group box.
        MindMapNote *top = N->topLevelGroup();
        // Still inside the group, or in none, the drop is a plain move or a new place among the
        // siblings.
        if (!top || top->flags().focusGroupMode || top->frame().contains(P)) {
            moveOrSort(P, false);
            return;
        }
        begin(QStringLiteral("mindmapFloat"), N);
        QlBookNote *F = focusNote();
        // The members' frames are noted before anything is detached and put back afterwards.
        // moveOrSort then shifts them by the same distance as N, so the group keeps its
        // arrangement.
        QHash<QString, QRectF> frames;
        for (const NodePtr &m : d.groupnotes)
            frames.insert(m->noteid(), m->frame());
        N->removeFromParent(F);
        for (const NodePtr &m : d.groupnotes)
            if (!isSummary(m.get())) {
                m->removeFromParent(F);
                m->setFrame(frames.value(m->noteid()));
            }
        if (m_tiledView)
            m_tiledView->setNeedsDisplay();
        refreshDBIfNeeded();
        moveOrSort(P, true);
        end();
        return;
    }

    // A drop onto a target node.
    begin(QStringLiteral("mindmapAddChild"), D);
    // Built before the target gets its new children; keepClear is called on it once they are in
    // place.
    const TreeGrowth growth(this, D);
    // Model operations inside open groups of their own that would name the step; the drop's
    // name is set again last.
    auto endAddChild = [&] {
        if (undo && D->note()) {
            undo->beginUndoGroup(QStringLiteral("mindmapAddChild"),
                                 {{QStringLiteral("noteid"), D->noteid()},
                                  {QStringLiteral("topicid"), D->note()->topicid()}});
            undo->endUndoGroup(false);
        }
        end();
    };
    MindMapNote *O = N->parentNote();
    const bool mergable = checkMergable(D);
    // The order of the siblings has to be taken now, because N is removed from its parent below.
    // The merge sorts by it later.
    QStringList order;
    bool refuses = false;
    if (mergable) {
        for (const NodePtr &c : O->childNotes())
            if (!c->noteid().isEmpty())
                order << c->noteid();
        refuses = D->note() && N->note() && !D->note()->canAddNoteLink(N->note());
    }
    // A single node leaves its old parent first. It stays if the target is a summary or refuses
    // the merge, since detaching it then would cost it its place in the tree. With group members
    // the detaching is left to the branches below.
    if (O && d.groupnotes.empty() && !isSummary(D) && !refuses) {
        const QRectF oldBounds = O->allBounds();
        N->removeFromParent(sv ? sv->topicFocusNote() : nullptr);
        setNeedsDisplayInRect(oldBounds, N);
        refreshPlayer();
    }
    // A collapsed target is opened, so that the dropped node does not vanish into it. The note is
    // told as well, which carries the state over to the model.
    if (!D->expandSwitch()) {
        D->setExpandSwitch(true);
        if (D->note())
            D->note()->_setMindClose(false);
    }
    MindMapNote *root = D->rootParent();
    // A target tree without a stored place gets one before it grows.
    if (root->note() && mindpos(root->note()).isEmpty() && sv)
        root->saveNotePosWithSize(sv->mindmapSize(), sv->mindmapOffset());

    bool saved = false;
    bool changed = false;
    QlBookNote *X = N->note();
    QlBookNote *Y = D->note();
    if (d.groupnotes.empty() && X && Y && X->canAutoMergeInto(Y) && D == O) {
        // The bare excerpt takes its parent's place.
        X->removeFromParent();
        // X takes over the place, title, child links and comments of Y, so the tree around it
        // looks unchanged. Y's comments are emptied only after X has them.
        X->setValueForKey(QStringLiteral("mindpos"), Y->valueForKey(QStringLiteral("mindpos")));
        X->setNotetitle(Y->notetitle());
        X->setMindlinks(Y->mindlinks());
        X->setNotesAndUpdateMediaList(Y->comments());
        X->setNote_date(QDateTime::currentDateTime());
        Y->setNotesAndUpdateMediaList({});
        // All that points at Y is redirected to X before Y is deleted: grouped notes, links from
        // parents and references. The id is copied first because the note it comes from goes away.
        for (QlBookNote *g : tool->getNotesInGroupTopicid(Y->noteid(), Y->topicid()))
            g->setGroupnoteid(X->noteid());
        X->setHidden(false);
        const QString yid = Y->noteid();
        tool->replaceAllMindLinkersNewNoteIdTopicid(yid, X->noteid(), Y->topicid());
        tool->replaceAllReferenceNewNoteId(yid, X->noteid());
        tool->deleteBookNote(yid);
        tool->setTopicDirty(sv ? sv->currTopic() : X->topicid());
        tool->savedb();
        saved = true;
    } else if (mergable && Y) {
        std::vector<QlBookNote *> list;
        // Notes that the target cannot take as a link are left out here and keep their parent.
        if (X && Y->canAddNoteLink(X)) {
            X->removeFromParent();
            list.push_back(X);
        }
        for (const NodePtr &m : d.groupnotes) {
            QlBookNote *mn = m->note();
            if (mn && mn != Y && !mn->summary() && Y->canAddNoteLink(mn)) {
                mn->removeFromParent();
                list.push_back(mn);
            }
        }
        auto rank = [&](QlBookNote *n) {
            // Merged notes follow the order they had as siblings, not the order of selection. With
            // children A, B, C and a drag of C with A selected, the list C, A becomes A, C. Notes
            // not found among the siblings come last in their given order.
            const qsizetype i = order.indexOf(n->noteid());
            return i < 0 ? order.size() : i;
        };
        std::stable_sort(list.begin(), list.end(),
                         [&](QlBookNote *a, QlBookNote *b) { return rank(a) < rank(b); });
        // Read after the merged notes have left their parent. The children of each merged note are
        // appended behind the target's own, and the note's own list is emptied so that a child
        // does not hang in two places. Draft notes keep their children.
        QStringList links = QlModelTool::mindlinksToArray(Y->mindlinks());
        for (QlBookNote *M : list) {
            if (!Y->canAddNoteLink(M))
                continue;
            if (!M->draft()) {
                links += QlModelTool::mindlinksToArray(M->mindlinks());
                M->setMindlinks(QString());
            }
            Y->addNoteLink(M);
        }
        Y->setMindlinks(QlModelTool::arrayToMindlinks(links));
        NodePtr dptr;
        // The selection needs the shared pointer, while hoverTarget gave a raw one, so it is
        // looked up in m_notes.
        for (const NodePtr &p : m_notes)
            if (p.get() == D)
                dptr = p;
        if (dptr)
            setSelViewLst({MapSelEntry{dptr}});
        saved = true;
    } else {
        // Puts N back at its place among the group members, so the children are added in the order
        // in which they were selected.
        std::vector<MindMapNote *> L;
        for (int i = 0; i < d.indexInGroup && i < int(d.groupnotes.size()); ++i)
            L.push_back(d.groupnotes[size_t(i)].get());
        L.push_back(N);
        for (size_t i = size_t(std::max(0, d.indexInGroup)); i < d.groupnotes.size(); ++i)
            L.push_back(d.groupnotes[i].get());
        bool unranged = false;
        for (MindMapNote *Yn : getTopNoteArrayInList(L)) {
            if (isSummary(Yn))
                continue;
            // Tested before addChild, after which the node has a parent and the answer would be
            // lost.
            if (!Yn->parentNote() && Yn->note() && mindpos(Yn->note()).isEmpty())
                unranged = true;
            // A draft target takes the notes in the model only. No canvas node is attached, so the
            // map has to be reloaded afterwards, which the changed flag requests.
            if (Y && Y->draft()) {
                if (Yn->note())
                    Y->addChild(Yn->note());
                changed = true;
                continue;
            }
            NodePtr yptr;
            for (const NodePtr &p : m_notes)
                if (p.get() == Yn)
                    yptr = p;
            if (yptr)
                D->addChild(yptr);
            // A draft node dropped on the parent it came from switches its draftMerge flag on or
            // off.
            if (D == O && Yn->note() && Yn->note()->draft()) {
                Yn->note()->setDraftMerge(!Yn->note()->draftMerge());
                Yn->note()->setNote_date(QDateTime::currentDateTime());
                changed = true;
            }
        }
        // The grown tree pushes the trees below it off first, so the places stored for them
        // are clear ones.
        growth.keepClear();
        if (unranged)
            saveAllUnRanged();
        if (m_tiledView)
            m_tiledView->setNeedsDisplay();
        // The organising tour counts the drops that made children; a merge made none.
        QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
        coach->setTaskMindMapAddChildCount(coach->taskMindMapAddChildCount() + 1);
    }
    endAddChild();
    refreshDBIfNeeded();
    // After a merge the node has no place of its own any more, so the picture returns to where it
    // was picked up. Otherwise it slides to the node's new place.
    animateFloat(d.floatView, saved ? B0.topLeft() : N->allBounds().topLeft(), 200);
    finishNodeDrop(saved || changed);
}

// Handles a drop that adds nothing to a target. A node with a parent is sorted among its siblings
// and a free one is moved. The pointer is not used; the place comes from the floating picture.
// When floated is true the caller holds the undo group and none is opened here.
void MindMapCanvas::moveOrSort(const QPointF &, bool floated)
{
    MapDrag &d = *m_drag;
    MindMapScrollView *sv = m_parentScrollView;
    NodePtr keep = d.node;
    MindMapNote *N = keep.get();
    QlUndoManager *undo = undoManager();
    QlUndoGroup group;
    auto begin = [&](const QString &name) {
        if (!floated && N->note())
            group.open(undo, name,
                       {{QStringLiteral("noteid"), N->noteid()},
                        {QStringLiteral("topicid"), N->note()->topicid()}});
    };
    auto end = [&] { group.close(); };
    const QRectF Q = d.floatView ? d.floatView->canvasFrame() : N->allBounds();
    if (MindMapNote *R = N->parentNote()) {
        begin(QStringLiteral("mindmapSort"));
        if (d.tempFloat)
            d.tempFloat->deleteLater();
        QWidget *host = d.floatView ? d.floatView->parentWidget()
                                    : (sv ? static_cast<QWidget *>(sv) : parentWidget());
        // Made before the sorting, so that it shows the tree in its old order; updateAnimation
        // below then takes it to the new one.
        d.tempFloat = new MapReorderPicture(this, R, host);
        QSet<const MindMapNote *> group;
        for (const NodePtr &m : d.groupnotes)
            group.insert(m.get());
        const QRectF before = R->allBounds();
        // A true result repaints the area covered by the tree before and after. Otherwise only the
        // area of the previewed branch needs drawing again.
        if (R->sortChildrenByFloatViewPos(Q.topLeft(), N, group))
            setNeedsDisplayInRect(before.united(R->allBounds()), R);
        else if (m_tiledView)
            m_tiledView->setNeedsDisplayInRect(d.floatPath.boundingRect());
        end();
        animateFloat(d.floatView, N->allBounds().topLeft(), 300);
        d.tempFloat->updateAnimation(R, 300);
        // The next sort may delete this picture before the delay runs out, so the callback holds a
        // guarded pointer. The 600 ms leave the 300 ms animation time to finish.
        QPointer<MapReorderPicture> picture = d.tempFloat;
        DelayedCall::perform(this, QStringLiteral("delayCloseTempFloat"), 600, [picture] {
            if (picture)
                picture->deleteLater();
        });
        refreshDBIfNeeded();
        finishNodeDrop(false);
        return;
    }
    begin(QStringLiteral("mindmapMove"));
    // One distance serves the whole group. With bounds at (100,100) and the picture dropped at
    // (150,80), each frame moves by (50,-20).
    const QPointF delta = Q.topLeft() - N->allBounds().topLeft();
    // Has to be read before the place is saved, as saving fills in the value being tested.
    bool missing = N->note() && mindpos(N->note()).isEmpty();
    N->setFrame(N->frame().translated(delta));
    if (sv)
        N->saveNotePosWithSize(sv->mindmapSize(), sv->mindmapOffset());
    for (const NodePtr &m : d.groupnotes) {
        m->setFrame(m->frame().translated(delta));
        missing = missing || (m->note() && mindpos(m->note()).isEmpty());
        // Members with a parent move on screen, but no place is stored for them.
        if (!m->parentNote() && sv)
            m->saveNotePosWithSize(sv->mindmapSize(), sv->mindmapOffset());
    }
    end();
    {
        QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
        coach->setTaskMindMapMoveCount(coach->taskMindMapMoveCount() + 1);
    }
    if (sv) {
        sv->updateMindMapBounds();
        // A first stored place, or a node in focus group mode, calls for a reload from the
        // database. It is queued so that the drop can finish first, and the view is guarded in
        // case it closes meanwhile.
        if (missing || N->flags().focusGroupMode) {
            QPointer<MindMapScrollView> view(sv);
            DelayedCall::perform(this, QStringLiteral("refreshFromDB"), 0, [view] {
                if (view)
                    view->refreshFromDB();
            });
        }
    }
    finishNodeDrop(false);
}

void MindMapCanvas::finishNodeDrop(bool saved)
{
    MapDrag &d = *m_drag;
    MindMapNote *N = d.node.get();
    for (MapSelContainer &c : m_containers)
        c.hidden = false;
    // dragBegan emptied the selection, so the dragged nodes are selected again. A merge has
    // already selected its target, and that choice is kept.
    if (m_sel.empty() && d.node) {
        std::vector<MapSelEntry> list{MapSelEntry{d.node}};
        for (const NodePtr &m : d.groupnotes)
            list.push_back(MapSelEntry{m});
        setSelViewLst(list, false);
    }
    Q_UNUSED(N)
    if (saved && m_parentScrollView)
        m_parentScrollView->refreshFromDB();
}

void MindMapCanvas::cleanupDrag()
{
    MapDrag &d = *m_drag;
    // The target is told to leave even after it has taken the drop, so it can remove its
    // highlight.
    if (d.currentDragging)
        d.currentDragging->exitDragging({});
    d.currentDragging = nullptr;
    // The bounds are taken before the path is emptied; they are needed to wipe the line from the
    // overlay.
    const QRectF oldPath = d.floatPath.boundingRect();
    d.floatPathShown = false;
    d.floatPath = QPainterPath();
    if (!oldPath.isEmpty())
        m_overlay->update(canvasRectToWidget(oldPath.adjusted(-10, -10, 10, 10), this).toAlignedRect());
    // The nodes may have been reloaded away; only those still on the map are shown again.
    auto onMap = [&](const NodePtr &p) {
        return std::find(m_notes.begin(), m_notes.end(), p) != m_notes.end();
    };
    if (d.node && onMap(d.node))
        setNodeHidden(d.node.get(), false);
    for (const NodePtr &m : d.groupnotes)
        if (onMap(m))
            setNodeHidden(m.get(), false);
    if (m_tiledView) {
        // Mirrors dragBegan: with group members scattered over the map all of it is redrawn, with
        // a single node just its bounds.
        if (!d.groupnotes.empty() || !d.node)
            m_tiledView->setNeedsDisplay();
        else
            m_tiledView->setNeedsDisplayInRect(d.node->allBounds());
    }
    // A clip playing over a node follows the node to where the drop left it.
    refreshPlayer();
    if (d.floatView) {
        d.floatView->setBorderWidth(0);
        // The picture stays for another 200 ms so that it does not vanish before it has moved. The
        // drag forgets it at once, and the guarded pointer covers the case that it is destroyed
        // earlier with its host.
        QPointer<MindMapNoteFloatView> view = d.floatView;
        DelayedCall::perform(this, QStringLiteral("delayRemoveFloatView"), 200, [view] {
            if (view)
                view->deleteLater();
        });
    }
    d.floatView = nullptr;
    d.draggingNote = false;
    d.draggingSize = false;
    for (MapSelContainer &c : m_containers)
        c.hidden = false;
    m_overlay->update();
    checkSelectionVisible();
}

} // namespace mindmap
