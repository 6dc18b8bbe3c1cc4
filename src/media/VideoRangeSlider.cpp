// SPDX-License-Identifier: AGPL-3.0-or-later
// The timeline's frame: construction, geometry, zoom and pinch, the pointers, the automatic
// scroll locks, the time bubble, the thumbnails and the one paint of everything but the grips
// and the bubble.
#include "VideoRangeSlider.h"
#include "VideoPlayer.h"
#include "VideoRangeGrips.h"
#include "VideoTimelineMath.h"

#include <app/QlTheme.h>
#include <model/QlHighlightStyle.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/QlWidgetHost.h>
#include <widgets/SelectionPanGesture.h>

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Lays a strip of thumbnails over a content width that may exceed the view, and scrolls it by
// m_offset instead of the scroll area's own mechanism. Zooming changes m_contentWidth; positions
// are then worked out again from fractions or times. Scrolling leads through scrollToOffset() or
// the bar to tilePages(), which asks pool tasks for the frames near the view and gets them back on
// the widget's thread in deliverTile(). Gestures from the router reach the drag, tap and pinch
// methods, which hold automatic scrolling off while they run and for a while after. paintEvent()
// draws in content coordinates, while the grips and the bubble are child widgets placed by
// placeOverlays().
constexpr double kGrip = 10;
constexpr double kStripH = 60;
// Tiles up to this many pixels outside either edge of the view are fetched and kept, so a short
// scroll finds them ready.
constexpr int kTileTagMargin = 100;

// Asked for on each call, not stored, so a repaint after a theme change uses the new name.
QString sliderTheme()
{
    return QlWidgetHost::shared()->currentTheme();
}

QColor sliderColor(QlTheme::Role role)
{
    return QlTheme::color(role, sliderTheme());
}

} // namespace

// Builds the children before anything that places them: setSelection() goes through
// placeOverlays(), which uses both grips and the bubble without a null check, and
// createRecognizers() connects to the scroll bar. The content starts as wide as the frame, which
// is zoom 1, with nothing selected.
VideoRangeSlider::VideoRangeSlider(const QRect &frame, VideoPlayer *player,
                                   VideoTimelineHost *host, QWidget *parent)
    : QAbstractScrollArea(parent),
      m_player(player),
      m_host(host),
      m_pool(std::make_unique<ThreadPool>(2, "timeline tiles", 30000)),
      m_stop(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("VideoRangeSlider"));
    setAccessibleName(tr("Video timeline"));
    setFrameShape(QFrame::NoFrame);
    setGeometry(frame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar of its own over the content, placed where the host wants it: the area's own would
    // sit at the very bottom and take its height from the view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    m_scrollBar->setAccessibleName(tr("Scroll the timeline"));
    m_scrollBar->hide();
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        // Tells the user's moves from syncScrollBar() setting the value. Without the test, an
        // offset of 100.4 would come back from the bar as 100 and set off another round of
        // scrolling.
        if (m_syncingBar)
            return;
        m_offset = value;
        placeOverlays();
        viewport()->update();
        scrollViewDidScroll();
    });
    viewport()->setMouseTracking(false);
    m_noSelColor = QColor(20, 111, 225);
    m_noSelColor.setAlphaF(0.8);
    m_selColor = m_noSelColor;
    pointerColor = QColor(0, 0, 0, 128);
    tempPointerColor = QColor(0, 0, 0, 51);
    backgroundColor = sliderColor(QlTheme::Role::Margin);

    m_leftThumb = new VideoRangeLeftGrip(viewport());
    m_rightThumb = new VideoRangeRightGrip(viewport());
    m_leftThumb->setAccessibleName(tr("Range start"));
    m_rightThumb->setAccessibleName(tr("Range end"));
    m_leftThumb->resize(int(kGrip), int(kStripH));
    m_rightThumb->resize(int(kGrip), int(kStripH));
    // The grips draw; the timeline's recognisers handle their drags.
    m_leftThumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_rightThumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bubble = new VideoRangeTimeBubble(viewport());
    m_bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bubbleText = new QLabel(m_bubble);
    m_bubbleText->setAlignment(Qt::AlignCenter);
    QFont f = m_bubbleText->font();
    f.setPointSizeF(12);
    f.setBold(false);
    m_bubbleText->setFont(f);
    m_bubbleText->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    // showBubble() and hideBubble() cast the bubble's graphics effect to this type unchecked, so
    // no other kind may replace it.
    auto *effect = new QGraphicsOpacityEffect(m_bubble);
    effect->setOpacity(0);
    m_bubble->setGraphicsEffect(effect);
    m_contentWidth = std::max(0, frame.width());
    createRecognizers();
    setSelection(1, 0);
    setPopoverBubbleSizeHeight(150, 60);
    updateSelColor();
    // No frame source is set yet, so the tiles made here are drawn waves.
    getMovieFrame();
    updateFromSelection();
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                                                     [this](const Notification &) { refreshTheme(); });
}

