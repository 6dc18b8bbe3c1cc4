// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ImagesToPdf.h"

#include "FitzContext.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

// The picture's rows deflated at zlib's fastest level into a buffer the size zlib allows for.
// Pictures inserted as pages are large; the default level would spend most of the insertion
// compressing them. Throws on a zlib failure.
fz_buffer *deflateRows(fz_context *ctx, const PDFImagePixels *im)
{
    // Three bytes a pixel with no padding. The stride may be larger; the bytes past this length
    // never enter the stream.
    const size_t row = size_t(im->width) * 3;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit(&zs, Z_BEST_SPEED) != Z_OK)
        fz_throw(ctx, FZ_ERROR_GENERIC, "deflate init failed");
    // The bound covers rows that do not compress, so one allocation is enough and the loop never
    // grows it. At 32767 by 32767 pixels the rows total 3,221,028,867 bytes, which a 32-bit
    // avail_out can still hold.
    const uLong bound = deflateBound(&zs, uLong(row * size_t(im->height)));
    fz_buffer *out = nullptr;
    fz_var(out);
    fz_try(ctx)
    {
        out = fz_new_buffer(ctx, bound);
        zs.next_out = out->data;
        zs.avail_out = uInt(bound);
        int rc = Z_OK;
        for (int y = 0; y < im->height && rc == Z_OK; ++y) {
            zs.next_in = const_cast<Bytef *>(im->rgb + size_t(y) * size_t(im->stride));
            zs.avail_in = uInt(row);
            // Only the last row finishes the stream; for a picture one row high that is the first
            // call. Z_STREAM_END is therefore the one good outcome, and a loop stopped early ends
            // with another code.
            rc = deflate(&zs, y + 1 == im->height ? Z_FINISH : Z_NO_FLUSH);
        }
        if (rc != Z_STREAM_END)
            fz_throw(ctx, FZ_ERROR_GENERIC, "deflate failed");
        // What was not used is taken off: a bound of 1000 with 400 left gives a length of 600.
        out->len = size_t(bound) - zs.avail_out;
    }
    fz_always(ctx)
    {
        // zlib's own state is freed on success and failure alike.
        deflateEnd(&zs);
    }
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

// Adds one page showing the picture, its samples stored already deflated (the save leaves a
// compressed image stream as it is). Nothing with a destructor lives in this frame.
void addImagePage(fz_context *ctx, pdf_document *doc, const PDFImagePixels *im)
{
    fz_compressed_buffer *samples = nullptr;
    fz_image *image = nullptr;
    pdf_obj *ref = nullptr;
    pdf_obj *resources = nullptr;
    pdf_obj *page = nullptr;
    fz_buffer *contents = nullptr;
    fz_var(samples);
    fz_var(image);
    fz_var(ref);
    fz_var(resources);
    fz_var(page);
    fz_var(contents);
    fz_try(ctx)
    {
        samples = fz_malloc_struct(ctx, fz_compressed_buffer);
        samples->params.type = FZ_IMAGE_FLATE;
        samples->params.u.flate.columns = im->width;
        samples->params.u.flate.colors = 3;
        // Predictor 1 means plain rows without a filter byte in front, which is how deflateRows
        // writes them.
        samples->params.u.flate.predictor = 1;
        samples->params.u.flate.bpc = 8;
        // If this throws, samples is still set and fz_always releases the structure.
        samples->buffer = deflateRows(ctx, im);
        // The image owns the samples from here on.
        fz_compressed_buffer *owned = samples;
        // Cleared before the image is made: left set, it would be dropped a second time in
        // fz_always.
        samples = nullptr;
        image = fz_new_image_from_compressed_buffer(ctx, im->width, im->height, 8, fz_device_rgb(ctx), 72, 72,
                                                    0, 0, nullptr, nullptr, owned, nullptr);
        ref = pdf_add_image(ctx, doc, image);
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj *xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, "Im0", ref);
        contents = fz_new_buffer(ctx, 64);
        // An image fills the unit square, so the matrix scales it to the page: 800 by 600 pixels
        // gives "800 0 0 600 0 0 cm" on a page of 800 by 600 points.
        fz_append_printf(ctx, contents, "q %d 0 0 %d 0 0 cm /Im0 Do Q", im->width, im->height);
        const fz_rect box = fz_make_rect(0, 0, float(im->width), float(im->height));
        page = pdf_add_page(ctx, doc, box, 0, resources, contents);
        // Position -1 appends, which keeps the pages in the order of the array.
        pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx)
    {
        // These references are dropped on success too, since the document keeps its own.
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, ref);
        fz_drop_image(ctx, image);
        fz_drop_compressed_buffer(ctx, samples);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

int writeImages(fz_context *ctx, const PDFImagePixels *images, int count, const char *path) noexcept
{
    pdf_document *doc = nullptr;
    int failed = 0;
    fz_var(doc);
    fz_var(failed);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        for (int i = 0; i < count; ++i)
            addImagePage(ctx, doc, &images[i]);
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;
        options.do_compress_images = 1;
        pdf_save_document(ctx, doc, path, &options);
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        // The error stops here and becomes a return value, because the caller has no fz_try around
        // this call.
        failed = 1;
    }
    return failed ? -1 : 0;
}

} // namespace

extern "C" int PDF_ImagesToPdf(const PDFImagePixels *images, int count, const char *pathUtf8)
{
    if (!images || count <= 0 || !pathUtf8 || !*pathUtf8)
        return -1;
    // Every picture is checked before a file is created. The width limit is tested before the
    // product, so width * 3 is at most 98301 and cannot overflow.
    for (int i = 0; i < count; ++i)
        if (!images[i].rgb || images[i].width <= 0 || images[i].height <= 0
            || images[i].width > 32767 || images[i].height > 32767
            || images[i].stride < images[i].width * 3)
            return -1;
    char part[4096];
    // snprintf returns the length it needed, so a path that would be cut short is refused: with
    // ".part" and the terminator, at most 4090 bytes fit.
    if (std::snprintf(part, sizeof part, "%s.part", pathUtf8) >= int(sizeof part))
        return -1;
    fz_context *ctx = fitz::threadContext();
    if (!ctx)
        return -1;
    // The rename runs only after a complete save. The part file lies in the same folder, so the
    // rename replaces the target in one step.
    if (writeImages(ctx, images, count, part) != 0 || std::rename(part, pathUtf8) != 0) {
        std::remove(part);
        return -1;
    }
    return 0;
}
