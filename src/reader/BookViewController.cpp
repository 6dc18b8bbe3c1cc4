// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/BookViewController.h"

#include "reader/EpubReaderState.h"
#include "reader/MemoryPressure.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderVideo.h"
#include "reader/ReaderServices.h"

#include <app/CheckNotify.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/media/NotePlayer.h>
#include <pageview/PDFRenderOperation.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/LargeImage.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/PopupActionMenu.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QInputDialog>
#include <QLabel>
#include <QSlider>
#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QEvent>
#include <QScreen>

#include <functional>
#include <utility>

namespace {

const QString kUpdateColorQueueMenu = QStringLiteral("UpdateColorQueueMenu");

// Every reader of the process, for the page views' lookup of the reader that holds them.
QList<QPointer<BookViewController>> &allReaders()
{
    static QList<QPointer<BookViewController>> readers;
    return readers;
}

PageViewReader *readerHolding(const QWidget *w)
{
    for (const QPointer<BookViewController> &r : allReaders()) {
        if (!r || !r->view() || !w)
            continue;
        if (r->view() == w || r->view()->isAncestorOf(w))
            return r.data();
    }
    return nullptr;
}

void installPageViewLookup()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    PageViewHosts &hosts = PageViewHosts::shared();
    if (!hosts.readerForView)
        hosts.readerForView = [](const QWidget *w) { return readerHolding(w); };
    if (!hosts.currentReader)
        hosts.currentReader = [](const QWidget *w) { return readerHolding(w); };
}

} // namespace

long BookViewController::pdfAPIHandle()
{
    // One engine for every window and the page-mapped loaders; it lives as long as the process.
    static const long handle = PDF_CreateAPI();
    return handle;
}

BookViewController::BookViewController(QObject *parent) : QlUIViewController(parent)
{
    pdfAPIHandle();
    installPageViewLookup();
    MemoryPressure::ensureStarted();
    allReaders() << this;
    loadView();
}

BookViewController::~BookViewController()
{
    DelayedCall::cancelAll(this);
    NotificationCenter::defaultCenter()->removeObserver(this);
    closeBook();
    m_linkBookMap.clear();
    m_linkBookPaths.clear();
    if (m_host)
        m_host->detachClient();
    m_host.reset();
    if (m_queue) {
        m_queue->clear();
        m_queue->waitForDone();
    }
    if (m_ocrQueue) {
        m_ocrQueue->clear();
        m_ocrQueue->waitForDone();
    }
    allReaders().removeAll(this);
    allReaders().removeAll(nullptr);
    if (m_pagingScrollView)
        m_pagingScrollView->setDelegate(nullptr);
}

void BookViewController::loadView()
{
    // 1-2: state defaults and the user's two-page choice.
    m_currPageIndex = 0;
    m_currPageNo = 1;
    m_pdfZoomScale = 1.0f;
    m_pageLayout = 1;
    m_viewmode = 0;
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    m_disableTwoPage = defaults && defaults->boolForKey(QStringLiteral("quillon_disable2page"));
    // The reader's two operation queues.
    m_queue = std::make_unique<ThreadPool>(1, "page renders", 30000);
    m_pageImageBuffers = std::make_shared<LargeImage::Spares>(1);
    m_ocrQueue = std::make_unique<ThreadPool>(1, "ocr", 30000);
    // Automatic dictionary.
    m_autoDictionaryMode = defaults && defaults->boolForKey(QStringLiteral("quillon_autodictionary"));
    // The layout the user chose last.
    if (ReaderStore::shared().uiStatus().value(QStringLiteral("bookviewmode_new")).toInt() != 0) {
        m_viewmode = 1;
        m_pageLayout = 0;
    }
    // Modes.
    m_maskMode = true;
    m_highlightMode = 0;

    m_epub = std::make_unique<EpubReaderState>();
    // The paging scroll view is the controller's view.
    m_pagingScrollView = new QlUIBookScrollView;
    m_pagingScrollView->setController(this);
    m_pagingScrollView->setGeometry(frameForPagingScrollView(true).toRect());
    m_pagingScrollView->setPagingEnabled(true);
    m_pagingScrollView->setDelegate(this);
    setView(m_pagingScrollView);

    // The zoom container of the vertical layout.
    m_verticalZoomView = new QWidget(m_pagingScrollView);
    m_verticalZoomView->setObjectName(QStringLiteral("verticalZoomView"));
    m_verticalZoomView->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_verticalZoomView->hide();
    m_pagingScrollView->setMinimumZoomScale(1.0);
    m_pagingScrollView->setMaximumZoomScale(1.0);
    // Limits by layout.
    setZoomLimits();
    m_pagingScrollView->setContentSize(contentSizeForPagingScrollView());
    // Nothing to show yet.
    tilePages();
    // The last drawing tool.
    const QString pen = defaults ? defaults->stringForKey(QStringLiteral("quillon_lastpenmode"))
                                 : QString();
    m_lastPenMode = pen.isEmpty() ? QStringLiteral("pen") : pen;
    createRecognizers();
    registerObservers();
    // A double tap at a page's right edge near blank space opens the blank's menu.
    m_tapBlank = [this](int pageNo, long long index, QPointF cvt) {
        return tapBlankIndexCvtPos(pageNo, index, cvt);
    };
    registerRefreshObservers();
    registerNoteObservers();
    registerDropObservers();
    NotificationCenter::defaultCenter()->postNotificationName(kUpdateColorQueueMenu, this);
}

