// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/ui/TiledLayer.h"

#include <ThreadRefusal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include <unistd.h>

namespace {

// Queues the test steps by hand: nothing runs until the test says so.
class ManualQueues final : public TiledLayerQueues
{
public:
    std::deque<std::function<void()>> layoutJobs, drawJobs, mainJobs;
    int maxDraws = 2;

    void layout(std::function<void()> job) override { layoutJobs.push_back(std::move(job)); }
    void draw(std::function<void()> job) override { drawJobs.push_back(std::move(job)); }
    void main(std::function<void()> job) override { mainJobs.push_back(std::move(job)); }
    int maxConcurrentDraws() const override { return maxDraws; }
    void setMaxConcurrentDraws(int count) override { maxDraws = count; }
    int cancelQueuedDraws() override
    {
        const int n = int(drawJobs.size());
        drawJobs.clear();
        return n;
    }
    void waitForDone() override {}

    static void runAll(std::deque<std::function<void()>> &jobs)
    {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
    // Runs everything queued, in queue order, until all queues are empty.
    void settle()
    {
        while (!layoutJobs.empty() || !drawJobs.empty() || !mainJobs.empty()) {
            runAll(layoutJobs);
            runAll(drawJobs);
            runAll(mainJobs);
        }
    }
};

class FakeOwner final : public TiledLayerOwner, public TileDrawer
{
public:
    QRectF visible{0, 0, 1000, 800};
    QPointF scale{1, 1};
    int changes = 0;
    std::atomic<int> draws{0};

    QRectF tiledLayerVisibleRect() const override { return visible; }
    QPointF tiledLayerDeviceScale() const override { return scale; }
    void tiledLayerDidChange() override { ++changes; }
    void tiledLayerDidChangeRect(const QRectF &rect) override
    {
        changedRect = rect;
        ++changes;
    }
    QRectF changedRect;
    void drawTile(Tile &, QPainter &painter) override
    {
        ++draws;
        painter.fillRect(QRectF(-1e6, -1e6, 2e6, 2e6), Qt::red);
    }
};

struct LayerFixture
{
    FakeOwner owner;
    ManualQueues *queues = new ManualQueues;
    std::shared_ptr<StandardTileProvider> provider = std::make_shared<StandardTileProvider>();
    std::unique_ptr<TiledLayer> layer;

