// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PDFPageScrollView.h"

#include "pageview/PDFPageView.h"
#include "pageview/PageViewHosts.h"

#include <app/AppDelegate.h>
#include <engine/fitz/PdfApi.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Shows one page in a zooming scroll view and turns input into scrolling, zooming or drawing.
// displayImagePdfViewHasAnno replaces the page view and resets the zoom; the view is its own
// delegate, so zoom and scroll callbacks come back here to refresh tiles and inform the observer.
// Mouse and wheel events are sorted by modifier: held keys zoom, otherwise the base class scrolls
// and routeTouches feeds the drawing tool. The flags m_zoomPanning and m_zoomDragPassedOn carry
// that choice from press to release. transformForPage relates PDF coordinates to the view.
const QString kDelayOpenFootBadge = QStringLiteral("delayOpenFootBadge");
const QString kDelayLayoutTiles = QStringLiteral("layoutTiles");

} // namespace

PDFPageScrollView::PDFPageScrollView(QWidget *parent, bool sketchMode) : ZoomingScrollView(parent)
{
    Q_UNUSED(sketchMode)
    installPageViewAccessibility();
    setDelegate(this);
    setCentersSmallContent(true);
    setAccessibleName(tr("Page"));
    setAccessibleDescription(pageDescription());
}

QString PDFPageScrollView::pageDescription()
{
    return tr("Drag to scroll; drag or scroll with Ctrl, Alt or Meta held to zoom");
}

PDFPageScrollView::~PDFPageScrollView()
{
    // The delegate is this very object: cleared first, so that the base class destructor cannot
    // call back into a part already destroyed. The pending delayed calls capture this too and are
    // cancelled for the same reason.
    setDelegate(nullptr);
    DelayedCall::cancelAll(this);
    if (m_refreshTimer)
        m_refreshTimer->stop();
}

void PDFPageScrollView::setIndex(unsigned long long index)
{
    // Zero-based: index 0 is announced as "Page 1" until a label is given.
    m_index = index;
    // By its place until a reader names it as what it shows.
    if (!m_labelled)
        setAccessibleLabel(tr("Page %1").arg(index + 1), pageDescription(), false);
}

void PDFPageScrollView::setAccessibleLabel(const QString &name, const QString &description)
{
    setAccessibleLabel(name, description, true);
}

