// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PdfUriLinks.h"

#include "FitzContext.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdio>

namespace {

int addLinks(fz_context *ctx, const char *path, const char *out, int pageNo,
             const PDFLinkRect *rects, const char *const *uris, int count)
{
    pdf_document *doc = nullptr;
    pdf_page *page = nullptr;
    int added = 0;
    int failed = 0;
    fz_var(doc);
    fz_var(page);
    fz_var(added);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path);
        if (pageNo < 0 || pageNo >= pdf_count_pages(ctx, doc))
            fz_throw(ctx, FZ_ERROR_GENERIC, "no such page");
        page = pdf_load_page(ctx, doc, pageNo);
        for (int i = 0; i < count; ++i) {
            const PDFLinkRect &r = rects[i];
            if (!uris[i] || !*uris[i] || !(r.width > 0) || !(r.height > 0))
                continue;
            const fz_rect box = fz_make_rect(float(r.x), float(r.y), float(r.x + r.width),
                                             float(r.y + r.height));
            fz_link *link = pdf_create_link(ctx, page, box, uris[i]);
            fz_drop_link(ctx, link);
            ++added;
        }
        pdf_update_page(ctx, page);
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;
        pdf_save_document(ctx, doc, out, &options);
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        failed = 1;
    }
    return failed ? -1 : added;
}

} // namespace

extern "C" int PDF_AddUriLinks(const char *pathUtf8, int page, const PDFLinkRect *rects,
                               const char *const *uris, int count)
{
    if (!pathUtf8 || !*pathUtf8 || count < 0 || (count > 0 && (!rects || !uris)))
        return -1;
    char part[4096];
    if (std::snprintf(part, sizeof part, "%s.part", pathUtf8) >= int(sizeof part))
        return -1;
    fz_context *ctx = fitz::threadContext();
    if (!ctx)
        return -1;
    const int added = addLinks(ctx, pathUtf8, part, page, rects, uris, count);
    if (added < 0 || std::rename(part, pathUtf8) != 0) {
        std::remove(part);
        return -1;
    }
    return added;
}
