// SPDX-License-Identifier: AGPL-3.0-or-later
// The selection: entries and their container geometry, the overlay that paints outlines,
// title bands, hulls and handles, the button widgets of visible selected nodes, the rubber band
// and the selection queries.
#include "MindMapCanvas.h"

#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapNoteFloatView.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"

#include <db/QlModelTool.h>
#include <ink/VectorRenderer.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>

namespace mindmap {

namespace {

constexpr int kButtonKinds = 4;

// The colour comes in by value, so the caller's own is not changed.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// The box outline, inset by 2, all four corners rounded.
QPainterPath roundedOutline(const QRectF &b, double radius)
{
    QPainterPath path;
    path.addRoundedRect(b.adjusted(2, 2, -2, -2), radius, radius);
    return path;
}

// The title band, inset by 2, only its top-left corner rounded.
QPainterPath bandOutline(const QRectF &b, double radius)
{
    const QRectF r = b.adjusted(2, 2, -2, -2);
    // The radius is capped at half the shorter side, so the corner fits a thin band. A band of 100
    // by 20 is 96 by 16 after the inset, and a radius of 12 becomes 8.
    const double rr = std::min(radius, std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    path.moveTo(r.left() + rr, r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + rr);
    // Qt counts angles counterclockwise from three o'clock: the arc starts at the left edge (180)
    // and turns clockwise by 90 to the top edge, where the path began.
    path.arcTo(QRectF(r.left(), r.top(), 2 * rr, 2 * rr), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

// ---- Geometry of one container ----

double MindMapCanvas::scaleForResize() const
{
    // Handles and buttons divide their lengths by this value. From zoom 0.25 upwards it equals
    // half the square root of the zoom, so they grow on screen more slowly than the map: a side of
    // 20 is 40 pixels at zoom 1 and 80 at zoom 4. Below 0.25 it stays fixed, which also avoids
    // dividing by a zoom of zero.
    const double zoom = zoomScale();
    if (zoom < 0.25)
        return 0.25;
    return zoom * std::sqrt(0.25 / zoom);
}

// Builds a closed outline around the node's sketch and its padded inner frame, measured from the
// node's top-left corner. The result is empty for a node without a drawing.
QVector<QPointF> MindMapCanvas::hullForNode(const MindMapNote &node)
{
    const std::shared_ptr<const ink::InkDrawing> drawing = node.drawingObj();
    if (!drawing)
        return {};
    VectorRenderer renderer;
    QVector<QPointF> points;
    for (const ink::InkStroke &stroke : drawing->strokes()) {
        // Each stroke has a transform of its own, so its points are mapped before they are
        // simplified and joined with the others.
        QVector<QPointF> pts;
        pts.reserve(stroke.points.size());
        for (const ink::InkPoint &p : stroke.points)
            pts << stroke.transform.map(p.location);
        points += renderer.simplify(pts, 20, true);
    }
    const QRectF inner = node.innerFrame();
    const QRectF r = QRectF(0, 0, inner.width(), inner.height()).adjusted(-70, -70, 70, 70);
    points << r.topLeft() << r.topRight() << r.bottomLeft() << r.bottomRight();
    // Points every 100 units along the edges keep the hull near the frame where no stroke passes.
    // An inner frame 300 wide is padded to -70 to 370, which adds points at x = 30, 130, 230 and
    // 330 on the top and bottom edges.
    for (double x = r.left() + 100; x < r.right(); x += 100)
        points << QPointF(x, r.top()) << QPointF(x, r.bottom());
    for (double y = r.top() + 100; y < r.bottom(); y += 100)
        points << QPointF(r.left(), y) << QPointF(r.right(), y);
    QVector<QPointF> hull = renderer.concaveHull(points, 2000);
    if (hull.size() < 4)
        return {};
    // The first point is repeated because the overlay draws the hull as a polyline, which does not
    // close itself.
    hull << hull.first();
    return hull;
}

// Lays out the resize handle and the buttons from the frame and the permissions already stored in
// the container. It reads no permission anew, so zoom and size changes can call it cheaply. The
// rectangles are relative to the frame's top-left corner.
void MindMapCanvas::buildResizeBar(MapSelContainer &c, MindMapNote *node, bool multi) const
{
    c.hasHandle = false;
    c.buttons.clear();
    const double s = scaleForResize();
    const double m = 12 / s;
    const double side = 20 / s;
    const double W = c.frame.width();
    const double H = c.frame.height();
    // The handle straddles the bottom right corner. At zoom 1 the scale is 0.5, so it begins 24
    // units inside the corner and, being 40 wide, ends 16 beyond it.
    c.handleRect = QRectF(W - m, H - m, side, side);
    if (!c.barAllowed)
        return;
    // Set before the next return, so that a multiple selection, or a map at a very small zoom,
    // loses its buttons but keeps its handles.
    c.hasHandle = c.handleAllowed;
    if (zoomScale() <= 0.1 || multi || node->groupMode())
        return;
    // Counted before scaling, in steps of 30 per button. At zoom 1 the left edges fall at 24, 84,
    // 144 and 204.
    double offset = 0;
    auto place = [&](int kind, bool widthRule) {
        const QRectF r((offset + 12) / s, H - m, side, side);
        // A button under the width rule must end more than 50 units before the right edge, which
        // keeps it off the handle. At zoom 1 the one at offset 30 ends at 124 and needs a node
        // wider than 174.
        if (!widthRule || W - 50 > r.right())
            c.buttons.push_back({kind, r});
    };
    if (c.commentButton) {
        // The comment button is exempt from the width rule, so it also shows on narrow nodes.
        place(0, false);
        offset = 30;
    }
    if (!c.moreButtons)
        return;
    place(1, true);
    // The offset advances even if the button did not fit. Those after it lie further right and do
    // not fit either.
    offset += 30;
    if (c.siblingButton) {
        place(2, true);
        offset += 30;
    }
    place(3, true);
}

// Fills one container from its node: geometry first, then what the user may do with it, then the
// bar that depends on both. The frame is passed in, so callers that have already read it save a
// second read.
void MindMapCanvas::buildContainer(MapSelContainer &c, MindMapNote *node, const QRectF &frame, bool sketch,
                                   bool multi) const
{
    c.frame = frame;
    c.hidden = node->isHidden();
    c.cornerRadius = node->cornerRadius();
    // Only an expanded group has a title band; for other nodes bandRect covers the whole frame.
    c.groupBand = node->groupMode() && node->expandSwitch();
    // The inner frame's size, as innerFrame() has it, without reading the frame again.
    c.bandRect = QRectF(QPointF(), c.groupBand ? node->innerFrameField().size() : frame.size());
    // The hull goes through all strokes, so it is built only when the caller asks for it.
    c.hull = sketch ? hullForNode(*node) : QVector<QPointF>();
    QlBookNote *note = node->note();
    MindMapScrollView *sv = m_parentScrollView;
    // The node's content knows whether its note has no title, excerpt or comment; only then
    // are the note's child links read.
    const bool empty = !note || (node->content().emptyNote && note->mindlinks().isEmpty());
    c.barAllowed = !empty && !(sv && sv->readOnly) &&
                   MapBoardHost::installed()->isNoteEditable(this, node->noteid());
    // Without permission these flags keep their defaults, which does no harm as buildResizeBar
    // returns before it reads them.
    if (c.barAllowed) {
        // The node's content carries the note's draft and summary flags as of its refresh.
        bool draftChild = false;
        for (const NodePtr &child : node->childNotes())
            if (child->content().draft)
                draftChild = true;
        const bool draft = node->content().draft;
        // No handle for a group, for a draft below a parent, or for a note with a draft among its
        // children. A draft at the top level keeps its handle.
        c.handleAllowed = !node->groupMode() && !(draft && node->parentNote()) && !draftChild;
        c.commentButton = !node->flags().questionMode;
        // Summaries and drafts can be commented on but get none of the other three buttons.
        c.moreButtons = !node->content().noteSummary && !draft;
        c.siblingButton = node->parentNote() != nullptr;
    }
    // Comes last because it reads the frame and all the flags set above.
    buildResizeBar(c, node, multi);
}

// ---- Replacing the selection ----

void MindMapCanvas::revealNode(MindMapNote *node, bool *wrote, QSet<const MindMapNote *> &done)
{
    // Only an editable map keeps the reveal in its notes; the others open the branches in
    // memory. A branch that is open already has an open note, so only collapsed ones are
    // written. Selecting is no edit: the notebook is not marked dirty for it; the opened
    // branches are saved with the next edit.
    const bool store = canEditMap();
    // Climbs from the parent to the root and stops at the first ancestor in done, as everything
    // above it was handled by an earlier climb. The node itself is neither opened nor unhidden.
    for (MindMapNote *p = node->parentNote(); p && !done.contains(p); p = p->parentNote()) {
        done.insert(p);
        if (!p->expandSwitch()) {
            p->setExpandSwitch(true);
            if (store)
                if (QlBookNote *note = p->note(); note && note->_mindclose()) {
                    note->_setMindClose(false);
                    *wrote = true;
                }
        }
        // Cleared on the node in memory whether or not the map is editable.
        if (p->flags().hidden) {
            NodeFlags f = p->flags();
            f.hidden = false;
            p->setFlags(f);
        }
    }
}

// Turns plain node pointers into selection entries that share ownership. A pointer that is not
// among m_notes is dropped silently.
void MindMapCanvas::setSelNodes(const std::vector<MindMapNote *> &nodes, bool sort)
{
    // One pass builds the lookup, so a large selection does not search m_notes again for each
    // node.
    QHash<const MindMapNote *, NodePtr> owners;
    owners.reserve(qsizetype(m_notes.size()));
    for (const NodePtr &n : m_notes)
        owners.insert(n.get(), n);
    std::vector<MapSelEntry> list;
    list.reserve(nodes.size());
    for (MindMapNote *n : nodes)
        if (NodePtr p = owners.value(n))
            list.push_back(MapSelEntry{p});
    setSelViewLst(list, sort);
}

void MindMapCanvas::setSelViewLst(const std::vector<MapSelEntry> &input, bool sort,
                                  bool forceSketch)
{
    // No frames are passed along, so each node's frame is read afresh.
    applySelection(input, sort, forceSketch, nullptr);
}

// Tells whether two selections stand for different note ids. Both lists must be sorted by address,
// as they are walked like a merge. Old {A1, B} and new {A2, B} do not differ if A1 and A2 carry
// the same id.
bool MindMapCanvas::selectedIdsDiffer(const std::vector<const MindMapNote *> &oldNodes,
                                      const std::vector<const MindMapNote *> &newNodes)
{
    // The same nodes are the same notes. Otherwise only the ids of the nodes one side holds
    // alone can differ: each must be held by the other side too, by such a node or by a node
    // both hold (a node of an earlier load and its successor share their note's id).
    struct Seen
    {
        bool old = false;
        bool now = false;
    };
    QHash<QString, Seen> alone;
    std::vector<const MindMapNote *> both;
    both.reserve(std::min(oldNodes.size(), newNodes.size()));
    auto o = oldNodes.begin();
    auto n = newNodes.begin();
    const auto mark = [&](const MindMapNote *node, bool old) {
        // A node without an id stands for no note and cannot make the selections differ.
        if (node->noteid().isEmpty())
            return;
        Seen &s = alone[node->noteid()];
        (old ? s.old : s.now) = true;
    };
    while (o != oldNodes.end() || n != newNodes.end()) {
        // The tests for the end of a list come before any dereference, so one list may run out
        // well before the other.
        if (n == newNodes.end() || (o != oldNodes.end() && *o < *n)) {
            mark(*o++, true);
        } else if (o == oldNodes.end() || *n < *o) {
            mark(*n++, false);
        } else {
            both.push_back(*o);
            ++o;
            ++n;
        }
    }
    bool open = false; // an id held alone by one side only
    for (const Seen &s : std::as_const(alone))
        open = open || !(s.old && s.now);
    // The usual way out: each id held alone on one side was matched on the other, and the shared
    // nodes need no look.
    if (!open)
        return false;
    // An id may also be matched by a shared node. With old {A1, A2} and new {A1}, both of one
    // note, A2 is alone on the old side but A1 still holds its id, so nothing differs.
    for (const MindMapNote *node : both)
        if (const auto it = alone.find(node->noteid()); it != alone.end())
            it->old = it->now = true;
    for (const Seen &s : std::as_const(alone))
        if (!(s.old && s.now))
            return true;
    return false;
}

// The other selection setters end up here. It prepares the new list, index and containers while
// the old ones are still in place for comparison, then swaps them in and tells the layer, the
// listeners, the overlay and the buttons. With sort set, notes that were already selected keep
// their earlier order.
void MindMapCanvas::applySelection(const std::vector<MapSelEntry> &input, bool sort, bool forceSketch,
                                   const std::vector<QRectF> *frames)
{
    bool redraw = false;
    QHash<QString, int> oldPos; // only to sort by
    if (sort)
        oldPos.reserve(qsizetype(m_sel.size()));
    for (std::size_t i = 0; i < m_sel.size(); ++i) {
        MindMapNote *n = m_sel[i].note.get();
        // A hidden sketch is shown while its node is selected, so one leaving the selection needs
        // a repaint just as one entering does.
        if (n->flags().drawingHidden && n->hasDrawing())
            redraw = true;
        if (sort) {
            QString id = n->noteid();
            // If two old entries share an id, the first position counts.
            if (!id.isEmpty() && !oldPos.contains(id))
                oldPos.insert(std::move(id), int(i) + 1);
        }
    }
    std::vector<MapSelEntry> list;
    list.reserve(input.size());
    // Entries without a node are dropped, so the list may be shorter than the input.
    for (const MapSelEntry &e : input)
        if (e.note)
            list.push_back(e);
    if (sort)
        std::stable_sort(list.begin(), list.end(), [&](const MapSelEntry &a, const MapSelEntry &b) {
            // Notes not selected before rank last and, as the sort is stable, keep the order
            // given. With A, B selected and C, B, A coming in, the result is A, B, C.
            return oldPos.value(a.note->noteid(), INT_MAX) < oldPos.value(b.note->noteid(), INT_MAX);
        });

    // The nodes of the new selection sorted by address, merged with the old one's (kept so
    // from the last call) to tell the notes both hold from those only one holds; the list also
    // answers isSelected(). The same nodes in the same order (most moves of a rubber band) are
    // the same notes and keep the old list.
    const bool sameNodes = list.size() == m_sel.size() &&
                           std::equal(list.begin(), list.end(), m_sel.begin(),
                                      [](const MapSelEntry &a, const MapSelEntry &b) { return a.note == b.note; });
    std::vector<const MindMapNote *> newNodes;
    if (!sameNodes) {
        newNodes.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            newNodes.push_back(list[i].note.get());
        std::sort(newNodes.begin(), newNodes.end());
    }
    // Has to run before m_selIndex is replaced below, as it compares with the old index.
    const bool idsChanged = !sameNodes && selectedIdsDiffer(m_selIndex, newNodes);
    // The caller's frames, read as it chose the nodes, stand for the list as it was given.
    const bool useFrames = frames && !sort && frames->size() == list.size() && list.size() == input.size();

    QSet<QString> hiddenSketchIds;
    QSet<const MindMapNote *> revealed;
    const MindMapNote *lastParent = nullptr;
    bool wrote = false;
    const bool multi = list.size() >= 2;
    // Sketch outlines are built for a single node, or for all if the caller forces them.
    const bool sketch = forceSketch || list.size() == 1;
    std::vector<MapSelContainer> containers;
    containers.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        MindMapNote *n = list[i].note.get();
        if (n->flags().drawingHidden && n->hasDrawing()) {
            redraw = true;
            hiddenSketchIds.insert(n->noteid());
        }
        // Siblings come one after another: their parent's chain was revealed already.
        if (n->parentNote() != lastParent || !lastParent) {
            // Done before the container is built, because isHidden() is read there and the reveal
            // clears hidden flags on the ancestors.
            revealNode(n, &wrote, revealed);
            lastParent = n->parentNote();
        }
        // Frame i belongs to entry i only if the list was neither sorted nor shortened; otherwise
        // the node is asked.
        QRectF f = useFrames ? (*frames)[i] : n->frame();
        if (!std::isfinite(f.x()) || !std::isfinite(f.y()) || !std::isfinite(f.width()) ||
            !std::isfinite(f.height())) {
            // Parts that are NaN or infinite become 0 and the others are kept. The repaired frame
            // is written back to the node, so later readers get finite numbers too.
            f = QRectF(std::isfinite(f.x()) ? f.x() : 0, std::isfinite(f.y()) ? f.y() : 0,
                       std::isfinite(f.width()) ? f.width() : 0,
                       std::isfinite(f.height()) ? f.height() : 0);
            n->setFrame(f);
        }
        MapSelContainer c;
        buildContainer(c, n, f, sketch, multi);
        containers.push_back(std::move(c));
    }
    if (!sameNodes)
        m_selIndex = std::move(newNodes);
    // m_sel and m_containers run in parallel: entry i of one belongs to entry i of the other.
    // Replace both together, as the refresh, zoom and button methods index them side by side.
    m_sel = std::move(list);
    m_containers = std::move(containers);
    // A plain pointer, kept valid by the entry in m_sel; it is null for an empty or multiple
    // selection.
    m_focusNote = m_sel.size() == 1 ? m_sel.front().note.get() : nullptr;
    // The layer reads the selection only to show sketches hidden on the map; it republishes
    // the whole map on every call, so it hears only of changes among those.
    if (m_tiledView && hiddenSketchIds != m_layerSelIds) {
        m_layerSelIds = hiddenSketchIds;
        m_tiledView->mapLayer().setSelNotes(hiddenSketchIds);
    }
    MindMapScrollView *sv = m_parentScrollView;
    // Announced only when the set of note ids has changed and this view shows the topic of the
    // notebook pane. Reordering the same notes, or swapping nodes after a reload, stays silent.
    if (idsChanged && sv && !sv->currTopic().isEmpty() &&
        sv->currTopic() == MapBoardHost::installed()->notebookPaneTopic(this))
        postToCanvas(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), 1}});
    if (redraw && m_tiledView)
        m_tiledView->setNeedsDisplay();
    if (wrote && m_tiledView)
        m_tiledView->setNeedsDisplay();
    m_overlay->update();
    // Runs after the swap, since it reads the new containers and takes the nodes from m_sel.
    updateVisibleButtons();
}

// Looks for the node itself first, in the index sorted by address, then for its id, because a node
// from another load can stand for the same selected note. The node must not be null.
bool MindMapCanvas::isSelected(const MindMapNote *node) const
{
    if (std::binary_search(m_selIndex.begin(), m_selIndex.end(), node))
        return true;
    const QString id = node->noteid();
    if (id.isEmpty())
        return false;
    for (const MapSelEntry &e : m_sel)
        if (e.note->noteid() == id)
            return true;
    return false;
}

// Takes over moved or resized frames without replacing the selection. The permissions stay as
// buildContainer found them.
void MindMapCanvas::refreshSelViews()
{
    for (std::size_t i = 0; i < m_sel.size(); ++i) {
        MindMapNote *n = m_sel[i].note.get();
        MapSelContainer &c = m_containers[i];
        const QSizeF oldSize = c.frame.size();
        c.frame = n->frame();
        c.hidden = n->isHidden();
        // The bar is placed relative to the frame's corner, so a mere move leaves it valid and
        // only a new size needs a new layout.
        if (c.frame.size() != oldSize)
            buildResizeBar(c, n, m_sel.size() >= 2);
    }
    m_overlay->update();
    updateVisibleButtons();
}

// The bars are sized through scaleForResize(), so each is laid out again. The frames are in canvas
// units and do not depend on the zoom.
void MindMapCanvas::updateZoomOfSelViewLst()
{
    const bool multi = m_sel.size() >= 2;
    for (std::size_t i = 0; i < m_sel.size(); ++i)
        buildResizeBar(m_containers[i], m_sel[i].note.get(), multi);
    m_overlay->update();
    updateVisibleButtons();
}

void MindMapCanvas::updateSelViewHiddenOfButtons(bool hidden)
{
    m_buttonsHidden = hidden;
    // The overlay repaints as well, because the resize handle it draws obeys the same flag.
    m_overlay->update();
    updateVisibleButtons();
}

// Holds just the buttons in use, as updateVisibleButtons removes the rest.
QList<QAbstractButton *> MindMapCanvas::buttonWidgets() const
{
    QList<QAbstractButton *> out;
    for (MapNodeButton *b : m_buttons)
        out << b;
    return out;
}

// Matches the button widgets to the containers in view, walking both in order. The counter used is
// the next slot in m_buttons; whatever lies beyond it at the end is dropped.
void MindMapCanvas::updateVisibleButtons()
{
    const double z = zoomScale();
    QRectF visible;
    if (m_parentScrollView)
        visible = m_parentScrollView->visibleCanvasRect();
    else
        visible = QRectF(QPointF(), m_canvasSize);
    // Reuse the widgets already made; only nodes in view get any.
    int used = 0;
    // If the buttons are hidden, used stays 0 and the loop at the end removes all of them.
    if (!m_buttonsHidden) {
        for (std::size_t i = 0; i < m_containers.size(); ++i) {
            const MapSelContainer &c = m_containers[i];
            if (c.hidden || c.buttons.isEmpty())
                continue;
            // The bar hangs 8 scaled units over the bottom and right edges, so a node just outside
            // the view can still have visible buttons. The margin of 40 covers that.
            const QRectF reach = c.frame.adjusted(0, 0, 40 / scaleForResize(), 40 / scaleForResize());
            if (!reach.intersects(visible))
                continue;
            for (const MapSelContainer::Button &b : c.buttons) {
                MapNodeButton *w = nullptr;
                // A button is bound to its kind and node when it is made, so a slot is reused only
                // if both match.
                if (used < m_buttons.size() && m_buttons[used]->kind() == b.kind &&
                    m_buttons[used]->mnote() == m_sel[i].note.get()) {
                    w = m_buttons[used];
                } else {
                    w = new MapNodeButton(b.kind, m_sel[i].note.get(), this);
                    if (used < m_buttons.size()) {
                        // Deletion is deferred, since a click on this very button may have led
                        // here and its handler has to finish first.
                        m_buttons[used]->deleteLater();
                        m_buttons[used] = w;
                    } else {
                        m_buttons << w;
                    }
                }
                // From the frame's corner to canvas units, then by the zoom to widget pixels. The
                // aligned rectangle rounds outwards, so no part of the button is cut off.
                const QRectF r = b.rect.translated(c.frame.topLeft());
                w->setGeometry(QRectF(r.topLeft() * z, r.size() * z).toAlignedRect());
                w->show();
                w->raise();
                ++used;
            }
        }
    }
    while (m_buttons.size() > used)
        m_buttons.takeLast()->deleteLater();
}

// ---- Rubber band and rectangle selection ----

void MindMapCanvas::setSelectionRect(const QRectF &rect)
{
    // An empty rectangle ends the rubber band. That includes one with no width or no height, so a
    // perfectly straight drag shows nothing.
    if (rect.isEmpty()) {
        delete m_selectionView;
        m_selectionView = nullptr;
        return;
    }
    if (!m_selectionView) {
        m_selectionView = new QWidget(this);
        m_selectionView->setObjectName(QStringLiteral("rubberBand"));
        // The band lies under the pointer during the drag; without this it would take the mouse
        // events the canvas needs.
        m_selectionView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_selectionView->setAttribute(Qt::WA_StyledBackground);
        m_selectionView->setStyleSheet(QStringLiteral(
            "#rubberBand{background:rgba(128,128,255,51);border:1px solid rgba(128,128,255,128);}"));
        m_selectionView->show();
    }
    const double z = zoomScale();
    m_selectionView->setGeometry(QRectF(rect.topLeft() * z, rect.size() * z).toAlignedRect());
    // Raised on each change, since node buttons that appear during the drag raise themselves too.
    m_selectionView->raise();
}

void MindMapCanvas::selectNotesByRect(const QRectF &rect)
{
    std::vector<std::pair<QRectF, const NodePtr *>> keyed;
    for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it) {
        MindMapNote *n = it->get();
        const bool group = n->groupMode();
        const QRectF frame = n->frame();
        // A group's inner frame, as innerFrame() has it, without reading the frame again.
        QRectF r = frame;
        // An expanded group answers only within its inner frame's size. A rubber band that touches
        // just the rest of the group's area does not select the group.
        if (group && n->expandSwitch())
            r.setSize(n->innerFrameField().size());
        if (!r.intersects(rect) || (group && n->dragDisable()) || n->isHidden())
            continue;
        // Points into m_notes, which must not change until the entries are copied below.
        keyed.emplace_back(frame, &*it);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        const QPointF pa = a.first.topLeft(), pb = b.first.topLeft();
        if (std::abs(pa.x() - pb.x()) < 500 && pa.y() != pb.y())
            return pa.y() < pb.y();
        return pa.x() < pb.x();
    });
    std::vector<MapSelEntry> ordered;
    std::vector<QRectF> frames;
    ordered.reserve(keyed.size());
    frames.reserve(keyed.size());
    for (const auto &k : keyed) {
        ordered.push_back(MapSelEntry{*k.second});
        frames.push_back(k.first);
    }
    // Passed unsorted, as sorting would make applySelection ignore the frames collected here.
    applySelection(ordered, false, false, &frames);
}