    LayerFixture()
    {
        provider->tileSizeX = provider->tileSizeY = 512;
        provider->delegate = &owner;
        layer = std::make_unique<TiledLayer>(&owner, std::unique_ptr<TiledLayerQueues>(queues));
        layer->setProvider(provider);
    }
    int validTiles() const
    {
        int n = 0;
        for (const TilePtr &t : layer->tiles())
            n += t->isValid();
        return n;
    }
};

// Whether the committed tiles leave no part of r uncovered (by tile area).
bool tilesCover(const TiledLayer &layer, const QRectF &r)
{
    for (double y = r.top() + 1; y < r.bottom(); y += 50)
        for (double x = r.left() + 1; x < r.right(); x += 50) {
            bool hit = false;
            for (const TilePtr &t : layer.tiles())
                hit = hit || (t->frame().contains(QPointF(x, y)) && !t->image().isNull());
            if (!hit)
                return false;
        }
    return true;
}

} // namespace

TEST(TileProvider, NativeZoomAndPlacement)
{
    struct Case
    {
        double scale;
        double native;
    };
    for (const Case &c : {Case{0.3, 0.25}, Case{0.69, 0.5}, Case{0.7, 1}, Case{1, 1},
                          Case{1.99, 1}, Case{2, 2}, Case{3.9, 2}, Case{4, 4}, Case{9.5, 8}})
        EXPECT_DOUBLE_EQ(StandardTileProvider::nativeZoom(c.scale), c.native) << c.scale;

    StandardTileProvider p;
    p.tileSizeX = p.tileSizeY = 512;
    // A point a hair before a tile boundary belongs to the next tile; one clearly before does not.
    TilePtr next = p.provideTileAtPoint(QPointF(512 - 512 * 1e-8, 10), 1, 1, false);
    EXPECT_EQ(next->bounds, QRectF(512, 0, 512, 512));
    TilePtr same = p.provideTileAtPoint(QPointF(511.9, 10), 1, 1, false);
    EXPECT_EQ(same->bounds, QRectF(0, 0, 512, 512));
    // Native zoom 0.5 halves the layer area a tile covers; crisp keeps the exact scale.
    TilePtr half = p.provideTileAtPoint(QPointF(300, 300), 0.6, 0.6, false);
    EXPECT_EQ(half->frame(), QRectF(256, 256, 256, 256));
    TilePtr crisp = p.provideTileAtPoint(QPointF(300, 300), 0.6, 0.6, true);
    EXPECT_DOUBLE_EQ(crisp->nativeZoomX, 0.6);
    EXPECT_TRUE(crisp->description().contains("valid=1"));

    // Validity excludes both ends of (1, 2).
    Tile t;
    t.nativeZoomX = t.nativeZoomY = 1;
    for (auto [z, ok] : {std::pair{1.0, false}, {1.5, true}, {2.0, false}, {0.9, false}})
        EXPECT_EQ(p.validZoom(z, z, t), ok) << z;
}

TEST(TiledLayer, RequestsPassesAndCommits)
{
    LayerFixture f;
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    // The pass is queued and running; nothing is committed yet.
    EXPECT_EQ(f.layer->neededFlags(), quint32(TiledLayer::PassRunning));
    ASSERT_EQ(f.queues->layoutJobs.size(), 1u);
    EXPECT_TRUE(f.layer->tiles().empty());

    // A second request while the pass runs only gathers flags.
    f.layer->layoutTilesWithFlags(TiledLayer::LowerZ);
    EXPECT_EQ(f.queues->layoutJobs.size(), 1u);
    EXPECT_EQ(f.layer->neededFlags(),
              quint32(TiledLayer::PassRunning | TiledLayer::RequestPending | TiledLayer::LowerZ));

    ManualQueues::runAll(f.queues->layoutJobs);
    // 1000 x 800 at zoom 1 takes 2 x 2 tiles of 512, drawn before the commit.
    EXPECT_EQ(f.queues->drawJobs.size(), 4u);
    ManualQueues::runAll(f.queues->drawJobs);
    EXPECT_TRUE(f.layer->tiles().empty());
    ManualQueues::runAll(f.queues->mainJobs);
    EXPECT_EQ(f.layer->tiles().size(), 4u);
    EXPECT_TRUE(tilesCover(*f.layer, f.owner.visible));
    // The commit requested again with the gathered flags: flag 4 lowered every tile below the
    // current level, so a second pass replaces them.
    EXPECT_EQ(f.queues->layoutJobs.size(), 1u);
    for (const TilePtr &t : f.layer->tiles())
        EXPECT_NEAR(t->zPosition, 0.9, 1e-12);
    f.queues->settle();
    EXPECT_EQ(f.layer->neededFlags(), 0u);
    EXPECT_EQ(f.owner.draws.load(), 8);
    EXPECT_EQ(f.validTiles(), 4);
    EXPECT_EQ(f.layer->tiles().size(), 4u);
}

TEST(TiledLayer, FastUpdateAndTinyZoomChanges)
{
    LayerFixture f;
    f.owner.visible = QRectF(0, 0, 600, 600);
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    f.queues->settle();
    ASSERT_EQ(f.layer->tiles().size(), 4u);
    EXPECT_TRUE(f.layer->exposedRect().contains(f.owner.visible));

    // Scrolling inside the covered region drops tiles that left the view without a pass.
    f.owner.visible = QRectF(520, 520, 400, 400);
    f.layer->layoutTilesWithFlags(0);
    EXPECT_TRUE(f.queues->layoutJobs.empty());
    EXPECT_EQ(f.layer->neededFlags(), 0u);
    EXPECT_EQ(f.layer->tiles().size(), 1u);

    // A zoom change below 0.1 % with flag 1 keeps the zoom scales and z positions.
    f.owner.scale = QPointF(1.0005, 1.0005);
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    EXPECT_TRUE(f.queues->layoutJobs.empty());
    EXPECT_DOUBLE_EQ(f.layer->zoomScaleX(), 1.0);
    EXPECT_EQ(f.validTiles(), 1);

    // Leaving the covered region needs a full pass.
    f.owner.visible = QRectF(2000, 0, 300, 300);
    f.layer->layoutTilesWithFlags(0);
    EXPECT_EQ(f.queues->layoutJobs.size(), 1u);
    f.queues->settle();
    EXPECT_TRUE(tilesCover(*f.layer, f.owner.visible));
}

TEST(TiledLayer, ZoomKeepsStaleTilesUntilCommitAndRatesThemByLevel)
{
    LayerFixture f;
    f.owner.visible = QRectF(0, 0, 500, 500);
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    f.queues->settle();
    ASSERT_EQ(f.layer->tiles().size(), 1u);

    // Zoom in 4x: the old tile becomes a worse level (1/4) and stays while new tiles draw.
    f.owner.scale = QPointF(4, 4);
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    ASSERT_EQ(f.layer->tiles().size(), 1u);
    EXPECT_DOUBLE_EQ(f.layer->tiles()[0]->zPosition, 1.0 / 16);
    EXPECT_DOUBLE_EQ(f.layer->zoomScaleX(), 0.25);
    ManualQueues::runAll(f.queues->layoutJobs);
    ManualQueues::runAll(f.queues->drawJobs);
    EXPECT_EQ(f.layer->tiles().size(), 1u); // still the stale one until the commit
    ManualQueues::runAll(f.queues->mainJobs);
    // 500 layer units at native zoom 0.25: tiles of 128 units, 4 x 4 of them; the stale
    // tile is covered and gone.
    EXPECT_EQ(f.layer->tiles().size(), 16u);
    EXPECT_EQ(f.validTiles(), 16);
    for (const TilePtr &t : f.layer->tiles())
        EXPECT_EQ(t->image().size(), QSize(512, 512)); // a tile is drawn at its device pixels

    // A tile of exactly the current level is valid through the product rule; flag 4 lowers it.
    f.layer->layoutTilesWithFlags(TiledLayer::LowerZ);
    for (const TilePtr &t : f.layer->tiles())
        EXPECT_NEAR(t->zPosition, 0.9, 1e-12);
    f.queues->settle();
}

// A commit asks to repaint only the tiles that came and went, not the whole layer.
TEST(TiledLayer, CommitRepaintsOnlyWhatChanged)
{
    LayerFixture f;
    f.owner.visible = QRectF(0, 0, 500, 500);
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    f.queues->settle();
    EXPECT_EQ(f.owner.changedRect, QRectF(0, 0, 512, 512));
    // Widening the view adds one tile to the right; the kept one is not repainted.
    f.owner.visible = QRectF(0, 0, 900, 500);
    f.layer->layoutTiles();
    f.queues->settle();
    EXPECT_EQ(f.layer->tiles().size(), 2u);
    EXPECT_EQ(f.owner.changedRect, QRectF(512, 0, 512, 512));
}

TEST(TiledLayer, BlockingAndFlagEight)
{
    LayerFixture f;
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    f.queues->settle();
    ASSERT_FALSE(f.layer->tiles().empty());

    f.layer->removeAllAndBlock(true);
    EXPECT_TRUE(f.layer->tiles().empty());
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    EXPECT_TRUE(f.queues->layoutJobs.empty());
    EXPECT_TRUE(f.layer->isBlocked());
    f.layer->setNeedsDisplay();
    EXPECT_TRUE(f.queues->mainJobs.empty());

    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom | TiledLayer::EvenWhenBlocked);
    EXPECT_FALSE(f.layer->isBlocked());
    f.queues->settle();
    EXPECT_TRUE(tilesCover(*f.layer, f.owner.visible));
}

