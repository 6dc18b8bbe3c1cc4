// SPDX-License-Identifier: AGPL-3.0-or-later
// Small unpacked books written by the test: spine order, page and spine numbers, cover choice,
// titles, the three-level table of contents, hostile hrefs and damaged documents.
#include <engine/epub/EPubApi.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes book folders into a temporary directory, opens them through the EPUB_ functions and
// compares what the reader reports. Data runs along a chain: the container names the package, the
// package's manifest and spine give the pages, and its NCX item gives the table of contents. A
// test therefore writes its files first and calls open() afterwards, which replaces the reader
// held in m_reader. utf8 converts the reader's UTF-16 strings for comparison and shows a null as
// "<null>", so that null and empty stay distinct.
std::string utf8(const qz_wchar *text)
{
    return text ? QString::fromUtf16(text).toStdString() : std::string("<null>");
}

// The %1 is a QString::arg placeholder, which writeContainer fills with the package path.
const char *kContainer =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<container version='1.0' xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
    "<rootfiles><rootfile full-path='%1' media-type='application/oebps-package+xml'/>"
    "</rootfiles></container>";

// googletest builds a new fixture for each test, so every test starts with an empty directory and
// no reader.
class EPubBook : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override
    {
        // Runs even when an ASSERT has ended the test early. The handle may still be null, which
        // EPUB_Destroy accepts.
        EPUB_Destroy(m_reader);
        // The marker is set without naming a reader, so a changed value would carry over into
        // later tests unless it is put back here.
        EPUB_SetPublisherMarker("Corvanelle");
    }

    // The book sits one level below the temporary directory, which lets a test put files beside it
    // that are outside the book but still cleaned up.
    std::string folder() const { return m_dir.path().toStdString() + "/book"; }

    // Creates missing folders and replaces an existing file, so a test can write a good book and
    // then overwrite one part of it. The QFile closes when the function returns, so the content is
    // on disk before a reader opens it.
    void write(const QString &relative, const QString &content)
    {
        const QString path = m_dir.path() + "/book/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // An ASSERT in a helper ends only the helper; the test that called it carries on with the
        // failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    }

    void writeContainer(const QString &packagePath)
    {
        write("META-INF/container.xml", QString::fromUtf8(kContainer).arg(packagePath));
    }

    // A package with the given pieces; the NCX item is included when ncx is true.
    void writePackage(const QString &packagePath, const QString &metadata,
                      const QString &manifestItems, const QString &spine,
                      const QString &guide = QString(), bool ncx = true)
    {
        writeContainer(packagePath);
        QString opf = "<?xml version='1.0' encoding='utf-8'?>\n"
                      "<package xmlns='http://www.idpf.org/2007/opf' version='2.0'>"
                      "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'>" +
                      metadata + "</metadata><manifest>";
        // The href is relative to the package, so for OEBPS/content.opf the file belongs at
        // OEBPS/toc.ncx. The helper does not write that file; a test that wants a table of
        // contents does so itself.
        if (ncx)
            opf += "<item id='ncx' href='toc.ncx' media-type='application/x-dtbncx+xml'/>";
        // The spine names 'ncx' as its table of contents even when the item was left out, so the
        // id then points at nothing unless the given items define it.
        opf += manifestItems + "</manifest><spine toc='ncx'>" + spine + "</spine>";
        if (!guide.isEmpty())
            opf += "<guide>" + guide + "</guide>";
        opf += "</package>";
        write(packagePath, opf);
    }

    EPUB_HANDLE open()
    {
        // The old reader goes before the member is overwritten, so a test may open repeatedly.
        // Strings and catalogue pointers obtained from the old reader are not to be used after
        // this. If the book is refused, m_reader becomes null.
        EPUB_Destroy(m_reader);
        m_reader = EPUB_Create(folder().c_str());
        return m_reader;
    }

    std::string page(int i) const { return utf8(EPUB_GetPageUrl(m_reader, i)); }

    // QTemporaryDir deletes the directory with its content when the fixture is destroyed, which is
    // after TearDown has released the reader.
    QTemporaryDir m_dir;
    EPUB_HANDLE m_reader = nullptr;
};

