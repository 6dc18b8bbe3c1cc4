// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The excerpt layers of a page view: the notebook's marks over the page, drawn tile by tile by
// their delegate (the page view) from a render-info record prepared on the main thread. The
// layers reach 500 points beyond the page's left and right edges and 100 beyond its top and
// bottom; the delegate always draws in page-view coordinates. PDFSelView is the untiled form
// used while the reader exports pages.
//
// No platform ink exists here: the page's ink drawing stays empty and nothing of it is drawn;
// the layers only keep what they are handed.

#include "pageview/CGPdfTiledView.h"

#include <QMutex>
#include <QVariantMap>

#include <atomic>
#include <optional>

class PDFSelViewDelegate
{
public:
    virtual ~PDFSelViewDelegate() = default;
    // Whether the delegate draws layers with a render-info record (tiles) and without (export).
    virtual bool drawsSelLayerWithRenderInfo() const { return false; }
    virtual bool drawsSelLayer() const { return false; }
    // Draws the marks of one layer inside rect (page-view coordinates). Drawing threads.
    virtual void drawSelLayerLayerIndexInContextRenderInfo(const QRectF &rect, qint64 layerIndex,
                                                           QPainter &painter,
                                                           const QVariantMap &renderInfo)
    {}
    virtual void drawSelLayerLayerIndexInContext(const QRectF &rect, qint64 layerIndex,
                                                 QPainter &painter)
    {}
    // A new render-info record (main thread); nullopt when the delegate makes none.
    virtual std::optional<QVariantMap> calcRenderInfo() { return std::nullopt; }
};

// The page-view rectangle of an excerpt layer for a page of size W x H.
QRectF excerptLayerFrame(QSizeF pageSize);

class PDFSelTiledView final : public PageTiledLayerView
{
public:
    PDFSelTiledView(PDFPageView *page, qint64 layerIndex,
                    std::unique_ptr<TiledLayerQueues> queues = nullptr);
    ~PDFSelTiledView() override;

    PDFSelViewDelegate *delegate() const { return m_delegate.load(); }
    void setDelegate(PDFSelViewDelegate *delegate) { m_delegate = delegate; }
    qint64 layerIndex() const { return m_layerIndex; }
    std::optional<QVariantMap> renderInfo() const;
    void setRenderInfo(std::optional<QVariantMap> info);
    QVariant tapObject() const;
    void setTapObject(const QVariant &tap);
    QVariant drawing() const;
    void setDrawing(const QVariant &drawing);

    // A new render-info record without redrawing anything.
    void setNeedsDisplayFast();
    // A new render-info record, then the kept tiles redrawn with it.
    void setNeedsDisplay() override;
    // The same with a record the caller already made (one record serves both layers).
    void setNeedsDisplayWithRenderInfo(std::optional<QVariantMap> info);
    void removeFromSuperview() override;

    void drawTile(Tile &tile, QPainter &painter) override;

private:
    std::atomic<PDFSelViewDelegate *> m_delegate{nullptr};
    qint64 m_layerIndex;
    mutable QMutex m_mutex;
    std::optional<QVariantMap> m_renderInfo;
    QVariant m_tapObject;
    QVariant m_drawing;
};

class PDFSelView
{
public:
    PDFSelView(PDFSelViewDelegate *delegate, qint64 layerIndex)
        : m_delegate(delegate), m_layerIndex(layerIndex)
    {}
    PDFSelViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(PDFSelViewDelegate *delegate) { m_delegate = delegate; }
    qint64 layerIndex() const { return m_layerIndex; }
    QVariant drawing() const { return m_drawing; }
    void setDrawing(const QVariant &drawing) { m_drawing = drawing; }
    // The whole layer into a painter in page-view coordinates; layerBounds is the layer's
    // rectangle handed to the delegate.
    void drawRect(QPainter &painter, const QRectF &layerBounds) const;

private:
    PDFSelViewDelegate *m_delegate;
    qint64 m_layerIndex;
    QVariant m_drawing;
};