TEST(TiledLayer, CancelledDrawsAreDroppedAndForceAFullPass)
{
    struct Case
    {
        const char *name;
        bool discardLayer; // else: the view moves away while the pass draws
    };
    for (const Case &c : {Case{"discard", true}, Case{"out of view", false}}) {
        SCOPED_TRACE(c.name);
        LayerFixture f;
        f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
        ManualQueues::runAll(f.queues->layoutJobs);
        ASSERT_EQ(f.queues->drawJobs.size(), 4u);
        if (c.discardLayer) {
            f.layer->discard();
            f.layer->layoutTilesWithFlags(0); // a request arrives during the pass
        } else {
            f.owner.visible = QRectF(5000, 5000, 100, 100);
            f.layer->layoutTilesWithFlags(0);
        }
        ManualQueues::runAll(f.queues->drawJobs);
        EXPECT_EQ(f.owner.draws.load(), 0);
        ManualQueues::runAll(f.queues->mainJobs);
        EXPECT_TRUE(f.layer->tiles().empty());
        // The repeated request carried 0x10000: a full pass is queued, not a fast update.
        EXPECT_EQ(f.queues->layoutJobs.size(), 1u);
        EXPECT_TRUE(f.layer->exposedRect().isNull());
        f.queues->settle();
        if (c.discardLayer) {
            EXPECT_EQ(f.owner.draws.load(), 0); // a discarded layer draws nothing more
            EXPECT_TRUE(f.layer->tiles().empty());
        } else {
            EXPECT_TRUE(tilesCover(*f.layer, f.owner.visible));
        }
    }
}

