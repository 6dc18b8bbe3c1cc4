// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapCanvas.h"

#include "MapAccessibility.h"
#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <db/QlModelTool.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Record.h>
#include <platform/ui/GestureRouter.h>

#include <algorithm>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>

namespace mindmap {

// A null record gives an invalid QVariant rather than one holding an empty id.
QVariant recordValue(store::Record *record)
{
    return record ? QVariant::fromValue(record->objectId()) : QVariant();
}

MindMapCanvas::MindMapCanvas(const QSizeF &size, QWidget *container, QWidget *parent)
    : QWidget(parent), m_canvasSize(size)
{
    installMapAccessibility(); // before anything asks for the canvas's accessible object
    setAccessibleName(tr("Mind map canvas"));
    // Tab reaches the map as it reaches every other pane, so its keys are a keyboard's too.
    setFocusPolicy(Qt::StrongFocus);
    resize(size.toSize());
    // Gestures are recognised on the container when there is one, so their points may be in its
    // coordinates; gestureCanvasPoint() maps them back.
    buildRecognizers(container ? container : this);

    makeTiledView();

    // Created after the tiled view, so Qt stacks it above the tiles. loadTiledView() has to
    // restore that order when it makes a new tiled view.
    m_overlay = new MapSelectionOverlay(this);
    m_overlay->setGeometry(rect());

    m_drag = std::make_unique<MapDrag>();
    m_dropFocusView = new QWidget(this);
    m_dropFocusView->setObjectName(QStringLiteral("dropFocusView"));
    m_dropFocusView->setStyleSheet(
        QStringLiteral("#dropFocusView { background: rgba(255, 60, 60, 60); "
                       "border: 3px solid rgba(255, 60, 60, 200); border-radius: 8px; }"));
    m_dropFocusView->setAttribute(Qt::WA_StyledBackground);
    // Lets mouse events pass through the drop highlight to the canvas beneath it.
    m_dropFocusView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropFocusView->setGeometry(0, 0, 100, 100);
    m_dropFocusView->hide();

    // Comes after the tiled view and the overlay exist, because the handlers registered here work
    // on them.
    observe();
    connect(this, &MindMapCanvas::nodeButtonPressed, this, &MindMapCanvas::nodeButtonAction);
}

MindMapScrollView *MindMapCanvas::parentScrollView() const
{
    return m_parentScrollView;
}

// Notifications, menus and edits can arrive while no view is set, so the methods that use it test
// for null first.
void MindMapCanvas::setParentScrollView(MindMapScrollView *view)
{
    m_parentScrollView = view;
}

// Delayed calls and notification handlers capture this as a raw pointer; both have to be withdrawn
// here, or one firing later would run on a destroyed canvas.
MindMapCanvas::~MindMapCanvas()
{
    DelayedCall::cancelAll(this);
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// Every recognizer goes through add, so all of them ask gestureRecognizerShouldBegin() before they
// start. That is the one place to look when a gesture has to be kept from starting.
void MindMapCanvas::buildRecognizers(QWidget *container)
{
    GestureRouter *router = GestureRouter::routerForView(container);
    auto shouldBegin = [this](GestureRecognizer *g) { return gestureRecognizerShouldBegin(g); };
    auto add = [&](GestureRecognizer *g, auto handler) {
        g->setShouldBegin(shouldBegin);
        router->addGestureRecognizer(g);
        connect(g, &GestureRecognizer::triggered, this, handler);
    };
    m_longG = new LongPressGestureRecognizer;
    m_longG->setMinimumPressDuration(600);
    add(m_longG, [this](GestureRecognizer *g) { handleLongPress(g); });
    m_panGSpace = new PanGestureRecognizer;
    // This pan shares the long press's handler, so handleLongPress() must cope with both kinds of
    // recognizer.
    add(m_panGSpace, [this](GestureRecognizer *g) { handleLongPress(g); });
    m_panGDrag = new PanGestureRecognizer;
    add(m_panGDrag, [this](GestureRecognizer *g) { handleDrag(g); });
    m_panG = new PanGestureRecognizer;
    add(m_panG, [this](GestureRecognizer *g) { handlePan(g); });
    m_panG2 = new PanGestureRecognizer;
    add(m_panG2, [this](GestureRecognizer *g) { handlePan(g); });
    // Both pans end in handlePan(); making one wait for the other to fail keeps a single movement
    // from being handled twice.
    m_panG->requireGestureRecognizerToFail(m_panG2);
    m_tapG = new TapGestureRecognizer;
    add(m_tapG, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleTapAt(toCanvas(g->locationInView(this)));
    });
    m_dTapG = new TapGestureRecognizer;
    m_dTapG->setNumberOfTapsRequired(2);
    add(m_dTapG, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleDTapAt(toCanvas(g->locationInView(this)));
    });
    // A single click waits until it cannot be a double click; drags wait for the click.
    m_tapG->requireGestureRecognizerToFail(m_dTapG);
    // Together with the two rules above this forms a chain: double tap, then single tap, then
    // m_panG2, then m_panG, each waiting for the one before it to fail. A rule in the opposite
    // direction would make them wait for one another.
    m_panG2->requireGestureRecognizerToFail(m_tapG);
}

