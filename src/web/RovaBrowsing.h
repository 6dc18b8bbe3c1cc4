// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Installs the in-app browser and the off-screen page printer as the windows' web browsing.
// Call once at start-up, main thread.
void installWebBrowsing();
