// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one tile renderer of the program: a layer of tiles laid out over the visible part of its
// owner, drawn on worker threads into images at the resolution the screen shows, and committed
// on the main thread. Tiles of an earlier zoom level stay under the new ones until the new
// ones are drawn, so zooming never shows empty areas.
//
// Units: the layer's own space ("layer units") is the space its owner draws in. A tile point is
// one device pixel: a tile of 512 points is an image of 512 x 512 pixels, whatever the zoom.
// The native zoom of a tile is layer units per tile point.
//
// Threads: requests, the fast update, the commit and painting on the main thread; full passes
// on a serial layout queue; tile drawing on a bounded draw pool. No worker waits for the main
// thread: the last draw of a batch queues the commit, and a new request while a pass runs only
// gathers flags (flag 0x8000 is cleared by the commit).

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QTimer;
class TiledLayer;

// One tile: a record the owner paints; its image is drawn off the main thread.
class Tile
{
public:
    Tile() = default;
    Tile(const Tile &) = delete;
    Tile &operator=(const Tile &) = delete;

    // In tile points: (col x size, row x size, size, size).
    QRectF bounds;
    double nativeZoomX = 1;
    double nativeZoomY = 1;
    // 1 for a tile of the current zoom level; below 1 for other levels (closer is higher).
    double zPosition = 1;
    bool hidden = false;
    // The tile's draw was cancelled; the commit drops it.
    std::atomic<bool> discard{false};

    // The layer rectangle the tile covers.
    QRectF frame() const;
    bool isValid() const { return zPosition == 1; }
    QString description() const;

    QImage image() const;
    void setImage(const QImage &image);
    // A tile drawn in one colour alone holds that colour instead of its image (see
    // TiledLayer::setSolidTiles); image() is then a single pixel of it.
    void setSolid(QRgb premultiplied);
    bool isSolid() const;
    // A tile drawn in one opaque colour but for a small part holds that part alone: image() is
    // the part, at `at` (tile points) in the tile, and the rest is the colour.
    void setPart(QRgb premultiplied, const QImage &part, QPoint at);
    bool isPartial() const;
    // What the tile holds, read at once: a redraw in place may change it between two reads.
    struct Held
    {
        QImage image;
        bool solid = false;
        bool partial = false;
        QPoint partAt;
        QRgb fill = 0;
    };
    Held held() const;

    // Cancelling a running draw: the drawer registers how to stop its work (a render cookie);
    // a handler registered after the cancel runs at once.
    void cancelDraw();
    bool drawCancelled() const { return m_cancelled.load(); }
    void setCancelHandler(std::function<void()> handler);

private:
    mutable QMutex m_mutex;
    QImage m_image;
    bool m_solid = false;
    bool m_partial = false;
    QPoint m_partAt;
    QRgb m_fill = 0;
    std::function<void()> m_cancelHandler;
    std::atomic<bool> m_cancelled{false};
};
using TilePtr = std::shared_ptr<Tile>;

// Draws tile content; called on draw-pool threads with a painter in layer units (y down).
class TileDrawer
{
public:
    virtual ~TileDrawer() = default;
    virtual void drawTile(Tile &tile, QPainter &painter) = 0;
    // Whether drawTile sets every pixel of the tile's image itself: the layer then hands it a
    // reused image as it is, without clearing it first.
    virtual bool clearsTile() const { return false; }
};

// Decides each tile's size, position and native zoom.
class TileProvider
{
public:
    virtual ~TileProvider() = default;
    virtual TilePtr provideTileAtPoint(QPointF point, double scaleX, double scaleY, bool crisp) = 0;
    virtual bool validZoom(double zoomX, double zoomY, const Tile &tile) const = 0;
    virtual void discardTile(const TilePtr &) {}
    virtual TileDrawer *drawer() const = 0;
};

// Square-grid tiles whose native zoom is a power of two (or exact when crisp).
class StandardTileProvider : public TileProvider
{
public:
    float tileSizeX = 300;
    float tileSizeY = 300;
    bool crispX = false;
    bool crispY = false;
    TileDrawer *delegate = nullptr; // borrowed

    // The native zoom for a scale: halvings below 0.7, 1 up to 2, else the largest power of two
    // not above the whole part of the scale.
    static double nativeZoom(double scale);
    TilePtr provideTileAtPoint(QPointF point, double scaleX, double scaleY, bool crisp) override;
    bool validZoom(double zoomX, double zoomY, const Tile &tile) const override;
    TileDrawer *drawer() const override { return delegate; }
};

