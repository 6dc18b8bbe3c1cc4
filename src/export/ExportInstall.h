// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Registers the exporters of this library by kind (main.cpp, before the first window).
void installOutlineExporters();
