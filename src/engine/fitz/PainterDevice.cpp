// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PainterDevice.h"

#include "FitzContext.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

// Two kinds of frame meet in this file. Callbacks MuPDF calls, and the wrappers that call MuPDF
// functions able to raise errors, hold only C values: MuPDF's errors are longjmps that would
// skip C++ destructors. Painting helpers hold Qt values and call only MuPDF functions that never
// raise (walkers, keep/drop, field access).

namespace {

// Upper bound on the entries DeviceState keeps on its stack. All kinds except a plain clip also
// own a scratch bitmap, so the bound limits memory as well as nesting; DeviceState::push refuses
// entries beyond it.
constexpr int kMaxDepth = 96;

// Glyphs larger than this many device pixels are filled from their outlines, not cached.
constexpr float kMaxCachedGlyphSize = 256.0f;

// Both libraries multiply row vectors, so a..f map straight onto m11, m12, m21, m22, dx and dy.
// That also fixes the order of products in this code: toQt(ctm) * base applies ctm first and base
// second.
QTransform toQt(fz_matrix m)
{
    return QTransform(m.a, m.b, m.c, m.d, m.e, m.f);
}

// An empty rectangle becomes a null QRectF, and intersecting the current clip with that gives an
// empty clip, so the clip code needs no special case for it.
QRectF toQt(fz_rect r)
{
    if (fz_is_empty_rect(r))
        return QRectF();
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

// True when the path is one axis-aligned rectangle in its own space.
bool isRectPath(const QPainterPath &path, QRectF *rect)
{
    // MuPDF hands a rectangle over as a move, three lines and a close. Qt stores the close as a
    // fifth element back at the start, so a closed rectangle has 5 elements and one left open has
    // 4.
    const int n = path.elementCount();
    if (n < 4 || n > 5)
        return false;
    // The distinct x and y values met so far, compared exactly. A third value on either axis means
    // the shape cannot be an axis-aligned rectangle.
    qreal xs[2], ys[2];
    int nx = 0, ny = 0;
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type != (i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement))
            return false;
        bool seen = false;
        for (int k = 0; k < nx; ++k)
            seen = seen || xs[k] == e.x;
        if (!seen) {
            if (nx == 2)
                return false;
            xs[nx++] = e.x;
        }
        seen = false;
        for (int k = 0; k < ny; ++k)
            seen = seen || ys[k] == e.y;
        if (!seen) {
            if (ny == 2)
                return false;
            ys[ny++] = e.y;
        }
    }
    // A shape with only one distinct x or y is a line or a point; it is rejected here and takes
    // the general path route instead.
    if (nx != 2 || ny != 2)
        return false;
    // Four corners in order: consecutive points differ in exactly one coordinate.
    for (int i = 1; i < qMin(n, 4); ++i) {
        const QPainterPath::Element a = path.elementAt(i - 1), b = path.elementAt(i);
        // The test is true when both coordinates change (a diagonal) or neither does (a repeated
        // point). The bow-tie (0,0) (1,1) (1,0) (0,1) has two xs and two ys but fails here on its
        // first step.
        if ((a.x != b.x) == (a.y != b.y))
            return false;
    }
    *rect = QRectF(QPointF(qMin(xs[0], xs[1]), qMin(ys[0], ys[1])),
                   QPointF(qMax(xs[0], xs[1]), qMax(ys[0], ys[1])));
    return true;
}

// Narrows to float. A null QRectF becomes 0,0,0,0, which MuPDF counts as empty, so an empty clip
// stays empty through roundOut.
fz_rect toFz(const QRectF &r)
{
    return fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()));
}

// Smallest whole-pixel rectangle around r, or a null QRect when r is empty or infinite. Callers
// store the result in Entry::rect and test it with isEmpty() when the entry ends.
QRect roundOut(fz_rect r)
{
    if (fz_is_empty_rect(r) || fz_is_infinite_rect(r))
        return QRect();
    fz_irect i = fz_round_rect(r);
    // The bottom right corner of a QRect is inclusive, the end of an fz_irect is not, hence the
    // -1. For example x from 10.2 to 20.5 rounds to 10..21 and gives left 10, right 20, width 11.
    return QRect(QPoint(i.x0, i.y0), QPoint(i.x1 - 1, i.y1 - 1));
}

// Colour conversion may step outside 0..1, and QColor::fromRgbF does not take such values as plain
// RGB, so they are clamped first. Alpha is left at full: opacity travels separately and is applied
// by DeviceState::paint.
QColor toColor(const float rgb[3])
{
    return QColor::fromRgbF(qBound(0.0f, rgb[0], 1.0f), qBound(0.0f, rgb[1], 1.0f),
                            qBound(0.0f, rgb[2], 1.0f));
}

QPainter::CompositionMode compositionFor(int blend)
{
    // The bits above the mode mask hold flags such as isolated and knockout, so they are stripped
    // before comparing. Normal blending also ends in the default branch.
    switch (blend & FZ_BLEND_MODEMASK) {
    case FZ_BLEND_MULTIPLY: return QPainter::CompositionMode_Multiply;
    case FZ_BLEND_SCREEN: return QPainter::CompositionMode_Screen;
    case FZ_BLEND_OVERLAY: return QPainter::CompositionMode_Overlay;
    case FZ_BLEND_DARKEN: return QPainter::CompositionMode_Darken;
    case FZ_BLEND_LIGHTEN: return QPainter::CompositionMode_Lighten;
    case FZ_BLEND_COLOR_DODGE: return QPainter::CompositionMode_ColorDodge;
    case FZ_BLEND_COLOR_BURN: return QPainter::CompositionMode_ColorBurn;
    case FZ_BLEND_HARD_LIGHT: return QPainter::CompositionMode_HardLight;
    case FZ_BLEND_SOFT_LIGHT: return QPainter::CompositionMode_SoftLight;
    case FZ_BLEND_DIFFERENCE: return QPainter::CompositionMode_Difference;
    case FZ_BLEND_EXCLUSION: return QPainter::CompositionMode_Exclusion;
    default:
        // Hue, saturation, colour and luminosity have no QPainter mode: see blendNonSeparable.
        return QPainter::CompositionMode_SourceOver;
    }
}

// Tells endGroup that compositionFor has no real equivalent for the mode, so the pixels must be
// mixed by blendNonSeparable.
bool isNonSeparable(int blend)
{
    switch (blend & FZ_BLEND_MODEMASK) {
    case FZ_BLEND_HUE:
    case FZ_BLEND_SATURATION:
    case FZ_BLEND_COLOR:
    case FZ_BLEND_LUMINOSITY: return true;
    default: return false;
    }
}

// The non-separable blend functions of PDF transparency, on colours in 0..1.
struct Rgb { double c[3]; };

// The weights add up to 1, so adding d to all three channels raises the luminosity by exactly d.
// setLum depends on that.
double lum(const Rgb &x) { return 0.3 * x.c[0] + 0.59 * x.c[1] + 0.11 * x.c[2]; }

Rgb clipColor(Rgb x)
{
    const double l = lum(x);
    // The extremes are taken before the loop changes any channel, so all three are scaled by the
    // same factor.
    const double n = std::min({x.c[0], x.c[1], x.c[2]});
    const double m = std::max({x.c[0], x.c[1], x.c[2]});
    for (double &v : x.c) {
        // The tiny threshold avoids dividing by zero when all channels are equal, where l and n
        // coincide.
        if (n < 0 && l - n > 1e-12)
            v = l + (v - l) * l / (l - n);
        if (m > 1 && m - l > 1e-12)
            v = l + (v - l) * (1 - l) / (m - l);
    }
    return x;
}

// Shifts the channels equally to reach luminosity l; the shift may leave 0..1, which clipColor
// then repairs.
Rgb setLum(Rgb x, double l)
{
    const double d = l - lum(x);
    for (double &v : x.c)
        v += d;
    return clipColor(x);
}

double sat(const Rgb &x)
{
    return std::max({x.c[0], x.c[1], x.c[2]}) - std::min({x.c[0], x.c[1], x.c[2]});
}

// Stretches the colour so that its smallest channel is 0 and its largest is s, with the middle one
// in proportion. For example (0.2, 0.5, 0.8) with s = 0.3 becomes (0, 0.15, 0.3).
Rgb setSat(Rgb x, double s)
{
    int i[3] = {0, 1, 2};   // indices of min, mid, max
    std::sort(i, i + 3, [&](int a, int b) { return x.c[a] < x.c[b]; });
    // These are references into x chosen by sorted index, so each channel is rewritten in its own
    // place and the hue order is kept.
    double &mn = x.c[i[0]], &md = x.c[i[1]], &mx = x.c[i[2]];
    if (mx > mn) {
        // The middle channel must be computed first, because it needs the old maximum and minimum
        // that the following lines overwrite.
        md = (md - mn) * s / (mx - mn);
        mx = s;
    } else {
        // A grey has no hue to stretch, so it ends as black; setLum then lifts it to the wanted
        // luminosity.
        md = mx = 0;
    }
    mn = 0;
    return x;
}

// b is the backdrop colour and s the source colour, both with alpha divided out. The mode must
// already be masked, and whatever is not hue, saturation or colour is treated as luminosity.
Rgb blendColor(int mode, const Rgb &b, const Rgb &s)
{
    switch (mode) {
    case FZ_BLEND_HUE: return setLum(setSat(s, sat(b)), lum(b));
    case FZ_BLEND_SATURATION: return setLum(setSat(b, sat(s)), lum(b));
    case FZ_BLEND_COLOR: return setLum(s, lum(b));
    default: return setLum(b, lum(s));   // luminosity
    }
}

