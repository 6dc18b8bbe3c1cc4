// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RichViewController.h"

#include <widgets/WidgetImages.h>

#include "RichRenderMap.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfEngine.h>
#include <model/QlAppServices.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/web/NotePage.h>
#include <widgets/QlWidgetHost.h>

#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPageLayout>
#include <QPageRanges>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <cmath>

// Loads one HTML page into a web view and either leaves it there as a panel or turns it into a
// picture; a "lock" in the start information selects the second role. A rendering runs from
// setStartInfo through the load to delayRender, which measures the page, then takeSnapshot, the
// snapshotter and finishRendering. These steps are joined by timers, signals and callbacks, so the
// controller may have ended or been deleted by the time one of them runs; they check m_released,
// and the callbacks hold a QPointer. The render timer can cut in between any two steps and ends
// the rendering through the same finishRendering.
Q_LOGGING_CATEGORY(lcRichView, "editor.richview")

namespace {

constexpr int kBarHeight = 50;
// This limits the area, not the sides: a 4096 × 1024 picture has exactly this area and passes
// unshrunk.
constexpr double kMaxArea = 4194304.0; // 2048 × 2048 pixels

// The bar's arrows, drawn in black so that the button look can recolour them.
QImage chevron(bool back)
{
    return WidgetImages::drawnImage(QSize(40, 40), [back](QPainter &p) {
        p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        if (back) {
            path.moveTo(24, 11);
            path.lineTo(15, 20);
            path.lineTo(24, 29);
        } else {
            path.moveTo(16, 11);
            path.lineTo(25, 20);
            path.lineTo(16, 29);
        }
        p.drawPath(path);
    });
}

// SourceIn keeps the alpha already in the image and replaces its colour, so the soft edges of the
// strokes survive. Painting detaches `out` from `shape`, which lets applyLooks reuse one shape for
// three colours.
QImage recoloured(const QImage &shape, const QColor &colour)
{
    QImage out = shape;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return out;
}

// t = 0 gives a and t = 1 gives b; alpha is dropped, so the result is opaque. White and black at
// 0.5 give middle grey.
QColor blend(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t);
}

// The first page of the PDF drawn `width` pixels wide through the document engine.
QImage rasterFirstPage(const QByteArray &pdf, int width)
{
    if (pdf.isEmpty() || width <= 0)
        return {};
    // The engine opens a document by file name, so the bytes have to go through a file. The
    // fallback folder and the file are removed when the function returns; the engine is declared
    // after them and is therefore destroyed first, while its file still exists.
    QString folder = QlStorePaths::processTempFolder(QStringLiteral("richview"));
    QTemporaryDir fallback;
    if (folder.isEmpty())
        folder = fallback.path();
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("page-XXXXXX.pdf")));
    // Without the flush, bytes could still sit in QTemporaryFile's buffer when the engine opens
    // the same path.
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        return {};
    const QString path = file.fileName();
    std::unique_ptr<PdfEngine> engine(
        PdfEngine::CreateFromFileName(reinterpret_cast<const qz_wchar *>(path.utf16()), nullptr));
    if (!engine || engine->PageCount() < 1)
        return {};
    const QlRect<double> media = engine->PageMediabox(1);
    // Written as a negated test so that a NaN size is refused too, not just zero or negative ones;
    // the division below relies on it.
    if (!(media.dx > 0 && media.dy > 0))
        return {};
    // The zoom comes from the width alone and the height follows the page's shape: a page 576
    // points wide asked for at 1152 pixels is drawn at zoom 2.
    return PdfObjCAPI::renderPage(engine.get(), 1, width / media.dx, media, true);
}

} // namespace

RichViewController::RichViewController(QObject *parent)
    : ViewController(parent), m_snapshotter(&RichViewController::defaultSnapshot)
{
}

RichViewController::~RichViewController()
{
    // Pending calls go first, so none can fire into a half-destroyed object. After finishRendering
    // has completed, m_released is true and the replies are not released a second time here.
    DelayedCall::cancelAll(this);
    // A controller that dies with requests still waiting releases them without a picture.
    if (!m_released && hasLock()) {
        lock().release(QImage());
        for (const RichRenderReply &r : std::as_const(m_additionalReturns))
            r.release(QImage());
    }
}

