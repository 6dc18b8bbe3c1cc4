// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the page views need of the panes above them: the document reader, its drawing tool
// controller, the study board, the document pane and the side-notes column. Those panes live in
// higher libraries; they implement these narrow interfaces and register lookups at start-up.
// Until they do, the lookups answer null and the page views do without (no reader: no page).

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class QWidget;
class QMouseEvent;
class PDFRenderOperation;
class ZoomingScrollView;
class PDFPageScrollView;

// The reader's drawing tool controller (pens, brushes, eraser).
class DrawingToolHost
{
public:
    virtual ~DrawingToolHost() = default;
    // "eraserMode", "brushMode" or "penMode".
    virtual QString drawMode() const = 0;
    virtual bool autoDeselectEraser() const = 0;
    // Pending drawing actions, each with at least "bookmd5" and "pageNo".
    virtual QVariantList drawActionList() const = 0;
    // Stroke input, in the coordinates of the given view.
    virtual void touchesBegan(const QPointF &pos, QWidget *view) = 0;
    virtual void touchesMoved(const QPointF &pos, QWidget *view) = 0;
    virtual void touchesEnded(const QPointF &pos, QWidget *view) = 0;
    virtual void touchesCancelled() = 0;
    virtual void drawTempAction() = 0;
    virtual void cacheDrawActionList() = 0;
    virtual void clearTempAction() = 0;
    // A null rectangle means no limit.
    virtual void setLimitBounds(const QRectF &bounds) = 0;
};

// The document reader that shows the pages.
class PageViewReader
{
public:
    virtual ~PageViewReader() = default;

    // Engine views: the open PDF (0 when none) and the second one for page images.
    virtual long pdfHandle() const = 0;
    virtual long pdfHandleRender() const = 0;
    virtual bool useCVPdfEngine() const = 0;
    // Export-render mode: page views draw the whole page directly.
    virtual bool syncmode() const = 0;

    virtual QString currentBookMd5() const = 0;
    virtual QString currBookMd5Real() const = 0;
    // The notebook the reading's notes belong to (annotation notes are made in it).
    virtual QString currRealTopicId() const { return {}; }
    virtual long long currPageIndex() const = 0;
    // The page number shown at a reader index, and its media rectangle (page coordinates).
    virtual int pageNoFromIndex(long long index) const = 0;
    virtual QRectF mediaRectFromIndex(long long index) const = 0;
    // The user's crop of the page at index in unit fractions; inView: rotated, top-left origin.
    virtual QRectF pdfCropRectFromIndex(long long index, bool inView) const = 0;

    virtual float pdfZoomScale() const = 0;
    // The zoom of the reader's paging scroll view.
    virtual double pagingZoomScale() const = 0;
    // 1 page by page, 0 continuous; viewmode: 0 page by page, 1 continuous.
    virtual int pageLayout() const = 0;
    virtual int viewmode() const = 0;
    // The scroll view that holds the pages in the continuous layout; null when none.
    virtual ZoomingScrollView *innerScrollView() const { return nullptr; }

    virtual bool alwaysOCRPro() const = 0;
    virtual bool neverOCRPro() const = 0;
    virtual bool blurMode() const = 0;
    virtual int highlightMode() const = 0;
    virtual bool canDrawAnnotations() const = 0;
    virtual bool requireDisplayTextCoords() const = 0;
    // Pages are turning quickly.
    virtual bool testPageBusy() = 0;

    // Queues page work (page images) on the reader's operation queue.
    virtual void enqueue(std::shared_ptr<PDFRenderOperation> operation) = 0;

    virtual DrawingToolHost *highlightViewController() const = 0;
    virtual void penHighlight(const QPointF &pointInReaderView) = 0;
    virtual void cancelDelayCloseHighlightEdit() = 0;
    virtual void triggleDelayCloseHighlightEdit() = 0;
    virtual void closeHighlightEdit(bool commit) = 0;
    virtual void refreshFilter() = 0;
    virtual QWidget *view() const = 0;
};

// The observer of a page scroll view (the reader).
class PDFPageScrollViewDelegate
{
public:
    virtual ~PDFPageScrollViewDelegate() = default;
    // The page's scroll view that zoomed or scrolled comes along: the other page of a
    // spread follows it.
    virtual void didZoom(PDFPageScrollView *page, float zoom) = 0;
    virtual void didScroll(PDFPageScrollView *page) = 0;
    virtual void beginZoom() = 0;
    virtual void endZoom() = 0;
    virtual void beginDragging() = 0;
    virtual void endDragging() = 0;
};

// The study board of a window, with its study commands.
class StudyBoardHost
{
public:
    virtual ~StudyBoardHost() = default;
    virtual bool ocrOnTurnPage() const = 0;
    virtual bool presentationDisplay() const = 0;
    virtual bool emphasisAsClozeOnBook() const = 0;
    virtual QString languageForBookMd5(const QString &md5) const = 0;
};

// The document pane of a window.
class DocumentPaneHost
{
public:
    virtual ~DocumentPaneHost() = default;
    virtual void goToPreviousTool() = 0;
};

// The side-notes column; it reacts to "CloseAllFootBadge" and "OpenAllFootBadge" itself.
class SideNotesHost
{
public:
    virtual ~SideNotesHost() = default;
    virtual bool hasNoteEditView() const = 0;
};

// Lookups the higher panes register at start-up. Each answers null until registered.
struct PageViewHosts
{
    // The reader whose view contains the widget (the window's main reader when none does).
    std::function<PageViewReader *(const QWidget *)> readerForView;
    // The window's current reader.
    std::function<PageViewReader *(const QWidget *)> currentReader;
    std::function<StudyBoardHost *(const QWidget *)> studyBoard;
    std::function<DocumentPaneHost *(const QWidget *)> documentPane;
    std::function<SideNotesHost *(const QWidget *)> sideNotes;
    // Recognises the text of a page picture on the device, on the calling thread: the lines
    // read, each a list of {"char": UTF-16 unit, "rect": QRectF in the picture's pixels}; the
    // progress runs from 0 to 1. Empty when nothing was read.
    std::function<QVariantList(const QImage &picture, const QString &language,
                               const std::function<void(double)> &progress)>
        recognizePage;

    static PageViewHosts &shared();
    static PageViewReader *reader(const QWidget *w);
    static PageViewReader *current(const QWidget *w);
    static StudyBoardHost *board(const QWidget *w);
    static DocumentPaneHost *pane(const QWidget *w);
};

// Gives the page scroll view and the image scroll view the role of a picture for assistive
// technology (their names say what they show). Installed once; safe to call again.
void installPageViewAccessibility();