// Brings the selection into view only if none of it can be seen; a single node partly in view is
// enough to leave the view alone.
void MindMapCanvas::checkSelectionVisible()
{
    if (m_sel.empty() || !m_parentScrollView)
        return;
    const QRectF visible = m_parentScrollView->visibleCanvasRect();
    for (const MapSelEntry &e : m_sel)
        if (e.note->frame().intersects(visible))
            return;
    QList<QlBookNote *> notes;
    // Nodes without an id or a record cannot be handed on and are left out.
    for (const MapSelEntry &e : m_sel)
        if (!e.note->noteid().isEmpty() && e.note->note())
            notes << e.note->note();
    m_parentScrollView->zoomSelectionSet(&notes);
}

// ---- Queries ----

std::vector<MindMapNote *> MindMapCanvas::getNoteArrayInSelection() const
{
    // Focus-group nodes are left out, so the result can be empty although the selection is not.
    std::vector<MindMapNote *> out;
    for (const MapSelEntry &e : m_sel)
        if (!e.note->flags().focusGroupMode)
            out.push_back(e.note.get());
    return out;
}

// Reduces a list to the nodes with no listed ancestor, in the order given. If A holds B and B
// holds C, the list A, C yields A: the climb from C passes B, which is not listed, and reaches A.
std::vector<MindMapNote *>
MindMapCanvas::getTopNoteArrayInList(const std::vector<MindMapNote *> &list) const
{
    QSet<QString> ids;
    for (MindMapNote *n : list)
        if (!n->noteid().isEmpty() && !n->flags().focusGroupMode)
            ids.insert(n->noteid());
    std::vector<MindMapNote *> out;
    for (MindMapNote *n : list) {
        if (n->noteid().isEmpty() || n->flags().focusGroupMode)
            continue;
        bool covered = false;
        for (MindMapNote *p = n->parentNote(); p && !covered; p = p->parentNote())
            covered = ids.contains(p->noteid());
        if (!covered)
            out.push_back(n);
    }
    return out;
}