void BookViewController::registerObservers()
{
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    registerDrawingObservers();
    const auto mine = [this](const Notification &n) {
        return CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n);
    };
    nc->addObserver(this, kUpdateColorQueueMenu, nullptr,
                    [this](const Notification &n) { updateColorQueueMenu(n); });
    // Page drawings: saved before an undo or redo, reloaded when another reader saved one.
    nc->addObserver(this, QStringLiteral("SaveBeforeUndoRedo"), nullptr, [this, mine](const Notification &n) {
        if (mine(n))
            saveBookSketch(true);
    });
    nc->addObserver(this, QStringLiteral("DocSaveSketch"), nullptr,
                    [this](const Notification &n) { docSaveSketch(n); });
    nc->addObserver(this, QStringLiteral("SavePdfFile"), nullptr,
                    [this](const Notification &n) { savePdfFileNotification(n); });
    nc->addObserver(this, QStringLiteral("RefreshTheme"), nullptr, [this, mine](const Notification &n) {
        if (mine(n))
            refreshTheme();
    });
    nc->addObserver(this, QStringLiteral("PdfLoadError"), nullptr, [this, mine](const Notification &n) {
        if (!mine(n) || !ReaderHosts::isMainReader(this))
            return;
        // Only the open document losing its file: a failed open says so itself, and a file
        // refused elsewhere (an import) is answered by whoever tried it.
        const QString file = n.userInfo.value(QStringLiteral("fileName")).toString();
        if (m_pdfPath.isEmpty() || file.isEmpty()
            || QFileInfo(file).absoluteFilePath() != QFileInfo(m_pdfPath).absoluteFilePath())
            return;
        const QString name = QFileInfo(file).fileName();
        const QRectF frame = view() && view()->window() ? QRectF(view()->window()->rect()) : QRectF();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowHUD"), this,
            {{QStringLiteral("message"), tr("PDF load error, can not access the file: %1").arg(name)},
             {QStringLiteral("duration"), 2.0},
             {QStringLiteral("frame"), frame}});
    });
    nc->addObserver(this, QStringLiteral("RefreshCropBox"), nullptr, [this, mine](const Notification &n) {
        if (!mine(n) || !ReaderHosts::isMainReader(this))
            return;
        const QRectF r = n.userInfo.value(QStringLiteral("cropRect")).toRectF();
        applyCrop(r);
    });
    nc->addObserver(this, QStringLiteral("SmartZoomFromWindow"), nullptr,
                    [this, mine](const Notification &n) {
                        if (!mine(n) || !m_pdfViewHandle)
                            return;
                        if (n.object != m_pagingScrollView)
                            return;
                        smartZoomAt(n.userInfo.value(QStringLiteral("location")).toPointF());
                    });
    nc->addObserver(this, QStringLiteral("AnnotationFound"), nullptr,
                    [this](const Notification &n) { annotationFound(n); });
    // A research from the menu bar or the keys starts with a placeholder text: the window's
    // current reader answers at once with its selection.
    nc->addObserver(this, QStringLiteral("UpdateResearch"), nullptr, [this, mine](const Notification &n) {
        if (mine(n) && ReaderHosts::isMainReader(this))
            updateResearch();
    });
    nc->addObserver(this, QStringLiteral("QuickLookFromWindow"), nullptr,
                    [this, mine](const Notification &n) {
                        if (!mine(n) || n.object != m_pagingScrollView)
                            return;
                        quickLookAt(n.userInfo.value(QStringLiteral("location")).toPointF());
                    });
    // The on-screen keyboard of the desktop: the input method's panel.
    if (QInputMethod *im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::visibleChanged, this, [this, im] {
            if (im->isVisible())
                keyboardWillShow();
            else
                keyboardDidHide();
        });
    }
    // The scene deactivating is the window losing activation.
    m_pagingScrollView->installEventFilter(this);
    nc->addObserver(this, QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"),
                    nullptr, [this](const Notification &) { didReceiveMemoryWarning(); });
    nc->addObserver(this, QStringLiteral("UIKeyboardWillShowNotification"), nullptr,
                    [this, mine](const Notification &n) {
                        if (mine(n))
                            keyboardWillShow();
                    });
    nc->addObserver(this, QStringLiteral("UIKeyboardDidHideNotification"), nullptr,
                    [this, mine](const Notification &n) {
                        if (mine(n))
                            keyboardDidHide();
                    });
    nc->addObserver(this, QStringLiteral("goBackAnchorHistory"), nullptr,
                    [this, mine](const Notification &n) {
                        if (mine(n) && ReaderHosts::isMainReader(this))
                            goBackAnchorHistory();
                    });
    nc->addObserver(this, QStringLiteral("goForwardAnchorHistory"), nullptr,
                    [this, mine](const Notification &n) {
                        if (mine(n) && ReaderHosts::isMainReader(this))
                            goForwardAnchorHistory();
                    });
    // The study board reloaded its outline notes.
    nc->addObserver(this, QStringLiteral("RefreshNoteTOC"), nullptr,
                    [this, mine](const Notification &n) {
                        if (mine(n) && isOpen())
                            transTOCFromStudy();
                    });
}