// These page files are never written: opening a book and listing its pages works from the package
// alone.
const char *kThreeItems =
    "<item id='a' href='a.xhtml' media-type='application/xhtml+xml'/>"
    "<item id='b' href='b.xhtml' media-type='application/xhtml+xml'/>"
    "<item id='c' href='c.xhtml' media-type='application/xhtml+xml'/>";

TEST_F(EPubBook, NonLinearItemsFollowTheLinearOnesAndKeepTheirSpineNumbers)
{
    // The linear value is given as 'No' to show that its case does not matter; b moves behind c,
    // and the pages become a, c, b.
    writePackage("OEBPS/content.opf", "<dc:title>Order</dc:title>", kThreeItems,
                 "<itemref idref='a'/><itemref idref='b' linear='No'/>"
                 "<itemref idref='missing'/><itemref idref='c' linear='yes'/>");
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(EPUB_GetPageCount(m_reader), 3);
    EXPECT_EQ(page(0), folder() + "/OEBPS/a.xhtml");
    EXPECT_EQ(page(1), folder() + "/OEBPS/c.xhtml");
    EXPECT_EQ(page(2), folder() + "/OEBPS/b.xhtml");
    // The unknown idref takes no spine number: a=0, b=1, c=2.
    EXPECT_EQ(EPUB_TransPageToDB(m_reader, 2), 1);
    EXPECT_EQ(EPUB_TransPageToDB(m_reader, 1), 2);
    // ToMem goes the other way, from spine number to page index. Swapping the last two items is
    // its own inverse, which is why the figures match those above.
    EXPECT_EQ(EPUB_TransPageToMem(m_reader, 2), 1);
    EXPECT_EQ(EPUB_TransPageToMem(m_reader, 1), 2);
    // Three pages have indexes 0 to 2, so 3 is the first one outside; both directions answer -1
    // there.
    EXPECT_EQ(EPUB_TransPageToDB(m_reader, 3), -1);
    EXPECT_EQ(EPUB_TransPageToMem(m_reader, 7), -1);
    EXPECT_EQ(page(3), "");    // outside the list: an empty string, nothing read past it
    EXPECT_EQ(page(-1), "");
    EXPECT_EQ(EPUB_GetTitle(m_reader), std::string("Order"));
}

TEST_F(EPubBook, FindsPagesByFileNameFromAnyFolder)
{
    writePackage("OEBPS/content.opf", "", kThreeItems +
                 QString("<item id='d' href='text/chapter%201.xhtml' media-type='application/xhtml+xml'/>"),
                 "<itemref idref='a'/><itemref idref='b'/><itemref idref='d'/>");
    ASSERT_NE(open(), nullptr);
    // Only the part after the last slash is compared, so a folder that does not exist in the book
    // makes no difference.
    EXPECT_EQ(EPUB_FindUrlIndex(m_reader, "/somewhere/else/b.xhtml"), 1);
    EXPECT_EQ(EPUB_FindUrlIndex(m_reader, (folder() + "/OEBPS/a.xhtml").c_str()), 0);
    // c is in the manifest but not in the spine, so it is no page.
    EXPECT_EQ(EPUB_FindUrlIndex(m_reader, "c.xhtml"), -1);
    EXPECT_EQ(page(2), folder() + "/OEBPS/text/chapter 1.xhtml");   // stored decoded
    EXPECT_EQ(EPUB_FindUrlIndex(m_reader, "chapter 1.xhtml"), 2);
    // The name asked for is decoded before the comparison, so "chapter%201.xhtml" meets the stored
    // "chapter 1.xhtml".
    EXPECT_EQ(EPUB_FindUrlIndex(m_reader, "file:///x/chapter%201.xhtml"), 2);
    EXPECT_EQ(EPUB_FindUrlIndex(m_reader, nullptr), -1);
}

TEST_F(EPubBook, BarePackageNameAndBackslashHrefs)
{
    // A package at the top of the book has no folder part, so hrefs start at the book folder
    // itself. The backslash in the href has to come out as a slash.
    writePackage("content.opf", "",
                 "<item id='a' href='text\\a.xhtml' media-type='application/xhtml+xml'/>",
                 "<itemref idref='a'/>");
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(EPUB_GetPageCount(m_reader), 1);
    EXPECT_EQ(page(0), folder() + "/text/a.xhtml");
}

