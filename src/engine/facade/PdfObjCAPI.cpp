// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PdfObjCAPI.h"

#include <engine/fitz/CPdfEngine.h>
#include <engine/fitz/DisplayModel.h>
#include <engine/fitz/PdfApi.h>
#include <engine/fitz/PdfEngine.h>
#include <platform/foundation/LargeImage.h>
#include <platform/foundation/NotificationCenter.h>

#include <cstring>
#include <memory>

namespace {

// The buffers of page images their callers let go of, for the next page of the same size:
// search previews, map media and exports render page after page and keep each only briefly,
// and a fresh buffer per page had every one of its memory pages faulted in and cleared anew.
// Two are kept: a caller holding one page while it renders the next still reuses. Pages of
// more than 16 MiB (a print resolution) are not kept, so what stays held is bounded.
const std::shared_ptr<LargeImage::Spares> &pageImageSpares(int width, int height)
{
    // Function-local statics are initialised once even when threads race to the first call, and
    // they live until exit, so the reference handed back never dangles. The one pool serves every
    // size that passes the test below.
    static const auto spares = std::make_shared<LargeImage::Spares>(2);
    static const std::shared_ptr<LargeImage::Spares> none;
    // The product is taken in 64 bits because a large page would overflow int: 50000 by 50000
    // pixels at 4 bytes is 10,000,000,000. The limit is inclusive, so 2048 by 2048 (exactly 16
    // MiB) still uses the pool, while 2048 by 2049 gets the null pointer.
    return qint64(width) * height * 4 <= 16 * 1024 * 1024 ? spares : none;
}

// Renders area of the page as an RGBA image. The engine draws straight into the image handed
// back (clearing it first): one page-sized buffer, reused from a page let go of, no copy.
QImage renderArea(BaseEngine *engine, int pageNo, double zoom, const QlRect<double> &area,
                  RenderTarget target, RenderCookie *cookie)
{
    int width = 0, height = 0;
    // The engine turns area and zoom into whole pixels first, and the same two numbers then size
    // the buffer and bound the drawing. Computing them separately here could round differently and
    // leave the buffer too small.
    if (!engine || !engine->RenderSize(pageNo, zoom, 0, &area, &width, &height))
        return QImage();
    QImage out = LargeImage::make(width, height, QImage::Format_RGBA8888_Premultiplied,
                                  pageImageSpares(width, height));
    // A failed or cancelled render drops the whole buffer, so callers get either a finished
    // picture or a null image, not a half-drawn one.
    if (out.isNull()
        || !engine->RenderInto(out.bits(), width, height, int(out.bytesPerLine()), pageNo, zoom, 0,
                               &area, target, cookie))
        return QImage();
    return out;
}

void reportLoadError(const qz_wchar *fileName)
{
    // fromUtf16 copies the characters into the QString, so the notification does not depend on the
    // loader's buffer staying alive until the main thread gets to it.
    NotificationCenter::defaultCenter()->postNotificationOnMainThread(
        QStringLiteral("PdfLoadError"), nullptr,
        {{QStringLiteral("fileName"), QString::fromUtf16(fileName)}});
}

} // namespace

void reportFileLoadingError(const qz_wchar *fileName)
{
    if (fileName)
        reportLoadError(fileName);
}

void installPdfLoadErrorReporter()
{
    setPdfLoadErrorReporter(&reportFileLoadingError);
}

PdfObjCAPI::PdfObjCAPI(long handle)
    : m_handle(handle)
{}

std::unique_ptr<PdfObjCAPI> PdfObjCAPI::initWithViewHandle(long handle)
{
    // The handle is checked before it is locked, and the reference taken here is the one the
    // destructor gives back. Since the class cannot be copied, each successful call pairs with
    // exactly one unlock.
    if (!handle || !PDF_IsValid(handle))
        return nullptr;
    PDF_LockRefView(handle);
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    return std::unique_ptr<PdfObjCAPI>(new PdfObjCAPI(handle));
}

std::unique_ptr<PdfObjCAPI> PdfObjCAPI::initWithViewHandleContainer(long handle,
                                                                    std::shared_ptr<void> owner)
{
    auto facade = initWithViewHandle(handle);
    // If the handle is refused, the owner is simply released when this call ends. Otherwise it
    // outlives the view reference: members are destroyed after the destructor's body, which is
    // where the view is unlocked.
    if (facade)
        facade->container = std::move(owner);
    return facade;
}

PdfObjCAPI::~PdfObjCAPI()
{
    if (m_handle)
        PDF_UnlockRefView(m_handle);
}

