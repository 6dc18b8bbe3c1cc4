// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LongPdf.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace benchpdf {

namespace {

// C values only in this frame (MuPDF's error handling jumps).
int writePages(fz_context *ctx, const char *from, const char *to, int pages) noexcept
{
    pdf_document *src = nullptr;
    pdf_document *dst = nullptr;
    pdf_graft_map *map = nullptr;
    int ok = 0;
    // MuPDF's errors longjmp back to the fz_try, so fz_var keeps values assigned inside it intact
    // for the cleanup below.
    fz_var(src);
    fz_var(dst);
    fz_var(map);
    fz_var(ok);
    fz_try(ctx)
    {
        src = pdf_open_document(ctx, from);
        const int count = pdf_count_pages(ctx, src);
        if (count <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "no pages");
        dst = pdf_create_document(ctx);
        for (int p = 0; p < pages; ++p) {
            // A graft map remembers what it has copied, so a fresh one per pass makes the
            // resources be copied again instead of shared. With 3 source pages, p = 0, 3 and 6
            // each start a pass; the first drop gets null, which MuPDF accepts.
            if (p % count == 0) {
                pdf_drop_graft_map(ctx, map);
                map = pdf_new_graft_map(ctx, dst);
            }
            // -1 appends, so the new page has index p in dst, as the lookup below relies on.
            pdf_graft_mapped_page(ctx, map, -1, src, p % count);
            if ((p + 1) % 40 == 0) {
                pdf_obj *page = pdf_lookup_page_obj(ctx, dst, p);
                const fz_rect r = pdf_to_rect(
                    ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
                // Swaps width and height about the same corner: 0 0 612 792 becomes 0 0 792 612.
                // The content is not turned.
                const fz_rect wide = fz_make_rect(r.x0, r.y0, r.x0 + (r.y1 - r.y0),
                                                  r.y0 + (r.x1 - r.x0));
                pdf_dict_put_rect(ctx, page, PDF_NAME(MediaBox), wide);
                // A leftover CropBox would still cut the page to its old shape.
                pdf_dict_del(ctx, page, PDF_NAME(CropBox));
            }
        }
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;
        pdf_save_document(ctx, dst, to, &options);
        ok = 1;
    }
    // Runs after success and failure alike; pointers never set are still null here.
    fz_always(ctx)
    {
        pdf_drop_graft_map(ctx, map);
        pdf_drop_document(ctx, dst);
        pdf_drop_document(ctx, src);
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

} // namespace

bool writeLongPdf(const std::string &from, const std::string &to, int pages)
{
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return false;
    const bool ok = writePages(ctx, from.c_str(), to.c_str(), pages) != 0;
    fz_drop_context(ctx);
    return ok;
}

} // namespace benchpdf
