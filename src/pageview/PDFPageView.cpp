// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PDFPageView.h"

#include "pageview/CGPdfTiledView.h"
#include "pageview/PDFPageScrollView.h"
#include "pageview/PDFRenderOperation.h"
#include "pageview/PageProgressHUD.h"
#include "pageview/PageViewHosts.h"

#include <app/AppDelegate.h>
#include <ink/CCMetalView.h>
#include <model/QlBookNote.h>

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/LargeImage.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>

#include <QAbstractButton>
#include <QBackingStore>
#include <QFileInfo>
#include <QLocale>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QRegion>

#include <cmath>

namespace {

// The stroke view draws from value copies of the page's notes: its frames are drawn off the
// main thread, where the notes themselves may not be read. Only the page's handwriting notes:
// a stroke kept in an excerpt is not page ink, and the view's repair of strokes stored twice
// must not take it from the excerpt.
QVector<InkNote> inkNotesOfPage(const QList<QlBookNote *> &notes)
{
    QVector<InkNote> out;
    out.reserve(notes.size());
    for (QlBookNote *note : notes) {
        if (!note || note->noteid().isEmpty() || !PDFPageView::isPageAnnotationNote(note))
            continue;
        out.append(InkNote{note->noteid(), note->topicid(), note->note_date(),
                           note->highlight_date(), note->notes()});
    }
    return out;
}

} // namespace

namespace {

const QString kBackImageView = QStringLiteral("backImageView");
const QString kDelayRecognizedText = QStringLiteral("loadRecognizedText");
const QString kDelayGaussian = QStringLiteral("loadGaussianTexture");
const QString kDelayChainUpdate = QStringLiteral("updateChainMetalView");
const QString kDelayShowImage = QStringLiteral("showBackImage");
// The progress display covers at most the page's lower 260 points.
constexpr double kHUDHeight = 260;
// How long a freshly shown page may wait for its first tiles before it is painted as paper.
constexpr int kPaperWaitMs = 100;

} // namespace

PDFPageView::PDFPageView(long long pageNo, long long index, long pdfView, QSizeF size,
                         QRectF mediaRect, PageViewReader *reader, bool hasAnno, QWidget *parent)
    : QWidget(parent), m_pageNo(pageNo), m_index(index), m_pdfViewHandle(pdfView), m_size(size),
      m_reader(reader), m_theme(PageTheme::current()),
      m_hotWordsView([this] { updateLayerRect(excerptLayerFrame(m_size)); }),
      m_highlightsView([this] { updateLayerRect(excerptLayerFrame(m_size)); })
{
    // The page paints every pixel of its rectangle (paper until its image arrives), so nothing
    // beneath it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    resize(size.toSize());
    m_rotation = PDF_GetPageRotation(pdfView, int(pageNo));
    m_cvtPageRect = mediaRect;
    m_exportRender = reader && reader->syncmode();
    if (m_exportRender) {
        m_cgpdfView = std::make_unique<CGPdfView>(pdfView, int(pageNo), mediaRect);
        m_exportSel[0] = std::make_unique<PDFSelView>(this, 0);
        m_exportSel[1] = std::make_unique<PDFSelView>(this, 1);
    } else if (reader) {
        buildNormalMode(hasAnno);
        prepareLinks();
    }
    refreshFilter();
    buildPageEditControls();
}

PDFPageView::~PDFPageView()
{
    dropHUD();
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    m_linkGenDisabled->store(true);
    if (m_loadOp)
        m_loadOp->cancel();
    m_metalView.reset();
    m_selViewAnnotationFloat.reset();
    m_selViewAnnotation.reset();
    m_selView.reset();
    m_tiledView.reset();
    // Page-sized images: unmapping them would hold up the main thread that deletes the page.
    LargeImage::releaseOnWorker(std::move(m_backImage));
    LargeImage::releaseOnWorker(std::move(m_thumbImage));
    LargeImage::releaseOnWorker(std::move(m_blurImage));
}

