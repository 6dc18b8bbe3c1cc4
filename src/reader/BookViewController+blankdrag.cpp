// SPDX-License-Identifier: AGPL-3.0-or-later
// Dragging the edge of blank space: a press on a blank page's or blank space's handle shows a
// dashed guide line across the reader while the pointer moves, and on release stores the new
// height through the blank model, in one step.
#include "reader/BookViewController.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderBoxFrames.h"

#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <widgets/QlWidgetHost.h>

#include <cmath>

namespace {

// Widget pixels per page unit, from the widths alone: a 900 wide view of a 600 wide page gives
// 1.5. A null view or a page without width counts as 1.0, which also avoids dividing by zero.
double blankPageZoom(const PDFPageView *v)
{
    return v && v->pageSize().width() > 0 ? v->width() / v->pageSize().width() : 1.0;
}

} // namespace

// Works out what a release at height y means, without touching the reader; r is the page in
// content coordinates. A white blank page gets a new absolute height and offset. Others get
// translations, and their height and offset come back as passed in.
BookViewController::BlankDragResult BookViewController::blankDragResult(const QRectF &r, double y, bool top,
                                                                        bool whiteBlank, double height,
                                                                        double offset, double cropWidth,
                                                                        double unitsPerPoint)
{
    BlankDragResult out;
    out.height = height;
    out.offset = offset;
    if (whiteBlank) {
        // Blank pages keep their height in units of a 768-point-wide page.
        const double scale = r.width() > 0 ? 768.0 * cropWidth / r.width() : 0;
        // The bottom edge stays put while the top moves. With r from 100 to 300, a scale of 2 and
        // y = 80, the height becomes 440, the offset drops by 40 and the content shifts by 20.
        if (top) {
            out.height = (r.y() + r.height() - y) * scale;
            out.offset = offset - (r.y() - y) * scale;
            out.contentOffsetDelta = r.y() - y;
        } else {
            out.height = (y - r.y()) * scale;
        }
        return out;
    }
    // Growing counts as positive at either edge: with 2 units per point and r from 100 to 300, a
    // top dragged to 80 or a bottom dragged to 320 gives 40.
    if (top) {
        out.topTranslation = unitsPerPoint * (r.y() - y);
        out.contentOffsetDelta = r.y() - y;
    } else {
        out.bottomTranslation = unitsPerPoint * (y - (r.y() + r.height()));
    }
    return out;
}

// Maps two opposite corners through global coordinates into reader content. The zoom taken from
// the widths serves both directions, and normalized() keeps width and height from being negative.
QRectF BookViewController::pageBoundsInReaderView(PDFPageView *P) const
{
    const double z = blankPageZoom(P);
    const QPointF a = contentPoint(m_pagingScrollView->mapFromGlobal(P->mapToGlobal(QPointF(0, 0))));
    const QPointF b = contentPoint(m_pagingScrollView->mapFromGlobal(
        P->mapToGlobal(QPointF(P->pageSize().width() * z, P->pageSize().height() * z))));
    return QRectF(a, b).normalized();
}

// On a hit, stores the page and the edge for dragBlankAt() to read; a miss leaves both as they
// were.
bool BookViewController::blankHitTest(QPointF point)
{
    for (PDFPageScrollView *container : visiblePages()) {
        PDFPageView *P = container->imageView();
        if (!P)
            continue;
        const int n = int(P->pageNo());
        const bool w = isPageNoWhiteBlank(n), t = isPageNoTopBlank(n), b = isPageNoBottomBlank(n);
        if (!w && !t && !b)
            continue;
        const QPointF at = pagePointOf(P, point);
        // The bottom edge first: on a short blank page the two areas overlap.
        if ((w || b) && P->blankDragRectBottom().contains(at)) {
            m_dragBlankPageNo = n;
            m_dragBlankTop = false;
            return true;
        }
        if ((t || w) && P->blankDragRectTop().contains(at)) {
            m_dragBlankPageNo = n;
            m_dragBlankTop = true;
            return true;
        }
    }
    return false;
}

// Phase 0 starts the drag, 1 follows it, and other values end it. The page is looked up on each
// call and may be null; the guide is still moved and deleted then.
void BookViewController::dragBlankAt(int phase, QPointF point)
{
    auto guideAt = [this](double y) {
        const QRectF B = m_pagingScrollView->visibleContentRect();
        const QPointF a = widgetPoint(QPointF(B.left(), y));
        const QPointF b = widgetPoint(QPointF(B.left() + B.width(), y));
        static_cast<DashedGuideView *>(m_tempDragBlankLayer.data())->setGuideRect(QRectF(a, QSizeF(b.x() - a.x(), 0)));
    };
    PDFPageView *page = nullptr;
    if (PDFPageScrollView *c = pageViewOfPageNo(int(m_dragBlankPageNo)))
        page = c->imageView();
    if (phase == 0) {
        QColor tint = QlWidgetHost::shared() ? QlWidgetHost::shared()->defaultTintColor() : QColor(0, 122, 255);
        tint.setAlphaF(0.5);
        auto *guide = new DashedGuideView(m_pagingScrollView, {5, 5}, 1, tint);
        guide->setObjectName(QStringLiteral("tempDragBlankLayer"));
        guide->show();
        guide->raise();
        m_tempDragBlankLayer = guide;
        guideAt(point.y());
        return;
    }
    if (phase == 1) {
        if (m_tempDragBlankLayer)
            guideAt(point.y());
        if (!page || !m_verticalZoomView)
            return;
        // The dragged edge follows the pointer and the opposite one stays. This rectangle is only
        // a preview; no height is stored in this phase.
        QRectF r = pageBoundsInReaderView(page);
        if (m_dragBlankTop)
            r = QRectF(r.x(), point.y(), r.width(), r.y() + r.height() - point.y());
        else
            r.setHeight(point.y() - r.y());
        const QPointF a = m_verticalZoomView->mapFromGlobal(m_pagingScrollView->mapToGlobal(widgetPoint(r.topLeft())));
        const QPointF b = m_verticalZoomView->mapFromGlobal(m_pagingScrollView->mapToGlobal(widgetPoint(r.bottomRight())));
        refreshBlankDragLayers(QRectF(a, b));
        return;
    }
    // Ended or cancelled.
    if (page) {
        const int n = int(page->pageNo());
        const QRectF r = pageBoundsInReaderView(page);
        double height = 0, offset = 0;
        getBlankHeight(n, &height, &offset);
        // Two content points one unit apart, converted to the page's own coordinates, give the
        // units per point at the current zoom.
        const QPointF c0 = page->viewToCvt(pagePointOf(page, QPointF(0, 0)));
        const QPointF c1 = page->viewToCvt(pagePointOf(page, QPointF(0, 1)));
        const double k = QLineF(c0, c1).length();
        const bool white = isPageNoWhiteBlank(n);
        const BlankDragResult d =
            blankDragResult(r, point.y(), m_dragBlankTop, white, height, offset, m_pdfCropRect.width(), k);
        if (white)
            changeBlankHeight(n, d.height, d.offset);
        else
            changeBlankHeightTopTranslationBottomTranslation(n, d.topTranslation, d.bottomTranslation);
        // Zero for a bottom drag. After a top drag the scroll moves by as much as the edge did, to
        // keep the rest of the page in place.
        if (d.contentOffsetDelta != 0)
            if (ZoomingScrollView *inner = innerScrollView())
                inner->setContentOffset(inner->contentOffset() + QPointF(0, d.contentOffsetDelta));
        refreshBlankDragLayers();
    }
    delete m_tempDragBlankLayer.data();
}
