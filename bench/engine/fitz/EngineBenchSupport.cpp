// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineBenchSupport.h"

#include <QString>

extern "C" {
#include <mupdf/fitz.h>
}

namespace benchengine {

// Gives the engine benchmarks two routes to a page: through PdfEngine, or through bare MuPDF calls
// as the baseline. On the bare route a document from rawOpen goes to rawRenderPage with the same
// context, and MuPDF errors end there as null or 0.
std::string corpusPdf(const char *name)
{
    return std::string(CORVANELLE_CORPUS_DIR) + "/pdf/" + name;
}

std::unique_ptr<PdfEngine> openEngine(const std::string &path)
{
    const std::u16string name = QString::fromStdString(path).toStdU16String();
    return std::unique_ptr<PdfEngine>(PdfEngine::CreateFromFileName(name.c_str(), nullptr));
}

fz_document *rawOpen(fz_context *ctx, const char *path) noexcept
{
    fz_document *doc = nullptr;
    // fz_try is built on setjmp, so without fz_var a local changed inside the block could hold a
    // stale value after an error.
    fz_var(doc);
    fz_try(ctx) { doc = fz_open_document(ctx, path); }
    fz_catch(ctx) { doc = nullptr; }
    return doc;
}

int rawRenderPage(fz_context *ctx, fz_document *doc, int index, float zoom,
                  unsigned *sink) noexcept
{
    fz_page *page = nullptr;
    fz_pixmap *pix = nullptr;
    fz_device *dev = nullptr;
    int ok = 0;
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, index);
        const fz_matrix ctm = fz_scale(zoom, zoom);
        // The bounds are scaled before rounding to whole pixels: 595 points wide at zoom 1.5 gives
        // 892.5, hence 893 pixels.
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        fz_clear_pixmap_with_value(ctx, pix, 0xff);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
        *sink += fz_pixmap_samples(ctx, pix)[0];
        ok = 1;
    }
    // Runs on success and failure alike; handles not yet created are still null, which the drop
    // calls accept.
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

} // namespace benchengine