void PDFPageView::buildNormalMode(bool hasAnno)
{
    const bool strokeView = strokeViewEnabled();
    prepareRecognitionText();
    m_tiledView = std::make_unique<CGPdfTiledView>(this);
    m_tiledView->setMediaRect(m_cvtPageRect);
    m_tiledView->setTheme(m_theme);
    // The engine draws the tiles: the platform renderer has no counterpart here.
    m_tiledView->setPdfApi(std::shared_ptr<PdfObjCAPI>(
                               PdfObjCAPI::initWithViewHandle(m_reader->pdfHandleRender())),
                           int(m_pageNo));
    // Excerpt layers draw one tile at a time; layer 1 draws the ink unless a stroke view does.
    m_selView = std::make_unique<PDFSelTiledView>(this, 0);
    m_selView->setDelegate(this);
    if (!strokeView) {
        m_selViewAnnotation = std::make_unique<PDFSelTiledView>(this, 1);
        m_selViewAnnotation->setDelegate(this);
    }
    AppDelegate *app = AppDelegate::sharedInstance();
    if (strokeView && (hasAnno || !(app && app->sketchEnabled())))
        buildStrokeView();
    requestBackImage();
}

bool PDFPageView::strokeViewEnabled()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->metalSupported();
}

QSizeF PDFPageView::strokeViewSize(QSizeF size, double s)
{
    double w = size.width(), h = size.height();
    const double cap = 9437184;
    if (w * h * s * s > cap) {
        const double f = std::sqrt(cap / (w * h * s * s));
        w *= f;
        h *= f;
    }
    if (w * s > 8192) {
        h = float(h * 8192 / (w * s));
        w = float(8192 / s);
    }
    if (h * s > 8192) {
        w = float(w * 8192 / (h * s));
        h = float(8192 / s);
    }
    return QSizeF(w, h);
}

void PDFPageView::buildStrokeView()
{
    m_metalView = std::make_unique<CCMetalView>(m_cvtPageRect, m_rotation, this);
    // The view covers the whole page and follows its size (layoutTiles).
    m_metalView->setGeometry(rect());
    if (m_size.width() > 0)
        m_metalView->setSurfaceScale(strokeViewSize(m_size, devicePixelRatioF()).width() /
                                     m_size.width());
    m_metalView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_metalView->setAdjustColorOnDark(true);
    m_metalView->setPageID(QStringLiteral("%1_%2").arg(m_reader->currentBookMd5()).arg(m_pageNo));
    m_metalView->setBookNotes(inkNotesOfPage(m_bookNotes));
    m_metalView->setTapObject(tapObject().toMap());
    m_metalView->show();
    refreshStrokeView();
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("RefreshGaussian"), nullptr,
        [this](const Notification &) { refreshGaussian(); });
}

void PDFPageView::redrawStrokeView()
{
    if (!m_metalView)
        return;
    // The notes' strokes may have changed since they were handed over: new copies.
    m_metalView->setBookNotes(inkNotesOfPage(m_bookNotes));
    m_metalView->redraw();
}

void PDFPageView::refreshStrokeView()
{
    if (!m_metalView || !m_reader)
        return;
    m_metalView->setPaintMode(m_reader->highlightMode() >= 4);
    QVariantList actions;
    if (DrawingToolHost *tool = m_reader->highlightViewController()) {
        const QString md5 = m_reader->currBookMd5Real();
        for (const QVariant &entry : tool->drawActionList()) {
            const QVariantMap action = entry.toMap();
            if (action.value(QStringLiteral("bookmd5")).toString() == md5 &&
                action.value(QStringLiteral("pageNo")).toLongLong() == m_pageNo)
                actions.append(entry);
        }
    }
    m_metalView->setActions(actions);
    scheduleChainUpdate();
}

void PDFPageView::scheduleChainUpdate()
{
    DelayedCall::perform(this, kDelayChainUpdate, 200, [this] {
        if (m_metalView)
            m_metalView->updateChainMetalView();
    });
}

void PDFPageView::refreshGaussian()
{
    if (m_metalView && needGaussian() && inWindow() && !m_backImage.isNull())
        m_metalView->loadGaussianTexture(m_backImage);
}

