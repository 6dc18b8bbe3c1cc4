// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/CoverageBlend_p.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Blends one premultiplied colour over rows of 32-bit pixels, weighted by a float coverage for
// each pixel. The rectangle and dash fills split a shape into shares along and across, send rows
// of partial cover to the row blender one by one, and send runs of fully covered rows to the block
// blender together. Both blenders use AVX2 when the processor has it and otherwise a plain loop
// with the same thresholds and rounding. Counting the sample points of a pixel inside a polygon
// stands apart and writes no pixels.
#define COVERAGEBLEND_AVX2 1
#endif

namespace coverageblend {

namespace {

// x * a / 255 on the four bytes of a premultiplied pixel at once.
inline quint32 byteMul(quint32 x, quint32 a)
{
    // Two channels are worked on at once, each with eight spare bits above it for the product.
    // Adding the product's own high byte and then 0x80 divides by 255 with rounding: 200 * 128 is
    // 25600, plus 100 plus 128 is 25828, and shifted by 8 that gives 100.
    quint32 t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    // The other two channels were shifted down for the product, so their results already stand in
    // the high bytes and need only the mask.
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

inline void blendPixel(quint32 &dst, quint32 pm, float c)
{
    // Coverage this close to one counts as full, which saves scaling the colour. Below it, 0.5
    // becomes an alpha of 128; at zero or less the pixel stays as it is.
    if (c >= 0.999f) {
        // The plain addition relies on pm being premultiplied: no channel exceeds the alpha, so
        // the sum stays within a byte and does not carry into the next one.
        dst = pm + byteMul(dst, 255 - qAlpha(pm));
    } else if (c > 0) {
        const quint32 src = byteMul(pm, quint32(c * 255.0f + 0.5f));
        dst = src + byteMul(dst, 255 - qAlpha(src));
    }
}

#if defined(COVERAGEBLEND_AVX2)
// x * a / 255 on sixteen 16-bit lanes holding bytes.
__attribute__((target("avx2"))) inline __m256i mulDiv255(__m256i x, __m256i a)
{
    // The largest case still fits an unsigned 16-bit lane: 255 * 255 is 65025, and with 254 and
    // 128 added it is 65407.
    const __m256i t = _mm256_mullo_epi16(x, a);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)),
        8);
}

// src + dst * (255 - alpha(src)) / 255 on four pixels spread over 16-bit lanes; the alpha is
// the last byte of each pixel.
__attribute__((target("avx2"))) inline __m256i over(__m256i src, __m256i dst)
{
    // The control 0xff picks lane 3 of each group of four, first in the low halves and then in the
    // high ones, which puts a pixel's alpha beside all its channels.
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(src, 0xff), 0xff);
    return _mm256_add_epi16(src, mulDiv255(dst, _mm256_sub_epi16(_mm256_set1_epi16(255), alpha)));
}

// Up to eight pixels; lanes past count are neither read nor written.
__attribute__((target("avx2"))) inline void blendEightAvx2(quint32 *px, const float *cov,
                                                          int count, __m256i colour)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // A count of 3 switches on lanes 0 to 2; a count of 8 or more switches on all eight.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lanes);
    const bool whole = count >= 8;
    const __m256 c = whole ? _mm256_loadu_ps(cov) : _mm256_maskload_ps(cov, mask);
    // Products are rounded as the one-pixel form rounds them: a multiply, then an add.
    __m256i a = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    // Coverage of zero or less, or one that is not a number, must give alpha 0. Without this -0.01
    // would convert to -2, whose low bits would act as a large alpha.
    a = _mm256_and_si256(
        a, _mm256_castps_si256(_mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_GT_OQ)));
    // The same threshold as in blendPixel, so that a pixel does not depend on which path drew it.
    a = _mm256_blendv_epi8(
        a, _mm256_set1_epi32(255),
        _mm256_castps_si256(_mm256_cmp_ps(c, _mm256_set1_ps(0.999f), _CMP_GE_OQ)));
    if (!whole)
        a = _mm256_and_si256(a, mask);
    // With no coverage in the group the destination is neither loaded nor stored.
    if (_mm256_testz_si256(a, a))
        return;
    // Each pixel's alpha in the four lanes of its bytes: pixels 0, 1, 4, 5 in the low halves of
    // the unpacked words, 2, 3, 6, 7 in the high ones.
    const __m256i pair = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    const __m256i aLo = _mm256_unpacklo_epi32(pair, pair);
    const __m256i aHi = _mm256_unpackhi_epi32(pair, pair);
    auto *at = reinterpret_cast<__m256i *>(px);
    const __m256i d = whole ? _mm256_loadu_si256(at)
                            : _mm256_maskload_epi32(reinterpret_cast<const int *>(px), mask);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = over(mulDiv255(colour, aLo), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = over(mulDiv255(colour, aHi), _mm256_unpackhi_epi8(d, zero));
    // Packing works within each 128-bit half, as the unpacking did, so the pixels come back in
    // their original order without a permute.
    const __m256i out = _mm256_packus_epi16(lo, hi);
    if (whole)
        _mm256_storeu_si256(at, out);
    else
        _mm256_maskstore_epi32(reinterpret_cast<int *>(px), mask, out);
}