TEST(TiledLayer, DrawingAheadKeepsTheTilesAroundTheViewUntilItMovesAway)
{
    LayerFixture f;
    f.layer->setDrawAhead(true);
    f.layer->setBounds(QRectF(-1e5, -1e5, 2e5, 2e5));
    f.owner.visible = QRectF(1024, 1024, 1000, 800);
    auto everyTileMeets = [&](const QRectF &r) {
        for (const TilePtr &t : f.layer->tiles())
            if (!t->frame().intersects(r))
                return false;
        return true;
    };

    // The visible tiles are committed first; drawing ahead starts after.
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    ManualQueues::runAll(f.queues->layoutJobs);
    ManualQueues::runAll(f.queues->drawJobs);
    ManualQueues::runAll(f.queues->mainJobs);
    EXPECT_EQ(f.owner.draws.load(), 4);
    EXPECT_EQ(f.layer->tiles().size(), 4u);
    EXPECT_EQ(f.queues->layoutJobs.size(), 1u);
    f.queues->settle();
    // Without a move, a quarter of the view on every side: 4 x 3 tiles.
    QRectF kept = f.layer->keptRect(f.owner.visible);
    EXPECT_EQ(kept, QRectF(774, 824, 1500, 1200));
    EXPECT_EQ(f.layer->tiles().size(), 12u);
    EXPECT_TRUE(tilesCover(*f.layer, kept));

    // A move to the right draws only the visible tiles not drawn yet, then a view further on.
    f.owner.visible.translate(1000, 0);
    f.layer->layoutTilesWithFlags(0);
    ManualQueues::runAll(f.queues->layoutJobs);
    EXPECT_EQ(f.queues->drawJobs.size(), 2u);
    f.queues->settle();
    kept = f.layer->keptRect(f.owner.visible);
    EXPECT_EQ(kept, QRectF(1774, 824, 2500, 1200));
    EXPECT_TRUE(tilesCover(*f.layer, kept));
    EXPECT_TRUE(everyTileMeets(kept));

    // The next screen is there already: no pass, no draw before it shows.
    const int before = f.owner.draws.load();
    f.owner.visible.translate(1000, 0);
    f.layer->layoutTilesWithFlags(0);
    EXPECT_EQ(f.owner.draws.load(), before);
    EXPECT_TRUE(tilesCover(*f.layer, f.owner.visible));

    // Moving away while tiles are drawn ahead cancels the draws not finished yet.
    ManualQueues::runAll(f.queues->layoutJobs);
    ASSERT_FALSE(f.queues->drawJobs.empty());
    f.owner.visible = QRectF(50000, 50000, 1000, 800);
    f.layer->layoutTilesWithFlags(0);
    ManualQueues::runAll(f.queues->drawJobs);
    EXPECT_EQ(f.owner.draws.load(), before);
    f.queues->settle();
    EXPECT_TRUE(tilesCover(*f.layer, f.layer->keptRect(f.owner.visible)));
    EXPECT_TRUE(everyTileMeets(f.layer->keptRect(f.owner.visible)));

    // Without drawing ahead only the view is kept.
    f.layer->setDrawAhead(false);
    EXPECT_EQ(f.layer->keptRect(f.owner.visible), f.owner.visible);
}

