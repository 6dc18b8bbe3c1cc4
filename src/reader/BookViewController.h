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
#include "reader/ReaderCallbackHost.h"

#include <app/QlPanes.h>
#include <pageview/PageViewHosts.h>
#include <platform/ui/ZoomingScrollView.h>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class PDFPageScrollView;
class PDFPageView;
class QAbstractButton;
class QAbstractItemView;
class QInputDialog;
class QLabel;
class QSlider;
class QThreadPool;
class QlBook;
class QlUIBookScrollView;
class QWidget;
struct Notification;

// The document an open names: its identity and its file name (whose extension picks the path).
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
                           public ReaderCallbackClient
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
    QString currTopicId() const { return m_currTopicId; }
    QString currRealTopicId() const;
    QString pdfPath() const { return m_pdfPath; }
    bool isOpen() const { return m_book.has_value(); }
    const std::optional<BookLocation> &currBookLocation() const { return m_location; }
    long long currPageIndex() const override { return m_currPageIndex; }
    int currPageNo() const { return m_currPageNo; }
    bool manyBooks() const { return m_manyBooks; }
    bool lowMemoryMode() const { return m_lowMemoryMode; }
    double verticalPageRatio() const { return m_verticalPageRatio; }
    QSizeF viewportSize() const { return m_viewportSize; }
    const QVector<QSizeF> &viewportSizeArray() const { return m_viewportSizeArray; }
    QRectF pdfCropRect() const { return m_pdfCropRect; }
    bool disableTwoPage() const { return m_disableTwoPage; }
    void setDisableTwoPage(bool on) { m_disableTwoPage = on; }
    QString lastPenMode() const { return m_lastPenMode; }
    QThreadPool *queue() const { return m_queue.get(); }
    QThreadPool *ocrQueue() const { return m_ocrQueue.get(); }
    const QVector<PageMapEntry> &bookPageMap() const { return m_bookPageMap; }
    const QVector<BlankEntry> &blankArray() const { return m_blankArray; }
    // The engine's view of a lending document by identity (borrowed pages); held while named.
    void setLinkBookView(const QString &md5, long view);
    std::shared_ptr<ReaderCallbackHost> callbackHost() const { return m_host; }

    // ---- PageViewReader ----
    long pdfHandle() const override { return m_pdfViewHandle; }
    long pdfHandleRender() const override;
    bool useCVPdfEngine() const override { return true; }
    bool syncmode() const override { return m_syncmode; }
    void setSyncmode(bool on) { m_syncmode = on; }
    int pageNoFromIndex(long long index) const override;
    QRectF mediaRectFromIndex(long long index) const override;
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
    DrawingToolHost *highlightViewController() const override { return nullptr; }
    void penHighlight(const QPointF &) override {}
    void cancelDelayCloseHighlightEdit() override {}
    void triggleDelayCloseHighlightEdit() override {}
    void closeHighlightEdit(bool) override {}
    void refreshFilter() override {}
    QWidget *view() const override { return QlUIViewController::view(); }

    // ---- Note editability ----
    bool isNoteEditable(const QString &noteid) const;
    bool isNoteEditableInBookView(const QString &noteid) const;
    QStringList tempBookNotes() const { return m_tempBookNotes; }
    void setTempBookNotes(const QStringList &ids) { m_tempBookNotes = ids; }
    // The editing author to record for a note written by `author`, or empty.
    static QString authorOfEdit(const QString &author);

    // ---- Page indices and tiling ----
    long long imageCount() const;
    QList<long long> indicesFromPageNo(int pageNo) const;
    long long indexFromPageNo(int pageNo) const;
    QRectF frameForPageAtIndex(long long index) const;
    QSizeF contentSizeForPagingScrollView() const;
    void tilePages();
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

    // ---- Crop ----
    QRectF pdfCropRectInView() const { return BookPages::cropInView(m_pdfCropRect); }
    QRectF pdfCropRectInCvt(int pageNo, bool onlyHorizon) const;
    // Applies a crop given in view form (y from the top), stores it in the notebook.
    void applyCrop(QRectF cropInViewForm);

    // ---- Slider and label ----
    void setSliderControls(QSlider *slider, QLabel *label, QAbstractButton *pageup,
                           QAbstractButton *pagedown);
    QSlider *slider() const;
    QLabel *sliderLabel() const;
    void refeshSliderRange();
    void refreshSlider();
    void refreshSliderLabel();
    void refreshScrollButton();
    void showSlider(bool on);
    void showSliderLabel();
    void delayHideSliderLabel();
    void lockSliderLabel();
    void unlockSliderLabel();

    // ---- Table of contents ----
    const QVariantList &tocAll() const { return m_tocAll; }
    const QVariantList &tocAllUI() const { return m_tocAllUI; }
    // Rows shown: the entries of tocAllUI not inside a collapsed entry.
    QVariantList toc() const;
    const QList<int> &tocRows() const { return m_tocRows; }
    const QList<int> &pdfTocIndexMap() const { return m_pdfTocIndexMap; }
    void setTocView(QAbstractItemView *view);
    QAbstractItemView *tocView() const;
    // Collapses or expands the entry shown at a row of the document outline.
    void toggleTocBranch(int row);
    // The outline tree flattened depth-first: "level", "childCount" and "parent" set.
    static QVariantList transTOC(const QVariantList &tree, bool hasRoot, const QString &rootTitle);
    void selectTocRow(int row);
    // The row of the entry whose target page is the last at or before the current page.
    int tocRowForCurrentPage() const;
    void refreshFocusOfTOC();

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
    // Hands the side-notes column the anchors of the visible links ("UpdateNoteline").
    void refreshNoteline(const QVariantMap &params = {});
    // A content point's row position in the column: {pos, xoff} relative to the visible area.
    static QPointF notelinePlace(QPointF point, bool horizontal, long long currPageIndex,
                                 QSizeF viewSize, QPointF visibleOrigin);

    // ---- Focus note ----
    // The note the user works on in the document (by id; empty for none).
    QString focusNoteId() const { return m_book ? m_pdfFocusNoteId : QString(); }
    // Sets it (only while a document is open) and, with focusInDigestView, asks the notebook
    // views to show it ("FocusNoteInDigestView"); the side notes follow 0.2 s later.
    void setFocusNote(const QString &noteid, bool focusInDigestView = true);
    // Opens the side-notes column for a comment beside a note ("SwitchNoteLine").
    void appendSubnoteToNote(const QString &noteid);
    // 0 for the notebook's own document, 1 + its place in the notebook's document list, or -1.
    static int bookIndexInTopic(const QString &md5, const QString &localBookMd5,
                                const QString &bookList);

    // ---- Window events ----
    void didReceiveMemoryWarning();
    void keyboardWillShow();
    void keyboardDidHide();
    bool keyboardShowing() const { return m_keyboardShowing; }
    // The window stopped being active: the position is saved and the database with it.
    void resignActive();