// The whole row, the last few pixels through masked loads and stores: the small shapes' rows
// are mostly shorter than eight pixels.
__attribute__((target("avx2"))) void blendRowAvx2(quint32 *px, const float *cov, int n,
                                                  quint32 pm)
{
    const __m256i colour =
        _mm256_unpacklo_epi8(_mm256_set1_epi32(int(pm)), _mm256_setzero_si256());
    // The count passed on is all that remains, not a clamped eight: a row of 19 gives 19, 11 and
    // 3, and only the last call goes through the mask.
    for (int x = 0; x < n; x += 8)
        blendEightAvx2(px + x, cov + x, n - x, colour);
}

// Rows under the same coverage: for each group of eight pixels the colour at each pixel's alpha
// is made once, then every row only blends it over what is there.
__attribute__((target("avx2"))) void blendBlockAvx2(uchar *bits, qsizetype stride, int rows,
                                                    const float *cov, int n, quint32 pm)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i colour = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(pm)), zero);
    for (int x = 0; x < n; x += 8) {
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - x), lanes);
        const __m256 c = _mm256_maskload_ps(cov + x, mask);
        __m256i a = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
        a = _mm256_and_si256(
            a, _mm256_castps_si256(_mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_GT_OQ)));
        a = _mm256_blendv_epi8(
            a, _mm256_set1_epi32(255),
            _mm256_castps_si256(_mm256_cmp_ps(c, _mm256_set1_ps(0.999f), _CMP_GE_OQ)));
        a = _mm256_and_si256(a, mask);
        // A group without coverage is skipped for all the rows at once.
        if (_mm256_testz_si256(a, a))
            continue;
        const __m256i pair = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        const __m256i srcLo = mulDiv255(colour, _mm256_unpacklo_epi32(pair, pair));
        const __m256i srcHi = mulDiv255(colour, _mm256_unpackhi_epi32(pair, pair));
        const bool whole = n - x >= 8;
        for (int r = 0; r < rows; ++r) {
            // The stride is in bytes, so it is applied before the cast, while x counts pixels and
            // is added after it.
            auto *px = reinterpret_cast<int *>(bits + r * stride) + x;
            const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px))
                                    : _mm256_maskload_epi32(px, mask);
            const __m256i lo = over(srcLo, _mm256_unpacklo_epi8(d, zero));
            const __m256i hi = over(srcHi, _mm256_unpackhi_epi8(d, zero));
            const __m256i out = _mm256_packus_epi16(lo, hi);
            if (whole)
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(px), out);
            else
                _mm256_maskstore_epi32(px, mask, out);
        }
    }
}

bool haveAvx2()
{
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

} // namespace

void blendRowPlain(quint32 *px, const float *cov, int n, quint32 pm)
{
    for (int i = 0; i < n; ++i)
        blendPixel(px[i], pm, cov[i]);
}

void blendBlock(uchar *bits, qsizetype stride, int rows, const float *cov, int n, quint32 pm)
{
#if defined(COVERAGEBLEND_AVX2)
    if (n > 0 && haveAvx2()) {
        blendBlockAvx2(bits, stride, rows, cov, n, pm);
        return;
    }
#endif
    // Here bits is the block's first pixel rather than the image's, and all rows take the same
    // coverage.
    for (int r = 0; r < rows; ++r)
        blendRow(reinterpret_cast<quint32 *>(bits + r * stride), cov, n, pm);
}

void blendRow(quint32 *px, const float *cov, int n, quint32 pm)
{
#if defined(COVERAGEBLEND_AVX2)
    if (haveAvx2()) {
        blendRowAvx2(px, cov, n, pm);
        return;
    }
#endif
    blendRowPlain(px, cov, n, pm);
}

