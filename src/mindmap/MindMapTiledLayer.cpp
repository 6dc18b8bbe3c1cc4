// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapTiledLayer.h"

#include "MindMapNote.h"
#include "SketchDrawing.h"
#include "TreeDrawer.h"

#include <db/QlModelTool.h>

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

namespace mindmap {

namespace {

// Falls back to 1 when the application has no primary screen, so the image cache and the scene get
// a usable scale.
float mainScreenScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? float(screen->devicePixelRatio()) : 1.0f;
}

} // namespace

MindMapTiledLayerCV::MindMapTiledLayerCV(TiledLayerOwner *owner,
                                         std::unique_ptr<TiledLayerQueues> queues)
    : m_cache(NodeImageCache::forScreenScale(mainScreenScale())),
      m_provider(std::make_shared<StandardTileProvider>())
{
    m_provider->tileSizeX = m_provider->tileSizeY = 512;
    m_provider->delegate = this;
    m_layer = std::make_unique<TiledLayer>(owner, std::move(queues));
    m_layer->setProvider(m_provider);
    m_layer->setMaxConcurrentCount(3);
    // A pan then finds the next screen drawn already.
    m_layer->setDrawAhead(true);
    // The space around and between a map's trees costs a colour, not an image, per tile.
    m_layer->setSolidTiles(true);
    m_env = MapEnvironment::fromApplication();
    m_palette = MapPalette::fromApplication();
    // drawInContext uses the scene without a null check, so a first one has to exist before the
    // layer asks for a tile.
    publishScene();
}

MindMapTiledLayerCV::~MindMapTiledLayerCV()
{
    // Draws in flight use this object: the layer cancels and waits for them first.
    m_layer.reset();
}

void MindMapTiledLayerCV::setNotes(std::vector<NodePtr> notes)
{
    m_notes = std::move(notes);
    // The scene's links read their ends: only those of listed (living) nodes are kept.
    m_links = linksAmong(m_links, m_notes);
    publishScene();
}

void MindMapTiledLayerCV::setLinks(std::vector<LinkPtr> links)
{
    m_links = std::move(links);
    publishScene();
}

// An invalid colour is stored as it is and resolved only in publishScene, so that a later
// setPalette also changes the background.
void MindMapTiledLayerCV::setMindmapColor(const QColor &color)
{
    m_color = color;
    publishScene();
}

void MindMapTiledLayerCV::setDrawing(std::shared_ptr<const ink::InkDrawing> drawing)
{
    m_drawing = std::move(drawing);
    publishScene();
}

void MindMapTiledLayerCV::setSelNotes(QSet<QString> ids)
{
    m_selected = std::move(ids);
    publishScene();
}

void MindMapTiledLayerCV::setPalette(const MapPalette &palette)
{
    m_palette = palette;
    publishScene();
}

void MindMapTiledLayerCV::setEnvironment(const MapEnvironment &env)
{
    m_env = env;
    publishScene();
}

void MindMapTiledLayerCV::setTool(std::shared_ptr<QlModelTool> tool)
{
    m_tool = std::move(tool);
    publishScene();
}

void MindMapTiledLayerCV::setDraftPreviews(bool on)
{
    m_draftPreviews = on;
    publishScene();
}

void MindMapTiledLayerCV::setImageCache(std::shared_ptr<NodeImageCache> cache)
{
    m_cache = cache ? std::move(cache) : NodeImageCache::forScreenScale(mainScreenScale());
}

void MindMapTiledLayerCV::didReceiveMemoryWarning()
{
    if (m_cache)
        m_cache->clear();
}