// Composites a premultiplied source layer at 'alpha' over a premultiplied backdrop of the same
// size with a non-separable blend: co = cs(1 - ab) + cb(1 - as) + as ab B(b, s).
QImage blendNonSeparable(const QImage &backdrop, const QImage &source, int blend, float alpha)
{
    QImage out(backdrop.size(), QImage::Format_ARGB32_Premultiplied);
    const int mode = blend & FZ_BLEND_MODEMASK;
    for (int y = 0; y < out.height(); ++y) {
        // Both inputs are read as QRgb words, so they must be 32-bit premultiplied ARGB, and
        // source must be at least as large as backdrop.
        const auto *bl = reinterpret_cast<const QRgb *>(backdrop.constScanLine(y));
        const auto *sl = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        auto *ol = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const double ab = qAlpha(bl[x]) / 255.0;
            const double as = qAlpha(sl[x]) / 255.0 * alpha;
            // A source that contributes nothing leaves the backdrop pixel bit for bit, without a
            // rounding trip through doubles.
            if (as <= 0) {
                ol[x] = bl[x];
                continue;
            }
            // The source's own alpha without the group opacity. Dividing the stored channels by it
            // recovers the true colour, whereas 'as' also includes the opacity.
            const double sa = qAlpha(sl[x]) / 255.0;
            const Rgb cs{{qRed(sl[x]) / 255.0 * alpha, qGreen(sl[x]) / 255.0 * alpha,
                          qBlue(sl[x]) / 255.0 * alpha}};
            const Rgb cb{{qRed(bl[x]) / 255.0, qGreen(bl[x]) / 255.0, qBlue(bl[x]) / 255.0}};
            Rgb s1{}, b1{};
            for (int k = 0; k < 3; ++k) {
                // The shift binds before the mask: k = 0, 1, 2 shifts by 16, 8 and 0 bits and so
                // picks red, green and blue. The bound catches quotients just above 1 that come
                // from 8-bit rounding.
                s1.c[k] = sa > 0 ? qBound(0.0, (sl[x] >> (16 - 8 * k) & 0xff) / 255.0 / sa, 1.0) : 0;
                b1.c[k] = ab > 0 ? qBound(0.0, cb.c[k] / ab, 1.0) : 0;
            }
            const Rgb mixed = blendColor(mode, b1, s1);
            double co[3];
            for (int k = 0; k < 3; ++k)
                co[k] = cs.c[k] * (1 - ab) + cb.c[k] * (1 - as) + as * ab * mixed.c[k];
            // Alpha of the two shapes united: 0.5 over 0.5 gives 0.75.
            const double ao = as + ab - as * ab;
            auto byte = [](double v) { return int(std::lround(qBound(0.0, v, 1.0) * 255)); };
            const int a = byte(ao);
            // A premultiplied channel may not exceed its alpha. Each value is rounded separately,
            // so the channels are capped at a to keep that rule.
            ol[x] = qRgba(std::min(byte(co[0]), a), std::min(byte(co[1]), a),
                          std::min(byte(co[2]), a), a);
        }
    }
    return out;
}

// --- path conversion (fz_walk_path never raises; these callbacks do not either) ---

void walkMove(fz_context *, void *arg, float x, float y) { static_cast<QPainterPath *>(arg)->moveTo(x, y); }
// In all these callbacks arg is the QPainterPath that toQt passes to fz_walk_path, and coordinates
// stay in the path's own space.
void walkLine(fz_context *, void *arg, float x, float y) { static_cast<QPainterPath *>(arg)->lineTo(x, y); }
void walkCurve(fz_context *, void *arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    static_cast<QPainterPath *>(arg)->cubicTo(x1, y1, x2, y2, x3, y3);
}
void walkQuad(fz_context *, void *arg, float x1, float y1, float x2, float y2)
{
    static_cast<QPainterPath *>(arg)->quadTo(x1, y1, x2, y2);
}
void walkClose(fz_context *, void *arg) { static_cast<QPainterPath *>(arg)->closeSubpath(); }

// The null slots are the optional shorthand segments: two curve forms and the rectangle. MuPDF
// breaks those down into the basic calls given here, which is why isRectPath looks for lines.
const fz_path_walker kQtWalker = {walkMove, walkLine, walkCurve, walkClose,
                                  walkQuad, nullptr,  nullptr,   nullptr};

// A null path gives an empty QPainterPath. The fill rule is set on the path itself because
// QPainter::fillPath and setClipPath take it from there.
QPainterPath toQt(fz_context *ctx, const fz_path *path, bool evenOdd)
{
    QPainterPath out;
    out.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    if (path)
        fz_walk_path(ctx, path, &kQtWalker, &out);
    return out;
}

// Builds a pen in user space, so the painter's transform scales its width and dashes. A null
// stroke state means a plain solid line one unit wide. The cap is taken from start_cap and used
// for the whole line.
QPen penFor(const fz_stroke_state *stroke, fz_matrix ctm, const QColor &color)
{
    const float expansion = fz_matrix_expansion(ctm);
    QPen pen(color);
    float width = stroke ? stroke->linewidth : 1.0f;
    // A hairline is one device pixel wide at any scale.
    if (expansion <= 0 || width * expansion < 0.1f) {
        // A cosmetic pen ignores the transform. For example width 0.5 at an expansion of 0.1 would
        // cover 0.05 pixels, so it is drawn one pixel wide instead.
        pen.setCosmetic(true);
        pen.setWidthF(1.0);
        // Zero marks the hairline case for the dash code below, which then measures in pixels
        // rather than in pen widths.
        width = 0;
    } else {
        pen.setWidthF(width);
    }
    if (!stroke)
        return pen;
    switch (stroke->start_cap) {
    case FZ_LINECAP_ROUND: pen.setCapStyle(Qt::RoundCap); break;
    case FZ_LINECAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
    case FZ_LINECAP_TRIANGLE: pen.setCapStyle(Qt::RoundCap); break;
    default: pen.setCapStyle(Qt::FlatCap); break;
    }
    switch (stroke->linejoin) {
    case FZ_LINEJOIN_ROUND: pen.setJoinStyle(Qt::RoundJoin); break;
    case FZ_LINEJOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
    default:
        // A miter past the limit becomes a bevel, as in PDF.
        pen.setJoinStyle(Qt::SvgMiterJoin);
        // The limit is halved for Qt: a PDF limit of 10 is set as 5, and one of 1 or less as 0.5.
        pen.setMiterLimit(stroke->miterlimit > 1 ? stroke->miterlimit / 2.0 : 0.5);
        break;
    }
    if (stroke->dash_len > 0) {
        // At most 32 dash lengths are used; a longer list is cut off there.
        const int n = qMin(stroke->dash_len, 32);
        QList<qreal> dashes;
        qreal total = 0;
        // Qt measures dashes in pen widths, a cosmetic pen in pixels.
        const qreal unit = width > 0 ? width : 1.0 / qMax(expansion, 1e-6f);
        for (int i = 0; i < n; ++i) {
            // For width 2, a dash of 6 becomes 3 pen widths. For a hairline at expansion 0.05 the
            // unit is 20, so a dash of 60 becomes 3 pixels. Negative lengths count as zero.
            const qreal d = qMax<qreal>(stroke->dash_list[i], 0) / unit;
            dashes << d;
            total += d;
        }
        // Qt wants dash and gap in pairs. An odd pattern a b c is doubled to a b c a b c, which
        // repeats just as PDF defines it.
        if (n % 2)
            dashes += QList<qreal>(dashes);
        // A pattern of nothing but zeros has no period, so the line stays solid.
        if (total > 0) {
            // Zero-length dashes vanish in Qt; PDF draws them as caps.
            for (qreal &d : dashes)
                d = qMax<qreal>(d, 1e-3);
            pen.setDashPattern(dashes);
            // The phase is converted with the same unit as the dashes, or the pattern would start
            // at the wrong point.
            pen.setDashOffset(stroke->dash_phase / unit);
        }
    }
    return pen;
}

// --- MuPDF calls that may raise, wrapped (C values only in these frames) ---

fz_pixmap *renderGlyphCoverage(fz_context *ctx, fz_font *font, int gid, fz_matrix trm) noexcept
{
    // Assigned inside fz_try and read after it, so it needs fz_var: a longjmp may otherwise leave
    // a stale register copy.
    fz_pixmap *pix = nullptr;
    fz_var(pix);
    fz_try(ctx)
    {
        // With an infinite scissor the whole glyph is rendered. That matters because the bitmap is
        // cached and reused at other places, where a clipped one would be wrong.
        fz_irect scissor = fz_infinite_irect;
        pix = fz_render_glyph_pixmap(ctx, font, gid, &trm, &scissor, fz_text_aa_level(ctx));
    }
    fz_catch(ctx)
    {
        fz_warn(ctx, "cannot render glyph %d: %s", gid, fz_caught_message(ctx));
        // The error ends here. The caller, paintGlyphs, holds Qt objects whose destructors a
        // longjmp would skip, so it gets a null result instead. A non-null pixmap belongs to the
        // caller.
        pix = nullptr;
    }
    return pix;
}

// Returns null both when MuPDF raises an error and when the glyph has no outline, so callers treat
// the two alike. A non-null path must be released with fz_drop_path.
fz_path *outlineGlyph(fz_context *ctx, fz_font *font, int gid, fz_matrix trm) noexcept
{
    fz_path *path = nullptr;
    fz_var(path);
    fz_try(ctx) { path = fz_outline_glyph(ctx, font, gid, trm); }
    fz_catch(ctx) { path = nullptr; }
    return path;
}

} // namespace

// --- glyph cache ---

namespace {

// Identifies one finished bitmap. The matrix is stored without its translation, which is reduced
// to fx and fy, so the same glyph elsewhere on the page finds the same entry. Colour is part of
// the key because the bitmaps are stored already coloured: red and black text take separate
// entries.
struct GlyphKey
{
    fz_font *font;
    int gid;
    float a, b, c, d;
    int fx, fy;       // quantised sub-pixel position, in 256ths of a pixel
    QRgb color;
    // Floats are compared exactly. A slightly different scale only costs another entry, while a
    // tolerance would break the agreement with GlyphKeyHash.
    bool operator==(const GlyphKey &o) const
    {
        return font == o.font && gid == o.gid && a == o.a && b == o.b && c == o.c && d == o.d
               && fx == o.fx && fy == o.fy && color == o.color;
    }
};

// Mixes in each field that operator== compares. A field added to GlyphKey has to go into
// operator==, or different glyphs would share a bitmap.
struct GlyphKeyHash
{
    size_t operator()(const GlyphKey &k) const
    {
        size_t h = std::hash<const void *>()(k.font);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(size_t(k.gid));
        mix(std::hash<float>()(k.a));
        mix(std::hash<float>()(k.b));
        mix(std::hash<float>()(k.c));
        mix(std::hash<float>()(k.d));
        // Both offsets are below 256, so this packs them into one number without collisions.
        mix(size_t(k.fx * 256 + k.fy));
        mix(k.color);
        return h;
    }
};

struct GlyphBitmap
{
    QImage image;   // premultiplied, already in the text colour; null for an empty glyph
    QPoint offset;  // from the whole-pixel pen position to the image's top left
};

// What one cached glyph is counted as against the cache's budget.
std::int64_t entryBytes(const GlyphBitmap &bitmap)
{
    // The fixed 64 stands for the entry itself. Without it glyphs with no image, such as spaces,
    // would cost nothing and could pile up past the budget.
    return bitmap.image.sizeInBytes() + 64;
}

} // namespace

// The mutex guards map, entriesOfFont and bytes, which must change together: each map entry holds
// one reference on its font, entriesOfFont counts those entries, and bytes is the sum of
// entryBytes over the map. ctx and maxBytes are set once by the constructor.
struct PainterGlyphCache::Impl
{
    fz_context *ctx = nullptr;
    std::int64_t maxBytes = 0;
    mutable QMutex mutex;
    std::unordered_map<GlyphKey, GlyphBitmap, GlyphKeyHash> map;
    std::unordered_map<fz_font *, int> entriesOfFont;   // one font reference per entry
    std::int64_t bytes = 0;

    // The caller must hold the mutex. The references are dropped before map.clear(), since the
    // keys are the only record of which fonts were kept.
    void clearLocked(fz_context *dropCtx)
    {
        for (auto &entry : map)
            fz_drop_font(dropCtx, entry.first.font);
        map.clear();
        entriesOfFont.clear();
        bytes = 0;
    }