void fillRect(const Target &target, const QRectF &d, quint32 pm)
{
    // A colour of zero is fully transparent and would leave the pixels as they are.
    if (!pm || d.isEmpty())
        return;
    // This box alone bounds the writes below, so the target's clip has to lie within its pixel
    // buffer.
    const QRect box = intersected(alignedRect(d), target.clip);
    if (box.isEmpty())
        return;
    // Coverage is a column's share times a row's.
    thread_local std::vector<float> columnStore, rowStore;
    std::vector<float> &columns = columnStore, &cover = rowStore; // one look-up each
    const int w = box.width();
    // The buffers belong to the thread and keep their capacity, so repeated fills seldom allocate.
    // Old values remain after the resize and must be overwritten before use.
    columns.resize(size_t(w));
    cover.resize(size_t(w));
    // The column shares are the same for the whole rectangle, so they are worked out once, ahead
    // of the rows.
    spanCovers(d.left(), d.right(), box.left(), w, columns.data());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const float row = spanCover(d.top(), d.bottom(), y);
        auto *px = reinterpret_cast<quint32 *>(target.bits + y * target.stride) + box.left();
        if (row == 1.0f) {
            // The rows wholly inside, all at once.
            int rows = 1;
            while (y + rows <= box.bottom() && spanCover(d.top(), d.bottom(), y + rows) == 1.0f)
                ++rows;
            blendBlock(reinterpret_cast<uchar *>(px), target.stride, rows, columns.data(), w, pm);
            // One less than the run, as the loop adds the last step itself: four full rows from y
            // 3 move y to 6, and the next turn starts at 7.
            y += rows - 1;
            continue;
        }
        // A row three quarters covered and a column half covered give 0.375.
        for (int i = 0; i < w; ++i)
            cover[size_t(i)] = row * columns[size_t(i)];
        blendRow(px, cover.data(), w, pm);
    }
}

// Fills the dashes of one straight run. A false answer means that they differ in their extent
// across the run or come too close to each other; nothing has been drawn by then, so the caller
// can still fill them another way. True covers the cases with nothing to draw as well. The
// caller's list is changed in either case: empty dashes are removed and the rest may be reordered.
bool fillDashes(const Target &target, std::vector<QRectF> &dashes, bool horizontal, quint32 pm)
{
    dashes.erase(std::remove_if(dashes.begin(), dashes.end(),
                                [](const QRectF &d) { return d.isEmpty(); }),
                 dashes.end());
    if (!pm || dashes.empty())
        return true;
    // Along the run: a, b; across it: lo, hi (the same for every dash).
    auto a = [&](const QRectF &d) { return horizontal ? d.left() : d.top(); };
    auto b = [&](const QRectF &d) { return horizontal ? d.right() : d.bottom(); };
    auto lo = [&](const QRectF &d) { return horizontal ? d.top() : d.left(); };
    auto hi = [&](const QRectF &d) { return horizontal ? d.bottom() : d.right(); };
    // The dashes of a side come in order, forwards or backwards.
    auto before = [&](const QRectF &x, const QRectF &y) { return a(x) < a(y); };
    // The check below looks only at the dash just before, so it needs ascending order. A backward
    // run is merely reversed, which spares it the sort.
    if (std::is_sorted(dashes.rbegin(), dashes.rend(), before))
        std::reverse(dashes.begin(), dashes.end());
    else if (!std::is_sorted(dashes.begin(), dashes.end(), before))
        std::sort(dashes.begin(), dashes.end(), before);
    QRect box;
    // Each pixel along the run has room for one share, so two dashes may not touch the same one.
    // If one ends at 4.2, the next may not start at 4.8, since both touch pixel 4, but it may
    // start at 5.1.
    for (size_t i = 0; i < dashes.size(); ++i) {
        const QRectF &d = dashes[i];
        if (lo(d) != lo(dashes[0]) || hi(d) != hi(dashes[0]))
            return false;
        // The last pixel the previous dash touches must come before this one's first.
        if (i > 0 && std::ceil(b(dashes[i - 1])) > std::floor(a(d)))
            return false;
        box |= intersected(alignedRect(d), target.clip);
    }
    if (box.isEmpty())
        return true;
    // Each dash's share along the run; the share across it is the same for all.
    const int from = horizontal ? box.left() : box.top();
    const int to = horizontal ? box.right() : box.bottom();
    thread_local std::vector<float> alongStore, acrossStore, rowStore;
    std::vector<float> &along = alongStore, &across = acrossStore, &cover = rowStore;
    // Starting from zero matters: the gaps between dashes are not written below, and old values
    // from an earlier call would be drawn there.
    along.assign(size_t(to - from + 1), 0.0f);
    for (const QRectF &d : dashes) {
        const QRect own = intersected(alignedRect(d), target.clip);
        if (own.isEmpty())
            continue;
        // The store starts at the box's edge: with a box from 10, a dash whose first pixel is 14
        // is written from index 4.
        const int first = std::max(from, horizontal ? own.left() : own.top());
        const int last = std::min(to, horizontal ? own.right() : own.bottom());
        if (first <= last)
            spanCovers(a(d), b(d), first, last - first + 1, along.data() + (first - from));
    }
    const int w = box.width();
    cover.resize(size_t(w));
    // In a horizontal run the shares along it serve as the columns, gaps included, and the share
    // across is a single value for each row.
    if (horizontal) {
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const float row = spanCover(lo(dashes[0]), hi(dashes[0]), y);
            auto *px = reinterpret_cast<quint32 *>(target.bits + y * target.stride) + box.left();
            if (row == 1.0f) {
                int rows = 1;
                while (y + rows <= box.bottom()
                       && spanCover(lo(dashes[0]), hi(dashes[0]), y + rows) == 1.0f)
                    ++rows;
                blendBlock(reinterpret_cast<uchar *>(px), target.stride, rows, along.data(), w, pm);
                y += rows - 1;
                continue;
            }
            for (int i = 0; i < w; ++i)
                cover[size_t(i)] = row * along[size_t(i)];
            blendRow(px, cover.data(), w, pm);
        }
        return true;
    }
    // In a vertical run the roles swap: the columns take the share across, and each row takes its
    // value from the shares along the run.
    across.resize(size_t(w));
    spanCovers(lo(dashes[0]), hi(dashes[0]), box.left(), w, across.data());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const float row = along[size_t(y - from)];
        // The row lies in a gap between two dashes.
        if (row == 0.0f)
            continue;
        auto *px = reinterpret_cast<quint32 *>(target.bits + y * target.stride) + box.left();
        if (row == 1.0f) {
            int rows = 1;
            // The bound is tested first, because the shares end at the box's bottom row.
            while (y + rows <= box.bottom() && along[size_t(y + rows - from)] == 1.0f)
                ++rows;
            blendBlock(reinterpret_cast<uchar *>(px), target.stride, rows, across.data(), w, pm);
            y += rows - 1;
            continue;
        }
        for (int i = 0; i < w; ++i)
            cover[size_t(i)] = row * across[size_t(i)];
        blendRow(px, cover.data(), w, pm);
    }
    return true;
}

