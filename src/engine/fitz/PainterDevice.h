// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's draw device: a MuPDF device that paints everything a page run gives it (paths,
// text, images, shadings, clips, soft masks, transparency groups, tiling patterns) with a
// QPainter. On a raster target (a QImage) it renders page bitmaps; on a vector target (a
// QPdfWriter) it writes pages as vectors, rasterising only transparency groups and soft masks.
//
// Device space is the space of the matrix the page is run with (pixels for a bitmap). The
// painter's transform at creation maps device space to the painter's device; `bounds` is the
// part of device space the target covers and limits scratch layers.
//
// Internal to src/engine/fitz: the caller includes MuPDF. Creation raises MuPDF errors, so call
// it inside fz_try. The device is used by one thread at a time; close it (fz_close_device)
// before reading the target, and drop it (fz_drop_device) before ending the painter.

#include <cstdint>
#include <memory>

class QPainter;
class QRect;

typedef struct fz_context fz_context;
typedef struct fz_device fz_device;

class PainterGlyphCache;

// glyphs may be null (a private cache for this device); a shared cache must outlive the device.
fz_device *newPainterDevice(fz_context *ctx, QPainter *painter, const QRect &bounds,
                            PainterGlyphCache *glyphs);

// Coloured glyph bitmaps kept across renderings. Safe to share between threads; fonts are kept
// alive while a bitmap of theirs is cached. `ctx` is used to release fonts and must outlive the
// cache (the engine's root context).
class PainterGlyphCache
{
public:
    explicit PainterGlyphCache(fz_context *ctx, std::int64_t maxBytes = 32 << 20);
    ~PainterGlyphCache();
    PainterGlyphCache(const PainterGlyphCache &) = delete;
    PainterGlyphCache &operator=(const PainterGlyphCache &) = delete;

    void clear();
    std::int64_t bytes() const;
    // Fonts with a cached glyph.
    int fontCount() const;
    // Drops the glyphs of fonts nothing but this cache still holds; returns how many fonts.
    int releaseUnusedFonts(fz_context *ctx);

    struct Impl;
    Impl *impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};
