// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// JPEG 2000 images decoded to device RGB with alpha (four components, premultiplied), whatever
// their own colour space: grey, RGB and CMYK images all come back as RGBA, opaque images with
// alpha 255 everywhere. The decoding itself is MuPDF's (OpenJPEG).
//
// Internal to src/engine/fitz.

#include <cstddef>

typedef struct fz_context fz_context;
typedef struct fz_pixmap fz_pixmap;

namespace fitz {

// A new pixmap the caller drops. Raises MuPDF errors: "not enough data to determine image
// format" for bytes that are not a decodable JPEG 2000 image, "out of memory" for an image
// above the engine's pixmap limit.
fz_pixmap *loadJpxImage(fz_context *ctx, const unsigned char *data, size_t size);

} // namespace fitz
