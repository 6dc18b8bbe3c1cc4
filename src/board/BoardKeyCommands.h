// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The study board's table of keyboard and menu commands (names such as "ToolWritePen" with
// modifier flags), which the study tools install. The board asks it before routing a name to
// its panes; without a table every name goes to the panes. Main thread only.

#include <QString>

#include <memory>

class QlUIZizidozevuController;

class BoardKeyCommands
{
public:
    virtual ~BoardKeyCommands();
    // The name is the table's and may run now; *checked (when not null) takes its check mark.
    virtual bool canProcess(QlUIZizidozevuController &board, const QString &key, int flags,
                            bool *checked) const = 0;
    // Runs the name when it is the table's and its condition holds; false leaves it to the panes.
    virtual bool process(QlUIZizidozevuController &board, const QString &key, int flags) = 0;
    // Whether the name, sent from outside the application, must be confirmed first: it stores,
    // shares, exports or edits something (names that only show, move or search do not).
    virtual bool changesData(QlUIZizidozevuController &board, const QString &key) const = 0;

    static void install(std::shared_ptr<BoardKeyCommands> table);
    // The installed table, or nullptr.
    static BoardKeyCommands *installed();
};
