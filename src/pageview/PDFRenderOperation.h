// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Renders one page, or a part of it given in fractions of the page, into an image of a given
// pixel size through the engine, tints it for the theme it was given and hands the result
// {"image", "dark", "param", "originImage"} to a target on the main thread ("dark": whether the
// image is mostly dark, by PDFPageView::isImageDark). Queued operations run on a
// worker; a cancelled operation delivers nothing.

#include "pageview/PageTheme.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class PdfObjCAPI;
class RenderCookie;
class ThreadPool;
namespace LargeImage {
class Spares;
}

class PDFRenderOperation
{
public:
    using Selector = std::function<void(const QVariantMap &result)>;

    // An engine view and a page number; the operation keeps its own facade over the view.
    // The theme is a snapshot: take it on the main thread.
    static std::shared_ptr<PDFRenderOperation>
    initWithMediaQueryCV(long handle, int pageNo, QSizeF size, QRectF cropRect, QObject *object,
                         Selector selector, QVariant param, bool includeOrigin,
                         const PageTheme &theme);
    ~PDFRenderOperation();

    // Runs on a worker: renders, then delivers on the main thread unless cancelled.
    void main();
    // Renders and delivers; on the main thread the target is called at once.
    void syncLoad();
    void cancel();
    bool isCancelled() const { return m_cancelled->load(); }
    // Runs the operation on a pool, keeping it alive until it ends.
    static void start(ThreadPool *pool, std::shared_ptr<PDFRenderOperation> op);

    // The rendered result without delivering it (null image when nothing could be made).
    QVariantMap render();
    // Page images drawn from here on take a buffer `spares` kept when it has one of their size,
    // and give theirs back to it when they go.
    void setSpares(std::shared_ptr<LargeImage::Spares> spares) { m_spares = std::move(spares); }

    QSizeF size() const { return m_size; }
    QRectF cropRect() const { return m_cropRect; }
    int pageNo() const { return m_pageNo; }
    bool includeOrigin() const { return m_includeOrigin; }

private:
    PDFRenderOperation() = default;
    void deliver(const QVariantMap &result);

    std::unique_ptr<PdfObjCAPI> m_api;
    int m_pageNo = 0;
    QSizeF m_size;
    QRectF m_cropRect{0, 0, 1, 1};
    QPointer<QObject> m_object;
    bool m_hasObject = false;
    Selector m_selector;
    QVariant m_param;
    bool m_includeOrigin = false;
    PageTheme m_theme;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<RenderCookie> m_cookie;
    std::shared_ptr<LargeImage::Spares> m_spares;
};
