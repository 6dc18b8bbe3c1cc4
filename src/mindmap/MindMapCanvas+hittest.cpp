// SPDX-License-Identifier: AGPL-3.0-or-later
// Hit-testing, gesture arbitration, clicks and double clicks, hand scroll and the start of a
// system drag.
#include "MindMapCanvas.h"

#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"
#include "NoteTitleBackView.h"
#include "TreeDrawer.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <db/AsyncTaskManager.h>
#include <db/QlUndoManager.h>
#include <ink/PolylineHelpers.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/PopupActionMenu.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace mindmap {

namespace {

// Canvas units added on every side of a branch switch when testing clicks.
constexpr double kSwitchGrow = 40;
// Width of the strip along the right and bottom edges of the scroll view, in view units, where a
// pan does not begin.
constexpr double kScrollStrip = 18;
// Reach of a click around a connector, measured on screen. At zoom 0.5 it covers 30 canvas units.
constexpr double kLinkHit = 15;

bool spaceHeld()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->spacePressed();
}

bool shiftHeld()
{
    return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
}

bool zoomModifierHeld()
{
    return QGuiApplication::keyboardModifiers() &
           (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// True while a gesture is under way, which lets one recognizer hold back while another is running.
bool activeState(const GestureRecognizer *g)
{
    return g->state() == GestureRecognizer::State::Began ||
           g->state() == GestureRecognizer::State::Changed;
}

QPointF centreOf(const QRectF &r)
{
    return r.center();
}

QVector<QPointF> pointsOf(const QVariantList &list)
{
    QVector<QPointF> out;
    out.reserve(list.size());
    for (const QVariant &v : list)
        out << v.toPointF();
    return out;
}

void dismissPopupMenu(bool animated)
{
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(animated);
}

// The node's address used purely as an identity. nodeTap compares it with the tag of the menu just
// dismissed, to tell whether that menu belonged to the same node.
qint64 nodeTag(const MindMapNote *n)
{
    return qint64(reinterpret_cast<quintptr>(n));
}

} // namespace

// ---- Arbitration ----

bool MindMapCanvas::gestureRecognizerShouldBegin(GestureRecognizer *g)
{
    // Decides for each recognizer whether it may start. The order matters: clicks are settled
    // first and do not depend on the space key, and the space key is tested before the drag, long
    // press and pan rules so that it can override them. A recognizer not named here may begin.
    MapBoardHost *host = MapBoardHost::installed();
    MindMapScrollView *sv = m_parentScrollView;
    const bool readOnly = sv && sv->readOnly;
    const bool dragMode = host->dragAndDropMode(this);
    const QRectF bounds(QPointF(), m_canvasSize);

    if (g == m_tapG) {
        if (host->hasBlockingPopover(this))
            return false;
        const QPointF p = gestureCanvasPoint(g, false);
        if (!bounds.contains(p))
            return false;
        if (!host->sketchModeInMap(this)) {
            for (const MapSelContainer &c : m_containers) {
                if (c.hidden || m_buttonsHidden)
                    continue;
                // Handle and button rectangles count from the container's frame origin, so the
                // point is moved there first. A click on them must not also select the node
                // underneath.
                const QPointF local = p - c.frame.topLeft();
                if (c.hasHandle && c.handleRect.contains(local))
                    return false;
                for (const MapSelContainer::Button &b : c.buttons)
                    if (b.rect.contains(local))
                        return false;
            }
        }
        return true;
    }
    if (g == m_dTapG) {
        const QPointF p = gestureCanvasPoint(g, false);
        if (!bounds.contains(p))
            return false;
        // Unlike the single click, this test also runs in sketch mode, and it looks at the buttons
        // but not at the handle.
        for (const MapSelContainer &c : m_containers) {
            if (c.hidden || m_buttonsHidden)
                continue;
            for (const MapSelContainer::Button &b : c.buttons)
                if (b.rect.contains(p - c.frame.topLeft()))
                    return false;
        }
        for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it) {
            MindMapNote *n = it->get();
            // A double click is refused on a branch switch, because each single click there
            // already opens or closes the branch.
            if (!n->isHidden() && switchAreaContains(n, p))
                return false;
        }
        return true;
    }
    // With space held, the space pan takes over from the long press and the ordinary pan. Without
    // it, the space pan cannot start.
    if (spaceHeld()) {
        if (g == m_longG || g == m_panG)
            return false;
        if (g == m_panGSpace)
            return true;
    } else if (g == m_panGSpace) {
        return false;
    }
    // Dragging a node out needs a read-only map that allows it, or the drag and drop mode, and
    // must start on the inner frame of a visible node. It also waits while a long press is
    // scrolling the map.
    if (g == m_panGDrag) {
        if (!((readOnly && !(sv && sv->disableDrag)) || dragMode))
            return false;
        if (activeState(m_longG))
            return false;
        const QPointF p = gestureCanvasPoint(g, true);
        for (const NodePtr &n : m_notes)
            if (!n->isHidden() && n->innerFrame().contains(p))
                return true;
        return false;
    }
    if (g == m_longG) {
        const QPointF p = gestureCanvasPoint(g, false);
        const double s = scaleForResize();
        for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it) {
            MindMapNote *n = it->get();
            if (n->parentNote() && n->parentNote()->isHidden())
                continue;
            // On a selected node's resize area the long press gives way, so the press can be used
            // for resizing. The area depends on the current scale.
            if (n->resizeBoundForScale(s).contains(p) && isSelected(n))
                return false;
        }
        return true;
    }
    if (g == m_panG || g == m_panG2) {
        if (sv) {
            // The canvas point is scaled to widget pixels and mapped into the scroll view. In a
            // view 800 wide, a pan starting beyond x 782 is refused, which leaves the edge strip
            // to scrolling.
            const QPointF inView =
                mapTo(sv, (gestureCanvasPoint(g, true) * zoomScale()).toPoint());
            if (inView.x() > sv->width() - kScrollStrip || inView.y() > sv->height() - kScrollStrip)
                return false;
        }
        if (g == m_panG2)
            return false;
        if (activeState(m_longG))
            return false;
        // The modifier-key drag zooms the map instead.
        if (zoomModifierHeld())
            return false;
        // Where nodes can be dragged out, a one-pointer pan that starts on a node does not begin;
        // starting on empty canvas it does.
        if ((readOnly || dragMode) && g->numberOfPointers() == 1) {
            const QPointF p = gestureCanvasPoint(g, true);
            for (const NodePtr &n : m_notes)
                if (!n->isHidden() && n->innerFrame().contains(p))
                    return false;
        }
        return g->numberOfPointers() == 1;
    }
    return true;
}

