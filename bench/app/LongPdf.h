// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A long PDF made for a benchmark, so that no large file lives in the repository.

#include <string>

namespace benchpdf {

// Writes `pages` pages to `to`: the pages of `from` over and over, each pass with resources of
// its own as a merged book has them, and every 40th page landscape, so that a reader guessing
// sizes from the first page meets pages of another shape. False when MuPDF cannot do it.
bool writeLongPdf(const std::string &from, const std::string &to, int pages);

} // namespace benchpdf
