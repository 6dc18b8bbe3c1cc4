// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ZoomingScrollView.h"

#include <QChildEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Scrolls and zooms child widgets by moving them: a child stands at its stored content point plus
// the centring inset minus the offset, worked out in layoutContent(). Drags, wheel steps, pinches
// and calls from code end in applyOffset(), applyZoom() or setZoomAndOffset(), which change the
// state, lay out and then tell the delegate. One timer drives glides, page turns, springs and
// animated zooms; the m_anim fields tell animationStep() which is running, so stopScrolling() has
// to reset them before a new one is set up. The indicators are an overlay that fades on a timer of
// its own.
const char *const kContentPosition = "_zsvContentPosition";
// A child with this property true is skipped by layoutContent() and by the move filter, so it
// stays put while the content scrolls.
const char *const kFixedOverlay = "_zsvFixedOverlay";
constexpr double kDragThreshold = 4.0;
constexpr double kStopSpeed = 8.0; // points per second: below it deceleration ends
constexpr int kAnimationMs = 250;
constexpr int kFrameMs = 16;
constexpr int kZoomSettleMs = 200;
// Indicators stay fully shown this long after the last movement, then fade.
constexpr int kIndicatorHoldMs = 500;
constexpr int kIndicatorFadeMs = 300;
constexpr double kIndicatorThickness = 5;
constexpr double kIndicatorInset = 2;
// Least length of a bar over long content, before the overshoot past an edge is taken off; that
// may shorten it down to the thickness.
constexpr double kIndicatorMinLength = 24;

// One function shared by all scroll views; while it is empty, nowMs() uses its own timer.
std::function<qint64()> &clockOverride()
{
    static std::function<qint64()> clock;
    return clock;
}

// Milliseconds from the override, or else since the first call, so they mean something only as
// differences. The first answer is about 0, which is why a missing activity time has to be
// negative in scrollIndicatorOpacity().
qint64 nowMs()
{
    if (const auto &c = clockOverride())
        return c();
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// How far past an edge a drag that wants to go `over` past it is shown: the further, the
// harder, and never a whole viewport `dim`.
double rubberBand(double over, double dim)
{
    if (dim <= 0)
        return 0;
    // With dim 400, a pull of 100 shows as about 48 and a pull of 400 as about 142.
    return (1 - 1 / (over * 0.55 / dim + 1)) * dim;
}

} // namespace