    // Hands out a copy of the entry made under the lock. The copy shares its pixels with the
    // cached QImage, so it is cheap and stays valid if another thread clears the cache right
    // afterwards.
    bool find(const GlyphKey &key, GlyphBitmap *out) const
    {
        QMutexLocker lock(&mutex);
        auto it = map.find(key);
        if (it == map.end())
            return false;
        *out = it->second;
        return true;
    }

    void insert(fz_context *callCtx, const GlyphKey &key, const GlyphBitmap &bitmap)
    {
        QMutexLocker lock(&mutex);
        // The lock is released between a failed find and this call, so another thread may have
        // stored the same glyph. Leaving early keeps the count at one font reference per entry.
        if (map.count(key))
            return;
        const std::int64_t size = entryBytes(bitmap);
        // When the budget would be exceeded the whole cache is emptied rather than single old
        // entries. The new entry is then stored in any case, even if it alone is larger than
        // maxBytes.
        if (bytes + size > maxBytes)
            clearLocked(callCtx);
        map.emplace(key, bitmap);
        // The reference keeps the font's address from being reused. Were the font freed, a new one
        // at the same address would match old keys and draw the wrong glyphs.
        fz_keep_font(callCtx, key.font);
        ++entriesOfFont[key.font];
        bytes += size;
    }
};

// ctx is used only as a fallback in clear(), when the calling thread has no context of its own, so
// it must still be usable then.
PainterGlyphCache::PainterGlyphCache(fz_context *ctx, std::int64_t maxBytes)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->ctx = ctx;
    m_impl->maxBytes = maxBytes;
}

// Impl holds raw font pointers and would not release them by itself, so the references are given
// back here.
PainterGlyphCache::~PainterGlyphCache()
{
    clear();
}

void PainterGlyphCache::clear()
{
    // Fonts go back through the calling thread's own context when it has one: the cache may
    // be released on another thread than the one that made it.
    fz_context *ctx = fitz::threadContext();
    QMutexLocker lock(&m_impl->mutex);
    m_impl->clearLocked(ctx ? ctx : m_impl->ctx);
}

std::int64_t PainterGlyphCache::bytes() const
{
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->bytes;
}

// Counts distinct fonts, not glyphs: entriesOfFont has one element per font, however many bitmaps
// that font has.
int PainterGlyphCache::fontCount() const
{
    QMutexLocker lock(&m_impl->mutex);
    return int(m_impl->entriesOfFont.size());
}

// Returns how many fonts were let go. The work takes three passes under one lock: find the fonts,
// forget them in entriesOfFont, then sweep the map.
int PainterGlyphCache::releaseUnusedFonts(fz_context *ctx)
{
    if (!ctx)
        return 0;
    QMutexLocker lock(&m_impl->mutex);
    Impl &d = *m_impl;
    // A font whose every reference is one of ours was let go by the document: its next use
    // loads a new font object with new glyphs, so these glyphs would never be asked for again
    // while the font itself stayed alive through them.
    // A count equal to ours cannot rise meanwhile (taking a reference needs one); a higher one
    // read stale only leaves the font for the next collection.
    std::vector<fz_font *> unused;
    // With 5 entries and a count of 5 the cache is the last owner and the font goes; with a count
    // of 6 somebody else still uses it and it stays.
    for (const auto &[font, entries] : d.entriesOfFont)
        if (__atomic_load_n(&font->refs, __ATOMIC_ACQUIRE) <= entries)
            unused.push_back(font);
    // The fonts are gathered in a list first, because erasing from entriesOfFont inside the loop
    // over it would invalidate the iterator.
    if (unused.empty())
        return 0;
    for (fz_font *font : unused)
        d.entriesOfFont.erase(font);
    for (auto it = d.map.begin(); it != d.map.end();) {
        // The unused fonts have already left entriesOfFont, so a font still found there marks an
        // entry to keep.
        if (d.entriesOfFont.count(it->first.font)) {
            ++it;
            continue;
        }
        // The size is subtracted while the entry still exists, using the same entryBytes that
        // insert added, so the total stays exact. The last drop for a font frees it.
        d.bytes -= entryBytes(it->second);
        fz_drop_font(ctx, it->first.font);
        it = d.map.erase(it);
    }
    return int(unused.size());
}

// --- device state ---

namespace {

// A painting surface: the caller's painter, or a scratch bitmap for a group, soft mask or tile.
struct Layer
{
    std::unique_ptr<QImage> image;      // null for the caller's painter
    // Declared after image on purpose: members are destroyed in reverse order, and a QPainter has
    // to go before the image it paints on.
    std::unique_ptr<QPainter> owned;    // the painter over image
    QPainter *painter = nullptr;
    // Put last in the transforms that drawing code sets. For a scratch layer it only subtracts the
    // layer's origin; for the caller's painter it is the transform that painter had on arrival.
    QTransform base;                    // device space → painter space
    QRect bounds;                       // device pixels the layer covers
    bool raster = true;                 // glyph bitmaps may be blitted
    // A knockout group: each element replaces what earlier ones left where it covers, and
    // composites with knockoutBase (the group's backdrop; null when the group is isolated).
    bool knockout = false;
    QImage knockoutBase;
};

// A soft mask passes through two kinds: beginMask pushes MaskBuild, and endMask turns that same
// entry into MaskedContent, which popClip ends. clipImageMask already has its mask and starts at
// MaskedContent.
enum class EntryKind { Clip, Group, MaskBuild, MaskedContent, Tile, Overflow };

// One open clip, group, mask or tile, with whatever its end needs to know. savedClip applies to
// all kinds; the other fields are filled in only by the kinds named beside them.
struct Entry
{
    EntryKind kind = EntryKind::Clip;
    // The value of m_clip before this entry narrowed it, put back when the entry ends.
    QRectF savedClip;
    // group
    float alpha = 1;
    int blend = 0;
    bool fromBackdrop = false;   // the layer started as a copy of the pixels under it
    // soft mask
    bool luminosity = false;
    QImage mask;          // Alpha8 over `rect`
    QRect rect;           // device pixels of the layer this entry pushed
    // tile
    fz_rect area{};
    float xstep = 0, ystep = 0;
    // The pattern matrix: beginTile places the cell with it, and endTile steps the copies along
    // its axes.
    fz_matrix ctm{};
};

// Turns device calls into painting on the topmost layer. m_stack records what is open and m_layers
// where it is drawn. A Clip entry owns one save() on the current painter, while a Group, Tile,
// MaskBuild or MaskedContent entry owns one layer. So there is one layer more than there are such
// entries, and the front one is the caller's painter. Drawing goes through paint(), which handles
// opacity, blending and knockout; ends composite their layer onto the one below.
class DeviceState
{
public:
    DeviceState(fz_context *ctx, QPainter *painter, const QRect &bounds,
                PainterGlyphCache *glyphs);
    ~DeviceState();

    // Everything below is noexcept in effect: Qt only, plus MuPDF calls that never raise.
    void fillPath(fz_context *ctx, const fz_path *path, bool evenOdd, fz_matrix ctm,
                  const QColor &color, float alpha);
    void strokePath(fz_context *ctx, const fz_path *path, const fz_stroke_state *stroke,
                    fz_matrix ctm, const QColor &color, float alpha);
    void clipPath(fz_context *ctx, const fz_path *path, bool evenOdd, fz_matrix ctm);
    void clipStrokePath(fz_context *ctx, const fz_path *path, const fz_stroke_state *stroke,
                        fz_matrix ctm);
    void fillText(fz_context *ctx, const fz_text *text, fz_matrix ctm, const QColor &color,
                  float alpha);
    void strokeText(fz_context *ctx, const fz_text *text, const fz_stroke_state *stroke,
                    fz_matrix ctm, const QColor &color, float alpha);
    void clipText(fz_context *ctx, const fz_text *text, fz_matrix ctm,
                  const fz_stroke_state *stroke);
    void drawImage(fz_context *ctx, fz_pixmap *pix, fz_matrix ctm, float alpha, bool smooth);
    void drawImageMask(fz_context *ctx, fz_pixmap *mask, fz_matrix ctm, const QColor &color,
                       float alpha, bool smooth);
    void clipImageMask(fz_context *ctx, fz_pixmap *mask, fz_matrix ctm, bool smooth);
    void drawDevicePixmap(fz_context *ctx, fz_pixmap *pix, float alpha);
    void drawPlaced(const QImage &image, fz_matrix ctm, float alpha, bool smooth);
    void strokeOutline(const QPainterPath &outline, const fz_stroke_state *stroke, fz_matrix ctm,
                       const QColor &color, float alpha);
    void drawInDevice(const QImage &image, const QPoint &at, float alpha,
                      QPainter::CompositionMode mode);
    void popClip();
    void beginMask(fz_context *ctx, fz_rect area, bool luminosity, const QColor &backdrop);
    void endMask();
    void beginGroup(fz_context *ctx, fz_rect area, bool isolated, bool knockout, int blend,
                    float alpha);
    void endGroup();
    void beginTile(fz_context *ctx, fz_rect area, fz_rect view, float xstep, float ystep,
                   fz_matrix ctm);
    void endTile();
    void close(fz_context *ctx);

    QRectF clipBounds() const { return m_clip; }
    PainterGlyphCache::Impl *glyphs() const { return m_glyphs; }

private:
    // Valid at any time, since the front layer is never popped. The reference names the current
    // layer only until the next pushLayer or popLayer.
    Layer &top() { return *m_layers.back(); }
    bool push(fz_context *ctx, EntryKind kind, Entry **out);
    bool checkDepth();
    void pushLayer(const QRect &rect, const QColor &fill, const QImage &start = QImage());
    std::unique_ptr<Layer> popLayer();
    // Paints one element onto the current layer. `draw` paints through the painter it is
    // given; the opacity and composition mode are set here, so no element inherits another's.
    void paint(float alpha, QPainter::CompositionMode mode,
               const std::function<void(QPainter *)> &draw);
    void paintKnockout(float alpha, const std::function<void(QPainter *)> &draw);
    // The pixels of the current layer under device rectangle `rect`, premultiplied; null when
    // the layer has no pixels to read (a vector target).
    QImage pixelsUnder(const QRect &rect);
    void paintGlyphs(fz_context *ctx, QPainter *p, const fz_text *text, fz_matrix ctm,
                     const QColor &color);
    QPainterPath textOutline(fz_context *ctx, const fz_text *text, fz_matrix ctm);
    QImage maskInDevice(fz_context *ctx, fz_pixmap *mask, fz_matrix ctm, const QRect &rect,
                        bool smooth);
    void unwindOne();

