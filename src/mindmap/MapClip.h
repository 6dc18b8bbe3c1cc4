// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Which notes are video clips the map can play over their node, and their time ranges. The
// player itself is the shared clip player of the media interface.

#include <QString>

class QlBookNote;

namespace mindmap::MapClip {

// A clip's time: "DA3DAVIV|a|b[|...]" gives a x b seconds; false otherwise.
bool clipTime(const QString &pos, double *seconds);
// Both ends of the note are clip times and the end lies after the start.
bool playableClip(QlBookNote *note);
bool isClip(QlBookNote *note);

} // namespace mindmap::MapClip