void PDFPageScrollView::setAccessibleLabel(const QString &name, const QString &description,
                                           bool labelled)
{
    // Once a label was given from outside, the flag stays set, so a later setIndex does not
    // overwrite it with the plain page number.
    m_labelled = m_labelled || labelled;
    // Set only when it differs: each set, even of the same text, is an event for the
    // accessibility bridge, and made on every configuration of the view it kept a drag over
    // the page from selecting.
    if (accessibleName() != name)
        setAccessibleName(name);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

PageViewReader *PDFPageScrollView::reader() const
{
    // A reader set on the view wins; otherwise it is looked up through the view's hosts at each
    // call, so the result can be null or change and is tested by the callers.
    return m_reader ? m_reader : PageViewHosts::reader(this);
}

void PDFPageScrollView::displayImagePdfViewHasAnno(QSizeF size, long pdfView, bool hasAnno)
{
    QImage cached;
    // The old page's image has to be taken before that page is dropped below. Handed to the new
    // page, it gives it something to show at once.
    if (m_cacheImage && m_imageView)
        cached = m_imageView->cachedImage();
    // Noted while the old page still exists, since m_imageView is cleared next.
    const bool replacing = m_imageView && isVisible();
    if (m_imageView) {
        PDFPageView *old = m_imageView;
        old->removeFromSuperview();
        old->deleteLater();
        m_imageView = nullptr;
    }
    PageViewReader *r = reader();
    // The old page is gone by now, so without a reader, a document or a height the view stays
    // empty and m_imageView null.
    if (!r || !r->pdfHandle() || size.height() == 0)
        return;
    auto *page = new PDFPageView(r->pageNoFromIndex(qint64(m_index)), qint64(m_index), pdfView,
                                 size, r->mediaRectFromIndex(qint64(m_index)), r, hasAnno, this);
    m_imageView = page;
    if (!cached.isNull())
        page->setCachedImage(cached);
    page->setReplacesShownPage(replacing);
    page->setAutoFillBackground(false);
    setZoomViewBaseSize(size);
    page->show();
    page->refreshCGTiles();
    layoutImageView();
    // The limits come before the zoom is set, as they may have changed with the view mode. The
    // zoom is set to 1 again after the content size, so the page starts at its base size whatever
    // that call did.
    setMaxMinZoomScalesForCurrentBounds();
    setZoomScale(1);
    setContentSize(size);
    setZoomScale(1);
    // The page learns its zoom once the view is back at 1: taking the zoom the view had for
    // the page before would start tiles at a scale the page is never shown at.
    page->setCurrZoom(float(zoomScale() * r->pagingZoomScale()));
}

void PDFPageScrollView::setMaxMinZoomScalesForCurrentBounds()
{
    PageViewReader *r = reader();
    setMinimumZoomScale(1);
    // In the other view modes minimum and maximum are both 1. mousePressEvent recognises such a
    // page by that and hands zoom drags on.
    setMaximumZoomScale(r && r->viewmode() == 0 ? 20 : 1);
}

void PDFPageScrollView::layoutImageView()
{
    // The scroll view centres content smaller than its bounds; nothing else moves the page.
}

void PDFPageScrollView::resizeEvent(QResizeEvent *event)
{
    ZoomingScrollView::resizeEvent(event);
    layoutImageView();
}

bool PDFPageScrollView::event(QEvent *event)
{
    // A late update that is served here ends the handling: the base class does not see that event.
    return m_shownPaint.serveLateUpdate(this, event) || ZoomingScrollView::event(event);
}

void PDFPageScrollView::showEvent(QShowEvent *event)
{
    ZoomingScrollView::showEvent(event);
    if (!testAttribute(Qt::WA_DontShowOnScreen))
        m_shownPaint.shown(rect());
}

void PDFPageScrollView::paintEvent(QPaintEvent *event)
{
    // Reported before the early returns, so a paint counts even when there is no page to draw.
    m_shownPaint.painted(event->region());
    PDFPageView *page = m_imageView;
    if (!page || page->isHidden() || page->pageSize().width() <= 0)
        return;
    // The zoom is taken from the page widget's actual width: a 600 point page laid out 900 wide
    // gives 1.5.
    const double z = page->width() / page->pageSize().width();
    if (z <= 0)
        return;
    QPainter p(this);
    p.translate(page->pos());
    p.scale(z, z);
    // The dirty area is brought into the page's unzoomed coordinates, to match the painter. With
    // the page at x = 10 and z = 1.5, a dirty x of 160 becomes (160 - 10) / 1.5 = 100.
    const QRectF r = QRectF(event->rect()).translated(-QPointF(page->pos()));
    page->paintOverhang(p, QRectF(r.x() / z, r.y() / z, r.width() / z, r.height() / z));
}

QPointF PDFPageScrollView::pointToCenterAfterRotation() const
{
    if (!m_imageView)
        return {};
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0);
    const double z = zoomScale();
    // The page point at the middle of the view, free of zoom. For a view 800 wide at zoom 2 with
    // the page at x = -200, it is (400 + 200) / 2 = 300.
    return (centre - QPointF(m_imageView->pos())) / (z > 0 ? z : 1);
}

double PDFPageScrollView::scaleToRestoreAfterRotation() const
{
    const double z = zoomScale();
    // 0 stands for "at minimum zoom"; the small tolerance absorbs rounding.
    return z <= minimumZoomScale() + 1.1920929e-7 ? 0 : z;
}

QPointF PDFPageScrollView::maximumContentOffsetRaw() const
{
    // Not limited at 0: content 600 wide in a view 800 wide gives -200.
    return QPointF(contentSize().width() - width(), contentSize().height() - height());
}

void PDFPageScrollView::restoreCenterPointScale(QPointF point, double)
{
    setZoomScale(1);
    // At zoom 1 page points equal content points, so going back half a view puts the point in the
    // middle: 1000 in a view 800 wide gives an offset of 600.
    const QPointF p = point * zoomScale() - QPointF(width() / 2.0, height() / 2.0);
    const QPointF max = maximumContentOffsetRaw();
    const QPointF min = minimumContentOffset();
    // The lower bound is applied last and so wins when the content is smaller than the view and
    // the raw maximum lies below the minimum. std::clamp would not allow bounds in that order.
    const double x = std::max(std::min(p.x(), max.x()), min.x());
    const double y = std::max(std::min(p.y(), max.y()), min.y());
    setContentOffset(QPointF(x, y));
}

