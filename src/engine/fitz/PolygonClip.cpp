// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PolygonClip.h"

#include "PolygonClipModule.h"

#include <platform/foundation/Modules.h>

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// Clipper's operations, from their module; nullptr (with a warning) when it cannot be loaded.
const PolygonClipTable *clipper()
{
    // Looked up once, on first use, and kept for the life of the process. A failed load is kept
    // too, so every caller has to handle null.
    static const PolygonClipTable *const table = loadModuleTable<PolygonClipTable>(
        QStringLiteral("corvanelle_polygon_clip"), "corvanelle_polygon_clip", true);
    return table;
}

// Clipper works in integers: keep 1/1024 of a unit.
constexpr double kScale = 1024.0;

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Rounds to the nearest grid step, so 1.5 becomes 1536 and points closer than the grid may fall
// together. fromInt is the way back.
Path toPath(const PolygonPoints &polygon)
{
    Path path;
    path.reserve(polygon.size());
    for (const QlPoint<double> &p : polygon)
        path.emplace_back(cInt(std::llround(p.x * kScale)), cInt(std::llround(p.y * kScale)));
    return path;
}

QlPoint<double> fromInt(const IntPoint &p)
{
    return {double(p.X) / kScale, double(p.Y) / kScale};
}

PolygonPoints fromPath(const Path &path)
{
    PolygonPoints out;
    out.reserve(path.size());
    for (const IntPoint &p : path)
        out.push_back(fromInt(p));
    return out;
}

// Twice the signed area of the triangle o, a, b: positive when the turn has the direction of a
// filled outline. (0,0), (4,0), (0,4) gives 16. The products are taken in double because they
// could overflow the integer type.
double cross(const IntPoint &o, const IntPoint &a, const IntPoint &b)
{
    return double(a.X - o.X) * double(b.Y - o.Y) - double(a.Y - o.Y) * double(b.X - o.X);
}

bool sameSpot(const IntPoint &a, const IntPoint &b)
{
    return a.X == b.X && a.Y == b.Y;
}

