// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SketchDragView.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mindmap {

namespace {
// With no offset and a blur of 20 the shadow is an even halo on all sides. Its alpha is set to 35
// % whatever alpha the given colour has. The view and its lifted copy each need their own effect,
// as a graphics effect serves one widget.
QGraphicsDropShadowEffect *sketchShadow(const QColor &shadowColor, QObject *parent)
{
    auto *shadow = new QGraphicsDropShadowEffect(parent);
    QColor c = shadowColor;
    c.setAlphaF(0.35);
    shadow->setColor(c);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 0);
    return shadow;
}
} // namespace

// The picture of a drag view drawn on the window while the view is dragged past the map. It
// never takes the pointer: the press stays with the view beneath.
class LiftedSketch final : public QWidget
{
public:
    LiftedSketch(const SketchDragView *view, QWidget *window) : QWidget(window), m_view(view)
    {
        setObjectName(QStringLiteral("liftedSketch"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGraphicsEffect(sketchShadow(view->m_shadow, this));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The window owns this widget, not the drag view, so the view is tracked by a guarded
        // pointer and nothing is drawn once it is gone.
        if (!m_view)
            return;
        QPainter p(this);
        m_view->paintPicture(p, rect());
    }

private:
    QPointer<const SketchDragView> m_view;
};

QImage sketchResizeImage(const QColor &color, double scale)
{
    // The buffer has 30 x scale pixels a side, 60 at the default 2, while the pixel ratio keeps
    // the drawing coordinates below at 30 x 30. The fill is needed because a new QImage starts
    // with undefined pixels.
    QImage image(QSize(30, 30) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 10), QPointF(10, 24));
    p.drawLine(QPointF(24, 17), QPointF(17, 24));
    return image;
}

SketchDragView::SketchDragView(const ink::InkDrawing &drawing, const QRectF &mindmapFrame,
                               const QImage &image, const QColor &strokeColor,
                               const QColor &shadowColor, QWidget *parent)
    : QWidget(parent), m_frame(mindmapFrame), m_image(image), m_stroke(strokeColor),
      m_shadow(shadowColor)
{
    setObjectName(QStringLiteral("sketchDragView"));
    setAccessibleName(tr("Selected handwriting"));
    setAccessibleDescription(tr("Drag to move, drag the corner to resize"));
    setDrawing(drawing);
    setGraphicsEffect(sketchShadow(shadowColor, this));
    m_handle = new QLabel(this);
    m_handle->setObjectName(QStringLiteral("sizeHandle"));
    m_handle->setAccessibleName(tr("Resize"));
    m_handle->setPixmap(QPixmap::fromImage(sketchResizeImage(strokeColor)));
    // Presses pass through the handle to the view, which tests the handle's rectangle itself, so
    // one widget handles both kinds of drag.
    m_handle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_handle->resize(30, 30);
}

SketchDragView::~SketchDragView()
{
    // The lifted copy is a child of the window and would outlive this view. If the window has
    // already deleted it, the guarded pointer is null and the delete does nothing.
    delete m_lifted.data();
}

void SketchDragView::updateLifted()
{
    QWidget *parent = parentWidget();
    QWidget *win = window();
    // Only a body drag lifts the picture, so calling this after m_drag is reset drops the copy.
    // When the parent is the window itself there is nothing larger to lift onto.
    const bool past = m_drag == Drag::Move && parent && win && win != parent && isVisible() &&
                      !parent->rect().contains(geometry());
    if (!past) {
        delete m_lifted.data();
        return;
    }
    if (!m_lifted)
        m_lifted = new LiftedSketch(this, win);
    // The copy lies exactly over the view, with the position converted from the parent's to the
    // window's coordinates.
    m_lifted->setGeometry(QRect(parent->mapTo(win, pos()), size()));
    m_lifted->show();
    m_lifted->raise();
}

// The one place that changes the strokes, so the bytes always match them.
void SketchDragView::setDrawing(const ink::InkDrawing &drawing)
{
    m_drawing = drawing;
    m_data = drawing.toBytes();
}

bool SketchDragView::sizable() const
{
    // isHidden() reports the explicit hide from resizeEvent(); isVisible() would also be false
    // while the view itself is not yet shown.
    return m_handle && !m_handle->isHidden();
}

void SketchDragView::resizeEvent(QResizeEvent *)
{
    m_handle->move(width() - 30, height() - 30);
    // A handle wider than half of the view would cover what it sizes.
    m_handle->setVisible(!(30 > width() / 2.0 || 30 > height() / 2.0));
    updateLifted();
}

void SketchDragView::moveEvent(QMoveEvent *)
{
    // The map scrolls and zooms under a drag too: the lifted picture keeps to the view.
    updateLifted();
}

void SketchDragView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const bool onHandle = sizable() && m_handle->geometry().contains(event->position().toPoint());
    m_drag = onHandle ? Drag::Size : Drag::Move;
    // Global coordinates, since the view moves under the pointer and local ones would shift with
    // it. Each move is applied to the geometry at the press, so rounding does not pile up.
    m_start = event->globalPosition();
    m_startGeometry = geometry();
    event->accept();
}

void SketchDragView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag == Drag::None)
        return QWidget::mouseMoveEvent(event);
    const QPointF d = event->globalPosition() - m_start;
    if (m_drag == Drag::Move) {
        // Where the pointer is before the view moves under it.
        const QPointF pointer = mapToParent(event->position());
        move(m_startGeometry.topLeft() + d.toPoint());
        if (dragging)
            dragging(pointer);
    } else {
        // Sizing keeps the proportions of the ink.
        const double ratio = m_startGeometry.height() / std::max(1.0, double(m_startGeometry.width()));
        const int w = std::max(20, int(m_startGeometry.width() + d.x()));
        resize(w, std::max(20, int(w * ratio)));
    }
    event->accept();
}

void SketchDragView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag == Drag::None)
        return QWidget::mouseReleaseEvent(event);
    const Drag was = m_drag;
    // Reset before updateLifted(), which then removes the lifted copy, and before the owner's
    // callbacks run.
    m_drag = Drag::None;
    updateLifted();
    event->accept();
    // A press that ends where it began reports nothing, so a plain click is not heard as a move or
    // a resize.
    if (was == Drag::Move && moved && geometry().topLeft() != m_startGeometry.topLeft())
        moved(QPointF(geometry().topLeft() - m_startGeometry.topLeft()),
              mapToParent(event->position()));
    else if (was == Drag::Size && sized && size() != m_startGeometry.size())
        sized(QSizeF(size()));
}

void SketchDragView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPicture(p, rect());
}

void SketchDragView::paintPicture(QPainter &p, const QRect &rect) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(r, 5, 5);
    p.save();
    p.setClipPath(clip);
    if (!m_image.isNull()) {
        // Scale to fit, keeping the picture's proportions.
        QSizeF s = QSizeF(m_image.size()) / m_image.devicePixelRatio();
        s.scale(r.size(), Qt::KeepAspectRatio);
        const QRectF target(r.center() - QPointF(s.width(), s.height()) / 2, s);
        p.drawImage(target, m_image);
    }
    // The clip has to go before the border is drawn, as it runs along the same path and would cut
    // off the outer half of the line.
    p.restore();
    p.setPen(QPen(m_stroke, 1));
    p.drawRoundedRect(r, 5, 5);
}

} // namespace mindmap