// The bars over the viewport; paints what the scroll view reports, at its opacity.
class ScrollIndicatorView final : public QWidget
{
public:
    explicit ScrollIndicatorView(ZoomingScrollView *owner) : QWidget(owner), m_owner(owner)
    {
        // This widget covers the whole view and would otherwise take the presses and wheel steps
        // meant for it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // Has to be set before control returns to the event loop: childEvent() has queued a layout
        // for this new child, which would otherwise treat the bars as content.
        ZoomingScrollView::setFixedOverlay(this);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const double alpha = m_owner->scrollIndicatorOpacity();
        if (alpha <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(alpha);
        // A dark bar with a light rim reads on light and dark content alike.
        p.setPen(QPen(QColor(255, 255, 255, 110), 1));
        p.setBrush(QColor(0, 0, 0, 120));
        for (const QRectF &r :
             {m_owner->horizontalScrollIndicatorRect(), m_owner->verticalScrollIndicatorRect()}) {
            // An empty rectangle is how the owner reports an axis without a bar.
            if (r.isEmpty())
                continue;
            // Half the shorter side gives fully rounded ends; the half pixel taken off below keeps
            // the rim inside the rectangle.
            const double radius = std::min(r.width(), r.height()) / 2;
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        }
    }

private:
    // Not owned; it is also this widget's parent, which deletes it.
    ZoomingScrollView *m_owner;
};

namespace {

// Unlike std::clamp, this is defined for hi below lo and then answers lo.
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
    m_wheelSettle = new QTimer(this);
    m_wheelSettle->setSingleShot(true);
    m_wheelSettle->setInterval(150);
    // stopScrolling() leaves this timer running, so it can fire after a drag or an animation has
    // taken over; those choose their own resting place. Zero velocity settles on the nearest page.
    connect(m_wheelSettle, &QTimer::timeout, this, [this] {
        if (m_paging && !m_dragging && !m_timer->isActive())
            decelerateWithVelocity({});
    });
}

ZoomingScrollView::~ZoomingScrollView() = default;

// Changes the time for every scroll view, including one in mid-animation whose start was read from
// the previous clock. An empty function brings back the built-in timer.
void ZoomingScrollView::setAnimationClock(std::function<qint64()> clock)
{
    clockOverride() = std::move(clock);
}

// Runs one frame by hand: with a clock set, advance it and call this instead of waiting for the
// timers. The indicators are refreshed even when nothing moves, so that their fade goes on.
void ZoomingScrollView::stepAnimations()
{
    if (m_timer->isActive())
        animationStep();
    updateIndicators();
}

// The point is kept on the child itself, so it can be set before the child has a scroll view as
// its parent; a later layout picks it up.
void ZoomingScrollView::setContentPosition(QWidget *child, QPointF position)
{
    child->setProperty(kContentPosition, position);
    if (auto *sv = qobject_cast<ZoomingScrollView *>(child->parentWidget()))
        sv->layoutContent();
}

// Only marks the child. Nothing is moved here; the next layout reads the mark.
void ZoomingScrollView::setFixedOverlay(QWidget *child, bool fixed)
{
    child->setProperty(kFixedOverlay, fixed);
}

// The insets count towards the scrollable extent: content 1000 wide with 20 on either side in a
// view 400 wide gives 640. Content that fits gives 0, which is also the lower limit of the range.
QPointF ZoomingScrollView::maximumContentOffset() const
{
    return {std::max(0.0, m_contentSize.width() + m_inset.left() + m_inset.right() - width()),
            std::max(0.0, m_contentSize.height() + m_inset.top() + m_inset.bottom() - height())};
}

// The view's rectangle in content coordinates at the current zoom, the reverse of the origin in
// layoutContent(). Its left or top is negative where a margin or centring gap shows.
QRectF ZoomingScrollView::visibleContentRect() const
{
    return QRectF(m_offset - centringInset(), QSizeF(size()));
}

QPointF ZoomingScrollView::clampedOffset(QPointF o) const
{
    const QPointF max = maximumContentOffset();
    return {clampd(o.x(), 0, max.x()), clampd(o.y(), 0, max.y())};
}

// The delta is a change of offset, so its sign is opposite to the pointer's movement. One movable
// axis is enough. The half-pixel tolerance keeps a rounding remainder at an edge from holding on
// to a step that an enclosing view could take.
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

// Where the content's origin sits at offset 0: past the margin, and centred when asked.
QPointF ZoomingScrollView::centringInset() const
{
    const QPointF margin(m_inset.left(), m_inset.top());
    if (!m_centre)
        return margin;
    // Content 100 wide without margins in a view 400 wide gets a gap of 150. The gap is above 0
    // only where the content is smaller than the view, so gap and scroll range are never both
    // above 0 on one axis.
    const double w = m_contentSize.width() + m_inset.left() + m_inset.right();
    const double h = m_contentSize.height() + m_inset.top() + m_inset.bottom();
    return margin + QPointF(std::max(0.0, (width() - w) / 2), std::max(0.0, (height() - h) / 2));
}

void ZoomingScrollView::setContentInset(const QMarginsF &inset)
{
    if (inset == m_inset)
        return;
    // The content stays where it is on screen as far as the new range allows.
    const QPointF shift(inset.left() - m_inset.left(), inset.top() - m_inset.top());
    m_inset = inset;
    // Needed besides the call below: applyOffset() returns early when the offset stays the same,
    // and the new inset would then not be laid out.
    layoutContent();
    // Raising the top inset by 50 pushes the origin down by 50, and 50 more offset cancels that on
    // screen.
    applyOffset(clampedOffset(m_offset + shift));
}

// The offset is kept even if the new range is smaller, and the delegate is not told.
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

// The offset is used as given, without clamping. A hidden view jumps even when animation is asked
// for, and a jump ends a running animation without its end callback.
void ZoomingScrollView::setContentOffset(QPointF offset, bool animated)
{
    if (animated && isVisible()) {
        startAnimation(offset, false);
        return;
    }
    stopScrolling();
    applyOffset(offset);
}

// Does not clamp, since a bouncing drag needs offsets outside the range. The children are moved
// before the delegate is told, so it sees the new layout; an unchanged offset is not reported, so
// a delegate that sets the same offset again does not loop.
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
    // Moving a child sends it a Move event, which eventFilter() would record as a move by other
    // code; this flag tells the two apart.
    m_layingOut = true;
    const QPointF origin = centringInset() - m_offset;
    // The cached pointer, so that a layout makes no call to the delegate; zoomView() is what
    // refreshes it.
    QWidget *zv = m_zoomView.data();
    for (QObject *o : children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // Child windows such as dialogs have screen positions and do not scroll.
        if (!w || w->isWindow() || w->property(kFixedOverlay).toBool())
            continue;
        // The zoom view always starts at the content's origin, so it has no stored point.
        if (w == zv) {
            w->move(origin.toPoint());
            continue;
        }
        QVariant pos = w->property(kContentPosition);
        // A child without a stored point has its present position taken as its content point,
        // whatever the offset is: at y 10 with an offset of 200 and no inset it then shows at
        // -190.
        if (!pos.isValid()) {
            w->setProperty(kContentPosition, QPointF(w->pos()));
            pos = w->property(kContentPosition);
        }
        // Rounded afresh from the stored fractional point, so rounding errors do not add up as the
        // view scrolls.
        w->move((origin + pos.toPointF()).toPoint());
    }
    m_layingOut = false;
}

