// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DisplayModel.h"

#include "CPdfEngine.h"
#include "PageElements.h"
#include "TextSearch.h"

#include <engine/core/Str.h>
#include <engine/runtime/QzOs.h>
#include <engine/runtime/QzString.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Pages touch each other and the canvas edges: there is no padding between them.

namespace {

bool isFacing(DisplayMode m)
{
    return displayModeFacing(m);
}

// In these modes page 1 stands alone as a cover and the pairs are 2-3, 4-5 and so on.
bool isBookView(DisplayMode m)
{
    return m == DM_BOOK_VIEW || m == DM_CONTINUOUS_BOOK_VIEW;
}

bool isContinuous(DisplayMode m)
{
    return displayModeContinuous(m);
}

// All four edges count as inside, so a point on the edge shared by two touching pages is in both;
// the page searches below then return the lower page number.
bool contains(const QlRect<int> &r, QlPoint<int> p)
{
    return p.x >= r.x && p.x <= r.x + r.dx && p.y >= r.y && p.y <= r.y + r.dy;
}

} // namespace

// The numeric range is the one zoomBy clamps to, so its result is accepted by zoomTo. NaN fails
// each comparison and is refused.
bool ValidZoomVirtual(float zoom)
{
    return zoom == 100 || zoom == ZOOM_FIT_PAGE || zoom == ZOOM_FIT_WIDTH
           || zoom == ZOOM_FIT_CONTENT || (zoom >= 8 && zoom <= 6400.1f);
}

void normalizeRotation(int *rotation)
{
    *rotation %= 360;
    // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 here, while 450
    // is already 90.
    if (*rotation < 0)
        *rotation += 360;
}

bool validRotation(int rotation)
{
    normalizeRotation(&rotation);
    return rotation % 90 == 0;
}

// Leaves the model without an engine or pages; load must succeed before the other methods can be
// used, which CreateFromFileName sees to.
DisplayModel::DisplayModel(DisplayModelCallback *cb, RenderImageCallback *ric, DisplayMode mode)
    : m_callback(cb), m_renderCallback(ric), m_displayMode(mode)
{
}

DisplayModel::~DisplayModel()
{
    // Runs before the members are destroyed, so the engine and pages still exist while the
    // callback cleans up.
    if (m_callback)
        m_callback->CleanUp(this);
}

// Returns a model the caller must delete, or null if the file cannot be opened or has no pages. No
// layout is made yet: positions and zoom are set by the first Relayout, for instance through
// ChangeViewPortSize.
DisplayModel *DisplayModel::CreateFromFileName(DisplayModelCallback *cb, RenderImageCallback *ric,
                                               const qz_wchar *path, DisplayMode mode,
                                               int startPage, QlSize<int> viewPort)
{
    auto *model = new DisplayModel(cb, ric, mode);
    if (!model->load(path, startPage, viewPort)) {
        model->m_callback = nullptr;   // nothing was shown: no clean-up call
        delete model;
        return nullptr;
    }
    return model;
}

bool DisplayModel::load(const qz_wchar *path, int startPage, QlSize<int> viewPort)
{
    m_engine.reset(static_cast<CPdfEngine *>(PdfEngine::CreateFromFileName(path, m_callback)));
    if (!m_engine)
        return false;
    const int dpi = m_callback ? m_callback->GetScreenDPI() : 96;
    // Converts a zoom of 100% into pixels per file unit: a 96 DPI screen and a 72 DPI file give
    // 1.333.
    m_dpiFactor = float(dpi) / m_engine->GetFileDPI();
    m_viewPort = viewPort;
    m_startPage = startPage >= 1 && startPage <= m_engine->PageCount() ? startPage : 1;
    const int layout = m_engine->PreferredLayout();
    if (m_displayMode == DM_AUTOMATIC) {
        // Bit 16 is the right-to-left flag and is masked off to choose the mode: a layout of 17
        // gives continuous facing here and sets m_displayR2L below. A mode the caller chose
        // explicitly is kept, but the reading direction still comes from the document.
        switch (layout & ~16) {
        case 1: m_displayMode = DM_CONTINUOUS_FACING; break;
        case 2: m_displayMode = DM_CONTINUOUS_BOOK_VIEW; break;
        default: m_displayMode = DM_CONTINUOUS; break;
        }
    }
    m_displayR2L = (layout & 16) != 0;
    // The selection and the search receive the engine's plain pointer, so they have to be made
    // after the engine and replaced if it ever is.
    m_textSelection = std::make_unique<TextSelection>(m_engine.get());
    m_textSearch = std::make_unique<TextSearch>(m_engine.get(), m_callback);
    buildPagesInfo();
    return !m_pages.empty();
}

BaseEngine *DisplayModel::engine() const
{
    return m_engine.get();
}

// Counts the page table, not the engine's pages, so it is 0 until buildPagesInfo has run. Page
// numbers start at 1 throughout, and page p is at index p - 1.
int DisplayModel::PageCount() const
{
    return int(m_pages.size());
}

// The pointer leads into m_pages and is valid until that vector is assigned again. Null for a page
// out of range, which callers use as their bounds check.
PageInfo *DisplayModel::getPageInfo(int pageNo)
{
    if (pageNo < 1 || pageNo > PageCount())
        return nullptr;
    return &m_pages[size_t(pageNo - 1)];
}

void DisplayModel::buildPagesInfo()
{
    // Boxes are the engine's, read as pages are laid out: a long document's first page does
    // not wait for the others.
    m_pages.assign(size_t(m_engine->PageCount()), PageInfo{});
    setShownFromStartPage();
}

// Marks the pages that take part in the layout and clears every visibility ratio, so a Relayout
// and a RecalcVisibleParts must follow. Paged facing modes expect m_startPage to begin a spread,
// as goToPage arranges.
void DisplayModel::setShownFromStartPage()
{
    const bool continuous = isContinuous(m_displayMode);
    int first = m_startPage;
    // With first at 0, the test for first or first + 1 matches page 1 alone, which gives the
    // cover.
    if (isBookView(m_displayMode) && m_startPage == 1)
        first = 0;
    for (int p = 1; p <= PageCount(); ++p) {
        PageInfo &info = m_pages[size_t(p - 1)];
        info.visibleRatio = 0;
        if (continuous)
            info.shown = true;
        else if (isFacing(m_displayMode))
            info.shown = p == first || p == first + 1;
        else
            info.shown = p == first;
    }
}

