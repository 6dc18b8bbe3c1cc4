// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What tests change in the state the board menus are built from (the reader's flags they cannot
// set on a test board).

#include "BoardMenus.h"

#include <functional>

class QlUIZizidozevuController;

#include <QImage>

namespace menuhooks {
// A row's named picture where the board has one (null otherwise); the menu tints it.
QImage menuImage(const QString &name);
using StateAdjust = std::function<void(QlUIZizidozevuController &, boardmenus::MenuState &)>;
StateAdjust &stateAdjust();
} // namespace menuhooks