// Copies the setters' values into a new Scene and swaps it in atomically. A tile that has already
// loaded the previous scene keeps it alive through its own pointer and finishes with it. No tile
// is redrawn by this alone.
void MindMapTiledLayerCV::publishScene()
{
    auto s = std::make_shared<Scene>();
    std::vector<MindMapNote *> all;
    all.reserve(m_notes.size());
    for (const NodePtr &n : m_notes) {
        // Descendants are listed too, because snapshotLinks gets all the nodes; only nodes without
        // a parent become roots, and their descendants are drawn through them.
        all.push_back(n.get());
        if (n->parentNote())
            continue;
        // Settles stale subtree boxes and publishes what changed before tiles read it.
        n->allBounds();
        n->publishPending();
        // The scene holds the cell, not its present state: a tile loads the state when it draws,
        // so a node can publish a newer one without a new scene.
        s->roots.push_back(n->drawCell());
    }
    s->links = snapshotLinks(m_links, all, m_palette);
    s->palette = m_palette;
    s->env = m_env;
    s->color = m_color.isValid() ? m_color : m_palette.mindMap;
    s->bottom = m_bottom;
    s->sketchMode = m_sketchMode;
    s->drawing = m_drawing;
    s->selected = m_selected;
    s->tool = m_tool;
    s->draftPreviews = m_draftPreviews;
    s->screenScale = mainScreenScale();
    m_scene.store(std::move(s));
}

// Publishing comes first: a tile started by the redraw would otherwise read the old scene.
void MindMapTiledLayerCV::setNeedsDisplay()
{
    publishScene();
    m_layer->setNeedsDisplay();
}

void MindMapTiledLayerCV::setNeedsDisplayInRect(const QRectF &rect)
{
    publishScene();
    m_layer->setNeedsDisplayInRect(rect);
}

int MindMapTiledLayerCV::renderRef() const
{
    QMutexLocker lock(&m_renderLock);
    return m_renderRef;
}

// A null date until the first draw has ended.
QDateTime MindMapTiledLayerCV::lastRenderDate() const
{
    QMutexLocker lock(&m_renderLock);
    return m_lastRenderDate;
}

void MindMapTiledLayerCV::drawTile(Tile &tile, QPainter &painter)
{
    drawInContext(painter, tile.frame(), kInHouseTile, false, &tile);
}

void MindMapTiledLayerCV::drawLines(QPainter &painter, const QRectF &rect)
{
    const std::shared_ptr<const Scene> s = scene();
    if (s && s->links)
        drawLinks(painter, *s->links, rect, s->palette);
}

std::shared_ptr<const std::vector<SketchNode>>
MindMapTiledLayerCV::sketchNodes(const std::shared_ptr<const Scene> &s)
{
    // The walk runs under the lock: tiles that start together wait for the one walk instead of
    // each walking the whole map.
    QMutexLocker lock(&m_sketchLock);
    // The kept list holds only for the same scene object, an unchanged publication count and
    // snapshots that are still current. Since publishScene makes a new object each time, it forces
    // a new walk. m_sketchScene owns the scene it is compared with, so that address cannot be
    // reused by a newer one.
    if (m_sketchNodes && m_sketchScene == s && m_sketchPublications == DrawCell::publications() &&
        sketchNodesCurrent(*m_sketchNodes))
        return m_sketchNodes;
    // Counted before the walk: a snapshot published during it makes the next tile walk again.
    const quint64 publications = DrawCell::publications();
    auto nodes = std::make_shared<const std::vector<SketchNode>>(collectSketchNodes(s->roots));
    m_sketchScene = s;
    m_sketchPublications = publications;
    m_sketchNodes = nodes;
    return nodes;
}