void ZoomingScrollView::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // The filter stays on a child that leaves (it may be half destroyed); it then ignores it.
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType()) {
        event->child()->installEventFilter(this);
        // ChildAdded arrives while the child's constructor may still be running, so the layout
        // waits for the event loop, when its position and overlay mark can be set. The new child
        // is stacked on top, hence the raise.
        QTimer::singleShot(0, this, [this] {
            layoutContent();
            if (m_indicators)
                m_indicators->raise();
        });
    }
}

bool ZoomingScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // A move made by other code places the child at a point of the view: remember the
    // content point there, or the next layout would put it back at its old content point
    // (one whole offset away once the view has scrolled).
    if (event->type() == QEvent::Move && !m_layingOut && watched->parent() == this) {
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow() && w != m_zoomView.data() && !w->property(kFixedOverlay).toBool()) {
            // The layout formula reversed: with an offset of 200 and no inset, a child moved to y
            // 50 in the view gets content y 250.
            w->setProperty(kContentPosition,
                           QPointF(w->pos()) - (centringInset() - m_offset));
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The centring gap depends on the view's size, so the children are placed again; the offset stays
// as it is.
void ZoomingScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
    if (m_indicators)
        m_indicators->setGeometry(rect());
}

// Asks the delegate each time and refreshes the cached pointer that the layout and the move filter
// use. If no base size is known yet, the view's size gives it, taken back to scale 1: 800 by 600
// at scale 2 makes 400 by 300. A different view later on keeps the known base.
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

// The size at scale 1. The zoom scale is kept and the content size becomes the scaled base,
// replacing one given to setContentSize(). Without a zoom view only the base is stored.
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

// Takes the maximum along when needed, so the minimum never exceeds it. The current zoom is not
// touched; the next clamped zoom brings it within the limits.
void ZoomingScrollView::setMinimumZoomScale(double scale)
{
    m_minZoom = scale;
    m_maxZoom = std::max(m_maxZoom, scale);
}

// The limit set last wins: with limits of 1 and 4, a maximum of 0.5 makes both 0.5.
void ZoomingScrollView::setMaximumZoomScale(double scale)
{
    m_maxZoom = scale;
    m_minZoom = std::min(m_minZoom, scale);
}

void ZoomingScrollView::setZoomScale(double scale, bool animated)
{
    Q_UNUSED(animated) // zoom steps apply at once; the end callback still follows
    stopScrolling();
    applyZoom(scale, QPointF(width() / 2.0, height() / 2.0), true);
}

// The point is in view coordinates. The content under it stays there unless clamping the offset
// shifts it.
void ZoomingScrollView::zoomAroundPoint(double scale, QPointF viewPoint)
{
    stopScrolling();
    applyZoom(scale, viewPoint, true);
}

// The rectangle is in content coordinates at scale 1. The smaller ratio makes all of it fit: 200
// by 100 in a view of 400 by 400 asks for min(2, 4) = 2, before the zoom limits apply.
void ZoomingScrollView::zoomToRect(QRectF rect, bool animated)
{
    if (rect.isEmpty() || width() <= 0 || height() <= 0)
        return;
    const double s =
        clampd(std::min(width() / rect.width(), height() / rect.height()), m_minZoom, m_maxZoom);
    const QPointF half(width() / 2.0, height() / 2.0);
    if (animated && isVisible() && zoomView() && !m_zoomBase.isEmpty()) {
        // The end state is decided now, against the content size at the end scale.
        const QSizeF end = m_zoomBase * s;
        // Puts the rectangle's centre in the middle of the view: centre (300, 200) at scale 2 with
        // half (200, 200) gives (400, 200).
        const QPointF want = rect.center() * s - half;
        const QPointF offset(clampd(want.x(), 0, std::max(0.0, end.width() - width())),
                             clampd(want.y(), 0, std::max(0.0, end.height() - height())));
        startZoomAnimation(s, offset, kAnimationMs);
        return;
    }
    stopScrolling();
    // The zoom goes first because it sets the content size that clampedOffset() works against
    // below.
    applyZoom(s, half, true);
    const QPointF centre = rect.center() * s;
    setContentOffset(clampedOffset(centre - half), false);
}

bool ZoomingScrollView::isZoomAnimating() const
{
    return m_timer->isActive() && !std::isnan(m_animZoomTo);
}

void ZoomingScrollView::startZoomAnimation(double scale, QPointF offset, int durationMs)
{
    // Has to precede the fields below, since it sets the zoom scales to NaN.
    stopScrolling();
    const QPointF half(width() / 2.0, height() / 2.0);
    m_animZoomFrom = m_zoomScale;
    m_animZoomTo = scale;
    // Centres are held in scale 1 coordinates, so they can be interpolated apart from the scale:
    // offset 400 plus half 200 at scale 2 is 300.
    m_animCentreFrom = (m_offset + half) / m_zoomScale;
    m_animCentreTo = (offset + half) / scale;
    m_animFrom = m_offset;
    m_animTo = offset;
    m_animDuration = durationMs;
    m_animDecelerating = false;
    m_animStart = m_animLast = nowMs();
    if (m_delegate)
        if (QWidget *zv = zoomView())
            m_delegate->scrollViewWillBeginZooming(this, zv);
    m_timer->start();
    noteScrollActivity();
}