QInputDialog *BookViewController::passwordPrompt() const
{
    return m_pdfPassAlert.data();
}

QAbstractItemView *BookViewController::tocView() const
{
    return m_tocView.data();
}

QSlider *BookViewController::slider() const
{
    return m_fSlider.data();
}

QLabel *BookViewController::sliderLabel() const
{
    return m_sliderLabel.data();
}

QList<QWidget *> BookViewController::pageControls() const
{
    QList<QWidget *> controls;
    for (QWidget *w : {static_cast<QWidget *>(m_sliderLabel.data()), static_cast<QWidget *>(m_fSlider.data()),
                       static_cast<QWidget *>(m_pageupBtn.data()), static_cast<QWidget *>(m_pagedownBtn.data())})
        if (w)
            controls << w;
    return controls;
}

ZoomingScrollView *BookViewController::innerScrollView() const
{
    return m_pagingScrollView;
}

QString BookViewController::currRealTopicId() const
{
    return m_currRealTopicId.isEmpty() ? m_currTopicId : m_currRealTopicId;
}

long BookViewController::pdfHandleRender() const
{
    // The engine draws every page through the one view; there is no second renderer.
    return m_pdfViewHandle;
}

void BookViewController::setLinkBookView(const QString &md5, long view)
{
    if (view)
        m_linkBookMap.insert(md5, std::make_shared<LentView>(view));
    else
        m_linkBookMap.remove(md5);
    publishSnapshot();
}

void BookViewController::publishSnapshot()
{
    if (!m_host)
        return;
    auto s = std::make_shared<ReaderSnapshot>();
    s->pdfOpen = m_pdfViewHandle != 0;
    if (m_pdfViewHandle) {
        int count = 0;
        PDF_GetPageCount(m_pdfViewHandle, &count);
        s->pageCount = count;
        const long view = m_pdfViewHandle;
        s->rotation = [view](int pageNo) { return PDF_GetPageRotation(view, pageNo); };
    }
    s->crop = m_pdfCropRect;
    s->pageMap = m_pm.map;
    s->blanks = m_pm.blanks;
    s->lenders = m_linkBookMap;
    s->finish();
    m_host->publish(std::move(s));
}

// ---- PageViewReader ----

int BookViewController::pageNoFromIndex(long long index) const
{
    if (!m_pdfViewHandle)
        return int(index + 1);
    return BookPages::pageNoFromIndex(m_pm.map, index);
}

QRectF BookViewController::mediaRectFromIndex(long long index, int *rotation,
                                              bool *estimated) const
{
    if (!m_pdfViewHandle)
        return {};
    double x = 0, y = 0, w = 0, h = 0;
    if (estimated) {
        int turn = 0;
        *estimated = PDF_GetPageMediaRectOrEstimate(m_pdfViewHandle, pageNoFromIndex(index), &x,
                                                    &y, &w, &h, &turn) == 1;
        if (rotation)
            *rotation = turn;
    } else {
        PDF_GetPageMediaRect(m_pdfViewHandle, pageNoFromIndex(index), &x, &y, &w, &h);
        if (rotation)
            *rotation = PDF_GetPageRotation(m_pdfViewHandle, pageNoFromIndex(index));
    }
    const QRectF media(x, y, w, h);
    if (index < 0 || index >= m_pm.map.size())
        return media;
    return BookPageMap::shownRect(media, m_pm.map.at(index));
}

