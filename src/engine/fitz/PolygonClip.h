// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The polygon clipping service: sets of contours that can be intersected with a polygon and
// measured. The drawing subsystem owns this service once it exists and registers its own
// implementation with setPolygonClipFactory; until then the engine's Clipper-based one serves.
// Points are in any one consistent space (the engine uses page space). Free of MuPDF and Qt.

#include <engine/core/QlGeometry.h>

#include <memory>
#include <vector>

using PolygonPoints = std::vector<QlPoint<double>>;

class GPCPolygonSet
{
public:
    virtual ~GPCPolygonSet() = default;
    // A new set with the intersection of this set and the polygon.
    virtual std::unique_ptr<GPCPolygonSet>
    intersectWithPolygon(const PolygonPoints &polygon) const = 0;
    // Number of contours; 0 when the set is empty.
    virtual int count() const = 0;
    // Total enclosed area.
    virtual float area() const = 0;

    // A set holding one polygon's contour, made by the registered implementation.
    static std::unique_ptr<GPCPolygonSet> initWithPolygon(const PolygonPoints &polygon);
};

using PolygonClipFactory = std::unique_ptr<GPCPolygonSet> (*)(const PolygonPoints &polygon);
// Null restores the built-in implementation.
void setPolygonClipFactory(PolygonClipFactory factory);

// Whether a lasso polygon takes a rectangle (page space): with centreOnly when it contains the
// rectangle's centre, otherwise when it overlaps it at all. Fewer than three points take nothing.
bool LPPolygonClip(const QlRect<double> &rect, const QlPoint<double> *points, int count,
                   bool centreOnly);
// The area the polygon and the rectangle share; 0 for fewer than three points.
double LPPolygonClipCG(const PolygonPoints &points, const QlRect<double> &rect);