    std::vector<std::unique_ptr<Layer>> m_layers;
    std::vector<Entry> m_stack;
    // A box around the clip, not its exact shape, which the painter holds. It is used to skip far
    // glyphs, to size scratch layers and to limit shadings and tile copies.
    QRectF m_clip;                               // device-space bounds of the current clip
    QRect m_bounds;
    int m_overflow = 0;                          // pushes refused at full depth, pops to ignore
    PainterGlyphCache::Impl *m_glyphs = nullptr;
    // Set only when the caller passes no cache; m_glyphs then points into it.
    std::unique_ptr<PainterGlyphCache> m_ownGlyphs;
    bool m_closed = false;
    bool m_warnedDepth = false;
};

// super has to stay the first member: MuPDF sees only the fz_device pointer, and stateOf casts
// that back to this struct.
struct PainterDevice
{
    fz_device super;
    DeviceState *state;
};

DeviceState *stateOf(fz_device *dev)
{
    return reinterpret_cast<PainterDevice *>(dev)->state;
}

// A painter that is not active has no paint engine, hence the null check.
bool isRasterPainter(QPainter *p)
{
    return p->paintEngine() && p->paintEngine()->type() == QPaintEngine::Raster;
}

// Used for the caller's painter, for scratch layers and for single knockout elements alike, so an
// element looks the same whichever surface it lands on.
void setupPainter(QPainter *p)
{
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->setPen(Qt::NoPen);
}

// Changes the caller's painter under a save() that close() or the destructor undoes exactly once,
// with m_closed recording that. The painter must outlive that moment.
DeviceState::DeviceState(fz_context *ctx, QPainter *painter, const QRect &bounds,
                         PainterGlyphCache *glyphs)
    : m_clip(bounds), m_bounds(bounds)
{
    auto base = std::make_unique<Layer>();
    base->painter = painter;
    base->base = painter->transform();
    base->bounds = bounds;
    // Cached glyph bitmaps fit only where one device pixel is one target pixel. A scaled painter,
    // or one shifted by half a pixel, would resample them, so there glyphs are filled as outlines.
    base->raster = isRasterPainter(painter) && base->base.type() <= QTransform::TxTranslate
                   && base->base.dx() == std::floor(base->base.dx())
                   && base->base.dy() == std::floor(base->base.dy());
    painter->save();
    setupPainter(painter);
    m_layers.push_back(std::move(base));
    if (!glyphs) {
        m_ownGlyphs = std::make_unique<PainterGlyphCache>(ctx);
        glyphs = m_ownGlyphs.get();
    }
    m_glyphs = glyphs->impl();
}

// Also covers a device dropped without being closed: open entries are ended first, so their
// painter saves are undone before the outermost one.
DeviceState::~DeviceState()
{
    while (!m_stack.empty())
        unwindOne();
    if (!m_closed && !m_layers.empty()) {
        m_layers.front()->painter->restore();
        m_closed = true;
    }
}

// Ends whatever the content left open, innermost first, then gives the painter back. A second call
// does nothing, and the destructor then leaves the painter alone.
void DeviceState::close(fz_context *ctx)
{
    if (m_closed)
        return;
    if (!m_stack.empty())
        fz_warn(ctx, "items left on stack in draw device: %d", int(m_stack.size()));
    while (!m_stack.empty())
        unwindOne();
    m_layers.front()->painter->restore();
    m_closed = true;
}

// Ends the innermost entry by the same call that its proper end would have used, so unfinished
// groups and masks still reach the page. endMask only changes the entry's kind, so a mask under
// construction needs a further popClip.
void DeviceState::unwindOne()
{
    switch (m_stack.back().kind) {
    case EntryKind::Clip:
    case EntryKind::MaskedContent:
    case EntryKind::Overflow:
        popClip();
        break;
    case EntryKind::Group: endGroup(); break;
    case EntryKind::Tile: endTile(); break;
    case EntryKind::MaskBuild: endMask(); break;
    }
}

// On success *out points into m_stack and is valid only until the next push, which may move the
// vector. On refusal it is left untouched and the caller must return without adding a layer or a
// painter save.
bool DeviceState::push(fz_context *ctx, EntryKind kind, Entry **out)
{
    // With 96 entries open, the 97th push only raises m_overflow to 1, and the next matching end
    // lowers it to 0. Content in between is painted without that clip or group. The warning is
    // given once per device.
    if (int(m_stack.size()) >= kMaxDepth) {
        if (!m_warnedDepth)
            fz_warn(ctx, "assert: too many buffers on stack");
        m_warnedDepth = true;
        // The matching pop or end must then do nothing, or it would close an older entry.
        ++m_overflow;
        return false;
    }
    m_stack.push_back(Entry{});
    Entry &e = m_stack.back();
    e.kind = kind;
    e.savedClip = m_clip;
    *out = &e;
    return true;
}

// Adds a scratch bitmap covering device pixels rect and makes it the current layer. It starts as a
// copy of start when that has the exact size and format, otherwise filled with fill.
void DeviceState::pushLayer(const QRect &rect, const QColor &fill, const QImage &start)
{
    auto layer = std::make_unique<Layer>();
    // A QImage of zero size is null and cannot be painted on. An empty rect therefore gets a 1×1
    // layer, which the matching end throws away after checking Entry::rect.
    const QSize size(qMax(rect.width(), 1), qMax(rect.height(), 1));
    if (start.size() == size && start.format() == QImage::Format_ARGB32_Premultiplied) {
        layer->image = std::make_unique<QImage>(start);
        // QImage shares pixels between copies. The group needs its own, as a knockout group keeps
        // the same backdrop unchanged in knockoutBase.
        layer->image->detach();
    } else {
        layer->image = std::make_unique<QImage>(size, QImage::Format_ARGB32_Premultiplied);
        layer->image->fill(fill);
    }
    layer->owned = std::make_unique<QPainter>(layer->image.get());
    layer->painter = layer->owned.get();
    setupPainter(layer->painter);
    // For a rect starting at (100, 50), device point (110, 60) lands on image pixel (10, 10).
    layer->base = QTransform::fromTranslate(-rect.x(), -rect.y());
    layer->painter->setTransform(layer->base);
    layer->bounds = rect;
    layer->raster = true;
    m_layers.push_back(std::move(layer));
}

// Only for layers made by pushLayer: the caller's own layer has no owned painter, so ending it
// here would dereference null.
std::unique_ptr<Layer> DeviceState::popLayer()
{
    std::unique_ptr<Layer> layer = std::move(m_layers.back());
    m_layers.pop_back();
    // The painter is finished before the caller reads the image or opens another painter on it,
    // since an image takes one painter at a time.
    layer->owned->end();
    return layer;
}

void DeviceState::paint(float alpha, QPainter::CompositionMode mode,
                        const std::function<void(QPainter *)> &draw)
{
    // Looked up at the moment of painting, so callers must have popped their own layer first. The
    // painter's transform is whatever the last element left, and draw has to set its own.
    Layer &layer = top();
    // A knockout layer ignores the requested mode and handles opacity itself.
    if (layer.knockout && layer.image) {
        paintKnockout(alpha, draw);
        return;
    }
    QPainter *p = layer.painter;
    p->setOpacity(alpha);
    p->setCompositionMode(mode);
    draw(p);
    if (mode != QPainter::CompositionMode_SourceOver)
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The element is drawn alone at full opacity, which gives its shape f and colour; where it
// covers, the result is f · (the element at `alpha` over the group's backdrop) plus (1 − f) ·
// what was there. Elements with their own blend mode are taken as normal ones here.
void DeviceState::paintKnockout(float alpha, const std::function<void(QPainter *)> &draw)
{
    Layer &layer = top();
    QImage &group = *layer.image;
    // As large as the whole layer, so each element in a knockout group costs a full pass over the
    // group's pixels.
    QImage element(group.size(), QImage::Format_ARGB32_Premultiplied);
    element.fill(Qt::transparent);
    {
        QPainter ep(&element);
        setupPainter(&ep);
        // Only the transform is carried over, not the clip. The clip takes effect when the result
        // is drawn back through the layer's painter below.
        ep.setTransform(layer.base);
        draw(&ep);
    }
    const QImage &base = layer.knockoutBase;
    // An isolated group has a null base; its backdrop then counts as fully transparent in the mix.
    const bool hasBase = base.size() == group.size();
    QImage result = group.copy();
    const double a = qBound(0.0, double(alpha), 1.0);
    for (int y = 0; y < result.height(); ++y) {
        const auto *el = reinterpret_cast<const QRgb *>(element.constScanLine(y));
        const auto *bl = hasBase ? reinterpret_cast<const QRgb *>(base.constScanLine(y)) : nullptr;
        auto *rl = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb e = el[x];
            const int ea = qAlpha(e);
            // Where the element has no coverage, the earlier pixel stays exactly as it was.
            if (ea == 0)
                continue;
            const double f = ea / 255.0;
            const QRgb b = bl ? bl[x] : 0;
            const QRgb g = rl[x];
            // The element's value is premultiplied, so it already contains f. With a = 0.5, es =
            // 200, bs = 100, gs = 40 and f = 1 the result is 150, with no trace of the 40. At an
            // edge with f = 0.5 and es = 100 it is 50 + 25 + 20 = 95.
            auto mix = [&](int es, int bs, int gs) {
                return qBound(0, int(std::lround(a * es + f * (1 - a) * bs + (1 - f) * gs)), 255);
            };
            rl[x] = qRgba(mix(qRed(e), qRed(b), qRed(g)), mix(qGreen(e), qGreen(b), qGreen(g)),
                          mix(qBlue(e), qBlue(b), qBlue(g)), mix(ea, qAlpha(b), qAlpha(g)));
        }
    }
    QPainter *p = layer.painter;
    // The result covers the layer pixel for pixel, so it goes back untransformed and replaces what
    // is there. save and restore keep the transform, opacity and mode set here from reaching later
    // elements, while the active clip still applies.
    p->save();
    p->setTransform(QTransform());
    p->setOpacity(1.0);
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(QPoint(0, 0), result);
    p->restore();
}

// rect must not be empty, because QImage::copy takes a null rectangle to mean the whole image;
// beginGroup and endGroup check this first.
QImage DeviceState::pixelsUnder(const QRect &rect)
{
    Layer &layer = top();
    QPainter *p = layer.painter;
    const QImage *raster = layer.image.get();
    // Moves device coordinates to pixels of the layer's image, the same shift that pushLayer puts
    // into base.
    QPoint offset = -layer.bounds.topLeft();
    // The caller's painter can be read too, provided it paints on a QImage and is at most shifted.
    // Under scaling or rotation, device pixels would not match image pixels.
    if (!raster && p->device() && p->device()->devType() == QInternal::Image
        && layer.base.type() <= QTransform::TxTranslate) {
        raster = static_cast<const QImage *>(p->device());
        offset = QPoint(qRound(layer.base.dx()), qRound(layer.base.dy()));
    }
    if (!raster)
        return QImage();
    // copy() makes independent pixels, so later painting does not change them, and it fills any
    // part of rect beyond the image with zero pixels.
    return raster->copy(rect.translated(offset))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void DeviceState::fillPath(fz_context *ctx, const fz_path *path, bool evenOdd, fz_matrix ctm,
                           const QColor &color, float alpha)
{
    if (!path)
        return;
    const QPainterPath qp = toQt(ctx, path, evenOdd);
    // The path stays in its own space; ctm takes it to device space and base on to the painter's.
    const QTransform transform = toQt(ctm) * top().base;
    paint(alpha, QPainter::CompositionMode_SourceOver, [&](QPainter *p) {
        p->setTransform(transform);
        p->fillPath(qp, color);
    });
}

void DeviceState::strokePath(fz_context *ctx, const fz_path *path, const fz_stroke_state *stroke,
                             fz_matrix ctm, const QColor &color, float alpha)
{
    if (!path)
        return;
    strokeOutline(toQt(ctx, path, false), stroke, ctm, color, alpha);
}

// Shared by path and text strokes. The outline is stroked before ctm applies, so a ctm that
// stretches one axis also stretches the line width, as PDF requires.
void DeviceState::strokeOutline(const QPainterPath &outline, const fz_stroke_state *stroke,
                                fz_matrix ctm, const QColor &color, float alpha)
{
    const QPen pen = penFor(stroke, ctm, color);
    const QTransform transform = toQt(ctm) * top().base;
    paint(alpha, QPainter::CompositionMode_SourceOver, [&](QPainter *p) {
        p->setTransform(transform);
        p->strokePath(outline, pen);
    });
}

void DeviceState::clipPath(fz_context *ctx, const fz_path *path, bool evenOdd, fz_matrix ctm)
{
    Entry *e = nullptr;
    if (!push(ctx, EntryKind::Clip, &e))
        return;
    QPainter *p = top().painter;
    // Paired with the restore() in popClip. Entries nest, so by then the same painter is on top
    // again.
    p->save();
    // A null path has empty bounds and therefore empties m_clip.
    const fz_rect bounds = path ? fz_bound_path(ctx, path, nullptr, ctm) : fz_empty_rect;
    m_clip = m_clip.intersected(toQt(bounds));
    // Qt reads a clip in the coordinates in force when it is set, so the transform has to come
    // first.
    p->setTransform(toQt(ctm) * top().base);
    QPainterPath qp = toQt(ctx, path, evenOdd);
    QRectF rect;
    // A rectangle only narrows the clip: Qt keeps it as a cheap rectangle clip.
    if (ctm.b == 0 && ctm.c == 0 && isRectPath(qp, &rect))
        p->setClipRect(rect, Qt::IntersectClip);
    else
        p->setClipPath(qp, Qt::IntersectClip);
}

// Clips to the area a stroke would cover, by turning the stroke into an outline. The entry is an
// ordinary Clip and ends in popClip.
void DeviceState::clipStrokePath(fz_context *ctx, const fz_path *path,
                                 const fz_stroke_state *stroke, fz_matrix ctm)
{
    Entry *e = nullptr;
    if (!push(ctx, EntryKind::Clip, &e))
        return;
    QPainter *p = top().painter;
    p->save();
    // Passing the stroke state makes the bounds include the line width, where clipPath passes
    // null.
    const fz_rect bounds = path ? fz_bound_path(ctx, path, stroke, ctm) : fz_empty_rect;
    m_clip = m_clip.intersected(toQt(bounds));
    p->setTransform(toQt(ctm) * top().base);
    QPainterPathStroker stroker(penFor(stroke, ctm, Qt::black));
    if (stroker.width() <= 0)
        stroker.setWidth(1.0 / qMax(fz_matrix_expansion(ctm), 1e-6f));
    QPainterPath outline = stroker.createStroke(toQt(ctx, path, false));
    // The pieces of a stroke overlap at joins and crossings. The winding rule unites them, while
    // the odd-even rule would punch holes there.
    outline.setFillRule(Qt::WindingFill);
    p->setClipPath(outline, Qt::IntersectClip);
}

// Joins all glyphs into one path in text space, before ctm. Callers apply ctm through the painter
// instead, so a stroke around the text is scaled by it.
QPainterPath DeviceState::textOutline(fz_context *ctx, const fz_text *text, fz_matrix ctm)
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const fz_text_span *span = text->head; span; span = span->next) {
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item &item = span->items[i];
            // A negative glyph id marks an item that stands for text only and has no shape.
            if (item.gid < 0)
                continue;
            fz_matrix trm = span->trm;
            // The span shares one matrix for size and slant; each item supplies its own origin.
            trm.e = item.x;
            trm.f = item.y;
            fz_path *glyph = outlineGlyph(ctx, span->font, item.gid, trm);
            // Glyphs without an outline, such as type-3 ones, add nothing to stroked text or text
            // clips.
            if (!glyph)
                continue;
            QPainterPath qp = toQt(ctx, glyph, false);
            fz_drop_path(ctx, glyph);
            out.addPath(qp);
        }
    }
    (void)ctm;
    return out;
}