std::vector<MindMapNote *> MindMapCanvas::getTopNoteArrayInSelection() const
{
    std::vector<MindMapNote *> list;
    for (const MapSelEntry &e : m_sel)
        list.push_back(e.note.get());
    return getTopNoteArrayInList(list);
}

// Finds the deepest node shared by the paths from the root to all selected nodes; for a single
// node it gives the parent. It returns null if no node counts, if the roots differ, or if the
// single node is a root.
MindMapNote *MindMapCanvas::getCommonParentInSelection() const
{
    std::vector<std::vector<MindMapNote *>> chains;
    for (const MapSelEntry &e : m_sel) {
        MindMapNote *n = e.note.get();
        // Summaries, and nodes with summary links, have no say in the common parent.
        if ((n->note() && n->note()->summary()) || !n->summaryLinks().empty())
            continue;
        std::vector<MindMapNote *> chain;
        for (MindMapNote *p = n; p; p = p->parentNote())
            chain.push_back(p);
        // Root first, so the same index means the same depth in each chain.
        std::reverse(chain.begin(), chain.end());
        chains.push_back(std::move(chain));
    }
    if (chains.empty())
        return nullptr;
    // Depths are compared only as far as the shortest chain reaches.
    std::size_t D = SIZE_MAX;
    for (const auto &c : chains)
        D = std::min(D, c.size());
    // Searches from the deepest level up. Chains R, A, X and R, A, Y differ at index 2 and agree
    // at 1, so the answer is A. The test before the decrement keeps the unsigned index from
    // wrapping inside the loop.
    for (std::size_t d = D; d-- > 0;) {
        QSet<MindMapNote *> atDepth;
        for (const auto &c : chains)
            atDepth.insert(c[d]);
        if (atDepth.size() == 1) {
            MindMapNote *found = *atDepth.begin();
            // With one chain the deepest shared node is the selected node itself, hence the step
            // up to its parent.
            return chains.size() > 1 ? found : found->parentNote();
        }
    }
    return nullptr;
}

