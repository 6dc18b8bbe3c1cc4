// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ImagesToPdf.h"

#include "FitzContext.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstdio>
#include <cstring>

namespace {

// Adds one page showing the picture. Nothing with a destructor lives in this frame.
void addImagePage(fz_context *ctx, pdf_document *doc, const PDFImagePixels *im)
{
    fz_pixmap *pix = nullptr;
    fz_image *image = nullptr;
    pdf_obj *ref = nullptr;
    pdf_obj *resources = nullptr;
    pdf_obj *page = nullptr;
    fz_buffer *contents = nullptr;
    fz_var(pix);
    fz_var(image);
    fz_var(ref);
    fz_var(resources);
    fz_var(page);
    fz_var(contents);
    fz_try(ctx)
    {
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), im->width, im->height, nullptr, 0);
        unsigned char *dst = fz_pixmap_samples(ctx, pix);
        const int dstride = fz_pixmap_stride(ctx, pix);
        for (int y = 0; y < im->height; ++y)
            std::memcpy(dst + size_t(y) * size_t(dstride), im->rgb + size_t(y) * size_t(im->stride),
                        size_t(im->width) * 3);
        image = fz_new_image_from_pixmap(ctx, pix, nullptr);
        ref = pdf_add_image(ctx, doc, image);
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj *xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, "Im0", ref);
        contents = fz_new_buffer(ctx, 64);
        fz_append_printf(ctx, contents, "q %d 0 0 %d 0 0 cm /Im0 Do Q", im->width, im->height);
        const fz_rect box = fz_make_rect(0, 0, float(im->width), float(im->height));
        page = pdf_add_page(ctx, doc, box, 0, resources, contents);
        pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, ref);
        fz_drop_image(ctx, image);
        fz_drop_pixmap(ctx, pix);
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
        failed = 1;
    }
    return failed ? -1 : 0;
}

} // namespace

extern "C" int PDF_ImagesToPdf(const PDFImagePixels *images, int count, const char *pathUtf8)
{
    if (!images || count <= 0 || !pathUtf8 || !*pathUtf8)
        return -1;
    for (int i = 0; i < count; ++i)
        if (!images[i].rgb || images[i].width <= 0 || images[i].height <= 0
            || images[i].width > 32767 || images[i].height > 32767
            || images[i].stride < images[i].width * 3)
            return -1;
    char part[4096];
    if (std::snprintf(part, sizeof part, "%s.part", pathUtf8) >= int(sizeof part))
        return -1;
    fz_context *ctx = fitz::threadContext();
    if (!ctx)
        return -1;
    if (writeImages(ctx, images, count, part) != 0 || std::rename(part, pathUtf8) != 0) {
        std::remove(part);
        return -1;
    }
    return 0;
}
