// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

class QlUIRootViewController;

namespace roottest {

// Selects the library row whose text holds `text` and opens it, as a user would: a ".pdf"
// from the home's documents pane with its Open button, anything else from its notebooks pane
// (a notebook asked for gets a visible note first, since that pane lists only those). False
// when no row holds the text or the Open button is not offered.
bool openRow(QlUIRootViewController *root, const QString &text);

} // namespace roottest