void PDFPageScrollView::refreshPDFRender()
{
    if (zoomScale() < 1 || !m_imageView)
        return;
    // The page view has no pending refresh work; a timer started here ends at its first tick.
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setInterval(100);
        connect(m_refreshTimer, &QTimer::timeout, this, [this] {
            const QRectF r = visibleContentRect();
            // Scale 1 is tried first, and the current zoom is asked about just when that has
            // nothing pending. The timer runs on until both say no.
            const bool pending = m_imageView
                && (m_imageView->refreshScale(r, 1) || m_imageView->refreshScale(r, zoomScale()));
            if (!pending)
                m_refreshTimer->stop();
        });
    }
    // Starting a running timer restarts its interval, so during steady scrolling or zooming the
    // tick waits until 100 ms after the last call.
    m_refreshTimer->start();
}

void PDFPageScrollView::rePaint()
{
    if (m_imageView && window()->isVisible())
        m_imageView->drawAtScale(visibleContentRect(), zoomScale());
}

QTransform PDFPageScrollView::transformForPage(bool centred) const
{
    // Maps PDF page coordinates, y upwards, to this view at zoom 1, y downwards. QTransform
    // applies the last call to a point first, so read it from the bottom: the box origin is
    // removed, the page is turned and scaled, then flipped and, if asked, centred. For a 612 x 792
    // box shown at 306 x 396, the top left corner (0, 792) is scaled to (0, 396) and flipped to
    // (0, 0).
    QTransform t;
    if (!m_imageView)
        return t;
    PageViewReader *r = reader();
    const double W = m_imageView->pageSize().width(), H = m_imageView->pageSize().height();
    int rot = r ? PDF_GetPageRotation(r->pdfHandle(), int(m_imageView->pageNo())) : 0;
    if (rot == 360)
        rot = 0;
    const QRectF m = r ? r->mediaRectFromIndex(qint64(m_index)) : m_imageView->cvtPageRect();
    // Centring uses the unzoomed page size: a page 600 wide in a view 800 wide moves right by 100.
    if (centred)
        t.translate((width() - W) / 2, (height() - H) / 2);
    t.translate(0, H);
    t.scale(1, -1);
    if (rot == 0) {
        t.scale(W / m.width(), H / m.height());
    } else {
        t.translate(W / 2, H / 2);
        // Points are scaled after they were turned, so a quarter turn pairs the shown width with
        // the box's height. A 612 x 792 box shown at 396 x 306 gets 0.5 on both axes.
        if (rot == 90 || rot == 270)
            t.scale(W / m.height(), H / m.width());
        else
            t.scale(W / m.width(), H / m.height());
        // Turned about the middle of the box, hence the shift below and the one to W / 2, H / 2
        // above. The sign is negative because the y axis is flipped afterwards.
        t.rotate(-rot);
        t.translate(-m.width() / 2, -m.height() / 2);
    }
    t.translate(-m.x(), -m.y());
    return t;
}