// Draws a glyph from the cache where it can, filling its outline or rendering a new bitmap
// otherwise. p is not always the layer's own painter: in a knockout group it paints on a separate
// element image, which uses the same base.
void DeviceState::paintGlyphs(fz_context *ctx, QPainter *p, const fz_text *text, fz_matrix ctm,
                              const QColor &color)
{
    Layer &layer = top();
    // Alpha is left out because paint() has already set the opacity on the painter, so one cached
    // bitmap serves text at any opacity.
    const QRgb rgb = color.rgb();
    PainterGlyphCache::Impl *cache = m_glyphs;
    const QRectF clip = m_clip.adjusted(-1, -1, 1, 1);
    // Only base is needed here: ctm is multiplied into each glyph's matrix below, which leaves the
    // glyphs in device pixels.
    p->setTransform(layer.base);
    for (const fz_text_span *span = text->head; span; span = span->next) {
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item &item = span->items[i];
            if (item.gid < 0)
                continue;
            fz_matrix trm = span->trm;
            trm.e = item.x;
            trm.f = item.y;
            trm = fz_concat(trm, ctm);
            // Roughly the glyph's size in pixels per em; it decides between outline and bitmap and
            // how finely the position is kept.
            const float size = fz_matrix_expansion(trm);
            const bool cacheable = layer.raster && size <= kMaxCachedGlyphSize
                                   && fz_glyph_cacheable(ctx, span->font, item.gid);
            if (!cacheable) {
                // Large glyphs and vector targets: fill the outline (type-3 glyphs have none
                // and fall back to a bitmap).
                fz_path *glyph = outlineGlyph(ctx, span->font, item.gid, trm);
                // Without an outline control falls through to the bitmap code, even on a vector
                // target.
                if (glyph) {
                    p->fillPath(toQt(ctx, glyph, false), color);
                    fz_drop_path(ctx, glyph);
                    continue;
                }
            }
            // Whole-pixel origin plus a quantised sub-pixel offset: fewer levels for larger
            // glyphs, none from 48 pixels up, so cached bitmaps are reused.
            int q;
            float r;
            // q keeps the top bits of the 256ths: 192 leaves quarters (0, 64, 128, 192), 128
            // leaves halves and 0 leaves none. r is half a step, so cutting off the lower bits
            // rounds to the nearest step.
            if (size >= 48)
                q = 0, r = 0.5f;
            else if (size >= 24)
                q = 128, r = 0.25f;
            else
                q = 192, r = 0.125f;
            // Across the baseline glyphs snap to whole pixels, along it they keep sub-pixel
            // positions, as MuPDF's own raster device places them.
            const bool upright = trm.b == 0 && trm.c == 0;
            const bool quarterTurned = trm.a == 0 && trm.d == 0;
            // The baseline runs along x for upright text and along y after a quarter turn, so the
            // other axis is the one that snaps. Slanted text snaps on neither.
            const bool snapX = quarterTurned, snapY = upright;
            const float rx = snapX ? 0.5f : r, ry = snapY ? 0.5f : r;
            const float ex = std::floor(trm.e + rx);
            const float ey = std::floor(trm.f + ry);
            // Skips glyphs well outside the clip before any rendering. The margin of twice the
            // size plus 64 pixels allows for shapes that reach far from their origin.
            if (ex < clip.left() - 2 * size - 64 || ex > clip.right() + 2 * size + 64
                || ey < clip.top() - 2 * size - 64 || ey > clip.bottom() + 2 * size + 64)
                continue;
            // At size 12 with trm.e = 10.40: adding 0.125 gives 10.525, so ex = 10, and 0.525 *
            // 256 = 134, masked to 128, is the half-pixel level. With 10.95 the sum is 11.075, so
            // ex = 11 at level 0.
            GlyphKey key{span->font, item.gid, trm.a, trm.b, trm.c, trm.d,
                         snapX ? 0 : int((trm.e + r - ex) * 256) & q, snapY ? 0 : int((trm.f + r - ey) * 256) & q, rgb};
            GlyphBitmap bitmap;
            if (!cache || !cache->find(key, &bitmap)) {
                fz_matrix qtrm = trm;
                // MuPDF adds the same rounding offset and quantises again: hand it the
                // offset-free fraction so that it lands on exactly the cached level.
                qtrm.e = key.fx / 256.0f - r;
                qtrm.f = key.fy / 256.0f - r;
                fz_pixmap *cov = renderGlyphCoverage(ctx, span->font, item.gid, qtrm);
                if (cov) {
                    const int w = fz_pixmap_width(ctx, cov), h = fz_pixmap_height(ctx, cov);
                    const int n = fz_pixmap_components(ctx, cov);
                    const int stride = int(fz_pixmap_stride(ctx, cov));
                    const unsigned char *src = fz_pixmap_samples(ctx, cov);
                    // Rendered near the origin, the pixmap's position is its distance from the
                    // whole-pixel pen position, so it holds wherever the glyph is used.
                    bitmap.offset = QPoint(fz_pixmap_x(ctx, cov), fz_pixmap_y(ctx, cov));
                    if (w > 0 && h > 0) {
                        bitmap.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
                        for (int y = 0; y < h; ++y) {
                            auto *dst = reinterpret_cast<QRgb *>(bitmap.image.scanLine(y));
                            const unsigned char *row = src + y * stride;
                            for (int x = 0; x < w; ++x) {
                                // The last component is taken as coverage; for a pixmap with a
                                // single component that is the only byte.
                                const int a = row[x * n + n - 1];
                                dst[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), a));
                            }
                        }
                    }
                    fz_drop_pixmap(ctx, cov);
                }
                // Stored even when the image is null, so a blank glyph, or one that failed to
                // render, is not tried again each time it appears.
                if (cache)
                    cache->insert(ctx, key, bitmap);
            }
            if (bitmap.image.isNull())
                continue;
            // ex, ey and the offset are whole numbers, so on a raster layer the bitmap is copied
            // without resampling; the sub-pixel shift is already in its pixels.
            p->drawImage(QPointF(ex + bitmap.offset.x(), ey + bitmap.offset.y()), bitmap.image);
        }
    }
}

void DeviceState::fillText(fz_context *ctx, const fz_text *text, fz_matrix ctm,
                           const QColor &color, float alpha)
{
    // The whole text object is one element, so in a knockout group its overlapping glyphs do not
    // knock each other out.
    paint(alpha, QPainter::CompositionMode_SourceOver,
          [&](QPainter *p) { paintGlyphs(ctx, p, text, ctm, color); });
}