// Tests a 4 x 4 grid of points in the pixel, at offsets 0.125, 0.375, 0.625 and 0.875 each way,
// under the odd-even rule. The answer runs from 0 to 16, so 8 means half the pixel.
int samplesInside(const QPolygonF &t, int px, int py)
{
    // Longer polygons than a bevel's are left to the painter's own test.
    if (t.size() > 6) {
        int in = 0;
        for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx)
                in += t.containsPoint(QPointF(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4),
                                      Qt::OddEvenFill);
        return in;
    }
    int in = 0;
    for (int sy = 0; sy < 4; ++sy) {
        const double y = py + (sy + 0.5) / 4;
        // Eight places are enough: at most six points get here, which makes five edges and a
        // closing one.
        double cross[8];
        int dirs[8];
        int edges = 0;
        auto edge = [&](QPointF p1, QPointF p2) {
            double x1 = p1.x(), y1 = p1.y(), x2 = p2.x(), y2 = p2.y();
            int dir = 1;
            // A level edge cannot cross the sample line, and its height would be a divisor near
            // zero below.
            if (qFuzzyCompare(y1, y2))
                return;
            if (y2 < y1) {
                std::swap(x1, x2);
                std::swap(y1, y2);
                dir = -1;
            }
            // The lower end is left out, so a corner where two edges meet on the line counts once
            // for an edge passing through it.
            if (y >= y1 && y < y2) {
                // An edge from (0, 0) to (4, 8) crosses y 2 at x 1.
                cross[edges] = x1 + ((x2 - x1) / (y2 - y1)) * (y - y1);
                dirs[edges++] = dir;
            }
        };
        for (qsizetype i = 1; i < t.size(); ++i)
            edge(t.at(i - 1), t.at(i));
        // An open polygon is closed here; one that repeats its first point at the end already is.
        if (!t.isEmpty() && t.last() != t.first())
            edge(t.last(), t.first());
        for (int sx = 0; sx < 4; ++sx) {
            const double x = px + (sx + 0.5) / 4;
            // Crossings at or to the left of the sample are added up. Each adds 1 or -1, so the
            // sum is odd exactly when their number is, whichever way the edges run.
            int winding = 0;
            for (int e = 0; e < edges; ++e)
                if (cross[e] <= x)
                    winding += dirs[e];
            in += (winding % 2) != 0;
        }
    }
    return in;
}

} // namespace coverageblend