VideoRangeSlider::~VideoRangeSlider()
{
    // Tasks not started yet see the stop and return at once.
    m_stop->store(true);
    // A running task still posts its result to this object, so the object has to outlive it. The
    // pool is therefore drained before anything else is taken down.
    m_pool->waitForDone();
    clock().cancelAll(this);
    // Cuts cancelled with the timeline will not come: their notes lack their video for good.
    for (const QString &noteid : std::as_const(m_pendingCuts))
        QlVideoExcerpt::setCutPending(noteid, false);
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// Stores the source without asking for tiles again: tiles already held stay until they leave the
// kept area or getMovieFrame() starts over. The source is called from pool tasks, not from the
// widget's thread, and each task works on its own copy.
void VideoRangeSlider::setFrameSource(FrameSource source)
{
    m_frameSource = std::move(source);
}

// ---- Geometry ----

double VideoRangeSlider::viewWidth() const
{
    return viewport()->width();
}

double VideoRangeSlider::viewHeight() const
{
    return viewport()->height();
}

// The strip in content coordinates, before scrolling. The 10 pixels left free at both ends hold
// the grips at fractions 0 and 1: a content width of 500 gives a strip from 10 to 490. A quarter
// of the spare height goes above it, so a view 100 high puts it at 10 with 30 below.
QRectF VideoRangeSlider::stripRect() const
{
    return QRectF(10, (viewHeight() - kStripH) / 4, std::max(0.0, m_contentWidth - 20), kStripH);
}

// Gives a content x; subtract m_offset for a position in the view.
double VideoRangeSlider::xOfFraction(double f) const
{
    const QRectF s = stripRect();
    return s.x() + f * s.width();
}

// The reverse of xOfFraction() with the scroll added. The result is not clamped, so a point beside
// the strip gives less than 0 or more than 1.
double VideoRangeSlider::fractionAtViewX(double viewX) const
{
    const QRectF s = stripRect();
    return s.width() > 0 ? (viewX + m_offset - s.x()) / s.width() : 0;
}

// From view to strip coordinates: scrolled by 200, a view x of 60 is 60 + 200 - 10 = 250 on the
// strip.
QPointF VideoRangeSlider::toStrip(QPointF p) const
{
    const QRectF s = stripRect();
    return QPointF(p.x() + m_offset - s.x(), p.y() - s.y());
}

bool VideoRangeSlider::insideStrip(QPointF sp) const
{
    const QRectF s = stripRect();
    return sp.x() >= 0 && sp.x() <= s.width() && sp.y() >= 0 && sp.y() <= s.height();
}

// Content width over view width, so 1 means that the whole video just fits.
double VideoRangeSlider::sliderScale() const
{
    const double b = viewWidth();
    return b > 0 ? m_contentWidth / b : 1;
}

void VideoRangeSlider::setContentWidthOffset(double width, double offset)
{
    // The width goes in first because scrollToOffset() limits the offset by it.
    m_contentWidth = std::max(0.0, width);
    scrollToOffset(offset);
}

void VideoRangeSlider::syncScrollBar()
{
    if (!m_scrollBar)
        return;
    // Both setRange() and setValue() can emit valueChanged, so the flag covers the whole block.
    m_syncingBar = true;
    QScrollBar *bar = m_scrollBar;
    // Rounded up so that the last fraction of a pixel can be reached: content of 1000.3 in a view
    // of 400 gives a range of 601.
    const int range = std::max(0, int(std::ceil(m_contentWidth - viewWidth())));
    bar->setPageStep(int(viewWidth()));
    bar->setRange(0, range);
    bar->setValue(int(std::lround(m_offset)));
    m_syncingBar = false;
    // True when the bar's visibility disagrees with the need for it: hidden with something to
    // scroll, or shown with nothing. Only then is it switched and placed again.
    if (bar->isHidden() == (range > 0)) {
        bar->setVisible(range > 0);
        placeScrollBar();
    }
}

void VideoRangeSlider::setCoveredBottom(int height)
{
    m_coveredBottom = std::max(0, height);
    placeScrollBar();
    viewport()->update();
}

// The pointer lines stop where the covered part begins, but reach at least the strip's lower edge
// however much is covered.
double VideoRangeSlider::pointerBottom() const
{
    return std::max(stripRect().bottom(), viewHeight() - m_coveredBottom);
}

void VideoRangeSlider::placeScrollBar()
{
    if (!m_scrollBar)
        return;
    const int h = m_scrollBar->sizeHint().height();
    // Directly above the covered part, and not above the widget's top edge when the cover is tall.
    m_scrollBar->setGeometry(0, std::max(0, height() - m_coveredBottom - h), width(), h);
    m_scrollBar->raise();
}

// The common way to scroll from code. The offset is limited to what the content allows, 0 when all
// of it fits, and then the bar, the overlays and the tiles follow. Each call also counts as a
// scroll in scrollViewDidScroll(), even if the offset stays the same.
void VideoRangeSlider::scrollToOffset(double o)
{
    m_offset = std::max(0.0, std::min(o, std::max(0.0, m_contentWidth - viewWidth())));
    syncScrollBar();
    placeOverlays();
    viewport()->update();
    scrollViewDidScroll();
}

void VideoRangeSlider::scrollContentsBy(int, int)
{
    // Scrolling goes through the timeline's own bar.
}

void VideoRangeSlider::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The zoom before the resize. The old width is not positive on a first resize, which gives 0
    // here and so reports a change.
    const double before = e->oldSize().width() > 0 ? m_contentWidth / e->oldSize().width() : 0;
    placeScrollBar();
    // May widen the content to the view, so the zoom is compared only after it. Content of 800 in
    // a view going from 800 to 400 is reported as zoom 2; going to 1000, the content grows along
    // and zoom 1 stays unreported.
    layoutSlider();
    // A wider view shows tiles that were too far away before.
    tilePages();
    // The content keeps its width in a narrower view, which is a larger zoom: the zoom control
    // shows it, and brings the whole back into view.
    if (onScaleChanged && std::fabs(sliderScale() - before) > 1e-9)
        onScaleChanged();
}

