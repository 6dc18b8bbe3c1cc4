// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Polygon sets over the Clipper library: outlines, each filled or a hole, that can be combined
// (union, intersection, difference, exclusive-or), triangulated and measured. Points are in any
// one consistent space (the engine uses page space). Free of MuPDF and Qt. Values: every
// operation copies, nothing is shared between objects.

#include <engine/core/QlGeometry.h>

#include <optional>
#include <vector>

using PolygonPoints = std::vector<QlPoint<double>>;

// No outline, or exactly one.
class GPCPolygon
{
public:
    GPCPolygon() = default;
    // One outline with these vertices (also none), its hole flag by the winding rule.
    explicit GPCPolygon(const PolygonPoints &points);

    // Hole when the signed area sum(x_i y_i+1 - x_i+1 y_i) / 2, accumulated in single precision,
    // is not positive: in y-down space an outline running clockwise on screen is filled.
    static bool isHoleFromWindingList(const PolygonPoints &points);
    bool isHoleFromWinding() const;
    bool hasOutline() const { return m_hasOutline; }
    bool isHole() const { return m_hole; }
    int count() const { return int(m_points.size()); }
    // (0, 0) outside 0 ... count - 1.
    QlPoint<double> pointAtIndex(int i) const;
    QlPoint<double> lastPoint() const;
    // On an empty polygon the outline is made first, filled; the flag is not recomputed.
    void addPoint(QlPoint<double> p);
    // Before vertex i; ignored unless 0 <= i <= count.
    void insertPoint(QlPoint<double> p, int i);
    const PolygonPoints &toArray() const { return m_points; }
    float area() const;

private:
    friend class GPCPolygonSet;
    PolygonPoints m_points;
    bool m_hasOutline = false;
    bool m_hole = false;
};

class GPCPolygonSet
{
public:
    GPCPolygonSet() = default;
    // One outline per list, hole flags by the winding rule.
    explicit GPCPolygonSet(const std::vector<PolygonPoints> &polygons);
    explicit GPCPolygonSet(const GPCPolygon &polygon);
    static GPCPolygonSet initWithPolygon(const PolygonPoints &polygon)
    {
        return GPCPolygonSet(GPCPolygon(polygon));
    }

    void updateHolesFromWindingList();
    void addPolygon(const GPCPolygon &polygon);
    int count() const { return int(m_contours.size()); }
    std::optional<GPCPolygon> polygonAtIndex(int i) const;
    // Outlines without vertices are left out.
    std::vector<PolygonPoints> toArray() const;
    bool isHoleAt(int i) const { return m_contours.at(size_t(i)).hole; }

    GPCPolygonSet unionWith(const GPCPolygonSet &other) const;
    GPCPolygonSet intersectWith(const GPCPolygonSet &other) const;
    GPCPolygonSet differenceWith(const GPCPolygonSet &other) const;
    GPCPolygonSet xorWith(const GPCPolygonSet &other) const;
    GPCPolygonSet unionWithPolygon(const GPCPolygon &p) const { return unionWith(GPCPolygonSet(p)); }
    GPCPolygonSet intersectWithPolygon(const GPCPolygon &p) const
    {
        return intersectWith(GPCPolygonSet(p));
    }
    GPCPolygonSet intersectWithPolygon(const PolygonPoints &p) const
    {
        return intersectWith(GPCPolygonSet(GPCPolygon(p)));
    }
    GPCPolygonSet differenceWithPolygon(const GPCPolygon &p) const
    {
        return differenceWith(GPCPolygonSet(p));
    }
    GPCPolygonSet xorWithPolygon(const GPCPolygon &p) const { return xorWith(GPCPolygonSet(p)); }

    // Triangles covering self ∩ mask, each three points.
    std::vector<PolygonPoints> triangulateWithMask(const GPCPolygonSet &mask) const;
    // Strips covering self ∩ mask; empty strips left out.
    std::vector<PolygonPoints> triangulateStripWithMask(const GPCPolygonSet &mask) const;
    // The exact enclosed area: filled outlines add, holes subtract.
    float area() const;

private:
    struct Contour
    {
        PolygonPoints points;
        bool hole = false;
    };
    enum class Op { Difference, Intersection, Xor, Union };
    GPCPolygonSet clip(const GPCPolygonSet &other, Op op) const;
    std::vector<Contour> m_contours;
};

// Whether a lasso polygon takes a rectangle (page space): with centreOnly when it contains the
// rectangle's centre, otherwise when it overlaps it at all. Fewer than three points take nothing.
bool LPPolygonClip(const QlRect<double> &rect, const QlPoint<double> *points, int count,
                   bool centreOnly);
// The area the polygon and the rectangle share; 0 for fewer than three points.
double LPPolygonClipCG(const PolygonPoints &points, const QlRect<double> &rect);
