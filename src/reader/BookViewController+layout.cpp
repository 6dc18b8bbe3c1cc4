// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading layout and relayout, scrolling, paging and zoom input, and the crop box.
#include "reader/BookViewController.h"

#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderServices.h"

#include <app/GeometryStrings.h>
#include <engine/fitz/PdfApi.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QInputDialog>
#include <QLabel>
#include <QSlider>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Fits the open document's pages to the reader's frame and turns scroll, paging, zoom and crop
// input into page positions. A relayout runs in two halves: preLayout records where the reader
// stands in units of the first page's extent, and reLayout applies the new frame and converts that
// record back into an offset. The code works in one of two layouts, chosen by isHorizontal(): in
// the horizontal one each page zooms itself, in the continuous one the outer scroll view zooms and
// the pages follow it. Shared lock flags keep offsets and zooms set by code from being handled as
// the user's input.
void layoutPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace

// ---- Layout ----

QRectF BookViewController::frameForPagingScrollView(bool screenOnly) const
{
    // The fallback is the primary screen's size at the origin, or 1280 by 800 when there is no
    // screen; it also serves until the scroll view exists.
    QScreen *screen = QGuiApplication::primaryScreen();
    QRectF r = screen ? QRectF(QPointF(0, 0), QSizeF(screen->size())) : QRectF(0, 0, 1280, 800);
    if (screenOnly || !m_pagingScrollView)
        return r;
    const QRectF given = ReaderHosts::pane(this)->frameForBookViewController(this);
    // Until the document pane lays readers out, a reader keeps the frame its view was given.
    return given.isNull() ? QRectF(m_pagingScrollView->geometry()) : given;
}

bool BookViewController::canTwoPageMode() const
{
    BookPages::TwoPageInput in;
    in.pdfOpen = m_pdfViewHandle != 0;
    in.horizontal = isHorizontal();
    in.scrollSize = m_pagingScrollView ? QSizeF(m_pagingScrollView->size()) : QSizeF();
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    in.noteMode = pane->noteMode();
    in.pageRatio = m_verticalPageRatio;
    in.readers = pane->bookViewControllerCount();
    return BookPages::canTwoPageMode(in);
}

// The margin is a tenth of the view's width, halved when two pages share it: a view 1000 wide
// gives 100, or 50 for a spread. Without a scroll view it is 0.
double BookViewController::scrollMarginWidth() const
{
    return (m_pagingScrollView ? m_pagingScrollView->width() : 0) * (twoPagesShown() ? 0.05 : 0.1);
}

// Device pixels per logical unit. Multiply by it only what goes to PDF_ResizeViewport;
// m_viewportSize and the view frames stay in logical units.
double BookViewController::getPdfScale()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QSizeF BookViewController::getPDFScreenSize(long long index) const
{
    // The horizontal layout has one slot size for all pages. The continuous one has a slot per
    // page, and an index outside the array falls back to the common size.
    QSizeF slot = m_viewportSize;
    if (!isHorizontal() && index >= 0 && index < m_viewportSizeArray.size())
        slot = m_viewportSizeArray.at(index);
    const int rotation = m_pdfViewHandle ? PDF_GetPageRotation(m_pdfViewHandle, pageNoFromIndex(index)) : 0;
    return BookPages::screenSize(mediaRectFromIndex(index), rotation, slot);
}

// Call this after m_viewportSize is set, since its width is what the slots are computed from. In
// the horizontal layout, or without a document, both arrays stay empty and getPDFScreenSize uses
// the common slot.
void BookViewController::calcViewportSizeArray()
{
    m_viewportSizeArray.clear();
    m_estimatedSlots.clear();
    if (!m_pdfViewHandle || isHorizontal())
        return;
    // Pages not read yet are laid out at the first page's size; tiling measures them as they
    // come near the view.
    QList<QPair<QRectF, int>> pages;
    const long long n = imageCount();
    pages.reserve(n);
    // One bit per page, clear at first; a set bit marks a slot whose size is an estimate rather
    // than measured.
    m_estimatedSlots.resize(n);
    for (long long i = 0; i < n; ++i) {
        int rotation = 0;
        bool estimated = false;
        pages << qMakePair(mediaRectFromIndex(i, &rotation, &estimated), rotation);
        if (estimated)
            m_estimatedSlots.setBit(i);
    }
    m_viewportSizeArray = BookPages::viewportSizes(pages, m_viewportSize.width());
}

