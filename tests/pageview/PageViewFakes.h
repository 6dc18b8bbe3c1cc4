// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A fake reader over a real engine view, a small PDF written by the test, and the view's
// lifetime.

#include <pageview/PDFRenderOperation.h>
#include <pageview/PageViewHosts.h>
#include <platform/foundation/ThreadPool.h>

#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

namespace pvtest {

// Pages: 1 upright letter with a black box at its top left; 2 the same turned by /Rotate 90;
// 3 a media box offset to (100, 50) of 300 x 400.
QString writeThreePages(const QString &dir);

// An engine view over a file; released with the object.
class EngineView
{
public:
    explicit EngineView(const QString &path);
    ~EngineView();
    long handle() const { return m_view; }

private:
    long m_api = 0;
    long m_view = 0;
};

class FakeReader : public PageViewReader
{
public:
    long handle = 0;
    bool sync = false;
    QString md5 = QString(64, QLatin1Char('a'));
    float zoom = 1;
    int layout = 1;
    int mode = 0;
    bool blur = false;
    bool always = false;
    bool never = true;
    QRectF crop{0, 0, 1, 1};
    int filterRefreshes = 0;
    int highlight = 0;
    DrawingToolHost *tool = nullptr;
    ZoomingScrollView *inner = nullptr;
    ThreadPool pool{QThread::idealThreadCount(), "test renders"};
    std::vector<std::shared_ptr<PDFRenderOperation>> queued;

    long pdfHandle() const override { return handle; }
    long pdfHandleRender() const override { return handle; }
    bool useCVPdfEngine() const override { return true; }
    bool syncmode() const override { return sync; }
    QString currentBookMd5() const override { return md5; }
    QString currBookMd5Real() const override { return md5; }
    long long currPageIndex() const override { return 0; }
    int pageNoFromIndex(long long index) const override { return int(index + 1); }
    QRectF mediaRectFromIndex(long long index) const override;
    QRectF pdfCropRectFromIndex(long long, bool) const override { return crop; }
    float pdfZoomScale() const override { return zoom; }
    double pagingZoomScale() const override { return 1; }
    int pageLayout() const override { return layout; }
    int viewmode() const override { return mode; }
    ZoomingScrollView *innerScrollView() const override { return inner; }
    bool alwaysOCRPro() const override { return always; }
    bool neverOCRPro() const override { return never; }
    bool blurMode() const override { return blur; }
    int highlightMode() const override { return highlight; }
    bool canDrawAnnotations() const override { return false; }
    bool requireDisplayTextCoords() const override { return false; }
    bool testPageBusy() override { return false; }
    void enqueue(std::shared_ptr<PDFRenderOperation> op) override
    {
        queued.push_back(op);
        PDFRenderOperation::start(&pool, op);
    }
    DrawingToolHost *highlightViewController() const override { return tool; }
    void penHighlight(const QPointF &) override {}
    void cancelDelayCloseHighlightEdit() override {}
    void triggleDelayCloseHighlightEdit() override {}
    void closeHighlightEdit(bool) override {}
    void refreshFilter() override { ++filterRefreshes; }
    QWidget *view() const override { return nullptr; }
};

// Spins the event loop until pred holds or the time is up.
bool waitFor(const std::function<bool()> &pred, int ms = 20000);

} // namespace pvtest