DisplayModel *PdfObjCAPI::model() const
{
    // The model is asked for on each call instead of being stored, so callers must test for null
    // each time. A null here makes engine() null too, and through it ownPage() false.
    return m_handle ? static_cast<DisplayModel *>(PDF_GetInnerObject(m_handle)) : nullptr;
}

BaseEngine *PdfObjCAPI::engine() const
{
    DisplayModel *m = model();
    return m ? m->engine() : nullptr;
}

bool PdfObjCAPI::ownPage(int pageNo) const
{
    BaseEngine *e = engine();
    // Page numbers start at 1. False means either that the page lies outside this document or that
    // there is no engine, and callers answer both by trying linkedFor().
    return e && pageNo >= 1 && pageNo <= e->PageCount();
}

std::optional<PdfObjCAPI::Linked> PdfObjCAPI::linkedFor(int pageNo) const
{
    int linkedPage = 0;
    // The call answers twice: the lending view as its result, 0 meaning that no view lends this
    // page, and the page's number inside that view through the last argument.
    const long view = PDF_GetLinkPdf(m_handle, pageNo, &linkedPage);
    if (!view)
        return std::nullopt;
    // The temporary facade holds its own reference on the lending view, so the view stays locked
    // for as long as the returned Linked lives. Work on the borrowed page has to finish before
    // that object goes.
    auto facade = initWithViewHandle(view);
    if (!facade)
        return std::nullopt;
    return Linked{std::move(facade), view, linkedPage};
}

int PdfObjCAPI::mapBack(long linkView, int linkedPage, int nearPage) const
{
    return PDF_GetPageNoOfLinkPdf(m_handle, linkView, linkedPage, nearPage);
}

QList<long> PdfObjCAPI::linkedViews() const
{
    void *out = nullptr;
    PDF_GetLinkPdfArray(m_handle, &out);
    QList<long> views;
    // The list belongs to the host, so its handles are copied out and zero entries are skipped.
    // The copies carry no reference: a view has to be locked, as initWithViewHandle() does, before
    // it is used.
    if (const auto *list = static_cast<const QVariantList *>(out)) {
        for (const QVariant &v : *list)
            if (const long h = long(v.toLongLong()))
                views.append(h);
    }
    return views;
}

QRectF PdfObjCAPI::mediaRectForPage(int pageNo) const
{
    double x = 0, y = 0, w = 0, h = 0;
    // Zero is the success code here, so any other result gives the null rectangle.
    if (!m_handle || PDF_GetPageMediaRect(m_handle, pageNo, &x, &y, &w, &h) != 0)
        return QRectF();
    return QRectF(x, y, w, h);
}

QRectF PdfObjCAPI::mediaRectForPageCropRect(int pageNo, const QRectF &crop) const
{
    BaseEngine *e = engine();
    if (!e)
        return QRectF();
    const QlRect<double> r =
        e->PageMediabox(pageNo, QlRect<double>{crop.x(), crop.y(), crop.width(), crop.height()});
    return QRectF(r.x, r.y, r.dx, r.dy);
}

int PdfObjCAPI::pageCount() const
{
    BaseEngine *e = engine();
    return e ? e->PageCount() : 0;
}

int PdfObjCAPI::getPdfRotation(int pageNo) const
{
    // model() serves only as a test that a document is behind the handle; the rotation itself
    // comes from the flat interface, and 0 stands for no document.
    return model() ? PDF_GetPageRotation(m_handle, pageNo) : 0;
}

void PdfObjCAPI::runGC()
{
    if (BaseEngine *e = engine())
        e->freePdfPage(1);
}

void PdfObjCAPI::freePage(int pageNo)
{
    // Only pages of this view's own engine are released. A borrowed page is left to the view that
    // lends it.
    if (ownPage(pageNo))
        engine()->freePdfPage(pageNo);
}

void PdfObjCAPI::freeCache()
{
    if (DisplayModel *m = model())
        m->pdfEngine()->ReleaseToCTree();
}

QImage PdfObjCAPI::render(int pageNo, double zoom, const QlRect<double> &area)
{
    // Passes the engine on unchecked, because renderArea() turns a null one into a null image. The
    // last argument selects export rendering.
    return renderPage(engine(), pageNo, zoom, area, true);
}

QImage PdfObjCAPI::renderPage(BaseEngine *engine, int pageNo, double zoom,
                              const QlRect<double> &area, bool forExport)
{
    return renderArea(engine, pageNo, zoom, area, forExport ? Target_Export : Target_View,
                      nullptr);
}