QRectF BookViewController::pdfCropRectFromIndex(long long index, bool inView) const
{
    if (!m_pdfViewHandle)
        return QRectF(0, 0, 1, 1);
    const int pageNo = pageNoFromIndex(index);
    auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    const QRectF full = api ? api->mediaRectForPageCropRect(pageNo, QRectF(0, 0, 1, 1)) : QRectF();
    return BookPages::cropFromIndex(mediaRectFromIndex(index), full,
                                    PDF_GetPageRotation(m_pdfViewHandle, pageNo), inView);
}

QRectF BookViewController::pdfCropRectInCvt(int pageNo, bool onlyHorizon) const
{
    const int rotation = m_pdfViewHandle ? PDF_GetPageRotation(m_pdfViewHandle, pageNo) : 0;
    return BookPages::cropInCvt(m_pdfCropRect, rotation, onlyHorizon);
}

void BookViewController::setBlurMode(bool on)
{
    if (on == m_blurMode)
        return;
    m_blurMode = on;
    refreshTheme();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("highlightModeChanged"), this);
}

void BookViewController::setBlurWidth(double width)
{
    m_blurWidth = width;
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("highlightModeChanged"), this);
}

void BookViewController::setHighlightMode(int mode)
{
    const bool drawingBefore = m_highlightMode & 4;
    const bool drawingAfter = mode & 4;
    if (mode != m_highlightMode)
        cancelLasso();
    if (drawingBefore != drawingAfter) {
        // The boxes and the cut belong to the drawing tools: they do not stay selected across.
        closeImageBox();
        closeTextBox();
        closeRectCut();
        // Between excerpting and drawing a side note's edit does not stay open.
        if (ReaderDocumentPane *pane = ReaderHosts::pane(this); !pane->sideNoteEditingNoteId().isEmpty())
            pane->endSideNoteEdit();
    }
    m_highlightMode = mode;
    if (drawingBefore != drawingAfter && m_pdfViewHandle) {
        // Pages draw their notes and pictures again for the new tool a moment later: which
        // notes show as editable depends on it.
        DelayedCall::perform(this, QStringLiteral("refreshUserLayers"), 200, [this] {
            for (PDFPageScrollView *page : visiblePages()) {
                if (PDFPageView *v = page->imageView()) {
                    v->refreshUserLayer();
                    v->refreshPaintViews();
                }
            }
        });
    }
    // Entering a drawing mode lays the handwriting layer over the pages a moment later.
    if (mode > 3)
        scheduleCheckHighlightViewController();
    if (ReaderHosts::isMainReader(this) && view() && view()->window())
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("highlightModeChanged"), this);
}

bool BookViewController::canDrawAnnotations() const
{
    if (m_highlightMode < 4 || m_editingTextBox || m_editingImageBox)
        return false;
    const ReaderDocumentPane *pane = ReaderHosts::pane(this);
    return !pane || !(pane->textboxMode() || pane->imageboxMode() || pane->rectcutMode() || pane->pdfEditMode());
}

bool BookViewController::requireDisplayTextCoords() const
{
    // The words of excerpts are needed while the emphasis tool works on them: when taking
    // notes, or organising with the document shown, with an excerpt tool and notes that may
    // change.
    ReaderStudyBoard *board = ReaderHosts::board(this);
    const int study = board->studyMode();
    if (study != 1 && !(study == 2 && board->displayMode() >= 1))
        return false;
    if (m_highlightMode > 3 || !m_maskMode || !board->emphasisMode())
        return false;
    return isNoteEditable(QString());
}

bool BookViewController::testPageBusy()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_pageBusyQueue << now;
    while (!m_pageBusyQueue.isEmpty() && m_pageBusyQueue.first().msecsTo(now) > 3000)
        m_pageBusyQueue.removeFirst();
    return m_pageBusyQueue.size() > 4;
}

void BookViewController::enqueue(std::shared_ptr<PDFRenderOperation> operation)
{
    if (m_offscreenPageView) {
        operation->cancel();
        return;
    }
    operation->setSpares(m_pageImageBuffers);
    PDFRenderOperation::start(m_queue.get(), std::move(operation));
}