// Takes the median over at most the first ten pages, so a single odd page, such as a wide cover,
// does not set the shape. The ratio is height over width: reLayout multiplies it by the view's
// width to get a page height.
void BookViewController::readPageShape()
{
    QList<double> ratios;
    const long long n = std::min(imageCount(), 10LL);
    for (long long i = 0; i < n; ++i)
        ratios << BookPages::pageRatio(mediaRectFromIndex(i),
                                       PDF_GetPageRotation(m_pdfViewHandle, pageNoFromIndex(i)));
    m_verticalPageRatio = BookPages::medianRatio(ratios);
}

void BookViewController::setZoomLimits()
{
    // In the horizontal layout equal limits of 1.0 pin the outer view, leaving zoom to the page
    // views. Call this again whenever the layout direction changes.
    const bool zoomable = !isHorizontal();
    m_pagingScrollView->setMinimumZoomScale(zoomable ? 0.5 : 1.0);
    m_pagingScrollView->setMaximumZoomScale(zoomable ? 20.0 : 1.0);
}

// Must run before the frame, the zoom or the layout direction changes, because it measures the old
// state; m_kept is what reLayout later turns into the new offset.
void BookViewController::preLayout()
{
    // Boxes and cuts are framed for the page as it is shown: a frame that moves closes them,
    // what they hold stored, rather than leave their frames where the pages no longer are.
    const QRectF next = frameForPagingScrollView(false);
    const QRectF now = m_pagingScrollView->geometry();
    // Differences below one unit are ignored, so the rounding in toRect() does not count as a
    // move.
    const auto moved = [](double a, double b) { return std::abs(a - b) >= 1.0; };
    if (moved(next.left(), now.left()) || moved(next.top(), now.top()) || moved(next.right(), now.right())
        || moved(next.bottom(), now.bottom())) {
        closeRectCut();
        closeTextBox();
        closeImageBox();
    }
    // The first page's extent along the scroll axis is the unit of measure, and is multiplied by
    // the zoom only in the continuous layout.
    const QRectF f = frameForPageAtIndex(0);
    const double z = isHorizontal() ? 1.0 : zoom();
    const double extent = (isHorizontal() ? f.width() : f.height()) * z;
    const QPointF o = m_pagingScrollView->contentOffset();
    m_kept = BookPages::positionBefore(isHorizontal() ? o.x() : o.y(), extent);
}

