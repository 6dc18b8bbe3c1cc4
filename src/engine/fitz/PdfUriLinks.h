/* SPDX-License-Identifier: AGPL-3.0-or-later */
#pragma once

/* Adding clickable address links to one page of an existing PDF file (the map export puts a
 * note link over every node badge; the outline export reuses it). */

#ifdef __cplusplus
extern "C" {
#endif

/* A rectangle in page points, origin at the top-left corner of the page, y downwards. */
typedef struct PDFLinkRect
{
    double x;
    double y;
    double width;
    double height;
} PDFLinkRect;

/* Adds `count` links to page `page` (0-based) of the PDF at the UTF-8 path: rectangle i opens
 * address uris[i]. The file is replaced atomically; on failure it is left as it was. Returns
 * the number of links added (empty rectangles and empty addresses are skipped), or -1 when the
 * file cannot be read or written or has no such page. */
int PDF_AddUriLinks(const char *pathUtf8, int page, const PDFLinkRect *rects,
                    const char *const *uris, int count);

/* The same for links on many pages at once (one read and one write of the file): link i goes
 * to page pages[i] (0-based). Links are best given page by page in order. */
int PDF_AddUriLinksToPages(const char *pathUtf8, const int *pages, const PDFLinkRect *rects,
                           const char *const *uris, int count);

#ifdef __cplusplus
}
#endif
