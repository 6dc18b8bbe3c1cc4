// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <ink/InkDrawing.h>

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class QLabel;

namespace mindmap {

// The floating picture of the map strokes a selection took, over the map view (a child of the
// scroll view). It keeps the strokes (canvas units) and the canvas rectangle it stands for;
// the scroll view turns that rectangle into the widget's frame whenever it scrolls or zooms.
// A 30 x 30 size handle sits in the bottom-right corner; it hides, and the view cannot be
// sized, while the view is under 60 points wide or high. Moved past the map's edge, the
// picture is lifted onto the window above the other panes, so it shows whole, not clipped by
// the map. Main thread only.
class SketchDragView final : public QWidget
{
    Q_OBJECT
public:
    SketchDragView(const ink::InkDrawing &drawing, const QRectF &mindmapFrame, const QImage &image,
                   const QColor &strokeColor, const QColor &shadowColor, QWidget *parent);
    ~SketchDragView() override;

    const ink::InkDrawing &drawing() const { return m_drawing; }
    // The bytes of drawing(), kept with it.
    const QByteArray &drawingData() const { return m_data; }
    void setDrawing(const ink::InkDrawing &drawing);
    QRectF mindmapFrame() const { return m_frame; }
    void setMindmapFrame(const QRectF &frame) { m_frame = frame; }
    bool sizable() const;
    QWidget *sizeHandle() const { return m_handle; }
    const QImage &image() const { return m_image; }
    // Pointer drags: the body moves the view, the size handle sizes it; when the drag ends
    // the owner hears the move (view points) with where the pointer was let go (in the parent
    // widget), or the new size (view points).
    std::function<void(QPointF by, QPointF pointer)> moved;
    // While the body is dragged: where the pointer is (in the parent widget).
    std::function<void(QPointF pointer)> dragging;
    std::function<void(QSizeF)> sized;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    friend class LiftedSketch;
    void paintPicture(QPainter &p, const QRect &rect) const;
    // Shows the lifted copy while the view reaches past its parent, and drops it otherwise.
    void updateLifted();

    ink::InkDrawing m_drawing;
    QByteArray m_data;
    QRectF m_frame;
    QImage m_image;
    QColor m_stroke;
    QLabel *m_handle = nullptr;
    QColor m_shadow;
    QPointer<QWidget> m_lifted;
    enum class Drag { None, Move, Size } m_drag = Drag::None;
    QPointF m_start;
    QRect m_startGeometry;
};

// The resize corner picture (two diagonal strokes) in a colour, 30 x 30 points.
QImage sketchResizeImage(const QColor &color, double scale = 2);

} // namespace mindmap