// Paints from back to front: background, handwriting if it belongs at the bottom, lines, trees,
// then handwriting if it belongs on top. The scene is loaded once and used throughout, so a setter
// called meanwhile cannot mix two states in one tile.
void MindMapTiledLayerCV::drawInContext(QPainter &painter, const QRectF &rect, int flags, bool sync,
                                        const Tile *tile)
{
    {
        // The lock covers only the count and is released before drawing, so tiles can draw at the
        // same time.
        QMutexLocker lock(&m_renderLock);
        ++m_renderRef;
    }
    const std::shared_ptr<const Scene> s = scene();
    painter.fillRect(rect, s->color);
    const bool dark = s->palette.theme == QLatin1String("Gray");
    auto sketch = [&] {
        // Saved and restored so that painter changes made for the handwriting do not reach the
        // lines and trees drawn after it.
        painter.save();
        drawSketchInContext(&painter, s->drawing, s->sketchMode, *sketchNodes(s), s->selected, rect,
                            dark);
        painter.restore();
        ++m_sketchesDrawn;
    };
    if (s->bottom)
        sketch();
    if (s->links)
        drawLinks(painter, *s->links, rect, s->palette);
    DrawParams p;
    p.painter = &painter;
    p.cache = m_cache.get();
    p.clip = rect;
    p.flags = flags;
    p.sync = sync;
    p.view = m_view.lock();
    p.palette = &s->palette;
    p.env = &s->env;
    // The scene keeps its own tool alive for the length of the draw; without one the global
    // instance is used.
    p.tool = s->tool ? s->tool.get() : QlModelTool::globalInstance().get();
    p.screenScale = s->screenScale;
    p.draftPreviews = s->draftPreviews;
    // Made once, outside the loop, so all trees of this draw share the same time point. It starts
    // at the clock's epoch.
    p.renderDeadline = std::make_shared<std::chrono::steady_clock::time_point>();
    p.tile = tile;
    for (const std::shared_ptr<const DrawCell> &cell : s->roots) {
        // Leaves the loop rather than the method: the render count must still come down at the
        // end, or the map would never look settled.
        if (tile && tile->drawCancelled())
            break;
        // Loaded once per root, so the box tested below and the tree drawn come from the same
        // state. A hidden root skips its whole tree.
        const std::shared_ptr<const NodeDrawState> root = cell->load();
        if (!root || root->look->flags.hidden)
            continue;
        // Bounds 25 away from the tile still count: the grown box touching the tile is a meet.
        const QRectF reach = root->allBounds.adjusted(-25, -25, 25, 25);
        // Written out because QRectF::intersects leaves out boxes that only touch. For a tile
        // ending at x = 512, a tree starting at 537 grows to 512 and is drawn; one starting at 538
        // is not.
        if (reach.left() <= rect.right() && rect.left() <= reach.right() &&
            reach.top() <= rect.bottom() && rect.top() <= reach.bottom()) {
            drawTree(root, p);
            ++m_treesDrawn;
        }
    }
    if (!s->bottom)
        sketch();
    // Count and date change under one lock, so whoever reads a count of 0 and then the date gets
    // one no older than the end of that draw.
    QMutexLocker lock(&m_renderLock);
    --m_renderRef;
    m_lastRenderDate = QDateTime::currentDateTimeUtc();
}

// ---- Host view -----------------------------------------------------------------------------

class MindMapTiledViewCV::Invalidator final : public TileInvalidator
{
public:
    explicit Invalidator(MindMapTiledViewCV *view) : m_view(view) {}
    void invalidateMapRect(const QRectF &rect) override
    {
        if (m_view)
            m_view->setNeedsDisplayInRect(rect);
    }
    // With a callback set nothing is redrawn here; that is left to the callback.
    void richCommentRendered(const QRectF &rect) override
    {
        if (!m_view)
            return;
        if (m_view->m_richCommentRendered)
            m_view->m_richCommentRendered(rect);
        else
            m_view->setNeedsDisplayInRect(rect);
    }
    // A locked handle can outlive the view. After this call both methods above do nothing.
    void detach() { m_view = nullptr; }

private:
    MindMapTiledViewCV *m_view;
};

std::weak_ptr<TileInvalidator> MindMapTiledViewCV::invalidator() const
{
    return m_invalidator;
}