bool PDFPageScrollView::modifierHeld() const
{
    // Either source is enough: the application's key state, or the modifiers of the event in hand,
    // which are set just for as long as that event needs them.
    return AppDelegate::ctrlPressed() || AppDelegate::optionPressed() || AppDelegate::cmdPressed()
        || (m_eventModifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

void PDFPageScrollView::wheelEvent(QWheelEvent *event)
{
    // The event's own modifiers count too: a wheel event may arrive before any key event.
    m_eventModifiers = event->modifiers();
    ZoomingScrollView::wheelEvent(event);
    // Cleared after the event, or a later plain drag would still count as having a key held.
    m_eventModifiers = {};
}

bool PDFPageScrollView::shouldBeginDragScroll() const
{
    // Keeps the base class from scrolling while the same drag zooms.
    return !modifierHeld() && !m_zoomPanning;
}

void PDFPageScrollView::zoomPanBegan()
{
    m_startZoom = zoomScale();
}

void PDFPageScrollView::zoomPanChanged(QPointF L, double t)
{
    const QPointF O = contentOffset();
    const double z0 = zoomScale();
    // t is the pointer's downward travel since the press, so dragging up zooms in: 70 points up
    // give 1.01^70, about twice the zoom. It is worked from the zoom at the press, not the current
    // one, so returning to the start restores it.
    double z = m_startZoom * std::pow(1.01, -t);
    z = std::max(z, minimumZoomScale());
    z = std::min(z, maximumZoomScale());
    setZoomScale(z);
    // O and z0 were read before the zoom changed, because setting the zoom may move the content.
    setOffsetAfterZoomStep(L, O, z0);
}

void PDFPageScrollView::setOffsetAfterZoomStep(QPointF P, QPointF O, double z0)
{
    const double z = zoomScale();
    // Takes P as a content point at zoom z0. It moves to P * z / z0, and its distance P - O from
    // the view's corner is kept: P = 500, O = 300 and a zoom from 1 to 2 give 1000 - 200 = 800.
    const QPointF want(P.x() / z0 * z - (P.x() - O.x()), P.y() / z0 * z - (P.y() - O.y()));
    const QPointF max = maximumContentOffset();
    // std::clamp requires a maximum of at least 0, so the raw maximum, which can be negative, must
    // not be used here.
    setContentOffset(
        QPointF(std::clamp(want.x(), 0.0, max.x()), std::clamp(want.y(), 0.0, max.y())));
}

void PDFPageScrollView::zoomPanEnded()
{
    m_startZoom = 0;
}

bool PDFPageScrollView::scrollWheelGestureChanged(QPointF delta, QPointF P)
{
    PageViewReader *r = reader();
    // False leaves the wheel to ordinary scrolling; true means it was used up here, even by a step
    // without vertical movement.
    if (!modifierHeld() || !r || r->pageLayout() == 0)
        return false;
    // Wheel steps arrive with y up: rolling forward zooms in, as everywhere on the desktop.
    const double d = -delta.y();
    if (d == 0)
        return true;
    // Rolling forward by 120 gives d = -120 and f of about 0.55, so z0 / f is about 1.82 times the
    // old zoom. Since f is below 1 there, the same division serves both directions, and just the
    // limit that can be reached is tested.
    const double f = std::pow(1.005, d);
    const QPointF O = contentOffset();
    const double z0 = zoomScale();
    if (d > 0)
        setZoomScale(std::max(z0 / f, minimumZoomScale()));
    else
        setZoomScale(std::min(z0 / f, maximumZoomScale()));
    setOffsetAfterZoomStep(P, O, z0);
    return true;
}

void PDFPageScrollView::mousePressEvent(QMouseEvent *event)
{
    // The press's own modifiers count, as the wheel's do.
    m_eventModifiers = event->modifiers();
    const bool zoomDrag = event->button() == Qt::LeftButton && modifierHeld();
    // Cleared before the base class handles the press, so the modifiers do not outlast this test.
    m_eventModifiers = {};
    if (zoomDrag) {
        // A page that cannot zoom on its own (the pages in one column zoom together) leaves
        // the drag to the pages' scroll view.
        m_zoomDragPassedOn = maximumZoomScale() <= minimumZoomScale();
        if (m_zoomDragPassedOn) {
            event->ignore();
            return;
        }
        m_zoomPanning = true;
        m_zoomPanStart = event->position();
        zoomPanBegan();
        event->accept();
        // A zoom drag is not a stroke: the drawing tools never see it.
        return;
    }
    // Drops a flag left standing if an earlier release never arrived; it would keep this stroke
    // from the drawing tool.
    m_zoomDragPassedOn = false;
    ZoomingScrollView::mousePressEvent(event);
    routeTouches(0, event->position());
}

void PDFPageScrollView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_zoomPanning) {
        zoomPanChanged(event->position(), event->position().y() - m_zoomPanStart.y());
        event->accept();
        return;
    }
    ZoomingScrollView::mouseMoveEvent(event);
    if (!m_zoomDragPassedOn)
        routeTouches(1, event->position());
}

void PDFPageScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_zoomPanning) {
        m_zoomPanning = false;
        zoomPanEnded();
        event->accept();
        return;
    }
    ZoomingScrollView::mouseReleaseEvent(event);
    // Read and cleared in one step, so the next stroke is routed again.
    if (!std::exchange(m_zoomDragPassedOn, false))
        routeTouches(2, event->position());
}

PDFPageView *PDFPageScrollView::imageView() const
{
    return m_imageView;
}

bool PDFPageScrollView::isCurrentReader() const
{
    PageViewReader *r = reader();
    return r && r == PageViewHosts::current(this);
}

