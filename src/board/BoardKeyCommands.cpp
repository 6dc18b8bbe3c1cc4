// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BoardKeyCommands.h"
#include <platform/foundation/ProviderSlot.h>

namespace {

// Holds the one command table of the whole program: install() replaces it and releases this share
// of the old one, so pointers from installed() are only borrowed.
std::shared_ptr<BoardKeyCommands> &table()
{
    static std::shared_ptr<BoardKeyCommands> installed;
    return installed;
}

} // namespace

BoardKeyCommands::~BoardKeyCommands() = default;

void BoardKeyCommands::install(std::shared_ptr<BoardKeyCommands> t)
{
    table() = std::move(t);
}

PROVIDER_SLOT("BoardKeyCommands", [] { return !table(); });

BoardKeyCommands *BoardKeyCommands::installed()
{
    return table().get();
}
