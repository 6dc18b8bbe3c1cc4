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

inline fz_matrix toFz(const float m[6])
{
    return fz_make_matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
}

} // namespace fitz