// ---- The overlay ----

MapSelectionOverlay::MapSelectionOverlay(MindMapCanvas *canvas) : QWidget(canvas), m_canvas(canvas)
{
    // The overlay covers the canvas, so clicks have to pass through to the nodes below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt must not fill the background, or the map under the overlay would be wiped out.
    setAttribute(Qt::WA_NoSystemBackground);
}

// Draws the connector of a dragged node first, then the marks of each selected node. It works in
// canvas units under a painter scaled by the zoom, and skips nodes outside the exposed area.
void MapSelectionOverlay::paintEvent(QPaintEvent *event)
{
    const std::vector<MapSelContainer> &containers = m_canvas->m_containers;
    const QPainterPath preview = m_canvas->floatPath();
    if (containers.empty() && preview.isEmpty())
        return;
    const double z = m_canvas->zoomScale();
    // The block also ends its painter before the second one is made, as a widget accepts one
    // active painter at a time.
    if (!preview.isEmpty()) {
        // The connector from the old parent to the floating node.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(z, z);
        const MindMapNoteFloatView *fv = m_canvas->floatView();
        // Gray stands in twice: when there is no floating note, and when its path colour is
        // invalid.
        const QColor color = fv && fv->note() ? fv->note()->pathColor() : QColor(Qt::gray);
        painter.setPen(QPen(color.isValid() ? color : QColor(Qt::gray), 5, Qt::SolidLine,
                            Qt::RoundCap));
        painter.drawPath(preview);
    }
    if (containers.empty())
        return;
    const QRectF exposed(event->rect().x() / z, event->rect().y() / z, event->rect().width() / z,
                         event->rect().height() / z);
    MindMapScrollView *sv = m_canvas->parentScrollView();
    const QColor mask = sv ? sv->environment().maskStrokeColor : QColor(0, 0, 255);
    const QColor blend = sv ? sv->environment().highlightBlendColor : QColor(Qt::white);
    const bool noteMap = sv && !sv->currNote().isEmpty();
    // Divided by the zoom so that the line keeps its width on screen: 1.5 pixels at zoom 2 are
    // 0.75 canvas units.
    const double outlineWidth = (noteMap ? 3.0 : 1.5) / z;
    const double bandWidth = (noteMap ? 1.5 : 0.5) / z;
    Q_UNUSED(bandWidth)
    const double s = m_canvas->scaleForResize();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(z, z);
    for (const MapSelContainer &c : containers) {
        if (c.hidden)
            continue;
        // Must cover everything drawn outside the frame. The hull starts from a padding of 70, so
        // 80 leaves room for its stroke, and 40 / s takes in the handle.
        const QRectF reach = c.frame.adjusted(-80, -80, 40 / s + 80, 40 / s + 80);
        if (!reach.intersects(exposed))
            continue;
        painter.save();
        // From here on coordinates start at the frame's corner, which is how the band, the hull
        // and the handle are stored.
        painter.translate(c.frame.topLeft());
        const QRectF bounds(QPointF(), c.frame.size());
        if (c.groupBand) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(mask, 0.1));
            painter.drawPath(bandOutline(c.bandRect, c.cornerRadius));
        }
        QPen pen(withAlpha(mask, 0.8), outlineWidth);
        // Qt measures dashes in pen widths. Dividing by the width gives dashes of 30 and gaps of
        // 10 canvas units: at width 1.5 the pattern is 20 and about 6.7.
        pen.setDashPattern({30 / outlineWidth, 10 / outlineWidth});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedOutline(bounds, c.cornerRadius));
        if (!c.hull.isEmpty()) {
            QPen hullPen(mask, outlineWidth);
            hullPen.setCapStyle(Qt::RoundCap);
            hullPen.setDashPattern({30 / outlineWidth, 30 / outlineWidth});
            painter.setPen(hullPen);
            painter.drawPolyline(c.hull.constData(), int(c.hull.size()));
        }
        // The handle follows the same flag as the button widgets, so both disappear together.
        if (c.hasHandle && !m_canvas->m_buttonsHidden) {
            const QRectF h = c.handleRect;
            painter.setPen(QPen(withAlpha(mask, 0.8), 1.5 / z));
            painter.setBrush(blend);
            painter.drawRoundedRect(h, 10 / s, 10 / s);
            // Two diagonal strokes: the grip of the handle.
            painter.setPen(QPen(mask, 2 / z, Qt::SolidLine, Qt::RoundCap));
            // The strokes end a quarter of the side in from the corner. On a handle of 40 that
            // point is (30, 30): the long stroke runs from (12, 30) to (30, 12) and the short one
            // from (22, 30) to (30, 22).
            const QPointF br = h.bottomRight() - QPointF(h.width() * 0.25, h.height() * 0.25);
            painter.drawLine(br - QPointF(h.width() * 0.45, 0) + QPointF(0, 0),
                             br - QPointF(0, h.height() * 0.45));
            painter.drawLine(br - QPointF(h.width() * 0.2, 0), br - QPointF(0, h.height() * 0.2));
        }
        painter.restore();
    }
}

