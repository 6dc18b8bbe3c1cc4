// SPDX-License-Identifier: AGPL-3.0-or-later
// EPUB books unpacked into the cache: crafted books whose entries try to leave the folder,
// plant links or expand without end; interrupted and failed unpackings; folder names.
#include <platform/foundation/ArchiveExtract.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "CraftedZip.h"

#include <gtest/gtest.h>

namespace {

// Holds the smallest book these tests treat as valid. The crafted cases append one hostile entry
// to it, so a refusal or a stray file can only come from that entry, and NoContainer.epub below
// fails because it lacks the META-INF/container.xml present here.
std::vector<ZipEntry> plainBook()
{
    return {{"mimetype", "application/epub+zip"},
            {"META-INF/container.xml", "<container/>"},
            {"OEBPS/ch1.xhtml", "<html><body><p>One</p></body></html>"}};
}

// Returns paths relative to the folder, sorted because QDirIterator promises no order. Hidden adds
// dot files, so an unexpected one fails the comparison.
QStringList filesUnder(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Has the length of an MD5 in hex but is not computed from any book; the tests only expect it back
// unchanged as the start of the folder name.
const QString kUnpackMd5 = QString(32, QLatin1Char('a'));

TEST(EpubUnpack, CraftedEntriesAreRefusedAndNothingIsWrittenOutside)
{
    struct Case
    {
        const char *what;
        ZipEntry hostile;
        bool opens; // false: the whole book is refused
    };
    // 64 << 20 is 67,108,864 bytes of one repeated value. The case using it is the only one that
    // must fail the whole book instead of losing one entry.
    const QByteArray zeros(64 << 20, '\0');
    // Each path aims at a place the checks look at. From a book folder inside the cache,
    // ../../outside.txt lands beside the cache. The mode 0120777 is the Unix symlink type 0120000
    // with permissions 0777, and the entry's text is the link's target: from OEBPS, three steps up
    // reach the test's own folder.
    const Case cases[] = {
        {"climbs out", {"../../outside.txt", "x"}, true},
        {"absolute", {"/tmp/epub-unpack-absolute.txt", "x"}, true},
        {"symlink", {"OEBPS/link", "../../..", 0120777}, true},
        {"oversized", {"OEBPS/zeros.bin", zeros}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case: file name and identity are the same every time, so a shared
        // cache would let one case reuse the folder of the one before.
        QTemporaryDir dir;
        const QString cache = dir.filePath(QStringLiteral("cache"));
        // Made beforehand, so that the listing below is the same for opened and refused books.
        QDir().mkpath(cache);
        const QString path = dir.filePath(QStringLiteral("Crafted.epub"));
        std::vector<ZipEntry> entries = plainBook();
        entries.push_back(c.hostile);
        ASSERT_TRUE(writeZip(path, entries));
        const Result<QString> unpacked = ArchiveExtract::unpackEpub(path, kUnpackMd5, cache);
        // Nothing beside the cache and the book in the test's folder, nothing in /tmp.
        QStringList beside = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // The default sort is case-sensitive, so the capital C of Crafted.epub comes before cache.
        beside.sort();
        EXPECT_EQ(beside, (QStringList{QStringLiteral("Crafted.epub"), QStringLiteral("cache")}));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/epub-unpack-absolute.txt")));
        if (!c.opens) {
            ASSERT_FALSE(unpacked);
            EXPECT_TRUE(unpacked.error().message.contains(QStringLiteral("Crafted.epub")));
            // No folder is taken for the book later, and no half-unpacked sibling stays.
            EXPECT_TRUE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
            continue;
        }
        ASSERT_TRUE(unpacked) << unpacked.error().message.toStdString();
        EXPECT_EQ(filesUnder(*unpacked),
                  (QStringList{QStringLiteral("META-INF/container.xml"), QStringLiteral("OEBPS/ch1.xhtml"),
                               QStringLiteral("mimetype")}));
    }
}

// The stages share one cache and build on each other: a fresh unpacking, a reuse, a renewal after
// a marker, then two bad files. The listing at the end therefore covers what all of them left
// behind.
TEST(EpubUnpack, OnlyACompleteBookIsPutInPlaceAndLaterOpensReuseIt)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString path = dir.filePath(QStringLiteral("Book.epub"));
    ASSERT_TRUE(writeZip(path, plainBook()));
    const Result<QString> first = ArchiveExtract::unpackEpub(path, kUnpackMd5, cache);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    EXPECT_EQ(*first, cache + QStringLiteral("/") + kUnpackMd5 + QStringLiteral("_Book.epub"));

    // A later open takes the copy as it is.
    QFile mine(*first + QStringLiteral("/kept"));
    // The archive has no entry called kept, so this file survives only if the folder is left
    // alone.
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    // The path is the same whether the book is reused or unpacked again; only the extra file tells
    // the two apart.
    EXPECT_EQ(*ArchiveExtract::unpackEpub(path, kUnpackMd5, cache), *first);
    EXPECT_TRUE(QFileInfo::exists(mine.fileName()));

    // An interrupted unpacking of an earlier build left its marker: the book is unpacked anew.
    QFile marker(*first + QStringLiteral("/~tempUnziping"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_EQ(*ArchiveExtract::unpackEpub(path, kUnpackMd5, cache), *first);
    // Its absence shows that the old folder was replaced, not merely written over, since no entry
    // would have overwritten it.
    EXPECT_FALSE(QFileInfo::exists(mine.fileName()));
    EXPECT_FALSE(QFileInfo::exists(marker.fileName()));

    // A file that is not a book, or not a zip at all, opens nothing and names itself.
    struct Bad
    {
        const char *file;
        std::vector<ZipEntry> entries; // empty: not a zip
    };
    const Bad bad[] = {{"NoContainer.epub", {{"OEBPS/ch1.xhtml", "<p/>"}}}, {"Plain.epub", {}}};
    for (const Bad &b : bad) {
        const QString badPath = dir.filePath(QString::fromLatin1(b.file));
        if (b.entries.empty()) {
            // The file closes at the end of this block, which flushes the bytes before unpackEpub
            // reads them.
            QFile f(badPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a zip");
        } else {
            ASSERT_TRUE(writeZip(badPath, b.entries));
        }
        const Result<QString> r = ArchiveExtract::unpackEpub(badPath, kUnpackMd5, cache);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message.contains(QString::fromLatin1(b.file))) << r.error().message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/") + kUnpackMd5 + QLatin1Char('_') + QString::fromLatin1(b.file)));
    }
    EXPECT_EQ(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{kUnpackMd5 + QStringLiteral("_Book.epub")});
}

// The limit is inclusive: 30 entries are refused at 29 and accepted at 30.
TEST(EpubUnpack, TooManyEntriesAreRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Many.zip"));
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 30; ++i)
        entries.push_back({QByteArray("f") + QByteArray::number(i), "x"});
    ASSERT_TRUE(writeZip(path, entries));
    ArchiveExtract::ExtractionLimits limits;
    limits.maxEntries = 29;
    const QString target = dir.filePath(QStringLiteral("out"));
    const auto refused = ArchiveExtract::extractArchive(path, target, limits);
    ASSERT_FALSE(refused);
    // Not even an empty target folder may appear, which also lets the second call use the same
    // target.
    EXPECT_FALSE(QFileInfo::exists(target));
    limits.maxEntries = 30;
    const auto done = ArchiveExtract::extractArchive(path, target, limits);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->files.size(), 30);
}

// Only the text of the path counts here; none of these files exist. In the last case 32 + 1 + 300
// = 333 characters are cut to 250, which keeps the identity, the underscore and 217 of the n's.
TEST(EpubUnpack, FolderNamesAreTheIdentityAndTheBareFileNameCutTo250)
{
    const struct
    {
        QString path, name;
    } cases[] = {
        {QStringLiteral("/lib/Books/Story.epub"), kUnpackMd5 + QStringLiteral("_Story.epub")},
        {QStringLiteral("../../x/../Story.epub"), kUnpackMd5 + QStringLiteral("_Story.epub")},
        {QStringLiteral("/lib/") + QString(300, QLatin1Char('n')), (kUnpackMd5 + QStringLiteral("_") + QString(300, QLatin1Char('n'))).left(250)},
    };
    for (const auto &c : cases) {
        const QString name = ArchiveExtract::epubCacheFolderName(kUnpackMd5, c.path);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size(), 250);
    }
}

} // namespace
