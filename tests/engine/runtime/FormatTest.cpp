// SPDX-License-Identifier: AGPL-3.0-or-later
// The runtime's printf-style engines: where they agree with the C library's printf the two are
// compared; where they differ on purpose the expected text is spelled out.
#include <engine/runtime/QzFormat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string qzFormat(const char *format, ...)
{
    char buf[4096];
    va_list args;
    va_start(args, format);
    const int n = qz_vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return n < 0 ? std::string("<failed>") : std::string(buf, static_cast<size_t>(n));
}

std::string cFormat(const char *format, ...)
{
    char buf[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return std::string(buf, static_cast<size_t>(n));
}

// ---- Agreement with printf ----------------------------------------------------------------------

struct FormatRow
{
    const char *name;
    const char *format;
};

class IntegersLikePrintf : public testing::TestWithParam<FormatRow> {};

TEST_P(IntegersLikePrintf, ForEveryValue)
{
    const char *format = GetParam().format;
    for (int value : {0, 1, 7, 8, 42, -42, 255, 65535, -65536, INT_MAX, INT_MIN})
        EXPECT_EQ(qzFormat(format, value), cFormat(format, value)) << format << ' ' << value;
}

INSTANTIATE_TEST_SUITE_P(
    Format, IntegersLikePrintf,
    testing::Values(FormatRow{"plain", "[%d]"}, FormatRow{"width", "[%5d]"},
                    FormatRow{"left", "[%-5d]"}, FormatRow{"zero", "[%05d]"},
                    FormatRow{"sign", "[%+d]"}, FormatRow{"space", "[% d]"},
                    FormatRow{"precision", "[%.3d]"}, FormatRow{"precisionZero", "[%.0d]"},
                    FormatRow{"precisionClearsZero", "[%08.3d]"},
                    FormatRow{"leftBeatsZero", "[%-08d]"}, FormatRow{"iConversion", "[%i]"},
                    FormatRow{"unsigned", "[%u]"}, FormatRow{"hex", "[%x]"},
                    FormatRow{"hexUpperAlt", "[%#X]"}, FormatRow{"hexAltWidth", "[%#10x]"},
                    FormatRow{"hexAltZero", "[%#010x]"}, FormatRow{"octal", "[%o]"},
                    FormatRow{"octalAlt", "[%#o]"}, FormatRow{"octalAltNoDigits", "[%#.0o]"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Format, StarArgumentsLikePrintf)
{
    EXPECT_EQ(qzFormat("[%*d]", 6, 42), cFormat("[%*d]", 6, 42));
    EXPECT_EQ(qzFormat("[%*d]", -6, 42), cFormat("[%*d]", -6, 42));   // negative: left
    EXPECT_EQ(qzFormat("[%.*d]", 4, 42), cFormat("[%.*d]", 4, 42));
    EXPECT_EQ(qzFormat("[%.*d]", -1, 42), cFormat("[%.*d]", -1, 42));  // negative: none
}

class StringsLikePrintf : public testing::TestWithParam<FormatRow> {};

TEST_P(StringsLikePrintf, ForEveryText)
{
    const char *format = GetParam().format;
    for (const char *text : {"", "a", "hello", "a longer piece of text"})
        EXPECT_EQ(qzFormat(format, text), cFormat(format, text)) << format << " '" << text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Format, StringsLikePrintf,
    testing::Values(FormatRow{"plain", "<%s>"}, FormatRow{"width", "<%8s>"},
                    FormatRow{"left", "<%-8s>"}, FormatRow{"precision", "<%.3s>"},
                    FormatRow{"precisionZero", "<%.0s>"}, FormatRow{"both", "<%-6.2s>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Format, CharactersLikePrintf)
{
    for (const char *format : {"%c", "[%3c]", "[%-3c]"})
        for (int c : {int('A'), int(' '), 0xE9})
            EXPECT_EQ(qzFormat(format, c), cFormat(format, c)) << format << ' ' << c;
}

// ---- Stated differences -------------------------------------------------------------------------

struct OwnCase
{
    const char *name;
    std::string actual;
    std::string expected;
};

class OwnRules : public testing::TestWithParam<OwnCase> {};

TEST_P(OwnRules, Text)
{
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

const char16_t kMixed[] = u"h\u00E9llo\u4E2Dx";

const qz_counted_string kCounted = {3, 8, const_cast<char *>("abcdef")};
const qz_counted_string kCountedWide = {4, 8, reinterpret_cast<char *>(
                                                  const_cast<char16_t *>(u"xyzw"))};

INSTANTIATE_TEST_SUITE_P(
    Format, OwnRules,
    testing::Values(
        OwnCase{"defaultPrecision", qzFormat("%f", 3.14159), "3.141590"},
        OwnCase{"digitsTruncated", qzFormat("%.1f", 2.96), "2.9"},
        OwnCase{"precisionZeroRoundsUp", qzFormat("%.0f", 2.5), "3"},
        OwnCase{"precisionZeroNegative", qzFormat("%.0f", -2.5), "-3"},
        OwnCase{"precisionZeroRoundsDown", qzFormat("%.0f", 2.4), "2"},
        OwnCase{"eIsFixedPoint", qzFormat("%e", 1234.5), "1234.500000"},
        OwnCase{"gIsFixedPoint", qzFormat("%g", 0.5), "0.500000"},
        OwnCase{"gPrecisionZeroIsOne", qzFormat("%.0g", 0.25), "0.2"},
        OwnCase{"negativeZeroHasNoSign", qzFormat("%.1f", -0.0), "0.0"},
        OwnCase{"floatZeroPadding", qzFormat("%08.2f", -1.5), "-0001.50"},
        OwnCase{"floatSign", qzFormat("%+.2f", 1.25), "+1.25"},
        OwnCase{"beyond32Bits", qzFormat("%.1f", 5000000000.5), "5000000000.5"},
        OwnCase{"exactBinaryValue", qzFormat("%.2f", 0.75), "0.75"},
        OwnCase{"truncatedNotRounded", qzFormat("%.2f", 2.675), "2.67"},
        OwnCase{"roundingCarries", qzFormat("%.0f", 9.5), "10"},
        OwnCase{"tinyValue", qzFormat("%.3f", 1e-300), "0.000"},
        OwnCase{"nullString", qzFormat("%s", static_cast<const char *>(nullptr)), "(null)"},
        OwnCase{"zeroPadsStrings", qzFormat("%05s", "ab"), "000ab"},
        OwnCase{"unknownLetterWritten", qzFormat("%y%d", 7), "y7"},
        OwnCase{"percentAfterWidth", qzFormat("%5%"), "%"},
        OwnCase{"doublePercent", qzFormat("100%%"), "100%"},
        OwnCase{"shortTruncates", qzFormat("%hd", 70000), "4464"},
        OwnCase{"shortUnsigned", qzFormat("%hu", -1), "65535"},
        OwnCase{"longDoesNotWiden", qzFormat("%ld", (1L << 32) + 5), "5"},
        OwnCase{"i64Marker", qzFormat("%I64d", 5), "5"},
        OwnCase{"bareIWritten", qzFormat("%Id", 5), "Id"},
        OwnCase{"pointer", qzFormat("%p", reinterpret_cast<void *>(0x1234)), "0000000000001234"},
        OwnCase{"bWritesNothing", qzFormat("[%B]"), "[]"},
        OwnCase{"wideStringEndsAtWideUnit", qzFormat("%ls", kMixed), "h\xE9llo"},
        OwnCase{"capitalSIsWide", qzFormat("%S", u"wide"), "wide"},
        OwnCase{"capitalSShortIsNarrow", qzFormat("%hS", "narrow"), "narrow"},
        OwnCase{"wideNullString", qzFormat("%ls", static_cast<const char16_t *>(nullptr)),
                "(null)"},
        OwnCase{"wideCharAbove255", qzFormat("[%lc]", 0x4E2D), "[]"},
        OwnCase{"capitalC", qzFormat("%C", 'q'), "q"},
        OwnCase{"countedString", qzFormat("%Z", &kCounted), "abc"},
        OwnCase{"countedWide", qzFormat("%wZ", &kCountedWide), "xy"},
        OwnCase{"countedNull", qzFormat("%Z", static_cast<qz_counted_string *>(nullptr)),
                "(null)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Format, CountStoresCharactersSoFar)
{
    int n = -1;
    short h = -1;
    EXPECT_EQ(qzFormat("abc%n%5d%hn", &n, 1, &h), "abc    1");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(h, 8);
}

// ---- Bounded sink -------------------------------------------------------------------------------

struct SinkCase
{
    const char *name;
    int count;
    int result;
    bool terminated;
};

class BoundedSink : public testing::TestWithParam<SinkCase> {};

TEST_P(BoundedSink, ResultAndTerminator)
{
    const SinkCase &c = GetParam();
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(qz_snprintf(buf, c.count, "%s", "hello"), c.result);
    // A size the compiler can see is never negative, so it does not warn of a huge copy.
    const size_t written = static_cast<size_t>(std::clamp(c.count, 0, 5));
    EXPECT_EQ(std::string(buf, written), std::string_view("hello").substr(0, written));
    EXPECT_EQ(buf[written], c.terminated ? '\0' : '#');
}

INSTANTIATE_TEST_SUITE_P(Format, BoundedSink,
                         testing::Values(SinkCase{"tooSmall", 4, -1, false},
                                         SinkCase{"exactFit", 5, 5, false},
                                         SinkCase{"roomForTerminator", 6, 5, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Format, HugeWidthsAndPrecisionsStayInsideTheBuffer)
{
    char buf[24];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(qz_snprintf(buf, 16, "%2000000000d", 1), -1);
    EXPECT_EQ(qz_snprintf(buf, 16, "%.2000000000f", 1.5), -1);
    EXPECT_EQ(qz_snprintf(buf, 16, "%.2000000000d", 1), -1);
    EXPECT_EQ(qz_snprintf(buf, 16, "%.*s", INT_MAX, "short"), 5);
    EXPECT_EQ(std::string(buf + 16, 8), "########");

    // A long conversion that does fit is not cut at any internal size.
    std::string big(2000, 'x');
    char large[4000];
    EXPECT_EQ(qz_snprintf(large, sizeof large, "%.1000d|%s", 7, big.c_str()), 3001);
    EXPECT_EQ(large[999], '7');
    EXPECT_EQ(qz_snprintf(large, sizeof large, "%.600f", 0.5), 602);
}

TEST(Format, NullBufferOrFormatFails)
{
    char buf[4];
    EXPECT_EQ(qz_snprintf(nullptr, 4, "x"), -1);
    EXPECT_EQ(qz_snprintf(buf, 4, nullptr), -1);
}

// ---- Wide engine --------------------------------------------------------------------------------

std::u16string qzWide(int count, const char16_t *format, ...)
{
    char16_t buf[64];
    std::fill(std::begin(buf), std::end(buf), u'#');
    va_list args;
    va_start(args, format);
    const int n = qz_vswprintf(buf, count, format, args);
    va_end(args);
    if (n < 0)
        return u"<failed>";
    return std::u16string(buf, static_cast<size_t>(n)) + (buf[n] == 0 ? u"" : u"<open>");
}

struct WideCase
{
    const char *name;
    std::u16string actual;
    std::u16string expected;
};

class WideRules : public testing::TestWithParam<WideCase> {};

TEST_P(WideRules, Text)
{
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WideFormat, WideRules,
    testing::Values(
        WideCase{"version", qzWide(64, u"%d.%d", 1, 7), u"1.7"},
        WideCase{"wideByDefault", qzWide(64, u"<%s>", u"\u4E2D\u6587"), u"<\u4E2D\u6587>"},
        WideCase{"shortIsBytesSigned", qzWide(64, u"%hs", "a\xE9"), u"a\uFFE9"},
        WideCase{"capitalSIsBytes", qzWide(64, u"%S", "ab"), u"ab"},
        WideCase{"wideChar", qzWide(64, u"%c", 0x4E2D), u"\u4E2D"},
        WideCase{"shortChar", qzWide(64, u"%hc", 0xE9), u"\uFFE9"},
        WideCase{"unitsAboveXAreText", qzWide(64, u"\u4E2D%d", 5), u"\u4E2D5"},
        WideCase{"padding", qzWide(64, u"[%-4d|%04x]", 3, 0xAB), u"[3   |00ab]"},
        WideCase{"floats", qzWide(64, u"%.2f", -2.75), u"-2.75"},
        WideCase{"nullWide", qzWide(64, u"%s", static_cast<char16_t *>(nullptr)), u"(null)"},
        WideCase{"nullNarrow", qzWide(64, u"%hs", static_cast<char *>(nullptr)), u"(null)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WideFormat, CountIsInUnits)
{
    EXPECT_EQ(qzWide(3, u"abcd"), u"<failed>");
    EXPECT_EQ(qzWide(4, u"abcd"), u"abcd<open>");   // fills exactly: not terminated
    EXPECT_EQ(qzWide(5, u"abcd"), u"abcd");
    int n = 0;
    qzWide(64, u"xy%n", &n);
    EXPECT_EQ(n, 2);
}

} // namespace