// True only when each segment's ends lie strictly on opposite sides of the other. Touching, lying
// along the same line and sharing an end do not count, so a bridge may start and end at ring
// vertices without being blocked by the edges that meet there.
bool properlyCross(const IntPoint &a, const IntPoint &b, const IntPoint &c, const IntPoint &d)
{
    if (sameSpot(a, c) || sameSpot(a, d) || sameSpot(b, c) || sameSpot(b, d))
        return false;
    const double d1 = cross(a, b, c);
    const double d2 = cross(a, b, d);
    const double d3 = cross(c, d, a);
    const double d4 = cross(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool crossesAny(const IntPoint &a, const IntPoint &b, const Path &ring)
{
    for (size_t i = 0; i < ring.size(); ++i) {
        // The modulo adds the closing edge from the last vertex to the first.
        if (properlyCross(a, b, ring[i], ring[(i + 1) % ring.size()]))
            return true;
    }
    return false;
}

// Joins the holes into the outline through bridges to visible vertices, giving one ring that
// ear clipping can cut. The outline runs with positive area, holes with negative.
Path bridged(Path outer, std::vector<Path> holes)
{
    // Index of the vertex with the largest X, and of those the one with the largest Y. The path
    // must not be empty, as the result is used as an index.
    auto rightmost = [](const Path &p) {
        return size_t(std::max_element(p.begin(), p.end(),
                                       [](const IntPoint &a, const IntPoint &b) {
                                           return a.X < b.X || (a.X == b.X && a.Y < b.Y);
                                       }) -
                      p.begin());
    };
    // Holes are joined from right to left. Each joined hole becomes part of the outline, so a
    // later one may bridge to it.
    std::sort(holes.begin(), holes.end(), [&](const Path &a, const Path &b) {
        return a[rightmost(a)].X > b[rightmost(b)].X;
    });
    for (size_t h = 0; h < holes.size(); ++h) {
        const Path &hole = holes[h];
        const size_t m = rightmost(hole);
        const IntPoint &mp = hole[m];
        // The ring's size serves as "none found yet", since no vertex has that index.
        size_t best = outer.size();
        double bestDist = 0;
        for (size_t i = 0; i < outer.size(); ++i) {
            const double dx = double(outer[i].X - mp.X);
            const double dy = double(outer[i].Y - mp.Y);
            const double dist = dx * dx + dy * dy;
            // The cheap distance test comes first, so the search for crossings runs only for
            // vertices nearer than the best so far.
            if (best != outer.size() && dist >= bestDist)
                continue;
            bool blocked = crossesAny(mp, outer[i], outer);
            // Starts at `h`: holes joined earlier are already edges of `outer`, while this hole
            // and the later ones still have to be checked on their own.
            for (size_t k = h; k < holes.size() && !blocked; ++k)
                blocked = crossesAny(mp, outer[i], holes[k]);
            if (!blocked) {
                best = i;
                bestDist = dist;
            }
        }
        if (best == outer.size())
            continue; // no bridge found; the hole is dropped rather than crossing edges
        // The new ring runs to the bridge vertex, once round the hole and back to its start, then
        // over the bridge again. Both bridge ends thus appear twice: an outline of 4 and a hole of
        // 3 give 4 + 3 + 2 = 9 vertices.
        Path joined(outer.begin(), outer.begin() + std::ptrdiff_t(best) + 1);
        for (size_t k = 0; k <= hole.size(); ++k)
            joined.push_back(hole[(m + k) % hole.size()]);
        joined.push_back(outer[best]);
        joined.insert(joined.end(), outer.begin() + std::ptrdiff_t(best) + 1, outer.end());
        outer = std::move(joined);
    }
    return outer;
}

// Expects a, b, c in positive direction. Points on an edge count as inside, but points at a corner
// do not, because bridges leave several vertices at one position and those must not block an ear.
bool inside(const IntPoint &p, const IntPoint &a, const IntPoint &b, const IntPoint &c)
{
    if (sameSpot(p, a) || sameSpot(p, b) || sameSpot(p, c))
        return false;
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

// Cuts corners off a ring of positive area until three are left. Only the index list shrinks; the
// points stay where they are.
void earClip(Path ring, std::vector<PolygonPoints> &triangles)
{
    std::vector<size_t> idx(ring.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = i;
    size_t guard = 0;
    // `guard` counts passes in a row that cut nothing, so a ring without a usable ear ends the
    // loop. Triangles found until then are kept.
    while (idx.size() > 3 && guard < idx.size() * 2) {
        bool clipped = false;
        for (size_t k = 0; k < idx.size(); ++k) {
            const IntPoint &a = ring[idx[(k + idx.size() - 1) % idx.size()]];
            const IntPoint &b = ring[idx[k]];
            const IntPoint &c = ring[idx[(k + 1) % idx.size()]];
            const double turn = cross(a, b, c);
            // A corner that turns inwards cannot be an ear.
            if (turn < 0)
                continue;
            bool ear = true;
            // A corner on a straight line, with a turn of 0, is removed without a triangle because
            // it covers no area.
            if (turn > 0) {
                for (size_t j = 0; j < idx.size() && ear; ++j)
                    ear = !inside(ring[idx[j]], a, b, c);
                if (ear)
                    triangles.push_back({fromInt(a), fromInt(b), fromInt(c)});
            }
            if (!ear)
                continue;
            idx.erase(idx.begin() + std::ptrdiff_t(k));
            clipped = true;
            // The indices have shifted after the erase, so the search starts again from the first
            // corner.
            break;
        }
        if (!clipped)
            ++guard;
        else
            guard = 0;
    }
    if (idx.size() == 3 && cross(ring[idx[0]], ring[idx[1]], ring[idx[2]]) > 0)
        triangles.push_back({fromInt(ring[idx[0]]), fromInt(ring[idx[1]]), fromInt(ring[idx[2]])});
}

// For positive sizes the corners run in the direction of positive area, which marks a filled
// outline.
PolygonPoints rectPolygon(const QlRect<double> &r)
{
    return {{r.x, r.y}, {r.x + r.dx, r.y}, {r.x + r.dx, r.y + r.dy}, {r.x, r.y + r.dy}};
}

// The points' bounds, each point counted as a 1 × 1 square, overlap the rectangle.
bool boundsOverlap(const QlPoint<double> *points, int count, const QlRect<double> &rect)
{
    // Reads the first point without a test, so `count` must be at least 1; both callers ask for
    // three or more.
    double x0 = points[0].x, y0 = points[0].y, x1 = x0 + 1, y1 = y0 + 1;
    for (int i = 1; i < count; ++i) {
        x0 = std::min(x0, points[i].x);
        y0 = std::min(y0, points[i].y);
        x1 = std::max(x1, points[i].x + 1);
        y1 = std::max(y1, points[i].y + 1);
    }
    // Ordering the edges allows a rectangle with negative width or height.
    const double rx0 = std::min(rect.x, rect.x + rect.dx), rx1 = std::max(rect.x, rect.x + rect.dx);
    const double ry0 = std::min(rect.y, rect.y + rect.dy), ry1 = std::max(rect.y, rect.y + rect.dy);
    // Strict comparison: a rectangle from 0 to 10 and points starting at 10 only touch, which is
    // no overlap.
    return std::min(x1, rx1) - std::max(x0, rx0) > 0 && std::min(y1, ry1) - std::max(y0, ry0) > 0;
}

// Non-zero winding: the point is inside when the edges wind around it.
bool windingContains(const QlPoint<double> *pts, int n, double px, double py)
{
    int winding = 0;
    for (int i = 0; i < n; ++i) {
        const QlPoint<double> &a = pts[i];
        const QlPoint<double> &b = pts[(i + 1) % n];
        const double side = (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
        // An edge counts from its lower end up to, but not including, its upper end. A vertex
        // exactly at the height of py is therefore not counted twice by the two edges that meet
        // there.
        if (a.y <= py) {
            if (b.y > py && side > 0)
                ++winding;
        } else if (b.y <= py && side < 0) {
            --winding;
        }
    }
    return winding != 0;
}

} // namespace

GPCPolygon::GPCPolygon(const PolygonPoints &points)
    : m_points(points)
    , m_hasOutline(true)
    , m_hole(isHoleFromWindingList(points))
{
}

// Takes the sign of the shoelace area. The square (0,0), (2,0), (2,2), (0,2) sums to 8, area 4,
// and is filled; reversed it gives -4 and is a hole. An empty list or one without area also counts
// as a hole.
bool GPCPolygon::isHoleFromWindingList(const PolygonPoints &points)
{
    const size_t n = points.size();
    float sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const QlPoint<double> &a = points[i];
        const QlPoint<double> &b = points[(i + 1) % n];
        sum += float(a.x * b.y - b.x * a.y);
    }
    return sum / 2 <= 0;
}

bool GPCPolygon::isHoleFromWinding() const
{
    return isHoleFromWindingList(m_points);
}

// An index out of range gives (0, 0), which is also what lastPoint returns for a polygon without
// points.
QlPoint<double> GPCPolygon::pointAtIndex(int i) const
{
    if (i < 0 || i >= count())
        return {0, 0};
    return m_points[size_t(i)];
}

QlPoint<double> GPCPolygon::lastPoint() const
{
    return pointAtIndex(count() - 1);
}

void GPCPolygon::addPoint(QlPoint<double> p)
{
    // The first point starts a filled outline. The stored flag does not follow the points added
    // later; isHoleFromWinding works it out from the current ones.
    if (!m_hasOutline) {
        m_hasOutline = true;
        m_hole = false;
    }
    m_points.push_back(p);
}

void GPCPolygon::insertPoint(QlPoint<double> p, int i)
{
    // Inserting at the end is allowed, but a polygon without an outline takes no points this way.
    if (!m_hasOutline || i < 0 || i > count())
        return;
    m_points.insert(m_points.begin() + i, p);
}

float GPCPolygon::area() const
{
    return GPCPolygonSet(*this).area();
}

GPCPolygonSet::GPCPolygonSet(const std::vector<PolygonPoints> &polygons)
{
    // The false is only a placeholder; the call after the loop sets each flag from the direction
    // of the points.
    for (const PolygonPoints &p : polygons)
        m_contours.push_back({p, false});
    updateHolesFromWindingList();
}

GPCPolygonSet::GPCPolygonSet(const GPCPolygon &polygon)
{
    addPolygon(polygon);
}

void GPCPolygonSet::updateHolesFromWindingList()
{
    for (Contour &c : m_contours)
        c.hole = GPCPolygon::isHoleFromWindingList(c.points);
}

void GPCPolygonSet::addPolygon(const GPCPolygon &polygon)
{
    // Carries over the polygon's stored hole flag instead of deriving it again. A polygon without
    // an outline adds nothing.
    if (polygon.m_hasOutline)
        m_contours.push_back({polygon.m_points, polygon.m_hole});
}

std::optional<GPCPolygon> GPCPolygonSet::polygonAtIndex(int i) const
{
    if (i < 0 || i >= count())
        return std::nullopt;
    // The constructor derives the hole flag from the winding, so the contour's own flag is not
    // handed on.
    return GPCPolygon(m_contours[size_t(i)].points);
}

std::vector<PolygonPoints> GPCPolygonSet::toArray() const
{
    std::vector<PolygonPoints> out;
    for (const Contour &c : m_contours) {
        // Empty contours are left out, so positions here can differ from those of polygonAtIndex.
        if (!c.points.empty())
            out.push_back(c.points);
    }
    return out;
}

GPCPolygonSet GPCPolygonSet::clip(const GPCPolygonSet &other, Op op) const
{
    // Filled outlines go in with positive area and holes with negative, so the non-zero rule
    // cuts holes out whichever way round they were drawn.
    const PolygonClipTable *const c = clipper();
    // Without the module the result is an empty set, which callers cannot tell from shapes that do
    // not meet.
    if (!c)
        return {};
    auto paths = [c](const GPCPolygonSet &set) {
        Paths out;
        for (const Contour &contour : set.m_contours) {
            if (contour.points.size() < 3)
                continue;
            Path p = toPath(contour.points);
            // Orientation is true for positive area. When it equals the hole flag the path runs
            // the wrong way, either a hole with positive area or a filled outline with negative,
            // and is turned round.
            if (c->orientation(p) == contour.hole)
                c->reversePath(p);
            out.push_back(std::move(p));
        }
        return out;
    };
    // Indexed by the integer value of `op`, so the order here must match the Op enum.
    static const ClipperLib::ClipType types[] = {ClipperLib::ctDifference,
                                                 ClipperLib::ctIntersection, ClipperLib::ctXor,
                                                 ClipperLib::ctUnion};
    const Paths result = c->execute(types[int(op)], paths(*this), paths(other));
    GPCPolygonSet out;
    // Clipper returns outer contours with positive orientation and holes with negative, so the
    // flag can be read from the direction.
    for (const Path &p : result)
        out.m_contours.push_back({fromPath(p), !c->orientation(p)});
    return out;
}

GPCPolygonSet GPCPolygonSet::unionWith(const GPCPolygonSet &other) const
{
    return clip(other, Op::Union);
}

GPCPolygonSet GPCPolygonSet::intersectWith(const GPCPolygonSet &other) const
{
    return clip(other, Op::Intersection);
}

GPCPolygonSet GPCPolygonSet::differenceWith(const GPCPolygonSet &other) const
{
    return clip(other, Op::Difference);
}

GPCPolygonSet GPCPolygonSet::xorWith(const GPCPolygonSet &other) const
{
    return clip(other, Op::Xor);
}

std::vector<PolygonPoints> GPCPolygonSet::triangulateWithMask(const GPCPolygonSet &mask) const
{
    const GPCPolygonSet shared = intersectWith(mask);
    // Each filled outline with the holes inside it becomes one ring to cut into ears.
    Paths outlines;
    Paths holes;
    // Clipped points already lie on the 1/1024 grid, so converting them back gives the same
    // integers.
    for (const Contour &c : shared.m_contours)
        (c.hole ? holes : outlines).push_back(toPath(c.points));
    std::vector<PolygonPoints> triangles;
    const PolygonClipTable *const c = clipper();
    for (const Path &outline : outlines) {
        std::vector<Path> mine;
        for (const Path &h : holes) {
            // One vertex of the hole is enough, since contours of a clip result do not cross.
            // Clipper answers 0 for outside and -1 for on the edge, so a hole that touches the
            // outline is taken too.
            if (!h.empty() && c && c->pointInPolygon(h.front(), outline) != 0)
                mine.push_back(h);
        }
        earClip(bridged(outline, mine), triangles);
    }
    return triangles;
}

std::vector<PolygonPoints> GPCPolygonSet::triangulateStripWithMask(const GPCPolygonSet &mask) const
{
    // A triangle is a strip of three.
    return triangulateWithMask(mask);
}

float GPCPolygonSet::area() const
{
    // Normalised through the clipper first, so overlapping outlines count once.
    double sum = 0;
    const PolygonClipTable *const clip = clipper();
    for (const Contour &c : unionWith(GPCPolygonSet()).m_contours) {
        const double a = clip ? clip->area(toPath(c.points)) : 0;
        // The hole flag alone decides the sign, so the result does not depend on the direction of
        // the points.
        sum += c.hole ? -std::fabs(a) : std::fabs(a);
    }
    // Both axes were scaled, so the area is divided by the scale squared: a 2 × 2 square measures
    // 2048 × 2048 = 4194304 on the grid, and 4 after the division.
    return float(sum / (kScale * kScale));
}

// Goes from cheap to costly: bounds first, then the rectangle's centre, and the full clip only
// when neither has settled it.
bool LPPolygonClip(const QlRect<double> &rect, const QlPoint<double> *points, int count,
                   bool centreOnly)
{
    if (!points || count <= 2 || !boundsOverlap(points, count, rect))
        return false;
    if (windingContains(points, count, rect.x + rect.dx / 2, rect.y + rect.dy / 2))
        return true;
    if (centreOnly)
        return false;
    const PolygonPoints polygon(points, points + count);
    // Finds the rectangles that the polygon covers in part without reaching their centre.
    return GPCPolygonSet::initWithPolygon(rectPolygon(rect)).intersectWithPolygon(polygon).count() >
           0;
}

// Measures the overlap instead of testing for it, in the square of the rectangle's units. Fewer
// than three points or bounds that do not meet give 0 without a call to the clipper.
double LPPolygonClipCG(const PolygonPoints &points, const QlRect<double> &rect)
{
    if (points.size() < 3 || !boundsOverlap(points.data(), int(points.size()), rect))
        return 0;
    return double(
        GPCPolygonSet::initWithPolygon(rectPolygon(rect)).intersectWithPolygon(points).area());
}
