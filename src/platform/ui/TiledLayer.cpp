// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/ui/TiledLayer.h"

#include "platform/foundation/LargeImage.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadPool.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QRegion>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcTiles, "ui.tiles")

namespace {

std::atomic<long> g_drawnTiles{0};
std::atomic<long> g_committedTiles{0};

// Images of tiles that went away, reused by the next draws of the same size: a steady scroll
// then allocates (and faults in) no fresh tile images, and the heap does not creep with each
// page. Only images nobody else holds come back; a few are kept, shared by every layer, and the
// rest are let go on a pool thread (freeing a megabyte can trim the heap, a system call).
class TileImagePool
{
public:
    QImage take(int w, int h)
    {
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = m_free.begin(); it != m_free.end(); ++it)
                if (it->width() == w && it->height() == h) {
                    QImage image = std::move(*it);
                    m_free.erase(it);
                    return image;
                }
        }
        return QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    }
    void give(QImage image)
    {
        if (image.isNull() || !image.isDetached() || isPixel(image))
            return;
        {
            QMutexLocker lock(&m_mutex);
            if (m_free.size() < kKept) {
                m_free.push_back(std::move(image));
                return;
            }
        }
        LargeImage::releaseOnWorker(std::move(image));
    }
    // Many at once (a layer going away): the pool keeps what it can, the rest go together on
    // one pool thread instead of one hand-over each.
    void giveAll(std::vector<QImage> images)
    {
        std::vector<QImage> rest;
        {
            QMutexLocker lock(&m_mutex);
            for (QImage &image : images) {
                if (image.isNull() || !image.isDetached() || isPixel(image))
                    continue;
                if (m_free.size() < kKept)
                    m_free.push_back(std::move(image));
                else
                    rest.push_back(std::move(image));
            }
        }
        if (!rest.empty())
            ThreadPool::shared().start([rest = std::move(rest)]() mutable { rest.clear(); });
    }

    // Lets every kept image go: the view has rested after a pass that drew tiles which kept
    // little or nothing of their images, so the ones left here would wait for the next pan.
    void drain()
    {
        std::vector<QImage> kept;
        {
            QMutexLocker lock(&m_mutex);
            kept.swap(m_free);
        }
    }

private:
    // A solid tile's pixel: no draw reuses it.
    static bool isPixel(const QImage &image) { return image.width() * image.height() <= 1; }
    static constexpr std::size_t kKept = 16;
    QMutex m_mutex;
    std::vector<QImage> m_free;
};

TileImagePool &tileImages()
{
    static TileImagePool pool;
    return pool;
}

// The tile's image when it is one a draw can reuse: a part kept of a tile is not.
QImage reusableImage(const Tile &tile)
{
    Tile::Held held = tile.held();
    return held.partial ? QImage() : std::move(held.image);
}

// Hands a tile's image back to the pool as the tile lets it go.
void recycleImage(Tile &tile, const QImage &replacement)
{
    QImage old = reusableImage(tile);
    tile.setImage(replacement);
    tileImages().give(std::move(old));
}

// A scaled paint samples a pixel or two around each one it covers: a part kept of a tile keeps
// this margin around what was drawn, so those samples stay inside it as they were inside the
// whole image.
constexpr int kPartMargin = 2;

// The smallest rectangle outside which every pixel of a drawn tile is its top-left pixel's
// colour, grown by the margin, when that colour and every pixel are opaque (so the part painted
// over a fill of the colour is what the whole image paints) and the part is at most a quarter
// of the tile; null otherwise. A tile drawn all over is known from its first rows.
QRect drawnPart(const QImage &image, QRgb *colour)
{
    if (image.isNull() || image.depth() != 32)
        return {};
    const QRgb bg = *reinterpret_cast<const QRgb *>(image.constScanLine(0));
    if (qAlpha(bg) != 255)
        return {};
    const int w = image.width();
    const int h = image.height();
    int left = w, right = -1, top = h, bottom = -1;
    // The rows of the colour alone, most of a sparse tile, are compared whole; a row with
    // something on it is read from both ends, and only what lies between is checked opaque.
    const std::vector<QRgb> empty(std::size_t(w), bg);
    const std::size_t rowBytes = std::size_t(w) * sizeof(QRgb);
    QRgb all = 0xffffffffu;
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (std::memcmp(row, empty.data(), rowBytes) == 0)
            continue;
        int first = 0;
        while (row[first] == bg)
            ++first;
        int last = w - 1;
        while (row[last] == bg)
            --last;
        for (int x = first; x <= last; ++x)
            all &= row[x];
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
        const qint64 partW = right - left + 1 + 2 * kPartMargin;
        const qint64 partH = bottom - top + 1 + 2 * kPartMargin;
        if (4 * partW * partH > qint64(w) * h)
            return {};
    }
    if (right < 0 || qAlpha(all) != 255)
        return {};
    *colour = bg;
    return QRect(QPoint(left, top), QPoint(right, bottom))
        .adjusted(-kPartMargin, -kPartMargin, kPartMargin, kPartMargin)
        .intersected(image.rect());
}

