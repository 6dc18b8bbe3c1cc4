// SPDX-License-Identifier: AGPL-3.0-or-later
// Rich-note pages of the window: pictures rendered behind the other views, one renderer per
// request key, and the page panel that slides in from below.
#include "QlUIRootViewController.h"

#include <editor/RichRenderMap.h>
#include <editor/RichViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/web/RichNoteRenderer.h>
#include <widgets/QlWidgetHost.h>

#include <QWidget>

// The map is created at the first request and kept in m_htmlRenderMap, so later requests reach the
// same renderers instead of starting a second set.
RichRenderMap *QlUIRootViewController::htmlRenderMap()
{
    if (!m_htmlRenderMap)
        m_htmlRenderMap = new RichRenderMap(view(), this);
    return m_htmlRenderMap;
}

// Null means that no page is open. The cast is unchecked, so nothing but a RichViewController may
// be stored in m_richViewController.
RichViewController *QlUIRootViewController::richViewController() const
{
    return static_cast<RichViewController *>(m_richViewController.data());
}

void QlUIRootViewController::registerRichViewObservers()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("RenderRichView"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                htmlRenderMap()->renderRichView(n.userInfo);
                        });
    center->addObserver(this, QStringLiteral("OpenRichView"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                openRichView(n.userInfo);
                        });
    center->addObserver(this, QStringLiteral("CloseRichView"), nullptr,
                        [this](const Notification &n) {
                            // The page itself may ask to be closed, as the notification's object.
                            // With no page open, a notification without an object matches as well
                            // (null against null), and closeRichView() then returns at once.
                            if (n.object == m_richViewController.data() || ownWindow(n))
                                closeRichView();
                        });
}

void QlUIRootViewController::openRichView(const QVariantMap &info)
{
    // Marked before the browser check below, so a request that ends there counts as taken too.
    info.value(QStringLiteral("ack")).value<RichRenderReply>().markTaken();
    closeRichView();
    // The browser on screen keeps the window: no page over it.
    if (browserOnScreen())
        return;
    QWidget *root = view();
    auto *panel = new RichViewController(this);
    m_richViewController = panel;
    QWidget *v = panel->view();
    v->setParent(root);
    // The page starts one height below the window: in a root of 800 by 600 it stands at (0, 600)
    // and slides up to (0, 0).
    v->setGeometry(root->rect().translated(0, root->height()));
    v->show();
    v->raise();
    ViewAnimation::animateGeometry(v, root->rect(), 300);
    const QColor text = QlWidgetHost::shared()->defaultTextColor();
    panel->setStartInfo({{QStringLiteral("html"), RichRenderMap::pageForRequest(info, text, nullptr, true)},
                         {QStringLiteral("respath"), info.value(QStringLiteral("respath"))}});
}

void QlUIRootViewController::closeRichView()
{
    RichViewController *panel = richViewController();
    if (!panel)
        return;
    // Cleared before the slide, so a second close finds nothing to do and a new page can open
    // while this one leaves. The local pointer keeps the old panel for the deletion at the end.
    m_richViewController = nullptr;
    QWidget *v = panel->view();
    const QRect below = view()->rect().translated(0, view()->height());
    ViewAnimation::animateGeometry(v, below, 300, [panel] { panel->deleteLater(); });
}
