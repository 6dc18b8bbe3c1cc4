// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The page benchmarks' reader: one engine view, every page upright at zoom 1, no modes on, page
// renders on its own pool.

#include <engine/fitz/PdfApi.h>
#include <pageview/PDFRenderOperation.h>
#include <pageview/PageViewHosts.h>
#include <platform/foundation/ThreadPool.h>

#include <BenchApplication.h>

#include <QRectF>
#include <QString>
#include <QThread>

#include <string>

// An engine view of a corpus document, opened with the given display mode and kept until the
// object goes.
struct BenchEngineView
{
    long api = 0;
    long view = 0;
    BenchEngineView(const char *path, int mode, int layout)
    {
        api = PDF_CreateAPI();
        // Value-initialised, so each field of the callback struct is zero and the view gets no
        // handlers from here.
        PDFViewNotifyCallback cb{};
        // The path is read as UTF-8. The UTF-16 copy needs a name of its own, because
        // PDF_CreateView gets a bare pointer into it and the buffer must last through that call.
        const std::u16string name = QString::fromUtf8(path).toStdU16String();
        view = PDF_CreateView(api, reinterpret_cast<const uint16_t *>(name.c_str()), &cb, mode,
                              layout, 800, 600);
    }
    ~BenchEngineView()
    {
        // The view is released before the API it was created from, the reverse of the
        // constructor's order.
        PDF_UnlockRefView(view);
        PDF_DestroyAPI(api);
    }
    // A copy would hold the same two handles, and both destructors would then release them.
    BenchEngineView(const BenchEngineView &) = delete;
    BenchEngineView &operator=(const BenchEngineView &) = delete;
    int pages() const
    {
        // Starts at 0, so a call that writes nothing reads as a document without pages.
        int n = 0;
        PDF_GetPageCount(view, &n);
        return n;
    }
    // Pages count from 1 here, as in the engine calls, unlike the reader's indexes, which count
    // from 0.
    QRectF media(int page) const
    {
        double x = 0, y = 0, w = 0, h = 0;
        PDF_GetPageMediaRect(view, page, &x, &y, &w, &h);
        return QRectF(x, y, w, h);
    }
};

class BenchPageReader final : public PageViewReader
{
public:
    // Only the handle is stored. The reader never releases it, so the view has to stay open as
    // long as the reader and its queued renders use it.
    explicit BenchPageReader(long view)
        : m_view(view)
    {}
    // Public so that a benchmark can call waitForDone() on it before it measures the heap.
    ThreadPool pool{QThread::idealThreadCount(), "bench renders"};
    long pdfHandle() const override { return m_view; }
    long pdfHandleRender() const override { return m_view; }
    bool useCVPdfEngine() const override { return true; }
    bool syncmode() const override { return false; }
    QString currentBookMd5() const override { return QString(64, QLatin1Char('0')); }
    QString currBookMd5Real() const override { return currentBookMd5(); }
    long long currPageIndex() const override { return 0; }
    // Index 0 is page 1 and index 310 is page 311. mediaRectFromIndex makes the same shift, so the
    // two must change together.
    int pageNoFromIndex(long long index) const override { return int(index + 1); }
    QRectF mediaRectFromIndex(long long index) const override
    {
        double x = 0, y = 0, w = 0, h = 0;
        PDF_GetPageMediaRect(m_view, int(index + 1), &x, &y, &w, &h);
        return QRectF(x, y, w, h);
    }
    QRectF pdfCropRectFromIndex(long long, bool) const override { return QRectF(0, 0, 1, 1); }
    float pdfZoomScale() const override { return 1; }
    double pagingZoomScale() const override { return 1; }
    int pageLayout() const override { return 0; }
    int viewmode() const override { return 0; }
    bool alwaysOCRPro() const override { return false; }
    bool neverOCRPro() const override { return true; }
    bool blurMode() const override { return false; }
    int highlightMode() const override { return 0; }
    bool canDrawAnnotations() const override { return false; }
    bool requireDisplayTextCoords() const override { return false; }
    bool testPageBusy() override { return false; }
    // The work goes to the pool's threads, so a benchmark that reads the CPU clock of its own
    // thread leaves the rendering itself out of its figure.
    void enqueue(std::shared_ptr<PDFRenderOperation> op) override
    {
        PDFRenderOperation::start(&pool, op);
    }
    DrawingToolHost *highlightViewController() const override { return nullptr; }
    void penHighlight(const QPointF &) override {}
    void cancelDelayCloseHighlightEdit() override {}
    void triggleDelayCloseHighlightEdit() override {}
    void closeHighlightEdit(bool) override {}
    void refreshFilter() override {}
    QWidget *view() const override { return nullptr; }

private:
    long m_view;
};
