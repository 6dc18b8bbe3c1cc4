// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Joins the in-app browser and the board's research: research commands load into the window's
// browser while it shows research, and the browser's quick-search row, translator hosts and
// full-screen frame come from the board. main.cpp calls it once at start-up.
void installBrowserResearch();