// ---- Note editability ----

bool BookViewController::isNoteEditable(const QString &noteid) const
{
    if (ReaderHosts::pane(this)->sideNotesReviewing())
        return false;
    ReaderStudyBoard *board = ReaderHosts::board(this);
    if (board->presentationDisplay())
        return false;
    if (board->lockRead() && board->studyMode() == 0 && m_pdfViewHandle)
        return false;
    if (board->notEditable())
        return false;
    if (!noteid.isEmpty() && m_tempBookNotes.contains(noteid))
        return false;
    return !board->topicReadOnly();
}

bool BookViewController::isNoteEditableInBookView(const QString &noteid) const
{
    return isNoteEditable(noteid) && ReaderHosts::board(this)->studyMode() != 3;
}

QString BookViewController::authorOfEdit(const QString &author)
{
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const QString user = defaults ? defaults->stringForKey(QStringLiteral("quillon_icloudcurrentuser"))
                                  : QString();
    if (author.isEmpty() || user.isEmpty() || author == user)
        return QString();
    return user;
}

// ---- Moving to a page ----

void BookViewController::gotoPageAtIndex(long long index)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_pdfViewHandle && (!m_lastGCDate.isValid() || m_lastGCDate.msecsTo(now) >= 5000)) {
        if (auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle))
            api->runGC();
        m_lastGCDate = now;
    }
    if (index == m_currPageIndex) {
        m_currPageNo = pageNoFromIndex(index);
        if (!m_pdfViewHandle)
            return;
        if (m_fSlider && m_fSlider->value() == int(index) + 1)
            showSliderLabel();
        else
            pdfGotoPage(m_currPageNo);
        return;
    }
    m_currPageIndex = index;
    m_currPageNo = pageNoFromIndex(index);
    if (m_pdfViewHandle)
        pdfGotoPage(m_currPageNo);
}

void BookViewController::pdfGotoPage(int pageNo)
{
    int count = 0;
    if (PDF_GetPageCount(m_pdfViewHandle, &count) == 0 && count != 0)
        PDF_GotoPage(m_pdfViewHandle, pageNo);
}

void BookViewController::scrollToPage(long long page)
{
    if (isHorizontal()) {
        const QRectF f = frameForPageAtIndex(page - 1);
        m_pagingScrollView->setContentOffset(QPointF(double(page - 1) * f.width(), 0));
    } else {
        if (m_pdfViewHandle && m_viewportSizeArray.size() < page)
            page = 1;
        double y = 0;
        if (!m_viewportSizeArray.isEmpty()) {
            for (long long i = 0; i < page - 1; ++i)
                y += m_viewportSizeArray.at(i).height();
        } else {
            y = double(page - 1) * m_viewportSize.height();
        }
        y = std::min(y, m_pagingScrollView->contentSize().height() - m_pagingScrollView->height());
        m_pagingScrollView->setContentOffset(QPointF(0, std::max(0.0, y)));
    }
    if (m_pdfViewHandle) {
        for (PDFPageScrollView *p : visiblePages()) {
            if (p->imageView())
                p->imageView()->layoutTiles();
        }
    }
}

// ---- Slider and label ----

void BookViewController::setSliderControls(QSlider *slider, QLabel *label, QAbstractButton *pageup,
                                           QAbstractButton *pagedown)
{
    m_fSlider = slider;
    m_sliderLabel = label;
    m_pageupBtn = pageup;
    m_pagedownBtn = pagedown;
    if (slider) {
        slider->setAccessibleName(tr("Page"));
        connect(slider, &QSlider::sliderPressed, this, [this] { lockSliderLabel(); });
        connect(slider, &QSlider::sliderMoved, this, [this] { refreshSliderLabel(); });
        connect(slider, &QSlider::sliderReleased, this, [this] {
            unlockSliderLabel();
            refreshSlider();
        });
        // The arrow keys and the wheel over the slider move it without a press of its handle:
        // the pages follow once the new value is in. (A drag of the handle goes at its release.)
        connect(slider, &QAbstractSlider::actionTriggered, this, [this](int action) {
            if (action == QAbstractSlider::SliderNoAction || !m_fSlider || m_fSlider->isSliderDown())
                return;
            QMetaObject::invokeMethod(this, [this] {
                if (!m_fSlider || m_fSlider->isSliderDown())
                    return;
                refreshSliderLabel();
                refreshSlider();
            }, Qt::QueuedConnection);
        });
    }
    // The page buttons' presses are the pane's to wire (they turn whichever view is active);
    // here they are named and follow the slider's ends.
    if (pageup)
        pageup->setAccessibleName(tr("Previous page"));
    if (pagedown)
        pagedown->setAccessibleName(tr("Next page"));
    refreshScrollButton();
}

