// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WindowDragDrop.h"

#include "HostDragDrop.h"
#include "QlPanes.h"
#include "UIKitBridgeAppDelegate.h"

#include <QPointer>
#include <QWidget>

WindowDragDrop WindowDragDrop::attach(UIKitBridgeAppDelegate *delegate, QWidget *host)
{
    // The panes are asked at each drag, so the views never hold on to a pane that went away.
    QPointer<UIKitBridgeAppDelegate> window = delegate;
    auto *hostView = new QlUIKitView(host, [window]() -> QlDropTarget * {
        return window ? dynamic_cast<QlDropTarget *>(window->rootViewController()) : nullptr;
    });
    QlUIKitView::SourceTests tests;
    tests.documentView = [window]() -> QObject * {
        QlDocumentPane *pane = window ? window->readerController() : nullptr;
        return pane ? pane->currentBookViewController() : nullptr;
    };
    hostView->setSourceTests(std::move(tests));
    QlDragSourceView::WindowServices services;
    services.nodeDragMode = [window](QObject *poster) {
        QlStudyBoard *board = window ? window->zizidozevuController() : nullptr;
        return board ? board->nodeDragModeFrom(poster) : 0;
    };
    services.selectionData = [window] {
        QlDocumentPane *pane = window ? window->readerController() : nullptr;
        return pane ? pane->selectionData() : QVariantMap();
    };
    return {hostView, new QlDragSourceView(hostView, std::move(services))};
}

QlUIKitView *UIKitBridgeAppDelegate::hostView() const
{
    return static_cast<QlUIKitView *>(m_hostView.data());
}

QlDragSourceView *UIKitBridgeAppDelegate::dragSourceView() const
{
    return static_cast<QlDragSourceView *>(m_dragSource.data());
}
