// SPDX-License-Identifier: AGPL-3.0-or-later
// EPUBs from the corpus, unpacked into a temporary folder: every page and catalogue link of a
// real published book names a file that exists, and its deep table of contents survives; the
// references of a small book's package and contents read as the characters they stand for, and
// so do the HTML named references of a book written as HTML tools write them.
#include <engine/epub/EPubApi.h>

#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unzip.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Unpacks every regular entry of a zip below target; entries naming a path outside it are
// refused (the corpus is trusted, but the test should not model unsafe extraction).
bool unpack(const QString &zipPath, const QString &target)
{
    unzFile zip = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!zip)
        return false;
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    while (ok) {
        char name[1024];
        unz_file_info64 info;
        ok = unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) ==
             UNZ_OK;
        const QString entry = QString::fromUtf8(name);
        if (ok && !entry.endsWith('/')) {
            const QString clean = QDir::cleanPath(entry);
            ok = !clean.startsWith("..") && !clean.startsWith('/');
            const QString out = target + "/" + clean;
            ok = ok && QDir().mkpath(QFileInfo(out).path()) && unzOpenCurrentFile(zip) == UNZ_OK;
            QFile file(out);
            ok = ok && file.open(QIODevice::WriteOnly);
            char buffer[8192];
            int n = 0;
            while (ok && (n = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0)
                ok = file.write(buffer, n) == n;
            ok = ok && n == 0;
            unzCloseCurrentFile(zip);
        }
        if (!ok)
            break;
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        ok = next == UNZ_OK;
    }
    unzClose(zip);
    return ok;
}

std::string bookUtf8(const qz_wchar *text)
{
    return QString::fromUtf16(text).toStdString();
}

bool fileExists(const std::string &pathWithFragment)
{
    const std::string path = pathWithFragment.substr(0, pathWithFragment.find('#'));
    return QFileInfo(QString::fromStdString(path)).isFile();
}

TEST(EPubRealBook, LiveManualOpensWithPagesCoverAndDeepCatalogue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString book = dir.path() + "/live-manual";
    ASSERT_TRUE(unpack(testsupport::corpusPath("epub/live-manual.en.epub"), book));

    EPUB_HANDLE reader = EPUB_Create(book.toUtf8().constData());
    ASSERT_NE(reader, nullptr);
    EXPECT_STREQ(EPUB_GetTitle(reader), "Live Systems Manual");
    EXPECT_STREQ(EPUB_GetAuthor(reader), "Live Systems Project <debian-live@lists.debian.org>");
    EXPECT_EQ(EPUB_GetSourceURL(reader), nullptr);

    const int pages = EPUB_GetPageCount(reader);
    ASSERT_GT(pages, 100);
    EXPECT_EQ(bookUtf8(EPUB_GetPageUrl(reader, 0)), book.toStdString() + "/OEBPS/index.xhtml");
    for (int i = 0; i < pages; ++i) {
        const std::string page = bookUtf8(EPUB_GetPageUrl(reader, i));
        EXPECT_TRUE(fileExists(page)) << page;
        EXPECT_EQ(EPUB_TransPageToMem(reader, EPUB_TransPageToDB(reader, i)), i);
    }
    const int impatient = EPUB_FindUrlIndex(reader, "about-manual.xhtml#o8");
    ASSERT_GE(impatient, 0);
    EXPECT_EQ(bookUtf8(EPUB_GetPageUrl(reader, impatient)),
              book.toStdString() + "/OEBPS/about-manual.xhtml#o8");

    // Walk the catalogue: every link exists, and the sections three levels down are kept.
    const EPUB_Catalog *toc = EPUB_GetCatalog(reader);
    ASSERT_GT(toc->count, 0);
    EXPECT_STREQ(toc->entries[0].title, "Table of Contents");
    int deepest = 0;
    bool sawImpatient = false;
    std::function<void(const EPUB_CatalogEntry *, int, int)> walk =
        [&](const EPUB_CatalogEntry *entries, int count, int depth) {
            for (int i = 0; i < count; ++i) {
                EXPECT_TRUE(fileExists(entries[i].link)) << entries[i].link;
                if (std::string(entries[i].title) == "1.1 For the impatient") {
                    sawImpatient = true;
                    EXPECT_GE(depth, 3);
                    EXPECT_EQ(entries[i].link,
                              book.toStdString() + "/OEBPS/about-manual.xhtml#o8");
                }
                deepest = std::max(deepest, depth);
                walk(entries[i].children, entries[i].childCount, depth + 1);
            }
        };
    walk(toc->entries, toc->count, 1);
    EXPECT_TRUE(sawImpatient);
    EXPECT_GE(deepest, 4);
    EPUB_Destroy(reader);
}

