// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RovaWebView.h"

#include <QContextMenuEvent>
#include <QWebEngineScript>

RovaWebPage::RovaWebPage(RovaWebView *view) : BrowsingPage(view), m_view(view) {}

bool RovaWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!BrowsingPage::acceptNavigationRequest(url, type, isMainFrame))
        return false;
    return m_view->acceptNavigation(url, type, isMainFrame);
}

RovaWebView::RovaWebView(QWidget *parent) : QWebEngineView(parent)
{
    setPage(new RovaWebPage(this));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (!m_ownDelegate)
            return;
        if (ok && m_finish)
            m_finish(this);
        else if (!ok && m_fail)
            m_fail(this, QStringLiteral("The page did not load"));
    });
}

namespace {

double numberOf(const QVariant &v)
{
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? d : 0;
}

} // namespace

void RovaWebView::runOwnScript(const QString &script, std::function<void(const QVariant &)> done)
{
    if (done)
        page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, std::move(done));
    else
        page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

void RovaWebView::windowSize(std::function<void(QSizeF)> done)
{
    runOwnScript(QStringLiteral("[String(window.innerWidth), String(window.innerHeight)]"),
                 [done = std::move(done)](const QVariant &v) {
                     const QVariantList l = v.toList();
                     done(QSizeF(numberOf(l.value(0)), numberOf(l.value(1))));
                 });
}

void RovaWebView::scrollOffset(std::function<void(QPointF)> done)
{
    runOwnScript(QStringLiteral("[String(window.pageXOffset), String(window.pageYOffset)]"),
                 [done = std::move(done)](const QVariant &v) {
                     const QVariantList l = v.toList();
                     done(QPointF(numberOf(l.value(0)), numberOf(l.value(1))));
                 });
}

void RovaWebView::setFinishLoadBlock(FinishBlock block)
{
    if (!block)
        return;
    m_finish = std::move(block);
    m_ownDelegate = true;
    m_delegate = {};
}

void RovaWebView::setFailLoadBlock(FailBlock block)
{
    if (!block)
        return;
    m_fail = std::move(block);
    m_ownDelegate = true;
    m_delegate = {};
}

void RovaWebView::setShouldStartLoadBlock(ShouldStartBlock block)
{
    if (!block)
        return;
    m_shouldStart = std::move(block);
    m_ownDelegate = true;
    m_delegate = {};
}

void RovaWebView::setNavigationDelegate(NavigationDelegate delegate)
{
    m_delegate = std::move(delegate);
    if (m_delegate)
        m_ownDelegate = false;
}

bool RovaWebView::acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type,
                                   bool isMainFrame)
{
    if (m_delegate)
        return m_delegate(url, type, isMainFrame);
    if (m_ownDelegate && m_shouldStart && isMainFrame)
        return m_shouldStart(this, url);
    return true;
}

void RovaWebView::contextMenuEvent(QContextMenuEvent *event)
{
    // The page's own menu stays off: the browser offers its own for links and pictures.
    event->accept();
    emit contextMenuAsked(event->pos());
}
