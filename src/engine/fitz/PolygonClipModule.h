// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <polyclipping/clipper.hpp>

// The polygon clipper (Clipper's libpolyclipping) is a module of its own, loaded the first time a
// polygon set is combined or measured (PolygonClip.cpp): a start maps none of it. It needs
// nothing from the program. Only Clipper's types cross it, which its header defines whole.
struct PolygonClipTable
{
    static constexpr int Version = 1;
    int version;
    // The outlines `type` makes of the subject's and the clip's, both filled by the non-zero rule.
    ClipperLib::Paths (*execute)(ClipperLib::ClipType type, const ClipperLib::Paths &subject,
                                 const ClipperLib::Paths &clip);
    bool (*orientation)(const ClipperLib::Path &path);
    void (*reversePath)(ClipperLib::Path &path);
    double (*area)(const ClipperLib::Path &path);
    // 0 outside, 1 inside, -1 on the outline.
    int (*pointInPolygon)(const ClipperLib::IntPoint &point, const ClipperLib::Path &path);
};
