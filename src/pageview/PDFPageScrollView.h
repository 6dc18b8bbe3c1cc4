// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One reader position: a zoomable scroll view holding one page view. It zooms and pans that
// page (pinch, a modifier drag, a modifier wheel) within the reader's limits, tells the page
// its effective zoom and lays its tiles out after every zoom and scroll, routes pointer input
// to the reader's drawing tools and reports zooming and dragging to its observer.

#include "pageview/ShownPaint_p.h"

#include <platform/ui/ZoomingScrollView.h>

#include <QPointer>
#include <QTransform>

class PDFPageView;
class PDFPageScrollViewDelegate;
class PageViewReader;
class QTimer;

class PDFPageScrollView : public ZoomingScrollView, private ZoomingScrollViewDelegate
{
    Q_OBJECT
public:
    explicit PDFPageScrollView(QWidget *parent = nullptr, bool sketchMode = false);
    ~PDFPageScrollView() override;

    // Out of line: the guarded pointer needs the page view's full type.
    PDFPageView *imageView() const;
    unsigned long long index() const { return m_index; }
    void setIndex(unsigned long long index);
    // What a screen reader hears for the view; the reader names it when it configures it.
    void setAccessibleLabel(const QString &name, const QString &description);
    // How a page is moved and zoomed, as a screen reader says it.
    static QString pageDescription();
    PDFPageScrollViewDelegate *controllerThatObserves() const { return m_observer; }
    void setControllerThatObserves(PDFPageScrollViewDelegate *observer) { m_observer = observer; }
    bool cacheImage() const { return m_cacheImage; }
    void setCacheImage(bool on) { m_cacheImage = on; }
    // The reader this view belongs to; found through the registered lookup unless set.
    void setReader(PageViewReader *reader) { m_reader = reader; }
    PageViewReader *reader() const;

    // Builds the page view for the slot's index; none when the reader has no open PDF or
    // the height is 0.
    void displayImagePdfViewHasAnno(QSizeF size, long pdfView, bool hasAnno);
    ZoomingScrollView *innerScrollView() { return this; }
    // Minimum 1; maximum 20 page by page, 1 in continuous layout.
    void setMaxMinZoomScalesForCurrentBounds();
    void layoutImageView();
    QPointF pointToCenterAfterRotation() const;
    double scaleToRestoreAfterRotation() const;
    void restoreCenterPointScale(QPointF point, double scale);
    QPointF minimumContentOffset() const { return QPointF(0, 0); }
    // Content size minus bounds size.
    QPointF maximumContentOffsetRaw() const;
    void refreshPDFRender();
    void rePaint();
    void refreshFilter() {}
    // PDF page space (y up) to the page view (y down), or to this view's content with the page
    // view centred in it.
    QTransform transformForPage(bool centred) const;

    // ---- The page's sketch ----
    // This system has no platform ink: a page never shows a stored drawing, and a save stores
    // nothing. "PKDrawing" entries and their media, written by another device, stay untouched
    // in the page's sketch note, so they survive a round trip through this program.
    // Loads nothing without a window, reader or open PDF.
    void loadBookSketch();
    void loadBookSketchInner();
    // Refused (false) while the reader's notes may not be edited ("ShowHUD" tells the user),
    // and always without platform ink; nothing is written.
    bool saveBookSketchDrawingFromCanvas(bool sync, const QVariant &drawing, bool fromCanvas);
    bool saveBookSketchDrawing(bool sync, const QVariant &drawing)
    {
        return saveBookSketchDrawingFromCanvas(sync, drawing, true);
    }
    void saveBookSketch() { saveBookSketchDrawing(false, QVariant()); }
    bool savingSketch() const { return m_savingSketch; }
    // A sketch rectangle between PDF page space and the page view (or, fromCanvas, the
    // reader's drawing canvas at its zoom): the mapping loads and saves apply to drawings.
    QRectF sketchRectToView(const QRectF &pageRect) const;
    QRectF sketchRectToPage(const QRectF &rect, bool fromCanvas) const;

    // Zoom-pan by a vertical drag: began, changed (location in the view, vertical
    // translation), ended.
    void zoomPanBegan();
    void zoomPanChanged(QPointF location, double translationY);
    void zoomPanEnded();
    double startZoom() const { return m_startZoom; }

protected:
    bool shouldBeginDragScroll() const override;
    bool scrollWheelGestureChanged(QPointF delta, QPointF pos) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Paints what the page's layers draw past its edges; this view clips it.
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setAccessibleLabel(const QString &name, const QString &description, bool labelled);
    friend class PDFPageView;
    // ZoomingScrollViewDelegate
    QWidget *viewForZoomingInScrollView(ZoomingScrollView *) override;
    void scrollViewDidZoom(ZoomingScrollView *) override;
    void scrollViewDidScroll(ZoomingScrollView *) override;
    void scrollViewWillBeginZooming(ZoomingScrollView *, QWidget *) override;
    void scrollViewDidEndZoomingAtScale(ZoomingScrollView *, QWidget *, double) override;
    void scrollViewWillBeginDragging(ZoomingScrollView *) override;
    void scrollViewDidEndDraggingWillDecelerate(ZoomingScrollView *, bool) override;
    void scrollViewWillBeginDecelerating(ZoomingScrollView *) override;
    void scrollViewDidEndDecelerating(ZoomingScrollView *) override;

    bool modifierHeld() const;
    // Keeps the point under the pointer where it was across a zoom step, as far as the new
    // content reaches: a step back out must not leave the page standing off its place.
    void setOffsetAfterZoomStep(QPointF pointer, QPointF oldOffset, double oldZoom);
    bool isCurrentReader() const;
    void routeTouches(int phase, QPointF pos);

    QPointer<PDFPageView> m_imageView;
    unsigned long long m_index = 0;
    PDFPageScrollViewDelegate *m_observer = nullptr;
    bool m_labelled = false;
    PageViewReader *m_reader = nullptr;
    QTimer *m_refreshTimer = nullptr;
    double m_startZoom = 0;
    bool m_cacheImage = false;
    bool m_zoomPanning = false;
    // A modifier press this page could not zoom for went on to the pages' scroll view: its
    // moves and release are not strokes either.
    bool m_zoomDragPassedOn = false;
    QPointF m_zoomPanStart;
    Qt::KeyboardModifiers m_eventModifiers;
    bool m_savingSketch = false;
    // The page view paints opaquely over its rectangle: its paints count as this view's.
    ShownPaint m_shownPaint;
};