// Gives the left page number of a pair. In book view 1 maps to 1, 2 and 3 to 2, 4 and 5 to 4; in
// plain facing 1 and 2 map to 1, 3 and 4 to 3. Single-page modes return the page itself.
int DisplayModel::firstPageOfSpread(int pageNo) const
{
    if (!isFacing(m_displayMode))
        return pageNo;
    if (isBookView(m_displayMode))
        return pageNo == 1 ? 1 : pageNo - (pageNo % 2);
    return ((pageNo - 1) | 1);
}

int DisplayModel::spreadStep() const
{
    return isFacing(m_displayMode) ? 2 : 1;
}

// The size at zoom 1 in the current rotation; a 612 by 792 page turned a quarter gives 792 by 612.
// A negative m_rotation counts as 0, here and in the methods below.
QlSize<double> DisplayModel::PageSizeAfterRotation(int pageNo, bool fitToContent)
{
    PageInfo *info = getPageInfo(pageNo);
    if (!info)
        return QlSize<double>{0, 0};
    const QlRect<double> media = m_engine->PageMediabox(pageNo);
    QlRect<double> r = media;
    if (fitToContent) {
        // The content box is computed on first need and kept in the page's entry until SetCropRect
        // clears it. For a blank page it stays empty, and the whole page box is used instead.
        if (info->contentBox.dx <= 0 || info->contentBox.dy <= 0)
            info->contentBox = m_engine->PageContentBox(pageNo, Target_View);
        if (info->contentBox.dx > 0 && info->contentBox.dy > 0)
            r = QlRect<double>{double(info->contentBox.x), double(info->contentBox.y),
                               double(info->contentBox.dx), double(info->contentBox.dy)};
    }
    const QlRect<double> t = m_engine->Transform(r, pageNo, 1.0f, m_rotation < 0 ? 0 : m_rotation);
    return QlSize<double>{t.dx, t.dy};
}

// Turns a zoom setting into pixels per page unit. A positive value is a percentage: 150 with a DPI
// factor of 1.333 gives 2.0. The fit settings depend on m_drawAreaSize, so Relayout sets that
// first.
float DisplayModel::zoomRealFromVirtualForPage(float zoomVirtual, int pageNo)
{
    if (zoomVirtual > 0)
        return zoomVirtual * 0.01f * m_dpiFactor;
    const bool facing = isFacing(m_displayMode);
    const bool fitContent = zoomVirtual == ZOOM_FIT_CONTENT;
    QlSize<double> area = PageSizeAfterRotation(pageNo, fitContent);
    int columns = 1;
    if (facing) {
        columns = 2;
        if (!fitContent) {
            // Takes the partner page to be as wide as this one. Where widths differ, the callers
            // settle it by taking the smaller zoom of the pages concerned.
            area.dx *= 2;
        } else {
            // The spread holding the page: its pages side by side, less the blank margin
            // outside the content on the spread's outer left and right edges. Margins are
            // measured after rotation, so a page turned a quarter gives its top and bottom.
            const int first = std::max(1, firstPageOfSpread(pageNo));
            int last = first;
            // A book cover or an unpaired final page keeps last equal to first, so both its left
            // and right margins are taken off below.
            if (first + 1 <= PageCount() && firstPageOfSpread(first + 1) == first)
                last = first + 1;
            const int rotation = m_rotation < 0 ? 0 : m_rotation;
            double width = 0, height = 0;
            for (int p = first; p <= last; ++p) {
                const QlRect<double> media =
                    m_engine->Transform(m_engine->PageMediabox(p), p, 1.0f, rotation);
                width += media.dx;
                // This call also fills the content box that the margin computation below reads, so
                // it has to come first.
                const QlSize<double> content = PageSizeAfterRotation(p, true);
                height = std::max(height, content.dy);
                PageInfo *info = getPageInfo(p);
                // A blank page has no margins to trim and keeps its full width.
                if (!info || info->contentBox.dx <= 0 || info->contentBox.dy <= 0)
                    continue;
                const QlRect<double> box = m_engine->Transform(
                    QlRect<double>{double(info->contentBox.x), double(info->contentBox.y),
                                   double(info->contentBox.dx), double(info->contentBox.dy)},
                    p, 1.0f, rotation);
                // Two pages 600 wide, with 50 blank on the far left and 60 on the far right, give
                // 1200 - 50 - 60 = 1090. The inner margins stay, since the pages are shown side by
                // side.
                if (p == first)
                    width -= std::max(0.0, box.x - media.x);
                if (p == last)
                    width -= std::max(0.0, (media.x + media.dx) - (box.x + box.dx));
            }
            area = QlSize<double>{width, height};
        }
    }
    const int availW = m_drawAreaSize.dx;
    const int availH = m_drawAreaSize.dy;
    (void)columns;
    // An empty view or page yields zoom 0, which the point lookups treat as nothing laid out.
    if (availW <= 0 || availH <= 0 || area.dx <= 0 || area.dy <= 0)
        return 0;
    const float zoomX = float(availW / area.dx);
    const float zoomY = float(availH / area.dy);
    // Fit width ignores the height, so the page may run past the bottom. The other fits take the
    // tighter side: a 600 by 800 page in a 1200 by 800 area gets min(2, 1) = 1.
    if (zoomVirtual == ZOOM_FIT_WIDTH)
        return zoomX;
    return std::min(zoomX, zoomY);
}

void DisplayModel::setZoomVirtual(float zoomVirtual)
{
    m_zoomVirtual = zoomVirtual;
    if (zoomVirtual == ZOOM_FIT_PAGE || zoomVirtual == ZOOM_FIT_WIDTH) {
        // The page needing the smallest zoom decides for all shown pages. If none is shown, the
        // value stays infinite, and Relayout checks for that.
        float smallest = std::numeric_limits<float>::infinity();
        for (int p = 1; p <= PageCount(); ++p)
            if (m_pages[size_t(p - 1)].shown)
                smallest = std::min(smallest, zoomRealFromVirtualForPage(zoomVirtual, p));
        m_zoomReal = smallest;
    } else if (zoomVirtual == ZOOM_FIT_CONTENT) {
        const int current = std::max(1, currentPageNo());
        const float z = std::min(8.0f, zoomRealFromVirtualForPage(ZOOM_FIT_CONTENT, current));
        // Keeps the present zoom while it is within 5% below the target, so small differences
        // between pages don't change the scale. With z = 2.0, a zoom of 1.95 stays, while 1.85 and
        // 2.1 become 2.0. The kept zoom is still given up if fitting the whole page would show it
        // larger.
        if (m_zoomReal > z || m_zoomReal < 0.95f * z)
            m_zoomReal = z;
        else if (zoomRealFromVirtualForPage(ZOOM_FIT_PAGE, current) > m_zoomReal)
            m_zoomReal = z;
    } else {
        m_zoomReal = zoomVirtual * 0.01f * m_dpiFactor;
    }
}

