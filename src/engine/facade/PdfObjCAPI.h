// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The object facade over one PDF view of the flat interface: page geometry, text selection,
// selected text and images, search, page text, links, annotations and the table of contents,
// as Qt values. It holds a reference on the view for its whole life.
//
// Pages past the engine's own are borrowed from linked views: every page operation forwards
// such a page to a temporary facade over the linked view and maps page numbers in the answer
// back; an answer entry whose page maps to 0 is dropped.
//
// Dictionaries: selections {"rect": QRectF, "pageNo": int, "path": QVariantList of QPointF};
// search hits {"page": int, "rect": QRectF, "text": QString (the hit among its line's words)}. Rectangles are in page space (points, y upward).
// Characters taken from pages carry "char_rect" (QRectF) and "char_page" (int).
//
// Linked views: the host's GetLinkPdfArray stores in *out a pointer to a QVariantList of view
// handles (qint64) that it keeps alive, or null.
//
// Threads: selection and page-text calls on the main thread; search and its page-text
// replacement on the search thread; no lock of its own (the engine serialises).

#include <engine/facade/SelectionOnPage.h>
#include <engine/runtime/QzTypes.h>
#include <platform/text/AttributedString.h>

#include <QImage>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>
#include <memory>
#include <optional>

class DisplayModel;
class BaseEngine;
struct PdfValue;
class CPdfTocItem;
class RenderCookie;
class QPainter;

class PdfObjCAPI
{
public:
    // Null when the handle is 0 or not a valid view; otherwise holds one view reference.
    static std::unique_ptr<PdfObjCAPI> initWithViewHandle(long handle);
    static std::unique_ptr<PdfObjCAPI> initWithViewHandleContainer(long handle,
                                                                   std::shared_ptr<void> container);
    // Renders area of the engine's page at zoom as an RGBA image; null when the engine has no
    // page there. forExport renders as for export, otherwise as for the view.
    static QImage renderPage(BaseEngine *engine, int pageNo, double zoom,
                             const QlRect<double> &area, bool forExport);
    ~PdfObjCAPI();
    PdfObjCAPI(const PdfObjCAPI &) = delete;
    PdfObjCAPI &operator=(const PdfObjCAPI &) = delete;

    long innerHandler() const { return m_handle; }

    // Kept alive for the caller; never read.
    std::shared_ptr<void> container;
    // Called with (page, text length) for each page the search extracts; it may replace the
    // page's text with setTextContentForSearchForPageNo before the page is searched.
    std::function<void(int pageNo, int length)> preVerifyTextBlock;
    QString searchText;
    bool searchExternalFinished = false;
    // Told the text each of this view's own pages is compared against as the search reaches
    // it (borrowed pages are not told): see TextSearch::searchedPageObserver.
    std::function<void(int pageNo, const std::u16string &text)> searchedPageText;
    // The pages the search of this view's own document reaches (borrowed pages not counted).
    int searchablePageCount();
    // Keys for an index of those texts: a page whose key does not contain a term's key cannot
    // match the term.
    static QString searchIndexKey(const std::u16string &searchedText);
    static QString searchTermKey(const QString &term);

    // Geometry.
    QRectF mediaRectForPage(int pageNo) const;
    QRectF mediaRectForPageCropRect(int pageNo, const QRectF &crop) const;
    int pageCount() const;
    int getPdfRotation(int pageNo) const;
    void runGC();
    void freePage(int pageNo);
    void freeCache();

    // Selection.
    QVariantList selectTextRectTextSelModeWholeWord(const PDF_Selection &sel, bool textMode,
                                                    bool wholeWord);
    QVariantList
    selectTextRectTextSelModeWholeWordMediaRectMap(const PDF_Selection &sel, bool textMode,
                                                   bool wholeWord,
                                                   const QMap<int, QRectF> *mediaRects);
    QVariantList selectWordXY(int pageNo, double x, double y);
    bool isOverTextXY(int pageNo, double x, double y);
    void selReset();
    PDF_Selection rectFromSelection(const QVariantList &selections);

