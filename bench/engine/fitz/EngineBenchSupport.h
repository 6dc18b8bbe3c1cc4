// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the engine benchmarks share: corpus paths, opening an engine, and MuPDF alone doing a
// page's work the way `mutool draw` does, as the baseline.

#include <engine/fitz/PdfEngine.h>

#include <memory>
#include <string>

typedef struct fz_context fz_context;
typedef struct fz_document fz_document;

namespace benchengine {

// A PDF of the test corpus.
std::string corpusPdf(const char *name);
// Null when the file cannot be opened.
std::unique_ptr<PdfEngine> openEngine(const std::string &path);

// MuPDF alone (C values only in its frames). Null or 0 on failure.
fz_document *rawOpen(fz_context *ctx, const char *path) noexcept;
// Renders page `index` (0-based) at zoom into a fresh white pixmap; adds its first byte to
// *sink so that the work is not optimised away.
int rawRenderPage(fz_context *ctx, fz_document *doc, int index, float zoom,
                  unsigned *sink) noexcept;

} // namespace benchengine
