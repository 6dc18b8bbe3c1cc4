// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One HTML page in a web view, in one of two roles:
// - a panel: the page under a 50-point bar with back, forward and close buttons (its start
//   information has no "lock");
// - an off-screen renderer: it loads the page, waits until it has laid out (the page reports
//   "RenderView/FinishLoading", or 0.5 s, 2 s with "delay", after loading; with "awaitReport",
//   a page whose formulas MathJax typesets, only the report), measures the document, takes a
//   picture of the wanted output size and releases every request waiting for it (its start
//   information has "lock", a RichRenderReply).
//
// The page is written into the request's "respath" folder and served from there alone by our
// scheme: it can read nothing else, reach no network, and runs only the scripts of our
// template and MathJax (the page's HTML is made safe where it is built, see RichRenderMap).
//
// A rendering ends exactly once: with the picture, or without one when the page fails to
// load, the picture cannot be made or the rendering does not finish within the render wait
// (15 s). It then leaves its superview and its render map. Main thread only.

#include <platform/ui/ViewController.h>
#include <platform/web/RichNoteRenderer.h>

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QVariantMap>

#include <functional>
#include <memory>

class Button;
class QTemporaryDir;
class QTimer;
class NotePage;
class RichRenderMap;

class RichViewController final : public ViewController
{
    Q_OBJECT
public:
    // Makes the picture of the laid-out page at pixel size `size`; calls `done` once with the
    // picture (null when none could be made). The default prints the page to PDF at the web
    // view's size and rasterises its first page through the document engine.
    using Snapshotter = std::function<void(RichViewController *controller, QSize size,
                                           std::function<void(const QImage &)> done)>;

    explicit RichViewController(QObject *parent = nullptr);
    ~RichViewController() override;

    // Keys: "html" (the whole page), "respath", and for a rendering "lock" (RichRenderReply),
    // "outputSize" (QSizeF, points), "scaleFactor", "fullScreen", "delay".
    void setStartInfo(const QVariantMap &info);
    QVariantMap startInfo() const { return m_startInfo; }

    // Measures and takes the picture (the render path).
    void delayRender();
    void goBack();
    void goFoward();
    // Posts "CloseRichView" with the controller as object; the root window removes the panel.
    void close();
    void refreshButton();

    QString requestHash() const { return m_requestHash; }
    void setRequestHash(const QString &hash) { m_requestHash = hash; }
    // Further requests for the same rendering; each is released with this one's picture.
    void addAdditionalReturn(const RichRenderReply &reply) { m_additionalReturns.append(reply); }
    int additionalReturnCount() const { return int(m_additionalReturns.size()); }
    bool released() const { return m_released; }
    bool isHome() const { return m_isHome; }
    void setRenderMap(RichRenderMap *map);

    Button *backBtn() const { return m_backBtn; }
    Button *forwBtn() const { return m_forwBtn; }
    Button *closeBtn() const { return m_closeBtn; }
    // The page (null where this program cannot show web pages).
    NotePage *webPage() const { return m_webView; }
    QWidget *toolBarView() const { return m_toolBarView; }

    // How long a rendering may take before its requests are released without a picture.
    void setRenderTimeout(int ms) { m_renderTimeoutMs = ms; }
    // How long a rendering waits after loading for a page that does not report; negative:
    // 0.5 s, 2 s with "delay".
    void setLoadWait(int ms) { m_loadWaitMs = ms; }
    static constexpr int kRenderTimeoutMs = 15000;
    // Tests put in their own picture step.
    void setSnapshotter(Snapshotter snapshotter) { m_snapshotter = std::move(snapshotter); }

    // The picture's pixel size: output size × scale factor × screen scale, shrunk evenly to
    // at most 2048 × 2048 pixels of area.
    static QSizeF snapshotSize(const QSizeF &outputSize, double scaleFactor, double screenScale);
    // The measured document is taken at most this wide and high.
    static constexpr int kMaxMeasuredWidth = 4196;
    static constexpr int kMaxMeasuredHeight = 8192;
    // The most of a page's height, in points, a picture that keeps the page's shape shows.
    static constexpr double kPageShapeHeight = 2048;
    // The bounds of the image's pixels that are not fully transparent; empty when none are.
    static QRect cropRectForImage(const QImage &image);

    // Called by the page (our template's report or a navigation to "RenderView/FinishLoading").
    void pageReportedFinish();

signals:
    // The rendering ended (picture or none); the controller is about to leave its map.
    void renderFinished(const QImage &image);

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutBar();
    void applyLooks();
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void loadFailed();
    void takeSnapshot();
    void finishRendering(const QImage &picture);
    void leaveRenderMap();
    bool hasLock() const;
    RichRenderReply lock() const;
    static void defaultSnapshot(RichViewController *controller, QSize size,
                                std::function<void(const QImage &)> done);
    // The view's own picture, tried again a few frames later while it grabs as nothing, then
    // printed.
    static void grabOrPrint(QPointer<RichViewController> controller, QSize size,
                            std::function<void(const QImage &)> done, int triesLeft);
    static void printSnapshot(RichViewController *controller, QSize size,
                              std::function<void(const QImage &)> done);

    QVariantMap m_startInfo;
    QString m_requestHash;
    QList<RichRenderReply> m_additionalReturns;
    QPointer<RichRenderMap> m_renderMap;
    std::unique_ptr<QTemporaryDir> m_ownFolder;
    Button *m_backBtn = nullptr;
    Button *m_forwBtn = nullptr;
    Button *m_closeBtn = nullptr;
    NotePage *m_webView = nullptr;
    QWidget *m_toolBarView = nullptr;
    QTimer *m_renderTimeout = nullptr;
    Snapshotter m_snapshotter;
    int m_renderTimeoutMs = kRenderTimeoutMs;
    int m_loadWaitMs = -1;
    bool m_loadingHome = false;
    bool m_isHome = true;
    bool m_released = false;
    bool m_rendering = false;
    // Grown to the measured document for a full-screen picture: a grab can still show the
    // frame from before the resize, so the picture is printed instead.
    bool m_grownToDocument = false;
};