    // Selected text and images. Null string / nullopt / null image for "none".
    QString copySelToText(const QVariantList &selections);
    QString copySelToTextForceFromSelections(const QVariantList &selections, bool force);
    // Uses the view's glyph selection when it has one, unless forced to use the argument.
    std::optional<AttributedString>
    copySelToAttributedTextForceFromSelections(const QVariantList &selections, bool force);
    QImage copySelToBitmap(const QVariantMap &selection);
    // zoom 0: the page's width renders as 1680 pixels.
    QImage copySelToBitmapZoom(const QVariantMap &selection, double zoom);
    QImage copyAnnotToBitmap(const QVariantMap &annotation);
    // As copySelToBitmapZoom, rendered for the screen and stoppable from another thread:
    // cancelling the cookie ends the render early and yields a null image. zoom must be > 0.
    QImage copySelToBitmapZoomCancellable(const QVariantMap &selection, double zoom,
                                          RenderCookie *cookie);
    // The same render drawn straight into an image at pixel `at` in the image's own format
    // (ARGB32 premultiplied, RGB32, RGBA8888 premultiplied or RGBX8888; no allocation, no
    // copy); false, leaving the image alone, for another format, when the render would not fit
    // or the engine has no page there. `rendered` receives the pixel area drawn.
    bool copySelIntoImageZoomCancellable(const QVariantMap &selection, double zoom,
                                         QImage &image, QPoint at, RenderCookie *cookie,
                                         QRect *rendered = nullptr);

    // Draws a page (borrowed pages through their lending view) into `target` of a painter,
    // stretched to fill it, as vectors on a vector device. False, drawing nothing, for a page
    // no view has (a blank page).
    bool drawPageInPainter(int pageNo, QPainter &painter, const QRectF &target);

    // Search: one hit per answer (its rectangles), then all hits of linked views at once, then
    // an empty list.
    QVariantList searchFirstTextBlock(const QString &term, std::function<void(int, int)> block);
    QVariantList searchFirstTextBlockPages(const QString &term, std::function<void(int, int)> block,
                                           const QList<int> *pages);
    QVariantList searchNext();
    QVariantList searchExternal();

    // Page text (selection cache unless named for search).
    bool hasTextCache(int pageNo);
    bool verifyText(int pageNo);
    bool maxTextLenForPageNo(int maxLen, int pageNo);
    // Lines of {"char": int, "rect": QRectF}; nullopt for a page no view claims.
    std::optional<QVariantList> textContentsForPageNo(int pageNo);
    // {"string": QString, "rectList": QVariantList of QRectF}.
    std::optional<QVariantMap> textContentsForPageNo2(int pageNo);
    void setTextContentForPageNo(const QVariantList &lines, int pageNo);
    void setTextContentForSearchForPageNo(const QVariantList &lines, int pageNo);
    void clearSelectTextCache();
    void clearSearchTextCache();

    // Links, comments, annotations, objects and contents.
    bool isPdfLinksLoaded(int pageNo);
    QVariantList getPdfLinks(int pageNo);
    // Empty for none.
    QVariantMap goPdfLinkPageNo(QPointF point, int pageNo);
    QVariantList getPdfComments(int pageNo);
    void getPdfAnnotsBlock(int pageNo, const std::function<void(const QVariantMap &)> &block);
    static QVariant fzobj2OBJC(const PdfValue &value);
    // Null when the object has no stream.
    QByteArray loadStreamFromNumGen(int num, int gen);
    // nullopt without a document model.
    std::optional<QVariantList> getTOC();
    static QVariantList getTOC(const CPdfTocItem *item);

private:
    explicit PdfObjCAPI(long handle);
    DisplayModel *model() const;
    BaseEngine *engine() const;
    bool ownPage(int pageNo) const;
    struct Linked
    {
        std::unique_ptr<PdfObjCAPI> facade;
        long view = 0;
        int page = 0;
    };
    // The linked view that shows pageNo, with the page's number there.
    std::optional<Linked> linkedFor(int pageNo) const;
    int mapBack(long linkView, int linkedPage, int nearPage) const;
    QList<long> linkedViews() const;
    QImage render(int pageNo, double zoom, const QlRect<double> &area);

    long m_handle = 0;
    int m_lastHitPage = 0; // last page of the previous hit, freed once the search leaves it
};

// Posts "PdfLoadError" {"fileName": the name exactly as the engine gave it} on the main
// thread; safe to call from loader threads.
void reportFileLoadingError(const qz_wchar *fileName);
// Makes the engine report documents it cannot open through reportFileLoadingError.
void installPdfLoadErrorReporter();
