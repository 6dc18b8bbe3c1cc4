// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapClip.h"

#include <model/QlBookNote.h>

#include <QStringList>

namespace mindmap::MapClip {

// Reads clip times out of a note's start and end positions; playableClip() needs both to parse,
// while isClip() looks at the start's prefix alone.
bool clipTime(const QString &pos, double *seconds)
{
    const QStringList fields = pos.split(QLatin1Char('|'));
    if (fields.size() < 3 || fields.front() != QLatin1String("DA3DAVIV"))
        return false;
    // "DA3DAVIV|2|30" gives 60; if either number fails to parse, *seconds stays untouched.
    bool a = false;
    bool b = false;
    const double x = fields.at(1).toDouble(&a);
    const double y = fields.at(2).toDouble(&b);
    if (!a || !b)
        return false;
    *seconds = x * y;
    return true;
}

bool isClip(QlBookNote *note)
{
    return note && note->startpos().startsWith(QLatin1String("DA3DAVIV"));
}

bool playableClip(QlBookNote *note)
{
    double start = 0;
    double end = 0;
    return note && clipTime(note->startpos(), &start) && clipTime(note->endpos(), &end) &&
           end > start;
}

} // namespace mindmap::MapClip
