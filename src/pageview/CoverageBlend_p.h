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

#include <vector>

class QPolygonF;

namespace coverageblend {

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
