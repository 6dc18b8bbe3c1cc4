// SPDX-License-Identifier: AGPL-3.0-or-later
// Stepping the readers back and forward through the history of jumps from the board's buttons.
#include "StudyCommands.h"

#include <board/QlUIZizidozevuController.h>

namespace navigationcmd {

// The board's popover goes first; the readers of the window take the step.
void stepHistory(StudyCommands &c, const char *name)
{
    c.board().setPopover(nullptr);
    c.post(QString::fromLatin1(name));
}

} // namespace navigationcmd

void addNavigationCommands(StudyCommandTable &table)
{
    table.add(QStringLiteral("goBack:"), [](StudyCommands &c, const StudyCommandCall &) {
        navigationcmd::stepHistory(c, "goBackAnchorHistory");
    });
    table.add(QStringLiteral("goForward:"), [](StudyCommands &c, const StudyCommandCall &) {
        navigationcmd::stepHistory(c, "goForwardAnchorHistory");
    });
}
