/* SPDX-License-Identifier: AGPL-3.0-or-later */
#pragma once

/* Writing a PDF made of pictures: one page per picture, each page the picture's size with one
 * pixel as one point. Pages inserted from images use it, and the reader's own PDF output. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque RGB pixels, three bytes each, top row first, rows `stride` bytes apart. */
typedef struct PDFImagePixels
{
    const uint8_t *rgb;
    int width;
    int height;
    int stride;
} PDFImagePixels;

/* Writes the pictures, in order, as a PDF file at the UTF-8 path, atomically: a file of that
 * name appears only complete. Returns 0, or -1 for no pictures, a picture without pixels or
 * over 32767 pixels a side, or a file that cannot be written (nothing is left behind then). */
int PDF_ImagesToPdf(const PDFImagePixels *images, int count, const char *pathUtf8);

#ifdef __cplusplus
}
#endif
