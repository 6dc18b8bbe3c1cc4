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
#include <QtConcurrent/QtConcurrentMap>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// How long a picture waits for the frame that shows its scroll's mark.
constexpr int kMarkWaitMs = 1000;
// The mark's place: the last row of the page, left, this wide. The page's bottom margin lies
// there (it is never less than 55 points), and the picture takes the row above for it.
constexpr int kMarkWidth = 16;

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

// The device pixels a point of a picture.
double pixelRatio(const QImage &picture)
{
    return picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1.0;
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
    const double dpr = pixelRatio(screen);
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

// The screen page a hit lies on, in a view W wide.
int screenPageOf(const QJsonObject &hit, double W)
{
    const float left = float(hit.value(QStringLiteral("_offset")).toObject().value(QStringLiteral("left")).toDouble());
    return int(std::floor(left / W));
}

// The colour of the mark for a scroll: a frame that shows it shows that scroll.
QColor markColour(int serial)
{
    return QColor(16 * (serial % 16) + 8, 16 * ((serial / 16) % 16) + 8, 136);
}

// The device row the mark starts at, in a picture of this ratio: the page's last logical row.
int markRow(double dpr, double pageHeight)
{
    return int(std::floor((pageHeight - 1) * dpr));
}

// The mark's area of a page of this height: what is looked at to know a frame. It starts at
// the logical row that holds the mark's first device row and runs to the page's end, so at a
// fractional ratio the rows a grab rounds to still hold the mark.
QRect markArea(double pageHeight, double dpr)
{
    const int top = int(std::floor(markRow(dpr, pageHeight) / dpr));
    return QRect(0, top, kMarkWidth, std::max(1, int(std::ceil(pageHeight)) - top));
}

// Whether a picture of the page shows the mark on one of the rows of its area (all of them lie
// in the page's bottom margin; at a fractional ratio the mark's edge rows are blended).
bool showsMark(const QImage &page, const QRect &area, const QColor &mark)
{
    const double dpr = pixelRatio(page);
    const int x = int(kMarkWidth / 2 * dpr);
    if (x >= page.width())
        return false;
    const int first = std::max(0, int(std::floor(area.top() * dpr)));
    const int last = std::min(page.height() - 1, int(std::ceil((area.top() + area.height()) * dpr)) - 1);
    for (int y = first; y <= last; ++y) {
        const QColor seen = page.pixelColor(x, y);
        if (std::abs(seen.red() - mark.red()) <= 6 && std::abs(seen.green() - mark.green()) <= 6 &&
            std::abs(seen.blue() - mark.blue()) <= 6)
            return true;
    }
    return false;
}

// The picture without its mark: the rows of the mark take the pixels of the row above them.
QImage withoutMark(QImage picture, double pageHeight)
{
    const double dpr = pixelRatio(picture);
    const int first = markRow(dpr, pageHeight);
    const int width = std::min(picture.width(), int(std::ceil(kMarkWidth * dpr)));
    if (first < 1 || first >= picture.height() || width <= 0)
        return picture;
    if (picture.format() != QImage::Format_ARGB32_Premultiplied && picture.format() != QImage::Format_RGB32 &&
        picture.format() != QImage::Format_ARGB32)
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int last = std::min(picture.height() - 1, int(std::ceil(pageHeight * dpr)) - 1);
    const auto *above = reinterpret_cast<const QRgb *>(picture.constScanLine(first - 1));
    QList<QRgb> row(above, above + width);
    for (int y = first; y <= last; ++y)
        std::copy(row.cbegin(), row.cend(), reinterpret_cast<QRgb *>(picture.scanLine(y)));
    return picture;
}

// Whether two pictures of the page show the same, the mark's area left out.
bool sameFrame(const QImage &a, const QImage &b, double pageHeight)
{
    if (a.size() != b.size() || a.format() != b.format() || a.devicePixelRatio() != b.devicePixelRatio())
        return false;
    const double dpr = pixelRatio(a);
    const int markTop = markRow(dpr, pageHeight);
    const int markEnd = int(std::ceil(kMarkWidth * dpr)) * a.depth() / 8;
    const int rowBytes = a.width() * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y) {
        // The mark's rows are compared right of it.
        const int from = y >= markTop ? std::min(rowBytes, markEnd) : 0;
        if (std::memcmp(a.constScanLine(y) + from, b.constScanLine(y) + from, size_t(rowBytes - from)) != 0)
            return false;
    }
    return true;
}

