// SPDX-License-Identifier: AGPL-3.0-or-later
// The byte test before reading RTF: it may say "read to know" too often, never "cannot hold"
// for a document whose text holds the needle.
#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// The full parse is the reference the scan is held against. A document that fails to read counts
// as not holding the needle, so the scan may answer either way for it. Case is ignored because the
// scan must find "CELL WALLS" in "Cell walls" too.
bool readHolds(const QByteArray &rtf, const QString &needle)
{
    const Result<AttributedString> read = Rtf::read(rtf);
    return read.ok() && plainText(read.value()).contains(needle, Qt::CaseInsensitive);
}

struct ScanCase
{
    const char *name;
    QByteArray bytes;
    QString needle;
    // The exact answer wanted, which may be true though the text lacks the needle: "zzz" is not in
    // the document of negative_unicode_escape, yet the scan must leave that one to a read.
    bool mayContain;
};

class RtfScan : public ::testing::TestWithParam<ScanCase>
{};

TEST_P(RtfScan, AnswersOnlyWhatTheBytesProve)
{
    const ScanCase &c = GetParam();
    // Pins the false answers as well; without this line a scan that said true to everything would
    // pass.
    EXPECT_EQ(Rtf::mayContainText(c.bytes, c.needle), c.mayContain);
    // Whatever the answer, a document that does hold the needle is never ruled out.
    if (readHolds(c.bytes, c.needle)) {
        EXPECT_TRUE(Rtf::mayContainText(c.bytes, c.needle));
    }
}

const QByteArray kWritten = Rtf::write(AttributedString(QStringLiteral("Cell walls and Mitochondria")));
// The lengths are given because the first literal begins with zero bytes, where conversion from a
// plain char pointer would stop and yield an empty array. kWritten must stay defined above, since
// namespace variables of one file are initialised in order of definition.
const QByteArray kFramed = QByteArray("\x00\x00\x01\x9c\x5c", 5) + kWritten + QByteArray("\x04\x40\xc0", 3);

// The Kelvin sign and the long s fold to k and s, so their bytes can stand for ASCII letters.
// "mitoch" at the end of the data could still be the start of the needle and gives true, while
// "mitosis" departs from it at the first s and gives false. Literals are split after \x01 and the
// like because a hex escape would swallow a following c or e.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfScan,
    ::testing::Values(
        ScanCase{"written_text", kWritten, "mitochondria", true},
        ScanCase{"written_other_word", kWritten, "ribosome", false},
        ScanCase{"case_ignored", kWritten, "CELL WALLS", true},
        ScanCase{"inside_other_bytes", kFramed, "walls and", true},
        ScanCase{"inside_other_bytes_absent", kFramed, "nucleus", false},
        ScanCase{"formatting_between_letters", "{\\rtf1 mi\\b tochon\\b0 dria}", "mitochondria", true},
        ScanCase{"group_between_letters", "{\\rtf1 mito{\\i chon}dria}", "mitochondria", true},
        ScanCase{"skipped_group_between", "{\\rtf1 mito{\\*\\x junk}chondria}", "mitochondria", true},
        ScanCase{"picture_between", "{\\rtf1 mito{\\pict\\pngblip 00}chondria}", "mitochondria", true},
        ScanCase{"line_end_between", "{\\rtf1 mito\r\nchondria}", "mitochondria", true},
        ScanCase{"control_byte_between", "{\\rtf1 mito\x01" "chondria}", "mitochondria", true},
        ScanCase{"utf8_object_between", "{\\rtf1 mito\xef\xbf\xbc" "chondria}", "mitochondria", true},
        ScanCase{"hex_escape_letter", "{\\rtf1 \\'6ditochondria}", "mitochondria", true},
        ScanCase{"unicode_escape_letter", "{\\rtf1 \\u109?itochondria}", "mitochondria", true},
        ScanCase{"negative_unicode_escape", "{\\rtf1 \\u-3?x}", "zzz", true},
        ScanCase{"kelvin_sign", "{\\rtf1 \xe2\x84\xaa" "elvin}", "kelvin", true},
        ScanCase{"long_s", "{\\rtf1 ca\xc5\xbf" "e}", "case", true},
        ScanCase{"kelvin_sign_other_needle", "{\\rtf1 \xe2\x84\xaa" "elvin}", "elm", false},
        ScanCase{"underline_is_no_escape", "{\\rtf1\\uc1\\ul under}", "over", false},
        ScanCase{"escaped_brace_in_needle", "{\\rtf1 a\\{b}", "a{b", true},
        ScanCase{"non_ascii_needle", "{\\rtf1 abc}", QStringLiteral("ß"), true},
        ScanCase{"prefix_cut_by_end", "{\\rtf1 mitoch", "mitochondria", true},
        ScanCase{"prefix_then_letters", "{\\rtf1 mitosis}", "mitochondria", false},
        ScanCase{"empty_needle", "{\\rtf1 x}", "", true}),
    [](const auto &info) { return std::string(info.param.name); });

// Documents assembled at random from text, formatting, groups, skipped destinations, escapes
// and 8-bit bytes (fixed seed), searched for pieces of their own text and for other words.
TEST(RtfScanRandom, NeverRulesOutADocumentThatHoldsTheNeedle)
{
    // Pieces are joined without separators, so they also combine into new ones: "\i" followed by
    // "ab" makes the control word "\iab", and lone braces leave groups unbalanced.
    const char *const pieces[] = {"mito", "chon", "dria", "Cell", " wall", "s", "ab", "c",
                                  "\\b ", "\\b0 ", "\\i", " ", "{", "}", "{\\*\\x junk}",
                                  "{\\fonttbl{\\f0 Mito;}}", "\\par ", "\\tab ", "\\'6d",
                                  "\\'41", "\\u99?", "\\uc0", "\\u-200 ", "\r\n", "\\\\",
                                  "\\{", "\xc3\xa9", "\xe2\x84\xaa", "\x80", "\\~", "\\bin2 xy"};
    const char *const words[] = {"mitochondria", "chon", "cell walls", "ab c", "mab",
                                 "a", "dria mito", "k", "cell", "zz"};
    QRandomGenerator rng(5802);
    int holding = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray rtf("{\\rtf1 ");
        const int count = 1 + int(rng.bounded(14));
        for (int i = 0; i < count; ++i)
            rtf += pieces[rng.bounded(int(std::size(pieces)))];
        rtf += '}';
        QStringList needles;
        for (const char *w : words)
            needles << QString::fromLatin1(w);
        const Result<AttributedString> read = Rtf::read(rtf);
        if (read.ok()) {
            const QString text = plainText(read.value());
            if (!text.isEmpty()) {
                // bounded() excludes its limit, so the start lies inside the text and the length
                // is 1 to 6; mid() shortens a piece that would run past the end. An empty text has
                // no valid start, hence the check above.
                const int from = int(rng.bounded(int(text.size())));
                needles << text.mid(from, 1 + int(rng.bounded(6)));
            }
        }
        for (const QString &needle : std::as_const(needles)) {
            // For a needle the document lacks, both answers are allowed, so there is nothing to
            // assert.
            if (!readHolds(rtf, needle))
                continue;
            // Counts pairs of document and needle, so one document can add several.
            ++holding;
            ASSERT_TRUE(Rtf::mayContainText(rtf, needle))
                << rtf.toStdString() << " / " << needle.toStdString();
        }
    }
    EXPECT_GT(holding, 1000); // the table reaches the interesting side often enough
}

} // namespace