void PDFPageView::prepareRecognitionText()
{
    auto api = PdfObjCAPI::initWithViewHandle(m_reader->pdfHandle());
    const int page = int(m_pageNo);
    if (api && !m_reader->alwaysOCRPro() && !api->hasTextCache(page)) {
        const QVariantList lines = readOcrCache(ocrFileVersion(m_reader->currentBookMd5(), page, 0));
        if (!lines.isEmpty())
            api->setTextContentForPageNo(lines, page);
    }
    StudyBoardHost *board = PageViewHosts::board(this);
    m_ocrOnTurnPage = board && board->ocrOnTurnPage();
    // Telling a scanned page needs its text read, which is slow: only a render for recognition
    // waits for it; otherwise it is asked once the page image is on screen.
    m_offlineKnown = false;
    if (m_ocrOnTurnPage || m_reader->alwaysOCRPro())
        ensureOfflineOCR();
}

void PDFPageView::ensureOfflineOCR()
{
    if (m_offlineKnown || !m_reader)
        return;
    m_offlineKnown = true;
    auto api = PdfObjCAPI::initWithViewHandle(m_reader->pdfHandle());
    m_offlineOCR = m_reader->alwaysOCRPro()
        || (!m_reader->neverOCRPro() && api && api->maxTextLenForPageNo(128, int(m_pageNo)));
}

void PDFPageView::loadRecognizedText()
{
    if (!m_reader)
        return;
    // Only a page with recognised text saved asks whether it is a scan: the question reads the
    // page's whole text, and most pages have nothing saved. A page recognised as it is turned
    // to is read once: its saved text is loaded here from then on, after a new start too.
    const QVariantList lines = readOcrCache(ocrFileVersion(m_reader->currBookMd5Real(), m_pageNo, 1));
    if (lines.isEmpty())
        return;
    ensureOfflineOCR();
    if (!m_offlineOCR)
        return;
    if (auto api = PdfObjCAPI::initWithViewHandle(m_reader->pdfHandle())) {
        api->setTextContentForPageNo(lines, int(m_pageNo));
        pageTextRecognized(api.get());
    }
}

void PDFPageView::pageTextRecognized(PdfObjCAPI *api)
{
    // Excerpts made on the page before it had text were measured without any: their words,
    // masks and hot words would stay empty.
    for (QlBookNote *note : std::as_const(m_bookNotes))
        if (!isPageAnnotationNote(note))
            calcUserDataOfNoteApiRequireTextCoords(note, api, true);
    if (m_reader && m_reader->requireDisplayTextCoords())
        refreshUserLayer();
}

BackImagePlan PDFPageView::planBackImage(QSizeF size, double s, QRectF D, QRectF C, bool ocrImage,
                                         float z)
{
    BackImagePlan plan;
    const double W = size.width(), H = size.height();
    if (!ocrImage)
        D = QRectF(0, 0, 1, 1);
    else
        C = QRectF(0, 0, 1, 1);
    if (D.width() <= 0 || D.height() <= 0)
        D = QRectF(0, 0, 1, 1);
    plan.renderCrop = C;
    QSizeF R(W * s / D.width(), H * s / D.height());
    plan.imageFrame = QRectF(-D.x() / D.width() * W, -D.y() / D.height() * H, W / D.width(),
                             H / D.height());
    if (ocrImage) {
        if (R.width() < 1600)
            R = QSizeF(1600, R.height() * 1600 / R.width());
    } else {
        if (z > 1 && z < 1.6f)
            R *= z;
        if (R.width() > 1600)
            R = QSizeF(1600, R.height() * 1600 / R.width());
    }
    const double cap = 9437184;
    if (R.width() * R.height() > cap)
        R *= std::sqrt(cap / (R.width() * R.height()));
    plan.renderSize = R;
    plan.imageScale = (W > 0 && s > 0) ? R.width() / s / W : 1;
    return plan;
}

