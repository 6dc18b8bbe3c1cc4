// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageTheme.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>

#include <QPainter>

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PAGETHEME_AVX2 1
#endif

namespace {

// x * m / 255 rounded to nearest, exactly as the vector pass computes it.
inline int mul255(int x, int m)
{
    const int t = x * m + 128;
    return (t + (t >> 8)) >> 8;
}

// The pass as three per-pixel steps on ARGB32 words: invert (xor), multiply by a colour,
// add a colour (saturating). Alpha passes through.
struct TintSteps
{
    quint32 invert = 0;
    int mul[3] = {255, 255, 255}; // red, green, blue
    quint32 add = 0;
    // Per channel, a factor r with (x * r + 16384) >> 15 == mul255(x, mul) for every byte x:
    // the multiply then takes one rounding multiply-high instead of three steps. 0 when the
    // channel has none (the three-step form is used).
    short rounding[3] = {0, 0, 0};
    bool identity() const
    {
        return !invert && !add && mul[0] == 255 && mul[1] == 255 && mul[2] == 255;
    }
    void findRoundingFactors()
    {
        // Found once for every multiplier: mul * 32768 / 255 lies within a few steps of a factor
        // that holds for all bytes.
        static const std::array<short, 256> factors = [] {
            std::array<short, 256> out{};
            for (int m = 0; m < 256; ++m) {
                const int near = (m * 32768 + 127) / 255;
                for (int r = std::max(1, near - 4); r <= std::min(32767, near + 4) && !out[m];
                     ++r) {
                    bool all = true;
                    for (int x = 0; x < 256 && all; ++x)
                        all = ((x * r + 16384) >> 15) == mul255(x, m);
                    if (all)
                        out[m] = short(r);
                }
            }
            return out;
        }();
        for (int ch = 0; ch < 3; ++ch)
            rounding[ch] = mul[ch] >= 0 && mul[ch] < 256 ? factors[size_t(mul[ch])] : short(0);
    }
    bool haveRoundingFactors() const { return rounding[0] && rounding[1] && rounding[2]; }
};

quint32 tintWord(quint32 v, const TintSteps &k)
{
    v ^= k.invert;
    quint32 out = v & 0xff000000u;
    for (int ch = 0; ch < 3; ++ch) {
        const int shift = 16 - 8 * ch;
        const int c = mul255(int((v >> shift) & 0xff), k.mul[ch])
            + int((k.add >> shift) & 0xff);
        out |= quint32(std::min(255, c)) << shift;
    }
    return out;
}

// RGBA bytes in memory (a little-endian word 0xAABBGGRR) to an ARGB32 word 0xAARRGGBB.
inline quint32 rgbaToArgb(quint32 v)
{
    return (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
}

#if defined(PAGETHEME_AVX2)
// Eight pixels at a time where the processor has AVX2 (chosen once at run time): the same
// steps as the SSE2 loop, the byte swap one shuffle, x * m / 255 one multiply-high, since
// (t + (t >> 8)) >> 8 equals (t * 257) >> 16 for every t the product can reach.
__attribute__((target("avx2"))) int tintRowAvx2(quint32 *px, int n, const TintSteps &k,
                                                bool swap)
{
    const bool math = !k.identity();
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                          2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i invert = _mm256_set1_epi32(int(k.invert));
    const __m256i add = _mm256_set1_epi32(int(k.add));
    const auto m0 = short(k.mul[0]), m1 = short(k.mul[1]), m2 = short(k.mul[2]);
    const __m256i mul = _mm256_set_epi16(255, m0, m1, m2, 255, m0, m1, m2, 255, m0, m1, m2, 255,
                                         m0, m1, m2);
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i k257 = _mm256_set1_epi16(257);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    if (math && !swap && k.haveRoundingFactors()) {
        // The pass over a whole tile is bound by its memory traffic: as few steps a group as
        // may be, each step only where the theme has it.
        const short r0 = k.rounding[0], r1 = k.rounding[1], r2 = k.rounding[2];
        // 32767 leaves alpha as it is: (a * 32767 + 16384) >> 15 == a for every byte.
        const __m256i factors = _mm256_set_epi16(32767, r0, r1, r2, 32767, r0, r1, r2, 32767, r0,
                                                 r1, r2, 32767, r0, r1, r2);
        const bool inverts = k.invert != 0, adds = k.add != 0;
        for (; x + 8 <= n; x += 8) {
            auto *at = reinterpret_cast<__m256i *>(px + x);
            __m256i v = _mm256_loadu_si256(at);
            if (inverts)
                v = _mm256_xor_si256(v, invert);
            const __m256i lo = _mm256_mulhrs_epi16(_mm256_unpacklo_epi8(v, zero), factors);
            const __m256i hi = _mm256_mulhrs_epi16(_mm256_unpackhi_epi8(v, zero), factors);
            v = _mm256_packus_epi16(lo, hi);
            if (adds)
                v = _mm256_adds_epu8(v, add);
            _mm256_storeu_si256(at, v);
        }
        return x;
    }
    for (; x + 8 <= n; x += 8) {
        auto *at = reinterpret_cast<__m256i *>(px + x);
        __m256i v = _mm256_loadu_si256(at);
        if (swap)
            v = _mm256_shuffle_epi8(v, order);
        if (math) {
            v = _mm256_xor_si256(v, invert);
            __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), mul),
                                          half);
            __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), mul),
                                          half);
            lo = _mm256_mulhi_epu16(lo, k257);
            hi = _mm256_mulhi_epu16(hi, k257);
            v = _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), add);
        }
        _mm256_storeu_si256(at, v);
    }
    return x;
}