// What the layer needs of the widget that owns it (main thread).
class TiledLayerOwner
{
public:
    virtual ~TiledLayerOwner() = default;
    // The visible part of the layer (the enclosing viewports intersected), in layer units.
    virtual QRectF tiledLayerVisibleRect() const = 0;
    // Device pixels per layer unit along x and y.
    virtual QPointF tiledLayerDeviceScale() const = 0;
    // Tiles were committed or redrawn: repaint.
    virtual void tiledLayerDidChange() {}
    // A commit changed only what lies inside rect (layer units): repaint that much.
    virtual void tiledLayerDidChangeRect(const QRectF &rect)
    {
        Q_UNUSED(rect)
        tiledLayerDidChange();
    }
};

// Where the layer's work runs. The default runs passes on a serial queue, draws on a private
// pool and commits through the main event loop; tests substitute queues they step by hand.
class TiledLayerQueues
{
public:
    virtual ~TiledLayerQueues() = default;
    virtual void layout(std::function<void()> job) = 0;
    virtual void draw(std::function<void()> job) = 0;
    virtual void main(std::function<void()> job) = 0;
    virtual int maxConcurrentDraws() const = 0;
    virtual void setMaxConcurrentDraws(int count) = 0;
    // Drops queued draws that have not started; answers how many were dropped.
    virtual int cancelQueuedDraws() = 0;
    // Waits for every started job (not for main-thread jobs).
    virtual void waitForDone() = 0;
    static std::unique_ptr<TiledLayerQueues> makeDefault(QObject *mainContext);
};

class TiledLayer
{
public:
    enum Flags : quint32 {
        DetermineZoom = 1,
        Crisp = 2,
        LowerZ = 4,
        EvenWhenBlocked = 8,
        RequestPending = 0x4000,
        PassRunning = 0x8000,
        ForceFullPass = 0x10000,
    };

    explicit TiledLayer(TiledLayerOwner *owner,
                        std::unique_ptr<TiledLayerQueues> queues = nullptr);
    // Cancels queued and running draws and waits for them.
    ~TiledLayer();
    TiledLayer(const TiledLayer &) = delete;
    TiledLayer &operator=(const TiledLayer &) = delete;

    void setProvider(std::shared_ptr<TileProvider> provider) { m_provider = std::move(provider); }
    TileProvider *provider() const { return m_provider.get(); }

    QRectF bounds() const { return m_bounds; }
    // A width or height of 0 or less becomes 1.
    void setBounds(const QRectF &bounds);

    int maxConcurrentCount() const { return m_queues->maxConcurrentDraws(); }
    void setMaxConcurrentCount(int count) { m_queues->setMaxConcurrentDraws(count); }

    void layoutTilesWithFlags(quint32 flags);
    void layoutTiles() { layoutTilesWithFlags(0); }
    // Redraws every kept tile in place (coalesced), and the tiles of a pass still running
    // once it commits.
    void setNeedsDisplay();
    // Redraws in place only the kept tiles that meet the rectangle (layer units); requests
    // before the main thread takes them are merged.
    void setNeedsDisplayInRect(const QRectF &rect);
    void removeAllAndBlock(bool block);
    // Stops drawing for good; the owner is going away.
    void discard();

    // Paints the committed tiles, worse levels first, with the painter in layer units.
    void paint(QPainter &painter, const QRectF &exposed) const;
    // Draws an image into a rectangle of the painter's space; when the rectangle is exactly the
    // image's size in device pixels it is copied pixel for pixel (no resampling, no seams).
    static void drawImageAtDevicePixels(QPainter &painter, const QRectF &rect, const QImage &image);
    // Fills a rectangle of the painter's space with a colour, its edges on the device pixels a
    // scaled image's edges take.
    static void fillAtDevicePixels(QPainter &painter, const QRectF &rect, const QColor &colour);
    // Whether drawn tiles of the current level cover the rectangle (layer units), so that
    // nothing beneath them needs painting.
    bool coversWithCurrentTiles(const QRectF &rect) const;