// Whether every pixel of a drawn tile is the same, and which.
bool oneColour(const QImage &image, QRgb *colour)
{
    if (image.isNull() || image.depth() != 32)
        return false;
    const QRgb first = *reinterpret_cast<const QRgb *>(image.constScanLine(0));
    const int w = image.width();
    // A sparse grid first: a tile with anything on it mostly differs there, after a few
    // hundred reads instead of the rows above its first drawing.
    for (int y = 0; y < image.height(); y += 16) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; x += 16)
            if (row[x] != first)
                return false;
    }
    // Then the first row pixel by pixel, and every other row against it a row at a time.
    const QRgb *top = reinterpret_cast<const QRgb *>(image.constScanLine(0));
    for (int x = 0; x < w; ++x)
        if (top[x] != first)
            return false;
    const std::size_t rowBytes = std::size_t(w) * sizeof(QRgb);
    for (int y = 1; y < image.height(); ++y)
        if (std::memcmp(image.constScanLine(y), top, rowBytes) != 0)
            return false;
    *colour = first;
    return true;
}

// Draws part of an image (its pixels at `at`, the whole image being wholeSize) where
// TiledLayer::drawImageAtDevicePixels lands those pixels drawing the whole image into rect.
void drawPartAtDevicePixels(QPainter &painter, const QRectF &rect, QSize wholeSize,
                            const QImage &part, QPoint at)
{
    const QTransform world = painter.worldTransform();
    const QTransform device = painter.deviceTransform();
    if (device.type() <= QTransform::TxScale && world.isInvertible()) {
        const QRectF pixels = device.mapRect(rect);
        QRectF target;
        if (std::fabs(pixels.width() - wholeSize.width()) < 0.01
            && std::fabs(pixels.height() - wholeSize.height()) < 0.01) {
            target = QRectF(QPointF(std::round(pixels.x()) + at.x(), std::round(pixels.y()) + at.y()),
                            QSizeF(part.size()));
        } else {
            const QPointF topLeft(std::round(pixels.left()), std::round(pixels.top()));
            const QPointF bottomRight(std::round(pixels.right()), std::round(pixels.bottom()));
            if (bottomRight.x() <= topLeft.x() || bottomRight.y() <= topLeft.y())
                return;
            const double sx = (bottomRight.x() - topLeft.x()) / wholeSize.width();
            const double sy = (bottomRight.y() - topLeft.y()) / wholeSize.height();
            target = QRectF(topLeft.x() + at.x() * sx, topLeft.y() + at.y() * sy,
                            part.width() * sx, part.height() * sy);
        }
        const QTransform base = world.inverted() * device;
        painter.save();
        painter.setWorldTransform(base.inverted());
        painter.drawImage(target, part, QRectF(part.rect()));
        painter.restore();
        return;
    }
    const double sx = rect.width() / wholeSize.width();
    const double sy = rect.height() / wholeSize.height();
    painter.drawImage(QRectF(rect.x() + at.x() * sx, rect.y() + at.y() * sy, part.width() * sx,
                             part.height() * sy),
                      part);
}

// Coverage is checked on a grid finer than any tile edge: sixteenths of a layer unit.
constexpr double kCoverGrid = 16.0;

QRect outward(const QRectF &r)
{
    return QRectF(r.x() * kCoverGrid, r.y() * kCoverGrid, r.width() * kCoverGrid,
                  r.height() * kCoverGrid)
        .toAlignedRect();
}

QRect inward(const QRectF &r)
{
    const int l = int(std::ceil(r.left() * kCoverGrid));
    const int t = int(std::ceil(r.top() * kCoverGrid));
    const int rr = int(std::floor(r.right() * kCoverGrid));
    const int b = int(std::floor(r.bottom() * kCoverGrid));
    if (rr <= l || b <= t)
        return QRect();
    return QRect(QPoint(l, t), QPoint(rr - 1, b - 1));
}

bool covers(const QRegion &region, const QRectF &area)
{
    const QRect need = inward(area);
    return need.isEmpty() || QRegion(need).subtracted(region).isEmpty();
}

QRectF infiniteRect()
{
    const double big = 1e18;
    return QRectF(-big, -big, 2 * big, 2 * big);
}

// Shrinks e to what tile frame r proves covered around b.
void shrinkExposed(QRectF &e, const QRectF &r, const QRectF &b)
{
    if (r.left() <= b.left() && r.left() > e.left())
        e.setLeft(r.left());
    if (r.top() <= b.top() && r.top() > e.top())
        e.setTop(r.top());
    if (r.right() >= b.right() && r.right() < e.right())
        e.setRight(r.right());
    if (r.bottom() >= b.bottom() && r.bottom() < e.bottom())
        e.setBottom(r.bottom());
}

// An edge that no tile proved stays infinite: nothing is known covered then.
QRectF provenOrNull(const QRectF &e)
{
    const QRectF inf = infiniteRect();
    if (e.left() == inf.left() || e.top() == inf.top() || e.right() == inf.right()
        || e.bottom() == inf.bottom())
        return QRectF();
    return e;
}

// The draw threads every layer shares: the application's global pool. Threads outlive the
// layers (page views come and go with every page turned, and a pool of their own would start
// and join threads each time). And the raster engine splits every fill taller than about a
// hundred rows into pieces on that pool and waits for them, unless the painting thread is
// one of its own: a tile drawn on another thread handed each box, line and picture it drew to
// other threads and waited, which on a busy machine cost more than drawing it. The pool keeps
// threads for the draws beside those for Qt's own pieces (QtPoolThreads) and never grows: a
// thread it started later could be refused, and a piece of a fill handed to it never drawn.
QThreadPool &sharedDrawPool()
{
    return *QThreadPool::globalInstance();
}

