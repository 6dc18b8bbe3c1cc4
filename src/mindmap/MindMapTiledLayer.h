// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The tiled map renderer: a mind map of any size drawn in tiles of 512 x 512 device pixels per
// zoom level on the shared tiled layer, at most 3 tiles at once, while the user scrolls and
// zooms. Each tile fills the map background, draws the link and summary lines and then every
// root tree that reaches into it.
//
// Threads: the owner sets the nodes, links and looks on the main thread; each change (and each
// redraw request) publishes one immutable scene that tiles read whole. Tiles read only that
// scene and the nodes' published draw states, so the map thread may edit and refresh the map
// while tiles draw.

#include "LinkLines.h"
#include "MapEnvironment.h"
#include "MindMapBuilder.h"
#include "NodePainter.h"
#include "SketchDrawing.h"

#include <ink/InkDrawing.h>
#include <platform/ui/TiledLayer.h>

#include <QDateTime>
#include <QMutex>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QlModelTool;

namespace mindmap {

class DrawCell;

class MindMapTiledLayerCV final : public TileDrawer
{
public:
    explicit MindMapTiledLayerCV(TiledLayerOwner *owner,
                                 std::unique_ptr<TiledLayerQueues> queues = nullptr);
    ~MindMapTiledLayerCV() override;
    MindMapTiledLayerCV(const MindMapTiledLayerCV &) = delete;
    MindMapTiledLayerCV &operator=(const MindMapTiledLayerCV &) = delete;

    // --- Main thread ---
    // Every node of the map, roots and descendants; the layer keeps them alive.
    void setNotes(std::vector<NodePtr> notes);
    const std::vector<NodePtr> &notes() const { return m_notes; }
    void setLinks(std::vector<LinkPtr> links);
    const std::vector<LinkPtr> &links() const { return m_links; }
    // The loader's reverse link table, held for the owner.
    void setReveseMap(QHash<QString, std::vector<LinkPtr>> map) { m_reverse = std::move(map); }
    const QHash<QString, std::vector<LinkPtr>> &reveseMap() const { return m_reverse; }
    // Invalid: the theme's map colour.
    void setMindmapColor(const QColor &color);
    void setMindmapBottom(bool on)
    {
        m_bottom = on;
        publishScene();
    }
    bool mindmapBottom() const { return m_bottom; }
    void setSketchMode(bool on)
    {
        m_sketchMode = on;
        publishScene();
    }
    // The map's own handwriting (canvas coordinates), drawn under or over the nodes.
    void setDrawing(std::shared_ptr<const ink::InkDrawing> drawing);
    std::shared_ptr<const ink::InkDrawing> drawing() const { return m_drawing; }
    // The selected nodes' note ids, for the handwriting a hidden node shows when selected.
    void setSelNotes(QSet<QString> ids);
    void setBackgroundMode(qint64 mode) { m_backgroundMode = mode; }
    qint64 backgroundMode() const { return m_backgroundMode; }
    void setMindmapSize(const QSizeF &size) { m_size = size; }
    QSizeF mindmapSize() const { return m_size; }
    void setMindmapOffset(const QPointF &offset) { m_offset = offset; }
    QPointF mindmapOffset() const { return m_offset; }
    void setPalette(const MapPalette &palette);
    const MapPalette &palette() const { return m_palette; }
    void setEnvironment(const MapEnvironment &env);
    void setTool(std::shared_ptr<QlModelTool> tool);
    // The map belongs to the notebook pane (draft previews are asked for).
    void setDraftPreviews(bool on);
    std::shared_ptr<NodeImageCache> imageCache() const { return m_cache; }
    void setImageCache(std::shared_ptr<NodeImageCache> cache);
    // The view redrawn when a late image arrives (held weakly).
    void setView(std::weak_ptr<TileInvalidator> view) { m_view = std::move(view); }
    // Memory pressure: the image cache is emptied.
    void didReceiveMemoryWarning();

    // Publishes the current map (subtree boxes settled first) and redraws every tile, or only
    // the tiles that meet a rectangle of the map.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const QRectF &rect);
    // Publishes the current map without redrawing.
    void publishScene();

    TiledLayer &layer() { return *m_layer; }

    // Tiles rendering now, and when the last one ended; the owner polls them to learn when
    // the map has settled (any thread).
    int renderRef() const;
    QDateTime lastRenderDate() const;

