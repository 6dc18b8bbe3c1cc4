// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EPubReader.h"

#include "EPubPath.h"
#include "XmlTreeModule.h"

#include <engine/runtime/ConvertUTF.h>
#include <engine/runtime/QzOs.h>

#include <platform/foundation/Modules.h>

#include <libxml/HTMLparser.h>

#include <QString>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Loads an unpacked book into a page list, a catalogue tree and its metadata. LoadEPub follows
// container.xml to the package document, takes title, cover and spine from it, then lets readNcx
// fill the catalogue. XML passes through loadXml, which limits size and nesting and repairs
// references before the parser module sees the text. Hrefs go through bookPath, where an empty
// result means refused. The publisher marker is shared by all readers and guarded by this lock;
// other state belongs to one reader.
std::mutex g_markerLock;
std::string g_publisherMarker = "Corvanelle";

// The XML reader's calls, from their module; nullptr (with a warning) when it cannot be loaded.
const XmlTreeTable *xmlReader()
{
    // Initialised once, even with several threads calling; a failed load is kept as nullptr and
    // not tried again. loadXml tests for that, and the helpers below rely on a document having
    // been parsed, so they use the table unchecked.
    static const XmlTreeTable *const table = loadModuleTable<XmlTreeTable>(
        QStringLiteral("corvanelle_xml_tree"), "corvanelle_xml_tree", true);
    return table;
}

// A parsed document; empty until one is read.
struct XmlDocument
{
    XmlDocument() = default;
    // The object owns its tree: a copy would destroy the same root twice. Element pointers lead
    // into that tree and must not outlive it.
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;
    ~XmlDocument()
    {
        // A root exists only after a successful parse through the table, so xmlReader() cannot be
        // nullptr here.
        if (root)
            xmlReader()->destroy(root);
    }
    TiXmlNode *root = nullptr;
};

using Element = TiXmlNode;

// Element names are matched without their namespace prefix ("dc:title" is "title").
const char *localName(const Element *e)
{
    const char *name = xmlReader()->name(e);
    const char *colon = std::strrchr(name, ':');
    // Points into the node's own name, so nothing is allocated and the result lives as long as the
    // node.
    return colon ? colon + 1 : name;
}

const Element *firstChild(const Element *parent, const char *name)
{
    // Accepting a null parent lets lookups be chained: a missing level makes the whole chain
    // nullptr without a test at every step.
    if (!parent)
        return nullptr;
    const XmlTreeTable *const calls = xmlReader();
    for (const Element *e = calls->firstChildElement(parent); e;
         e = calls->nextSiblingElement(e)) {
        if (std::strcmp(localName(e), name) == 0)
            return e;
    }
    return nullptr;
}

const Element *firstChild(const XmlDocument &document, const char *name)
{
    return firstChild(document.root, name);
}

const Element *nextSibling(const Element *e, const char *name)
{
    const XmlTreeTable *const calls = xmlReader();
    // The search starts after e, so passing back the last match walks through the siblings of one
    // name.
    for (e = e ? calls->nextSiblingElement(e) : nullptr; e; e = calls->nextSiblingElement(e)) {
        if (std::strcmp(localName(e), name) == 0)
            return e;
    }
    return nullptr;
}

std::string textOf(const Element *e)
{
    const char *text = e ? xmlReader()->text(e) : nullptr;
    return text ? std::string(text) : std::string();
}

const char *attributeOrNull(const Element *e, const char *name)
{
    // Unlike attribute(), this keeps a missing attribute apart from an empty one. e must not be
    // null.
    return xmlReader()->attribute(e, name);
}

std::string attribute(const Element *e, const char *name)
{
    const char *value = attributeOrNull(e, name);
    return value ? std::string(value) : std::string();
}

