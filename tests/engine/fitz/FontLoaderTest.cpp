// SPDX-License-Identifier: AGPL-3.0-or-later
// Faces for fonts a PDF does not embed: the resource map by name, the documents-folder file,
// the standard 14 left to MuPDF, unsafe names kept inside their folder, and substitute faces
// fitted to the widths the document declares.

#include "FitzFixtures.h"

#include <engine/fitz/FitzContext.h>
#include <engine/fitz/FontLoader.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <ft2build.h>
#include FT_FREETYPE_H
#include <mupdf/fitz.h>
}

namespace {

// Checks how a font that a PDF names but does not embed gets its face. The first tests call the
// name functions directly with tables of names. The FontLookup tests link real fonts into
// temporary resource and documents folders, register these and ask MuPDF for a font by name; the
// family that comes back tells which file was used. The last two render whole pages and judge the
// pixels. The links must be in place before the lookup or rendering that needs them.
struct MapCase
{
    const char *name;
    const char *font;
    const char *file;
    int index;
};

class ResourceFontMap : public testing::TestWithParam<MapCase>
{
};

TEST_P(ResourceFontMap, ChoosesFileAndFace)
{
    const MapCase &c = GetParam();
    const fitz::ResourceFont rf = fitz::resourceFontFor(c.font);
    EXPECT_STREQ(rf.file, c.file);
    EXPECT_EQ(rf.index, c.index);
}

// Case does not matter for SIMSUN and youyuan. Any name without a rule, even an empty one, ends at
// 2072.dat. FangSong and FangSong_GB2312 match, but FangSongX does not and takes that fallback.
// NSimSun is the one row that asks for the second face of a file.
INSTANTIATE_TEST_SUITE_P(
    Names, ResourceFontMap,
    testing::Values(MapCase{"simSunBold", "SimSun-Bold", "2073.dat", 0},
                    MapCase{"simSunExtB", "SimSunExtB", "2073.dat", 0},
                    MapCase{"simSunUpper", "SIMSUN", "2073.dat", 0},
                    MapCase{"nSimSun", "NSimSun", "2073.dat", 1},
                    MapCase{"youYuan", "youyuan", "2073.dat", 0},
                    MapCase{"simHeiPrefix", "SimHei,Bold", "2072.dat", 0},
                    MapCase{"stSong", "STSongStd-Light", "2075.dat", 0},
                    MapCase{"arialUnicode", "ArialUnicodeMS", "2075.dat", 0},
                    MapCase{"fangSong", "FangSong", "2071.dat", 0},
                    MapCase{"fangSongGb", "FangSong_GB2312", "2071.dat", 0},
                    MapCase{"fangSongOther", "FangSongX", "2072.dat", 0},
                    MapCase{"kaiTi", "KaiTi_GB2312", "2070.dat", 0},
                    MapCase{"batang", "Batang", "2074.dat", 0},
                    MapCase{"yaHeiBold", "Microsoft YaHei Bold", "2072.dat", 0},
                    MapCase{"verdana", "Verdana", "2072.dat", 0},
                    MapCase{"empty", "", "2072.dat", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FontNames, GbkSongTiReadsAsSimSun)
{
    EXPECT_EQ(fitz::normalizedFontName("\xCB\xCE\xCC\xE5"), "SimSun");
    // Only the complete name is translated; with one more letter it comes back unchanged.
    EXPECT_EQ(fitz::normalizedFontName("\xCB\xCE\xCC\xE5X"), "\xCB\xCE\xCC\xE5X");
    EXPECT_EQ(fitz::normalizedFontName("Verdana"), "Verdana");
}

struct SafeCase
{
    const char *name;
    const char *font;
    const char *file;
};

class SafeFontFileName : public testing::TestWithParam<SafeCase>
{
};

// Two checks: the exact result, and that no slash is left that could lead to another folder.
TEST_P(SafeFontFileName, StaysInItsFolder)
{
    const std::string out = fitz::safeFontFileName(GetParam().font);
    EXPECT_EQ(out, GetParam().file);
    EXPECT_EQ(out.find('/'), std::string::npos);
}

// In ../../etc/passwd the first dot and each slash become underscores, while dots further in stay:
// _._.._etc_passwd. Bytes outside ASCII are replaced one by one, so four bytes give four
// underscores. An empty name turns into a single underscore, and an overlong one is cut.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeFontFileName,
    testing::Values(SafeCase{"plain", "Verdana,Bold", "Verdana,Bold"},
                    SafeCase{"parent", "../../etc/passwd", "_._.._etc_passwd"},
                    SafeCase{"absolute", "/tmp/x", "_tmp_x"},
                    SafeCase{"hidden", ".fonts", "_fonts"},
                    SafeCase{"empty", "", "_"},
                    SafeCase{"nonAscii", "\xCB\xCE\xCC\xE5", "____"},
                    SafeCase{"long", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                             "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FontNames, StandardFourteenAndAliases)
{
    for (const char *n : {"Helvetica", "Times-Roman", "ZapfDingbats", "Arial,Bold", "Arial MT",
                          "TimesNewRoman", "Courier New"})
        EXPECT_TRUE(fitz::isStandard14Name(n)) << n;
    // Helvetica-Narrow shows that starting with a standard name is not enough.
    for (const char *n : {"Verdana", "SimSun", "Helvetica-Narrow", ""})
        EXPECT_FALSE(fitz::isStandard14Name(n)) << n;
}

// Folders set for one test, reset afterwards.
class FontLookup : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without a valid folder the paths below would point somewhere else.
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("res");
        QDir(m_dir.path()).mkpath("docs");
        m_res = m_dir.filePath("res");
        m_docs = m_dir.filePath("docs");
        fitz::setFontFolders(m_res.toStdString(), m_docs.toStdString());
    }
    // The folders are a shared setting outside the fixture, so they are cleared before m_dir is
    // deleted; otherwise later tests would look into a folder that is gone.
    void TearDown() override { fitz::setFontFolders(std::string(), std::string()); }

    // Makes a symbolic link, which succeeds even when the target does not exist. A failed
    // assertion in here ends this helper, not the calling test.
    void link(const QString &target, const QString &name)
    {
        ASSERT_TRUE(QFile::link(target, name)) << name.toStdString();
    }

    // Holds copies, because the font is dropped before lookup returns.
    struct Found
    {
        bool found = false;
        std::string family;
        bool substitute = false;
    };

    // C values only in the fz_try frame.
    static fz_font *load(fz_context *ctx, const char *name) noexcept
    {
        fz_font *font = nullptr;
        fz_var(font);
        // The three zeros ask for neither bold nor italic and do not insist on exact metrics.
        fz_try(ctx) { font = fz_load_system_font(ctx, name, 0, 0, 0); }
        // An error counts as not found, so callers have one case to handle.
        fz_catch(ctx) { font = nullptr; }
        return font;
    }

    Found lookup(const char *name)
    {
        fitz::ThreadContext ctx;
        Found f;
        fz_font *font = load(ctx.get(), name);
        if (font) {
            f.found = true;
            auto face = static_cast<FT_Face>(fz_font_ft_face(ctx.get(), font));
            // FreeType may leave the family name null, and a std::string must not be built from
            // that.
            f.family = face && face->family_name ? face->family_name : "";
            f.substitute = fz_font_flags(font)->ft_substitute;
            // Comes last, since the face and the flags belong to the font.
            fz_drop_font(ctx.get(), font);
        }
        return f;
    }

    QTemporaryDir m_dir;
    QString m_res;
    QString m_docs;
};

// The two DejaVu files have different family names, so a test can tell which one was picked. They
// are used without an existence check, while the test with the CJK collection skips when that is
// missing.
const QString kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const QString kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const QString kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

TEST_F(FontLookup, ResourceFileByNameMarkedAsSubstitute)
{
    // Verdana has no rule of its own, so it is looked for in the fallback file 2072.dat.
    link(kDejaVuSans, m_res + "/2072.dat");
    const Found f = lookup("Verdana");
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.family, "DejaVu Sans");
    EXPECT_TRUE(f.substitute);
}

TEST_F(FontLookup, SecondFaceForNSimSun)
{
    if (!QFile::exists(kNotoCjk))
        GTEST_SKIP() << "no CJK collection installed";
    link(kNotoCjk, m_res + "/2073.dat");
    const Found song = lookup("SimSun");
    const Found nsong = lookup("NSimSun");
    ASSERT_TRUE(song.found);
    ASSERT_TRUE(nsong.found);
    EXPECT_NE(song.family, nsong.family);   // face 0 and face 1 of one collection
}

TEST_F(FontLookup, StandardFourteenLeftToBuiltIns)
{
    // The fallback file is there and would serve any other name, so finding nothing shows that
    // these names are left alone.
    link(kDejaVuSans, m_res + "/2072.dat");
    EXPECT_FALSE(lookup("Helvetica").found);
    EXPECT_FALSE(lookup("Arial,Bold").found);
}

TEST_F(FontLookup, DocumentsFolderFileWhenNoResource)
{
    // The resource folder stays empty here; the file is then found by the font's name with .ttf
    // added.
    link(kDejaVuSerif, m_docs + "/Verdana.ttf");
    const Found f = lookup("Verdana");
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.family, "DejaVu Serif");
    EXPECT_FALSE(lookup("Tahoma").found);   // nothing anywhere: MuPDF's own substitutes
}

TEST_F(FontLookup, NameCannotReachOutsideTheDocumentsFolder)
{
    // The file really exists one level above the documents folder, so a name joined to the path
    // unchanged would find it.
    link(kDejaVuSerif, m_dir.filePath("escape.ttf"));
    EXPECT_FALSE(lookup("../escape").found);
}

TEST_F(FontLookup, DamagedResourceFileFallsThrough)
{
    QFile bad(m_res + "/2072.dat");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a font");
    // Closed before the lookup, so the bytes are on disk when the file is read.
    bad.close();
    EXPECT_FALSE(lookup("Verdana").found);
}

// The rightmost inked column of a rendering, -1 for a blank one.
int rightmostInk(const QImage &img)
{
    // Goes column by column from the right and stops at the first pixel darker than middle grey,
    // so faint edge smoothing does not count.
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 128)
                return x;
    return -1;
}

