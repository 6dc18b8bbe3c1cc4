// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SelectionOnPage.h"

#include <engine/fitz/DisplayModel.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/fitz/TextSelection.h>

#include <algorithm>
#include <cmath>

namespace {

// The media box of one page with what the conversions need to choose their formula. rotation is in
// degrees and stays 0 unless own is set, because boxOf() asks the engine for a rotation only for
// pages it has.
struct Box
{
    double x0, y0, w, h;
    int rotation;
    bool own;
};

Box boxOf(DisplayModel *model, int pageNo)
{
    // The model must have an engine: neither this function nor the conversions built on it test
    // for null.
    BaseEngine *engine = model->engine();
    const QlRect<double> m = engine->PageMediabox(pageNo);
    const bool own = pageNo >= 1 && pageNo <= engine->PageCount();
    Box b{m.x, m.y, m.dx, m.dy, 0, own};
    if (own)
        b.rotation = engine->PageRotation(pageNo) % 360;
    return b;
}

QlRect<double> ordered(QlPoint<double> a, QlPoint<double> b)
{
    // Accepts any two opposite corners, so the direction of a drag does not matter: (30, 5) and
    // (10, 25) give x 10, y 5, width 20, height 20.
    return QlRect<double>{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x),
                          std::fabs(b.y - a.y)};
}

QlRect<double> intersect(const QlRect<double> &a, const QlRect<double> &b)
{
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.dx, b.x + b.dx), y1 = std::min(a.y + a.dy, b.y + b.dy);
    // Rectangles that do not meet give a negative width or height instead of an empty rectangle:
    // spans 0 to 10 and 20 to 30 give 10 - 20 = -10. Callers must test both sizes for being above
    // zero.
    return QlRect<double>{x0, y0, x1 - x0, y1 - y0};
}

} // namespace

QlPoint<double> cvtToView(DisplayModel *model, QlPoint<double> pt, int pageNo)
{
    const Box b = boxOf(model, pageNo);
    // For a page outside the engine only the vertical flip is applied, without box origin or
    // rotation. The same expression undoes itself, which is why viewToCvt() repeats it.
    if (!b.own)
        return {pt.x, b.h - pt.y};
    // A quarter turn swaps the axes. With a 600 by 800 box at the origin, page point (100, 700)
    // becomes (100, 100) at rotation 0 but (700, 100) at rotation 90.
    switch (b.rotation) {
    case 0:
        return {pt.x - b.x0, b.y0 + b.h - pt.y};
    case 90:
        return {pt.y - b.y0, pt.x - b.x0};
    case 180:
        return {b.x0 + b.w - pt.x, pt.y - b.y0};
    default:
        return {b.y0 + b.h - pt.y, b.x0 + b.w - pt.x};
    }
}

QlPoint<double> viewToCvt(DisplayModel *model, QlPoint<double> pt, int pageNo)
{
    const Box b = boxOf(model, pageNo);
    if (!b.own)
        return {pt.x, b.h - pt.y};
    // Each case is the exact inverse of the same case in cvtToView(), so the two must be changed
    // together. At rotation 90, view point (700, 100) returns to page point (100, 700).
    switch (b.rotation) {
    case 0:
        return {b.x0 + pt.x, b.y0 + b.h - pt.y};
    case 90:
        return {b.x0 + pt.y, b.y0 + pt.x};
    case 180:
        return {b.x0 + b.w - pt.x, b.y0 + pt.y};
    default:
        return {b.x0 + b.w - pt.y, b.y0 + b.h - pt.x};
    }
}

std::vector<SelectionOnPage> SelectionOnPage::FromTextSelect(const TextSelection &sel)
{
    std::vector<SelectionOnPage> out;
    // The index is signed so that the countdown can pass 0 and end; with no results the loop
    // starts at -1 and does not run.
    for (int i = sel.resultCount - 1; i >= 0; --i) {
        const QlRect<int> &r = sel.resultRects[size_t(i)];
        out.push_back(SelectionOnPage{sel.resultPages[size_t(i)],
                                      {double(r.x), double(r.y), double(r.dx), double(r.dy)},
                                      {}});
    }
    return out;
}