TEST(TiledLayer, RedrawInPlaceIsCoalesced)
{
    LayerFixture f;
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    f.queues->settle();
    const int before = f.owner.draws.load();
    f.layer->setNeedsDisplay();
    f.layer->setNeedsDisplay();
    f.queues->settle();
    EXPECT_EQ(f.owner.draws.load(), before + int(f.layer->tiles().size()));
}

// A redraw asked while a pass draws its tiles reaches those tiles too, once they are committed:
// they were drawn from what the owner held before the ask (a page's excerpt layer made as the
// page is laid out again, its notes given to it while its first tiles are drawn), and kept
// that way they would show none of it.
TEST(TiledLayer, RedrawAskedDuringAPassRedrawsItsTilesAfterTheCommit)
{
    LayerFixture f;
    f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    ManualQueues::runAll(f.queues->layoutJobs);
    ASSERT_EQ(f.queues->drawJobs.size(), 4u);
    f.layer->setNeedsDisplay();
    ManualQueues::runAll(f.queues->mainJobs); // the redraw finds no tile committed yet
    ManualQueues::runAll(f.queues->drawJobs); // the pass's tiles, as if drawn before the ask
    f.queues->settle();
    EXPECT_EQ(f.layer->tiles().size(), 4u);
    EXPECT_EQ(f.owner.draws.load(), 8) << "the pass's four tiles are drawn again";
    EXPECT_EQ(f.layer->neededFlags(), 0u);
    // Asked with no pass running, the redraw stays a single one.
    f.layer->setNeedsDisplay();
    f.queues->settle();
    EXPECT_EQ(f.owner.draws.load(), 12);
}

