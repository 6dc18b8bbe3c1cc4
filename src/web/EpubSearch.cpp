// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubSearch.h"

#include "EPubDocument.h"
#include "EPubWebView.h"
#include "EpubChapterPass.h"

#include <platform/foundation/NotificationCenter.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPixmap>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineView>

#include <cmath>

namespace {
// What the hidden page needs after a scroll before its picture shows the new screen.
constexpr int kSearchPaintMs = 60;

QByteArray hitPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A light compression: a common word gives thousands of pictures, and the default level
    // spent several times as long in zlib for files hardly smaller.
    image.save(&buffer, "PNG", 80);
    return bytes;
}

// The part `rect` of a screen picture, drawn at `size`; what lies outside the screen stays
// transparent.
QImage renderHit(const QImage &screen, const QSizeF &size, const QRectF &rect)
{
    QImage out(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (rect.width() <= 0 || rect.height() <= 0)
        return out;
    // Only the part of the screen inside the rectangle is drawn, not the whole screen scaled.
    const double dpr = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    const QRectF shown = rect.intersected(QRectF(0, 0, screen.width() / dpr, screen.height() / dpr));
    if (shown.isEmpty())
        return out;
    const double sx = size.width() / rect.width(), sy = size.height() / rect.height();
    const QRectF target((shown.x() - rect.x()) * sx, (shown.y() - rect.y()) * sy, shown.width() * sx,
                        shown.height() * sy);
    const QRectF source(shown.x() * dpr, shown.y() * dpr, shown.width() * dpr, shown.height() * dpr);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, screen, source);
    return out;
}

} // namespace

std::unique_ptr<EpubSearch> EpubSearch::create(const QString &folder, const QString &md5real,
                                               const QString &text, Progress progress,
                                               Finish finish, QWidget *containerView)
{
    std::unique_ptr<EPubDocument> document = EPubDocument::open(folder, md5real, md5real);
    if (!document)
        return nullptr;
    return std::unique_ptr<EpubSearch>(new EpubSearch(std::move(document), text, std::move(progress),
                                                      std::move(finish), containerView));
}

EpubSearch::EpubSearch(std::unique_ptr<EPubDocument> document, const QString &text,
                       Progress progress, Finish finish, QWidget *containerView)
    : m_document(std::move(document))
    , m_pass(new EpubChapterPass(this))
    , m_text(text)
    , m_progressHandler(std::move(progress))
    , m_finishHandler(std::move(finish))
    , m_container(containerView)
{
    m_pass->setBookFolder(m_document->fileURL());
    // The page marks the hits as the chapter loads; a skim marks nothing.
    m_pass->markText = [this] { return skim() ? QString() : m_text; };
    m_pass->chapterLoaded = [this](int chapter, EPubWebView *view, bool loaded) {
        if (loaded)
            chapterLoaded(chapter, view);
        else
            chapterFinished(view);
    };
    m_pass->finished = [this] { refreshOver(false); };
}

EpubSearch::~EpubSearch()
{
    // The object goes with its handlers: nothing more is reported.
    m_finishHandler = nullptr;
    m_progressHandler = nullptr;
    m_pass->stop();
}

bool EpubSearch::skim() const
{
    return m_text == QLatin1String(kSkim);
}

void EpubSearch::start(QWidget *)
{
    refreshPages(QSizeF(kViewWidth, kViewHeight), kFontSize, QStringLiteral("Helvetica Neue"), kMarginPro,
                 kStartDelaySeconds);
}

void EpubSearch::refreshPages(const QSizeF &size, int fontSize, const QString &fontName,
                              double marginPro, double delaySeconds)
{
    stopRefresh();
    ++m_serial;
    m_finished = false;
    m_progress = 0;
    m_pageCountLoaded = 0;
    m_bookpageCountLoaded = 0;
    m_fixedPausesMs = std::max(0.0, delaySeconds * 1000);
    QStringList chapters;
    for (int i = 0; i < m_document->pageCount(); ++i)
        chapters << m_document->getPageUrl(i);
    m_pass->setChapters(chapters, m_document->getCoverUrl());
    if (!m_finishHandler && m_container)
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("InitSearchResult"),
                                                                  m_container.data());
    m_pass->start({size, double(fontSize), fontName, marginPro}, delaySeconds);
}

void EpubSearch::stopRefresh()
{
    ++m_serial;
    const bool running = !m_finished;
    m_pass->stop();
    m_pageCountLoaded = 0;
    m_bookpageCountLoaded = 0;
    if (running)
        refreshOver(true);
}

