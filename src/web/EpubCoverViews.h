// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// EPUB covers drawn by a hidden chapter view: the library's cover requests are served here once
// installed at start-up.

// Registers the chapter view's cover renderer (main thread, at start-up).
void installEpubCoverRenderer();
