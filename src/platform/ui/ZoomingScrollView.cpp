// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ZoomingScrollView.h"

#include <QChildEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const char *const kContentPosition = "_zsvContentPosition";
const char *const kFixedOverlay = "_zsvFixedOverlay";
constexpr double kDragThreshold = 4.0;
constexpr double kStopSpeed = 8.0; // points per second: below it deceleration ends
constexpr int kAnimationMs = 250;
constexpr int kFrameMs = 16;

qint64 nowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

double clampd(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

} // namespace

ZoomingScrollView::ZoomingScrollView(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] { animationStep(); });
}

ZoomingScrollView::~ZoomingScrollView() = default;

void ZoomingScrollView::setContentPosition(QWidget *child, QPointF position)
{
    child->setProperty(kContentPosition, position);
    if (auto *sv = qobject_cast<ZoomingScrollView *>(child->parentWidget()))
        sv->layoutContent();
}

void ZoomingScrollView::setFixedOverlay(QWidget *child, bool fixed)
{
    child->setProperty(kFixedOverlay, fixed);
}

QPointF ZoomingScrollView::maximumContentOffset() const
{
    return {std::max(0.0, m_contentSize.width() - width()),
            std::max(0.0, m_contentSize.height() - height())};
}

QRectF ZoomingScrollView::visibleContentRect() const
{
    return QRectF(m_offset - centringInset(), QSizeF(size()));
}

QPointF ZoomingScrollView::clampedOffset(QPointF o) const
{
    const QPointF max = maximumContentOffset();
    return {clampd(o.x(), 0, max.x()), clampd(o.y(), 0, max.y())};
}

bool ZoomingScrollView::canScrollBy(QPointF delta) const
{
    if (!m_scrollEnabled)
        return false;
    const QPointF max = maximumContentOffset();
    auto axis = [](double d, double o, double hi) {
        if (d > 0.5)
            return o < hi - 0.5;
        if (d < -0.5)
            return o > 0.5;
        return false;
    };
    return axis(delta.x(), m_offset.x(), max.x()) || axis(delta.y(), m_offset.y(), max.y());
}

QPointF ZoomingScrollView::centringInset() const
{
    if (!m_centre)
        return {};
    return {std::max(0.0, (width() - m_contentSize.width()) / 2),
            std::max(0.0, (height() - m_contentSize.height()) / 2)};
}

void ZoomingScrollView::setContentSize(QSizeF size)
{
    m_contentSize = size;
    layoutContent();
}

void ZoomingScrollView::setCentersSmallContent(bool on)
{
    m_centre = on;
    layoutContent();
}

void ZoomingScrollView::setContentOffset(QPointF offset, bool animated)
{
    if (animated && isVisible()) {
        startAnimation(offset, false);
        return;
    }
    stopScrolling();
    applyOffset(offset);
}

void ZoomingScrollView::applyOffset(QPointF offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    layoutContent();
    if (m_delegate)
        m_delegate->scrollViewDidScroll(this);
}

void ZoomingScrollView::layoutContent()
{
    if (m_layingOut)
        return;
    m_layingOut = true;
    const QPointF origin = centringInset() - m_offset;
    QWidget *zv = m_zoomView.data();
    for (QObject *o : children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow() || w->property(kFixedOverlay).toBool())
            continue;
        if (w == zv) {
            w->move(origin.toPoint());
            continue;
        }
        QVariant pos = w->property(kContentPosition);
        if (!pos.isValid()) {
            w->setProperty(kContentPosition, QPointF(w->pos()));
            pos = w->property(kContentPosition);
        }
        w->move((origin + pos.toPointF()).toPoint());
    }
    m_layingOut = false;
}

void ZoomingScrollView::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType())
        QTimer::singleShot(0, this, [this] { layoutContent(); });
}

void ZoomingScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