// The zoom the coordinate conversions use for one page. Continuous modes share m_zoomReal; paged
// modes work it out from the zoom setting again, and two facing pages share the smaller value, so
// 1.2 and 0.9 give 0.9 for both.
float DisplayModel::zoomReal(int pageNo)
{
    if (isContinuous(m_displayMode))
        return m_zoomReal;
    if (m_displayMode == DM_FACING || m_displayMode == DM_BOOK_VIEW) {
        const int first = firstPageOfSpread(pageNo);
        const bool cover = m_displayMode == DM_BOOK_VIEW && pageNo == 1;
        if (cover || first + 1 > PageCount())
            return zoomRealFromVirtualForPage(m_zoomVirtual, pageNo);
        const float a = zoomRealFromVirtualForPage(m_zoomVirtual, first);
        const float b = zoomRealFromVirtualForPage(m_zoomVirtual, first + 1);
        return a < b ? a : b;
    }
    return zoomRealFromVirtualForPage(m_zoomVirtual, pageNo);
}

// Places the shown pages on the canvas. Rows are laid first and x positions second, because
// centring needs the final column widths. Visibility and on-screen rectangles are not updated
// here, and the vertical offset is not clamped; goToPage does both afterwards.
void DisplayModel::Relayout(float zoomVirtual, int rotation)
{
    if (m_pages.empty())
        return;
    normalizeRotation(&rotation);
    m_rotation = rotation;
    // Must precede setZoomVirtual, whose fit settings divide this size by the page size.
    m_drawAreaSize = m_viewPort;
    const float oldZoom = m_zoomReal;
    setZoomVirtual(zoomVirtual);
    // Keeps the same part of the page in view sideways: an offset of 300 at zoom 1 becomes 600 at
    // zoom 2. Without a usable old or new zoom it restarts at 0.
    if (oldZoom != 0 && oldZoom != INVALID_ZOOM && std::isfinite(m_zoomReal))
        m_areaOffset.x = int(m_areaOffset.x * m_zoomReal / oldZoom);
    else
        m_areaOffset.x = 0;
    const float zoom = std::isfinite(m_zoomReal) ? m_zoomReal : 0;

    const bool facing = isFacing(m_displayMode);
    const bool book = isBookView(m_displayMode);
    const int columns = facing ? 2 : 1;
    int columnWidth[2] = {0, 0};

    // Rows, top to bottom.
    int y = 0;
    int column = 0;
    int rowHeight = 0;
    std::vector<int> columnOf(m_pages.size(), 0);
    for (int p = 1; p <= PageCount(); ++p) {
        PageInfo &info = m_pages[size_t(p - 1)];
        if (!info.shown)
            continue;
        const QlSize<double> size = PageSizeAfterRotation(p);
        const int dx = int(size.dx * zoom + 0.5);
        const int dy = int(size.dy * zoom + 0.5);
        // Puts the cover in the right column. The row then ends at once, and page 2 starts the
        // next one on the left.
        if (book && p == 1 && columns == 2)
            column = 1;
        columnOf[size_t(p - 1)] = column;
        columnWidth[column] = std::max(columnWidth[column], dx);
        // Only y and the size are final here; x is filled in by the column pass.
        info.currPos = QlRect<int>{0, y, dx, dy};
        rowHeight = std::max(rowHeight, dy);
        if (++column == columns) {
            y += rowHeight;
            rowHeight = 0;
            column = 0;
        }
    }
    // A last row with just one of its two pages has not yet been added to the height.
    if (column != 0)
        y += rowHeight;
    int canvasHeight = y;
    // A one-page document has nothing in the other column, so that column takes the same width and
    // the canvas keeps its two-column shape.
    if (facing && PageCount() == 1) {
        if (book)
            columnWidth[0] = columnWidth[1];
        else
            columnWidth[1] = columnWidth[0];
    }
    int canvasWidth = columnWidth[0] + (columns == 2 ? columnWidth[1] : 0);
    int freeLeft = 0;
    // A canvas narrower than the view is centred and cannot scroll sideways: a width of 600 in a
    // view of 1000 leaves 200 free on the left.
    if (m_drawAreaSize.dx > canvasWidth) {
        m_areaOffset.x = 0;
        freeLeft = (m_drawAreaSize.dx - canvasWidth) / 2;
        canvasWidth = m_drawAreaSize.dx;
    }
    // Columns, left to right.
    for (int p = 1; p <= PageCount(); ++p) {
        PageInfo &info = m_pages[size_t(p - 1)];
        if (!info.shown)
            continue;
        const int col = columnOf[size_t(p - 1)];
        const int start = freeLeft + (col == 1 ? columnWidth[0] : 0);
        int x = start + (columnWidth[col] - info.currPos.dx) / 2;
        // In paged book view the cover is alone on screen and is centred over the whole spread
        // instead of its column.
        if (book && p == 1 && m_displayMode == DM_BOOK_VIEW)
            x = freeLeft + (columnWidth[0] + columnWidth[1] - info.currPos.dx) / 2;
        // Mirrors the position for right-to-left reading: on a canvas 1000 wide, a page 400 wide
        // at x = 100 moves to 1000 - 500 = 500.
        if (m_displayR2L && facing)
            x = canvasWidth - (x + info.currPos.dx);
        info.currPos.x = x;
    }
    if (m_areaOffset.x + m_drawAreaSize.dx > canvasWidth)
        m_areaOffset.x = std::max(0, canvasWidth - m_drawAreaSize.dx);
    if (m_drawAreaSize.dy > canvasHeight) {
        const int shift = (m_drawAreaSize.dy - canvasHeight) / 2;
        for (PageInfo &info : m_pages)
            if (info.shown)
                info.currPos.y += shift;
    }
    // The canvas is at least as large as the view, so the largest scroll offset is never negative.
    m_canvasSize = QlSize<int>{std::max(canvasWidth, m_drawAreaSize.dx),
                               std::max(canvasHeight, m_drawAreaSize.dy)};
}