// A node without children has no switch to hit. The bound grows by 40 on each side, so a switch 20
// by 20 answers over 100 by 100 canvas units.
bool MindMapCanvas::switchAreaContains(MindMapNote *n, const QPointF &p) const
{
    if (n->childNotes().empty())
        return false;
    return n->switchBound().adjusted(-kSwitchGrow, -kSwitchGrow, kSwitchGrow, kSwitchGrow)
        .contains(p);
}

// ---- Hit tests ----

const MapHitCache &MindMapCanvas::hitCache() const
{
    // The cached geometry is valid as long as the global change count of the nodes is the one it
    // was built at. A stale cache is replaced by a new object and not altered, so a caller holding
    // the old pointer keeps a consistent snapshot.
    const quint64 epoch = MindMapNote::changeEpoch();
    if (m_hitCache && m_hitCache->epoch == epoch)
        return *m_hitCache;
    auto cache = std::make_shared<MapHitCache>();
    cache->epoch = epoch;
    // Frames and drawing flags run in step with m_notes, and the connectors with m_links. Callers
    // use the same index for both.
    cache->frames.reserve(m_notes.size());
    cache->drawing.reserve(m_notes.size());
    for (const NodePtr &n : m_notes) {
        cache->frames.push_back(n->frame());
        cache->drawing.push_back(n->hasDrawing());
    }
    cache->connectors.resize(m_links.size());
    for (size_t i = 0; i < m_links.size(); ++i) {
        const LinkRecord &link = *m_links[i];
        MapHitCache::Connector &c = cache->connectors[i];
        // A link missing an end keeps its slot with valid unset; leaving it out would shift the
        // indexes of the links after it.
        if (!link.srcNote || !link.dstNote)
            continue;
        c.valid = true;
        c.c1 = centreOf(link.srcNote->innerFrame());
        c.c2 = centreOf(link.dstNote->innerFrame());
        if (!link.path.isEmpty()) {
            // The curve is stored relative to the first centre while its box is stored in canvas
            // coordinates. Code testing the curve therefore has to subtract that centre from the
            // point.
            c.curve = polyline::G_transformPoints(pointsOf(link.path), QPointF(), c.c2 - c.c1);
            c.curveBox = polyline::G_rectFromPoints(c.curve).translated(c.c1);
        }
    }
    m_hitCache = std::move(cache);
    return *m_hitCache;
}

// Collects every visible connector within reach of the point, in the order of m_links, so several
// can be returned where lines cross.
std::vector<LinkPtr> MindMapCanvas::tapLinks(const QPointF &p) const
{
    std::vector<LinkPtr> hits;
    const double z = zoomScale();
    // Dividing by the zoom keeps the reach the same on screen: 15 canvas units at zoom 1, 30 at
    // 0.5.
    const double r = kLinkHit / z;
    // Geometry first: visibility (an ancestor walk) is asked only of connectors near p.
    auto visible = [](const LinkRecord &l) {
        return !l.srcNote->isHidden() && !l.dstNote->isHidden();
    };
    const std::vector<MapHitCache::Connector> &connectors = hitCache().connectors;
    for (size_t i = 0; i < connectors.size(); ++i) {
        const MapHitCache::Connector &c = connectors[i];
        if (!c.valid)
            continue;
        const LinkPtr &link = m_links[i];
        const QPointF c1 = c.c1, c2 = c.c2;
        if (!link->path.isEmpty()) {
            const QRectF box = c.curveBox.adjusted(-r, -r, r, r);
            // The cheap box test rejects far curves before the path is examined, and visibility
            // comes last because it is the costliest question.
            if (box.contains(p) && polyline::G_testpointInPath(c.curve, p - c1, r) &&
                visible(*link))
                hits.push_back(link);
            continue;
        }
        const QPointF d = c2 - c1;
        const double len2 = d.x() * d.x() + d.y() * d.y();
        double t = 0;
        // Projects the point on the line between the centres and clamps it to the ends. From (0,0)
        // to (100,0), a point at (30,10) gives 0.3 and a distance of 10, a hit at zoom 1. A point
        // at (120,0) clamps to 1, a distance of 20, and misses. When both centres coincide the
        // step is skipped, which avoids dividing by zero.
        if (len2 > 0)
            t = std::clamp(((p.x() - c1.x()) * d.x() + (p.y() - c1.y()) * d.y()) / len2, 0.0, 1.0);
        const QPointF nearest = c1 + d * t;
        if (z * std::hypot(p.x() - nearest.x(), p.y() - nearest.y()) <= kLinkHit && visible(*link))
            hits.push_back(link);
    }
    return hits;
}