// A wide face standing in for a narrow font is squeezed to the declared widths, so glyphs do
// not run into each other.
TEST_F(FontLookup, SubstituteGlyphsFitDeclaredWidths)
{
    link(kDejaVuSans, m_res + "/2072.dat");
    // One width for each code from 65 to 90, A to Z. 250 thousandths of the 100 point size are 25
    // points.
    const QByteArray widths = "[" + QByteArray("250 ").repeated(26) + "]";
    // Objects 5 and 6 are the font and its descriptor. The descriptor names no font file, which
    // sends the loader looking for a substitute.
    const QString path = fixtures::onePagePdf(
        m_dir.path(), "narrow.pdf", "BT /F1 100 Tf 10 30 Td (MMMM) Tj ET",
        "<< /Font << /F1 5 0 R >> >>",
        {"<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /FirstChar 65 /LastChar 90 "
         "/Widths " + widths + " /FontDescriptor 6 0 R /Encoding /WinAnsiEncoding >>",
         "<< /Type /FontDescriptor /FontName /Verdana /Flags 32 /FontBBox [0 -200 1000 900] "
         "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"},
        300, 150);
    const QImage ours = fixtures::renderPainter(path, 0, 1.0f);
    ASSERT_FALSE(ours.isNull());
    const int right = rightmostInk(ours);
    // The text starts at 10, so this rules out a blank page, for which the result would be −1.
    ASSERT_GT(right, 10);
    // Four advances of 25 points from x = 10; unfitted DejaVu capitals would reach past 150.
    EXPECT_LE(right, 125);
}