// Does not check pageNo; callers pass a valid page. After this the visibility ratios are 0 until
// RecalcVisibleParts runs.
void DisplayModel::changeStartPage(int pageNo)
{
    m_startPage = pageNo;
    setShownFromStartPage();
    Relayout(m_zoomVirtual, m_rotation < 0 ? 0 : m_rotation);
}

void DisplayModel::changeDisplayMode(DisplayMode mode)
{
    if (mode == m_displayMode)
        return;
    // Read before the mode changes, because the answer depends on the mode: the start page in
    // paged modes, the most visible page in continuous ones.
    const int current = currentPageNo();
    m_displayMode = mode;
    // goToPage lays out again by itself only in paged modes or with the fit-content zoom, so a
    // switch to a continuous mode does it here.
    if (isContinuous(mode)) {
        for (PageInfo &info : m_pages) {
            info.shown = true;
            info.visibleRatio = 0;
        }
        Relayout(m_zoomVirtual, m_rotation < 0 ? 0 : m_rotation);
    }
    goToPage(std::max(1, current), 0, false, -1);
}

// Content boxes depend on the crop, so the cached ones are emptied and computed again when next
// needed. The page positions stay as they are until the next Relayout.
void DisplayModel::SetCropRect(QlRect<double> fractions)
{
    const QlRect<double> now = m_engine->GetCropRect();
    if (now.x == fractions.x && now.y == fractions.y && now.dx == fractions.dx
        && now.dy == fractions.dy)
        return;
    m_engine->SetCropRect(fractions);
    for (PageInfo &info : m_pages)
        info.contentBox = QlRect<int>{};
}

void DisplayModel::zoomTo(float zoomVirtual, const QlPoint<int> *fixPoint)
{
    if (!ValidZoomVirtual(zoomVirtual))
        return;
    // The scroll position and the page point under fixPoint are taken from the old layout; after
    // Relayout they could no longer be read.
    ScrollState state = GetScrollState();
    int fixPage = 0;
    QlPoint<double> fixOnPage{};
    if (fixPoint && m_zoomReal != 0) {
        fixPage = GetPageNoByPoint(*fixPoint);
        if (fixPage > 0)
            fixOnPage = CvtFromScreen(*fixPoint, fixPage);
    }
    // Negative coordinates make SetScrollState go to the top-left corner of the content instead of
    // the old position.
    if (zoomVirtual == ZOOM_FIT_CONTENT)
        state.x = state.y = -1;
    Relayout(zoomVirtual, m_rotation < 0 ? 0 : m_rotation);
    if (state.page > 0)
        SetScrollState(state);
    // Scrolls by the distance the fixed point has moved: if it was at x = 100 and is now at 250,
    // the view moves by 150 and the point is back under the cursor.
    if (fixPage > 0) {
        const QlPoint<int> now = CvtToScreen(fixPage, fixOnPage);
        scrollXBy(now.x - fixPoint->x);
        scrollYBy(now.y - fixPoint->y, false);
    }
}

// Turns by quarter steps, counted from the present rotation; -90 acts as 270, and a full turn or
// an odd angle does nothing.
void DisplayModel::rotateBy(int degrees)
{
    normalizeRotation(&degrees);
    if (degrees == 0 || degrees % 90)
        return;
    int rotation = (m_rotation < 0 ? 0 : m_rotation) + degrees;
    normalizeRotation(&rotation);
    const int current = currentPageNo();
    Relayout(m_zoomVirtual, rotation);
    goToPage(std::max(1, current), 0, false, -1);
}

// --- visibility ---

void DisplayModel::RecalcVisibleParts()
{
    // The view in canvas coordinates, the same space as currPos. This must run after each change
    // of layout or offset, since drawing, page lookup and currentPageNo read its results.
    const QlRect<int> view{m_areaOffset.x, m_areaOffset.y, m_drawAreaSize.dx, m_drawAreaSize.dy};
    for (PageInfo &info : m_pages) {
        if (!info.shown) {
            info.visibleRatio = 0;
            continue;
        }
        info.visibleRatio = 0;
        const int x0 = std::max(info.currPos.x, view.x);
        const int y0 = std::max(info.currPos.y, view.y);
        const int x1 = std::min(info.currPos.x + info.currPos.dx, view.x + view.dx);
        const int y1 = std::min(info.currPos.y + info.currPos.dy, view.y + view.dy);
        const long area = long(info.currPos.dx) * info.currPos.dy;
        // For a 600 by 800 page with its lowest 200 rows in view, the ratio is 0.25 and bitmap is
        // {0, 600, 600, 200}, counted from the page's corner. A page out of view keeps its earlier
        // bitmap, screenX and screenY.
        if (area > 0 && x1 > x0 && y1 > y0) {
            info.visibleRatio = float(double(long(x1 - x0) * (y1 - y0)) / double(area));
            info.bitmap = QlRect<int>{x0 - info.currPos.x, y0 - info.currPos.y, x1 - x0, y1 - y0};
            info.screenX = x0 - m_areaOffset.x;
            info.screenY = y0 - m_areaOffset.y;
        }
        info.pageOnScreen = QlRect<int>{info.currPos.x - m_areaOffset.x,
                                        info.currPos.y - m_areaOffset.y, info.currPos.dx,
                                        info.currPos.dy};
    }
}

// Requests the neighbours ahead of the pages in view: with pages 4 and 5 of 10 visible, the order
// is 6, 3, 4, 5. The ratios must be up to date.
void DisplayModel::RenderVisibleParts()
{
    if (!m_callback)
        return;
    std::vector<int> visible;
    for (int p = 1; p <= PageCount(); ++p)
        if (m_pages[size_t(p - 1)].visibleRatio > 0)
            visible.push_back(p);
    if (visible.empty())
        return;
    if (visible.back() < PageCount())
        m_callback->RenderPage(visible.back() + 1);
    if (visible.front() > 2)
        m_callback->RenderPage(visible.front() - 1);
    for (int p : visible)
        m_callback->RenderPage(p);
}

// Shown means that the page is part of the layout, which in continuous modes is true of every
// page; pageVisible asks whether some of it is inside the view.
bool DisplayModel::pageShown(int pageNo)
{
    PageInfo *info = getPageInfo(pageNo);
    return info && info->shown;
}

bool DisplayModel::pageVisible(int pageNo)
{
    PageInfo *info = getPageInfo(pageNo);
    return info && info->visibleRatio > 0;
}

