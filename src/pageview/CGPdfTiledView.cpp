// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/CGPdfTiledView.h"

#include "pageview/PDFPageView.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfEngine.h>

#include <QPainter>
#include <QRegion>

#include <cmath>

// Draws a page's picture as tiles, or at once for the untiled view. The layer base sits in the
// page at an origin: page rectangles are shifted by it on the way in, layer rectangles back on the
// way out, and layouts run only while the layer is shown, not removed and in a visible window.
// Page geometry and theme go into a snapshot under a mutex, which a tile draw copies before it
// starts. A tile is rendered straight into its own image if possible, else through a separate
// bitmap, and is otherwise left clear with the theme pass.
PageTiledLayerView::PageTiledLayerView(PDFPageView *page, QPointF origin, int maxDraws,
                                       std::unique_ptr<TiledLayerQueues> queues)
    : m_page(page), m_origin(origin), m_provider(std::make_shared<StandardTileProvider>())
{
    m_provider->tileSizeX = m_provider->tileSizeY = 512;
    m_provider->delegate = this;
    m_layer = std::make_unique<TiledLayer>(this, std::move(queues));
    m_layer->setProvider(m_provider);
    m_layer->setMaxConcurrentCount(maxDraws);
}

PageTiledLayerView::~PageTiledLayerView()
{
    // Does nothing more when a derived destructor has already stopped the layer, as m_layer is
    // then empty.
    stopDrawing();
}

void PageTiledLayerView::stopDrawing()
{
    // The layer cancels and waits for its draws.
    m_layer.reset();
}

void PageTiledLayerView::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    // The flag is kept even after removal, but the layer is no longer touched.
    if (m_removed || !m_layer)
        return;
    if (hidden) {
        m_layer->removeAllAndBlock(false);
    } else if (m_page->window()->isVisible()) {
        m_layer->setBounds(QRectF(QPointF(0, 0), layerSize()));
        m_layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    }
}

void PageTiledLayerView::layoutTiles(double zoomScale)
{
    if (m_removed || m_hidden || !m_layer || !m_page->window()->isVisible())
        return;
    m_layer->setBounds(QRectF(QPointF(0, 0), layerSize()));
    // The last scale is stored only when a layout runs, so a zoom change that arrives while the
    // layer is hidden is still noticed by the next layout.
    m_layer->layoutTilesWithFlags(zoomScale != m_lastZoomScale ? quint32(TiledLayer::DetermineZoom) : 0u);
    m_lastZoomScale = zoomScale;
}

void PageTiledLayerView::setNeedsDisplay()
{
    if (!m_hidden && !m_removed && m_layer)
        m_layer->setNeedsDisplay();
}

void PageTiledLayerView::removeFromSuperview()
{
    m_removed = true;
    if (m_layer)
        m_layer->discard();
}

void PageTiledLayerView::paint(QPainter &painter, const QRectF &exposed) const
{
    if (m_hidden || !m_layer)
        return;
    painter.save();
    // From here the painter addresses layer units, so the exposed rectangle moves the opposite
    // way: with an origin of x -20, page x 0 is layer x 20.
    painter.translate(m_origin);
    m_layer->paint(painter, exposed.translated(-m_origin));
    painter.restore();
}

bool PageTiledLayerView::covers(const QRectF &rect) const
{
    return !m_hidden && m_layer && m_layer->coversWithCurrentTiles(rect.translated(-m_origin));
}

QSizeF PageTiledLayerView::layerSize() const
{
    // The layer reaches as far past the page's far edges as its origin lies before its near ones.
    const QSizeF page = m_page->pageSize();
    // A page 600 wide with an origin of x -20 gives a layer 640 wide, 20 before the page and 20
    // past it.
    return QSizeF(page.width() - 2 * m_origin.x(), page.height() - 2 * m_origin.y());
}

QRectF PageTiledLayerView::tiledLayerVisibleRect() const
{
    // The page view is asked in its own units, and its answer is shifted back into the layer's.
    return m_page->visibleRectOf(QRectF(m_origin, layerSize())).translated(-m_origin);
}

QPointF PageTiledLayerView::tiledLayerDeviceScale() const
{
    const double s = m_page->deviceScale();
    return QPointF(s, s);
}