void BookViewController::setHistoryButtons(QAbstractButton *goback, QAbstractButton *goforward)
{
    m_gobackBtn = goback;
    m_goforwardBtn = goforward;
}

void BookViewController::refeshSliderRange()
{
    if (m_fSlider) {
        m_fSlider->setMinimum(1);
        m_fSlider->setMaximum(int(imageCount()));
    }
    scrollViewDidScroll(m_pagingScrollView);
    // An EPUB's slider runs over the screens of the book, not over its chapters.
    if (isEpubOpen())
        epubUpdateSlider();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("browseHistoryChanged"), this,
        {{QStringLiteral("count_back"), int(m_anchorBack.size())},
         {QStringLiteral("count_forw"), int(m_anchorForward.size())}});
}

void BookViewController::refreshSlider()
{
    if (!m_fSlider)
        return;
    if (isEpubOpen()) {
        epubGoToSliderValue(m_fSlider->value());
        refreshScrollButton();
        return;
    }
    if (m_pdfViewHandle) {
        setPageAtIndex(m_fSlider->value() - 1);
        const QRectF bounds = m_pagingScrollView->visibleContentRect();
        for (PDFPageScrollView *p : visiblePages()) {
            const QRectF frame(contentPoint(p->mapTo(m_pagingScrollView, QPoint(0, 0))),
                               QSizeF(p->size()));
            if (frame.intersects(bounds) && p->imageView())
                p->imageView()->layoutTiles();
        }
    }
    refreshScrollButton();
}

void BookViewController::refreshSliderLabel()
{
    if (m_fSlider && isEpubOpen()) {
        // The chapter and how far into it the value lies, as the value is dragged.
        const QList<ReaderEpubBook::Range> ranges = epubRanges();
        const EpubReading::BookPlace place = EpubReading::placeOfValue(ranges, m_fSlider->value());
        const double fraction = EpubReading::placeFraction(ranges, place, m_viewmode == 0);
        setPageLabelText(QStringLiteral("(%1:%2) %3 / %4")
                             .arg(place.chapter + 1)
                             .arg(EpubReading::percentOfFraction(fraction), 2, 10, QLatin1Char('0'))
                             .arg(m_fSlider->value())
                             .arg(m_fSlider->maximum()));
        showSliderLabel();
        return;
    }
    if (!m_fSlider || !m_pdfViewHandle)
        return;
    const int v = m_fSlider->value();
    int count = 0;
    PDF_GetPageCount(m_pdfViewHandle, &count);
    setPageLabelText(BookPages::pageLabel(v, pageNoFromIndex(v - 1), count, m_fSlider->maximum()));
    showSliderLabel();
}

void BookViewController::setPageLabelText(const QString &text)
{
    if (m_sliderLabel) {
        m_sliderLabel->setText(text);
        m_sliderLabel->setAccessibleName(text);
    }
}

void BookViewController::refreshScrollButton()
{
    if (!m_fSlider)
        return;
    if (m_pagedownBtn)
        m_pagedownBtn->setEnabled(m_fSlider->value() != m_fSlider->maximum());
    if (m_pageupBtn)
        m_pageupBtn->setEnabled(m_fSlider->value() != m_fSlider->minimum());
}

void BookViewController::showSlider(bool on)
{
    if (!m_fSlider)
        return;
    m_fSlider->setEnabled(on);
}

void BookViewController::showSliderLabel()
{
    if (m_lockSliderLabel)
        return;
    // A video or a sound has no pages to turn nor places read to go back to: its timeline and
    // keys step through it, and the page slider, label and arrows would only sit there
    // doing nothing.
    if (videoBookView()) {
        hideVideoPageControls();
        return;
    }
    for (QWidget *w : sliderControls())
        w->setHidden(pageControlCovered(w));
    DelayedCall::perform(this, QStringLiteral("delayHideSliderLabel"), 2000,
                         [this] { delayHideSliderLabel(); });
}

void BookViewController::hideVideoPageControls()
{
    DelayedCall::cancel(this, QStringLiteral("delayHideSliderLabel"));
    for (QWidget *w : sliderControls())
        w->hide();
}