// Applies scale and offset as given, without clamping, for frames whose end state was settled
// beforehand. The offset is written directly so that scale, size and offset are laid out together
// before the delegate is told.
void ZoomingScrollView::setZoomAndOffset(double scale, QPointF offset)
{
    QWidget *zv = zoomView();
    if (!zv || m_zoomBase.isEmpty())
        return;
    const bool changed = !qFuzzyCompare(scale, m_zoomScale);
    m_zoomScale = scale;
    m_contentSize = m_zoomBase * scale;
    zv->resize(m_contentSize.toSize());
    m_offset = offset;
    layoutContent();
    if (m_delegate) {
        if (changed)
            m_delegate->scrollViewDidZoom(this);
        m_delegate->scrollViewDidScroll(this);
    }
}

// Scales about a point of the view. With notifyEnd the zoom is a complete step with begin and end
// callbacks; a pinch passes false and sends its own. Without clamp the scale may pass the zoom
// limits, though the offset is still kept in range.
void ZoomingScrollView::applyZoom(double scale, QPointF anchor, bool notifyEnd, bool clamp)
{
    QWidget *zv = zoomView();
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!zv || m_zoomBase.isEmpty() || !(scale > 0))
        return;
    const double s = clamp ? clampd(scale, m_minZoom, m_maxZoom) : scale;
    // The scale 1 point under the anchor, taken before anything changes. Anchor 100, offset 300,
    // scale 2 and no inset give 200; at scale 3 the new offset is 200 * 3 - 100 = 500.
    const QPointF contentPoint = (anchor - centringInset() + m_offset) / m_zoomScale;
    if (notifyEnd && m_delegate)
        m_delegate->scrollViewWillBeginZooming(this, zv);
    const bool changed = !qFuzzyCompare(s, m_zoomScale);
    m_zoomScale = s;
    m_contentSize = m_zoomBase * s;
    zv->resize(m_contentSize.toSize());
    // The centring inset is asked for again because it follows the content size just set.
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

// True for page turns and springs back from an edge as well as for free glides, as they set the
// same flag.
bool ZoomingScrollView::isDecelerating() const
{
    return m_timer->isActive() && m_animDecelerating;
}

// Halts the animation where it stands and sends no end callback; callers that finish one properly
// send it themselves.
void ZoomingScrollView::stopScrolling()
{
    m_timer->stop();
    m_animDecelerating = false;
    // NaN means no zoom animation is set up. Left at a number, it would make animationStep() take
    // the next scroll for a zoom.
    m_animZoomTo = m_animZoomFrom = qQNaN();
    m_zoomBouncing = false;
}

// Slides to the target in a fixed time, however far it is. The flag decides which end callback
// animationStep() sends.
void ZoomingScrollView::startAnimation(QPointF target, bool isDeceleration)
{
    stopScrolling();
    m_animDuration = kAnimationMs;
    m_animFrom = m_offset;
    m_animTo = target;
    m_animStart = m_animLast = nowMs();
    m_animDecelerating = isDeceleration;
    m_timer->start();
}

QPointF ZoomingScrollView::pageTargetFor(QPointF velocity) const
{
    // At least 1, so that a view without a size yet does not divide by zero.
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    // At 1.3 pages a forward flick gives 2, while a backward one and a slow release give 1.
    // Resting exactly on page 1, the flicks still give 2 and 0.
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
        // Already on the page, so no animation would run to report the end later.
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
    // Clears the decelerating flag, so it has to come before the fields below are set.
    stopScrolling();
    m_animVelocity = velocity;
    m_animDecelerating = true;
    m_animFrom = m_animTo = m_offset;
    m_animStart = m_animLast = nowMs();
    m_animTo = QPointF(qQNaN(), qQNaN()); // free deceleration: no fixed target
    m_timer->start();
}