    // State, for the owner and for tests (main thread).
    const std::vector<TilePtr> &tiles() const { return m_tiles; }
    quint32 neededFlags() const { return m_neededFlags.load(); }
    double zoomScaleX() const { return m_zoomScaleX; }
    double zoomScaleY() const { return m_zoomScaleY; }
    QRectF exposedRect() const { return m_exposedRect; }
    bool isBlocked() const { return m_blocked; }
    bool keepOffScaleTiles() const { return m_keepOffScale; }
    void setKeepOffScaleTiles(bool keep) { m_keepOffScale = keep; }
    // Drawing ahead: once the visible tiles are committed, the tiles around them are drawn
    // while nothing else is: a quarter of the view on every side and a whole view further in
    // the direction the view last moved, within the bounds. Those tiles are kept; a move away
    // drops them, and cancels their draws that have not finished. Off by default.
    void setDrawAhead(bool on) { m_drawAhead = on; }
    bool drawAhead() const { return m_drawAhead; }
    // Solid tiles: a tile whose drawing came out one colour throughout (the empty space around
    // a map, most of a large map fitted whole) keeps the colour and gives its image up, so a
    // view of mostly empty space holds little more than the tiles with something on them; a
    // tile with only a small part drawn on an opaque colour (a column of nodes as specks)
    // keeps that part and the colour. Off by default: a layer whose owner reads its tiles'
    // pixels keeps every image.
    void setSolidTiles(bool on) { m_solidTiles = on; }
    bool solidTiles() const { return m_solidTiles; }
    // The rectangle whose tiles are kept while the view shows a rectangle (layer units): the
    // rectangle itself without drawing ahead.
    QRectF keptRect(const QRectF &visible) const;
    bool isDiscarded() const;

    // Process-wide statistics for benchmarks: tile images drawn, and tiles committed to a layer.
    static long drawnTileCount();
    static long committedTileCount();

private:
    struct Pass
    {
        std::vector<TilePtr> insertions;
        QSet<Tile *> keep;
        QRectF covered; // bounding box of the tiles proven to cover the visible rectangle
        bool fullyCovered = false;
        bool ahead = false; // drawing ahead of the view
    };

    bool determineZoom(quint32 flags);
    void fastUpdate(const QRectF &visible);
    void doLayoutTiles(std::vector<TilePtr> snapshot, QRectF visible, QRectF kept, bool crisp,
                       bool ahead, QPointF focus = QPointF());
    void noteMotion(const QRectF &visible);
    void startDrawAhead();
    TilePtr addNewTile(QPointF point, bool crisp);
    void drawBatch(std::vector<TilePtr> batch, std::function<void()> done);
    void redrawTile(Tile &tile);
    void updateLayer(std::shared_ptr<Pass> pass);
    void removeTile(const TilePtr &tile);
    void markDroppedDraws(const QRectF &visible);

    TiledLayerOwner *m_owner;
    std::unique_ptr<QObject> m_context; // main-thread jobs die with it
    std::unique_ptr<TiledLayerQueues> m_queues;
    std::shared_ptr<TileProvider> m_provider;
    QRectF m_bounds{-1, -1, 2, 2};

    std::vector<TilePtr> m_tiles; // committed, main thread only
    double m_zoomScaleX = 1;
    double m_zoomScaleY = 1;
    QRectF m_exposedRect;         // null: nothing known covered
    bool m_blocked = false;
    bool m_keepOffScale = false;
    bool m_drawAhead = false;
    std::atomic<bool> m_solidTiles{false};
    // A solid tile's image was let go since the last commit: freed pages are returned once
    // the layer rests (main thread).
    std::atomic<bool> m_solidFreed{false};
    std::unique_ptr<QTimer> m_returnPages;
    bool m_lastCrisp = false;
    QRectF m_lastVisible;
    QPointF m_motion; // -1, 0 or 1 along each axis: where the view last moved
    std::atomic<quint32> m_neededFlags{0};
    std::atomic<bool> m_redrawNeeded{false};
    std::atomic<bool> m_redrawRectNeeded{false};
    // A redraw was asked while a pass ran: its tiles, drawn before the ask, are redrawn once
    // it commits.
    bool m_redrawAfterPass = false;
    QRectF m_dirtyRect; // under m_drawLock

    // Draws of the running pass, for marking those that left the view.
    std::shared_ptr<Pass> m_running;
    mutable QMutex m_drawLock;
    int m_drawCount = 0;
    bool m_drawCanceled = false;
    bool m_discarded = false;
    std::vector<TilePtr> m_drawing; // tiles with queued or running draws
};