// Tells whether a canvas rectangle touches the node's sketch. It narrows the search from the
// bounds of the drawing to those of a stroke and then to samples along it.
bool MindMapCanvas::testDrawingInRect(const QRectF &r, MindMapNote *node) const
{
    const std::shared_ptr<const ink::InkDrawing> drawing = node->drawingObj();
    if (!drawing)
        return false;
    // A sketch that is hidden still counts while its node is selected.
    if (node->flags().drawingHidden) {
        bool selected = false;
        for (const MapSelEntry &e : m_sel)
            if (e.note.get() == node)
                selected = true;
        if (!selected)
            return false;
    }
    // Strokes are stored relative to the node's frame origin, so the rectangle is moved there
    // instead of moving the strokes.
    const QRectF local = r.translated(-node->frame().topLeft());
    if (!drawing->bounds().intersects(local))
        return false;
    for (const ink::InkStroke &stroke : drawing->strokes()) {
        if (!stroke.renderBounds().intersects(local))
            continue;
        QTransform linear = stroke.transform;
        // The shift is dropped here because this transform only sizes the nib box; the full
        // transform places its centre.
        linear = QTransform(linear.m11(), linear.m12(), linear.m21(), linear.m22(), 0, 0);
        // Samples every 10 units along the stroke, each a box of its nib.
        QPointF last;
        bool first = true;
        for (const ink::InkPoint &pt : stroke.points) {
            auto hitAt = [&](QPointF at) {
                const QPointF c = stroke.transform.map(at);
                const QSizeF s = linear.mapRect(QRectF(QPointF(), pt.size)).size();
                return QRectF(c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(),
                              s.height())
                    .intersects(local);
            };
            if (!first) {
                const double dist = std::hypot(pt.location.x() - last.x(),
                                               pt.location.y() - last.y());
                // Two points 35 apart give 3 samples, at 10, 20 and 30, and the end point is
                // tested after the loop. Points closer than 10 give no steps, so the division by
                // the distance does not run for a distance of zero.
                const int steps = int(dist / 10);
                for (int i = 1; i <= steps; ++i)
                    if (hitAt(last + (pt.location - last) * (i * 10 / dist)))
                        return true;
            }
            if (hitAt(pt.location))
                return true;
            last = pt.location;
            first = false;
        }
    }
    return false;
}

// ---- Clicks ----

void MindMapCanvas::handleTapAt(const QPointF &p)
{
    MindMapScrollView *sv = m_parentScrollView;
    // Shift+click starts the multi-selection of an editable map, so the node clicked is added
    // to it rather than selected alone.
    if (!m_shiftMode && !(sv && sv->readOnly) && shiftHeld())
        MapBoardHost::installed()->toggleNotebookPaneEditMode(this);
    // A click while a title is edited on screen only ends the editing.
    const bool editing = m_editBackView && m_editBackView->isVisible();
    // Whether the editor was visible had to be read before this call, which closes it.
    dismissTitleEditor();
    if (editing)
        return;
    tapPoint(p, true, false);
    if (sv)
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ResetFirstResponderNS"), this);
}

// Like a left click it first ends a title edit. It does not switch to multi-selection, and it
// tells tapPoint that the right button was used so that the click cannot start title editing.
void MindMapCanvas::rightClickAt(const QPointF &p)
{
    const bool editing = m_editBackView && m_editBackView->isVisible();
    dismissTitleEditor();
    if (editing)
        return;
    tapPoint(p, true, true);
}

// Walks the nodes from the last to the first and lets the first suitable one take the click.
// Otherwise a sketch that was hit gets its menu, and failing that the click counts as empty space.
// A false result comes from emptySpaceTap alone.
bool MindMapCanvas::tapPoint(const QPointF &p, bool menu, bool rightClick)
{
    m_focusNote = nullptr;
    // Kept before it is cleared: emptySpaceTap uses it to avoid opening a new menu right after
    // another one.
    const bool previousMenu = m_lastPopupMenu;
    m_lastPopupMenu = false;
    // Connectors are gathered before the nodes are walked, because the group test below needs to
    // know whether a line lies under the click.
    m_tappingLinks = tapLinks(p);
    const double z = zoomScale();
    bool sketchHit = false;
    MindMapScrollView *sv = m_parentScrollView;
    // Every outcome below ends the walk before the node list can change. The kept frames
    // pass over the nodes far from p; once something changes during the walk (a sketch
    // selected), the nodes are asked themselves.
    hitCache();
    // Holding the pointer keeps this snapshot alive even if m_hitCache is rebuilt during the walk.
    const std::shared_ptr<const MapHitCache> hit = m_hitCache;
    for (size_t i = m_notes.size(); i-- > 0;) {
        MindMapNote *n = m_notes[i].get();
        // Nothing of a node without a sketch reaches further than 100 beyond its frame (the
        // switch area is the farthest); the visibility walk is left for nodes near p.
        const bool kept = hit->epoch == MindMapNote::changeEpoch();
        const bool drawing = kept ? hit->drawing[i] != 0 : n->hasDrawing();
        const QRectF frame = kept ? hit->frames[i] : n->frame();
        if (!drawing && !frame.adjusted(-100, -100, 100, 100).contains(p))
            continue;
        if (n->isHidden() || n->noteid().isEmpty())
            continue;
        const bool inSwitch = switchAreaContains(n, p);
        // Where the grown switch area overlaps the badge, the badge wins, except on a group, whose
        // switch takes the click.
        if (inSwitch && (!n->badgeFrame().contains(p) || n->groupMode())) {
            toggleBranch(n);
            return true;
        }
        QlBookNote *note = n->note();
        // In a read-only map a note with mind links opens as a map of its own when its switch area
        // is clicked. The area is computed here again because switchAreaContains refuses a node
        // that has no children loaded.
        if (n->flags().readOnly && sv && !sv->focusSearchMode() && note &&
            n->switchBound().adjusted(-kSwitchGrow, -kSwitchGrow, kSwitchGrow, kSwitchGrow)
                .contains(p) &&
            !note->mindlinks().isEmpty() && !note->summary() &&
            !(sv->miniMapShowsAllTopic())) {
            postToCanvas(QStringLiteral("ReloadForumMindMap"),
                         {{QStringLiteral("note"), recordValue(note)}});
            return true;
        }
        // Once a sketch above has been hit, a lower node must be hit on its inner frame to take
        // the click from it.
        const QRectF body = sketchHit ? n->innerFrame() : n->frame();
        if (body.contains(p)) {
            if (!n->groupMode() || n->innerFrame().contains(p)) {
                nodeTap(n, p, menu, rightClick);
                return true;
            }
            // A click on the outer area of a group may be aimed at a connector between its
            // members. If a connector found there ends at a descendant, the group steps aside so
            // that the click can reach the link menu.
            bool linkInside = false;
            for (const LinkPtr &l : m_tappingLinks)
                if ((l->srcNote && l->srcNote->isDescendantOfNote(n)) ||
                    (l->dstNote && l->dstNote->isDescendantOfNote(n)))
                    linkInside = true;
            if (linkInside)
                continue;
            nodeTap(n, p, menu, rightClick);
            return true;
        }
        // The box is 20 screen units wide, so 40 canvas units at zoom 0.5. The margin around the
        // sketch frame is a fixed 10 canvas units.
        if (testDrawingInRect(QRectF(p.x() - 10 / z, p.y() - 10 / z, 20 / z, 20 / z), n) ||
            n->sketchFrame().adjusted(-10, -10, 10, 10).contains(p)) {
            // Selects the node but lets the walk go on, since a node further down may still be hit
            // on its inner frame. A later sketch hit replaces this selection.
            setSelViewLst({MapSelEntry{m_notes[i]}});
            sketchHit = true;
        }
    }
    if (sketchHit) {
        showSketchMenu(m_focusNote);
        return true;
    }
    return emptySpaceTap(p, previousMenu, rightClick);
}