// A standard 14 alias is drawn with MuPDF's built-in face even when resource fonts exist.
TEST_F(FontLookup, StandardAliasDrawsLikeTheBuiltIn)
{
    // A serif face, so that wrong use of the resource file would look clearly different from the
    // built-in sans serif.
    link(kDejaVuSerif, m_res + "/2072.dat");
    // Each page needs its own file name because they share one folder. The font dictionary sits
    // directly in the resources and declares no widths.
    auto page = [&](const char *name, const char *file) {
        return fixtures::onePagePdf(
            m_dir.path(), file, "BT /F1 30 Tf 5 30 Td (Rag) Tj ET",
            QByteArray("<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /") + name
                + " /Encoding /WinAnsiEncoding >> >> >>",
            {}, 100, 60);
    };
    const QImage alias = fixtures::renderPainter(page("Arial,Bold", "alias.pdf"), 0, 2.0f);
    const QImage builtin = fixtures::renderPainter(page("Helvetica-Bold", "builtin.pdf"), 0, 2.0f);
    // The counter-example: the same text in a name that does take the resource file, which shows
    // that the comparison can tell the faces apart.
    const QImage other = fixtures::renderPainter(page("Verdana", "other.pdf"), 0, 2.0f);
    ASSERT_FALSE(alias.isNull());
    // 60 dB allows for tiny differences in a few pixels; identical images would give 99.
    EXPECT_GE(fixtures::psnr(alias, builtin), 60.0);
    EXPECT_LT(fixtures::psnr(other, builtin), 30.0);   // Verdana took the resource face
}

} // namespace
