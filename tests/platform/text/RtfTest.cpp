// SPDX-License-Identifier: AGPL-3.0-or-later
// The RTF codec: what notes store must come back unchanged through write and read, documents
// of other writers must read with their formatting, and damaged input must never crash.
#include "TextTestHelpers.h"

#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <QSizeF>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace TextAttribute;

// Gives a braced list a concrete type, so that a case can write attrs({{Bold, true}}) where a
// QVariantMap is wanted.
QVariantMap attrs(std::initializer_list<std::pair<const QString, QVariant>> list)
{
    return QVariantMap(list);
}

// A small PNG made here, with a colour per picture so two pictures differ.
QByteArray smallPng(const QColor &color, int width = 3, int height = 2)
{
    // The image is encoded through a buffer that writes into the byte array, so the result is a
    // complete PNG file with its signature, not raw pixels. Width and height are in pixels; the
    // size in points is given separately, through picture().
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the attributes of one picture character. The map is taken by value, so the caller's copy
// stays as it was, and data or size already in it are replaced by the two arguments. The size is
// in points and need not match the pixels of the PNG.
QVariantMap picture(const QByteArray &png, QSizeF points, QVariantMap more = {})
{
    more.insert(Rtf::PictureData, png);
    more.insert(Rtf::PictureSize, points);
    return more;
}

// ---- Round trips: string -> RTF -> string ------------------------------------------------

struct RoundTripCase
{
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores; it must also be unique within the table.
    const char *name;
    // A function instead of a finished string: the test body calls it, so pictures and strings are
    // built when the case runs and not while the table is being registered.
    std::function<AttributedString()> make;
};
TEXTTEST_PRINT_AS_NAME(RoundTripCase)

class RtfRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

// Goes from string to RTF and back, then writes the result once more. Equality of the strings
// shows that nothing was lost, and equality of the bytes shows that the string read back leads the
// writer to the same output.
TEST_P(RtfRoundTrip, PreservesTextAndAttributes)
{
    const AttributedString original = GetParam().make();
    const QByteArray rtf = Rtf::write(original);

    // The cast matters where char is signed: a byte such as 0xe9 would be negative there, hence
    // below 0x80, and would slip through the comparison.
    for (char c : rtf)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "writer must emit 7-bit ASCII";

    // The report catches what equality alone would miss: output that the reader had to mend on the
    // way to the right string.
    Rtf::ReadReport report;
    const Result<AttributedString> read = Rtf::read(rtf, &report);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    EXPECT_FALSE(report.repaired) << report.problems.join(u'\n').toStdString();
    EXPECT_EQ(*read, original) << rtf.toStdString();
    // Deterministic: the same string always gives the same bytes.
    EXPECT_EQ(Rtf::write(*read), rtf);
}

// Each string is chosen so that neighbouring runs differ in some attribute. This tests that
// formatting is switched off again as well as on, because an attribute leaking into the next run
// makes the strings unequal.
INSTANTIATE_TEST_SUITE_P(
    Attributes, RtfRoundTrip,
    testing::Values(
        RoundTripCase{"empty", [] { return AttributedString(); }},
        RoundTripCase{"plain", [] { return AttributedString(QStringLiteral("Just text.")); }},
        RoundTripCase{"picture",
                      [] {
                          // RTF measures pictures in twips, 20 to the point, so 1.5 by 1 points is
                          // 30 by 20 and comes back exact. A size that is no whole number of twips
                          // could not be compared for equality this way.
                          AttributedString s(QStringLiteral("See "));
                          s.append(QString(QChar::ObjectReplacementCharacter),
                                   picture(smallPng(Qt::red), QSizeF(1.5, 1)));
                          s.append(QStringLiteral(" here"));
                          return s;
                      }},
        RoundTripCase{"picturesSideBySideAndFormatted",
                      [] {
                          // Two object characters in a row, each with its own data, must stay two
                          // pictures. The second one is bold as well, so picture data and
                          // character formatting have to live together in one run.
                          AttributedString s;
                          // A large picture spans many hex lines.
                          s.append(QString(QChar::ObjectReplacementCharacter),
                                   picture(smallPng(Qt::blue, 90, 70), QSizeF(45, 35)));
                          s.append(QString(QChar::ObjectReplacementCharacter),
                                   picture(smallPng(Qt::green), QSizeF(12.5, 8),
                                           attrs({{Bold, true}})));
                          s.append(QStringLiteral("\ncaption"), attrs({{Italic, true}}));
                          return s;
                      }},
        RoundTripCase{"boldItalic",
                      [] {
                          AttributedString s(QStringLiteral("bold "), attrs({{Bold, true}}));
                          s.append(QStringLiteral("both"), attrs({{Bold, true}, {Italic, true}}));
                          s.append(QStringLiteral(" italic"), attrs({{Italic, true}}));
                          return s;
                      }},
        RoundTripCase{
            "underlineKinds",
            [] {
                // The low values are whole styles, while 257 (0x101), 0x201 and 0x8001 add a
                // higher bit to the 1 of the single line. The colour belongs to the dotted run
                // alone and must not reach the double one after it.
                AttributedString s(QStringLiteral("single"), attrs({{UnderlineStyle, 1}}));
                s.append(QStringLiteral("dotted"),
                         attrs({{UnderlineStyle, 257}, {UnderlineColor, QColor(0, 0, 255)}}));
                s.append(QStringLiteral("double"), attrs({{UnderlineStyle, 9}}));
                s.append(QStringLiteral("thick"), attrs({{UnderlineStyle, 2}}));
                s.append(QStringLiteral("dash"), attrs({{UnderlineStyle, 0x201}}));
                s.append(QStringLiteral("words"), attrs({{UnderlineStyle, 0x8001}}));
                return s;
            }},
        RoundTripCase{"strikethrough",
                      [] {
                          // Single and double strikethrough are the numbers 1 and 9, which the
                          // reader yields for \strike and \striked1. Adjacent runs with different
                          // values must not be merged.
                          AttributedString s(QStringLiteral("gone"), attrs({{Strikethrough, 1}}));
                          s.append(QStringLiteral("twice"), attrs({{Strikethrough, 9}}));
                          return s;
                      }},
        RoundTripCase{
            "fontsAndSizes",
            [] {
                AttributedString s(
                    QStringLiteral("Times 14 "),
                    attrs({{FontFamily, QStringLiteral("Times")}, {FontSize, 14.0}}));
                // RTF gives font sizes in half-points, so 10.5 is stored as 21; a writer that
                // rounded to whole points would fail here. This run also drops the family of the
                // one before it, and the next drops the size.
                s.append(QStringLiteral("half 10.5 "), attrs({{FontSize, 10.5}}));
                s.append(QStringLiteral("Helvetica"),
                         attrs({{FontFamily, QStringLiteral("Helvetica")}}));
                s.append(
                    QStringLiteral(" Noto Sans CJK"),
                    attrs({{FontFamily, QStringLiteral("Noto Sans CJK SC")}, {FontSize, 24.0}}));
                // A family name outside ASCII has to be escaped inside the font table too, or the
                // 7-bit check of the test fails.
                s.append(QStringLiteral(" song"), attrs({{FontFamily, QStringLiteral("宋体")}}));
                return s;
            }},
        RoundTripCase{"colours",
                      [] {
                          // The foreground stays red across the first two runs while a background
                          // is added, then the background goes and the foreground turns grey. The
                          // two colours must therefore be tracked independently of each other.
                          AttributedString s(QStringLiteral("red"),
                                             attrs({{ForegroundColor, QColor(255, 0, 0)}}));
                          s.append(QStringLiteral(" on yellow"),
                                   attrs({{ForegroundColor, QColor(255, 0, 0)},
                                          {BackgroundColor, QColor(255, 255, 0)}}));
                          s.append(QStringLiteral(" grey"),
                                   attrs({{ForegroundColor, QColor(0x80, 0x80, 0x80)}}));
                          return s;
                      }},
        RoundTripCase{"cjk",
                      [] {
                          return AttributedString(QStringLiteral("漢字とかな、한국어"),
                                                  attrs({{Bold, true}}));
                      }},
        RoundTripCase{"emojiAstral",
                      [] {
                          AttributedString s(QStringLiteral("smile 😀 "));
                          s.append(QStringLiteral("𝄞 clef"), attrs({{Italic, true}}));
                          return s;
                      }},
        RoundTripCase{"accentedLatin",
                      [] { return AttributedString(QStringLiteral("café naïve Ærø €5 ÿ")); }},
        RoundTripCase{"escapedSpecials",
                      [] {
                          // Braces and the backslash are RTF syntax and need escaping in text. The
                          // semicolon ends an entry in the font and colour tables but is an
                          // ordinary character here.
                          return AttributedString(QStringLiteral("a {brace} \\back\\ ; \"q\""),
                                                  attrs({{Bold, true}}));
                      }},
        RoundTripCase{"paragraphsAndAlignment",
                      [] {
                          // Alignment belongs to a paragraph, so the runs of one paragraph share
                          // it, its newline included: "centred " and "bold\n" both carry it. The
                          // first paragraph has none, which must stay distinct from an explicit
                          // left alignment.
                          AttributedString s(QStringLiteral("left\n"));
                          s.append(QStringLiteral("centred "),
                                   attrs({{Alignment, int(TextAlignment::Center)}}));
                          s.append(QStringLiteral("bold\n"),
                                   attrs({{Alignment, int(TextAlignment::Center)}, {Bold, true}}));
                          s.append(QStringLiteral("right\n"),
                                   attrs({{Alignment, int(TextAlignment::Right)}}));
                          s.append(QStringLiteral("justified\n"),
                                   attrs({{Alignment, int(TextAlignment::Justified)}}));
                          // The leading newline is an empty paragraph of its own. It has no
                          // alignment, so the justified setting of the paragraph before it must be
                          // reset even though there is no text to carry the change.
                          s.append(QStringLiteral("\nafter empty"));
                          return s;
                      }},
        RoundTripCase{"boldParagraphEnd",
                      [] {
                          // The newlines are bold too, and the run reaches past the last of them.
                          // If bold ended with the visible text, the newline would return as a run
                          // without attributes and the strings would differ.
                          AttributedString s(QStringLiteral("one\ntwo\n"), attrs({{Bold, true}}));
                          s.append(QStringLiteral("three"));
                          return s;
                      }},
        RoundTripCase{"tabsLineBreaksAndControls",
                      [] {
                          // The line separator breaks a line without ending the paragraph, so it
                          // must not turn into a newline. The no-break space and the form feed
                          // must also come back as themselves and not as plain spaces.
                          return AttributedString(QStringLiteral("a\tb") + QChar::LineSeparator +
                                                  QStringLiteral("c\u00a0d") + QChar(0x0c) +
                                                  QStringLiteral("e"));
                      }},
        RoundTripCase{"link",
                      [] {
                          // The first link has an underline and the second has none, so a link
                          // must neither imply an underline nor remove one. The second target
                          // holds a quote and a backslash: the quote would otherwise end the
                          // quoted argument of HYPERLINK, and the backslash would start an escape.
                          AttributedString s(QStringLiteral("see "));
                          s.append(QStringLiteral("the note"),
                                   attrs({{Link, QStringLiteral("corvanelle3app://note/AB-12")},
                                          {UnderlineStyle, 1}}));
                          s.append(QStringLiteral(" and "));
                          s.append(QStringLiteral("quoted"),
                                   attrs({{Link, QStringLiteral("https://x.test/a\"b\\c?q=1")}}));
                          return s;
                      }},
        RoundTripCase{"excerptEmphasis",
                      [] {
                          // How excerpts mark emphasis: bold italic, dotted underline in the
                          // mask colour, raised by a tenth of the font size.
                          AttributedString s(
                              QStringLiteral("The "),
                              attrs({{FontFamily, QStringLiteral("Georgia")}, {FontSize, 15.0}}));
                          s.append(QStringLiteral("key words"),
                                   attrs({{FontFamily, QStringLiteral("Georgia")},
                                          {FontSize, 15.0},
                                          {Bold, true},
                                          {Italic, true},
                                          {UnderlineStyle, 257},
                                          {UnderlineColor, QColor(0x33, 0x66, 0xcc)},
                                          {BaselineOffset, 1.5}}));
                          s.append(
                              QStringLiteral(" matter."),
                              attrs({{FontFamily, QStringLiteral("Georgia")}, {FontSize, 15.0}}));
                          return s;
                      }}),
    [](const auto &info) { return std::string(info.param.name); });

// An attribute that RTF has no place for is left out without failing the write, so this string
// does not survive a round trip unchanged. The description shows that bold on the same run is
// unaffected.
TEST(RtfWrite, DropsCustomAttributesKeepsStandardOnes)
{
    AttributedString s(QStringLiteral("x"),
                       attrs({{Bold, true}, {QStringLiteral("char_page"), 3}}));
    const Result<AttributedString> read = Rtf::read(Rtf::write(s));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(texttest::describe(*read), QStringLiteral("[x|bold=true]"));
}

TEST(RtfPicture, WithoutSizeShowsOnePointPerPixel)
{
    const QByteArray png = smallPng(Qt::red, 4, 3);
    // No PictureSize here, so the writer has to take the size from the PNG itself.
    AttributedString s(QString(QChar::ObjectReplacementCharacter), {{Rtf::PictureData, png}});
    const QByteArray rtf = Rtf::write(s);
    // The goal size is in twips: 4 pixels at one point each are 4 * 20 = 80, and 3 pixels are 60.
    // The plain pixel counts stand in \picw and \pich.
    EXPECT_TRUE(rtf.contains("{\\pict\\pngblip\\picw4\\pich3\\picwgoal80\\pichgoal60\n"))
        << rtf.toStdString();
    const Result<AttributedString> read = Rtf::read(rtf);
    ASSERT_TRUE(read.ok());
    // The string read back has a size the source lacked, since the goal size in the file becomes
    // an attribute. Later writes therefore carry an explicit size of 4 by 3 points.
    EXPECT_EQ(read->attributesAt(0), picture(png, QSizeF(4, 3)));
}

struct ForeignPictureCase
{
    const char *name;
    const char *rtf; // "%1" stands for the hex digits of a small PNG
    // Whether an object character with the picture is expected between "a" and "b"; if not, the
    // two letters must meet with no placeholder left between them.
    bool kept;
};
TEXTTEST_PRINT_AS_NAME(ForeignPictureCase)
class RtfForeignPicture : public testing::TestWithParam<ForeignPictureCase>
{
};

// Pictures of other writers: PNG ones read, other kinds and broken data leave only the text.
TEST_P(RtfForeignPicture, KeepsPngOnly)
{
    const ForeignPictureCase &c = GetParam();
    const QByteArray png = smallPng(Qt::red);
    // Cases without the marker pass through unchanged. The PNG goes in as lower-case hex on a
    // single line, without the line breaks a writer may put between digits.
    const Result<AttributedString> read =
        Rtf::read(QByteArray(c.rtf).replace("%1", png.toHex()));
    ASSERT_TRUE(read.ok());
    // Reading succeeds for each of these cases, since a picture that cannot be used costs the
    // picture and not the document.
    const QString expected =
        c.kept ? QStringLiteral("a") + QChar(QChar::ObjectReplacementCharacter) + u'b'
               : QStringLiteral("ab");
    EXPECT_EQ(read->string(), expected);
    if (c.kept) {
        // Index 1 is the object character right after "a". Comparing the bytes proves that the hex
        // was decoded in full, which the text alone would not show.
        EXPECT_EQ(read->attributeAt(Rtf::PictureData, 1).toByteArray(), png);
    }
}

// The word \pngblip is not enough: "pngNotPng" has it, but its bytes are no PNG and are dropped.
// "unclosed" breaks off after three bytes of data and also lacks the brace that closes the
// document. "insideShape" holds a good PNG, yet the group around it is marked with \* and is
// skipped as a whole, picture included.
INSTANTIATE_TEST_SUITE_P(
    Pictures, RtfForeignPicture,
    testing::Values(
        ForeignPictureCase{"png", "{\\rtf1 a{\\pict\\pngblip\\picscalex100\n%1}b}", true},
        ForeignPictureCase{"metafile", "{\\rtf1 a{\\pict\\wmetafile8 0102abcd}b}", false},
        ForeignPictureCase{"pngNotPng", "{\\rtf1 a{\\pict\\pngblip 0102abcd}b}", false},
        ForeignPictureCase{"unclosed", "{\\rtf1 a{\\pict\\pngblip 89504e}b", false},
        ForeignPictureCase{"insideShape", "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip %1}}b}",
                           false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RtfWrite, HeaderIsPlainStandardRtf)
{
    const QByteArray rtf = Rtf::write(AttributedString(QStringLiteral("é")));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"));
    // The font table names Helvetica although the string sets no family. It is the default font of
    // the file, and the reader does not turn it into an attribute; otherwise unformatted text
    // would come back with a family and the round trips would fail.
    EXPECT_TRUE(rtf.contains("{\\fonttbl{\\f0\\fnil Helvetica;}}"));
    EXPECT_TRUE(rtf.contains("\\u233?"));
    EXPECT_TRUE(rtf.trimmed().endsWith('}'));
}

// ---- Documents from other writers -------------------------------------------------------

struct ReadCase
{
    const char *name;
    const char *rtf;
    const char *expected; // texttest::describe of the result
};
TEXTTEST_PRINT_AS_NAME(ReadCase)

class RtfRead : public testing::TestWithParam<ReadCase>
{
};

// Compares the description of all runs, so borders and attributes are checked together with the
// text. The report must stay free of repairs, which means that unknown words and skipped
// destinations count as normal input, not as damage.
TEST_P(RtfRead, ReadsTextAndFormatting)
{
    const ReadCase &c = GetParam();
    Rtf::ReadReport report;
    // The conversion stops at the first zero byte, so a case of this table cannot contain one.
    const Result<AttributedString> read = Rtf::read(QByteArray(c.rtf), &report);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    EXPECT_FALSE(report.repaired) << report.problems.join(u'\n').toStdString();
    EXPECT_EQ(texttest::describe(*read), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, RtfRead,
    testing::Values(
        ReadCase{"accentByHexEscape", R"({\rtf1\ansi caf\'e9 \'80\'96})", "[café €–|]"},
        ReadCase{"accentByUnicodeWithFallback", R"({\rtf1\ansi caf\u233?s})", "[cafés|]"},
        ReadCase{"unicodeSkipTwo", R"({\rtf1\uc2 \u26085\'93\'fa!})", "[日!|]"},
        ReadCase{"unicodeSkipZero", R"({\rtf1\uc0\u26085 x})", "[日x|]"},
        ReadCase{"fallbackSkipEndsAtGroup", R"({\rtf1\uc3 {\u233}ab})", "[éab|]"},
        ReadCase{"negativeUnicodeAndSurrogates", R"({\rtf1 \u-10179?\u-8704? \u-3?})",
                 "[😀 \xEF\xBF\xBD|]"},
        ReadCase{"escapes", R"({\rtf1 \{x\}\\ \~\_\-})", "[{x}\\ \xC2\xA0\xE2\x80\x91\xC2\xAD|]"},
        ReadCase{"paragraphsAndBackslashNewline", "{\\rtf1 a\\par b\\\nc\\line d\\tab e}",
                 "[a\nb\nc\xE2\x80\xA8"
                 "d\te|]"},
        ReadCase{"sourceLineEndsAreNotText", "{\\rtf1 a\r\nb\nc}", "[abc|]"},
        ReadCase{"groupsRestoreState", R"({\rtf1 a{\b b{\i c}d}e\b f\b0 g})",
                 "[a|][b|bold=true][c|bold=true,italic=true][d|bold=true][e|][f|bold=true][g|]"},
        ReadCase{"plainResetsCharacterFormatting", R"({\rtf1\b\i\ul x\plain y})",
                 "[x|bold=true,italic=true,underlineStyle=1][y|]"},
        ReadCase{"underlineOffVariants", R"({\rtf1\ul a\ul0 b\uld c\ulnone d})",
                 "[a|underlineStyle=1][b|][c|underlineStyle=257][d|]"},
        ReadCase{
            "fontTableWithEntriesAndPanose",
            R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman\fcharset0{\*\panose 02020603050405020304}Times New Roman;}{\f1\fswiss Arial{\*\falt Helv};}}\f1\fs20 x\f0 y\f7 z})",
            "[x|fontFamily=Arial,fontSize=10][y|fontFamily=Times New Roman,fontSize=10]"
            "[z|fontSize=10]"},
        ReadCase{"fontTableWithoutEntryGroups",
                 R"({\rtf1{\fonttbl\f0\fswiss\fcharset0 Helvetica;\f1\fnil Menlo-Regular;}\f1 x})",
                 "[x|fontFamily=Menlo-Regular]"},
        ReadCase{
            "colourTableAutoAndIndexes",
            R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green128\blue0;}\cf1 r\cf2\cb1 g\cf0\highlight0 a\cf9 n})",
            "[r|foregroundColor=#ffff0000][g|backgroundColor=#ffff0000,"
            "foregroundColor=#ff008000][an|]"},
        ReadCase{"colourTableWithRealEntryZero", R"({\rtf1{\colortbl\red0\green0\blue255;}\cf0 b})",
                 "[b|foregroundColor=#ff0000ff]"},
        ReadCase{
            "skippedDestinations",
            R"({\rtf1{\info{\title T}{\author A}}{\stylesheet{\s0 Normal;}}{\*\generator W;}{\*\unknownthing zz}{\pict\pngblip 89504e47}{\header H}keep{\*\bkmkstart x}{\unknownword kept}})",
            "[keepkept|]"},
        ReadCase{"binaryDataSkipped", "{\\rtf1 a{\\*\\blob\\bin3 }}x}b}", "[ab|]"},
        ReadCase{
            "hyperlinkField",
            R"({\rtf1 see {\field{\*\fldinst{HYPERLINK "https://example.test/p?a=1" }}{\fldrslt{\ul link}}} end})",
            "[see |][link|link=https://example.test/p?a=1,underlineStyle=1][ end|]"},
        ReadCase{"hyperlinkAnchorSwitch",
                 R"({\rtf1{\field{\*\fldinst HYPERLINK \\l "sec2"}{\fldrslt go}}})",
                 "[go|link=#sec2]"},
        ReadCase{"otherFieldKeepsResultOnly", R"({\rtf1{\field{\*\fldinst PAGE}{\fldrslt 7}}})",
                 "[7|]"},
        ReadCase{"paragraphAlignmentAtParagraphEnd", R"({\rtf1 a\qc b\par\pard c\par\qr d})",
                 "[ab\n|alignment=1][c\n|][d|alignment=2]"},
        ReadCase{"rawUtf8Bytes", "{\\rtf1 caf\xC3\xA9 \xE6\x97\xA5}", "[café 日|]"},
        ReadCase{"rawCp1252Bytes", "{\\rtf1 caf\xE9 \x93q\x94}", "[café “q”|]"},
        ReadCase{"cocoaStyle",
                 "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n\\cocoatextscaling0\\cocoaplatform0"
                 "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;\\f1\\fnil\\fcharset0 "
                 "HelveticaNeue-Medium;}\n{\\colortbl;\\red255\\green255\\blue255;"
                 "\\red251\\green2\\blue7;}\n{\\*\\expandedcolortbl;;\\cssrgb\\c100000\\c0\\c0;}\n"
                 "\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400"
                 "\\viewkind0\n\\pard\\tx566\\tx1133\\pardirnatural\\partightenfactor0\n\n"
                 "\\f0\\fs24 \\cf2 Red \\f1\\b Medium\\\n\\f0\\b0 \\cf0 next}",
                 "[Red |fontFamily=Helvetica,fontSize=12,foregroundColor=#fffb0207]"
                 "[Medium\n|bold=true,fontFamily=HelveticaNeue-Medium,fontSize=12,"
                 "foregroundColor=#fffb0207][next|fontFamily=Helvetica,fontSize=12]"},
        ReadCase{"strikeAndBaseline",
                 R"({\rtf1\strike s\strike0\striked1 d\striked0\up4 u\dn3 n\up0 x})",
                 "[s|strikethrough=1][d|strikethrough=9][u|baselineOffset=2][n|baselineOffset=-1.5]"
                 "[x|]"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Damaged input ----------------------------------------------------------------------

enum class Outcome { Fails, Repaired, Clean };

struct DamageCase
{
    const char *name;
    // Returns a byte array instead of a C string, so an input can contain zero bytes or be
    // assembled by repetition.
    std::function<QByteArray()> make;
    // Fails means no string at all, Repaired a string plus reported problems, and Clean a string
    // without any. A change that makes the reader stricter or more lenient shows up here even
    // where the text stays the same.
    Outcome outcome;
    const char *text; // expected plain text when the read succeeds
};
TEXTTEST_PRINT_AS_NAME(DamageCase)

class RtfDamage : public testing::TestWithParam<DamageCase>
{
};

// The outcome is checked first and the text last. Both successful outcomes fall out of the switch
// to the shared comparison at the end.
TEST_P(RtfDamage, FailsCleanlyOrRepairs)
{
    const DamageCase &c = GetParam();
    Rtf::ReadReport report;
    const Result<AttributedString> read = Rtf::read(c.make(), &report);
    switch (c.outcome) {
    case Outcome::Fails:
        ASSERT_FALSE(read.ok());
        // An error has to say something, as its message is what a caller can show.
        EXPECT_FALSE(read.error().message.isEmpty());
        // Leaves the test instead of the switch: a failed read holds no string, and the comparison
        // below would access it.
        return;
    case Outcome::Repaired:
        ASSERT_TRUE(read.ok());
        EXPECT_TRUE(report.repaired);
        // The flag and the list of problems must agree; a repair without an explanation is a
        // failure.
        EXPECT_FALSE(report.problems.isEmpty());
        break;
    case Outcome::Clean:
        ASSERT_TRUE(read.ok());
        EXPECT_FALSE(report.repaired);
        break;
    }
    EXPECT_EQ(read->string(), QString::fromUtf8(c.text));
}

// Joins the head, the given number of copies and the tail. With the default tail nothing is
// closed, so 100000 copies of "{" give a document that does nothing but nest deeper.
QByteArray repeated(const char *part, int times, const char *head = "{\\rtf1 ",
                    const char *tail = "")
{
    QByteArray out(head);
    for (int i = 0; i < times; ++i)
        out += part;
    return out + tail;
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, RtfDamage,
    testing::Values(
        DamageCase{"empty", [] { return QByteArray(); }, Outcome::Fails, ""},
        DamageCase{"plainText", [] { return QByteArray("hello"); }, Outcome::Fails, ""},
        DamageCase{"htmlNotRtf", [] { return QByteArray("<b>x</b>"); }, Outcome::Fails, ""},
        DamageCase{"leadingWhitespaceAllowed", [] { return QByteArray("\r\n {\\rtf1 ok}"); },
                   Outcome::Clean, "ok"},
        DamageCase{"missingClosingBraces", [] { return QByteArray("{\\rtf1 abc{\\b def"); },
                   Outcome::Repaired, "abcdef"},
        DamageCase{"truncatedInControlWord", [] { return QByteArray("{\\rtf1 ab\\"); },
                   Outcome::Repaired, "ab"},
        DamageCase{"truncatedHexEscape", [] { return QByteArray("{\\rtf1 ab\\'e"); },
                   Outcome::Repaired, "abe"},
        DamageCase{"badHexEscape", [] { return QByteArray("{\\rtf1 a\\'zzb}"); }, Outcome::Repaired,
                   "azzb"},
        DamageCase{"unicodeOutOfRange", [] { return QByteArray("{\\rtf1 a\\u99999?b}"); },
                   Outcome::Repaired,
                   "a\xEF\xBF\xBD"
                   "b"},
        DamageCase{"unicodeWithoutNumber", [] { return QByteArray("{\\rtf1 a\\u b}"); },
                   Outcome::Repaired, "ab"},
        DamageCase{"loneLowSurrogate", [] { return QByteArray("{\\rtf1 a\\u-8704?b}"); },
                   Outcome::Repaired,
                   "a\xEF\xBF\xBD"
                   "b"},
        DamageCase{"highSurrogateAtEnd", [] { return QByteArray("{\\rtf1 a\\u-10179?}"); },
                   Outcome::Repaired, "a\xEF\xBF\xBD"},
        DamageCase{"highSurrogateBeforeParagraph",
                   [] { return QByteArray("{\\rtf1 \\u-10179?\\par x}"); }, Outcome::Repaired,
                   "\xEF\xBF\xBD\nx"},
        DamageCase{
            "enormousNumbers",
            [] { return QByteArray("{\\rtf1\\fs99999999999999999999999 a\\f-99999999999 b}"); },
            Outcome::Repaired, "ab"},
        DamageCase{"hugeSkipCount",
                   [] { return QByteArray("{\\rtf1{\\uc2147483647\\u233 abc}d}"); }, Outcome::Clean,
                   "\xC3\xA9"
                   "d"},
        DamageCase{"hugeBinaryLength", [] { return QByteArray("{\\rtf1 a\\bin2147483647 xyz}"); },
                   Outcome::Repaired, "a"},
        DamageCase{"extraClosingBracesIgnored",
                   [] { return QByteArray("{\\rtf1 a}}}b{\\rtf1 c}"); }, Outcome::Clean, "a"},
        DamageCase{"deepNestingRefused", [] { return repeated("{", 100000); }, Outcome::Fails, ""},
        DamageCase{"nestingAtLimitReads",
                   [] {
                       // The document's own group counts as one level, so one brace fewer is
                       // repeated to land exactly on the limit, while the tail closes all
                       // maxGroupDepth groups. One more level is beyond what this case covers.
                       return repeated("{", Rtf::maxGroupDepth - 1, "{\\rtf1 ",
                                       "x" + QByteArray(Rtf::maxGroupDepth, '}'));
                   },
                   Outcome::Clean, "x"},
        DamageCase{"longControlWord",
                   [] { return "{\\rtf1 \\" + QByteArray(100000, 'a') + " ok}"; }, Outcome::Clean,
                   "ok"},
        DamageCase{"controlCharactersDropped",
                   [] {
                       // The length is needed because of the zero byte: 7 characters up to the
                       // space, then "a", three control bytes, "b" and the brace make 13. The
                       // literal is split so that "b" is not read as a further digit of \x00.
                       return QByteArray("{\\rtf1 a\x01\x02\x00"
                                         "b}",
                                         13);
                   },
                   Outcome::Clean, "ab"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RtfDamage, ManyGroupsReadInFull)
{
    // Large, flat input reads completely: the group stack is iterative and bounded.
    const QByteArray rtf = repeated("{\\b a}{\\i b}", 20000, "{\\rtf1 ", "}");
    const Result<AttributedString> read = Rtf::read(rtf);
    ASSERT_TRUE(read.ok());
    // Each of the 20000 copies adds "a" and "b", hence 40000 characters.
    EXPECT_EQ(read->length(), 40000);
    // Bold and italic alternate, so no two neighbours share their attributes and each character
    // keeps a run of its own.
    EXPECT_EQ(read->runs().size(), 40000);
}

TEST(RtfDamage, MutatedDocumentsNeverCrash)
{
    // Bytes of a real document flipped, cut and duplicated at random (fixed seed): every
    // result must be an error or a string whose runs cover it.
    AttributedString source(QStringLiteral("Héllo "),
                            attrs({{Bold, true}, {ForegroundColor, QColor(Qt::red)}}));
    source.append(QStringLiteral("wörld 😀\n"), attrs({{Link, QStringLiteral("https://a.test")}}));
    source.append(QStringLiteral("漢字 {x}"),
                  attrs({{FontFamily, QStringLiteral("Serif")}, {UnderlineStyle, 257}}));
    const QByteArray good = Rtf::write(source);
    // Mostly characters with a meaning in RTF, so that a replaced byte tends to change the
    // structure and not just a letter. The last two are bytes the writer never emits, being above
    // 7 bits.
    const char alphabet[] = "{}\\'*0123456789-uU ;abfx\x80\xff";
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bad = good;
        // One to six edits, applied one after another to the same copy.
        const int edits = 1 + int(rng.bounded(6));
        // A cut at position 0 empties the array, after which there is no position left to draw;
        // the loop ends, and the empty input is still read.
        for (int e = 0; e < edits && !bad.isEmpty(); ++e) {
            const int at = int(rng.bounded(int(bad.size())));
            switch (rng.bounded(4)) {
            case 0:
                // The size of the array includes the terminating zero, and subtracting 1 keeps it
                // out of the draw.
                bad[at] = alphabet[rng.bounded(int(sizeof alphabet - 1))];
                break;
            case 1:
                bad.truncate(at);
                break;
            case 2:
                // Doubles up to 39 bytes in place. mid() returns a copy, so inserting into the
                // array it came from does no harm; a drawn length of 0 leaves the data as it was.
                bad.insert(at, bad.mid(at, int(rng.bounded(40))));
                break;
            default:
                // Removes at most 7 bytes, short enough to damage a single word or escape while
                // the rest of the document remains.
                bad.remove(at, int(rng.bounded(8)));
                break;
            }
        }
        const Result<AttributedString> read = Rtf::read(bad);
        // An error is an acceptable end for damaged input, so the checks below apply to successful
        // reads.
        if (!read.ok())
            continue;
        // Walks the runs in order: each must start where the one before ended, so gaps, overlaps
        // and wrong order all fail. Runs of 0 to 6 and 6 to 10, for example, cover a text of
        // length 10. An empty text has no characters to cover and passes with 0.
        int covered = 0;
        for (const AttributeRun &run : read->runs()) {
            ASSERT_EQ(run.range.location, covered) << bad.toStdString();
            covered = run.range.end();
        }
        ASSERT_EQ(covered, read->length());
        ASSERT_TRUE(read->string().isValidUtf16()) << bad.toStdString();
    }
}

} // namespace