void RichViewController::loadView()
{
    auto *root = new QWidget;
    root->setAccessibleName(tr("Rich note"));
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, Qt::white);
    root->setPalette(pal);
    root->resize(768, 600);

    m_toolBarView = new QWidget(root);
    m_toolBarView->setAutoFillBackground(true);
    m_toolBarView->setPalette(pal);

    // Pages of the controller's own folder only, its links followed inside it; a page that is
    // ready to be pictured says so (our template's report, or a navigation to
    // "RenderView/FinishLoading").
    NotePage::Options options;
    options.followLinksInFolder = true;
    // The result can be null where web pages cannot be shown. The bar and the timer are still
    // built then, and setStartInfo turns the missing page into a failed load.
    m_webView = NotePage::create(root, options);
    if (m_webView) {
        QWidget *web = m_webView->view();
        web->setAccessibleName(tr("Rich note page"));
        // The page has no background of its own; its picture keeps that (for dark themes).
        web->setAttribute(Qt::WA_TranslucentBackground);
        connect(m_webView, &NotePage::pageCall, this, [this](const QString &name, const QVariantMap &) {
            if (name == QLatin1String("RenderView/FinishLoading"))
                pageReportedFinish();
        });
        connect(m_webView, &NotePage::loadStarted, this, &RichViewController::onLoadStarted);
        connect(m_webView, &NotePage::loadFinished, this, &RichViewController::onLoadFinished);
        connect(m_webView, &NotePage::urlChanged, this, [this] { refreshButton(); });
    }

    auto makeButton = [root](const QString &name) {
        auto *b = new Button(root);
        b->setAccessibleName(name);
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    m_backBtn = makeButton(tr("Back"));
    m_forwBtn = makeButton(tr("Forward"));
    m_closeBtn = makeButton(tr("Close"));
    m_closeBtn->setTitle(tr("Close"));
    QFont f = m_closeBtn->titleFont();
    f.setPointSizeF(15);
    m_closeBtn->setTitleFont(f);
    connect(m_backBtn, &QAbstractButton::clicked, this, &RichViewController::goBack);
    connect(m_forwBtn, &QAbstractButton::clicked, this, &RichViewController::goFoward);
    connect(m_closeBtn, &QAbstractButton::clicked, this, &RichViewController::close);
    m_backBtn->setEnabled(false);
    m_forwBtn->setEnabled(false);

    // Created here but started by setStartInfo, and just for a request with a lock; a panel has no
    // time limit.
    m_renderTimeout = new QTimer(this);
    m_renderTimeout->setSingleShot(true);
    connect(m_renderTimeout, &QTimer::timeout, this, [this] {
        qCWarning(lcRichView) << "A rich note rendering did not finish in time:" << m_requestHash;
        finishRendering(QImage());
    });

    // Resize and Show of the root reach eventFilter from here on. layoutBar asks for view(), so it
    // has to come after setView.
    root->installEventFilter(this);
    setView(root);
    applyLooks();
    layoutBar();
}

bool RichViewController::eventFilter(QObject *watched, QEvent *event)
{
    // isViewLoaded is tested first so that an early event does not make view() build the view. The
    // events are observed, not consumed: the base class still gets them.
    if (isViewLoaded() && watched == view()) {
        if (event->type() == QEvent::Resize)
            layoutBar();
        else if (event->type() == QEvent::Show)
            applyLooks();
    }
    return ViewController::eventFilter(watched, event);
}

void RichViewController::layoutBar()
{
    QWidget *root = view();
    const int w = root->width(), h = root->height();
    m_toolBarView->setGeometry(0, 0, w, kBarHeight);
    // The web view gets what the bar leaves, so a root 600 high gives a page 550 high; delayRender
    // adds the bar's height back for this reason. A root shorter than the bar gives height 0, not
    // a negative one.
    if (m_webView)
        m_webView->view()->setGeometry(0, kBarHeight, w, qMax(0, h - kBarHeight));
    m_backBtn->setGeometry(15, 5, 40, 40);
    m_forwBtn->setGeometry(67, 5, 40, 40);
    m_closeBtn->setGeometry(w - 72, 5, 72, 40);
    // The buttons are siblings of the bar, not its children, so the stacking order has to be set
    // or the bar's filled background could cover them.
    m_toolBarView->lower();
    m_backBtn->raise();
    m_forwBtn->raise();
    m_closeBtn->raise();
}