void DeviceState::strokeText(fz_context *ctx, const fz_text *text, const fz_stroke_state *stroke,
                             fz_matrix ctm, const QColor &color, float alpha)
{
    strokeOutline(textOutline(ctx, text, ctm), stroke, ctm, color, alpha);
}

// Clips to the filled glyphs when stroke is null, otherwise only to the area covered by their
// stroked outlines.
void DeviceState::clipText(fz_context *ctx, const fz_text *text, fz_matrix ctm,
                           const fz_stroke_state *stroke)
{
    Entry *e = nullptr;
    if (!push(ctx, EntryKind::Clip, &e))
        return;
    QPainter *p = top().painter;
    p->save();
    m_clip = m_clip.intersected(toQt(fz_bound_text(ctx, text, stroke, ctm)));
    p->setTransform(toQt(ctm) * top().base);
    QPainterPath outline = textOutline(ctx, text, ctm);
    if (stroke) {
        QPainterPathStroker stroker(penFor(stroke, ctm, Qt::black));
        outline = stroker.createStroke(outline);
        outline.setFillRule(Qt::WindingFill);
    }
    // All glyphs are set as one clip path. Intersecting them one after another would leave only
    // the area they share.
    p->setClipPath(outline, Qt::IntersectClip);
}

} // namespace

namespace {

// Wraps a MuPDF pixmap of 3 or 4 (premultiplied alpha) RGB components, or 1 alpha component,
// without copying. The pixmap must outlive the image.
QImage wrapPixmap(fz_context *ctx, fz_pixmap *pix)
{
    // The component count includes alpha, so RGB with alpha has 4. Other layouts yield a null
    // image, which callers treat as nothing to draw.
    const int n = fz_pixmap_components(ctx, pix);
    const int alpha = fz_pixmap_alpha(ctx, pix);
    QImage::Format format = QImage::Format_Invalid;
    if (n == 3 && !alpha)
        format = QImage::Format_RGB888;
    else if (n == 4 && alpha)
        format = QImage::Format_RGBA8888_Premultiplied;
    else if (n == 1 && alpha)
        format = QImage::Format_Alpha8;
    else if (n == 1)
        format = QImage::Format_Grayscale8;
    if (format == QImage::Format_Invalid)
        return QImage();
    // The stride is passed explicitly because Qt would otherwise assume rows padded to 4 bytes.
    return QImage(fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix),
                  fz_pixmap_height(ctx, pix), int(fz_pixmap_stride(ctx, pix)), format);
}

// True also for quarter turns, where a and d are zero. Such placements keep an image's edges
// parallel to the pixel grid.
bool axisAligned(fz_matrix m)
{
    return (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0);
}

void DeviceState::drawImage(fz_context *ctx, fz_pixmap *pix, fz_matrix ctm, float alpha,
                            bool smooth)
{
    QImage image = wrapPixmap(ctx, pix);
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return;
    drawPlaced(image, ctm, alpha, smooth);
}

// Draws an image over the unit square placed by ctm.
void DeviceState::drawPlaced(const QImage &image, fz_matrix ctm, float alpha, bool smooth)
{
    // Image pixels are first scaled to the unit square, which ctm then places. In a 200×100 image,
    // pixel (100, 50) becomes (0.5, 0.5), the middle of the placed square.
    const QTransform transform =
        QTransform::fromScale(1.0 / image.width(), 1.0 / image.height()) * toQt(ctm) * top().base;
    paint(alpha, QPainter::CompositionMode_SourceOver, [&](QPainter *p) {
        // The two hints differ from what setupPainter set, so they are restored for the next
        // element.
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        // Upright images get hard edges: antialiased ones at fractional positions would let the
        // background show between images that abut.
        p->setRenderHint(QPainter::Antialiasing, !axisAligned(ctm));
        p->setTransform(transform);
        p->drawImage(QPointF(0, 0), image);
        p->restore();
    });
}

// Turns a mask with one byte per pixel into a premultiplied image of a single colour, whose alpha
// is the coverage.
QImage colouredMask(const QImage &mask, const QColor &color)
{
    QImage out(mask.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb rgb = color.rgb();
    const bool alphaMask = mask.format() == QImage::Format_Alpha8;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *src = mask.constScanLine(y);
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            // An alpha mask holds coverage directly. A grey one is the other way round, as in PDF
            // image masks: 0 paints fully and 255 not at all.
            const int a = alphaMask ? src[x] : 255 - src[x];
            dst[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), a));
        }
    }
    return out;
}

void DeviceState::drawImageMask(fz_context *ctx, fz_pixmap *mask, fz_matrix ctm,
                                const QColor &color, float alpha, bool smooth)
{
    QImage coverage = wrapPixmap(ctx, mask);
    if (coverage.isNull() || coverage.width() == 0 || coverage.height() == 0)
        return;
    drawPlaced(colouredMask(coverage, color), ctm, alpha, smooth);
}

// The coverage of an image mask placed by ctm, as an Alpha8 image over device pixels `rect`.
QImage DeviceState::maskInDevice(fz_context *ctx, fz_pixmap *mask, fz_matrix ctm,
                                 const QRect &rect, bool smooth)
{
    // Starts transparent, so pixels outside the placed mask, or the whole area when mask is null,
    // end with zero coverage and hide the content.
    QImage out(qMax(rect.width(), 1), qMax(rect.height(), 1), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QImage coverage = mask ? wrapPixmap(ctx, mask) : QImage();
    if (!coverage.isNull() && coverage.width() > 0 && coverage.height() > 0) {
        // The colour does not matter, as only alpha survives the conversion at the end.
        QImage image = colouredMask(coverage, Qt::black);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        // Targets device pixels with rect's corner as origin and leaves out the layer's base,
        // because the result is later matched pixel by pixel with a layer covering the same rect.
        p.setTransform(QTransform::fromScale(1.0 / image.width(), 1.0 / image.height())
                       * toQt(ctm) * QTransform::fromTranslate(-rect.x(), -rect.y()));
        p.drawImage(QPointF(0, 0), image);
    }
    return out.convertToFormat(QImage::Format_Alpha8);
}

// An image mask can have soft edges, which a clip path cannot express. The content is therefore
// painted on its own layer, and popClip multiplies it by this mask.
void DeviceState::clipImageMask(fz_context *ctx, fz_pixmap *mask, fz_matrix ctm, bool smooth)
{
    Entry *e = nullptr;
    if (!push(ctx, EntryKind::MaskedContent, &e))
        return;
    // MuPDF places images on the unit square, so its transform by ctm bounds the mask.
    const fz_rect area = fz_transform_rect(fz_unit_rect, ctm);
    m_clip = m_clip.intersected(toQt(area));
    QRect rect = roundOut(toFz(m_clip));
    e->rect = rect;
    e->mask = maskInDevice(ctx, mask, ctm, rect, smooth);
    pushLayer(rect, Qt::transparent);
}

void DeviceState::drawDevicePixmap(fz_context *ctx, fz_pixmap *pix, float alpha)
{
    // Expects RGB with premultiplied alpha, as devFillShade creates it. The image only borrows the
    // pixmap's samples, which is enough because it is painted before the function returns.
    const QImage image(fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix),
                       fz_pixmap_height(ctx, pix), int(fz_pixmap_stride(ctx, pix)),
                       QImage::Format_RGBA8888_Premultiplied);
    drawInDevice(image, QPoint(fz_pixmap_x(ctx, pix), fz_pixmap_y(ctx, pix)), alpha,
                 QPainter::CompositionMode_SourceOver);
}

// Draws an image whose pixels are device pixels, its top left at device point `at`.
void DeviceState::drawInDevice(const QImage &image, const QPoint &at, float alpha,
                               QPainter::CompositionMode mode)
{
    const QTransform transform = top().base;
    paint(alpha, mode, [&](QPainter *p) {
        p->setTransform(transform);
        p->drawImage(at, image);
    });
}

void DeviceState::popClip()
{
    // Refused entries are always the innermost ones, so their ends arrive before those of entries
    // really on the stack.
    if (m_overflow > 0) {
        --m_overflow;
        return;
    }
    if (m_stack.empty())
        return;
    Entry e = std::move(m_stack.back());
    if (e.kind != EntryKind::Clip && e.kind != EntryKind::MaskedContent) {
        // A pop that does not match: leave groups, masks and tiles to their own ends.
        return;
    }
    m_stack.pop_back();
    m_clip = e.savedClip;
    if (e.kind == EntryKind::Clip) {
        // Undoes the save() made when the clip was set, which also brings back the earlier clip
        // shape.
        top().painter->restore();
        return;
    }
    // From here on the entry is masked content: its layer comes off, so the drawing below goes to
    // the layer underneath.
    std::unique_ptr<Layer> layer = popLayer();
    if (e.rect.isEmpty())
        return;
    {
        QPainter mp(layer->image.get());
        // DestinationIn keeps the layer's colours and multiplies them by the mask's alpha, so
        // coverage 128 leaves about half of a pixel.
        mp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mp.drawImage(0, 0, e.mask);
    }
    drawInDevice(*layer->image, e.rect.topLeft(), 1.0f, QPainter::CompositionMode_SourceOver);
}

// Collects the mask's own drawing on a separate layer until endMask turns it into coverage.
void DeviceState::beginMask(fz_context *ctx, fz_rect area, bool luminosity,
                            const QColor &backdrop)
{
    Entry *e = nullptr;
    if (!push(ctx, EntryKind::MaskBuild, &e))
        return;
    QRect rect = roundOut(toFz(m_clip.intersected(toQt(area))));
    e->luminosity = luminosity;
    e->rect = rect;
    m_clip = QRectF(rect);
    // A luminosity mask starts opaque in the backdrop colour, so places left unpainted take that
    // colour's brightness. An alpha mask starts transparent, and unpainted places hide the
    // content.
    QColor fill = luminosity ? backdrop : QColor(Qt::transparent);
    if (luminosity)
        fill.setAlpha(255);
    pushLayer(rect, fill);
}

void DeviceState::endMask()
{
    // A refused mask is still refused for its content: the pop that follows consumes it.
    if (m_overflow > 0)
        return;
    if (m_stack.empty() || m_stack.back().kind != EntryKind::MaskBuild)
        return;
    Entry &e = m_stack.back();
    // The mask's drawing is only measured, never composited onto the page.
    std::unique_ptr<Layer> layer = popLayer();
    const QImage &src = *layer->image;
    QImage mask(src.size(), QImage::Format_Alpha8);
    for (int y = 0; y < src.height(); ++y) {
        const auto *s = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        uchar *d = mask.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            if (e.luminosity) {
                const QRgb c = qUnpremultiply(s[x]);
                const int a = qAlpha(s[x]);
                // The weights add up to 256, so the shift by 8 divides by their sum: white gives
                // 255 and pure red 255 * 77 >> 8 = 76. The true colour is recovered first, and
                // alpha is then applied once on the next line.
                const int luma = (qRed(c) * 77 + qGreen(c) * 151 + qBlue(c) * 28) >> 8;
                d[x] = uchar(luma * a / 255);
            } else {
                d[x] = uchar(qAlpha(s[x]));
            }
        }
    }
    // The masked content follows until the matching pop.
    e.kind = EntryKind::MaskedContent;
    e.mask = mask;
    // Beyond the mask's rectangle coverage is zero, so the content's clip can be limited to it.
    // savedClip still holds the clip from before the mask, for popClip to restore.
    m_clip = e.savedClip.intersected(QRectF(e.rect));
    // The second layer of this entry, now for the content; it has the mask's size, so the two line
    // up.
    pushLayer(e.rect, Qt::transparent);
}