// Opens or closes a branch and scrolls by the distance the node moved, so the switch stays under
// the pointer. The change of state is wrapped in an undo group.
void MindMapCanvas::toggleBranch(MindMapNote *n)
{
    MindMapScrollView *sv = m_parentScrollView;
    // Offset and origin belong to the old layout and must be read before the switch is flipped.
    const QPointF offset = sv ? sv->innerScrollView()->contentOffset() : QPointF();
    const QPointF origin = n->frame().topLeft();
    QlBookNote *note = n->note();
    QlUndoManager *undo = QlUndoManager::sharedInstanceWithWindow(window());
    undo->beginUndoGroup(QStringLiteral("mindmapToggle"),
                         {{QStringLiteral("noteid"), n->noteid()},
                          {QStringLiteral("topicid"), note ? note->topicid() : QString()}});
    const TreeGrowth growth(this, n);
    n->setExpandSwitch(!n->expandSwitch());
    growth.keepClear();
    refreshDBIfNeeded();
    // The stored flag is the reverse of the switch: an open branch stores false. A read-only map
    // changes on screen without the note being written.
    if (note && !(sv && sv->readOnly))
        note->_setMindClose(!n->expandSwitch());
    undo->endUndoGroup();
    const double z = zoomScale();
    // A node pushed 40 canvas units down at zoom 0.5 moves the offset by 20.
    const QPointF moved = (n->frame().topLeft() - origin) * z;
    if (m_tiledView)
        m_tiledView->setNeedsDisplay();
    refreshPlayer();
    if (sv)
        sv->innerScrollView()->setContentOffset(offset + moved);
    // Closing a branch may hide selected nodes. They leave the selection here, so that later
    // commands do not act on nodes the user cannot see.
    std::vector<MapSelEntry> kept;
    for (const MapSelEntry &e : m_sel)
        if (!e.note->isHidden())
            kept.push_back(e);
    if (kept.size() != m_sel.size())
        setSelViewLst(kept);
    else
        refreshSelViews(); // the nodes kept may stand elsewhere in the new layout
    MapBoardHost::installed()->dismissBookTips(this);
    dismissPopupMenu(true);
}

bool MindMapCanvas::emptySpaceTap(const QPointF &p, bool previousMenu, bool rightClick)
{
    Q_UNUSED(rightClick)
    MindMapScrollView *sv = m_parentScrollView;
    // False means the click has been used up by clearing a selection, so no menu follows it.
    bool goesOn = true;
    if (m_shiftMode) {
        if (!m_sel.empty()) {
            emptySelection();
            goesOn = false;
        }
    } else if (sv && sv->readOnly && shiftHeld()) {
        // Shift in a read-only map adds nodes one by one, so a click that misses must not lose
        // those already picked.
        goesOn = true;
    } else {
        // Read before the selection is cleared on the next line; the other way round it would be
        // true every time.
        goesOn = m_sel.empty();
        setSelViewLst({});
    }
    MapBoardHost *host = MapBoardHost::installed();
    host->dismissBookTips(this);
    dismissPopupMenu(false);
    if (!goesOn)
        return true;
    // Link commands change the map, so the menu needs an editable one. The node walk has already
    // failed to take the click at this point.
    if (!m_tappingLinks.empty() && host->isNoteEditable(this, QString()) && !(sv && sv->readOnly)) {
        m_lastContextPoint = p;
        showLinkMenu(p);
        return true;
    }
    // A click that follows an open menu just closes it, and search mode offers no menu on empty
    // space.
    if (previousMenu || (sv && sv->focusSearchMode()))
        return false;
    m_lastContextPoint = p;
    showEmptyMenu(p);
    return false;
}

void MindMapCanvas::flashLink(const QRectF &rect)
{
    // The close call of an earlier flash has to go first, or it would remove the new one too
    // early.
    DelayedCall::cancel(this, QStringLiteral("delayCloseLinkFlash"));
    delete m_linkFlash;
    const double z = zoomScale();
    auto *flash = new QWidget(this);
    // The frame lies above the canvas, and without this it would catch clicks meant for the nodes.
    flash->setAttribute(Qt::WA_TransparentForMouseEvents);
    flash->setObjectName(QStringLiteral("linkFlash"));
    const QColor stroke = m_parentScrollView ? m_parentScrollView->environment().maskStrokeColor
                                             : QColor(0, 0, 255);
    // Width and radius follow the zoom, with the border kept at 1 or more: at zoom 0.1 the width
    // 0.5 truncates to 0 and is raised to 1.
    flash->setStyleSheet(QStringLiteral("#linkFlash{border:%1px solid %2;border-radius:%3px;}")
                             .arg(std::max(1, int(5 * z)))
                             .arg(stroke.name())
                             .arg(int(15 * z)));
    const QRectF r = rect.adjusted(30, 0, -30, 0);
    flash->setGeometry(QRectF(r.topLeft() * z, r.size() * z).toAlignedRect());
    flash->show();
    m_linkFlash = flash;
    DelayedCall::perform(this, QStringLiteral("delayCloseLinkFlash"), 500, [this] {
        delete m_linkFlash;
        m_linkFlash = nullptr;
    });
}

