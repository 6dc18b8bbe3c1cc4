// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteWebView.h"

#include "NoteHtml.h"
#include "NotePage.h"
#include "WebBase.h"

#include <QColor>
#include <QFile>
#include <QPageLayout>
#include <QPageRanges>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace {

// Loads only our own pages. A clicked link goes to the owner, or is followed inside the
// folder when the options say so; frames inside the page only when they allow them.
class NoteEnginePage final : public QWebEnginePage
{
public:
    NoteEnginePage(QWebEngineProfile *profile, NoteWebView *view, const NotePage::Options &options)
        : QWebEnginePage(profile, view), m_view(view), m_options(options)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // A page that is ready says so by going to this address, which is never loaded.
        if (url.toString().contains(QLatin1String("RenderView/FinishLoading"))) {
            emit m_view->pageCall(QStringLiteral("RenderView/FinishLoading"), {});
            return false;
        }
        if (type == NavigationTypeLinkClicked && !m_options.followLinksInFolder) {
            emit m_view->linkActivated(url);
            return false;
        }
        const bool ours = !m_view->baseUrl().isEmpty() && url.scheme() == NoteHtml::kScheme &&
                          url.toString().startsWith(m_view->baseUrl());
        if (isMainFrame || !m_options.blankFrames)
            return isMainFrame && ours;
        return ours || url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("javascript");
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    NoteWebView *m_view;
    NotePage::Options m_options;
};

// A note web view as a NotePage: a child of its view, so it goes with it.
class NoteWebPage final : public NotePage
{
public:
    explicit NoteWebPage(NoteWebView *view) : NotePage(view), m_view(view)
    {
        connect(view, &NoteWebView::pageCall, this, &NotePage::pageCall);
        connect(view, &NoteWebView::linkActivated, this, &NotePage::linkActivated);
        connect(view, &QWebEngineView::loadStarted, this, &NotePage::loadStarted);
        connect(view, &QWebEngineView::loadFinished, this, &NotePage::loadFinished);
        connect(view, &QWebEngineView::urlChanged, this, &NotePage::urlChanged);
    }
    QWidget *view() const override { return m_view; }
    void setNoteHtml(const QString &html) override { m_view->setNoteHtml(html); }
    QString baseUrl() const override { return m_view->baseUrl(); }
    QUrl url() const override { return m_view->url(); }
    void registerObject(const QString &name, QObject *object) override
    {
        m_view->page()->webChannel()->registerObject(name, object);
    }
    void setBackgroundColor(const QColor &colour) override { m_view->page()->setBackgroundColor(colour); }
    bool canGoBack() const override { return m_view->history()->canGoBack(); }
    bool canGoForward() const override { return m_view->history()->canGoForward(); }
    void back() override { m_view->back(); }
    void forward() override { m_view->forward(); }
    void printToPdf(const QPageLayout &layout, const QPageRanges &ranges,
                    std::function<void(const QByteArray &)> done) override
    {
        m_view->page()->printToPdf(std::move(done), layout, ranges);
    }
    void loadPage(const QString &folder, const QString &file, const QString &fragment) override
    {
        m_view->loadPage(folder, file, fragment);
    }
    void runScript(const QString &script, std::function<void(const QVariant &)> done, bool ownWorld) override
    {
        const quint32 world = ownWorld ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld;
        if (done)
            m_view->page()->runJavaScript(script, world, std::move(done));
        else
            m_view->page()->runJavaScript(script, world);
    }

private:
    NoteWebView *m_view;
};

} // namespace

void NoteWebView::installAsNotePages()
{
    NotePage::setMaker([](QWidget *parent, const NotePage::Options &options) -> NotePage * {
        return new NoteWebPage(new NoteWebView(parent, options));
    });
}

NoteWebView::NoteWebView(QWidget *parent, const NotePage::Options &options)
    : QWebEngineView(parent), m_bridge(new NoteWebBridge(this))
{
    setAccessibleName(QStringLiteral("Note web content"));
    setContextMenuPolicy(Qt::NoContextMenu);
    auto *page = new NoteEnginePage(WebBase::profile(), this, options);
    page->setBackgroundColor(Qt::transparent);
    auto *channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("bridge"), m_bridge);
    page->setWebChannel(channel);
    setPage(page);
    connect(m_bridge, &NoteWebBridge::called, this, &NoteWebView::pageCall);
    // After the load's own repaints, so the window composes the render widget by then.
    connect(this, &QWebEngineView::loadFinished, this,
            [this] { QTimer::singleShot(0, this, [this] { reviveRenderWidget(); }); });
}

// The engine makes its render widget (a Qt Quick widget) only when the first page starts
// loading. When that happens inside a window already on screen, the widget is shown before
// the window composes such widgets, sets up no render target and stays blank until the next
// resize or show. Showing it once more after the first load lets it start rendering.
void NoteWebView::reviveRenderWidget()
{
    QWidget *render = focusProxy();
    if (!render || render == m_revived || !render->isVisible())
        return;
    m_revived = render;
    const bool focused = render->hasFocus();
    render->hide();
    render->show();
    if (focused)
        render->setFocus();
}

NoteWebView::~NoteWebView()
{
    if (!m_base.isEmpty())
        WebBase::stopServing(m_base);
}

void NoteWebView::setNoteHtml(const QString &html)
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString page = NoteHtml::richNoteTemplate(NoteHtml::sanitize(html), NoteHtml::needsMathJax(html));
    QFile out(m_dir->filePath(QStringLiteral("index.html")));
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(page.toUtf8());
    out.close();
    loadPage(m_dir->path(), QStringLiteral("index.html"));
}

void NoteWebView::loadPage(const QString &folder, const QString &file, const QString &fragment)
{
    if (!m_base.isEmpty())
        WebBase::stopServing(m_base);
    m_base = WebBase::serveFolder(folder);
    QUrl url(m_base);
    url.setPath(url.path() + file);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    load(url);
}