// Phase 0 is the press, 1 a move, and any other value the release. Positions go to the tool in
// this view's coordinates.
void PDFPageScrollView::routeTouches(int phase, QPointF pos)
{
    PageViewReader *r = reader();
    if (!r)
        return;
    const bool canDraw = r->canDrawAnnotations();
    DrawingToolHost *tool = r->highlightViewController();
    const bool metal = AppDelegate::sharedInstance() && AppDelegate::sharedInstance()->metalSupported();
    if (phase == 0) {
        // Needs no tool, just permission to draw. mapTo requires an ancestor, so this view has to
        // lie inside the window of the reader's view.
        if (canDraw && r->view())
            r->penHighlight(mapTo(r->view()->window(), pos.toPoint()));
        if (tool && canDraw) {
            // A stroke begun during the wait after the previous one stops the pending close, which
            // the release starts anew.
            if (metal)
                r->cancelDelayCloseHighlightEdit();
            tool->touchesBegan(pos, this);
        }
    } else if (phase == 1) {
        if (tool && canDraw) {
            tool->touchesMoved(pos, this);
            tool->drawTempAction();
        }
    } else {
        if (tool && canDraw) {
            tool->touchesEnded(pos, this);
            tool->setLimitBounds(QRectF());
            // The mode is read once, before the calls below, and used again at the end. Erasing
            // drops its temporary drawing and closes the edit at once, while other strokes are
            // cached and wait for the delayed close.
            const bool eraser = tool->drawMode() == QLatin1String("eraserMode");
            if (!eraser) {
                tool->cacheDrawActionList();
            } else {
                tool->clearTempAction();
                r->closeHighlightEdit(true);
            }
            // Drawing in a reader that is not the current one asks for it to become active. The
            // notification carries its bare address as a number, so receivers must cast it back
            // and use it while the reader lives.
            if (!isCurrentReader())
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("ActiveBookViewController"), this,
                    {{QStringLiteral("controller"),
                      QVariant::fromValue(reinterpret_cast<quintptr>(r))}});
            // Every renderer commits 3 s after the last stroke: a stroke left in the layer
            // until the next scroll would be lost with a crash.
            r->triggleDelayCloseHighlightEdit();
            // Comes last, after the tool has finished this stroke, because it may switch to
            // another tool.
            if (eraser && tool->autoDeselectEraser())
                if (DocumentPaneHost *pane = PageViewHosts::pane(this))
                    pane->goToPreviousTool();
        }
    }
}

QWidget *PDFPageScrollView::viewForZoomingInScrollView(ZoomingScrollView *)
{
    return m_imageView;
}

void PDFPageScrollView::scrollViewDidZoom(ZoomingScrollView *)
{
    // Runs at each zoom step, but the refresh timer restarts every time, so its work waits for a
    // pause.
    refreshPDFRender();
    PageViewReader *r = reader();
    // The page needs the scale it is really shown at: pages zoomed together to 1.5 and this one to
    // 2 make 3.
    if (m_imageView)
        m_imageView->setCurrZoom(float((r ? r->pagingZoomScale() : 1.0) * zoomScale()));
    // Guarded, since displayImagePdfViewHasAnno may replace the page before the delayed call runs;
    // that call then does nothing.
    QPointer<PDFPageView> page = m_imageView;
    DelayedCall::perform(this, kDelayLayoutTiles, 10, [page] {
        if (page)
            page->layoutTiles();
    });
    if (m_observer)
        m_observer->didZoom(this, float(zoomScale()));
}

void PDFPageScrollView::scrollViewDidScroll(ZoomingScrollView *)
{
    refreshPDFRender();
    // Laid out at once, unlike after a zoom, since scrolling uncovers new parts of the page
    // straight away.
    if (m_imageView)
        m_imageView->layoutTiles();
    if (m_observer)
        m_observer->didScroll(this);
}

void PDFPageScrollView::scrollViewWillBeginZooming(ZoomingScrollView *, QWidget *)
{
    if (m_observer)
        m_observer->beginZoom();
}

void PDFPageScrollView::scrollViewDidEndZoomingAtScale(ZoomingScrollView *, QWidget *, double)
{
    if (m_observer)
        m_observer->endZoom();
}

void PDFPageScrollView::scrollViewWillBeginDragging(ZoomingScrollView *)
{
    if (m_observer)
        m_observer->beginDragging();
}

void PDFPageScrollView::scrollViewDidEndDraggingWillDecelerate(ZoomingScrollView *, bool)
{
    if (m_observer)
        m_observer->endDragging();
}

void PDFPageScrollView::scrollViewWillBeginDecelerating(ZoomingScrollView *)
{
    if (!isCurrentReader())
        return;
    // A new glide cancels the opening still waiting from the previous one; otherwise the badges
    // would open in the middle of the movement.
    DelayedCall::cancel(this, kDelayOpenFootBadge);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CloseAllFootBadge"),
                                                              this);
}

void PDFPageScrollView::scrollViewDidEndDecelerating(ZoomingScrollView *)
{
    if (!isCurrentReader())
        return;
    // Uses the same key as the cancel above, which is what lets a new glide call it off. The
    // destructor cancels it as well, so the captured this stays valid.
    DelayedCall::perform(this, kDelayOpenFootBadge, 500, [this] {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("OpenAllFootBadge"), this);
    });
}
