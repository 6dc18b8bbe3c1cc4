// SPDX-License-Identifier: AGPL-3.0-or-later
// Clipper's operations as the polygon sets use them, and the entry of the module they are built
// into (PolygonClip.cpp loads it).
#include "PolygonClipModule.h"

#include <QtGlobal>

namespace {

ClipperLib::Paths execute(ClipperLib::ClipType type, const ClipperLib::Paths &subject,
                          const ClipperLib::Paths &clip)
{
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::Paths result;
    clipper.Execute(type, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return result;
}

bool orientation(const ClipperLib::Path &path)
{
    return ClipperLib::Orientation(path);
}

void reversePath(ClipperLib::Path &path)
{
    ClipperLib::ReversePath(path);
}

double area(const ClipperLib::Path &path)
{
    return ClipperLib::Area(path);
}

int pointInPolygon(const ClipperLib::IntPoint &point, const ClipperLib::Path &path)
{
    return ClipperLib::PointInPolygon(point, path);
}

const PolygonClipTable table{
    PolygonClipTable::Version, &execute, &orientation, &reversePath, &area, &pointInPolygon};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_polygon_clip()
{
    return &table;
}