// How long a slot handed to Qt's pool may wait for its thread before the foundation's shared
// pool runs it instead: a thread the system refuses Qt's pool never runs its task (and never
// says so). When the foundation's pool can start no thread either, the slot runs where the
// draw was asked for.
constexpr std::chrono::milliseconds kDrawThreadGrace{200};

// One slot of a layer's draws, handed to a stand-in on the foundation's pool and to Qt's
// pool: whichever takes it first runs it; the other, and a waiter that takes it first, finds
// it taken and touches nothing else.
class DrawSlot
{
public:
    bool take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_taken)
                return false;
            m_taken = true;
        }
        m_changed.notify_all();
        return true;
    }
    // Until taken, for at most `grace`.
    void waitTaken(std::chrono::milliseconds grace)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, grace, [this] { return m_taken; });
    }
    bool taken() const
    {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_taken = false;
};

// The slot whose stand-in this thread is handing to the foundation's pool.
thread_local const DrawSlot *t_startingStandIn = nullptr;

class DefaultQueues final : public TiledLayerQueues
{
public:
    explicit DefaultQueues(QObject *context) : m_context(context) {}
    ~DefaultQueues() override
    {
        cancelQueuedDraws();
        waitForDone();
    }
    void layout(std::function<void()> job) override { m_layout.async(std::move(job)); }
    // At most m_max of this layer's draws run at once on the shared threads; the rest wait
    // here, where a cancel can still drop them.
    void draw(std::function<void()> job) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_queued.push_back(std::move(job));
        }
        startDraws();
    }
    void main(std::function<void()> job) override { runOnMainThread(m_context, std::move(job)); }
    int maxConcurrentDraws() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_max;
    }
    void setMaxConcurrentDraws(int count) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_max = std::max(1, count);
        }
        startDraws();
    }
    int cancelQueuedDraws() override
    {
        QMutexLocker lock(&m_mutex);
        const int dropped = int(m_queued.size());
        m_queued.clear();
        if (m_running == 0)
            m_idle.wakeAll();
        return dropped;
    }
    // Runs here the slots no thread has taken yet, then waits for those under way.
    void waitForDone() override
    {
        m_layout.waitForDone();
        std::vector<std::shared_ptr<DrawSlot>> handed;
        {
            QMutexLocker lock(&m_mutex);
            handed.swap(m_handed);
        }
        for (const std::shared_ptr<DrawSlot> &slot : handed)
            if (slot->take())
                runDraws();
        QMutexLocker lock(&m_mutex);
        while (m_running > 0 || !m_queued.empty())
            m_idle.wait(&m_mutex);
    }

private:
    // A slot for each one free while draws wait. Not under m_mutex: with no thread to be had
    // the stand-in runs the slot here, at once.
    void startDraws()
    {
        std::vector<std::shared_ptr<DrawSlot>> started;
        {
            QMutexLocker lock(&m_mutex);
            m_handed.erase(std::remove_if(m_handed.begin(), m_handed.end(),
                                         [](const std::shared_ptr<DrawSlot> &slot) { return slot->taken(); }),
                          m_handed.end());
            while (m_running < m_max && started.size() < m_queued.size()) {
                ++m_running;
                started.push_back(std::make_shared<DrawSlot>());
                m_handed.push_back(started.back());
            }
        }
        for (const std::shared_ptr<DrawSlot> &slot : started) {
            t_startingStandIn = slot.get();
            ThreadPool::shared().start([this, slot] {
                if (t_startingStandIn != slot.get())
                    slot->waitTaken(kDrawThreadGrace);
                if (slot->take())
                    runDraws();
            });
            t_startingStandIn = nullptr;
            // Run by the start itself, the system refuses threads now: Qt's pool is not asked
            // for one, whose refusal would also hang the application's end (it waits for
            // that pool).
            if (!slot->taken())
                sharedDrawPool().start([this, slot] {
                    if (slot->take())
                        runDraws();
                });
        }
    }
    // One slot of the layer: its draws waiting, in order, until none is left (or the count of
    // slots fell below those running). One slot going on, rather than one started for each
    // draw, keeps a slot run where it was asked for from starting the next draw inside its own.
    void runDraws()
    {
        QMutexLocker lock(&m_mutex);
        while (!m_queued.empty() && m_running <= m_max) {
            std::function<void()> job = std::move(m_queued.front());
            m_queued.pop_front();
            lock.unlock();
            job();
            job = nullptr; // what the draw held goes before the next one
            lock.relock();
        }
        --m_running;
        if (m_running == 0 && m_queued.empty())
            m_idle.wakeAll();
    }

    QObject *m_context;
    SerialQueue m_layout;
    mutable QMutex m_mutex;
    QWaitCondition m_idle;
    std::deque<std::function<void()>> m_queued;
    std::vector<std::shared_ptr<DrawSlot>> m_handed; // handed out, perhaps not taken yet
    int m_running = 0;
    int m_max = 2;
};

} // namespace

// ---- Tile ----------------------------------------------------------------------------------

QRectF Tile::frame() const
{
    return QRectF(bounds.x() * nativeZoomX, bounds.y() * nativeZoomY,
                  bounds.width() * nativeZoomX, bounds.height() * nativeZoomY);
}

QString Tile::description() const
{
    const QRectF f = frame();
    return QString::asprintf("[%p frame={{%g, %g}, {%g, %g}} zoomX=%g zoomY=%g hidden=%d valid=%d]",
                             static_cast<const void *>(this), f.x(), f.y(), f.width(),
                             f.height(), nativeZoomX, nativeZoomY, int(hidden), int(isValid()));
}

