// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>

class QTimer;
class ZoomingScrollView;

// Optional callbacks of a scroll view; every method has an empty default. The delegate is
// borrowed: clear it (setDelegate(nullptr)) before it dies.
class ZoomingScrollViewDelegate
{
public:
    virtual ~ZoomingScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ZoomingScrollView *) {}
    virtual void scrollViewWillBeginDragging(ZoomingScrollView *) {}
    // `velocity` is in points per second; `targetOffset` may be changed to land elsewhere.
    virtual void scrollViewWillEndDragging(ZoomingScrollView *, QPointF velocity,
                                           QPointF *targetOffset)
    {}
    virtual void scrollViewDidEndDraggingWillDecelerate(ZoomingScrollView *, bool decelerate) {}
    virtual void scrollViewWillBeginDecelerating(ZoomingScrollView *) {}
    virtual void scrollViewDidEndDecelerating(ZoomingScrollView *) {}
    virtual void scrollViewDidEndScrollingAnimation(ZoomingScrollView *) {}
    // The child that zooms, or null when the view does not zoom.
    virtual QWidget *viewForZoomingInScrollView(ZoomingScrollView *) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ZoomingScrollView *, QWidget *) {}
    virtual void scrollViewDidZoom(ZoomingScrollView *) {}
    virtual void scrollViewDidEndZoomingAtScale(ZoomingScrollView *, QWidget *, double) {}
};

// A scrolling viewport over a content area of `contentSize` points, with zoom.
//
// Coordinates: the content offset is the content point shown at the viewport's top-left
// (before centring). Children of the scroll view are content: they move with the offset, at
// their `contentPosition`. A content child that other code moves (a badge placed at a point
// mapped into the view) takes the content point under its new place as its position, so
// that it keeps scrolling with what lies under it. The view for zooming (asked of the delegate) keeps an unzoomed
// size; at zoom scale s its widget is resized to that size times s and must paint scaled, and
// the content size follows it. Offsets set by code are taken as given; user scrolling (drag,
// wheel, deceleration, paging) stays inside [0, contentSize - viewport].
//
// Input: a mouse or pen drag scrolls (after a small threshold) and flings on release; the
// wheel scrolls vertically, with Shift horizontally (and sideways where the content cannot
// move vertically), and zooms about the pointer with Ctrl; with paging, each wheel notch
// turns one page and touchpad scrolling settles on a page; touchpad pinches zoom. A nested scroll view that cannot move along a drag's or wheel's
// direction hands it to the nearest enclosing scroll view. Main thread only.
//
// Bouncing (off unless asked for, so hard edges stay the default): a drag past an edge follows
// the pointer with growing resistance and springs back on release; a pinch past a zoom limit
// overshoots a little and settles on the limit. Scroll indicators (also off unless asked for)
// are thin bars over the viewport's right and bottom edges, shown while the view moves and
// faded out shortly after. Animations read one clock, which tests may replace and step.
class ZoomingScrollView : public QWidget
{
    Q_OBJECT
public:
    explicit ZoomingScrollView(QWidget *parent = nullptr);
    ~ZoomingScrollView() override;

    void setDelegate(ZoomingScrollViewDelegate *delegate) { m_delegate = delegate; }
    ZoomingScrollViewDelegate *delegate() const { return m_delegate; }

    QPointF contentOffset() const { return m_offset; }
    void setContentOffset(QPointF offset, bool animated = false);
    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(QSizeF size);
    // The largest offset user scrolling reaches on each axis (0 when the content fits).
    QPointF maximumContentOffset() const;
    // The visible part of the content, in content coordinates.
    QRectF visibleContentRect() const;

