// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's tool commands (pens and brushes, media and stroke timelines, the picture viewer,
// drag modes, view toggles, the selection bar) as a command group: one BoardToolCommands per
// board, made once the board is built because it hears the pen palette's and the "Sync..."
// notifications itself, reached by the names it answers for.
#include "BoardToolCommands.h"
#include "StudyCommands.h"

#include <QPointer>

namespace boardtoolgroup {

struct Tools
{
    explicit Tools(StudyCommands &commands) : object(new BoardToolCommands(&commands.board())) {}
    // The object is the board's child: with the board it goes at once, with replaced
    // commands on the next pass.
    ~Tools()
    {
        if (object)
            object->deleteLater();
    }
    QPointer<BoardToolCommands> object;
};

} // namespace boardtoolgroup

void addBoardToolCommands(StudyCommandTable &table)
{
    table.addAttach([](StudyCommands &c) { c.state<boardtoolgroup::Tools>(); });
    for (const QString &name : BoardToolCommands::commandNames()) {
        table.add(name, [name](StudyCommands &c, const StudyCommandCall &call) {
            BoardToolCommands *tools = c.state<boardtoolgroup::Tools>().object;
            if (!tools)
                return;
            if (call.fromNotification)
                tools->performWithInfo(name, call.info);
            else
                tools->perform(name, call.sender);
        });
    }
}
