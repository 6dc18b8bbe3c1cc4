// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DisplayMode.h"

#include <cstring>

namespace {

// Answers layout questions about a display mode from one table indexed by the enum value. The
// getters go through row(), which turns a value outside the table into null, and then give a
// fallback: false, one column or a null name. Looking up a mode by name searches the same table,
// and the position found is the mode.
struct ModeRow {
    const char *name;
    bool facing;
    bool showCover;
    bool continuous;
    int columns;
};

// Row i must describe the mode with value i: value 3 picks "book view" with two columns. A new
// mode has to go at the position of its value.
constexpr ModeRow kModes[] = {
    {"automatic", false, false, false, 1},
    {"single page", false, false, false, 1},
    {"facing", true, false, false, 2},
    {"book view", true, true, false, 2},
    {"continuous", false, false, true, 1},
    {"continuous facing", true, false, true, 2},
    {"continuous book view", true, true, true, 2},
};
constexpr int kModeCount = int(sizeof(kModes) / sizeof(kModes[0]));

const ModeRow *row(DisplayMode mode)
{
    const int i = int(mode);
    return (i >= 0 && i < kModeCount) ? &kModes[i] : nullptr;
}

} // namespace

bool displayModeFacing(DisplayMode mode)
{
    const ModeRow *r = row(mode);
    return r && r->facing;
}

bool displayModeShowCover(DisplayMode mode)
{
    const ModeRow *r = row(mode);
    return r && r->showCover;
}

bool displayModeContinuous(DisplayMode mode)
{
    const ModeRow *r = row(mode);
    return r && r->continuous;
}

int columnsFromDisplayMode(DisplayMode mode)
{
    const ModeRow *r = row(mode);
    return r ? r->columns : 1;
}

const char *DisplayModeNameFromEnum(DisplayMode mode)
{
    const ModeRow *r = row(mode);
    return r ? r->name : nullptr;
}

bool DisplayModeEnumFromName(const char *name, DisplayMode *modeOut)
{
    if (!name || !modeOut)
        return false;
    for (int i = 0; i < kModeCount; ++i) {
        if (std::strcmp(kModes[i].name, name) == 0) {
            *modeOut = DisplayMode(i);
            return true;
        }
    }
    return false;
}