// ---- Node buttons ----

MapNodeButton::MapNodeButton(int kind, MindMapNote *node, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind), m_node(node)
{
    setAccessibleName(titleForKind(kind));
    setToolTip(titleForKind(kind));
    // A click leaves the keyboard focus where it was, so the keys go on working as before.
    setFocusPolicy(Qt::NoFocus);
    auto *canvas = qobject_cast<MindMapCanvas *>(parent);
    // Captures the node as a plain pointer, so the button must not outlive its selection entry;
    // updateVisibleButtons drops or replaces it when the selection changes. Under a parent that is
    // not a canvas the click does nothing.
    connect(this, &QAbstractButton::clicked, parent, [canvas, kind, node] {
        if (canvas)
            emit canvas->nodeButtonPressed(kind, node);
    });
}

QString MapNodeButton::titleForKind(int kind)
{
    // The numbers are those buildResizeBar hands out, 0 to 3, with 3 under default. The drawing in
    // paintEvent uses the same order, so a new kind needs a change in all three places.
    switch (kind) {
    case 0:
        return QObject::tr("Add comment");
    case 1:
        return QObject::tr("Add child");
    case 2:
        return QObject::tr("Add sibling");
    default:
        return QObject::tr("New idea map");
    }
}

void MapNodeButton::paintEvent(QPaintEvent *)
{
    auto *canvas = qobject_cast<MindMapCanvas *>(parentWidget());
    MindMapScrollView *sv = canvas ? canvas->parentScrollView() : nullptr;
    // The same fallback colours as in the overlay, so that buttons and outlines match without a
    // scroll view.
    const QColor mask = sv ? sv->environment().maskStrokeColor : QColor(0, 0, 255);
    const QColor blend = sv ? sv->environment().highlightBlendColor : QColor(Qt::white);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width of 1.5, so the border is not clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const double radius = r.width() / 4;
    painter.setPen(QPen(mask, 1.5));
    painter.setBrush(isDown() ? mask.lighter(170) : blend);
    painter.drawRoundedRect(r, radius, radius);
    // The glyph's line grows with the button but never drops below 1: a width of 28 gives a line
    // of 2.
    painter.setPen(QPen(mask, std::max(1.0, r.width() / 14), Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    // A quarter of the width to each side of the centre, so the glyphs span about half the button.
    const double a = r.width() * 0.25;
    switch (m_kind) {
    case 0: { // a speech bubble
        painter.setBrush(mask);
        painter.drawRoundedRect(QRectF(c.x() - a, c.y() - a * 0.8, 2 * a, 1.4 * a), a / 3, a / 3);
        break;
    }
    case 1: // a node with a child to its right
        painter.drawRect(QRectF(c.x() - a, c.y() - a * 0.9, a * 0.8, a * 0.8));
        painter.drawLine(QPointF(c.x() - a * 0.2, c.y() - a * 0.5), QPointF(c.x() + a * 0.3, c.y() + a * 0.5));
        painter.drawRect(QRectF(c.x() + a * 0.3, c.y() + a * 0.2, a * 0.7, a * 0.6));
        break;
    case 2: // two nodes one above the other
        painter.drawRect(QRectF(c.x() - a * 0.6, c.y() - a, a * 1.2, a * 0.7));
        painter.drawRect(QRectF(c.x() - a * 0.6, c.y() + a * 0.3, a * 1.2, a * 0.7));
        break;
    default: // a small map: a centre and three branches
        painter.drawEllipse(c, a * 0.3, a * 0.3);
        for (int i = 0; i < 3; ++i) {
            // Branches at 90, 210 and 330 degrees. The sine is negated because y grows downwards,
            // which makes the first branch point up.
            const double ang = M_PI / 2 + i * 2 * M_PI / 3;
            const QPointF e = c + QPointF(std::cos(ang), -std::sin(ang)) * a;
            painter.drawLine(c, e);
        }
        break;
    }
}

} // namespace mindmap
