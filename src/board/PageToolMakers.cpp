// SPDX-License-Identifier: AGPL-3.0-or-later
// The page view's tools the document pane opens: the pen palette and the crop screen, set as
// the pane's makers, and what the palette asks of the pane.
#include "PageToolMakers.h"

#include "DocumentPaneParts.h"
#include "QlUIDetailViewController.h"
#include "ReaderInkLayers.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlWindow.h>
#include <pageview/PDFDocumentCropViewController.h>
#include <pageview/PageViewHosts.h>
#include <pageview/QlContextMenu.h>
#include <platform/ui/Button.h>

namespace {

QlUIDetailViewController *paneOf(const QWidget *view)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *window = CheckNotify::windowOfView(view);
    return app && window ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(window))
                         : nullptr;
}

} // namespace

void installPageToolMakers()
{
    QlContextMenu::Hosts &hosts = QlContextMenu::hosts();
    hosts.applePencilMode = [](const QWidget *view) {
        QlUIDetailViewController *pane = paneOf(view);
        return pane && pane->applePencilMode();
    };
    hosts.setApplePencilMode = [](const QWidget *view, bool on) {
        if (QlUIDetailViewController *pane = paneOf(view))
            pane->setApplePencilMode(on);
    };
    hosts.studyBoardView = [](const QWidget *view) -> QWidget * {
        return view ? view->window() : nullptr;
    };
    // The palette edits the pens of the handwriting layer of the window's active reader.
    hosts.controller = [](const QWidget *view) -> PenToolController * {
        QlUIDetailViewController *pane = paneOf(view);
        return pane ? readerPenTools(pane->fBookViewController()) : nullptr;
    };
    DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    // The palette edits the window's drawing tool controller; without one nothing opens.
    makers.palette = [](QWidget *boardView, const QRectF &frame,
                        std::function<void()> close) -> QWidget * {
        const auto &controllerOf = QlContextMenu::hosts().controller;
        PenToolController *controller = controllerOf ? controllerOf(boardView) : nullptr;
        if (!controller)
            return nullptr;
        auto *menu = new QlContextMenu(frame.toRect(), boardView);
        menu->startOption(controller);
        QObject::connect(menu->closeButton(), &QAbstractButton::clicked, menu,
                         [close] { if (close) close(); });
        return menu;
    };
    makers.cropScreen = [](QWidget *anyView) {
        return PDFDocumentCropViewController::presentOver(PageViewHosts::current(anyView),
                                                          anyView ? anyView->window() : nullptr);
    };
}
