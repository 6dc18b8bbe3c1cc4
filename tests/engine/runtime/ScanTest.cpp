// SPDX-License-Identifier: AGPL-3.0-or-later
// The runtime's scanf-style engine: compared with the C library's sscanf where the two agree,
// and checked against spelled-out results where the runtime reads differently.
#include <engine/runtime/QzFormat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct ScanRow
{
    const char *name;
    const char *format;
    const char *input;
};

class IntegerScanLikeSscanf : public testing::TestWithParam<ScanRow> {};

TEST_P(IntegerScanLikeSscanf, CountAndValues)
{
    const ScanRow &r = GetParam();
    int a = -999, b = -999, ca = -999, cb = -999;
    const int ours = qz_sscanf(r.input, r.format, &a, &b);
    const int theirs = std::sscanf(r.input, r.format, &ca, &cb);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(a, ca);
    EXPECT_EQ(b, cb);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, IntegerScanLikeSscanf,
    testing::Values(ScanRow{"objectAndGeneration", ":%d:%d", ":12:0"},
                    ScanRow{"leadingSpaceAndSign", "%d%d", "  -17x"},
                    ScanRow{"plusSign", "%d %d", "+5 -6"},
                    ScanRow{"hexWithPrefix", "%x %x", "0x1F ff"},
                    ScanRow{"octalStopsAtEight", "%o%d", "178"},
                    ScanRow{"iDetectsBase", "%i %i", "017 0x10"},
                    ScanRow{"width", "%2d%d", "12345"},
                    ScanRow{"literalMismatch", "a%db%d", "a1c2"},
                    ScanRow{"noDigits", "%d", "x1"},
                    ScanRow{"empty", "%d", ""},
                    ScanRow{"onlySpace", "%d", "   "},
                    ScanRow{"endsAfterFirst", "%d:%d", "7"},
                    ScanRow{"suppressed", "%*d %d", "1 2"},
                    ScanRow{"percentLiteral", "%d%%%d", "5%6"},
                    ScanRow{"unsignedNegative", "%u %u", "-1 4"}),
    [](const auto &info) { return std::string(info.param.name); });

class StringScanLikeSscanf : public testing::TestWithParam<ScanRow> {};

TEST_P(StringScanLikeSscanf, CountAndText)
{
    const ScanRow &r = GetParam();
    char a[32], b[32], ca[32], cb[32];
    std::memset(a, 0, sizeof a);
    std::memset(b, 0, sizeof b);
    std::memset(ca, 0, sizeof ca);
    std::memset(cb, 0, sizeof cb);
    EXPECT_EQ(qz_sscanf(r.input, r.format, a, b), std::sscanf(r.input, r.format, ca, cb));
    EXPECT_STREQ(a, ca);
    EXPECT_STREQ(b, cb);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, StringScanLikeSscanf,
    testing::Values(ScanRow{"words", "%s %s", "  hello world"},
                    ScanRow{"wordWidth", "%3s%s", "abcdef"},
                    ScanRow{"chars", "%c%3c", " xyzw"},
                    ScanRow{"negatedSet", "%[^,],%s", "ab,c"},
                    ScanRow{"range", "%[a-c]%s", "abcabd"},
                    ScanRow{"bracketMember", "%[]a]%s", "]a]b"},
                    ScanRow{"dashLast", "%[a-]%s", "a-a-b"},
                    ScanRow{"emptySetMatch", "%[0-9]%s", "abc"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The runtime's own readings ------------------------------------------------------------

struct DoubleCase
{
    const char *name;
    const char *input;
    int result;
    double value;
    const char *rest;   // what %n says remains unread
};

class FloatScan : public testing::TestWithParam<DoubleCase> {};

TEST_P(FloatScan, ValueAndConsumption)
{
    const DoubleCase &c = GetParam();
    double v = -1;
    int used = -1;
    EXPECT_EQ(qz_sscanf(c.input, "%lf%n", &v, &used), c.result);
    if (c.result == 1) {
        EXPECT_DOUBLE_EQ(v, c.value);
        EXPECT_STREQ(c.input + used, c.rest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scan, FloatScan,
    testing::Values(DoubleCase{"exponentConsumedNotApplied", "1.5e3", 1, 1.5, ""},
                    DoubleCase{"negativeFraction", "-0.25", 1, -0.25, ""},
                    DoubleCase{"plusSign", "+2.5x", 1, 2.5, "x"},
                    DoubleCase{"leadingPointReadsZero", ".5", 1, 0.0, ""},
                    DoubleCase{"integer", "  42;", 1, 42.0, ";"},
                    DoubleCase{"nothing", "abc", 0, 0, ""},
                    DoubleCase{"emptyInput", "", -1, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Scan, WordKeepsCarriageReturn)
{
    char word[16] = {};
    EXPECT_EQ(qz_sscanf("abc\rdef ghi", "%s", word), 1);
    EXPECT_STREQ(word, "abc\rdef");
}

TEST(Scan, StoreWidthsFollowTheSizeCharacters)
{
    int64_t wide = -1;
    short narrow = -1;
    int32_t i64mark[2] = {-1, -1};
    signed char tiny[2] = {-1, -1};
    EXPECT_EQ(qz_sscanf("5000000000 70000 9 300", "%ld %hd %I64d %hhd", &wide, &narrow,
                        &i64mark[0], &tiny[0]),
              4);
    EXPECT_EQ(wide, 5000000000LL);
    EXPECT_EQ(narrow, static_cast<short>(70000 & 0xFFFF));
    EXPECT_EQ(i64mark[0], 9);
    EXPECT_EQ(i64mark[1], -1);   // "I64" stores 32 bits only
    EXPECT_EQ(tiny[0], static_cast<signed char>(300 & 0xFF));
    EXPECT_EQ(tiny[1], -1);      // "hh" stores one byte
}

TEST(Scan, WideCharactersAndWords)
{
    char16_t c[2] = {u'?', u'?'};
    char16_t w[8];
    std::fill(std::begin(w), std::end(w), u'?');
    EXPECT_EQ(qz_sscanf("x h\xE9!", "%wc %ws", c, w), 2);
    EXPECT_EQ(c[0], u'x');
    EXPECT_EQ(c[1], u'?');   // no terminator after characters
    EXPECT_EQ(std::u16string(w), std::u16string(u"h\uFFE9!"));
}

TEST(Scan, CountAtEndOfInput)
{
    int v = 0;
    int n = -1;
    int m = -1;
    EXPECT_EQ(qz_sscanf("12", "%d%n", &v, &n), 1);   // %n right after the end still counts
    EXPECT_EQ(n, 2);
    EXPECT_EQ(qz_sscanf("12", "%d %d%n", &v, &v, &m), 1);
    EXPECT_EQ(m, -1);
}

TEST(Scan, PointerAndNullArguments)
{
    uint64_t p = 0;
    EXPECT_EQ(qz_sscanf("7fff0000abcd", "%p", &p), 1);
    EXPECT_EQ(p, 0x7fff0000abcdULL);
    EXPECT_EQ(qz_sscanf(nullptr, "%d", &p), 0);
    EXPECT_EQ(qz_sscanf("1", nullptr), 0);
}

} // namespace
