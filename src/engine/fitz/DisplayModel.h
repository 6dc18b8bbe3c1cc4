// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A document laid out as a canvas of pages for a viewport: page records, zoom (a percentage or
// a fit rule), one- or two-column layout in every display mode, what is visible, the current
// page, scrolling, history, and conversion between page space and viewport pixels.
//
// Canvas and viewport coordinates are whole pixels, origin top-left, y downward; page space is
// the page's PDF space (points, y upward). Used on the main thread. Free of MuPDF and Qt.

#include <engine/core/DisplayMode.h>
#include <engine/core/EngineCallbacks.h>
#include <engine/core/QlGeometry.h>
#include <engine/runtime/QzTypes.h>

#include "Vec.h"

#include <memory>
#include <vector>

class BaseEngine;
class CPdfEngine;
class PageElement;
class TextSearch;
class TextSelection;
struct GlyphChar;

struct PageInfo
{
    QlRect<int> contentBox{};        // drawn content in page units, cached on first use
    bool shown = false;              // takes part in the layout
    QlRect<int> currPos{};           // on the canvas, pixels
    float visibleRatio = 0;          // share of the page inside the viewport
    QlRect<int> bitmap{};            // visible part, relative to the page's top-left
    int screenX = 0, screenY = 0;    // where the visible part starts in the viewport
    QlRect<int> pageOnScreen{};      // the page relative to the viewport
};

struct ScrollState
{
    int page = 0;
    double x = -1, y = -1;           // page units; −1: not scrolled on that axis
    bool operator==(const ScrollState &o) const { return page == o.page && x == o.x && y == o.y; }
};

// The persistent state of a view. Strings are qz_malloc'ed and owned by the state's holder.
struct DisplayState
{
    qz_wchar *filePath = nullptr;
    DisplayMode displayMode = DM_AUTOMATIC;
    QlPoint<int> scrollPos{};
    int pageNo = 0;
    float zoomVirtual = 100;
    int rotation = 0;
    char *decryptionKey = nullptr;
};

// Virtual zoom values besides percentages.
constexpr float ZOOM_FIT_PAGE = -1;
constexpr float ZOOM_FIT_WIDTH = -2;
constexpr float ZOOM_FIT_CONTENT = -3;
constexpr float INVALID_ZOOM = -99;

bool ValidZoomVirtual(float zoom);
void normalizeRotation(int *rotation);
bool validRotation(int rotation);

class DisplayModel
{
public:
    static DisplayModel *CreateFromFileName(DisplayModelCallback *cb, RenderImageCallback *ric,
                                            const qz_wchar *path, DisplayMode mode, int startPage,
                                            QlSize<int> viewPort);
    ~DisplayModel();
    DisplayModel(const DisplayModel &) = delete;
    DisplayModel &operator=(const DisplayModel &) = delete;

    BaseEngine *engine() const;
    CPdfEngine *pdfEngine() const { return m_engine.get(); }
    int PageCount() const;
    PageInfo *getPageInfo(int pageNo);
    DisplayMode displayMode() const { return m_displayMode; }
    bool displayR2L() const { return m_displayR2L; }
    float zoomVirtual() const { return m_zoomVirtual; }
    float zoomReal() const { return m_zoomReal; }
    float zoomReal(int pageNo);
    int rotation() const { return m_rotation; }
    int startPage() const { return m_startPage; }
    QlSize<int> canvasSize() const { return m_canvasSize; }
    QlPoint<int> areaOffset() const { return m_areaOffset; }
    QlSize<int> viewPort() const { return m_viewPort; }
    void setDontRender(bool on) { m_dontRender = on; }

    QlSize<double> PageSizeAfterRotation(int pageNo, bool fitToContent = false);
    float zoomRealFromVirtualForPage(float zoomVirtual, int pageNo);
    void setZoomVirtual(float zoomVirtual);
    void Relayout(float zoomVirtual, int rotation);
    void changeStartPage(int pageNo);
    void changeDisplayMode(DisplayMode mode);
    void SetCropRect(QlRect<double> fractions);
    void zoomTo(float zoomVirtual, const QlPoint<int> *fixPoint = nullptr);
    void zoomBy(float factor, const QlPoint<int> *fixPoint = nullptr);
    void rotateBy(int degrees);
    void setPresentationMode(bool on);
    bool displayStateFromModel(DisplayState *state);