void VideoRangeSlider::layoutSlider()
{
    const double b = viewWidth();
    syncScrollBar();
    placeOverlays();
    // Content narrower than the view is stretched to fill it, and the changed strip width needs a
    // new set of tiles. During a pinch this is skipped, as handlePinch() keeps to the same minimum
    // itself.
    if (m_contentWidth < b && !m_lockTilePages) {
        m_contentWidth = b;
        syncScrollBar();
        placeOverlays();
        getMovieFrame();
    }
    viewport()->update();
}

// Puts the grips and the bubble where the range and the scroll offset say. They are children of
// the viewport and do not move with the painted content, so each change of range, width or offset
// has to come through here.
void VideoRangeSlider::placeOverlays()
{
    const QRectF s = stripRect();
    const double y = (viewHeight() - kStripH) / 4;
    // The left grip ends at its position and the right one starts at its own, so at a point they
    // stand side by side.
    const double lx = s.x() + m_left * s.width() - kGrip;
    const double rx = s.x() + m_right * s.width();
    m_leftThumb->setGeometry(QRectF(lx - m_offset, y, kGrip, kStripH).toRect());
    m_rightThumb->setGeometry(QRectF(rx - m_offset, y, kGrip, kStripH).toRect());
    if (m_right >= m_left) {
        // Centred over the range between the grips.
        const double cx = lx + kGrip + (rx - lx - kGrip) / 2;
        m_bubbleX = cx - m_bubble->width() / 2.0;
    }
    m_bubble->move(int(std::lround(m_bubbleX - m_offset)), int(std::lround(s.bottom())));
}

// ---- Zoom ----

void VideoRangeSlider::setSliderScale(double scale)
{
    const double b = viewWidth();
    if (b <= 0 || m_contentWidth <= 0)
        return;
    m_startPinchContentSize = m_contentWidth;
    m_startPinchContentOffset = m_offset;
    m_startPinchViewOffset = m_offset + b / 2;
    double k = scale / sliderScale();
    double wn = m_startPinchContentSize * k;
    // Less than a view's width is not allowed, and k is worked out again so the offset below fits
    // the width really used.
    if (b > wn) {
        k = b / m_startPinchContentSize;
        wn = b;
    }
    m_contentWidth = wn;
    const double anchor = m_startPinchViewOffset;
    // Keeps the anchor where it was in the view. With view and content at 400 and a scale of 2,
    // the anchor 200 moves to 400 and the offset becomes 400 - 200 = 200, which leaves it in the
    // middle.
    double o = std::max(0.0, k * anchor - (anchor - m_startPinchContentOffset));
    if (o + b > m_contentWidth)
        o = m_contentWidth - b;
    m_syncingBar = true;
    m_offset = std::max(0.0, o);
    m_syncingBar = false;
    layoutSlider();
    refreshPointer(false);
    // The bar has the new range by now. This limits the offset and fetches the tiles that came
    // into view.
    scrollToOffset(m_offset);
    if (m_host && m_host->isPrimary()) {
        // An opening still waiting from an earlier zoom is cancelled first, or the badges would
        // reappear in the middle of this one.
        clock().cancel(this, QStringLiteral("delayOpenFootBadge"));
        postNamed(QStringLiteral("CloseAllFootBadge"));
        clock().perform(this, QStringLiteral("delayOpenFootBadge"), 500,
                        [this] { postNamed(QStringLiteral("OpenAllFootBadge")); });
    }
}

// Zooms about the point that was between the fingers when the pinch began. Each change is worked
// out from the values stored at that moment, so scale is the total since then and rounding does
// not add up. Later values of viewX are not used, so moving both fingers does not scroll.
void VideoRangeSlider::handlePinch(PinchPhase phase, double scale, double viewX)
{
    const double b = viewWidth();
    if (phase == PinchPhase::Ended)
        commitAutoLock();
    if (phase == PinchPhase::Began) {
        beginAutoLock();
        m_startPinchContentSize = m_contentWidth;
        m_startPinchContentOffset = m_offset;
        m_startPinchViewOffset = m_offset + viewX;
        // No tiles are fetched or dropped while the width keeps changing; the ones held are
        // painted stretched until the pinch ends.
        m_lockTilePages = true;
        if (m_host && m_host->isPrimary()) {
            clock().cancel(this, QStringLiteral("delayOpenFootBadge"));
            postNamed(QStringLiteral("CloseAllFootBadge"));
        }
        return;
    }
    if (phase == PinchPhase::Changed && m_startPinchContentSize > 0 && b > 0) {
        double k = scale;
        // The content may be at most 1024 views wide. From 800 in a view of 400, a scale of 1000
        // would give 2000 views, so k becomes 400 * 1024 / 800 = 512.
        if (m_startPinchContentSize / b * k > 1024)
            k = b * 1024 / m_startPinchContentSize;
        double wn = m_startPinchContentSize * k;
        if (b > wn) {
            k = b / m_startPinchContentSize;
            wn = b;
        }
        m_contentWidth = wn;
        const double anchor = m_startPinchViewOffset;
        // With an offset of 100 and viewX 50 the anchor is 150; at twice the size it lies at 300,
        // and the offset 300 - 50 = 250 shows it at 50 again.
        double o = std::max(0.0, k * anchor - (anchor - m_startPinchContentOffset));
        if (o + b > m_contentWidth)
            o = m_contentWidth - b;
        m_offset = std::max(0.0, o);
        layoutSlider();
        // The pointer is stored as a content x, which the new width made stale. It must not scroll
        // here, or it would pull the view off the anchor.
        refreshPointer(false);
        syncScrollBar();
        if (onScaleChanged)
            onScaleChanged();
        return;
    }
    if (phase == PinchPhase::Ended) {
        // Cleared before getMovieFrame(), because tilePages() returns at once while it is set.
        m_lockTilePages = false;
        getMovieFrame();
        if (onScaleChanged)
            onScaleChanged();
        if (m_host && m_host->isPrimary()) {
            clock().cancel(this, QStringLiteral("delayOpenFootBadge"));
            clock().perform(this, QStringLiteral("delayOpenFootBadge"), 500,
                            [this] { postNamed(QStringLiteral("OpenAllFootBadge")); });
        }
    }
}