QImage Tile::image() const
{
    QMutexLocker lock(&m_mutex);
    return m_image;
}

void Tile::setImage(const QImage &image)
{
    QMutexLocker lock(&m_mutex);
    m_image = image;
    m_solid = false;
    m_partial = false;
}

void Tile::setPart(QRgb premultiplied, const QImage &part, QPoint at)
{
    QMutexLocker lock(&m_mutex);
    m_image = part;
    m_solid = false;
    m_partial = true;
    m_partAt = at;
    m_fill = premultiplied;
}

bool Tile::isPartial() const
{
    QMutexLocker lock(&m_mutex);
    return m_partial;
}

Tile::Held Tile::held() const
{
    QMutexLocker lock(&m_mutex);
    return {m_image, m_solid, m_partial, m_partAt, m_fill};
}

void Tile::setSolid(QRgb premultiplied)
{
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    *reinterpret_cast<QRgb *>(pixel.scanLine(0)) = premultiplied;
    QMutexLocker lock(&m_mutex);
    m_image = std::move(pixel);
    m_solid = true;
    m_partial = false;
}

bool Tile::isSolid() const
{
    QMutexLocker lock(&m_mutex);
    return m_solid;
}

void Tile::cancelDraw()
{
    std::function<void()> handler;
    {
        QMutexLocker lock(&m_mutex);
        m_cancelled = true;
        handler = m_cancelHandler;
    }
    if (handler)
        handler();
}

void Tile::setCancelHandler(std::function<void()> handler)
{
    bool now = false;
    {
        QMutexLocker lock(&m_mutex);
        m_cancelHandler = handler;
        now = m_cancelled.load();
    }
    if (now && handler)
        handler();
}

// ---- StandardTileProvider ------------------------------------------------------------------

double StandardTileProvider::nativeZoom(double v)
{
    if (!(v > 0) || !std::isfinite(v))
        return 1;
    if (v < 0.7) {
        double f = 1;
        while (v < 1) {
            v *= 2;
            f *= 0.5;
        }
        return f;
    }
    if (v < 2)
        return 1;
    double f = 1;
    const double whole = std::floor(v);
    while (f * 2 <= whole)
        f *= 2;
    return f;
}

TilePtr StandardTileProvider::provideTileAtPoint(QPointF p, double a, double b, bool crisp)
{
    const double fx = (crisp || crispX) ? a : nativeZoom(a);
    const double fy = (crisp || crispY) ? b : nativeZoom(b);
    const double col = std::floor(p.x() / fx / tileSizeX + 0.0000001);
    const double row = std::floor(p.y() / fy / tileSizeY + 0.0000001);
    auto tile = std::make_shared<Tile>();
    tile->nativeZoomX = fx;
    tile->nativeZoomY = fy;
    tile->bounds = QRectF(col * tileSizeX, row * tileSizeY, tileSizeX, tileSizeY);
    return tile;
}

bool StandardTileProvider::validZoom(double zx, double zy, const Tile &t) const
{
    const double rx = zx / t.nativeZoomX;
    const double ry = zy / t.nativeZoomY;
    return rx > 1 && rx < 2 && ry > 1 && ry < 2;
}

// ---- TiledLayer ----------------------------------------------------------------------------

std::unique_ptr<TiledLayerQueues> TiledLayerQueues::makeDefault(QObject *mainContext)
{
    return std::make_unique<DefaultQueues>(mainContext);
}

TiledLayer::TiledLayer(TiledLayerOwner *owner, std::unique_ptr<TiledLayerQueues> queues)
    : m_owner(owner), m_context(std::make_unique<QObject>()), m_queues(std::move(queues))
{
    if (!m_queues)
        m_queues = TiledLayerQueues::makeDefault(m_context.get());
}

TiledLayer::~TiledLayer()
{
    discard();
    m_queues->cancelQueuedDraws();
    m_queues->waitForDone();
    m_queues.reset();
    m_context.reset();
    // The next layer draws into these images instead of fresh ones.
    std::vector<QImage> images;
    images.reserve(m_tiles.size());
    for (const TilePtr &t : m_tiles) {
        images.push_back(reusableImage(*t));
        t->setImage(QImage());
    }
    tileImages().giveAll(std::move(images));
}

void TiledLayer::setBounds(const QRectF &bounds)
{
    QRectF b = bounds;
    if (b.width() <= 0)
        b.setWidth(1);
    if (b.height() <= 0)
        b.setHeight(1);
    m_bounds = b;
}

bool TiledLayer::isDiscarded() const
{
    QMutexLocker lock(&m_drawLock);
    return m_discarded;
}