void EpubSearch::chapterLoaded(int chapter, EPubWebView *view)
{
    m_shownPage = -1;
    m_shownScreen = QImage();
    const int serial = m_serial;
    QPointer<EPubWebView> guard(view);
    // The hits are turned into results a moment after the page has answered, so the page has
    // settled when the first screen is pictured.
    const auto later = [this, serial, guard, chapter](std::function<QJsonArray()> hits) {
        m_fixedPausesMs += kResultPauseMs;
        QTimer::singleShot(kResultPauseMs, Qt::PreciseTimer, this, [this, serial, guard, chapter, hits] {
            if (serial == m_serial && guard)
                turnIntoResults(chapter, guard, hits());
        });
    };
    if (skim()) {
        // The screen pages are counted when the skim is made, from the page as it is then.
        later([guard] {
            const double W = std::max(1, guard->width());
            const QJsonArray scroll = guard->pageState().value(QStringLiteral("scroll")).toArray();
            const double contentWidth = scroll.size() >= 3 ? scroll.at(2).toDouble() : W;
            const int pages = std::max(1, int(contentWidth / W));
            return skimHits(pages, W, guard->height());
        });
        return;
    }
    view->evaluateJavaScript(QStringLiteral("highlightSearchResultList();"),
                             [this, serial, guard, later](const QVariant &answer) {
                                 if (serial != m_serial || !guard)
                                     return;
                                 // An answer that does not read is a chapter without hits.
                                 const QJsonDocument doc =
                                     QJsonDocument::fromJson(answer.toString().toUtf8());
                                 const QJsonArray hits = doc.isArray() ? doc.array() : QJsonArray();
                                 later([hits] { return hits; });
                             });
}

QRectF EpubSearch::hitRect(double x, double top, double width, double height, double W, double H)
{
    Q_UNUSED(H)
    const double Wr = std::max(std::min(W, 500.0), W / 2);
    const double Hr = Wr * 44 / 200;
    return QRectF(x - (Wr - width) / 2, top - (Hr - height) / 2, Wr, Hr);
}

QJsonArray EpubSearch::skimHits(int pages, double W, double H)
{
    QJsonArray out;
    for (int i = 0; i < pages; ++i) {
        const double left = W * i + W / 2 - 5, top = H / 2 - 5;
        out << QJsonObject{{QStringLiteral("_offset"),
                            QJsonObject{{QStringLiteral("left"), left},
                                        {QStringLiteral("top"), top},
                                        {QStringLiteral("right"), left + 10},
                                        {QStringLiteral("bottom"), top + 10},
                                        {QStringLiteral("width"), 10},
                                        {QStringLiteral("height"), 10}}},
                           {QStringLiteral("_percent"), double(i) / pages}};
    }
    return out;
}

void EpubSearch::turnIntoResults(int chapter, EPubWebView *view, const QJsonArray &hits)
{
    QList<QJsonObject> list;
    for (const QJsonValue &v : hits)
        if (v.isObject())
            list << v.toObject();
    Q_UNUSED(chapter)
    renderNextPage(m_pageCountLoaded, view, list, m_serial);
}

// The hits of one screen page at a time: the hidden view scrolls there once, is pictured once,
// and every hit of that page is cut from the picture; then the next page.
void EpubSearch::renderNextPage(int chapter, EPubWebView *view, QList<QJsonObject> hits, int serial)
{
    if (serial != m_serial || !view)
        return;
    if (hits.isEmpty()) {
        chapterFinished(view);
        return;
    }
    const double W = std::max(1, view->width());
    const int page = int(std::floor(float(hits.first().value(QStringLiteral("_offset")).toObject()
                                              .value(QStringLiteral("left")).toDouble()) / W));
    QPointer<EPubWebView> guard(view);
    // At once, whatever the chapter's style sheet says about scrolling.
    const QString scroll =
        QStringLiteral("window.scrollTo({left: %1, top: 0, behavior: 'instant'}); 1;").arg(float(page * W));
    view->evaluateJavaScript(scroll, [this, guard, hits, serial, page, chapter](const QVariant &) {
        if (serial != m_serial || !guard)
            return;
        const auto cut = [this, guard, hits, serial, page, chapter](const QImage &screen) {
            if (serial != m_serial || !guard)
                return;
            m_shownPage = page;
            m_shownScreen = screen;
            cutHits(chapter, guard, hits, serial, page, screen);
        };
        if (m_shownPage < 0) {
            // The chapter's first picture: frames of the load may still be on their way, so
            // no picture can be told from the one wanted; the page gets its fixed time.
            QTimer::singleShot(kSearchPaintMs, this, [this, guard, serial, cut] {
                if (serial == m_serial && guard)
                    cut(guard->sysWebView()->grab().toImage());
            });
            return;
        }
        whenShown(guard, serial, cut);
    });
}

namespace {
// The window in which the view's page frames are drawn: it says when a new frame is on the
// view, so a picture is taken when the page has one to give rather than on a clock.
QQuickWindow *frameWindow(QWebEngineView *view)
{
    if (auto *frames = qobject_cast<QQuickWidget *>(view->focusProxy()))
        return frames->quickWindow();
    const QList<QQuickWidget *> found = view->findChildren<QQuickWidget *>();
    return found.isEmpty() ? nullptr : found.first()->quickWindow();
}
} // namespace

