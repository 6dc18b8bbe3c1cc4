// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubChapterPass.h"

#include "EPubWebView.h"

#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {
const char *const kUnseenProperty = "epubUnseenChapterView";
}

EpubChapterPass::EpubChapterPass(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // The delay and pauses are kept as asked: a coarse timer may fire a twentieth early.
    m_timer->setTimerType(Qt::PreciseTimer);
}

EpubChapterPass::~EpubChapterPass()
{
    stop();
}

void EpubChapterPass::setChapters(const QStringList &chapters, const QString &cover)
{
    m_chapters = chapters;
    m_cover = cover;
}

void EpubChapterPass::start(const Setting &setting, double delaySeconds)
{
    stop();
    m_setting = setting;
    m_startIndex += int(m_chapters.size());
    // Beside a reading page that is loading, the first chapter's page waits too; the view is
    // made at once all the same (it loads nothing yet), so the pass shows it is under way.
    const bool besideReading = loadingReadingPage() != nullptr;
    makeView();
    m_state = State::Waiting;
    const int first = m_startIndex;
    m_timer->disconnect();
    connect(m_timer, &QTimer::timeout, this, [this, first] { loadPage(first); });
    m_timer->start(std::max(0, int(delaySeconds * 1000)));
    if (!besideReading)
        prepare(0);
}

void EpubChapterPass::stop()
{
    m_timer->stop();
    m_timer->disconnect();
    QObject::disconnect(m_holdConnection);
    m_heldRequest = -1;
    m_state = State::Idle;
    m_current = -1;
    m_currentUrl.clear();
    retireView();
}

EPubWebView *EpubChapterPass::makeHiddenView(const Setting &setting, const QString &bookFolder,
                                              EPubWebViewDelegate *observer, QWidget *host)
{
    auto *view = new EPubWebView(host);
    // Told apart from the pages a reader sees in the same host.
    view->setProperty(kUnseenProperty, true);
    if (host) {
        // Its page too: assistive technology tells the page read from the ones measured.
        view->setAccessibleName(QStringLiteral("Book chapter being measured"));
        view->sysWebView()->setAccessibleName(view->accessibleName());
        view->move(0, 0);
        view->lower();
    } else {
        view->setAttribute(Qt::WA_DontShowOnScreen);
    }
    view->resize(setting.size.toSize());
    view->setFontSize(setting.fontSize);
    view->setFontName(setting.fontName);
    view->setMarginPro(setting.marginPro);
    view->setBookFolder(bookFolder);
    view->setControllerThatObserves(observer);
    view->show();
    // Never on screen, yet laid out and scripted as a page in view: a page the engine takes
    // for hidden has its timers held back, and every chapter would wait for them.
    view->sysWebView()->page()->setVisible(true);
    // Nobody sees its first frame: its chapter is laid out whole at once, not first screen first.
    QWebEngineScript measured;
    measured.setName(QStringLiteral("epub-measured"));
    measured.setInjectionPoint(QWebEngineScript::DocumentCreation);
    measured.setWorldId(QWebEngineScript::ApplicationWorld);
    measured.setRunsOnSubFrames(false);
    measured.setSourceCode(QStringLiteral("window.quillsMeasured = true;"));
    view->sysWebView()->page()->scripts().insert(measured);
    return view;
}

void EpubChapterPass::retireHiddenView(EPubWebView *view, QObject *receiver)
{
    // No further answers reach the observer; the engine lets go of the page a little later.
    view->setControllerThatObserves(nullptr);
    view->disconnect(receiver);
    view->hide();
    view->deleteLater();
}

void EpubChapterPass::makeView()
{
    retireView();
    m_view = makeHiddenView(m_setting, m_bookFolder, this, m_host);
}

void EpubChapterPass::retireView()
{
    if (!m_view)
        return;
    EPubWebView *old = m_view;
    m_view = nullptr;
    retireHiddenView(old, this);
}

void EpubChapterPass::loadPage(int request)
{
    if (request < m_startIndex || m_state == State::Idle)
        return; // an earlier pass's request
    const int chapter = request - m_startIndex;
    if (chapter >= m_chapters.size()) {
        m_state = State::Idle;
        m_current = -1;
        retireView();
        if (finished)
            finished();
        return;
    }
    if (EPubWebView *reading = loadingReadingPage(); reading && holdFor(reading, request))
        return;
    QObject::disconnect(m_holdConnection);
    m_heldRequest = -1;
    if (!m_view)
        makeView();
    m_current = chapter;
    m_currentUrl = m_chapters.at(chapter);
    m_state = State::Loading;
    m_timer->disconnect();
    connect(m_timer, &QTimer::timeout, this, [this, request] {
        if (m_state != State::Loading || request - m_startIndex != m_current)
            return;
        // The chapter never reported: it counts as a failed load, and the view that may still
        // be busy with it is replaced so the next chapter is not queued behind it.
        const int base = m_startIndex;
        hand(false);
        if (base == m_startIndex && m_state != State::Idle)
            makeView();
    });
    m_timer->start(m_timeoutMs);
    m_view->loadUrl(m_currentUrl, chapterType(m_currentUrl));
}

EPubWebView *EpubChapterPass::loadingReadingPage() const
{
    if (!m_host)
        return nullptr;
    const QList<EPubWebView *> views = m_host->findChildren<EPubWebView *>();
    for (EPubWebView *v : views) {
        if (v != m_view && !v->property(kUnseenProperty).toBool() && v->isVisible() && v->inLoading())
            return v;
    }
    return nullptr;
}

bool EpubChapterPass::holdFor(EPubWebView *reading, int request)
{
    if (m_heldRequest != request) {
        m_heldRequest = request;
        m_heldSince.start();
    }
    const qint64 left = kReadingHoldMs - m_heldSince.elapsed();
    if (left <= 0)
        return false; // the page never finished: the pass goes on beside it rather than never ending
    QObject::disconnect(m_holdConnection);
    m_holdConnection = connect(reading, &EPubWebView::loadedWithSuccess, this, [this, request] {
        QObject::disconnect(m_holdConnection);
        // The page goes on drawing its highlights and note line just after its load.
        m_timer->disconnect();
        connect(m_timer, &QTimer::timeout, this, [this, request] { loadPage(request); });
        m_timer->start(kChapterPauseMs);
    });
    m_timer->disconnect();
    connect(m_timer, &QTimer::timeout, this, [this, request] { loadPage(request); });
    m_timer->start(int(left));
    return true;
}

void EpubChapterPass::webViewLoadedWithSuccess(EPubWebView *view, bool ok)
{
    if (view != m_view || m_state != State::Loading || view->currentUrl() != m_currentUrl)
        return;
    m_timer->stop();
    hand(ok);
}

void EpubChapterPass::hand(bool loaded)
{
    m_state = State::Handed;
    m_timer->stop();
    if (chapterLoaded)
        chapterLoaded(m_current, m_view, loaded);
}

void EpubChapterPass::chapterDone()
{
    if (m_state != State::Handed)
        return;
    m_state = State::Pausing;
    const int next = m_startIndex + m_current + 1;
    m_timer->disconnect();
    connect(m_timer, &QTimer::timeout, this, [this, next] { loadPage(next); });
    m_timer->start(kChapterPauseMs);
    prepare(m_current + 1);
}

void EpubChapterPass::prepare(int chapter)
{
    // The chapter's page is made while the pass waits, so its load does not wait for it.
    if (m_view && chapter < m_chapters.size())
        m_view->preparePage(m_chapters.at(chapter), chapterType(m_chapters.at(chapter)));
}
