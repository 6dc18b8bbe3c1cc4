// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Sets the document pane's makers of the pen palette and the crop screen (the page view's
// tools) and what the palette asks of the pane. Called once at start-up.
void installPageToolMakers();