// ---- Pointers and seeking ----

void VideoRangeSlider::setCurrentPostion(double t)
{
    if (!m_player)
        return;
    m_player->seekToTime(t, [] {});
    if (m_durationSeconds <= 0)
        return;
    showPointerAtTime(t);
    const double b = viewWidth();
    const double x = xOfFraction(t / m_durationSeconds);
    double o = x - b / 2;
    if (o + b > m_contentWidth)
        o = m_contentWidth - b;
    if (!m_lockScroll)
        scrollToOffset(std::max(0.0, o));
}

double VideoRangeSlider::currentPostion() const
{
    // The player's time moved into the whole video by its offset; 0 without a player.
    return m_player ? m_player->currentTime() + m_player->videoOffset() : 0;
}

void VideoRangeSlider::showPointerAtTime(double t)
{
    // A paused player reports no time of its own until it plays again: the play-position
    // line goes to the time sought now, or a jump to a note would not show on the timeline.
    if (m_durationSeconds <= 0)
        return;
    const double xs = t / m_durationSeconds * stripWidth();
    if (std::isfinite(xs) && xs >= 0 && xs <= stripWidth()) {
        m_pointerX = xs + stripRect().x();
        viewport()->update();
    }
}

// Brings the pointer to the player's time. A time outside the strip leaves the pointer as it was.
void VideoRangeSlider::refreshPointer(bool scroll)
{
    if (!m_player || m_durationSeconds <= 0)
        return;
    const double t = m_player->currentTime() + m_player->videoOffset();
    const double w = stripWidth();
    const double xs = t / m_durationSeconds * w;
    if (!std::isfinite(xs) || xs < 0 || xs > w)
        return;
    const double x = xs + stripRect().x();
    m_pointerX = x;
    viewport()->update();
    const double b = viewWidth();
    const bool visible = x >= m_offset && x <= m_offset + b;
    // Follows only a pointer that has left the view, and not within 2 seconds of a scroll.
    // Following is itself a scroll, so it also starts that pause.
    if (!visible && scroll && !m_lockScrollVisible) {
        double o = x - b / 2;
        if (o + b > m_contentWidth)
            o = m_contentWidth - b;
        if (!m_lockScroll)
            scrollToOffset(std::max(0.0, o));
    }
}

// Shows a second, fainter pointer for another player, for one second after a call that finds its
// time on the strip.
void VideoRangeSlider::refreshTempPointerFromPlayer(VideoPlayer *player, bool scroll)
{
    if (!player || m_durationSeconds <= 0)
        return;
    // A player of a note's own clip file runs on that file's time: its offset puts it back
    // into the whole video.
    const double t = player->currentTime() + player->videoOffset();
    const double w = stripWidth();
    const double xs = t / m_durationSeconds * w;
    if (!std::isfinite(xs) || xs < 0 || xs > w)
        return;
    const double x = xs + stripRect().x();
    m_tempPointerX = x;
    m_tempPointerVisible = true;
    viewport()->update();
    const double b = viewWidth();
    const bool visible = x >= m_offset && x <= m_offset + b;
    if (!visible && scroll && !m_lockScrollVisible) {
        // Here the pointer goes to the left edge of the view, not to the middle as in
        // refreshPointer(), so that what follows it is in sight.
        double o = x;
        if (o + b > m_contentWidth)
            o = m_contentWidth - b;
        if (!m_lockScroll)
            scrollToOffset(std::max(0.0, o));
    }
    clock().perform(this, QStringLiteral("delayHideTempPointer"), 1000, [this] {
        m_tempPointerVisible = false;
        viewport()->update();
    });
}

// ---- Locks and scrolling ----

void VideoRangeSlider::lockAutoScroll()
{
    m_lockScroll = true;
    clock().perform(this, QStringLiteral("delayUnlockAutoScroll"), 5000,
                    [this] { m_lockScroll = false; });
}

// Holds automatic scrolling off for a whole gesture. The waiting unlock is cancelled, since one
// left by a gesture 3 seconds ago would fire 2 seconds into this one. There is no time limit, so
// the end of the gesture has to call commitAutoLock().
void VideoRangeSlider::beginAutoLock()
{
    clock().cancel(this, QStringLiteral("delayUnlockAutoScroll"));
    m_lockScroll = true;
}

// Ends the open hold and starts the 5 seconds from now.
void VideoRangeSlider::commitAutoLock()
{
    m_lockScroll = false;
    lockAutoScroll();
}

// Runs after scrolling by the bar or by code. It fetches tiles and keeps the pointer from pulling
// the view back for 2 seconds, apart from the longer lock that gestures set.
void VideoRangeSlider::scrollViewDidScroll()
{
    tilePages();
    m_lockScrollVisible = true;
    clock().perform(this, QStringLiteral("delayUnlockScrollVisible"), 2000,
                    [this] { m_lockScrollVisible = false; });
    if (m_host && m_host->noteMode() && m_host->isPrimary())
        m_host->refreshNotelineAsync({{QStringLiteral("inScroll"), true}}, 0.05);
}

