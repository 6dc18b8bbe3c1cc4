// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PDFRenderOperation.h"

#include "pageview/PDFPageView.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfEngine.h>
#include <platform/foundation/LargeImage.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/ThreadPool.h>

#include <QCoreApplication>
#include <QPainter>
#include <QThread>

namespace {

bool onMain()
{
    return QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

std::shared_ptr<PDFRenderOperation>
PDFRenderOperation::initWithMediaQueryCV(long handle, int pageNo, QSizeF size, QRectF cropRect,
                                         QObject *object, Selector selector, QVariant param,
                                         bool includeOrigin, const PageTheme &theme)
{
    std::shared_ptr<PDFRenderOperation> op(new PDFRenderOperation);
    op->m_api = PdfObjCAPI::initWithViewHandle(handle);
    op->m_pageNo = pageNo;
    op->m_size = size;
    op->m_cropRect = cropRect;
    op->m_object = object;
    op->m_hasObject = object != nullptr;
    op->m_selector = std::move(selector);
    op->m_param = std::move(param);
    op->m_includeOrigin = includeOrigin;
    op->m_theme = theme;
    op->m_cookie = std::make_unique<RenderCookie>();
    return op;
}

PDFRenderOperation::~PDFRenderOperation() = default;

void PDFRenderOperation::cancel()
{
    *m_cancelled = true;
    if (m_cookie)
        m_cookie->cancel();
}

void PDFRenderOperation::start(ThreadPool *pool, std::shared_ptr<PDFRenderOperation> op)
{
    if (!pool || !op)
        return;
    pool->start([op] { op->main(); });
}

void PDFRenderOperation::main()
{
    if (isCancelled())
        return;
    syncLoad();
}

namespace {

// The top-left `size` of `image` over the same pixels; the returned image keeps the buffer.
QImage topLeftOf(QImage image, QSize size)
{
    // The only holder of the buffer, so reaching its bits copies nothing.
    auto *owner = new QImage(std::move(image));
    uchar *bits = owner->bits();
    return QImage(bits, size.width(), size.height(), owner->bytesPerLine(), owner->format(),
                  [](void *info) { delete static_cast<QImage *>(info); }, owner);
}

} // namespace

QVariantMap PDFRenderOperation::render()
{
    const int w = int(m_size.width());
    const int h = int(m_size.height());
    if (w <= 0 || h <= 0)
        return {};
    QImage bitmap;
    // Drawn in the screen's word order into a buffer two pixels larger than asked each way (the
    // engine's rounding of the page's edges): no byte-order pass over the page and no second
    // page-sized image. `area` is what the engine drew.
    QImage words;
    QRect area;
    // No cache trim before each page: the engine's store is bounded, and trimming it here threw
    // away the fonts and images the next page needs (several times slower, memory no flatter).
    if (m_api && !isCancelled()) {
        const QRectF m = m_api->mediaRectForPageCropRect(m_pageNo, m_cropRect);
        const double extent = std::max(m.width(), m.height());
        if (extent > 0) {
            const QVariantMap sel{{QStringLiteral("rect"), m}, {QStringLiteral("pageNo"), m_pageNo}};
            const double zoom = std::max(m_size.width(), m_size.height()) / extent;
            QImage target = LargeImage::make(w + 2, h + 2, QImage::Format_ARGB32_Premultiplied,
                                             m_spares);
            if (!target.isNull()
                && m_api->copySelIntoImageZoomCancellable(sel, zoom, target, QPoint(0, 0),
                                                          m_cookie.get(), &area))
                words = std::move(target);
            else if (!isCancelled())
                bitmap = m_api->copySelToBitmapZoomCancellable(sel, zoom, m_cookie.get());
        }
    }
    QImage image;
    QImage origin;
    if (!words.isNull() && std::abs(area.width() - w) <= 2 && std::abs(area.height() - h) <= 2) {
        // The engine's page on white fills the image but for a rounding sliver, painted white.
        if (area.width() < w || area.height() < h) {
            QPainter p(&words);
            p.fillRect(QRect(area.width(), 0, w, h), Qt::white);
            p.fillRect(QRect(0, area.height(), w, h), Qt::white);
        }
        image = topLeftOf(std::move(words), QSize(w, h));
        if (m_includeOrigin && m_theme.tints())
            origin = image.convertToFormat(QImage::Format_RGB32);
        m_theme.tintArgbInPlace(image, image.rect());
        image.reinterpretAsFormat(QImage::Format_RGB32);
    } else if (!words.isNull()) {
        // Far from the asked size: placed on white below, as the engine's own image would be.
        bitmap = words.copy(area);
    }
    if (!image.isNull()) {
        // Drawn above.
    } else if (!bitmap.isNull() && std::abs(bitmap.width() - w) <= 2 && std::abs(bitmap.height() - h) <= 2) {
        // The engine's own image, near the asked size: its pixels as they are, on white.
        if (bitmap.width() >= w && bitmap.height() >= h && bitmap.size() != QSize(w, h)) {
            bitmap = topLeftOf(std::move(bitmap), QSize(w, h));
        } else if (bitmap.size() != QSize(w, h)) {
            const QSize drawn = bitmap.size();
            bitmap = bitmap.copy(0, 0, w, h);
            QPainter p(&bitmap);
            p.fillRect(QRect(drawn.width(), 0, w, h), Qt::white);
            p.fillRect(QRect(0, drawn.height(), w, h), Qt::white);
        }
        if (m_includeOrigin && m_theme.tints())
            origin = bitmap.convertToFormat(QImage::Format_RGB32);
        // The theme pass and the byte order the screen wants, in the engine's own buffer.
        m_theme.tintRgbaInPlace(bitmap, bitmap.rect());
        bitmap.reinterpretAsFormat(QImage::Format_RGB32);
        image = bitmap;
    } else {
        image = QImage(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (!bitmap.isNull()) {
            QPainter p(&image);
            p.drawImage(QRectF(0, 0, bitmap.width(), bitmap.height()), bitmap);
        }
        if (m_theme.tints()) {
            if (m_includeOrigin)
                origin = image;
            image = m_theme.tinted(image);
        }
    }
    // The page judges its darkness from this sample: taken here, off the main thread, where the
    // freshly drawn image is still in the caches.
    QVariantMap result{{QStringLiteral("image"), image},
                       {QStringLiteral("dark"), PDFPageView::isImageDark(image)}};
    if (m_param.isValid())
        result.insert(QStringLiteral("param"), m_param);
    if (!origin.isNull())
        result.insert(QStringLiteral("originImage"), origin);
    return result;
}

void PDFRenderOperation::syncLoad()
{
    const bool main = onMain();
    for (int attempt = 0; attempt < 5; ++attempt) {
        QVariantMap result = render();
        if (!result.isEmpty()) {
            deliver(result);
            return;
        }
        if (!main) {
            if (isCancelled())
                return;
            QThread::msleep(50);
        }
    }
}

void PDFRenderOperation::deliver(const QVariantMap &result)
{
    if (!m_selector)
        return;
    if (onMain()) {
        m_selector(result);
        return;
    }
    if (isCancelled())
        return;
    // The flag is checked again on the main thread: a cancel after the render still wins.
    auto selector = m_selector;
    auto cancelled = m_cancelled;
    QObject *context = m_hasObject ? m_object.data() : nullptr;
    if (m_hasObject && !context)
        return;
    runOnMainThread(context, [selector, result, cancelled] {
        if (!cancelled->load())
            selector(result);
    });
}
