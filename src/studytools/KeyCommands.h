// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The study board's keyboard and menu commands by name (see KeyCommands.cpp).

#include <QString>
#include <QStringList>

namespace keycommands {
// Every name of the table.
QStringList commandNames();
// The study command a row reaches (empty when the row runs no command of a group).
QString handlerOf(const QString &name);
// Forgets the notebooks looked up in this pass of the event loop (the next pass does so itself).
void endPass();
// A name of the table that only shows, moves or searches: it runs from outside without asking.
bool isSafeFromOutside(const QString &name);
} // namespace keycommands

// Installs the table the board asks before its panes; installStudyTools() calls it.
void installKeyCommands();