void BookViewController::delayHideSliderLabel()
{
    // The pointer resting on the controls' bar keeps them: they would go from under it just
    // as it is about to press them.
    // (The label stands over the pages, outside the bar; the page buttons beside it too, and
    // keep the controls like the bar.)
    QWidget *bar = m_fSlider ? m_fSlider->parentWidget() : nullptr;
    const auto pointerOn = [](QWidget *w) { return w && w->isVisible() && w->underMouse(); };
    if (bar && m_fSlider->isVisible()
        && (bar->underMouse() || pointerOn(m_pageupBtn) || pointerOn(m_pagedownBtn))) {
        DelayedCall::perform(this, QStringLiteral("delayHideSliderLabel"), 2000,
                             [this] { delayHideSliderLabel(); });
        return;
    }
    for (QWidget *w : sliderControls())
        w->hide();
}

QList<QWidget *> BookViewController::sliderControls() const
{
    QList<QWidget *> controls;
    for (QWidget *w : {static_cast<QWidget *>(m_sliderLabel.data()),
                       static_cast<QWidget *>(m_fSlider.data()),
                       static_cast<QWidget *>(m_goforwardBtn.data()),
                       static_cast<QWidget *>(m_gobackBtn.data()),
                       static_cast<QWidget *>(m_pageupBtn.data()),
                       static_cast<QWidget *>(m_pagedownBtn.data())})
        if (w)
            controls.append(w);
    return controls;
}

namespace {

// Tells the reader when its page controls' cover is shown, moved or resized: a card is laid
// out after it first shows.
class CoverWatch final : public QObject
{
public:
    CoverWatch(std::function<void()> changed, QObject *parent)
        : QObject(parent), m_changed(std::move(changed))
    {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize)
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

void BookViewController::setPageControlsCovers(const QList<QWidget *> &covers)
{
    QList<QPointer<QWidget>> next;
    for (QWidget *w : covers)
        if (w)
            next.append(w);
    if (next == m_pageControlsCovers)
        return;
    if (!m_pageControlsCoverWatch)
        m_pageControlsCoverWatch = new CoverWatch([this] { hideCoveredPageControls(); }, this);
    bool covered = false;
    for (const QPointer<QWidget> &w : std::as_const(m_pageControlsCovers))
        if (w) {
            w->removeEventFilter(m_pageControlsCoverWatch);
            covered = true;
        }
    m_pageControlsCovers = next;
    for (const QPointer<QWidget> &w : std::as_const(m_pageControlsCovers))
        w->installEventFilter(m_pageControlsCoverWatch);
    // Controls a cover left come back; the ones under the new covers go.
    if (covered && isOpen())
        showSliderLabel();
    else
        hideCoveredPageControls();
}

void BookViewController::hideCoveredPageControls()
{
    for (QWidget *w : sliderControls())
        if (pageControlCovered(w))
            w->hide();
}

bool BookViewController::pageControlCovered(const QWidget *control) const
{
    if (!control)
        return false;
    // Compared where both are drawn: the controls sit in the pane, the covers over it.
    const QWidget *parent = control->parentWidget();
    const QPoint origin = parent ? parent->mapTo(parent->window(), control->pos()) : control->pos();
    const QRect controlRect(origin, control->size());
    for (const QPointer<QWidget> &cover : m_pageControlsCovers) {
        if (!cover || !cover->isVisible() || cover->window() != control->window())
            continue;
        if (QRect(cover->mapTo(cover->window(), QPoint(0, 0)), cover->size()).intersects(controlRect))
            return true;
    }
    return false;
}

void BookViewController::lockSliderLabel()
{
    showSliderLabel();
    m_lockSliderLabel = true;
    DelayedCall::cancel(this, QStringLiteral("delayHideSliderLabel"));
}

void BookViewController::unlockSliderLabel()
{
    m_lockSliderLabel = false;
    DelayedCall::perform(this, QStringLiteral("delayHideSliderLabel"), 2000,
                         [this] { delayHideSliderLabel(); });
}

// ---- Engine callbacks that reach the reader ----

void BookViewController::engineRepaint()
{
    rePaint();
}

void BookViewController::enginePageNoChanged(int pageNo)
{
    const QList<long long> indices = indicesFromPageNo(pageNo);
    if (indices.isEmpty())
        return;
    int count = 0;
    PDF_GetPageCount(m_pdfViewHandle, &count);
    const int s = int(indices.first()) + 1;
    if (m_fSlider)
        m_fSlider->setValue(s);
    setPageLabelText(BookPages::pageLabel(s, pageNo, count, int(imageCount())));
    refreshScrollButton();
    showSliderLabel();
    if (m_pdfViewHandle)
        PDF_RunGC(m_pdfViewHandle);
}

// ---- Reader helpers ----

void BookViewController::stopSearch()
{
    // Taken first: a cancel that reports back finds no search left to stop.
    std::function<void()> cancel = std::move(m_cancelSearch);
    m_cancelSearch = nullptr;
    if (cancel)
        cancel();
    refreshEpubSearchMarks();
}

void BookViewController::refreshEpubSearchMarks()
{
    if (!isEpubOpen() || !epubPage())
        return;
    const ReaderDocumentPane *pane = ReaderHosts::pane(this);
    epubPage()->setSearchText(pane ? pane->searchFieldText() : QString());
}

void BookViewController::checkPopupMenuClear()
{
    PopupActionMenu *menu = PopupActionMenu::currentMenu();
    QWidget *v = view();
    // Window rectangles compare only within one window.
    if (!menu || !v || !menu->view() || menu->view()->window() != v->window())
        return;
    const QRectF bounds(QPointF(v->mapTo(v->window(), QPoint(0, 0))), QSizeF(v->size()));
    if (menu->targetWinRect().intersects(bounds))
        menu->dismissAnimated(true);
}

// ---- Window events ----

bool BookViewController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (isZoomDragEvent(watched, event))
            break;
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            postStrokeNotification(watched, event);
        if (feedPointerEvent(watched, event))
            return true;
        break;
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        postStrokeNotification(watched, event);
        break;
    default:
        break;
    }
    if (watched == m_pagingScrollView) {
        if (event->type() == QEvent::Resize) {
            // A video fills the pages' view: it follows the pane as the notebook beside it
            // comes or goes and as the window changes size.
            if (m_videoView)
                m_videoView->setGeometry(m_pagingScrollView->rect());
            epubPagesResized();
            viewWillLayoutSubviews();
        }
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
            QWidget *window = m_pagingScrollView->window();
            if (window != m_watchedWindow) {
                if (m_watchedWindow)
                    m_watchedWindow->removeEventFilter(this);
                m_watchedWindow = window;
                if (window && window != m_pagingScrollView)
                    window->installEventFilter(this);
            }
        }
        if (event->type() == QEvent::WindowDeactivate)
            resignActive();
    } else if (watched == m_watchedWindow && event->type() == QEvent::WindowDeactivate) {
        resignActive();
    }
    return QlUIViewController::eventFilter(watched, event);
}