// Plays one frame: a zoom when m_animZoomTo is a number, a free glide when m_animTo is NaN,
// otherwise a slide to m_animTo. Progress follows the clock and not the count of frames, so a late
// frame catches up.
void ZoomingScrollView::animationStep()
{
    const qint64 now = nowMs();
    noteScrollActivity();
    if (!std::isnan(m_animZoomTo)) {
        const double t = std::min(1.0, double(now - m_animStart) / std::max(1, m_animDuration));
        if (t >= 1.0) {
            // The last frame lands exactly on the end state asked for.
            const double scale = m_animZoomTo;
            setZoomAndOffset(scale, m_animTo);
            // Stopped before the callbacks, so that an animation the delegate starts in them is
            // not cancelled. It resets m_animZoomTo, hence the copy of the scale.
            stopScrolling();
            noteScrollActivity();
            if (m_delegate) {
                if (QWidget *zv = zoomView())
                    m_delegate->scrollViewDidEndZoomingAtScale(this, zv, scale);
                m_delegate->scrollViewDidEndScrollingAnimation(this);
            }
            return;
        }
        // Fast at first and slow at the end: half the time covers 0.875 of the way. An eased value
        // of 0.5 puts a zoom from 1 to 4 at scale 2.
        const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
        // Scale in equal ratios, so a zoom over several powers of ten feels even.
        const double scale =
            std::exp(std::log(m_animZoomFrom) +
                     (std::log(m_animZoomTo) - std::log(m_animZoomFrom)) * eased);
        const QPointF centre = m_animCentreFrom + (m_animCentreTo - m_animCentreFrom) * eased;
        // The centre times this frame's scale, less half the view, is the offset that holds that
        // centre in the middle.
        setZoomAndOffset(scale, centre * scale - QPointF(width() / 2.0, height() / 2.0));
        return;
    }
    const bool free = std::isnan(m_animTo.x());
    if (free) {
        const double dt = std::max<qint64>(1, now - m_animLast) / 1000.0;
        m_animLast = now;
        // The rate is the share of speed left after one second, raised to the frame's length in
        // seconds, so the decay does not depend on the frame rate. At a rate of 0.1, a speed of
        // 1000 falls to 100 in a second.
        m_animVelocity *= std::pow(m_decelerationRate, dt);
        QPointF next = m_offset + m_animVelocity * dt;
        const QPointF clamped = clampedOffset(next);
        // An axis that reaches its edge loses its speed while the other glides on; a glide does
        // not bounce.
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
    const double t = std::min(1.0, double(now - m_animStart) / std::max(1, m_animDuration));
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
    applyOffset(t >= 1.0 ? m_animTo : m_animFrom + (m_animTo - m_animFrom) * eased);
    if (t >= 1.0) {
        // Read before stopScrolling() clears it, as it chooses the callback below.
        const bool decel = m_animDecelerating;
        stopScrolling();
        noteScrollActivity();
        if (m_delegate) {
            if (decel)
                m_delegate->scrollViewDidEndDecelerating(this);
            else
                m_delegate->scrollViewDidEndScrollingAnimation(this);
        }
    }
}

// The nearest scroll view among the ancestors, with other widgets allowed in between. Drags and
// wheel steps climb by it when this view cannot move.
ZoomingScrollView *ZoomingScrollView::enclosingScrollView() const
{
    for (QWidget *p = parentWidget(); p; p = p->parentWidget())
        if (auto *sv = qobject_cast<ZoomingScrollView *>(p))
            return sv;
    return nullptr;
}

// An axis with nothing to scroll stays stiff unless it is set to bounce always.
bool ZoomingScrollView::bouncesX() const
{
    return m_bounces && (m_alwaysBounceH || maximumContentOffset().x() > 0);
}

bool ZoomingScrollView::bouncesY() const
{
    return m_bounces && (m_alwaysBounceV || maximumContentOffset().y() > 0);
}

// With bouncing on, a range of 300 and a height of 400, a raw offset of 400 is 100 too far and
// shows as about 348. Without bouncing it stops at 300.
QPointF ZoomingScrollView::rubberBandedOffset(QPointF o) const
{
    const QPointF max = maximumContentOffset();
    auto axis = [](double v, double hi, double dim, bool bounce) {
        if (!bounce)
            return clampd(v, 0, hi);
        if (v < 0)
            return -rubberBand(-v, dim);
        if (v > hi)
            return hi + rubberBand(v - hi, dim);
        return v;
    };
    return {axis(o.x(), max.x(), width(), bouncesX()), axis(o.y(), max.y(), height(), bouncesY())};
}

// The offset runs against the pointer: 10 to the right lowers x by 10. The raw offset must have
// been set to the shown one when the drag began, as mouseMoveEvent() does.
bool ZoomingScrollView::dragBy(QPointF viewDelta)
{
    // The pointer's own path is kept apart from what is shown, so pulling back from past an
    // edge first undoes the pull before the content moves again.
    m_rawDragOffset -= viewDelta;
    applyOffset(rubberBandedOffset(m_rawDragOffset));
    noteScrollActivity();
    return true;
}

void ZoomingScrollView::mousePressEvent(QMouseEvent *event)
{
    // Ignoring the press lets it go on to the parent widget.
    if (event->button() != Qt::LeftButton || !m_scrollEnabled) {
        event->ignore();
        return;
    }
    // Read before the stop below, which makes the timer inactive.
    const bool wasMoving = m_timer->isActive();
    stopScrolling();
    // A press that catches a page turn jumps to the nearest page; a click without a drag would
    // otherwise leave the view between two pages.
    if (wasMoving && m_paging)
        applyOffset(pageTargetFor({}));
    m_pressed = true;
    m_dragging = false;
    m_dragTarget = nullptr;
    // Global positions, because an enclosing view that takes the drag moves this widget under the
    // pointer, and local positions would shift with it.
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
        // m_lastPos is not updated on this return, so the first step of the drag includes the way
        // from the press and the content catches up with the pointer.
        if (std::hypot(total.x(), total.y()) < kDragThreshold || !shouldBeginDragScroll())
            return;
        // The drag goes to the innermost view that can move along its main direction.
        const QPointF along = std::abs(total.x()) >= std::abs(total.y()) ? QPointF(-total.x(), 0)
                                                                         : QPointF(0, -total.y());
        ZoomingScrollView *target = this;
        while (target && !target->canScrollBy(along))
            target = target->enclosingScrollView();
        // When no view can move that way this one takes the drag, which lets it bounce.
        m_dragTarget = target ? target : this;
        // Set on the view that scrolls, while the press stays with this one; the target's
        // indicators and endDrag() depend on it.
        m_dragTarget->m_dragging = true;
        m_dragTarget->stopScrolling();
        // Taken after the stop, so the pointer's path starts from what is on screen.
        m_dragTarget->m_rawDragOffset = m_dragTarget->m_offset;
        if (m_dragTarget->m_delegate)
            m_dragTarget->m_delegate->scrollViewWillBeginDragging(m_dragTarget);
    }
    const QPointF delta = pos - m_lastPos;
    // At least 1 ms, as two events can share a timestamp. Moving 10 to the left in 10 ms is +1000
    // per second, which from rest makes the velocity 700.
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
    // A click that never became a drag has no target. The velocity changes only on moves, so a
    // pointer held still for more than 100 ms before the release counts as having none.
    if (target && target->m_dragging)
        target->endDrag(qint64(event->timestamp()) - m_lastTime > 100 ? QPointF() : m_velocity);
}

