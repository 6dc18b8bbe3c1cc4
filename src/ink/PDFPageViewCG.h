// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The page view of the drawing pad's page painting: one page of a document at 8 view points
// per page unit (bounds 8 × the media box, y down), drawn through the tile renderer from the
// engine's view (visible tiles only, never one page bitmap), with a paint record drawn over
// it. It is the zoom view of a zooming scroll view: at zoom s its widget is s × its bounds.
//
// Main thread; tiles render on the tile renderer's workers.

#include <platform/ui/TiledLayer.h>

#include <QPointF>
#include <QRectF>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class QlBookNote;
class PdfObjCAPI;

class PDFPageViewCG : public QWidget, public TiledLayerOwner, public TileDrawer
{
    Q_OBJECT
public:
    static constexpr double PointsPerUnit = 8;

    explicit PDFPageViewCG(QWidget *parent = nullptr);
    ~PDFPageViewCG() override;

    // Shows the page of the engine view `pdfHandle` (the document `bookmd5`) for the note.
    void setBookPageNote(const QString &bookmd5, int page, QlBookNote *note, long pdfHandle);
    QString book() const { return m_book; }
    int page() const { return m_page; }
    QlBookNote *note() const { return m_note; }
    QRectF mediaRect() const { return m_mediaRect; }
    // 8 × the media box, origin (0, 0), y down.
    QRectF pageBounds() const;
    // A page rectangle (page units, y up) in page-view points, and back.
    QRectF viewRectFromPageRect(const QRectF &pageRect) const;

    QVariantMap paintNote() const { return m_paintNote; }
    void setPaintNote(const QVariantMap &record);
    QPointF pdfFocusPoint() const { return m_focusPoint; }
    void setPdfFocusPoint(QPointF p) { m_focusPoint = p; }
    // The zoom the scroll view shows this view at.
    void setZoomScale(double zoom);
    double zoomScale() const { return m_zoom; }
    void setNeedsDisplay();
    // Lays the tiles out again over the part now visible (after a scroll).
    void layoutTiles();
    TiledLayer *tiledLayer() const { return m_layer.get(); }

    // TiledLayerOwner.
    QRectF tiledLayerVisibleRect() const override;
    QPointF tiledLayerDeviceScale() const override;
    void tiledLayerDidChange() override { update(); }
    // TileDrawer (worker threads).
    void drawTile(Tile &tile, QPainter &painter) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_book;
    int m_page = 0;
    QlBookNote *m_note = nullptr;
    std::shared_ptr<PdfObjCAPI> m_api;
    QRectF m_mediaRect;
    QVariantMap m_paintNote;
    QPointF m_focusPoint;
    double m_zoom = 1;
    std::shared_ptr<StandardTileProvider> m_provider;
    std::unique_ptr<TiledLayer> m_layer;
};
