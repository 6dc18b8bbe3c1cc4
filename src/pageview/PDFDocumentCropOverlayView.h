// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The crop screen's frame: a dimmed overlay with a clear crop window and eight round handles
// that move its edges. The handles are placed over the overlay's edges, half outside it, so they
// are children of the overlay's parent and positioned by the overlay. Main thread only.

#include <QPointer>
#include <QRectF>
#include <QWidget>

class PDFDocumentCropOverlayView;

// One handle: 28 x 28, a red dot of diameter 10 in its middle. A drag moves it by the pointer's
// travel; the release posts "KnobUpdateFinished" (object: the handle).
class PDFDocumentCropOverlayKnob final : public QWidget
{
    Q_OBJECT
public:
    enum Edges { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    PDFDocumentCropOverlayKnob(int edges, PDFDocumentCropOverlayView *delegate, QWidget *parent);
    int edges() const { return m_edges; }
    // The handle's centre in its delegate's coordinates.
    QPointF centerInOverlay() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_edges;
    QPointer<PDFDocumentCropOverlayView> m_delegate;
    QPointF m_last;
};

class PDFDocumentCropOverlayView final : public QWidget
{
    Q_OBJECT
public:
    explicit PDFDocumentCropOverlayView(QWidget *parent);
    ~PDFDocumentCropOverlayView() override;

    // The crop window in the overlay's own coordinates.
    QRectF knobRect() const { return m_knobRect; }
    void setKnobRect(const QRectF &rect);
    // The window in unit fractions of the overlay; the zero rectangle selects the whole.
    QRectF cropRect() const;
    void setCropRect(const QRectF &unit);
    // Keeps the window's relative place when the overlay is resized.
    void setFrame(const QRect &frame);
    // Moves the edges the handle carries to a point (overlay coordinates): each edge stays 4
    // points from its opposite handle and inside the overlay. Posts "KnobUpdate".
    void knobMoveTo(PDFDocumentCropOverlayKnob *knob, QPointF point);
    PDFDocumentCropOverlayKnob *knob(int edges) const;
    QList<PDFDocumentCropOverlayKnob *> knobs() const { return m_knobs; }
    void layoutKnobs();

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    QRectF m_knobRect;
    QList<PDFDocumentCropOverlayKnob *> m_knobs;
};

// The container of the page controller's view.
class PDFDocumentCropLayoutView final : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};
