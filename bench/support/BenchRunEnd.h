// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <functional>

// Runs `teardown` once every benchmark of the run has ended, before the program's statics go:
// a fixture kept across benchmarks (a window whose map still draws on the shared threads) is
// taken apart while what it uses is still there.
void benchAtRunEnd(std::function<void()> teardown);