// Expects m_kept from a preceding preLayout. Unless forced, it does nothing for a frame that has
// not moved, and a locked layout only gets the new geometry, its pages left as they are.
void BookViewController::reLayout(bool force)
{
    const QRectF next = frameForPagingScrollView(false);
    const QRectF now = m_pagingScrollView->geometry();
    if (!force && m_lockLayout) {
        m_pagingScrollView->setGeometry(next.toRect());
        return;
    }
    const auto near = [](double a, double b) { return std::abs(a - b) < 1.0; };
    if (!force && near(next.left(), now.left()) && near(next.top(), now.top())
        && near(next.right(), now.right()) && near(next.bottom(), now.bottom()))
        return;
    // Both flags go up before setGeometry, which can itself cause scroll and resize calls while
    // the sizes below are still the old ones.
    m_resizing = true;
    m_lockTilePages = true;
    if (next != now)
        m_pagingScrollView->setGeometry(next.toRect());
    const QSizeF b = m_pagingScrollView->size();
    if (m_pdfViewHandle) {
        // In the continuous layout the height follows from the width: a ratio of 1.4 in a view 800
        // wide gives 1120, and at a scale of 2 the engine gets 1600 by 2240 pixels. A spread
        // halves the width.
        double h = isHorizontal() ? b.height() : m_verticalPageRatio * b.width();
        double w = b.width() * (twoPagesShown() ? 0.5 : 1.0);
        const double s = getPdfScale();
        PDF_ResizeViewport(m_pdfViewHandle, int(w * s), int(h * s));
        // Set before calcViewportSizeArray, which reads the width from it.
        m_viewportSize = QSizeF(w, h);
        calcViewportSizeArray();
        // Pages of the new size: as many workers as their images allow, once widened.
        if (m_queue->maxThreadCount() > 1)
            delayResumeQueue();
    } else {
        m_viewportSize = b;
    }
    m_lockPdfZoom = true;
    const QSizeF content = contentSizeForPagingScrollView();
    if (isHorizontal()) {
        m_pagingScrollView->setContentSize(content);
    } else {
        // The content size already includes the zoom, while the scroll view wants the unzoomed
        // base: 1600 by 9000 at zoom 2 is passed on as 800 by 4500.
        const double z = zoom();
        m_pagingScrollView->setZoomViewBaseSize(QSizeF(content.width() / z, content.height() / z));
    }
    m_lockPdfZoom = false;
    m_verticalZoomView->setGeometry(QRect(m_verticalZoomView->pos(), content.toSize()));
    m_lockTilePages = false;
    if (m_pdfViewHandle) {
        for (PDFPageScrollView *p : visiblePages()) {
            p->setCacheImage(true);
            configurePageForIndex(p, (long long)p->index());
            p->setCacheImage(false);
        }
    }
    // Measured again because the first page now has its new extent; the kept position is scaled by
    // that, so the same place in the text is found at the new size.
    const QRectF f = frameForPageAtIndex(0);
    const double z = isHorizontal() ? 1.0 : zoom();
    const double pos = BookPages::positionAfter(m_kept, (isHorizontal() ? f.width() : f.height()) * z);
    // With the delegate locked, scrollViewDidScroll returns at once, so this offset neither tiles
    // pages halfway through nor is stored as a place the user scrolled to.
    m_lockScrollDelegate = true;
    // Across the page, the continuous layout restores the fraction of the content width last
    // recorded by scrolling, which holds at any width.
    if (isHorizontal())
        m_pagingScrollView->setContentOffset(QPointF(pos, 0));
    else
        m_pagingScrollView->setContentOffset(QPointF(content.width() * m_horizontalFraction, pos));
    m_lockScrollDelegate = false;
    noteLineRefreshSoon(0.2, {{QStringLiteral("NotesDirty"), true}});
    m_resizing = false;
    tilePages();
    // The pages were configured before the offset above put them where they show, so their
    // excerpt layers laid out tiles for no visible area; the offset set without the scroll
    // delegate lays none out again, as a scroll would.
    if (m_pdfViewHandle) {
        for (PDFPageScrollView *p : visiblePages()) {
            if (PDFPageView *v = p->imageView())
                v->layoutTiles();
        }
    }
}

// The order matters: reLayout changes the geometry that preLayout has to measure first.
void BookViewController::layoutBookView(bool force)
{
    preLayout();
    reLayout(force);
}

