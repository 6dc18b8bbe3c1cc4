// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EPubApi.h"

#include "EPubReader.h"

#include <new>

extern "C" {

// Forwards the flat EPUB calls to an EPubReader, whose pointer is the handle itself. EPUB_Create
// comes first and EPUB_Destroy ends the handle's life; in between, the getters only pass their
// arguments on. A null handle never reaches the reader but gives an empty or not-found result. The
// nesting test and the publisher marker need no handle.
int EPUB_NestsTooDeep(const char *text, size_t size)
{
    return text && EPubReader::NestsTooDeep(std::string(text, size)) ? 1 : 0;
}

EPUB_HANDLE EPUB_Create(const char *folder)
{
    auto *reader = new (std::nothrow) EPubReader();
    if (!reader)
        return nullptr;
    // A handle is given out only after loading has succeeded; a reader that fails is deleted here,
    // so the caller has nothing to destroy.
    if (!reader->LoadEPub(folder)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

void EPUB_Destroy(EPUB_HANDLE reader)
{
    delete reader;
}

int EPUB_GetPageCount(EPUB_HANDLE reader)
{
    return reader ? reader->GetPageCount() : 0;
}

const qz_wchar *EPUB_GetPageUrl(EPUB_HANDLE reader, int pageIndex)
{
    return reader ? reader->GetPageUrl(pageIndex) : u"";
}

int EPUB_FindUrlIndex(EPUB_HANDLE reader, const char *path)
{
    return reader ? reader->FindUrlIndex(path) : -1;
}

const qz_wchar *EPUB_GetCoverUrl(EPUB_HANDLE reader)
{
    return reader ? reader->GetCoverUrl() : u"";
}

const char *EPUB_GetAuthor(EPUB_HANDLE reader)
{
    return reader ? reader->GetAuthor() : "";
}

const char *EPUB_GetTitle(EPUB_HANDLE reader)
{
    return reader ? reader->GetTitle() : "";
}

const EPUB_Catalog *EPUB_GetCatalog(EPUB_HANDLE reader)
{
    // Being static, it outlives the call, so a null handle still yields a catalogue whose count
    // can be read.
    static const EPUB_Catalog empty{0, nullptr};
    return reader ? reader->GetCatalog() : &empty;
}

int EPUB_TransPageToDB(EPUB_HANDLE reader, int pageIndex)
{
    return reader ? reader->transPage(pageIndex) : -1;
}

int EPUB_TransPageToMem(EPUB_HANDLE reader, int spineNo)
{
    return reader ? reader->transPageInvert(spineNo) : -1;
}

const char *EPUB_GetSourceURL(EPUB_HANDLE reader)
{
    return reader ? reader->GetSourceURL() : nullptr;
}

void EPUB_SetPublisherMarker(const char *marker)
{
    EPubReader::SetPublisherMarker(marker);
}

} // extern "C"
