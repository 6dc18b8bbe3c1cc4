// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIDetailViewController.h"
#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <pageview/PageViewHosts.h>

void installStudyBoardMakers()
{
    QlPaneMakers &makers = QlPaneFactory::makers();
    installDocumentPaneMakers();
    makers.studyBoard = [](UIKitBridgeAppDelegate *owner,
                           QlDocumentPane *pane) -> QlStudyBoard * {
        return new QlUIZizidozevuController(pane, owner);
    };
    // The readers ask the board of their own window.
    ReaderHosts::shared().studyBoard = [](const QObject *reader) -> ReaderStudyBoard * {
        AppDelegate *app = AppDelegate::sharedInstance();
        QlWindow *window = CheckNotify::windowOfObject(reader);
        if (!app || !window)
            return nullptr;
        auto *board = dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(window));
        return board && board->window() == window ? board : nullptr;
    };
    // The page views ask the board of their own window.
    PageViewHosts::shared().studyBoard = [](const QWidget *view) -> StudyBoardHost * {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!app)
            return nullptr;
        return dynamic_cast<QlUIZizidozevuController *>(
            app->zizidozevuController(CheckNotify::windowOfView(view)));
    };
}