struct CoverCase {
    const char *name;
    const char *meta;
    const char *items;
    const char *guide;
    const char *expected;   // below the book folder; empty for none
};

// EPubBook already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EPubCover : public EPubBook, public testing::WithParamInterface<CoverCase> {};

TEST_P(EPubCover, IsChosenFromManifestMetaAndGuide)
{
    const CoverCase &c = GetParam();
    writePackage("OEBPS/content.opf", c.meta, QString(kThreeItems) + c.items,
                 "<itemref idref='a'/>", c.guide);
    ASSERT_NE(open(), nullptr);
    // An empty expectation means an empty string and not null, since utf8 would turn a null into
    // "<null>".
    const std::string expected = *c.expected ? folder() + "/" + c.expected : std::string();
    EXPECT_EQ(utf8(EPUB_GetCoverUrl(m_reader)), expected);
}

// An item whose id is 'cover' wins over the guide. A meta element named cover, in whatever case,
// points to an item by id, here img1. The guide's type has to be exactly 'cover', so 'Cover' finds
// nothing. In the last row the climbing href is refused and, with no other candidate, no cover is
// left.
INSTANTIATE_TEST_SUITE_P(EPub, EPubCover, testing::Values(
    CoverCase{"none", "", "", "", ""},
    CoverCase{"guideOnly", "", "", "<reference type='cover' href='front.xhtml'/>",
              "OEBPS/front.xhtml"},
    CoverCase{"manifestWinsOverGuide", "",
              "<item id='cover' href='img/cover.jpg' media-type='image/jpeg'/>",
              "<reference type='cover' href='front.xhtml'/>", "OEBPS/img/cover.jpg"},
    CoverCase{"metaNamesTheItem", "<meta name='COVER' content='img1'/>",
              "<item id='img1' href='pic.png' media-type='image/png'/>", "", "OEBPS/pic.png"},
    CoverCase{"guideTypeIsExact", "", "", "<reference type='Cover' href='front.xhtml'/>", ""},
    CoverCase{"hostileCoverRefused", "",
              "<item id='cover' href='../../../etc/passwd' media-type='image/jpeg'/>", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Part One is nested three deep, the second entry has a label and a child but no content of its
// own, the third points outside the book, and the fourth is plain. The author holds an escaped
// ampersand, which has to come back decoded.
const char *kNcx =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<ncx xmlns='http://www.daisy.org/z3986/2005/ncx/' version='2005-1'>"
    "<docTitle><text>NCX Title</text></docTitle>"
    "<docAuthor><text>A. Writer &amp; Co</text></docAuthor>"
    "<navMap>"
    " <navPoint id='p1'><navLabel><text>Part One</text></navLabel><content src='a.xhtml'/>"
    "  <navPoint id='p1c1'><navLabel><text>Chapter 1</text></navLabel><content src='a.xhtml#c1'/>"
    "   <navPoint id='p1c1s1'><navLabel><text>Section 1.1</text></navLabel>"
    "    <content src='a.xhtml#s11'/></navPoint>"
    "  </navPoint>"
    " </navPoint>"
    " <navPoint id='p2'><navLabel><text>No Content</text></navLabel>"
    "  <navPoint id='p2c1'><navLabel><text>Orphan</text></navLabel><content src='b.xhtml'/></navPoint>"
    " </navPoint>"
    " <navPoint id='p3'><navLabel><text>Escape</text></navLabel>"
    "  <content src='../../../etc/passwd'/></navPoint>"
    " <navPoint id='p4'><navLabel><text>Last</text></navLabel><content src='c.xhtml'/></navPoint>"
    "</navMap></ncx>";

TEST_F(EPubBook, CatalogueKeepsEveryLevelAndTheChildrenOfSkippedEntries)
{
    // The title "unknown" counts as no title, so the one in the NCX takes its place.
    writePackage("OEBPS/content.opf", "<dc:title>unknown</dc:title>", kThreeItems,
                 "<itemref idref='a'/>");
    write("OEBPS/toc.ncx", kNcx);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(EPUB_GetTitle(m_reader), std::string("NCX Title"));   // the package said unknown
    EXPECT_EQ(EPUB_GetAuthor(m_reader), std::string("A. Writer & Co"));

    const EPUB_Catalog *toc = EPUB_GetCatalog(m_reader);
    ASSERT_NE(toc, nullptr);
    // Part One, Orphan and Last remain: a label without a target is dropped while its child moves
    // up to its level.
    ASSERT_EQ(toc->count, 3);   // "No Content" gives way to its child; "Escape" is refused
    const std::string base = folder() + "/OEBPS/";
    EXPECT_STREQ(toc->entries[0].title, "Part One");
    // Links are full paths below the book folder, with the fragment, if there is one, still
    // attached.
    EXPECT_EQ(toc->entries[0].link, base + "a.xhtml");
    ASSERT_EQ(toc->entries[0].childCount, 1);
    const EPUB_CatalogEntry &chapter = toc->entries[0].children[0];
    EXPECT_STREQ(chapter.title, "Chapter 1");
    EXPECT_EQ(chapter.link, base + "a.xhtml#c1");
    ASSERT_EQ(chapter.childCount, 1);
    EXPECT_STREQ(chapter.children[0].title, "Section 1.1");
    EXPECT_EQ(chapter.children[0].link, base + "a.xhtml#s11");
    EXPECT_EQ(chapter.children[0].childCount, 0);

    EXPECT_STREQ(toc->entries[1].title, "Orphan");
    EXPECT_EQ(toc->entries[1].link, base + "b.xhtml");
    EXPECT_STREQ(toc->entries[2].title, "Last");
}

TEST_F(EPubBook, MissingNcxLeavesAnEmptyCatalogue)
{
    // The package lists an NCX item, but no such file is written. The book still opens, with a
    // catalogue that is not null and has no entries.
    writePackage("OEBPS/content.opf", "<dc:title>Only Package</dc:title>", kThreeItems,
                 "<itemref idref='a'/>");
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(EPUB_GetCatalog(m_reader)->count, 0);
    EXPECT_EQ(EPUB_GetAuthor(m_reader), std::string());
    EXPECT_EQ(EPUB_GetTitle(m_reader), std::string("Only Package"));

    // The file now exists but breaks off in the middle, so a second open reaches the parser; the
    // outcome is the same.
    write("OEBPS/toc.ncx", "<ncx><navMap><navPoint>");   // unparsable
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(EPUB_GetCatalog(m_reader)->count, 0);
}

TEST_F(EPubBook, HostileHrefsNeverBecomePages)
{
    write("secret.txt", "outside the package folder but inside the book: allowed");
    // Starting in OEBPS/, '../secret.txt' stays within the book. The climbing href, its escaped
    // form and the absolute one are refused, and the last item has no href at all. Of five spine
    // entries one page is left.
    writePackage("OEBPS/content.opf", "",
                 "<item id='up' href='../../etc/passwd' media-type='application/xhtml+xml'/>"
                 "<item id='enc' href='%2e%2e/%2e%2e/etc/passwd' media-type='application/xhtml+xml'/>"
                 "<item id='abs' href='/etc/passwd' media-type='application/xhtml+xml'/>"
                 "<item id='ok' href='../secret.txt' media-type='text/plain'/>"
                 "<item id='noid-href' media-type='text/plain'/>",
                 "<itemref idref='up'/><itemref idref='enc'/><itemref idref='abs'/>"
                 "<itemref idref='ok'/><itemref idref='noid-href'/>");
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(EPUB_GetPageCount(m_reader), 1);
    EXPECT_EQ(page(0), folder() + "/secret.txt");
    EXPECT_EQ(EPUB_TransPageToDB(m_reader, 0), 0);   // refused items took no spine number
}

// A link that is not UTF-8 once decoded would be cut at the bad byte on its way to the file
// layer and name another file ("a.xhtml" here): it is refused like any hostile href.
TEST_F(EPubBook, LinksThatAreNotUtf8AreRefused)
{
    // Both bad items stand in the spine around c, so c has to move up to page 0 and also to spine
    // number 0.
    writePackage("OEBPS/content.opf", "",
                 QString(kThreeItems)
                     + "<item id='cut' href='a.xhtml%FFhidden.xhtml' media-type='application/xhtml+xml'/>"
                       "<item id='cut2' href='b.xhtml%C3' media-type='application/xhtml+xml'/>",
                 "<itemref idref='cut'/><itemref idref='c'/><itemref idref='cut2'/>");
    // The bad byte %FE stands in the path, before the '#', and costs only its own entry; the next
    // one is kept.
    write("OEBPS/toc.ncx",
          "<ncx><navMap>"
          "<navPoint><navLabel><text>Bad</text></navLabel><content src='b.xhtml%FE#x'/></navPoint>"
          "<navPoint><navLabel><text>Good</text></navLabel><content src='c.xhtml#y'/></navPoint>"
          "</navMap></ncx>");
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(EPUB_GetPageCount(m_reader), 1);
    EXPECT_EQ(page(0), folder() + "/OEBPS/c.xhtml");
    EXPECT_EQ(EPUB_TransPageToDB(m_reader, 0), 0);
    const EPUB_Catalog *toc = EPUB_GetCatalog(m_reader);
    ASSERT_EQ(toc->count, 1);
    EXPECT_STREQ(toc->entries[0].title, "Good");
    EXPECT_EQ(toc->entries[0].link, folder() + "/OEBPS/c.xhtml#y");
}

TEST_F(EPubBook, HostileNcxHrefIsNotRead)
{
    // A well-formed NCX beside the book folder, named by the package from inside it.
    QFile outside(m_dir.path() + "/toc.ncx");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(kNcx);
    outside.close();
    // Two steps up from OEBPS/ lead to the file written above. It exists and can be parsed, so an
    // empty catalogue and author show that it was refused, not merely missing or damaged.
    writePackage("OEBPS/content.opf", "",
                 QString(kThreeItems) +
                     "<item id='toc' href='../../toc.ncx' media-type='application/x-dtbncx+xml'/>",
                 "<itemref idref='a'/>", QString(), false);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(EPUB_GetCatalog(m_reader)->count, 0);
    EXPECT_EQ(EPUB_GetAuthor(m_reader), std::string());
}

TEST_F(EPubBook, SourceAddressOnlyForBooksCarryingThePublisherMarker)
{
    // The marker has to occur within the publisher text; it need not be the whole of it.
    const QString meta = "<dc:publisher>Made with Corvanelle 3</dc:publisher>"
                         "<dc:source>https://example.org/article</dc:source>";
    writePackage("OEBPS/content.opf", meta, kThreeItems, "<itemref idref='a'/>");
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(EPUB_GetSourceURL(m_reader), nullptr);
    EXPECT_STREQ(EPUB_GetSourceURL(m_reader), "https://example.org/article");

    // The book is opened again after the change, so the second reader is built under the new
    // marker. The source address is then null, not an empty string.
    EPUB_SetPublisherMarker("Another Maker");
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(EPUB_GetSourceURL(m_reader), nullptr);
}

// A navigation map nested `depth` levels deep, every level a valid entry.
QString deepNcx(int depth)
{
    QString ncx = "<ncx><navMap>";
    // One level takes 80 characters, opening and closing parts together, so 110 for each level
    // plus 64 for the frame avoids regrowing the string even at 60000 levels.
    ncx.reserve(depth * 110 + 64);
    for (int i = 0; i < depth; ++i)
        ncx += "<navPoint><navLabel><text>L</text></navLabel><content src='a.xhtml'/>";
    for (int i = 0; i < depth; ++i)
        ncx += "</navPoint>";
    return ncx + "</navMap></ncx>";
}

// Nesting within sane limits keeps every level; past them the table of contents is refused
// (the book still opens), before the parser spends time or stack on it.
TEST_F(EPubBook, TableOfContentsNestingIsBounded)
{
    writePackage("OEBPS/content.opf", "", kThreeItems, "<itemref idref='a'/>");
    write("OEBPS/toc.ncx", deepNcx(100));
    ASSERT_NE(open(), nullptr);
    const EPUB_Catalog *toc = EPUB_GetCatalog(m_reader);
    ASSERT_EQ(toc->count, 1);
    int levels = 1;
    // Follows the only child downwards until an entry has none. Starting from 1, a chain of 100
    // entries takes 99 steps and ends at 100.
    for (const EPUB_CatalogEntry *e = toc->entries; e->childCount == 1; e = e->children)
        ++levels;
    EXPECT_EQ(levels, 100);

    // Replaces the file of the same book. The toc pointer belongs to the reader that the next
    // open() destroys, so the catalogue is fetched anew below.
    write("OEBPS/toc.ncx", deepNcx(60000));
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(EPUB_GetCatalog(m_reader)->count, 0);
    EXPECT_EQ(EPUB_GetPageCount(m_reader), 1);
}

// The texts are QString because several rows are built at run time, some of them millions of
// characters long.
struct HostileCase {
    const char *name;
    QString file;       // written over the good book
    QString content;
    bool opens;         // false: the book is refused
    int catalogue;      // entries when it opens
};

class EPubHostile : public EPubBook, public testing::WithParamInterface<HostileCase> {};

TEST_P(EPubHostile, IsRefusedWhereItIsRead)
{
    const HostileCase &c = GetParam();
    // Every row starts from the same working book with one catalogue entry. Only one file is then
    // replaced, so the outcome can be put down to that file.
    writePackage("OEBPS/content.opf", "", kThreeItems, "<itemref idref='a'/>");
    write("OEBPS/toc.ncx", "<ncx><navMap><navPoint><navLabel><text>A</text></navLabel>"
                           "<content src='a.xhtml'/></navPoint></navMap></ncx>");
    write(c.file, c.content);
    EPUB_HANDLE reader = open();
    ASSERT_EQ(reader != nullptr, c.opens);
    if (reader) {
        // The catalogue is asked for only when the book opened; rows that are refused carry 0 as a
        // placeholder.
        EXPECT_EQ(EPUB_GetCatalog(reader)->count, c.catalogue);
    }
}

// Gives well-formed nesting: nested("x", 2) is <x><x></x></x>. Depth is thus the only thing wrong
// with the text.
QString nested(const QString &name, int depth, const QString &inner = QString())
{
    return QString("<%1>").arg(name).repeated(depth) + inner + QString("</%1>").arg(name).repeated(depth);
}

// goodBook writes a file that nothing refers to and so confirms the starting state. In the flat
// document real nesting goes no deeper than five elements, from ncx to text, although a plain
// count of tags would run into the thousands. 17 << 20 is 17825792 blanks. A container or package
// that is too deep or too large costs the whole book, while an NCX costs only its table of
// contents.
INSTANTIATE_TEST_SUITE_P(EPub, EPubHostile, testing::Values(
    HostileCase{"goodBook", "OEBPS/unused.txt", "", true, 1},
    // Markup that looks like nesting but is not: comments, CDATA, quoted '>' and empty tags.
    HostileCase{"flatMarkupThatLooksDeep", "OEBPS/toc.ncx",
                "<?xml version='1.0'?><!-- <a><a><a> --><ncx><navMap>"
                + QString("<x a='>'/><![CDATA[<b><b>]]>").repeated(5000)
                + "<navPoint><navLabel><text>A</text></navLabel><content src='a.xhtml'/>"
                  "</navPoint></navMap></ncx>", true, 1},
    HostileCase{"deepContainer", "META-INF/container.xml", nested("x", 50000), false, 0},
    HostileCase{"deepPackage", "OEBPS/content.opf",
                "<package><metadata>" + nested("meta", 50000) + "</metadata></package>", false, 0},
    HostileCase{"hugePackage", "OEBPS/content.opf",
                "<package><metadata>" + QString(17 << 20, QChar(' ')) + "</metadata></package>",
                false, 0},
    HostileCase{"hugeNcx", "OEBPS/toc.ncx",
                "<ncx><navMap>" + QString(17 << 20, QChar(' ')) + "</navMap></ncx>", true, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Spine entries find their manifest items by id through a map: a long spine of a long
// manifest resolves in order, the first of duplicate ids wins, unknown ids take no number.
TEST_F(EPubBook, LongSpineResolvesEveryItem)
{
    constexpr int kItems = 20000;
    QString manifest, spine;
    for (int i = 0; i < kItems; ++i) {
        manifest += QString("<item id='i%1' href='p%1.xhtml' media-type='application/xhtml+xml'/>").arg(i);
        // The spine lists the items backwards, so page k shows item 19999 - k; a reader that
        // followed manifest order would fail.
        spine += QString("<itemref idref='i%1'/>").arg(kItems - 1 - i);
    }
    // A second item with id i7 comes last in the manifest. If it replaced the first, page 19992
    // would show duplicate.xhtml in place of p7.xhtml.
    manifest += "<item id='i7' href='duplicate.xhtml' media-type='application/xhtml+xml'/>";
    // The unknown id comes first, so if it took a number, every later spine number would be one
    // too high.
    spine = "<itemref idref='nothing'/>" + spine;
    writePackage("OEBPS/content.opf", "", manifest, spine);
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(EPUB_GetPageCount(m_reader), kItems);
    EXPECT_EQ(page(0), folder() + "/OEBPS/p" + std::to_string(kItems - 1) + ".xhtml");
    EXPECT_EQ(page(kItems - 1), folder() + "/OEBPS/p0.xhtml");
    EXPECT_EQ(page(kItems - 8), folder() + "/OEBPS/p7.xhtml");
    // The last page still has number 19999, equal to its index, since all items are linear.
    EXPECT_EQ(EPUB_TransPageToDB(m_reader, kItems - 1), kItems - 1);
}

struct BrokenCase {
    const char *name;
    const char *container;   // null: no container file
    const char *package;     // written at OEBPS/content.opf; null: none
};

// Uses the fixture's directory but none of its package helpers, as the rows supply whole files.
class EPubBroken : public EPubBook, public testing::WithParamInterface<BrokenCase> {};

TEST_P(EPubBroken, FailsToOpen)
{
    const BrokenCase &c = GetParam();
    // A null leaves the file out entirely, which is a different case from an empty file.
    if (c.container)
        write("META-INF/container.xml", c.container);
    if (c.package)
        write("OEBPS/content.opf", c.package);
    EXPECT_EQ(open(), nullptr);
}

// The rows walk along the opening chain and break it one link further each time: the container
// file, its XML, the rootfile element, its full-path, the package's location, the package file,
// its XML and its root element. A failure at each of these gives a null handle.
INSTANTIATE_TEST_SUITE_P(EPub, EPubBroken, testing::Values(
    BrokenCase{"noContainer", nullptr, nullptr},
    BrokenCase{"containerNotXml", "this is not xml <", nullptr},
    BrokenCase{"noRootfile", "<container><rootfiles/></container>", nullptr},
    BrokenCase{"noFullPath", "<container><rootfiles><rootfile/></rootfiles></container>", nullptr},
    BrokenCase{"packageOutsideTheBook",
               "<container><rootfiles><rootfile full-path='../../content.opf'/></rootfiles></container>",
               nullptr},
    BrokenCase{"packageMissing",
               "<container><rootfiles><rootfile full-path='OEBPS/content.opf'/></rootfiles></container>",
               nullptr},
    BrokenCase{"packageNotXml",
               "<container><rootfiles><rootfile full-path='OEBPS/content.opf'/></rootfiles></container>",
               "<package><metadata>"},
    BrokenCase{"packageWithoutPackageElement",
               "<container><rootfiles><rootfile full-path='OEBPS/content.opf'/></rootfiles></container>",
               "<html/>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EPubInterface, NullHandlesAreHarmless)
{
    EPUB_Destroy(nullptr);
    // A null folder gives a null handle, which the calls below then accept.
    EXPECT_EQ(EPUB_Create(nullptr), nullptr);
    EXPECT_EQ(EPUB_GetPageCount(nullptr), 0);
    EXPECT_EQ(EPUB_FindUrlIndex(nullptr, "a"), -1);
    // Even without a reader the catalogue pointer can be followed, so callers may read count
    // without a null check. The source address, in contrast, is null.
    EXPECT_EQ(EPUB_GetCatalog(nullptr)->count, 0);
    EXPECT_EQ(EPUB_GetSourceURL(nullptr), nullptr);
    EXPECT_EQ(EPUB_TransPageToDB(nullptr, 0), -1);
}

} // namespace