void PageTiledLayerView::tiledLayerDidChange()
{
    m_page->updateLayerRect(QRectF(m_origin, layerSize()));
}

void PageTiledLayerView::tiledLayerDidChangeRect(const QRectF &rect)
{
    m_page->updateLayerRect(rect.translated(m_origin));
}

CGPdfTiledView::CGPdfTiledView(PDFPageView *page, std::unique_ptr<TiledLayerQueues> queues)
    : PageTiledLayerView(page, QPointF(0, 0), 2, std::move(queues))
{
    // Without this first copy the snapshot's bounds would be empty, and drawTile would only clear
    // its tiles until the next update.
    updateViewBounds();
}

CGPdfTiledView::~CGPdfTiledView()
{
    // By the time the base destructor runs, the mutex, the snapshot and the engine pointer used by
    // drawTile are already destroyed, so waiting there would be too late.
    stopDrawing();
}

void CGPdfTiledView::setPdfApi(std::shared_ptr<PdfObjCAPI> api, int pageNo)
{
    // These two fields are not part of the snapshot: drawTile reads them directly, so they belong
    // in place before tiles are queued.
    m_api = std::move(api);
    m_pageNo = pageNo;
}

void CGPdfTiledView::setMediaRect(const QRectF &rect)
{
    QMutexLocker lock(&m_mutex);
    m_snapshot.mediaRect = rect;
}

void CGPdfTiledView::setTheme(const PageTheme &theme)
{
    QMutexLocker lock(&m_mutex);
    m_snapshot.theme = theme;
}

void CGPdfTiledView::updateViewBounds()
{
    QMutexLocker lock(&m_mutex);
    m_snapshot.viewBounds = m_page->bounds();
    m_snapshot.rotation = m_page->rotation();
}

CGPdfTiledView::Snapshot CGPdfTiledView::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_snapshot;
}

void CGPdfTiledView::setNeedsDisplay()
{
    // The geometry is refreshed before the redraw is asked for, so that the new draws do not start
    // from the old bounds or rotation.
    updateViewBounds();
    PageTiledLayerView::setNeedsDisplay();
}

namespace {

// Clears the painter's whole device, or what of it lies outside keep (device pixels).
void clearDevice(QPainter &painter, const QRect &keep = QRect())
{
    const QPaintDevice *device = painter.device();
    if (!device)
        return;
    QRegion rest(QRect(0, 0, device->width(), device->height()));
    // An empty keep takes nothing away, so the whole device is cleared.
    rest -= keep;
    if (rest.isEmpty())
        return;
    painter.save();
    // The rectangles are device pixels, so the transform must go, and a clip could hold back part
    // of them. Source mode is what makes the fill erase: painting transparent over a pixel in the
    // default mode changes nothing.
    painter.resetTransform();
    painter.setClipping(false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &r : rest)
        painter.fillRect(r, Qt::transparent);
    painter.restore();
}

} // namespace

bool CGPdfTiledView::renderInPlace(QPainter &painter, const QRectF &clip, const QVariantMap &sel,
                                   double zoom, const PageTheme &theme, RenderCookie *cookie,
                                   bool *whole)
{
    // The tile's image is the painter's device: when the clip lands on whole device pixels the
    // engine draws straight into it and the theme is applied there, with nothing allocated or
    // copied. Otherwise the caller renders apart and draws the result.
    auto *image = dynamic_cast<QImage *>(painter.device());
    // Shifts and scales pass the test below; a rotated or sheared painter is refused, because the
    // engine is given only a zoom and a top left pixel.
    const QTransform device = painter.deviceTransform();
    // The engine renders ARGB words into it, in painting order: only the theme's tint is left.
    if (!image
        || (image->format() != QImage::Format_ARGB32_Premultiplied
            && image->format() != QImage::Format_RGB32)
        || device.type() > QTransform::TxScale)
        return false;
    const QRectF pixels = device.mapRect(clip);
    // With a scale of 2 and a shift of -512, a clip starting at x 256 lands on column 0. Rounding
    // absorbs small floating-point errors in that product.
    const QPoint at(int(std::round(pixels.x())), int(std::round(pixels.y())));
    QRect drawn;
    if (!m_api->copySelIntoImageZoomCancellable(sel, zoom, *image, at, cookie, &drawn))
        return false;
    // Only the rectangle the engine reported is tinted; the rest of a reused image may still hold
    // old pixels.
    theme.tintArgbInPlace(*image, drawn);
    *whole = drawn == image->rect();
    if (!*whole)
        clearDevice(painter, drawn);
    return true;
}

