// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapVideoPlayer.h"

#include <model/QlBookNote.h>

namespace mindmap {

namespace {
// Keeps the process-wide factory for clip players and reads clip times out of note positions.
// Creation goes through the one factory slot, which starts empty and can be replaced.
MapVideoPlayer::Factory &factorySlot()
{
    static MapVideoPlayer::Factory factory;
    return factory;
}
} // namespace

MapVideoPlayer::~MapVideoPlayer() = default;

void MapVideoPlayer::installFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

bool MapVideoPlayer::available()
{
    return bool(factorySlot());
}

MapVideoPlayer *MapVideoPlayer::create(bool online, QWidget *parent)
{
    return factorySlot() ? factorySlot()(online, parent) : nullptr;
}

bool MapVideoPlayer::clipTime(const QString &pos, double *seconds)
{
    const QStringList fields = pos.split(QLatin1Char('|'));
    if (fields.size() < 3 || fields.front() != QLatin1String("DA3DAVIV"))
        return false;
    bool a = false;
    bool b = false;
    // "DA3DAVIV|90|0.5" gives 90 x 0.5 = 45 seconds. Fields after the third are ignored, and on
    // failure *seconds is left as it was.
    const double x = fields.at(1).toDouble(&a);
    const double y = fields.at(2).toDouble(&b);
    if (!a || !b)
        return false;
    *seconds = x * y;
    return true;
}

bool MapVideoPlayer::isClip(QlBookNote *note)
{
    // Looks at the prefix alone, so a note can be a clip here and still fail playableClip.
    return note && note->startpos().startsWith(QLatin1String("DA3DAVIV"));
}

bool MapVideoPlayer::playableClip(QlBookNote *note)
{
    double start = 0;
    double end = 0;
    return note && clipTime(note->startpos(), &start) && clipTime(note->endpos(), &end) &&
           end > start;
}

} // namespace mindmap
