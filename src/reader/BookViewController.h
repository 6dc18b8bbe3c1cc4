// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reading pane of a study window: one document at a time (a PDF through the engine) in a
// paging scroll view holding one page scroll view per slot near the visible area, in the
// horizontal paged layout or the continuous vertical one. It keeps the reading position, zoom,
// crop, the page slider and label, the table of contents and the jump history.
//
// Everything runs on the main thread. The engine calls back through a registered host (see
// ReaderCallbackHost.h), never into the reader directly, so a worker's call that outlives the
// document reaches nobody.
//
// "A point in the reader's view" is a content point of its scroll view; contentPoint() and
// widgetPoint() are the one conversion between that and the scroll view's widget coordinates.

#include "reader/BookLocation.h"
#include "reader/BookPageGeometry.h"
#include "reader/BookPageMap.h"
#include "reader/BookPdfDocument.h"
#include "reader/ReaderCallbackHost.h"
#include "reader/ReaderEpub.h"
#include "reader/ReaderGestures.h"
#include "reader/ReaderInk.h"
#include "reader/ReaderSelection.h"

#include <app/HostDragDrop.h>
#include <app/QlPanes.h>
#include <pageview/PageEditHosts.h>
#include <pageview/PageNoteHosts.h>
#include <pageview/PageViewHosts.h>
#include <platform/text/AttributedString.h>
#include <platform/ui/ZoomingScrollView.h>

#include <QBitArray>
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class PDFPageScrollView;
namespace LargeImage {
class Spares;
}
namespace ReaderDrop {
struct Converted;
}
class PDFPageView;
class QAbstractButton;
class QAbstractItemView;
class QInputDialog;
class QLabel;
class QSlider;
class QlBook;
class QlBookNote;
class PdfObjCAPI;
class PopupActionMenu;
class ThreadPool;
struct EpubReaderState;
class QlUIBookScrollView;
class QWidget;
class ResizeFrameView;
class ResizeRectCutView;
struct Notification;

// The document an open names: its identity and its file name (whose extension picks the path).
// One entry of the selection menu's shared item list: its title, the action it sends and,
// for some, the picture it shows.
struct ReaderMenuItem
{
    QString title;
    QString action;
    QImage image;
};

struct ReaderDocument
{
    QString md5;
    QString file;
    bool hasThumbnail = true;
};