// A screen shows once a picture differs from the last page's: the view is looked at at once
// (the frame may already be there) and again after every frame it draws. A screen that looks
// as the last one did is taken after a bounded wait.
void EpubSearch::whenShown(EPubWebView *view, int serial, std::function<void(const QImage &)> done)
{
    constexpr int kMostMs = 4 * kSearchPaintMs;
    struct Wait {
        QMetaObject::Connection frames;
        std::function<void(const QImage &)> done;
        bool over = false;
    };
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    QPointer<EPubWebView> guard(view);
    // Takes the picture and ends the wait when it shows a new screen, or when `anyway`. The
    // frame connection holds the wait until it ends; the time-out holds it until it fires.
    const auto look = [this, guard, serial](const std::shared_ptr<Wait> &wait, bool anyway) {
        if (wait->over)
            return;
        QImage now;
        const bool live = serial == m_serial && guard;
        if (live) {
            now = guard->sysWebView()->grab().toImage();
            if (!anyway && now == m_shownScreen)
                return;
        }
        wait->over = true;
        QObject::disconnect(wait->frames);
        const auto finish = std::move(wait->done);
        if (live)
            finish(now);
    };
    QTimer::singleShot(kMostMs, this, [look, wait] { look(wait, true); });
    if (QQuickWindow *frames = frameWindow(view->sysWebView()))
        // Queued: the frame is looked at after its drawing is over, not inside it.
        wait->frames = QObject::connect(frames, &QQuickWindow::afterRendering, this,
                                        [look, wait] { look(wait, false); }, Qt::QueuedConnection);
    look(wait, false);
}

void EpubSearch::cutHits(int chapter, EPubWebView *view, QList<QJsonObject> hits, int serial, int page,
                         const QImage &screen)
{
    const double W = std::max(1, view->width()), H = std::max(1, view->height());
    const int chapterPage = m_document->transPageToDB(chapter) + 1;
    const auto screenPage = [W](const QJsonObject &hit) {
        const float left = float(hit.value(QStringLiteral("_offset")).toObject().value(QStringLiteral("left")).toDouble());
        return int(std::floor(left / W));
    };
    QList<QJsonObject> here;
    while (!hits.isEmpty() && screenPage(hits.first()) == page)
        here << hits.takeFirst();
    QPointer<EPubWebView> guard(view);
    // The next screen is asked for first: the page draws it while this one's pictures are cut
    // from the picture already taken, and its results still come after these.
    if (!hits.isEmpty())
        renderNextPage(chapter, view, hits, serial);
    for (const QJsonObject &hit : std::as_const(here)) {
        const QJsonObject box = hit.value(QStringLiteral("_offset")).toObject();
        const float left = float(box.value(QStringLiteral("left")).toDouble());
        const float top = float(box.value(QStringLiteral("top")).toDouble());
        const float width = float(box.value(QStringLiteral("width")).toDouble());
        const float height = float(box.value(QStringLiteral("height")).toDouble());
        const int p = page;
        const double x = left - float(p * W);
        QRectF rect;
        QSizeF size;
        if (skim()) {
            rect = QRectF(0, 0, W, H);
            size = QSizeF(400 * W / H, 400);
        } else {
            rect = hitRect(x, top, width, height, W, H);
            size = QSizeF(700, 154);
        }
        QVariantMap record = hit.toVariantMap();
        record.insert(QStringLiteral("image"), hitPng(renderHit(screen, size, rect)));
        if (!m_document->md5real().isEmpty())
            record.insert(QStringLiteral("md5"), m_document->md5real());
        record.insert(QStringLiteral("page"), chapterPage);
        record.insert(QStringLiteral("bookpage"), m_bookpageCountLoaded + p + 1);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("AppendSearchResult"), m_container.data(), record);
        if (serial != m_serial || !guard)
            return; // an observer stopped the search
    }
    if (hits.isEmpty())
        renderNextPage(chapter, guard, hits, serial);
}

void EpubSearch::chapterFinished(EPubWebView *view)
{
    const int count = std::max(1, m_document->pageCount());
    ++m_pageCountLoaded;
    m_bookpageCountLoaded += view ? int(view->pageCount()) : 0;
    m_progress += 1.0 / count;
    if (m_progressHandler)
        m_progressHandler(m_progress);
    m_fixedPausesMs += EpubChapterPass::kChapterPauseMs;
    m_pass->chapterDone();
}

void EpubSearch::refreshOver(bool stopped)
{
    if (m_finished)
        return;
    m_finished = true;
    m_pass->stop();
    if (m_finishHandler)
        m_finishHandler(stopped);
}

void installEpubSearch()
{
    DocumentPaneMakers::installed().epubSearch =
        [](const QString &query, const QString &folder, const QString &md5,
           DocumentPaneMakers::SearchProgress progress, DocumentPaneMakers::SearchFinish finish,
           QWidget *container) -> std::shared_ptr<EpubSearchRun> {
        std::unique_ptr<EpubSearch> search =
            EpubSearch::create(folder, md5, query, std::move(progress), std::move(finish), container);
        return std::shared_ptr<EpubSearchRun>(std::move(search));
    };
}