int DisplayModel::firstVisiblePageNo()
{
    for (int p = 1; p <= PageCount(); ++p)
        if (m_pages[size_t(p - 1)].visibleRatio > 0)
            return p;
    return -1;
}

// In continuous modes the page with the largest visible share wins, and the lower number on a tie.
// Ratios of 0.3 and 0.8 give the second page. Returns -1 for a model without pages.
int DisplayModel::currentPageNo()
{
    if (m_pages.empty())
        return -1;
    if (!isContinuous(m_displayMode))
        return m_startPage;
    int best = 0;
    float bestRatio = 0;
    for (int p = 1; p <= PageCount(); ++p) {
        if (m_pages[size_t(p - 1)].visibleRatio > bestRatio) {
            bestRatio = m_pages[size_t(p - 1)].visibleRatio;
            best = p;
        }
    }
    if (best)
        return best;
    // No page is in view: an offset beyond the first page's bottom counts as the end of the
    // document, otherwise as its start.
    const QlRect<int> &first = m_pages[0].currPos;
    return m_areaOffset.y > first.y + first.dy ? PageCount() : 1;
}

// --- moving ---

void DisplayModel::goToPage(int pageNo, int scrollY, bool addNav, int scrollX)
{
    if (pageNo < 1 || pageNo > PageCount())
        return;
    // Recorded before anything moves, so going back returns to the place being left.
    if (addNav)
        addNavPoint(false);
    pageNo = firstPageOfSpread(pageNo);
    if (pageNo < 1)
        pageNo = 1;
    const bool fitContent = m_zoomVirtual == ZOOM_FIT_CONTENT;
    // Paged modes lay out just the chosen spread, which is why the page must become the start page
    // before its position is read.
    if (!isContinuous(m_displayMode)) {
        changeStartPage(pageNo);
    } else if (fitContent) {
        // The fit-content zoom follows the current page: make pageNo current, then lay out.
        for (PageInfo &page : m_pages)
            page.visibleRatio = 0;
        m_pages[size_t(pageNo - 1)].visibleRatio = 1;
        Relayout(m_zoomVirtual, m_rotation);
    }
    const PageInfo &info = m_pages[size_t(pageNo - 1)];
    if (scrollX == -1 && scrollY == 0 && fitContent) {
        // Show the page from the top-left corner of its content, not of its paper.
        auto corner = [this](int p) {
            const QlRect<double> box = getContentBox(p);
            if (box.dx <= 0 || box.dy <= 0)
                return QlPoint<int>{0, 0};
            return QlPoint<int>{int(std::floor(box.x + 0.5)), int(std::floor(box.y + 0.5))};
        };
        // The higher content top of the two pages is used, so neither is cut off: tops at 40 and
        // 60 give 40.
        QlPoint<int> at = corner(pageNo);
        if (isFacing(m_displayMode) && pageNo + 1 <= PageCount()
            && firstPageOfSpread(pageNo + 1) == pageNo)
            at.y = std::min(at.y, corner(pageNo + 1).y);
        m_areaOffset.x = at.x + info.currPos.x;
        scrollY = at.y;
    } else if (scrollX != -1) {
        m_areaOffset.x = scrollX;
    } else if (pageNo == 1 && isBookView(m_displayMode)) {
        m_areaOffset.x = info.currPos.x;
    }
    // A continuous canvas holds all pages, so the page's own top is added: 50 on a page starting
    // at 1600 gives 1650. A paged canvas holds one spread, and scrollY is used as it is.
    int y = isContinuous(m_displayMode) ? scrollY + info.currPos.y : scrollY;
    m_areaOffset.x = std::clamp(m_areaOffset.x, 0, std::max(0, m_canvasSize.dx - m_drawAreaSize.dx));
    m_areaOffset.y = std::clamp(y, 0, std::max(0, m_canvasSize.dy - m_drawAreaSize.dy));
    // Has to follow the final offsets and precede drawing, which picks its pages by the ratios
    // computed here.
    RecalcVisibleParts();
    if (!m_dontRender)
        RenderVisibleParts();
    if (m_callback) {
        m_callback->UpdateScrollbars(m_canvasSize);
        m_callback->PageNoChanged(pageNo);
        m_callback->Repaint();
    }
}

bool DisplayModel::goToNextPage(int scrollY)
{
    const int current = currentPageNo();
    if (current < 1)
        return false;
    // Scrolled part-way onto the current page, with the spread above still in sight: the
    // current page is brought up first, or its top would be skipped.
    if (isContinuous(m_displayMode)) {
        const int first = firstPageOfSpread(current);
        const int above = first > 1 ? firstPageOfSpread(first - 1) : 0;
        if (above >= 1 && pageVisible(above) && m_pages[size_t(current - 1)].visibleRatio < 1) {
            goToPage(current, scrollY);
            return true;
        }
    }
    // The book cover is left by a step of 1, from page 1 to 2. Other facing spreads step by 2, so
    // page 3 or 4 in plain facing goes on to 5.
    const int next = firstPageOfSpread(current) + (isBookView(m_displayMode) && current == 1 ? 1 : spreadStep());
    if (next > PageCount())
        return false;
    goToPage(next, scrollY);
    return true;
}

bool DisplayModel::goToPrevPage(int scrollY)
{
    const int current = currentPageNo();
    const int first = firstPageOfSpread(current);
    const bool fitContent = m_zoomVirtual == ZOOM_FIT_CONTENT;
    if (fitContent && (scrollY == 0 || scrollY == -1) && current >= 1) {
        // Already showing the page from its content top: the previous spread is next.
        const QlRect<double> box = getContentBox(current);
        const int contentTop = box.dx > 0 && box.dy > 0 ? int(std::floor(box.y + 0.5)) : 0;
        // bitmap.y tells how far the page's top is scrolled out of view. At or above the content's
        // top there is nothing more to see on this page, so the move goes to the spread before it.
        if (m_pages[size_t(current - 1)].bitmap.y <= contentTop) {
            if (first <= 1)
                return false;
            goToPage(firstPageOfSpread(first - 1), 0);
            return true;
        }
    }
    if (isContinuous(m_displayMode)) {
        const PageInfo &info = m_pages[size_t(current - 1)];
        // When the page is scrolled further than asked, the first step returns to its own top: 300
        // pixels down with scrollY = 0 goes to the top of the same page, and the next call leaves
        // it.
        if (info.bitmap.y > std::max(scrollY, 0)) {
            goToPage(current, std::max(scrollY, 0));
            return true;
        }
    }
    if (first <= 1)
        return false;
    const int prev = firstPageOfSpread(first - 1);
    int y = scrollY;
    if (y == -1)
        y = m_pages[size_t(prev - 1)].bitmap.dy;
    goToPage(prev, std::max(0, y));
    return true;
}

