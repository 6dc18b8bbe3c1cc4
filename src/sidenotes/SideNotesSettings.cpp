// SPDX-License-Identifier: AGPL-3.0-or-later
#include "sidenotes/SideNotesSettings.h"

#include "platform/foundation/UserDefaults.h"

namespace SideNotesSettings {

namespace {
// Compares at full 64-bit width before narrowing, so an oversized stored value can't be cut down
// into a valid one.
int snapWidth(qlonglong width)
{
    if (width == kNarrowWidth || width == kWideWidth)
        return int(width);
    return kNormalWidth;
}
} // namespace

// Snaps on reading too, so a value stored by other means still comes back as one of the three
// widths.
int noteLineWidth(const UserDefaults *defaults)
{
    const UserDefaults *d = defaults ? defaults : UserDefaults::standardUserDefaults();
    return snapWidth(d->integerForKey(kNoteLineWidth));
}

void setNoteLineWidth(int width, UserDefaults *defaults)
{
    UserDefaults *d = defaults ? defaults : UserDefaults::standardUserDefaults();
    d->setIntegerForKey(snapWidth(width), kNoteLineWidth);
}

} // namespace SideNotesSettings
