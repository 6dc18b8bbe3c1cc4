// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The sharp page image of a page view: tiles of 512 x 512 device pixels drawn by the engine
// on the tile renderer's threads, each tinted for the theme. A layer of its page view (which
// paints it), not a widget of its own. The drawing threads read only the snapshot the main
// thread hands them (bounds, media rectangle, rotation, theme, facade).
//
// Only the engine renderer exists here; a page the engine cannot render leaves its tiles with
// the theme pass only.

#include "pageview/PageTheme.h"

#include <platform/ui/TiledLayer.h>

#include <QMutex>
#include <QRectF>

#include <memory>

class PDFPageView;
class PdfObjCAPI;
class QPainter;

class CGPdfTiledView final : public TiledLayerOwner, public TileDrawer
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

    bool isHidden() const { return m_hidden; }
    // Showing lays tiles out afresh; hiding drops them (without blocking the layer).
    void setHidden(bool hidden);
    // A layout, determining the zoom when it differs from the last one.
    void layoutTiles(double zoomScale);
    double lastZoomScale() const { return m_lastZoomScale; }
    void setNeedsDisplay();
    // The page view is going away: queued draws are cancelled, no further layout runs.
    void removeFromSuperview();

    void paint(QPainter &painter, const QRectF &exposed) const;
    TiledLayer &layer() { return *m_layer; }

    // TiledLayerOwner
    QRectF tiledLayerVisibleRect() const override;
    QPointF tiledLayerDeviceScale() const override;
    void tiledLayerDidChange() override;
    // TileDrawer: one tile at its device pixels (worker thread).
    void drawTile(Tile &tile, QPainter &painter) override;

private:
    struct Snapshot
    {
        QRectF viewBounds;
        QRectF mediaRect;
        int rotation = 0;
        PageTheme theme;
    };
    Snapshot snapshot() const;

    PDFPageView *m_page;
    std::shared_ptr<StandardTileProvider> m_provider;
    std::unique_ptr<TiledLayer> m_layer;
    std::shared_ptr<PdfObjCAPI> m_api;
    int m_pageNo = 0;
    bool m_hidden = true;
    bool m_removed = false;
    double m_lastZoomScale = 0;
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