// Sets the offset without clamping it; scrollXBy is the one that keeps it inside the canvas.
void DisplayModel::scrollXTo(int x)
{
    const int before = currentPageNo();
    m_areaOffset.x = x;
    RecalcVisibleParts();
    if (m_callback) {
        m_callback->UpdateScrollbars(m_canvasSize);
        if (currentPageNo() != before)
            m_callback->PageNoChanged(currentPageNo());
        m_callback->Repaint();
    }
}

void DisplayModel::scrollXBy(int dx)
{
    const int x = std::clamp(m_areaOffset.x + dx, 0, std::max(0, m_canvasSize.dx - m_drawAreaSize.dx));
    if (x != m_areaOffset.x)
        scrollXTo(x);
}

void DisplayModel::scrollYTo(int y)
{
    // Taken before the offset changes, so the callback hears of a page change just when the
    // current page really differs.
    const int before = currentPageNo();
    m_areaOffset.y = y;
    RecalcVisibleParts();
    if (!m_dontRender)
        RenderVisibleParts();
    if (m_callback) {
        if (currentPageNo() != before)
            m_callback->PageNoChanged(currentPageNo());
        m_callback->Repaint();
    }
}

// Scrolls within the canvas or, with changePage in a paged mode, turns the page once the view is
// at the edge. Nothing is repainted when the offset stays the same.
void DisplayModel::scrollYBy(int dy, bool changePage)
{
    if (dy == 0)
        return;
    if (!isContinuous(m_displayMode) && changePage) {
        if (dy < 0 && m_areaOffset.y == 0 && m_startPage > 1) {
            const int prev = firstPageOfSpread(m_startPage - 1);
            // The previous spread has to be laid out before its height is read. It is then shown
            // at its bottom: a page 1000 high in a view of 600 gives y = 400.
            changeStartPage(prev);
            const int y = std::max(0, m_pages[size_t(prev - 1)].currPos.dy - m_drawAreaSize.dy);
            goToPage(prev, y);
            return;
        }
        if (dy > 0 && m_startPage < PageCount()
            && m_areaOffset.y + m_drawAreaSize.dy >= m_canvasSize.dy) {
            goToNextPage(0);
            return;
        }
    }
    const int before = currentPageNo();
    const int y = std::clamp(m_areaOffset.y + dy, 0, std::max(0, m_canvasSize.dy - m_drawAreaSize.dy));
    if (y == m_areaOffset.y)
        return;
    m_areaOffset.y = y;
    RecalcVisibleParts();
    if (!m_dontRender)
        RenderVisibleParts();
    if (m_callback) {
        m_callback->UpdateScrollbars(m_canvasSize);
        if (currentPageNo() != before)
            m_callback->PageNoChanged(currentPageNo());
        m_callback->Repaint();
    }
}

// Describes the view's top-left corner as a page and a point in page coordinates, so the position
// holds across zooming, rotation and resizing.
ScrollState DisplayModel::GetScrollState()
{
    ScrollState state;
    state.page = firstVisiblePageNo();
    if (state.page < 1)
        state.page = currentPageNo();
    PageInfo *info = getPageInfo(state.page);
    if (!info)
        return state;
    // The page begins inside the view on both axes, so naming the page is enough and the
    // coordinates keep their defaults.
    if (info->screenX > 0 && info->screenY > 0)
        return state;
    // The page's corner on screen, or the view's corner where the page starts outside it: screenY
    // = 0 with bitmap.y = 300 means the page starts at -300, which becomes 0.
    const QlPoint<int> corner{std::max(0, info->screenX - info->bitmap.x),
                              std::max(0, info->screenY - info->bitmap.y)};
    state.page = GetPageNextToPoint(corner);
    const QlPoint<double> onPage = CvtFromScreen(corner, state.page);
    if (info->screenX <= 0)
        state.x = onPage.x;
    if (info->screenY <= 0)
        state.y = onPage.y;
    return state;
}

// Moves twice: the first call brings the page into the layout and into view, so that the second
// can convert the saved point into offsets. A negative coordinate counts as not set.
void DisplayModel::SetScrollState(const ScrollState &state)
{
    goToPage(state.page, 0, false, -1);
    if (state.x < 0 && state.y < 0)
        return;
    const QlPoint<int> screen = CvtToScreen(state.page, QlPoint<double>{std::max(0.0, state.x),
                                                                        std::max(0.0, state.y)});
    const int y = state.y < 0 ? 0 : screen.y;
    // scrollX is a canvas position, so the present offset is added back to the screen coordinate.
    const int x = state.x < 0 ? -1 : screen.x + m_areaOffset.x;
    goToPage(state.page, y, false, x);
}

void DisplayModel::ChangeViewPortSize(QlSize<int> size)
{
    // Without an earlier layout there is no position to keep, and the page is simply laid out and
    // drawn.
    const bool haveState = m_startPage >= 1 && m_startPage <= PageCount() && m_zoomReal != 0
                           && m_zoomReal != INVALID_ZOOM;
    ScrollState state;
    // Must be read before the view size and the layout change.
    if (haveState)
        state = GetScrollState();
    m_viewPort = size;
    Relayout(m_zoomVirtual, m_rotation < 0 ? 0 : m_rotation);
    if (haveState && state.page > 0) {
        if (m_zoomVirtual == ZOOM_FIT_CONTENT)
            goToPage(state.page, 0, false, -1);
        else
            SetScrollState(state);
        return;
    }
    RecalcVisibleParts();
    RenderVisibleParts();
    if (m_callback)
        m_callback->UpdateScrollbars(m_canvasSize);
}

// m_historyIndex is the slot for the next entry and m_historyEnd the end of the valid ones. With
// index 2 and end 5, a new point normally makes both 3 and drops the forward entries; keepForward
// leaves the end at 5.
void DisplayModel::addNavPoint(bool keepForward)
{
    const ScrollState state = GetScrollState();
    const int oldIndex = m_historyIndex;
    // The same position twice in a row reuses the last slot instead of adding a duplicate.
    if (!keepForward && m_historyIndex > 0 && m_history[m_historyIndex - 1] == state) {
        --m_historyIndex;
    } else if (m_historyIndex == 50) {
        // All 50 slots are taken: the oldest entry is dropped and the rest move down by one.
        std::move(m_history + 1, m_history + 50, m_history);
        --m_historyIndex;
    }
    m_history[m_historyIndex++] = state;
    if (!(keepForward && oldIndex < m_historyEnd))
        m_historyEnd = m_historyIndex;
}