// Its package and contents have no XML declaration, so only the format says they are UTF-8: a
// character reference read as Latin-1 became a stray byte (an unreadable character) or, past
// U+00FF, a control character.
TEST(EPubRealBook, ReferencesInPackageAndContentsReadAsTheirCharacters)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString book = dir.path() + "/entities";
    ASSERT_TRUE(unpack(testsupport::corpusPath("epub/entities.epub"), book));

    EPUB_HANDLE reader = EPUB_Create(book.toUtf8().constData());
    ASSERT_NE(reader, nullptr);
    EXPECT_STREQ(EPUB_GetTitle(reader), "Caf\u00e9 & Cr\u00e8me \u2014 \"Notes\"");
    EXPECT_STREQ(EPUB_GetAuthor(reader), "Quill Writers <quill@example.org>");
    EXPECT_EQ(EPUB_GetPageCount(reader), 2);

    const EPUB_Catalog *toc = EPUB_GetCatalog(reader);
    ASSERT_EQ(toc->count, 2);
    EXPECT_STREQ(toc->entries[0].title, "Title & Author");
    EXPECT_STREQ(toc->entries[1].title, "<Tags> \u2013 na\u00efve");
    EPUB_Destroy(reader);
}

// HTML's named references are not XML's: the parser dropped their "&" (a title read
// "Cafeacute;nbsp;") and the "&" of a bare ampersand ("R  D").
TEST(EPubRealBook, HtmlNamedReferencesReadAsTheirCharacters)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString book = dir.path() + "/named";
    ASSERT_TRUE(unpack(testsupport::corpusPath("epub/named-references.epub"), book));

    EPUB_HANDLE reader = EPUB_Create(book.toUtf8().constData());
    ASSERT_NE(reader, nullptr);
    // A bare "&" stays one, a name HTML lacks stays as written, a CDATA section is text.
    EXPECT_STREQ(EPUB_GetTitle(reader), "Caf\u00e9\u00a0\u2014 R & D & &unknown; \u00e9");
    EXPECT_STREQ(EPUB_GetAuthor(reader), "Quill &nbsp; Writers");

    // One contents label "name: &name;" each, in this order (the corpus script's list).
    const struct
    {
        const char *name, *character;
    } cases[] = {
        {"nbsp", "\u00a0"},  {"eacute", "\u00e9"}, {"Eacute", "\u00c9"}, {"mdash", "\u2014"},
        {"ndash", "\u2013"}, {"hellip", "\u2026"}, {"rsquo", "\u2019"}, {"ldquo", "\u201c"},
        {"copy", "\u00a9"},  {"trade", "\u2122"},  {"euro", "\u20ac"},  {"szlig", "\u00df"},
        {"alpha", "\u03b1"}, {"rarr", "\u2192"},
    };
    const EPUB_Catalog *toc = EPUB_GetCatalog(reader);
    ASSERT_EQ(toc->count, int(std::size(cases)));
    for (int i = 0; i < toc->count; ++i) {
        EXPECT_EQ(std::string(toc->entries[i].title),
                  std::string(cases[i].name) + ": " + cases[i].character)
            << cases[i].name;
    }
    EPUB_Destroy(reader);
}

} // namespace
