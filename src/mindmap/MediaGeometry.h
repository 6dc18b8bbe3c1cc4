// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <limits>

namespace mindmap {

// The rectangle that stands for "no area at all" (a hidden comment), distinct from an empty
// rectangle at the origin (a comment that takes no area of its own).
inline QRectF nullRect()
{
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf, 0, 0};
}
inline bool isNullRect(const QRectF &r)
{
    return std::isinf(r.x()) || std::isinf(r.y());
}

// A paint note is shown inside a page region larger than its paint by a margin: for a paint
// size (w, h), m = 0.2 × h in single precision, and the region is (w + m × w / h,
// h + max(m, 50)).
inline QSizeF paintNotePaddedSize(const QSizeF &paint)
{
    const double w = paint.width(), h = paint.height();
    if (h <= 0)
        return paint;
    const double m = double(float(0.2 * h));
    return {w + m * w / h, h + std::max(m, 50.0)};
}

} // namespace mindmap