void TiledLayer::layoutTilesWithFlags(quint32 a)
{
    if (!m_queues)
        return;
    if (m_blocked && !(a & EvenWhenBlocked))
        return;
    m_blocked = false;
    if (!m_provider || !m_owner)
        return;
    noteMotion(m_owner->tiledLayerVisibleRect());
    const quint32 old = m_neededFlags.fetch_or(a | RequestPending | PassRunning);
    if (old & PassRunning) {
        // The running pass picks the request up when it commits; its draws that left the
        // view are not worth finishing.
        markDroppedDraws(m_owner->tiledLayerVisibleRect());
        return;
    }
    for (;;) {
        quint32 f = m_neededFlags.load();
        const bool zoomOK = (f & (DetermineZoom | Crisp | LowerZ)) ? determineZoom(f) : true;
        const QRectF vis = m_owner->tiledLayerVisibleRect();
        if (zoomOK && !(f & ForceFullPass) && !m_exposedRect.isNull()
            && m_exposedRect.contains(vis)) {
            fastUpdate(vis);
            if (m_neededFlags.compare_exchange_strong(f, 0)) {
                if (m_drawAhead)
                    startDrawAhead();
                return;
            }
            continue;
        }
        if (!m_neededFlags.compare_exchange_strong(f, PassRunning))
            continue;
        std::vector<TilePtr> snapshot = m_tiles;
        const bool crisp = f & Crisp;
        m_lastCrisp = crisp;
        const QRectF kept = keptRect(vis);
        m_queues->layout([this, snapshot = std::move(snapshot), vis, kept, crisp]() mutable {
            doLayoutTiles(std::move(snapshot), vis, kept, crisp, false);
        });
        return;
    }
}

bool TiledLayer::determineZoom(quint32 f)
{
    const QPointF s = m_owner->tiledLayerDeviceScale();
    const double zx = s.x() > 0 ? 1.0 / s.x() : 1.0;
    const double zy = s.y() > 0 ? 1.0 / s.y() : 1.0;
    const double bias = (f & LowerZ) ? 0.1 : 0.0;
    if (!(f & (Crisp | LowerZ)) && std::fabs(zx / m_zoomScaleX - 1) < 0.001f
        && std::fabs(zy / m_zoomScaleY - 1) < 0.001f)
        return true;
    bool invalid = false;
    for (const TilePtr &t : m_tiles) {
        if ((f & (Crisp | LowerZ)) || !m_provider->validZoom(zx, zy, *t)) {
            double r = (zx * zy) / (t->nativeZoomX * t->nativeZoomY);
            if (r > 1)
                r = 1 / r;
            t->zPosition = r - bias;
            if (t->zPosition != 1)
                invalid = true;
        } else {
            t->zPosition = 1;
        }
    }
    m_zoomScaleX = zx;
    m_zoomScaleY = zy;
    return !invalid;
}

QRectF TiledLayer::keptRect(const QRectF &vis) const
{
    if (!m_drawAhead || vis.isEmpty())
        return vis;
    QRectF r = vis.adjusted(-vis.width() / 4, -vis.height() / 4, vis.width() / 4,
                            vis.height() / 4);
    if (m_motion.x() > 0)
        r.setRight(r.right() + vis.width());
    else if (m_motion.x() < 0)
        r.setLeft(r.left() - vis.width());
    if (m_motion.y() > 0)
        r.setBottom(r.bottom() + vis.height());
    else if (m_motion.y() < 0)
        r.setTop(r.top() - vis.height());
    // Never beyond the layer, never less than the view.
    return (r & m_bounds) | vis;
}

// A view of the same size that moved sets the direction; a new size (a zoom) forgets it.
void TiledLayer::noteMotion(const QRectF &vis)
{
    if (vis.isEmpty())
        return;
    const bool resized = m_lastVisible.isNull()
        || std::fabs(vis.width() - m_lastVisible.width()) > 1e-6 * vis.width()
        || std::fabs(vis.height() - m_lastVisible.height()) > 1e-6 * vis.height();
    if (resized) {
        m_motion = QPointF();
    } else {
        const QPointF d = vis.center() - m_lastVisible.center();
        auto sign = [](double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); };
        if (d.x() != 0 || d.y() != 0)
            m_motion = QPointF(sign(d.x()), sign(d.y()));
    }
    m_lastVisible = vis;
}

// Runs a pass over the kept rectangle when nothing else is pending and it is not covered yet.
void TiledLayer::startDrawAhead()
{
    if (!m_queues || m_blocked || !m_owner || !m_provider)
        return;
    const QRectF vis = m_owner->tiledLayerVisibleRect();
    if (vis.isEmpty())
        return;
    const QRectF kept = keptRect(vis);
    if (!m_exposedRect.isNull() && m_exposedRect.contains(kept))
        return;
    quint32 idle = 0;
    if (!m_neededFlags.compare_exchange_strong(idle, PassRunning))
        return;
    std::vector<TilePtr> snapshot = m_tiles;
    const bool crisp = m_lastCrisp;
    // The screen the view is heading for comes first.
    const QPointF focus = vis.center()
        + QPointF(m_motion.x() * vis.width(), m_motion.y() * vis.height());
    m_queues->layout([this, snapshot = std::move(snapshot), kept, crisp, focus]() mutable {
        doLayoutTiles(std::move(snapshot), kept, kept, crisp, true, focus);
    });
}

void TiledLayer::fastUpdate(const QRectF &vis)
{
    const QRectF keep = keptRect(vis);
    std::vector<TilePtr> kept;
    std::vector<TilePtr> gone;
    for (const TilePtr &t : m_tiles)
        (t->frame().intersects(keep) ? kept : gone).push_back(t);
    m_tiles = kept;
    for (const TilePtr &t : gone)
        removeTile(t);
    if (kept.empty()) {
        m_exposedRect = QRectF();
    } else {
        QRectF e = infiniteRect();
        for (const TilePtr &t : kept)
            shrinkExposed(e, t->frame(), vis);
        m_exposedRect = provenOrNull(e);
    }
    if (!gone.empty())
        m_owner->tiledLayerDidChange();
}

