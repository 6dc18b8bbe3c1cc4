// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Blending one premultiplied colour into a row of premultiplied pixels, each pixel taking its
// own share (coverage) of it: the inner loop of the excerpt look's small shapes.
//
// A pixel of coverage c takes the colour at alpha a = 255 when c >= 0.999, c * 255 rounded when
// 0 < c < 0.999, and is left alone otherwise: src = colour * a / 255, then
// pixel = src + pixel * (255 - alpha(src)) / 255, every product divided by 255 rounding as
// (t + (t >> 8) + 128) >> 8.

#include <QRect>
#include <QRectF>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

class QPolygonF;

namespace coverageblend {

// The rectangle operations of the small shapes' set-up, inline: a tile makes them thousands of
// times. Each gives exactly what its QRect / QRectF counterpart gives.

// How much of pixel i the interval [a, b] covers.
inline float spanCover(double a, double b, int i)
{
    return float(std::max(0.0, std::min(b, i + 1.0) - std::max(a, double(i))));
}

// spanCover of the count pixels from `from` on, into out: pixels wholly inside take exactly 1
// and pixels outside exactly 0, as spanCover gives them; only the two end pixels are worked out.
inline void spanCovers(double a, double b, int from, int count, float *out)
{
    if (count <= 0)
        return;
    if (!(a <= b)) {
        for (int i = 0; i < count; ++i)
            out[i] = spanCover(a, b, from + i);
        return;
    }
    const double below = double(from) - 1, past = double(from) + count;
    const int l = int(std::clamp(std::floor(a), below, past)) - from;
    const int h = int(std::clamp(std::ceil(b) - 1, below, past)) - from;
    std::fill(out, out + count, 0.0f);
    for (int i = std::max(l + 1, 0); i < std::min(h, count); ++i)
        out[i] = 1.0f;
    if (l >= 0 && l < count)
        out[l] = spanCover(a, b, from + l);
    if (h >= 0 && h < count)
        out[h] = spanCover(a, b, from + h);
}

// QRectF::toAlignedRect: the pixels a rectangle touches.
inline QRect alignedRect(const QRectF &r)
{
    const int x0 = int(std::floor(r.x())), x1 = int(std::ceil(r.x() + r.width()));
    const int y0 = int(std::floor(r.y())), y1 = int(std::ceil(r.y() + r.height()));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// QRect's intersection of two rectangles of non-negative size; empty when they do not meet.
inline QRect intersected(const QRect &a, const QRect &b)
{
    const int l = std::max(a.left(), b.left()), r = std::min(a.right(), b.right());
    const int t = std::max(a.top(), b.top()), bo = std::min(a.bottom(), b.bottom());
    if (a.isEmpty() || b.isEmpty() || l > r || t > bo)
        return QRect();
    return QRect(QPoint(l, t), QPoint(r, bo));
}

// QRectF::normalized.
inline QRectF normalizedRect(QRectF r)
{
    if (r.width() < 0)
        r = QRectF(r.x() + r.width(), r.y(), -r.width(), r.height());
    if (r.height() < 0)
        r = QRectF(r.x(), r.y() + r.height(), r.width(), -r.height());
    return r;
}

// QRectF::intersects: whether two rectangles share an area (a null one shares none).
inline bool overlaps(const QRectF &a, const QRectF &b)
{
    auto span = [](double p, double size, double &lo, double &hi) {
        lo = hi = p;
        if (size < 0)
            lo += size;
        else
            hi += size;
    };
    double l1, r1, l2, r2, t1, b1, t2, b2;
    span(a.x(), a.width(), l1, r1);
    span(b.x(), b.width(), l2, r2);
    if (l1 == r1 || l2 == r2 || l1 >= r2 || l2 >= r1)
        return false;
    span(a.y(), a.height(), t1, b1);
    span(b.y(), b.height(), t2, b2);
    return !(t1 == b1 || t2 == b2 || t1 >= b2 || t2 >= b1);
}

// 32-bit premultiplied pixels and the part of them that may be drawn.
struct Target
{
    uchar *bits = nullptr;
    qsizetype stride = 0;
    QRect clip;
};

// A rectangle of device pixels filled with a premultiplied colour, each pixel taking the share
// of its area the rectangle covers.
void fillRect(const Target &target, const QRectF &rect, quint32 premultiplied);
// Dashes of one line (device pixels, any order; along x when horizontal, else along y), all
// across the same extent, filled together: every pixel exactly as fillRect of its dash leaves
// it. Only when no pixel is touched by two dashes; false (nothing drawn) otherwise.
bool fillDashes(const Target &target, std::vector<QRectF> &dashes, bool horizontal,
                quint32 premultiplied);

// The row, eight pixels at a time (the last few masked) where the processor has AVX2: the
// same arithmetic.
void blendRow(quint32 *pixels, const float *coverage, int count, quint32 premultiplied);
// Rows (stride bytes apart) of count pixels under the same coverage: as blendRow on each.
void blendBlock(uchar *bits, qsizetype stride, int rows, const float *coverage, int count,
                quint32 premultiplied);
// The row, one pixel at a time: the reference the faster form is held to.
void blendRowPlain(quint32 *pixels, const float *coverage, int count, quint32 premultiplied);

// How many of pixel (px, py)'s four by four sample points, at (px + (i + 0.5) / 4,
// py + (j + 0.5) / 4), lie inside the polygon by the odd-even rule: each decided exactly as
// QPolygonF::containsPoint decides it, with each edge's crossing found once per row of samples.
int samplesInside(const QPolygonF &polygon, int px, int py);

} // namespace coverageblend
