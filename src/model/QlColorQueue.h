// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The queue of recently chosen highlight colours behind the colour shortcuts of the menus:
// the user default "quillon_colorqueue0" (an archived list of colour indices, the most recently
// introduced first, never shorter than four) and its lock "quillon_colorqueue_lock".

#include <QList>

class UserDefaults;

namespace QlColorQueue {

// The queue; 0, 1, 2, 3 when it is missing or shorter than four entries.
QList<int> read(UserDefaults *defaults);
void write(UserDefaults *defaults, const QList<int> &queue);
// A missing archive, or one of fewer than four entries, is replaced by 0, 1, 2, 3 and the
// defaults are synchronised at once. Answers whether it was replaced.
bool repair(UserDefaults *defaults);
bool locked(UserDefaults *defaults);
// A colour was chosen: unless the queue is locked or already holds it, it goes to the front
// and the last entry drops out (the length stays). Answers whether the queue changed.
bool useColor(UserDefaults *defaults, int colorIndex);

} // namespace QlColorQueue
