// SPDX-License-Identifier: AGPL-3.0-or-later
// Page indices, slot frames and page tiling: only the page views near the visible area exist.
#include "reader/BookViewController.h"

#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderInk.h"
#include "reader/ReaderServices.h"

#include <engine/fitz/PdfApi.h>
#include <model/QlDocIdentity.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/LargeImage.h>
#include <platform/foundation/ProcessMemory.h>

#include <QSet>

#include <utility>

long long BookViewController::imageCount() const
{
    if (!m_pdfViewHandle)
        return 0;
    if (!m_pm.map.isEmpty())
        return m_pm.map.size();
    int count = 0;
    PDF_GetPageCount(m_pdfViewHandle, &count);
    return count;
}

QList<long long> BookViewController::indicesFromPageNo(int pageNo) const
{
    return BookPages::indicesFromPageNo(m_pm.map, pageNo);
}

long long BookViewController::indexFromPageNo(int pageNo) const
{
    return BookPages::indexFromPageNo(m_pm.map, pageNo);
}

QRectF BookViewController::frameForPageAtIndex(long long index) const
{
    return BookPages::frameForPageAtIndex(index, isHorizontal(), m_viewportSize, m_viewportSizeArray);
}

double BookViewController::zoom() const
{
    return m_pagingScrollView ? m_pagingScrollView->zoomScale() : 1.0;
}

void BookViewController::applyPagingContentSize()
{
    if (!m_pagingScrollView)
        return;
    const QSizeF content = contentSizeForPagingScrollView();
    const bool locked = std::exchange(m_lockPdfZoom, true);
    if (isHorizontal()) {
        m_pagingScrollView->setContentSize(content);
    } else {
        // The pages scroll by moving the zoom view: its place is the scroll position.
        const double z = zoom();
        m_pagingScrollView->setZoomViewBaseSize(QSizeF(content.width() / z, content.height() / z));
    }
    m_lockPdfZoom = locked;
    if (m_verticalZoomView)
        m_verticalZoomView->setGeometry(QRect(m_verticalZoomView->pos(), content.toSize()));
}

QSizeF BookViewController::contentSizeForPagingScrollView() const
{
    return BookPages::contentSize(isHorizontal(), imageCount(), m_viewportSize,
                                  m_viewportSizeArray, zoom());
}

QList<PDFPageScrollView *> BookViewController::visiblePages() const
{
    QList<PDFPageScrollView *> out;
    for (const QPointer<PDFPageScrollView> &p : m_visiblePages) {
        if (p)
            out << p.data();
    }
    return out;
}

bool BookViewController::isDisplayingPageForIndex(long long index) const
{
    for (PDFPageScrollView *p : visiblePages()) {
        if ((long long)p->index() == index)
            return true;
    }
    return false;
}

void BookViewController::dropPage(PDFPageScrollView *page)
{
    // Taking the page image down also takes it out of its scroll view: it is deleted here.
    if (PDFPageView *image = page->imageView()) {
        image->removeFromSuperview();
        image->deleteLater();
    }
    page->hide();
    page->setControllerThatObserves(nullptr);
    page->deleteLater();
}

void BookViewController::removeAllPages()
{
    for (PDFPageScrollView *p : visiblePages())
        dropPage(p);
    m_visiblePages.clear();
}

void BookViewController::placePage(PDFPageScrollView *page, long long index)
{
    const QRectF f = frameForPageAtIndex(index);
    if (isHorizontal()) {
        if (page->parentWidget() != m_pagingScrollView)
            page->setParent(m_pagingScrollView);
        ZoomingScrollView::setContentPosition(page, f.topLeft());
        page->resize(f.size().toSize());
    } else {
        if (page->parentWidget() != m_verticalZoomView)
            page->setParent(m_verticalZoomView);
        const double z = zoom();
        page->setGeometry(QRectF(f.topLeft() * z, f.size() * z).toRect());
    }
}

void BookViewController::configurePageForIndex(PDFPageScrollView *page, long long index)
{
    // The page's notes are looked up under the record the library has now (one made anew
    // under the same identity has the document's new form of it).
    validateCurrBook();
    page->setReader(this);
    page->setIndex((unsigned long long)index);
    page->setScrollEnabled(isHorizontal());
    placePage(page, index);
    page->displayImagePdfViewHasAnno(getPDFScreenSize(index), m_pdfViewHandle, false);
    // The notes of the slot come from the notebook each time a page view is configured.
    if (PDFPageView *v = page->imageView())
        v->setBookNotes(notesOfPage(v->pageNo()));
    // White space is no page of the document: a screen reader says what it is and how to
    // reach its commands. A page is named as the page label names it, so the pieces of a page
    // split about space are heard as that page.
    if (PDFPageView *v = page->imageView(); v && isPageNoWhiteBlank(int(v->pageNo()))) {
        page->setAccessibleLabel(
            tr("Writing space"),
            tr("Click at its right edge for its menu; drag the bar at its top or bottom edge to resize it"));
    } else {
        int count = 0;
        PDF_GetPageCount(m_pdfViewHandle, &count);
        page->setAccessibleLabel(BookPages::pageName(int(index) + 1, pageNoFromIndex(index), count),
                                 PDFPageScrollView::pageDescription());
    }
    if (isHorizontal()) {
        page->setZoomScale(m_pdfZoomScale);
    } else {
        // The page carries the reader's zoom itself (see pagingZoomScale()).
        const double z = zoom();
        page->setMinimumZoomScale(z);
        page->setMaximumZoomScale(z);
        page->setZoomScale(z);
    }
    page->setControllerThatObserves(this);
    page->show();
    refreshSelection(page);
    // A fresh page view has no excerpt layer drawn yet: without this its highlights stay
    // missing until some later change to a note redraws the page.
    if (PDFPageView *v = page->imageView()) {
        v->refreshUserLayer();
        v->refreshPaintViews();
    }
}

