// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class QWidget;

namespace btools {
// A view's alpha apart from its hidden flag (kept in its "alpha" property, as the layout pass
// keeps it): 0 keeps its place but shows nothing.
void alphaOf(QWidget *w, double alpha);
} // namespace btools