void RichViewController::applyLooks()
{
    // Runs once at load and again on each Show, so colours that changed while the view was hidden
    // are picked up when it reappears.
    QlWidgetHost *host = QlWidgetHost::shared();
    const QColor header = host->defaultBookHeaderColor();
    QPalette pal = m_toolBarView->palette();
    pal.setColor(QPalette::Window, header);
    m_toolBarView->setPalette(pal);
    // Plain arrows for the bar's background: dark on a light bar, light on a dark one.
    const QColor arrow = header.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(60, 60, 60);
    for (auto [button, back] : {std::pair{m_backBtn, true}, std::pair{m_forwBtn, false}}) {
        const QImage shape = chevron(back);
        button->setImage(recoloured(shape, arrow));
        button->setImage(recoloured(shape, blend(arrow, header, 0.5)), Button::State::Highlighted);
        button->setImage(recoloured(shape, host->defaultDisableColor()), Button::State::Disabled);
    }
    m_closeBtn->setTitleColor(host->defaultTintColor());
    m_closeBtn->setTitleColor(blend(host->defaultTintColorForSelected(),
                                    host->defaultHighlightBlendColor(), 0.5),
                              Button::State::Highlighted);
}

bool RichViewController::hasLock() const
{
    // The stored type must be exactly RichRenderReply. A missing key, or a value of another type,
    // makes the controller behave as a panel.
    return m_startInfo.value(QStringLiteral("lock")).metaType() ==
           QMetaType::fromType<RichRenderReply>();
}

RichRenderReply RichViewController::lock() const
{
    return m_startInfo.value(QStringLiteral("lock")).value<RichRenderReply>();
}

void RichViewController::setRenderMap(RichRenderMap *map)
{
    m_renderMap = map;
}

void RichViewController::setStartInfo(const QVariantMap &info)
{
    // goBack also calls this with m_startInfo itself as `info`, so the code must not clear
    // m_startInfo before reading from `info`.
    view(); // the web view exists from here on
    m_startInfo = info;
    // Set before the load begins: onLoadStarted would otherwise take this load for a followed link
    // and clear m_isHome.
    m_loadingHome = true;
    m_isHome = true;
    m_backBtn->setEnabled(false);
    m_forwBtn->setEnabled(false);

    const QByteArray html = info.value(QStringLiteral("html")).toString().toUtf8();
    QString folder = info.value(QStringLiteral("respath")).toString();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        // No folder of the request's: a private one, so the page still sees nothing else.
        if (!m_ownFolder)
            m_ownFolder = std::make_unique<QTemporaryDir>();
        folder = m_ownFolder->path();
    }
    // The name is derived from the content, so the same HTML finds its earlier file and skips the
    // write, while different pages can share one folder without overwriting each other.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(html, QCryptographicHash::Md5).toHex()) +
        QStringLiteral(".html");
    const QString file = QDir(folder).filePath(name);
    if (!QFileInfo::exists(file)) {
        // QSaveFile puts the file under its final name at commit, so the exists() test above does
        // not meet a half-written page from this code.
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(html);
            out.commit();
        }
    }
    if (hasLock()) {
        // Started before the load, so the time limit covers loading, waiting, measuring and the
        // picture together.
        m_renderTimeout->start(m_renderTimeoutMs);
        // A renderer in no window still needs a laid-out page: show it without showing it.
        if (!view()->parentWidget()) {
            view()->setAttribute(Qt::WA_DontShowOnScreen);
            view()->show();
        }
    }
    if (!m_webView) {
        // With a lock this ends the rendering before setStartInfo returns. The request hash, the
        // render map and any listener to renderFinished therefore have to be set beforehand.
        loadFailed();
        return;
    }
    m_webView->loadPage(folder, name);
}

void RichViewController::onLoadStarted()
{
    // The wait notice belongs to the panel role; onLoadFinished or loadFailed posts the matching
    // "StopWaitHUD".
    if (!hasLock()) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("WaitHUD"), this,
            {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    }
    // A load that starts after the home page has settled leads away from it. The flag keeps Back
    // enabled even if the web view has no history to offer.
    if (!m_loadingHome)
        m_isHome = false;
    DelayedCall::perform(this, QStringLiteral("refreshButton"), 200, [this] { refreshButton(); });
}