void BookViewController::tilePages()
{
    if (m_lockTilePages || !m_pagingScrollView || !m_pdfViewHandle)
        return;
    if (ReaderDocumentPane *pane = ReaderHosts::pane(this);
        pane->lockBookRelayout() || pane->sideNoteEditorCoversPages())
        return;
    const bool oldLock = m_lockTilePages;
    m_lockTilePages = true;

    QRectF b = m_pagingScrollView->visibleContentRect();
    if (!isHorizontal()) {
        const double z = zoom();
        b = QRectF(b.topLeft() / z, b.size() / z);
    }
    const QRectF f = frameForPageAtIndex(m_currPageIndex);
    BookPages::TileInput in;
    in.horizontal = isHorizontal();
    in.low = isHorizontal() ? b.left() : b.top();
    in.high = isHorizontal() ? b.left() + b.width() : b.top() + b.height();
    in.extent = isHorizontal() ? f.width() : f.height();
    in.lowMemory = m_lowMemoryMode;
    in.twoPage = twoPagesShown();
    in.count = imageCount();
    in.sizes = m_viewportSizeArray;
    BookPages::TileRange r = BookPages::tileRange(in);
    if (!isHorizontal() && measureEstimatedSlots(r.first - 1, r.last + 1, r.anchor)) {
        const double z = zoom();
        b = m_pagingScrollView->visibleContentRect();
        b = QRectF(b.topLeft() / z, b.size() / z);
        in.low = b.top();
        in.high = b.top() + b.height();
        in.extent = frameForPageAtIndex(m_currPageIndex).height();
        in.sizes = m_viewportSizeArray;
        r = BookPages::tileRange(in);
    }
    m_lastRange = r;
    m_lockSlider = true;

    // Pages with strokes the handwriting layer still holds (the stroke view keeps them up to
    // 3 s): one of them leaving the range stores them at once, while the page is still there.
    QSet<int> pendingInk;
    if (m_inkLayer && strokeViewDrawsInk()) {
        const QString md5 = currBookMd5Real();
        for (const QVariant &v : m_inkLayer->drawActionList()) {
            const QVariantMap a = v.toMap();
            if (!md5.isEmpty() && QlDocIdentity::isEqualToMd5(a.value(QStringLiteral("bookmd5")).toString(), md5))
                pendingInk.insert(a.value(QStringLiteral("pageNo")).toInt());
        }
    }
    bool inkStored = false;

    // Drop what left the range; nothing is reused.
    bool dropped = false;
    for (PDFPageScrollView *p : visiblePages()) {
        const long long i = (long long)p->index();
        if (i >= r.first && i <= r.last)
            continue;
        if (PDFPageView *image = p->imageView()) {
            if (!inkStored && pendingInk.contains(int(image->pageNo()))) {
                closeHighlightEdit(true);
                inkStored = true;
            }
            // A box selected on the page goes with it: left selected it would keep the pen
            // from drawing, and Delete would remove a box no one sees. Typed words are kept.
            if (m_editingImageBox && m_editingImageBox->pageView == image)
                closeImageBox();
            if (m_editingTextBox && m_editingTextBox->pageView == image)
                closeTextBox();
        }
        dropPage(p);
        m_visiblePages.removeAll(p);
        dropped = true;
    }
    m_visiblePages.removeAll(nullptr);
    // What a page and its drawing held is scattered through the heap, and the next page's
    // drawing rarely fits the same holes: the heap's free pages go back while it draws.
    if (dropped) {
        ProcessMemory::returnFreedPagesSoon();
        // The dropped page's image buffer serves the next page drawn at its size; once the
        // reading stops for a while it goes back to the system.
        DelayedCall::perform(this, QStringLiteral("dropPageImageBuffers"), 2000, [this] {
            if (m_pageImageBuffers)
                m_pageImageBuffers->drop();
        });
    }

    // Create what entered it, the slot under the leading edge first.
    QList<long long> pending;
    for (long long i = r.first; i <= r.last; ++i) {
        if (!isDisplayingPageForIndex(i))
            pending << i;
    }
    if (pending.removeOne(r.anchor))
        pending.prepend(r.anchor);
    for (long long i : pending) {
        auto *page = new PDFPageScrollView(isHorizontal() ? static_cast<QWidget *>(m_pagingScrollView)
                                                          : m_verticalZoomView);
        page->setGeometry(0, 0, 100, 100);
        m_visiblePages << page;
        configurePageForIndex(page, i);
    }
    if (in.count > 0)
        gotoPageAtIndex(std::clamp(r.centre, 0LL, in.count - 1));

    m_lockTilePages = oldLock;
    m_lockSlider = false;
    refreshBlankDragLayers();
}