// The script that draws a mark of this colour over the last row of a page this high.
// With `then`, the page gives the mark that colour by itself a few frames later.
QString markScript(double pageHeight, const QColor &mark, const QColor &then = QColor())
{
    const QString later =
        then.isValid() ? QStringLiteral(", [%1, %2, %3]").arg(then.red()).arg(then.green()).arg(then.blue()) : QString();
    return QStringLiteral("searchFrameMark(%1, %2, %3, %4, %5%6); ")
        .arg(pageHeight - 1)
        .arg(kMarkWidth)
        .arg(mark.red())
        .arg(mark.green())
        .arg(mark.blue())
        .arg(later);
}

// A page's hit list and layout, in one answer.
constexpr const char *kHitsAndLayout = "JSON.stringify([highlightSearchResultList(), layoutSignature()]);";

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

// The helpers' observer: their pages are nobody's, and mark what the search looks for.
class EpubSearch::HelperObserver : public EPubWebViewDelegate
{
public:
    explicit HelperObserver(EpubSearch *search)
        : m_search(search)
    {
    }
    void webViewLoadedWithSuccess(EPubWebView *view, bool ok) override { m_search->helperLoaded(view, ok); }
    bool webViewIsVisible(EPubWebView *) override { return false; }
    bool isNoteEditableInBookView(EPubWebView *, QlBookNote *) override { return false; }
    bool notEditable(EPubWebView *) override { return true; }
    bool webViewCanHighlight(EPubWebView *) override { return false; }
    QString searchText(EPubWebView *) override { return m_search->markText(); }
    bool reportsSearchHits(EPubWebView *) override { return true; }

private:
    EpubSearch *m_search;
};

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
    , m_helperObserver(std::make_unique<HelperObserver>(this))
{
    m_pass->setBookFolder(m_document->fileURL());
    // The page marks the hits as the chapter loads; a skim marks nothing.
    m_pass->markText = [this] { return markText(); };
    m_pass->reportHits = true;
    m_pass->chapterLoaded = [this](int chapter, EPubWebView *view, bool loaded) {
        if (loaded) {
            chapterLoaded(chapter, view);
        } else {
            m_lastPictured = {};
            chapterFinished(view);
        }
    };
    m_pass->finished = [this] { refreshOver(false); };
}

EpubSearch::~EpubSearch()
{
    // The object goes with its handlers: nothing more is reported.
    m_finishHandler = nullptr;
    m_progressHandler = nullptr;
    m_pass->stop();
    retireHelpers();
    if (m_stage)
        m_stage->deleteLater();
}

bool EpubSearch::skim() const
{
    return m_text == QLatin1String(kSkim);
}