// Called once from the constructor. The editing and video handlers register first, then those for
// redrawing, zooming and starting an edit.
void MindMapCanvas::observe()
{
    observeEditing();
    observeVideo();
    auto *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("RedrawMindMap"), nullptr,
                        [this](const Notification &n) {
                            if (!window() || !m_parentScrollView ||
                                m_parentScrollView->currTopic().isEmpty())
                                return;
                            // Matched by topic rather than by sender, so each canvas that shows
                            // the topic repaints, whichever one posted it.
                            if (n.userInfo.value(QStringLiteral("topicid")).toString() ==
                                    m_parentScrollView->currTopic() &&
                                m_tiledView)
                                m_tiledView->setNeedsDisplay();
                        });
    center->addObserver(this, QStringLiteral("ReloadTiledView"), nullptr,
                        [this](const Notification &n) {
                            // Neither sender nor topic is checked, so this reaches every canvas; a
                            // missing delay counts as 0.
                            reloadTiledView(n.userInfo.value(QStringLiteral("delay")).toDouble());
                        });
    center->addObserver(this, QStringLiteral("ZoomToFit"), nullptr, [this](const Notification &n) {
        if (CheckNotify::checkNotifyObject(this, &n))
            zoomToFit();
    });
    center->addObserver(this, QStringLiteral("SmartZoomFromWindow"), nullptr,
                        [this](const Notification &n) {
                            if (!CheckNotify::checkNotifyObject(this, &n) || !window() ||
                                !m_parentScrollView)
                                return;
                            const QPointF win =
                                n.userInfo.value(QStringLiteral("location")).toPointF();
                            // The point arrives in window coordinates and is mapped twice: into
                            // the scroll view, to drop points outside the visible pane, and into
                            // the canvas, to zoom there. Testing the canvas alone would not do, as
                            // it can extend beyond what the pane shows.
                            const QPoint inView = m_parentScrollView->mapFrom(
                                window(), win.toPoint());
                            if (!m_parentScrollView->rect().contains(inView))
                                return;
                            smartZoomAt(toCanvas(mapFrom(window(), win.toPoint())));
                        });
    center->addObserver(this, QStringLiteral("DoubleClickZizidozevu"), nullptr,
                        [this](const Notification &n) {
                            if (!CheckNotify::checkNotifyObject(this, &n))
                                return;
                            // When the sender is a widget, pos is in its coordinates and goes
                            // through global ones to reach this canvas. Otherwise pos is taken as
                            // a point of this canvas widget already.
                            auto *board = qobject_cast<QWidget *>(n.object);
                            const QPointF pos = n.userInfo.value(QStringLiteral("pos")).toPointF();
                            const QPointF inCanvas =
                                board ? QPointF(mapFromGlobal(board->mapToGlobal(pos.toPoint())))
                                      : pos;
                            startEditAtPoint(toCanvas(inCanvas));
                        });
}