void BookViewController::transLayoutDir()
{
    // Strokes still in the handwriting layer are stored on their pages first: the pages are
    // about to be laid out anew under it.
    closeHighlightEdit(true);
    // A blank page has no place of its own in the other layout: land on the page before it.
    int target = m_currPageNo;
    int count = 0;
    if (m_pdfViewHandle)
        PDF_GetPageCount(m_pdfViewHandle, &count);
    // Blank pages are numbered above the document's own page count, so lower numbers are settled
    // without searching the list.
    const auto isBlank = [this, count](int pageNo) {
        if (pageNo <= count)
            return false;
        for (const BlankEntry &b : m_pm.blanks) {
            if (b.blankPageNo == pageNo)
                return true;
        }
        return false;
    };
    // Steps back one index at a time, since several blanks can follow each other. At index 0 or
    // below there is nothing earlier, and the target stays as it is.
    while (isBlank(target)) {
        const long long first = indexFromPageNo(target);
        if (first <= 0)
            break;
        target = pageNoFromIndex(first - 1);
    }
    // Has to come before the two mode flags flip, because it measures along the axis of the layout
    // being left.
    preLayout();
    m_viewmode = m_viewmode ? 0 : 1;
    m_pageLayout = m_pageLayout ? 0 : 1;
    setZoomLimits();
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    // The mode is remembered under separate keys for a lone reader in study modes up to 1 and for
    // the other cases, so a choice made in one does not overwrite the other.
    const bool wide = pane->bookViewControllerCount() == 1 && ReaderHosts::board(this)->studyMode() <= 1;
    ReaderStore::shared().setUiStatusValue(wide ? QStringLiteral("bookviewmode_new")
                                                : QStringLiteral("narrowbookviewmode"),
                                           m_viewmode);
    if (m_pdfViewHandle) {
        m_pagingScrollView->setPagingEnabled(isHorizontal());
        m_verticalZoomView->setVisible(!isHorizontal());
        // Without the lock this reset would run scrollViewDidZoom, which places pages and asks for
        // a layout while the switch is half done.
        m_lockScrollDelegate = true;
        m_pagingScrollView->setZoomScale(1.0);
        m_lockScrollDelegate = false;
    }
    // The paged layout starts on a page edge, so no part-page remainder is carried over.
    if (isHorizontal())
        m_kept.fraction = 0;
    removeAllPages();
    // Blanks split their host pages only in the continuous layout.
    refreshBlanksAfterLayoutChanged(false);
    // Forced, because the frame is usually unchanged by a switch and reLayout would otherwise
    // return early.
    reLayout(true);
    // The index is looked up only now: the page number survives the switch, but splitting host
    // pages around blanks can shift the indexes.
    setPageAtIndex(indexFromPageNo(target));
    tilePages();
    noteLineRefreshSoon(0.2);
}

void BookViewController::refreshTheme()
{
    closeHighlightEdit(true);
    removeAllPages();
    if (m_pdfViewHandle)
        PDF_CleanUp(m_pdfViewHandle);
    tilePages();
    // The chapter page is no tiled page: it is shown again in the new colours where it stood.
    applyEpubColours();
    noteLineRefreshSoon(0.2, {{QStringLiteral("NotesDirty"), true}});
}

// ---- Crop ----

void BookViewController::applyCrop(QRectF cropInViewForm)
{
    // The rectangle is normalised before the comparison, so a crop that comes out the same is
    // neither stored nor laid out again.
    const QRectF next = BookPages::cropInView(cropInViewForm);
    if (next == m_pdfCropRect)
        return;
    // Taken before the relayout below, which ends by going back to this index.
    const long long index = m_currPageIndex;
    m_resizing = true;
    m_pdfCropRect = next;
    if (validateCurrBook()) {
        ReaderStore &store = ReaderStore::shared();
        if (currRealTopicId().isEmpty()) {
            // Read without a notebook, the crop is kept with the settings, where the next
            // opening looks when no notebook has one; it would be gone at the next start.
            QVariantMap crops = store.settingsCropMaps();
            crops.insert(m_book->md5, next);
            store.setSettingsCropMaps(crops);
        } else {
            // The whole options map is read, changed and written back, so the notebook's other
            // options and the crops of other books, keyed by md5, are kept. The rectangle is
            // stored here as a string, unlike in the settings.
            QVariantMap options = store.topicOptions(currRealTopicId());
            QVariantMap crops = options.value(QStringLiteral("cropmaps")).toMap();
            crops.insert(m_book->md5, NSStringFromCGRect(next));
            options.insert(QStringLiteral("cropmaps"), crops);
            store.setTopicOptions(currRealTopicId(), options);
        }
    }
    if (m_pdfViewHandle) {
        PDF_SetCropRect(m_pdfViewHandle, next.x(), next.y(), next.width(), next.height());
        PDF_RelayoutView(m_pdfViewHandle, -1.0f, 0);
        publishSnapshot();
        // The pieces of split pages are fractions of the cropped page: lay them out again.
        if (!m_pm.blanks.isEmpty())
            refreshBlanksAfterLayoutChanged(true);
        // The crop changes the pages' proportions, so the median is taken again before any height
        // is derived from it.
        readPageShape();
        const QSizeF b = m_pagingScrollView->size();
        const double s = getPdfScale();
        // This is the slot for a single horizontal page, whose viewport size a crop does not
        // change; the branches below replace it for the continuous layout and for spreads.
        m_viewportSize = b;
        if (!isHorizontal()) {
            const double h = m_verticalPageRatio * b.width();
            PDF_ResizeViewport(m_pdfViewHandle, int(b.width() * s), int(h * s));
            m_viewportSize = QSizeF(b.width(), h);
        } else if (twoPagesShown()) {
            PDF_ResizeViewport(m_pdfViewHandle, int(b.width() / 2 * s), int(b.height() * s));
            m_viewportSize = QSizeF(b.width() / 2, b.height());
        }
        calcViewportSizeArray();
        removeAllPages();
        const QSizeF content = contentSizeForPagingScrollView();
        if (isHorizontal())
            m_pagingScrollView->setContentSize(content);
        else
            m_pagingScrollView->setZoomViewBaseSize(content / zoom());
        setPageAtIndex(index);
        tilePages();
    }
    m_resizing = false;
}