void BookViewController::resignActive()
{
    if (ReaderHosts::isMainReader(this) && m_book) {
        ReaderHosts::pane(this)->saveBookViewStatus();
        // A review in the side notes resumes at the card it stood at.
        ReaderHosts::pane(this)->saveSideNoteEditorProgress();
        // Excerpts made while the notebook hides its highlights go hidden as well.
        if (auto tool = QlModelTool::globalInstance(); tool && tool->isHideHighlightsOfTopic(m_currTopicId))
            ReaderHosts::board(this)->hideNotebookHighlights();
    }
    // The strokes drawn so far are kept before the window goes to the back, and the look-up
    // over the page goes.
    closeHighlightEdit(true);
    dismissReference();
    // A recording replayed with its drawing does not go on playing behind other windows.
    if (ReaderHosts::pane(this)->hasActionsPlayer())
        NotePlayer::sharedInstance().stopPlay();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("saveDatabase"), this);
}

void BookViewController::keyboardWillShow()
{
    m_keyboardShowing = true;
}

void BookViewController::keyboardDidHide()
{
    m_keyboardShowing = false;
}

void BookViewController::didReceiveMemoryWarning()
{
    // What can be made again goes first: the drawing layer (its strokes kept), the hot words.
    closeHighlightEdit(false);
    PDFPageView::clearHotWordsCache();
    if (ReaderHosts::board(this)->displayMode() == 0) {
        // The board shows no document: its pages go, unless a video plays there.
        if (!m_videoView)
            removeAllPages();
        return;
    }
    m_lowMemoryMode = true;
    DelayedCall::perform(this, QStringLiteral("delayResetLowMemMode"), 60000,
                         [this] { m_lowMemoryMode = false; });
    if (auto tool = QlModelTool::globalInstance())
        tool->clearCaches();
    tilePages();
    if (m_pdfViewHandle) {
        if (auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle)) {
            api->clearSelectTextCache();
            api->freeCache();
        }
        DelayedCall::perform(this, QStringLiteral("freeThumbImages"), 0, [this] {
            for (PDFPageScrollView *p : visiblePages()) {
                if (p->imageView())
                    p->imageView()->freeThumbImage();
            }
        });
    }
}