// Handles a click that landed on a node. A link marker under the point is dealt with first, then
// sound and the digest, then the selection, and last what the exact spot asks for: badge, audio
// icon, title or menu. The selection concerns the clicked node, while sound and digest use the
// note of the marker, if there was one.
void MindMapCanvas::nodeTap(MindMapNote *n, const QPointF &p, bool menu, bool rightClick)
{
    MindMapScrollView *sv = m_parentScrollView;
    MapBoardHost *host = MapBoardHost::installed();
    auto tool = sv ? sv->dbTool() : QlModelTool::globalInstance();
    m_focusNote = n;
    QlBookNote *target = n->note();
    // These flags carry the outcome of the marker step forward: an opened map suppresses sound and
    // the node menu, a followed link suppresses the map reload, and the shortcut is not donated
    // again once done.
    bool mapOpened = false;
    bool linkClick = false;
    bool donated = false;
    auto donate = [&](QlBookNote *note) {
        if (!note || note->noteid().isEmpty())
            return;
        postToCanvas(QStringLiteral("DonateNoteShortcut"),
                     {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("openfrom"), 3}});
        donated = true;
    };
    if (std::optional<LinkedNoteHit> link = n->linkNoteFromPos(p); link && link->note) {
        QlBookNote *T = link->note;
        flashLink(link->rect);
        const bool sameNote = T->noteid() == n->noteid();
        // A note merged into another carries a group id; a draft with such an id does not count as
        // merged.
        const bool merged = !T->groupnoteid().isEmpty() && !T->draft();
        // The click acts on the marker's note; one of the node's own note or of a note merged
        // into it follows no link.
        target = T;
        if (!sameNote && !merged) {
            linkClick = true;
            if (sv && sv->readOnly) {
                donate(T);
                if (!sv->focusSearchMode() && !(sv->miniMapShowsAllTopic())) {
                    // The id is captured so that the note is looked up afresh after the delay.
                    const QString id = T->noteid();
                    QPointer<MindMapCanvas> self(this);
                    AsyncTaskManager::performBlockDelay(
                        [self, id, tool] {
                            if (!self)
                                return;
                            if (QlBookNote *note = tool->getNoteFromId(id))
                                self->postToCanvas(QStringLiteral("ReloadForumMindMap"),
                                                   {{QStringLiteral("note"),
                                                     recordValue(note)}});
                        },
                        0.2);
                }
            } else {
                donate(T);
                if (T->draft() && sv && T->topicid() == sv->currTopic()) {
                    postToCanvas(QStringLiteral("OpenDraftMindMap"),
                                 {{QStringLiteral("note"), recordValue(T)},
                                  {QStringLiteral("topic"),
                                   recordValue(
                                       tool->getTopicFromId(sv->currTopic()))},
                                  {QStringLiteral("draft"), true}});
                } else if (host->floatingMapShown(this)) {
                    // The floating map on screen turns to the linked note at once.
                    const QString paneTopic = host->notebookPaneTopic(this);
                    QVariantMap info{{QStringLiteral("note"), recordValue(T)}};
                    // The topic is sent along only when the linked note lives outside the notebook
                    // pane's topic.
                    if (T->topicid() != paneTopic) {
                        info.insert(QStringLiteral("topic"),
                                    recordValue(tool->getTopicFromId(T->topicid())));
                        info.insert(QStringLiteral("showAllTopic"), true);
                    }
                    postToCanvas(QStringLiteral("OpenFloatMindMap"), info);
                } else {
                    // The floating map opens after a pause, unless another click comes first.
                    m_floatLinkNote = T->noteid();
                    DelayedCall::perform(this, QStringLiteral("delayOpenFloat"), 500,
                                         [this] { delayOpenFloat(); });
                }
                mapOpened = true;
            }
        }
    }
    bool played = false;
    // In attach mode the click hands the note over and plays nothing; the selection below still
    // follows.
    if (sv && sv->forumAttachMode) {
        postToCanvas(QStringLiteral("ForumAttachNote"),
                     {{QStringLiteral("note"), recordValue(target)}});
    } else if (target) {
        // A click plays the note's clip or audio (and a second click stops it), unless speech
        // is reading aloud or the click opened a map.
        if (!SpeechService::shared().speaking() && !mapOpened) {
            playWithNote(target, n->note());
            played = true;
        }
        const QString paneTopic = host->notebookPaneTopic(this);
        // The digest follows only when this map shows the notebook pane's own topic and the note
        // belongs to it. The outer area of a group does not count as a click on its note.
        if (sv && !paneTopic.isEmpty() && sv->currTopic() == paneTopic &&
            target->topicid() == paneTopic &&
            !(n->groupMode() && !n->innerFrame().contains(p))) {
            if (sv->canActiveDigestNote())
                postToCanvas(QStringLiteral("ActiveDigestNote"),
                             {{QStringLiteral("noteid"), target->noteid()},
                              {QStringLiteral("topicid"),
                               n->note() ? n->note()->topicid() : QString()}});
            if (!donated)
                donate(target);
        }
    }
    const bool additive = m_shiftMode || (sv && sv->readOnly && shiftHeld());
    // Read before the selection is replaced, since the test for a second click needs to know that
    // one node was selected beforehand.
    int selectedBefore = int(m_sel.size());
    if (additive) {
        const double z = zoomScale();
        const QRectF visible = sv ? sv->visibleCanvasRect()
                                  : QRectF(QPointF(), QSizeF(size()) / z);
        // In additive mode a click on a selected node takes it out again. The loop returns right
        // after the change, so it does not go on over a list that has been replaced.
        for (std::size_t i = 0; i < m_sel.size(); ++i)
            if (m_sel[i].note->noteid() == n->noteid()) {
                std::vector<MapSelEntry> rest = m_sel;
                rest.erase(rest.begin() + qsizetype(i));
                setSelViewLst(rest);
                if (sv)
                    sv->clearMindMapNote(n);
                return;
            }
        // A node whose inner frame is entirely outside the visible area is not added.
        if (n->innerFrame().intersects(visible)) {
            std::vector<MapSelEntry> more = m_sel;
            for (const NodePtr &node : m_notes)
                if (node.get() == n) {
                    more.push_back(MapSelEntry{node});
                    break;
                }
            setSelViewLst(more);
            // Reached without the multi-selection mode only by shift-clicking in a read-only map,
            // once two nodes are picked.
            if (m_sel.size() >= 2 && !m_shiftMode)
                DelayedCall::perform(this, QStringLiteral("delayExpandBoard"), 200,
                                     [this] { delayExpandBoard(); });
        }
        return;
    }
    // Selection entries share ownership of their node, so the owning pointer is looked up for the
    // plain one.
    for (const NodePtr &node : m_notes)
        if (node.get() == n) {
            setSelViewLst({MapSelEntry{node}});
            break;
        }
    // Set again after the selection change, so that what follows works on the clicked node
    // whatever that call left here.
    m_focusNote = n;
    if (n->badgeFrame().contains(p) && !(sv && sv->readOnly)) {
        const QPoint win = mapTo(window(), (p * zoomScale()).toPoint());
        postToCanvas(QStringLiteral("OpenReference"),
                     {{QStringLiteral("pos"), QPointF(win)},
                      {QStringLiteral("note"), recordValue(n->note())}});
        return;
    }
    if (n->audioFrame().contains(p)) {
        // The audio icon toggles the note's recordings when the click did not play already.
        QlBookNote *note = n->note();
        const QStringList audio = note ? note->getAudioLst() : QStringList();
        // If playWithNote has run for this click, starting the list here would toggle the sound a
        // second time.
        if (!audio.isEmpty() && !SpeechService::shared().speaking() && !played) {
            // The callback holds its own reference, so the database tool lives as long as the
            // player may ask for media.
            std::shared_ptr<QlModelTool> t = tool;
            NotePlayer::sharedInstance().playStopAudioList(
                audio, note->noteid(),
                [t](const QString &hash) { return t ? t->getMediaFromHash(hash) : QByteArray(); });
        }
        return;
    }
    if (!(sv && sv->readOnly)) {
        // The first click on a node opens its menu, and the next press dismisses it. If that menu
        // belonged to this node and closed less than a second ago, and the node was the one
        // selected, the click goes to the title text. A menu closed 0.4 seconds ago qualifies, one
        // closed 1.2 seconds ago does not.
        const bool secondClick =
            PopupActionMenu::dismissingViewTag() == nodeTag(n) &&
            QDateTime::currentMSecsSinceEpoch() / 1000.0 - PopupActionMenu::dismissingDate() < 1 &&
            host->isNoteEditable(this, n->noteid()) && selectedBefore == 1 && !rightClick;
        if (secondClick) {
            int hotWord = 0;
            if (std::optional<QString> word = n->checkTapHotWords(p, &hotWord)) {
                processHotString(*word, hotWord, p);
                return;
            }
            if (n->checkTapCharIndex(p) && !host->sketchModeInMap(this)) {
                // Waits half a second so that handleDTapAt can cancel it when the click turns out
                // to be part of a double click.
                DelayedCall::perform(this, QStringLiteral("titleHighlight"), 500,
                                     [this] { titleHighlight(); });
                return;
            }
        }
        if (menu && !mapOpened) {
            m_lastContextPoint = p;
            showNodeMenu(n);
        }
        return;
    }
    const bool showsAll = sv && sv->miniMapShowsAllTopic();
    // From here on the map is read-only. A plain click reloads it around the note, unless a link
    // was followed, a search is on or the whole topic is shown.
    if (!linkClick && sv && !sv->focusSearchMode() && !showsAll) {
        postToCanvas(QStringLiteral("ReloadForumMindMap"),
                     {{QStringLiteral("note"), recordValue(n->note())}});
        if (!donated)
            donate(n->note());
        return;
    }
    if (!showsAll)
        return;
    // A note of another document than the reader's brings that document forward first.
    if (QlBookNote *note = n->note();
        note && !QlDocIdentity::isEqualToMd5(note->bookmd5(), host->readerDocument(this)))
        postToCanvas(QStringLiteral("ChangeCurrentTopic"),
                     {{QStringLiteral("topicid"), host->notebookPaneTopic(this)},
                      {QStringLiteral("bookmd5"), note->bookmd5()},
                      {QStringLiteral("sync"), true}});
    postToCanvas(QStringLiteral("openLinkWithNote"), {{QStringLiteral("noteid"), n->noteid()},
                                                      {QStringLiteral("noswitch"), true},
                                                      {QStringLiteral("nomenu"), true}});
}