    double zoomScale() const { return m_zoomScale; }
    double minimumZoomScale() const { return m_minZoom; }
    double maximumZoomScale() const { return m_maxZoom; }
    void setMinimumZoomScale(double scale);
    void setMaximumZoomScale(double scale);
    // Clamps to [minimum, maximum]; keeps the content point under the viewport centre fixed.
    void setZoomScale(double scale, bool animated = false);
    // Zooms keeping the content point under `viewPoint` (viewport coordinates) in place.
    void zoomAroundPoint(double scale, QPointF viewPoint);
    // Zooms so that `rect` (in the zoom view's unzoomed coordinates) fills the viewport, its
    // centre at the viewport's centre as far as user scrolling could reach. Animated (when
    // shown), the zoom and the offset glide together to exactly that end state, then
    // scrollViewDidEndZoomingAtScale follows.
    void zoomToRect(QRectF rect, bool animated = false);
    bool isZooming() const { return m_zooming; }
    // A pinch ended past a zoom limit and the view is settling back onto it.
    bool isZoomBouncing() const { return m_zoomBouncing; }
    // A zoom animation (zoom to a rectangle or the settle after a pinch) is under way.
    bool isZoomAnimating() const;
    // Records the zoom view's unzoomed size (read from the widget when first seen at scale 1).
    void setZoomViewBaseSize(QSizeF size);

    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool on) { m_paging = on; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool on) { m_scrollEnabled = on; }
    // Small content (narrower or shorter than the viewport) is centred along that axis.
    bool centersSmallContent() const { return m_centre; }
    void setCentersSmallContent(bool on);
    // A margin around the content that scrolls with it: offset 0 shows the margin's top-left
    // corner, the content starts that far in, and user scrolling reaches the far margin too.
    // Content coordinates stay those of the content (a point in the margin is negative). A new
    // margin moves the offset with it, so the content stays put as far as the new range allows.
    QMarginsF contentInset() const { return m_inset; }
    void setContentInset(const QMarginsF &inset);
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const;
    // Fraction of speed kept per second while decelerating (0..1).
    void setDecelerationRate(double rate) { m_decelerationRate = rate; }

    // Bouncing: `bounces` lets a drag pass the edges of an axis whose content is larger than
    // the viewport; the always-bounce flags allow it on that axis even when the content fits.
    // `bouncesZoom` lets a pinch pass the zoom limits.
    bool bounces() const { return m_bounces; }
    void setBounces(bool on) { m_bounces = on; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceH; }
    void setAlwaysBounceHorizontal(bool on) { m_alwaysBounceH = on; }
    bool alwaysBounceVertical() const { return m_alwaysBounceV; }
    void setAlwaysBounceVertical(bool on) { m_alwaysBounceV = on; }
    bool bouncesZoom() const { return m_bouncesZoom; }
    void setBouncesZoom(bool on) { m_bouncesZoom = on; }
    // Where a drag that wants `offset` is shown: inside the user range as is, past an edge
    // (on a bouncing axis) pulled back towards it, never further than one viewport.
    QPointF rubberBandedOffset(QPointF offset) const;

    // Scroll indicators: shown on an axis whose content is larger than the viewport.
    bool showsHorizontalScrollIndicator() const { return m_showsH; }
    void setShowsHorizontalScrollIndicator(bool on);
    bool showsVerticalScrollIndicator() const { return m_showsV; }
    void setShowsVerticalScrollIndicator(bool on);
    // Shows the indicators now; they fade out unless the view keeps moving.
    void flashScrollIndicators();
    // The indicators' opacity now: 1 while dragging, zooming or animating and for a moment
    // after, then fading to 0.
    double scrollIndicatorOpacity() const;
    // The indicator bars in viewport coordinates (empty when that axis shows none).
    QRectF horizontalScrollIndicatorRect() const;
    QRectF verticalScrollIndicatorRect() const;

    // The clock (milliseconds) that animations, settling and indicator fades read; null
    // restores the real one. stepAnimations() runs one frame at the clock's current time, as
    // the frame timer does, so a test can drive every animation without waiting.
    static void setAnimationClock(std::function<qint64()> clock);
    void stepAnimations();

    // Where a content child sits at zoom 1 (the zoom view follows the zoom scale instead).
    static void setContentPosition(QWidget *child, QPointF position);
    // A child that stays put over the viewport (an overlay such as a progress ring) instead of
    // moving with the content.
    static void setFixedOverlay(QWidget *child, bool fixed = true);

    // Starts deceleration at `velocity` points per second, as a fling does; with paging the
    // view glides to the page the fling aims at instead.
    void decelerateWithVelocity(QPointF velocity);
    // Stops a deceleration or scrolling animation where it is.
    void stopScrolling();

    // The innermost enclosing scroll view, or null.
    ZoomingScrollView *enclosingScrollView() const;
    // Whether user scrolling can still move by `delta` (content points) along its axes.
    bool canScrollBy(QPointF delta) const;