// ---- Scrolling and zoom ----

void BookViewController::scrollViewDidScroll(ZoomingScrollView *view)
{
    // Offsets set by this code under the lock stop here, as do calls from scroll views other than
    // the outer one.
    if (m_lockScrollDelegate || view != m_pagingScrollView)
        return;
    closeHighlightEditOnMovement(false);
    scrollViewDidScrollDisableMenu(true);
}

void BookViewController::scrollViewDidScrollDisableMenu(bool disableMenu)
{
    Q_UNUSED(disableMenu)
    // A look-up shown over a word would stay while the word moves away.
    dismissReference();
    // A document the library lost while it stayed open keeps no place or settings.
    const bool recorded = validateCurrBook();
    if (!isHorizontal() && recorded && !m_lockTilePages) {
        // The sideways position is kept as a fraction: an offset of 200 in content 1000 wide gives
        // 0.2, which reLayout multiplies by the new width. Changes up to 0.001 are not written.
        // The value is saved as text through setFontName under the book's md5.
        const double width = m_pagingScrollView->contentSize().width();
        const double r = width > 0 ? m_pagingScrollView->contentOffset().x() / width : 0;
        if (std::abs(r - m_horizontalFraction) > 0.001) {
            m_horizontalFraction = r;
            ReaderStore::shared().setFontName(m_book->md5, QString::number(r));
        }
    }
    // Tiling may move or resize views, and the lock keeps that from calling back into this method.
    // Afterwards the lock is open, whatever it was before.
    m_lockScrollDelegate = true;
    tilePages();
    m_lockScrollDelegate = false;
    if (m_pdfViewHandle) {
        for (PDFPageScrollView *p : visiblePages()) {
            if (p->imageView())
                p->imageView()->layoutTiles();
        }
    }
    ReaderStudyBoard *board = ReaderHosts::board(this);
    // The place is not stored while the board is loading, when scrolling does not come from
    // reading, nor in study modes above 2.
    if (board->studyMode() <= 2 && !board->loading() && recorded)
        storeReadingPosition();
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    if (pane->noteMode())
        noteLineRefreshSoon(0.05, {{QStringLiteral("inScroll"), true}});
    if (pane->summaryViewShown()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Refreshes at once if the last was over 500 ms ago; otherwise one named call 200 ms later
        // covers the end of a quick scroll.
        if (!m_lastTOCRefreshDate.isValid() || m_lastTOCRefreshDate.msecsTo(now) > 500)
            refreshFocusOfTOC();
        else
            DelayedCall::perform(this, QStringLiteral("refreshFocusOfTOC"), 200,
                                 [this] { refreshFocusOfTOC(); });
    }
}