// The full pass: every part of the visible rectangle that no current tile covers gets a new
// tile from the provider; tiles of other levels stay until the commit finds them covered.
void TiledLayer::doLayoutTiles(std::vector<TilePtr> snapshot, QRectF B, QRectF K, bool crisp,
                               bool ahead, QPointF focus)
{
    auto pass = std::make_shared<Pass>();
    pass->ahead = ahead;
    if (B.isEmpty()) {
        qCDebug(lcTiles) << "Empty layer";
    } else {
        QRegion region;
        QRectF covered;
        for (const TilePtr &t : snapshot) {
            if (t->discard || t->hidden || !t->frame().intersects(K))
                continue;
            pass->keep.insert(t.get());
            if (t->isValid() && t->frame().intersects(B)) {
                region += outward(t->frame());
                covered |= t->frame();
            }
        }
        double y = B.top();
        while (y < B.bottom()) {
            double x = B.left();
            double rowBottom = B.bottom();
            while (x < B.right()) {
                TilePtr t = m_provider->provideTileAtPoint(QPointF(x, y), m_zoomScaleX,
                                                           m_zoomScaleY, crisp);
                if (!t)
                    break;
                const QRectF f = t->frame();
                if (!f.contains(QPointF(x, y)) && !(f.left() <= x && f.top() <= y)) {
                    m_provider->discardTile(t);
                    break;
                }
                rowBottom = std::min(rowBottom, f.bottom());
                if (!covers(region, f & B)) {
                    t->zPosition = 1;
                    pass->insertions.push_back(t);
                    pass->keep.insert(t.get());
                    region += outward(f);
                }
                covered |= f;
                x = f.right() > x ? f.right() : x + 1;
            }
            y = rowBottom > y ? rowBottom : y + 1;
        }
        pass->covered = covered;
        pass->fullyCovered = true;
        if (ahead) {
            auto distance = [focus](const TilePtr &t) {
                const QPointF d = t->frame().center() - focus;
                return d.x() * d.x() + d.y() * d.y();
            };
            std::stable_sort(pass->insertions.begin(), pass->insertions.end(),
                             [&](const TilePtr &a, const TilePtr &b) {
                                 return distance(a) < distance(b);
                             });
        }
    }
    {
        QMutexLocker lock(&m_drawLock);
        m_running = pass;
    }
    drawBatch(pass->insertions, [this, pass] { m_queues->main([this, pass] { updateLayer(pass); }); });
}

void TiledLayer::drawBatch(std::vector<TilePtr> batch, std::function<void()> done)
{
    {
        QMutexLocker lock(&m_drawLock);
        if (m_discarded) {
            for (const TilePtr &t : batch)
                t->discard = true;
            batch.clear();
        }
        for (const TilePtr &t : batch)
            m_drawing.push_back(t);
    }
    if (batch.empty()) {
        done();
        return;
    }
    auto remaining = std::make_shared<std::atomic<int>>(int(batch.size()));
    std::shared_ptr<TileProvider> provider = m_provider;
    for (const TilePtr &t : batch) {
        m_queues->draw([this, t, remaining, done, provider] {
            bool cancel;
            {
                QMutexLocker lock(&m_drawLock);
                cancel = m_drawCanceled;
            }
            if (cancel || t->discard || t->drawCancelled())
                t->discard = true;
            else
                redrawTile(*t);
            {
                QMutexLocker lock(&m_drawLock);
                m_drawing.erase(std::remove(m_drawing.begin(), m_drawing.end(), t),
                                m_drawing.end());
            }
            if (remaining->fetch_sub(1) == 1)
                done();
        });
    }
}

void TiledLayer::redrawTile(Tile &tile)
{
    TileDrawer *drawer = m_provider ? m_provider->drawer() : nullptr;
    if (!drawer)
        return;
    const int w = int(tile.bounds.width());
    const int h = int(tile.bounds.height());
    if (w <= 0 || h <= 0)
        return;
    QImage image = tileImages().take(w, h);
    if (!drawer->clearsTile())
        image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(-tile.bounds.x(), -tile.bounds.y());
        painter.scale(1.0 / tile.nativeZoomX, 1.0 / tile.nativeZoomY);
        drawer->drawTile(tile, painter);
    }
    if (tile.drawCancelled()) {
        tile.discard = true;
        tileImages().give(std::move(image));
        return;
    }
    QRgb colour = 0;
    QRect part;
    const bool solid = m_solidTiles && oneColour(image, &colour);
    // A part of a quarter of the tile or less is worth its copy.
    if (!solid && m_solidTiles)
        part = drawnPart(image, &colour);
    if (solid || !part.isNull()) {
        QImage old = reusableImage(tile);
        if (solid)
            tile.setSolid(colour);
        else
            tile.setPart(colour, image.copy(part), part.topLeft());
        tileImages().give(std::move(old));
        // The next draw of this pass takes the image; with none waiting it is let go (here, off
        // the main thread) and its pages go back, where the pool would keep it for as long as
        // the view rests.
        bool othersWaiting;
        {
            QMutexLocker lock(&m_drawLock);
            othersWaiting = m_drawing.size() > 1;
        }
        if (othersWaiting)
            tileImages().give(std::move(image));
        else
            image = QImage();
        m_solidFreed = true;
    } else {
        recycleImage(tile, image);
    }
    ++g_drawnTiles;
}

long TiledLayer::drawnTileCount()
{
    return g_drawnTiles.load();
}

