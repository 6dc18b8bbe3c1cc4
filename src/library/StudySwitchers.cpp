// SPDX-License-Identifier: AGPL-3.0-or-later
// The study switchers handed to the document pane at start-up.
#include "QlUIBookSwitchController.h"
#include "IdeaSwitchController.h"
#include "QlUIBookBoardView.h"
#include "QlUIBookStyleController.h"
#include "QlUIUserSwitchController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSize>

#include <board/DocumentPaneParts.h>

void installStudySwitchers()
{
    installIdeaSwitcher();
    // The study board's guidance panel shows the document board.
    BookBoardPanel::maker() = [](QlUIZizidozevuController *board, QWidget *panel) -> BookBoardPanel * {
        auto host = std::make_shared<BookBoardHost>();
        host->board = board;
        return new QlUIBookBoardView(host, panel);
    };
    DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    // The pane owns each list it presents (through its popover or sheet).
    makers.bookSwitch = []() -> DocumentSwitchList * { return new QlUIBookSwitchController; };
    // From the pane's notebook button the list manages: rows do not switch notebooks.
    makers.userSwitcher = [](const QString &bookmd5, int *referring) -> ViewController * {
        auto *list = new QlUIUserSwitchController;
        list->setEditMode(true);
        list->view();
        list->updateDB(bookmd5);
        if (referring)
            *referring = int(list->refTopics().size());
        // The popover as tall as the rows it lists, not as the notebooks the document has:
        // those without notes are not listed.
        list->setPreferredContentSize(QSize(400, list->rowsHeight()));
        return list;
    };
    makers.layerSwitcher = [](const QString &bookmd5, int *listed) -> ViewController * {
        auto *list = new QlUIUserSwitchController;
        list->setEditMode(false);
        list->view();
        list->updateDB(bookmd5);
        if (listed)
            *listed = int(list->topics().size() + list->refTopics().size());
        return list;
    };
    makers.importableNotes = []() -> ImportableNotesList * { return new QlUIUserSwitchController; };
    // One style panel lives for the application; popovers borrow it and it reads the reader of
    // the active window each time it shows.
    makers.bookStyle = [](int *fontCount) -> ViewController * {
        static QPointer<QlUIBookStyleController> panel;
        if (!panel)
            panel = new QlUIBookStyleController(nullptr, QCoreApplication::instance());
        if (fontCount)
            *fontCount = int(QlUIBookStyleController::fontList().size());
        return panel;
    };
}
