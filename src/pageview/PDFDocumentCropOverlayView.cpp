// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PDFDocumentCropOverlayView.h"

#include <platform/foundation/NotificationCenter.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Lets the user choose a crop window by dragging eight round handles over a dimmed page. The
// overlay keeps the window as a rectangle in its own coordinates and exchanges it with callers as
// fractions of its size. The handles are siblings of the overlay, not children, so their positions
// are in the parent's coordinates and must be converted and laid out again whenever the window or
// the overlay moves. A drag runs from the handle to knobMoveTo, which limits the movement, stores
// the rectangle, posts KnobUpdate and repositions all handles; releasing the mouse posts
// KnobUpdateFinished.
constexpr double kKnob = 28;
// The least distance a dragged edge keeps from the opposite one, so the window cannot collapse or
// turn inside out.
constexpr double kGap = 4;

} // namespace

// ---- Handle ----

PDFDocumentCropOverlayKnob::PDFDocumentCropOverlayKnob(int edges, PDFDocumentCropOverlayView *delegate,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_edges(edges)
    , m_delegate(delegate)
{
    resize(int(kKnob), int(kKnob));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::SizeAllCursor);
    QString name;
    if (edges & Top)
        name += tr("top ");
    if (edges & Bottom)
        name += tr("bottom ");
    if (edges & Left)
        name += tr("left ");
    if (edges & Right)
        name += tr("right ");
    setAccessibleName(tr("Crop handle %1").arg(name.trimmed()));
}

// The handle and the overlay share a parent, so subtracting the overlay's position turns the
// handle's centre into overlay coordinates.
QPointF PDFDocumentCropOverlayKnob::centerInOverlay() const
{
    const QPointF c = QPointF(pos()) + QPointF(width() / 2.0, height() / 2.0);
    return m_delegate ? c - QPointF(m_delegate->pos()) : c;
}

void PDFDocumentCropOverlayKnob::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    // The dot is smaller than the widget, which leaves a wider area to grab: (28 - 10) / 2 = 9
    // places it from 9 to 19, around the centre at 14.
    const double x = std::round((width() - 10) / 2.0), y = std::round((height() - 10) / 2.0);
    p.drawEllipse(QRectF(x, y, 10, 10));
}

void PDFDocumentCropOverlayKnob::mousePressEvent(QMouseEvent *event)
{
    // Kept unchanged for the whole drag: the handle follows the pointer, so the grabbed point is
    // meant to stay under it.
    m_last = event->position();
}

void PDFDocumentCropOverlayKnob::mouseMoveEvent(QMouseEvent *event)
{
    // The handle moves with the pointer: its own coordinates move with it, so the travel is
    // measured against where the pointer was in the handle before this move.
    const QPointF travel = event->position() - m_last;
    // Grabbed at x 14 with the pointer now at 20, a handle centred at 100 asks for 106. The
    // overlay decides the final place and moves the handle itself.
    if (m_delegate)
        m_delegate->knobMoveTo(this, centerInOverlay() + travel);
}

void PDFDocumentCropOverlayKnob::mouseReleaseEvent(QMouseEvent *)
{
    // The sender here is the handle, while KnobUpdate is sent with the overlay; observers that
    // filter by sender need to know the difference.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("KnobUpdateFinished"),
                                                              this);
}

// ---- Overlay ----

PDFDocumentCropOverlayView::PDFDocumentCropOverlayView(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(tr("Crop frame"));
    using K = PDFDocumentCropOverlayKnob;
    // In declared order: top, left, bottom, right, then the four corners.
    for (int edges : {int(K::Top), int(K::Left), int(K::Bottom), int(K::Right), K::Left | K::Top,
                      K::Left | K::Bottom, K::Right | K::Bottom, K::Right | K::Top})
        m_knobs.append(new K(edges, this, parent));
}

PDFDocumentCropOverlayView::~PDFDocumentCropOverlayView()
{
    // The handles are not children of the overlay, so Qt would not delete them along with it.
    qDeleteAll(m_knobs);
}

// Matches the edge set exactly: Left finds the handle in the middle of the left side, not a corner
// that includes Left.
PDFDocumentCropOverlayKnob *PDFDocumentCropOverlayView::knob(int edges) const
{
    for (PDFDocumentCropOverlayKnob *k : m_knobs)
        if (k->edges() == edges)
            return k;
    return nullptr;
}