long TiledLayer::committedTileCount()
{
    return g_committedTiles.load();
}

void TiledLayer::updateLayer(std::shared_ptr<Pass> pass)
{
    // The freed pages go back once the view has rested a quarter second: handed back during a
    // pan, they would be faulted in again by the next tiles' images. The images the pass's
    // draws left for reuse go with them.
    if (m_solidFreed.exchange(false)) {
        if (!m_returnPages) {
            m_returnPages = std::make_unique<QTimer>();
            m_returnPages->setSingleShot(true);
            m_returnPages->setInterval(250);
            QObject::connect(m_returnPages.get(), &QTimer::timeout, m_context.get(), [] {
                tileImages().drain();
                ProcessMemory::returnFreedPagesSoon();
            });
        }
        m_returnPages->start();
    }
    bool dropped = false;
    // Only the tiles that came and went change what is shown.
    QRectF changed;
    for (const TilePtr &t : pass->insertions) {
        if (!t->discard)
            changed |= t->frame();
        if (t->discard) {
            dropped = true;
            if (m_provider)
                m_provider->discardTile(t);
        } else {
            m_tiles.push_back(t);
            ++g_committedTiles;
        }
    }
    std::vector<TilePtr> gone;
    std::vector<TilePtr> kept;
    for (const TilePtr &t : m_tiles)
        ((pass->keep.contains(t.get()) && !t->discard) ? kept : gone).push_back(t);
    if (!m_keepOffScale) {
        QRegion current;
        for (const TilePtr &t : kept)
            if (t->isValid() && !t->hidden)
                current += outward(t->frame());
        std::vector<TilePtr> still;
        for (const TilePtr &t : kept) {
            if (!t->isValid() && covers(current, t->frame() & pass->covered))
                gone.push_back(t);
            else
                still.push_back(t);
        }
        kept.swap(still);
    }
    m_tiles = kept;
    for (const TilePtr &t : gone) {
        changed |= t->frame();
        removeTile(t);
    }
    if (dropped || !pass->fullyCovered || pass->covered.isEmpty())
        m_exposedRect = QRectF();
    else
        m_exposedRect = pass->covered;
    // Tiles drawn ahead and dropped leave holes only away from the view: when the view is
    // covered still, what covers it is proven and the next request needs no full pass.
    bool force = dropped;
    if (pass->ahead && dropped) {
        const QRectF vis = m_owner->tiledLayerVisibleRect();
        if (!vis.isEmpty() && coversWithCurrentTiles(vis)) {
            QRectF e = infiniteRect();
            for (const TilePtr &t : m_tiles)
                if (t->isValid() && !t->hidden && t->frame().intersects(vis))
                    shrinkExposed(e, t->frame(), vis);
            m_exposedRect = provenOrNull(e);
            force = false;
        }
    }
    {
        QMutexLocker lock(&m_drawLock);
        if (m_running == pass)
            m_running.reset();
    }
    const quint32 b = m_neededFlags.fetch_and(~quint32(PassRunning));
    if (!changed.isEmpty())
        m_owner->tiledLayerDidChangeRect(changed);
    if (std::exchange(m_redrawAfterPass, false))
        setNeedsDisplay();
    if (b & RequestPending)
        layoutTilesWithFlags((b & ~quint32(PassRunning)) | (force ? quint32(ForceFullPass) : 0u));
    else if (m_drawAhead && !pass->ahead && !dropped)
        startDrawAhead();
}

void TiledLayer::markDroppedDraws(const QRectF &vis)
{
    QMutexLocker lock(&m_drawLock);
    if (!m_running)
        return;
    for (const TilePtr &t : m_running->insertions) {
        // Tiles drawn ahead that are finished stay: the next pass keeps those still near.
        if (m_running->ahead
            && std::find(m_drawing.begin(), m_drawing.end(), t) == m_drawing.end())
            continue;
        if (!t->frame().intersects(vis) && !t->discard) {
            t->discard = true;
            t->cancelDraw();
        }
    }
}

void TiledLayer::removeTile(const TilePtr &tile)
{
    recycleImage(*tile, QImage());
    if (m_provider)
        m_provider->discardTile(tile);
}

void TiledLayer::setNeedsDisplay()
{
    if (!m_queues || m_blocked || !m_owner)
        return;
    if (m_redrawNeeded.exchange(true))
        return;
    // Coalesced until the main thread takes the kept tiles; draws then run on the pool.
    m_queues->main([this] {
        m_redrawNeeded = false;
        // The running pass's tiles may have been drawn from what the owner held before.
        if (m_neededFlags.load() & PassRunning)
            m_redrawAfterPass = true;
        drawBatch(m_tiles, [this] { m_queues->main([this] { m_owner->tiledLayerDidChange(); }); });
    });
}

void TiledLayer::setNeedsDisplayInRect(const QRectF &rect)
{
    if (!m_queues || m_blocked || !m_owner || !(rect.width() > 0 || rect.height() > 0))
        return;
    {
        QMutexLocker lock(&m_drawLock);
        m_dirtyRect = m_dirtyRect.isNull() ? rect : (m_dirtyRect | rect);
    }
    if (m_redrawRectNeeded.exchange(true))
        return;
    m_queues->main([this] {
        m_redrawRectNeeded = false;
        QRectF dirty;
        {
            QMutexLocker lock(&m_drawLock);
            dirty = m_dirtyRect;
            m_dirtyRect = QRectF();
        }
        std::vector<TilePtr> batch;
        for (const TilePtr &t : m_tiles) {
            // A rectangle of no height or width still redraws the tiles it touches.
            const QRectF f = t->frame();
            if (f.left() <= dirty.right() && dirty.left() <= f.right() && f.top() <= dirty.bottom()
                && dirty.top() <= f.bottom())
                batch.push_back(t);
        }
        drawBatch(batch, [this, dirty] {
            m_queues->main([this, dirty] { m_owner->tiledLayerDidChangeRect(dirty); });
        });
    });
}