void PDFPageView::requestBackImage()
{
    const bool ocrImage = m_offlineOCR && m_ocrOnTurnPage
        && !QFileInfo::exists(ocrFileVersion(m_reader->currentBookMd5(), m_pageNo, 1));
    const double s = devicePixelRatioF();
    const QRectF D = m_reader->pdfCropRectFromIndex(m_index, true);
    const QRectF C = m_reader->pdfCropRectFromIndex(m_index, false);
    m_plan = planBackImage(m_size, s, D, C, ocrImage, m_reader->pdfZoomScale());
    m_imageScale = m_plan.imageScale;
    QPointer<PDFPageView> self(this);
    m_loadOp = PDFRenderOperation::initWithMediaQueryCV(
        m_reader->pdfHandleRender(), int(m_pageNo), m_plan.renderSize.toSize(), m_plan.renderCrop,
        this,
        [self](const QVariantMap &result) {
            if (self)
                self->setPageImage(result);
        },
        kBackImageView, m_offlineOCR && m_ocrOnTurnPage, m_theme);
    m_reader->enqueue(m_loadOp);
}

bool PDFPageView::inWindow() const
{
    return !m_removed && window()->isVisible();
}

void PDFPageView::setPageImage(const QVariantMap &d)
{
    if (!inWindow())
        return;
    const QImage image = d.value(QStringLiteral("image")).value<QImage>();
    if (d.value(QStringLiteral("param")).toString() == kBackImageView) {
        // Operations judge the image on their thread; one without the answer is judged here.
        const QVariant dark = d.value(QStringLiteral("dark"));
        m_imageDark = dark.isValid() ? dark.toBool() : isImageDark(image);
        if (m_imageDark) {
            refreshFilter();
            if (m_reader)
                m_reader->refreshFilter();
        }
        // The page's recognised text and its hot words follow on the next turn: the image is
        // painted first. A page being read for recognition has no text to look at yet.
        DelayedCall::perform(this, kDelayRecognizedText, 0, [this] {
            if (m_recognizing)
                return;
            loadRecognizedText();
            processHotWordsForPage();
        });
        m_thumbImage = QImage();
        if (m_reader && m_reader->blurMode() && !m_exportRender)
            makeBlurImage(image);
        m_loadOp.reset();
        m_backImage = image;
        // A picture made for recognition: read it now, from its colours before the theme's.
        if (m_offlineOCR && m_ocrOnTurnPage) {
            const QImage origin = d.value(QStringLiteral("originImage")).value<QImage>();
            recognizePage(origin.isNull() ? image : origin);
        }
        if (m_metalView && m_reader && needGaussian()) {
            // Later for a busy page and for pages beside the current one.
            const int delay = (m_reader->testPageBusy() ? 300 : 0) +
                              (m_index == m_reader->currPageIndex() ? 200 : 300);
            DelayedCall::perform(this, kDelayGaussian, delay, [this] { refreshGaussian(); });
        }
        // Sharp tiles already over the whole visible page hide the image: nothing to repaint.
        // While their pass is drawing, wait a frame: the commit usually comes first and one
        // paint then serves both.
        auto showImage = [this] {
            if (!(m_tiledView && m_tiledView->covers(visiblePageRect())))
                update();
        };
        if (m_tiledView && !m_tiledView->isHidden()
            && (m_tiledView->layer().neededFlags() & TiledLayer::PassRunning))
            DelayedCall::perform(this, kDelayShowImage, 16, showImage);
        else
            showImage();
        emit pageImageArrived();
    }
}

QImage PDFPageView::cachedImage() const
{
    return !m_backImage.isNull() ? m_backImage : m_thumbImage;
}

void PDFPageView::setCachedImage(const QImage &image)
{
    m_backImage = image;
    m_thumbImage = image;
    update();
}

bool PDFPageView::needGaussian() const
{
    StudyBoardHost *board = PageViewHosts::board(this);
    return board && board->emphasisAsClozeOnBook();
}

void PDFPageView::refreshFilter()
{
    m_multiply = !(needGaussian() || m_theme.isGray() || m_imageDark);
    update();
}

void PDFPageView::setTheme(const PageTheme &theme)
{
    m_theme = theme;
    if (m_tiledView) {
        m_tiledView->setTheme(theme);
        m_tiledView->setNeedsDisplay();
    }
    refreshFilter();
}

