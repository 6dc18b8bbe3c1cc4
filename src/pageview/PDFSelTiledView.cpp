// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PDFSelTiledView.h"

#include "pageview/PDFPageView.h"

#include <QPainter>

namespace {

// Margin in page-view units kept on each side: 500 left and right, 100 above and below. A 600 by
// 800 page gets the frame (-500, -100, 1600, 1000).
const QPointF kOverhang(500, 100);

} // namespace

QRectF excerptLayerFrame(QSizeF size)
{
    return QRectF(-kOverhang.x(), -kOverhang.y(), size.width() + 2 * kOverhang.x(),
                  size.height() + 2 * kOverhang.y());
}

PDFSelTiledView::PDFSelTiledView(PDFPageView *page, qint64 layerIndex,
                                 std::unique_ptr<TiledLayerQueues> queues)
    : PageTiledLayerView(page, -kOverhang, 1, std::move(queues)), m_layerIndex(layerIndex)
{
}

PDFSelTiledView::~PDFSelTiledView()
{
    // Cleared first, so a tile that reads the delegate from here on draws nothing; drawing is
    // stopped while the mutex and render info still exist.
    m_delegate = nullptr;
    stopDrawing();
}

std::optional<QVariantMap> PDFSelTiledView::renderInfo() const
{
    // The copy is made under the lock, so the caller's map stays unchanged when a setter replaces
    // the stored one.
    QMutexLocker lock(&m_mutex);
    return m_renderInfo;
}

void PDFSelTiledView::setRenderInfo(std::optional<QVariantMap> info)
{
    QMutexLocker lock(&m_mutex);
    m_renderInfo = std::move(info);
}

QVariant PDFSelTiledView::tapObject() const
{
    QMutexLocker lock(&m_mutex);
    return m_tapObject;
}

void PDFSelTiledView::setTapObject(const QVariant &tap)
{
    QMutexLocker lock(&m_mutex);
    m_tapObject = tap;
}

QVariant PDFSelTiledView::drawing() const
{
    QMutexLocker lock(&m_mutex);
    return m_drawing;
}

void PDFSelTiledView::setDrawing(const QVariant &drawing)
{
    QMutexLocker lock(&m_mutex);
    m_drawing = drawing;
}

// Refreshes the stored info without asking for a repaint. When the delegate returns nothing, the
// previous info stays.
void PDFSelTiledView::setNeedsDisplayFast()
{
    if (PDFSelViewDelegate *d = delegate())
        if (auto info = d->calcRenderInfo())
            setRenderInfo(std::move(info));
}

void PDFSelTiledView::setNeedsDisplay()
{
    setNeedsDisplayFast();
    PageTiledLayerView::setNeedsDisplay();
}

// Stores the info as given, without asking the delegate; an empty optional makes drawTile leave
// its tiles untouched.
void PDFSelTiledView::setNeedsDisplayWithRenderInfo(std::optional<QVariantMap> info)
{
    setRenderInfo(std::move(info));
    PageTiledLayerView::setNeedsDisplay();
}

void PDFSelTiledView::removeFromSuperview()
{
    m_delegate = nullptr;
    PageTiledLayerView::removeFromSuperview();
}

void PDFSelTiledView::drawTile(Tile &tile, QPainter &painter)
{
    PDFSelViewDelegate *d = delegate();
    // One snapshot serves the whole tile, even if setRenderInfo runs meanwhile.
    const std::optional<QVariantMap> info = renderInfo();
    if (!d || !d->drawsSelLayerWithRenderInfo() || !info)
        return;
    // The delegate draws in page-view coordinates: the layer starts 500, 100 before them.
    painter.save();
    painter.translate(kOverhang);
    // A tile at (512, 256) in the layer gets a clip at (12, 156); the translation above maps it
    // back onto the tile.
    const QRectF clip = tile.frame().translated(-kOverhang);
    // Clear mode erases earlier pixels to transparent, which a SourceOver fill with a transparent
    // colour would leave in place.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(clip, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    d->drawSelLayerLayerIndexInContextRenderInfo(clip, m_layerIndex, painter, *info);
    painter.restore();
}

void PDFSelView::drawRect(QPainter &painter, const QRectF &layerBounds) const
{
    if (!m_delegate || !m_delegate->drawsSelLayer())
        return;
    m_delegate->drawSelLayerLayerIndexInContext(layerBounds, m_layerIndex, painter);
}