// ---- Double clicks ----

void MindMapCanvas::handleDTapAt(const QPointF &p)
{
    // In multi-selection mode a double click leaves the mode and does nothing else. Otherwise it
    // drops a title edit pending from the clicks before it, then looks for a node, a sketch or
    // empty space.
    MindMapScrollView *sv = m_parentScrollView;
    MapBoardHost *host = MapBoardHost::installed();
    if (m_shiftMode) {
        emptySelection();
        postToCanvas(QStringLiteral("ToggleEditMode"), {});
        return;
    }
    DelayedCall::cancel(this, QStringLiteral("titleHighlight"));
    if (sv && sv->readOnly)
        return;
    dismissPopupMenu(true);
    host->dismissBookTips(this);
    const double z = zoomScale();
    bool sketchHit = false;
    // A copy of the list, because selecting a node or handling the click may change m_notes during
    // the walk.
    const std::vector<NodePtr> nodes = m_notes;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        MindMapNote *n = it->get();
        if (n->isHidden())
            continue;
        if ((sketchHit ? n->innerFrame() : n->frame()).contains(p)) {
            nodeDoubleTap(n, p);
            return;
        }
        if (testDrawingInRect(QRectF(p.x() - 10 / z, p.y() - 10 / z, 20 / z, 20 / z), n) ||
            n->sketchFrame().adjusted(-10, -10, 10, 10).contains(p)) {
            // As with a single click, the walk goes on after a sketch hit, and the nodes below are
            // then tested by inner frame.
            setSelViewLst({MapSelEntry{*it}});
            sketchHit = true;
        }
    }
    if (sketchHit && m_focusNote) {
        focusCurrentNote();
        return;
    }
    if (!host->isNoteEditable(this, QString()) || (sv && sv->focusSearchMode()))
        return;
    QlBookNote *focus = sv ? sv->topicFocusNote() : nullptr;
    // With the map focused on an ordinary note, a double click on empty space goes to focusDraft;
    // otherwise it creates a new group at the point.
    if (focus && !focus->draft() && sv && sv->currNote().isEmpty()) {
        focusDraft();
        return;
    }
    createNewGroupAt(p);
}

