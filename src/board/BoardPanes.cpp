// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BoardPanes.h"

namespace {

// Every study command is refused until the study commands library installs itself.
class NoStudyCommands final : public BoardStudyCommands
{
public:
    bool canPerform(const QString &) const override { return false; }
    void perform(const QString &, QObject *) override {}
};

std::unique_ptr<BoardStudyCommands> &commandsSlot()
{
    static std::unique_ptr<BoardStudyCommands> commands = std::make_unique<NoStudyCommands>();
    return commands;
}

} // namespace

BoardDocumentPane::~BoardDocumentPane() = default;

BoardDocumentPane *BoardDocumentPane::of(QlDocumentPane *pane)
{
    if (auto *own = dynamic_cast<BoardDocumentPane *>(pane))
        return own;
    // A window whose document pane does not speak to the board.
    static NoDocumentAnswers none;
    return &none;
}

BoardStudyCommands::~BoardStudyCommands() = default;

BoardStudyCommands &BoardStudyCommands::instance()
{
    return *commandsSlot();
}

void BoardStudyCommands::setInstance(std::unique_ptr<BoardStudyCommands> commands)
{
    commandsSlot() = commands ? std::move(commands) : std::make_unique<NoStudyCommands>();
}