void DeviceState::beginGroup(fz_context *ctx, fz_rect area, bool isolated, bool knockout,
                             int blend, float alpha)
{
    Entry *e = nullptr;
    if (!push(ctx, EntryKind::Group, &e))
        return;
    // Limiting the group to the clip keeps its bitmap no larger than what can show.
    QRect rect = roundOut(toFz(m_clip.intersected(toQt(area))));
    e->alpha = alpha;
    e->blend = blend;
    e->rect = rect;
    // A non-isolated group starts from the pixels under it, so blends inside it see them.
    // Mixing the result back in at the group's opacity is then exact for a normal blend. Under
    // any other blend the group keeps to itself, so that the blend applies to its own colours
    // alone (exact unless its content blends with the backdrop too).
    QImage backdrop;
    if (!isolated && (blend & FZ_BLEND_MODEMASK) == FZ_BLEND_NORMAL && !rect.isEmpty())
        backdrop = pixelsUnder(rect);
    // pixelsUnder returns null on a target it cannot read. The group then starts transparent and
    // endGroup composites it in the ordinary way.
    e->fromBackdrop = !backdrop.isNull();
    m_clip = QRectF(rect);
    pushLayer(rect, Qt::transparent, backdrop);
    if (knockout) {
        // top() is now the layer just pushed. Its base stays as it was at the start, while the
        // layer itself collects the elements.
        top().knockout = true;
        top().knockoutBase = backdrop;
    }
}

void DeviceState::endGroup()
{
    if (m_overflow > 0) {
        --m_overflow;
        return;
    }
    if (m_stack.empty() || m_stack.back().kind != EntryKind::Group)
        return;
    Entry e = std::move(m_stack.back());
    m_stack.pop_back();
    // The clip is restored and the layer removed before drawing, so the group lands on its parent
    // as a single element.
    m_clip = e.savedClip;
    std::unique_ptr<Layer> layer = popLayer();
    if (e.rect.isEmpty())
        return;
    if (e.fromBackdrop) {
        // The layer holds backdrop and group together: mixing it in at the group's opacity
        // leaves the backdrop where the group painted nothing.
        drawInDevice(*layer->image, e.rect.topLeft(), e.alpha, QPainter::CompositionMode_Source);
        return;
    }
    if (isNonSeparable(e.blend)) {
        // Blend by hand against the pixels under the group, then put the result in place.
        const QImage backdrop = pixelsUnder(e.rect);
        // The sizes differ when the target could not be read, because the returned image is then
        // null.
        if (backdrop.size() == layer->image->size()) {
            // The group's opacity is already part of the blend, so the finished pixels replace the
            // old ones at full opacity.
            drawInDevice(blendNonSeparable(backdrop, *layer->image, e.blend, e.alpha),
                         e.rect.topLeft(), 1.0f, QPainter::CompositionMode_Source);
            return;
        }
        // Vector targets have no pixels to blend with: the group is drawn as normal.
    }
    drawInDevice(*layer->image, e.rect.topLeft(), e.alpha, compositionFor(e.blend));
}

// Opens a layer for one pattern cell. area, both steps and ctm are kept for endTile, which repeats
// the finished cell.
void DeviceState::beginTile(fz_context *ctx, fz_rect area, fz_rect view, float xstep,
                            float ystep, fz_matrix ctm)
{
    Entry *e = nullptr;
    if (!push(ctx, EntryKind::Tile, &e))
        return;
    QRect rect = roundOut(fz_transform_rect(view, ctm));
    // A cell far larger than the target would only waste memory: keep what can show.
    const qint64 cellPixels = qint64(rect.width()) * rect.height();
    // The product is formed in 64 bits so that huge cells do not overflow. For a 600×800 target
    // the limit is 4 * 480000 + 4096 = 1924096 pixels.
    if (cellPixels > qint64(4) * qMax(1, m_bounds.width()) * qMax(1, m_bounds.height()) + 4096)
        rect = rect.intersected(m_bounds);
    e->area = area;
    e->xstep = xstep;
    e->ystep = ystep;
    e->ctm = ctm;
    e->rect = rect;
    // Inside the cell the clip is the cell itself, not the page's: a cell lying off the page may
    // still supply copies that are visible.
    m_clip = QRectF(rect);
    pushLayer(rect, Qt::transparent);
}

void DeviceState::endTile()
{
    if (m_overflow > 0) {
        --m_overflow;
        return;
    }
    if (m_stack.empty() || m_stack.back().kind != EntryKind::Tile)
        return;
    Entry e = std::move(m_stack.back());
    m_stack.pop_back();
    m_clip = e.savedClip;
    std::unique_ptr<Layer> layer = popLayer();
    // A step that is infinite or not a number cannot be turned into copy indices.
    if (e.rect.isEmpty() || !std::isfinite(e.xstep) || !std::isfinite(e.ystep))
        return;
    // Only the copies that meet the clip are painted, so the count stays bounded by the
    // target's size whatever the steps and area say.
    fz_matrix inverse = fz_invert_matrix(e.ctm);
    // Takes the visible part of the page back into pattern space, where area and the steps are
    // measured, with one pixel to spare for rounding.
    fz_rect visible = fz_transform_rect(toFz(m_clip.adjusted(-1, -1, 1, 1)), inverse);
    fz_rect area = fz_intersect_rect(e.area, visible);
    if (fz_is_empty_rect(area))
        return;
    // Stepping backwards produces the same grid of copies, so the sign can be dropped.
    const float xstep = std::fabs(e.xstep), ystep = std::fabs(e.ystep);
    // The ranges exclude their end. A step of practically zero keeps 0..1, a single copy on that
    // axis, instead of a division by zero.
    long x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (xstep > 1e-6f) {
        // For an area from 25 to 130 and a step of 50 this gives 0 and 3, so copies 0, 1 and 2 are
        // drawn.
        x0 = long(std::floor(area.x0 / xstep));
        x1 = long(std::ceil(area.x1 / xstep));
    }
    if (ystep > 1e-6f) {
        y0 = long(std::floor(area.y0 / ystep));
        y1 = long(std::ceil(area.y1 / ystep));
    }
    // Multiplied as doubles to avoid integer overflow. A grid of more than a million copies is not
    // painted at all.
    if (double(x1 - x0) * double(y1 - y0) > 1e6)
        return;
    fz_matrix m = e.ctm;
    // The cell's bitmap is already placed, so the matrix keeps only its scale and rotation and
    // starts at the bitmap's device corner. With a scale of 2, a step of 50 and rect.x() = 10,
    // copy 3 lands at x = 310.
    m.e = float(e.rect.x());
    m.f = float(e.rect.y());
    const QTransform transform = top().base;
    paint(1.0f, QPainter::CompositionMode_SourceOver, [&](QPainter *p) {
        p->setTransform(transform);
        for (long y = y0; y < y1; ++y) {
            for (long x = x0; x < x1; ++x) {
                fz_matrix t = fz_pre_translate(m, x * xstep, y * ystep);
                // Positions are cut to whole pixels, so copies are not resampled on a target
                // without scaling; spacing may vary by a pixel when the step is fractional.
                p->drawImage(QPointF(std::trunc(t.e), std::trunc(t.f)), *layer->image);
            }
        }
    });
}

} // namespace

// --- MuPDF callbacks (C values only) ---

namespace {

// Leaves black when there is no colour space or colour. The conversion can raise a MuPDF error, so
// it belongs in callbacks that hold no C++ objects needing destruction.
void toRgb(fz_context *ctx, fz_colorspace *cs, const float *color, fz_color_params cp, float rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (!cs || !color)
        return;
    fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, cp);
}

void devFillPath(fz_context *ctx, fz_device *dev, const fz_path *path, int evenOdd, fz_matrix ctm,
                 fz_colorspace *cs, const float *color, float alpha, fz_color_params cp)
{
    // The colour is converted before the state is touched, here and in the other fill and stroke
    // callbacks. If the conversion raises, nothing has been painted or pushed.
    float rgb[3];
    toRgb(ctx, cs, color, cp, rgb);
    stateOf(dev)->fillPath(ctx, path, evenOdd, ctm, toColor(rgb), alpha);
}

void devStrokePath(fz_context *ctx, fz_device *dev, const fz_path *path,
                   const fz_stroke_state *stroke, fz_matrix ctm, fz_colorspace *cs,
                   const float *color, float alpha, fz_color_params cp)
{
    float rgb[3];
    toRgb(ctx, cs, color, cp, rgb);
    stateOf(dev)->strokePath(ctx, path, stroke, ctm, toColor(rgb), alpha);
}

// The unnamed scissor rectangle is ignored, as in the other clip callbacks; DeviceState works out
// the bounds itself from the shape.
void devClipPath(fz_context *ctx, fz_device *dev, const fz_path *path, int evenOdd, fz_matrix ctm,
                 fz_rect)
{
    stateOf(dev)->clipPath(ctx, path, evenOdd, ctm);
}

void devClipStrokePath(fz_context *ctx, fz_device *dev, const fz_path *path,
                       const fz_stroke_state *stroke, fz_matrix ctm, fz_rect)
{
    stateOf(dev)->clipStrokePath(ctx, path, stroke, ctm);
}

void devFillText(fz_context *ctx, fz_device *dev, const fz_text *text, fz_matrix ctm,
                 fz_colorspace *cs, const float *color, float alpha, fz_color_params cp)
{
    float rgb[3];
    toRgb(ctx, cs, color, cp, rgb);
    stateOf(dev)->fillText(ctx, text, ctm, toColor(rgb), alpha);
}

void devStrokeText(fz_context *ctx, fz_device *dev, const fz_text *text,
                   const fz_stroke_state *stroke, fz_matrix ctm, fz_colorspace *cs,
                   const float *color, float alpha, fz_color_params cp)
{
    float rgb[3];
    toRgb(ctx, cs, color, cp, rgb);
    stateOf(dev)->strokeText(ctx, text, stroke, ctm, toColor(rgb), alpha);
}

void devClipText(fz_context *ctx, fz_device *dev, const fz_text *text, fz_matrix ctm, fz_rect)
{
    stateOf(dev)->clipText(ctx, text, ctm, nullptr);
}

void devClipStrokeText(fz_context *ctx, fz_device *dev, const fz_text *text,
                       const fz_stroke_state *stroke, fz_matrix ctm, fz_rect)
{
    stateOf(dev)->clipText(ctx, text, ctm, stroke);
}