signals:
    // The document was opened or closed.
    void documentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // ReaderCallbackClient
    void engineRepaint() override;
    void enginePageNoChanged(int pageNo) override;
    // PDFPageScrollViewDelegate
    void didZoom(float zoom) override;
    void didScroll() override;
    void beginZoom() override {}
    void endZoom() override {}
    void beginDragging() override {}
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
    void loadView();
    void registerObservers();
    bool pdfOpenBook(const ReaderDocument &doc, const QString &noteid,
                     std::optional<BookLocation> location);
    void failOpen(const QString &message);
    void askForPassword(bool wrong);
    void layoutFrames();
    void publishSnapshot();
    void loadTableOfContents();
    void readPageShape();
    void configurePageForIndex(PDFPageScrollView *page, long long index);
    void placePage(PDFPageScrollView *page, long long index);
    void removeAllPages();
    void dropPage(PDFPageScrollView *page);
    void setZoomLimits();
    void scrollViewDidScrollDisableMenu(bool disableMenu);
    void storeReadingPosition();
    void setPageLabelText(const QString &text);
    bool isHorizontal() const { return m_pageLayout == 1; }
    double zoom() const;
    void applyZoomToPages();
    void noteLineRefreshSoon(double seconds);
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
    QString m_pdfFocusNoteId;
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
    QVector<PageMapEntry> m_bookPageMap;
    QVector<BlankEntry> m_blankArray;
    QHash<QString, std::shared_ptr<LentView>> m_linkBookMap;

    // Table of contents.
    QVariantList m_tocAll;
    QVariantList m_tocAllUI;
    QList<int> m_tocRows; // positions in m_tocAllUI of the rows shown
    class BookTocModel *m_tocModel = nullptr;
    QList<int> m_pdfTocIndexMap;
    QDateTime m_lastTOCRefreshDate;

    // History.
    QVariantList m_anchorBack;
    QVariantList m_anchorForward;
    bool m_lockTOCRefresh = false;
    double m_horizontalFraction = 0;

    // Modes.
    int m_highlightMode = 0;
    bool m_maskMode = true;
    bool m_blurMode = false;
    double m_blurWidth = 20.0;
    bool m_autoDictionaryMode = false;
    QString m_lastPenMode;

    std::unique_ptr<QThreadPool> m_queue;
    std::unique_ptr<QThreadPool> m_ocrQueue;
};