class BookViewController : public QlUIViewController,
                           public PageViewReader,
                           public PDFPageScrollViewDelegate,
                           public ZoomingScrollViewDelegate,
                           public ReaderCallbackClient,
                           public PageEditReader,
                           public PageNotesReader,
                           public BookPdfDocument,
                           public QlDropTarget
{
    Q_OBJECT
public:
    explicit BookViewController(QObject *parent = nullptr);
    ~BookViewController() override;

    // ---- Class level ----
    // The engine's API handle, made once for the process and never destroyed.
    static long pdfAPIHandle();

    // ---- Opening and closing ----
    bool openBookTopicidNoteidBookLocation(QlBook *book, const QString &topicid,
                                           const QString &noteid,
                                           std::optional<BookLocation> location);
    bool openDocument(const ReaderDocument &doc, const QString &topicid, const QString &noteid,
                      std::optional<BookLocation> location);
    void closeBook();
    // One second after an open the render queue widens, as far as its page images allow
    // (BookPages::renderWorkers); a relayout sizes it again.
    void delayResumeQueue();
    void fontChanged();
    // Why the last open answered NO (empty after a successful one).
    QString lastOpenError() const { return m_lastOpenError; }
    // The password prompt while it shows.
    QInputDialog *passwordPrompt() const;

    // ---- State ----
    QlUIBookScrollView *pagingScrollView() const { return m_pagingScrollView; }
    ZoomingScrollView *innerScrollView() const;
    QWidget *verticalZoomView() const { return m_verticalZoomView; }
    QString currentBookMd5() const override { return m_currentBookMd5; }
    void setCurrentBookMd5(const QString &md5) { m_currentBookMd5 = md5; }
    QString currBookMd5Real() const override { return m_book ? m_book->md5 : QString(); }
    QString currRealTopicId() const override;
    QString pdfPath() const { return m_pdfPath; }
    bool isOpen() const { return m_book.has_value(); }
    const std::optional<BookLocation> &currBookLocation() const { return m_location; }
    // Keeps the words of the screen read beside the reading record, for the next opening of
    // the book (called where the location is written to the record).
    void keepReadingMark();
    long long currPageIndex() const override { return m_currPageIndex; }
    int currPageNo() const override { return m_currPageNo; }
    bool manyBooks() const { return m_manyBooks; }
    bool lowMemoryMode() const { return m_lowMemoryMode; }
    double verticalPageRatio() const { return m_verticalPageRatio; }
    QSizeF viewportSize() const { return m_viewportSize; }
    const QVector<QSizeF> &viewportSizeArray() const { return m_viewportSizeArray; }
    QRectF pdfCropRect() const { return m_pdfCropRect; }
    bool disableTwoPage() const { return m_disableTwoPage; }
    void setDisableTwoPage(bool on) { m_disableTwoPage = on; }
    QString lastPenMode() const { return m_lastPenMode; }
    ThreadPool *queue() const { return m_queue.get(); }
    ThreadPool *ocrQueue() const { return m_ocrQueue.get(); }
    const QVector<PageMapEntry> &bookPageMap() const { return m_pm.map; }
    const QVector<BlankEntry> &blankArray() const { return m_pm.blanks; }
    // The engine's view of a lending document by identity (borrowed pages); held while named.
    void setLinkBookView(const QString &md5, long view);
    const BookPageMap &pageMapModel() const { return m_pm; }

    // ---- Page map: the notebook's own page sequence of the document ----
    // An unset map stands for the identity; every edit first makes it explicit.
    void verifyPageMap();
    int maxOriginalPageNo() const override;
    int maxPageNo() const { return m_pm.maxPageNo(); }
    int newPageNo() const { return m_pm.newPageNo(); }
    int newPageNoForLinkBookmd5LinkPageNo(const QString &md5, int linkPageNo) const
    {
        return m_pm.newPageNoForLink(md5, linkPageNo);
    }
    bool addBlankPagePageNo(long long index, int pageNo) override;
    bool addPDFPagePageNoMd5LinkPageNoRefresh(long long index, int pageNo, const QString &md5,
                                              int linkPageNo, bool refresh) override;
    bool removePage(long long index) override;
    bool upPage(long long index) override;
    bool downPage(long long index) override;
    // Lays the pages out again; with save stores both lists in the notebook in one "pageEdit"
    // undo step; with refresh redraws.
    void saveBookPageMapSave(bool refresh, bool save);
    void saveBookPageMap() { saveBookPageMapSave(true, true); }
    bool isPageNoBlank(int pageNo) const override { return m_pm.isPageNoBlank(pageNo); }
    bool isPageNoWhiteBlank(int pageNo) const override { return m_pm.isPageNoWhiteBlank(pageNo); }
    bool isPageNoTopBlank(int pageNo) const override { return m_pm.isPageNoTopBlank(pageNo); }
    bool isPageNoBottomBlank(int pageNo) const override { return m_pm.isPageNoBottomBlank(pageNo); }
    QString linkBookmd5ForPageNo(int pageNo, int *linkPageNo) const override;
    QString documentPathForPageNoLinkPageNo(int pageNo, int *linkPageNo) const override;
    // Opens the lending documents the map names and drops those it no longer names.
    void verifyLinkBookMap();
    // A loader over this reader's views and a snapshot of its lists, for background work.
    std::shared_ptr<class BookPdfDocumentLoader> docCopy() const;
    // BookPdfDocument
    QString documentPathForPageNo(int pageNo, int *linkPageNo) const override
    {
        return documentPathForPageNoLinkPageNo(pageNo, linkPageNo);
    }
    long documentForPageNo(int pageNo, int *linkPageNo, int mode, bool roll) const override;
    void setDocumentLink(long view, int pageNo, bool roll) override;
    QList<int> pageArray() const override { return m_pm.pageArray(false); }

    // ---- Bookmarks and page anchors ----
    // The current page as "page" or "page##identity", a book's place as "chapter page@@place"
    // with the same ending (empty without an open document, or once the library has lost its
    // record). Not const: the open document's record is read again first.
    QString getCurrentBookMark();
    // A point of the reader's view as "page@@x,y[##identity]" in page coordinates, x one tenth
    // of the page's width from its left edge; in a book, where the screen shown starts.
    QString getCurrentBookMarkFromContentPoint(QPointF point);
    // A book's place as a location: "<chapter page>@@<the page's bookmark text>", empty while
    // the chapter shown answers none.
    QString epubPlace() const;
    // The shared bookmarks notebook's note of the current page, or null.
    QlBookNote *currentBookmark();
    bool isCurrentPageBookmarking() { return currentBookmark() != nullptr; }
    bool addBookmarkForCurrentPage();
    bool removeBookmarkOfCurrentPage();
    // The open book's bookmarks as the contents' results, in reading order: "md5", "page" (the
    // chapter page), "_percent" (the place in the chapter), "text", and once the book is
    // counted "bookpage" (the slider's value there). Empty without an open book.
    QVariantList epubBookmarkResults() const;
    // A hidden note of the open notebook pinned at a point of the reader's view, with a title
    // or text comment (a string) or a picture comment (an image); one "addBookmark" undo step.
    QlBookNote *addBookmarkFromContentPointInitContent(QPointF point, const QVariant &content);
    static QString processPlainText(const QString &html);
    // The users whose notes are singled out (none: no filter), and the notes their comments in
    // the open notebook link to, kept for the reader's clients; its own drawing reads neither.
    void setFiltedUserIdLst(const std::optional<QStringList> &userIds);
    const std::optional<QStringList> &filtedUserIdLst() const { return m_filtedUserIdLst; }
    const std::optional<QStringList> &filteredNoteList() const { return m_filteredNoteList; }
    // The document pane's page note: an anchor 50 points below the top of the current page
    // (at least 50 from the top of the view), or null.
    QlBookNote *addPageNoteNearTopOfCurrentPage();
    // Whether a page note can be added to the page shown: a PDF page or a book's screen, with a
    // notebook to hold it.
    bool canAddPageNote() const;

    // ---- Page drawings ----
    // Asks the visible pages to store their drawings (flag: before a relayout, crop change,
    // undo or redo); clearBookSketch also lets them load again for a new layout.
    void saveBookSketch(bool beforeChange = false);
    void clearBookSketch();
    // Stores the page drawings and the strokes the handwriting layer still holds, as a change
    // of tool does, before a command reads or rearranges the pages they belong to.
    void savePendingPageDrawings();
    // "DocSaveSketch" {"topicid", "bookmd5", "pageNo"} from another reader: the pages showing
    // that page (all for 0) reload their drawings.
    void docSaveSketch(const Notification &n);
    // A drawing could not be stored because the notebook is read-only: says so.
    void saveBookSketchDrawingRefused();

    // ---- Notebook PDFs ----
    // Takes a notebook PDF of that name from the temporary folder into the documents folder
    // under a free name (never over another document) and asks for it to be opened; answers
    // the file written, or empty (and says why) when it could not be.
    QString savePdfFile(const QString &fileName);
    void savePdfFileNotification(const Notification &n);
    // A file name from outside reduced to a plain name inside one folder; empty when nothing
    // usable is left.
    static QString safeDocumentName(const QString &name);
    // The name itself, or "name (2).ext", "name (3).ext"... whichever is free in the folder.
    static QString freeDocumentPath(const QString &folder, const QString &name);

    // ---- Annotated PDF export ----
    // Writes the notebook's documents with their notes beside the pages into one PDF after
    // the notebook's own pages (render mode: see NotedBookPdfExport.h), then offers to save it;
    // false when an export runs or no document is open.
    bool renderNotedBookToPdf(int renderMode);
    // The running or last export, or null.
    class NotedBookPdfExport *pdfExport() const;

    // ---- Tip sheets ----
    // Each waits until the user has been idle for 2 s and no export runs (asking again every
    // second), then shows its sheet; the ...0 forms show theirs at once.
    void showPDFHighlightCoachMark();
    void showPDFHighlightCoachMark0();
    void showEPUBHighlightCoachMark();
    void showEPUBHighlightCoachMark0();
    void showEvernoteCoachMark();

    // ---- Editing the file's own pages ----
    // Mode 0 inserts a blank page at the index (the size and turn of the page before it), 1
    // deletes the page, 2 and 3 move it up or down, 1000 inserts pictures (given, or the
    // clipboard's), 1001 our lined page. The edited file gets a new identity and replaces the
    // document for every note and notebook; the reader reopens it. False when refused.
    // `notice` (a title and its detail) is shown over the reader once the edit is done.
    bool editPdfAtPageIndexMode(long long index, int mode, const QList<QImage> &pictures = {},
                                const std::pair<QString, QString> &notice = {});
    // The same edit on the page the reader shows: inserts go after it, a deletion asks first
    // (the page's notes go to the Trash). Blank and borrowed pages are not the file's: refused.
    // False when refused or, for a deletion, until the user has confirmed it.
    bool editShownPdfPage(int mode);
    // Whether the edit can apply to the page shown (it is the file's own and the move has a
    // neighbour to swap with).
    bool canEditShownPdfPage(int mode) const;
    // The notice of an edit of the page shown: a title and what became of the page (pictures:
    // how many a picture insert adds).
    static std::pair<QString, QString> shownPageEditNotice(int mode, int pageNo, int pictures = 0);

    // ---- Blank space ----
    // Recomputes a host page's pieces (open blanks split it in the vertical layout).
    void refreshBlanksOfPageNoSave(int pageNo, bool save);
    void refreshBlanksOfPageNo(int pageNo) { refreshBlanksOfPageNoSave(pageNo, true); }
    // Puts open blanks into or out of the map after a layout or crop change.
    void refreshBlanksAfterLayoutChanged(bool force);
    // White space at a point of a page (PDF space); false when refused.
    bool insertBlankCvtPos(int pageNo, QPointF pos);
    // A region made of a selection of another document; false when refused.
    bool insertBlankCvtPosTopicidBookmd5SelListExtend(int pageNo, QPointF pos,
                                                      const QString &topicid, const QString &md5,
                                                      const QVariantList &selList, bool extend);
    bool insertBlankCvtPosController(int pageNo, QPointF pos, BookViewController *other);
    // Toggles a blank at a point of a page, or inserts white space there.
    bool doubleClickBlankCvtPos(int pageNo, QPointF pos);
    // Writing space where the middle of the view crosses a page, for the Reading menu: only
    // where it would be shown (pages one under another) and notes may be written.
    bool canInsertBlankAtViewMiddle() const;
    bool insertBlankAtViewMiddle();
    // The blank menu a double tap at a page's right edge opens; false when none applies.
    bool tapBlankIndexCvtPos(int pageNo, long long index, QPointF pos);
    // The blank near a point of a host page (within 10 display units), or 0.
    int blankNearPoint(int pageNo, QPointF pos) const;
    void toggleBlankOfPageNo(int blankPageNo);
    // Deletes a blank with the notes of every page showing it, in one undo step.
    void removeBlankOfPageNo(int blankPageNo);
    void getBlankHeight(int blankPageNo, double *height, double *offset) const;
    void changeBlankHeight(int blankPageNo, double height, double offset);
    // Moves the top or bottom edge of a region (translations in the lending page's display
    // units, positive outward), across the pages of its document; one "pageEdit" step.
    void changeBlankHeightTopTranslationBottomTranslation(int blankPageNo, double top, double bottom);
    bool pdfEditMode() const override;
    QWidget *readerView() const override { return QlUIViewController::view(); }
    // Redraws the drag handles on the edges of blank space (continuous layout only); `drag`,
    // the rectangle of a page being resized, makes the dragged edge's handle follow it.
    void refreshBlankDragLayers(QRectF drag = QRectF());
    // The handles drawn: bars and edge lines in the zoom view's coordinates.
    QList<QRectF> blankDragBars() const;
    // The page geometry the page map works with (media box and rotation of the engine view).
    PageGeometryInfo pageGeometry(int pageNo) const;
    std::shared_ptr<ReaderCallbackHost> callbackHost() const { return m_host; }

    // ---- PageViewReader ----
    long pdfHandle() const override { return m_pdfViewHandle; }
    long pdfHandleRender() const override;
    bool useCVPdfEngine() const override { return true; }
    bool syncmode() const override { return m_syncmode; }
    void setSyncmode(bool on) { m_syncmode = on; }
    int pageNoFromIndex(long long index) const override;
    QRectF mediaRectFromIndex(long long index) const override
    {
        return mediaRectFromIndex(index, nullptr, nullptr);
    }
    // With the page's rotation; with `estimated`, a page not read yet is not read but given the
    // first page's box (and *estimated set).
    QRectF mediaRectFromIndex(long long index, int *rotation, bool *estimated) const;
    QRectF pdfCropRectFromIndex(long long index, bool inView) const override;
    float pdfZoomScale() const override { return m_pdfZoomScale; }
    void setPdfZoomScale(float zoom);
    // Widgets cannot be scaled: in the vertical layout each page scroll view carries the
    // reader's zoom itself, so the pages see no second factor.
    double pagingZoomScale() const override { return 1.0; }
    int pageLayout() const override { return m_pageLayout; }
    int viewmode() const override { return m_viewmode; }
    bool alwaysOCRPro() const override { return false; }
    bool neverOCRPro() const override { return false; }
    bool blurMode() const override { return m_blurMode; }
    void setBlurMode(bool on);
    double blurWidth() const { return m_blurWidth; }
    void setBlurWidth(double width);
    int highlightMode() const override { return m_highlightMode; }
    void setHighlightMode(int mode);
    bool canDrawAnnotations() const override;
    bool requireDisplayTextCoords() const override;
    bool testPageBusy() override;
    void enqueue(std::shared_ptr<PDFRenderOperation> operation) override;
    // ---- Handwriting layer ----
    DrawingToolHost *highlightViewController() const override;
    ReaderInkLayer *inkLayer() const { return m_inkLayer.get(); }
    // Opens the layer when there is none, else shows it again (a pending clear runs first).
    void penHighlight(const QPointF &) override;
    void cancelDelayCloseHighlightEdit() override;
    // Commits 3 s from now, keeping the layer; every touch, drag or zoom start cancels it.
    void triggleDelayCloseHighlightEdit() override;
    // The open handwriting layer on a scroll or zoom: with the stroke view (and outside the board's
    // sketch mode) its commit is put off again; with the plain renderer it commits at once, as it
    // does when a drag or zoom starts (`starting`), where the stroke view only cancels the wait.
    void closeHighlightEditOnMovement(bool starting);
    bool strokeViewDrawsInk() const;
    // Commits what was drawn: the layer stays, cleared and hidden, or goes (and comes back
    // 0.4 s later while a drawing mode is on).
    void closeHighlightEdit(bool keepLayer) override;
    void closeHighlightEditDelay(bool keepLayer, bool delay);
    void delayCloseHighlightEditInScroll();
    // A new layer over the visible pages with the last tool.
    void editHighlight();
    void checkHighlightViewController();
    void scheduleCheckHighlightViewController();
    void delayClearDraw();
    void reopenHighlightView();
    void refreshActionList();
    bool inDelayClear() const { return m_inDelayClear; }
    void refreshFilter() override {}
    QWidget *view() const override { return QlUIViewController::view(); }

    // ---- Note editability ----
    bool isNoteEditable(const QString &noteid) const;
    bool isNoteEditable() const override { return isNoteEditable(QString()); }
    bool isNoteEditableInBookView(const QString &noteid) const;
    QStringList tempBookNotes() const { return m_tempBookNotes; }
    void setTempBookNotes(const QStringList &ids) { m_tempBookNotes = ids; }
    // The editing author to record for a note written by `author`, or empty.
    static QString authorOfEdit(const QString &author);

    // ---- Page indices and tiling ----
    long long imageCount() const override;
    QList<long long> indicesFromPageNo(int pageNo) const override;
    long long indexFromPageNo(int pageNo) const;
    QRectF frameForPageAtIndex(long long index) const;
    QSizeF contentSizeForPagingScrollView() const;
    // Gives the scroll view and the vertical zoom view the size the page places take now,
    // leaving the scroll position and the zoom view's place alone.
    void applyPagingContentSize();
    void tilePages();
    // Slots of the vertical layout laid out at an estimated size between first and last take
    // their measured size, the offset keeping what the view shows; true when anything moved.
    bool measureEstimatedSlots(long long first, long long last, long long anchor);
    bool isDisplayingPageForIndex(long long index) const;
    void setPageAtIndex(long long index);
    void gotoPageAtIndex(long long index);
    void pdfGotoPage(int pageNo);
    void scrollToPage(long long page);
    PDFPageScrollView *currPageView() const;
    PDFPageScrollView *currPageViewOfPoint(QPointF point) const;
    PDFPageScrollView *pageViewOfPageNo(int pageNo) const;
    QList<PDFPageScrollView *> visiblePages() const;
    void rePaint();
    // The visible range the last tiling pass kept.
    BookPages::TileRange lastTileRange() const { return m_lastRange; }

    // ---- Layout ----
    QRectF frameForPagingScrollView(bool screenOnly) const;
    bool canTwoPageMode() const;
    bool twoPagesShown() const { return canTwoPageMode() && !m_disableTwoPage; }
    double scrollMarginWidth() const;
    static double getPdfScale();
    QSizeF getPDFScreenSize(long long index) const;
    void calcViewportSizeArray();
    void preLayout();
    void reLayout(bool force = false);
    void layoutBookView(bool force);
    void transLayoutDir();
    void refreshTheme();
    bool lockLayout() const { return m_lockLayout; }
    void setLockLayout(bool on) { m_lockLayout = on; }
    bool resizing() const { return m_resizing; }

    // ---- Scrolling and zoom ----
    void verticalPageup();
    void verticalPagedown();
    void verticalScrollup(double step);
    void verticalScrolldown(double step);
    // Widget coordinates of the scroll view <-> content points ("points in the reader's view").
    QPointF contentPoint(QPointF widgetPoint) const;
    QPointF widgetPoint(QPointF contentPoint) const;
    // The modifier-drag and modifier-wheel zoom of the vertical layout, about a content point.
    void zoomAboutContentPoint(double zoom, QPointF point);
    void smartZoomAt(QPointF contentPoint);
    // The look-up key at a point of the reader's view: the annotation long press when it may
    // begin there, else selects the word under the point and looks it up.
    void quickLookAt(QPointF contentPoint);
    // Looks up the selected text; false (and says so) when no look-up is available.
    bool goDictionary(QObject *sender);
    // The selected text, trimmed; empty without a selection.
    QString selectedText() const;

    // ---- Crop ----
    QRectF pdfCropRectInView() const { return BookPages::cropInView(m_pdfCropRect); }
    QRectF pdfCropRectInView(int) const override { return pdfCropRectInView(); }
    QRectF pdfCropRectInCvt(int pageNo, bool onlyHorizon) const override;
    // Applies a crop given in view form (y from the top), stores it in the notebook.
    void applyCrop(QRectF cropInViewForm);

    // ---- Slider and label ----
    void setSliderControls(QSlider *slider, QLabel *label, QAbstractButton *pageup,
                           QAbstractButton *pagedown);
    // The pane's reading-history buttons show and hide with the slider and its label.
    void setHistoryButtons(QAbstractButton *goback, QAbstractButton *goforward);
    QSlider *slider() const;
    QLabel *sliderLabel() const;
    // The controls over the pages (slider, its label, the page buttons): none is part of a page.
    QList<QWidget *> pageControls() const;
    void refeshSliderRange();
    void refreshSlider();
    void refreshSliderLabel();
    void refreshScrollButton();
    void showSlider(bool on);
    void showSliderLabel();
    void delayHideSliderLabel();
    // Over a video: the page slider, its label, the page and history buttons go.
    void hideVideoPageControls();
    void lockSliderLabel();
    void unlockSliderLabel();
    // What is laid over the pages (a review's unfolded card, or its answer buttons while it is
    // folded; empty: nothing): while shown, the page controls under them stay hidden, since
    // they would peek out under them. Taken away, the controls come back as after a page
    // change.
    void setPageControlsCovers(const QList<QWidget *> &covers);
    void setPageControlsCover(QWidget *cover)
    {
        setPageControlsCovers(cover ? QList<QWidget *>{cover} : QList<QWidget *>{});
    }
    // Whether the control lies under a cover now shown.
    bool pageControlCovered(const QWidget *control) const;

    // ---- Table of contents ----
    // The document's contents are read once its first page is on screen (reading them holds
    // the document, which that page's render waits for); asking for them earlier reads them
    // then. The contents view shows them when they are read.
    const QVariantList &tocAll() const { return ensureTableOfContents().m_tocAll; }
    const QVariantList &tocAllUI() const { return ensureTableOfContents().m_tocAllUI; }
    // Rows shown: the entries of tocAllUI not inside a collapsed entry.
    QVariantList toc() const;
    const QList<int> &tocRows() const { return ensureTableOfContents().m_tocRows; }
    const QList<int> &pdfTocIndexMap() const { return ensureTableOfContents().m_pdfTocIndexMap; }
    void setTocView(QAbstractItemView *view);
    QAbstractItemView *tocView() const;
    // Collapses or expands the entry shown at a row of the document outline.
    void toggleTocBranch(int row);
    // The outline tree flattened depth-first: "level", "childCount" and "parent" set.
    static QVariantList transTOC(const QVariantList &tree, bool hasRoot, const QString &rootTitle);
    // The root row takes the document's title again (the library may read the document's own
    // title after the contents were read under the file's name).
    void retitleContents();
    void selectTocRow(int row);
    // The row of the entry whose target page is the last at or before the current page.
    int tocRowForCurrentPage() const;
    void refreshFocusOfTOC();
    // The custom outline (section 1): the study board's outline notes of this document.
    const QVariantList &tocNoteAll() const { return m_tocNoteAll; }
    const QList<int> &tocNoteRows() const { return m_tocNoteRows; }
    QVariantList tocNote() const;
    // A note-info tree pruned to the nodes of a document (or with such descendants); null
    // when nothing of it belongs to the document.
    static QVariant transTOCFromNoteInfo(const QVariantMap &node, const QString &md5);
    void transTOCFromStudy();
    // Rows by section (0 the document's outline, 1 the custom outline).
    int tocRowCount(int section) const;
    QVariantMap tocEntry(int section, int row) const;
    void toggleTocBranchInSection(int section, int row);
    void selectTocRowInSection(int section, int row);
    // What a row shows: its title, the page of its badge (0: none) and, for the document's
    // outline, the number of excerpts from its page to the next row's page.
    QString tocRowTitle(int section, int row) const;
    int tocRowPage(int section, int row) const;
    int tocRowNotesCount(int section, int row) const;

    // ---- Anchors and history ----
    // Location records {"page", "pageoff", "pagepercent", "bookmd5", "topicid"}, newest last.
    const QVariantList &bookAnchorBack() const { return m_anchorBack; }
    const QVariantList &bookAnchorForward() const { return m_anchorForward; }
    void clearAnchorHistory();
    void addCurrToAnchorHistory();
    // Jumps to a page (rectangle in page coordinates, or null for the page's top), recording
    // the place left in the back history.
    void openLinkWithPdfPageNoRect(int pageNo, QRectF rect);
    void openLinkWithPdfPageNo(int pageNo) { openLinkWithPdfPageNoRect(pageNo, QRectF()); }
    void goBackAnchorHistory();
    void goForwardAnchorHistory();

    // ---- Side notes ----
    // Hands the side-notes column the anchors of the visible notes and links ("UpdateNoteline";
    // a note row names its note, or its group's, by id).
    void refreshNoteline(const QVariantMap &params = {});
    // The same, `seconds` later (0: at once); one pending refresh per set of parameters.
    void refreshNotelineAsync(const QVariantMap &params, double seconds)
    {
        noteLineRefreshSoon(seconds, params);
    }
    // A content point's row position in the column: {pos, xoff} relative to the visible area.
    static QPointF notelinePlace(QPointF point, bool horizontal, long long currPageIndex,
                                 QSizeF viewSize, QPointF visibleOrigin);

    // ---- Focus note ----
    // The note the user works on in the document (by id; empty for none).
    QString focusNoteId() const
    {
        return m_book ? (isEpubOpen() ? m_epubFocusNoteId : m_pdfFocusNoteId) : QString();
    }
    // Sets it (only while a document is open) and, with focusInDigestView, asks the notebook
    // views to show it ("FocusNoteInDigestView"); the side notes follow 0.2 s later.
    void setFocusNote(const QString &noteid, bool focusInDigestView = true);
    // Opens the side-notes column for a comment beside a note ("SwitchNoteLine").
    void appendSubnoteToNote(const QString &noteid);
    // 0 for the notebook's own document, 1 + its place in the notebook's document list, or -1.
    static int bookIndexInTopic(const QString &md5, const QString &localBookMd5,
                                const QString &bookList);

    // ---- Live selection ----
    // The selection list: nil (nullopt) when nothing is selected, empty when a selection
    // attempt found nothing; items {"pageNo", "rect"} in reading order.
    const std::optional<QVariantList> &pdfSelectionLst() const { return m_pdfSelectionLst; }
    QVariantMap pdfSelectionParams() const { return m_pdfSelectionParams; }
    bool pdfSelectionTexMode() const { return m_pdfSelectionTexMode; }
    bool pdfSelectionExtendMode() const { return m_pdfSelectionExtendMode; }
    bool pdfSelectionTempMode() const { return m_pdfSelectionTempMode; }
    void setPdfSelectionTempMode(bool on) { m_pdfSelectionTempMode = on; }
    bool pdfSelectionDraggingMode() const { return m_pdfSelectionDraggingMode; }
    bool longpressChanged() const { return m_longpressChanged; }
    SelectState &selState() { return m_selState; }
    void setPDFSelectionAtPoint(int pageNo, QPointF point);
    void setPDFSelectionAtPointForceText(int pageNo, QPointF point, bool forceText);
    // A null record clears the selection.
    void setPDFSelectionTexSelMode(const PDF_Selection *sel, bool textMode);
    void setPDFSelectionTexSelModeWholeWord(const PDF_Selection *sel, bool textMode,
                                            bool wholeWord);
    void setPDFSelectionTexSelModeWholeWordExtendWidth(const PDF_Selection *sel, bool textMode,
                                                       bool wholeWord, bool extendWidth);
    void updateSelState();
    void extendSel(PDF_Selection &sel);
    int willModifySelectionPageNoInViewSelList(QPointF point, int pageNo, PDFPageView *view,
                                               const QVariantList &selList);
    // {"ret", "selLst"[, "note"]} or empty.
    QVariantMap willModifySelectionPageNoInView(QPointF point, int pageNo, PDFPageView *view);
    void refreshSelection();
    void refreshSelection(PDFPageScrollView *page);
    PDF_Selection findCorrectSelectionTextSelModeSelType(const QVariantList &list, bool textMode,
                                                         int selType);
    static bool isOverTextPageNoXY(PdfObjCAPI *api, int pageNo, double x, double y);
    static bool isOverTextPageNoXYTol(PdfObjCAPI *api, int pageNo, double x, double y,
                                      double tol);
    // The document pane's whole-word choice.
    bool wholeWord() const;

    // ---- Gestures ----
    GestureRecognizer *recognizer(ReaderGestureRules::Recognizer role) const;
    FakeLongPressGesture *longAnnoG() const { return m_longAnnoG.data(); }
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer *r, const GesturePointer &touch);
    bool gestureRecognizerShouldBegin(GestureRecognizer *r);
    // The situation the rules read, for a recogniser at a point of the reader's view
    // (content coordinates).
    ReaderGestureRules::Situation gestureSituation(GestureRecognizer *r, QPointF point);
    void handleLongPressGesture(GestureRecognizer *r);
    void handleAnnoLongPressGesture(GestureRecognizer *r);
    // A secondary click at a point of a page view.
    void rightClickAtPointFromView(QPointF point, PDFPageView *view);
    void showContextMenu(bool show);
    void closeNoteEditContextMenu();
    QList<QPointer<QWidget>> contextMenuLst() const { return m_contextMenuLst; }

    // ---- Focus note and page coordinates ----
    QlBookNote *pdfFocusNote() const;
    void setPdfFocusNote(QlBookNote *note);
    // The focus note of an EPUB, and its setter with the upkeep of a focus change: an old
    // note left empty is dropped, one shown only while in focus is hidden again, a side note
    // being edited for another note ends its edit, and a reader not yet the window's active
    // one becomes it.
    QlBookNote *epubFocusNote() const;
    void setEpubFocusNote(QlBookNote *note);
    // The focus note of the open document, whatever its kind.
    QlBookNote *focusNote() const;
    bool autoDictionaryMode() const { return m_autoDictionaryMode; }
    void setPdfFocusNoteAndOpenContextMenu(QlBookNote *note);
    QlBookNote *lastFocusNote() const;
    void setLastFocusNote(QlBookNote *note);
    QPointF cvtToViewInView(QPointF p, PDFPageView *view) const;
    QPointF viewToCvtInView(QPointF p, PDFPageView *view) const;
    // A point of the reader's view (content coordinates), or (-1, -1); atStart tells whether
    // it is the selection's upper corner.
    QPointF getContextPointIsStartOrEnd(const QVariantList &list, bool *atStart);
    QPointF getContextPointIsStartOrEndClip(const QVariantList &list, bool *atStart, bool clip);
    QPointF getContextPointIsStartOrEndClipPTouchPos(const QVariantList &list, bool *atStart,
                                                     bool clip, std::optional<QPointF> touch);
    std::optional<QPointF> currentTapPoint() const { return m_currentTapPoint; }
    void setCurrentTapPoint(std::optional<QPointF> p) { m_currentTapPoint = p; }
    QlBookNote *noteFromSelection();
    QlBookNote *noteFromSelectionTextModeCurrFocus(const std::optional<QVariantList> &list,
                                                   bool textMode, QlBookNote *currFocus);
    void hideNote(QlBookNote *note);
    void hideNoteSoon(const QString &noteid);
    void becomeActiveSoon();
    bool checkScroll(QPointF point) { return checkScrollOnlyTest(point, false); }
    bool checkScrollOnlyTest(QPointF point, bool onlyTest);
    void delayFocusNote();
    // Drops the focus note 0.2 s later when it holds nothing (no title, excerpt, picture,
    // comment or child) and answers it; otherwise nil. Called when a side-notes edit ends
    // and on close.
    QlBookNote *removeNullNote();
    // Deletes the note and posts the refresh of the notebook views.
    void delayRefreshDB(QlBookNote *note);
    bool lockRefreshUserLayer() const { return m_lockRefreshUserLayer; }
    void setLockRefreshUserLayer(bool on) { m_lockRefreshUserLayer = on; }

    // ---- Selection menu ----
    static QList<ReaderMenuItem> menuItems();
    static void resetMenuForBookSelect();
    // The picture the menu-item image registry holds for a title (null when none).
    static QImage menuItemImage(const QString &title);
    bool canPerformActionWithSender(const QString &action, QObject *sender);
    bool canBecomeFirstResponder() const { return true; }
    void openContextualMenuAtAtTop(QPointF point, bool atTop);
    QWidget *getContextMenuOfPage(int pageNo) const;
    QWidget *getContextMenuOfSender(QWidget *sender) const;
    // Sends a menu action to the reader; false when the command is not available here.
    bool performAction(const QString &action, QObject *sender);
    QRectF lastContextMenuRect() const { return m_lastContextMenuRect; }
    // The view menus are placed over: the study board's, else the window.
    QWidget *boardView() const;
    // The view a popup menu aimed at a target of the board is shown in, and the target in that
    // view's coordinates. withSummary: the pane's summary showing keeps the menu in the pane.
    std::pair<QWidget *, QRectF> menuHostFor(const QRectF &targetInBoard, bool withSummary) const;

    // ---- Excerpts ----
    void highlight(QObject *sender);
    void highlightType(int position, QObject *sender);
    QlBookNote *highlightWithRectPageNo(QRectF rect, int pageNo);
    QlBookNote *highlightFromSelection();
    void highlightInner(bool place = true);
    void refreshPdfSelectionParams();
    void delayCheckMergeToFocusNote(const QString &newNoteId, const QString &oldNoteId);
    void processNewNote(QlBookNote *note);
    void initMindmapPosition(QlBookNote *note);
    // The document group note new excerpts go under, or null.
    QlBookNote *currentGroupNote(bool useToc) { return currentGroupNoteForNote(useToc, nullptr); }
    // The note an excerpt at a note's place (or the reading place) belongs under: the outline
    // note of its section (shown with its ancestors, made when missing) or the document's
    // group note; null without an open document.
    QlBookNote *currentGroupNoteForNote(bool useToc, QlBookNote *note);
    QlBookNote *currentGroupNoteInTOC() { return currentGroupNote(true); }
    // Makes (or repairs) the document's group note and one outline note per contents entry,
    // linked as the outline's tree, in one "importTOC" step. Entry: the one to show with its
    // ancestors (-1 none); hideUnused NO shows every outline note. Null without a document.
    QlBookNote *importTOCNotesHideUnused(int entry, bool hideUnused);
    QlBookNote *importTOCNotes() { return importTOCNotesHideUnused(-1, false); }
    // Reads the open document's record again when it went from the library while the
    // document stayed open (deleted, or made anew under the identity the reader was opened
    // with), so nothing is written under a document the library no longer has. False when
    // there is no document or no record of it any more.
    bool validateCurrBook();
    // The page a contents entry lies on: its link for a PDF, its chapter's page for an EPUB
    // (0 when it names none).
    int tocEntryPage(const QVariantMap &entry) const;
    bool disablePopupMenu() const { return m_disablePopupMenu; }
    void setDisablePopupMenu(bool on) { m_disablePopupMenu = on; }
    bool iCloudSyncChecked() const { return m_iCloudSyncChecked; }
    void delayCheckiCloudSyncing();
    // The side notes' open note editor moves to a new excerpt ("FocusInPopupEdit").
    void delayUpdateFocusInPopupEdit(const QString &noteid, const QString &topicid);

    // ---- Colours and fills ----
    void setColorType(int position) { setColorTypeRefreshNoteRawColorType(position, true, false); }
    void setColorTypeRefreshNote(int position, bool refresh)
    {
        setColorTypeRefreshNoteRawColorType(position, refresh, false);
    }
    void setColorTypeRefreshNoteRawColorType(int value, bool refresh, bool raw);
    void setFillType(int fillType);
    static QString getHighlightStyleFromColorTypeFillType(int color, int fillType);
    void goPalette();

    // ---- Note context menu ----
    void openNoteEditContextMenu(QlBookNote *note) { openNoteEditContextMenuPTouchPos(note, {}); }
    void openNoteEditContextMenuPTouchPos(QlBookNote *note, std::optional<QPointF> touch);
    // The item list of the note's menu (nothing shown).
    PopupActionMenu *createMenuForNote(QlBookNote *note);
    static QImage getColorImageSelected(const QColor &color, bool selected);
    static QImage getPaletteImage(bool selected);
    void updateColorQueueMenu(const Notification &n);
    QlBookNote *visibleFocusNote();
    PDFPageView *getPageViewByNo(int pageNo) const;
    QDateTime lastShowPopupActionMenu() const { return m_lastShowPopupActionMenu; }

    // ---- Taps and double clicks ----
    // A tap of the tap recogniser (or of the annotation long press) at its location.
    void handleDTapGesture(GestureRecognizer *g);
    // The same at a point of the reader's view; fingerInStylus: a finger tap while the pane
    // takes only the stylus for drawing.
    void tapAtContentPoint(QPointF contentPoint, bool fingerInStylus = false);
    void handleOneFingerDoubleClick(GestureRecognizer *g);
    void doubleClickAtContentPoint(QPointF contentPoint);
    void handleTwoFingerDoubleClick();
    // What the last tap or double click did ("focusNote", "link", "clearSelection", ...).
    QString lastTapOutcome() const { return m_lastTapOutcome; }
    // The lasso being drawn with the scissors tool: its points in the scroll view's widget
    // coordinates, the first its start.
    const QList<QPointF> &lassoPoints() const { return m_lassoPoints; }
    long long startLassoIndex() const { return m_startLassoIndex; }
    void endLasso();
    // Inserted blank space answers taps at a page's right edge (page number, view index, page
    // point); true when it took the tap. Installed by the blank-space commands.
    void setTapBlankHandler(std::function<bool(int, long long, QPointF)> handler)
    {
        m_tapBlank = std::move(handler);
    }
    bool cancelPdfExport() const { return m_cancelPdfExport; }
    void setCancelPdfExport(bool on) { m_cancelPdfExport = on; }
    // Follows a link record of a page ("LaunchURL" to the in-app browser, web addresses only;
    // "ScrollTo" to its page); false when the record is no link.
    bool followPdfLink(const QVariantMap &link);
    // http and https addresses with a host; documents' other schemes are never opened.
    static bool isWebLinkAddress(const QString &address);
    // "ShowHUD" over the reader's window.
    void showHud(const QString &message, double seconds);
    // The reader's view in its window's coordinates: where its notices show.
    QRectF hudFrame() const;
    void postActiveReader();
    // "RefreshAfterDBChange" for the other panes 0.8 s after the last mask edit of a burst.
    void scheduleRefreshDBForMask();

    // ---- Selection commands ----
    // The text of the selection (the engine's text, forced from the rectangles in area mode);
    // empty without one.
    QString selectionText();
    // The sample the research language is guessed from: the text around a one-piece
    // selection of at most 49 characters (300 points either side, 100 above and below), else
    // the text itself.
    QString languageSample(const QString &text, const QVariantList &selection);
    // The text of a selection piece's rectangle grown by 300 to the sides and 100 above and
    // below, for the language of what is around it; `fallback` when there is none.
    QString surroundingText(QVariantMap entry, const QString &fallback);
    QString lastResearchLanguageSample() const { return m_lastResearchLanguageSample; }
    void goWiki() { goWikiUpdate(false); }
    void goWikiUpdate(bool update);
    // Posts the research of a text (its language guessed from the sample).
    void postResearch(const QString &text, const QString &sample, bool update);
    // The selection's picture for text recognition: its area, or its text's pieces.
    QImage researchPicture(const QVariantList &selection);
    // "UpdateResearch" of this window: the selection replaces the research's placeholder text.
    void updateResearch();
    // Text whose extraction is not to be trusted is corrected by the text recognised in the
    // selection's picture: at once for a command (within 1.5 s, else the extracted text), or in
    // the background once the command has used the extracted text.
    void ocrCorrect(const QString &text, const std::function<void(const QString &)> &done);
    void ocrSelectionByMethod(const QString &method, const QString &text, QlBookNote *note);
    // Shows the reference popover for a text at a rectangle of the reader's view; false for
    // blank text.
    bool presentReferenceAtRect(const QString &text, const QRectF &rect);
    void dismissReference();
    class ReferencePopover *referencePopover() const;
    void copyOCR();
    // The recognised text of the selection: copied, or offered as the note's title or comment
    // when the selection lies in a note the reader may edit.
    void offerRecognisedText(const QString &text);
    void copyRecognisedText(const QString &text);
    // The note the merge, comment and title commands work on (its group's main note): the
    // side-notes editor's first note, then (for a title or comment, `inlineEdit`) the side
    // note edited inline, the last focus note, the note made from the selection.
    QlBookNote *commandTargetNote(bool inlineEdit = false);
    // The side-notes editor's first note and the note of the side note edited inline; null
    // when there is none.
    QlBookNote *sideEditorNote() const;
    QlBookNote *inlineEditedNote() const;
    // The window's in-app browser researches each new selection and focused note.
    bool browserResearching() const;
    void mergeIntoNote();
    // With an argument the text is given; without, it is the selection's.
    void setCommentHighlight(const std::optional<QString> &argument);
    void setTitleHighlight(const std::optional<QString> &argument);
    // Sets a note's title (one line, at most 250 characters; empty clears it) in one step.
    void setNoteTitleNote(const QString &text, QlBookNote *note);
    // The characters of an excerpt text a selection covers for emphasis: a character counts
    // when more than 30 % of its box (cut where the next box begins) lies in a selection
    // rectangle of its page; separators are trimmed from both ends. nullopt: none.
    static std::optional<TextRange> emphasisRange(const AttributedString &text,
                                                  const QVariantList &selection);
    bool tapMaskAtRange(QlBookNote *note, TextRange range);
    // Masks the part of a note under a selection: characters of a text excerpt, rectangles
    // of a picture excerpt. False when nothing changed.
    bool maskNoteWithSelection(QlBookNote *note, const QVariantList &selection, bool textMode);
    void setEmphasisHighlight();
    // JPEG data (quality 0.5) of a picture of the selection or of the focus note's
    // selection; empty without one.
    QByteArray imageFromSelection();
    QByteArray imageFromFocusNote();
    static QString GetUUID();

    // ---- Selection copy, share and speech ----
    // Copies the selection: trimmed text, or the picture as PNG (image/png).
    bool copySelection();
    // "copySelection:", "dragDrop:" and "shareSelection:".
    bool selectionPasteboardCommand(const QString &action);
    // "ShareNote": no share service on the desktop; the items go on the clipboard.
    void shareNote(const Notification &n);
    // {"selectionText"[, "selectionImage"]}, empty without a selection.
    QVariantMap selectionDataDictionary();
    bool isSelectionEmpty() const;

    // ---- Note commands ----
    // The focus note, or the group note it is merged into.
    QlBookNote *focusNoteGroup();
    void textHighlight(QObject *sender);
    // Excerpts the selection and opens the voice recorder for the new note.
    void audioHighlight(QObject *sender);
    // Opens the focus note in the side notes' editor ("PopupEditNote").
    void noteHighlightAddText(bool addText);
    // Hides or shows the focus note with its whole subtree in one step.
    void showHighlight();
    // Deletes a note with its flashcard copies in one step.
    void delNote(QlBookNote *note);
    void delFocusNote();
    void delHighlight();
    // Asks before deleting the focus note.
    void delayDelHighlight();
    class QMessageBox *deleteNoteAlert() const;
    void copyHighlight();
    void pasteHighlight();
    // Turns the focus excerpt into an emphasis of the excerpt containing it.
    void setNoteAsEmphasis();
    void dragHighlight();
    void linkNoteTo();
    // The pasteboard items the last note drag carried.
    QVariantList lastPasteboardItems() const { return m_lastPasteboardItems; }
    void editHashtags(QObject *sender);
    void reviewOrAddToReview();
    void goToMindMap();
    void toggleShortcut();
    // The keyboard's note commands; false for a command the reader does not know.
    bool doCommand(const QString &command);
    // The selection and note commands of the menus; nullopt for an action not handled here.
    std::optional<bool> performNoteAction(const QString &action, QObject *sender);
    // "openLinkWithNote": shows a note's place, switching document or notebook when needed.
    void openLinkWithNote(const Notification &n);
    // The rectangle a note link scrolls to (page coordinates): the excerpt's box on one page,
    // a 10 x 10 square at its start across pages; null for an unreadable start.
    static QRectF noteLinkRect(const QString &startpos, const QString &endpos, int startpage,
                               int endpage);
    void clearFocus();
    // Goes to the last place of a history list and removes it; false for an empty list.
    bool goAnchorList(QVariantList &list);

    // ---- Sending notes to the mind map ----
    void sendNoteToMap(const Notification &n);
    void sendNoteToMapInnerShowMenu(QlBookNote *note, bool showMenu);
    void sendNoteToMapInner(QlBookNote *note) { sendNoteToMapInnerShowMenu(note, false); }
    // The draft map's current note when it belongs to this notebook.
    QlBookNote *draftFocusNote();
    // The group note the last sent note was put under (empty: none was looked for or found).
    QString lastSendGroupId() const { return m_lastSendGroupId; }

    // ---- Dragging the ends of selections and excerpts ----
    // The selection pan recogniser's handler; the three steps below take points of the
    // reader's view (content coordinates).
    void handlePanGesture(GestureRecognizer *r);
    void panBegan(QPointF start, int pointers);
    void panChanged(QPointF location, int pointers);
    // ended: released; otherwise cancelled or failed.
    void panEnded(QPointF location, bool ended);

    // ---- Refresh ----
    // Reloads the notes of the visible pages from the notebook, redraws them and drops a focus
    // note no visible page shows any more.
    void RefreshHighlights(const QVariant &arg);
    // RefreshHighlights later; a second request before it runs replaces the first.
    void scheduleRefreshHighlights(int delayMs);
    void refreshUserLayers();
    void refreshHotWords();
    void refreshTextLinks(const Notification &n);
    void RefreshSearchResult(const Notification &n);
    void checkFocus();
    // Drops every page view and tiles again.
    void refreshPages();
    // Rereads the notebook's page and blank maps, then refreshPages().
    void refreshPageEdit();
    // The popup note editor changed an excerpt's picture.
    void setCurrentNoteImageNoteIdCurrentIndex(const QImage &image, const QString &noteid, int index);
    void RefreshAfterDBChange(const Notification &n);
    void ReloadDigestNotes(const Notification &n);
    bool isPdf() const { return m_pdfViewHandle != 0; }
    void sketchModeChange(const Notification &n);
    void refreshSketchMode(bool on) { refreshSketchModeSync(on, false); }
    bool refreshSketchModeSync(bool, bool) { return false; }
    void refreshDrawingPolicy() {}
    void selectedToolChanged() {}
    void rulerActiveChange() {}
    // The notes a page shows: the notebook's notes of the page, restricted to the focus ids
    // when there are any, with the borrowed notes of other notebooks.
    QList<QlBookNote *> notesOfPage(int pageNo) const;
    QStringList focusNoteIds() const { return m_focusNoteIds; }
    void setFocusNoteIds(const QStringList &ids) { m_focusNoteIds = ids; }
    // The text box being edited on a page: the refresh closes its editor when the note is
    // gone or lost the comment edited.
    void setEditingTextBox(const QString &noteid, int subIndex, QWidget *editingView);
    void clearEditingTextBox() { m_editingTextBox.reset(); }
    bool hasEditingTextBox() const { return m_editingTextBox.has_value(); }

    // ---- Reader helpers ----
    // The running document search: whoever starts it hands over how to cancel it.
    void setCurrentSearch(std::function<void()> cancel) { m_cancelSearch = std::move(cancel); }
    bool searchRunning() const { return bool(m_cancelSearch); }
    // Ends the running document search; an EPUB's page in view then marks the hits of the
    // pane's search field anew (none once the field is empty).
    void stopSearch();
    // The EPUB page in view marks the hits of the pane's search field, when they changed.
    void refreshEpubSearchMarks();
    // Dismisses the popup action menu when it points into the reader's view.
    void checkPopupMenuClear();

    // ---- Window events ----
    void didReceiveMemoryWarning();
    void keyboardWillShow();
    void keyboardDidHide();
    bool keyboardShowing() const { return m_keyboardShowing; }
    // A page found annotations in its document: offers once per opened document to import
    // them when the notebook has no notes of it yet.
    void annotationFound(const Notification &n);
    bool annotationImportPrompted() const { return m_annotationImportPrompted; }
    // The window stopped being active: the position is saved and the database with it.
    void resignActive();

    // ---- Drops and pastes onto notes and pages (BookViewController+drop.cpp) ----
    // "DragToNote" of this window, taken by the window's document reader: the dragged or
    // pasted material goes to the target note, or without one to the page named.
    void dragToNote(const Notification &n);
    // The notes of the list that lie below no other note of it, without `exclude` and its
    // ancestors (mind-map parents or group notes), with `sameTopic` only those of `exclude`'s
    // notebook.
    static QList<QlBookNote *> getTopNoteArrayInNotesExcludeNoteSameTopic(
        const QList<QlBookNote *> &notes, QlBookNote *exclude, bool sameTopic);
    // A system drag over the pages or the video timeline: the reader answers when one of them
    // takes it, and passes the rest of the drag to that one.
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;

    // ---- Recognition queue, book files and EPUB pictures (BookViewController+hooks.cpp) ----
    // Queues text-recognition work: the current page's (distance 0) first, then the next
    // page's (1), then the rest.
    void performOCRBlock(std::function<void()> block) { performOCRBlockDeltaPage(std::move(block), 0); }
    void performOCRBlockDeltaPage(std::function<void()> block, int deltaPage);
    // Every file below the folder, depth first in name order; symbolic links are not followed
    // and very deep trees are cut off. Empty when the folder cannot be listed.
    static QStringList arrayOfFoldersInFolder(const QString &folder);
    // The picture the EPUB picture viewer opens on: the book's first own picture, or the one
    // seen last when it lies in the same folder; empty when the book has none.
    static QString epubPictureToView(const QString &folder, const QString &lastViewed);
    // Opens the chapter's picture viewer on that picture; false when there is none to show.
    bool viewPicturesOfEpub();
    void setLastEpubPictureViewed(const QString &path) { m_lastEpubPictureViewed = path; }

    // ---- Layout hook, centring, render reset, EPUB menu check (BookViewController+layouthooks.cpp) ----
    // The reader's view was laid out (resized or zoomed): a zoomed-out continuous PDF is
    // centred again half a second after the last layout, the handwriting layer follows the
    // view, and the window's add-ons hear of it. Nothing while the study board is hidden.
    void viewWillLayoutSubviews();
    // Centres the continuous PDF when zoomed out (equal side margins, no horizontal offset);
    // at zoom 1 or more the margins go.
    void delayResetInset();
    // Swaps in the spare render view (made at once when there is none) and prepares the next
    // spare in the background 0.2 s later; the former view is released.
    void resetRender();
    // Prepares the spare render view of the open PDF, at once (sync) or in the background; a
    // spare already present is kept. A view that does not open (or stays locked) is no spare.
    void delayResetRender(bool sync);
    // The engine views of the open PDF that draw pages, current and spare (0 when none).
    long pdfDocumentForRender() const { return m_pdfDocumentForRender; }
    long pdfDocumentForRenderBack() const { return m_pdfDocumentForRenderBack; }
    // Whether a background preparation of a spare is still under way.
    bool renderSparePending() const { return m_renderSparesPending > 0; }
    // Whether the EPUB chapter view `view` may show its menu at `pos` (window coordinates).
    bool checkWebViewIsVisiblePos(QWidget *view, QPointF pos) const;
    // What that decision depends on.
    struct WebMenuState
    {
        bool epub = false;
        bool linkPopupOpen = false;
        bool inLinkPopup = false;     // the view lies inside the link popup
        bool inCurrentPage = false;   // the view lies inside the current page view
        bool browserHasPoint = false; // the research browser shows and covers the point
        bool noteEditorOpen = false;
        bool noteEditorHasNoteLine = false;
        bool noteEditorModal = false;
        int displayMode = 0;
    };
    static bool webViewMayShowMenu(const WebMenuState &state);

    // ---- Import of the PDF's own annotations (BookViewController+annotations.cpp) ----
    // Every annotation of the open PDF as a hidden picture excerpt of the notebook (one undo
    // step each); the number of notes made. Annotations imported before make nothing. Main
    // thread; the event loop gets one pass every 5 s.
    int importPdfAnnots();
    // The values found for a key: the entry's own when it is a dictionary holding the key,
    // else those of its dictionary and array values in order; empty for anything else.
    static QVariantList findKeyInEntry(const QString &key, const QVariant &entry);

    // ---- Video documents (BookViewController+video.cpp) ----
    // The video document's page view, or null for other documents.
    class ReaderVideoView *videoBookView() const;
    // The rows of ReaderVideoView::propertiesOfNote() for the document's clip notes in the
    // notebook.
    QList<QVariantMap> videoNotesOfDocument(const QString &md5) const;
    void reloadVideoNotes();
    // The time becomes the reading place (page 1 at time / duration) and the timeline's
    // pointer moves there, scrolled into view only when asked.
    void updateFromVideoTime(double seconds) { updateFromVideoTimeScrollVisible(seconds, false); }
    void updateFromVideoTimeScrollVisible(double seconds, bool scrollVisible);
    // A new clip note of the open video (page 1, the positions as given), placed and saved
    // like an excerpt; null without an id or an open document. The timeline adds style and
    // picture.
    QlBookNote *createNewVideoNote(const QString &noteid, const QString &startpos,
                                   const QString &endpos);
    // The note of a highlight an EPUB chapter view (`pageView`, showing page `pageNo`) made;
    // null without an id or an open document. The chapter view adds positions, style and text.
    QlBookNote *webViewNewBookNote(QObject *pageView, int pageNo, const QString &noteid);
    // After an EPUB excerpt: a chapter view no longer on screen gets "RefreshAfterDBChange".
    void delayUpdateForNewNote(QObject *epubPageView);

    // ---- EPUB books (BookViewController+epub.cpp) ----
    // Opens an EPUB: unpacked once into the EPUB cache, one chapter at a time on screen.
    bool epubOpenBook(const ReaderDocument &doc, const QString &noteid,
                      std::optional<BookLocation> location);
    bool isEpubOpen() const;
    ReaderEpubBook *epubDocument() const;
    ReaderEpubPage *epubPage() const;
    // The text selected on the EPUB page shown (empty without a book or a selection).
    QString epubSelectedText() const;
    QString epubFolder() const;
    // Starts a pagination after `delaySeconds`; its progress is watched every 0.5 s. With
    // `keepCount` the slider keeps the count before until the new one is complete.
    void refreshEpubPages(double delaySeconds, bool keepCount = false);
    // The pages' view took another size: the book's screens are counted again for it.
    void epubPagesResized();
    int epubFontSize() const;
    void setEpubFontSize(int size);
    QString epubFontName() const;
    void setEpubFontName(const QString &name);
    // Gives the chapter page the theme's page colour, and on a dark page the theme's text colour.
    void applyEpubColours();
    // Shows chapter `index` (0-based); false when there is no such chapter.
    bool showEpubChapter(int index, const QString &anchor = {});
    // 0 nothing moved, 1 one screen further in the chapter, 2 on to the next chapter.
    int epubScrollToNext();
    bool isInLoading(int pageNo) const;
    // The chapter whose markup names a picture, for returning to it.
    QString epubFindImage(const QString &image) const;
    // Page number (chapter + 1) -> screens, as chapters finished loading.
    QHash<int, int> pageLoadingMap() const;
    // The slider's range over the book's screens (1 … total) once pagination finished.
    int epubSliderMaximum() const;
    // What the chapter page views report.
    void epubChapterLoaded(ReaderEpubPage *page);
    void epubChapterPageCountChanged(ReaderEpubPage *page);
    // The chapter page scrolled (its own scripts, a link inside it, a turn).
    void epubPageMoved(ReaderEpubPage *page);
    // One screen forward (1) or back (-1) through the book; back from a chapter's first
    // screen lands on the previous chapter's last. False at either end of the book.
    bool epubTurnPage(int direction);
    // The chapter's first screen, or its last; in the scrolling layout the chapter's top or
    // bottom. False without a chapter shown.
    bool epubShowChapterEnd(bool last);
    // The ranges of screens the slider runs over: the pagination's once it has finished,
    // until then the chapters counted so far and one step for each of the others.
    QList<ReaderEpubBook::Range> epubRanges() const;
    // Moves to a slider value (a screen of the book).
    void epubGoToSliderValue(int value);
    // The slider, its label, the page buttons and the reading place follow the screen shown.
    void epubUpdateSlider();
    // A link of a chapter (or of the contents): the place left goes into the history.
    void openEpubLink(const QString &path, const QString &anchor);
    // An entry of the book's contents ("chapter file#place").
    void openEpubTocLink(const QString &link);
    // A chapter by its stored page number and a place in it (a fraction), as search results
    // give them; no history is recorded.
    // With a search hit's text and rank, the page then goes to that word itself and marks it:
    // the fraction was measured in the search's page size and font, not the reader's.
    void openLinkWithEpubPageNo(int pageNo, double percent, const QString &hitText = {}, int hitRank = -1);
    // A tap on the chapter page (chapter view coordinates): the side margins turn pages, the
    // rest shows the bars.
    void userDidTapWebView(QPointF point);

    // ---- Text boxes, image boxes and rect cuts (BookViewController+boxes.cpp) ----
    // A new text box in the middle of the pane (of the left page in a two-page spread).
    void createTextBox();
    // Its rectangle in pane bounds B with the current page `pageWidth` wide.
    static QRectF middleTextBoxRect(const QRectF &B, double pageWidth, int pageLayout);
    // A new box kept on its page: narrowed to end at the page's right edge (to a third of its
    // width at least, then moved left), moved in from the other edges, so a box begun near an
    // edge does not hang over the gutter or the window's edge where its words cannot be read.
    // Both rectangles in a page view's coordinates; an empty page leaves the box as it is.
    static QRectF textBoxOnPage(const QRectF &box, const QRectF &page);
    bool createTextBoxFromRect(const QRectF &rect) { return createTextBoxFromRectEdit(rect, true); }
    // Rectangles in the reader's view. The box is stored in the page's annotation note in one
    // "sketchAnnotation" step and selected: opened for editing, or shown for moving.
    bool createTextBoxFromRectEdit(const QRectF &rect, bool edit) override;
    // Asks for a picture file (png, jpg, jpeg, tif), then places it; false when none was taken.
    bool createImageBoxFromRect(const QRectF &rect);
    // The box keeps the picture's proportions (its height follows the width); the picture is
    // stored once as PNG media under its digest.
    bool createImageBoxFromRectImage(const QRectF &rect, const QImage &image) override;
    // End the selection of a box or the rect-cut edit; nothing is written.
    void closeTextBox();
    void closeImageBox();
    void closeRectCut();
    static AttributedString scaleAttributedStringFitSize(const AttributedString &text, QSizeF)
    {
        return text;
    }
    // The corner of the rectangle farthest from the point (the first of equally far ones).
    static QPointF getFarestPointToRect(QPointF point, const QRectF &rect);
    // The text attributes of a new box: the setting "quillon_textbox_attributes" when it holds
    // a dictionary, else the system font (14 points when it reads 0) in black.
    static QVariantMap textBoxAttributes();
    // The frame view of the selected box; nothing happens when its page left the window or
    // the rectangle is empty (the selection then stays without a frame).
    void moveTextBox();
    void moveImageBox();
    void editTextBox();
    bool setTextForTextBox(const AttributedString &text) override;
    void deleteTextBox();
    void deleteImageBox();
    // Tool taps and drags at points of the reader's view (the recognisers' handlers call these).
    void tapTextBoxAtContentPoint(QPointF point);
    void tapImageBoxAtContentPoint(QPointF point);
    void handleTapTextBox(GestureRecognizer *g);
    void handleTapImageBox(GestureRecognizer *g);
    // A drag of a box or of the rect cut (kind as below) following its pan gesture.
    void handleBoxPan(int kind, GestureRecognizer *g);
    // kind: 0 text box, 1 image box, 2 rect cut; false when the drag took no hold.
    bool boxDragBegan(int kind, QPointF point);
    void boxDragChanged(int kind, QPointF point);
    void boxDragEnded(int kind, bool ended);
    // Whether a content point lies on the frame (or its handle) of the edited text box, image
    // box or rect cut: a press there drags the frame, never the pages.
    bool onEditedFrame(QPointF content) const;
    // The popup menu closed: a text box selected without its frame is let go 0.2 s later.
    void popupMenuDidDisappear();
    void delayCloseTempTextBox();
    // The selected boxes as the page views read them ({} when none).
    QVariantMap editingTextBox() const override;
    QWidget *editingTextBoxView() const override;
    QWidget *editingTextBoxArea() const override;
    bool fitEditingTextBox(const QSizeF &size) override;
    QVariantMap editingImageBox() const override;
    QVariantMap editingRectCut() const override;
    // The records themselves: the stored keys plus "note", "subIndex" and "pageView".
    QVariantMap editingTextBoxRecord() const;
    QVariantMap editingImageBoxRecord() const;
    ResizeFrameView *editingTextBoxFrame() const;
    ResizeFrameView *editingImageBoxFrame() const;
    ResizeRectCutView *editingRectCutFrame() const;
    // Page-view units per screen point on that page (1 when the zoom reads 0).
    double zoomCorrection(PDFPageView *page) const;

    // ---- Rect cuts (BookViewController+rectcut.cpp) ----
    // Drags out a rectangle on the page under `start` (points of the reader's view); on
    // release the strokes it meets are selected and framed.
    void rectCutDragChanged(QPointF start, QPointF location);
    bool rectCutDragEnded(QPointF start, QPointF location);
    void rectCutDragCancelled();
    void handleCreateRectCut(GestureRecognizer *g);
    void handleTapRectCut(GestureRecognizer *g);
    void tapRectCutAtContentPoint(QPointF point);
    void moveRectCut();
    void deleteRectCut();
    void captureRectCut();
    // The dashed rectangle while a rect cut is dragged out (null rectangle when none), in the
    // reader's view.
    QRectF createRectCutRect() const { return m_createRectCutRect; }

    // ---- Pen and pointer strokes (BookViewController+pencil.cpp) ----
    // "ApplePointerDraw" and "ApplePencilDraw" of this window: {"start"} or {"end"}, and
    // {"pos"} (window point) at a start.
    void applePointerDraw(const Notification &n);
    void applePencilDraw(const Notification &n);
    // Stops or restarts the scrolling of the pages (and of the page in view when pages turn)
    // around a stroke on a PDF.
    void freezePagesForStroke(bool frozen);
    bool inPointerDrawing() const { return m_inPointerDrawing; }
    bool applePencilDrawing() const { return m_applePencilDraw; }
    // Posts the window's stroke notifications for a pen press or release, or a mouse press or
    // release while a pen tool is on, over the pages; true when one was posted.
    bool postStrokeNotification(QObject *watched, QEvent *event);

    // ---- Lasso and scratch (BookViewController+lasso.cpp) ----
    // Points of a path in order: lines as they are, cubic curves cut every 10 points.
    static QVector<QPointF> flattenPath(const QPainterPath &path);
    static double polygonArea(const QVector<QPointF> &points);
    void handleLassoGesture(GestureRecognizer *g);
    // Steps of a lasso drag at points of the paging scroll view's widget.
    void lassoBegan(QPointF widgetPoint);
    void lassoMoved(QPointF widgetPoint);
    void appendLassoPoint(QPointF widgetPoint);
    bool lassoPanChanged() const { return m_lassoPanChanged; }
    class LassoView *lassoView() const;
    void cancelLasso();
    // The excerpt of a closed lasso (points of the paging scroll view's widget): false when it
    // encloses less than minArea or notes may not be edited, else true (also when it touched
    // no visible page).
    bool createLassoFromPointsMinArea(const QVector<QPointF> &path, double minArea);
    void handleScratchGesture(GestureRecognizer *g);
    void updateScratch();
    void endScratch();
    void cancelScratch();
    class ScratchView *scratchView() const;

    // ---- Dragging blank space (BookViewController+blankdrag.cpp) ----
    // Whether a press at a point of the reader's view lies on a blank handle of a visible page
    // (the bottom edge first); it becomes the dragged edge.
    bool blankHitTest(QPointF point);
    // phase 0 began, 1 changed, 2 ended or cancelled, at a point of the reader's view.
    void dragBlankAt(int phase, QPointF point);
    long long dragBlankPageNo() const { return m_dragBlankPageNo; }
    bool dragBlankTop() const { return m_dragBlankTop; }
    QWidget *tempDragBlankLayer() const { return m_tempDragBlankLayer.data(); }
    struct BlankDragResult
    {
        double height = 0, offset = 0;           // a blank page's new height and offset
        double topTranslation = 0, bottomTranslation = 0; // blank space on a page
        double contentOffsetDelta = 0;           // added to the inner scroll view's y
    };
    // The change an edge dragged to height y makes: r is the page's bounds in the reader's view,
    // unitsPerPoint page units per reader-view point.
    static BlankDragResult blankDragResult(const QRectF &r, double y, bool top, bool whiteBlank,
                                           double height, double offset, double cropWidth,
                                           double unitsPerPoint);

    // ---- Annotation long press (BookViewController+longpress.cpp) ----
    // What a press at a point of the reader's view picks: a text box, else an image box (the
    // later of overlapping boxes), else nothing.
    bool pickBoxAtContentPoint(QPointF point);

    // ---- Notes of the pages (PageNotesReader) ----
    QString currTopicId() const override { return m_currTopicId; }
    bool isNoteEditableInBookView(QlBookNote *note) const override;
    QString documentPathForPageNo(int pageNo) const override
    {
        return documentPathForPageNoLinkPageNo(pageNo, nullptr);
    }
    void delayRefreshDBForMask() override { scheduleRefreshDBForMask(); }
    // The reader of a page view's pages, for the page views' notes host.
    static PageNotesReader *pageNotesReaderFor(const QWidget *pageView);
    static void installPageNotesHost();