// Invisible text, such as a searchable layer over a scan, leaves no marks.
void devIgnoreText(fz_context *, fz_device *, const fz_text *, fz_matrix) {}

// Decodes an image at about the resolution it is drawn at. Raises MuPDF errors.
fz_pixmap *imagePixmap(fz_context *ctx, fz_image *image, fz_matrix ctm, int wantColour,
                       fz_color_params cp)
{
    int w = 0, h = 0;
    // The call may write to the matrix and both sizes, so it gets copies; callers go on using
    // their own ctm.
    fz_matrix place = ctm;
    fz_pixmap *pix = fz_get_pixmap_from_image(ctx, image, nullptr, &place, &w, &h);
    // Masks are returned as decoded, because colouredMask wants the single channel. Either way the
    // caller owns the result.
    if (!wantColour)
        return pix;
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    if (cs == fz_device_rgb(ctx) && fz_pixmap_components(ctx, pix) - fz_pixmap_alpha(ctx, pix) == 3)
        return pix;
    // Needs fz_var because it is assigned inside the fz_try. pix was set before it and does not
    // change inside.
    fz_pixmap *converted = nullptr;
    fz_var(converted);
    fz_try(ctx)
    {
        if (!cs) {
            // An alpha-only image draws as black through its alpha.
            converted = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), fz_pixmap_bbox(ctx, pix),
                                                nullptr, 1);
            // Clearing sets colour and alpha to zero, so only the alpha byte of each pixel has to
            // be filled in for black.
            fz_clear_pixmap(ctx, converted);
            const int w2 = fz_pixmap_width(ctx, pix), h2 = fz_pixmap_height(ctx, pix);
            const unsigned char *src = fz_pixmap_samples(ctx, pix);
            unsigned char *dst = fz_pixmap_samples(ctx, converted);
            const ptrdiff_t ss = fz_pixmap_stride(ctx, pix), ds = fz_pixmap_stride(ctx, converted);
            for (int y = 0; y < h2; ++y)
                for (int x = 0; x < w2; ++x)
                    dst[y * ds + x * 4 + 3] = src[y * ss + x];
        } else {
            converted = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, cp, 1);
        }
    }
    // Runs on success and on failure, so the decoded original is released before the error goes on
    // or the conversion is returned.
    fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return converted;
}

// Whether an image is sampled smoothly: when placed at an angle or scaled, except that an image
// enlarged more than twice keeps its pixels sharp unless it asks for interpolation.
int imageSmooth(fz_context *ctx, fz_image *image, fz_pixmap *pix, fz_matrix ctm)
{
    // The size is that of the decoded pixmap, which may be smaller than the image itself.
    const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
    const float sx = std::sqrt(ctm.a * ctm.a + ctm.b * ctm.b);
    const float sy = std::sqrt(ctm.c * ctm.c + ctm.d * ctm.d);
    // A 100-pixel-wide image placed 100 wide is copied as is, and at 150 it is smoothed. At 250
    // the test below switches smoothing off, unless the image or its pixmap asks for
    // interpolation.
    int smooth = !axisAligned(ctm) || sx > w || sy > h || sx < w || sy < h;
    const bool asks = image->interpolate || (pix->flags & FZ_PIXMAP_FLAG_INTERPOLATE);
    if (!asks && (sx > w * 2 || sy > h * 2))
        smooth = 0;
    return smooth;
}

void devFillImage(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, float alpha,
                  fz_color_params cp)
{
    if (image->w <= 0 || image->h <= 0)
        return;
    // Called outside the fz_try because a failure here leaves nothing to release. From the next
    // line on, the pixmap is dropped on every way out.
    fz_pixmap *pix = imagePixmap(ctx, image, ctm, 1, cp);
    fz_try(ctx)
    {
        stateOf(dev)->drawImage(ctx, pix, ctm, alpha,
                                imageSmooth(ctx, image, pix, ctm));
    }
    fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void devFillImageMask(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm,
                      fz_colorspace *cs, const float *color, float alpha, fz_color_params cp)
{
    if (image->w <= 0 || image->h <= 0)
        return;
    float rgb[3];
    toRgb(ctx, cs, color, cp, rgb);
    // Passing 0 for the colour request keeps the mask's raw samples; the colour comes from rgb.
    fz_pixmap *pix = imagePixmap(ctx, image, ctm, 0, cp);
    fz_try(ctx)
    {
        stateOf(dev)->drawImageMask(ctx, pix, ctm, toColor(rgb), alpha,
                                    imageSmooth(ctx, image, pix, ctm));
    }
    fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void devClipImageMask(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, fz_rect)
{
    fz_pixmap *pix = nullptr;
    fz_var(pix);
    // A mask with no pixels clips everything away until its pop.
    if (image->w > 0 && image->h > 0)
        pix = imagePixmap(ctx, image, ctm, 0, fz_default_color_params);
    fz_try(ctx)
    {
        stateOf(dev)->clipImageMask(ctx, pix, ctm,
                                    pix ? imageSmooth(ctx, image, pix, ctm) : 0);
    }
    // pix may still be null here, which fz_drop_pixmap accepts.
    fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void devFillShade(fz_context *ctx, fz_device *dev, fz_shade *shade, fz_matrix ctm, float alpha,
                  fz_color_params cp)
{
    DeviceState *state = stateOf(dev);
    const QRectF clip = state->clipBounds();
    fz_rect clipRect = fz_make_rect(float(clip.left()), float(clip.top()), float(clip.right()),
                                    float(clip.bottom()));
    // Cutting the shading's bounds to the clip keeps the pixmap small, since a shading may extend
    // without limit.
    fz_irect bbox = fz_round_rect(fz_intersect_rect(fz_bound_shade(ctx, shade, ctm), clipRect));
    if (fz_is_empty_irect(bbox))
        return;
    fz_pixmap *pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), bbox, nullptr, 1);
    fz_try(ctx)
    {
        // Places the shading does not reach must stay transparent, and a new pixmap's contents are
        // undefined until cleared.
        fz_clear_pixmap(ctx, pix);
        // The background fills the whole box as opaque pixels, and the shading is painted over it.
        if (shade->use_background) {
            float rgb[3];
            toRgb(ctx, shade->colorspace, shade->background, cp, rgb);
            unsigned char *s = fz_pixmap_samples(ctx, pix);
            const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
            const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    unsigned char *px = s + y * stride + x * 4;
                    px[0] = (unsigned char)(rgb[0] * 255);
                    px[1] = (unsigned char)(rgb[1] * 255);
                    px[2] = (unsigned char)(rgb[2] * 255);
                    px[3] = 255;
                }
        }
        fz_paint_shade(ctx, shade, nullptr, ctm, pix, cp, bbox, nullptr, nullptr);
        state->drawDevicePixmap(ctx, pix, alpha);
    }
    fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void devPopClip(fz_context *, fz_device *dev)
{
    stateOf(dev)->popClip();
}

void devBeginMask(fz_context *ctx, fz_device *dev, fz_rect area, int luminosity,
                  fz_colorspace *cs, const float *bc, fz_color_params cp)
{
    // Black is the backdrop when none is given, so unpainted parts of a luminosity mask hide the
    // content. A backdrop without a colour space is read as grey.
    float rgb[3] = {0, 0, 0};
    if (luminosity && bc)
        toRgb(ctx, cs ? cs : fz_device_gray(ctx), bc, cp, rgb);
    stateOf(dev)->beginMask(ctx, area, luminosity != 0, toColor(rgb));
}

void devEndMask(fz_context *, fz_device *dev)
{
    stateOf(dev)->endMask();
}

void devBeginGroup(fz_context *ctx, fz_device *dev, fz_rect area, fz_colorspace *, int isolated,
                   int knockout, int blend, float alpha)
{
    stateOf(dev)->beginGroup(ctx, area, isolated != 0, knockout != 0, blend, alpha);
}

void devEndGroup(fz_context *, fz_device *dev)
{
    stateOf(dev)->endGroup();
}

int devBeginTile(fz_context *ctx, fz_device *dev, fz_rect area, fz_rect view, float xstep,
                 float ystep, fz_matrix ctm, int)
{
    stateOf(dev)->beginTile(ctx, area, view, xstep, ystep, ctm);
    return 0;   // no tile cache: MuPDF always runs the cell
}

void devEndTile(fz_context *, fz_device *dev)
{
    stateOf(dev)->endTile();
}

void devClose(fz_context *ctx, fz_device *dev)
{
    stateOf(dev)->close(ctx);
}

// The state's destructor restores the caller's painter if the device was never closed. MuPDF frees
// the device struct itself.
void devDrop(fz_context *, fz_device *dev)
{
    delete stateOf(dev);
    reinterpret_cast<PainterDevice *>(dev)->state = nullptr;
}

// Allocation and Qt may throw C++ exceptions, which must not travel through MuPDF's C frames. They
// end here as a null result, which newPainterDevice turns into a MuPDF error.
DeviceState *newState(fz_context *ctx, QPainter *painter, const QRect &bounds,
                      PainterGlyphCache *glyphs) noexcept
{
    try {
        return new DeviceState(ctx, painter, bounds, glyphs);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// Raises a MuPDF error on failure, so it must be called inside an fz_try. The painter and any
// cache passed in are borrowed and have to outlive the device.
fz_device *newPainterDevice(fz_context *ctx, QPainter *painter, const QRect &bounds,
                            PainterGlyphCache *glyphs)
{
    PainterDevice *dev = fz_new_derived_device(ctx, PainterDevice);
    dev->state = newState(ctx, painter, bounds, glyphs);
    if (!dev->state) {
        // No callbacks are set yet, so this drop frees only the struct and does not reach devDrop
        // with a null state. That is why the callbacks are assigned after this check.
        fz_drop_device(ctx, &dev->super);
        fz_throw(ctx, FZ_ERROR_MEMORY, "cannot create painter device");
    }
    dev->super.close_device = devClose;
    dev->super.drop_device = devDrop;
    dev->super.fill_path = devFillPath;
    dev->super.stroke_path = devStrokePath;
    dev->super.clip_path = devClipPath;
    dev->super.clip_stroke_path = devClipStrokePath;
    dev->super.fill_text = devFillText;
    dev->super.stroke_text = devStrokeText;
    dev->super.clip_text = devClipText;
    dev->super.clip_stroke_text = devClipStrokeText;
    dev->super.ignore_text = devIgnoreText;
    dev->super.fill_shade = devFillShade;
    dev->super.fill_image = devFillImage;
    dev->super.fill_image_mask = devFillImageMask;
    dev->super.clip_image_mask = devClipImageMask;
    dev->super.pop_clip = devPopClip;
    dev->super.begin_mask = devBeginMask;
    dev->super.end_mask = devEndMask;
    dev->super.begin_group = devBeginGroup;
    dev->super.end_group = devEndGroup;
    dev->super.begin_tile = devBeginTile;
    dev->super.end_tile = devEndTile;
    return &dev->super;
}