// The inner scroll view's scale is the authority. Without one, the scale follows from the widget's
// width: 1500 pixels for a canvas 1000 wide gives 1.5, and a canvas of no width gives 1.0 instead
// of a division by zero.
double MindMapCanvas::zoomScale() const
{
    if (m_parentScrollView && m_parentScrollView->innerScrollView())
        return m_parentScrollView->innerScrollView()->zoomScale();
    return m_canvasSize.width() > 0 ? width() / m_canvasSize.width() : 1.0;
}

// Node frames are in unscaled canvas units, so widget points pass through here before being
// compared with them: at zoom 2, (300, 80) becomes (150, 40). A scale of zero or less returns the
// point unchanged.
QPointF MindMapCanvas::toCanvas(const QPointF &widgetPoint) const
{
    const double z = zoomScale();
    return z > 0 ? widgetPoint / z : widgetPoint;
}

// With start set, a pan answers with the point where it began, mapped from the recognizer's own
// view if that is not the canvas. Other recognizers have no such point here and give their current
// location even when start is set.
QPointF MindMapCanvas::gestureCanvasPoint(GestureRecognizer *g, bool start) const
{
    if (start)
        if (auto *pan = qobject_cast<PanGestureRecognizer *>(g)) {
            QWidget *v = g->view();
            const QPointF p = v && v != this ? QPointF(mapFrom(v, pan->startPoint().toPoint()))
                                             : pan->startPoint();
            return toCanvas(p);
        }
    return toCanvas(g->locationInView(const_cast<MindMapCanvas *>(this)));
}

// Only records the unscaled size; the widget itself is not resized here, so the caller has to keep
// the two in step. zoomScale() divides by this width when there is no scroll view.
void MindMapCanvas::setCanvasSize(const QSizeF &size)
{
    m_canvasSize = size;
}

// No layout manages the tiles and the overlay, so they are stretched over the canvas by hand. The
// tiled view can be null here between reloadTiledView() and loadTiledView().
void MindMapCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_tiledView)
        m_tiledView->setGeometry(rect());
    if (m_overlay)
        m_overlay->setGeometry(rect());
    updateVisibleButtons();
}

// The new list has to be in place before the links are filtered against it. Both caches are
// dropped because they were built from the old nodes.
void MindMapCanvas::setNotes(std::vector<NodePtr> notes)
{
    m_notes = std::move(notes);
    // Links borrow their ends: those of nodes no longer listed go now, not at the next links.
    m_links = linksAmong(m_links, m_notes);
    m_tappingLinks = linksAmong(m_tappingLinks, m_notes);
    m_hitCache.reset();
    m_neighbourCache.reset();
    if (m_tiledView)
        m_tiledView->mapLayer().setNotes(m_notes);
    // Screen readers list the nodes as the canvas's children: tell them the list changed.
    if (QAccessible::isActive()) {
        // Sent only while assistive technology is active, which spares the work otherwise.
        QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
}

// Replaces the links of the current nodes, so the nodes these links point to should already have
// been handed over through setNotes().
void MindMapCanvas::setLinks(std::vector<LinkPtr> links)
{
    m_links = std::move(links);
    // The connectors under the last tap point at the nodes of the load they came from.
    m_tappingLinks.clear();
    m_hitCache.reset();
    if (m_tiledView)
        m_tiledView->mapLayer().setLinks(m_links);
}

void MindMapCanvas::setReverseMap(QHash<QString, std::vector<LinkPtr>> map)
{
    // Kept here as well as passed to the layer, because loadTiledView() has to fill a new layer
    // from it.
    m_reverse = std::move(map);
    if (m_tiledView)
        m_tiledView->mapLayer().setReveseMap(m_reverse);
}

// Searches from the back, so if several nodes carry the same id the last one listed wins: among A,
// B and a second A, asking for A returns the second. An empty id finds nothing.
MindMapNote *MindMapCanvas::nodeForNoteId(const QString &noteid) const
{
    if (noteid.isEmpty())
        return nullptr;
    for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it)
        if ((*it)->noteid() == noteid)
            return it->get();
    return nullptr;
}