// Stores the page and, in the continuous layout, how far down it the centre of the view lies. A
// centre 300 down a page view 1200 high gives 0.25; the horizontal layout stores 0.
void BookViewController::storeReadingPosition()
{
    if (!m_location)
        return;
    m_location->currpage = pageNoFromIndex(m_currPageIndex);
    double percent = 0;
    if (!isHorizontal()) {
        const QRectF visible = m_pagingScrollView->visibleContentRect();
        PDFPageScrollView *page = currPageViewOfPoint(visible.center());
        // The centre may fall between pages or on a neighbour of the current page; the fraction
        // then stays 0 instead of describing a different page from the one stored.
        if (page && page->imageView() && page->imageView()->pageNo() == m_currPageNo) {
            const QPointF local = page->imageView()->mapFrom(
                m_pagingScrollView, widgetPoint(visible.center()).toPoint());
            const double h = page->imageView()->height();
            percent = h > 0 ? std::clamp(local.y() / h, 0.0, 1.0) : 0;
        }
    }
    m_location->currpagepercent = percent;
    layoutPost(QStringLiteral("UpdateUserActivityDic"), this);
    layoutPost(QStringLiteral("SetNotebookViewUserActivity"), this);
}

// In the continuous layout each page's limits are both pinned to the outer zoom, so a page cannot
// zoom on its own. The limits are set before the scale so that it falls within them.
void BookViewController::applyZoomToPages()
{
    if (isHorizontal())
        return;
    for (PDFPageScrollView *p : visiblePages()) {
        const double z = zoom();
        placePage(p, (long long)p->index());
        p->setMinimumZoomScale(z);
        p->setMaximumZoomScale(z);
        p->setZoomScale(z);
    }
}

void BookViewController::scrollViewDidZoom(ZoomingScrollView *view)
{
    if (m_lockScrollDelegate || view != m_pagingScrollView || !m_pdfViewHandle)
        return;
    closeHighlightEditOnMovement(false);
    dismissReference();
    // In the horizontal layout the factor comes from the page views, through didZoom.
    if (!isHorizontal())
        setPdfZoomScale(float(zoom()));
    applyZoomToPages();
    // A zoom lays the reader's view out anew (its content changed size).
    viewWillLayoutSubviews();
    // A pinch reports many steps; under one name they leave a single tile layout, 10 ms after the
    // last.
    DelayedCall::perform(this, QStringLiteral("layoutTilesAfterZoom"), 10, [this] {
        for (PDFPageScrollView *p : visiblePages()) {
            if (p->imageView())
                p->imageView()->layoutTiles();
        }
    });
}

void BookViewController::scrollViewWillBeginDragging(ZoomingScrollView *view)
{
    checkPopupMenuClear();
    if (view != m_pagingScrollView)
        return;
    // A zero backup means that no limits are saved. It is reset only when no drag is under way, so
    // a repeated begin keeps the limits already saved.
    if (!m_inDragging)
        m_backMaxZoom = m_backMinZoom = 0;
    if (!m_inZooming) {
        // Saved once per drag, before the limits are pinned; saving again would record the pinned
        // values. With limits of 0.5 and 20 at zoom 1.5, both become 1.5 until the drag ends.
        // During a pinch the limits are left alone.
        if (m_backMaxZoom == 0) {
            m_backMaxZoom = m_pagingScrollView->maximumZoomScale();
            m_backMinZoom = m_pagingScrollView->minimumZoomScale();
        }
        m_pagingScrollView->setMinimumZoomScale(zoom());
        m_pagingScrollView->setMaximumZoomScale(zoom());
    }
    m_inDragging = true;
    closeHighlightEditOnMovement(true);
    dismissReference();
    if (ReaderHosts::isMainReader(this)) {
        // An opening still pending from the previous drag would bring the badges back in the
        // middle of this one.
        DelayedCall::cancel(this, QStringLiteral("delayOpenFootBadge"));
        layoutPost(QStringLiteral("CloseAllFootBadge"), this);
    }
}

