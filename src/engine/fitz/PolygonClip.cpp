// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PolygonClip.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Clipper works in integers: keep 1/1024 of a unit.
constexpr double kScale = 1024.0;

ClipperLib::Path toPath(const PolygonPoints &polygon)
{
    ClipperLib::Path path;
    path.reserve(polygon.size());
    for (const QlPoint<double> &p : polygon)
        path.emplace_back(ClipperLib::cInt(std::llround(p.x * kScale)),
                          ClipperLib::cInt(std::llround(p.y * kScale)));
    return path;
}

class ClipperPolygonSet final : public GPCPolygonSet
{
public:
    explicit ClipperPolygonSet(ClipperLib::Paths paths)
        : m_paths(std::move(paths))
    {}

    std::unique_ptr<GPCPolygonSet> intersectWithPolygon(const PolygonPoints &polygon) const override
    {
        ClipperLib::Clipper clipper;
        ClipperLib::Paths out;
        clipper.AddPaths(m_paths, ClipperLib::ptSubject, true);
        clipper.AddPath(toPath(polygon), ClipperLib::ptClip, true);
        clipper.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftNonZero,
                        ClipperLib::pftNonZero);
        return std::make_unique<ClipperPolygonSet>(std::move(out));
    }
    int count() const override { return int(m_paths.size()); }
    float area() const override
    {
        double sum = 0; // outer contours and holes come with opposite signs
        for (const ClipperLib::Path &p : m_paths)
            sum += ClipperLib::Area(p);
        return float(std::fabs(sum) / (kScale * kScale));
    }

private:
    ClipperLib::Paths m_paths;
};

std::unique_ptr<GPCPolygonSet> clipperFactory(const PolygonPoints &polygon)
{
    ClipperLib::Paths paths;
    if (polygon.size() >= 3)
        paths.push_back(toPath(polygon));
    return std::make_unique<ClipperPolygonSet>(std::move(paths));
}

std::atomic<PolygonClipFactory> g_factory{nullptr};

PolygonPoints rectPolygon(const QlRect<double> &r)
{
    return {{r.x, r.y}, {r.x + r.dx, r.y}, {r.x + r.dx, r.y + r.dy}, {r.x, r.y + r.dy}};
}

// The points' bounds, each point counted as a 1 × 1 square, overlap the rectangle.
bool boundsOverlap(const QlPoint<double> *points, int count, const QlRect<double> &rect)
{
    double x0 = points[0].x, y0 = points[0].y, x1 = x0 + 1, y1 = y0 + 1;
    for (int i = 1; i < count; ++i) {
        x0 = std::min(x0, points[i].x);
        y0 = std::min(y0, points[i].y);
        x1 = std::max(x1, points[i].x + 1);
        y1 = std::max(y1, points[i].y + 1);
    }
    const double rx0 = std::min(rect.x, rect.x + rect.dx), rx1 = std::max(rect.x, rect.x + rect.dx);
    const double ry0 = std::min(rect.y, rect.y + rect.dy), ry1 = std::max(rect.y, rect.y + rect.dy);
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

std::unique_ptr<GPCPolygonSet> GPCPolygonSet::initWithPolygon(const PolygonPoints &polygon)
{
    const PolygonClipFactory f = g_factory.load();
    return f ? f(polygon) : clipperFactory(polygon);
}

void setPolygonClipFactory(PolygonClipFactory factory)
{
    g_factory.store(factory);
}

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
    return GPCPolygonSet::initWithPolygon(rectPolygon(rect))
               ->intersectWithPolygon(polygon)
               ->count() > 0;
}

double LPPolygonClipCG(const PolygonPoints &points, const QlRect<double> &rect)
{
    if (points.size() < 3 || !boundsOverlap(points.data(), int(points.size()), rect))
        return 0;
    return double(
        GPCPolygonSet::initWithPolygon(rectPolygon(rect))->intersectWithPolygon(points)->area());
}