QString EpubSearch::markText() const
{
    return skim() ? QString() : m_text;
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
    m_pending.clear();
    m_job.reset();
    m_finished = false;
    m_progress = 0;
    m_pageCountLoaded = 0;
    m_bookpageCountLoaded = 0;
    m_helperPictures = 0;
    m_timedOutMarks = 0;
    m_unpicturedPages = 0;
    m_changedFrames = 0;
    m_unsettledPictures = 0;
    m_drawnPages = 0;
    m_lastPictured = {};
    m_nowPictured = {};
    m_searchedFiles.clear();
    m_fixedPausesMs = std::max(0.0, delaySeconds * 1000);
    QStringList chapters;
    for (int i = 0; i < m_document->pageCount(); ++i)
        chapters << m_document->getPageUrl(i);
    m_pass->setChapters(chapters, m_document->getCoverUrl());
    // A window on the screen lends the views a place (a container of no window on the screen
    // leaves them views of their own, as for a search without one).
    QWidget *window = m_container ? m_container->window() : nullptr;
    if (!m_stage && window && window->isVisible()) {
        m_stage = new QWidget(window);
        m_stage->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_stage->setFocusPolicy(Qt::NoFocus);
    }
    if (m_stage) {
        // Wholly left of the window: a child is drawn only inside its parent.
        const QSize stage = size.toSize();
        m_stage->setGeometry(-stage.width() - 100, 0, stage.width(), stage.height());
        m_stage->show();
    }
    m_pass->setHost(m_stage);
    if (!m_finishHandler && m_container)
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("InitSearchResult"),
                                                                  m_container.data());
    m_pass->start({size, double(fontSize), fontName, marginPro}, delaySeconds);
}

void EpubSearch::stopRefresh()
{
    ++m_serial;
    m_holding = false;
    m_pending.clear();
    m_job.reset();
    const bool running = !m_finished;
    m_pass->stop();
    retireHelpers();
    m_pageCountLoaded = 0;
    m_bookpageCountLoaded = 0;
    if (running)
        refreshOver(true);
}