void RichViewController::onLoadFinished(bool ok)
{
    if (!ok) {
        loadFailed();
        return;
    }
    if (hasLock()) {
        // A page with formulas is pictured once it reports them typeset, however long MathJax
        // takes: a fixed wait could picture their source text as if it were the rendering.
        // The render wait still bounds it.
        if (!m_startInfo.value(QStringLiteral("awaitReport")).toBool()) {
            const bool longWait = m_startInfo.value(QStringLiteral("delay")).toBool();
            // A wait set through setLoadWait wins, and 0 counts as set. With the default of -1 the
            // "delay" key decides: 2000 ms with it, 500 ms without.
            const int wait = m_loadWaitMs >= 0 ? m_loadWaitMs : longWait ? 2000 : 500;
            DelayedCall::perform(this, QStringLiteral("delayRender"), wait, [this] { delayRender(); });
        }
    } else {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"),
                                                                  this);
    }
    m_loadingHome = false;
}

void RichViewController::loadFailed()
{
    m_loadingHome = false;
    if (!hasLock()) {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"),
                                                                  this);
        return;
    }
    qCWarning(lcRichView) << "A rich note page failed to load:" << m_requestHash;
    finishRendering(QImage());
}

void RichViewController::pageReportedFinish()
{
    // A panel's page may report as well, but nobody waits for a picture then; a report after the
    // end is ignored too.
    if (!hasLock() || m_released)
        return;
    DelayedCall::perform(this, QStringLiteral("delayRender"), 0, [this] { delayRender(); });
}

void RichViewController::delayRender()
{
    // Both the page's report and the wait after loading can lead here for the same page.
    // m_rendering is not reset, so the first one measures and the later one returns.
    if (m_released || m_rendering)
        return;
    m_rendering = true;
    const QString script = QStringLiteral(
        "JSON.stringify({width:document.documentElement.scrollWidth,"
        "height:document.documentElement.scrollHeight});");
    QPointer<RichViewController> self(this);
    // The result may arrive after the timeout has ended the rendering or after the controller is
    // gone, hence the QPointer and the m_released test.
    m_webView->runScript(script, [self](const QVariant &result) {
        if (!self || self->m_released)
            return;
        bool resized = false;
        const QJsonObject size = QJsonDocument::fromJson(result.toString().toUtf8()).object();
        // A script that gives no usable string is not treated as a failure: the page is pictured
        // at its present size.
        if (result.typeId() == QMetaType::QString && !size.isEmpty()) {
            // toInt gives 0 for a missing or non-integer value, which the w > 0 and h > 0 test
            // below then refuses. A document of 5000 × 10000 is cut to 4196 × 8192.
            const int w = qMin(size.value(QStringLiteral("width")).toInt(), kMaxMeasuredWidth);
            const int h = qMin(size.value(QStringLiteral("height")).toInt(), kMaxMeasuredHeight);
            const bool full = self->m_startInfo.value(QStringLiteral("fullScreen")).toBool();
            if (full && w > 0 && h > 0 && self->m_webView->view()->size() != QSize(w, h)) {
                // The root is resized, not the web view, because layoutBar sets the web view's
                // geometry from the root. A document of 900 × 1200 needs a root of 900 × 1250.
                self->view()->resize(w, h + kBarHeight);
                self->m_grownToDocument = true;
                resized = true;
            }
        }
        if (resized) {
            // The page has to lay itself out again at the new size before it is pictured, so the
            // snapshot waits 200 ms.
            DelayedCall::perform(self, QStringLiteral("takeSnapshot"), 200,
                                 [self] { self->takeSnapshot(); });
        } else {
            self->takeSnapshot();
        }
    });
}

QSizeF RichViewController::snapshotSize(const QSizeF &outputSize, double scaleFactor,
                                        double screenScale)
{
    double w = scaleFactor * screenScale * outputSize.width();
    double h = scaleFactor * screenScale * outputSize.height();
    if (w * h > kMaxArea) {
        // The square root turns the excess in area into a divisor for each side. Output of 4096 ×
        // 1024 points at scale 1 on a screen scale of 2 gives 8192 × 2048 pixels, four times the
        // limit; shrink is 2 and the result 4096 × 1024.
        const double shrink = std::sqrt(w * h / kMaxArea);
        w /= shrink;
        h /= shrink;
    }
    return {w, h};
}