std::vector<SelectionOnPage> SelectionOnPage::FromRectangle(DisplayModel *model,
                                                            const PDF_Selection &sel,
                                                            const QMap<int, QRectF> *mediaRects)
{
    std::vector<SelectionOnPage> out;
    if (sel.endPage < sel.startPage)
        return out;
    const QlPoint<double> start{sel.startX, sel.startY}, end{sel.endX, sel.endY};
    for (int p = sel.endPage; p >= sel.startPage; --p) {
        QlRect<double> box = model->engine()->PageMediabox(p);
        // The map's box replaces only the area that a record is clipped to and that a full-height
        // strip spans. The conversions still use the engine's own media box.
        if (mediaRects && mediaRects->contains(p)) {
            const QRectF r = mediaRects->value(p);
            box = QlRect<double>{r.x(), r.y(), r.width(), r.height()};
        }
        QlRect<double> rect;
        if (sel.startPage == sel.endPage) {
            // Both points are in the same page's space, so no detour through view space is needed.
            rect = ordered(start, end);
        } else {
            // Page-space x values cannot be compared between pages with different rotations or
            // origins, so the horizontal range is taken in view space and reused for every page of
            // the drag.
            const double xs = cvtToView(model, start, sel.startPage).x;
            const double xe = cvtToView(model, end, sel.endPage).x;
            // The page box in this page's view space.
            const QlPoint<double> c0 = cvtToView(model, {box.x, box.y}, p);
            const QlPoint<double> c1 = cvtToView(model, {box.x + box.dx, box.y + box.dy}, p);
            // Flipping or rotating can exchange the two corners, so top and bottom are sorted out
            // again after the conversion.
            const double top = std::min(c0.y, c1.y), bottom = std::max(c0.y, c1.y);
            // Middle pages keep the full height. For unrotated pages 800 high, a drag from view
            // (50, 700) on page 1 to (300, 100) on page 3 covers x 50 to 300 on each, with y 700
            // to 800, then 0 to 800, then 0 to 100.
            double y0 = top, y1 = bottom;
            if (p == sel.startPage)
                y0 = cvtToView(model, start, p).y;
            if (p == sel.endPage)
                y1 = cvtToView(model, end, p).y;
            rect = ordered(viewToCvt(model, {std::min(xs, xe), y0}, p),
                           viewToCvt(model, {std::max(xs, xe), y1}, p));
        }
        const QlRect<double> clipped = intersect(rect, box);
        // Drops pages the drag misses and also rectangles without area, so a plain click yields no
        // record.
        if (clipped.dx > 0 && clipped.dy > 0)
            out.push_back(SelectionOnPage{p, clipped, {}});
    }
    return out;
}

PDF_Selection SelectionOnPage::FromSelection(DisplayModel *model,
                                             const std::vector<SelectionOnPage> &records)
{
    PDF_Selection out;
    if (records.empty())
        return out;
    struct ViewRect
    {
        int page;
        double left, top, right, bottom;
    };
    std::vector<ViewRect> rects;
    // Starting from the first record is possible because the empty list has already returned.
    // Records may come in any order, and the smallest and largest page are found in the same pass.
    int first = records[0].page, last = records[0].page;
    for (const SelectionOnPage &r : records) {
        const QlPoint<double> a = cvtToView(model, {r.rect.x, r.rect.y}, r.page);
        const QlPoint<double> b =
            cvtToView(model, {r.rect.x + r.rect.dx, r.rect.y + r.rect.dy}, r.page);
        rects.push_back({r.page, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                         std::max(a.y, b.y)});
        first = std::min(first, r.page);
        last = std::max(last, r.page);
    }
    double left = rects[0].left, right = rects[0].right;
    double top = 0, bottom = 0;
    bool haveTop = false, haveBottom = false;
    // Left and right come from all records, but top only from the first page and bottom only from
    // the last. If page 2 spans x 50 to 200 from y 100 and page 3 spans x 30 to 300 down to y 400,
    // the corners are (30, 100) on page 2 and (300, 400) on page 3.
    for (const ViewRect &v : rects) {
        left = std::min(left, v.left);
        right = std::max(right, v.right);
        // The flag is needed because 0 is a legitimate edge and cannot also mean that nothing has
        // been seen yet.
        if (v.page == first && (!haveTop || v.top < top)) {
            top = v.top;
            haveTop = true;
        }
        if (v.page == last && (!haveBottom || v.bottom > bottom)) {
            bottom = v.bottom;
            haveBottom = true;
        }
    }
    const QlPoint<double> s = viewToCvt(model, {left, top}, first);
    const QlPoint<double> e = viewToCvt(model, {right, bottom}, last);
    return PDF_Selection{first, s.x, s.y, last, e.x, e.y};
}

QlRect<int> SelectionOnPage::GetRect(DisplayModel *model) const
{
    // Page information can be missing as well as report nothing visible; both are treated alike
    // before any conversion to the screen.
    PageInfo *info = model->getPageInfo(page);
    if (!info || info->visibleRatio <= 0)
        return QlRect<int>{};
    return model->CvtToScreen(page, rect);
}