void PDFPageView::resizeMediaRect(QSizeF size, QRectF mediaRect)
{
    const double z = zoomFactor();
    m_size = size;
    resize((QSizeF(size) * z).toSize());
    m_cvtPageRect = mediaRect;
    m_viewBounds = bounds();
    if (m_metalView)
        m_metalView->setMediaRect(mediaRect);
    if (m_tiledView) {
        m_tiledView->setMediaRect(mediaRect);
        m_tiledView->updateViewBounds();
    }
    layoutTiles();
}

void PDFPageView::startFloatAnnotation()
{
    stopFloatAnnotation();
    m_floatFrame.reset();
    m_selViewAnnotationFloat = std::make_unique<PDFSelTiledView>(this, 2);
    m_selViewAnnotationFloat->setDelegate(this);
    m_selViewAnnotationFloat->setNeedsDisplayFast(); // its record before its first tiles
    m_selViewAnnotationFloat->setHidden(false);
    m_selViewAnnotationFloat->setNeedsDisplay();
    update();
}

void PDFPageView::stopFloatAnnotation()
{
    if (!m_selViewAnnotationFloat)
        return;
    m_selViewAnnotationFloat->removeFromSuperview();
    m_selViewAnnotationFloat.reset();
    m_floatFrame.reset();
    update();
}

QRectF PDFPageView::floatAnnotationFrame() const
{
    if (!m_selViewAnnotationFloat)
        return {};
    return m_floatFrame.value_or(QRectF(m_selViewAnnotationFloat->origin(), m_selViewAnnotationFloat->layerSize()));
}

void PDFPageView::setFloatAnnotationFrame(const QRectF &frame)
{
    if (!m_selViewAnnotationFloat || frame.isEmpty())
        return;
    m_floatFrame = frame;
    update();
}

void PDFPageView::removeFromSuperview()
{
    m_removed = true;
    m_linkGenDisabled->store(true);
    dropHUD();
    if (m_tiledView)
        m_tiledView->removeFromSuperview();
    for (PDFSelTiledView *v : {m_selView.get(), m_selViewAnnotation.get(),
                               m_selViewAnnotationFloat.get()})
        if (v)
            v->removeFromSuperview();
    m_metalView.reset();
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    m_pdfViewHandle = 0;
    if (m_loadOp) {
        m_loadOp->cancel();
        m_loadOp.reset();
    }
    // A page that left is never painted again; its deletion waits for the event loop, while the
    // page that replaces it is drawn meanwhile: its page-sized images go now, unmapped beside
    // the main thread, which would otherwise pay a millisecond or two of each turn for them.
    LargeImage::releaseOnWorker(std::move(m_backImage));
    LargeImage::releaseOnWorker(std::move(m_thumbImage));
    LargeImage::releaseOnWorker(std::move(m_blurImage));
    setParent(nullptr);
}

void PDFPageView::setCurrZoom(float zoom)
{
    m_currZoom = zoom;
    if (m_tiledView)
        m_tiledView->setHidden(!(zoom > float(m_imageScale * 1.2)));
}

void PDFPageView::layoutTiles()
{
    m_viewBounds = bounds();
    if (m_metalView) {
        m_metalView->setGeometry(rect());
        // The tool and the strokes it holds for the page may have changed since the last
        // layout: a page scrolled or zoomed to shows them as they are now.
        refreshStrokeView();
    }
    if (m_tiledView) {
        m_tiledView->updateViewBounds();
        m_tiledView->layoutTiles(m_currZoom);
    }
    for (PDFSelTiledView *v : {m_selView.get(), m_selViewAnnotation.get(),
                               m_selViewAnnotationFloat.get()})
        if (v)
            v->layoutTiles(m_currZoom);
}

void PDFPageView::refreshCGTiles()
{
    if (m_tiledView)
        m_tiledView->setNeedsDisplay();
}

PDFPageTile PDFPageView::getTileFromRect(QRectF rect) const
{
    PDFPageTile t;
    if (rect.width() <= 0 || rect.height() <= 0)
        return t;
    t.level = int(std::log2(m_size.width() / rect.width()) + 0.5);
    t.column = int(rect.x() / rect.width() + 0.5);
    t.row = int(rect.y() / rect.height() + 0.5);
    return t;
}

