// SPDX-License-Identifier: AGPL-3.0-or-later
#include "JpxDecoder.h"

#include "FitzContext.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace fitz {

namespace {

// Copies a device-RGB pixmap (with or without alpha) into a new RGBA one.
fz_pixmap *toRgba(fz_context *ctx, fz_pixmap *rgb)
{
    const int w = fz_pixmap_width(ctx, rgb), h = fz_pixmap_height(ctx, rgb);
    // The count includes alpha: 3 for plain RGB, 4 with alpha. It is also the source step per
    // pixel.
    const int n = fz_pixmap_components(ctx, rgb);
    const int alpha = fz_pixmap_alpha(ctx, rgb);
    fz_pixmap *out = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 1);
    const unsigned char *src = fz_pixmap_samples(ctx, rgb);
    unsigned char *dst = fz_pixmap_samples(ctx, out);
    // Rows are found by stride, which may be wider than the pixels in them.
    const ptrdiff_t ss = fz_pixmap_stride(ctx, rgb), ds = fz_pixmap_stride(ctx, out);
    for (int y = 0; y < h; ++y) {
        const unsigned char *s = src + y * ss;
        unsigned char *d = dst + y * ds;
        for (int x = 0; x < w; ++x, s += n, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            // Alpha is the last component. The colours are copied as they are, so premultiplied
            // input stays premultiplied.
            d[3] = alpha ? s[n - 1] : 255;
        }
    }
    return out;
}

} // namespace

fz_pixmap *loadJpxImage(fz_context *ctx, const unsigned char *data, size_t size)
{
    fz_buffer *buf = nullptr;
    fz_image *image = nullptr;
    fz_pixmap *pix = nullptr;
    fz_pixmap *rgb = nullptr;
    fz_pixmap *out = nullptr;
    // Set only while MuPDF parses or decodes the data, so that fz_catch can tell bad input from
    // other failures.
    int failedDecode = 0;
    fz_var(buf);
    fz_var(image);
    fz_var(pix);
    fz_var(rgb);
    fz_var(out);
    fz_var(failedDecode);

    unsigned char head[8] = {0};
    // These checks throw before fz_try, while there is nothing to release yet.
    if (!data || size < 12)
        fz_throw(ctx, FZ_ERROR_GENERIC, "not enough data to determine image format");
    for (int i = 0; i < 8; ++i)
        head[i] = data[i];
    if (fz_recognize_image_format(ctx, head) != FZ_IMAGE_JPX)
        fz_throw(ctx, FZ_ERROR_GENERIC, "not enough data to determine image format");

    fz_try(ctx)
    {
        buf = fz_new_buffer_from_copied_data(ctx, data, size);
        failedDecode = 1;
        image = fz_new_image_from_buffer(ctx, buf);
        failedDecode = 0;
        int w = 0, h = 0;
        // Checked between reading the image's size and decoding its pixels, for the four
        // components of the result, so a huge image is refused before its pixmap is made.
        if (!pixmapWithinLimit(image->w, image->h, 4))
            fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
        failedDecode = 1;
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, &w, &h);
        failedDecode = 0;
        fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
        // The colour space is borrowed from the pixmap and not dropped. Any other space, grey or
        // CMYK for example, is converted first, keeping alpha.
        if (cs == fz_device_rgb(ctx)) {
            out = toRgba(ctx, pix);
        } else {
            rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr,
                                    fz_default_color_params, 1);
            out = toRgba(ctx, rgb);
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, pix);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, out);
        // Memory comes first: running out while decoding also leaves failedDecode set, and would
        // otherwise be reported as bad data.
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
        if (failedDecode)
            fz_throw(ctx, FZ_ERROR_GENERIC, "not enough data to determine image format");
        fz_rethrow(ctx);
    }
    return out;
}

} // namespace fitz
