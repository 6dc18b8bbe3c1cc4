// SPDX-License-Identifier: AGPL-3.0-or-later
// The display model's text of a page region and showing a selection on screen.
#include "DisplayModel.h"

#include "CPdfEngine.h"
#include "PolygonClip.h"
#include "TextSelection.h"

#include <engine/runtime/QzOs.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace {

// Widens the rectangle to whole units with a tolerance of 0.001, so an edge a hair past an integer
// doesn't take in a further unit: x = 9.9995 gives 10, while x = 9.5 gives 9.
QlRect<int> roundOutward(const QlRect<double> &r)
{
    int l = int(std::floor(r.x + 0.001)), t = int(std::floor(r.y + 0.001));
    int rr = int(std::ceil(r.x + r.dx - 0.001)), b = int(std::ceil(r.y + r.dy - 0.001));
    // A negative width puts the right edge before the left: x = 20, dx = -10 gives 20 and 10,
    // swapped to 10 and 20.
    if (l > rr)
        std::swap(l, rr);
    if (t > b)
        std::swap(t, b);
    return QlRect<int>{l, t, rr - l, b - t};
}

// The characters of the page that pass the test; the same character at the same place is
// taken once, and line breaks collapse to one.
template<typename Test>
bool collectRegion(BaseEngine *engine, int pageNo, Test passes, std::vector<GlyphChar> *out)
{
    // Both arrays belong to this function and are released differently, text with qz_free and
    // coords with delete[], on the early return too. On false, out is left as it was; true can
    // still come with an empty result.
    QlRect<int> *coords = nullptr;
    qz_wchar *text = engine->ExtractPageText(pageNo, u"", &coords, Target_View, 0);
    if (!text || !coords || !*text) {
        qz_free(text);
        delete[] coords;
        return false;
    }
    std::vector<GlyphChar> result;
    std::set<std::tuple<qz_wchar, int, int, int, int>> taken;
    for (int i = 0; text[i]; ++i) {
        const qz_wchar c = text[i];
        // Breaks skip the region test, as they have no box, and those before the first kept
        // character are dropped.
        if (c == '\n' || c == '\r') {
            if (!result.empty() && result.back().unit != '\n')
                result.push_back(GlyphChar{c, false, {}, 0});
            continue;
        }
        const QlRect<int> &g = coords[i];
        if (!passes(g))
            continue;
        if (!taken.emplace(c, g.x, g.y, g.dx, g.dy).second)
            continue;
        result.push_back(
            GlyphChar{c, true, {double(g.x), double(g.y), double(g.dx), double(g.dy)}, pageNo});
    }
    qz_free(text);
    delete[] coords;
    *out = std::move(result);
    return true;
}

} // namespace

bool DisplayModel::getTextInRectRegion(int pageNo, const std::vector<QlRect<double>> &rects,
                                       std::vector<GlyphChar> *out)
{
    if (pageNo < 1 || pageNo > PageCount())
        return false;
    std::vector<QlRect<int>> region;
    for (const QlRect<double> &r : rects)
        region.push_back(roundOutward(r));
    auto passes = [&](const QlRect<int> &g) {
        const double area = double(g.dx) * g.dy;
        if (area <= 0)
            return false;
        for (const QlRect<int> &r : region) {
            const int w = std::min(r.x + r.dx, g.x + g.dx) - std::max(r.x, g.x);
            const int h = std::min(r.y + r.dy, g.y + g.dy) - std::max(r.y, g.y);
            // A glyph counts when one rectangle covers at least 30% of it. For a 10 by 10 glyph,
            // an overlap of 4 by 10 passes and 2 by 10 fails; shares from several rectangles are
            // not added up.
            if (w > 0 && h > 0 && double(w) * h >= 0.3 * area)
                return true;
        }
        return false;
    };
    return collectRegion(engine(), pageNo, passes, out);
}

bool DisplayModel::getTextInPolygonRegion(int pageNo, const std::vector<QlPoint<double>> &polygon,
                                          std::vector<GlyphChar> *out)
{
    if (pageNo < 1 || pageNo > PageCount())
        return false;
    auto passes = [&](const QlRect<int> &g) {
        const QlRect<double> r{double(g.x), double(g.y), double(g.dx), double(g.dy)};
        return LPPolygonClip(r, polygon.data(), int(polygon.size()), true);
    };
    return collectRegion(engine(), pageNo, passes, out);
}

// Joins the selection's rectangles into one box in screen pixels and scrolls it into view. The
// result tells that a scroll was asked for, even if clamping then left the view where it was.
bool DisplayModel::ShowResultRectToScreen(const TextSelection *sel)
{
    if (!sel || sel->resultCount <= 0)
        return false;
    QlRect<int> u{};
    int firstPage = 0;
    for (int i = 0; i < sel->resultCount; ++i) {
        const QlRect<int> &r = sel->resultRects[size_t(i)];
        const int page = sel->resultPages[size_t(i)];
        const QlRect<int> s =
            CvtToScreen(page, QlRect<double>{double(r.x), double(r.y), double(r.dx), double(r.dy)});
        if (i == 0) {
            u = s;
            firstPage = page;
            continue;
        }
        const int x0 = std::min(u.x, s.x), y0 = std::min(u.y, s.y);
        const int x1 = std::max(u.x + u.dx, s.x + s.dx), y1 = std::max(u.y + u.dy, s.y + s.dy);
        u = QlRect<int>{x0, y0, x1 - x0, y1 - y0};
    }
    // The page's own edges on screen: scrolling never goes above or left of them.
    const QlRect<int> page = CvtToScreen(firstPage, m_engine->PageMediabox(firstPage));
    int dx = 0, dy = 0;
    // With u.y = -30 and the page's top at -200, dy is -35 and the box lands 5 pixels below the
    // view's top. A box beyond the bottom is followed only if it fits the view's height.
    if (u.y < 0)
        dy = std::max(u.y - 5, page.y);
    else if (u.y + u.dy > m_viewPort.dy && u.dy < m_viewPort.dy)
        dy = u.y + u.dy - m_viewPort.dy + 5;
    if (u.x < 0)
        dx = std::max(u.x - 5, page.x);
    else if (u.x + u.dx > m_viewPort.dx && u.dx < m_viewPort.dx)
        dx = u.x + u.dx - m_viewPort.dx + 5;
    if (dx)
        scrollXBy(dx);
    // Passing false keeps a paged mode from turning to another page.
    if (dy)
        scrollYBy(dy, false);
    return dx != 0 || dy != 0;
}