// Repaints only rect unless a node in note's subtree is tied to a link. A link can run far outside
// rect, so the whole view is then repainted to avoid leaving stale pieces of the old line.
void MindMapCanvas::setNeedsDisplayInRect(const QRectF &rect, MindMapNote *note)
{
    if (!m_tiledView)
        return;
    bool links = false;
    if (note) {
        // A node counts as linked if the reverse map has its id or if it is the source of a link
        // in m_links. The first hit settles it.
        for (MindMapNote *n : note->getAllNotes(false))
            if (m_reverse.contains(n->noteid()) || [&] {
                    for (const LinkPtr &l : m_links)
                        if (l->srcNote == n)
                            return true;
                    return false;
                }()) {
                links = true;
                break;
            }
    }
    if (links)
        m_tiledView->setNeedsDisplay();
    else
        m_tiledView->setNeedsDisplayInRect(rect);
}

// The old view goes at once and the new one comes after the delay. In between m_tiledView is null,
// which is why the other methods test it before use; what they store meanwhile is handed over by
// loadTiledView().
void MindMapCanvas::reloadTiledView(double delaySeconds)
{
    if (m_tiledView) {
        m_tiledView->removeFromSuperview();
        m_tiledView->deleteLater();
        m_tiledView = nullptr;
    }
    DelayedCall::perform(this, QStringLiteral("loadTiledView"), int(delaySeconds * 1000),
                         [this] { loadTiledView(); });
}

void MindMapCanvas::loadTiledView()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *win = window();
    // A parentless canvas is its own window(), so win != this means it has not been placed in a
    // real window yet.
    const bool ready = win && win->isVisible() && win != this &&
                       (!app || !app->appInBackground(qobject_cast<QlWindow *>(win)));
    if (!ready) {
        // Tries again every 500 ms until the window is visible and not in the background, so no
        // tiles are built for a map that nobody can see.
        DelayedCall::perform(this, QStringLiteral("loadTiledView"), 500,
                             [this] { loadTiledView(); });
        return;
    }
    // Another load may already have built the view; a second one would leave the first behind as a
    // stray child.
    if (m_tiledView)
        return;
    makeTiledView();
    // A new child is stacked on top of its siblings, so it is moved below the overlay to keep the
    // selection visible above the tiles.
    m_tiledView->stackUnder(m_overlay);
    // The fresh layer starts without content, so notes, links, reverse map and selection are given
    // to it from the canvas's own members before the tiles are laid out.
    m_tiledView->mapLayer().setNotes(m_notes);
    m_tiledView->mapLayer().setLinks(m_links);
    m_tiledView->mapLayer().setReveseMap(m_reverse);
    m_tiledView->mapLayer().setSelNotes(m_layerSelIds);
    m_tiledView->delayShowTiled();
    m_tiledView->layoutTiles(zoomScale());
    m_tiledView->setNeedsDisplay();
}

void MindMapCanvas::makeTiledView()
{
    m_tiledView = new MindMapTiledViewCV(this);
    // A function rather than a number, so the view can ask for the current scale whenever it needs
    // it.
    m_tiledView->setZoomSource([this] { return zoomScale(); });
    // Mouse input belongs to the canvas and its recognizers; the tiles only draw.
    m_tiledView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tiledView->setGeometry(rect());
    m_tiledView->setRichCommentRendered([this](const QRectF &r) { richCommentRendered(r); });
}

// Runs when a rich comment in rect has finished rendering. Nodes there that draw an HtmlNote are
// measured again; if none changed size, repainting rect is enough, otherwise the trees of the
// changed nodes are laid out anew.
void MindMapCanvas::richCommentRendered(const QRectF &rect)
{
    std::vector<std::pair<MindMapNote *, TreeGrowth>> resized; // with how its tree lay before
    for (const NodePtr &n : m_notes) {
        if (n->isHidden() || !n->frame().intersects(rect))
            continue;
        const auto &shown = n->content().drawComments;
        if (std::none_of(shown.begin(), shown.end(), [](const NodeContent::DrawnComment &c) {
                return c.type() == QLatin1String("HtmlNote");
            }))
            continue;
        const QSizeF before = n->frame().size();
        // Has to be taken before refreshInPlace(), since it describes the tree as it lay with the
        // old size.
        const TreeGrowth growth(this, n.get());
        n->refreshInPlace();
        if (n->frame().size() != before)
            resized.emplace_back(n.get(), growth);
    }
    if (resized.empty() && m_tiledView)
        m_tiledView->setNeedsDisplayInRect(rect);
    // Done after the loop, so that no node is moved while frames are still being tested against
    // rect.
    for (const auto &[n, growth] : resized)
        relayoutAfterEdit(n, growth);
}