bool DisplayModel::canNavigate(int dir) const
{
    const int to = m_historyIndex + dir;
    // With a full list, navigate drops the oldest entry to make room for the present position, so
    // slot 0 cannot be a target.
    if (m_historyIndex == 50 && to == 0)
        return false;
    return to >= 0 && to < m_historyEnd;
}

void DisplayModel::navigate(int dir)
{
    if (!canNavigate(dir))
        return;
    if (m_historyIndex == 50) {
        std::move(m_history + 1, m_history + 50, m_history);
        --m_historyIndex;
    }
    // Stores the present position in the current slot so the opposite move can return to it. From
    // index 3 and end 3, a step of -1 fills slot 3, sets the end to 4 and goes to slot 2; a step
    // of 1 then comes back.
    m_history[m_historyIndex] = GetScrollState();
    m_historyEnd = std::max(m_historyEnd, m_historyIndex + 1);
    m_historyIndex += dir;
    if (dir == 0)
        return;
    const ScrollState &target = m_history[m_historyIndex];
    // Adds no history entry of its own, so target stays valid during the call.
    if (target.page != 0)
        SetScrollState(target);
}

// --- coordinates ---

QlPoint<int> DisplayModel::CvtToScreen(int pageNo, QlPoint<double> pt)
{
    PageInfo *info = getPageInfo(pageNo);
    if (!info)
        return QlPoint<int>{0, 0};
    const QlPoint<double> p = m_engine->Transform(pt, pageNo, zoomReal(pageNo),
                                                  m_rotation < 0 ? 0 : m_rotation);
    // The page's place on the canvas less the scroll offset gives the screen position; floor
    // rounds negative values the same way as positive ones. A local x of 10.2 on a page at 100,
    // scrolled by 30, gives floor(81.2) = 81.
    return QlPoint<int>{int(std::floor(p.x + (info->currPos.x + 0.5 - m_areaOffset.x) + 0.5)),
                        int(std::floor(p.y + (info->currPos.y + 0.5 - m_areaOffset.y) + 0.5))};
}

QlRect<int> DisplayModel::CvtToScreen(int pageNo, QlRect<double> rect)
{
    const QlPoint<int> a = CvtToScreen(pageNo, QlPoint<double>{rect.x, rect.y});
    const QlPoint<int> b = CvtToScreen(pageNo, QlPoint<double>{rect.x + rect.dx, rect.y + rect.dy});
    // Rotation can exchange the corners, so they are sorted again to keep the width and height
    // from turning negative.
    return qlRectFromCorners<int>(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                  std::max(a.y, b.y));
}

QlPoint<double> DisplayModel::CvtFromScreen(QlPoint<int> pt, int pageNo)
{
    if (pageNo < 1 || pageNo > PageCount())
        pageNo = GetPageNextToPoint(pt);
    PageInfo *info = getPageInfo(pageNo);
    if (!info)
        return QlPoint<double>{0, 0};
    // Takes back the offsets added by CvtToScreen, including its half pixel: screen x 81 gives 81
    // - 0.5 - 100 + 30 = 10.5.
    const QlPoint<double> local{pt.x - 0.5 - info->currPos.x + m_areaOffset.x,
                                pt.y - 0.5 - info->currPos.y + m_areaOffset.y};
    return m_engine->Transform(local, pageNo, zoomReal(pageNo), m_rotation < 0 ? 0 : m_rotation,
                               true);
}

QlRect<double> DisplayModel::CvtFromScreen(QlRect<int> rect, int pageNo)
{
    // One page is chosen by the top-left corner and used for both corners, even if the rectangle
    // reaches onto another page.
    if (pageNo < 1 || pageNo > PageCount())
        pageNo = GetPageNextToPoint(QlPoint<int>{rect.x, rect.y});
    const QlPoint<double> a = CvtFromScreen(QlPoint<int>{rect.x, rect.y}, pageNo);
    const QlPoint<double> b = CvtFromScreen(QlPoint<int>{rect.x + rect.dx, rect.y + rect.dy}, pageNo);
    return qlRectFromCorners<double>(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                     std::max(a.y, b.y));
}

// Reads the on-screen rectangles left by the last RecalcVisibleParts. Returns -1 for a point
// outside the shown pages or before a zoom is set.
int DisplayModel::GetPageNoByPoint(QlPoint<int> pt)
{
    if (m_zoomReal == 0)
        return -1;
    for (int p = 1; p <= PageCount(); ++p) {
        const PageInfo &info = m_pages[size_t(p - 1)];
        if (info.shown && contains(info.pageOnScreen, pt))
            return p;
    }
    return -1;
}

// Like GetPageNoByPoint, but for a point off the pages it takes the page whose centre is nearest,
// and the start page if none is shown.
int DisplayModel::GetPageNextToPoint(QlPoint<int> pt)
{
    if (m_zoomReal == 0)
        return m_startPage;
    int best = 0;
    float bestDist = std::numeric_limits<float>::infinity();
    for (int p = 1; p <= PageCount(); ++p) {
        const PageInfo &info = m_pages[size_t(p - 1)];
        if (!info.shown)
            continue;
        if (contains(info.pageOnScreen, pt))
            return p;
        const float cx = info.pageOnScreen.x + info.pageOnScreen.dx / 2.0f;
        const float cy = info.pageOnScreen.y + info.pageOnScreen.dy / 2.0f;
        const float d = std::sqrt((cx - pt.x) * (cx - pt.x) + (cy - pt.y) * (cy - pt.y));
        if (d < bestDist) {
            bestDist = d;
            best = p;
        }
    }
    return best ? best : m_startPage;
}

// The content's box in pixels from the page's own corner, without the page's place on the canvas.
// Just the box for the view is cached; other targets are asked of the engine on each call.
QlRect<double> DisplayModel::getContentBox(int pageNo, int target)
{
    PageInfo *info = getPageInfo(pageNo);
    if (!info)
        return QlRect<double>{0, 0, 0, 0};
    QlRect<int> box;
    if (target == Target_View) {
        if (info->contentBox.dx <= 0 || info->contentBox.dy <= 0)
            info->contentBox = m_engine->PageContentBox(pageNo, Target_View);
        box = info->contentBox;
    } else {
        box = m_engine->PageContentBox(pageNo, RenderTarget(target));
    }
    const QlRect<double> r{double(box.x), double(box.y), double(box.dx), double(box.dy)};
    return m_engine->Transform(r, pageNo, m_zoomReal, m_rotation < 0 ? 0 : m_rotation);
}