QWidget *ZoomingScrollView::zoomView()
{
    QWidget *w = m_delegate ? m_delegate->viewForZoomingInScrollView(this) : nullptr;
    if (w != m_zoomView.data()) {
        m_zoomView = w;
        if (w && m_zoomBase.isEmpty())
            m_zoomBase = QSizeF(w->size()) / m_zoomScale;
    }
    return w;
}

void ZoomingScrollView::setZoomViewBaseSize(QSizeF size)
{
    m_zoomBase = size;
    if (QWidget *w = zoomView()) {
        const QSizeF zoomed = m_zoomBase * m_zoomScale;
        w->resize(zoomed.toSize());
        m_contentSize = zoomed;
        layoutContent();
    }
}

void ZoomingScrollView::setMinimumZoomScale(double scale)
{
    m_minZoom = scale;
    m_maxZoom = std::max(m_maxZoom, scale);
}

void ZoomingScrollView::setMaximumZoomScale(double scale)
{
    m_maxZoom = scale;
    m_minZoom = std::min(m_minZoom, scale);
}

void ZoomingScrollView::setZoomScale(double scale, bool animated)
{
    Q_UNUSED(animated) // zoom steps apply at once; the end callback still follows
    applyZoom(scale, QPointF(width() / 2.0, height() / 2.0), true);
}

void ZoomingScrollView::zoomAroundPoint(double scale, QPointF viewPoint)
{
    applyZoom(scale, viewPoint, true);
}

void ZoomingScrollView::zoomToRect(QRectF rect, bool animated)
{
    if (rect.isEmpty() || width() <= 0 || height() <= 0)
        return;
    const double s =
        clampd(std::min(width() / rect.width(), height() / rect.height()), m_minZoom, m_maxZoom);
    applyZoom(s, QPointF(width() / 2.0, height() / 2.0), true);
    const QPointF centre = rect.center() * s;
    setContentOffset(clampedOffset(centre - QPointF(width() / 2.0, height() / 2.0)), animated);
}

void ZoomingScrollView::applyZoom(double scale, QPointF anchor, bool notifyEnd)
{
    QWidget *zv = zoomView();
    if (!zv || m_zoomBase.isEmpty())
        return;
    const double s = clampd(scale, m_minZoom, m_maxZoom);
    const QPointF contentPoint = (anchor - centringInset() + m_offset) / m_zoomScale;
    if (notifyEnd && m_delegate)
        m_delegate->scrollViewWillBeginZooming(this, zv);
    const bool changed = !qFuzzyCompare(s, m_zoomScale);
    m_zoomScale = s;
    m_contentSize = m_zoomBase * s;
    zv->resize(m_contentSize.toSize());
    const QPointF newOffset = clampedOffset(contentPoint * s - (anchor - centringInset()));
    m_offset = newOffset;
    layoutContent();
    if (m_delegate) {
        if (changed)
            m_delegate->scrollViewDidZoom(this);
        m_delegate->scrollViewDidScroll(this);
        if (notifyEnd)
            m_delegate->scrollViewDidEndZoomingAtScale(this, zv, s);
    }
}

bool ZoomingScrollView::isDecelerating() const
{
    return m_timer->isActive() && m_animDecelerating;
}

void ZoomingScrollView::stopScrolling()
{
    m_timer->stop();
    m_animDecelerating = false;
}

void ZoomingScrollView::startAnimation(QPointF target, bool isDeceleration)
{
    m_animFrom = m_offset;
    m_animTo = target;
    m_animStart = m_animLast = nowMs();
    m_animDecelerating = isDeceleration;
    m_timer->start();
}

QPointF ZoomingScrollView::pageTargetFor(QPointF velocity) const
{
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    auto page = [](double offset, double pageSize, double v) {
        const double current = offset / pageSize;
        if (v > 50)
            return std::floor(current) + 1;
        if (v < -50)
            return std::ceil(current) - 1;
        return std::round(current);
    };
    return clampedOffset(
        {page(m_offset.x(), w, velocity.x()) * w, page(m_offset.y(), h, velocity.y()) * h});
}