void BookViewController::scrollViewDidEndDraggingWillDecelerate(ZoomingScrollView *view, bool)
{
    if (view != m_pagingScrollView)
        return;
    m_inDragging = false;
    // Both are zero when the drag began during a pinch; nothing was pinned then, so nothing is
    // restored.
    if (m_backMaxZoom > 0 && m_backMinZoom > 0) {
        m_pagingScrollView->setMinimumZoomScale(m_backMinZoom);
        m_pagingScrollView->setMaximumZoomScale(m_backMaxZoom);
    }
    if (ReaderHosts::isMainReader(this))
        DelayedCall::perform(this, QStringLiteral("delayOpenFootBadge"), 500,
                             [this] { layoutPost(QStringLiteral("OpenAllFootBadge"), this); });
    if (m_inkLayer)
        triggleDelayCloseHighlightEdit();
}

void BookViewController::scrollViewWillBeginZooming(ZoomingScrollView *view, QWidget *)
{
    if (view != m_pagingScrollView)
        return;
    // Set only in the continuous layout, where the outer view zooms; scrollViewWillBeginDragging
    // reads it so as not to pin the zoom limits under a running pinch.
    if (!isHorizontal())
        m_inZooming = true;
    closeHighlightEditOnMovement(true);
}

void BookViewController::scrollViewDidEndZoomingAtScale(ZoomingScrollView *view, QWidget *, double)
{
    if (view != m_pagingScrollView)
        return;
    if (!isHorizontal())
        m_inZooming = false;
    if (m_inkLayer)
        triggleDelayCloseHighlightEdit();
}

QWidget *BookViewController::viewForZoomingInScrollView(ZoomingScrollView *view)
{
    // isHidden() asks for the widget's own state, so the answer does not change while a parent is
    // not shown. Returning null means the outer view has nothing to zoom, as in the horizontal
    // layout.
    if (view == m_pagingScrollView && m_pdfViewHandle && !m_verticalZoomView->isHidden())
        return m_verticalZoomView;
    return nullptr;
}

void BookViewController::didZoom(PDFPageScrollView *page, float zoomScale)
{
    // m_aligningPages is up while alignSpreadWith moves the other page, whose own reports would
    // otherwise make it the leader and send the change back.
    if (m_lockScrollDelegate || m_aligningPages)
        return;
    checkPopupMenuClear();
    if (isHorizontal()) {
        setPdfZoomScale(zoomScale);
        alignSpreadWith(page);
    }
}

void BookViewController::didScroll(PDFPageScrollView *page)
{
    if (m_lockScrollDelegate || m_aligningPages)
        return;
    alignSpreadWith(page);
    noteLineRefreshSoon(0.2);
}

// The page passed in leads, and the other pages in view take its zoom and offset. Does nothing
// outside a two-page spread.
void BookViewController::alignSpreadWith(PDFPageScrollView *page)
{
    if (!page || !isHorizontal() || !twoPagesShown() || !m_pagingScrollView)
        return;
    const QRectF shown = m_pagingScrollView->visibleContentRect();
    // The earlier value is put back at the end, so a nested call does not lift the guard of the
    // outer one.
    const bool aligning = std::exchange(m_aligningPages, true);
    for (PDFPageScrollView *p : visiblePages()) {
        if (p == page || !frameForPageAtIndex((long long)p->index()).intersects(shown))
            continue;
        // The zoom is matched first, because the maximum offset read next depends on it.
        if (std::abs(p->zoomScale() - page->zoomScale()) > 1e-9)
            p->setZoomScale(page->zoomScale());
        // The same part of each page, as far as the other page reaches.
        const QPointF max = p->maximumContentOffset();
        const QPointF o = page->contentOffset();
        // A leader at 400 down moves a page that reaches only 250 to 250.
        p->setContentOffset(QPointF(std::clamp(o.x(), 0.0, max.x()), std::clamp(o.y(), 0.0, max.y())));
    }
    m_aligningPages = aligning;
}

void BookViewController::zoomAboutContentPoint(double z, QPointF point)
{
    m_pagingScrollView->zoomAroundPoint(z, widgetPoint(point));
}

