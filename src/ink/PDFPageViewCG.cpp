// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/PDFPageViewCG.h"

#include <engine/facade/PdfObjCAPI.h>

#include <QImage>
#include <QPainter>
#include <QResizeEvent>

// Draws one document page through a tiled layer. Setting a page fixes the media rectangle and the
// layer's bounds; the layer then asks this widget for its visible part and device scale, drawTile
// renders each tile from the engine, and paintEvent puts the tiles and the paint record on a white
// ground. Layer coordinates stay unzoomed, so the zoom is divided out of widget coordinates on the
// way in and multiplied back by the painter.
PDFPageViewCG::PDFPageViewCG(QWidget *parent)
    : QWidget(parent), m_provider(std::make_shared<StandardTileProvider>())
{
    setAccessibleName(tr("Page"));
    m_provider->tileSizeX = m_provider->tileSizeY = 512;
    m_provider->delegate = this;
    m_layer = std::make_unique<TiledLayer>(this);
    m_layer->setProvider(m_provider);
}

PDFPageViewCG::~PDFPageViewCG()
{
    // The layer's owner and the provider's delegate both point at this object, so the layer goes
    // while the members drawTile reads still exist.
    m_layer->discard();
    m_layer.reset();
}

void PDFPageViewCG::setBookPageNote(const QString &bookmd5, int page, QlBookNote *note,
                                    long pdfHandle)
{
    m_book = bookmd5;
    m_page = page;
    m_note = note;
    m_api = PdfObjCAPI::initWithViewHandle(pdfHandle);
    // Without an engine object the rectangle is empty, so the bounds are empty too and drawTile
    // returns early.
    m_mediaRect = m_api ? m_api->mediaRectForPage(page) : QRectF();
    const QRectF b = pageBounds();
    m_layer->setBounds(b);
    resize(qRound(b.width() * m_zoom), qRound(b.height() * m_zoom));
    setNeedsDisplay();
}

QRectF PDFPageViewCG::pageBounds() const
{
    return QRectF(QPointF(0, 0), m_mediaRect.size() * PointsPerUnit);
}

QRectF PDFPageViewCG::viewRectFromPageRect(const QRectF &p) const
{
    const QRectF b = pageBounds();
    // Flips y: with a media box of 100 × 200 at the origin, the rectangle (10, 20, 30 × 40) lands
    // at x 80, y 1600 - 320 - 160 = 1120, sized 240 × 320.
    return QRectF((p.x() - m_mediaRect.x()) * PointsPerUnit,
                  b.height() - p.height() * PointsPerUnit - (p.y() - m_mediaRect.y()) * PointsPerUnit,
                  p.width() * PointsPerUnit, p.height() * PointsPerUnit);
}

void PDFPageViewCG::setPaintNote(const QVariantMap &record)
{
    m_paintNote = record;
    update();
}

void PDFPageViewCG::setZoomScale(double zoom)
{
    // The zoom is a divisor elsewhere, so zero and negative values become 1.
    m_zoom = zoom > 0 ? zoom : 1;
    if (isVisible())
        m_layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    update();
}

void PDFPageViewCG::setNeedsDisplay()
{
    m_layer->setNeedsDisplay();
    if (isVisible())
        m_layer->layoutTilesWithFlags(TiledLayer::DetermineZoom);
    update();
}

void PDFPageViewCG::layoutTiles()
{
    if (isVisible())
        m_layer->layoutTilesWithFlags(0);
}

QRectF PDFPageViewCG::tiledLayerVisibleRect() const
{
    const QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty())
        return {};
    return QRectF(visible.x() / m_zoom, visible.y() / m_zoom, visible.width() / m_zoom,
                  visible.height() / m_zoom);
}

QPointF PDFPageViewCG::tiledLayerDeviceScale() const
{
    const double s = m_zoom * devicePixelRatioF();
    return {s, s};
}

void PDFPageViewCG::drawTile(Tile &tile, QPainter &painter)
{
    const std::shared_ptr<PdfObjCAPI> api = m_api;
    if (!api || m_mediaRect.isEmpty())
        return;
    const QRectF f = tile.frame().intersected(pageBounds());
    if (f.isEmpty())
        return;
    // The tile's part of the page, in page units with y up.
    const QRectF page(m_mediaRect.x() + f.x() / PointsPerUnit,
                      m_mediaRect.y() + (pageBounds().height() - f.bottom()) / PointsPerUnit,
                      f.width() / PointsPerUnit, f.height() / PointsPerUnit);
    // The value passed falls as nativeZoomX rises: 1 gives 8, 2 gives 4. The floor keeps the
    // division finite at zero.
    const double zoom = PointsPerUnit / std::max(1e-6, tile.nativeZoomX);
    const QImage image = api->copySelToBitmapZoom(
        {{QStringLiteral("rect"), page}, {QStringLiteral("pageNo"), m_page}}, zoom);
    if (!image.isNull())
        painter.drawImage(f, image);
}

void PDFPageViewCG::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        m_layer->layoutTilesWithFlags(0);
}

void PDFPageViewCG::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Filled before scaling, because rect() is already in zoomed widget coordinates.
    p.fillRect(rect(), Qt::white);
    p.scale(m_zoom, m_zoom);
    const QRectF exposed(event->rect().x() / m_zoom, event->rect().y() / m_zoom,
                         event->rect().width() / m_zoom, event->rect().height() / m_zoom);
    m_layer->paint(p, exposed);
    const QImage picture = m_paintNote.value(QStringLiteral("uiImage")).value<QImage>();
    if (!picture.isNull() && m_paintNote.contains(QStringLiteral("pdf_rect"))) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The converted rectangle stays unzoomed, since the painter's scale still applies.
        p.drawImage(viewRectFromPageRect(m_paintNote.value(QStringLiteral("pdf_rect")).toRectF()),
                    picture);
    }
}