bool haveAvx2()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// One row of the pass; swap first turns RGBA bytes into ARGB words.
void tintRow(quint32 *px, int n, const TintSteps &k, bool swap = true)
{
    const bool math = !k.identity();
    int x = 0;
#if defined(PAGETHEME_AVX2)
    if (haveAvx2())
        x = tintRowAvx2(px, n, k, swap);
#endif
#if defined(__SSE2__)
    const __m128i keepAG = _mm_set1_epi32(int(0xff00ff00u));
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128i high = _mm_set1_epi32(0xff0000);
    const __m128i invert = _mm_set1_epi32(int(k.invert));
    const __m128i add = _mm_set1_epi32(int(k.add));
    // 16-bit lanes in memory order b, g, r, a per pixel.
    const __m128i mul = _mm_set_epi16(255, short(k.mul[0]), short(k.mul[1]), short(k.mul[2]), 255,
                                      short(k.mul[0]), short(k.mul[1]), short(k.mul[2]));
    const __m128i half = _mm_set1_epi16(128);
    const __m128i k257 = _mm_set1_epi16(257);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= n; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + x));
        if (swap)
            v = _mm_or_si128(_mm_and_si128(v, keepAG),
                             _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                          _mm_and_si128(_mm_slli_epi32(v, 16), high)));
        if (math) {
            v = _mm_xor_si128(v, invert);
            __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), mul), half);
            __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), mul), half);
            lo = _mm_mulhi_epu16(lo, k257);
            hi = _mm_mulhi_epu16(hi, k257);
            v = _mm_adds_epu8(_mm_packus_epi16(lo, hi), add);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(px + x), v);
    }
#endif
    for (; x < n; ++x) {
        const quint32 v = swap ? rgbaToArgb(px[x]) : px[x];
        px[x] = math ? tintWord(v, k) : v;
    }
}

} // namespace

PageTheme PageTheme::named(const QString &name)
{
    PageTheme t;
    t.name = QlTheme::normalizedName(name);
    t.pageColor = QlTheme::color(QlTheme::Role::BookPage, t.name);
    t.textColor = QlTheme::color(QlTheme::Role::Text, t.name);
    return t;
}

PageTheme PageTheme::current()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return named(app ? app->currentTheme() : QStringLiteral("Default"));
}

bool PageTheme::tints() const
{
    return isGray() || pageColor.rgb() != QColor(Qt::white).rgb();
}

void PageTheme::applyPass(QPainter &p, const QRectF &area, bool addPageColor,
                          bool tintOtherThemes) const
{
    const QColor white(Qt::white);
    p.save();
    if (isGray()) {
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(area, white);
        if (textColor.rgb() != white.rgb()) {
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
            p.fillRect(area, textColor);
        }
        if (addPageColor) {
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            p.fillRect(area, pageColor);
        }
    } else if (tintOtherThemes && pageColor.rgb() != white.rgb()) {
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(area, pageColor);
    }
    p.restore();
}