bool BookViewController::measureEstimatedSlots(long long first, long long last, long long anchor)
{
    if (isHorizontal() || m_estimatedSlots.isEmpty())
        return false;
    first = std::max(first, 0LL);
    last = std::min(last, (long long)m_estimatedSlots.size() - 1);
    QList<QPair<long long, QSizeF>> measured;
    for (long long i = first; i <= last; ++i) {
        if (!m_estimatedSlots.testBit(i))
            continue;
        m_estimatedSlots.clearBit(i);
        int rotation = 0;
        const QRectF media = mediaRectFromIndex(i, &rotation, nullptr);
        measured << qMakePair(i, BookPages::viewportSizes({qMakePair(media, rotation)},
                                                          m_viewportSize.width())
                                     .constFirst());
    }
    const std::optional<double> grown = BookPages::correctSizes(&m_viewportSizeArray, measured, anchor);
    if (!grown)
        return false;
    const double z = zoom();
    const QSizeF content = contentSizeForPagingScrollView();
    m_lockPdfZoom = true;
    m_pagingScrollView->setZoomViewBaseSize(QSizeF(content.width() / z, content.height() / z));
    m_lockPdfZoom = false;
    m_verticalZoomView->setGeometry(QRect(m_verticalZoomView->pos(), content.toSize()));
    if (*grown != 0) {
        const QPointF o = m_pagingScrollView->contentOffset();
        m_lockScrollDelegate = true;
        m_pagingScrollView->setContentOffset(QPointF(o.x(), o.y() + *grown * z));
        m_lockScrollDelegate = false;
    }
    // Pages below a corrected slot moved with it.
    for (PDFPageScrollView *p : visiblePages()) {
        p->setCacheImage(true);
        configurePageForIndex(p, (long long)p->index());
        p->setCacheImage(false);
    }
    return true;
}

void BookViewController::setPageAtIndex(long long index)
{
    // A jump (contents, search, link, go-to) stores what the handwriting layer still holds
    // first, while its pages are still where it was drawn: a page that stays in range would
    // not store it.
    closeHighlightEdit(true);
    index = std::max(index, 0LL);
    const QPointF old = m_pagingScrollView->contentOffset();
    QPointF target;
    if (isHorizontal()) {
        target = QPointF(double(index) * m_viewportSize.width(), 0);
    } else {
        if (m_pdfViewHandle && index >= m_viewportSizeArray.size())
            index = 0;
        const double y = BookPages::verticalOffsetForIndex(
            index, m_viewportSize, m_viewportSizeArray, m_pagingScrollView->contentSize().height(),
            m_pagingScrollView->height(), zoom());
        target = QPointF(old.x(), y);
    }
    if (target == old)
        return;
    m_pagingScrollView->setContentOffset(target);
    tilePages();
}

PDFPageScrollView *BookViewController::currPageView() const
{
    for (PDFPageScrollView *p : visiblePages()) {
        if ((long long)p->index() == m_currPageIndex)
            return p;
    }
    return nullptr;
}

PDFPageScrollView *BookViewController::currPageViewOfPoint(QPointF point) const
{
    const QPointF w = widgetPoint(point);
    for (PDFPageScrollView *p : visiblePages()) {
        const QPointF local = p->mapFrom(m_pagingScrollView, w);
        if (p->rect().contains(local.toPoint()))
            return p;
    }
    return currPageView();
}

PDFPageScrollView *BookViewController::pageViewOfPageNo(int pageNo) const
{
    for (PDFPageScrollView *p : visiblePages()) {
        if (p->imageView() && p->imageView()->pageNo() == pageNo)
            return p;
    }
    return nullptr;
}

void BookViewController::rePaint()
{
    if (!m_pdfViewHandle)
        return;
    for (PDFPageScrollView *p : visiblePages())
        p->rePaint();
}

QPointF BookViewController::contentPoint(QPointF widgetPoint) const
{
    return widgetPoint + m_pagingScrollView->visibleContentRect().topLeft();
}

QPointF BookViewController::widgetPoint(QPointF contentPoint) const
{
    return contentPoint - m_pagingScrollView->visibleContentRect().topLeft();
}