void ZoomingScrollView::decelerateWithVelocity(QPointF velocity)
{
    if (m_paging) {
        const QPointF target = pageTargetFor(velocity);
        if (target == m_offset) {
            if (m_delegate)
                m_delegate->scrollViewDidEndDecelerating(this);
            return;
        }
        if (m_delegate)
            m_delegate->scrollViewWillBeginDecelerating(this);
        startAnimation(target, true);
        return;
    }
    if (std::hypot(velocity.x(), velocity.y()) < kStopSpeed)
        return;
    if (m_delegate)
        m_delegate->scrollViewWillBeginDecelerating(this);
    m_animVelocity = velocity;
    m_animDecelerating = true;
    m_animFrom = m_animTo = m_offset;
    m_animStart = m_animLast = nowMs();
    m_animTo = QPointF(qQNaN(), qQNaN()); // free deceleration: no fixed target
    m_timer->start();
}

void ZoomingScrollView::animationStep()
{
    const qint64 now = nowMs();
    const bool free = std::isnan(m_animTo.x());
    if (free) {
        const double dt = std::max<qint64>(1, now - m_animLast) / 1000.0;
        m_animLast = now;
        m_animVelocity *= std::pow(m_decelerationRate, dt);
        QPointF next = m_offset + m_animVelocity * dt;
        const QPointF clamped = clampedOffset(next);
        if (clamped.x() != next.x())
            m_animVelocity.setX(0);
        if (clamped.y() != next.y())
            m_animVelocity.setY(0);
        applyOffset(clamped);
        if (std::hypot(m_animVelocity.x(), m_animVelocity.y()) < kStopSpeed) {
            stopScrolling();
            if (m_delegate)
                m_delegate->scrollViewDidEndDecelerating(this);
        }
        return;
    }
    const double t = std::min(1.0, double(now - m_animStart) / kAnimationMs);
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
    applyOffset(m_animFrom + (m_animTo - m_animFrom) * eased);
    if (t >= 1.0) {
        const bool decel = m_animDecelerating;
        stopScrolling();
        if (m_delegate) {
            if (decel)
                m_delegate->scrollViewDidEndDecelerating(this);
            else
                m_delegate->scrollViewDidEndScrollingAnimation(this);
        }
    }
}

ZoomingScrollView *ZoomingScrollView::enclosingScrollView() const
{
    for (QWidget *p = parentWidget(); p; p = p->parentWidget())
        if (auto *sv = qobject_cast<ZoomingScrollView *>(p))
            return sv;
    return nullptr;
}

bool ZoomingScrollView::dragBy(QPointF viewDelta)
{
    const QPointF contentDelta = -viewDelta;
    QPointF next = m_offset + contentDelta;
    applyOffset(clampedOffset(next));
    return true;
}

void ZoomingScrollView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_scrollEnabled) {
        event->ignore();
        return;
    }
    const bool wasMoving = m_timer->isActive();
    stopScrolling();
    if (wasMoving && m_paging)
        applyOffset(pageTargetFor({}));
    m_pressed = true;
    m_dragging = false;
    m_dragTarget = nullptr;
    m_pressPos = m_lastPos = event->globalPosition();
    m_lastTime = event->timestamp();
    m_velocity = {};
    event->accept();
}

void ZoomingScrollView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    const QPointF pos = event->globalPosition();
    if (!m_dragTarget) {
        const QPointF total = pos - m_pressPos;
        if (std::hypot(total.x(), total.y()) < kDragThreshold || !shouldBeginDragScroll())
            return;
        // The drag goes to the innermost view that can move along its main direction.
        const QPointF along = std::abs(total.x()) >= std::abs(total.y()) ? QPointF(-total.x(), 0)
                                                                         : QPointF(0, -total.y());
        ZoomingScrollView *target = this;
        while (target && !target->canScrollBy(along))
            target = target->enclosingScrollView();
        m_dragTarget = target ? target : this;
        m_dragTarget->m_dragging = true;
        m_dragTarget->stopScrolling();
        if (m_dragTarget->m_delegate)
            m_dragTarget->m_delegate->scrollViewWillBeginDragging(m_dragTarget);
    }
    const QPointF delta = pos - m_lastPos;
    const qint64 dt = std::max<qint64>(1, qint64(event->timestamp()) - m_lastTime);
    // Velocity of the content (offset change per second), smoothed over the last moves.
    m_velocity = m_velocity * 0.3 + (-delta * 1000.0 / dt) * 0.7;
    m_lastPos = pos;
    m_lastTime = event->timestamp();
    m_dragTarget->dragBy(delta);
}

void ZoomingScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    ZoomingScrollView *target = m_dragTarget;
    m_dragTarget = nullptr;
    if (target && target->m_dragging)
        target->endDrag(qint64(event->timestamp()) - m_lastTime > 100 ? QPointF() : m_velocity);
}

void ZoomingScrollView::endDrag(QPointF velocity)
{
    m_dragging = false;
    if (m_paging) {
        QPointF target = pageTargetFor(velocity);
        if (m_delegate)
            m_delegate->scrollViewWillEndDragging(this, velocity, &target);
        const bool moves = target != m_offset;
        if (m_delegate)
            m_delegate->scrollViewDidEndDraggingWillDecelerate(this, moves);
        if (moves) {
            if (m_delegate)
                m_delegate->scrollViewWillBeginDecelerating(this);
            startAnimation(target, true);
        }
        return;
    }
    QPointF target = m_offset;
    if (m_delegate)
        m_delegate->scrollViewWillEndDragging(this, velocity, &target);
    const bool decelerate =
        std::hypot(velocity.x(), velocity.y()) >= kStopSpeed && canScrollBy(velocity);
    if (m_delegate)
        m_delegate->scrollViewDidEndDraggingWillDecelerate(this, decelerate);
    if (target != m_offset)
        startAnimation(clampedOffset(target), true);
    else if (decelerate)
        decelerateWithVelocity(velocity);
}

void ZoomingScrollView::wheelEvent(QWheelEvent *event)
{
    {
        const QPointF step = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0
                                                          : QPointF(event->pixelDelta());
        if (scrollWheelGestureChanged(step, event->position() + m_offset)) {
            event->accept();
            return;
        }
    }
    if (event->modifiers() & Qt::ControlModifier) {
        if (!zoomView() || m_minZoom == m_maxZoom) {
            event->ignore();
            return;
        }
        const double factor = std::pow(1.0015, event->angleDelta().y());
        applyZoom(m_zoomScale * factor, event->position(), true);
        event->accept();
        return;
    }
    QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) * 0.5
                                                 : QPointF(event->pixelDelta());
    if ((event->modifiers() & Qt::ShiftModifier) && qFuzzyIsNull(delta.x()))
        delta = QPointF(delta.y(), 0);
    const QPointF contentDelta = -delta;
    // The innermost view that can still move this way takes the step.
    ZoomingScrollView *target = this;
    while (target && !target->canScrollBy(contentDelta))
        target = target->enclosingScrollView();
    if (!target) {
        event->ignore();
        return;
    }
    target->stopScrolling();
    target->applyOffset(target->clampedOffset(target->m_offset + contentDelta));
    event->accept();
}

bool ZoomingScrollView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(event);
        QWidget *zv = zoomView();
        if (!zv)
            return QWidget::event(event);
        switch (g->gestureType()) {
        case Qt::BeginNativeGesture:
            m_zooming = true;
            m_pinchBase = m_zoomScale;
            if (m_delegate)
                m_delegate->scrollViewWillBeginZooming(this, zv);
            break;
        case Qt::ZoomNativeGesture:
            applyZoom(m_zoomScale * (1.0 + g->value()), g->position(), false);
            break;
        case Qt::EndNativeGesture:
            m_zooming = false;
            if (m_delegate)
                m_delegate->scrollViewDidEndZoomingAtScale(this, zv, m_zoomScale);
            break;
        default:
            break;
        }
        return true;
    }
    return QWidget::event(event);
}