    // --- Any thread ---
    // One tile: background, lines and trees meeting the rectangle (map units), in a painter
    // addressing map units. flags: kInHouseTile for the tiles of this layer.
    // A tile's draw stops between nodes once the tile is cancelled.
    void drawInContext(QPainter &painter, const QRectF &rect, int flags, bool sync,
                       const Tile *tile = nullptr);
    // The link and summary lines meeting the rectangle.
    void drawLines(QPainter &painter, const QRectF &rect);
    // TileDrawer
    void drawTile(Tile &tile, QPainter &painter) override;
    // Root trees and sketch passes drawn into tiles so far.
    long treesDrawn() const { return m_treesDrawn.load(); }
    long sketchesDrawn() const { return m_sketchesDrawn.load(); }

private:
    struct Scene
    {
        std::vector<std::shared_ptr<const DrawCell>> roots;
        std::shared_ptr<const LinkSnapshot> links;
        MapPalette palette;
        MapEnvironment env;
        QColor color;
        bool bottom = false;
        bool sketchMode = false;
        std::shared_ptr<const ink::InkDrawing> drawing;
        QSet<QString> selected;
        std::shared_ptr<QlModelTool> tool;
        bool draftPreviews = false;
        float screenScale = 1;
    };
    std::shared_ptr<const Scene> scene() const { return m_scene.load(); }

    std::vector<NodePtr> m_notes;
    std::vector<LinkPtr> m_links;
    QHash<QString, std::vector<LinkPtr>> m_reverse;
    QColor m_color;
    bool m_bottom = false;
    bool m_sketchMode = false;
    std::shared_ptr<const ink::InkDrawing> m_drawing;
    QSet<QString> m_selected;
    qint64 m_backgroundMode = 0;
    QSizeF m_size;
    QPointF m_offset;
    MapPalette m_palette;
    MapEnvironment m_env;
    std::shared_ptr<QlModelTool> m_tool;
    bool m_draftPreviews = false;
    std::shared_ptr<NodeImageCache> m_cache;
    std::weak_ptr<TileInvalidator> m_view;
    std::atomic<std::shared_ptr<const Scene>> m_scene;

    // The nodes with handwriting, kept across tiles while the scene and every snapshot stay.
    std::shared_ptr<const std::vector<SketchNode>> sketchNodes(const std::shared_ptr<const Scene> &s);
    QMutex m_sketchLock;
    std::shared_ptr<const Scene> m_sketchScene;
    quint64 m_sketchPublications = 0;
    std::shared_ptr<const std::vector<SketchNode>> m_sketchNodes;

    std::atomic<long> m_treesDrawn{0};
    std::atomic<long> m_sketchesDrawn{0};
    mutable QMutex m_renderLock;
    int m_renderRef = 0;
    QDateTime m_lastRenderDate;

    std::shared_ptr<StandardTileProvider> m_provider;
    std::unique_ptr<TiledLayer> m_layer;
};

// The host view of one map: shows the layer's tiles over the map at the zoom of the canvas's
// scroll view. Its widget space is map units times the zoom; it starts hidden and shows
// itself a second after it is made (a layout while hidden pushes that back by half a second).
class MindMapTiledViewCV final : public QWidget, public TiledLayerOwner
{
public:
    explicit MindMapTiledViewCV(QWidget *parent = nullptr);
    ~MindMapTiledViewCV() override;

    MindMapTiledLayerCV &mapLayer() { return *m_layer; }
    // The map point shown at the widget's top-left corner.
    void setMapOrigin(const QPointF &origin) { m_origin = origin; }
    // Lays the tiles out for the canvas's zoom scale: a changed scale lays out a new level.
    void layoutTiles(double zoomScale);
    double lastZoomScale() const { return m_lastZoomScale; }
    // Where the view reads the canvas's zoom when it shows before any layout told it.
    void setZoomSource(std::function<double()> source) { m_zoomSource = std::move(source); }
    void delayShowTiled();
    void setNeedsDisplay();
    // Redraws only the tiles that meet the map rectangle.
    void setNeedsDisplayInRect(const QRectF &mapRect);
    void removeFromSuperview();
    // The handle node drawings keep to redraw this view (thumbnail sources match it).
    std::weak_ptr<TileInvalidator> invalidator() const;
    // Called with a node's map rectangle when one of its rich comments got its picture, which
    // can change the node's height; without it the rectangle is only redrawn.
    void setRichCommentRendered(std::function<void(const QRectF &)> f)
    {
        m_richCommentRendered = std::move(f);
    }

    // TiledLayerOwner
    QRectF tiledLayerVisibleRect() const override;
    QPointF tiledLayerDeviceScale() const override;
    void tiledLayerDidChange() override;
    void tiledLayerDidChangeRect(const QRectF &rect) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The map rectangle the widget covers at the current zoom, given to the layer.
    void updateLayerBounds();

    class Invalidator;
    std::shared_ptr<Invalidator> m_invalidator;
    std::function<void(const QRectF &)> m_richCommentRendered;
    std::unique_ptr<MindMapTiledLayerCV> m_layer;
    QPointF m_origin;
    double m_zoom = 1;
    double m_lastZoomScale = 0;
    bool m_zoomKnown = false; // a layout or the zoom source has given the canvas's zoom
    std::function<double()> m_zoomSource;
    bool m_shown = false;
    QTimer m_showTimer;
};

} // namespace mindmap
