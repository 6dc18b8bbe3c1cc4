// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BoardPanes.h"
#include <platform/foundation/ProviderSlot.h>

#include "QlUIZizidozevuController.h"

namespace {

// Every study command is refused until the study commands library installs itself.
class NoStudyCommands final : public BoardStudyCommands
{
public:
    bool canPerform(const QString &) const override { return false; }
    void perform(const QString &, QObject *) override {}
};

struct MakerSlot
{
    BoardStudyCommands::Maker maker;
    int serial = 0;
};

MakerSlot &makerSlot()
{
    // Built at the first call, so a maker can be set even while other files' static objects are
    // still being initialised.
    static MakerSlot slot;
    return slot;
}

} // namespace

BoardDocumentPane::~BoardDocumentPane() = default;

BoardDocumentPane *BoardDocumentPane::of(QlDocumentPane *pane)
{
    // Casts across to an interface the pane may also implement. A null pane fails the cast too, so
    // the result is never nullptr.
    if (auto *own = dynamic_cast<BoardDocumentPane *>(pane))
        return own;
    // A window whose document pane does not speak to the board.
    static NoDocumentAnswers none;
    return &none;
}

BoardStudyCommands::~BoardStudyCommands() = default;

void BoardStudyCommands::setMaker(Maker maker)
{
    MakerSlot &slot = makerSlot();
    slot.maker = std::move(maker);
    // Clearing the maker counts as well: installing gives 1 and emptying gives 2, so a board
    // comparing serials notices both.
    ++slot.serial;
}

PROVIDER_SLOT("BoardStudyCommands::setMaker", [] { return !makerSlot().maker; });

int BoardStudyCommands::makerSerial()
{
    return makerSlot().serial;
}

std::unique_ptr<BoardStudyCommands> BoardStudyCommands::make(QlUIZizidozevuController &board)
{
    const MakerSlot &slot = makerSlot();
    return slot.maker ? slot.maker(board) : nullptr;
}

BoardStudyCommands &BoardStudyCommands::of(QlUIZizidozevuController *board)
{
    return board ? board->studyCommands() : refusing();
}

BoardStudyCommands &BoardStudyCommands::refusing()
{
    // Shared by all callers; it holds no state, so one is enough.
    static NoStudyCommands none;
    return none;
}
