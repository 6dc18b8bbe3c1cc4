// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteWebView.h"

#include "NoteHtml.h"
#include "WebBase.h"

#include <QFile>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>

namespace {

// Loads only our own pages; anything else (a clicked link, a redirect) goes to the owner.
class NotePage final : public QWebEnginePage
{
public:
    NotePage(QWebEngineProfile *profile, NoteWebView *view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked) {
            emit m_view->linkActivated(url);
            return false;
        }
        return isMainFrame && url.scheme() == NoteHtml::kScheme && url.toString().startsWith(m_view->baseUrl());
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    NoteWebView *m_view;
};

} // namespace

NoteWebView::NoteWebView(QWidget *parent) : QWebEngineView(parent), m_bridge(new NoteWebBridge(this))
{
    setAccessibleName(QStringLiteral("Note web content"));
    setContextMenuPolicy(Qt::NoContextMenu);
    auto *page = new NotePage(WebBase::profile(), this);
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

void NoteWebView::loadPage(const QString &folder, const QString &file)
{
    if (!m_base.isEmpty())
        WebBase::stopServing(m_base);
    m_base = WebBase::serveFolder(folder);
    load(QUrl(m_base + file));
}