// Runs on the view that scrolled, which may enclose the one pressed. The delegate can change the
// target through the pointer, is then told whether movement follows, and only then does an
// animation start.
void ZoomingScrollView::endDrag(QPointF velocity)
{
    m_dragging = false;
    noteScrollActivity();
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
    // Starts as the current offset: if it is still equal after the callback, the delegate chose
    // nothing and the velocity decides.
    QPointF target = m_offset;
    if (m_delegate)
        m_delegate->scrollViewWillEndDragging(this, velocity, &target);
    if (target == m_offset && clampedOffset(m_offset) != m_offset) {
        // Released past an edge (only a bouncing drag gets there): spring back onto it.
        if (m_delegate) {
            m_delegate->scrollViewDidEndDraggingWillDecelerate(this, true);
            m_delegate->scrollViewWillBeginDecelerating(this);
        }
        startAnimation(clampedOffset(m_offset), true);
        return;
    }
    // No glide starts towards an edge already reached.
    const bool decelerate =
        std::hypot(velocity.x(), velocity.y()) >= kStopSpeed && canScrollBy(velocity);
    if (m_delegate)
        m_delegate->scrollViewDidEndDraggingWillDecelerate(this, decelerate);
    // A target chosen by the delegate comes before the velocity and is brought into range.
    if (target != m_offset)
        startAnimation(clampedOffset(target), true);
    else if (decelerate)
        decelerateWithVelocity(velocity);
}

void ZoomingScrollView::wheelEvent(QWheelEvent *event)
{
    {
        // Wheel angles are in eighths of a degree, so a notch of 120 becomes 15; a touchpad's
        // pixels are used as they are.
        const QPointF step = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0
                                                          : QPointF(event->pixelDelta());
        // The hook is asked before zooming and scrolling, and a true answer ends the event here.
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
        // One notch of 120 multiplies the zoom by about 1.2, and a notch back divides by the same
        // factor.
        const double factor = std::pow(1.0015, event->angleDelta().y());
        stopScrolling();
        applyZoom(m_zoomScale * factor, event->position(), true);
        noteScrollActivity();
        event->accept();
        return;
    }
    const bool notches = event->pixelDelta().isNull();
    // A notch of 120 moves the content by 60; wheelPage() relies on this ratio when it counts
    // notches.
    QPointF delta = notches ? QPointF(event->angleDelta()) * 0.5 : QPointF(event->pixelDelta());
    if ((event->modifiers() & Qt::ShiftModifier) && qFuzzyIsNull(delta.x()))
        delta = QPointF(delta.y(), 0);
    // The innermost view that can still move this way takes the step.
    const auto takerOf = [this](QPointF contentDelta) {
        ZoomingScrollView *target = this;
        while (target && !target->canScrollBy(contentDelta))
            target = target->enclosingScrollView();
        return target;
    };
    // Negated, because the delta says how the content moves and the offset runs the other way.
    ZoomingScrollView *target = takerOf(-delta);
    // A plain wheel over content that only moves sideways (pages side by side) moves it
    // sideways, as a mouse has no other way to; content that scrolls vertically stops at its
    // end instead.
    const auto movesVertically = [this] {
        // Enclosing views count too, so a sideways strip in a page that scrolls vertically does
        // not start moving when the page reaches its end.
        for (const ZoomingScrollView *v = this; v; v = v->enclosingScrollView())
            if (v->m_scrollEnabled && v->maximumContentOffset().y() > 0.5)
                return true;
        return false;
    };
    if (!target && qFuzzyIsNull(delta.x()) && !qFuzzyIsNull(delta.y()) && !movesVertically()) {
        delta = QPointF(delta.y(), 0);
        target = takerOf(-delta);
    }
    if (!target) {
        event->ignore();
        return;
    }
    if (target->m_paging) {
        target->wheelPage(-delta, notches);
    } else {
        target->stopScrolling();
        // Clamped, so a wheel stops dead at the edge where a drag would bounce.
        target->applyOffset(target->clampedOffset(target->m_offset - delta));
        target->noteScrollActivity();
    }
    event->accept();
}