signals:
    // The document was opened or closed.
    void documentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // ReaderCallbackClient
    void engineRepaint() override;
    void enginePageNoChanged(int pageNo) override;
    // PDFPageScrollViewDelegate
    void didZoom(PDFPageScrollView *page, float zoom) override;
    void didScroll(PDFPageScrollView *page) override;
    void beginZoom() override {}
    void endZoom() override {}
    void beginDragging() override { checkPopupMenuClear(); }
    void endDragging() override {}
    // ZoomingScrollViewDelegate
    QWidget *viewForZoomingInScrollView(ZoomingScrollView *view) override;
    void scrollViewDidScroll(ZoomingScrollView *view) override;
    void scrollViewDidZoom(ZoomingScrollView *view) override;
    void scrollViewWillBeginDragging(ZoomingScrollView *view) override;
    void scrollViewDidEndDraggingWillDecelerate(ZoomingScrollView *view, bool decelerate) override;
    void scrollViewWillBeginZooming(ZoomingScrollView *view, QWidget *zoomView) override;
    void scrollViewDidEndZoomingAtScale(ZoomingScrollView *view, QWidget *zoomView,
                                        double scale) override;

private:
    friend class QlUIBookScrollView;
    // The page label, the slider and the history buttons that are set: they show and hide as one.
    QList<QWidget *> sliderControls() const;
    void registerDropObservers();
    // Makes the note of one rendered annotation; `written` holds the media stored so far.
    bool importOneAnnot(struct ReaderPreparedAnnot &annot, QSet<QString> &known, QSet<QString> &written);
    bool m_importingAnnots = false;
    // While an off-screen page view is made only to compute an excerpt: its page image would
    // never be shown, so its render is not started.
    bool m_offscreenPageView = false;
    QString m_lastEpubPictureViewed;
    QlBookNote *newDocumentExcerpt(const QString &noteid, int pageNo, const QString &startpos,
                                   const QString &endpos, bool withPositions, QObject *epubPageView);
    void applyDroppedObjects(QlBookNote *target, const ReaderDrop::Converted &dropped,
                             const QVariantMap &info, bool own);
    QlDropTarget *m_lastDragObj = nullptr;
    QPointer<QObject> m_lastDragGuard; // the widget m_lastDragObj belongs to
    void closeEpub();
    // Starts the comment on the note's side-notes card after `delayMs`, trying `retries` more
    // times a quarter of a second apart while the card is not there yet; when it never
    // starts, the note is dropped if it is still empty.
    void startSideNoteCommentSoon(const QString &noteid, int delayMs, int retries);
    // Turns the chapter to the screen holding a point note of it when another screen shows.
    void bringPointNoteOnScreen(const QString &noteid);
    void checkRefreshOver();
    std::unique_ptr<EpubReaderState> m_epub;
    bool videoOpenBook(const ReaderDocument &doc, const QString &noteid,
                       std::optional<BookLocation> location);
    void closeVideo();
    QPointer<class ReaderVideoView> m_videoView;
    void loadView();
    void registerObservers();
    void registerRefreshObservers();
    void readPageMaps();
    void closeEditingTextBoxIfGone();
    bool viewContains(const QObject *object) const;
    void refreshNotelineDirtySoon();
    // The side-notes badges closed for a scroll, drag or zoom: the column's refreshes still
    // waiting would reopen them mid-movement, so they are dropped.
    void closeAllFootBadge(const Notification &n);
    QPointF pagePointOf(PDFPageView *v, QPointF content) const;
    // The page under the middle of the view and that point in its PDF space.
    std::optional<std::pair<int, QPointF>> pageAtViewMiddle() const;
    void applyExcerptRange(QlBookNote *note, const PDF_Selection &sel, bool textMode);
    void commitExcerptRange(QlBookNote *note);
    void restoreExcerptRange(QlBookNote *note);
    void flushPanRefresh();
    void requestRecognitionAfterRangeChange(const QString &noteid);
    void registerNoteObservers();
    void postGroupCommand(const QString &name);
    QPointF menuStartPoint() const;
    bool extractedTextUsable(const QString &text) const;
    QImage selectionPicture() const;
    void applyRecognisedText(const QString &method, const QString &text, const QString &noteid,
                             const QVariantList &selection, const QString &recognised);
    void runNamingFlow(const QVariantMap &request);
    void namingFlowAnswered(const QVariantMap &request, const QString &notebookId, const QString &name);
    void addEarlierHiddenNotes(const QString &topicid, const QString &md5, const QString &excludeId,
                               const QString &createdGroupId);
    void unhideNotes(const QList<QlBookNote *> &notes, const QString &topicid);
    QByteArray imageFromSelectionList(const QVariantList &list, bool textMode, const QString &md5);
    bool pdfOpenBook(const ReaderDocument &doc, const QString &noteid,
                     std::optional<BookLocation> location);
    void failOpen(const QString &message);
    void askForPassword(bool wrong);
    void layoutFrames();
    void publishSnapshot();
    void loadTableOfContents();
    // Reads the contents if the open left them for later; answers this reader.
    const BookViewController &ensureTableOfContents() const;
    // After an open: the contents once the first page has arrived (or a second has passed).
    void loadTableOfContentsAfterFirstPage();
    // Reads contents left for later and shows them in the contents view.
    void readPendingTableOfContents();
    void readPageShape();
    void configurePageForIndex(PDFPageScrollView *page, long long index);
    void placePage(PDFPageScrollView *page, long long index);
    void removeAllPages();
    void dropPage(PDFPageScrollView *page);
    void setZoomLimits();
    void scrollViewDidScrollDisableMenu(bool disableMenu);
    void storeReadingPosition();
    void createRecognizers();
    void setSelectionRecognizersEnabled(bool on);
    bool feedPointerEvent(QObject *watched, QEvent *event);
    // Whether a mouse event over the pages belongs to a zoom drag (the left button pressed
    // with Ctrl, Alt or Meta held), which the scroll views take whatever the tool.
    bool isZoomDragEvent(QObject *watched, QEvent *event);
    void textRecognitionRequest(const QString &noteid);
    void scheduleFlashcardCopy(const QString &noteid, const QString &reviewTopic);
    QPointF gestureLocation(GestureRecognizer *r, QWidget *view) const;
    PDFPageView *pageViewUnder(QPointF contentPoint) const;
    void clearSelectionState();
    void setPageLabelText(const QString &text);
    bool isHorizontal() const { return m_pageLayout == 1; }
    double zoom() const;
    void applyZoomToPages();
    // The other page of a two-page spread takes the place shown of `page`, so the spread
    // stays one picture, its pages side by side at one scale.
    void alignSpreadWith(PDFPageScrollView *page);
    // The side notes' rows again after `seconds` (0: at once), with the column's parameters:
    // "NotesDirty" after relayouts and theme changes, "inScroll" while scrolling.
    void noteLineRefreshSoon(double seconds, const QVariantMap &params = {});
    void postHistoryCounts();
    QVariantMap currentLocationRecord() const;

    // Views.
    QlUIBookScrollView *m_pagingScrollView = nullptr;
    QWidget *m_verticalZoomView = nullptr;
    QList<QPointer<PDFPageScrollView>> m_visiblePages;
    QPointer<QSlider> m_fSlider;
    QPointer<QLabel> m_sliderLabel;
    QPointer<QAbstractButton> m_pageupBtn;
    QPointer<QAbstractButton> m_pagedownBtn;
    QPointer<QAbstractButton> m_gobackBtn;
    QPointer<QAbstractButton> m_goforwardBtn;
    QList<QPointer<QWidget>> m_pageControlsCovers;
    QObject *m_pageControlsCoverWatch = nullptr; // follows the cover as it is laid out
    void hideCoveredPageControls();
    QPointer<QAbstractItemView> m_tocView;
    QPointer<QInputDialog> m_pdfPassAlert;
    QPointer<QWidget> m_watchedWindow;

    // Paging, layout and zoom.
    int m_pageLayout = 1;
    int m_viewmode = 0;
    long long m_currPageIndex = 0;
    int m_currPageNo = 1;
    BookPages::KeptPosition m_kept;
    QSizeF m_viewportSize;
    QVector<QSizeF> m_viewportSizeArray;
    QBitArray m_estimatedSlots;       // slots of the array laid out at an estimated page size
    double m_verticalPageRatio = 4.0 / 3.0;
    float m_pdfZoomScale = 1.0f;
    double m_backMaxZoom = 0;
    double m_backMinZoom = 0;
    bool m_lockPdfZoom = false;
    bool m_lockLayout = false;
    bool m_resizing = false;
    bool m_disableTwoPage = false;
    QRectF m_pdfCropRect{0, 0, 1, 1};
    bool m_keyboardShowing = false;
    bool m_lockTilePages = false;
    bool m_lockScrollDelegate = false;
    // Set while the pages of a spread are brought to one zoom and place: their own zoom and
    // scroll reports are the reader's doing then.
    bool m_aligningPages = false;
    bool m_inDragging = false;
    bool m_inZooming = false;
    bool m_lockSlider = false;
    bool m_lockSliderLabel = false;
    BookPages::TileRange m_lastRange;

    // Document and notebook.
    long m_pdfViewHandle = 0;
    std::shared_ptr<ReaderCallbackHost> m_host;
    QString m_pdfPath;
    std::optional<ReaderDocument> m_book;
    std::optional<BookLocation> m_location;
    QString m_currentBookMd5;
    // Whether the library had a record of the document when it was opened: only then can the
    // record go away under the open document.
    bool m_bookRecorded = false;
    QString m_currTopicId;
    QString m_currRealTopicId;
    bool m_manyBooks = false;
    QDateTime m_openDate;
    QDateTime m_lastGCDate;
    bool m_syncmode = false;
    bool m_lowMemoryMode = false;
    QString m_lastOpenError;
    QString m_tempPass; // typed in the prompt, used by the next open only
    QStringList m_tempBookNotes;
    QStringList m_focusNoteIds;
    // A selected box: the stored record's keys, where it is stored and what shows it.
    struct EditingTextBox
    {
        QString noteid;
        int subIndex = 0;
        QPointer<QWidget> editingView;
        QVariantMap record;
        QPointer<PDFPageView> pageView;
    };
    std::optional<EditingTextBox> m_editingTextBox;
    std::optional<EditingTextBox> m_editingImageBox;
    // The point (of the reader's view) lies on the delete button of the selected box's frame.
    bool onEditedBoxDeleteButton(const std::optional<EditingTextBox> &box, QPointF content) const;
    struct EditingRectCut
    {
        QRectF rect; // page coordinates
        QVariantList strokes; // {"stroke", "noteid"}
        QPointer<PDFPageView> pageView;
        QPointer<QWidget> editingView;
    };
    std::optional<EditingRectCut> m_editingRectCut;
    QRectF m_createRectCutRect;
    QPointer<QWidget> m_createRectCutLayer;
    // Drag state of the frames.
    int m_startDragMode = 0;
    QPointF m_startDragMoveOffset;
    QPointF m_startDragSizeOffset;
    QRectF m_startDragRect;
    QRectF m_boxDragStartPageRect; // the stored rectangle at drag start, page coordinates
    QRectF m_startDragViewFrame;   // the rect cut's floating layer at drag start (page-view units)
    QString showEditingBoxFrame(EditingTextBox &box, bool image);
    void commitRectCutMove(const QRectF &newRect);
    void registerDrawingObservers();
    bool lassoPageTest(QPointF widgetPoint) const;
    QRectF pageBoundsInReaderView(PDFPageView *page) const;
    bool m_dragBlankTop = false;
    QPointer<QWidget> m_tempDragBlankLayer;
    QPointer<QWidget> m_lassoOverlay;   // a LassoView
    QPointer<QWidget> m_scratchOverlay; // a ScratchView
    QPointF m_lassoPanStart;
    bool m_lassoPanChanged = false;
    bool m_inPointerDrawing = false;
    bool m_applePencilDraw = false;
    // A mouse stroke of a drawing tool froze the pages' scrolling; its end thaws them.
    bool m_pointerStrokeFroze = false;
    quint64 m_lastStrokeEventTime = 0;
    int m_lastStrokeEventType = 0;
    void replaceEditingBox(std::optional<EditingTextBox> &slot, EditingTextBox box);
    void writeEditedBox(bool image, const QStringList &before);
    void deleteEditedBox(bool image);
    QlBookNote *boxNote(const EditingTextBox &box) const;
    QString m_lastTapOutcome;
    QPointer<class QMessageBox> m_deleteNoteAlert;
    QVariantList m_lastPasteboardItems;
    QString m_lastSendGroupId;
    bool m_panActive = false;
    bool m_panMoved = false;
    QList<QPointer<PDFPageView>> m_panDirtyPages;
    QString m_panBackupStartPos;
    QString m_panBackupEndPos;
    QPointer<class ReferencePopover> m_reference;
    QString m_lastResearchLanguageSample;
    QList<QPointF> m_lassoPoints;
    long long m_startLassoIndex = 0;
    std::function<bool(int, long long, QPointF)> m_tapBlank;
    std::optional<QStringList> m_filtedUserIdLst;
    std::optional<QStringList> m_filteredNoteList;
    bool m_cancelPdfExport = false;
    QString m_pdfFocusNoteId;
    QString m_epubFocusNoteId;
    std::function<void()> m_cancelSearch;
    QList<QDateTime> m_pageBusyQueue;
    // What the password retry opens again.
    struct PendingOpen
    {
        ReaderDocument doc;
        QString topicid;
        QString noteid;
        std::optional<BookLocation> location;
    };
    std::optional<PendingOpen> m_lastOpen;

    // Page map and blanks (kept by the page-map work; read here and by the engine).
    BookPageMap m_pm;
    QHash<QString, std::shared_ptr<LentView>> m_linkBookMap;
    QHash<QString, QString> m_linkBookPaths; // lending identity -> its file
    long m_linkViewForLink = 0;              // the view kept for link preparation
    bool m_inMissingPageJump = false;
    QPointer<class BlankHandleOverlay> m_blankHandles;

    // Table of contents (read on first need after an open: see tocAll()).
    bool m_tocPending = false;
    QVariantList m_tocAll;
    QVariantList m_tocAllUI;
    QList<int> m_tocRows; // positions in m_tocAllUI of the rows shown
    class BookTocModel *m_tocModel = nullptr;
    QList<int> m_pdfTocIndexMap;
    QVariantList m_tocNoteAll;
    QList<int> m_tocNoteRows; // positions in m_tocNoteAll of the rows shown
    QDateTime m_lastTOCRefreshDate;

    // History.
    QVariantList m_anchorBack;
    QVariantList m_anchorForward;
    bool m_lockTOCRefresh = false;
    double m_horizontalFraction = 0;

    // Modes.
    int m_highlightMode = 0;
    std::unique_ptr<ReaderInkLayer> m_inkLayer;
    bool m_inDelayClear = false;
    QElapsedTimer m_lastActionRefreshRequest; // invalid: no refresh of the actions list pending
    bool m_maskMode = true;
    bool m_blurMode = false;
    double m_blurWidth = 20.0;
    bool m_autoDictionaryMode = false;
    QString m_lastPenMode;

    // Page renders, one at a time while a document opens and then as many as the page images
    // allow; with threads refused a page renders where it is asked for.
    std::unique_ptr<ThreadPool> m_queue;
    // Recognition, a page at a time; with threads refused it runs where it is asked for.
    std::unique_ptr<ThreadPool> m_ocrQueue;
    // The buffer of a page image that left, kept a moment for the next page image of its size.
    std::shared_ptr<LargeImage::Spares> m_pageImageBuffers;
    // The render view pair of the open PDF.
    long m_pdfDocumentForRender = 0;
    long m_pdfDocumentForRenderBack = 0;
    int m_renderSparesPending = 0;
    void releaseRenderViews();

    // Selection.
    std::optional<QVariantList> m_pdfSelectionLst;
    QVariantMap m_pdfSelectionParams;
    bool m_pdfSelectionTexMode = false;
    bool m_pdfSelectionExtendMode = false;
    bool m_pdfSelectionTempMode = false;
    bool m_pdfSelectionDraggingMode = false;
    bool m_directDragSelection = false;
    bool m_longpressChanged = false;
    bool m_disableAutoExtendExcerpt = false;
    QString m_longpressStartText;
    bool m_hasLongpressStartText = false;
    quint64 m_longGStartTick = 0;
    long long m_dragBlankPageNo = 0;
    // The left button went down on a blank space's edge handle: the drag is the edge's.
    bool m_pressOnBlankHandle = false;
    bool m_pressOnEditedFrame = false;
    // The last left press over the pages came with a zoom modifier: until the next press its
    // moves and release are the scroll views' (a release seen twice as it travels up the
    // parents stays theirs).
    bool m_zoomDrag = false;
    SelectState m_selState;
    QString m_lastFocusNoteId;
    bool m_lockRefreshUserLayer = false;
    std::optional<QPointF> m_currentTapPoint;
    QList<QPointer<QWidget>> m_contextMenuLst;
    QRectF m_lastContextMenuRect;
    QDateTime m_lastShowPopupActionMenu;
    bool m_disablePopupMenu = false;
    bool m_iCloudSyncChecked = false;
    bool m_inHighlightFromSelection = false;
    bool m_annotationImportPrompted = false;

    // Recognisers (owned by the router of m_gestureHost).
    // The view may go before the controller: held weakly.
    QPointer<QWidget> m_gestureHost;
    QPointer<GestureRouter> m_router;
    QHash<int, QPointer<GestureRecognizer>> m_recognizers;
    QPointer<FakeLongPressGesture> m_longAnnoG;
    QPointF m_lastFedGlobal;
    int m_lastFedType = 0;
    quint64 m_lastFedTime = 0;
};