protected:
    // Whether a drag past the threshold may start scrolling; a subclass refuses while its own
    // gesture (a modifier drag) owns the pointer.
    virtual bool shouldBeginDragScroll() const { return true; }
    // Sees each wheel step first (delta: the wheel's step in points, y up; pos: content
    // coordinates); true when it took the step, so the view neither scrolls nor zooms.
    virtual bool scrollWheelGestureChanged(QPointF delta, QPointF pos) { return false; }

    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *zoomView();
    QPointF clampedOffset(QPointF offset) const;
    QPointF centringInset() const;
    void layoutContent();
    void applyOffset(QPointF offset);
    void applyZoom(double scale, QPointF anchorView, bool notifyEnd, bool clamp = true);
    void setZoomAndOffset(double scale, QPointF offset);
    void startAnimation(QPointF target, bool isDeceleration);
    void startZoomAnimation(double scale, QPointF offset, int durationMs);
    void noteScrollActivity();
    void updateIndicators();
    bool bouncesX() const;
    bool bouncesY() const;
    void animationStep();
    void endDrag(QPointF velocity);
    bool dragBy(QPointF viewDelta);
    void wheelPage(QPointF contentDelta, bool notches);
    QPointF pageTargetFor(QPointF velocity) const;

    ZoomingScrollViewDelegate *m_delegate = nullptr;
    QPointF m_offset;
    QSizeF m_contentSize;
    double m_zoomScale = 1.0;
    double m_minZoom = 1.0;
    double m_maxZoom = 1.0;
    QSizeF m_zoomBase;
    QPointer<QWidget> m_zoomView;
    bool m_zooming = false;
    bool m_paging = false;
    bool m_scrollEnabled = true;
    bool m_centre = false;
    QMarginsF m_inset;
    bool m_dragging = false;
    bool m_layingOut = false;

    // Pointer tracking.
    bool m_pressed = false;
    bool m_handedOff = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    qint64 m_lastTime = 0;
    QPointF m_velocity;
    QPointer<ZoomingScrollView> m_dragTarget;
    // Wheel notches not yet turned into pages, and the pause after which a touchpad's
    // scrolling settles on a page.
    QPointF m_wheelNotches;
    QTimer *m_wheelSettle = nullptr;

    // Deceleration and animated scrolling.
    QTimer *m_timer = nullptr;
    bool m_animDecelerating = false;
    QPointF m_animFrom;
    QPointF m_animTo;
    QPointF m_animVelocity;
    qint64 m_animStart = 0;
    qint64 m_animLast = 0;
    double m_decelerationRate = 0.02;
    double m_pinchBase = 1.0;
    double m_pinchRaw = 1.0;
    QPointF m_pinchAnchor;

    // Zoom animation: NaN scales when the running animation only scrolls.
    double m_animZoomFrom = qQNaN();
    double m_animZoomTo = qQNaN();
    QPointF m_animCentreFrom; // unzoomed content point at the viewport centre
    QPointF m_animCentreTo;
    int m_animDuration = 250;
    bool m_zoomBouncing = false;

    // Bouncing.
    bool m_bounces = false;
    bool m_alwaysBounceH = false;
    bool m_alwaysBounceV = false;
    bool m_bouncesZoom = false;
    QPointF m_rawDragOffset;

    // Scroll indicators.
    bool m_showsH = false;
    bool m_showsV = false;
    qint64 m_lastActivity = -1;
    QWidget *m_indicators = nullptr;
    QTimer *m_indicatorTimer = nullptr;
};
