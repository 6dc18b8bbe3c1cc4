// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The order Tab walks the library home in, as a reader meets its controls on screen: the side
// column from the top down first (Search, the three panes, Help, More), then what shows beside
// it row by row, left to right; a grid comes after the controls of its header (its sort choice
// and list switch stand above its items). Main thread only.

#include <QList>

class QWidget;

namespace shelf {

// The Tab stops of `home`, the controls of `column` (those showing) first, top to bottom.
// An empty column (the compact form, whose buttons are a row under the pane) leaves the
// plain rows.
QList<QWidget *> tabOrder(QWidget *home, const QList<QWidget *> &column);

} // namespace shelf