void TiledLayer::removeAllAndBlock(bool block)
{
    if (!m_queues)
        return;
    m_blocked = block;
    std::vector<TilePtr> gone;
    gone.swap(m_tiles);
    for (const TilePtr &t : gone)
        removeTile(t);
    m_exposedRect = QRectF();
    if (m_owner && !gone.empty())
        m_owner->tiledLayerDidChange();
}

void TiledLayer::discard()
{
    QMutexLocker lock(&m_drawLock);
    if (!m_drawing.empty())
        m_drawCanceled = true;
    m_discarded = true;
    for (const TilePtr &t : m_drawing) {
        t->discard = true;
        t->cancelDraw();
    }
}

void TiledLayer::paint(QPainter &painter, const QRectF &exposed) const
{
    std::vector<const Tile *> order;
    order.reserve(m_tiles.size());
    for (const TilePtr &t : m_tiles)
        if (!t->hidden && t->frame().intersects(exposed))
            order.push_back(t.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const Tile *a, const Tile *b) { return a->zPosition < b->zPosition; });
    for (const Tile *t : order) {
        const Tile::Held held = t->held();
        const QImage &image = held.image;
        if (image.isNull())
            continue;
        if (held.solid) {
            fillAtDevicePixels(painter, t->frame(),
                               QColor::fromRgba(qUnpremultiply(image.pixel(0, 0))));
        } else if (held.partial) {
            const QRectF frame = t->frame();
            fillAtDevicePixels(painter, frame, QColor::fromRgba(qUnpremultiply(held.fill)));
            drawPartAtDevicePixels(painter, frame, t->bounds.size().toSize(), image, held.partAt);
        } else {
            drawImageAtDevicePixels(painter, t->frame(), image);
        }
    }
}

bool TiledLayer::coversWithCurrentTiles(const QRectF &rect) const
{
    QRegion region;
    for (const TilePtr &t : m_tiles)
        if (t->isValid() && !t->hidden && t->frame().intersects(rect) && !t->image().isNull())
            region += outward(t->frame());
    return covers(region, rect);
}

void TiledLayer::fillAtDevicePixels(QPainter &painter, const QRectF &rect, const QColor &colour)
{
    const QTransform world = painter.worldTransform();
    const QTransform device = painter.deviceTransform();
    if (device.type() <= QTransform::TxScale && world.isInvertible()) {
        // Edges snapped as a scaled image's are, so a solid tile meets its drawn neighbours on
        // the same device pixel lines.
        const QRectF pixels = device.mapRect(rect);
        const QPointF topLeft(std::round(pixels.left()), std::round(pixels.top()));
        const QPointF bottomRight(std::round(pixels.right()), std::round(pixels.bottom()));
        if (bottomRight.x() <= topLeft.x() || bottomRight.y() <= topLeft.y())
            return;
        const QTransform base = world.inverted() * device;
        painter.save();
        painter.setWorldTransform(base.inverted());
        painter.fillRect(QRectF(topLeft, bottomRight), colour);
        painter.restore();
        return;
    }
    painter.fillRect(rect, colour);
}

void TiledLayer::drawImageAtDevicePixels(QPainter &painter, const QRectF &rect, const QImage &image)
{
    const QTransform world = painter.worldTransform();
    const QTransform device = painter.deviceTransform();
    if (device.type() <= QTransform::TxScale && world.isInvertible()) {
        const QRectF pixels = device.mapRect(rect);
        if (std::fabs(pixels.width() - image.width()) < 0.01
            && std::fabs(pixels.height() - image.height()) < 0.01) {
            // The world transform is made to cancel what the painter adds below it (a
            // widget's offset in its window, the device's pixel ratio): the image then lands
            // on whole device pixels as it is. Giving the image the device's ratio instead
            // would copy all its pixels, since the tile still holds them.
            const QTransform base = world.inverted() * device;
            painter.save();
            painter.setWorldTransform(base.inverted());
            painter.drawImage(QRectF(QPointF(std::round(pixels.x()), std::round(pixels.y())),
                                     QSizeF(image.size())),
                              image, QRectF(image.rect()));
            painter.restore();
            return;
        }
        // Scaled: each edge snaps to the nearest device pixel on its own, so two tiles that
        // meet in layer units meet on one device pixel line, with neither a gap nor an overlap
        // (fractional edges left the shared column half covered, or uncovered, by both).
        const QPointF topLeft(std::round(pixels.left()), std::round(pixels.top()));
        const QPointF bottomRight(std::round(pixels.right()), std::round(pixels.bottom()));
        if (bottomRight.x() <= topLeft.x() || bottomRight.y() <= topLeft.y())
            return;
        const QTransform base = world.inverted() * device;
        painter.save();
        painter.setWorldTransform(base.inverted());
        painter.drawImage(QRectF(topLeft, bottomRight), image, QRectF(image.rect()));
        painter.restore();
        return;
    }
    painter.drawImage(rect, image);
}