MindMapTiledViewCV::MindMapTiledViewCV(QWidget *parent)
    : QWidget(parent), m_invalidator(std::make_shared<Invalidator>(this))
{
    setAccessibleName(tr("Mind map"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_layer = std::make_unique<MindMapTiledLayerCV>(this);
    m_layer->setView(m_invalidator);
    // Hidden explicitly, so showing the parent does not show this widget before delayShowTiled
    // does.
    QWidget::setVisible(false);
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, [this] { delayShowTiled(); });
    m_showTimer.start(1000);
}

MindMapTiledViewCV::~MindMapTiledViewCV()
{
    m_showTimer.stop();
    // Detached before the layer goes: resetting the layer waits for draws in flight, and those may
    // still call the handle.
    m_invalidator->detach();
    m_layer.reset();
}

void MindMapTiledViewCV::delayShowTiled()
{
    if (m_shown)
        return;
    m_shown = true;
    // Shown before the layout below, because tiledLayerVisibleRect reads the visible region, which
    // is empty while the widget is hidden.
    QWidget::setVisible(true);
    if (m_zoomSource) {
        const double zoom = m_zoomSource();
        m_zoom = zoom > 0 ? zoom : 1;
        m_zoomKnown = true;
    }
    // Until the zoom is known, tiles would be laid for the area shown read at a zoom of 1:
    // the first layout lays them.
    if (parentWidget() && m_zoomKnown) {
        // The layer learns the area it covers before its first tiles, not at the first scroll
        // or zoom.
        updateLayerBounds();
        m_layer->layer().layoutTilesWithFlags(TiledLayer::DetermineZoom);
        // The next layoutTiles at this same zoom then keeps the level instead of determining it
        // again.
        m_lastZoomScale = m_zoom;
    }
}

void MindMapTiledViewCV::updateLayerBounds()
{
    // With the origin at (100, 50) and a zoom of 2, a widget of 1000 x 600 covers the map
    // rectangle at (100, 50) of size 500 x 300.
    m_layer->layer().setBounds(QRectF(m_origin, QSizeF(width() / m_zoom, height() / m_zoom)));
}

void MindMapTiledViewCV::layoutTiles(double zoomScale)
{
    // Kept even when the window is not visible and the method returns early, so that
    // delayShowTiled can later lay out with a known zoom.
    m_zoom = zoomScale > 0 ? zoomScale : 1;
    m_zoomKnown = true;
    if (!window() || !window()->isVisible())
        return;
    if (m_shown && parentWidget()) {
        updateLayerBounds();
        m_layer->layer().layoutTilesWithFlags(
            zoomScale != m_lastZoomScale ? quint32(TiledLayer::DetermineZoom) : 0u);
        m_lastZoomScale = zoomScale;
    }
    if (!m_shown) {
        // The wait restarts at 500 ms from now, whatever was left of it. A layout 900 ms after
        // construction moves the showing from 1000 to 1400 ms, and a steady run of layouts keeps
        // the view hidden until they pause.
        m_showTimer.stop();
        m_showTimer.start(500);
    }
}

void MindMapTiledViewCV::setNeedsDisplay()
{
    update();
    m_layer->setNeedsDisplay();
}

void MindMapTiledViewCV::setNeedsDisplayInRect(const QRectF &mapRect)
{
    update();
    m_layer->setNeedsDisplayInRect(mapRect);
}

// Stops the handle and the tiles but deletes nothing. With no parent left, Qt no longer deletes
// the widget, so the caller has to.
void MindMapTiledViewCV::removeFromSuperview()
{
    m_invalidator->detach();
    m_layer->layer().discard();
    setParent(nullptr);
}

QRectF MindMapTiledViewCV::tiledLayerVisibleRect() const
{
    const QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty())
        return {};
    return QRectF(m_origin.x() + visible.x() / m_zoom, m_origin.y() + visible.y() / m_zoom,
                  visible.width() / m_zoom, visible.height() / m_zoom);
}

QPointF MindMapTiledViewCV::tiledLayerDeviceScale() const
{
    const double s = m_zoom * devicePixelRatioF();
    return {s, s};
}

void MindMapTiledViewCV::tiledLayerDidChange()
{
    update();
}

void MindMapTiledViewCV::tiledLayerDidChangeRect(const QRectF &rect)
{
    // Rounded outwards, then widened by a pixel on each side. At a zoom of 1.5 and origin 0, map x
    // from 10 to 15 becomes 15 to 22.5, then 15 to 23, and 14 to 24 is repainted.
    update(QRectF((rect.x() - m_origin.x()) * m_zoom, (rect.y() - m_origin.y()) * m_zoom,
                  rect.width() * m_zoom, rect.height() * m_zoom)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

void MindMapTiledViewCV::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Scale before translate: a map point p lands at (p - origin) * zoom, the inverse of how the
    // exposed rectangle is worked out below.
    painter.scale(m_zoom, m_zoom);
    painter.translate(-m_origin);
    const QRectF exposed(m_origin.x() + event->rect().x() / m_zoom,
                         m_origin.y() + event->rect().y() / m_zoom, event->rect().width() / m_zoom,
                         event->rect().height() / m_zoom);
    m_layer->layer().paint(painter, exposed);
}

} // namespace mindmap