void RichViewController::takeSnapshot()
{
    if (m_released)
        return;
    const double scale = m_startInfo.contains(QStringLiteral("scaleFactor"))
                             ? m_startInfo.value(QStringLiteral("scaleFactor")).toDouble()
                             : 1.0;
    const QSizeF size = snapshotSize(m_startInfo.value(QStringLiteral("outputSize")).toSizeF(),
                                     scale, QlAppServices::instance().getMainScreenScale());
    // Fractions are cut off and each side is at least 1. A missing "outputSize" reads as an
    // invalid, negative QSizeF and so ends as 1 × 1.
    const QSize pixels(qMax(1, int(size.width())), qMax(1, int(size.height())));
    // A page grown to its document may keep its own shape at the wanted width, its height cut
    // at kPageShapeHeight points, rather than be shrunk into the wanted height.
    const bool pageShape = m_grownToDocument && m_startInfo.value(QStringLiteral("pageShape")).toBool();
    const double pageWidth = m_webView ? m_webView->view()->width() : 0;
    // A ratio of height to width, comparable with that of the image whatever its resolution: a
    // page 800 wide may be at most 2048 / 800 = 2.56 times as high as wide.
    const double tallest = pageWidth > 0 ? kPageShapeHeight / pageWidth : 0;
    QPointer<RichViewController> self(this);
    m_snapshotter(this, pixels, [self, pixels, pageShape, tallest](const QImage &image) {
        if (!self)
            return;
        QImage picture;
        if (!image.isNull()) {
            QSize out = pixels;
            if (pageShape && image.width() > 0 && tallest > 0) {
                const double ratio = qMin(double(image.height()) / image.width(), tallest);
                // With 1000 pixels wanted in width and an image of 800 × 4000, the ratio 5 is cut
                // to 2.56 and the picture becomes 1000 × 2560. The area limit is applied again
                // because the height no longer comes from the first calculation.
                out = snapshotSize(QSizeF(pixels.width(), pixels.width() * ratio), 1, 1).toSize();
                out = out.expandedTo(QSize(1, 1));
            }
            picture = QImage(out, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            // A page shape fills the width and lets the picture's lower edge cut the rest: in the
            // example above s is 1.25 and 1000 × 5000 is drawn into 2560 rows. Otherwise the whole
            // image is fitted in from the top left corner: 800 × 600 into 400 × 400 covers 400 ×
            // 300 and leaves the last 100 rows transparent.
            const double s = pageShape ? double(out.width()) / image.width()
                                       : qMin(double(pixels.width()) / image.width(),
                                              double(pixels.height()) / image.height());
            QPainter p(&picture);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(0, 0, image.width() * s, image.height() * s), image);
        }
        // A null image arrives here as a null picture, so a failed snapshot still releases the
        // waiting requests.
        self->finishRendering(picture);
    });
}

void RichViewController::defaultSnapshot(RichViewController *controller, QSize size,
                                         std::function<void(const QImage &)> done)
{
    const QSizeF view = controller->m_webView ? controller->m_webView->view()->size() : QSizeF();
    if (view.isEmpty()) {
        done(QImage());
        return;
    }
    // Asked for no more pixels than the view shows: its own picture is as sharp as a printed
    // one and far cheaper (printing goes through a PDF and the engine).
    const QSizeF shown = view * controller->m_webView->view()->devicePixelRatioF();
    // A web view of 768 × 550 at device ratio 2 shows 1536 × 1100 pixels: a 1000 × 700 picture is
    // grabbed, a 2000 × 1000 one is printed.
    if (!controller->m_grownToDocument && size.width() <= shown.width()
        && size.height() <= shown.height())
        grabOrPrint(controller, size, std::move(done), 4);
    else
        printSnapshot(controller, size, std::move(done));
}

void RichViewController::grabOrPrint(QPointer<RichViewController> controller, QSize size,
                                     std::function<void(const QImage &)> done, int triesLeft)
{
    // `done` is not called here because nothing is left to answer: the requests were released when
    // the rendering ended or the controller was destroyed.
    if (!controller || controller->m_released)
        return;
    // The grab has the view's own pixel size, not `size`; takeSnapshot scales it. `size` is
    // carried along for the case that printing takes over.
    const QImage grabbed = controller->m_webView->view()->grab().toImage();
    if (!WidgetImages::whollyTransparent(grabbed)) {
        done(grabbed);
        return;
    }
    // A view whose first frame has not arrived yet grabs as nothing at all (so does an empty
    // page, which the print then confirms).
    if (triesLeft <= 0) {
        // Starting from 4 tries, the view is grabbed up to five times, with four pauses of 16 ms,
        // before the page is printed.
        printSnapshot(controller, size, std::move(done));
        return;
    }
    // The controller is the timer's context object, so the retry is dropped if it is destroyed.
    // The lambda is mutable so that `done` can be moved on to the next try.
    QTimer::singleShot(16, controller, [controller, size, done = std::move(done), triesLeft]() mutable {
        grabOrPrint(controller, size, std::move(done), triesLeft - 1);
    });
}