bool equalsIgnoringAsciiCase(const std::string &a, const char *b)
{
    // Only A to Z are folded, whatever the locale; other bytes must match exactly.
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Strict UTF-8 to UTF-16; an invalid or cut sequence ends the string where it starts.
std::u16string toUtf16(const std::string &utf8)
{
    // UTF-16 never needs more units than UTF-8 has bytes: one to three bytes become one unit, four
    // become two. The input size is therefore enough room, and the extra unit is kept out of the
    // converter's reach.
    std::u16string out(utf8.size() + 1, u'\0');
    const UTF8 *source = reinterpret_cast<const UTF8 *>(utf8.data());
    UTF16 *target = out.data();
    ConvertUTF8toUTF16(&source, source + utf8.size(), &target, out.data() + out.size() - 1,
                       strictConversion);
    // Trims to what was written: the two bytes of "é" reserve three units and leave one.
    out.resize(size_t(target - out.data()));
    return out;
}

// A book is outside input. Past these its documents are refused before they are parsed: the
// parser's time and stack grow with nesting, and real books stay far below both.
constexpr long kMaxXmlBytes = 16L << 20;
// The root counts as level 1, so 256 open elements pass and the 257th is refused.
constexpr int kMaxXmlDepth = 256;

// True when the elements of an XML text nest deeper than `limit`. Comments, CDATA sections,
// declarations and processing instructions do not nest; quoted attribute values may hold '>'.
bool nestsDeeperThan(const std::string &xml, int limit)
{
    int depth = 0;
    size_t i = 0;
    const size_t n = xml.size();
    auto skipPast = [&](const char *end) {
        const size_t at = xml.find(end, i);
        // An unterminated construct moves i to the end, which makes the next search fail and ends
        // the scan.
        i = at == std::string::npos ? n : at + std::strlen(end);
    };
    while ((i = xml.find('<', i)) != std::string::npos) {
        // Comments and CDATA must be tested before the general "<!" case, which would stop at the
        // first ">" inside them and count the markup that follows.
        if (xml.compare(i, 4, "<!--") == 0) {
            skipPast("-->");
        } else if (xml.compare(i, 9, "<![CDATA[") == 0) {
            skipPast("]]>");
        } else if (xml.compare(i, 2, "<?") == 0) {
            skipPast("?>");
        } else if (xml.compare(i, 2, "<!") == 0) {
            skipPast(">");
        } else if (xml.compare(i, 2, "</") == 0) {
            --depth;
            skipPast(">");
        } else {
            char quote = 0;
            size_t j = i + 1;
            for (; j < n; ++j) {
                const char c = xml[j];
                // Inside quotes a ">" does not end the tag: in <a t="x>y"> the scan goes on to the
                // last character.
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= n)
                return false;   // cut off: the parser reports it
            // A tag ending in "/>" opens no level; the test on "/" comes first, so depth is not
            // raised for it. j is at least i + 1, so j - 1 stays within the tag.
            if (xml[j - 1] != '/' && ++depth > limit)
                return true;
            i = j + 1;
        }
    }
    return false;
}

void appendUtf8(std::string &out, unsigned c)
{
    // Picks the shortest form for the code point: U+00E9 is below 0x800, so it becomes 0xC0 | 3
    // and 0x80 | 0x29, the bytes C3 A9.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Books written by HTML tools use HTML's named references ("&nbsp;", "&eacute;", "&mdash;") in
// their package and contents, which XML does not define, and a bare "&" ("R & D"): the parser
// dropped the "&" of both, so a title read "Caf eacute;" or "R  D". Named references become
// their characters here and an "&" that starts no reference is kept as one; XML's own
// references are left to the parser, and comments and CDATA sections, which hold none, are
// copied as they are.
std::string withHtmlReferencesDecoded(const std::string &xml)
{
    if (xml.find('&') == std::string::npos)
        return xml;
    std::string out;
    out.reserve(xml.size());
    const size_t n = xml.size();
    size_t i = 0;
    auto copyPast = [&](const char *end) {
        const size_t at = xml.find(end, i);
        // Without an end mark the rest of the text is copied unchanged.
        const size_t stop = at == std::string::npos ? n : at + std::strlen(end);
        out.append(xml, i, stop - i);
        i = stop;
    };
    // The cast is needed because isalnum is undefined for negative values, which bytes above 0x7F
    // give where char is signed.
    auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    while (i < n) {
        const char c = xml[i];
        if (c == '<' && xml.compare(i, 4, "<!--") == 0) {
            copyPast("-->");
            continue;
        }
        if (c == '<' && xml.compare(i, 9, "<![CDATA[") == 0) {
            copyPast("]]>");
            continue;
        }
        if (c != '&') {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool numeric = j < n && xml[j] == '#';
        if (numeric)
            ++j;
        const bool hex = numeric && j < n && (xml[j] == 'x' || xml[j] == 'X');
        if (hex)
            ++j;
        const size_t nameStart = j;
        // At most 32 characters are read as a name, so a stray "&" before a long run of letters
        // stays cheap to reject.
        while (j < n && j - nameStart < 32 && isAlnum(xml[j]))
            ++j;
        // A reference needs at least one name character and a closing ";"; "&;" and "&copy 2" fail
        // here and end up with an escaped "&".
        const bool terminated = j > nameStart && j < n && xml[j] == ';';
        const std::string name = xml.substr(nameStart, j - nameStart);
        if (terminated && numeric) {
            // The parser reads character references; one with letters that are not its digits
            // is left to it as well.
            out.append(xml, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // Decoding these here would turn "&lt;" into a real "<" and change the markup the parser
        // sees.
        if (terminated && (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")) {
            out.append(xml, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        const htmlEntityDesc *entity =
            terminated ? htmlEntityLookup(reinterpret_cast<const xmlChar *>(name.c_str())) : nullptr;
        if (entity) {
            appendUtf8(out, entity->value);
            i = j + 1;
        } else {
            // Only the "&" is consumed; what follows is copied by later rounds. "R & D" becomes "R
            // &amp; D", which the parser reads back as "R & D".
            out += "&amp;";
            ++i;
        }
    }
    return out;
}

// Reads and parses an XML document of the book; on failure logs why and returns false.
bool loadXml(XmlDocument *doc, const std::string &path)
{
    const XmlTreeTable *const calls = xmlReader();
    if (!calls) {
        qz_printk("fail to load:%s: the XML reader could not be loaded", path.c_str());
        return false;
    }
    std::string text;
    FILE *file = std::fopen(path.c_str(), "rb");
    bool tooLarge = false;
    if (file) {
        char buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, file)) > 0) {
            // Tested before appending, so the text held never exceeds 16777216 bytes; a file of
            // exactly that size is still accepted.
            if (long(text.size() + got) > kMaxXmlBytes) {
                tooLarge = true;
                break;
            }
            text.append(buf, got);
        }
        std::fclose(file);
    }
    if (!file) {
        qz_printk("fail to load:%s", path.c_str());
        return false;
    }
    if (tooLarge) {
        qz_printk("fail to load:%s: larger than %ld bytes", path.c_str(), kMaxXmlBytes);
        return false;
    }
    // Must come before the parse, since the limit is there to spare the parser's stack. It also
    // bounds the recursion of readNavPoints.
    if (nestsDeeperThan(text, kMaxXmlDepth)) {
        qz_printk("fail to load:%s: elements nested deeper than %d levels", path.c_str(),
                  kMaxXmlDepth);
        return false;
    }
    // Line ends as the parser's own file reader leaves them: CR LF and lone CR become LF.
    std::string normalised;
    normalised.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR writes one LF and swallows an LF right after it, so "a\r\nb\rc" becomes "a\nb\nc".
        if (text[i] == '\r') {
            normalised.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            normalised.push_back(text[i]);
        }
    }
    // A book's XML is UTF-8 whether or not it declares so; left to guess, the parser wrote a
    // character reference of an undeclared document as one Latin-1 byte (past U+00FF, its low
    // byte).
    const std::string decoded = withHtmlReferencesDecoded(normalised);
    // The tree now belongs to doc, which must come in empty because an earlier root would be
    // overwritten without being destroyed. On failure root is nullptr.
    doc->root = calls->parse(decoded.c_str());
    if (doc->root)
        return true;
    qz_printk("fail to load:%s", path.c_str());
    return false;
}

std::u16string lastComponentOf(const std::u16string &path)
{
    // A path ending in "/" gives an empty name; one without a slash is returned whole.
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

} // namespace

EPubReader::EPubReader() = default;
EPubReader::~EPubReader() = default;

void EPubReader::SetPublisherMarker(const char *marker)
{
    std::lock_guard<std::mutex> guard(g_markerLock);
    // A null marker is stored as an empty string, and LoadEPub then takes no publisher as a match,
    // so no source URL is set.
    g_publisherMarker = marker ? marker : "";
}

std::string EPubReader::PublisherMarker()
{
    std::lock_guard<std::mutex> guard(g_markerLock);
    // Returns a copy made under the lock, so the caller's string is unaffected by a later change.
    return g_publisherMarker;
}

// The full path of href below the book, or empty when the href is refused.
bool EPubReader::NestsTooDeep(const std::string &xml)
{
    // Uses the same limit as loadXml, so both agree on which documents are too deep.
    return nestsDeeperThan(xml, kMaxXmlDepth);
}

std::string EPubReader::bookPath(const std::string &baseFolder, const std::string &href) const
{
    EPubBookPath resolved;
    if (!epubResolveHref(baseFolder, href, &resolved))
        return std::string();
    // The fragment is added as written, so the result can be a link and not just a file name.
    // Accepted hrefs never give an empty string because of the slash.
    return m_folder + "/" + resolved.relative + resolved.fragment;
}

bool EPubReader::LoadEPub(const char *folder)
{
    m_hasSourceUrl = false;
    m_sourceUrl.clear();
    m_catalog.clear();
    m_viewStorage.clear();
    // Reset together with the storage it points into, so an early return leaves no pointer to
    // freed entries. Entries obtained from GetCatalog before this call are no longer valid.
    m_catalogView = EPUB_Catalog{0, nullptr};
    m_ncxPath.clear();
    if (!folder || !*folder)
        return false;
    m_folder = folder;
    // Stops at one character so that "/" stays the root: "/books/a//" becomes "/books/a".
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();

    // Container: where the package document is.
    XmlDocument container;
    if (!loadXml(&container, m_folder + "/META-INF/container.xml"))
        return false;
    const Element *rootfile =
        firstChild(firstChild(firstChild(container, "container"), "rootfiles"), "rootfile");
    const char *fullPath = rootfile ? attributeOrNull(rootfile, "full-path") : nullptr;
    EPubBookPath packagePath;
    // full-path counts from the book's own folder, hence the empty base.
    if (!fullPath || !epubResolveHref(std::string(), fullPath, &packagePath)) {
        qz_printk("fail to load:%s", (m_folder + "/META-INF/container.xml").c_str());
        return false;
    }
    // The base keeps its trailing slash: "OEBPS/content.opf" gives "OEBPS/", and a package at the
    // top of the book gives an empty base.
    const size_t lastSlash = packagePath.relative.rfind('/');
    const std::string base =
        lastSlash == std::string::npos ? std::string() : packagePath.relative.substr(0, lastSlash + 1);

    // Package document.
    XmlDocument package;
    if (!loadXml(&package, m_folder + "/" + packagePath.relative))
        return false;
    const Element *root = firstChild(package, "package");
    if (!root) {
        qz_printk("fail to load:%s", (m_folder + "/" + packagePath.relative).c_str());
        return false;
    }
    // Each of these may be nullptr; the loops below then simply find no children.
    const Element *metadata = firstChild(root, "metadata");
    const Element *manifest = firstChild(root, "manifest");
    const Element *spine = firstChild(root, "spine");
    const Element *guide = firstChild(root, "guide");

    std::string coverId = "cover";
    if (metadata) {
        const std::string title = textOf(firstChild(metadata, "title"));
        // An "unknown" title is passed over, which leaves m_title free for the NCX's docTitle.
        if (m_title.empty() && !title.empty() && !equalsIgnoringAsciiCase(title, "unknown"))
            m_title = title;
        for (const Element *meta = firstChild(metadata, "meta"); meta;
             meta = nextSibling(meta, "meta")) {
            const char *name = attributeOrNull(meta, "name");
            const char *content = attributeOrNull(meta, "content");
            // The content is a manifest id, not a path; it is looked up in the manifest loop
            // below.
            if (name && content && equalsIgnoringAsciiCase(name, "cover"))
                coverId = content;
        }
        const std::string marker = PublisherMarker();
        bool ours = false;
        for (const Element *p = firstChild(metadata, "publisher"); p && !marker.empty();
             p = nextSibling(p, "publisher")) {
            // One matching publisher is enough, and the marker may stand anywhere in its text.
            ours = ours || textOf(p).find(marker) != std::string::npos;
        }
        // Sources are read only when a publisher matched; the first non-empty one is taken.
        for (const Element *s = firstChild(metadata, "source"); s && ours;
             s = nextSibling(s, "source")) {
            const std::string source = textOf(s);
            if (!source.empty()) {
                m_sourceUrl = source;
                m_hasSourceUrl = true;
                break;
            }
        }
    }

    for (const Element *ref = firstChild(guide, "reference"); ref;
         ref = nextSibling(ref, "reference")) {
        const char *type = attributeOrNull(ref, "type");
        const char *href = attributeOrNull(ref, "href");
        if (type && href && std::strcmp(type, "cover") == 0) {
            const std::string cover = bookPath(base, href);
            // A refused href leaves the cover as it was. A cover found in the manifest later
            // replaces this one.
            if (!cover.empty())
                m_coverPath = toUtf16(cover);
        }
    }

    struct ManifestItem
    {
        std::string href;
        std::string id;
    };
    std::vector<ManifestItem> items;
    std::unordered_map<std::string, size_t> itemById;   // the first item of each id
    std::string ncxHref;
    for (const Element *item = firstChild(manifest, "item"); item;
         item = nextSibling(item, "item")) {
        const char *href = attributeOrNull(item, "href");
        const char *id = attributeOrNull(item, "id");
        if (!href || !id)
            continue;   // nothing can refer to it, or it names no file
        const std::string mediaType = attribute(item, "media-type");
        if (mediaType == "application/x-dtbncx+xml" || std::strcmp(id, "ncx") == 0)
            ncxHref = href;
        if (std::strcmp(id, "cover") == 0 || coverId == id) {
            const std::string cover = bookPath(base, href);
            if (!cover.empty())
                m_coverPath = toUtf16(cover);
        }
        // Must run before push_back: items.size() is the index the new item is about to get.
        // emplace leaves an existing id alone, so a duplicate does not displace the first item.
        itemById.emplace(id, items.size());
        items.push_back(ManifestItem{href, id});
    }

    // Also sets m_spineCount to 0, so it has to precede the numbering below.
    removeallpage();
    struct SpineRecord
    {
        std::string page;
        int pageNo;
        bool linear;
    };
    std::vector<SpineRecord> records;
    for (const Element *ref = items.empty() ? nullptr : firstChild(spine, "itemref"); ref;
         ref = nextSibling(ref, "itemref")) {
        const char *idref = attributeOrNull(ref, "idref");
        if (!idref)
            continue;
        const auto found = itemById.find(idref);
        if (found == itemById.end())
            continue;
        const ManifestItem *match = &items[found->second];
        const std::string page = bookPath(base, match->href);
        if (page.empty())
            continue;   // leaves the book: takes no spine number, like an unknown idref
        const bool linear = !equalsIgnoringAsciiCase(attribute(ref, "linear"), "no");
        // Linear and non-linear entries share one numbering in spine order; only accepted ones
        // advance it.
        records.push_back(SpineRecord{page, int(m_spineCount), linear});
        ++m_spineCount;
    }
    // Linear pages come first and the others follow, each keeping its spine number. For a spine A,
    // B (linear="no"), C the pages are A, C, B with spine numbers 0, 2, 1, so transPage(1) is 2.
    for (const SpineRecord &r : records) {
        if (r.linear)
            addpage(r.page.c_str(), r.pageNo);
    }
    for (const SpineRecord &r : records) {
        if (!r.linear)
            addpage(r.page.c_str(), r.pageNo);
    }

    if (!ncxHref.empty())
        readNcx(base, ncxHref);
    m_catalogView.count = int(m_catalog.size());
    // Built last because the view borrows string pointers from m_catalog, which must not change
    // afterwards.
    m_catalogView.entries = buildView(m_catalog);
    return true;
}

void EPubReader::readNcx(const std::string &packageFolder, const std::string &ncxHref)
{
    EPubBookPath resolved;
    if (!epubResolveHref(packageFolder, ncxHref, &resolved))
        return;
    const std::string file = m_folder + "/" + resolved.relative;
    // Set before the file is read, so the path is known even when the NCX cannot be loaded. The
    // href's fragment is left off.
    m_ncxPath = toUtf16(file);
    XmlDocument doc;
    if (!loadXml(&doc, file))
        return;
    const Element *ncx = firstChild(doc, "ncx");
    if (!ncx)
        return;
    const std::string docTitle = textOf(firstChild(firstChild(ncx, "docTitle"), "text"));
    if (m_title.empty() && !docTitle.empty() && !equalsIgnoringAsciiCase(docTitle, "unknown"))
        m_title = docTitle;
    // An author element without text still replaces m_author, with an empty string.
    if (const Element *author = firstChild(firstChild(ncx, "docAuthor"), "text"))
        m_author = textOf(author);
    readNavPoints(firstChild(ncx, "navMap"), packageFolder, &m_catalog);
}

// Every navPoint level is kept. An entry without a label, content or src is left out, but its
// children take its place, so a broken chapter heading does not hide its sections.
void EPubReader::readNavPoints(const Element *parent, const std::string &packageFolder,
                               std::vector<CatalogNode> *out) const
{
    for (const Element *point = firstChild(parent, "navPoint"); point;
         point = nextSibling(point, "navPoint")) {
        CatalogNode node;
        // Children are collected before the entry itself is judged, so they are at hand if it has
        // to be left out.
        readNavPoints(point, packageFolder, &node.children);

        node.title = textOf(firstChild(firstChild(point, "navLabel"), "text"));
        const Element *content = firstChild(point, "content");
        if (!content)
            content = nextSibling(point, "content");
        // The content is looked for inside the navPoint first, then among the siblings after it.
        const char *src = content ? attributeOrNull(content, "src") : nullptr;
        if (src && !node.title.empty())
            node.link = bookPath(packageFolder, src);
        // Empty when the label or src is missing or bookPath refused the src. The children then
        // move up one level, in order, at the place the entry would have had.
        if (node.link.empty()) {
            for (CatalogNode &child : node.children)
                out->push_back(std::move(child));
            continue;
        }
        out->push_back(std::move(node));
    }
}

const EPUB_CatalogEntry *EPubReader::buildView(const std::vector<CatalogNode> &nodes)
{
    // A leaf gets a null children pointer to go with its childCount of 0.
    if (nodes.empty())
        return nullptr;
    // Growing a deque at its end leaves references to its elements valid, so entries survives the
    // recursive calls below, which add further arrays.
    m_viewStorage.emplace_back(nodes.size());
    std::vector<EPUB_CatalogEntry> &entries = m_viewStorage.back();
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Borrowed from the node, so the entry is valid only while m_catalog is left untouched.
        entries[i].title = nodes[i].title.c_str();
        entries[i].link = nodes[i].link.c_str();
        entries[i].childCount = int(nodes[i].children.size());
        entries[i].children = buildView(nodes[i].children);
    }
    return entries.data();
}

int EPubReader::GetPageCount() const
{
    return int(m_pages.size());
}

const qz_wchar *EPubReader::GetPageUrl(int pageIndex) const
{
    // An index out of range gives an empty string, not nullptr. Otherwise the pointer holds until
    // the page list changes.
    if (pageIndex < 0 || pageIndex >= GetPageCount())
        return u"";
    return m_pages[size_t(pageIndex)].c_str();
}

int EPubReader::FindUrlIndex(const char *path) const
{
    if (!path)
        return -1;
    auto find = [this](const std::u16string &wanted) {
        const std::u16string name = lastComponentOf(wanted);
        for (size_t i = 0; i < m_pages.size(); ++i) {
            // The last component alone is enough for a match, whatever the folder, and the lowest
            // page index wins. A stored fragment is part of that component.
            if (lastComponentOf(m_pages[i]) == name || m_pages[i] == wanted)
                return int(i);
        }
        return -1;
    };
    // The path is tried as given first, so a page whose real name holds a "%" is found before any
    // decoding.
    int index = find(toUtf16(path));
    // Page paths are stored decoded; a caller holding the escaped form still finds its page.
    if (index < 0 && std::strchr(path, '%'))
        index = find(toUtf16(epubPercentDecode(path)));
    return index;
}

int EPubReader::transPage(int pageIndex) const
{
    // find() is used because operator[] would insert an entry for an unknown index.
    const auto it = m_pageToSpine.find(pageIndex);
    return it == m_pageToSpine.end() ? -1 : it->second;
}

int EPubReader::transPageInvert(int spineNo) const
{
    const auto it = m_spineToPage.find(spineNo);
    return it == m_spineToPage.end() ? -1 : it->second;
}

void EPubReader::addpage(const char *path, int spineNo)
{
    // Read before the push, so it is the index the new page will have. If a spine number is added
    // twice, m_spineToPage keeps the later page, while both pages map back to the number.
    const int index = GetPageCount();
    m_pageToSpine[index] = spineNo;
    m_spineToPage[spineNo] = index;
    m_pages.push_back(toUtf16(path ? path : ""));
}

void EPubReader::removeallpage()
{
    // The list and both maps describe the same pages and must be emptied together, or old indexes
    // would point at missing pages.
    m_pages.clear();
    m_pageToSpine.clear();
    m_spineToPage.clear();
    m_spineCount = 0;
}