bool PdfObjCAPI::copySelIntoImageZoomCancellable(const QVariantMap &selection, double zoom,
                                                 QImage &image, QPoint at, RenderCookie *cookie,
                                                 QRect *rendered)
{
    const int page = selection.value(QStringLiteral("pageNo")).toInt();
    // The image's own pixel order: images painted on screen are ARGB words, which the engine
    // renders natively, so the caller neither swaps nor converts.
    bool argb32 = false;
    // The format is settled before anything else, so an image that cannot be drawn into is refused
    // without looking up a page. Each accepted format has 4 bytes per pixel, which the address
    // arithmetic below relies on.
    switch (image.format()) {
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        argb32 = true;
        break;
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        break;
    default:
        return false;
    }
    // Written as a negation so that NaN is refused along with zero and negative zooms. Testing the
    // cookie here spares a render that was cancelled while still queued the page lookup and
    // sizing.
    if (!(zoom > 0) || (cookie && cookie->cancelled()))
        return false;
    if (!ownPage(page)) {
        auto linked = linkedFor(page);
        if (!linked)
            return false;
        // Only the page number is rewritten; the rectangle is already in the space of the page,
        // whichever view shows it. The recursive call gets the same image, position and cookie, so
        // a borrowed page is drawn in place and can be cancelled like any other.
        QVariantMap copy = selection;
        copy.insert(QStringLiteral("pageNo"), linked->page);
        return linked->facade->copySelIntoImageZoomCancellable(copy, zoom, image, at, cookie,
                                                               rendered);
    }
    BaseEngine *e = engine();
    if (!e)
        return false;
    const QRectF r = selection.value(QStringLiteral("rect")).toRectF();
    const QlRect<double> area{r.x(), r.y(), r.width(), r.height()};
    int width = 0, height = 0;
    if (!e->RenderSize(page, zoom, 0, &area, &width, &height))
        return false;
    const QRect target(at, QSize(width, height));
    // The target must lie wholly inside the image, since RenderInto is given a bare pointer and
    // cannot see the image's edges. A 100 by 50 render at (10, 20) fits an image of 110 by 70, but
    // at (11, 20) it does not. A negative position fails too.
    if (width <= 0 || height <= 0 || !image.rect().contains(target))
        return false;
    const auto stride = int(image.bytesPerLine());
    // The address of the target's first pixel: with a stride of 4000 bytes, (10, 20) is 20 * 4000
    // + 10 * 4 = 80040 bytes in. The row part is widened so that it cannot overflow int. bits()
    // detaches an image that shares its pixels, so other holders of the same data are not drawn
    // over.
    uchar *pixels = image.bits() + qsizetype(at.y()) * stride + at.x() * 4;
    if (!e->RenderInto(pixels, width, height, stride, page, zoom, 0, &area, Target_View, cookie,
                       argb32))
        return false;
    // Written only after a complete render, so after a false result the caller's rectangle still
    // holds its old value.
    if (rendered)
        *rendered = target;
    return true;
}

bool PdfObjCAPI::drawPageInPainter(int pageNo, QPainter &painter, const QRectF &target)
{
    // The painter and target pass unchanged to the lending view; only the page number differs
    // there.
    if (!ownPage(pageNo)) {
        auto linked = linkedFor(pageNo);
        return linked && linked->facade->drawPageInPainter(linked->page, painter, target);
    }
    BaseEngine *e = engine();
    return e && e->RenderIntoPainter(&painter, pageNo, target.x(), target.y(), target.width(),
                                     target.height(), Target_Export);
}

// Screen renders another thread can stop: page tiles that scroll out of view.
QImage PdfObjCAPI::copySelToBitmapZoomCancellable(const QVariantMap &selection, double zoom,
                                                  RenderCookie *cookie)
{
    const int page = selection.value(QStringLiteral("pageNo")).toInt();
    // As in the drawing variant, NaN is refused here and an already cancelled cookie costs no
    // lookup.
    if (!(zoom > 0) || (cookie && cookie->cancelled()))
        return QImage();
    if (!ownPage(page)) {
        auto linked = linkedFor(page);
        if (!linked)
            return QImage();
        QVariantMap copy = selection;
        copy.insert(QStringLiteral("pageNo"), linked->page);
        return linked->facade->copySelToBitmapZoomCancellable(copy, zoom, cookie);
    }
    BaseEngine *e = engine();
    if (!e)
        return QImage();
    const QRectF r = selection.value(QStringLiteral("rect")).toRectF();
    const QlRect<double> area{r.x(), r.y(), r.width(), r.height()};
    // The size is worked out inside renderArea(), so this variant has no fit to check and always
    // yields RGBA pixels.
    return renderArea(e, page, zoom, area, Target_View, cookie);
}