PageElement *DisplayModel::GetElementAtPos(int pageNo, QlPoint<double> pt)
{
    if (pageNo < 1 || pageNo > PageCount())
        return nullptr;
    return m_engine->GetElementAtPos(pageNo, pt);
}

PageElement *DisplayModel::GetElementAtPos(QlPoint<int> screenPt)
{
    if (m_zoomReal == 0)
        return nullptr;
    const int page = GetPageNoByPoint(screenPt);
    if (page < 1)
        return nullptr;
    return m_engine->GetElementAtPos(page, CvtFromScreen(screenPt, page));
}

// --- completing the model's interface ---

void DisplayModel::zoomBy(float factor, const QlPoint<int> *fixPoint)
{
    // Turns the real zoom back into a percentage first, so it also works from a fit setting: 2.0
    // with a DPI factor of 1.333 is 150%, and a factor of 1.2 makes it 180%. The result is a fixed
    // percentage, which ends the fit.
    const float zoom = std::clamp(m_zoomReal * 100 / m_dpiFactor * factor, 8.0f, 6400.1f);
    zoomTo(zoom, fixPoint);
}

void DisplayModel::setPresentationMode(bool on)
{
    if (on == m_presentation)
        return;
    m_presentation = on;
    if (on) {
        // Saved before either is changed; they are restored on leaving, and displayStateFromModel
        // reports them in the meantime.
        m_presDisplayMode = m_displayMode;
        m_presZoomVirtual = m_zoomVirtual;
        if (m_displayMode != DM_SINGLE_PAGE) {
            // Read while the old mode is still set, because in single-page mode the start page
            // would be returned instead of the page in view.
            const int current = std::max(1, currentPageNo());
            m_displayMode = DM_SINGLE_PAGE;
            m_startPage = current;
            setShownFromStartPage();
            goToPage(current, 0, false, -1);
        }
        zoomTo(ZOOM_FIT_PAGE);
        return;
    }
    changeDisplayMode(m_presDisplayMode);
    if (ValidZoomVirtual(m_presZoomVirtual))
        m_zoomVirtual = m_presZoomVirtual;
    else
        m_presZoomVirtual = m_zoomVirtual;
    // changeDisplayMode has just laid out with the presentation's zoom, so the restored setting
    // needs a layout of its own.
    zoomTo(m_zoomVirtual);
}

bool DisplayModel::displayStateFromModel(DisplayState *state)
{
    const qz_wchar *name = m_engine->FileName();
    const bool same = state->filePath && name && Str::Eq(state->filePath, name);
    if (!same) {
        int len = 0;
        while (name && name[len])
            ++len;
        // The copy is made before the old path is freed, so if it fails, the caller's state is
        // still whole and unchanged.
        qz_wchar *copy = name ? Str::DupN(name, len) : nullptr;
        if (!copy)
            return false;
        qz_free(state->filePath);
        state->filePath = copy;
    }
    state->displayMode = m_presentation ? m_presDisplayMode : m_displayMode;
    state->zoomVirtual = m_presentation ? m_presZoomVirtual : m_zoomVirtual;
    state->rotation = m_rotation < 0 ? 0 : m_rotation;
    const ScrollState ss = GetScrollState();
    state->pageNo = ss.page;
    if (m_presentation)
        state->scrollPos = QlPoint<int>{0, 0};
    else
        state->scrollPos = QlPoint<int>{int(std::floor(ss.x + 0.5)), int(std::floor(ss.y + 0.5))};
    // The state owns its key, so the old one is freed before the engine's is stored.
    qz_free(state->decryptionKey);
    state->decryptionKey = m_engine->GetDecryptionKey();
    return true;
}

bool DisplayModel::pageVisibleNearby(int pageNo)
{
    const int step = spreadStep();
    const int first = firstPageOfSpread(pageNo);
    // Covers the spread before, the page's own and the one after: for page 5 in plain facing that
    // is 3 to 8, in single-page mode 4 to 6.
    for (int p = std::max(1, first - step); p <= std::min(PageCount(), first + 2 * step - 1); ++p)
        if (pageVisible(p))
            return true;
    return false;
}

bool DisplayModel::firstBookPageVisible()
{
    return isBookView(m_displayMode) && currentPageNo() == 1;
}

bool DisplayModel::lastBookPageVisible()
{
    if (!isFacing(m_displayMode))
        return false;
    const int count = PageCount();
    if (currentPageNo() == count)
        return true;
    const PageInfo *last = getPageInfo(count);
    // A last page alone in its row can be wholly in view while an earlier page is current, since
    // ties go to the lower number.
    return last && last->visibleRatio >= 1.0f && firstPageOfSpread(count) == count;
}

bool DisplayModel::goToFirstPage()
{
    // In a continuous mode page 1 may be current but partly scrolled off, so the offset is tested
    // and not the page number.
    if (isContinuous(m_displayMode) ? m_areaOffset.y == 0 : m_startPage == 1)
        return false;
    goToPage(1, 0, true, -1);
    return true;
}

bool DisplayModel::goToLastPage()
{
    // Compares and moves by the last spread's first page, the number goToPage itself would settle
    // on.
    const int last = firstPageOfSpread(PageCount());
    if (last == currentPageNo())
        return false;
    goToPage(last, 0, true, -1);
    return true;
}

QlPoint<int> DisplayModel::getContentStart(int pageNo)
{
    const QlRect<double> box = getContentBox(pageNo);
    if (box.dx <= 0 || box.dy <= 0)
        return QlPoint<int>{0, 0};
    return QlPoint<int>{int(std::floor(box.x + 0.5)), int(std::floor(box.y + 0.5))};
}

Vec<PageElement *> *DisplayModel::GetElements(int pageNo)
{
    if (pageNo < 1 || pageNo > PageCount())
        return nullptr;
    return m_engine->GetElements(pageNo);
}

bool DisplayModel::hasElements(int pageNo)
{
    return pageNo >= 1 && pageNo <= PageCount() && m_engine->HasElements(pageNo);
}