// Tries the possible meanings in turn and returns at the first that fits: a link marker, the
// document, a draft map, a hot word, focusing and title editing. Opening the document is also the
// last resort.
void MindMapCanvas::nodeDoubleTap(MindMapNote *n, const QPointF &p)
{
    MindMapScrollView *sv = m_parentScrollView;
    MapBoardHost *host = MapBoardHost::installed();
    m_focusNote = n;
    QlBookNote *T = n->note();
    if (std::optional<LinkedNoteHit> link = n->linkNoteFromPos(p); link && link->note)
        T = link->note;
    // The same exclusions as in nodeTap: the node's own note and notes merged into it are not
    // treated as links.
    if (T && T != n->note() && T->noteid() != n->noteid() &&
        !(!T->groupnoteid().isEmpty() && !T->draft())) {
        // The first click of the pair may have scheduled the floating map, which must not open on
        // top of the document.
        m_floatLinkNote.clear();
        DelayedCall::cancel(this, QStringLiteral("delayOpenFloat"));
        const QVariantMap info{{QStringLiteral("noteid"), T->noteid()},
                               {QStringLiteral("topicid"), T->topicid()},
                               {QStringLiteral("noselect"), false},
                               {QStringLiteral("focus"), true},
                               {QStringLiteral("delay"), 0.2},
                               {QStringLiteral("checkBook"), true}};
        DelayedCall::perform(this, QStringLiteral("delayOpenBookDigest"), 100, [this, info] {
            QVariantMap copy = info;
            copy.insert(QStringLiteral("FromNotebook"), true);
            postToCanvas(QStringLiteral("OpenBookDigestView"), copy);
        });
        return;
    }
    QlBookNote *note = n->note();
    if (!note)
        return;
    // The badge stands for the place in the document, and a note that cannot be edited has no
    // title editing to offer, so both go there.
    if (n->badgeFrame().contains(p) || !host->isNoteEditable(this, note->noteid())) {
        openInDocument(n);
        return;
    }
    auto tool = sv ? sv->dbTool() : QlModelTool::globalInstance();
    if (note->draft() && sv && sv->currNote().isEmpty()) {
        postToCanvas(QStringLiteral("OpenDraftMindMap"),
                     {{QStringLiteral("note"), recordValue(note)},
                      {QStringLiteral("topic"),
                       recordValue(tool->getTopicFromId(sv->currTopic()))},
                      {QStringLiteral("draft"), true}});
        return;
    }
    // The note refers to a draft. If that draft is in the notebook pane's topic it opens as a
    // draft map, otherwise in the floating map with its own topic.
    if (QlBookNote *ref = note->refNote(); ref && ref->draft() && sv && sv->currNote().isEmpty()) {
        QlTopic *topic = tool->getTopicFromId(ref->topicid());
        if (ref->topicid() == host->notebookPaneTopic(this))
            postToCanvas(QStringLiteral("OpenDraftMindMap"),
                         {{QStringLiteral("note"), recordValue(ref)},
                          {QStringLiteral("topic"), recordValue(topic)},
                          {QStringLiteral("draft"), true}});
        else
            postToCanvas(QStringLiteral("OpenFloatMindMap"),
                         {{QStringLiteral("note"), recordValue(ref)},
                          {QStringLiteral("topic"), recordValue(topic)},
                          {QStringLiteral("showAllTopic"), true},
                          {QStringLiteral("noParentDraft"), true}});
        return;
    }
    int hotWord = 0;
    if (std::optional<QString> word = n->checkTapHotWords(p, &hotWord)) {
        processHotString(*word, hotWord, p);
        return;
    }
    // Drawing on the map, a double click may focus the map on the node instead.
    if (host->sketchModeInMap(this) && host->doubleClickFocus(this)) {
        // The node already frames the focus, so focusing it again would change nothing; the draft
        // is focused instead.
        if (n->flags().focusGroupMode)
            focusDraft();
        else
            focusCurrentNote();
        return;
    }
    if (n->checkTapCharIndex(p)) {
        // No waiting here, unlike after a single click, as the double click has already been
        // recognised.
        DelayedCall::perform(this, QStringLiteral("titleHighlight"), 0,
                             [this] { titleHighlight(); });
        return;
    }
    openInDocument(n);
}

void MindMapCanvas::openInDocument(MindMapNote *n)
{
    QlBookNote *note = n->note();
    if (!note)
        return;
    // The id the note has on the book is preferred, with the note's own id when there is none.
    const QString noteid = note->noteidOnBook().isEmpty() ? note->noteid() : note->noteidOnBook();
    const QVariantMap info{{QStringLiteral("topicid"), note->topicid()},
                           {QStringLiteral("noselect"), false},
                           {QStringLiteral("NoteClick"), true},
                           {QStringLiteral("hasNoteLine"),
                            MapBoardHost::installed()->cardHasNoteLine(this)},
                           {QStringLiteral("noteid"), noteid}};
    // Shares its name with the call in nodeDoubleTap, so both ways of opening the document are
    // scheduled under one name.
    DelayedCall::perform(this, QStringLiteral("delayOpenBookDigest"), 100, [this, info] {
        QVariantMap copy = info;
        copy.insert(QStringLiteral("FromNotebook"), true);
        postToCanvas(QStringLiteral("OpenBookDigestView"), copy);
    });
}

void MindMapCanvas::processHotString(const QString &string, int hotWord, const QPointF &p)
{
    // The canvas point is scaled to widget pixels and mapped to the window, which is the system
    // the receiver gets the position in.
    const QPoint win = mapTo(window(), (p * zoomScale()).toPoint());
    postToCanvas(QStringLiteral("OpenHotword"), {{QStringLiteral("string"), string},
                                                 {QStringLiteral("hotWord"), hotWord},
                                                 {QStringLiteral("pos"), QPointF(win)}});
}

