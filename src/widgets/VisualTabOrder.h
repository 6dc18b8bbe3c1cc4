// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Tab and Shift+Tab in the order a reader meets the controls on screen, for a view whose
// controls are made and moved in an order of their own (bars filled per mode, panes placed
// in one pass): row by row from the top, left to right within a row. Controls whose tops lie
// within half the smaller height of a row's first one share its row. Only controls that
// show take part: hidden, disabled, or kept in place at no opacity (an opacity effect, or an
// "alpha" property, of 0 on it or on a view around it). Main thread only.

#include <QList>

class QWidget;

namespace visualtab {

// The controls under `root` that Tab stops at, in the order they show.
QList<QWidget *> order(QWidget *root);

// Moves the keyboard focus from the focus widget to the next (or previous) control of
// `root` in that order, round from the last to the first. False, moving nothing, when the
// focus is on none of them nor inside one: the focus chain then serves.
bool focusNext(QWidget *root, bool next);

// As focusNext, through `stops` (controls of `root` in the order Tab walks them), for a view
// whose order is not the plain rows of order() (a column beside a pane, a grid after its header).
bool focusNext(QWidget *root, const QList<QWidget *> &stops, bool next);

} // namespace visualtab