// Runs when the bar's handle is pressed; scrollViewDidEndDragging() must follow to let the lock
// run out.
void VideoRangeSlider::scrollViewWillBeginDragging()
{
    beginAutoLock();
    if (m_host && m_host->isPrimary()) {
        clock().cancel(this, QStringLiteral("delayOpenFootBadge"));
        postNamed(QStringLiteral("CloseAllFootBadge"));
    }
}

void VideoRangeSlider::scrollViewDidEndDragging()
{
    commitAutoLock();
    if (m_host && m_host->isPrimary()) {
        clock().cancel(this, QStringLiteral("delayOpenFootBadge"));
        clock().perform(this, QStringLiteral("delayOpenFootBadge"), 500,
                        [this] { postNamed(QStringLiteral("OpenAllFootBadge")); });
    }
}

void VideoRangeSlider::postNamed(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void VideoRangeSlider::refreshTheme()
{
    viewport()->update();
}

// ---- Time bubble ----

void VideoRangeSlider::setPopoverBubbleSizeHeight(double w, double h)
{
    m_bubble->resize(int(w), int(h));
    m_bubbleText->setGeometry(0, 0, int(w), int(h));
    // The bubble is centred by its width, so a new size needs a new position.
    placeOverlays();
}

QString VideoRangeSlider::bubbleText() const
{
    return m_bubbleText->text();
}

void VideoRangeSlider::showBubble()
{
    auto *effect = static_cast<QGraphicsOpacityEffect *>(m_bubble->graphicsEffect());
    // A fade still running would go on lowering the opacity after it is set to 1. hideBubble()
    // makes the fade a child of the bubble so that it can be found here.
    if (auto *running = m_bubble->findChild<QPropertyAnimation *>())
        running->stop();
    effect->setOpacity(1);
    m_bubbleAlpha = 1;
    m_bubble->raise();
}

void VideoRangeSlider::hideBubble()
{
    auto *effect = static_cast<QGraphicsOpacityEffect *>(m_bubble->graphicsEffect());
    auto *fade = new QPropertyAnimation(effect, "opacity", m_bubble);
    fade->setDuration(400);
    // Starting from the present opacity keeps a bubble that is already hidden from flashing up.
    fade->setStartValue(effect->opacity());
    fade->setEndValue(0.0);
    // Holds the value being faded to, so it reads 0 while the bubble is still disappearing.
    m_bubbleAlpha = 0;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VideoRangeSlider::setTimeLabel()
{
    m_bubbleText->setText(trimIntervalStr());
}

void VideoRangeSlider::setTimeLabelForPos(double seconds)
{
    m_bubbleText->setText(timeline::timeToStr(seconds));
}

QString VideoRangeSlider::trimIntervalStr() const
{
    return QStringLiteral("%1 - %2")
        .arg(timeline::timeToStr(leftPosition()), timeline::timeToStr(rightPosition()));
}

// ---- Thumbnails ----

void VideoRangeSlider::getMovieFrame()
{
    m_tiles.clear();
    m_waveTiles.clear();
    m_timeRequestSet.clear();
    // Tasks already running cannot be called back; their results carry the old number and
    // deliverTile() drops them.
    ++m_tiling;
    m_durationSeconds = m_player ? m_player->duration() : 0;
    const QRectF s = stripRect();
    const timeline::Tiling t = timeline::tiling(s.width(), s.height());
    m_times.clear();
    for (int i = 0; i < t.count; ++i)
        m_times.push_back(timeline::tileTime(i, t, s.width(), m_durationSeconds));
    tilePages();
}

QList<int> VideoRangeSlider::tileIndexes() const
{
    QList<int> out = m_tiles.keys();
    std::sort(out.begin(), out.end());
    return out;
}

bool VideoRangeSlider::isWaveTile(int index) const
{
    return m_waveTiles.contains(index);
}

// Keeps the tiles near the view, drops the others and asks for those missing. A tile already asked
// for is not asked for again, so calling this on each scroll step is cheap.
void VideoRangeSlider::tilePages()
{
    if (m_lockTilePages)
        return;
    const int n = int(m_times.size());
    if (n == 0)
        return;
    const QRectF s = stripRect();
    const double w = s.width() / n;
    const double lo = m_offset - kTileTagMargin;
    const double hi = m_offset + viewWidth() + kTileTagMargin;
    QList<int> requests;
    for (int i = 0; i < n; ++i) {
        const double x0 = s.x() + s.width() * i / n;
        // Ten tiles on a strip of 1000, seen through a view of 200 at offset 300, are wanted
        // between 200 and 600. That is tiles 1 to 5: tile 0 ends at 110 and tile 6 starts at 610.
        const bool wanted = x0 + w > lo && x0 < hi;
        if (!wanted) {
            m_tiles.remove(i);
            m_waveTiles.remove(i);
            continue;
        }
        if (!m_tiles.contains(i) && !m_timeRequestSet.contains(i))
            requests << i;
    }
    // Marked before any request starts, because without a source deliverTile() runs inside the
    // loop below and takes its mark off again.
    for (int i : requests)
        m_timeRequestSet.insert(i);
    const double dpr = devicePixelRatioF();
    // In device pixels, so frames stay sharp on dense screens. The 6 are the 3 pixels left free
    // above and below each tile in paintEvent().
    const QSize pixels(int(std::ceil(w * dpr)), int(std::ceil((s.height() - 6) * dpr)));
    for (int i : requests) {
        ++m_requestsMade;
        const double time = m_times[size_t(i)];
        if (!m_frameSource) {
            deliverTile(m_tiling, i, time, QImage(), true);
            continue;
        }
        QPointer<VideoRangeSlider> guard(this);
        const quint64 tiling = m_tiling;
        // The task takes copies of what it needs and touches no member from its thread. The stop
        // flag is shared, so it stays valid for as long as a task holds it.
        m_pool->start([guard, tiling, i, time, pixels, source = m_frameSource, stop = m_stop] {
            if (stop->load())
                return;
            QImage image = source(time, pixels);
            // Asked again because fetching the frame can take long enough for the timeline to
            // start closing.
            if (stop->load())
                return;
            // Queued, so that the tiles are changed on the widget's own thread. The guard is
            // tested there once more, as the widget may be gone by then, and a null image asks for
            // a wave instead.
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, tiling, i, time, image] {
                    if (guard)
                        guard->deliverTile(tiling, i, time, image, image.isNull());
                },
                Qt::QueuedConnection);
        });
    }
    viewport()->update();
}

