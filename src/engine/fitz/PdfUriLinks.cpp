// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PdfUriLinks.h"

#include "FitzContext.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdio>

namespace {

// Links go to pages[i] when pages is given, else all to pageNo; one load and one save.
int addLinks(fz_context *ctx, const char *path, const char *out, int pageNo, const int *pages,
             const PDFLinkRect *rects, const char *const *uris, int count)
{
    pdf_document *doc = nullptr;
    pdf_page *page = nullptr;
    int loaded = -1;
    int added = 0;
    int failed = 0;
    // Tells the clean-up whether the page map still has to be dropped.
    bool pageTree = false;
    fz_var(doc);
    fz_var(page);
    fz_var(loaded);
    fz_var(added);
    fz_var(pageTree);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path);
        // Pages are found through a map of the page tree, which links leave as it is: looked
        // up in the tree, page n walks past the n before it.
        pdf_load_page_tree(ctx, doc);
        pageTree = true;
        const int pageCount = pdf_count_pages(ctx, doc);
        // Checked even when `count` is 0, so a bad single page fails a call that has no links.
        // With `pages` given, the check in the loop does this work.
        if (!pages && (pageNo < 0 || pageNo >= pageCount))
            fz_throw(ctx, FZ_ERROR_GENERIC, "no such page");
        for (int i = 0; i < count; ++i) {
            const int want = pages ? pages[i] : pageNo;
            // Comes before the skip below, so a bad page number fails the whole call even when its
            // own link would be left out.
            if (want < 0 || want >= pageCount)
                fz_throw(ctx, FZ_ERROR_GENERIC, "no such page");
            // A page is loaded again whenever the number changes: pages 0, 0, 1, 0 cost three
            // loads.
            if (want != loaded) {
                if (page) {
                    pdf_update_page(ctx, page);
                    fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
                    page = nullptr;
                }
                page = pdf_load_page(ctx, doc, want);
                loaded = want;
            }
            const PDFLinkRect &r = rects[i];
            // Written as "not greater than 0" so that a NaN size is skipped as well.
            if (!uris[i] || !*uris[i] || !(r.width > 0) || !(r.height > 0))
                continue;
            // From position and size to corners: 10, 20, 100, 30 becomes (10, 20) to (110, 50).
            const fz_rect box = fz_make_rect(float(r.x), float(r.y), float(r.x + r.width),
                                             float(r.y + r.height));
            fz_link *link = pdf_create_link(ctx, page, box, uris[i]);
            // Drops only the caller's reference; the page keeps the link.
            fz_drop_link(ctx, link);
            ++added;
        }
        if (page)
            pdf_update_page(ctx, page);
        pdf_drop_page_tree(ctx, doc);
        pageTree = false;
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;
        pdf_save_document(ctx, doc, out, &options);
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
        if (pageTree)
            pdf_drop_page_tree(ctx, doc);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        // Set only after the jump, so unlike the other locals it needs no fz_var.
        failed = 1;
    }
    return failed ? -1 : added;
}

} // namespace

namespace {

int addLinksToFile(const char *pathUtf8, int page, const int *pages, const PDFLinkRect *rects,
                   const char *const *uris, int count)
{
    // The two arrays may be null when `count` is 0; the file is then written anew without further
    // links.
    if (!pathUtf8 || !*pathUtf8 || count < 0 || (count > 0 && (!rects || !uris)))
        return -1;
    char part[4096];
    // snprintf returns the length it needed, so a result of 4096 or more means the name was cut
    // short.
    if (std::snprintf(part, sizeof part, "%s.part", pathUtf8) >= int(sizeof part))
        return -1;
    fz_context *ctx = fitz::threadContext();
    if (!ctx)
        return -1;
    const int added = addLinks(ctx, pathUtf8, part, page, pages, rects, uris, count);
    // The rename runs only after a complete save. Either failure removes the partial file and
    // leaves the original in place.
    if (added < 0 || std::rename(part, pathUtf8) != 0) {
        std::remove(part);
        return -1;
    }
    return added;
}

} // namespace

extern "C" int PDF_AddUriLinks(const char *pathUtf8, int page, const PDFLinkRect *rects,
                               const char *const *uris, int count)
{
    return addLinksToFile(pathUtf8, page, nullptr, rects, uris, count);
}

extern "C" int PDF_AddUriLinksToPages(const char *pathUtf8, const int *pages,
                                      const PDFLinkRect *rects, const char *const *uris, int count)
{
    // A null `pages` would select the single-page mode below and put every link on page 0, so it
    // is refused here.
    if (count > 0 && !pages)
        return -1;
    return addLinksToFile(pathUtf8, 0, pages, rects, uris, count);
}