QRectF PDFPageView::getTileRect(PDFPageTile tile) const
{
    const double n = std::pow(2.0, tile.level);
    const double w = m_size.width() / n, h = m_size.height() / n;
    return QRectF(tile.column * w, tile.row * h, w, h);
}

double PDFPageView::zoomFactor() const
{
    return m_size.width() > 0 ? width() / m_size.width() : 1.0;
}

double PDFPageView::deviceScale() const
{
    return zoomFactor() * devicePixelRatioF();
}

bool PDFPageView::sharpTilesSettled() const
{
    if (!m_tiledView || m_tiledView->isHidden())
        return false;
    TiledLayer &layer = m_tiledView->layer();
    return layer.neededFlags() == 0 && !layer.tiles().empty()
        && m_tiledView->covers(visiblePageRect());
}

QRectF PDFPageView::visiblePageRect() const
{
    return visibleRectOf(bounds());
}

QRectF PDFPageView::visibleRectOf(const QRectF &r) const
{
    const double z = zoomFactor();
    if (z <= 0)
        return QRectF();
    QRectF vis(r.x() * z, r.y() * z, r.width() * z, r.height() * z);
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        const QPoint origin = mapFrom(w, QPoint(0, 0));
        vis &= QRectF(origin, w->size());
        if (w->isWindow())
            break;
    }
    if (vis.isEmpty())
        return QRectF();
    return QRectF(vis.x() / z, vis.y() / z, vis.width() / z, vis.height() / z);
}

void PDFPageView::updateLayerRect(const QRectF &r)
{
    const double z = zoomFactor();
    const QRect zoomed = QRectF(r.x() * z, r.y() * z, r.width() * z, r.height() * z)
                             .toAlignedRect();
    // The page is opaque: a repaint of its parent leaves it out, so the part on the page is
    // the page's own update. Excerpt layers reach past the page: the scroll view around it
    // paints that margin, and is given only the margin, so no pixel is marked twice.
    update(zoomed & rect());
    if (QWidget *parent = parentWidget()) {
        const QRegion margin = QRegion(zoomed) - QRegion(rect());
        if (!margin.isEmpty())
            parent->update(margin.translated(pos()));
    }
}

bool PDFPageView::event(QEvent *event)
{
    return m_shownPaint.serveLateUpdate(this, event) || QWidget::event(event);
}

void PDFPageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!testAttribute(Qt::WA_DontShowOnScreen))
        m_shownPaint.shown(rect());
}

void PDFPageView::paintEvent(QPaintEvent *event)
{
    // Every pixel of the region is painted below.
    m_shownPaint.painted(event->region());
    if (auto *scroll = qobject_cast<PDFPageScrollView *>(parentWidget()))
        scroll->m_shownPaint.painted(event->region().translated(pos()));
    QPainter p(this);
    const double z = zoomFactor();
    p.scale(z, z);
    const QRectF exposed(event->rect().x() / z, event->rect().y() / z, event->rect().width() / z,
                         event->rect().height() / z);
    const QImage &image = !m_backImage.isNull() ? m_backImage : m_thumbImage;
    if (putOffPaper(p, image, event->region()))
        return;
    m_owedPaper -= event->region();
    // Sharp tiles that cover the exposed area hide the background image: skip scaling it.
    const bool tilesCover = !m_cgpdfView && m_tiledView && m_tiledView->covers(exposed & bounds());
    // Paper where no image lies yet, and the rounding sliver at the zoomed widget's edges.
    QRegion paper(event->rect());
    if (!image.isNull() || tilesCover || m_cgpdfView)
        paper -= QRect(0, 0, int(m_size.width() * z), int(m_size.height() * z));
    if (!paper.isEmpty()) {
        p.save();
        p.resetTransform();
        for (const QRect &r : paper)
            p.fillRect(r, m_theme.pageColor);
        p.restore();
    }
    p.setClipRect(bounds());
    if (m_cgpdfView) {
        m_cgpdfView->drawRect(p, bounds(), m_theme);
    } else {
        if (!image.isNull() && !tilesCover) {
            const QRectF frame = m_plan.imageFrame.isEmpty() ? bounds() : m_plan.imageFrame;
            // An image rendered for the frame's device size, give or take the rounding of a
            // fractional page size, is copied pixel for pixel: scaling it by a hair would
            // resample every pixel for nothing.
            const QRectF target = p.worldTransform().mapRect(frame);
            if (p.worldTransform().type() <= QTransform::TxScale && devicePixelRatioF() == 1
                && image.devicePixelRatio() == 1 && std::abs(target.width() - image.width()) < 1
                && std::abs(target.height() - image.height()) < 1) {
                p.save();
                p.setWorldTransform(QTransform());
                p.drawImage(QPoint(qRound(target.x()), qRound(target.y())), image);
                p.restore();
            } else {
                // While sharp tiles are on their way the image only stands in for them: scaling
                // it smoothly would cost more than the moment it shows is worth.
                p.setRenderHint(QPainter::SmoothPixmapTransform,
                                !m_tiledView || m_tiledView->isHidden());
                p.drawImage(frame, image);
                p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            }
        }
        if (m_tiledView)
            m_tiledView->paint(p, exposed);
    }
    paintExcerptLayers(p, exposed);
}