    void RecalcVisibleParts();
    void RenderVisibleParts();
    bool pageShown(int pageNo);
    bool pageVisible(int pageNo);
    int firstVisiblePageNo();
    int currentPageNo();
    bool pageVisibleNearby(int pageNo);
    bool firstBookPageVisible();
    bool lastBookPageVisible();

    void goToPage(int pageNo, int scrollY, bool addNavPoint = false, int scrollX = -1);
    bool goToNextPage(int scrollY);
    bool goToPrevPage(int scrollY);
    bool goToFirstPage();
    bool goToLastPage();
    void scrollXTo(int x);
    void scrollXBy(int dx);
    void scrollYTo(int y);
    void scrollYBy(int dy, bool changePage);
    ScrollState GetScrollState();
    void SetScrollState(const ScrollState &state);
    void ChangeViewPortSize(QlSize<int> size);
    void addNavPoint(bool keepForward);
    bool canNavigate(int dir) const;
    void navigate(int dir);

    QlPoint<int> CvtToScreen(int pageNo, QlPoint<double> pt);
    QlRect<int> CvtToScreen(int pageNo, QlRect<double> rect);
    QlPoint<double> CvtFromScreen(QlPoint<int> pt, int pageNo = 0);
    QlRect<double> CvtFromScreen(QlRect<int> rect, int pageNo = 0);
    int GetPageNoByPoint(QlPoint<int> pt);
    int GetPageNextToPoint(QlPoint<int> pt);

    QlRect<double> getContentBox(int pageNo, int target = 0);
    QlPoint<int> getContentStart(int pageNo);
    Vec<PageElement *> *GetElements(int pageNo);
    bool hasElements(int pageNo);
    PageElement *GetElementAtPos(int pageNo, QlPoint<double> pt);
    PageElement *GetElementAtPos(QlPoint<int> screenPt);

    // The reader's glyph selection and the search, each with its own page text cache. Owned;
    // they live as long as the engine.
    TextSelection *textSelection() const { return m_textSelection.get(); }
    TextSearch *textSearch() const { return m_textSearch.get(); }
    // Scrolls the union of a selection's result rectangles into the viewport with a 5-pixel
    // margin. True when anything scrolled.
    bool ShowResultRectToScreen(const TextSelection *sel);
    // The characters of one page inside page-space rectangles or a lasso, each with its
    // rectangle and page; false when the page has no text.
    bool getTextInRectRegion(int pageNo, const std::vector<QlRect<double>> &rects,
                             std::vector<GlyphChar> *out);
    bool getTextInPolygonRegion(int pageNo, const std::vector<QlPoint<double>> &polygon,
                                std::vector<GlyphChar> *out);

private:
    DisplayModel(DisplayModelCallback *cb, RenderImageCallback *ric, DisplayMode mode);
    bool load(const qz_wchar *path, int startPage, QlSize<int> viewPort);
    void buildPagesInfo();
    void setShownFromStartPage();
    int firstPageOfSpread(int pageNo) const;
    int spreadStep() const;

    std::unique_ptr<CPdfEngine> m_engine;
    // Declared after the engine: destroyed before it.
    std::unique_ptr<TextSelection> m_textSelection;
    std::unique_ptr<TextSearch> m_textSearch;
    DisplayModelCallback *m_callback;
    RenderImageCallback *m_renderCallback;
    QlPoint<int> m_areaOffset{};
    QlSize<int> m_viewPort{};
    QlSize<int> m_drawAreaSize{};
    std::vector<PageInfo> m_pages;
    DisplayMode m_displayMode;
    int m_startPage = -1;
    QlSize<int> m_canvasSize{};
    float m_zoomReal = INVALID_ZOOM;
    float m_zoomVirtual = INVALID_ZOOM;
    int m_rotation = -1;
    float m_dpiFactor = 1;
    bool m_displayR2L = false;
    bool m_dontRender = false;
    bool m_presentation = false;
    float m_presZoomVirtual = INVALID_ZOOM;
    DisplayMode m_presDisplayMode = DM_AUTOMATIC;
    ScrollState m_history[50];
    int m_historyIndex = 0;
    int m_historyEnd = 0;
};
