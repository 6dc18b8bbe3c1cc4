// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WindowDragDrop.h"

#include "HostDragDrop.h"
#include "QlPanes.h"
#include "UIKitBridgeAppDelegate.h"

#include <QPointer>
#include <QWidget>

namespace {

// Whether a drag's source object is the view or lies inside it (a web view drags from the
// view itself or from one of its own children).
bool isInside(QObject *source, const QWidget *view)
{
    // browserPage() in attach() gives null while no page is on screen, and nothing can lie inside
    // that.
    if (!view)
        return false;
    // The walk starts at the source itself, so the view counts as inside itself; a null source
    // gives false. A button in a frame in the view is found on the third comparison: button,
    // frame, view.
    for (QObject *o = source; o; o = o->parent())
        if (o == view)
            return true;
    return false;
}

} // namespace

// Builds both views and gives them their questions as lambdas. Each lambda holds the guarded
// window pointer by value, so once the delegate is gone it answers null, false, 0 or an empty map.
WindowDragDrop WindowDragDrop::attach(UIKitBridgeAppDelegate *delegate, QWidget *host)
{
    // The panes are asked at each drag, so the views never hold on to a pane that went away.
    QPointer<UIKitBridgeAppDelegate> window = delegate;
    // Being a drop target is a matter of the root controller's run-time type, hence the dynamic
    // cast; null means there is no target for the drop.
    auto *hostView = new QlUIKitView(host, [window]() -> QlDropTarget * {
        return window ? dynamic_cast<QlDropTarget *>(window->rootViewController()) : nullptr;
    });
    QlUIKitView::SourceTests tests;
    tests.documentView = [window]() -> QObject * {
        QlDocumentPane *pane = window ? window->readerController() : nullptr;
        return pane ? pane->currentBookViewController() : nullptr;
    };
    // Shared by the two browser tests below, which take copies of it: they are called long after
    // this function's locals have ended.
    auto browserPage = [window]() -> QWidget * {
        QlRootController *root = window ? window->rootViewController() : nullptr;
        return root ? root->browserPageOnScreen() : nullptr;
    };
    tests.browserOnScreen = [browserPage] { return browserPage() != nullptr; };
    tests.insideBrowserWebView = [browserPage](QObject *source) {
        return isInside(source, browserPage());
    };
    tests.showsEpub = [window] {
        QlDocumentPane *pane = window ? window->readerController() : nullptr;
        return pane && pane->currentDocumentIsEpub();
    };
    tests.insideEpubPage = [window](QObject *source) {
        QlDocumentPane *pane = window ? window->readerController() : nullptr;
        return pane && isInside(source, pane->currentEpubPageView());
    };
    hostView->setSourceTests(std::move(tests));
    QlDragSourceView::WindowServices services;
    services.nodeDragMode = [window](QObject *poster) {
        QlStudyBoard *board = window ? window->zizidozevuController() : nullptr;
        return board ? board->nodeDragModeFrom(poster) : 0;
    };
    // An empty map stands for no selection when there is no pane.
    services.selectionData = [window] {
        QlDocumentPane *pane = window ? window->readerController() : nullptr;
        return pane ? pane->selectionData() : QVariantMap();
    };
    return {hostView, new QlDragSourceView(hostView, std::move(services))};
}

// The cast is unchecked, so m_hostView must hold nothing but the QlUIKitView made by attach();
// null passes through as null. The same goes for dragSourceView() and its pointer.
QlUIKitView *UIKitBridgeAppDelegate::hostView() const
{
    return static_cast<QlUIKitView *>(m_hostView.data());
}

QlDragSourceView *UIKitBridgeAppDelegate::dragSourceView() const
{
    return static_cast<QlDragSourceView *>(m_dragSource.data());
}
