// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The tiled layers of a page view: the sharp page image and the excerpt layers. They are
// layers of their page view (which paints them), not widgets. The drawing threads read only
// what the main thread hands them (snapshots, atomic fields).
//
// Only the engine renderer draws pages here; a page the engine cannot render leaves its tiles
// with the theme pass only.

#include "pageview/PageTheme.h"

#include <platform/ui/TiledLayer.h>

#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QVariantMap>

#include <memory>

class PDFPageView;
class PdfObjCAPI;
class QPainter;
class RenderCookie;

// A tiled layer of a page view: laid out over the visible part of the page at the resolution
// on screen, drawn off the main thread, painted by the page view. Its own units are page-view
// units shifted by `origin` (the layer's top left in page-view coordinates).
class PageTiledLayerView : public TiledLayerOwner, public TileDrawer
{
public:
    PageTiledLayerView(PDFPageView *page, QPointF origin, int maxDraws,
                       std::unique_ptr<TiledLayerQueues> queues);
    ~PageTiledLayerView() override;

    bool isHidden() const { return m_hidden; }
    // Showing lays tiles out afresh; hiding drops them (without blocking the layer).
    void setHidden(bool hidden);
    // A layout, determining the zoom when it differs from the last one.
    void layoutTiles(double zoomScale);
    double lastZoomScale() const { return m_lastZoomScale; }
    virtual void setNeedsDisplay();
    // The page view is going away: queued draws are cancelled, no further layout runs.
    virtual void removeFromSuperview();
    // exposed in page-view units; the painter addresses page-view units.
    void paint(QPainter &painter, const QRectF &exposed) const;
    // Whether shown, drawn tiles cover the rectangle (page-view units).
    bool covers(const QRectF &rect) const;
    TiledLayer &layer() { return *m_layer; }
    QPointF origin() const { return m_origin; }
    // The layer's size in its own units: the page, and the margins past it for a layer that
    // starts before the page.
    QSizeF layerSize() const;

    // TiledLayerOwner
    QRectF tiledLayerVisibleRect() const override;
    QPointF tiledLayerDeviceScale() const override;
    void tiledLayerDidChange() override;
    void tiledLayerDidChangeRect(const QRectF &rect) override;

protected:
    // Derived classes call it first in their destructor: draws may still be running in them.
    void stopDrawing();
    PDFPageView *m_page;
    bool m_removed = false;

private:
    QPointF m_origin;
    std::shared_ptr<StandardTileProvider> m_provider;
    std::unique_ptr<TiledLayer> m_layer;
    bool m_hidden = true;
    double m_lastZoomScale = 0;
};

// The sharp page image of a page view: tiles of 512 x 512 device pixels drawn by the engine,
// each tinted for the theme.
class CGPdfTiledView final : public PageTiledLayerView
{
public:
    explicit CGPdfTiledView(PDFPageView *page, std::unique_ptr<TiledLayerQueues> queues = nullptr);
    ~CGPdfTiledView() override;

    void setPdfApi(std::shared_ptr<PdfObjCAPI> api, int pageNo);
    PdfObjCAPI *pdfApi() const { return m_api.get(); }
    int pageNo() const { return m_pageNo; }
    void setMediaRect(const QRectF &rect);
    void setTheme(const PageTheme &theme);
    // Copies the page view's bounds and rotation for the drawing threads.
    void updateViewBounds();
    void setNeedsDisplay() override;

    // One tile at its device pixels (worker thread). Every pixel of the tile is set: the page
    // where it lies, transparent elsewhere.
    void drawTile(Tile &tile, QPainter &painter) override;
    bool clearsTile() const override { return true; }

private:
    struct Snapshot
    {
        QRectF viewBounds;
        QRectF mediaRect;
        int rotation = 0;
        PageTheme theme;
    };
    Snapshot snapshot() const;
    bool renderInPlace(QPainter &painter, const QRectF &clip, const QVariantMap &sel, double zoom,
                       const PageTheme &theme, RenderCookie *cookie, bool *whole);

    std::shared_ptr<PdfObjCAPI> m_api;
    int m_pageNo = 0;
    mutable QMutex m_mutex;
    Snapshot m_snapshot;
};

// The whole page drawn at once, for page views made while the reader exports to PDF.
class CGPdfView
{
public:
    CGPdfView(long pdfViewHandle, int page, const QRectF &mediaRect);
    int page() const { return m_page; }
    long pdfViewHandle() const { return m_handle; }
    QRectF mediaRect() const { return m_mediaRect; }
    // Draws the page into bounds (page-view units); the dark theme inverts it.
    void drawRect(QPainter &painter, const QRectF &bounds, const PageTheme &theme) const;

private:
    long m_handle;
    int m_page;
    QRectF m_mediaRect;
};
