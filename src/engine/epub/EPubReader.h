// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Reads the structure of an unpacked EPUB book: container, package document (metadata,
// manifest, spine, guide) and NCX. See EPubApi.h for the path rules and the flat interface.

#include <engine/epub/EPubApi.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TiXmlNode;

class EPubReader
{
public:
    EPubReader();
    ~EPubReader();
    EPubReader(const EPubReader &) = delete;
    EPubReader &operator=(const EPubReader &) = delete;

    // Reads the book in folder. False when the container or package document cannot be read;
    // a missing or damaged NCX only leaves the catalogue empty.
    bool LoadEPub(const char *folder);

    int GetPageCount() const;
    const qz_wchar *GetPageUrl(int pageIndex) const;
    int FindUrlIndex(const char *path) const;
    int transPage(int pageIndex) const;        // page index → spine number, -1 if unknown
    int transPageInvert(int spineNo) const;    // spine number → page index, -1 if unknown
    // Appends a page (UTF-8 path, converted strictly to UTF-16 and cut at an invalid sequence).
    void addpage(const char *path, int spineNo);
    void removeallpage();

    const qz_wchar *GetCoverUrl() const { return m_coverPath.c_str(); }
    const qz_wchar *GetNcxPath() const { return m_ncxPath.c_str(); }
    const char *GetAuthor() const { return m_author.c_str(); }
    const char *GetTitle() const { return m_title.c_str(); }
    const char *GetSourceURL() const { return m_hasSourceUrl ? m_sourceUrl.c_str() : nullptr; }
    const EPUB_Catalog *GetCatalog() const { return &m_catalogView; }

    // Whether a document's elements nest deeper than the reader reads.
    static bool NestsTooDeep(const std::string &xml);

    static void SetPublisherMarker(const char *marker);
    static std::string PublisherMarker();

private:
    struct CatalogNode
    {
        std::string title;
        std::string link;
        std::vector<CatalogNode> children;
    };

    std::string bookPath(const std::string &baseFolder, const std::string &href) const;
    void readNcx(const std::string &packageFolder, const std::string &ncxHref);
    void readNavPoints(const TiXmlNode *parent, const std::string &packageFolder,
                       std::vector<CatalogNode> *out) const;
    const EPUB_CatalogEntry *buildView(const std::vector<CatalogNode> &nodes);

    std::string m_folder;
    std::u16string m_ncxPath;
    std::u16string m_coverPath;
    std::map<int, int> m_pageToSpine;
    std::map<int, int> m_spineToPage;
    unsigned int m_spineCount = 0;
    std::string m_author;
    std::string m_title;
    std::string m_sourceUrl;
    bool m_hasSourceUrl = false;
    std::vector<std::u16string> m_pages;

    std::vector<CatalogNode> m_catalog;
    std::deque<std::vector<EPUB_CatalogEntry>> m_viewStorage;   // stable arrays for the view
    EPUB_Catalog m_catalogView{0, nullptr};
};