// With a 200x400 overlay, a window at (20, 40) sized 100x200 gives (0.1, 0.1, 0.5, 0.5). An
// overlay without area gives a null rectangle, which setCropRect reads as the whole page.
QRectF PDFDocumentCropOverlayView::cropRect() const
{
    const double w = width(), h = height();
    if (w <= 0 || h <= 0)
        return {};
    return QRectF(m_knobRect.x() / w, m_knobRect.y() / h, m_knobRect.width() / w,
                  m_knobRect.height() / h);
}

void PDFDocumentCropOverlayView::setKnobRect(const QRectF &rect)
{
    m_knobRect = rect;
    layoutKnobs();
    update();
}

void PDFDocumentCropOverlayView::setCropRect(const QRectF &unit)
{
    const double w = width(), h = height();
    if (unit.isNull())
        setKnobRect(QRectF(0, 0, w, h));
    else
        setKnobRect(QRectF(unit.x() * w, unit.y() * h, unit.width() * w, unit.height() * h));
}

void PDFDocumentCropOverlayView::setFrame(const QRect &frame)
{
    // Must be read before the geometry changes, since cropRect divides by the current size. The
    // fractions then carry the same crop over to the new size.
    const QRectF unit = cropRect();
    setGeometry(frame);
    m_knobRect = QRectF(QPointF(0, 0), QSizeF(frame.size()));
    setCropRect(unit);
}

void PDFDocumentCropOverlayView::knobMoveTo(PDFDocumentCropOverlayKnob *k, QPointF point)
{
    using K = PDFDocumentCropOverlayKnob;
    double minX = m_knobRect.left(), minY = m_knobRect.top();
    double maxX = m_knobRect.right(), maxY = m_knobRect.bottom();
    const int e = k->edges();
    const QRectF bounds(0, 0, width(), height());
    // Each edge is tested on its own, so a corner handle moves two of them. With the right handle
    // at x 100, dragging the left one to 150 stops at 96, and dragging it to -5 stops at 0.
    if (e & K::Left)
        minX = qMax(bounds.left(), qMin(point.x(), knob(K::Right)->centerInOverlay().x() - kGap));
    if (e & K::Top)
        minY = qMax(bounds.top(), qMin(point.y(), knob(K::Bottom)->centerInOverlay().y() - kGap));
    if (e & K::Right)
        maxX = qMin(bounds.right(), qMax(point.x(), knob(K::Left)->centerInOverlay().x() + kGap));
    if (e & K::Bottom)
        maxY = qMin(bounds.bottom(), qMax(point.y(), knob(K::Top)->centerInOverlay().y() + kGap));
    m_knobRect = QRectF(minX, minY, maxX - minX, maxY - minY);
    // Observers already read the new crop here, but the handles have not moved yet.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("KnobUpdate"), this);
    layoutKnobs();
    update();
}

// Places all eight handles, because moving one edge also shifts the midpoints of its neighbouring
// sides. Each is raised as it is placed, so where handles overlap on a small window the side
// handles, placed last, lie above the corners.
void PDFDocumentCropOverlayView::layoutKnobs()
{
    using K = PDFDocumentCropOverlayKnob;
    const QPointF origin = pos();
    auto place = [&](int edges, QPointF centre) {
        if (PDFDocumentCropOverlayKnob *k = knob(edges)) {
            const QPointF c = origin + centre;
            k->move(QPointF(c.x() - kKnob / 2, c.y() - kKnob / 2).toPoint());
            k->raise();
            k->show();
        }
    };
    const QRectF r = m_knobRect;
    place(K::Left | K::Top, r.topLeft());
    place(K::Right | K::Top, r.topRight());
    place(K::Left | K::Bottom, r.bottomLeft());
    place(K::Right | K::Bottom, r.bottomRight());
    place(K::Top, QPointF(r.center().x(), r.top()));
    place(K::Bottom, QPointF(r.center().x(), r.bottom()));
    place(K::Left, QPointF(r.left(), r.center().y()));
    place(K::Right, QPointF(r.right(), r.center().y()));
}

void PDFDocumentCropOverlayView::paintEvent(QPaintEvent *)
{
    // Dim everything but the crop window, through which the page shows.
    QPainterPath dim;
    // Points inside both rectangles are crossed twice and stay unfilled, which cuts the window out
    // of the dimming.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(QRectF(rect()));
    dim.addRect(m_knobRect);
    QPainter p(this);
    p.fillPath(dim, QColor(0, 0, 0, 51));
}

void PDFDocumentCropOverlayView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Sibling widgets do not follow the overlay when it moves, so the handles are placed again
    // from its new position.
    layoutKnobs();
}
