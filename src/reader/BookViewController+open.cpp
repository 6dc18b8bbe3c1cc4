// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening and closing documents, and the password prompt around the engine's request.
#include "reader/BookViewController.h"

#include "reader/EpubReaderState.h"

#include "reader/OcrTextCache.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderServices.h"
#include "reader/ReaderVideo.h"

#include <app/AddonLoader.h>
#include <app/DocumentImport.h>
#include <app/GeometryStrings.h>
#include <app/PasswordMap.h>
#include <db/QlModelTool.h>
#include <engine/fitz/PdfApi.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/LargeImage.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QInputDialog>
#include <QLabel>
#include <QSlider>
#include <QFileInfo>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTimer>

#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcReader, "reader")

namespace {

void postNamed(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace

bool BookViewController::openBookTopicidNoteidBookLocation(QlBook *book, const QString &topicid,
                                                           const QString &noteid,
                                                           std::optional<BookLocation> location)
{
    if (!book) {
        closeBook();
        m_openDate = QDateTime::currentDateTimeUtc();
        // The notebook is open without a document: its commands (its documents list among
        // them) still act on it.
        m_currTopicId = topicid;
        m_manyBooks = ReaderStore::shared().bookCountOfTopic(topicid) >= 100;
        ReaderHosts::board(this)->willAppear();
        ReaderStore::shared().stampVisit(QString(), topicid);
        m_location.reset();
        m_lastOpenError = tr("The document of this notebook was not found.");
        return false;
    }
    ReaderDocument doc;
    doc.md5 = book->md5real();
    doc.file = book->file();
    doc.hasThumbnail = !book->valueForKey(QStringLiteral("thumbnail")).isNull();
    return openDocument(doc, topicid, noteid, location);
}

bool BookViewController::openDocument(const ReaderDocument &doc, const QString &topicid,
                                      const QString &noteid, std::optional<BookLocation> location)
{
    // 1-2: the previous identity survives its own close; a video playing goes on playing in
    // the video that follows it.
    const QString previous = m_currentBookMd5;
    const bool wasPlaying = m_videoView && m_videoView->isPlaying();
    closeBook();
    m_openDate = QDateTime::currentDateTimeUtc();
    m_currentBookMd5 = previous;
    m_lastOpenError.clear();
    m_lastOpen = PendingOpen{doc, topicid, noteid, location};
    // A fresh layout.
    layoutFrames();
    // 4-6.
    m_currTopicId = topicid;
    m_manyBooks = ReaderStore::shared().bookCountOfTopic(topicid) >= 100;
    if (!noteid.isEmpty()) {
        const NoteAnchor anchor = ReaderStore::shared().noteAnchor(noteid);
        if (anchor.valid && anchor.topicid != topicid)
            m_currRealTopicId = anchor.topicid;
    }
    m_lowMemoryMode = false;
    if (m_currentBookMd5 != doc.md5)
        m_currentBookMd5 = doc.md5;
    {
        auto t = QlModelTool::globalInstance();
        m_bookRecorded = t && t->getBookFromMd5(doc.md5);
    }
    if (ReaderHosts::isMainReader(this)) {
        postNamed(QStringLiteral("browseHistoryChanged"), this,
                  {{QStringLiteral("count_back"), int(m_anchorBack.size())},
                   {QStringLiteral("count_forw"), int(m_anchorForward.size())}});
    }
    DelayedCall::perform(this, QStringLiteral("layoutMapAndBooks"), 200,
                         [this] { ReaderHosts::board(this)->layoutMapAndBooks(); });
    // The path by extension.
    const QString ext = QFileInfo(doc.file).suffix().toLower();
    bool result = false;
    if (ext == QLatin1String("pdf")) {
        result = pdfOpenBook(doc, noteid, location);
    } else if (ext == QLatin1String("epub")) {
        result = epubOpenBook(doc, noteid, location);
    } else if (DocumentImport::supportedVideoExtSet().contains(ext) ||
               ext == QLatin1String("cvvlink")) {
        result = videoOpenBook(doc, noteid, location);
    } else {
        m_location.reset();
        failOpen(tr("\"%1\" is not a document this program opens.").arg(doc.file));
        return false;
    }
    if (!result)
        return false;
    if (wasPlaying && m_videoView) {
        QPointer<ReaderVideoView> video(m_videoView);
        m_videoView->whenLoaded([video] {
            if (video)
                video->playVideo();
        });
    }
    ReaderHosts::board(this)->willAppear();
    postNamed(QStringLiteral("UpdateUserActivityDic"), this);
    postNamed(QStringLiteral("SetNotebookViewUserActivity"), this);
    DelayedCall::perform(this, QStringLiteral("CheckBooksTab"), 500,
                         [this] { postNamed(QStringLiteral("CheckBooksTab"), this); });
    emit documentChanged();
    for (AddonInstance *addon : AddonLoader::extensionsOf(view() ? view()->window() : nullptr))
        addon->documentDidOpen(doc.md5);
    return true;
}

void BookViewController::failOpen(const QString &message)
{
    m_lastOpenError = message;
    qCInfo(lcReader) << "open refused:" << message;
    postNamed(QStringLiteral("ShowHUD"), this,
              {{QStringLiteral("message"), message}, {QStringLiteral("duration"), 2.0}});
}

void BookViewController::layoutFrames()
{
    const QRectF frame = frameForPagingScrollView(false);
    if (!frame.isNull())
        m_pagingScrollView->setGeometry(frame.toRect());
    m_pagingScrollView->setContentSize(contentSizeForPagingScrollView());
    m_verticalZoomView->setGeometry(QRect(QPoint(0, 0), contentSizeForPagingScrollView().toSize()));
    m_pagingScrollView->setContentOffset(QPointF(0, 0));
}

void BookViewController::readPageMaps()
{
    const QVariantMap options = ReaderStore::shared().topicOptions(currRealTopicId());
    m_pm.map = BookPageMap::decodeMap(
        options.value(QStringLiteral("bookPageMap")).toMap().value(m_currentBookMd5).toString());
    m_pm.blanks = BookPageMap::decodeBlanks(
        options.value(QStringLiteral("bookBlankMap")).toMap().value(m_currentBookMd5).toString());
}

bool BookViewController::pdfOpenBook(const ReaderDocument &doc, const QString &noteid,
                                     std::optional<BookLocation> location)
{
    ReaderStore &store = ReaderStore::shared();
    m_lastGCDate = QDateTime::currentDateTimeUtc();
    // The notebook's own page sequence and blanks.
    const QVariantMap options = store.topicOptions(currRealTopicId());
    readPageMaps();
    const QString path = store.bookPath(doc.md5);
    if (path.isEmpty()) {
        failOpen(tr("The file of \"%1\" was not found.").arg(doc.file));
        return false;
    }
    // Recognised page texts beside the file.
    if (const auto ocr = OcrTextCache::refresh(path, doc.md5); !ocr)
        qCWarning(lcReader) << "page texts not unpacked:" << ocr.error().message;
    if (!m_keyboardShowing)
        postNamed(QStringLiteral("ResetFirstResponderNS"), this);
    m_queue->setMaxThreadCount(1);
    DelayedCall::perform(this, QStringLiteral("delayResumeQueue"), 1000, [this] { delayResumeQueue(); });
    removeAllPages();
    // 10 (read before the view exists, so the engine's first questions see it).
    m_pdfCropRect = QRectF(0, 0, 1, 1);
    QRectF crop = CGRectFromString(
        options.value(QStringLiteral("cropmaps")).toMap().value(doc.md5).toString());
    if (crop.isEmpty())
        crop = CGRectValue(store.settingsCropMaps().value(doc.md5));
    if (!crop.isEmpty())
        m_pdfCropRect = crop;
    // The callback host for this document.
    m_host = ReaderCallbackHost::create(this, this);
    m_host->setTypedPassword(m_tempPass);
    publishSnapshot();
    m_pagingScrollView->setPagingEnabled(isHorizontal());
    m_verticalZoomView->setVisible(!isHorizontal());
    setZoomLimits();
    // The engine view, one page viewport in device pixels.
    QSizeF vp = m_pagingScrollView->size();
    m_verticalPageRatio = 4.0 / 3.0;
    if (!isHorizontal())
        vp.setHeight(vp.width() * 4.0 / 3.0);
    const double s = getPdfScale();
    const std::u16string wide = path.toStdU16String();
    const PDFViewNotifyCallback table = m_host->table();
    PDFViewNotifyCallback copy = table;
    const long view = PDF_CreateView(pdfAPIHandle(), reinterpret_cast<const uint16_t *>(wide.c_str()),
                                     &copy, 1, 0, int(vp.width() * s), int(vp.height() * s));
    m_viewportSize = vp;
    // A file the engine cannot open is refused, with a prompt when it wants a password.
    int count = 0;
    const bool valid = PDF_IsValid(view) && PDF_GetPageCount(view, &count) == 0 && count > 0;
    if (!valid) {
        const ReaderCallbackHost::PasswordAsk ask = m_host->passwordAsk();
        PDF_ClearCallback(view);
        PDF_DestroyView(view);
        m_host->detachClient();
        m_host.reset();
        m_tempPass.clear();
        m_pm.map.clear();
        m_pm.blanks.clear();
        m_pdfCropRect = QRectF(0, 0, 1, 1);
        m_location.reset();
        // A password kept for this path that no longer opens it (another file imported
        // under the same name, say) would be tried before every typed one: it goes.
        if (ask == ReaderCallbackHost::PasswordAsk::TriedStored)
            PasswordMap::shared().remove(path);
        if (ask != ReaderCallbackHost::PasswordAsk::None) {
            const bool wrong = ask != ReaderCallbackHost::PasswordAsk::NoneKnown;
            failOpen(wrong ? tr("The password for \"%1\" is wrong.").arg(QFileInfo(path).fileName())
                           : tr("\"%1\" needs a password.").arg(QFileInfo(path).fileName()));
            askForPassword(wrong);
        } else {
            failOpen(tr("\"%1\" cannot be opened: it is damaged or not a PDF.")
                         .arg(QFileInfo(path).fileName()));
        }
        return false;
    }
    m_pdfViewHandle = view;
    m_pdfPath = path;
    m_pm.pageCount = count;
    verifyLinkBookMap();
    // The crop goes to the engine.
    PDF_SetCropRect(view, m_pdfCropRect.x(), m_pdfCropRect.y(), m_pdfCropRect.width(),
                    m_pdfCropRect.height());
    PDF_RelayoutView(view, -1.0f, 0);
    publishSnapshot();
    // 11-13: page shape, continuous slot height, two pages.
    readPageShape();
    if (!isHorizontal() && m_verticalPageRatio != 4.0 / 3.0) {
        PDF_DisableRender(view, true);
        vp.setHeight(m_verticalPageRatio * vp.width());
        PDF_ResizeViewport(view, int(vp.width() * s), int(vp.height() * s));
        m_viewportSize = vp;
    }
    if (canTwoPageMode() && !m_disableTwoPage) {
        PDF_DisableRender(view, true);
        vp.setWidth(vp.width() / 2);
        PDF_ResizeViewport(view, int(vp.width() * s), int(vp.height() * s));
        m_viewportSize = vp;
    }
    calcViewportSizeArray();
    // A password that opened the file is kept for the process.
    if (!m_tempPass.isNull() && m_host->passwordAsk() == ReaderCallbackHost::PasswordAsk::TriedTyped)
        PasswordMap::shared().setPassword(path, m_tempPass);
    if (!doc.hasThumbnail)
        postNamed(QStringLiteral("PopulateShelf"), this);
    PDF_DisableRender(view, true);
    m_tempPass.clear();
    m_host->setTypedPassword(QString());
    if (m_fSlider) {
        m_fSlider->setMinimum(1);
        m_fSlider->setMaximum(int(imageCount()));
    }
    showSlider(true);
    m_book = doc;
    const ReadingState state = store.readingState(doc.md5);
    if (location) {
        m_location = location;
    } else {
        m_location = BookLocation{state.currpage, state.currpageoff, state.currpagepercent};
    }
    pdfGotoPage(std::max(1, m_location->currpage.toInt()));
    // 22-23: the saved zoom.
    m_lockScrollDelegate = true;
    m_pagingScrollView->setZoomScale(1.0);
    m_lockScrollDelegate = false;
    m_pagingScrollView->setDelegate(nullptr);
    layoutFrames();
    bool storeOne = false;
    m_pdfZoomScale = BookPages::openingZoom(state.fontScale, &storeOne);
    if (storeOne)
        store.setFontScale(doc.md5, 1.0);
    m_pagingScrollView->setDelegate(this);
    if (!isHorizontal()) {
        m_lockScrollDelegate = true;
        // The column zooms from its size at zoom 1. A reader already at its size gets no
        // resize that would give the column that size, and without it the pages never zoom.
        applyPagingContentSize();
        if (m_pdfZoomScale != 1.0f) {
            m_pagingScrollView->setZoomScale(m_pdfZoomScale);
            const double x = BookPages::horizontalFraction(state.fontName);
            m_pagingScrollView->setContentOffset(QPointF(
                x * m_pagingScrollView->contentSize().width(), m_pagingScrollView->contentOffset().y()));
        }
        m_lockScrollDelegate = false;
    }
    // Open blanks split their host pages in the continuous layout.
    refreshBlanksAfterLayoutChanged(false);
    store.stampVisit(doc.md5, m_currTopicId);
    // The position.
    const int page = std::max(1, m_location->currpage.toInt());
    const NoteAnchor anchor = noteid.isEmpty() ? NoteAnchor() : store.noteAnchor(noteid);
    if (anchor.valid && anchor.startpage.isValid() && !anchor.startpage.isNull()) {
        const QStringList a = anchor.startpos.split(QLatin1Char(','));
        const QStringList b = anchor.endpos.split(QLatin1Char(','));
        if (a.size() < 2) {
            setPageAtIndex(indexFromPageNo(page));
        } else {
            const double x1 = a.at(0).toFloat(), y1 = a.at(1).toFloat();
            const double x2 = b.value(0).toFloat(), y2 = b.value(1).toFloat();
            const int start = anchor.startpage.toInt();
            const QRectF target = start == anchor.endpage
                                      ? QRectF(std::min(x1, x2), std::min(y1, y2),
                                               std::abs(x2 - x1), std::abs(y2 - y1))
                                      : QRectF(x1, y1, 10, 10);
            tilePages();
            openLinkWithPdfPageNoRect(start, target);
            m_anchorBack.clear();
        }
    } else {
        // Read before the jump: the scroll it makes stores the page's top as the place.
        const double percent = m_location->currpagepercent.toDouble();
        setPageAtIndex(indexFromPageNo(page));
        if (percent > 0 && !isHorizontal()) {
            tilePages();
            if (PDFPageScrollView *pv = pageViewOfPageNo(page); pv && pv->imageView()) {
                PDFPageView *iv = pv->imageView();
                const QPointF cvt = iv->viewToCvt(QPointF(iv->pageSize().width() * 0.5,
                                                          percent * iv->pageSize().height()));
                openLinkWithPdfPageNoRect(page, QRectF(cvt - QPointF(5, 5), QSizeF(10, 10)));
                m_anchorBack.clear();
            }
        }
    }
    tilePages();
    setSelectionRecognizersEnabled(true);
    storeReadingPosition();
    loadTableOfContentsAfterFirstPage();
    transTOCFromStudy();
    if (m_tocView)
        setTocView(m_tocView);
    noteLineRefreshSoon(0.2);
    // In a drawing mode the handwriting layer comes over the new pages.
    scheduleCheckHighlightViewController();
    return true;
}

void BookViewController::askForPassword(bool wrong)
{
    if (m_pdfPassAlert)
        m_pdfPassAlert->close();
    auto *prompt = new QInputDialog(view() ? view()->window() : nullptr);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setObjectName(QStringLiteral("pdfPassAlert"));
    prompt->setWindowTitle(tr("Password"));
    prompt->setAccessibleName(tr("Document password"));
    const QString name = QFileInfo(m_lastOpen ? m_lastOpen->doc.file : QString()).fileName();
    prompt->setLabelText(wrong ? tr("The password was wrong. Enter the password of \"%1\":").arg(name)
                               : tr("Enter the password of \"%1\":").arg(name));
    prompt->setTextEchoMode(QLineEdit::Password);
    prompt->setInputMode(QInputDialog::TextInput);
    prompt->setModal(false);
    connect(prompt, &QInputDialog::textValueSelected, this, [this](const QString &text) {
        m_tempPass = text;
        // The pane's reopen of the same document, 0.2 s after the answer. A close in between
        // does not cancel it: the retry is itself a close and a new open.
        QTimer::singleShot(200, this, [this] {
            if (!m_lastOpen)
                return;
            const PendingOpen again = *m_lastOpen;
            clearAnchorHistory();
            openDocument(again.doc, again.topicid, again.noteid, again.location);
        });
    });
    m_pdfPassAlert = prompt;
    prompt->show();
}

void BookViewController::delayResumeQueue()
{
    m_queue->setMaxThreadCount(
        BookPages::renderWorkers(getPDFScreenSize(m_currPageIndex) * getPdfScale()));
}

void BookViewController::fontChanged()
{
    // A book's text takes the next size; its chapter is laid out again at the place read.
    if (isEpubOpen()) {
        setEpubFontSize(BookPages::nextEpubFontSize(m_epub->fontSize));
        return;
    }
    if (!m_pdfViewHandle)
        return;
    setPdfZoomScale(float(BookPages::nextPdfZoom(m_pdfZoomScale)));
    for (PDFPageScrollView *p : visiblePages()) {
        if (isHorizontal())
            p->setZoomScale(m_pdfZoomScale);
    }
    if (!isHorizontal())
        m_pagingScrollView->setZoomScale(m_pdfZoomScale);
}

void BookViewController::setPdfZoomScale(float zoom)
{
    if (m_lockPdfZoom)
        return;
    m_pdfZoomScale = zoom;
    if (validateCurrBook())
        ReaderStore::shared().setFontScale(m_book->md5, zoom);
    // Every page shown takes the zoom: a page view zoomed alone (a key, the wheel, a drag)
    // would leave the other page of a spread at its old size.
    const bool tiles = std::exchange(m_lockTilePages, true);
    if (isHorizontal()) {
        const bool aligning = std::exchange(m_aligningPages, true);
        for (PDFPageScrollView *p : visiblePages())
            if (std::abs(p->zoomScale() - zoom) > 0.01)
                p->setZoomScale(zoom);
        m_aligningPages = aligning;
    } else if (m_pagingScrollView && std::abs(this->zoom() - zoom) > 0.01) {
        m_pagingScrollView->setZoomScale(zoom);
    }
    m_lockTilePages = tiles;
}

bool BookViewController::validateCurrBook()
{
    if (!m_book)
        return false;
    auto t = QlModelTool::globalInstance();
    if (!t || !m_bookRecorded || m_currentBookMd5.isEmpty())
        return true;
    const auto live = [](QlBook *b) { return b && !b->isDeleted() ? b : nullptr; };
    if (live(t->getBookFromMd5(m_book->md5)))
        return true;
    QlBook *book = live(t->getBookFromMd5(m_currentBookMd5));
    if (!book)
        return false;
    m_book->md5 = book->md5real();
    m_book->file = book->file();
    return true;
}

void BookViewController::closeBook()
{
    const bool wasOpen = m_book.has_value() || m_pdfViewHandle;
    if (m_book && view())
        for (AddonInstance *addon : AddonLoader::extensionsOf(view()->window()))
            addon->documentWillClose(m_book->md5);
    // What is drawn on the pages is stored before the document goes, and so are a book
    // page's highlight edits still waiting for the store (a highlight deleted a moment ago).
    if (m_pdfViewHandle)
        closeHighlightEdit(false);
    if (isEpubOpen() && m_epub->page)
        m_epub->page->flushEdits();
    m_inkLayer.reset();
    closeTextBox();
    closeImageBox();
    closeRectCut();
    cancelLasso();
    cancelScratch();
    // The empty note an unfinished excerpt left goes with the document.
    if (m_book)
        removeNullNote();
    m_annotationImportPrompted = false;
    closeVideo();
    if (m_book) {
        ReaderStudyBoard *board = ReaderHosts::board(this);
        ReaderDocumentPane *pane = ReaderHosts::pane(this);
        if (board->studyMode() == 2)
            pane->saveBookViewStatus();
        // A side note being written for this document ends with it, keeping what was typed:
        // left open, its editor stood over the next document's pages and held the column.
        if (const QString editing = pane->sideNoteEditingNoteId(); !editing.isEmpty()) {
            QlBookNote *note = QlModelTool::globalInstance()
                                         ? QlModelTool::globalInstance()->getNoteFromId(editing)
                                         : nullptr;
            if (!note || QlDocIdentity::isEqualToMd5(note->bookmd5(), m_book->md5))
                pane->endSideNoteEdit();
        }
    }
    m_inZooming = false;
    // Borrowed-from documents are let go with the snapshot that named them.
    m_linkBookMap.clear();
    m_linkBookPaths.clear();
    m_linkViewForLink = 0;
    m_pm.map.clear();
    m_pm.blanks.clear();
    m_lastGCDate = QDateTime();
    m_currentBookMd5.clear();
    m_tempBookNotes.clear();
    if (m_queue)
        m_queue->clear();
    // Images of the closed document's pages, let go from now on, free their buffers: a fresh
    // keeper serves the next document.
    if (m_pageImageBuffers)
        m_pageImageBuffers = std::make_shared<LargeImage::Spares>(1);
    if (wasOpen)
        postNamed(QStringLiteral("StopWaitHUD"), this);
    // Nothing timed fires into a closed reader, no search runs over a closed document.
    DelayedCall::cancelAll(this);
    stopSearch();
    m_tocPending = false;
    m_tocRows.clear();
    m_tocAll.clear();
    m_tocAllUI.clear();
    m_pdfTocIndexMap.clear();
    m_tocNoteAll.clear();
    m_tocNoteRows.clear();
    m_openDate = QDateTime();
    // The focus mark lives in the note's selection data, which outlives the reader: left
    // there, the note would show as focused when its document opens again.
    if (QlBookNote *focus = pdfFocusNote())
        focus->setUserData(QVariant());
    m_book.reset();
    m_location.reset();
    m_pdfFocusNoteId.clear();
    m_epubFocusNoteId.clear();
    m_lastFocusNoteId.clear();
    setSelectionRecognizersEnabled(false);
    clearSelectionState();
    removeAllPages();
    releaseRenderViews();
    DelayedCall::cancel(this, QStringLiteral("delayResetInset"));
    if (m_pagingScrollView)
        m_pagingScrollView->setContentInset(QMarginsF());
    if (m_pdfViewHandle) {
        PDF_ClearCallback(m_pdfViewHandle);
        PDF_DestroyView(m_pdfViewHandle);
        m_pdfViewHandle = 0;
    }
    if (m_host) {
        m_host->detachClient();
        m_host.reset();
    }
    if (m_tocView)
        setTocView(m_tocView);
    m_currTopicId.clear();
    m_currRealTopicId.clear();
    m_viewportSizeArray.clear();
    closeEpub();
    m_pdfPath.clear();
    m_pdfCropRect = QRectF(0, 0, 1, 1);
    m_currPageIndex = 0;
    m_currPageNo = 1;
    if (wasOpen)
        emit documentChanged();
}