void RichViewController::printSnapshot(RichViewController *controller, QSize size,
                                       std::function<void(const QImage &)> done)
{
    // The page printed at the web view's size: one CSS pixel is 3/4 of a point.
    const QSizeF view = controller->m_webView->view()->size();
    const QSizeF points(view.width() * 0.75, view.height() * 0.75);
    // QPageLayout expects the upright size and swaps the sides itself for Landscape, so the
    // shorter side is given first. A view of 768 × 550 becomes 576 × 412.5 points, passed as 412.5
    // × 576 with Landscape. ExactMatch keeps Qt from replacing it with a similar standard paper
    // size.
    const QPageSize pageSize(QSizeF(qMin(points.width(), points.height()),
                                    qMax(points.width(), points.height())),
                             QPageSize::Point, QString(), QPageSize::ExactMatch);
    const QPageLayout layout(pageSize,
                             points.width() > points.height() ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait,
                             QMarginsF());
    // A document longer than the view runs on to further pages; the picture shows just the first,
    // which matches the view's size.
    QPageRanges first;
    first.addPage(1);
    const int width = size.width();
    // The PDF arrives later through the callback, so it captures the width by value. An empty PDF
    // comes out of rasterFirstPage as a null image.
    controller->m_webView->printToPdf(
        layout, first, [done = std::move(done), width](const QByteArray &pdf) { done(rasterFirstPage(pdf, width)); });
}

void RichViewController::finishRendering(const QImage &picture)
{
    // The timeout, a failed load and the snapshot can each end a rendering; the first to complete
    // wins and a later one stops here.
    if (m_released) {
        qCWarning(lcRichView) << "Error!";
        return;
    }
    if (m_renderTimeout)
        m_renderTimeout->stop();
    // Drops a snapshot or measurement that is still queued, along with any pending button refresh.
    DelayedCall::cancelAll(this);
    if (hasLock())
        lock().release(picture);
    for (const RichRenderReply &r : std::as_const(m_additionalReturns))
        r.release(picture);
    // Listeners run while m_released is still false and before the controller has been taken out
    // of the render map.
    emit renderFinished(picture);
    if (isViewLoaded()) {
        view()->hide();
        view()->setParent(nullptr);
    }
    leaveRenderMap();
}

void RichViewController::leaveRenderMap()
{
    if (m_released) {
        qCWarning(lcRichView) << "Error!";
        return;
    }
    // Set before the map is told, so that the destructor would not release the requests again if
    // the map lets go of the controller. The removal comes last: no member is used after it.
    m_released = true;
    if (m_renderMap)
        m_renderMap->removeController(m_requestHash, this);
}

void RichViewController::goBack()
{
    if (m_webView && m_webView->canGoBack()) {
        m_webView->back();
    } else {
        // Without web history, Back means the home page, which is loaded anew from the stored
        // start information.
        setStartInfo(m_startInfo);
        m_backBtn->setEnabled(false);
    }
    refreshButton();
}

void RichViewController::goFoward()
{
    if (m_webView && m_webView->canGoForward()) {
        m_webView->forward();
        refreshButton();
    }
}

void RichViewController::close()
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CloseRichView"), this);
}

void RichViewController::refreshButton()
{
    if (!isViewLoaded())
        return;
    // The two conditions mirror goBack: either the web view has a step back, or the home page can
    // be loaded again.
    m_backBtn->setEnabled((m_webView && m_webView->canGoBack()) || !m_isHome);
    m_forwBtn->setEnabled(m_webView && m_webView->canGoForward());
}

QRect RichViewController::cropRectForImage(const QImage &image)
{
    if (image.isNull())
        return {};
    // The conversion gives four bytes a pixel in QRgb order, which the cast of each scan line
    // below depends on.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The minima start beyond the last pixel and the maxima at 0, so an image without a visible
    // pixel keeps minX > maxX (10 > 0 for one of 10 × 10) and is recognised as empty after the
    // loop.
    int minX = argb.width(), minY = argb.height(), maxX = 0, maxY = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            minX = qMin(minX, x);
            maxX = qMax(maxX, x);
            minY = qMin(minY, y);
            maxY = qMax(maxY, y);
        }
    }
    if (minX > maxX || minY > maxY)
        return {};
    return QRect(minX, minY, maxX - minX, maxY - minY);
}