void VideoRangeSlider::deliverTile(quint64 tiling, int index, double, QImage image, bool wave)
{
    // A frame of an older tiling never shows in the new one.
    if (tiling != m_tiling)
        return;
    // Whatever the result, the index may be asked for again once its tile has been dropped.
    m_timeRequestSet.remove(index);
    const QRectF s = stripRect();
    const int n = int(m_times.size());
    if (n == 0)
        return;
    if (wave) {
        // In logical pixels, unlike the size given to the source: waveTile() applies the screen's
        // ratio itself.
        image = waveTile(QSize(int(std::ceil(s.width() / n)), int(s.height() - 6)));
        m_waveTiles.insert(index);
    } else {
        m_waveTiles.remove(index);
    }
    m_tiles.insert(index, image);
    viewport()->update();
}

QImage VideoRangeSlider::waveTile(QSize size) const
{
    const double dpr = devicePixelRatioF();
    // At least one pixel each way, because a painter cannot work on an empty image.
    QImage img(QSize(std::max(1, int(size.width() * dpr)), std::max(1, int(size.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so the drawing below can use logical pixels.
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = QlTheme::blend(sliderColor(QlTheme::Role::Text),
                                    sliderColor(QlTheme::Role::Background), 0.2);
    // A row of bars of a sound wave, drawn as one silhouette.
    const double mid = size.height() / 2.0;
    const int bars = std::max(4, size.width() / 4);
    QPainterPath wave;
    for (int i = 0; i < bars; ++i) {
        const double x = (i + 0.5) * size.width() / bars;
        // Half the bar's height, from 0.25 to at most 0.95 of the middle. In a tile 54 high the
        // middle is 27, and the first bar, whose sine is 0, is 2 * 6.75 = 13.5 high.
        const double a = (0.25 + 0.7 * std::abs(std::sin(i * 1.7) * std::cos(i * 0.45))) * mid;
        wave.addRoundedRect(QRectF(x - 1, mid - a, 2, 2 * a), 1, 1);
    }
    p.fillPath(wave, c);
    return img;
}

// Blocks until the tasks are done, then delivers their results, which wait as queued calls to this
// object.
void VideoRangeSlider::waitForTiles()
{
    m_pool->waitForDone();
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::processEvents();
}

// ---- Painting ----

VideoRangeSlider::BoxLook VideoRangeSlider::boxLook(const QString &style, const QString &theme)
{
    const int color = QlHighlightStyle::highStyleColorTypeForStyle(style);
    QColor c = color >= 0 && color <= 15 ? QlHighlightStyle::colorFromIndex(color, theme)
                                         : QColor(0, 0, 0, 0);
    BoxLook look;
    const int fill = QlHighlightStyle::highStyleFillTypeForStyle(style);
    QColor half = c;
    // Half of the colour's own opacity, so 0.8 becomes 0.4.
    half.setAlphaF(c.alphaF() * 0.5);
    // Fill type 2 draws the outline alone, 0 and below the outline with the half fill, and other
    // types the fill alone.
    if (fill == 2) {
        look.lineWidth = 2;
        look.stroke = c;
        look.fill = QColor(0, 0, 0, 0);
    } else if (fill <= 0) {
        look.lineWidth = 2;
        look.stroke = c;
        look.fill = half;
    } else {
        look.lineWidth = 0;
        look.stroke = QColor(0, 0, 0, 0);
        look.fill = half;
    }
    return look;
}

// Works out the time marks for the visible part, as content x and label. Marks sit on whole
// multiples of the step, so scrolling does not shift them to other times.
QList<VideoRangeSlider::Tick> VideoRangeSlider::timeScaleTicks() const
{
    QList<Tick> out;
    if (m_durationSeconds <= 0)
        return out;
    const QRectF s = stripRect();
    const double S = s.width();
    const double w = viewWidth();
    if (S <= 0 || w <= 0)
        return out;
    const double x = m_offset - s.x();
    const double t0 = m_durationSeconds * x / S;
    const double t1 = m_durationSeconds * (x + w) / S;
    // Seconds covered by 60 pixels, from which the step is chosen. With 100 seconds on a strip of
    // 1000 and a view of 400, the view covers 40 seconds and f is 6.
    const double f = (t1 - t0) / w * 60;
    const double g = timeline::timeScaleStep(f);
    // Rounded outwards, so a mark just outside the view is included and its label can reach in. At
    // offset 0 the margin makes t0 negative, and marks that fall left of the content are dropped
    // below.
    const qint64 i0 = qint64(std::floor(t0 / g));
    const qint64 i1 = qint64(std::ceil(t1 / g));
    for (qint64 i = i0; i <= i1; ++i) {
        const double t = double(i) * g;
        const double cx = S * t / m_durationSeconds + s.x();
        if (cx < 0)
            continue;
        out.append({cx, timeline::timeScaleLabel(t)});
    }
    return out;
}

// Paints from back to front: time scale, thumbnails, theme tint, note boxes, selection bars and
// pointers. Moving a step changes what covers what.
void VideoRangeSlider::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QString theme = sliderTheme();
    p.fillRect(viewport()->rect(), backgroundColor);
    // From here on everything is in content coordinates and the scroll offset needs no further
    // care, except when testing what is visible.
    p.translate(-m_offset, 0);
    const QRectF s = stripRect();
    const QColor text = QlTheme::color(QlTheme::Role::Text, theme);
    // Time scale, under the strip.
    {
        // With less than 15 pixels above the strip, the marks get shorter and the labels move to
        // the very top.
        const double tickH = s.y() < 15 ? 1 : 5;
        const double y0 = s.y() < 15 ? 0 : 5;
        QFont font(QlTheme::installedFamily(QStringLiteral("Helvetica")));
        font.setPixelSize(9);
        p.setFont(font);
        const QColor tick = QlTheme::blend(QlTheme::color(QlTheme::Role::Margin, theme), text, 0.8);
        for (const Tick &t : timeScaleTicks()) {
            if (t.x < m_offset - 60 || t.x > m_offset + viewWidth() + 60)
                continue;
            p.setPen(text);
            p.drawText(QRectF(t.x - 30, y0, 60, 12), Qt::AlignHCenter | Qt::AlignTop, t.label);
            p.setPen(QPen(tick, 1));
            p.drawLine(QPointF(t.x, 0), QPointF(t.x, tickH));
        }
    }
    // Thumbnails.
    const int n = int(m_times.size());
    if (n > 0) {
        const double tw = s.width() / n;
        for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
            // Laid out by the present strip width, not the one the frame was made for, which is
            // what stretches the tiles during a pinch.
            const QRectF r(s.x() + it.key() * tw, s.y() + 3, tw, s.height() - 6);
            if (r.right() < m_offset || r.left() > m_offset + viewWidth())
                continue;
            p.drawImage(r, it.value());
        }
    }
    if (QlTheme::normalizedName(theme) != QLatin1String("Default")) {
        // The tint has to come after the thumbnails and before the boxes, whose colours already
        // follow the theme. The normal mode is restored at once, or all that follows would be
        // multiplied too.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(s, QlTheme::color(QlTheme::Role::HighlightBlend, theme));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Note boxes and their labels: only those that meet the visible part.
    p.setRenderHint(QPainter::Antialiasing);
    QFont labelFont(QlTheme::installedFamily(QStringLiteral("Helvetica")));
    labelFont.setPixelSize(14);
    p.setFont(labelFont);
    QColor labelBack = QlTheme::color(QlTheme::Role::Notebook, theme);
    labelBack.setAlphaF(0.9);
    const double visLo = m_offset, visHi = m_offset + viewWidth();
    for (size_t i = 0; i < m_notes.size(); ++i) {
        const TimelineNote &e = m_notes[i];
        const double x0 = s.x() + e.start * s.width();
        const double x1 = s.x() + e.end * s.width();
        // The 2 pixels of slack keep an outline visible when its box ends just outside the view.
        if (x1 < visLo - 2 || x0 > visHi + 2)
            continue;
        const BoxLook look = boxLook(e.style, theme);
        const QRectF box(x0, s.y() + 3, x1 - x0, s.height() - 6);
        p.fillRect(box, look.fill);
        if (look.lineWidth > 0) {
            p.setPen(QPen(look.stroke, look.lineWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box);
        }
        if (!e.title.isEmpty()) {
            const QRectF label(x0, s.bottom() + 3, x1 - x0, 20);
            p.fillRect(label, labelBack);
            p.setPen(text);
            const QString shown = p.fontMetrics().elidedText(e.title, Qt::ElideRight,
                                                             int(label.width()));
            p.drawText(label, Qt::AlignCenter | Qt::TextWordWrap, shown);
        }
        // The box marked by m_dropIndex gets an extra frame and fill over its own look.
        if (int(i) == m_dropIndex) {
            QColor stroke = QlTheme::color(QlTheme::Role::MaskStroke, theme);
            QColor fill = stroke;
            fill.setAlphaF(stroke.alphaF() * 0.5);
            p.setPen(QPen(stroke, 2));
            p.setBrush(fill);
            p.drawRect(box);
            p.setBrush(Qt::NoBrush);
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    // The selection's bars, from the middle of one grip to the middle of the other.
    if (selectionShown()) {
        const double lx = s.x() + m_left * s.width() - kGrip;
        const double rx = s.x() + m_right * s.width();
        // For 0.2 to 0.6 on a strip of 1000 at 10, the grips cover 200 to 210 and 610 to 620, and
        // the bars run from 205 for 410 pixels to 615.
        const double bx = lx + kGrip / 2;
        const double bw = rx - lx;
        p.fillRect(QRectF(bx, s.y(), bw, 3), m_selColor);
        p.fillRect(QRectF(bx, s.y() + s.height() - 3, bw, 3), m_selColor);
    }
    // The pointers, down to the bar laid over the timeline's foot.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A negative position means no pointer is drawn. Positions set from a time include the strip's
    // left margin and so are not negative.
    if (m_pointerX >= 0) {
        p.setBrush(pointerColor);
        p.drawRoundedRect(QRectF(m_pointerX, 0, 2, pointerBottom()), 1, 1);
    }
    if (m_tempPointerVisible) {
        p.setBrush(tempPointerColor);
        p.drawRoundedRect(QRectF(m_tempPointerX, 0, 2, pointerBottom()), 1, 1);
    }
}

// ---- Input ----

void VideoRangeSlider::createRecognizers()
{
    GestureRouter *router = GestureRouter::routerForView(viewport());
    auto phaseOf = [](GestureRecognizer *g) {
        switch (g->state()) {
        case GestureRecognizer::State::Began:
            return PinchPhase::Began;
        case GestureRecognizer::State::Changed:
            return PinchPhase::Changed;
        // Any state other than began or changed counts as the end, so a gesture that reports a
        // different outcome still releases the scroll lock.
        default:
            return PinchPhase::Ended;
        }
    };
    m_leftPan = new SelectionPanGesture;
    m_leftPan->setThreshold(3);
    m_leftPan->setShouldBegin([this](GestureRecognizer *) {
        // Tested at the press, not at the present position: the pointer has already moved by the
        // threshold and may have left the grip.
        return leftShouldBegin(m_leftPan->startPoint());
    });
    connect(m_leftPan, &GestureRecognizer::triggered, this, [this, phaseOf](GestureRecognizer *g) {
        leftPan(phaseOf(g), m_leftPan->startPoint(), g->locationInView());
    });
    m_rightPan = new SelectionPanGesture;
    m_rightPan->setThreshold(3);
    m_rightPan->setShouldBegin([this](GestureRecognizer *) {
        return rightShouldBegin(m_rightPan->startPoint());
    });
    connect(m_rightPan, &GestureRecognizer::triggered, this, [this, phaseOf](GestureRecognizer *g) {
        rightPan(phaseOf(g), m_rightPan->startPoint(), g->locationInView());
    });
    m_selectPan = new SelectionPanGesture;
    m_selectPan->setThreshold(3);
    m_selectPan->setShouldBegin([this](GestureRecognizer *) {
        const QPointF p = m_selectPan->startPoint();
        return !leftShouldBegin(p) && !rightShouldBegin(p);
    });
    connect(m_selectPan, &GestureRecognizer::triggered, this, [this, phaseOf](GestureRecognizer *g) {
        selectPan(phaseOf(g), m_selectPan->startPoint(), g->locationInView());
    });
    m_selectLong = new LongPressGestureRecognizer;
    m_selectLong->setShouldBegin([this](GestureRecognizer *g) {
        const QPointF p = g->locationInView();
        return !leftShouldBegin(p) && !rightShouldBegin(p);
    });
    connect(m_selectLong, &GestureRecognizer::triggered, this,
            [this, phaseOf](GestureRecognizer *g) {
                // Keeps the place of the press as the anchor for selectPan(), since later events
                // carry only the current position.
                if (g->state() == GestureRecognizer::State::Began)
                    m_longPressStart = g->locationInView();
                selectPan(phaseOf(g), m_longPressStart, g->locationInView());
            });
    m_tap = new TapGestureRecognizer;
    connect(m_tap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            tap(g->locationInView());
    });
    m_dtap = new TapGestureRecognizer;
    m_dtap->setNumberOfTapsRequired(2);
    m_dtap->setShouldBegin([this](GestureRecognizer *g) {
        return noteFromPos(g->locationInView()) != nullptr;
    });
    connect(m_dtap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            doubleTap(g->locationInView());
    });
    m_pinch = new PinchGestureRecognizer;
    connect(m_pinch, &GestureRecognizer::triggered, this, [this, phaseOf](GestureRecognizer *g) {
        handlePinch(phaseOf(g), m_pinch->scale(), g->locationInView().x());
    });
    for (GestureRecognizer *g : {static_cast<GestureRecognizer *>(m_leftPan),
                                 static_cast<GestureRecognizer *>(m_rightPan),
                                 static_cast<GestureRecognizer *>(m_selectPan),
                                 static_cast<GestureRecognizer *>(m_selectLong),
                                 static_cast<GestureRecognizer *>(m_tap),
                                 static_cast<GestureRecognizer *>(m_dtap),
                                 static_cast<GestureRecognizer *>(m_pinch)})
        router->addGestureRecognizer(g);
    // The double tap and the single tap run side by side: a tap seeks at once.
    m_tap->setShouldRecognizeSimultaneously([this](GestureRecognizer *, GestureRecognizer *o) {
        // The permission is given in both directions, here and on the double tap below.
        return o == m_dtap;
    });
    m_dtap->setShouldRecognizeSimultaneously([this](GestureRecognizer *, GestureRecognizer *o) {
        return o == m_tap;
    });
    connect(m_scrollBar, &QScrollBar::sliderPressed, this,
            [this] { scrollViewWillBeginDragging(); });
    connect(m_scrollBar, &QScrollBar::sliderReleased, this,
            [this] { scrollViewDidEndDragging(); });
}

bool VideoRangeSlider::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::Wheel) {
        auto *w = static_cast<QWheelEvent *>(e);
        // Ctrl+wheel is the pinch (the router feeds it); a plain wheel scrolls sideways.
        if (w->modifiers() & Qt::ControlModifier)
            return true;
        const QPoint d = w->angleDelta();
        const int step = d.x() != 0 ? d.x() : d.y();
        // Half a pixel per unit, so a turn of 120 moves 60 pixels, and a positive turn goes
        // towards the start. A sideways turn is preferred; otherwise the upright one is used.
        scrollToOffset(m_offset - step / 2.0);
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void VideoRangeSlider::contextMenuEvent(QContextMenuEvent *e)
{
    // A keyboard's menu key asks at the selection's middle; the mouse at its pointer.
    if (e->reason() == QContextMenuEvent::Mouse) {
        secondaryClick(QPointF(e->pos()));
    } else if (m_left <= m_right) {
        refreshContextualMenu();
    }
    // Accepted in every case, so a parent widget does not open a menu of its own.
    e->accept();
}

} // namespace media