// Toggles between 1.0 and 1.8 about the point, given in content coordinates. Points outside the
// visible part are ignored, as is the whole call in display mode 0.
void BookViewController::smartZoomAt(QPointF point)
{
    if (!m_pdfViewHandle || ReaderHosts::board(this)->displayMode() == 0)
        return;
    if (!m_pagingScrollView->visibleContentRect().contains(point))
        return;
    if (isHorizontal()) {
        PDFPageScrollView *page = currPageViewOfPoint(point);
        if (!page)
            return;
        // Any factor other than 1 goes back to 1 first, so a page pinched to 1.3 is reset rather
        // than enlarged.
        if (m_pdfZoomScale != 1.0f) {
            page->setZoomScale(1.0);
            setPdfZoomScale(1.0f);
            return;
        }
        page->zoomAroundPoint(1.8, page->mapFrom(m_pagingScrollView, widgetPoint(point)));
        setPdfZoomScale(1.8f);
        return;
    }
    // Only a zoom of exactly 1.0 is enlarged; 0.7 and 3.0 both return to 1.0.
    const double next = zoom() == 1.0 ? 1.8 : 1.0;
    const QPointF w = widgetPoint(point);
    m_pagingScrollView->zoomAroundPoint(next, w);
    const QPointF o = m_pagingScrollView->contentOffset();
    // Zooming about a point near the top or left edge can leave a negative offset, which is
    // brought back to 0.
    m_pagingScrollView->setContentOffset(QPointF(std::max(0.0, o.x()), std::max(0.0, o.y())));
}

void BookViewController::verticalPageup()
{
    // The step keeps 100 units of the previous view in sight: a view 900 high moves by 800.
    verticalScrollup(m_pagingScrollView->height() - 100);
}

void BookViewController::verticalPagedown()
{
    verticalScrolldown(m_pagingScrollView->height() - 100);
}

void BookViewController::verticalScrollup(double step)
{
    if (m_viewmode != 1)
        return;
    const QPointF o = m_pagingScrollView->contentOffset();
    m_pagingScrollView->setContentOffset(QPointF(o.x(), std::max(0.0, o.y() - step)));
}

void BookViewController::verticalScrolldown(double step)
{
    if (m_viewmode != 1)
        return;
    const QPointF o = m_pagingScrollView->contentOffset();
    const double limit = m_pagingScrollView->contentSize().height() - m_pagingScrollView->height();
    // The limit is negative when the content is shorter than the view, hence the outer maximum of
    // 0. From 700 with a step of 800, content 2000 high in a view of 900 stops at 1100 instead of
    // 1500.
    m_pagingScrollView->setContentOffset(QPointF(o.x(), std::max(0.0, std::min(o.y() + step, limit))));
}

void BookViewController::noteLineRefreshSoon(double seconds, const QVariantMap &params)
{
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    // Requests made outside note mode, or while relayout is locked, are dropped and not kept for
    // later.
    if (!pane->noteMode() || pane->lockBookRelayout())
        return;
    // In sync mode, or with a delay of 0, the refresh runs before this returns and without the
    // asyncUpdate mark.
    if (m_syncmode || seconds == 0) {
        refreshNoteline(params);
        return;
    }
    // One pending refresh per kind: a burst of scrolls gives one refresh after the last, and
    // does not swallow the relayout's request to rebuild the rows.
    QVariantMap delayed = params;
    delayed.insert(QStringLiteral("asyncUpdate"), true);
    // The name is built from the keys alone, so NotesDirty and inScroll requests wait separately,
    // while two with the same keys share one slot whatever their values. The asyncUpdate key is
    // left out of it.
    QStringList kind = params.keys();
    kind.sort();
    const QString name = kind.isEmpty() ? QStringLiteral("refreshNoteline")
                                        : QStringLiteral("refreshNoteline|") + kind.join(QLatin1Char('|'));
    DelayedCall::perform(this, name, int(seconds * 1000), [this, delayed] { refreshNoteline(delayed); });
}