void ZoomingScrollView::wheelPage(QPointF contentDelta, bool notches)
{
    if (!notches) {
        // A touchpad moves the pages with the fingers; they settle on the nearest page once
        // the fingers rest.
        stopScrolling();
        applyOffset(clampedOffset(m_offset + contentDelta));
        noteScrollActivity();
        // Starting it again restarts the wait, so the pages settle 150 ms after the last step.
        m_wheelSettle->start();
        return;
    }
    // Each notch of a wheel (120 units, gathered from high-resolution wheels) turns one page;
    // a notch during the glide goes on from the page the glide is heading for.
    m_wheelNotches += contentDelta / 60.0;
    // Takes out the whole notches and leaves the fraction for later events. Four events of 30
    // units add 0.25 each, and the fourth turns the page; truncation treats both directions alike.
    const auto steps = [](double &gathered) {
        const double whole = std::trunc(gathered);
        gathered -= whole;
        return whole;
    };
    const QPointF turn(steps(m_wheelNotches.rx()), steps(m_wheelNotches.ry()));
    if (turn.isNull())
        return;
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    const QPointF from = m_timer->isActive() && m_animDecelerating ? m_animTo : m_offset;
    const QPointF target = clampedOffset({(std::round(from.x() / w) + turn.x()) * w,
                                          (std::round(from.y() / h) + turn.y()) * h});
    // At the first or last page a further notch leaves a running glide to finish undisturbed.
    if (target == from)
        return;
    if (m_delegate)
        m_delegate->scrollViewWillBeginDecelerating(this);
    startAnimation(target, true);
    noteScrollActivity();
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
            stopScrolling();
            m_zooming = true;
            // The raw scale follows the fingers apart from the shown one, so pinching back from
            // past a limit first undoes the excess.
            m_pinchBase = m_pinchRaw = m_zoomScale;
            if (m_delegate)
                m_delegate->scrollViewWillBeginZooming(this, zv);
            noteScrollActivity();
            break;
        case Qt::ZoomNativeGesture: {
            m_pinchAnchor = g->position();
            if (!m_bouncesZoom) {
                // The value is the change since the last event: 0.1 multiplies the scale by 1.1.
                applyZoom(m_zoomScale * (1.0 + g->value()), m_pinchAnchor, false);
                noteScrollActivity();
                break;
            }
            // Past a limit the pinch still moves the zoom, ever more reluctantly.
            m_pinchRaw = clampd(m_pinchRaw * (1.0 + g->value()), 1e-9, 1e9);
            // The fourth root of the excess is what shows: with a maximum of 4, a raw scale of 64
            // is 16 times over and shows as 4 * 2 = 8.
            double shown = m_pinchRaw;
            if (shown > m_maxZoom)
                shown = m_maxZoom * std::pow(shown / m_maxZoom, 0.25);
            else if (shown < m_minZoom)
                shown = m_minZoom * std::pow(shown / m_minZoom, 0.25);
            // No clamping, or the stretch past the limit would be lost; no begin or end callbacks,
            // as the gesture's own events send them.
            applyZoom(shown, m_pinchAnchor, false, false);
            noteScrollActivity();
            break;
        }
        case Qt::EndNativeGesture: {
            m_zooming = false;
            const double settled = clampd(m_zoomScale, m_minZoom, m_maxZoom);
            if (!qFuzzyCompare(settled, m_zoomScale)) {
                // Settle on the limit about the pinch's last point.
                const QPointF point = (m_pinchAnchor + m_offset) / m_zoomScale;
                // The range is worked out for the end scale, because m_contentSize still belongs
                // to the stretched one.
                const QSizeF end = m_zoomBase * settled;
                const QPointF want = point * settled - m_pinchAnchor;
                const QPointF offset(clampd(want.x(), 0, std::max(0.0, end.width() - width())),
                                     clampd(want.y(), 0, std::max(0.0, end.height() - height())));
                // The end callback is left to animationStep(), which sends it once the limit is
                // reached.
                startZoomAnimation(settled, offset, kZoomSettleMs);
                // Set after the start, whose stopScrolling() clears it.
                m_zoomBouncing = true;
                break;
            }
            noteScrollActivity();
            if (m_delegate)
                m_delegate->scrollViewDidEndZoomingAtScale(this, zv, m_zoomScale);
            break;
        }
        default:
            break;
        }
        // With a zoom view, gestures of other kinds are reported as handled too.
        return true;
    }
    return QWidget::event(event);
}

