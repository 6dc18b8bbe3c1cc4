// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RovaWebView.h"

#include <platform/web/WebBrowsing.h>

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEngineScript>
#include <QWebEngineSettings>

RovaWebPage::RovaWebPage(RovaWebView *view) : BrowsingPage(view), m_view(view) {}

bool RovaWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // A page on this computer: the view's delegate alone tells one the user asked for from a
    // page's own move there.
    if (isMainFrame && m_view->opensLocalPages() && WebBrowsing::isLocalPageAddress(url))
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame)
               && m_view->acceptNavigation(url, type, isMainFrame);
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

void RovaWebView::setOpensLocalPages(bool on)
{
    m_opensLocalPages = on;
    page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, on);
}

bool RovaWebView::event(QEvent *event)
{
    // The engine draws the page in a child widget of its own, which takes the input (a new one
    // when the page moves to another process).
    if (event->type() == QEvent::ChildAdded)
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            child->installEventFilter(this);
    return QWebEngineView::event(event);
}

bool RovaWebView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (auto *mouse = static_cast<QMouseEvent *>(event); mouse->button() == Qt::LeftButton) {
            QWidget *from = watched->isWidgetType() ? static_cast<QWidget *>(watched) : nullptr;
            const QPointF at = mouse->position();
            m_gesturePoint = from && from != this ? QPointF(from->mapTo(this, at.toPoint())) : at;
            startGesture();
        }
        break;
    case QEvent::KeyPress:
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            m_gesturePoint.reset();
            startGesture();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void RovaWebView::startGesture()
{
    m_userActed.start();
    ++m_gesture;
    m_gestureUsed = false;
}

bool RovaWebView::userJustActed() const
{
    // The navigation follows the click at once; a second is ample on a busy machine.
    return m_userActed.isValid() && m_userActed.elapsed() < 1000;
}

void RovaWebView::linkOfLastGesture(std::function<void(const QUrl &)> done)
{
    if (!userJustActed() || m_gestureUsed) {
        done({});
        return;
    }
    // The element under the point the click let go of (the page's own pixels are the view's
    // divided by its zoom), or the element that has the keys; then the link it lies in.
    const qreal zoom = zoomFactor() > 0 ? zoomFactor() : 1.0;
    const QPointF at = m_gesturePoint.value_or(QPointF()) / zoom;
    const QString script =
        QStringLiteral("(function (byKey, x, y) {"
                       " var e = byKey ? document.activeElement : document.elementFromPoint(x, y);"
                       " var a = e && e.closest ? e.closest('a[href]') : null;"
                       " return a && typeof a.href === 'string' ? a.href : ''; })(%1, %2, %3)")
            .arg(m_gesturePoint ? QStringLiteral("false") : QStringLiteral("true"))
            .arg(at.x())
            .arg(at.y());
    const quint64 gesture = m_gesture;
    QPointer<RovaWebView> self = this;
    runOwnScript(script, [self, gesture, done = std::move(done)](const QVariant &v) {
        // A later gesture, or this one used meanwhile by another move, allows nothing here.
        if (!self || self->m_gesture != gesture || self->m_gestureUsed) {
            done({});
            return;
        }
        done(QUrl(v.toString()));
    });
}
