// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// How a view lays out its pages. The same values are accepted as the view mode of the flat PDF
// interface, and each has a fixed name used when a mode is stored as text.
enum DisplayMode {
    DM_AUTOMATIC = 0,             // "automatic": replaced by the document's own preference on load
    DM_SINGLE_PAGE = 1,           // "single page"
    DM_FACING = 2,                // "facing"
    DM_BOOK_VIEW = 3,             // "book view": facing, the cover alone
    DM_CONTINUOUS = 4,            // "continuous"
    DM_CONTINUOUS_FACING = 5,     // "continuous facing"
    DM_CONTINUOUS_BOOK_VIEW = 6,  // "continuous book view"
};

bool displayModeFacing(DisplayMode mode);
bool displayModeShowCover(DisplayMode mode);
bool displayModeContinuous(DisplayMode mode);
int columnsFromDisplayMode(DisplayMode mode);

// The stored name of a mode, or null for a value outside the table. Static storage.
const char *DisplayModeNameFromEnum(DisplayMode mode);
// Exact comparison with the stored names; an unknown (or null) name returns false and leaves
// *modeOut alone.
bool DisplayModeEnumFromName(const char *name, DisplayMode *modeOut);