void EpubSearch::chapterLoaded(int chapter, EPubWebView *view)
{
    const int serial = m_serial;
    const int key = ++m_chapterKey;
    m_chapterHits.clear();
    m_chapterLayout.clear();
    QPointer<EPubWebView> guard(view);
    // A skim's pages are counted and pictured a moment after the page has answered, so the
    // page has settled; a search's hits become results after the same moment.
    const auto later = [this, serial, guard, chapter](std::function<QJsonArray()> hits) {
        m_fixedPausesMs += kResultPauseMs;
        QTimer::singleShot(kResultPauseMs, Qt::PreciseTimer, this, [this, serial, guard, chapter, hits] {
            if (serial == m_serial && guard)
                turnIntoResults(chapter, guard, hits());
        });
    };
    // The helpers load the chapter during that moment, and help once their page is laid out as
    // this one; a chapter of the file pictured last is likely to take its pictures instead.
    const bool sameFile = EPubWebView::splitAddress(m_pass->currentUrl()).file == m_lastPictured.file;
    const auto help = [this, guard, sameFile](int pages) {
        if (pages >= 2 && !sameFile)
            loadHelpers(guard, pages - 1);
    };
    if (skim()) {
        // The layout the page answers with: helpers and a next chapter of the same file are
        // matched against it.
        readHitsAndLayout(view, [this, serial, key](const QString &, const QString &layout) {
            if (serial == m_serial && key == m_chapterKey)
                m_chapterLayout = layout;
        });
        help(int(view->pageCount()));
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
    // The hits with the layout the page answers with: helpers and a next chapter of the same
    // file are matched against both.
    readHitsAndLayout(view, [this, serial, guard, chapter, help](const QString &hitList, const QString &layout) {
        if (serial != m_serial || !guard)
            return;
        m_chapterHits = hitList;
        m_chapterLayout = layout;
        // An answer that does not read is a chapter without hits. A book may list one file
        // several times, at elements inside it, and each of those chapters shows the whole
        // file: its hits are listed once, with the first chapter of that file, not again
        // with every later one.
        const QString file = EPubWebView::splitAddress(m_pass->currentUrl()).file;
        const bool listedBefore = m_searchedFiles.contains(file);
        m_searchedFiles.insert(file);
        const QJsonDocument doc = QJsonDocument::fromJson(m_chapterHits.toUtf8());
        const QJsonArray hits = doc.isArray() && !listedBefore ? doc.array() : QJsonArray();
        const double W = std::max(1, guard->width());
        QList<int> pages;
        for (const QJsonValue &hit : hits) {
            const int page = screenPageOf(hit.toObject(), W);
            if (pages.isEmpty() || pages.last() != page)
                pages << page;
        }
        help(int(pages.size()));
        // The pages are pictured during the pause; their results are posted once it is over.
        m_fixedPausesMs += kResultPauseMs;
        m_holding = true;
        QTimer::singleShot(kResultPauseMs, Qt::PreciseTimer, this, [this, serial] {
            if (serial != m_serial)
                return;
            m_holding = false;
            postDone();
        });
        turnIntoResults(chapter, guard, hits);
    });
}

void EpubSearch::readHitsAndLayout(EPubWebView *view,
                                   std::function<void(const QString &hits, const QString &layout)> done)
{
    // The page reports both with its first state; a page that could not (its state never came)
    // is asked. An answer that does not read gives empty texts.
    if (const std::optional<EPubWebView::SearchReport> report = view->startSearchReport()) {
        done(report->hits, report->layout);
        return;
    }
    view->evaluateJavaScript(QLatin1String(kHitsAndLayout), [done](const QVariant &answer) {
        const QJsonArray both = QJsonDocument::fromJson(answer.toString().toUtf8()).array();
        done(both.at(0).toString(), both.at(1).toString());
    });
}

void EpubSearch::loadHelpers(EPubWebView *view, int wanted)
{
    const QString url = m_pass->currentUrl();
    if (url.isEmpty() || m_pass->chapterType(url) != 0)
        return;
    const int count = std::min(wanted, m_pictureHelpers);
    while (int(m_helpers.size()) < count) {
        Helper helper;
        helper.view = EpubChapterPass::makeHiddenView(m_pass->setting(), m_document->fileURL(),
                                                      m_helperObserver.get(), m_pass->host());
        m_helpers.push_back(helper);
    }
    for (int i = 0; i < count; ++i) {
        Helper &helper = m_helpers[i];
        if (!helper.view || helper.view->size() != view->size())
            continue;
        helper.chapterKey = m_chapterKey;
        helper.ready = false;
        helper.view->preparePageLike(*view, url, 0);
        helper.view->loadUrl(url, 0);
    }
}

void EpubSearch::helperLoaded(EPubWebView *view, bool ok)
{
    const auto found = std::find_if(m_helpers.begin(), m_helpers.end(),
                                    [view](const Helper &h) { return h.view == view; });
    if (!ok || found == m_helpers.end() || found->chapterKey != m_chapterKey ||
        view->currentUrl() != m_pass->currentUrl())
        return;
    const int serial = m_serial, key = m_chapterKey;
    QPointer<EPubWebView> guard(view);
    readHitsAndLayout(
        view,
        [this, serial, key, guard](const QString &hits, const QString &layout) {
            if (serial != m_serial || key != m_chapterKey || !guard || m_chapterLayout.isEmpty())
                return;
            // Only a page laid out as the pass's, with the same hits marked, gives its pictures.
            if (layout != m_chapterLayout || (!skim() && hits != m_chapterHits))
                return;
            for (Helper &helper : m_helpers)
                if (helper.view == guard && helper.chapterKey == key) {
                    helper.ready = true;
                    if (m_job && m_job->chapterKey == key) {
                        pictureNext(guard);
                        if (m_passWaitsForAHelper)
                            pictureNext(m_pass->view());
                    }
                }
        });
}

void EpubSearch::retireHelpers()
{
    for (Helper &helper : m_helpers)
        if (helper.view)
            EpubChapterPass::retireHiddenView(helper.view, this);
    m_helpers.clear();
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
    Q_UNUSED(chapter)
    const double W = std::max(1, view->width());
    auto job = std::make_shared<Job>();
    job->chapterKey = m_chapterKey;
    job->chapter = m_pageCountLoaded;
    // One screen page at a time: a view scrolls there once, is pictured once, and every hit of
    // that page is cut from the picture.
    for (const QJsonValue &v : hits) {
        if (!v.isObject())
            continue;
        const QJsonObject hit = v.toObject();
        const int page = screenPageOf(hit, W);
        if (job->pages.isEmpty() || job->pages.last()->page != page) {
            auto batch = std::make_shared<Batch>();
            batch->page = page;
            batch->index = int(job->pages.size());
            job->pages << batch;
            m_pending.push_back(batch);
        }
        job->pages.last()->hits << hit;
    }
    // The chapter ends once its results are out, in page order.
    auto end = std::make_shared<Batch>();
    end->chapterEnd = view;
    end->endsChapter = true;
    m_pending.push_back(end);
    const QString file = EPubWebView::splitAddress(m_pass->currentUrl()).file;
    const bool again = !m_chapterLayout.isEmpty() && file == m_lastPictured.file &&
                       m_chapterLayout == m_lastPictured.layout && m_chapterHits == m_lastPictured.hits &&
                       job->pages.size() == m_lastPictured.pages.size();
    m_nowPictured = {file, m_chapterHits, m_chapterLayout, {}};
    m_nowPictured.pages.resize(job->pages.size());
    if (job->pages.isEmpty() || again) {
        // The same pages as the chapter before: its pictures, with this chapter's records.
        for (const std::shared_ptr<Batch> &batch : std::as_const(job->pages)) {
            makeRecords(job->chapter, batch);
            batch->pictures = QtFuture::makeReadyFuture<QList<QByteArray>>(QList<QByteArray>(m_lastPictured.pages.at(batch->index)));
            batch->cut = true;
        }
        postDone();
        return;
    }
    m_job = job;
    pictureNext(view);
    pictureOnHelpers(job->chapterKey);
}

void EpubSearch::pictureOnHelpers(int chapterKey)
{
    for (const Helper &helper : m_helpers)
        if (helper.view && helper.ready && helper.chapterKey == chapterKey)
            pictureNext(helper.view);
}

bool EpubSearch::helpersLoadingOnly(int chapterKey) const
{
    bool loading = false;
    for (const Helper &helper : m_helpers) {
        if (!helper.view || helper.chapterKey != chapterKey)
            continue;
        if (helper.ready)
            return false;
        loading = true;
    }
    return loading;
}

void EpubSearch::pictureNext(EPubWebView *view)
{
    const std::shared_ptr<Job> job = m_job;
    if (!job || !view)
        return;
    if (job->busy.contains(view))
        return; // one page at a time: its next comes when this one is cut
    if (m_passWaitsForAHelper && view == m_pass->view() && helpersLoadingOnly(job->chapterKey))
        return; // it goes on once a helper is ready
    std::shared_ptr<Batch> batch;
    if (!job->again.isEmpty())
        batch = job->again.takeFirst();
    else if (job->next < job->pages.size())
        batch = job->pages.at(job->next++);
    if (!batch)
        return;
    job->busy.insert(view);
    picturePage(view, batch);
}

void EpubSearch::handBack(const std::weak_ptr<Job> &job, const std::shared_ptr<Batch> &batch,
                          const EPubWebView *taker)
{
    const std::shared_ptr<Job> j = job.lock();
    if (!j || j != m_job)
        return;
    j->busy.remove(taker);
    j->again << batch;
    if (m_pass->view())
        pictureNext(m_pass->view());
    pictureOnHelpers(j->chapterKey);
}

EpubSearch::PictureContext EpubSearch::pictureContext(EPubWebView *view) const
{
    return {m_serial, m_job->chapter, m_job, view, view};
}

bool EpubSearch::stillPicturing(const PictureContext &context, const std::shared_ptr<Batch> &batch)
{
    if (context.serial != m_serial)
        return false;
    if (!context.view) {
        handBack(context.job, batch, context.taker);
        return false;
    }
    return true;
}

void EpubSearch::picturePage(EPubWebView *view, const std::shared_ptr<Batch> &batch, int attempt)
{
    if (!m_job)
        return;
    const double W = std::max(1, view->width()), H = std::max(1, view->height());
    const PictureContext context = pictureContext(view);
    // The scroll and a mark of its own in one step, so the frame that shows the mark shows the
    // scroll: at once, whatever the chapter's style sheet says about scrolling. The page changes
    // the mark's colour itself a little later, for the frame the marked one is checked against.
    // The hits, marked at the page's start, are drawn in the same step by a view's first picture.
    const QColor mark = markColour(++m_markSerial);
    const QColor then = markColour(++m_markSerial);
    const QString scroll = QStringLiteral("drawSearchOnce(); ") + markScript(H, mark, then) +
                           QStringLiteral("window.scrollTo({left: %1, top: 0, behavior: 'instant'}); 1;")
                               .arg(float(batch->page * W));
    whenMarked(view, context.serial, {mark, then}, [this, context, batch, attempt, then, H](const QImage &screen, int seen) {
        if (!stillPicturing(context, batch))
            return;
        if (screen.isNull() && attempt + 1 < kMarkTries)
            return picturePage(context.view, batch, attempt + 1);
        if (screen.isNull())
            return cutHits(context.chapter, context.view, batch, screen);
        const QImage first = m_firstMarkedFilter ? m_firstMarkedFilter(screen) : screen;
        // A look that came after the page's own change of colour has no frame before it to
        // agree with: a mark is drawn anew for one.
        if (seen != 0)
            return settleFrame(context, batch, first, 0);
        whenMarked(context.view, context.serial, {then}, [this, context, batch, first, H](const QImage &next, int) {
            if (stillPicturing(context, batch))
                settled(context, batch, first, next, 0, H);
        });
    });
    view->evaluateJavaScript(scroll);
}

void EpubSearch::settleFrame(const PictureContext &context, const std::shared_ptr<Batch> &batch, const QImage &frame,
                             int round)
{
    const double H = std::max(1, context.view->height());
    const QColor mark = markColour(++m_markSerial);
    whenMarked(context.view, context.serial, {mark}, [this, context, batch, frame, round, H](const QImage &next, int) {
        if (stillPicturing(context, batch))
            settled(context, batch, frame, next, round, H);
    });
    context.view->evaluateJavaScript(markScript(H, mark) + QStringLiteral("1;"));
}

// The mark proves the scroll, not that the whole page is drawn: the engine may show a frame
// before all of the page's tiles are. A frame that agrees with the one after it, drawn for a
// mark of a colour of its own, is taken; a bounded number of new marks, then the last frame.
void EpubSearch::settled(const PictureContext &context, const std::shared_ptr<Batch> &batch, const QImage &frame,
                         const QImage &next, int round, double H)
{
    if (!next.isNull() && sameFrame(frame, next, H))
        return cutHits(context.chapter, context.view, batch, withoutMark(next, H));
    // A frame that differs is compared with the next in turn; a wait for the new mark that ran
    // out leaves the frame before to be compared again.
    const QImage last = next.isNull() ? frame : next;
    if (!next.isNull())
        ++m_changedFrames;
    if (round + 1 < kSettleTries)
        return settleFrame(context, batch, last, round + 1);
    ++m_unsettledPictures;
    cutHits(context.chapter, context.view, batch, withoutMark(last, H));
}

QImage EpubSearch::grabView(EPubWebView *view)
{
    m_grabbing = true;
    // The page is drawn by the engine view's quick widget: its own read of the frame is the
    // page as shown, without a drawing of the widgets around it into a pixmap and its copy.
    QImage picture;
    if (auto *frames = qobject_cast<QQuickWidget *>(view->sysWebView()->focusProxy())) {
        picture = frames->grabFramebuffer();
        // It is read in device pixels without saying their ratio, which the mark and the cuts
        // rely on.
        if (!picture.isNull() && frames->width() > 0)
            picture.setDevicePixelRatio(double(picture.width()) / frames->width());
    }
    if (picture.isNull())
        picture = view->sysWebView()->grab().toImage();
    m_grabbing = false;
    return picture;
}

// The frame that shows a scroll carries its mark: the view is looked at after every frame the
// page draws from the call on, and a last time when the wait's bound is reached; a wait that
// never saw the mark ends with a null picture, as does one whose view went. The mark is drawn
// after the call, so its frame cannot come before the watch; a look at the view as it shows at
// the call would see the mark before, and cost a whole drawing of the view for nothing.
void EpubSearch::whenMarked(EPubWebView *view, int serial, const QList<QColor> &marks,
                            std::function<void(const QImage &, int)> done)
{
    struct Wait {
        QMetaObject::Connection frames;
        std::function<void(const QImage &, int)> done;
        bool over = false;
        bool queued = false; // a look is on its way: it takes the view as it is when it runs
    };
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    QPointer<EPubWebView> guard(view);
    const double pageHeight = std::max(1, view->height());
    const QRect area = markArea(pageHeight, view->sysWebView()->devicePixelRatioF());
    // The frame connection holds the wait until it ends; the time-out holds it until it fires.
    const auto look = [this, guard, serial, marks, area](const std::shared_ptr<Wait> &wait, bool last) {
        if (wait->over)
            return;
        wait->queued = false;
        QImage now;
        int seen = -1;
        const bool live = serial == m_serial && guard;
        if (live) {
            // The whole view is taken at every look: a picture of a small area of it costs the
            // engine's view a whole drawing all the same, and the frame that shows the mark is
            // then the picture itself.
            now = grabView(guard);
            for (qsizetype i = 0; i < marks.size() && seen < 0; ++i)
                if (showsMark(now, area, marks.at(i)))
                    seen = int(i);
            if (seen < 0) {
                if (!last)
                    return;
                ++m_timedOutMarks;
                now = QImage();
            }
        }
        wait->over = true;
        QObject::disconnect(wait->frames);
        const auto finish = std::move(wait->done);
        if (serial == m_serial)
            finish(now, seen);
    };
    QTimer::singleShot(kMarkWaitMs, this, [look, wait] { look(wait, true); });
    // An automatic connection: the engine's quick widget draws its scene on the main thread, so
    // the call comes at once, inside the drawing; were a frame drawn on another thread, the call
    // would be queued to the main thread, which alone reads the grab flag and the wait.
    if (QQuickWindow *frames = frameWindow(view->sysWebView()))
        wait->frames = QObject::connect(frames, &QQuickWindow::afterRendering, this, [this, look, wait] {
            // Taking a picture draws the view once more: that is no new frame of the page.
            // Frames drawn while a look waits to run are all seen by that one look.
            if (m_grabbing || wait->queued)
                return;
            wait->queued = true;
            // The frame is looked at after its drawing is over, not inside it.
            QMetaObject::invokeMethod(this, [look, wait] { look(wait, false); }, Qt::QueuedConnection);
        });
}

void EpubSearch::makeRecords(int chapter, const std::shared_ptr<Batch> &batch)
{
    const int chapterPage = m_document->transPageToDB(chapter) + 1;
    for (const QJsonObject &hit : std::as_const(batch->hits)) {
        QVariantMap record = hit.toVariantMap();
        if (!m_document->md5real().isEmpty())
            record.insert(QStringLiteral("md5"), m_document->md5real());
        record.insert(QStringLiteral("page"), chapterPage);
        record.insert(QStringLiteral("bookpage"), m_bookpageCountLoaded + batch->page + 1);
        batch->records << record;
    }
}

void EpubSearch::cutHits(int chapter, EPubWebView *view, const std::shared_ptr<Batch> &batch, const QImage &screen)
{
    const double W = std::max(1, view->width()), H = std::max(1, view->height());
    const int p = batch->page;
    makeRecords(chapter, batch);
    // This page's pictures, cut and encoded on the pool while the view draws its next screen;
    // they are posted in order as they are done.
    QList<QPair<QRectF, QSizeF>> cuts;
    for (const QJsonObject &hit : std::as_const(batch->hits)) {
        const QJsonObject box = hit.value(QStringLiteral("_offset")).toObject();
        const float left = float(box.value(QStringLiteral("left")).toDouble());
        const float top = float(box.value(QStringLiteral("top")).toDouble());
        const float width = float(box.value(QStringLiteral("width")).toDouble());
        const float height = float(box.value(QStringLiteral("height")).toDouble());
        const double x = left - float(p * W);
        if (skim())
            cuts << qMakePair(QRectF(0, 0, W, H), QSizeF(400 * W / H, 400));
        else
            cuts << qMakePair(hitRect(x, top, width, height, W, H), QSizeF(700, 154));
    }
    if (screen.isNull()) {
        // No frame showed this page: its results go without pictures.
        batch->pictures = QtFuture::makeReadyFuture<QList<QByteArray>>(QList<QByteArray>(cuts.size()));
        ++m_unpicturedPages;
    } else {
        // One pool task a hit: a page of many hits, often the chapter's last, waits for the
        // slowest of its pictures rather than for all of them one after the other.
        batch->pictures = QtConcurrent::mappedReduced<QList<QByteArray>>(
            cuts,
            [screen](const QPair<QRectF, QSizeF> &cut) {
                const QImage own = screen; // each thread reads the shared picture through its own copy
                return hitPng(renderHit(own, cut.second, cut.first));
            },
            [](QList<QByteArray> &out, const QByteArray &png) { out << png; }, QtConcurrent::OrderedReduce);
    }
    batch->cut = true;
    ++m_drawnPages;
    if (view != m_pass->view())
        ++m_helperPictures;
    batch->pictures.then(this, [this](const QList<QByteArray> &) { postDone(); });
    if (m_job)
        m_job->busy.remove(view);
    // The next screen is asked for at once: the view draws it while these pictures are made.
    pictureNext(view);
}

// Posts the results whose pictures are done, in the order their pages were taken, and ends a
// chapter once all its results are out.
void EpubSearch::postDone()
{
    if (m_posting)
        return; // an observer's reaction to a result came back here: the loop below goes on
    if (m_holding)
        return; // the pause before the chapter's results: they are posted as it ends
    m_posting = true;
    while (!m_pending.empty()) {
        const std::shared_ptr<Batch> batch = m_pending.front();
        if (!batch->endsChapter && (!batch->cut || !batch->pictures.isFinished()))
            break;
        m_pending.pop_front();
        if (batch->endsChapter) {
            m_posting = false;
            m_job.reset();
            // The pictures are kept for the next chapter only when it shows the same file.
            const QString next = EPubWebView::splitAddress(m_pass->chapterUrl(m_pass->currentChapter() + 1)).file;
            m_lastPictured = next == m_nowPictured.file ? std::move(m_nowPictured) : Pictured{};
            m_nowPictured = {};
            chapterFinished(batch->chapterEnd);
            return;
        }
        const QList<QByteArray> pictures = batch->pictures.result();
        const int serial = m_serial;
        if (batch->index < m_nowPictured.pages.size())
            m_nowPictured.pages[batch->index] = pictures;
        // A page without pictures is drawn afresh by a next chapter of the same file.
        if (std::any_of(pictures.cbegin(), pictures.cend(), [](const QByteArray &p) { return p.isEmpty(); }))
            m_nowPictured.file.clear();
        for (qsizetype i = 0; i < batch->records.size(); ++i) {
            QVariantMap record = batch->records.at(i);
            if (!pictures.value(i).isEmpty())
                record.insert(QStringLiteral("image"), pictures.value(i));
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("AppendSearchResult"), m_container.data(), record);
            if (serial != m_serial)
                break; // an observer stopped the search (and let the rest go)
        }
    }
    m_posting = false;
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
    retireHelpers();
    if (m_finishHandler)
        m_finishHandler(stopped);
}