// A redraw of a rectangle redraws only the tiles it meets, a level line (no height) included,
// and merges requests made before the main thread takes them.
TEST(TiledLayer, RedrawInRectTouchesOnlyTheTilesItMeets)
{
    struct Case
    {
        const char *name;
        std::vector<QRectF> rects;
        int tiles;
    };
    const Case cases[] = {
        {"inside one tile", {QRectF(10, 10, 50, 50)}, 1},
        {"across the seam", {QRectF(500, 10, 30, 30)}, 2},
        {"level line", {QRectF(100, 300, 600, 0)}, 2},
        {"two merged", {QRectF(10, 10, 5, 5), QRectF(600, 600, 5, 5)}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LayerFixture f;
        f.layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
        f.queues->settle();
        ASSERT_EQ(f.layer->tiles().size(), 4u);
        const int before = f.owner.draws.load();
        for (const QRectF &r : c.rects)
            f.layer->setNeedsDisplayInRect(r);
        f.queues->settle();
        EXPECT_EQ(f.owner.draws.load() - before, c.tiles);
    }
}

// A draw blocked in a long render is stopped through its cancel handler when the layer is
// destroyed; the destructor waits for it and nothing reaches the main thread afterwards.
TEST(TiledLayer, RealPoolCancelsARunningRender)
{
    class SlowOwner final : public TiledLayerOwner, public TileDrawer
    {
    public:
        QSemaphore started, cancelled;
        std::atomic<int> finished{0};
        int changes = 0;
        QRectF tiledLayerVisibleRect() const override { return QRectF(0, 0, 100, 100); }
        QPointF tiledLayerDeviceScale() const override { return QPointF(2, 2); }
        void tiledLayerDidChange() override { ++changes; }
        void drawTile(Tile &tile, QPainter &) override
        {
            std::atomic<bool> stop{false};
            tile.setCancelHandler([&] { stop = true; });
            started.release();
            QElapsedTimer t;
            t.start();
            while (!stop && t.elapsed() < 20000)
                QThread::msleep(1);
            if (stop)
                cancelled.release();
            tile.setCancelHandler({});
            ++finished;
        }
    };
    SlowOwner owner;
    auto provider = std::make_shared<StandardTileProvider>();
    provider->tileSizeX = provider->tileSizeY = 512;
    provider->delegate = &owner;
    {
        TiledLayer layer(&owner);
        layer.setProvider(provider);
        layer.layoutTilesWithFlags(TiledLayer::DetermineZoom);
        ASSERT_TRUE(owner.started.tryAcquire(1, 10000));
        EXPECT_EQ(layer.neededFlags() & TiledLayer::PassRunning, quint32(TiledLayer::PassRunning));
    }
    EXPECT_TRUE(owner.cancelled.tryAcquire(1, 0));
    EXPECT_EQ(owner.finished.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.changes, 0);
}

// With every new thread refused, a layer on its own queues still draws and commits the tiles
// of its view, again after the view moves, and its end waits for no draw that no thread takes.
// This program runs the test again as a child whose threads are refused.
TEST(TiledLayer, DrawsAndEndsWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    REFUSE_THREADS_OR_SKIP();
    FakeOwner owner;
    auto provider = std::make_shared<StandardTileProvider>();
    provider->tileSizeX = provider->tileSizeY = 512;
    provider->delegate = &owner;
    {
        TiledLayer layer(&owner);
        layer.setProvider(provider);
        for (const QRectF &view : {QRectF(0, 0, 1000, 800), QRectF(1500, 1200, 1000, 800)}) {
            owner.visible = view;
            layer.layoutTilesWithFlags(TiledLayer::DetermineZoom);
            QElapsedTimer waited;
            waited.start();
            while (!tilesCover(layer, view) && waited.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_TRUE(tilesCover(layer, view)) << view.x() << "," << view.y();
        }
        EXPECT_GE(owner.draws.load(), 8);
        layer.layoutTilesWithFlags(TiledLayer::DetermineZoom); // a pass under way at the end
    }
}

// A tile whose pixels match the device's lands on whole device pixels unchanged, whatever the
// painter's pixel ratio and offset; other placements are drawn scaled.
TEST(TiledLayer, TileImagesLandPixelForPixel)
{
    QImage tile(16, 8, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, qRgb(x * 15, y * 30, (x * y) % 256));
    QImage device(64, 64, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(2);
    device.fill(Qt::white);
    {
        QPainter p(&device);
        p.translate(3, 5); // a widget's offset in its window
        p.scale(0.5, 0.5); // a layer drawn zoomed out: one layer unit is one device pixel
        TiledLayer::drawImageAtDevicePixels(p, QRectF(4, 2, 16, 8), tile);
    }
    // Device pixel of layer point (4, 2): ((3 + 4 * 0.5) * 2, (5 + 2 * 0.5) * 2) = (10, 12).
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            ASSERT_EQ(device.pixel(10 + x, 12 + y), tile.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(device.pixel(9, 12), qRgb(255, 255, 255));
    EXPECT_EQ(device.pixel(26, 20), qRgb(255, 255, 255));
    // The tile's own image is not copied or changed by being drawn.
    EXPECT_EQ(tile.devicePixelRatio(), 1.0);
}

// Tiles drawn scaled at zooms that put their shared edges between device pixels leave no
// column or row of what lies beneath showing through.
TEST(TiledLayer, ScaledTilesMeetWithoutSeams)
{
    QImage tile(100, 100, QImage::Format_ARGB32_Premultiplied);
    tile.fill(qRgb(250, 250, 250));
    for (const double zoom : {0.2, 0.37, 0.8, 1.3}) {
        for (const double offset : {0.0, 0.25, 0.5, 0.75}) {
            QImage device(320, 320, QImage::Format_ARGB32_Premultiplied);
            device.fill(Qt::red);
            {
                QPainter p(&device);
                p.translate(offset, offset);
                p.scale(zoom, zoom);
                for (int row = 0; row < 3; ++row)
                    for (int col = 0; col < 3; ++col)
                        TiledLayer::drawImageAtDevicePixels(
                            p, QRectF(col * 83.3, row * 83.3, 83.3, 83.3), tile);
            }
            const int inside =
                std::min(device.width(), int(std::floor(offset + 3 * 83.3 * zoom)) - 1);
            for (int y = 1; y < inside; ++y)
                for (int x = 1; x < inside; ++x)
                    ASSERT_EQ(device.pixel(x, y), qRgb(250, 250, 250))
                        << "zoom " << zoom << " offset " << offset << " at " << x << "," << y;
        }
    }
}

// A layer that keeps solid tiles as their colour paints exactly what the same layer keeping
// every image paints, at exact and scaled zooms, also once a redraw puts something on a tile
// that was solid; only the tiles with something drawn on them hold images, and a tile with a
// small part drawn (a box, a thin column of antialiased specks) holds only that part.
TEST(TiledLayer, SolidTilesPaintAsTheirImagesWould)
{
    struct Boxes final : TileDrawer
    {
        std::vector<QRectF> boxes{QRectF(100, 100, 200, 200)};
        bool shaded = false; // a gradient over everything
        void drawTile(Tile &, QPainter &painter) override
        {
            painter.fillRect(QRectF(-1e6, -1e6, 2e6, 2e6), QColor(240, 238, 230));
            for (const QRectF &b : boxes)
                painter.fillRect(b, QColor(20, 60, 200));
            if (shaded) {
                QLinearGradient g(0, 0, 1000, 800);
                g.setColorAt(0, QColor(10, 10, 10));
                g.setColorAt(1, QColor(250, 200, 100));
                painter.fillRect(QRectF(0, 0, 1000, 800), g);
            }
            // Specks in a column, as a large map fitted whole draws its nodes.
            painter.setRenderHint(QPainter::Antialiasing);
            for (int i = 0; i < 12; ++i)
                painter.fillRect(QRectF(620.3, 40.7 + i * 30.1, 2.6, 9.4), QColor(255, 255, 255));
            if (!hole.isNull()) {
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.fillRect(hole, Qt::transparent);
            }
        }
        QRectF hole; // left transparent: what lies beneath shows through
    };
    // The pixels a layer's tiles hold, to show that a part held is smaller than its tile.
    auto heldPixels = [](const TiledLayer &layer) {
        qint64 n = 0;
        for (const TilePtr &t : layer.tiles())
            n += qint64(t->image().width()) * t->image().height();
        return n;
    };
    struct Case
    {
        double scale;
        double offset;
    };
    for (const Case c : {Case{1.0, 0.0}, Case{0.75, 0.25}, Case{0.77, 0.37}, Case{1.3, 0.5}}) {
        SCOPED_TRACE(c.scale);
        Boxes boxes;
        LayerFixture plain, solid;
        for (LayerFixture *f : {&plain, &solid}) {
            f->provider->delegate = &boxes;
            f->owner.scale = QPointF(c.scale, c.scale);
            f->layer->setBounds(QRectF(0, 0, 1000, 800));
        }
        solid.layer->setSolidTiles(true);
        auto settle = [&](quint32 flags) {
            for (LayerFixture *f : {&plain, &solid}) {
                f->layer->layoutTilesWithFlags(flags);
                f->queues->settle();
            }
        };
        auto painted = [&](const TiledLayer &layer) {
            QImage device(int(1000 * c.scale) + 2, int(800 * c.scale) + 2,
                          QImage::Format_ARGB32_Premultiplied);
            device.fill(Qt::red);
            QPainter p(&device);
            p.translate(c.offset, c.offset);
            p.scale(c.scale, c.scale);
            layer.paint(p, QRectF(0, 0, 1000, 800));
            p.end();
            return device;
        };
        auto heldImages = [](const TiledLayer &layer) {
            int n = 0;
            for (const TilePtr &t : layer.tiles())
                n += t->image().width() > 1;
            return n;
        };
        const QRectF specks(619, 39, 6, 12 * 30.1 + 12);
        settle(TiledLayer::DetermineZoom);
        ASSERT_GT(solid.layer->tiles().size(), 1u);
        ASSERT_EQ(solid.layer->tiles().size(), plain.layer->tiles().size());
        int partial = 0;
        for (const TilePtr &t : solid.layer->tiles()) {
            const bool drawn = t->frame().intersects(boxes.boxes[0]) || t->frame().intersects(specks);
            EXPECT_EQ(t->isSolid(), !drawn) << t->description().toStdString();
            partial += t->isPartial();
        }
        EXPECT_GE(partial, 1);
        EXPECT_LT(heldPixels(*solid.layer), heldPixels(*plain.layer) / 4);
        EXPECT_EQ(heldImages(*plain.layer), int(plain.layer->tiles().size()));
        EXPECT_TRUE(solid.layer->coversWithCurrentTiles(QRectF(0, 0, 1000, 800)));
        ASSERT_EQ(painted(*solid.layer), painted(*plain.layer));

        boxes.boxes.push_back(QRectF(700, 600, 150, 100));
        for (LayerFixture *f : {&plain, &solid}) {
            f->layer->setNeedsDisplay();
            f->queues->settle();
        }
        for (const TilePtr &t : solid.layer->tiles()) {
            const bool drawn = t->frame().intersects(boxes.boxes[0])
                               || t->frame().intersects(boxes.boxes[1]) || t->frame().intersects(specks);
            EXPECT_EQ(t->isSolid(), !drawn) << t->description().toStdString();
        }
        ASSERT_EQ(painted(*solid.layer), painted(*plain.layer));

        // A small hole on a tile of one colour: the tile keeps its whole image, as a part over
        // a fill would cover what the hole shows.
        boxes.hole = QRectF(150, 650, 3, 3);
        for (LayerFixture *f : {&plain, &solid}) {
            f->layer->setNeedsDisplay();
            f->queues->settle();
        }
        for (const TilePtr &t : solid.layer->tiles()) {
            if (t->frame().intersects(boxes.hole)) {
                EXPECT_FALSE(t->isPartial() || t->isSolid()) << t->description().toStdString();
            }
        }
        ASSERT_EQ(painted(*solid.layer), painted(*plain.layer));

        // A tile drawn whole over: it holds its whole image again.
        boxes.shaded = true;
        for (LayerFixture *f : {&plain, &solid}) {
            f->layer->setNeedsDisplay();
            f->queues->settle();
        }
        for (const TilePtr &t : solid.layer->tiles())
            EXPECT_FALSE(t->isPartial() || t->isSolid()) << t->description().toStdString();
        ASSERT_EQ(painted(*solid.layer), painted(*plain.layer));
    }
}
