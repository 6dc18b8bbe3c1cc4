// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/StrokeSet.h"

#include <cmath>

namespace StrokeSets {

// Narrows by creation date first and by painted area second; writeStrokeToStrokeSet runs this
// look-up before it appends. The returned pointer refers into the set, so a later write can
// invalidate it.
const ink::InkStroke *checkStrokeInStrokeSet(const ink::InkStroke &stroke, const StrokeSet &set)
{
    const auto it = set.constFind(stroke.creationDate);
    if (it == set.cend())
        return nullptr;
    const QRectF s = stroke.renderBounds();
    for (const ink::InkStroke &t : *it) {
        const QRectF r = t.renderBounds();
        // Left edges at 10 and 12 agree, at 10 and 12.5 they do not.
        if (std::abs(r.x() - s.x()) <= 2 && std::abs(r.y() - s.y()) <= 2
            && std::abs(r.right() - s.right()) <= 2 && std::abs(r.bottom() - s.bottom()) <= 2)
            return &t;
    }
    return nullptr;
}

void writeStrokeToStrokeSet(const ink::InkStroke &stroke, StrokeSet &set)
{
    if (checkStrokeInStrokeSet(stroke, set))
        return;
    set[stroke.creationDate].append(stroke);
}

} // namespace StrokeSets