// ---- Scroll indicators ----

void ZoomingScrollView::setShowsHorizontalScrollIndicator(bool on)
{
    m_showsH = on;
    updateIndicators();
}

void ZoomingScrollView::setShowsVerticalScrollIndicator(bool on)
{
    m_showsV = on;
    updateIndicators();
}

void ZoomingScrollView::flashScrollIndicators()
{
    noteScrollActivity();
}

// Starts the hold time anew. Animation frames call it as well, so the fade counts from the last
// movement.
void ZoomingScrollView::noteScrollActivity()
{
    m_lastActivity = nowMs();
    updateIndicators();
}

// Full while something moves and for 500 ms after, then falling evenly: 0.5 at 650 ms and 0 from
// 800 ms on.
double ZoomingScrollView::scrollIndicatorOpacity() const
{
    if (m_dragging || m_zooming || m_timer->isActive())
        return 1;
    // A negative time stands for no activity yet, since 0 is a real reading of the clock.
    if (m_lastActivity < 0)
        return 0;
    const qint64 since = nowMs() - m_lastActivity;
    if (since <= kIndicatorHoldMs)
        return 1;
    return std::max(0.0, 1.0 - double(since - kIndicatorHoldMs) / kIndicatorFadeMs);
}

QRectF ZoomingScrollView::verticalScrollIndicatorRect() const
{
    const double h = height();
    if (!m_showsV || m_contentSize.height() <= h + 0.5 || h <= 0)
        return {};
    // When the other bar shows as well, the track ends early to leave the corner to it: a height
    // of 400 gives 389 instead of 396.
    const bool other = m_showsH && m_contentSize.width() > width() + 0.5;
    const double track =
        h - 2 * kIndicatorInset - (other ? kIndicatorThickness + kIndicatorInset : 0);
    const double maxY = maximumContentOffset().y();
    const double y = m_offset.y();
    // Past an edge the bar shortens by the overshoot, as if pressed against that end.
    const double over = y < 0 ? -y : (y > maxY ? y - maxY : 0);
    // Height 400 over content of 1600 with a track of 396 gives 99; pulled 30 past the end it is
    // 69, and it never gets shorter than it is thick.
    const double length =
        std::max(kIndicatorThickness,
                 std::max(kIndicatorMinLength, track * h / m_contentSize.height()) - over);
    // Limited to 0 to 1, so the bar stays within the track while the content is past an edge.
    const double frac = maxY > 0 ? clampd(y / maxY, 0, 1) : 0;
    return QRectF(width() - kIndicatorInset - kIndicatorThickness,
                  kIndicatorInset + (track - length) * frac, kIndicatorThickness, length);
}

// The same calculation along the width; a change to one of the two belongs in the other.
QRectF ZoomingScrollView::horizontalScrollIndicatorRect() const
{
    const double w = width();
    if (!m_showsH || m_contentSize.width() <= w + 0.5 || w <= 0)
        return {};
    const bool other = m_showsV && m_contentSize.height() > height() + 0.5;
    const double track =
        w - 2 * kIndicatorInset - (other ? kIndicatorThickness + kIndicatorInset : 0);
    const double maxX = maximumContentOffset().x();
    const double x = m_offset.x();
    const double over = x < 0 ? -x : (x > maxX ? x - maxX : 0);
    const double length =
        std::max(kIndicatorThickness,
                 std::max(kIndicatorMinLength, track * w / m_contentSize.width()) - over);
    const double frac = maxX > 0 ? clampd(x / maxX, 0, 1) : 0;
    return QRectF(kIndicatorInset + (track - length) * frac,
                  height() - kIndicatorInset - kIndicatorThickness, length, kIndicatorThickness);
}

// Creates the overlay when first needed and then keeps itself going by a timer until the opacity
// reaches 0. That timer is apart from m_timer because the fade runs after the scrolling has
// stopped.
void ZoomingScrollView::updateIndicators()
{
    if (!m_showsH && !m_showsV) {
        if (m_indicators)
            m_indicators->hide();
        return;
    }
    if (!m_indicators) {
        m_indicators = new ScrollIndicatorView(this);
        m_indicators->setGeometry(rect());
        // Created together with the overlay, so the code below needs no null test for it.
        m_indicatorTimer = new QTimer(this);
        m_indicatorTimer->setInterval(kFrameMs);
        connect(m_indicatorTimer, &QTimer::timeout, this, [this] { updateIndicators(); });
    }
    if (scrollIndicatorOpacity() > 0) {
        if (m_indicators->isHidden()) {
            m_indicators->setGeometry(rect());
            m_indicators->show();
        }
        // Content widgets may have been raised above the bars since the last frame.
        m_indicators->raise();
        // Both the opacity and the rectangles can have changed, and the overlay asks for them only
        // when it paints.
        m_indicators->update();
        if (!m_indicatorTimer->isActive())
            m_indicatorTimer->start();
    } else {
        m_indicators->hide();
        m_indicatorTimer->stop();
    }
}