void MindMapCanvas::refreshDBIfNeeded()
{
    // Comes first, so that the refreshes below do not read from the tool's old cache.
    if (auto tool = m_parentScrollView ? m_parentScrollView->dbTool() : nullptr)
        tool->clearAppleScriptCache();
    if (m_parentScrollView)
        m_parentScrollView->updateMindMapBounds();
    // Beside the outline the pane reloads the outline from the map's edit, once for a burst.
    const QWidget *asker = m_parentScrollView ? static_cast<const QWidget *>(m_parentScrollView.data())
                                              : this;
    if (MapBoardHost::installed()->notebookPaneMixMode(asker))
        DelayedCall::perform(this, QStringLiteral("delayRefreshMap"), 200,
                             [this] { delayRefreshMap(); });
    else
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapDirty"),
                                                                  this);
    AppDelegate *app = AppDelegate::sharedInstance();
    // Other windows are told only when more than one is active, and after 200 ms, so the edit at
    // hand does not wait for them.
    if (app && app->windowsInActive().size() > 1)
        DelayedCall::perform(this, QStringLiteral("delayRefreshOthers"), 200,
                             [this] { delayRefreshOthers(); });
}

void MindMapCanvas::delayRefreshMap()
{
    postToCanvas(QStringLiteral("RefreshMap"), {{QStringLiteral("flags"), 2}});
}

// Carries onlyOthers so that receivers can tell it from delayRefreshDB(), which posts the same
// name and topic without that flag.
void MindMapCanvas::delayRefreshOthers()
{
    postToCanvas(QStringLiteral("RefreshAfterDBChange"),
                 {{QStringLiteral("topicid"), m_parentScrollView ? m_parentScrollView->currTopic()
                                                                 : QString()},
                  {QStringLiteral("onlyOthers"), true}});
}

void MindMapCanvas::delayRefreshDB()
{
    postToCanvas(QStringLiteral("RefreshAfterDBChange"),
                 {{QStringLiteral("topicid"), m_parentScrollView ? m_parentScrollView->currTopic()
                                                                 : QString()}});
}

// Names a topic explicitly and has no sender, so unlike delayRefreshDB() it is not tied to this
// canvas or to its current topic.
void MindMapCanvas::delayRefreshDBTopic(const QString &topicid)
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr, {{QStringLiteral("topicid"), topicid}});
}

// Passes this canvas as the notification's object, which is what lets observers work out whether
// it concerns them.
void MindMapCanvas::postToCanvas(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void MindMapCanvas::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu key opens the chosen node's menu, or the menu of the empty space in the middle
    // of the pane: its press comes at the middle of the whole canvas, far out of sight.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (m_sel.size() == 1 && m_sel.front().note) {
            // A node's frame is in canvas units already, so unlike the other two points it must
            // not go through toCanvas().
            rightClickAt(m_sel.front().note->frame().center());
        } else {
            // visibleRegion() leaves out what the pane clips away, so its centre is a point the
            // user can see.
            const QRect shown = visibleRegion().boundingRect();
            rightClickAt(toCanvas(QPointF(shown.center())));
        }
        event->accept();
        return;
    }
    rightClickAt(toCanvas(event->pos()));
    event->accept();
}

bool MindMapCanvas::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Keys are included because the cursor may have to change while the mouse rests. The event
        // still goes on to QWidget, so nothing is consumed here.
        updateCursor();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Without a scroll view the answer is no, as it is in a read-only view, during a focus search and
// in the mini map.
bool MindMapCanvas::canEditMap() const
{
    return m_parentScrollView && !m_parentScrollView->readOnly &&
           !m_parentScrollView->focusSearchMode() && !m_parentScrollView->inMiniMap();
}

} // namespace mindmap