void PageTheme::makeTables(quint8 lut[3][256], bool addPageColor) const
{
    const int text[3] = {textColor.red(), textColor.green(), textColor.blue()};
    const int paper[3] = {pageColor.red(), pageColor.green(), pageColor.blue()};
    const bool multiplyText = textColor.rgb() != QColor(Qt::white).rgb();
    const bool tint = tints();
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < 256; ++v) {
            int c = v;
            if (tint && isGray()) {
                c = 255 - c;
                if (multiplyText)
                    c = mul255(c, text[ch]);
                if (addPageColor)
                    c = std::min(255, c + paper[ch]);
            } else if (tint) {
                c = mul255(c, paper[ch]);
            }
            lut[ch][v] = quint8(c);
        }
}

void PageTheme::tintRgbaInPlace(QImage &image, const QRect &area, bool addPageColor) const
{
    tintInPlace(image, area, addPageColor, true);
}

void PageTheme::tintArgbInPlace(QImage &image, const QRect &area, bool addPageColor) const
{
    // Already in painting order: a theme that does not tint leaves the pixels alone.
    if (tints())
        tintInPlace(image, area, addPageColor, false);
}

void PageTheme::tintInPlace(QImage &image, const QRect &area, bool addPageColor, bool swap) const
{
    const QRect r = area & image.rect();
    if (r.isEmpty() || image.depth() != 32)
        return;
    auto multiplyBy = [](TintSteps &steps, const QColor &c) {
        steps.mul[0] = c.red();
        steps.mul[1] = c.green();
        steps.mul[2] = c.blue();
    };
    TintSteps k;
    if (tints() && isGray()) {
        k.invert = 0x00ffffffu;
        if (textColor.rgb() != QColor(Qt::white).rgb())
            multiplyBy(k, textColor);
        if (addPageColor)
            k.add = pageColor.rgb() & 0x00ffffffu;
    } else if (tints()) {
        multiplyBy(k, pageColor);
    }
    k.findRoundingFactors();
    for (int y = r.top(); y <= r.bottom(); ++y)
        tintRow(reinterpret_cast<quint32 *>(image.scanLine(y)) + r.left(), r.width(), k, swap);
}

QImage PageTheme::tinted(const QImage &opaque, bool addPageColor) const
{
    const bool rgba = opaque.format() == QImage::Format_RGBA8888_Premultiplied
        || opaque.format() == QImage::Format_RGBA8888;
    if (!tints() || opaque.isNull()) {
        if (opaque.format() == QImage::Format_RGB32
            || opaque.format() == QImage::Format_ARGB32_Premultiplied)
            return opaque;
        return opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    quint8 lut[3][256];
    makeTables(lut, addPageColor);
    const QImage src = (rgba || opaque.format() == QImage::Format_RGB32
                        || opaque.format() == QImage::Format_ARGB32_Premultiplied)
        ? opaque
        : opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(src.size(), src.format() == QImage::Format_RGB32 ? QImage::Format_RGB32
                                                                  : QImage::Format_ARGB32_Premultiplied);
    const int w = src.width();
    for (int y = 0; y < src.height(); ++y) {
        auto *dst = reinterpret_cast<quint32 *>(out.scanLine(y));
        if (rgba) {
            // Bytes r, g, b, a in memory order.
            const uchar *p = src.constScanLine(y);
            for (int x = 0; x < w; ++x, p += 4)
                dst[x] = (quint32(p[3]) << 24) | (quint32(lut[0][p[0]]) << 16)
                    | (quint32(lut[1][p[1]]) << 8) | lut[2][p[2]];
        } else {
            const auto *p = reinterpret_cast<const quint32 *>(src.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const quint32 v = p[x];
                dst[x] = (v & 0xff000000u) | (quint32(lut[0][(v >> 16) & 0xff]) << 16)
                    | (quint32(lut[1][(v >> 8) & 0xff]) << 8) | lut[2][v & 0xff];
            }
        }
    }
    return out;
}
