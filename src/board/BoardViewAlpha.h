// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <functional>

class QWidget;

namespace btools {
// A view's alpha apart from its hidden flag (kept in its "alpha" property, as the layout pass
// keeps it): 0 keeps its place but shows nothing.
void alphaOf(QWidget *w, double alpha);
// The same alpha reached over `durationMs`: the "alpha" property (what the bars' rules read)
// takes the new value at once, the view's look follows it. `done` runs when the look has got
// there, and not when a later change took over.
void fadeAlpha(QWidget *w, double alpha, int durationMs, std::function<void()> done = {});
} // namespace btools