void CGPdfTiledView::drawTile(Tile &tile, QPainter &painter)
{
    // The layer hands over a reused image as it is: every pixel is set here, the engine's
    // render covering the whole tile in the common case, so the image is cleared only where
    // the page does not reach or the render did not happen.
    const Snapshot s = snapshot();
    // A tile at the page's far edge reaches past it, so only the shared part is rendered.
    const QRectF clip = tile.frame() & s.viewBounds;
    if (clip.isEmpty()) {
        clearDevice(painter);
        return;
    }
    if (m_api) {
        const QRectF cvt = PDFPageView::viewRectToCvtSizeMediaRectAngle(
            clip, s.viewBounds.size(), s.mediaRect, s.rotation);
        // One tile point is one device pixel: render exactly the pixels the tile shows.
        const double pixels = std::max(clip.width() / tile.nativeZoomX,
                                       clip.height() / tile.nativeZoomY);
        // Longer side is compared with longer side because a quarter turn swaps width and height
        // between view and page. A clip of 256 at a native zoom of 0.5 needs 512 pixels; if it
        // spans 128 page units, the zoom is 4.
        const double extent = std::max(cvt.width(), cvt.height());
        // An empty page rectangle would divide by zero; it falls through to the theme pass below.
        if (extent > 0) {
            RenderCookie cookie;
            // The handler refers to the local cookie, so it must be taken off again before the
            // cookie goes out of scope.
            tile.setCancelHandler([&cookie] { cookie.cancel(); });
            const QVariantMap sel{{QStringLiteral("rect"), cvt}, {QStringLiteral("pageNo"), m_pageNo}};
            bool whole = false;
            const bool done =
                renderInPlace(painter, clip, sel, pixels / extent, s.theme, &cookie, &whole);
            // The separate bitmap is tried only when drawing in place was refused, not when the
            // draw was cancelled.
            QImage bitmap;
            if (!done && !cookie.cancelled())
                bitmap = m_api->copySelToBitmapZoomCancellable(sel, pixels / extent, &cookie);
            tile.setCancelHandler({});
            if (done)
                return;
            clearDevice(painter);
            if (!bitmap.isNull()) {
                // The bitmap is tinted already, hence the return before applyPass, which would
                // theme it a second time.
                TiledLayer::drawImageAtDevicePixels(painter, clip, s.theme.tinted(bitmap));
                return;
            }
            s.theme.applyPass(painter, clip);
            return;
        }
    }
    clearDevice(painter);
    s.theme.applyPass(painter, clip);
}

CGPdfView::CGPdfView(long pdfViewHandle, int page, const QRectF &mediaRect)
    : m_handle(pdfViewHandle), m_page(page), m_mediaRect(mediaRect)
{
}

void CGPdfView::drawRect(QPainter &p, const QRectF &bounds, const PageTheme &theme) const
{
    p.fillRect(bounds, Qt::white);
    // The facade is opened from the handle for this one draw. If that fails, the page stays white
    // and the theme pass still runs.
    if (auto api = PdfObjCAPI::initWithViewHandle(m_handle)) {
        api->runGC();
        const QRectF media = api->mediaRectForPage(m_page);
        const double extent = std::max(media.width(), media.height());
        if (extent > 0) {
            // A page of 600 x 800 in bounds of 300 x 400 is rendered at zoom 0.5.
            const double zoom = std::max(bounds.width(), bounds.height()) / extent;
            const QImage bitmap = api->copySelToBitmapZoom(
                {{QStringLiteral("rect"), media}, {QStringLiteral("pageNo"), m_page}}, zoom);
            if (!bitmap.isNull())
                p.drawImage(QRectF(0, 0, bitmap.width(), bitmap.height()), bitmap);
        }
    }
    theme.applyPass(p, bounds, false, false);
}