// Starts title editing at a canvas point that is in view. Nodes are tried from the last to the
// first, and one without text at the point is passed over, so a node beneath it can still be
// chosen.
void MindMapCanvas::startEditAtPoint(const QPointF &p)
{
    DelayedCall::cancel(this, QStringLiteral("titleHighlight"));
    MindMapScrollView *sv = m_parentScrollView;
    if (sv && !sv->visibleCanvasRect().contains(p))
        return;
    MapBoardHost *host = MapBoardHost::installed();
    for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it) {
        MindMapNote *n = it->get();
        if (n->isHidden() || !n->frame().contains(p) || !host->isNoteEditable(this, n->noteid()) ||
            !n->checkTapCharIndex(p))
            continue;
        m_focusNote = n;
        setSelViewLst({MapSelEntry{*it}});
        int hotWord = 0;
        // A hot word under the point is opened in place of editing the title.
        if (std::optional<QString> word = n->checkTapHotWords(p, &hotWord)) {
            processHotString(*word, hotWord, p);
        } else {
            DelayedCall::perform(this, QStringLiteral("titleHighlight"), 500,
                                 [this] { titleHighlight(); });
        }
        return;
    }
}

// ---- Hand scroll, system drag and rubber band ----

void MindMapCanvas::updateCursor()
{
    if (activeState(m_longG) || activeState(m_panGSpace) || spaceHeld())
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

// Scrolls the map by hand. The canvas point grabbed at the start is kept under the pointer.
void MindMapCanvas::handleLongPress(GestureRecognizer *g)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    const double z = zoomScale();
    switch (g->state()) {
    case GestureRecognizer::State::Began:
        setCursor(Qt::OpenHandCursor);
        m_dragStartPosition = gestureCanvasPoint(g, true);
        break;
    case GestureRecognizer::State::Changed: {
        setCursor(Qt::OpenHandCursor);
        // The distance is measured on the canvas, which the previous step has already scrolled, so
        // it is only what remains. Grabbed at 100 with the pointer now over 110 at zoom 2, the
        // offset drops by 20 and 100 is under the pointer again.
        const QPointF d = toCanvas(g->locationInView(this)) - m_dragStartPosition;
        sv->innerScrollView()->setContentOffset(sv->innerScrollView()->contentOffset() - d * z);
        break;
    }
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

// Acts once, when the drag begins: it draws the node into a picture, collects the other selected
// nodes and posts it all for the system drag.
void MindMapCanvas::handleDrag(GestureRecognizer *g)
{
    if (g->state() != GestureRecognizer::State::Began)
        return;
    MindMapScrollView *sv = m_parentScrollView;
    MapBoardHost *host = MapBoardHost::installed();
    const QPointF start = gestureCanvasPoint(g, true);
    MindMapNote *hit = nullptr;
    NodePtr hitPtr;
    for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it)
        if (!(*it)->isHidden() && (*it)->innerFrame().contains(start)) {
            hit = it->get();
            hitPtr = *it;
            break;
        }
    if (!hit)
        return;
    if (!host->isNoteEditable(this, QString()) || host->studyMode(this) != 2 ||
        host->isNarrowMode(this))
        return;
    if (host->displayMode(this) == 2)
        host->resizeBoardRight(this);
    const double z = zoomScale();
    // Gives a node's inner frame in window coordinates, with its size scaled by the zoom.
    auto winRect = [&](MindMapNote *n) {
        const QRectF r = n->innerFrame();
        const QPoint tl = mapTo(window(), (r.topLeft() * z).toPoint());
        return QRectF(QPointF(tl), r.size() * z);
    };
    const qreal scale = devicePixelRatioF();
    const QRectF inner = hit->innerFrame();
    // The picture has as many pixels as the screen needs, and at least one each way, since an
    // image of size zero cannot be painted on.
    QImage picture((inner.size() * scale).toSize().expandedTo(QSize(1, 1)),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        // A child's published frame counts from its parent's frame origin.
        const QPointF base = hit->parentNote() ? hit->parentNote()->frame().topLeft() : QPointF();
        // Puts the corner of the inner frame at the picture's origin. With the parent at (100,50)
        // and the inner frame at (130,70), the cell draws at (30,20) and the shift is (-30,-20).
        painter.translate(base - inner.topLeft());
        auto tool = sv ? sv->dbTool() : QlModelTool::globalInstance();
        drawTreeStill(&painter, hit->drawCell(), inner.translated(-base),
                      sv ? sv->environment() : hit->environment(), tool.get(),
                      m_tiledView ? m_tiledView->mapLayer().imageCache().get() : nullptr);
    }
    // Pictures, rectangles and note ids are three lists in the same order, with the node under the
    // pointer first. An entry added to one must be added to the others.
    QVariantList images{picture};
    QVariantList rects{winRect(hit)};
    QVariantList notes{hit->noteid()};
    if (isSelected(hit)) {
        const QColor blend = sv ? sv->environment().highlightBlendColor : QColor(Qt::white);
        for (const MapSelEntry &e : m_sel) {
            if (e.note.get() == hit || e.note->noteid().isEmpty())
                continue;
            // The other selected nodes travel as plain coloured boxes of their size; only the
            // grabbed node is really drawn.
            QImage placeholder((e.note->innerFrame().size() * scale).toSize().expandedTo(QSize(1, 1)),
                               QImage::Format_ARGB32_Premultiplied);
            placeholder.fill(blend);
            images << placeholder;
            rects << winRect(e.note.get());
            notes << e.note->noteid();
        }
    } else {
        // Dragging a node outside the selection carries that node alone, so the old selection is
        // dropped.
        setSelViewLst({});
    }
    const QPoint pos = mapTo(window(), g->locationInView(this).toPoint());
    postToCanvas(QStringLiteral("StartDraggingMindMapNote"),
                 {{QStringLiteral("draggingPosition"), QPointF(pos)},
                  {QStringLiteral("images"), images},
                  {QStringLiteral("rects"), rects},
                  {QStringLiteral("notes"), notes},
                  {QStringLiteral("cutmode"), sv && sv->focusSearchMode()}});
}

} // namespace mindmap