bool PDFPageView::putOffPaper(QPainter &painter, const QImage &image, const QRegion &region)
{
    // Only a page that replaced another, with no image and tiles being drawn for it, and only
    // on the screen: a grab or render of the page paints it whole.
    if (!m_replacesShownPage || m_paperWaitOver || !image.isNull() || m_cgpdfView
        || !m_tiledView || m_tiledView->isHidden()
        || !(m_tiledView->layer().neededFlags() & TiledLayer::PassRunning))
        return false;
    QBackingStore *store = window()->backingStore();
    if (!store || !painter.paintEngine() || painter.paintEngine()->paintDevice() != store->paintDevice())
        return false;
    m_owedPaper += region;
    if (!m_paperWaitStarted) {
        m_paperWaitStarted = true;
        QTimer::singleShot(kPaperWaitMs, this, [this] {
            m_paperWaitOver = true;
            const QRegion owed = m_owedPaper;
            m_owedPaper = QRegion();
            if (!owed.isEmpty())
                update(owed);
        });
    }
    return true;
}

void PDFPageView::paintOverhang(QPainter &p, const QRectF &exposed) const
{
    QRegion margin(excerptLayerFrame(m_size).toAlignedRect());
    margin -= QRegion(bounds().toAlignedRect());
    p.save();
    p.setClipRegion(margin, Qt::IntersectClip);
    paintExcerptLayers(p, exposed);
    p.restore();
}

