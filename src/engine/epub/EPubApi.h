// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Flat interface to the EPUB reader: one reader per unpacked book folder. A reader is loaded
// once by EPUB_Create and only read afterwards, so several threads may read one reader at a
// time. Every string and array a getter returns belongs to the reader and stays valid until
// EPUB_Destroy; callers copy what they keep.
//
// Paths are file-system paths: the book folder, "/", and the href resolved below the folder
// (percent escapes decoded, "." and ".." resolved, backslashes taken as slashes), followed by
// the href's "#fragment" when it has one. Hrefs that would leave the book folder are refused:
// such a page, cover, NCX or catalogue entry is left out.

#include <engine/runtime/QzTypes.h>

#include <stddef.h>

extern "C" {

typedef struct EPubReader *EPUB_HANDLE;

// One table-of-contents entry. Children keep every level of the book's navigation map.
typedef struct EPUB_CatalogEntry
{
    const char *title;   // UTF-8 label
    const char *link;    // UTF-8 path, fragment included
    int childCount;
    const struct EPUB_CatalogEntry *children;
} EPUB_CatalogEntry;

typedef struct EPUB_Catalog
{
    int count;
    const EPUB_CatalogEntry *entries;
} EPUB_Catalog;

// folder: UTF-8 path of the unpacked book. Null when its container or package document cannot
// be read (logged as "fail to load:<path>"), which includes one over 16 MB or nested deeper
// than 256 elements; an NCX past those limits leaves the catalogue empty.
EPUB_HANDLE EPUB_Create(const char *folder);
void EPUB_Destroy(EPUB_HANDLE reader);                       // null is ignored
int EPUB_GetPageCount(EPUB_HANDLE reader);
// The page's UTF-16 path; an empty string for an index outside 0..count-1.
const qz_wchar *EPUB_GetPageUrl(EPUB_HANDLE reader, int pageIndex);
// The first page whose last path component (or whole path) equals that of path; -1 if none.
int EPUB_FindUrlIndex(EPUB_HANDLE reader, const char *path);
const qz_wchar *EPUB_GetCoverUrl(EPUB_HANDLE reader);       // empty when none
const char *EPUB_GetAuthor(EPUB_HANDLE reader);              // UTF-8, empty when none
const char *EPUB_GetTitle(EPUB_HANDLE reader);               // UTF-8, empty when none
const EPUB_Catalog *EPUB_GetCatalog(EPUB_HANDLE reader);
int EPUB_TransPageToDB(EPUB_HANDLE reader, int pageIndex);  // spine number, or -1
int EPUB_TransPageToMem(EPUB_HANDLE reader, int spineNo);   // page index, or -1
// Whether an XML or XHTML text nests its elements deeper than the reader reads (256 levels):
// past that a page's parser gives up, so such a page shows nothing.
int EPUB_NestsTooDeep(const char *text, size_t size); // 1 or 0
// The address a book made by this application was made from; null for other books.
const char *EPUB_GetSourceURL(EPUB_HANDLE reader);

// The publisher text that marks books made by this application ("Corvanelle" by default).
// Applies to readers created afterwards.
void EPUB_SetPublisherMarker(const char *marker);

} // extern "C"
