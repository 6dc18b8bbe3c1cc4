// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// MuPDF helpers shared by the engine's source files. C values only: each wraps its MuPDF calls
// in its own fz_try and reports failure by its result.

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace fitz {

// The matrix from PDF page space (y upward) to MuPDF's page space (y downward, rotated).
// Returns 0 when the page's box cannot be read.
int pageTransform(fz_context *ctx, fz_page *page, fz_matrix *out) noexcept;

// Closes a device; 0 when it closed, a MuPDF error code otherwise.
inline int closeDevice(fz_context *ctx, fz_device *dev) noexcept
{
    int code = 0;
    fz_var(code);
    fz_try(ctx) { fz_close_device(ctx, dev); }
    fz_catch(ctx) { code = FZ_ERROR_GENERIC; }
    return code;
}

// Loads the page tree's maps (page number to object and back), so looking a page up is an
// index rather than a walk of the tree from its root; false when they could not be made
// (lookups then walk the tree as before). Each hold is ended by releasePageTree.
inline bool holdPageTree(fz_context *ctx, pdf_document *doc) noexcept
{
    bool held = false;
    fz_var(held);
    fz_try(ctx)
    {
        pdf_load_page_tree(ctx, doc);
        held = true;
    }
    fz_catch(ctx) { held = false; }
    return held;
}

inline void releasePageTree(fz_context *ctx, pdf_document *doc) noexcept
{
    fz_try(ctx) { pdf_drop_page_tree(ctx, doc); }
    fz_catch(ctx) {}
}

inline fz_matrix toFz(const float m[6])
{
    return fz_make_matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
}

} // namespace fitz