void PDFPageView::paintExcerptLayers(QPainter &p, const QRectF &exposed) const
{
    m_hotWordsView.paint(p, exposed);
    m_highlightsView.paint(p, exposed);
    // The first excerpt layer multiplies over the page, so marks tint the text beneath them.
    const auto firstMode = m_multiply ? QPainter::CompositionMode_Multiply
                                      : QPainter::CompositionMode_SourceOver;
    if (m_cgpdfView) {
        const QRectF layer(QPointF(0, 0), excerptLayerFrame(m_size).size());
        for (const auto &sel : m_exportSel) {
            p.setCompositionMode(sel == m_exportSel[0] ? firstMode
                                                       : QPainter::CompositionMode_SourceOver);
            sel->drawRect(p, layer);
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    if (m_selView) {
        if (m_multiply)
            paintBlurCoversBeneath(p, exposed);
        p.setCompositionMode(firstMode);
        m_selView->paint(p, exposed);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (m_selViewAnnotation)
        m_selViewAnnotation->paint(p, exposed);
    if (m_selViewAnnotationFloat) {
        if (m_floatFrame) {
            // Moved with a dragged selection: the layer's own frame drawn onto the new one.
            const QRectF own(m_selViewAnnotationFloat->origin(), m_selViewAnnotationFloat->layerSize());
            const QTransform t = QTransform::fromTranslate(m_floatFrame->x(), m_floatFrame->y())
                                     .scale(m_floatFrame->width() / own.width(), m_floatFrame->height() / own.height())
                                     .translate(-own.x(), -own.y());
            p.save();
            p.setTransform(t, true);
            m_selViewAnnotationFloat->paint(p, t.inverted().mapRect(exposed));
            p.restore();
        } else {
            m_selViewAnnotationFloat->paint(p, exposed);
        }
    }
    paintShapeLayers(p);
    paintEditDecorations(p);
}

void PDFPageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_viewBounds = bounds();
    layoutHUD();
    // The edit controls are laid out at the zoom: they follow it.
    if (m_blankMarker || m_editOverlay)
        buildPageEditControls();
}

void PDFPageView::setBookNotes(const QList<QlBookNote *> &notes)
{
    m_bookNotes = notes;
    if (m_metalView)
        m_metalView->setBookNotes(inkNotesOfPage(m_bookNotes));
    refreshRemovePageButtons();
}

void PDFPageView::setDrawingObj(const QVariant &drawing)
{
    const bool empty = !drawing.isValid() || drawing.isNull()
        || (drawing.typeId() == QMetaType::QByteArray && drawing.toByteArray().isEmpty());
    m_drawingObj = empty ? QVariant() : drawing;
    if (m_selView) {
        m_selView->setDrawing(m_drawingObj);
        m_selView->setNeedsDisplayFast(); // its record before its first tiles
        m_selView->setHidden(false);
        m_selView->setNeedsDisplay();
    } else if (m_exportSel[0]) {
        m_exportSel[0]->setDrawing(m_drawingObj);
    }
    refreshRemovePageButtons();
}

bool PDFPageView::noteHasContent(QlBookNote *note)
{
    if (!note)
        return false;
    return !(note->annotation() || note->toc()) || !note->notes().isEmpty()
        || !note->highlights().isEmpty();
}

void PDFPageView::refreshRemovePageButtons()
{
    const PDFPageScrollView *scroll = superScrollView();
    const long long index = scroll ? qint64(scroll->index()) : m_index;
    bool enabled = index != 0 && !m_drawingObj.isValid();
    for (QlBookNote *note : m_bookNotes)
        if (enabled && noteHasContent(note))
            enabled = false;
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        if (button->property("tag").toInt() == kRemovePageTag)
            button->setEnabled(enabled);
}

PDFPageScrollView *PDFPageView::superScrollView() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *scroll = qobject_cast<PDFPageScrollView *>(w))
            return scroll;
    return nullptr;
}

ZoomingScrollView *PDFPageView::workScrollView() const
{
    if (m_reader && m_reader->pageLayout() == 0)
        return m_reader->innerScrollView();
    PDFPageScrollView *scroll = superScrollView();
    return scroll ? scroll->innerScrollView() : nullptr;
}

void PDFPageView::showHUD(bool show)
{
    StudyBoardHost *board = PageViewHosts::board(this);
    if (!show || (board && board->presentationDisplay())) {
        if (m_hud)
            m_hud->hideHUD();
        return;
    }
    if (m_hud)
        m_hud->hideHUD();
    auto *hud = new PageProgressHUD(this);
    m_hud = hud;
    QString language;
    if (board && m_reader) {
        const QString code = board->languageForBookMd5(m_reader->currentBookMd5());
        if (!code.isEmpty())
            language = QLocale::languageToString(QLocale(code).language());
    }
    hud->setLabelText(language.isEmpty() ? tr("Performing OCR...")
                                         : tr("Performing OCR (%1)...").arg(language));
    hud->setWasHidden([this](PageProgressHUD *shown) {
        if (shown == m_hud)
            m_hud = nullptr;
        shown->setWasHidden({});
        shown->deleteLater();
    });
    layoutHUD();
    hud->show();
}

void PDFPageView::layoutHUD()
{
    if (!m_hud)
        return;
    const double z = zoomFactor();
    QRectF frame = bounds();
    if (frame.height() > kHUDHeight)
        frame = QRectF(frame.x(), frame.bottom() - kHUDHeight, frame.width(), kHUDHeight);
    m_hud->setGeometry(QRectF(frame.x() * z, frame.y() * z, frame.width() * z, frame.height() * z)
                           .toAlignedRect());
}

void PDFPageView::dropHUD()
{
    if (!m_hud)
        return;
    PageProgressHUD *hud = m_hud;
    m_hud = nullptr;
    hud->setWasHidden({});
    hud->hide();
    hud->deleteLater();
}
