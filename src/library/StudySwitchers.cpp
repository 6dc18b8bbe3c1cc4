// SPDX-License-Identifier: AGPL-3.0-or-later
// The study switchers handed to the document pane at start-up.
#include "QlUIBookSwitchController.h"
#include "QlUIUserSwitchController.h"

#include <board/DocumentPaneParts.h>

void installStudySwitchers()
{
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
        return list;
    };
    makers.importableNotes = []() -> ImportableNotesList * { return new QlUIUserSwitchController; };
}
